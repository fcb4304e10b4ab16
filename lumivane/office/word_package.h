#pragma once
// A word-processing document as the document engine edits it: the zip package of a .docx or
// .dotx file read into memory, its main part as an XML tree, the legacy text form fields and
// the tables of the body. Saving writes a .docx package (a template's content type becomes a
// document's) whose fields are updated when it is opened.

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class QImage;

/// One legacy text form field: the runs from its begin mark to its end mark.
struct TDocxFormField {
    QString Name;
    QList<QDomElement> Runs;
};

class TDocxDocument {
public:
    /// Reads the package; a legacy binary template is converted by the office converter into
    /// `tempFolder` first. Raises when the file cannot be read.
    void Load(const QString &fileName, const QString &tempFolder);
    /// A blank document: no paragraph, no table.
    void New();
    /// Appends a paragraph: the label, a tab and a text form field named `name` (the label and
    /// the tab left out for an empty label).
    void AppendFormFieldLine(const QString &label, const QString &name);
    /// Appends a table of the rows' texts (one column per text of the first row).
    void AppendTable(const QList<QStringList> &rows);
    /// Writes the package as a document.
    void Save(const QString &fileName) const;

    QDomElement Body() const { return m_body; }
    /// The body's content becomes the template's again.
    void ResetToTemplate();
    /// Removes every paragraph and table of the body.
    void Clear();
    /// Appends the template's content at the end of the body (InsertFile of the template).
    void AppendTemplate();
    /// Appends a page break.
    void AppendPageBreak();
    /// Appends an empty paragraph.
    void AppendParagraph();
    /// The end of the body is the start of a page: nothing written yet, or a page break last.
    bool AtPageStart() const;
    /// The body has no paragraph or table.
    bool IsEmpty() const;

    /// The form fields of the body in document order.
    QList<TDocxFormField> FormFields() const;
    /// The first form field of that name (any case); Name empty when there is none.
    TDocxFormField FindFormField(const QString &name) const;
    /// Types the text over the field; an empty text deletes the field.
    static void ReplaceFormField(const TDocxFormField &field, const QString &text);

    /// The tables in document order, nested ones after their outer table.
    QList<QDomElement> Tables() const;
    static QList<QDomElement> Rows(const QDomElement &table);
    static QList<QDomElement> Cells(const QDomElement &row);
    static bool HasNestedTables(const QDomElement &table);
    /// Every row has the same number of cells.
    static bool IsUniform(const QDomElement &table);
    /// The text of a cell (its paragraphs joined by line breaks, nested tables left out).
    static QString CellText(const QDomElement &cell);
    /// The cell holds one paragraph (its first one's properties) with the text.
    static void SetCellText(const QDomElement &cell, const QString &text);
    /// A copy of the row with every cell's text emptied.
    static QDomElement BlankRow(const QDomElement &row);
    /// A run holding the image as an inline drawing at its own size; the image is stored in
    /// the package as a PNG part. A null element for a null image.
    QDomElement NewPictureRun(const QImage &image);
    /// The field's runs give way to the run.
    static void ReplaceFormFieldWith(const TDocxFormField &field, const QDomElement &run);
    /// The field's runs give way to the runs.
    static void ReplaceFormFieldWithRuns(const TDocxFormField &field,
                                         const QList<QDomElement> &runs);
    /// The paragraph holding the field is split where the field was and the blocks go between
    /// its two parts (InsertFile at the field).
    static void ReplaceFormFieldWithBlocks(const TDocxFormField &field,
                                           const QList<QDomElement> &blocks);
    /// The cell holds the blocks instead of its text (a cell ends with a paragraph).
    static void SetCellBlocks(const QDomElement &cell, const QList<QDomElement> &blocks);
    /// A run of plain text.
    QDomElement NewTextRun(const QString &text);
    /// The body of another document as paragraphs and tables of this one, not yet placed:
    /// without its section settings, and without pictures, objects, notes, comments and
    /// numbering, which live in parts this package does not have.
    QList<QDomElement> ImportBody(const TDocxDocument &other);

private:
    QDomElement NewRun(const QDomElement &propertiesFrom, const QString &text) const;
    QDomNode EndAnchor() const;
    /// Appends the body elements written in `xml` (main namespace prefix "w").
    void AppendXml(const QString &xml);

    QStringList m_partNames;
    QMap<QString, QByteArray> m_parts;
    QDomDocument m_dom;
    QDomElement m_body;
    QList<QDomNode> m_template;
    int m_pictures = 0;
};

#pragma once
// Word documents over the document engine: TWord12Many fills a .dotx/.docx template from a data
// set and its detail tables. A text form field named by a field receives that record field; a
// table whose template row starts with <table>.<field> in its first cell gets one row per
// detail record. Per record model: one copy of the template per record (separated by page
// breaks with form feed); table model: one row of the first table per record.

#include "lumivane/office/excel_man.h"
#include "lumivane/office/report_params.h"
#include "lumivane/office/word_package.h"

#include <QByteArray>
#include <QDomElement>
#include <QString>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TDataSet;
class TField;

/// The Word manager: the engine's word-processing side.
class TWordMan : public TAXManager {
    Q_OBJECT

public:
    using TAXManager::TAXManager;

    static QString ClassDefaultExtension() { return QStringLiteral(".docx"); }
    static QString ProgID() { return QStringLiteral("Word.Application"); }
    static bool IsOfficeAppInstalled() { return true; }
    /// No word processor runs beside the engine, so no document is ever open in one.
    static bool GetActiveOfficeDocument() { return false; }
    bool FormFeed() const { return m_formFeed; }
    void SetFormFeed(bool value) { m_formFeed = value; }

protected:
    QString DefaultExtension() const override { return ClassDefaultExtension(); }

private:
    bool m_formFeed = false;
};

/// The text before (before = true) or after the first "." of text, trimmed; empty without ".".
QString TablePrefix(const QString &text, bool before);

/// A document kept in a BLOB field the way the document box keeps it.
struct TEmbeddedDocument {
    QString FileName; // no folder part
    QString MimeType;
    QByteArray Bytes;
};
/// A word-processor document (its text goes into a Word document) by its name or type.
bool IsWordProcessorDocument(const TEmbeddedDocument &document);

class TWord12Many;

/// A template table filled with detail records.
class TWordTable {
public:
    TWordTable(TWord12Many *report, const QDomElement &table, TDataSet *detail, int templateRow);
    ~TWordTable();

    /// Takes another table of a new copy of the template.
    void Reuse(const QDomElement &table, int templateRow);
    TDataSet *WorkingCopy() const { return m_copy; }
    void FillTable();
    void FillOneRow();

private:
    void NextRow();
    void FillRow();

    TWord12Many *m_report;
    QDomElement m_table;
    QDomElement m_blankRow;
    TDataSet *m_copy = nullptr;
    std::vector<std::pair<int, TField *>> m_columns; // 0-based cell index, field
    int m_currentRow = 0;                            // 0-based
    bool m_firstRow = true;
};

class TWord12Many : public TWordMan {
    Q_OBJECT

public:
    TWord12Many(TDataSet *dataSet, const QString &caption, const QString &info1,
                const QString &info2);
    ~TWord12Many() override;

    /// The document being filled (the tests read it).
    TDocxDocument &Document() { return m_doc; }
    using TWordMan::DataSetByName;
    /// Per record: one copy of the template per record; otherwise each record is one row of
    /// the first table.
    bool IsPerRecordModel() const;
    /// A chunk of the output file size is full: it is saved and the next starts.
    void ChunkFull() override;

protected:
    void OpenDocument() override;
    void WriteDocument(const QString &fileName) override;
    void BeforeIterate() override;
    void ItemDone() override;
    void AfterIterate() override;

public:
    /// What a field holding an embedded document puts into the document: a word-processor
    /// document's body (an RTF document's text), a picture's drawing, or else its type's icon
    /// and its name. Found is false for a field that holds no document.
    struct TEmbeddedContent {
        bool Found = false;
        QString Text;
        QList<QDomElement> Blocks;
        QList<QDomElement> Runs;
    };
    TEmbeddedContent EmbeddedContent(TField *field);

private:
    void CollectTables();
    void NextRecordCopy();
    void FillDocument();
    void FillFormFields();

    TDocxDocument m_doc;
    std::vector<std::unique_ptr<TWordTable>> m_tables;
    int m_tablesInUse = 0;
    QStringList m_unresolved;
    bool m_firstDocument = true;
    bool m_walked = false;
};

/// Starts the Word report of a report task: the template must exist (50047); without a desktop
/// the printer's name is needed (50016).
TWord12Many *StartWordReport(const TReportParams &params);

/// Writes a Word template for a data set and its details: a line "label<TAB>form field" per
/// visible field of the data set, then per detail a table of two rows, the labels over the
/// template row (its first cell "CurrentTable.<field>", or "<data set name>.<field>" when there
/// are several details; the field names in the others). It walks no rows.
class TWordFormFactory : public TWordMan {
    Q_OBJECT

public:
    using TWordMan::TWordMan;

    QList<TDataSet *> &Details() { return m_details; }
    TDocxDocument &Document() { return m_doc; }

protected:
    void OpenDocument() override { m_doc.New(); }
    void WriteDocument(const QString &fileName) override { m_doc.Save(fileName); }
    void RunIterator() override;
    void AfterIterate() override;
    int GetItemCount() override { return 0; }

private:
    TDocxDocument m_doc;
    QList<TDataSet *> m_details;
};

/// Inserts one text form field (after its label and a tab) into a document. No word processor
/// runs beside the engine, so there is never an open document: the field goes into a new one,
/// saved in the documents folder and shown.
class TWordForm : public TWordMan {
    Q_OBJECT

public:
    TWordForm(const QString &label, const QString &fieldName);

    TDocxDocument &Document() { return m_doc; }

protected:
    void OpenDocument() override { m_doc.New(); }
    void WriteDocument(const QString &fileName) override { m_doc.Save(fileName); }
    QString DocumentBaseName() const override { return QStringLiteral("Doc"); }
    void RunIterator() override;
    void AfterIterate() override;
    int GetItemCount() override { return 0; }

private:
    TDocxDocument m_doc;
    QString m_label;
    QString m_fieldName;
};

/// Starts the template writer: the document is saved as `fileName`; `done` runs on the main
/// thread after a successful run. The new-sheet flag means nothing to documents.
TWordFormFactory *StartWordFormTemplate(TDataSet *dataSet, const QString &appCaption,
                                        const QString &fileName, const QList<TDataSet *> &details,
                                        bool newSheet, const std::function<void()> &done);
/// Starts a worker inserting a form field for `fieldName` (with `label` before it; no wait
/// dialog).
TWordForm *InsertWordFormField(const QString &label, const QString &fieldName);

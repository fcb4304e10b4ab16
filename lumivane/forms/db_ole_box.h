#pragma once
// TDBOleBox: an embedded document bound to a BLOB field. The field holds a TDocBlobHeader (the
// document's file name and MIME type) and then the document's bytes. The box shows the picture
// when the document is one, else its type's icon and name; a file is inserted through the file
// chooser, and activating the box opens the document in the desktop's default application
// for its type and takes the edited file back when that application ends. There is no
// in-place editing. The program-wide operations below work on a data set field through an
// invisible TDbOleForm.

#include "lumivane/controls/edit_commands.h"
#include "lumivane/model/data/blob_documents.h"
#include "lumivane/forms/db_editors.h"
#include "lumivane/forms/db_media_player.h"

#include <QByteArray>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

class TDataSet;
class TDutyForm;
class TFieldExt;

class TDBOleBox : public QWidget {
public:
    explicit TDBOleBox(QWidget *parent = nullptr);
    ~TDBOleBox() override;

    void SetDataSource(TDataSource *source) { m_link.SetDataSource(source); }
    TDataSource *DataSource() const { return m_link.DataSource(); }
    void SetDataField(const QString &name);
    QString DataField() const { return m_link.FieldName(); }
    TField *Field() const { return m_link.Field(); }
    TEditorLink &Link() { return m_link; }
    bool ReadOnly() const { return m_link.ReadOnly(); }
    void SetReadOnly(bool value) { m_link.SetReadOnly(value); }
    bool AutoLoad() const { return m_autoLoad; }
    void SetAutoLoad(bool value);

    /// The record's document is in the box, or the box was changed and is written at post.
    bool Loaded() const { return m_loaded; }
    bool IsEmpty() const { return !m_hasDocument; }
    /// The document's MIME type (its "class name"); "" when empty.
    QString ClassName() const { return m_hasDocument ? m_header->MimeType() : QString(); }
    QString DocumentName() const { return m_hasDocument ? m_header->FileName() : QString(); }
    const QByteArray &Document() const { return m_document; }

    /// Reads the record's document (errors reading the header pass to the caller).
    virtual void Load();
    void Unload();
    /// Writes the document into the field (at post); an empty box clears it.
    void Write();
    /// Takes a file as the document (read first: a read error changes nothing).
    void CreateFromFile(const QString &fileName);
    /// Writes the document to a file.
    void SaveToFile(const QString &fileName) const;
    /// Takes a new document of the MIME type (an empty file of the type's extension).
    void CreateNew(const QString &mimeType);
    /// Asks OnEraseQuery, then empties the box (written at post).
    void Erase();
    /// While editing: the file chooser, then CreateFromFile.
    bool InsertObjectDialog();
    /// Opens the document in its default application named after caption; waits until that
    /// ends and takes the edited file back (the box is then modified). True when it changed.
    bool EditInServer(const QString &caption);
    void CopyToClipboard() const;
    void PasteFromClipboard();

    TEraseQueryEvent OnEraseQuery;
    /// Replaces the file chooser (tests); an empty answer cancels.
    static std::function<QString(QWidget *parent)> FilePicker;
    /// An application that ends sooner than this (ms) handed the file to another process: a
    /// box stays up until the user closes it.
    static int QuickReturnMs;

protected:
    void DataChange();
    /// Before activation: false (after loading, or offering the file chooser) unless a
    /// document is loaded.
    bool ActivationCheck();
    void MarkChanged();

    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

    TEditorLink m_link;

private:
    std::unique_ptr<TDocBlobHeader> m_header;
    QByteArray m_document;
    QImage m_preview;
    bool m_hasDocument = false;
    bool m_autoLoad = true;
    bool m_loaded = false;
    bool m_modified = false;
    bool m_reading = false;
};

/// The record form's document box: loads only when its field's extension asks for it,
/// reports unreadable documents and asks before erasing. Its clipboard keys and the menus work
/// through its edit commands.
class TDFDBOle : public TDBOleBox, public IEditCommands {
public:
    TDFDBOle(TDutyForm *form, QWidget *parent);
    TDutyForm *Form() const { return m_form; }
    TFieldExt *Extension() const;
    void Load() override;

    /// Copies the document, then erases it (asking first); editing only.
    void CutToClipboard();
    /// Pastes a document from the clipboard (editing only).
    void Paste();

    bool SpellCheck() override { return false; }
    /// Editing a document that is there and may change.
    bool CanCut() override;
    /// The record's document is loaded.
    bool CanCopy() override { return Loaded() && !IsEmpty(); }
    /// Editing, with a document on the clipboard.
    bool CanPaste() override;
    bool Deselect() override { return false; }
    bool CanSpellCheck() override { return false; }
    bool CanDeselect() override { return false; }
    bool CanSelectAll() override { return false; }

protected:
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TDutyForm *m_form;
};

/// An invisible form holding one box over a data set field.
class TDbOleForm : public QWidget {
public:
    TDbOleForm(TDataSet *dataSet, const QString &fieldName);
    ~TDbOleForm() override;
    TDBOleBox *Box() const { return m_box; }

private:
    std::unique_ptr<TDataSource> m_source;
    TDBOleBox *m_box;
};

/// The clipboard holds something a document box can paste.
bool ClipboardHoldsDocument();

/// Puts a file into a document field; the data set must be in an edit state, the caller posts.
void SaveFileToOleField(TDataSet *dataSet, const QString &fieldName, const QString &fileName);
/// Writes a document field to a file; answers the document's MIME type.
QString SaveOleFieldToFile(TDataSet *dataSet, const QString &fieldName, const QString &fileName);
/// Lets the user edit a document field in its default application: the document comes from
/// fileName when given, else a new one of className (a MIME type) when given, else the field.
/// Waits until the application ends, then posts the data set (a failed post cancels it and the
/// error passes on). The caller's data set stays the caller's.
void EditOleFieldInServer(TDataSet *dataSet, const QString &fieldName, const QString &caption,
                          const QString &className, const QString &fileName);

/// The record form's editor of a media field (a player) or a document field (a document box),
/// bound to the field; null for other fields.
QWidget *CreateDocumentEditor(TDutyForm *form, QWidget *page, TFieldExt *ext, TField *field,
                              TDataSource *source);

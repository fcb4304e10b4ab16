#pragma once
// The record form's editors of BLOB fields: TDFDBRichEdit shows and edits a memo, TDFDBImage
// shows the picture of a graphic field inside a TImageScroller, which scrolls over a picture
// larger than itself. Both follow the record through a field link, write the field when the
// record is posted and tell the form when they become current.

#include "lumivane/controls/edit_commands.h"
#include "lumivane/forms/db_editors.h"
#include "lumivane/forms/selection_band.h"
#include "lumivane/forms/stretch_handle.h"
#include "lumivane/forms/xdb_image.h"

#include <QImage>
#include <QTextEdit>
#include <QWidget>
#include <functional>
#include <stdexcept>

class TDutyForm;
class TFieldExt;
class TFieldWinStyle;

/// A memo editor. In plain-text mode the text is the field's text as it stands; a rich memo
/// shows its RTF formatted and writes RTF back. A memo that is only viewed is never written.
class TDFDBRichEdit : public QTextEdit {
public:
    TDFDBRichEdit(TDutyForm *form, QWidget *parent);
    ~TDFDBRichEdit() override;

    TDutyForm *Form() const { return m_form; }
    void SetDataSource(TDataSource *source) { m_link.SetDataSource(source); }
    void SetDataField(const QString &name) { m_link.SetFieldName(name); }
    TField *Field() const { return m_link.Field(); }
    TFieldExt *Extension() const;
    bool PlainTextMode() const { return m_plainText; }
    void SetPlainTextMode(bool value);
    /// What goes into the field: RTF for a rich memo or one that held RTF, else the plain text.
    QString FieldText() const;
    bool IsEditing() const { return m_link.IsEditing(); }
    /// Read-only state, line breaks and the field's text, after the field is set.
    void FieldSetup();
    /// The field's text again.
    void Reset();
    /// Brings the stored text back; the typed text can be redone.
    void Undo();
    void Redo();
    bool IsModified() const;
    /// Replaces the selection by its value as an expression ("<<ERROR>>" when that fails).
    void EvaluateSelection();
    /// The web or mail address (http, https, mailto) written at the point, or "". A click on
    /// one opens it.
    QString LinkAt(const QPoint &at) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    /// While editing, asks whether the dropped file replaces the text and loads it.
    void LoadDroppedFile(const QString &fileName);
    bool CanEdit() const;
    void UpdateReadOnly();
    void WriteField();

    TDutyForm *m_form;
    TEditorLink m_link;
    QString m_redoText;
    bool m_hasRedo = false;
    bool m_plainText = true;
    bool m_storedRtf = false;
    bool m_wantReturns = true;
    bool m_loading = false;
};

/// The picture of a graphic field on a record form: a TXDBImage that reads only when its field's
/// extension asks for it, reports unreadable pictures, stores Center and Stretch into the
/// extension, edits its picture in the picture dialog and undoes and redoes through the field's
/// undo store. The menus and the main window's Edit menu ask it what it can do through its edit
/// commands; leaving it while the record is edited writes the record's fields.
class TDFDBImage : public TXDBImage, public IEditCommands {
public:
    TDFDBImage(TDutyForm *form, QWidget *parent);

    TDutyForm *Form() const { return m_form; }
    TFieldExt *Extension() const;
    /// Both store themselves into the field's extension.
    void SetCenter(bool value);
    void SetStretch(bool value);
    /// Reads the picture of the current record; an unreadable one is reported and left empty.
    void LoadPicture() override;
    /// While editing: takes the picture (a null one empties the field at post).
    void SetPicture(const QImage &picture);
    /// While editing: the picture dialog; the old picture can be undone afterwards.
    void EditInDialog();
    /// Editing only: the picture before the last change, and back again.
    void Undo();
    void Redo();
    /// The stored picture again (read even while the record is edited).
    void Reset() override;

    void PictureChanged() override;
    /// The selection on the picture.
    TGraphClip *Clip() const { return m_clip; }
    /// Copies the selection when there is one, else the whole picture.
    void CopyToClipboard() override;

    bool SpellCheck() override { return false; }
    /// Editing a picture that is there and may change, no band being dragged.
    bool CanCut() override;
    bool CanCopy() override { return !IsPictureEmpty(); }
    /// Editing a field that may change, with a picture on the clipboard.
    bool CanPaste() override;
    bool Deselect() override;
    bool CanSpellCheck() override { return false; }
    bool CanDeselect() override { return m_clip->HasSelection(); }
    bool CanSelectAll() override { return !IsPictureEmpty() && !m_clip->Active(); }

protected:
    void BeginEdit() override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void EditingChange() override;
    QSize FillSize() const override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    /// Neither the field, the control nor the field's extension is read-only.
    bool FieldMayChange() const;

    TDutyForm *m_form;
    TGraphClip *m_clip;
    bool m_shown = false;
    bool m_forceLoad = false;
};

/// The scroll box of a picture field; owns its picture.
class TImageScroller : public TBaseScroller {
public:
    TImageScroller(TDutyForm *form, QWidget *parent);
    TDFDBImage *Image() const { return m_image; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    TDutyForm *m_form;
    TDFDBImage *m_image;
};

/// Shows a failed BLOB read (message 50157 with the field's label and the error); true when it
/// was one that is shown this way.
bool ReportBlobError(const std::exception &error, TField *field);

/// The editor's size goes into the field's window style, unless its parent is hidden, the form
/// is laying out or the style fits the page.
void StoreEditorSize(TDutyForm *form, TFieldExt *ext, QWidget *control);

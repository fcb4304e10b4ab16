#pragma once
// The one-line data-aware editors of the record form. TBaseDbEdit is a line edit bound to one
// field through its TEditorLink: it follows the record, writes its text into the field when
// the record is posted, applies the field extension's typing and read-only rules, shows the
// focused editor bold, remembers its width in the field's window style, and offers undo, redo
// and evaluation of the selected text. TDutyEdit is the plain editor; TDbMultiEdit adds a side
// button and an optional drop-down window (the list pickers build on it); TDbEditDlg opens a
// picker dialog by field kind; TBlobEdit loads a BLOB from a file.

#include "lumivane/controls/uh_form.h"
#include "platform/db/data_source.h"

#include <QLineEdit>
#include <QPointer>
#include <functional>
#include <memory>

class QToolButton;
class TDutyForm;
class TField;
class TFieldExt;
class TFieldWinStyle;
class TMultiClick;

/// The link of an editor to its field.
class TEditorLink : public TDataLink {
public:
    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString &name);
    /// The field of the linked data set (null while inactive or unknown).
    TField *Field() const { return m_field; }
    /// Editing the linked data set (edit, insert or set-key state).
    bool IsEditing() const;

    std::function<void()> OnDataChange;
    std::function<void()> OnEditingChange;
    std::function<void()> OnUpdateData;
    std::function<void()> OnActiveChange;

protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void LayoutChanged() override;
    void RecordChanged(TField *field) override;
    void UpdateData() override;

private:
    void UpdateField();
    QString m_fieldName;
    TField *m_field = nullptr;
};

class TBaseDbEdit : public QLineEdit, public IDataBoundControl {
public:
    TBaseDbEdit(TDutyForm *form, QWidget *parent);
    ~TBaseDbEdit() override;

    TDutyForm *Form() const { return m_form; }
    void SetDataSource(TDataSource *source) { m_link.SetDataSource(source); }
    TDataSource *DataSource() const { return m_link.DataSource(); }
    void SetDataField(const QString &name) { m_link.SetFieldName(name); }
    TField *Field() const { return m_link.Field(); }
    TEditorLink &Link() { return m_link; }
    TDataSource *BoundDataSource() const override { return DataSource(); }
    QString BoundDataField() const override { return m_link.FieldName(); }
    TFieldExt *Extension() const;
    TFieldWinStyle *WindowStyle() const;
    bool IsEditing() const;
    bool ManualInput() const { return m_manualInput; }

    /// Run by the form after the field is set: length limit, letter case, manual input,
    /// read-only state.
    virtual void FieldSetup();
    /// Width from the field's display width: c + c x DisplayWidth - 3, within 50 and half the
    /// screen.
    virtual void DefaultWidth();
    virtual void UpdateReadOnly();
    void DefaultSize();
    void Undo();
    void Redo();
    bool IsTextModified() const;
    void MakeBold();
    void Unbold();
    void RefreshBold();
    bool IsBold() const { return m_bold; }
    /// The form's Enter handling (its navigator steps on).
    void SendEnterToParent();
    /// The text of the field again.
    void Reset();
    /// Replaces the selection by its value as an expression ("<<ERROR>>" when that fails).
    void EvaluateSelection();
    /// Sets the text as a change of the editor's own (not a typed one).
    void SetTextProgrammatic(const QString &text);

    virtual bool CanRefreshList() const { return false; }
    virtual void RefreshList() {}
    virtual void ButtonAction() {}

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    /// The text changed: required check of the form, fill tasks.
    virtual void TextChanged();
    /// A key the editor takes before the base handling; true when consumed.
    virtual bool KeyDown(QKeyEvent *event);
    /// A printable character; true when consumed.
    virtual bool KeyPress(QKeyEvent *event);
    bool OwnChange() const { return m_changeCount > 0 || m_programmatic > 0; }
    bool Programmatic() const { return m_programmatic > 0; }
    /// The bold look is being applied (not a font change of the user's).
    bool SettingFont() const { return m_settingFont; }

private:
    void WriteField();
    bool m_bold = false;
    bool m_wasBold = false;
    bool m_inKey = false;
    bool m_settingFont = false;
    bool m_manualInput = true;
    int m_changeCount = 0;
    int m_programmatic = 0;
    TDutyForm *m_form;
    TEditorLink m_link;
};

/// The plain editor: three quick clicks select all text.
class TDutyEdit : public TBaseDbEdit {
public:
    TDutyEdit(TDutyForm *form, QWidget *parent);
    ~TDutyEdit() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    std::unique_ptr<TMultiClick> m_multiClick;
};

/// An editor with a side button and an optional drop-down window.
class TDbMultiEdit : public TBaseDbEdit {
public:
    TDbMultiEdit(TDutyForm *form, QWidget *parent);

    QToolButton *Button() const { return m_button; }
    QWidget *ButtonPanel() const { return m_panel; }
    void DefaultWidth() override;
    void UpdateReadOnly() override;
    void SetDropped(bool value);
    bool IsDropped() const;
    /// Hides the drop-down; the editor takes the focus.
    virtual void CloseUp(bool accept);
    QWidget *DropDown() const { return m_dropDown; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool KeyDown(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    void SetDropDown(QWidget *dropDown) { m_dropDown = dropDown; }
    void PlaceButton();

private:
    QWidget *m_panel;
    QToolButton *m_button;
    QPointer<QWidget> m_dropDown;
};

/// Opens a picker dialog by the field's kind: dates, folders, files, computers, databases,
/// tables and e-mail addresses; passwords show masked.
class TDbEditDlg : public TDbMultiEdit {
public:
    TDbEditDlg(TDutyForm *form, QWidget *parent) : TDbMultiEdit(form, parent) {}
    void FieldSetup() override;
    void ButtonAction() override;
    /// Overrides the picker of dates (tests); returns false when cancelled.
    static std::function<bool(const QString &title, double &value)> &DatePicker;
    /// Overrides the file and folder pickers (tests); returns an empty text when cancelled.
    static std::function<QString(const QString &title, bool folder)> &PathPicker;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool KeyPress(QKeyEvent *event) override;
};

/// Loads its BLOB field from a file chosen with the side button; never writes its text.
class TBlobEdit : public TDbMultiEdit {
public:
    TBlobEdit(TDutyForm *form, QWidget *parent);
    void ButtonAction() override;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool KeyPress(QKeyEvent *event) override;
};

/// The editor is one of the one-line editors.
inline TBaseDbEdit *AsDbEdit(QWidget *widget)
{
    return dynamic_cast<TBaseDbEdit *>(widget);
}

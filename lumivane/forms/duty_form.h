#pragma once
// TDutyForm: one record of a data node shown and edited in a scroll area. The form builds one
// label (TDFLabel) and one data-aware editor per shown field from the node's field extensions,
// lays them out by its TPageLayout, rebuilds when the bound data set, its editing state or its
// field layout changes, marks required and read-only fields while editing, filters fields by
// the node's EditShow set, tracks the current editor for the bus and steps through fields by
// the node's form navigator. Main-window record pages use it view-only; the record edit dialog
// switches it to editing.

#include "lumivane/controls/labels_status.h"
#include "lumivane/forms/page_layout.h"
#include "lumivane/model/nodes/node_data.h"
#include "platform/db/data_source.h"

#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QStringList>
#include <functional>
#include <memory>

class TDatabus;
class TDataNode;
class TDataNodeField;
class QPrinter;
class TDutyForm;
class TDutyFormMenu;
class TFieldExt;
class TFieldWinStyle;
class TMenuItem;
class TPopupMenu;
class TStretchHandle;

/// Private messages of the record form and its hosts (application range).
enum TFormMessage : int {
    fmsgFormCommand = 0x8077, // wParam 4097 do it, 4098 apply
    fmsgRelayout = 0x8078     // lay the form out again
};
inline constexpr int kFormCmdDoIt = 4097;
inline constexpr int kFormCmdApply = 4098;

/// A form message with its parameter.
class TFormMessageEvent : public QEvent {
public:
    TFormMessageEvent(int message, int wParam) : QEvent(QEvent::Type(message)), WParam(wParam) {}
    int WParam;
};

/// The label of one field. Owns its editor: freeing the label frees the editor.
class TDFLabel : public TMyLabel {
public:
    TDFLabel(TDutyForm *form, QWidget *parent);
    ~TDFLabel() override;

    TDutyForm *Form() const { return m_form; }
    /// The editor, owned by the label.
    QWidget *Editor() const { return FocusControl(); }
    /// The editor holds what a required field needs (a not-required field is always complete).
    bool IsComplete() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    TDutyForm *m_form;
};

class TDutyForm : public QScrollArea {
public:
    explicit TDutyForm(QWidget *parent = nullptr);
    ~TDutyForm() override;

    // ---- Binding
    TDatabus *DataBus() const { return m_bus; }
    void SetDataBus(TDatabus *bus) { m_bus = bus; }
    /// Binds the form to a data source (unless it is busy focusing); null unbinds.
    void SetDataSource(TDataSource *source);
    TDataSource *DataSource() const;
    /// Closes an open drop-down (when editing) and drops the data source.
    void Unbind();
    /// The fields to show, in order; empty: every visible field.
    void SetFieldNames(const QStringList &names) { m_fieldNames = names; }
    const QStringList &FieldNames() const { return m_fieldNames; }
    TDataNode *Node() const { return m_node; }
    /// The data source every editor binds to.
    TDataSource *OwnSource() const { return m_ownSource.get(); }
    /// The widget the labels and editors sit on.
    QWidget *Page() const { return m_page; }
    TPageLayout &PageLayout() { return m_layout; }
    const TPageLayout &PageLayout() const { return m_layout; }

    // ---- Modes
    bool ViewOnly() const { return m_viewOnly; }
    void SetViewOnly(bool value);
    bool RecordKeys() const { return m_recordKeys; }
    void SetRecordKeys(bool value) { m_recordKeys = value; }
    bool DialogHosted() const { return m_dialogHosted; }
    void SetDialogHosted(bool value) { m_dialogHosted = value; }
    bool InfoMode() const { return m_infoMode; }
    void SetInfoMode(bool value) { m_infoMode = value; }
    TFormLayout FormLayout() const { return m_layout.Kind(); }
    /// Stores a new arrangement into the node's form style of the current state and lays out.
    void SetFormLayout(TFormLayout value);
    bool BoldSelect() const;

    // ---- Predicates
    bool IsEditing() const;
    bool IsReadOnlyView() const { return m_viewOnly || !IsEditing(); }
    bool IsNodeReady() const;
    bool IsBound() const;
    bool MayRebuild() const;
    bool RequiredFilled() const;
    bool HasEditableFields() const;
    bool CanUndoAll() const;
    bool AnyRequired() const;
    bool AnyReadOnlyExt() const;
    bool AnyReadOnlyField() const;
    bool ShowsRequiredOnly() const { return ShowsMember(esReqOnly); }
    bool ShowsAutomatic() const { return ShowsMember(esRobot); }
    bool ShowsNotEditable() const { return ShowsMember(esReadOnly); }
    bool CanChangeCurrentField() const;

    // ---- Building
    void Rebuild(bool force);
    /// Lays out and scrolls the current editor into view.
    void Relayout();
    /// One deferred Relayout (several requests cause one pass).
    void QueueRelayout();
    void BeginUpdate();
    void EndUpdate();
    /// Frees every label and editor.
    void Clear();
    /// Recomputes every label's mark; lays out when a text changed. True when one changed.
    bool UpdateLabelTexts();
    /// Hides and shows editors by the node's EditShow set.
    bool ApplyVisibility();
    void CheckRequired();

    // ---- Current editor and navigation
    void SetCurrentControl(QWidget *editor);
    QWidget *CurrentEditor() const { return m_current; }
    QWidget *GetCurrentEditor() const { return m_current; }
    bool HasCurrentControl() const { return m_current != nullptr; }
    void FocusDefaultField(bool force);
    void FocusNextField();
    /// The navigator asks something of Enter (a motion or a final action).
    bool NavigatorActive() const;
    /// While editing, writes the current editor's text into its field.
    void PostCurrentEditor();
    /// Closes an open drop-down of the current list picker without taking the choice.
    void CloseDropDown();
    bool LabelClickActive() const { return m_labelClick; }
    void SetLabelClick(bool value) { m_labelClick = value; }

    // ---- Commands
    void UndoControl(QWidget *editor);
    void UndoAll();
    void SetEditShow(TFieldShow member, bool on);
    /// Opens the calculator for the current field; a result is written back where allowed.
    void ShowCalculator();
    /// The host's submenu and commands in the form menu (see TDutyFormMenu).
    void InsertMenu(TPopupMenu *menu, int index, const QString &caption);
    void MergeMenuItems(const TMenuItem *item, int position);
    /// Reports how many records share the current field's value (plain fields only).
    void TestValue();
    /// The form has labels and its current field is not a BLOB field.
    bool CanTestValue() const;
    /// In debug mode, asks for a new hint of the current field.
    void EditHint();
    /// Appends the current record as "label = value" lines (the FieldNames fields, else the
    /// visible ones).
    void ListRecord(QStringList &lines) const;
    /// Prints the current record under the node's label; without a printer on the default one.
    void PrintRecord(QPrinter *printer = nullptr);
    // Record patterns: the current values become the fields' defaults for new records.
    bool CanSetPattern() const;
    bool CanClearPattern() const;
    void SetPattern();
    void ClearPattern();
    /// The pattern book: a sample picked from it fills the record being edited.
    bool CanUsePatternBook() const;
    void OpenPatternBook();
    // Alignment: editors stretched to the form's width, their default sizes back, the host's
    // window sized to the content.
    void AlignFields();
    void UndoAlign();
    void AlignForm();
    /// A one-line editor takes its default width, another control the size it is made with;
    /// with both, the stored width and height are forgotten.
    void DefaultSize(QWidget *control, bool both);
    /// The form's, editors' and labels' context menus.
    TDutyFormMenu *Menus() const { return m_menus.get(); }
    void ChangeFontSize(int step);
    /// False when the form has no labels; else the largest right and bottom edge of the
    /// visible labels and editors.
    bool GetContentExtent(int &right, int &bottom) const;

    // ---- Fields of controls
    TField *FieldOfControl(QWidget *control) const;
    TFieldExt *FieldExtOfControl(QWidget *control) const;
    /// The window style of the field in the data set's current state.
    TFieldWinStyle *WindowStyleOf(TFieldExt *ext) const;
    /// Puts the editor into a stretch handle (horizontal grips only for one-line editors).
    void BeginResize(QWidget *control);
    /// Ends a hand resize; true when one was running.
    bool EndResize(bool relayout);
    TStretchHandle *StretchHandle() const { return m_handle; }
    /// The control is being moved or sized by hand in the stretch handle.
    bool IsHandResizing(QWidget *control) const;

    // ---- Events
    std::function<void(TDutyForm *)> OnRequiredFilled;
    std::function<void(TDutyForm *)> OnRequiredMissing;
    std::function<void(TDutyForm *)> OnFieldEnter;
    std::function<void(TDutyForm *)> OnFieldExit;
    std::function<void(TDutyForm *)> AfterClear;
    std::function<void(TDutyForm *)> OnAlignForm;
    std::function<void(TDutyForm *)> OnTunePanels;
    /// The form menu's Open: the host opens the bus's current folder.
    std::function<void(TDutyForm *)> OnOpenFolder;
    /// The form menu's Add to Favorites and Add to Briefcase: the host keeps the current
    /// record (or the marked rows) in its bookmarks or its mark list.
    std::function<void(TDutyForm *)> OnAddToFavorites;
    std::function<void(TDutyForm *)> OnAddToMarkList;
    std::function<void(TDutyForm *, int, int)> OnDblUp;
    std::function<void(TDutyForm *, QChar)> OnTextKey;

    /// The form's key handling, also called by editors for the keys they forward.
    bool HandleFormKey(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    friend class TFormDataLink;
    void LinkActiveChanged();
    void LinkEditingChanged();
    void LinkLayoutChanged();
    void Rebind();
    void BuildEditors();
    void AddField(TFieldExt *ext);
    QWidget *CreateEditor(TFieldExt *ext, TField *field);
    QWidget *CreateFieldEditor(TFieldExt *ext, TField *field);
    QWidget *CreateMemoEditor(TFieldExt *ext, TField *field);
    QWidget *CreateNestedGrid(TFieldExt *ext, TDataNodeField *field);
    QWidget *CreateImageEditor(TFieldExt *ext, TField *field);
    bool UpdateLabelText(TDFLabel *label);
    void NotifyBus();
    void RememberField(TField *field);
    void FocusField(int index);
    void FocusEditorOf(TField *field);
    bool ShowsMember(TFieldShow member) const;
    TDataSet *LinkDataSet() const;

    TDatabus *m_bus = nullptr;
    std::unique_ptr<TDataSource> m_ownSource;
    std::unique_ptr<TDataLink> m_link;
    TPageLayout m_layout{this};
    TStretchHandle *m_handle = nullptr;
    std::unique_ptr<TDutyFormMenu> m_menus;
    QWidget *m_page = nullptr;
    QStringList m_fieldNames;

    bool m_rebinding = false;
    bool m_unbinding = false;
    bool m_clearing = false;
    bool m_undoingAll = false;
    bool m_changingFonts = false;
    bool m_focusingDefault = false;
    bool m_infoMode = false;
    bool m_pendingDblClick = false;
    bool m_labelClick = false;
    bool m_viewOnly = true;
    bool m_inKey = false;
    bool m_fitPage = false;
    bool m_recordKeys = true;
    bool m_focusedOnce = false;
    bool m_dialogHosted = false;
    bool m_relayoutQueued = false;
    bool m_hadFocus = false;
    int m_updateCount = 0;
    int m_editableCount = 0;
    TDataNode *m_node = nullptr;
    QPointer<QWidget> m_current;
    TField *m_rememberedField = nullptr;
};

/// Queues one deferred relayout of the form.
void QueueRelayout(TDutyForm *form);

#pragma once
// TStrView: the program's own list view. A report list of captions, each item carrying one data
// object, that the user may re-order (dragging or Ctrl+Up / Ctrl+Down), copy (captions as text,
// and the objects in the component clipboard format), delete after a question, check, and whose
// captions may be edited in place. The list choice, the dual list and the collection editor
// are built on it. TObjectView lists the components a scope owns (or an event gathers),
// filtered by exact class, captioned by name or by a published text property.

#include "lumivane/controls/edit_commands.h"
#include "platform/classes/type_info.h"
#include "platform/rtl/strings.h"

#include <QTreeWidget>

#include <functional>

class QMimeData;
class TComponent;

/// The MIME type of a component copied to the clipboard: its binary component stream.
inline constexpr char kComponentMimeType[] = "application/x-lumivane-component";

/// The object tuner of the designer as a list view talks to it: the object it shows, the
/// objects of a multiple selection and the list of objects it offers.
class IObjectTuner {
public:
    virtual ~IObjectTuner() = default;
    virtual bool IsActive() const = 0;
    virtual QObject *SourceControl() const = 0;
    virtual void SetSourceControl(QObject *control) = 0;
    virtual TObject *Object() const = 0;
    virtual void SetObject(TObject *object) = 0;
    virtual void SetMultiObjects(const QList<TObject *> &objects) = 0;
    virtual void RemoveListedObject(TObject *object) = 0;
    virtual void RenameListedObject(TObject *object, const QString &caption) = 0;
    virtual void RefreshObjectList() = 0;
};

class TStrView : public QTreeWidget, public IEditCommands {
public:
    explicit TStrView(QWidget *parent = nullptr);
    ~TStrView() override;

    enum EBusy : unsigned {
        bsFilling = 1,
        bsClearing = 2,
        bsMoving = 4,
        bsFocusing = 8,
        bsDeleting = 16
    };

    // ---- settings
    bool DelQuery = true;
    bool ManualSort = false;
    bool ManualInsert = false;
    bool ManualDelete = false;
    bool CanCopyData = false;
    bool FreeObjects = false;
    bool AcceptForeignItems = false;
    bool ReadOnly = false;
    bool Checkboxes() const { return m_checkboxes; }
    void SetCheckboxes(bool value);
    bool MultiSelect() const { return selectionMode() == ExtendedSelection; }
    void SetMultiSelect(bool value);

    std::function<void(TStrView *)> AfterMove;
    std::function<void(TStrView *)> AfterFill;
    std::function<void(TStrView *)> BeforeFill;
    std::function<void(TStrView *, QTreeWidgetItem *, bool selected)> OnSelectItem;
    std::function<void(TStrView *, QTreeWidgetItem *)> OnCheckChanged;
    /// Keys that the view does not handle itself; true when handled.
    std::function<bool(TStrView *, QKeyEvent *)> OnKeyDown;

    // ---- state
    /// The objects of the selected items, in the order they were selected.
    QList<TObject *> SelectedObjects;
    /// The view's work list of captions with their objects.
    TStringList Lines;
    /// Captions whose items must stay checked.
    TStringList RequiredItems;
    unsigned Busy = 0;
    bool EventsEnabled() const { return Busy == 0 && !m_destroying; }

    // ---- items
    int Count() const { return topLevelItemCount(); }
    bool IsEmpty() const { return Count() == 0; }
    QTreeWidgetItem *Item(int index) const { return topLevelItem(index); }
    static TObject *ItemObject(const QTreeWidgetItem *item);
    static void SetItemObject(QTreeWidgetItem *item, TObject *object);
    QTreeWidgetItem *AddItem(const QString &caption, TObject *object);
    int ItemIndex() const;
    virtual void SetItemIndex(int index);
    bool IsChecked(int index) const;
    void SetChecked(int index, bool checked);
    /// The indexes of the selected items, first to last.
    QList<int> SelectedIndexes() const;
    bool IsEditing() const;

    void ItemsToList();
    void LoadFromStrings(const QStringList *list);
    void LoadFromText(const QString &text);
    void LoadFromList();
    void Reload();
    virtual void Refill();
    virtual void Clear();
    virtual void DeleteSelected();
    virtual bool CanDelete();
    void Copy();
    void MoveSelectionTo(int target);
    void MoveSelectionUp();
    void MoveSelectionDown();
    void TakeSelectedFrom(TStrView *other);
    /// A drag from source may drop over the item: within the view only over an unselected
    /// item while ManualSort, from another view when AcceptForeignItems.
    bool AcceptsDrop(const TStrView *source, const QTreeWidgetItem *over) const;
    void CheckAll();
    TObject *GetSelectedObject() const;
    bool HasSelectedObject() const { return GetSelectedObject() != nullptr; }
    bool SelectObject(TObject *object);
    bool CanEditCaption() const;
    void EditSelectedCaption();

    // ---- edit commands (on the caption being edited, else on the items)
    bool SpellCheck() override { return false; }
    bool CanCut() override;
    bool CanCopy() override;
    bool CanPaste() override { return IsEditing(); }
    bool Deselect() override;
    bool CanSpellCheck() override { return false; }
    bool CanDeselect() override;
    bool CanSelectAll() override;

    // ---- the object tuner
    void SetTuner(IObjectTuner *tuner) { m_tuner = tuner; }
    IObjectTuner *Tuner() const { return m_tuner; }
    bool IsTunerSource() const;
    virtual void SelectionToTuner();
    void DoTunerNotify();

protected:
    virtual void Fill() {}
    virtual bool CanFill() { return false; }
    virtual bool IsItemChecked(QTreeWidgetItem *) { return false; }
    virtual void FreeItemObject(TObject *object);
    virtual void UpdateItem(QTreeWidgetItem *) {}
    virtual void DoCheckChanged(QTreeWidgetItem *item);
    /// While an item is deleted, after its object left the selection and the tuner.
    virtual void RemoveItemData(QTreeWidgetItem *) {}
    /// After the selected items were deleted.
    virtual void AfterDelete() {}
    /// After a re-ordering; fires AfterMove.
    virtual void DoAfterMove();

    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void startDrag(Qt::DropActions actions) override;
    void selectionChanged(const QItemSelection &selected,
                          const QItemSelection &deselected) override;

    bool m_destroying = false;

private:
    void DeleteItem(QTreeWidgetItem *item);
    void RestoreItemIndex(int index);
    bool ConfirmDelete();
    void ItemChanged(QTreeWidgetItem *item);
    void StepFont(int step);
    class QLineEdit *CaptionEditor() const;

    bool m_checkboxes = false;
    IObjectTuner *m_tuner = nullptr;
    QHash<QTreeWidgetItem *, bool> m_checked;
};

/// A list of components: those Scope owns, or those OnGetObjects gathers, of the classes of
/// ClassFilter only (exactly; empty: all), captioned by the published text property
/// CaptionProperty or by name.
class TObjectView : public TStrView {
public:
    explicit TObjectView(QWidget *parent = nullptr) : TStrView(parent) {}

    TComponent *Scope = nullptr;
    QList<TClass> ClassFilter;
    QString CaptionProperty;
    std::function<void(TObjectView *, QList<TObject *> &)> OnGetObjects;

    bool ShowNames() const { return m_showNames; }
    void SetShowNames(bool value);

protected:
    void Fill() override;
    bool CanFill() override { return Scope != nullptr; }
    void UpdateItem(QTreeWidgetItem *item) override;

private:
    void AddObject(TObject *object);
    bool m_showNames = false;
};

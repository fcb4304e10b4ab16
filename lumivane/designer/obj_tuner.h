#pragma once
// The object tuner: the designer's property window. TObjTuner is a tree grid of the published
// properties of one object (or those the selected objects share): object-valued properties
// expand into their own properties and sets into their elements, and each row's value is edited
// in place through its proxy. TObjectTuner holds two of them, "Properties" and "Events" (the
// references to tasks, data sources and task dialogs), under an object chooser, and refreshes
// them through the deferred-call queue so that a burst of selection changes costs one fill.

#include "lumivane/controls/str_view.h"
#include "lumivane/controls/tree_grid.h"
#include "lumivane/designer/prop_iterator.h"

#include <QComboBox>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QTabBar;
class TComponent;
class TDatabus;
class TDialogInfo;
class TPropProxy;
class TStatusBox;
class TTunerLink;
class TTunerActions;

/// A property tree grid.
class TObjTuner : public TTreeGrid {
public:
    explicit TObjTuner(QWidget *parent = nullptr);
    ~TObjTuner() override;

    TProxyList *Proxies() const { return m_proxies.get(); }
    TObject *EditedObject() const { return m_editedObject; }
    int OldSelectionCount() const { return m_oldSelectionCount; }
    int SelectionCount() const { return m_selectionCount; }
    /// How many times the grid was filled (a fill is one walk of an object).
    int FillCount() const { return m_fillCount; }

    /// Fills the grid with the object's properties; nothing when it is the same object, the
    /// grid is not empty and the selection count did not change. A failure clears the grid.
    void SetObject(TObject *object);
    /// The same object again, keeping the expansion (F5).
    void Refresh();
    void SetSelection(const QList<TObject *> *selection);
    void SetRoot(TComponent *root) { m_proxies->Root = root; }
    TComponent *Root() const { return m_proxies->Root; }
    TPropIterator *GetIterator() const { return m_proxies->Iterator(); }
    TPropProxy *SelectedProxy() const;
    /// The row of the proxy of that dotted property path, or null.
    QTreeWidgetItem *FindRow(const QString &path) const;

    /// The edited component is being destroyed: the grid lets go of it.
    void ObjectGone(TComponent *component);

    void DoValueChanged(TItemProxy *proxy) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void AddProperty(TObject *object, const TPropInfo *prop, void *&node, int depth);
    void Fill(TObject *object);

    std::unique_ptr<TProxyList> m_proxies;
    std::unique_ptr<TTunerLink> m_link;
    TObject *m_editedObject = nullptr;
    int m_oldSelectionCount = -1;
    int m_selectionCount = -1;
    int m_fillCount = 0;
};

/// The object chooser over the items of a tree view or list view.
class TObjectMenu : public QComboBox {
public:
    explicit TObjectMenu(QWidget *parent = nullptr);
    QObject *SourceControl() const { return m_source.data(); }
    void SetSourceControl(QObject *control);
    /// The items again from the source control.
    void Refill();
    void RemoveObject(TObject *object);
    int IndexOfObject(const TObject *object) const;
    TObject *ObjectAt(int index) const;
    /// The object whose items the source's items stand for (a tree item's or a list item's).
    std::function<TObject *(QObject *source, QTreeWidgetItem *item)> ItemObject;
    /// Escape closed the drop-down last (the choice before it came back).
    bool Escaped() const { return m_escaped; }

    void showPopup() override;
    void hidePopup() override;

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QObject> m_source;
    int m_rememberedIndex = -1;
    bool m_escaped = false;
    bool m_filtering = false;
};

/// The tuner window: an object chooser, the two grids on two tabs and a status line.
class TObjectTuner : public QWidget, public IObjectTuner {
public:
    explicit TObjectTuner(QWidget *parent = nullptr);
    ~TObjectTuner() override;

    QWidget *ToolBar() const { return m_toolBar; }
    TObjectMenu *ObjectMenu() const { return m_objectMenu; }
    QTabBar *PageSelector() const { return m_pageSelector; }
    TObjTuner *ObjTuner() const { return m_objTuner; }
    TObjTuner *EventTuner() const { return m_eventTuner; }
    TStatusBox *Status() const { return m_status; }
    TTunerActions *PropertyActions() const { return m_propActions.get(); }
    /// The grid of the selected tab.
    TObjTuner *ActiveTuner() const;
    TObject *EditedObject() const { return m_editedObject; }
    const QList<TObject *> &Selection() const { return m_selection; }
    bool IsEditing() const;
    bool MenuEscaped() const;

    /// Stores the object and queues ApplyObject; many quick changes cost one refresh.
    void SetObjectNow(TObject *object);
    /// The queued refresh of both grids and the chooser.
    void ApplyObject();
    void SetTunerRoot(TComponent *root);
    void SetSplitPos(int x);
    int GetSplitPos() const;
    /// Source control cleared, chooser emptied, both grids empty.
    void Release();
    /// The chooser's object of the item was chosen (as a close-up without Escape does).
    void ChooseFromMenu(int index);
    /// Focuses the first grid that has rows, else the tab control.
    void FocusActive();
    /// Gives the remembered row's value to every other component of the edited object's class
    /// under the root; answers how many took it.
    int PropagateRow(TPropProxy *proxy);

    std::function<void(TObjectTuner *, TItemProxy *)> OnValueChanged;
    /// The object was chosen in the chooser (the bus editor selects it in its list).
    std::function<void(TObjectTuner *, TObject *)> OnSelectObject;

    // IObjectTuner
    bool IsActive() const override { return !m_destroying; }
    QObject *SourceControl() const override { return m_objectMenu->SourceControl(); }
    void SetSourceControl(QObject *control) override { m_objectMenu->SetSourceControl(control); }
    TObject *Object() const override { return m_editedObject; }
    void SetObject(TObject *object) override { SetObjectNow(object); }
    void SetMultiObjects(const QList<TObject *> &objects) override;
    void RemoveListedObject(TObject *object) override;
    void RenameListedObject(TObject *object, const QString &caption) override;
    void RefreshObjectList() override { m_objectMenu->Refill(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void TabChanging(int index);
    void StatusRefresh(QObject *sender);

    QWidget *m_toolBar;
    TObjectMenu *m_objectMenu;
    QTabBar *m_pageSelector;
    TObjTuner *m_objTuner;
    TObjTuner *m_eventTuner;
    TStatusBox *m_status;
    std::unique_ptr<TTunerActions> m_propActions;
    std::unique_ptr<TTunerActions> m_eventActions;
    TObject *m_editedObject = nullptr;
    QList<TObject *> m_selection;
    bool m_choosingFromMenu = false;
    bool m_destroying = false;
};

/// A tuner with the designer's filters: the property grid leaves out task and data-source
/// references, the event grid lists only them and task dialog references.
TObjectTuner *CreateObjectTuner(QWidget *parent, TComponent *root);
/// The tuner over one object, modal, for an object site (its window's parent): no object
/// chooser; the caption when one is given. With settings the window's placement and the
/// property grid's split come from them and go back to them when the window closes.
/// onValueChanged hears of every changed value.
void ShowSiteObjectTuner(const QString &caption, QWidget *site, TComponent *root,
                         TDialogInfo *settings,
                         std::function<void(TObjectTuner *, TItemProxy *)> onValueChanged,
                         TObject *object);

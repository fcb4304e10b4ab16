/*
 * Shows an object's properties in two tabbed grids, with a menu of objects above and a status line
 * below. SetObjectNow stores the object and queues ApplyObject, which hands the selection to both
 * grids but fills just the active one; the other is filled when its tab is chosen. A grid fills
 * itself by walking the object with its iterator, which calls back for each property to add a row,
 * and it watches an edited component so that its rows go when the component is destroyed. The root
 * component must be set for references to be expanded and for a value to be propagated to like
 * components.
 */
#include "lumivane/designer/obj_tuner.h"

#include "lumivane/controls/kbd_menu.h"
#include "lumivane/controls/labels_status.h"
#include "lumivane/designer/navigator_actions.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/proc_queue.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/classes/component.h"
#include "platform/classes/persistent.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/desktop/keyboard_layouts.h"
#include "platform/gui/guarded.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QVBoxLayout>

// The link through which the tuner learns that its edited component is destroyed.
class TTunerLink : public TComponent {
public:
    explicit TTunerLink(TObjTuner *grid) : TComponent(nullptr), m_grid(grid) {}
    void Watch(TComponent *component)
    {
        // Watches one component at a time: the old one is let go before the new one is registered,
        // and null just stops watching.
        if (m_watched == component) return;
        if (m_watched) RemoveFreeNotification(m_watched);
        m_watched = component;
        if (component) FreeNotification(component);
    }

protected:
    void Notification(TComponent *component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        if (operation != opRemove || component != m_watched) return;
        // Cleared before the grid is told, so that a later Watch does not try to unregister from
        // the component being destroyed.
        m_watched = nullptr;
        m_grid->ObjectGone(component);
    }

private:
    TObjTuner *m_grid;
    TComponent *m_watched = nullptr;
};

/// The actions of one grid of the tuner: the property grid gets "Propagate Props".
class TTunerActions : public TActionBox {
public:
    TTunerActions(TObjectTuner *tuner, TObjTuner *grid) : TActionBox(grid), m_tuner(tuner) {}

    void AddPropagate()
    {
        AddAction(
            LexiconText(368), 1, [this](QAction *action) { action->setEnabled(m_row != nullptr); },
            [this] {
                // The remembered row is taken and cleared before the work starts, so it serves one
                // command; the pop-up has to remember it anew each time.
                TPropProxy *row = m_row;
                m_row = nullptr;
                if (row) m_tuner->PropagateRow(row);
            });
    }
    /// The row a pop-up remembers when it opens.
    void Remember(TPropProxy *row) { m_row = row; }
    TPropProxy *Remembered() const { return m_row; }
    void Forget(const TItemProxy *proxy)
    {
        if (m_row == proxy) m_row = nullptr;
    }

private:
    TObjectTuner *m_tuner;
    TPropProxy *m_row = nullptr;
};

namespace {

// A set element's row: the set proxy owns the element proxies, the row only shows one.
class TElementRowProxy : public TItemProxy {
public:
    explicit TElementRowProxy(TItemProxy *element) : m_element(element)
    {
        EditKind = element->EditKind;
    }
    void SetText(const QString &text) override { m_element->SetText(text); }
    QString GetText() const override { return m_element->GetText(); }
    bool IsReadOnly() const override { return m_element->IsReadOnly(); }
    quint8 GetEditKind() const override { return m_element->GetEditKind(); }
    void GetValues(TStrings &list) const override { m_element->GetValues(list); }
    bool Edit() override { return m_element->Edit(); }

private:
    // Has to outlive this row, since the calls go straight through to it.
    TItemProxy *m_element;
};

// Counts the ancestors: a top-level row has level 0, its child 1. Null also gives 0.
int LevelOf(const QTreeWidgetItem *item)
{
    int level = 0;
    for (const QTreeWidgetItem *p = item ? item->parent() : nullptr; p; p = p->parent()) ++level;
    return level;
}

} // namespace

// ---- TObjTuner --------------------------------------------------------------------------------

TObjTuner::TObjTuner(QWidget *parent)
    : TTreeGrid(parent), m_proxies(std::make_unique<TProxyList>()),
      m_link(std::make_unique<TTunerLink>(this))
{
    // The iterator drives the grid: begin and end bracket a walk as one update, and each property
    // becomes a row through AddProperty.
    TPropIterator *it = m_proxies->Iterator();
    it->OnBegin = [this](TPropIterator *) { BeginUpdate(); };
    it->OnEnd = [this](TPropIterator *) { EndUpdate(); };
    it->OnProperty = [this](TObject *object, const TPropInfo *prop, void *&node, int depth) {
        AddProperty(object, prop, node, depth);
    };
}

TObjTuner::~TObjTuner()
{
    // Stops watching before the rows go, so no notification reaches a grid that is being taken
    // down.
    m_link->Watch(nullptr);
    Clear();
}

// Places a row by comparing the level of the row in node with depth. Equal levels make a sibling:
// after a level 0 row, depth 0 adds another top-level row. Unequal levels make a child: after the
// same row, depth 1 adds a row below it. A null node gives a top-level row. The new row goes back
// through node, so the next call can be placed against it.
void TObjTuner::AddProperty(TObject *object, const TPropInfo *prop, void *&node, int depth)
{
    TPropProxy *proxy = m_proxies->MakeProxy(object, prop);
    auto *at = static_cast<QTreeWidgetItem *>(node);
    QTreeWidgetItem *parent = nullptr;
    if (at && LevelOf(at) != depth)
        parent = at;
    else if (at)
        parent = at->parent();
    proxy->Parent = parent ? ProxyOf(parent) : nullptr;
    QTreeWidgetItem *row = AddRow(parent, proxy->GetName(), proxy);
    node = row;
    if (auto *set = dynamic_cast<TSetProxy *>(proxy))
        for (const auto &element : set->Items()) {
            element->Parent = proxy;
            element->OnChange = [this](TItemProxy *changed) { DoValueChanged(changed); };
            auto *shown = new TElementRowProxy(element.get());
            QTreeWidgetItem *elementRow = AddRow(row, element->GetName(), shown);
            // Node and OnChange are set on the element rather than on the wrapper in the row,
            // because the element is what reports a change and DoValueChanged finds the row
            // through its Node.
            element->Node = elementRow;
        }
    proxy->Node = row;
    proxy->OnChange = [this](TItemProxy *changed) { DoValueChanged(changed); };
}

// Replaces the grid's contents; null leaves it empty. The steps depend on their order: the old
// layout is saved while its rows and object are still there, and the new one is restored after the
// walk has made the rows.
void TObjTuner::Fill(TObject *object)
{
    BeginUpdate();
    // Ends the update on each way out, the early return for null and a throw from the walk
    // included.
    struct TEnd {
        TObjTuner *grid;
        ~TEnd() { grid->EndUpdate(); }
    } end{this};
    // The depth stands one above the rows to come: -1 for top-level rows, just as DoValueChanged
    // gives the level of the row whose children it rebuilds.
    GetIterator()->Depth = -1;
    // A grid still on its first row has no position worth saving, so an earlier remembered layout
    // is not overwritten by it.
    if (!IsEmpty() && currentItem() && currentItem() != topLevelItem(0))
        LayoutMan().RememberLayout(m_editedObject);
    Clear();
    m_editedObject = object;
    // An object that is not a component gives null here and is not watched, so its owner has to
    // clear the grid before destroying it.
    m_link->Watch(dynamic_cast<TComponent *>(object));
    if (!object) return;
    ++m_fillCount;
    GetIterator()->Walk(object, nullptr);
    LayoutMan().RestoreLayout(object);
}

void TObjTuner::SetObject(TObject *object)
{
    // Skips the refill when the object is the same, the last two selection counts agree and there
    // are rows to keep. Going from three selected objects to one gives counts 3 and 1, so the grid
    // is filled again even for the same object.
    if (object == m_editedObject && m_oldSelectionCount == m_selectionCount &&
        (!object || !IsEmpty()))
        return;
    try {
        Fill(object);
    } catch (...) {
        // The grid never shows half an object: it is emptied and the error goes on.
        Fill(nullptr);
        throw;
    }
}

void TObjTuner::Refresh()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct TCursorBack {
        ~TCursorBack() { QApplication::restoreOverrideCursor(); }
    } cursor;
    BeginUpdate();
    struct TEnd {
        TObjTuner *grid;
        ~TEnd() { grid->EndUpdate(); }
    } end{this};
    TObject *object = m_editedObject;
    // Emptying the grid first is what forces the refill, as SetObject would return early for an
    // unchanged object. The object is kept in a local because this call clears m_editedObject.
    SetObject(nullptr);
    SetObject(object);
}

// Shifts the last count into m_oldSelectionCount for SetObject to compare, so it has to be called
// before SetObject. No list counts as -1, which differs from an empty list's 0.
void TObjTuner::SetSelection(const QList<TObject *> *selection)
{
    m_proxies->SetSelection(selection);
    m_oldSelectionCount = m_selectionCount;
    m_selectionCount = selection ? int(selection->size()) : -1;
}

// Null without a current row, and also on a set element's row, whose proxy is not a TPropProxy.
TPropProxy *TObjTuner::SelectedProxy() const
{
    return dynamic_cast<TPropProxy *>(ProxyOf(currentItem()));
}

// Walks down one level per name: "Font.Size" looks for a top-level row Font, then for Size among
// its children. Case does not matter, the first match at a level wins, and a missing name gives
// null.
QTreeWidgetItem *TObjTuner::FindRow(const QString &path) const
{
    const QStringList names = path.split(QLatin1Char('.'));
    QTreeWidgetItem *row = nullptr;
    for (const QString &name : names) {
        const int count = row ? row->childCount() : topLevelItemCount();
        QTreeWidgetItem *found = nullptr;
        for (int i = 0; i < count && !found; ++i) {
            QTreeWidgetItem *child = row ? row->child(i) : topLevelItem(i);
            if (child->text(0).compare(name, Qt::CaseInsensitive) == 0) found = child;
        }
        if (!found) return nullptr;
        row = found;
    }
    return row;
}

void TObjTuner::ObjectGone(TComponent *component)
{
    if (component != m_editedObject) return;
    // The object is half destroyed: its rows go without asking it anything.
    m_editedObject = nullptr;
    Clear();
}

// When a row that expands a component reference changes, its children belong to the old component.
// They are deleted and the newly named component is walked in their place; an empty or unknown
// name leaves the row without children.
void TObjTuner::DoValueChanged(TItemProxy *proxy)
{
    auto *comp = dynamic_cast<TCompProxy *>(proxy);
    auto *row = proxy ? static_cast<QTreeWidgetItem *>(proxy->Node) : nullptr;
    if (comp && comp->Expandable && row) {
        // Noted before the children go, so that the rebuilt row can be put back as the user had
        // it.
        const bool expanded = row->isExpanded();
        BeginUpdate();
        struct TEnd {
            TObjTuner *grid;
            ~TEnd() { grid->EndUpdate(); }
        } end{this};
        while (row->childCount() > 0) delete row->takeChild(row->childCount() - 1);
        const QString name = comp->GetText();
        TComponent *root = Root();
        TComponent *referenced = root && !name.isEmpty() ? root->FindComponent(name) : nullptr;
        if (referenced) {
            GetIterator()->Depth = LevelOf(row);
            GetIterator()->Walk(referenced, row);
        }
        row->setExpanded(expanded);
    }
    // Told last, when the row's children already match the new value.
    TTreeGrid::DoValueChanged(proxy);
}

void TObjTuner::keyPressEvent(QKeyEvent *event)
{
    // F5 alone refreshes; with a modifier the key goes on to the base class.
    if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
        RunGuarded([this] { Refresh(); });
        return;
    }
    TTreeGrid::keyPressEvent(event);
}

// ---- TObjectMenu ------------------------------------------------------------------------------

TObjectMenu::TObjectMenu(QWidget *parent) : QComboBox(parent)
{
    setEditable(false);
    setEnabled(false);
}

void TObjectMenu::SetSourceControl(QObject *control)
{
    if (control == m_source) return;
    m_source = control;
    Refill();
}

void TObjectMenu::Refill()
{
    // A combo box makes its first added item current, which must not look like a choice by the
    // user.
    const QSignalBlocker block(this);
    setUpdatesEnabled(false);
    clear();
    // A source that is gone or is not a tree widget leaves the menu empty and disabled. Otherwise
    // nested items are listed too, in tree order.
    if (auto *tree = qobject_cast<QTreeWidget *>(m_source.data())) {
        QTreeWidgetItemIterator it(tree);
        for (; *it; ++it) {
            TObject *object = ItemObject ? ItemObject(tree, *it) : TStrView::ItemObject(*it);
            // Stored as a void pointer made from a TObject pointer; ObjectAt casts back to exactly
            // that type, so the two have to change together.
            addItem((*it)->text(0), QVariant::fromValue(static_cast<void *>(object)));
        }
    }
    setUpdatesEnabled(true);
    setEnabled(count() > 0);
}

TObject *TObjectMenu::ObjectAt(int index) const
{
    if (index < 0 || index >= count()) return nullptr;
    return static_cast<TObject *>(itemData(index).value<void *>());
}

int TObjectMenu::IndexOfObject(const TObject *object) const
{
    // Items may stand for no object, so without this test null would match the first of them.
    if (!object) return -1;
    for (int i = 0; i < count(); ++i)
        if (ObjectAt(i) == object) return i;
    return -1;
}

void TObjectMenu::RemoveObject(TObject *object)
{
    const int index = IndexOfObject(object);
    if (index < 0) return;
    const QSignalBlocker block(this);
    // Deselecting first keeps the combo box from moving on to a neighbouring object that the grids
    // do not show.
    if (currentIndex() == index) setCurrentIndex(-1);
    removeItem(index);
    setEnabled(count() > 0);
}

void TObjectMenu::showPopup()
{
    m_escaped = false;
    m_rememberedIndex = currentIndex();
    // The filter goes on the list at the first opening and stays, so it is installed once.
    if (!m_filtering) {
        view()->installEventFilter(this);
        m_filtering = true;
    }
    QComboBox::showPopup();
}

void TObjectMenu::hidePopup()
{
    QComboBox::hidePopup();
    // Moving through the list may have changed the current index. After Escape it goes back:
    // opened at 2, moved to 5, it shows 2 again, without a signal.
    if (!m_escaped) return;
    const QSignalBlocker block(this);
    setCurrentIndex(m_rememberedIndex);
}

bool TObjectMenu::eventFilter(QObject *watched, QEvent *event)
{
    // Just notes the key and lets the combo box handle it; hidePopup and the activated handler
    // read the flag afterwards.
    if (watched == view() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
        m_escaped = true;
    return QComboBox::eventFilter(watched, event);
}

void TObjectMenu::changeEvent(QEvent *event)
{
    // Setting the palette raises a different change event, so this does not call itself again.
    if (event->type() == QEvent::EnabledChange) {
        QPalette colours = palette();
        colours.setColor(QPalette::Base, isEnabled()
                                             ? QApplication::palette().color(QPalette::Base)
                                             : QApplication::palette().color(QPalette::Button));
        setPalette(colours);
    }
    QComboBox::changeEvent(event);
}

// ---- TObjectTuner -----------------------------------------------------------------------------

TObjectTuner::TObjectTuner(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ObjectTuner"));
    // Without a parent the tuner floats as a tool window, which F11 can hide.
    if (!parent) setWindowFlag(Qt::Tool);
    resize(203, 309);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolBar = new QWidget(this);
    m_toolBar->setObjectName(QStringLiteral("ToolBar"));
    m_toolBar->setFixedHeight(25);
    auto *barLayout = new QHBoxLayout(m_toolBar);
    barLayout->setContentsMargins(1, 1, 1, 1);
    m_objectMenu = new TObjectMenu(m_toolBar);
    m_objectMenu->setObjectName(QStringLiteral("ObjectMenu"));
    barLayout->addWidget(m_objectMenu);
    layout->addWidget(m_toolBar);
    m_pageSelector = new QTabBar(this);
    m_pageSelector->setObjectName(QStringLiteral("PageSelector"));
    // The tab order is fixed: index 0 is the property grid and index 1 the event grid, as
    // ActiveTuner and TabChanging assume.
    m_pageSelector->addTab(LexiconText(45));
    m_pageSelector->addTab(LexiconText(46));
    layout->addWidget(m_pageSelector);
    m_objTuner = new TObjTuner(this);
    m_objTuner->setObjectName(QStringLiteral("ObjTuner"));
    m_eventTuner = new TObjTuner(this);
    m_eventTuner->setObjectName(QStringLiteral("EventTuner"));
    m_eventTuner->hide();
    layout->addWidget(m_objTuner, 1);
    layout->addWidget(m_eventTuner, 1);
    m_status = new TStatusBox(this);
    m_status->setObjectName(QStringLiteral("Status"));
    m_status->AddPanel(QStringLiteral("Layout"), 22);
    m_status->AddPanel(QStringLiteral("Path"), 50, true);
    layout->addWidget(m_status);
    // The first panel shows the keyboard layout; a press on it opens the layout menu.
    auto *layoutMenu = new TKBDMenu(this);
    layoutMenu->setObjectName(QStringLiteral("LayoutMenu"));
    if (QLabel *indicator = m_status->Panel(0)) {
        indicator->setAlignment(Qt::AlignCenter);
        indicator->installEventFilter(this);
        const auto refresh = [indicator] { indicator->setText(LayoutLangAbbr()); };
        refresh();
        AddLayoutChangeListener(indicator, refresh);
    }

    m_propActions = std::make_unique<TTunerActions>(this, m_objTuner);
    m_propActions->AddPropagate();
    m_eventActions = std::make_unique<TTunerActions>(this, m_eventTuner);
    for (TObjTuner *grid : {m_objTuner, m_eventTuner}) {
        grid->viewport()->installEventFilter(this);
        grid->AfterUpdate = [this](TTreeGrid *sender, QTreeWidgetItem *) { StatusRefresh(sender); };
        // OnValueChanged is looked up at the time of the change, so the owner may set it after the
        // tuner is built.
        grid->OnValueChanged = [this](TTreeGrid *, TItemProxy *proxy) {
            if (OnValueChanged) OnValueChanged(this, proxy);
        };
        connect(grid, &QTreeWidget::currentItemChanged, this,
                [this, grid] { RunGuarded([&] { StatusRefresh(grid); }); });
    }
    connect(m_pageSelector, &QTabBar::currentChanged, this,
            [this](int index) { RunGuarded([&] { TabChanging(index); }); });
    // The activated signal comes from the user's choice and not from setCurrentIndex, so
    // ApplyObject can move the menu without coming back here.
    connect(m_objectMenu, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        RunGuarded([&] {
            if (!m_objectMenu->Escaped()) ChooseFromMenu(index);
        });
    });
    setWindowTitle(LexiconText(44));
}

TObjectTuner::~TObjectTuner()
{
    m_destroying = true;
    // An ApplyObject still queued would otherwise run on a destroyed tuner.
    CancelQueuedCalls(this);
}

TObjTuner *TObjectTuner::ActiveTuner() const
{
    return m_pageSelector->currentIndex() == 1 ? m_eventTuner : m_objTuner;
}

bool TObjectTuner::MenuEscaped() const
{
    return m_objectMenu->Escaped();
}

bool TObjectTuner::IsEditing() const
{
    // An editor counts when it has the focus and its text was changed; merely standing in a cell
    // does not.
    for (TObjTuner *grid : {m_objTuner, m_eventTuner})
        if (grid->Editor() && grid->Editor()->hasFocus() && grid->Editor()->isModified())
            return true;
    return false;
}

// Stores the object at once but fills the grids later through the queue, so of several calls made
// before the queue runs the last object is the one shown. Null also drops the selection.
void TObjectTuner::SetObjectNow(TObject *object)
{
    m_editedObject = object;
    if (!object) m_selection.clear();
    GetProcQueue()->PostCall(this, &TObjectTuner::ApplyObject);
}

// Stores the list without applying it; it takes effect with the next ApplyObject, so a
// SetObjectNow has to go with it.
void TObjectTuner::SetMultiObjects(const QList<TObject *> &objects)
{
    m_selection = objects;
}

void TObjectTuner::ApplyObject()
{
    if (m_destroying) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct TCursorBack {
        ~TCursorBack() { QApplication::restoreOverrideCursor(); }
    } cursor;
    // An empty list goes on as null, which the grids count as no selection.
    const QList<TObject *> *selection = m_selection.isEmpty() ? nullptr : &m_selection;
    m_objTuner->SetSelection(selection);
    m_eventTuner->SetSelection(selection);
    ActiveTuner()->SetObject(m_editedObject);
    // During a choice from the menu the index is already right and is left alone. Otherwise the
    // menu follows the object, and shows nothing when it is not listed.
    if (!m_choosingFromMenu) {
        const QSignalBlocker block(m_objectMenu);
        m_objectMenu->setCurrentIndex(m_objectMenu->IndexOfObject(m_editedObject));
    }
}

void TObjectTuner::SetTunerRoot(TComponent *root)
{
    // The property grid's root stands for both, as the two are set together here.
    if (m_objTuner->Root() == root) return;
    m_objTuner->SetRoot(root);
    m_eventTuner->SetRoot(root);
}

void TObjectTuner::SetSplitPos(int x)
{
    m_objTuner->SetSplitPos(x);
    m_eventTuner->SetSplitPos(x);
}

int TObjectTuner::GetSplitPos() const
{
    return m_objTuner->SplitPos();
}

// Lets go at once rather than through the queue, so that the caller may destroy the objects
// afterwards. A call still queued then finds no object to show.
void TObjectTuner::Release()
{
    m_objectMenu->SetSourceControl(nullptr);
    m_objectMenu->clear();
    m_objTuner->SetObject(nullptr);
    m_eventTuner->SetObject(nullptr);
    m_editedObject = nullptr;
    m_selection.clear();
}

void TObjectTuner::RemoveListedObject(TObject *object)
{
    m_objectMenu->RemoveObject(object);
}

void TObjectTuner::RenameListedObject(TObject *object, const QString &caption)
{
    const int index = m_objectMenu->IndexOfObject(object);
    if (index < 0) return;
    m_objectMenu->setItemText(index, caption);
    // The rest brings the display of the edited object up to date; another object needs no more
    // than its new text.
    if (object != m_editedObject) return;
    const QSignalBlocker block(m_objectMenu);
    m_objectMenu->setCurrentIndex(index);
    TObjTuner *grid = ActiveTuner();
    // The editor is reverted to the current value unless one of the grids or the active editor has
    // the focus, so text being typed is not lost.
    if (!m_objTuner->hasFocus() && !m_eventTuner->hasFocus() &&
        !(grid->Editor() && grid->Editor()->hasFocus())) {
        grid->viewport()->update();
        grid->RevertEditor();
    }
}

// Applies the choice directly instead of queueing it, because the focus is then placed by which
// grid has rows. An item without an object is ignored.
void TObjectTuner::ChooseFromMenu(int index)
{
    TObject *object = m_objectMenu->ObjectAt(index);
    if (!object) return;
    m_choosingFromMenu = true;
    // Clears the flag on each way out; left set, it would keep the menu from following later
    // objects.
    struct TBack {
        bool &flag;
        ~TBack() { flag = false; }
    } back{m_choosingFromMenu};
    // A choice from the menu means a single object, so an earlier multiple selection ends here.
    m_selection.clear();
    m_editedObject = object;
    ApplyObject();
    if (OnSelectObject) OnSelectObject(this, object);
    FocusActive();
}

void TObjectTuner::FocusActive()
{
    if (m_objTuner->isVisible() && !m_objTuner->IsEmpty())
        m_objTuner->setFocus();
    else if (m_eventTuner->isVisible() && !m_eventTuner->IsEmpty())
        m_eventTuner->setFocus();
    else
        m_pageSelector->setFocus();
}

void TObjectTuner::TabChanging(int index)
{
    TObjTuner *active = index == 1 ? m_eventTuner : m_objTuner;
    TObjTuner *other = index == 1 ? m_objTuner : m_eventTuner;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct TCursorBack {
        ~TCursorBack() { QApplication::restoreOverrideCursor(); }
    } cursor;
    // The grid was hidden and may hold an older object. It is filled before it is shown; if it is
    // already up to date, SetObject returns early.
    active->SetObject(m_editedObject);
    other->hide();
    // Keeps the hidden grid out of the tab order until its page is chosen again.
    other->setFocusPolicy(Qt::NoFocus);
    active->show();
    active->setFocusPolicy(Qt::StrongFocus);
    FocusActive();
}

void TObjectTuner::StatusRefresh(QObject *sender)
{
    auto *grid = dynamic_cast<TTreeGrid *>(sender);
    // In the middle of an update the current row may be about to go, so the path is left as it is.
    if (grid && grid->IsUpdating()) return;
    if (QLabel *panel = m_status->Panel(1))
        panel->setText(grid ? grid->GetSelectedPath(QStringLiteral("\\")) : QString());
}

// Writes the row's text into the same property of the components below the root that have exactly
// the edited object's class, and answers how many were written. A component that lacks the path or
// has it read-only is skipped and not counted; one that already held the text is counted.
int TObjectTuner::PropagateRow(TPropProxy *proxy)
{
    TComponent *root = m_objTuner->Root();
    TObject *edited = m_editedObject;
    if (!proxy || !root || !edited) return 0;
    const QString path = proxy->GetPath();
    const QString text = proxy->GetText();
    const TClass cls = ClassOfObject(edited);
    // The targets are gathered before the first write, so a write that adds or removes components
    // does not disturb the walk.
    QList<TComponent *> targets;
    std::function<void(TComponent *)> gather = [&](TComponent *owner) {
        for (int i = 0; i < owner->ComponentCount(); ++i) {
            TComponent *child = owner->Components(i);
            if (child != edited && ClassOfObject(child) == cls) targets << child;
            gather(child);
        }
    };
    // Looks at owned components level by level; the root itself is not a target.
    gather(root);
    int changed = 0;
    for (TComponent *target : targets) {
        TObject *holder = nullptr;
        const TPropInfo *prop = nullptr;
        if (!ResolvePropPath(target, path, holder, prop) || !holder || !prop) continue;
        // This proxy belongs to no row, so it is freed at the end of each round.
        std::unique_ptr<TPropProxy> other(m_objTuner->Proxies()->MakeProxy(holder, prop));
        if (other->IsReadOnly()) continue;
        other->SetText(text);
        ++changed;
    }
    return changed;
}

bool TObjectTuner::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && watched == m_status->Panel(0)) {
        if (auto *menu =
                dynamic_cast<TKBDMenu *>(findChild<QMenu *>(QStringLiteral("LayoutMenu")))) {
            QLabel *indicator = m_status->Panel(0);
            menu->PopupAt(indicator->mapToGlobal(QPoint(0, 0)));
        }
        return true;
    }
    if (event->type() == QEvent::ContextMenu && watched == m_objTuner->viewport()) {
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        // The row under the pointer becomes current first, so the menu acts on the row that was
        // clicked; a click below the rows keeps the current one.
        if (QTreeWidgetItem *row = m_objTuner->itemAt(menuEvent->pos()))
            m_objTuner->setCurrentItem(row);
        m_propActions->Remember(m_objTuner->SelectedProxy());
        QMenu *menu = m_propActions->CreatePopupMenu(this);
        // A new menu is made for each click and frees itself on closing; its actions belong to the
        // box and stay.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(menuEvent->globalPos());
        return true;
    }
    return false;
}

void TObjectTuner::keyPressEvent(QKeyEvent *event)
{
    // Hides the tuner only as a window of its own; embedded in another widget it passes F11 on.
    if (event->key() == Qt::Key_F11 && event->modifiers() == Qt::NoModifier && isWindow()) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Sets up the two grids' iterators before any object is shown, since a filter changed later would
// not touch rows already made. Both filters name TProTask and TDataSource, with FilterExcludes set
// the opposite way, and the second grid's kinds are limited to class properties.
TObjectTuner *CreateObjectTuner(QWidget *parent, TComponent *root)
{
    auto *tuner = new TObjectTuner(parent);
    tuner->SetTunerRoot(root);
    TPropIterator *props = tuner->ObjTuner()->GetIterator();
    props->FilterExcludes = true;
    props->ClassFilter.Add(TProTask::StaticClassInfo());
    props->ClassFilter.Add(TDataSource::StaticClassInfo());
    props->ReadOnlyRefClasses.Add(TDataSet::StaticClassInfo());
    props->ReadOnlyRefClasses.Add(TField::StaticClassInfo());
    // Looked up by name, so where no such class is registered the entry is simply left out.
    if (TClass mailSlots = GetClass(QStringLiteral("TMailSlotServer")))
        props->ReadOnlyRefClasses.Add(mailSlots);
    props->ReadOnlyRefClasses.Add(TDataSetUpdateObject::StaticClassInfo());
    props->NoExpandClasses.Add(TProtoNode::StaticClassInfo());
    TPropIterator *events = tuner->EventTuner()->GetIterator();
    events->KindMask = TSet<TTypeKind>{tkClass};
    events->FilterExcludes = false;
    events->ClassFilter.Add(TProTask::StaticClassInfo());
    events->ClassFilter.Add(TDataSource::StaticClassInfo());
    events->ClassFilter.Add(TTaskDialog::StaticClassInfo());
    return tuner;
}

// Runs a tuner in a modal dialog and returns after it closes. The settings may be null; then
// neither placement nor split position is restored or saved.
void ShowSiteObjectTuner(const QString &caption, QWidget *site, TComponent *root,
                         TDialogInfo *settings,
                         std::function<void(TObjectTuner *, TItemProxy *)> onValueChanged,
                         TObject *object)
{
    QDialog window(site);
    window.setObjectName(QStringLiteral("SiteObjectTuner"));
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    TObjectTuner *tuner = CreateObjectTuner(&window, root);
    layout->addWidget(tuner);
    tuner->ToolBar()->hide();
    window.setWindowTitle(caption.isEmpty() ? LexiconText(44) : caption);
    window.resize(203, 309);
    tuner->SetObjectNow(object);
    tuner->OnValueChanged = std::move(onValueChanged);
    if (settings) {
        ApplyDialogPlacement(settings, &window);
        // A balance of 0 or less keeps the grids' own split position.
        if (settings->Balance() > 0) tuner->SetSplitPos(settings->Balance());
    }
    window.exec();
    if (settings) {
        // Saved however the dialog was closed, as the result of exec is not looked at.
        SaveDialogPlacement(settings, &window);
        settings->SetBalance(tuner->GetSplitPos());
    }
    // Empties the tuner while the edited object still exists; the tuner itself goes with the
    // window.
    tuner->Release();
}

/*
 * Builds a designer window around one bus: a navigator tree with a field list, an object tuner, a
 * notebook of tasks and other objects, and the tool bar and menus over them. The constructor
 * creates the parts first, then the actions, then the menus, because the actions look up a tool
 * bar on a notebook page and the menus look up actions by name. The lists and the navigator share
 * one tuner, which reports a changed value or a newly chosen object back to the control its object
 * came from. Commands are closures over m_bus with an optional rule for when they are enabled, and
 * they run inside RunGuarded. Once the destructor sets m_destroying, the focus, layout and
 * navigator handlers do nothing.
 */
#include "lumivane/designer/bus_editor.h"

#include "lumivane/controls/collector.h"
#include "lumivane/controls/db_explorer.h"
#include "lumivane/controls/flat_menu.h"
#include "lumivane/controls/labels_status.h"
#include "lumivane/controls/open_history.h"
#include "lumivane/controls/split_panel.h"
#include "lumivane/controls/str_view.h"
#include "lumivane/controls/tab_sets.h"
#include "lumivane/designer/bus_tree.h"
#include "lumivane/designer/designer_hooks.h"
#include "lumivane/designer/navigator_actions.h"
#include "lumivane/designer/obj_tuner.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_inputs.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/bus/bus_list.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/config_man.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/sql_script.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/settings/unique.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/views/roller.h"
#include "lumivane/views/side_bar.h"
#include "lumivane/views/task_box.h"
#include "platform/classes/persistent.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/strings.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// One record of slots for the whole program, built on the first call, so code that runs during
// static initialization can already fill it. CreateFieldView is read once, while a window is being
// built, and must be set before that; RunPropertyDealer is read anew each time a rule or command
// needs it.
TBusEditorSlots &BusEditorSlots()
{
    static TBusEditorSlots editorSlots;
    return editorSlots;
}

namespace {

// A pane: its caption bar over its list.
QWidget *MakePane(QWidget *parent, TFocusPan *bar, QWidget *list)
{
    auto *pane = new QWidget(parent);
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Bar and list come in with another parent, and the pane takes both over. FocusPane relies on
    // this: it looks for the list among the children of the bar's parent.
    bar->setParent(pane);
    list->setParent(pane);
    layout->addWidget(bar);
    layout->addWidget(list, 1);
    return pane;
}

// A mouse press on a caption bar focuses the first control of its pane that is no caption bar.
void FocusPane(TFocusPan *bar)
{
    // The children are walked in the order they were added to the pane. The layout is a child too,
    // but it is no widget, so its cast gives null and it is passed over. Hidden controls and those
    // that refuse the focus are skipped as well.
    if (!bar->parentWidget()) return;
    for (QObject *child : bar->parentWidget()->children()) {
        auto *control = qobject_cast<QWidget *>(child);
        if (control && control != bar && !dynamic_cast<TFocusPan *>(control) &&
            control->focusPolicy() != Qt::NoFocus && control->isVisible()) {
            control->setFocus();
            return;
        }
    }
}

// Shows the wait cursor for the length of a scope. The destructor takes it back on every way out,
// a return or an exception included. Qt stacks override cursors, so each one set needs exactly one
// restore, and nested scopes work.
class TCursorBack {
public:
    TCursorBack() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TCursorBack() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// ---- TCarousel: creation ---------------------------------------------------------------------

TCarousel::TCarousel(QWidget *parent) : QMainWindow(parent)
{
    setWindowFlag(Qt::Window);
    // Closing the window deletes it, so it must be created with new. Qt defers that deletion to
    // the event loop, which lets the menu command that calls close() return into a window that
    // still exists.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("Carousel"));
    resize(900, 620);
    // The order of these calls matters. CreateActions reaches into notebook page 6, which
    // CreateParts adds, and CreateMenus places actions that must already be registered under their
    // names. AddMenuItem also asks its rules at once, so whatever they read has to exist by then.
    CreateParts();
    CreateActions();
    CreateMenus();
    UpdateCaption();
    // The window filters its own events, so one eventFilter sees its moves and resizes as well as
    // the presses on the caption bars. It is installed after the parts are built, so the filter
    // does not run for the window while they are still missing.
    installEventFilter(this);
    // The signal covers the whole application, so the new focus widget may belong to another
    // window, and it is null when no widget has the focus. With this window as the context, the
    // connection ends when the window goes.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!m_destroying) RunGuarded([&] { FocusChanged(now); });
    });
}

TCarousel::~TCarousel()
{
    // The flag goes up first, because the steps below can still set off focus, layout or navigator
    // events. The library tree must let go of its bus before m_libraryBus is freed, since the tree
    // itself is a child widget and outlives this body.
    m_destroying = true;
    m_client.reset();
    if (m_exBusTree) m_exBusTree->SetDatabus(nullptr);
    m_libraryBus.reset();
}

void TCarousel::CreateParts()
{
    m_status = new TStatusBox(this);
    m_status->setObjectName(QStringLiteral("Status"));
    m_status->AddPanel(QStringLiteral("Main"), 100, true);
    setStatusBar(m_status);

    // Three split panels are nested: the outer one holds two frames, the first for the navigator
    // and the field list, the second for the tuner and the notebook. The frames are made here,
    // ahead of their contents, because the panes need them as parents.
    m_splitPan = new TSplitPan(this);
    m_splitPan->setObjectName(QStringLiteral("SplitPan"));
    m_firstFrame = new TSplitPan(m_splitPan);
    m_firstFrame->setObjectName(QStringLiteral("FirstFrame"));
    m_firstFrame->SetOrientation(orHorizontal);
    m_secondFrame = new TSplitPan(m_splitPan);
    m_secondFrame->setObjectName(QStringLiteral("SecondFrame"));
    m_secondFrame->SetOrientation(orHorizontal);
    m_splitPan->SetFirstControl(m_firstFrame);
    m_splitPan->SetSecondControl(m_secondFrame);

    // The navigator and the field list.
    m_treeBar = new TFocusPan(this);
    m_treeBar->setObjectName(QStringLiteral("TreeBar"));
    m_busTree = new TBusTree(this);
    m_busTree->setObjectName(QStringLiteral("BusTree"));
    m_busTree->DesignerMode = true;
    m_busTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_busTree->SetStatus(m_status);
    QWidget *treePan = MakePane(m_firstFrame, m_treeBar, m_busTree);
    treePan->setObjectName(QStringLiteral("TreePan"));
    m_fieldBar = new TFocusPan(this);
    m_fieldBar->setObjectName(QStringLiteral("FieldBar"));
    // An unset slot and a slot that returns null are treated alike: both lead to the plain
    // disabled list below. Later code can therefore use m_fieldList without a null test, as the
    // loop that hands out the tuner does.
    if (BusEditorSlots().CreateFieldView) m_fieldList = BusEditorSlots().CreateFieldView(this);
    if (!m_fieldList) {
        // Without the field view the pane stays an empty list.
        m_fieldList = new TStrView(this);
        m_fieldList->setEnabled(false);
    }
    m_fieldList->setObjectName(QStringLiteral("FieldList"));
    QWidget *fieldPan = MakePane(m_firstFrame, m_fieldBar, m_fieldList);
    fieldPan->setObjectName(QStringLiteral("FieldPan"));
    m_firstFrame->SetFirstControl(treePan);
    m_firstFrame->SetSecondControl(fieldPan);

    // The tuner and the notebook.
    m_tunerPan = new QWidget(m_secondFrame);
    m_tunerPan->setObjectName(QStringLiteral("TunerPan"));
    auto *tunerLayout = new QVBoxLayout(m_tunerPan);
    tunerLayout->setContentsMargins(0, 0, 0, 0);
    m_tuner = CreateObjectTuner(m_tunerPan, nullptr);
    tunerLayout->addWidget(m_tuner);
    // Tells the tuner's menu which object an item stands for. In the navigator an item without a
    // node stands for the bus itself, which gives null while there is no bus. The two casts give
    // both branches the common type TObject. Items of other controls are resolved by TStrView.
    m_tuner->ObjectMenu()->ItemObject = [this](QObject *source,
                                               QTreeWidgetItem *item) -> TObject * {
        if (source == m_busTree) {
            TProtoNode *node = m_busTree->NodeOf(item);
            return node ? static_cast<TObject *>(node) : static_cast<TObject *>(m_bus);
        }
        return TStrView::ItemObject(item);
    };
    // Carries an edit back to the control the object came from. The navigator only renews the text
    // of the one node, while an object view is refilled whole, and the edited object is selected
    // after that so that the selection is made in the refilled list. A source that is neither of
    // these is left alone.
    m_tuner->OnValueChanged = [this](TObjectTuner *, TItemProxy *) {
        QObject *source = m_tuner->SourceControl();
        if (source == m_busTree) {
            if (auto *node = dynamic_cast<TProtoNode *>(m_tuner->EditedObject()))
                m_busTree->RefreshNodeText(node);
        } else if (auto *view = dynamic_cast<TObjectView *>(source)) {
            view->Refill();
            view->SelectObject(m_tuner->EditedObject());
        }
    };
    // Makes the source control follow an object chosen in the tuner. The cast is to TStrView here,
    // wider than the TObjectView above, so the task list and the field list take part too. An
    // object that is no node leaves the navigator's selection as it is.
    m_tuner->OnSelectObject = [this](TObjectTuner *, TObject *object) {
        QObject *source = m_tuner->SourceControl();
        if (source == m_busTree) {
            if (auto *node = dynamic_cast<TProtoNode *>(object)) m_busTree->SelectNodeItem(node);
        } else if (auto *view = dynamic_cast<TStrView *>(source)) {
            view->SelectObject(object);
        }
    };

    auto *taskPan = new QWidget(m_secondFrame);
    taskPan->setObjectName(QStringLiteral("TaskPan"));
    auto *taskPanLayout = new QVBoxLayout(taskPan);
    taskPanLayout->setContentsMargins(0, 0, 0, 0);
    taskPanLayout->setSpacing(0);
    m_objectBox = new QStackedWidget(taskPan);
    m_objectBox->setObjectName(QStringLiteral("ObjectBox"));
    m_tabSet = new TNoteTabSet(taskPan);
    m_tabSet->setObjectName(QStringLiteral("TabSet"));
    taskPanLayout->addWidget(m_objectBox, 1);
    taskPanLayout->addWidget(m_tabSet);

    // Page 0: the tasks with their filter.
    auto *taskPage = new QWidget(m_objectBox);
    taskPage->setWindowTitle(LexiconText(141));
    auto *taskLayout = new QVBoxLayout(taskPage);
    taskLayout->setContentsMargins(0, 0, 0, 0);
    taskLayout->setSpacing(0);
    auto *taskBar = new QWidget(taskPage);
    taskBar->setObjectName(QStringLiteral("TaskBar"));
    auto *taskBarLayout = new QHBoxLayout(taskBar);
    taskBarLayout->setContentsMargins(1, 1, 1, 1);
    m_btTaskFilter = new QToolButton(taskBar);
    m_btTaskFilter->setObjectName(QStringLiteral("btTaskFilter"));
    m_btTaskFilter->setCheckable(true);
    m_btTaskFilter->setText(QStringLiteral("\u2261"));
    m_taskFilter = new QComboBox(taskBar);
    m_taskFilter->setObjectName(QStringLiteral("TaskFilter"));
    taskBarLayout->addWidget(m_btTaskFilter);
    taskBarLayout->addWidget(m_taskFilter, 1);
    m_taskList = new TTaskBox(taskPage);
    m_taskList->setObjectName(QStringLiteral("TaskList"));
    taskLayout->addWidget(taskBar);
    taskLayout->addWidget(m_taskList, 1);
    m_objectBox->addWidget(taskPage);
    // activated comes only from a choice by the user, so filling the box or setting its index from
    // code does not run TaskFilterChosen.
    connect(m_taskFilter, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { RunGuarded([&] { TaskFilterChosen(index); }); });
    connect(m_btTaskFilter, &QToolButton::toggled, this, [this](bool on) {
        RunGuarded([&] {
            m_taskList->SetNodeMode(on);
            m_taskList->setFocus();
        });
    });

    // Pages 1 to 4: the bus's other objects.
    const auto objectPage = [this](const QString &caption, const QString &name) {
        auto *view = new TObjectView(m_objectBox);
        view->setObjectName(name);
        view->SetShowNames(true);
        view->setWindowTitle(caption);
        m_objectBox->addWidget(view);
        return view;
    };
    m_aclObjects = objectPage(QStringLiteral("Security"), QStringLiteral("ACLObjects"));
    m_aclObjects->ReadOnly = true;
    m_aclObjects->ClassFilter = {TACL::StaticClassInfo(), TLatch::StaticClassInfo()};
    m_ports = objectPage(QStringLiteral("Ports"), QStringLiteral("Ports"));
    // The classes are looked up by name, so this code does not depend on their being linked in; an
    // unregistered name gives null and is left out. When none of the three is registered, TUnique
    // takes their place, so the filter is never empty.
    for (const char *name : {"TSerialPort", "TGRadio", "TCardReader"})
        if (TClass cls = GetClass(QLatin1String(name))) m_ports->ClassFilter << cls;
    if (m_ports->ClassFilter.isEmpty()) m_ports->ClassFilter << TUnique::StaticClassInfo();
    m_updateObjects = objectPage(QStringLiteral("Update Objects"), QStringLiteral("UpdateObjects"));
    // Gathers its objects itself instead of using a class filter: the direct components of the
    // bus's nodes whose class name is exactly TSQLUpdater. A class derived from it has another
    // name and is not listed. Without a bus nothing is added.
    m_updateObjects->OnGetObjects = [this](TObjectView *, QList<TObject *> &objects) {
        if (!m_bus) return;
        for (TProtoNode *node : m_bus->Nodes())
            for (int i = 0; i < node->ComponentCount(); ++i)
                if (node->Components(i)->ClassName() == QLatin1String("TSQLUpdater"))
                    objects << node->Components(i);
    };
    m_connections = objectPage(QStringLiteral("Connections"), QStringLiteral("Connections"));
    m_connections->ReadOnly = true;
    if (TClass cls = GetClass(QStringLiteral("TMyDatabase"))) m_connections->ClassFilter << cls;

    // Page 5: the database explorer; page 6: the node library.
    m_dbExplorer = new TDBExplorer(m_objectBox);
    m_dbExplorer->setObjectName(QStringLiteral("DBExplorer"));
    m_dbExplorer->setWindowTitle(QStringLiteral("Database Explorer"));
    m_dbExplorer->OnExecSQL = [this](TDBExplorer *explorer) {
        RunSQLScript(explorer->GetSelectedDatabase());
    };
    m_objectBox->addWidget(m_dbExplorer);
    auto *libraryPage = new QWidget(m_objectBox);
    libraryPage->setWindowTitle(QStringLiteral("Node Library"));
    auto *libraryLayout = new QVBoxLayout(libraryPage);
    libraryLayout->setContentsMargins(0, 0, 0, 0);
    libraryLayout->setSpacing(0);
    auto *exTreeBar = new QToolBar(libraryPage);
    exTreeBar->setObjectName(QStringLiteral("ExTreeBar"));
    m_exBusTree = new TBusTree(libraryPage);
    m_exBusTree->setObjectName(QStringLiteral("ExBusTree"));
    m_exBusTree->DesignerMode = true;
    libraryLayout->addWidget(exTreeBar);
    libraryLayout->addWidget(m_exBusTree, 1);
    // Pages are numbered in the order they are added: tasks 0, security 1, ports 2, update objects
    // 3, connections 4, explorer 5 and this one 6. CreateActions fetches the library's tool bar
    // through index 6, so a page inserted before this one means changing that index as well.
    m_objectBox->addWidget(libraryPage);

    m_tabSet->SetNoteBook(m_objectBox);
    m_tabSet->RebuildTabs();
    // Connected only now that all pages are in. The stack makes its first page current as soon as
    // it is added and signals that, which would otherwise call PageChanged while later parts did
    // not exist.
    connect(m_objectBox, &QStackedWidget::currentChanged, this,
            [this](int page) { RunGuarded([&] { PageChanged(page); }); });

    m_secondFrame->SetFirstControl(m_tunerPan);
    m_secondFrame->SetSecondControl(taskPan);
    setCentralWidget(m_splitPan);
    m_splitPan->SetBalance(5044);
    m_firstFrame->SetBalance(6859);
    m_secondFrame->SetBalance(6859);

    // The lists feed the tuner; they show no column headers.
    for (TStrView *view : QList<TStrView *>{m_fieldList, m_taskList, m_aclObjects, m_ports,
                                            m_updateObjects, m_connections}) {
        view->SetTuner(m_tuner);
        view->setHeaderHidden(true);
    }
    // The navigator is not among the lists above; its selection goes through
    // NavigatorSelectionChanged instead. The flag is tested because the tree can still change its
    // selection while the window is being taken down.
    connect(m_busTree, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!m_destroying) RunGuarded([&] { NavigatorSelectionChanged(); });
    });
    // Each tree gets its own set of actions, held by this window while the tree keeps a plain
    // pointer. Only the navigator's set receives the editor actions; the library tree goes without
    // them.
    m_treeActions = std::make_unique<TTreeActions>(m_busTree, false);
    m_treeActions->AddEditorActions();
    m_busTree->SetActions(m_treeActions.get());
    m_exTreeActions = std::make_unique<TTreeActions>(m_exBusTree, false);
    m_exBusTree->SetActions(m_exTreeActions.get());
    // The task list's pop-up menu: its commands live as long as the list.
    auto *taskActions = new TTaskBoxActions(m_taskList);
    taskActions->setParent(m_taskList);
    taskActions->setObjectName(QStringLiteral("TaskActions"));
    m_taskList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_taskList, &QWidget::customContextMenuRequested, taskActions,
            [this, taskActions](const QPoint &at) {
                RunGuarded([&] {
                    // The menu is built afresh for each request and freed when exec returns, that
                    // is, once it has closed. Qt gives the position of this signal in viewport
                    // coordinates for scrolling views, hence the mapping through the viewport and
                    // not through the list.
                    std::unique_ptr<QMenu> menu(taskActions->CreatePopupMenu(m_taskList));
                    menu->exec(m_taskList->viewport()->mapToGlobal(at));
                });
            });
    for (TFocusPan *pan : {m_treeBar, m_fieldBar}) {
        // The height follows the window's font plus 6 pixels: a font 16 pixels high gives a bar of
        // 22. The event filter installed next is what brings a press on the bar to FocusPane.
        pan->setFixedHeight(fontMetrics().height() + 6);
        pan->installEventFilter(this);
        m_focusPans << pan;
    }
}

bool TCarousel::eventFilter(QObject *watched, QEvent *event)
{
    // A moved or resized window keeps its place in the bus's designer settings.
    if (watched == this && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        !m_destroying)
        RunGuarded([&] { StoreLayout(); });
    // The press is not consumed: it moves the focus and then goes on to the bar as usual. Other
    // filtered objects, such as the window itself, fail the cast and pass straight through.
    if (event->type() == QEvent::MouseButtonPress)
        if (auto *bar = dynamic_cast<TFocusPan *>(watched)) FocusPane(bar);
    return QMainWindow::eventFilter(watched, event);
}

// Registers a command under a name by which the tool bar and the menus find it later. An empty
// rule means that the command may run at any time. After execute returns, the states of all
// actions are renewed, since a command can change what the others depend on; an exception from
// execute skips that.
QAction *TCarousel::AddAction(const QString &name, const QString &caption, const QKeySequence &key,
                              std::function<bool()> enabled, std::function<void()> execute)
{
    auto *action = new QAction(caption, this);
    action->setObjectName(name);
    action->setToolTip(caption);
    if (!key.isEmpty()) action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [this, action, enabled, execute] {
        RunGuarded([&] {
            // A short cut may come before the idle update: the rule is asked again.
            if (enabled && !enabled()) return;
            execute();
            UpdateActions();
        });
    });
    // Qt serves a short cut only through a visible widget that holds the action. Adding it to the
    // window itself keeps the key working while the tool bar is hidden.
    addAction(action);
    m_actions << action;
    // Both lists grow together, so a rule has the same index as its action, and an action without
    // a rule still adds an empty one. The move must stay after the connect above, whose closure
    // needs its own copy of the rule.
    m_enabledRules << std::move(enabled);
    return action;
}

// Makes an entry that lives in one menu and has no short cut. Its rule is asked once here, so it
// must already work while the window is being built, and again whenever that menu opens. It is not
// asked when the entry is triggered, and UpdateActions is not called afterwards, unlike in
// AddAction.
QAction *TCarousel::AddMenuItem(QMenu *menu, const QString &name, const QString &caption,
                                std::function<bool()> enabled, std::function<void()> execute)
{
    auto *item = new QAction(caption, menu);
    item->setObjectName(name);
    connect(item, &QAction::triggered, this, [execute] { RunGuarded([&] { execute(); }); });
    menu->addAction(item);
    m_menuItems << item;
    if (enabled) {
        connect(menu, &QMenu::aboutToShow, item, [item, enabled] { item->setEnabled(enabled()); });
        item->setEnabled(enabled());
    }
    return item;
}

void TCarousel::CreateActions()
{
    const auto active = [this] { return IsActiveEditor(); };
    const auto bound = [this] { return m_bus != nullptr; };
    AddAction(
        QStringLiteral("acDoIt"), LexiconText(69), QKeySequence(Qt::CTRL | Qt::Key_Return),
        [this] { return CanSaveHere(); }, [this] { DoIt(); });
    AddAction(
        QStringLiteral("acSave"), LexiconText(126), QKeySequence(Qt::CTRL | Qt::Key_S),
        [this] { return CanSaveHere(); },
        [this] {
            m_bus->Save();
            UpdateCaption();
        });
    AddAction(
        QStringLiteral("acSaveAs"), LexiconText(245), {}, [this] { return CanSaveHere(); },
        [this] { SaveAs(); });
    AddAction(QStringLiteral("acUndoAll"), LexiconText(193), QKeySequence(Qt::CTRL | Qt::Key_Z),
              active, [this] {
                  if (GetPrompter()->ConfirmText(
                          QStringLiteral("Are you sure you want to undo ALL changes?")))
                      UndoAll();
              });
    // The rule tests the bus, and AddAction asks it again just before running the command, so
    // Reload is not called on a null bus.
    AddAction(
        QStringLiteral("acReload"), LexiconText(220), {},
        [this] { return IsActiveEditor() && m_bus && m_bus->CanReload(); },
        [this] {
            TCursorBack cursor;
            m_bus->Reload();
        });
    AddAction(QStringLiteral("acOpen"), LexiconText(122), {}, bound,
              [this] { OpenBusFile(LexiconText(122), false); });
    AddAction(QStringLiteral("acImport"), LexiconText(222), {}, bound,
              [this] { OpenBusFile(LexiconText(222), true); });
    AddAction(
        QStringLiteral("acMerge"), QStringLiteral("Merge"), {},
        [this] { return IsActiveEditor() && !m_busTree->IsEditing(); },
        [this] { m_busTree->MergeFile(); });
    AddAction(QStringLiteral("acNewApp"), QStringLiteral("New Application"), {}, bound,
              [this] { NewApplication(); });
    AddAction(
        QStringLiteral("acAdd"), LexiconText(166), QKeySequence(Qt::Key_Insert),
        [this] { return CanAdd(); }, [this] { Add(); });
    AddAction(
        QStringLiteral("acEdit"), LexiconText(156), QKeySequence(Qt::Key_F2),
        [this] { return CanEdit(); }, [this] { Edit(); });
    AddAction(
        QStringLiteral("acDel"), LexiconText(157), QKeySequence(Qt::CTRL | Qt::Key_Delete),
        [this] { return CanDelete(); }, [this] { Delete(); });
    AddAction(
        QStringLiteral("acAllMetaCorr"), QStringLiteral("All Nodes"), {},
        [this] { return IsActiveEditor() && BusNotEmpty(); },
        [this] {
            TCursorBack cursor;
            m_bus->CorrectStructures();
        });
    // The rule reads the slot each time, so a property dealer installed after the window was made
    // still enables this command.
    AddAction(
        QStringLiteral("acMCFile"), QStringLiteral("Files"), {},
        [] { return bool(BusEditorSlots().RunPropertyDealer); },
        [this] {
            BusEditorSlots().RunPropertyDealer(m_bus, 2, QStringLiteral("Correct Metadata"));
        });
    AddAction(QStringLiteral("acLoadExBus"), QString(), {}, {}, [this] { LoadLibraryBus(); });
    AddAction(
        QStringLiteral("acShowKestrom"), QString(), QKeySequence(Qt::ALT | Qt::Key_F11),
        [this] {
            // Without a bus the form is null, and the rule then gives false. The command below can
            // therefore use m_bus directly, but it still tests the cast, which gives null for a
            // form that is no widget.
            auto *form = m_bus ? dynamic_cast<QWidget *>(m_bus->GetForm()) : nullptr;
            return IsActiveEditor() && form && form->isVisible() && form->isEnabled();
        },
        [this] {
            if (auto *form = dynamic_cast<QWidget *>(m_bus->GetForm())) {
                form->activateWindow();
                form->raise();
                form->setFocus();
            }
        });

    auto *toolBar = addToolBar(QStringLiteral("ToolBar"));
    toolBar->setObjectName(QStringLiteral("ToolBar"));
    toolBar->setIconSize(QSize(24, 24));
    // An empty name stands for a separator, and a name without an action is skipped. As listed,
    // this gives eight buttons in groups of four, three and one.
    for (const char *name : {"acDoIt", "acSave", "acReload", "acUndoAll", "", "acAdd", "acEdit",
                             "acDel", "", "acShowKestrom"}) {
        if (!*name)
            toolBar->addSeparator();
        else if (QAction *action = Action(QLatin1String(name)))
            toolBar->addAction(action);
    }
    Action(QStringLiteral("acShowKestrom"))->setIconText(QStringLiteral("Main"));
    if (auto *exTreeBar =
            m_objectBox->widget(6)->findChild<QToolBar *>(QStringLiteral("ExTreeBar"))) {
        QAction *load = Action(QStringLiteral("acLoadExBus"));
        load->setIconText(LexiconText(122));
        exTreeBar->addAction(load);
        // The tool bar makes the button only when the action is added, so it can be given its
        // object name no earlier than here.
        if (QWidget *button = exTreeBar->widgetForAction(load))
            button->setObjectName(QStringLiteral("btLoadExBus"));
    }
}

void TCarousel::CreateMenus()
{
    const auto active = [this] { return IsActiveEditor(); };
    QMenu *file = menuBar()->addMenu(LexiconText(113));
    file->setObjectName(QStringLiteral("FileMenu"));
    QAction *newApp = Action(QStringLiteral("acNewApp"));
    file->addAction(newApp);
    file->addAction(Action(QStringLiteral("acOpen")));
    file->addAction(Action(QStringLiteral("acImport")));
    QMenu *reopen = file->addMenu(LexiconText(124));
    reopen->setObjectName(QStringLiteral("mi_Reopen"));
    m_openHistory = std::make_unique<TOpenHistory>();
    m_openHistory->SetKey(QStringLiteral("Carousel"));
    m_openHistory->SetMenuItem(reopen);
    m_openHistory->OnMenuClick = [this](const QString &path) {
        RunGuarded([&] { OpenFileHere(path); });
    };
    file->addSeparator();
    file->addAction(Action(QStringLiteral("acSave")));
    file->addAction(Action(QStringLiteral("acSaveAs")));
    file->addAction(Action(QStringLiteral("acMerge")));
    AddMenuItem(
        file, QStringLiteral("mi_SaveAsDef"), QStringLiteral("Save as Template"),
        [this] { return m_bus != nullptr; },
        [this] {
            if (!GetPrompter()->ConfirmText(QStringLiteral(
                    "Are you sure you want to save current Application as Main Template?")))
                return;
            // The bus is tested once the question has been answered, since it may have gone while
            // the question stood open.
            if (!m_bus) return;
            ForceFolder(GetDesignerFolder());
            m_bus->URL()->SaveTo(GetCarouselFile());
        });
    file->addSeparator();
    AddMenuItem(file, QStringLiteral("mi_Close"), LexiconText(72), {}, [this] { close(); });
    connect(file, &QMenu::aboutToShow, this, [this, reopen] {
        RunGuarded([&] {
            // The history menu is rebuilt before its file list is checked, so the Reopen entry is
            // enabled according to the current list. UpdateActions then covers the shared actions,
            // which have no rule tied to this menu.
            m_openHistory->RebuildMenu();
            reopen->setEnabled(!m_openHistory->Files().isEmpty());
            UpdateActions();
        });
    });

    QMenu *edit = menuBar()->addMenu(LexiconText(115));
    edit->setObjectName(QStringLiteral("EditMenu"));
    edit->addAction(Action(QStringLiteral("acUndoAll")));
    edit->addAction(Action(QStringLiteral("acReload")));
    edit->addSeparator();
    const auto activeNotEmpty = [this] { return IsActiveEditor() && BusNotEmpty(); };
    QMenu *dbNames = edit->addMenu(QStringLiteral("Replace DB Names"));
    dbNames->setObjectName(QStringLiteral("mi_ReplaceDbName"));
    // The number passed to ReplaceDbNames selects the scope: 0 for files, 1 for all nodes, 2 for
    // the current cluster. Only the last also needs a selected node.
    AddMenuItem(
        dbNames, QStringLiteral("mi_RDBNFile"), QStringLiteral("Files"),
        [] { return bool(BusEditorSlots().RunPropertyDealer); }, [this] { ReplaceDbNames(0); });
    AddMenuItem(dbNames, QStringLiteral("mi_RDBNAll"), QStringLiteral("All Nodes"), activeNotEmpty,
                [this] { ReplaceDbNames(1); });
    AddMenuItem(
        dbNames, QStringLiteral("mi_RDBNCluster"), QStringLiteral("Current Cluster"),
        [this] { return IsActiveEditor() && BusNotEmpty() && m_busTree->SelectedNode(); },
        [this] { ReplaceDbNames(2); });
    AddMenuItem(
        edit, QStringLiteral("mi_PushAbout"), QStringLiteral("Push About Data"),
        [this] {
            return IsActiveEditor() && BusNotEmpty() && bool(BusEditorSlots().RunPropertyDealer);
        },
        [this] {
            BusEditorSlots().RunPropertyDealer(m_bus, 0, QStringLiteral("Push About Data"));
        });
    AddMenuItem(edit, QStringLiteral("mi_ReplaceTBName"), QStringLiteral("Replace Table Names"),
                activeNotEmpty, [this] { ReplaceTableNamesAsked(); });
    QMenu *meta = edit->addMenu(QStringLiteral("Correct Metadata"));
    meta->setObjectName(QStringLiteral("mi_MetaCorrect"));
    meta->addAction(Action(QStringLiteral("acMCFile")));
    meta->addAction(Action(QStringLiteral("acAllMetaCorr")));
    // The shared actions in this menu and its Correct Metadata submenu are renewed here, before
    // the submenu can open. Entries made by AddMenuItem look after themselves.
    connect(edit, &QMenu::aboutToShow, this, [this] { RunGuarded([&] { UpdateActions(); }); });

    QMenu *tools = menuBar()->addMenu(LexiconText(117));
    tools->setObjectName(QStringLiteral("ToolMenu"));
    AddMenuItem(tools, QStringLiteral("mi_CloseSessions"), QStringLiteral("Close Sessions"), {},
                [this] {
                    m_dbExplorer->Reload();
                    GetDatabusList()->CloseAllAndSessions();
                });
    AddMenuItem(tools, QStringLiteral("mi_RestartSessions"), QStringLiteral("Restart Sessions"), {},
                [this] {
                    GetDatabusList()->CloseAllAndSessions();
                    ToggleActive();
                });
    AddMenuItem(
        tools, QStringLiteral("mi_StdSort"), QStringLiteral("Set Standard Sorting"),
        [this] { return BusNotEmpty(); },
        [this] {
            // A node that holds no data gives null and is passed over, and so is a data node that
            // cannot be sorted.
            for (TProtoNode *node : m_bus->Nodes())
                if (TDataNode *data = node->AsDataNode(); data && data->CanSort())
                    data->SetIndexFieldNames(QString());
        });
    AddMenuItem(
        tools, QStringLiteral("mi_SQLScript"), LexiconText(403),
        [this] { return m_bus != nullptr; },
        [this] {
            // No selected node and a selected node without data end the same way: the script
            // window is opened with an empty database name.
            TProtoNode *node = m_bus->SelectedNode();
            TDataNode *data = node ? node->AsDataNode() : nullptr;
            RunSQLScript(data ? data->GetDatabaseName() : QString());
        });
    QAction *toggle = AddMenuItem(
        tools, QStringLiteral("mi_ToggleActive"), QStringLiteral("Toggle Active"),
        [this] { return BusNotEmpty(); }, [this] { ToggleActive(); });
    // A second handler on the same signal, beside the one for the rule, sets the caption. Text 72
    // is also the caption of the Close entry and 122 that of acOpen, so a bus titled Stock reads
    // as the Close text followed by "Stock" in quotes while it is active, and as the Open text
    // otherwise.
    connect(tools, &QMenu::aboutToShow, toggle, [this, toggle] {
        if (!m_bus)
            toggle->setText(QStringLiteral("Toggle Active"));
        else
            toggle->setText(LexiconText(m_bus->IsActive() ? 72 : 122) + QStringLiteral(" \"") +
                            m_bus->GetShortTitle() + QLatin1Char('"'));
    });
    AddMenuItem(tools, QStringLiteral("mi_ReloadConfig"), QStringLiteral("Reload Config Data"), {},
                [this] {
                    // The old configuration is closed before the new one is loaded, so after a
                    // failed load there is nothing to fall back on, and the program is ended.
                    // Without a bus or a configuration manager the command does nothing.
                    if (!m_bus || !ConfigMan) return;
                    TCursorBack cursor;
                    ConfigMan->Close();
                    if (!ConfigMan->Load()) TerminateProgram(m_bus);
                });

    QMenu *props = menuBar()->addMenu(LexiconText(45));
    props->setObjectName(QStringLiteral("PropMenu"));
    AddMenuItem(
        props, QStringLiteral("mi_Options"), LexiconText(397), [this] { return m_bus != nullptr; },
        [this] {
            ShowPropertyDialog(LexiconText(397), m_bus->Style()->PropDlg()->Rule(), false, false,
                               nullptr, false, nullptr);
        });
    Q_UNUSED(active);
}

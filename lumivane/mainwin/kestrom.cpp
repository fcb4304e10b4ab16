#include "lumivane/mainwin/check_channel.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/mainwin/guide_windows.h"
#include "lumivane/mainwin/replicator_wizard.h"
#include "lumivane/mainwin/jump_combo.h"
#include "lumivane/mainwin/layout_commands.h"

#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/inet_update.h"
#include "lumivane/mainwin/bus_queries.h"
#include "lumivane/mainwin/bus_cool_bar.h"
#include "lumivane/mainwin/head_bar.h"
#include "lumivane/mainwin/personal_config.h"
#include "lumivane/mainwin/sub_app_windows.h"
#include "lumivane/mainwin/task_menus.h"
#include "lumivane/foundation/window_messages.h"
#include "lumivane/forms/bottom_bar.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/edit_dialog.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/forms/task_spreader.h"
#include "lumivane/controls/flat_menu.h"
#include "lumivane/controls/image_module.h"
#include "lumivane/controls/labels_status.h"
#include "lumivane/controls/tab_sets.h"
#include "lumivane/controls/split_panel.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/bus/bus_list.h"
#include "lumivane/model/bus/bus_location.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/tasks/lookup_tasks.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/model/bus/tool_buses.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/clip_man.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/briefcase.h"
#include "lumivane/views/mark_list.h"
#include "lumivane/mainwin/book_switch.h"
#include "lumivane/views/flat_filter.h"
#include "lumivane/views/side_bar.h"
#include "lumivane/views/view_menus.h"
#include "lumivane/mainwin/my_tab_set.h"
#include "lumivane/mainwin/debug_menu.h"
#include "lumivane/mainwin/open_folder.h"
#include "lumivane/mainwin/save_as_export.h"
#include "lumivane/mainwin/data_menu_tools.h"
#include "lumivane/mainwin/edit_commands.h"
#include "lumivane/mainwin/record_double_click.h"
#include "lumivane/views/view_state.h"
#include "platform/graphics/bitmaps.h"
#include "platform/gui/image_list.h"
#include "platform/gui/guarded.h"
#include "platform/gui/menus.h"
#include "platform/rtl/scope_guard.h"
#include "platform/system/instance_channel.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QMenu>
#include <QApplication>
#include <QToolBar>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kMsgCannotClose = 50002;   // program name, error text
constexpr int kMsgNothingToOpen = 50063; // no bus and no designer
constexpr int kMsgNoClipboardBus = 50072;
constexpr int kMsgSaveChanges = 50136; // title, location
constexpr int kMsgSaveCaption = 50137;

QString ExceptionText(const std::exception &error)
{
    if (const auto *e = dynamic_cast<const Exception *>(&error)) return e->Message();
    return QString::fromLocal8Bit(error.what());
}

// The bus asks the user to pick an entry (a task, a language...): the list choice, whose lines
// show the task's small glyph, none for a line without an object, else the main menu's list
// picture.
void MainDataBusListDialog(const QString &title, const TStrings &list, int &index)
{
    TFlatMenu *menu = CreateFlatMenu(title, list.ToStringList(), index);
    const QImage fallback =
        ZQ && ZQ->MMImages()->Count() > 21 ? ZQ->MMImages()->Image(21) : QImage();
    for (int i = 0; i < list.Count(); ++i) {
        TObject *object = list.Objects(i);
        auto *task = dynamic_cast<TProTask *>(object);
        if (!object)
            menu->Images.append(QPixmap());
        else if (task && task->Glyph16() && !task->Glyph16()->Empty())
            menu->Images.append(QPixmap::fromImage(task->Glyph16()->Image()));
        else
            menu->Images.append(QPixmap::fromImage(fallback));
    }
    if (!TFlatMenu::Execute(menu, index)) index = -1;
}

QWidget *NamedPanel(const QString &name, QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(name);
    return panel;
}

} // namespace

LV_PUBLISHED(TKestrom, TForm) {}

TKestrom::TKestrom(TComponent *owner) : TKestrom(owner, false) {}

TKestrom::TKestrom(TComponent *owner, bool secondary) : TForm(owner), m_secondary(secondary)
{
    setObjectName(QStringLiteral("Kestrom"));
    m_mainDataBus = new TDatabus(this);
    m_mainDataBus->SetName(QStringLiteral("MainDataBus"));
    BuildWindow();
    FormCreate();
}

TKestrom::~TKestrom()
{
    FormDestroy();
}

TWorkStyle *TKestrom::Style() const
{
    return m_mainDataBus->Style();
}

bool TKestrom::IsMainInstance() const
{
    return !m_secondary && IsFloatingMainForm(this);
}

int TKestrom::ShowModal()
{
    m_modalResult = 0;
    setWindowModality(Qt::ApplicationModal);
    show();
    if (isVisible()) {
        QEventLoop loop;
        m_modalLoop = &loop;
        TOnFailure forget([&] { m_modalLoop = nullptr; });
        loop.exec();
        m_modalLoop = nullptr;
    }
    return m_modalResult ? m_modalResult : mrCancel;
}

void TKestrom::EndModal(int result)
{
    m_modalResult = result;
    // A window that refuses to close goes on running without a result.
    if (!close()) m_modalResult = 0;
}

bool TKestrom::IsActiveWindow() const
{
    if (Floating()) return Screen().ActiveForm() == this;
    const TForm *form = GetOwnerForm(const_cast<TKestrom *>(this));
    return form && Screen().ActiveForm() == form;
}

bool TKestrom::ShowsBus() const
{
    return m_mainDataBus && m_mainDataBus->IsActive() && m_mainSplitPan->isVisible();
}

// ---- structure -----------------------------------------------------------------------------------

void TKestrom::BuildWindow()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("MainMenuBar"));
    layout->setMenuBar(m_menuBar);
    m_busActions = new TBusActions(this);
    m_busActions->SetName(QStringLiteral("BusActions"));
    BuildToolBar();
    layout->addWidget(m_coolBar);
    // The head bar shows the current folder's text above the panels.
    m_headBar = new THeadBar(this, this);
    m_headBar->SetName(QStringLiteral("HeadBar"));
    m_headBar->SetDataBus(m_mainDataBus);
    layout->addWidget(m_headBar);

    // The master area (the navigation tree) on the left, the detail area on the right.
    m_mainSplitPan = new TSplitPan(this);
    m_mainSplitPan->setObjectName(QStringLiteral("MainSplitPan"));
    m_mainSplitPan->SetOrientation(orVertical);
    QWidget *master = NamedPanel(QStringLiteral("MasterPanel"), m_mainSplitPan);
    auto *masterLayout = new QVBoxLayout(master);
    masterLayout->setContentsMargins(0, 0, 0, 0);
    masterLayout->setSpacing(0);
    m_masterBar = new TFocusPan(master);
    m_masterBar->setObjectName(QStringLiteral("MasterBar"));
    m_masterBar->SetKind(fpkMaster);
    auto *masterRow = new QHBoxLayout();
    masterRow->setContentsMargins(0, 0, 0, 0);
    masterRow->setSpacing(0);
    m_folderBar = new TSideBar(master);
    m_folderBar->hide(); // the bus's folder bar setting is off unless the bus says otherwise
    m_masterFrame = new QStackedWidget(master);
    m_masterFrame->setObjectName(QStringLiteral("MasterFrame"));
    m_dataTree = new TDataTree(m_masterFrame);
    m_masterFrame->addWidget(m_dataTree);
    masterRow->addWidget(m_folderBar);
    masterRow->addWidget(m_masterFrame, 1);
    m_masterTabSet = new TZqTabSet(master);
    m_masterTabSet->setObjectName(QStringLiteral("MasterTabSet"));
    m_masterTabSet->setShape(QTabBar::RoundedSouth);
    masterLayout->addWidget(m_masterBar);
    masterLayout->addLayout(masterRow, 1);
    masterLayout->addWidget(m_masterTabSet);

    QWidget *detail = NamedPanel(QStringLiteral("DetailPanel"), m_mainSplitPan);
    auto *detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    m_detailBar = new TFocusPan(detail);
    m_detailBar->setObjectName(QStringLiteral("DetailBar"));
    m_detailBar->SetKind(fpkDetail);
    m_detailFrame = new QStackedWidget(detail);
    m_detailFrame->setObjectName(QStringLiteral("DetailFrame"));
    m_detailTabSet = new TZqTabSet(detail);
    m_detailTabSet->setObjectName(QStringLiteral("DetailTabSet"));
    m_detailTabSet->setShape(QTabBar::RoundedSouth);
    // The bottom bar takes Do It and Apply whenever it shows.
    m_bottomBar = new TBottomBar(detail);
    m_bottomBar->SetDataBus(m_mainDataBus);
    m_bottomBar->FloatingQuery = [this] { return Floating(); };
    m_bottomBar->OnShow = [this](TBottomBar *bar) {
        if (m_coolBar) m_coolBar->HideDoItButtons();
        bar->DoItButton()->SetAction(m_busActions->Actions(baDoIt)->Handle());
        bar->ApplyButton()->SetAction(m_busActions->Actions(baApply)->Handle());
    };
    m_bottomBar->OnHide = [this](TBottomBar *) {
        if (m_coolBar && !(m_state & sfDestroying)) m_coolBar->ShowDoItButtons();
    };
    // The work-book tabs of the detail node: shown only when its work book has pages.
    auto *bookTabs = new TMyTabSet(detail);
    m_bookTabSet = bookTabs;
    m_bookTabSet->setObjectName(QStringLiteral("DetBookTab"));
    // The arrows that point away from the tabs go on to the detail frame's page.
    bookTabs->OnLeaveKey = [this] {
        if (QWidget *page = m_detailFrame->currentWidget()) page->setFocus(Qt::TabFocusReason);
    };
    m_bookTabSet->setDrawBase(false);
    m_bookTabSet->setExpanding(false);
    m_bookTabSet->hide();
    m_bookSwitch = new TBookSwitch(this);
    m_bookSwitch->setObjectName(QStringLiteral("BookSwitch"));
    m_bookSwitch->SetTabSet(m_bookTabSet);
    detailLayout->addWidget(m_detailBar);
    detailLayout->addWidget(m_bookTabSet);
    detailLayout->addWidget(m_detailFrame, 1);
    detailLayout->addWidget(m_detailTabSet);
    detailLayout->addWidget(m_bottomBar);
    m_mainSplitPan->SetFirstControl(master);
    m_mainSplitPan->SetSecondControl(detail);
    // The master takes 3638 of 10000 parts of the width.
    m_mainSplitPan->SetBalance(3638);
    m_mainSplitPan->hide();
    layout->addWidget(m_mainSplitPan, 1);
    layout->addStretch(0);

    // The tree points these at the data sets of its current row.
    m_masterSource = new TMyDataSource(this);
    m_masterSource->SetName(QStringLiteral("MasterSource"));
    m_detailSource = new TMyDataSource(this);
    m_detailSource->SetName(QStringLiteral("DetailSource"));
    // The detail area shows the records of what the tree's row contains.
    m_clipMan = new TZqClipMan(this);
    m_clipMan->SetName(QStringLiteral("ClipMan"));
    m_clipMan->SetDataBus(m_mainDataBus);
    // A table pasted from the clipboard goes into the selected node through the replicator
    // wizard, which maps its columns onto the node's fields.
    m_clipMan->OnImport = [this](TObject *) { RunGuarded([this] { ImportClipboardTable(this); }); };
    m_detailGrid = new TMonoGrid(this, m_detailFrame);
    m_detailGrid->SetName(QStringLiteral("DetailGrid"));
    m_detailGrid->setObjectName(QStringLiteral("DetailGrid"));
    m_detailGrid->SetDataBus(m_mainDataBus);
    m_detailGrid->SetClipMan(m_clipMan);
    m_detailGrid->SetDataSource(m_detailSource);
    // A double click opens what the current row holds, or works on the record.
    m_detailGrid->OnDblUp = [this](TObject *sender, bool doIt, bool forced) {
        RunGuarded([&] { DataControlDblUp(this, sender, doIt, forced); });
    };
    // Files dropped on the grid are inserted into its node after the drop is over.
    m_detailGrid->OnDropFiles = [this](TDataNode *node, const QStringList &files) {
        auto *drop = new TWindowMessageEvent(wmDropFiles, 0, 0);
        drop->Subject = node;
        drop->Files = files;
        PostWindowMessage(this, drop);
    };
    m_detailFrame->addWidget(m_detailGrid);
    m_detailGridMenu = new TDBGridMenu(this);
    m_detailGridMenu->SetName(QStringLiteral("DetailGridMenu"));
    m_detailGridMenu->Handle()->setObjectName(QStringLiteral("DetailGridMenu"));
    m_detailGridMenu->SetDataBus(m_mainDataBus);
    m_detailGridMenu->SetGrid(m_detailGrid);
    m_detailGridMenu->OnAddToFavorites = [this] { MakeBriefcase()->AddCurrentRecord(); };
    m_detailGridMenu->OnAddToMarkList = [this] { AddToMarkList(); };
    m_detailGridMenu->OnSaveAs = [this](TObject *sender) { DetailGridMenuSaveAs(this, sender); };
    m_detailGridMenu->OnSend = [this](TObject *sender) { DataTreeMenuSend(this, sender); };
    m_detailGridMenu->OnOpenFolder = [this](TObject *sender) {
        DataTreeMenuOpenFolder(this, sender);
    };
    m_detailGrid->SetPopupMenu(m_detailGridMenu);
    // Items bound to the window's actions show their state as it is when the menu opens.
    m_detailGridMenu->OnPopup = [this](TObject *) {
        m_busActions->UpdateActions();
        m_detailGridMenu->SyncActionItems();
    };
    m_dataTree->SetDataSource(m_masterSource);
    m_dataTree->SetDetailSource(m_detailSource);
    m_dataTree->SetFolderBar(m_folderBar);
    m_dataTree->SetJumpCombo(m_jumpCombo);
    m_dataTree->SetDataBus(m_mainDataBus);
    auto *treeMenu = new TDBOutlineMenu(this);
    treeMenu->SetName(QStringLiteral("TreeMenu"));
    treeMenu->Handle()->setObjectName(QStringLiteral("TreeMenu"));
    treeMenu->SetDataBus(m_mainDataBus);
    treeMenu->SetTree(m_dataTree);
    treeMenu->OnAddToFavorites = [this] { MakeBriefcase()->AddCurrentRecord(); };
    treeMenu->OnSaveAs = [this](TObject *sender) { DetailGridMenuSaveAs(this, sender); };
    treeMenu->OnSend = [this](TObject *sender) { DataTreeMenuSend(this, sender); };
    treeMenu->OnOpenFolder = [this](TObject *sender) { DataTreeMenuOpenFolder(this, sender); };
    m_headBar->SetDataTree(m_dataTree);
    m_dataTree->OnUpdateStatus = [this](TObject *) {
        UpdateDetailBarCaption();
        UpdatePathPanel();
        if (!m_headBar->isHidden()) m_headBar->TrackCurrentNode();
    };
    m_dataTree->AfterOpen = [this](TObject *) { UpdateDetailBarCaption(); };
    // Records dropped on the tree with a dialog go through the Insert action's form.
    m_dataTree->OnInsertRecord = [this](TObject *, bool &insert) {
        insert = m_busActions && m_busActions->ExecuteIndex(baInsert);
    };
    m_focusConnection = connect(qApp, &QApplication::focusChanged, this,
                                [this](QWidget *, QWidget *now) { FocusChanged(now); });

    BuildStatusBar();
    layout->addWidget(m_status);
    resize(800, 560);
}

// ---- life cycle ------------------------------------------------------------------------------------

void TKestrom::FormCreate()
{
    m_busClient = std::make_unique<TBusClient>(m_mainDataBus,
                                               [this](TDatabus *bus, int code, TObject *subject) {
                                                   DispatchBusEvent(bus, code, subject);
                                               });
    // A task reaches the marks and the selected node the views keep; a window made without
    // the program's start-up (a test, a tool) does not lack them.
    if (!TaskViewHooks().SelectedNode) InstallTaskViewHooks();
    m_busActions->SetDataBus(m_mainDataBus);
    m_busActions->SetDataTree(m_dataTree);
    m_busActions->SetGrid(m_detailGrid);
    m_bookSwitch->SetDataSource(m_detailSource);
    m_busActions->SetBookSwitch(m_bookSwitch);
    m_busActions->OnEditTest = [this] { return IsDataViewActive(); };
    m_busActions->FocusedControl = [this] { return ActiveView(); };
    m_busActions->IsFullScreen = [this] { return (m_state & sfFullScreen) != 0; };
    m_busActions->MarkerChange = [this](TObject *) {
        m_detailGrid->viewport()->update();
        m_dataTree->viewport()->update();
    };
    for (int i = 0; i < m_busActions->Count(); ++i) addAction(m_busActions->Actions(i)->Handle());
    // The bus's questions: delete, rollback, edit and insert, the script editor, wizards.
    InstallBusQueryHandlers(this);
    // A bus that lies in a temporary folder (an attachment, a download) is opened only when the
    // user says so, before any of its tasks runs.
    m_mainDataBus->OnCheckChannel = MainDataBusCheckChannel;
    m_mainDataBus->OnProgress = [this](TObject *sender, int position, int maxProgress) {
        ShowProgress(sender, position, maxProgress);
    };
    // Look-up tasks, edit guides and wizards ask for their windows.
    InstallGuideHandlers(this);
    m_mainDataBus->OnFocusQuery = [this](TObject *, QWidget *&control) { control = ActiveView(); };
    m_mainDataBus->OnListDialog = MainDataBusListDialog;
    m_mainDataBus->OnGlueMethod = [this](TObject *, TObject *target, const TExpression &member,
                                         const Variant &value) {
        GlueMethod(target, member, value);
        return Variant();
    };
    m_mainDataBus->OnGlueFunction = [this](TObject *, TObject *target, const TExpression &member) {
        return GlueFunction(target, member);
    };
    m_mainDataBus->RefreshQuery = [this](TObject *, bool &allowed) {
        QWidget *grabber = QWidget::mouseGrabber();
        allowed = IsActiveWindow() && !(grabber && (grabber == this || isAncestorOf(grabber)));
    };
    BuildMenus();
    // The bus's and the selected node's tasks go onto the tool bar and into the Tools menu.
    m_taskSpreader = new TTaskSpreader(this);
    m_taskSpreader->SetName(QStringLiteral("TaskSpreader"));
    m_taskSpreader->SetDataBus(m_mainDataBus);
    m_taskSpreader->SetTaskBar(m_coolBar->TaskBar());
    m_taskSpreader->TaskBarShown = [this] { return m_coolBar->IsTaskBarShown(); };
    m_coolBar->OnTaskBarVisible = [this] { m_taskSpreader->QueueSpread(); };
    // New task buttons may not fit: the task band's chevron follows them, and the bar takes the
    // height of the filled band.
    m_taskSpreader->OnChanged = [this](TObject *) {
        m_coolBar->UpdateChevrons();
        m_coolBar->FitHeight();
    };
    m_taskSpreader->SetToolMenu(m_menus[mmiTools]);
    InstallTaskMenus(this);
    BuildWindowMenu();
    BuildPageTabs();
    InstallLayoutCommands(this);
    // The actions' enabled states are recomputed whenever the event loop goes idle.
    if (auto *dispatcher = QAbstractEventDispatcher::instance())
        m_idleConnection = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                                   [this] { IdleUpdate(); });
    if (!IsMainInstance()) return;
    // Exceptions that reach the event loop, or a menu or action handler, go to the main bus.
    ApplicationExceptionHook = [this](std::exception_ptr error) {
        m_mainDataBus->HandleException(error);
    };
    GuiExceptionHandler = ApplicationExceptionHook;
    m_handlesExceptions = true;
    SetUpMainInstance();
    ChooseWhatToOpen();
}

void TKestrom::ChooseWhatToOpen()
{
    QString path;
    if (ClipboardMode) {
        // The clipboard's table becomes the bus of this run.
        if (!m_clipMan->HasTable() || !m_clipMan->ImportTable()) {
            GetPrompter()->Error({kMsgNoClipboardBus});
            TerminateProgram(m_mainDataBus);
            return;
        }
        path = m_clipMan->ImportBusPath();
    } else if (SetupMode) {
        path = AppConfigFileName();
    } else if (IsTestMode()) {
        m_mainDataBus->UseTestFile();
        path = m_mainDataBus->URL()->FullPath();
    } else if (ExamineMode) {
        m_mainDataBus->PrepareExamineBus();
        path = m_mainDataBus->URL()->FullPath();
    } else if (DesignerWithoutBus) {
        m_state |= sfOpening;
        m_mainDataBus->NewBus();
        m_state &= ~sfOpening;
    } else {
        const QStringList args = CommandLineArguments();
        if (args.size() > 1 && !args.at(1).startsWith(QLatin1Char('-'))) path = args.at(1);
    }
    if (!path.isEmpty()) {
        m_mainDataBus->URL()->SetFullPath(path);
        OpenMainBus(false);
        return;
    }
    if (m_mainDataBus->URL()->FullPath().isEmpty() && !DesignerMode) {
        GetPrompter()->Error({kMsgNothingToOpen});
        TerminateProgram(m_mainDataBus);
    }
}

bool TKestrom::OpenMainBus(bool reload)
{
    m_state |= sfOpening;
    m_busSetUp = false;
    bool loaded = false;
    {
        TOnFailure end([&] { m_state &= ~sfOpening; });
        // The bus tells when its content is ready, and the window checks and sets it up then,
        // and opens its nodes (code 1). An empty bus tells nothing: it is set up here.
        loaded = m_mainDataBus->ReloadNow(reload);
        // The user did not want a bus that is not trusted: as a refused bus.
        if (!loaded && m_mainDataBus->OpenCancelled()) RefuseBus();
        if (loaded && !m_busSetUp) SetUpOpenedBus();
        if (m_state & sfRefused) loaded = false;
    }
    m_state &= ~sfOpening;
    if (loaded && !reload) SelectFirstDataNode();
    if (!loaded && !(m_state & sfRefused))
        GetPrompter()->Error({kMsgPassThrough, QStringLiteral("Couldn't open:\r\n") +
                                                   m_mainDataBus->URL()->FullPath()},
                             m_mainDataBus->LastErrorText());
    UpdateCaption();
    return loaded;
}

void TKestrom::showEvent(QShowEvent *event)
{
    TForm::showEvent(event);
    if (!m_activated && !IsShuttingDown() && !(m_state & sfFullScreen)) FormShow();
    m_activated = true;
}

void TKestrom::FormShow()
{
    if (Floating()) Screen().RepaintVisibleForms();
    RegisterGestures(this);
    RegisterReplicatorWizard();
    m_mainSplitPan->setVisible(m_mainDataBus->IsActive());
    m_mainDataBus->FormEvent(1);
    if (m_mainDataBus->IsActive()) FocusActiveView();
    if (m_masterBar->Caption().isEmpty()) UpdateMasterBarCaption();
    if (IsMainInstance()) CloseStartSplash();
    if (IsMainInstance() && ZQ) ZQ->DeleteUserImages();
    StartCloneChain(this);
    if (TInetUpdate *update = TInetUpdate::Of(this)) update->CheckForUpdates();
    // The examine switch walks the bus files of its folder once the log is showing.
    if (ExamineMode && IsMainInstance() && m_mainDataBus->IsActive())
        QTimer::singleShot(0, this, [] {
            RunGuarded([] { ExamineBusFolder(SwitchValue(QStringLiteral("examine"))); });
        });
}

void TKestrom::changeEvent(QEvent *event)
{
    TForm::changeEvent(event);
    // Every activation makes the window's bus the program's active bus.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !IsShuttingDown()) {
        if (TDatabusList *list = GetDatabusList()) list->BringToFront(m_mainDataBus);
        // The node's rights may have changed while the window was inactive.
        if (m_detailGrid) m_detailGrid->UpdateAcceptFiles();
    }
}

void TKestrom::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    if (m_modalLoop) m_modalLoop->quit();
}

bool TKestrom::FormCloseQuery()
{
    if (m_state & sfRefused) return true; // a refused bus is never saved
    try {
        TDatabus *bus = m_mainDataBus;
        const bool loaded = bus->IsOpened() && !bus->IsLoading() && !bus->HasState(bsSQLMonitor);
        // The window keeps its size and place in the bus's work style (or, for a bus that is
        // no bus file, in the user's personal configuration).
        const auto keepPlacement = [this] {
            if (Floating() && !m_fullScreen) SaveDialogPlacement(Style()->Window(), this);
        };
        if (bus->ShouldSaveOnExit() && bus->URL()->CanSave()) {
            // Saved without a question; a bus that did not change needs no writing.
            if (loaded) keepPlacement();
            if (loaded && bus->ContentChanged()) SaveBus();
        } else if (bus->ShouldAskSave()) {
            TPrompter *prompter = GetPrompter();
            prompter->SetCaption(prompter->FormatMessage({kMsgSaveCaption}));
            const int answer =
                prompter->AskYesNoCancel({kMsgSaveChanges, m_plainTitle, bus->URL()->FullPath()});
            if (answer == kPromptYes) {
                keepPlacement();
                SaveBus();
            } else if (answer != kPromptNo) {
                return false;
            }
        } else if (loaded && Style()->Window()->UsesPersonalFrame()) {
            keepPlacement();
        }
    } catch (const EAbort &) {
    } catch (const std::exception &error) {
        ShowCloseError(error);
    }
    return true;
}

void TKestrom::SaveBus(bool requested)
{
    if (!requested && !m_mainDataBus->URL()->CanSave()) return;
    m_mainDataBus->NotifyClients(bcBeforeSave);
    if (!m_mainDataBus->URL()->Save()) throw Exception(m_mainDataBus->LastErrorText());
    m_mainDataBus->StoreHash();
}

void TKestrom::ShowCloseError(const std::exception &error)
{
    GetPrompter()->Error({kMsgCannotClose, ProgramName(), ExceptionText(error)});
}

void TKestrom::FormClose()
{
    m_state |= sfClosing;
    try {
        ShutDown();
    } catch (const std::exception &error) {
        ShowCloseError(error);
    }
}

void TKestrom::ShutDown()
{
    if (m_mainDataBus->IsOpened()) m_mainDataBus->Close();
    m_mainDataBus->FormEvent(3);
}

void TKestrom::FormDestroy()
{
    // The focus follows the panes no longer; the tree goes first: its rows and links refer to
    // the bus and the data sources.
    m_state |= sfDestroying;
    QObject::disconnect(m_focusConnection);
    if (m_handlesExceptions) ApplicationExceptionHook = GuiExceptionHandler = nullptr;
    QObject::disconnect(m_idleConnection);
    if (m_channel) ConFileSavedHook = nullptr;
    delete m_dataTree;
    m_dataTree = nullptr;
    delete m_detailGrid;
    m_detailGrid = nullptr;
    delete m_masterForm;
    m_masterForm = nullptr;
    delete m_detailForm;
    m_detailForm = nullptr;
    delete m_flatFilter;
    m_flatFilter = nullptr;
    delete m_briefcase;
    m_briefcase = nullptr;
    delete m_markList;
    m_markList = nullptr;
    if (m_busActions) m_busActions->SetBookSwitch(nullptr);
    delete m_bookSwitch;
    m_bookSwitch = nullptr;
    try {
        m_busClient.reset();
    } catch (...) {
        // The window is going: a client that fails to let go is dropped with it.
    }
    try {
        if (m_mainDataBus && m_mainDataBus->IsOpened()) m_mainDataBus->Close();
    } catch (...) {
        // The window is going: a bus that cannot close cleanly is freed with it.
    }
}

// ---- bus events ----------------------------------------------------------------------------------

void TKestrom::UpdateMasterBarCaption()
{
    // The master pages are named by the lexicon's texts 1 to 11, in page order.
    m_masterBar->SetCaption(QLatin1Char(' ') + LexiconText(m_masterPageIndex + 1));
}

void TKestrom::UpdateDetailBarCaption()
{
    if (m_dataTree) m_detailBar->SetCaption(DetailBarCaption());
}

QString TKestrom::DetailBarCaption() const
{
    QString caption = QStringLiteral(" ");
    TProtoNode *detail = m_mainDataBus ? m_mainDataBus->CurrentDetail() : nullptr;
    TProtoNode *master = m_mainDataBus ? m_mainDataBus->CurrentMaster() : nullptr;
    if (detail && !dynamic_cast<TAgileNode *>(master))
        caption += detail->DisplayLabel() + QStringLiteral(" - ");
    if (TPolylineNode *row = m_dataTree ? m_dataTree->GetCurrentItem() : nullptr)
        caption += row->Text();
    return caption;
}

void TKestrom::FocusChanged(QWidget *now)
{
    if (now && isAncestorOf(now)) m_lastFocus = now;
    if (!m_masterFrame || !m_detailFrame) return;
    const bool inMaster = now && m_masterFrame->isAncestorOf(now);
    const bool inDetail = now && m_detailFrame->isAncestorOf(now);
    if (inMaster || inDetail) {
        m_masterBar->SetFocused(inMaster);
        m_detailBar->SetFocused(inDetail);
    }
}

void TKestrom::IdleUpdate()
{
    if (m_inIdleUpdate || (m_state & sfDestroying) || IsShuttingDown()) return;
    m_inIdleUpdate = true;
    RunGuarded([this] {
        m_coolBar->Animate(false);
        m_busActions->UpdateActions();
        if ((m_state & sfFileChanged) && PendingWindowMessages(this, wmFileChanged) == 0)
            PostWindowMessage(this, wmFileChanged);
    });
    m_inIdleUpdate = false;
}

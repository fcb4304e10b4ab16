/*
 * Changes the main window's layout on request and writes the choices that belong to the work style
 * into it, so that the widgets and the stored settings agree. The free functions do the single
 * changes, among them tab sets, tool bars, split panes and book pages. InstallLayoutCommands ties
 * them to menu entries and shortcuts and creates the TLayoutWatcher, an event filter that reacts
 * to moves, state changes, column drags, theme changes, F1 and a reset system clock. The window's
 * menus, detail grid and book tabs must exist before the installation runs, because whatever it
 * does not find then stays unconnected.
 */
#include "lumivane/mainwin/layout_commands.h"

#include "lumivane/controls/image_module.h"
#include "lumivane/controls/split_panel.h"
#include "lumivane/controls/uh_form.h"
#include "lumivane/forms/bottom_bar.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/forms/task_spreader.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/proc_queue.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/view_adapter.h"
#include "lumivane/foundation_gui/update_lock.h"
#include "lumivane/mainwin/head_bar.h"
#include "lumivane/mainwin/book_switch.h"
#include "lumivane/mainwin/bus_cool_bar.h"
#include "lumivane/mainwin/image_suite_dialog.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/settings/field_collections.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/date_panel.h"
#include "lumivane/views/mono_grid.h"
#include "platform/gui/guarded.h"
#include "platform/gui/menus.h"

#include <QAction>
#include <QBoxLayout>
#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <cerrno>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

constexpr int kMsgFixedWorkBook = 50128; // the node's label
// A stored balance has to be above this value before the watcher puts it back on the split after a
// window state change.
constexpr int kBalanceFromBars = 0;

// Null covers both a window without a bus and a selected node that is not a TDataNode, so callers
// need a single test.
TDataNode *SelectedDataNode(TKestrom *window)
{
    TDatabus *bus = window->MainDataBus();
    return bus ? dynamic_cast<TDataNode *>(bus->SelectedNode()) : nullptr;
}

// Accepts a window that has no bus yet; the menu handlers rely on this to grey out their entries.
bool BusActive(TKestrom *window)
{
    return window->MainDataBus() && window->MainDataBus()->IsActive();
}

} // namespace

// ---- theme editor --------------------------------------------------------------------------

void RunThemeEditor(TKestrom *window, const QString &caption)
{
    // Without the image module there are no picture lists to hand to the dialog.
    if (!ZQ) return;
    TWidgetDlg dialog;
    dialog.SetCaption(caption);
    // While it runs, the 20-pixel pictures go to the task bar and the 24-pixel ones to the
    // bottom bar at once.
    dialog.OnImagesChanged = [window] {
        // The bottom bar is rebuilt only while it is visible, whereas the task bar's update is
        // queued whenever there is a spreader.
        if (TTaskSpreader *spreader = window->TaskSpreader()) spreader->QueueSpread();
        if (TBottomBar *bottom = window->BottomBar(); bottom && bottom->isVisible())
            bottom->SetupButtons();
    };
    dialog.AddSuite(QStringLiteral("i24x24"), ZQ->AImages24(), ZQ->DImages24());
    dialog.AddSuite(QStringLiteral("i20x20"), ZQ->AImages20(), ZQ->DImages20());
    // This suite has a single picture list, hence the null in place of the second one.
    dialog.AddSuite(QStringLiteral("i16x16"), ZQ->MMImages(), nullptr);
    dialog.ShowModal();
}

// ---- status bar menu -------------------------------------------------------------------------

void EditStatusSettings(TKestrom *window)
{
    // The dialog is reached through a hook that may be empty; the status menu hides its entry by
    // the same test.
    const auto &show = DialogServices().ShowPropertyDialog;
    if (!show || !BusActive(window)) return;
    TWorkStyle *style = window->Style();
    bool applyToAll = false;
    // A false result leaves the bar as it is; after a true one the widget takes over the
    // visibility now held by the style.
    if (!show(LexiconText(240), style->Status(), applyToAll)) return;
    if (auto *status = window->findChild<QStatusBar *>(QStringLiteral("Status")))
        status->setVisible(style->Status()->Visible());
}

// ---- page tab sets ---------------------------------------------------------------------------

namespace {

// The tab bars are found by object name, so renaming either widget cuts it off from the functions
// below. The result is null when the window has no such bar.
QTabBar *PageTabSet(TKestrom *window, bool detail)
{
    return window->findChild<QTabBar *>(detail ? QStringLiteral("DetailTabSet")
                                               : QStringLiteral("MasterTabSet"));
}

// Decides which half of the window a keyboard command means. Focus outside the detail frame, or no
// focus at all, counts as the master half; so does focus on the frame itself, since a widget is
// not its own ancestor.
bool FocusInDetail(TKestrom *window)
{
    QWidget *focused = QApplication::focusWidget();
    return focused && window->DetailFrame() && window->DetailFrame()->isAncestorOf(focused);
}

} // namespace

// The style is updated even when the tab bar does not exist, so the setting is kept independently
// of the widget.
void SetMasterTabsVisible(TKestrom *window, bool flag)
{
    if (QTabBar *tabs = PageTabSet(window, false)) tabs->setVisible(flag);
    window->Style()->Tabset()->SetVisible(flag);
}

// Shows or hides the detail page tabs and records it in the style. Showing them may first require
// moving the work-book tabs, because both bars share a box layout with the detail frame.
void SetDetailTabsVisible(TKestrom *window, bool flag)
{
    QTabBar *tabs = PageTabSet(window, true);
    QTabBar *book = window->BookTabSet();
    // A missing tab bar or a parent without a box layout gives null here, which skips the
    // reordering but not the visibility change at the end.
    auto *layout = tabs ? qobject_cast<QBoxLayout *>(tabs->parentWidget()->layout()) : nullptr;
    if (tabs && book && layout && flag && !book->isHidden() && window->DetailFrame()) {
        // Work-book tabs below the pages stay below the page tabs that come in between.
        const int frame = layout->indexOf(window->DetailFrame());
        const int bookAt = layout->indexOf(book);
        // With the frame at 0, the book tabs at 1 and the page tabs at 2 the test holds. Taking
        // the book tabs out moves the page tabs to 1, and the book tabs go back in at 2. With the
        // book tabs above the frame, or already below the page tabs, nothing moves.
        if (bookAt > frame && bookAt < layout->indexOf(tabs)) {
            book->hide();
            layout->removeWidget(book);
            tabs->setVisible(true);
            // The index is asked for again because removing the book tabs has shifted the page
            // tabs; the value compared above would now be one too high.
            layout->insertWidget(layout->indexOf(tabs) + 1, book);
            book->show();
        }
    }
    if (tabs) tabs->setVisible(flag);
    window->Style()->Tabset2()->SetVisible(flag);
}

// Flips the tab set of the half that has the focus. It tests isHidden rather than isVisible, so
// the result depends on the bar's own setting and not on whether its parents are on screen.
void ToggleTabSet(TKestrom *window)
{
    if (!BusActive(window)) return;
    const bool detail = FocusInDetail(window);
    QTabBar *tabs = PageTabSet(window, detail);
    if (!tabs) return;
    if (detail)
        SetDetailTabsVisible(window, tabs->isHidden());
    else
        SetMasterTabsVisible(window, tabs->isHidden());
}

// Steps through the page tabs of the focused half and wraps at both ends.
void NextTab(TKestrom *window, bool backwards)
{
    if (!BusActive(window)) return;
    QTabBar *tabs = PageTabSet(window, FocusInDetail(window));
    if (!tabs || tabs->count() < 2) return;
    const int n = tabs->count();
    // Going back adds n - 1 instead of subtracting 1, because % keeps a negative sign in C++. With
    // four tabs, back from 0 gives (0 + 3) % 4 = 3, and forward from 3 gives (3 + 1) % 4 = 0.
    tabs->setCurrentIndex((tabs->currentIndex() + (backwards ? n - 1 : 1)) % n);
}

// ---- view settings ---------------------------------------------------------------------------

void EditViewSettings(TKestrom *window)
{
    const auto &edit = DialogServices().EditViewSettingsDialog;
    if (!edit || !BusActive(window)) return;
    TWorkStyle *style = window->Style();
    TBusCoolBar *cool = window->CoolBar();
    // The three cool bar entries come from the bands as they are now, while the bottom bar and the
    // status bar come from the style.
    TToolBarViews tools;
    if (cool && cool->ButtonBand() && cool->ButtonBand()->Visible()) tools.Include(tbvEditor);
    if (cool && cool->ComboBand() && cool->ComboBand()->Visible()) tools.Include(tbvNavigator);
    if (cool && cool->TaskBand() && cool->TaskBand()->Visible()) tools.Include(tbvService);
    if (style->BottomBar()->Visible()) tools.Include(tbvBottomBar);
    if (style->Status()->Visible()) tools.Include(tbvStatus);
    auto pageBar = [](bool caption, bool tabs) {
        TPageBarViews views;
        if (caption) views.Include(pbvCaption);
        if (tabs) views.Include(pbvTabs);
        return views;
    };
    QWidget *master = window->findChild<QWidget *>(QStringLiteral("MasterPanel"));
    QWidget *detail = window->findChild<QWidget *>(QStringLiteral("DetailPanel"));
    // The pane state is read from the panels themselves and stays at both unless the two panels
    // exist and one is hidden. If both are hidden, the later test decides and the result is
    // spFirst.
    TSplitPanels shown = spBoth;
    if (master && detail && master->isHidden()) shown = spSecond;
    if (master && detail && detail->isHidden()) shown = spFirst;
    // The adapter carries the current view state to the dialog and its changes back through the
    // handlers below. It lives on this stack frame, so the dialog hook must have finished with it
    // when it returns.
    TViewAdapter adapter;
    // Loaded before any handler is attached, so that filling in the starting values cannot trigger
    // a change of the window.
    adapter.Load(window->HeadBar() && !window->HeadBar()->isHidden(), style->FolderBar()->Visible(),
                 style->MainPanel()->Reverse(), shown, tools,
                 pageBar(style->MasterBar()->Visible(), style->Tabset()->Visible()),
                 pageBar(style->DetailBar()->Visible(), style->Tabset2()->Visible()),
                 style->MainPanel()->MasterPages(), style->MainPanel()->DetailPages());

    // The head bar is switched on the widget alone; no style setting is written here, unlike in
    // the handlers that follow.
    adapter.OnHeadBarChange = [window](TViewAdapter *a) {
        if (window->HeadBar()) window->HeadBar()->setVisible(a->HeadBar());
    };
    adapter.OnPanelReverseChange = [window, style](TViewAdapter *a) {
        style->MainPanel()->SetReverse(a->PanelReverse());
        window->ApplyWorkStyle();
    };
    // The lock is a local object and therefore covers the whole handler, including the layout work
    // done by ApplyWorkStyle.
    adapter.OnFolderBarChange = [window, style](TViewAdapter *a) {
        TFormUpdateLock lock(window);
        style->FolderBar()->SetVisible(a->FolderBar());
        window->ApplyWorkStyle();
    };
    adapter.OnToolBarChange = [window, style](TViewAdapter *a) {
        TFormUpdateLock lock(window);
        const TToolBarViews v = a->ToolBar();
        if (TBusCoolBar *bar = window->CoolBar()) {
            const struct {
                TCoolBand *band;
                TBarSetup *setup;
                TToolBarView view;
            } bands[] = {{bar->ButtonBand(), style->ToolBar(), tbvEditor},
                         {bar->ComboBand(), style->FolderGuide(), tbvNavigator},
                         {bar->TaskBand(), style->TaskBar(), tbvService}};
            for (const auto &b : bands) {
                // Bands that are missing or already in the wanted state are passed over along with
                // their setup. If the editor and navigator bands are shown and the new set holds
                // only tbvEditor, just the navigator band and its FolderGuide setup are switched
                // off.
                if (!b.band || b.band->Visible() == v.Contains(b.view)) continue;
                b.setup->SetVisible(v.Contains(b.view));
                bar->SetBandVisible(b.band, v.Contains(b.view));
            }
        }
        style->Status()->SetVisible(v.Contains(tbvStatus));
        if (auto *status = window->findChild<QStatusBar *>(QStringLiteral("Status")))
            status->setVisible(v.Contains(tbvStatus));
        style->BottomBar()->SetVisible(v.Contains(tbvBottomBar));
        if (TBottomBar *bottom = window->BottomBar()) bottom->setVisible(v.Contains(tbvBottomBar));
    };
    // Captions are set here on both style and widget, while the tabs go through the two setters,
    // so that showing the detail tabs also puts the work-book tabs in their place.
    adapter.OnPageBarChange = [window, style](TViewAdapter *a) {
        style->MasterBar()->SetVisible(a->PageBar1().Contains(pbvCaption));
        style->DetailBar()->SetVisible(a->PageBar2().Contains(pbvCaption));
        if (auto *bar = window->findChild<QWidget *>(QStringLiteral("MasterBar")))
            bar->setVisible(a->PageBar1().Contains(pbvCaption));
        if (auto *bar = window->findChild<QWidget *>(QStringLiteral("DetailBar")))
            bar->setVisible(a->PageBar2().Contains(pbvCaption));
        SetMasterTabsVisible(window, a->PageBar1().Contains(pbvTabs));
        SetDetailTabsVisible(window, a->PageBar2().Contains(pbvTabs));
    };
    // Serves both page sets: whichever one changed, both are written and then read back from the
    // style. The focus is set after ApplyWorkStyle, when the views match the new pages.
    auto pagesChanged = [window, style](TViewAdapter *a) {
        style->MainPanel()->SetMasterPages(a->MasterPages());
        style->MainPanel()->SetDetailPages(a->DetailPages());
        window->ApplyWorkStyle();
        window->FocusActiveView();
        // The style may have refused a page set: the adapter shows what it kept.
        a->Load(a->HeadBar(), a->FolderBar(), a->PanelReverse(), a->DataBar(), a->ToolBar(),
                a->PageBar1(), a->PageBar2(), style->MainPanel()->MasterPages(),
                style->MainPanel()->DetailPages());
    };
    adapter.OnMasterPagesChange = pagesChanged;
    adapter.OnDetailPagesChange = pagesChanged;
    adapter.OnDataBarChange = [window](TViewAdapter *a) { window->ShowPanels(a->DataBar()); };
    TBottomBar *bottom = window->BottomBar();
    // The flag tells the dialog whether there is a bottom bar that is either on screen or switched
    // on in the style.
    edit(&adapter, bottom && (bottom->isVisible() || window->Style()->BottomBar()->Visible()));
}

// ---- work-book tabs --------------------------------------------------------------------------

bool DropColumnOnBookTab(TKestrom *window, int target, const QPoint &globalPos)
{
    // Offers to copy or move the dragged column to the page at target. A true result means that
    // the menu was opened, not that a column was carried over: that happens only when the user
    // picks an entry.
    TDataNode *node = SelectedDataNode(window);
    if (!node) return false;
    if (node->WorkBook()->Fixed()) {
        GetPrompter()->Inform({kMsgFixedWorkBook, node->DisplayLabel()});
        return false;
    }
    // The menu is built on the first drop and found again by name on later ones, so its actions
    // are connected only once.
    auto *menu = window->findChild<QMenu *>(QStringLiteral("DBTMenu"));
    if (!menu) {
        menu = new QMenu(window);
        menu->setObjectName(QStringLiteral("DBTMenu"));
        QAction *copy = menu->addAction(LexiconText(195));
        copy->setObjectName(QStringLiteral("mi_ZqmCopy"));
        QAction *move = menu->addAction(LexiconText(57));
        move->setObjectName(QStringLiteral("mi_ZqmMove"));
        // Cancel has no handler: choosing it merely closes the menu.
        menu->addAction(LexiconText(71))->setObjectName(QStringLiteral("mi_ZqmCancel"));
        // The detail grid's selected column goes to the page the menu was opened for.
        const auto carry = [window, menu](bool moving) {
            RunGuarded([&] {
                TBookSwitch *book = window->BookSwitch();
                TField *field =
                    window->DetailGrid() ? window->DetailGrid()->SelectedField() : nullptr;
                // The target is read from the menu at the moment of the choice. Captured in the
                // lambda, it would stay at the page of the first drop, since the menu is reused.
                const int to = menu->property("Tag").toInt();
                if (!book || !field || !window->BookTabSet()) return;
                if (moving)
                    book->MoveFieldToPage(field, window->BookTabSet()->currentIndex(), to);
                else
                    book->AddFieldToPage(field, to);
            });
        };
        QObject::connect(copy, &QAction::triggered, menu, [carry] { carry(false); });
        QObject::connect(move, &QAction::triggered, menu, [carry] { carry(true); });
    }
    // Has to be set before the popup, which returns at once and leaves the choice for later.
    menu->setProperty("Tag", target);
    menu->popup(globalPos);
    return true;
}

// The new column order is passed to the book only while its tabs are visible; otherwise the move
// concerns the grid alone.
void DetailGridColumnMoved(TKestrom *window, int from, int to)
{
    QTabBar *tabs = window->BookTabSet();
    TBookSwitch *book = window->BookSwitch();
    if (tabs && book && tabs->isVisible()) book->MoveFieldInPage(from, to);
}

// Empties the default menu of the half that the tab bar belongs to. A null or unknown tab bar
// matches neither name and leaves both menus alone.
void PrepareTabSet(TKestrom *window, QTabBar *tabs)
{
    TPopupMenu *menu = nullptr;
    if (tabs && tabs == window->findChild<QTabBar *>(QStringLiteral("MasterTabSet")))
        menu = window->DefMasterPM();
    else if (tabs && tabs == window->findChild<QTabBar *>(QStringLiteral("DetailTabSet")))
        menu = window->DefDetailPM();
    if (menu) menu->Items()->Clear();
}

void ToggleSplitOrientation(TKestrom *window)
{
    TSplitPan *split = window->MainSplitPan();
    if (!split) return;
    split->ToggleOrientation();
    // The style takes what the split reports after the toggle, so the two agree whatever the split
    // made of the request.
    if (TWorkStyle *style = window->Style()) {
        style->MainPanel()->SetSplitOrient(split->Orientation());
        style->MainPanel()->SetPanels(split->Windows());
    }
}

void ToggleRestorePosition(TKestrom *window)
{
    TDatabus *bus = window->MainDataBus();
    if (!bus || !BusActive(window)) return;
    TDataTreeSetup *tree = bus->Style()->DataTree();
    tree->SetRestorePos(!tree->RestorePos());
    // The changed setting is saved with the bus right away; the menu entry is therefore enabled
    // only when the bus's URL allows saving.
    bus->Save();
}

// ---- layout watcher --------------------------------------------------------------------------

TLayoutWatcher::TLayoutWatcher(TKestrom *window)
    : QObject(window), m_window(window), m_settle(new QTimer(this))
{
    setObjectName(QStringLiteral("LayoutWatcher"));
    m_settle->setSingleShot(true);
    // Moves and resizes restart this timer, so ExitSizeMove runs after the window has been still
    // for kSettleDelay and not at every step of a drag.
    m_settle->setInterval(kSettleDelay);
    connect(m_settle, &QTimer::timeout, this, [this] { RunGuarded([this] { ExitSizeMove(); }); });
    // Remembered so that FontChanged can tell a switch to or from the "windows" style from a mere
    // change of font.
    m_themed = QApplication::style() && QApplication::style()->name() != QLatin1String("windows");
    window->installEventFilter(this);
    // A filter on the application object also receives the events sent to other objects, which is
    // why eventFilter compares the watched object first.
    qApp->installEventFilter(this);
    if (QTabBar *book = window->BookTabSet()) {
        // Without this Qt would not deliver drag events to the tab bar, and BookTabDragEvent would
        // never see a column.
        book->setAcceptDrops(true);
        book->installEventFilter(this);
    }
    ArmClock();
}

TLayoutWatcher::~TLayoutWatcher()
{
    // The queued calls capture this object, so they must not outlive it.
    CancelQueuedCalls(this);
    if (m_clockFd >= 0) ::close(m_clockFd);
}

// The first call creates the timer and its notifier, later ones only arm the timer again. A
// negative descriptor means that it has not been created.
void TLayoutWatcher::ArmClock()
{
    if (m_clockFd < 0) {
        m_clockFd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_clockFd < 0) return; // no clock watch on this system: time changes go unnoticed
        m_clockNotifier = new QSocketNotifier(m_clockFd, QSocketNotifier::Read, this);
        connect(m_clockNotifier, &QSocketNotifier::activated, this,
                [this] { RunGuarded([this] { ClockSignalled(); }); });
    }
    // A timer far in the future that the kernel cancels whenever the clock is set.
    itimerspec farAway{};
    // The expiry only has to be out of reach: the wake-up wanted here is the cancellation. That
    // needs an absolute time on the real-time clock, hence CLOCK_REALTIME above and both flags
    // below.
    farAway.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
    ::timerfd_settime(m_clockFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &farAway, nullptr);
}

void TLayoutWatcher::ClockSignalled()
{
    quint64 expirations = 0;
    // A timerfd read needs an 8-byte buffer. The descriptor does not block, so a wake-up with
    // nothing to read fails with another error and is not taken for a clock change.
    const ssize_t got = ::read(m_clockFd, &expirations, sizeof expirations);
    // Evaluated before ArmClock, whose system call may overwrite errno.
    const bool cancelled = got < 0 && errno == ECANCELED;
    ArmClock();
    if (cancelled) TimeChanged();
}

void TLayoutWatcher::TimeChanged()
{
    // Posted with this object as the owner, which is what lets the destructor withdraw the call.
    GetProcQueue()->PostCall(this, nullptr, [this] {
        if (TDatePanel *panel = m_window->DatePanel()) panel->update();
        m_window->update();
        // The bus's own task for the event, if it has one, runs before the OnTimeChanged hook.
        if (TDatabus *bus = m_window->MainDataBus())
            if (TProTask *task = bus->TaskEvent(bteOnTimeChanged)) bus->RunEventTask(task);
        if (OnTimeChanged) OnTimeChanged();
    });
}

void TLayoutWatcher::ExitSizeMove()
{
    TSplitPan *split = m_window->MainSplitPan();
    if (!split) return;
    // The split is corrected even for a hidden window, but the values below are stored only for a
    // visible one.
    split->FixBalance();
    if (!m_window->isVisible()) return;
    TWindowInfo *placement = m_window->Style()->Window();
    // This is the balance that eventFilter puts back after a window state change.
    placement->SetBalance(split->Balance());
    // The placement is stored only for a floating window in its normal state, so a maximized,
    // minimized or full-screen geometry does not replace the normal one.
    if (m_window->Floating() && !m_window->IsFullScreen() &&
        !(m_window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        SaveDialogPlacement(placement, m_window);
}

// Called only when the watched object is the book tab bar, so that bar is known to exist. Events
// other than the three drag types return false and reach the bar as usual.
bool TLayoutWatcher::BookTabDragEvent(QEvent *event)
{
    if (event->type() != QEvent::DragEnter && event->type() != QEvent::DragMove &&
        event->type() != QEvent::Drop)
        return false;
    // The enter and move events derive from QDropEvent, so the cast is valid for all three types
    // let through above.
    auto *drag = static_cast<QDropEvent *>(event);
    QTabBar *tabs = m_window->BookTabSet();
    TMonoGrid *grid = m_window->DetailGrid();
    // The index is -1 when the pointer is beside the tabs, which the test below refuses.
    const int target = tabs->tabAt(drag->position().toPoint());
    // A column the detail grid is dragging may go to another tab than the current one.
    const bool accepted = grid && grid->IsColumnDragInProgress() &&
                          drag->mimeData()->hasFormat(TMonoGrid::kColumnDragFormat) &&
                          tabs->currentIndex() >= 0 && target >= 0 &&
                          target != tabs->currentIndex();
    if (!accepted) {
        drag->ignore();
        // A refused drag is still reported as handled, so the tab bar itself does not get to
        // answer it.
        return true;
    }
    drag->acceptProposedAction();
    if (event->type() == QEvent::Drop) {
        const QPoint at = tabs->mapToGlobal(drag->position().toPoint());
        RunGuarded([&] { DropColumnOnBookTab(m_window, target, at); });
    }
    return true;
}

void TLayoutWatcher::FontChanged()
{
    const bool themed =
        QApplication::style() && QApplication::style()->name() != QLatin1String("windows");
    if (themed == m_themed) return;
    // Stored before events are processed, so a further call arriving in between finds the new
    // state and returns early.
    m_themed = themed;
    QApplication::processEvents();
    QThread::msleep(50);
    try {
        if (ZQ) ZQ->RefreshShellImages();
        if (TBusCoolBar *bar = m_window->CoolBar()) bar->update();
        if (QTabBar *tabs = m_window->BookTabSet()) tabs->update();
    } catch (...) {
        // Pictures that cannot be refreshed after a theme change keep their old look.
    }
}

// Sorts events by receiver: the application object for font changes, the book tabs for column
// drags and the window for the rest. Of the window's events only a plain F1 is kept back; the
// others still reach the window.
bool TLayoutWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp) {
        // FontChanged processes events and sleeps, so it is queued instead of running inside the
        // delivery of this event.
        if (event->type() == QEvent::ApplicationFontChange)
            GetProcQueue()->PostCall(this, nullptr, [this] { FontChanged(); });
        return false;
    }
    if (watched == m_window->BookTabSet()) return BookTabDragEvent(event);
    if (watched != m_window) return false;
    switch (event->type()) {
        case QEvent::WindowStateChange: {
            const auto *change = static_cast<QWindowStateChangeEvent *>(event);
            const Qt::WindowStates now = m_window->windowState();
            // The stored balance is applied again when, say, a maximized window returns to normal,
            // but not when the window comes back from being minimized.
            if (now != change->oldState() && !(change->oldState() & Qt::WindowMinimized)) {
                const int balance = m_window->Style()->Window()->Balance();
                if (balance > kBalanceFromBars && m_window->MainSplitPan())
                    RunGuarded([&] { m_window->MainSplitPan()->SetBalance(balance); });
            }
            break;
        }
        case QEvent::Move:
        case QEvent::Resize:
            // Starting a running timer begins its delay anew; a hidden window does not start it at
            // all.
            if (m_window->isVisible()) m_settle->start();
            break;
        case QEvent::WindowIconChange:
            if (!m_clearingIcon && !m_window->windowIcon().isNull() &&
                m_window->windowIcon().cacheKey() != QApplication::windowIcon().cacheKey()) {
                // The window shows the program's icon; the tray follows it.
                m_clearingIcon = true;
                // With an empty icon of its own the window falls back to the application's icon.
                // The call raises another icon change from inside this one; the flag keeps that
                // nested event from clearing again and from updating the tray, which the outer
                // event does afterwards.
                m_window->setWindowIcon(QIcon());
                m_clearingIcon = false;
            }
            if (!m_clearingIcon && m_window->IsTrayIconShown())
                RunGuarded([this] { m_window->UpdateTrayIcon(); });
            break;
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
                QWidget *control = QApplication::focusWidget();
                bool shown = false;
                // The small help is tried first, for the focused control or else for the window;
                // the help file hook is used only if it showed nothing.
                RunGuarded([&] { shown = GetMiniHelp().ShowFor(control ? control : m_window); });
                if (!shown && TUHForm::HelpFileHook())
                    RunGuarded(
                        [&] { TUHForm::HelpFileHook()(TUHForm::ControlHelpContext(control)); });
                // F1 counts as handled even when neither kind of help had anything to show.
                return true;
            }
            break;
        }
        default:
            break;
    }
    return false;
}

// ---- installation ----------------------------------------------------------------------------

void InstallLayoutCommands(TKestrom *window)
{
    // No pointer is kept because the watcher makes itself a child of the window, which deletes it.
    new TLayoutWatcher(window);
    if (TMonoGrid *grid = window->DetailGrid())
        grid->OnColumnMoved = [window](TMonoGrid *, int from, int to) {
            DetailGridColumnMoved(window, from, to);
        };
    if (auto *view = window->findChild<QMenu *>(QStringLiteral("mi_View"))) {
        QAction *theme = view->addAction(LexiconText(308));
        theme->setObjectName(QStringLiteral("mi_Theme"));
        // State is refreshed each time the menu opens, since the bus may have become active or
        // inactive since. The action is the connection's context, so the connection ends with it.
        QObject::connect(view, &QMenu::aboutToShow, theme, [window, theme] {
            theme->setVisible(!RunFromTempFolder);
            theme->setEnabled(!RunFromTempFolder && BusActive(window));
        });
        QObject::connect(theme, &QAction::triggered, window, [window, theme] {
            RunGuarded([&] { RunThemeEditor(window, theme->text()); });
        });
    }
    if (auto *view = window->findChild<QMenu *>(QStringLiteral("mi_View"))) {
        // The split's orientation and whether the tree comes back where it was left.
        QAction *orient = view->addAction(QString());
        orient->setObjectName(QStringLiteral("mi_Orient"));
        QAction *restore = view->addAction(LexiconText(307));
        restore->setObjectName(QStringLiteral("mi_RestorePos"));
        restore->setCheckable(true);
        QObject::connect(view, &QMenu::aboutToShow, orient, [window, orient, restore] {
            TSplitPan *split = window->MainSplitPan();
            orient->setText(split ? split->GetOrientationCaption() : QString());
            // Turning the split makes sense only while both panes are shown, so the entry
            // disappears otherwise.
            orient->setVisible(split && split->isVisible() && split->Windows() == spBoth);
            TDatabus *bus = window->MainDataBus();
            restore->setVisible(!RunFromTempFolder);
            restore->setEnabled(!RunFromTempFolder && BusActive(window) && bus->URL() &&
                                bus->URL()->CanSave());
            // The check mark is read from the stored setting at every opening, so it shows what
            // ToggleRestorePosition left there and not just the last click.
            restore->setChecked(bus && bus->Style()->DataTree()->RestorePos());
        });
        QObject::connect(orient, &QAction::triggered, window,
                         [window] { RunGuarded([window] { ToggleSplitOrientation(window); }); });
        QObject::connect(restore, &QAction::triggered, window,
                         [window] { RunGuarded([window] { ToggleRestorePosition(window); }); });
    }
    if (auto *viewMenu = window->findChild<QMenu *>(QStringLiteral("mi_View"))) {
        auto *panels = new QAction(LexiconText(290), viewMenu);
        // The entry has the same object name as its menu. The lookups of the menu still work
        // because findChild<QMenu *> also filters by type.
        panels->setObjectName(QStringLiteral("mi_View"));
        // Goes in front of the first entry; in an empty menu value(0) is null, and insertAction
        // then appends.
        viewMenu->insertAction(viewMenu->actions().value(0), panels);
        QObject::connect(viewMenu, &QMenu::aboutToShow, panels, [window, panels] {
            panels->setVisible(bool(DialogServices().EditViewSettingsDialog));
            panels->setEnabled(BusActive(window));
        });
        QObject::connect(panels, &QAction::triggered, window,
                         [window] { RunGuarded([window] { EditViewSettings(window); }); });
    }
    // The page tab sets from the keyboard.
    const struct {
        const char *name;
        QKeySequence keys;
        // NextTab takes a second parameter, so its two entries wrap it in lambdas that fix the
        // direction; ToggleTabSet fits as it is.
        std::function<void(TKestrom *)> run;
    } keys[] = {
        {"ToggleTabSetUp", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Up), ToggleTabSet},
        {"ToggleTabSetDown", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Down), ToggleTabSet},
        {"NextTab", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Right),
         [](TKestrom *w) { NextTab(w); }},
        {"PriorTab", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Left),
         [](TKestrom *w) { NextTab(w, true); }},
    };
    for (const auto &k : keys) {
        auto *action = new QAction(window);
        action->setObjectName(QString::fromLatin1(k.name));
        action->setShortcut(k.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        // These actions appear in no menu here; adding them to the window is what makes their
        // shortcuts work.
        window->addAction(action);
        // Copied for the lambda, because the table is gone once this function returns.
        auto run = k.run;
        QObject::connect(action, &QAction::triggered, window,
                         [window, run] { RunGuarded([&] { run(window); }); });
    }
    if (QMenu *status = window->StatusMenu()) {
        auto *view = new QAction(LexiconText(240), status);
        view->setObjectName(QStringLiteral("mi_StatusView"));
        status->insertAction(status->actions().value(0), view);
        // Hidden when no property dialog is installed and greyed while no bus is active, the same
        // two conditions under which EditStatusSettings would do nothing.
        QObject::connect(status, &QMenu::aboutToShow, view, [window, view] {
            view->setVisible(bool(DialogServices().ShowPropertyDialog));
            view->setEnabled(BusActive(window));
        });
        QObject::connect(view, &QAction::triggered, window,
                         [window] { RunGuarded([window] { EditStatusSettings(window); }); });
    }
}

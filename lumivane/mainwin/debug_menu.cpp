/*
 * Builds the Debug menu and runs its commands: timed walks through a table, test records, chains
 * of program clones, bus file import and examination, shutdown, and a picture of the window. The
 * menu is created hidden, and ShowDebugMenu decides later whether it appears; the functions that
 * need it again find it by its object name. Handlers run inside RunGuarded, and work that must
 * wait for the current event to finish is put off with a zero timer. A clone chain runs across
 * processes: the menu item launches the first clone, and StartCloneChain in each clone launches
 * the next.
 */
#include "lumivane/mainwin/debug_menu.h"

#include "lumivane/controls/control_pictures.h"
#include "lumivane/controls/shell_services.h"
#include "lumivane/designer/bus_file_threads.h"
#include "lumivane/designer/input_dialogs.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/proc_monitors.h"
#include "lumivane/mainwin/debug_sql_items.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/window_messages.h"
#include "lumivane/foundation/winver_time.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/nodes/data_node.h"
#include "platform/db/dataset.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/exceptions.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>

namespace {

constexpr int kMsgHalt = 50034;
constexpr int kMsgStartLeapFrog = 50113;
constexpr int kMsgReadOnlyNode = 50209;
constexpr int kMsgWalkTime = 50400;
constexpr int kMsgAddTenRecords = 61001;
constexpr int kLexTest = 81;
constexpr int kLexRecordCount = 213;

// Relies on the object name that AddDebugMenu sets; the two strings must stay the same. Null until
// the menu has been added, so callers test for it.
QMenu *DebugMenuOf(const TKestrom *window)
{
    return window->findChild<QMenu *>(QStringLiteral("DebugMenu"));
}

// The selected node when it is a data node other than an agile one.
TDataNode *PlainNode(const TKestrom *window)
{
    auto *node = dynamic_cast<TDataNode *>(window->MainDataBus()->SelectedNode());
    return node && !dynamic_cast<TAgileNode *>(node) ? node : nullptr;
}

// An empty click function leaves the item unconnected. Items whose handler needs their own action,
// for its caption, are made that way and connected by the caller afterwards.
QAction *AddItem(QMenu *menu, const char *name, const char *caption, std::function<void()> click)
{
    QAction *item = menu->addAction(QString::fromLatin1(caption));
    item->setObjectName(QString::fromLatin1(name));
    if (click)
        QObject::connect(item, &QAction::triggered, menu,
                         [click = std::move(click)] { RunGuarded([&] { click(); }); });
    return item;
}

// The caption without its hot key mark and trailing dots.
QString PlainCaption(const QAction *item)
{
    QString text = item->text();
    // "&Save As..." becomes "Save As".
    text.remove(QLatin1Char('&'));
    while (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

// Walks the current table from its last record backwards (up) or from its first forwards,
// then tells how long the walk took.
void TimedWalk(TKestrom *window, QAction *item, bool up)
{
    TDatabus *bus = window->MainDataBus();
    TDataNode *node = PlainNode(window);
    // The walk uses the bus's current table, while the plain node supplies the label and has to
    // exist as well.
    TDataSet *table = bus->GetCurrentTable();
    if (!node || !table) return;
    // Paints at once what the closed menu had covered, so that this work doesn't fall into the
    // measured time.
    window->repaint();
    // The jump to the starting end happens before the clock is read and is not part of the result.
    if (up)
        table->Last();
    else
        table->First();
    const long double start = PerfCounterNow();
    // The row function is empty, so the time is that of the iteration itself.
    IterateRowsModal(
        table, {}, PlainCaption(item), [] {},
        node->DisplayLabel() + QStringLiteral(" - ") + LexiconText(kLexTest), QString(), false, up,
        false, true);
    GetPrompter()->Inform({kMsgWalkTime, PlainCaption(item),
                           QString::number(double(PerfElapsedMsRounded(start)), 'f', 3)});
}

} // namespace

void GenerateTestRecords(TKestrom *window, int count)
{
    TDataNode *node = PlainNode(window);
    // The count dialog allows 0, which ends here without a message.
    if (count <= 0 || !node) return;
    // A read-only node is refused with a message before anything is generated.
    if (node->GetReadOnly()) {
        GetPrompter()->Inform({kMsgReadOnlyNode, node->DisplayLabel()});
        return;
    }
    // A break request left over from an earlier run would otherwise still stand when the
    // generation starts.
    BreakRequested = false;
    node->GenerateTestRecords(count);
}

void SaveFormImage(TKestrom *window, const QString &fileName)
{
    QMenu *menu = DebugMenuOf(window);
    // The menu's present state is kept, because it may have been hidden already and must then stay
    // hidden after the picture.
    const bool shown = menu && menu->menuAction()->isVisible();
    if (menu) menu->menuAction()->setVisible(false);
    // Runs also when saving throws, so that a failed picture can't cost the window its Debug menu.
    const auto restore = qScopeGuard([menu, shown] {
        if (menu) menu->menuAction()->setVisible(shown);
    });
    SaveControlAsJpeg(fileName, window, 0);
}

void StartCloneChain(TKestrom *window)
{
    // Once the window is the program's main form.
    QPointer<TKestrom> alive(window);
    // The zero timer fires only after control is back in the event loop. The window can be gone by
    // then, which the guarded pointer shows.
    QTimer::singleShot(0, window, [alive] {
        if (!alive || !alive->IsMainInstance()) return;
        int index = 0;
        QString next;
        // A process that wasn't started as a clone has no clone information and leaves here, so
        // the function can be called for any window.
        if (!GetCloneInfo(index, next)) return;
        // Staggers the windows so that they don't cover each other: index 3 moves its window to
        // 30, 30.
        alive->move(index * 10, index * 10);
        // An empty command line marks the end of the chain. A clone whose bus is not active starts
        // no successor either.
        if (!next.isEmpty() && alive->MainDataBus()->IsActive())
            RunGuarded([&] { LaunchCommandLine(next); });
    });
}

void ShowDebugMenu(TKestrom *window, bool styleHasDebug)
{
    // DesignerMode shows the menu by itself; DebugMode does so only together with a style that has
    // debugging.
    if (QMenu *menu = DebugMenuOf(window))
        menu->menuAction()->setVisible((DebugMode && styleHasDebug) || DesignerMode);
}

QMenu *AddDebugMenu(TKestrom *window, QMenuBar *menuBar)
{
    auto *menu = new QMenu(QStringLiteral("&Debug"), menuBar);
    menu->setObjectName(QStringLiteral("DebugMenu"));
    // Some handlers below keep this pointer instead of asking the window again, so the window must
    // keep the same bus for as long as the menu lives.
    TDatabus *bus = window->MainDataBus();
    QMenu *test = menu->addMenu(QStringLiteral("Test"));
    test->setObjectName(QStringLiteral("mi_Test"));
    QAction *up = AddItem(test, "mi_UPTrack", "Up-Tracking", {});
    QObject::connect(up, &QAction::triggered, menu,
                     [window, up] { RunGuarded([&] { TimedWalk(window, up, true); }); });
    QAction *down = AddItem(test, "mi_DownTrack", "Down-Tracking", {});
    QObject::connect(down, &QAction::triggered, menu,
                     [window, down] { RunGuarded([&] { TimedWalk(window, down, false); }); });
    QAction *recGen0 = AddItem(test, "mi_RecGen0", "Add 10 Records", [window] {
        TDataNode *node = PlainNode(window);
        // The number in the question and the one in the call below are separate literals and have
        // to be changed together.
        if (node && GetPrompter()->Confirm({kMsgAddTenRecords, 10, node->DisplayLabel()}))
            GenerateTestRecords(window, 10);
    });
    QAction *recGen1 = AddItem(test, "mi_RecGen1", "Add more Records", {});
    QObject::connect(recGen1, &QAction::triggered, menu, [window, recGen1] {
        RunGuarded([&] {
            // The value offered at first; the dialog accepts 0 to 1000000.
            int count = 1000;
            if (InputInteger(PlainCaption(recGen1), LexiconText(kLexRecordCount), count, 0, 1000000,
                             window))
                GenerateTestRecords(window, count);
        });
    });
    QAction *appClone = AddItem(test, "mi_AppClone", "Instantiation", {});
    QObject::connect(appClone, &QAction::triggered, menu, [window, appClone] {
        RunGuarded([&] {
            int count = 10;
            if (!InputInteger(PlainCaption(appClone), QStringLiteral("Clone Count (0 - 1000)"),
                              count, 0, 1000, window))
                return;
            ShowHourglass();
            const auto restore = qScopeGuard([] { RestoreCursor(); });
            // A count of 10 gives the "clone" switch the value "10.0". The item starts this one
            // process only; the others follow from StartCloneChain.
            LaunchCommandLine(
                CommandLineWithSwitch(QStringLiteral("clone"), QStringLiteral("%1.0").arg(count)));
        });
    });
    QAction *leapFrog = AddItem(test, "mi_LeapFrog", "Leap-Frog", {});
    QObject::connect(leapFrog, &QAction::triggered, menu, [window, leapFrog] {
        RunGuarded([&] {
            // The message is only posted, so the leap-frog is not started inside the menu's
            // handler.
            if (GetPrompter()->Confirm({kMsgStartLeapFrog, PlainCaption(leapFrog)}))
                PostWindowMessage(window, wmLeapFrog);
        });
    });
    menu->addSeparator();
    AddSQLMonitorItems(window, menu);
    menu->addSeparator();
    // Both file items start with an empty caption, which is filled in each time the menu is about
    // to show.
    QAction *importAll = AddItem(menu, "mi_ImportAll", "", [bus] {
        // Every bus file of a chosen folder is rewritten in the present format.
        QString folder = QFileInfo(bus->URL()->FullPath()).absolutePath();
        ImportBusFiles(folder);
    });
    QAction *examineAll = AddItem(menu, "mi_ExamineAll", "", [window, bus] {
        QString folder = QFileInfo(bus->URL()->FullPath()).absolutePath();
        // The folder of the main bus is the starting point, and the dialog writes the chosen one
        // back into the variable. Cancelling starts nothing.
        if (!TFolderDialog::BrowseForFolder(nullptr, ExamineFilesCaption(), folder)) return;
        // A new process of the program examines the folder; the folder is one argument.
        const QString program = FolderEnvironment().ProgramFile;
        // The arguments go as a list, so a folder name with spaces needs no quotes. A failed start
        // is raised as an exception, which reaches the RunGuarded that AddItem puts around the
        // handler.
        if (!QProcess::startDetached(program, {QStringLiteral("-examine"), folder},
                                     QFileInfo(program).absolutePath()))
            throw Exception(program + QStringLiteral(": could not be started"));
    });
    menu->addSeparator();
    AddItem(menu, "mi_Halt", "Shutdown", [window] {
        if (!GetPrompter()->Confirm({kMsgHalt, ProgramName()})) return;
        QPointer<TKestrom> alive(window);
        // Ending the program is put off until this handler has returned, as the window and the
        // menu that is still running it may go with the program.
        QTimer::singleShot(0, window, [alive] {
            if (alive) RunGuarded([&] { TerminateProgram(alive->MainDataBus()); });
        });
    });
    AddItem(menu, "mi_PrivateDir", "Open Private Folder", [] {
        ShowHourglass();
        const auto restore = qScopeGuard([] { RestoreCursor(); });
        OpenUserDataFolder();
    });
    AddItem(menu, "mi_FormImage", "Save Image", [window, bus] {
        // Found again by its object name after the first use, so the same dialog serves every
        // later call.
        auto *dialog = window->findChild<QFileDialog *>(QStringLiteral("FormImageDialog"));
        if (!dialog) {
            // Made once and kept by the window.
            dialog = new QFileDialog(window);
            dialog->setObjectName(QStringLiteral("FormImageDialog"));
            dialog->setAcceptMode(QFileDialog::AcceptSave);
            dialog->setOption(QFileDialog::DontUseNativeDialog);
        }
        // Filter, suffix and suggested name are set on every call, since the bus's title may have
        // changed since the dialog was made.
        dialog->setNameFilter(QtFileFilter(GetJpegFilter()));
        dialog->setDefaultSuffix(GetJpegExtension());
        dialog->selectFile(MakeSafeFileName(bus->GetTitle(), 32));
        if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return;
        SaveFormImage(window, dialog->selectedFiles().constFirst());
    });
    // The states are worked out at each opening from the selected node and the bus. Adding records
    // needs a node that takes mass inserts, walking needs one with data, and each second item of a
    // pair copies the state of the first.
    QObject::connect(
        menu, &QMenu::aboutToShow, menu,
        [window, bus, up, down, recGen0, recGen1, appClone, leapFrog, importAll, examineAll] {
            RunGuarded([&] {
                TDataNode *node = PlainNode(window);
                recGen0->setEnabled(node && node->CanMassInsert());
                recGen1->setEnabled(recGen0->isEnabled());
                up->setEnabled(node && node->HasData());
                down->setEnabled(up->isEnabled());
                importAll->setText(ImportFilesCaption());
                examineAll->setText(ExamineFilesCaption());
                // The program's configuration file is no bus to clone.
                appClone->setEnabled(bus->IsActive() && window->IsMainInstance() &&
                                     QFileInfo(bus->URL()->FullPath()) !=
                                         QFileInfo(AppConfigFileName()));
                // Leap-frog is offered only to a floating window with an active bus.
                leapFrog->setEnabled(window->Floating() && bus->IsActive());
            });
        });
    menuBar->addMenu(menu);
    // Hidden until ShowDebugMenu is called with the state of the modes.
    menu->menuAction()->setVisible(false);
    return menu;
}

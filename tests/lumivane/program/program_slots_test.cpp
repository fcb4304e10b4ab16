// After the real start-up every service slot and hook of the program is filled: by its part, or,
// for a part this version does not have, by a message on screen that says so.
#include "program_fixture.h"

#include "lumivane/controls/kbd_menu.h"
#include "lumivane/controls/uh_form.h"
#include "lumivane/designer/designer_hooks.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/foundation/logins.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/bus_opening.h"
#include "lumivane/mainwin/idle_lock.h"
#include "lumivane/mainwin/personal_config.h"
#include "lumivane/model/bus/bus_about.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/model/settings/services.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/tasks/bus_file_tasks.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/views/sub_app_hooks.h"
#include "platform/gui/guarded.h"
#include "platform/gui/menus.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

using ProgramSlotsTest = RealProgramTest;

// Checks which service slots and hooks are set once the real start-up has run, and what the user
// sees for a slot whose part is not built. ProgramSlots turns the global slots into names and
// flags; the first test takes that list inside host.RunMessageLoop and compares it with
// UnbuiltSlotNames, so both must spell a name alike. A slot passes when it is filled or when
// EmptyIsDefault marks emptiness as intended. The other two tests call single slots and look at
// the widgets they change or open.
struct TSlot {
    const char *Name;
    bool Filled;
    /// Left empty, the slot's caller does what the program wants (its documented default).
    bool EmptyIsDefault = false;
};

// Every slot the program's parts call through, as the running program has them. Left empty
// on purpose: the debugger key reads as up, user placements stay with the bus, and the program
// ends through the application's quit.
std::vector<TSlot> ProgramSlots()
{
    // The slots are read through references, but each bool() below is worked out at the time of
    // the call. The returned list is therefore a snapshot: a slot filled later still shows as
    // empty in it.
    const TDialogServiceSlots &d = DialogServices();
    const TIntegrationServiceSlots &i = IntegrationServices();
    const TTaskViewHooks &t = TaskViewHooks();
    const TIdleMeterSlots &idle = IdleMeterSlots();
    const TPersonalFrameSlots &frames = PersonalFrameSlots();
    // An entry with two values, such as Beep, has EmptyIsDefault false and must be filled. One
    // with a third value of true, such as PersonalFrameRead, may be empty without failing the
    // test. A new slot needs a line here, or no test notices that it is empty.
    return {
        {"CreatePromptDialog", bool(d.CreatePromptDialog)},
        {"CreateWaitDialog", bool(d.CreateWaitDialog)},
        {"CloseAllWaitDialogs", bool(d.CloseAllWaitDialogs)},
        {"IsWaitDialogShown", bool(d.IsWaitDialogShown)},
        {"CreateDesktopShortcut", bool(d.CreateDesktopShortcut)},
        {"CreateStartMenuShortcut", bool(d.CreateStartMenuShortcut)},
        {"ShowErrorBox", bool(d.ShowErrorBox)},
        {"Beep", bool(d.Beep)},
        {"BeginModalWait", bool(d.BeginModalWait)},
        {"InputPassword", bool(d.InputPassword)},
        {"PopupKeyboardMenu", bool(d.PopupKeyboardMenu)},
        {"KBDAdapter", bool(TKBDMenu::SettingsDialog())},
        {"DrawGaugeWithText", bool(d.DrawGaugeWithText)},
        {"DrawHorzBar", bool(d.DrawHorzBar)},
        {"DrawVertBar", bool(d.DrawVertBar)},
        {"DrawPieGauge", bool(d.DrawPieGauge)},
        {"DrawSpanBar", bool(d.DrawSpanBar)},
        {"CreatePictureDialog", bool(d.CreatePictureDialog)},
        {"StartExcelFileExport", bool(i.StartExcelFileExport)},
        {"StartExcelTableExport", bool(i.StartExcelTableExport)},
        {"StartHTMLFileExport", bool(i.StartHTMLFileExport)},
        {"StartRowByRowTransfer", bool(i.StartRowByRowTransfer)},
        {"StartSQLDMLExport", bool(i.StartSQLDMLExport)},
        {"StartTestDataGenerator", bool(i.StartTestDataGenerator)},
        {"StartTextFileExport", bool(i.StartTextFileExport)},
        {"CreateDevSpy", bool(i.CreateDevSpy)},
        {"CreateValueSpeller", bool(i.CreateValueSpeller)},
        // Without the spelling service the replacer shows message 50110.
        {"CheckWordAvailable", bool(i.CheckWordAvailable), true},
        {"GetModalSpeller", bool(i.GetModalSpeller), true},
        {"MarkedRows", bool(t.MarkedRows)},
        {"AllSelected", bool(t.AllSelected)},
        {"ClearMarks", bool(t.ClearMarks)},
        {"SelectRows", bool(t.SelectRows)},
        {"SelectedNode", bool(t.SelectedNode)},
        {"DebugKeyDown", bool(t.DebugKeyDown)},
        {"CloseFloatingForm", bool(t.CloseFloatingForm)},
        {"IdleRearm", bool(idle.Rearm)},
        {"IdleDisarmLock", bool(idle.DisarmLock)},
        {"IdleSetMinimumExitDelay", bool(idle.SetMinimumExitDelay)},
        {"IdleCheckUnlockPassword", bool(idle.CheckUnlockPassword)},
        {"PersonalFrameRead", bool(frames.Read), true},
        {"PersonalFrameWrite", bool(frames.Write), true},
        {"BurnFolderHook", bool(BurnFolderHook)},
        {"FeedbackHook", bool(FeedbackHook)},
        {"MiniHelpHook", bool(MiniHelpHook)},
        {"PickTextHook", bool(PickTextHook)},
        {"SelectTableNameHook", bool(SelectTableNameHook)},
        {"SelectDatabaseNameHook", bool(SelectDatabaseNameHook)},
        {"OpenBusFileHook", bool(OpenBusFileHook)},
        {"TextHeapHook", bool(TextHeapHook)},
        {"PropInspectorHook", bool(PropInspectorHook)},
        {"ReplacerHook", bool(ReplacerHook)},
        {"RunScriptHook", bool(RunScriptHook)},
        {"ConfigMemoHook", bool(ConfigMemoHook)},
        {"HelpTextHook", bool(HelpTextHook)},
        {"ApplicationExceptionHook", bool(ApplicationExceptionHook)},
        {"InputLatchLockHook", bool(InputLatchLockHook)},
        {"InputLatchUnlockHook", bool(InputLatchUnlockHook)},
        {"FindWordTokenHook", bool(FindWordTokenHook)},
        {"TextBetweenWordsHook", bool(TextBetweenWordsHook)},
        {"ShowShellHook", bool(ShowShellHook)},
        {"ArrowKeyHeldHook", bool(ArrowKeyHeldHook)},
        {"SubAppEditHook", bool(SubAppEditHook)},
        {"LoginDialogService", bool(LoginDialogService)},
        {"MainWindowLoginRequest", bool(MainWindowLoginRequest)},
        {"TerminateProgramService", bool(TerminateProgramService), true},
        {"ConFileSavedHook", bool(ConFileSavedHook)},
        {"TaskContextFactory", bool(TaskContextFactory)},
        {"ScriptHostFactory", bool(ScriptHostFactory)},
        {"GuiExceptionHandler", bool(GuiExceptionHandler)},
        {"RunPropertyDealer", bool(BusEditorSlots().RunPropertyDealer)},
        {"ChooseNode", bool(ProxySlots().ChooseNode)},
        {"BusUpdaterSlot", bool(BusUpdaterSlot())},
    };
}

TEST_F(ProgramSlotsTest, EverySlotIsFilledOrNamedAsNotInThisVersion)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    // Lives outside the lambda, so that the snapshot can still be judged after the window has
    // closed and the start-up has returned.
    std::vector<TSlot> programSlots;
    host.RunMessageLoop = [&] {
        // Taken here because the start-up has filled the slots by the time the message loop
        // begins.
        programSlots = ProgramSlots();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    // With an empty list the loop below would find nothing wrong, so a message loop that was never
    // entered has to fail here.
    ASSERT_FALSE(programSlots.empty());
    QStringList empty;
    // The names are gathered first, so that one failure reports all the empty slots together
    // instead of stopping at the first.
    for (const TSlot &slot : programSlots)
        if (!slot.Filled && !slot.EmptyIsDefault) empty << QString::fromLatin1(slot.Name);
    EXPECT_TRUE(empty.isEmpty()) << "empty programSlots: "
                                 << empty.join(QLatin1String(", ")).toStdString();
    // The list names only programSlots that exist, each once.
    const QStringList unbuilt = UnbuiltSlotNames();
    for (const QString &name : unbuilt) {
        // A name entered twice gives a count of 2 and fails, once for each of its places in the
        // list.
        EXPECT_EQ(unbuilt.count(name), 1) << name.toStdString();
        // A name that matches no entry of ProgramSlots fails here. This catches a slot that was
        // renamed in one list and not in the other.
        EXPECT_TRUE(std::any_of(programSlots.begin(), programSlots.end(), [&](const TSlot &s) {
            return name == QLatin1String(s.Name);
        })) << name.toStdString();
    }
}

// The mini help and the replacer are the program's own, installed at start-up.
TEST_F(ProgramSlotsTest, TheMiniHelpAndTheReplacerAreInstalledAtStartUp)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    QStringList unbuilt;
    QString replaced;
    QString helpShown;
    host.RunMessageLoop = [&] {
        // Read while the program runs, as the two hooks are, so that the list and the hooks
        // describe the same moment.
        unbuilt = UnbuiltSlotNames();
        QLineEdit edit(mainForm);
        edit.setText(QStringLiteral("abc"));
        // Selects one character from index 1, the 'b' of 'abc'. The replacer has to change only
        // the selection, so 'XY' gives 'aXYc', where replacing the whole text would give 'XY'.
        edit.setSelection(1, 1);
        ReplacerHook(&edit, QStringLiteral("XY"));
        replaced = edit.text();
        // The blanks at both ends are deliberate: the window is expected to show the text without
        // them.
        MiniHelpHook(&edit, QStringLiteral(" What this field holds. "));
        // The hook hands no window back, so the help is looked for among the top-level widgets. It
        // must be visible, because a hidden help window could carry an older text. This has to
        // come before the main window closes.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *help = dynamic_cast<TMiniHelpWindow *>(w); help && help->isVisible())
                helpShown = help->Text();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    // A filled slot alone does not prove much, since a slot for an unbuilt part is filled too, by
    // its message. Absence from this list is what tells the program's own hook from such a
    // stand-by.
    EXPECT_FALSE(unbuilt.contains(QStringLiteral("ReplacerHook")));
    EXPECT_FALSE(unbuilt.contains(QStringLiteral("MiniHelpHook")));
    EXPECT_FALSE(unbuilt.contains(QStringLiteral("CreatePictureDialog")));
    EXPECT_EQ(replaced, QStringLiteral("aXYc"));
    EXPECT_EQ(helpShown, QStringLiteral("What this field holds."));
}

// The menu commands whose part is not built tell the user so in a message on screen.
TEST_F(ProgramSlotsTest, AnUnbuiltSlotSaysSoOnScreen)
{
    IsInteractive = true;
    // The test needs a slot that is still unbuilt. Once shortcuts are built this stops it at once,
    // and another unbuilt slot has to take its place in the calls below.
    ASSERT_TRUE(UnbuiltSlotNames().contains(QStringLiteral("CreateDesktopShortcut")));
    // What is the title that begins the message, so it must match the message word for word:
    // 'Create Shortcut' gives 'Create Shortcut is not available in this version.'
    struct TCall {
        const char *What;
        std::function<void()> Call;
    };
    const std::vector<TCall> calls = {
        {"Create Shortcut", [] { DialogServices().CreateDesktopShortcut("a", "b", "c"); }},
        {"Add to Start Menu", [] { DialogServices().CreateStartMenuShortcut("a", "b", "c"); }},
    };
    for (const TCall &call : calls) {
        // Declared inside the loop so that each call starts with an empty text. A call that shows
        // no dialog then fails the comparison instead of passing on the text of the call before.
        QString shown;
        // Armed anew for each call and before it, since the message is modal and the call returns
        // only after the button is clicked.
        WhenModal([&](QWidget *dialog) {
            // The text is read before the click, because the click ends the dialog.
            shown = dialog->findChild<QLabel *>(QStringLiteral("RemarkBox"))->text();
            dialog->findChild<QPushButton *>(QStringLiteral("btnNo"))->click();
        });
        call.Call();
        EXPECT_EQ(shown, QString::fromLatin1(call.What) +
                             QStringLiteral(" is not available in this version."));
    }
}

} // namespace

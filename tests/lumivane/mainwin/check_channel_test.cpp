// A bus file opened from the temporary folder (a mail attachment, a download) goes through the
// main window's security warning before it opens: Cancel refuses it, "Do It" opens it with its
// macros cut off as the check box says, and "Save" first copies it to the chosen place.

#include "lumivane/forms/check_bus_dialog.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/mainwin/check_channel.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/views/roller.h"
#include "platform/gui/forms.h"
#include "platform/rtl/exceptions.h"
#include "tests/lumivane/model/bus_test_scope.h"
#include "tests/lumivane/model/trust_store_double.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// An unreadable file gives an empty array, the same as an empty file, so compare only when one
// side is known to have content.
QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test queues an answer for the warning, then loads a small bus with the check handler
// attached. The load blocks in the modal dialog until a timer fills it in and clicks.
class CheckChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        terminated = 0;
        TerminateProgramService = [this](TDatabus *) { ++terminated; };
        prompts = TPrompterDouble::Install();
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(Path("Downloads"));
        QDir().mkpath(Path("Work"));
        // The form owns the bus and frees it when SetUp ends; only the written file is left for
        // the tests.
        TForm form(nullptr);
        TDatabus *bus = TDatabus::CreateNamed(&form);
        bus->SetTitle(QStringLiteral("Sales"));
        // A bus with something to show.
        auto *folder = new TFolder(bus);
        folder->SetName(QStringLiteral("Orders"));
        folder->NewGUID();
        folder->SetMasterNode(bus->RootFolder());
        WriteComponentFile(Path("Downloads/sales.zqm"), bus, QString());
    }
    void TearDown() override
    {
        // These settings are shared by the whole process, and the dialog runner may hold
        // references to a finished test's locals. Each is put back so the next test starts clean.
        TZqSaveDialog::Runner() = nullptr;
        TPrompterDouble::Uninstall();
        SetClosingFlag(false);
        TerminateProgramService = nullptr;
    }
    QString Path(const QString &name) const { return m_dir.filePath(name); }
    /// Answers the next security warning: the action, the macro box, and OK or Cancel.
    void Answer(int action, bool lockMacros, bool ok)
    {
        // Call this before Load, once for each warning expected. The timer fires inside the
        // dialog's own event loop and tries again every 10 ms until the warning is the active,
        // visible modal window. The lambda copies the arguments because this method has returned
        // by then.
        auto *timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [=, this] {
            auto *dialog = dynamic_cast<TCheckBusDlg *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) return;
            // Stopped before the click, so one call answers one dialog. The timer is in the middle
            // of its own signal here, so it is deleted later rather than at once.
            timer->stop();
            timer->deleteLater();
            // Read before anything is set, so the tests see the state the dialog opened with.
            shownTitle = dialog->App()->text();
            shownAction = dialog->Action();
            shownLock = dialog->LckMacro()->isChecked();
            dialog->SetAction(action);
            dialog->LckMacro()->setChecked(lockMacros);
            (ok ? dialog->OkButton() : dialog->CancelButton())->click();
        });
        timer->start();
    }
    /// Loads the downloaded bus as the main window's bus does; true when it loaded.
    bool Load(TForm &form, TDatabus *&bus)
    {
        bus = new TDatabus(&form);
        // Must be attached before loading, as the check runs during the load.
        bus->OnCheckChannel = MainDataBusCheckChannel;
        // A refusal may arrive as EAbort, which counts as not loaded. Other exceptions pass
        // through and fail the test. The bus stays with the form either way, so the caller can
        // still inspect it.
        try {
            return bus->LoadFromFile(Path("Downloads/sales.zqm"));
        } catch (const EAbort &) {
            return false;
        }
    }

    QTemporaryDir m_dir; // in the system's temporary folder
    // Being members, the scope and the store exist before SetUp builds its bus and last until
    // after TearDown.
    TBusTestScope m_scope;
    TTrustStoreDouble store;
    TPrompterDouble *prompts = nullptr;
    int terminated = 0;
    QString shownTitle;
    // Stays at -1 if no warning was answered, so a missing dialog can't pass for a shown choice.
    int shownAction = -1;
    bool shownLock = false;
};

} // namespace

TEST_F(CheckChannelTest, CancelRefusesTheBus)
{
    // The action is set to open, yet Cancel is clicked: the button decides, not the chosen action.
    Answer(TCheckBusDlg::caOpen, true, false);
    TForm form(nullptr);
    TDatabus *bus = nullptr;
    EXPECT_FALSE(Load(form, bus));
    EXPECT_EQ(shownTitle, QStringLiteral("Sales"));
    // It starts with the safe choices: save with a shortcut, macros cut off.
    EXPECT_EQ(shownAction, int(TCheckBusDlg::caSaveAndShortcut));
    EXPECT_TRUE(shownLock);
    EXPECT_EQ(terminated, 1);
}

TEST_F(CheckChannelTest, DoItOpensTheBusWithItsMacrosAsTheBoxSays)
{
    // The box starts ticked, so the round with false proves that clearing it reaches the bus's
    // permissions.
    for (const bool lock : {true, false}) {
        SCOPED_TRACE(lock);
        Answer(TCheckBusDlg::caOpen, lock, true);
        TForm form(nullptr);
        TDatabus *bus = nullptr;
        ASSERT_TRUE(Load(form, bus));
        EXPECT_EQ(bus->Permission()->LockMacros(), lock);
        EXPECT_EQ(bus->URL()->FullPath(), Path("Downloads/sales.zqm"));
        EXPECT_EQ(terminated, 0);
    }
}

TEST_F(CheckChannelTest, SaveCopiesTheBusAndGoesOnFromTheCopy)
{
    // This folder lies under the same temporary folder as the download, yet each round queues a
    // single answer: the copy has to open without a second warning.
    const QString target = Path("Work/sales-copy.zqm");
    QStringList shortcuts;
    // The service is shared, so the original is kept here and put back after the loop.
    auto savedShortcut = DialogServices().CreateDesktopShortcut;
    DialogServices().CreateDesktopShortcut = [&](const QString &file, const QString &,
                                                 const QString &name) {
        shortcuts << file + QLatin1Char('|') + name;
    };
    // Stands in for the save dialog: true means the user accepted the file name.
    TZqSaveDialog::Runner() = [&](TZqSaveDialog *dialog) {
        dialog->SetFileName(target);
        return true;
    };
    struct Case {
        int action;
        int shortcuts;
    } cases[] = {{TCheckBusDlg::caSave, 0}, {TCheckBusDlg::caSaveAndShortcut, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        // Removes the last round's copy, so the comparison below can't succeed on an old file.
        QFile::remove(target);
        shortcuts.clear();
        Answer(c.action, true, true);
        TForm form(nullptr);
        TDatabus *bus = nullptr;
        ASSERT_TRUE(Load(form, bus));
        // Equal bytes show that the file itself was copied, not written anew from the loaded bus.
        EXPECT_EQ(ReadBytes(target), ReadBytes(Path("Downloads/sales.zqm")));
        EXPECT_EQ(bus->URL()->FullPath(), target);
        EXPECT_EQ(shortcuts.size(), c.shortcuts);
        // The shortcut points to the copy but takes its name from the bus title, giving "Sales"
        // and not "sales-copy".
        if (c.shortcuts) EXPECT_EQ(shortcuts.value(0), target + QStringLiteral("|Sales"));
    }
    DialogServices().CreateDesktopShortcut = savedShortcut;
}

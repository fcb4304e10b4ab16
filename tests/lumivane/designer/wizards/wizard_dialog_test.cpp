// The wizard dialog: its size, the page stepping over disabled pages, the persistent mode, the
// messages of an empty and of a refused close, its keys and messages, its form events, its
// cache rule and the banner of the wizard task.
#include "lumivane/designer/wizard_dialog.h"

#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/foundation/window_messages.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/tasks/pro_task.h"
#include "tests/screenshots.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

/// A task that notes its runs in a shared log.
class TNotingTask : public TProTask {
public:
    // The log is borrowed, so it must outlive the task. Several tasks share one list, which makes
    // the order across tasks visible.
    TNotingTask(QStringList *log, const QString &mark) : TProTask(nullptr), m_log(log), m_mark(mark)
    {}

protected:
    void Perform() override { *m_log << m_mark; }

private:
    QStringList *m_log;
    QString m_mark;
};

// The wizard sits in a QPointer, because a test or the dialog itself may free it. The pointer then
// turns null, and both TearDown and RunModal check for that state.
class WizardDialogTest : public ::testing::Test {
protected:
    // Installed before a wizard exists, so its questions are recorded in Records and answered from
    // the queued Answers instead of blocking the test.
    void SetUp() override { prompts = TPrompterDouble::Install(); }
    void TearDown() override
    {
        // Deleting null does nothing, so this also suits tests that have already freed their
        // wizard.
        delete wizard.data();
        // The hook is shared by all wizards of the process. Without the reset, the choice of one
        // test would carry over to the next.
        TWizardDlg::CanCacheFormHook() = nullptr;
        TPrompterDouble::Uninstall();
    }

    /// A wizard of `count` plain pages named "Page N".
    TWizardDlg *MakeWizard(int count)
    {
        // Assigning here drops the previous pointer without deleting its wizard. A test that makes
        // several must therefore free each one first, as the loops below do.
        wizard = new TWizardDlg(nullptr);
        for (int i = 0; i < count; ++i) {
            auto *page = new QLabel(QStringLiteral("Page %1").arg(i));
            page->setObjectName(QStringLiteral("Page%1").arg(i));
            wizard->AddPage(page, QStringLiteral("Title %1").arg(i));
        }
        return wizard;
    }

    /// Shows the wizard modally and runs `steps` inside its loop; the modal result.
    int RunModal(std::function<void()> steps)
    {
        // The timer is queued before the modal loop starts and fires inside it. With the wizard as
        // its context, it is dropped if the wizard is destroyed first.
        QTimer::singleShot(0, wizard.data(), [this, steps] {
            steps();
            // Whatever the steps left open is cancelled without a question.
            if (wizard && wizard->isVisible()) {
                // A cancel may ask whether to close, so the Yes must be waiting before the click.
                // Without this way out, steps that leave the window open would hang the test in
                // the modal loop. A disabled Cancel ignores the click, so steps ending in that
                // state must close the wizard themselves.
                prompts->Answers.push_back({kPromptYes});
                wizard->CancelButton()->click();
            }
        });
        // The tests below expect 1 after Do It, 2 after a cancel and 3 when there are no pages.
        return wizard->ShowModalWizard();
    }

    TPrompterDouble *prompts = nullptr;
    QPointer<TWizardDlg> wizard;
};

TEST_F(WizardDialogTest, HasItsSizeAndMinimumAndApplyWidensTheMinimum)
{
    MakeWizard(2);
    EXPECT_EQ(wizard->size(), QSize(527, 373));
    EXPECT_EQ(wizard->minimumSize(), QSize(420, 280));
    // The window is not shown yet, so isVisible would be false for every button. isHidden tells
    // whether the button itself was hidden.
    EXPECT_TRUE(wizard->ApplyButton()->isHidden());

    TWizardDialog settings;
    // Infinite repetition brings in the Apply button, raises the minimum width from 420 to 470 and
    // labels the cancel button Close.
    settings.SetRepetition(drpInfinite);
    settings.SetSkipCheckPage(true);
    wizard->SetSettings(&settings);
    RunModal([this] {
        EXPECT_EQ(wizard->minimumWidth(), 470);
        EXPECT_FALSE(wizard->ApplyButton()->isHidden());
        EXPECT_EQ(wizard->PriorButton()->text(), QStringLiteral("&Back"));
        EXPECT_EQ(wizard->NextButton()->text(), QStringLiteral("&Next"));
        EXPECT_EQ(wizard->DoItButton()->text(), QStringLiteral("&Do It"));
        EXPECT_EQ(wizard->CancelButton()->text(), QStringLiteral("&Close"));
        EXPECT_EQ(wizard->NextButton()->toolTip(), QStringLiteral("Next (Ctrl+Enter)"));
        EXPECT_TRUE(SaveScreenshot(wizard->grab(), QStringLiteral("wizard_dialog.png")));
    });
}

TEST_F(WizardDialogTest, NextAndBackSkipDisabledPages)
{
    MakeWizard(4);
    // The enabled state of the page widget is what the stepping looks at. With pages 1 and 2 off,
    // Next goes from 0 to 3 and Back from 3 to 0.
    wizard->PageForm(1)->setEnabled(false);
    wizard->PageForm(2)->setEnabled(false);
    QList<int> shown;
    wizard->OnPageChanged = [&](int page) { shown << page; };
    RunModal([&] {
        EXPECT_EQ(wizard->CurrentPage(), 0);
        EXPECT_FALSE(wizard->PriorButton()->isEnabled());
        EXPECT_FALSE(wizard->DoItButton()->isEnabled());
        wizard->NextButton()->click();
        EXPECT_EQ(wizard->CurrentPage(), 3) << "pages 1 and 2 are skipped";
        EXPECT_EQ(wizard->TipBar()->text(), QStringLiteral("Title 3"));
        EXPECT_TRUE(wizard->DoItButton()->isEnabled()) << "without a check page 3 is the last";
        EXPECT_FALSE(wizard->NextButton()->isEnabled());
        wizard->PriorButton()->click();
        EXPECT_EQ(wizard->CurrentPage(), 0);
    });
    // The first 0 comes from showing the wizard, before a button is clicked. The skipped pages are
    // not reported at all.
    EXPECT_EQ(shown, (QList<int>{0, 3, 0}));
}

TEST_F(WizardDialogTest, TheCheckPageListsEachPagesLinesBetweenRules)
{
    MakeWizard(0);
    // The seventh argument writes the page's lines for the check page. The empty braces leave out
    // the callbacks before it.
    wizard->AddPage(new QLabel(QStringLiteral("a")), QStringLiteral("A"), {}, {}, {}, {},
                    [](TStrings &lines) { lines.Add(QStringLiteral("first")); });
    wizard->AddPage(new QLabel(QStringLiteral("b")), QStringLiteral("B"));
    wizard->AddPage(new QLabel(QStringLiteral("c")), QStringLiteral("C"), {}, {}, {}, {},
                    [](TStrings &lines) { lines.Add(QStringLiteral("third")); });
    TWizardDialog settings; // the check page is shown
    wizard->SetSettings(&settings);
    // The entry has the form number=text. It goes in before the run, so the tip can be found when
    // the check page opens.
    prompts->Catalogue().Add(QStringLiteral("50160=Check, then Do It."));
    RunModal([&] {
        wizard->NextButton()->click();
        wizard->NextButton()->click();
        // Page 2 is the last one added, but the check page follows as page 3, so Do It has to wait
        // for one more Next.
        EXPECT_FALSE(wizard->DoItButton()->isEnabled()) << "the check page is still ahead";
        wizard->NextButton()->click();
        EXPECT_EQ(wizard->CurrentPage(), 3);
        EXPECT_TRUE(wizard->DoItButton()->isEnabled());
        // Page B has no writer and leaves neither a line nor a rule. The two pages that write are
        // thus parted by a single rule of 170 characters.
        EXPECT_EQ(wizard->CheckText(), QStringLiteral("\nfirst\n") +
                                           QString(170, QLatin1Char('=')) +
                                           QStringLiteral("\nthird"));
        EXPECT_EQ(wizard->TipBar()->text(), QStringLiteral("Check, then Do It."))
            << "the end tip of message 50160";
    });
}

TEST_F(WizardDialogTest, DoItCommitsEveryPageInOrderThenTheWizard)
{
    MakeWizard(0);
    QStringList order;
    for (int i = 0; i < 2; ++i)
        wizard->AddPage(new QLabel, QString::number(i), {},
                        [&order, i] { order << QStringLiteral("page %1").arg(i); });
    wizard->OnDoIt = [&] { order << QStringLiteral("wizard"); };
    // No settings are given, so there is no check page. One Next reaches page 1, the last, and Do
    // It becomes available.
    const int result = RunModal([&] {
        wizard->NextButton()->click();
        wizard->DoItButton()->click();
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(order, (QStringList{"page 0", "page 1", "wizard"}));
    EXPECT_TRUE(prompts->Records.empty()) << "an OK close asks nothing";
}

TEST_F(WizardDialogTest, AWizardTaskThatRefusesKeepsTheWizardOpen)
{
    MakeWizard(1);
    bool allow = false;
    TWizardTaskSlots task;
    // The flag is captured by reference, so the steps can change the answer between two clicks on
    // the same wizard.
    task.CanDoIt = [&] { return allow; };
    wizard->SetWizardTask(task);
    const int result = RunModal([&] {
        // The only page is also the last, so Do It can be clicked without a Next. The refused
        // click leaves the modal loop running, and the result 1 comes from the second one.
        wizard->DoItButton()->click();
        EXPECT_TRUE(wizard->isVisible()) << "the can-do-it test refused";
        allow = true;
        wizard->DoItButton()->click();
    });
    EXPECT_EQ(result, 1);
}

TEST_F(WizardDialogTest, PersistentRestartsAtTheFirstPageAndCannotCancelThere)
{
    MakeWizard(2);
    TWizardDialog settings;
    settings.SetRepetition(drpPersistent);
    settings.SetSkipCheckPage(true);
    wizard->SetSettings(&settings);
    int applied = 0;
    // The fifth argument is the apply callback. The page joins after the settings as index 2, so
    // two clicks on Next are needed to reach Do It.
    wizard->AddPage(new QLabel, QStringLiteral("last"), {}, {}, [&] { ++applied; });
    RunModal([&] {
        EXPECT_EQ(wizard->CancelButton()->text(), QStringLiteral("&Cancel"));
        EXPECT_FALSE(wizard->CancelButton()->isEnabled()) << "not on the first page";
        wizard->NextButton()->click();
        EXPECT_TRUE(wizard->CancelButton()->isEnabled());
        wizard->CancelButton()->click();
        EXPECT_TRUE(wizard->isVisible());
        EXPECT_EQ(wizard->CurrentPage(), 0) << "Cancel restarts";
        wizard->NextButton()->click();
        wizard->NextButton()->click();
        wizard->DoItButton()->click();
        EXPECT_TRUE(wizard->isVisible()) << "Do It applies and restarts";
        EXPECT_EQ(wizard->CurrentPage(), 0);
        // The earlier Cancel restarted the wizard without applying, so only the Do It counts.
        EXPECT_EQ(applied, 1);
        // Back on page 0 Cancel is disabled, so the clean-up in RunModal could not end the loop.
        // The wizard holds a pointer to these settings, and the silent flag set here takes effect
        // for the close that follows.
        settings.SetSilent(true);
        wizard->close();
    });
}

TEST_F(WizardDialogTest, NoPagesShowsMessage50010AndGivesThree)
{
    MakeWizard(0);
    // Set on purpose, to see that a wizard without pages clears it and is not kept for reuse.
    wizard->CacheOnClose = true;
    // Called directly, since the wizard gives up before there is a page for any steps to work on.
    EXPECT_EQ(wizard->ShowModalWizard(), 3);
    EXPECT_EQ(prompts->Numbers(), std::vector<int>{50010});
    EXPECT_FALSE(wizard->CacheOnClose);
    EXPECT_FALSE(wizard->isVisible());
}

TEST_F(WizardDialogTest, ARefusedCloseAsks50253AndStaysOpen)
{
    MakeWizard(2);
    // The question names the caption without its accelerator mark and its trailing dots, so
    // "&Import..." is asked about as "Import".
    wizard->SetCaption(QStringLiteral("&Import..."));
    const int result = RunModal([&] {
        // The click asks at once and returns after the answer, so the answer must be queued first.
        prompts->Answers.push_back({kPromptNo});
        wizard->CancelButton()->click();
        EXPECT_TRUE(wizard->isVisible()) << "No keeps it open";
        // A failed ASSERT leaves only this lambda. RunModal then still cancels the window, and
        // Records[0] is not read from an empty list.
        ASSERT_EQ(prompts->Numbers(), std::vector<int>{50253});
        EXPECT_EQ(prompts->Records[0].Arguments, QStringList{QStringLiteral("Import")});
        prompts->Answers.push_back({kPromptYes});
        wizard->CancelButton()->click();
        EXPECT_FALSE(wizard->isVisible());
    });
    EXPECT_EQ(result, 2);
}

TEST_F(WizardDialogTest, KeysAndMessagesDriveTheButtons)
{
    struct Case {
        const char *name;
        std::function<void(TWizardDlg *)> act;
        int page;      // the page afterwards
        bool closedOk; // Do It was clicked
    };
    // Builds an action that sends Enter to the window itself, not to a focused button, so the
    // dialog's own key handling is tested. The modifiers are copied because the action runs after
    // this call has returned.
    const auto key = [](Qt::KeyboardModifiers mods) {
        return [mods](TWizardDlg *w) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, mods);
            QApplication::sendEvent(w, &press);
        };
    };
    // Each way in must act like one click on Next, moving from page 0 to page 1. The form message
    // also has to answer 1.
    const std::vector<Case> cases = {
        {"Ctrl+Enter before the last page clicks Next", key(Qt::ControlModifier), 1, false},
        {"Shift+Enter before the last page clicks Next", key(Qt::ShiftModifier), 1, false},
        {"0x8077 clicks Next",
         [](TWizardDlg *w) { EXPECT_EQ(SendWindowMessage(w, wmFormCommand), 1); }, 1, false},
        {"gesture 4111 clicks Next",
         [](TWizardDlg *w) { SendWindowMessage(w, wmCommand, cmdNextPage); }, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With three pages, page 1 is not the last, so the step cannot turn into Do It.
        MakeWizard(3);
        RunModal([&] {
            c.act(wizard);
            EXPECT_EQ(wizard->CurrentPage(), c.page);
        });
        delete wizard.data();
    }
    // At the last page Ctrl+Enter is Do It.
    MakeWizard(2);
    // The same key now arrives on page 1 of two. The result 1 tells Do It from a cancel, which
    // would give 2.
    const int result = RunModal([&] {
        wizard->NextButton()->click();
        key(Qt::ControlModifier)(wizard);
    });
    EXPECT_EQ(result, 1);
}

TEST_F(WizardDialogTest, FormEventsRunTheirTasksOnceInOrder)
{
    QStringList log;
    TWizardDialog settings;
    settings.SetSkipCheckPage(true);
    // All four tasks write to one log, so their relative order can be read from it.
    TNotingTask load(&log, QStringLiteral("load")), show(&log, QStringLiteral("show")),
        activate(&log, QStringLiteral("activate")), close(&log, QStringLiteral("close"));
    settings.SetOnLoad(&load);
    settings.SetOnShow(&show);
    settings.SetOnActivate(&activate);
    settings.SetOnClose(&close);
    MakeWizard(1);
    wizard->SetSettings(&settings);
    TWizardTaskSlots task;
    // The wizard raises its form events through this slot. It hands the kind to the settings,
    // which hold the task for each event.
    task.FireFormEvent = [&](int kind) { settings.FireFormEvent(kind, wizard); };
    wizard->SetWizardTask(task);
    RunModal([&] {
        // Lets pending show and activation events arrive before the window is activated
        // explicitly.
        QApplication::processEvents();
        wizard->activateWindow();
        QApplication::processEvents();
        wizard->DoItButton()->click();
    });
    // The first entry of each mark stays, so the order of first runs is kept. Whether activation
    // comes at all depends on the window system, and the checks below leave it out.
    log.removeDuplicates(); // activation may come more than once
    EXPECT_EQ(log.mid(0, 2), (QStringList{"load", "show"}));
    EXPECT_EQ(log.last(), QStringLiteral("close"));
    EXPECT_EQ(log.count(QStringLiteral("load")), 1);
    EXPECT_EQ(log.count(QStringLiteral("close")), 1);
}

TEST_F(WizardDialogTest, ACachingWindowIsFreedUnlessTheConfigurationKeepsIt)
{
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "freed");
        // The hook has the last word: CacheOnClose asks for the window to be kept, and a false
        // here still has it freed.
        TWizardDlg::CanCacheFormHook() = [keep](QWidget *) { return keep; };
        MakeWizard(1);
        wizard->CacheOnClose = true;
        RunModal([&] { wizard->DoItButton()->click(); });
        // The window is freed by a deferred delete, which waits for an event loop. Sending those
        // events now makes the QPointer null before it is checked.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (keep) {
            ASSERT_TRUE(wizard);
            EXPECT_TRUE(wizard->Cached());
            EXPECT_FALSE(wizard->isVisible());
            delete wizard.data();
        } else {
            EXPECT_FALSE(wizard) << "the window was freed";
        }
    }
}

TEST_F(WizardDialogTest, TheBannerShowsTheTasksRichTextUnderTheButtons)
{
    for (const bool visible : {true, false}) {
        SCOPED_TRACE(visible ? "shown" : "hidden");
        TWizardDialog settings;
        settings.SetSkipCheckPage(true);
        settings.Banner()->SetVisible(visible);
        settings.Banner()->SetHeight(40);
        MakeWizard(1);
        wizard->SetSettings(&settings);
        TWizardTaskSlots task;
        // The text is RTF source. The banner has to interpret it, so the words come out plain and
        // the first one bold.
        task.BannerText = [] {
            return QStringLiteral("{\\rtf1\\ansi {\\b Welcome} to the wizard\\par}");
        };
        wizard->SetWizardTask(task);
        QString text;
        // The starting values are the opposite of what the shown banner must give, so a value that
        // was not read cannot pass.
        bool bold = false, enabled = true;
        int top = -1, height = -1;
        QTextEdit *banner = nullptr;
        RunModal([&] {
            banner = wizard->findChild<QTextEdit *>(QStringLiteral("BannerEdit"));
            // A banner set to invisible has no edit at all, rather than a hidden one.
            if (!banner) return;
            text = banner->toPlainText();
            QTextCursor cursor(banner->document());
            // charFormat describes the character before the cursor, so it steps past the W of the
            // bold word first.
            cursor.movePosition(QTextCursor::NextCharacter);
            bold = cursor.charFormat().fontWeight() >= QFont::Bold;
            enabled = banner->isEnabled();
            top = banner->y();
            height = banner->height();
        });
        if (!visible) {
            EXPECT_EQ(banner, nullptr);
        } else {
            ASSERT_NE(banner, nullptr);
            // Trimmed because the closing paragraph mark may leave a line break at the end.
            EXPECT_EQ(text.trimmed(), QStringLiteral("Welcome to the wizard"))
                << "read as rich text, not shown as its source";
            EXPECT_TRUE(bold);
            EXPECT_FALSE(enabled);
            EXPECT_EQ(top, 42);
            EXPECT_EQ(height, 40);
        }
        // Frees the wizard while the settings of this round, to which it holds a pointer, still
        // exist.
        delete wizard.data();
    }
}

TEST_F(WizardDialogTest, TheRunChoiceSwitchesTheTaskPageOff)
{
    MakeWizard(0);
    // With true the call adds the choice page and returns its adapter. With false there is no
    // choice to make and the result is null.
    TTaskAdapter *adapter = AddTaskActionPage(wizard, true);
    ASSERT_TRUE(adapter);
    EXPECT_EQ(AddTaskActionPage(wizard, false), nullptr);
    auto *page = new QLabel;
    wizard->AddPage(page, QStringLiteral("task"));
    // Connecting the page applies the current choice at once. The adapter starts with run only, so
    // the page goes off and the stepping would pass over it.
    adapter->SetDialog(page);
    EXPECT_FALSE(page->isEnabled()) << "run without keeping disables the task page";
    EXPECT_TRUE(adapter->RunOnly());
    // Saving and running needs the task page, so it comes back on. tskSave below saves without
    // running.
    adapter->SetAction(tskSaveExec);
    EXPECT_TRUE(page->isEnabled());
    EXPECT_TRUE(adapter->WillRun());
    EXPECT_FALSE(adapter->RunOnly());
    adapter->SetAction(tskSave);
    EXPECT_FALSE(adapter->WillRun());
}

} // namespace

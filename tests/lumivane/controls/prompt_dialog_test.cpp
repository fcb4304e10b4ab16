/*
 * Drives TPromptDlg through its modal loop and checks what it shows, which result it returns and
 * what it reports. ShowModal does not return until the dialog is answered, so a check of the
 * visible dialog is queued on a zero-delay timer first and runs once the modal event loop turns;
 * the same callback then answers the dialog. Values wanted after the dialog closes are carried out
 * through captured locals. Tests that replace global hooks, the dialog service slot or
 * IsInteractive save the old value and put it back at their end, because later tests in the
 * process share them.
 */
#include "lumivane/controls/prompt_dialog.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/bus/bus_about.h"
#include "lumivane/model/bus/bus_list.h"
#include "tests/lumivane/model/demo_fixture.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QKeyEvent>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// A key press and release sent to the widget.
inline void PressKey(QWidget *widget, int key)
{
    // sendEvent delivers synchronously and takes no ownership, so both events can live on the
    // stack. It also needs no keyboard focus, which a test window may not have.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

inline bool ShownAndExposed(QWidget *widget)
{
    QCoreApplication::processEvents();
    return widget->isVisible();
}

QPushButton *Button(TPromptDlg &dialog, const char *name)
{
    // The lookup goes by object name through all descendants and gives null when nothing matches,
    // so renaming a button in the dialog breaks the tests that pass its name.
    return dialog.findChild<QPushButton *>(QString::fromLatin1(name));
}

// Runs the check on the dialog while it is shown modally, then answers with the button.
int ShowAndAnswer(TPromptDlg &dialog, const std::function<void()> &check, const char *button)
{
    // This must be queued before ShowModal, which blocks. With the dialog as context object, the
    // call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, &dialog, [&dialog, check, button] {
        check();
        // If the name finds no button, closing the dialog still ends the modal loop, so a wrong
        // name gives a wrong result instead of a test that hangs.
        if (QPushButton *b = Button(dialog, button))
            b->click();
        else
            dialog.close();
    });
    return dialog.ShowModal();
}

QImage IconOf(QStyle::StandardPixmap icon)
{
    // QImage compares by pixel content, which QIcon and QPixmap do not offer. The 32 by 32 size
    // has to match the icon size the dialog uses, or equal icons would compare as different.
    return QApplication::style()->standardIcon(icon).pixmap(32, 32).toImage();
}

} // namespace

TEST(PromptDlgTest, EachKindShowsItsButtonsCaptionsAndIcon)
{
    // One row per kind: which optional parts are visible, the caption of btnNo and the icon. In
    // these rows btnNo reads as "close" exactly where btnDoIt is hidden, and as "no" where there
    // is something to confirm.
    struct TCase {
        int Kind;
        bool DoIt, Unaware, Suppress, List, Print;
        QString NoCaption;
        QStyle::StandardPixmap Icon;
    };
    const QString no = LexiconText(352);
    const QString close = LexiconText(72);
    const TCase cases[] = {
        {0, false, false, false, false, true, close, QStyle::SP_MessageBoxInformation},
        {1, true, false, false, false, true, no, QStyle::SP_MessageBoxQuestion},
        {2, false, false, false, false, true, close, QStyle::SP_MessageBoxCritical},
        {3, false, false, true, false, true, close, QStyle::SP_MessageBoxInformation},
        {4, true, false, true, true, true, no, QStyle::SP_MessageBoxQuestion},
        {5, false, false, false, false, false, close, QStyle::SP_MessageBoxCritical},
        {6, true, false, true, false, true, no, QStyle::SP_MessageBoxQuestion},
        {7, true, true, false, false, true, no, QStyle::SP_MessageBoxQuestion},
        {9, false, false, false, false, true, close, QStyle::SP_MessageBoxWarning},
    };
    for (const TCase &c : cases) {
        // The expectations sit in a shared lambda, so without the trace a failure would not tell
        // which kind it belongs to.
        SCOPED_TRACE(c.Kind);
        TPromptDlg dialog;
        dialog.SetRemark(QStringLiteral("Question"));
        dialog.SetKind(c.Kind);
        // A child widget counts as visible only while its window is shown, so these checks have to
        // run inside the modal loop.
        ShowAndAnswer(
            dialog,
            [&] {
                EXPECT_EQ(Button(dialog, "btnDoIt")->isVisible(), c.DoIt);
                EXPECT_EQ(Button(dialog, "btnUnaware")->isVisible(), c.Unaware);
                EXPECT_TRUE(Button(dialog, "btnNo")->isVisible());
                EXPECT_EQ(Button(dialog, "btnNo")->text(), c.NoCaption);
                if (c.DoIt) EXPECT_EQ(Button(dialog, "btnDoIt")->text(), LexiconText(353));
                if (c.Unaware) EXPECT_EQ(Button(dialog, "btnUnaware")->text(), LexiconText(71));
                EXPECT_EQ(dialog.findChild<QCheckBox *>(QStringLiteral("Suppress"))->isVisible(),
                          c.Suppress);
                EXPECT_EQ(dialog.findChild<QWidget *>(QStringLiteral("List"))->isVisible(), c.List);
                EXPECT_EQ(Button(dialog, "btnPrint")->isVisible(), c.Print);
                // Help stays visible but is disabled for kind 5, the same kind that has no print
                // button.
                EXPECT_EQ(Button(dialog, "btnHelp")->isEnabled(), c.Kind != 5);
                const QLabel *img = dialog.findChild<QLabel *>(QStringLiteral("Img"));
                EXPECT_EQ(img->pixmap().toImage(), IconOf(c.Icon));
            },
            "btnNo");
    }
}

TEST(PromptDlgTest, TheButtonsAnswerYesNoAndTheThirdResult)
{
    for (auto [button, result] : {std::pair{"btnDoIt", kPromptYes}, std::pair{"btnNo", kPromptNo},
                                  std::pair{"btnUnaware", kPromptThird}}) {
        TPromptDlg dialog;
        // Kind 7 is the one kind in the table above that shows all three answer buttons, so a
        // single kind covers the three results.
        dialog.SetKind(7);
        EXPECT_EQ(ShowAndAnswer(
                      dialog, [] {}, button),
                  result)
            << button;
    }
}

TEST(PromptDlgTest, AnInformationHasOneCloseButtonThirtyPixelsWider)
{
    TPromptDlg question;
    question.SetKind(1);
    // Filled while the question is shown, when the layout has settled, and kept for comparison
    // with the second dialog. A question button 75 pixels wide would require 105 in the
    // information.
    int questionWidth = 0;
    ShowAndAnswer(
        question, [&] { questionWidth = Button(question, "btnNo")->width(); }, "btnNo");
    TPromptDlg information;
    information.SetKind(0);
    ShowAndAnswer(
        information,
        [&] {
            EXPECT_EQ(Button(information, "btnNo")->width(), questionWidth + 30);
            EXPECT_EQ(Button(information, "btnNo")->text(), LexiconText(72));
            int shown = 0;
            // Each visible button adds 1, so a sum of 1 together with the caption check above
            // means that btnNo stands alone.
            for (const char *name : {"btnDoIt", "btnNo", "btnUnaware"})
                shown += Button(information, name)->isVisible();
            EXPECT_EQ(shown, 1);
        },
        "btnNo");
}

TEST(PromptDlgTest, WithoutADetailThereAreNoTabsAndTheFormIsLower)
{
    TPromptDlg plain;
    plain.SetKind(1);
    int plainHeight = 0;
    ShowAndAnswer(
        plain,
        [&] {
            EXPECT_FALSE(plain.findChild<QTabBar *>(QStringLiteral("TabSet"))->isVisible());
            plainHeight = plain.height();
        },
        "btnNo");
    TPromptDlg detailed;
    detailed.SetKind(1);
    // A detail text is what brings up the tab bar; its two lines do not matter for the count of
    // two tabs.
    detailed.SetDetail(QStringLiteral("line 1\nline 2"));
    ShowAndAnswer(
        detailed,
        [&] {
            const QTabBar *tabs = detailed.findChild<QTabBar *>(QStringLiteral("TabSet"));
            EXPECT_TRUE(tabs->isVisible());
            EXPECT_EQ(tabs->count(), 2);
            // The ampersand makes the digit a keyboard mnemonic of the tab, so it is part of the
            // expected text.
            EXPECT_EQ(tabs->tabText(0), QStringLiteral("&1 - ") + LexiconText(334));
            // The hidden tab bar must give up its room completely: the two forms may differ by its
            // height and nothing else.
            EXPECT_EQ(detailed.height() - plainHeight, tabs->sizeHint().height());
        },
        "btnNo");
}

TEST(PromptDlgTest, ShortMessagesNeverResizeLongOnesStopAtTheScreenLessFifty)
{
    // This is the full screen geometry, not the area left free by panels, and the limits below are
    // counted from it.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QSize base;
    {
        TPromptDlg dialog;
        // Wide letters at a length of 64 show that the limit goes by character count and not by
        // the width of the text.
        dialog.SetRemark(QString(64, QLatin1Char('W')));
        dialog.SetKind(0);
        // Both this dialog and the next have a detail, so the tab bar is present in each and the
        // sizes compare like with like.
        dialog.SetDetail(QStringLiteral("x"));
        ShowAndAnswer(
            dialog, [&] { base = dialog.size(); }, "btnNo");
        EXPECT_EQ(base, QSize(410, 190)) << "64 characters do not resize";
    }
    {
        TPromptDlg dialog;
        // The sentence has 52 characters, so four of them make 208, well past the 64 that leave
        // the size alone.
        dialog.SetRemark(
            QStringLiteral("A longer message that needs more room than the box. ").repeated(4));
        dialog.SetKind(0);
        dialog.SetDetail(QStringLiteral("x"));
        ShowAndAnswer(
            dialog,
            [&] {
                // Measured at half the screen's width, the text is wider than the box.
                EXPECT_GT(dialog.width(), base.width());
                EXPECT_LE(dialog.width(), screen.width() - 50);
                EXPECT_LE(dialog.height(), screen.height() - 50);
            },
            "btnNo");
    }
    {
        TPromptDlg dialog;
        QString huge;
        // 400 lines are taller than an ordinary screen, so the height must land exactly on the
        // limit, while the width need only stay within it.
        for (int i = 0; i < 400; ++i)
            huge += QStringLiteral("Line %1 of a very long message\n").arg(i);
        dialog.SetRemark(huge);
        dialog.SetKind(0);
        ShowAndAnswer(
            dialog,
            [&] {
                EXPECT_LE(dialog.width(), screen.width() - 50);
                EXPECT_EQ(dialog.height(), screen.height() - 50);
            },
            "btnNo");
    }
}

TEST(PromptDlgTest, EscapeAnswersNoAndTheCancelMessageToo)
{
    TPromptDlg dialog;
    dialog.SetKind(1);
    QTimer::singleShot(0, &dialog, [&dialog] { PressKey(&dialog, Qt::Key_Escape); });
    EXPECT_EQ(dialog.ShowModal(), kPromptNo);

    TPromptDlg other;
    other.SetKind(7);
    QTimer::singleShot(0, &other, [&other] {
        // The number lies in the range Qt leaves to custom events, so no built-in handling answers
        // it. The dialog has to recognise it itself and end with No, even for a kind that offers a
        // third result.
        QEvent cancel(QEvent::Type(0x8082));
        QApplication::sendEvent(&other, &cancel);
    });
    EXPECT_EQ(other.ShowModal(), kPromptNo);
}

TEST(PromptDlgTest, ReportErrorIsOffWhileTwoPromptDialogsAreOpen)
{
    auto saved = FeedbackHook;
    // The action is visible only while a hook is set; an empty one is enough, since the action is
    // never triggered here.
    FeedbackHook = [](TObject *) {};
    {
        TPromptDlg first;
        QAction *report = first.PopupMenu()->findChild<QAction *>(QStringLiteral("mi_SpDlg"));
        ASSERT_TRUE(report);
        EXPECT_TRUE(report->isVisible());
        EXPECT_TRUE(report->isEnabled());
        {
            // Constructing the second dialog is enough to count as open; neither dialog is shown
            // in this test.
            TPromptDlg second;
            EXPECT_FALSE(
                first.PopupMenu()->findChild<QAction *>(QStringLiteral("mi_SpDlg"))->isEnabled());
            EXPECT_FALSE(
                second.PopupMenu()->findChild<QAction *>(QStringLiteral("mi_SpDlg"))->isEnabled());
        }
        // The menu must be updated in place. If PopupMenu built new actions, the pointer held
        // since the first call would no longer describe the menu.
        EXPECT_TRUE(report == first.PopupMenu()->findChild<QAction *>(QStringLiteral("mi_SpDlg")));
        EXPECT_TRUE(report->isEnabled());
        FeedbackHook = nullptr;
        // The call is needed for its effect: it brings the action's state up to date with the hook
        // that has just been cleared.
        first.PopupMenu();
        EXPECT_FALSE(report->isVisible()) << "no support request without its hook";
    }
    FeedbackHook = saved;
}

TEST(PromptDlgTest, HelpShowsTheConfigurationTextOfTheNumberAtTheSuppressBox)
{
    auto savedMini = MiniHelpHook;
    auto savedText = HelpTextHook;
    QStringList asked;
    QWidget *where = nullptr;
    QString shown;
    MiniHelpHook = [&](QWidget *control, const QString &text) {
        where = control;
        shown = text;
    };
    // Records each lookup as "key|path" and knows a text for 50097 alone. An empty answer stands
    // for a number without a help text.
    HelpTextHook = [&](const QString &key, const QString &path) {
        asked << key + QLatin1Char('|') + path;
        return key == QLatin1String("50097") ? QStringLiteral("Deleting cannot be undone.")
                                             : QString();
    };
    TPromptDlg dialog;
    dialog.SetHelpContext(50097);
    dialog.ShowHelpText();
    EXPECT_EQ(asked,
              QStringList{QStringLiteral("50097|") + AppendUILanguage(QStringLiteral("Prompt"))});
    EXPECT_EQ(shown, QStringLiteral("Deleting cannot be undone."));
    // The help is anchored at the suppress box even though the dialog has not been shown.
    EXPECT_EQ(where, dialog.findChild<QWidget *>(QStringLiteral("Suppress")));
    dialog.SetHelpContext(50001);
    dialog.ShowHelpText();
    // For 50001 the lookup comes back empty, so the dialog falls back to lexicon text 153.
    EXPECT_EQ(shown, LexiconText(153));
    // Both lambdas refer to locals of this test, so they must not stay installed after it returns.
    MiniHelpHook = savedMini;
    HelpTextHook = savedText;
}

class PromptDlgBusTest : public BuiltDemoFixture {};

TEST_F(PromptDlgBusTest, TheReportNamesTheProgramTheMessageAndTheOpenBus)
{
    // The report describes the bus in front, so the fixture's bus is put there before the dialog
    // is shown.
    GetDatabusList()->BringToFront(bus.get());
    TPromptDlg dialog;
    dialog.SetCaption(QStringLiteral("Delete"));
    dialog.SetRemark(QStringLiteral("Delete the record?"));
    dialog.SetDetail(QStringLiteral("Customer 42"));
    dialog.SetKind(1);
    QStringList lines;
    ShowAndAnswer(
        dialog, [&] { lines = dialog.ReportLines(); }, "btnNo");
    // Guards the fixed positions below: six lines at the head and four at the tail make ten.
    ASSERT_GE(lines.size(), 10);
    EXPECT_EQ(lines[0], ProgramName() + QLatin1Char(' ') + FullVersionText());
    EXPECT_EQ(lines[1], QString());
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Time=")));
    EXPECT_EQ(lines[3], QStringLiteral("Title=Delete"));
    EXPECT_EQ(lines[4], QStringLiteral("RootPath=") + bus->URL()->FullPath());
    EXPECT_EQ(lines[5], QStringLiteral("Path=") + bus->URL()->FullPath());
    // Searched for in the joined text, so neither the position of this entry nor anything that
    // follows the title chain matters.
    EXPECT_TRUE(
        lines.join(QLatin1Char('\n')).contains(QStringLiteral("AppPath=") + bus->GetTitleChain()));
    EXPECT_TRUE(lines.contains(QStringLiteral("Version=") + bus->About()->Version()));
    // The report ends with the message and then the detail, each preceded by an empty line.
    EXPECT_EQ(lines.mid(lines.size() - 4),
              (QStringList{QString(), QStringLiteral("Delete the record?"), QString(),
                           QStringLiteral("Customer 42")}));

    dialog.CopyReport();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), lines.join(QStringLiteral("\r\n")));
}

TEST(PromptDlgTest, ScreenshotOfAYesNoQuestionWithDetails)
{
    TPromptDlg dialog;
    dialog.SetCaption(QStringLiteral("Lumivane"));
    dialog.SetRemark(QStringLiteral("Delete the selected record?"));
    dialog.SetDetail(QStringLiteral("Table: CUSTOMER\nRecord: 42 Ortega Import"));
    dialog.SetKind(1);
    QImage picture;
    ShowAndAnswer(
        dialog, [&] { picture = dialog.grab().toImage(); }, "btnNo");
    ASSERT_FALSE(picture.isNull());
    // A blank or single-coloured grab would not reach this many colours, so the picture must
    // really have been painted.
    EXPECT_GT(SampledColours(picture), 4);
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("prompt_dialog_yes_no.png")));
}

TEST(PromptDlgTest, TheMessageServiceShowsItsQuestionsInThePromptDialog)
{
    const bool interactive = IsInteractive;
    IsInteractive = true;
    auto saved = DialogServices().CreatePromptDialog;
    // Emptied first, so that the dialog seen below must come from what InstallPromptDialog puts
    // into the slot.
    DialogServices().CreatePromptDialog = nullptr;
    InstallPromptDialog();
    bool seen = false;
    // The dialog does not exist yet, since ConfirmText creates it, so the callback has no context
    // object and finds the dialog through OpenDialogs.
    QTimer::singleShot(0, [&seen] {
        const QList<TPromptDlg *> open = TPromptDlg::OpenDialogs();
        ASSERT_EQ(open.size(), 1);
        seen = open[0]->isVisible();
        EXPECT_EQ(open[0]->findChild<QLabel *>(QStringLiteral("RemarkBox"))->text(),
                  QStringLiteral("Delete it?"));
        open[0]->findChild<QPushButton *>(QStringLiteral("btnDoIt"))->click();
    });
    EXPECT_TRUE(GetPrompter()->ConfirmText(QStringLiteral("Delete it?")));
    // Shows that the positive answer came through a visible dialog and not from a default.
    EXPECT_TRUE(seen);
    DialogServices().CreatePromptDialog = saved;
    IsInteractive = interactive;
}

/*
 * Checks where a form sends its help requests, when it is freed, how it ends modally, and how the
 * small help window wraps, places and closes itself. The UHFormTest fixture swaps two global hooks
 * for recorders, so a test reads from the record which kind of help was asked for. The hooks and
 * the kiosk flag outlive a single test, so TearDown has to put them back. The MiniHelpWindowTest
 * cases need no hooks and build real windows.
 */
#include "lumivane/controls/uh_form.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QHelpEvent>
#include <QPointer>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A key press and release sent to the widget.
inline void PressKey(QWidget *widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Runs the pending events once and then goes by isVisible; it does not wait for an expose event.
inline bool ShownAndExposed(QWidget *widget)
{
    QCoreApplication::processEvents();
    return widget->isVisible();
}

// Lists instead of last values, so a second, unwanted call shows up as an extra entry.
struct THelpRecord {
    QList<int> HelpFileContexts;
    QList<QPair<QWidget *, QString>> MiniHelps;
};

// Captures the regular help and the mini help while a test runs.
class UHFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedHelpFile = TUHForm::HelpFileHook();
        savedMiniHelp = MiniHelpHook;
        // Both recorders capture this, so they must not stay installed once the fixture is gone.
        TUHForm::HelpFileHook() = [this](int context) { record.HelpFileContexts << context; };
        MiniHelpHook = [this](QWidget *control, const QString &text) {
            record.MiniHelps << qMakePair(control, text);
        };
    }
    void TearDown() override
    {
        TUHForm::HelpFileHook() = savedHelpFile;
        MiniHelpHook = savedMiniHelp;
        // TearDown also runs after a failed ASSERT, so kiosk mode cannot leak into the next test.
        InfoKioskMode = false;
    }

    THelpRecord record;
    std::function<void(int)> savedHelpFile;
    std::function<void(QWidget *, const QString &)> savedMiniHelp;
};

} // namespace

TEST_F(UHFormTest, F1OverAControlWithAHelpContextOpensTheRegularHelpOnly)
{
    TUHForm form(nullptr);
    auto *layout = new QVBoxLayout(&form);
    auto *withContext = new QLineEdit(&form);
    // The help context is a dynamic property, so a plain QLineEdit can carry one.
    withContext->setProperty("helpContext", 4711);
    auto *without = new QLineEdit(&form);
    without->setObjectName(QStringLiteral("edName"));
    layout->addWidget(withContext);
    layout->addWidget(without);
    form.show();
    ASSERT_TRUE(ShownAndExposed(&form));

    withContext->setFocus();
    PressKey(withContext, Qt::Key_F1);
    EXPECT_EQ(record.HelpFileContexts, QList<int>{4711});
    EXPECT_TRUE(form.HelpClicked());

    // Without a help context the mini help answers, and the help file stays shut even when
    // there is no mini-help text at all.
    without->setFocus();
    PressKey(without, Qt::Key_F1);
    // The list still holds the single 4711 from the first F1, so the second one added nothing.
    EXPECT_EQ(record.HelpFileContexts, QList<int>{4711});
    EXPECT_TRUE(record.MiniHelps.isEmpty());
}

TEST_F(UHFormTest, WhatsThisOnAControlAsksTheMiniHelp)
{
    TUHForm form(nullptr);
    form.resize(300, 200);
    auto *edit = new QLineEdit(&form);
    edit->setGeometry(10, 10, 100, 24);
    edit->setProperty("helpContext", 12);
    form.show();
    ASSERT_TRUE(ShownAndExposed(&form));

    // The point (20, 20) is in form coordinates and lies within the edit, which covers 10 to 110
    // across and 10 to 34 down.
    QHelpEvent help(QEvent::WhatsThis, QPoint(20, 20), form.mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(edit, &help);
    EXPECT_TRUE(help.isAccepted());
    // The control's context decides here as it does for F1: the request ends at the help file hook
    // with 12.
    EXPECT_EQ(record.HelpFileContexts, QList<int>{12});
    EXPECT_TRUE(form.HelpClicked());
}

TEST_F(UHFormTest, TheMiniHelpShowsNothingForAControlWithAHelpContext)
{
    QLineEdit edit;
    edit.setProperty("helpContext", 3);
    EXPECT_FALSE(GetMiniHelp().ShowFor(&edit));
    EXPECT_FALSE(GetMiniHelp().ShowFor(nullptr));
    QLineEdit plain;
    // True does not mean that something was shown: the plain edit has no help text and the record
    // stays empty. False is the answer for a control with a context and for null.
    EXPECT_TRUE(GetMiniHelp().ShowFor(&plain));
    EXPECT_TRUE(record.MiniHelps.isEmpty());
}

TEST_F(UHFormTest, CachedIsAPublishedPropertyTheReleaseRoutineHonours)
{
    auto *cached = new TUHForm(nullptr);
    cached->SetCached(true);
    TForm *variable = cached;
    FreeUnlessCached(variable);
    ASSERT_EQ(variable, cached) << "a cached form is kept";
    cached->SetCached(false);
    // The pointer is passed by reference and comes back null once the form is released, so cached
    // must not be used after this and needs no delete.
    FreeUnlessCached(variable);
    EXPECT_EQ(variable, nullptr);
}

TEST_F(UHFormTest, TheInformationKioskRemovesPopupMenusOnTheFirstShow)
{
    InfoKioskMode = true;
    TUHForm form(nullptr);
    // The edit has to exist before show, because the first show is what changes the policy of the
    // form and its children.
    auto *edit = new QLineEdit(&form);
    form.show();
    EXPECT_EQ(form.contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(edit->contextMenuPolicy(), Qt::NoContextMenu);

    InfoKioskMode = false;
    TUHForm other(nullptr);
    auto *otherEdit = new QLineEdit(&other);
    other.show();
    EXPECT_NE(otherEdit->contextMenuPolicy(), Qt::NoContextMenu);
}

TEST_F(UHFormTest, ShowModalReturnsTheModalResultThatClosedIt)
{
    TUHForm form(nullptr);
    // ShowModal blocks until the form closes, so the result has to be set from its event loop. The
    // timer is queued beforehand and fires there.
    QTimer::singleShot(0, &form, [&form] { form.SetModalResult(7); });
    EXPECT_EQ(form.ShowModal(), 7);
    EXPECT_FALSE(form.isVisible());
    QTimer::singleShot(0, &form, [&form] { form.close(); });
    // The same form is shown again and closed without a result. It returns 0, so the 7 of the
    // first run is not kept.
    EXPECT_EQ(form.ShowModal(), 0);
}

TEST(MiniHelpWindowTest, LongTextsWithoutALineFeedAreWrappedAtColumn45)
{
    const QString sixty =
        QStringLiteral("The customer number is given by the head office when it opens");
    ASSERT_GT(sixty.size(), 45);
    const QStringList lines = TMiniHelpWindow::WrappedText(sixty).split(QStringLiteral("\r\n"));
    // The first line can reach "head" at 40 characters at most, since "office" would end at 47.
    // The break takes the place of a space, so joining the lines with one gives the text back.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_LE(lines[0].size(), 45);
    EXPECT_EQ(lines.join(QLatin1Char(' ')), sixty);

    // Still longer than 45 characters, so it is the line feed alone that keeps this text from
    // being wrapped.
    const QString withBreak = sixty.left(30) + QLatin1Char('\n') + sixty.mid(30);
    EXPECT_EQ(TMiniHelpWindow::WrappedText(withBreak), withBreak);
    EXPECT_EQ(TMiniHelpWindow::WrappedText(QStringLiteral("short")), QStringLiteral("short"));
}

TEST(MiniHelpWindowTest, NearTheBottomOfTheScreenItOpensAbove)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    auto *low = new TMiniHelpWindow(nullptr, QStringLiteral("Some help"), 100, screen.height() - 5);
    EXPECT_LT(low->geometry().bottom(), screen.height() - 5);
    // On a screen 1080 high, a window 30 high asked for at 1075 opens at 1045, and its last row is
    // 1074, just above the requested top.
    EXPECT_EQ(low->geometry().top(), screen.height() - 5 - low->height());
    auto *high = new TMiniHelpWindow(nullptr, QStringLiteral("Some help"), 100, 200);
    EXPECT_EQ(high->geometry().top(), 200);
    // A left below 10 becomes 10; a window past the right edge moves left of it.
    auto *left = new TMiniHelpWindow(nullptr, QStringLiteral("Some help"), 3, 200);
    EXPECT_EQ(left->x(), 10);
    auto *right =
        new TMiniHelpWindow(nullptr, QStringLiteral("Some help"), screen.width() - 2, 200);
    // With a screen 1920 wide and a window 80 wide, the requested 1918 becomes 1830, which leaves
    // a margin of 10.
    EXPECT_EQ(right->x(), screen.width() - right->width() - 10);
    // The windows have no parent and were not closed, so they are deleted by hand.
    delete low;
    delete high;
    delete left;
    delete right;
}

TEST(MiniHelpWindowTest, ShownBelowTheControlAndClosedByAKey)
{
    QWidget host;
    host.resize(200, 100);
    host.show();
    ASSERT_TRUE(ShownAndExposed(&host));
    // QPointer turns null when the window is destroyed, which the last check needs. The blanks
    // around the text are trimmed.
    QPointer<TMiniHelpWindow> window = ShowMiniHelpWindow(&host, QStringLiteral("  Help text  "));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->Text(), QStringLiteral("Help text"));
    EXPECT_TRUE(window->isVisible());
    PressKey(window.data(), Qt::Key_A);
    // Closing only posts the deletion, so the key release sent by PressKey still meets a live
    // window. The deferred delete is then run explicitly, as no event loop is there to do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << "closing frees it";
}

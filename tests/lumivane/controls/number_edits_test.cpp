// The number edits: the accept rules as tables, then the edits, the repeating button and the
// time edit as a user types, clicks and steps them.

#include "lumivane/controls/number_edits.h"
#include "lumivane/foundation/dialog_services.h"
#include "platform/rtl/format_settings.h"
#include "tests/key_input.h"
#include "tests/screenshots.h"

#include <QApplication>
#include <QClipboard>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Pins the decimal separator to a point and counts beeps instead of sounding them. Both settings
// are global, so TearDown restores them; otherwise a later test would run with this fixture's
// separator and call a lambda whose fixture is gone. The rule tests do without the fixture because
// they pass the separator as an argument or need none.
class NumberEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_separator = FormatSettings().DecimalSeparator;
        FormatSettings().DecimalSeparator = QLatin1Char('.');
        m_beep = DialogServices().Beep;
        DialogServices().Beep = [this] { ++beeps; };
    }
    void TearDown() override
    {
        FormatSettings().DecimalSeparator = m_separator;
        DialogServices().Beep = m_beep;
    }
    // Goes up when an edit refuses input, which lets a test tell a refused key from one that was
    // never handled.
    int beeps = 0;

private:
    QChar m_separator;
    std::function<void()> m_beep;
};

TEST(NumberEditRules, TextAfterInsertReplacesTheSelection)
{
    const struct {
        const char *text;
        int start, length;
        const char *inserted, *result;
    } cases[] = {
        {"1234", 1, 2, "9", "194"}, // "23" selected
        {"10", 2, 0, "5", "105"},   {"", 0, 0, "7", "7"}, {"12", 0, 2, "", ""},
        {"12", 5, 3, "3", "123"}, // a selection past the end stays at the end
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextAfterInsert(QString::fromLatin1(c.text), c.start, c.length,
                                  QString::fromLatin1(c.inserted)),
                  QString::fromLatin1(c.result))
            << c.text << " + " << c.inserted;
    // The numbers are the cursor, the selection start and the selection length. Without a
    // selection the character before the cursor goes: "123" at 2 gives "13". With one, the
    // selection goes and the cursor does not matter: start 0 and length 2 leave "3". At the start
    // of the text nothing is removed.
    EXPECT_EQ(TextAfterBackspace(QStringLiteral("123"), 2, 2, 0), QStringLiteral("13"));
    EXPECT_EQ(TextAfterBackspace(QStringLiteral("123"), 3, 0, 2), QStringLiteral("3"));
    EXPECT_EQ(TextAfterBackspace(QStringLiteral("123"), 0, 0, 0), QStringLiteral("123"));
}

TEST(NumberEditRules, FloatTextAcceptance)
{
    // The text is judged while it is being typed, so beginnings of numbers such as an empty text,
    // a lone sign or "10." have to pass, or the user could never get further. The limit of 19
    // characters applies to the text as tested: 18 digits and a separator are 19, and the added
    // "0" makes 20.
    const struct {
        const char *text;
        char separator;
        bool accepted;
    } cases[] = {
        {"", '.', true},
        {"10.", '.', true}, // tested as "10.0"
        {"-", '.', true},
        {"+", '.', true},
        {"1,5", ',', true},
        {"1.5", ',', false},
        {"1e3", '.', true},
        {"12a", '.', false},
        {"1.2.", '.', false},
        {"1234567890123456789", '.', true},   // 19 characters
        {"12345678901234567890", '.', false}, // 20
        {"123456789012345678.", '.', false},  // 19, and 20 with the "0" of the test
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsFloatTextAcceptable(QString::fromLatin1(c.text), QLatin1Char(c.separator)),
                  c.accepted)
            << c.text;
    // The check is made on the text as it would become: "1234" with "23" replaced gives "194",
    // which is a number, or "1x4", which is not.
    EXPECT_TRUE(CanInsertText(QStringLiteral("1234"), 1, 2, QStringLiteral("9"), '.'));
    EXPECT_FALSE(CanInsertText(QStringLiteral("1234"), 1, 2, QStringLiteral("x"), '.'));
}

TEST(NumberEditRules, IntTextAcceptanceAndShownText)
{
    // A minimum and maximum that are both 0 mean no range, so -7 passes there and fails in 0..59.
    // An empty text passes only without a range.
    const struct {
        const char *text;
        int min, max;
        bool accepted;
    } accepts[] = {
        {"", 0, 0, true},     {"", 0, 59, false},   {"59", 0, 59, true},
        {"60", 0, 59, false}, {"-1", 0, 59, false}, {"-7", 0, 0, true},
        {"1.5", 0, 0, false}, {"x", 0, 0, false},   {"2026", 1, 9999, true},
    };
    for (const auto &c : accepts)
        EXPECT_EQ(IsIntTextAcceptable(QString::fromLatin1(c.text), c.min, c.max), c.accepted)
            << c.text << " in " << c.min << ".." << c.max;

    // The value is first brought into the range, then turned into text: 75 becomes 59, and -3
    // becomes 0 and is padded to "00". At the minimum a given minimum text replaces the number.
    // Padding fills up to maxLength, so a length of 0 adds nothing to "5".
    const struct {
        int value, min, max;
        const char *minText;
        bool pad;
        int maxLength;
        const char *shown;
    } texts[] = {
        {7, 0, 59, "", true, 2, "07"},      {75, 0, 59, "", true, 2, "59"},
        {-3, 0, 59, "", true, 2, "00"},     {0, 0, 10, "none", false, 11, "none"},
        {1, 0, 10, "none", false, 11, "1"}, {1234, 0, 0, "", false, 11, "1234"},
        {5, 0, 0, "", true, 0, "5"},
    };
    for (const auto &c : texts)
        EXPECT_EQ(
            IntEditText(c.value, c.min, c.max, QString::fromLatin1(c.minText), c.pad, c.maxLength),
            QString::fromLatin1(c.shown))
            << c.value;
}

TEST(NumberEditRules, IntEditCharacters)
{
    // Without manual input, keys that would change the text are refused, backspace among them,
    // while control characters such as 27 (Escape) and 3 (Ctrl+C) still pass.
    const struct {
        char ch;
        bool manual, valid;
    } cases[] = {
        {'5', true, true},   {'5', false, false}, {'-', true, true},
        {'a', true, false},  {'\b', true, true},  {'\b', false, false},
        {'\r', true, false}, {27, false, true},   {3, false, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsIntEditCharValid(QLatin1Char(c.ch), c.manual, QLatin1Char('.')), c.valid)
            << int(c.ch) << (c.manual ? " manual" : "");
}

TEST_F(NumberEditTest, FloatEditRefusesTypingPastItsRange)
{
    TFloatEdit edit;
    edit.SetMinValue(0);
    edit.SetMaxValue(100);
    edit.setText(QStringLiteral("10"));
    edit.end(false);
    // The 5 would make "105", above the maximum of 100, so the text stays and one beep sounds.
    KeyClicks(&edit, QStringLiteral("5"));
    EXPECT_EQ(edit.text(), QStringLiteral("10"));
    EXPECT_EQ(beeps, 1);
    KeyClicks(&edit, QStringLiteral("."));
    EXPECT_EQ(edit.text(), QStringLiteral("10."));
    // The same 5 is now accepted, since "10.5" is in range; the x is refused and makes the second
    // beep.
    KeyClicks(&edit, QStringLiteral("5x"));
    EXPECT_EQ(edit.text(), QStringLiteral("10.5"));
    EXPECT_EQ(beeps, 2);
    EXPECT_DOUBLE_EQ(edit.Value(), 10.5);
    EXPECT_TRUE(edit.IsValueValid());
    // A comma types the decimal separator.
    edit.clear();
    KeyClicks(&edit, QStringLiteral("3,25"));
    EXPECT_EQ(edit.text(), QStringLiteral("3.25"));
}

TEST_F(NumberEditTest, FloatEditValueClampsAndShowsTheMinimumText)
{
    TFloatEdit edit;
    edit.SetMinValue(1);
    edit.SetMaxValue(5);
    edit.SetMinValueText(QStringLiteral("lowest"));
    edit.SetValue(9);
    EXPECT_EQ(edit.text(), QStringLiteral("5"));
    // -2 is raised to the minimum 1, and the minimum is shown as its text. FloatEditNumberText
    // turns "lowest" back into "1", which is how Value can still read a number.
    edit.SetValue(-2);
    EXPECT_EQ(edit.text(), QStringLiteral("lowest"));
    EXPECT_EQ(edit.FloatEditNumberText(), QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(edit.Value(), 1);
    edit.clear();
    EXPECT_FALSE(edit.IsValueValid());
    // An empty edit reads as "0" although 0 lies below the minimum of 1, so callers should ask
    // IsValueValid before they trust the number.
    EXPECT_EQ(edit.FloatEditNumberText(), QStringLiteral("0"));
}

TEST_F(NumberEditTest, FloatEditPastesOnlyANumber)
{
    TFloatEdit edit;
    edit.setText(QStringLiteral("12"));
    edit.end(false);
    QApplication::clipboard()->setText(QStringLiteral("abc"));
    // The whole paste is refused with a single beep, not letter by letter.
    edit.Paste();
    EXPECT_EQ(edit.text(), QStringLiteral("12"));
    EXPECT_EQ(beeps, 1);
    QApplication::clipboard()->setText(QStringLiteral(".75"));
    // The clipboard text is judged together with what is already there: ".75" after "12" gives
    // "12.75". Here the paste comes through the keyboard, above through the method.
    KeyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), QStringLiteral("12.75"));
}

TEST_F(NumberEditTest, IntEditTakesNoTypingWithoutManualInput)
{
    TIntEdit edit;
    edit.SetRange(0, 59);
    edit.SetValue(30);
    KeyClicks(&edit, QStringLiteral("4"));
    KeyClick(&edit, Qt::Key_Backspace, {}, QStringLiteral("\b"));
    EXPECT_EQ(edit.text(), QStringLiteral("30"));
    // One beep for the digit and one for the backspace. The arrow keys below still work, as
    // stepping does not count as typing.
    EXPECT_EQ(beeps, 2);
    KeyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(edit.Value(), 31);
    KeyClick(&edit, Qt::Key_Down);
    KeyClick(&edit, Qt::Key_Down);
    EXPECT_EQ(edit.Value(), 29);
    // Delete sets the minimum.
    KeyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.text(), QStringLiteral("0"));
    // The wheel steps too.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // An angle of 120 is one notch of a usual wheel, so the value goes from 0 to 1. The event has
    // to be accepted, or a scrolling parent would move as well.
    QCoreApplication::sendEvent(&edit, &wheel);
    EXPECT_EQ(edit.Value(), 1);
    EXPECT_TRUE(wheel.isAccepted());
    // So do the buttons.
    edit.Buttons()->UpButton()->click();
    EXPECT_EQ(edit.Value(), 2);
    edit.Buttons()->DownButton()->click();
    EXPECT_EQ(edit.Value(), 1);
}

TEST_F(NumberEditTest, IntEditWithManualInputTakesOnlyNumbersInRange)
{
    TIntEdit edit;
    edit.SetKind(1); // year: 1..9999, typed
    edit.setText(QString());
    // Starts the count again so that it covers only the typing below.
    beeps = 0;
    // The range is checked at each key: 2, 20, 202 and 2026 all lie in 1..9999, and the x is
    // dropped with one beep.
    KeyClicks(&edit, QStringLiteral("2x026"));
    EXPECT_EQ(edit.text(), QStringLiteral("2026"));
    EXPECT_EQ(beeps, 1);
    KeyClicks(&edit, QStringLiteral("7"));
    EXPECT_EQ(edit.text(), QStringLiteral("2026")); // at most 4 characters
    edit.selectAll();
    // The 0 would replace the whole selection and leave "0". As that is refused, the selected text
    // has to survive.
    KeyClicks(&edit, QStringLiteral("0"));
    EXPECT_EQ(edit.text(), QStringLiteral("2026")) << "0 is out of 1..9999";
    EXPECT_EQ(edit.Value(), 2026);
}

TEST_F(NumberEditTest, IntEditMinimumTextAndZeroPadding)
{
    TIntEdit edit;
    edit.SetRange(0, 10);
    edit.SetMinValueText(QStringLiteral("off"));
    edit.SetValue(0);
    EXPECT_EQ(edit.text(), QStringLiteral("off"));
    // The edit shows "off", which is no number, and Value still reads it as the minimum.
    EXPECT_EQ(edit.Value(), 0);
    TIntEdit minutes;
    minutes.SetKind(3);
    minutes.SetZeroPadding(true);
    minutes.SetValue(7);
    EXPECT_EQ(minutes.text(), QStringLiteral("07"));
    minutes.SetValue(75);
    EXPECT_EQ(minutes.text(), QStringLiteral("59"));
    minutes.SetReadOnly(true);
    minutes.StepUp();
    EXPECT_EQ(minutes.text(), QStringLiteral("59"));
    // The text would look the same after an ignored call; the beep shows that the step was
    // refused.
    EXPECT_EQ(beeps, 1);
    // isVisibleTo asks whether the buttons are hidden within their edit, which has an answer even
    // though the edit itself was never shown.
    EXPECT_FALSE(minutes.Buttons()->isVisibleTo(&minutes));
}

TEST_F(NumberEditTest, TimerButtonRepeatsAfter400ThenEvery100)
{
    TTimerButton button;
    button.resize(20, 20);
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    const QPointF at(5, 5), global(button.mapToGlobal(QPoint(5, 5)));
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&button, &press);
    ASSERT_NE(button.RepeatTimer(), nullptr);
    EXPECT_TRUE(button.RepeatTimer()->isActive());
    EXPECT_EQ(button.RepeatTimer()->interval(), TTimerButton::kFirstDelay);
    EXPECT_EQ(TTimerButton::kFirstDelay, 400);
    // Pressing starts the timer but does not click; the clicks come from the ticks and the
    // release.
    EXPECT_EQ(clicks, 0);
    // Tick is called directly, so the test does not wait for real time. The first tick clicks and
    // shortens the interval from 400 to 100.
    button.Tick();
    EXPECT_EQ(button.RepeatTimer()->interval(), 100);
    button.Tick();
    EXPECT_EQ(clicks, 2);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&button, &release);
    EXPECT_EQ(clicks, 3) << "the release over the button clicks once more";
    EXPECT_FALSE(button.RepeatTimer()->isActive());
    // A late tick, such as one already waiting when the button was let go, must not click again.
    button.Tick();
    EXPECT_EQ(clicks, 3) << "a released button does not repeat";
}

TEST_F(NumberEditTest, TimeEditRoundTrip)
{
    TTimeEdit edit;
    edit.SetTime(EncodeTime(13, 5, 9, 0));
    EXPECT_EQ(edit.Hours()->text(), QStringLiteral("13"));
    EXPECT_EQ(edit.Minutes()->text(), QStringLiteral("05"));
    EXPECT_EQ(edit.Seconds()->text(), QStringLiteral("09"));
    // A time is a fraction of a day: 13:05:09 is 47109 of 86400 seconds, about 0.545243. The
    // comparison allows for the rounding of taking it apart into three edits and putting it
    // together again.
    EXPECT_DOUBLE_EQ(edit.GetTime(), EncodeTime(13, 5, 9, 0));
    // The three edits stand in a row, 40 pixels from one left edge to the next.
    EXPECT_EQ(edit.Minutes()->x(), edit.Hours()->x() + 40);
    EXPECT_EQ(edit.Seconds()->x(), edit.Minutes()->x() + 40);
    EXPECT_EQ(edit.Hours()->MaxValue(), 23);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *year = new TIntEdit(&window);
    year->SetKind(1);
    year->SetValue(2026);
    auto *amount = new TFloatEdit(&window);
    amount->SetValue(12.5);
    auto *time = new TTimeEdit(&window);
    time->SetTime(EncodeTime(13, 5, 9, 0));
    layout->addWidget(year);
    layout->addWidget(amount);
    layout->addWidget(time);
    window.resize(200, 110);
    window.show();
    // Lets the layout place the edits before the picture is taken and before year->geometry() is
    // used to find its part of it.
    QApplication::processEvents();
    const QImage picture = window.grab().toImage();
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("number_edits.png")));
    EXPECT_GT(SampledColours(picture, 2, year->geometry()), 2) << "the spin arrows are drawn";
}

} // namespace

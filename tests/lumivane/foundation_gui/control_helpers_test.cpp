/*
 * Checks the control helpers on real Qt widgets: the state of edit boxes, read-only switching,
 * font steps, wrapped hints, shortened texts, a painted indicator, focus moves and button clicks.
 * Several helpers are also called with null, which they must accept. Expected widths are measured
 * at run time with the font the helper receives, so they do not rest on fixed glyph sizes. The
 * clipboard and the keyboard focus are shared by the process, so the tests set them up before they
 * check them.
 */
#include "lumivane/foundation_gui/control_helpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <gtest/gtest.h>

TEST(ControlHelpers, EditBoxStates)
{
    QLineEdit line;
    QPlainTextEdit plain;
    QLabel other(QStringLiteral("not an edit"));
    // Filled first, because the paste check depends on the clipboard as well as on the edit.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));

    EXPECT_FALSE(EditHasText(&line));
    EXPECT_FALSE(CanSelectAll(&line));
    EXPECT_FALSE(CanClearEdit(&line));
    EXPECT_TRUE(CanPasteEdit(&line));
    line.setText(QStringLiteral("hello world"));
    EXPECT_EQ(GetEditText(&line), QStringLiteral("hello world"));
    EXPECT_TRUE(CanSelectAll(&line));
    EXPECT_FALSE(CanCutEdit(&line)) << "nothing selected";
    line.setSelection(0, 5);
    EXPECT_TRUE(EditHasSelection(&line));
    EXPECT_TRUE(CanCutEdit(&line));
    EXPECT_FALSE(IsAllTextSelected(&line));
    line.selectAll();
    EXPECT_TRUE(IsAllTextSelected(&line));
    EXPECT_FALSE(CanSelectAll(&line));
    line.setReadOnly(true);
    EXPECT_FALSE(CanCutEdit(&line));
    EXPECT_FALSE(CanPasteEdit(&line));
    EXPECT_FALSE(CanClearEdit(&line));
    // Dropping the selection is allowed in a read-only edit, as it changes no text.
    ClearEditSelection(&line);
    EXPECT_FALSE(EditHasSelection(&line));
    EXPECT_EQ(line.text(), QStringLiteral("hello world")) << "the text stays";

    plain.setPlainText(QStringLiteral("two\nlines"));
    plain.selectAll();
    // The text has 3 + 1 + 5 = 9 characters, and the selection must be measured the same way for
    // the two to match.
    EXPECT_TRUE(IsAllTextSelected(&plain)) << "line breaks count once";
    ClearEditSelection(&plain);
    EXPECT_FALSE(EditHasSelection(&plain));

    QApplication::clipboard()->clear();
    // Made writable again, so that the empty clipboard is the one reason left to refuse the paste.
    line.setReadOnly(false);
    EXPECT_FALSE(CanPasteEdit(&line)) << "an empty clipboard";

    // A widget that is no edit and a null pointer are both treated as an edit with no text.
    for (const QWidget *none :
         {static_cast<const QWidget *>(&other), static_cast<const QWidget *>(nullptr)}) {
        EXPECT_EQ(GetEditText(none), QString());
        EXPECT_FALSE(CanSelectAll(none));
        EXPECT_FALSE(CanClearEdit(none));
        EXPECT_FALSE(IsAllTextSelected(none));
    }
}

TEST(ControlHelpers, ReadOnlyState)
{
    // With no control there is nothing to write to, so null counts as read-only.
    EXPECT_TRUE(IsControlReadOnly(nullptr));
    QLineEdit line;
    EXPECT_FALSE(IsControlReadOnly(&line));
    SetControlReadOnly(&line, true);
    EXPECT_TRUE(line.isReadOnly());
    EXPECT_TRUE(line.isEnabled()) << "an edit is made read-only, not disabled";
    EXPECT_TRUE(IsControlReadOnly(&line));

    // A check box has no read-only mode, so the helper disables it, and a disabled control is
    // reported as read-only.
    QCheckBox box;
    EXPECT_FALSE(IsControlReadOnly(&box));
    SetControlReadOnly(&box, true);
    EXPECT_FALSE(box.isEnabled());
    EXPECT_TRUE(IsControlReadOnly(&box));
    SetControlReadOnly(&box, false);
    EXPECT_TRUE(box.isEnabled());
}

TEST(ControlHelpers, FontStepsChangeTheWidestCharacter)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(10);
    const int width = GetFontMaxCharWidth(font);
    ASSERT_TRUE(EnlargeFont(font));
    EXPECT_GT(font.pointSize(), 10);
    EXPECT_GT(GetFontMaxCharWidth(font), width);
    // Shrinks a copy; the enlarged font is needed again for the label further down.
    QFont back = font;
    ASSERT_TRUE(ShrinkFont(back));
    EXPECT_LT(GetFontMaxCharWidth(back), GetFontMaxCharWidth(font));

    // A font sized in pixels steps in pixels.
    QFont pixels(QStringLiteral("DejaVu Sans"));
    pixels.setPixelSize(14);
    ASSERT_TRUE(EnlargeFont(pixels));
    EXPECT_GT(pixels.pixelSize(), 14);

    // At 8 points the font does not shrink any more: the call returns false and the size stays as
    // it was.
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPointSize(8);
    EXPECT_FALSE(ShrinkFont(small));
    EXPECT_EQ(small.pointSize(), 8);

    // A font whose widest character is a tenth of the screen already grows no more.
    QFont huge(QStringLiteral("DejaVu Sans"));
    huge.setPixelSize(10);
    // The limit follows the screen: on one 800 pixels wide it would be 80 pixels. The loop grows
    // the font in steps of 10 until its widest character reaches that.
    const int tenth = QGuiApplication::primaryScreen()->geometry().width() / 10;
    while (GetFontMaxCharWidth(huge) < tenth) huge.setPixelSize(huge.pixelSize() + 10);
    const int size = huge.pixelSize();
    EXPECT_FALSE(EnlargeFont(huge));
    EXPECT_EQ(huge.pixelSize(), size);

    QLabel label;
    label.setFont(font);
    ASSERT_TRUE(EnlargeControlFont(&label));
    EXPECT_GT(label.font().pointSize(), font.pointSize());
    EXPECT_FALSE(EnlargeControlFont(nullptr));
    EXPECT_EQ(GetTextExtentInFont(font, QString()).width(), 0);
    EXPECT_GT(GetTextExtentInFont(font, QStringLiteral("W")).height(), 0);
}

TEST(ControlHelpers, LongHintsWrapAtBreaks)
{
    // 60 letters, a blank and 3 letters make exactly 64, the longest text that is left on one
    // line.
    const QString sixtyFour = QString(60, QLatin1Char('a')) + QStringLiteral(" bcd");
    ASSERT_EQ(sixtyFour.size(), 64);
    EXPECT_EQ(WrapHintText(sixtyFour), sixtyFour) << "64 characters stay on one line";

    const QString words = QStringLiteral(
        "The quick brown fox jumps over the lazy dog and then keeps running far-away "
        "until\tthe evening comes over the hills");
    const QStringList lines = WrapHintText(words).split(QLatin1Char('\n'));
    ASSERT_GT(lines.size(), 1);
    for (const QString &line : lines) EXPECT_LE(line.size(), 64) << line.toStdString();
    // Splitting and joining removes the line breaks, and blanks and tabs are stripped from both
    // sides, so what is compared is the letters and the hyphen in their order.
    EXPECT_EQ(lines.join(QString()).remove(QLatin1Char(' ')).remove(QLatin1Char('\t')),
              QString(words).remove(QLatin1Char(' ')).remove(QLatin1Char('\t')))
        << "nothing lost but the blanks at the breaks";

    // A word longer than a line is not broken.
    const QString unbroken = QString(80, QLatin1Char('x'));
    EXPECT_EQ(WrapHintText(unbroken), unbroken);

    QLabel label;
    SetControlHint(&label, words);
    EXPECT_EQ(label.toolTip(), WrapHintText(words));
    SetControlHint(nullptr, words);
}

TEST(ControlHelpers, ShortenedTexts)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(10);
    const QString text = QStringLiteral("A rather long caption of a data node");
    // The width of the first words is the limit, and the ellipsis has to fit into it too, so part
    // of those words may be lost; the check therefore asks just for "A rather".
    const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("A rather long"));
    const QString shortText = ShortenTextToWidth(text, width, font);
    EXPECT_TRUE(shortText.startsWith(QStringLiteral("A rather"))) << shortText.toStdString();
    EXPECT_TRUE(shortText.endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(shortText), width);
    EXPECT_EQ(ShortenTextToWidth(QStringLiteral("fits"), 500, font), QStringLiteral("fits"));
    const QString path =
        ShortenTextToWidth(QStringLiteral("/home/user/data/customers/orders.dbf"), width, font);
    EXPECT_TRUE(path.endsWith(QStringLiteral("dbf"))) << "a path keeps its end";

    // The image is twice as wide as the panel, which leaves a green half to show that nothing is
    // painted outside the rectangle.
    QImage image(60, 20, QImage::Format_RGB32);
    image.fill(Qt::green);
    QPainter painter(&image);
    // A pen colour the panel does not use, so a pen left changed would be noticed.
    painter.setPen(Qt::red);
    DrawIndicatorPanel(painter, QRect(0, 0, 30, 20), QStringLiteral("EN"));
    EXPECT_EQ(painter.pen().color(), QColor(Qt::red)) << "the pen is restored";
    painter.end();
    EXPECT_EQ(image.pixelColor(1, 1), QColor(0, 0, 0x80));
    EXPECT_EQ(image.pixelColor(45, 10), QColor(Qt::green)) << "only the rectangle";
    bool white = false;
    // Glyph positions depend on the font, so the whole panel is searched for a pure white pixel.
    for (int x = 0; x < 30; ++x)
        for (int y = 0; y < 20; ++y) white |= image.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_TRUE(white) << "the text is drawn white";
}

TEST(ControlHelpers, FocusAndButtons)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *first = new QLineEdit(&window);
    auto *second = new QLineEdit(&window);
    auto *button = new QPushButton(QStringLiteral("OK"), &window);
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addWidget(button);
    window.show();
    window.activateWindow();
    // Focus can move just within a shown, active window, so pending events are handled before the
    // focus checks start.
    QApplication::processEvents();

    SelectFirstControl(&window);
    EXPECT_TRUE(IsControlFocused(first));
    // The first flag gives the direction: true goes on to the second edit, false comes back to the
    // first.
    FocusNextControl(first, true, true);
    EXPECT_TRUE(IsControlFocused(second));
    FocusNextControl(second, false, true);
    EXPECT_TRUE(IsControlFocused(first));

    first->setText(QStringLiteral("abc"));
    first->setCursorPosition(0);
    // The cursor starts at 0, so position 3 after the End key shows that the edit really handled
    // the key stroke.
    SendKeyStroke(first, Qt::Key_End);
    EXPECT_EQ(first->cursorPosition(), 3);
    second->setText(QStringLiteral("select me"));
    SimulateSelectAll(second);
    EXPECT_TRUE(IsAllTextSelected(second));

    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    EXPECT_TRUE(ClickButton(button));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(IsControlFocused(button));
    button->setEnabled(false);
    EXPECT_FALSE(ClickButton(button));
    // Enabled again before hiding, so the next refusal is due to visibility alone. The click count
    // must stay at 1 through both refusals.
    button->setEnabled(true);
    button->hide();
    EXPECT_FALSE(ClickButton(button));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(ClickButton(nullptr));
    EXPECT_FALSE(IsControlFocused(nullptr));
}

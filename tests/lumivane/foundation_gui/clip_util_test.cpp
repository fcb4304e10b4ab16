/*
 * Runs the clipboard helpers against the real application clipboard: text sorted by its line
 * breaks and tabs, the single-line paste check, text under a custom format, and pictures copied,
 * cut and pasted. The classifiers that take a string are checked next to their clipboard twins on
 * the same input, so the two must agree. The clipboard is shared by the whole process, so the
 * tests fill or clear it before they read it.
 */
#include "lumivane/foundation_gui/clip_util.h"

#include "lumivane/foundation_gui/picture_utils.h"
#include "platform/graphics/bitmaps.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

void putText(const QString &text)
{
    QApplication::clipboard()->setText(text);
}

QImage sampleImage()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(QColor(10, 20, 30));
    image.setPixelColor(1, 2, QColor(200, 100, 50));
    return image;
}

} // namespace

TEST(ClipUtil, LineBreakStates)
{
    // State 0 means no break, 2 a text that ends in a break, and 3 a break that has text after it
    // up to the end. A final break wins over an inner one: "ab\rc\n" gives 2, while "a\rb" gives
    // 3.
    struct {
        const char *text;
        int state;
    } cases[] = {
        {"abc\r\n", 2}, {"abc\r", 2},   {"a\nb", 3}, {"abc", 0},
        {"a\r\nb", 3},  {"ab\rc\n", 2}, {"\n", 2},   {"a\rb", 3},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(LineBreakState(QString::fromLatin1(c.text)), c.state) << c.text;
        putText(QString::fromLatin1(c.text));
        EXPECT_EQ(ClipboardLineBreakState(), c.state) << c.text;
    }
    QApplication::clipboard()->clear();
    EXPECT_EQ(ClipboardLineBreakState(), 0);
}

TEST(ClipUtil, TableText)
{
    // A tab or line break counts when something follows it: "\tab" is a table, while "a\t" and
    // "ab\r\n" are not.
    struct {
        const char *text;
        bool table;
    } cases[] = {
        {"a\tb", true},    {"a\r\nb\r\n", true}, {"ab", false},
        {"ab\r\n", false}, {"\tab", true},       {"a\t\tb", true},
        {"", false},       {"a\t", false},       {"\xe9\xe8\t", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsTableText(QString::fromLatin1(c.text)), c.table) << c.text;
        putText(QString::fromLatin1(c.text));
        EXPECT_EQ(ClipboardHasTableText(), c.table) << c.text;
    }
    QApplication::clipboard()->clear();
    EXPECT_FALSE(ClipboardHasTableText());
}

TEST(ClipUtil, MultilineText)
{
    putText(QStringLiteral("one\rtwo"));
    EXPECT_TRUE(ClipboardHasMultilineText());
    CopyTextToClipboard(QStringLiteral("one"));
    EXPECT_FALSE(ClipboardHasMultilineText());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("one"));
}

TEST(ClipUtil, SingleLinePaste)
{
    putText(QStringLiteral("abc\r\n"));
    EXPECT_TRUE(CheckSingleLinePaste());
    putText(QStringLiteral("abc"));
    EXPECT_FALSE(CheckSingleLinePaste());

    // The text has 300 characters with the break at index 100. The message quotes the first 249,
    // which are 100 a's, the break and 148 b's, and then adds three dots.
    const QString text =
        QString(100, QLatin1Char('a')) + QLatin1Char('\n') + QString(199, QLatin1Char('b'));
    putText(text);
    try {
        CheckSingleLinePaste();
        FAIL() << "inner line break accepted";
    } catch (const EClipMultiText &e) {
        const QString expectedHead = QStringLiteral("Clipboard:\r\n") +
                                     QString(25, QLatin1Char('-')) + QStringLiteral("\r\n");
        EXPECT_TRUE(e.Message().startsWith(expectedHead));
        EXPECT_EQ(e.Message().mid(expectedHead.size()), text.left(249) + QStringLiteral("..."));
    }
}

TEST(ClipUtil, BufferUnderItsOwnFormat)
{
    CopyBufferToClipboard(QStringLiteral("application/x-lumivane-test"), QStringLiteral("Zeta"));
    const QMimeData *data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // The length 5 keeps the zero byte after the four letters; without it QByteArray would stop at
    // the zero and hold four bytes.
    EXPECT_EQ(data->data(QStringLiteral("application/x-lumivane-test")), QByteArray("Zeta\0", 5));
}

TEST(ClipUtil, PicturesRoundTrip)
{
    TPicture empty;
    QApplication::clipboard()->clear();
    CopyPictureToClipboard(&empty);
    EXPECT_FALSE(ClipboardHasPicture());
    EXPECT_FALSE(PastePictureFromClipboard(&empty));
    EXPECT_TRUE(IsPictureEmpty(&empty));

    TPicture picture;
    picture.Bitmap()->SetImage(sampleImage());
    CutPictureToClipboard(&picture);
    EXPECT_TRUE(IsPictureEmpty(&picture));
    EXPECT_TRUE(ClipboardHasPicture());

    TPicture pasted;
    ASSERT_TRUE(PastePictureFromClipboard(&pasted));
    ASSERT_NE(dynamic_cast<TBitmap *>(pasted.Graphic()), nullptr);
    EXPECT_EQ(pasted.Width(), 4);
    EXPECT_EQ(pasted.Height(), 3);
    // The odd pixel sits in column 1 of 4 and in the last of 3 rows, so a mirrored or flipped copy
    // would show the fill colour here.
    EXPECT_EQ(pasted.Graphic()->Image().pixelColor(1, 2), QColor(200, 100, 50));
}

TEST(ClipUtil, IconsGoAsBitmapsOverWhite)
{
    // The opaque corner must keep its blue, while a transparent pixel must come out white.
    QImage icon(2, 2, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    icon.setPixelColor(0, 0, QColor(0, 0, 255));
    TPicture picture;
    picture.Icon()->SetImage(icon);
    CopyPictureToClipboard(&picture);
    const QImage copied = QApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), QSize(2, 2));
    EXPECT_EQ(copied.pixelColor(0, 0), QColor(0, 0, 255));
    EXPECT_EQ(copied.pixelColor(1, 1), QColor(Qt::white));
}

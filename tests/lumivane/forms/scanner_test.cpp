// The scanner over SANE's "test" backend (SANE_CONFIG_DIR points at a dll.conf naming only it):
// a scan gives a picture of the size set, a cancelled source choice keeps the source, and a
// read that fails (from a driver of the tests' own) is shown as the end of the transfer with the
// condition's text.
#include "lumivane/forms/picture_dialog.h"
#include "lumivane/forms/sane_scanner.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "platform/graphics/bitmaps.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs scans through TWScanner and the picture dialog and checks the resulting bitmap, the
// remembered source and the messages shown. SetUp writes a SANE configuration into a temporary
// directory, installs a double that records prompts and loads the scanner texts, all before a
// scanner is created. A test sets the options, calls Acquire and then WaitForTransfer, and only
// then looks at the bitmap. The source chooser and the library name are static, so TearDown puts
// them back for the next test.
class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile conf(config.filePath(QStringLiteral("dll.conf")));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("test\n");
        // Closing writes out the buffered line, so the file is complete before SANE reads it.
        conf.close();
        qputenv("SANE_CONFIG_DIR", config.path().toUtf8());
        prompts = TPrompterDouble::Install();
        // The texts the program ships.
        QFile shipped(QStringLiteral(LV_TEST_DATA_DIR "/../../samples/lumivane.cfg.txt"));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        // Takes indented lines numbered 1000 to 1049. A line "  1040 = text" is added to the
        // catalogue as "1040=text", while 1050 does not match.
        const QRegularExpression line(QStringLiteral("^\\s+(10[0-4]\\d) = (.*)$"));
        for (const QString &text : QString::fromUtf8(shipped.readAll()).split(QLatin1Char('\n'))) {
            const auto match = line.match(text);
            if (match.hasMatch())
                prompts->Catalogue().Add(match.captured(1) + QLatin1Char('=') + match.captured(2));
        }
        // Later checks build their expected messages with ScannerText too, so texts that failed to
        // load could match each other unnoticed. This stops the test first.
        ASSERT_EQ(ScannerText(40), QStringLiteral("Ending the transfer"));
    }
    void TearDown() override
    {
        // The chooser set by a test refers to that test's local variables, which no longer exist
        // at this point.
        TWScanner::SourceChooser = nullptr;
        TWScanner::LibraryName = savedLibrary;
        TPrompterDouble::Uninstall();
    }

    QTemporaryDir config;
    TPrompterDouble *prompts = nullptr;
    // Read when the fixture is constructed, before a test can point the scanner at another
    // library.
    const QString savedLibrary = TWScanner::LibraryName;
};

} // namespace

TEST_F(ScannerTest, ScanGivesAPictureOfTheSetSize)
{
    struct {
        int resolution;
        double width, height; // millimetres
    } cases[] = {{50, 80, 100}, {100, 40, 20}, {200, 10, 30}};
    for (const auto &c : cases) {
        TWScanner scanner;
        scanner.SetOption(QStringLiteral("resolution"), c.resolution);
        scanner.SetOption(QStringLiteral("br-x"), c.width);
        scanner.SetOption(QStringLiteral("br-y"), c.height);
        TBitmap target;
        bool done = false;
        scanner.OnDone = [&] { done = true; };
        scanner.Acquire(&target, false);
        // The transfer may still be running when Acquire returns, so the bitmap and the flag are
        // read only after this wait.
        scanner.WaitForTransfer();
        EXPECT_TRUE(done);
        // The fraction is cut off, not rounded: 80 mm at 50 dpi is 157.48, giving 157 pixels, and
        // 100 mm is 196.85, giving 196.
        EXPECT_EQ(target.Width(), int(c.width * c.resolution / 25.4)) << c.resolution;
        EXPECT_EQ(target.Height(), int(c.height * c.resolution / 25.4)) << c.resolution;
        EXPECT_TRUE(prompts->Records.empty());
    }
}

TEST_F(ScannerTest, ScannedPictureReplacesTheDialogsPictureAsABitmap)
{
    TImgDlg dialog;
    TIcon icon;
    QImage small(4, 4, QImage::Format_ARGB32);
    small.fill(Qt::blue);
    icon.SetImage(small);
    // The dialog starts with an icon, so finding a TBitmap afterwards shows that the scan replaced
    // the graphic and did not draw into the old one.
    dialog.SetPicture(&icon);
    dialog.Scanner()->SetOption(QStringLiteral("resolution"), 50);
    dialog.Scan(false);
    dialog.Scanner()->WaitForTransfer();
    ASSERT_NE(dynamic_cast<TBitmap *>(dialog.Picture()->Graphic()), nullptr);
    // No scan area is set here, so the 80 mm is the width the test device starts with.
    EXPECT_EQ(dialog.Picture()->Width(), int(80 * 50 / 25.4));
}

TEST_F(ScannerTest, CancelledChoiceKeepsTheSourceAndTheLastChoiceIsTheDefault)
{
    QStringList offered;
    int answer = 1;
    TWScanner::SourceChooser = [&](const QStringList &devices, int) {
        offered = devices;
        return answer;
    };
    TWScanner scanner;
    scanner.ChooseSource();
    // The answer 1 picks the second device, so there must be at least two before offered.at(1) is
    // read.
    ASSERT_GE(offered.size(), 2);
    EXPECT_TRUE(offered.contains(QStringLiteral("test:0")));
    const QString chosen = offered.at(1);
    EXPECT_EQ(scanner.Source(), chosen);
    // The chooser returns an index into the list, and -1 stands for a cancelled choice.
    answer = -1;
    scanner.ChooseSource();
    EXPECT_EQ(scanner.Source(), chosen);
    EXPECT_TRUE(prompts->Records.empty()) << "cancelling is silent";
    TWScanner next;
    // A new scanner starts with the last chosen source although nobody set it, so the choice is
    // shared between scanners.
    EXPECT_EQ(next.Source(), chosen);
}

TEST_F(ScannerTest, FailedReadIsShownAsTheEndOfTheTransfer)
{
    const struct {
        const char *code;
        int conditionText;
    } cases[] = {
        {"SANE_STATUS_JAMMED", 26}, {"SANE_STATUS_NO_MEM", 21}, {"SANE_STATUS_ACCESS_DENIED", 17}};
    // A driver of our own fails the reads: SANE's test backend can hang when a transfer ends
    // at its first read.
    TWScanner::LibraryName = QStringLiteral(LV_JAMMING_SCANNER);
    for (const auto &c : cases) {
        // The double keeps its records between rounds, and the check below expects exactly one
        // message for each failure.
        prompts->Records.clear();
        TWScanner scanner;
        scanner.SetSource(QStringLiteral("jam:0"));
        scanner.SetOption(QStringLiteral("read-return-value"), QString::fromLatin1(c.code));
        TBitmap target;
        bool done = false;
        scanner.OnDone = [&] { done = true; };
        scanner.Acquire(&target, false);
        scanner.WaitForTransfer();
        // The end is signalled for a failed transfer as well, so a caller must look at the bitmap
        // to tell whether a picture arrived.
        EXPECT_TRUE(done) << c.code;
        EXPECT_TRUE(target.Empty()) << c.code;
        ASSERT_EQ(prompts->Numbers(), std::vector<int>{50001}) << c.code;
        // Text 8 is the frame, filled with the operation and then the condition. For a jam these
        // are texts 40 and 26.
        EXPECT_EQ(prompts->Records[0].Detail,
                  Format(ScannerText(8), {ScannerText(40), ScannerText(c.conditionText)}))
            << c.code;
    }
}

TEST_F(ScannerTest, MissingLibraryIsReportedAndEndsTheOperation)
{
    const QString saved = TWScanner::LibraryName;
    TWScanner::LibraryName = QStringLiteral("libsane-missing.so.0");
    TWScanner scanner;
    TBitmap target;
    // Unlike a failed read, a missing library ends the call itself with EAbort, and the message
    // has been recorded by then.
    EXPECT_THROW(scanner.Acquire(&target, false), EAbort);
    TWScanner::LibraryName = saved;
    ASSERT_EQ(prompts->Numbers(), std::vector<int>{50001});
    EXPECT_EQ(prompts->Records[0].Detail, ScannerText(2));
}

// Uses no fixture, since both mappings are static functions called with plain numbers.
TEST(ScannerStatus, SaneStatusesMapToConditionTexts)
{
    const struct {
        int status;
        int condition;
        int text;
    } cases[] = {{6, 20, 26}, {10, 2, 21}, {11, 16, 17}, {1, 13, 14}, {3, 4, 22}, {4, 10, 12}};
    // Follows a status through both steps: 6 becomes condition 20, which has text 26. The first
    // three rows end in the same texts as the failed reads above.
    for (const auto &c : cases) {
        EXPECT_EQ(TWScanner::ConditionOf(c.status), c.condition) << c.status;
        EXPECT_EQ(TWScanner::ConditionTextOf(c.condition), c.text) << c.status;
    }
    EXPECT_EQ(TWScanner::ConditionOf(2), -1) << "cancelled is silent";
    EXPECT_EQ(TWScanner::ConditionTextOf(7), 29);
}

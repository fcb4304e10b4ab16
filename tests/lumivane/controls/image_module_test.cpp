// The resource module: the built-in image lists, glyphs, image suites in the user's file and the
// export of every image.
#include "controls_fixture.h"

#include "lumivane/controls/image_art.h"
#include "lumivane/controls/image_module.h"
#include "lumivane/foundation/leaflet.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/data/bus_container.h"
#include "platform/graphics/bitmaps.h"
#include "platform/gui/image_list.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

class ImageModuleTest : public ProgramFoldersTest {
protected:
    void TearDown() override
    {
        // Runs for each test, including those that installed no double. The double goes first,
        // while the folders set up by the base class still exist.
        TPrompterDouble::Uninstall();
        ProgramFoldersTest::TearDown();
    }

    // A suite file whose five lists have the given sizes and counts, each image one colour.
    void WriteSuite(const QString &file, QList<QPair<int, int>> sizeAndCount, QColor colour)
    {
        // The lists are made in the order of the pairs, and the tests depend on that order: the
        // first pair is the one that ends up in AImages24.
        TLeaflet leaflet;
        for (const auto &[size, count] : sizeAndCount) {
            auto *list = new TImageList(&leaflet);
            list->SetWidth(size);
            list->SetHeight(size);
            for (int i = 0; i < count; ++i) {
                QImage image(size, size, QImage::Format_ARGB32);
                image.fill(colour);
                image.setPixel(0, 0, qRgb(i, 0, 0)); // tells the images apart
                list->Add(image);
            }
        }
        WriteComponentFile(file, &leaflet, QString());
    }

    static QList<QPair<int, int>> BuiltinShape()
    {
        // Width and count of the five lists that make up a suite, in file order: AImages24,
        // DImages24, AImages20, DImages20 and MMImages. AImages16 and AImages32 are not part of
        // it, so a suite with exactly this shape must be accepted.
        return {{24, 26}, {24, 26}, {20, 10}, {20, 10}, {16, 29}};
    }
};

bool HasOpaquePixels(const QImage &image)
{
    // A partly transparent pixel counts as well, since only alpha 0 is passed over. The search
    // ends at the first hit, and an image without pixels gives false.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) return true;
    return false;
}

} // namespace

TEST_F(ImageModuleTest, BuiltInListsHaveTheirSizesAndCounts)
{
    TZQ zq(nullptr);
    const struct {
        TImageList *list;
        int size, count;
    } cases[] = {{zq.AImages24(), 24, 26}, {zq.DImages24(), 24, 26}, {zq.AImages20(), 20, 10},
                 {zq.DImages20(), 20, 10}, {zq.AImages16(), 16, 6},  {zq.MMImages(), 16, 29},
                 {zq.AImages32(), 32, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list->Name().toStdString());
        EXPECT_EQ(c.list->Width(), c.size);
        EXPECT_EQ(c.list->Height(), c.size);
        // A wrong count ends the test here, because the loop below would otherwise ask for images
        // that do not exist.
        ASSERT_EQ(c.list->Count(), c.count);
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(c.list->Image(i).size(), QSize(c.size, c.size)) << i;
            EXPECT_TRUE(HasOpaquePixels(c.list->Image(i))) << "image " << i << " is blank";
            // A masked pixel may keep the fuchsia as its colour value as long as its alpha is 0,
            // so the colour matters only where the corner is not fully transparent.
            EXPECT_EQ(qAlpha(c.list->Image(i).pixel(0, 0)) == 0 ||
                          QColor(c.list->Image(i).pixel(0, 0)) != ArtMaskColor,
                      true)
                << "fuchsia must be masked away";
        }
    }
    EXPECT_FALSE(zq.Modified());
    EXPECT_FALSE(zq.UserFileBroken());
}

TEST_F(ImageModuleTest, EveryPictureOfAListIsItsOwn)
{
    TZQ zq(nullptr);
    for (TImageList *list : {zq.AImages24(), zq.AImages20(), zq.MMImages(), zq.AImages16()}) {
        // The set is new for each list, so the same picture may appear in two lists but not twice
        // in one.
        QSet<QByteArray> seen;
        for (int i = 0; i < list->Count(); ++i) {
            // Converted to one format so that equal pictures have equal bytes. With 4 bytes to a
            // pixel the rows need no padding, which could otherwise hold stray values. The byte
            // array copies the data, so it outlives the image.
            const QImage image = list->Image(i).convertToFormat(QImage::Format_ARGB32);
            const QByteArray bytes(reinterpret_cast<const char *>(image.constBits()),
                                   image.sizeInBytes());
            EXPECT_FALSE(seen.contains(bytes)) << list->Name().toStdString() << " " << i;
            seen.insert(bytes);
        }
    }
}

TEST_F(ImageModuleTest, DisabledImagesAreGreyFormsOfTheEnabledOnes)
{
    TZQ zq(nullptr);
    for (int i = 0; i < zq.DImages24()->Count(); ++i) {
        const QImage grey = zq.DImages24()->Image(i);
        const QImage colour = zq.AImages24()->Image(i);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                const QRgb g = grey.pixel(x, y);
                EXPECT_EQ(qAlpha(g), qAlpha(colour.pixel(x, y)));
                // The colour under a fully transparent pixel is not seen, so it need not be grey.
                // The alpha is compared before this, so the shape of the picture must agree even
                // there.
                if (qAlpha(g) == 0) continue;
                ASSERT_TRUE(qRed(g) == qGreen(g) && qGreen(g) == qBlue(g)) << i;
            }
    }
}

TEST_F(ImageModuleTest, GlyphPairHasTheGearLeftAndTheGreyGearRight)
{
    TZQ zq(nullptr);
    TBitmap glyph;
    zq.GetDoItGlyph(&glyph);
    ASSERT_EQ(glyph.Width(), 48);
    ASSERT_EQ(glyph.Height(), 24);
    const QImage gear = zq.AImages24()->Image(0);
    const QImage greyGear = zq.DImages24()->Image(0);
    int compared = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            if (qAlpha(gear.pixel(x, y)) == 255) {
                // The bitmap's pixels need not have their alpha byte set, so it is forced to 255
                // before the comparison with an opaque source pixel. Half transparent pixels are
                // left out of the comparison, as they are neither the pure source colour nor the
                // mask colour.
                EXPECT_EQ(glyph.Image().pixel(x, y) | 0xFF000000, gear.pixel(x, y));
                ++compared;
            }
            if (qAlpha(gear.pixel(x, y)) == 0) {
                EXPECT_EQ(QColor(glyph.Image().pixel(x, y)), ArtMaskColor);
            }
            if (qAlpha(greyGear.pixel(x, y)) == 255) {
                EXPECT_EQ(glyph.Image().pixel(24 + x, y) | 0xFF000000, greyGear.pixel(x, y));
            }
        }
    // Guards against an empty success: if the gear had no opaque pixels, the loop would compare
    // nothing and still pass.
    EXPECT_GT(compared, 50);

    // One bitmap is used for all three calls, so each of them has to replace the size and content
    // left by the one before: 24 x 24, then 5 x 8, then 10 x 10.
    TBitmap single;
    zq.GetWaitImage(&single);
    EXPECT_EQ(single.Image().size(), QSize(24, 24));
    zq.GetStarButtonGlyph(&single);
    EXPECT_EQ(single.Image().size(), QSize(5, 8));
    zq.GetCalendarButtonGlyph(&single);
    EXPECT_EQ(single.Image().size(), QSize(10, 10));
}

TEST_F(ImageModuleTest, FolderBitmapsLiveWithTheModule)
{
    {
        // The inner scope destroys the module before the last checks, which expect the global
        // pointers to be null again. Code that uses these bitmaps must therefore not keep them
        // longer than the module.
        TZQ zq(nullptr);
        ASSERT_NE(FolderBitmap, nullptr);
        EXPECT_EQ(FolderBitmap->Image().size(), QSize(16, 16));
        EXPECT_EQ(OpenFolderBitmap->Image().size(), QSize(16, 16));
        ASSERT_NE(CrossedFolderBitmap, nullptr);
        EXPECT_EQ(CrossedFolderBitmap->Image().format(), QImage::Format_Indexed8);
        EXPECT_LE(CrossedFolderBitmap->Image().colorCount(), 16);
        // The cross runs through the middle of the picture.
        EXPECT_EQ(QColor(CrossedFolderBitmap->Image().pixel(8, 8)), QColor(128, 0, 0));
    }
    EXPECT_EQ(FolderBitmap, nullptr);
    EXPECT_EQ(CrossedFolderBitmap, nullptr);
}

TEST_F(ImageModuleTest, UnknownPictureNameRaises)
{
    // An unknown name must end in an exception, so a caller is not handed an empty picture without
    // noticing.
    EXPECT_THROW(LoadArtResource(QStringLiteral("AI24_26")), EResNotFound);
    EXPECT_THROW(LoadArtResource(QStringLiteral("btnNothing")), EResNotFound);
}

TEST_F(ImageModuleTest, SavedSuiteComesBackInTheNextModule)
{
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    {
        TZQ zq(nullptr);
        EXPECT_TRUE(zq.GetUserImageFile().endsWith(QStringLiteral("/Lumivane.zqi")));
        // The change is made and saved in a module that is gone at the end of this scope, so the
        // red image found later can only come from the file.
        zq.MMImages()->Replace(5, red);
        zq.SaveUserImages();
    }
    TZQ zq(nullptr);
    EXPECT_FALSE(zq.Modified()) << "a new module starts unmodified";
    // No load has been called on this module yet, so the constructor must have read the user's
    // file. That leaves Modified() false, while the explicit load below sets it.
    EXPECT_EQ(zq.MMImages()->Image(5).pixel(7, 7), qRgb(255, 0, 0));
    EXPECT_EQ(zq.MMImages()->Count(), 29);
    EXPECT_TRUE(zq.LoadUserImages(zq.GetUserImageFile()));
    EXPECT_TRUE(zq.Modified());

    // Goes back to the built-in images and clears the flag, although the user's file was loaded
    // just before.
    zq.LoadImageResources();
    EXPECT_FALSE(zq.Modified());
    EXPECT_NE(zq.MMImages()->Image(5).pixel(7, 7), qRgb(255, 0, 0));
}

TEST_F(ImageModuleTest, SuiteOfOtherCountsKeepsTheBuiltInCount)
{
    TZQ zq(nullptr);
    // Kept from before the load, to compare with what remains in a place that the shorter suite
    // does not fill.
    const QImage builtin21 = zq.AImages24()->Image(21);
    const QString file = Root("suite.zqi");

    auto shape = BuiltinShape();
    // With 20 images in the file, places 0 to 19 turn blue and 20 to 25 keep their built-in
    // pictures. With 30 further down, the first 26 are taken and the last four dropped.
    shape[0].second = 20;
    WriteSuite(file, shape, Qt::blue);
    ASSERT_TRUE(zq.LoadUserImages(file));
    ASSERT_EQ(zq.AImages24()->Count(), 26);
    EXPECT_EQ(QColor(zq.AImages24()->Image(19).pixel(5, 5)), QColor(Qt::blue));
    EXPECT_EQ(zq.AImages24()->Image(21), builtin21);

    shape[0].second = 30;
    WriteSuite(file, shape, Qt::green);
    ASSERT_TRUE(zq.LoadUserImages(file));
    ASSERT_EQ(zq.AImages24()->Count(), 26);
    EXPECT_EQ(QColor(zq.AImages24()->Image(25).pixel(5, 5)), QColor(Qt::green));
    // The corner pixel holds the image's number in the file. A 25 proves that the surplus was cut
    // at the end; if the first four had been dropped, it would be 29.
    EXPECT_EQ(qRed(zq.AImages24()->Image(25).pixel(0, 0)), 25);
}

TEST_F(ImageModuleTest, SuiteOfTheWrongShapeChangesNothing)
{
    TZQ zq(nullptr);
    // In each case the first list of the file is correct, so a load that replaced list after list
    // would already have changed this image before it met the wrong one. Comparing it shows that
    // the shape is checked before anything is taken over.
    const QImage before = zq.AImages24()->Image(0);
    const QString file = Root("suite.zqi");
    const struct {
        const char *why;
        QList<QPair<int, int>> shape;
    } cases[] = {
        {"20-px list of 24 px", {{24, 26}, {24, 26}, {24, 10}, {20, 10}, {16, 29}}},
        {"empty list", {{24, 26}, {24, 0}, {20, 10}, {20, 10}, {16, 29}}},
        {"four lists", {{24, 26}, {24, 26}, {20, 10}, {20, 10}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        WriteSuite(file, c.shape, Qt::blue);
        EXPECT_FALSE(zq.LoadUserImages(file));
        EXPECT_FALSE(zq.Modified());
        EXPECT_EQ(zq.AImages24()->Image(0), before);
        EXPECT_FALSE(zq.UserFileBroken());
    }
}

TEST_F(ImageModuleTest, BrokenUserFileIsOfferedForDeletion)
{
    const QString other = Root("other.zqi");
    QFile(other).open(QIODevice::WriteOnly);
    QFile o(other);
    o.open(QIODevice::WriteOnly);
    o.write("not a suite at all");
    o.close();

    TZQ zq(nullptr);
    EXPECT_FALSE(zq.LoadUserImages(other));
    EXPECT_FALSE(zq.UserFileBroken()) << "only the user's own file counts";

    const QString own = zq.GetUserImageFile();
    // QFile::copy does not overwrite and returns false if the target exists, so this also confirms
    // that there was no user file yet. The bytes are the same as in the load that failed above;
    // only the path makes the difference for the flag.
    ASSERT_TRUE(QFile::copy(other, own));
    EXPECT_FALSE(zq.LoadUserImages(own));
    ASSERT_TRUE(zq.UserFileBroken());

    auto *prompts = TPrompterDouble::Install();
    // Answers are queued before the call that asks. After a No both the file and the flag remain,
    // so the next call asks again; after a Yes both are gone. The third call has no answer waiting
    // and must not ask, which leaves the records at 2.
    prompts->Answers.push_back({kPromptNo});
    zq.DeleteUserImages();
    ASSERT_EQ(prompts->Records.size(), 1u);
    EXPECT_EQ(prompts->Records[0].Number, 60001);
    EXPECT_TRUE(QFileInfo::exists(own));
    EXPECT_TRUE(zq.UserFileBroken());

    prompts->Answers.push_back({kPromptYes});
    zq.DeleteUserImages();
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_FALSE(zq.UserFileBroken());
    zq.DeleteUserImages();
    EXPECT_EQ(prompts->Records.size(), 2u) << "no question once the flag is clear";
}

TEST_F(ImageModuleTest, ExportWritesOneBitmapPerImage)
{
    TZQ zq(nullptr);
    const QString out = Root("export");
    zq.ExportImages(out);
    const struct {
        const char *folder;
        int files;
    } cases[] = {
        {"24x24/1", 26}, {"24x24/2", 26}, {"20x20/1", 10}, {"20x20/2", 10}, {"16x16/1", 29}};
    int folders = 0;
    for (const auto &c : cases) {
        const QDir d(out + QLatin1Char('/') + QLatin1String(c.folder));
        // A missing folder gives an empty list, so it shows up here as 0 files and not as an error
        // of its own.
        EXPECT_EQ(int(d.entryList(QDir::Files).size()), c.files) << c.folder;
        ++folders;
    }
    QDirIterator it(out, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    int found = 0;
    while (it.hasNext()) {
        it.next();
        ++found;
    }
    // Five state folders and three size folders make 8. Counting the whole tree also finds folders
    // that should not be there, which the loop above would miss.
    EXPECT_EQ(found, folders + 3); // the three size folders hold the state folders
    QImage first(out + QStringLiteral("/24x24/1/i0.bmp"));
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSize(24, 24));
    // The depth shows that the images are written with a palette, at 8 bits to a pixel, and not in
    // the 32-bit form with alpha that the lists can take.
    EXPECT_EQ(first.depth(), 8);
}

// The image suite editor over the resource module: replacing pictures, wrong sizes, closing with
// and without keeping the changes, going back to the built-in pictures and dropped files.
#include "tests/lumivane/controls/controls_fixture.h"

#include "lumivane/controls/image_module.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/mainwin/image_suite_dialog.h"
#include "platform/gui/image_list.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QListWidget>
#include <QTabBar>

namespace {

// Sets up the picture module and the editor over it, with the user's folders inside the test's own
// and a prompter double in place of message boxes. A test queues replies in Answers before the
// step that asks, and reads the questions from Records afterwards.
class ImageSuiteTest : public ProgramFoldersTest {
protected:
    void SetUp() override
    {
        ProgramFoldersTest::SetUp();
        // The trash the user's image file goes to lies in the test's folder.
        savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", Root("share").toLocal8Bit());
        prompts = TPrompterDouble::Install();
        zq = std::make_unique<TZQ>(nullptr);
        // The tests and the suites below reach the module through this global pointer, so it has
        // to be set before the first AddSuite.
        ZQ = zq.get();
        dialog = std::make_unique<TWidgetDlg>();
        // The order of these calls gives the tab numbers and the index for WorkingList: 0 is
        // 24x24, 1 is 20x20, 2 is 16x16. The last has no disabled pictures, which changes how its
        // items are numbered.
        dialog->AddSuite(QStringLiteral("i24x24"), ZQ->AImages24(), ZQ->DImages24());
        dialog->AddSuite(QStringLiteral("i20x20"), ZQ->AImages20(), ZQ->DImages20());
        dialog->AddSuite(QStringLiteral("i16x16"), ZQ->MMImages(), nullptr);
        dialog->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The dialog was given the module's picture lists, so it goes before the module. The
        // global pointer is cleared before the object it names is destroyed.
        dialog.reset();
        ZQ = nullptr;
        zq.reset();
        TPrompterDouble::Uninstall();
        // qgetenv returns the same empty array for an unset and an empty variable; both are
        // treated as unset.
        if (savedDataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", savedDataHome);
        ProgramFoldersTest::TearDown();
    }

    /// A bitmap file of one colour with a white bottom-left corner (its transparent colour).
    QString Bitmap(int width, int height, QColor colour, const QString &name = "pic.bmp")
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        image.setPixel(0, height - 1, qRgb(255, 255, 255));
        const QString file = Root(name);
        EXPECT_TRUE(image.save(file, "BMP"));
        return file;
    }
    void SelectCaption(const QString &caption)
    {
        const auto found = dialog->ListView()->findItems(caption, Qt::MatchExactly);
        // Exactly one match is required. A failed ASSERT leaves only this helper, so the calling
        // test goes on with its earlier selection.
        ASSERT_EQ(found.size(), 1) << caption.toStdString();
        dialog->ListView()->setCurrentItem(found.first());
    }
    QAction *Action(const char *name) const
    {
        return dialog->findChild<QAction *>(QString::fromLatin1(name));
    }
    bool Closes()
    {
        // Shown again first, because an earlier round may have closed it already. The result is
        // false when the dialog refuses to close.
        dialog->show();
        return dialog->close();
    }

    // Declared before the dialog, so that even without TearDown the dialog would be destroyed
    // first.
    std::unique_ptr<TZQ> zq;
    std::unique_ptr<TWidgetDlg> dialog;
    TPrompterDouble *prompts = nullptr;
    QByteArray savedDataHome;
};

TEST_F(ImageSuiteTest, TabsShowEnabledAndDisabledPicturesInTurn)
{
    ASSERT_EQ(dialog->TabSet()->count(), 3);
    // With disabled pictures each picture takes two items, "1.1" for the enabled and "1.2" for the
    // disabled one, so the count doubles. Without them the items are simply numbered.
    struct Case {
        int tab;
        int items;
        const char *first, *second, *last;
    } cases[] = {
        {0, 2 * ZQ->AImages24()->Count(), "1.1", "1.2", nullptr},
        {1, 2 * ZQ->AImages20()->Count(), "1.1", "1.2", nullptr},
        {2, ZQ->MMImages()->Count(), "1", "2", nullptr},
    };
    for (const Case &c : cases) {
        dialog->TabSet()->setCurrentIndex(c.tab);
        QListWidget *view = dialog->ListView();
        ASSERT_EQ(view->count(), c.items) << c.tab;
        EXPECT_EQ(view->item(0)->text(), QString::fromLatin1(c.first));
        EXPECT_EQ(view->item(1)->text(), QString::fromLatin1(c.second));
        EXPECT_TRUE(view->selectedItems().isEmpty());
    }
    // The working list alternates enabled and disabled pictures from 0: item 3 is odd, so it is
    // disabled, and 3 / 2 = 1 gives the second picture.
    EXPECT_EQ(dialog->WorkingList(0)->Image(3), ZQ->DImages24()->Image(1));
    EXPECT_FALSE(Action("actChange")->isEnabled()) << "nothing selected";
    EXPECT_FALSE(Action("actApply")->isEnabled()) << "nothing changed";
}

TEST_F(ImageSuiteTest, ReplacingThreeTwoChangesTheThirdDisabledPicture)
{
    // Kept to show that replacing the disabled picture leaves its enabled twin alone.
    const QImage enabledBefore = ZQ->AImages24()->Image(2);
    SelectCaption(QStringLiteral("3.2"));
    EXPECT_TRUE(Action("actChange")->isEnabled());
    dialog->ReplaceSelected(Bitmap(24, 24, Qt::red));
    // Caption "3.2" means the third picture, disabled: index 2 in DImages24 and item 2 * 2 + 1 = 5
    // in the working list. The change reaches the module at once, before anything is applied or
    // saved.
    const QImage changed = ZQ->DImages24()->Image(2);
    EXPECT_EQ(changed.pixel(10, 10), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(changed.pixel(0, 23)), 0) << "the corner colour is transparent";
    EXPECT_EQ(ZQ->AImages24()->Image(2), enabledBefore);
    EXPECT_EQ(dialog->WorkingList(0)->Image(5), changed);
    EXPECT_TRUE(ZQ->Modified());
    EXPECT_TRUE(Action("actApply")->isEnabled());
    EXPECT_TRUE(dialog->ApplyBox()->isEnabled());
    // On the tab without disabled pictures the item number is the picture's.
    dialog->TabSet()->setCurrentIndex(2);
    // Caption "4" is index 3 here, with no halving.
    SelectCaption(QStringLiteral("4"));
    dialog->ReplaceSelected(Bitmap(16, 16, Qt::green, "green.bmp"));
    EXPECT_EQ(ZQ->MMImages()->Image(3).pixel(8, 8), qRgb(0, 255, 0));
}

TEST_F(ImageSuiteTest, ABitmapOfAnotherSizeIsRefusedWithItsSizes)
{
    const QImage before = ZQ->DImages24()->Image(2);
    SelectCaption(QStringLiteral("3.2"));
    dialog->ReplaceSelected(Bitmap(20, 16, Qt::red));
    ASSERT_EQ(prompts->Records.size(), 1u);
    EXPECT_EQ(prompts->Records[0].Number, 60002);
    // Height comes before width: the refused bitmap is 20 wide and 16 high, so it is reported as
    // 16, 20, followed by the required 24, 24.
    EXPECT_EQ(prompts->Records[0].Arguments, QStringList({"16", "20", "24", "24"}));
    EXPECT_EQ(ZQ->DImages24()->Image(2), before);
    // A refused bitmap must not count as a change, otherwise closing would ask about keeping it.
    EXPECT_FALSE(ZQ->Modified());
    EXPECT_FALSE(Action("actApply")->isEnabled());
}

TEST_F(ImageSuiteTest, ClosingWithoutUseItAsksCancelStaysNoReloads)
{
    const QImage original = ZQ->DImages24()->Image(2);
    SelectCaption(QStringLiteral("3.2"));
    dialog->ReplaceSelected(Bitmap(24, 24, Qt::red));
    // Queued beforehand, because the question is asked inside close() and needs its answer there.
    prompts->Answers.push_back({kPromptThird});
    EXPECT_FALSE(Closes()) << "Cancel keeps the dialog open";
    ASSERT_EQ(prompts->Records.size(), 1u);
    EXPECT_EQ(prompts->Records[0].Number, 60003);
    EXPECT_TRUE(dialog->isVisible());
    // Cancel only stops the closing; the replaced picture stays in the module for further editing.
    EXPECT_EQ(ZQ->DImages24()->Image(2).pixel(10, 10), qRgb(255, 0, 0));

    prompts->Answers.push_back({kPromptNo});
    EXPECT_TRUE(Closes());
    EXPECT_EQ(prompts->Records.size(), 2u);
    EXPECT_EQ(ZQ->DImages24()->Image(2), original) << "No reloads the pictures";
    EXPECT_FALSE(ZQ->Modified());
    // The change lived in memory only, so declining it leaves no file behind.
    EXPECT_FALSE(QFile::exists(TZQ::GetUserImageFile()));
}

TEST_F(ImageSuiteTest, UseItOrYesKeepsTheChangesInTheUserFile)
{
    // Ticking the box answers the question in advance, so none is asked; without the tick, one
    // question is answered with Yes. Both must end with the same saved file.
    struct Case {
        bool tick;
        size_t questions;
    } cases[] = {{true, 0}, {false, 1}};
    for (const Case &c : cases) {
        // Removed in each round, so that the file found after closing was written by this round.
        QFile::remove(TZQ::GetUserImageFile());
        prompts->Records.clear();
        SelectCaption(QStringLiteral("3.2"));
        dialog->ReplaceSelected(Bitmap(24, 24, Qt::blue));
        if (c.tick)
            dialog->ApplyBox()->setChecked(true);
        else
            prompts->Answers.push_back({kPromptYes});
        EXPECT_TRUE(Closes());
        EXPECT_EQ(prompts->Records.size(), c.questions);
        EXPECT_TRUE(QFile::exists(TZQ::GetUserImageFile()));
        // A newly built module picks up the user's file by itself, which proves the picture was
        // stored and not just kept in memory.
        TZQ next(nullptr);
        EXPECT_EQ(next.DImages24()->Image(2).pixel(10, 10), qRgb(0, 0, 255));
        // Module and dialog are loaded and filled again, so the next round does not start from
        // this one's leftovers.
        ZQ->LoadImageResources();
        dialog->RebuildAll();
        dialog->FillView();
    }
}

TEST_F(ImageSuiteTest, RestoreThenCloseAsksNothingAndLeavesNoUserFile)
{
    SelectCaption(QStringLiteral("1.1"));
    dialog->ReplaceSelected(Bitmap(24, 24, Qt::red));
    // Saved directly, without the dialog, so that Restore has a user file to remove.
    ZQ->SaveUserImages();
    ASSERT_TRUE(QFile::exists(TZQ::GetUserImageFile()));
    dialog->Restore();
    EXPECT_FALSE(QFile::exists(TZQ::GetUserImageFile()));
    EXPECT_FALSE(ZQ->Modified());
    // The built-in picture's colour is not known here, only that it is not the red put in above.
    // The module and the dialog's working list must both have gone back.
    EXPECT_NE(ZQ->AImages24()->Image(0).pixel(10, 10), qRgb(255, 0, 0));
    EXPECT_NE(dialog->WorkingList(0)->Image(0).pixel(10, 10), qRgb(255, 0, 0));
    // After Restore nothing counts as changed, so closing neither asks nor writes the file again.
    EXPECT_TRUE(Closes());
    EXPECT_TRUE(prompts->Records.empty());
    EXPECT_FALSE(QFile::exists(TZQ::GetUserImageFile()));
}

TEST_F(ImageSuiteTest, DroppedSuiteFilesOpenWhateverTheCaseOfTheirExtension)
{
    SelectCaption(QStringLiteral("2.1"));
    dialog->ReplaceSelected(Bitmap(24, 24, Qt::red));
    for (const char *name : {"mine.ZQI", "mine.zqi"}) {
        const QString suite = Root(QString::fromLatin1(name));
        ZQ->SaveImagesTo(suite);
        // Reloading drops the red picture from memory, so only the dropped file can bring it back.
        // The drop leaves it red in the module again, and the second round saves the same content
        // under the other name.
        ZQ->LoadImageResources();
        dialog->RebuildAll();
        ASSERT_NE(ZQ->AImages24()->Image(1).pixel(10, 10), qRgb(255, 0, 0));
        dialog->DropFile(suite);
        EXPECT_EQ(ZQ->AImages24()->Image(1).pixel(10, 10), qRgb(255, 0, 0)) << name;
        // "2.1" is the second enabled picture: index 1 in the module, item 2 * 1 = 2 in the
        // working list.
        EXPECT_EQ(dialog->WorkingList(0)->Image(2).pixel(10, 10), qRgb(255, 0, 0)) << name;
        EXPECT_TRUE(Action("actApply")->isEnabled());
    }
    EXPECT_TRUE(prompts->Records.empty());
}

TEST_F(ImageSuiteTest, OtherDroppedFilesAndBadSuitesAreReported)
{
    const QString text = Root("notes.txt");
    QFile(text).open(QIODevice::WriteOnly);
    const QString broken = Root("broken.zqi");
    {
        // The inner block closes the file, so its content is on disk before the drop reads it.
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a suite");
    }
    const QImage before = ZQ->AImages24()->Image(0);
    struct Case {
        QString file;
        // The two files fail at different points: one has a foreign extension, the other the right
        // extension but unreadable content. Each gets its own message with the path as the
        // argument.
        int message;
    } cases[] = {{text, 60000}, {broken, 50143}};
    for (const Case &c : cases) {
        prompts->Records.clear();
        dialog->DropFile(c.file);
        ASSERT_EQ(prompts->Records.size(), 1u);
        EXPECT_EQ(prompts->Records[0].Number, c.message);
        EXPECT_EQ(prompts->Records[0].Arguments, QStringList({c.file}));
        // Even a suite that fails while being read leaves the present pictures as they were.
        EXPECT_EQ(ZQ->AImages24()->Image(0), before);
    }
}

TEST_F(ImageSuiteTest, Screenshot)
{
    dialog->SetCaption(QStringLiteral("Theme Editor"));
    dialog->resize(420, 360);
    SelectCaption(QStringLiteral("2.1"));
    // Lets the resize and the selection take effect before the picture is taken.
    QApplication::processEvents();
    const QImage picture = dialog->grab().toImage();
    // An empty or unpainted window would show just a few colours.
    EXPECT_GT(SampledColours(picture), 20);
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("image_suite_editor.png")));
}

} // namespace

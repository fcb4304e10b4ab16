// The pattern book and the text templates in windows of their own: a pick from the book fills
// the record being edited, the Data menu opens and deletes the book and opens the templates,
// and a look-up whose bus file is missing is reported without a window.
#include "shop_bus_fixture.h"

#include "lumivane/foundation/folders.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/tasks/lookup_tasks.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <functional>

namespace {

// The tests share the selected customers node, a look-up of Data menu items by object name, and a
// short way to read a field of the current record as text.
class PatternBookWindowTest : public ShopWindowTest {
protected:
    void SetUp() override
    {
        ShopWindowTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it is checked here
        // before the window is used.
        if (HasFatalFailure()) return;
        // The menu tests trigger commands without naming a node and then check the book of
        // customers, so the selection is made sure of first.
        ASSERT_EQ(window->BusActions()->SelectedNode(), customers);
    }
    // Looks only at the menu's own actions, not into submenus. A missing menu and a missing item
    // both give null, so callers assert the result before using it.
    QAction *DataItem(const char *name)
    {
        auto *menu = window->findChild<QMenu *>(QStringLiteral("mi_Data"));
        if (!menu) return nullptr;
        for (QAction *action : menu->actions())
            if (action->objectName() == QLatin1String(name)) return action;
        return nullptr;
    }
    // Emits the signal instead of popping the menu up, so whatever is connected to it runs without
    // a menu on the screen. The tests call this after each change to the book, before they read
    // whether an item is enabled.
    void ShowDataMenu()
    {
        auto *menu = window->findChild<QMenu *>(QStringLiteral("mi_Data"));
        ASSERT_NE(menu, nullptr);
        emit menu->aboutToShow();
    }
    QString Field(const char *name) { return ds->FieldByName(QLatin1String(name))->AsString(); }
};

} // namespace

TEST_F(PatternBookWindowTest, APickFromTheBookFillsTheRecordBeingEdited)
{
    ds->Next();
    ASSERT_EQ(Field("name"), QStringLiteral("Birch Trading"));
    // The current record, Birch Trading, becomes the book's one sample. The edit then starts on
    // the last record, Dogwood Ltd, so a pick shows as a changed name.
    customers->SetRecordDefaults();
    ASSERT_TRUE(customers->HasPatternFile());
    ds->Last();
    ds->Edit();
    // The lambda is handed over before the call that opens the book. Checking m_reached afterwards
    // proves that it ran; otherwise its expectations could be skipped unnoticed.
    InModal([&](TKestrom *book) {
        EXPECT_TRUE(book->IsSecondary());
        EXPECT_TRUE(
            book->Caption().contains(QStringLiteral("Pattern Book - ") + customers->DisplayLabel()))
            << book->Caption().toStdString();
        TDataNode *samples = book->MainDataBus()->GetFirstDataNode();
        ASSERT_NE(samples, nullptr);
        ASSERT_TRUE(samples->IsOpen());
        EXPECT_EQ(samples->DataSet()->RecordCount(), 1);
        EXPECT_EQ(samples->DataSet()->FieldByName(QStringLiteral("name"))->AsString(),
                  QStringLiteral("Birch Trading"));
        book->resize(640, 360);
        // Lets the resize and its repaint take effect before the picture is taken.
        QCoreApplication::processEvents();
        EXPECT_TRUE(SaveScreenshot(book->grab(), QStringLiteral("pattern_book_pick.png")));
        TBusActions *actions = book->BusActions();
        // Brings the actions up to date with the book before one is executed; baDoIt then makes
        // the pick.
        actions->UpdateActions();
        EXPECT_TRUE(actions->ExecuteIndex(baDoIt));
    });
    customers->PickFromPatternBook();
    EXPECT_TRUE(m_reached);
    // The pick fills the fields but posts nothing: the data set is still in dsEdit, and Cancel
    // brings Dogwood Ltd back.
    EXPECT_EQ(ds->State(), dsEdit) << "the user's edit goes on";
    EXPECT_EQ(Field("name"), QStringLiteral("Birch Trading"));
    EXPECT_EQ(Field("city"), QStringLiteral("Turku"));
    ds->Cancel();
    EXPECT_EQ(Field("name"), QStringLiteral("Dogwood Ltd"));
}

// Closing the book without a pick leaves the record as it was.
TEST_F(PatternBookWindowTest, ClosingTheBookPicksNothing)
{
    // The sample is taken from the record current at the start and the edit is on the last one, so
    // an unwanted pick would replace the name Dogwood Ltd.
    customers->SetRecordDefaults();
    ds->Last();
    ds->Edit();
    InModal([](TKestrom *book) { book->close(); });
    customers->PickFromPatternBook();
    EXPECT_TRUE(m_reached);
    EXPECT_EQ(Field("name"), QStringLiteral("Dogwood Ltd"));
    ds->Cancel();
}

// A look-up whose bus file is missing is reported (50047, naming the file) and opens nothing.
TEST_F(PatternBookWindowTest, AMissingLookupBusIsReportedWithoutAWindow)
{
    auto book = std::make_unique<THandbook>(bus);
    book->SetTitle(QStringLiteral("Lookup"));
    const QString missing = Root("docs/missing.zqm");
    book->SetURL(missing);
    book->Execute(customers);
    EXPECT_EQ(book->HandbookBus(), nullptr) << "no look-up bus was opened";
    ASSERT_FALSE(prompts->Records.empty());
    // Only the latest prompt is compared, so earlier ones would not disturb the check.
    EXPECT_EQ(prompts->Records.back().Number, 50047);
    EXPECT_TRUE(prompts->Records.back().Text.contains(QStringLiteral("missing.zqm")))
        << prompts->Records.back().Text.toStdString();
}

TEST_F(PatternBookWindowTest, TheDataMenuOpensAndDeletesTheBook)
{
    QAction *open = DataItem("mi_PatBook");
    QAction *remove = DataItem("mi_DelPatBook");
    ASSERT_NE(open, nullptr);
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(open->text(), QStringLiteral("Open Pattern Book"));
    ShowDataMenu();
    EXPECT_TRUE(open->isEnabled());
    EXPECT_FALSE(remove->isEnabled()) << "no book yet";

    // The sample comes from the current record, which is Alder & Sons as the data set has not been
    // moved; the book opened below must show that name.
    customers->SetRecordDefaults();
    ShowDataMenu();
    EXPECT_TRUE(remove->isEnabled());
    InModal([&](TKestrom *book) {
        TDataNode *samples = book->MainDataBus()->GetFirstDataNode();
        ASSERT_NE(samples, nullptr);
        EXPECT_EQ(samples->DataSet()->FieldByName(QStringLiteral("name"))->AsString(),
                  QStringLiteral("Alder & Sons"));
        book->close();
    });
    open->trigger();
    EXPECT_TRUE(m_reached);

    // The book is a pair of files with this base name, one ending in .xml and one in .zqm. The
    // name is fetched while the book exists and used for the checks after the deletion.
    const QString base = customers->GetPatternBaseName();
    // The answer is queued before the trigger because the question is asked while the trigger
    // runs. No must leave the .xml file in place; the second round with Yes must remove both
    // files.
    prompts->Answers.push_back({kPromptNo});
    remove->trigger();
    EXPECT_EQ(prompts->Records.back().Number, 50022);
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral(".xml"))) << "kept when the user says no";
    prompts->Answers.push_back({kPromptYes});
    remove->trigger();
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral(".xml")));
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral(".zqm")));
    // The menu is prepared again so that the item reflects the deletion and is off, as it was at
    // the start.
    ShowDataMenu();
    EXPECT_FALSE(remove->isEnabled());
}

TEST_F(PatternBookWindowTest, TheTextTemplatesOpenInAWindowOfTheirOwn)
{
    QAction *templates = DataItem("mi_TextHeap");
    ASSERT_NE(templates, nullptr);
    EXPECT_EQ(templates->text(), QStringLiteral("Text Templates"));
    InModal([](TKestrom *heap) {
        EXPECT_TRUE(heap->Caption().contains(QStringLiteral("Text Templates")))
            << heap->Caption().toStdString();
        TDataNode *node = heap->MainDataBus()->GetFirstDataNode();
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(node->IsOpen());
        // Only the presence of the two fields is checked, not any records, so a heap without
        // templates passes too.
        EXPECT_NE(node->DataSet()->FindField(QStringLiteral("Abbreviation")), nullptr);
        EXPECT_NE(node->DataSet()->FindField(QStringLiteral("Text")), nullptr);
        heap->close();
    });
    templates->trigger();
    EXPECT_TRUE(m_reached);
    // The test enters nothing in the window, so opening and closing it must be enough for both
    // files to be there.
    EXPECT_TRUE(QFileInfo::exists(GetTextHeapFile()));
    EXPECT_TRUE(QFileInfo::exists(GetTextHeapXmlFile()));
}

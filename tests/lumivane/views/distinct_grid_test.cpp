// The distinct-value splitter over a node of ten people, in SQLite and in Firebird (embedded):
// the kinds A, B, C and D and the cities, among them "O'Brien", an empty text and no value.

#include "tests/lumivane/model/model_db_fixture.h"
#include "tests/lumivane/model/model_engine.h"
#include "tests/screenshots.h"

#include "lumivane/controls/field_combo.h"
#include "lumivane/controls/labels_status.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/foundation_gui/gui_exceptions.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/views/distinct_grid.h"
#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"
#include "platform/gui/menus.h"

#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Handling one event can post another, so the queue is run several times before a test reads the
// results.
void Settle()
{
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Each test runs once per driver case. The node is created with the bus as its owner and the
// fixture just points to it, so the pointer must not be used after the bus is reset.
class DistinctGridTest : public ::testing::TestWithParam<DriverCase> {
protected:
    void SetUp() override
    {
        InstallGuiExceptionReport();
        wasInteractive = IsInteractive;
        IsInteractive = true;
        // The engine is started afresh and the bus classes registered before the database, the bus
        // and the nodes that rely on them are made.
        RestartModelEngine();
        RegisterBusClasses();
        db = std::make_unique<TempDatabase>(GetParam());
        // The nodes' tables reach the temporary database through this alias, so the name has to
        // match the one in AddNode.
        db->AddAlias(QStringLiteral("SPLITDB"));
        auto conn = db->Connect();
        conn->ExecSql(QStringLiteral("CREATE TABLE people (id INTEGER NOT NULL PRIMARY KEY, "
                                     "kind VARCHAR(4), city VARCHAR(20))"));
        // The tests' numbers come from here. The kinds are A twice, B three times, C twice and D
        // three times: 10 rows, 4 values. The cities are Oslo and Rome three times each, O'Brien
        // twice, one NULL and one empty text: 5 values. A null pointer stands for NULL and is kept
        // apart from "".
        const struct {
            const char *Kind;
            const char *City;
        } rows[] = {{"A", "Oslo"}, {"A", "Oslo"},    {"B", "Rome"},    {"B", "Rome"},
                    {"B", "Rome"}, {"C", "O'Brien"}, {"C", "O'Brien"}, {"D", nullptr},
                    {"D", ""},     {"D", "Oslo"}};
        int id = 0;
        // The values are passed as parameters, so O'Brien needs no escaping here and the doubling
        // of quotes is tested in the filter alone. The ids run from 1 to 10.
        for (const auto &r : rows)
            conn->ExecSql(QStringLiteral("INSERT INTO people (id, kind, city) VALUES (?, ?, ?)"),
                          {++id, QString::fromLatin1(r.Kind),
                           r.City ? QVariant(QString::fromLatin1(r.City)) : QVariant()});
        conn->ExecSql(QStringLiteral("CREATE TABLE nobody (id INTEGER NOT NULL PRIMARY KEY, "
                                     "name VARCHAR(10))"));
        conn.reset();
        bus.reset(TDatabus::CreateNamed(nullptr));
        node = AddNode(QStringLiteral("People"), QStringLiteral("people"));
        node->Open();
        ASSERT_TRUE(node->IsOpen());
        panel = std::make_unique<TDetailizerPanel>(nullptr);
        panel->Grid()->SetDataBus(bus.get());
        panel->resize(260, 300);
        panel->show();
    }
    void TearDown() override
    {
        // One test makes German the default locale, so the C locale is set again here for whatever
        // runs next.
        QLocale::setDefault(QLocale::c());
        // The order matters: the panel uses the bus and its nodes, and their datasets use the
        // engine, so each goes before what it depends on.
        panel.reset();
        bus.reset();
        ShutdownEngine();
        IsInteractive = wasInteractive;
        GuiExceptionHandler = nullptr;
    }

    // Returns the node closed, and the caller opens it. The cast to TMyTable holds because the
    // dataset was created under that class name just before. The table needs an id column, since
    // the rows are ordered by it.
    TDataNode *AddNode(const QString &name, const QString &table)
    {
        auto *n = new TDataNode(bus.get());
        n->SetName(name);
        n->NewGUID();
        n->SetMasterNode(bus->RootFolder());
        n->CreateDataSetOfClass(QStringLiteral("TMyTable"));
        auto *t = static_cast<TMyTable *>(n->DataSet());
        t->SetDatabaseName(QStringLiteral("SPLITDB"));
        t->SetTableName(table);
        t->SetIndexFieldNames(QStringLiteral("id"));
        return n;
    }
    TDbSplitter *Splitter() const { return panel->Splitter(); }
    TField *Field(const char *name) const
    {
        return node->DataSet()->FieldByName(QString::fromLatin1(name));
    }
    // The data source is set before the field, because the field belongs to that node's dataset.
    // Settle then lets pending events run before the test looks at the distinct values.
    void Split(const char *name)
    {
        Splitter()->SetDataSource(node->DataSource());
        Splitter()->SetSplitField(Field(name));
        Settle();
    }
    /// Moves the distinct values to the one shown as text (empty: the null value first).
    bool SelectValue(const QString &text, bool null)
    {
        TDataSet *values = Splitter()->DistinctDataSet();
        // Returns with the cursor on the match, which makes it the splitter's current value. If
        // nothing matches, the cursor is left at the end.
        for (values->First(); !values->Eof(); values->Next()) {
            TField *f = values->Fields()[0];
            // The null flag is tested before the text, so that a NULL cannot be taken for the
            // empty text, which is a separate value in this list.
            if (null ? f->IsNull() : (!f->IsNull() && f->AsString() == text)) return true;
        }
        return false;
    }
    int Rows() { return node->DataSet()->RecordCount(); }
    /// The city column's name as the database spells it.
    QString City() const { return Field("city")->FieldName(); }

    bool wasInteractive = false;
    std::unique_ptr<TempDatabase> db;
    std::unique_ptr<TDatabus> bus;
    TDataNode *node = nullptr;
    std::unique_ptr<TDetailizerPanel> panel;
};

TEST_P(DistinctGridTest, UniquenessUnderTwoLocales)
{
    Split("kind");
    ASSERT_NE(Splitter()->DistinctDataSet(), nullptr);
    EXPECT_EQ(Splitter()->DistinctDataSet()->RecordCount(), 4);
    // 10 rows over 4 distinct kinds give 2.50, the average number of rows for each value.
    EXPECT_EQ(panel->Status()->Caption(), QStringLiteral(" Uniqueness: 10 / 4 = 2.50"));
    QStringList shown;
    for (int r = 0; r < 4; ++r) shown << panel->Grid()->CellText(0, r);
    // Sorted because the test is about which values are shown and not about their order.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"A", "B", "C", "D"}));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The caption is text that was already formatted, so it has to be built again to take the
    // German decimal comma.
    Splitter()->Refresh();
    EXPECT_EQ(panel->Status()->Caption(), QStringLiteral(" Uniqueness: 10 / 4 = 2,50"));
    SaveScreenshot(
        panel->grab(),
        QStringLiteral("distinct_grid_%1.png").arg(QString::fromLatin1(GetParam().Name).toLower()));
}

TEST_P(DistinctGridTest, AValueFiltersTheNodeQuotesDoubled)
{
    Split("city");
    ASSERT_TRUE(SelectValue(QStringLiteral("O'Brien"), false));
    Splitter()->ApplyFilter(true);
    EXPECT_TRUE(Splitter()->IsFiltering());
    // The column name comes from the database because Firebird turns unquoted names into upper
    // case, while SQLite keeps them as written.
    EXPECT_EQ(node->Data()->QuickFilter(), City() + QStringLiteral(" = 'O''Brien'"));
    EXPECT_EQ(Rows(), 2);
    // While filtering, the filter follows the grid's current value.
    ASSERT_TRUE(SelectValue(QStringLiteral("Rome"), false));
    // ApplyFilter is not called again. Moving the cursor to Rome is enough, and once the events
    // have run the node shows Rome's three rows in place of O'Brien's two.
    Settle();
    EXPECT_EQ(Rows(), 3);
    Splitter()->ApplyFilter(false);
    EXPECT_FALSE(Splitter()->IsFiltering());
    EXPECT_EQ(Rows(), 10);
}

TEST_P(DistinctGridTest, AnEmptyValueFiltersForNoValueAndTheEmptyText)
{
    Split("city");
    ASSERT_TRUE(SelectValue(QString(), true));
    Splitter()->ApplyFilter(true);
    // NULL cannot be matched with an equals sign in SQL, so the condition needs IS NULL. It also
    // takes in the empty text, which gives the two rows of kind D with ids 8 and 9.
    EXPECT_EQ(node->Data()->QuickFilter(), QStringLiteral("(%1 IS NULL) or (%1 = '')").arg(City()));
    EXPECT_EQ(Rows(), 2);
}

TEST_P(DistinctGridTest, ANewSplitFieldDropsTheQuickFilter)
{
    Split("kind");
    ASSERT_TRUE(SelectValue(QStringLiteral("B"), false));
    Splitter()->ApplyFilter(true);
    ASSERT_EQ(Rows(), 3);
    // The old condition is on kind and has no meaning for a list of cities, so changing the field
    // ends the filtering and all 10 rows return.
    Splitter()->SetSplitField(Field("city"));
    EXPECT_FALSE(Splitter()->IsFiltering());
    EXPECT_TRUE(node->Data()->QuickFilter().isEmpty());
    EXPECT_EQ(Rows(), 10);
    // NULL and the empty text count as two values here, although one filter covers both.
    EXPECT_EQ(Splitter()->DistinctDataSet()->RecordCount(), 5);
}

TEST_P(DistinctGridTest, AnEmptyOrAgileNodeShowsNothingAndFilterIsOff)
{
    // The node opens normally but has no rows, so there is nothing to split.
    TDataNode *empty = AddNode(QStringLiteral("Nobody"), QStringLiteral("nobody"));
    empty->Open();
    Splitter()->SetDataSource(empty->DataSource());
    Settle();
    EXPECT_EQ(Splitter()->DistinctDataSet(), nullptr);
    // The enabled and checked states are set by UpdateMenu, so it has to run again after each
    // change of source or filter.
    Splitter()->UpdateMenu();
    EXPECT_FALSE(Splitter()->FilterItem()->Enabled());
    EXPECT_FALSE(Splitter()->ViewItem()->Enabled());
    EXPECT_TRUE(panel->Status()->Caption().isEmpty());
    // An agile node (the bus's folders listed as records) is not split either.
    TAgileNode *agile = bus->GetAgileNodeA();
    ASSERT_NE(agile, nullptr);
    // Setting the container also opens the node, as the next check shows, so there is no call to
    // Open.
    agile->SetContainer(bus->RootFolder());
    ASSERT_TRUE(agile->IsOpen());
    // The agile node must have records, otherwise its refusal could not be told from that of the
    // empty node above.
    ASSERT_GT(agile->DataSet()->RecordCount(), 0) << "the folder lists the people";
    Splitter()->SetDataSource(agile->DataSource());
    Splitter()->SetSplitField(agile->DataSet()->FieldByName(QStringLiteral("Name")));
    Settle();
    EXPECT_EQ(Splitter()->DistinctDataSet(), nullptr);
    Splitter()->UpdateMenu();
    EXPECT_FALSE(Splitter()->FilterItem()->Enabled());
    EXPECT_FALSE(Splitter()->ViewItem()->Enabled());
    // A usable node turns them on.
    Split("kind");
    Splitter()->UpdateMenu();
    EXPECT_TRUE(Splitter()->FilterItem()->Enabled());
    EXPECT_FALSE(Splitter()->FilterItem()->Checked());
    Splitter()->ApplyFilter(true);
    Splitter()->UpdateMenu();
    EXPECT_TRUE(Splitter()->FilterItem()->Checked());
}

TEST_P(DistinctGridTest, TheFieldComboChoosesTheSplitField)
{
    Split("kind");
    TFieldComboBox *combo = panel->FieldMenu();
    ASSERT_GE(combo->count(), 3);
    const int city = combo->findText(Field("city")->DisplayLabel());
    ASSERT_GE(city, 0);
    // Setting the index from code does not emit activated, which Qt keeps for a choice by the
    // user, so the next line emits it by hand.
    combo->setCurrentIndex(city);
    emit combo->activated(city);
    Settle();
    // Compares field pointers, so the splitter has to use the field of the node's own dataset.
    EXPECT_EQ(Splitter()->SplitField(), Field("city"));
    EXPECT_EQ(Splitter()->DistinctDataSet()->RecordCount(), 5);
}

LV_MODEL_DB_DRIVERS(DistinctGridTest);

// Needs no database, so it is a plain test that runs once, outside the driver cases.
TEST(DistinctGridMenu, MergingTwiceLeavesOneSubmenu)
{
    TDbSplitter splitter(nullptr);
    TPopupMenu source(nullptr);
    AddMenuCommand(QStringLiteral("Tree"), &source, false, nullptr);
    AddMenuCommand(QStringLiteral("Filter"), &source, false, nullptr);
    const int own = splitter.PopupMenu()->Items()->Count();
    // The menu's own items include one separator, which is counted again in the number of lines
    // below.
    ASSERT_EQ(own, 3);
    splitter.MergeMenuInto(&source, 0, QStringLiteral("Page"));
    splitter.MergeMenuInto(&source, 0, QStringLiteral("Page"));
    TMenuItem *items = splitter.PopupMenu()->Items();
    // A merge adds one submenu and one line. The second merge under the same caption must leave
    // the count at own + 2, and not raise it to own + 4.
    EXPECT_EQ(items->Count(), own + 2);
    int submenus = 0, lines = 0;
    for (int i = 0; i < items->Count(); ++i) {
        // An item counts as a submenu when it has items of its own.
        submenus += items->Items(i)->Count() > 0 ? 1 : 0;
        lines += items->Items(i)->IsLine() ? 1 : 0;
    }
    EXPECT_EQ(submenus, 1);
    EXPECT_EQ(lines, 2) << "the menu's own separator and the merge's";
    // The submenu stands at position 0, as asked for, and holds Tree and Filter once each, so the
    // second merge did not append them again.
    EXPECT_EQ(items->Items(0)->Count(), 2);
}

} // namespace

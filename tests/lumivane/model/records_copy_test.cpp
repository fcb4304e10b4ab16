// Copying the records of a node tree into another bus over real databases and client tables:
// rows and detail rows reach the same-named nodes, a failing row leaves every target as before
// the copy and is named in the error, a stop keeps what was copied.

#include "node_record_fixture.h"

#include "lumivane/foundation/dialog_services.h"
#include "platform/db/cursor_dataset.h"
#include "platform/engine/sql_trace.h"
#include "platform/rtl/exceptions.h"
#include "tests/prepared_statements.h"

#include <algorithm>

namespace {

// Each test builds same-named table nodes in two buses, the fixture's own Bus() and m_target,
// copies from the first to the second and then reads the target tables with plain SQL. The copy
// finds its targets by node name, which is why the names match while the tables behind them
// differ. It runs once per database driver, with the column types taken from the driver case.
class RecordsCopyTest : public NodeRecordTest {
protected:
    void SetUp() override
    {
        NodeRecordTest::SetUp();
        const DriverCase &c = GetParam();
        const QString intType = QLatin1String(c.IntType);
        const QString textType = QLatin1String(c.TextType);
        // Parts 1 and 2 get items while parts 3 to 5 get none, so a copy also meets masters
        // without detail rows. The parts table itself comes from the base fixture.
        Exec(QStringLiteral("CREATE TABLE items (id %1 NOT NULL PRIMARY KEY, part_id %1, label %2)")
                 .arg(intType, textType));
        Exec(QStringLiteral("INSERT INTO items (id, part_id, label) VALUES (1, 1, 'a')"));
        Exec(QStringLiteral("INSERT INTO items (id, part_id, label) VALUES (2, 1, 'b')"));
        Exec(QStringLiteral("INSERT INTO items (id, part_id, label) VALUES (3, 2, 'c')"));
        // The copy tables keep the primary key of the originals. The failure test depends on it,
        // because a row already holding id 3 is what makes the copied row collide.
        Exec(QStringLiteral("CREATE TABLE parts_copy (id %1 NOT NULL PRIMARY KEY, name %2, qty %1)")
                 .arg(intType, textType));
        Exec(QStringLiteral(
                 "CREATE TABLE items_copy (id %1 NOT NULL PRIMARY KEY, part_id %1, label %2)")
                 .arg(intType, textType));
        m_target.reset(TDatabus::CreateNamed(nullptr));
        // Both flags are globals that outlive a test. The stop test leaves BreakRequested set, and
        // a flag still raised here could end the next copy early.
        BreakRequested = false;
        WaitDialogCancelled = false;
    }
    void TearDown() override
    {
        BreakRequested = false;
        // The target bus goes before the base fixture is torn down, because its table nodes work
        // on the same TESTDB database.
        m_target.reset();
        NodeRecordTest::TearDown();
    }

    /// A table node in bus, keyed by id (a detail of master by part_id when given).
    TDataNode *TableIn(TDatabus *bus, const QString &name, const QString &table,
                       TDataNode *master = nullptr)
    {
        auto *node = new TDataNode(bus);
        node->SetName(name);
        node->NewGUID();
        // A detail node hangs below its master in the tree, and a node without a master hangs
        // directly below the root folder. Copying from the root folder or from the master
        // therefore reaches the details too.
        node->SetMasterNode(master ? static_cast<TProtoNode *>(master) : bus->RootFolder());
        node->CreateDataSetOfClass(QStringLiteral("TMyTable"));
        auto *t = static_cast<TMyTable *>(node->DataSet());
        t->SetDatabaseName(QStringLiteral("TESTDB"));
        t->SetTableName(table);
        // A detail is indexed by part_id because that is the column matched against the master's
        // id, set as the master field below. A table without a master is ordered by id, so its
        // rows are copied in ascending id order, and the row numbers in the tests count on that.
        t->SetIndexFieldNames(master ? QStringLiteral("part_id") : QStringLiteral("id"));
        if (master) {
            node->SetMasterSource(master);
            node->SetMasterFields(QStringLiteral("id"));
        }
        return node;
    }
    // Runs a query on a connection of its own, so the answer comes from the database and not from
    // what a node holds in memory. Cells are joined by colons and rows by commas: two rows with
    // ids 1 and 2 and names bolt and nut give "1:bolt,2:nut". A query without rows gives an empty
    // string.
    QString Rows(const QString &sql)
    {
        auto conn = m_db->Connect();
        auto st = conn->Prepare(sql);
        st->Execute();
        QStringList rows;
        while (st->Fetch()) {
            QStringList cells;
            for (int i = 0; i < st->ColumnCount(); ++i) cells << st->Value(i).toString();
            rows << cells.join(QLatin1Char(':'));
        }
        st->Close();
        return rows.join(QLatin1Char(','));
    }

    // The bus the records are copied into. Nodes created by TableIn take it as their owner, so
    // resetting it ends them as well, and pointers to them must not be used afterwards.
    std::unique_ptr<TDatabus> m_target;
};

// The detail rows are checked with their part_id, which shows that each item arrived under the
// right part and that the items of one part were not repeated for the next.
TEST_P(RecordsCopyTest, RowsAndTheDetailRowsOfEachReachTheSameNamedNodes)
{
    TDataNode *parts = TableIn(Bus(), QStringLiteral("Parts"), QStringLiteral("parts"));
    TableIn(Bus(), QStringLiteral("Items"), QStringLiteral("items"), parts);
    TDataNode *partsCopy =
        TableIn(m_target.get(), QStringLiteral("Parts"), QStringLiteral("parts_copy"));
    TableIn(m_target.get(), QStringLiteral("Items"), QStringLiteral("items_copy"), partsCopy);

    int steps = 0;
    // The callback runs once per step, and the count is compared with a sum worked out from the
    // data: 1 for the folder, 5 parts and 3 items make 9.
    Bus()->RootFolder()->CopyRecordsTo(m_target.get(), [&] { ++steps; });

    EXPECT_EQ(Rows(QStringLiteral("SELECT id, name, qty FROM parts_copy ORDER BY id")),
              QStringLiteral("1:bolt:10,2:nut:20,3:axle:30,4:cog:40,5:gear:50"));
    EXPECT_EQ(Rows(QStringLiteral("SELECT id, part_id, label FROM items_copy ORDER BY id")),
              QStringLiteral("1:1:a,2:1:b,3:2:c"));
    // The root folder's step, one per part and one per item.
    EXPECT_EQ(steps, 1 + 5 + 3);
    // The state marks a node whose copy is running, and a node still carrying it would be skipped
    // by the next copy.
    EXPECT_FALSE(parts->HasNodeState(nsCopyingRecords));
}

// Each target prepares its INSERT once for the whole copy, however many rows it takes.
TEST_P(RecordsCopyTest, EachTargetPreparesItsInsertOnce)
{
    // Adds 35 parts to the 5 of the base fixture, which makes 40. With that many rows, an INSERT
    // prepared again for each row would show clearly in the count.
    for (int id = 6; id <= 40; ++id)
        Exec(QStringLiteral("INSERT INTO parts (id, name, qty) VALUES (%1, 'p%1', %1)").arg(id));
    TDataNode *parts = TableIn(Bus(), QStringLiteral("Parts"), QStringLiteral("parts"));
    TableIn(Bus(), QStringLiteral("Items"), QStringLiteral("items"), parts);
    TDataNode *partsCopy =
        TableIn(m_target.get(), QStringLiteral("Parts"), QStringLiteral("parts_copy"));
    TableIn(m_target.get(), QStringLiteral("Items"), QStringLiteral("items_copy"), partsCopy);

    // The trace starts after the nodes are set up and just before the copy, so the texts gathered
    // are those of the copy and of the checks that follow it.
    const PreparedStatements traced;
    const QStringList &prepared = traced.Texts();
    Bus()->RootFolder()->CopyRecordsTo(m_target.get(), [] {});
    // Counts the texts that contain both "insert" and the table name, ignoring case because the
    // spelling of generated SQL may differ. The SELECT statements that Rows prepares below name
    // the same tables but hold no "insert", so they do not disturb the count.
    const auto inserts = [&prepared](const QString &table) {
        return std::count_if(prepared.begin(), prepared.end(), [&table](const QString &sql) {
            return sql.contains(QLatin1String("insert"), Qt::CaseInsensitive) &&
                   sql.contains(table, Qt::CaseInsensitive);
        });
    };

    EXPECT_EQ(Rows(QStringLiteral("SELECT count(*) FROM parts_copy")), QStringLiteral("40"));
    EXPECT_EQ(Rows(QStringLiteral("SELECT count(*) FROM items_copy")), QStringLiteral("3"));
    EXPECT_EQ(inserts(QStringLiteral("parts_copy")), 1)
        << prepared.join(QLatin1Char('\n')).toStdString();
    // The items are visited once per part, 40 times in all, yet their INSERT must still be
    // prepared a single time. Changing the master row must not throw the prepared statement away.
    EXPECT_EQ(inserts(QStringLiteral("items_copy")), 1);
}

TEST_P(RecordsCopyTest, AFailingRowLeavesEveryTargetAsBeforeAndIsNamed)
{
    // The row that gets in the way stands at the third place on purpose: two parts and their three
    // items are written before the copy fails, so there is something to undo in both targets.
    Exec(QStringLiteral("INSERT INTO parts_copy (id, name, qty) VALUES (3, 'old', 0)"));
    TDataNode *parts = TableIn(Bus(), QStringLiteral("Parts"), QStringLiteral("parts"));
    TableIn(Bus(), QStringLiteral("Items"), QStringLiteral("items"), parts);
    TDataNode *partsCopy =
        TableIn(m_target.get(), QStringLiteral("Parts"), QStringLiteral("parts_copy"));
    TableIn(m_target.get(), QStringLiteral("Items"), QStringLiteral("items_copy"), partsCopy);

    QString message;
    try {
        // The empty callback is allowed, and the copy then runs without reporting its steps. It
        // starts at the Parts node here and not at the root folder, and still takes the Items
        // below it.
        parts->CopyRecordsTo(m_target.get(), {});
        ADD_FAILURE() << "the duplicate key was copied";
    } catch (const ERecordsCopyError &error) {
        message = error.Message();
    }
    // Row 3 (id 3) collides; parts 1 and 2 and their items had been written before it.
    EXPECT_TRUE(message.contains(QLatin1String("Row 3 (3)"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String("\"Parts\""))) << message.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("SELECT id, name FROM parts_copy ORDER BY id")),
              QStringLiteral("3:old"));
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM items_copy")), QStringLiteral("0"));
    // The target node no longer shows the rows that were rolled back.
    EXPECT_EQ(Names(partsCopy), QStringLiteral("old"));
    EXPECT_FALSE(parts->HasNodeState(nsCopyingRecords));
    // A second copy into an emptied target goes through: no transaction was left open.
    Exec(QStringLiteral("DELETE FROM parts_copy"));
    // The row was deleted by SQL behind the node's back, so the node has to read its rows again
    // before it takes new ones.
    partsCopy->Refresh();
    parts->CopyRecordsTo(m_target.get(), {});
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM parts_copy")), QStringLiteral("5"));
}

// A client table keeps its rows in memory, so no database transaction can undo them. The target
// must take back its own rows, and it must do so whether or not it keeps a change log.
TEST_P(RecordsCopyTest, AFailureUndoesTheRowsAClientTableTook)
{
    for (const bool logChanges : {true, false}) {
        SCOPED_TRACE(logChanges ? "change log on" : "change log off");
        // Every round gets a fresh target bus, and the source is named Codes1 or Codes0 after the
        // flag, so the two rounds do not meet each other's nodes.
        m_target.reset(TDatabus::CreateNamed(nullptr));
        TDataNode *source = AddClientTable(QStringLiteral("Codes%1").arg(int(logChanges)),
                                           {{QStringLiteral("c1"), QStringLiteral("one"), 1},
                                            {QStringLiteral("c2"), QStringLiteral("two"), 2},
                                            {QStringLiteral("c3"), QStringLiteral("three"), 3}});
        auto *node = new TDataNode(m_target.get());
        node->SetName(source->Name());
        node->SetMasterNode(m_target->RootFolder());
        node->CreateDataSetOfClass(QStringLiteral("TClientTable"));
        auto *t = static_cast<TClientTable *>(node->DataSet());
        t->FieldDefs().Add(QStringLiteral("code"), ftString, 20);
        t->FieldDefs().Add(QStringLiteral("name"), ftString, 40);
        // The unique index on code is what makes the third source row fail, as a client table has
        // no primary key from a database to refuse it.
        t->IndexDefs().Add(QStringLiteral("byCode"), QStringLiteral("code"),
                           TIndexOptions{ixUnique});
        t->CreateDataSet();
        t->SetLogChanges(logChanges);
        // This row exists before the copy and must survive it. The copy first takes c1 and c2,
        // then fails on c3. Undoing too little would leave c1 or c2 behind, and undoing too much
        // would lose this row.
        t->AppendRecord({QStringLiteral("c3"), QStringLiteral("kept")});
        EXPECT_THROW(source->CopyRecordsTo(m_target.get(), {}), ERecordsCopyError);
        EXPECT_EQ(ColumnValues(*t, QStringLiteral("code")).join(QLatin1Char(',')),
                  QStringLiteral("c3"));
        // The name tells the original row from a copied one: the source's c3 is called "three", so
        // "kept" proves that the old row was not overwritten.
        EXPECT_EQ(Names(node), QStringLiteral("kept"));
    }
}

TEST_P(RecordsCopyTest, AStopKeepsTheRowsCopiedSoFar)
{
    TDataNode *parts = TableIn(Bus(), QStringLiteral("Parts"), QStringLiteral("parts"));
    TableIn(m_target.get(), QStringLiteral("Parts"), QStringLiteral("parts_copy"));
    int steps = 0;
    // The copy starts at Parts, so the root folder adds no step and the second step belongs to the
    // second part. The callback raises the stop once that row is written, so rows 1 and 2 stay and
    // row 3 is never taken. Unlike a failure, a stop raises no error and rolls nothing back.
    parts->CopyRecordsTo(m_target.get(), [&] {
        if (++steps == 2) BreakRequested = true;
    });
    EXPECT_EQ(Rows(QStringLiteral("SELECT id FROM parts_copy ORDER BY id")), QStringLiteral("1,2"));
}

TEST_P(RecordsCopyTest, ATargetTakingMoreRowsThanItsWindowShowsEachOnceInOrderAfterwards)
{
    // The target takes the rows without placing each; it holds no more than its window
    // meanwhile and reads its rows again once at the end.
    for (int id = 4; id <= 60; ++id)
        Exec(
            QStringLiteral("INSERT INTO items (id, part_id, label) VALUES (%1, 3, 'x%1')").arg(id));
    TDataNode *items = TableIn(Bus(), QStringLiteral("Items"), QStringLiteral("items"));
    TDataNode *copy =
        TableIn(m_target.get(), QStringLiteral("Items"), QStringLiteral("items_copy"));
    // More rows than a packet stand after the copied ones: the window starts again over them.
    for (int id = 1000; id <= 1006; ++id)
        Exec(QStringLiteral("INSERT INTO items_copy (id, part_id, label) VALUES (%1, 0, 'last')")
                 .arg(id));
    auto *target = static_cast<TCursorDataSet *>(copy->DataSet());
    // Five rows to a packet and three blocks make a window of 15 rows, far fewer than the 60
    // copied. A target that kept every row it took would be noticed at once.
    target->SetPacketRecords(5);
    target->SetMaxBlocks(3);
    copy->Open();
    qint64 held = 0;
    QStringList notCurrent; // rows the target did not stand on once copied
    items->CopyRecordsTo(m_target.get(), [&] {
        held = std::max(held, target->HeldCount());
        // The callback compares the ids of source and target after each row. The target must stand
        // on the row just copied, although that row has not been put in its place among the
        // others.
        const QString copied = items->DataSet()->FieldByName(QStringLiteral("id"))->AsString();
        if (target->FieldByName(QStringLiteral("id"))->AsString() != copied) notCurrent << copied;
    });

    // The bulk mode has to be over when the copy returns, otherwise later inserts through this
    // table would also skip their placing.
    EXPECT_FALSE(target->BulkInsert());
    // The one row above the window's 15 leaves room for the row being inserted.
    EXPECT_LE(held, 5 * 3 + 1);
    EXPECT_TRUE(notCurrent.isEmpty()) << notCurrent.join(QLatin1Char(',')).toStdString();
    QStringList ids;
    for (target->First(); !target->Eof(); target->Next())
        ids << target->FieldByName(QStringLiteral("id"))->AsString();
    QStringList expected;
    for (int id = 1; id <= 60; ++id) expected << QString::number(id);
    for (int id = 1000; id <= 1006; ++id) expected << QString::number(id);
    // Comparing the whole list catches a row shown twice, a row left out and a wrong order, none
    // of which the plain count below could tell apart.
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM items_copy")), QStringLiteral("67"));
}

TEST_P(RecordsCopyTest, ANodeAlreadyCopyingCopiesNothing)
{
    TDataNode *parts = TableIn(Bus(), QStringLiteral("Parts"), QStringLiteral("parts"));
    TableIn(m_target.get(), QStringLiteral("Parts"), QStringLiteral("parts_copy"));
    // Sets by hand the state that a running copy sets, which stands for a copy that reaches the
    // same node again. The node must be passed over without an error, even when the copy starts
    // above it at the root folder.
    parts->SetNodeState(nsCopyingRecords, true);
    Bus()->RootFolder()->CopyRecordsTo(m_target.get(), {});
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM parts_copy")), QStringLiteral("0"));
}

LV_MODEL_DB_DRIVERS(RecordsCopyTest);

} // namespace

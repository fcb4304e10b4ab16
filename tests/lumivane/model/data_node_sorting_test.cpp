// Sorting data nodes on SQLite and Firebird: the composed order, the refusals, tables sorted by
// the engine through their index field names and queries through their ORDER BY clause.

#include "node_record_fixture.h"

#include "lumivane/model/settings/field_collections.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/sql_cursor.h"

namespace {

class NodeSortTest : public NodeRecordTest {
protected:
    // The base set-up comes first because Exec needs its database. Items 1 and 2 both belong to
    // part 1 and their notes 'z' and 'a' run against their ids, so sorting by note visibly
    // reverses them. Item 3 belongs to part 2 and must stay out of part 1's details.
    void SetUp() override
    {
        NodeRecordTest::SetUp();
        const DriverCase &c = GetParam();
        Exec(QStringLiteral("CREATE TABLE items (id %1 NOT NULL PRIMARY KEY, part_id %1, note %2)")
                 .arg(QLatin1String(c.IntType), QLatin1String(c.TextType)));
        Exec(QStringLiteral("INSERT INTO items (id, part_id, note) VALUES (1, 1, 'z')"));
        Exec(QStringLiteral("INSERT INTO items (id, part_id, note) VALUES (2, 1, 'a')"));
        Exec(QStringLiteral("INSERT INTO items (id, part_id, note) VALUES (3, 2, 'm')"));
    }

    // The table name also serves as the node name, so within one bus a test opens a given table
    // once through this helper.
    TDataNode *OpenTable(const QString &table = QStringLiteral("parts"))
    {
        TDataNode *node = AddTable(table, table);
        node->Open();
        EXPECT_TRUE(node->IsOpen());
        return node;
    }
    // The link joins part_id of the items to id of the current part. The index field names, the
    // master and its fields are all set while the node is closed, so the first open already shows
    // the details of one part.
    TDataNode *OpenItems(TDataNode *parts)
    {
        TDataNode *items = AddTable(QStringLiteral("Items"), QStringLiteral("items"), parts);
        items->DataSet()->SetIndexFieldNames(QStringLiteral("part_id"));
        items->SetMasterSource(parts);
        items->SetMasterFields(QStringLiteral("id"));
        items->Open();
        EXPECT_TRUE(items->IsOpen());
        return items;
    }
    static int CurrentId(TDataNode *node)
    {
        return node->DataSet()->FieldByName(QStringLiteral("id"))->AsInteger();
    }
    static QString Ids(TDataNode *node)
    {
        return ColumnValues(*node->DataSet(), QStringLiteral("id")).join(QLatin1Char(','));
    }
    // Gives the cursor of an open node, for looking at the statement last sent to the database.
    // The result is null when the cursor is of another kind, so use it for nodes on SQL tables and
    // queries.
    static TSqlCursor *SqlCursor(TDataNode *node)
    {
        return dynamic_cast<TSqlCursor *>(static_cast<TDBDataSet *>(node->DataSet())->Cursor());
    }
};

} // namespace

TEST_P(NodeSortTest, ComposedSortLists)
{
    TDataNode *parts = OpenTable();
    TDataNode *items = OpenItems(parts);
    // The required fields go into the node's RequiredSort, chosen is the column the user picks,
    // and list is the expected composition in lower case.
    struct Case {
        const char *what;
        TDataNode *node;
        QString required;
        QString chosen;
        QString list;
    };
    // The rule behind the rows: linking or required fields lead, the chosen column follows, the
    // key closes the list, and no field appears twice. Choosing qty when qty is already required
    // gives "qty;id" and not "qty;qty;id".
    const Case cases[] = {
        {"column then key", parts, {}, QStringLiteral("name"), QStringLiteral("name;id")},
        {"the key itself", parts, {}, QStringLiteral("id"), QStringLiteral("id")},
        {"no column", parts, {}, QString(), QStringLiteral("id")},
        {"required first", parts, QStringLiteral("qty"), QStringLiteral("name"),
         QStringLiteral("qty;name;id")},
        {"required chosen once", parts, QStringLiteral("qty"), QStringLiteral("qty"),
         QStringLiteral("qty;id")},
        {"required, no column", parts, QStringLiteral("qty"), QString(), QStringLiteral("qty;id")},
        {"master link first", items, {}, QStringLiteral("note"), QStringLiteral("part_id;note;id")},
        {"link chosen", items, {}, QStringLiteral("part_id"), QStringLiteral("part_id;id")},
        {"link, no column", items, {}, QString(), QStringLiteral("part_id;id")},
    };
    for (const Case &c : cases) {
        // Several cases share one node, so the required fields of the case before have to go
        // first, or "qty" would leak into the following lists.
        c.node->Data()->RequiredSort()->Clear();
        if (!c.required.isEmpty()) c.node->Data()->RequiredSort()->AddFieldsByName({c.required});
        // Firebird names its fields in upper case.
        EXPECT_EQ(c.node->ComposeSortList(c.chosen).toLower(), c.list) << c.what;
    }
}

TEST_P(NodeSortTest, TableSortsAtTheEngineAndKeepsItsRow)
{
    TDataNode *parts = OpenTable();
    ASSERT_TRUE(parts->CanSort());
    // Row 3 is axle, the first by name but the third by id. Keeping it current therefore means
    // finding the row again, not staying at the same position.
    ASSERT_TRUE(parts->DataSet()->Locate(QStringLiteral("id"), 3));
    Codes.clear();
    EXPECT_TRUE(parts->SortByField(QStringLiteral("name")));
    // Not reopened: the row stays current and the clients hear that the rows changed.
    EXPECT_EQ(CurrentId(parts), 3);
    EXPECT_EQ(CodeCount(bcRowsChanged), 1);
    EXPECT_FALSE(parts->HasNodeState(nsSorting));
    EXPECT_EQ(parts->GetIndexFieldNames().toLower(), QStringLiteral("name;id"));
    EXPECT_EQ(parts->GetSortFields().toLower(), QStringLiteral("name;id"));
    // The statement last sent carries the order, which shows that the database sorted the rows and
    // not the client.
    EXPECT_TRUE(
        SqlCursor(parts)->LastReadSql().contains(QStringLiteral("ORDER BY"), Qt::CaseInsensitive));
    EXPECT_EQ(Names(parts), QStringLiteral("axle,bolt,cog,gear,nut"));

    // Sorting by nothing goes back to the key order.
    ASSERT_TRUE(parts->DataSet()->Locate(QStringLiteral("id"), 4));
    parts->SortByField(QString());
    EXPECT_EQ(CurrentId(parts), 4);
    EXPECT_EQ(parts->GetIndexFieldNames().toLower(), QStringLiteral("id"));
    EXPECT_EQ(Ids(parts), QStringLiteral("1,2,3,4,5"));
}

TEST_P(NodeSortTest, TableWithoutIndexFieldNamesIsReopened)
{
    TDataNode *parts = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    // Empty index field names are what separates this table from the one sorted in place above:
    // here the sort has to close and open the node.
    parts->DataSet()->SetIndexFieldNames(QString());
    parts->Open();
    ASSERT_TRUE(parts->DataSet()->Locate(QStringLiteral("id"), 4));
    parts->SetTaskEvent(nteAfterClose, AddTask(QStringLiteral("Closed")));
    parts->SortByField(QStringLiteral("qty"));
    // One close in the log means the node was reopened once. The row is kept all the same, since
    // row 4 is current again after it.
    EXPECT_EQ(Log.count(QStringLiteral("Closed")), 1);
    EXPECT_TRUE(parts->IsOpen());
    EXPECT_EQ(CurrentId(parts), 4);
    EXPECT_EQ(parts->GetIndexFieldNames().toLower(), QStringLiteral("qty;id"));
}

TEST_P(NodeSortTest, DetailTableKeepsItsLinkFirst)
{
    TDataNode *parts = OpenTable();
    TDataNode *items = OpenItems(parts);
    items->SortByField(QStringLiteral("note"));
    EXPECT_EQ(items->GetIndexFieldNames().toLower(), QStringLiteral("part_id;note;id"));
    // The current part is 1, so its items 1 ('z') and 2 ('a') appear with 2 first. The leading
    // part_id keeps the link working while note orders the rows inside it.
    EXPECT_EQ(Ids(items), QStringLiteral("2,1"));
}

TEST_P(NodeSortTest, QuerySortsThroughItsOrderBy)
{
    TDataNode *query = AddQuery(QStringLiteral("Q"),
                                QStringLiteral("SELECT id, name, qty FROM parts WHERE qty > 0"));
    query->Open();
    ASSERT_TRUE(query->IsOpen());
    ASSERT_TRUE(query->CanSort());
    ASSERT_TRUE(query->DataSet()->Locate(QStringLiteral("id"), 2));
    auto *q = static_cast<TMyQuery *>(query->DataSet());
    // Without key fields the column alone orders the rows.
    query->SortByField(QStringLiteral("name"));
    // The SQL text itself is rewritten: a new clause is put on lines of its own, with a carriage
    // return and line feed between the keywords and the column.
    EXPECT_TRUE(q->SQL().Text().contains(QStringLiteral("ORDER BY\r\nname")))
        << q->SQL().Text().toStdString();
    // The key fields follow the column, and the row is found again by them.
    query->Anchor()->AddFieldsByName({QStringLiteral("id")});
    // Before this point the query had no key fields to find a row by, so the row that the next
    // sort must keep is chosen anew.
    ASSERT_TRUE(query->DataSet()->Locate(QStringLiteral("id"), 2));
    query->SortByField(QStringLiteral("name"));
    EXPECT_TRUE(q->SQL().Text().toLower().contains(QStringLiteral("order by\r\nname,id")))
        << q->SQL().Text().toStdString();
    // Rewriting the order must leave the WHERE clause as it was.
    EXPECT_TRUE(q->SQL().Text().contains(QStringLiteral("qty > 0")));
    EXPECT_EQ(CurrentId(query), 2);
    // The clause separates its columns with commas, while the sort fields are reported with
    // semicolons, the same form a table gives.
    EXPECT_EQ(query->GetSortFields().toLower(), QStringLiteral("name;id"));
    EXPECT_EQ(Names(query), QStringLiteral("axle,bolt,cog,gear,nut"));

    // A column number in the ORDER BY clause reads as the field of that number.
    q->Close();
    // The selected columns are id, name and qty, so "3 DESC, 1" reads as qty and then id. The
    // direction is not part of the reported names.
    q->SetSQLText(QStringLiteral("SELECT id, name, qty FROM parts ORDER BY 3 DESC, 1"));
    query->Open();
    EXPECT_EQ(query->GetSortFields().toLower(), QStringLiteral("qty;id"));
}

TEST_P(NodeSortTest, QueryNamesThatAreNoIdentifiersAreQuoted)
{
    // The alias contains a space, so writing it into the ORDER BY clause without quotes would not
    // be valid SQL.
    TDataNode *query = AddQuery(QStringLiteral("Q"),
                                QStringLiteral("SELECT id, name AS \"Part Name\" FROM parts"));
    query->Open();
    ASSERT_TRUE(query->IsOpen());
    query->Anchor()->AddFieldsByName({QStringLiteral("id")});
    query->SortByField(QStringLiteral("Part Name"));
    // By name the parts run axle 3, bolt 1, cog 4, gear 5, nut 2, so these ids show that the
    // quoted alias really sorted the rows.
    EXPECT_EQ(Ids(query), QStringLiteral("3,1,4,5,2"));
    EXPECT_EQ(query->GetSortFields().toLower(), QStringLiteral("part name;id"));
}

TEST_P(NodeSortTest, NamesThatAreNoFieldsAreRefused)
{
    TDataNode *query = AddQuery(QStringLiteral("Q"), QStringLiteral("SELECT id, name FROM parts"));
    query->Open();
    auto *q = static_cast<TMyQuery *>(query->DataSet());
    const QString before = q->SQL().Text();
    // A sort name ends up in SQL text, so it has to match a field of the data set first. The
    // refusal must come before the query text is touched, which the comparison with the saved text
    // checks.
    EXPECT_THROW(query->SortByField(QStringLiteral("id; DELETE FROM parts")), EDatabaseError);
    EXPECT_EQ(q->SQL().Text(), before);
    // The column exists in the table but not in the result of this query, and the fields of the
    // result are what counts.
    EXPECT_THROW(query->SortByField(QStringLiteral("qty")), EDatabaseError);
    // The sorting state must be cleared on the way out through an exception too, or the node would
    // go on as if a sort were still running.
    EXPECT_FALSE(query->HasNodeState(nsSorting));

    TDataNode *parts = OpenTable();
    EXPECT_THROW(parts->SortByField(QStringLiteral("bogus")), EDatabaseError);
    // The table keeps its former order after the refusal, and the rows read back from the database
    // are still the five it started with.
    EXPECT_EQ(parts->GetIndexFieldNames(), QStringLiteral("id"));
    EXPECT_EQ(StoredNames(), QStringLiteral("bolt,nut,axle,cog,gear"));
}

TEST_P(NodeSortTest, SelectStarIsNotSorted)
{
    const QString sql = QStringLiteral("SELECT * FROM parts");
    TDataNode *query = AddQuery(QStringLiteral("Q"), sql);
    query->Open();
    query->SortByField(QStringLiteral("name"));
    // This refusal is told to the user through a prompt, with the statement as its detail, and
    // SortByField returns without throwing.
    EXPECT_EQ(m_prompts->Numbers(), std::vector<int>{50153});
    ASSERT_EQ(m_prompts->Records.size(), 1u);
    EXPECT_EQ(m_prompts->Records.front().Detail.trimmed(), sql);
    // Both sides are compared without surrounding white space, so line ends at the edges of the
    // text do not count as a change.
    EXPECT_EQ(static_cast<TMyQuery *>(query->DataSet())->SQL().Text().trimmed(), sql);
    EXPECT_EQ(Ids(query), QStringLiteral("1,2,3,4,5"));
}

TEST_P(NodeSortTest, RefusalsByField)
{
    TDataNode *parts = OpenTable();
    TField *name = parts->DataSet()->FieldByName(QStringLiteral("name"));
    // A refusal is the number of the message to show, and zero means that the field can be sorted
    // by.
    EXPECT_EQ(parts->SortRefusal(name), 0);
    auto *plain = dynamic_cast<TPlainExt *>(parts->FindFieldExt(name));
    ASSERT_NE(plain, nullptr);
    plain->SetNonSortable(true);
    EXPECT_EQ(parts->SortRefusal(name), 50154);
    // SortByColumn turns the refusal into a prompt and leaves the order alone, so callers need not
    // ask SortRefusal first.
    parts->SortByColumn(name);
    EXPECT_EQ(m_prompts->Numbers(), std::vector<int>{50154});
    EXPECT_EQ(parts->GetIndexFieldNames(), QStringLiteral("id"));
    // The cast picks the overload taking a field extension. A field without one has nothing that
    // forbids sorting, so null gives zero.
    EXPECT_EQ(parts->SortRefusal(static_cast<const TFieldExt *>(nullptr)), 0);

    const DriverCase &c = GetParam();
    Exec(QStringLiteral("CREATE TABLE docs (id %1 NOT NULL PRIMARY KEY, body %2)")
             .arg(QLatin1String(c.IntType), QLatin1String(c.BlobType)));
    TDataNode *docs = OpenTable(QStringLiteral("docs"));
    TField *body = docs->DataSet()->FieldByName(QStringLiteral("body"));
    EXPECT_EQ(docs->SortRefusal(body), 50152);
    docs->SortByColumn(body);
    // The prompter keeps what it recorded during the whole test, so the earlier 50154 comes before
    // the 50152 for the blob column.
    EXPECT_EQ(m_prompts->Numbers(), (std::vector<int>{50154, 50152}));
}

TEST_P(NodeSortTest, CalculatedFieldsAreRefused)
{
    TDataNode *node = AddNode(QStringLiteral("Calc"), QStringLiteral("TClientTable"));
    auto *t = static_cast<TClientTable *>(node->DataSet());
    // The fields are made by hand and attached before CreateDataSet, which builds the client table
    // from them. One holds data and the other is marked as calculated before it is attached.
    auto *code = new TStringField(t);
    code->SetFieldName(QStringLiteral("code"));
    code->SetSize(10);
    code->SetDataSet(t);
    auto *twice = new TStringField(t);
    twice->SetFieldName(QStringLiteral("twice"));
    twice->SetFieldKind(fkCalculated);
    twice->SetDataSet(t);
    t->CreateDataSet();
    node->Open();
    // The extensions of these hand-made fields are created before the refusals are asked for, so
    // that both fields are judged with their extensions in place.
    node->CreateMissingFieldExts();
    EXPECT_EQ(node->SortRefusal(twice), 50151);
    EXPECT_EQ(node->SortRefusal(code), 0);
}

TEST_P(NodeSortTest, ClientTableSortsInPlaceUpToTheLengthLimit)
{
    // The lengths are chosen to meet the limit exactly. The two required names with their
    // semicolons take 40 + 1 + 40 + 1 = 82 characters, so a name of 45 gives a list of 127, which
    // is accepted, and one of 46 gives 128, which is refused.
    const QString r1(40, QLatin1Char('r')), r2(40, QLatin1Char('s'));
    const QString fits(45, QLatin1Char('f')), tooLong(46, QLatin1Char('t'));
    TDataNode *node = AddNode(QStringLiteral("Client"), QStringLiteral("TClientTable"));
    auto *t = static_cast<TClientTable *>(node->DataSet());
    for (const QString &n : {r1, r2, fits, tooLong}) t->FieldDefs().Add(n, ftInteger);
    t->CreateDataSet();
    // The values are in the order r1, r2, fits, tooLong. Sorted by the two required fields alone,
    // the two rows starting with 1 would stay tied; the third field decides between 8 and 7, so 7,
    // 8, 9 shows that all three were used.
    t->AppendRecord({2, 1, 9, 1});
    t->AppendRecord({1, 1, 8, 2});
    t->AppendRecord({1, 1, 7, 3});
    node->Open();
    ASSERT_TRUE(node->CanSort());
    node->Data()->RequiredSort()->AddFieldsByName({r1, r2});
    auto *closed = AddTask(QStringLiteral("Closed"));
    node->SetTaskEvent(nteAfterClose, closed);

    ASSERT_EQ(node->ComposeSortList(tooLong).size(), 128);
    node->SortByField(tooLong);
    EXPECT_EQ(m_prompts->Numbers(), std::vector<int>{50174});
    // The refused sort leaves the table as unsorted as it was, with no index field names set
    // halfway.
    EXPECT_EQ(node->GetIndexFieldNames(), QString());

    ASSERT_EQ(node->ComposeSortList(fits).size(), 127);
    node->SortByField(fits);
    // Still the single prompt from the refused attempt: the list of 127 characters raised none.
    EXPECT_EQ(m_prompts->Numbers(), std::vector<int>{50174});
    EXPECT_EQ(node->GetIndexFieldNames(), r1 + QLatin1Char(';') + r2 + QLatin1Char(';') + fits);
    EXPECT_EQ(ColumnValues(*t, fits).join(QLatin1Char(',')), QStringLiteral("7,8,9"));
    EXPECT_TRUE(t->Active());
    // The table is still active and its close task never ran, so the sort took place without
    // reopening the node.
    EXPECT_FALSE(Log.contains(QStringLiteral("Closed")));
}

// A large table sorts by an unindexed column without reading its rows; the row stays current.
TEST_P(NodeSortTest, LargeTableSortReadsBoundedRows)
{
    const DriverCase &c = GetParam();
    Exec(QStringLiteral("CREATE TABLE big (id %1 NOT NULL PRIMARY KEY, v %1)")
             .arg(QLatin1String(c.IntType)));
    constexpr int kRows = 100000;
    if (IsFirebird()) {
        // Both branches store the same rows: every thousandth v is null, 100 in all, and the
        // others are scattered so that their order has nothing to do with the ids. The largest
        // product, 100000 * 7919 = 791900000, still fits a 32-bit integer.
        Exec(QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN WHILE (i <= %1) DO "
                            "BEGIN INSERT INTO big (id, v) VALUES (:i, IIF(MOD(:i, 1000) = 0, "
                            "NULL, MOD(:i * 7919, 100003))); i = i + 1; END END")
                 .arg(kRows));
    } else {
        // The modulo signs are written doubled and made single after arg() has put in the row
        // count, which keeps them apart from its place markers.
        Exec(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                            "WHERE x < %1) INSERT INTO big (id, v) SELECT x, CASE WHEN x %% 1000 "
                            "= 0 THEN NULL ELSE (x * 7919) %% 100003 END FROM c")
                 .arg(kRows)
                 .replace(QStringLiteral("%%"), QStringLiteral("%")));
    }
    TDataNode *big = OpenTable(QStringLiteral("big"));
    auto *table = static_cast<TMyTable *>(big->DataSet());
    // In id order this is the row with id 60001. That is no multiple of 1000, so its v is not
    // null: 60001 * 7919 modulo 100003 is 33666, a value the comparisons below can use as an
    // integer.
    table->SetRecNo(60001);
    const int id = CurrentId(big);
    const QVariant v = table->FieldByName(QStringLiteral("v"))->Value();
    // Opening and positioning have already read rows, so the count is taken here and the limits
    // apply to the difference.
    const qint64 before = table->RowsReadFromDriver();
    Codes.clear();
    big->SortByField(QStringLiteral("v"));
    // The table has 100000 rows, so staying below 2000 rules out reading them all to sort them or
    // to find the kept row.
    EXPECT_LT(table->RowsReadFromDriver() - before, 2000);
    EXPECT_TRUE(
        SqlCursor(big)->LastReadSql().contains(QStringLiteral("ORDER BY"), Qt::CaseInsensitive));
    EXPECT_EQ(CurrentId(big), id);
    EXPECT_EQ(CodeCount(bcRowsChanged), 1);
    // The neighbours are the rows next to it in the new order.
    const QVariant expectedBefore = ReadOne(
        QStringLiteral("SELECT COUNT(*) FROM big WHERE v IS NULL OR v < %1 OR (v = %1 AND id < %2)")
            .arg(v.toInt())
            .arg(id));
    // Record numbers start at one, so the number of rows before the current one is RecNo less one.
    // The count takes in the null values, the smaller values and, among equal values, the smaller
    // ids, just as the order does.
    EXPECT_EQ(table->RecNo() - 1, expectedBefore.toInt());
    table->Next();
    EXPECT_GE(table->FieldByName(QStringLiteral("v"))->AsInteger(), v.toInt());
    // A row whose value is null sorts first.
    table->First();
    EXPECT_TRUE(table->FieldByName(QStringLiteral("v"))->IsNull());
    // Measured from the same start as before, so this limit covers the sort, the step to the next
    // row and the jump to the first row together.
    EXPECT_LT(table->RowsReadFromDriver() - before, 4000);
}

// With a total order the window around the kept row opens from that row's key: the database
// is never asked to count off the rows before it in the new order.
TEST_P(NodeSortTest, KeptRowInATotalOrderIsReachedByItsKey)
{
    const DriverCase &c = GetParam();
    // Declaring v as NOT NULL is what gives a total order here: v and then the unique id place
    // every row, with no nulls to treat apart.
    Exec(QStringLiteral("CREATE TABLE keyed (id %1 NOT NULL PRIMARY KEY, v %1 NOT NULL)")
             .arg(QLatin1String(c.IntType)));
    constexpr int kRows = 20000;
    // The remainder by 1009 gives each value to about twenty of the 20000 rows. Many rows
    // therefore tie on v, and id has to decide their order.
    if (IsFirebird()) {
        Exec(QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN WHILE (i <= %1) DO "
                            "BEGIN INSERT INTO keyed (id, v) VALUES (:i, MOD(:i * 7919, 1009)); "
                            "i = i + 1; END END")
                 .arg(kRows));
    } else {
        Exec(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                            "WHERE x < %1) INSERT INTO keyed (id, v) SELECT x, (x * 7919) %% 1009 "
                            "FROM c")
                 .arg(kRows)
                 .replace(QStringLiteral("%%"), QStringLiteral("%")));
    }
    TDataNode *node = OpenTable(QStringLiteral("keyed"));
    auto *table = static_cast<TMyTable *>(node->DataSet());
    // The row with id 12345 has v = 12345 * 7919 modulo 1009 = 63, a value it shares with other
    // rows. Finding it by v alone could land on one of those.
    table->SetRecNo(12345);
    const int id = CurrentId(node);
    const int v = table->FieldByName(QStringLiteral("v"))->AsInteger();
    node->SortByField(QStringLiteral("v"));
    // An OFFSET would make the database walk over all the rows before the kept one, so its absence
    // shows that the window was opened from the key.
    EXPECT_FALSE(
        SqlCursor(node)->LastReadSql().contains(QStringLiteral("OFFSET"), Qt::CaseInsensitive));
    EXPECT_EQ(CurrentId(node), id);
    const QVariant expectedBefore =
        ReadOne(QStringLiteral("SELECT COUNT(*) FROM keyed WHERE v < %1 OR (v = %1 AND id < %2)")
                    .arg(v)
                    .arg(id));
    // The position is known although the rows before were not skipped one by one. The expected
    // count needs no case for nulls, since v cannot be null here.
    EXPECT_EQ(table->RecNo() - 1, expectedBefore.toInt());
    // The rows of the window before and after it are its neighbours in the new order.
    table->Prior();
    const int priorV = table->FieldByName(QStringLiteral("v"))->AsInteger();
    const int priorId = CurrentId(node);
    // Neighbours are compared by v and then by id, because a row with the same v may stand on
    // either side.
    EXPECT_TRUE(priorV < v || (priorV == v && priorId < id));
    // The first step returns to the kept row from the one before it, the second goes on to the row
    // after it.
    table->Next();
    table->Next();
    const int nextV = table->FieldByName(QStringLiteral("v"))->AsInteger();
    EXPECT_TRUE(nextV > v || (nextV == v && CurrentId(node) > id));
}

LV_MODEL_DB_DRIVERS(NodeSortTest);

// The program's data set classes over real SQLite and Firebird databases: what a bus file
// carries of them, their defaults, the calculated-field move, the record-synchronisation error,
// field-change and auto-value hooks, and the operations on any data set.

#include "model_db_fixture.h"

#include "lumivane/model/data/data_sets.h"
#include "platform/classes/filer.h"
#include "platform/classes/text_form.h"
#include "platform/db/client_dataset.h"
#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/rtl/streams.h"

namespace {

// Goes through the real binary stream and converts that to text, so the tests see exactly what
// would be stored and not what the objects hold in memory.
QString textOf(TComponent *root)
{
    TMemoryStream stream;
    WriteComponentToStream(&stream, root);
    return BinaryToText(stream.Bytes());
}

// Lines of an object's text form that assign a property ("  Name = value").
QStringList propertyNames(const QString &text)
{
    // Names of all objects go into one flat list and duplicates are kept, so count() tells how
    // many objects stored a property. "  TableName = 'parts'" becomes "TableName"; which object it
    // belongs to has to be found from the text itself.
    QStringList names;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        const qsizetype eq = t.indexOf(QLatin1String(" = "));
        if (eq > 0 && !t.startsWith(QLatin1String("object"))) names << t.left(eq);
    }
    return names;
}

// The tests lean on the rows of the parts table: ids 1 to 5, with row 1 being bolt with quantity
// 10 and row 2 nut. They need these rows fresh for each test, since some rename row 1 and two
// insert id 6.
class DataSetClassesTest : public ModelDbTest {};

// What a bus keeps of a data set: never its open state, filter, field definitions, session or
// cached-update settings; FilterOptions and AutoCalcFields only when they differ from the
// program's defaults.
TEST_P(DataSetClassesTest, StreamsNeitherOpenStateNorFiltersNorUpdateSettings)
{
    // The root owns the components made below, which is how they come to be written as its
    // children and are freed with it.
    TestModule root;
    root.SetName(QStringLiteral("Bus1"));
    auto *table = new TMyTable(&root);
    table->SetName(QStringLiteral("Table1"));
    table->SetDatabaseName(QStringLiteral("TESTDB"));
    table->SetTableName(QStringLiteral("parts"));
    auto *query = new TMyQuery(&root);
    query->SetName(QStringLiteral("Query1"));
    query->SetDatabaseName(QStringLiteral("TESTDB"));
    query->SetSQLText(QStringLiteral("SELECT * FROM parts"));
    auto *proc = new TMyStoredProc(&root);
    proc->SetName(QStringLiteral("Proc1"));
    proc->SetDatabaseName(QStringLiteral("TESTDB"));
    proc->SetStoredProcName(QStringLiteral("BIG_PARTS"));
    auto *database = new TMyDatabase(&root);
    database->SetName(QStringLiteral("Database1"));
    database->SetDatabaseName(QStringLiteral("LOCALDB"));
    database->SetAliasName(QStringLiteral("TESTDB"));
    database->SetSessionName(QStringLiteral("Default"));

    // Taken before any setting is touched: values equal to the program's defaults must not show up
    // as stored properties.
    const QStringList fresh = propertyNames(textOf(&root));
    for (const char *p : {"FilterOptions", "AutoCalcFields", "Active", "Connected"})
        EXPECT_FALSE(fresh.contains(QLatin1String(p))) << p;

    // Gives both data sets every setting that must stay out of the stream and opens them, so that
    // its absence below is a decision of the streaming and not just an unset value.
    for (TDBDataSet *ds : std::initializer_list<TDBDataSet *>{table, query}) {
        ds->SetSessionName(QStringLiteral("Default"));
        ds->SetFilter(QStringLiteral("qty > 10"));
        ds->SetFiltered(true);
        ds->SetCachedUpdates(true);
        ds->Open();
    }
    table->SetUpdateObject(new TUpdateSQL(&root));
    database->Open();
    // The default is foCaseInsensitive, so clearing the set is a departure from it and has to be
    // stored. AutoCalcFields is off by default and is switched on in the query for the same
    // reason.
    proc->SetFilterOptions(TFilterOptions());
    query->SetAutoCalcFields(true);

    const QString text = textOf(&root);
    const QStringList names = propertyNames(text);
    for (const char *p : {"Active", "Filter", "Filtered", "FieldDefs", "CachedUpdates",
                          "UpdateObject", "Connected"})
        EXPECT_FALSE(names.contains(QLatin1String(p))) << p << "\n" << text.toStdString();
    // Tables and databases leave their session to the bus; a query keeps the one it names.
    EXPECT_EQ(names.count(QStringLiteral("SessionName")), 1) << text.toStdString();
    // Objects are written in the order they were created: table, query, procedure, database. A
    // position between the headings of Query1 and Proc1 therefore belongs to the query.
    const qsizetype sessionAt = text.indexOf(QLatin1String("SessionName"));
    EXPECT_GT(sessionAt, text.indexOf(QLatin1String("object Query1")));
    EXPECT_LT(sessionAt, text.indexOf(QLatin1String("object Proc1")));
    EXPECT_EQ(names.count(QStringLiteral("FilterOptions")), 1) << "only the cleared one";
    EXPECT_EQ(names.count(QStringLiteral("AutoCalcFields")), 1) << "only the switched-on one";
    EXPECT_TRUE(names.contains(QStringLiteral("TableName")));
    EXPECT_TRUE(names.contains(QStringLiteral("StoredProcName")));
    EXPECT_TRUE(names.contains(QStringLiteral("AliasName")));

    // Read back into a new root: everything closed, the stored settings back.
    TMemoryStream stream;
    WriteComponentToStream(&stream, &root);
    // Writing left the position at the end of the stream; reading has to start from the beginning.
    stream.SetPosition(0);
    database->Close();
    delete database; // its name is taken in the session while it lives
    TestModule copy;
    ReadComponentFromStream(&stream, &copy);
    // The new root holds the read components under their stored names; a wrong class would make
    // the cast null and stop the test at the assertion below.
    auto *table2 = dynamic_cast<TMyTable *>(copy.FindComponent(QStringLiteral("Table1")));
    auto *query2 = dynamic_cast<TMyQuery *>(copy.FindComponent(QStringLiteral("Query1")));
    auto *proc2 = dynamic_cast<TMyStoredProc *>(copy.FindComponent(QStringLiteral("Proc1")));
    auto *db2 = dynamic_cast<TMyDatabase *>(copy.FindComponent(QStringLiteral("Database1")));
    ASSERT_TRUE(table2 && query2 && proc2 && db2);
    EXPECT_FALSE(table2->Active());
    EXPECT_FALSE(query2->Active());
    EXPECT_FALSE(db2->Connected());
    EXPECT_TRUE(table2->Filter().isEmpty());
    EXPECT_FALSE(table2->CachedUpdates());
    EXPECT_EQ(table2->UpdateObject(), nullptr);
    EXPECT_TRUE(table2->SessionName().isEmpty());
    // Nothing was stored for the table, so this value comes from the constructor of the class. For
    // the procedure the stored empty set must win over that same default.
    EXPECT_EQ(table2->FilterOptions(), TFilterOptions{foCaseInsensitive});
    EXPECT_EQ(proc2->FilterOptions(), TFilterOptions());
    EXPECT_TRUE(query2->AutoCalcFields());
    EXPECT_FALSE(table2->AutoCalcFields());
    EXPECT_EQ(table2->TableName(), QStringLiteral("parts"));
    EXPECT_EQ(db2->AliasName(), QStringLiteral("TESTDB"));
}

// Filters of the program's data sets ignore case unless told otherwise.
TEST_P(DataSetClassesTest, FiltersIgnoreCaseByDefault)
{
    TMyTable table;
    table.SetDatabaseName(QStringLiteral("TESTDB"));
    table.SetTableName(QStringLiteral("parts"));
    table.SetFilter(QStringLiteral("name = 'BOLT'"));
    table.SetFiltered(true);
    table.Open();
    // The row holds "bolt" in lower case and the filter asks for 'BOLT', so it is found only when
    // case is ignored.
    EXPECT_EQ(ColumnValues(table, QStringLiteral("name")), QStringList{QStringLiteral("bolt")});
    // The options are changed on the open, filtered table and must take effect at once, without
    // closing it.
    table.SetFilterOptions(TFilterOptions());
    EXPECT_TRUE(ColumnValues(table, QStringLiteral("name")).isEmpty());
}

// A table that records the order of its fields while its cursor opens.
class ProbeTable : public TMyTable {
public:
    using TMyTable::TMyTable;
    // Holds the order of the latest open only; InternalOpen clears it first, because the test
    // opens the same table twice.
    QStringList OrderDuringOpen;

protected:
    void InternalOpen() override
    {
        OrderDuringOpen.clear();
        // Recorded before the inherited open runs, so it shows a move only if that was made before
        // InternalOpen was called. A move made inside TMyTable::InternalOpen would go unnoticed.
        for (TField *f : Fields()) OrderDuringOpen << f->FieldName();
        TMyTable::InternalOpen();
    }
};

// Copies the names and not the field pointers, so the result is a snapshot that later moves do not
// alter.
QStringList fieldOrder(TDataSet &ds)
{
    QStringList out;
    for (TField *f : ds.Fields()) out << f->FieldName();
    return out;
}

TField *addField(TDataSet &ds, TField *field, const QString &name)
{
    field->SetFieldName(name);
    // Attaching puts the field at the end of the list, so the order of the calls is the order of
    // the fields. The field is returned to let callers set further properties on it.
    field->SetDataSet(&ds);
    return field;
}

// A calculated field before the auto-generated key is opened last and shown first again; with
// the key before the last data field nothing moves; a failed open puts the fields back too.
TEST_P(DataSetClassesTest, CalculatedFieldsMoveBehindGeneratedFieldsForTheOpen)
{
    struct Case {
        const char *Order; // c: calculated, d: data field, a: auto-generated
        // Compared with the order after the open has finished, and again after a failed open. The
        // order while opening is in expectedDuring, under the same index.
        QStringList During;
    };
    const Case cases[] = {
        {"cda", {"calc", "name", "id"}},
        {"cad", {"calc", "id", "name"}},
        {"dca", {"name", "calc", "id"}},
    };
    // Row by row: in "cda" calc moves behind id; in "cad" id already stands before the last data
    // field, so nothing moves; in "dca" calc only has to change places with id.
    const QStringList expectedDuring[] = {
        {"name", "id", "calc"}, {"calc", "id", "name"}, {"name", "id", "calc"}};
    // The index runs over both arrays, so a new case needs an entry in each.
    for (size_t k = 0; k < std::size(cases); ++k) {
        // The owner is declared before the table and so destroyed after it. In the other order it
        // would try to free a table that lives on the stack.
        TComponent owner(nullptr);
        ProbeTable table(&owner);
        table.SetDatabaseName(QStringLiteral("TESTDB"));
        table.SetTableName(QStringLiteral("parts"));
        for (const char *p = cases[k].Order; *p; ++p) {
            if (*p == 'c') {
                addField(table, new TStringField(&owner), QStringLiteral("calc"))
                    ->SetCalculated(true);
            } else if (*p == 'd') {
                addField(table, new TStringField(&owner), QStringLiteral("name"));
            } else {
                // Marking the field as auto-increment is what makes id count as generated; its
                // name or type plays no part in the test.
                addField(table, new TIntegerField(&owner), QStringLiteral("id"))
                    ->SetAutoGenerateValue(arAutoInc);
            }
        }
        // Calculates from another field found by name, so the result must be right wherever calc
        // stands in the list: "bolt" gives "BOLT".
        table.OnCalcFields = [](TDataSet *ds) {
            ds->FieldByName(QStringLiteral("calc"))
                ->SetAsString(ds->FieldByName(QStringLiteral("name"))->AsString().toUpper());
        };
        table.Open();
        EXPECT_EQ(table.OrderDuringOpen, expectedDuring[k]) << cases[k].Order;
        EXPECT_EQ(fieldOrder(table), cases[k].During) << cases[k].Order;
        EXPECT_EQ(table.FieldByName(QStringLiteral("calc"))->AsString(), QStringLiteral("BOLT"));
        table.Close();

        // The fields were made by hand and survive Close, so the same table can be opened again
        // under a name that does not exist. The order must be restored although the open ends in
        // an exception.
        table.SetTableName(QStringLiteral("no_such_table"));
        EXPECT_THROW(table.Open(), EDatabaseError);
        EXPECT_EQ(fieldOrder(table), cases[k].During) << "after a failed open";
    }
}

// Inserting a row outside the table's range: the database takes it, but the table cannot find
// it again. The program's table is silent about that unless the debug options ask.
TEST_P(DataSetClassesTest, RecordSyncErrorIsSilentUnlessDebugAsksForIt)
{
    const auto insertOutsideRange = [](TTable &table, int id) {
        table.SetDatabaseName(QStringLiteral("TESTDB"));
        table.SetTableName(QStringLiteral("parts"));
        table.SetIndexFieldNames(QStringLiteral("id"));
        table.Open();
        // Limits the table to ids 1 to 2 of the index field. The row posted below has an id far
        // outside, so it is stored but cannot be found again through the range.
        table.SetRange({1}, {2});
        table.Append();
        table.FieldByName(QStringLiteral("id"))->SetAsInteger(id);
        table.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("far"));
        table.Post();
    };
    {
        TTable plain;
        // Reference case: the platform's own table reports the error. The row is stored all the
        // same, which is why each call uses a different id.
        EXPECT_EQ(EngineCodeOf([&] { insertOutsideRange(plain, 70); }), ecRecordSync);
    }
    {
        TMyTable table;
        EXPECT_NO_THROW(insertOutsideRange(table, 80));
        // Silence must not leave the table in insert state: Post has to end as a normal one does.
        EXPECT_EQ(table.State(), dsBrowse);
        // Read straight from the database, because the table itself cannot show a row outside its
        // range.
        EXPECT_EQ(ReadOne(QStringLiteral("SELECT name FROM parts WHERE id = 80")).toString(),
                  QStringLiteral("far"));
    }
    Debugger()->SetMessages({MDSyncError});
    {
        TMyTable table;
        EXPECT_EQ(EngineCodeOf([&] { insertOutsideRange(table, 90); }), ecRecordSync);
    }
    // The debug options belong to a shared object and outlast this test, so they are emptied again
    // for the ones that follow.
    Debugger()->SetMessages({});
}

// The owner hears of a field change before the value is written; a refusal keeps the old value.
TEST_P(DataSetClassesTest, FieldChangeHookSeesTheOldValueAndCanRefuse)
{
    TMyQuery query;
    query.SetDatabaseName(QStringLiteral("TESTDB"));
    query.SetSQLText(QStringLiteral("SELECT id, name, qty FROM parts ORDER BY id"));
    // The query must be live, otherwise it could not be edited.
    query.SetRequestLive(true);
    QStringList seen;
    query.OnFieldDataChange = [&](TField *f) {
        // Firebird reports unquoted column names in upper case and SQLite as written, so the name
        // is lowered before it is compared.
        const QString name = f->FieldName().toLower();
        seen << name + QLatin1Char('=') + f->AsString();
        // The exception is the refusal: it leaves the assignment before the new value is written
        // and reaches the caller of SetAsInteger.
        if (name == QLatin1String("qty")) throw EDatabaseError(QStringLiteral("no"));
    };
    query.Open();
    query.Edit();
    query.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("screw"));
    EXPECT_THROW(query.FieldByName(QStringLiteral("qty"))->SetAsInteger(99), EDatabaseError);
    EXPECT_EQ(query.FieldByName(QStringLiteral("qty"))->AsInteger(), 10);
    // A refused field does not spoil the edit: the record is still being edited, and Post stores
    // the changed name.
    query.Post();
    // Each entry pairs the field with its value at the time of the call. "screw" and 99 do not
    // appear, which shows that the hook ran before the write.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("name=bolt"), QStringLiteral("qty=10")}));
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT name FROM parts WHERE id = 1")).toString(),
              QStringLiteral("screw"));
}

// A field that numbers itself after an insert and stamps itself before a post.
class StampField : public TIntegerField, public IAutoValueField {
public:
    using TIntegerField::TIntegerField;
    // One entry for each call of UpdateValue, true for the call after an insert and false for the
    // one before a post. The test reads from it how often and in which order the table called.
    QList<bool> Calls;
    void SetInteractive(bool value) override { m_interactive = value; }
    bool GetInteractive() const override { return m_interactive; }
    void UpdateValue(bool afterInsert) override
    {
        Calls << afterInsert;
        // The two calls build on each other: the insert sets 100, the post makes it 101. A
        // missing, repeated or swapped call would leave another number in the database.
        SetAsInteger(afterInsert ? 100 : AsInteger() + 1);
    }

private:
    bool m_interactive = false;
};

TEST_P(DataSetClassesTest, AutoValueFieldsFillThemselvesOnInsertAndPost)
{
    TComponent owner(nullptr);
    TMyTable table(&owner);
    table.SetDatabaseName(QStringLiteral("TESTDB"));
    table.SetTableName(QStringLiteral("parts"));
    addField(table, new TIntegerField(&owner), QStringLiteral("id"));
    addField(table, new TStringField(&owner), QStringLiteral("name"));
    // The field is kept in its own type as well, as Calls is not reachable through TField.
    auto *stamp = new StampField(&owner);
    addField(table, stamp, QStringLiteral("qty"));
    table.Open();
    table.Append();
    // Append alone has to trigger the first call, before any value is assigned.
    EXPECT_EQ(stamp->Calls, QList<bool>{true});
    table.FieldByName(QStringLiteral("id"))->SetAsInteger(6);
    table.Post();
    EXPECT_EQ(stamp->Calls, (QList<bool>{true, false}));
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT qty FROM parts WHERE id = 6")).toInt(), 101);
}

TEST_P(DataSetClassesTest, SourcesAndInPlaceRefresh)
{
    TMyTable table;
    // A new table names nothing that could be opened.
    EXPECT_FALSE(HasSource(&table));
    table.SetTableName(QStringLiteral("parts"));
    // A bare name is not enough, since nothing says where to look for it. A full path, or the same
    // name with a database, is.
    EXPECT_FALSE(table.HasTableName()) << "neither database nor folder";
    table.SetTableName(QStringLiteral("/data/parts.dbf"));
    EXPECT_TRUE(HasSource(&table));
    table.SetTableName(QStringLiteral("parts"));
    table.SetDatabaseName(QStringLiteral("TESTDB"));
    EXPECT_TRUE(HasSource(&table));
    EXPECT_TRUE(CanRefreshInPlace(&table));
    // The same table with the same name loses in-place refresh by its type alone.
    table.SetTableType(ttASCII);
    EXPECT_FALSE(CanRefreshInPlace(&table));

    TMyQuery query;
    // The text is not empty, so this shows that a mere scrap of text is not accepted as a
    // statement.
    query.SetSQLText(QStringLiteral(" x "));
    EXPECT_FALSE(HasSource(&query));
    query.SetSQLText(QStringLiteral("SELECT 1 FROM parts"));
    EXPECT_TRUE(HasSource(&query));
    // Having a source and being refreshable in place are separate questions: the query answers yes
    // to the first and no to the second, the client data set below the other way round until it
    // gets a file name.
    EXPECT_FALSE(CanRefreshInPlace(&query));

    TMyStoredProc proc;
    EXPECT_FALSE(HasSource(&proc));
    proc.SetStoredProcName(QStringLiteral("BIG_PARTS"));
    EXPECT_TRUE(HasSource(&proc));
    EXPECT_FALSE(CanRefreshInPlace(&proc));

    TClientDataSet client;
    EXPECT_TRUE(CanRefreshInPlace(&client));
    EXPECT_FALSE(HasSource(&client));
    client.SetFileName(QStringLiteral("parts.cds"));
    EXPECT_TRUE(HasSource(&client));
    TTable plain;
    EXPECT_FALSE(CanRefreshInPlace(&plain));
}

// Renaming a table or its database: folders and file names are kept as the rules say.
TEST_P(DataSetClassesTest, RenamingKeepsFolderOrFile)
{
    struct Case {
        const char *OldTable, *OldDatabase, *NewName;
        const char *Table, *Database; // expected after the rename
    };
    // A new name without a folder takes over the old one, so stock.dbf becomes
    // /data/old/stock.dbf. A name that brings its own folder replaces the whole path. With a
    // database set there is no folder to keep, and the database stays untouched.
    const Case tableCases[] = {
        {"/data/old/parts.dbf", "", "stock.dbf", "/data/old/stock.dbf", ""},
        {"/data/old/parts.dbf", "", "/other/stock.dbf", "/other/stock.dbf", ""},
        {"parts", "TESTDB", "stock", "stock", "TESTDB"},
    };
    for (const Case &c : tableCases) {
        TMyTable t;
        t.SetTableName(QString::fromLatin1(c.OldTable));
        t.SetDatabaseName(QString::fromLatin1(c.OldDatabase));
        SetTableNameKeepingFolder(&t, QString::fromLatin1(c.NewName));
        EXPECT_EQ(t.TableName(), QLatin1String(c.Table)) << c.OldTable;
        EXPECT_EQ(t.DatabaseName(), QLatin1String(c.Database));
    }
    // When the table name carries a folder, the new database name is itself taken as a folder and
    // goes into the table name, leaving DatabaseName empty. Otherwise only DatabaseName changes.
    const Case databaseCases[] = {
        {"/data/old/parts.dbf", "", "/data/new", "/data/new/parts.dbf", ""},
        {"parts", "TESTDB", "OTHERDB", "parts", "OTHERDB"},
    };
    for (const Case &c : databaseCases) {
        TMyTable t;
        t.SetTableName(QString::fromLatin1(c.OldTable));
        t.SetDatabaseName(QString::fromLatin1(c.OldDatabase));
        SetDatabaseNameKeepingFile(&t, QString::fromLatin1(c.NewName));
        EXPECT_EQ(t.TableName(), QLatin1String(c.Table)) << c.OldTable;
        EXPECT_EQ(t.DatabaseName(), QLatin1String(c.Database));
    }
    TClientDataSet client;
    // A client data set keeps both parts in its file name. The calls build on each other: the
    // first swaps the file and keeps /data/old, the second swaps the folder and keeps the new
    // stock.cds.
    client.SetFileName(QStringLiteral("/data/old/parts.cds"));
    SetTableNameKeepingFolder(&client, QStringLiteral("stock.cds"));
    EXPECT_EQ(client.FileName(), QStringLiteral("/data/old/stock.cds"));
    SetDatabaseNameKeepingFile(&client, QStringLiteral("/data/new"));
    EXPECT_EQ(client.FileName(), QStringLiteral("/data/new/stock.cds"));

    // Other components through their published properties.
    TTable plain;
    SetTableNameKeepingFolder(&plain, QStringLiteral("stock"));
    EXPECT_EQ(plain.TableName(), QStringLiteral("stock"));
    TMyQuery query;
    SetDatabaseNameKeepingFile(&query, QStringLiteral("OTHERDB"));
    EXPECT_EQ(query.DatabaseName(), QStringLiteral("OTHERDB"));
    TComponent none(nullptr);
    // A component that has no table name at all is left alone without an exception, so callers
    // need not check the class first.
    EXPECT_NO_THROW(SetTableNameKeepingFolder(&none, QStringLiteral("x")));
}

TEST_P(DataSetClassesTest, ReadOnlyAndMasterSourceOfAnyDataSet)
{
    TMyTable master;
    master.SetDatabaseName(QStringLiteral("TESTDB"));
    master.SetTableName(QStringLiteral("parts"));
    TMyDataSource source;
    // The link alone is enough here; the master is not opened at any point in this test.
    source.SetDataSet(&master);

    TMyTable table;
    EXPECT_FALSE(IsReadOnlyDataSet(&table));
    SetReadOnlyDataSet(&table, true);
    EXPECT_TRUE(table.ReadOnly());
    SetMasterSource(&table, &source);
    // Follows the link through the data source to the data set behind it.
    EXPECT_EQ(GetMasterDataSet(&table), &master);

    TMyQuery query;
    EXPECT_TRUE(IsReadOnlyDataSet(&query)) << "not live";
    // For a query read-only is the opposite of RequestLive, which is off at first; making it
    // writable therefore means switching that on.
    SetReadOnlyDataSet(&query, false);
    EXPECT_TRUE(query.RequestLive());
    SetMasterSource(&query, &source);
    // A query has no MasterSource, so the setter uses its DataSource property, and the getter
    // reads the same one back.
    EXPECT_EQ(query.DataSource(), &source);
    EXPECT_EQ(GetMasterSource(&query), &source);

    TMyStoredProc proc;
    EXPECT_TRUE(IsReadOnlyDataSet(&proc));
    // A stored procedure cannot be linked to a master: the call is accepted without effect, and
    // the getter returns null.
    SetMasterSource(&proc, &source);
    EXPECT_EQ(GetMasterSource(&proc), nullptr);
    EXPECT_EQ(GetDataSetDatabaseName(&master), QStringLiteral("TESTDB"));
    TClientDataSet client;
    EXPECT_TRUE(GetDataSetDatabaseName(&client).isEmpty());
}

// A query cloned from a detail data set takes the master's values for its parameters.
TEST_P(DataSetClassesTest, QueryParametersFromTheMasterLink)
{
    TMyTable master;
    master.SetDatabaseName(QStringLiteral("TESTDB"));
    master.SetTableName(QStringLiteral("parts"));
    master.SetIndexFieldNames(QStringLiteral("id"));
    master.Open();
    // The master's current row supplies the value, so it is moved to a known one first; the axle
    // row is the one with that quantity.
    master.Locate(QStringLiteral("id"), 3);
    TMyDataSource source;
    source.SetDataSet(&master);
    TMyTable detail;
    detail.SetDatabaseName(QStringLiteral("TESTDB"));
    detail.SetTableName(QStringLiteral("parts"));
    detail.SetIndexFieldNames(QStringLiteral("qty"));
    detail.SetMasterSource(&source);
    // Links qty of the master to the detail's index field, also qty. The query below reads this
    // link and takes its :qty from it.
    detail.SetMasterFields(QStringLiteral("qty"));
    detail.Open();

    TMyQuery query;
    query.SetDatabaseName(QStringLiteral("TESTDB"));
    query.SetSQLText(QStringLiteral("SELECT name FROM parts WHERE qty = :qty"));
    query.SetParamsFromMaster(&detail);
    query.Open();
    EXPECT_EQ(ColumnValues(query, QStringLiteral("name")), QStringList{QStringLiteral("axle")});
}

// Cached updates applied in a transaction: all or nothing, and nothing to do is nothing done.
TEST_P(DataSetClassesTest, PendingUpdatesApplyInOneTransaction)
{
    TMyTable table;
    table.SetDatabaseName(QStringLiteral("TESTDB"));
    table.SetTableName(QStringLiteral("parts"));
    table.SetIndexFieldNames(QStringLiteral("id"));
    table.Open();
    SetDataSetCachedUpdates(&table, true);
    EXPECT_TRUE(CachedUpdatesActive(&table));
    EXPECT_FALSE(HasPendingUpdates(&table));

    // Begun by hand to show that applying an empty cache neither commits nor rolls back a
    // transaction somebody else started.
    ProviderStartTransaction(&table);
    ApplyPendingUpdates(&table, true);
    EXPECT_TRUE(table.PSInTransaction()) << "nothing pending: the transaction is left alone";
    ProviderEndTransaction(&table, false);
    EXPECT_FALSE(table.PSInTransaction());

    table.First();
    table.Edit();
    table.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("pin"));
    table.Post();
    table.Next();
    table.Edit();
    // Post only fills the cache, so the duplicate key is not noticed here but when the updates are
    // applied.
    table.FieldByName(QStringLiteral("id"))->SetAsInteger(3); // the key of the third row
    table.Post();
    ASSERT_TRUE(HasPendingUpdates(&table));
    // The first change could be written, the second violates the key. Both must be undone in the
    // database.
    EXPECT_THROW(ApplyPendingUpdates(&table, true), EDatabaseError);
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT name FROM parts WHERE id = 1")).toString(),
              QStringLiteral("bolt"))
        << "the first change was rolled back with the second";
    // The failed attempt keeps the cache, so the user can correct the bad row and try again
    // without entering everything once more.
    EXPECT_TRUE(HasPendingUpdates(&table));

    // The cursor still stands on the second row. Giving it the free id 12 removes the conflict,
    // and the next attempt writes both changes.
    table.Edit();
    table.FieldByName(QStringLiteral("id"))->SetAsInteger(12);
    table.Post();
    ApplyPendingUpdates(&table, true);
    EXPECT_FALSE(HasPendingUpdates(&table));
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT name FROM parts WHERE id = 1")).toString(),
              QStringLiteral("pin"));
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT name FROM parts WHERE id = 12")).toString(),
              QStringLiteral("nut"));

    // Copying update settings to another table switches its cached updates on and gives it its
    // own copy of the update object.
    TComponent owner(nullptr);
    auto *update = new TUpdateSQL(&owner);
    update->ModifySQL().SetText(QStringLiteral("UPDATE parts SET name = :name WHERE id = :id"));
    // Both tables belong to the owner declared above them, so they are destroyed before it,
    // together with their links to the update objects.
    TMyTable source(&owner), target(&owner);
    source.SetCachedUpdates(true);
    source.SetUpdateObject(update);
    CopyUpdateSettings(&source, &target);
    EXPECT_TRUE(target.CachedUpdates());
    auto *copy = dynamic_cast<TUpdateSQL *>(target.UpdateObject());
    ASSERT_NE(copy, nullptr);
    // A shared object would tie the two tables together; the copy must be a separate one with the
    // same SQL.
    EXPECT_NE(copy, update);
    EXPECT_EQ(copy->ModifySQL().Text(), update->ModifySQL().Text());
}

TEST_P(DataSetClassesTest, CancelPendingUpdatesDropsTheCache)
{
    TMyTable table;
    table.SetDatabaseName(QStringLiteral("TESTDB"));
    table.SetTableName(QStringLiteral("parts"));
    table.SetIndexFieldNames(QStringLiteral("id"));
    table.SetCachedUpdates(true);
    table.Open();
    table.Edit();
    table.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("pin"));
    // Called in the middle of an edit that was not posted. It has to leave the edit state as well
    // as empty the cache, and the field shows the old value again.
    CancelPendingUpdates(&table);
    EXPECT_EQ(table.State(), dsBrowse);
    EXPECT_FALSE(HasPendingUpdates(&table));
    EXPECT_EQ(table.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("bolt"));
}

// Re-reading the shown records brings in another user's change and keeps the place.
TEST_P(DataSetClassesTest, RefreshBuffersReadsOtherUsersChangesKeepingThePlace)
{
    TMyTable table;
    table.SetDatabaseName(QStringLiteral("TESTDB"));
    table.SetTableName(QStringLiteral("parts"));
    table.SetIndexFieldNames(QStringLiteral("id"));
    table.Open();
    table.Locate(QStringLiteral("id"), 4);
    // Goes to the database without passing through the table, which still holds the old name in
    // its buffer, as with a change by another user.
    Exec(QStringLiteral("UPDATE parts SET name = 'sprocket' WHERE id = 4"));
    // Disabling is counted, so RefreshBuffers must undo only its own call. If it enabled once too
    // often, the caller's controls would wake up early.
    table.DisableControls();
    table.RefreshBuffers();
    EXPECT_TRUE(table.ControlsDisabled()) << "the caller's own disable stays";
    table.EnableControls();
    // A single enable is enough, which shows that RefreshBuffers left no extra disable behind.
    EXPECT_FALSE(table.ControlsDisabled());
    EXPECT_EQ(table.FieldByName(QStringLiteral("id"))->AsInteger(), 4);
    EXPECT_EQ(table.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("sprocket"));
}

TEST_P(DataSetClassesTest, FetchAllRecordsKeepsThePosition)
{
    {
        // The ids continue after the five existing rows and make 260 in all. The connection ends
        // with this block, before the table is opened.
        auto conn = m_db->Connect();
        for (int i = 6; i <= 260; ++i)
            conn->ExecSql(QStringLiteral("INSERT INTO parts (id, name, qty) VALUES (?, 'x', 0)"),
                          {i});
    }
    TMyTable table;
    table.SetDatabaseName(QStringLiteral("TESTDB"));
    table.SetTableName(QStringLiteral("parts"));
    table.SetIndexFieldNames(QStringLiteral("id"));
    // With 50 rows to a packet a short move cannot read all 260, and up to 100 blocks leave room
    // for the whole table.
    table.SetPacketRecords(50);
    table.SetMaxBlocks(100);
    table.Open();
    // Nine steps from the first row lead to the tenth, where id and record number are both 10
    // because the ids run without a gap.
    table.MoveBy(9);
    const qint64 before = table.FetchedCount();
    ASSERT_FALSE(table.AllFetched());
    FetchAllRecords(&table);
    EXPECT_GT(table.FetchedCount(), before) << "the last rows were read";
    EXPECT_EQ(table.FieldByName(QStringLiteral("id"))->AsInteger(), 10);
    EXPECT_EQ(table.RecNo(), 10);
    // Reading to the end moves the cursor behind the scenes, so the controls must be enabled again
    // once the place is restored.
    EXPECT_FALSE(table.ControlsDisabled());
}

// A procedure prepared by Retrain is un-prepared again by the next run, failed or not.
TEST_P(DataSetClassesTest, RetrainedProcedureIsUnpreparedAfterItsRun)
{
    if (!IsFirebird()) GTEST_SKIP() << "SQLite has no stored procedures";
    TMyStoredProc proc;
    proc.SetDatabaseName(QStringLiteral("TESTDB"));
    proc.SetStoredProcName(QStringLiteral("PART_COUNT"));
    // Prepares the procedure and notes that this was done here. Execute relies on that note to
    // decide whether to un-prepare.
    proc.Retrain();
    EXPECT_TRUE(proc.Prepared());
    EXPECT_TRUE(proc.PreparedHere());
    proc.Execute();
    // The output value has to outlast the un-preparing, as it is read after the run; the parts
    // table has five rows.
    EXPECT_EQ(proc.ParamByName(QStringLiteral("N")).AsInteger(), 5);
    EXPECT_FALSE(proc.Prepared());
    EXPECT_FALSE(proc.PreparedHere());

    // Prepared directly by the caller, so there is no note and the run must leave it prepared.
    proc.Prepare();
    proc.Execute(); // prepared elsewhere: stays prepared
    EXPECT_TRUE(proc.Prepared());

    proc.Retrain();
    proc.SetStoredProcName(QStringLiteral("NO_SUCH_PROC"));
    EXPECT_THROW(proc.Execute(), EDatabaseError);
    // The note must be cleared on the failing path too, otherwise it would affect a later run of
    // the same object.
    EXPECT_FALSE(proc.PreparedHere());

    // A selectable procedure opens as a data set.
    TMyStoredProc rows;
    rows.SetDatabaseName(QStringLiteral("TESTDB"));
    rows.SetStoredProcName(QStringLiteral("BIG_PARTS"));
    // The test adds no parameters itself, so Prepare has to supply LIMIT_QTY before it can be
    // given a value.
    rows.Prepare();
    rows.ParamByName(QStringLiteral("LIMIT_QTY")).SetAsInteger(30);
    rows.Open();
    EXPECT_EQ(ColumnValues(rows, QStringLiteral("NAME")),
              (QStringList{QStringLiteral("cog"), QStringLiteral("gear")}));
}

TEST_P(DataSetClassesTest, NamedSessionsOpenOnce)
{
    TSession *s = TDBSession::OpenSession(QStringLiteral("Bus7"));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->Active());
    EXPECT_EQ(s->SessionName(), QStringLiteral("Bus7"));
    // Session names are matched without regard to case, and a second open returns the existing
    // session instead of making another.
    EXPECT_EQ(TDBSession::OpenSession(QStringLiteral("bus7")), s);
}

// Tests written with TEST_P run only through an instantiation; without this line none of those
// above would run against a database.
LV_MODEL_DB_DRIVERS(DataSetClassesTest);

} // namespace

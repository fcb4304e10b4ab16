// The engine's data sets as components: tables, queries and stored procedures stream their
// properties (query parameters as "ParamData") with their owner, and a data set streamed as
// active opens on the same rows once loading ends.

#include "engine_test_util.h"

#include "platform/classes/filer.h"
#include "platform/classes/text_form.h"
#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/engine/database.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/engine_config.h"
#include "platform/engine/session.h"
#include "platform/rtl/streams.h"

namespace {

// Writes root, converts it to text and back, and answers the text (binary in `binary`).
QString roundTrip(TComponent *root, TMemoryStream &binary)
{
    // What the caller gets in `binary` has been through the text form, so a property lost or
    // altered in either conversion shows up when the stream is read back.
    TMemoryStream first;
    WriteComponentToStream(&first, root);
    const QString text = BinaryToText(first.Bytes());
    const QByteArray again = TextToBinary(text);
    binary.Write(again.constData(), again.size());
    // Writing leaves the position at the end, and a reader starting there would find nothing.
    binary.SetPosition(0);
    return text;
}

// Gives each test a new engine and its own database of four rows, reached through the alias SHOP.
class DataSetComponentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShutdownEngine();
        StartEngine(QString());
        // The stream holds only class names such as TTable, so the classes must be registered
        // before a component can be created from it.
        RegisterDbClasses();
        RegisterEngineClasses();
        m_db = std::make_unique<TempDatabase>(kSqliteCase);
        auto conn = m_db->Connect();
        conn->ExecSql(
            QStringLiteral("CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(20))"), {});
        // The order by id (bolt, nut, axle, cog) differs from the order by name (axle, bolt, cog,
        // nut), so a comparison of rows also shows whether the index was restored.
        conn->ExecSql(
            QStringLiteral(
                "INSERT INTO items VALUES (1, 'bolt'), (2, 'nut'), (3, 'axle'), (4, 'cog')"),
            {});
        EngineConfig().AddAlias(QStringLiteral("SHOP"), QStringLiteral("SQLITE"),
                                {QStringLiteral("PATH=") + m_db->Path()});
    }
    // The engine stops here, before m_db is destroyed along with the fixture.
    void TearDown() override { ShutdownEngine(); }

    std::unique_ptr<TempDatabase> m_db;
};

TEST_F(DataSetComponentsTest, TablesAndQueriesStreamAndReopenOnTheSameRows)
{
    TMemoryStream stream;
    QStringList tableRows, queryRows;
    QString text;
    {
        // root owns the components made below and frees them at the end of this block, so nothing
        // read later can lean on the originals.
        TestModule root;
        root.SetName(QStringLiteral("Module1"));
        auto *table = new TTable(&root);
        table->SetName(QStringLiteral("Table1"));
        table->SetDatabaseName(QStringLiteral("SHOP"));
        table->SetTableName(QStringLiteral("items"));
        table->SetIndexFieldNames(QStringLiteral("name"));
        table->SetReadOnly(true);
        // Opened before streaming, so the table is written as active and has to open again after
        // loading.
        table->Open();
        tableRows = ColumnValues(*table, QStringLiteral("name"));
        auto *source = new TDataSource(&root);
        source->SetName(QStringLiteral("Source1"));
        source->SetDataSet(table);
        // Never opened: there is no items.dbf or byname index in this database. It only carries
        // the properties that the other table leaves out.
        auto *detail = new TTable(&root);
        detail->SetName(QStringLiteral("Table2"));
        detail->SetDatabaseName(QStringLiteral("SHOP"));
        detail->SetSessionName(QStringLiteral("Default"));
        detail->SetTableName(QStringLiteral("items.dbf"));
        detail->SetTableType(ttDBase);
        detail->SetIndexName(QStringLiteral("byname"));
        detail->SetMasterSource(source);
        detail->SetMasterFields(QStringLiteral("id"));
        auto *query = new TQuery(&root);
        query->SetName(QStringLiteral("Query1"));
        query->SetDatabaseName(QStringLiteral("SHOP"));
        // Setting the text creates the parameter from ":low", as ParamCheck is on by default.
        // ParamByName() on the next line relies on that.
        query->SetSQLText(QStringLiteral("SELECT name FROM items\nWHERE id > :low ORDER BY id"));
        // Also gives the parameter its type, ftInteger, which the streamed text must show. The
        // value 1 leaves out bolt and keeps ids 2, 3 and 4.
        query->ParamByName(QStringLiteral("low")).SetAsInteger(1);
        query->SetRequestLive(true);
        query->SetDataSource(source);
        query->Open();
        queryRows = ColumnValues(*query, QStringLiteral("name"));
        text = roundTrip(&root, stream);
    }
    ASSERT_EQ(queryRows,
              QStringList({QStringLiteral("nut"), QStringLiteral("axle"), QStringLiteral("cog")}));

    // Looks for fragments anywhere in the text, so neither the order nor the indentation of the
    // properties matters. The whole text is printed when one is missing.
    for (const char *line : {"object Table1: TTable",
                             "DatabaseName = 'SHOP'",
                             "TableName = 'items'",
                             "IndexFieldNames = 'name'",
                             "ReadOnly = True",
                             "SessionName = 'Default'",
                             "TableType = ttDBase",
                             "IndexName = 'byname'",
                             "MasterSource = Source1",
                             "MasterFields = 'id'",
                             "object Query1: TQuery",
                             "DataSource = Source1",
                             "RequestLive = True",
                             "SQL.Strings = (",
                             "'SELECT name FROM items'",
                             "'WHERE id > :low ORDER BY id')",
                             "ParamData = <",
                             "DataType = ftInteger",
                             "Name = 'low'",
                             "ParamType = ptInput",
                             "Value = 1"})
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line << "\n" << text.toStdString();
    for (const char *absent : {"ParamCheck", "UniDirectional", "CachedUpdates"})
        EXPECT_FALSE(text.contains(QLatin1String(absent))) << absent << " keeps its default";

    TestModule copy;
    ReadComponentFromStream(&stream, &copy);
    auto *table = dynamic_cast<TTable *>(copy.FindComponent(QStringLiteral("Table1")));
    auto *detail = dynamic_cast<TTable *>(copy.FindComponent(QStringLiteral("Table2")));
    auto *query = dynamic_cast<TQuery *>(copy.FindComponent(QStringLiteral("Query1")));
    auto *source = dynamic_cast<TDataSource *>(copy.FindComponent(QStringLiteral("Source1")));
    // A null pointer here means either that the name was not found or that the component has
    // another class.
    ASSERT_TRUE(table && detail && query && source);
    EXPECT_TRUE(table->ReadOnly());
    EXPECT_EQ(detail->TableType(), ttDBase);
    EXPECT_EQ(detail->SessionName(), QStringLiteral("Default"));
    EXPECT_EQ(detail->IndexName(), QStringLiteral("byname"));
    // The link is streamed by name and must now lead to the copy's own Source1. The original was
    // freed with its owner.
    EXPECT_EQ(detail->MasterSource(), source);
    EXPECT_EQ(detail->MasterFields(), QStringLiteral("id"));
    // It was closed when written, so loading must not try to open it.
    EXPECT_FALSE(detail->Active());
    EXPECT_EQ(query->DataSource(), source);
    EXPECT_TRUE(query->RequestLive());
    EXPECT_TRUE(query->ParamCheck());
    EXPECT_EQ(query->SQL().Count(), 2);
    // Both the SQL text and ParamData describe "low", yet they must give one parameter and not
    // two.
    ASSERT_EQ(query->Params().Count(), 1);
    EXPECT_EQ(query->Params()[0].DataType(), ftInteger);
    EXPECT_EQ(query->Params()[0].ParamType(), ptInput);
    EXPECT_EQ(query->Params()[0].AsInteger(), 1);

    // Active is streamed before the text and table name it needs: both open when loading ends.
    ASSERT_TRUE(table->Active());
    ASSERT_TRUE(query->Active());
    // Checks the order as well as the content: the names come back sorted only if IndexFieldNames
    // was in effect when the table opened.
    EXPECT_EQ(ColumnValues(*table, QStringLiteral("name")), tableRows);
    EXPECT_EQ(ColumnValues(*query, QStringLiteral("name")), queryRows);

    delete source;
    EXPECT_EQ(query->DataSource(), nullptr) << "a freed data source is forgotten";
    // Opens the query once more without its data source. The streamed value 1 for "low" must be
    // enough to give the same three rows.
    query->Close();
    query->Open();
    EXPECT_EQ(ColumnValues(*query, QStringLiteral("name")), queryRows);
}

TEST_F(DataSetComponentsTest, StoredProcedureAndUnboundQueryParametersStream)
{
    TMemoryStream stream;
    QString text;
    {
        TestModule root;
        root.SetName(QStringLiteral("Module1"));
        auto *proc = new TStoredProc(&root);
        proc->SetName(QStringLiteral("Proc1"));
        proc->SetDatabaseName(QStringLiteral("SHOP"));
        proc->SetStoredProcName(QStringLiteral("ORDER_TOTAL"));
        // SetAsInteger() makes this parameter bound. TOTAL below gets a type and a direction but
        // no value, so the two cover both cases. The procedure is never run, only streamed.
        proc->Params().CreateParam(ftInteger, QStringLiteral("C"), ptInput).SetAsInteger(7);
        proc->Params().CreateParam(ftFloat, QStringLiteral("TOTAL"), ptOutput);
        auto *query = new TQuery(&root);
        query->SetName(QStringLiteral("Query1"));
        query->SetDatabaseName(QStringLiteral("SHOP"));
        query->SetUniDirectional(true);
        query->SetSQLText(QStringLiteral("SELECT name FROM items WHERE name = :who"));
        // Gives a type without a value, so the parameter stays unbound and must still be so after
        // loading.
        query->ParamByName(QStringLiteral("who")).SetDataType(ftString);
        auto *plain = new TQuery(&root);
        plain->SetName(QStringLiteral("Query2"));
        // Differs from the default, so it must appear in the text. With no parameters in its SQL,
        // this query must not write ParamData at all.
        plain->SetParamCheck(false);
        plain->SetSQLText(QStringLiteral("SELECT 1"));
        text = roundTrip(&root, stream);
    }
    for (const char *line :
         {"StoredProcName = 'ORDER_TOTAL'", "Name = 'C'", "Value = 7", "Name = 'TOTAL'",
          "ParamType = ptOutput", "DataType = ftFloat", "UniDirectional = True", "Name = 'who'",
          "DataType = ftString", "ParamCheck = False"})
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line << "\n" << text.toStdString();
    // The one value is the 7 of C. TOTAL and "who" were given types only.
    EXPECT_EQ(text.count(QLatin1String("Value =")), 1) << "only bound parameters carry a value";
    // One for Proc1 and one for Query1.
    EXPECT_EQ(text.count(QLatin1String("ParamData")), 2)
        << "a query without parameters writes none";

    TestModule copy;
    ReadComponentFromStream(&stream, &copy);
    auto *proc = dynamic_cast<TStoredProc *>(copy.FindComponent(QStringLiteral("Proc1")));
    auto *query = dynamic_cast<TQuery *>(copy.FindComponent(QStringLiteral("Query1")));
    auto *plain = dynamic_cast<TQuery *>(copy.FindComponent(QStringLiteral("Query2")));
    ASSERT_TRUE(proc && query && plain);
    EXPECT_EQ(proc->StoredProcName(), QStringLiteral("ORDER_TOTAL"));
    ASSERT_EQ(proc->Params().Count(), 2);
    EXPECT_EQ(proc->Params()[0].Name(), QStringLiteral("C"));
    EXPECT_TRUE(proc->Params()[0].Bound());
    EXPECT_EQ(proc->Params()[0].AsInteger(), 7);
    EXPECT_EQ(proc->Params()[1].ParamType(), ptOutput);
    EXPECT_EQ(proc->Params()[1].DataType(), ftFloat);
    // An unbound parameter must not come back as bound to an empty or zero value.
    EXPECT_FALSE(proc->Params()[1].Bound());
    EXPECT_TRUE(query->UniDirectional());
    ASSERT_EQ(query->Params().Count(), 1);
    EXPECT_EQ(query->Params()[0].DataType(), ftString);
    EXPECT_FALSE(query->Params()[0].Bound());
    // A parameter that was streamed without a value can still be given one after loading. The
    // query then finds the single row cog.
    query->ParamByName(QStringLiteral("who")).SetAsString(QStringLiteral("cog"));
    query->Open();
    EXPECT_EQ(ColumnValues(*query, QStringLiteral("name")), QStringList{QStringLiteral("cog")});
    EXPECT_FALSE(plain->ParamCheck());
    // Trimmed because the text of a string list may end with a line break that was not in the SQL.
    EXPECT_EQ(plain->SQL().Text().trimmed(), QStringLiteral("SELECT 1"));
}

TEST_F(DataSetComponentsTest, UpdateObjectStreamsItsTextsAndAppliesThemAfterLoading)
{
    TMemoryStream stream;
    QString text;
    {
        TestModule root;
        root.SetName(QStringLiteral("Module1"));
        auto *update = new TUpdateSQL(&root);
        update->SetName(QStringLiteral("Update1"));
        // ":name" takes the new value of the field and ":OLD_id" the value from before the edit,
        // so the statement finds the row as it was read.
        update->ModifySQL().SetText(
            QStringLiteral("UPDATE items SET name = :name\nWHERE id = :OLD_id"));
        update->DeleteSQL().SetText(QStringLiteral("DELETE FROM items WHERE id = :OLD_id"));
        text = roundTrip(&root, stream);
    }
    for (const char *line : {"object Update1: TUpdateSQL", "ModifySQL.Strings = (",
                             "'UPDATE items SET name = :name'", "'WHERE id = :OLD_id')",
                             "DeleteSQL.Strings = (", "'DELETE FROM items WHERE id = :OLD_id')"})
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("InsertSQL"))) << "an empty text is not written";

    TestModule copy;
    ReadComponentFromStream(&stream, &copy);
    auto *update = dynamic_cast<TUpdateSQL *>(copy.FindComponent(QStringLiteral("Update1")));
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->ModifySQL().Count(), 2);
    EXPECT_EQ(update->InsertSQL().Count(), 0);

    TTable table;
    table.SetDatabaseName(QStringLiteral("SHOP"));
    table.SetTableName(QStringLiteral("items"));
    // With cached updates Post() and Delete() change nothing in the database yet. The changes wait
    // until ApplyUpdates().
    table.SetCachedUpdates(true);
    // The table is declared after `copy`, so it is destroyed before the update object that `copy`
    // owns.
    table.SetUpdateObject(update);
    table.Open();
    table.First();
    table.Edit();
    table.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("rivet"));
    table.Post();
    table.Last();
    table.Delete();
    // Runs the texts that came from the stream: ModifySQL turns bolt into rivet for OLD_id 1, and
    // DeleteSQL removes cog with OLD_id 4. CommitUpdates() then empties the cache.
    table.ApplyUpdates();
    table.CommitUpdates();
    table.Close();
    // A separate query reads the database itself, so changes that had only reached the table's
    // cache would not pass.
    TQuery check;
    check.SetDatabaseName(QStringLiteral("SHOP"));
    check.SetSQLText(QStringLiteral("SELECT name FROM items ORDER BY id"));
    check.Open();
    // The list needs its outer parentheses, as the macro would otherwise split its arguments at
    // the commas inside the braces.
    EXPECT_EQ(
        ColumnValues(check, QStringLiteral("name")),
        (QStringList{QStringLiteral("rivet"), QStringLiteral("nut"), QStringLiteral("axle")}));
}

TEST_F(DataSetComponentsTest, TheLinkToAnUpdateObjectStreamsAndIsForgottenWhenTheObjectGoes)
{
    TMemoryStream stream;
    QString text;
    {
        TestModule root;
        root.SetName(QStringLiteral("Module1"));
        auto *update = new TUpdateSQL(&root);
        update->SetName(QStringLiteral("Update1"));
        auto *table = new TTable(&root);
        table->SetName(QStringLiteral("Table1"));
        table->SetUpdateObject(update);
        text = roundTrip(&root, stream);
    }
    EXPECT_TRUE(text.contains(QLatin1String("UpdateObject = Update1"))) << text.toStdString();

    TestModule copy;
    ReadComponentFromStream(&stream, &copy);
    auto *table = dynamic_cast<TTable *>(copy.FindComponent(QStringLiteral("Table1")));
    auto *update = dynamic_cast<TUpdateSQL *>(copy.FindComponent(QStringLiteral("Update1")));
    ASSERT_NE(table, nullptr);
    ASSERT_NE(update, nullptr);
    // Must be the copy's own update object, found again by its name in the stream.
    EXPECT_EQ(table->UpdateObject(), update);

    // Owned elsewhere, so only the free notification can tell the table.
    auto *loose = new TUpdateSQL(nullptr);
    // Replaces the streamed link, so the table must now watch the new object.
    table->SetUpdateObject(loose);
    delete loose;
    EXPECT_EQ(table->UpdateObject(), nullptr);
}

TEST_F(DataSetComponentsTest, DamagedParameterDataIsRejected)
{
    // The steps of roundTrip() are written out here because the text has to be altered between the
    // two conversions.
    TestModule root;
    root.SetName(QStringLiteral("Module1"));
    auto *query = new TQuery(&root);
    query->SetName(QStringLiteral("Query1"));
    query->SetSQLText(QStringLiteral("SELECT :a"));
    query->ParamByName(QStringLiteral("a")).SetAsInteger(3);
    TMemoryStream s;
    WriteComponentToStream(&s, &root);
    QString text = BinaryToText(s.Bytes());
    // Without this check a change in the text form could make the replacement below do nothing,
    // and the test would then read undamaged data.
    ASSERT_TRUE(text.contains(QLatin1String("DataType = ftInteger")));
    text.replace(QLatin1String("DataType = ftInteger"), QLatin1String("DataType = ftNoSuchType"));
    // The conversion accepts the unknown name, as it does not know which values a property allows.
    // The error must come from reading the component.
    const QByteArray binary = TextToBinary(text);
    TMemoryStream bad;
    bad.Write(binary.constData(), binary.size());
    bad.SetPosition(0);
    delete query;
    TestModule copy;
    EXPECT_THROW(ReadComponentFromStream(&bad, &copy), EReadError);
}

} // namespace

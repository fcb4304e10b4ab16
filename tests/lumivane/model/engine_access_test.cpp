// The engine as the model sees it: aliases and their paths, table files and their families and
// language drivers, which paths name tables, and the data set made for a data file.

#include "model_engine.h"

#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/data/engine_access.h"
#include "platform/engine/engine_config.h"
#include "platform/engine/session.h"
#include "platform/engine/sqlite_driver.h"
#include "platform/engine/table_file.h"
#include "platform/rtl/strings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Tries the engine access functions on real files in a temporary folder made anew for each test: a
// dBase and a Paradox table, and an SQLite database behind the alias SHOPDB. Aliases and the
// session are global to the engine, so SetUp restarts it before making anything and TearDown shuts
// it down, keeping one test's aliases from the next. Tests then pass paths or alias names, adding
// files with Write where needed, and check what is resolved, opened or refused.
class EngineAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before the engine starts, so that a message during the restart goes to the
        // double and not to a dialog.
        prompts = TPrompterDouble::Install();
        RestartModelEngine();
        RegisterClientTableClasses();
        // A folder of table files: a dBase table with a memo, a Paradox table.
        TFieldDefs defs;
        defs.Add("Code", ftString, 8);
        defs.Add("Note", ftMemo);
        // The file extension decides the format: .dbf makes a dBase table and .db a Paradox one.
        // The memo field gives the dBase table a second file, notes.dbt, which the family test
        // relies on.
        CreateTableFile(Path("notes.dbf"), defs);
        TFieldDefs plain;
        plain.Add("Code", ftString, 8);
        CreateTableFile(Path("codes.db"), plain);
        // An SQL database behind an alias.
        SqliteDriver()->CreateDatabase({{QStringLiteral("PATH"), Path("shop.sqlite")}});
        EngineConfig().AddAlias(QStringLiteral("SHOPDB"), QStringLiteral("SQLITE"),
                                {QStringLiteral("PATH=") + Path("shop.sqlite")});
        // The table is created through a connection opened by alias, so SetUp already proves that
        // the alias leads to the new database. It is closed again so that tests begin with no
        // database open.
        TDatabase *db = Session()->OpenDatabase(QStringLiteral("SHOPDB"));
        db->Connection()->ExecSql(QStringLiteral("CREATE TABLE orders (id INTEGER)"));
        Session()->CloseDatabase(db);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the engine goes first, while the double can still receive its
        // messages.
        ShutdownEngine();
        TPrompterDouble::Uninstall();
    }

    QString Path(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }
    // Gives the full path for direct use in a call. The file is closed when the function returns,
    // so the bytes are on hand for the reader. It checks with EXPECT because ASSERT can't be used
    // in a function that returns a value.
    QString Write(const QString &name, const QByteArray &bytes)
    {
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return Path(name);
    }
    static QStringList Lines(const TStrings &list)
    {
        QStringList lines;
        for (int i = 0; i < list.Count(); ++i) lines << list[i];
        return lines;
    }

    QTemporaryDir dir;
    TPrompterDouble *prompts = nullptr;
};

TEST_F(EngineAccess, NormalizeFolderKeepsRoots)
{
    // A closing separator is dropped except where it is part of the root: C: without it would mean
    // the current folder of that drive. The function works on the text alone, so Windows and Unix
    // forms can be tested on either system.
    const std::pair<QString, QString> cases[] = {
        {"C:\\", "C:\\"},
        {"C:\\Data\\", "C:\\Data"},
        {"\\\\server\\share\\", "\\\\server\\share\\"},
        {"/", "/"},
        {"/srv/data/", "/srv/data"},
        {"/srv/data", "/srv/data"},
        {"", ""},
    };
    for (const auto &[path, folder] : cases)
        EXPECT_EQ(NormalizeFolder(path), folder) << path.toStdString();
}

TEST_F(EngineAccess, WhichPathsNameTables)
{
    Write("data.xml", "<DATAPACKET/>");
    Write("empty.xml", "");
    Write("empty.dbf", "");
    // A known extension is not enough: the file must exist and hold something, so empty.dbf and
    // empty.xml fail. For an alias path the database itself is asked, which is why orders is found
    // and nosuch is not.
    const std::pair<QString, bool> cases[] = {
        {Path("notes.dbf"), true},    {Path("codes.db"), true},   {Path("missing.db"), false},
        {Path("empty.dbf"), false},   {Path("data.xml"), true},   {Path("empty.xml"), false},
        {Path("missing.cds"), false}, {Path("notes.txt"), false}, {QString(), false},
        {"SHOPDB\\orders", true},     {"SHOPDB\\nosuch", false},
    };
    for (const auto &[path, table] : cases)
        EXPECT_EQ(IsDataTableFile(path), table) << path.toStdString();

    QString database, table;
    EXPECT_TRUE(SplitTablePath(Path("notes.dbf"), database, table));
    EXPECT_EQ(database, dir.path());
    EXPECT_EQ(table, "notes.dbf");
    // An alias and its table may be parted by either slash; the cases above use the backslash.
    EXPECT_TRUE(SplitTablePath("SHOPDB/orders", database, table));
    EXPECT_EQ(database, "SHOPDB");
    EXPECT_EQ(table, "orders");
    // Both outputs still hold SHOPDB and orders from the call before. A failed split must clear
    // them, so that a caller can't go on with an old name.
    EXPECT_FALSE(SplitTablePath(Path("missing.dbf"), database, table));
    EXPECT_TRUE(database.isEmpty());
    EXPECT_TRUE(table.isEmpty());
}

TEST_F(EngineAccess, DataSetForEachKindOfFile)
{
    const QString xml = Write("data.xml", "<DATAPACKET/>");
    const QString sql = Write("report.sql", "SELECT id\r\nFROM orders");
    // Owns the data sets made below and frees them when the test ends, so none is deleted by hand.
    // Being on the stack, it must outlive every use of them.
    TComponent owner(nullptr);

    auto *client = dynamic_cast<TClientTable *>(CreateDataSetForFile(&owner, xml));
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->FileName(), xml);
    EXPECT_EQ(client->Owner(), &owner);

    auto *query = dynamic_cast<TMyQuery *>(CreateDataSetForFile(&owner, sql));
    ASSERT_NE(query, nullptr);
    // Line breaks inside the statement are kept as they were in the file; trimming only removes
    // what the string list adds at the end.
    EXPECT_EQ(query->SQL().Text().trimmed(), "SELECT id\r\nFROM orders");

    auto *table = dynamic_cast<TMyTable *>(CreateDataSetForFile(&owner, Path("notes.dbf")));
    ASSERT_NE(table, nullptr);
    // The path is split as SplitTablePath does it: the folder becomes the database and the file
    // name the table.
    EXPECT_EQ(table->DatabaseName(), dir.path());
    EXPECT_EQ(table->TableName(), "notes.dbf");
    table->Open();
    EXPECT_EQ(table->FieldCount(), 2);

    // A missing file or an unknown extension gives null rather than an exception, so callers have
    // to test the result.
    for (const QString &none :
         {Path("missing.xml"), Path("missing.sql"), Path("missing.dbf"), Path("x.txt")})
        EXPECT_EQ(CreateDataSetForFile(&owner, none), nullptr) << none.toStdString();
}

TEST_F(EngineAccess, AliasesAreAddedChangedAndResolved)
{
    EXPECT_TRUE(IsBDEAlias("SHOPDB"));
    EXPECT_FALSE(IsBDEAlias("NOSUCH"));
    EXPECT_FALSE(IsBDEAlias(QString()));

    // The parameters come as one text with a line for each, here the path and the default driver.
    AddOrModifyAlias("FILES", "STANDARD", "PATH=" + dir.path() + "\r\nDEFAULT DRIVER=DBASE");
    ASSERT_TRUE(IsBDEAlias("FILES"));
    EXPECT_EQ(Session()->GetAliasDriverName("FILES"), "STANDARD");
    Session()->Open();
    EXPECT_EQ(ResolveAliasPath("FILES"), dir.path());
    // A name that is not an alias is taken as a path already and comes back unchanged.
    EXPECT_EQ(ResolveAliasPath(dir.path()), dir.path());

    // The second call changes the existing alias's parameters.
    AddOrModifyAlias("FILES", "IGNORED", "PATH=/elsewhere");
    // For an existing alias the driver argument has no effect: it stays STANDARD although IGNORED
    // was passed. Only the path moved, and the new folder need not exist for that.
    EXPECT_EQ(Session()->GetAliasDriverName("FILES"), "STANDARD");
    EXPECT_EQ(ResolveAliasPath("FILES"), "/elsewhere");
    // Puts the real folder back, which the table listing at the end of this test depends on.
    ModifyAliasParams("FILES", "PATH=" + dir.path());
    EXPECT_EQ(ResolveAliasPath("FILES"), dir.path());
    // Without a text nothing changes.
    ModifyAliasParams("FILES", QString());
    AddOrModifyAlias("OTHER", "STANDARD", QString());
    EXPECT_EQ(ResolveAliasPath("FILES"), dir.path());
    // An empty parameter text also stops a new alias from being added, not just an existing one
    // from being changed.
    EXPECT_FALSE(IsBDEAlias("OTHER"));

    TStringList tables;
    // The mask leaves codes.db out, so one table remains. Only the start of its name is compared,
    // which holds with or without the extension.
    ASSERT_TRUE(ListAliasTables("FILES", "notes*", false, &tables));
    ASSERT_EQ(tables.Count(), 1);
    EXPECT_TRUE(tables[0].startsWith("notes")) << tables[0].toStdString();
    EXPECT_FALSE(ListAliasTables("NOSUCH", QString(), false, &tables));
}

TEST_F(EngineAccess, PathParameterPrecedence)
{
    // SERVER NAME wins over PATH, and PATH over DATABASE NAME, wherever they stand in the list: in
    // the first row the server comes second, in the second row the path comes last. Keys match in
    // any case, and a list with none of the three gives an empty text.
    const std::pair<QStringList, QString> cases[] = {
        {{"PATH=/a", "SERVER NAME=srv:/db", "DATABASE NAME=x"}, "srv:/db"},
        {{"DATABASE NAME=x", "path=/a"}, "/a"},
        {{"DATABASE NAME=x"}, "x"},
        {{"USER NAME=sysdba"}, ""},
    };
    for (const auto &[params, path] : cases)
        EXPECT_EQ(GetAliasPathParam(params), path) << params.join(';').toStdString();
}

TEST_F(EngineAccess, TableFactsOfAnOpenTableFile)
{
    TMyTable notes;
    notes.SetDatabaseName(dir.path());
    notes.SetTableName("notes.dbf");
    // The type is known only while the table is open; a closed one gives an empty text, not an
    // error.
    EXPECT_EQ(GetTableType(&notes), ""); // closed
    notes.Open();
    EXPECT_EQ(GetTableType(&notes), "DBASE");
    EXPECT_TRUE(IsDBaseTable(&notes));
    EXPECT_TRUE(IsLocalEditableTable(&notes));
    notes.Close();
    EXPECT_FALSE(IsLocalEditableTable(&notes)); // only an open table
    notes.Open();
    EXPECT_EQ(GetTableLanguageDriver(&notes), "DBWINUS0");
    EXPECT_EQ(GetDataSetCodePage(&notes), 1252);

    // One list serves all the calls, so each must replace what the last one left: after the two
    // dBase files it holds codes.db alone, and after the missing table nothing.
    TStringList family;
    GetTableFamily(&notes, &family);
    EXPECT_EQ(Lines(family), (QStringList{"notes.dbf", "notes.dbt"}));
    GetTableFileFamily(Path("codes.db"), &family);
    EXPECT_EQ(Lines(family), QStringList{"codes.db"});
    GetTableFileFamily(Path("missing.db"), &family);
    EXPECT_TRUE(family.Count() == 0);

    // Another language driver: the table is closed and rewritten.
    SetTableLanguageDriver(&notes, "DBWINRU0");
    EXPECT_FALSE(notes.Active());
    notes.Open();
    EXPECT_EQ(GetTableLanguageDriver(&notes), "DBWINRU0");
    // The code page follows from the driver stored in the file, so the change from DBWINUS0 to
    // DBWINRU0 turns 1252 into 1251. It is read after reopening because the change left the table
    // closed.
    EXPECT_EQ(GetDataSetCodePage(&notes), 1251);

    // A table of an SQL database is no table file and not local.
    TMyTable orders;
    orders.SetDatabaseName("SHOPDB");
    orders.SetTableName("orders");
    orders.Open();
    EXPECT_EQ(GetTableType(&orders), "");
    GetTableFamily(&orders, &family);
    EXPECT_EQ(family.Count(), 0);
}

TEST_F(EngineAccess, LanguageDriversByName)
{
    // Driver names match in any case, and an unknown name falls back to code page 437 instead of
    // failing.
    EXPECT_EQ(GetLanguageDriverCodePage("db866ru0"), 866);
    EXPECT_EQ(GetLanguageDriverCodePage("no such driver"), 437);
    TStringList list;
    // Fills the list with all drivers, sorted, and returns the index of the one asked for, or -1
    // if there is none. The index is asserted first because it is used to read the list.
    const int found = ListLanguageDrivers(&list, "dbwinru0");
    ASSERT_GE(found, 0);
    EXPECT_TRUE(list[found].endsWith("<DBWINRU0>"));
    QStringList sorted = Lines(list);
    sorted.sort();
    EXPECT_EQ(Lines(list), sorted);
    EXPECT_EQ(ListLanguageDrivers(&list, "nosuch"), -1);
}

TEST_F(EngineAccess, DatabaseNameOfAComponent)
{
    TMyTable table;
    table.SetDatabaseName("SHOPDB");
    // A table answers with its database name and a database component with its alias name; neither
    // has to be open. Other components and null give an empty text.
    EXPECT_EQ(GetComponentDatabaseName(&table), "SHOPDB");
    TDatabase database(nullptr);
    database.SetAliasName("SHOPDB");
    EXPECT_EQ(GetComponentDatabaseName(&database), "SHOPDB");
    TComponent plain(nullptr);
    EXPECT_EQ(GetComponentDatabaseName(&plain), "");
    EXPECT_EQ(GetComponentDatabaseName(nullptr), "");
}

} // namespace

// Data sets and fields of the class library reached from scripts: a client data set in memory,
// tables, queries and stored procedures over real SQLite and Firebird databases, published
// properties, collections, and what happens to handles when the objects go.

#include "script_test_util.h"

#include "lumivane/model/settings/unique.h"
#include "lumivane/script/component_objects.h"
#include "platform/db/client_dataset.h"
#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/session.h"
#include "platform/engine/sql_driver.h"

#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace {

// Holds bare pointers, so a text built at run time must stay alive until RunCases has returned.
struct Case {
    const char *script;
    const char *outcome;
};

// Runs the scripts in order in one context. Variables, the current record and the edit state carry
// over, so moving or removing a case can change the ones after it.
void RunCases(TGlue &glue, std::initializer_list<Case> cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(RunText(QString::fromUtf8(c.script), &glue), QString::fromUtf8(c.outcome))
            << c.script;
}

// A client data set "people" (Id, Name, Born) owned by a component "Holder".
struct People {
    // Owns the data set and frees it when People is destroyed, which is why set is a bare pointer
    // that nobody deletes.
    TComponent holder{nullptr};
    TClientDataSet *set;
    People()
    {
        holder.SetName(QStringLiteral("Holder"));
        set = new TClientDataSet(&holder);
        set->SetName(QStringLiteral("People"));
        set->FieldDefs().Add(QStringLiteral("Id"), ftInteger);
        set->FieldDefs().Add(QStringLiteral("Name"), ftString, 20);
        set->FieldDefs().Add(QStringLiteral("Born"), ftDateTime);
        // Builds the data set from the field definitions, so they must be added first. It is open
        // afterwards, and records can be appended at once.
        set->CreateDataSet();
        // The empty QVariant leaves Born null; the isnull case depends on it.
        set->AppendRecord({1, QStringLiteral("Ann"), QVariant()});
        set->AppendRecord({2, QStringLiteral("Bob"), QVariant()});
    }
    // The objects are bound by name but still belong to People, so the context can outlive them.
    // One test does this on purpose.
    void Bind(TGlue &glue)
    {
        glue.AddNamedObject(QStringLiteral("people"), ScriptObjectOf(set));
        glue.AddNamedObject(QStringLiteral("holder"), ScriptObjectOf(&holder));
    }
};

} // namespace

TEST(ScriptClientDataSet, NavigationVerbsAndFields)
{
    People people;
    // Makes the two kinds of text tell apart: text gives the plain value Ann, displaytext gives
    // the same value in angle brackets. The value is read with AsString, which avoids calling this
    // handler again.
    people.set->FieldByName(QStringLiteral("Name"))->OnGetText = [](TField *field, QString &text,
                                                                    bool display) {
        text = display ? QStringLiteral("<%1>").arg(field->AsString()) : field->AsString();
    };
    TGlue glue;
    people.Bind(glue);
    // A move answers False only when the data set already stands at that end. From Bob, the last
    // record, next still answers True and sets eof; the one after it answers False. The states
    // seen are 1 for browsing, 3 for inserting and 0 for closed. locate takes the field names in
    // one text parted by semicolons and the values as an array, so 'id;name' goes with [1,
    // 'Ann-Marie']. setvalue returns the value it has set, and cancel brings the posted one back.
    RunCases(glue,
             {
                 {"people.open", "True"},
                 {"people.state", "1"},
                 {"people.first; people.first",
                  "False"}, // already at the beginning: no move was possible
                 {"people.recordcount", "2"},
                 {"people.fieldcount", "3"},
                 {"people.fields(1).asstring", "Ann"},
                 {"people.next", "True"},
                 {"people.fieldbyname('name').value", "Bob"},
                 {"people.next", "True"},
                 {"people.eof", "True"},
                 {"people.next", "False"},
                 {"people.prior", "True"},
                 {"people.first", "True"},
                 {"people.bof", "True"},
                 {"people.Name.text + '/' + people.Name.displaytext", "Ann/<Ann>"},
                 {"people.findfield('none')", "0"},
                 {"people.fieldbyname('none')", "error: Literal (1) Field 'none' not found"},
                 {"people.fields(9)", "error: IntConst (1) List index out of bounds (9)"},
                 {"people.modified", "False"},
                 {"people.edit", "True"},
                 {"people.Name.asstring := 'Ann-Marie'; people.modified", "True"},
                 {"people.post", "True"},
                 {"people.Name.value", "Ann-Marie"},
                 {"people.insert", "True"},
                 {"people.state", "3"},
                 {"people.Id.asinteger := 3; people.Name.text := 'Cy'; people.post", "True"},
                 {"people.recordcount", "3"},
                 {"people.locate('name', ['cy'], [loCaseInsensitive])", "True"},
                 {"people.Id.asinteger", "3"},
                 {"people.locate('name', ['b'], [loCaseInsensitive, loPartialKey])", "True"},
                 {"people.Id.value", "2"},
                 {"people.locate('id;name', [1, 'Ann-Marie'], null)", "True"},
                 {"people.locate('name', ['zz'], null)", "False"},
                 {"people.Id.isnotnull and people.Born.isnull", "True"},
                 {"people.Id.datatype", "3"},
                 {"people.Name.datatype", "1"},
                 {"people.Id.fieldno", "1"},
                 {"people.Id.isblob or people.Id.calculated", "False"},
                 {"people.Id.DataSet.recordcount", "3"},
                 {"people.edit; people.Born.value := 45292.5; people.post; "
                  "formatdatetime('yyyy-mm-dd hh:nn', people.Born.value)",
                  "2024-01-01 12:00"},
                 {"people.Born.asfloat", "45292.5"},
                 {"people.edit; people.Born.clear", "True"},
                 {"formatdatetime('yyyy-mm-dd', people.Born.setvalue(45293))", "2024-01-02"},
                 {"people.cancel", "True"},
                 {"formatdatetime('yyyy-mm-dd hh:nn', people.Born.value)",
                  "2024-01-01 12:00"}, // the posted value is back
                 {"people.disablecontrols", "True"},
                 {"people.enablecontrols", "True"},
                 {"people.borrow", "False"},
                 {"people.selectall", "False"},
                 {"people.unknownmember", "<N/A>"},
                 {"people.Id.unknownmember", "0"}, // fields hand unknown names to the context
                 {"people.delete", "True"},
                 {"people.recordcount", "2"},
                 {"people.clear", "True"},
                 {"people.isempty", "True"},
                 {"people.first", "False"}, // an empty data set: no move was possible
                 {"people.close", "True"},
                 {"people.state", "0"},
                 {"people.edit",
                  "error: people (1) People: Cannot perform this operation on a closed dataset"},
             });
}

namespace {

// A context that records the data-set verbs it is asked for, as the bus context answers some.
class TVerbRecorder : public TGlue {
public:
    QStringList verbs;
    void DataSetVerb(TScriptDataSetBase *dataSet, TDataSetVerb verb, TScriptValue &value,
                     TScriptObject *argument) override
    {
        // Writes the verb as its number and the class of the argument, or a dash when there is
        // none. The numbers follow the order of TDataSetVerb, so changing that enumeration changes
        // the expected list.
        verbs << QStringLiteral("%1:%2").arg(verb).arg(argument ? argument->ClassName()
                                                                : QStringLiteral("-"));
        // Answers this verb itself and does not call the base, which shows that a context can
        // replace the default answer False seen in the test before.
        if (verb == dvBorrow) {
            value = TScriptValue(QStringLiteral("borrowed"));
            return;
        }
        // The other verbs keep their normal effect, so close really closes the data set.
        TGlue::DataSetVerb(dataSet, verb, value, argument);
    }
};

} // namespace

TEST(ScriptClientDataSet, VerbsGoThroughTheContext)
{
    People people;
    TVerbRecorder glue;
    people.Bind(glue);
    // After close, open fails because the records existed only in memory and there is no provider
    // to fetch them from. assigndata is refused for a plain component, yet its argument still
    // reaches the context.
    RunCases(glue,
             {
                 {"people.borrow", "borrowed"},
                 {"people.close", "True"},
                 {"people.open", "error: people (1) People: Missing data provider or data packet"},
                 {"people.assigndata(holder)", "False"},
                 {"people.codepage", "False"},
             });
    // One entry for each script, in order. open is listed although it ended in an error, so the
    // context is asked before the outcome is known.
    EXPECT_EQ(glue.verbs,
              QStringList({QStringLiteral("3:-"), QStringLiteral("2:-"), QStringLiteral("6:-"),
                           QStringLiteral("15:TComponent"), QStringLiteral("16:-")}));
}

// The edit begun in the first case stays open until the post in the last one, and the assignments
// between them work on the same record. The refused text 'x' does not end the edit: later
// assignments go through, and the last value, 9, is the one posted.
TEST(ScriptClientDataSet, FieldsAssignedByTheirTypes)
{
    People people;
    TGlue glue;
    people.Bind(glue);
    RunCases(glue, {
                       {"people.edit; people.Id.asstring := '41'; people.Id.asinteger + 1", "42"},
                       {"people.Id.asfloat := 2.0; people.Id.value", "2"},
                       {"people.Id.value := 'x'",
                        "error: Id (1) 'x' is not a valid integer value for field 'Id'"},
                       {"people.Name.asinteger := 7; people.Name.asstring", "7"},
                       {"people.Born.asdatetime := 45292; people.Born.asdatetime = 45292", "True"},
                       {"people.Id.newcachedvalue := 9; people.Id.asinteger", "9"},
                       {"people.post", "True"},
                   });
    // Read on the C++ side, so that the check does not lean on the script binding it is testing.
    EXPECT_EQ(people.set->FieldByName(QStringLiteral("Id"))->AsInteger(), 9);
}

TEST(ScriptClientDataSet, FieldIncAndDecWorkOnAVariable)
{
    People people;
    TGlue glue;
    // Puts Ann, with Id 1, under the cursor; appending had left it on the last record.
    people.set->First();
    // With a current data set in the context, scripts can name its fields directly, as in Id
    // instead of people.Id.
    glue.SetDataSet(ScriptObjectOf(people.set));
    // inc and dec write to the variable given as argument: with Id at 1, two calls of inc take
    // total from 10 to 12, and one dec takes it from 10 to 9.
    RunCases(glue, {
                       {"total := 10; Id.inc(total); Id.inc(total); total", "12"},
                       {"total := 10; Id.dec(total)", "9"},
                       {"Name.asstring + '/' + Id.asstring", "Ann/1"},
                   });
    EXPECT_EQ(people.set->FieldByName(QStringLiteral("Id"))->AsInteger(), 1)
        << "the field is unchanged";
}

TEST(ScriptClientDataSet, CommonMembersAndPublishedProperties)
{
    People people;
    // Owned by the holder although it lives on the stack. It is declared after people and so is
    // destroyed first, before the holder frees what it still owns.
    TDataSource source(&people.holder);
    source.SetName(QStringLiteral("Source"));
    TGlue glue;
    people.Bind(glue);
    glue.AddNamedObject(QStringLiteral("source"), ScriptObjectOf(&source));
    // The filter Id > 1 leaves Bob alone, hence a count of 1. A set property is a bit mask that
    // can be given as a number or as a list of names: the two options are 1 + 2 = 3. An
    // enumeration refuses an unknown number and an unknown name with an error, and an object
    // property checks the class of what it is given. The incomplete filter 'Id >' has four
    // characters, so the error points to position 5.
    RunCases(
        glue,
        {
            {"people.classname", "TClientDataSet"},
            {"people.Id.classname", "TIntegerField"},
            {"people.owner.classname", "TComponent"},
            {"people.owner.name", "Holder"},
            {"holder.findcomponent('people').classname", "TClientDataSet"},
            {"holder.findcomponent('nobody')", "0"},
            {"holder.People.recordcount", "2"}, // an owned component by name
            // Published properties: booleans, enumerations as ordinals, objects as handles.
            {"people.active", "True"},
            {"people.Id.fieldkind", "0"},
            {"people.Id.visible", "True"},
            {"people.Id.fieldname", "Id"},
            {"people.Id.readonly := true; people.Id.canmodify", "False"},
            {"people.Id.readonly := 0; people.Id.canmodify", "True"},
            {"people.filter := 'Id > 1'; people.filtered := true; people.recordcount", "1"},
            {"people.filtered := false; people.recordcount", "2"},
            {"people.filter := 'Id >'",
             "error: people (1) Filter expression: unexpected end at position 5"},
            {"people.tag := 7; people.tag * 2", "14"},
            {"people.filteroptions := 1; people.filteroptions", "1"},
            {"people.filteroptions := '[foCaseInsensitive, foNoPartialCompare]'; "
             "people.filteroptions",
             "3"},
            {"people.Id.fieldkind := 99", "error: Id (1) Invalid property value 99 for FieldKind"},
            {"people.Id.fieldkind := 'fkNothing'",
             "error: Id (1) Invalid property value fkNothing for FieldKind"},
            {"source.dataset", "0"},
            {"source.dataset := people; source.dataset.classname", "TClientDataSet"},
            {"source.dataset.recordcount", "2"},
            {"source.dataset := source",
             "error: source (1) Incompatible types: 'TDataSet' and 'TDataSource'"},
            {"source.dataset := nil; source.dataset", "0"},
            {"source.autoedit := false; source.autoedit", "False"},
            {"source.enabled(1)", "error: IntConst (1) Enabled cannot be indexed"},
            {"source.nothing", "0"}, // a class not in the member tables: CallMember answers nil
        });
    // The values set by the scripts must have reached the real objects, and nil must have become a
    // null pointer.
    EXPECT_EQ(people.set->Tag(), 7);
    EXPECT_EQ(source.DataSet(), nullptr);
    EXPECT_FALSE(source.AutoEdit());
}

// Starting a transaction on a data set without them is an error that carries the data set's own
// name and text, while ending one that was never started simply succeeds.
TEST(ScriptClientDataSet, TransactionsAreTheDataSetsOwn)
{
    People people;
    TGlue glue;
    people.Bind(glue);
    TDataSource source;
    glue.AddNamedObject(QStringLiteral("source"), ScriptObjectOf(&source));
    RunCases(glue, {
                       {"people.starttransaction",
                        "error: people (1) People: Transactions are not supported"},
                       {"people.endtransaction(true)", "True"}, // none running: nothing to end
                   });
}

TEST(ScriptClientDataSet, HandlesOfFreedObjectsAreStale)
{
    // Taken before People exists, so that the count can be compared again once it has been
    // destroyed.
    const int before = PlatformScriptObjectCount();
    TGlue glue;
    {
        People people;
        people.Bind(glue);
        // The variable f holds a handle to the field. Closing frees the field, so its use
        // afterwards must be reported as an error on f. Only the start of the message is compared,
        // because the rest depends on the handle.
        EXPECT_TRUE(RunText(QStringLiteral("f := people.Id; people.close; f.asstring"), &glue)
                        .startsWith(QStringLiteral("error: f (1) Invalid object reference ")))
            << "closing frees the default fields";
        EXPECT_GT(PlatformScriptObjectCount(), before);
        // Leaves the context with a current data set that is destroyed at the end of this block,
        // while the context lives on.
        glue.SetDataSet(ScriptObjectOf(people.set));
    }
    EXPECT_EQ(PlatformScriptObjectCount(), before);
    // Both ways in must have gone quiet: the bound name gives 0, and so does the bare field name
    // that was looked up through the current data set.
    RunCases(glue, {
                       {"people", "0"},
                       {"Id", "0"},
                   });
}

TEST(ScriptCollections, ItemsCountAddDeleteAndStaleItems)
{
    // Declared before the context, so the collections outlive it.
    TACL acl(nullptr);
    TACL other(nullptr);
    TGlue glue;
    glue.AddNamedObject(QStringLiteral("acl"), ScriptObjectOf(&acl));
    glue.AddNamedObject(QStringLiteral("other"), ScriptObjectOf(&other));
    // Items are counted from 0 and can be indexed with round or square brackets. assign copies the
    // items, so other keeps its two after acl is cleared. In the last part x still refers to an
    // item when clear removes it, and reading its name gives an error instead of touching freed
    // memory.
    RunCases(glue, {
                       {"acl.props.count", "0"},
                       {"acl.props.add.classname", "TACE"},
                       {"acl.props(0).name := 'Caption'; acl.props(0).name", "Caption"},
                       {"acl.props.add; acl.props(1).name := 'Color'; acl.props.count", "2"},
                       {"acl.props[1].name", "Color"},
                       {"acl.props.classname", "TACEList"},
                       {"other.props.assign(acl.props); other.props.count", "2"},
                       {"x := acl.props(0); acl.props.delete(0)", "1"},
                       {"x := acl.props(0); acl.props.clear; x.name",
                        "error: x (1) The collection item no longer exists"},
                       {"acl.props(0)", "error: IntConst (1) List index out of bounds (0)"},
                       {"acl.negative := true; acl.negative", "True"},
                   });
    // Still two, although acl.props has been emptied since: the copies belong to other.
    EXPECT_EQ(other.Props()->Count(), 2);
    EXPECT_TRUE(acl.Negative());
}

TEST(ScriptCollections, LoadFromIniFileMakesOneItemPerSection)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("entries.ini"));
    QFile ini(file);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[first]\nName=Caption\n[second]\nName=Color\n");
    // Closing writes the buffered text out; until then the script could find the file empty.
    ini.close();
    TACL acl(nullptr);
    TGlue glue;
    glue.AddNamedObject(QStringLiteral("acl"), ScriptObjectOf(&acl));
    // Loading replaces what was there: one item before and two sections in the file give 2, not 3.
    // The text behind constData() is a temporary that lives until the end of this whole statement,
    // which is just long enough for the call.
    RunCases(
        glue,
        {
            {"acl.props.add; acl.props.count", "1"},
            {QStringLiteral("acl.props.loadfrominifile('%1')").arg(file).toUtf8().constData(), "2"},
            {"acl.props(0).name + '/' + acl.props(1).name", "Caption/Color"},
        });
}

// A collection, its items, the lines of a query and its parameters are parts of another object. A
// script can keep handles to them, and these must stop resolving when that object is destroyed.
TEST(ScriptCollections, HeldObjectsDieWithTheirHolder)
{
    const int before = PlatformScriptObjectCount();
    auto acl = std::make_unique<TACL>(nullptr);
    auto query = std::make_unique<TQuery>();
    TGlue glue;
    glue.AddNamedObject(QStringLiteral("acl"), ScriptObjectOf(acl.get()));
    glue.AddNamedObject(QStringLiteral("q"), ScriptObjectOf(query.get()));
    // Collects the four parts in one array, so that their handles leave the script and can be
    // checked from here.
    glue.SetText(QStringLiteral("acl.props.add; q.sql.add('select 1'); Result := [acl.props, "
                                "acl.props(0), q.sql, q.params]"));
    ASSERT_TRUE(glue.Run());
    const TScriptArray held = glue.Outcome().Items();
    ASSERT_EQ(held.size(), 4);
    // Shows that the handles are good while the owners live; without this the null results further
    // down would prove little.
    for (const TScriptValue &v : held) EXPECT_NE(ScriptHandles::Find(v.AsHandle()), nullptr);
    ASSERT_EQ(query->SQL().Count(), 1);
    EXPECT_EQ(query->SQL().Strings(0), QStringLiteral("select 1"));
    acl.reset();
    query.reset();
    for (const TScriptValue &v : held) EXPECT_EQ(ScriptHandles::Find(v.AsHandle()), nullptr);
    // The script objects made for the parts have gone as well, along with those of the two owners.
    EXPECT_EQ(PlatformScriptObjectCount(), before);
    // Hands stale handles back to a script as plain numbers. Turning one into x is allowed, and
    // using it must end in an error.
    glue.SetParams({held[0], held[2]});
    EXPECT_TRUE(RunText(QStringLiteral("x := params(1).asinteger; x.count"), &glue)
                    .contains(QStringLiteral("Invalid object reference")));
}

// ---- tables and queries over a real SQLite file -------------------------------------------

namespace {

// A new SQLite file for each test, holding a table "cust" with four people. The tests give the
// file path as database name, so no alias is needed.
class ScriptSqlite : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShutdownEngine();
        StartEngine(QString());
        m_path = m_dir.filePath(QStringLiteral("people.db"));
        TSqlDriver *driver = FindSqlDriver(QStringLiteral("SQLITE"));
        TConnectParams params;
        params[QStringLiteral("PATH")] = m_path;
        driver->CreateDatabase(params);
        auto conn = driver->Connect(params);
        conn->ExecSql(QStringLiteral("CREATE TABLE cust (id INTEGER PRIMARY KEY, name VARCHAR(40) "
                                     "NOT NULL, city VARCHAR(40))"));
        const char *names[] = {"Ann", "Bob", "Cid", "Dee"};
        // Ids are assigned by SQLite from 1 upwards, and the cities alternate: Ann and Cid live in
        // Rome, Bob and Dee in Oslo.
        for (int i = 0; i < 4; ++i)
            conn->ExecSql(QStringLiteral("INSERT INTO cust (name, city) VALUES (?, ?)"),
                          {QString::fromLatin1(names[i]),
                           i % 2 ? QStringLiteral("Oslo") : QStringLiteral("Rome")});
    }
    // Runs before the members are destroyed, so the engine is down by the time m_dir removes the
    // file.
    void TearDown() override { ShutdownEngine(); }

    // Counts with a separate query, so the result is what the database holds and not what the
    // script's data set believes. The condition goes into the SQL as written.
    int CountWhere(const QString &condition)
    {
        TQuery q;
        q.SetDatabaseName(m_path);
        q.SetSQLText(QStringLiteral("SELECT COUNT(*) AS n FROM cust WHERE ") + condition);
        q.Open();
        return q.FieldByName(QStringLiteral("n"))->AsInteger();
    }

    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace

TEST_F(ScriptSqlite, TableEditsReachTheFile)
{
    TTable table;
    table.SetDatabaseName(m_path);
    table.SetTableName(QStringLiteral("cust"));
    TGlue glue;
    glue.AddNamedObject(QStringLiteral("cust"), ScriptObjectOf(&table));
    // A failed post leaves the new record pending, which is why the cancel must follow before
    // locate can go on. The id of Eve is filled in by the database, and being above 4 shows that
    // it was read back after the post.
    RunCases(glue, {
                       {"cust.classname", "TTable"},
                       {"cust.starttransaction", "error: cust (1) TTable has no transactions"},
                       {"cust.open", "True"},
                       {"cust.recordcount", "4"},
                       {"cust.locate('name', ['cid'], [loCaseInsensitive])", "True"},
                       {"cust.edit; cust.city.asstring := 'Bergen'; cust.post", "True"},
                       {"cust.insert; cust.name.text := 'Eve'; cust.post", "True"},
                       {"cust.insert; cust.post", "error: cust (1) Field 'name' must have a value"},
                       {"cust.cancel", "True"},
                       {"cust.locate('name', ['Eve'], null)", "True"},
                       {"cust.id.asinteger > 4", "True"},
                   });
    EXPECT_EQ(CountWhere(QStringLiteral("city = 'Bergen' AND name = 'Cid'")), 1);
    EXPECT_EQ(CountWhere(QStringLiteral("name = 'Eve'")), 1);
    // clear removes the rows from the table in the file, not just from the open data set, as the
    // count shows.
    EXPECT_EQ(RunText(QStringLiteral("cust.clear"), &glue), QStringLiteral("True"));
    EXPECT_EQ(CountWhere(QStringLiteral("1 = 1")), 0);
}

TEST_F(ScriptSqlite, TableNameAndDatabaseNameAreReadAndAssignedAsProperties)
{
    TTable table;
    TGlue glue;
    glue.AddNamedObject(QStringLiteral("cust"), ScriptObjectOf(&table));
    // Both names start out empty, which leaves just the bar between them. The table name is locked
    // while the data set is open and can be changed again after close; its case is kept as
    // written.
    RunCases(glue,
             {
                 {"cust.tablename + '|' + cust.databasename", "|"},
                 {QStringLiteral(
                      "cust.databasename := '%1'; cust.tablename := 'cust'; cust.databasename")
                      .arg(m_path)
                      .toUtf8()
                      .constData(),
                  m_path.toUtf8().constData()},
                 {"cust.tablename", "cust"},
                 {"cust.open; cust.recordcount", "4"},
                 {"cust.tablename := 'other'",
                  "error: cust (1) Cannot perform this operation on an open dataset"},
                 {"cust.close; cust.tablename := 'CUST'; cust.tablename", "CUST"},
             });
    EXPECT_EQ(table.DatabaseName(), m_path);
    EXPECT_EQ(table.TableName(), QStringLiteral("CUST"));
    EXPECT_FALSE(table.Active());
}

// No object is bound here: the name query is served by the context, and the same query stays in
// use from case to case. Assigning sql.text rebuilds the parameters from the colon names, one for
// :c and two once :n is added. The select finds Bob and Dee, with Bob first by id. The update
// touches ids 2, 3 and 4, and execute answers that number of rows, 3.
TEST_F(ScriptSqlite, TheContextsQueryPreparesExecutesAndUnprepares)
{
    TGlue glue;
    RunCases(
        glue,
        {
            {"query.classname", "TQuery"},
            {QStringLiteral("query.databasename := '%1'; query.sql.text := 'select name from cust "
                            "where city = :c order by id'; "
                            "query.params.count")
                 .arg(m_path)
                 .toUtf8()
                 .constData(),
             "1"},
            {"query.params.parambyname('c').asstring := 'Oslo'; query.prepare", "True"},
            {"query.open; query.recordcount", "2"},
            {"query.fields(0).asstring", "Bob"},
            {"query.close; query.unprepare", "True"},
            {"query.sql.text := 'update cust set city = :c where id > :n'; query.params.count",
             "2"},
            {"query.params(0).asstring := 'Oslo'; query.params.parambyname('n').asinteger := 1; "
             "query.execute",
             "3"},
            {"query.sql(0)", "update cust set city = :c where id > :n"},
            {"query.params.parambyname('nope')", "error: Literal (1) Parameter 'nope' not found"},
            {"query.sql.text := 'delete from nosuchtable'; query.execute",
             "error: query (1) no such table: nosuchtable"},
        });
    // Bob and Dee were in Oslo already and Cid has joined them; Ann, with id 1, is outside the
    // condition.
    EXPECT_EQ(CountWhere(QStringLiteral("city = 'Oslo'")), 3);
}

TEST_F(ScriptSqlite, StoredProceduresAreNotKnownToSqlite)
{
    TStoredProc proc;
    proc.SetDatabaseName(m_path);
    proc.SetStoredProcName(QStringLiteral("TOTAL"));
    TGlue glue;
    glue.AddNamedObject(QStringLiteral("proc"), ScriptObjectOf(&proc));
    EXPECT_EQ(RunText(QStringLiteral("proc.classname"), &glue), QStringLiteral("TStoredProc"));
    // Only the part that names the object is compared, since the rest of the message is not fixed
    // by this test. unprepare still answers True, as nothing was prepared.
    EXPECT_TRUE(RunText(QStringLiteral("proc.retrain"), &glue)
                    .startsWith(QStringLiteral("error: proc (1) ")));
    EXPECT_EQ(RunText(QStringLiteral("proc.unprepare"), &glue), QStringLiteral("True"));
}

// ---- a stored procedure in an embedded Firebird database ----------------------------------

TEST(ScriptFirebird, StoredProcedureRetrainsExecutesAndUnprepares)
{
    ShutdownEngine();
    StartEngine(QString());
    QTemporaryDir dir;
    TSqlDriver *driver = FindSqlDriver(QStringLiteral("INTRBASE"));
    TConnectParams params;
    params[QStringLiteral("PATH")] = dir.filePath(QStringLiteral("orders.fdb"));
    params[QStringLiteral("LOCK TIMEOUT")] = QStringLiteral("1");
    driver->CreateDatabase(params);
    {
        // The block closes this connection once the table and the procedure exist, before the
        // engine opens its own through the alias.
        auto conn = driver->Connect(params);
        conn->ExecSql(QStringLiteral(
            "CREATE TABLE orders (cust_id INTEGER NOT NULL, amount DOUBLE PRECISION)"));
        // Customer 1 + i % 3 gets 10 * (i + 1): customer 1 has 10 + 40 = 50 and customer 3 has 30
        // + 60 = 90, the totals expected below.
        for (int i = 0; i < 6; ++i)
            conn->ExecSql(QStringLiteral("INSERT INTO orders (cust_id, amount) VALUES (?, ?)"),
                          {1 + i % 3, 10.0 * (i + 1)});
        conn->ExecSql(QStringLiteral(
            "CREATE PROCEDURE ORDER_TOTAL (C INTEGER) RETURNS (TOTAL DOUBLE PRECISION) AS "
            "BEGIN SELECT SUM(amount) FROM orders WHERE cust_id = :C INTO :TOTAL; END"));
    }
    // The procedure object names its database by this alias, which carries the same path and lock
    // timeout as the connection above.
    EngineConfig().AddAlias(QStringLiteral("ORDERS"), QStringLiteral("INTRBASE"),
                            {QStringLiteral("PATH=") + params.value(QStringLiteral("PATH")),
                             QStringLiteral("LOCK TIMEOUT=1")});
    {
        TStoredProc proc;
        proc.SetDatabaseName(QStringLiteral("ORDERS"));
        proc.SetStoredProcName(QStringLiteral("ORDER_TOTAL"));
        TGlue glue;
        glue.AddNamedObject(QStringLiteral("proc"), ScriptObjectOf(&proc));
        // retrain reads the parameters from the database, which is why the count goes from 0 to 2:
        // C for input at index 0 and TOTAL for the result at index 1. After a new value for C,
        // execute alone is enough to refresh TOTAL.
        RunCases(glue,
                 {
                     {"proc.params.count", "0"},
                     {"proc.retrain", "True"},
                     {"proc.params.count", "2"},
                     {"proc.params.parambyname('C').asinteger := 1; proc.prepare", "True"},
                     {"proc.execute", "True"},
                     {"proc.params.parambyname('TOTAL').asfloat", "50"},
                     {"proc.params(0).asinteger := 3; proc.execute; proc.params(1).asfloat", "90"},
                     {"proc.unprepare", "True"},
                     {"proc.databasename", "ORDERS"},
                 });
    }
    // Comes after the block, so that the procedure and the context are gone before the engine
    // stops.
    ShutdownEngine();
}

// Setting the value triggers OnChange, which closes the data set and so frees the very field whose
// setvalue is still running. The binding must notice this on return and report a stale reference
// instead of reading the result from the freed field.
TEST(ScriptClientDataSet, AFieldFreedByItsOwnChangeIsAScriptError)
{
    People people;
    TField *name = people.set->FieldByName(QStringLiteral("Name"));
    name->OnChange = [&people](TField *) { people.set->Close(); }; // frees the default fields
    TGlue glue;
    people.Bind(glue);
    const QString outcome =
        RunText(QStringLiteral("people.edit; people.Name.setvalue('Zed')"), &glue);
    // The two checks look for parts of the message, since the full text is not fixed here.
    EXPECT_TRUE(outcome.startsWith(QStringLiteral("error: "))) << outcome.toStdString();
    EXPECT_TRUE(outcome.contains(QStringLiteral("Invalid object reference")))
        << outcome.toStdString();
}

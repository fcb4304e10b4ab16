#include "tasks_fixture.h"

#include "lumivane/model/bus/bus_list.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/tasks/db_glue.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QTemporaryDir>

namespace {

// Runs a script as the task's own and gives its outcome as text; errors raise.
QString Outcome(TProTask *task, const QString &script)
{
    task->Script()->SetText(script);
    task->SetRaiseErrors(true);
    task->Execute(nullptr);
    return VarToStr(task->ResultValue());
}

// Bare names of a task's script: fields of the current record first, then the outcome, named
// objects, the bus, the task itself and its data names, then the bus's script names.
TEST_F(TaskTest, NamesOfATaskScript)
{
    TDataNode *parts = Parts();
    parts->Open();
    TTask *task = AddTask(QStringLiteral("Names"));
    task->SetCurrent(parts);
    struct Case {
        const char *script;
        const char *outcome;
    };
    const Case cases[] = {
        {"name.asstring", "bolt"},
        {"qty.asinteger + id.asinteger", "11"},
        {"Databus.Name", "MainDataBus"},
        {"SELF.Name + this.Name + Self.Title", "NamesNamesNames"},
        {"DataNode.Name", "Parts"},
        {"DataSet.RecordCount", "5"},
        {"outcome.asinteger := 7; outcome.asinteger + 1", "8"},
        {"Self.Running", "True"},
        {"Parts.Name", "Parts"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        task->SetCurrent(parts);
        EXPECT_EQ(Outcome(task, QString::fromLatin1(c.script)), QString::fromLatin1(c.outcome));
    }
}

// A member chain on a name nothing answers runs on nil: it gives nil and the script goes on, as
// stored scripts that reach for an optional node expect. Known names keep their values.
TEST_F(TaskTest, AChainOnAnUnknownNameIsNil)
{
    Parts()->Open();
    TTask *task = AddTask(QStringLiteral("Names"));
    const auto run = [&](const QString &script, TDataNode *current) -> QString {
        task->SetCurrent(current);
        task->Script()->SetText(script);
        task->SetRaiseErrors(true);
        try {
            task->Execute(nullptr);
        } catch (const Exception &e) {
            return QStringLiteral("error: ") + e.Message();
        }
        return VarToStr(task->ResultValue());
    };
    struct Case {
        const char *script;
        bool onParts; // the task works on the node "Parts" (its fields are names)
        const char *expected;
    };
    const Case cases[] = {
        // Unknown objects and a field the task's data set does not have: nil, no error.
        {"NoSuchThing.Member", true, "0"},
        {"if(true, NoSuchThing.refresh(1), 2)", false, "0"},
        {"price.asstring; 7", true, "7"},
        // Unknown members of known objects: a bus and a node answer nil.
        {"Databus.NoSuchMember", true, "0"},
        {"Parts.NoSuchMember", true, "0"},
        // Known names whose object is absent, a bare unknown name, the blackhole: nil.
        {"Lookup.refresh", false, "0"},
        {"NoSuchThing", true, "0"},
        {"blackhole.anything", true, "0"},
        // Known names.
        {"Parts.Name", false, "Parts"},
        {"Databus.Name", true, "MainDataBus"},
        {"name.asstring", true, "bolt"},
        {"DATASET.RecordCount", true, "5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(run(QString::fromLatin1(c.script), c.onParts ? Parts() : nullptr),
                  QString::fromLatin1(c.expected));
    }
}

// A field named like a named object of the language is read as the field.
TEST_F(TaskTest, AFieldShadowsANamedObject)
{
    auto *node = new TDataNode(Bus());
    node->SetName(QStringLiteral("Printers"));
    node->SetMasterNode(Bus()->RootFolder());
    node->CreateDataSetOfClass(QStringLiteral("TMyQuery"));
    auto *query = static_cast<TMyQuery *>(node->DataSet());
    query->SetDatabaseName(QStringLiteral("TESTDB"));
    query->SetSQLText(QStringLiteral("SELECT name AS strings FROM parts ORDER BY id"));
    node->Open();
    TTask *task = AddTask(QStringLiteral("Shadow"));
    task->SetCurrent(node);
    EXPECT_EQ(Outcome(task, QStringLiteral("strings.asstring")), QStringLiteral("bolt"));
    // Where the node has no such field, the name is the language's string list.
    TTask *other = AddTask(QStringLiteral("Plain"));
    other->SetCurrent(Parts());
    EXPECT_EQ(Outcome(other, QStringLiteral("strings.classname")), QStringLiteral("TStringList"));
}

// Member calls on tasks: execute runs the task on behalf of the caller and answers its outcome;
// the task members answer its state.
TEST_F(TaskTest, MembersOfTaskObjects)
{
    TTask *helper = AddTask(QStringLiteral("Helper"), QStringLiteral("Self.Sender.Name + '?'"));
    TTask *task = AddTask(QStringLiteral("Caller"));
    EXPECT_EQ(Outcome(task, QStringLiteral("Helper.execute")), QStringLiteral("Caller?"));
    EXPECT_EQ(Outcome(task, QStringLiteral("Helper.execute(Databus)")),
              QStringLiteral("MainDataBus?"));
    EXPECT_EQ(Outcome(task, QStringLiteral("Helper.suspend")), QStringLiteral("True"));
    EXPECT_TRUE(helper->IsSuspended());
    EXPECT_EQ(Outcome(task, QStringLiteral("Helper.resume")), QStringLiteral("True"));
    EXPECT_FALSE(helper->IsSuspended());
    EXPECT_EQ(Outcome(task, QStringLiteral("Helper.Running")), QStringLiteral("False"));
    EXPECT_EQ(Outcome(task, QStringLiteral("Helper.TableParam := 42; Helper.TableParam")),
              QStringLiteral("42"));
    EXPECT_EQ(helper->TableParam(), 42);
    // Another task's outcome is reachable as a member.
    EXPECT_EQ(Outcome(task, QStringLiteral("Helper.execute; Helper.outcome.asstring")),
              QStringLiteral("Caller?"));

    // A disabled task answers its outcome as the refused run cleared it.
    helper->SetEnabled(false);
    EXPECT_EQ(Outcome(task, QStringLiteral("Helper.execute")), QString());
    EXPECT_TRUE(helper->ResultValue().IsEmpty());

    TTask *faulty = AddTask(QStringLiteral("Faulty"), QStringLiteral("x := 1 / 0"));
    TErrorTrap *trap = AddTask<TErrorTrap>(QStringLiteral("Trap"), QStringLiteral("1"));
    trap->SetAction(eraIgnore);
    faulty->SetOnError(trap);
    EXPECT_EQ(Outcome(task, QStringLiteral("Faulty.execute; Faulty.haserror")),
              QStringLiteral("True"));
    EXPECT_FALSE(Outcome(task, QStringLiteral("Faulty.errortext")).isEmpty());
}

// The data-set verbs act on the node that owns the data set.
TEST_F(TaskTest, DataSetVerbsActOnTheNode)
{
    TDataNode *parts = Parts();
    parts->Open();
    TTask *task = AddTask(QStringLiteral("Verbs"));
    task->SetCurrent(parts);
    EXPECT_EQ(Outcome(task, QStringLiteral("DataSet.edit")), QStringLiteral("True"));
    task->SetCurrent(parts);
    EXPECT_EQ(Outcome(task, QStringLiteral("qty.asinteger := 99; DataSet.post")),
              QStringLiteral("True"));
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT qty FROM parts WHERE id = 1")).toInt(), 99);
    task->SetCurrent(parts);
    EXPECT_EQ(Outcome(task, QStringLiteral("DataSet.close")), QStringLiteral("True"));
    EXPECT_FALSE(parts->IsOpen());
    task->SetCurrent(parts);
    EXPECT_EQ(Outcome(task, QStringLiteral("DataSet.open")), QStringLiteral("True"));
    EXPECT_TRUE(parts->IsOpen());
    task->SetCurrent(parts);
    EXPECT_EQ(Outcome(task, QStringLiteral("DataSet.clear")), QStringLiteral("True"));
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT COUNT(*) FROM parts")).toInt(), 0);
}

// Paths go through the bus location; member calls on controls go to the bus's handler.
TEST_F(TaskTest, PathsAndHostHandlers)
{
    Bus()->URL()->SetFullPath(QStringLiteral("/srv/buses/stock.zqm"));
    TTask *task = AddTask(QStringLiteral("Paths"));
    EXPECT_EQ(Outcome(task, QStringLiteral("realpath('notes.txt')")),
              Bus()->URL()->ExpandPath(QStringLiteral("notes.txt")));

    QStringList assigned;
    Bus()->OnGlueMethod = [&assigned](TObject *, TObject *object, const TExpression &expr,
                                      const Variant &value) {
        assigned << QStringLiteral("%1=%2").arg(dynamic_cast<TComponent *>(object)->Name(),
                                                VarToStr(value));
        (void)expr;
        return Variant();
    };
    TTask *target = AddTask(QStringLiteral("Target"));
    Outcome(task, QStringLiteral("Target.Hint := 'x'; Target.Colour := 5"));
    EXPECT_EQ(target->Hint(), QStringLiteral("x"));
    EXPECT_EQ(assigned, QStringList({"Target=5"}));
}

} // namespace

// A script reaches the members of its data node.
TEST_F(TaskTest, MembersOfADataNode)
{
    TDataNode *parts = Parts();
    TTask *task = AddTask(QStringLiteral("NodeMembers"));
    const auto run = [&](const char *script) {
        task->SetCurrent(parts);
        return Outcome(task, QLatin1String(script));
    };
    EXPECT_EQ(run("DataNode.open"), QStringLiteral("True"));
    EXPECT_TRUE(parts->IsOpen());
    EXPECT_EQ(run("DataNode.RecordCount"), QStringLiteral("5"));
    EXPECT_EQ(run("DataNode.appendblank(False)"), QStringLiteral("True"));
    EXPECT_TRUE(parts->IsInserting());
    parts->CancelEdits();
    EXPECT_EQ(run("DataNode.updatespending"), QStringLiteral("False"));
}

// The names and verbs the bus context adds: a field's previous value, the look-up node of a
// field editor, the active bus, and the node verbs that keep values, append records and tell
// the code page.
TEST_F(TaskTest, NamesAndVerbsOfTheBusContext)
{
    TDataNode *parts = Parts();
    parts->Open();
    TTask *task = AddTask(QStringLiteral("Context"));
    const auto run = [&](const QString &script, TComponent *sender = nullptr) {
        task->SetCurrent(parts);
        task->Script()->SetText(script);
        task->SetRaiseErrors(true);
        task->Execute(sender);
        return VarToStr(task->ResultValue());
    };
    // The value before the edit stays readable after the field changed. Field rights are
    // held by the user at the desktop.
    IsInteractive = true;
    EXPECT_EQ(run(QStringLiteral("DataSet.edit; qty.asinteger := 77; qty.prevalue.asinteger")),
              QStringLiteral("10"));
    EXPECT_EQ(run(QStringLiteral("qty.asinteger")), QStringLiteral("77"));
    parts->CancelEdits();
    EXPECT_EQ(parts->DataSet()->FieldByName(QStringLiteral("qty"))->AsInteger(), 10);

    // "borrow" keeps the current values for the next duplicate.
    EXPECT_EQ(run(QStringLiteral("DataSet.borrow")), QStringLiteral("True"));
    EXPECT_TRUE(parts->HasCarriedValues());
    parts->DropCarriedValues();

    // "assigndata" appends a record filled from another data set's current record.
    auto *source = new TDataNode(Bus());
    source->SetName(QStringLiteral("Source"));
    source->SetMasterNode(Bus()->RootFolder());
    source->CreateDataSetOfClass(QStringLiteral("TMyQuery"));
    auto *query = static_cast<TMyQuery *>(source->DataSet());
    query->SetDatabaseName(QStringLiteral("TESTDB"));
    query->SetSQLText(QStringLiteral("SELECT 9 AS id, 'washer' AS name, 3 AS qty"));
    source->Open();
    EXPECT_EQ(run(QStringLiteral("DataSet.assigndata(Source.DataSet)")), QStringLiteral("1"));
    EXPECT_EQ(ReadOne(QStringLiteral("SELECT name FROM parts WHERE id = 9")).toString(),
              QStringLiteral("washer"));
    // A source with no matching field fills nothing and appends nothing.
    query->Close();
    query->SetSQLText(QStringLiteral("SELECT 1 AS other"));
    source->Open();
    EXPECT_EQ(run(QStringLiteral("DataSet.assigndata(Source.DataSet)")), QStringLiteral("0"));

    // "codepage" opens the node first; a database without a language driver of its own has
    // the engine's default code page.
    parts->Close();
    EXPECT_EQ(run(QStringLiteral("DataSet.codepage")), QStringLiteral("437"));
    EXPECT_TRUE(parts->IsOpen());

    // The active bus is the one last activated.
    TDatabusList *buses = GetDatabusList();
    ASSERT_NE(buses, nullptr);
    buses->Add(Bus());
    buses->BringToFront(Bus());
    EXPECT_EQ(run(QStringLiteral("ActiveDatabus.Name")), Bus()->Name());
    buses->Remove(Bus());

    // The look-up node and table of the field editor that sends the task.
    auto *name = dynamic_cast<TPlainExt *>(
        parts->FindFieldExt(parts->DataSet()->FieldByName(QStringLiteral("name"))));
    ASSERT_NE(name, nullptr);
    name->Editor()->SetLookupNode(source);
    EXPECT_EQ(run(QStringLiteral("LookupNode.Name + LookupTable.RecordCount"), name),
              QStringLiteral("Source1"));
}

// "createfromfile" makes a bus from a bus file.
TEST_F(TaskTest, ScriptsCreateABusFromAFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.zqm"));
    {
        std::unique_ptr<TDatabus> other(TDatabus::CreateNamed(nullptr));
        other->SetTitle(QStringLiteral("Other bus"));
        other->URL()->SetFullPath(path);
        other->URL()->Save();
    }
    TTask *task = AddTask(QStringLiteral("Maker"));
    EXPECT_EQ(Outcome(task, QStringLiteral("b := TDatabus.createfromfile(nil, '") + path +
                                QStringLiteral("'); b.Title")),
              QStringLiteral("Other bus"));
}

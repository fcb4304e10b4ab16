#include "tasks_fixture.h"

#include "lumivane/model/field_ext.h"
#include "lumivane/tasks/db_glue.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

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

#include "tasks_fixture.h"

#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/model/data/bus_container.h"
#include "platform/classes/filer.h"
#include "platform/classes/text_form.h"
#include "platform/rtl/streams.h"
#include "platform/gui/forms.h"

namespace {

std::unique_ptr<TDatabus> StreamCopy(TDatabus *bus)
{
    TMemoryStream stream;
    WriteComponentToStream(&stream, bus);
    stream.SetPosition(0);
    std::unique_ptr<TDatabus> copy(new TDatabus(nullptr));
    ReadComponentFromStream(&stream, copy.get());
    return copy;
}

// Stored parameters come back with their values and types; without ParamsStored they stay out
// of the stream.
TEST_F(TaskTest, ParametersStreamWhenStored)
{
    TTask *stored = AddTask(QStringLiteral("Stored"));
    stored->SetParamsStored(true);
    stored->SetParamValue(0, Variant(QStringLiteral("north")));
    stored->SetParamValue(1, Variant(42));
    stored->SetParamValue(3, Variant(2.5));
    TTask *loose = AddTask(QStringLiteral("Loose"));
    loose->SetParamValue(0, Variant(QStringLiteral("lost")));

    std::unique_ptr<TDatabus> copy = StreamCopy(Bus());
    TProTask *read = copy->FindTaskByName(QStringLiteral("Stored"));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->ParamsStored());
    EXPECT_EQ(VarToStr(read->ParamValue(0)), QStringLiteral("north"));
    EXPECT_EQ(read->ParamValue(1).AsInteger(), 42);
    EXPECT_TRUE(read->ParamValue(2).IsNull() || read->ParamValue(2).IsEmpty());
    EXPECT_DOUBLE_EQ(read->ParamValue(3).AsDouble(), 2.5);
    // The parameters reach the script of the read task.
    read->Script()->SetText(QStringLiteral("params[0].asstring + params[1].asstring"));
    read->Execute(nullptr);
    EXPECT_EQ(VarToStr(read->ResultValue()), QStringLiteral("north42"));

    TProTask *readLoose = copy->FindTaskByName(QStringLiteral("Loose"));
    ASSERT_NE(readLoose, nullptr);
    EXPECT_TRUE(readLoose->ParamValue(0).IsEmpty() || readLoose->ParamValue(0).IsNull());
}

// Stored parameters stand among the published properties, between the language and the
// possessor; files that keep them after all the others read as well.
TEST_F(TaskTest, ParametersStandInThePublishedOrderAndOldFilesStillRead)
{
    TTask *task = AddTask(QStringLiteral("Ordered"));
    TTask *owner = AddTask(QStringLiteral("Owner"));
    task->SetLanguage(QStringLiteral("JScript"));
    task->SetPossessor(owner);
    task->SetParamsStored(true);
    task->SetParamValue(0, Variant(QStringLiteral("north")));
    task->SetParamValue(1, Variant(42));
    TStringList lines;
    ComponentToTextLines(Bus(), lines);
    const QString text = lines.Text();
    const qsizetype language = text.indexOf(QStringLiteral("Language = "));
    const qsizetype params = text.indexOf(QStringLiteral("Params = <"));
    const qsizetype possessor = text.indexOf(QStringLiteral("Possessor = Owner"));
    ASSERT_GE(language, 0) << qPrintable(text);
    ASSERT_GE(params, 0) << qPrintable(text);
    ASSERT_GE(possessor, 0) << qPrintable(text);
    EXPECT_LT(language, params) << qPrintable(text);
    EXPECT_LT(params, possessor) << qPrintable(text);
    EXPECT_LT(params, text.indexOf(QStringLiteral("ParamsStored = True"))) << qPrintable(text);

    // A file that keeps the parameters last, after every published property.
    const QString old = QStringLiteral("object MainDataBus: TDatabus\n"
                                       "  object Old: TTask\n"
                                       "    Language = 'JScript'\n"
                                       "    Enabled = False\n"
                                       "    ParamsStored = True\n"
                                       "    Params = <\n"
                                       "      item\n"
                                       "        DataType = ftString\n"
                                       "        ParamType = ptUnknown\n"
                                       "        Value = 'south'\n"
                                       "      end\n"
                                       "      item\n"
                                       "        DataType = ftUnknown\n"
                                       "        ParamType = ptUnknown\n"
                                       "        Value = Null\n"
                                       "      end\n"
                                       "      item\n"
                                       "        DataType = ftInteger\n"
                                       "        ParamType = ptUnknown\n"
                                       "        Value = 7\n"
                                       "      end>\n"
                                       "  end\n"
                                       "end\n");
    const QByteArray bytes = TextToBinary(old);
    TMemoryStream stream;
    stream.WriteBuffer(bytes.constData(), bytes.size());
    stream.SetPosition(0);
    std::unique_ptr<TDatabus> read(new TDatabus(nullptr));
    ReadComponentFromStream(&stream, read.get());
    TProTask *oldTask = read->FindTaskByName(QStringLiteral("Old"));
    ASSERT_NE(oldTask, nullptr);
    EXPECT_FALSE(oldTask->Enabled());
    EXPECT_TRUE(oldTask->ParamsStored());
    EXPECT_EQ(VarToStr(oldTask->ParamValue(0)), QStringLiteral("south"));
    EXPECT_TRUE(oldTask->ParamValue(1).IsNull() || oldTask->ParamValue(1).IsEmpty());
    EXPECT_EQ(oldTask->ParamValue(2).AsInteger(), 7);
    // Written again, the parameters take their place among the others.
    lines.Clear();
    ComponentToTextLines(read.get(), lines);
    EXPECT_LT(lines.Text().indexOf(QStringLiteral("Params = <")),
              lines.Text().indexOf(QStringLiteral("Enabled = False")))
        << qPrintable(lines.Text());
}

// New tasks are named after their class, get an identity of their own and a title no other
// task of the bus has; the bus's own tasks are hidden.
TEST_F(TaskTest, NewTasksGetNamesIdentitiesAndTitles)
{
    TProTask *first = TProTask::CreateNew(TTask::StaticClassInfo(), Bus());
    TProTask *second = TProTask::CreateNew(TTask::StaticClassInfo(), Bus());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->Name(), QStringLiteral("Task1"));
    EXPECT_EQ(second->Name(), QStringLiteral("Task2"));
    EXPECT_FALSE(first->GetGUID().isEmpty());
    EXPECT_NE(first->GetGUID(), second->GetGUID());
    EXPECT_EQ(first->GetTitle(), first->GetClassCaption());
    EXPECT_EQ(second->GetTitle(), first->GetClassCaption() + QStringLiteral("(2)"));
    TProTask *third = TProTask::CreateNew(TTask::StaticClassInfo(), Bus());
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->GetTitle(), first->GetClassCaption() + QStringLiteral("(3)"));
    // Nobody asked for an alias.
    EXPECT_TRUE(first->Alias().isEmpty());
    EXPECT_TRUE(second->Alias().isEmpty());
    // The title is a stored one, and it travels with the task.
    std::unique_ptr<TDatabus> copy = StreamCopy(Bus());
    TProTask *read = copy->FindTaskByName(QStringLiteral("Task2"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetTitle(), second->GetTitle());
    EXPECT_FALSE(first->IsHidden());
    EXPECT_EQ(Bus()->FindTaskByName(QStringLiteral("Task2")), second);

    TProTask *hidden = Bus()->CreateTask(TErrorTrap::StaticClassInfo());
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(hidden->IsHidden());
    EXPECT_FALSE(hidden->Options().Contains(toShowStatus));
    EXPECT_NE(dynamic_cast<TErrorTrap *>(hidden), nullptr);

    // A class that is no task makes nothing.
    EXPECT_EQ(TProTask::CreateNew(TDataNode::StaticClassInfo(), Bus()), nullptr);
    EXPECT_EQ(TProTask::CreateNew(nullptr, Bus()), nullptr);
}

// A clone in the same bus is a new task with its own identity; one in another bus keeps the
// identity, so it stays the same task there.
TEST_F(TaskTest, ClonesCopyTheTaskUnderAFreeName)
{
    TTask *task = AddTask(QStringLiteral("Tally"), QStringLiteral("'counted'"));
    task->SetRunQuery(true);
    TProTask *sibling = task->Clone(Bus());
    ASSERT_NE(sibling, nullptr);
    EXPECT_NE(sibling->Name(), task->Name());
    EXPECT_NE(sibling->GetGUID(), task->GetGUID());
    EXPECT_EQ(sibling->Script()->Text(), task->Script()->Text());
    EXPECT_TRUE(sibling->RunQuery());
    EXPECT_EQ(Bus()->FindTaskByName(sibling->Name()), sibling);

    std::unique_ptr<TDatabus> other(TDatabus::CreateNamed(nullptr));
    TProTask *abroad = task->Clone(other.get());
    ASSERT_NE(abroad, nullptr);
    EXPECT_EQ(abroad->Name(), task->Name());
    EXPECT_EQ(abroad->GetGUID(), task->GetGUID());
    EXPECT_EQ(abroad->Bus(), other.get());
    abroad->Execute(nullptr);
    EXPECT_EQ(VarToStr(abroad->ResultValue()), QStringLiteral("counted"));
}

// Assigning copies what a task does; the target keeps its name and identity.
TEST_F(TaskTest, AssignCopiesTheTaskButNotItsIdentity)
{
    TTask *source = AddTask(QStringLiteral("Source"), QStringLiteral("'from source'"));
    source->SetHint(QStringLiteral("Counts the parts"));
    source->ExceptionMsgs()->Add(QStringLiteral("ZERO=No parts"));
    TTask *target = AddTask(QStringLiteral("Target"));
    const QString targetGuid = target->GetGUID();
    target->Assign(source);
    EXPECT_EQ(target->Name(), QStringLiteral("Target"));
    EXPECT_EQ(target->GetGUID(), targetGuid);
    EXPECT_EQ(target->Hint(), QStringLiteral("Counts the parts"));
    EXPECT_EQ(target->ExceptionMsgs()->Text(), source->ExceptionMsgs()->Text());
    target->Execute(nullptr);
    EXPECT_EQ(VarToStr(target->ResultValue()), QStringLiteral("from source"));

    std::unique_ptr<TDatabus> other(TDatabus::CreateNamed(nullptr));
    auto *foreign = new TTask(other.get());
    foreign->SetName(QStringLiteral("Foreign"));
    foreign->Assign(source);
    EXPECT_EQ(foreign->Name(), QStringLiteral("Foreign"));
    EXPECT_EQ(foreign->Hint(), QStringLiteral("Counts the parts"));
    EXPECT_EQ(foreign->Script()->Text(), source->Script()->Text());
}

// A task made hidden or system leaves every bar and menu of the bus; clients hear code 49.
// Options read from a stream change nothing.
TEST_F(TaskTest, HiddenTasksLeaveBarsAndMenus)
{
    TTask *task = AddTask(QStringLiteral("Tool"), QStringLiteral("1"));
    TTask *other = AddTask(QStringLiteral("Other"), QStringLiteral("2"));
    Bus()->Style()->TaskBar()->Items()->AddComponent(task);
    Bus()->Style()->TaskBar()->Items()->AddComponent(other);
    Bus()->Style()->MainMenu()->ToolMenu()->Items()->AddComponent(task);
    TDataNode *parts = Parts();
    parts->OwnStyle()->TaskBar()->AddComponent(task);
    parts->OwnStyle()->ToolMenu()->AddComponent(task);
    int unlinked = 0;
    TBusClient client(Bus(), [&](TDatabus *, int code, TObject *subject) {
        if (code == bcTaskUnlinked && subject == task) ++unlinked;
    });

    std::unique_ptr<TDatabus> copy = StreamCopy(Bus());
    TProTask *readTask = copy->FindTaskByName(QStringLiteral("Tool"));
    ASSERT_NE(readTask, nullptr);

    task->SetOptions(TProTaskOptions{toHidden});
    EXPECT_EQ(unlinked, 1);
    EXPECT_FALSE(Bus()->Style()->TaskBar()->Items()->HasComponent(task));
    EXPECT_TRUE(Bus()->Style()->TaskBar()->Items()->HasComponent(other));
    EXPECT_FALSE(Bus()->Style()->MainMenu()->ToolMenu()->Items()->HasComponent(task));
    EXPECT_FALSE(parts->OwnStyle()->TaskBar()->HasComponent(task));
    EXPECT_FALSE(parts->OwnStyle()->ToolMenu()->HasComponent(task));

    // Showing the status again unlinks nothing.
    other->SetOptions(TProTaskOptions{toShowStatus});
    EXPECT_TRUE(Bus()->Style()->TaskBar()->Items()->HasComponent(other));
    other->SetOptions(TProTaskOptions{toSystem, toShowStatus});
    EXPECT_FALSE(Bus()->Style()->TaskBar()->Items()->HasComponent(other));

    // The copy read before the change still links its task.
    EXPECT_TRUE(copy->Style()->TaskBar()->Items()->HasComponent(readTask));
}

// A task run for a data node shows the node's own text for the error when the task has none.
TEST_F(TaskTest, ANodeSenderGivesTheErrorText)
{
    TDataNode *parts = Parts();
    parts->Data()->SQLCheckMsgs()->Add(QStringLiteral("ZERO=The quantity cannot be divided"));
    TTask *task = AddTask(QStringLiteral("Faulty"), QStringLiteral("x := 1 / 0"));
    EXPECT_THROW(task->Execute(parts), EAbort);
    ASSERT_EQ(Prompts->Numbers(), std::vector<int>({kMsgPassThrough}));
    EXPECT_EQ(Prompts->Records[0].Text, QStringLiteral("The quantity cannot be divided"));

    // The task's own list comes first.
    task->ExceptionMsgs()->Add(QStringLiteral("ZERO=The task's own text"));
    Prompts->Records.clear();
    EXPECT_THROW(task->Execute(parts), EAbort);
    ASSERT_EQ(Prompts->Numbers(), std::vector<int>({kMsgPassThrough}));
    EXPECT_EQ(Prompts->Records[0].Text, QStringLiteral("The task's own text"));

    // Without a node sender the title is shown.
    task->ExceptionMsgs()->Clear();
    Prompts->Records.clear();
    EXPECT_THROW(task->Execute(nullptr), EAbort);
    EXPECT_EQ(Prompts->Numbers(), std::vector<int>({50046}));
}

// CloseForm closes the bus's floating form after the do-it task of its own node, and only
// when no Ultimately task is set.
TEST_F(TaskTest, CloseFormClosesTheFloatingFormAfterTheDoItTask)
{
    TForm form(nullptr);
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(&form));
    auto *node = new TDataNode(bus.get());
    node->SetName(QStringLiteral("Orders"));
    node->SetMasterNode(bus->RootFolder());
    auto *task = new TTask(bus.get());
    task->SetName(QStringLiteral("DoIt"));
    task->Script()->SetText(QStringLiteral("1"));
    task->SetCloseForm(true);
    node->SetTaskEvent(nteOnDoIt, task);
    std::vector<TComponent *> closed;
    TaskViewHooks().CloseFloatingForm = [&closed](TComponent *f) {
        closed.push_back(f);
        return true;
    };
    ASSERT_EQ(bus->GetForm(), &form);
    task->Execute(node);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], &form);

    // Not the do-it task of its node: the form stays.
    closed.clear();
    node->SetTaskEvent(nteOnDoIt, nullptr);
    task->Execute(node);
    EXPECT_TRUE(closed.empty());

    // An Ultimately task runs instead of the close.
    node->SetTaskEvent(nteOnDoIt, task);
    auto *last = new TTask(bus.get());
    last->SetName(QStringLiteral("Last"));
    last->Script()->SetText(QStringLiteral("2"));
    task->SetUltimately(last);
    task->Execute(node);
    EXPECT_TRUE(closed.empty());
    EXPECT_EQ(last->ResultValue().AsInteger(), 2);
    bus.reset();
}

} // namespace

// JavaScript tasks on the demo bus: the task, its bus, nodes and fields reached through their
// late-bound wrappers, the error texts with the failing line, and the language list.

#include "tests/lumivane/model/demo_fixture.h"

#include "lumivane/tasks/object_dispatch.h"
#include "lumivane/tasks/script_host.h"
#include "lumivane/tasks/script_tasks.h"
#include "lumivane/tasks/tasks.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QJSEngine>

namespace {

// A copy of the demo: one test writes a field.
class ScriptHostTest : public DemoCopyFixture {
protected:
    // The task classes are registered first, so that they are known by the time the base fixture
    // opens its copy of the bus.
    void SetUp() override
    {
        RegisterTaskClasses();
        DemoCopyFixture::SetUp();
    }

    TDataNode *OpenNode(const char *name) { return OpenDataNode(bus.get(), name); }

    /// A JavaScript task of the bus with the script; errors reach the caller.
    TTask *JsTask(const QString &script)
    {
        auto *task = new TTask(bus.get());
        // Scripts reach a task as a member of the bus by its name, so the counter gives each one
        // its own: Js1, Js2 and so on, starting anew in every test.
        task->SetName(QStringLiteral("Js%1").arg(++m_count));
        task->NewGUID();
        task->SetLanguage(QStringLiteral("JavaScript"));
        task->Script()->SetText(script);
        return task;
    }
    /// Runs the script as a task and gives its outcome.
    Variant Run(const QString &script)
    {
        TTask *task = JsTask(script);
        // Makes a failing script throw out of Execute. A test then stops at the real error instead
        // of comparing an empty result, and ErrorOf has something to catch.
        task->SetRaiseErrors(true);
        task->Execute(nullptr);
        return task->ResultValue();
    }
    /// The message of the error the script raises as a task (empty when none).
    QString ErrorOf(const QString &script)
    {
        try {
            Run(script);
        } catch (const Exception &error) {
            // Only the program's own exceptions are turned into text; others pass on to the test.
            // A caller that searches the text for a message also fails when the script raised
            // nothing.
            return error.Message();
        }
        return QString();
    }

private:
    int m_count = 0;
};

TEST_F(ScriptHostTest, ATaskSeesItselfItsBusAndTheBusNodesFieldsAndValues)
{
    EXPECT_EQ(Run(QStringLiteral("Self.Result = 5")).AsInteger(), 5);
    // A result written through This is read from the same task as one written through Self, so
    // both names lead to one object.
    EXPECT_EQ(Run(QStringLiteral("This.Result = 'same task'")).AsString(),
              QStringLiteral("same task"));
    EXPECT_EQ(Run(QStringLiteral("Self.Result = Databus.ClassTitle")).AsString(),
              QStringLiteral("TDatabus"));
    EXPECT_EQ(Run(QStringLiteral("Self.Result = Self.InterfaceTitle")).AsString(),
              QStringLiteral("TTaskDispatch"));

    TDataNode *orders = OpenNode("Orders");
    ASSERT_NE(orders, nullptr);
    TDataSet *set = orders->DataSet();
    set->First();
    // Moves off the first row, so that the script has to read the row the data set stands on and
    // not simply the first one. Script and test share this cursor.
    set->Next();
    const QString status = set->FieldByName(QStringLiteral("Status"))->AsString();
    // A node is a member of its bus by name; FieldByName gives a field whose Value is read.
    EXPECT_EQ(
        Run(QStringLiteral("Self.Result = Databus.Orders.FieldByName('Status').Value")).AsString(),
        status);
    // The addition shows that the value arrives as a number: a text "7" plus 1 would be joined to
    // "71" instead of giving 8.
    EXPECT_EQ(Run(QStringLiteral("var f = Databus.Orders.FieldByName('OrderNo');\n"
                                 "Self.Result = f.AsInteger + 1"))
                  .AsInteger(),
              set->FieldByName(QStringLiteral("OrderNo"))->AsInteger() + 1);

    // Next answers whether the data set is not at its end afterwards.
    EXPECT_FALSE(Run(QStringLiteral("var o = Databus.Orders; o.Last(); Self.Result = o.Next()"))
                     .AsBoolean());
    // The script's Last and Next moved the very data set held here, not one of its own.
    EXPECT_TRUE(set->Eof());
    // The data set walked to its end, counting the rows on the way.
    EXPECT_EQ(Run(QStringLiteral("var d = Databus.Orders.DataSet; var n = 0;\n"
                                 "for (d.First(); !d.EOF; d.Next()) n++;\n"
                                 "Self.Result = n"))
                  .AsInteger(),
              set->RecordCount());
    // True needs at least two rows: after First and Next the data set must still stand on a row.
    EXPECT_TRUE(Run(QStringLiteral("var o = Databus.Orders; o.First(); Self.Result = o.Next()"))
                    .AsBoolean());
    // Prior from the first row has nowhere to go and answers false, the counterpart of Next at the
    // end.
    EXPECT_FALSE(Run(QStringLiteral("Databus.Orders.First(); Self.Result = "
                                    "Databus.Orders.Prior()"))
                     .AsBoolean());

    // An unknown field throws the program's own message into the script.
    QString expected;
    // The expected text is taken from the same failure raised in C++, so its wording is not
    // repeated here. The assertion below guards against an empty text, which every string
    // contains.
    try {
        set->FieldByName(QStringLiteral("NoSuchField"));
    } catch (const Exception &error) {
        expected = error.Message();
    }
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(Run(QStringLiteral("try { Databus.Orders.FieldByName('NoSuchField'); }\n"
                                 "catch (e) { Self.Result = e.message; }"))
                  .AsString(),
              expected);
    // Left uncaught, the same message comes out of the task behind a header that names the failing
    // line.
    const QString uncaught = ErrorOf(QStringLiteral("Databus.Orders.FieldByName('NoSuchField')"));
    EXPECT_TRUE(uncaught.startsWith(QStringLiteral("Line = 1; Pos = 0;\r\n")))
        << uncaught.toStdString();
    EXPECT_TRUE(uncaught.contains(expected)) << uncaught.toStdString();

    // Writing a field through its wrapper, with the data set in edit state.
    Run(QStringLiteral("var o = Databus.Orders; o.First(); var d = Databus.Orders.DataSet;\n"
                       "d.Edit(); o.FieldByName('Status').Value = 'held'; d.Post();"));
    // The script wrote to the first row; going there again makes the reading independent of where
    // Post left the cursor.
    set->First();
    EXPECT_EQ(set->FieldByName(QStringLiteral("Status"))->AsString(), QStringLiteral("held"));

    // A field's Prevalue keeps the value from before the edit while the field has another.
    const bool wasInteractive = IsInteractive;
    IsInteractive = true; // field rights are held by the user at the desktop
    // The row was posted as "held" just above. While "shipped" is only in the edit buffer, the
    // previous value reads "held" both as Value and as AsString, and the field itself reads
    // "shipped".
    EXPECT_EQ(Run(QStringLiteral("var o = Databus.Orders; o.First(); o.DataSet.Edit();\n"
                                 "var f = o.FieldByName('Status'); f.Value = 'shipped';\n"
                                 "var p = f.Prevalue();\n"
                                 "Self.Result = p.Value + '|' + p.AsString + '|' + f.Value;"))
                  .AsString(),
              QStringLiteral("held|held|shipped"));
    // The script left the data set in edit state; cancelling drops "shipped" and leaves no open
    // edit behind.
    set->Cancel();
    IsInteractive = wasInteractive;
}

TEST_F(ScriptHostTest, TheScriptSeesOnlyTheNamedItemsAndTheLanguage)
{
    // typeof gives "undefined" for a name that does not exist, where reading it would throw. Math
    // belongs to the language and Databus is a named item, so these two are objects, while the
    // first three must be absent.
    EXPECT_EQ(Run(QStringLiteral("Self.Result = [typeof print, typeof console, typeof Qt, "
                                 "typeof Math, typeof Databus].join(',')"))
                  .AsString(),
              QStringLiteral("undefined,undefined,undefined,object,object"));
    // A missing member reads as undefined, as on an ordinary JavaScript object; compare
    // FieldByName, which throws for an unknown field.
    EXPECT_EQ(Run(QStringLiteral("Self.Result = typeof Databus.NoSuchMember")).AsString(),
              QStringLiteral("undefined"));
}

TEST_F(ScriptHostTest, ScriptErrorsNameTheLineAndSilentSwallowsThem)
{
    TActiveScriptSite site;
    site.SetLanguage(QStringLiteral("JavaScript"));
    const struct {
        const char *script;
        const char *start;
        const char *kind;
    } cases[] = {
        {"var a = 1;\nvar b = (;\n", "Line = 2; Pos = 0;\r\nvar b = (;\r\n\r\n", "SyntaxError"},
        {"var a = 1;\n\nnoSuchFunction();", "Line = 3; Pos = 0;\r\nnoSuchFunction();\r\n\r\n",
         "ReferenceError"},
        {"throw 'plain text';", "Line = 1; Pos = 0;\r\nthrow 'plain text';\r\n\r\n", "plain text"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        site.Lines()->SetText(QString::fromLatin1(c.script));
        // Set in every round, because the round before left the site silent.
        site.SetSilent(false);
        try {
            site.Execute();
            ADD_FAILURE() << "no error";
        } catch (const EScripton &error) {
            EXPECT_TRUE(error.Message().startsWith(QString::fromLatin1(c.start)))
                << error.Message().toStdString();
            EXPECT_TRUE(error.Message().contains(QString::fromLatin1(c.kind)))
                << error.Message().toStdString();
        }
        // Same site and same script, so a quiet end shows that the error was swallowed and not
        // that it was absent.
        site.SetSilent(true);
        EXPECT_NO_THROW(site.Execute());
    }
}

TEST_F(ScriptHostTest, OtherLanguagesFailWhenAScriptRunsAndAnEmptyScriptRunsInAny)
{
    TActiveScriptSite site;
    EXPECT_EQ(site.Language(), QStringLiteral("VBScript"));
    // With no lines there is nothing to run, so it does not matter that the language of a new site
    // has no engine here.
    EXPECT_NO_THROW(site.Execute());
    site.Lines()->SetText(QStringLiteral("MsgBox \"hello\""));
    try {
        site.Execute();
        ADD_FAILURE() << "VBScript ran";
    } catch (const Exception &error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("class not registered")))
            << error.Message().toStdString();
    }
    // A run that fails for its language leaves no engine behind.
    EXPECT_EQ(site.Engine(), nullptr);

    // A task in such a language fails the same way; its outcome stays.
    TTask *task = JsTask(QStringLiteral("Self.Result = 1"));
    // Replaces the JavaScript that JsTask has set; the script text plays no part, as the run fails
    // on the language.
    task->SetLanguage(QStringLiteral("VBScript"));
    task->SetRaiseErrors(true);
    try {
        task->Execute(nullptr);
        ADD_FAILURE() << "the task ran";
    } catch (const Exception &error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("class not registered")))
            << error.Message().toStdString();
    }
}

TEST_F(ScriptHostTest, TheEngineStaysUntilTheNextRunAndAFreedObjectMakesAScriptError)
{
    TDataNode *orders = OpenNode("Orders");
    ASSERT_NE(orders, nullptr);
    TActiveScriptSite site;
    // Written in lower case on purpose: languages are found in any case, and so are named items,
    // as the lookup of DATABUS shows.
    site.SetLanguage(QStringLiteral("javascript"));
    site.AddNamedItem(QStringLiteral("Databus"), bus.get());
    ASSERT_NE(site.FindItem(QStringLiteral("DATABUS")), nullptr);
    // Both variables are globals of the script, so they and the wrapper in kept stay in the engine
    // after Execute returns.
    site.Lines()->SetText(QStringLiteral("var kept = Databus.Orders.FieldByName('Status');\n"
                                         "var first = kept.AsString;"));
    site.Execute();
    ASSERT_NE(site.Engine(), nullptr);
    QJSEngine *engine = site.Engine();
    EXPECT_EQ(engine->evaluate(QStringLiteral("first")).toString(),
              orders->DataSet()->FieldByName(QStringLiteral("Status"))->AsString());

    // The field goes with its closed data set; the wrapper the script kept answers with an
    // error instead of reaching the freed field.
    orders->DataSet()->Close();
    // Deleted outright, so that the field is gone whether or not Close has freed it; deleting a
    // null pointer does nothing.
    delete orders->DataSet()->FindField(QStringLiteral("Status"));
    ASSERT_EQ(orders->DataSet()->FindField(QStringLiteral("Status")), nullptr);
    const QJSValue late = engine->evaluate(QStringLiteral("kept.AsString"));
    // evaluate hands a script error back as a value and throws no C++ exception, so the result
    // itself has to be asked.
    ASSERT_TRUE(late.isError());
    EXPECT_TRUE(late.toString().contains(QStringLiteral("no longer exists")))
        << late.toString().toStdString();

    // The local engine pointer must not be used from here on.
    site.CloseEngine();
    EXPECT_EQ(site.Engine(), nullptr);
}

TEST_F(ScriptHostTest, AMemberKeepsItsIdWithinAWrapper)
{
    // Engine, bridge and wrappers are declared in this order so that they are destroyed in
    // reverse: the wrappers go before the bridge, and the bridge before its engine.
    QJSEngine engine;
    TDispatchBridge bridge(&engine);
    TTask *task = JsTask(QString());
    std::unique_ptr<TMyObjectDispatch> dispatch(WrapObject(task, &bridge));
    // The cast gives null for a null wrapper too, so this also guards the calls below.
    ASSERT_NE(dynamic_cast<TTaskDispatch *>(dispatch.get()), nullptr);
    // Ids run up from 100: Result has 100, Execute 101 and Name 102. Asking again, in whatever
    // case, must give the same number, since a caller may keep an id and use it later.
    EXPECT_EQ(dispatch->id(QStringLiteral("Result")), 100);
    EXPECT_EQ(dispatch->id(QStringLiteral("Execute")), 101);
    EXPECT_EQ(dispatch->id(QStringLiteral("RESULT")), 100) << "any case, the same id";
    EXPECT_EQ(dispatch->id(QStringLiteral("Name")), 102) << "a published property of the task";
    EXPECT_EQ(dispatch->id(QStringLiteral("Execute")), 101);
    EXPECT_EQ(dispatch->id(QStringLiteral("NoSuchMember")), -1);
    EXPECT_EQ(dispatch->kind(100), TMyObjectDispatch::mkProperty);
    EXPECT_EQ(dispatch->kind(101), TMyObjectDispatch::mkMethod);
    // The unknown name above was answered with -1 and took up no id, so 103, the next after Name,
    // belongs to nothing.
    EXPECT_EQ(dispatch->kind(103), -1);

    // The wrapper kinds follow the object's class in their order.
    std::unique_ptr<TMyObjectDispatch> busDispatch(WrapObject(bus.get(), &bridge));
    EXPECT_EQ(busDispatch->DispatchClassName(), QStringLiteral("TDatabusDispatch"));
    TDataNode *orders = OpenNode("Orders");
    std::unique_ptr<TMyObjectDispatch> node(WrapObject(orders, &bridge));
    EXPECT_EQ(node->DispatchClassName(), QStringLiteral("TDataNodeDispatch"));
    std::unique_ptr<TMyObjectDispatch> set(WrapObject(orders->DataSet(), &bridge));
    EXPECT_EQ(set->DispatchClassName(), QStringLiteral("TDataSetDispatch"));
    std::unique_ptr<TMyObjectDispatch> field(
        WrapObject(orders->DataSet()->Fields().Fields(0), &bridge));
    EXPECT_EQ(field->DispatchClassName(), QStringLiteral("TFieldDispatch"));
}

// A string list reaches a script as the list adapter: Count, Item, Add, Remove and Clear work
// on the list itself; a list kept after its holder was freed answers with an error.
TEST_F(ScriptHostTest, AStringListIsHandedOutAsAListAdapter)
{
    // This task is never run; its script serves only as a list of two lines.
    TTask *other = JsTask(QStringLiteral("first\nsecond"));
    const QString path = QStringLiteral("Databus.%1.Script").arg(other->Name());
    // The elements are evaluated from left to right: two lines, "second" at index 1, "first" at
    // index 0, then Add gives the new line's index 2, and the last Count already sees three.
    EXPECT_EQ(Run(QStringLiteral("var s = %1;\n"
                                 "Self.Result = [s.Count, s.Item(1), s.ControlDefault(0), "
                                 "s.Add('third'), s.Count].join(',')")
                      .arg(path))
                  .AsString(),
              QStringLiteral("2,second,first,2,3"));
    // Read from the C++ side, which shows that the adapter changed the task's own list and not a
    // copy.
    ASSERT_EQ(other->Script()->Count(), 3);
    EXPECT_EQ(other->Script()->Strings(2), QStringLiteral("third"));
    // Removing index 0 moves the rest down, so "second" becomes item 0 and two lines remain.
    EXPECT_EQ(Run(QStringLiteral("var s = %1; s.Remove(0); Self.Result = s.Item(0)").arg(path))
                  .AsString(),
              QStringLiteral("second"));
    // With two lines left the valid indexes are 0 and 1; 9 lies past the end and -1 before the
    // start, and the message names the index asked for.
    EXPECT_TRUE(ErrorOf(QStringLiteral("%1.Item(9)").arg(path))
                    .contains(QStringLiteral("List index out of bounds (9)")));
    EXPECT_TRUE(ErrorOf(QStringLiteral("%1.Remove(-1)").arg(path))
                    .contains(QStringLiteral("List index out of bounds (-1)")));
    EXPECT_EQ(
        Run(QStringLiteral("var s = %1; s.Clear(); Self.Result = s.Count").arg(path)).AsInteger(),
        0);
    EXPECT_EQ(other->Script()->Count(), 0);

    // A site is used instead of Run because its engine, which holds kept, has to be reachable
    // after the script has ended.
    TActiveScriptSite site;
    site.SetLanguage(QStringLiteral("javascript"));
    site.AddNamedItem(QStringLiteral("Databus"), bus.get());
    site.Lines()->SetText(QStringLiteral("var kept = %1; kept.Add('x');").arg(path));
    site.Execute();
    ASSERT_NE(site.Engine(), nullptr);
    // The list was cleared above, so the added line is the only one.
    EXPECT_EQ(site.Engine()->evaluate(QStringLiteral("kept.Count")).toInt(), 1);
    delete other;
    const QJSValue late = site.Engine()->evaluate(QStringLiteral("kept.Count"));
    ASSERT_TRUE(late.isError()) << "the list went with its task";
    EXPECT_TRUE(late.toString().contains(QStringLiteral("no longer exists")))
        << late.toString().toStdString();
}

TEST(ScriptLanguagesTest, TheListStartsWithGlueAndLeavesEncodersOut)
{
    TStringList list;
    TActiveScriptSite::ScriptLanguages(list);
    EXPECT_EQ(list.ToStringList(),
              (QStringList{QStringLiteral("Glue"), QStringLiteral("JavaScript")}));
    // The filter judges the name alone, not whether an engine exists: Python passes although the
    // list above lacks it. An ending ".Encode" in any case shuts a name out, but only with
    // something before it, so the bare ".Encode" passes. The names that begin with XML, in either
    // case, and the one that ends in Signed stay out.
    const struct {
        const char *name;
        bool listed;
    } cases[] = {{"JavaScript", true},      {"VBScript.Encode", false},
                 {"JScript.encode", false}, {".Encode", true},
                 {"XMLScript", false},      {"xmlthing", false},
                 {"PerlSigned", false},     {"Python", true}};
    for (const auto &c : cases)
        EXPECT_EQ(TActiveScriptSite::IsListedEngine(QString::fromLatin1(c.name)), c.listed)
            << c.name;
}

} // namespace

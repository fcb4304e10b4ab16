// The run-time context: compiling, running, errors with line numbers, outcome, re-entry,
// the objects a run creates and the safety of object handles.

#include "script_test_util.h"

#include "lumivane/script/object_members.h"
#include "lumivane/foundation/tokenizer.h"

namespace {

// Raised and lowered by TTestThing alone. The tests compare it with its value at their start, not
// with zero.
int g_liveThings = 0;

// A script-creatable class of the tests: counts its live instances.
class TTestThing : public TScriptObject {
public:
    TTestThing() { ++g_liveThings; }
    ~TTestThing() override { --g_liveThings; }
    QString ClassName() const override { return QStringLiteral("TTestThing"); }
    // Nothing is copied; the answer only says whether the source has the right class. False ends
    // in the "Cannot assign" error that the handle tests expect.
    bool AssignFrom(TScriptObject &source) override
    {
        return dynamic_cast<TTestThing *>(&source) != nullptr;
    }
    bool EvalMember(TGlue &, TExpression &node, TScriptValue &out) override
    {
        if (node.NameIs(QStringLiteral("ping"))) {
            out = TScriptValue(QStringLiteral("pong"));
            return true;
        }
        // False means the member is not known here, and the script then reads it as nil, as
        // ScriptNames checks at the end.
        return false;
    }
};

// An object whose member runs the context that called it again.
class TReenter : public TScriptObject {
public:
    explicit TReenter(TGlue &glue) : m_glue(glue) {}
    QString ClassName() const override { return QStringLiteral("TReenter"); }
    bool EvalMember(TGlue &, TExpression &node, TScriptValue &out) override
    {
        if (!node.NameIs(QStringLiteral("again"))) return false;
        // Run is called while the same context is still running; its bool becomes the member's
        // value, so a script can see whether the inner run took place.
        out = TScriptValue(m_glue.Run());
        return true;
    }

private:
    TGlue &m_glue;
};

// The constructor of the global g_register does the registration before main starts, so scripts in
// all tests here can name the class.
struct RegisterThing {
    RegisterThing()
    {
        ScriptClasses::Register(QStringLiteral("TTestThing"),
                                [](TScriptObject *) { return std::make_unique<TTestThing>(); });
    }
} g_register;

} // namespace

TEST(ScriptGlue, MissingFinalSemicolonIsAdded)
{
    TGlue glue;
    glue.SetText(QStringLiteral("1 + 1  \n\n"));
    // The semicolon goes right after the last visible character and the blanks behind it are
    // dropped, while the empty line stays. Text in a foreign language is left as it was given.
    EXPECT_EQ(glue.Lines(), QStringList({QStringLiteral("1 + 1;"), QString()}));
    glue.Compile();
    EXPECT_EQ(glue.StatementCount(), 1);

    TGlue foreign;
    foreign.SetForeignLanguage(true);
    foreign.SetText(QStringLiteral("x = 1"));
    EXPECT_EQ(foreign.Lines(), QStringList({QStringLiteral("x = 1")}));
}

TEST(ScriptGlue, OutcomeRules)
{
    // A value given to Result, in any letter case, wins over later statements. Without one the
    // last statement counts, and an assignment counts with the value it assigned.
    EXPECT_EQ(RunText(QStringLiteral("Result := 1; 2")), QStringLiteral("1"));
    EXPECT_EQ(RunText(QStringLiteral("1; 2")), QStringLiteral("2"));
    EXPECT_EQ(RunText(QStringLiteral("result := 'r'; x := 5")), QStringLiteral("r"));
    TGlue glue;
    glue.SetText(QStringLiteral("x := 1;"));
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(glue.Run());
        EXPECT_EQ(glue.OutcomeText(), QStringLiteral("1"));
    }
    EXPECT_EQ(glue.OutcomeText(QStringLiteral("(%s)")), QStringLiteral("(1)"));
}

TEST(ScriptGlue, RunTimeErrorNamesTheLastFinishedNodeAndItsLine)
{
    TGlue glue;
    glue.SetText(QStringLiteral("x := 1;\ny := 2;\nz := x + strtoint('q')"));
    EXPECT_THROW(glue.Run(), Exception);
    ASSERT_EQ(glue.Errors().size(), 1);
    EXPECT_EQ(glue.Errors().at(0), QStringLiteral("Literal (3) 'q' is not a valid integer value"));
    // The next run starts clean and fails the same way.
    EXPECT_THROW(glue.Run(), Exception);
    EXPECT_EQ(glue.Errors().size(), 1);
}

TEST(ScriptGlue, FailedCompilationStaysFailedUntilTheTextChanges)
{
    MessageRecorder recorder;
    TGlue glue;
    glue.SetTitle(QStringLiteral("Probe"));
    glue.SetText(QStringLiteral("showmessage('ran'); (1"));
    // The first statement is complete, yet nothing of the text may run when a later part does not
    // compile. A missing parenthesis makes Run return false; it does not throw.
    EXPECT_FALSE(glue.Run());
    EXPECT_EQ(glue.Errors(), QStringList{QStringLiteral("\")\" expected")});
    EXPECT_EQ(recorder.Shown(), QStringList{QStringLiteral("error 62001:Probe")});
    // The unchanged text must not run on the second try either.
    EXPECT_FALSE(glue.Run());
    EXPECT_EQ(glue.Errors(), QStringList{QStringLiteral("\")\" expected")});
    EXPECT_FALSE(recorder.Shown().contains(QStringLiteral("info:ran")));
    glue.SetText(QStringLiteral("showmessage('ran'); (1)"));
    EXPECT_TRUE(glue.Run());
    EXPECT_TRUE(recorder.Shown().contains(QStringLiteral("info:ran")));
    EXPECT_FALSE(glue.HasErrors());
}

TEST(ScriptGlue, TooManyClosingParentheses)
{
    TGlue glue;
    glue.SetText(QStringLiteral("1)"));
    EXPECT_FALSE(glue.Run());
    EXPECT_EQ(glue.Errors(), QStringList{QStringLiteral("\"(\" expected")});
}

TEST(ScriptGlue, DeepNestingIsACompileError)
{
    // Deep on many lines (a line holds at most 4,096 characters).
    const auto lines = [](const QString &piece, int n, const QString &end) {
        QStringList out;
        QString line;
        for (int i = 0; i < n; ++i) {
            line += piece;
            // With the four characters of "1 + " a line ends after 251 pieces, at 1,004
            // characters, so every line stays far below the limit on line length.
            if (line.size() > 1000) {
                out << line;
                line.clear();
            }
        }
        out << line + end;
        return out.join(QLatin1Char('\n'));
    };
    struct Case {
        const char *what;
        QString text;
    };
    const Case deep[] = {
        {"parentheses", lines(QStringLiteral("("), 1000000, QStringLiteral("1"))},
        {"brackets", lines(QStringLiteral("["), 100000, QStringLiteral("1"))},
        {"not", lines(QStringLiteral("not "), 100000, QStringLiteral("true"))},
        {"signs", lines(QStringLiteral("-"), 100000, QStringLiteral("1"))},
        {"an operator chain", lines(QStringLiteral("1 + "), 100000, QStringLiteral("1"))},
        {"a comparison chain", lines(QStringLiteral("1 < "), 100000, QStringLiteral("1"))},
    };
    // Chains without any parentheses are in the list because a long row of operators counts as
    // nesting too. The limit lies above the 100 levels that run below and under the 100,000 of
    // most cases.
    for (const Case &c : deep) {
        TGlue glue;
        glue.SetText(c.text);
        EXPECT_THROW(glue.Run(), EParserError) << c.what;
        ASSERT_EQ(glue.Errors().size(), 1) << c.what;
        EXPECT_TRUE(glue.Errors().front().startsWith("Expression nested too deeply"))
            << c.what << ": " << glue.Errors().front().toStdString();
    }
    // Moderate nesting still runs.
    EXPECT_EQ(RunText(lines(QStringLiteral("("), 100, QStringLiteral("7")) + QString(100, ')')),
              "7");
    // A hundred times "1 + " and the closing 1 make 101 ones.
    EXPECT_EQ(RunText(lines(QStringLiteral("1 + "), 100, QStringLiteral("1"))), "101");
}

TEST(ScriptGlue, ScriptsRunningScriptsNestABoundedDepth)
{
    // Each level evaluates the text of the next one; quotes double at each level.
    QString text = QStringLiteral("1");
    // The text grows from 1 to eval('1') and then to eval('eval(''1'')'). After nine rounds the
    // innermost quotes have doubled eight times, to 256 in a row.
    for (int level = 0; level < 9; ++level)
        text =
            QStringLiteral("eval('%1')").arg(text.replace(QLatin1Char('\''), QStringLiteral("''")));
    EXPECT_EQ(RunText(text), "1");
    // A script whose run starts another run of itself (as a handler that runs a script may)
    // ends with an error instead of exhausting the stack.
    int runs = 0;
    // The handler refers to itself by reference, so it needs a named std::function that outlives
    // all the nested runs. Each inner context has new text and therefore compiles, which calls the
    // handler again.
    std::function<void(TGlue *)> runAnother = [&](TGlue *) {
        ++runs;
        TGlue inner;
        inner.OnBeforeCompile = runAnother;
        inner.SetText(QStringLiteral("1"));
        inner.Run();
    };
    TGlue outer;
    outer.OnBeforeCompile = runAnother;
    outer.SetText(QStringLiteral("1"));
    try {
        outer.Run();
        ADD_FAILURE() << "ran";
    } catch (const EScriptError &e) {
        EXPECT_EQ(e.Message(), "Scripts nested too deeply");
    }
    // The outer context and fifteen inner ones reach the handler. The run started by the sixteenth
    // call is refused before its own handler is called, and the error passes up through all of
    // them.
    EXPECT_EQ(runs, 16);
    // The nesting count is back to zero afterwards.
    EXPECT_EQ(RunText(QStringLiteral("eval('eval(''2'')')")), "2");
}

TEST(ScriptGlue, ScannerErrorStaysFailedToo)
{
    TGlue glue;
    glue.SetText(QStringLiteral("'open"));
    // An unclosed string throws out of Run, unlike the missing parenthesis above, which only makes
    // it return false. The second try throws again and still leaves a single error in the list.
    EXPECT_THROW(glue.Run(), EParserError);
    EXPECT_THROW(glue.Run(), EParserError);
    EXPECT_EQ(glue.Errors(), QStringList{QStringLiteral("Invalid string constant on line 1")});
}

TEST(ScriptGlue, EmptiedLinesDoNotRun)
{
    MessageRecorder recorder;
    TGlue glue;
    glue.SetText(QStringLiteral("showmessage('old')"));
    ASSERT_TRUE(glue.Run());
    // The program compiled from the old text must go with it: Run now returns false, and the
    // message stays at the one showing from the first run.
    glue.SetLines({});
    EXPECT_FALSE(glue.Run());
    EXPECT_EQ(recorder.Shown().count(QStringLiteral("info:old")), 1);
}

TEST(ScriptGlue, UnchangedTextIsNotRecompiled)
{
    TGlue glue;
    int compiles = 0;
    glue.OnBeforeCompile = [&compiles](TGlue *) { ++compiles; };
    glue.SetText(QStringLiteral("1 + 2"));
    ASSERT_TRUE(glue.Run());
    // The text read back and the text as first given both count as unchanged, although the context
    // adds a semicolon of its own. The compiled program is kept until 1 + 3 arrives.
    glue.SetText(glue.GetText());
    glue.SetText(QStringLiteral("1 + 2"));
    ASSERT_TRUE(glue.Run());
    EXPECT_EQ(compiles, 1);
    glue.SetText(QStringLiteral("1 + 3"));
    ASSERT_TRUE(glue.Run());
    EXPECT_EQ(compiles, 2);
}

TEST(ScriptGlue, StatisticsOfACompilation)
{
    TGlue glue;
    glue.SetText(QStringLiteral("x := 1;\ny := x + 2;"));
    glue.Compile();
    EXPECT_EQ(glue.LineCount(), 2);
    // Two roots, the targets x and y, the leaves 1, x and 2, and the "+".
    EXPECT_EQ(glue.NodeCount(), 8);
}

TEST(ScriptGlue, ReentryIsRefusedSilently)
{
    TGlue glue;
    TReenter reenter(glue);
    glue.AddNamedObject(QStringLiteral("me"), &reenter);
    glue.SetText(QStringLiteral("me.again"));
    // The refused inner Run returns false without throwing, so the outer run still succeeds and
    // has that false as its outcome.
    ASSERT_TRUE(glue.Run());
    EXPECT_EQ(glue.OutcomeText(), QStringLiteral("False"));
}

TEST(ScriptGlue, CreatedObjectsAreFreedAfterTheRun)
{
    const int before = g_liveThings;
    TGlue glue;
    glue.SetText(QStringLiteral("x := TTestThing.create; x.ping"));
    ASSERT_TRUE(glue.Run());
    EXPECT_EQ(glue.OutcomeText(), QStringLiteral("pong"));
    EXPECT_EQ(g_liveThings, before);

    // A run that ends with an exception must free its objects as well; here the object exists
    // before the exception is raised.
    glue.SetText(QStringLiteral("x := TTestThing.create; exception('fail')"));
    EXPECT_THROW(glue.Run(), Exception);
    EXPECT_EQ(g_liveThings, before);
}

TEST(ScriptGlue, ExtractedObjectsSurviveTheRun)
{
    const int before = g_liveThings;
    {
        TGlue glue;
        // Extracting takes the object out of the cleanup at the end of the run, so one more
        // instance is alive until the context itself goes.
        glue.SetText(QStringLiteral("x := TTestThing.create; scavenger.extract(x)"));
        ASSERT_TRUE(glue.Run());
        EXPECT_EQ(g_liveThings, before + 1);
    }
    EXPECT_EQ(g_liveThings, before); // the context frees what survived its runs
}

TEST(ScriptGlue, RepeatedCreateReplacesTheEarlierObject)
{
    const int before = g_liveThings;
    TGlue glue;
    // Both objects are created within one statement, and neither may be left over after the run.
    glue.SetText(QStringLiteral("list(TTestThing.create, TTestThing.create)"));
    ASSERT_TRUE(glue.Run());
    EXPECT_EQ(g_liveThings, before);
}

TEST(ScriptHandles, StaleForgedAndWrongClassHandlesAreScriptErrors)
{
    TGlue glue;
    glue.SetText(QStringLiteral("Result := TTestThing.create"));
    ASSERT_TRUE(glue.Run());
    // The outcome is only the number of the handle. The object was freed when the run ended, so
    // the number now refers to nothing.
    const std::int32_t stale = glue.Outcome().AsHandle();
    // Nil reads as 0, so a zero here would turn the stale case below into a test of nil.
    ASSERT_NE(stale, 0);

    struct Case {
        QString script;
        QString error;
    } cases[] = {
        {QStringLiteral("h := %1;\nh.ping").arg(stale),
         QStringLiteral("h (2) Invalid object reference %1").arg(stale)},
        {QStringLiteral("h := 123456; h.classname"),
         QStringLiteral("h (1) Invalid object reference 123456")},
        {QStringLiteral("h := -5; h.classname"),
         QStringLiteral("h (1) Invalid object reference -5")},
        {QStringLiteral("h := 'text'; h.classname"),
         QStringLiteral("h (1) Could not convert variant of type (String) into type (Int64)")},
        {QStringLiteral("a := TTestThing.create;\na.assign(scavenger)"),
         QStringLiteral("scavenger (2) Cannot assign a TComponentList to a TTestThing")},
    };
    for (const Case &c : cases) {
        TGlue g;
        g.SetText(c.script);
        EXPECT_THROW(g.Run(), Exception) << c.script.toStdString();
        // value(0) gives an empty string for an empty list, so a missing error shows up as a
        // failed comparison and not as an access out of range.
        EXPECT_EQ(g.Errors().value(0), c.error) << c.script.toStdString();
    }
}

TEST(ScriptHandles, HandlesOfFreedObjectsAreNotReused)
{
    std::int32_t first;
    {
        TTestThing thing;
        first = thing.Handle();
        EXPECT_EQ(ScriptHandles::Find(first), &thing);
    }
    // The new object may well get the same address as the freed one, so a handle must not depend
    // on the address. For the old number Find returns null while Resolve throws.
    TTestThing next;
    EXPECT_NE(next.Handle(), first);
    EXPECT_EQ(ScriptHandles::Find(first), nullptr);
    EXPECT_THROW(ScriptHandles::Resolve(first), EScriptError);
}

TEST(ScriptNames, UnknownNamesAreNil)
{
    EXPECT_EQ(RunText(QStringLiteral("unknownname")), QStringLiteral("0"));
    // A member of nil is nil again and not an error, so a chain that starts with an unknown name
    // still ends in 0.
    EXPECT_EQ(RunText(QStringLiteral("unknownname.anything")), QStringLiteral("0"));
    EXPECT_EQ(RunText(QStringLiteral("blackhole.anything")), QStringLiteral("0"));
    EXPECT_EQ(RunText(QStringLiteral("x := TTestThing.create; x.classname")),
              QStringLiteral("TTestThing"));
    EXPECT_EQ(RunText(QStringLiteral("x := TTestThing.create; x.unknownmember")),
              QStringLiteral("0"));
}

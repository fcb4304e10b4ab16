// The language itself: tokens, grouping and priorities, operators, conversions and control
// forms, checked through the outcome of small scripts.

#include "script_test_util.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/script/bus_parser.h"
#include "lumivane/script/object_members.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Runs short scripts through the interpreter and compares what comes out with expected text. Most
// tests give a table to RunCases, which puts each script through RunText and compares the
// displayed outcome; a failure comes back as text too: "error:", the text form of a node, the line
// in parentheses, then the message. Tests that need the tree, the kind of a value or the error
// list drive a TGlue themselves: SetText first, then Compile for the tree alone or Run for an
// outcome, then the queries.
struct Case {
    const char *script;
    const char *outcome;
};

// EXPECT_EQ does not stop the loop, so one wrong row does not hide the rows after it; the script
// is printed to tell which row failed.
void RunCases(const std::vector<Case> &cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(RunText(QString::fromUtf8(c.script)), QString::fromUtf8(c.outcome)) << c.script;
}

// The kind of the outcome of a one-statement script.
TScriptKind KindOf(const QString &text)
{
    // The kind has to be asked for because the displayed text hides it: 1e3 shows as 1000, as an
    // integer would.
    TGlue glue;
    glue.SetText(text);
    EXPECT_TRUE(glue.Run()) << text.toStdString();
    return glue.Outcome().Kind();
}

} // namespace

// 8 / (4 / 2) is 8 / 2 = 4, where grouping to the left would give 1. The second row repeats this
// with variables, and the third forces the 1 with parentheses.
TEST(ScriptGrouping, DivisionGroupsToTheRight)
{
    // a / b / c is a / (b / c): stored scripts rely on it.
    RunCases(
        {{"8 / 4 / 2", "4"}, {"a := 8; b := 4; c := 2; a / b / c", "4"}, {"(8 / 4) / 2", "1"}});
}

// Grouped to the left, the first and third rows would both be True. 3 = 3 = true is 3 = (3 =
// true), and 3 equals neither boolean.
TEST(ScriptGrouping, ComparisonsGroupToTheRight)
{
    // 1 < 2 = true is 1 < (2 = true): "<" and "=" have one priority.
    RunCases({{"1 < 2 = true", "False"},
              {"(1 < 2) = true", "True"},
              {"3 = 3 = true", "False"},
              {"1 = 1", "True"}});
}

TEST(ScriptGrouping, SubtractionStillSubtractsEveryTerm)
{
    // Plain right grouping would give 10 - (3 - 2) = 9 for the second row and 10 - (3 + 2) = 5 for
    // the third. Sums must keep their usual meaning although division groups to the right.
    RunCases(
        {{"a := 10; b := 3; c := 2; a - b - c", "5"}, {"10 - 3 - 2", "5"}, {"10 - 3 + 2", "9"}});
}

TEST(ScriptGrouping, PrioritiesOfOperators)
{
    // The last row shows that a comparison binds more loosely than "+": 1 + 2 is formed before it
    // is compared with 3.
    RunCases({
        {"2 * 3 + 4", "10"},
        {"2 + 3 * 4", "14"},
        {"2 * (3 + 4)", "14"},
        {"1 + 2 = 3", "True"},
    });
}

// 12 div (2 * 3) is 12 div 6 = 2; grouping to the left would give 6 * 3 = 18.
TEST(ScriptGrouping, EqualPriorityMultiplicativeGroupsRight)
{
    // "div" and "*" share priority 2, so 12 div 2 * 3 is 12 div (2 * 3).
    RunCases({{"12 div 2 * 3", "2"}, {"12 / 2 * 3", "2"}, {"2 * 12 div 5", "4"}});
}

TEST(ScriptGrouping, SignsAndNegation)
{
    // A sign may follow a binary operator directly, as in 2 * -3, and signs may be stacked.
    RunCases({{"-3", "-3"},
              {"x := -3; x", "-3"},
              {"+3", "3"},
              {"2 * -3", "-6"},
              {"-2 * 3", "-6"},
              {"- - 2", "2"}});
}

// The first row is not (false and false) = True; parentheses right after "not" end its operand, so
// the second is True and false = False. On an integer "not" inverts the bits, which turns 0 into
// -1.
TEST(ScriptGrouping, NotTakesEverythingThatFollows)
{
    // "not a and b" is not (a and b): a function written without parentheses keeps taking operands.
    RunCases({{"not false and false", "True"}, {"not(false) and false", "False"}, {"not 0", "-1"}});
}

TEST(ScriptGrouping, NotInsideIfTakesTheOtherArguments)
{
    // if(not a, 1, 2) gives "not" three arguments and "if" one; if(not(a), 1, 2) is the proper form.
    RunCases({{"if(not(false), 1, 2)", "1"}, {"if(not(true), 1, 2)", "2"}});
    // Only compiled, because the shape of the tree is the point here: "not" holds false, 1 and 2,
    // and is itself the single argument of "if".
    TGlue glue;
    glue.SetText(QStringLiteral("if(not false, 1, 2)"));
    glue.Compile();
    ASSERT_EQ(glue.StatementCount(), 1);
    TExpression *ifNode = glue.Statement(0)->Child(0);
    EXPECT_EQ(ifNode->ArgCount(), 1);
    EXPECT_EQ(ifNode->Child(0)->ArgCount(), 3);
}

TEST(ScriptGrouping, MemberChainsGroupToTheRight)
{
    // The expected tree is a nexus of "a" and a second nexus of "b" and "c". None of the names has
    // to exist, since nothing is run.
    TGlue glue;
    glue.SetText(QStringLiteral("a.b.c"));
    glue.Compile();
    TExpression *top = glue.Statement(0)->Child(0);
    // The cast is asserted before the children are read, as another node type need not have two of
    // them.
    ASSERT_TRUE(dynamic_cast<TNexus *>(top));
    EXPECT_EQ(top->Child(0)->Name(), QStringLiteral("a"));
    ASSERT_TRUE(dynamic_cast<TNexus *>(top->Child(1)));
    EXPECT_EQ(top->Child(1)->Child(0)->Name(), QStringLiteral("b"));
    EXPECT_EQ(top->Child(1)->Child(1)->Name(), QStringLiteral("c"));
}

TEST(ScriptParser, NiladicCallInsideArgumentListKeepsLaterArguments)
{
    // f(a, now(), b) has three arguments; the "()" of now must not close f.
    TGlue glue;
    glue.SetText(QStringLiteral("list(1, now(), 3)"));
    glue.Compile();
    ASSERT_EQ(glue.StatementCount(), 1);
    // The statement has one child, the "list" node. Had "()" closed the list early, the 3 would
    // not be among its three arguments.
    EXPECT_EQ(glue.Statement(0)->ArgCount(), 1);
    EXPECT_EQ(glue.Statement(0)->Child(0)->ArgCount(), 3);
    RunCases({{"list(1, now(), 3)", "3"}, {"if(true, int(today() - today()), 9)", "0"}});
}

TEST(ScriptParser, NiladicCallFollowedByOperator)
{
    // After "()" the operator goes on with the same argument, so the dates cancel and leave 1. In
    // the second row break() ends the list before 5 is reached.
    RunCases({{"int(today() + 1 - today())", "1"}, {"list(break(), 5)", "True"}});
}

TEST(ScriptParser, IntegerLiteralKinds)
{
    // A decimal literal takes the narrowest kind that holds it: Integer up to 2^31 - 1, LongWord
    // up to 2^32 - 1 = 4294967295, Int64 from the next number on. An exponent makes it a Double
    // even when the value is whole.
    EXPECT_EQ(KindOf(QStringLiteral("2147483647")), TScriptKind::Integer);
    EXPECT_EQ(KindOf(QStringLiteral("4294967295")), TScriptKind::LongWord);
    EXPECT_EQ(KindOf(QStringLiteral("4294967296")), TScriptKind::Int64);
    EXPECT_EQ(KindOf(QStringLiteral("$FF")), TScriptKind::Integer);
    EXPECT_EQ(KindOf(QStringLiteral("1e3")), TScriptKind::Double);
    RunCases({{"$FF", "255"},
              {"4294967295", "4294967295"},
              {"4294967296", "4294967296"},
              {"1e3", "1000"},
              {"1.", "1"},
              {"2.50", "2.5"}});
}

TEST(ScriptParser, BadIntegerLiteralFailsCompilation)
{
    // The number is beyond 2^63 - 1 = 9223372036854775807, so no integer kind can hold it. Run
    // throws instead of returning false, and the message carries no line number, unlike the one
    // for an open string.
    TGlue glue;
    glue.SetText(QStringLiteral("x := 1;\n99999999999999999999"));
    EXPECT_THROW(glue.Run(), EParserError);
    ASSERT_EQ(glue.Errors().size(), 1);
    EXPECT_EQ(glue.Errors().at(0),
              QStringLiteral("'99999999999999999999' is not a valid integer value"));
}

TEST(ScriptParser, FractionAndExponentDoNotCombine)
{
    // 1.5e3 is the float 1.5 followed by the name e3.
    TGlue glue;
    glue.SetText(QStringLiteral("1.5e3"));
    glue.Compile();
    ASSERT_EQ(glue.StatementCount(), 1);
    // Both parts become children of the same statement, side by side, with no operator between
    // them. An exponent is accepted only straight after whole digits, as in 1e3.
    ASSERT_EQ(glue.Statement(0)->ArgCount(), 2);
    EXPECT_EQ(glue.Statement(0)->Child(0)->TextForm(), QStringLiteral("FloatConst"));
    EXPECT_EQ(glue.Statement(0)->Child(1)->Name(), QStringLiteral("e3"));
}

TEST(ScriptParser, StringLiterals)
{
    // A doubled quote stands for one quote, and # with a number adds the character of that code to
    // the literal next to it. 'a'#13#10'b' is therefore a, CR, LF, b: length 4.
    RunCases({{"'it''s'", "it's"},
              {"'a'#65'b'", "aAb"},
              {"#72#105", "Hi"},
              {"length('a'#13#10'b')", "4"}});
    TGlue glue;
    glue.SetText(QStringLiteral("x := 1;\n'open"));
    EXPECT_THROW(glue.Run(), EParserError);
    // value(0) gives an empty string when the error list is empty, so a missing error fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(glue.Errors().value(0), QStringLiteral("Invalid string constant on line 2"));
}

TEST(ScriptParser, LineTooLong)
{
    TGlue glue;
    glue.SetText(QStringLiteral("1;\n'") + QString(5000, QLatin1Char('x')) + QStringLiteral("'"));
    EXPECT_THROW(glue.Run(), EParserError);
    EXPECT_EQ(glue.Errors().value(0), QStringLiteral("Line too long on line 2"));
}

TEST(ScriptParser, Comments)
{
    // A brace comment may contain semicolons. Two slashes start a comment only when they touch, so
    // "3 / / 4" is not cut off after the first slash.
    RunCases({{"1; // 2\n", "1"},
              {"{ 5; }\n7", "7"},
              {"3 / / 4", "3"},
              {"8 / 2 // rest", "4"},
              {"{ unclosed", "not run: "}});
}

TEST(ScriptParser, CommentsAloneProduceNothing)
{
    // Text made of comments alone compiles without error and leaves no empty statement behind.
    TGlue glue;
    glue.SetText(QStringLiteral("// a\n{ a }"));
    glue.Compile();
    EXPECT_EQ(glue.StatementCount(), 0);
}

TEST(ScriptParser, StrangerCharacters)
{
    RunCases({{"!", "!"}, {":x", "x"}});
    TGlue glue;
    // An unexpected character does not fail compilation: it becomes a node with the text form
    // "Error", and running it yields the character itself.
    glue.SetText(QStringLiteral("!"));
    glue.Compile();
    EXPECT_EQ(glue.Statement(0)->Child(0)->TextForm(), QStringLiteral("Error"));
}

TEST(ScriptParser, BracketAfterOperandIsArgumentList)
{
    // Brackets form a list where an operand is expected, as in [1, 2], but directly after a name
    // they hold its arguments, so strings[0] is built as a node "strings" with one argument.
    TGlue glue;
    glue.SetText(QStringLiteral("strings[0]"));
    glue.Compile();
    TExpression *node = glue.Statement(0)->Child(0);
    EXPECT_EQ(node->Name(), QStringLiteral("strings"));
    EXPECT_EQ(node->ArgCount(), 1);
}

TEST(ScriptParser, StatementsAndTrailingSemicolon)
{
    // Empty statements are dropped: "1;;2;" counts 2. The second SetText replaces the first
    // program, otherwise the count would go on from there.
    TGlue glue;
    glue.SetText(QStringLiteral("1;;2;"));
    glue.Compile();
    EXPECT_EQ(glue.StatementCount(), 2);
    glue.SetText(QStringLiteral("1; 2 {end}"));
    glue.Compile();
    EXPECT_EQ(glue.StatementCount(), 2);
}

TEST(ScriptParser, NodeTextForms)
{
    TGlue glue;
    glue.SetText(QStringLiteral("x := 'a' + 1 * 2.5 + (3) + [4]"));
    glue.Compile();
    QStringList forms;
    // The walk names a node before its children. The assignment shows as "x", and each Plus holds
    // its left term and the rest of the sum: Plus('a', Plus(1 * 2.5, Plus((3), [4]))).
    glue.WalkStatements([&forms](TExpression *node) { forms << node->TextForm(); });
    EXPECT_EQ(
        forms.join(QLatin1Char(' ')),
        QStringLiteral(
            "x Plus Literal Plus Mul IntConst FloatConst Plus (...) IntConst [...] IntConst"));
}

TEST(ScriptParser, UnknownClassBeforeCreate)
{
    // An unknown class is a parser error, raised before any statement has an outcome, while an
    // unknown member name such as strings.nosuchmember only yields an empty value.
    TGlue glue;
    glue.SetText(QStringLiteral("x := TNoSuchThing.create"));
    EXPECT_THROW(glue.Run(), EParserError);
    EXPECT_EQ(glue.Errors().value(0), QStringLiteral("Class TNoSuchThing not found"));
}

TEST(ScriptVariables, EarlierAssignmentsAreVariables)
{
    // In the second row x goes 1, 2, 20. Variable names ignore case, so X and x are one variable,
    // and assigning to Result sets the outcome.
    RunCases({{"x := 1; y := x + 1; Result := y", "2"},
              {"x := 1; x := x + 1; x := x * 10; x", "20"},
              {"X := 4; x * 2", "8"}});
}

// With nil counting as 0, y becomes 0 + 1. Moving "x := 1" to the front would give 2.
TEST(ScriptVariables, LaterAssignmentIsNotAVariableYet)
{
    // The first x is a member name looked up at run time: nil (0).
    RunCases({{"y := x + 1; x := 1; Result := y", "1"}});
}

TEST(ScriptOperators, ArithmeticAndConcatenation)
{
    // "+" joins as soon as one side is non-numeric text, while "*" turns text into a number. "div"
    // cuts toward zero and "mod" takes the sign of the dividend: -7 is -3 * 2 + -1. A sum past the
    // Integer range widens instead of wrapping, and $F0 + not 0 is 240 + -1 = 239.
    RunCases({
        {"'a' + 1", "a1"},
        {"1 + 2", "3"},
        {"null + 'x'", "nullx"},
        {"[1, 2] + ''", "[1,2]"},
        {"7 div 2", "3"},
        {"7 mod 2", "1"},
        {"7 % 2", "1"},
        {"7 / 2", "3.5"},
        {"'3' * 4", "12"},
        {"'2.5' * 2", "5"},
        {"null * 3", "null"},
        {"2147483647 + 1", "2147483648"},
        {"-7 div 2", "-3"},
        {"-7 mod 2", "-1"},
        {"true and 1", "True"},
        {"1 xor 0", "True"},
        {"$F0 + not 0", "239"},
    });
}

TEST(ScriptOperators, Comparisons)
{
    // null equals only null, yet it sorts below 0: null = 0 is False while null < 0 is True.
    // Numeric text compares equal to its number.
    RunCases({
        {"'abc' < 'abd'", "True"},
        {"'b' > 'a'", "True"},
        {"2 >= 2", "True"},
        {"2 <= 1", "False"},
        {"2 <> 3", "True"},
        {"'10' = 10", "True"},
        {"null = null", "True"},
        {"null = 0", "False"},
        {"null < 0", "True"},
        {"1.5 > 1", "True"},
    });
}

TEST(ScriptOperators, ShortCircuit)
{
    // The right operand would raise an error, so a plain outcome proves that it was not evaluated.
    // "xor" needs both sides and lets the error through.
    RunCases({{"false and exception('x')", "False"}, {"true or exception('x')", "True"}});
    EXPECT_EQ(RunText(QStringLiteral("false xor exception('x')")),
              QStringLiteral("error: Literal (1) x"));
}

TEST(ScriptOperators, DivisionByZeroIsAStatementError)
{
    // The leading line shows that the failing statement's own line is reported. Integer "div" and
    // "mod" have another message than "/", which divides as floating point.
    EXPECT_EQ(RunText(QStringLiteral("1;\n7 div 0")),
              QStringLiteral("error: IntConst (2) Division by zero"));
    EXPECT_EQ(RunText(QStringLiteral("7 mod 0")),
              QStringLiteral("error: IntConst (1) Division by zero"));
    EXPECT_EQ(RunText(QStringLiteral("7 / 0")),
              QStringLiteral("error: IntConst (1) Floating point division by zero"));
}

TEST(ScriptOperators, ConversionErrors)
{
    // The target type depends on the user of the value: "*" wants a Double, the condition of "if"
    // a Boolean. Text that does not convert is an error, not 0 or False.
    EXPECT_EQ(
        RunText(QStringLiteral("'x' * 2")),
        QStringLiteral(
            "error: IntConst (1) Could not convert variant of type (String) into type (Double)"));
    EXPECT_EQ(
        RunText(QStringLiteral("if('maybe', 1, 2)")),
        QStringLiteral(
            "error: Literal (1) Could not convert variant of type (String) into type (Boolean)"));
}

TEST(ScriptValues, DisplayAndConversion)
{
    // An empty list displays as null. The binary sum 0.1 + 0.2 is slightly above 0.3, so the
    // expected "0.3" relies on the display rounding to fewer digits.
    RunCases({{"[]", "null"},
              {"[1]", "[1]"},
              {"['a', [2, 3]]", "[a,[2,3]]"},
              {"true", "True"},
              {"null", "null"},
              {"nil", "null"},
              {"if('TRUE', 1, 2)", "1"},
              {"if('0', 1, 2)", "2"},
              {"0.1 + 0.2", "0.3"},
              {"1e20", "1E20"}});
    // A value that was never set shows "<N/A>", which keeps it apart from a null, shown as "null".
    TScriptValue empty;
    EXPECT_EQ(empty.DisplayText(), QStringLiteral("<N/A>"));
    EXPECT_EQ(TScriptValue(5).DisplayText(QStringLiteral("[%s]")), QStringLiteral("[5]"));
}

TEST(ScriptControl, IfEvaluatesOnlyTheChosenBranch)
{
    // An exception in the branch not taken would surface if that branch were evaluated. With no
    // third argument, a false condition gives False.
    RunCases({{"if(false, 1)", "False"},
              {"if(true, 1)", "1"},
              {"if(true, 1, exception('x'))", "1"},
              {"if(false, exception('x'), 2)", "2"}});
}

TEST(ScriptControl, ListAndBreak)
{
    // The outcome of a list is that of its last argument, and False when it has none. "break" ends
    // the list and makes the outcome True, so 3 is not returned.
    RunCases({{"list()", "False"}, {"list(1, 2, 3)", "3"}, {"list(1, break, 3)", "True"}});
}

TEST(ScriptControl, SwitchCaseDefault)
{
    // A default counts only when no case matches, wherever it stands: the first row passes 'd' and
    // still finds 'b'. Of several defaults the last one wins, and the first matching case ends the
    // search, so the exception is not reached.
    RunCases({
        {"switch(2, case(1, 'a'), default('d'), case(2, 'b'))", "b"},
        {"switch(5, case(1, 'a'))", "null"},
        {"switch(5, default('first'), case(1, 'a'), default('second'))", "second"},
        {"switch(1, case(1, 'a'), case(1, exception('x')))", "a"},
        {"case(1, 'alone')", "alone"},
    });
}

TEST(ScriptControl, WhileLoop)
{
    // A loop whose body never ran has an empty outcome; one left by "break" gives True.
    RunCases({{"while(false, 1)", "<N/A>"}});
    EXPECT_EQ(RunText(QStringLiteral("while(true, break)")), QStringLiteral("True"));
}

TEST(ScriptControl, ExitEndsTheRun)
{
    MessageRecorder recorder;
    TGlue glue;
    glue.SetText(QStringLiteral("exit(5); showmessage('x')"));
    // The same context runs twice, because the state that "exit" leaves behind must not leak into
    // the next run.
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(glue.Run());
        EXPECT_EQ(glue.OutcomeText(), QStringLiteral("5"));
    }
    EXPECT_TRUE(recorder.Shown().isEmpty());
}

TEST(ScriptControl, ExitStopsALoopOnItsPath)
{
    // exit inside a while: the loop stops at its next test, the run ends after the statement.
    EXPECT_EQ(RunText(QStringLiteral("while(true, exit(7)); 8")), QStringLiteral("7"));
}

TEST(ScriptControl, AbortIsSilent)
{
    // The abort leaves Run as an EAbort for the caller to catch, and nothing is added to the error
    // list.
    TGlue glue;
    glue.SetText(QStringLiteral("1; abort; 3"));
    EXPECT_THROW(glue.Run(), EAbort);
    EXPECT_FALSE(glue.HasErrors());
}

TEST(ScriptControl, ExceptionCarriesItsText)
{
    // The node named is the argument "Plus", not "exception" itself, and 3 is the line of the
    // failing statement.
    EXPECT_EQ(RunText(QStringLiteral("1;\n2;\nexception('bad ' + 'thing')")),
              QStringLiteral("error: Plus (3) bad thing"));
}

TEST(ScriptControl, RandomErrorRaisesASystemError)
{
    // Only the start is compared: the wording after the code belongs to the operating system.
    const QString text = RunText(QStringLiteral("randomerror"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("error: randomerror (1) System Error.  Code: 1")))
        << text.toStdString();
}

TEST(ScriptControl, EvalRunsTextInASubContext)
{
    // Text that does not compile gives eval an empty value, but an exception raised while the
    // inner text runs passes through to the outer script, with the node and line of the inner one.
    RunCases({{"eval('1 + 2')", "3"}, {"eval('x := 4; x * x')", "16"}, {"eval('(1')", "<N/A>"}});
    EXPECT_EQ(RunText(QStringLiteral("eval('exception(''in'')')")),
              QStringLiteral("error: Literal (1) in"));
}

TEST(ScriptControl, EvalAppliesDefines)
{
    TGlue glue;
    // Each define is name=value and applies to the text given to eval, which works out as 6 * 7 =
    // 42.
    glue.SetEvalDefines({QStringLiteral("width=6"), QStringLiteral("height=7")});
    glue.SetText(QStringLiteral("eval('width * height')"));
    ASSERT_TRUE(glue.Run());
    EXPECT_EQ(glue.OutcomeText(), QStringLiteral("42"));
}

TEST(ScriptControl, WaitFile)
{
    // The outcome is True when the file does not exist and False when it is still there. Opening
    // it for writing and closing it again is enough to create it.
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("lock"));
    TGlue glue;
    glue.SetText(QStringLiteral("waitfile('") + name + QStringLiteral("', 0)"));
    ASSERT_TRUE(glue.Run());
    EXPECT_EQ(glue.OutcomeText(), QStringLiteral("True"));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    glue.SetText(QStringLiteral("waitfile('") + name + QStringLiteral("', 50)"));
    ASSERT_TRUE(glue.Run());
    EXPECT_EQ(glue.OutcomeText(), QStringLiteral("False"));
}

TEST(ScriptControl, PathsAreUnchangedInThePlainContext)
{
    RunCases({{"realpath('a/b')", "a/b"}, {"condensedpath('c/d')", "c/d"}});
}

TEST(ScriptTextSearch, IdentifierPos)
{
    // Positions count from 1 and -1 means not found. The quoted 'from' is skipped: " from " starts
    // at index 18, so the word is at 18 + 2 = 20. The flag picks the first match (true) or the
    // last (false), and case is ignored.
    const QString sql = QStringLiteral("select 'from' as x from t where a = 'where' and b from");
    EXPECT_EQ(IdentifierPos(sql, QStringLiteral("FROM"), true),
              sql.indexOf(QLatin1String(" from ")) + 2);
    EXPECT_EQ(IdentifierPos(sql, QStringLiteral("from"), false),
              sql.lastIndexOf(QLatin1String("from")) + 1);
    EXPECT_EQ(IdentifierPos(sql, QStringLiteral("group"), true), -1);
}

TEST(ScriptTextSearch, TextBetweenIdentifiers)
{
    // With true the text ends at the first WHERE, with false at the last one. The blank after FROM
    // is kept and the one before WHERE is dropped. A missing end word gives an empty string, not
    // the rest of the text.
    const QString sql = QStringLiteral("SELECT a FROM t1, t2 WHERE x = 1 WHERE");
    EXPECT_EQ(TextBetweenIdentifiers(sql, QStringLiteral("from"), QStringLiteral("where"), true),
              QStringLiteral(" t1, t2"));
    EXPECT_EQ(TextBetweenIdentifiers(sql, QStringLiteral("from"), QStringLiteral("where"), false),
              QStringLiteral(" t1, t2 WHERE x = 1"));
    EXPECT_EQ(TextBetweenIdentifiers(sql, QStringLiteral("from"), QStringLiteral("order"), true),
              QString());
}

TEST(ScriptGrouping, KeywordsAndBuiltinNamesIgnoreCase)
{
    // 7 DIV 2 + 7 Mod 2 is 3 + 1 = 4.
    RunCases({{"IF(TRUE, 'y', 'n')", "y"},
              {"Not False And False", "True"},
              {"7 DIV 2 + 7 Mod 2", "4"},
              {"LIST(1, BREAK, 3)", "True"},
              {"NULL", "null"},
              {"Length('abc')", "3"}});
}

// The new parameter has no value, and its first inc makes it 1. The body runs until inc gives 5,
// which is then the outcome. Starting from 9 the body never runs, and in the last row the third
// inc triggers the break.
TEST(ScriptControl, WhileRepeatsUntilItsTestFails)
{
    // Variables cannot be reassigned inside an expression; a parameter carries the count.
    RunCases(
        {{"params.add; while(params(0).asinteger < 5, params(0).inc)", "5"},
         {"params.add; params(0).asinteger := 9; while(params(0).asinteger < 5, params(0).inc)",
          "<N/A>"},
         {"params.add; while(true, if(params(0).inc = 3, break, 0))", "True"}});
}

TEST(ScriptControl, ShutdownAndDefaultAlone)
{
    // The plain context does not end the program on "shutdown".
    RunCases({{"shutdown", "True"}, {"default(4)", "4"}, {"switch(1)", "null"}});
    // "shutdown" answers True, but the program-wide flag must stay unset.
    EXPECT_FALSE(IsShuttingDown());
}

TEST(ScriptValues, DateArithmeticKeepsDates)
{
    // Adding a number keeps the Date kind on either side of "+", whereas "/" gives a Double even
    // when the quotient is whole.
    EXPECT_EQ(KindOf(QStringLiteral("today")), TScriptKind::Date);
    EXPECT_EQ(KindOf(QStringLiteral("today + 1")), TScriptKind::Date);
    EXPECT_EQ(KindOf(QStringLiteral("1 + today")), TScriptKind::Date);
    EXPECT_EQ(KindOf(QStringLiteral("2 * 3")), TScriptKind::Integer);
    EXPECT_EQ(KindOf(QStringLiteral("2 * 1.5")), TScriptKind::Double);
    EXPECT_EQ(KindOf(QStringLiteral("7 / 7")), TScriptKind::Double);
    // Day 45292 is 2024-01-01, counted from 1899-12-30, so adding 1 gives the 2nd. today - today
    // adds nothing to the number.
    RunCases({{"formatdatetime('yyyy-mm-dd', 45292 + (today - today) + 1)", "2024-01-02"},
              {"roundto(1.235, -2)", "1.24"}});
}

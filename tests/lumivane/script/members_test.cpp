// Object members: string lists and parameters (data sets and fields: data_set_binding_test).

#include "script_test_util.h"

#include "lumivane/script/param_members.h"
#include "lumivane/script/string_list_members.h"
#include "platform/rtl/strings.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Exercises the script objects "strings" and "params" by running one script after another in the
// same TGlue. RunIn passes that context to RunText, so lines and parameters left by one script are
// there for the next, and the expected values depend on the order of the calls. Some tests prepare
// parameters from C++ first or read them back afterwards; others replace a hook in
// ScriptEnvironment, which is shared by the whole program and has to be put back.
QString RunIn(TGlue &glue, const QString &text)
{
    return RunText(text, &glue);
}

} // namespace

TEST(ScriptStrings, AddCountAndIndex)
{
    TGlue glue;
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings.add('a'); strings.add('b'); strings.count")),
              QStringLiteral("2"));
    // "add" returns the new count. Getting 3 shows that the lines survived the change of script
    // text.
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings.add('c')")), QStringLiteral("3"));
    // The rows build on each other and cannot be reordered. The list starts as a, b, c; adding it
    // to itself doubles 3 lines to 6. 'a,b;;c' gives 3 words because the empty one between the
    // semicolons is dropped, and 'abcde' in blocks of 2 gives 3, the last padded to length 2.
    struct {
        const char *script;
        const char *outcome;
    } cases[] = {
        {"strings(1)", "b"},
        {"strings[2]", "c"},
        {"strings.first + strings.last", "ac"},
        {"strings.insert(0, 'k=v')", "4"},
        {"strings.names(0) + '/' + strings.values('k') + '/' + strings.valuefromindex(0)", "k/v/v"},
        {"strings.delete(0)", "3"},
        {"strings.text = 'a' + crlf + 'b' + crlf + 'c' + crlf", "True"},
        {"strings.addstrings(strings)", "6"},
        {"strings.clear", "True"},
        {"strings.makewordlist('a,b;;c', ',;')", "3"},
        {"strings(2)", "c"},
        {"strings.makezeropadblock('abcde', 2)", "3"},
        {"length(strings(2))", "2"},
        {"strings.nosuchmember", "<N/A>"},
        {"strings.classname", "TStringList"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunIn(glue, QString::fromUtf8(c.script)), QString::fromUtf8(c.outcome))
            << c.script;
}

TEST(ScriptStrings, MemberNamesMatchInAnyCase)
{
    TGlue glue;
    // params(0) must exist before the scripts use it, since an index past the end is an error. It
    // goes from 0 to 41 by SetValue and to 42 by Inc.
    glue.SetParams({TScriptValue(0)});
    struct {
        const char *script;
        const char *outcome;
    } cases[] = {
        {"strings.Add('a'); STRINGS.ADD('b'); Strings.Count", "2"},
        {"params(0).SetValue(41); PARAMS(0).Inc; params(0).AsInteger", "42"},
        {"Params.COUNT", "1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunIn(glue, QString::fromUtf8(c.script)), QString::fromUtf8(c.outcome))
            << c.script;
}

TEST(ScriptStrings, Assignments)
{
    TGlue glue;
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings.text := 'x' + crlf + 'y'; strings.count")),
              QStringLiteral("2"));
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings(1) := 'z'; strings(1)")), QStringLiteral("z"));
    // Assigning to a name that the list does not hold yet adds it, and the value can be read back
    // by that name.
    EXPECT_EQ(
        RunIn(glue, QStringLiteral("strings.values('colour') := 'red'; strings.values('colour')")),
        QStringLiteral("red"));
    // Assigning past the end is an error and does not make the list grow.
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings.lines(7) := 'q'")),
              QStringLiteral("error: IntConst (1) List index out of bounds (7)"));
}

TEST(ScriptStrings, ForEachVisitsNonEmptyLines)
{
    MessageRecorder recorder;
    TGlue glue;
    // The text has three lines, the middle one empty and skipped, so the outcome is 2, the number
    // of lines visited. Current keeps its blanks, while varname and varvalue are trimmed: ' b = 2
    // ' gives b and 2.
    glue.SetText(QStringLiteral("strings.text := 'a=1' + crlf + crlf + ' b = 2 ';\n"
                                "strings.foreach(showmessage(strings.Current + '|' + "
                                "strings.varname + '|' + strings.varvalue))"));
    ASSERT_TRUE(glue.Run());
    EXPECT_EQ(glue.OutcomeText(), QStringLiteral("2"));
    EXPECT_EQ(recorder.Shown(),
              QStringList({QStringLiteral("info:a=1|a|1"), QStringLiteral("info: b = 2 |b|2")}));
}

TEST(ScriptStrings, ForEachStopsOnBreak)
{
    // The line that breaks the loop is counted as well: a and stop make 2, and c is not visited.
    TGlue glue;
    EXPECT_EQ(
        RunIn(glue, QStringLiteral("strings.text := 'a' + crlf + 'stop' + crlf + 'c';"
                                   "strings.foreach(if(strings.Current = 'stop', break, 0))")),
        QStringLiteral("2"));
}

TEST(ScriptStrings, Files)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lines.txt"));
    TGlue glue;
    // Saving returns the file name and loading returns the number of lines. The list is cleared in
    // between, so "two" can only have come from the file.
    EXPECT_EQ(RunIn(glue, QStringLiteral(
                              "strings.add('one'); strings.add('two'); strings.savetofile('%1')")
                              .arg(file)),
              file);
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings.clear; strings.loadfromfile('%1')").arg(file)),
              QStringLiteral("2"));
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings(1)")), QStringLiteral("two"));
}

TEST(ScriptStrings, ServicesOfOtherPartsReportWhenMissing)
{
    TGlue glue;
    // An empty list answers False before the printing service is needed; the missing service is
    // reported only once there is a line to print.
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings.print")), QStringLiteral("False"));
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings.add('x'); strings.print")),
              QStringLiteral("error: strings (1) Printing is not available"));
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings.download('http://localhost/', false)")),
              QStringLiteral("error: BoolConst (1) Downloading is not available"));
    int printed = 0;
    ScriptEnvironment().PrintTextLines = [&printed](TStrings &lines, const QString &,
                                                    const QString &, const QString &font, int size,
                                                    int, int) {
        printed = lines.Count() * 100 + size + (font == QLatin1String("Mono"));
    };
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings.print('a', 'b', 'Mono', 9)")),
              QStringLiteral("True"));
    // The hook refers to the local "printed", so it must be removed before this test returns.
    ScriptEnvironment().PrintTextLines = nullptr;
    EXPECT_EQ(printed, 110);
}

TEST(ScriptStrings, WrongClassArgumentIsAnError)
{
    // "params" is a valid object of the wrong class; the message names its class instead of
    // treating it as an empty list.
    TGlue glue;
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings.addstrings(params)")),
              QStringLiteral("error: params (1) TTaskParams is not a string list"));
}

TEST(ScriptParams, IncDecCatAndValues)
{
    TGlue glue;
    // Asking twice for position 0 returns the same parameter, so the name and the value end up
    // together. Parameter 1 gets only a name and therefore starts null and not bound.
    glue.Params().GetOrAddParam(0).SetName(QStringLiteral("n"));
    glue.Params().GetOrAddParam(0).SetValue(TScriptValue(5));
    glue.Params().GetOrAddParam(1).SetName(QStringLiteral("s"));
    // The rows share their state: n goes 5, 6, 11, 10, and s becomes bound once cat has given it a
    // value. Names ignore case. A missing name gives 0 from findparam but an error from
    // parambyname.
    struct {
        const char *script;
        const char *outcome;
    } cases[] = {
        {"params.parambyname('n').inc", "6"},
        {"params.parambyname('n').inc(5)", "11"},
        {"params.parambyname('N').dec", "10"},
        {"params(0).asinteger * 2", "20"},
        {"params.values('n')", "10"},
        {"params.count", "2"},
        {"params(1).isnull", "True"},
        {"params(1).bound", "False"},
        {"params(1).cat('b')", "b"},
        {"params(1).catbefore('a')", "ab"},
        {"params(1).bound", "True"},
        {"params(1).setvalue('2.5')", "2.5"},
        {"params(1).asfloat * 2", "5"},
        {"params(1).clear", "True"},
        {"params.findparam('nope')", "0"},
        {"params.parambyname('nope')", "error: Literal (1) Parameter 'nope' not found"},
        {"params(5)", "error: IntConst (1) List index out of bounds (5)"},
        {"params.setvalues(params)", "2"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunIn(glue, QString::fromUtf8(c.script)), QString::fromUtf8(c.outcome))
            << c.script;
}

TEST(ScriptParams, Assignments)
{
    TGlue glue;
    glue.Params().GetOrAddParam(0).SetName(QStringLiteral("when"));
    // Text assigned through asinteger is converted on the way in, then joined as text: 12 and x.
    EXPECT_EQ(RunIn(glue, QStringLiteral("params(0).asinteger := '12'; params(0).asstring + 'x'")),
              QStringLiteral("12x"));
    EXPECT_EQ(
        RunIn(glue, QStringLiteral("params.values('when') := 45292; params(0).asdate = 45292")),
        QStringLiteral("True"));
    EXPECT_EQ(RunIn(glue, QStringLiteral("params(0).bound := false; params(0).bound")),
              QStringLiteral("False"));
    // Unlike strings.values, assigning to an unknown parameter name does not add it.
    EXPECT_EQ(RunIn(glue, QStringLiteral("params.values('nope') := 1")),
              QStringLiteral("error: Literal (1) Parameter 'nope' not found"));
}

TEST(ScriptParams, CryptoTextReadsBackInAnotherContext)
{
    // The cipher key is the parameter's position, not the address of an object: a stored text
    // must read back after the program has been restarted.
    QString stored;
    {
        // The inner block destroys the writing context before the reading one exists, so only the
        // stored text can carry the secret across.
        TGlue writer;
        writer.Params().GetOrAddParam(1);
        ASSERT_EQ(RunIn(writer,
                        QStringLiteral("params(1).cryptotext := 'pin 1234'; params(1).cryptotext")),
                  QStringLiteral("pin 1234"));
        // Value() gives the text as it is kept, enciphered, whereas cryptotext deciphers it when
        // read.
        stored = writer.Params().Item(1)->Value().AsString();
    }
    EXPECT_NE(stored, QStringLiteral("pin 1234"));
    // Only lower-case hex digits are stored, so the text passes unchanged through anything that
    // keeps plain characters.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]+$")).match(stored).hasMatch())
        << stored.toStdString();
    TGlue reader;
    // The text must go back to position 1, because the position is the key; the empty first value
    // only fills position 0.
    reader.SetParams({TScriptValue(), TScriptValue(stored)});
    EXPECT_EQ(RunIn(reader, QStringLiteral("params(1).cryptotext")), QStringLiteral("pin 1234"));
}

TEST(ScriptParams, StaleParameterHandle)
{
    // p holds a handle, not a pointer. Once clear has removed the parameter the handle is no
    // longer found, and the script gets an error. The number at the end of the message varies, so
    // only its start is compared.
    TGlue glue;
    EXPECT_TRUE(RunIn(glue, QStringLiteral("p := params.add; params.clear; p.asstring"))
                    .startsWith(QStringLiteral("error: p (1) Invalid object reference ")));
}

/*
 * Turns a built-in function name of the script language into an expression node, evaluates the
 * nodes that wrap plain C++ routines, and resolves named constants. MakeBuiltin looks the name up
 * in a table built on first use, picks the node class from the entry and hands over the entry's
 * routine pointers and arity. When the script runs, the node's Evaluate checks the argument count,
 * evaluates the arguments from left to right, calls the routine in the matching slot and wraps the
 * result in the script type that its class stands for. Enumeration constants and colours with
 * character sets have two further tables, each with its own lookup function. All lookups ignore
 * letter case because the keys are held in lower case and the name is folded before the search.
 */
#include "lumivane/script/builtins.h"

#include "lumivane/script/builtin_nodes.h"
#include "lumivane/script/builtin_routines.h"
#include "lumivane/script/glue.h"
#include "lumivane/script/script_environment.h"

#include <QDir>
#include <cmath>
#include <QHash>

// ---- generic function nodes ---------------------------------------------------------------

void TBuiltinFunction::WrongArguments() const
{
    // Throws on every path, so callers may go on as if the count were right and need no return
    // after the call.
    throw EScriptError(
        QStringLiteral("Wrong number of arguments (%1) for %2").arg(ArgCount()).arg(Name()));
}

// Evaluates argument n and reads it as text, with null becoming an empty string. Each call runs
// the argument's expression again, so an evaluator should call it once per argument and keep the
// result.
QString TBuiltinFunction::TextArg(int n)
{
    TScriptValue v;
    EvalArg(n, v);
    return v.IsNull() ? QString() : v.AsString();
}

// Unlike TextArg this makes no exception for null; what null or text yields is decided by
// AsInteger.
int TBuiltinFunction::IntArg(int n)
{
    TScriptValue v;
    EvalArg(n, v);
    return v.AsInteger();
}

// Used for the unsigned 32-bit parameters, whose values above 2147483647 do not fit an int.
std::int64_t TBuiltinFunction::Int64Arg(int n)
{
    TScriptValue v;
    EvalArg(n, v);
    return v.AsInt64();
}

// Reads every number as double, which holds integers exactly only up to 2 to the power 53.
double TBuiltinFunction::FloatArg(int n)
{
    TScriptValue v;
    EvalArg(n, v);
    return v.AsDouble();
}

// Chooses the routine by argument count and by which slot is filled. A count without a routine is
// an error: min with one argument finds ff1 empty and ends in WrongArguments.
void TFloatFloat::Evaluate(TScriptValue &value)
{
    const auto &r = Routines();
    double result = 0;
    if (ArgCount() == 1 && r.ff1)
        result = r.ff1(FloatArg(0));
    else if (ArgCount() == 2 && r.ff2) {
        // Held in a local because C++ leaves the order of evaluating call arguments open; with
        // both inside the call, the second script argument could run first.
        const double a = FloatArg(0);
        result = r.ff2(a, FloatArg(1));
    } else
        WrongArguments();
    // The floating-point faults the platform raises instead of yielding NaN or infinity.
    if (std::isnan(result)) throw EScriptError(QStringLiteral("Invalid floating point operation"));
    // Tested before Store, so a faulty result is never stored.
    if (std::isinf(result)) throw EScriptError(QStringLiteral("Floating point overflow"));
    value = TScriptValue(result);
    Store(value);
}

void TFloat0::Evaluate(TScriptValue &value)
{
    value = TScriptValue(Routines().f0());
    Store(value);
}

// Differs from TFloat0 only in the kind of the result: the same f0 slot is read, but the number is
// marked as a date.
void TTimeFunc0::Evaluate(TScriptValue &value)
{
    value = TScriptValue::Date(Routines().f0());
    Store(value);
}

// The argument may be left out and then counts as 0; arguments after the first are not evaluated.
void TTimeInt1::Evaluate(TScriptValue &value)
{
    value = TScriptValue::Date(Routines().timeInt(ArgCount() > 0 ? IntArg(0) : 0));
    Store(value);
}

// The i0 slot returns 64 bits for TInt0, TWord0 and TDWord0 alike, and the node class decides how
// far the value is narrowed.
void TInt0::Evaluate(TScriptValue &value)
{
    value = TScriptValue(static_cast<int>(Routines().i0()));
    Store(value);
}

// Keeps the low 16 bits, enough for the clock and calendar parts registered with it, such as the
// year 2024.
void TWord0::Evaluate(TScriptValue &value)
{
    value = TScriptValue::Word(static_cast<std::uint16_t>(Routines().i0()));
    Store(value);
}

// Keeps the low 32 bits as unsigned, so a tick count above 2147483647 stays positive instead of
// turning negative.
void TDWord0::Evaluate(TScriptValue &value)
{
    value = TScriptValue::LongWord(static_cast<std::uint32_t>(Routines().i0()));
    Store(value);
}

// Takes a day count as double and returns a 16-bit word, so the routine's result has to lie
// between 0 and 65535.
void TWordTime::Evaluate(TScriptValue &value)
{
    if (ArgCount() != 1) WrongArguments();
    value = TScriptValue::Word(static_cast<std::uint16_t>(Routines().wordTime(FloatArg(0))));
    Store(value);
}

// Separate from TFloatFloat because the second parameter is an integer, and without that node's
// NaN and infinity test.
void TRoundTo::Evaluate(TScriptValue &value)
{
    if (ArgCount() != 2) WrongArguments();
    const double v = FloatArg(0);
    value = TScriptValue(Routines().roundTo(v, IntArg(1)));
    Store(value);
}

// The format text is evaluated before the number, in the order the script writes them.
void TFormatFloat::Evaluate(TScriptValue &value)
{
    if (ArgCount() != 2) WrongArguments();
    const QString format = TextArg(0);
    value = TScriptValue(Routines().formatFloat(format, FloatArg(1)));
    Store(value);
}

// Works through the base class because the table stores FormatDateTimeText in the same formatFloat
// slot; the day count is passed as the plain double.
void TFormatDate::Evaluate(TScriptValue &value)
{
    TFormatFloat::Evaluate(value);
}

void TStr0::Evaluate(TScriptValue &value)
{
    value = TScriptValue(Routines().s0());
}

// Serves the string functions of one to four arguments. The count picks the case, and inside it an
// empty slot means that the function does not exist with that count.
void TStrStr::Evaluate(TScriptValue &value)
{
    const auto &r = Routines();
    switch (ArgCount()) {
        case 1:
            if (!r.ss1) WrongArguments();
            value = TScriptValue(r.ss1(TextArg(0)));
            break;
        case 2: {
            // Evaluated before the second argument, and outside the choice below, so its side
            // effects happen once whichever routine is taken.
            const QString a = TextArg(0);
            TScriptValue b;
            EvalArg(1, b);
            // The kind of the second argument chooses the overload, and the filled slots decide
            // when only one exists. For leftstr("abc", "2") the argument is a string but ss2s is
            // empty, so ss2i gets 2. For strbefore(",", 5) ss2i is empty, so the last branch
            // passes 5 as text. A null argument falls through to there too and becomes an empty
            // string.
            if (b.IsString() && r.ss2s)
                value = TScriptValue(r.ss2s(a, b.AsString()));
            else if (r.ss2i)
                value = TScriptValue(r.ss2i(a, b.AsInteger()));
            else if (r.ss2s)
                value = TScriptValue(r.ss2s(a, b.IsNull() ? QString() : b.AsString()));
            else
                WrongArguments();
            break;
        }
        case 3: {
            if (!r.ss3) WrongArguments();
            const QString a = TextArg(0);
            // The first two arguments are fetched into locals to keep the left-to-right order; the
            // last may stay in the call because nothing else is evaluated with it.
            const int b = IntArg(1);
            value = TScriptValue(r.ss3(a, b, IntArg(2)));
            break;
        }
        case 4: {
            if (!r.ss4) WrongArguments();
            const QString a = TextArg(0);
            const QString b = TextArg(1);
            const QString c = TextArg(2);
            // The fourth argument has to be present, but may be null, which leaves the flags at
            // their initial state.
            TScriptValue f;
            EvalArg(3, f);
            TReplaceFlags flags;
            if (f.IsArray()) {
                // The items are ordinals from BuildEnums: rfReplaceAll is 0 and rfIgnoreCase is 1.
                // A list of both sets both flags, and repeating an item changes nothing.
                for (const TScriptValue &item : f.Items()) {
                    if (item.AsInt64() == 0)
                        flags.replaceAll = true;
                    else
                        flags.ignoreCase = true;
                }
            } else if (!f.IsNull()) {
                // A single flag outside a list ends up here, so the script has to write
                // list(rfReplaceAll) even for one flag.
                throw EScriptError(
                    QStringLiteral(
                        "Could not convert variant of type (%1) into type (Array Variant)")
                        .arg(TScriptValue::KindName(f.Kind())));
            }
            value = TScriptValue(r.ss4(a, b, c, flags));
            break;
        }
        default:
            WrongArguments();
    }
    Store(value);
}

// For routines called only for their effect.
void TVoidStr::Evaluate(TScriptValue &value)
{
    const auto &r = Routines();
    if (ArgCount() == 1 && r.vs1)
        r.vs1(TextArg(0));
    else if (ArgCount() == 2 && r.vs2) {
        const QString a = TextArg(0);
        r.vs2(a, TextArg(1));
    } else
        WrongArguments();
    // An expression must yield something, so a zero byte stands in for the missing result.
    value = TScriptValue::Byte(0);
    Store(value);
}

// Reads the arguments as 64 bits, so a delay such as 3000000000 is passed on without becoming
// negative.
void TVoidDWord::Evaluate(TScriptValue &value)
{
    const auto &r = Routines();
    if (ArgCount() == 1 && r.vd1)
        r.vd1(Int64Arg(0));
    else if (ArgCount() == 2 && r.vd2) {
        const std::int64_t a = Int64Arg(0);
        r.vd2(a, Int64Arg(1));
    } else
        WrongArguments();
    value = TScriptValue::Byte(0);
    Store(value);
}

// Follows the same scheme as TStrStr, but for routines that return an int.
void TIntStr::Evaluate(TScriptValue &value)
{
    const auto &r = Routines();
    switch (ArgCount()) {
        case 1:
            if (!r.is1) WrongArguments();
            value = TScriptValue(r.is1(TextArg(0)));
            break;
        case 2: {
            const QString a = TextArg(0);
            TScriptValue b;
            EvalArg(1, b);
            // Same choice as in TStrStr: strtointdef("x", "7") has no is2s, so the text 7 is
            // converted and is2i is called; pos has only is2s and gets a numeric second argument
            // as text.
            if (b.IsString() && r.is2s)
                value = TScriptValue(r.is2s(a, b.AsString()));
            else if (r.is2i)
                value = TScriptValue(r.is2i(a, b.AsInteger()));
            else if (r.is2s)
                value = TScriptValue(r.is2s(a, b.IsNull() ? QString() : b.AsString()));
            else
                WrongArguments();
            break;
        }
        // The middle argument is text here, whereas the three-argument case of TStrStr reads an
        // integer in that place.
        case 3: {
            if (!r.is3) WrongArguments();
            const QString a = TextArg(0);
            const QString b = TextArg(1);
            value = TScriptValue(r.is3(a, b, IntArg(2)));
            break;
        }
        default:
            WrongArguments();
    }
    Store(value);
}

// Calls its slot without a null test, so an entry of this class must fill i64s.
void TInt64Str::Evaluate(TScriptValue &value)
{
    if (ArgCount() != 1) WrongArguments();
    value = TScriptValue(Routines().i64s(TextArg(0)));
    Store(value);
}

// The one-argument and two-argument slots are separate, so inttohex, which fills only si2, rejects
// a call without the digit count.
void TStrInt::Evaluate(TScriptValue &value)
{
    const auto &r = Routines();
    if (ArgCount() == 1 && r.si1)
        value = TScriptValue(r.si1(IntArg(0)));
    else if (ArgCount() == 2 && r.si2) {
        const int a = IntArg(0);
        value = TScriptValue(r.si2(a, IntArg(1)));
    } else
        WrongArguments();
    Store(value);
}

// The counterpart of TStrInt for unsigned 32-bit input, taken as 64 bits so that 4294967295 does
// not turn into -1.
void TStrDWord::Evaluate(TScriptValue &value)
{
    const auto &r = Routines();
    if (ArgCount() == 1 && r.sd1)
        value = TScriptValue(r.sd1(Int64Arg(0)));
    else if (ArgCount() == 2 && r.sd2) {
        const std::int64_t a = Int64Arg(0);
        value = TScriptValue(r.sd2(a, Int64Arg(1)));
    } else
        WrongArguments();
    Store(value);
}

void TBool0::Evaluate(TScriptValue &value)
{
    value = TScriptValue(Routines().b0());
    Store(value);
}

// Both arguments are read as text whatever their kind, so no choice of overload is needed here.
void TBoolStr::Evaluate(TScriptValue &value)
{
    const auto &r = Routines();
    if (ArgCount() == 1 && r.bs1)
        value = TScriptValue(r.bs1(TextArg(0)));
    else if (ArgCount() == 2 && r.bs2) {
        const QString a = TextArg(0);
        value = TScriptValue(r.bs2(a, TextArg(1)));
    } else
        WrongArguments();
    Store(value);
}

// Calls bi1 without a null test, so an entry of this class must fill that slot.
void TBoolInt::Evaluate(TScriptValue &value)
{
    if (ArgCount() != 1) WrongArguments();
    value = TScriptValue(Routines().bi1(IntArg(0)));
    Store(value);
}

// ---- the table of names -------------------------------------------------------------------

namespace {

// Names the node class for a table entry. Each value needs a case in MakeBuiltin; an entry whose
// value has none would be found in the table and still yield no node.
enum class Cls {
    FloatFloat,
    Float0,
    TimeFunc0,
    TimeInt1,
    Int0,
    Word0,
    DWord0,
    WordTime,
    RoundTo,
    FormatFloat,
    FormatDate,
    Str0,
    StrStr,
    VoidStr,
    VoidDWord,
    IntStr,
    Int64Str,
    StrInt,
    StrDWord,
    Bool0,
    BoolStr,
    BoolInt,
    If,
    Case,
    List,
    Default,
    Switch,
    While,
    Break,
    Eval,
    RealPath,
    CondensedPath,
    Exit,
    Abort,
    Exception,
    WaitFile,
    Shutdown,
    RandomError,
    SetColor,
    Variable
};

// What the table knows about one name. It acts as a template: nodes are created from it with every
// MakeBuiltin call and the entry itself is not changed.
struct Def {
    Cls cls;
    // Passed to SetArity for all classes except Variable. The evaluators test ArgCount on their
    // own as well.
    int arity;
    // Only the slots that the class in cls reads matter; for the control nodes nothing here is
    // used.
    TBuiltinRoutines routines;
    TScriptValue fixed; // TVariable only
};

using namespace ScriptRoutines;

// Fills the table through small helpers, each of which puts a function pointer into the slot its
// node class reads. QHash::insert replaces an existing entry, so a name registered twice silently
// keeps the later definition.
QHash<QString, Def> BuildTable()
{
    QHash<QString, Def> t;
    // Folds the name to lower case, which the lookup in MakeBuiltin relies on. The routines are
    // taken by value, so a caller may refill its struct for the next name.
    auto add = [&t](const char *name, Cls cls, int arity, TBuiltinRoutines r = TBuiltinRoutines{}) {
        t.insert(QString::fromLatin1(name).toLower(), Def{cls, arity, r, TScriptValue()});
    };
    // The typed pointer parameters make the compiler reject a routine whose signature does not fit
    // the slot, here and in the helpers below.
    auto ff = [&](const char *name, double (*f1)(double), double (*f2)(double, double) = nullptr,
                  int arity = 1) {
        TBuiltinRoutines r;
        r.ff1 = f1;
        r.ff2 = f2;
        add(name, Cls::FloatFloat, arity, r);
    };
    // Marks the result as a date; a function returning an ordinary number belongs to Cls::Float0
    // although it uses the same slot.
    auto time0 = [&](const char *name, double (*f)()) {
        TBuiltinRoutines r;
        r.f0 = f;
        add(name, Cls::TimeFunc0, 0, r);
    };
    auto timeInt = [&](const char *name, double (*f)(int)) {
        TBuiltinRoutines r;
        r.timeInt = f;
        add(name, Cls::TimeInt1, 1, r);
    };
    auto wordTime = [&](const char *name, int (*f)(double)) {
        TBuiltinRoutines r;
        r.wordTime = f;
        add(name, Cls::WordTime, 1, r);
    };
    // Shares the i0 slot with int0 below, so choosing the wrong helper compiles but changes the
    // width and sign of what the script sees.
    auto word0 = [&](const char *name, std::int64_t (*f)()) {
        TBuiltinRoutines r;
        r.i0 = f;
        add(name, Cls::Word0, 0, r);
    };
    auto int0 = [&](const char *name, std::int64_t (*f)()) {
        TBuiltinRoutines r;
        r.i0 = f;
        add(name, Cls::Int0, 0, r);
    };
    auto str0 = [&](const char *name, QString (*f)()) {
        TBuiltinRoutines r;
        r.s0 = f;
        add(name, Cls::Str0, 0, r);
    };
    auto bool0 = [&](const char *name, bool (*f)()) {
        TBuiltinRoutines r;
        r.b0 = f;
        add(name, Cls::Bool0, 0, r);
    };
    // The slots are positional: one text, two texts, text with integer, then text with two
    // integers. Leading nullptr arguments mark the forms a function lacks, and the arity is given
    // separately and has to agree with the filled slot.
    auto ss = [&](const char *name, int arity, QString (*f1)(const QString &),
                  QString (*f2s)(const QString &, const QString &) = nullptr,
                  QString(*f2i)(const QString &, int) = nullptr,
                  QString(*f3)(const QString &, int, int) = nullptr) {
        TBuiltinRoutines r;
        r.ss1 = f1;
        r.ss2s = f2s;
        r.ss2i = f2i;
        r.ss3 = f3;
        add(name, Cls::StrStr, arity, r);
    };
    // A function of two texts passes nullptr for f1, which makes a call with one argument fail.
    auto bs = [&](const char *name, int arity, bool (*f1)(const QString &),
                  bool (*f2)(const QString &, const QString &) = nullptr) {
        TBuiltinRoutines r;
        r.bs1 = f1;
        r.bs2 = f2;
        add(name, Cls::BoolStr, arity, r);
    };
    // The positions follow ss, except that the three-argument form takes two texts and an integer.
    auto is = [&](const char *name, int arity, int (*f1)(const QString &),
                  int (*f2s)(const QString &, const QString &) = nullptr,
                  int (*f2i)(const QString &, int) = nullptr,
                  int (*f3)(const QString &, const QString &, int) = nullptr) {
        TBuiltinRoutines r;
        r.is1 = f1;
        r.is2s = f2s;
        r.is2i = f2i;
        r.is3 = f3;
        add(name, Cls::IntStr, arity, r);
    };
    auto si = [&](const char *name, int arity, QString (*f1)(int),
                  QString (*f2)(int, int) = nullptr) {
        TBuiltinRoutines r;
        r.si1 = f1;
        r.si2 = f2;
        add(name, Cls::StrInt, arity, r);
    };

    // Mathematics
    ff("ln", Ln);
    ff("exp", Exp);
    ff("sin", Sin);
    ff("cos", Cos);
    ff("tan", Tan);
    ff("atan", ATan);
    ff("abs", Abs);
    ff("sqr", Sqr);
    ff("sqrt", Sqrt);
    ff("round", RoundHalfEven);
    {
        TBuiltinRoutines r;
        r.roundTo = RoundTo;
        add("roundto", Cls::RoundTo, 2, r);
    }
    ff("int", IntPart);
    ff("frac", FracPart);
    // With ff1 empty and the arity given as 2, only the two-argument form exists.
    ff("min", nullptr, Min, 2);
    ff("max", nullptr, Max, 2);

    // Date and time
    time0("now", Now);
    time0("time", TimeOfDay);
    time0("date", Today);
    // Both date and today lead to the same routine and differ in name only.
    time0("today", Today);
    time0("tomorrow", Tomorrow);
    time0("yesterday", Yesterday);
    {
        TBuiltinRoutines r;
        r.i0 = TickCount;
        add("gettickcount", Cls::DWord0, 0, r);
    }
    timeInt("yearend", YearEnd);
    timeInt("yearstart", YearStart);
    timeInt("monthend", MonthEnd);
    timeInt("monthstart", MonthStart);
    timeInt("weekstart", WeekStart);
    timeInt("weekend", WeekEnd);
    timeInt("daystart", DayStart);
    timeInt("dayend", DayEnd);
    {
        TBuiltinRoutines r;
        r.formatFloat = FormatDateTimeText;
        add("formatdatetime", Cls::FormatDate, 2, r);
        // Reuses the struct for the next name; the entry for formatdatetime already holds its own
        // copy and keeps its pointer.
        r.formatFloat = FormatFloatText;
        add("formatfloat", Cls::FormatFloat, 2, r);
    }
    wordTime("dayoftheweek", DayOfTheWeek);
    wordTime("dayofthemonth", DayOfTheMonth);
    wordTime("dayoftheyear", DayOfTheYear);
    wordTime("weekofthemonth", WeekOfTheMonth);
    wordTime("weekoftheyear", WeekOfTheYear);
    wordTime("monthoftheyear", MonthOfTheYear);
    wordTime("yearof", YearOf);
    si("longdaynames", 1, LongDayName);
    word0("sec", CurrentSecond);
    word0("hour", CurrentHour);
    word0("day", CurrentDay);
    word0("month", CurrentMonth);
    word0("year", CurrentYear);
    time0("utcnow", UtcNow);
    // Registered as a date like the others here, so the script gets the offset as a date value,
    // not as a plain number.
    time0("utcoffset", UtcOffset);

    // Control
    add("if", Cls::If, 3);
    add("case", Cls::Case, 2);
    // The control entries carry no routines, as their nodes are built from the glue alone. The
    // variadic ones, list and switch, are given an arity of 512.
    add("list", Cls::List, 512);
    add("default", Cls::Default, 1);
    add("switch", Cls::Switch, 512);
    add("while", Cls::While, 2);
    add("break", Cls::Break, 0);
    add("eval", Cls::Eval, 1);
    add("realpath", Cls::RealPath, 1);
    add("condensedpath", Cls::CondensedPath, 1);

    // Files
    bs("mkdir", 1, MakeFolder);
    bs("fileexists", 1, FileExists);
    ss("fullfilename", 2, nullptr, FullFileName);
    is("fileversion1", 1, FileMajorVersion);
    ss("fileversionstr", 1, FileVersionText);
    ss("extractfileext", 1, ExtractFileExt);
    ss("extractfilename", 1, ExtractFileName);
    ss("extractfilepath", 1, ExtractFilePath);
    bs("directoryexists", 1, FolderExists);
    {
        TBuiltinRoutines r;
        r.vs2 = AddLineToFile;
        add("addstringtofile", Cls::VoidStr, 2, r);
    }
    is("compareversionstr", 3, nullptr, nullptr, nullptr, CompareVersionNumbers);

    // Messages and user interface
    bs("answerisyes", 1, AnswerIsYes);
    bs("showmessage", 1, ShowMessage);
    bs("showdetailmsg", 2, nullptr, ShowDetailMessage);
    bs("showerror", 1, ShowErrorText);
    add("setcolor", Cls::SetColor, 1);

    // Constants
    auto variable = [&t](const char *name, const QString &fixed) {
        // Inserts the name as written, without folding, so names passed to this helper must
        // already be in lower case to be found.
        t.insert(QString::fromLatin1(name),
                 Def{Cls::Variable, 0, TBuiltinRoutines{}, TScriptValue(fixed)});
    };
    variable("tab", QStringLiteral("\t"));
    variable("crlf", QStringLiteral("\r\n"));
    // Taken from Qt, so it is a backslash on Windows and a slash elsewhere.
    variable("pathdelim", QString(QDir::separator()));
    variable("drivedelim", QStringLiteral(":"));
    // The separators are functions rather than fixed values: they are asked for at each
    // evaluation, while a variable would keep what was read when the table was built.
    str0("datedelim", DateSeparator);
    str0("timedelim", TimeSeparator);
    str0("decimaldelim", DecimalSeparator);

    // Strings
    is("pos", 2, nullptr, Pos);
    is("length", 1, Length);
    ss("uppercase", 1, UpperCase);
    ss("lowercase", 1, LowerCase);
    bs("sametext", 2, nullptr, SameText);
    bs("containstext", 2, nullptr, ContainsText);
    bs("startstext", 2, nullptr, StartsText);
    bs("endstext", 2, nullptr, EndsText);
    bs("samefilename", 2, nullptr, SameFileName);
    ss("trim", 1, Trim);
    ss("trimleft", 1, TrimLeft);
    ss("trimright", 1, TrimRight);
    ss("sweepspaces", 1, SweepSpaces);
    ss("shrinkspaces", 1, ShrinkSpaces);
    ss("midstr", 3, nullptr, nullptr, nullptr, MidStr);
    // Stored in the integer slot, so a count given as text is converted to a number.
    ss("leftstr", 2, nullptr, nullptr, LeftStr);
    ss("rightstr", 2, nullptr, nullptr, RightStr);
    ss("strbefore", 2, nullptr, StrBefore);
    ss("strafter", 2, nullptr, StrAfter);
    ss("reversestring", 1, ReverseString);
    {
        TBuiltinRoutines r;
        // The four-argument slot has no helper, so it is filled by hand under the class StrStr.
        r.ss4 = StringReplace;
        add("stringreplace", Cls::StrStr, 4, r);
    }
    ss("stringofchar", 2, nullptr, nullptr, StringOfChar);
    is("strbyte", 2, nullptr, nullptr, StrByte);
    ss("firstupper", 1, FirstUpper);
    ss("eachfirstupper", 1, EachFirstUpper);
    ss("strtobytestr", 1, StrToHex);
    ss("plaintext", 1, PlainTextOf);
    ss("zeropadstr", 2, nullptr, nullptr, ZeroPadStr);
    bs("iscellphone", 1, IsCellPhone);
    bs("isfoldername", 1, IsFolderName);
    bs("isemailaddress", 1, IsEMailAddress);
    bs("samefoldername", 2, nullptr, SameFolderName);
    si("chr", 1, Chr);
    {
        TBuiltinRoutines r;
        r.i64s = BytesToInt64;
        add("strcharsasint", Cls::Int64Str, 1, r);
    }
    si("intasstrchars", 1, IntToBytes);
    si("wordasstrchars", 1, WordToBytes);
    {
        TBuiltinRoutines r;
        r.sd1 = DWordToBytes;
        add("dwordasstrchars", Cls::StrDWord, 1, r);
    }
    ss("pascalstring", 1, PascalString);
    ss("c_like_string", 1, CLikeString);

    // System
    str0("username", CurrentUserName);
    str0("guid", NewGuidString);
    str0("guid1", NewGuidHex);
    str0("computername", ComputerName);
    ss("domainname", 1, ServerDomain);
    bool0("isntos", IsWinNT);
    bool0("isvistaos", IsWinVista);
    {
        TBuiltinRoutines r;
        // Uses Float0 directly because the time0 helper would turn the result into a date.
        r.f0 = Beep;
        add("beep", Cls::Float0, 0, r);
        // A second struct, since sleep fills another slot and should not carry the pointer for
        // beep.
        TBuiltinRoutines s;
        s.vd1 = SleepMs;
        add("sleep", Cls::VoidDWord, 1, s);
    }
    bool0("deverrorbeep", DevErrorBeep);
    add("exit", Cls::Exit, 1);
    add("abort", Cls::Abort, 0);
    add("exception", Cls::Exception, 1);
    add("waitfile", Cls::WaitFile, 2);
    int0("wordversion1", WordVersion);
    int0("excelversion1", ExcelVersion);
    si("paramstr", 1, ParamStr);
    ss("switchstr", 1, SwitchValue);
    int0("paramcount", ParamCount);
    bs("hasswitch", 1, HasSwitch);
    is("strtoint", 1, StrToInt);
    si("inttostr", 1, IntToStr);
    is("strtointdef", 2, nullptr, nullptr, StrToIntDef);
    si("inttohex", 2, nullptr, IntToHex);
    bs("strisnumber", 1, StrIsNumber);
    bs("strisdatetime", 1, StrIsDateTime);
    is("modulo10sum", 1, Modulo10CheckDigit);
    is("findwindow", 2, nullptr, FindWindowByClassTitle);
    add("shutdown", Cls::Shutdown, 0);
    add("randomerror", Cls::RandomError, 0);

    // String cipher
    ss("EncryptString", 2, nullptr, EncryptText);
    // The capitals in these names are for reading only; add stores decryptstring, and any spelling
    // of the case finds it.
    ss("DecryptString", 2, nullptr, DecryptText);
    ss("HexEncryptString", 2, nullptr, HexEncryptText);
    ss("HexDecryptString", 2, nullptr, HexDecryptText);

    // Serial ports
    {
        TBuiltinRoutines r;
        r.bi1 = SerialPortAvailable;
        add("serialportavailable", Cls::BoolInt, 1, r);
        r.bi1 = SerialPortExists;
        add("serialportexists", Cls::BoolInt, 1, r);
    }
    return t;
}

// Built on the first call and kept until the program ends. C++ makes the initialisation of a local
// static run once even with several threads, and nothing changes the table afterwards, so
// references into it stay valid.
const QHash<QString, Def> &Table()
{
    static const QHash<QString, Def> table = BuildTable();
    return table;
}

// For node classes whose constructor takes the glue alone.
template <class T>
std::unique_ptr<TExpression> Node(TGlue *glue, const Def &def)
{
    auto node = std::make_unique<T>(glue);
    node->SetArity(def.arity);
    return node;
}

// For node classes that wrap a routine; their constructor also takes the slots of the table entry.
template <class T>
std::unique_ptr<TExpression> Fn(TGlue *glue, const Def &def)
{
    auto node = std::make_unique<T>(glue, def.routines);
    node->SetArity(def.arity);
    return node;
}

} // namespace

// Creates a new node for each call and passes its ownership to the caller. An unknown name gives a
// null pointer rather than an error, so the caller can try other meanings of the name.
std::unique_ptr<TExpression> MakeBuiltin(TGlue *glue, const QString &name)
{
    const auto &table = Table();
    auto it = table.constFind(name.toLower());
    if (it == table.constEnd()) return nullptr;
    // A reference into the static table, not a copy; it remains valid while the node is built.
    const Def &def = *it;
    switch (def.cls) {
        case Cls::FloatFloat:
            return Fn<TFloatFloat>(glue, def);
        case Cls::Float0:
            return Fn<TFloat0>(glue, def);
        case Cls::TimeFunc0:
            return Fn<TTimeFunc0>(glue, def);
        case Cls::TimeInt1:
            return Fn<TTimeInt1>(glue, def);
        case Cls::Int0:
            return Fn<TInt0>(glue, def);
        case Cls::Word0:
            return Fn<TWord0>(glue, def);
        case Cls::DWord0:
            return Fn<TDWord0>(glue, def);
        case Cls::WordTime:
            return Fn<TWordTime>(glue, def);
        case Cls::RoundTo:
            return Fn<TRoundTo>(glue, def);
        case Cls::FormatFloat:
            return Fn<TFormatFloat>(glue, def);
        case Cls::FormatDate:
            return Fn<TFormatDate>(glue, def);
        case Cls::Str0:
            return Fn<TStr0>(glue, def);
        case Cls::StrStr:
            return Fn<TStrStr>(glue, def);
        case Cls::VoidStr:
            return Fn<TVoidStr>(glue, def);
        case Cls::VoidDWord:
            return Fn<TVoidDWord>(glue, def);
        case Cls::IntStr:
            return Fn<TIntStr>(glue, def);
        case Cls::Int64Str:
            return Fn<TInt64Str>(glue, def);
        case Cls::StrInt:
            return Fn<TStrInt>(glue, def);
        case Cls::StrDWord:
            return Fn<TStrDWord>(glue, def);
        case Cls::Bool0:
            return Fn<TBool0>(glue, def);
        case Cls::BoolStr:
            return Fn<TBoolStr>(glue, def);
        case Cls::BoolInt:
            return Fn<TBoolInt>(glue, def);
        case Cls::If:
            return Node<TIf>(glue, def);
        case Cls::Case:
            return Node<TCase>(glue, def);
        case Cls::List:
            return Node<TRoll>(glue, def);
        case Cls::Default:
            return Node<TDefault>(glue, def);
        case Cls::Switch:
            return Node<TSwitch>(glue, def);
        case Cls::While:
            return Node<TWhile>(glue, def);
        case Cls::Break:
            return Node<TBreak>(glue, def);
        case Cls::Eval:
            return Node<TEval>(glue, def);
        case Cls::RealPath:
            return Node<TRealPath>(glue, def);
        case Cls::CondensedPath:
            return Node<TCondensedPath>(glue, def);
        case Cls::Exit:
            return Node<TExit>(glue, def);
        case Cls::Abort:
            return Node<TAbort>(glue, def);
        case Cls::Exception:
            return Node<TMyException>(glue, def);
        case Cls::WaitFile:
            return Node<TWaitFile>(glue, def);
        case Cls::Shutdown:
            return Node<TShutdown>(glue, def);
        case Cls::RandomError:
            return Node<TRandomError>(glue, def);
        case Cls::SetColor:
            return Node<TSetColor>(glue, def);
        case Cls::Variable:
            // Gets the constant value instead of routines, and no arity is set.
            return std::make_unique<TVariable>(glue, def.fixed);
    }
    // Every value of Cls has a case above, so this is reached only if one is added without its
    // case; it then looks like an unknown name.
    return nullptr;
}

// Counts names, not routines, so date and today count as two. The added 10 is kept by hand and has
// to follow the parser's own list.
int BuiltinCount()
{
    // The table plus the names the parser knows itself: or, xor, and, not, true, false, mod,
    // div, null, nil.
    return static_cast<int>(Table().size()) + 10;
}

// ---- constants ----------------------------------------------------------------------------

namespace {

// All the enumerations share one table, so a name may occur in only one of them. The numbers do
// overlap: ptInput and ukInsert are both 1.
QHash<QString, std::uint32_t> BuildEnums()
{
    QHash<QString, std::uint32_t> t;
    // Numbers each list from 0 by position, so ftDateTime, the twelfth name of its list, becomes
    // 11. Inserting or reordering names shifts the values of those behind them.
    auto names = [&t](std::initializer_list<const char *> list) {
        std::uint32_t ordinal = 0;
        for (const char *name : list) t.insert(QString::fromLatin1(name).toLower(), ordinal++);
    };
    names({"ptUnknown", "ptInput", "ptOutput", "ptInputOutput", "ptResult"});
    names({"loCaseInsensitive", "loPartialKey"});
    // TStrStr depends on this order: it reads 0 as the replace-all flag.
    names({"rfReplaceAll", "rfIgnoreCase"});
    names({"ftUnknown",  "ftString",      "ftSmallint", "ftInteger",   "ftWord",
           "ftBoolean",  "ftFloat",       "ftCurrency", "ftBCD",       "ftDate",
           "ftTime",     "ftDateTime",    "ftBytes",    "ftVarBytes",  "ftAutoInc",
           "ftBlob",     "ftMemo",        "ftGraphic",  "ftFmtMemo",   "ftParadoxOle",
           "ftDBaseOle", "ftTypedBinary", "ftCursor",   "ftFixedChar", "ftWideString",
           "ftLargeint", "ftADT",         "ftArray",    "ftReference", "ftDataSet",
           "ftOraBlob",  "ftOraClob",     "ftVariant",  "ftInterface", "ftIDispatch",
           "ftGuid",     "ftTimeStamp",   "ftFMTBcd"});
    names({"argUnknown", "argPChar", "argBool", "argBoolean", "argInteger", "argPInteger",
           "argPIntArray"});
    names({"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"});
    names({"dpmAppend", "dpmUpdate", "dpmAppendAbsent", "dpmAppendUpdate", "dpmDelete", "dpmCopy"});
    names({"dsInactive", "dsBrowse", "dsEdit", "dsInsert", "dsSetKey", "dsCalcFields", "dsFilter",
           "dsNewValue", "dsOldValue", "dsCurValue", "dsBlockRead", "dsInternalCalc", "dsOpening"});
    names({"ukModify", "ukInsert", "ukDelete"});
    names({"uaFail", "uaAbort", "uaSkip", "uaRetry", "uaApplied"});
    names({"tiDirtyRead", "tiReadCommitted", "tiRepeatableRead"});
    names({"cfiNull", "cfiBinary", "cfiByteStr", "cfiWord", "cfiDWord", "cfiInteger"});
    names({"cfoBinary", "cfoSW", "cfoByteStr", "cfoString", "cfoInteger"});
    // Windows registry constants, inserted with fixed values and therefore written in lower case.
    // This one is 2147483649, too large for a signed 32-bit integer, hence the unsigned value type
    // of the table.
    t.insert(QStringLiteral("hkey_current_user"), 0x80000001u);
    t.insert(QStringLiteral("hkey_local_machine"), 0x80000002u);
    t.insert(QStringLiteral("key_read"), 0x20019u);
    t.insert(QStringLiteral("key_write"), 0x20006u);
    // Windows defines the execute right with the same value as the read right.
    t.insert(QStringLiteral("key_execute"), 0x20019u);
    t.insert(QStringLiteral("key_all_access"), 0xF003Fu);
    return t;
}

// Holds colours and character sets in one table, so their names must not clash, although their
// numbers may.
QHash<QString, std::int32_t> BuildColours()
{
    QHash<QString, std::int32_t> t;
    // Takes the value unsigned and stores the same bits signed, which makes system colours
    // negative: clWindow, 0xFF000005, becomes -16777211.
    auto add = [&t](const char *name, std::uint32_t value) {
        t.insert(QString::fromLatin1(name).toLower(), static_cast<std::int32_t>(value));
    };
    // Colours are stored as 0x00BBGGRR; system colours as 0xFF000000 | colour index.
    add("clBlack", 0x000000);
    add("clMaroon", 0x000080);
    add("clGreen", 0x008000);
    add("clOlive", 0x008080);
    add("clNavy", 0x800000);
    add("clPurple", 0x800080);
    add("clTeal", 0x808000);
    add("clGray", 0x808080);
    add("clSilver", 0xC0C0C0);
    add("clRed", 0x0000FF);
    add("clLime", 0x00FF00);
    add("clYellow", 0x00FFFF);
    add("clBlue", 0xFF0000);
    add("clFuchsia", 0xFF00FF);
    add("clAqua", 0xFFFF00);
    // Another name for the value of clSilver, as clDkGray is for clGray.
    add("clLtGray", 0xC0C0C0);
    add("clDkGray", 0x808080);
    add("clWhite", 0xFFFFFF);
    add("clMoneyGreen", 0xC0DCC0);
    // Read from the left, this is blue 240, green 202 and red 166, the reverse of the order used
    // in web colours.
    add("clSkyBlue", 0xF0CAA6);
    add("clCream", 0xF0FBFF);
    add("clMedGray", 0xA4A0A0);
    // This value and the next lie above 0xFFFFFF, so they cannot be mistaken for an ordinary
    // colour, and below 0x80000000, so they stay positive.
    add("clNone", 0x1FFFFFFF);
    add("clDefault", 0x20000000);
    // The position in this array is the system colour index, so the order must not change:
    // clScrollBar is 0, clBtnFace 15 and clInfoBk 24.
    const char *system[] = {
        "clScrollBar",    "clBackground",  "clActiveCaption", "clInactiveCaption",
        "clMenu",         "clWindow",      "clWindowFrame",   "clMenuText",
        "clWindowText",   "clCaptionText", "clActiveBorder",  "clInactiveBorder",
        "clAppWorkSpace", "clHighlight",   "clHighlightText", "clBtnFace",
        "clBtnShadow",    "clGrayText",    "clBtnText",       "clInactiveCaptionText",
        "clBtnHighlight", "cl3DDkShadow",  "cl3DLight",       "clInfoText",
        "clInfoBk"};
    for (std::uint32_t i = 0; i < sizeof(system) / sizeof(system[0]); ++i)
        add(system[i], 0xFF000000u | i);
    // Written out separately because the index jumps from 24 to 26; appended to the array, this
    // name would get 25.
    add("clHotLight", 0xFF000000u | 26);
    add("clGradientActiveCaption", 0xFF000000u | 27);
    add("clGradientInactiveCaption", 0xFF000000u | 28);
    add("clMenuHighlight", 0xFF000000u | 29);
    add("clMenuBar", 0xFF000000u | 30);
    // The character sets are plain small numbers, so ANSI_CHARSET equals clBlack here; only the
    // name tells the two apart.
    add("ANSI_CHARSET", 0);
    add("DEFAULT_CHARSET", 1);
    add("SYMBOL_CHARSET", 2);
    add("MAC_CHARSET", 77);
    add("SHIFTJIS_CHARSET", 128);
    add("HANGEUL_CHARSET", 129);
    add("JOHAB_CHARSET", 130);
    add("GB2312_CHARSET", 134);
    add("CHINESEBIG5_CHARSET", 136);
    add("GREEK_CHARSET", 161);
    add("TURKISH_CHARSET", 162);
    add("VIETNAMESE_CHARSET", 163);
    add("HEBREW_CHARSET", 177);
    add("ARABIC_CHARSET", 178);
    add("BALTIC_CHARSET", 186);
    add("RUSSIAN_CHARSET", 204);
    add("THAI_CHARSET", 222);
    add("EASTEUROPE_CHARSET", 238);
    add("OEM_CHARSET", 255);
    return t;
}

} // namespace

// Reports success through the return value because 0 is a valid constant. When the name is
// unknown, value keeps what the caller put there.
bool FindEnumConstant(const QString &name, std::uint32_t &value)
{
    static const QHash<QString, std::uint32_t> table = BuildEnums();
    auto it = table.constFind(name.toLower());
    if (it == table.constEnd()) return false;
    value = *it;
    return true;
}

// Works like FindEnumConstant but delivers a signed number, so a negative value is a normal result
// for system colours.
bool FindColorOrCharsetConstant(const QString &name, std::int32_t &value)
{
    static const QHash<QString, std::int32_t> table = BuildColours();
    auto it = table.constFind(name.toLower());
    if (it == table.constEnd()) return false;
    value = *it;
    return true;
}

// "setcolor" lives here with the other names that reach the user interface.
void TSetColor::Evaluate(TScriptValue &value)
{
    // Only a missing argument is an error; further arguments are ignored.
    if (ArgCount() < 1) throw EScriptError(QStringLiteral("Not enough actual parameters"));
    TScriptObject *object = ArgAsObject(0);
    const auto &hook = ScriptEnvironment().EditColor;
    // The hook is called only when the argument gives an object and a hook is installed. Otherwise
    // the script receives false, so the function can also be evaluated without a user interface
    // attached.
    value = TScriptValue(object && hook && hook(object));
    Store(value);
}

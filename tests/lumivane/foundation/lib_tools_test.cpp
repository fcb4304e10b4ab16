/*
 * Calls real functions of the C and maths libraries through TLibMethod, so it needs a system that
 * has them under these names. Each test names a library and a function, adds parameters in the
 * order of the C arguments, and calls Invoke; the result is then read from Outcome and
 * written-back values from the output parameters. The declared types must agree with the C
 * signature, since a function found by name brings no type information to check them against.
 */
#include "lumivane/foundation/lib_tools.h"

#include "platform/system/os_error.h"

#include <gtest/gtest.h>

namespace {

constexpr const char *kLibC = "libc.so.6";
constexpr const char *kLibM = "libm.so.6";

// Can be used again on the same object to point it at another function; the parameters stay as
// they are.
void setCall(TLibMethod &m, const char *lib, const char *proc)
{
    m.SetLibName(QString::fromLatin1(lib));
    m.SetProcName(QString::fromLatin1(proc));
}

} // namespace

TEST(LibTools, StrlenThroughATextArgument)
{
    TLibMethod m;
    setCall(m, kLibC, "strlen");
    m.Params()->AddParam(QStringLiteral("s"), argPChar, ptInput, Variant(QStringLiteral("hello")));
    // The kind is ptUnknown instead of ptResult, yet this parameter still becomes the outcome and
    // is not passed to strlen.
    m.Params()->AddParam(QStringLiteral("result"), argInteger, ptUnknown);
    m.Invoke();
    ASSERT_NE(m.Outcome(), nullptr);
    EXPECT_EQ(m.Outcome()->Name(), QStringLiteral("result"));
    EXPECT_EQ(m.Outcome()->Value().AsInteger(), 5);

    // The result parameter may stand anywhere; it is never passed as an argument.
    TLibMethod first;
    setCall(first, kLibC, "strlen");
    first.Params()->AddParam(QStringLiteral("r"), argInteger, ptResult);
    first.Params()->AddParam(QStringLiteral("s"), argPChar, ptInput,
                             Variant(QStringLiteral("abc")));
    first.Invoke();
    EXPECT_EQ(first.Outcome()->Value().AsInteger(), 3);
}

TEST(LibTools, DoubleArgumentsAndResults)
{
    TLibMethod m;
    setCall(m, kLibM, "pow");
    // The argument type is left unknown and follows from the data type set on the next line;
    // ftFloat stands for a C double.
    auto *x = m.Params()->AddParam(QStringLiteral("x"), argUnknown, ptInput, Variant(2.5));
    x->SetDataType(ftFloat);
    auto *y = m.Params()->AddParam(QStringLiteral("y"), argUnknown, ptInput, Variant(2.0));
    y->SetDataType(ftFloat);
    auto *r = m.Params()->AddParam(QStringLiteral("result"), argUnknown, ptResult);
    r->SetDataType(ftFloat);
    m.Invoke();
    EXPECT_DOUBLE_EQ(m.Outcome()->Value().AsDouble(), 6.25);

    // A double argument and a 32-bit integer result: lround(-2.5) is -3.
    TLibMethod round;
    setCall(round, kLibM, "lround");
    round.Params()
        ->AddParam(QStringLiteral("x"), argUnknown, ptInput, Variant(-2.5))
        ->SetDataType(ftFloat);
    round.Params()->AddParam(QStringLiteral("result"), argInteger, ptResult);
    round.Invoke();
    EXPECT_EQ(round.Outcome()->Value().AsInteger(), -3);
}

TEST(LibTools, OutputTextIsCutToItsSize)
{
    // snprintf(buffer, n, format, text): the function may write at most n bytes.
    TLibMethod m;
    setCall(m, kLibC, "snprintf");
    auto *out = m.Params()->AddParam(QStringLiteral("buf"), argPChar, ptOutput);
    // The size counts characters without the closing zero: 255 characters and the zero fill the
    // 256 bytes that n allows. The two numbers belong together, because snprintf knows only n and
    // not the real size of the buffer.
    out->SetSize(255);
    m.Params()->AddParam(QStringLiteral("n"), argInteger, ptInput, Variant(256));
    m.Params()->AddParam(QStringLiteral("fmt"), argPChar, ptInput, Variant(QStringLiteral("%s")));
    m.Params()->AddParam(QStringLiteral("s"), argPChar, ptInput,
                         Variant(QString(300, QLatin1Char('x'))));
    m.Params()->AddParam(QStringLiteral("result"), argInteger, ptResult);
    m.Invoke();
    EXPECT_EQ(m.Outcome()->Value().AsInteger(), 300); // what it would have written
    EXPECT_EQ(out->Value().AsString(), QString(255, QLatin1Char('x')));
}

TEST(LibTools, IntegerPointersAndArrays)
{
    // sscanf(text, "%d", &cell) writes through the pointer.
    TLibMethod m;
    setCall(m, kLibC, "sscanf");
    m.Params()->AddParam(QStringLiteral("s"), argPChar, ptInput, Variant(QStringLiteral("  -42")));
    m.Params()->AddParam(QStringLiteral("f"), argPChar, ptInput, Variant(QStringLiteral("%d")));
    // Goes in as 7 and has to come back changed, so the final -42 cannot be the starting value.
    // The result 1 is the number of items sscanf converted.
    auto *cell = m.Params()->AddParam(QStringLiteral("v"), argPInteger, ptInputOutput, Variant(7));
    m.Params()->AddParam(QStringLiteral("result"), argInteger, ptResult);
    m.Invoke();
    EXPECT_EQ(m.Outcome()->Value().AsInteger(), 1);
    EXPECT_EQ(cell->Value().AsInteger(), -42);

    // memcpy(dst, src, 8) copies two integers of one array into another of three cells.
    TLibMethod copy;
    setCall(copy, kLibC, "memcpy");
    auto *dst = copy.Params()->AddParam(QStringLiteral("dst"), argPIntArray, ptOutput);
    // The size of an array parameter counts cells, not bytes. The source offers four values but is
    // declared with two, and 8 bytes cover just those two, so the third target cell stays 0.
    dst->SetSize(3);
    auto *src = copy.Params()->AddParam(QStringLiteral("src"), argPIntArray, ptInput,
                                        Variant(std::vector<Variant>{5, -6, 99, 100}));
    src->SetSize(2);
    copy.Params()
        ->AddParam(QStringLiteral("n"), argUnknown, ptInput, Variant(8))
        ->SetDataType(ftLargeint);
    copy.Invoke();
    // Without a result parameter the pointer returned by memcpy is dropped and there is no
    // outcome.
    EXPECT_EQ(copy.Outcome(), nullptr);
    const Variant copied = dst->Value();
    ASSERT_TRUE(copied.IsArray());
    const auto &items = copied.Items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].AsInteger(), 5);
    EXPECT_EQ(items[1].AsInteger(), -6);
    EXPECT_EQ(items[2].AsInteger(), 0);
}

TEST(LibTools, TruthValuesAndTextResults)
{
    TLibMethod m;
    setCall(m, kLibC, "isdigit");
    m.Params()->AddParam(QStringLiteral("c"), argInteger, ptInput, Variant(int('7')));
    // isdigit promises only a nonzero value for a digit, not 1, so any nonzero result has to read
    // as true.
    m.Params()->AddParam(QStringLiteral("result"), argBool, ptResult);
    m.Invoke();
    EXPECT_TRUE(m.Outcome()->Value().AsBoolean());
    // The same method is called again with one value changed, so the earlier true result must be
    // replaced.
    m.Params()->Param(0)->SetValue(Variant(int('x')));
    m.Invoke();
    EXPECT_FALSE(m.Outcome()->Value().AsBoolean());

    TLibMethod text;
    setCall(text, kLibC, "strchr");
    text.Params()->AddParam(QStringLiteral("s"), argPChar, ptInput,
                            Variant(QStringLiteral("key=value")));
    text.Params()->AddParam(QStringLiteral("c"), argInteger, ptInput, Variant(int('=')));
    // strchr returns a pointer into the text passed as s, so the result has to be turned into a
    // string while that argument's memory still exists.
    text.Params()->AddParam(QStringLiteral("result"), argPChar, ptResult);
    text.Invoke();
    EXPECT_EQ(text.Outcome()->Value().AsString(), QStringLiteral("=value"));
}

TEST(LibTools, LibrariesLoadOnceAndMissingFunctionsRaise)
{
    TLibMethod a, b;
    setCall(a, kLibC, "abs");
    a.Params()->AddParam(QStringLiteral("x"), argInteger, ptInput, Variant(-9));
    a.Params()->AddParam(QStringLiteral("result"), argInteger, ptResult);
    a.Invoke();
    // Taken as a starting point instead of a fixed number, because the list is shared and other
    // tests may have loaded libraries already.
    const int loaded = GetLibList().Count();
    setCall(b, "LIBC.so.6", "abs"); // the same library in another case
    // Copies the declarations together with the value -9, so the second call gives 9 as well.
    b.Params()->Assign(a.Params());
    b.Invoke();
    EXPECT_EQ(GetLibList().Count(), loaded);
    EXPECT_EQ(b.Outcome()->Value().AsInteger(), 9);

    setCall(b, kLibC, "no_such_function_here");
    EXPECT_THROW(b.Invoke(), EOSError);
    setCall(b, "libnot-a-library.so.9", "abs");
    EXPECT_THROW(b.Invoke(), EOSError);
    // A failed load must not leave an entry behind, and neither must a missing function in a
    // library that is already listed.
    EXPECT_EQ(GetLibList().Count(), loaded);
}

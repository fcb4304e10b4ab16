/*
 * Checks two conversions of floating-point values, each in both directions: to decimal text and
 * back, and to the 10-byte extended format and back. Fixed expected results pin the layout, and
 * the return trip checks that the value survives it.
 */
#include "platform/classes/float_text.h"

#include <gtest/gtest.h>
#include <cmath>

TEST(FloatText, ClassLibraryLayout)
{
    struct Case {
        double value;
        bool single;
        const char *text;
    } cases[] = {
        {0, false, "0"},
        {1.5, false, "1.5"},
        {-3, false, "-3"},
        {0.1, false, "0.1"},
        {45000.25, false, "45000.25"},
        {0.0001, false, "0.0001"},
        {0.00001, false, "0.00001"},
        {0.000001, false, "1E-6"},
        {123456789012345.0, false, "123456789012345"},
        {1e15, false, "1E15"},
        {-2.5e20, false, "-2.5E20"},
        {1.0 / 3.0, false, "0.3333333333333333"},  // 15 digits would lose the value
        {double(0.1f), true, "0.100000001490116"}, // enough for a single
    };
    // Plain notation reaches down to 0.00001 and up to 15 integer digits; 0.000001 and 1e15 switch
    // to an exponent.
    for (const Case &c : cases) {
        EXPECT_EQ(FloatToText(c.value, c.single), QString::fromLatin1(c.text)) << c.text;
        bool ok = false;
        const double back = TextToFloat(FloatToText(c.value, c.single), &ok);
        EXPECT_TRUE(ok);
        // Fifteen digits need not restore the double that a single was widened to, so both sides
        // are narrowed to float first.
        if (c.single)
            EXPECT_EQ(float(back), float(c.value));
        else
            EXPECT_EQ(back, c.value);
    }
    // Starts as true so that the parser itself must report the trailing x.
    bool ok = true;
    TextToFloat("1.5x", &ok);
    EXPECT_FALSE(ok);
}

TEST(FloatText, ExtendedEncoding)
{
    struct Case {
        double value;
        const char *hex; // 10 bytes little-endian
    } cases[] = {
        {1.0, "0000000000000080ff3f"},      {-1.0, "0000000000000080ffbf"},
        {0.0, "00000000000000000000"},      {0.5, "0000000000000080fe3f"},
        {INFINITY, "0000000000000080ff7f"},
    };
    for (const Case &c : cases) {
        unsigned char ext[10];
        DoubleToExtended(c.value, ext);
        // Extended stores its leading mantissa bit, so 1.0 is mantissa 8000000000000000 with
        // exponent 3fff, and the sign bit turns 3f into bf.
        EXPECT_EQ(QByteArray(reinterpret_cast<char *>(ext), 10).toHex(), QByteArray(c.hex))
            << c.value;
        EXPECT_EQ(ExtendedToDouble(ext), c.value);
    }
    // Extended values finer than a double are rounded to the nearest double.
    const QByteArray third = QByteArray::fromHex("abaaaaaaaaaaaaaafd3f"); // 1/3 in 64 mantissa bits
    // The low 11 mantissa bits that a double cannot hold are 683, below the halfway value of 1024,
    // so the result rounds down.
    EXPECT_EQ(ExtendedToDouble(reinterpret_cast<const unsigned char *>(third.constData())),
              1.0 / 3.0);
}

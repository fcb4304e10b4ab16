/*
 * Checks identifier generation, value selection and clamping, default parameter values and
 * changing the current folder. Results that vary from run to run are tested by shape or by range,
 * the others by exact value. The default values are also compared with the functions that yield
 * the same data directly, such as ComputerName. The tests share no state, but the last one changes
 * the working folder of the whole process and has to put it back.
 */
#include "lumivane/foundation/guid_util.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/net_procs.h"
#include "platform/rtl/datetime.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

bool matches(const QString &text, const char *pattern)
{
    // hasMatch succeeds on a match anywhere in the text, so each pattern needs ^ and $ to cover
    // the whole string.
    return QRegularExpression(QString::fromLatin1(pattern)).match(text).hasMatch();
}

} // namespace

TEST(GuidUtil, GuidTexts)
{
    const QString guid = NewGuidString();
    EXPECT_TRUE(
        matches(guid, "^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"))
        << guid.toStdString();
    EXPECT_NE(NewGuidString(), guid);
    EXPECT_TRUE(matches(NewGuidHex(), "^[0-9A-F]{32}$"));
    EXPECT_EQ(StripGuidPunctuation(QStringLiteral("{12-ab}-x")), QStringLiteral("12abx"));
}

TEST(GuidUtil, RandomHexStrings)
{
    // The length includes the prefix: "ID-" with 10 leaves seven random digits, and a prefix
    // longer than the length is cut, so "LONGPREFIX" with 4 gives "LONG".
    struct {
        const char *prefix;
        int length;
        const char *pattern;
    } cases[] = {
        {"", 40, "^[0-9A-F]{40}$"},  {"ID-", 10, "^ID-[0-9A-F]{7}$"},
        {"LONGPREFIX", 4, "^LONG$"}, {"X", 0, "^$"},
        {"", 32, "^[0-9A-F]{32}$"},
    };
    for (const auto &c : cases) {
        const QString text = RandomHexString(QString::fromLatin1(c.prefix), c.length);
        EXPECT_TRUE(matches(text, c.pattern)) << c.prefix << " " << text.toStdString();
    }
}

TEST(GuidUtil, SelectorsAndClamps)
{
    EXPECT_EQ(IfThenStr(true, QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("a"));
    EXPECT_EQ(IfThenInt(false, 1, 2), 2);
    // In the first row the bounds are reversed (10 above 3), and the lower bound wins: 5 becomes
    // 10. ClampFloat follows the same rule below.
    struct {
        int value, min, max, expected;
    } ints[] = {{5, 10, 3, 10}, {5, 1, 3, 3}, {-4, -2, 8, -2}, {2, 1, 3, 2}, {3, 3, 3, 3}};
    for (const auto &c : ints)
        EXPECT_EQ(ClampInt(c.value, c.min, c.max), c.expected) << c.value << c.min << c.max;
    EXPECT_EQ(ClampFloat(0.5L, 1.0L, 0.0L), 1.0L);
    EXPECT_EQ(ClampFloat(7.25L, 0.0L, 5.5L), 5.5L);
    EXPECT_EQ(ClampFloat(2.5L, 0.0L, 5.5L), 2.5L);
}

TEST(GuidUtil, DefaultParamValues)
{
    // Clock readings before and after the call bracket the result, since two readings need not be
    // equal.
    const TDateTime before = Now();
    EXPECT_TRUE(DefaultParamValue(prmNone).IsEmpty());
    const Variant now = DefaultParamValue(prmNow);
    EXPECT_EQ(now.VarType(), varDate);
    EXPECT_GE(now.AsDouble(), before);
    EXPECT_LE(now.AsDouble(), Now());
    const double today = DefaultParamValue(prmDate).AsDouble();
    EXPECT_EQ(today, Date());
    EXPECT_EQ(DefaultParamValue(prmTomorrow).AsDouble(), today + 1);
    const double time = DefaultParamValue(prmTime).AsDouble();
    EXPECT_GE(time, 0.0);
    EXPECT_LT(time, 1.0);
    EXPECT_EQ(DefaultParamValue(prmComputer).AsString(), ComputerName());
    EXPECT_EQ(DefaultParamValue(prmUser).AsString(), CurrentUserName());
    EXPECT_EQ(DefaultParamValue(prmDomain).AsString(), GetServerDomain(QString()));
    EXPECT_TRUE(matches(DefaultParamValue(prmGUID).AsString(), "^\\{[0-9A-F-]{36}\\}$"));
    EXPECT_TRUE(matches(DefaultParamValue(prmGUID1).AsString(), "^[0-9A-F]{32}$"));
    for (int i = 0; i < 20; ++i) {
        const Variant r = DefaultParamValue(prmRandom);
        EXPECT_EQ(r.VarType(), varInteger);
        EXPECT_GE(r.AsInt64(), 0);
        EXPECT_LE(r.AsInt64(), 2147483646);
    }
}

TEST(GuidUtil, CurrentFolder)
{
    const QString saved = QDir::currentPath();
    QTemporaryDir dir;
    ASSERT_TRUE(SetCurrentFolder(dir.path()));
    EXPECT_EQ(QDir::currentPath(), QDir(dir.path()).canonicalPath());
    EXPECT_FALSE(SetCurrentFolder(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(SetCurrentFolder(QString()));
    // Both refused calls must leave the folder from the first call in place.
    EXPECT_EQ(QDir::currentPath(), QDir(dir.path()).canonicalPath());
    // Must run before dir is destroyed, or the process would be left in a deleted folder.
    QDir::setCurrent(saved);
}

// Conditions for typed beginnings of numbers, dates and times, run as data set filters over a
// SQLite table under a German locale (decimal comma, day-first dates): the typed text is read
// in the locale, the conditions carry the fixed forms.

#include "tests/lumivane/model/locale_scope.h"
#include "tests/lumivane/model/model_engine.h"

#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/data/prefix_conditions.h"
#include "platform/db/fields.h"
#include "platform/engine/engine_config.h"
#include "platform/engine/session.h"

#include <QLocale>
#include <functional>
#include <optional>

namespace {

// Checks that the typed beginning of a number, date or time becomes a filter for the rows whose
// value starts that way. SetUp fills a temporary SQLite table, then switches to the German locale
// and opens the table through an engine alias. Tests pass text and a field to the condition
// functions, as the field's name and type shape the result, and either run the condition through
// FilteredIds or compare its text. The last tests cover refused text and digit limits.
class PrefixConditionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RestartModelEngine();
        m_db = std::make_unique<TempDatabase>(kSqliteCase);
        EngineConfig().AddAlias(QStringLiteral("PREFIXDB"), QStringLiteral("SQLITE"),
                                {QStringLiteral("PATH=") + m_db->Path()});
        auto conn = m_db->Connect();
        conn->ExecSql(QStringLiteral(
            "CREATE TABLE v (id INTEGER NOT NULL PRIMARY KEY, n INTEGER, sm SMALLINT, f DOUBLE, "
            "d DATE, t TIME, dt TIMESTAMP)"));
        const QVariant null;
        // Some values sit at edges the cases probe: the largest INTEGER and SMALLINT in row 4, the
        // midnight that ends 5 March in row 3. Row 5 has no date or time and must not match such
        // conditions.
        const QList<QVariantList> rows = {
            {1, 12, 12, 0.5, QDate(2024, 3, 5), QTime(1, 30),
             QDateTime(QDate(2024, 3, 5), QTime(13, 45, 10))},
            {2, 125, -5, 0.55, QDate(2024, 3, 20), QTime(10, 15),
             QDateTime(QDate(2024, 3, 5), QTime(14, 0))},
            {3, 1299999, 300, 12.75, QDate(2023, 12, 31), QTime(7, 59, 59),
             QDateTime(QDate(2024, 3, 6), QTime(0, 0))},
            {4, 2147483647, 32767, -1.5, QDate(2024, 1, 1), QTime(19, 5, 30),
             QDateTime(QDate(2023, 1, 1), QTime(9, 0))},
            {5, 13, 0, 0.0, null, null, null},
            {6, 0, 1, 120.0, QDate(2024, 3, 5), QTime(10, 1, 30, 500),
             QDateTime(QDate(2024, 3, 5), QTime(13, 5))},
        };
        for (const QVariantList &r : rows)
            conn->ExecSql(QStringLiteral("INSERT INTO v VALUES (?, ?, ?, ?, ?, ?, ?)"), r);
        m_locale.emplace(QLocale(QLocale::German, QLocale::Germany));
        m_table = std::make_unique<TMyTable>();
        m_table->SetDatabaseName(QStringLiteral("PREFIXDB"));
        m_table->SetTableName(QStringLiteral("v"));
        // Fixes the order of the rows, so the ids collected by FilteredIds compare directly with
        // the ascending lists in the cases.
        m_table->SetIndexFieldNames(QStringLiteral("id"));
        m_table->Open();
    }
    void TearDown() override
    {
        // The table goes before the engine it runs on is shut down; the database object lives
        // until the fixture is destroyed.
        m_table.reset();
        m_locale.reset();
        ShutdownEngine();
    }

    TField *Field(const char *name) { return m_table->FieldByName(QLatin1String(name)); }
    // The ids the table keeps with the filter.
    QList<int> FilteredIds(const QString &filter)
    {
        m_table->SetFilter(filter);
        m_table->SetFiltered(true);
        QList<int> ids;
        for (m_table->First(); !m_table->Eof(); m_table->Next())
            ids << m_table->FieldByName(QStringLiteral("id"))->AsInteger();
        m_table->SetFiltered(false);
        m_table->SetFilter(QString());
        return ids;
    }

    std::unique_ptr<TempDatabase> m_db;
    std::unique_ptr<TMyTable> m_table;
    std::optional<TLocaleScope> m_locale;
};

using TConditionOf = std::function<QString(const QString &, const TField *)>;

} // namespace

TEST_F(PrefixConditionsTest, ConditionsPickTheRowsThatBeginWithTheText)
{
    const TConditionOf number = NumberPrefixCondition;
    const TConditionOf date = DatePrefixCondition;
    const TConditionOf dateTime = DateTimePrefixCondition;
    const TConditionOf time = [](const QString &text, const TField *field) {
        return TimePrefixCondition(text, field);
    };
    struct Case {
        const char *field;
        TConditionOf condition;
        QString text;
        QList<int> ids;
    };
    // On n, 12 keeps 12, 125 and 1299999, while 013 drops its zero and finds 13. For times, 10:1
    // means minute 1 or 10 to 19, so it keeps 10:15 and 10:01:30.500. The text 1.1 keeps every row
    // that has a date. On dt, 5.3.2024 takes the whole day but not the midnight that ends it.
    const Case cases[] = {
        {"n", number, QStringLiteral("12"), {1, 2, 3}},
        {"n", number, QStringLiteral("214748364"), {4}},
        {"n", number, QStringLiteral("0"), {6}},
        {"n", number, QStringLiteral("013"), {5}},
        {"n", number, QString(), {}},
        {"sm", number, QStringLiteral("3"), {3, 4}},
        {"sm", number, QStringLiteral("-5"), {2}},
        {"sm", number, QStringLiteral("1"), {1, 6}},
        {"f", number, QStringLiteral("0,5"), {1, 2}},
        {"f", number, QStringLiteral("12"), {3, 6}},
        {"f", number, QStringLiteral("-1"), {4}},
        {"f", number, QStringLiteral(",55"), {2}},
        {"d", date, QStringLiteral("5.3.2024"), {1, 6}},
        {"d", date, QStringLiteral("5.märz.2024"), {1, 6}},
        {"d", date, QStringLiteral("2024.3.20"), {2}},
        {"d", date, QStringLiteral("1.1"), {1, 2, 3, 4, 6}},
        {"t", time, QStringLiteral("1"), {1, 2, 4, 6}},
        {"t", time, QStringLiteral("7"), {3}},
        {"t", time, QStringLiteral("19:05"), {4}},
        {"t", time, QStringLiteral("10:1"), {2, 6}},
        {"t", time, QStringLiteral("10:01:3"), {6}},
        {"t", time, QStringLiteral("10:01:30:5"), {6}},
        {"dt", dateTime, QStringLiteral("5.3.2024"), {1, 2, 6}},
        {"dt", dateTime, QStringLiteral("5.3.2024 13"), {1, 6}},
        {"dt", dateTime, QStringLiteral("5.3.2024 14:00:00"), {2}},
        {"dt", dateTime, QStringLiteral("2024"), {1, 2, 3, 6}},
    };
    for (const Case &c : cases) {
        if (c.text.isEmpty()) {
            // Empty number text asks for null. Only the condition's text is compared here, and the
            // name n is fixed because the one empty case uses that field.
            EXPECT_EQ(c.condition(c.text, Field(c.field)), QStringLiteral("n IS NULL"));
            continue;
        }
        const QString condition = c.condition(c.text, Field(c.field));
        EXPECT_EQ(FilteredIds(condition), c.ids)
            << c.field << " " << c.text.toStdString() << ": " << condition.toStdString();
    }
}

TEST_F(PrefixConditionsTest, ConditionTextsAreExact)
{
    const QString twelve = NumberPrefixCondition(QStringLiteral("12"), Field("n"));
    // Each further digit adds a range: 12, then 120 to 129, 1200 to 1299 and so on up to ten
    // digits, the most an INTEGER holds. That makes nine terms joined by eight ors.
    EXPECT_TRUE(twelve.startsWith(QStringLiteral("(n = 12) or (n >= 120 and n <= 129) or ")));
    EXPECT_TRUE(twelve.endsWith(QStringLiteral("(n >= 1200000000 and n <= 1299999999)")));
    EXPECT_EQ(twelve.count(QStringLiteral(" or ")), 8);
    EXPECT_EQ(NumberPrefixCondition(QStringLiteral("00"), Field("n")), QStringLiteral("n = 0"));
    EXPECT_EQ(NumberPrefixCondition(QStringLiteral("2147483647"), Field("n")),
              QStringLiteral("(n = 2147483647)"));
    EXPECT_TRUE(NumberPrefixCondition(QStringLiteral("0,5"), Field("f"))
                    .startsWith(QStringLiteral("(f = 0.5) or (f >= 0.50 and f <= 0.59)")));
    // No hour begins with 7 except 7 itself, so one range is enough, while 1 may stand for hour 1
    // or for 10 to 19.
    EXPECT_EQ(TimePrefixCondition(QStringLiteral("7"), Field("t")),
              QStringLiteral("(t >= '07:00:00.000') and (t <= '07:59:59.999')"));
    EXPECT_EQ(TimePrefixCondition(QStringLiteral("1"), Field("t")),
              QStringLiteral("((t >= '01:00:00.000') and (t <= '01:59:59.999')) or "
                             "((t >= '10:00:00.000') and (t <= '19:59:59.999'))"));
    // Hour 24 is read as hour 0, and a time given down to the milliseconds leaves a single value
    // to compare.
    EXPECT_EQ(TimePrefixCondition(QStringLiteral("24:00:00:999"), Field("t")),
              QStringLiteral("t = '00:00:00.999'"));
    EXPECT_EQ(DatePrefixCondition(QStringLiteral("5.3.2024"), Field("d")),
              QStringLiteral("d = '2024-03-05'"));
    // A half-open range catches any time on that day without having to name its last instant.
    EXPECT_EQ(DateTimePrefixCondition(QStringLiteral("5.3.2024"), Field("dt")),
              QStringLiteral("(dt >= '2024-03-05') and (dt < '2024-03-06')"));
}

TEST_F(PrefixConditionsTest, UnreadableTextIsRefused)
{
    // An unknown month name, numbers out of range, plain letters and empty text; unlike for
    // numbers, empty does not mean null here.
    for (const QString &text : {QStringLiteral("5.foo.2024"), QStringLiteral("99.99.9999"),
                                QStringLiteral("xyz"), QString()})
        EXPECT_THROW(DatePrefixCondition(text, Field("d")), EConvertError) << text.toStdString();
    // 24 is the highest hour taken, a time has at most four parts, and minutes end at 59.
    for (const QString &text : {QStringLiteral("25"), QStringLiteral("1:2:3:4:5"),
                                QStringLiteral("a"), QString(), QStringLiteral("12:60")})
        EXPECT_THROW(TimePrefixCondition(text, Field("t")), EConvertError) << text.toStdString();
    EXPECT_THROW(NumberPrefixCondition(QStringLiteral("1x"), Field("n")), EConvertError);
}

TEST_F(PrefixConditionsTest, NumberTextsAndWidths)
{
    struct Case {
        const char *field;
        const char *text;
        bool valid;
    };
    // Values must fit the column, so sm ends at 32767 and n at 2147483647. Whole number fields
    // refuse decimals, f takes a comma or a point, and the date field is not held to number rules.
    // Empty text is invalid here although NumberPrefixCondition accepts it.
    const Case cases[] = {
        {"sm", "32767", true}, {"sm", "32768", false},    {"sm", "-32768", true},
        {"sm", "", false},     {"n", "2147483647", true}, {"n", "2147483648", false},
        {"n", "1,5", false},   {"f", "1,5", true},        {"f", "1.5", true},
        {"f", "x", false},     {"d", "anything", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsValidNumberText(QLatin1String(c.text), Field(c.field)), c.valid)
            << c.field << " " << c.text;
    // The widths of the integer fields match their largest values: ten digits in 2147483647, five
    // in 32767.
    EXPECT_EQ(MaxDigitCount(Field("n")), 10);
    EXPECT_EQ(MaxDigitCount(Field("sm")), 5);
    EXPECT_EQ(MaxDigitCount(Field("f")), 19);
}

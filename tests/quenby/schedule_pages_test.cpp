// The schedule pages built from a persschedule table on the loopback Firebird server.

#include "platform/engine/database.h"
#include "platform/engine/dbtables.h"
#include "quenby/schedule_pages.h"
#include "schedule_server.h"

#include <QRegularExpression>

namespace {

// Overlapping matches count too; the cast narrows Qt's qsizetype so the result compares with plain
// int literals.
int count(const QString &text, const QString &what)
{
    return int(text.count(what));
}

QDateTime at(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

class SchedulePagesTest : public ScheduleServerTest {
protected:
    void SetUp() override
    {
        ScheduleServerTest::SetUp();
        // A skip or fatal failure in the base SetUp ends that function alone, so it has to be
        // checked here before the server is used. TearDown still runs after this early return,
        // when both pointers are null and reset() does nothing.
        if (IsSkipped() || HasFatalFailure()) return;
        m_db = std::make_unique<TDatabase>();
        m_db->SetDatabaseName(QStringLiteral("QuenbyPagesTest"));
        m_db->SetDriverName(QStringLiteral("INTRBASE"));
        m_db->SetLoginPrompt(false);
        // The connection parameters go in before Open, which connects with them.
        for (auto it = m_params.begin(); it != m_params.end(); ++it)
            m_db->Params().SetValues(it.key(), it.value());
        m_db->Open();
        m_query = std::make_unique<TQuery>();
        // The query finds its connection by this name, so it must match the one given to m_db
        // above. The query is only prepared here, not opened; running it is left to the
        // TSchedulePages object that each test builds on it.
        m_query->SetDatabaseName(QStringLiteral("QuenbyPagesTest"));
        m_query->SetSQLText(ScheduleQueryText().join(QLatin1Char('\n')));
    }
    void TearDown() override
    {
        // The query goes before the database it names, and both go before the base class cleans up
        // its server side.
        m_query.reset();
        m_db.reset();
        ScheduleServerTest::TearDown();
    }

    QString dayName(const QDate &d)
    {
        // Qt numbers Monday 1 to Sunday 7, while the table is indexed from Sunday at 0. The
        // remainder keeps 1 to 6 and turns Sunday's 7 into 0: Wednesday 13 May 2026 gives 3.
        return FormatSettings().LongDayNames[size_t(d.dayOfWeek() % 7)];
    }

    std::unique_ptr<TDatabase> m_db;
    std::unique_ptr<TQuery> m_query;
};

TEST_F(SchedulePagesTest, AnEmptyDayIsTheHeaderRowOnly)
{
    // The two entries sit one minute before the day and exactly at its end, so a range wrong by a
    // minute on either side would add a row.
    AddEntry(at(2026, 5, 12, 23, 59), QStringLiteral("before"), QString());
    AddEntry(at(2026, 5, 14, 0, 0), QStringLiteral("after"), QString());
    TSchedulePages pages(*m_query);
    const QString expected =
        QStringList{
            QStringLiteral("<table class=\"daytable\">"),
            QStringLiteral("<tr>"),
            QStringLiteral("<td class=\"dayheader\">"),
            QStringLiteral("<a name=\"13\"></a><span class=\"date\">13.05.26</span>"),
            QStringLiteral("<br>"),
            QStringLiteral("<span class=\"day\">%1</span>").arg(dayName(QDate(2026, 5, 13))),
            QStringLiteral("</td>"),
            QStringLiteral("</tr>"),
            QStringLiteral("</table>")}
            .join(QStringLiteral("\r\n"));
    // The whole text is compared, which also fixes the CRLF separators and the absence of a line
    // break after the closing tag.
    EXPECT_EQ(pages.DayPage(EncodeDate(2026, 5, 13)), expected);
    // The page must leave the shared query closed, even when it found no rows.
    EXPECT_FALSE(m_query->Active());
}

TEST_F(SchedulePagesTest, ADayHoldsItsEntriesFromMidnightToTheMinuteBeforeTheNext)
{
    // The entries are added out of time order, so the position checks below can pass only if the
    // page sorts them.
    AddEntry(at(2026, 5, 13, 23, 59), QStringLiteral("late"), QStringLiteral("last one"));
    AddEntry(at(2026, 5, 13, 0, 0), QStringLiteral("early"), QStringLiteral("first one"));
    AddEntry(at(2026, 5, 14, 0, 0), QStringLiteral("next day"), QStringLiteral("not here"));
    AddEntry(at(2026, 5, 12, 23, 59), QStringLiteral("day before"), QStringLiteral("not here"));
    AddEntry(at(2026, 5, 13, 12, 30), QStringLiteral("noon"), QString());
    TSchedulePages pages(*m_query);
    // 0.75 of a day is 18:00. A range counted from that moment would lose the 00:00 and 12:30
    // entries and take in the one at midnight on 14 May.
    const QString page = pages.DayPage(EncodeDate(2026, 5, 13) + 0.75); // the time is ignored
    EXPECT_EQ(count(page, QStringLiteral("<td class=\"taskdata\">")), 3);
    EXPECT_FALSE(page.contains(QStringLiteral("not here")));
    const QString rows = QStringList{QStringLiteral("<tr>"),
                                     QStringLiteral("<td class=\"taskdata\">"),
                                     QStringLiteral("<span class=\"tasktime\">00:00</span> "),
                                     QStringLiteral("<span class=\"taskname\">early</span> "),
                                     QStringLiteral("<span class=\"taskinfo\">first one</span> "),
                                     QStringLiteral("</td>"),
                                     QStringLiteral("</tr>")}
                             .join(QStringLiteral("\r\n"));
    // The row is matched as one block, so the order of time, name and description and the space
    // after each span are part of what is checked.
    EXPECT_TRUE(page.contains(rows)) << page.toStdString();
    // indexOf gives -1 for a missing time, hence the test for first >= 0: without it a missing
    // first entry would still pass as the smallest position.
    const qsizetype first = page.indexOf(QStringLiteral(">00:00<"));
    const qsizetype second = page.indexOf(QStringLiteral(">12:30<"));
    const qsizetype third = page.indexOf(QStringLiteral(">23:59<"));
    EXPECT_TRUE(first >= 0 && first < second && second < third) << page.toStdString();
    EXPECT_TRUE(page.endsWith(QStringLiteral("</tr>\r\n</table>")));

    // The next day has the entry at 00:00 only.
    const QString next = pages.DayPage(EncodeDate(2026, 5, 14));
    // The same object and query serve a second day, so nothing from the first run may remain.
    // Midnight belongs to the day it starts, and 23:59 on the 13th stays out.
    EXPECT_EQ(count(next, QStringLiteral("<td class=\"taskdata\">")), 1);
    EXPECT_TRUE(next.contains(QStringLiteral("next day")));
}

TEST_F(SchedulePagesTest, LabelsAndDescriptionsAreEscaped)
{
    // The two texts together contain all four characters checked here: the angle brackets, the
    // ampersand and the double quote.
    AddEntry(at(2026, 5, 13, 9, 0), QStringLiteral("<b>R&D</b>"),
             QStringLiteral("<script>alert(\"x\")</script>"));
    TSchedulePages pages(*m_query);
    const QString page = pages.DayPage(EncodeDate(2026, 5, 13));
    EXPECT_TRUE(page.contains(
        QStringLiteral("<span class=\"taskname\">&lt;b&gt;R&amp;D&lt;/b&gt;</span> ")));
    EXPECT_TRUE(page.contains(QStringLiteral(
        "<span class=\"taskinfo\">&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;</span> ")));
    // These catch a page that holds the raw text somewhere besides the escaped copy.
    EXPECT_FALSE(page.contains(QStringLiteral("<b>")));
    EXPECT_FALSE(page.contains(QStringLiteral("<script")));
}

TEST_F(SchedulePagesTest, AWeekRunsMondayToSundayAndGreysOtherMonths)
{
    // The pair straddles the end of the week: Sunday evening must be listed and Monday morning
    // must not.
    AddEntry(at(2026, 4, 5, 18, 0), QStringLiteral("sunday"), QString());
    AddEntry(at(2026, 4, 6, 8, 0), QStringLiteral("next monday"), QString());
    TSchedulePages pages(*m_query);
    // Thursday 2 April 2026: the week runs from Monday 30 March to Sunday 5 April.
    const QString page = pages.WeekPage(EncodeDate(2026, 4, 2), EncodeDate(2026, 4, 20));
    EXPECT_TRUE(page.startsWith(QStringLiteral("<table class=\"weektable\">\r\n<tr>\r\n")));
    EXPECT_TRUE(page.endsWith(QStringLiteral("</td>\r\n</tr>\r\n</table>")));
    // A day table is written for all seven days, although just one of them has an entry.
    EXPECT_EQ(count(page, QStringLiteral("<table class=\"daytable\">")), 7);
    const qsizetype monday = page.indexOf(QStringLiteral("30.03.26"));
    const qsizetype sunday = page.indexOf(QStringLiteral("05.04.26"));
    EXPECT_TRUE(monday >= 0 && monday < sunday);
    EXPECT_TRUE(page.contains(QStringLiteral("sunday")));
    EXPECT_FALSE(page.contains(QStringLiteral("next monday")));
    // 30 and 31 March lie outside April.
    EXPECT_EQ(count(page, QStringLiteral("<td class=\"greydaydata\">")), 2);
    EXPECT_EQ(count(page, QStringLiteral("<td class=\"daydata\">")), 5);
    // The last grey cell comes before the date of 1 April, which places both grey cells at the
    // start of the week and not merely somewhere in it.
    const qsizetype grey = page.lastIndexOf(QStringLiteral("greydaydata"));
    EXPECT_LT(grey, page.indexOf(QStringLiteral("01.04.26")));

    // Seen from March, the April days are the grey ones.
    const QString march = pages.WeekPage(EncodeDate(2026, 4, 2), EncodeDate(2026, 3, 1));
    // With March as the reference month the same week turns round: 1 to 5 April are grey, and 30
    // and 31 March are not.
    EXPECT_EQ(count(march, QStringLiteral("<td class=\"greydaydata\">")), 5);
}

// Expected layout of one month. Weeks is EmptyBefore plus the month's days, divided by 7 and
// rounded up: June 0 + 30 gives 5, April 2 + 30 gives 5, March 6 + 31 gives 6.
struct MonthCase {
    int Year, Month;
    int EmptyBefore;   // empty calendar cells before day 1
    QString FirstWeek; // the period of the first week listed
    int Weeks;
};

TEST_F(SchedulePagesTest, MonthPagesPlaceDayOneUnderItsWeekday)
{
    // 1 March 2026 is the last day of a week that starts in February, so this entry shows up only
    // if that partial week is listed. The final check of the test looks for it.
    AddEntry(at(2026, 3, 1, 10, 0), QStringLiteral("first sunday"), QString());
    const MonthCase cases[] = {
        {2026, 6, 0, QStringLiteral("01.06.26 - 07.06.26"), 5}, // starts on a Monday
        {2026, 4, 2, QStringLiteral("30.03.26 - 05.04.26"), 5}, // on a Wednesday
        {2026, 3, 6, QStringLiteral("23.02.26 - 01.03.26"), 6}, // on a Sunday
    };
    TSchedulePages pages(*m_query);
    for (const MonthCase &c : cases) {
        SCOPED_TRACE(c.Month);
        // A past month: its own days are not grey, whatever today is.
        const QString page = pages.MonthPage(EncodeDate(c.Year, c.Month, 17));
        const int days = DaysInAMonth(c.Year, c.Month);

        const qsizetype calendarEnd = page.indexOf(QStringLiteral("</table></center><hr>"));
        // This has to stop the test, because left() with a negative length returns the whole
        // string and the counts below would then cover the week list as well.
        ASSERT_GT(calendarEnd, 0);
        const QString calendar = page.left(calendarEnd);
        EXPECT_EQ(count(calendar, QStringLiteral("<td class=\"calendarheader\"")), 7);
        EXPECT_TRUE(calendar.contains(
            QStringLiteral("<td class=\"calendarheader\" style=\"color:red\">Вс</td>")));
        // One header row and six week rows, whatever the length of the month.
        EXPECT_EQ(count(calendar, QStringLiteral("<tr>")), 7);
        EXPECT_EQ(count(calendar, QStringLiteral("<td class = calendarnum>")), days);
        // This marker is a prefix of both the calendarnum and the calendarempty cells, while the
        // header cells are written without spaces round the equals sign and do not match. Six rows
        // of seven make 42.
        EXPECT_EQ(count(calendar, QStringLiteral("<td class = calendar")), 42);
        // Cutting at the first numbered cell leaves out the empty cells after the last day, which
        // June has 12 of.
        const QString beforeDayOne =
            calendar.left(calendar.indexOf(QStringLiteral("<td class = calendarnum>")));
        EXPECT_EQ(count(beforeDayOne, QStringLiteral("<td class = calendarempty>&nbsp;</td>")),
                  c.EmptyBefore);
        // The day that closes the first row is 7 less the empty cells: 7 for June, 5 for April, 1
        // for March. The row end directly after it proves that day one stands under its weekday.
        EXPECT_TRUE(calendar.contains(
            QStringLiteral("<td class = calendarnum><a href=\"#%1\">%1</a></td>\r\n</tr>")
                .arg(7 - c.EmptyBefore)));

        const QString weeks = page.mid(calendarEnd);
        EXPECT_EQ(count(weeks, QStringLiteral("<tr><td class=\"weekdata\">")), c.Weeks);
        const QRegularExpression period(
            QStringLiteral("<span class=\"weekperiod\">([^<]*)</span>"));
        // match() finds the first period in the text, so this is the week at the top of the list.
        EXPECT_EQ(period.match(weeks).captured(1), c.FirstWeek);
        // Each day of the month is listed once and not grey; the rest of its weeks are.
        EXPECT_EQ(count(weeks, QStringLiteral("<td class=\"daydata\">")), days);
        // The grey days fill the listed weeks up: 35 - 30 = 5 for June and April, 42 - 31 = 11 for
        // March.
        EXPECT_EQ(count(weeks, QStringLiteral("<td class=\"greydaydata\">")), c.Weeks * 7 - days);
        EXPECT_TRUE(page.endsWith(QStringLiteral("</td></tr>\r\n</table>")));
    }
    EXPECT_TRUE(pages.MonthPage(EncodeDate(2026, 3, 1)).contains(QStringLiteral("first sunday")));
}

} // namespace

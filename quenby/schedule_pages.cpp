/*
 * Turns the rows of the schedule query into HTML text. MonthPage draws its calendar grid and then
 * calls WeekPage for one week after another, WeekPage calls DayPage for seven days in a row, and
 * only DayPage touches the database. They share one query, which DayPage sets to its day, opens,
 * reads and closes again, so pages are built one at a time. Dates are day counts, so adding 1
 * moves on by a day.
 */
#include "quenby/schedule_pages.h"

#include "platform/db/fields.h"
#include "platform/engine/dbtables.h"

#include <cmath>

namespace {

const QString kLineBreak = QStringLiteral("\r\n");

// 0 for Monday ... 6 for Sunday.
int weekdayColumn(TDateTime date)
{
    // DayOfWeek runs from 1 for Sunday to 7 for Saturday, so Monday gives (2 + 5) % 7 = 0 and
    // Sunday (1 + 5) % 7 = 6.
    return (DayOfWeek(date) + 5) % 7;
}

TDateTime dayOnly(TDateTime date)
{
    // The whole part of a TDateTime is the day and the fraction its time, so 18:00 becomes 00:00
    // of the same day.
    return std::floor(date);
}

bool sameMonth(TDateTime a, TDateTime b)
{
    int ya, ma, da, yb, mb, db;
    DecodeDate(a, ya, ma, da);
    DecodeDate(b, yb, mb, db);
    // The year counts too, so the Januaries of two years are different months.
    return ya == yb && ma == mb;
}

QString shortDate(TDateTime date)
{
    return FormatDateTime(QStringLiteral("dd.mm.yy"), date);
}

// Closes the query however the page ends.
class TQueryCloser {
public:
    explicit TQueryCloser(TQuery &query) : m_query(query) {}
    // An exception leaving a destructor while another one unwinds the stack would end the program,
    // so none may get out of here.
    ~TQueryCloser()
    {
        try {
            m_query.Close();
        } catch (...) {
            // Closing a failed query must not hide the failure.
        }
    }

private:
    TQuery &m_query;
};

} // namespace

// START is a reserved word of the Firebird server, so the column is named in quotes (as the
// server keeps it: in upper case).
QStringList ScheduleQueryText()
{
    // The second condition means START < TaskDate + 1. For 5 March, an entry at 23:59 passes,
    // while one at 00:00 on 6 March fails, because 5 March 00:00 is not less than itself.
    return {QStringLiteral("select * from persschedule"),
            QStringLiteral("where ((\"START\" >= :TaskDate) and (\"START\" - 1 < :TaskDate))"),
            QStringLiteral("order by"), QStringLiteral("  \"START\"")};
}

TDateTime MondayOf(TDateTime date)
{
    // Thursday 18:00 is cut to Thursday 00:00 and moved back by its column, 3, which gives Monday
    // 00:00.
    return dayOnly(date) - weekdayColumn(date);
}

TDateTime FirstOfMonth(TDateTime date)
{
    int y, m, d;
    DecodeDate(date, y, m, d);
    return EncodeDate(y, m, 1);
}

QString TSchedulePages::DayPage(TDateTime date)
{
    date = dayOnly(date);
    int year, month, day;
    DecodeDate(date, year, month, day);

    // Opening a data set that is already open does not run it again, so it is closed before the
    // new day is set.
    m_query.Close();
    m_query.ParamByName(QStringLiteral("TaskDate")).SetValue(DateTimeToQDate(date));
    // Made before Open, so that the query is closed also when opening or reading it raises.
    TQueryCloser closer(m_query);
    m_query.Open();

    QStringList lines;
    // The anchor is named by the bare day number, the form that the "#" links of MonthPage's
    // calendar use.
    lines << QStringLiteral("<table class=\"daytable\">") << QStringLiteral("<tr>")
          << QStringLiteral("<td class=\"dayheader\">")
          << QStringLiteral("<a name=\"%1\"></a><span class=\"date\">%2</span>")
                 .arg(day)
                 .arg(shortDate(date))
          << QStringLiteral("<br>")
          << QStringLiteral("<span class=\"day\">%1</span>")
                 .arg(FormatDateTime(QStringLiteral("dddd"), date))
          << QStringLiteral("</td>") << QStringLiteral("</tr>");

    TField *start = m_query.FieldByName(QStringLiteral("Start"));
    TField *label = m_query.FieldByName(QStringLiteral("Label"));
    TField *descr = m_query.FieldByName(QStringLiteral("Descr"));
    // A day without entries skips the loop and still gives a table with its header.
    for (m_query.First(); !m_query.Eof(); m_query.Next()) {
        // Each value goes into a literal of its own, so a "%1" inside a label or description is
        // never taken for a placeholder.
        lines << QStringLiteral("<tr>") << QStringLiteral("<td class=\"taskdata\">")
              << QStringLiteral("<span class=\"tasktime\">%1</span> ")
                     .arg(FormatDateTime(QStringLiteral("hh:mm"), start->AsDateTime()))
              << QStringLiteral("<span class=\"taskname\">%1</span> ")
                     .arg(label->AsString().toHtmlEscaped())
              << QStringLiteral("<span class=\"taskinfo\">%1</span> ")
                     .arg(descr->AsString().toHtmlEscaped())
              << QStringLiteral("</td>") << QStringLiteral("</tr>");
    }
    lines << QStringLiteral("</table>");
    return lines.join(kLineBreak);
}

QString TSchedulePages::WeekPage(TDateTime date, TDateTime monthShown)
{
    QStringList lines;
    lines << QStringLiteral("<table class=\"weektable\">") << QStringLiteral("<tr>");
    const TDateTime monday = MondayOf(date);
    for (int i = 0; i < 7; ++i) {
        const TDateTime day = monday + i;
        lines << (sameMonth(day, monthShown) ? QStringLiteral("<td class=\"daydata\">")
                                             : QStringLiteral("<td class=\"greydaydata\">"))
              << DayPage(day) << QStringLiteral("</td>");
    }
    lines << QStringLiteral("</tr>") << QStringLiteral("</table>");
    return lines.join(kLineBreak);
}

QString TSchedulePages::MonthPage(TDateTime date)
{
    const TDateTime first = FirstOfMonth(date);
    int year, month, day;
    DecodeDate(first, year, month, day);
    const int days = DaysInAMonth(year, month);
    const TDateTime last = first + days - 1;

    QStringList lines;
    lines << QStringLiteral("<center><table class=\"calendartable\">") << QStringLiteral("<tr>");
    for (const char *head : {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб"})
        lines
            << QStringLiteral("<td class=\"calendarheader\">%1</td>").arg(QString::fromUtf8(head));
    lines << QStringLiteral("<td class=\"calendarheader\" style=\"color:red\">Вс</td>")
          << QStringLiteral("</tr>");

    // Day 1 stands in its weekday's column, a Sunday in the last one.
    const int lead = weekdayColumn(first);
    // Six rows are needed at worst: 31 days starting on a Sunday fill 6 + 31 = 37 cells, more than
    // the 35 of five rows. Shorter months get rows of empty cells.
    for (int row = 0; row < 6; ++row) {
        lines << QStringLiteral("<tr>");
        for (int col = 0; col < 7; ++col) {
            // For a month starting on Wednesday, lead is 2: row 0, column 2 gives 0 + 2 - 2 + 1 =
            // 1, and the two cells before it give -1 and 0, which stay empty.
            const int n = row * 7 + col - lead + 1;
            if (n < 1 || n > days)
                lines << QStringLiteral("<td class = calendarempty>&nbsp;</td>");
            else
                lines
                    << QStringLiteral("<td class = calendarnum><a href=\"#%1\">%1</a></td>").arg(n);
        }
        lines << QStringLiteral("</tr>");
    }
    lines << QStringLiteral("</table></center><hr>")
          << QStringLiteral("<table class=\"monthtable\">");

    // Each week that holds a day of the month, from the one of day 1; `sunday` is the day
    // before the week's Monday.
    for (TDateTime sunday = MondayOf(first) - 1; sunday <= last; sunday += 7) {
        // The month's first day is passed on, not the week's own, so that days of a neighbouring
        // month are greyed in the first and last weeks.
        lines << QStringLiteral("<tr><td class=\"weekdata\">")
              << QStringLiteral("<span class=\"weekperiod\">%1 - %2</span>")
                     .arg(shortDate(sunday + 1), shortDate(sunday + 7))
              << WeekPage(sunday + 1, first) << QStringLiteral("</td></tr>");
    }
    lines << QStringLiteral("</table>");
    return lines.join(kLineBreak);
}

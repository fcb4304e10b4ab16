#pragma once
// The schedule's HTML pages: one day, one week (seven day tables side by side) and one month
// (a calendar whose numbers link to the day tables of the month's weeks below it). Weeks run
// from Monday to Sunday. Lines are joined with CR LF. Labels and descriptions from the table
// are HTML-escaped.

#include "platform/rtl/datetime.h"

#include <QString>
#include <QStringList>

class TQuery;

/// The query the pages run, one line each; its parameter TaskDate takes the day.
QStringList ScheduleQueryText();

/// The Monday of the week of `date` (the date part only).
TDateTime MondayOf(TDateTime date);
/// The first day of the month of `date`.
TDateTime FirstOfMonth(TDateTime date);

/// Builds the pages from the rows the query gives for each day. The query must have the text
/// of ScheduleQueryText and a database; it is opened for each day and closed again. Raises
/// what the query raises (EDatabaseError for the database's failures).
class TSchedulePages {
public:
    explicit TSchedulePages(TQuery &query) : m_query(query) {}

    /// The day's table: a header with the date and the day's name, then a row per entry of
    /// that day (from 00:00 up to, not including, 00:00 of the next day) in order of time.
    QString DayPage(TDateTime date);
    /// The week of `date`, Monday to Sunday; days outside the calendar month of `monthShown`
    /// are marked grey.
    QString WeekPage(TDateTime date, TDateTime monthShown);
    /// The month of `date`: the calendar, then each week that holds a day of the month, its
    /// days outside the month grey.
    QString MonthPage(TDateTime date);

private:
    TQuery &m_query;
};

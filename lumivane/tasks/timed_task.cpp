/*
 * Decides whether a task may start by looking for an alarm time between its last start and now.
 * CanExecute takes one clock reading, and AlarmDue turns each line into a moment of today to
 * compare with it. StartTime feeds the test and also overrides the base's start time, so a
 * substituted clock moves both together.
 */
#include "lumivane/tasks/timed_task.h"

#include <cmath>

LV_PUBLISHED(TTimedTask, TProTask)
{
    c.Prop("AlarmPolicy", &Self::AlarmPolicy, &Self::SetAlarmPolicy);
}

namespace {

// The day part of a line (the text before '/') matches now.
bool DayMatches(const QString &day, TDateTime now)
{
    if (day.size() == 1) {
        const QChar c = day.at(0);
        if (!c.isDigit()) return true;
        return c.digitValue() == DayOfWeek(now);
    }
    int year = 0, month = 0, dayOfMonth = 0;
    DecodeDate(now, year, month, dayOfMonth);
    // Padding lets each digit be compared by place: on the 7th, "07", "0?" and "?7" match, while
    // "17" fails at its first character.
    const QString digits = QStringLiteral("%1").arg(dayOfMonth, 2, 10, QLatin1Char('0'));
    for (int i = 0; i < 2; ++i) {
        const QChar c = i < day.size() ? day.at(i) : QChar();
        if (c != QLatin1Char('?') && c != digits.at(i)) return false;
    }
    return true;
}

} // namespace

bool AlarmDue(const QStringList &lines, TDateTime lastStart, TDateTime now)
{
    if (lines.isEmpty()) return true;
    const TFormatSettings &settings = FormatSettings();
    const QString sep(settings.TimeSeparator);
    const QString current = FormatDateTime(QStringLiteral("hh") + sep + QStringLiteral("nn") + sep +
                                               QStringLiteral("ss"),
                                           now, settings);
    const double today = std::floor(now);
    for (const QString &line : lines) {
        const qsizetype slash = line.indexOf(QLatin1Char('/'));
        QString timeText = line;
        if (slash >= 0) {
            if (!DayMatches(line.left(slash), now)) continue;
            timeText = line.mid(slash + 1);
        }
        for (qsizetype i = 0; i < timeText.size() && i < current.size(); ++i)
            if (timeText.at(i) == QLatin1Char('?')) timeText[i] = current.at(i);
        TDateTime time = 0;
        if (!TryStrToTime(timeText.trimmed(), time, settings)) continue;
        const TDateTime alarm = today + time;
        // The open lower end stops a second run: an alarm at 08:00:00 is due at 08:00:07, but once
        // the task has started then, lastStart is past the alarm.
        if (lastStart < alarm && alarm <= now) return true;
    }
    return false;
}

TTimedTask::TTimedTask(TComponent *owner)
    : TProTask(owner), m_alarmPolicy(std::make_unique<TStringList>())
{}

TTimedTask::~TTimedTask() = default;

void TTimedTask::SetAlarmPolicy(TStrings *value)
{
    if (value)
        m_alarmPolicy->Assign(*value);
    else
        m_alarmPolicy->Clear();
}

TDateTime TTimedTask::StartTime() const
{
    return Clock ? Clock() : Now();
}

bool TTimedTask::CanExecute()
{
    if (!TProTask::CanExecute()) return false;
    // The moment is stored only after the base conditions pass, so a refusal by the base leaves
    // the previous one.
    m_lastTest = StartTime();
    return AlarmDue(m_alarmPolicy->ToStringList(), LastStart(), m_lastTest);
}

void RegisterTimedTaskClasses()
{
    RegisterClasses({TTimedTask::StaticClassInfo()});
}

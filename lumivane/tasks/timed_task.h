#pragma once
// The timed task: the bus list's timer offers it a run every ten seconds, and it runs when one
// of the times of day in its alarm policy has come since it last started.

#include "lumivane/tasks/pro_task.h"
#include "platform/rtl/datetime.h"

#include <QStringList>
#include <functional>
#include <memory>

/// Whether an alarm line falls due at now for a task that last started at lastStart. No lines:
/// always due. A line is "HH:MM:SS" (every day), "D/HH:MM:SS" (D the day of the week,
/// 1 = Sunday; any other character than a digit: every day) or "DD/HH:MM:SS" (the day of the
/// month, each of the two characters a digit or '?'). A '?' in the time takes the character at
/// its place in the current time. The first line of a matching day whose time of today lies in
/// (lastStart, now] makes the task due; a line that reads as no time matches nothing.
bool AlarmDue(const QStringList &lines, TDateTime lastStart, TDateTime now);

class TTimedTask : public TProTask {
    LV_CLASS(TTimedTask)

public:
    explicit TTimedTask(TComponent *owner);
    ~TTimedTask() override;

    TStrings *AlarmPolicy() const { return m_alarmPolicy.get(); }
    /// Copies the lines; null clears them.
    void SetAlarmPolicy(TStrings *value);

    /// The base conditions first, then the alarm lines against the clock.
    bool CanExecute() override;
    /// The moment of the last due test.
    TDateTime LastTest() const { return m_lastTest; }

    /// The clock of the due test and of the start time (tests set a hand-moved one; empty:
    /// the system's clock).
    std::function<TDateTime()> Clock;

protected:
    TDateTime StartTime() const override;

private:
    std::unique_ptr<TStringList> m_alarmPolicy;
    TDateTime m_lastTest = 0;
};

void RegisterTimedTaskClasses();

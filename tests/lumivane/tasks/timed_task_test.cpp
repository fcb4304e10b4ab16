// The timed task's due test: the alarm lines against a hand-moved clock and the last start,
// and the task on its bus running only when a line has come due.

#include "tasks_fixture.h"

#include "lumivane/model/bus/bus_url.h"
#include "lumivane/tasks/timed_task.h"

#include <QTemporaryDir>

namespace {

// 2026-03-01 is a Sunday.
TDateTime At(int day, int hour, int minute, int second = 0)
{
    return EncodeDate(2026, 3, day) + EncodeTime(hour, minute, second, 0);
}

struct AlarmCase {
    const char *line;
    TDateTime lastStart;
    TDateTime now;
    bool due;
};

} // namespace

TEST(AlarmDueTest, TheLinesFallDueOnTheirDaysAndTimes)
{
    const AlarmCase cases[] = {
        // Any day of the week at 08:00.
        {"?/08:00:00", At(2, 7, 0), At(2, 8, 0), true},
        {"?/08:00:00", At(3, 7, 0), At(3, 8, 0, 5), true},
        {"?/08:00:00", At(3, 7, 0), At(3, 7, 59, 59), false},
        // Day of the week 1: Sundays only (the 1st and the 8th), not the Monday between.
        {"1/08:00:00", At(1, 7, 0), At(1, 8, 0), true},
        {"1/08:00:00", At(8, 7, 0), At(8, 8, 0), true},
        {"1/08:00:00", At(2, 7, 0), At(2, 8, 0), false},
        {"7/08:00:00", At(7, 7, 0), At(7, 8, 0), true},
        // Day of the month ?5: the 5th, 15th and 25th, not the 6th or the 16th.
        {"?5/08:00:00", At(5, 7, 0), At(5, 9, 0), true},
        {"?5/08:00:00", At(15, 7, 0), At(15, 9, 0), true},
        {"?5/08:00:00", At(25, 7, 0), At(25, 9, 0), true},
        {"?5/08:00:00", At(6, 7, 0), At(6, 9, 0), false},
        {"?5/08:00:00", At(16, 7, 0), At(16, 9, 0), false},
        {"15/08:00:00", At(15, 7, 0), At(15, 9, 0), true},
        {"15/08:00:00", At(25, 7, 0), At(25, 9, 0), false},
        // The '?' of the minutes takes the current minute: due once a minute in the 8 o'clock
        // hour, at the first offer of the minute only.
        {"08:??:00", At(2, 8, 16, 55), At(2, 8, 17, 5), true},
        {"08:??:00", At(2, 8, 17, 5), At(2, 8, 17, 15), false},
        {"08:??:00", At(2, 8, 59, 50), At(2, 9, 0, 0), false},
        // Already started after the alarm today: not again.
        {"08:00:00", At(2, 10, 0), At(2, 10, 0, 10), false},
        // A line that reads as no time matches nothing.
        {"soon", 0, At(2, 10, 0), false},
    };
    for (const AlarmCase &c : cases) {
        SCOPED_TRACE(std::string(c.line) + " at " +
                     FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), c.now).toStdString());
        EXPECT_EQ(AlarmDue({QString::fromLatin1(c.line)}, c.lastStart, c.now), c.due);
    }
}

TEST(AlarmDueTest, NoLinesIsAlwaysDueAndTheFirstMatchingLineWins)
{
    EXPECT_TRUE(AlarmDue({}, At(2, 10, 0), At(2, 10, 0, 10)));
    EXPECT_TRUE(AlarmDue({QStringLiteral("2/23:00:00"), QStringLiteral("09:00:00")}, At(2, 8, 0),
                         At(2, 9, 0)));
    EXPECT_FALSE(AlarmDue({QStringLiteral("2/23:00:00"), QStringLiteral("3/09:00:00")}, At(2, 8, 0),
                          At(2, 9, 0)))
        << "the 2nd is a Monday (2), the 09:00 line asks for Tuesday";
}

TEST_F(TaskTest, ATimedTaskRunsOnceForItsAlarmWhenTheBusOffersIt)
{
    auto *task = AddTask<TTimedTask>(QStringLiteral("Morning"), QStringLiteral("'ran'"));
    TDateTime now = At(2, 10, 0);
    task->Clock = [&] { return now; };
    task->AlarmPolicy()->SetText(QStringLiteral("08:00:00"));
    // Loaded at 10:00 with no start yet: the 08:00 alarm of today fires once.
    task->Execute(Bus());
    EXPECT_EQ(Started, QStringList{QStringLiteral("Morning")});
    EXPECT_EQ(VarToStr(task->ResultValue()), QStringLiteral("ran"));
    EXPECT_EQ(task->LastStart(), At(2, 10, 0));
    now = At(2, 10, 0, 10);
    task->Execute(Bus());
    EXPECT_EQ(Started.size(), 1) << "the next offer finds the last start after 08:00";
    EXPECT_EQ(task->LastTest(), now);
    // The next morning it is due again.
    now = At(3, 8, 0, 3);
    task->Execute(Bus());
    EXPECT_EQ(Started.size(), 2);

    // Disabled or suspended: never due, whatever the lines say.
    task->AlarmPolicy()->Clear();
    task->SetEnabled(false);
    task->Execute(Bus());
    EXPECT_EQ(Started.size(), 2);
    task->SetEnabled(true);
    task->Suspend();
    task->Execute(Bus());
    EXPECT_EQ(Started.size(), 2);
    task->Resume();
    task->Execute(Bus());
    EXPECT_EQ(Started.size(), 3) << "without lines every offer runs it";

    // Assigning nothing clears the lines.
    task->AlarmPolicy()->SetText(QStringLiteral("08:00:00"));
    task->SetAlarmPolicy(nullptr);
    EXPECT_EQ(task->AlarmPolicy()->Count(), 0);
}

TEST_F(TaskTest, ATimedTasksAlarmLinesGoThroughTheStream)
{
    auto *task = AddTask<TTimedTask>(QStringLiteral("Morning"));
    task->AlarmPolicy()->SetText(QStringLiteral("1/08:00:00\n?5/12:30:00"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("timed.zqm"));
    Bus()->URL()->SetFullPath(path);
    ASSERT_TRUE(Bus()->URL()->Save());
    std::unique_ptr<TDatabus> read(TDatabus::CreateFromFile(nullptr, true, path));
    ASSERT_TRUE(read);
    auto *copy = dynamic_cast<TTimedTask *>(read->FindTaskByName(QStringLiteral("Morning")));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->AlarmPolicy()->ToStringList(),
              (QStringList{QStringLiteral("1/08:00:00"), QStringLiteral("?5/12:30:00")}));
}

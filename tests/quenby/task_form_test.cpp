// The schedule viewer's window against a schedule on the loopback Firebird server.

#include "platform/engine/database.h"
#include "platform/gui/actions.h"
#include "quenby/settings_dialog.h"
#include "quenby/task_form.h"
#include "schedule_server.h"
#include "tests/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>

namespace {

// A file that cannot be opened reads as empty, the same as an empty one. Tests that depend on the
// difference check the file's existence or the content's size as well.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The same day format as in the page headers, so a date can be searched for in a page.
QString shortDate(const QDate &d)
{
    return d.toString(QStringLiteral("dd.MM.yy"));
}

class TaskFormTest : public ScheduleServerTest {
protected:
    void SetUp() override
    {
        ScheduleServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(m_dir.isValid());
        m_folders.ProgramFolder = m_dir.filePath(QStringLiteral("program"));
        m_folders.UserFolder = m_dir.filePath(QStringLiteral("user"));
        ASSERT_TRUE(QDir().mkpath(m_folders.ProgramFolder));
        for (const char *frame : {"top.html", "bot.html"}) {
            const QString name = QString::fromLatin1(frame);
            // The real frame files are copied, so a test can delete one without touching the
            // source folder.
            ASSERT_TRUE(
                QFile::copy(QStringLiteral(LV_QUENBY_DIR "/") + name, m_folders.ProgramFile(name)));
        }
        writeSettings(m_password);
        // Messages are collected instead of shown; a modal box would wait for a user and hang the
        // test.
        m_services.ErrorBox = [this](const QString &text) { m_errors << text; };
        // Counts the run, lets the test act on the dialog through m_onDialog, and reports
        // acceptance in every case. Without a hook the dialog is accepted unchanged.
        m_services.RunSettingsDialog = [this](TOKBottomDlg &dlg) {
            ++m_dialogRuns;
            if (m_onDialog) m_onDialog(dlg);
            return int(QDialog::Accepted);
        };
    }

    // Only the password varies; database and user come from the server fixture. An empty password
    // makes the login incomplete, a wrong one makes the connection fail.
    void writeSettings(const QString &password)
    {
        WriteScheduleLogin(m_folders.SettingsFileToWrite(), {m_database, m_user, password});
    }

    QString page() const { return QString::fromUtf8(readAll(m_folders.PageFile())); }

    void click(TTaskForm &form, const char *button)
    {
        auto *b = form.findChild<QPushButton *>(QString::fromLatin1(button));
        // The assertion leaves this helper only. The test is marked as failed, but its body goes
        // on after the call.
        ASSERT_NE(b, nullptr) << button;
        b->click();
    }

    QTemporaryDir m_dir;
    TQuenbyFolders m_folders;
    TTaskFormServices m_services;
    QStringList m_errors;
    int m_dialogRuns = 0;
    // Has to be set before the form is built if the dialog is expected during construction.
    std::function<void(TOKBottomDlg &)> m_onDialog;
};

TEST_F(TaskFormTest, StartShowsTodayAndTheRefreshEditSetsTheTimerInMinutes)
{
    const QDate today = QDate::currentDate();
    AddEntry(QDateTime(today, QTime(9, 15)), QStringLiteral("standup"), QStringLiteral("room 4"));
    // Nothing is clicked or executed after this; the checks below rest on what the constructor
    // did.
    TTaskForm form(m_folders, m_services);
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(m_dialogRuns, 0);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Расписание"));
    ASSERT_NE(form.CurrentAction(), nullptr);
    EXPECT_EQ(form.CurrentAction()->Name(), QStringLiteral("TodayAction"));

    const QString shown = page();
    // The page file starts with the top frame unchanged. The end is compared after trimming, since
    // the frame may finish with a line break.
    EXPECT_TRUE(shown.startsWith(
        QString::fromUtf8(readAll(m_folders.ProgramFile(QStringLiteral("top.html"))))));
    EXPECT_TRUE(shown.trimmed().endsWith(QStringLiteral("</html>")));
    EXPECT_TRUE(shown.contains(QStringLiteral("<span class=\"taskname\">standup</span>")));
    EXPECT_TRUE(shown.contains(shortDate(today)));
    auto *browser = form.findChild<QTextBrowser *>(QStringLiteral("WebBrowser1"));
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->source(), QUrl::fromLocalFile(m_folders.PageFile()));
    // The browser must have loaded the file, not just hold its address.
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("standup")));

    QTimer *timer = form.findChild<QTimer *>(QStringLiteral("TaskTimer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    // The interval is in milliseconds: one minute is 60000. Setting the edit to 5 must change it
    // to 300000 at once, with no further confirmation.
    EXPECT_EQ(timer->interval(), 60000);
    auto *edit = form.findChild<QSpinBox *>(QStringLiteral("Edit1"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->minimum(), 1);
    EXPECT_EQ(edit->maximum(), 60);
    edit->setValue(5);
    EXPECT_EQ(timer->interval(), 300000);
}

TEST_F(TaskFormTest, ActionsShowTheirPagesAndTheTimerRunsTheLastAgain)
{
    const QDate today = QDate::currentDate();
    TTaskForm form(m_folders, m_services);
    ASSERT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('|')).toStdString();

    click(form, "ThisMonthButton");
    EXPECT_EQ(form.CurrentAction()->Name(), QStringLiteral("ThisMonthAction"));
    EXPECT_TRUE(page().contains(QStringLiteral("<center><table class=\"calendartable\">")));
    // The entry is not there yet, so finding it after the timer call proves that the page was
    // queried again and that the month page was the one repeated.
    EXPECT_FALSE(page().contains(QStringLiteral("added later")));
    AddEntry(QDateTime(today, QTime(16, 0)), QStringLiteral("added later"), QString());
    // The handler is called directly, because the real timer would need a minute.
    form.TaskTimerTimer();
    EXPECT_TRUE(page().contains(QStringLiteral("added later")));

    // The marker for the previous week is its Monday: back to this week's Monday, then 7 days
    // more. On a Wednesday (3) that is 2 + 7 = 9 days ago. The previous month has to stay last,
    // because the check after the loop reads the page it leaves.
    struct Step {
        const char *Button;
        const char *Action;
        QString Marker; // a text only that page has
    } steps[] = {
        {"TomorrowButton", "TomorrowAction", shortDate(today.addDays(1))},
        {"YesterdayButton", "YesterdayAction", shortDate(today.addDays(-1))},
        {"ThisWeekButton", "ThisWeekAction", QStringLiteral("<table class=\"weektable\">")},
        {"PrevWeekButton", "PrevWeekAction",
         shortDate(today.addDays(-(today.dayOfWeek() - 1) - 7))},
        {"PrevMonthButton", "PrevMonthAction", QStringLiteral("<span class=\"weekperiod\">")},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.Button);
        click(form, s.Button);
        EXPECT_EQ(form.CurrentAction()->Name(), QString::fromLatin1(s.Action));
        EXPECT_TRUE(page().contains(s.Marker));
    }
    // The previous month's calendar: its day count of numbered cells.
    const QDate prev = today.addMonths(-1);
    EXPECT_EQ(page().count(QStringLiteral("<td class = calendarnum>")), prev.daysInMonth());
    EXPECT_TRUE(m_errors.isEmpty());

    // A window that was never shown is not visible either, so it must be shown for the exit check
    // to mean something.
    form.show();
    click(form, "ExitButton");
    EXPECT_FALSE(form.isVisible());
}

TEST_F(TaskFormTest, AWrongPasswordAsksToCheckTheSettingsAndTheTimerRetries)
{
    writeSettings(m_password + QStringLiteral("x"));
    TTaskForm form(m_folders, m_services);
    // The constructor reports the failure once and still leaves a usable form.
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_TRUE(m_errors[0].startsWith(QStringLiteral("Проверьте настройки базы данных.\n")))
        << m_errors[0].toStdString();
    // Some detail must follow the fixed first line.
    EXPECT_GT(m_errors[0].size(), QStringLiteral("Проверьте настройки базы данных.\n").size());
    EXPECT_FALSE(QFile::exists(m_folders.PageFile()));
    // The action is current although its page failed, which gives the timer something to repeat.
    EXPECT_EQ(form.CurrentAction()->Name(), QStringLiteral("TodayAction"));

    // The retry reports again, with a first line worded differently from the one at start.
    form.TaskTimerTimer();
    ASSERT_EQ(m_errors.size(), 2);
    EXPECT_TRUE(m_errors[1].startsWith(QStringLiteral("Проверьте настройки БД\n")))
        << m_errors[1].toStdString();
    EXPECT_FALSE(QFile::exists(m_folders.PageFile()));

    // Mended settings take effect through the settings button.
    writeSettings(m_password);
    click(form, "Button2");
    EXPECT_EQ(m_dialogRuns, 1);
    EXPECT_EQ(m_errors.size(), 2);
    // The timer repeats the action for today, now with a working connection, and the page file
    // appears for the first time.
    form.TaskTimerTimer();
    EXPECT_EQ(m_errors.size(), 2);
    EXPECT_TRUE(page().contains(QStringLiteral("<table class=\"daytable\">")));
}

TEST_F(TaskFormTest, ANewConnectionClosesTheOldOne)
{
    TTaskForm form(m_folders, m_services);
    ASSERT_TRUE(m_errors.isEmpty());
    // The baseline: the form's own connection.
    EXPECT_EQ(OtherAttachments(), 1);
    // Every round accepts the settings and then runs a query. Connections left open would add up,
    // so three rounds make a leak plain.
    for (int i = 0; i < 3; ++i) {
        click(form, "Button2");
        form.TodayActionExecute();
    }
    EXPECT_EQ(m_dialogRuns, 3);
    EXPECT_TRUE(m_errors.isEmpty());
    EXPECT_EQ(OtherAttachments(), 1);
    int databases = 0;
    // The cast is null for components of other types, and the comparison adds 0 or 1. One database
    // must remain in the form, besides the single attachment seen by the server.
    for (int i = 0; i < form.ComponentCount(); ++i)
        databases += dynamic_cast<TDatabase *>(form.Components(i)) != nullptr;
    EXPECT_EQ(databases, 1);
}

TEST_F(TaskFormTest, AMissingLoginValueShowsTheSettingsDialogFirst)
{
    writeSettings(QString());
    // Plays the user: the dialog must come up with the known database filled in, and the missing
    // password is entered.
    m_onDialog = [this](TOKBottomDlg &dlg) {
        EXPECT_EQ(dlg.DatabaseEdit()->text(), m_database);
        dlg.PasswordEdit()->setText(m_password);
        dlg.OKBtnClick();
    };
    AddEntry(QDateTime(QDate::currentDate(), QTime(7, 0)), QStringLiteral("early"), QString());
    TTaskForm form(m_folders, m_services);
    EXPECT_EQ(m_dialogRuns, 1);
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(page().contains(QStringLiteral("early")));
}

TEST_F(TaskFormTest, AMissingFrameIsReportedAndThePreviousPageStays)
{
    TTaskForm form(m_folders, m_services);
    ASSERT_TRUE(m_errors.isEmpty());
    // Kept as bytes, so that the comparison below would notice even a partly rewritten page.
    const QByteArray before = readAll(m_folders.PageFile());
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(QFile::remove(m_folders.ProgramFile(QStringLiteral("bot.html"))));
    click(form, "ThisWeekButton");
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_TRUE(m_errors[0].contains(QStringLiteral("bot.html"))) << m_errors[0].toStdString();
    EXPECT_EQ(readAll(m_folders.PageFile()), before);
    // The failed action does not become the current one, so the timer goes on repeating the page
    // that is still shown.
    EXPECT_EQ(form.CurrentAction()->Name(), QStringLiteral("TodayAction"));
}

TEST_F(TaskFormTest, FramesComeFromTheProgramFolderNotTheCurrentOne)
{
    QTemporaryDir elsewhere;
    const QString saved = QDir::currentPath();
    // The current folder now holds a decoy top frame, which a relative path would pick up.
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    QFile top(elsewhere.filePath(QStringLiteral("top.html")));
    ASSERT_TRUE(top.open(QIODevice::WriteOnly));
    top.write("<html><body>WRONG FRAME");
    top.close();
    TTaskForm form(m_folders, m_services);
    // Restored before the temporary folder is removed at the end of the test, and for the sake of
    // later tests in the same process.
    QDir::setCurrent(saved);
    EXPECT_TRUE(m_errors.isEmpty());
    EXPECT_FALSE(page().contains(QStringLiteral("WRONG FRAME")));
    // Guards against an empty page, which would pass the check above.
    EXPECT_TRUE(page().contains(QStringLiteral("<style")));
}

TEST_F(TaskFormTest, MonthPageScreenshot)
{
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 1);
    // Days 3 and 10 exist in every month, so the picture has entries whatever the date of the run.
    AddEntry(QDateTime(first.addDays(2), QTime(9, 30)), QStringLiteral("Планёрка"),
             QStringLiteral("Переговорная 2"));
    AddEntry(QDateTime(first.addDays(9), QTime(14, 0)), QStringLiteral("Поставка"),
             QStringLiteral("Склад <А&Б>"));
    AddEntry(QDateTime(today, QTime(11, 0)), QStringLiteral("Обзор"), QStringLiteral("Отчёт"));
    TTaskForm form(m_folders, m_services);
    form.resize(1280, 860);
    form.show();
    click(form, "ThisMonthButton");
    ASSERT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('|')).toStdString();
    // Lets pending layout and paint events run before the window is grabbed.
    QApplication::processEvents();
    auto *browser = form.findChild<QTextBrowser *>(QStringLiteral("WebBrowser1"));
    // The plain text shows the brackets and ampersand again, so they were escaped in the page and
    // not taken for markup.
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Склад <А&Б>")));
    EXPECT_TRUE(SaveScreenshot(form.grab(), QStringLiteral("quenby_month.png")));
}

} // namespace

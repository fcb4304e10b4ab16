/*
 * Runs the schedule viewer's window. A button executes its action, whose handler goes through
 * runPage and runAction to build the HTML with TSchedulePages, and ShowPage writes it to the page
 * file and loads it into the browser. The timer executes the action in m_current again, so buttons
 * and refresh share one path. The query and the connection are tied by the connection name, which
 * lets OpenScheduleConnection replace the connection while the query stays. Failures while
 * building a page or connecting end in errorBox.
 */
#include "quenby/task_form.h"

#include "platform/db/db_error.h"
#include "platform/engine/database.h"
#include "platform/engine/dbtables.h"
#include "platform/gui/actions.h"
#include "platform/rtl/streams.h"
#include "platform/system/atomic_file.h"
#include "quenby/schedule_pages.h"
#include "quenby/settings_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

LV_PUBLISHED(TTaskForm, TForm) {}

namespace {

constexpr int kMsecsPerMinute = 60000;

QByteArray frameFile(const QString &path)
{
    TMemoryStream stream;
    stream.LoadFromFile(path);
    return stream.Bytes();
}

} // namespace

TTaskForm::TTaskForm(const TQuenbyFolders &folders, TTaskFormServices services)
    : TForm(nullptr), m_folders(folders), m_services(std::move(services))
{
    setObjectName(QStringLiteral("TaskForm"));
    SetName(QStringLiteral("TaskForm"));
    SetCaption(QStringLiteral("Расписание"));
    resize(1000, 700);

    m_query = new TQuery(this);
    // The same name is given to the TDatabase in OpenScheduleConnection; the query finds its
    // connection by it, so it can be made before there is one.
    m_query->SetDatabaseName(QString::fromLatin1(kScheduleConnectionName));
    m_query->SetSQLText(ScheduleQueryText().join(QLatin1Char('\n')));

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    // makeAction puts its buttons into this layout and its panel, so both must exist before the
    // first call.
    m_buttons = new QVBoxLayout(panel);
    m_buttons->setContentsMargins(4, 4, 4, 4);

    makeAction("PrevMonthAction", QStringLiteral("Прошлый месяц"),
               [this] { PrevMonthActionExecute(); });
    makeAction("PrevWeekAction", QStringLiteral("Прошлая неделя"),
               [this] { PrevWeekActionExecute(); });
    makeAction("YesterdayAction", QStringLiteral("Вчера"), [this] { YesterdayActionExecute(); });
    // Kept because FormCreate makes it the action that the timer repeats at first.
    m_today =
        makeAction("TodayAction", QStringLiteral("Сегодня"), [this] { TodayActionExecute(); });
    makeAction("TomorrowAction", QStringLiteral("Завтра"), [this] { TomorrowActionExecute(); });
    makeAction("ThisWeekAction", QStringLiteral("Текущая неделя"),
               [this] { ThisWeekActionExecute(); });
    makeAction("ThisMonthAction", QStringLiteral("Текущий месяц"),
               [this] { ThisMonthActionExecute(); });

    m_buttons->addSpacing(12);
    auto *refreshLabel = new QLabel(QStringLiteral("Обновление, мин:"), panel);
    m_refresh = new QSpinBox(panel);
    m_refresh->setObjectName(QStringLiteral("Edit1"));
    m_refresh->setRange(1, 60);
    m_refresh->setValue(1);
    refreshLabel->setBuddy(m_refresh);
    m_buttons->addWidget(refreshLabel);
    m_buttons->addWidget(m_refresh);
    // Connected after setValue, since Edit1Change uses m_timer, which is not made yet at this
    // point.
    connect(m_refresh, &QSpinBox::valueChanged, this, [this] { Edit1Change(); });

    auto *settings = new QPushButton(QStringLiteral("Настройка"), panel);
    settings->setObjectName(QStringLiteral("Button2"));
    connect(settings, &QPushButton::clicked, this, [this] { Button2Click(); });
    m_buttons->addWidget(settings);
    m_buttons->addStretch();
    makeAction("ExitAction", QStringLiteral("Выход"), [this] { ExitActionExecute(); });

    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("WebBrowser1"));
    m_browser->setOpenExternalLinks(false);
    // The browser follows links itself, which the day numbers of the month's calendar rely on.
    m_browser->setOpenLinks(true);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);
    layout->addWidget(m_browser, 1);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("TaskTimer"));
    connect(m_timer, &QTimer::timeout, this, [this] { TaskTimerTimer(); });

    // Comes last: it may show a page and starts the timer, so the query, browser and timer must be
    // there.
    FormCreate();
}

TTaskForm::~TTaskForm()
{
    // Runs while the form's children still exist, so the query can be closed before its connection
    // is deleted.
    FormDestroy();
}

// Makes an action and its button. The action's name is the key by which runPage finds it again, so
// both places must spell it alike. The handler is copied into the action and so outlives this
// call.
TAction *TTaskForm::makeAction(const char *name, const QString &caption,
                               const std::function<void()> &handler)
{
    auto *action = new TAction(this);
    const QString actionName = QString::fromLatin1(name);
    action->SetName(actionName);
    action->SetCaption(caption);
    action->OnExecute = [handler](TObject *) { handler(); };

    auto *button = new QPushButton(caption, m_buttons->parentWidget());
    QString buttonName = actionName;
    // "TodayAction" gives the button name "TodayButton".
    buttonName.replace(QStringLiteral("Action"), QStringLiteral("Button"));
    button->setObjectName(buttonName);
    // The click goes through the action instead of calling the handler, just as the timer does.
    connect(button, &QPushButton::clicked, this, [action] { action->Execute(); });
    m_buttons->addWidget(button);
    return action;
}

void TTaskForm::FormCreate()
{
    m_settings = new TOKBottomDlg(m_folders);
    // Reparenting with the old window flags keeps the dialog a window of its own; without them it
    // would become a plain child widget inside the form.
    m_settings->setParent(this, m_settings->windowFlags());
    m_settings->OnError = [this](const QString &text) { errorBox(text); };
    setFont(QApplication::font("QMenu"));
    m_pageFile = m_folders.PageFile();
    // The dialog, its error handler and the page file name are set before this, as connecting may
    // show the dialog and the page needs the name.
    if (OpenScheduleConnection()) TodayActionExecute();
    // Set also when connecting or showing the page failed, so the timer has an action to try
    // again.
    m_current = m_today;
    Edit1Change();
    m_timer->start();
}

void TTaskForm::FormDestroy()
{
    if (m_timer) m_timer->stop();
    closeConnection();
}

void TTaskForm::runAction(TAction *action, const std::function<QString()> &page)
{
    try {
        // The body is built in full before ShowPage runs, so a failing query leaves the page file
        // as it was. m_current changes only after success: when the month fails while the week is
        // shown, the timer goes on with the week.
        ShowPage(page());
        m_current = action;
    } catch (const EDatabaseError &e) {
        errorBox(QStringLiteral("Проверьте настройки БД\n") + e.Message());
    } catch (const Exception &e) {
        errorBox(e.Message());
    } catch (const std::exception &e) {
        errorBox(QString::fromUtf8(e.what()));
    }
}

void TTaskForm::runPage(const char *actionName, const TPageBuilder &build)
{
    // The cast is unchecked, so the name must be one given to makeAction.
    auto *action = static_cast<TAction *>(FindComponent(QString::fromLatin1(actionName)));
    // `build` may be captured by reference because runAction calls the lambda before it returns.
    // The date is taken on each run, so a refresh after midnight moves on to the new day.
    runAction(action, [this, &build] {
        TSchedulePages pages(*m_query);
        return build(pages, Date());
    });
}

void TTaskForm::PrevMonthActionExecute()
{
    runPage("PrevMonthAction", [](TSchedulePages &p, TDateTime today) {
        // On 15 March this is the last day of February, and MonthPage shows the month that holds
        // it.
        return p.MonthPage(FirstOfMonth(today) - 1);
    });
}

void TTaskForm::PrevWeekActionExecute()
{
    runPage("PrevWeekAction", [](TSchedulePages &p, TDateTime today) {
        // The day before this week's Monday is last week's Sunday, which WeekPage takes back to
        // its own Monday. Greying follows today's month: on Wednesday 3 April, the week of 25 to
        // 31 March is all grey.
        return p.WeekPage(MondayOf(today) - 1, today);
    });
}

void TTaskForm::YesterdayActionExecute()
{
    runPage("YesterdayAction",
            [](TSchedulePages &p, TDateTime today) { return p.DayPage(today - 1); });
}

void TTaskForm::TodayActionExecute()
{
    runPage("TodayAction", [](TSchedulePages &p, TDateTime today) { return p.DayPage(today); });
}

void TTaskForm::TomorrowActionExecute()
{
    runPage("TomorrowAction",
            [](TSchedulePages &p, TDateTime today) { return p.DayPage(today + 1); });
}

void TTaskForm::ThisWeekActionExecute()
{
    runPage("ThisWeekAction",
            [](TSchedulePages &p, TDateTime today) { return p.WeekPage(today, today); });
}

void TTaskForm::ThisMonthActionExecute()
{
    runPage("ThisMonthAction",
            [](TSchedulePages &p, TDateTime today) { return p.MonthPage(today); });
}

void TTaskForm::ExitActionExecute()
{
    close();
}

void TTaskForm::TaskTimerTimer()
{
    // Executing the action builds the page anew from the database, with the current date.
    if (m_current) m_current->Execute();
}

void TTaskForm::Edit1Change()
{
    // The spin box allows 1 to 60, so the interval lies between 60000 and 3600000 ms. Changing it
    // on a running timer starts the wait afresh.
    m_timer->setInterval(m_refresh->value() * kMsecsPerMinute);
}

void TTaskForm::Button2Click()
{
    if (m_services.RunSettingsDialog)
        m_services.RunSettingsDialog(*m_settings);
    else
        m_settings->exec();
    // The dialog's result is not looked at, so Cancel reconnects too. The page itself is redrawn
    // by the next timer tick or button.
    OpenScheduleConnection();
}

void TTaskForm::closeConnection()
{
    if (!m_connection) return;
    // The query is closed first, as it reads through this connection. The pointer is cleared at
    // the end, so a second call does nothing.
    m_query->Close();
    m_connection->Close();
    delete m_connection;
    m_connection = nullptr;
}

bool TTaskForm::OpenScheduleConnection()
{
    // A new connection replaces the old one, which is closed first.
    closeConnection();
    try {
        const TScheduleLogin login = ReadScheduleLogin(m_folders.SettingsFileToRead());
        // One missing value is enough to show the dialog. Its result is not checked; after Cancel
        // the connection is tried with what the file holds.
        if (login.Database.isEmpty() || login.User_Name.isEmpty() || login.Password.isEmpty()) {
            if (m_services.RunSettingsDialog)
                m_services.RunSettingsDialog(*m_settings);
            else
                m_settings->exec();
        }
        auto *db = new TDatabase(this);
        // Stored before Open, so that a connection that fails to open is still found and deleted
        // by the next closeConnection.
        m_connection = db;
        db->SetDatabaseName(QString::fromLatin1(kScheduleConnectionName));
        db->SetDriverName(QStringLiteral("INTRBASE"));
        db->SetLoginPrompt(false);
        // The file is looked up and read again because the dialog may just have changed it, or
        // made the user's file that now takes precedence.
        const TConnectParams params = ScheduleConnectParams(m_folders.SettingsFileToRead());
        for (auto it = params.begin(); it != params.end(); ++it)
            db->Params().SetValues(it.key(), it.value());
        db->Open();
        return true;
    } catch (const EDatabaseError &e) {
        errorBox(QStringLiteral("Проверьте настройки базы данных.\n") + e.Message());
    } catch (const Exception &e) {
        errorBox(e.Message());
    } catch (const std::exception &e) {
        errorBox(QString::fromUtf8(e.what()));
    }
    return false;
}

void TTaskForm::ShowPage(const QString &body)
{
    // Both frame files are read before anything is written, so a missing one leaves the old page
    // in place.
    QByteArray page = frameFile(m_folders.ProgramFile(QStringLiteral("top.html")));
    const QByteArray bottom = frameFile(m_folders.ProgramFile(QStringLiteral("bot.html")));
    // Adds a line break only where a non-empty top part lacks one, so the body starts on its own
    // line.
    if (!page.isEmpty() && !page.endsWith('\n')) page += "\r\n";
    page += body.toUtf8();
    page += "\r\n";
    page += bottom;
    WriteFileAtomically(m_pageFile, page);

    const QUrl url = QUrl::fromLocalFile(m_pageFile);
    if (m_browser->source() == url)
        m_browser->reload();
    else
        m_browser->setSource(url);
}

void TTaskForm::errorBox(const QString &text)
{
    // A supplied handler replaces the message box entirely, which lets the window run without a
    // modal stop.
    if (m_services.ErrorBox) {
        m_services.ErrorBox(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Ошибка"), text);
    box.exec();
}

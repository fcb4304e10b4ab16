#pragma once
// The schedule viewer's main window: a browser showing the generated page, and a panel of
// buttons choosing the period, the refresh interval, the settings and exit. A timer runs the
// last chosen period again, so that the page follows changes of the schedule table.

#include "platform/gui/forms.h"
#include "platform/rtl/datetime.h"
#include "quenby/quenby_files.h"

#include <QString>
#include <functional>

class QSpinBox;
class QTextBrowser;
class QTimer;
class QVBoxLayout;
class TAction;
class TDatabase;
class TOKBottomDlg;
class TQuery;
class TSchedulePages;

/// What the window asks of the desktop; a test replaces them. Left empty, errors show in a
/// message box and the settings dialog runs modally.
struct TTaskFormServices {
    std::function<void(const QString &text)> ErrorBox;
    /// Shows the settings dialog modally; answers its result.
    std::function<int(TOKBottomDlg &dialog)> RunSettingsDialog;
};

/// Widgets (object names): WebBrowser1, Edit1 (refresh minutes), Button2 (settings), a
/// button per action named after it with "Button" for "Action" (TodayButton...), TaskTimer.
/// Actions (component names): PrevMonthAction, PrevWeekAction, YesterdayAction, TodayAction,
/// TomorrowAction, ThisWeekAction, ThisMonthAction, ExitAction.
class TTaskForm : public TForm {
    LV_CLASS(TTaskForm)

public:
    /// Runs FormCreate: connects and shows today's page when it can.
    explicit TTaskForm(const TQuenbyFolders &folders, TTaskFormServices services = {});
    ~TTaskForm() override;

    void FormCreate();
    void FormDestroy();

    void PrevMonthActionExecute();
    void PrevWeekActionExecute();
    void YesterdayActionExecute();
    void TodayActionExecute();
    void TomorrowActionExecute();
    void ThisWeekActionExecute();
    void ThisMonthActionExecute();
    void ExitActionExecute();
    void TaskTimerTimer();
    void Edit1Change();
    void Button2Click();

    /// Drops the connection there is and makes a new one from the settings file (the settings
    /// dialog first when a login value is missing). False after showing the failure.
    bool OpenScheduleConnection();
    /// Saves "top.html", `body` and "bot.html" as the page file and shows it. Raises
    /// EFOpenError or EOSError when a frame file cannot be read or the page not written.
    void ShowPage(const QString &body);

    TAction *CurrentAction() const { return m_current; }
    TDatabase *Connection() const { return m_connection; }
    QString PageFile() const { return m_pageFile; }
    TOKBottomDlg *SettingsDialog() const { return m_settings; }
    QTimer *TaskTimer() const { return m_timer; }

private:
    using TPageBuilder = std::function<QString(TSchedulePages &pages, TDateTime today)>;
    TAction *makeAction(const char *name, const QString &caption,
                        const std::function<void()> &handler);
    /// Builds and shows a page; on success the action becomes the current one.
    void runAction(TAction *action, const std::function<QString()> &page);
    void runPage(const char *actionName, const TPageBuilder &build);
    void errorBox(const QString &text);
    void closeConnection();

    TQuenbyFolders m_folders;
    TTaskFormServices m_services;
    QString m_pageFile;
    TOKBottomDlg *m_settings = nullptr;
    TDatabase *m_connection = nullptr;
    TQuery *m_query = nullptr;
    TAction *m_current = nullptr;
    TAction *m_today = nullptr;
    QTextBrowser *m_browser = nullptr;
    QSpinBox *m_refresh = nullptr;
    QTimer *m_timer = nullptr;
    QVBoxLayout *m_buttons = nullptr;
};

#pragma once
// The window of the database installation program: it restores the application's database
// from the backup shipped beside it, or with "/Modify" runs "modify.sql" against the database
// the registry records, and at start hands the tuning service's setup its run.

#include "installtools/ibserver/interbase_server.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QGroupBox;

/// The built-in English message table (26 rows).
QStringList GrindleBuiltInMessages();

/// How the window was started: the program's folder and file name (for its language file
/// "<name>.rus"), and the command-line arguments after the program.
struct TGrindleStart {
    QString ProgramFolder;
    QString ProgramName = QStringLiteral("grindle");
    QStringList Arguments;
};

/// Kinds of message boxes the window shows.
enum class TGrindleBox { Information, Warning, Error, Question };

class TMainForm : public QWidget {
    Q_OBJECT

public:
    /// Shows a box; answers true for Yes (questions) or OK.
    using TMessageBoxHook =
        std::function<bool(TGrindleBox kind, const QString &text, const QString &caption)>;
    /// Asks for a database file; empty when cancelled.
    using TSaveDialogHook = std::function<QString(const QString &proposed)>;

    /// Runs the start steps (FormCreate); message boxes of the start go to `messageBox`
    /// (a standard box when empty).
    explicit TMainForm(const TGrindleStart &start, TMessageBoxHook messageBox = {},
                       QWidget *parent = nullptr);
    ~TMainForm() override;

    TMessageBoxHook MessageBox;
    TSaveDialogHook SaveDialog;
    /// Milliseconds to wait after starting the server and after a restore or modify.
    int SettleMs = 500;

    bool ModifyMode() const { return m_modify; }
    bool SettingsLoaded() const { return m_settingsLoaded; }
    const QStringList &Messages() const { return m_messages; }
    QString BackupPath() const { return m_backupPath; }
    QString ApplicationName() const { return m_name; }

    // Handlers, named as the window's events.
    void DBNameEditChange();
    void ChooseButtonClick();
    void ExitButtonClick();
    void CreateButtonClick();

private:
    void FormCreate();
    void BuildWidgets();
    bool ShowBox(TGrindleBox kind, const QString &text, const QString &caption);
    QString Row(int row) const;
    void CreateDatabase(const QString &path, const QString &user, const QString &password);
    void ModifyDatabase(const QString &path, const QString &user, const QString &password);

    TGrindleStart m_start;
    TServerSettings m_server;
    QStringList m_messages;
    bool m_modify = false;
    bool m_settingsLoaded = false;
    QString m_name;
    QString m_label;
    QString m_backupPath;

    QLabel *m_picture = nullptr;
    QGroupBox *m_group = nullptr;
    QLabel *m_dbNameLabel = nullptr;
    QLabel *m_userLabel = nullptr;
    QLabel *m_passwordLabel = nullptr;
    QLineEdit *m_dbName = nullptr;
    QPushButton *m_choose = nullptr;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
    QPlainTextEdit *m_log = nullptr;
    QPushButton *m_action = nullptr;
    QPushButton *m_exit = nullptr;
};

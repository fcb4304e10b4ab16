/*
 * Drives the installation window through a start phase and a button phase. The constructor builds
 * widgets, then FormCreate loads the message table, picks create or modify mode from the
 * arguments, reads settings.ini and proposes a database path. The action button stays off until
 * the settings are loaded and the three fields are filled. A click checks the server and the file,
 * then hands over to CreateDatabase or ModifyDatabase, which do the work through the functions of
 * grindle_tasks.cpp and report its end with a message box. Texts are looked up by row number, so
 * the message table and the code must keep the same order.
 */
#include "installtools/grindle/grindle_form.h"

#include "installtools/grindle/grindle_tasks.h"
#include "installtools/ibserver/server_services.h"
#include "installtools/qevcode/message_table.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/system/ini_files.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

// The position in this list is the only key to a text, so a row may not be moved or removed
// without changing the Row calls. Equal texts such as rows 7 and 14, or 11 and 17, stay separate
// because the two modes have their own numbers. The %s marks are filled in order: rows 8 and 15
// take the database path first and the exit button's caption second.
QStringList GrindleBuiltInMessages()
{
    return {
        QStringLiteral("Could not find setings file %s, required to create or modify database."),
        QStringLiteral("Execute"),
        QStringLiteral("Modify \"%s\" application database"),
        QStringLiteral("Attention!!! Modifying the database can take several seconds to several "
                       "minutes depending on your computer's perfomance."),
        QStringLiteral("Create"),
        QStringLiteral("Create \"%s\" application database"),
        QStringLiteral("Attention!!! Creating the database can take several seconds to several "
                       "minutes depending on database size and your computer's perfomance."),
        QStringLiteral(
            "Could not find Interbase database server required to create or modify the database."),
        QStringLiteral("Finished database modification. Database filename: %s. Press \"%s\" to "
                       "exit application."),
        QStringLiteral("Database modified"),
        QStringLiteral(
            "Error occured while modifying database %s. Database file was not modified."),
        QStringLiteral("Error"),
        QStringLiteral("Could not find database backup file %s, required to create application "
                       "database."),
        QStringLiteral("Error creating destination directory %s."),
        QStringLiteral(
            "Could not find Interbase database server required to create or modify the database."),
        QStringLiteral("Finished database creation. Database filename: %s. To exit application "
                       "press \"%s\"."),
        QStringLiteral("Error occured while creating database %s. Database file was not created."),
        QStringLiteral("Error"),
        QStringLiteral("File does not exist: %s."),
        QStringLiteral("File already exists: %s. Do you want to replace it?"),
        QStringLiteral("Database created"),
        QStringLiteral("Database parameters"),
        QStringLiteral("Database full filename"),
        QStringLiteral("Database server username"),
        QStringLiteral("Database server user password"),
        QStringLiteral("Exit"),
    };
}

namespace {

// The picture on the left: a drawn database drum, as the program ships no image files.
QPixmap DatabasePicture()
{
    QPixmap pm(96, 240);
    pm.fill(QColor(0x1f, 0x3a, 0x5f));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor body(0xd8, 0xe4, 0xf0);
    const QColor edge(0x8a, 0xa4, 0xc0);
    // The sections start at 70, 104 and 138. Each one reaches 42 pixels down but the next starts
    // after 34, so the lower section is painted over the last 8 pixels of the one above; the
    // drawing order from top to bottom matters.
    for (int i = 0; i < 3; ++i) {
        const int top = 70 + i * 34;
        p.setPen(QPen(edge, 2));
        p.setBrush(body);
        p.drawRect(18, top + 8, 60, 26);
        p.drawEllipse(18, top + 26, 60, 16);
        // A second fill without a pen covers the upper arc of the bottom ellipse, which would
        // otherwise cross the body. It also touches the side edges, so those are drawn again
        // afterwards, and the lid comes last to lie over the body's upper edge.
        p.setPen(Qt::NoPen);
        p.drawRect(19, top + 9, 59, 25);
        p.setPen(QPen(edge, 2));
        p.drawLine(18, top + 8, 18, top + 34);
        p.drawLine(78, top + 8, 78, top + 34);
        p.drawEllipse(18, top, 60, 16);
    }
    return pm;
}

} // namespace

// The message box hook is a constructor argument because FormCreate may already show errors; one
// assigned later would miss them. SaveDialog and SettleMs can still be set afterwards, as they are
// first used by a click. BuildWidgets has to run before FormCreate, which writes into the widgets.
TMainForm::TMainForm(const TGrindleStart &start, TMessageBoxHook messageBox, QWidget *parent)
    : QWidget(parent), MessageBox(std::move(messageBox)), m_start(start)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Database install"));
    BuildWidgets();
    FormCreate();
}

TMainForm::~TMainForm() = default;

// Most captions are left blank here, since their texts come from the message table that FormCreate
// loads later. Every widget gets the window or the group box as its parent, directly or through a
// layout, so Qt deletes them with the window.
void TMainForm::BuildWidgets()
{
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("Picture"));
    m_picture->setPixmap(DatabasePicture());
    m_picture->setAlignment(Qt::AlignTop);

    m_group = new QGroupBox(this);
    m_group->setObjectName(QStringLiteral("DatabaseGroup"));
    m_dbNameLabel = new QLabel(m_group);
    m_dbName = new QLineEdit(m_group);
    m_dbName->setObjectName(QStringLiteral("DBNameEdit"));
    // The path cannot be typed; it changes only through setText in FormCreate and
    // ChooseButtonClick.
    m_dbName->setReadOnly(true);
    m_choose = new QPushButton(QStringLiteral("..."), m_group);
    m_choose->setObjectName(QStringLiteral("ChooseButton"));
    m_choose->setFixedWidth(32);
    m_userLabel = new QLabel(m_group);
    m_user = new QLineEdit(QString::fromLatin1(kServerAdminUser), m_group);
    m_user->setObjectName(QStringLiteral("UserNameEdit"));
    m_passwordLabel = new QLabel(m_group);
    m_password = new QLineEdit(DefaultAdminPassword(), m_group);
    m_password->setObjectName(QStringLiteral("PasswordEdit"));
    m_password->setEchoMode(QLineEdit::Password);
    m_log = new QPlainTextEdit(m_group);
    m_log->setObjectName(QStringLiteral("LogMemo"));
    m_log->setReadOnly(true);
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto *grid = new QGridLayout(m_group);
    grid->addWidget(m_dbNameLabel, 0, 0, 1, 2);
    grid->addWidget(m_dbName, 1, 0);
    grid->addWidget(m_choose, 1, 1);
    grid->addWidget(m_userLabel, 2, 0, 1, 2);
    grid->addWidget(m_user, 3, 0, 1, 2);
    grid->addWidget(m_passwordLabel, 4, 0, 1, 2);
    grid->addWidget(m_password, 5, 0, 1, 2);
    grid->addWidget(m_log, 6, 0, 1, 2);

    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("CreateButton"));
    m_action->setDefault(true);
    m_action->setEnabled(false);
    m_exit = new QPushButton(this);
    m_exit->setObjectName(QStringLiteral("ExitButton"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_action);
    buttons->addWidget(m_exit);
    auto *right = new QVBoxLayout;
    right->addWidget(m_group);
    right->addLayout(buttons);
    auto *main = new QHBoxLayout(this);
    main->addWidget(m_picture);
    main->addLayout(right, 1);
    resize(560, 400);

    // textChanged also fires for setText, so a path picked in the dialog updates the action button
    // just as typing in the other two fields does.
    for (QLineEdit *edit : {m_dbName, m_user, m_password})
        connect(edit, &QLineEdit::textChanged, this, [this] { DBNameEditChange(); });
    connect(m_choose, &QPushButton::clicked, this, [this] { ChooseButtonClick(); });
    connect(m_exit, &QPushButton::clicked, this, [this] { ExitButtonClick(); });
    connect(m_action, &QPushButton::clicked, this, [this] { CreateButtonClick(); });
}

// A row outside the table gives an empty text instead of reading past the end: with 26 rows, 25 is
// the last that answers.
QString TMainForm::Row(int row) const
{
    return row >= 0 && row < m_messages.size() ? m_messages[row] : QString();
}

// The hook, when set, replaces the standard boxes completely. Only the answer to a Question steers
// the callers, and there anything other than Yes counts as false.
bool TMainForm::ShowBox(TGrindleBox kind, const QString &text, const QString &caption)
{
    if (MessageBox) return MessageBox(kind, text, caption);
    switch (kind) {
        case TGrindleBox::Question:
            return QMessageBox::warning(this, caption, text, QMessageBox::Yes | QMessageBox::No) ==
                   QMessageBox::Yes;
        case TGrindleBox::Warning:
            QMessageBox::warning(this, caption, text);
            return true;
        case TGrindleBox::Error:
            QMessageBox::critical(this, caption, text);
            return true;
        case TGrindleBox::Information:
            QMessageBox::information(this, caption, text);
            return true;
    }
    return true;
}

// The order of steps matters: the messages are loaded before the settings are checked, because
// that check already words its error from row 0. Both early returns leave m_settingsLoaded false,
// which keeps the action button off whatever is typed, and they also skip RunServiceSetup.
void TMainForm::FormCreate()
{
    const QString folder = QDir(m_start.ProgramFolder).absolutePath() + QLatin1Char('/');
    m_server = ServerSettings();
    try {
        m_messages = LoadMessageTable(folder + m_start.ProgramName + QStringLiteral(".rus"),
                                      GrindleBuiltInMessages());
    } catch (const Exception &e) {
        // With an unreadable language file the window goes on in English, so the captions below
        // still have their rows.
        m_messages = GrindleBuiltInMessages();
        ShowBox(TGrindleBox::Error, e.Message(), windowTitle());
    }
    m_modify = SlashSwitchGiven(m_start.Arguments, QStringLiteral("Modify"));

    m_group->setTitle(Row(21));
    m_dbNameLabel->setText(Row(22) + QLatin1Char(':'));
    m_userLabel->setText(Row(23) + QLatin1Char(':'));
    m_passwordLabel->setText(Row(24) + QLatin1Char(':'));
    m_exit->setText(Row(25));
    m_action->setText(Row(m_modify ? 1 : 4));

    const QString settingsFile = folder + QStringLiteral("settings.ini");
    if (!QFileInfo(settingsFile).isFile()) {
        // Without its settings the window offers nothing but leaving.
        ShowBox(TGrindleBox::Error, Format(Row(0), {settingsFile}), windowTitle());
        m_choose->setEnabled(false);
        return;
    }
    try {
        TMemIniFile ini(settingsFile);
        const QString section = QStringLiteral("general");
        m_name = ini.ReadString(section, QStringLiteral("name"), QString());
        m_label = ini.ReadString(section, QStringLiteral("label"), QString());
        // The entry is taken relative to the program folder, and "." and ".." parts are folded. If
        // it is missing, the result is the folder itself, which CreateDatabase later turns down
        // because it is not a file.
        m_backupPath =
            QDir::cleanPath(folder + ini.ReadString(section, QStringLiteral("backup"), QString()));
    } catch (const Exception &e) {
        ShowBox(TGrindleBox::Error, e.Message(), windowTitle());
        m_choose->setEnabled(false);
        return;
    }
    m_settingsLoaded = true;

    QString path;
    if (m_modify) {
        setWindowTitle(Format(Row(2), {m_label}));
        m_log->setPlainText(Row(3));
        // With no path recorded this is empty, and the action button stays off until a file is
        // chosen.
        path = RecordedDatabasePath(m_name);
    } else {
        setWindowTitle(Format(Row(5), {m_label}));
        m_log->setPlainText(Row(6));
        // Only the last suffix is dropped: a backup named "orders.v2.gbk" proposes "orders.v2.ib".
        // DataFolder is joined without a separator, so it has to end with one.
        path = m_server.DataFolder + QFileInfo(m_backupPath).completeBaseName() +
               QStringLiteral(".ib");
    }
    m_dbName->setText(path);
    // An empty path changes nothing in the empty field and sends no signal, so the button's state
    // is worked out here explicitly.
    DBNameEditChange();

    // The result is not looked at: a refused or failed setup leaves the window usable and shows no
    // box.
    RunServiceSetup(m_server, folder);
}

// Serves all three fields despite its name. It works out the whole condition afresh each time, so
// it does not matter which field changed or in what order.
void TMainForm::DBNameEditChange()
{
    m_action->setEnabled(m_settingsLoaded && !m_dbName->text().isEmpty() &&
                         !m_user->text().isEmpty() && !m_password->text().isEmpty());
}

void TMainForm::ChooseButtonClick()
{
    QString chosen;
    if (SaveDialog) {
        chosen = SaveDialog(m_dbName->text());
    } else {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters({QStringLiteral("Interbase (*.gdb)"),
                               QStringLiteral("Interbase 7.x (*.ib)"),
                               QStringLiteral("Any file (*)")});
        dialog.selectNameFilter(QStringLiteral("Interbase 7.x (*.ib)"));
        // Added to a name typed without a suffix: "orders" becomes "orders.ib".
        dialog.setDefaultSuffix(QStringLiteral("ib"));
        dialog.selectFile(m_dbName->text());
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().first();
    }
    // An empty result means the dialog was cancelled, and the old path stays.
    if (!chosen.isEmpty()) m_dbName->setText(chosen);
}

void TMainForm::ExitButtonClick()
{
    close();
}

void TMainForm::CreateButtonClick()
{
    // The button is off in this state, but the handler is public and can be called directly.
    if (!m_settingsLoaded) return;
    const QString path = m_dbName->text().trimmed();
    const QString user = m_user->text().trimmed();
    const QString password = m_password->text().trimmed();
    const int errorCaption = m_modify ? 11 : 17;
    try {
        // The server is asked whether the file is there, so it must run first.
        if (!EnsureGuardian(m_server, SettleMs)) {
            ShowBox(TGrindleBox::Error, Row(m_modify ? 7 : 14), Row(errorCaption));
            return;
        }
        // Create with no file and modify with a file go straight on. Create over an existing file
        // needs a Yes, and modify without a file stops with a warning.
        const bool exists = ServerDatabaseExists(m_server, path, user, password);
        if (!m_modify && exists &&
            !ShowBox(TGrindleBox::Question, Format(Row(19), {path}), windowTitle()))
            return;
        if (m_modify && !exists) {
            ShowBox(TGrindleBox::Warning, Format(Row(18), {path}), windowTitle());
            return;
        }
    } catch (const Exception &e) {
        ShowBox(TGrindleBox::Error, e.Message(), Row(errorCaption));
        return;
    }
    // The hourglass until the work ends, however it ends.
    struct WaitCursor {
        WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
        ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    } waitCursor;
    // Both functions block the window's thread and catch Exception themselves, so the cursor is
    // restored only after their closing box has been answered.
    if (m_modify)
        ModifyDatabase(path, user, password);
    else
        CreateDatabase(path, user, password);
}

// Every failed step throws, so one handler shows the message and the remaining steps are skipped.
// The registry is written last: a failed restore leaves the path recorded earlier as it was.
void TMainForm::CreateDatabase(const QString &path, const QString &user, const QString &password)
{
    try {
        if (!QFileInfo(m_backupPath).isFile()) throw Exception(Format(Row(12), {m_backupPath}));
        const QString folder = QFileInfo(path).absolutePath();
        // mkpath's own result is dropped; the second isDir test decides, and it also catches a
        // plain file standing where the folder should be.
        if (!QFileInfo(folder).isDir()) QDir().mkpath(folder);
        if (!QFileInfo(folder).isDir()) throw Exception(Format(Row(13), {folder}));
        // Checked again although the click did so, because the question box may have stood open in
        // between.
        if (!EnsureGuardian(m_server, SettleMs)) throw Exception(Row(14));

        TRestoreRequest request;
        request.BackupFile = m_backupPath;
        request.DatabaseFile = path;
        request.UserName = user;
        request.Password = password;
        // Removes the opening notice or the lines of an earlier run, so the log holds this restore
        // only.
        m_log->clear();
        RestoreBackup(m_server, request,
                      [this](const QString &line) { m_log->appendPlainText(line); });

        if (SettleMs > 0) QThread::msleep(ulong(SettleMs));
        // Success is judged by asking the server for the new database, after the settling time,
        // not by the restore call returning.
        if (!ServerDatabaseExists(m_server, path, user, password))
            throw Exception(Format(Row(16), {path}));
        ShowBox(TGrindleBox::Information, Format(Row(15), {path, m_exit->text()}), Row(20));
        RecordDatabase(m_name, path);
    } catch (const Exception &e) {
        ShowBox(TGrindleBox::Error, e.Message(), Row(17));
    }
}

// The script is read completely before RunModifyScript is entered, so an unreadable file fails
// before a connection is made. The recorded path in the registry is left alone.
void TMainForm::ModifyDatabase(const QString &path, const QString &user, const QString &password)
{
    try {
        if (!EnsureGuardian(m_server, SettleMs)) throw Exception(Row(7));
        const QString script =
            QDir(m_start.ProgramFolder).absoluteFilePath(QStringLiteral("modify.sql"));
        RunModifyScript(m_server, path, user, password, ReadScriptStatements(script));
        if (SettleMs > 0) QThread::msleep(ulong(SettleMs));
        ShowBox(TGrindleBox::Information, Format(Row(8), {path, m_exit->text()}), Row(9));
    } catch (const Exception &e) {
        ShowBox(TGrindleBox::Error, e.Message(), Row(11));
    }
}

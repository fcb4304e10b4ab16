// Where the schedule viewer keeps its files, the settings file and the settings dialog.

#include "platform/system/ini_files.h"
#include "platform/system/registry.h"
#include "platform/system/system_paths.h"
#include "quenby/quenby_files.h"
#include "quenby/settings_dialog.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Returns the permission bits, including set-user-ID, set-group-ID and sticky. Uses EXPECT because
// gtest's ASSERT macros need a void function; if stat fails, the zeroed struct gives 0, which
// matches no mode the tests expect.
unsigned modeOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// Replaces the whole file. The text is on disk when this returns, because the QFile closes as it
// goes out of scope. A failed ASSERT leaves only this function, so the calling test carries on.
void writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Gives each test its own program and user folders and an empty registry. Unlike the program
// folder, the user folder is only named and not created, so code that writes there has to make it.
class QuenbyFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_folders.ProgramFolder = m_dir.filePath(QStringLiteral("program"));
        m_folders.UserFolder = m_dir.filePath(QStringLiteral("user"));
        ASSERT_TRUE(QDir().mkpath(m_folders.ProgramFolder));
        // The settings dialog looks in the registry for a database; this keeps it away from the
        // real user's values.
        SetUserRegistryFolder(m_dir.filePath(QStringLiteral("registry")));
    }
    void TearDown() override { SetUserRegistryFolder(QString()); }

    QTemporaryDir m_dir;
    // Tests may change a folder after set-up: the file paths are worked out at each call from the
    // folders as they are then.
    TQuenbyFolders m_folders;
};

TEST_F(QuenbyFilesTest, AWritableProgramFolderHoldsSettingsAndPage)
{
    // The fixture has created this folder, so it takes both the settings and the page, and the
    // user folder is not used.
    EXPECT_TRUE(m_folders.ProgramFolderWritable());
    const QString program = m_folders.ProgramFolder + QLatin1Char('/');
    EXPECT_EQ(m_folders.SettingsFileToRead(), program + QStringLiteral("settings.ini"));
    EXPECT_EQ(m_folders.SettingsFileToWrite(), program + QStringLiteral("settings.ini"));
    EXPECT_EQ(m_folders.PageFile(), program + QStringLiteral("task.html"));
    EXPECT_EQ(m_folders.ProgramFile(QStringLiteral("top.html")),
              program + QStringLiteral("top.html"));
}

TEST_F(QuenbyFilesTest, WithoutAWritableProgramFolderTheUsersFolderTakesTheWrittenFiles)
{
    // A folder that does not exist cannot be written (root may write any folder that does).
    m_folders.ProgramFolder = m_dir.filePath(QStringLiteral("missing"));
    const QString user = m_folders.UserFolder + QLatin1Char('/');
    EXPECT_FALSE(m_folders.ProgramFolderWritable());
    EXPECT_EQ(m_folders.SettingsFileToWrite(), user + QStringLiteral("settings.ini"));
    EXPECT_EQ(m_folders.PageFile(), user + QStringLiteral("task.html"));
    // The program folder's settings are read until the user has their own.
    EXPECT_EQ(m_folders.SettingsFileToRead(),
              m_folders.ProgramFolder + QStringLiteral("/settings.ini"));
    // Writing also has to create the user folder, which does not exist yet.
    WriteScheduleLogin(m_folders.SettingsFileToWrite(),
                       {QStringLiteral("h:/d.fdb"), QStringLiteral("u"), QStringLiteral("p")});
    // The same call now gives another answer, because the user's own file has come into being.
    EXPECT_EQ(m_folders.SettingsFileToRead(), user + QStringLiteral("settings.ini"));
    EXPECT_EQ(ReadScheduleLogin(m_folders.SettingsFileToRead()).Database,
              QStringLiteral("h:/d.fdb"));
    // Frames are always the program's.
    EXPECT_EQ(m_folders.ProgramFile(QStringLiteral("bot.html")),
              m_folders.ProgramFolder + QStringLiteral("/bot.html"));
}

TEST_F(QuenbyFilesTest, TheLoginIsWrittenPrivatelyAndKeepsTheOtherLines)
{
    const QString file = m_folders.SettingsFileToWrite();
    // Holds what a careless rewrite would lose: a leading comment, another key in the login's
    // section and a section of its own.
    writeText(file, "; shipped settings\r\n[LumivaneTask]\r\nDatabase=old\r\nLock_Timeout=3\r\n"
                    "[Other]\r\nKey=1\r\n");
    // Opens the file to others first, so that 0600 afterwards shows that writing tightens the mode
    // of an existing file as well.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);

    WriteScheduleLogin(file, {QStringLiteral("127.0.0.1:/srv/sched.fdb"), QStringLiteral("ANNA"),
                              QStringLiteral("s3cret")});
    EXPECT_EQ(modeOf(file), 0600u);
    const TScheduleLogin back = ReadScheduleLogin(file);
    EXPECT_EQ(back.Database, QStringLiteral("127.0.0.1:/srv/sched.fdb"));
    EXPECT_EQ(back.User_Name, QStringLiteral("ANNA"));
    EXPECT_EQ(back.Password, QStringLiteral("s3cret"));
    TMemIniFile ini(file);
    // This section and the Lock_Timeout below are not part of the login and must come through
    // unchanged.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Other"), QStringLiteral("Key"), QString()),
              QStringLiteral("1"));
    EXPECT_EQ(
        ini.ReadString(QStringLiteral("LumivaneTask"), QStringLiteral("Lock_Timeout"), QString()),
        QStringLiteral("3"));
    EXPECT_EQ(ini.GetStrings().first(), QStringLiteral("; shipped settings"));

    // A new file is private from the start.
    const QString fresh = m_dir.filePath(QStringLiteral("new/settings.ini"));
    // The folder new does not exist either, so it has to be created along with the file.
    WriteScheduleLogin(fresh, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    EXPECT_EQ(modeOf(fresh), 0600u);
}

TEST_F(QuenbyFilesTest, SettingsBecomeTheEnginesConnectionParameters)
{
    // A Database setting and the name of the connection parameter that must carry it. Text with a
    // host in front of a colon goes to SERVER NAME, even when a port follows the host after a
    // slash; a plain path or file name goes to PATH.
    struct Case {
        const char *Database;
        const char *Key;
    } cases[] = {
        {"127.0.0.1:/srv/sched.fdb", "SERVER NAME"},
        {"db-host/3051:/srv/sched.fdb", "SERVER NAME"},
        {"/srv/sched.fdb", "PATH"},
        {"sched.fdb", "PATH"},
    };
    const QString file = m_folders.SettingsFileToWrite();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Database);
        writeText(file, QByteArray("[LumivaneTask]\nDatabase=") + c.Database +
                            "\nUser_Name=ANNA\nPassword=pw\nLock_Timeout=2\n[Other]\nX=1\n");
        const TConnectParams params = ScheduleConnectParams(file);
        EXPECT_EQ(params.value(QString::fromLatin1(c.Key)), QString::fromLatin1(c.Database));
        EXPECT_EQ(params.value(QStringLiteral("USER NAME")), QStringLiteral("ANNA"));
        EXPECT_EQ(params.value(QStringLiteral("PASSWORD")), QStringLiteral("pw"));
        EXPECT_EQ(params.value(QStringLiteral("LOCK TIMEOUT")), QStringLiteral("2"));
        // Database, user, password and lock timeout make four. A fifth would mean that the key of
        // section Other got in, or that both SERVER NAME and PATH were set.
        EXPECT_EQ(params.size(), 4);
    }
}

TEST_F(QuenbyFilesTest, TheDialogProposesTheRegistrysDatabaseAndSavesItsEdits)
{
    {
        // The inner scope ends this object before the dialog does its own reading.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Lumivane Group\\Schedule"), true));
        reg.WriteString(QStringLiteral("Database"), QStringLiteral("127.0.0.1:/reg/sched.fdb"));
    }
    // The file has a user but no database, so the dialog has to take the database from the
    // registry and the user from here.
    writeText(m_folders.SettingsFileToWrite(), "[LumivaneTask]\nUser_Name=ANNA\n");
    TOKBottomDlg dlg(m_folders);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Настройки программы"));
    auto *database = dlg.findChild<QLineEdit *>(QStringLiteral("DatabaseEdit"));
    auto *user = dlg.findChild<QLineEdit *>(QStringLiteral("UserEdit"));
    auto *password = dlg.findChild<QLineEdit *>(QStringLiteral("PasswordEdit"));
    // findChild returns null for an unknown name, so this must stop the test before the pointers
    // are used.
    ASSERT_TRUE(database && user && password);
    EXPECT_EQ(database->text(), QStringLiteral("127.0.0.1:/reg/sched.fdb"));
    EXPECT_EQ(user->text(), QStringLiteral("ANNA"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

    password->setText(QStringLiteral("pw2"));
    // click() runs the connected slots before it returns, so the result can be checked at once and
    // the dialog need not be shown.
    dlg.findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const TScheduleLogin saved = ReadScheduleLogin(m_folders.SettingsFileToRead());
    // The proposed database was not edited, yet it is saved: OK stores what all the fields show,
    // not only the changes.
    EXPECT_EQ(saved.Database, QStringLiteral("127.0.0.1:/reg/sched.fdb"));
    EXPECT_EQ(saved.Password, QStringLiteral("pw2"));
    // The file was written above with default permissions, so the dialog's save has to make it
    // private.
    EXPECT_EQ(modeOf(m_folders.SettingsFileToRead()), 0600u);

    // A database in the settings wins over the registry's.
    TOKBottomDlg again(m_folders);
    EXPECT_EQ(again.findChild<QLineEdit *>(QStringLiteral("DatabaseEdit"))->text(),
              QStringLiteral("127.0.0.1:/reg/sched.fdb"));
    // This database differs from the registry's, so the text in the dialog shows which source was
    // used. The file also no longer has a user name, which the check after Cancel depends on.
    writeText(m_folders.SettingsFileToWrite(), "[LumivaneTask]\nDatabase=own.fdb\n");
    TOKBottomDlg third(m_folders);
    EXPECT_EQ(third.findChild<QLineEdit *>(QStringLiteral("DatabaseEdit"))->text(),
              QStringLiteral("own.fdb"));

    // Cancel writes nothing.
    third.findChild<QLineEdit *>(QStringLiteral("UserEdit"))->setText(QStringLiteral("other"));
    third.findChild<QPushButton *>(QStringLiteral("CancelBtn"))->click();
    EXPECT_EQ(third.result(), QDialog::Rejected);
    // The name other was typed into the dialog but must not have reached the file.
    EXPECT_TRUE(ReadScheduleLogin(m_folders.SettingsFileToRead()).User_Name.isEmpty());
}

TEST_F(QuenbyFilesTest, ASettingsFileThatCannotBeWrittenIsReportedAndTheDialogStays)
{
    // The dialog is built while the settings file is merely absent; the obstacle comes afterwards,
    // so only saving can run into it.
    TOKBottomDlg dlg(m_folders);
    // A folder where the file should be is in the way.
    ASSERT_TRUE(QDir().mkpath(m_folders.SettingsFileToWrite()));
    QString error;
    // Catches the message in a string, so the test can see that the failure was reported.
    dlg.OnError = [&](const QString &text) { error = text; };
    // Called directly and not through the button; the failed save must come back as a message and
    // not as an exception.
    dlg.OKBtnClick();
    EXPECT_FALSE(error.isEmpty());
    // The dialog must not count as accepted, or the caller would take the settings for saved and
    // the user would lose the input.
    EXPECT_NE(dlg.result(), QDialog::Accepted);
}

} // namespace

// The database installation program's window: start in both modes, its texts, the action
// button, the tuning service's setup, and creating and modifying a database on the loopback
// server.

#include "installtools/grindle/grindle_form.h"
#include "installtools/grindle/grindle_tasks.h"
#include "tests/installtools/install_test_support.h"
#include "tests/installtools/server_backup.h"
#include "tests/platform/rtl/qt_print.h"

#include "platform/engine/firebird_driver.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"
#include "platform/system/registry.h"
#include "tests/screenshots.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUuid>

#include <sys/stat.h>

namespace {

// Exercises the installer window through its widgets, its click handlers and the registry. A
// fixture redirects the registry settings and program folders to temporary places, builds
// TMainForm with a callback that stores each message box in a list and returns a preset answer,
// and the tests then compare boxes, texts and files. Settings, language files and scripts have to
// be written before the form is opened, because the constructor already reads and reports on them.
// Two derived fixtures add a shell script playing the service setup and a real Firebird server
// with a freshly made backup.
struct Box {
    TGrindleBox kind;
    QString text;
    QString caption;
};

// Creates the key when it is missing. The ASSERT leaves just this helper when it fails, so the
// calling test records the failure but carries on.
void WriteServerSetting(const QString &name, const QString &value)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(QString::fromLatin1(kServerSettingsKey), true));
    reg.WriteString(name, value);
}

class GrindleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = dir.path() + QStringLiteral("/program");
        programs = dir.path() + QStringLiteral("/programs");
        QDir().mkpath(program);
        QDir().mkpath(programs);
        // Without this value the setup copy would go under the built-in programs folder instead of
        // the temporary one.
        WriteServerSetting(QStringLiteral("ProgramsFolder"), programs);
        // Written without a closing slash on purpose to the path rules: the proposed name still
        // comes out as /srv/db/app.ib.
        WriteServerSetting(QStringLiteral("DataFolder"), QStringLiteral("/srv/db"));
    }
    // The three values end up in different places: name keys the database's registry entry, label
    // appears in window titles, and backup gives both the file to restore and the proposed
    // database name. A relative backup is resolved against the program folder.
    void WriteSettings(const QString &backup = QStringLiteral("app.gbk"))
    {
        WriteTestFile(program + QStringLiteral("/settings.ini"),
                      "[general]\nname=Ledger\nlabel=Ledger Pro\nbackup=" + backup.toUtf8() + "\n");
    }
    // The callback captures the fixture, so the form must be destroyed before the fixture is; the
    // tests keep it in a local variable. Boxes from several forms go into the same list, hence the
    // clear() calls between steps.
    std::unique_ptr<TMainForm> Open(const QStringList &args = {})
    {
        TGrindleStart start;
        start.ProgramFolder = program;
        start.Arguments = args;
        auto form = std::make_unique<TMainForm>(
            start, [this](TGrindleBox k, const QString &t, const QString &c) {
                boxes.push_back({k, t, c});
                return answer;
            });
        // Set after construction, so it affects the button actions and not the work the
        // constructor has done.
        form->SettleMs = 0;
        return form;
    }
    // Looks the widget up by object name and type, at any depth. A function that returns a value
    // cannot use ASSERT, so a missing widget is reported by EXPECT and null is returned.
    template <typename W>
    W *Find(TMainForm &form, const char *name)
    {
        W *w = form.findChild<W *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Declared first, so it is in place before the other members and is destroyed after them.
    TestRegistry registry;
    QTemporaryDir dir;
    QString program;
    QString programs;
    std::vector<Box> boxes;
    // Returned for each box whatever its kind; it matters for questions, where false means No.
    bool answer = true;
};

TEST_F(GrindleTest, CreateModeProposesTheBackupNameInTheDataFolder)
{
    WriteSettings();
    auto form = Open();
    EXPECT_FALSE(form->ModifyMode());
    EXPECT_TRUE(boxes.empty());
    // The name comes from the backup: app.gbk loses its extension, gains .ib and is placed in the
    // data folder, giving /srv/db/app.ib.
    EXPECT_EQ(Find<QLineEdit>(*form, "DBNameEdit")->text(), QStringLiteral("/srv/db/app.ib"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Create \"Ledger Pro\" application database"));
    EXPECT_EQ(Find<QPushButton>(*form, "CreateButton")->text(), QStringLiteral("Create"));
    // Before any action the log holds row 6 of the message table and nothing else.
    EXPECT_EQ(Find<QPlainTextEdit>(*form, "LogMemo")->toPlainText(), form->Messages()[6]);
    EXPECT_EQ(form->BackupPath(), QDir(program).absolutePath() + QStringLiteral("/app.gbk"));
    EXPECT_EQ(Find<QLineEdit>(*form, "UserNameEdit")->text(), QStringLiteral("SYSDBA"));
    EXPECT_EQ(Find<QLineEdit>(*form, "PasswordEdit")->text(), QStringLiteral("brindocle"));
    EXPECT_EQ(Find<QLineEdit>(*form, "PasswordEdit")->echoMode(), QLineEdit::Password);
}

TEST_F(GrindleTest, ThePasswordOfferedIsASetting)
{
    WriteSettings();
    // Has to precede Open(), since the password field is filled while the form is built.
    WriteServerSetting(QStringLiteral("AdminPassword"), QStringLiteral("quillwort"));
    auto form = Open();
    EXPECT_EQ(Find<QLineEdit>(*form, "PasswordEdit")->text(), QStringLiteral("quillwort"));
}

TEST_F(GrindleTest, OnlyTheSlashSwitchSelectsModifyMode)
{
    WriteSettings();
    {
        // The root key stays at its default here, unlike in WriteServerSetting, which selects
        // HKEY_LOCAL_MACHINE. The inner block closes the key before a form reads it.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(DatabaseRegistryKey(QStringLiteral("Ledger")), true));
        reg.WriteString(QStringLiteral("FileName"), QStringLiteral("/srv/db/ledger.ib"));
    }
    // The switch is compared whole and without regard to case, and it need not be the first
    // argument: "/MODIFY" and "x /modify" count, while "-Modify", "Modify" and "/Modifyx" leave
    // the form in create mode.
    const struct {
        QStringList args;
        bool modify;
    } cases[] = {
        {{QStringLiteral("/Modify")}, true},
        {{QStringLiteral("/modify")}, true},
        {{QStringLiteral("/MODIFY")}, true},
        {{QStringLiteral("-Modify")}, false},
        {{QStringLiteral("Modify")}, false},
        {{QStringLiteral("/Modifyx")}, false},
        {{QStringLiteral("x"), QStringLiteral("/modify")}, true},
        {{}, false},
    };
    for (const auto &c : cases) {
        auto form = Open(c.args);
        EXPECT_EQ(form->ModifyMode(), c.modify) << c.args.join(QLatin1Char(' ')).toStdString();
        if (c.modify) {
            // Modify mode proposes the recorded path, not one derived from the backup name; create
            // mode would have shown /srv/db/app.ib.
            EXPECT_EQ(Find<QLineEdit>(*form, "DBNameEdit")->text(),
                      QStringLiteral("/srv/db/ledger.ib"));
            EXPECT_EQ(Find<QPushButton>(*form, "CreateButton")->text(), QStringLiteral("Execute"));
            EXPECT_EQ(form->windowTitle(),
                      QStringLiteral("Modify \"Ledger Pro\" application database"));
        }
    }
}

TEST_F(GrindleTest, TheActionNeedsPathUserAndPassword)
{
    WriteSettings();
    auto form = Open();
    auto *action = Find<QPushButton>(*form, "CreateButton");
    // Enabled from the start because path, user and password all have proposed values.
    EXPECT_TRUE(action->isEnabled());
    Find<QLineEdit>(*form, "PasswordEdit")->clear();
    EXPECT_FALSE(action->isEnabled());
    // One character is enough; the button tests for presence, not for a correct login.
    Find<QLineEdit>(*form, "PasswordEdit")->setText(QStringLiteral("x"));
    EXPECT_TRUE(action->isEnabled());
    Find<QLineEdit>(*form, "UserNameEdit")->clear();
    EXPECT_FALSE(action->isEnabled());
}

TEST_F(GrindleTest, TheSaveDialogFillsTheDatabasePath)
{
    WriteSettings();
    auto form = Open();
    QString proposed;
    // Replaces the file dialog with a function that notes the path it was offered and returns a
    // choice, so no real dialog blocks the test.
    form->SaveDialog = [&proposed](const QString &p) {
        proposed = p;
        return QStringLiteral("/srv/other/ledger.ib");
    };
    form->ChooseButtonClick();
    EXPECT_EQ(proposed, QStringLiteral("/srv/db/app.ib"));
    EXPECT_EQ(Find<QLineEdit>(*form, "DBNameEdit")->text(), QStringLiteral("/srv/other/ledger.ib"));
    // An empty string stands for a cancelled dialog, after which the path chosen earlier must
    // survive.
    form->SaveDialog = [](const QString &) { return QString(); };
    form->ChooseButtonClick();
    EXPECT_EQ(Find<QLineEdit>(*form, "DBNameEdit")->text(), QStringLiteral("/srv/other/ledger.ib"));
}

TEST_F(GrindleTest, MissingSettingsAreReportedAndNothingCanStart)
{
    // WriteSettings() is left out, so the constructor itself raises the one box.
    auto form = Open();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TGrindleBox::Error);
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("Could not find setings file %1/settings.ini, required to create or "
                             "modify database.")
                  .arg(QDir(program).absolutePath()));
    // With a path typed in, and user and password prefilled, the missing settings are the one
    // reason left for the button to stay disabled.
    Find<QLineEdit>(*form, "DBNameEdit")->setText(QStringLiteral("/srv/db/x.ib"));
    EXPECT_FALSE(Find<QPushButton>(*form, "CreateButton")->isEnabled());
    // Calls the handler directly, past the disabled button, so the handler has to refuse by
    // itself. The box count staying at 1 shows that it neither started nor complained again.
    form->CreateButtonClick();
    EXPECT_EQ(boxes.size(), 1u) << "no create without settings";
}

TEST_F(GrindleTest, ALanguageFileReplacesTheRowsByLineNumber)
{
    WriteSettings();
    QStringList lines;
    // arg() fills %1 and leaves %s for the form to replace. Row 5 thus becomes "Строка 5 %s", and
    // the title reads "Строка 5 Ledger Pro".
    for (int i = 0; i < 26; ++i) lines << QStringLiteral("Строка %1 %s").arg(i);
    lines[25] = QStringLiteral("Выход");
    // The file is in code page 1251 with CRLF line ends. The list must match exactly, so no
    // carriage return may stay on a row and the closing line end may not add a 27th row.
    WriteTestFile(
        program + QStringLiteral("/grindle.rus"),
        CodePageEncode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), 1251));
    auto form = Open();
    EXPECT_EQ(form->Messages(), lines);
    EXPECT_EQ(Find<QPushButton>(*form, "ExitButton")->text(), QStringLiteral("Выход"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Строка 5 Ledger Pro"));
}

TEST_F(GrindleTest, AShortLanguageFileKeepsTheOtherBuiltInRows)
{
    WriteSettings();
    // A single row with a plain line feed: row 0 is replaced and the rows from 1 on keep their
    // built-in text.
    WriteTestFile(program + QStringLiteral("/grindle.rus"),
                  CodePageEncode(QStringLiteral("Ошибка %s\n"), 1251));
    auto form = Open();
    EXPECT_EQ(form->Messages()[0], QStringLiteral("Ошибка %s"));
    EXPECT_EQ(form->Messages().mid(1), GrindleBuiltInMessages().mid(1));
}

TEST_F(GrindleTest, AServerThatCannotStartIsReported)
{
    WriteSettings();
    WriteServerSetting(QStringLiteral("Port"), QStringLiteral("1")); // nobody answers there
    WriteServerSetting(QStringLiteral("ServiceControl"), dir.path() + QStringLiteral("/ctl"));
    // The control program reports success although nothing listens on the port, so the form has to
    // notice that the server still does not answer and show row 14. Mode 0700 makes the script
    // executable.
    WriteTestFile(dir.path() + QStringLiteral("/ctl"), "#!/bin/sh\nexit 0\n", 0700);
    auto form = Open();
    form->CreateButtonClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, form->Messages()[14]);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Error"));

    // Now the control program itself fails, and what it printed must reach the user in the box.
    WriteTestFile(dir.path() + QStringLiteral("/ctl"),
                  "#!/bin/sh\necho 'Failed to start fb.service: Access denied'\nexit 1\n", 0700);
    boxes.clear();
    auto modify = Open({QStringLiteral("/Modify")});
    // No database is recorded in this test, so modify mode has no path to propose and one is typed
    // in.
    Find<QLineEdit>(*modify, "DBNameEdit")->setText(QStringLiteral("/srv/db/x.ib"));
    modify->CreateButtonClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("Access denied")))
        << boxes[0].text.toStdString();
}

// ---- the tuning service's setup -----------------------------------------------------------

class ServiceSetupTest : public GrindleTest {
protected:
    // A stand-in setup that records its arguments and working folder.
    void MakeHalvern(const QString &folder)
    {
        // The script writes its arguments, a space and its working folder to the marker file. The
        // marker's path is built into the script text when it is written.
        WriteTestFile(folder + QStringLiteral("/setup"),
                      "#!/bin/sh\necho \"$@ $(pwd)\" > \"" + marker.toLocal8Bit() + "\"\n", 0755);
        WriteTestFile(folder + QStringLiteral("/halvern.ini"), "[Morvath]\n", 0644);
        // The mode of a newly made folder depends on the umask; a group-writable one would be
        // refused, so the mode is set explicitly.
        chmod(QFile::encodeName(folder).constData(), 0755);
    }
    // Where the setup is expected once installed, below the ProgramsFolder setting that SetUp
    // wrote.
    QString Target() const { return programs + QStringLiteral("/Vantreel/Halvern"); }
    // Can use dir in its initialiser because the base class is constructed first.
    QString marker = dir.path() + QStringLiteral("/setup-ran");
};

TEST_F(ServiceSetupTest, TheFolderBesideTheProgramIsCopiedAndStarted)
{
    MakeHalvern(program + QStringLiteral("/Halvern"));
    EXPECT_EQ(RunServiceSetup(ServerSettings(), program), TServiceSetupResult::Started);
    // Two waits are needed: the shell creates the marker when it opens the redirection and writes
    // the line a moment later, so an existing file may still be empty.
    ASSERT_TRUE(WaitFor([this] { return QFileInfo::exists(marker); }));
    EXPECT_TRUE(WaitFor([this] { return ReadTestFile(marker).endsWith("Halvern\n"); }));
    // The argument is -silent and the working folder is the target, which proves that the copy was
    // started and not the folder beside the program.
    EXPECT_EQ(ReadTestFile(marker), "-silent " + Target().toLocal8Bit() + "\n");
    EXPECT_TRUE(QFileInfo(Target() + QStringLiteral("/halvern.ini")).isFile());
    // The copy must keep the execute bit, or the setup could not be run from its new place.
    EXPECT_TRUE(QFileInfo(Target() + QStringLiteral("/setup")).isExecutable());
}

TEST_F(ServiceSetupTest, AnInstalledSetupIsStartedWhereItIs)
{
    // Nothing lies beside the program here, so the run has to come from the installed folder.
    MakeHalvern(Target());
    EXPECT_EQ(RunServiceSetup(ServerSettings(), program), TServiceSetupResult::Started);
    EXPECT_TRUE(WaitFor([this] { return ReadTestFile(marker).endsWith("Halvern\n"); }));
}

TEST_F(ServiceSetupTest, NothingBesideTheProgramStartsNothing)
{
    EXPECT_EQ(RunServiceSetup(ServerSettings(), program), TServiceSetupResult::NothingToStart);
    // The target folder must not be left behind empty when there is nothing to copy.
    EXPECT_FALSE(QFileInfo::exists(Target()));
}

TEST_F(ServiceSetupTest, FoldersOthersMayWriteAreNotStarted)
{
    const QString source = program + QStringLiteral("/Halvern");
    MakeHalvern(source);
    // Each case breaks one condition and then restores it, so a refusal can be put down to that
    // condition alone. Mode 0775 adds the group's write bit to the folder, 0757 the write bit of
    // others to the setup file.
    struct Case {
        const char *name;
        std::function<void()> spoil;
        std::function<void()> mend;
    } cases[] = {
        {"group-writable folder", [&] { chmod(QFile::encodeName(source).constData(), 0775); },
         [&] { chmod(QFile::encodeName(source).constData(), 0755); }},
        {"world-writable setup",
         [&] { chmod(QFile::encodeName(source + QStringLiteral("/setup")).constData(), 0757); },
         [&] { chmod(QFile::encodeName(source + QStringLiteral("/setup")).constData(), 0755); }},
        {"a link out of the folder",
         [&] { QFile::link(QStringLiteral("/etc/hostname"), source + QStringLiteral("/link")); },
         [&] { QFile::remove(source + QStringLiteral("/link")); }},
        {"another user's file",
         [&] {
             (void)chown(QFile::encodeName(source + QStringLiteral("/halvern.ini")).constData(),
                         4242, 4242);
         },
         [&] {
             (void)chown(QFile::encodeName(source + QStringLiteral("/halvern.ini")).constData(),
                         geteuid(), getegid());
         }},
    };
    for (const Case &c : cases) {
        c.spoil();
        EXPECT_EQ(RunServiceSetup(ServerSettings(), program), TServiceSetupResult::Refused)
            << c.name;
        // The check comes before the copy: a refused folder leaves no trace at the target.
        EXPECT_FALSE(QFileInfo::exists(Target())) << c.name;
        c.mend();
    }
    // An installed copy that others may write is not started either.
    MakeHalvern(Target());
    // The folder beside the program is mended by now, so this refusal is due to the installed
    // copy; the good source is not used in its place.
    chmod(QFile::encodeName(Target() + QStringLiteral("/setup")).constData(), 0775);
    EXPECT_EQ(RunServiceSetup(ServerSettings(), program), TServiceSetupResult::Refused);
    // A setup runs in the background, so a wrongly started one needs time to show itself. No
    // earlier step removes the marker, so this also covers the cases in the loop.
    QThread::msleep(300);
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST_F(ServiceSetupTest, TheWindowRunsTheSetupAtStart)
{
    WriteSettings();
    MakeHalvern(program + QStringLiteral("/Halvern"));
    // The first form meets a group-writable folder and must copy nothing; after the mode is put
    // back, opening a second form is enough to run the setup, with no button pressed.
    chmod(QFile::encodeName(program + QStringLiteral("/Halvern")).constData(), 0775);
    auto refused = Open();
    EXPECT_FALSE(QFileInfo::exists(Target()));
    chmod(QFile::encodeName(program + QStringLiteral("/Halvern")).constData(), 0755);
    auto form = Open();
    EXPECT_TRUE(WaitFor([this] { return ReadTestFile(marker).endsWith("Halvern\n"); }));
}

// ---- scripts ----------------------------------------------------------------------------

TEST(GrindleScriptTest, ScriptFilesAreReadInTheirEncoding)
{
    QTemporaryDir dir;
    const QString f = dir.path() + QStringLiteral("/modify.sql");
    // In code page 1251 the letter Ё is the single byte A8, which cannot begin a UTF-8 character,
    // so these bytes are not valid UTF-8. The same statement in UTF-8 follows and must give the
    // same text.
    WriteTestFile(f, CodePageEncode(QStringLiteral("insert into t values ('Ёж');"), 1251));
    EXPECT_EQ(ReadScriptStatements(f), QStringList{QStringLiteral("insert into t values ('Ёж')")});
    WriteTestFile(f, QStringLiteral("insert into t values ('Ёж');").toUtf8());
    EXPECT_EQ(ReadScriptStatements(f), QStringList{QStringLiteral("insert into t values ('Ёж')")});
    // The byte order mark must not become part of the statement, and a last statement without a
    // semicolon still counts.
    WriteTestFile(f, "\xEF\xBB\xBF" + QStringLiteral("select 1 from t").toUtf8());
    EXPECT_EQ(ReadScriptStatements(f), QStringList{QStringLiteral("select 1 from t")});
    EXPECT_THROW(ReadScriptStatements(dir.path() + QStringLiteral("/none.sql")), EFOpenError);
}

// ---- on the loopback server -------------------------------------------------------------

class GrindleServerTest : public GrindleTest {
protected:
    void SetUp() override
    {
        // The base must run first: it makes the program folder and writes a DataFolder value that
        // is replaced further down.
        GrindleTest::SetUp();
        server = TestFirebirdServer::FromEnvironment();
        // Skipping leaves SetUp here and the test body is not run, but TearDown still is, so it
        // has to cope with nothing having been made.
        if (!server.Missing.isEmpty()) GTEST_SKIP() << server.Missing.toStdString();
        // The server reads the backup and writes the databases: both live in its folder.
        work = server.Folder + QStringLiteral("/g") + QUuid::createUuid().toString(QUuid::Id128);
        QDir().mkpath(work);
        // The server process may run under another account and has to create files here; mkpath
        // alone would apply the umask.
        chmod(QFile::encodeName(work).constData(), 0777);
        // Makes the form propose work/app.ib, the second file TearDown drops.
        WriteServerSetting(QStringLiteral("DataFolder"), work);
        source = work + QStringLiteral("/source.fdb");
        TConnectParams p = Params(source);
        FirebirdDriver()->CreateDatabase(p);
        {
            // The block ends the connection before the backup is taken. The two rows are the
            // content that the restore tests expect back.
            auto conn = FirebirdDriver()->Connect(p);
            conn->ExecSql(QStringLiteral(
                "CREATE TABLE item (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(30))"));
            conn->ExecSql(QStringLiteral("INSERT INTO item VALUES (1, 'first')"));
            conn->ExecSql(QStringLiteral("INSERT INTO item VALUES (2, 'second')"));
        }
        MakeServerBackup(server.User, server.Password, source, work + QStringLiteral("/app.gbk"));
        // settings.ini names the backup relative to the program's folder.
        WriteSettings(QDir(program).relativeFilePath(work + QStringLiteral("/app.gbk")));
    }
    void TearDown() override
    {
        // Connections opened by a test have to be closed by now, as Firebird will not drop a
        // database that is in use.
        for (const QString &f : {source, work + QStringLiteral("/app.ib")}) {
            try {
                FirebirdDropDatabase(Params(f));
            } catch (const Exception &) {
                // Not made, or dropped already; the folder goes with the run.
            }
        }
    }
    TConnectParams Params(const QString &file) const
    {
        TConnectParams p;
        p[QStringLiteral("SERVER NAME")] = QStringLiteral("127.0.0.1:") + file;
        p[QStringLiteral("USER NAME")] = server.User;
        p[QStringLiteral("PASSWORD")] = server.Password;
        return p;
    }
    // The fields hold proposed values after Open(), so the real login is typed over them before a
    // test presses the button.
    std::unique_ptr<TMainForm> OpenWithLogin(const QStringList &args = {})
    {
        auto form = Open(args);
        Find<QLineEdit>(*form, "UserNameEdit")->setText(server.User);
        Find<QLineEdit>(*form, "PasswordEdit")->setText(server.Password);
        return form;
    }
    // Opens a connection of its own on each call and therefore sees committed data only. It
    // returns the first column as text; the default query sorts by id so that lists can be
    // compared.
    QStringList Names(const QString &file,
                      const QString &sql = QStringLiteral("SELECT name FROM item ORDER BY id"))
    {
        auto conn = FirebirdDriver()->Connect(Params(file));
        auto st = conn->Prepare(sql);
        st->Execute();
        QStringList out;
        while (st->Fetch()) out << st->Value(0).toString();
        return out;
    }
    // Opens the key without creating it and returns 0 when there is none, which fails the lower
    // bound in the restore test.
    double RecordedTime()
    {
        TRegistry reg;
        if (!reg.OpenKey(DatabaseRegistryKey(QStringLiteral("Ledger")), false)) return 0;
        return reg.ReadDateTime(QStringLiteral("FileTime"));
    }

    TestFirebirdServer server;
    // A random name per test keeps runs that share the server's folder apart.
    QString work;
    QString source;
};

TEST_F(GrindleServerTest, RestoresTheBackupAndRecordsTheDatabase)
{
    auto form = OpenWithLogin();
    const QString target = work + QStringLiteral("/app.ib");
    ASSERT_EQ(Find<QLineEdit>(*form, "DBNameEdit")->text(), target);
    // Taken before the click so that the recorded time can be bracketed from both sides.
    const double before = Now();
    form->CreateButtonClick();
    ASSERT_EQ(boxes.size(), 1u) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].kind, TGrindleBox::Information);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Finished database creation. Database filename: %1. "
                                            "To exit application press \"Exit\".")
                                 .arg(target));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Database created"));
    const QString log = Find<QPlainTextEdit>(*form, "LogMemo")->toPlainText();
    // More than five lines, with the table named among them, shows that the restore's progress
    // reached the log and not just a closing message.
    EXPECT_GT(log.count(QLatin1Char('\n')), 5) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("ITEM"), Qt::CaseInsensitive)) << log.toStdString();
    EXPECT_FALSE(log.contains(server.Password));
    EXPECT_EQ(Names(target), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(RecordedDatabasePath(QStringLiteral("Ledger")), target);
    // Times are counted in days, so 1.0 / 86400 allows one second for rounding in the stored
    // value.
    EXPECT_GE(RecordedTime(), before - 1.0 / 86400);
    EXPECT_LE(RecordedTime(), Now() + 1.0 / 86400);
}

TEST_F(GrindleServerTest, AsksBeforeReplacingADatabase)
{
    auto form = OpenWithLogin();
    const QString target = work + QStringLiteral("/app.ib");
    Find<QLineEdit>(*form, "DBNameEdit")->setText(source);
    {
        auto conn = FirebirdDriver()->Connect(Params(source));
        // The third row tells the two outcomes apart: it is not in the backup, so it survives a No
        // and disappears after a real replacement.
        conn->ExecSql(QStringLiteral("INSERT INTO item VALUES (3, 'third')"));
    }
    answer = false;
    form->CreateButtonClick();
    // After a No the question is the single box: no error and no closing message follow.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TGrindleBox::Question);
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("File already exists: %1. Do you want to replace it?").arg(source));
    EXPECT_EQ(Names(source).size(), 3) << "No leaves the database alone";
    EXPECT_TRUE(RecordedDatabasePath(QStringLiteral("Ledger")).isEmpty());

    answer = true;
    boxes.clear();
    form->CreateButtonClick();
    // The question comes again, followed by the closing message.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].kind, TGrindleBox::Information) << boxes[1].text.toStdString();
    EXPECT_EQ(Names(source), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    (void)target;
}

TEST_F(GrindleServerTest, AMissingBackupIsAnError)
{
    // SetUp made the backup, so the settings stay valid and just the file they name is gone.
    QFile::remove(work + QStringLiteral("/app.gbk"));
    auto form = OpenWithLogin();
    form->CreateButtonClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TGrindleBox::Error);
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("Could not find database backup file %1, required to create "
                             "application database.")
                  .arg(form->BackupPath()));
    EXPECT_TRUE(RecordedDatabasePath(QStringLiteral("Ledger")).isEmpty());
}

TEST_F(GrindleServerTest, AFailedRestoreIsReportedAndNotRecorded)
{
    // The file exists, so the check for a missing backup passes, but 4096 letters are no backup
    // and the failure comes from the restore itself. Mode 0644 lets the server read it.
    WriteTestFile(work + QStringLiteral("/app.gbk"), QByteArray(4096, 'x'), 0644);
    auto form = OpenWithLogin();
    form->CreateButtonClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TGrindleBox::Error);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Error"));
    EXPECT_FALSE(boxes[0].text.isEmpty());
    EXPECT_TRUE(RecordedDatabasePath(QStringLiteral("Ledger")).isEmpty());
}

TEST_F(GrindleServerTest, ModifyRunsTheScriptInOneTransaction)
{
    // Supplies the path that modify mode proposes.
    RecordDatabase(QStringLiteral("Ledger"), source);
    // The script tries what a plain split at semicolons would break: a leading comment, SET TERM
    // around a procedure whose body contains semicolons, and a semicolon inside a string literal.
    WriteTestFile(program + QStringLiteral("/modify.sql"),
                  "/* update 2 */\n"
                  "INSERT INTO item VALUES (3, 'third');\n"
                  "SET TERM ^ ;\n"
                  "CREATE PROCEDURE item_count RETURNS (n INTEGER) AS\n"
                  "BEGIN\n  SELECT COUNT(*) FROM item INTO :n;\n  SUSPEND;\nEND^\n"
                  "SET TERM ; ^\n"
                  "UPDATE item SET name = 'one; uno' WHERE id = 1;\n");
    auto form = OpenWithLogin({QStringLiteral("/modify")});
    ASSERT_EQ(Find<QLineEdit>(*form, "DBNameEdit")->text(), source);
    form->CreateButtonClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TGrindleBox::Information) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].text, QStringLiteral("Finished database modification. Database filename: "
                                            "%1. Press \"Exit\" to exit application.")
                                 .arg(source));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Database modified"));
    EXPECT_EQ(Names(source), (QStringList{QStringLiteral("one; uno"), QStringLiteral("second"),
                                          QStringLiteral("third")}));
    // Two rows from SetUp plus the inserted one make 3, and getting an answer shows that the
    // procedure was stored.
    EXPECT_EQ(Names(source, QStringLiteral("SELECT n FROM item_count")),
              QStringList{QStringLiteral("3")});
}

TEST_F(GrindleServerTest, AFailingStatementCommitsNothing)
{
    RecordDatabase(QStringLiteral("Ledger"), source);
    // The third statement repeats primary key 1 and fails after an insert and an update have run.
    // Finding just "first" and "second" afterwards shows that both were rolled back and that the
    // fourth was not kept.
    WriteTestFile(program + QStringLiteral("/modify.sql"),
                  "INSERT INTO item VALUES (3, 'third');\n"
                  "UPDATE item SET name = 'changed';\n"
                  "INSERT INTO item VALUES (1, 'duplicate');\n"
                  "INSERT INTO item VALUES (4, 'fourth');\n");
    auto form = OpenWithLogin({QStringLiteral("/Modify")});
    form->CreateButtonClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TGrindleBox::Error);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Error"));
    EXPECT_FALSE(boxes[0].text.isEmpty());
    EXPECT_EQ(Names(source), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

TEST_F(GrindleServerTest, ModifyWantsAnExistingDatabase)
{
    const QString missing = work + QStringLiteral("/none.ib");
    RecordDatabase(QStringLiteral("Ledger"), missing);
    // The script is present, so the missing database is the one thing to report.
    WriteTestFile(program + QStringLiteral("/modify.sql"), "INSERT INTO item VALUES (3, 'x');\n");
    auto form = OpenWithLogin({QStringLiteral("/Modify")});
    form->CreateButtonClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TGrindleBox::Warning);
    EXPECT_EQ(boxes[0].text, QStringLiteral("File does not exist: %1.").arg(missing));
}

// ---- screenshot ---------------------------------------------------------------------------

TEST_F(GrindleTest, Screenshot)
{
    WriteSettings();
    auto form = Open();
    form->show();
    // Lets pending layout and paint events run before the window is captured.
    QApplication::processEvents();
    const QPixmap shot = form->grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(SaveScreenshot(shot, QStringLiteral("grindle.png")));
}

} // namespace

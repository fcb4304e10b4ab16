// The package installer's window: start, the install into temporary folders (tree, uninstall
// list, desktop entries, fonts, registry), alias mode, network starts, failures that must be
// reported, and an alias that the engine opens on the loopback server.

#include "installtools/pellory/package_install.h"
#include "installtools/pellory/pellory_form.h"
#include "installtools/qevcode/engine_aliases.h"
#include "installtools/qevcode/shell_install.h"
#include "tests/installtools/install_test_support.h"
#include "tests/platform/rtl/qt_print.h"

#include "platform/engine/database.h"
#include "platform/engine/engine_config.h"
#include "platform/engine/firebird_driver.h"
#include "platform/engine/session.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"
#include "platform/system/registry.h"
#include "tests/screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUuid>

#include <sys/stat.h>

namespace {

// Drives the installer's form over a small package built in temporary folders and checks what a
// run leaves behind: message boxes, files, desktop entries, registry values and the engine's alias
// configuration. The fixture writes the package and the registry first, and a test changes either
// one before it opens the form, since the form reads them while opening. Boxes go to a list rather
// than the screen, so a click on the setup button runs straight through and its results can be
// checked on the next line. One test goes on to open the new alias on a real server and is skipped
// when none is set up.
struct Box {
    TPelloryBox kind;
    QString text;
    QString caption;
};

// A missing key gives the marker "<no key>" instead of a value, which lets a test assert that a
// run never got as far as creating the key. The key is opened read-only, so the check itself
// cannot create it.
QString ReadRegistry(HKEY root, const QString &key, const QString &name)
{
    TRegistry reg(KEY_READ);
    reg.SetRootKey(root);
    if (!reg.OpenKeyReadOnly(key)) return QStringLiteral("<no key>");
    return reg.ReadString(name);
}

// Googletest builds a new fixture for each test, so folders, hives and collected boxes start
// empty. SetUp may also be called again inside a test: it writes the same files and values over
// whatever is there.
class PelloryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetEngineProgramName(QStringLiteral("lv-no-engine-runs"));
        // The program, app and engine paths end in a slash and are joined directly to file names;
        // data has none, so its users add one. The space in "Program Files" is deliberate input
        // for the quoting of the desktop entries.
        program = dir.path() + QStringLiteral("/package/");
        app = dir.path() + QStringLiteral("/Program Files/Ledger/");
        data = dir.path() + QStringLiteral("/data");
        engine = dir.path() + QStringLiteral("/engine/");
        SetInstallDataHome(data);
        QDir().mkpath(engine);
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // The engine folder is found through this value: the driver files and Idapi.cfg that the
        // tests look for are expected under it.
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("SOFTWARE\\Borland\\Database Engine"), true));
        reg.WriteString(QStringLiteral("DllPath"), engine);
        // In the VCL's TRegistry, a key without a leading backslash opens beneath the current key,
        // so the first key is closed before the next one is opened.
        reg.CloseKey();
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("SOFTWARE\\Vantreel\\Server"), true));
        // Base of the proposed install folder. With name=Ledger the form offers
        // <temp>/opt/Vantreel/Ledger, so a missing <temp>/opt later shows that nothing was
        // installed to the default place.
        reg.WriteString(QStringLiteral("ProgramsFolder"), dir.path() + QStringLiteral("/opt"));

        // The label and the name differ so that a mix-up shows: "Ledger Pro" belongs in titles,
        // the menu folder and the uninstall key, "Ledger" in the install path and the
        // application's registry key. The [aliases] entry gives the alias its driver, and the
        // section with the alias's own name holds its parameters.
        WriteTestFile(program + QStringLiteral("setup.ini"),
                      "[general]\nlabel=Ledger Pro\nname=Ledger\nsource=Application\n"
                      "[database]\ndatabasename=\nservername=\n"
                      "[exe]\nbin/ledger run=Ledger Pro\n/usr/bin/env=Environment\n"
                      "[fonts]\nLedger Sans=fonts/ledger.ttf\n"
                      "[aliases]\nLEDGER=INTRBASE\n"
                      "[LEDGER]\nSERVER NAME=%ServerName%%DatabaseName%\nUSER NAME=SYSDBA\n"
                      "OPEN MODE=READ/WRITE\n");
        WriteTestFile(program + QStringLiteral("Application/readme.txt"), "r");
        WriteTestFile(program + QStringLiteral("Application/fonts/ledger.ttf"), "font");
        // The [exe] entry says only "bin/ledger run"; the installed shortcut must find it below
        // the Setup folder. The space in the file name is there to test quoting.
        WriteTestFile(program + QStringLiteral("Application/Setup/bin/ledger run"), "#!/bin/sh\n",
                      0755);
        // Files beside setup.ini that an install copies next to the application. Each holds its
        // own name as content; setup.rus gets its real rows just below.
        for (const char *f : {"uninstall", "uninstall.rus", "pellory", "setup.rus"})
            WriteTestFile(program + QLatin1String(f), QByteArray(f));
        // setup.rus is the package's language file: the English rows, in code page 1251.
        WriteTestFile(program + QStringLiteral("setup.rus"),
                      CodePageEncode(PelloryBuiltInMessages().join(QStringLiteral("\r\n")), 1251));
    }
    void TearDown() override
    {
        // Both settings are made through free functions and would outlive the fixture, so they are
        // reset here for the tests that follow.
        SetInstallDataHome(QString());
        SetEngineProgramName(QString());
    }
    // Builds the form as a start with these arguments would. The network answer is the same for
    // whatever path is asked about. The box callback captures the fixture, so the form must not
    // outlive the test; boxes add up over several forms until a test clears them.
    std::unique_ptr<TPelloryForm> Open(const QStringList &args = {}, bool network = false)
    {
        TPelloryStart start;
        start.ProgramFolder = program;
        start.Arguments = args;
        start.NetworkPathTest = [network](const QString &) { return network; };
        auto form = std::make_unique<TPelloryForm>(
            start, [this](TPelloryBox k, const QString &t, const QString &c) {
                boxes.push_back({k, t, c});
            });
        return form;
    }
    // Both the object name and the widget class must match, so a renamed or retyped control fails
    // here with its name in the message.
    template <typename W>
    W *Find(TPelloryForm &form, const char *name)
    {
        W *w = form.findChild<W *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Reads a list file in code page 1251 with CRLF line ends. A closing line end would give an
    // empty last entry, which is dropped: "a\r\nb\r\n" splits into "a", "b" and "", and two lines
    // are returned.
    QStringList Lines(const QString &file)
    {
        QStringList l = CodePageDecode(ReadTestFile(file), 1251).split(QStringLiteral("\r\n"));
        if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
        return l;
    }
    // The folder is named after the label, not the name, and ends in a slash for joining.
    QString Menu() const { return data + QStringLiteral("/applications/Ledger Pro/"); }

    // Declared first, so the hives point into a temporary folder before SetUp writes to them and
    // are released only after the other members are gone.
    TestRegistry registry;
    QTemporaryDir dir;
    QString program, app, data, engine;
    std::vector<Box> boxes;
};

TEST_F(PelloryTest, StartFillsTheWindow)
{
    auto form = Open();
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(form->AliasMode());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("\"Ledger Pro\" pellory"));
    // Made of the ProgramsFolder value, "/Vantreel/" and the package's name.
    EXPECT_EQ(Find<QLineEdit>(*form, "AppPathEdit")->text(),
              dir.path() + QStringLiteral("/opt/Vantreel/Ledger"));
    EXPECT_TRUE(Find<QLineEdit>(*form, "AppPathEdit")->isEnabled());
    // setup.ini leaves servername empty, so the form falls back to the loopback address, and the
    // field stays locked while the local option is on.
    EXPECT_EQ(Find<QLineEdit>(*form, "ServerEdit")->text(), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(Find<QLineEdit>(*form, "ServerEdit")->isEnabled());
    EXPECT_EQ(Find<QPushButton>(*form, "SetupButton")->text(), QStringLiteral("Install"));
    // The package has no Readme.txt here, so the memo shows the built-in text with the label
    // filled in.
    EXPECT_TRUE(Find<QPlainTextEdit>(*form, "ReadmeMemo")
                    ->toPlainText()
                    .startsWith(QStringLiteral("This is \"Ledger Pro\" pellory program.")));
    EXPECT_FALSE(Find<QPushButton>(*form, "SetupButton")->isEnabled()) << "no database name yet";
    Find<QLineEdit>(*form, "DBNameEdit")->setText(QStringLiteral("/srv/db/ledger.ib"));
    EXPECT_TRUE(Find<QPushButton>(*form, "SetupButton")->isEnabled());
    // The install folder and the database name are both required; clearing either one must disable
    // the button again.
    Find<QLineEdit>(*form, "AppPathEdit")->clear();
    EXPECT_FALSE(Find<QPushButton>(*form, "SetupButton")->isEnabled());

    // click() acts as the user would and emits clicked as well as toggled, so it works whichever
    // signal the form listens to. With the local option off, the server can be typed but the
    // database file can no longer be browsed for.
    Find<QCheckBox>(*form, "LocalFlag")->click();
    EXPECT_TRUE(Find<QLineEdit>(*form, "ServerEdit")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(*form, "ChooseDBPathButton")->isEnabled());
}

TEST_F(PelloryTest, ReadmeAndLanguageFileComeFromBesideTheProgram)
{
    WriteTestFile(program + QStringLiteral("Readme.txt"),
                  CodePageEncode(QStringLiteral("Прочти меня"), 1251));
    // Starting from the built-in rows keeps the others unchanged, so the comparison of the whole
    // table also shows that no row has shifted. Rows count from 0: row 18 is the setup button's
    // caption and row 23 the exit button's.
    QStringList rows = PelloryBuiltInMessages();
    rows[18] = QStringLiteral("Установить");
    rows[23] = QStringLiteral("Выход");
    WriteTestFile(program + QStringLiteral("setup.rus"),
                  CodePageEncode(rows.join(QStringLiteral("\r\n")), 1251));
    auto form = Open();
    EXPECT_EQ(form->Messages(), rows);
    EXPECT_EQ(Find<QPlainTextEdit>(*form, "ReadmeMemo")->toPlainText(),
              QStringLiteral("Прочти меня"));
    EXPECT_EQ(Find<QPushButton>(*form, "SetupButton")->text(), QStringLiteral("Установить"));
    EXPECT_EQ(Find<QPushButton>(*form, "ExitButton")->text(), QStringLiteral("Выход"));
}

TEST_F(PelloryTest, ChoicesFillTheEdits)
{
    auto form = Open();
    QList<bool> asked;
    // Stands in for the dialogs. The flag is true when a folder is wanted and false for a file,
    // and the recorded order shows that each button asks for the right kind.
    form->Choose = [&asked](bool folder, const QString &) {
        asked << folder;
        return folder ? QStringLiteral("/srv/apps/Ledger") : QStringLiteral("/srv/db/l.ib");
    };
    form->ChooseAppPathButtonClick();
    form->ChooseDBPathButtonClick();
    EXPECT_EQ(asked, (QList<bool>{true, false}));
    EXPECT_EQ(Find<QLineEdit>(*form, "AppPathEdit")->text(), QStringLiteral("/srv/apps/Ledger"));
    EXPECT_EQ(Find<QLineEdit>(*form, "DBNameEdit")->text(), QStringLiteral("/srv/db/l.ib"));
    // An empty answer means that the dialog was cancelled.
    form->Choose = [](bool, const QString &) { return QString(); };
    form->ChooseDBPathButtonClick();
    EXPECT_EQ(Find<QLineEdit>(*form, "DBNameEdit")->text(), QStringLiteral("/srv/db/l.ib"))
        << "a cancelled choice changes nothing";
}

TEST_F(PelloryTest, AnEmptyDatabaseNameProposesTheOneGrindleMade)
{
    // No root is set, so the key goes to the default root, the current user. It has to be written
    // before the form opens, because the proposal is made then. It applies here because
    // databasename in setup.ini is empty.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Vantreel\\Ledger\\Database"), true));
    reg.WriteString(QStringLiteral("FileName"), QStringLiteral("/srv/db/made.ib"));
    auto form = Open();
    EXPECT_EQ(Find<QLineEdit>(*form, "DBNameEdit")->text(), QStringLiteral("/srv/db/made.ib"));
}

TEST_F(PelloryTest, MissingSetupIniIsReportedAndNothingInstalls)
{
    QFile::remove(program + QStringLiteral("setup.ini"));
    auto form = Open();
    // The box is already there before any click: the missing file is reported while the form
    // opens, with the folder as an absolute path.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Could not find settings file %1setup.ini which is "
                                            "required to proceed with install")
                                 .arg(QDir(program).absolutePath() + QLatin1Char('/')));
    Find<QLineEdit>(*form, "DBNameEdit")->setText(QStringLiteral("/srv/db/x.ib"));
    EXPECT_FALSE(Find<QPushButton>(*form, "SetupButton")->isEnabled());
    // Calling the handler directly gets past the disabled button. Even so it must do nothing: no
    // second box and no folder.
    form->SetupButtonClick();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/opt")));
}

TEST_F(PelloryTest, InstallPutsEverythingInPlaceInOrder)
{
    auto form = Open();
    Find<QLineEdit>(*form, "AppPathEdit")->setText(app);
    Find<QLineEdit>(*form, "DBNameEdit")->setText(QStringLiteral("/srv/db/ledger.ib"));
    // Taken before the click as the lower bound for the install time checked below.
    const double before = Now();
    form->SetupButtonClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TPelloryBox::Information) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("Application \"Ledger Pro\" successfully installed. Press \"Exit\" to "
                             "exit."));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Install completed"));

    const QString setupFolder = app + QStringLiteral("Setup/");
    // The order is the one in which things were made: a folder before its contents, the files of a
    // folder before its subfolders, then the companion files, the shortcuts, and last the list
    // itself. The font copy in the data folder, the menu folder and the parent "Program Files" are
    // made too but are not listed.
    const QStringList expected{
        app,
        app + QStringLiteral("readme.txt"),
        setupFolder,
        setupFolder + QStringLiteral("bin/"),
        setupFolder + QStringLiteral("bin/ledger run"),
        app + QStringLiteral("fonts/"),
        app + QStringLiteral("fonts/ledger.ttf"),
        app + QStringLiteral("uninstall"),
        app + QStringLiteral("uninstall.rus"),
        app + QStringLiteral("pellory"),
        app + QStringLiteral("setup.ini"),
        app + QStringLiteral("setup.rus"),
        Menu() + QStringLiteral("Ledger Pro.desktop"),
        Menu() + QStringLiteral("Environment.desktop"),
        Menu() + QStringLiteral("Uninstall.desktop"),
        Menu() + QStringLiteral("Create database alias.desktop"),
        app + QStringLiteral("uninstall.ini"),
    };
    EXPECT_EQ(Lines(app + QStringLiteral("uninstall.ini")), expected);
    for (const QString &f : expected) EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();

    // Compared byte for byte. Exec is quoted because the path holds spaces, while Path takes the
    // program's folder unquoted and without a closing slash.
    EXPECT_EQ(ReadTestFile(Menu() + QStringLiteral("Ledger Pro.desktop")),
              "[Desktop Entry]\nType=Application\nName=Ledger Pro\nExec=\"" +
                  (setupFolder + QStringLiteral("bin/ledger run")).toUtf8() + "\"\nPath=" +
                  (setupFolder + QStringLiteral("bin")).toUtf8() + "\nTerminal=false\n");
    // The switch stands after the closing quote; inside the quotes it would be taken as part of
    // the program's path.
    EXPECT_TRUE(
        ReadTestFile(Menu() + QStringLiteral("Create database alias.desktop"))
            .contains("Exec=\"" + (app + QStringLiteral("pellory")).toUtf8() + "\" /Alias\n"));

    // The registry value must lead to the copy in the data folder, not to the one in the
    // application's folder.
    const QString font = data + QStringLiteral("/fonts/ledger.ttf");
    EXPECT_EQ(ReadTestFile(font), "font");
    EXPECT_EQ(ReadRegistry(HKEY_LOCAL_MACHINE,
                           QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"),
                           QStringLiteral("Ledger Sans")),
              font);
    const QString uninstallKey =
        QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ledger Pro");
    EXPECT_EQ(ReadRegistry(HKEY_LOCAL_MACHINE, uninstallKey, QStringLiteral("DisplayName")),
              QStringLiteral("Ledger Pro"));
    EXPECT_EQ(ReadRegistry(HKEY_LOCAL_MACHINE, uninstallKey, QStringLiteral("UninstallString")),
              app + QStringLiteral("uninstall"));
    const QString appKey = QStringLiteral("\\Software\\Vantreel\\Ledger");
    EXPECT_EQ(ReadRegistry(HKEY_CURRENT_USER, appKey, QStringLiteral("InstPath")), app);
    EXPECT_EQ(ReadRegistry(HKEY_CURRENT_USER, appKey, QStringLiteral("AppLabel")),
              QStringLiteral("Ledger Pro"));
    TRegistry reg(KEY_READ);
    ASSERT_TRUE(reg.OpenKeyReadOnly(appKey));
    // Dates are counted in days, so 1.0 / 86400 is one second. That slack covers rounding when the
    // value is stored and read back.
    EXPECT_GE(reg.ReadDateTime(QStringLiteral("InstTime")), before - 1.0 / 86400);

    // The installed setup.ini leads the alias shortcut to the same database.
    const QString installed = QString::fromUtf8(ReadTestFile(app + QStringLiteral("setup.ini")));
    // The server is saved with its colon, ready to be put directly before the database name. A
    // later alias run reads this form back and must not add a second colon.
    EXPECT_TRUE(installed.contains(QStringLiteral("servername=127.0.0.1:")))
        << installed.toStdString();
    EXPECT_TRUE(installed.contains(QStringLiteral("databasename=/srv/db/ledger.ib")));

    // The alias went to the registered engine's configuration.
    TEngineConfig config;
    config.Load(engine + QStringLiteral("Idapi.cfg"));
    ASSERT_TRUE(config.IsAlias(QStringLiteral("LEDGER")));
    EXPECT_EQ(config.AliasDriver(QStringLiteral("LEDGER")), QStringLiteral("INTRBASE"));
    EXPECT_TRUE(config.AliasParams(QStringLiteral("LEDGER"))
                    .contains(QStringLiteral("SERVER NAME=127.0.0.1:/srv/db/ledger.ib")));
}

TEST_F(PelloryTest, PathsOutsideTheCodePageKeepTheirNamesInTheUninstallList)
{
    // Code page 1251 has no Chinese characters, so a list written in it would lose this folder's
    // name.
    const QString folder = dir.path() + QStringLiteral("/应用/");
    auto form = Open();
    Find<QLineEdit>(*form, "AppPathEdit")->setText(folder);
    Find<QLineEdit>(*form, "DBNameEdit")->setText(QStringLiteral("/srv/db/ledger.ib"));
    form->SetupButtonClick();
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_EQ(boxes[0].kind, TPelloryBox::Information) << boxes[0].text.toStdString();
    // Read as raw bytes, because Lines() would decode them as code page 1251. A list that does not
    // fit the code page starts with the three-byte UTF-8 mark, which mid(3) then skips.
    const QByteArray bytes = ReadTestFile(folder + QStringLiteral("uninstall.ini"));
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.first(), folder);
    EXPECT_TRUE(lines.contains(folder + QStringLiteral("uninstall.ini")));
}

TEST_F(PelloryTest, FailuresAreReportedNotCalledASuccess)
{
    // Each case breaks one thing in the prepared package or the data folder and names a text that
    // the error must contain, so the user learns what was wrong.
    struct Case {
        const char *name;
        std::function<void()> spoil;
        const char *mentions;
    } cases[] = {
        {"a companion file is missing",
         [&] { QFile::remove(program + QStringLiteral("uninstall.rus")); }, "uninstall.rus"},
        {"the menu folder cannot be made",
         [&] { WriteTestFile(data + QStringLiteral("/applications"), "not a folder"); },
         "applications"},
        {"the package folder is missing",
         [&] { QDir(program + QStringLiteral("Application")).removeRecursively(); },
         "Could not find directory"},
    };
    for (const Case &c : cases) {
        // Writes the package again, since the case before may have removed part of it. The damage
        // must come after this and before the click.
        SetUp();
        c.spoil();
        boxes.clear();
        auto form = Open();
        Find<QLineEdit>(*form, "AppPathEdit")->setText(app);
        Find<QLineEdit>(*form, "DBNameEdit")->setText(QStringLiteral("/srv/db/ledger.ib"));
        form->SetupButtonClick();
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0].kind, TPelloryBox::Error) << c.name;
        EXPECT_EQ(boxes[0].caption, QStringLiteral("Error installing application")) << c.name;
        EXPECT_TRUE(boxes[0].text.startsWith(
            QStringLiteral("Erorr occured while installing application \"Ledger Pro\": ")))
            << c.name;
        EXPECT_TRUE(boxes[0].text.contains(QLatin1String(c.mentions)))
            << c.name << ": " << boxes[0].text.toStdString();
        // The application's key must not appear after a failure. The hives are shared by all the
        // cases, so a key left by one would also fail those after it.
        EXPECT_EQ(ReadRegistry(HKEY_CURRENT_USER, QStringLiteral("\\Software\\Vantreel\\Ledger"),
                               QStringLiteral("InstPath")),
                  QStringLiteral("<no key>"))
            << c.name;
        // Clears what a broken-off run left behind. Without this, the plain file "applications" of
        // the second case would still block the menu folder in the third.
        QDir(dir.path() + QStringLiteral("/Program Files")).removeRecursively();
        QDir(data).removeRecursively();
        QFile::remove(data);
    }
}

TEST_F(PelloryTest, AliasModeWritesAliasesOnly)
{
    // Written in lower case here and as "/Alias" in other tests; both must switch the mode on.
    auto form = Open({QStringLiteral("/alias")});
    EXPECT_TRUE(form->AliasMode());
    EXPECT_EQ(form->windowTitle(),
              QStringLiteral("Create database alias for \"Ledger Pro\" application"));
    EXPECT_EQ(Find<QPushButton>(*form, "SetupButton")->text(), QStringLiteral("Create"));
    EXPECT_FALSE(Find<QLineEdit>(*form, "AppPathEdit")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(*form, "ChooseAppPathButton")->isEnabled());
    // The install folder is emptied although its field is locked, to show that this mode does not
    // require it.
    Find<QLineEdit>(*form, "AppPathEdit")->clear();
    Find<QLineEdit>(*form, "DBNameEdit")->setText(QStringLiteral("/srv/db/ledger.ib"));
    EXPECT_TRUE(Find<QPushButton>(*form, "SetupButton")->isEnabled())
        << "the database name is enough";
    form->SetupButtonClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Database alias for application \"Ledger Pro\" "
                                            "successfully created. Press \"Exit\" to exit."));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Alias created"));
    // Only the engine's configuration may change: no application folder, no shortcuts and no
    // InstPath in the registry.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/opt")));
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/applications")));
    EXPECT_EQ(ReadRegistry(HKEY_CURRENT_USER, QStringLiteral("\\Software\\Vantreel\\Ledger"),
                           QStringLiteral("InstPath")),
              QStringLiteral("<no key>"));
    TEngineConfig config;
    config.Load(engine + QStringLiteral("Idapi.cfg"));
    EXPECT_TRUE(config.AliasParams(QStringLiteral("LEDGER"))
                    .contains(QStringLiteral("SERVER NAME=127.0.0.1:/srv/db/ledger.ib")));
}

TEST_F(PelloryTest, TheInstalledAliasShortcutKeepsOneColon)
{
    // Puts setup.ini into the state in which an install leaves it, with the database name filled
    // in and a colon after the server.
    WriteTestFile(program + QStringLiteral("setup.ini"),
                  QString::fromUtf8(ReadTestFile(program + QStringLiteral("setup.ini")))
                      .replace(QStringLiteral("databasename=\nservername=\n"),
                               QStringLiteral("databasename=/srv/db/a.ib\nservername=dbhost:\n"))
                      .toUtf8());
    auto form = Open({QStringLiteral("/Alias")});
    EXPECT_EQ(Find<QLineEdit>(*form, "ServerEdit")->text(), QStringLiteral("dbhost:"));
    // Nothing is typed first: the database name and the server both come from setup.ini.
    form->SetupButtonClick();
    TEngineConfig config;
    config.Load(engine + QStringLiteral("Idapi.cfg"));
    // The colon that came with the server is the only one: "dbhost:" and "/srv/db/a.ib" give
    // "dbhost:/srv/db/a.ib", not "dbhost::/srv/db/a.ib".
    EXPECT_TRUE(config.AliasParams(QStringLiteral("LEDGER"))
                    .contains(QStringLiteral("SERVER NAME=dbhost:/srv/db/a.ib")));
}

TEST_F(PelloryTest, ANetworkStartCopiesNothing)
{
    // When started from a network path, the application runs from the package's own folder, so
    // that folder is shown and locked. This first form fails because the package has no subfolder
    // named after this computer.
    auto missing = Open({}, true);
    const QString folder = QDir(program).absolutePath() + QLatin1Char('/');
    EXPECT_EQ(Find<QLineEdit>(*missing, "AppPathEdit")->text(), folder);
    EXPECT_FALSE(Find<QLineEdit>(*missing, "AppPathEdit")->isEnabled());
    Find<QLineEdit>(*missing, "DBNameEdit")->setText(QStringLiteral("/srv/db/ledger.ib"));
    missing->SetupButtonClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(
        QStringLiteral("Could not find personal directory %1%2/").arg(folder, ComputerName())))
        << boxes[0].text.toStdString();

    // The empty folder is enough. The program named in [exe] does not exist in it, yet the install
    // succeeds and its shortcut is written.
    QDir().mkpath(folder + ComputerName());
    boxes.clear();
    auto form = Open({}, true);
    Find<QLineEdit>(*form, "DBNameEdit")->setText(QStringLiteral("/srv/db/ledger.ib"));
    form->SetupButtonClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TPelloryBox::Information) << boxes[0].text.toStdString();
    // The files of Application stay where they are; neither the package folder nor the default
    // install folder receives a copy.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("readme.txt")));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/opt")));
    // With nothing copied, the list starts at the first shortcut instead of a folder.
    EXPECT_EQ(Lines(folder + QStringLiteral("uninstall.ini")).first(),
              Menu() + QStringLiteral("Ledger Pro.desktop"));
    // The [exe] path is resolved below the computer's own folder here, not below Setup as in a
    // local install.
    EXPECT_TRUE(ReadTestFile(Menu() + QStringLiteral("Ledger Pro.desktop"))
                    .contains("Exec=\"" + (folder + ComputerName() + "/bin/ledger run").toUtf8()));
}

TEST_F(PelloryTest, DriverFilesAndSettingsGoToTheRegisteredEngine)
{
    // The file is named after the alias's driver. [files] lists what is copied to the engine's
    // folder, and [keys] lists the sections with settings. "DB OPEN" is listed but has no section
    // of its own, which must not cause an error.
    WriteTestFile(program + QStringLiteral("INTRBASE.ini"),
                  "[files]\nfbdrv.so\n[keys]\nINIT\nDB OPEN\n[INIT]\nVERSION=4.0\nTYPE=SERVER\n");
    WriteTestFile(program + QStringLiteral("fbdrv.so"), "driver");
    TEngineConfig before;
    before.Load(engine + QStringLiteral("Idapi.cfg"));
    // TYPE is set before the run to a value other than the package's SERVER, while VERSION is left
    // alone. Afterwards VERSION must be 4.0 from the package and TYPE still LOCAL: only missing
    // settings are filled in.
    before.SetDriverInitValue(QStringLiteral("INTRBASE"), QStringLiteral("TYPE"),
                              QStringLiteral("LOCAL"));
    before.Save();
    auto form = Open({QStringLiteral("/Alias")});
    Find<QLineEdit>(*form, "DBNameEdit")->setText(QStringLiteral("/srv/db/ledger.ib"));
    form->SetupButtonClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TPelloryBox::Information) << boxes[0].text.toStdString();
    EXPECT_EQ(ReadTestFile(engine + QStringLiteral("fbdrv.so")), "driver");
    TEngineConfig config;
    config.Load(engine + QStringLiteral("Idapi.cfg"));
    EXPECT_EQ(config.DriverInitValue(QStringLiteral("INTRBASE"), QStringLiteral("VERSION")),
              QStringLiteral("4.0"));
    EXPECT_EQ(config.DriverInitValue(QStringLiteral("INTRBASE"), QStringLiteral("TYPE")),
              QStringLiteral("LOCAL"))
        << "settings there are kept";
}

TEST(AliasPlaceholderTest, FirstOfEachAnyCase)
{
    // The database name is passed first, then the server with its colon. Each placeholder is
    // replaced once over the whole list, whatever its case, so the second %DatabaseName%, in the
    // next line, stays as it is.
    EXPECT_EQ(ReplaceAliasPlaceholders({QStringLiteral("SERVER NAME=%servername%%DATABASENAME%"),
                                        QStringLiteral("X=%DatabaseName%")},
                                       QStringLiteral("/db/a.ib"), QStringLiteral("127.0.0.1:")),
              (QStringList{QStringLiteral("SERVER NAME=127.0.0.1:/db/a.ib"),
                           QStringLiteral("X=%DatabaseName%")}));
}

// ---- the alias on the loopback server ----------------------------------------------------

TEST_F(PelloryTest, TheEngineOpensTheAliasOnTheServer)
{
    const TestFirebirdServer server = TestFirebirdServer::FromEnvironment();
    if (!server.Missing.isEmpty()) GTEST_SKIP() << server.Missing.toStdString();
    // The random part keeps runs from meeting each other's database files; the Id128 form has no
    // braces or dashes.
    const QString file = server.Folder + QStringLiteral("/p") +
                         QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".fdb");
    // The same parameters create the database, connect to it and drop it at the end. They use the
    // address the form proposes by default, so the alias leads to this very file.
    TConnectParams p;
    p[QStringLiteral("SERVER NAME")] = QStringLiteral("127.0.0.1:") + file;
    p[QStringLiteral("USER NAME")] = server.User;
    p[QStringLiteral("PASSWORD")] = server.Password;
    FirebirdDriver()->CreateDatabase(p);
    FirebirdDriver()->Connect(p)->ExecSql(QStringLiteral("CREATE TABLE t (id INTEGER)"));

    auto form = Open({QStringLiteral("/Alias")});
    Find<QLineEdit>(*form, "DBNameEdit")->setText(file);
    form->SetupButtonClick();
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_EQ(boxes[0].kind, TPelloryBox::Information) << boxes[0].text.toStdString();

    // Started only after the install, so that the engine loads a configuration that already holds
    // the alias.
    StartEngine(engine + QStringLiteral("Idapi.cfg"));
    {
        // The inner block destroys the database object before the engine is shut down, and the
        // file is dropped only after both.
        TDatabase db;
        db.SetDatabaseName(QStringLiteral("LEDGERDB"));
        db.SetAliasName(QStringLiteral("LEDGER"));
        db.SetLoginPrompt(false);
        // The alias names SYSDBA and has no password, so the test login is given here. With the
        // login prompt off, nothing waits for a person to answer.
        db.Params().Add(QStringLiteral("USER NAME=") + server.User);
        db.Params().Add(QStringLiteral("PASSWORD=") + server.Password);
        db.Open();
        EXPECT_TRUE(db.Connected());
        EXPECT_EQ(db.ResolvedParams().value(QStringLiteral("SERVER NAME")),
                  QStringLiteral("127.0.0.1:") + file);
        db.Execute(QStringLiteral("INSERT INTO t VALUES (7)"));
        db.Close();
    }
    ShutdownEngine();
    FirebirdDropDatabase(p);
}

TEST_F(PelloryTest, Screenshot)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("SOFTWARE\\Vantreel\\Server"), true));
    // Replaces the temporary folder with a fixed one, so that the picture does not show a
    // different random path in each run. It has to happen before the form opens. Nothing is
    // installed, so the real /opt is not touched.
    reg.WriteString(QStringLiteral("ProgramsFolder"), QStringLiteral("/opt"));
    auto form = Open();
    Find<QLineEdit>(*form, "DBNameEdit")
        ->setText(QStringLiteral("/var/lib/firebird/data/ledger.ib"));
    form->show();
    // Lets the pending layout and paint events run before the window is captured.
    QApplication::processEvents();
    const QPixmap shot = form->grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(SaveScreenshot(shot, QStringLiteral("pellory.png")));
}

} // namespace

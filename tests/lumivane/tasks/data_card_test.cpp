// The data card task with a stand-in packaging tool (a shell script written by the test): the
// generated credentials, the project file and its macros, the errors, the delivered package,
// the docket record and the report lines, and the work folder removed at the end.
#include "lumivane/tasks/data_card.h"

#include "lumivane/foundation/checksums.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/settings/rights.h"
#include "tests/lumivane/tasks/tasks_fixture.h"
#include "tests/platform/rtl/qt_print.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty text, so a missing log or package fails the caller's
// comparison. Where absence itself is the point, the tests ask QFileInfo::exists, because empty
// text cannot tell a missing file from an empty one.
QString ReadText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Missing parent folders are made first, so callers can name a deep path in a fresh root.
// ASSERT_TRUE needs a void function; on failure it leaves only this helper, and the calling test
// goes on.
void WriteText(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text.toUtf8());
}

/// The stand-in packager: it keeps what it was given in the log folder and writes the package
/// named by the project's first "exe=" line.
QString PackagerScript(const QString &logFolder)
{
    // Only "%1" is a place marker for arg(); "%a" reaches stat unchanged. The sed pattern is
    // anchored, so "exe2=" does not count as an "exe=" line. Without an "exe=" line the variable
    // is empty and no package is written, yet the script still exits with 0.
    return QStringLiteral("#!/bin/sh\n"
                          "log='%1'\n"
                          "cp \"$1\" \"$log/project.csf\"\n"
                          "echo $# > \"$log/argc\"\n"
                          "stat -c %a \"$1\" > \"$log/mode\"\n"
                          "pwd > \"$log/cwd\"\n"
                          "ls \"$(dirname \"$1\")/Data\" > \"$log/data\"\n"
                          "exe=$(sed -n 's/^exe=//p' \"$1\" | head -n 1)\n"
                          "[ -n \"$exe\" ] && printf 'PACKAGE' > \"$exe\"\n"
                          "exit 0\n")
        .arg(logFolder);
}

// Each test gets its own root folder: "bin" holds the program with the tool below it, "log" what
// the script recorded, and "output" the deliveries. The docket table lives in a database of its
// own, apart from the one behind the parts node. A test installs the tool and its profiles, makes
// a card, runs it, then reads the logs, the target folder and the table.
class DataCardTest : public TaskTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the bus used at the end of this method comes from
        // it; TearDown ends with the base for the same reason.
        TaskTest::SetUp();
        ASSERT_TRUE(m_root.isValid());
        // Kept before the replacement below, so that TearDown can put the former folders back for
        // later tests.
        m_oldEnvironment = FolderEnvironment();
        TFolderEnvironment environment = m_oldEnvironment;
        // The tool and its profiles are found relative to this path, in "bin/DataCard", and the
        // "%cfg%" macro becomes "bin/lumivane.xml" beside it.
        environment.ProgramFile = Path("bin/lumivane");
        SetFolderEnvironment(environment);
        WriteText(environment.ProgramFile, QStringLiteral("program"));
        // The script redirects into this folder and the shell does not create folders, so without
        // it nothing would be recorded.
        QDir().mkpath(Path("log"));
        QDir().mkpath(Path("output"));
        m_cardDb = std::make_unique<TempDatabase>(kSqliteCase, QStringLiteral("card.db"));
        m_cardDb->AddAlias(QStringLiteral("CARDDB"));
        // Each column but "id" is fed by one docket field name or, for "part", by the docket's
        // field map. The integer primary key numbers itself on insert.
        m_cardDb->Connect()->ExecSql(QStringLiteral(
            "CREATE TABLE cards (id INTEGER PRIMARY KEY, crc VARCHAR(8), usr VARCHAR(20), pwd "
            "VARCHAR(20), app VARCHAR(40), src VARCHAR(40), root VARCHAR(40), file VARCHAR(60), "
            "part VARCHAR(20))"));
        // This is one of the two rights a card needs; Card() grants the other on the parts node.
        Bus()->Permission()->DataCard()->SetAccess(TApplicants{dapLocal, dapORB});
    }
    void TearDown() override
    {
        // The override is shared by all cards and outlives a test. Left set, it would point the
        // next test at a tool in a removed folder.
        TDataCard::EngineOverride().clear();
        SetFolderEnvironment(m_oldEnvironment);
        TaskTest::TearDown();
    }

    QString Path(const QString &name) const { return m_root.filePath(name); }
    /// The stand-in tool beside the program, with its profiles.
    void InstallPackager(const QString &profileFat, const QString &profileThin = QString())
    {
        const QString tool = Path("bin/DataCard/tobrisk");
        WriteText(tool, PackagerScript(Path("log")));
        // A newly written file is not executable, and the tool has to be started as a program.
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // An empty text writes no file at all, which is how a test gets a missing profile. A
        // profile from an earlier call stays in place.
        if (!profileFat.isEmpty()) WriteText(Path("bin/DataCard/profile1.txt"), profileFat);
        if (!profileThin.isEmpty()) WriteText(Path("bin/DataCard/profile0.txt"), profileThin);
    }
    TDataCard *Card()
    {
        auto *card = AddTask<TDataCard>(QStringLiteral("Card"));
        card->SetTitle(QStringLiteral("Card"));
        card->SetOutputDir(Path("output"));
        Parts()->Permission()->DataCardRoot()->SetAccess(TApplicants{dapLocal, dapORB});
        return card;
    }
    TDataNode *Cards()
    {
        auto *node = new TDataNode(Bus());
        node->SetName(QStringLiteral("Cards"));
        node->NewGUID();
        node->SetMasterNode(Bus()->RootFolder());
        // The data set's class must exist before the cast below, and the name given here must
        // match the type cast to. The alias and table are set before the node opens.
        node->CreateDataSetOfClass(QStringLiteral("TMyTable"));
        auto *ds = static_cast<TMyTable *>(node->DataSet());
        ds->SetDatabaseName(QStringLiteral("CARDDB"));
        ds->SetTableName(QStringLiteral("cards"));
        node->Open();
        return node;
    }
    /// Runs the card on the parts node with the second row current.
    void Run(TDataCard *card)
    {
        Parts()->Open();
        // Row 2 is the part "nut", the value the docket test later expects in its mapped "part"
        // column.
        Parts()->DataSet()->Locate(QStringLiteral("id"), 2, {});
        Bus()->SelectNode(Parts());
        card->Execute(Parts());
    }
    // Gives the first column of the first row, or empty text when there is no row. The callers'
    // queries have no order or filter, so they are meaningful only while the table holds a single
    // record.
    QString ReadOneCard(const char *sql)
    {
        auto conn = m_cardDb->Connect();
        auto st = conn->Prepare(QString::fromLatin1(sql));
        st->Execute();
        const QString value = st->Fetch() ? st->Value(0).toString() : QString();
        st->Close();
        return value;
    }
    QString PackageName() const
    {
        // The underscores pass through the date format as literals, and day and month are padded
        // to two digits.
        return QStringLiteral("DataCard") +
               QDate::currentDate().toString(QStringLiteral("_dd_MM_yyyy")) +
               QStringLiteral(".exe");
    }

    // Removed with its contents when the fixture object is destroyed, which happens after
    // TearDown.
    QTemporaryDir m_root;
    TFolderEnvironment m_oldEnvironment;
    std::unique_ptr<TempDatabase> m_cardDb;
};

} // namespace

TEST_F(DataCardTest, CredentialsHaveTheirFormsWithoutSuppliers)
{
    TDataCard *card = Card();
    const QRegularExpression user(QStringLiteral("^W\\d{4}$"));
    const QRegularExpression password(QStringLiteral("^\\d{4}-\\d{4}-\\d{4}-\\d{4}$"));
    // The values are generated, so several are tried against the form, not just one.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(user.match(card->MakeUserName()).hasMatch());
        EXPECT_TRUE(password.match(card->MakePassword()).hasMatch());
    }
    EXPECT_NE(card->MakePassword(), card->MakePassword()) << "each password is new";

    // The fields of the task's data set supply them when named.
    Parts()->Open();
    Parts()->DataSet()->Locate(QStringLiteral("id"), 3, {});
    // No run takes place here, so the node whose fields supply the values has to be set by hand.
    card->SetCurrent(Parts());
    card->SetUserFieldName(QStringLiteral("name"));
    card->SetPwdFieldName(QStringLiteral("qty"));
    EXPECT_EQ(card->UserName(), QStringLiteral("axle"));
    // A supplied value is taken as it is: the quantity 30 becomes the text "30" and is not brought
    // into the four-group form.
    EXPECT_EQ(card->Password(), QStringLiteral("30"));
}

TEST_F(DataCardTest, AMissingToolStopsTheRun)
{
    TDataCard *card = Card();
    EXPECT_TRUE(TDataCard::EngineFile().isEmpty());
    try {
        TDataCard::CheckEngine();
        ADD_FAILURE() << "no error";
    } catch (const EDataCardEngineMissing &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("DataCard Engine Missing!"));
    }
    // With this set, the error leaves Execute as an exception that the test can catch.
    card->SetRaiseErrors(true);
    EXPECT_THROW(Run(card), EDataCardEngineMissing);
    EXPECT_FALSE(Bus()->HasState(bsDataCard)) << "the flag goes after a failure";

    // A tool in a folder above the program's is not taken.
    WriteText(Path("DataCard/tobrisk"), PackagerScript(Path("log")));
    // Made executable so that its place is the only reason left for not taking it.
    QFile::setPermissions(Path("DataCard/tobrisk"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(TDataCard::EngineFile().isEmpty());
    // The setting names one anywhere.
    TDataCard::EngineOverride() = Path("DataCard/tobrisk");
    EXPECT_EQ(TDataCard::EngineFile(), Path("DataCard/tobrisk"));
}

TEST_F(DataCardTest, ErrorsOfTheOutputFolderAndTheProfile)
{
    struct TCase {
        const char *Name;
        QString OutputDir;
        // False installs the tool without any "profile1.txt".
        bool Profile;
        int Message;
        // Empty for messages that take no argument; the expected text is then formatted from the
        // message number alone.
        QString Argument;
    };
    const QList<TCase> cases = {
        {"no output folder", QString(), true, kMsgNoOutputDir, QString()},
        {"missing output folder", Path("nowhere"), true, kMsgOutputDirMissing, Path("nowhere")},
        {"empty profile", Path("output"), false, kMsgNoProfile, QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // InstallPackager does not delete old profiles, so the one from the previous pass would
        // hide the missing profile of the third case.
        QDir(Path("bin/DataCard")).removeRecursively();
        InstallPackager(c.Profile ? QStringLiteral("exe=%exe%\n") : QString());
        TDataCard *card = Card();
        card->SetOutputDir(c.OutputDir);
        card->SetRaiseErrors(true);
        try {
            Run(card);
            ADD_FAILURE() << "no error";
        } catch (const EDataCardError &error) {
            const QString expected = c.Argument.isEmpty()
                                         ? GetPrompter()->FormatMessage({c.Message})
                                         : GetPrompter()->FormatMessage({c.Message, c.Argument});
            EXPECT_EQ(error.Message(), expected);
        }
        // The card still tells the path after the run. The check also holds when the run failed
        // before making the folder.
        EXPECT_FALSE(QFileInfo::exists(card->WorkFolder())) << "the work folder is gone";
        delete card;
    }
    // The log folder is not emptied between passes and the script copies the project file before
    // anything else it logs, so one look here covers all three cases.
    EXPECT_FALSE(QFileInfo::exists(Path("log/project.csf"))) << "the tool never ran";
}

TEST_F(DataCardTest, PackagesTheNodeAndLogsAndReportsIt)
{
    // "%exe%" stands on two lines and "%tmp%" in both letter cases, so the checks below can tell a
    // single replacement from a repeated one and see that case is ignored.
    InstallPackager(QStringLiteral("exe=%exe%\nexe2=%exe%\ntmp=%tmp% and %TMP%\ndat=%dat%\n"
                                   "cfg=%cfg%\napp=%app%\n"));
    WriteText(Path("bin/DataCard/manual/readme.txt"), QStringLiteral("manual"));
    TDataCard *card = Card();
    TDataNode *cards = Cards();
    // The node comes before the field names, because setting a new node clears them.
    card->Docket()->SetDataNode(cards);
    card->Docket()->SetCRC32Field(QStringLiteral("crc"));
    card->Docket()->SetUserNameField(QStringLiteral("usr"));
    card->Docket()->SetPasswordField(QStringLiteral("pwd"));
    card->Docket()->SetAppBusIDField(QStringLiteral("app"));
    card->Docket()->SetSrcBusIDField(QStringLiteral("src"));
    card->Docket()->SetSrcRootIDField(QStringLiteral("root"));
    card->Docket()->SetFileNameField(QStringLiteral("file"));
    // The left side is the docket's column, the right side a field of the packaged node's current
    // row.
    card->Docket()->FieldMap()->Add(QStringLiteral("part=name"));
    card->SetRaiseErrors(true);
    Run(card);
    EXPECT_FALSE(card->HasError()) << card->ErrorMessage().toStdString();
    EXPECT_FALSE(Bus()->HasState(bsDataCard));

    // The tool's call: one argument, the project file, readable by its owner only, run in the
    // tool's folder.
    EXPECT_EQ(ReadText(Path("log/argc")).trimmed(), QStringLiteral("1"));
    // The script took the mode while it ran; the project file itself is gone by now.
    EXPECT_EQ(ReadText(Path("log/mode")).trimmed(), QStringLiteral("600"));
    EXPECT_EQ(ReadText(Path("log/cwd")).trimmed(), Path("bin/DataCard"));
    // The listing ends with a line break, so the last entry is empty; neither check below minds
    // it.
    const QStringList data = ReadText(Path("log/data")).split(QLatin1Char('\n'));
    EXPECT_TRUE(data.contains(QStringLiteral("main.zqm"))) << data.join(' ').toStdString();
    EXPECT_TRUE(std::any_of(data.begin(), data.end(), [](const QString &f) {
        return f.endsWith(QLatin1String(".zqc"));
    })) << "the protected bus keeps protected data files";

    // The macros: "%tmp%" everywhere, "%exe%" once.
    const QString work = card->WorkFolder();
    // This is the script's copy, since the original went with the work folder. The "work" path is
    // still needed to compare the replaced macros.
    const QString project = ReadText(Path("log/project.csf"));
    // The package is built in the "out" folder of the work folder and only then brought to the
    // target.
    EXPECT_TRUE(
        project.contains(QStringLiteral("exe=") + work + QStringLiteral("/out/") + PackageName()))
        << project.toStdString();
    EXPECT_TRUE(project.contains(QStringLiteral("exe2=%exe%")));
    EXPECT_TRUE(project.contains(QStringLiteral("tmp=") + work + QStringLiteral(" and ") + work));
    EXPECT_TRUE(project.contains(QStringLiteral("dat=") + work + QStringLiteral("/Data")));
    // The configuration is named where it lies beside the program, while the "app" line below
    // points into the work folder.
    EXPECT_TRUE(project.contains(QStringLiteral("cfg=") + Path("bin/lumivane.xml")));
    EXPECT_TRUE(project.contains(QStringLiteral("app=") + work + QStringLiteral("/lumivane")));
    EXPECT_FALSE(project.contains(card->Password())) << "no password in the project";

    // Delivered into the output folder's "Vantreel", with the manual.
    EXPECT_TRUE(card->Delivered());
    const QString target = Path("output/Vantreel");
    EXPECT_EQ(card->TargetFolder(), target);
    EXPECT_EQ(card->PackageName(), PackageName());
    EXPECT_EQ(ReadText(target + QLatin1Char('/') + PackageName()), QStringLiteral("PACKAGE"));
    EXPECT_EQ(ReadText(target + QStringLiteral("/readme.txt")), QStringLiteral("manual"));
    // "PACKAGE" is seven bytes; printf adds no line break, so size and checksum cover just these.
    EXPECT_EQ(card->PackageSize(), 7);
    EXPECT_EQ(card->PackageCRC(), StrCRC32Hex(QByteArray("PACKAGE")));
    EXPECT_FALSE(QFileInfo::exists(work)) << "the work folder is gone";

    // The docket record.
    EXPECT_EQ(ReadOneCard("SELECT crc FROM cards"), card->PackageCRC());
    EXPECT_EQ(ReadOneCard("SELECT usr FROM cards"), card->UserName());
    EXPECT_EQ(ReadOneCard("SELECT pwd FROM cards"), card->Password());
    // The record keeps both identities: the packaged bus has a new GUID, while "src" names the bus
    // it was made from.
    EXPECT_EQ(ReadOneCard("SELECT app FROM cards"), card->NewBusGUID());
    EXPECT_EQ(ReadOneCard("SELECT src FROM cards"), Bus()->GetGUID());
    EXPECT_EQ(ReadOneCard("SELECT root FROM cards"), Parts()->GetGUID());
    EXPECT_EQ(ReadOneCard("SELECT file FROM cards"), PackageName());
    EXPECT_EQ(ReadOneCard("SELECT part FROM cards"), QStringLiteral("nut"));
    EXPECT_FALSE(card->NewBusGUID().isEmpty());
    EXPECT_NE(card->NewBusGUID(), Bus()->GetGUID());

    // The report lines.
    const QStringList lines = card->ReportLines()->ToStringList();
    // The texts come from the lexicon by number, so the check does not depend on the wording. An
    // empty line parts the credentials from the facts about the package, and the 7 is its size in
    // bytes.
    const QStringList expected = {LexiconText(16) + QStringLiteral(": ") + card->UserName(),
                                  LexiconText(17) + QStringLiteral(": ") + card->Password(),
                                  QString(),
                                  LexiconText(113) + QStringLiteral(": ") + PackageName(),
                                  LexiconText(148) + QStringLiteral(": 7"),
                                  QStringLiteral("CRC32: ") + card->PackageCRC(),
                                  QStringLiteral("GUID: ") + card->NewBusGUID()};
    EXPECT_EQ(lines, expected);

    // A second run on the same day gets a free name.
    Run(card);
    EXPECT_TRUE(card->Delivered());
    // The first package still holds the day's name in the target folder, so the second one must
    // differ and lie beside it.
    EXPECT_NE(card->PackageName(), PackageName());
    EXPECT_TRUE(QFileInfo(target + QLatin1Char('/') + card->PackageName()).isFile());
}

TEST_F(DataCardTest, AThinPackageLeavesTheProgramMacrosAlone)
{
    // Only "profile0.txt" exists here. A card that still read the fat profile would fail with the
    // missing profile error.
    InstallPackager(QString(), QStringLiteral("exe=%exe%\ncfg=%cfg%\napp=%app%\n"));
    TDataCard *card = Card();
    card->SetThinApp(true);
    card->SetRaiseErrors(true);
    Run(card);
    // Delivery also shows that "%exe%" is still replaced in a thin package, as the script writes
    // to whatever path that line gives.
    EXPECT_TRUE(card->Delivered());
    const QString project = ReadText(Path("log/project.csf"));
    EXPECT_TRUE(project.contains(QStringLiteral("cfg=%cfg%")));
    EXPECT_TRUE(project.contains(QStringLiteral("app=%app%")));
}

TEST_F(DataCardTest, NoPackageEndsSilently)
{
    // Without an "exe=" line the script ends normally but writes nothing, so the card finds no
    // package after a successful call.
    InstallPackager(QStringLiteral("no package here\n"));
    TDataCard *card = Card();
    card->SetRaiseErrors(true);
    EXPECT_NO_THROW(Run(card)) << "the silent abort ends the run";
    EXPECT_FALSE(card->Delivered());
    EXPECT_FALSE(QFileInfo::exists(card->WorkFolder()));
    // Besides raising nothing, the run shows the user no prompt.
    EXPECT_TRUE(Prompts->Records.empty());
}

TEST_F(DataCardTest, PrinterNameAndStreamedNames)
{
    TDataCard *card = Card();
    EXPECT_EQ(card->PrinterName(), QStringLiteral("Default Printer"));
    card->SetPrinterName(QStringLiteral("Office"));
    EXPECT_EQ(card->PrinterName(), QStringLiteral("Office"));
    // The default name is recognised in any letter case and comes back in its own spelling, not as
    // typed.
    card->SetPrinterName(QStringLiteral("DEFAULT PRINTER"));
    EXPECT_EQ(card->PrinterName(), QStringLiteral("Default Printer"));
    EXPECT_EQ(card->ProfileFat(), QStringLiteral("profile1.txt"));
    EXPECT_EQ(card->ProfileThin(), QStringLiteral("profile0.txt"));
    EXPECT_EQ(card->AppDirName(), QStringLiteral("Vantreel"));
    EXPECT_TRUE(card->RunQuery());

    // A new docket node clears the names.
    TDataNode *cards = Cards();
    card->Docket()->SetDataNode(cards);
    card->Docket()->SetCRC32Field(QStringLiteral("crc"));
    EXPECT_EQ(card->Docket()->CRC32Name(), QStringLiteral("crc"));
    // Clearing the node counts as a change too, so a field name cannot outlast the table it
    // belonged to.
    card->Docket()->SetDataNode(nullptr);
    EXPECT_TRUE(card->Docket()->CRC32Name().isEmpty());
}

// A card may run for a node whose DataCardRoot right is granted, under the bus's DataCard
// right; over a list of nodes it is the node of the list's current row that decides.
TEST_F(DataCardTest, TheNodeOrTheListedNodeGrantsTheCard)
{
    TDataCard *card = Card();
    Parts()->Open();
    card->SetCurrent(Parts());
    EXPECT_TRUE(card->CanExecute());
    // An empty set takes the right away. It stays away for the rest of the test, which makes the
    // parts node the refused one in the list below.
    Parts()->Permission()->DataCardRoot()->SetAccess({});
    EXPECT_FALSE(card->CanExecute());

    TDataNode *cards = Cards();
    cards->Permission()->DataCardRoot()->SetAccess(TApplicants{dapLocal, dapORB});
    TAgileNode *list = Bus()->GetAgileNodeA();
    // The list gets the right itself, so a refusal below can come only from the node on its
    // current row.
    list->Permission()->DataCardRoot()->SetAccess(TApplicants{dapLocal, dapORB});
    list->SetContainer(Bus()->RootFolder());
    card->SetCurrent(list);
    // Asserted, since the answer depends on the current row and would mean nothing if the row were
    // not found.
    ASSERT_TRUE(list->DataSet()->Locate(QStringLiteral("Name"), Parts()->DisplayLabel(), {}));
    EXPECT_FALSE(card->CanExecute()) << "the listed node's right, not the list's";
    ASSERT_TRUE(list->DataSet()->Locate(QStringLiteral("Name"), cards->DisplayLabel(), {}));
    EXPECT_TRUE(card->CanExecute());
    // The listed node still grants the card here, so the refusal shows that the bus's right is
    // needed as well.
    Bus()->Permission()->DataCard()->SetAccess({});
    EXPECT_FALSE(card->CanExecute());
}

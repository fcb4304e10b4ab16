// The configuration bus over a configuration file of the test's own: tables by comma path, the
// settings and language tables it reads, month names, and the services-file lines it offers.
#include "mainwin_fixture.h"

#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/serial_paths.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/error_qualifier.h"
#include "platform/db/client_dataset.h"
#include "platform/db/fields.h"
#include "platform/engine/engine_errors.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/strings.h"

#include <QXmlStreamWriter>

#include <vector>

namespace {

// One record of the configuration, and through Rows the nested table under it. The literals below
// fill it by position (Name, Value, Hint, Status, Memo, Rows), so moving a field or adding one
// before Rows shifts the meaning of the tables written here. The empty initialisers let a plain
// setting be written as two strings.
struct Row {
    QString Name, Value, Hint{};
    int Status = 0;
    QString Memo{};
    std::vector<Row> Rows{};
};

// Counts an empty list as one level, so a flat list of leaf rows gives 2, not 1: each leaf's empty
// Rows returns 1 and the list adds its own. SampleConfiguration reaches m1 through five lists
// (Strings, DateTime, LongMonthNames, EN, m1) and gives 6. The schema thus has a nested table
// field even for the deepest rows.
int Depth(const std::vector<Row> &rows)
{
    int deepest = 0;
    for (const Row &r : rows) deepest = std::max(deepest, Depth(r.Rows));
    return 1 + deepest;
}

// Declares the same five columns at every level, because a row may be a setting, a folder or both.
// The call then recurses inside the nested FIELD element, so the schema is one chain: with levels
// 3, the top holds Level2, Level2 holds Level3, and Level3 holds no nested field.
void WriteFields(QXmlStreamWriter &x, int level, int levels)
{
    x.writeStartElement(QStringLiteral("FIELDS"));
    const auto field = [&x](const char *name, const char *type, const char *width = nullptr) {
        x.writeStartElement(QStringLiteral("FIELD"));
        x.writeAttribute(QStringLiteral("attrname"), QLatin1String(name));
        x.writeAttribute(QStringLiteral("fieldtype"), QLatin1String(type));
        if (width) x.writeAttribute(QStringLiteral("WIDTH"), QLatin1String(width));
        // The subtype marks the binary column as a text memo; WriteRows supplies its content in
        // base64.
        if (QLatin1String(type) == QLatin1String("bin.hex"))
            x.writeAttribute(QStringLiteral("SUBTYPE"), QStringLiteral("Text"));
        x.writeEndElement();
    };
    field("Name", "string", "64");
    field("Value", "string", "255");
    field("Hint", "string", "255");
    field("Status", "i4");
    field("Memo", "bin.hex");
    if (level < levels) {
        x.writeStartElement(QStringLiteral("FIELD"));
        // This name is the contract with WriteRows, which builds its element names from the same
        // level + 1. If the two differ, the nested rows belong to no declared field.
        x.writeAttribute(QStringLiteral("attrname"), QStringLiteral("Level%1").arg(level + 1));
        x.writeAttribute(QStringLiteral("fieldtype"), QStringLiteral("nested"));
        WriteFields(x, level + 1, levels);
        x.writeEmptyElement(QStringLiteral("PARAMS"));
        x.writeEndElement();
    }
    x.writeEndElement();
}

// Writes a row's attributes before descending, since XML attributes must precede child elements.
// Empty strings and a zero Status are left out, so a row given Status 0, such as "m0" in the
// sample, reaches the reader with no Status attribute at all.
void WriteRows(QXmlStreamWriter &x, const std::vector<Row> &rows, const QString &tag, int level)
{
    for (const Row &r : rows) {
        x.writeStartElement(tag);
        x.writeAttribute(QStringLiteral("Name"), r.Name);
        if (!r.Value.isEmpty()) x.writeAttribute(QStringLiteral("Value"), r.Value);
        if (!r.Hint.isEmpty()) x.writeAttribute(QStringLiteral("Hint"), r.Hint);
        if (r.Status) x.writeAttribute(QStringLiteral("Status"), QString::number(r.Status));
        // The text passes through Latin-1 before base64, so a memo in this test must stay within
        // that character set to survive.
        if (!r.Memo.isEmpty())
            x.writeAttribute(QStringLiteral("Memo"),
                             QString::fromLatin1(r.Memo.toLatin1().toBase64()));
        if (!r.Rows.empty()) {
            // For a top row, level is 1: the children are wrapped in Level2 and each is tagged
            // ROWLevel2, and their own children become ROWLevel3 inside Level3.
            const QString nested = QStringLiteral("Level%1").arg(level + 1);
            x.writeStartElement(nested);
            WriteRows(x, r.Rows, QStringLiteral("ROW") + nested, level + 1);
            x.writeEndElement();
        }
        x.writeEndElement();
    }
}

// Builds a client dataset packet in memory. The metadata depth is taken from the same rows that
// are written afterwards, so every nested table in ROWDATA has been declared by the time it
// appears.
QByteArray Packet(const std::vector<Row> &rows)
{
    QByteArray out;
    QXmlStreamWriter x(&out);
    x.writeStartDocument();
    x.writeStartElement(QStringLiteral("DATAPACKET"));
    x.writeAttribute(QStringLiteral("Version"), QStringLiteral("2.0"));
    x.writeStartElement(QStringLiteral("METADATA"));
    WriteFields(x, 1, Depth(rows));
    x.writeEmptyElement(QStringLiteral("PARAMS"));
    x.writeEndElement();
    x.writeStartElement(QStringLiteral("ROWDATA"));
    WriteRows(x, rows, QStringLiteral("ROW"), 1);
    // Closes ROWDATA and DATAPACKET as well, which are still open here; there is no
    // writeEndElement call for them.
    x.writeEndDocument();
    return out;
}

// Adds to the program fixture the care for process-wide state that loading a configuration
// changes: the month names, an environment variable and the dictionary. A test calls Install first
// and then loads a TConfigMan.
class ConfigManTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The names must be taken before a test loads anything, because a configuration can
        // overwrite them; they also serve as the expected values for the months it leaves alone.
        savedMonths = FormatSettings().LongMonthNames;
        // Cleared so that the value a test reads afterwards must come from the configuration, not
        // from the shell or an earlier test.
        qunsetenv("LV_CONFIG_TEST");
    }
    // Undoes the changes in global tables before the base fixture goes down, so that "Primo" or
    // "Unnamed" can't show up in a later test.
    void TearDown() override
    {
        FormatSettings().LongMonthNames = savedMonths;
        FreeDictionary();
        ProgramTest::TearDown();
    }

    // Replaces the file that Load reads under the test's root. It has no effect on a TConfigMan
    // that has already loaded.
    void Install(const std::vector<Row> &rows)
    {
        WriteFile(Root("bin/lumivane.xml"), Packet(rows));
    }

    std::array<QString, 12> savedMonths;
};

// Mixes sound rows with ones the readers must reject: a port in words, serial port names without a
// usable number, month numbers 0 and 13, and services with a bad name, alias, hint, port or
// protocol. Two profiles set LV_CONFIG_TEST to different values, which shows whose settings were
// applied. Several tests share these rows, so a change here alters their expected values.
std::vector<Row> SampleConfiguration()
{
    return {
        {"Main",
         "",
         "",
         0,
         "",
         {{"Locale", "", "", 0, "", {{"Default", "EN"}, {"Supported", "EN;SV"}}}}},
        {"Exchange",
         "",
         "",
         0,
         "",
         {{"SMTPHost", "mail.example"},
          {"SMTPPort", "twenty-five"},
          {"POP3Port", "995"},
          {"SerialPorts",
           "",
           "",
           0,
           "",
           {{"COM7", "/dev/ttyUSB0"}, {"COMx", "/dev/nothing"}, {"COM300", "/dev/toohigh"}}},
          {"URL", "", "", 0, "", {{"EN", "", "", 0, "", {{"HelpDesk", "https://help.example"}}}}}}},
        {"Profile",
         "",
         "",
         0,
         "",
         {{"Default",
           "",
           "",
           0,
           "",
           {{"DynamicBDE", "", "", 0, "", {{"Enabled", "Yes"}}},
            {"Environment", "", "", 0, "", {{"LV_CONFIG_TEST", "first"}}},
            {"Services",
             "",
             "",
             0,
             "",
             {{"lvtestserv", "3050/tcp", "database"},
              {"lvtestserv", "3050/tcp", "database"},
              {"lvaliased", "3055/udp lvalias lv-alias2", "with aliases"},
              {"lvbadalias", "3056/tcp al;ias", "a mark in an alias"},
              {"lv bad", "3051/tcp", "blank in the name"},
              {"lvbadhint", "3052/tcp", "line\nbreak"},
              {"lvnoslash", "3053", "no protocol"},
              {"lvbadport", "70000/tcp", "port out of range"},
              {"lvbadproto", "3054/", "no protocol"}}}}},
          {"ws 1.ann",
           "",
           "",
           0,
           "",
           {{"Environment", "", "", 0, "", {{"LV_CONFIG_TEST", "second"}}}}}}},
        {"Strings",
         "",
         "",
         0,
         "",
         {{"DateTime",
           "",
           "",
           0,
           "",
           {{"LongMonthNames",
             "",
             "",
             0,
             "",
             {{"EN",
               "",
               "",
               0,
               "",
               {{"m1", "Primo", "", 1}, {"m13", "Nowhere", "", 13}, {"m0", "Zero", "", 0}}}}}}}}},
        {"Dictionary", "", "", 0, "", {{"EN", "", "", 0, "", {{"Untitled", "Unnamed"}}}}},
        {"Help", "", "", 0, "", {{"Keys", "", "", 0, "", {{"42", "x", "", 0, "The answer"}}}}},
        {"Prompt", "", "", 0, "", {{"EN", "", "", 0, "", {{"50137", "Keep it?"}}}}},
    };
}

} // namespace

// Covers lookup by path without regard to what the settings mean: a found table, missing tables at
// either depth, and the readers for values, names and memos.
TEST_F(ConfigManTest, TablesAreFoundByCommaPath)
{
    Install(SampleConfiguration());
    TConfigMan man(nullptr);
    ASSERT_TRUE(man.Load());
    TDataNode *main = man.FindTable(QStringLiteral("Main"));
    ASSERT_NE(main, nullptr);
    // The node is named after the nested table field, not after the row "Main" that led to it.
    EXPECT_EQ(main->Name(), QStringLiteral("Level2"));
    EXPECT_EQ(man.FindTable(QStringLiteral("Nowhere")), nullptr);
    EXPECT_EQ(man.FindTable(QStringLiteral("Main,Nowhere")), nullptr);
    EXPECT_EQ(man.FindTable(QString()), nullptr);
    // The name is asked for in lower case while the file has SMTPPort, so names match without
    // regard to case. The reverse lookup below compares values exactly: "EN;SV" is found and
    // "en;sv" is not.
    EXPECT_EQ(man.ReadValue(QStringLiteral("smtpport"), QStringLiteral("Exchange"), "x"),
              QStringLiteral("twenty-five"));
    EXPECT_EQ(man.ReadNameOfValue(QStringLiteral("EN;SV"), QStringLiteral("Main,Locale")),
              QStringLiteral("Supported"));
    EXPECT_EQ(man.ReadNameOfValue(QStringLiteral("en;sv"), QStringLiteral("Main,Locale")),
              QString());
    EXPECT_EQ(man.ReadMemo(QStringLiteral("42"), QStringLiteral("Help,Keys")),
              QStringLiteral("The answer"));
    // Load also sets this hook, through which code that doesn't hold the instance reaches the same
    // memos.
    ASSERT_TRUE(ConfigMemoHook);
    EXPECT_EQ(ConfigMemoHook(QStringLiteral("42"), QStringLiteral("Help,Keys")),
              QStringLiteral("The answer"));
    TStringList names;
    names.Add(QStringLiteral("kept"));
    man.ReadNames(QString(), names);
    EXPECT_EQ(names.Count(), 1) << "an empty path leaves the list alone";
    // With a valid path the list is replaced, not extended: the earlier "kept" is gone from the
    // text.
    man.ReadNames(QStringLiteral("Main,Locale"), names);
    EXPECT_EQ(names.Text(), QStringLiteral("Default\r\nSupported\r\n"));
    // A name with a blank is one element when quoted, as the profile choice writes it.
    EXPECT_EQ(TConfigMan::PathElement(QStringLiteral("ws 1.ann")), QStringLiteral("\"ws 1.ann\""));
    EXPECT_TRUE(man.TableExists(QStringLiteral("Profile,") +
                                TConfigMan::PathElement(QStringLiteral("ws 1.ann"))));
    // Without the quotes the blank breaks the name, so the same profile isn't found.
    EXPECT_FALSE(man.TableExists(QStringLiteral("Profile,ws 1.ann")));
}

// Apart from the language tables, the values are read from globals, not from the instance: Load
// has already pushed them there by the time it returns.
TEST_F(ConfigManTest, SettingsAndLanguageTablesAreRead)
{
    Install(SampleConfiguration());
    TConfigMan man(nullptr);
    ASSERT_TRUE(man.Load());
    EXPECT_EQ(ConfigMan, &man);
    // No profile is chosen here, so the Default one applies; that is why the environment variable
    // below reads "first" and not the "second" of "ws 1.ann".
    EXPECT_EQ(ProfilePath, QStringLiteral("Profile,Default"));
    EXPECT_EQ(SupportedUILanguages, QStringLiteral("EN;SV"));
    EXPECT_EQ(SMTPHost, QStringLiteral("mail.example"));
    // The 25 is the default and not a reading of the words "twenty-five"; the match in number is a
    // coincidence of the sample.
    EXPECT_EQ(SMTPPort, 25) << "a port that is no number falls back to the default";
    EXPECT_EQ(POP3Port, 995);
    EXPECT_EQ(HelpDeskURL, QStringLiteral("https://help.example"));
    EXPECT_EQ(SerialPortPath(7), QStringLiteral("/dev/ttyUSB0"));
    // The default path counts from zero, so port 6 is ttyS5. Port 300 likewise gives ttyS299,
    // which shows that the sample's COM300 row was not taken.
    EXPECT_EQ(SerialPortPath(6), QStringLiteral("/dev/ttyS5"))
        << "a port not named keeps its default";
    EXPECT_EQ(SerialPortPath(300), QStringLiteral("/dev/ttyS299"));
    // The port table outlives the instance, so it is emptied here to give later tests the
    // defaults.
    ClearSerialPortPaths();
    EXPECT_TRUE(DynamicBDEEnabled);
    EXPECT_EQ(qEnvironmentVariable("LV_CONFIG_TEST"), QStringLiteral("first"));
    EXPECT_EQ(GetPrompter()->FormatMessage({50137}), QStringLiteral("Keep it?"));
    EXPECT_EQ(GetDictionary()->UntitledText(), QStringLiteral("Unnamed"));
    // Month rows whose Status is no month number change nothing.
    EXPECT_EQ(FormatSettings().LongMonthNames[0], QStringLiteral("Primo"));
    for (int m = 1; m < 12; ++m)
        EXPECT_EQ(FormatSettings().LongMonthNames[size_t(m)], savedMonths[size_t(m)]);
    EXPECT_EQ(MonthNames.size(), 12);
    // This list keeps the name that stood before the load, so "Primo" changes the format settings
    // but not MonthNames.
    EXPECT_EQ(MonthNames.first(), savedMonths[0]);

    man.Close();
    // Closing ends the use of the file but not the instance's role as the global configuration.
    EXPECT_EQ(ConfigMan, &man);
}

// The Value column of each database error table replaces that list of the error qualifier;
// a missing table leaves its list empty.
TEST_F(ConfigManTest, DatabaseErrorListsComeFromTheValueColumn)
{
    // A leftover entry is planted so that the empty list expected below proves a reset rather than
    // a list that was never filled.
    GetErrorQualifier()->SetList(elUserLimit, {QStringLiteral("left from before")});
    Install({{"Main",
              "",
              "",
              0,
              "",
              {{"DBESS",
                "",
                "",
                0,
                "",
                {{"KeyViol", "", "", 0, "", {{"1", "unique constraint"}, {"2", "duplicate key"}}},
                 {"Connection", "", "", 0, "", {{"lost", "connection lost"}}}}}}}});
    TConfigMan man(nullptr);
    ASSERT_TRUE(man.Load());
    TErrorQualifier *q = GetErrorQualifier();
    // The row names "1" and "2" are ignored, and the values keep the order of the rows.
    EXPECT_EQ(q->List(elKeyViol), (QStringList{"unique constraint", "duplicate key"}));
    EXPECT_EQ(q->List(elConnection), QStringList{"connection lost"});
    EXPECT_TRUE(q->List(elUserLimit).isEmpty());
    // The message is in capitals and goes on after the phrase, so a match needs the listed text
    // "duplicate key" somewhere in it, whatever the case.
    const EDBEngineError duplicate(ecGeneralSql, QStringLiteral("DUPLICATE KEY in index x"));
    EXPECT_TRUE(q->IsKeyViolation(&duplicate));
    // The lists are process-wide and TearDown doesn't release them, so this test has to.
    FreeErrorQualifier();
}

// Of the nine sample rows, two give a line and six are refused. The remaining one repeats
// lvtestserv and is dropped silently, so it stands in neither list.
TEST_F(ConfigManTest, ServicesGiveOneLinePerSoundRow)
{
    Install(SampleConfiguration());
    TConfigMan man(nullptr);
    ASSERT_TRUE(man.Load());
    ASSERT_TRUE(man.CollectServiceLines());
    // The name is padded to 17 characters and the port with its aliases to 35, so the hint's mark
    // starts at offset 52. For "lvtestserv" that means seven blanks after its ten letters.
    const QString expected = QStringLiteral("lvtestserv").leftJustified(17) +
                             QStringLiteral("3050/tcp").leftJustified(35) +
                             QStringLiteral("#database");
    const QString aliased = QStringLiteral("lvaliased").leftJustified(17) +
                            QStringLiteral("3055/udp lvalias lv-alias2").leftJustified(35) +
                            QStringLiteral("#with aliases");
    EXPECT_EQ(man.ServiceLines(), (QStringList{expected, aliased}));
    // A refused row is listed as name and value without its hint, so the line break in the hint of
    // lvbadhint can't split the entry.
    EXPECT_EQ(man.RefusedServices(),
              (QStringList{QStringLiteral("lvbadalias 3056/tcp al;ias"),
                           QStringLiteral("lv bad 3051/tcp"), QStringLiteral("lvbadhint 3052/tcp"),
                           QStringLiteral("lvnoslash 3053"), QStringLiteral("lvbadport 70000/tcp"),
                           QStringLiteral("lvbadproto 3054/")}));
}

// Run with the system's rights, -usf adds only the missing sound lines and names the refused
// rows in 50007.
TEST_F(ConfigManTest, SwitchUsfAddsTheServicesAndEnds)
{
    // The permission check on the configuration applies to a run with the system's rights, so
    // without them this test wouldn't exercise it.
    ASSERT_TRUE(IsProcessElevated()) << "the test runs as the administrator";
    Install(SampleConfiguration());
    WriteFile(env.ServicesFile, "ftp 21/tcp\n");
    // Write access for group and others is removed explicitly, since a file created under a loose
    // umask would be refused, as the next test shows.
    QFile::setPermissions(Root("bin/lumivane.xml"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ReadGroup | QFileDevice::ReadOther);
    Arguments({QStringLiteral("-usf")});
    // The switch does its work during startup and ends there: the result is 0, no main window is
    // made and the message loop never starts.
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(mainForm, nullptr);
    EXPECT_FALSE(loopRan);
    QFile f(env.ServicesFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(f.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("ftp 21/tcp\n")));
    EXPECT_EQ(text.count(QStringLiteral("lvtestserv")), 1);
    EXPECT_TRUE(text.contains(QStringLiteral("lvalias lv-alias2")));
    // This prefix catches four of the refused names. "lv bad" and "lvnoslash" don't contain it;
    // the line count below excludes them, with one line from the start and two added.
    EXPECT_FALSE(text.contains(QStringLiteral("lvbad")));
    EXPECT_FALSE(text.contains(QStringLiteral("break")));
    EXPECT_EQ(text.count(QLatin1Char('\n')), 3) << "two lines added";
    ASSERT_EQ(prompts->Records.size(), 1u);
    EXPECT_EQ(prompts->Records[0].Number, 50007);
    EXPECT_TRUE(prompts->Records[0].Detail.contains(QStringLiteral("lvbadport 70000/tcp")));
}

// A configuration that others may change is not read for the services by a run with the
// system's rights: the file stays as it was, and 50007 says why.
TEST_F(ConfigManTest, SwitchUsfRefusesAConfigurationOthersMayChange)
{
    Install(SampleConfiguration());
    WriteFile(env.ServicesFile, "ftp 21/tcp\n");
    // Each permission is tried alone, so either one must be enough for the refusal.
    for (const QFileDevice::Permission wide : {QFileDevice::WriteOther, QFileDevice::WriteGroup}) {
        // Emptied on each pass, so the single record expected below belongs to this permission.
        prompts->Records.clear();
        QFile::setPermissions(Root("bin/lumivane.xml"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ReadGroup | QFileDevice::ReadOther | wide);
        Arguments({QStringLiteral("-usf")});
        EXPECT_EQ(RunStartupSteps(host), 0);
        EXPECT_EQ(mainForm, nullptr);
        QFile f(env.ServicesFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("ftp 21/tcp\n"));
        ASSERT_EQ(prompts->Records.size(), 1u);
        EXPECT_EQ(prompts->Records[0].Number, 50007);
        // The detail names the configuration file itself here, where the test above finds the
        // refused rows.
        EXPECT_TRUE(prompts->Records[0].Detail.contains(Root("bin/lumivane.xml")));
    }
}

// The packet breaks off inside its first tag, so parsing fails. Load then returns false without
// registering the instance, and one prompt, 50001, names the file.
TEST_F(ConfigManTest, UnreadableFileIsReportedAndLeavesTheInstance)
{
    WriteFile(Root("bin/lumivane.xml"), "<DATAPACKET");
    TConfigMan man(nullptr);
    EXPECT_FALSE(man.Load());
    EXPECT_EQ(ConfigMan, nullptr);
    ASSERT_EQ(prompts->Records.size(), 1u);
    EXPECT_EQ(prompts->Records[0].Number, 50001);
    EXPECT_EQ(prompts->Records[0].Text,
              QStringLiteral("Couldn't open:\r\n") + Root("bin/lumivane.xml"));
}

// A bus takes the configuration's field labels of a language: by field name, or by the name
// without underscores, and only where a field is still labelled with its name.
TEST_F(ConfigManTest, BusesTakeTheFieldLabelsOfALanguage)
{
    // The three rows cover the ways a label can be met: "unit_price" by its exact name, "UnitName"
    // for unit_name once the underscore is gone and case is ignored, and "qty" for a field that
    // will already have a label of its own.
    Install({{"Strings",
              "",
              "",
              0,
              "",
              {{"FieldLabels",
                "",
                "",
                0,
                "",
                {{"SV",
                  "",
                  "",
                  0,
                  "",
                  {{"unit_price", "Pris"}, {"UnitName", "Benamning"}, {"qty", "Antal"}}}}}}}});
    TConfigMan man(nullptr);
    ASSERT_TRUE(man.Load());
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    auto *node = new TDataNode(bus.get());
    node->SetName(QStringLiteral("Goods"));
    node->SetMasterNode(bus->RootFolder());
    node->CreateDataSetOfClass(QStringLiteral("TClientTable"));
    // The cast is unchecked, so it relies on the class registered as "TClientTable" being a
    // TClientDataSet.
    auto *table = static_cast<TClientDataSet *>(node->DataSet());
    table->FieldDefs().Add(QStringLiteral("unit_price"), ftInteger);
    table->FieldDefs().Add(QStringLiteral("unit_name"), ftString, 20);
    table->FieldDefs().Add(QStringLiteral("qty"), ftInteger);
    table->FieldDefs().Add(QStringLiteral("note"), ftString, 20);
    table->CreateDataSet();
    // The label can be set only after CreateDataSet has made the fields from their definitions. As
    // "Count" differs from the field's name, the configured "Antal" must not replace it.
    table->FieldByName(QStringLiteral("qty"))->SetDisplayLabel(QStringLiteral("Count"));

    bus->ApplyFieldLabels(QStringLiteral("SV"));
    EXPECT_EQ(table->FieldByName(QStringLiteral("unit_price"))->DisplayLabel(),
              QStringLiteral("Pris"));
    EXPECT_EQ(table->FieldByName(QStringLiteral("unit_name"))->DisplayLabel(),
              QStringLiteral("Benamning"));
    EXPECT_EQ(table->FieldByName(QStringLiteral("qty"))->DisplayLabel(), QStringLiteral("Count"))
        << "a label of its own stays";
    EXPECT_EQ(table->FieldByName(QStringLiteral("note"))->DisplayLabel(), QStringLiteral("note"));

    bus->ApplyFieldLabels(QStringLiteral("DE"));
    EXPECT_EQ(table->FieldByName(QStringLiteral("note"))->DisplayLabel(), QStringLiteral("note"))
        << "a language without a table changes nothing";
}

// The data files and buses the program writes for its own tools: the mail book, the text heap,
// the check log, regression tables, the class browser and format editor buses, the test file,
// and buses made from client data files.

#include "model_engine.h"

#include "tests/lumivane/model/bus_test_scope.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/temp_files.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/data/builtin_data_files.h"
#include "lumivane/model/bus/bus_list.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/nodes/object_nodes.h"
#include "lumivane/model/settings/refresh_rules.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/bus/tool_buses.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/db/client_dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

// Runs each test against a freshly started engine whose user data and temp folders lie inside one
// temporary directory. The folder environment, the version numbers and the prompter are shared by
// the whole process, so SetUp replaces them and TearDown has to put them back, or the next test
// would inherit them.
class ToolBusTest : public ::testing::Test {
protected:
    // The folder environment is replaced before RestartModelEngine, so the engine starts with the
    // redirected folders and not with those of the real user.
    void SetUp() override
    {
        m_prompts = TPrompterDouble::Install();
        // Starts from the current environment and overrides three entries, so the remaining ones
        // keep their values.
        TFolderEnvironment env = FolderEnvironment();
        env.UserDataBase = Path("appdata");
        env.TempBase = Path("tmp");
        env.ProgramName = QStringLiteral("Lumivane");
        QDir().mkpath(env.TempBase);
        SetFolderEnvironment(env);
        RestartModelEngine();
        // Saved before SetVersion overwrites the globals, in the order major, minor, release that
        // TearDown reads back by index.
        m_version = {VersionMajor, VersionMinor, VersionRelease};
        // A fixed version keeps results independent of the real build. A test about version rules
        // calls SetVersion again with its own numbers.
        SetVersion(3, 8, 7);
    }
    // The engine and the interim files are shut down while the folder environment still points
    // into m_dir. The directory itself goes later, when the fixture is destroyed.
    void TearDown() override
    {
        VersionMajor = m_version[0];
        VersionMinor = m_version[1];
        VersionRelease = m_version[2];
        ShutdownEngine();
        FreeInterim();
        RestoreFolderEnvironment();
        TPrompterDouble::Uninstall();
    }
    // Only joins names. Nothing is created, so a path such as "no/such/folder/r.cds" can stand for
    // a place that does not exist.
    QString Path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }
    static void SetVersion(int major, int minor, int release)
    {
        VersionMajor = quint16(major);
        VersionMinor = quint16(minor);
        VersionRelease = quint16(release);
    }

    /// "Name type size [required]" for every field of the data set.
    static QStringList Shape(TDataSet &ds)
    {
        QStringList shape;
        for (TField *f : ds.Fields()) {
            // The first arg call fills %1 and %2 together, the second puts the size into %3. An
            // optional memo column called Text therefore ends in " 0" with no "required" after it.
            // The lines follow field order, so a comparison also catches columns that changed
            // places.
            QString line = QStringLiteral("%1 %2 %3")
                               .arg(f->FieldName(), FieldTypeName(f->DataType()))
                               .arg(f->Size());
            if (f->Required()) line += QStringLiteral(" required");
            shape << line;
        }
        return shape;
    }
    // Walks the whole data set, so it must be open, and the cursor is left at the end. Callers
    // that need a certain row have to move back to it. An empty set gives an empty list.
    static QStringList Column(TDataSet &ds, const QString &field)
    {
        QStringList values;
        for (ds.First(); !ds.Eof(); ds.Next()) values << ds.FieldByName(field)->AsString();
        return values;
    }
    /// A bus read back from its file.
    static std::unique_ptr<TDatabus> Read(const QString &path)
    {
        return std::unique_ptr<TDatabus>(TDatabus::CreateFromFile(nullptr, true, path));
    }
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper, not
    // the calling test. The file is closed and flushed when f goes out of scope.
    static void WriteText(const QString &path, const QByteArray &text)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // Declared first, so it is constructed before the other members and destroyed after them, when
    // m_dir has already removed its files.
    TBusTestScope m_scope;
    // Removes the directory with all its contents on destruction, which is why tests don't delete
    // what they write.
    QTemporaryDir m_dir;
    TPrompterDouble *m_prompts = nullptr;
    std::array<quint16, 3> m_version{};
};

// ---- the data files ----------------------------------------------------------------------------

TEST_F(ToolBusTest, TheDataFilesHaveTheirColumnsKeysAndContents)
{
    // Type names come from the same function that Shape uses, so the expected lines don't depend
    // on how a type is spelled.
    const QString string = FieldTypeName(ftString);
    struct Case {
        const char *File;
        // A plain function pointer, so a creator added to the table must take just the path and
        // return nothing.
        void (*Create)(const QString &);
        QStringList Shape;
        QString Key; // the unique column, empty when none
    };
    const Case cases[] = {
        {"heap.xml",
         CreateTextHeapFile,
         {"Abbreviation " + string + " 31 required", "Description " + string + " 63",
          "Text " + FieldTypeName(ftMemo) + " 0"},
         QStringLiteral("Abbreviation")},
        {"examine.xml",
         CreateExamineFile,
         {"RID " + FieldTypeName(ftAutoInc) + " 0", "Status " + string + " 12 required",
          "ErrorID " + string + " 32", "FileName " + string + " 128",
          "ObjectName " + string + " 32", "Title " + string + " 63", "TableName " + string + " 32",
          "DatabaseName " + string + " 32", "TimeStamp " + FieldTypeName(ftDateTime) + " 0",
          "OpenDuration " + FieldTypeName(ftFloat) + " 0",
          "ErrorInfo " + FieldTypeName(ftMemo) + " 0"},
         QStringLiteral("RID")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.File);
        const QString path = Path(QString::fromLatin1(c.File));
        // An old file with rows of another shape is replaced, not appended to.
        WriteText(path, "<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                        "<FIELD attrname=\"Old\" fieldtype=\"string\" WIDTH=\"8\"/></FIELDS>"
                        "</METADATA><ROWDATA><ROW Old=\"stale\"/></ROWDATA></DATAPACKET>");
        // The stale file is a well-formed packet with one column and one row. If it were kept or
        // merged, either the shape or the record count of 0 below would differ.
        c.Create(path);
        TClientDataSet table;
        table.LoadFromFile(path);
        table.Open();
        EXPECT_EQ(Shape(table), c.Shape);
        EXPECT_EQ(table.RecordCount(), 0);
        // The key refuses a second row with the same value.
        table.Append();
        table.FieldByName(c.Key)->SetAsString(QStringLiteral("7"));
        // Status is required in examine.xml, so the row could not be posted without it. The heap
        // has no such column, hence FindField, which returns null where FieldByName would throw.
        if (TField *status = table.FindField(QStringLiteral("Status")))
            status->SetAsString(QStringLiteral("OK"));
        table.Post();
        // The two keys need different proofs. Abbreviation is typed by hand, so a second "7" must
        // be refused. RID is an auto-increment column, so the second row leaves it unset and must
        // receive a value other than the first row's.
        if (c.Key != QLatin1String("RID")) {
            table.Append();
            table.FieldByName(c.Key)->SetAsString(QStringLiteral("7"));
            EXPECT_THROW(table.Post(), Exception);
            // The refused row is still being edited after the failed Post, so it is dropped before
            // the table goes away.
            table.Cancel();
        } else {
            table.Append();
            table.FieldByName(QStringLiteral("Status"))->SetAsString(QStringLiteral("Error"));
            table.Post();
            EXPECT_EQ(Column(table, QStringLiteral("RID")).size(), 2);
            EXPECT_NE(Column(table, QStringLiteral("RID"))[0],
                      Column(table, QStringLiteral("RID"))[1]);
        }
    }
}

TEST_F(ToolBusTest, TheMailBookHoldsOneContactWithANestedAddressTable)
{
    const QString path = Path(QStringLiteral("mail.xml"));
    CreateMailBookFile(path);
    TClientDataSet book;
    book.LoadFromFile(path);
    book.Open();
    const QString string = FieldTypeName(ftString);
    EXPECT_EQ(Shape(book), QStringList({"Name " + string + " 31 required", "Hint " + string + " 63",
                                        "Link " + FieldTypeName(ftDataSet) + " 0"}));
    ASSERT_EQ(book.RecordCount(), 1);
    // Two checks on one value: the name comes from the lexicon, and that lexicon entry reads "My
    // Contacts" in the language the tests run in.
    EXPECT_EQ(book.FieldByName(QStringLiteral("Name"))->AsString(), LexiconText(32));
    EXPECT_EQ(book.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("My Contacts"));
    // The static_cast relies on Link being an ftDataSet field, which the shape check above covers.
    // The nested set belongs to the book's field and is not deleted here.
    TDataSet *link =
        static_cast<TDataSetField *>(book.FieldByName(QStringLiteral("Link")))->NestedDataSet();
    link->Open();
    EXPECT_EQ(Shape(*link),
              QStringList({"Name1 " + string + " 31 required", "Name2 " + string + " 63",
                           "EMail " + string + " 127 required", "BPhone " + string + " 31",
                           "HPhone " + string + " 31", "Hint " + string + " 63"}));
    EXPECT_EQ(link->RecordCount(), 0);
    // Written again, it still holds the one contact.
    CreateMailBookFile(path);
    TClientDataSet again;
    again.LoadFromFile(path);
    again.Open();
    EXPECT_EQ(again.RecordCount(), 1);
}

// Follows one row from the table that CreateRegressionTable returns, through Close, into a second
// table that loads the same file on its own.
TEST_F(ToolBusTest, ARegressionTableIsOpenOverItsNewFileAndWritesItsRowsThere)
{
    const QString path = Path(QStringLiteral("regression.cds"));
    // This text can't be parsed as a table, so creation succeeds only if it replaces the old file
    // without loading it first.
    WriteText(path, "not a data packet");
    std::unique_ptr<TClientTable> table(CreateRegressionTable(path));
    ASSERT_TRUE(table->Active());
    EXPECT_EQ(table->URL(), path);
    EXPECT_EQ(table->RecordCount(), 0);
    EXPECT_EQ(table->FieldCount(), 12);
    EXPECT_EQ(table->FieldByName(QStringLiteral("RID"))->DataType(), ftAutoInc);
    EXPECT_TRUE(table->FieldByName(QStringLiteral("YLn"))->Required());
    table->Append();
    table->FieldByName(QStringLiteral("YField"))->SetAsString(QStringLiteral("Price"));
    table->FieldByName(QStringLiteral("XField"))->SetAsString(QStringLiteral("Weight"));
    for (const char *name : {"CellCount", "EmptyCount", "ErrorCount"})
        table->FieldByName(QString::fromLatin1(name))->SetAsInteger(4);
    table->FieldByName(QStringLiteral("YLn"))->SetAsBoolean(false);
    table->FieldByName(QStringLiteral("XLn"))->SetAsBoolean(true);
    table->FieldByName(QStringLiteral("R2"))->SetAsFloat(0.75);
    table->Post();
    // No explicit save is called: Post followed by Close must be enough for the row to reach the
    // file. Closing first also ensures that the reader below sees a finished file.
    table->Close();

    TClientTable read;
    read.SetURL(path);
    read.Open();
    ASSERT_EQ(read.RecordCount(), 1);
    EXPECT_EQ(read.FieldByName(QStringLiteral("YField"))->AsString(), QStringLiteral("Price"));
    EXPECT_DOUBLE_EQ(read.FieldByName(QStringLiteral("R2"))->AsFloat(), 0.75);

    // A file that cannot be written gives no table and reports why.
    EXPECT_THROW(CreateRegressionTable(Path(QStringLiteral("no/such/folder/r.cds"))), Exception);
}

// ---- buses built from files ---------------------------------------------------------------------

TEST_F(ToolBusTest, AClientDataFileOpensAsABusWithANodePerNestingLevel)
{
    const QString path = Path(QStringLiteral("contacts.xml"));
    CreateMailBookFile(path);
    TDatabus bus(nullptr);
    ASSERT_TRUE(bus.LoadFromFile(path)) << bus.LastErrorText().toStdString();
    // Two nesting levels give two data nodes, at positions 1 and 2. The entry at position 0 is not
    // one of them, so the indexes below start at 1.
    ASSERT_EQ(bus.Nodes().size(), 3);
    TDataNode *top = bus.Nodes()[1]->AsDataNode();
    TDataNode *nested = bus.Nodes()[2]->AsDataNode();
    ASSERT_TRUE(top && nested);
    // The top node is labelled with the file name without its folder, while the nested node takes
    // the name of the data set column it comes from.
    EXPECT_EQ(top->DisplayLabel(), QStringLiteral("contacts.xml"));
    EXPECT_EQ(nested->DisplayLabel(), QStringLiteral("Link"));
    EXPECT_EQ(nested->Name(), QStringLiteral("Link"));
    EXPECT_EQ(nested->MasterNode(), top);
    EXPECT_TRUE(top->RefreshRule()->This().IsEmpty());
    EXPECT_TRUE(nested->RefreshRule()->This().IsEmpty());
    // The nested rows have a node of their own, so the column that holds them is hidden in the
    // parent.
    EXPECT_FALSE(top->DataSet()->FieldByName(QStringLiteral("Link"))->Visible());
    top->Open();
    EXPECT_EQ(Column(*top->DataSet(), QStringLiteral("Name")), QStringList{"My Contacts"});
    // One data node alone shows only its record form.
    TDatabus single(nullptr);
    const QString heap = Path(QStringLiteral("heap.xml"));
    CreateTextHeapFile(heap);
    ASSERT_TRUE(single.LoadFromFile(heap));
    // The heap file has no nested table and so yields a single data node. The mail book loaded
    // above has two, and the last check shows that its panels were left alone.
    EXPECT_EQ(single.Style()->MainPanel()->Panels(), spSecond);
    EXPECT_FALSE(single.Style()->DetailBar()->Visible());
    EXPECT_EQ(bus.Style()->MainPanel()->Panels(), spBoth) << "two nodes keep both panels";
}

TEST_F(ToolBusTest, TheTestFileIsAMailBookOwnedByTheBus)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    // Sets up the file and points the bus at it. The nodes are there only after ReloadNow below.
    bus->UseTestFile();
    const QString path = bus->URL()->FullPath();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(GetUserTempFolder()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(path).fileName().contains(QStringLiteral("Test"))) << path.toStdString();
    EXPECT_TRUE(path.endsWith(QStringLiteral(".xml")));
    ASSERT_TRUE(bus->ReloadNow(false)) << bus->LastErrorText().toStdString();
    TDataNode *book = bus->GetFirstDataNode();
    ASSERT_NE(book, nullptr);
    book->Open();
    EXPECT_EQ(Column(*book->DataSet(), QStringLiteral("Name")), QStringList{"My Contacts"});
    // The registry deletes the file of its owner.
    GetInterim().ReleaseOwner(bus.get());
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(ToolBusTest, TheMailBookIsBuiltOnceAndThenOpened)
{
    TDatabus bus(nullptr);
    bus.OpenMailBook();
    EXPECT_EQ(bus.URL()->FullPath(), GetMailBookFile());
    ASSERT_TRUE(QFileInfo::exists(GetMailBookXmlFile()));
    ASSERT_TRUE(QFileInfo::exists(GetMailBookFile()));
    EXPECT_EQ(bus.OwnTitle(), QStringLiteral("Address Book"));
    EXPECT_TRUE(bus.Style()->DataTree()->RestorePos());
    ASSERT_EQ(bus.Nodes().size(), 3);
    TDataNode *contacts = bus.Nodes()[1]->AsDataNode();
    TDataNode *addresses = bus.Nodes()[2]->AsDataNode();
    ASSERT_TRUE(contacts && addresses);
    EXPECT_EQ(contacts->DisplayLabel(), LexiconText(186));
    EXPECT_EQ(addresses->DisplayLabel(), LexiconText(31));
    // Lists the visible fields in data set order, so the expected lists also fix the order of the
    // columns.
    const auto visible = [](TDataNode *node) {
        QStringList names;
        for (TField *f : node->DataSet()->Fields())
            if (f->Visible()) names << f->FieldName();
        return names;
    };
    // Hint and Link are in the file but hidden here. In the address table, Name2, BPhone and
    // HPhone are hidden in the same way.
    EXPECT_EQ(visible(contacts), QStringList{"Name"});
    EXPECT_EQ(visible(addresses), QStringList({"Name1", "EMail", "Hint"}));
    TDataSet *ds = addresses->DataSet();
    // EMail holds 127 characters and Name1 only 31, so equal widths mean the display width was set
    // on purpose and does not follow the field size.
    EXPECT_EQ(ds->FieldByName(QStringLiteral("EMail"))->DisplayWidth(),
              ds->FieldByName(QStringLiteral("Name1"))->DisplayWidth());
    // The dynamic_cast gives null for any other kind of extension, so the ASSERT below checks the
    // type as well as the presence.
    auto *mail =
        dynamic_cast<TStrExt *>(addresses->FindFieldExt(ds->FieldByName(QStringLiteral("EMail"))));
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->DataKind(), sdkEMail);
    EXPECT_EQ(mail->Editor()->Kind(), fekSimple);
    // Read back whole: the nested address table follows its contact.
    EXPECT_EQ(bus.LastErrorText(), QString());
    contacts->Open();
    addresses->Open();
    EXPECT_EQ(Column(*contacts->DataSet(), QStringLiteral("Name")), QStringList{"My Contacts"});
    EXPECT_TRUE(addresses->IsOpen());
    EXPECT_EQ(addresses->MasterField(), QStringLiteral("Link"));

    // A mail book that exists is opened as it is, never built again.
    {
        std::unique_ptr<TDatabus> stored = Read(GetMailBookFile());
        // The title marks the stored file. A rebuild would bring back "Address Book", so finding
        // "Our book" afterwards shows the file was only opened.
        stored->SetTitle(QStringLiteral("Our book"));
        ASSERT_TRUE(stored->URL()->Save());
    }
    TDatabus second(nullptr);
    second.OpenMailBook();
    EXPECT_EQ(second.OwnTitle(), QStringLiteral("Our book"));
}

TEST_F(ToolBusTest, TheCheckLogIsRebuiltOnlyForANewerProgram)
{
    SetVersion(2, 0, 0);
    TDatabus bus(nullptr);
    bus.PrepareExamineBus();
    EXPECT_EQ(bus.URL()->FullPath(), GetExamineFile());
    // Reads the file from disk on each call, so the checks see what was stored and not what a bus
    // in memory holds.
    const auto title = [] { return Read(GetExamineFile())->OwnTitle(); };
    ASSERT_EQ(title(), QStringLiteral("Examine"));
    {
        std::unique_ptr<TDatabus> stored = Read(GetExamineFile());
        TDataNode *node = stored->GetFirstDataNode();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->DisplayLabel(), QStringLiteral("Examine"));
        EXPECT_TRUE(node->RefreshRule()->This().IsEmpty());
        ASSERT_FALSE(node->FieldExts().isEmpty());
        EXPECT_TRUE(node->FieldExts().last()->GetStyle()->Window()->FitPage());
        stored->SetTitle(QStringLiteral("Marked"));
        ASSERT_TRUE(stored->URL()->Save()); // stored as version 2.0.0
    }
    struct Step {
        int Major, Minor, Release;
        const char *Title; // after preparing
    };
    // Order matters: the first two steps must leave the marked file in place for the third, which
    // replaces it. Step 1.9.9 also shows that the major number decides first. Its minor and
    // release are higher than those of the stored 2.0.0, yet it counts as older.
    const Step steps[] = {
        {2, 0, 0, "Marked"},  // the same version keeps the file
        {1, 9, 9, "Marked"},  // an older program keeps it too
        {2, 1, 0, "Examine"}, // a newer one builds it again
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.Title);
        SetVersion(s.Major, s.Minor, s.Release);
        TDatabus again(nullptr);
        again.PrepareExamineBus();
        EXPECT_EQ(title(), QString::fromLatin1(s.Title));
    }
}

TEST_F(ToolBusTest, ExaminedBusFilesAreLoggedInTheCheckLog)
{
    // A bus to examine: one node over a client table that opens, one over a missing file.
    const QString parts = Path(QStringLiteral("parts.xml"));
    CreateMailBookFile(parts);
    const QString examined = Path(QStringLiteral("examined.zqm"));
    {
        // The bus is destroyed at the end of the block, so the examination works from the saved
        // file alone.
        std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
        bus->AddClientTableNode(QStringLiteral("Good"), parts, QString(), false, nullptr);
        // A node can be added and saved although its file is missing. The failure appears only
        // when the bus is examined, as the "Error" row.
        bus->AddClientTableNode(QStringLiteral("Broken"), Path(QStringLiteral("gone.xml")),
                                QString(), false, nullptr);
        bus->URL()->SetFullPath(examined);
        ASSERT_TRUE(bus->URL()->Save());
    }
    // The log: prepared, loaded, opened and in front, as the examine window has it.
    TDatabus log(nullptr);
    log.PrepareExamineBus();
    ASSERT_TRUE(log.ReloadNow(false)) << log.LastErrorText().toStdString();
    log.Open();
    TDataNode *logNode = log.GetFirstDataNode();
    ASSERT_NE(logNode, nullptr);
    logNode->Open();
    ASSERT_TRUE(logNode->IsOpen());
    // ExamineBusFile is given no log to write to, so the prepared log has to be the front bus in
    // the list before the call.
    GetDatabusList()->BringToFront(&log);

    // Starts as true so that the check below proves the call set it to false.
    bool cancelled = true;
    TDatabus::ExamineBusFile(examined, cancelled);
    EXPECT_FALSE(cancelled);
    TDataSet *ds = logNode->DataSet();
    // One row per data node, in node order: the failure of the second node neither stops the run
    // nor removes the first row. Both rows carry the path of the same bus file.
    EXPECT_EQ(Column(*ds, QStringLiteral("Status")), QStringList({"OK", "Error"}));
    EXPECT_EQ(Column(*ds, QStringLiteral("Title")), QStringList({"Good", "Broken"}));
    EXPECT_EQ(Column(*ds, QStringLiteral("FileName")), QStringList({examined, examined}));
    // The log is a local object, so it leaves the global list before it is destroyed.
    GetDatabusList()->Remove(&log);
}

// The examine run walks the bus files of one folder: each is logged, other files are not.
TEST_F(ToolBusTest, TheExamineRunLogsEveryBusFileOfItsFolder)
{
    const QString parts = Path(QStringLiteral("parts.xml"));
    CreateMailBookFile(parts);
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("buses"))));
    // Each name serves as both node label and file name, so the Title column shows which file a
    // log row came from.
    for (const char *name : {"first", "second"}) {
        std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
        bus->AddClientTableNode(QString::fromLatin1(name), parts, QString(), false, nullptr);
        bus->URL()->SetFullPath(Path(QStringLiteral("buses/%1.zqm").arg(QLatin1String(name))));
        ASSERT_TRUE(bus->URL()->Save());
    }
    // A valid data file that could itself be opened as a bus. It must be passed over because the
    // run picks bus files only.
    CreateMailBookFile(Path(QStringLiteral("buses/other.xml")));
    TDatabus log(nullptr);
    log.PrepareExamineBus();
    ASSERT_TRUE(log.ReloadNow(false)) << log.LastErrorText().toStdString();
    log.Open();
    TDataNode *logNode = log.GetFirstDataNode();
    ASSERT_NE(logNode, nullptr);
    logNode->Open();
    GetDatabusList()->BringToFront(&log);

    // An empty folder name counts as success and logs nothing. It does not fall back to some
    // default folder.
    EXPECT_TRUE(ExamineBusFolder(QString()));
    EXPECT_EQ(logNode->DataSet()->RecordCount(), 0) << "no folder, nothing examined";
    EXPECT_TRUE(ExamineBusFolder(Path(QStringLiteral("buses"))));
    QStringList titles = Column(*logNode->DataSet(), QStringLiteral("Title"));
    // Sorted because the order in which the folder is walked is not part of what is promised.
    titles.sort();
    EXPECT_EQ(titles, QStringList({"first", "second"}));
    EXPECT_EQ(Column(*logNode->DataSet(), QStringLiteral("Status")), QStringList({"OK", "OK"}));
    GetDatabusList()->Remove(&log);
}

TEST_F(ToolBusTest, TheTextHeapIsWrittenWhenMissing)
{
    // Writes two files: the XML table with the templates and the bus that shows it.
    MakeTextHeap();
    ASSERT_TRUE(QFileInfo::exists(GetTextHeapXmlFile()));
    std::unique_ptr<TDatabus> heap = Read(GetTextHeapFile());
    EXPECT_EQ(heap->OwnTitle(), QStringLiteral("Text Templates"));
    EXPECT_FALSE(heap->Permission()->Standalone());
    TDataNode *node = heap->GetFirstDataNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->DisplayLabel(), QStringLiteral("Text Templates"));
    ASSERT_EQ(node->FieldExts().size(), 3);
    // Extensions follow the column order Abbreviation, Description, Text, so index 2 is the memo.
    // It fits the page in all three of its windows, while Description at index 1 does not.
    TFieldStyle *memo = node->FieldExts()[2]->GetStyle();
    EXPECT_TRUE(memo->Window()->FitPage());
    EXPECT_TRUE(memo->IWindow()->FitPage());
    EXPECT_TRUE(memo->EWindow()->FitPage());
    EXPECT_FALSE(node->FieldExts()[1]->GetStyle()->Window()->FitPage());

    // Templates the user keeps survive the next call.
    node->Open();
    TDataSet *ds = node->DataSet();
    // Values are given in column order. Closing the node afterwards leaves the row in the data
    // file, where the second bus below finds it.
    ds->AppendRecord({QStringLiteral("sig"), QStringLiteral("Signature"), QStringLiteral("Ann")});
    node->Close();
    const QDateTime stamp = QFileInfo(GetTextHeapFile()).lastModified();
    MakeTextHeap();
    // The unchanged time shows that the bus file was not written again. The row read back below
    // shows the same for the table behind it.
    EXPECT_EQ(QFileInfo(GetTextHeapFile()).lastModified(), stamp);
    std::unique_ptr<TDatabus> again = Read(GetTextHeapFile());
    again->GetFirstDataNode()->Open();
    EXPECT_EQ(Column(*again->GetFirstDataNode()->DataSet(), QStringLiteral("Abbreviation")),
              QStringList{"sig"});
}

TEST_F(ToolBusTest, TheClassBrowserAndFormatBusesReadBack)
{
    const QString browser = Path(QStringLiteral("TaskEdit.zqm"));
    MakeClassBrowserBus(browser, QStringLiteral("Task Editor"), QStringLiteral("Tasks"));
    std::unique_ptr<TDatabus> classes = Read(browser);
    EXPECT_EQ(classes->OwnTitle(), QStringLiteral("Task Editor"));
    EXPECT_TRUE(classes->IsClassBrowserBus());
    EXPECT_FALSE(classes->Permission()->Standalone());
    EXPECT_TRUE(classes->Style()->DataTree()->RestorePos());
    ASSERT_EQ(classes->Nodes().size(), 3);
    // The casts give null unless reading the file recreated the exact node classes, not just plain
    // nodes with the right labels.
    auto *classNode = dynamic_cast<TClassNode *>(classes->Nodes()[1]);
    auto *objectNode = dynamic_cast<TObjectNode *>(classes->Nodes()[2]);
    ASSERT_TRUE(classNode && objectNode);
    EXPECT_EQ(classNode->DisplayLabel(), QStringLiteral("Tasks"));
    EXPECT_EQ(objectNode->DisplayLabel(), QStringLiteral("Objects"));
    EXPECT_EQ(objectNode->MasterNode(), classNode);
    EXPECT_EQ(objectNode->MasterSource(), classNode);

    const QString format = Path(QStringLiteral("FormatEdit.zqm"));
    MakeFormatBus(format, QStringLiteral("Format"));
    std::unique_ptr<TDatabus> formats = Read(format);
    EXPECT_EQ(formats->OwnTitle(), QStringLiteral("Format"));
    EXPECT_FALSE(formats->Permission()->Standalone());
    EXPECT_FALSE(formats->Permission()->Reshape()->IsGranted());
    TMainPanelSetup *panel = formats->Style()->MainPanel();
    // The format bus has one data node, so only the second panel is shown, with the detail grid as
    // its single page.
    EXPECT_EQ(panel->Panels(), spSecond);
    EXPECT_EQ(panel->DetailPages(), TDetailPages{dpgDetailGrid});
    EXPECT_FALSE(formats->Style()->MainMenu()->Visible());
    EXPECT_TRUE(formats->Style()->BottomBar()->Visible());
    auto *formatNode = dynamic_cast<TFormatNode *>(formats->GetFirstDataNode());
    ASSERT_NE(formatNode, nullptr);
    EXPECT_EQ(formatNode->DisplayLabel(), QStringLiteral("Format Specifiers"));
    // The table keeps its trailing blanks: a separator of blanks is a separator.
    formatNode->Open();
    ASSERT_TRUE(formatNode->IsOpen());
    TDataSet *rows = formatNode->DataSet();
    // The table does not accept edits as opened, so the read-only state is lifted before Append.
    SetReadOnlyDataSet(rows, false);
    rows->Append();
    rows->FieldByName(QStringLiteral("Separator"))->SetAsString(QStringLiteral("  "));
    rows->Post();
    ASSERT_EQ(rows->RecordCount(), 1);
    rows->First();
    // Trimming on Post would turn the two blanks into an empty text.
    EXPECT_EQ(rows->FieldByName(QStringLiteral("Separator"))->AsString(), QStringLiteral("  "));
}

TEST_F(ToolBusTest, UniqueComponentsGetNamesAndIdentities)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    TUnique *first = bus->CreateUnique(QStringLiteral("TDataNode"));
    TUnique *second = bus->CreateUnique(QStringLiteral("TDataNode"));
    EXPECT_EQ(first->Owner(), bus.get());
    // The name is the class name without its leading T plus a running number: TDataNode gives
    // DataNode1, then DataNode2. The bus owns both objects, so the test doesn't delete them.
    EXPECT_EQ(first->Name(), QStringLiteral("DataNode1"));
    EXPECT_EQ(second->Name(), QStringLiteral("DataNode2"));
    EXPECT_FALSE(first->GetGUID().isEmpty());
    EXPECT_NE(first->GetGUID(), second->GetGUID());
    EXPECT_ANY_THROW(bus->CreateUnique(QStringLiteral("TNoSuchClass")));
    // Unlike the name before it, TClientTable is a real class, but not one that CreateUnique will
    // make.
    EXPECT_ANY_THROW(bus->CreateUnique(QStringLiteral("TClientTable")));
}

TEST_F(ToolBusTest, ABusForADataFileKeepsPersistentFieldsBesideTheFile)
{
    const QString data = Path(QStringLiteral("people.xml"));
    CreateMailBookFile(data);
    const QString source = Path(QStringLiteral("template.zqm"));
    // The template bus is written first because MakeBusForDataFile reads it as its source. The
    // title "People" given here is later expected in the bus made from it.
    WriteAdHocBus(source, data, nullptr, QStringLiteral("People"));
    TDatabus bus(nullptr);
    const QString made = bus.MakeBusForDataFile(source, data);
    // The result takes the folder and base name of the data file, not of the template: people.xml
    // gives people.zqm.
    EXPECT_EQ(made, Path(QStringLiteral("people.zqm")));
    std::unique_ptr<TDatabus> read = Read(made);
    EXPECT_EQ(read->Name(), QStringLiteral("MainDataBus"));
    EXPECT_EQ(read->OwnTitle(), QStringLiteral("People"));
    TDataNode *node = read->GetFirstDataNode();
    ASSERT_NE(node, nullptr);
    // The fields are stored in the bus itself, so the Hint field can be found without opening the
    // node.
    EXPECT_FALSE(node->UsesDefaultFields());
    EXPECT_NE(node->DataSet()->FindField(QStringLiteral("Hint")), nullptr);
    // A source that cannot be read makes nothing.
    EXPECT_ANY_THROW(bus.MakeBusForDataFile(Path(QStringLiteral("none.zqm")), data));
}

} // namespace

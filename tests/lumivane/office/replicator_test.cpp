// The replicator task over a real SQLite database and real files: a tree path binds a node, the
// target's key fields, the pump modes into a table node, a data file as source, spreadsheet and
// text targets that are always written anew, HTML pages, the missing source or target, fields
// forgotten on either side, a run stopped before its worker starts, and the chains a bus makes
// of them.

#include "office_fixture.h"

#include "tests/lumivane/model/node_record_fixture.h"

#include "lumivane/foundation/integration_services.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/nodes/node_copies.h"
#include "lumivane/office/office_services.h"
#include "lumivane/tasks/replicator_tasks.h"
#include "lumivane/tasks/tasks.h"
#include "platform/db/fields.h"
#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ReplicatorTest : public NodeRecordTest {
protected:
    void SetUp() override
    {
        NodeRecordTest::SetUp();
        RegisterTaskClasses();
        m_docs = std::make_unique<TDocumentsScope>();
        GetPrompter()->Catalogue().Add(QStringLiteral("50024=stopped\n%s\n%s"));
        GetPrompter()->Catalogue().Add(QStringLiteral("50111=no source for %s"));
        GetPrompter()->Catalogue().Add(QStringLiteral("50112=no target for %s"));
        m_savedSlots = IntegrationServices();
        InstallOfficeServices();
        // Tables whose key the program writes (the parts' key counts itself up).
        Exec(QStringLiteral("CREATE TABLE stock (id INT PRIMARY KEY, name VARCHAR(40), qty INT)"));
        FillStock();
        Exec(QStringLiteral(
            "CREATE TABLE incoming (id INT PRIMARY KEY, name VARCHAR(40), qty INT)"));
        Exec(QStringLiteral("INSERT INTO incoming VALUES (1, 'bolt new', 11)"));
        Exec(QStringLiteral("INSERT INTO incoming VALUES (7, 'seven', 70)"));
        m_store = Bus()->AddFolder(QStringLiteral("Store"), nullptr);
        m_parts = AddTable(QStringLiteral("Parts"), QStringLiteral("stock"), m_store);
        m_incoming = AddTable(QStringLiteral("Incoming"), QStringLiteral("incoming"), m_store);
    }
    void TearDown() override
    {
        IntegrationServices() = m_savedSlots;
        m_docs.reset();
        NodeRecordTest::TearDown();
    }
    QString Path(const QString &name) const { return m_docs->Path(name); }
    void FillStock()
    {
        Exec(QStringLiteral("DELETE FROM stock"));
        for (int i = 0; i < 5; ++i)
            Exec(QStringLiteral("INSERT INTO stock VALUES (?, ?, ?)"),
                 {i + 1, QString::fromLatin1(kPartNames[i]), (i + 1) * 10});
    }
    TReplicator *NewReplicator(const QString &name = QStringLiteral("Copy"))
    {
        auto *task = new TReplicator(Bus());
        task->SetName(name);
        task->NewGUID();
        task->SetTitle(name);
        return task;
    }
    /// Runs the task and serves the queue until its run is over; false (with the messages
    /// shown) when a message came or the run never ended.
    bool RunToEnd(TProTask *task)
    {
        const size_t shown = TPrompterDouble::Current()->Records.size();
        task->Execute(nullptr);
        const bool ended = ServeUntil([&] {
            return !task->IsRunning() || TPrompterDouble::Current()->Records.size() > shown;
        });
        for (size_t i = shown; i < TPrompterDouble::Current()->Records.size(); ++i)
            ADD_FAILURE() << TPrompterDouble::Current()->Records[i].Text.toStdString();
        return ended && TPrompterDouble::Current()->Records.size() == shown;
    }
    QString Rows(const QString &table = QStringLiteral("stock"))
    {
        auto conn = m_db->Connect();
        auto st =
            conn->Prepare(QStringLiteral("SELECT id, name, qty FROM %1 ORDER BY id").arg(table));
        st->Execute();
        QStringList rows;
        while (st->Fetch())
            rows << QStringLiteral("%1:%2:%3")
                        .arg(st->Value(0).toString(), st->Value(1).toString(),
                             st->Value(2).toString());
        st->Close();
        return rows.join(QLatin1Char(','));
    }
    int Messages(int number) const
    {
        const auto numbers = TPrompterDouble::Current()->Numbers();
        return int(std::count(numbers.begin(), numbers.end(), number));
    }

    std::unique_ptr<TDocumentsScope> m_docs;
    TIntegrationServiceSlots m_savedSlots;
    TProtoNode *m_store = nullptr;
    TDataNode *m_parts = nullptr;
    TDataNode *m_incoming = nullptr;
};

const char *const kFiveParts = "1:bolt:10,2:nut:20,3:axle:30,4:cog:40,5:gear:50";

// A text that is the tree path of a data node (in any case) binds that node and keeps no path;
// any other text is a path kept as it is given and the node goes.
TEST_P(ReplicatorTest, ATreePathBindsItsNodeAndAnyOtherTextIsAPath)
{
    TReplicator *task = NewReplicator();
    ASSERT_EQ(m_parts->GetTreePath(), QStringLiteral("Store\\Parts"));
    task->SetSourceURL(QStringLiteral("store\\PARTS"));
    EXPECT_EQ(task->Source(), m_parts);
    EXPECT_TRUE(task->StoredSourceURL().isEmpty());
    EXPECT_EQ(task->SourceURL(), QStringLiteral("Store\\Parts"));
    task->SetTargetURL(QStringLiteral("Store\\Incoming"));
    EXPECT_EQ(task->Target(), m_incoming);
    EXPECT_TRUE(task->UsesNode(m_parts));
    EXPECT_TRUE(task->UsesNode(m_incoming));

    const QString file = Path(QStringLiteral("rows.xml"));
    task->SetSourceURL(file);
    EXPECT_EQ(task->Source(), nullptr);
    EXPECT_EQ(task->SourcePath(), file);
    EXPECT_FALSE(task->UsesNode(m_parts));
    // A node that goes leaves the replicator without it.
    delete m_incoming;
    m_incoming = nullptr;
    EXPECT_EQ(task->Target(), nullptr);
}

// The target's key fields become the replicator's; a spreadsheet or text target keeps the copy
// mode whatever is set, other targets take the mode given.
TEST_P(ReplicatorTest, TheTargetGivesTheKeysAndFileTargetsAlwaysCopy)
{
    TReplicator *task = NewReplicator();
    task->SetKeyFields(QStringLiteral("name"));
    task->SetTarget(m_parts);
    EXPECT_EQ(task->KeyFields(), QStringLiteral("id"));
    const struct {
        const char *file;
        TPumpMode set;
        TPumpMode kept;
    } cases[] = {
        {"out.xls", dpmUpdate, dpmCopy},    {"OUT.TXT", dpmAppendUpdate, dpmCopy},
        {"out.txt", dpmDelete, dpmCopy},    {"out.xml", dpmUpdate, dpmUpdate},
        {"out.html", dpmAppend, dpmAppend}, {"out.cds", dpmAppendAbsent, dpmAppendAbsent},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        task->SetMode(dpmAppend);
        task->SetTargetURL(Path(QString::fromLatin1(c.file)));
        EXPECT_EQ(task->Target(), nullptr);
        EXPECT_TRUE(task->KeyFields().isEmpty()) << "a file has no keys";
        task->SetMode(c.set);
        EXPECT_EQ(task->Mode(), c.kept);
    }
}

// Each pump mode into the table node, matching rows by the key the target gave.
TEST_P(ReplicatorTest, EachModeReachesTheTargetTableByItsKey)
{
    const struct {
        TPumpMode mode;
        const char *rows;
    } cases[] = {
        {dpmAppendAbsent, "1:bolt:10,2:nut:20,3:axle:30,4:cog:40,5:gear:50,7:seven:70"},
        {dpmUpdate, "1:bolt new:11,2:nut:20,3:axle:30,4:cog:40,5:gear:50"},
        {dpmAppendUpdate, "1:bolt new:11,2:nut:20,3:axle:30,4:cog:40,5:gear:50,7:seven:70"},
        {dpmDelete, "2:nut:20,3:axle:30,4:cog:40,5:gear:50"},
        {dpmCopy, "1:bolt new:11,7:seven:70"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.mode));
        FillStock();
        m_parts->Close();
        TReplicator *task = NewReplicator(QStringLiteral("Copy%1").arg(int(c.mode)));
        task->SetSource(m_incoming);
        task->SetTarget(m_parts);
        task->SetMode(c.mode);
        ASSERT_EQ(task->KeyFields(), QStringLiteral("id"));
        ASSERT_TRUE(RunToEnd(task));
        EXPECT_EQ(Rows(), QString::fromLatin1(c.rows));
        EXPECT_EQ(Rows(QStringLiteral("incoming")), QStringLiteral("1:bolt new:11,7:seven:70"));
        // The target node shows what the run wrote.
        EXPECT_EQ(m_parts->DataSet()->RecordCount(), QString::fromLatin1(c.rows).count(',') + 1);
        delete task;
    }
}

// Appending with a mapping and a source filter; with DelInputRec the copied rows leave the
// source.
TEST_P(ReplicatorTest, AppendMapsFieldsFiltersAndMovesTheRows)
{
    Exec(QStringLiteral("CREATE TABLE archive (id INT PRIMARY KEY, name VARCHAR(40), qty INT)"));
    TDataNode *archive = AddTable(QStringLiteral("Archive"), QStringLiteral("archive"), m_store);
    TReplicator *task = NewReplicator();
    task->SetSource(m_parts);
    task->SetTarget(archive);
    task->Mappings()->SetText(QStringLiteral("id=id\nname=name"));
    task->SetSourceFilter(QStringLiteral("qty > 30"));
    task->SetDelInputRec(true);
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_EQ(Rows(QStringLiteral("archive")), QStringLiteral("4:cog:,5:gear:"));
    EXPECT_EQ(Rows(), QStringLiteral("1:bolt:10,2:nut:20,3:axle:30"));
}

// A data file named by path is the source when there is no source node.
TEST_P(ReplicatorTest, ADataFileIsTheSourceOfTheRows)
{
    TClientTable file(nullptr);
    file.FieldDefs().Add(QStringLiteral("id"), ftInteger);
    file.FieldDefs().Add(QStringLiteral("name"), ftString, 40);
    file.FieldDefs().Add(QStringLiteral("qty"), ftInteger);
    file.CreateDataSet();
    file.AppendRecord({8, QStringLiteral("rod"), 80});
    file.AppendRecord({9, QStringLiteral("cam"), 90});
    const QString path = Path(QStringLiteral("delivery.xml"));
    file.SaveToFile(path);
    TReplicator *task = NewReplicator();
    task->SetSourceURL(path);
    task->SetTarget(m_parts);
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_EQ(Rows(), QString::fromLatin1(kFiveParts) + QStringLiteral(",8:rod:80,9:cam:90"));
}

// Spreadsheet and text targets are the exports of the source's rows, written anew.
TEST_P(ReplicatorTest, SpreadsheetAndTextTargetsAreExportsOfTheSource)
{
    const QString text = Path(QStringLiteral("parts.txt"));
    const QString sheet = Path(QStringLiteral("parts.xls"));
    for (const QString &path : {text, sheet}) {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents that go\n");
    }
    TReplicator *toText = NewReplicator(QStringLiteral("ToText"));
    toText->SetSource(m_parts);
    toText->SetTargetURL(text);
    toText->SetMode(dpmAppend);
    EXPECT_EQ(toText->Mode(), dpmCopy);
    toText->SetSourceFilter(QStringLiteral("qty < 30"));
    ASSERT_TRUE(RunToEnd(toText));
    const QByteArray lines = ReadAll(text);
    EXPECT_FALSE(lines.contains("old contents"));
    EXPECT_TRUE(lines.contains("bolt")) << lines.constData();
    EXPECT_TRUE(lines.contains("nut"));
    EXPECT_FALSE(lines.contains("gear")) << "the filter holds";
    EXPECT_TRUE(lines.contains('\t')) << "tab separated";

    TReplicator *toSheet = NewReplicator(QStringLiteral("ToSheet"));
    toSheet->SetSource(m_parts);
    toSheet->SetTargetURL(sheet);
    ASSERT_TRUE(RunToEnd(toSheet));
    const QByteArray bytes = ReadAll(sheet);
    // The byte format: BOF first, EOF last, the part names as cells.
    EXPECT_EQ(bytes.left(4), QByteArray::fromHex("09080800"));
    EXPECT_EQ(bytes.right(4), QByteArray::fromHex("0a000000"));
    EXPECT_TRUE(bytes.contains("gear"));
    EXPECT_EQ(Rows(), QString::fromLatin1(kFiveParts)) << "the source stays";
}

// An HTML target (any of its extensions) is the page of the source's rows under the replicator's
// title; the source stays.
TEST_P(ReplicatorTest, AnHtmlTargetIsThePageOfTheSourceUnderTheTitle)
{
    for (const char *name : {"parts.html", "parts.HTM", "parts.shtml"}) {
        SCOPED_TRACE(name);
        const QString page = Path(QString::fromLatin1(name));
        TReplicator *task = NewReplicator(QStringLiteral("ToPage"));
        task->SetTitle(QStringLiteral("Parts on hand"));
        task->SetSource(m_parts);
        task->SetTargetURL(page);
        task->SetSourceFilter(QStringLiteral("qty >= 40"));
        ASSERT_TRUE(RunToEnd(task));
        const QByteArray html = ReadAll(page);
        EXPECT_TRUE(html.toLower().contains("<table")) << html.constData();
        EXPECT_TRUE(html.contains("Parts on hand"));
        EXPECT_TRUE(html.contains("cog"));
        EXPECT_TRUE(html.contains("gear"));
        EXPECT_FALSE(html.contains("bolt")) << "the filter holds";
        delete task;
    }
    EXPECT_EQ(Rows(), QString::fromLatin1(kFiveParts));
}

// Without a source (or a target) the run does not start and says so with the task's title; a
// source file that is not there stops the run with the same message, and the run ends.
TEST_P(ReplicatorTest, AMissingSourceOrTargetIsNamedAndNothingRuns)
{
    TReplicator *task = NewReplicator(QStringLiteral("Nightly"));
    task->Execute(nullptr);
    ASSERT_EQ(Messages(kMsgReplicatorNoSource), 1);
    EXPECT_EQ(TPrompterDouble::Current()->Records.back().Text,
              QStringLiteral("no source for Nightly"));
    task->SetSource(m_incoming);
    task->Execute(nullptr);
    ASSERT_EQ(Messages(kMsgReplicatorNoTarget), 1);
    EXPECT_EQ(TPrompterDouble::Current()->Records.back().Text,
              QStringLiteral("no target for Nightly"));

    task->SetSourceURL(Path(QStringLiteral("missing.xml")));
    task->SetTarget(m_parts);
    EXPECT_TRUE(task->CanExecute());
    task->Execute(m_parts);
    EXPECT_EQ(Messages(kMsgReplicatorNoSource), 2);
    EXPECT_FALSE(task->IsRunning());
    EXPECT_EQ(task->Sender(), nullptr);
    EXPECT_EQ(Rows(), QString::fromLatin1(kFiveParts));
}

// A field removed from the source drops the last mapping that reads it; one removed from the
// target drops its mapping and its key entry.
TEST_P(ReplicatorTest, AForgottenFieldLeavesTheMappingsOfItsSide)
{
    TReplicator *task = NewReplicator();
    task->SetSource(m_incoming);
    task->SetTarget(m_parts);
    task->Mappings()->SetText(QStringLiteral("id=id\nname=qty\nqty=qty\nNAME2=name"));
    task->SetKeyFields(QStringLiteral("id;Qty"));
    task->ForgetField(m_incoming, QStringLiteral("qty"));
    EXPECT_EQ(task->Mappings()->ToStringList(), (QStringList{"id=id", "name=qty", "NAME2=name"}));
    task->ForgetField(m_parts, QStringLiteral("qty"));
    EXPECT_EQ(task->KeyFields(), QStringLiteral("id"));
    task->ForgetField(m_parts, QStringLiteral("name"));
    EXPECT_EQ(task->Mappings()->ToStringList(), (QStringList{"id=id", "NAME2=name"}));
    // Another node's field changes nothing.
    TDataNode *other = AddTable(QStringLiteral("Other"), QStringLiteral("parts"), m_store);
    task->ForgetField(other, QStringLiteral("id"));
    EXPECT_EQ(task->Mappings()->Count(), 2);
    EXPECT_EQ(task->KeyFields(), QStringLiteral("id"));
}

// A copy whose target is not emptied (its delete task stops the deletion) copies nothing, and
// its run still ends: Ultimately runs, the task leaves the stack and forgets its sender.
TEST_P(ReplicatorTest, ACopyStoppedBeforeItsWorkerStillEnds)
{
    TRecordTask *refuse = SetTask(m_parts, dteOnDeleteRecord, QStringLiteral("Refuse"));
    refuse->Action = [] { Abort(); };
    TRecordTask *last = AddTask(QStringLiteral("Last"));
    TReplicator *task = NewReplicator();
    task->SetSource(m_incoming);
    task->SetTarget(m_parts);
    task->SetMode(dpmCopy);
    task->SetUltimately(last);
    task->Execute(m_parts);
    EXPECT_GE(refuse->Runs, 1);
    EXPECT_EQ(last->Runs, 1);
    EXPECT_FALSE(task->IsRunning());
    EXPECT_FALSE(task->Deferred());
    EXPECT_EQ(task->Sender(), nullptr);
    // Nothing was started that could still write.
    ServeUntil([] { return true; });
    EXPECT_EQ(Rows(), QString::fromLatin1(kFiveParts));
}

// A worker that fails (here the text file cannot be written) shows its error and the run still
// ends: Ultimately runs, AfterExecute does not, the task leaves the stack and forgets its
// sender.
TEST_P(ReplicatorTest, ARunWhoseWorkerFailsStillEnds)
{
    TRecordTask *after = AddTask(QStringLiteral("After"));
    TRecordTask *last = AddTask(QStringLiteral("Last"));
    TReplicator *task = NewReplicator();
    task->SetSource(m_incoming);
    task->SetTargetURL(Path(QStringLiteral("no such folder/incoming.txt")));
    task->SetAfterExecute(after);
    task->SetUltimately(last);
    task->Execute(m_parts);
    EXPECT_TRUE(task->IsRunning() || Messages(50024) == 1) << "the worker runs or has failed";
    ASSERT_TRUE(ServeUntil([&] { return !task->IsRunning(); }));
    EXPECT_EQ(Messages(50024), 1);
    EXPECT_EQ(last->Runs, 1);
    EXPECT_EQ(after->Runs, 0);
    EXPECT_EQ(task->Sender(), nullptr);
    EXPECT_FALSE(Bus()->TaskStack().contains(task));

    // The same replicator into a folder that is there completes, with its AfterExecute.
    QDir().mkpath(Path(QStringLiteral("out")));
    task->SetTargetURL(Path(QStringLiteral("out/incoming.txt")));
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_EQ(after->Runs, 1);
    EXPECT_EQ(last->Runs, 2);
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("out/incoming.txt"))));
}

// Every data node of the bus gets a replicator from the source folder, chained one after the
// other, each with its node as target, its keys and a mapping per field.
TEST_P(ReplicatorTest, TheBusMakesAChainOfReplicators)
{
    auto *head = dynamic_cast<TReplicator *>(Bus()->MakeReplicators(QStringLiteral("/backup")));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->Target(), m_parts);
    EXPECT_EQ(head->SourcePath(), QStringLiteral("/backup/stock"));
    EXPECT_EQ(head->KeyFields(), QStringLiteral("id"));
    EXPECT_EQ(head->Mappings()->ToStringList(), (QStringList{"name=name", "qty=qty"}));
    auto *next = dynamic_cast<TReplicator *>(head->AfterExecute());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->Target(), m_incoming);
    EXPECT_EQ(next->AfterExecute(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ReplicatorTest, ::testing::Values(kSqliteCase),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace

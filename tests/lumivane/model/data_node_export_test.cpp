// A data node's exports over a real database: which worker each file extension starts and with
// what (the marked rows only), the SQL file, a node saved as a bus of its own; printing and
// showing a record; the members scripts ask of a node.

#include "node_record_fixture.h"

#include "lumivane/foundation/integration_services.h"
#include "lumivane/model/nodes/node_copies.h"
#include "lumivane/model/nodes/row_selector.h"
#include "platform/rtl/exceptions.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

/// What the export workers were asked: the worker's name and the request's common part.
struct TStartedExport {
    QString Worker;
    // The two pointers are kept only to be compared by identity with the node's own objects; the
    // record doesn't own them.
    TDataSet *DataSet = nullptr;
    // Null stands for an export of every row; a selector is expected here only when single rows
    // are marked.
    TMySelector *Selection = nullptr;
    QString FileName;
    QString Caption;
    QString Extra; // delimiter and fixed width, table name, master caption, option
};

// Swaps the shared service slots for lambdas that append to Started, so a test can see which
// worker an export would start without one running.
class NodeExportTest : public NodeRecordTest {
protected:
    void SetUp() override
    {
        NodeRecordTest::SetUp();
        // The copy has to be taken before the assignments below, since IntegrationServices() hands
        // out the shared slots by reference and TearDown puts this copy back.
        m_saved = IntegrationServices();
        TIntegrationServiceSlots &services = IntegrationServices();
        services.StartExcelFileExport = [this](const TExcelFileExportRequest &r) {
            Record(QStringLiteral("xls"), r, QString());
        };
        // Joins both text settings into one string to compare: a tab delimiter with space padding
        // on becomes "\t|1".
        services.StartTextFileExport = [this](const TTextFileExportRequest &r) {
            Record(QStringLiteral("txt"), r,
                   QStringLiteral("%1|%2").arg(r.Delimiter).arg(r.SpacePadding ? 1 : 0));
        };
        services.StartSQLDMLExport = [this](const TSQLDMLExportRequest &r) {
            Record(QStringLiteral("dml"), r, r.TableName);
        };
        services.StartHTMLFileExport = [this](const THTMLFileExportRequest &r) {
            Record(QStringLiteral("html"), r, r.MasterCaption);
        };
        // This request names its data set Source, so the entry is built here and not through
        // Record; the mode is stored as its number in text form, such as "5".
        services.StartRowByRowTransfer = [this](const TRowTransferRequest &r) {
            Started.push_back({QStringLiteral("transfer"), r.Source, r.Selection, r.FileName,
                               r.Caption, QString::number(int(r.Mode))});
        };
        // No test here expects "table", so an .xls export that landed in this slot would fail the
        // comparison of worker names.
        services.StartExcelTableExport = [this](const TExcelTableExportRequest &r) {
            Record(QStringLiteral("table"), r, r.Title);
        };
    }
    void TearDown() override
    {
        // The lambdas hold this fixture's address, so they must leave the shared slots before the
        // fixture is destroyed.
        IntegrationServices() = m_saved;
        NodeRecordTest::TearDown();
    }
    // Takes the requests' common base by reference; whatever is particular to one kind of request
    // comes in already turned into text as extra.
    void Record(const QString &worker, const TExportRequest &r, const QString &extra)
    {
        Started.push_back({worker, r.DataSet, r.Selection, r.FileName, r.Caption, extra});
    }
    TDataNode *OpenParts()
    {
        TDataNode *node = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
        // The label differs from both the node name "Parts" and the table name "parts", so a check
        // of the caption shows which of the three was used.
        node->SetDisplayLabel(QStringLiteral("All parts"));
        node->Open();
        // An ASSERT macro can't be used here because it returns without a value, and this function
        // returns the node.
        EXPECT_TRUE(node->IsOpen());
        return node;
    }
    /// Marks rows 2 and 4 of node, as a user's clicks in a grid would.
    static void MarkTwoRows(TDataNode *node)
    {
        // MarkCurrent works on the row under the cursor, so each Locate has to come first. The
        // cursor is left on id 4.
        for (int id : {2, 4}) {
            EXPECT_TRUE(node->DataSet()->Locate(QStringLiteral("id"), id));
            node->MarkCurrent(true);
        }
        // Holds only if no other row was marked before the call.
        EXPECT_EQ(node->SelectedCount(), 2);
    }
    static TMySelector *Selector(TDataNode *node) { return node->RowSelector(); }

    std::vector<TStartedExport> Started;
    TIntegrationServiceSlots m_saved;
};

TEST_P(NodeExportTest, EachExtensionStartsItsWorkerWithTheMarkedRowsOnly)
{
    // The parts node is given no master here, so the bus title is what the HTML cases expect as
    // the master caption.
    Bus()->SetTitle(QStringLiteral("Stock"));
    TDataNode *parts = OpenParts();
    struct Case {
        const char *File;
        const char *Worker;
        QString Extra;
    };
    // OUT.TXT shows that the extension is matched without regard to case while the file name is
    // passed on unchanged. An extension with no worker of its own, or none at all, falls to the
    // row transfer.
    const Case cases[] = {
        {"out.xls", "xls", QString()},
        {"OUT.TXT", "txt", QStringLiteral("\t|1")},
        {"out.dml", "dml", QStringLiteral("parts")},
        {"out.htm", "html", QStringLiteral("Stock")},
        {"out.html", "html", QStringLiteral("Stock")},
        {"out.shtm", "html", QStringLiteral("Stock")},
        {"out.shtml", "html", QStringLiteral("Stock")},
        {"out.dbf", "transfer", QStringLiteral("5")},
        {"out", "transfer", QStringLiteral("5")},
    };
    // The unmarked pass must come first, because the marks stay on the node once made. Nine files
    // in two passes give 18 exports.
    for (const bool marked : {false, true}) {
        if (marked) MarkTwoRows(parts);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.File) + (marked ? " marked" : ""));
            // Emptied for each file so that the size check below counts this export alone.
            Started.clear();
            parts->ExportToFile(QLatin1String(c.File));
            // Must stop the test on failure, since front() on an empty vector is undefined.
            ASSERT_EQ(Started.size(), 1u);
            const TStartedExport &s = Started.front();
            EXPECT_EQ(s.Worker, QLatin1String(c.Worker));
            EXPECT_EQ(s.DataSet, parts->DataSet());
            EXPECT_EQ(s.Selection, marked ? Selector(parts) : nullptr);
            EXPECT_EQ(s.FileName, QLatin1String(c.File));
            EXPECT_EQ(s.Caption, QStringLiteral("All parts"));
            EXPECT_EQ(s.Extra, c.Extra);
        }
    }
}

TEST_P(NodeExportTest, SelectAllModeExportsEveryRow)
{
    TDataNode *parts = OpenParts();
    MarkTwoRows(parts);
    // Two rows are already marked at this point, so the null selection below shows that select-all
    // mode overrides single marks.
    parts->SelectAllRows();
    ASSERT_TRUE(parts->AllSelected());
    parts->ExportToFile(QStringLiteral("out.xls"));
    ASSERT_EQ(Started.size(), 1u);
    EXPECT_EQ(Started.front().Selection, nullptr);
}

TEST_P(NodeExportTest, TheHtmlPageIsHeadedByTheMastersRecordLabel)
{
    TDataNode *parts = OpenParts();
    // Both nodes read the same table; what matters is that items has parts as its master.
    TDataNode *items = AddTable(QStringLiteral("Items"), QStringLiteral("parts"), parts);
    items->Open();
    ASSERT_TRUE(parts->DataSet()->Locate(QStringLiteral("id"), 3));
    // With the field name as display format, the master's label is taken from its current row: id
    // 3 gives "axle".
    parts->Data()->SetDisplayFormat(QStringLiteral("name"));
    items->ExportHtml(QStringLiteral("items.html"));
    ASSERT_EQ(Started.size(), 1u);
    EXPECT_EQ(Started.front().Extra, QStringLiteral("axle"));
    // Under a folder the folder's label heads it.
    auto *folder = new TFolder(Bus());
    folder->SetName(QStringLiteral("Shelf"));
    folder->SetMasterNode(Bus()->RootFolder());
    // The node stays the same and only its master changes, so the heading must be worked out at
    // each export.
    items->SetMasterNode(folder);
    items->ExportHtml(QStringLiteral("items.html"));
    ASSERT_EQ(Started.size(), 2u);
    EXPECT_EQ(Started.back().Extra, QStringLiteral("Shelf"));
}

TEST_P(NodeExportTest, WithoutTheServiceTheExportFailsAndStartsNothing)
{
    TDataNode *parts = OpenParts();
    // Empties only the text slot; TearDown restores it from the saved copy.
    IntegrationServices().StartTextFileExport = nullptr;
    bool done = false;
    // The completion callback must stay uncalled when the export throws, or the caller would take
    // a failed export for a finished one.
    EXPECT_THROW(parts->ExportToFile(QStringLiteral("out.txt"), [&] { done = true; }), Exception);
    EXPECT_FALSE(done);
    EXPECT_TRUE(Started.empty());
}

TEST_P(NodeExportTest, AnSqlFileHoldsTheQueryTextOrTheTableScript)
{
    QTemporaryDir dir;
    const QString sql = QStringLiteral("SELECT name FROM parts WHERE qty > 20");
    TDataNode *query = AddQuery(QStringLiteral("Big"), sql);
    int done = 0;
    // No event loop runs before the checks, so the file must be written and the callback called by
    // the time ExportToFile returns.
    query->ExportToFile(dir.filePath(QStringLiteral("big.sql")), [&] { ++done; });
    QFile file(dir.filePath(QStringLiteral("big.sql")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Trimming lets the file carry white space around the query text, such as a final line break.
    EXPECT_EQ(QString::fromLocal8Bit(file.readAll()).trimmed(), sql);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(query->IsOpen());

    TDataNode *parts = OpenParts();
    parts->ExportToFile(dir.filePath(QStringLiteral("parts.sql")), [&] { ++done; });
    QFile script(dir.filePath(QStringLiteral("parts.sql")));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QString text = QString::fromLocal8Bit(script.readAll());
    // Only two words are looked for, in either case, so the rest of the script's wording and
    // layout is left open.
    EXPECT_TRUE(text.contains(QLatin1String("parts"), Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("select"), Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_EQ(done, 2);
    // Neither SQL export goes through a worker slot.
    EXPECT_TRUE(Started.empty());
}

TEST_P(NodeExportTest, PrintingRunsTheTasksOrAsksForADataCard)
{
    TDataNode *parts = OpenParts();
    SetTask(parts, dteBeforePrint, QStringLiteral("BeforePrint"));
    // With no dteOnPrint task set, the node runs the before-print task and then sends bcDataCard.
    parts->DoPrint();
    EXPECT_EQ(Log, QStringList{QStringLiteral("BeforePrint")});
    EXPECT_EQ(CodeCount(bcDataCard), 1);
    SetTask(parts, dteOnPrint, QStringLiteral("OnPrint"));
    parts->DoPrint();
    // Log is not cleared between the calls, so the first entry is from the first print. The second
    // print adds both tasks in order.
    EXPECT_EQ(Log, (QStringList{QStringLiteral("BeforePrint"), QStringLiteral("BeforePrint"),
                                QStringLiteral("OnPrint")}));
    // Still 1: a dteOnPrint task takes the place of the data card request.
    EXPECT_EQ(CodeCount(bcDataCard), 1);
}

TEST_P(NodeExportTest, ShowingARecordOpensTheNodeOutsideAnEdit)
{
    TDataNode *parts = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    parts->ShowRecord();
    EXPECT_TRUE(parts->IsOpen());
    EXPECT_EQ(CodeCount(bcShowRecord), 1);
    parts->StartEdit();
    parts->ShowRecord();
    // The count stays at 1 because ShowRecord sends nothing while the node is being edited.
    EXPECT_EQ(CodeCount(bcShowRecord), 1);
    parts->CancelEdits();
}

// EvalScriptMember returns whether the name is known and puts the value in result, so each call is
// asserted before its result is read.
TEST_P(NodeExportTest, ScriptMembers)
{
    TDataNode *parts = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    Variant result;
    // A closed node counts 0 rows and stays closed.
    ASSERT_TRUE(parts->EvalScriptMember(QStringLiteral("RecordCount"), {}, result));
    EXPECT_EQ(result.AsInteger(), 0);
    EXPECT_FALSE(parts->IsOpen());
    ASSERT_TRUE(parts->EvalScriptMember(QStringLiteral("open"), {}, result));
    EXPECT_TRUE(result.AsBoolean());
    EXPECT_TRUE(parts->IsOpen());
    // The same member as "RecordCount" above, which shows that names are matched without regard to
    // case.
    ASSERT_TRUE(parts->EvalScriptMember(QStringLiteral("recordcount"), {}, result));
    EXPECT_EQ(result.AsInteger(), 5);
    TRecordTask *count = SetTask(parts, dteOnRecordCount, QStringLiteral("Count"));
    // The task's answer replaces the real count, so the member gives 42 although the table has 5
    // rows.
    count->Answer = Variant(42);
    ASSERT_TRUE(parts->EvalScriptMember(QStringLiteral("recordcount"), {}, result));
    EXPECT_EQ(result.AsInteger(), 42);

    // This member tells whether the node is the one selected on the bus; marked rows have members
    // of their own below.
    ASSERT_TRUE(parts->EvalScriptMember(QStringLiteral("selected"), {}, result));
    EXPECT_FALSE(result.AsBoolean());
    Bus()->SelectNode(parts);
    ASSERT_TRUE(parts->EvalScriptMember(QStringLiteral("Selected"), {}, result));
    EXPECT_TRUE(result.AsBoolean());

    ASSERT_TRUE(parts->EvalScriptMember(QStringLiteral("hasselectedrows"), {}, result));
    EXPECT_FALSE(result.AsBoolean());
    MarkTwoRows(parts);
    ASSERT_TRUE(parts->EvalScriptMember(QStringLiteral("hasselectedrows"), {}, result));
    EXPECT_TRUE(result.AsBoolean());
    ASSERT_TRUE(parts->EvalScriptMember(QStringLiteral("multiselected"), {}, result));
    EXPECT_TRUE(result.AsBoolean());

    ASSERT_TRUE(parts->EvalScriptMember(QStringLiteral("dbusername"), {}, result));
    EXPECT_EQ(result.AsString(), CurrentUserName());
    ASSERT_TRUE(parts->EvalScriptMember(QStringLiteral("updatespending"), {}, result));
    EXPECT_FALSE(result.AsBoolean());

    // appendblank with a false flag leaves the new record in insert state.
    ASSERT_TRUE(parts->EvalScriptMember(QStringLiteral("appendblank"), {Variant(false)}, result));
    EXPECT_TRUE(result.AsBoolean());
    EXPECT_TRUE(parts->IsInserting());
    // Takes the node out of insert state so that the new record is not left pending.
    parts->CancelEdits();
    EXPECT_FALSE(parts->IsInserting());

    // An unknown name is reported by the false return and not by an exception.
    EXPECT_FALSE(parts->EvalScriptMember(QStringLiteral("nosuchmember"), {}, result));
}

TEST_P(NodeExportTest, ABusFileHoldsTheNodeAsABusOfItsOwn)
{
    TDataNode *parts = OpenParts();
    TDataNode *other = AddTable(QStringLiteral("Other"), QStringLiteral("parts"));
    (void)other;
    // The current row matters to the saved file: with id 2 current at export, the reopened copy
    // gives "nut".
    ASSERT_TRUE(parts->DataSet()->Locate(QStringLiteral("id"), 2));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("parts.zqm"));
    parts->ExportToFile(path);
    EXPECT_TRUE(Started.empty());
    // The file is loaded as a second bus, owned here, so the checks below read what was saved and
    // not the live nodes.
    std::unique_ptr<TDatabus> saved(TDatabus::CreateFromFile(nullptr, true, path));
    TDataNode *copy = saved->FindDataNodeByName(QStringLiteral("Parts"));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Visible());
    // The other node is still in the file, but hidden, which leaves the exported one in view.
    EXPECT_FALSE(saved->FindNodeByName(QStringLiteral("Other"))->Visible());
    copy->Open();
    EXPECT_EQ(Names(copy), QStringLiteral("nut"));
}

// A TEST_P suite runs nothing until it is instantiated with parameters, so the tests above depend
// on this line.
LV_MODEL_DB_DRIVERS(NodeExportTest);

} // namespace

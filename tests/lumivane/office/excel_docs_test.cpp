// The Excel documents over the document engine: column letters, sheet names, cell values, the
// numbered output files and the version check; the mono table exported from a real data node
// through the program's export slot, read back by the office converter; the batch worker's
// filter, position check, field list and field copy.

#include "office_fixture.h"

#include "tests/lumivane/model/node_record_fixture.h"

#include "lumivane/foundation/integration_services.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/nodes/row_selector.h"
#include "lumivane/office/batch_thread.h"
#include "lumivane/office/excel_docs.h"
#include "lumivane/office/office_services.h"
#include "platform/db/fields.h"
#include "platform/rtl/datetime.h"

#include <QDate>
#include <QPointer>

// Tests the Excel side of the program, from the helpers for names and cell values up to workbooks
// exported from database tables and the working copies of the batch worker. An export runs on its
// own thread: a test starts it, serves events until TOpenedFiles catches the file address meant
// for the desktop, and then reads that file back. Reading goes through the converter as CSV for
// the visible content, or straight into the XML parts where a missing cell must be told from an
// empty one. Integration slots, the converter setting and the address handler outlive a single
// test, so the code puts them back.
LV_PUBLISHED(TRecordTask, TProTask) {}

/// Receives the addresses the program hands to the desktop.
class TOpenedFiles : public QObject {
    Q_OBJECT

public:
    // Qt calls the slot by this name, so Open must remain a slot that takes a QUrl. A scheme has
    // one handler at a time, so two of these objects must not be alive together.
    TOpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    // The handler has to go before the object does, or a later file address would be sent to a
    // destroyed receiver.
    ~TOpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList Files;

public slots:
    void Open(const QUrl &url) { Files << url.toLocalFile(); }
};

namespace {

TEST(ExcelHelpersTest, ColumnLetters)
{
    // The letters count in base 26 without a zero digit: 52 = 1 * 26 + 26 gives "AZ", 702 = 26 *
    // 26 + 26 gives "ZZ", and 703 needs a third letter. Column 0 has no letters.
    const std::pair<int, const char *> cases[] = {
        {1, "A"},   {2, "B"},    {26, "Z"},   {27, "AA"},   {52, "AZ"},
        {53, "BA"}, {256, "IV"}, {702, "ZZ"}, {703, "AAA"}, {0, ""}};
    for (const auto &[n, letters] : cases) EXPECT_EQ(ColumnLetters(n), QLatin1String(letters)) << n;
}

TEST(ExcelHelpersTest, VersionNames)
{
    // Numbers above 11 keep the name "2003". The test of the minimum version relies on this, as it
    // asks for 13 and expects that name in the message.
    const std::pair<int, const char *> cases[] = {{8, "97"},    {9, "2000"},  {10, "XP"},
                                                  {11, "2003"}, {12, "2003"}, {13, "2003"}};
    for (const auto &[n, name] : cases) EXPECT_EQ(OfficeVersionName(n), QLatin1String(name)) << n;
}

TEST(ExcelHelpersTest, MakeSheetName)
{
    // Names are compared without regard to case, as Excel does. "orders(2)" therefore blocks
    // "Orders(2)", and the next free name is "Orders(3)".
    const QStringList sheets{QStringLiteral("Orders"), QStringLiteral("orders(2)"),
                             QStringLiteral("Sheet1")};
    struct Case {
        QString Title;
        QString Name;
    };
    // Spaces around the title are dropped and characters Excel forbids in a sheet name become
    // underscores. The 30 letters are cut to 21 plus three dots, 24 in all, which leaves room for
    // a number in brackets below Excel's limit of 31.
    const Case cases[] = {
        {QStringLiteral("Orders"), QStringLiteral("Orders(3)")},
        {QStringLiteral("  Stock  "), QStringLiteral("Stock")},
        {QStringLiteral("a*b/c:d?e\\f"), QStringLiteral("a_b_c_d_e_f")},
        {QStringLiteral("SHEET1"), QStringLiteral("SHEET1(2)")},
        {QString(30, u'x'), QString(21, u'x') + QStringLiteral("...")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MakeSheetName(sheets, c.Title), c.Name) << c.Title.toStdString();
}

TEST(ExcelHelpersTest, NumberedOutputFiles)
{
    // Chunks of 100 over 250 records save as chunks 1, 2 and 3; without chunks the one file
    // carries 0; a name without an extension takes the application's.
    const QString out = QStringLiteral("/out/rep.xlsx");
    for (int chunk : {1, 2, 3})
        EXPECT_EQ(TAXManager::NumberedFileName(out, chunk, TExcelMan::ClassDefaultExtension()),
                  QStringLiteral("/out/rep%1.xlsx").arg(chunk));
    EXPECT_EQ(TAXManager::NumberedFileName(out, 0, QStringLiteral(".xlsx")),
              QStringLiteral("/out/rep0.xlsx"));
    EXPECT_EQ(TAXManager::NumberedFileName(QStringLiteral("/out/rep"), 0, QStringLiteral(".xlsx")),
              QStringLiteral("/out/rep0.xlsx"));
    // Only the part after the last dot is the extension, so the number 4 follows "rep.v2". The
    // name's own ".xls" wins over the default that is passed in.
    EXPECT_EQ(
        TAXManager::NumberedFileName(QStringLiteral("/out/rep.v2.xls"), 4, QStringLiteral(".xlsx")),
        QStringLiteral("/out/rep.v24.xls"));
    // No name stays no name; it must not turn into a file called "1.xlsx".
    EXPECT_EQ(TAXManager::NumberedFileName(QString(), 1, QStringLiteral(".xlsx")), QString());
}

TEST(ExcelHelpersTest, FreeFileNameSkipsNamesInUse)
{
    QTemporaryDir dir;
    // The temporary QFile closes at the end of the statement and leaves an empty file behind. Its
    // existence is enough to make the name count as used.
    QFile(dir.filePath(QStringLiteral("Stock1.xlsx"))).open(QIODevice::WriteOnly);
    QFile(dir.filePath(QStringLiteral("Stock2.xlsx"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(
        TAXManager::FreeFileName(dir.path(), QStringLiteral("Stock"), QStringLiteral(".xlsx")),
        dir.filePath(QStringLiteral("Stock3.xlsx")));
}

TEST(ExcelHelpersTest, TheEngineIsAlwaysThere)
{
    EXPECT_EQ(TExcelMan::OfficeAppMajorVersion(), 12);
    EXPECT_TRUE(TExcelMan::IsOfficeAppInstalled());
    EXPECT_TRUE(TExcelMan::IsOfficeProgIDRegistered());
    EXPECT_FALSE(TExcelMan::GetActiveOfficeDocument());
    EXPECT_EQ(TExcelMan::ClassDefaultExtension(), QStringLiteral(".xlsx"));
}

TEST(ExcelHelpersTest, ExcelValueOfEachKindOfField)
{
    auto *table = new TClientTable(nullptr);
    std::unique_ptr<TClientTable> owner(table);
    table->FieldDefs().Add(QStringLiteral("price"), ftFloat);
    table->FieldDefs().Add(QStringLiteral("day"), ftDate);
    table->FieldDefs().Add(QStringLiteral("qty"), ftInteger);
    table->FieldDefs().Add(QStringLiteral("name"), ftString, 20);
    table->FieldDefs().Add(QStringLiteral("note"), ftMemo);
    table->CreateDataSet();
    table->AppendRecord(
        {2.5, QDate(2024, 3, 1), 7, QStringLiteral("bolt"), QStringLiteral("{\\rtf1 plain}")});
    table->AppendRecord({QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
    table->First();
    EXPECT_EQ(ExcelValue(table->FieldByName(QStringLiteral("price"))), QVariant(2.5));
    EXPECT_EQ(ExcelValue(table->FieldByName(QStringLiteral("day"))).toDate(), QDate(2024, 3, 1));
    // Other kinds give their display text.
    EXPECT_EQ(ExcelValue(table->FieldByName(QStringLiteral("qty"))), QVariant(QStringLiteral("7")));
    EXPECT_EQ(ExcelValue(table->FieldByName(QStringLiteral("name"))),
              QVariant(QStringLiteral("bolt")));
    // The expected text comes from PlainTextOf, so the test follows the program's own conversion
    // of formatted memos and does not fix its details here.
    EXPECT_EQ(ExcelValue(table->FieldByName(QStringLiteral("note"))).toString(),
              PlainTextOf(QStringLiteral("{\\rtf1 plain}")));
    table->Next();
    // Null values of every kind give no value at all: no cell is written.
    for (const char *name : {"price", "day", "qty", "name", "note"})
        EXPECT_FALSE(ExcelValue(table->FieldByName(QLatin1String(name))).isValid()) << name;
}

TEST(ExcelEngineTest, NewBookWritesTypedCellsAndNoCellForNulls)
{
    TDocumentsScope docs;
    const QString file = docs.Path(QStringLiteral("book.xlsx"));
    {
        TXLNewBook book(file);
        book.AddSheet(QStringLiteral("Data"));
        // The column is made a text column before any row is written, so that "007" keeps its
        // zeros when WriteRow meets it.
        book.SetTextColumn(2);
        book.WriteRow(1, 1, {QStringLiteral("n"), QStringLiteral("code"), QStringLiteral("day")},
                      true);
        // Row and first column are counted from 1, so "42" goes to A3. Row 2 is left out on
        // purpose and must come back as a blank line.
        book.WriteRow(3, 1, {QStringLiteral("42"), QStringLiteral("007"), QDate(2024, 2, 29)});
        book.WriteRow(4, 1, {QVariant(), QString(), QVariant()});
        book.WriteRow(5, 1, {1.5, QStringLiteral("x"), QVariant()});
        book.Close();
    }
    const QString sheet = PackagePart(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    // A number typed into a general column is a number; in a text column it stays text.
    EXPECT_TRUE(sheet.contains(QStringLiteral("<c r=\"A3\"")));
    // In the sheet's XML, t="s" marks a cell that refers to a shared text. Its absence shows that
    // the text "42" was stored as a number.
    EXPECT_FALSE(sheet.contains(QStringLiteral("<c r=\"A3\" t=\"s\"")));
    // The s attribute is the cell's style, which B3 carries as part of the text column.
    EXPECT_TRUE(sheet.contains(QStringLiteral("<c r=\"B3\" s=")));
    // Row 4 holds only nulls: no cell at all.
    EXPECT_FALSE(sheet.contains(QStringLiteral("r=\"A4\"")));
    EXPECT_FALSE(sheet.contains(QStringLiteral("r=\"B4\"")));
    EXPECT_FALSE(sheet.contains(QStringLiteral("r=\"C5\"")));
    const QStringList rows = SheetAsCsv(file, docs.Path(QStringLiteral("csv")));
    // The sheet ends at row 5, the last one with a cell. Rows 2 and 4 have none, yet each still
    // yields a line with the two separators of three columns.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows.at(0), QStringLiteral("n,code,day"));
    EXPECT_EQ(rows.at(1), QStringLiteral(",,"));
    EXPECT_EQ(rows.at(2), QStringLiteral("42,007,2024-02-29"));
    EXPECT_EQ(rows.at(3), QStringLiteral(",,"));
    EXPECT_EQ(rows.at(4), QStringLiteral("1.5,x,"));
}

TEST(ExcelEngineTest, AMissingConverterIsAClearError)
{
    TDocumentsScope docs;
    QFile f(docs.Path(QStringLiteral("a.xls")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The user option names the converter unless the program set one itself.
    WriteUserOption(QStringLiteral("OfficeConverter"), QStringLiteral("/nonexistent/lo"));
    EXPECT_EQ(OfficeConverterProgram(), QStringLiteral("/nonexistent/lo"));
    SetOfficeConverterProgram(QStringLiteral("/nonexistent/soffice"));
    for (const char *program : {"/nonexistent/soffice", "/nonexistent/lo"}) {
        // Looking for the converter answers with an empty text when the program is not there; only
        // the conversion itself raises the error.
        EXPECT_EQ(FindOfficeConverter(), QString());
        try {
            ConvertOfficeFile(f.fileName(), QStringLiteral("xlsx"),
                              docs.Path(QStringLiteral("out")));
            ADD_FAILURE() << "no error";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(program))) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QStringLiteral("not installed")))
                << e.Message().toStdString();
        }
        // Clearing the program's setting is what lets the second pass fall back to the option. It
        // also leaves nothing set after the loop.
        SetOfficeConverterProgram(QString());
    }
    // With neither a setting nor an option the name falls back to "soffice". This also takes back
    // the option for the tests that follow.
    WriteUserOption(QStringLiteral("OfficeConverter"), QString());
    EXPECT_EQ(OfficeConverterProgram(), QStringLiteral("soffice"));
    // The extension is compared as a whole and without regard to case: "XLT" is a legacy one,
    // while "xltx" is not, although it begins with the same letters.
    EXPECT_TRUE(IsLegacyOfficeFile(QStringLiteral("x.XLT")));
    EXPECT_FALSE(IsLegacyOfficeFile(QStringLiteral("x.xltx")));
}

// ---- over a real database ---------------------------------------------------------------------

class ExcelExportTest : public NodeRecordTest {
protected:
    void SetUp() override
    {
        // The base comes first, as the prompter used below must already be in place.
        NodeRecordTest::SetUp();
        m_docs = std::make_unique<TDocumentsScope>();
        // The tests compare message texts, so the catalogue gets short ones of their own. The %s
        // receives the name of the version, not its number.
        GetPrompter()->Catalogue().Add(QStringLiteral("50093=needs version %s or later"));
        GetPrompter()->Catalogue().Add(QStringLiteral("50106=the record moved"));
        // The slots are copied before InstallOfficeServices changes them, and TearDown writes this
        // copy back. Taking the copy afterwards would carry the office services into other tests.
        m_savedSlots = IntegrationServices();
        InstallOfficeServices();
    }
    void TearDown() override
    {
        IntegrationServices() = m_savedSlots;
        ExcelVersionHook = nullptr;
        m_docs.reset();
        NodeRecordTest::TearDown();
    }
    TDataNode *OpenParts()
    {
        TDataNode *node = AddTable(QStringLiteral("Parts"), QStringLiteral("parts"));
        // The label becomes the sheet title, and the exported file is named after it as well.
        node->SetDisplayLabel(QStringLiteral("All parts"));
        node->Open();
        EXPECT_TRUE(node->IsOpen());
        return node;
    }
    /// Runs the export of the node and returns the file the desktop was asked to open.
    QString ExportAndWait(TDataNode *node)
    {
        // The receiver must exist before the export starts, or the address could go to the real
        // desktop. It lives only for this call, so two exports in a row each get a fresh list.
        TOpenedFiles opened;
        node->ExportExcelTable(nullptr);
        EXPECT_TRUE(ServeUntil([&] { return !opened.Files.isEmpty(); }));
        // If the wait fails, value(0) gives an empty text, where at(0) on an empty list would stop
        // the whole test program.
        return opened.Files.value(0);
    }

    std::unique_ptr<TDocumentsScope> m_docs;
    TIntegrationServiceSlots m_savedSlots;
};

TEST_P(ExcelExportTest, TheDataNodesExportWritesAMonoTableTheConverterReads)
{
    EXPECT_EQ(ExcelVersion(), 12);
    // The null is written before the node opens, so the data set already reads it.
    Exec(QStringLiteral("UPDATE parts SET qty = NULL WHERE id = 3"));
    // The bus title differs from the node's label, which shows that the file takes its name from
    // the label.
    Bus()->SetTitle(QStringLiteral("Stock"));
    TDataNode *parts = OpenParts();
    parts->DataSet()
        ->FieldByName(QStringLiteral("qty"))
        ->SetDisplayLabel(QStringLiteral("Quantity"));
    // The caller stands on a record in the middle, so any movement of its cursor by the export
    // would be noticed below.
    ASSERT_TRUE(parts->DataSet()->Locate(QStringLiteral("id"), 4));
    const QString file = ExportAndWait(parts);
    // Saved under a free name after the sheet title in the documents folder.
    EXPECT_EQ(file, QDir(GetDocumentsFolder()).filePath(QStringLiteral("All parts1.xlsx")));
    // The caller's grid keeps its record.
    EXPECT_EQ(parts->DataSet()->FieldByName(QStringLiteral("id"))->AsInteger(), 4);
    QStringList rows = SheetAsCsv(file, m_docs->Path(QStringLiteral("csv")));
    ASSERT_FALSE(rows.isEmpty());
    rows[0] = rows[0].toLower(); // Firebird's field names are upper case
    // The labels come from the display labels, hence "quantity" for qty. An empty row separates
    // them from the data.
    const QStringList expected{QStringLiteral("id,name,quantity"), QStringLiteral(",,"),
                               QStringLiteral("1,bolt,10"),        QStringLiteral("2,nut,20"),
                               QStringLiteral("3,axle,"),          QStringLiteral("4,cog,40"),
                               QStringLiteral("5,gear,50")};
    EXPECT_EQ(rows, expected);
    const QString workbook = PackagePart(file, QStringLiteral("xl/workbook.xml"));
    EXPECT_TRUE(workbook.contains(QStringLiteral("name=\"All parts\""))) << workbook.toStdString();
    // The null quantity is no cell at all, not an empty text or 0.
    const QString sheet = PackagePart(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    // The data begins in row 3, so id n stands in row n + 2. C6 is the quantity of id 4, and C5
    // would be the null one of id 3.
    EXPECT_TRUE(sheet.contains(QStringLiteral("r=\"C6\"")));
    EXPECT_FALSE(sheet.contains(QStringLiteral("r=\"C5\"")));
    // The labels are bold.
    const QString styles = PackagePart(file, QStringLiteral("xl/styles.xml"));
    EXPECT_TRUE(styles.contains(QStringLiteral("<b/>")));
}

TEST_P(ExcelExportTest, MarkedRowsOnlyAndASecondExportTakesTheNextFreeName)
{
    TDataNode *parts = OpenParts();
    for (int id : {2, 4}) {
        ASSERT_TRUE(parts->DataSet()->Locate(QStringLiteral("id"), id));
        parts->MarkCurrent(true);
    }
    const QString first = ExportAndWait(parts);
    // The first file is still in the folder, so the second export must take the next number. The
    // marks survive the first run, as the second file again holds only the two marked rows.
    const QString second = ExportAndWait(parts);
    EXPECT_TRUE(first.endsWith(QStringLiteral("/All parts1.xlsx"))) << first.toStdString();
    EXPECT_TRUE(second.endsWith(QStringLiteral("/All parts2.xlsx"))) << second.toStdString();
    QStringList rows = SheetAsCsv(second, m_docs->Path(QStringLiteral("csv")));
    ASSERT_FALSE(rows.isEmpty());
    rows[0] = rows[0].toLower(); // Firebird's field names are upper case
    const QStringList expected{QStringLiteral("id,name,qty"), QStringLiteral(",,"),
                               QStringLiteral("2,nut,20"), QStringLiteral("4,cog,40")};
    EXPECT_EQ(rows, expected);
}

TEST_P(ExcelExportTest, AMonoTableFromB3LeavesARowBetweenLabelsAndData)
{
    TDataNode *parts = OpenParts();
    TOpenedFiles opened;
    const QString out = m_docs->Path(QStringLiteral("out/table.xlsx"));
    StartExcelTable(parts->DataSet(), nullptr, QString(), QStringLiteral("Wait"),
                    QStringLiteral("Parts"), false, [&](TXLMonoTable *t) {
                        // The arguments are row and column, so 3, 2 is B3. The labels stand in row
                        // 3 from column B, row 4 stays empty and the five records fill rows 5 to
                        // 9, which explains the nine lines and the leading comma.
                        t->SetActiveCell(3, 2);
                        t->SetOutputFileName(out);
                    });
    ASSERT_TRUE(ServeUntil([&] { return !opened.Files.isEmpty(); }));
    // An export that is not split into chunks still gets a number in its name, and that number is
    // 0.
    EXPECT_EQ(opened.Files.value(0), m_docs->Path(QStringLiteral("out/table0.xlsx")));
    const QStringList rows = SheetAsCsv(opened.Files.value(0), m_docs->Path(QStringLiteral("csv")));
    ASSERT_EQ(rows.size(), 9);
    EXPECT_EQ(rows.at(0), QStringLiteral(",,,"));
    EXPECT_EQ(rows.at(2).toLower(), QStringLiteral(",id,name,qty"));
    EXPECT_EQ(rows.at(3), QStringLiteral(",,,"));
    EXPECT_EQ(rows.at(4), QStringLiteral(",1,bolt,10"));
    EXPECT_EQ(rows.at(8), QStringLiteral(",5,gear,50"));
}

TEST_P(ExcelExportTest, AMinimumVersionAboveTheEnginesStopsWith50093)
{
    TDataNode *parts = OpenParts();
    TOpenedFiles opened;
    QPointer<TXLMonoTable> thread =
        StartExcelTable(parts->DataSet(), nullptr, QString(), QStringLiteral("Wait"),
                        QStringLiteral("Parts"), false, [](TXLMonoTable *t) {
                            // Values below 8 are raised to 8. The 13 set afterwards is the one
                            // that counts, and it lies above the engine's 12.
                            t->SetMinVersion(7);
                            EXPECT_EQ(t->MinVersion(), 8);
                            t->SetMinVersion(13);
                        });
    // No file will be opened in this case, so the test waits for the thread object to go away and
    // not for an address.
    ASSERT_TRUE(ServeUntil([&] { return thread.isNull(); }));
    auto *prompts = TPrompterDouble::Current();
    ASSERT_NE(prompts, nullptr);
    ASSERT_FALSE(prompts->Records.empty());
    // The prompt has the number 50024, and the text of 50093 stands in its detail.
    EXPECT_EQ(prompts->Records.back().Number, 50024);
    EXPECT_TRUE(prompts->Records.back().Detail.contains(QStringLiteral("version 2003 or later")))
        << prompts->Records.back().Detail.toStdString();
    EXPECT_TRUE(opened.Files.isEmpty());
    // The check comes before anything is saved, so not even an unfinished file may be left in the
    // folder.
    EXPECT_TRUE(QDir(GetDocumentsFolder()).entryList(QDir::Files).isEmpty());
}

// A batch worker that only prepares its working copy.
class TPlainBatch : public TBatchThread {
public:
    using TBatchThread::TBatchThread;
};

TEST_P(ExcelExportTest, TheThreadFilterIsAddedToTheCopysOwn)
{
    TDataNode *parts = OpenParts();
    parts->DataSet()->SetFilter(QStringLiteral("qty>10"));
    parts->DataSet()->SetFiltered(true);
    TPlainBatch batch(parts->DataSet(), QString(), QString(), QString(), QStringLiteral("id<5"));
    // The batch lives on the stack and must not delete itself. OpenWorkingSet is called directly,
    // so the thread is never started and all the work happens in the test's own thread.
    batch.SetFreeOnTerminate(false);
    batch.OpenWorkingSet();
    // The caller's filter comes over with the copy, and the thread's own condition is joined to it
    // in brackets. Without them, an "or" inside that condition would let rows past the caller's
    // filter.
    EXPECT_EQ(batch.WorkingCopy()->Filter(), QStringLiteral("qty>10 and (id<5)"));
    EXPECT_EQ(batch.WorkingCopy()->RecordCount(), 3); // ids 2, 3, 4
}

TEST_P(ExcelExportTest, ACopyOffTheCallersRecordRaises50106)
{
    TDataNode *parts = OpenParts();
    ASSERT_TRUE(parts->DataSet()->Locate(QStringLiteral("id"), 3));
    {
        TPlainBatch batch(parts->DataSet(), QString(), QString(), QString(), QString());
        batch.SetFreeOnTerminate(false);
        batch.OpenWorkingSet();
        // The position is remembered only once the working copy is open, and the key field is
        // known after this step.
        batch.RememberPosition();
        EXPECT_EQ(batch.KeyFieldNames().toLower(), QStringLiteral("id"));
        // These calls pass by raising nothing. A null data set and the caller's own one are
        // accepted as well as a copy that stands on the same record.
        batch.CheckInSync(batch.WorkingCopy());
        EXPECT_EQ(batch.WorkingCopy()->FieldByName(QStringLiteral("id"))->AsInteger(), 3);
        batch.CheckInSync(nullptr);
        batch.CheckInSync(parts->DataSet());
    }
    // The filter takes record 3, where the caller stands, out of the copy. The copy can then only
    // be on another record, and the check has to raise the error.
    TPlainBatch batch(parts->DataSet(), QString(), QString(), QString(), QStringLiteral("id<>3"));
    batch.SetFreeOnTerminate(false);
    batch.OpenWorkingSet();
    batch.RememberPosition();
    try {
        batch.CheckInSync(batch.WorkingCopy());
        ADD_FAILURE() << "no error";
    } catch (const EDataSetSyncErr &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("the record moved"));
    }
}

LV_MODEL_DB_DRIVERS(ExcelExportTest);

// ---- field lists and mapped fields -------------------------------------------------------------

TEST(BatchFieldsTest, BuildFieldList)
{
    std::unique_ptr<TClientTable> source(new TClientTable(nullptr));
    source->FieldDefs().Add(QStringLiteral("id"), ftInteger);
    source->FieldDefs().Add(QStringLiteral("hidden"), ftString, 10);
    source->FieldDefs().Add(QStringLiteral("note"), ftMemo);
    source->FieldDefs().Add(QStringLiteral("pic"), ftBlob);
    source->FieldDefs().Add(QStringLiteral("extra"), ftString, 10);
    source->CreateDataSet();
    source->FieldByName(QStringLiteral("hidden"))->SetVisible(false);
    // The handler is set on the source alone. The last check of this test shows that building the
    // list carries it over to the copy's field.
    source->FieldByName(QStringLiteral("id"))->OnGetText = [](TField *, QString &text, bool) {
        text = QStringLiteral("#");
    };
    std::unique_ptr<TClientTable> copy(new TClientTable(nullptr));
    // The copy is made without "extra", so that field must be missing from every list, even when
    // all fields are asked for.
    for (const char *name : {"id", "hidden", "note", "pic"})
        copy->FieldDefs().Add(QLatin1String(name),
                              source->FieldByName(QLatin1String(name))->DataType(),
                              source->FieldByName(QLatin1String(name))->Size());
    copy->CreateDataSet();
    auto names = [](const QList<TField *> &list) {
        QStringList out;
        for (TField *f : list) out << f->FieldName();
        return out.join(u',');
    };
    struct Case {
        bool All;
        bool Blobs;
        const char *Names;
    };
    // The first flag lets in hidden fields and the second blobs. The memo is in all four lists, so
    // it does not count as a blob here.
    const Case cases[] = {{false, false, "id,note"},
                          {true, false, "id,hidden,note"},
                          {false, true, "id,note,pic"},
                          {true, true, "id,hidden,note,pic"}};
    for (const Case &c : cases) {
        const QList<TField *> list =
            TBatchThread::BuildFieldList(source.get(), copy.get(), c.All, c.Blobs);
        EXPECT_EQ(names(list), QLatin1String(c.Names)) << c.All << c.Blobs;
        // The list must hold the copy's fields. Fields of the source would read the caller's
        // current record and not the one the worker stands on.
        for (TField *f : list) EXPECT_EQ(f->DataSet(), copy.get());
    }
    copy->AppendRecord({1, QVariant(), QVariant(), QVariant()});
    // The stored value is 1, so "#" can only come from the handler taken over from the source.
    EXPECT_EQ(copy->FieldByName(QStringLiteral("id"))->DisplayText(), QStringLiteral("#"));
}

TEST(BatchFieldsTest, CopyMappedField)
{
    std::unique_ptr<TClientTable> t(new TClientTable(nullptr));
    t->FieldDefs().Add(QStringLiteral("s"), ftString, 20);
    t->FieldDefs().Add(QStringLiteral("n"), ftInteger);
    t->FieldDefs().Add(QStringLiteral("big"), ftLargeint);
    t->FieldDefs().Add(QStringLiteral("s2"), ftString, 20);
    t->CreateDataSet();
    TField *s = t->FieldByName(QStringLiteral("s"));
    TField *n = t->FieldByName(QStringLiteral("n"));
    TField *big = t->FieldByName(QStringLiteral("big"));
    TField *s2 = t->FieldByName(QStringLiteral("s2"));
    struct Case {
        QVariant S;
        QVariant N;
        QVariant Big; // expected after n -> big
        QVariant S2;  // expected after s -> s2
    };
    // The second case has null sources, and its targets must become null too. The third uses the
    // largest 32-bit integer, which must reach the 64-bit field unchanged.
    const Case cases[] = {
        {QStringLiteral("abc"), 7, QVariant(qint64(7)), QStringLiteral("abc")},
        {QString(), QVariant(), QVariant(), QVariant()},
        {QStringLiteral("12"), 2147483647, QVariant(qint64(2147483647)), QStringLiteral("12")},
    };
    for (const Case &c : cases) {
        // Both targets start with a value, 99 and "old". A copy that merely skipped null sources
        // would leave these standing and fail.
        t->AppendRecord({c.S, c.N, 99, QStringLiteral("old")});
        t->Edit();
        // The pair names the source first and the target second. The record has to be in edit
        // mode, hence Edit before the copies and Post after them.
        TBatchThread::CopyMappedField({n, big});
        TBatchThread::CopyMappedField({s, s2});
        t->Post();
        EXPECT_EQ(big->IsNull(), !c.Big.isValid());
        if (c.Big.isValid()) {
            EXPECT_EQ(big->AsLargeInt(), c.Big.toLongLong());
        }
        EXPECT_EQ(s2->IsNull(), !c.S2.isValid()) << s2->AsString().toStdString();
        if (c.S2.isValid()) {
            EXPECT_EQ(s2->AsString(), c.S2.toString());
        }
    }
}

TEST(BatchFieldsTest, ApplyDefaultTakesTheKindOrTheValue)
{
    std::unique_ptr<TClientTable> t(new TClientTable(nullptr));
    t->FieldDefs().Add(QStringLiteral("s"), ftString, 40);
    t->FieldDefs().Add(QStringLiteral("d"), ftDate);
    t->CreateDataSet();
    t->Append();
    // With prmNone the given value is written as it stands. With prmDate the value is not needed,
    // as the null passed here shows, and the field receives the current date.
    TBatchThread::ApplyDefault({prmNone, t->FieldByName(QStringLiteral("s")), QStringLiteral("v")});
    TBatchThread::ApplyDefault({prmDate, t->FieldByName(QStringLiteral("d")), QVariant()});
    t->Post();
    EXPECT_EQ(t->FieldByName(QStringLiteral("s"))->AsString(), QStringLiteral("v"));
    EXPECT_EQ(DateTimeToQDateTime(t->FieldByName(QStringLiteral("d"))->AsDateTime()).date(),
              QDate::currentDate());
}

} // namespace

#include "excel_docs_test.moc"

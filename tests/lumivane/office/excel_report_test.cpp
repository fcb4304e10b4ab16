// The spreadsheet report on the demo orders and order lines: a template's named cells and
// detail rows filled per order (rows inserted above a footer, formulas of unnamed columns kept,
// a null date leaving no cell), the table model's sheets and chunks, the docket and archive
// records, printing each saved file once, the legacy template, the template writers of both
// applications, and the references the template engine moves. The results are read back by
// the office converter and from the package's XML.

#include "office_fixture.h"
#include "word_template_fixture.h"
#include "xlsx_template_fixture.h"

#include "tests/lumivane/model/demo_fixture.h"
#include "tests/lumivane/model/scripted_task.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/forms/db_ole_box.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/office/excel_docs.h"
#include "lumivane/office/excel_report.h"
#include "lumivane/office/field_pictures.h"
#include "lumivane/office/word_docs.h"
#include "lumivane/office/xlsx_package.h"
#include "lumivane/tasks/report_tasks.h"
#include "lumivane/tasks/tasks.h"
#include "platform/db/fields.h"
#include "platform/engine/sql_driver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

/// Takes the files the program hands to the desktop.
class TShownDocs : public QObject {
    Q_OBJECT

public:
    // Qt calls the handler by slot name, so Open has to stay a slot of a class processed by moc.
    // The registration holds for the whole process and for the file scheme, which keeps a test run
    // from opening real desktop programs.
    TShownDocs() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    // Qt keeps a plain pointer to the handler object. Without this call a later openUrl on a file
    // would reach a destroyed object.
    ~TShownDocs() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    // Local paths in the order they were handed over, repeats included. Comparing the list with a
    // single path therefore also proves that the file was shown once and nothing else was.
    QStringList Files;

public slots:
    void Open(const QUrl &url) { Files << url.toLocalFile(); }
};

namespace {

// Covers the two different ways a formula changes. ShiftFormulaRows adjusts references because
// rows came or went under them, so dollar signs do not matter. TranslateFormula rewrites a formula
// for another cell, so parts fixed by a dollar sign stay. The report needs the first for footers
// below the detail rows and the second for formulas repeated from row to row.
TEST(XlsxReferenceTest, FormulasMoveLikeTheSpreadsheetProgramsDo)
{
    struct Case {
        const char *formula;
        // A reference moves when its row is at or beyond `at`. With one row inserted at 6,
        // SUM(B5:B6) keeps its start and its end becomes B7; inserted at 5, both ends move. A
        // deleted row turns a single reference to it into #REF!, while a range that reaches
        // further shrinks: B6:B8 loses row 6 and becomes B6:B7.
        int at, count;
        const char *want;
    };
    // Rows inserted at 6 (count 1) or row 6 deleted (count -1) on the sheet "Orders".
    const Case cases[] = {
        {"SUM(B5:B6)", 6, 1, "SUM(B5:B7)"},
        {"SUM(B5:B6)", 5, 1, "SUM(B6:B7)"},
        {"B4*2", 6, 1, "B4*2"},
        {"$B$6+B7", 6, 1, "$B$7+B8"},
        {"Orders!$B$6", 6, 1, "Orders!$B$7"},
        {"'Other sheet'!B6", 6, 1, "'Other sheet'!B6"},
        {"\"B6\"&B6", 6, 1, "\"B6\"&B7"},
        {"LOG10(B6)", 6, 1, "LOG10(B7)"},
        {"SUM(B5:B7)", 6, -1, "SUM(B5:B6)"},
        {"B6", 6, -1, "#REF!"},
        {"SUM(B6:B6)", 6, -1, "SUM(#REF!)"},
        {"SUM(B6:B8)", 6, -1, "SUM(B6:B7)"},
        {"B9-A2", 6, -1, "B8-A2"},
    };
    // The sheet name decides which qualified references move: Orders!$B$6 follows the insert and
    // 'Other sheet'!B6 does not. Quoted text that looks like a reference and function names ending
    // in digits, such as LOG10, have to come through unchanged.
    for (const Case &c : cases)
        EXPECT_EQ(ShiftFormulaRows(QString::fromLatin1(c.formula), QStringLiteral("Orders"), true,
                                   c.at, c.count),
                  QString::fromLatin1(c.want))
            << c.formula << " " << c.count;
    // One row up, no column change: B7 becomes B6 and $A7 becomes $A6, because only their columns
    // are fixed or nothing is, while $C$1 and C$7 keep their fixed rows.
    EXPECT_EQ(TranslateFormula(QStringLiteral("B7*2+$C$1+C$7+SUM($A7:A8)"), -1, 0),
              QStringLiteral("B6*2+$C$1+C$7+SUM($A6:A7)"));
    // Row 1 moved up by one would be row 0, which does not exist, so the result is the error
    // reference and not a wrapped or clamped row.
    EXPECT_EQ(TranslateFormula(QStringLiteral("A1"), -1, 0), QStringLiteral("#REF!"));
    // The result object is reused by the refusals below, so its fields have to be checked before
    // those calls.
    TXlsxRef ref;
    // Inside a quoted sheet name a doubled apostrophe means one apostrophe. For a range the first
    // cell is what counts, with rows and columns numbered from 1, so column C is 3.
    ASSERT_TRUE(ParseCellReference(QStringLiteral("'My ''x'' sheet'!$C$12:$D$12"), ref));
    EXPECT_EQ(ref.Sheet, QStringLiteral("My 'x' sheet"));
    EXPECT_EQ(ref.Row, 12);
    EXPECT_EQ(ref.Column, 3);
    // A name whose cell was deleted has no place to fill. Refusing it here is what lets a report
    // pass over such a name.
    EXPECT_FALSE(ParseCellReference(QStringLiteral("Orders!#REF!"), ref));
    EXPECT_FALSE(ParseCellReference(QStringLiteral("=1+2"), ref));
    // Parentheses force quotes around a sheet name. Copies of a template sheet are named this way,
    // so references to them would be malformed without the quotes.
    EXPECT_EQ(QuotedSheetName(QStringLiteral("Orders(2)")), QStringLiteral("'Orders(2)'"));
}

// Follows one workbook through three saves, each loading the file saved before it: a picture on a
// plain sheet, a second picture on a sheet that already has a drawing, then a copied sheet with a
// picture of its own. The three steps depend on each other's output files and cannot be reordered.
TEST(XlsxPictureTest, PicturesMoveWithTheirRowsAndJoinTheSheetsOwnDrawing)
{
    QTemporaryDir dir;
    TXlsxTemplate t;
    t.Cells = {{"A1", "top"}, {"A4", "below"}};
    const QString templateFile = dir.filePath(QStringLiteral("pics.xltx"));
    ASSERT_TRUE(t.Write(templateFile));
    // The two images differ in shape, so the size written into the drawing shows whether width and
    // height kept their places.
    QImage wide(30, 10, QImage::Format_RGB32), tall(10, 30, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    tall.fill(Qt::green);
    // Returns the first drawing's XML and reports how many drawing parts the package has. The
    // pattern allows no further slash, which keeps the relationship files in the folder's _rels
    // subfolder out of the count. It also checks that the first sheet refers to exactly one
    // drawing. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    auto drawingOf = [](const QString &file, int &drawings) {
        QStringList names;
        QMap<QString, QByteArray> parts;
        EXPECT_TRUE(ReadZipParts(file, names, parts));
        drawings = int(
            names.filter(QRegularExpression(QStringLiteral("^xl/drawings/[^/]+\\.xml$"))).size());
        EXPECT_EQ(QString::fromUtf8(parts.value(QStringLiteral("xl/worksheets/sheet1.xml")))
                      .count(QStringLiteral("drawing ")),
                  1);
        return QString::fromUtf8(parts.value(QStringLiteral("xl/drawings/drawing1.xml")));
    };
    const QString first = dir.filePath(QStringLiteral("first.xlsx"));
    {
        TXlsxPackage book;
        book.Load(templateFile, dir.path());
        // The arguments are the sheet counted from 0, then row and column counted from 1, then the
        // image. A null image has to be dropped silently, which the count of one picture below
        // confirms.
        book.AddPicture(0, 4, 2, wide);     // B4
        book.AddPicture(0, 1, 1, QImage()); // nothing
        // Two rows inserted above it and one deleted above it: B5.
        book.InsertRowFilled(0, 2);
        // The picture starts in row 4, two inserts push it to row 6, and deleting row 1 brings it
        // back to row 5.
        book.InsertRowFilled(0, 2);
        book.DeleteRow(0, 1);
        ASSERT_EQ(book.Pictures().size(), 1);
        EXPECT_EQ(book.Pictures().first().Row, 5);
        book.Save(first);
    }
    int drawings = 0;
    QString drawing = drawingOf(first, drawings);
    EXPECT_EQ(drawings, 1);
    // Drawing anchors count from 0 while the package's interface counts from 1, so B5 is written
    // as column 1 and row 4.
    EXPECT_TRUE(drawing.contains(QStringLiteral("<xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff>"
                                                "<xdr:row>4</xdr:row>")))
        << drawing.toStdString();
    // Drawing sizes are in EMU, 9525 to a pixel at 96 dots per inch: 30 pixels give 285750 and 10
    // pixels give 95250.
    EXPECT_TRUE(drawing.contains(QStringLiteral("cx=\"285750\" cy=\"95250\"")));
    // A sheet with a drawing of its own takes the next picture into that drawing.
    const QString second = dir.filePath(QStringLiteral("second.xlsx"));
    {
        TXlsxPackage book;
        book.Load(first, dir.path());
        book.AddPicture(0, 1, 3, tall); // C1
        book.Save(second);
    }
    drawing = drawingOf(second, drawings);
    // Still one drawing part, now with two pictures. A sheet may refer to one drawing only, so
    // adding a second part would lose a picture or spoil the sheet.
    EXPECT_EQ(drawings, 1);
    EXPECT_EQ(drawing.count(QStringLiteral("<xdr:pic>")), 2) << drawing.toStdString();
    EXPECT_TRUE(drawing.contains(QStringLiteral("<xdr:col>2</xdr:col><xdr:colOff>0</xdr:colOff>"
                                                "<xdr:row>0</xdr:row>")));
    // A new sheet from the template gets a copy of its drawing: its own pictures stay its own.
    const QString third = dir.filePath(QStringLiteral("third.xlsx"));
    {
        TXlsxPackage book;
        book.Load(second, dir.path());
        // The return value is the index of the new sheet counted from 0, which is then passed to
        // AddPicture.
        ASSERT_EQ(book.AddSheetFromTemplate(), 1);
        book.AddPicture(1, 2, 2, wide);
        book.Save(third);
    }
    QStringList names;
    QMap<QString, QByteArray> parts;
    ASSERT_TRUE(ReadZipParts(third, names, parts));
    const QString rels =
        QString::fromUtf8(parts.value(QStringLiteral("xl/worksheets/_rels/sheet2.xml.rels")));
    // The drawing's part name is taken from the sheet's relationships and not assumed. The
    // optional leading slash stays outside the capture, so the captured text can be used directly
    // as a key into the package's parts.
    const QRegularExpressionMatch target =
        QRegularExpression(QStringLiteral("/drawing\" Target=\"/?([^\"]+)\"")).match(rels);
    ASSERT_TRUE(target.hasMatch()) << rels.toStdString();
    EXPECT_NE(target.captured(1), QStringLiteral("xl/drawings/drawing1.xml"));
    // The first drawing keeps its two pictures. The copy has those two and the new one, three in
    // all. If both sheets shared a part, the new picture would show up on the template's sheet
    // too.
    EXPECT_EQ(QString::fromUtf8(parts.value(QStringLiteral("xl/drawings/drawing1.xml")))
                  .count(QStringLiteral("<xdr:pic>")),
              2);
    EXPECT_EQ(QString::fromUtf8(parts.value(target.captured(1))).count(QStringLiteral("<xdr:pic>")),
              3);
    // A package part needs a declared content type. A copied drawing without its entry would make
    // the workbook unreadable to spreadsheet programs.
    EXPECT_TRUE(QString::fromUtf8(parts.value(QStringLiteral("[Content_Types].xml")))
                    .contains(QStringLiteral("PartName=\"/%1\"").arg(target.captured(1))));
}

void RegisterTasksOnce()
{
    // SetUp runs before each test, but the task classes are to be registered once per process. The
    // initializer of a function's static variable runs on the first call only.
    static const bool done = [] {
        RegisterTaskClasses();
        return true;
    }();
    (void)done;
}

/// One sheet of a workbook as the office converter reads it (1-based, named `name`), one line
/// per row. The converter names the file of a chosen sheet after the workbook and the sheet.
QStringList SheetLines(const QString &workbook, const QString &folder, int sheet,
                       const QString &name)
{
    // This name has to match what the converter writes, for example "orders0-Order(2).csv" for the
    // second sheet of orders0.xlsx. A wrong sheet name therefore gives an empty result, not the
    // lines of another sheet.
    const QString csv = QDir(folder).filePath(QFileInfo(workbook).completeBaseName() + u'-' + name +
                                              QStringLiteral(".csv"));
    // Tests reuse the same output folder. Without the removal a failed conversion would leave an
    // earlier result in place and be read as a success.
    QFile::remove(csv);
    try {
        // The sheet number goes into the last option of the filter. A genuine failure is not
        // reported from here: it shows up as a missing file, and the caller gets an empty list.
        ConvertOfficeFile(workbook,
                          QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,"
                                         "false,false,false,%1")
                              .arg(sheet),
                          folder);
    } catch (const Exception &) {
        // The file is named after the sheet, not after the workbook alone.
    }
    QFile file(csv);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // Trimming removes carriage returns, and the loop after it drops the empty piece behind the
    // last newline. An empty row inside the sheet's used columns still reads as commas and so
    // stays in the list.
    for (QString &line : lines) line = line.trimmed();
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Opens the orders and their lines from the demo copy and gives the tests a template, a report
// task and the rows they should find. The lines follow the current order, so placing the orders'
// cursor chooses which lines are seen. Several helpers move that cursor and leave it there, and
// tests rely on it when they mark or report the current order.
class ExcelReportTest : public DemoCopyFixture {
protected:
    void SetUp() override
    {
        DemoCopyFixture::SetUp();
        // A failed ASSERT in the base class only leaves the base's SetUp. Without this check the
        // code below would go on with a bus that may not have been set up.
        if (HasFatalFailure()) return;
        RegisterTasksOnce();
        // Records the codes the bus sends out, so that a test can check that a finished report was
        // announced.
        client = std::make_unique<TBusClient>(
            bus.get(), [this](TDatabus *, int code, TObject *) { codes << code; });
        orders = OpenDataNode(bus.get(), "Orders");
        lines = OpenDataNode(bus.get(), "OrderLines");
        ASSERT_TRUE(orders && lines);
        // The data set's name is the prefix that ties a named cell to the detail lines, as in
        // "<name>.Quantity". An empty name would turn those into names the report cannot assign.
        linesName = lines->DataSet()->Name();
        ASSERT_FALSE(linesName.isEmpty());
    }
    void TearDown() override
    {
        // The client was made with a pointer to the bus, so it has to go before the base class
        // takes the bus down.
        client.reset();
        DemoCopyFixture::TearDown();
    }

    /// Order number and total above a table of the order's lines (product, quantity and a
    /// formula column without a name) over a footer summing the quantities.
    TXlsxTemplate OrderTemplate() const
    {
        TXlsxTemplate t;
        t.SheetName = QStringLiteral("Order");
        // Row 6 is the detail row, with a header above and a footer below. The footer's SUM starts
        // at the header cell, whose text does not count, so the range stays valid and grows as
        // rows are inserted. C6 and C7 carry one shared formula: C6 doubles its quantity, and C7,
        // which holds no text of its own, doubles the sum.
        t.Cells = {{"A1", "Order"},   {"A2", "Total"},       {"A3", "Lookup"}, {"B4", "kept"},
                   {"A5", "Product"}, {"B5", "Qty"},         {"C5", "Double"}, {"C6", "=*B6*2"},
                   {"A7", "Sum"},     {"B7", "=SUM(B5:B6)"}, {"C7", "=*"},     {"A9", "end"}};
        t.SharedRange = QStringLiteral("C6:C7");
        // A merged range below the detail row has to move down together with its cells.
        t.MergedRanges = {QStringLiteral("A9:C9")};
        // The names cover the different cases: OrderNo and Total are fields of the order, Lookup
        // can be answered by a task of that name, Gone has lost its cell, and Missing has neither
        // field nor task, so its cell keeps the text "kept". The two names with the data set's
        // prefix make row 6 a detail row.
        t.Names = {{"OrderNo", "Order!$B$1"},
                   {"Total", "Order!$B$2"},
                   {"Lookup", "Order!$B$3"},
                   {"Gone", "Order!#REF!"},
                   {"Missing", "Order!$B$4"},
                   {linesName + ".ProductNo", "Order!$A$6"},
                   {linesName + ".Quantity", "Order!$B$6"}};
        return t;
    }

    TXLReport *NewReport(const QString &templateFile)
    {
        // The cast relies on CreateNew building the class whose class info it is given. The caller
        // sets further options before running, so nothing is started here.
        auto *report =
            static_cast<TXLReport *>(TProTask::CreateNew(TXLReport::StaticClassInfo(), bus.get()));
        report->SetURL(templateFile);
        return report;
    }

    void Run(TReporter *report, TDataNode *node)
    {
        // Execute only starts the work. The rest happens while events are served, so the wait has
        // to pump them. A timeout is a failed ASSERT, which leaves this helper but not the calling
        // test.
        report->Execute(node);
        ASSERT_TRUE(ServeUntil([&] { return !report->IsRunning(); }));
    }

    /// The lines of the order as the filled rows show them: product, quantity, twice that.
    QStringList FilledLines(int orderNo, int *sum = nullptr)
    {
        // Moves the orders to the wanted order, which also switches the lines to that order. The
        // cursor is left there on purpose: callers go on to mark this record or report it. The
        // lines are left at their end.
        EXPECT_TRUE(orders->DataSet()->Locate(QStringLiteral("OrderNo"), orderNo, {}));
        QStringList out;
        int total = 0;
        TDataSet *ds = lines->DataSet();
        for (ds->First(); !ds->Eof(); ds->Next()) {
            const int qty = ds->FieldByName(QStringLiteral("Quantity"))->AsInteger();
            total += qty;
            // The same shape as a converted row of the order template. A line of product 7 with
            // quantity 3 reads "7,3,6", the last number being what the unnamed formula column
            // gives.
            out << QStringLiteral("%1,%2,%3")
                       .arg(ds->FieldByName(QStringLiteral("ProductNo"))->AsInteger())
                       .arg(qty)
                       .arg(qty * 2);
        }
        if (sum) *sum = total;
        return out;
    }

    QString Total(int orderNo)
    {
        EXPECT_TRUE(orders->DataSet()->Locate(QStringLiteral("OrderNo"), orderNo, {}));
        // Number formatting here gives at most six significant digits, so the text matches the
        // sheet only for totals that fit into that.
        return QString::number(orders->DataSet()->FieldByName(QStringLiteral("Total"))->AsFloat());
    }

    std::unique_ptr<TBusClient> client;
    QList<int> codes;
    // Set in SetUp and valid while the bus lives. The fixture does not delete them.
    TDataNode *orders = nullptr;
    TDataNode *lines = nullptr;
    QString linesName;
    // Reports without an output folder of their own save below this scope's folder, so the tests
    // look for them through its Path.
    TDocumentsScope docs;
    TShownDocs shown;
};

TEST_F(ExcelReportTest, EachMarkedOrderFillsACopyOfTheTemplateSheetWithDocketAndArchive)
{
    const QString templateFile = dir.filePath(QStringLiteral("order.xltx"));
    ASSERT_TRUE(OrderTemplate().Write(templateFile));
    // A named cell that matches no field of the order gets the answer of the task with the same
    // name. The task counts its runs, which shows below that it was asked once per order.
    auto *lookup = new TOutcomeTask(bus.get());
    lookup->SetName(QStringLiteral("Lookup"));
    lookup->Answer = Variant(QStringLiteral("found it"));
    // The template's name "Gone" refers to a deleted cell: its task is never asked.
    auto *gone = new TOutcomeTask(bus.get());
    gone->SetName(QStringLiteral("Gone"));
    gone->Answer = Variant(QStringLiteral("never"));
    TXLReport *report = NewReport(templateFile);
    report->SetOutputDir(dir.filePath(QStringLiteral("out")));
    report->SetFileNamePattern(QStringLiteral("orders.xlsx"));
    TDataNode *products = OpenDataNode(bus.get(), "Products");
    ASSERT_NE(products, nullptr);
    // The cursor goes to the last record before counting, here and again after the run, so that
    // both counts are taken in the same way.
    products->DataSet()->Last();
    const int productCount = products->DataSet()->RecordCount();
    TStringList docketMap, archiveMap;
    // Each map line names the target field on the left and the reported record's field on the
    // right: the new product's Code comes from OrderNo. The archive's map leaves Code out because
    // the archive's title goes there.
    docketMap.SetText(QStringLiteral("Code=OrderNo\nName=Status\nCategory=Status\n"
                                     "UnitPrice=Total\nInStock=CustNo"));
    archiveMap.SetText(QStringLiteral("Name=OrderNo\nCategory=Status\nUnitPrice=Total\n"
                                      "InStock=CustNo"));
    report->Docket()->SetDataNode(products);
    report->Docket()->SetFieldMap(&docketMap);
    report->Archive()->SetDataNode(products);
    report->Archive()->SetFieldMap(&archiveMap);
    report->Archive()->SetEnabled(true);
    report->Archive()->SetBlobField(QStringLiteral("Datasheet"));
    report->Archive()->SetTitleField(QStringLiteral("Code"));
    report->Archive()->SetTitle(QStringLiteral("Archive"));
    const QList<int> numbers{10003, 10006};
    QList<QStringList> wantLines;
    QList<int> sums;
    // FilledLines has to come first, since it places the orders on the record that MarkCurrent
    // then marks. The marked records are what the report walks, so their order has to match the
    // expected sheets.
    for (int n : numbers) {
        int sum = 0;
        wantLines << FilledLines(n, &sum);
        sums << sum;
        orders->MarkCurrent(true);
    }
    Run(report, orders);
    const QString out = dir.filePath(QStringLiteral("out/orders0.xlsx"));
    ASSERT_TRUE(QFile::exists(out)) << prompts->Records.size();
    // A report for the archive is never shown.
    EXPECT_TRUE(shown.Files.isEmpty());
    EXPECT_EQ(lookup->Runs, numbers.size());
    EXPECT_EQ(gone->Runs, 0);

    // The first sheet keeps the template's name and the second gets a number after it. The
    // expected lines carry trailing commas because the used area is three columns wide.
    for (int i = 0; i < numbers.size(); ++i) {
        const QStringList sheet =
            SheetLines(out, dir.filePath(QStringLiteral("conv")), i + 1,
                       i == 0 ? QStringLiteral("Order") : QStringLiteral("Order(2)"));
        QStringList want{QStringLiteral("Order,%1,").arg(numbers.at(i)),
                         QStringLiteral("Total,%1,").arg(Total(numbers.at(i))),
                         QStringLiteral("Lookup,found it,"), QStringLiteral(",kept,"),
                         QStringLiteral("Product,Qty,Double")};
        want << wantLines.at(i);
        // The footer follows the inserted rows: its sum covers them and the shared formula beside
        // it doubles that sum. The blank row 8 and the merged last row have moved down unchanged.
        want << QStringLiteral("Sum,%1,%2").arg(sums.at(i)).arg(sums.at(i) * 2)
             << QStringLiteral(",,") << QStringLiteral("end,,");
        EXPECT_EQ(sheet, want) << i;
    }
    // The second sheet is a copy of the template sheet with names of its own.
    const QString workbook = PackagePart(out, QStringLiteral("xl/workbook.xml"));
    // Both sheets need the same names, which a workbook allows only if they are scoped to a sheet.
    // The copy's names therefore carry its sheet index and point at its own, quoted, sheet name.
    EXPECT_TRUE(workbook.contains(QStringLiteral("name=\"Order(2)\""))) << workbook.toStdString();
    EXPECT_TRUE(workbook.contains(QStringLiteral("localSheetId=\"1\">'Order(2)'!$B$1<")));
    EXPECT_TRUE(PackagePart(out, QStringLiteral("xl/worksheets/sheet2.xml"))
                    .contains(QStringLiteral("<mergeCell ref=\"A")));

    // One docket record per order, one archive record holding the file, mapped from the last
    // order filled.
    TDataSet *goods = products->DataSet();
    goods->Refresh();
    goods->Last();
    // Two docket records and one archive record. The archive is written once for the file, however
    // many orders are in it.
    EXPECT_EQ(goods->RecordCount(), productCount + 3);
    for (int n : numbers)
        EXPECT_TRUE(goods->Locate(QStringLiteral("Code"), QString::number(n), {})) << n;
    goods->Last();
    ASSERT_TRUE(goods->Locate(QStringLiteral("Code"), QStringLiteral("Archive"), {}))
        << goods->FieldByName(QStringLiteral("Code"))->AsString().toStdString();
    EXPECT_EQ(goods->FieldByName(QStringLiteral("Name"))->AsString(),
              QString::number(numbers.last()));
    EXPECT_FALSE(goods->FieldByName(QStringLiteral("Datasheet"))->IsNull());
    EXPECT_TRUE(codes.contains(bcReportReady));
}

TEST_F(ExcelReportTest, AnOrderWithoutLinesKeepsTheTemplateRowAndALegacyTemplateFills)
{
    const QString xltx = dir.filePath(QStringLiteral("order.xltx"));
    ASSERT_TRUE(OrderTemplate().Write(xltx));
    // The office suite's legacy format of the same template.
    const QString xls = ConvertOfficeFile(xltx, QStringLiteral("xls"), dir.filePath("legacy"));
    ASSERT_TRUE(QFile::exists(xls));
    ASSERT_TRUE(orders->DataSet()->Locate(QStringLiteral("OrderNo"), 10004, {}));
    TDataSet *ds = lines->DataSet();
    // Delete leaves the cursor on the following record, so the loop needs no Next. Calling Next as
    // well would skip records.
    ds->First();
    while (!ds->Eof()) ds->Delete();
    TXLReport *report = NewReport(xls);
    // No order is marked here, so the report covers the current one, the order located above.
    Run(report, orders);
    // The message after the failed check is evaluated only when the check fails, which means there
    // is a first record to read. On success front is not called on the empty list.
    ASSERT_EQ(prompts->Records.size(), 0u)
        << prompts->Records.front().Number << prompts->Records.front().Text.toStdString()
        << prompts->Records.front().Detail.toStdString();
    // Without a folder and a file pattern, the file takes the template's name with a number
    // starting at 1. With a pattern and no splitting into files, the tests find number 0 instead.
    const QString out = docs.Path(QStringLiteral("docs/order1.xlsx"));
    ASSERT_TRUE(QFile::exists(out));
    EXPECT_EQ(shown.Files, QStringList{out});
    const QStringList sheet =
        SheetLines(out, dir.filePath(QStringLiteral("conv")), 1, QStringLiteral("Order"));
    ASSERT_GE(sheet.size(), 7);
    EXPECT_EQ(sheet.at(0), QStringLiteral("Order,10004,"));
    EXPECT_EQ(sheet.at(4), QStringLiteral("Product,Qty,Double"));
    // The template row stays as it was: empty cells and its formula.
    EXPECT_EQ(sheet.at(5), QStringLiteral(",,0"));
    // The footer has not moved, because no row was inserted and none was removed.
    EXPECT_EQ(sheet.at(6), QStringLiteral("Sum,0,0"));
}

TEST_F(ExcelReportTest, HundredOverTwoHundredFiftyRowsGiveThreeSheetsAndANullDateNoCell)
{
    TXlsxTemplate t;
    t.SheetName = QStringLiteral("List");
    t.Cells = {{"A1", "No"}, {"B1", "Shipped"}, {"A3", "End"}};
    // In the table model the prefix CurrentTable stands for the reported data set itself, so row 2
    // repeats per order instead of a sheet repeating per order.
    t.Names = {{"CurrentTable.OrderNo", "List!$A$2"}, {"CurrentTable.ShipDate", "List!$B$2"}};
    const QString templateFile = dir.filePath(QStringLiteral("list.xltx"));
    ASSERT_TRUE(t.Write(templateFile));
    TDataSet *ds = orders->DataSet();
    // The demo's order numbers start at 10001 without gaps, which makes this 250 records. The page
    // limits below are worked out from that.
    ds->SetFilter(QStringLiteral("OrderNo <= 10250"));
    ds->SetFiltered(true);
    ds->First();
    int nullDates = 0;
    for (; !ds->Eof(); ds->Next())
        nullDates += ds->FieldByName(QStringLiteral("ShipDate"))->IsNull();
    // Without a null date in the range the checks on missing cells would pass without testing
    // anything.
    ASSERT_GT(nullDates, 0);
    TXLReport *report = NewReport(templateFile);
    report->SetDataModel(rdmTable);
    // 250 records at 100 to a sheet give sheets of 100, 100 and 50 rows, each with the template's
    // header and footer around them.
    report->SetSheetSize(100);
    report->SetOutputDir(dir.filePath(QStringLiteral("out")));
    // The pattern has no extension. The report adds the number and the extension and saves
    // list0.xlsx.
    report->SetFileNamePattern(QStringLiteral("list"));
    Run(report, orders);
    const QString out = dir.filePath(QStringLiteral("out/list0.xlsx"));
    ASSERT_TRUE(QFile::exists(out)) << prompts->Records.size();
    int dateCells = 0;
    for (int sheet = 1; sheet <= 3; ++sheet) {
        const QString xml =
            PackagePart(out, QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet));
        const int rows = sheet < 3 ? 100 : 50;
        EXPECT_EQ(xml.count(QStringLiteral("<row ")), rows + 2) << sheet;
        // A null date writes nothing, not even an empty cell.
        EXPECT_EQ(xml.count(QRegularExpression(QStringLiteral("<c r=\"B\\d+\"[^>]*/>"))), 0);
        // Counts the cells of column B that hold a value. The header's text is stored as a value
        // too, so each sheet adds one to the count of dates.
        dateCells += xml.count(QRegularExpression(QStringLiteral("<c r=\"B\\d+\"[^>]*><v>")));
        const QStringList csv =
            SheetLines(out, dir.filePath(QStringLiteral("conv")), sheet,
                       sheet == 1 ? QStringLiteral("List") : QStringLiteral("List(%1)").arg(sheet));
        ASSERT_EQ(csv.size(), rows + 2) << sheet;
        EXPECT_EQ(csv.first(), QStringLiteral("No,Shipped"));
        // Sheet 2 starts at 10000 + 100 + 1 = 10101. This catches a record lost or repeated where
        // one sheet ends and the next begins.
        EXPECT_TRUE(csv.at(1).startsWith(QString::number(10000 + (sheet - 1) * 100 + 1) + u','));
        EXPECT_EQ(csv.last(), QStringLiteral("End,"));
    }
    // A part that is not in the package comes back without markup, so the absence of an opening
    // bracket means that there is no fourth sheet.
    EXPECT_FALSE(PackagePart(out, QStringLiteral("xl/worksheets/sheet4.xml")).contains(u'<'));
    EXPECT_EQ(dateCells, 3 + 250 - nullDates); // with the three headers
}

TEST_F(ExcelReportTest, ChunksOfAHundredOverTwoHundredFiftyRowsAreSavedAsRep1ToRep3)
{
    TXlsxTemplate t;
    t.SheetName = QStringLiteral("List");
    t.Cells = {{"A1", "No"}, {"B1", "Shipped"}, {"A3", "End"}};
    t.Names = {{"CurrentTable.OrderNo", "List!$A$2"}, {"CurrentTable.ShipDate", "List!$B$2"}};
    const QString templateFile = dir.filePath(QStringLiteral("list.xltx"));
    ASSERT_TRUE(t.Write(templateFile));
    TDataSet *ds = orders->DataSet();
    ds->SetFilter(QStringLiteral("OrderNo <= 10250"));
    ds->SetFiltered(true);
    ds->First();
    TXLReport *report = NewReport(templateFile);
    report->SetDataModel(rdmTable);
    // Output files of a size are a feature of the queried run.
    report->SetRunQuery(true);
    // This limit splits the records into separate files, where the sheet size in the previous test
    // splits them into sheets of one file.
    report->SetRepFileSize(100);
    report->SetOutputDir(dir.filePath(QStringLiteral("out")));
    report->SetFileNamePattern(QStringLiteral("rep.xlsx"));
    Run(report, orders);
    ASSERT_EQ(prompts->Records.size(), 0u)
        << prompts->Records.front().Number << prompts->Records.front().Text.toStdString();
    // The chunk number counts the saved files: no file carries 0 or a fourth number.
    for (int chunk : {0, 4})
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out/rep%1.xlsx").arg(chunk))))
            << chunk;
    for (int chunk = 1; chunk <= 3; ++chunk) {
        const QString file = dir.filePath(QStringLiteral("out/rep%1.xlsx").arg(chunk));
        ASSERT_TRUE(QFile::exists(file)) << chunk;
        // Each file holds one filled copy of the template sheet.
        EXPECT_FALSE(PackagePart(file, QStringLiteral("xl/worksheets/sheet2.xml")).contains(u'<'));
        const int rows = chunk < 3 ? 100 : 50;
        const QStringList csv =
            SheetLines(file, dir.filePath(QStringLiteral("conv")), 1, QStringLiteral("List"));
        // Both ends of each file are checked. For the last file the final data row sits at index
        // 50 and has to be 10000 + 200 + 50 = 10250.
        ASSERT_EQ(csv.size(), rows + 2) << chunk;
        EXPECT_EQ(csv.first(), QStringLiteral("No,Shipped"));
        EXPECT_TRUE(csv.at(1).startsWith(QString::number(10000 + (chunk - 1) * 100 + 1) + u','))
            << csv.at(1).toStdString();
        EXPECT_TRUE(
            csv.at(rows).startsWith(QString::number(10000 + (chunk - 1) * 100 + rows) + u','))
            << csv.at(rows).toStdString();
        EXPECT_EQ(csv.last(), QStringLiteral("End,"));
    }
}

TEST_F(ExcelReportTest, ANullQuantityLeavesNoCellInItsFilledRow)
{
    // The demo's lines always carry a quantity: the copy's table is made to allow none.
    lines->DataSet()->Close();
    // Both data sets are closed before the table is dropped, so that none of them holds it open or
    // keeps its old structure.
    orders->DataSet()->Close();
    {
        // A connection of its own, limited to this block, so it is closed before the data sets are
        // opened again.
        auto conn = FindSqlDriver(QStringLiteral("SQLITE"))
                        ->Connect({{QStringLiteral("PATH"),
                                    dir.filePath(QStringLiteral("demo/business.sqlite"))}});
        // SQLite cannot simply lift a NOT NULL from a column, so the table is rebuilt through a
        // copy. The insert takes columns by position, so the new definition has to keep their
        // order. The last statement empties the quantity of the order's first line.
        for (const char *sql :
             {"CREATE TABLE lines_copy AS SELECT * FROM order_lines", "DROP TABLE order_lines",
              "CREATE TABLE order_lines (OrderNo INTEGER NOT NULL REFERENCES orders(OrderNo), "
              "LineNo INTEGER NOT NULL, ProductNo INTEGER NOT NULL REFERENCES "
              "products(ProductNo), Quantity INTEGER, UnitPrice CURRENCY NOT NULL, Discount FLOAT "
              "NOT NULL DEFAULT 0, PRIMARY KEY (OrderNo, LineNo))",
              "INSERT INTO order_lines SELECT * FROM lines_copy", "DROP TABLE lines_copy",
              "UPDATE order_lines SET Quantity = NULL WHERE OrderNo = 10003 AND LineNo = "
              "(SELECT MIN(LineNo) FROM order_lines WHERE OrderNo = 10003)"})
            conn->ExecSql(QString::fromLatin1(sql));
    }
    // The orders are opened before the lines because the lines depend on the current order.
    orders->DataSet()->Open();
    lines->DataSet()->Open();
    ASSERT_TRUE(orders->DataSet()->Locate(QStringLiteral("OrderNo"), 10003, {}));
    // The lines as the filled rows show them; the null quantity shows nothing, its double 0.
    QStringList want;
    int nullRow = 0, sum = 0;
    TDataSet *ds = lines->DataSet();
    for (ds->First(); !ds->Eof(); ds->Next()) {
        TField *qty = ds->FieldByName(QStringLiteral("Quantity"));
        const QString product =
            QString::number(ds->FieldByName(QStringLiteral("ProductNo"))->AsInteger());
        if (qty->IsNull()) {
            // The detail row of the template is row 6, and `want` holds the lines before this one,
            // so the first line is row 6 and the second row 7. The size has to be read before the
            // line is appended.
            nullRow = 6 + int(want.size());
            want << product + QStringLiteral(",,0");
        } else {
            sum += qty->AsInteger();
            want << QStringLiteral("%1,%2,%3")
                        .arg(product)
                        .arg(qty->AsInteger())
                        .arg(qty->AsInteger() * 2);
        }
    }
    ASSERT_GT(nullRow, 0);
    // With a second line there is a row that does have a quantity. Otherwise a report that left
    // out the whole column could pass.
    ASSERT_GT(want.size(), 1);
    const QString templateFile = dir.filePath(QStringLiteral("order.xltx"));
    ASSERT_TRUE(OrderTemplate().Write(templateFile));
    Run(NewReport(templateFile), orders);
    ASSERT_EQ(prompts->Records.size(), 0u)
        << prompts->Records.front().Number << prompts->Records.front().Text.toStdString();
    const QString out = docs.Path(QStringLiteral("docs/order1.xlsx"));
    ASSERT_TRUE(QFile::exists(out));
    // Not a 0, not an empty text: the quantity's cell is not there at all.
    const QString xml = PackagePart(out, QStringLiteral("xl/worksheets/sheet1.xml"));
    // The closing quote is part of the search, so looking for B6 does not find B60. The two checks
    // after it show that the row itself and the next row's cell are present.
    EXPECT_FALSE(xml.contains(QStringLiteral("r=\"B%1\"").arg(nullRow))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("r=\"A%1\"").arg(nullRow)));
    EXPECT_TRUE(xml.contains(QStringLiteral("r=\"B%1\"").arg(nullRow + 1)));
    const QStringList sheet =
        SheetLines(out, dir.filePath(QStringLiteral("conv")), 1, QStringLiteral("Order"));
    ASSERT_GE(sheet.size(), 5 + want.size() + 1);
    EXPECT_EQ(sheet.mid(5, want.size()), want);
    EXPECT_EQ(sheet.at(5 + want.size()), QStringLiteral("Sum,%1,%2").arg(sum).arg(sum * 2));
}

// While it lives, the program uses a small shell script in place of the office converter. The
// script converts nothing and writes its arguments as one line per call. Tests keep it in a block
// of its own, because SheetLines needs the real converter again afterwards.
class TFakeConverter {
public:
    explicit TFakeConverter(const QString &folder)
        : m_script(folder + QStringLiteral("/fake-office")),
          m_log(folder + QStringLiteral("/calls"))
    {
        QFile f(m_script);
        f.open(QIODevice::WriteOnly);
        // The arguments are joined by spaces, which the tests rely on when they split a call. The
        // log's path is in single quotes, so the folder may contain spaces but no single quote.
        f.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(m_log).toUtf8());
        // The script has to be closed before it is run: its text must be on disk, and a file still
        // open for writing cannot be executed on some systems.
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        SetOfficeConverterProgram(m_script);
    }
    // Undoes the global setting, so that later conversions do not go to the script.
    ~TFakeConverter() { SetOfficeConverterProgram(QString()); }
    QStringList Calls() const
    {
        QFile f(m_log);
        // The log appears with the first call. No file therefore means no calls, which the macro
        // test depends on.
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QString m_script;
    QString m_log;
};

TEST_F(ExcelReportTest, ChunksOfTwoOverFiveLinesAreEachFilledAndPrintedOnce)
{
    TXlsxTemplate t;
    t.Cells = {{"A1", "Product"}, {"B1", "Qty"}, {"A3", "End"}};
    t.Names = {{"CurrentTable.ProductNo", "Sheet1!$A$2"}, {"CurrentTable.Quantity", "Sheet1!$B$2"}};
    const QString templateFile = dir.filePath(QStringLiteral("lines.xltx"));
    ASSERT_TRUE(t.Write(templateFile));
    // Also leaves the orders on 10003, so that the report below, which runs over the lines, sees
    // that order's five lines.
    QStringList want = FilledLines(10003);
    ASSERT_EQ(want.size(), 5);
    TXLReport *report = NewReport(templateFile);
    report->SetDataModel(rdmTable);
    report->SetRunQuery(true);
    report->SetRepFileSize(2);
    report->SetAutoPrint(true);
    report->SetOutputDir(dir.filePath(QStringLiteral("chunks")));
    report->SetFileNamePattern(QStringLiteral("rep.xlsx"));
    QStringList calls;
    {
        // The recorded calls are copied out before the block ends, since the real converter has to
        // be back before the files are read below.
        TFakeConverter printer(dir.path());
        Run(report, lines);
        calls = printer.Calls();
    }
    ASSERT_EQ(calls.size(), 3) << calls.join(u'\n').toStdString();
    // Each call runs headless with a profile of its own.
    QSet<QString> profiles;
    for (const QString &call : std::as_const(calls)) {
        EXPECT_TRUE(call.contains(QStringLiteral(" --headless "))) << call.toStdString();
        // The profile is the first argument. Office programs started with the same profile hand
        // over to the running instance, so separate profiles keep the print jobs independent. The
        // set drops repeats, so three entries mean three different ones.
        const QString profile = call.section(u' ', 0, 0);
        EXPECT_TRUE(profile.startsWith(QStringLiteral("-env:UserInstallation=file://")))
            << call.toStdString();
        profiles << profile;
    }
    EXPECT_EQ(profiles.size(), 3);
    for (int chunk = 1; chunk <= 3; ++chunk) {
        const QString file = dir.filePath(QStringLiteral("chunks/rep%1.xlsx").arg(chunk));
        ASSERT_TRUE(QFile::exists(file)) << chunk;
        // The file is the last argument, and the calls come in the order of the files.
        EXPECT_TRUE(calls.at(chunk - 1).endsWith(file)) << calls.at(chunk - 1).toStdString();
        QStringList rows{QStringLiteral("Product,Qty")};
        // Five lines in twos: rows 0 and 1, rows 2 and 3, then row 4 alone, because the upper
        // limit is cut to 5. The template has no column for the double, so only the first two
        // parts of each line are expected.
        for (int r = (chunk - 1) * 2; r < qMin(chunk * 2, 5); ++r)
            rows << want.at(r).section(u',', 0, 1);
        rows << QStringLiteral("End,");
        EXPECT_EQ(
            SheetLines(file, dir.filePath(QStringLiteral("conv")), 1, QStringLiteral("Sheet1")),
            rows)
            << chunk;
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("chunks/rep4.xlsx"))));
}

TEST_F(ExcelReportTest, AReportsMacroIsKeptButRunsNothing)
{
    TXlsxTemplate t;
    t.Cells = {{"A1", "Product"}, {"B1", "Qty"}, {"A3", "End"}};
    t.Names = {{"CurrentTable.ProductNo", "Sheet1!$A$2"}, {"CurrentTable.Quantity", "Sheet1!$B$2"}};
    const QString templateFile = dir.filePath(QStringLiteral("lines.xltx"));
    ASSERT_TRUE(t.Write(templateFile));
    ASSERT_TRUE(orders->DataSet()->Locate(QStringLiteral("OrderNo"), 10003, {}));
    const QStringList want = FilledLines(10003);
    TXLReport *report = NewReport(templateFile);
    report->SetDataModel(rdmTable);
    report->SetRunQuery(true);
    report->SetMacros(QStringLiteral("FormatLines"));
    // The task keeps its macro in the bus file.
    TStringList text;
    // The property is checked in the task's text form, which shows that the setting survives being
    // stored although the run does nothing with it.
    ComponentToTextLines(report, text);
    EXPECT_TRUE(text.Text().contains(QStringLiteral("Macros = 'FormatLines'")))
        << text.Text().toStdString();
    QStringList calls;
    {
        // No office program is started for the macro (nor for anything else here).
        TFakeConverter office(dir.path());
        Run(report, lines);
        calls = office.Calls();
    }
    // An empty list means that neither a macro run nor a print nor a conversion went through the
    // converter program.
    EXPECT_TRUE(calls.isEmpty()) << calls.join(u'\n').toStdString();
    ASSERT_EQ(prompts->Records.size(), 0u)
        << prompts->Records.front().Number << prompts->Records.front().Text.toStdString();
    // No file size is set, so the queried run gives one numbered file with the five lines.
    const QString out = docs.Path(QStringLiteral("docs/lines1.xlsx"));
    ASSERT_TRUE(QFile::exists(out));
    EXPECT_EQ(shown.Files, QStringList{out});
    QStringList rows{QStringLiteral("Product,Qty")};
    for (const QString &line : want) rows << line.section(u',', 0, 1);
    rows << QStringLiteral("End,");
    EXPECT_EQ(SheetLines(out, dir.filePath(QStringLiteral("conv")), 1, QStringLiteral("Sheet1")),
              rows);
}

TEST_F(ExcelReportTest, PicturesAndDocumentsGoOverTheirNamedCells)
{
    TDataNode *products = OpenDataNode(bus.get(), "Products");
    ASSERT_NE(products, nullptr);
    TDataSet *goods = products->DataSet();
    // Product 1 holds a text document (its type's icon and name), product 2 an image document
    // (the image itself); both have a picture of their own.
    const QString text = dir.filePath(QStringLiteral("sheet.txt"));
    const QString png = dir.filePath(QStringLiteral("dot.png"));
    {
        // The block closes the text file, and so flushes it, before it is read into the record
        // below.
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("data sheet");
        QImage dot(20, 10, QImage::Format_RGB32);
        dot.fill(Qt::red);
        ASSERT_TRUE(dot.save(png));
    }
    const std::pair<int, QString> documents[] = {{1, text}, {2, png}};
    for (const auto &[number, file] : documents) {
        ASSERT_TRUE(goods->Locate(QStringLiteral("ProductNo"), number, {}));
        goods->Edit();
        // The field can only be changed between Edit and Post. Marking comes after Post, when the
        // record is stored, and makes the report cover both products.
        SaveFileToOleField(goods, QStringLiteral("Datasheet"), file);
        goods->Post();
        products->MarkCurrent(true);
    }
    ASSERT_TRUE(goods->Locate(QStringLiteral("ProductNo"), 1, {}));
    // Its size is the yardstick for the images in the workbook. It is found twice there, so the
    // test depends on both products having pictures of equal size.
    const QImage picture = GraphicFieldImage(goods->FieldByName(QStringLiteral("Picture")));
    ASSERT_FALSE(picture.isNull());
    TXlsxTemplate t;
    t.SheetName = QStringLiteral("Product");
    // B3 starts with a text of its own, which must not remain visible beneath the document placed
    // over it.
    t.Cells = {{"A1", "Name"}, {"A2", "Picture"}, {"A3", "Sheet"}, {"B3", "old"}, {"A9", "end"}};
    t.Names = {
        {"Name", "Product!$B$1"}, {"Picture", "Product!$B$2"}, {"Datasheet", "Product!$B$3"}};
    const QString templateFile = dir.filePath(QStringLiteral("product.xltx"));
    ASSERT_TRUE(t.Write(templateFile));
    Run(NewReport(templateFile), products);
    ASSERT_EQ(prompts->Records.size(), 0u)
        << prompts->Records.front().Number << prompts->Records.front().Text.toStdString();
    const QString out = docs.Path(QStringLiteral("docs/product1.xlsx"));
    ASSERT_TRUE(QFile::exists(out));
    QStringList names;
    QMap<QString, QByteArray> parts;
    ASSERT_TRUE(ReadZipParts(out, names, parts));
    // One drawing per sheet with the picture at B2 and the document at B3; the document's
    // cell has no value left.
    for (int sheet = 1; sheet <= 2; ++sheet) {
        const QString xml =
            QString::fromUtf8(parts.value(QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet)));
        EXPECT_TRUE(xml.contains(QStringLiteral("<drawing "))) << xml.toStdString();
        // A cell may stay for its formatting, but a type attribute right after the reference would
        // mean that the text is still there.
        EXPECT_FALSE(xml.contains(QStringLiteral("r=\"B3\" t="))) << xml.toStdString();
        const QString rels = QString::fromUtf8(
            parts.value(QStringLiteral("xl/worksheets/_rels/sheet%1.xml.rels").arg(sheet)));
        const QRegularExpressionMatch target =
            QRegularExpression(QStringLiteral("/drawing\" Target=\"/([^\"]+)\"")).match(rels);
        ASSERT_TRUE(target.hasMatch()) << rels.toStdString();
        const QString drawing = QString::fromUtf8(parts.value(target.captured(1)));
        EXPECT_EQ(drawing.count(QStringLiteral("<xdr:pic>")), 2) << drawing.toStdString();
        // Anchors count from 0: column 1 with row 1 is B2 and column 1 with row 2 is B3.
        EXPECT_TRUE(drawing.contains(QStringLiteral("<xdr:col>1</xdr:col><xdr:colOff>0</"
                                                    "xdr:colOff><xdr:row>1</xdr:row>")));
        EXPECT_TRUE(drawing.contains(QStringLiteral("<xdr:col>1</xdr:col><xdr:colOff>0</"
                                                    "xdr:colOff><xdr:row>2</xdr:row>")));
    }
    // The images: the product's picture, the text document's icon with its name beside, the
    // image document itself.
    QList<QSize> sizes;
    for (const QString &name : std::as_const(names))
        if (name.startsWith(QStringLiteral("xl/media/")))
            sizes << QImage::fromData(parts.value(name)).size();
    // Two sheets with two pictures each give four media files: the product pictures, the 20 by 10
    // image unchanged, and an image 36 pixels high whose width over 60 comes from the name drawn
    // beside the icon.
    ASSERT_EQ(sizes.size(), 4);
    EXPECT_EQ(sizes.count(picture.size()), 2);
    EXPECT_TRUE(sizes.contains(QSize(20, 10)));
    EXPECT_TRUE(std::any_of(sizes.begin(), sizes.end(), [](const QSize &size) {
        return size.height() == 36 && size.width() > 60;
    }));
    // The office suite reads the pictures as images of the sheets.
    const QString ods = ConvertOfficeFile(out, QStringLiteral("ods"), dir.filePath("ods"));
    QStringList odsNames;
    QMap<QString, QByteArray> odsParts;
    ASSERT_TRUE(ReadZipParts(ods, odsNames, odsParts));
    EXPECT_EQ(QString::fromUtf8(odsParts.value(QStringLiteral("content.xml")))
                  .count(QStringLiteral("<draw:image")),
              4);
}

TEST_F(ExcelReportTest, AnArchiveUpdatedInPlaceTakesTheDocumentIntoTheReportedRecord)
{
    // The products report archives into the products themselves, updating a record: the
    // document goes into the record the report was made from, not where the grid stands.
    TDataNode *products = OpenDataNode(bus.get(), "Products");
    ASSERT_NE(products, nullptr);
    TDataSet *goods = products->DataSet();
    for (int number : {1, 2}) {
        ASSERT_TRUE(goods->Locate(QStringLiteral("ProductNo"), number, {}));
        products->MarkCurrent(true);
    }
    // The cursor is moved away from the marked records, so a document written to the current
    // record would land in product 3 and be noticed.
    ASSERT_TRUE(goods->Locate(QStringLiteral("ProductNo"), 3, {}));
    TXlsxTemplate t;
    t.Cells = {{"A1", "Name"}};
    t.Names = {{"Name", "Sheet1!$B$1"}};
    const QString templateFile = dir.filePath(QStringLiteral("product.xltx"));
    ASSERT_TRUE(t.Write(templateFile));
    TXLReport *report = NewReport(templateFile);
    report->Archive()->SetDataNode(products);
    report->Archive()->SetEnabled(true);
    // Update mode changes an existing record where the default, as the first report test shows,
    // adds one. No field map is needed because only the document is written.
    report->Archive()->SetMode(amUpdate);
    report->Archive()->SetBlobField(QStringLiteral("Datasheet"));
    Run(report, products);
    ASSERT_EQ(prompts->Records.size(), 0u)
        << prompts->Records.front().Number << prompts->Records.front().Text.toStdString()
        << prompts->Records.front().Detail.toStdString();
    goods->Refresh();
    // Collects which of the three products now hold a document. The result is meaningful only if
    // their Datasheet fields are empty to begin with.
    QList<int> archived;
    for (int number : {1, 2, 3}) {
        ASSERT_TRUE(goods->Locate(QStringLiteral("ProductNo"), number, {}));
        if (!goods->FieldByName(QStringLiteral("Datasheet"))->IsNull()) archived << number;
    }
    // One document for both records, in the last one the report walked.
    ASSERT_EQ(archived.size(), 1) << archived.size();
    // Either marked product is accepted, since the order of the walk is not fixed by this test.
    // The unmarked one is not.
    EXPECT_NE(archived.first(), 3);
    EXPECT_TRUE(shown.Files.isEmpty());
}

TEST_F(ExcelReportTest, AReportThatCannotStartIsNotLeftRunning)
{
    const QString templateFile = dir.filePath(QStringLiteral("order.xltx"));
    ASSERT_TRUE(OrderTemplate().Write(templateFile));
    TXLReport *report = NewReport(templateFile);
    // Not interactive, the report goes to the printer, and there is none here.
    report->SetInteractive(false);
    // Execute is called directly and not through Run, because the refusal comes at once and may be
    // thrown as EAbort. The test accepts both a throw and a plain return, and checks the prompt
    // and the running state after it.
    try {
        report->Execute(orders);
    } catch (const EAbort &) {}
    EXPECT_EQ(prompts->Numbers(), std::vector<int>{50016});
    // A task still marked as running would keep anyone waiting for its end waiting, and could not
    // be started afresh.
    EXPECT_FALSE(report->IsRunning());
    // A template that is gone.
    prompts->Records.clear();
    // The same task is used again, which also shows that a refused start leaves it usable. The
    // earlier prompts had to be cleared because the check compares the complete list of numbers.
    report->SetInteractive(true);
    report->SetURL(dir.filePath(QStringLiteral("gone.xltx")));
    try {
        report->Execute(orders);
    } catch (const EAbort &) {}
    EXPECT_EQ(prompts->Numbers(), std::vector<int>{50047});
    EXPECT_FALSE(report->IsRunning());
}

TEST_F(ExcelReportTest, AFailingRunSavesNothing)
{
    // A template naming no table in the table model stops at the first record.
    TXlsxTemplate t;
    t.Cells = {{"A1", "Nothing"}};
    // The name lacks the CurrentTable prefix, so it gives the table model no row to repeat.
    t.Names = {{"OrderNo", "Sheet1!$B$1"}};
    const QString templateFile = dir.filePath(QStringLiteral("none.xltx"));
    ASSERT_TRUE(t.Write(templateFile));
    TXLReport *report = NewReport(templateFile);
    report->SetDataModel(rdmTable);
    report->SetOutputDir(dir.filePath(QStringLiteral("failed")));
    report->SetFileNamePattern(QStringLiteral("rep.xlsx"));
    // This failure comes after the start, so the normal wait is used and the report has to end by
    // itself.
    Run(report, orders);
    EXPECT_FALSE(prompts->Records.empty());
    // The file would have carried number 0, as in the other runs with a pattern and no file size.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("failed/rep0.xlsx"))));
}

TEST_F(ExcelReportTest, TheTemplateWritersNameWhatTheReportsFill)
{
    // Spreadsheet: a named cell per visible order field, a named row for the lines.
    const QString xlFile = dir.filePath(QStringLiteral("form.xlsx"));
    bool xlDone = false;
    // The writer works in the background and calls back when it is done, so the flag must outlive
    // the wait that follows.
    StartExcelFormTemplate(orders->DataSet(), QString(), xlFile, {lines->DataSet()}, false,
                           [&] { xlDone = true; });
    ASSERT_TRUE(ServeUntil([&] { return xlDone; }));
    EXPECT_EQ(shown.Files, QStringList{xlFile}) << "the written template shows";
    const QString names = PackagePart(xlFile, QStringLiteral("xl/workbook.xml"));
    // Ties the written name to its exact cell. The report finds cells by these names, so the
    // written file can be used as a template without changes, which the next steps do.
    EXPECT_TRUE(names.contains(QStringLiteral("name=\"OrderNo\">Sheet1!$B$3<")))
        << names.toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("name=\"%1.ProductNo\"").arg(linesName)));
    TXLReport *report = NewReport(xlFile);
    // Leaves the orders on 10005, which is the unmarked current record that the report then fills.
    const QStringList want = FilledLines(10005);
    Run(report, orders);
    ASSERT_EQ(prompts->Records.size(), 0u)
        << prompts->Records.front().Number << prompts->Records.front().Text.toStdString()
        << prompts->Records.front().Detail.toStdString();
    const QString out = docs.Path(QStringLiteral("docs/form1.xlsx"));
    const QStringList sheet =
        SheetLines(out, dir.filePath(QStringLiteral("conv")), 1, QStringLiteral("Sheet1"));
    EXPECT_TRUE(sheet.join(u'\n').contains(QStringLiteral(",10005")))
        << sheet.join(u'\n').toStdString();
    // One filled row per line, starting with the line's order number, where the template row
    // was; the template row itself is gone.
    const QStringList filled = sheet.filter(QRegularExpression(QStringLiteral("^10005,\\d")));
    const int productRows = int(filled.size());
    EXPECT_EQ(productRows, want.size()) << sheet.join(u'\n').toStdString();

    // Word: a form field per visible order field, a table for the lines.
    const QString wordFile = dir.filePath(QStringLiteral("form.dotx"));
    bool wordDone = false;
    // With no main data set and a single detail, the names are written with CurrentTable. The
    // table has two rows, the headings and the row of names.
    StartWordFormTemplate(nullptr, QString(), wordFile, {lines->DataSet()}, false,
                          [&] { wordDone = true; });
    ASSERT_TRUE(ServeUntil([&] { return wordDone; }));
    const QList<QStringList> tables = TablesOf(wordFile);
    ASSERT_EQ(tables.size(), 1);
    ASSERT_EQ(tables.first().size(), 2);
    EXPECT_TRUE(tables.first().at(1).startsWith(QStringLiteral("CurrentTable.")));
    const QString withFields = dir.filePath(QStringLiteral("fields.dotx"));
    // The flag is still true from the first writer. Without the reset the wait would end at once
    // and the file would be read too early.
    wordDone = false;
    StartWordFormTemplate(orders->DataSet(), QString(), withFields, {}, false,
                          [&] { wordDone = true; });
    ASSERT_TRUE(ServeUntil([&] { return wordDone; }));
    const QString xml = PackagePart(withFields, QStringLiteral("word/document.xml"));
    EXPECT_TRUE(xml.contains(QStringLiteral("<w:name w:val=\"OrderNo\"/>")));
    EXPECT_TRUE(DocumentText(withFields, dir.filePath(QStringLiteral("conv"))).contains(u'\t'));

    // The field worker: a new document with the field, shown.
    TWordForm *form = InsertWordFormField(QStringLiteral("Customer"), QStringLiteral("Cust No"));
    (void)form;
    const QString doc = docs.Path(QStringLiteral("docs/Doc1.docx"));
    // This call takes no callback, so the appearance of the file among the shown documents is the
    // sign that it is finished.
    ASSERT_TRUE(ServeUntil([&] { return shown.Files.contains(doc); }));
    // The given name contains a space. The expected name goes through MakeIdentifier, so the test
    // follows that function's rule instead of fixing the spelling.
    EXPECT_TRUE(PackagePart(doc, QStringLiteral("word/document.xml"))
                    .contains(QStringLiteral("<w:name w:val=\"%1\"/>")
                                  .arg(MakeIdentifier(QStringLiteral("Cust No")))));

    // Without a data set and with one detail, the detail's names are the current table's.
    const QString currentFile = dir.filePath(QStringLiteral("current.xlsx"));
    bool currentDone = false;
    StartExcelFormTemplate(nullptr, QString(), currentFile, {lines->DataSet()}, false,
                           [&] { currentDone = true; });
    ASSERT_TRUE(ServeUntil([&] { return currentDone; }));
    const QString current = PackagePart(currentFile, QStringLiteral("xl/workbook.xml"));
    // The row is fixed and the column left open, so the check does not depend on the order of the
    // fields. The dollar signs are escaped because they have a meaning of their own in a pattern.
    EXPECT_TRUE(current.contains(QRegularExpression(
        QStringLiteral("name=\"CurrentTable.ProductNo\">Sheet1!\\$[A-Z]+\\$6<"))))
        << current.toStdString();
    EXPECT_FALSE(current.contains(QStringLiteral("name=\"%1.").arg(linesName)));
}

} // namespace

#include "excel_report_test.moc"

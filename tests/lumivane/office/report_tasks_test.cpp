// The report tasks on the demo orders and order lines: the Word report fills a template's form
// fields and detail tables once per reported order (page breaks between the copies), the table
// model saves chunks that are each filled, a missing template stops the run, and the tag report
// writes its docket and archive records, queues AfterPrint, tells the bus's clients and opens its
// file. The documents are read back by the office converter.

#include "office_fixture.h"
#include "word_template_fixture.h"

#include "tests/lumivane/model/demo_fixture.h"
#include "tests/lumivane/model/scripted_task.h"

#include "lumivane/forms/db_ole_box.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/foundation_gui/wait_dialog.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/office/report_records.h"
#include "lumivane/office/word_docs.h"
#include "lumivane/tasks/report_tasks.h"
#include "lumivane/tasks/tasks.h"
#include "platform/db/fields.h"

#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

/// Receives the files the program hands to the desktop.
class TOpenedDocs : public QObject {
    Q_OBJECT

public:
    // QDesktopServices calls the handler by its slot name when a file URL is opened, so Open has
    // to stay a public slot of a QObject and the string here has to match it.
    TOpenedDocs() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    // Qt keeps a plain pointer to the handler, so it is taken out before the object goes;
    // otherwise the next file opened would call into a destroyed object.
    ~TOpenedDocs() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList Files;

public slots:
    void Open(const QUrl &url) { Files << url.toLocalFile(); }
};

namespace {

// SetUp calls this for every test, but the static's initialiser runs once per process, so the task
// classes are registered a single time however many tests run.
void RegisterTasksOnce()
{
    static const bool done = [] {
        RegisterTaskClasses();
        return true;
    }();
    (void)done;
}

// Opens the orders and their lines on the bus and collects what the reports send out: bus codes in
// codes, opened files in opened. The order that is current in orders decides which lines the lines
// node shows, and the tests lean on that link for both the expected rows and the reported order.
class ReportTaskTest : public DemoCopyFixture {
protected:
    void SetUp() override
    {
        DemoCopyFixture::SetUp();
        // A failed ASSERT in the base class leaves that SetUp alone, not this one. Without the
        // check the code below would go on with a bus that may not be there.
        if (HasFatalFailure()) return;
        RegisterTasksOnce();
        // Each code the bus sends to its clients lands in codes, so a test can ask afterwards
        // whether a message such as bcReportReady came or stayed away.
        client = std::make_unique<TBusClient>(
            bus.get(), [this](TDatabus *, int code, TObject *) { codes << code; });
        orders = OpenDataNode(bus.get(), "Orders");
        lines = OpenDataNode(bus.get(), "OrderLines");
        ASSERT_TRUE(orders && lines);
    }
    void TearDown() override
    {
        // The client was made on the bus and its callback writes to codes, so it goes first, while
        // both are still there.
        client.reset();
        DemoCopyFixture::TearDown();
    }

    // Writes the template most Word tests share. OrderNo, Status and ShipDate are fields of the
    // orders, Lookup has a value only when a test adds a task of that name, and Missing names
    // nothing. The first table has a heading, a row naming the line fields and a footer; the
    // second has no dotted name. An empty result means the template could not be written.
    QString OrderTemplate()
    {
        EXPECT_FALSE(lines->DataSet()->Name().isEmpty());
        const QString file = dir.filePath(QStringLiteral("order.dotx"));
        // The eight pieces go in with one call of arg, which replaces all the markers in a single
        // pass, so a percent sign inside a piece is not taken for another marker.
        const QString body =
            QStringLiteral("<w:p>%1%2%3%4</w:p><w:p>%5%6</w:p><w:p>%7%8</w:p>")
                .arg(TextRun(QStringLiteral("Order ")), FormField(QStringLiteral("OrderNo"), "no"),
                     TextRun(QStringLiteral(" is ")), FormField(QStringLiteral("Status"), "st"),
                     TextRun(QStringLiteral("Look: ")), FormField(QStringLiteral("Lookup"), "lk"),
                     FormField(QStringLiteral("Missing"), "kept"),
                     FormField(QStringLiteral("ShipDate"), "shipped")) +
            Table(
                {{"Product", "Qty", "Price"},
                 {lines->DataSet()->Name() + QStringLiteral(".ProductNo"), "Quantity", "UnitPrice"},
                 {"Footer", "", ""}}) +
            QStringLiteral("<w:p/>") + Table({{"plain", "cell"}, {"left", "alone"}}) +
            QStringLiteral("<w:p/>");
        return MakeTemplate(file, body) ? file : QString();
    }

    /// Moves the orders to the order and gives the lines shown for it (ProductNo|Quantity).
    QStringList LinesOf(int orderNo)
    {
        // The order stays current after the call, and tests use that to choose the order a report
        // without marks will take. The check is an EXPECT because an ASSERT cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(orders->DataSet()->Locate(QStringLiteral("OrderNo"), orderNo, {}));
        QStringList out;
        TDataSet *ds = lines->DataSet();
        // Walks the detail rows that the located order shows. The texts are display texts, since
        // they are later compared with what stands in the document's cells.
        for (ds->First(); !ds->Eof(); ds->Next())
            out << ds->FieldByName(QStringLiteral("ProductNo"))->DisplayText() + u'|' +
                       ds->FieldByName(QStringLiteral("Quantity"))->DisplayText();
        return out;
    }

    std::unique_ptr<TBusClient> client;
    // Filled by the client's callback; TearDown drops the client before this list is destroyed.
    QList<int> codes;
    TDataNode *orders = nullptr;
    TDataNode *lines = nullptr;
    TDocumentsScope docs;
    TOpenedDocs opened;
};

TEST_F(ReportTaskTest, AWordReportFillsOneCopyPerMarkedOrder)
{
    const QString templateFile = OrderTemplate();
    ASSERT_FALSE(templateFile.isEmpty());
    // The form field Lookup matches no field of the orders but the name of this task, so its
    // answer becomes the field's text in each of the three copies.
    auto *lookup = new TOutcomeTask(bus.get());
    lookup->SetName(QStringLiteral("Lookup"));
    lookup->Answer = Variant(QStringLiteral("found it"));
    auto *report =
        static_cast<TWordReport *>(TProTask::CreateNew(TWordReport::StaticClassInfo(), bus.get()));
    report->SetURL(templateFile);
    report->SetOutputDir(dir.filePath(QStringLiteral("out")));
    report->SetFileNamePattern(QStringLiteral("orders.docx"));
    // Each reported order is logged as a product.
    TDataNode *products = OpenDataNode(bus.get(), "Products");
    ASSERT_NE(products, nullptr);
    // The cursor goes to the end before the records are counted, here and again after the run, so
    // both counts are taken in the same way.
    products->DataSet()->Last();
    const int productCount = products->DataSet()->RecordCount();
    TStringList docketMap;
    // In each line the docket's field stands on the left and the reported order's field on the
    // right. Order 10002 thus becomes a product whose Code is 10002, which the last loop of the
    // test looks for.
    docketMap.SetText(QStringLiteral("Code=OrderNo\nName=Status\nCategory=Status\n"
                                     "UnitPrice=Total\nInStock=CustNo"));
    report->Docket()->SetDataNode(products);
    report->Docket()->SetFieldMap(&docketMap);
    // Three orders, one of them not shipped yet.
    const QList<int> numbers{10002, 10003, 10006};
    QMap<int, QStringList> expected;
    for (int n : numbers) {
        // LinesOf also moves the orders to n, so the edit and the mark below hit the same order.
        // The rows are collected before the run, which moves the cursor itself.
        expected[n] = LinesOf(n);
        if (n == 10003) {
            orders->DataSet()->Edit();
            orders->DataSet()->FieldByName(QStringLiteral("ShipDate"))->Clear();
            orders->DataSet()->Post();
        }
        orders->MarkCurrent(true);
    }
    // Three orders are marked, so the report takes those three and not just the one the cursor
    // stands on.
    report->Execute(orders);
    // The Word report goes on after Execute has returned, so the events are served until it says
    // it has finished; the file is looked at only then.
    ASSERT_TRUE(ServeUntil([&] { return !report->IsRunning(); }));
    // Without a file size the saved name carries a 0 before the suffix, orders0.docx, while the
    // run's parameters keep the plain orders.docx. Runs split into several files count from 1.
    const QString out = dir.filePath(QStringLiteral("out/orders0.docx"));
    ASSERT_TRUE(QFile::exists(out)) << prompts->Records.size();
    EXPECT_EQ(report->Params().OutputFile, dir.filePath(QStringLiteral("out/orders.docx")));
    EXPECT_EQ(opened.Files, QStringList{out});

    const QString xml = PackagePart(out, QStringLiteral("word/document.xml"));
    // Three copies need two breaks, one between each pair of neighbours; a third would mean an
    // empty page at the start or the end.
    EXPECT_EQ(xml.count(QStringLiteral("w:type=\"page\"")), 2);
    // The fields are brought up to date when the document is opened.
    EXPECT_TRUE(PackagePart(out, QStringLiteral("word/settings.xml"))
                    .contains(QStringLiteral("<w:updateFields w:val=\"true\"/>")));
    const QList<QStringList> tables = TablesOf(out);
    // The template has two tables and there are three copies, which makes six. Copy i has its
    // filled table at i * 2 and its untouched one at i * 2 + 1.
    ASSERT_EQ(tables.size(), 6);
    for (int i = 0; i < 3; ++i) {
        const QStringList &filled = tables.at(i * 2);
        const QStringList want = expected.value(numbers.at(i));
        // The template row is replaced by one row per order line, and the heading and the footer
        // stay, hence two more than the lines. Order 10003 with its five lines gives seven rows.
        ASSERT_EQ(filled.size(), want.size() + 2) << i;
        EXPECT_EQ(filled.first(), QStringLiteral("Product|Qty|Price"));
        // LinesOf gives no price, so just the start of the row is compared. The closing bar keeps
        // a quantity of 1 from matching a row that says 10.
        for (int r = 0; r < want.size(); ++r)
            EXPECT_TRUE(filled.at(r + 1).startsWith(want.at(r) + u'|'))
                << filled.at(r + 1).toStdString();
        EXPECT_EQ(filled.last(), QStringLiteral("Footer||"));
        // A table without a "." is left as it was.
        EXPECT_EQ(tables.at(i * 2 + 1), (QStringList{"plain|cell", "left|alone"}));
    }
    const QString text = DocumentText(out, dir.filePath(QStringLiteral("conv")));
    for (int n : numbers)
        EXPECT_TRUE(text.contains(QStringLiteral("Order %1 is ").arg(n))) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("Look: found it")), 3);
    // "#REF!" keeps the form field: its text stays; an empty ship date deletes the field.
    EXPECT_EQ(text.count(QStringLiteral("kept")), 3) << text.toStdString();
    // A ship date takes the place of the placeholder in two copies, and the cleared date of 10003
    // removes the field with its text, so the word is gone from all three.
    EXPECT_EQ(text.count(QStringLiteral("shipped")), 0);
    // The field's name goes with it in both cases, while the unresolved Missing field below keeps
    // its name in every copy.
    EXPECT_EQ(xml.count(QStringLiteral("w:name w:val=\"ShipDate\"")), 0);
    EXPECT_EQ(xml.count(QStringLiteral("w:name w:val=\"Missing\"")), 3);
    TDataSet *goods = products->DataSet();
    goods->Refresh();
    goods->Last();
    // The docket counts reported orders, not files: one saved document, three new records.
    EXPECT_EQ(goods->RecordCount(), productCount + 3);
    for (int n : numbers)
        EXPECT_TRUE(goods->Locate(QStringLiteral("Code"), QString::number(n), {})) << n;
}

TEST_F(ReportTaskTest, WithoutMarksOnlyTheCurrentOrderIsReported)
{
    const QString templateFile = OrderTemplate();
    auto *report =
        static_cast<TWordReport *>(TProTask::CreateNew(TWordReport::StaticClassInfo(), bus.get()));
    report->SetURL(templateFile);
    // Besides giving the expected rows this puts the cursor on 10004, the one order that the
    // unmarked run should report.
    const QStringList want = LinesOf(10004);
    report->Execute(orders);
    ASSERT_TRUE(ServeUntil([&] { return !report->IsRunning(); }));
    // With nothing marked the run is narrowed to one record, read from where the cursor stands.
    EXPECT_EQ(report->Params().RecordLimit, 1);
    EXPECT_TRUE(report->Params().FromCursor);
    // Without an output file the document is saved under the template's name.
    ASSERT_EQ(opened.Files.size(), 1);
    const QString out = opened.Files.first();
    // The name is built from the template's, order.dotx, with a number added and the suffix of a
    // document instead of a template.
    EXPECT_EQ(QFileInfo(out).fileName(), QStringLiteral("order1.docx"));
    const QList<QStringList> tables = TablesOf(out);
    ASSERT_EQ(tables.size(), 2);
    EXPECT_EQ(tables.first().size(), want.size() + 2);
    EXPECT_TRUE(DocumentText(out, dir.filePath(QStringLiteral("conv")))
                    .contains(QStringLiteral("Order 10004 is ")));
    // A single copy has no neighbour and so no page break.
    EXPECT_EQ(PackagePart(out, QStringLiteral("word/document.xml"))
                  .count(QStringLiteral("w:type=\"page\"")),
              0);
}

TEST_F(ReportTaskTest, NestedTablesAreFilledAndUnevenTablesLeftAlone)
{
    // The data set's name is asked for at run time, because the template row has to name the very
    // data set that is open.
    const QString detail = lines->DataSet()->Name() + QStringLiteral(".ProductNo");
    // The inner table's second row is the template row. It has to be found although it sits inside
    // a cell of another table.
    const QString inner = Table({{"Product"}, {detail}});
    // The outer table holds the inner one in its only cell; the uneven table has a row of two
    // cells under a row of one.
    const QString outer = QStringLiteral("<w:tbl><w:tblGrid><w:gridCol w:w=\"4000\"/></w:tblGrid>"
                                         "<w:tr><w:tc>%1<w:p/></w:tc></w:tr></w:tbl>")
                              .arg(inner);
    // The second row names a line field just as a fillable one would, so if this table stays as it
    // is, the reason is its uneven shape and not a missing name.
    const QString uneven =
        QStringLiteral("<w:tbl><w:tr><w:tc><w:p>%1</w:p></w:tc></w:tr><w:tr><w:tc><w:p>%2</w:p>"
                       "</w:tc><w:tc><w:p>%3</w:p></w:tc></w:tr></w:tbl>")
            .arg(TextRun(QStringLiteral("Uneven")), TextRun(detail), TextRun(QStringLiteral("x")));
    const QString templateFile = dir.filePath(QStringLiteral("nested.dotx"));
    // The empty paragraphs keep the tables apart, so that they are read back as separate ones.
    ASSERT_TRUE(MakeTemplate(
        templateFile,
        QStringLiteral("<w:p>%1</w:p>").arg(FormField(QStringLiteral("OrderNo"), "?")) + outer +
            QStringLiteral("<w:p/>") + uneven + QStringLiteral("<w:p/>")));
    const QStringList want = LinesOf(10003);
    auto *report =
        static_cast<TWordReport *>(TProTask::CreateNew(TWordReport::StaticClassInfo(), bus.get()));
    report->SetURL(templateFile);
    report->Execute(orders);
    ASSERT_TRUE(ServeUntil([&] { return !report->IsRunning(); }));
    ASSERT_EQ(opened.Files.size(), 1);
    const QList<QStringList> tables = TablesOf(opened.Files.first());
    ASSERT_EQ(tables.size(), 3); // outer, inner, uneven
    // The inner table should hold its heading and then one product number per line; the section
    // call cuts the quantity off the text that LinesOf gave.
    QStringList products{QStringLiteral("Product")};
    for (const QString &line : want) products << line.section(u'|', 0, 0);
    EXPECT_EQ(tables.at(1), products);
    // The field name is still there as plain text, which shows that the row was neither filled nor
    // removed.
    EXPECT_EQ(tables.at(2), (QStringList{"Uneven", detail + QStringLiteral("|x")}));
}

TEST_F(ReportTaskTest, APictureFieldBecomesAnInlineDrawing)
{
    TDataNode *products = OpenDataNode(bus.get(), "Products");
    ASSERT_NE(products, nullptr);
    // The current product needs a picture, otherwise the field would be empty and the test would
    // say nothing about drawings.
    ASSERT_FALSE(products->DataSet()->FieldByName(QStringLiteral("Picture"))->IsNull());
    const QString templateFile = dir.filePath(QStringLiteral("product.dotx"));
    ASSERT_TRUE(MakeTemplate(templateFile, QStringLiteral("<w:p>%1%2%3</w:p>")
                                               .arg(FormField(QStringLiteral("Name"), "?"),
                                                    FormField(QStringLiteral("Picture"), "pic"),
                                                    TextRun(QStringLiteral(" end")))));
    auto *report =
        static_cast<TWordReport *>(TProTask::CreateNew(TWordReport::StaticClassInfo(), bus.get()));
    report->SetURL(templateFile);
    // No product is marked, so the current one is reported, the same record whose picture was
    // checked above.
    report->Execute(products);
    ASSERT_TRUE(ServeUntil([&] { return !report->IsRunning(); }));
    ASSERT_EQ(opened.Files.size(), 1);
    const QString out = opened.Files.first();
    const QString xml = PackagePart(out, QStringLiteral("word/document.xml"));
    EXPECT_EQ(xml.count(QStringLiteral("<wp:inline")), 1);
    // The drawing replaces the form field; it is not put next to it.
    EXPECT_FALSE(xml.contains(QStringLiteral("w:val=\"Picture\"")));
    // The drawing refers to its image through a relationship, and the package has to declare a
    // content type for the png suffix. Without either of them a reader could not show the picture,
    // so both are checked besides the drawing itself.
    EXPECT_TRUE(PackagePart(out, QStringLiteral("word/_rels/document.xml.rels"))
                    .contains(QStringLiteral("Target=\"media/lvpicture1.png\"")));
    EXPECT_TRUE(PackagePart(out, QStringLiteral("[Content_Types].xml"))
                    .contains(QStringLiteral("Extension=\"png\"")));
    // The office converter reads the document with its picture.
    const QString html = ConvertOfficeFile(out, QStringLiteral("html"), dir.filePath("conv"));
    QFile page(html);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    // An image tag in the converted page shows that the drawing, its relationship and the image
    // data were followed to the end.
    EXPECT_TRUE(page.readAll().contains("<img")) << html.toStdString();
}

// Both ways of lacking a template are tried on one report object: no URL at all, and a URL of a
// file that does not exist. Each has its own message number, and the report has to be ready for
// another try after the first failure.
TEST_F(ReportTaskTest, AReportWithoutItsTemplateStops)
{
    auto *report =
        static_cast<TWordReport *>(TProTask::CreateNew(TWordReport::StaticClassInfo(), bus.get()));
    for (const auto &[url, number] :
         {std::pair{QString(), 50055},
          std::pair{dir.filePath(QStringLiteral("gone.dotx")), 50047}}) {
        // The prompts pile up over the loop, so they are cleared to leave just the one number that
        // this round should bring.
        prompts->Records.clear();
        report->SetURL(url);
        // The run may end in an EAbort, which carries nothing more to check; the prompt and the
        // state after it are what count.
        try {
            report->Execute(orders);
        } catch (const EAbort &) {}
        EXPECT_EQ(prompts->Numbers(), std::vector<int>{number});
        EXPECT_FALSE(report->IsRunning());
    }
    EXPECT_TRUE(opened.Files.isEmpty());
}

TEST_F(ReportTaskTest, ChunksOfTwoOverFiveLinesGiveThreeFilledFiles)
{
    const QString templateFile = dir.filePath(QStringLiteral("list.dotx"));
    // The template row uses CurrentTable for the data set being reported, so it needs no knowledge
    // of the data set's real name.
    ASSERT_TRUE(MakeTemplate(
        templateFile, QStringLiteral("<w:p>%1</w:p>").arg(TextRun(QStringLiteral("Lines"))) +
                          Table({{"Product", "Qty"}, {"CurrentTable.ProductNo", "Quantity"}}) +
                          QStringLiteral("<w:p/>")));
    // Order 10003 has five lines.
    const QStringList want = LinesOf(10003);
    ASSERT_EQ(want.size(), 5);
    auto *report =
        static_cast<TWordReport *>(TProTask::CreateNew(TWordReport::StaticClassInfo(), bus.get()));
    report->SetURL(templateFile);
    // In the table model the lines are the reported records themselves and fill one table, where
    // the order reports above make a copy per record.
    report->SetDataModel(rdmTable);
    // No line is marked, yet the run takes all five and not just the current one.
    report->SetRunQuery(true);
    // Two records per file split the five lines into 2, 2 and 1.
    report->SetRepFileSize(2);
    report->SetOutputDir(dir.filePath(QStringLiteral("chunks")));
    // The chunk's number goes before the suffix: rep1.docx, rep2.docx, rep3.docx.
    report->SetFileNamePattern(QStringLiteral("rep.docx"));
    // Each saved file goes into an archive record mapped from the last line it holds.
    TDataNode *products = OpenDataNode(bus.get(), "Products");
    ASSERT_NE(products, nullptr);
    TStringList archiveMap;
    // Code takes the line number, which makes each archive record findable by the last line of its
    // file.
    archiveMap.SetText(
        QStringLiteral("Code=LineNo\nName=ProductNo\nUnitPrice=UnitPrice\nInStock=Quantity"));
    report->Archive()->SetDataNode(products);
    report->Archive()->SetFieldMap(&archiveMap);
    report->Archive()->SetEnabled(true);
    // The saved document goes into Datasheet and the fixed title into Category. Neither is in the
    // field map, so the map and these two do not write to the same field.
    report->Archive()->SetBlobField(QStringLiteral("Datasheet"));
    report->Archive()->SetTitleField(QStringLiteral("Category"));
    report->Archive()->SetTitle(QStringLiteral("Archive"));
    report->Execute(lines);
    ASSERT_TRUE(ServeUntil([&] { return !report->IsRunning(); }));
    TDataSet *goods = products->DataSet();
    goods->Refresh();
    for (const char *lastLine : {"2", "4", "5"}) {
        ASSERT_TRUE(goods->Locate(QStringLiteral("Code"), QString::fromLatin1(lastLine), {}))
            << lastLine;
        EXPECT_EQ(goods->FieldByName(QStringLiteral("Category"))->AsString(),
                  QStringLiteral("Archive"));
        EXPECT_FALSE(goods->FieldByName(QStringLiteral("Datasheet"))->IsNull());
    }
    for (int chunk = 1; chunk <= 3; ++chunk) {
        const QString file = dir.filePath(QStringLiteral("chunks/rep%1.docx").arg(chunk));
        ASSERT_TRUE(QFile::exists(file)) << chunk;
        QStringList rows{QStringLiteral("Product|Qty")};
        // Chunk 1 takes the rows 0 and 1, chunk 2 the rows 2 and 3. For chunk 3 the upper end
        // would be 6 and is held at 5, which leaves row 4 alone.
        for (int r = (chunk - 1) * 2; r < qMin(chunk * 2, 5); ++r) rows << want.at(r);
        // The whole list is compared, so a second table, a repeated row or a template row left
        // behind would show as well.
        EXPECT_EQ(TablesOf(file), QList<QStringList>{rows}) << chunk;
        EXPECT_TRUE(DocumentText(file, dir.filePath(QStringLiteral("conv")))
                        .contains(QStringLiteral("Lines")));
    }
    // The odd last line must not lead to one more, empty file.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("chunks/rep4.docx"))));
}

TEST_F(ReportTaskTest, ACopyStartingAFreshChunkGetsNoPageBreak)
{
    // Copies per file 2 over three orders: the first file holds two copies with a page break
    // between them; the second starts on its first page and holds one copy without any.
    const QString templateFile = OrderTemplate();
    ASSERT_FALSE(templateFile.isEmpty());
    auto *report =
        static_cast<TWordReport *>(TProTask::CreateNew(TWordReport::StaticClassInfo(), bus.get()));
    report->SetURL(templateFile);
    report->SetRunQuery(true);
    // With a copy per order the file size counts copies, so three orders go into files of two and
    // one.
    report->SetRepFileSize(2);
    report->SetOutputDir(dir.filePath(QStringLiteral("per")));
    report->SetFileNamePattern(QStringLiteral("copies.docx"));
    for (int n : {10002, 10003, 10006}) {
        ASSERT_TRUE(orders->DataSet()->Locate(QStringLiteral("OrderNo"), n, {}));
        orders->MarkCurrent(true);
    }
    report->Execute(orders);
    ASSERT_TRUE(ServeUntil([&] { return !report->IsRunning(); }));
    const QString first = dir.filePath(QStringLiteral("per/copies1.docx"));
    const QString second = dir.filePath(QStringLiteral("per/copies2.docx"));
    ASSERT_TRUE(QFile::exists(first));
    ASSERT_TRUE(QFile::exists(second));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("per/copies3.docx"))));
    // Each entry holds a file, the page breaks it should have and the orders it should show: one
    // break between the two copies of the first file, none in the second.
    for (const auto &[file, breaks, orderNumbers] : {std::tuple{first, 1, QList<int>{10002, 10003}},
                                                     std::tuple{second, 0, QList<int>{10006}}}) {
        EXPECT_EQ(PackagePart(file, QStringLiteral("word/document.xml"))
                      .count(QStringLiteral("w:type=\"page\"")),
                  breaks)
            << file.toStdString();
        const QString text = DocumentText(file, dir.filePath(QStringLiteral("conv")));
        // The template says this once per copy, so the count shows that no copy is doubled or
        // carried over into the other file.
        EXPECT_EQ(text.count(QStringLiteral("Order ")), orderNumbers.size()) << text.toStdString();
        for (int n : orderNumbers)
            EXPECT_TRUE(text.contains(QStringLiteral("Order %1 is ").arg(n))) << text.toStdString();
    }
}

TEST_F(ReportTaskTest, ATemplateWrittenForTheOrdersIsFilledByTheReport)
{
    // The template writer's form fields are legacy text input fields the report fills, its
    // table's template row names the lines.
    const QString file = dir.filePath(QStringLiteral("written.dotx"));
    bool done = false;
    // The writer works on after the call and reports its end through the callback, so done is what
    // the test waits for before it reads the file.
    StartWordFormTemplate(orders->DataSet(), QString(), file, {lines->DataSet()}, false,
                          [&] { done = true; });
    ASSERT_TRUE(ServeUntil([&] { return done; }));
    const QString written = PackagePart(file, QStringLiteral("word/document.xml"));
    // These two marks, the field's settings and its field code, are how Word stores a legacy text
    // form field.
    EXPECT_TRUE(written.contains(QStringLiteral("<w:textInput/>")));
    EXPECT_TRUE(written.contains(QStringLiteral(" FORMTEXT ")));
    // Asked for after the template is written, so the orders stand on 10005 when the report
    // starts.
    const QStringList want = LinesOf(10005);
    ASSERT_FALSE(want.isEmpty());
    // A file opened while the template was being written would otherwise be counted as the
    // report's.
    opened.Files.clear();
    auto *report =
        static_cast<TWordReport *>(TProTask::CreateNew(TWordReport::StaticClassInfo(), bus.get()));
    report->SetURL(file);
    report->Execute(orders);
    ASSERT_TRUE(ServeUntil([&] { return !report->IsRunning(); }));
    ASSERT_EQ(opened.Files.size(), 1);
    const QString out = opened.Files.first();
    const QString xml = PackagePart(out, QStringLiteral("word/document.xml"));
    // A filled form field leaves its value and loses its name, so the name is no longer in the
    // document.
    EXPECT_FALSE(xml.contains(QStringLiteral("<w:name w:val=\"OrderNo\"/>")));
    const QList<QStringList> tables = TablesOf(out);
    ASSERT_EQ(tables.size(), 1);
    // The written table has a heading and the template row but no footer, so there is one row more
    // than the lines.
    ASSERT_EQ(tables.first().size(), want.size() + 1);
    // The writer chooses the columns, so the product number is looked for anywhere in the row and
    // not in a fixed place.
    for (int r = 0; r < want.size(); ++r)
        EXPECT_TRUE(tables.first().at(r + 1).contains(want.at(r).section(u'|', 0, 0)))
            << tables.first().at(r + 1).toStdString();
    // The tab before the number ties it to the order's own value in the form and not to some other
    // text with the same digits.
    EXPECT_TRUE(DocumentText(out, dir.filePath(QStringLiteral("conv"))).contains(u"\t10005"));
}

TEST_F(ReportTaskTest, DocumentAndLegacyTemplatesFillLikeTemplatePackages)
{
    // The order template saved as a document, and as a legacy binary template (which the
    // office converter reads).
    const QString package = OrderTemplate();
    ASSERT_FALSE(package.isEmpty());
    const QString document = dir.filePath(QStringLiteral("order-doc.docx"));
    // The bytes stay the same and just the suffix changes, which is what the report gets to see in
    // the URL.
    ASSERT_TRUE(QFile::copy(package, document));
    const QString converted =
        ConvertOfficeFile(package, QStringLiteral("doc"), dir.filePath(QStringLiteral("legacy")));
    const QString legacy = dir.filePath(QStringLiteral("legacy/order-old.dot"));
    // The converter writes a file with the suffix doc; the rename gives it the one of a legacy
    // template.
    ASSERT_TRUE(QFile::rename(converted, legacy));
    // The orders are put on 10004 once for both rounds, so the first run must leave the cursor
    // there for the second to report the same order.
    const QStringList want = LinesOf(10004);
    for (const QString &templateFile : {document, legacy}) {
        opened.Files.clear();
        auto *report = static_cast<TWordReport *>(
            TProTask::CreateNew(TWordReport::StaticClassInfo(), bus.get()));
        report->SetURL(templateFile);
        report->Execute(orders);
        ASSERT_TRUE(ServeUntil([&] { return !report->IsRunning(); }));
        ASSERT_EQ(opened.Files.size(), 1) << templateFile.toStdString();
        const QString out = opened.Files.first();
        // Whatever the template's format, the result is saved as a docx package.
        EXPECT_EQ(QFileInfo(out).suffix(), QStringLiteral("docx"));
        const QList<QStringList> tables = TablesOf(out);
        ASSERT_EQ(tables.size(), 2) << templateFile.toStdString();
        EXPECT_EQ(tables.first().size(), want.size() + 2) << templateFile.toStdString();
        EXPECT_TRUE(DocumentText(out, dir.filePath(QStringLiteral("conv")))
                        .contains(QStringLiteral("Order 10004 is ")))
            << templateFile.toStdString();
    }
}

TEST_F(ReportTaskTest, TemplateNamesReachTasksAndDataSetsOfTheBus)
{
    auto *lookup = new TOutcomeTask(bus.get());
    lookup->SetName(QStringLiteral("Lookup"));
    lookup->Answer = Variant(QStringLiteral("found it"));
    auto *report =
        static_cast<TWordReport *>(TProTask::CreateNew(TWordReport::StaticClassInfo(), bus.get()));
    // The names are asked for directly, without a run, so the node has to be set by hand; Execute
    // gets it as its argument.
    report->SetCurrent(orders);
    // The file is never written. The address alone decides here whether the bus's tasks can be
    // reached.
    report->SetURL(dir.filePath(QStringLiteral("local.dotx")));
    EXPECT_EQ(report->NameValue(QStringLiteral("Lookup")).toString(), QStringLiteral("found it"));
    EXPECT_EQ(report->NameValue(QStringLiteral("NoSuchTask")).toString(), QStringLiteral("#REF!"));
    // Orders is open on the bus, but as a data node and not a task, so as a value it is just as
    // unknown as a made-up name.
    EXPECT_EQ(report->NameValue(QStringLiteral("Orders")).toString(), QStringLiteral("#REF!"));
    // The lookup ran for its own name and for neither of the two unknown ones.
    EXPECT_EQ(lookup->Runs, 1);
    // A template from a web address reaches no task of the bus.
    report->SetURL(QStringLiteral("https://example.com/t.dotx"));
    EXPECT_EQ(report->NameValue(QStringLiteral("Lookup")).toString(), QStringLiteral("#REF!"));
    // The count stays at 1, so the refusal comes before the task is run and is not just a dropped
    // answer.
    EXPECT_EQ(lookup->Runs, 1);
    // Data sets: the node's own under either name, its detail by its name, nothing else.
    EXPECT_EQ(report->DataSetByName(QStringLiteral("currenttable")), orders->DataSet());
    EXPECT_EQ(report->DataSetByName(lines->DataSet()->Name()), lines->DataSet());
    EXPECT_EQ(report->DataSetByName(QStringLiteral("Customers")), nullptr);
}

TEST_F(ReportTaskTest, EmbeddedDocumentsGoInAsTextPictureOrTypeIcon)
{
    // Four products keep a document each in their data sheet: a Word document, an RTF
    // document, a picture and a plain text file.
    const QString sheet = dir.filePath(QStringLiteral("sheet.docx"));
    ASSERT_TRUE(MakeTemplate(
        sheet, QStringLiteral("<w:p>%1</w:p>").arg(TextRun(QStringLiteral("Word sheet body"))) +
                   Table({{"Volts", "230"}})));
    const QString rich = dir.filePath(QStringLiteral("sheet.rtf"));
    const QString picture = dir.filePath(QStringLiteral("sheet.png"));
    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    for (const auto &[file, content] :
         {std::pair{rich, QByteArray("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard "
                                     "Rich sheet text\\par}")},
          std::pair{notes, QByteArray("plain notes")}}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // A small image in one colour is enough, as the test counts drawings and does not look at
    // their content.
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(picture, "PNG"));
    TDataNode *products = OpenDataNode(bus.get(), "Products");
    ASSERT_NE(products, nullptr);
    TDataSet *goods = products->DataSet();
    // Filled in the order of the files, so names.at(0) is the product with the Word sheet and
    // names.at(1) the one with the RTF sheet.
    QStringList names;
    goods->First();
    for (const QString &file : {sheet, rich, picture, notes}) {
        // The table needs at least four products, one for each file.
        ASSERT_FALSE(goods->Eof());
        goods->Edit();
        SaveFileToOleField(goods, QStringLiteral("Datasheet"), file);
        // A memo in rich text gives its plain text.
        goods->FieldByName(QStringLiteral("Description"))
            ->SetAsString(
                QStringLiteral("{\\rtf1\\ansi\\pard Memo %1 in rich text\\par}").arg(names.size()));
        goods->Post();
        names << goods->FieldByName(QStringLiteral("Name"))->AsString();
        // The mark goes on the posted record before the cursor moves, so the report takes exactly
        // these four.
        products->MarkCurrent(true);
        goods->Next();
    }
    const QString templateFile = dir.filePath(QStringLiteral("sheet.dotx"));
    ASSERT_TRUE(MakeTemplate(
        templateFile,
        QStringLiteral("<w:p>%1%2%3%4</w:p><w:p>%5</w:p>")
            .arg(FormField(QStringLiteral("Name"), "?"), TextRun(QStringLiteral(" has ")),
                 FormField(QStringLiteral("Datasheet"), "ds"), TextRun(QStringLiteral(" as sheet")),
                 FormField(QStringLiteral("Description"), "memo"))));
    auto *report =
        static_cast<TWordReport *>(TProTask::CreateNew(TWordReport::StaticClassInfo(), bus.get()));
    report->SetURL(templateFile);
    report->Execute(products);
    ASSERT_TRUE(ServeUntil([&] { return !report->IsRunning(); }));
    ASSERT_EQ(opened.Files.size(), 1);
    const QString out = opened.Files.first();
    const QString xml = PackagePart(out, QStringLiteral("word/document.xml"));
    EXPECT_FALSE(xml.contains(QStringLiteral("w:val=\"Datasheet\"")));
    // The picture and the text file's type icon are drawings; the Word document's table came
    // in with its body.
    EXPECT_EQ(xml.count(QStringLiteral("<wp:inline")), 2);
    // The template has no table and there are four copies, so the one table found can come from
    // the Word sheet alone.
    EXPECT_EQ(TablesOf(out), QList<QStringList>{QStringList{QStringLiteral("Volts|230")}});
    const QString text = DocumentText(out, dir.filePath(QStringLiteral("conv")));
    // The Word sheet brings its own paragraphs and a table, so the words around it are checked
    // apart from its body. The RTF text goes into the running sentence and can be checked in one
    // piece below.
    EXPECT_TRUE(text.contains(names.at(0) + QStringLiteral(" has "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Word sheet body"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(" as sheet"))) << text.toStdString();
    EXPECT_TRUE(text.contains(names.at(1) + QStringLiteral(" has Rich sheet text as sheet")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("notes.txt as sheet"))) << text.toStdString();
    // A plain text file is shown by its icon and name, and its content stays out of the document.
    EXPECT_FALSE(text.contains(QStringLiteral("plain notes")));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(text.contains(QStringLiteral("Memo %1 in rich text").arg(i)))
            << text.toStdString();
    // No RTF markup may get through as text, neither from the sheet nor from the memos.
    EXPECT_FALSE(text.contains(QStringLiteral("rtf1")));

    // In a table the cells take the same.
    opened.Files.clear();
    const QString tableTemplate = dir.filePath(QStringLiteral("sheets.dotx"));
    ASSERT_TRUE(MakeTemplate(
        tableTemplate,
        Table({{"Product", "Sheet", "About"}, {"CurrentTable.Name", "Datasheet", "Description"}}) +
            QStringLiteral("<w:p/>")));
    // The same report object runs again with another template and model. The four marks still
    // stand, which the memo of the last product, number 3, shows below.
    report->SetURL(tableTemplate);
    report->SetDataModel(rdmTable);
    report->Execute(products);
    ASSERT_TRUE(ServeUntil([&] { return !report->IsRunning(); }));
    ASSERT_EQ(opened.Files.size(), 1);
    const QString cells = DocumentText(opened.Files.first(), dir.filePath(QStringLiteral("conv")));
    for (const QString &want : {QStringLiteral("Word sheet body"), QStringLiteral("Volts"),
                                QStringLiteral("Rich sheet text"), QStringLiteral("notes.txt"),
                                QStringLiteral("Memo 3 in rich text")})
        EXPECT_TRUE(cells.contains(want)) << want.toStdString() << "\n" << cells.toStdString();
    EXPECT_GE(PackagePart(opened.Files.first(), QStringLiteral("word/document.xml"))
                  .count(QStringLiteral("<wp:inline")),
              2);
}

TEST_F(ReportTaskTest, AQueriedRunAsksFirstAndWithMarksReportsTheWholeScope)
{
    const QString templateFile = OrderTemplate();
    ASSERT_FALSE(templateFile.isEmpty());
    auto *report =
        static_cast<TWordReport *>(TProTask::CreateNew(TWordReport::StaticClassInfo(), bus.get()));
    report->SetURL(templateFile);
    report->SetRunQuery(true);
    // Set to the other value on purpose, so that the change to the entire scope checked below can
    // come from nowhere but the run.
    report->SetTraversal(trFromCursor);
    int asked = 0;
    bool answer = false;
    // The bus asks this before a queried run and reads the answer from flag. The lambda holds
    // answer by reference, so the test can decline first and accept later without setting it
    // again.
    bus->RunTaskQuery = [&](TObject *sender, bool &flag) {
        EXPECT_EQ(sender, report);
        ++asked;
        flag = answer;
    };
    for (int n : {10002, 10006}) {
        ASSERT_TRUE(orders->DataSet()->Locate(QStringLiteral("OrderNo"), n, {}));
        orders->MarkCurrent(true);
    }
    // Declined: nothing runs.
    report->Execute(orders);
    EXPECT_EQ(asked, 1);
    // The marks had already switched the traversal when the question was asked, so the change
    // stays although the run was declined.
    EXPECT_EQ(report->Traversal(), trEntireScope);
    EXPECT_FALSE(report->IsRunning());
    // Gives an opening that might have been queued the chance to show itself before the list is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.Files.isEmpty());
    // Accepted: every marked order, however the cursor stands.
    answer = true;
    report->Execute(orders);
    ASSERT_TRUE(ServeUntil([&] { return !report->IsRunning(); }));
    EXPECT_EQ(asked, 2);
    // The cursor stands on 10006, the last order located, so a run starting from there could leave
    // out 10002.
    EXPECT_FALSE(report->Params().FromCursor);
    ASSERT_EQ(opened.Files.size(), 1);
    const QString text = DocumentText(opened.Files.first(), dir.filePath(QStringLiteral("conv")));
    for (int n : {10002, 10006})
        EXPECT_TRUE(text.contains(QStringLiteral("Order %1 is ").arg(n))) << text.toStdString();
    // The lambda refers to locals of this test, while the bus lives on until TearDown, so it must
    // not be called after the test's end.
    bus->RunTaskQuery = nullptr;
}

// Works on tables in memory, with no bus and no Word document, and takes the record keeping
// through the calls a report makes: Open, then RecordProduced for each reported record, then
// DocumentSaved for each file.
TEST(ReportRecordsTest, ArchiveModesAndTheDocketRecordPerProducedRecord)
{
    auto makeTable = [](const QString &name) {
        auto table = std::make_unique<TClientTable>(nullptr);
        table->SetName(name);
        table->FieldDefs().Add(QStringLiteral("Code"), ftString, 20);
        table->FieldDefs().Add(QStringLiteral("Title"), ftString, 20);
        table->FieldDefs().Add(QStringLiteral("File"), ftString, 200);
        table->CreateDataSet();
        return table;
    };
    auto source = makeTable(QStringLiteral("Source"));
    source->AppendRecord({QStringLiteral("a1"), QString(), QString()});
    auto archive = makeTable(QStringLiteral("Archive"));
    auto docket = makeTable(QStringLiteral("Docket"));
    TReportParams params;
    params.ArchiveDataSet = archive.get();
    params.DocketDataSet = docket.get();
    params.ArchiveMap = QStringList{QStringLiteral("Code=Code")};
    // As in the other maps the target stands first: the docket's Title receives the source's Code,
    // a1.
    params.DocketMap = QStringList{QStringLiteral("Title=Code")};
    params.ArchiveTitleField = QStringLiteral("Title");
    params.ArchiveTitle = QStringLiteral("Orders");
    params.ArchiveBlobField = QStringLiteral("File");
    // Storing here means writing the file's name to the text field, which lets the checks tell
    // which document a record holds.
    params.StoreDocument = [](TDataSet *ds, const QString &field, const QString &file) {
        ds->FieldByName(field)->SetAsString(file);
    };
    // Update mode on an empty archive inserts its first record, then updates that one.
    params.ArchiveMode = amUpdate;
    for (const char *file : {"first.docx", "second.docx"}) {
        // Each round is a run of its own. The first finds the archive empty and inserts a record
        // with first.docx; the second finds that record and changes it to second.docx. The archive
        // ends with one record, the docket with two.
        TReportRecords records(params);
        records.Open();
        records.RecordProduced(source.get());
        records.DocumentSaved(QString::fromLatin1(file));
    }
    EXPECT_EQ(archive->RecordCount(), 1);
    EXPECT_EQ(archive->FieldByName(QStringLiteral("File"))->AsString(),
              QStringLiteral("second.docx"));
    EXPECT_EQ(archive->FieldByName(QStringLiteral("Code"))->AsString(), QStringLiteral("a1"));
    EXPECT_EQ(archive->FieldByName(QStringLiteral("Title"))->AsString(), QStringLiteral("Orders"));
    EXPECT_EQ(docket->RecordCount(), 2);
    EXPECT_EQ(docket->FieldByName(QStringLiteral("Title"))->AsString(), QStringLiteral("a1"));
    // Append mode adds a record per saved document.
    params.ArchiveMode = amAppend;
    // A new object is built after the mode has changed, so the new setting is in force from its
    // start.
    TReportRecords records(params);
    records.Open();
    records.RecordProduced(source.get());
    records.DocumentSaved(QStringLiteral("third.docx"));
    EXPECT_EQ(archive->RecordCount(), 2);
    EXPECT_EQ(archive->FieldByName(QStringLiteral("File"))->AsString(),
              QStringLiteral("third.docx"));
    // A failing store cancels the record and the error goes on.
    params.StoreDocument = [](TDataSet *, const QString &, const QString &) {
        throw Exception(QStringLiteral("no room"));
    };
    TReportRecords failing(params);
    failing.Open();
    // The record is already being inserted when the store throws. Browse state and an unchanged
    // count below show that it was taken back and not left half written.
    EXPECT_THROW(failing.DocumentSaved(QStringLiteral("fourth.docx")), Exception);
    EXPECT_EQ(archive->State(), dsBrowse);
    EXPECT_EQ(archive->RecordCount(), 2);
}

TEST(WordHelpersTest, TablePrefix)
{
    // The flag chooses the side: true gives the part before the dot, false the part after it, both
    // without the blanks around them.
    EXPECT_EQ(TablePrefix(QStringLiteral(" Lines . Qty "), true), QStringLiteral("Lines"));
    EXPECT_EQ(TablePrefix(QStringLiteral(" Lines . Qty "), false), QStringLiteral("Qty"));
    // The first dot divides the name, so later ones belong to the field part.
    EXPECT_EQ(TablePrefix(QStringLiteral("a.b.c"), false), QStringLiteral("b.c"));
    // Without a dot there is no table part, which is how a table with plain cell texts is told
    // from one to fill.
    EXPECT_EQ(TablePrefix(QStringLiteral("no dot"), true), QString());
}

class FastReportTest : public ReportTaskTest {
protected:
    // Writes the content as the template file and makes a report for it. The template is plain
    // text, so the tests can spell it out; its suffix later decides how values are written.
    TFastReport *MakeReport(const QString &name, const QByteArray &content)
    {
        const QString file = dir.filePath(name);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        // Closing writes the buffered bytes to disk, so the report reads the complete template.
        f.close();
        auto *report = static_cast<TFastReport *>(
            TProTask::CreateNew(TFastReport::StaticClassInfo(), bus.get()));
        report->SetURL(file);
        return report;
    }

    static QString Read(const QString &file)
    {
        QFile f(file);
        // A file that cannot be opened reads as empty text, so comparing two files needs a check
        // that they are not both empty.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

/// What the wait dialogs of a run showed.
struct TWaitSeen {
    // The -1 shows that no dialog reported anything, which a 0 could not tell from a run without
    // steps.
    int Maximum = -1;
    int Progress = -1;
    QString Info1;
    QString Info2;
};

/// The program's wait dialog, telling what it showed when it goes.
class TSeenWaitDialog : public TWaitDialog {
public:
    explicit TSeenWaitDialog(TWaitSeen &seen) : m_seen(seen) {}
    ~TSeenWaitDialog() override
    {
        // The dialog is gone by the time the run has ended, so its last state is saved here, while
        // the base class is still whole.
        m_seen.Progress = Progress();
        m_seen.Info1 = Info1Text();
        m_seen.Info2 = Info2Text();
    }
    void SetProgressMax(int maximum) override
    {
        // The highest value is noted on its way to the real dialog, which goes on working as
        // usual.
        m_seen.Maximum = maximum;
        TWaitDialog::SetProgressMax(maximum);
    }

private:
    TWaitSeen &m_seen;
};

TEST_F(FastReportTest, AReportOfMarkedOrdersKeepsItsDocketAndArchiveAndIsOpened)
{
    TWaitSeen seen;
    auto &makeWait = DialogServices().CreateWaitDialog;
    // A copy is kept because makeWait is a reference to the program's own entry, which the next
    // line overwrites.
    const auto oldMakeWait = makeWait;
    makeWait = [&seen](QWidget *) { return std::make_unique<TSeenWaitDialog>(seen); };
    struct Restore {
        // The ampersand belongs to slot alone: slot refers to the program's entry, old is a copy
        // of the function. The destructor puts it back even when an ASSERT leaves the test early,
        // so no later run writes to this test's seen.
        std::function<std::unique_ptr<IWaitDialog>(QWidget *)> &slot, old;
        ~Restore() { slot = old; }
    } restore{makeWait, oldMakeWait};
    TDataNode *products = OpenDataNode(bus.get(), "Products");
    ASSERT_NE(products, nullptr);
    TDataSet *goods = products->DataSet();
    goods->Last();
    const int before = goods->RecordCount();
    // RTF writes literal braces with a backslash, and these mark the template's commands. The loop
    // gives each order number and a semicolon, and the count follows it, so the marked orders
    // 10002 and 10006 give 10002;10006;n=2.
    TFastReport *report =
        MakeReport(QStringLiteral("orders.rtf"),
                   "{\\rtf1\\ansi \\{for CurrentTable\\}\\{CurrentTable.OrderNo\\};\\{end\\}"
                   "n=\\{count(CurrentTable.*)\\}}");
    TStringList docketMap;
    docketMap.SetText(QStringLiteral("Code=OrderNo\nName=Status\nCategory=Status\nUnitPrice=Total\n"
                                     "InStock=CustNo"));
    report->Docket()->SetDataNode(products);
    report->Docket()->SetFieldMap(&docketMap);
    report->Archive()->SetDataNode(products);
    report->Archive()->SetEnabled(true);
    report->Archive()->SetMode(amUpdate);
    report->Archive()->SetBlobField(QStringLiteral("Datasheet"));
    auto *afterPrint = new TOutcomeTask(bus.get());
    afterPrint->SetName(QStringLiteral("Printed"));
    // Ties the task to the orders node, which is also the sender the task is given when it runs.
    orders->SetDataTask(dteAfterPrint, afterPrint);
    for (int n : {10002, 10006}) {
        ASSERT_TRUE(orders->DataSet()->Locate(QStringLiteral("OrderNo"), n, {}));
        orders->MarkCurrent(true);
    }
    // Unlike the Word report this one is finished when Execute returns, so the file, the codes and
    // the opened list can be checked straight away.
    report->Execute(orders);
    // A report that fails says so in a prompt, so every prompt becomes a failure that shows its
    // text.
    for (const auto &record : prompts->Records)
        ADD_FAILURE() << record.Text.toStdString() << " / " << record.Detail.toStdString();
    EXPECT_EQ(Read(report->ReportFile()), QStringLiteral("{\\rtf1\\ansi 10002;10006;n=2}"));
    // The run showed its wait dialog: a step per marked order.
    EXPECT_EQ(seen.Maximum, 2);
    EXPECT_EQ(seen.Progress, 2);
    EXPECT_TRUE(seen.Info1.startsWith(orders->DisplayLabel())) << seen.Info1.toStdString();
    EXPECT_EQ(seen.Info2, report->ReportFile());
    EXPECT_EQ(opened.Files, QStringList{report->ReportFile()});
    // Without an output folder the file is a temporary one of the template's name.
    EXPECT_EQ(QFileInfo(report->ReportFile()).fileName(), QStringLiteral("orders.rtf"));
    EXPECT_TRUE(codes.contains(bcReportReady));
    EXPECT_EQ(afterPrint->Runs, 0); // queued, not run at once
    // Serving the events lets the queued task run, and it has to run just once.
    ASSERT_TRUE(ServeUntil([&] { return afterPrint->Runs == 1; }));
    EXPECT_EQ(afterPrint->LastSender, orders);
    // Two docket records; the archive updated the current record (no new one).
    goods->Last();
    EXPECT_EQ(goods->RecordCount(), before + 2);
    for (const char *code : {"10002", "10006"})
        EXPECT_TRUE(goods->Locate(QStringLiteral("Code"), QString::fromLatin1(code), {})) << code;
    // The sheets are counted after the first run, because that run already stored one and the
    // products may have had others before it.
    int withSheet = 0;
    for (goods->First(); !goods->Eof(); goods->Next())
        if (!goods->FieldByName(QStringLiteral("Datasheet"))->IsNull()) ++withSheet;

    // Appending: one record more, carrying the document.
    report->Docket()->SetDataNode(nullptr);
    report->Archive()->SetDataNode(products);
    report->Archive()->SetMode(amAppend);
    report->Archive()->SetBlobField(QStringLiteral("Datasheet"));
    TStringList archiveMap;
    // Code now takes the status text, so the new record can be found below and is not mixed up
    // with the docket records, whose codes are order numbers.
    archiveMap.SetText(QStringLiteral("Code=Status\nName=Status\nCategory=Status\nUnitPrice=Total\n"
                                      "InStock=CustNo"));
    report->Archive()->SetFieldMap(&archiveMap);
    // The marks of the first run would otherwise still count, and the report would take those two
    // orders and not 10009.
    orders->UnselectAllRows();
    ASSERT_TRUE(orders->DataSet()->Locate(QStringLiteral("OrderNo"), 10009, {}));
    report->Execute(orders);
    goods->Last();
    EXPECT_EQ(goods->RecordCount(), before + 3);
    int withSheetAfter = 0;
    for (goods->First(); !goods->Eof(); goods->Next())
        if (!goods->FieldByName(QStringLiteral("Datasheet"))->IsNull()) ++withSheetAfter;
    EXPECT_EQ(withSheetAfter, withSheet + 1);
    // The new record keeps the document as the document box does: its name, then its bytes.
    ASSERT_TRUE(goods->Locate(QStringLiteral("Code"),
                              orders->DataSet()->FieldByName(QStringLiteral("Status"))->AsString(),
                              {}));
    const QString stored = dir.filePath(QStringLiteral("stored.rtf"));
    // Gives back the stored bytes without the name in front of them, so the result can be compared
    // directly with the report's own file.
    SaveOleFieldToFile(goods, QStringLiteral("Datasheet"), stored);
    EXPECT_EQ(Read(stored), Read(report->ReportFile()));
    // Two files that could not be read would also be equal, so the text has to be there as well.
    EXPECT_FALSE(Read(stored).isEmpty());
}

TEST_F(FastReportTest, AutoPrintPrintsThroughTheShellAndOpensNothing)
{
    QStringList printed;
    auto &print = IntegrationServices().PrintDocumentFile;
    const auto oldPrint = print;
    // Takes the place of the real printing for this test, so nothing reaches a printer and the
    // file names can be checked.
    print = [&printed](const QString &file) { printed << file; };
    // Puts the program's print function back on every way out of the test, as printed is gone
    // after it.
    struct Restore {
        std::function<void(const QString &)> &slot, old;
        ~Restore() { slot = old; }
    } restore{print, oldPrint};
    TDataNode *products = OpenDataNode(bus.get(), "Products");
    ASSERT_NE(products, nullptr);
    TFastReport *report =
        MakeReport(QStringLiteral("one.rtf"), "{\\rtf1\\ansi \\{CurrentTable.OrderNo\\}}");
    report->SetAutoPrint(true);
    report->Archive()->SetDataNode(products);
    report->Archive()->SetEnabled(true);
    report->Archive()->SetMode(amUpdate);
    report->Archive()->SetBlobField(QStringLiteral("Datasheet"));
    report->Execute(orders);
    for (const auto &record : prompts->Records)
        ADD_FAILURE() << record.Text.toStdString() << " / " << record.Detail.toStdString();
    // The whole list is compared, so the report is sent to the printer exactly once.
    EXPECT_EQ(printed, QStringList{report->ReportFile()});
    EXPECT_TRUE(opened.Files.isEmpty());
    // A printed report is no report to show: the clients hear nothing.
    EXPECT_FALSE(codes.contains(bcReportReady));
}

TEST_F(FastReportTest, HtmlTemplatesGetEscapedValuesAndAnOutputFolder)
{
    orders->DataSet()->First();
    orders->DataSet()->Edit();
    // A value that would be markup in an HTML page, which makes it visible whether the report
    // escapes it.
    orders->DataSet()->FieldByName(QStringLiteral("Status"))->SetAsString(QStringLiteral("<b>"));
    orders->DataSet()->Post();
    TFastReport *html =
        MakeReport(QStringLiteral("page.html"),
                   "<p>\\{for CurrentTable\\}\\{CurrentTable.Status\\}\\{end\\}</p>");
    // The folder does not exist yet; the report creates it and keeps the template's file name in
    // it.
    html->SetOutputDir(dir.filePath(QStringLiteral("html")));
    orders->MarkCurrent(true);
    html->Execute(orders);
    EXPECT_EQ(html->ReportFile(), dir.filePath(QStringLiteral("html/page.html")));
    EXPECT_EQ(Read(html->ReportFile()), QStringLiteral("<p>&lt;b&gt;</p>"));
    TFastReport *text = MakeReport(QStringLiteral("page.txt"),
                                   "\\{for CurrentTable\\}\\{CurrentTable.Status\\}\\{end\\}");
    // The first order is still marked, so the same value is reported, and a text file gets it as
    // it is. The escaping thus depends on the template's suffix and not on the data.
    text->Execute(orders);
    EXPECT_EQ(Read(text->ReportFile()), QStringLiteral("<b>"));
    for (const auto &record : prompts->Records)
        ADD_FAILURE() << record.Text.toStdString() << " / " << record.Detail.toStdString();
}

} // namespace

#include "report_tasks_test.moc"

// Report tasks in the running program: a Word and a spreadsheet report of the current demo
// order fill their templates in the office worker while the program runs on, and a tag report
// fills an RTF template; the documents are handed to the desktop.
#include "program_fixture.h"

#include "tests/lumivane/office/word_template_fixture.h"
#include "tests/lumivane/office/xlsx_template_fixture.h"

#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/tasks/report_tasks.h"
#include "platform/db/dataset.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>

/// Receives the files the program hands to the desktop.
class TProgramOpenedDocs : public QObject {
    Q_OBJECT

public:
    // Registers this object for file URLs in the whole process. QDesktopServices calls the slot by
    // its name, so Open has to stay a slot that takes a QUrl. No desktop program is started for
    // the documents.
    TProgramOpenedDocs() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    // The registration is process-wide, so it ends with the object and doesn't reach into later
    // tests.
    ~TProgramOpenedDocs() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    // Kept in order of arrival: the Word document first, then the spreadsheet, then the RTF text.
    // The checks after the run rely on these positions.
    QStringList Files;

public slots:
    void Open(const QUrl &url) { Files << url.toLocalFile(); }
};

TEST_F(RealProgramTest, ReportTasksOfTheDemoOrdersFillTheirTemplates)
{
    const QString busFile = Demo();
    ASSERT_FALSE(busFile.isEmpty());
    const QString wordTemplate = dir.filePath(QStringLiteral("order.dotx"));
    const QString rtfTemplate = dir.filePath(QStringLiteral("order.rtf"));
    const QString sheetTemplate = dir.filePath(QStringLiteral("order.xltx"));
    QStringList sheetRows;
    QString sheetError;
    TProgramOpenedDocs opened;
    QString wordText;
    QList<QStringList> wordTables;
    int lineCount = -1;
    QString rtfText;
    QString wordError;
    QStringList shown;
    host.RunMessageLoop = [&] {
        TDatabus *bus = mainForm->MainDataBus();
        TDataNode *orders = bus->FindDataNodeByName(QStringLiteral("Orders"));
        TDataNode *lines = bus->FindDataNodeByName(QStringLiteral("OrderLines"));
        orders->Open();
        lines->Open();
        // Moves to order 10003 before the lines are counted, because the row counts expected later
        // are those of this order's lines.
        EXPECT_TRUE(orders->DataSet()->Locate(QStringLiteral("OrderNo"), 10003, {}));
        lineCount = lines->DataSet()->RecordCount();
        // A paragraph with the order number's form field, then a table with a heading row and one
        // template row. The template row is repeated for each line, so 3 lines would give a table
        // of 4 rows.
        const QString body =
            QStringLiteral("<w:p>%1%2</w:p>")
                .arg(TextRun(QStringLiteral("Order ")), FormField(QStringLiteral("OrderNo"), "?")) +
            Table({{"Product", "Qty"},
                   {lines->DataSet()->Name() + QStringLiteral(".ProductNo"), "Quantity"}});
        EXPECT_TRUE(MakeTemplate(wordTemplate, body));
        QFile rtf(rtfTemplate);
        EXPECT_TRUE(rtf.open(QIODevice::WriteOnly));
        // The tags' braces are escaped so that RTF takes them as plain text; the bare outer pair
        // is the document's own group.
        rtf.write("{\\rtf1\\ansi \\{for CurrentTable\\}Order \\{CurrentTable.OrderNo\\} is "
                  "\\{CurrentTable.Status\\}\\{end\\}}");
        rtf.close();

        auto *word =
            static_cast<TWordReport *>(TProTask::CreateNew(TWordReport::StaticClassInfo(), bus));
        word->SetURL(wordTemplate);
        word->Execute(orders);
        QElapsedTimer waited;
        waited.start();
        // Execute can return while the report is still being filled, so events are pumped until
        // the task stops running or a minute has passed. The error text and the document are read
        // after that.
        while (word->IsRunning() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        wordError = word->ErrorMessage();
        if (!opened.Files.isEmpty()) {
            wordText = DocumentText(opened.Files.first(), dir.filePath(QStringLiteral("conv")));
            wordTables = TablesOf(opened.Files.first());
        }

        // The spreadsheet report of the same order: its number and a row per line.
        TXlsxTemplate sheet;
        sheet.SheetName = QStringLiteral("Order");
        // Row 4 is left out of the cells because the names below point the line fields at A4 and
        // B4. The "End" in row 5 shows that the rows below are pushed down when lines are added.
        sheet.Cells = {{"A1", "Order"}, {"A3", "Product"}, {"B3", "Qty"}, {"A5", "End"}};
        sheet.Names = {{"OrderNo", "Order!$B$1"},
                       {lines->DataSet()->Name() + QStringLiteral(".ProductNo"), "Order!$A$4"},
                       {lines->DataSet()->Name() + QStringLiteral(".Quantity"), "Order!$B$4"}};
        EXPECT_TRUE(sheet.Write(sheetTemplate));
        auto *excel =
            static_cast<TXLReport *>(TProTask::CreateNew(TXLReport::StaticClassInfo(), bus));
        excel->SetURL(sheetTemplate);
        excel->Execute(orders);
        waited.restart();
        while (excel->IsRunning() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        sheetError = excel->ErrorMessage();
        // With two files received, the last one must be the spreadsheet. Otherwise sheetRows stays
        // empty and the size check after the run reports it.
        if (opened.Files.size() == 2)
            sheetRows = SheetAsCsv(opened.Files.last(), dir.filePath(QStringLiteral("conv")));

        auto *tags =
            static_cast<TFastReport *>(TProTask::CreateNew(TFastReport::StaticClassInfo(), bus));
        tags->SetURL(rtfTemplate);
        tags->Execute(orders);
        // There is no wait here, unlike the two reports above: the result is read as soon as
        // Execute returns.
        rtfText = DocumentText(tags->ReportFile(), dir.filePath(QStringLiteral("conv")));
        shown = AnswerEveryMessage();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({busFile});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(wordError.isEmpty()) << wordError.toStdString();
    EXPECT_TRUE(sheetError.isEmpty()) << sheetError.toStdString();
    // An ASSERT, because the positions read below exist only when the documents arrived.
    ASSERT_EQ(opened.Files.size(), 3) << opened.Files.join(u' ').toStdString();
    EXPECT_TRUE(opened.Files.at(1).endsWith(QStringLiteral(".xlsx")));
    // Title, blank row, headings and "End" make 4, plus one row for each line: 3 lines would give
    // 7.
    ASSERT_EQ(sheetRows.size(), 4 + lineCount) << sheetRows.join(u'\n').toStdString();
    EXPECT_EQ(sheetRows.first(), QStringLiteral("Order,10003"));
    // Column B is empty in this row, which leaves the trailing comma.
    EXPECT_EQ(sheetRows.last(), QStringLiteral("End,"));
    EXPECT_TRUE(opened.Files.first().endsWith(QStringLiteral(".docx")));
    EXPECT_TRUE(wordText.contains(QStringLiteral("Order 10003"))) << wordText.toStdString();
    ASSERT_EQ(wordTables.size(), 1);
    EXPECT_EQ(wordTables.first().size(), lineCount + 1);
    EXPECT_TRUE(opened.Files.last().endsWith(QStringLiteral("order.rtf")));
    EXPECT_TRUE(rtfText.contains(QStringLiteral("Order 10003 is "))) << rtfText.toStdString();
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
}

#include "report_task_program_test.moc"

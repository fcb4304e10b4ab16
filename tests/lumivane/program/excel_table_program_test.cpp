// The grid menu's "New Excel Table" in the running program over the demo: the selected node's
// records become a workbook in the documents folder that the desktop is asked to open, and the
// office converter reads the node's rows back from it.
#include "program_fixture.h"

#include "lumivane/model/nodes/data_node.h"
#include "lumivane/office/office_engine.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/views/view_menus.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

/// Receives the files the program hands to the desktop.
class TDesktopOpens : public QObject {
    Q_OBJECT

public:
    // While this object lives, Qt hands each file URL that the program opens through
    // QDesktopServices to Open, and no desktop application starts. The method is looked up by its
    // name at run time, so it must remain a slot of a Q_OBJECT class and the string must match it.
    TDesktopOpens() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    // The handler is registered for the whole process, so it has to go with the object; Qt must
    // not call a receiver that no longer exists.
    ~TDesktopOpens() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList Files;

public slots:
    void Open(const QUrl &url) { Files << url.toLocalFile(); }
};

namespace {

using ExcelTableProgramTest = RealProgramTest;

TEST_F(ExcelTableProgramTest, NewExcelTableWritesTheNodesRowsAndOpensTheWorkbook)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    TDesktopOpens opens;
    bool enabled = false;
    QStringList labels;
    int records = 0;
    host.RunMessageLoop = [&] {
        mainForm->resize(1000, 640);
        mainForm->SelectFirstDataNode();
        QCoreApplication::processEvents();
        TMonoGrid *grid = mainForm->DetailGrid();
        auto *node = grid->Node();
        EXPECT_TRUE(node && node->DataSet());
        if (!node || !node->DataSet()) return 0;
        // Builds the heading row the workbook should have: the visible fields in field order,
        // without blobs except memos, whose content is text.
        for (int i = 0; i < node->DataSet()->FieldCount(); ++i) {
            TField *f = node->DataSet()->Fields()[i];
            if (f->Visible() && (!f->IsBlob() || f->DataType() == ftMemo))
                labels << f->DisplayLabel();
        }
        records = node->DataSet()->RecordCount();
        // A right click on a record opens the grid's menu, which sets its items.
        const QPoint at = grid->CellRect(1, 1).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        // The event is delivered at once, in the viewport's coordinates, so the menu's items are
        // set before the next lines look at them.
        QApplication::sendEvent(grid->viewport(), &event);
        QCoreApplication::processEvents();
        mainForm->DetailGridMenu()->Handle()->hide();
        TMenuItem *send = mainForm->DetailGridMenu()->SendItem();
        TMenuItem *newTable = nullptr;
        // The item is searched by name, so its place in the submenu may change.
        for (int i = 0; i < send->Count(); ++i)
            if (send->Items(i)->Name() == QLatin1String("mi_NewExcelTable"))
                newTable = send->Items(i);
        EXPECT_NE(newTable, nullptr);
        if (!newTable) return 0;
        enabled = newTable->Enabled();
        newTable->Click();
        // The workbook need not be ready when Click returns, so events are handled until the first
        // file arrives. After 60 seconds the loop gives up, and the check for exactly one file
        // fails.
        QDeadlineTimer deadline(60000);
        while (opens.Files.isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(enabled);
    ASSERT_EQ(opens.Files.size(), 1);
    const QString file = opens.Files.first();
    EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(Root("docs")).absoluteFilePath());
    EXPECT_TRUE(file.endsWith(QStringLiteral("1.xlsx"))) << file.toStdString();
    const QString csv = ConvertOfficeFile(file, QStringLiteral("csv"), Root("csv"));
    QFile in(csv);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // Skipping empty parts drops the piece after the last line break. The empty row of the table
    // is still counted, because in the CSV it consists of separators and is not an empty line.
    // With 5 records the count must be 1 + 1 + 5 = 7.
    QStringList rows = QString::fromUtf8(in.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(rows.at(0).trimmed(), labels.join(u',')) << "the visible labels head the table";
    EXPECT_EQ(rows.size(), records + 2) << "labels, one empty row, then every record";
}

} // namespace

#include "excel_table_program_test.moc"

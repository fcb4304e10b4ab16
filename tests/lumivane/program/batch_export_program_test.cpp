// The batch workers in the running program over the demo: the selected node's exports to a
// ".xls" file through the program's slots (read back byte by byte) and to a ".txt" file, and
// the Data menu's statistics of the current column shown in the property dialog.
#include "program_fixture.h"

#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_rows.h"
#include "lumivane/foundation/item_proxy.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/views/mono_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/codepage.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QMenu>

namespace {

using BatchExportProgramTest = RealProgramTest;

TEST_F(BatchExportProgramTest, TheNodesXlsExportAndTheColumnStatistics)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    const QString file = Root("out/node.xls");
    QDir().mkpath(Root("out"));
    bool exported = false;
    QString firstLabel;
    QStringList statRows;
    QString cellCount;
    int records = 0;
    bool saved = false;
    host.RunMessageLoop = [&] {
        mainForm->resize(1000, 640);
        mainForm->SelectFirstDataNode();
        QCoreApplication::processEvents();
        TMonoGrid *grid = mainForm->DetailGrid();
        TDataNode *node = grid->Node();
        EXPECT_TRUE(node && node->DataSet());
        if (!node || !node->DataSet()) return 0;
        for (TField *f : node->DataSet()->Fields())
            if (f->Visible() && (!f->IsBlob() || f->DataType() == ftMemo)) {
                firstLabel = f->DisplayLabel();
                break;
            }
        records = node->DataSet()->RecordCount();
        node->ExportToFile(file, [&exported] { exported = true; });
        QDeadlineTimer deadline(60000);
        while (!exported && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // A ".txt" export: one tab-separated line per record.
        bool texted = false;
        node->ExportToFile(Root("out/node.txt"), [&texted] { texted = true; });
        deadline = QDeadlineTimer(60000);
        while (!texted && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The statistics of the grid's current column, from the Data menu.
        WhenModal([&](QWidget *shown) {
            auto *dialog = dynamic_cast<TPropDialog *>(shown);
            if (dialog) {
                for (const auto &row : dialog->PropForm()->Rows()) {
                    statRows << row->Proxy()->GetName();
                    if (row->Proxy()->GetName() == QLatin1String("CellCount"))
                        cellCount = row->Proxy()->GetText();
                }
                saved = SaveScreenshot(PictureWithDialog(dialog),
                                       QStringLiteral("program_column_statistics.png"));
            }
            shown->close();
        });
        auto *stats = mainForm->findChild<QAction *>(QStringLiteral("mi_FieldStats"));
        EXPECT_TRUE(stats);
        if (stats) {
            for (QMenu *menu : mainForm->findChildren<QMenu *>())
                if (menu->actions().contains(stats)) emit menu->aboutToShow();
            EXPECT_TRUE(stats->isEnabled());
            stats->trigger();
        }
        deadline = QDeadlineTimer(60000);
        while (statRows.isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    ASSERT_TRUE(exported);
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    EXPECT_EQ(bytes.left(12), QByteArray::fromHex("090808000000100000000000"));
    EXPECT_EQ(bytes.right(4), QByteArray::fromHex("0a000000"));
    // The first cell is the label of the first field.
    const QByteArray label = CodePageEncode(firstLabel, 1251);
    EXPECT_EQ(bytes.mid(12, 12 + label.size()),
              QByteArray::fromHex("0402") + QByteArray(1, char(8 + label.size())) +
                  QByteArray::fromHex("00000000000000") + QByteArray(1, char(label.size())) +
                  QByteArray(1, 0) + label);
    EXPECT_GT(records, 0);
    QFile text(Root("out/node.txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(text.readAll()).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.size(), records + 1); // the last line's end too
    EXPECT_GT(lines.first().count(u'\t'), 0);
    // Fixed width: every line has the same length.
    EXPECT_EQ(lines.value(0).size(), lines.value(1).size());
    EXPECT_TRUE(statRows.contains(QStringLiteral("CellCount")))
        << statRows.join(u',').toStdString();
    EXPECT_TRUE(statRows.contains(QStringLiteral("EmptyCount")));
    EXPECT_FALSE(cellCount.isEmpty());
    EXPECT_TRUE(saved);
}

} // namespace

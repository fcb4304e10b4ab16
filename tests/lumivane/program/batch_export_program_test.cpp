// The batch workers in the running program over the demo: the selected node's exports to a
// ".xls" file through the program's slots (read back byte by byte) and to a ".txt" file, and
// the Data menu's statistics of the current column shown in the property dialog, and a
// regression on two columns chosen in its axes dialog.
#include "program_fixture.h"

#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_pages.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_rows.h"
#include "lumivane/foundation/item_proxy.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/views/mono_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/codepage.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QMenu>

#include <cmath>

namespace {

using BatchExportProgramTest = RealProgramTest;

// Everything that needs the live program runs inside the message loop handed to the host. The loop
// gathers values into the locals declared here, and the exported files are read back after
// RunStartupSteps has returned.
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
    // The loop returns an int, so the fatal ASSERT macros, which expand to a plain return, do not
    // compile inside it. Checks here are an EXPECT followed by an early return 0.
    host.RunMessageLoop = [&] {
        mainForm->resize(1000, 640);
        mainForm->SelectFirstDataNode();
        QCoreApplication::processEvents();
        TMonoGrid *grid = mainForm->DetailGrid();
        TDataNode *node = grid->Node();
        EXPECT_TRUE(node && node->DataSet());
        // Leaving here keeps exported false, so the ASSERT after the run stops the test before it
        // opens a file that was not written.
        if (!node || !node->DataSet()) return 0;
        // Finds the column the first exported cell should name: the first visible field that is no
        // blob, with memo fields accepted even when they count as blobs.
        for (TField *f : node->DataSet()->Fields())
            if (f->Visible() && (!f->IsBlob() || f->DataType() == ftMemo)) {
                firstLabel = f->DisplayLabel();
                break;
            }
        records = node->DataSet()->RecordCount();
        node->ExportToFile(file, [&exported] { exported = true; });
        // The export reports through its callback while events are served. The limit of 60 seconds
        // turns an export that never reports into a failed assertion instead of a hanging test.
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
            // Another kind of dialog leaves statRows empty, which the checks after the run report.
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
            // Closed whatever it is, because a modal window left open would hold up the rest of
            // the run.
            shown->close();
        });
        auto *stats = mainForm->findChild<QAction *>(QStringLiteral("mi_FieldStats"));
        EXPECT_TRUE(stats);
        if (stats) {
            // The signal is emitted by hand since no menu is opened on screen. The action takes
            // its enabled state from it, and a disabled action would ignore the trigger below.
            for (QMenu *menu : mainForm->findChildren<QMenu *>())
                if (menu->actions().contains(stats)) emit menu->aboutToShow();
            EXPECT_TRUE(stats->isEnabled());
            stats->trigger();
        }
        deadline = QDeadlineTimer(60000);
        // The dialog handler is the one place that fills statRows, so a filled list is the sign
        // that the dialog has been shown.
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
    // The file must open with this fixed block of 12 bytes, which is why the first cell is looked
    // for at offset 12 below.
    EXPECT_EQ(bytes.left(12), QByteArray::fromHex("090808000000100000000000"));
    EXPECT_EQ(bytes.right(4), QByteArray::fromHex("0a000000"));
    // The first cell is the label of the first field.
    const QByteArray label = CodePageEncode(firstLabel, 1251);
    // A cell is 12 bytes and then its text: 2 fixed, 1 length byte of 8 plus the label size, 7
    // zero bytes, 1 for the label size and 1 zero. A label of 12 encoded bytes gives length bytes
    // 20 and 12. Each length is checked as a single byte, so the comparison holds for labels up to
    // 247 bytes.
    EXPECT_EQ(bytes.mid(12, 12 + label.size()),
              QByteArray::fromHex("0402") + QByteArray(1, char(8 + label.size())) +
                  QByteArray::fromHex("00000000000000") + QByteArray(1, char(label.size())) +
                  QByteArray(1, 0) + label);
    // An empty text file splits into one empty item, which would equal records + 1 for zero
    // records. Asking for at least one record keeps the line count below meaningful.
    EXPECT_GT(records, 0);
    QFile text(Root("out/node.txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(text.readAll()).split(QStringLiteral("\r\n"));
    // With 3 records the text splits into 4 items, the last one empty. A heading line would make
    // it 5 and fail here.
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

// The row texts of a property dialog by property name.
QHash<QString, QString> RowTexts(TPropDialog *dialog)
{
    // Of two rows with the same name the later one stays. The regression test takes an empty hash
    // to mean that no result has been shown yet.
    QHash<QString, QString> texts;
    for (const auto &row : dialog->PropForm()->Rows())
        texts.insert(row->Proxy()->GetName(), row->Proxy()->GetText());
    return texts;
}

// Lets each menu below the window that holds the action refresh its items without appearing on
// screen. An action that is in no menu keeps the state it has.
void OpenMenuOf(QWidget *window, QAction *action)
{
    for (QMenu *menu : window->findChildren<QMenu *>())
        if (menu->actions().contains(action)) emit menu->aboutToShow();
}

// The worker's factors are compared with sums made here from the same rows. Two dialogs follow
// each other, the axes and then the result, and each gets a handler of its own.
TEST_F(BatchExportProgramTest, ALinearRegressionRunsOnTheAxesChosenInItsDialog)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    QString statsText;
    bool linearOn = false, quadraticOn = false;
    QStringList axisRows, offered;
    QString xLabel, yLabel;
    double expectedA = 0, expectedB1 = 0;
    QHash<QString, QString> result;
    QString resultCaption;
    host.RunMessageLoop = [&] {
        mainForm->resize(1000, 640);
        mainForm->SelectFirstDataNode();
        QCoreApplication::processEvents();
        TDataNode *node = mainForm->DetailGrid()->Node();
        // Each lookup passes a null on, so a missing node, data set or field ends in one failed
        // EXPECT and not in a crash.
        TDataSet *ds = node ? node->DataSet() : nullptr;
        TField *x = ds ? ds->FindField(QStringLiteral("CustNo")) : nullptr;
        TField *y = ds ? ds->FindField(QStringLiteral("CreditLimit")) : nullptr;
        EXPECT_TRUE(x && y) << "the demo's customers have a number and a credit limit";
        if (!x || !y) return 0;
        // The axes dialog offers and takes columns by display label, not by field name, so the
        // labels are kept for setting the axes and for the checks after the run.
        xLabel = x->DisplayLabel();
        yLabel = y->DisplayLabel();
        // The least-squares line y = A + B1 * x over every customer, worked out here.
        double n = 0, sx = 0, sy = 0, sxy = 0, sx2 = 0;
        for (ds->First(); !ds->Eof(); ds->Next()) {
            const double xv = x->AsFloat(), yv = y->AsFloat();
            n += 1, sx += xv, sy += yv, sxy += xv * yv, sx2 += xv * xv;
        }
        // The loop above leaves the cursor behind the last row, so it is put back on the first
        // before the actions are used.
        ds->First();
        // For the points (1,3), (2,5) and (3,7) the sums are n = 3, sx = 6, sy = 15, sxy = 34 and
        // sx2 = 14. That gives B1 = (102 - 90) / (42 - 36) = 2 and A = (15 - 12) / 3 = 1. The
        // divisor is zero when all x are equal, so the customers need at least two different
        // numbers.
        expectedB1 = (n * sxy - sx * sy) / (n * sx2 - sx * sx);
        expectedA = (sy - expectedB1 * sx) / n;

        auto *stats = mainForm->findChild<QAction *>(QStringLiteral("mi_FieldStats"));
        auto *linear = mainForm->findChild<QAction *>(QStringLiteral("mi_Regression"));
        auto *quadratic = mainForm->findChild<QAction *>(QStringLiteral("mi_Regression2"));
        EXPECT_TRUE(stats && linear && quadratic);
        if (!stats || !linear || !quadratic) return 0;
        OpenMenuOf(mainForm, linear);
        statsText = stats->text();
        linearOn = linear->isEnabled();
        quadraticOn = quadratic->isEnabled();
        // The axes: y the credit limit, x the customer number, both taken as they are.
        WhenModal([&](QWidget *shown) {
            auto *dialog = dynamic_cast<TPropDialog *>(shown);
            // The dialog is recognised by the object its form edits. With any other object axes
            // stays null and the dialog is just closed.
            auto *axes =
                dialog ? dynamic_cast<TRegr1Adapter *>(dialog->PropForm()->Instance) : nullptr;
            if (axes) {
                for (const auto &row : dialog->PropForm()->Rows()) {
                    TPropProxy *proxy = row->Proxy();
                    axisRows << proxy->GetName();
                    if (proxy->GetName() == QLatin1String("XField")) {
                        TStringList values;
                        proxy->GetValues(values);
                        offered = values.ToStringList();
                        proxy->SetValue(xLabel);
                        row->Load();
                    } else if (proxy->GetName() == QLatin1String("YField")) {
                        proxy->SetValue(yLabel);
                        row->Load();
                    }
                }
                // The values went in through the proxies and not through the editors, so the form
                // is checked by an explicit call before Commit is triggered.
                dialog->PropForm()->CheckValid();
                SaveScreenshot(PictureWithDialog(dialog),
                               QStringLiteral("program_regression_axes.png"));
                if (auto *commit = dialog->findChild<QAction *>(QStringLiteral("Commit")))
                    commit->trigger();
            }
            // Commit may already have closed the dialog. If it was refused, or this is another
            // dialog, closing it here lets the run go on.
            if (shown->isVisible()) shown->close();
        });
        // The handler for the result is set after this call, so that it does not answer the axes
        // dialog.
        linear->trigger();
        // The result comes in the property dialog once the worker has been over the rows.
        WhenModal([&](QWidget *shown) {
            if (auto *dialog = dynamic_cast<TPropDialog *>(shown)) {
                result = RowTexts(dialog);
                resultCaption = dialog->windowTitle();
            }
            shown->close();
        });
        QDeadlineTimer deadline(60000);
        while (result.isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_EQ(statsText, QStringLiteral("Statistics - ") + xLabel) << "the current column";
    EXPECT_TRUE(linearOn);
    EXPECT_TRUE(quadraticOn);
    EXPECT_EQ(axisRows, (QStringList{QStringLiteral("XField"), QStringLiteral("XLn"),
                                     QStringLiteral("YField"), QStringLiteral("YLn")}));
    // Only numeric columns are offered for an axis.
    EXPECT_TRUE(offered.contains(xLabel)) << offered.join(u',').toStdString();
    EXPECT_TRUE(offered.contains(yLabel));
    EXPECT_FALSE(offered.contains(QStringLiteral("Company")));
    // Fatal, because value() on an empty hash returns empty strings and the number checks below
    // would fail without telling why.
    ASSERT_FALSE(result.isEmpty()) << "no result was shown";
    EXPECT_TRUE(resultCaption.contains(QStringLiteral("Customers (Credit limit - Customer no.)")))
        << resultCaption.toStdString();
    bool ok = false;
    const double a = result.value(QStringLiteral("AFactor")).toDouble(&ok);
    EXPECT_TRUE(ok) << result.value(QStringLiteral("AFactor")).toStdString();
    const double b1 = result.value(QStringLiteral("B1Factor")).toDouble(&ok);
    EXPECT_TRUE(ok) << result.value(QStringLiteral("B1Factor")).toStdString();
    // The tolerance is relative plus a small absolute part, so an expected value near zero still
    // has some room. For an expected 2000 it is 0.002 + 0.000001 = 0.002001.
    EXPECT_NEAR(a, expectedA, std::abs(expectedA) * 1e-6 + 1e-6);
    EXPECT_NEAR(b1, expectedB1, std::abs(expectedB1) * 1e-6 + 1e-6);
}

} // namespace

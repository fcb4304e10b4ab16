// The print preview window of a print task: zoom choices, when printing is possible, its
// caption, the scripts' "printer" while it is open (and after it closed, in any order), a
// document drawn once however often the window is activated, and printing to a PDF file.

#include "lumivane/controls/labels_status.h"
#include "lumivane/controls/print_preview.h"
#include "lumivane/controls/split_panel.h"
#include "lumivane/controls/thumbnail_preview.h"
#include "lumivane/forms/preview_dialog.h"
#include "lumivane/foundation/proc_queue.h"
#include "lumivane/script/script_environment.h"
#include "lumivane/script_gui/print_preview_members.h"
#include "lumivane/tasks/print_task.h"
#include "lumivane/tasks/tasks.h"
#include "tests/pdf_printer.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QPrinterInfo>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives the preview window with a script that draws three pages, and checks what the window
// shows, what reaches a PDF printer and which preview the scripts' printer object stands for. The
// fixture owns the print task, and windows hold a plain pointer to it, so a window must be gone
// before TearDown. Drawing takes two steps: an activation of the shown window, then a run of the
// procedure queue. Tests that attach a counting task or a global slot detach it again, because the
// fixture's task and the slot outlive the test's locals.
const char *const kThreePages = "printer.begindoc;\n"
                                "printer.writetext(2000, 2000, 'Invoice, page one');\n"
                                "printer.rectangle(1000, 1000, 20000, 28700);\n"
                                "printer.newpage;\n"
                                "printer.writetext(2000, 2000, 'Page two');\n"
                                "printer.line(2000, 3000, 19000, 3000);\n"
                                "printer.newpage;\n"
                                "printer.writetext(2000, 2000, 'Page three');\n"
                                "printer.enddoc";

/// A task that counts its runs instead of running a script.
class TCountingTask : public TTask {
public:
    using TTask::TTask;
    int runs = 0;

protected:
    // Nothing is drawn here, so the counter shows how often a new page called the task without
    // changing the page content.
    void Perform() override { ++runs; }
};

/// A print task whose menu caption is empty.
class TNamelessPrintTask : public TPrintTask {
public:
    using TPrintTask::TPrintTask;
    QString GetClassCaption() const override { return QString(); }
};

/// Pages in a PDF file as pdfinfo reads them; -1 when it cannot.
int PdfPages(const QString &file)
{
    QProcess pdfinfo;
    pdfinfo.start(QStringLiteral("pdfinfo"), {file});
    // A tool that is not installed, takes over 30 seconds or exits with an error ends here as -1,
    // so a comparison with 3 pages fails instead of reading partial output.
    if (!pdfinfo.waitForFinished(30000) || pdfinfo.exitCode() != 0) return -1;
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
            .match(QString::fromUtf8(pdfinfo.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

class PreviewDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterTaskClasses();
        // Saved before the preview script is installed, so that TearDown can put back the hook
        // that was there before the test.
        savedPrinter = ScriptEnvironment().PrintPreview;
        InstallPrintPreviewScript();
        task = std::make_unique<TPrintTask>(nullptr);
        task->Script()->SetText(QString::fromUtf8(kThreePages));
    }
    void TearDown() override
    {
        // The task goes first, while the shared preview still exists, and the script hook is put
        // back last.
        task.reset();
        FreePrintPreview();
        ScriptEnvironment().PrintPreview = savedPrinter;
    }
    QString Pdf(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }
    /// A shown window for the task whose first activation has drawn the document.
    std::unique_ptr<TPreviewDlg> OpenDialog(TPrintTask *of)
    {
        auto dialog = std::make_unique<TPreviewDlg>(nullptr);
        dialog->SetTask(of);
        dialog->show();
        // The event is sent by hand and handled before the call returns, so the test does not
        // depend on the desktop giving the window focus.
        Activate(*dialog);
        // Without this run the queued drawing would still be waiting, and callers would find no
        // pages.
        GetProcQueue()->RunQueued();
        return dialog;
    }
    static void Activate(QWidget &window)
    {
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&window, &activate);
    }

    QTemporaryDir dir;
    std::function<TScriptObject *()> savedPrinter;
    // Lent to the windows as a raw pointer. The tests keep their windows in local variables, which
    // are destroyed before TearDown resets this.
    std::unique_ptr<TPrintTask> task;
};

} // namespace

TEST_F(PreviewDialogTest, ZoomChoicesSetTheZoomOrTheFittingMode)
{
    auto shown = OpenDialog(task.get());
    TPreviewDlg &dialog = *shown;
    TPrintPreview *preview = dialog.PrintPreview();
    ASSERT_EQ(preview->TotalPages(), 3);
    EXPECT_EQ(dialog.ZoomBox()->currentText(), QStringLiteral("%100"));
    EXPECT_EQ(preview->ZoomMode(), zmFree);
    EXPECT_EQ(preview->Zoom(), 100);
    EXPECT_EQ(dialog.ZoomBox()->count(), 8);
    // An entry that starts like a zoom but holds no number, to show that the window falls back to
    // 100. It is added after the count of 8 is checked.
    dialog.ZoomBox()->addItem(QStringLiteral("%x"));
    struct Case {
        const char *item;
        TZoomMode mode;
        int zoom; // -1: whatever the fitting gives
    };
    // Fixed zooms and fitting modes take turns, so from the second row on each choice has to
    // change the mode. "%x" follows "Page Height", and the last fixed zoom before it was 75, so
    // the 100 is not simply the earlier number kept.
    const Case cases[] = {
        {"%150", zmFree, 150}, {"Page Width", zmPageWidth, -1},
        {"%75", zmFree, 75},   {"Page Height", zmPageHeight, -1},
        {"%x", zmFree, 100},   {"Whole Page", zmWholePage, -1},
        {"%200", zmFree, 200},
    };
    for (const Case &c : cases) {
        dialog.ZoomBox()->setCurrentIndex(dialog.ZoomBox()->findText(QString::fromLatin1(c.item)));
        // Called directly, so the check does not rest on which signal of the combo box the window
        // listens to.
        dialog.ZoomBoxChange();
        EXPECT_EQ(preview->ZoomMode(), c.mode) << c.item;
        // A fitted zoom depends on the size of the window, so only the mode is compared for those
        // rows.
        if (c.zoom >= 0) {
            EXPECT_EQ(preview->Zoom(), c.zoom) << c.item;
        }
    }
}

TEST_F(PreviewDialogTest, PrintingNeedsAPrinterAndPages)
{
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this machine has a printer installed";
    auto dialog = OpenDialog(task.get());
    ASSERT_EQ(dialog->PrintPreview()->TotalPages(), 3);
    EXPECT_FALSE(dialog->PrintAction()->isEnabled()) << "no printer, pages or not";
    dialog->PrintAll(); // refused: nothing happens

    TPdfPrinterScope pdf(Pdf(QStringLiteral("dialog.pdf")));
    // The printer appeared after the window had worked out its action, so the state has to be
    // worked out again before the check.
    dialog->UpdatePrintAction();
    EXPECT_TRUE(dialog->PrintAction()->isEnabled());
    std::vector<int> progress;
    dialog->PrintPreview()->OnProgress = [&](int, int value, bool &) {
        progress.push_back(value);
        // Checked inside the handler, because the bar is hidden again by the time the trigger
        // returns.
        EXPECT_TRUE(dialog->ProgressBar()->isVisible());
    };
    dialog->PrintAction()->trigger();
    EXPECT_FALSE(dialog->ProgressBar()->isVisible());
    EXPECT_FALSE(progress.empty());
    EXPECT_EQ(PdfPages(Pdf(QStringLiteral("dialog.pdf"))), 3);

    // A preview without pages has nothing to print.
    TPreviewDlg empty(nullptr);
    // The PDF printer is still in place here, so only the lack of pages can keep the action
    // disabled.
    empty.UpdatePrintAction();
    EXPECT_FALSE(empty.PrintAction()->isEnabled());
}

TEST_F(PreviewDialogTest, TheCaptionIsTheTasksMenuCaptionElseUntitled)
{
    task->SetTitle(QStringLiteral("Invoices"));
    // Set before the window exists, so the split can only have this balance if the window takes it
    // over from the task.
    task->Dialog()->SetBalance(2500);
    {
        TPreviewDlg dialog(nullptr);
        dialog.SetTask(task.get());
        dialog.show();
        EXPECT_EQ(dialog.Caption(), QStringLiteral("Invoices"));
        EXPECT_NEAR(dialog.SplitPan()->Balance(), 2500, 30);
        // Moving the split is kept in the task's settings while the window shows.
        dialog.SplitPan()->SetBalance(4000);
        EXPECT_NEAR(task->Dialog()->Balance(), 4000, 30);
    }
    // Declared before its window, so that the window, which points to it, is destroyed first.
    TNamelessPrintTask nameless(nullptr);
    // The base class could still supply a caption. Without this guard the check for "Untitled"
    // would not show that the fallback was used.
    ASSERT_TRUE(nameless.GetMenuCaption().isEmpty());
    TPreviewDlg dialog(nullptr);
    dialog.SetTask(&nameless);
    dialog.show();
    EXPECT_EQ(dialog.Caption(), QStringLiteral("Untitled"));
    TPreviewDlg taskless(nullptr);
    taskless.show();
    EXPECT_EQ(taskless.Caption(), QStringLiteral("Untitled"));
}

TEST_F(PreviewDialogTest, AScriptPrintsDirectlyWithoutAWindowAndRecordsIntoAnOpenOne)
{
    // The program binds the direct-print preview's new pages for print tasks at start-up.
    DirectPrintNewPageSlot() = [](std::function<void()> onNewPage) {
        // Handing the callback to the shared preview makes its new pages run the task's header. An
        // empty function arrives here in the same way and clears it.
        GetPrintPreview()->OnNewPage = std::move(onNewPage);
    };
    TCountingTask header(nullptr);
    task->SetOnNewPage(&header);
    {
        // The block closes the printer before the PDF file is counted.
        TPdfPrinterScope pdf(Pdf(QStringLiteral("direct.pdf")));
        task->Execute(nullptr);
        EXPECT_FALSE(task->HasError()) << task->ErrorMessage().toStdString();
    }
    EXPECT_EQ(PdfPages(Pdf(QStringLiteral("direct.pdf"))), 3);
    // The script calls newpage only twice, so the third run comes from the first page, which
    // begindoc opens.
    EXPECT_EQ(header.runs, 3) << "a header on every new page";
    EXPECT_FALSE(GetPrintPreview()->OnNewPage) << "the binding goes after the run";

    // This window is never shown. Constructing it is enough to make its preview the active one, so
    // the same Execute call now records pages instead of printing them.
    TPreviewDlg dialog(nullptr);
    EXPECT_EQ(GetActivePrintPreview(), dialog.PrintPreview());
    header.runs = 0;
    {
        TPdfPrinterScope pdf(Pdf(QStringLiteral("recorded.pdf")));
        task->Execute(nullptr);
        EXPECT_TRUE(pdf.Bytes().isEmpty()) << "nothing went to the printer";
    }
    EXPECT_EQ(dialog.PrintPreview()->TotalPages(), 3);
    // The counting task is a local variable while the print task lives until TearDown, so the
    // pointer is cleared before it would dangle. The slot below is global and would otherwise
    // carry over into later tests.
    task->SetOnNewPage(nullptr);
    DirectPrintNewPageSlot() = nullptr;
}

TEST_F(PreviewDialogTest, TheDocumentIsDrawnAtTheFirstActivationOnly)
{
    TCountingTask header(nullptr);
    task->SetOnNewPage(&header);
    auto dialog = OpenDialog(task.get());
    EXPECT_EQ(dialog->PageRuns(), 1);
    EXPECT_EQ(dialog->PrintPreview()->TotalPages(), 3);
    EXPECT_EQ(dialog->Thumbnails()->ThumbnailCount(), 3);
    EXPECT_EQ(header.runs, 3) << "the window's new pages run the task's OnNewPage";
    // A message box or another window coming and going activates the window again.
    for (int i = 0; i < 3; ++i) {
        Activate(*dialog);
        GetProcQueue()->RunQueued();
    }
    EXPECT_EQ(dialog->PageRuns(), 1);
    EXPECT_EQ(dialog->PrintPreview()->TotalPages(), 3);
    EXPECT_EQ(header.runs, 3);
    task->SetOnNewPage(nullptr);
}

TEST_F(PreviewDialogTest, PrinterIsTheNewestOpenWindowsPreviewWhicheverCloses)
{
    TPrintPreview *hidden = GetPrintPreview();
    EXPECT_EQ(GetActivePrintPreview(), hidden);
    auto older = std::make_unique<TPreviewDlg>(nullptr);
    auto newer = std::make_unique<TPreviewDlg>(nullptr);
    TPrintPreview *newerPreview = newer->PrintPreview();
    EXPECT_EQ(GetActivePrintPreview(), newerPreview);
    // Asks the script environment afresh at each check, since the object's preview has to follow
    // the windows as they open and close.
    auto object = [] {
        return dynamic_cast<TScriptPrintPreview *>(ScriptEnvironment().PrintPreview());
    };
    ASSERT_NE(object(), nullptr);
    EXPECT_EQ(object()->Preview(), newerPreview);
    // The older window closing first leaves the newer one the printer.
    older.reset();
    EXPECT_EQ(GetActivePrintPreview(), newerPreview);
    EXPECT_EQ(object()->Preview(), newerPreview);
    newer.reset();
    // The older window is already gone, so the newer one must fall back to the shared preview and
    // not to the one that was active when it opened.
    EXPECT_EQ(GetActivePrintPreview(), hidden);
    EXPECT_EQ(object()->Preview(), hidden);

    // And the other order.
    older = std::make_unique<TPreviewDlg>(nullptr);
    newer = std::make_unique<TPreviewDlg>(nullptr);
    TPrintPreview *olderPreview = older->PrintPreview();
    newer.reset();
    // Here the newest closes first, and the printer passes to the window that is still open.
    EXPECT_EQ(GetActivePrintPreview(), olderPreview);
    older.reset();
    EXPECT_EQ(GetActivePrintPreview(), hidden);
}

TEST_F(PreviewDialogTest, TheModalWindowKeepsItsPlacementInTheTask)
{
    task->SetTitle(QStringLiteral("Three pages"));
    bool shown = false;
    int pages = 0;
    QString caption;
    // ExecutePreviewDialog returns only after the window has closed, so the checks run from a
    // timer inside its event loop. The timer deletes itself once it has done its work.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        auto *dialog = dynamic_cast<TPreviewDlg *>(QApplication::activeModalWidget());
        // Until the modal window is up, a tick does nothing and the next one, 10 ms later, looks
        // again.
        if (!dialog || !dialog->isVisible()) return;
        GetProcQueue()->RunQueued();
        if (dialog->PageRuns() == 0) return; // not activated yet
        // Stopped before processEvents below, which could otherwise let the timer fire again in
        // the middle of these checks.
        timer->stop();
        timer->deleteLater();
        shown = true;
        pages = dialog->PrintPreview()->TotalPages();
        caption = dialog->Caption();
        EXPECT_EQ(GetActivePrintPreview(), dialog->PrintPreview());
        dialog->resize(700, 560);
        QApplication::processEvents();
        dialog->Thumbnails()->UpdateThumbnails(true);
        SaveScreenshot(dialog->grab(), QStringLiteral("preview_dialog.png"));
        EXPECT_GT(SampledColours(dialog->PrintPreview()->grab().toImage()), 3);
        // Ends the modal loop. Without it the call under test would never return.
        dialog->close();
    });
    timer->start();
    // The placement must start out empty, or finding one after the run would prove nothing.
    ASSERT_TRUE(task->Dialog()->IsPlacementEmpty());
    ExecutePreviewDialog(task.get());
    EXPECT_TRUE(shown);
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(caption, QStringLiteral("Three pages"));
    EXPECT_FALSE(task->Dialog()->IsPlacementEmpty()) << "the placement is kept";
    EXPECT_EQ(GetActivePrintPreview(), GetPrintPreview());
    // No busy cursor may be left behind once the window has closed.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(PreviewDialogTest, TheWindowsPartsAreWhereTheyBelong)
{
    auto dialog = OpenDialog(task.get());
    EXPECT_EQ(dialog->size(), QSize(648, 570));
    EXPECT_EQ(dialog->Toolbar()->height(), 41);
    EXPECT_EQ(dialog->PrintButton()->geometry(), QRect(7, 3, 34, 34));
    EXPECT_EQ(dialog->ZoomBox()->geometry().topLeft(), QPoint(62, 10));
    EXPECT_EQ(dialog->ZoomBox()->width(), 110);
    EXPECT_EQ(dialog->PrintAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    EXPECT_EQ(dialog->SplitPan()->FirstControl(), dialog->Thumbnails());
    EXPECT_EQ(dialog->SplitPan()->SecondControl(), dialog->PrintPreview());
    EXPECT_EQ(dialog->Thumbnails()->PrintPreview(), dialog->PrintPreview());
    EXPECT_EQ(dialog->Thumbnails()->verticalScrollBar()->singleStep(), 42);
    EXPECT_EQ(dialog->Status()->height(), 23);
    EXPECT_EQ(dialog->Status()->PanelCount(), 3);
    EXPECT_FALSE(dialog->ProgressBar()->isVisible());
    // The progress bar runs from 176 to a scroll bar's width before the window's right edge.
    const int scrollBar = dialog->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (const int width : {648, 900, 200}) {
        dialog->resize(width, 570);
        QApplication::processEvents();
        EXPECT_EQ(dialog->ProgressBar()->x(), 176);
        // With a scroll bar of 16, a width of 648 gives 648 - 176 - 16 = 456. At 200 only 8 would
        // remain, so the minimum of 100 applies.
        EXPECT_EQ(dialog->ProgressBar()->width(), std::max(100, width - 176 - scrollBar)) << width;
    }
    // Clicking the second thumbnail shows the second page.
    dialog->Thumbnails()->Thumbnail(1)->PageView()->setFocus();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // Only a press is sent and no release, so the page has to change without a full click.
    QApplication::sendEvent(dialog->Thumbnails()->Thumbnail(1)->PageView(), &press);
    // Thumbnails count from 0 and pages from 1, so Thumbnail(1) belongs to page 2.
    EXPECT_EQ(dialog->PrintPreview()->CurrentPage(), 2);
}

// A print task of the running program with Preview set: the bus asks the main window, which
// shows the task's document in the preview window, drawn by the task's script.
#include "program_fixture.h"

#include "lumivane/controls/print_preview.h"
#include "lumivane/controls/thumbnail_preview.h"
#include "lumivane/forms/preview_dialog.h"
#include "lumivane/tasks/print_task.h"
#include "lumivane/tasks/script_tasks.h"
#include "tests/pdf_printer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

namespace {

// Two newpage calls between begindoc and enddoc give three pages, the number that both tests
// expect. Each page has a text of its own, so the last one can be looked for in the printed file.
const char *const kThreePages = "printer.begindoc;\n"
                                "printer.writetext(2000, 2000, 'Customers, page one');\n"
                                "printer.rectangle(1000, 1000, 20000, 28700);\n"
                                "printer.newpage;\n"
                                "printer.writetext(2000, 2000, 'Page two');\n"
                                "printer.line(2000, 3000, 19000, 3000);\n"
                                "printer.newpage;\n"
                                "printer.writetext(2000, 2000, 'Page three');\n"
                                "printer.enddoc";

} // namespace

// Execute opens the preview as a modal window, so everything about the window is read in the
// WhenModal handler, which must be set before the task runs.
TEST_F(RealProgramTest, APrintTaskWithPreviewOpensThePreviewWindow)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    bool shown = false;
    int pages = 0, thumbnails = 0;
    QString caption;
    bool printerWasTheWindows = false;
    host.RunMessageLoop = [&] {
        mainForm->resize(1000, 640);
        QCoreApplication::processEvents();
        auto *task = new TPrintTask(mainForm->MainDataBus());
        task->SetName(QStringLiteral("PrintCustomers"));
        task->NewGUID();
        task->SetTitle(QStringLiteral("Customer list"));
        task->SetPreview(true);
        task->Script()->SetText(QString::fromUtf8(kThreePages));
        WhenModal([&](QWidget *window) {
            // Any other window is closed at once, so that Execute can return; shown then stays
            // false and the test fails without hanging.
            auto *dialog = dynamic_cast<TPreviewDlg *>(window);
            if (!dialog) {
                window->close();
                return;
            }
            shown = true;
            // The document is drawn once the window is active, on the deferred-call queue.
            QElapsedTimer waited;
            waited.start();
            // Waits until the pages were drawn, for at most ten seconds. Without the wait the page
            // and thumbnail counts could be read too early.
            while (dialog->PageRuns() == 0 && waited.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            pages = dialog->PrintPreview()->TotalPages();
            thumbnails = dialog->Thumbnails()->ThumbnailCount();
            caption = dialog->Caption();
            // Compared while the window is still open, because the question is which preview is
            // active during its life.
            printerWasTheWindows = GetActivePrintPreview() == dialog->PrintPreview();
            QCoreApplication::processEvents();
            SaveScreenshot(PictureWithDialog(dialog), QStringLiteral("program_preview_dialog.png"));
            dialog->close();
        });
        task->Execute(nullptr);
        EXPECT_FALSE(task->HasError()) << task->ErrorMessage().toStdString();
        delete task;
        // Set before the main form is closed, so that a message raised on closing is answered and
        // cannot hold up the loop.
        AnswerEveryMessage();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(shown) << "the preview window opened";
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(thumbnails, 3);
    EXPECT_EQ(caption, QStringLiteral("Customer list"));
    EXPECT_TRUE(printerWasTheWindows);
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
}

// The header is a separate task bound to the print task's new-page event. It has to run for the
// first page too, although the script calls newpage just twice.
TEST_F(RealProgramTest, APrintTaskWithoutPreviewPrintsWithAHeaderOnEveryPage)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    // Named outside the loop, because the file is read after the program has ended.
    const QString pdfFile = Root("direct.pdf");
    host.RunMessageLoop = [&] {
        QCoreApplication::processEvents();
        TDatabus *data = mainForm->MainDataBus();
        auto *header = new TTask(data);
        header->SetName(QStringLiteral("PageHeader"));
        header->NewGUID();
        header->Script()->SetText(QStringLiteral("printer.writetext(1000, 500, 'Demo Ltd.')"));
        auto *task = new TPrintTask(data);
        task->SetName(QStringLiteral("PrintCustomers"));
        task->NewGUID();
        task->SetOnNewPage(header);
        task->Script()->SetText(QString::fromUtf8(kThreePages));
        {
            // The block limits the PDF printer to this one run; it ends before the checks and
            // deletions below.
            TPdfPrinterScope pdf(pdfFile);
            task->Execute(nullptr);
            EXPECT_FALSE(task->HasError()) << task->ErrorMessage().toStdString();
        }
        EXPECT_FALSE(header->HasError()) << header->ErrorMessage().toStdString();
        EXPECT_FALSE(GetPrintPreview()->OnNewPage) << "the binding goes after the run";
        // The print task refers to the header task, so it is deleted first. The check above makes
        // sure that the preview object no longer holds a binding to the header either.
        delete task;
        delete header;
        AnswerEveryMessage();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    QProcess pdftotext;
    // The dash sends the text to standard output. The external tool pdftotext must be installed:
    // if it cannot be started, waitForFinished returns false and the test stops here.
    pdftotext.start(QStringLiteral("pdftotext"), {pdfFile, QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(30000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    // Every page of the direct printing ran the header task, which drew on it.
    EXPECT_EQ(text.count(QStringLiteral("Demo Ltd.")), 3) << text.toStdString();
    // pdftotext ends each page with a form feed, so three of them mean three pages.
    EXPECT_EQ(text.count(QStringLiteral("\f")), 3) << "three pages";
    EXPECT_TRUE(text.contains(QStringLiteral("Page three")));
}

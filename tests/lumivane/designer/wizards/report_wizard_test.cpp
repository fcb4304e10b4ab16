// The report wizard on the build's demo bus: its pages and their titles, the type page's filter
// and document choice, the three layouts with the template each writes, the report chained
// into OnPrint with a unique title, the details page only with two details, and Cancel.
#include "lumivane/designer/report_wizard.h"

#include "lumivane/controls/str_view.h"
#include "lumivane/designer/object_factories.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/office/word_package.h"
#include "lumivane/tasks/report_tasks.h"
#include "lumivane/tasks/run_tasks.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "tests/lumivane/model/demo_fixture.h"
#include "tests/screenshots.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>

namespace {

/// Takes the files the desktop would open.
class TOpenCatcher : public QObject {
    Q_OBJECT
public:
    QStringList Opened;
public slots:
    // Called by its name through QDesktopServices, so it must stay a slot taking one QUrl. That is
    // also why this class needs Q_OBJECT and the moc file included at the end.
    void open(const QUrl &url) { Opened << url.toLocalFile(); }
};

/// Runs `answer` on the next modal wizard.
void WhenWizard(std::function<void(TWizardDlg *)> answer)
{
    // Has to be called before the wizard opens: the modal loop blocks the caller, and only a timer
    // running inside that loop can still act. What the answer captures by reference must live
    // until the wizard closes.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        auto *wizard = dynamic_cast<TWizardDlg *>(QApplication::activeModalWidget());
        // Another modal window, or a wizard not yet on screen, leaves the timer running for the
        // next try 5 ms later.
        if (!wizard || !wizard->isVisible()) return;
        // Stopped before the answer runs, so that events processed by the answer cannot start it a
        // second time. deleteLater is used because the timer is still in the middle of its own
        // signal.
        timer->stop();
        timer->deleteLater();
        answer(wizard);
    });
    timer->start();
}

/// What a run of the wizard saw and chose.
struct TRun {
    QStringList Titles;  // the tip bar of each page reached
    QString FilterExcel; // the type page's filter with Excel checked
    QString FilterWord;  // and with Word checked
    // True when either the current document choice or the pattern is disabled; it does not say
    // that both are.
    bool CurrentDocOff = false;
    bool NewDocChecked = false;
    // Read when the wizard opens, before a layout is chosen. It counts the details page even if
    // the run then skips it, so it can be larger than the number of titles.
    int Pages = 0;
};

class ReportWizardTest : public BuiltDemoFixture {
protected:
    void SetUp() override
    {
        // Saved before anything can fail, because TearDown writes it back even after a SetUp that
        // stopped early.
        wasInteractive = IsInteractive;
        IsInteractive = true;
        BuiltDemoFixture::SetUp();
        // An ASSERT in the base SetUp only leaves that function, so its failure has to be asked
        // for here before the bus is used.
        if (HasFatalFailure()) return;
        RegisterReportTaskClasses();
        ASSERT_TRUE(docs.isValid());
        // A changed copy of the current environment: only the base of the documents moves to the
        // temporary folder, so the templates the wizard writes land where the tests can list them.
        TFolderEnvironment env = FolderEnvironment();
        env.DocumentsBase = docs.path();
        SetFolderEnvironment(env);
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
        // Gives the page titles a known text; the tests compare the tip bar with exactly these
        // words.
        for (const char *line : {"50094=Report Type", "50095=Report Settings", "50096=Data Layout",
                                 "50101=Detail Tables"})
            prompts->Catalogue().Add(QString::fromLatin1(line));
        orders = OpenNode("Orders");
        ASSERT_TRUE(orders);
        TDataNode *lines = OpenNode("OrderLines");
        ASSERT_TRUE(lines);
        linesTable = lines->DataSet()->Name();
    }
    void TearDown() override
    {
        // The handler points at a member of this fixture, so it has to be withdrawn before the
        // object is destroyed.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        RestoreFolderEnvironment();
        FreeTaskFactory();
        BuiltDemoFixture::TearDown();
        IsInteractive = wasInteractive;
    }

    /// A second detail of Orders: a copy of its order lines.
    TDataNode *AddSecondDetail()
    {
        // Any failed step ends in null instead of a crash, and the callers assert the result. The
        // copy is opened so that it has its data when the wizard looks for details.
        TProtoNode *lines = bus->FindDataNodeByName(QStringLiteral("OrderLines"));
        TProtoNode *copy =
            lines ? lines->DuplicateAs(QStringLiteral("More lines"), false) : nullptr;
        TDataNode *data = copy ? copy->AsDataNode() : nullptr;
        if (data) data->Open();
        return data;
    }

    /// Runs the wizard for Orders: visits every page, picks the application and the layout
    /// (model: 0 form, 1 form and table, 2 table) and, on the details page, unchecks the second
    /// detail; then Do It (or Cancel). The report made, or null.
    TProTask *Run(TRun &run, bool word, int model, bool cancel = false,
                  const QString &screenshot = QString())
    {
        // Only queued here; it runs inside EditTask below, which does not return before the wizard
        // closes. That is why it may capture the parameters by reference.
        WhenWizard([&](TWizardDlg *wizard) {
            run.Pages = wizard->PageCount();
            run.Titles << wizard->TipBar()->text();
            auto *type = dynamic_cast<TRTypeDlg *>(wizard->PageForm(1));
            auto *layout = dynamic_cast<TRModelDlg *>(wizard->PageForm(2));
            // Pages of an unexpected kind cancel the wizard. The modal loop then ends and the
            // caller sees null, where a plain return would leave the test waiting.
            if (!type || !layout) return wizard->CancelButton()->click();
            wizard->NextClick();
            run.Titles << wizard->TipBar()->text();
            if (!screenshot.isEmpty()) SaveScreenshot(wizard->grab(), screenshot);
            // Word is tried first and Excel second, so both filters are seen and Excel is the one
            // left chosen. A Word run therefore has to click dot once more before going on.
            type->dot->click();
            run.FilterWord = type->Filter();
            type->xlt->click();
            run.FilterExcel = type->Filter();
            run.CurrentDocOff = !type->CurrentDoc->isEnabled() || !type->Pattern->isEnabled();
            run.NewDocChecked = type->NewDoc->isChecked();
            if (word) type->dot->click();
            wizard->NextClick();
            run.Titles << wizard->TipBar()->text();
            (model == 0   ? layout->rb_Form
             : model == 1 ? layout->rb_MastDet
                          : layout->rb_Table)
                ->click();
            // Next is enabled on the layout page only if a details page follows. The form and the
            // table layout end here, as does form and table with a single detail.
            if (wizard->NextButton()->isEnabled()) {
                wizard->NextClick();
                run.Titles << wizard->TipBar()->text();
                if (auto *details = dynamic_cast<TFlatMenu *>(wizard->PageForm(3)))
                    details->Menu()->SetChecked(1, false);
            }
            // Cancel comes after all choices are made, so it shows that the choices alone leave
            // nothing behind.
            if (cancel) return wizard->CancelButton()->click();
            wizard->DoItClick();
        });
        // Starts as null and asks for the base class TReporter; the object that comes back has the
        // class that fits the chosen application, which the callers check by a cast.
        TProTask *task = nullptr;
        if (!GetTaskFactory()->EditTask(bus.get(), orders, task, TReporter::StaticClassInfo()))
            return nullptr;
        return task;
    }

    /// The form field names and the first cells of the second table rows of a Word template.
    static void ReadWordTemplate(const QString &path, QStringList &fields, QStringList &tables)
    {
        TDocxDocument document;
        QTemporaryDir temp;
        document.Load(path, temp.path());
        for (const TDocxFormField &field : document.FormFields()) fields << field.Name;
        for (const QDomElement &table : document.Tables()) {
            const QList<QDomElement> rows = TDocxDocument::Rows(table);
            // Tables with any other number of rows are left out. For a counted one, the first cell
            // of the second row holds the template's field, such as CurrentTable.OrderNo.
            if (rows.size() == 2)
                tables << TDocxDocument::CellText(TDocxDocument::Cells(rows[1]).first());
        }
    }

    bool wasInteractive = false;
    QTemporaryDir docs;
    TOpenCatcher opened;
    TDataNode *orders = nullptr;
    QString linesTable; // the name of the order lines' data set
};

TEST_F(ReportWizardTest, FourPagesAndAFormReportInOnPrint)
{
    // The second detail is what brings the page count to four; with the demo's own detail alone
    // the wizard has three.
    ASSERT_TRUE(AddSecondDetail());
    // Empties the event so that the new report becomes the print task itself and is not gathered
    // into a menu.
    orders->SetDataTask(dteOnPrint, nullptr);
    TRun run;
    TProTask *task = Run(run, false, 0, false, QStringLiteral("report_wizard_type.png"));
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(run.Pages, 4);
    EXPECT_EQ(run.Titles, (QStringList{"Report Settings", "Report Type", "Data Layout"}))
        << "Form leaves the details page out";
    EXPECT_EQ(run.FilterExcel, QStringLiteral("Excel|*.xltx"));
    EXPECT_EQ(run.FilterWord, QStringLiteral("Word|*.dotx"));
    EXPECT_TRUE(run.CurrentDocOff);
    EXPECT_TRUE(run.NewDocChecked);

    auto *report = dynamic_cast<TXLReport *>(task);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->DataModel(), rdmForm);
    EXPECT_EQ(orders->DataTask(dteOnPrint), task);
    EXPECT_EQ(report->GetTitle(), QStringLiteral("Report - Orders"));
    const QString path = report->GetLocalFile();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Rep.xltx"));
    // Both sides are made absolute in the same way, so the comparison is about the folder and not
    // about how its path is written.
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(docs.path()).absoluteFilePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A workbook is a zip archive, and these start with the letters PK. It tells a real package
    // from an empty or plain text file.
    EXPECT_TRUE(file.read(2) == "PK") << "a workbook package";
    EXPECT_EQ(opened.Opened, QStringList{path}) << "the new template shows";
    EXPECT_TRUE(prompts->Records.empty());
}

TEST_F(ReportWizardTest, EachLayoutWritesItsWordTemplate)
{
    ASSERT_TRUE(AddSecondDetail());
    struct TCase {
        int Model;
        TReportDataModel Expected;
        bool Fields;
        QStringList Tables;
        QStringList Titles;
    };
    const QStringList three{"Report Settings", "Report Type", "Data Layout"};
    // Form has fields and no table, table has a table and no fields, and form and table has both.
    // Its table names the detail's data set, while the plain table uses CurrentTable. Only this
    // last case reaches the details page and so has a fourth title.
    const TCase cases[] = {
        {0, rdmForm, true, {}, three},
        {2, rdmTable, false, {QStringLiteral("CurrentTable.OrderNo")}, three},
        {1,
         rdmOne2Many,
         true,
         {linesTable + QStringLiteral(".OrderNo")},
         three + QStringList{"Detail Tables"}},
    };
    // Gathered over all three runs. Each run adds its report to the same bus, so a later title has
    // to avoid the earlier ones.
    QStringList titles;
    for (const TCase &c : cases) {
        TRun run;
        TProTask *task = Run(run, true, c.Model);
        ASSERT_NE(task, nullptr) << c.Model;
        auto *report = dynamic_cast<TWordReport *>(task);
        ASSERT_NE(report, nullptr) << c.Model;
        EXPECT_EQ(report->DataModel(), c.Expected);
        EXPECT_EQ(run.Titles, c.Titles);
        titles << report->GetTitle();
        QStringList fields, tables;
        ReadWordTemplate(report->GetLocalFile(), fields, tables);
        EXPECT_EQ(fields.contains(QStringLiteral("OrderNo")), c.Fields)
            << qPrintable(fields.join(QLatin1Char(',')));
        EXPECT_EQ(tables, c.Tables) << "the second detail was unchecked";
    }
    EXPECT_EQ(titles.size(), 3);
    // removeDuplicates returns how many entries it took out, so 0 means that the three titles
    // differ.
    EXPECT_EQ(titles.removeDuplicates(), 0) << "each report's title is its own";
    EXPECT_TRUE(titles.first().startsWith(QStringLiteral("Report - Orders")));
}

// A node that prints with a task already offers both in a task menu captioned "Reports"; a
// further report joins that menu.
TEST_F(ReportWizardTest, ASecondReportGathersUnderAReportsMenu)
{
    orders->SetDataTask(dteOnPrint, nullptr);
    TRun first;
    TProTask *excel = Run(first, false, 0);
    ASSERT_NE(excel, nullptr);
    ASSERT_EQ(orders->DataTask(dteOnPrint), excel) << "alone, the report is the print task";

    TRun second;
    TProTask *word = Run(second, true, 2);
    ASSERT_NE(word, nullptr);
    // The report that was the print task is now the menu's first item and the new one comes
    // second, so the order of making is kept.
    auto *menu = dynamic_cast<TTaskMenu *>(orders->DataTask(dteOnPrint));
    ASSERT_NE(menu, nullptr) << "the event held a task";
    EXPECT_EQ(menu->GetTitle(), QStringLiteral("Reports"));
    EXPECT_EQ(menu->Owner(), bus.get());
    ASSERT_EQ(menu->Items()->Count(), 2);
    EXPECT_EQ(menu->Items()->GetComponent(0), excel);
    EXPECT_EQ(menu->Items()->GetComponent(1), word);

    TRun third;
    TProTask *table = Run(third, false, 2);
    ASSERT_NE(table, nullptr);
    // The third report is added to the menu already there; a second menu or one nested in the
    // first would fail here.
    EXPECT_EQ(orders->DataTask(dteOnPrint), menu) << "one menu gathers them all";
    ASSERT_EQ(menu->Items()->Count(), 3);
    EXPECT_EQ(menu->Items()->GetComponent(2), table);
    EXPECT_NE(static_cast<TReporter *>(table)->GetLocalFile(),
              static_cast<TReporter *>(excel)->GetLocalFile())
        << "a new template beside the first";
    // The first Excel report took Rep.xltx. The Word report made in between does not use up a
    // number, so this one gets 2 and not 3.
    EXPECT_EQ(QFileInfo(static_cast<TReporter *>(table)->GetLocalFile()).fileName(),
              QStringLiteral("Rep2.xltx"));
}

TEST_F(ReportWizardTest, TheWrittenWordTemplateFills)
{
    TRun run;
    auto *report = dynamic_cast<TWordReport *>(Run(run, true, 1));
    ASSERT_NE(report, nullptr);
    const QString out = QDir(docs.path()).filePath(QStringLiteral("out"));
    report->SetOutputDir(out);
    report->SetFileNamePattern(QStringLiteral("filled.docx"));
    // Read before the run, so it is the order the node stands on when the report starts.
    const QString orderNo = orders->DataSet()->FieldByName(QStringLiteral("OrderNo"))->AsString();
    report->Execute(orders);
    // The report works on while events are processed, so the test has to keep them going; the
    // limit of 60 seconds turns a report that never ends into a failure instead of a hang.
    QDeadlineTimer deadline(60000);
    while (report->IsRunning() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents does not carry out deleteLater when no event loop is running, so the
        // pending deletions are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ASSERT_FALSE(report->IsRunning());
    const QStringList made = QDir(out).entryList({QStringLiteral("*.docx")}, QDir::Files);
    ASSERT_EQ(made.size(), 1) << prompts->Records.size();
    TDocxDocument document;
    QTemporaryDir temp;
    document.Load(QDir(out).filePath(made.first()), temp.path());
    EXPECT_TRUE(document.Body().text().contains(orderNo)) << "the order's fields are filled";
    const QList<QDomElement> tables = document.Tables();
    ASSERT_EQ(tables.size(), 1);
    EXPECT_GT(TDocxDocument::Rows(tables.first()).size(), 1);
    // The template cell holds a data set and a field name joined by a dot. An order number has
    // none, so a cell without a dot shows that the placeholder was replaced.
    EXPECT_FALSE(TDocxDocument::CellText(
                     TDocxDocument::Cells(TDocxDocument::Rows(tables.first())[1]).first())
                     .contains(u'.'))
        << "the template row gave way to the order's lines";
}

TEST_F(ReportWizardTest, OneDetailNeedsNoDetailsPage)
{
    TRun run;
    // Asks for form and table, as the longer run does, but the wizard offers no choice when there
    // is just one detail and takes that one.
    TProTask *task = Run(run, true, 1);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(run.Pages, 3);
    QStringList fields, tables;
    ReadWordTemplate(static_cast<TReporter *>(task)->GetLocalFile(), fields, tables);
    EXPECT_EQ(tables, QStringList{linesTable + QStringLiteral(".OrderNo")}) << "the one detail";
}

TEST_F(ReportWizardTest, CancelLeavesNoTask)
{
    // The state is taken before the run and compared as a whole, so a task left in the bus or put
    // on the event would both be noticed.
    const QList<TProTask *> before = bus->Tasks();
    TProTask *print = orders->DataTask(dteOnPrint);
    TRun run;
    EXPECT_EQ(Run(run, false, 0, true), nullptr);
    EXPECT_EQ(bus->Tasks(), before);
    EXPECT_EQ(orders->DataTask(dteOnPrint), print);
    EXPECT_TRUE(QDir(docs.path()).entryList(QDir::Files).isEmpty()) << "no template written";
}

TEST_F(ReportWizardTest, AnExistingTemplateKeepsItsKind)
{
    TRun first;
    auto *word = static_cast<TReporter *>(Run(first, true, 0));
    ASSERT_NE(word, nullptr);
    // Kept as the expected result: the second wizard has to take over this file, not write one of
    // its own.
    const QString path = word->GetLocalFile();
    ASSERT_TRUE(QFile::exists(path));
    // The user names that Word template in the settings and leaves Excel chosen.
    WhenWizard([&](TWizardDlg *wizard) {
        // While the wizard is open the new report is still a plain TReporter. The exact class
        // comparison finds it and passes over the finished Word report, which is of a derived
        // class. Do It is then clicked on the first page, so the type page is never visited.
        for (TProTask *task : bus->Tasks())
            if (task->ClassType() == TReporter::StaticClassInfo())
                static_cast<TReporter *>(task)->SetURL(path);
        wizard->DoItClick();
    });
    TProTask *task = nullptr;
    ASSERT_TRUE(GetTaskFactory()->EditTask(bus.get(), orders, task, TReporter::StaticClassInfo()));
    auto *report = dynamic_cast<TWordReport *>(task);
    ASSERT_NE(report, nullptr) << "the template's kind decides";
    EXPECT_EQ(report->GetLocalFile(), path);
    // Excel was the standing choice, so a new Excel template would appear here if the named file
    // were ignored.
    EXPECT_FALSE(QFile::exists(QDir(docs.path()).filePath(QStringLiteral("Rep.xltx"))));
}

} // namespace

#include "report_wizard_test.moc"

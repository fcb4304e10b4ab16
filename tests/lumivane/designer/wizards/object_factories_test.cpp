// The object factories on the build's demo bus: the task registry, the default dialog, the
// captions, a cancelled new task, the outcomes of the bus file task wizard, the field choices
// and the making and remaking of fields.
#include "lumivane/designer/object_factories.h"

#include "lumivane/controls/collector.h"
#include "lumivane/controls/dual_list.h"
#include "lumivane/controls/str_view.h"
#include "lumivane/designer/field_list_dialog.h"

#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/data/drawn_fields.h"
#include "lumivane/model/data/own_fields.h"
#include "lumivane/model/data/proc_field.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/tasks/bus_file_tasks.h"
#include "lumivane/tasks/guide_tasks.h"
#include "lumivane/tasks/run_tasks.h"
#include "lumivane/tasks/report_tasks.h"
#include "lumivane/tasks/service_tasks.h"
#include "lumivane/tasks/tasks.h"
#include "lumivane/tasks/timed_task.h"
#include "platform/db/fields.h"
#include "tests/lumivane/model/demo_fixture.h"
#include "tests/screenshots.h"
#include "tests/when_modal.h"

#include <QApplication>
#include <QLabel>
#include <QToolButton>
#include <QPushButton>
#include <QTimer>

namespace {

/// An importer that notes each run (and whether it ran transient) instead of merging.
class TNotingImporter : public TZQMImporter {
    LV_CLASS(TNotingImporter)
public:
    explicit TNotingImporter(TComponent *owner) : TZQMImporter(owner) {}
    // The wizard makes the importer itself, so a test holds no pointer to it; a static list lets
    // the runs be read after the wizard has closed. Being shared by all instances, it has to be
    // cleared before a new set of runs is counted.
    static inline QList<bool> Runs; // the Transient flag of each run

protected:
    // The flag is read at the moment of the run, so the list tells both how often the task ran and
    // in which state, without the task having to outlive its run.
    void Perform() override { Runs << Transient(); }
};

} // namespace

LV_PUBLISHED(TNotingImporter, TZQMImporter) {}

namespace {

class ObjectFactoriesTest : public BuiltDemoFixture {
protected:
    // The flag is saved and raised before the base fixture sets up, so the bus is already built
    // with the interactive rights. The two classes are registered after that, and the run list is
    // emptied because a static would otherwise carry the runs of an earlier test over.
    void SetUp() override
    {
        // The designer's user at the desktop holds the local rights.
        wasInteractive = IsInteractive;
        IsInteractive = true;
        BuiltDemoFixture::SetUp();
        RegisterClasses({TNotingImporter::StaticClassInfo(), TReporter::StaticClassInfo()});
        TNotingImporter::Runs.clear();
    }
    void TearDown() override
    {
        // Tests register handlers in the shared factories, and some of those lambdas capture test
        // locals by reference. Freeing the factories here keeps such a handler from being found by
        // a later test, when its captured variables no longer exist.
        FreeTaskFactory();
        FreeFieldFactory();
        BuiltDemoFixture::TearDown();
        // Restored last, so the base fixture tears down under the same flag it was set up with.
        IsInteractive = wasInteractive;
    }
    bool wasInteractive = false;
};

TEST_F(ObjectFactoriesTest, RegisteringAClassTwiceKeepsTheFirstHandler)
{
    // A local factory keeps the registrations of this test out of the shared one.
    TTaskFactory factory;
    QStringList called;
    const TClass cls = TTimedTask::StaticClassInfo();
    EXPECT_FALSE(factory.IsRegistered(cls));
    // The comma operator makes the lambda return true after noting its name. A replaced handler
    // would leave "second" in the list, and running both would leave two entries; the comparison
    // with the one entry "first" rules out either.
    factory.Register(cls, [&](void *, TFactoryData &) { return called << "first", true; });
    factory.Register(cls, [&](void *, TFactoryData &) { return called << "second", true; });
    TFactoryData data;
    data.TaskClass = cls;
    EXPECT_TRUE(factory.RunWizard(data));
    EXPECT_EQ(called, QStringList{"first"});
    // The classes the factory registers itself keep their wizard too.
    const int before = factory.Count();
    // TTask already has its wizard from the constructor, so registering it again must add no
    // entry. The count is what is compared; the new handler is not run here.
    factory.Register(TTask::StaticClassInfo(), [&](void *, TFactoryData &) { return true; });
    EXPECT_EQ(factory.Count(), before);
}

TEST_F(ObjectFactoriesTest, ACaptionSaysNewOrEditing)
{
    EXPECT_EQ(TaskWizardCaption(TTask::StaticClassInfo(), true), QStringLiteral("Task - New"));
    EXPECT_EQ(TaskWizardCaption(TTask::StaticClassInfo(), false), QStringLiteral("Task - Editing"));
}

TEST_F(ObjectFactoriesTest, AReportTaskEditsInTheDefaultPropertyDialog)
{
    auto *reporter = new TReporter(bus.get());
    reporter->SetName(QStringLiteral("Report1"));
    bool ownHandler = false;
    // The assignment both notes the call and gives the result true, so if this handler were chosen
    // the flag would be set and EditTask would succeed without showing a dialog.
    GetTaskFactory()->Register(TReporter::StaticClassInfo(),
                               [&](void *, TFactoryData &) { return ownHandler = true; });
    QString shownClass, caption;
    // EditTask blocks in the modal loop until the dialog closes, so the callback is set up before
    // the call and has to close the dialog itself. The captured locals hold their values once
    // EditTask returns.
    WhenModal([&](QWidget *dialog) {
        // On a mismatch the real class name is stored instead, so the failed comparison below
        // shows which dialog came up.
        shownClass = dynamic_cast<TPropDialog *>(dialog)
                         ? QStringLiteral("TPropDialog")
                         : QString::fromLatin1(dialog->metaObject()->className());
        caption = dialog->windowTitle();
        // The result 2 ends the dialog as a cancel, which is why EditTask is expected to return
        // false. The field tests below commit with 1.
        static_cast<TForm *>(static_cast<QWidget *>(dialog))->SetModalResult(2);
    });
    TProTask *task = nullptr;
    // An edit passes the existing task last and a null class; a new task passes its class and
    // leaves the last argument out. The third argument receives a newly made task.
    EXPECT_FALSE(GetTaskFactory()->EditTask(bus.get(), nullptr, task, nullptr, reporter));
    EXPECT_FALSE(ownHandler) << "a report task runs the handler of TProTask";
    EXPECT_EQ(shownClass, QStringLiteral("TPropDialog"));
    EXPECT_EQ(caption, QStringLiteral("Reporter"));
    EXPECT_EQ(bus->FindComponent(QStringLiteral("Report1")), reporter) << "an edited task stays";
}

TEST_F(ObjectFactoriesTest, ACancelledNewTaskLeavesNothingInTheBus)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_TRUE(customers);
    // Both counts are taken before the wizard opens, because a new task could be left behind in
    // two places: as a component of the bus and as an item of the node's tool menu.
    const int before = bus->ComponentCount();
    const int menuBefore = customers->Style()->ToolMenu()->Count();
    QString caption;
    WhenModal([&](QWidget *dialog) {
        caption = dialog->windowTitle();
        auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
        ASSERT_TRUE(wizard);
        EXPECT_EQ(wizard->PageCount(), 2) << "the task's page and its script";
        wizard->CancelButton()->click();
    });
    TProTask *task = nullptr;
    EXPECT_FALSE(GetTaskFactory()->EditTask(bus.get(), customers, task, TTask::StaticClassInfo()));
    EXPECT_EQ(caption, QStringLiteral("Task - New"));
    EXPECT_EQ(task, nullptr);
    EXPECT_EQ(bus->ComponentCount(), before);
    EXPECT_EQ(customers->Style()->ToolMenu()->Count(), menuBefore);
}

TEST_F(ObjectFactoriesTest, ANewScriptTaskJoinsTheNodesToolMenuOnOk)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_TRUE(customers);
    WhenModal([&](QWidget *dialog) {
        auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
        ASSERT_TRUE(wizard);
        // The wizard has two pages, so one step reaches the script page before the task is
        // accepted.
        wizard->NextButton()->click();
        wizard->DoItButton()->click();
    });
    TProTask *task = nullptr;
    ASSERT_TRUE(GetTaskFactory()->EditTask(bus.get(), customers, task, TTask::StaticClassInfo()));
    ASSERT_TRUE(task);
    EXPECT_EQ(task->Owner(), bus.get());
    // A negative index would mean the menu has no item for this task, so zero or more proves that
    // it was linked.
    EXPECT_GE(customers->Style()->ToolMenu()->IndexOfComponent(task), 0);
}

TEST_F(ObjectFactoriesTest, BusFileTaskOutcomesFollowRunOnlyAndTheChoice)
{
    // The first three fields are the input to the wizard, the last three the expected outcome. A
    // case that is not transient must leave a kept task behind.
    struct Case {
        const char *name;
        bool runOnly, offerRun;
        TTAAction choice;
        bool transient, inToolMenu, ran;
    };
    // The choice counts where the wizard offers one. "run only" sets tskSave and still runs a
    // transient task, and "no run offered" sets tskExec and still keeps the task without running
    // it. The three cases between them use the same offer and differ by the choice alone.
    const Case cases[] = {
        {"run only", true, true, tskSave, true, false, true},
        {"run without keeping", false, true, tskExec, true, false, true},
        {"keep and run", false, true, tskSaveExec, false, true, true},
        {"keep only", false, true, tskSave, false, true, false},
        {"no run offered", false, false, tskExec, false, true, false},
    };
    TDataNode *customers = OpenNode("Customers");
    ASSERT_TRUE(customers);
    // The test importer goes through the real bus file wizard and differs from its base in Perform
    // alone, so the outcomes are those of the wizard. One registration before the loop serves all
    // cases.
    GetTaskFactory()->Register(TNotingImporter::StaticClassInfo(), BusFileTaskWizard);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TNotingImporter::Runs.clear();
        // No wizard has -1 pages, so the value shows up in the comparison below if the callback
        // did not get as far as counting them.
        int pages = -1;
        WhenModal([&](QWidget *dialog) {
            auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
            ASSERT_TRUE(wizard);
            pages = wizard->PageCount();
            // The user picks the bus file to import.
            if (auto *page = dynamic_cast<TPropDialog *>(wizard->PageForm(0)))
                if (auto *task = dynamic_cast<TZQMImporter *>(page->PropForm()->Instance)) {
                    // The file is set on the task directly, behind the form's back. LoadAll then
                    // brings the rows up to date with the task, and CheckValid judges them again,
                    // so that the wizard's buttons reflect the filled-in source file.
                    task->SetSourceFile(bus->URL()->FullPath());
                    page->PropForm()->LoadAll();
                    page->PropForm()->CheckValid();
                }
            // The adapter that carries the choice is looked up among the components the wizard
            // owns. If there is none, nothing is set and the case runs on its flags alone.
            for (int i = 0; i < wizard->ComponentCount(); ++i)
                if (auto *adapter = dynamic_cast<TTaskAdapter *>(wizard->Components(i)))
                    adapter->SetAction(c.choice);
            // Goes forward until the task can be accepted. The second condition ends the loop on a
            // page that cannot be left, and with a single valid page there is no step at all.
            while (!wizard->DoItButton()->isEnabled() && wizard->NextButton()->isEnabled())
                wizard->NextButton()->click();
            wizard->DoItButton()->click();
        });
        TFactoryData data;
        data.TaskClass = TNotingImporter::StaticClassInfo();
        data.Bus = bus.get();
        data.Target = customers;
        data.RunOnly = c.runOnly;
        data.OfferRun = c.offerRun;
        ASSERT_TRUE(GetTaskFactory()->RunWizard(data));
        // Run only shows the task's page alone, 1. Otherwise there are 2 pages, and offering a run
        // adds the one with the choice, which makes 3.
        EXPECT_EQ(pages, c.runOnly ? 1 : (c.offerRun ? 3 : 2));
        // The whole list is compared, so a second run fails as well as a missing one. For "keep
        // and run" it must be one entry, false; for "keep only" it must be empty.
        EXPECT_EQ(TNotingImporter::Runs, c.ran ? QList<bool>{c.transient} : QList<bool>{});
        // The task is looked at through data.Task only where it is kept; for a transient run the
        // noted flag is the evidence.
        if (!c.transient) {
            ASSERT_TRUE(data.Task);
            EXPECT_FALSE(data.Task->Transient());
            EXPECT_EQ(customers->Style()->ToolMenu()->IndexOfComponent(data.Task) >= 0,
                      c.inToolMenu);
        }
        // Events posted while this wizard was closing are delivered now, before the next case
        // opens another one.
        QCoreApplication::sendPostedEvents();
    }
}

TEST_F(ObjectFactoriesTest, BusFileTasksShowTheirOwnRowsOnTheirFirstPage)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_TRUE(customers);
    const struct {
        TClass cls;
        QStringList rows;
    } cases[] = {
        {TZQMUpdater::StaticClassInfo(), {"IncSubdirs", "EtalonPath", "TargetPath"}},
        {TZQMImporter::StaticClassInfo(), {"SourceFile"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cls->ClassName.toStdString());
        QStringList rows, readOnly, required;
        WhenModal([&](QWidget *dialog) {
            auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
            ASSERT_TRUE(wizard);
            auto *page = dynamic_cast<TPropDialog *>(wizard->PageForm(0));
            ASSERT_TRUE(page);
            for (const auto &row : page->PropForm()->Rows()) {
                rows << row->Proxy()->GetName();
                // This is the read-only state of the property proxy. The field tests below read
                // ForceReadOnly instead, which is a flag of the row.
                if (row->Proxy()->IsReadOnly()) readOnly << row->Proxy()->GetName();
                if (row->Required) required << row->Proxy()->GetName();
            }
            wizard->CancelButton()->click();
        });
        TFactoryData data;
        data.TaskClass = c.cls;
        data.Bus = bus.get();
        data.Target = customers;
        EXPECT_FALSE(GetTaskFactory()->RunWizard(data));
        EXPECT_EQ(rows, c.rows) << "the task's own page, not its common task rows";
        // What remains after taking out the switch is the list of paths: EtalonPath and TargetPath
        // for the updater, SourceFile for the importer. The same list serves both checks, as a
        // path is read-only to typing and required at once.
        QStringList paths = c.rows;
        paths.removeAll(QStringLiteral("IncSubdirs"));
        EXPECT_EQ(readOnly, paths) << "file and folder names are picked";
        EXPECT_EQ(required, paths);
        QCoreApplication::sendPostedEvents();
    }
}

TEST_F(ObjectFactoriesTest, TheFieldChoicesAreTheTypeNamesThenDigestAndDbProc)
{
    const QStringList items = TFieldAdapter::FieldTypeItems();
    // The total is 1 for "-", 37 type names at 1 to 37, Digest and DbProc at 38 and 39, and six
    // picture fields at 40 to 45. A new type name would move all the positions checked after it.
    ASSERT_EQ(items.size(), 46);
    EXPECT_EQ(items.first(), QStringLiteral("-"));
    EXPECT_EQ(items.at(1), QStringLiteral("String"));
    EXPECT_EQ(items.at(37), QStringLiteral("FMTBcdField"));
    EXPECT_EQ(items.at(38), QStringLiteral("Digest"));
    EXPECT_EQ(items.at(39), QStringLiteral("DbProc"));
    // Then the fields drawn as pictures.
    EXPECT_EQ(items.mid(40),
              (QStringList{"Diagram", "BarCode", "Glyph", "Percent", "Gauge", "Gantt"}));
    TFieldAdapter adapter;
    TStringList offered;
    adapter.GetFieldTypeItems(&offered);
    EXPECT_EQ(offered.Count(), 45) << "the \"-\" entry is not offered";
    EXPECT_TRUE(adapter.Calculated()) << "calculated on creation";

    // The lower-case "gantt" shows that letter case does not matter in the lookup. An empty name,
    // the "-" entry and an unknown name all give a null class, so a caller has to expect null.
    const struct {
        const char *type;
        TClass cls;
    } classes[] = {
        {"Digest", TDigestField::StaticClassInfo()},
        {"DbProc", TDBProcField::StaticClassInfo()},
        {"Diagram", TDiagramField::StaticClassInfo()},
        {"gantt", TGanttField::StaticClassInfo()},
        {"String", TStringField::StaticClassInfo()},
        {"Integer", TIntegerField::StaticClassInfo()},
        {"", nullptr},
        {"-", nullptr},
        {"Nonsense", nullptr},
    };
    for (const auto &c : classes)
        EXPECT_EQ(TFieldAdapter::FieldClassOf(QString::fromLatin1(c.type)), c.cls) << c.type;
}

TEST_F(ObjectFactoriesTest, CreateFieldShowsItsDialogAndAddsTheChosenField)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_TRUE(customers);
    QString caption;
    QStringList rows;
    WhenModal([&](QWidget *dialog) {
        auto *d = dynamic_cast<TPropDialog *>(dialog);
        ASSERT_TRUE(d);
        caption = d->windowTitle();
        for (const auto &row : d->PropForm()->Rows()) rows << row->Proxy()->GetName();
        // The user picks a diagram, names it and commits.
        auto *adapter = dynamic_cast<TFieldAdapter *>(d->PropForm()->Instance);
        // The values go straight into the adapter behind the form, not through the row editors.
        // The factory builds the field from this adapter once the dialog is committed with 1.
        adapter->SetFieldName(QStringLiteral("Chart"));
        adapter->SetFieldType(QStringLiteral("String"));
        d->SetModalResult(1);
    });
    // Only the node is filled in; on success CreateField puts the new field's extension into Ext.
    TFieldData data;
    data.Node = customers;
    ASSERT_TRUE(GetFieldFactory()->CreateField(data));
    EXPECT_EQ(caption, QStringLiteral("Create Field"));
    EXPECT_EQ(rows, (QStringList{"Size", "Calculated", "FieldName", "FieldType"}));
    ASSERT_TRUE(data.Ext);
    TField *field = customers->DataSet()->FindField(QStringLiteral("Chart"));
    ASSERT_TRUE(field);
    EXPECT_EQ(data.Ext->Field(), field);
    // The type name set in the dialog was String, and FieldClassOf maps that to TStringField.
    EXPECT_TRUE(dynamic_cast<TStringField *>(field));
    // The adapter starts out as calculated and the dialog left that alone, so the new field must
    // not be a stored data field.
    EXPECT_NE(field->FieldKind(), fkData);
    EXPECT_TRUE(field->Visible());
}

TEST_F(ObjectFactoriesTest, RecreateAsKeepsNameSizeAndKindAndChangesTheClass)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_TRUE(customers);
    // Here the adapter is filled without a dialog and handed to AddFieldOf, which gives the test a
    // known field to remake.
    TFieldAdapter made;
    made.SetFieldName(QStringLiteral("Bars"));
    made.SetFieldType(QStringLiteral("String"));
    made.SetSize(30);
    TFieldExt *ext = TFieldFactory::AddFieldOf(customers, made);
    ASSERT_TRUE(ext);
    bus->EnterDesign(); // the designer remakes fields
    QStringList readOnly;
    WhenModal([&](QWidget *dialog) {
        auto *d = dynamic_cast<TPropDialog *>(dialog);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Recreate as"));
        auto *adapter = dynamic_cast<TFieldAdapter *>(d->PropForm()->Instance);
        // The adapter of this dialog comes filled from the existing field: the name, the size of
        // 30 and the calculated flag are those given to AddFieldOf above.
        EXPECT_EQ(adapter->FieldName(), QStringLiteral("Bars"));
        EXPECT_EQ(adapter->Size(), 30);
        EXPECT_TRUE(adapter->Calculated());
        // Of the four rows the create dialog has, three must be locked here, which leaves
        // FieldType as the one thing to change.
        for (const auto &row : d->PropForm()->Rows())
            if (row->ForceReadOnly) readOnly << row->Proxy()->GetName();
        adapter->SetFieldType(QStringLiteral("Digest"));
        d->SetModalResult(1);
    });
    TFieldData data;
    data.Node = customers;
    data.Ext = ext;
    ASSERT_TRUE(GetFieldFactory()->RecreateAs(data));
    EXPECT_EQ(readOnly, (QStringList{"Size", "Calculated", "FieldName"}));
    // Remaking puts an object of another class in place of the old field, so the field is looked
    // up again by its name. A TField pointer taken before RecreateAs must not be used afterwards;
    // the extension in data.Ext must point to the new object.
    TField *field = customers->DataSet()->FindField(QStringLiteral("Bars"));
    ASSERT_TRUE(field);
    EXPECT_TRUE(dynamic_cast<TDigestField *>(field));
    EXPECT_EQ(data.Ext->Field(), field);
    EXPECT_TRUE(IsCustomField(field));
}

TEST_F(ObjectFactoriesTest, ADiagramEditsInItsWizardWithTheFieldAndItsItems)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_TRUE(customers);
    TFieldAdapter made;
    made.SetFieldName(QStringLiteral("Mix"));
    made.SetFieldType(QStringLiteral("Diagram"));
    TFieldExt *ext = TFieldFactory::AddFieldOf(customers, made);
    ASSERT_TRUE(ext);
    auto *diagram = dynamic_cast<TDiagramField *>(ext->Field());
    ASSERT_TRUE(diagram);
    // A new diagram may already have data fields, so the count is taken as a base and the check at
    // the end asks for one more.
    const int items = diagram->DataFields()->Count();
    QString caption;
    QStringList titles;
    bool fieldPage = false;
    QStringList rows;
    QStringList fixedRows, requiredRows;
    WhenModal([&](QWidget *dialog) {
        auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
        ASSERT_TRUE(wizard);
        caption = wizard->windowTitle();
        ASSERT_EQ(wizard->PageCount(), 2);
        auto *page = dynamic_cast<TPropDialog *>(wizard->PageForm(0));
        // The page's instance is compared with the field by address, so a page that edited a copy
        // would fail.
        fieldPage = page && page->PropForm()->Instance == diagram;
        ASSERT_TRUE(page);
        for (const auto &row : page->PropForm()->Rows()) {
            rows << row->Proxy()->GetName();
            if (row->ForceReadOnly) fixedRows << row->Proxy()->GetName();
            if (row->Required) requiredRows << row->Proxy()->GetName();
        }
        // The tip bar is read before and after the step to the second page. The two texts must
        // differ, which shows that the title follows the page.
        titles << wizard->TipBar()->text();
        wizard->NextButton()->click();
        titles << wizard->TipBar()->text();
        auto *collector = dynamic_cast<TCollector *>(wizard->PageForm(1));
        ASSERT_TRUE(collector);
        // Triggers the collector's own add action, which adds one data field link, and accepts the
        // wizard from the second page.
        collector->AddAction()->trigger();
        wizard->DoItButton()->click();
    });
    TFieldData data;
    data.Node = customers;
    data.Ext = ext;
    ASSERT_TRUE(GetFieldFactory()->EditField(data));
    EXPECT_EQ(caption, QStringLiteral("Column - Editing"));
    EXPECT_TRUE(fieldPage) << "the first page edits the diagram field itself";
    // The field's page, not every published property: no data field list, no read-only flag.
    EXPECT_EQ(rows,
              QStringList({"DisplayLabel", "FieldName", "Scale", "Width", "Height", "Color"}));
    EXPECT_EQ(fixedRows, QStringList({"FieldName"}));
    EXPECT_EQ(requiredRows, QStringList({"DisplayLabel", "FieldName", "Scale"}));
    EXPECT_EQ(titles.size(), 2);
    EXPECT_NE(titles.value(0), titles.value(1));
    EXPECT_EQ(diagram->DataFields()->Count(), items + 1) << "the items page edits its links";
}

} // namespace

// The timer and the message task edit as script tasks: the task's page and its script.
TEST_F(ObjectFactoriesTest, TimersAndMessageTasksEditInTheScriptWizard)
{
    // No node is passed for these tasks, and the wizard is cancelled. The component count taken
    // before must therefore be the same afterwards for both classes.
    for (TClass cls : {TTaskTimer::StaticClassInfo(), TMailSlot::StaticClassInfo()}) {
        int pages = 0;
        WhenModal([&](QWidget *dialog) {
            auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
            ASSERT_TRUE(wizard);
            pages = wizard->PageCount();
            wizard->CancelButton()->click();
        });
        TProTask *task = nullptr;
        const int before = bus->ComponentCount();
        EXPECT_FALSE(GetTaskFactory()->EditTask(bus.get(), nullptr, task, cls));
        EXPECT_EQ(pages, 2) << cls->ClassName.toStdString();
        EXPECT_EQ(bus->ComponentCount(), before);
    }
}

// A new spy is kept and started only on OK; the wizard shows the task's page and the spy page.
TEST_F(ObjectFactoriesTest, ANewSpyIsKeptAndStartedOnOkOnly)
{
    // Cancel goes first and must leave the bus as it was; the base count is taken anew in each
    // pass, so the OK pass can ask for exactly one component more.
    for (bool ok : {false, true}) {
        const int before = bus->ComponentCount();
        QString caption;
        int pages = 0;
        QStringList spyRows;
        WhenModal([&](QWidget *dialog) {
            auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
            ASSERT_TRUE(wizard);
            caption = wizard->windowTitle();
            pages = wizard->PageCount();
            // The spy page is found by its object name, wherever it sits in the wizard. If it is
            // missing, spyRows stays empty and the row checks below fail without a null pointer
            // being used.
            auto *page = wizard->findChild<TPropDialog *>(QStringLiteral("ServicePropsDlg"));
            if (page)
                for (const auto &row : page->PropForm()->Rows())
                    if (row->Proxy()) spyRows << row->Proxy()->GetPath();
            if (ok) {
                wizard->NextButton()->click();
                wizard->DoItButton()->click();
            } else {
                wizard->CancelButton()->click();
            }
        });
        TProTask *task = nullptr;
        EXPECT_EQ(
            GetTaskFactory()->EditTask(bus.get(), nullptr, task, TSerialSpy::StaticClassInfo()),
            ok);
        EXPECT_EQ(caption, QStringLiteral("SerialSpy - New"));
        EXPECT_EQ(pages, 2);
        // On a string list startsWith compares the whole first element, so PortName must be the
        // first row of the page.
        EXPECT_TRUE(spyRows.startsWith(QStringLiteral("PortName")))
            << spyRows.join(',').toStdString();
        EXPECT_TRUE(spyRows.contains(QStringLiteral("Automation")));
        EXPECT_TRUE(spyRows.contains(QStringLiteral("TargetNode")));
        EXPECT_FALSE(spyRows.contains(QStringLiteral("Title"))) << "that is the task's page";
        if (!ok) {
            EXPECT_EQ(task, nullptr);
            EXPECT_EQ(bus->ComponentCount(), before);
            continue;
        }
        auto *spy = dynamic_cast<TSerialSpy *>(task);
        ASSERT_TRUE(spy);
        EXPECT_EQ(spy->Owner(), bus.get());
        EXPECT_TRUE(spy->Active()) << "started after OK";
        EXPECT_EQ(bus->ComponentCount(), before + 1);
    }
}

// An existing spy is stopped while a copy of it is edited; OK brings the copy's settings over,
// cancel keeps the task as it was; either way it runs again and the copy is gone.
TEST_F(ObjectFactoriesTest, AnExistingSpyIsEditedThroughACopy)
{
    auto *spy = new TBarcodeScanner(bus.get());
    spy->SetName(QStringLiteral("Scanner"));
    spy->NewGUID();
    spy->SetActive(true);
    ASSERT_TRUE(spy->Active());
    const int before = bus->ComponentCount();
    // The order matters: the cancel pass must find psaSearch untouched after the copy was set to
    // psaInsert, and the OK pass then turns the spy to psaInsert. The other way round, the value
    // left by OK would hide whether cancel kept the old one.
    for (bool ok : {false, true}) {
        bool runningMeanwhile = true;
        // Kept beyond the dialog for its address alone. The copy is gone by the time EditTask
        // returns, so it must not be dereferenced after that.
        TBarcodeScanner *copy = nullptr;
        WhenModal([&](QWidget *dialog) {
            auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
            ASSERT_TRUE(wizard);
            runningMeanwhile = spy->Active();
            // While the wizard is open the copy is a task of the same bus, so it is the scanner in
            // the task list that is not the spy itself.
            for (TProTask *task : bus->Tasks())
                if (auto *scanner = dynamic_cast<TBarcodeScanner *>(task); scanner && task != spy)
                    copy = scanner;
            ASSERT_TRUE(copy);
            EXPECT_EQ(copy->PortName(), QStringLiteral("Keyboard Wedge"));
            copy->SetAutomation(psaInsert);
            if (ok) {
                wizard->NextButton()->click();
                // Lets the page just opened be laid out and painted, so that the picture shows it
                // and not the state before the step.
                QCoreApplication::processEvents();
                EXPECT_TRUE(SaveScreenshot(wizard->grab(), QStringLiteral("service_wizard.png")));
                wizard->DoItButton()->click();
            } else {
                wizard->CancelButton()->click();
            }
        });
        TProTask *task = nullptr;
        EXPECT_EQ(GetTaskFactory()->EditTask(bus.get(), nullptr, task, nullptr, spy), ok);
        EXPECT_FALSE(runningMeanwhile);
        EXPECT_NE(copy, spy);
        EXPECT_EQ(spy->Automation(), ok ? psaInsert : psaSearch);
        EXPECT_TRUE(spy->Active()) << "started again";
        EXPECT_EQ(bus->ComponentCount(), before) << "the copy is gone";
        // The original object must still answer to its name: OK copies settings into it and does
        // not put the copy in its place, so pointers to the spy stay valid.
        EXPECT_EQ(bus->FindComponent(QStringLiteral("Scanner")), spy);
    }
}

// The task menu and the wizard choose their items, the edit guide its nodes, on a two-list page
// after the task's own; the chosen list is theirs on OK only. Each page is pictured.
TEST_F(ObjectFactoriesTest, RollsAndEditGuidesChooseTheirLinksOnTheirSecondPage)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_TRUE(customers);
    // The menu and the wizard task need something to choose from, so two titled tasks are put on
    // the bus first.
    for (const char *name : {"First", "Second"}) {
        auto *task = new TTask(bus.get());
        task->SetName(QString::fromLatin1(name));
        task->SetTitle(QString::fromLatin1(name));
        task->NewGUID();
    }
    // TWizard is a task class here; the dialog is TWizardDlg. A null shot means that no picture is
    // taken for the class.
    struct Case {
        TClass cls;
        const char *shot;
    } cases[] = {{TTaskMenu::StaticClassInfo(), "task_list_wizard.png"},
                 {TWizard::StaticClassInfo(), nullptr},
                 {TEditGuide::StaticClassInfo(), "edit_guide_wizard.png"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cls->ClassName.toStdString());
        for (bool ok : {false, true}) {
            QString chosen;
            WhenModal([&](QWidget *dialog) {
                auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
                ASSERT_TRUE(wizard);
                ASSERT_EQ(wizard->PageCount(), 2);
                // A fixed size keeps the picture independent of the size the wizard would open
                // with.
                wizard->resize(640, 420);
                wizard->NextButton()->click();
                QCoreApplication::processEvents();
                auto *page = dynamic_cast<TDualListDlg *>(wizard->PageForm(1));
                ASSERT_TRUE(page);
                // The two-list dialog has an OK button of its own; inside the wizard it must be
                // hidden, as the wizard's buttons decide.
                EXPECT_TRUE(page->DoItButton()->isHidden());
                ASSERT_GT(page->SecondList()->Count(), 0);
                // The second list holds what can be chosen and the first what is chosen. Moving
                // one entry must give a count of 1, which also shows that a new task starts with
                // nothing chosen.
                page->SecondList()->SetItemIndex(0);
                page->MoveLeft();
                ASSERT_EQ(page->FirstList()->Count(), 1);
                // The text is copied while the page still exists; after OK it is compared with the
                // caption of the one link in the task.
                chosen = page->FirstList()->Item(0)->text(0);
                if (ok && c.shot)
                    EXPECT_TRUE(SaveScreenshot(wizard->grab(), QString::fromLatin1(c.shot)));
                (ok ? wizard->DoItButton() : wizard->CancelButton())->click();
            });
            TProTask *task = nullptr;
            EXPECT_EQ(GetTaskFactory()->EditTask(bus.get(), customers, task, c.cls), ok);
            if (!ok) {
                EXPECT_EQ(task, nullptr);
                continue;
            }
            ASSERT_TRUE(task);
            TLinkCollection *links = nullptr;
            // The chosen links live in different classes: in TTaskRoll for the menu and the
            // wizard, in TEditGuide for the guide. A task that is neither leaves links null and
            // stops the test at the check below.
            if (auto *roll = dynamic_cast<TTaskRoll *>(task)) links = roll->Items();
            if (auto *guide = dynamic_cast<TEditGuide *>(task)) links = guide->Items();
            ASSERT_TRUE(links);
            ASSERT_EQ(links->Count(), 1);
            EXPECT_EQ(links->ComponentCaption(links->GetComponent(0)), chosen);
            EXPECT_GE(customers->Style()->ToolMenu()->IndexOfComponent(task), 0);
        }
    }
}

// The fill-out form chooses the fields of its node (those it has come chosen); OK keeps the
// chosen names as its field list, Cancel keeps the list it had.
TEST_F(ObjectFactoriesTest, AFillOutFormChoosesItsFieldsFromItsNode)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_TRUE(customers);
    auto *form = new TFillOutForm(bus.get());
    form->SetName(QStringLiteral("Form1"));
    form->NewGUID();
    const QString first = customers->DataSet()->Fields()[0]->FieldName();
    const QString second = customers->DataSet()->Fields()[1]->FieldName();
    // The form comes with one field already chosen, so the page has something to show as preset
    // and cancel has a list to keep.
    form->FieldList()->SetText(first);
    for (bool ok : {false, true}) {
        int preset = -1;
        WhenModal([&](QWidget *dialog) {
            auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
            ASSERT_TRUE(wizard);
            ASSERT_EQ(wizard->PageCount(), 2);
            wizard->resize(640, 420);
            wizard->NextButton()->click();
            QCoreApplication::processEvents();
            auto *page = dynamic_cast<TFieldListDlg *>(wizard->PageForm(1));
            ASSERT_TRUE(page);
            preset = page->DstList()->Count();
            // Selecting an index makes SelectedField follow it, so the list is walked until the
            // second field's name comes up. The search stops right after AddSelected, since one
            // field is wanted and adding it may change the list being walked.
            for (int i = 0; i < page->SrcList()->Count(); ++i) {
                page->SrcList()->SetItemIndex(i);
                if (page->SrcList()->SelectedField() &&
                    page->SrcList()->SelectedField()->FieldName() == second) {
                    page->AddSelected();
                    break;
                }
            }
            if (ok)
                EXPECT_TRUE(
                    SaveScreenshot(wizard->grab(), QStringLiteral("fill_out_form_wizard.png")));
            (ok ? wizard->DoItButton() : wizard->CancelButton())->click();
        });
        TProTask *task = nullptr;
        EXPECT_EQ(GetTaskFactory()->EditTask(bus.get(), customers, task, nullptr, form), ok);
        // This holds in both passes because cancel goes first and leaves the list with one field.
        // After an OK pass the preset would be 2.
        EXPECT_EQ(preset, 1) << "the field the form had is chosen";
        // The order counts too: the added field comes after the one the form already had.
        EXPECT_EQ(form->FieldList()->ToStringList(),
                  ok ? QStringList({first, second}) : QStringList({first}));
    }
}

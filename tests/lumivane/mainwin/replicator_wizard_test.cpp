// The replicator wizard in the shop window: a data file dropped on the customers copies its rows
// into the table through the wizard, and the task factory runs the wizard for replicators.
#include "shop_bus_fixture.h"

#include "lumivane/designer/field_map_dialog.h"
#include "lumivane/designer/object_factories.h"
#include "lumivane/designer/open_table_dialog.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/foundation/clipboard_copy.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/foundation/window_messages.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/mainwin/replicator_wizard.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/office/file_exports.h"
#include "lumivane/office/office_services.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/tasks/replicator_tasks.h"
#include "lumivane/views/clip_man.h"
#include "platform/db/fields.h"
#include "tests/screenshots.h"
#include "tests/when_modal.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QDeadlineTimer>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

/// Runs `answer` on the next wizard shown.
void WhenWizard(std::function<void(TWizardDlg *)> answer)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        auto *wizard = dynamic_cast<TWizardDlg *>(QApplication::activeModalWidget());
        if (!wizard || !wizard->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        answer(wizard);
    });
    timer->start();
}

/// Chooses the run, maps the fields of the same names and finishes the wizard.
void RunThroughWizard(TWizardDlg *wizard, TTAAction action)
{
    for (int i = 0; i < wizard->ComponentCount(); ++i)
        if (auto *adapter = dynamic_cast<TTaskAdapter *>(wizard->Components(i)))
            adapter->SetAction(action);
    for (int guard = 0; guard < 10; ++guard) {
        if (auto *map = dynamic_cast<TFieldMapDlg *>(wizard->PageForm(wizard->CurrentPage())))
            if (!map->FieldGrid()->HasMapped()) map->AddByNamesAction()->trigger();
        if (wizard->DoItButton()->isEnabled() || !wizard->NextButton()->isEnabled()) break;
        wizard->NextButton()->click();
    }
    wizard->DoItButton()->click();
}

class ReplicatorWizardTest : public ShopWindowTest {
protected:
    void SetUp() override
    {
        ShopWindowTest::SetUp();
        if (HasFatalFailure()) return;
        m_savedSlots = IntegrationServices();
        InstallOfficeServices();
        InstallClipboardCopyService();
        prompts->Catalogue().Add(QStringLiteral("50024=stopped\n%s\n%s"));
    }
    void TearDown() override
    {
        IntegrationServices() = m_savedSlots;
        ClipboardCopyService() = {};
        FreeTaskFactory();
        ShopWindowTest::TearDown();
    }
    /// A client data file of customers.
    QString WriteCustomers(const QString &name, const std::vector<QVariantList> &rows)
    {
        TClientTable table(nullptr);
        table.FieldDefs().Add(QStringLiteral("name"), ftString, 40);
        table.FieldDefs().Add(QStringLiteral("id"), ftInteger);
        table.FieldDefs().Add(QStringLiteral("city"), ftString, 40);
        table.CreateDataSet();
        for (const QVariantList &row : rows) table.AppendRecord(row);
        const QString path = Root(QStringLiteral("docs/") + name);
        table.SaveToFile(path);
        return path;
    }
    QStringList Customers()
    {
        TConnectParams params;
        params[QStringLiteral("PATH")] = Root("docs/shop.sqlite");
        auto conn = FindSqlDriver(QStringLiteral("SQLITE"))->Connect(params);
        auto st = conn->Prepare(QStringLiteral("SELECT id, name, city FROM customers ORDER BY id"));
        st->Execute();
        QStringList rows;
        while (st->Fetch())
            rows << QStringLiteral("%1 %2 %3")
                        .arg(st->Value(0).toString(), st->Value(1).toString(),
                             st->Value(2).toString());
        return rows;
    }
    /// Serves the queue until the condition holds (a minute at most).
    static bool ServeUntil(const std::function<bool()> &done)
    {
        QDeadlineTimer deadline(60000);
        while (!done()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return true;
    }

    TIntegrationServiceSlots m_savedSlots;
};

} // namespace

// A client data file dropped on the customers opens the wizard with the file as source and the
// node as target; run once, its rows reach the table and no replicator is kept.
TEST_F(ReplicatorWizardTest, ADroppedDataFileCopiesThroughTheWizard)
{
    const QString file = WriteCustomers(QStringLiteral("new customers.xml"),
                                        {{QStringLiteral("Elm Oy"), 5, QStringLiteral("Pori")},
                                         {QStringLiteral("Fir AB"), 6, QStringLiteral("Umea")}});
    QString caption;
    WhenWizard([&](TWizardDlg *wizard) {
        caption = wizard->windowTitle();
        RunThroughWizard(wizard, tskExec);
    });
    auto *drop = new TWindowMessageEvent(0x8066, 0, 0);
    drop->Subject = customers;
    drop->Files = {file};
    PostWindowMessage(window, drop);
    ASSERT_TRUE(ServeUntil([&] { return Customers().size() == 6; }));
    // The one question: whether the shop bus, from a folder the user has not trusted, may run
    // tasks (the prompter's default answer lets it).
    for (const auto &record : prompts->Records)
        if (!record.Text.contains(QStringLiteral("trusted place")))
            ADD_FAILURE() << record.Text.toStdString();
    EXPECT_EQ(caption, QStringLiteral("Replicator - New"));
    EXPECT_EQ(Customers(),
              (QStringList{"1 Alder & Sons Oslo", "2 Birch Trading Turku", "3 Cedar Works Tartu",
                           "4 Dogwood Ltd Riga", "5 Elm Oy Pori", "6 Fir AB Umea"}));
    // Run once: not kept in the node's tool menu, and gone once its run is over.
    for (int i = 0; i < customers->Style()->ToolMenu()->Count(); ++i)
        EXPECT_EQ(dynamic_cast<TReplicator *>(customers->Style()->ToolMenu()->GetComponent(i)),
                  nullptr);
    const auto replicators = [this] {
        int count = 0;
        for (int i = 0; i < bus->ComponentCount(); ++i)
            count += dynamic_cast<TReplicator *>(bus->Components(i)) ? 1 : 0;
        return count;
    };
    EXPECT_TRUE(ServeUntil([&] { return replicators() == 0; }));
    EXPECT_TRUE(bus->TaskStack().isEmpty());
}

// Made through the task factory and kept, the replicator joins the node's tool menu with the
// source, target, keys and mapping the wizard set, and the wizard's bindings are undone; each
// page is pictured on the way.
TEST_F(ReplicatorWizardTest, TheFactoryMakesAKeptReplicator)
{
    // The shown window has registered the wizard.
    ASSERT_TRUE(GetTaskFactory()->IsRegistered(TReplicator::StaticClassInfo()));
    const QString file = WriteCustomers(QStringLiteral("more.xml"),
                                        {{QStringLiteral("Elm Oy"), 1, QStringLiteral("Pori")}});
    std::vector<QImage> pages;
    QStringList titles;
    int sourceRows = -1;
    int widthRows = 0;
    WhenWizard([&](TWizardDlg *wizard) {
        wizard->resize(760, 520);
        for (int guard = 0; guard < 10; ++guard) {
            QCoreApplication::processEvents();
            QWidget *page = wizard->PageForm(wizard->CurrentPage());
            if (auto *map = dynamic_cast<TFieldMapDlg *>(page))
                if (!map->FieldGrid()->HasMapped()) map->AddByNamesAction()->trigger();
            if (auto *records = dynamic_cast<TKestrom *>(page))
                if (TDataSet *source = records->MainDataBus()->GetFirstTable())
                    sourceRows = source->RecordCount();
            // A property page's rows reach across the wizard's width, not the width the page
            // had before it was placed.
            if (auto *props = dynamic_cast<TPropDialog *>(page)) {
                TPropForm *form = props->PropForm();
                const int right = form->Display()->width() - form->Margin;
                for (const auto &row : form->Rows()) {
                    if (row->FixedWidth || !row->Control() || row->Control()->isHidden() ||
                        (row->Button() && !row->Button()->isHidden()))
                        continue;
                    ++widthRows;
                    EXPECT_EQ(row->Control()->geometry().right() + 1, right)
                        << row->Control()->objectName().toStdString();
                }
            }
            for (int i = 0; i < wizard->ComponentCount(); ++i)
                if (auto *adapter = dynamic_cast<TTaskAdapter *>(wizard->Components(i)))
                    adapter->SetAction(tskSave);
            pages.push_back(wizard->grab().toImage());
            titles << wizard->TipBar()->text();
            if (!wizard->NextButton()->isEnabled() || wizard->AtLast()) break;
            wizard->NextButton()->click();
        }
        wizard->DoItButton()->click();
    });
    TFactoryData data;
    data.TaskClass = TReplicator::StaticClassInfo();
    data.Bus = bus;
    data.Target = customers;
    data.Text = file;
    data.OfferRun = true;
    ASSERT_TRUE(GetTaskFactory()->RunWizard(data));
    auto *replicator = dynamic_cast<TReplicator *>(data.Task);
    ASSERT_NE(replicator, nullptr);
    EXPECT_FALSE(replicator->Transient());
    EXPECT_EQ(replicator->Target(), customers);
    EXPECT_EQ(replicator->SourcePath(), file);
    EXPECT_EQ(replicator->KeyFields(), QStringLiteral("id"));
    // The key is the database's to give: it is no target of the map.
    EXPECT_EQ(replicator->Mappings()->ToStringList(), (QStringList{"name=name", "city=city"}));
    EXPECT_GE(customers->Style()->ToolMenu()->IndexOfComponent(replicator), 0);
    EXPECT_EQ(Customers().size(), 4) << "saved, not run";
    EXPECT_TRUE(replicator->OnSourceChanged == nullptr) << "the wizard's bindings are undone";
    EXPECT_EQ(replicator->SourceBus(), nullptr);
    EXPECT_EQ(sourceRows, 1) << "the source records page shows the file";
    EXPECT_GT(widthRows, 0) << "a property page was looked at";
    ASSERT_GE(pages.size(), 5u) << titles.join(QLatin1Char('|')).toStdString();
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_GT(SampledColours(pages[i]), 4) << i;
        EXPECT_TRUE(SaveScreenshot(pages[i],
                                   QStringLiteral("replicator_wizard_page%1.png").arg(int(i) + 1)));
    }

    // A second wizard on it edits the same task; cancelled, the task stays as it was.
    WhenWizard([](TWizardDlg *wizard) { wizard->CancelButton()->click(); });
    TFactoryData again;
    again.TaskClass = TReplicator::StaticClassInfo();
    again.Bus = bus;
    again.Target = customers;
    again.Task = replicator;
    EXPECT_FALSE(GetTaskFactory()->RunWizard(again));
    EXPECT_EQ(again.Task, replicator);
    EXPECT_EQ(bus->FindTaskByName(replicator->Name()), replicator);
    EXPECT_EQ(replicator->SourcePath(), file);
    EXPECT_EQ(replicator->Mappings()->Count(), 2);
    EXPECT_EQ(replicator->SourceBus(), nullptr);
}

namespace {

/// The text row of a replicator page by its place (0 source, 1 target).
TPropDef *ReplicatorRow(TWizardDlg *wizard, int index)
{
    auto *page = dynamic_cast<TPropDialog *>(wizard->PageForm(0));
    if (!page || int(page->PropForm()->Rows().size()) <= index) return nullptr;
    return page->PropForm()->Rows()[size_t(index)].get();
}

/// Names a file in a text row as the user does: typing is blocked, so the row's "..." button
/// opens the table choice, whose own "..." opens the file dialog; the file is chosen there and
/// the choice confirmed. False when a step is missing or the row shows another file.
bool PickInto(TPropDef *row, const QString &file)
{
    auto *edit = qobject_cast<QLineEdit *>(row->Control());
    if (!edit || !edit->isReadOnly() || !row->Button()) return false;
    bool chosen = false;
    // One poller per dialog: a timer does not fire again while its own handler runs, and the
    // file dialog shows from within the table choice's handler.
    const auto poll = [](QTimer &timer, std::function<bool(QWidget *)> answer) {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&timer, answer] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (dialog && dialog->isVisible() && answer(dialog)) timer.stop();
        });
        timer.start();
    };
    QTimer fileTimer, tableTimer;
    poll(fileTimer, [&file](QWidget *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        if (!files) return false;
        ChooseInFileDialog(files, file);
        return true;
    });
    poll(tableTimer, [&](QWidget *dialog) {
        auto *tables = dynamic_cast<TOpenTableDlg *>(dialog);
        if (!tables) return false;
        tables->OpenButton()->click(); // the file dialog is answered while it shows
        chosen = tables->TableName()->text() == file;
        tables->DoItButton()->click();
        return true;
    });
    row->Button()->click();
    // The row shows the path as the bus keeps it, its folder by macro.
    return chosen && edit->text().endsWith(QLatin1Char('/') + QFileInfo(file).fileName());
}

/// The main window's Data menu item of that name, its states brought up to date as the menu
/// opens.
QAction *DataMenuItem(TKestrom *window, const char *name)
{
    auto *item = window->findChild<QAction *>(QString::fromLatin1(name));
    if (!item) return nullptr;
    if (auto *menu = qobject_cast<QMenu *>(item->parent())) emit menu->aboutToShow();
    return item;
}

} // namespace

// "Import" of the Data menu runs the wizard into the selected node: the source is the user's to
// name, the target is the node; run once, the file's rows reach the table.
TEST_F(ReplicatorWizardTest, TheDataMenusImportCopiesAFileIntoTheSelectedNode)
{
    const QString file = WriteCustomers(QStringLiteral("imported.xml"),
                                        {{QStringLiteral("Gum Co"), 9, QStringLiteral("Bergen")}});
    window->activateWindow();
    window->DetailGrid()->setFocus();
    QCoreApplication::processEvents();
    QAction *import = DataMenuItem(window, "mi_Import");
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(import->text(), QStringLiteral("Import"));
    ASSERT_TRUE(import->isVisible());
    ASSERT_TRUE(import->isEnabled()) << "a data view shows a node that takes rows";
    bool sourceOffered = false;
    bool targetOffered = true;
    bool picked = false;
    bool pageValid = true;
    QImage page;
    WhenWizard([&](TWizardDlg *wizard) {
        TPropDef *source = ReplicatorRow(wizard, 0);
        TPropDef *target = ReplicatorRow(wizard, 1);
        if (!source || !target) {
            ADD_FAILURE() << "no replicator page";
            wizard->CancelButton()->click();
            return;
        }
        sourceOffered = source->Button() != nullptr;
        targetOffered = target->Button() != nullptr;
        pageValid = source->Form()->IsValid();
        picked = PickInto(source, file);
        wizard->resize(640, 420);
        QCoreApplication::processEvents();
        page = wizard->grab().toImage();
        RunThroughWizard(wizard, tskExec);
    });
    import->trigger();
    EXPECT_TRUE(sourceOffered) << "the source is the user's to name";
    EXPECT_FALSE(targetOffered) << "the node is the target";
    EXPECT_FALSE(pageValid) << "a source is required";
    EXPECT_TRUE(picked) << "the source row's dialog names the file";
    EXPECT_GT(SampledColours(page), 4);
    EXPECT_TRUE(SaveScreenshot(page, QStringLiteral("replicator_transfer_page.png")));
    ASSERT_TRUE(ServeUntil([&] { return Customers().size() == 5; }));
    EXPECT_EQ(Customers().last(), QStringLiteral("5 Gum Co Bergen"));
    EXPECT_TRUE(ServeUntil([&] { return bus->TaskStack().isEmpty(); }));

    // A read-only node offers no import.
    customers->SetReadOnly(true);
    EXPECT_FALSE(DataMenuItem(window, "mi_Import")->isEnabled());
}

// "Export" runs the wizard with the node as source: the target is the user's to name; a text
// file named there receives the node's rows, and the node keeps no replicator of a single run.
TEST_F(ReplicatorWizardTest, TheDataMenusExportWritesTheSelectedNodeToAFile)
{
    const QString file = Root(QStringLiteral("docs/customers.txt"));
    window->activateWindow();
    window->DetailGrid()->setFocus();
    QCoreApplication::processEvents();
    QAction *exportItem = DataMenuItem(window, "mi_Export");
    ASSERT_NE(exportItem, nullptr);
    EXPECT_EQ(exportItem->text(), QStringLiteral("Export"));
    ASSERT_TRUE(exportItem->isEnabled());
    bool sourceOffered = true;
    bool targetOffered = false;
    bool picked = false;
    QString sourceText;
    WhenWizard([&](TWizardDlg *wizard) {
        TPropDef *source = ReplicatorRow(wizard, 0);
        TPropDef *target = ReplicatorRow(wizard, 1);
        if (!source || !target) {
            ADD_FAILURE() << "no replicator page";
            wizard->CancelButton()->click();
            return;
        }
        sourceOffered = source->Button() != nullptr;
        targetOffered = target->Button() != nullptr;
        sourceText = source->RowText();
        // A new file: the target need not exist.
        picked = PickInto(target, file);
        RunThroughWizard(wizard, tskExec);
    });
    exportItem->trigger();
    EXPECT_FALSE(sourceOffered) << "the node is the source";
    EXPECT_TRUE(targetOffered) << "the target is the user's to name";
    EXPECT_TRUE(picked) << "the target row's dialog names the new file";
    EXPECT_EQ(sourceText, customers->GetTreePath());
    ASSERT_TRUE(
        ServeUntil([&] { return QFileInfo(file).size() > 0 && bus->TaskStack().isEmpty(); }));
    QFile text(file);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QByteArray rows = text.readAll();
    for (const char *name : {"Alder & Sons", "Birch Trading", "Cedar Works", "Dogwood Ltd"})
        EXPECT_TRUE(rows.contains(name)) << name << "\n" << rows.constData();
    EXPECT_EQ(Customers().size(), 4) << "the node's rows stay";
    for (int i = 0; i < customers->Style()->ToolMenu()->Count(); ++i)
        EXPECT_EQ(dynamic_cast<TReplicator *>(customers->Style()->ToolMenu()->GetComponent(i)),
                  nullptr);

    // Without the bus's export right the item is not there.
    bus->Permission()->DataExport()->Deny();
    EXPECT_FALSE(DataMenuItem(window, "mi_Export")->isVisible());
}

// Rows pasted from the clipboard go through the wizard (captioned for the clipboard, without
// the run choice and task pages) and are copied once into the selected node.
TEST_F(ReplicatorWizardTest, APastedTableCopiesThroughTheWizard)
{
    window->activateWindow();
    window->DetailGrid()->setFocus();
    QCoreApplication::processEvents();
    TZqClipMan *clipMan = window->ClipMan();
    ASSERT_EQ(clipMan->Node(), customers);
    ds->First();
    customers->MarkCurrent(true);
    clipMan->CopyRecords();
    ASSERT_TRUE(ServeUntil([&] { return clipMan->HasTable(); }));
    QString caption;
    int pages = 0;
    WhenWizard([&](TWizardDlg *wizard) {
        caption = wizard->windowTitle();
        pages = wizard->PageCount();
        RunThroughWizard(wizard, tskExec);
    });
    clipMan->PasteTable();
    EXPECT_EQ(caption, QStringLiteral("Replicator - Clipboard"));
    EXPECT_EQ(pages, 3) << "the replicator, the source records and the field map";
    ASSERT_TRUE(ServeUntil([&] { return Customers().size() > 4; }));
    ASSERT_EQ(Customers().size(), 5);
    EXPECT_EQ(Customers().last().section(u' ', 1), QStringLiteral("Alder & Sons Oslo"));
    EXPECT_TRUE(ServeUntil([&] { return bus->TaskStack().isEmpty(); }));
}

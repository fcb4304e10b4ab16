// The main window's answers to bus notifications, the locator's postings, the window command
// message, dropped files, the record count texts and the panel layout of the work style.
#include "shop_bus_fixture.h"

#include "lumivane/mainwin/jump_combo.h"
#include "lumivane/foundation/config_files.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/forms/bottom_bar.h"
#include "lumivane/mainwin/bus_cool_bar.h"
#include "lumivane/forms/task_spreader.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/tasks/script_tasks.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/mono_grid.h"
#include "tests/pdf_printer.h"
#include "platform/rtl/scope_guard.h"
#include "lumivane/controls/split_panel.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/foundation/window_messages.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/views/view_state.h"
#include "lumivane/controls/labels_status.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/tasks/lookup_tasks.h"
#include "lumivane/tasks/guide_tasks.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/tasks/data_card.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QToolBar>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTabBar>
#include <QThread>
#include <QTimer>

namespace {

// Records the private messages a window receives and keeps them from it.
class TMessageRecorder : public QObject {
public:
    // The defaulted comparison covers all three members, so a test can compare a recorded list
    // with an expected one in a single EXPECT_EQ.
    struct TPosting {
        int Message;
        qintptr WParam;
        qintptr LParam;
        bool operator==(const TPosting &) const = default;
    };
    // The filter works while the recorder lives. Qt removes a destroyed filter object from its
    // target, so a recorder local to a test needs no removal of its own.
    explicit TMessageRecorder(QObject *target) { target->installEventFilter(this); }
    QList<TPosting> Postings;

protected:
    // Returning true stops the event here, so a test sees what was posted without the window
    // acting on it. Other events return false and reach the window as usual. The type is tested
    // first because the static_cast that follows is unchecked.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (!IsWindowMessage(int(event->type()))) return false;
        auto *m = static_cast<TWindowMessageEvent *>(event);
        Postings.append({m->Message(), m->WParam, m->LParam});
        return true;
    }
};

class DispatchTest : public ShopWindowTest {
protected:
    // An ASSERT in the base SetUp leaves just that function, so the failure has to be tested
    // before the window is used. Without the test a failed start would go on to the findChild
    // call.
    void SetUp() override
    {
        ShopWindowTest::SetUp();
        if (HasFatalFailure()) return;
        countPanel = window->findChild<QLabel *>(QStringLiteral("StatusPanel1"));
        ASSERT_NE(countPanel, nullptr);
    }

    // The label belongs to the window and is not owned here. The pointer is good as long as that
    // window exists; the test that replaces the window does not touch it.
    QLabel *countPanel = nullptr;
};

} // namespace

// The count label serves as the probe: a marker text is put into it, and an answer that renews the
// count would overwrite the marker. The filter code first proves that the probe works, then the
// other codes must leave it alone.
TEST_F(DispatchTest, CodesWithoutAnAnswerChangeNothing)
{
    // The shown window's own events (its focused view selecting its node) come first.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    // With the count switched off its text is empty, so it has to be on for the label to show an
    // expected number.
    window->Style()->Status()->SetShowRecCount(true);
    countPanel->setText(QStringLiteral("stale"));
    // Only the low byte of a code counts: 256 + 24 is the filter code.
    bus->NotifyClients(256 + 24, customers);
    // 280 modulo 256 is 24, so the window renews the count. The customers have four records and no
    // row is selected, which gives the plain "4".
    EXPECT_EQ(countPanel->text(), QStringLiteral("4"));
    countPanel->setText(QStringLiteral("stale"));
    // Installed after the filter code has been answered, so the list can hold postings from the
    // codes of the loop alone.
    TMessageRecorder recorder(window);
    const QString caption = window->Caption();
    for (int code : {3, 13, 56, 99, 255}) {
        bus->NotifyClients(code, customers);
        // A posted message reaches the recorder when the event queue runs, so the queue is emptied
        // after each code before the list is checked.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(countPanel->text(), QStringLiteral("stale"));
    EXPECT_EQ(window->Caption(), caption);
    EXPECT_TRUE(window->MainSplitPan()->isVisible());
    EXPECT_TRUE(recorder.Postings.isEmpty());
    EXPECT_TRUE(prompts->Records.empty());
}

// What is printed depends on the view set as the bus's active control, not on the subject passed
// with the code: the subject is the customers node throughout, while the output changes from a
// table export to a printed page.
TEST_F(DispatchTest, DataCardCodeHasTheActiveViewPrint)
{
    std::vector<TExcelTableExportRequest> exports;
    // The hook stays set after this call and its lambda refers to the local vector, so it is put
    // back to nullptr at the end of the test, before the vector goes.
    IntegrationServices().StartExcelTableExport = [&](const TExcelTableExportRequest &r) {
        exports.push_back(r);
    };
    TMonoGrid *grid = window->DetailGrid();
    ASSERT_NE(grid->Node(), nullptr);

    // The record grid hands its node's records to a new spreadsheet table.
    bus->SetActiveControl(grid);
    bus->NotifyClients(bcDataCard, customers);
    // An ASSERT, since the lines below index the first request and must not run on an empty list.
    ASSERT_EQ(exports.size(), 1u);
    EXPECT_EQ(exports[0].DataSet, grid->Node()->DataSet());
    EXPECT_EQ(exports[0].Caption, grid->Node()->DisplayLabel());
    EXPECT_EQ(exports[0].Owner, static_cast<TComponent *>(grid));

    // The data tree prints its captions.
    TPdfPrinterScope pdf(Root("tree.pdf"));
    bus->SetActiveControl(window->DataTree());
    bus->NotifyClients(bcDataCard, customers);
    EXPECT_EQ(pdf.Pages(), 1);
    // The number of exports has not moved from 1, so the tree took the print and the grid's export
    // did not run along with it.
    EXPECT_EQ(exports.size(), 1u);

    // The code of another bus prints nothing here.
    QFile::remove(Root("tree.pdf"));
    bus->SetActiveControl(grid);
    std::unique_ptr<TDatabus> other(TDatabus::CreateNamed(nullptr));
    // The window is called directly with the foreign sender. The grid is the active control again,
    // so the sender is what keeps the export from running.
    window->DispatchBusEvent(other.get(), bcDataCard, customers);
    EXPECT_EQ(exports.size(), 1u);
    // The file was removed above, and the page count of an absent file is -1. A print made for the
    // other bus would have written it again and given a page count.
    EXPECT_EQ(pdf.Pages(), -1);
    IntegrationServices().StartExcelTableExport = nullptr;
    EXPECT_TRUE(prompts->Records.empty());
}

// When the subject is a data card its own lines are printed, although a grid that could export is
// the active control. The grid is made active to show that the card takes precedence.
TEST_F(DispatchTest, DataCardCodePrintsTheCardsLinesOnItsPrinter)
{
    std::vector<TExcelTableExportRequest> exports;
    IntegrationServices().StartExcelTableExport = [&](const TExcelTableExportRequest &r) {
        exports.push_back(r);
    };
    bus->SetActiveControl(window->DetailGrid());
    auto *card = new TDataCard(bus);
    card->SetName(QStringLiteral("Card1"));
    card->SetTitle(QStringLiteral("Card for the customer"));
    EXPECT_EQ(card->PrinterName(), QStringLiteral("Default Printer"));
    card->ReportLines()->Add(QStringLiteral("User Name: W1234"));
    card->ReportLines()->Add(QStringLiteral("File: DataCard_01_02_2026.exe"));
    {
        // The PDF printer is in force for this block, so the code has to be sent inside it, and
        // its page count and document name have to be read before it ends.
        TPdfPrinterScope pdf(Root("card.pdf"));
        bus->NotifyClients(bcDataCard, card);
        EXPECT_EQ(pdf.Pages(), 1) << "the lines go to the printer";
        // The document name is the card's title, an underscore and the program name.
        EXPECT_EQ(pdf.Printer().docName(),
                  QStringLiteral("Card for the customer_") + ProgramName());
    }
    EXPECT_TRUE(exports.empty()) << "the active view does not print for a data card";
    // The card was created with the bus as owner and is deleted here by hand, once the checks no
    // longer need it.
    delete card;
    IntegrationServices().StartExcelTableExport = nullptr;
    EXPECT_TRUE(prompts->Records.empty());
}

// The same closed-bus code has two outcomes. While the window itself is closing the panel is left
// alone; when the bus is closed under an open window the panel is hidden.
TEST_F(DispatchTest, ClosedBusHidesTheSplitPanelExceptWhileTheWindowCloses)
{
    ASSERT_TRUE(window->MainSplitPan()->isVisible());
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(bus->IsOpened());
    // isHidden is asked instead of isVisible because a child of a closed window is not visible in
    // any case. isHidden tells whether the panel itself was hidden, which is the point here.
    EXPECT_FALSE(window->MainSplitPan()->isHidden()) << "code 9 during the window's close";

    // The first window is closed by now, so the second case needs a new one. It opens the same bus
    // file and belongs to the fixture's owner.
    auto *second = new TKestrom(owner.get());
    second->MainDataBus()->URL()->SetFullPath(busFile);
    ASSERT_TRUE(second->OpenMainBus(false));
    second->show();
    ASSERT_TRUE(second->MainSplitPan()->isVisible());
    second->MainDataBus()->Close();
    EXPECT_TRUE(second->MainSplitPan()->isHidden());
}

TEST_F(DispatchTest, FilterCodeOfAnotherBusChangesNothing)
{
    window->Style()->Status()->SetShowRecCount(true);
    countPanel->setText(QStringLiteral("stale"));
    std::unique_ptr<TDatabus> other(TDatabus::CreateNamed(nullptr));
    // This client passes the other bus's notifications on to the window, so the window receives
    // them with a foreign sender, just as it would a real notification.
    TBusClient client(other.get(), [this](TDatabus *sender, int code, TObject *subject) {
        window->DispatchBusEvent(sender, code, subject);
    });
    other->NotifyClients(bcFilterChanged, customers);
    EXPECT_EQ(countPanel->text(), QStringLiteral("stale"));
    // The same code and subject from the window's own bus do renew the count, which shows that the
    // sender made the difference above.
    bus->NotifyClients(bcFilterChanged, customers);
    EXPECT_EQ(countPanel->text(), QStringLiteral("4"));
}

// The answer depends on the data set's state: in edit state the selection code leaves the count as
// it is, and after Cancel the same notification renews it.
TEST_F(DispatchTest, SelectionCodeWaitsWhileTheNodeEdits)
{
    window->Style()->Status()->SetShowRecCount(true);
    countPanel->setText(QStringLiteral("stale"));
    ds->Edit();
    bus->NotifyClients(bcSelectionChanged, customers);
    EXPECT_EQ(countPanel->text(), QStringLiteral("stale"));
    ds->Cancel();
    bus->NotifyClients(bcSelectionChanged, customers);
    EXPECT_EQ(countPanel->text(), QStringLiteral("4"));
}

// The text has up to two parts: the number of records, then " / " and the number of selected rows.
// With nothing selected the second part is left out, and with the setting off the label is empty.
TEST_F(DispatchTest, RecordCountTexts)
{
    window->UpdateRecordCount();
    EXPECT_TRUE(countPanel->text().isEmpty()) << "the count is not shown by default";
    window->Style()->Status()->SetShowRecCount(true);
    window->UpdateRecordCount();
    EXPECT_EQ(countPanel->text(), QStringLiteral("4"));
    TNodeViewState *state = ViewStateOf(customers);
    // The toggle works on the current record, so the cursor moves on between the two calls.
    // Toggling twice on one record would select and unselect it and leave nothing selected.
    state->Selector().ToggleCurrent();
    ds->Next();
    state->Selector().ToggleCurrent();
    // Four records, two of them toggled on, give "4 / 2".
    EXPECT_EQ(window->RecordCountText(), QStringLiteral("4 / 2"));
    state->SelectAllRows();
    EXPECT_EQ(window->RecordCountText(), QStringLiteral("4 / 4"));
    state->UnselectAllRows();
    // No selected rows give "4" again and not "4 / 0".
    EXPECT_EQ(window->RecordCountText(), QStringLiteral("4"));
}

// A failed search posts message 0x8079 and a successful one 0x807A. The follow-up command travels
// in WParam and the interactive flag, as 1 or 0, in LParam.
TEST_F(DispatchTest, LocatorPostsWhatFollowsAQuickSearch)
{
    TMessageRecorder recorder(window);
    using P = TMessageRecorder::TPosting;
    // The failed actions do not map to commands by a fixed offset, so they are listed: 1 gives
    // 4102, 2 gives 4103 and 3 gives 4099. Action 0 posts nothing.
    const struct {
        int action;
        bool interactive;
        QList<P> expected;
    } failed[] = {
        {0, true, {}},
        {1, true, {{0x8079, 4102, 1}}},
        {2, true, {{0x8079, 4103, 1}}},
        {3, false, {{0x8079, 4099, 0}}},
    };
    for (const auto &c : failed) {
        // The recorder serves all the cases, so earlier postings are cleared before each search.
        recorder.Postings.clear();
        window->CarryOutSearchFailed(customers, c.action, QStringLiteral("Zed"), c.interactive);
        QCoreApplication::processEvents();
        EXPECT_EQ(recorder.Postings, c.expected) << "failed search, action " << c.action;
    }
    for (int action = 1; action <= 5; ++action) {
        recorder.Postings.clear();
        window->CarryOutSearchFound(customers, action, true);
        QCoreApplication::processEvents();
        // After a successful search the command is 4096 plus the action: action 1 posts 4097 and
        // action 5 posts 4101.
        EXPECT_EQ(recorder.Postings, (QList<P>{{0x807A, 4096 + action, 1}})) << action;
    }
    // A node that edits takes the searched text into its current field and nothing is posted.
    recorder.Postings.clear();
    ViewStateOf(customers)->SetCurrentField(ds->FieldByName(QStringLiteral("city")));
    ds->Edit();
    // Action 2 posted 4103 in the table above. The edit state alone turns the same call into a
    // change of the city field.
    window->CarryOutSearchFailed(customers, 2, QStringLiteral("Zed"), true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.Postings.isEmpty());
    EXPECT_EQ(ds->FieldByName(QStringLiteral("city"))->AsString(), QStringLiteral("Zed"));
    ds->Cancel();
}

// Goes the whole way from the search box: the typed text, the find action, the search in the
// current field and the node's own fail action, ending in the posted message.
TEST_F(DispatchTest, FailedSearchRunsTheNodesLocatorAction)
{
    TMessageRecorder recorder(window);
    ViewStateOf(customers)->SetCurrentField(ds->FieldByName(QStringLiteral("name")));
    ViewStateOf(customers)->LocatorFailAction = 2; // insert
    window->JumpCombo()->SetTextTyped(QStringLiteral("Zebra"));
    // No customer is called Zebra, so the search fails and the node's action 2 selects command
    // 4103, as in the table of the test before.
    ASSERT_TRUE(window->BusActions()->ExecuteIndex(baFindFirst));
    QCoreApplication::processEvents();
    ASSERT_EQ(recorder.Postings.size(), 1);
    EXPECT_EQ(recorder.Postings[0].Message, 0x8079);
    EXPECT_EQ(recorder.Postings[0].WParam, 4103);
}

// The receiving side of the messages that the locator posts. LParam decides how a command runs: 1
// goes through the window's action and its handlers, 0 acts on the data set directly.
TEST_F(DispatchTest, SearchFollowUpMessagesActOnTheNode)
{
    // Interactive insert after a failed search: the insert action, which asks the window for
    // the record dialog.
    window->BusActions()->OnEditTest = [] { return true; };
    TObject *asked = nullptr;
    // The handler takes the place of the record dialog: it notes which object asked for the insert
    // and starts the insert itself, so no modal dialog holds up the test.
    window->MainDataBus()->OnNeedInsert = [&](TObject *sender) {
        asked = sender;
        customers->StartInsert();
    };
    // The message is sent, not posted, so its effects can be checked on the next lines without
    // running the event queue. The result 1 means the window answered it.
    EXPECT_EQ(SendWindowMessage(window, 0x8079, 4103, 1), 1);
    EXPECT_EQ(asked, customers);
    EXPECT_EQ(ds->State(), dsInsert);
    // The insert has to be given up first, so that the direct insert below starts from browsing
    // and the count of names is not disturbed.
    customers->CancelEdits();
    // Direct: a blank record is appended and posted at once.
    const int before = ColumnValues(*ds, QStringLiteral("name")).size();
    EXPECT_EQ(SendWindowMessage(window, 0x8079, 4103, 0), 1);
    EXPECT_EQ(ds->State(), dsBrowse);
    // One more name than before shows that the blank record was posted, and the browse state shows
    // that it was not left open for editing.
    EXPECT_EQ(ColumnValues(*ds, QStringLiteral("name")).size(), before + 1);
    // Found, edit directly.
    ds->First();
    EXPECT_EQ(SendWindowMessage(window, 0x807A, 4099, 0), 1);
    // Direct edit leaves the record in edit state, unlike the direct insert above, which posts at
    // once.
    EXPECT_EQ(ds->State(), dsEdit);
    ds->Cancel();
}

// WParam of message 0x8070 carries either an action index or a command number from 4096 upwards.
// The current record shows whether an action ran, and the window's visibility whether the close
// command did.
TEST_F(DispatchTest, CommandMessageRunsActionsByIndex)
{
    ASSERT_EQ(ds->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Alder & Sons"));
    // The step from the first customer to the second shows that the index reached the next-record
    // action.
    EXPECT_EQ(SendWindowMessage(window, 0x8070, baNext), 1);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Birch Trading"));
    // Numbers between the actions and the named commands, and unknown commands: answered, ignored.
    for (int w : {4095, 4097, 4100, 4103, 4106, 5000}) {
        EXPECT_EQ(SendWindowMessage(window, 0x8070, w), 1) << w;
        EXPECT_TRUE(window->isVisible()) << w;
    }
    // Still the record that the next action left, so none of the numbers in the loop moved the
    // cursor.
    EXPECT_EQ(ds->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Birch Trading"));
    // Comes last because the window is gone from the screen afterwards.
    EXPECT_EQ(SendWindowMessage(window, 0x8070, 4105), 1);
    EXPECT_FALSE(window->isVisible()) << "4105 closes the window";
}

// Typed text lives in the grid's editor until something hands it over to the field. The
// finish-edit code does that, and only the window's own bus may trigger it.
TEST_F(DispatchTest, FinishEditTakesTheGridEditorsText)
{
    TMonoGrid *grid = window->DetailGrid();
    ASSERT_EQ(grid->Node(), customers);
    // Options are handed out as a set, changed in a copy and assigned back as a whole, which keeps
    // the grid's other options as they were.
    TDBGridOptions options = grid->Options();
    options.Include(dgEditing);
    grid->SetOptions(options);
    // Key events go to the focused widget, so the window must be active and the grid focused
    // before typing starts.
    window->activateWindow();
    grid->setFocus();
    QCoreApplication::processEvents();
    int nameColumn = -1;
    // The column is searched by field name, so the test does not depend on the column order. It
    // stays -1 when the field is not shown, and the ASSERT below catches that.
    for (int i = 0; i < grid->FieldCount(); ++i)
        if (grid->Fields(i)->FieldName() == QLatin1String("name")) nameColumn = i;
    ASSERT_GE(nameColumn, 0);
    GridSelectColumn(grid, nameColumn);
    const QString before = ds->FieldByName(QStringLiteral("name"))->AsString();
    for (const QString &c : {QStringLiteral("Z"), QStringLiteral("e"), QStringLiteral("d")}) {
        // Looked up anew for each letter because the focus may pass from the grid to its cell
        // editor once typing begins. With no focused widget the grid itself gets the key.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : grid;
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, c);
        QApplication::sendEvent(target, &press);
    }
    ASSERT_TRUE(grid->EditorMode());
    ASSERT_EQ(ds->State(), dsEdit);
    // The field still has the old name although three letters were typed. Without this check the
    // next step could pass on text that had reached the field by itself.
    ASSERT_EQ(ds->FieldByName(QStringLiteral("name"))->AsString(), before);

    bus->NotifyClients(bcFinishEdit, customers);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Zed"));
    // The code of another bus leaves the editor alone.
    QKeyEvent more(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("s"));
    QApplication::sendEvent(QApplication::focusWidget(), &more);
    std::unique_ptr<TDatabus> other(TDatabus::CreateNamed(nullptr));
    // The editor now holds one more letter. Had the foreign code been obeyed, the field would have
    // taken the longer text instead of keeping "Zed".
    window->DispatchBusEvent(other.get(), bcFinishEdit, customers);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Zed"));
    ds->Cancel();
}

// Sends the real drag events to the grid's viewport, where Qt delivers them for a scroll area, and
// follows the file name to the prompt that refuses it.
TEST_F(DispatchTest, FilesDroppedOnTheGridAreChecked)
{
    TMonoGrid *grid = window->DetailGrid();
    ASSERT_EQ(grid->Node(), customers);
    ASSERT_TRUE(grid->acceptDrops());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(Root("notes.txt"))});
    const QPoint at = grid->viewport()->rect().center();
    // A drop follows an accepted drag enter, so the enter event comes first and has to be
    // accepted.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &drop);
    ASSERT_TRUE(drop.isAccepted());
    // The window acts after the drop is over.
    EXPECT_TRUE(prompts->Records.empty());
    // The check of the files was put in the event queue, so the prompt appears when the queue runs
    // and not within the drop itself.
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts->Records.size(), 1u);
    EXPECT_EQ(prompts->Records[0].Number, 50122);
    EXPECT_EQ(prompts->Records[0].Arguments, QStringList{Root("notes.txt")});
}

// The decision depends on the file's extension, in either case of letters as stock.DBF shows.
// Refused files give prompt 50122 and no wizard; the others open the wizard, and cancelling it
// asks 50253.
TEST_F(DispatchTest, DroppedFilesAreCheckedBeforeAnImport)
{
    const struct {
        const char *file;
        int message; // 0: none
    } cases[] = {{"notes.txt", 50122},
                 {"picture.png", 50122},
                 {"rates.xml", 0},
                 {"stock.DBF", 0},
                 {"setup.sql", 0}};
    for (const auto &c : cases) {
        // Cleared for every file, because exactly one prompt is expected from each.
        prompts->Records.clear();
        QString wizardShown;
        if (!c.message) {
            // Files that pass the checks reach the replicator wizard; the user cancels it and
            // confirms the question that follows (the prompter's default answer).
            auto *timer = new QTimer;
            timer->setInterval(5);
            // The wizard is modal and blocks the code that opened it, so it can be cancelled only
            // from an event inside its own loop. Ticks before it is visible do nothing. The timer
            // stops itself and is freed by deleteLater, since it is still inside its own signal.
            // The title is copied before the click closes the dialog.
            QObject::connect(timer, &QTimer::timeout, [timer, &wizardShown] {
                auto *wizard = dynamic_cast<TWizardDlg *>(QApplication::activeModalWidget());
                if (!wizard || !wizard->isVisible()) return;
                timer->stop();
                timer->deleteLater();
                wizardShown = wizard->windowTitle();
                wizard->CancelButton()->click();
            });
            timer->start();
        }
        // The message is built by hand because it carries the node and the file list besides the
        // two numbers.
        auto *drop = new TWindowMessageEvent(0x8066, 0, 0);
        drop->Subject = customers;
        drop->Files = {Root(QString::fromLatin1(c.file))};
        PostWindowMessage(window, drop);
        // For an accepted file this call does not return until the wizard has been cancelled and
        // the question answered, since both happen while the message is handled.
        QCoreApplication::processEvents();
        ASSERT_EQ(prompts->Records.size(), 1u) << c.file;
        if (c.message) {
            EXPECT_EQ(prompts->Records[0].Number, c.message) << c.file;
            EXPECT_TRUE(wizardShown.isEmpty());
        } else {
            EXPECT_EQ(prompts->Records[0].Number, 50253) << c.file;
            EXPECT_TRUE(wizardShown.startsWith(QStringLiteral("Replicator"))) << c.file;
        }
    }
    // A cancelled wizard keeps no replicator.
    EXPECT_EQ(bus->FindTaskByName(QStringLiteral("Replicator1")), nullptr);
}

// The panels shown depend on two settings together: which panels are asked for, and whether the
// detail side has any page. ApplyWorkStyle reads the settings, so it has to run after each change.
TEST_F(DispatchTest, PanelsFollowTheWorkStyle)
{
    QWidget *master = window->findChild<QWidget *>(QStringLiteral("MasterPanel"));
    QWidget *detail = window->findChild<QWidget *>(QStringLiteral("DetailPanel"));
    TMainPanelSetup &panel = *window->Style()->MainPanel();
    // The fourth row is the special case: both panels are asked for, but without detail pages the
    // detail panel is hidden and the master stands alone, as in the second row.
    const struct {
        TSplitPanels panels;
        bool noDetailPages;
        bool masterShown;
        bool detailShown;
    } cases[] = {{spBoth, false, true, true},
                 {spFirst, false, true, false},
                 {spSecond, false, false, true},
                 {spBoth, true, true, false}};
    for (const auto &c : cases) {
        panel.SetDetailPages(c.noDetailPages ? TDetailPages{} : TDetailPages{dpgDetailGrid});
        panel.SetPanels(c.panels);
        window->ApplyWorkStyle();
        EXPECT_EQ(!master->isHidden(), c.masterShown) << int(c.panels) << c.noDetailPages;
        EXPECT_EQ(!detail->isHidden(), c.detailShown) << int(c.panels) << c.noDetailPages;
    }
    // The last case left the detail side without pages, so both settings are put back before the
    // order of the panels is tested.
    panel.SetDetailPages(TDetailPages{dpgDetailGrid});
    panel.SetPanels(spBoth);
    panel.SetReverse(true);
    window->ApplyWorkStyle();
    // Reversing changes the order and not the visibility: the detail panel becomes the split
    // panel's first control, and switching back restores the master.
    EXPECT_EQ(window->MainSplitPan()->FirstControl(), detail) << "the master panel goes second";
    panel.SetReverse(false);
    window->ApplyWorkStyle();
    EXPECT_EQ(window->MainSplitPan()->FirstControl(), master);
    // Tab sets and bars follow their settings.
    window->Style()->Tabset()->SetVisible(true);
    window->Style()->Status()->SetVisible(false);
    window->ApplyWorkStyle();
    EXPECT_FALSE(window->findChild<QTabBar *>(QStringLiteral("MasterTabSet"))->isHidden());
    EXPECT_TRUE(window->findChild<QWidget *>(QStringLiteral("Status"))->isHidden());
}

// A menu item changes the window and the setting behind it together, so the tests look at both:
// the menu bar and the style, then the Turbo switch in memory and in the user's configuration
// file.
TEST_F(DispatchTest, WindowMenuSwitchesTheMainMenuAndTurbo)
{
    QMenu *menu = window->WindowMenu();
    ASSERT_NE(menu, nullptr);
    auto *menuBar = window->findChild<QMenuBar *>(QStringLiteral("MainMenuBar"));
    auto *showMenu = menu->findChild<QAction *>(QStringLiteral("mi_ShowMainMenu"));
    auto *turbo = menu->findChild<QAction *>(QStringLiteral("mi_Turbo"));
    ASSERT_NE(showMenu, nullptr);
    ASSERT_NE(turbo, nullptr);
    EXPECT_EQ(showMenu->text(), QStringLiteral("Show Main Menu"));
    EXPECT_EQ(turbo->text(), QStringLiteral("Turbo"));
    ASSERT_TRUE(menuBar->isVisible());
    showMenu->trigger();
    EXPECT_FALSE(menuBar->isVisible());
    EXPECT_FALSE(window->Style()->MainMenu()->Visible());
    // The menu still opens from the tool bar while the main menu is hidden.
    window->ToolBar()->customContextMenuRequested(QPoint(2, 2));
    EXPECT_TRUE(menu->isVisible());
    // The item's check mark follows the hidden menu bar by the time the menu is open.
    EXPECT_FALSE(showMenu->isChecked());
    menu->hide();
    showMenu->trigger();
    EXPECT_TRUE(menuBar->isVisible());

    ASSERT_FALSE(GetConFile()->Turbo());
    turbo->trigger();
    EXPECT_TRUE(GetConFile()->Turbo());
    // A second configuration object reads the file afresh, so it can know the switch only if the
    // trigger wrote it out.
    TConFile saved(nullptr, QString(), GetUserCfgFile());
    saved.Load();
    EXPECT_TRUE(saved.Turbo()) << "the switch is saved";
}

// A user's double-click is a change of the bus's own style, so besides the label it has to mark
// the bus as changed.
TEST_F(DispatchTest, DoubleClickOnTheCountSwitchesItOnAndOff)
{
    ASSERT_FALSE(window->Style()->Status()->ShowRecCount());
    // Sets the state that ContentChanged compares with. Without it an earlier difference could
    // make the later check pass.
    window->MainDataBus()->StoreHash();
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(countPanel, &click);
    EXPECT_TRUE(window->Style()->Status()->ShowRecCount());
    EXPECT_TRUE(window->MainDataBus()->ContentChanged()) << "the bus's work style keeps it";
    EXPECT_EQ(countPanel->text(), QStringLiteral("4"));
    // The event is sent directly and not queued, so the local object can be used again for the
    // second double-click.
    QCoreApplication::sendEvent(countPanel, &click);
    EXPECT_FALSE(window->Style()->Status()->ShowRecCount());
    EXPECT_TRUE(countPanel->text().isEmpty());
}

// A report of a changed file does not reload at once: the window waits until it is idle and then
// asks. No leaves the loaded bus, and the same change is not asked about again; a further change
// asks anew, and Yes loads it.
TEST_F(DispatchTest, FileChangedOnDiskIsAskedAboutWhenIdleAndReloads)
{
    // Files are watched only where they are kept, not in the temporary folder.
    struct TTmpDirBack {
        // The old value is kept when the object is made and put back by its destructor, which also
        // runs when an ASSERT ends the test early. Later tests thus find the variable as it was.
        QByteArray Old = qgetenv("TMPDIR");
        ~TTmpDirBack() { qputenv("TMPDIR", Old); }
    } tmpDirBack;
    qputenv("TMPDIR", Root("tmp").toLocal8Bit());
    // Reopened after the variable is changed, so that the bus file no longer counts as lying in
    // the temporary folder when the bus is loaded.
    ASSERT_TRUE(window->OpenMainBus(true));
    bus->URL()->StampFile();
    window->SetFocus();
    auto idle = [] {
        // Lets the event loop go idle a few times.
        for (int i = 0; i < 4; ++i) {
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
    };
    {
        // A separate bus object loaded from the same file stands for another program: it writes a
        // new title to disk while the window's bus keeps the old one. The block frees it before
        // the window looks.
        std::unique_ptr<TDatabus> changed(TDatabus::CreateFromFile(nullptr, true, busFile));
        changed->SetTitle(QStringLiteral("Shop, renamed elsewhere"));
        // The pause keeps the new write from falling on the same moment as the previous one, so
        // the change can be told from the file's time.
        QThread::msleep(20);
        WriteComponentFile(busFile, changed.get(), QString());
    }
    // The answer is queued beforehand because the prompt comes up inside the idle loop, when the
    // test cannot step in.
    prompts->Answers.push_back({kPromptNo});
    ASSERT_TRUE(bus->URL()->FileChanged());
    ASSERT_TRUE(window->IsActiveWindow());
    bus->NotifyClients(bcFileChanged);
    idle();
    ASSERT_EQ(prompts->Records.size(), 1u);
    EXPECT_EQ(prompts->Records[0].Number, 50044);
    // value(1) gives an empty string when there is no second argument, so a short list fails the
    // comparison instead of going out of range.
    EXPECT_EQ(prompts->Records[0].Arguments.value(1), busFile);
    EXPECT_EQ(bus->GetTitle(), QStringLiteral("Shop")) << "No keeps the bus as it is";
    idle();
    EXPECT_EQ(prompts->Records.size(), 1u) << "asked once";

    {
        std::unique_ptr<TDatabus> changed(TDatabus::CreateFromFile(nullptr, true, busFile));
        changed->SetTitle(QStringLiteral("Shop, second change"));
        QThread::msleep(20);
        WriteComponentFile(busFile, changed.get(), QString());
    }
    prompts->Answers.push_back({kPromptYes});
    bus->NotifyClients(bcFileChanged);
    idle();
    // The second change adds one prompt to the one from before, so the total is 2.
    ASSERT_EQ(prompts->Records.size(), 2u);
    EXPECT_EQ(bus->GetTitle(), QStringLiteral("Shop, second change")) << "Yes reloads";
}

// Rebuilding the menu is queued and needs the event loop, while a new caption is applied at once.
// The order of checks and processEvents calls below follows that difference.
TEST_F(DispatchTest, SelectionAndTaskCodesSpreadTheTasksOntoTheToolsMenu)
{
    auto *tools = window->findChild<QMenu *>(QStringLiteral("mi_Tools"));
    ASSERT_NE(tools, nullptr);
    // The menu's own items are counted first, so the task's items can be told by the growth and
    // their full removal checked later.
    const qsizetype ownItems = tools->actions().size();
    auto *letter = new TTask(bus);
    letter->SetName(QStringLiteral("LetterTask"));
    letter->SetTitle(QStringLiteral("Letter"));
    customers->Style()->ToolMenu()->AddComponent(letter);
    bus->SelectNode(customers);
    ASSERT_EQ(bus->SelectedNode(), customers);
    EXPECT_TRUE(window->TaskSpreader()->IsSpreadQueued()) << "code 34 asks for a rebuild";
    QCoreApplication::processEvents();
    // The queue has run, so the one task of the selected node is now spread. It stands before the
    // menu's own items, with a separator after it.
    ASSERT_EQ(window->TaskSpreader()->MenuItems().size(), 1);
    EXPECT_EQ(tools->actions().first()->text(), QStringLiteral("Letter"));
    EXPECT_EQ(tools->actions().size(), ownItems + 2) << "the item and its separator";

    // Code 50 renews the caption; code 49 rebuilds.
    letter->SetTitle(QStringLiteral("Letters"));
    bus->NotifyClients(bcTaskTitle, letter);
    // No processEvents here: the existing item takes the new caption within the notification.
    EXPECT_EQ(tools->actions().first()->text(), QStringLiteral("Letters"));
    // Clearing the node's list leaves the menu as it is; the code sent next is what queues the
    // rebuild that drops the item.
    customers->Style()->ToolMenu()->Clear();
    bus->NotifyClients(bcTaskUnlinked, letter);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->TaskSpreader()->MenuItems().isEmpty());
    EXPECT_EQ(tools->actions().size(), ownItems);

    // Code 52: a task that shows its state puts picture 21 in the status bar.
    window->ShowStateImage(20);
    bus->NotifyClients(bcTaskStarted, letter);
    // Picture 20 was set just before, so 21 can come only from the started task.
    EXPECT_EQ(window->StateImageIndex(), 21);
}

// The Do It and Apply actions are in one place at a time: on the bottom bar while it shows, else
// on the cool bar. Visibility goes both ways, from the style to the bar by ApplyWorkStyle and from
// the bar to the style when it is hidden or shown.
TEST_F(DispatchTest, BottomBarFollowsTheStyleAndKeepsItsVisibilityThere)
{
    TBottomBar *bar = window->BottomBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isHidden());
    QAction *doIt = window->BusActions()->Actions(baDoIt)->Handle();
    QAction *apply = window->BusActions()->Actions(baApply)->Handle();

    QToolBar *buttons = window->CoolBar()->ButtonBar();
    ASSERT_EQ(buttons->actions().value(0), doIt);
    ASSERT_EQ(buttons->actions().value(1), apply);
    // The full order is kept so that the return of the buttons can be checked by position and not
    // merely by presence.
    const QList<QAction *> before = buttons->actions();

    window->Style()->BottomBar()->SetVisible(true);
    window->ApplyWorkStyle();
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->DoItButton()->Action(), doIt);
    EXPECT_EQ(bar->ApplyButton()->Action(), apply);
    // The cool bar's Do It, Apply and the separator after them leave the button bar.
    EXPECT_FALSE(buttons->actions().contains(doIt));
    EXPECT_FALSE(buttons->actions().contains(apply));
    // mid(3) skips positions 0, 1 and 2, which are Do It, Apply and the separator. The rest must
    // be unchanged and in order.
    EXPECT_EQ(buttons->actions(), before.mid(3));

    // The user's hiding and showing go into the bus's style; hidden, the buttons act on nothing.
    bar->hide();
    EXPECT_FALSE(window->Style()->BottomBar()->Visible());
    EXPECT_EQ(bar->DoItButton()->Action(), nullptr);
    EXPECT_EQ(buttons->actions(), before) << "back on the cool bar, in their places";
    bar->show();
    EXPECT_TRUE(window->Style()->BottomBar()->Visible());
    EXPECT_EQ(bar->DoItButton()->Action(), doIt);

    // A window hosted in another takes nothing from the style.
    bar->hide();
    window->Style()->BottomBar()->SetVisible(true);
    // The query answers that the window does not float by itself, as for a hosted one. The style
    // then says visible and the bar stays hidden, and applying the style must not overwrite that
    // setting either.
    bar->FloatingQuery = [] { return false; };
    window->ApplyWorkStyle();
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(window->Style()->BottomBar()->Visible());
}

// The path of the tree's current row is written into the bus's last mark at two moments, before a
// save and before closing, and both depend on the setting to restore positions.
TEST_F(DispatchTest, TheTreesPositionIsKeptBeforeTheBusSavesOrCloses)
{
    TTreePosition *lastMark = bus->Style()->DataTree()->Bookmarks()->LastMark();
    const QString path = window->DataTree()->GetCurrentRowPath();
    ASSERT_FALSE(path.isEmpty());
    bus->NotifyClients(bcBeforeSave);
    EXPECT_TRUE(lastMark->IsEmpty()) << "the bus does not restore positions";

    bus->Style()->DataTree()->SetRestorePos(true);
    bus->NotifyClients(bcBeforeSave);
    EXPECT_EQ(lastMark->Path(), path);
    // Emptied so that the path found after Close must have been written by the closing and not
    // left from the save.
    lastMark->Clear();
    bus->Close();
    EXPECT_EQ(lastMark->Path(), path) << "kept before the rows went with the closing bus";
}

namespace {

// Records the codes a bus sends, with what the window showed when each came (the window's own
// client was registered first, so it has answered by then).
struct TCodeSpy {
    // The lambda holds the spy's address, so a spy has to stay where it was built. The code is
    // noted before the callback runs, so a callback may count on the list being up to date.
    TCodeSpy(TDatabus *bus, std::function<void(int)> seen = {})
        : Client(bus, [this, seen](TDatabus *, int code, TObject *) {
              Codes << code;
              if (seen) seen(code);
          })
    {}
    int Count(int code) const { return int(Codes.count(code)); }
    // Declared before the client so that the list exists before the first code can arrive, and is
    // destroyed after the client has gone.
    QList<int> Codes;
    TBusClient Client;
};

} // namespace

// The content-ready report has to open a bus that is closed and leave one that is open alone. Four
// ways to it are tried: a load from outside, the window's reload, a mere modification and a merge.
TEST_F(DispatchTest, ContentReadySetsTheLoadedBusUpOnce)
{
    // A load the window did not start (a script's "loadfromfile"): the window checks the bus
    // and opens its data when the content is ready.
    {
        TCodeSpy spy(bus);
        ASSERT_TRUE(bus->LoadFromFile(busFile, false));
        EXPECT_TRUE(bus->IsOpened());
        // One report and one opening: the window's answer to the report must not lead to a second
        // round.
        EXPECT_EQ(spy.Count(bcContentReady), 1);
        EXPECT_EQ(spy.Count(bcOpened), 1);
        EXPECT_TRUE(window->MainSplitPan()->isVisible());
        EXPECT_NE(RowNamed(window->DataTree(), QStringLiteral("Sales")), nullptr);
    }
    // The window's own reload sets the bus up once.
    {
        TCodeSpy spy(bus);
        ASSERT_TRUE(window->OpenMainBus(true));
        EXPECT_EQ(spy.Count(bcBeforeOpen), 1);
        EXPECT_EQ(spy.Count(bcOpened), 1);
    }
    // A content report of the open bus opens nothing again.
    {
        TCodeSpy spy(bus);
        bus->SetModified();
        // Comparing the whole list shows more than a count: setting the modified flag sends the
        // content report and nothing else, so no closing or opening was hidden in between.
        EXPECT_EQ(spy.Codes, QList<int>{bcContentReady});
        EXPECT_TRUE(bus->IsOpened());
    }
    // A merge closes the bus; its content report has the window open it again.
    std::unique_ptr<TDatabus> newer(TDatabus::CreateFromFile(nullptr, true, busFile));
    newer->SetTitle(QStringLiteral("Shop, merged"));
    bus->MergeFrom(newer.get());
    EXPECT_EQ(bus->GetTitle(), QStringLiteral("Shop, merged"));
    EXPECT_TRUE(bus->IsOpened());
    EXPECT_TRUE(window->MainSplitPan()->isVisible());
    EXPECT_TRUE(prompts->Records.empty());
}

// The spy reads the detail source at two moments of an opening, while it is being prepared and
// when it is done. The window's own client answers first, so what is read is the state it has
// already set.
TEST_F(DispatchTest, DetailSourceIsOffWhileTheBusOpens)
{
    QList<QPair<int, bool>> seen;
    TCodeSpy spy(bus, [&](int code) {
        if (code == bcBeforeOpen || code == bcOpened)
            seen.append({code, window->DetailSource()->Enabled()});
    });
    // The codes of the closing are let through unnoted by the filter above, so the list holds just
    // the pair from the opening.
    bus->Close();
    bus->Open();
    EXPECT_EQ(seen, (QList<QPair<int, bool>>{{bcBeforeOpen, false}, {bcOpened, true}}));
    EXPECT_TRUE(window->DetailSource()->Enabled());
}

// The focus starts in the search box and the label holds a marker, so both effects of the report,
// the new count and the moved focus, are seen against a known start.
TEST_F(DispatchTest, ReloadedNodeRenewsTheCountAndFocusesTheActiveView)
{
    window->activateWindow();
    window->Style()->Status()->SetShowRecCount(true);
    // The kept side of the style decides where the focus goes: the detail side means the record
    // grid here.
    window->Style()->MainPanel()->SetActiveFrame(ksfDetail);
    window->JumpCombo()->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->JumpCombo()->hasFocus());
    countPanel->setText(QStringLiteral("stale"));

    // Another bus's report changes nothing.
    std::unique_ptr<TDatabus> other(TDatabus::CreateNamed(nullptr));
    window->DispatchBusEvent(other.get(), bcRowsChanged, customers);
    EXPECT_EQ(countPanel->text(), QStringLiteral("stale"));
    EXPECT_TRUE(window->JumpCombo()->hasFocus());

    // Requerying makes the node report its rows by itself, so this covers the whole way and not
    // just the window's answer.
    customers->Requery();
    EXPECT_EQ(countPanel->text(), QStringLiteral("4"));
    EXPECT_TRUE(window->DetailGrid()->hasFocus()) << "the detail side is the active one";
}

// The rows to refresh are found from the active view's node upwards. The same code for the same
// node therefore has a different reach when the grid shows customers than when the form shows
// their orders.
TEST_F(DispatchTest, ChainRefreshFollowsTheDetailFormWhenItIsActive)
{
    TDataTree *tree = window->DataTree();
    ASSERT_TRUE(tree->GoToPath(
        {QStringLiteral("Sales"), QStringLiteral("Customers"), QStringLiteral("Alder & Sons")}));
    // The row's text is later overwritten by hand; whether it comes back tells if the row was part
    // of the refreshed chain.
    TPolylineNode *row = tree->GetCurrentItem();
    ASSERT_EQ(row->Text(), QStringLiteral("Alder & Sons"));
    TDataNode *orders = bus->FindDataNodeByName(QStringLiteral("Orders"));
    ASSERT_EQ(tree->DetailNode(), orders);
    auto *detailBar = window->findChild<QWidget *>(QStringLiteral("DetailBar"));
    ASSERT_NE(detailBar, nullptr);

    // With the grid active the chain is the customers' own: the record row is not in it.
    row->SetText(QStringLiteral("stale"));
    bus->NotifyClients(bcBranchChanged, customers);
    EXPECT_EQ(row->Text(), QStringLiteral("stale"));

    // With the detail record form active, the orders' chain takes in the customer's row.
    window->SetDetailPage(dpgDetailForm);
    auto *form = window->DetailFrame()->findChild<TDutyForm *>(QStringLiteral("DetailForm"));
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->Node(), orders);
    // Without a name findChild gives the first widget below the form. Any one serves, since it is
    // needed just to make the form the active view.
    auto *editor = form->findChild<QWidget *>();
    ASSERT_NE(editor, nullptr);
    form->SetCurrentControl(editor);
    ASSERT_EQ(window->ActiveView(), form);
    static_cast<TFocusPan *>(detailBar)->SetCaption(QStringLiteral("stale"));
    bus->NotifyClients(bcBranchChanged, customers);
    EXPECT_EQ(row->Text(), QStringLiteral("Alder & Sons"));
    EXPECT_EQ(static_cast<TFocusPan *>(detailBar)->Caption(),
              QStringLiteral(" Orders - Alder & Sons"))
        << "the detail bar caption is renewed";
}

// The code has two effects, binding the grid to the detail source again and returning the focus to
// the control that had it. Both are first undone by hand, then a real correction must end in the
// same state.
TEST_F(DispatchTest, CorrectedStructuresBindThePagesAndGiveTheFocusBack)
{
    window->activateWindow();
    window->JumpCombo()->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->JumpCombo()->hasFocus());
    // What a correction leaves: the grid without its data, the focus gone.
    window->DetailGrid()->SetDataSource(nullptr);
    window->JumpCombo()->clearFocus();
    QCoreApplication::processEvents();
    ASSERT_FALSE(window->JumpCombo()->hasFocus());

    // The search box had the focus last, so it is the control expected to get it back, and not a
    // data view.
    bus->NotifyClients(bcStructuresCorrected);
    EXPECT_EQ(window->DetailGrid()->DataSource(), window->DetailSource());
    EXPECT_TRUE(window->JumpCombo()->hasFocus());

    // A real correction keeps the window showing its data.
    bus->CorrectStructures();
    EXPECT_EQ(window->DetailGrid()->DataSource(), window->DetailSource());
    EXPECT_TRUE(window->JumpCombo()->hasFocus());
}

// Changing the fetch setting is enough to rebuild the rows; no notification is sent by the test.
// Two spaces of indent in the lists stand for one level of the tree.
TEST_F(DispatchTest, FetchChangeRebuildsTheNodesRows)
{
    TDataTree *tree = window->DataTree();
    ASSERT_TRUE(tree->GoToPath(
        {QStringLiteral("Sales"), QStringLiteral("Customers"), QStringLiteral("Birch Trading")}));
    const QStringList all = {"Sales",
                             "  Customers",
                             "    Alder & Sons",
                             "    Birch Trading",
                             "    Cedar Works",
                             "    Dogwood Ltd",
                             "Stock",
                             "Archive"};
    ASSERT_EQ(Rows(tree), all);
    // Only the row of the current record is kept when the node fetches by record (code 43).
    customers->Style()->Tree()->SetFetch(fchRecord);
    // Birch Trading is the current record, so it stays while Alder & Sons, Cedar Works and Dogwood
    // Ltd go. The rows outside the node are untouched.
    EXPECT_EQ(Rows(tree),
              (QStringList{"Sales", "  Customers", "    Birch Trading", "Stock", "Archive"}));
    customers->Style()->Tree()->SetFetch(fchAll);
    EXPECT_EQ(Rows(tree), all);
}

// Two windows are hosted by different tasks of the same bus. The redraw names one task, so only
// the window with that host node may renew its actions.
TEST_F(DispatchTest, RedrawnLookUpLaysOutTheActionsOfTheWindowsShowingIt)
{
    auto *book = new THandbook(bus);
    book->SetName(QStringLiteral("Lookup"));
    auto *other = new TTask(bus);
    other->SetName(QStringLiteral("Other"));
    auto *shown = new TKestrom(owner.get(), true);
    shown->MainDataBus()->SetHostNode(book);
    auto *unrelated = new TKestrom(owner.get(), true);
    unrelated->MainDataBus()->SetHostNode(other);
    for (TKestrom *w : {shown, unrelated}) {
        w->BusActions()->DoItHandler = [](TDatabus *) {};
        // A handler alone does not bring up the button. Both windows start with it invisible, so a
        // later change must come from the redraw.
        ASSERT_FALSE(w->BusActions()->Actions(baDoIt)->Visible());
    }
    bus->NotifyClients(bcTaskRedraw, book);
    EXPECT_TRUE(shown->BusActions()->Actions(baDoIt)->Visible());
    EXPECT_FALSE(unrelated->BusActions()->Actions(baDoIt)->Visible());
}

// The dialogs are told by the wizard they show and not by the settings they read. Both are given
// the same settings object, so a refresh by settings would change both.
TEST_F(DispatchTest, RedrawnWizardRefreshesTheWizardDialogsShowingIt)
{
    auto *wizard = new TWizard(bus);
    wizard->SetName(QStringLiteral("Steps"));
    auto *other = new TWizard(bus);
    other->SetName(QStringLiteral("OtherSteps"));
    // Made without an owner, so the scope guard frees both dialogs, even when an ASSERT leaves the
    // test early.
    auto *shown = new TWizardDlg(nullptr);
    auto *unrelated = new TWizardDlg(nullptr);
    const auto free = qScopeGuard([&] {
        delete shown;
        delete unrelated;
    });
    // Both read the same settings; only the one showing the changed wizard takes them again.
    shown->SetWizard(wizard);
    unrelated->SetWizard(other);
    for (TWizardDlg *dialog : {shown, unrelated}) {
        dialog->SetSettings(wizard->Dialog());
        dialog->setWindowTitle(QStringLiteral("Before"));
        ASSERT_TRUE(dialog->ApplyButton()->isHidden());
    }
    // The setters notify by themselves. The title marked as "Before" changes in the dialog that
    // shows this wizard and stays in the other.
    wizard->Dialog()->SetCaption(QStringLiteral("Order steps"));
    wizard->Dialog()->SetRepetition(drpInfinite);
    EXPECT_FALSE(shown->ApplyButton()->isHidden());
    EXPECT_EQ(shown->minimumWidth(), 470);
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("Order steps"));
    EXPECT_TRUE(unrelated->ApplyButton()->isHidden());
    EXPECT_EQ(unrelated->windowTitle(), QStringLiteral("Before"));

    // A persistent wizard's Cancel restarts: its caption says Cancel, no longer Close.
    wizard->Dialog()->SetRepetition(drpPersistent);
    EXPECT_TRUE(shown->ApplyButton()->isHidden());
    EXPECT_EQ(shown->CancelButton()->text(), QStringLiteral("&") + LexiconText(71));
    // The other dialog still has the old caption, text 72, because it was not refreshed by this
    // wizard's change.
    EXPECT_EQ(unrelated->CancelButton()->text(), QStringLiteral("&") + LexiconText(72));
}

// Before the report the copy already has its row in the tree, while the master panel is hidden and
// the customers' records are folded. All that changes afterwards is the window's answer to the one
// code.
TEST_F(DispatchTest, DuplicatedNodeShowsBothPanelsAndSelectsTheCopy)
{
    TDataTree *tree = window->DataTree();
    ASSERT_EQ(tree->GetCurrentNode(), customers);
    QWidget *master = window->findChild<QWidget *>(QStringLiteral("MasterPanel"));
    QWidget *detail = window->findChild<QWidget *>(QStringLiteral("DetailPanel"));
    window->ShowPanels(spSecond);
    ASSERT_TRUE(master->isHidden());

    // The copy joins the original below Sales.
    auto *copy = new TDataNode(bus);
    copy->SetName(QStringLiteral("CustomersCopy"));
    copy->NewGUID();
    copy->SetDisplayLabel(QStringLiteral("Customers 2"));
    copy->CreateDataSetOfClass(QStringLiteral("TMyTable"));
    // The cast relies on the class created just above: the data set is a TMyTable. The copy reads
    // the same table of the same database as the original.
    auto *table = static_cast<TMyTable *>(copy->DataSet());
    table->SetDatabaseName(static_cast<TMyTable *>(ds)->DatabaseName());
    table->SetTableName(QStringLiteral("customers"));
    copy->SetMasterNode(customers->MasterNode());
    ASSERT_NE(RowNamed(tree, QStringLiteral("Customers 2")), nullptr);
    ASSERT_EQ(tree->GetCurrentNode(), customers);
    // No record row yet. Its presence after the report proves that the original was expanded by
    // the answer.
    ASSERT_EQ(RowNamed(tree, QStringLiteral("Alder & Sons")), nullptr);

    bus->NotifyClients(bcNodeDuplicated, copy);
    EXPECT_FALSE(master->isHidden());
    EXPECT_FALSE(detail->isHidden());
    EXPECT_EQ(window->MasterPageIndex(), int(mpgDataTree));
    EXPECT_NE(RowNamed(tree, QStringLiteral("Alder & Sons")), nullptr)
        << "the original's records are expanded";
    EXPECT_EQ(tree->GetCurrentItem()->Text(), QStringLiteral("Customers 2"));
    EXPECT_EQ(tree->GetCurrentNode(), copy);
}

// The focus and the tree's current row both lead the bus's selection. A record row and the grid
// select the customers node, while a node row selects the list that the node stands in.
TEST_F(DispatchTest, FocusedViewsSelectTheirNodeOnTheBus)
{
    window->activateWindow();
    TCodeSpy spy(bus);
    window->DetailGrid()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(bus->SelectedNode(), customers);
    EXPECT_EQ(bus->GetActiveControl(), window->DetailGrid());

    // The tree selects the list its current row belongs to: the node list of Sales.
    spy.Codes.clear();
    window->DataTree()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(bus->GetActiveControl(), window->DataTree());
    ASSERT_NE(bus->SelectedNode(), nullptr);
    EXPECT_NE(dynamic_cast<TAgileNode *>(bus->SelectedNode()), nullptr);
    EXPECT_EQ(spy.Count(bcSelectionChanged), 1);

    // Moving in the focused tree tells the bus: a record row selects the node of its records,
    // and a task without a sender and the window's node actions follow it.
    TDataTree *tree = window->DataTree();
    // Birch Trading has a row of its own only when its node is expanded, and RowNamed would find
    // nothing before that.
    RowNamed(tree, QStringLiteral("Customers"))->Expand();
    tree->SetSelectedItem(RowNamed(tree, QStringLiteral("Birch Trading"))->GetIndex());
    QCoreApplication::processEvents();
    ASSERT_TRUE(tree->hasFocus());
    EXPECT_EQ(bus->SelectedNode(), customers);
    auto *task = new TTask(bus);
    task->SetName(QStringLiteral("Probe"));
    EXPECT_EQ(task->GetDataNode(), customers);
    EXPECT_EQ(window->BusActions()->SelectedNode(), customers);
    tree->SetSelectedItem(RowNamed(tree, QStringLiteral("Stock"))->GetIndex());
    QCoreApplication::processEvents();
    EXPECT_NE(dynamic_cast<TAgileNode *>(bus->SelectedNode()), nullptr);
    // The task has no node set, so its data node is whatever the bus has selected at the moment of
    // asking.
    EXPECT_EQ(task->GetDataNode(), bus->SelectedNode());
    tree->SetSelectedItem(RowNamed(tree, QStringLiteral("Customers"))->GetIndex());
    QCoreApplication::processEvents();

    window->DetailGrid()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(bus->SelectedNode(), customers);
}

// The tasks learn the selected node through a hook. The test clears the hooks and makes a new
// window, which has to fill them by itself.
TEST_F(DispatchTest, WindowMadeWithoutTheStartUpGivesTasksTheBusSelection)
{
    owner.reset();
    // Cleared after the old window has gone and before the new one is made, so a filled hook must
    // come from the new window.
    TaskViewHooks() = TTaskViewHooks();
    owner = std::make_unique<TComponent>(nullptr);
    window = new TKestrom(owner.get());
    bus = window->MainDataBus();
    ASSERT_TRUE(TaskViewHooks().SelectedNode);
    TDataNode *orders = bus->FindDataNodeByName(QStringLiteral("Orders"));
    ASSERT_NE(orders, nullptr);
    auto *task = new TTask(bus);
    task->SetName(QStringLiteral("Probe"));
    orders->Open();
    bus->SelectNode(orders);
    EXPECT_EQ(task->GetDataNode(), orders);
    // A view's own choice does not lead the task away from the bus's selection.
    TDataNode *products = bus->FindDataNodeByName(QStringLiteral("Products"));
    // The view now has Products as its choice, yet the answer stays Orders, since the bus's own
    // selection was not changed.
    SetViewSelectedNode(bus, products);
    EXPECT_EQ(task->GetDataNode(), orders);
    products->Open();
    bus->SelectNode(products);
    EXPECT_EQ(task->GetDataNode(), products);
    bus->SelectNode(nullptr);
    EXPECT_EQ(task->GetDataNode(), nullptr) << "no selected node, no node";
}

// The style remembers which side was focused last. A control outside both panels does not change
// that, so the focus can go back from the search box to the right view.
TEST_F(DispatchTest, ActiveControlCodeKeepsTheFocusedPanelInTheWorkStyle)
{
    window->activateWindow();
    TMainPanelSetup *panel = window->Style()->MainPanel();
    auto *masterBar = window->findChild<TFocusPan *>(QStringLiteral("MasterBar"));
    auto *detailBar = window->findChild<TFocusPan *>(QStringLiteral("DetailBar"));
    ASSERT_NE(masterBar, nullptr);
    ASSERT_NE(detailBar, nullptr);

    window->DataTree()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->ActiveFrame(), ksfMaster);
    EXPECT_TRUE(masterBar->Focused());
    EXPECT_FALSE(detailBar->Focused());

    window->DetailGrid()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->ActiveFrame(), ksfDetail);
    EXPECT_TRUE(detailBar->Focused());

    // The search box belongs to no panel: the style keeps the detail side.
    window->JumpCombo()->setFocus();
    QCoreApplication::processEvents();
    // Sent again by hand while the search box has the focus, so the case is tested even if the
    // focus change itself sent nothing.
    bus->NotifyClients(bcActiveControl);
    EXPECT_EQ(panel->ActiveFrame(), ksfDetail);
    EXPECT_TRUE(detailBar->Focused());

    // The active view is the one of the kept panel.
    panel->SetActiveFrame(ksfMaster);
    // The detail side had been kept until the setting was changed by hand, so the focus on the
    // tree shows that the setting is read at this call.
    window->FocusActiveView();
    EXPECT_TRUE(window->DataTree()->hasFocus());
    EXPECT_TRUE(masterBar->Focused());
}

// A new label format rebuilds the tree's rows. The user's place has to be found again among the
// new rows, and the focus goes to the side kept in the style.
TEST_F(DispatchTest, AStructureChangeKeepsTheTreeRowAndFocusesTheActiveView)
{
    window->activateWindow();
    window->Style()->MainPanel()->SetActiveFrame(ksfMaster);
    TDataTree *tree = window->DataTree();
    ASSERT_TRUE(tree->GoToPath({QStringLiteral("Sales"), QStringLiteral("Customers")}));
    window->JumpCombo()->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->JumpCombo()->hasFocus());

    // A new record label format rebuilds the rows; the tree stays on the node the user was on,
    // not on its first row, and the active view takes the focus from the search combo.
    customers->Data()->SetDisplayFormat(QStringLiteral("city+ / +name"));
    // Fetched after the rebuild, since a row pointer taken earlier might belong to the rows that
    // were replaced.
    TPolylineNode *row = tree->GetCurrentItem();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Text(), QStringLiteral("Customers"));
    EXPECT_EQ(tree->GetCurrentNode(), customers);
    EXPECT_TRUE(tree->hasFocus()) << "the master side is the active one";
    EXPECT_FALSE(window->JumpCombo()->hasFocus());
    // The rebuilt record rows carry the new labels.
    tree->ExpandCurrentNode(false);
    // The format joins the city, " / " and the name, so Birch Trading in Turku reads "Turku /
    // Birch Trading".
    EXPECT_NE(RowNamed(tree, QStringLiteral("Turku / Birch Trading")), nullptr)
        << Rows(tree).join(u'|').toStdString();
}

// A reload replaces the nodes, so pointers taken before it must not be used afterwards. The place
// is therefore compared by names and texts: first with the tree on a node row, then on a record
// row with a detail record chosen in the grid.
TEST_F(DispatchTest, AReloadComesBackToTheUsersNodeAndRecord)
{
    TDataTree *tree = window->DataTree();
    TMonoGrid *grid = window->DetailGrid();
    auto runPosted = [] {
        // The reload runs in two posted stages.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    };
    // Takes the node as a parameter because the node after the reload is another object than the
    // one before.
    auto current = [&](TDataNode *node) {
        return node->DataSet()->FieldByName(QStringLiteral("name"))->AsString();
    };
    // On a node row the grid shows the node's records.
    ASSERT_TRUE(tree->GoToPath({QStringLiteral("Sales"), QStringLiteral("Customers")}));
    ASSERT_TRUE(
        customers->DataSet()->Locate(QStringLiteral("name"), QStringLiteral("Cedar Works")));
    ASSERT_EQ(grid->DataSource()->DataSet(), customers->DataSet());
    window->activateWindow();
    grid->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(bus->SelectedNode(), customers);
    bus->Reload();
    runPosted();
    // The same name finds the node that the reload made. The tree, the bus and the grid must all
    // have moved on to it.
    TDataNode *reloaded = bus->FindDataNodeByName(QStringLiteral("Customers"));
    ASSERT_NE(reloaded, nullptr);
    ASSERT_NE(tree->GetCurrentItem(), nullptr);
    EXPECT_EQ(tree->GetCurrentItem()->Text(), QStringLiteral("Customers"));
    EXPECT_EQ(tree->GetCurrentNode(), reloaded);
    EXPECT_EQ(bus->SelectedNode(), reloaded);
    ASSERT_NE(grid->DataSource()->DataSet(), nullptr);
    EXPECT_EQ(grid->DataSource()->DataSet(), reloaded->DataSet());
    EXPECT_EQ(current(reloaded), QStringLiteral("Cedar Works"));
    EXPECT_TRUE(grid->hasFocus()) << (QApplication::focusWidget()
                                          ? QApplication::focusWidget()->objectName().toStdString()
                                          : "none");

    // On a record row the grid shows the record's details, and the detail record comes back too.
    RowNamed(tree, QStringLiteral("Customers"))->Expand();
    tree->SetSelectedItem(RowNamed(tree, QStringLiteral("Birch Trading"))->GetIndex());
    QCoreApplication::processEvents();
    TDataNode *orders = bus->FindDataNodeByName(QStringLiteral("Orders"));
    ASSERT_EQ(grid->DataSource()->DataSet(), orders->DataSet());
    // The detail record is moved to a chosen order, so that the last check can tell a restored
    // position from the first record.
    ASSERT_TRUE(orders->DataSet()->Locate(QStringLiteral("item"), QStringLiteral("cogs")));
    bus->Reload();
    runPosted();
    orders = bus->FindDataNodeByName(QStringLiteral("Orders"));
    ASSERT_NE(tree->GetCurrentItem(), nullptr);
    EXPECT_EQ(tree->GetCurrentItem()->Text(), QStringLiteral("Birch Trading"));
    EXPECT_EQ(tree->GetCurrentItem()->Parent()->Text(), QStringLiteral("Customers"));
    EXPECT_EQ(grid->DataSource()->DataSet(), orders->DataSet());
    EXPECT_EQ(orders->DataSet()->FieldByName(QStringLiteral("item"))->AsString(),
              QStringLiteral("cogs"));
}

// Whether the item can be used is worked out when the File menu is about to open, so the signal is
// emitted by hand after each change of state before the item is read.
TEST_F(DispatchTest, FileMenuReloadReadsTheFileAgainAndKeepsThePlace)
{
    auto *fileMenu = window->findChild<QMenu *>(QStringLiteral("mi_File"));
    auto *reload = window->findChild<QAction *>(QStringLiteral("mi_Reload"));
    ASSERT_NE(fileMenu, nullptr);
    ASSERT_NE(reload, nullptr);
    EXPECT_EQ(reload->text(), QStringLiteral("Reload"));
    TDataTree *tree = window->DataTree();
    ASSERT_TRUE(tree->GoToPath({QStringLiteral("Sales"), QStringLiteral("Customers")}));
    ASSERT_TRUE(ds->Locate(QStringLiteral("name"), QStringLiteral("Dogwood Ltd")));
    emit fileMenu->aboutToShow();
    EXPECT_TRUE(reload->isVisible());
    EXPECT_TRUE(reload->isEnabled());
    // Not while a record is edited, and never for a program run from a temporary folder.
    ds->Edit();
    emit fileMenu->aboutToShow();
    EXPECT_FALSE(reload->isEnabled());
    ds->Cancel();
    {
        // The flag is set for this block and restored at its end, so the item comes back when the
        // menu is prepared again.
        const TRestore<bool> temp(RunFromTempFolder, true);
        emit fileMenu->aboutToShow();
        EXPECT_FALSE(reload->isVisible());
    }
    emit fileMenu->aboutToShow();
    ASSERT_TRUE(reload->isEnabled());

    {
        std::unique_ptr<TDatabus> changed(TDatabus::CreateFromFile(nullptr, true, busFile));
        changed->SetTitle(QStringLiteral("Shop, changed on disk"));
        WriteComponentFile(busFile, changed.get(), QString());
    }
    reload->trigger();
    EXPECT_EQ(bus->GetTitle(), QStringLiteral("Shop, changed on disk"));
    TDataNode *reloaded = bus->FindDataNodeByName(QStringLiteral("Customers"));
    ASSERT_NE(reloaded, nullptr);
    // The data set pointer of the fixture dates from before the reload, so the record is read
    // through the newly found node.
    EXPECT_EQ(tree->GetCurrentNode(), reloaded);
    EXPECT_EQ(reloaded->DataSet()->FieldByName(QStringLiteral("name"))->AsString(),
              QStringLiteral("Dogwood Ltd"));
}

// The window's extra top-level forms are treated by their state at the reload: one that is not
// shown is deleted, one that is shown is hidden and kept.
TEST_F(DispatchTest, AReloadHidesTheWindowsFloatingFormsAndFreesTheHiddenOnes)
{
    // A QPointer turns null when its widget is deleted, which lets the test ask about a form that
    // may be gone.
    QPointer<QWidget> shown = new QWidget(window, Qt::Window);
    shown->show();
    // Never shown, so it counts as hidden from the start.
    QPointer<QWidget> hidden = new QWidget(window, Qt::Window);
    bus->Reload();
    // The first stage frees the hidden form; the reload itself hides the shown one.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(hidden.isNull());
    ASSERT_FALSE(shown.isNull());
    EXPECT_FALSE(shown->isVisible());
    EXPECT_TRUE(window->isVisible());
}

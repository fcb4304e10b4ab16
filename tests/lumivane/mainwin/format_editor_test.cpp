// The format editor: the head bar's "Format" item opens a secondary window over the format bus,
// which shows the node's head-bar format as a table of separators and fields. Do it stores the
// edited format; closing the window keeps the old one.
#include "shop_bus_fixture.h"

#include "lumivane/foundation/folders.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/head_bar.h"
#include "lumivane/mainwin/sub_app_windows.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/nodes/object_nodes.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/views/sub_app_hooks.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <functional>

namespace {

// Drives the head bar's format editor end to end on the customers node, then starts the whole
// program with different arguments. SetUp gives the node a known format and shows the first
// record, so both the stored DisplayFormat and the label text can be compared afterwards.
// EditFormat opens the modal editor and hands its window and format table to the test's callback,
// which must leave the window closed. The ProgramStartTest cases put a lambda in place of the
// message loop, copy what they need from mainForm while it is open, close it and check the copies
// once RunStartupSteps returns.
class FormatEditorTest : public ShopWindowTest {
protected:
    void SetUp() override
    {
        ShopWindowTest::SetUp();
        // The hooks are program-wide state such as SubAppEditHook, so TearDown has to clear them
        // again.
        RegisterSubAppHooks();
        headBar = window->HeadBar();
        bus->Style()->HeadBar()->SetVisible(true);
        window->ApplyWorkStyle();
        customers->Style()->HeadBar()->SetEnabled(true);
        // Plus signs part the pieces of a format, here a field, a literal text and a field. For
        // the first record this shows "Alder & Sons - Oslo".
        customers->Style()->HeadBar()->SetDisplayFormat(QStringLiteral("name+ - +city"));
        bus->SetCurrentMaster(customers);
        headBar->TrackCurrentNode();
        ds->First();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // Cleared before the base fixture takes the window down, so that no hook outlasts the
        // window it was registered for.
        ClearSubAppHooks();
        ShopWindowTest::TearDown();
    }
    QAction *FormatItem() const
    {
        return headBar->Menu()->findChild<QAction *>(QStringLiteral("mi_HeadBarFormat"));
    }
    /// Triggers the head bar's Format item; while the editor window runs, work gets it and its
    /// format table.
    void EditFormat(const std::function<void(TKestrom *, TFormatNode *)> &work)
    {
        bool reached = false;
        // Queued before the item is triggered, because trigger() does not return while the editor
        // is modal. The callback runs from the editor's own event loop, where the editor is the
        // active modal widget.
        QTimer::singleShot(0, [&] {
            auto *editor = dynamic_cast<TKestrom *>(QApplication::activeModalWidget());
            if (!editor) {
                ADD_FAILURE() << "no modal window";
                return;
            }
            reached = true;
            auto *format = dynamic_cast<TFormatNode *>(editor->MainDataBus()->GetFirstDataNode());
            if (!format || !format->IsOpen()) {
                ADD_FAILURE() << "no open format table";
                // An editor left open would keep trigger() from returning and hang the test, so a
                // failure closes it too.
                editor->close();
                return;
            }
            work(editor, format);
            // The callback must have ended the editor itself, by Do it or by close(). This is also
            // how the first test learns that Do it closes the window.
            if (editor->isVisible()) {
                ADD_FAILURE() << "the editor is still open";
                editor->close();
            }
        });
        QAction *item = FormatItem();
        ASSERT_NE(item, nullptr);
        // The menu is never shown here, so the item's enabled state is brought up to date by hand
        // before it is checked.
        headBar->UpdateMenuItems();
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
        EXPECT_TRUE(reached);
    }
    // Writes each row as separator, bar, field name: "name+ - +city" gives "|name" and " - |city".
    // The walk leaves the cursor past the last row, so a caller has to move it before editing.
    static QStringList Rows(TDataSet *rows)
    {
        QStringList out;
        for (rows->First(); !rows->Eof(); rows->Next())
            out << rows->FieldByName(QStringLiteral("Separator"))->AsString() + QLatin1Char('|') +
                       rows->FieldByName(QStringLiteral("FieldName"))->AsString();
        return out;
    }

    THeadBar *headBar = nullptr;
};

} // namespace

TEST_F(FormatEditorTest, DoItStoresTheEditedFormat)
{
    ASSERT_EQ(headBar->TextLabel()->text(), QStringLiteral("Alder & Sons - Oslo"));
    // Grabbed while the editor exists but checked and saved only after it has closed.
    QImage picture;
    EditFormat([&](TKestrom *editor, TFormatNode *format) {
        EXPECT_TRUE(editor->IsSecondary());
        EXPECT_FALSE(editor->IsMainInstance());
        EXPECT_EQ(editor->Caption(), QStringLiteral("Format - Customers"));
        EXPECT_EQ(format->EditedNode(), customers);
        TDataSet *rows = format->DataSet();
        EXPECT_EQ(Rows(rows), QStringList({"|name", " - |city"}));
        // The window offers do it and keeps stop and refresh off.
        TBusActions *actions = editor->BusActions();
        actions->UpdateActions();
        EXPECT_TRUE(actions->Actions(baDoIt)->Visible());
        EXPECT_FALSE(actions->Actions(baRefresh)->Handle()->isEnabled());
        EXPECT_FALSE(actions->Actions(baStop)->Handle()->isEnabled());
        // The grid shows the table.
        editor->resize(640, 360);
        QCoreApplication::processEvents();
        TMonoGrid *grid = editor->DetailGrid();
        EXPECT_TRUE(grid->isVisible());
        EXPECT_FALSE(editor->findChild<QWidget *>(QStringLiteral("MasterPanel"))->isVisible())
            << "the format table alone";
        // The cells of both rows are gathered without regard to column order. The check only needs
        // "city" to turn up in one of them.
        QStringList shown;
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < grid->FieldCount(); ++column)
                shown << grid->CellText(column, row);
        EXPECT_TRUE(shown.contains(QStringLiteral("city"))) << shown.join(',').toStdString();
        picture = editor->grab().toImage();

        // The second field becomes the id, and a closing text follows.
        rows->Last();
        rows->Edit();
        rows->FieldByName(QStringLiteral("FieldName"))->SetAsString(QStringLiteral("id"));
        rows->Post();
        // A row with a separator and no field name stands for text after the last field.
        rows->Append();
        rows->FieldByName(QStringLiteral("Separator"))->SetAsString(QStringLiteral("!"));
        rows->Post();
        // The edits so far are only in the table's rows. Do it composes them into a format and
        // stores that in the node's style.
        EXPECT_TRUE(actions->ExecuteIndex(baDoIt));
    });
    // The rows "|name", " - |id" and "!|" are joined with plus signs, and an empty part adds
    // nothing. The first record has id 1, so the label ends in "1!".
    EXPECT_EQ(customers->Style()->HeadBar()->DisplayFormat(), QStringLiteral("name+ - +id+!"));
    EXPECT_EQ(headBar->TextLabel()->text(), QStringLiteral("Alder & Sons - 1!"));
    EXPECT_TRUE(QFileInfo::exists(GetFormatEditFile())) << "the format bus was written";
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(SampledColours(picture), 3);
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("format_editor.png")));

    // The next edit starts from the stored format.
    EditFormat([&](TKestrom *editor, TFormatNode *format) {
        EXPECT_EQ(Rows(format->DataSet()), QStringList({"|name", " - |id", "!|"}));
        editor->close();
    });
}

TEST_F(FormatEditorTest, ClosingTheWindowKeepsTheFormat)
{
    // Changes the first field from name to city, so a format stored by mistake would show in both
    // the style and the label.
    EditFormat([&](TKestrom *editor, TFormatNode *format) {
        TDataSet *rows = format->DataSet();
        rows->First();
        rows->Edit();
        rows->FieldByName(QStringLiteral("FieldName"))->SetAsString(QStringLiteral("city"));
        rows->Post();
        format->Apply(); // composed, but never confirmed
        editor->close();
    });
    EXPECT_EQ(customers->Style()->HeadBar()->DisplayFormat(), QStringLiteral("name+ - +city"));
    EXPECT_EQ(headBar->TextLabel()->text(), QStringLiteral("Alder & Sons - Oslo"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

using ProgramStartTest = DemoProgramTest;

TEST_F(ProgramStartTest, TheEditorIsOfferedWhileTheProgramRuns)
{
    // Emptied first, so that a hook left from an earlier test cannot pass for one set by the
    // program's start.
    ClearSubAppHooks();
    Arguments({demoBus});
    bool offered = false;
    host.RunMessageLoop = [&] {
        // Read inside the loop, since the hook is expected to be empty again after
        // FreeApplicationObject.
        offered = SubAppEditHook != nullptr;
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(offered);
    FreeApplicationObject();
    EXPECT_FALSE(SubAppEditHook != nullptr) << "emptied when the program's run ended";
}

TEST_F(ProgramStartTest, TheTestSwitchOpensANewMailBook)
{
    Arguments({QStringLiteral("-test")});
    QStringList labels;
    QString path;
    host.RunMessageLoop = [&] {
        TDatabus *bus = mainForm->MainDataBus();
        path = bus->URL()->FullPath();
        // The root folder is left out, so labels holds the captions of the other nodes, followed
        // by the Name value of the first data node's current record.
        for (TProtoNode *node : bus->Nodes())
            if (node != bus->RootFolder()) labels << node->DisplayLabel();
        if (TDataNode *book = bus->GetFirstDataNode()) {
            book->Open();
            labels << book->DataSet()->FieldByName(QStringLiteral("Name"))->AsString();
        }
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(errorBoxes.isEmpty());
    // Both sides are made absolute, as the paths are compared as plain strings.
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(GetUserTempFolder()).absoluteFilePath());
    // The first caption is compared with the bus's own file name, so the test does not depend on
    // what that name is.
    EXPECT_EQ(labels, QStringList({QFileInfo(path).fileName(), "Link", "My Contacts"}));
}

TEST_F(ProgramStartTest, TheExamineSwitchOpensTheCheckLog)
{
    Arguments({QStringLiteral("-examine")});
    QString path, title;
    host.RunMessageLoop = [&] {
        // Path and title are copied here because the main window is closed before the loop
        // returns.
        path = mainForm->MainDataBus()->URL()->FullPath();
        title = mainForm->MainDataBus()->GetTitle();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(errorBoxes.isEmpty());
    EXPECT_EQ(path, GetExamineFile());
    EXPECT_EQ(title, QStringLiteral("Examine"));
    EXPECT_TRUE(QFileInfo::exists(GetExamineXmlFile()));
}

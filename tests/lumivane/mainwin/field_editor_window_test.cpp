// The field editor: Tools ▸ Field Editor opens a secondary window over the user's class browser
// bus for fields (written on first use) whose object list shows the fields of the data node
// the command came from. A folder's node list, a node the user may not set up and a bus with
// data the user may not export offer no field editor.
#include "mainwin_fixture.h"
#include "tests/lumivane/forms/forms_fixture.h"

#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/nodes/object_nodes.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/mono_grid.h"
#include "platform/db/fields.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

namespace {

class FieldEditorWindowTest : public DemoProgramTest {
protected:
    void SetUp() override
    {
        DemoProgramTest::SetUp();
        if (HasFatalFailure()) return;
        Arguments({demoBus});
    }
    /// The Tools menu's item of that caption, updated as the menu is about to show.
    QAction *ToolsItem(const QString &caption)
    {
        auto *menu = mainForm->findChild<QMenu *>(QStringLiteral("mi_Tools"));
        if (!menu) return nullptr;
        emit menu->aboutToShow();
        mainForm->BusActions()->UpdateActions();
        for (QAction *action : menu->actions())
            if (action->text().remove(QLatin1Char('&')) == caption) return action;
        return nullptr;
    }
    bool FieldEditorOn()
    {
        QAction *item = ToolsItem(LexiconText(366));
        EXPECT_NE(item, nullptr) << "Tools holds the field editor";
        return item && item->isEnabled();
    }
    bool TaskEditorOn()
    {
        QAction *item = ToolsItem(LexiconText(345));
        EXPECT_NE(item, nullptr) << "Tools holds the task editor";
        return item && item->isEnabled();
    }
    static TObjectNode *ObjectList(TKestrom *editor)
    {
        for (TProtoNode *node : editor->MainDataBus()->Nodes())
            if (auto *objects = dynamic_cast<TObjectNode *>(node)) return objects;
        return nullptr;
    }
    /// The titles of the object list's rows, sorted.
    static QStringList Listed(TObjectNode *objects)
    {
        QStringList titles;
        TDataSet *rows = objects->DataSet();
        for (rows->First(); !rows->Eof(); rows->Next())
            titles << rows->FieldByName(QStringLiteral("Title"))->AsString();
        titles.sort();
        return titles;
    }
    /// Selects the tree row of that caption, then goes into the grid that shows the row's
    /// records (a folder's: its nodes), as a user clicks one and then the other.
    void SelectRow(const QString &caption)
    {
        mainForm->activateWindow();
        QApplication::setActiveWindow(mainForm);
        TDataTree *tree = mainForm->DataTree();
        tree->setFocus();
        QCoreApplication::processEvents();
        for (int r = 0; r < tree->RowCount(); ++r)
            if (tree->NodeAtRow(r)->Text() == caption) {
                tree->SetSelectedItem(tree->NodeAtRow(r)->GetIndex());
                QCoreApplication::processEvents();
                mainForm->DetailGrid()->setFocus();
                QCoreApplication::processEvents();
                return;
            }
        ADD_FAILURE() << "no tree row " << caption.toStdString();
    }
};

} // namespace

TEST_F(FieldEditorWindowTest, TheToolsMenuOpensTheFieldEditorOverTheFieldsOfTheSelectedNode)
{
    bool on = false, reached = false;
    QStringList listed, expected;
    QImage picture;
    TDataNode *customers = nullptr;
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1000, 640);
        QCoreApplication::processEvents();
        SelectRow(QStringLiteral("Customers"));
        customers = mainForm->BusActions()->SelectedNode();
        if (!customers || customers->Name() != QLatin1String("Customers")) {
            ADD_FAILURE() << "the customers are not selected";
            mainForm->close();
            return 0;
        }
        for (TFieldExt *ext : customers->FieldExts())
            if (ext->Field()) expected << ext->Field()->DisplayLabel();
        expected.sort();
        on = FieldEditorOn();
        WhenModal<TKestrom>([&](TKestrom *editor) {
            reached = true;
            EXPECT_TRUE(editor->IsSecondary());
            TDatabus *edited = editor->MainDataBus();
            EXPECT_EQ(edited->ParentBus(), mainForm->MainDataBus());
            EXPECT_EQ(edited->OwnTitle(), LexiconText(366));
            TObjectNode *objects = ObjectList(editor);
            if (objects && objects->IsOpen()) {
                EXPECT_EQ(objects->ListedOwner(), customers);
                listed = Listed(objects);
            } else {
                ADD_FAILURE() << "the window lists no objects";
            }
            editor->resize(760, 420);
            // The user opens the class of the fields: the grid lists them.
            TDataTree *tree = editor->DataTree();
            for (int r = 0; r < tree->RowCount(); ++r) tree->NodeAtRow(r)->Expand();
            if (tree->RowCount() > 0)
                tree->SetSelectedItem(tree->NodeAtRow(tree->RowCount() - 1)->GetIndex());
            QCoreApplication::processEvents();
            picture = editor->grab().toImage();
            editor->close();
        });
        if (QAction *item = ToolsItem(LexiconText(366))) item->trigger();
        QCoreApplication::processEvents();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(on) << "a data node the user may set up has a field editor";
    ASSERT_TRUE(reached) << "the field editor opened";
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_TRUE(expected.contains(QStringLiteral("E-mail")));
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(QFileInfo::exists(GetFieldEditFile())) << "the class browser bus was written";
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(SampledColours(picture, 2), 8);
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("field_editor.png")));
}

TEST_F(FieldEditorWindowTest, ANodeListOrANodeWithoutItsRightsHasNoFieldEditor)
{
    bool onCustomers = false, onFolder = true, folderListsNodes = false;
    bool withoutNodeSetup = true, withoutBusSetup = true, withoutExport = true, onAgain = false;
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1000, 640);
        QCoreApplication::processEvents();
        SelectRow(QStringLiteral("Customers"));
        onCustomers = FieldEditorOn();
        // A folder row shows the folder's nodes as the rows of an agile node.
        SelectRow(QStringLiteral("Sales"));
        TDataNode *selected = mainForm->BusActions()->SelectedNode();
        folderListsNodes = selected && selected->IsAgileNode();

        onFolder = FieldEditorOn();

        SelectRow(QStringLiteral("Customers"));
        TDataNode *customers = mainForm->BusActions()->SelectedNode();
        if (customers) {
            customers->Permission()->Setup()->Deny();
            withoutNodeSetup = FieldEditorOn();
            customers->Permission()->Setup()->Grant();
        }
        TDatabus *bus = mainForm->MainDataBus();
        bus->Permission()->Setup()->Deny();
        withoutBusSetup = FieldEditorOn();
        bus->Permission()->Setup()->Grant();
        // The editors may show every node's data: one node that may not be exported turns
        // both off, whichever node is selected.
        if (TDataNode *orders = bus->FindDataNodeByName(QStringLiteral("Orders"))) {
            orders->Data()->Permission()->Export()->Deny();
            withoutExport = FieldEditorOn() || TaskEditorOn();
            orders->Data()->Permission()->Export()->Grant();
        }
        onAgain = FieldEditorOn() && TaskEditorOn();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(onCustomers);
    EXPECT_TRUE(folderListsNodes);
    EXPECT_FALSE(onFolder) << "a folder's node list has no fields to edit";
    EXPECT_FALSE(withoutNodeSetup);
    EXPECT_FALSE(withoutBusSetup);
    EXPECT_FALSE(withoutExport);
    EXPECT_TRUE(onAgain);
}

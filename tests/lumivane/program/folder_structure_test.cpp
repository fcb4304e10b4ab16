// The data tree's menu in the running program opens the folder structure dialog over the bus:
// the navigator tree with check marks, and a node hidden there stays hidden in the bus.
#include "program_fixture.h"

#include "lumivane/designer/bus_tree.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_rows.h"
#include "lumivane/foundation/item_proxy.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/views/view_menus.h"

#include <QAction>
#include <QFileInfo>
#include <QCheckBox>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QThread>

namespace {

// Three menu commands are triggered in the running program, and the modal dialog each one opens is
// operated from a handler. Every test assigns a message loop body first, then passes the demo bus
// as argument and runs the start-up steps, which call that body. Inside it the handler is
// registered before the action is triggered, since the trigger returns only after the dialog is
// done. The bus is then read for the effect of the dialog, and the locals filled on the way are
// checked after the program has ended.
class FolderStructureTest : public RealProgramTest {};

} // namespace

TEST_F(FolderStructureTest, TheTreeMenuShowsTheBusStructure)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    bool shown = false, enabled = false, opened = false, saved = false, hidden = false;
    QString text;
    host.RunMessageLoop = [&] {
        mainForm->resize(1000, 640);
        QCoreApplication::processEvents();
        auto *menu =
            dynamic_cast<TDBOutlineMenu *>(mainForm->FindComponent(QStringLiteral("TreeMenu")));
        // The early exits close the main window and return 0 like the normal one, so the exit code
        // stays good and the flags, still false, report what was missing.
        if (!menu) {
            mainForm->close();
            return 0;
        }
        // The item's visibility and enabled state are read only after this call, which brings the
        // menu up to date with the current node.
        menu->UpdateItems();
        TMenuItem *item = menu->StructureItem();
        shown = item && item->Handle()->isVisible();
        enabled = item && item->Enabled();
        if (!shown || !enabled) {
            mainForm->close();
            return 0;
        }
        WhenModal([&](QWidget *modal) {
            auto *dialog = dynamic_cast<TBusTreeDlg *>(modal);
            opened = dialog != nullptr;
            if (!dialog) return;
            TBusTree *catalog = dialog->Catalog();
            // Taken before the check mark is toggled, so the text describes the structure as the
            // bus had it.
            text = catalog->TreeAsText();
            // The dialog's tree is searched by label, "Best customers", while the bus is searched
            // further down by the node's name, "BestCustomers".
            for (QTreeWidgetItem *node : catalog->AllNodes())
                if (node->text(0) == QLatin1String("Best customers")) catalog->ToggleCheck(node);
            saved = SaveScreenshot(PictureWithDialog(dialog),
                                   QStringLiteral("program_folder_structure.png"));
            // Accepting is what carries the changed check mark over to the bus; the node is looked
            // up only after the dialog has gone.
            dialog->accept();
        });
        item->Handle()->trigger();
        QCoreApplication::processEvents();
        TProtoNode *best = nullptr;
        for (TProtoNode *node : mainForm->MainDataBus()->Nodes())
            if (node->Name() == QLatin1String("BestCustomers")) best = node;
        // A node that was not found leaves best null and the flag false, so a missing node cannot
        // pass for a hidden one.
        hidden = best && !best->Visible();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(enabled);
    ASSERT_TRUE(opened) << "the folder structure dialog opened";
    EXPECT_TRUE(saved);
    // Each level is indented by three blanks: Sales has three and Customers six. Together with the
    // line breaks the match proves that Customers is the first entry directly below Sales.
    EXPECT_TRUE(text.contains(QStringLiteral("\r\n   Sales\r\n      Customers\r\n")))
        << text.toStdString();
    EXPECT_TRUE(hidden) << "the unchecked node is hidden in the bus";
}

// "Folder View" edits the tree's current node in the node dialog: its rows in their order, the
// foliage switch for a node with foliage; on OK the label changes and the foliage hides.
TEST_F(FolderStructureTest, TheTreeMenusFolderViewEditsTheCurrentNodesLook)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    QStringList rows;
    QString label;
    bool opened = false, saved = false, foliageHidden = false, shown = false;
    host.RunMessageLoop = [&] {
        mainForm->resize(1000, 640);
        QCoreApplication::processEvents();
        auto *menu =
            dynamic_cast<TDBOutlineMenu *>(mainForm->FindComponent(QStringLiteral("TreeMenu")));
        // Every step of this chain may give null, and a null at any point ends in the early exit
        // below.
        TProtoNode *node = menu && menu->Tree() ? menu->Tree()->GetCurrentNode() : nullptr;
        TDataNode *data = node ? node->AsDataNode() : nullptr;
        TDataNode *best = nullptr;
        for (TProtoNode *each : mainForm->MainDataBus()->Nodes())
            if (each->Name() == QLatin1String("BestCustomers")) best = each->AsDataNode();
        // The test needs two different data nodes, one to edit and one to serve as its foliage.
        if (!data || !best || data == best) {
            mainForm->close();
            return 0;
        }
        // The foliage must be set before the dialog opens, because the FoliageView row is expected
        // for a node that has foliage.
        data->SetFoliage(best);
        menu->UpdateItems();
        shown = menu->FolderViewItem()->Handle()->isVisible();
        WhenModal([&](QWidget *modal) {
            auto *dialog = dynamic_cast<TPropDialog *>(modal);
            opened = dialog != nullptr;
            if (!dialog) return;
            for (const auto &row : dialog->PropForm()->Rows()) {
                // A row without a proxy is listed under an empty name, so it would still show up
                // as a difference in the comparison of the rows.
                const QString name = row->Proxy() ? row->Proxy()->GetName() : QString();
                rows << name;
                if (name == QLatin1String("Caption")) {
                    // The cast is unchecked: it relies on the Caption row being a text row, just
                    // as the one below relies on FoliageView being a check box row.
                    QLineEdit *edit = static_cast<TStringControl *>(row.get())->Edit();
                    edit->setText(QStringLiteral("Our customers"));
                    // QLineEdit clears its modified mark in setText, so the mark is set afterwards
                    // to make the text count as a user's edit.
                    edit->setModified(true);
                }
                // The click flips the box. It ends with the foliage hidden, so the row must have
                // started out checked.
                if (name == QLatin1String("FoliageView"))
                    static_cast<TBoolControl *>(row.get())->CheckBox()->click();
            }
            saved = SaveScreenshot(PictureWithDialog(dialog),
                                   QStringLiteral("program_folder_view.png"));
            dialog->DoCommit();
        });
        menu->FolderViewItem()->Handle()->trigger();
        QCoreApplication::processEvents();
        // Label and foliage state are read from the node itself, after the commit, and not from
        // the dialog's rows.
        label = data->DisplayLabel();
        foliageHidden = data->IsFoliageHidden();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(shown);
    ASSERT_TRUE(opened) << "the node dialog opened";
    EXPECT_TRUE(saved);
    // The whole list is compared, so an added, missing or moved row fails the test; a new row has
    // to be entered here at its place.
    EXPECT_EQ(rows, QStringList({"Caption", "Glyph16", "GlyphOpen", "GlyphLeaf", "Glyph32",
                                 "FontColor", "BackgroundColor", "PaintAllRow", "UseNodeColor",
                                 "HeadBarShow", "ExpandInNewWindow", "TreeFetch", "FoliageView"}));
    EXPECT_EQ(label, QStringLiteral("Our customers"));
    EXPECT_TRUE(foliageHidden);
}

// File > Open previews the bus file under the cursor as its node tree, without opening it.
TEST_F(FolderStructureTest, TheOpenDialogPreviewsTheBusFileUnderTheCursor)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    bool previewed = false, inert = false, saved = false;
    QString text, shownClass;
    host.RunMessageLoop = [&] {
        mainForm->resize(1000, 640);
        QCoreApplication::processEvents();
        auto *open = mainForm->findChild<QAction *>(QStringLiteral("mi_Open"));
        if (!open) {
            mainForm->close();
            return 0;
        }
        WhenModal([&](QWidget *modal) {
            auto *dialog = dynamic_cast<TOpenZqmDialog *>(modal);
            // Noted before the type is tested, so that the failure message can name whichever
            // dialog came up instead.
            shownClass =
                QString::fromLatin1(modal->metaObject()->className()) + modal->objectName();
            if (!dialog) {
                static_cast<QDialog *>(modal)->reject();
                return;
            }
            // The dialog lists its folder in the background: the file is selected once it is
            // listed, as the user would click it.
            // The user goes to the demo's folder and clicks its bus file.
            dialog->setDirectory(QFileInfo(bus).absolutePath());
            // The next line takes the filter at index 1, which exists only when there are two.
            ASSERT_EQ(dialog->nameFilters().size(), 2);
            dialog->selectNameFilter(dialog->nameFilters().at(1));
            auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
            auto *files = dialog->findChild<QFileSystemModel *>();
            // Selecting is repeated until the preview tree is filled. Each of the 200 rounds
            // handles events for up to about 20 ms and sleeps 5 ms, so the wait ends after roughly
            // five seconds at most.
            for (int i = 0; list && files && i < 200 && dialog->Tree()->IsEmpty(); ++i) {
                const QModelIndex index = files->index(bus);
                // The index is looked up anew in every round, because the model may not know the
                // file until its folder has been read.
                if (index.isValid()) list->setCurrentIndex(index);
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                QThread::msleep(5);
            }
            previewed = !dialog->Tree()->IsEmpty();
            text = dialog->Tree()->TreeAsText();
            // The previewed bus must exist, be in design mode and not be opened; a preview that
            // opened it would fail here.
            inert = dialog->PreviewBus() && dialog->PreviewBus()->IsInDesignMode() &&
                    !dialog->PreviewBus()->IsOpened();
            saved = SaveScreenshot(PictureWithDialog(dialog),
                                   QStringLiteral("program_open_preview.png"));
            // The dialog is rejected, so the preview was seen without the file being picked.
            dialog->reject();
        });
        open->trigger();
        QCoreApplication::processEvents();
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(previewed) << "the dialog shows the file's tree: " << shownClass.toStdString();
    // Six blanks put this line on the third level, as deep as Customers in the structure dialog.
    EXPECT_TRUE(text.contains(QStringLiteral("      Order lines\r\n"))) << text.toStdString();
    EXPECT_TRUE(inert);
    EXPECT_TRUE(saved);
}

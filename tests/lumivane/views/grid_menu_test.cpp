// The record grid's right-click menu: the view settings turn in-place editing and the grid's
// looks on, the node's style keeps them and "Set for All" hands them to the bus's other nodes;
// the navigator item follows the grid's editing; the title row opens no grid menu.

#include "grid_fixture.h"

#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/designer/prop_rows.h"
#include "lumivane/controls/labels_status.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/views/view_menus.h"
#include "lumivane/views/view_settings.h"
#include "tests/screenshots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QAction>
#include <QGroupBox>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

namespace {

// Runs the steps on the view settings dialog once it shows, then commits it ("OK") or closes
// it ("Cancel").
void OnSettingsDialog(const std::function<void(TPropDialog *)> &steps, const char *button)
{
    // The click that opens the dialog does not return until the dialog closes, so this must be
    // called before that click: the zero timer waits in the queue and fires inside the dialog's
    // own event loop. The lambda copies the steps, because this function has returned by then.
    QTimer::singleShot(0, [=] {
        auto *dialog = dynamic_cast<TPropDialog *>(QApplication::activeModalWidget());
        // A modal window of another kind is closed as well as reported; left open, it would keep
        // the caller's click from returning.
        if (!dialog) {
            ADD_FAILURE() << "no view settings dialog";
            if (QWidget *other = QApplication::activeModalWidget()) other->close();
            return;
        }
        // A failed ASSERT in the steps leaves just the steps, so the dialog is still committed or
        // cancelled below and the test goes on.
        steps(dialog);
        if (qstrcmp(button, "OK") == 0)
            dialog->Commit()->trigger();
        else
            dialog->findChild<QToolButton *>(QStringLiteral("btCancel"))->click();
    });
}

// The row of the setting, or nullptr.
TPropDef *RowOf(TPropDialog *dialog, const QString &name)
{
    // The form keeps ownership of the row, so the pointer is for use inside the steps, while the
    // dialog is open. Rows without a proxy have no name and are passed over.
    for (const auto &row : dialog->PropForm()->Rows())
        if (row->Proxy() && row->Proxy()->GetName() == name) return row.get();
    return nullptr;
}

// The row names in the order the dialog shows them.
QStringList RowNames(TPropDialog *dialog)
{
    // The names are copied, so unlike a row from RowOf the list can be examined after the dialog
    // has closed.
    QStringList names;
    for (const auto &row : dialog->PropForm()->Rows())
        if (row->Proxy()) names << row->Proxy()->GetName();
    return names;
}

// The item of the set member in the options row, or nullptr.
QListWidgetItem *OptionItem(TPropDialog *dialog, const char *member)
{
    TPropDef *row = RowOf(dialog, QStringLiteral("Options"));
    // Both casts must succeed, since the list gives the items and the set proxy gives their names.
    // A nullptr result also tells Check to look for an ordinary check box.
    auto *list = row ? qobject_cast<QListWidget *>(row->Control()) : nullptr;
    auto *set = row ? dynamic_cast<TSetProxy *>(row->Proxy()) : nullptr;
    if (!list || !set) return nullptr;
    for (int i = 0; i < list->count(); ++i) {
        // The item carries its member's ordinal in the set, which differs from its place in the
        // list once a member is left out. With ordinals 0, 1, 2, 3 and 5 offered, the item at
        // index 4 carries 5.
        const int ordinal = list->item(i)->data(Qt::UserRole).toInt();
        if (set->Items()[size_t(ordinal)]->ElementName == QLatin1String(member))
            return list->item(i);
    }
    return nullptr;
}

// The "Set for all" box.
QCheckBox *ApplyToAllBox(TPropDialog *dialog)
{
    // The box is recognised by its whole text, taken from the lexicon.
    for (QCheckBox *box : dialog->findChildren<QCheckBox *>())
        if (box->text() == LexiconText(379)) return box;
    return nullptr;
}

// Checks a switch of the dialog: an options member, the "Set for all" box or a setting.
void Check(TPropDialog *dialog, const char *name)
{
    // Options members are tried first, so such a name wins over a check box with the same object
    // name. Setting the state gives the same result even if the item was checked before.
    if (QListWidgetItem *item = OptionItem(dialog, name)) {
        item->setCheckState(Qt::Checked);
        return;
    }
    QCheckBox *box = qstrcmp(name, "ApplyToAll") == 0
                         ? ApplyToAllBox(dialog)
                         : dialog->findChild<QCheckBox *>(QString::fromLatin1(name));
    ASSERT_NE(box, nullptr) << name;
    // A click toggles, so the box has to start unchecked; one that was already on would be
    // switched off and fail the next line.
    box->click();
    ASSERT_TRUE(box->isChecked()) << name;
}

// Adds to the grid fixture what the menu needs: a second node that "Set for All" can reach, and a
// menu tied to both the bus and the grid.
class GridMenuTest : public GridTest {
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        // A second node of the bus over the same table.
        m_other = new TDataNode(m_bus.get());
        m_other->SetName(QStringLiteral("MoreParts"));
        m_other->NewGUID();
        m_other->SetMasterNode(m_bus->RootFolder());
        m_other->CreateDataSetOfClass(QStringLiteral("TMyTable"));
        // The cast is unchecked and relies on the class name given just above. The node is not
        // opened here, as the tests look at nothing but its style.
        auto *t = static_cast<TMyTable *>(m_other->DataSet());
        t->SetDatabaseName(QStringLiteral("GRIDDB"));
        t->SetTableName(QStringLiteral("parts"));
        // Made without an owner, so the unique_ptr alone decides when the menu goes.
        m_menu = std::make_unique<TDBGridMenu>(nullptr);
        m_menu->SetDataBus(m_bus.get());
        m_menu->SetGrid(FindGrid());
        FindGrid()->SetPopupMenu(m_menu.get());
    }
    void TearDown() override
    {
        // The menu holds the bus and the grid, so it is destroyed before the base fixture is torn
        // down.
        m_menu.reset();
        GridTest::TearDown();
    }

    TDataNode *m_other = nullptr;
    std::unique_ptr<TDBGridMenu> m_menu;
};

} // namespace

TEST_F(GridMenuTest, ViewSettingsTurnEditingOnForThisNodeOnly)
{
    TMonoGrid *grid = FindGrid();
    // The starting state is asserted because the later checks would prove nothing on a grid that
    // could already edit.
    ASSERT_FALSE(grid->Options().Contains(dgEditing));
    ASSERT_TRUE(grid->ReadOnly());
    QStringList offered;
    OnSettingsDialog(
        [&](TPropDialog *dialog) {
            TPropDef *options = RowOf(dialog, QStringLiteral("Options"));
            ASSERT_NE(options, nullptr);
            auto *set = dynamic_cast<TSetProxy *>(options->Proxy());
            auto *list = qobject_cast<QListWidget *>(options->Control());
            ASSERT_TRUE(set && list);
            for (int i = 0; i < list->count(); ++i)
                offered
                    << set->Items()[size_t(list->item(i)->data(Qt::UserRole).toInt())]->ElementName;
            Check(dialog, "dgEditing");
            Check(dialog, "Zebra");
            EXPECT_TRUE(
                SaveScreenshot(dialog->grab().toImage(), QStringLiteral("grid_view_settings.png")));
            // The current column's own settings are not the grid's; "-cf" leaves the grid's
            // colour and font out.
            EXPECT_EQ(RowOf(dialog, QStringLiteral("ColColor")), nullptr);
            EXPECT_EQ(RowOf(dialog, QStringLiteral("Color")), nullptr);
            EXPECT_EQ(RowOf(dialog, QStringLiteral("Font")), nullptr);
        },
        "OK");
    // Returns after the steps have run and the dialog has been committed, so the names gathered in
    // the steps are complete here.
    m_menu->ViewItem()->Click();
    // The node can edit: editing and the always-open editor come first, then the looks.
    EXPECT_EQ(offered, QStringList({"dgEditing", "dgAlwaysShowEditor", "dgTitles", "dgIndicator",
                                    "dgColLines", "dgRowLines", "dgRowSelect"}));
    EXPECT_TRUE(grid->Options().Contains(dgEditing));
    EXPECT_FALSE(grid->ReadOnly());
    EXPECT_TRUE(grid->Zebra());
    // The grid has no name of its own, so its setup is filed under "Default".
    TGridSetup *stored = m_node->Style()->Grids()->FindGrid(QStringLiteral("Default"));
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->Options().Contains(dgEditing));
    EXPECT_TRUE(stored->Zebra());
    // Members that were not offered kept their state.
    EXPECT_EQ(stored->Options().Contains(dgColumnResize),
              TGridSetup().Options().Contains(dgColumnResize));
    // Without "Set for All" the other node keeps its own setup.
    TGridSetup *other = m_other->Style()->Grids()->FindGrid(QStringLiteral("Default"));
    // Either outcome is right: no setup stored for the other node, or one without editing.
    EXPECT_TRUE(!other || !other->Options().Contains(dgEditing));
}

TEST_F(GridMenuTest, SetForAllHandsTheSetupToTheOtherNodes)
{
    OnSettingsDialog(
        [&](TPropDialog *dialog) {
            Check(dialog, "dgEditing");
            Check(dialog, "ApplyToAll");
        },
        "OK");
    m_menu->ViewItem()->Click();
    // No grid is attached to this node, and the Cancel test finds no setup here, so one that
    // exists now came from the commit.
    TGridSetup *other = m_other->Style()->Grids()->FindGrid(QStringLiteral("Default"));
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->Options().Contains(dgEditing));
}

TEST_F(GridMenuTest, CancelChangesNothing)
{
    TMonoGrid *grid = FindGrid();
    // A copy, so it keeps the old options whatever the dialog does to the grid.
    const TDBGridOptions before = grid->Options();
    OnSettingsDialog(
        [&](TPropDialog *dialog) {
            Check(dialog, "dgEditing");
            Check(dialog, "Zebra");
            // With this box checked too, a Cancel that still applied the settings would also show
            // up on the other node.
            Check(dialog, "ApplyToAll");
        },
        "Cancel");
    m_menu->ViewItem()->Click();
    EXPECT_EQ(grid->Options(), before);
    EXPECT_FALSE(grid->Zebra());
    EXPECT_EQ(m_other->Style()->Grids()->FindGrid(QStringLiteral("Default")), nullptr);
}

TEST_F(GridMenuTest, TheNavigatorItemFollowsEditingAndTheTitleRowOpensNoMenu)
{
    TMonoGrid *grid = FindGrid();
    // Sends a right click to the viewport and tells whether the menu came up. The menu is hidden
    // again before returning, or the next call would find it still visible and report true.
    auto openAt = [&](const QPoint &at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &event);
        Settle();
        const bool shown = m_menu->Handle()->isVisible();
        m_menu->Handle()->hide();
        return shown;
    };
    const QPoint cell = grid->CellRect(1, 2).center();
    // Row 0 of CellRect is the title row, so this point lies in the title of the column whose cell
    // is clicked above.
    const QPoint title(grid->CellRect(1, 0).center().x(), 3);
    EXPECT_TRUE(openAt(cell));
    // Reads the action's own visibility, which stays readable after openAt has hidden the menu.
    EXPECT_FALSE(m_menu->AutoselectItem()->Handle()->isVisible()) << "no editing, no navigator";
    EXPECT_FALSE(openAt(title));

    TDBGridOptions options = grid->Options();
    options.Include(dgEditing);
    grid->SetOptions(options);
    // The menu is opened afresh before its item is read, so the check covers what a user would see
    // at that moment.
    EXPECT_TRUE(openAt(cell));
    EXPECT_TRUE(m_menu->AutoselectItem()->Handle()->isVisible());
    EXPECT_TRUE(m_menu->AutoselectItem()->Checked()) << "the default navigator moves forward";

    // The navigator stops moving after input: the item is no longer checked.
    OnSettingsDialog(
        [&](TPropDialog *dialog) {
            for (const char *name : {"EditHrzMotion", "EditVrtMotion"}) {
                auto *row = dynamic_cast<TRadioControl *>(RowOf(dialog, QLatin1String(name)));
                ASSERT_NE(row, nullptr) << name;
                if (row->Combo()) {
                    // Qt does not emit activated when the index is set from code, so the signal is
                    // sent by hand, as if the user had picked the entry.
                    row->Combo()->setCurrentIndex(int(fmNone));
                    emit row->Combo()->activated(int(fmNone));
                } else {
                    const auto buttons = row->Group()->findChildren<QRadioButton *>();
                    // The enum value serves as an index into the buttons, so there must be more of
                    // them than that value.
                    ASSERT_GT(buttons.size(), int(fmNone));
                    buttons[int(fmNone)]->click();
                }
            }
        },
        "OK");
    // This item opens a settings dialog as well, so the steps queued above run here without the
    // View item.
    m_menu->AutoselectItem()->Click();
    EXPECT_EQ(grid->Setup()->Navigator()->EditHrzMotion(), fmNone);
    EXPECT_TRUE(openAt(cell));
    EXPECT_FALSE(m_menu->AutoselectItem()->Checked());
}

TEST_F(GridMenuTest, SettingsShowUserTextsInTheUsersOrder)
{
    // A language table names a setting in the user's words; the others read as plain texts.
    GetDictionary()->Add(QStringLiteral("Zebra"), QStringLiteral("Polosy"));
    QString title;
    QString zebra;
    QString stripeColor;
    QString editing;
    QString applyToAll;
    QStringList rowOrder;
    OnSettingsDialog(
        [&](TPropDialog *dialog) {
            title = dialog->windowTitle();
            auto text = [&](const char *name) {
                auto *box = dialog->findChild<QCheckBox *>(QString::fromLatin1(name));
                return box ? box->text() : QStringLiteral("<none>");
            };
            zebra = text("Zebra");
            QListWidgetItem *item = OptionItem(dialog, "dgEditing");
            editing = item ? item->text() : QStringLiteral("<none>");
            QCheckBox *box = ApplyToAllBox(dialog);
            applyToAll = box ? box->text() : QStringLiteral("<none>");
            if (TPropDef *row = RowOf(dialog, QStringLiteral("ZebraColor")))
                stripeColor = row->CaptionLabel()->Caption();
            rowOrder = RowNames(dialog);
        },
        "Cancel");
    m_menu->ViewItem()->Click();
    // Cleared before the checks, since the dictionary is shared and "Polosy" would otherwise reach
    // later tests.
    GetDictionary()->Clear();
    EXPECT_EQ(title, QStringLiteral("View"));
    EXPECT_EQ(zebra, QStringLiteral("Polosy"));
    EXPECT_EQ(stripeColor, QStringLiteral("Stripe color :"));
    EXPECT_EQ(editing, QStringLiteral("Edit in the grid"));
    EXPECT_EQ(applyToAll, QStringLiteral("Set for all Objects of the same type"));
    // The title colours come first, the grid options before the stripes, the stripes before the
    // marking.
    const int fixed = rowOrder.indexOf(QStringLiteral("FixedColor"));
    const int options = rowOrder.indexOf(QStringLiteral("Options"));
    const int stripes = rowOrder.indexOf(QStringLiteral("Zebra"));
    const int marking = rowOrder.indexOf(QStringLiteral("SelectorBlock"));
    // indexOf gives -1 for a missing name, so this also proves that the row exists. The strict
    // comparisons then cover the others: a missing "Options" would give 0 < -1 and fail.
    EXPECT_EQ(fixed, 0) << rowOrder.join(QLatin1Char(',')).toStdString();
    EXPECT_LT(fixed, options);
    EXPECT_LT(options, stripes);
    EXPECT_LT(stripes, marking);
}

TEST(ViewSettingCaptionTest, NamesWithoutAPlainTextReadAsWords)
{
    // "PathSep" is split at its second capital, which turns lower-case, while "ROP" stays whole
    // and the digit in "Color1" starts no new word. The small letters leading "pbvCaption" are
    // dropped; the caption of "dgTabs" could not be made from its name.
    const struct {
        const char *Name;
        const char *Caption;
    } cases[] = {
        {"ShowTreeLines", "Show tree lines"},
        {"dgTabs", "Tab moves between cells"},
        {"pbvCaption", "Caption"},
        {"ROP", "ROP"},
        {"PathSep", "Path sep"},
        {"Color1", "Color1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ViewSettingCaption(QString::fromLatin1(c.Name)), QString::fromLatin1(c.Caption))
            << c.Name;
}

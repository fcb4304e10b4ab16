// The record grid's right-click menu: the view settings turn in-place editing and the grid's
// looks on, the node's style keeps them and "Set for All" hands them to the bus's other nodes;
// the navigator item follows the grid's editing; the title row opens no grid menu.

#include "grid_fixture.h"

#include "lumivane/model/settings/node_style.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/views/view_menus.h"
#include "lumivane/views/view_settings.h"
#include "tests/screenshots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

namespace {

// Runs the steps on the view settings dialog once it shows, then presses its button.
void OnSettingsDialog(const std::function<void(QDialog *)> &steps, const char *button)
{
    QTimer::singleShot(0, [=] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QLatin1String("ViewSettingsDialog")) {
            ADD_FAILURE() << "no view settings dialog";
            if (dialog) dialog->reject();
            return;
        }
        steps(dialog);
        dialog->findChild<QPushButton *>(QString::fromLatin1(button))->click();
    });
}

void Check(QDialog *dialog, const char *name)
{
    auto *box = dialog->findChild<QCheckBox *>(QString::fromLatin1(name));
    ASSERT_NE(box, nullptr) << name;
    box->setChecked(true);
}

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
        auto *t = static_cast<TMyTable *>(m_other->DataSet());
        t->SetDatabaseName(QStringLiteral("GRIDDB"));
        t->SetTableName(QStringLiteral("parts"));
        m_menu = std::make_unique<TDBGridMenu>(nullptr);
        m_menu->SetDataBus(m_bus.get());
        m_menu->SetGrid(FindGrid());
        FindGrid()->SetPopupMenu(m_menu.get());
    }
    void TearDown() override
    {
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
    ASSERT_FALSE(grid->Options().Contains(dgEditing));
    ASSERT_TRUE(grid->ReadOnly());
    QStringList offered;
    OnSettingsDialog(
        [&](QDialog *dialog) {
            auto *options = dialog->findChild<QGroupBox *>(QStringLiteral("Options"));
            ASSERT_NE(options, nullptr);
            for (QCheckBox *box : options->findChildren<QCheckBox *>())
                offered << box->objectName();
            Check(dialog, "dgEditing");
            Check(dialog, "Zebra");
            EXPECT_TRUE(
                SaveScreenshot(dialog->grab().toImage(), QStringLiteral("grid_view_settings.png")));
            // The current column's own settings are not the grid's.
            EXPECT_EQ(dialog->findChild<QWidget *>(QStringLiteral("ColColor")), nullptr);
        },
        "OK");
    m_menu->ViewItem()->Click();
    // The node can edit: editing and the always-open editor come first, then the looks.
    EXPECT_EQ(offered, QStringList({"dgEditing", "dgAlwaysShowEditor", "dgTitles", "dgIndicator",
                                    "dgColLines", "dgRowLines", "dgRowSelect"}));
    EXPECT_TRUE(grid->Options().Contains(dgEditing));
    EXPECT_FALSE(grid->ReadOnly());
    EXPECT_TRUE(grid->Zebra());
    TGridSetup *stored = m_node->Style()->Grids()->FindGrid(QStringLiteral("Default"));
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->Options().Contains(dgEditing));
    EXPECT_TRUE(stored->Zebra());
    // Members that were not offered kept their state.
    EXPECT_EQ(stored->Options().Contains(dgColumnResize),
              TGridSetup().Options().Contains(dgColumnResize));
    // Without "Set for All" the other node keeps its own setup.
    TGridSetup *other = m_other->Style()->Grids()->FindGrid(QStringLiteral("Default"));
    EXPECT_TRUE(!other || !other->Options().Contains(dgEditing));
}

TEST_F(GridMenuTest, SetForAllHandsTheSetupToTheOtherNodes)
{
    OnSettingsDialog(
        [&](QDialog *dialog) {
            Check(dialog, "dgEditing");
            Check(dialog, "ApplyToAll");
        },
        "OK");
    m_menu->ViewItem()->Click();
    TGridSetup *other = m_other->Style()->Grids()->FindGrid(QStringLiteral("Default"));
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->Options().Contains(dgEditing));
}

TEST_F(GridMenuTest, CancelChangesNothing)
{
    TMonoGrid *grid = FindGrid();
    const TDBGridOptions before = grid->Options();
    OnSettingsDialog(
        [&](QDialog *dialog) {
            Check(dialog, "dgEditing");
            Check(dialog, "Zebra");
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
    auto openAt = [&](const QPoint &at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &event);
        Settle();
        const bool shown = m_menu->Handle()->isVisible();
        m_menu->Handle()->hide();
        return shown;
    };
    const QPoint cell = grid->CellRect(1, 2).center();
    const QPoint title(grid->CellRect(1, 0).center().x(), 3);
    EXPECT_TRUE(openAt(cell));
    EXPECT_FALSE(m_menu->AutoselectItem()->Handle()->isVisible()) << "no editing, no navigator";
    EXPECT_FALSE(openAt(title));

    TDBGridOptions options = grid->Options();
    options.Include(dgEditing);
    grid->SetOptions(options);
    EXPECT_TRUE(openAt(cell));
    EXPECT_TRUE(m_menu->AutoselectItem()->Handle()->isVisible());
    EXPECT_TRUE(m_menu->AutoselectItem()->Checked()) << "the default navigator moves forward";

    // The navigator stops moving after input: the item is no longer checked.
    OnSettingsDialog(
        [&](QDialog *dialog) {
            for (const char *name : {"EditHrzMotion", "EditVrtMotion"}) {
                auto *combo = dialog->findChild<QComboBox *>(QString::fromLatin1(name));
                ASSERT_NE(combo, nullptr) << name;
                combo->setCurrentIndex(int(fmNone));
            }
        },
        "OK");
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
        [&](QDialog *dialog) {
            title = dialog->windowTitle();
            auto text = [&](const char *name) {
                auto *box = dialog->findChild<QCheckBox *>(QString::fromLatin1(name));
                return box ? box->text() : QStringLiteral("<none>");
            };
            zebra = text("Zebra");
            editing = text("dgEditing");
            applyToAll = text("ApplyToAll");
            auto *form = dialog->findChild<QFormLayout *>();
            ASSERT_NE(form, nullptr);
            if (auto *label = qobject_cast<QLabel *>(form->labelForField(
                    dialog->findChild<QWidget *>(QStringLiteral("ZebraColor")))))
                stripeColor = label->text();
            // Rows by their place in the form.
            for (int row = 0; row < form->rowCount(); ++row) {
                QLayoutItem *item = form->itemAt(row, QFormLayout::FieldRole);
                if (!item) item = form->itemAt(row, QFormLayout::SpanningRole);
                if (item && item->widget()) rowOrder << item->widget()->objectName();
            }
        },
        "Cancel");
    m_menu->ViewItem()->Click();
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
    EXPECT_EQ(fixed, 0) << rowOrder.join(QLatin1Char(',')).toStdString();
    EXPECT_LT(fixed, options);
    EXPECT_LT(options, stripes);
    EXPECT_LT(stripes, marking);
}

TEST(ViewSettingCaptionTest, NamesWithoutAPlainTextReadAsWords)
{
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

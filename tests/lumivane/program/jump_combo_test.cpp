// The cool bar's jump combo in the running program: it shows the data tree's current row, its
// list holds the top-level rows and the way down to the current row, a picked row is selected,
// and its search settings come from the selected node.
#include "program_fixture.h"

#include "lumivane/mainwin/bus_cool_bar.h"
#include "lumivane/mainwin/jump_combo.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/mono_grid.h"
#include "platform/graphics/graphics.h"
#include "tests/screenshots.h"

#include <QPainter>
#include <QTest>
#include <QToolBar>

namespace {

// The base colours the watched widget took, one per palette change.
class TPaletteWatch : public QObject {
public:
    // The filter stays installed for as long as this object lives; Qt drops it when the watch is
    // destroyed, so a watch made inside a loop covers just that round.
    explicit TPaletteWatch(QWidget *widget) : m_widget(widget) { widget->installEventFilter(this); }
    QList<QColor> Colors;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends PaletteChange after the new palette is in place, so reading the widget here
        // gives the colour just set, not the one being replaced.
        if (watched == m_widget && event->type() == QEvent::PaletteChange)
            Colors << m_widget->palette().color(QPalette::Base);
        // Returning false passes the event on, so the widget still handles its own palette change
        // while being watched.
        return false;
    }

private:
    QWidget *m_widget;
};

class JumpComboTest : public RealProgramTest {
protected:
    // Starts the program on the demo bus and runs work where the message loop would be. A failed
    // ASSERT inside work leaves only that lambda, so the form is still closed and the startup
    // result still checked.
    void RunOnDemo(const std::function<void()> &work)
    {
        const QString bus = Demo();
        ASSERT_FALSE(bus.isEmpty());
        // Work and the fixture are captured by reference. That holds because RunStartupSteps below
        // runs the loop before this method returns.
        host.RunMessageLoop = [&] {
            mainForm->resize(1000, 640);
            // The focus checks depend on this: a widget reports hasFocus only while its window is
            // the active one.
            mainForm->activateWindow();
            QApplication::setActiveWindow(mainForm);
            QCoreApplication::processEvents();
            work();
            mainForm->close();
            QCoreApplication::processEvents();
            return 0;
        };
        Arguments({bus});
        EXPECT_EQ(RunStartupSteps(host), 0);
        EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
    }

    // Texts of column 0 in list order, without child rows, so the result can be compared directly
    // with the tree's top rows.
    static QStringList TopTexts(QTreeWidget *list)
    {
        QStringList texts;
        for (int i = 0; i < list->topLevelItemCount(); ++i) texts << list->topLevelItem(i)->text(0);
        return texts;
    }
};

TEST_F(JumpComboTest, ListsTheTopRowsAndTheCurrentPathAndSelectsThePickedRow)
{
    RunOnDemo([&] {
        TDataTree *tree = mainForm->DataTree();
        TJumpCombo *combo = mainForm->JumpCombo();
        ASSERT_NE(combo, nullptr);
        EXPECT_TRUE(mainForm->CoolBar()->ComboBar()->isAncestorOf(combo));
        EXPECT_EQ(combo->y(), 2) << "the combo keeps its top in the bar";

        // Down to the first row under a top-level row that has rows under it.
        TPolylineNode *top = nullptr;
        // Each row is expanded before it is asked for items, and the loop stops at the first that
        // has some. Empty rows passed on the way have been expanded too.
        for (TPolylineNode *row : tree->Root()->Children()) {
            row->Expand();
            if (row->HasItems()) {
                top = row;
                break;
            }
        }
        ASSERT_NE(top, nullptr) << "the demo has a folder with rows";
        TPolylineNode *child = top->Children().front();
        tree->SetSelectedItem(child->GetIndex());
        QCoreApplication::processEvents();
        ASSERT_EQ(tree->GetCurrentItem(), child);
        EXPECT_EQ(combo->text(), tree->GetCurrentCaption()) << "the combo shows the current row";
        EXPECT_FALSE(combo->isModified());

        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_F4);
        ASSERT_TRUE(combo->DroppedDown());
        QTreeWidget *list = combo->TreeList();
        // The expected list is read from the tree, not written out, so the test does not depend on
        // the demo's captions. The order has to match as well, since whole lists are compared.
        QStringList expected;
        for (TPolylineNode *row : tree->Root()->Children()) expected << row->Text();
        EXPECT_EQ(TopTexts(list), expected);
        // The row is found again by its text, and indexOf gives the first match, so an equal
        // caption higher up would shift the index.
        const int topIndex = int(expected.indexOf(top->Text()));
        ASSERT_GE(topIndex, 0);
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = list->topLevelItem(i);
            // The row on the path has one child even if its folder holds more: the list shows the
            // way down to the current row, not the siblings beside it.
            EXPECT_EQ(item->childCount(), i == topIndex ? 1 : 0) << "only the current path";
            EXPECT_FALSE(item->font(0).bold()) << item->text(0).toStdString();
        }
        QTreeWidgetItem *currentItem = list->topLevelItem(topIndex)->child(0);
        ASSERT_NE(currentItem, nullptr);
        EXPECT_EQ(currentItem->text(0), child->Text());
        EXPECT_TRUE(currentItem->font(0).bold()) << "the current row is bold";
        EXPECT_EQ(list->currentItem(), currentItem) << "and preselected";
        {
            // The main window with the combo's list drawn under the combo.
            QImage picture = mainForm->grab().toImage();
            QPainter painter(&picture);
            // Grabbing the form does not include the popup, a window of its own. Its corner goes
            // to global coordinates and back into the form's to find where to draw it.
            painter.drawImage(mainForm->mapFromGlobal(list->mapToGlobal(QPoint(0, 0))),
                              list->grab().toImage());
            // Painting has to end before the image is saved.
            painter.end();
            EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("jump_combo_list.png")));
        }

        // F4 closes without taking; Alt+Down takes the picked row.
        QTest::keyClick(combo, Qt::Key_F4);
        EXPECT_FALSE(combo->DroppedDown());
        EXPECT_EQ(tree->GetCurrentItem(), child);
        QTest::keyClick(combo, Qt::Key_F4);
        ASSERT_TRUE(combo->DroppedDown());
        // Picks a top row that is not on the current path: with topIndex 0 it is row 1, with
        // topIndex 3 it is row 0. The demo therefore needs at least two top rows.
        const int other = topIndex == 0 ? 1 : 0;
        ASSERT_LT(other, list->topLevelItemCount());
        list->setCurrentItem(list->topLevelItem(other));
        QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
        QCoreApplication::processEvents();
        EXPECT_FALSE(combo->DroppedDown());
        ASSERT_NE(tree->GetCurrentItem(), nullptr);
        // List and tree have the same top rows in the same order, as checked above, so one index
        // names the same row in both.
        EXPECT_EQ(tree->GetCurrentItem(), tree->Root()->Children()[size_t(other)]);
        EXPECT_EQ(combo->text(), tree->GetCurrentCaption());
        EXPECT_FALSE(combo->isModified());

        // A typed text gives way to the current row when the tree takes the focus (the window
        // is active again after the list's popup).
        QApplication::setActiveWindow(mainForm);
        combo->setFocus();
        QTest::keyClicks(combo, QStringLiteral("zz"));
        EXPECT_TRUE(combo->isModified());
        tree->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(tree->hasFocus());
        EXPECT_EQ(combo->text(), tree->GetCurrentCaption());
        EXPECT_FALSE(combo->isModified());
    });
}

TEST_F(JumpComboTest, SearchSettingsComeFromTheSelectedNode)
{
    RunOnDemo([&] {
        TJumpCombo *combo = mainForm->JumpCombo();
        TDataNode *node = mainForm->DetailGrid()->Node();
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(mainForm->JumpCombo()->DataBus()->SelectedNode(), node);
        TLocatorSetup *locator = node->Style()->Locator();
        EXPECT_TRUE(combo->HasLocator()) << "the program's search settings dialog is installed";
        // Delay is what the locator is given and SearchDelay what the combo must report: 500 and
        // 350 come back unchanged, while -20 comes back as 0. Each automation value turns on at
        // most one of the two flags.
        const struct {
            int Delay;
            TSrchAutomation Automation;
            int SearchDelay;
            bool Incremental, AutoComplete;
        } cases[] = {{500, saIncremental, 500, true, false},
                     {-20, saAutoComplete, 0, false, true},
                     {350, saNone, 350, false, false}};
        for (const auto &c : cases) {
            // Only the node's locator is changed and the combo is not told, so its getters must
            // pick up the node's present settings.
            locator->SetSearchDelay(c.Delay);
            locator->SetAutomation(c.Automation);
            EXPECT_EQ(combo->GetSearchDelay(), c.SearchDelay) << c.Delay;
            EXPECT_EQ(combo->IsIncremental(), c.Incremental) << c.Delay;
            EXPECT_EQ(combo->IsAutoComplete(), c.AutoComplete) << c.Delay;
        }
        // The bus is kept so that it can be put back before the form closes.
        TDatabus *bus = combo->DataBus();
        combo->SetDataBus(nullptr);
        EXPECT_FALSE(combo->HasLocator());
        EXPECT_EQ(combo->GetSearchDelay(), 350) << "without a node";
        EXPECT_FALSE(combo->IsIncremental());
        combo->SetDataBus(bus);
    });
}

TEST_F(JumpComboTest, AltEnterEditsTheLocatorAndApplyToAllReachesEveryNodeKeptInTheBus)
{
    const QString busFile = Demo();
    ASSERT_FALSE(busFile.isEmpty());
    QString caption;
    bool offered = false;
    // The handler stands in for the dialog: it records what it was offered, changes the delay and
    // returns true as if accepted. Setting applyToAll is what asks for the value to be spread to
    // the other nodes.
    TJumpCombo::LocatorDialog() = [&](const QString &title, TLocatorSetup *locator,
                                      bool offerFields, bool &applyToAll) {
        caption = title;
        offered = offerFields;
        locator->SetSearchDelay(777);
        applyToAll = true;
        return true;
    };
    // Written out instead of using RunOnDemo because the bus file's path is needed here for
    // saving, and again afterwards for reopening.
    host.RunMessageLoop = [&] {
        mainForm->resize(1000, 640);
        mainForm->activateWindow();
        QApplication::setActiveWindow(mainForm);
        QCoreApplication::processEvents();
        TJumpCombo *combo = mainForm->JumpCombo();
        TProtoNode *node = combo->DataBus()->SelectedNode();
        EXPECT_NE(node, nullptr);
        // A plain return is used since this lambda returns int, and the ASSERT macros work only in
        // functions returning void.
        if (!node) return 0;
        EXPECT_TRUE(combo->HasLocator());
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Return, Qt::AltModifier);
        QCoreApplication::processEvents();
        EXPECT_EQ(caption, node->DisplayLabel());
        EXPECT_TRUE(offered) << "a plain data node offers its search fields";
        int nodes = 0;
        for (TProtoNode *each : combo->DataBus()->Nodes()) {
            // The bus may list null entries and nodes that are not data nodes; both are passed
            // over and not counted.
            if (!each || !each->AsDataNode()) continue;
            ++nodes;
            EXPECT_EQ(each->Style()->Locator()->SearchDelay(), 777)
                << each->DisplayLabel().toStdString();
        }
        // More than one node must have been checked, otherwise the loop would prove nothing beyond
        // the node that was edited.
        EXPECT_GT(nodes, 1);
        EXPECT_TRUE(combo->DataBus()->URL()->SaveTo(busFile));
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({busFile});
    EXPECT_EQ(RunStartupSteps(host), 0);
    // The handler refers to locals of this test and is reached through a static call, so it is
    // cleared before they go out of scope.
    TJumpCombo::LocatorDialog() = nullptr;
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
    // Kept after save and reopen.
    std::unique_ptr<TDatabus> bus(TDatabus::CreateFromFile(nullptr, true, busFile));
    int nodes = 0;
    // This bus is built anew from the file, so a delay of 777 found here was read from what was
    // saved.
    for (TProtoNode *each : bus->Nodes())
        if (each && each->AsDataNode()) {
            ++nodes;
            EXPECT_EQ(each->Style()->Locator()->SearchDelay(), 777);
        }
    EXPECT_GT(nodes, 1);
}

TEST_F(JumpComboTest, AFindFlashesTheComboGreenANotFoundPinkOnlyWithColourAnimation)
{
    RunOnDemo([&] {
        const QStringList &messages = AnswerEveryMessage();
        TJumpCombo *combo = mainForm->JumpCombo();
        TDataNode *node = mainForm->DetailGrid()->Node();
        ASSERT_NE(node, nullptr);
        TLocatorSetup *locator = node->Style()->Locator();
        ASSERT_TRUE(locator->Effects().Contains(sefColorAnimation));
        // Read before the first search, while no flash has touched the palette; each flash must
        // return to this colour.
        const QColor own = combo->palette().color(QPalette::Base);
        const QColor green(0xCC, 0xFF, 0xCC), pink(0xFF, 0xBF, 0xDE);
        // A flash is two rounds of colour and back, hence four palette changes: 8 is found and
        // gives green, 99999 is not and gives pink. With the animation off, even a find leaves the
        // palette alone.
        const struct {
            const char *Text;
            bool Animated;
            QList<QColor> Colors;
        } cases[] = {
            // The search goes by the grid's current column, the customer number.
            {"8", true, {green, own, green, own}},
            {"99999", true, {pink, own, pink, own}},
            {"8", false, {}},
        };
        for (const auto &c : cases) {
            // Adding or subtracting this one-element set switches the animation alone and leaves
            // the locator's other effects as they were.
            const TSearchEffects animation({sefColorAnimation});
            locator->SetEffects(c.Animated ? locator->Effects() + animation
                                           : locator->Effects() - animation);
            // A fresh watch for each case starts with an empty list. It is in place before the
            // typing, so a palette change caused by focus or keys would show up as well.
            TPaletteWatch watch(combo);
            combo->setFocus();
            combo->clear();
            QTest::keyClicks(combo, QString::fromLatin1(c.Text));
            QTest::keyClick(combo, Qt::Key_Return);
            QCoreApplication::processEvents();
            // The comparison is exact in order and number, so the whole flash has to be over once
            // the events are processed.
            EXPECT_EQ(watch.Colors, c.Colors) << c.Text << " " << c.Animated;
        }
        // The not-found question (answered No) is all that was asked.
        EXPECT_LE(messages.size(), 1) << messages.join(QLatin1Char('\n')).toStdString();
    });
}

} // namespace

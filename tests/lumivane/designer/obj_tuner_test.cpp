// The object tuner: when a grid is filled again and when not, the deferred refresh, the edited
// component going away, a changed reference listed again under its row, the object chooser's
// Escape, F5, the event grid's filter, "Propagate Props" and the status line.
#include "prop_test_classes.h"

#include "lumivane/designer/obj_tuner.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/foundation/proc_queue.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/controls/labels_status.h"
#include "platform/desktop/keyboard_layouts.h"
#include "platform/db/data_source.h"
#include "lumivane/model/settings/dialog_info.h"
#include "tests/screenshots.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The root component is handed to A, B and C as their owner, so the tests hold them as plain
// pointers. The grid is declared after the root and therefore goes first, while the components it
// may still show are alive.
class ObjTunerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ColorTypeInfo();
        RegisterKestromTypes();
        root = std::make_unique<TComponent>(nullptr);
        root->SetName(QStringLiteral("Root"));
        a = new TSampleItem(root.get());
        a->SetName(QStringLiteral("A"));
        b = new TSampleItem(root.get());
        b->SetName(QStringLiteral("B"));
        c = new TSampleItem(root.get());
        c->SetName(QStringLiteral("C"));
        grid = std::make_unique<TObjTuner>();
        grid->SetRoot(root.get());
        grid->resize(300, 500);
    }

    // Runs the deferred calls until none waits.
    static void Settle()
    {
        // A queued call may queue another, so one run is not enough. The bound of 50 rounds keeps
        // a call that queues itself again from hanging the test; after that the loop gives up
        // without reporting a failure.
        for (int i = 0; i < 50 && !GetProcQueue()->IsEmpty(); ++i) GetProcQueue()->RunQueued();
    }

    static QStringList TopNames(TTreeGrid *g)
    {
        // Column 0 of the top rows alone is collected, so a nested row such as Style.Height does
        // not appear here and has to be looked up with FindRow.
        QStringList names;
        for (int i = 0; i < g->topLevelItemCount(); ++i) names << g->topLevelItem(i)->text(0);
        return names;
    }

    std::unique_ptr<TComponent> root;
    TSampleItem *a = nullptr;
    TSampleItem *b = nullptr;
    TSampleItem *c = nullptr;
    std::unique_ptr<TObjTuner> grid;
};

} // namespace

TEST_F(ObjTunerTest, TheSameObjectIsNotFilledAgainButAnotherSelectionCountIs)
{
    grid->SetObject(a);
    // The bare grid fills inside SetObject itself, so the count can be read without Settle. The
    // deferral belongs to TObjectTuner.
    ASSERT_EQ(grid->FillCount(), 1);
    EXPECT_TRUE(TopNames(grid.get()).contains(QStringLiteral("Caption")));
    grid->SetObject(a);
    EXPECT_EQ(grid->FillCount(), 1) << "the same object again leaves the grid alone";

    // The list is handed over by address, so it is a local that stays alive through the SetObject
    // calls below.
    QList<TObject *> two{a, b};
    grid->SetSelection(&two);
    grid->SetObject(a);
    // The count is read after SetSelection and SetObject together: the object is still A, but the
    // selection went from none to two, so the count goes from 1 to 2.
    EXPECT_EQ(grid->FillCount(), 2) << "two selected objects instead of none fill it again";
    // The shared properties of a selection leave the name out.
    EXPECT_FALSE(TopNames(grid.get()).contains(QStringLiteral("Name")));
    grid->SetSelection(&two);
    grid->SetObject(a);
    EXPECT_EQ(grid->FillCount(), 2) << "the same count again is no change";

    // Here the selection stays at two and the object changes, which is enough for a third fill.
    grid->SetObject(b);
    EXPECT_EQ(grid->FillCount(), 3);
    grid->SetObject(nullptr);
    EXPECT_TRUE(grid->IsEmpty());
    EXPECT_EQ(grid->EditedObject(), nullptr);
}

TEST_F(ObjTunerTest, FreeingTheEditedComponentEmptiesTheGrid)
{
    grid->SetObject(c);
    ASSERT_FALSE(grid->IsEmpty());
    // No SetObject call comes between the delete and the checks, so the grid has to learn by
    // itself that its object is gone.
    delete c;
    c = nullptr;
    EXPECT_TRUE(grid->IsEmpty());
    EXPECT_EQ(grid->EditedObject(), nullptr);
    // The grid goes on working with another object.
    grid->SetObject(a);
    EXPECT_FALSE(grid->IsEmpty());
}

TEST_F(ObjTunerTest, AChangedReferenceIsListedAgainUnderItsRowStillExpanded)
{
    b->Caption = QStringLiteral("bee");
    c->Caption = QStringLiteral("sea");
    // The reference is set before the grid is filled, so B's rows are there from the first
    // listing. The two different captions tell later whose rows are shown.
    a->Partner = b;
    grid->SetObject(a);
    QTreeWidgetItem *partner = grid->FindRow(QStringLiteral("Partner"));
    ASSERT_NE(partner, nullptr);
    QTreeWidgetItem *caption = grid->FindRow(QStringLiteral("Partner.Caption"));
    ASSERT_NE(caption, nullptr) << "the referenced item's properties hang under the row";
    EXPECT_EQ(grid->ValueText(caption), QStringLiteral("bee"));
    // Expanding the row by hand makes the later isExpanded check prove that the state was carried
    // over to the new listing.
    partner->setExpanded(true);

    auto *proxy = dynamic_cast<TCompProxy *>(TTreeGrid::ProxyOf(partner));
    ASSERT_NE(proxy, nullptr);
    int changes = 0;
    // One commit must be reported once, although it also lists the rows under the reference again.
    grid->OnValueChanged = [&](TTreeGrid *, TItemProxy *) { ++changes; };
    // As the in-place editor commits a typed name.
    grid->show();
    // The row is made current and the events are handled before the editor is touched, so that the
    // editor stands on Partner when the text goes in.
    grid->setCurrentItem(partner);
    QApplication::processEvents();
    grid->Editor()->setText(QStringLiteral("C"));
    // Text set from code does not count as typed in a Qt line edit, so the modified mark is set by
    // hand before the commit.
    grid->Editor()->setModified(true);
    grid->Editor()->Commit();
    EXPECT_EQ(a->Partner, c);
    EXPECT_EQ(changes, 1);
    // The commit may replace tree items, so both rows are looked up again instead of using the
    // former pointers.
    partner = grid->FindRow(QStringLiteral("Partner"));
    ASSERT_NE(partner, nullptr);
    EXPECT_TRUE(partner->isExpanded());
    caption = grid->FindRow(QStringLiteral("Partner.Caption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(grid->ValueText(caption), QStringLiteral("sea"))
        << "the rows under the reference are those of the new component";
    // FindRow gives a single row and would not reveal a leftover. Counting the direct children
    // does: B's rows left beside C's would make it 2.
    int childRows = 0;
    for (int i = 0; i < partner->childCount(); ++i)
        if (partner->child(i)->text(0) == QLatin1String("Caption")) ++childRows;
    EXPECT_EQ(childRows, 1) << "the old rows are gone";
}

TEST_F(ObjTunerTest, F5FillsTheGridAgainKeepingTheExpansion)
{
    grid->SetObject(a);
    QTreeWidgetItem *style = grid->FindRow(QStringLiteral("Style"));
    ASSERT_NE(style, nullptr);
    style->setExpanded(true);
    QTreeWidgetItem *height = grid->FindRow(QStringLiteral("Style.Height"));
    ASSERT_NE(height, nullptr);
    grid->setCurrentItem(height);
    const int fills = grid->FillCount();
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the fill can be counted at once.
    QApplication::sendEvent(grid.get(), &f5);
    EXPECT_EQ(grid->FillCount(), fills + 1);
    style = grid->FindRow(QStringLiteral("Style"));
    ASSERT_NE(style, nullptr);
    EXPECT_TRUE(style->isExpanded());
    ASSERT_NE(grid->currentItem(), nullptr);
    // FindRow takes a dotted path while GetSelectedPath joins the names with the given separator,
    // so Style.Height reads Style\Height here.
    EXPECT_EQ(grid->GetSelectedPath(QStringLiteral("\\")), QStringLiteral("Style\\Height"));
}

TEST_F(ObjTunerTest, TenQuickChoicesCostOneFill)
{
    std::unique_ptr<TObjectTuner> tuner(CreateObjectTuner(nullptr, root.get()));
    // Even numbers choose B and odd ones A, so the last round, i = 9, leaves A as the object to
    // show.
    for (int i = 0; i < 10; ++i) tuner->SetObject(i % 2 ? a : b);
    EXPECT_EQ(tuner->ObjTuner()->FillCount(), 0) << "nothing is filled before the queue runs";
    Settle();
    EXPECT_EQ(tuner->ObjTuner()->FillCount(), 1);
    EXPECT_EQ(tuner->ObjTuner()->EditedObject(), a) << "the last choice is shown";
    tuner.reset();
    // A tuner freed with a call pending leaves none behind.
    std::unique_ptr<TObjectTuner> other(CreateObjectTuner(nullptr, root.get()));
    other->SetObject(a);
    // The tuner goes while its refresh still waits; running the queue afterwards must not reach
    // it.
    other.reset();
    EXPECT_NO_THROW(Settle());
}

TEST_F(ObjTunerTest, EscapeInTheObjectMenuKeepsTheObject)
{
    std::unique_ptr<TObjectTuner> tuner(CreateObjectTuner(nullptr, root.get()));
    TObjectView list;
    list.Scope = root.get();
    list.SetShowNames(true);
    list.Reload();
    ASSERT_EQ(list.Count(), 3);
    tuner->SetSourceControl(&list);
    // The menu takes over the three entries of the list, and index 2 is C, as the last part of the
    // test confirms.
    ASSERT_EQ(tuner->ObjectMenu()->count(), 3);
    tuner->SetObject(a);
    Settle();
    tuner->show();
    TObjectMenu *menu = tuner->ObjectMenu();
    ASSERT_EQ(menu->currentText(), QStringLiteral("A"));
    menu->showPopup();
    QApplication::processEvents();
    // This moves the choice to C as walking through the open list would, without the activated
    // signal that confirms a choice.
    menu->setCurrentIndex(2);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // While the list is open its view receives the keys, so Escape is sent there and not to the
    // combo box.
    QApplication::sendEvent(menu->view(), &escape);
    menu->hidePopup();
    QApplication::processEvents();
    Settle();
    EXPECT_TRUE(tuner->MenuEscaped());
    EXPECT_EQ(menu->currentText(), QStringLiteral("A")) << "the former choice comes back";
    EXPECT_EQ(tuner->EditedObject(), a);
    EXPECT_EQ(tuner->ObjTuner()->EditedObject(), a);

    // A choice without Escape edits the chosen object.
    TObject *chosen = nullptr;
    tuner->OnSelectObject = [&](TObjectTuner *, TObject *object) { chosen = object; };
    menu->showPopup();
    QApplication::processEvents();
    menu->hidePopup();
    menu->setCurrentIndex(2);
    // QComboBox does not emit activated for an index set from code, so the signal is sent by hand.
    // No Settle follows: a choice in the menu reaches the grid at once, and the earlier Escape
    // must not hold it back.
    emit menu->activated(2);
    EXPECT_EQ(tuner->ObjTuner()->EditedObject(), c);
    EXPECT_EQ(chosen, c);
    EXPECT_EQ(menu->currentText(), QStringLiteral("C"));
}

TEST_F(ObjTunerTest, TheEventGridListsOnlyTaskDataSourceAndTaskDialogReferences)
{
    TDatabus bus(nullptr);
    bus.CreateRootFolder();
    std::unique_ptr<TObjectTuner> tuner(CreateObjectTuner(nullptr, &bus));
    // The event page is opened before the object is set, so the queued refresh finds it in front.
    tuner->PageSelector()->setCurrentIndex(1);
    tuner->SetObject(&bus);
    Settle();
    TObjTuner *events = tuner->EventTuner();
    ASSERT_FALSE(events->IsEmpty());
    const TClass allowed[] = {TProTask::StaticClassInfo(), TDataSource::StaticClassInfo(),
                              TTaskDialog::StaticClassInfo()};
    int rows = 0;
    // The iterator also visits nested rows, so a forbidden reference at a lower level would be
    // found too.
    for (QTreeWidgetItemIterator it(events); *it; ++it) {
        auto *proxy = dynamic_cast<TClassProxy *>(TTreeGrid::ProxyOf(*it));
        ASSERT_NE(proxy, nullptr) << (*it)->text(0).toStdString();
        bool ok = false;
        // Descending from one of the three classes is enough.
        for (TClass cls : allowed) ok = ok || proxy->PropClass()->InheritsFrom(cls);
        EXPECT_TRUE(ok) << (*it)->text(0).toStdString();
        ++rows;
    }
    // A nearly empty grid would pass the loop without proving much, hence the lower limit.
    EXPECT_GT(rows, 3);
    EXPECT_NE(events->FindRow(QStringLiteral("OnLoaded")), nullptr);

    // The property grid leaves the task references out.
    tuner->PageSelector()->setCurrentIndex(0);
    QApplication::processEvents();
    TObjTuner *props = tuner->ObjTuner();
    ASSERT_FALSE(props->IsEmpty());
    EXPECT_EQ(props->FindRow(QStringLiteral("OnLoaded")), nullptr);
    EXPECT_NE(props->FindRow(QStringLiteral("Title")), nullptr);
    tuner->resize(300, 420);
    tuner->show();
    QApplication::processEvents();
    SaveScreenshot(tuner->grab().toImage(), QStringLiteral("object_tuner_bus.png"));
}

TEST_F(ObjTunerTest, PropagatePropsGivesTheRowsValueToTheOtherComponentsOfTheClass)
{
    std::unique_ptr<TObjectTuner> tuner(CreateObjectTuner(nullptr, root.get()));
    auto *other = new TOtherItem(root.get());
    // The other class has a Style.Height as well, so its 5 shows that the class decides and not
    // the matching path.
    other->Style()->Height = 5;
    a->Style()->Height = 42;
    tuner->SetObject(a);
    Settle();
    QTreeWidgetItem *row = tuner->ObjTuner()->FindRow(QStringLiteral("Style.Height"));
    ASSERT_NE(row, nullptr);
    tuner->ObjTuner()->setCurrentItem(row);
    auto *proxy = tuner->ObjTuner()->SelectedProxy();
    ASSERT_NE(proxy, nullptr);
    // The result counts the components changed: B and C make 2, while A as the source and the item
    // of the other class are left out.
    EXPECT_EQ(tuner->PropagateRow(proxy), 2);
    EXPECT_EQ(b->Style()->Height, 42);
    EXPECT_EQ(c->Style()->Height, 42);
    EXPECT_EQ(other->Style()->Height, 5) << "another class keeps its value";
}

TEST_F(ObjTunerTest, TheStatusLineShowsTheKeyboardLayoutAndThePathOfTheSelectedRow)
{
    std::unique_ptr<TObjectTuner> tuner(CreateObjectTuner(nullptr, root.get()));
    QLabel *layout = tuner->Status()->Panel(0);
    QLabel *path = tuner->Status()->Panel(1);
    ASSERT_TRUE(layout && path);
    EXPECT_EQ(layout->text(), LayoutLangAbbr());
    EXPECT_NE(tuner->findChild<QMenu *>(QStringLiteral("LayoutMenu")), nullptr)
        << "a press on the indicator has its layout menu";
    a->Partner = b;
    tuner->SetObjectNow(a);
    Settle();
    TObjTuner *props = tuner->ObjTuner();
    QTreeWidgetItem *row = props->FindRow(QStringLiteral("Partner.Caption"));
    ASSERT_NE(row, nullptr);
    // Making the row current updates the path panel directly; the queue is not run again before
    // the check.
    props->setCurrentItem(row);
    EXPECT_EQ(path->text(), QStringLiteral("Partner\\Caption"));
}

// The dual list over a link collection: OK links the left list in its order, Cancel keeps the
// links, and moving everything right unlinks every component.
#include "lumivane/controls/dual_list.h"
#include "lumivane/controls/str_view.h"
#include "lumivane/model/settings/link_collections.h"
#include "platform/classes/component.h"

#include "tests/key_input.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Call it before ExecuteDualListDlg, which blocks in a modal loop: the timer fires inside that
// loop and runs the step once the dialog is visible. It has no parent because it must outlive this
// function.
void WhenShown(std::function<void(TDualListDlg *)> step)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        auto *dialog = dynamic_cast<TDualListDlg *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        // Stopped before the step, so that events processed by the step cannot start it again.
        timer->stop();
        timer->deleteLater();
        step(dialog);
    });
    timer->start();
}

QStringList Captions(TStrView *list)
{
    QStringList out;
    for (int i = 0; i < list->Count(); ++i) out << list->Item(i)->text(0);
    return out;
}

// Replaces the selection with the items of these captions. NoUpdate moves the current item without
// touching the selection, so several items can be selected together; the last match becomes the
// current one.
void Select(TStrView *list, const QStringList &captions)
{
    list->clearSelection();
    for (int i = 0; i < list->Count(); ++i)
        if (captions.contains(list->Item(i)->text(0))) {
            list->setCurrentItem(list->Item(i), 0, QItemSelectionModel::NoUpdate);
            list->Item(i)->setSelected(true);
        }
}

class DualListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = std::make_unique<TComponent>(nullptr);
        // Creation order is the candidates' order, and `parts` keeps it: index 0 is Alpha and 2 is
        // Gamma. Beta and Delta stay unlinked.
        for (const char *name : {"Alpha", "Beta", "Gamma", "Delta"}) {
            auto *c = new TComponent(root.get());
            c->SetName(QString::fromLatin1(name));
            parts << c;
        }
        links =
            std::make_unique<TLinkCollection>(nullptr, root.get(), TComponent::StaticClassInfo());
        links->AddComponent(parts[0]); // Alpha
        links->AddComponent(parts[2]); // Gamma
    }
    QStringList Linked() const
    {
        QStringList out;
        for (int i = 0; i < links->Count(); ++i) out << links->GetComponent(i)->Name();
        return out;
    }
    // The root owns the components, and `parts` only borrows them. The links are declared last and
    // so destroyed first, while the components they refer to still exist.
    std::unique_ptr<TComponent> root;
    QList<TComponent *> parts;
    std::unique_ptr<TLinkCollection> links;
};

} // namespace

TEST_F(DualListTest, TheListsShowTheLinkedAndTheOtherCandidates)
{
    TDualListDlg dialog(nullptr);
    dialog.SetLinks(links.get());
    // The dialog is never shown here, so the lists are filled and the button states updated by
    // direct calls.
    dialog.LoadLists();
    EXPECT_EQ(Captions(dialog.FirstList()), QStringList({"Alpha", "Gamma"}));
    EXPECT_EQ(Captions(dialog.SecondList()), QStringList({"Beta", "Delta"}));
    // An item carries the component itself besides its caption, so a link does not have to be
    // found again by name.
    EXPECT_EQ(TStrView::ItemObject(dialog.FirstList()->Item(1)), parts[2]);
    Select(dialog.FirstList(), {"Alpha"});
    dialog.UpdateActions();
    EXPECT_TRUE(dialog.DelButton()->isEnabled());
    EXPECT_FALSE(dialog.UpButton()->isEnabled()) << "the first cannot move up";
    EXPECT_TRUE(dialog.DownButton()->isEnabled());
}

TEST_F(DualListTest, OkCommitsTheLeftOrder)
{
    WhenShown([](TDualListDlg *dlg) {
        Select(dlg->SecondList(), {"Delta"});
        dlg->AddButton()->click();
        // Selected again in the list it has moved to, since the Up button acts on the left list's
        // selection. Two steps take Delta from the end, past Gamma and Alpha, to the top.
        Select(dlg->FirstList(), {"Delta"});
        dlg->UpButton()->click();
        dlg->UpButton()->click();
        EXPECT_EQ(Captions(dlg->FirstList()), QStringList({"Delta", "Alpha", "Gamma"}));
        KeyClick(dlg, Qt::Key_Return);
    });
    ASSERT_TRUE(ExecuteDualListDlg(QStringLiteral("Arrange"), links.get()));
    EXPECT_EQ(Linked(), QStringList({"Delta", "Alpha", "Gamma"}));
    EXPECT_EQ(links->LinkedList()->Count(), 0) << "the caption lists are cleared";
}

TEST_F(DualListTest, CancelKeepsTheLinks)
{
    // The second round starts from the links the first one left, so a cancel that changed them
    // would also spoil the next pass.
    for (bool escape : {false, true}) {
        WhenShown([escape](TDualListDlg *dlg) {
            // Everything is moved to the right before cancelling, so a dialog that committed its
            // lists would leave no links at all.
            Select(dlg->FirstList(), {"Alpha", "Gamma"});
            dlg->DelButton()->click();
            EXPECT_TRUE(dlg->FirstList()->IsEmpty());
            if (escape)
                KeyClick(dlg, Qt::Key_Escape);
            else
                dlg->CancelButton()->click();
        });
        EXPECT_FALSE(ExecuteDualListDlg(QStringLiteral("Arrange"), links.get()));
        EXPECT_EQ(Linked(), QStringList({"Alpha", "Gamma"}));
        EXPECT_EQ(links->CandidateList()->Count(), 0);
    }
}

TEST_F(DualListTest, AllMovedRightUnlinksEverything)
{
    WhenShown([](TDualListDlg *dlg) {
        Select(dlg->FirstList(), {"Alpha", "Gamma"});
        dlg->MoveRight();
        EXPECT_EQ(Captions(dlg->SecondList()).size(), 4);
        // With the left list empty there is nothing left to remove.
        EXPECT_FALSE(dlg->DelButton()->isEnabled());
        dlg->DoItButton()->click();
    });
    ASSERT_TRUE(ExecuteDualListDlg(QStringLiteral("Arrange"), links.get()));
    // An empty left list is a valid answer for OK: it unlinks everything and is not taken for a
    // cancel.
    EXPECT_EQ(links->Count(), 0);
    // The components themselves stay.
    EXPECT_EQ(root->ComponentCount(), 4);
}

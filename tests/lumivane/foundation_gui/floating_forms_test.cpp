/*
 * Checks how the form list hides, restores, frees and cancels the program's top-level windows. The
 * fixture registers a main window before each test and frees the list afterwards. Forms released
 * through a deferred deletion stay alive until that event is delivered, so the tests flush such
 * events by hand and then read from a QPointer whether the form is gone.
 */
#include "lumivane/foundation_gui/floating_forms.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation_gui/update_lock.h"

#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class FormListTest : public ::testing::Test {
protected:
    void SetUp() override { GetZQFormList().SetMainForm(&main); }
    void TearDown() override
    {
        // The list goes first, while the main window member still exists; the flush then carries
        // out deletions left pending by the test.
        FreeZQFormList();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static QWidget *Form(int top, int height, QWidget *owner = nullptr)
    {
        // Top and Height are those of the whole window, frame included.
        auto *w = new QWidget(owner, Qt::Window);
        w->show();
        // The frame is measured after show(), because an unshown window has none yet. With a frame
        // of 20, a wanted height of 300 gives a client height of 280.
        const int frame = w->frameGeometry().height() - w->height();
        w->resize(200, height - frame);
        w->move(50, top);
        return w;
    }
    static void FlushDeletes()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QMainWindow main;
};

TEST_F(FormListTest, HiddenFormsComeBackToTheirPlace)
{
    main.show();
    QPointer<QWidget> a = Form(100, 300);
    QPointer<QWidget> b = Form(40, 80);
    QPointer<QWidget> hidden = Form(10, 20);
    hidden->hide();
    TZQFormList &list = GetZQFormList();
    list.HideFloatingForms();
    EXPECT_EQ(a->frameGeometry().height(), 300);
    // The hidden position is -(10000 + top + height): 10000 + 100 + 300 for a, and 10000 + 40 + 80
    // for b.
    EXPECT_EQ(a->y(), -10400);
    EXPECT_EQ(b->y(), -10120);
    EXPECT_EQ(hidden->y(), 10); // not visible: left alone
    EXPECT_TRUE(main.isMinimized());
    EXPECT_EQ(list.Count(), 3);      // the main form, a and b
    EXPECT_EQ(UpdateLockCount(), 0); // the window-update lock is released again

    delete b; // freed while the program was locked: skipped on restore
    list.RestoreFloatingForms();
    EXPECT_EQ(a->y(), 100);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(main.isMinimized());
    EXPECT_EQ(UpdateLockCount(), 0);
    delete a;
    delete hidden;
}

TEST_F(FormListTest, ReleaseFloatingFormsSparesTheMainFormAndDockedWindows)
{
    main.show();
    auto *dock = new QDockWidget(&main);
    main.addDockWidget(Qt::LeftDockWidgetArea, dock);
    QPointer<QWidget> visible = Form(0, 10);
    QPointer<QWidget> invisible = Form(0, 10);
    invisible->hide();
    // With false just the visible form is released; the call with true below takes the hidden one
    // as well.
    GetZQFormList().ReleaseFloatingForms(false);
    FlushDeletes();
    EXPECT_TRUE(visible.isNull());
    EXPECT_FALSE(invisible.isNull());
    GetZQFormList().ReleaseFloatingForms(true);
    FlushDeletes();
    EXPECT_TRUE(invisible.isNull());
    EXPECT_FALSE(main.isHidden());
    EXPECT_EQ(dock->parentWidget(), &main);
}

TEST_F(FormListTest, ModalFormsAreCancelledNotFreed)
{
    main.show();
    QPointer<QDialog> dialog = new QDialog;
    int result = -1;
    bool closedWaits = false;
    GetZQFormList().CloseWaitDialogs = [&] { closedWaits = true; };
    // exec() blocks, so CloseAll has to come from a timer that fires inside the dialog's event
    // loop.
    QTimer::singleShot(0, [&] { GetZQFormList().CloseAll(); });
    result = dialog->exec();
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_TRUE(closedWaits);
    FlushDeletes();
    EXPECT_FALSE(dialog.isNull()); // cancelled, the caller frees it
    delete dialog;
}

TEST_F(FormListTest, ReleaseOwnedFormsLeavesVisibleModelessForms)
{
    QWidget owner;
    owner.show();
    QPointer<QWidget> open = Form(0, 10, &owner);
    QPointer<QWidget> hidden = Form(0, 10, &owner);
    hidden->hide();
    QPointer<QWidget> stranger = Form(0, 10);
    stranger->hide();
    GetZQFormList().ReleaseOwnedForms(&owner);
    EXPECT_FALSE(open.isNull());
    EXPECT_TRUE(hidden.isNull()); // freed at once
    EXPECT_FALSE(stranger.isNull());
    // stranger has no parent and is freed here; open is a child of owner, which deletes it at the
    // end of the test.
    delete stranger;
}

} // namespace

/*
 * Checks the counted lock on widget updates: repeated locks nest, and painting comes back only
 * when the last one is released. The scope object takes one lock and returns it when it is
 * destroyed, so an exception cannot leave the form frozen.
 */
#include "lumivane/foundation_gui/update_lock.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <stdexcept>

TEST(UpdateLockTest, Nests)
{
    QWidget form;
    LockUpdates(&form);
    LockUpdates(&form);
    EXPECT_FALSE(form.updatesEnabled());
    UnlockUpdates();
    EXPECT_FALSE(form.updatesEnabled());
    UnlockUpdates();
    EXPECT_TRUE(form.updatesEnabled());
    UnlockUpdates(); // never below zero
    EXPECT_EQ(UpdateLockCount(), 0);
    EXPECT_FALSE(LockFormUpdates(&form)); // not showing: only counted
    EXPECT_EQ(UpdateLockCount(), 1);
    ResetUpdateLock();
    EXPECT_EQ(UpdateLockCount(), 0);
}

TEST(UpdateLockTest, FormLockScopeGivesItsLockBackAlsoOnAFailure)
{
    QWidget form;
    form.show();
    try {
        TFormUpdateLock outer(&form);
        EXPECT_EQ(UpdateLockCount(), 1);
        EXPECT_FALSE(form.updatesEnabled());
        {
            TFormUpdateLock inner(&form);
            EXPECT_EQ(UpdateLockCount(), 2);
        }
        EXPECT_EQ(UpdateLockCount(), 1);
        EXPECT_FALSE(form.updatesEnabled());
        // Thrown while the outer lock is held; unwinding destroys that lock before the handler is
        // entered.
        throw std::runtime_error("layout failed");
    } catch (const std::runtime_error &) {}
    EXPECT_EQ(UpdateLockCount(), 0);
    EXPECT_TRUE(form.updatesEnabled());
}

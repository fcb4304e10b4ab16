#include "lumivane/foundation_gui/update_lock.h"

#include <QWidget>
#include <gtest/gtest.h>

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

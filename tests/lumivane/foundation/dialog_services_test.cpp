/*
 * Tests the free dialog functions, which forward to a shared table of slots that the program can
 * fill. With a slot empty, a function falls back to a harmless result or throws; with it filled,
 * the arguments go to the slot and its result comes back.
 */
#include "lumivane/foundation/dialog_services.h"

#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

namespace {

class DialogServicesTest : public ::testing::Test {
protected:
    // The table outlives a test, and the lambdas below hold references to locals, so the slots
    // must be emptied before the next test.
    void TearDown() override { DialogServices() = TDialogServiceSlots{}; }
};

TEST_F(DialogServicesTest, DefaultsWhileSlotsAreEmpty)
{
    EXPECT_FALSE(IsWaitDialogShown());
    EXPECT_EQ(CreateWaitDialog(nullptr), nullptr);
    EXPECT_NO_THROW(CloseAllWaitDialogs());
    EXPECT_NO_THROW(HideSplash());
    // A shortcut that cannot be made has no return value to say so, hence an exception.
    EXPECT_THROW(CreateDesktopShortcut("/bin/true", "", "Name"), Exception);
    EXPECT_THROW(CreateStartMenuShortcut("/bin/true", "", "Name"), Exception);
    QString text = "kept";
    // Without a slot the answer is false and the caller's text stays as it was.
    EXPECT_FALSE(InputPassword(text, ""));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(CreatePromptDialog(), nullptr);
}

TEST_F(DialogServicesTest, FilledSlotsAreCalled)
{
    int closed = 0;
    QString askedCaption;
    QStringList shortcuts;
    DialogServices().CloseAllWaitDialogs = [&] { ++closed; };
    DialogServices().IsWaitDialogShown = [] { return true; };
    DialogServices().CreateDesktopShortcut = [&](const QString &t, const QString &a,
                                                 const QString &n) {
        shortcuts << t + "|" + a + "|" + n;
    };
    DialogServices().InputPassword = [&](QString &text, const QString &caption) {
        askedCaption = caption;
        text = "secret";
        return true;
    };
    CloseAllWaitDialogs();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(IsWaitDialogShown());
    CreateDesktopShortcut("/usr/bin/lumivane", "-x", "Data");
    EXPECT_EQ(shortcuts, QStringList({"/usr/bin/lumivane|-x|Data"}));
    QString password;
    EXPECT_TRUE(InputPassword(password, ""));
    EXPECT_EQ(password, "secret");
    EXPECT_EQ(askedCaption, "Enter Password"); // an empty caption means the lexicon's caption 20
    EXPECT_TRUE(InputPassword(password, "Node.Field"));
    EXPECT_EQ(askedCaption, "Node.Field");
}

} // namespace

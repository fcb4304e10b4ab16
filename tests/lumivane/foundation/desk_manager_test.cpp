/*
 * Tests the desk manager against a recording desktop instead of a real one. The fixture installs
 * that back end through a scope object; a test then sets the recorder's workspace list or index
 * and reads what the manager reports, or calls the manager and looks at what changed in the
 * recorder. Names compare without regard to case throughout.
 */
#include "lumivane/foundation/desk_manager.h"

#include "platform/rtl/strings.h"
#include "platform/system/os_error.h"
#include "tests/recording_desktop.h"

#include <gtest/gtest.h>

namespace {

class DeskManager : public ::testing::Test {
protected:
    // Members are built in declaration order, so the back end is in place before m_manager exists
    // and is still there when it is destroyed.
    DeskManager() : m_scope(std::make_unique<TRecordingDesktop>()) {}
    TRecordingDesktop &desktop() { return *static_cast<TRecordingDesktop *>(m_scope.BackEnd()); }
    TDesktopScope m_scope;
    TDeskManager m_manager;
};

TEST_F(DeskManager, ListsAndLeavesOutTheSystemDesktopsForUsers)
{
    desktop().WorkspaceNames = {QStringLiteral("Default"), QStringLiteral("WINLOGON"),
                                QStringLiteral("Work"), QStringLiteral("disconnect")};
    EXPECT_EQ(m_manager.GetDesktops()->Count(), 4);
    TStringList *user = m_manager.GetUserDesktops();
    // The filter ignores case: WINLOGON and disconnect go, so four names become two.
    ASSERT_EQ(user->Count(), 2);
    EXPECT_EQ(user->Strings(0), QStringLiteral("Default"));
    EXPECT_EQ(user->Strings(1), QStringLiteral("Work"));
    EXPECT_EQ(m_manager.GetDesktops()->Count(), 4);
    EXPECT_TRUE(m_manager.DesktopExists(QStringLiteral("work")));
    EXPECT_FALSE(m_manager.DesktopExists(QString()));
}

TEST_F(DeskManager, SwitchingToTheShownDesktopInOtherCaseDoesNothing)
{
    desktop().Workspace = 1;
    // Index 1 is "two", so "TWO" already names the shown desktop.
    m_manager.SwitchTo(QStringLiteral("TWO"));
    EXPECT_EQ(desktop().Workspace, 1);
    m_manager.SwitchTo(QStringLiteral("One"));
    EXPECT_EQ(desktop().Workspace, 0);
    EXPECT_EQ(m_manager.InputDesktopName(), QStringLiteral("one"));
    EXPECT_THROW(m_manager.SwitchTo(QStringLiteral("nowhere")), EOSError);
}

TEST_F(DeskManager, RunOnNewDesktopCreatesItOnlyOnce)
{
    m_manager.RunOnNewDesktop(QString(), QStringLiteral("/bin/true"), true, QStringLiteral("two"));
    EXPECT_EQ(desktop().WorkspaceNames.size(), 2);
    EXPECT_EQ(desktop().Workspace, 1);
    // An unknown name is added, taking the count from 2 to 3.
    m_manager.RunOnNewDesktop(QString(), QStringLiteral("/bin/true"), false,
                              QStringLiteral("Three"));
    EXPECT_EQ(desktop().WorkspaceNames.size(), 3);
    EXPECT_EQ(m_manager.InputDesktopName(), QStringLiteral("Three"));
    EXPECT_THROW(m_manager.RunOnDesktop(QString(), QStringLiteral("/no/such/program"), QString()),
                 EOSError);
}

} // namespace

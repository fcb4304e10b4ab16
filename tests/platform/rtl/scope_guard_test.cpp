/*
 * Checks TRestore, which gives a variable a new value until the scope ends, and TOnFailure, which
 * runs a callable when an exception leaves its scope. Guards sit in inner blocks, so their
 * destructors have run before the outcome is checked. The counter undone tells how often the undo
 * ran.
 */
#include "platform/rtl/scope_guard.h"

#include <QString>
#include <gtest/gtest.h>
#include <stdexcept>

TEST(ScopeGuard, RestorePutsTheOldValueBackHoweverTheScopeEnds)
{
    QString mode = QStringLiteral("browse");
    {
        TRestore<QString> guard(mode, QStringLiteral("edit"));
        EXPECT_EQ(mode, QStringLiteral("edit"));
    }
    EXPECT_EQ(mode, QStringLiteral("browse"));
    EXPECT_THROW(
        {
            TRestore<QString> guard(mode, QStringLiteral("insert"));
            throw std::runtime_error("failed");
        },
        std::runtime_error);
    EXPECT_EQ(mode, QStringLiteral("browse"));
}

TEST(ScopeGuard, OnFailureUndoesOnlyWhenAnExceptionLeavesTheScope)
{
    int undone = 0;
    {
        TOnFailure guard([&] { ++undone; });
    }
    EXPECT_EQ(undone, 0);
    EXPECT_THROW(
        {
            TOnFailure guard([&] { ++undone; });
            throw std::runtime_error("failed");
        },
        std::runtime_error);
    EXPECT_EQ(undone, 1);
    EXPECT_THROW(
        {
            TOnFailure guard([&] { ++undone; });
            guard.Dismiss();
            throw std::runtime_error("failed after the point of no return");
        },
        std::runtime_error);
    EXPECT_EQ(undone, 1);
}

TEST(ScopeGuard, TheFirstExceptionSurvivesAFailingUndo)
{
    try {
        // This undo throws while the first exception is unwinding the stack. If its exception
        // escaped the guard's destructor, the program would end in std::terminate, so the guard
        // has to swallow it.
        TOnFailure guard([] { throw std::logic_error("undo failed too"); });
        throw std::runtime_error("the failure");
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "the failure");
    } catch (...) {
        ADD_FAILURE() << "the undo's exception replaced the first one";
    }
}

namespace {

// Runs a guarded step from a destructor, that is while another exception unwinds the stack.
struct TCleanupDuringUnwinding {
    int &undone;
    bool fail;
    ~TCleanupDuringUnwinding()
    {
        try {
            // One exception is already in flight when this guard is built. Success and failure
            // therefore differ by whether the number in flight has risen since then, not by
            // whether it is nonzero.
            TOnFailure guard([this] { ++undone; });
            if (fail) throw std::runtime_error("cleanup failed");
        } catch (const std::runtime_error &) {}
    }
};

} // namespace

TEST(ScopeGuard, OnFailureCountsOnlyExceptionsThatLeaveItsOwnScope)
{
    int undone = 0;
    try {
        TCleanupDuringUnwinding cleanup{undone, false};
        throw std::runtime_error("outer");
    } catch (const std::runtime_error &) {}
    EXPECT_EQ(undone, 0); // the outer exception was already in flight
    try {
        TCleanupDuringUnwinding cleanup{undone, true};
        throw std::runtime_error("outer");
    } catch (const std::runtime_error &) {}
    EXPECT_EQ(undone, 1);
}

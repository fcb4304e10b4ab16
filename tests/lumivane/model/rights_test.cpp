/*
 * Checks who may do what: accounts that grant or refuse by kind of applicant, permission objects
 * that bundle accounts, and the delays attached to data accounts. An account's answer depends on
 * its access set and on the global start flags, which is why tests that change those flags restore
 * them through a guard. Expiry runs from a permission to its owner, which may supply a task that
 * decides in place of the deny time, and ends with the accounts losing their access. The owner
 * used here records what it is told, so the tests can look at both sides. The delay tests pass
 * tick counts or a hook instead of really waiting.
 */
#include "lumivane/model/settings/rights.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/tasks/testing/fake_task.h"
#include "platform/classes/filer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Restores the start flags a test changes.
struct FlagsGuard {
    // The members take the current values when the guard is created, so it must be declared before
    // a test touches either flag. The destructor also runs when a failed ASSERT leaves the test
    // early.
    bool Interactive = IsInteractive;
    bool Designer = DesignerMode;
    ~FlagsGuard()
    {
        IsInteractive = Interactive;
        DesignerMode = Designer;
    }
};

// A protected owner that may carry an expiry test task and acts as a bus.
class TRightsOwner : public TProtected, public IExpiryHost, public IPermissionBus {
public:
    explicit TRightsOwner(TComponent *owner) : TProtected(owner) {}
    // Not owned. With no task set, expiry falls back to the deny time.
    IProTask *Test = nullptr;
    int Expired = 0;
    int Tasks = 0;
    bool ReadOnly = false;
    bool Config = false;
    bool Design = false;

    IProTask *ExpireTestTask() const override { return Test; }
    // Runs the task with this owner as the sender, which the expiry test later finds in the task's
    // record of runs.
    void RunTaskFor(IProTask *task) override { task->Execute(this); }
    void PermissionExpired() override { ++Expired; }
    bool IsConfigurationBus() const override { return Config; }
    bool IsDesignOrInspection() const override { return Design; }
    int TaskCount() const override { return Tasks; }
    void SwitchToReadOnly() override { ReadOnly = true; }
};

TEST(Rights, AccountDecisionsForLocalAndRemoteApplicants)
{
    FlagsGuard flags;
    struct Case {
        bool Interactive;
        TApplicants Access;
        bool Granted;
    };
    // A local applicant counts only in an interactive program and dapORB only in one that is not.
    // dapRemote grants nothing by itself, and an empty set refuses in both modes. In the last case
    // dapORB alone decides, since the program is not interactive.
    const Case cases[] = {
        {true, {dapLocal}, true},   {false, {dapLocal}, false},
        {false, {dapORB}, true},    {true, {dapORB}, false},
        {true, {dapRemote}, false}, {false, {dapRemote}, false},
        {true, {}, false},          {false, {dapORB, dapLocal, dapRemote}, true},
    };
    for (const Case &c : cases) {
        IsInteractive = c.Interactive;
        TAccount account;
        account.SetAccess(c.Access);
        EXPECT_EQ(account.IsGranted(), c.Granted) << c.Interactive << " " << c.Access.Bits();
    }
    IsInteractive = true;
    TAccount account;
    EXPECT_TRUE(account.IsGranted());
    account.Deny();
    EXPECT_FALSE(account.IsGranted());
    account.Grant();
    // Grant after Deny brings back dapLocal and nothing else, so kinds of access set earlier are
    // not remembered.
    EXPECT_EQ(account.Access(), (TApplicants{dapLocal}));
    EXPECT_FALSE(TNegAccount().IsGranted());
}

TEST(Rights, NewPermissionsHoldTheirInitialAccess)
{
    FlagsGuard flags;
    IsInteractive = true;
    TBusPermission bus(nullptr);
    EXPECT_TRUE(bus.View()->IsGranted());
    EXPECT_TRUE(bus.Setup()->IsGranted());
    EXPECT_TRUE(bus.Enter()->IsGranted());
    EXPECT_FALSE(bus.Remove()->IsGranted());
    EXPECT_FALSE(bus.Extend()->IsGranted());
    EXPECT_TRUE(bus.Standalone());
    // The counts guard the account lists: an account added to or taken from a permission class has
    // to be reflected here.
    EXPECT_EQ(bus.Accounts().size(), 8u);

    TDataPermission data(nullptr);
    EXPECT_EQ(data.Accounts().size(), 17u);
    // Each editing account carries its own message number, which is the one shown when its delay
    // is broken.
    EXPECT_EQ(data.Edit()->Delay()->MessageNumber(), 50585);
    EXPECT_EQ(data.Insert()->Delay()->MessageNumber(), 50584);
    EXPECT_EQ(data.Delete()->Delay()->MessageNumber(), 50583);
    EXPECT_FALSE(data.IsReadOnly());
    data.DenyEditing();
    EXPECT_TRUE(data.IsReadOnly());
    // Denying editing must leave accounts that do not change data, such as sorting, as they were.
    EXPECT_TRUE(data.Sort()->IsGranted());
    data.GrantEditing();
    EXPECT_FALSE(data.IsReadOnly());

    IsInteractive = false; // a service: rights of dapLocal only are refused
    EXPECT_FALSE(bus.View()->IsGranted());
}

TEST(Rights, PermissionsStreamOnlyWhatDiffersAndAssignDeeply)
{
    TFieldPermission a(nullptr), b(nullptr);
    // Kept to show that Assign copies values into the accounts b already owns. Pointers handed out
    // earlier stay valid, and the two permissions share no account.
    TAccount *ownEdit = b.Edit();
    a.Edit()->Deny();
    a.SetScrambled(true);
    a.SetKey(QStringLiteral("k"));
    b.Assign(&a);
    EXPECT_EQ(b.Edit(), ownEdit);
    EXPECT_FALSE(b.Edit()->IsGranted());
    EXPECT_TRUE(b.Scrambled());
    EXPECT_EQ(b.Key(), QStringLiteral("k"));

    TDataPermission d1(nullptr), d2(nullptr);
    d1.Edit()->Delay()->SetMilliSec1(2000);
    d2.Assign(&d1);
    EXPECT_EQ(d2.Edit()->Delay()->MilliSec1(), 2000u);
    EXPECT_EQ(d2.Edit()->Delay()->MessageNumber(), 50585);

    // Only changed accounts are written.
    TMemoryStream fresh, changed;
    {
        TWriter w(&fresh);
        TNodePermission p(nullptr);
        w.WriteProperties(&p);
    }
    {
        TWriter w(&changed);
        TNodePermission p(nullptr);
        p.Drop()->Deny();
        w.WriteProperties(&p);
    }
    EXPECT_EQ(fresh.Size(), 0);
    EXPECT_GT(changed.Size(), 0);
    EXPECT_TRUE(changed.Bytes().contains("Drop.Access"));
}

TEST(Rights, DenyTimeExpiry)
{
    TRightsOwner owner(nullptr);
    TVProPermission p(&owner);
    EXPECT_FALSE(p.IsExpired()); // 0 never expires
    p.SetDenyTime(Now() + 1.0);
    EXPECT_FALSE(p.ApplyExpiry());
    EXPECT_TRUE(p.View()->Access().Contains(dapLocal));
    // A date value counts days, so 1.0 / 86400 is one second, and the time has just passed.
    p.SetDenyTime(Now() - 1.0 / 86400);
    EXPECT_TRUE(p.ApplyExpiry());
    // Expiry empties the access sets themselves. It is not just a refusal while the time is
    // checked, so every kind of applicant loses its rights.
    for (TAccount *a : p.Accounts()) EXPECT_TRUE(a->Access().IsEmpty());
}

TEST(Rights, ExpiryTestTaskDecides)
{
    TRightsOwner owner(nullptr);
    TFakeTask task(nullptr);
    owner.Test = &task;
    TBusPermission p(&owner);
    // Ten days ahead, so by the time alone the permission would still hold, and the expiry seen
    // below can come from the task alone.
    p.SetDenyTime(Now() + 10); // ignored while a test task exists

    EXPECT_TRUE(p.IsExpired()); // a test that leaves its result reports expiry
    ASSERT_EQ(task.Runs.size(), 1u);
    EXPECT_EQ(task.Runs[0], &owner);

    // Only an answer of false keeps the permission alive. The owner is not told anything in that
    // case.
    task.OnRun = [](TFakeTask &t, TObject *) { t.SetResultValue(Variant(false)); };
    EXPECT_FALSE(p.ApplyExpiry());
    EXPECT_EQ(owner.Expired, 0);

    // The task answers nothing again. The false from the run before must not carry over, so the
    // permission expires and the owner is told once.
    task.OnRun = nullptr;
    EXPECT_TRUE(p.ApplyExpiry());
    EXPECT_EQ(owner.Expired, 1);
    EXPECT_FALSE(p.Enter()->Access().Contains(dapLocal));
}

TEST(Rights, DefaultRemove)
{
    FlagsGuard flags;
    DesignerMode = false;
    TRightsOwner bus(nullptr);
    TNodePermission p(nullptr);
    struct Case {
        bool UseBus, Config, Design, Designer, Granted;
    };
    // Without a bus, removal is granted whatever the designer flag says. With a bus, it is granted
    // only if none of the three conditions holds: a configuration bus, design or inspection, or
    // designer mode. Each of them is tried alone, so each must be enough to refuse.
    for (const Case &c :
         {Case{false, false, false, false, true}, Case{true, false, false, false, true},
          Case{true, true, false, false, false}, Case{true, false, true, false, false},
          Case{true, false, false, true, false}, Case{false, false, false, true, true}}) {
        bus.Config = c.Config;
        bus.Design = c.Design;
        DesignerMode = c.Designer;
        p.SetDefaultRemove(c.UseBus ? &bus : nullptr);
        EXPECT_EQ(p.Remove()->Access().Contains(dapLocal), c.Granted)
            << c.UseBus << c.Config << c.Design << c.Designer;
    }
}

TEST(Rights, LockMacrosMakesABusWithTasksReadOnly)
{
    TRightsOwner empty(nullptr), busy(nullptr);
    busy.Tasks = 2;
    TBusPermission p1(&empty), p2(&busy);
    // The lock reaches the owner through its bus interface. An owner with no tasks has no macros
    // to lock and stays writable, while the one with two tasks is switched to read-only.
    p1.SetLockMacros(true);
    p2.SetLockMacros(true);
    EXPECT_FALSE(empty.ReadOnly);
    EXPECT_TRUE(busy.ReadOnly);
}

TEST(Rights, DelaySchedule)
{
    TDataDelay delay;
    EXPECT_FALSE(delay.IsActive());
    EXPECT_FALSE(delay.Wait()); // immediate
    delay.SetMilliSec1(2000);
    delay.SetMilliSec2(500);
    EXPECT_TRUE(delay.IsActive());
    EXPECT_EQ(delay.CurrentDelay(100000), 2000u); // no wait yet
    delay.MarkWaited(100000);
    // The second delay applies when the last wait is recent, measured against the first delay:
    // 101000 - 100000 = 1000 ms, which is within 2000. The next check is 2001 ms after the wait,
    // so the first delay applies again.
    EXPECT_EQ(delay.CurrentDelay(101000), 500u);  // within 2 s
    EXPECT_EQ(delay.CurrentDelay(102001), 2000u); // later
    delay.MarkWaited(0xFFFFFF00u);
    // Unsigned subtraction across the wrap would give 0x200, that is 512 ms, and so the short
    // delay. The expected 2000 shows that a tick count lower than the last one is taken as a long
    // time ago.
    EXPECT_EQ(delay.CurrentDelay(0x100u), 2000u); // the tick count wrapped: far apart
}

TEST(Rights, BrokenDelayFailsWithItsMessage)
{
    TPrompterDouble::Install();
    TDataPermission p(nullptr);
    TDataDelay *delay = p.Insert()->Delay();
    delay->SetMilliSec1(5);
    quint32 asked = 0;
    // The hook replaces the real waiting. It receives the milliseconds to wait, and its result
    // tells whether the wait was broken: true makes Wait raise EAbort, false lets it return
    // normally.
    DelayWaitHook = [&](quint32 ms) {
        asked = ms;
        return true;
    };
    EXPECT_THROW(delay->Wait(), EAbort);
    DelayWaitHook = [](quint32) { return false; };
    EXPECT_FALSE(delay->Wait());
    // The hook is a global and the lambda above refers to a local variable, so it must not stay
    // set beyond this test.
    DelayWaitHook = nullptr;
    EXPECT_EQ(asked, 5u);
    ASSERT_FALSE(TPrompterDouble::Current()->Records.empty());
    // The number is the one the Insert account gave its delay, so the message shown belongs to the
    // action that was broken off.
    EXPECT_EQ(TPrompterDouble::Current()->Records.back().Number, 50584);
    TPrompterDouble::Uninstall();
}

} // namespace

#pragma once
// Accounts and permissions. Every right is an account (TAccount): the set of applicants that hold
// it. A permission object (bus, node, data, field, task) is a set of named accounts, streamed
// with its owner and copied by assignment. Permissions expire after a deny time or when a test
// task says so; then every account of the permission is denied.

#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/unique.h"

#include <memory>
#include <vector>

enum TApplicant { dapORB, dapLocal, dapRemote };
LV_DECLARE_ENUM(TApplicant);
LV_DECLARE_SET(TApplicants, TApplicant);

/// dapLocal on an interactive desktop (IsInteractive), else dapORB; never dapRemote.
TApplicant CurrentApplicant();

/// What a permission needs to know of the bus it is made in (the bus implements it).
class IPermissionBus {
public:
    virtual ~IPermissionBus() = default;
    /// The program's configuration bus.
    virtual bool IsConfigurationBus() const = 0;
    /// The bus is in design or inspection mode.
    virtual bool IsDesignOrInspection() const = 0;
    /// The number of tasks in the bus's task list.
    virtual int TaskCount() const = 0;
    /// Makes the bus read-only.
    virtual void SwitchToReadOnly() = 0;
};

/// One right: the applicants that hold it.
class TAccount : public TPersistent {
    LV_CLASS(TAccount)

public:
    TAccount() = default;
    TApplicants Access() const { return m_access; }
    void SetAccess(TApplicants value) { m_access = value; }
    /// Access contains the current applicant.
    bool IsGranted() const { return m_access.Contains(CurrentApplicant()); }
    void Grant() { m_access = {dapLocal}; }
    void Deny() { m_access = {}; }
    void Assign(TPersistent *source) override;

protected:
    TApplicants m_access = {dapLocal};
};

/// A right that nobody holds until it is given.
class TNegAccount : public TAccount {
    LV_CLASS(TNegAccount)
public:
    TNegAccount() { m_access = {}; }
};

/// A pause before an edit, insertion or deletion is posted.
class TDataDelay : public TAssignable {
    LV_CLASS(TDataDelay)
    LV_SETTING(quint32, MilliSec1, 0)
    LV_SETTING(quint32, MilliSec2, 0)

public:
    TDataDelay() = default;
    /// The message shown when the wait is broken off.
    int MessageNumber() const { return m_message; }
    void SetMessageNumber(int number) { m_message = number; }
    /// The data node the delay belongs to (may be null).
    TComponent *Node() const { return m_node; }
    void SetNode(TComponent *node) { m_node = node; }

    bool IsActive() const { return m_MilliSec1 > 0 || m_MilliSec2 > 0; }
    /// MilliSec1 when more time than the larger of the two values has passed since the last
    /// completed wait (or there was none), else MilliSec2. nowTick is a millisecond tick count.
    quint32 CurrentDelay(quint32 nowTick) const;
    quint32 CurrentDelay() const;
    /// Nothing and false when not active; else waits CurrentDelay (through DelayWaitHook);
    /// when the user broke the wait off, fails with the message (silent abort). Returns
    /// whether the wait was broken off.
    bool Wait();
    /// Records nowTick as the end of a completed wait.
    void MarkWaited(quint32 nowTick);

private:
    int m_message = 0;
    TComponent *m_node = nullptr;
    quint32 m_lastTick = 0;
    bool m_hasWaited = false;
};

/// Waits a number of milliseconds while serving events; answers true when the user broke the
/// wait off. Empty: a plain wait that cannot be broken off.
extern std::function<bool(quint32 milliseconds)> DelayWaitHook;
/// A millisecond tick count (wraps around like the system's).
quint32 TickCount();

/// An account with a delay.
class TEditAccount : public TAccount {
    LV_CLASS(TEditAccount)

public:
    TEditAccount() = default;
    TDataDelay *Delay() const { return m_delay.get(); }
    void SetDelay(TDataDelay *value) { m_delay->Assign(value); }
    void Assign(TPersistent *source) override;

private:
    std::unique_ptr<TDataDelay> m_delay = std::make_unique<TDataDelay>();
};

/// A settings object that belongs to a protected object.
class TOwnedAssignable : public TAssignable {
    LV_CLASS(TOwnedAssignable)

public:
    explicit TOwnedAssignable(TProtected *owner) : m_owner(owner) {}
    TProtected *Owner() const { return m_owner; }

private:
    TProtected *m_owner;
};

// An account property: the getter answers the owned account, the setter assigns into it.
#define LV_ACCOUNT(Class, Name)                                                                    \
public:                                                                                            \
    Class *Name() const                                                                            \
    {                                                                                              \
        return m_##Name;                                                                           \
    }                                                                                              \
    void Set##Name(Class *value)                                                                   \
    {                                                                                              \
        m_##Name->Assign(value);                                                                   \
    }                                                                                              \
                                                                                                   \
private:                                                                                           \
    Class *m_##Name = NewAccount<Class>();

/// The base of permission objects: a deny time and the Setup and Remove rights.
class TProPermission : public TOwnedAssignable {
    LV_CLASS(TProPermission)

public:
    explicit TProPermission(TProtected *owner);
    ~TProPermission() override;

    TDateTime DenyTime() const { return m_denyTime; }
    void SetDenyTime(TDateTime value) { m_denyTime = value; }
    TAccount *Setup() const { return m_setup; }
    void SetSetup(TAccount *value) { m_setup->Assign(value); }
    TNegAccount *Remove() const { return m_remove; }
    void SetRemove(TNegAccount *value) { m_remove->Assign(value); }

    /// With the owner's OnExpireTest task (an IExpiryHost owner): the task's result after a run
    /// with the result preset to true. Without: DenyTime is set and lies in the past.
    bool IsExpired() const;
    /// Denies every account when IsExpired; answers whether it did.
    virtual bool ApplyExpiry();
    /// Remove is denied for the configuration bus and for a bus that is not live (designer
    /// switch, design or inspection mode); granted without a bus or for a live bus.
    void SetDefaultRemove(const IPermissionBus *bus);
    /// Every account the permission created.
    const std::vector<TAccount *> &Accounts() const { return m_accountList; }

protected:
    template <class A>
    A *NewAccount()
    {
        auto *account = new A;
        m_accountList.push_back(account);
        return account;
    }

private:
    std::vector<TAccount *> m_accountList;
    TDateTime m_denyTime = 0;
    TAccount *m_setup = NewAccount<TAccount>();
    TNegAccount *m_remove = NewAccount<TNegAccount>();
};

/// A permission with a View right.
class TVProPermission : public TProPermission {
    LV_CLASS(TVProPermission)
    LV_ACCOUNT(TAccount, View)
public:
    explicit TVProPermission(TProtected *owner) : TProPermission(owner) {}
};

class TBusPermission : public TVProPermission {
    LV_CLASS(TBusPermission)
    LV_ACCOUNT(TAccount, Enter)
    LV_ACCOUNT(TNegAccount, Extend)
    LV_ACCOUNT(TAccount, Reshape)
    LV_ACCOUNT(TAccount, DataCard)
    LV_ACCOUNT(TAccount, DataExport)
    LV_SETTING(bool, Standalone, true)
    LV_SETTING(qint32, MaxInstance, 0)

public:
    explicit TBusPermission(TProtected *owner) : TVProPermission(owner) {}
    bool LockMacros() const { return m_lockMacros; }
    /// Turning it on while the bus holds tasks makes the bus read-only.
    void SetLockMacros(bool value);
    /// The base step, then, when expired, tells the owner (its OnExpire task runs there).
    bool ApplyExpiry() override;

private:
    bool m_lockMacros = false;
};

class TNodePermission : public TVProPermission {
    LV_CLASS(TNodePermission)
    LV_ACCOUNT(TAccount, Drop)
    LV_ACCOUNT(TAccount, TuneDrop)
    LV_ACCOUNT(TAccount, DataCardRoot)
public:
    explicit TNodePermission(TProtected *owner) : TVProPermission(owner) {}
};

class TDataPermission : public TProPermission {
    LV_CLASS(TDataPermission)
    LV_ACCOUNT(TAccount, Design)
    LV_ACCOUNT(TAccount, CascadeDel)
    LV_ACCOUNT(TAccount, Export)
    LV_ACCOUNT(TAccount, MassInsert)
    LV_ACCOUNT(TAccount, MassEdit)
    LV_ACCOUNT(TAccount, MassDel)
    LV_ACCOUNT(TAccount, AddLevel)
    LV_ACCOUNT(TAccount, ChangeBooks)
    LV_ACCOUNT(TAccount, ChangeGuide)
    LV_ACCOUNT(TAccount, InplaceEdit)
    LV_ACCOUNT(TAccount, Sort)
    LV_ACCOUNT(TNegAccount, Extend)
    LV_ACCOUNT(TEditAccount, Edit)
    LV_ACCOUNT(TEditAccount, Insert)
    LV_ACCOUNT(TEditAccount, Delete)

public:
    explicit TDataPermission(TProtected *owner);
    /// Denies Edit, Insert and Delete.
    void DenyEditing();
    void GrantEditing();
    /// None of Edit, Insert and Delete is granted.
    bool IsReadOnly() const;
};

class TFieldPermission : public TVProPermission {
    LV_CLASS(TFieldPermission)
    LV_ACCOUNT(TAccount, Undo)
    LV_ACCOUNT(TAccount, Edit)
    LV_ACCOUNT(TAccount, Insert)
    LV_ACCOUNT(TAccount, MassEdit)
    LV_SETTING(bool, Scrambled, false)
    LV_SETTING(QString, Key, QString())
public:
    explicit TFieldPermission(TProtected *owner) : TVProPermission(owner) {}
};

class TTaskPermission : public TVProPermission {
    LV_CLASS(TTaskPermission)
public:
    explicit TTaskPermission(TProtected *owner) : TVProPermission(owner) {}
};

#pragma once
// What the data model needs of the subsystems built on top of it (script language and tasks,
// record forms, the configuration designer): the task interface that the task base implements,
// and hook slots that those subsystems fill at start-up. With a slot empty the model still
// compiles and runs: each wrapper below says what it answers then.

#include "platform/rtl/variant.h"

#include <QList>
#include <QString>
#include <functional>

class TComponent;
class TObject;

/// The options of a task (the model reads and sets them; tasks stream them as a set).
enum TProTaskOption : int { toSystem, toHidden, toShowStatus };
using TTaskOption = TProTaskOption;

/// The task base as the model uses it. The script subsystem's task class implements it; tests
/// use the fake task of lumivane/model/testing.
class IProTask {
public:
    virtual ~IProTask() = default;

    /// The task as a component (owned by its bus).
    virtual TComponent *AsComponent() = 0;
    /// Stored title, else Name, else class name.
    virtual QString GetTitle() const = 0;
    /// True when the task may run now (not inside its own can-run test, its conditions allow).
    virtual bool CanExecute() = 0;
    /// The task's View right is granted.
    virtual bool CanView() = 0;
    /// Runs the task with sender as its subject. Errors no trap handles are shown by the task,
    /// unless its one-shot pass-errors flag is set; then they reach the caller.
    virtual void Execute(TObject *sender) = 0;

    /// The result parameter: preset by the caller, read back after the run; null when the task
    /// gave none.
    virtual Variant ResultValue() const = 0;
    virtual void SetResultValue(const Variant &value) = 0;
    /// Run-time parameters 0..n (created when missing).
    virtual Variant ParamValue(int index) const = 0;
    virtual void SetParamValue(int index, const Variant &value) = 0;

    virtual bool HasOption(TTaskOption option) const = 0;
    virtual void SetOption(TTaskOption option, bool on) = 0;
    /// The options contain toHidden.
    bool IsHidden() const { return HasOption(toHidden); }
    /// A suspended task does not run.
    virtual void Suspend() = 0;
    virtual bool IsSuspended() const = 0;

    /// True when the task works with that node (base: false).
    virtual bool UsesNode(TComponent *node) const = 0;
    /// Adds the task itself and every task chained to it.
    virtual void GetTasks(QList<IProTask *> &tasks) = 0;
    /// A service task starts or stops (nothing for other tasks).
    virtual void StartService() = 0;
    virtual void StopService() = 0;
};

/// An object that may hold a task which decides whether its permission has expired (a bus or
/// a node), and that runs tasks in its own context.
class IExpiryHost {
public:
    virtual ~IExpiryHost() = default;
    /// The OnExpireTest task, or null.
    virtual IProTask *ExpireTestTask() const = 0;
    /// Runs a task in the context of this object (the bus's run-for-object operation).
    virtual void RunTaskFor(IProTask *task) = 0;
    /// Called after all rights were denied because the permission expired (a bus runs its
    /// OnExpire task here).
    virtual void PermissionExpired() {}
};

// ---- Hook slots ------------------------------------------------------------------------------

/// The latch lock dialog: user name, password, confirmation; true on OK (texts returned).
extern std::function<bool(QString &userName, QString &password, QString &confirmation)>
    InputLatchLockHook;
/// The latch unlock dialog: user name and password; true on OK.
extern std::function<bool(QString &userName, QString &password)> InputLatchUnlockHook;
/// The script tokenizer's word search (see FindWordToken).
extern std::function<int(const QString &text, const QString &word, bool first)> FindWordTokenHook;
/// The script tokenizer's text between two words (see TextBetweenWords).
extern std::function<bool(const QString &text, const QString &word1, const QString &word2,
                          QString &result, bool first)>
    TextBetweenWordsHook;

/// InputLatchLockHook; false (cancelled, texts unchanged) while the slot is empty.
bool InputLatchLock(QString &userName, QString &password, QString &confirmation);
/// InputLatchUnlockHook; false while the slot is empty.
bool InputLatchUnlock(QString &userName, QString &password);
/// The 1-based position of the identifier token equal to word (any case; the first with first
/// set, else the last); -1 when none or while the slot is empty.
int FindWordToken(const QString &text, const QString &word, bool first);
/// result := the text between the identifier tokens word1 and word2; empty when either is
/// missing or while the slot is empty. True when result is not empty.
bool TextBetweenWords(const QString &text, const QString &word1, const QString &word2,
                      QString &result, bool first);

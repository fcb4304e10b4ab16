#pragma once

// A task whose run the test scripts: it counts its runs, keeps the last sender, may answer a
// result and act. Tests derive their own registered class from it (a bus stream names tasks
// by class), adding how the runs are logged.

#include "lumivane/tasks/pro_task.h"

#include <QMap>

#include <functional>
#include <optional>

class TScriptedTask : public TProTask {
public:
    explicit TScriptedTask(TComponent *owner) : TProTask(owner) {}

    QString GetTitle() const override { return Name(); }
    bool CanExecute() override { return Runnable && !m_suspended; }
    bool CanView() override { return true; }
    void Execute(TObject *sender) override
    {
        ++Runs;
        LastSender = sender;
        Ran();
        if (Answer.has_value()) m_result = *Answer;
        if (Action) Action();
    }
    Variant ResultValue() const override { return m_result; }
    void SetResultValue(const Variant &value) override { m_result = value; }
    Variant ParamValue(int index) const override { return m_params.value(index); }
    void SetParamValue(int index, const Variant &value) override { m_params[index] = value; }
    bool HasOption(TTaskOption) const override { return false; }
    void SetOption(TTaskOption, bool) override {}
    void Suspend() override { m_suspended = true; }
    bool IsSuspended() const override { return m_suspended; }
    bool UsesNode(TComponent *) const override { return false; }
    void GetTasks(QList<IProTask *> &tasks) override { tasks.append(this); }
    void StartService() override {}
    void StopService() override {}

    std::optional<Variant> Answer;
    std::function<void()> Action;
    bool Runnable = true;
    int Runs = 0;
    TObject *LastSender = nullptr;

protected:
    /// Called first in each run, to log it.
    virtual void Ran() {}

private:
    Variant m_result;
    QMap<int, Variant> m_params;
    bool m_suspended = false;
};

/// A scripted task whose answer is also its outcome, the value a task that chains it reads
/// (as a look-up reads its OnValidate task).
class TOutcomeTask : public TScriptedTask {
public:
    explicit TOutcomeTask(TComponent *owner) : TScriptedTask(owner) {}

    void Execute(TObject *sender) override
    {
        TScriptedTask::Execute(sender);
        if (Answer.has_value()) TProTask::SetResultValue(*Answer);
    }
};

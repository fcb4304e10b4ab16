#pragma once
// Test double of a task for tests of the model: a component that implements IProTask with
// parameters, a result, options and a scripted run. It keeps a log of the senders it ran for.
//
//   TFakeTask task(nullptr);
//   task.OnRun = [](TFakeTask &t, TObject *) { t.SetResultValue(Variant(false)); };
//   task.Execute(node);
//   EXPECT_EQ(task.Runs.size(), 1u);

#include "lumivane/model/settings/services.h"
#include "platform/classes/component.h"

#include <QMap>
#include <functional>
#include <vector>

class TFakeTask : public TComponent, public IProTask {
public:
    explicit TFakeTask(TComponent *owner) : TComponent(owner) {}

    /// What a run does (nothing when empty); it may change the result and parameters.
    std::function<void(TFakeTask &task, TObject *sender)> OnRun;
    /// The answer of CanExecute and CanView.
    bool Runnable = true;
    bool Viewable = true;
    QString Title;
    /// The senders of every run, in order.
    std::vector<TObject *> Runs;
    /// Tasks chained to this one (GetTasks lists them after the task itself).
    std::vector<IProTask *> Chained;
    /// Nodes UsesNode answers true for.
    std::vector<TComponent *> Nodes;
    int ServiceStarts = 0;
    int ServiceStops = 0;

    TComponent *AsComponent() override { return this; }
    QString GetTitle() const override
    {
        if (!Title.isEmpty()) return Title;
        return Name().isEmpty() ? ClassName() : Name();
    }
    bool CanExecute() override { return Runnable && !m_suspended; }
    bool CanView() override { return Viewable; }
    void Execute(TObject *sender) override
    {
        if (m_suspended) return;
        Runs.push_back(sender);
        if (OnRun) OnRun(*this, sender);
    }
    Variant ResultValue() const override { return m_result; }
    void SetResultValue(const Variant &value) override { m_result = value; }
    Variant ParamValue(int index) const override { return m_params.value(index); }
    void SetParamValue(int index, const Variant &value) override { m_params[index] = value; }
    bool HasOption(TTaskOption option) const override { return (m_options >> option) & 1; }
    void SetOption(TTaskOption option, bool on) override
    {
        if (on)
            m_options |= 1u << option;
        else
            m_options &= ~(1u << option);
    }
    void Suspend() override { m_suspended = true; }
    bool IsSuspended() const override { return m_suspended; }
    bool UsesNode(TComponent *node) const override
    {
        for (TComponent *n : Nodes)
            if (n == node) return true;
        return false;
    }
    void GetTasks(QList<IProTask *> &tasks) override
    {
        tasks.append(this);
        for (IProTask *t : Chained) tasks.append(t);
    }
    void StartService() override { ++ServiceStarts; }
    void StopService() override { ++ServiceStops; }

private:
    Variant m_result;
    QMap<int, Variant> m_params;
    unsigned m_options = 0;
    bool m_suspended = false;
};

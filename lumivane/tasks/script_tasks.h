#pragma once
// The plain task kinds: the script task TTask, which runs its script in the data context it
// asks for, and TDynamicTask, whose script is the text of a memo field of the current record.
// Their scripts run in the task context the script subsystem installs.

#include "lumivane/tasks/pro_task.h"

class TTask : public TProTask {
    LV_CLASS(TTask)

public:
    explicit TTask(TComponent *owner) : TProTask(owner) {}

protected:
    /// The data context starts, the script runs, the context ends with a post.
    void Perform() override;
};

class TDynamicTask : public TTask {
    LV_CLASS(TDynamicTask)

public:
    explicit TDynamicTask(TComponent *owner) : TTask(owner) {}

    /// The field's display label when the field exists in the task's data set, else the name
    /// as stored.
    QString ScriptFieldName() const;
    /// Takes a display label (translated to its field name) or a field name.
    void SetScriptFieldName(const QString &value);
    /// The name as stored.
    const QString &StoredFieldName() const { return m_fieldName; }

    void DefineProperties(TFiler *filer) override;

protected:
    /// The script is the field's text in the current record.
    void Perform() override;
    bool IsScriptStored() const override { return false; }

private:
    QString m_fieldName;
};

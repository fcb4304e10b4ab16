#pragma once
// Tasks that work on whole bus files: TZQMImporter merges another release of its own bus (the
// bus of the same identity, saved in a file) into the task's bus.

#include "lumivane/tasks/pro_task.h"

#include <QString>
#include <functional>

/// What the bus updater task asks of its worker: every reference bus file ("*.zqm") under
/// EtalonPath (its subfolders too with IncludeSubfolders) updates its counterpart under
/// TargetPath; OnEnd(success) runs on the main thread when the walk is over.
struct TBusUpdateRequest {
    QString EtalonPath;
    QString TargetPath;
    QString Caption;
    bool IncludeSubfolders = true;
    std::function<void(bool success)> OnEnd;
};

/// Starts the bus update worker (the designer fills it at start-up); false, nothing started,
/// while it is empty.
std::function<bool(const TBusUpdateRequest &request)> &BusUpdaterSlot();

class TZQMImporter : public TProTask {
    LV_CLASS(TZQMImporter)

public:
    explicit TZQMImporter(TComponent *owner) : TProTask(owner) {}

    /// The bus file to merge.
    const QString &SourceFile() const { return m_sourceFile; }
    void SetSourceFile(const QString &value) { m_sourceFile = value; }

    /// Only a task that belongs to a bus can merge into it.
    bool CanExecute() override;

protected:
    /// When the source file exists it is loaded into a bus of its own and merged into the
    /// task's bus; no script runs.
    void Perform() override;
    /// A transient importer frees itself once the run is over.
    void Finish() override;

private:
    QString m_sourceFile;
};

/// Registers the bus file task classes for streaming.
void RegisterBusFileTaskClasses();

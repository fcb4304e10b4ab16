#pragma once
// Tasks that work on whole bus files: TZQMImporter merges another release of its own bus (the
// bus of the same identity, saved in a file) into the task's bus; TZQMUpdater brings the bus
// files of a folder tree up to date from reference copies, on a worker.

#include "lumivane/tasks/pro_task.h"

#include <QString>
#include <functional>
#include <memory>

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

/// Messages of the updater: no reference folder, no target folder, a folder that is not there.
inline constexpr int kMsgUpdaterNoEtalon = 50168;
inline constexpr int kMsgUpdaterNoTarget = 50169;
inline constexpr int kMsgFolderMissing = 50173;

class TZQMUpdater : public TProTask {
    LV_CLASS(TZQMUpdater)

public:
    explicit TZQMUpdater(TComponent *owner) : TProTask(owner) {}
    ~TZQMUpdater() override;

    bool IncSubdirs() const { return m_incSubdirs; }
    void SetIncSubdirs(bool value) { m_incSubdirs = value; }
    /// The folder of the reference bus files. Set to the target folder, it clears that one.
    const QString &EtalonPath() const { return m_etalonPath; }
    void SetEtalonPath(const QString &value);
    /// The folder of the bus files to update. Set to the reference folder, it clears that one.
    const QString &TargetPath() const { return m_targetPath; }
    void SetTargetPath(const QString &value);

    /// Both folders exist.
    bool CanExecute() override;

protected:
    /// Why a run cannot start: a folder not given, or not there.
    void CannotExecute() override;
    /// Runs the script, then starts the worker; the run ends when the worker is done.
    void Perform() override;
    /// A transient updater frees itself once the run is over.
    void Finish() override;

private:
    QString m_etalonPath;
    QString m_targetPath;
    bool m_incSubdirs = true;
    // Goes with the task: a worker that ends later finds out whether the task is still there.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

/// Whether two texts name the same folder (a trailing separator aside).
bool SameFolder(const QString &a, const QString &b);

/// Registers the bus file task classes for streaming.
void RegisterBusFileTaskClasses();

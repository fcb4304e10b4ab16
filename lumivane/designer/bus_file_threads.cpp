/*
 * Walks folders of bus files on worker threads and connects the editor to those workers. The base
 * walk finds the files, ItemDone hands the current one to Step, and the subclass decides there
 * what is changed. The functions at the end ask the user for a folder or names, build a worker,
 * and call Resume only after its information lines and callbacks are set. InstallBusFileThreads
 * has to run before the editor's slots can reach any of this.
 */
#include "lumivane/designer/bus_file_threads.h"

#include "lumivane/controls/shell_services.h"
#include "lumivane/designer/designer_hooks.h"
#include "lumivane/designer/prop_inputs.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/bus/bus_about.h"
#include "lumivane/model/bus/bus_file_steps.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/tasks/bus_file_tasks.h"

#include <QFileInfo>
#include <QThread>

namespace {

constexpr int kMsgImportFolder = 50036;
constexpr int kNormalPriority = 3;
const QString kBusFileMask = QStringLiteral("*.zqm");
const QString kFolderMask = QStringLiteral("*");

} // namespace

// ---- TBusFileThread --------------------------------------------------------------------------

TBusFileThread::TBusFileThread(const QString &caption, const QString &folder,
                               bool includeSubfolders,
                               std::function<void(TIterThread *sender)> onDone)
    : TFileThread(kNormalPriority, caption, folder, std::move(onDone), includeSubfolders,
                  kBusFileMask, kFolderMask)
{}

// The order matters: the file is shown before Step works on it, and the base call, which counts it
// as done, comes last. An exception from Step skips the base call, so a failed file does not
// advance the progress here.
void TBusFileThread::ItemDone()
{
    ShowCurrentFile();
    Step(GetCurrentFile());
    TFileThread::ItemDone();
}

// ---- TBusImporter ----------------------------------------------------------------------------

void TBusImporter::Step(const QString &path)
{
    TouchBusFile(path);
}

// ---- TPropDealer -----------------------------------------------------------------------------

TPropDealer::TPropDealer(TDatabus *source, TDealMode mode, const QString &caption,
                         const QString &folder, const QString &oldName, const QString &newName)
    : TBusFileThread(caption, folder, true), m_about(TDatabus::CreateNamed(nullptr)), m_mode(mode),
      m_oldName(oldName), m_newName(newName)
{
    // Runs in the constructor, before Resume, so the copy is finished when the walk begins. A null
    // source leaves the private bus with its own About data.
    if (source) m_about->About()->Assign(source->About());
}

// Defaulted here because the header only forward-declares TDatabus, and unique_ptr needs the
// complete type to delete it.
TPropDealer::~TPropDealer() = default;

void TPropDealer::Step(const QString &path)
{
    // Old and new names count only for dmReplaceDatabaseName, and m_about only for dmPushAbout.
    // The mode can come from a cast int, and a value outside the three cases leaves the file
    // alone.
    switch (m_mode) {
        case dmPushAbout:
            m_about->CopyAboutTo(path);
            break;
        case dmReplaceDatabaseName:
            ReplaceDatabaseNameStep(path, m_oldName, m_newName);
            break;
        case dmCorrectMetadata:
            CorrectStructuresStep(path);
            break;
    }
}

// ---- TUpdaterThread --------------------------------------------------------------------------

TUpdaterThread::TUpdaterThread(const QString &caption, const QString &etalonPath,
                               const QString &targetPath, bool includeSubfolders,
                               std::function<void(bool success)> onEnd)
    : TBusFileThread(caption, etalonPath, includeSubfolders), m_etalonPath(etalonPath),
      m_targetPath(targetPath), m_onEnd(std::move(onEnd))
{
    SetInfo2(targetPath);
    SetKeepInfo2(true);
    // Success means a return value of exactly 1; a walk that ends with another value reports
    // false. An empty m_onEnd is allowed, so both callbacks test it.
    OnDone = [this](TIterThread *) {
        if (m_onEnd) m_onEnd(ReturnValue() == 1);
    };
    // The task that waits for the walk hears of its end also when a file failed or the walk
    // was stopped.
    OnFailed = [this](TIterThread *) {
        if (m_onEnd) m_onEnd(false);
    };
}

void TUpdaterThread::Step(const QString &path)
{
    MergeUpdateStep(path, m_etalonPath, m_targetPath);
    QThread::yieldCurrentThread();
}

// ---- Entry points ----------------------------------------------------------------------------

TBusImporter *ImportBusFilesFrom(const QString &folder)
{
    auto *thread = new TBusImporter(ImportFilesCaption(), folder, true);
    thread->Resume();
    return thread;
}

bool ImportBusFiles(QString &folder)
{
    // The dialog works on a copy, so folder keeps its old value when the user cancels the choice
    // or declines the confirmation.
    QString chosen = folder;
    if (!TFolderDialog::BrowseForFolder(nullptr, ImportFilesCaption(), chosen)) return false;
    if (!GetPrompter()->Confirm({kMsgImportFolder, chosen})) return false;
    folder = chosen;
    ImportBusFilesFrom(folder);
    return true;
}

// The new name comes before the old one here, while the TPropDealer constructor takes the old one
// first. Both are QString, so the compiler does not notice a swap.
TPropDealer *MakePropDealer(TDatabus *bus, TDealMode mode, const QString &title,
                            const QString &folder, const QString &newName, const QString &oldName)
{
    auto *thread = new TPropDealer(bus, mode, title, folder, oldName, newName);
    // With old name "A" and new name "B" the line reads "A=>B". Without an old name it is the bus
    // title, or empty when there is no bus either.
    thread->SetInfo1(oldName.isEmpty() ? (bus ? bus->GetTitle() : QString())
                                       : oldName + QStringLiteral("=>") + newName);
    thread->SetKeepInfo1(true);
    return thread;
}

bool DealProperties(TDatabus *bus, TDealMode mode, const QString &title, QString &folder,
                    const QString &newName, const QString &oldName)
{
    if (!bus) return false;
    QString chosen = QFileInfo(bus->URL()->FullPath()).absolutePath();
    if (!TFolderDialog::BrowseForFolder(nullptr, ImportFilesCaption(), chosen)) return false;
    folder = chosen;
    MakePropDealer(bus, mode, title, folder, newName, oldName)->Resume();
    return true;
}

void InstallBusFileThreads()
{
    BusEditorSlots().RunPropertyDealer = [](TDatabus *bus, int mode, const QString &title) {
        QString folder;
        QString oldName, newName;
        // Database names to replace are asked before the folder.
        if (mode == dmReplaceDatabaseName && !InputFindReplace(oldName, newName, title)) return;
        DealProperties(bus, TDealMode(mode), title, folder, newName, oldName);
    };
    BusUpdaterSlot() = [](const TBusUpdateRequest &request) {
        // The true returned below says that the worker was started; how the update went arrives
        // later through OnEnd.
        auto *thread = new TUpdaterThread(request.Caption, request.EtalonPath, request.TargetPath,
                                          request.IncludeSubfolders, request.OnEnd);
        thread->Resume();
        return true;
    };
}

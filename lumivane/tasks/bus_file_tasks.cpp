/*
 * Two tasks that work on whole bus files. The importer loads a file into a bus of its own and
 * merges that into the task's bus within the run. The updater starts a worker through
 * BusUpdaterSlot, so its run outlives Perform: it is marked deferred first, and the worker's OnEnd
 * closes it. Transient tasks of both kinds delete themselves through a queued call after Finish.
 */
#include "lumivane/tasks/bus_file_tasks.h"

#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/bus/databus.h"
#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

std::function<bool(const TBusUpdateRequest &request)> &BusUpdaterSlot()
{
    static std::function<bool(const TBusUpdateRequest &)> slot;
    return slot;
}

LV_PUBLISHED(TZQMImporter, TProTask)
{
    c.Prop("SourceFile", &Self::SourceFile, &Self::SetSourceFile).As("TZqmFileName");
}

bool TZQMImporter::CanExecute()
{
    return Bus() && TProTask::CanExecute();
}

void TZQMImporter::Perform()
{
    // A source file that is not there ends the run quietly; the bus stays as it was.
    if (m_sourceFile.isEmpty() || !QFileInfo(m_sourceFile).isFile()) return;
    std::unique_ptr<TDatabus> source(TDatabus::CreateFromFile(nullptr, true, m_sourceFile));
    Bus()->MergeFrom(source.get());
}

void TZQMImporter::Finish()
{
    TProTask::Finish();
    // Freed from the queue: whoever ran the task still looks at it when Finish returns.
    if (Transient() && !InState(csDestroying)) PostTaskCall(this, [this] { delete this; });
}

// ---- TZQMUpdater ---------------------------------------------------------------------------------

namespace {
constexpr int kLexUpdatingObjects = 346;

// Works on the text alone, without a look at the disk: "/data/x/../ref" and "/data/ref/" both give
// "/data/ref/".
QString FolderKey(const QString &path)
{
    QString key = QDir::cleanPath(QDir::fromNativeSeparators(path.trimmed()));
    if (!key.endsWith(QLatin1Char('/'))) key += QLatin1Char('/');
    return key;
}
} // namespace

bool SameFolder(const QString &a, const QString &b)
{
    // Blank texts are ruled out first, since their key would be "/" and match the root folder.
    return !a.trimmed().isEmpty() && !b.trimmed().isEmpty() && FolderKey(a) == FolderKey(b);
}

LV_PUBLISHED(TZQMUpdater, TProTask)
{
    c.Prop("IncSubdirs", &Self::IncSubdirs, &Self::SetIncSubdirs).Default(true);
    c.Prop("EtalonPath", &Self::EtalonPath, &Self::SetEtalonPath).As("TDirName");
    c.Prop("TargetPath", &Self::TargetPath, &Self::SetTargetPath).As("TDirName");
}

TZQMUpdater::~TZQMUpdater()
{
    *m_alive = false;
}

void TZQMUpdater::SetEtalonPath(const QString &value)
{
    m_etalonPath = value;
    // Clears the member itself, so the two setters do not call each other.
    if (SameFolder(value, m_targetPath)) m_targetPath.clear();
}

void TZQMUpdater::SetTargetPath(const QString &value)
{
    m_targetPath = value;
    if (SameFolder(value, m_etalonPath)) m_etalonPath.clear();
}

bool TZQMUpdater::CanExecute()
{
    return TProTask::CanExecute() && !m_etalonPath.isEmpty() && !m_targetPath.isEmpty() &&
           QFileInfo(m_etalonPath).isDir() && QFileInfo(m_targetPath).isDir();
}

// Shows one message, for the first test that fails; a refusal that came from the base class alone
// shows none.
void TZQMUpdater::CannotExecute()
{
    if (m_etalonPath.isEmpty())
        GetPrompter()->Error({kMsgUpdaterNoEtalon});
    else if (m_targetPath.isEmpty())
        GetPrompter()->Error({kMsgUpdaterNoTarget});
    else if (!QFileInfo(m_etalonPath).isDir())
        GetPrompter()->Error({kMsgFolderMissing, m_etalonPath});
    else if (!QFileInfo(m_targetPath).isDir())
        GetPrompter()->Error({kMsgFolderMissing, m_targetPath});
}

void TZQMUpdater::Perform()
{
    SetDeferred(true);
    try {
        TProTask::Perform();
        TBusUpdateRequest request;
        request.EtalonPath = m_etalonPath;
        request.TargetPath = m_targetPath;
        request.IncludeSubfolders = m_incSubdirs;
        request.Caption = LexiconText(kLexUpdatingObjects) + QStringLiteral("...");
        // Only the task owns the flag, so the weak pointer expires with it; a shared copy in the
        // closure would keep it alive, and OnEnd would touch a deleted task.
        std::weak_ptr<bool> alive = m_alive;
        request.OnEnd = [this, alive](bool success) {
            if (!alive.expired()) OnAsyncDone(this, success);
        };
        // The empty slot is tested first, because calling an empty std::function throws an
        // exception of its own.
        if (!BusUpdaterSlot() || !BusUpdaterSlot()(request))
            throw Exception(QStringLiteral("The bus updater is not available"));
    } catch (...) {
        // No worker reports back for a run that stopped before one started.
        SetDeferred(false);
        throw;
    }
}

void TZQMUpdater::Finish()
{
    TProTask::Finish();
    if (Transient() && !InState(csDestroying)) PostTaskCall(this, [this] { delete this; });
}

void RegisterBusFileTaskClasses()
{
    RegisterClasses({TZQMImporter::StaticClassInfo(), TZQMUpdater::StaticClassInfo()});
}

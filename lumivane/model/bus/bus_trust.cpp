/*
 * Decides whether the tasks of a loaded bus may run. The free functions compare canonical paths
 * with trusted folders, and content hashes with those the installed store keeps. DecideTaskTrust
 * turns their answers into a state at load, AskTaskTrust lets the user settle an unknown state,
 * and MayRunTasks gives the final answer, with a separate question while a THandRun is alive.
 * Saving a bus whose tasks are allowed confirms the new content, so a later load can recognise it.
 * The buses share one store pointer, which may be null.
 */
#include "lumivane/model/bus/bus_trust.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/xattr.h>

namespace {

// Nothing here deletes the store: whoever installs it keeps it alive, or installs null before it
// goes.
IBusTrustStore *s_store = nullptr;

// The path with its links resolved, as it is compared with folders and kept in the store.
QString CanonicalPath(const QString &path)
{
    // canonicalFilePath gives an empty text for a file that does not exist; the cleaned absolute
    // path then serves as its key.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

bool LiesBelow(const QString &file, const QString &folder)
{
    if (folder.isEmpty()) return false;
    QString base = CanonicalPath(folder);
    // The closing slash limits the match to whole folder names: without it "/data/bus2/a.zqm"
    // would count as lying below "/data/bus".
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    return file.startsWith(base);
}

} // namespace

void InstallBusTrustStore(IBusTrustStore *store)
{
    s_store = store;
}

IBusTrustStore *BusTrustStore()
{
    return s_store;
}

QByteArray BusFileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return QByteArray();
    return hash.result().toHex();
}

QByteArray BusContentHash(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
}

bool HasDownloadMark(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // With a null buffer of size 0, getxattr only reports the length of the attribute. A length of
    // 0 still means that the mark is there; -1 means that it is absent or cannot be read.
    return ::getxattr(name.constData(), "user.xdg.origin.url", nullptr, 0) >= 0;
}

QStringList TrustedBusFolders()
{
    QStringList folders;
    const QString program = FolderEnvironment().ProgramFile;
    if (!program.isEmpty()) {
        const QString folder = QFileInfo(program).absolutePath();
        folders << folder << QDir::cleanPath(folder + QStringLiteral("/../samples"));
    }
    if (s_store) folders << s_store->TrustedFolders();
    folders.removeAll(QString());
    return folders;
}

bool IsInTrustedBusFolder(const QString &path)
{
    if (path.isEmpty() || HasDownloadMark(path)) return false;
    const QString file = CanonicalPath(path);
    for (const QString &folder : TrustedBusFolders())
        if (LiesBelow(file, folder)) return true;
    return false;
}

bool IsBusFileConfirmed(const QString &path, const QByteArray &hash)
{
    // The store answers with an empty hash for a file it does not know, so an empty hash must be
    // refused here or the two would compare equal.
    if (!s_store || hash.isEmpty()) return false;
    return s_store->ConfirmedHash(CanonicalPath(path)) == hash;
}

bool IsBusFileTrusted(const QString &path, const QByteArray &hash)
{
    return IsInTrustedBusFolder(path) || IsBusFileConfirmed(path, hash);
}

void ConfirmBusFile(const QString &path, const QByteArray &hash)
{
    if (!s_store || path.isEmpty() || hash.isEmpty()) return;
    s_store->KeepConfirmed(CanonicalPath(path), hash);
}

// ---- The bus's side ------------------------------------------------------------------------------

void TDatabus::DecideTaskTrust(const QByteArray &hashBefore)
{
    // While a temporary copy is read back, the state saved before the load returns and no file is
    // hashed.
    if (m_keepTrustOnLoad) {
        m_taskTrust = m_keptTrust;
        m_loadedHash = m_keptHash;
        return;
    }
    // The state is reset first, so each early return below leaves the bus undecided and without a
    // hash.
    m_loadedHash.clear();
    m_taskTrust = ttUnknown;
    if (m_url->IsFromOutside()) return;
    const QString path = m_url->FullPath();
    if (!QFileInfo(path).isFile()) return;
    const QByteArray hash = BusFileHash(path);
    // A file that changed while it was read is not the file that was trusted.
    if (hash.isEmpty() || hash != hashBefore) return;
    m_loadedHash = hash;
    // A bus with an exchange task is a work flow that came by mail: it comes from outside
    // wherever it was saved, and only this user's confirmation of this very file trusts it.
    const bool receivedFlow = m_tasks[bteOnExchange] != nullptr;
    if (receivedFlow ? IsBusFileConfirmed(path, hash) : IsBusFileTrusted(path, hash))
        m_taskTrust = ttTrusted;
}

bool TDatabus::AskTaskTrust(bool mayCancel)
{
    const QString where = m_url->FullPath().isEmpty() ? GetTitle() : m_url->FullPath();
    const QString text =
        QStringLiteral("The bus \"%1\" does not come from a trusted place. Its tasks run scripts "
                       "that can reach your files and programs.\r\n\r\n"
                       "Yes: run its tasks\r\nNo: open it without tasks\r\nCancel: do not open it")
            .arg(where);
    const int answer = GetPrompter()->AskYesNoCancel({kMsgPassThrough, text});
    if (answer == kPromptYes) {
        // Only a local file with a known hash can be remembered. Otherwise the yes holds for this
        // bus in memory and nothing goes to the store.
        if (!m_loadedHash.isEmpty() && !m_url->IsFromOutside()) {
            ConfirmBusFile(m_url->FullPath(), m_loadedHash);
            m_taskTrust = ttTrusted;
        } else {
            m_taskTrust = ttAllowed;
        }
        return true;
    }
    m_taskTrust = ttWithout;
    // No and Cancel both leave the bus without tasks; they differ only in the result, and only
    // when mayCancel is set.
    return !(mayCancel && answer == kPromptThird);
}

bool TDatabus::MayRunTasks()
{
    if (TasksAllowed()) return true;
    if (m_taskTrust == ttUnknown) {
        AskTaskTrust(false);
        return TasksAllowed();
    }
    if (m_handRuns == 0) return false;
    // A negative answer means not asked yet. The reply is kept, so further tasks started by the
    // same hand run do not ask again.
    if (m_handAnswer < 0) {
        const QString text = QStringLiteral("The bus \"%1\" was opened without its tasks. Run "
                                            "this task anyway?")
                                 .arg(GetTitle());
        m_handAnswer = GetPrompter()->Confirm({kMsgPassThrough, text}) ? 1 : 0;
    }
    return m_handAnswer == 1;
}

void TDatabus::BusFileSaved(const QString &path, const QByteArray &content)
{
    if (!TasksAllowed() || m_url->IsFromOutside()) return;
    // The hash comes from the bytes just written, so it describes this save even if the file on
    // disk changes right afterwards.
    m_loadedHash = BusContentHash(content);
    ConfirmBusFile(path, m_loadedHash);
}

TDatabus::THandRun::THandRun(TDatabus *bus) : m_bus(bus)
{
    if (!m_bus) return;
    // Only the outermost hand run, where the count goes from 0 to 1, forgets the earlier answer;
    // nested ones share it.
    if (m_bus->m_handRuns++ == 0) m_bus->m_handAnswer = -1;
}

TDatabus::THandRun::~THandRun()
{
    if (m_bus) --m_bus->m_handRuns;
}

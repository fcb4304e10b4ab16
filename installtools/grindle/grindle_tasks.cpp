/*
 * Does the work behind the installation window: getting the server running, launching the
 * service's setup, running the modify script and keeping the database path in the registry. No
 * state is held here between calls; the server's details come in with TServerSettings.
 * EnsureGuardian is the entry to the server functions and should come before work that needs a
 * connection. ReadScriptStatements produces the list that RunModifyScript executes, and
 * RecordDatabase writes the value that RecordedDatabasePath reads in a later run.
 */
#include "installtools/grindle/grindle_tasks.h"

#include "installtools/qevcode/file_tree.h"
#include "platform/engine/firebird_driver.h"
#include "platform/engine/sql_script.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/system/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QThread>

#include <sys/stat.h>

// The service name is ignored: any name gets the state of the one server the settings describe,
// and the answer is either running or stopped.
int GetServiceState(const TServerSettings &settings, const QString &)
{
    return IsServerRunning(settings) ? kServiceRunning : kServiceStopped;
}

bool IsServiceRunning(const TServerSettings &settings, const QString &name)
{
    return GetServiceState(settings, name) == kServiceRunning;
}

void StartServiceByName(const TServerSettings &settings, const QString &)
{
    StartServer(settings);
}

// The answer comes from the second check, so a start that did not work gives false. The wait
// applies only when the server had to be started; with 0 the second check follows at once.
bool EnsureGuardian(const TServerSettings &settings, int settleMs)
{
    const QString guardian = QStringLiteral("InterBaseGuardian");
    if (!IsServiceRunning(settings, guardian)) {
        StartServiceByName(settings, guardian);
        if (settleMs > 0) QThread::msleep(ulong(settleMs));
    }
    return IsServiceRunning(settings, guardian);
}

namespace {

// False covers both a failed check and a failed launch, so the caller reports StartFailed for
// either.
bool StartSetup(const QString &folder)
{
    const QString program = folder + QStringLiteral("/setup");
    if (!IsTrustedAncestry(folder) || !IsTrustedEntry(folder) || !IsTrustedEntry(program))
        return false;
    QProcess p;
    p.setProgram(program);
    p.setArguments({QStringLiteral("-silent")});
    p.setWorkingDirectory(folder);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    // Returns once the program is launched, without waiting for it, so true says nothing about how
    // the setup ends.
    return p.startDetached();
}

} // namespace

// A setup already in the programs folder is used first, and the folder beside this program is then
// not looked at. Otherwise that folder is checked, copied over and started from its new place.
TServiceSetupResult RunServiceSetup(const TServerSettings &settings, const QString &programFolder)
{
    const QString target = settings.ProgramsFolder + QStringLiteral("Vantreel/Halvern");
    if (QFileInfo(target + QStringLiteral("/setup")).isFile()) {
        if (!IsTrustedAncestry(target) || !IsTrustedTree(target))
            return TServiceSetupResult::Refused;
        return StartSetup(target) ? TServiceSetupResult::Started : TServiceSetupResult::StartFailed;
    }
    const QString source = QDir(programFolder).filePath(QStringLiteral("Halvern"));
    // isDir follows links, so a link to a folder needs the second test. A plain file or a link to
    // something that exists is Refused; nothing there, or a dangling link, is NothingToStart.
    if (!QFileInfo(source).isDir() || QFileInfo(source).isSymLink())
        return QFileInfo(source).exists() ? TServiceSetupResult::Refused
                                          : TServiceSetupResult::NothingToStart;
    if (!IsTrustedAncestry(source) || !IsTrustedTree(source)) return TServiceSetupResult::Refused;
    // The folders made for the service belong to the system programs folder: nobody else
    // may write them.
    const mode_t oldMask = umask(022);
    try {
        CopyTree(source, target, nullptr);
    } catch (const EInstallError &) {
        // The mask applies to the whole process, so it is put back here as well as after a
        // finished copy. Under 022 a folder requested with mode 0777 is made 0755.
        umask(oldMask);
        return TServiceSetupResult::StartFailed;
    }
    umask(oldMask);
    // The copy is what will run, so it is checked in its own right and not only its source.
    if (!IsTrustedTree(target)) return TServiceSetupResult::Refused;
    return StartSetup(target) ? TServiceSetupResult::Started : TServiceSetupResult::StartFailed;
}

QStringList ReadScriptStatements(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, f.errorString()));
    const QByteArray bytes = f.readAll();
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.mid(3));
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8);
        text = utf8.decode(bytes);
        // Only bytes that are not valid UTF-8 are read as code page 1251. For example CF F0 fails,
        // as F0 cannot follow CF in UTF-8, and becomes two Cyrillic letters; plain ASCII reads the
        // same either way.
        if (utf8.hasError()) text = CodePageDecode(bytes, 1251);
    }
    return SplitSqlScript(text);
}

// All statements share one transaction: the first that fails ends the loop, and the rollback
// undoes those before it.
void RunModifyScript(const TServerSettings &settings, const QString &path, const QString &user,
                     const QString &password, const QStringList &statements)
{
    TConnectParams params;
    params[QStringLiteral("SERVER NAME")] = ServerDatabaseName(settings, path);
    params[QStringLiteral("USER NAME")] = user;
    params[QStringLiteral("PASSWORD")] = password;
    auto conn = FirebirdDriver()->Connect(params);
    conn->StartTransaction(tiReadCommitted);
    try {
        for (const QString &statement : statements) conn->ExecSql(statement);
        conn->Commit();
    } catch (...) {
        // A rollback that fails must not replace the first error, which the throw below passes on
        // to the caller.
        try {
            if (conn->InTransaction()) conn->Rollback();
        } catch (const Exception &) {
            // The connection goes now, and the server drops what it did not commit.
        }
        throw;
    }
}

// Reader and writer both build the key here; changing its form would lose sight of paths already
// recorded.
QString DatabaseRegistryKey(const QString &applicationName)
{
    return QStringLiteral("\\Software\\Vantreel\\") + applicationName +
           QStringLiteral("\\Database");
}

QString RecordedDatabasePath(const QString &applicationName)
{
    TRegistry reg(KEY_READ);
    if (!reg.OpenKeyReadOnly(DatabaseRegistryKey(applicationName))) return QString();
    return reg.ReadString(QStringLiteral("FileName"));
}

// The key is created when absent, and an existing path is overwritten. FileTime holds the moment
// of recording, not the file's own time.
void RecordDatabase(const QString &applicationName, const QString &path)
{
    TRegistry reg;
    const QString key = DatabaseRegistryKey(applicationName);
    if (!reg.OpenKey(key, true))
        throw ERegistryException(QStringLiteral("Failed to create key %1").arg(key));
    reg.WriteString(QStringLiteral("FileName"), path);
    reg.WriteDateTime(QStringLiteral("FileTime"), Now());
}

// Presence decides, not content: an empty stored value is returned as it is, and the action button
// then waits for input.
QString DefaultAdminPassword()
{
    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (reg.OpenKeyReadOnly(QString::fromLatin1(kServerSettingsKey)) &&
        reg.ValueExists(QStringLiteral("AdminPassword")))
        return reg.ReadString(QStringLiteral("AdminPassword"));
    return QStringLiteral("brindocle");
}

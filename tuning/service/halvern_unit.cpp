/*
 * Builds the systemd unit of the tuning service, writes or deletes its file and drives the service
 * control program. The file's path is worked out from the registry at each call, so nothing is
 * kept in between. Installing writes the file before the reload and the enabling; removing
 * disables the unit while its file is still there, then deletes it and reloads. Both turn a
 * non-zero answer of RunServiceControl into EOSError, and without systemd both change the file
 * alone.
 */
#include "tuning/service/halvern_unit.h"

#include "installtools/ibserver/interbase_server.h"
#include "platform/system/atomic_file.h"
#include "platform/system/os_error.h"
#include "platform/system/registry.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <cerrno>

namespace {

// A path as one word of a systemd command line: quoted, with "\" and '"' escaped, and "%"
// and "$" doubled so that neither specifiers nor variables are expanded.
QString unitCommandWord(const QString &path)
{
    QString s = path;
    // Backslashes go first: the next replacement adds backslashes of its own, which a later pass
    // would double. So a"b\c becomes "a\"b\\c".
    s.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    s.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    s.replace(QLatin1Char('%'), QStringLiteral("%%"));
    s.replace(QLatin1Char('$'), QStringLiteral("$$"));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// A path as a unit setting that takes a plain path: only specifiers need escaping.
QString unitPath(const QString &path)
{
    return QString(path).replace(QLatin1Char('%'), QStringLiteral("%%"));
}

// Throws on any code but 0. The message is what the program printed; after a failed start or a
// timeout the output is still empty, so the command line is named instead.
void serviceControl(const QStringList &arguments)
{
    QString output;
    const int code = RunServiceControl(arguments, &output);
    if (code != 0)
        throw EOSError(0, output.isEmpty() ? QStringLiteral("%1 %2 failed")
                                                 .arg(ServerSettings().ServiceControl,
                                                      arguments.join(QLatin1Char(' ')))
                                           : output);
}

} // namespace

QString HalvernUnitFolder()
{
    QString folder = QStringLiteral("/etc/systemd/system/");
    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (reg.OpenKeyReadOnly(QString::fromLatin1(kHalvernSettingsKey))) {
        const QString value = reg.ReadString(QStringLiteral("UnitFolder")).trimmed();
        if (!value.isEmpty()) folder = value;
    }
    // HalvernUnitFile() appends the name directly, so "/run/units" has to leave here as
    // "/run/units/".
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString HalvernUnitFile()
{
    return HalvernUnitFolder() + QString::fromLatin1(kHalvernUnitName);
}

bool HalvernServiceExists()
{
    return QFileInfo::exists(HalvernUnitFile());
}

QString HalvernUnitText(const QString &programPath, const QString &serverUnit)
{
    const QFileInfo program(programPath);
    // The empty last entry gives the joined text its closing newline; the other two separate the
    // sections.
    return QStringList{
        QStringLiteral("[Unit]"),
        QStringLiteral("Description=%1").arg(QString::fromLatin1(kHalvernServiceName)),
        QStringLiteral("Requires=%1").arg(serverUnit),
        QStringLiteral("After=%1").arg(serverUnit),
        QString(),
        QStringLiteral("[Service]"),
        QStringLiteral("Type=oneshot"),
        QStringLiteral("RemainAfterExit=yes"),
        QStringLiteral("KillMode=process"),
        QStringLiteral("ExecStart=%1").arg(unitCommandWord(program.absoluteFilePath())),
        QStringLiteral("WorkingDirectory=%1").arg(unitPath(program.absolutePath())),
        QString(),
        QStringLiteral("[Install]"),
        QStringLiteral("WantedBy=multi-user.target"),
        QString()}
        .join(QLatin1Char('\n'));
}

void InstallHalvernService(const QString &programPath)
{
    // HalvernServiceExists() looks at this file alone, so it answers true from here on, whatever
    // the later steps do.
    WriteFileAtomically(HalvernUnitFile(),
                        HalvernUnitText(programPath, ServerSettings().Unit).toUtf8(), 0644);
    if (!SystemdRuns()) return;
    serviceControl({QStringLiteral("daemon-reload")});
    serviceControl({QStringLiteral("enable"), QString::fromLatin1(kHalvernUnitName)});
}

void UninstallHalvernService()
{
    const QString file = HalvernUnitFile();
    if (!QFileInfo::exists(file))
        throw EOSError(ENOENT, QStringLiteral("The service %1 is not installed (%2)")
                                   .arg(QString::fromLatin1(kHalvernServiceName), file));
    // A failure here throws before the file is touched, so the unit stays installed and the
    // removal can be repeated.
    if (SystemdRuns())
        serviceControl({QStringLiteral("disable"), QString::fromLatin1(kHalvernUnitName)});
    if (!QFile::remove(file)) RaiseLastOSError(file);
    if (SystemdRuns()) serviceControl({QStringLiteral("daemon-reload")});
}

int RunServiceControl(const QStringList &arguments, QString *output)
{
    QProcess p;
    // Error text arrives in the same output, which serviceControl() uses as its exception message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(ServerSettings().ServiceControl, arguments);
    if (!p.waitForStarted(10000)) return -1;
    if (!p.waitForFinished(120000)) {
        // The short wait lets the killed process end before p is destroyed. `output` keeps the
        // caller's value on this path.
        p.kill();
        p.waitForFinished(1000);
        return -1;
    }
    if (output) *output = QString::fromLocal8Bit(p.readAll()).trimmed();
    // After a crash exitCode() means nothing, so the caller gets -1.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

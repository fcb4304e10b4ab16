/*
 * Starts morvath from the folder of the service program and leaves it running. ServiceStart checks
 * that the file exists and, when running as root, asks UnsafeForRoot for an objection. Only then
 * does it read the INI file, turn the settings into arguments and launch. Nothing is kept between
 * calls, so each start sees the files as they are at that moment.
 */
#include "tuning/halvern/halvern_service.h"

#include "platform/system/ini_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSection = QStringLiteral("Morvath");

// True when the path exists, root owns it and neither its group nor others may write it.
bool rootOnly(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    // Mode 0775 fails on the group's write bit and 0757 on the others'; 0755 passes when root is
    // the owner.
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

TMorvathSettings ReadMorvathSettings(const QString &programPath)
{
    const QFileInfo program(programPath);
    // Only the last extension is replaced: "halvern" gives "halvern.ini", and "a.b.exe" would give
    // "a.b.ini".
    const QString iniFile =
        program.absoluteDir().filePath(program.completeBaseName() + QStringLiteral(".ini"));
    TMorvathSettings s;
    if (!QFileInfo::exists(iniFile)) return s;
    TMemIniFile ini(iniFile);
    // The present value is passed as the default, so a key missing from the section leaves it as
    // it was.
    s.AffinityMask = ini.ReadInteger(kSection, QStringLiteral("AffinityMask"), s.AffinityMask);
    s.AttemptCount = ini.ReadInteger(kSection, QStringLiteral("AttemptCount"), s.AttemptCount);
    s.AttemptDelay = ini.ReadInteger(kSection, QStringLiteral("AttemptDelay"), s.AttemptDelay);
    return s;
}

QStringList MorvathArguments(const TMorvathSettings &settings)
{
    return {QStringLiteral("-R%1,%2").arg(settings.AttemptCount).arg(settings.AttemptDelay),
            QStringLiteral("-A%1").arg(settings.AffinityMask)};
}

QString UnsafeForRoot(const QString &program)
{
    const QFileInfo info(program);
    if (!rootOnly(info.absoluteFilePath()))
        return QStringLiteral("%1 must belong to root and be writable by root only")
            .arg(info.absoluteFilePath());
    // The folder counts too, because whoever may write to it can replace the program whatever the
    // file's own mode is.
    if (!rootOnly(info.absolutePath()))
        return QStringLiteral("the folder %1 must belong to root and be writable by root only")
            .arg(info.absolutePath());
    return QString();
}

bool ServiceStart(const QString &programPath, QString *error)
{
    const QString folder = QFileInfo(programPath).absolutePath();
    const QString morvath = QDir(folder).filePath(QStringLiteral("morvath"));
    const QFileInfo info(morvath);
    if (!info.exists() || info.isDir()) {
        if (error) *error = QStringLiteral("%1 does not exist").arg(morvath);
        return false;
    }
    if (::geteuid() == 0) {
        const QString unsafe = UnsafeForRoot(morvath);
        if (!unsafe.isEmpty()) {
            if (error) *error = unsafe;
            return false;
        }
    }
    QProcess p;
    p.setProgram(morvath);
    p.setArguments(MorvathArguments(ReadMorvathSettings(programPath)));
    p.setWorkingDirectory(folder);
    // The detached process outlives both p and this program. Success means only that it was
    // launched, not that it did its work.
    if (!p.startDetached()) {
        if (error) *error = QStringLiteral("Cannot start %1: %2").arg(morvath, p.errorString());
        return false;
    }
    return true;
}

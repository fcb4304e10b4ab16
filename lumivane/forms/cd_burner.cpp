/*
 * Gathers files in a staging folder, has an external program write that folder to a disc and
 * empties it again. The recorder is looked up once, in the constructor, and both AddFolder and
 * Burn refuse to work without one. BurnFolderToCD runs the whole order: set the sub-folder, copy,
 * burn. InstallCDBurner puts that function into BurnFolderHook for the rest of the program.
 */
#include "lumivane/forms/cd_burner.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

QString &TCDBurner::DriveInfoFile()
{
    // Returned by reference so that it can be replaced; this has to happen before a burner is
    // constructed, which reads the file.
    static QString file = QStringLiteral("/proc/sys/dev/cdrom/info");
    return file;
}

QString &TCDBurner::BurnProgram()
{
    static QString program = QStringLiteral("xorriso");
    return program;
}

QString TCDBurner::FindRecorder()
{
    QFile file(DriveInfoFile());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
    // Rows "name:<tab>value<tab>value...", one column per drive.
    QStringList names;
    QStringList writesCdR;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        const QString key = line.left(colon).trimmed();
        const QStringList values = line.mid(colon + 1).split(
            QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (key == QLatin1String("drive name")) names = values;
        if (key == QLatin1String("Can write CD-R")) writesCdR = values;
    }
    // The two rows are matched by column: names "sr1 sr0" with flags "0 1" give /dev/sr0. A column
    // missing from either row is not considered.
    for (int i = 0; i < names.size() && i < writesCdR.size(); ++i) {
        const QString &name = names[i];
        // A slash or a leading dot could make the path point elsewhere than to an entry directly
        // in /dev.
        if (writesCdR[i] != QLatin1String("1") || name.contains(QLatin1Char('/')) ||
            name.startsWith(QLatin1Char('.')))
            continue;
        return QStringLiteral("/dev/") + name;
    }
    return QString();
}

QString TCDBurner::StagingFolder()
{
    const QString folder = QDir(GetUserDataFolder()).filePath(QStringLiteral("CD Burning"));
    QDir().mkpath(folder);
    return folder;
}

TCDBurner::TCDBurner() : m_recorder(FindRecorder()) {}

bool TCDBurner::SetSubFolder(const QString &name)
{
    // The name stays one plain folder inside the staging folder.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name == QLatin1String("..") || name == QLatin1String(".") || name.contains(QChar(0)))
        return false;
    // An empty name passes too and means the staging folder itself.
    m_subFolder = name;
    return true;
}

bool TCDBurner::AddFolder(const QString &folder)
{
    if (!IsReady() || !QDir(folder).exists()) return false;
    QString target = StagingFolder();
    if (!m_subFolder.isEmpty()) target = QDir(target).filePath(m_subFolder);
    // The pattern takes the folder's contents, not the folder as such. Several calls add up in the
    // staging folder until a burn empties it.
    return ShellCopyFiles(QDir(folder).filePath(QStringLiteral("*")), target, false);
}

int TCDBurner::Burn(QWidget *owner)
{
    if (!IsReady()) return 1;
    const QString staging = StagingFolder();
    QProcess process;
    process.setProgram(BurnProgram());
    // The arguments go to the program as a list without a shell, so the space in the staging
    // folder's name needs no quoting. The staging folder is mapped to the disc's root, which puts
    // the sub-folder at the top level.
    process.setArguments({QStringLiteral("-outdev"), m_recorder, QStringLiteral("-blank"),
                          QStringLiteral("as_needed"), QStringLiteral("-map"), staging,
                          QStringLiteral("/"), QStringLiteral("-commit"), QStringLiteral("-eject"),
                          QStringLiteral("all")});
    QProgressDialog progress(owner);
    progress.setWindowTitle(QStringLiteral("CD"));
    progress.setLabelText(m_recorder);
    // An empty range shows a busy bar, as no progress is known.
    progress.setRange(0, 0);
    progress.setCancelButton(nullptr);
    progress.setMinimumDuration(0);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A program that cannot be started never sends finished, so this error has to end the loop.
    // After other errors, such as a crash, finished still follows.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) loop.quit();
    });
    process.start();
    progress.show();
    // If the start has already failed, the quit came before the loop ran, and entering it now
    // would wait forever.
    if (process.state() != QProcess::NotRunning) loop.exec();
    progress.hide();
    // Stays 1 when the program did not start or crashed.
    int result = 1;
    if (process.error() != QProcess::FailedToStart && process.exitStatus() == QProcess::NormalExit)
        result = process.exitCode();
    // The staging folder is emptied in every case (the folder itself stays).
    ClearFolder(staging, false);
    return result;
}

bool BurnFolderToCD(const QString &folder, const QString &target)
{
    if (folder.isEmpty() || target.isEmpty() || !QDir(folder).exists()) return false;
    TCDBurner burner;
    // Drops a three character root: "D:/Photos" gives "Photos". "D:/a/b" leaves "a/b", which is
    // refused for its separator.
    if (!burner.SetSubFolder(target.mid(3))) return false;
    if (!burner.AddFolder(folder)) return false;
    return burner.Burn(QApplication::activeWindow()) == 0;
}

void InstallCDBurner()
{
    BurnFolderHook = BurnFolderToCD;
}

#include "lumivane/model/bus/bus_file_steps.h"

#include "lumivane/model/bus/bus_about.h"
#include "lumivane/model/bus/databus.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

namespace {

/// A private bus read from path; raises when the file cannot be read as a bus, so that nothing
/// is written over it.
std::unique_ptr<TDatabus> ReadBusFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        throw Exception(QStringLiteral("The bus file \"%1\" does not exist").arg(path));
    auto bus = std::make_unique<TDatabus>(nullptr);
    bus->URL()->SetFullPath(path);
    // Read in design mode: whoever wrote the folder, none of the file's tasks runs on load
    // (neither AfterInstall nor OnLoaded), and nothing asks whether to trust them.
    bus->SetState(bsConstructorLoad | bsQuiet | bsDesign, true);
    const bool loaded = bus->ReloadNow(false);
    bus->SetState(bsConstructorLoad, false);
    if (!loaded) {
        const QString reason = bus->LastErrorLine();
        throw Exception(
            QStringLiteral("The bus file \"%1\" could not be read%2")
                .arg(path, reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    }
    return bus;
}

} // namespace

void UpdateBusFile(const QString &path, TIterThread *thread, const TBusFileStep &step)
{
    std::unique_ptr<TDatabus> bus = ReadBusFile(path);
    if (step) step(bus.get(), thread);
    bus->About()->SetModified(Now());
    if (!bus->URL()->Save()) {
        const QString reason = bus->LastErrorLine();
        throw Exception(
            QStringLiteral("The bus file \"%1\" could not be saved%2")
                .arg(path, reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    }
}

void TouchBusFile(const QString &path)
{
    UpdateBusFile(path, nullptr, {});
}

void TDatabus::CopyAboutTo(const QString &path)
{
    UpdateBusFile(path, nullptr,
                  [this](TDatabus *bus, TIterThread *) { bus->About()->Assign(m_about.get()); });
}

QString GetBusFileVersion(const QString &path)
{
    if (!QFileInfo(path).isFile()) return QString();
    return ReadBusFile(path)->URL()->Version();
}

bool MergeUpdateStep(const QString &referenceFile, const QString &referenceFolder,
                     const QString &targetFolder)
{
    const QString relative = QDir(referenceFolder).relativeFilePath(referenceFile);
    // A reference file outside the reference folder names nothing under the target folder.
    if (relative.isEmpty() || relative.startsWith(QLatin1String("..")) ||
        QDir::isAbsolutePath(relative))
        return false;
    const QString target = QDir(targetFolder).filePath(relative);
    if (!QFileInfo(target).isFile()) return false;
    std::unique_ptr<TDatabus> reference = ReadBusFile(referenceFile);
    UpdateBusFile(target, nullptr,
                  [&reference](TDatabus *bus, TIterThread *) { bus->MergeFrom(reference.get()); });
    return true;
}

void CorrectStructuresStep(const QString &path)
{
    UpdateBusFile(path, nullptr, [](TDatabus *bus, TIterThread *) {
        bus->SetSessionName(QString());
        bus->CorrectNodeStructures();
    });
}

void ReplaceDatabaseNameStep(const QString &path, const QString &oldName, const QString &newName)
{
    UpdateBusFile(path, nullptr, [&](TDatabus *bus, TIterThread *) {
        bus->ReplaceDatabaseName(nullptr, oldName, newName);
    });
}

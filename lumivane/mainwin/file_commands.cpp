#include "lumivane/mainwin/file_commands.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/exceptions.h"

#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>

namespace {

void StartProgram(const QStringList &arguments, const QString &folder)
{
    // An argument list, never a command string: a path with blanks or quotes stays one
    // argument and is never read by a shell.
    const QString program = FolderEnvironment().ProgramFile;
    if (!QProcess::startDetached(program, arguments, folder))
        throw Exception(QStringLiteral("%1: %2").arg(
            program, QString::fromLocal8Bit(std::strerror(QFileInfo::exists(program) ? EACCES
                                                                                       : ENOENT))));
}

} // namespace

QStringList NewProcessArguments(const QString &path, bool npc, bool temp)
{
    QStringList args{path};
    if (temp) args << QStringLiteral("-temp");
    if (npc) args << QStringLiteral("-npc");
    if (DebugMode) args << QStringLiteral("-debug");
    return args;
}

void OpenFile(TKestrom *window, const QString &path, const QString &folder, bool npc, bool temp)
{
    ShowHourglass();
    const auto restore = qScopeGuard([] { RestoreCursor(); });
    TDatabus *bus = window->MainDataBus();
    if (!window->ShowsBus() && !bus->IsActive() && !bus->IsInDesignMode() && !bus->IsLoading()) {
        bus->URL()->SetFullPath(path);
        window->OpenMainBus(false);
        return;
    }
    StartProgram(NewProcessArguments(path, npc, temp),
                 folder.isEmpty() ? QFileInfo(path).absolutePath() : folder);
}

void OpenNewWindow(TKestrom *window, bool npc)
{
    if (!window->IsMainInstance()) {
        const QString path = window->MainDataBus()->URL()->FullPath();
        OpenFile(window, path, QFileInfo(path).absolutePath(), npc, false);
        return;
    }
    auto list = GetParamList();
    RemoveSwitch(QStringLiteral("clone"), true, list.get());
    RemoveSwitch(QStringLiteral("meta"), false, list.get());
    RemoveSwitch(QStringLiteral("npc"), false, list.get());
    QStringList args;
    for (int i = 1; i < list->Count(); ++i) args << list->Strings(i);
    if (npc) args << QStringLiteral("-npc");
    StartProgram(args, QString());
}

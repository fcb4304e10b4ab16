/*
 * Opens files and toggles bus-wide states from the File menu. What the user picks passes through
 * OpenPicked to OpenFile, which loads it into an idle window or starts another process of the
 * program with arguments from NewProcessArguments. Both toggles go through ConfirmSlowReload where
 * a reload may take long, then change the bus with window updates locked. AddFileCommands connects
 * the items and sets their states from the bus when the menu opens.
 */
#include "lumivane/mainwin/file_commands.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/controls/open_history.h"
#include "lumivane/designer/bus_tree.h"
#include "lumivane/foundation_gui/update_lock.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/rights.h"
#include "platform/gui/guarded.h"
#include "platform/gui/menus.h"
#include "platform/rtl/exceptions.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kMsgSlowReload = 50023; // the command's caption

void StartProgram(const QStringList &arguments, const QString &folder)
{
    // An argument list, never a command string: a path with blanks or quotes stays one
    // argument and is never read by a shell.
    const QString program = FolderEnvironment().ProgramFile;
    // When the start fails, the error text is derived from the program file: if it exists the
    // message is the system's "permission denied" text (EACCES), else "no such file" (ENOENT).
    if (!QProcess::startDetached(program, arguments, folder))
        throw Exception(QStringLiteral("%1: %2").arg(
            program,
            QString::fromLocal8Bit(std::strerror(QFileInfo::exists(program) ? EACCES : ENOENT))));
}

} // namespace

QStringList NewProcessArguments(const QString &path, bool npc, bool temp)
{
    // The path comes first and the switches follow in a fixed order: temp without npc in debug
    // mode gives path, -temp, -debug.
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
    // The window takes the file itself only when its bus is wholly idle: not shown, not active,
    // not in design mode and not loading. In any other state a new process is started, so the work
    // in this window is left alone. The npc and temp switches go to that new process.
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
    // A secondary window has its own bus file, so that path is opened; only the main instance
    // repeats the program's command line.
    if (!window->IsMainInstance()) {
        const QString path = window->MainDataBus()->URL()->FullPath();
        OpenFile(window, path, QFileInfo(path).absolutePath(), npc, false);
        return;
    }
    // The program's own arguments, as they came, without the switches of this process only:
    // clone (with its value), meta and npc.
    const auto isSwitch = [](const QString &arg, const char *name) {
        // A switch may start with "-" or "/" and is compared without regard to case, so "-clone"
        // and "/CLONE" are the same; the whole rest of the argument has to match.
        return (arg.startsWith(QLatin1Char('-')) || arg.startsWith(QLatin1Char('/'))) &&
               arg.mid(1).compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    const QStringList all = CommandLineArguments();
    QStringList args;
    // Starts at 1 to pass over the first entry, as StartProgram names the program itself. The
    // extra ++i drops the value after clone: "-clone 7 a /META" leaves just "a". An npc switch is
    // dropped too, so the npc parameter alone decides whether the new process gets one.
    for (qsizetype i = 1; i < all.size(); ++i) {
        if (isSwitch(all[i], "clone")) {
            ++i;
            continue;
        }
        if (isSwitch(all[i], "meta") || isSwitch(all[i], "npc")) continue;
        args << all[i];
    }
    if (npc) args << QStringLiteral("-npc");
    // With an empty folder the new process starts in the working directory of this one.
    StartProgram(args, QString());
}

bool ConfirmSlowReload(TKestrom *window, const QString &caption)
{
    if (!window->MainDataBus()->AnySlowToOpen()) return true;
    // The message quotes the command as plain text: "Read &Only..." becomes "Read Only".
    QString text = StripHotkey(caption).trimmed();
    while (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return GetPrompter()->Confirm({kMsgSlowReload, text});
}

void ToggleAllReadOnly(TKestrom *window, const QString &caption)
{
    // The question comes before LockUpdates, so it is asked while the window still repaints; a
    // refusal returns with nothing changed.
    if (!ConfirmSlowReload(window, caption)) return;
    TDatabus *bus = window->MainDataBus();
    LockUpdates(window);
    // The guard unlocks the updates also when changing the state throws.
    const auto unlock = qScopeGuard([] { UnlockUpdates(); });
    bus->SetReadOnly(!bus->GetReadOnly());
}

void ToggleMacros(TKestrom *window, const QString &caption)
{
    TDatabus *bus = window->MainDataBus();
    // A bus that is already read-only switches its macro lock without the question; otherwise the
    // user may refuse as with ToggleAllReadOnly.
    if (!bus->GetReadOnly() && !ConfirmSlowReload(window, caption)) return;
    LockUpdates(window);
    const auto unlock = qScopeGuard([] { UnlockUpdates(); });
    bus->Permission()->SetLockMacros(!bus->Permission()->LockMacros());
}

bool OpenPicked(TKestrom *window, TOpenPick pick, const QString &caption)
{
    const QString title = PlainCaption(caption);
    QString picked;
    // Bus files have a dialog of their own; tables and databases come from hooks that other code
    // may or may not have set, so the hook is tested before it is called. A cancelled dialog, a
    // missing hook and an empty result all end in false.
    if (pick == TOpenPick::BusFile) {
        // The bus file under the cursor shows its node tree beside the list.
        TOpenZqmDialog dialog(window);
        dialog.setWindowTitle(title);
        dialog.setDirectory(window->MainDataBus()->URL()->GetBusFolder());
        dialog.SetBothFormats();
        dialog.setObjectName(QStringLiteral("BusFileDialog"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        picked = dialog.selectedFiles().constFirst();
    } else {
        const auto &hook = pick == TOpenPick::Table ? SelectTableNameHook : SelectDatabaseNameHook;
        if (!hook || !hook(picked, title) || picked.isEmpty()) return false;
    }
    OpenFile(window, picked);
    // Added only after OpenFile returned: a path whose opening raised an error does not get into
    // the history.
    if (TOpenHistory *history = window->OpenHistory()) history->Add(picked);
    return true;
}

void AddFileCommands(TKestrom *window, QMenu *menu)
{
    const auto add = [&](const char *name, const QString &caption) {
        QAction *item = menu->addAction(caption);
        item->setObjectName(QString::fromLatin1(name));
        return item;
    };
    const struct {
        const char *Name;
        const char *Caption;
        TOpenPick Pick;
    } opens[] = {{"mi_Open", "&Open...", TOpenPick::BusFile},
                 {"mi_OpenTable", "Open &Table...", TOpenPick::Table},
                 {"mi_OpenDatabase", "Open &Database...", TOpenPick::Database}};
    // The order of this list is that of opens above, and the aboutToShow handler relies on it:
    // index 1 is the table item and 2 the database item. A new entry placed before them needs
    // those indexes changed.
    QList<QAction *> openItems;
    for (const auto &open : opens) {
        QAction *item = add(open.Name, QString::fromLatin1(open.Caption));
        const TOpenPick pick = open.Pick;
        // The caption is read at the click, so the dialog title follows a later change of the
        // item's text. The window is the context object, so Qt ends the connection when the window
        // is destroyed.
        QObject::connect(item, &QAction::triggered, window, [window, item, pick] {
            RunGuarded([&] { OpenPicked(window, pick, item->text()); });
        });
        openItems << item;
    }
    // The list is captured by value because the local one is gone by the time the menu opens.
    QObject::connect(menu, &QMenu::aboutToShow, window, [window, openItems] {
        // Tables and databases open for a bus that lets its data be taken out, and only while
        // there is a chooser for them.
        const bool tables = window->MainDataBus()->CanExportAll();
        openItems[1]->setVisible(tables);
        openItems[1]->setEnabled(bool(SelectTableNameHook));
        openItems[2]->setVisible(tables);
        openItems[2]->setEnabled(bool(SelectDatabaseNameHook));
    });
    QAction *newWindow = add("mi_NewWindow", QStringLiteral("New Window"));
    QAction *readOnly = add("mi_AllReadOnly", QStringLiteral("Read Only"));
    QAction *macros = add("mi_Macros", QStringLiteral("Lock Macros"));
    readOnly->setCheckable(true);
    macros->setCheckable(true);
    QObject::connect(newWindow, &QAction::triggered, window,
                     [window] { RunGuarded([window] { OpenNewWindow(window, false); }); });
    QObject::connect(readOnly, &QAction::triggered, window, [window, readOnly] {
        RunGuarded([&] { ToggleAllReadOnly(window, readOnly->text()); });
    });
    QObject::connect(macros, &QAction::triggered, window, [window, macros] {
        RunGuarded([&] { ToggleMacros(window, macros->text()); });
    });
    // A click flips a checkable item at once, even if the user then refuses the command; setting
    // the marks from the bus here brings them back in line at the next opening.
    // QAction::setChecked does not emit triggered, so this does not run the toggles.
    QObject::connect(menu, &QMenu::aboutToShow, window, [window, newWindow, readOnly, macros] {
        TDatabus *bus = window->MainDataBus();
        newWindow->setEnabled(!bus->IsSQLMonitorBus() && bus->IsActive() && window->Floating());
        readOnly->setChecked(bus->GetReadOnly());
        readOnly->setEnabled(bus->IsActive());
        macros->setChecked(bus->Permission()->LockMacros());
        macros->setEnabled(bus->IsActive());
    });
}

/*
 * Presents the desktop back end's workspaces as named desktops: lists them, looks them up, creates
 * and switches them, and starts programs. A desktop is identified by its name, which is turned
 * into an index in the back end's current workspace list at each call, so no index is kept between
 * calls. Failures to create, switch or launch are raised as EOSError. One lazily created manager
 * is shared through GetDeskManager.
 */
#include "lumivane/foundation/desk_manager.h"

#include "platform/desktop/desktop_backend.h"
#include "platform/rtl/strings.h"
#include "platform/system/os_error.h"

#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <QWindow>

#include <cerrno>

namespace {

std::unique_ptr<TDeskManager> s_manager;

// The first match wins, ignoring case, so of two workspaces with the same name only the earlier
// can be reached.
int indexOfName(const QStringList &names, const QString &name)
{
    for (int i = 0; i < names.size(); ++i)
        if (names.at(i).compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

[[noreturn]] void raiseSystemError(int code, const QString &what)
{
    throw EOSError(code, SysErrorMessage(code) + QLatin1Char('\n') + what);
}

} // namespace

TDeskManager::TDeskManager() = default;
TDeskManager::~TDeskManager() = default;

TStringList *TDeskManager::GetDesktops()
{
    // The manager owns this list and refills it on each call, so a later GetDesktops or
    // GetUserDesktops overwrites what an earlier caller still holds.
    if (!m_list) m_list = std::make_unique<TStringList>();
    m_list->BeginUpdate();
    m_list->Clear();
    for (const QString &name : DesktopBackEnd().Workspaces()) {
        if (m_userOnly && (name.compare(QLatin1String("Winlogon"), Qt::CaseInsensitive) == 0 ||
                           name.compare(QLatin1String("Disconnect"), Qt::CaseInsensitive) == 0))
            continue;
        m_list->Add(name);
    }
    m_list->EndUpdate();
    return m_list.get();
}

TStringList *TDeskManager::GetUserDesktops()
{
    m_userOnly = true;
    // Resets the filter on leaving the scope, also when GetDesktops throws; otherwise later plain
    // listings would stay filtered.
    struct TEnd {
        bool &flag;
        ~TEnd() { flag = false; }
    } end{m_userOnly};
    return GetDesktops();
}

bool TDeskManager::DesktopExists(const QString &name)
{
    if (name.isEmpty()) return false;
    return indexOfName(DesktopBackEnd().Workspaces(), name) >= 0;
}

void TDeskManager::CreateDesktop(const QString &name, bool)
{
    if (!DesktopBackEnd().AddWorkspace(name))
        raiseSystemError(EPERM, QStringLiteral("The desktop \"%1\" was not created").arg(name));
}

void TDeskManager::SwitchTo(const QString &name)
{
    if (name.isEmpty() || name.compare(InputDesktopName(), Qt::CaseInsensitive) == 0) return;
    TDesktopBackEnd &desktop = DesktopBackEnd();
    const int index = indexOfName(desktop.Workspaces(), name);
    if (index < 0) raiseSystemError(ENOENT, name);
    if (!desktop.SwitchWorkspace(index)) raiseSystemError(EPERM, name);
}

QString TDeskManager::DesktopName(int handle)
{
    // The handle is a workspace index; one out of range, such as -1, gives an empty name.
    return DesktopBackEnd().Workspaces().value(handle).left(260);
}

QString TDeskManager::ThreadDesktopName()
{
    TDesktopBackEnd &desktop = DesktopBackEnd();
    if (const QWindow *window = QGuiApplication::focusWindow()) {
        const int index = desktop.WindowWorkspace(window->winId());
        if (index >= 0) return DesktopName(index);
    }
    // Without a focused window or a known workspace the current one is assumed, which makes
    // IsOnInputDesktop true.
    return InputDesktopName();
}

QString TDeskManager::InputDesktopName()
{
    return DesktopName(DesktopBackEnd().CurrentWorkspace());
}

bool TDeskManager::IsOnInputDesktop()
{
    return ThreadDesktopName() == InputDesktopName();
}

void TDeskManager::RunOnDesktop(const QString &application, const QString &commandLine,
                                const QString &)
{
    QStringList args = QProcess::splitCommand(commandLine);
    QString program = application;
    if (program.isEmpty()) {
        if (args.isEmpty()) raiseSystemError(ENOENT, commandLine);
        program = args.takeFirst();
    } else if (!args.isEmpty()) {
        // "xterm -e top" with a given application leaves "-e" and "top"; without one, "xterm"
        // becomes the program.
        args.removeFirst(); // the command line names the program first
    }
    if (!QProcess::startDetached(program, args)) raiseSystemError(ENOENT, program);
}

void TDeskManager::RunOnNewDesktop(const QString &application, const QString &commandLine,
                                   bool withShell, const QString &desktop)
{
    // Creation must come first, since SwitchTo raises ENOENT for an unknown name.
    if (!DesktopExists(desktop)) CreateDesktop(desktop, withShell);
    QThread::msleep(10);
    SwitchTo(desktop);
    RunOnDesktop(application, commandLine, desktop);
}

TDeskManager *GetDeskManager()
{
    if (!s_manager) s_manager = std::make_unique<TDeskManager>();
    return s_manager.get();
}

void FreeDeskManager()
{
    // Also frees the list, so pointers obtained earlier dangle; the next GetDeskManager builds a
    // new manager.
    s_manager.reset();
}

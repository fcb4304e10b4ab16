/*
 * Holds the program's one desktop back end and the answers given when no display can be opened.
 * DesktopBackEnd fills an empty slot on demand, first with the X11 back end, then with the base
 * class, and ReplaceDesktopBackEnd swaps the slot's content. In the base class, queries find
 * nothing, while sending keys, setting locks and switching or adding workspaces throw.
 */
#include "platform/desktop/desktop_backend.h"

#include "platform/desktop/x11_desktop.h"

namespace {

std::unique_ptr<TDesktopBackEnd> &current()
{
    // Returned by reference, so both functions below work on the same slot.
    static std::unique_ptr<TDesktopBackEnd> backEnd;
    return backEnd;
}

} // namespace

void RaiseDesktopNotSupported(const QString &what)
{
    throw EDesktopNotSupported(QStringLiteral("%1 is not supported on this system").arg(what));
}

TDesktopBackEnd::~TDesktopBackEnd() = default;

void TDesktopBackEnd::SendKey(int, bool, bool)
{
    RaiseDesktopNotSupported(QStringLiteral("Keyboard input"));
}

bool TDesktopBackEnd::KeyPressed(int)
{
    return false;
}

bool TDesktopBackEnd::LockOn(int)
{
    return false;
}

void TDesktopBackEnd::SetLockState(int, bool)
{
    RaiseDesktopNotSupported(QStringLiteral("Keyboard input"));
}

std::optional<TKeyStroke> TDesktopBackEnd::KeyForChar(QChar)
{
    return std::nullopt;
}

QList<TDisplayLayout> TDesktopBackEnd::KeyboardLayouts()
{
    return {};
}

int TDesktopBackEnd::CurrentLayoutGroup()
{
    return -1;
}

bool TDesktopBackEnd::LockLayoutGroup(int)
{
    return false;
}

QList<TTopWindow> TDesktopBackEnd::TopWindows()
{
    return {};
}

quint64 TDesktopBackEnd::ActiveWindow()
{
    return 0;
}

bool TDesktopBackEnd::WindowExists(quint64)
{
    return false;
}

bool TDesktopBackEnd::IsMinimized(quint64)
{
    return false;
}

bool TDesktopBackEnd::Activate(quint64)
{
    return false;
}

bool TDesktopBackEnd::Close(quint64)
{
    return false;
}

QStringList TDesktopBackEnd::Workspaces()
{
    return {};
}

int TDesktopBackEnd::CurrentWorkspace()
{
    return -1;
}

bool TDesktopBackEnd::SwitchWorkspace(int)
{
    // No return value is needed after this call, as it is declared noreturn.
    RaiseDesktopNotSupported(QStringLiteral("Switching desktops"));
}

bool TDesktopBackEnd::AddWorkspace(const QString &)
{
    RaiseDesktopNotSupported(QStringLiteral("Creating desktops"));
}

int TDesktopBackEnd::WindowWorkspace(quint64)
{
    return -1;
}

bool TDesktopBackEnd::GrabHotKey(int, unsigned)
{
    return false;
}

void TDesktopBackEnd::ReleaseHotKey(int, unsigned) {}

bool TDesktopBackEnd::MarkExists(const QString &)
{
    return false;
}

bool TDesktopBackEnd::AddMark(const QString &)
{
    return false;
}

void TDesktopBackEnd::DeleteMark(const QString &) {}

TDesktopBackEnd &DesktopBackEnd()
{
    auto &backEnd = current();
    if (!backEnd) {
        backEnd = OpenX11Desktop();
        // The fallback stays in the slot, so X11 is not tried again until the slot is emptied with
        // ReplaceDesktopBackEnd(nullptr).
        if (!backEnd) backEnd = std::make_unique<TDesktopBackEnd>();
    }
    return *backEnd;
}

std::unique_ptr<TDesktopBackEnd> ReplaceDesktopBackEnd(std::unique_ptr<TDesktopBackEnd> backEnd)
{
    // After the swap the parameter holds the previous back end, null if none was chosen yet.
    // References obtained from DesktopBackEnd earlier refer to that object and dangle once the
    // caller drops it.
    std::swap(current(), backEnd);
    return backEnd;
}

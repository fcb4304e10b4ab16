/*
 * Keeps a set of virtual-key codes up to date through an application-wide event filter and answers
 * key tests either from that set or from the desktop back end's live keyboard. Qt keys are
 * translated before they enter the set, so the tests and shortcut predicates compare in one code
 * space. The waiting functions poll key state while pumping events, which means handlers can run
 * inside them. Lock keys go through the desktop back end, and shutdown requests go to logind after
 * a permission query.
 */
#include "lumivane/foundation/key_services.h"

#include "lumivane/foundation/environment.h"
#include "platform/desktop/session_services.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHostInfo>
#include <QKeyEvent>
#include <QScreen>
#include <QSet>
#include <QThread>

#include <algorithm>

namespace {

// Follows the key events the program receives; a key is down from its press to its release.
class TKeyStateTracker : public QObject {
public:
    QSet<int> Down;

    // Only records and lets the event travel on. An application filter can see one key press
    // several times as Qt offers it to different objects; a set tolerates that where a counter
    // would not.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease: {
                auto *key = static_cast<QKeyEvent *>(event);
                // A held key can produce repeated release and press pairs; taking them in would
                // make it look released for a moment.
                if (key->isAutoRepeat()) break;
                const int code = VirtualKeyOfQtKey(key->key());
                if (!code) break;
                if (event->type() == QEvent::KeyPress)
                    Down.insert(code);
                else
                    Down.remove(code);
                break;
            }
            // Releases made while another program has the focus don't arrive here, so a key held
            // during the switch would otherwise stay in the set.
            case QEvent::ApplicationDeactivate:
                Down.clear();
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Owned by the application object and set back to null when destroyed with it, so a later
// application object gets a fresh tracker.
TKeyStateTracker *s_tracker = nullptr;

bool seenDown(int key)
{
    InstallKeyStateTracker();
    if (!s_tracker) return false;
    switch (key) {
        case vk::Shift:
            return s_tracker->Down.contains(vk::Shift);
        case vk::Control:
            return s_tracker->Down.contains(vk::Control);
        case vk::Menu:
            return s_tracker->Down.contains(vk::Menu);
        default:
            return s_tracker->Down.contains(key);
    }
}

bool hasCtrl(TShiftState shift)
{
    return (shift & ssCtrl) != 0;
}

constexpr int kKeyWaitSteps = 255;

} // namespace

// The ranges carry an offset over, as both sides number these keys consecutively: Qt::Key_F5 is
// Key_F1 + 4 and gives vk::F1 + 4.
int VirtualKeyOfQtKey(int qtKey)
{
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return vk::KeyA + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return vk::Key0 + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return vk::F1 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
        case Qt::Key_Backspace:
            return vk::Back;
        // Qt reports Shift+Tab as Key_Backtab; without this case Ctrl+Shift+Tab would not reach
        // IsCtrlTabKey as Tab.
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return vk::Tab;
        case Qt::Key_Clear:
            return vk::Clear;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return vk::Return;
        case Qt::Key_Shift:
            return vk::Shift;
        case Qt::Key_Control:
            return vk::Control;
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
            return vk::Menu;
        case Qt::Key_Pause:
            return vk::Pause;
        case Qt::Key_CapsLock:
            return vk::Capital;
        case Qt::Key_Escape:
            return vk::Escape;
        case Qt::Key_Space:
            return vk::Space;
        case Qt::Key_PageUp:
            return vk::Prior;
        case Qt::Key_PageDown:
            return vk::Next;
        case Qt::Key_End:
            return vk::End;
        case Qt::Key_Home:
            return vk::Home;
        case Qt::Key_Left:
            return vk::Left;
        case Qt::Key_Up:
            return vk::Up;
        case Qt::Key_Right:
            return vk::Right;
        case Qt::Key_Down:
            return vk::Down;
        case Qt::Key_Print:
            return vk::Snapshot;
        case Qt::Key_Insert:
            return vk::Insert;
        case Qt::Key_Delete:
            return vk::Delete;
        case Qt::Key_Help:
            return vk::Help;
        case Qt::Key_Meta:
            return vk::LWin;
        case Qt::Key_Menu:
            return vk::Apps;
        case Qt::Key_NumLock:
            return vk::NumLock;
        case Qt::Key_ScrollLock:
            return vk::Scroll;
        case Qt::Key_Asterisk:
            return vk::Multiply;
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            return vk::OemPlus;
        case Qt::Key_Minus:
            return vk::OemMinus;
        case Qt::Key_Semicolon:
            return 0xBA;
        case Qt::Key_Comma:
            return 0xBC;
        case Qt::Key_Period:
            return 0xBE;
        case Qt::Key_Slash:
            return 0xBF;
        case Qt::Key_QuoteLeft:
            return 0xC0;
        case Qt::Key_BracketLeft:
            return 0xDB;
        case Qt::Key_Backslash:
            return 0xDC;
        case Qt::Key_BracketRight:
            return 0xDD;
        case Qt::Key_Apostrophe:
            return 0xDE;
        default:
            return 0;
    }
}

// Other modifiers, such as Meta or the keypad flag, are dropped, so they don't keep a shortcut
// from matching.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers)
{
    TShiftState shift = 0;
    if (modifiers & Qt::ShiftModifier) shift |= ssShift;
    if (modifiers & Qt::AltModifier) shift |= ssAlt;
    if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
    return shift;
}

void InstallKeyStateTracker()
{
    if (s_tracker) return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) return;
    s_tracker = new TKeyStateTracker;
    s_tracker->setParent(app);
    QObject::connect(s_tracker, &QObject::destroyed, [] { s_tracker = nullptr; });
    app->installEventFilter(s_tracker);
}

void ResetSeenKeyState()
{
    if (s_tracker) s_tracker->Down.clear();
}

bool IsKeyDown(int key)
{
    return seenDown(key);
}

// The fallback changes only when events are processed, so a loop that polls this must also pump
// events.
bool IsKeyPressed(int key)
{
    TDesktopBackEnd &desktop = DesktopBackEnd();
    if (desktop.Available()) return desktop.KeyPressed(key);
    return seenDown(key);
}

bool IsCtrlDown()
{
    return IsKeyDown(vk::Control);
}

bool IsUpDownArrowDown()
{
    return IsKeyDown(vk::Up) || IsKeyDown(vk::Down);
}

bool KeyDataAltDown(quint32 keyData)
{
    return (keyData & (1u << 29)) != 0;
}

// Expects a character code, not a virtual key: 31 fails and 32, the space, passes. Ctrl is taken
// from the seen key state because no shift state is handed in.
bool IsPrintableKey(int charCode)
{
    return charCode >= 32 && !IsCtrlDown();
}

bool IsDecFontKey(int key)
{
    return IsCtrlDown() && (key == vk::Subtract || key == vk::OemMinus);
}

bool IsIncFontKey(int key)
{
    return IsCtrlDown() && (key == vk::Add || key == vk::OemPlus);
}

// Relies on the caller's shift state, unlike IsDecFontKey and IsIncFontKey, which read Ctrl from
// the tracker.
bool IsDefFontKey(int key, TShiftState shift)
{
    return hasCtrl(shift) && (key == vk::Key0 || key == vk::Numpad0);
}

bool IsCopyKey(int key, TShiftState shift)
{
    return hasCtrl(shift) && (key == 'C' || key == vk::Insert);
}

// Extra modifiers are not excluded. With Ctrl and Shift held (4 | 1 = 5), Insert satisfies both
// this and IsCopyKey, so the order in which a caller asks decides.
bool IsPasteKey(int key, TShiftState shift)
{
    return (hasCtrl(shift) && key == 'V') || ((shift & ssShift) && key == vk::Insert);
}

bool IsSelectAllKey(int key, TShiftState shift)
{
    return hasCtrl(shift) && key == 'A';
}

bool IsCtrlTKey(int key, TShiftState shift)
{
    return hasCtrl(shift) && key == 'T';
}

bool IsLayoutMenuKey(int key, TShiftState shift)
{
    return hasCtrl(shift) && key == 'K';
}

bool IsCtrlTabKey(int key, TShiftState shift)
{
    return hasCtrl(shift) && key == vk::Tab;
}

bool IsReplaceKey(int key, TShiftState shift)
{
    return hasCtrl(shift) && key == 'J';
}

bool IsFolderBarKey(int key, TShiftState shift)
{
    return hasCtrl(shift) && key == 'L';
}

// Edits both arguments in place and keeps the other bits: Ctrl+Shift (5) becomes Shift (1).
void CtrlMToEnter(int &key, TShiftState &shift)
{
    if (hasCtrl(shift) && key == 'M') {
        key = vk::Return;
        shift &= ~ssCtrl;
    }
}

// ---- lock keys and waiting -----------------------------------------------------------------

void ToggleKeyLock(int key)
{
    TDesktopBackEnd &desktop = DesktopBackEnd();
    if (key == vk::NumLock) {
        desktop.SetLockState(key, !desktop.LockOn(key));
        return;
    }
    desktop.SendKey(key, true, true);
    desktop.SendKey(key, false, true);
}

bool IsKeyLockOn(int key)
{
    return DesktopBackEnd().LockOn(key);
}

// The state is checked first because a toggle would switch off a lock that is already on.
void SetKeyLockOn(int key)
{
    if (!IsKeyLockOn(key)) ToggleKeyLock(key);
}

void SetKeyLockOff(int key)
{
    if (IsKeyLockOn(key)) ToggleKeyLock(key);
}

bool WaitKeyReleased(int key)
{
    for (int step = 0; step < kKeyWaitSteps; ++step) {
        if (!IsKeyPressed(key) || IsShuttingDown()) break;
        QThread::msleep(10);
        // Without a display this is what lets the release reach the tracker; the loop would
        // otherwise run to its limit.
        QCoreApplication::processEvents();
    }
    // Asked afresh, since the loop also ends on shutdown or after 255 steps, about 2.55 seconds
    // plus event time.
    return IsKeyPressed(key);
}

bool WaitEscapeReleased()
{
    return WaitKeyReleased(vk::Escape);
}

bool UserBreakRequested()
{
    // Comes first so that a handler can set BreakRequested and the activity state is current when
    // tested.
    QCoreApplication::processEvents();
    // The live keyboard may show an Escape meant for another program, so an inactive program
    // ignores it.
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) return false;
    return BreakRequested || IsKeyPressed(vk::Escape) || IsShuttingDown();
}

bool WaitWithBreak(int ms)
{
    // A break left over from earlier work would end the wait at once.
    BreakRequested = false;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (UserBreakRequested()) return true;
        // Shutdown is tested again because UserBreakRequested returns false for an inactive
        // program even while it is ending. With ms at 0 or below, events are still processed once.
        if (IsShuttingDown() || clock.elapsed() >= ms) return false;
        // With 250 ms left it sleeps 10, with 4 left it sleeps 4. The lower bound matters because
        // time may run out after the test above, and a negative value would become a huge unsigned
        // sleep.
        QThread::msleep(
            static_cast<unsigned long>(std::clamp<qint64>(ms - clock.elapsed(), 1, 10)));
    }
}

// ---- screen ----------------------------------------------------------------------------------

int ScreenColorCount()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) return -1;
    // Depth 24 gives 16777216. Depth 32 wraps to a shift of 0 and gives 1, which CheckColorDepth
    // reports as true through its lower bound, as it does the -1 for no screen.
    return int(1u << (unsigned(screen->depth()) % 32u));
}

bool CheckColorDepth(int limit)
{
    const int count = ScreenColorCount();
    return count < 2 || count > limit;
}

void ShowHourglass()
{
    // Override cursors stack in Qt, so the check avoids piling up a second hourglass.
    const QCursor *cursor = QGuiApplication::overrideCursor();
    if (!cursor || cursor->shape() != Qt::WaitCursor)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

// Empties the whole override stack, including cursors set by other code.
void RestoreCursor()
{
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
}

// ---- screen saver and shutdown ---------------------------------------------------------------

bool StartScreenSaver()
{
    return ScreenSaverSetActive(true);
}

bool ScreenSaverRunning()
{
    // No answer from the session counts as not running.
    return ScreenSaverActive().value_or(false);
}

namespace {

// logind answers whether the user may act (perhaps after a password, "challenge").
bool logindAllows(const QString &action)
{
    const QString answer = LogindCan(action);
    return answer == QLatin1String("yes") || answer == QLatin1String("challenge");
}

bool isThisMachine(const QString &machine)
{
    // Leading backslashes are stripped, so \\DESK is compared as DESK; a blank name means this
    // machine.
    QString name = machine.trimmed();
    while (name.startsWith(QLatin1Char('\\'))) name.remove(0, 1);
    return name.isEmpty() || name.compare(QHostInfo::localHostName(), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

} // namespace

bool ExitWindowsWith(unsigned flags)
{
    // EWX_LOGOFF is 0 and cannot be tested as a bit, so logging off is the absence of these three;
    // EWX_FORCE alone also lands here.
    if ((flags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF)) == 0)
        return LogindTerminateOwnSession();
    const QString action =
        (flags & EWX_REBOOT) ? QStringLiteral("Reboot") : QStringLiteral("PowerOff");
    if (!logindAllows(action)) return false;
    // The true allows logind to ask for a password, which a "challenge" answer requires.
    return LogindCall(action, {true});
}

bool ForceShutdown()
{
    return ExitWindowsWith(EWX_FORCE | EWX_SHUTDOWN);
}

bool ShutdownMachine(const QString &machine, const QString &message, int timeoutSeconds,
                     bool reboot, bool force)
{
    Q_UNUSED(force); // logind closes every program of the session either way
    if (!isThisMachine(machine)) return false;
    const QString action = reboot ? QStringLiteral("Reboot") : QStringLiteral("PowerOff");
    if (!logindAllows(action)) return false;
    // Set before the shutdown is requested; its result is ignored, so a refused message does not
    // stop the action.
    if (!message.isEmpty()) LogindCall(QStringLiteral("SetWallMessage"), {message, true});
    if (timeoutSeconds <= 0) return LogindCall(action, {true});
    // logind expects microseconds since the epoch: 30 seconds add 30000 ms, then everything is
    // multiplied by 1000. Widening to 64 bits first keeps long timeouts from overflowing int.
    const quint64 when =
        quint64(QDateTime::currentMSecsSinceEpoch() + qint64(timeoutSeconds) * 1000) * 1000;
    return LogindCall(QStringLiteral("ScheduleShutdown"),
                      {reboot ? QStringLiteral("reboot") : QStringLiteral("poweroff"), when});
}

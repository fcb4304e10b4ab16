#include "lumivane/foundation/key_pipe.h"

#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/proc_info.h"
#include "lumivane/foundation/prompter.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_guard.h"
#include "platform/system/os_error.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QRandomGenerator>
#include <QThread>
#include <QWindow>

namespace {

const QHash<QString, int> &keyNames()
{
    static const QHash<QString, int> names = [] {
        QHash<QString, int> n{
            {QStringLiteral("BKSP"), 0x08},      {QStringLiteral("BS"), 0x08},
            {QStringLiteral("BACKSPACE"), 0x08}, {QStringLiteral("BREAK"), 0x03},
            {QStringLiteral("CAPSLOCK"), 0x14},  {QStringLiteral("CLEAR"), 0x0C},
            {QStringLiteral("DEL"), 0x2E},       {QStringLiteral("DELETE"), 0x2E},
            {QStringLiteral("DOWN"), 0x28},      {QStringLiteral("END"), 0x23},
            {QStringLiteral("ENTER"), 0x0D},     {QStringLiteral("ESC"), 0x1B},
            {QStringLiteral("ESCAPE"), 0x1B},    {QStringLiteral("SNAPSHOT"), 0x2C},
            {QStringLiteral("HELP"), 0x2F},      {QStringLiteral("HOME"), 0x24},
            {QStringLiteral("INS"), 0x2D},       {QStringLiteral("LEFT"), 0x25},
            {QStringLiteral("NUMLOCK"), 0x90},   {QStringLiteral("PGDN"), 0x22},
            {QStringLiteral("PGUP"), 0x21},      {QStringLiteral("PRTSC"), 0x2A},
            {QStringLiteral("RIGHT"), 0x27},     {QStringLiteral("SCROLLLOCK"), 0x91},
            {QStringLiteral("TAB"), 0x09},       {QStringLiteral("UP"), 0x26},
        };
        for (int i = 1; i <= 16; ++i) n.insert(QStringLiteral("F%1").arg(i), 0x70 + i - 1);
        return n;
    }();
    return names;
}

void checkRaise(int message)
{
    throw EKeyPipeError(GetPrompter()->FormatMessage({message}));
}

} // namespace

int KeyPipeKeyOfName(const QString &name)
{
    return keyNames().value(name.toUpper(), 0);
}

bool KeyPipeIsExtendedKey(int key)
{
    return (key >= 0x21 && key <= 0x28) || key == 0x2D || key == 0x2E;
}

// ---- TKeyPipe --------------------------------------------------------------------------------

LV_PUBLISHED(TKeyPipe, TComponent)
{
    c.Prop("Delay", &Self::Delay, &Self::SetDelay).Default(0);
    c.Prop("Wait", &Self::Wait, &Self::SetWait).Default(true);
    c.Prop("Verbose", &Self::Verbose, &Self::SetVerbose).Default(true);
    c.Prop("TextMode", &Self::TextMode, &Self::SetTextMode).Default(false);
    c.Prop("Script", &Self::Script, &Self::SetScript);
    c.Prop("CodePage", &Self::CodePage, &Self::SetCodePage).As("Word");
    c.Prop("Keyboard", &Self::Keyboard, &Self::SetKeyboard);
    c.Prop("WindowClass", &Self::WindowClass, &Self::SetWindowClass);
    c.Prop("WindowTitle", &Self::WindowTitle, &Self::SetWindowTitle);
}

TKeyPipe::TKeyPipe(TComponent *owner) : TComponent(owner), m_script(std::make_unique<TStringList>())
{}

TKeyPipe::~TKeyPipe() = default;

TStrings *TKeyPipe::Script() const
{
    return m_script.get();
}

void TKeyPipe::SetScript(TStrings *value)
{
    if (value)
        m_script->Assign(*value);
    else
        m_script->Clear();
}

void TKeyPipe::Reset()
{
    m_delay = 0;
    m_window = 0;
    m_codePage = 0;
    m_script->Clear();
    m_wait = true;
    m_sending = false;
    m_textMode = false;
    m_keyboard.clear();
    m_windowClass.clear();
    m_windowTitle.clear();
}

bool TKeyPipe::Execute()
{
    if (!DesktopBackEnd().Available()) RaiseDesktopNotSupported(QStringLiteral("Keyboard input"));
    m_sending = true;
    struct TEnd {
        bool &sending;
        ~TEnd() { sending = false; }
    } end{m_sending};
    m_targetLost = false;
    // CodePage and Keyboard are kept: the desktop's keyboard layout is the user's choice here
    // and the keys are typed in it.
    if (m_textMode) return SendKeyScript(m_script->Text().trimmed());
    for (int i = 0; i < m_script->Count(); ++i) {
        if (!SendKeyScript(m_script->Strings(i))) return false;
        if (m_delay > 0) QThread::msleep(static_cast<unsigned long>(m_delay));
    }
    return true;
}

bool TKeyPipe::Fail(int message)
{
    if (m_verbose) checkRaise(message);
    return false;
}

void TKeyPipe::FindTargetWindow()
{
    quint64 window = m_window;
    if (!window) window = FindWindowByClassTitle(m_windowClass, m_windowTitle);
    if (window && ActivateWindow(window)) return;
    MarkTargetLost(!m_verbose);
}

void TKeyPipe::MarkTargetLost(bool silent)
{
    m_targetLost = true;
    if (!silent)
        throw EOSError(kInvalidWindowHandle,
                       QStringLiteral("System Error.  Code: %1.\ninvalid window handle")
                           .arg(kInvalidWindowHandle));
    Abort();
}

void TKeyPipe::SendKeyEvent(int key, bool down)
{
    FindTargetWindow();
    TDesktopBackEnd &desktop = DesktopBackEnd();
    if (key == vk::NumLock) {
        // Num Lock is not typed: its state is flipped.
        if (down) desktop.SetLockState(key, !desktop.LockOn(key));
    } else {
        desktop.SendKey(key, down, KeyPipeIsExtendedKey(key));
    }
    if (m_wait) QCoreApplication::processEvents();
}

void TKeyPipe::KeyStroke(int key, int count)
{
    for (int i = 0; i < count; ++i) {
        SendKeyEvent(key, true);
        SendKeyEvent(key, false);
    }
}

void TKeyPipe::PressModifier(int key)
{
    if (m_held.contains(key)) return;
    SendKeyEvent(key, true);
    m_held.append(key);
}

void TKeyPipe::ReleaseHeld()
{
    while (!m_held.isEmpty()) {
        const int key = m_held.takeLast();
        SendKeyEvent(key, false);
    }
}

bool TKeyPipe::TypeChar(QChar c, int count)
{
    const std::optional<TKeyStroke> stroke = DesktopBackEnd().KeyForChar(c);
    if (!stroke) return false;
    // The modifiers the character needs, except those the script holds already (releasing a
    // held one here would drop it for the rest of its group).
    QList<int> pressed;
    for (const auto &[bit, key] :
         {std::pair{kKeyShift, vk::Shift}, std::pair{kKeyCtrl, vk::Control},
          std::pair{kKeyAlt, vk::Menu}}) {
        if ((stroke->Shift & bit) && !m_held.contains(key)) {
            SendKeyEvent(key, true);
            pressed.append(key);
        }
    }
    KeyStroke(stroke->Key, count);
    while (!pressed.isEmpty()) SendKeyEvent(pressed.takeLast(), false);
    return true;
}

bool TKeyPipe::SendKeyScript(const QString &text)
{
    if (m_textMode) {
        for (QChar c : text) {
            if (c == QLatin1Char('\r')) continue;
            if (!TypeChar(c, 1) && m_verbose) checkRaise(kMsgKeyPipeBadKey);
        }
        return true;
    }
    bool group = false;
    // A line that ends by an error leaves no modifier down.
    TOnFailure release([this] {
        const QList<int> held = std::exchange(m_held, {});
        for (int key : held) DesktopBackEnd().SendKey(key, false, false);
    });
    const auto afterKey = [&] {
        if (!group) ReleaseHeld();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
            case u'+':
                PressModifier(vk::Shift);
                break;
            case u'^':
                PressModifier(vk::Control);
                break;
            case u'%':
                PressModifier(vk::Menu);
                break;
            case u'(':
                group = true;
                break;
            case u')':
                group = false;
                ReleaseHeld();
                break;
            case u'~':
                KeyStroke(vk::Return, 1);
                afterKey();
                break;
            case u'{': {
                if (text.mid(i, 3) == QLatin1String("{{}") ||
                    text.mid(i, 3) == QLatin1String("{}}")) {
                    TypeChar(text.at(i + 1), 1);
                    i += 2;
                    afterKey();
                    break;
                }
                const qsizetype close = text.indexOf(QLatin1Char('}'), i + 1);
                if (close < 0) {
                    ReleaseHeld();
                    return Fail(kMsgKeyPipeNoBrace);
                }
                QString name = text.mid(i + 1, close - i - 1).toUpper();
                i = close;
                int count = 1;
                const qsizetype blank = name.indexOf(QLatin1Char(' '));
                if (blank >= 0) {
                    count = StrToInt(name.mid(blank + 1).trimmed());
                    name = name.left(blank);
                }
                if (name.size() == 1) {
                    TypeChar(name.at(0), count); // a character the layout lacks is skipped
                } else if (const int key = KeyPipeKeyOfName(name)) {
                    KeyStroke(key, count);
                } else {
                    if (m_verbose) checkRaise(kMsgKeyPipeBadKey);
                    break; // the braces are skipped
                }
                afterKey();
                break;
            }
            default:
                if (!TypeChar(c, 1) && m_verbose) checkRaise(kMsgKeyPipeBadKey);
                afterKey();
                break;
        }
    }
    ReleaseHeld();
    return true;
}

// ---- TAntiLogger -----------------------------------------------------------------------------

std::function<bool()> TAntiLogger::ConfiguredEnabledHook;
std::function<void(bool)> TAntiLogger::StoreEnabledHook;

LV_PUBLISHED(TAntiLogger, TKeyPipe)
{
    c.Prop("Enabled", &Self::Enabled, &Self::SetEnabled).Default(false);
}

TAntiLogger::TAntiLogger(TComponent *owner) : TKeyPipe(owner) {}

void TAntiLogger::SetEnabled(bool value)
{
    if (value == m_enabled) return;
    m_enabled = value;
    Reset();
    m_random.seed(QRandomGenerator::system()->generate());
    SetTextMode(true);
    if (StoreEnabledHook) StoreEnabledHook(value);
}

bool TAntiLogger::SwallowOwnKey(int &key)
{
    if (!Sending()) return true;
    key = 0;
    return false;
}

QString TAntiLogger::MakeNoise()
{
    TDesktopBackEnd &desktop = DesktopBackEnd();
    QRandomGenerator *random = &m_random;
    const int length = random->bounded(3, 19);
    QString noise;
    for (int i = 0; i < length; ++i) {
        const QByteArray byte(1, char(random->bounded(32, 255)));
        const QString c = CodePageDecode(byte);
        if (c.size() == 1 && desktop.KeyForChar(c.at(0))) noise += c;
    }
    return noise;
}

void TAntiLogger::FindTargetWindow()
{
    // The box, not just its window: once the focus has left the box the noise would be typed
    // into whatever has it now.
    const bool boxHasFocus = m_box && QGuiApplication::focusObject() == m_box;
    const QWindow *focusWindow = QGuiApplication::focusWindow();
    const quint64 active = DesktopBackEnd().ActiveWindow();
    const bool windowActive =
        Window() != 0 && (active == 0 || (focusWindow && active == focusWindow->winId()));
    if (boxHasFocus && windowActive && DesktopBackEnd().WindowExists(Window())) return;
    MarkTargetLost(true);
}

void TAntiLogger::KeyPressed(QObject *box, quint64 window)
{
    if (!m_enabled || Sending() || !box) return;
    if (IsKeyPressed(vk::Menu) || IsKeyPressed(vk::Control)) return;
    SetWindow(window);
    m_box = box;
    const QString noise = MakeNoise();
    if (noise.isEmpty()) return;
    TDesktopBackEnd &desktop = DesktopBackEnd();
    // The modifiers the user holds would change the noise: up for the time, then back.
    const bool alt = IsKeyPressed(vk::LMenu);
    const bool rightAlt = IsKeyPressed(vk::RMenu);
    const bool shift = IsKeyPressed(vk::Shift);
    const bool caps = IsKeyLockOn(vk::Capital);
    if (IsKeyPressed(vk::Control)) desktop.SendKey(vk::Control, false, false);
    if (alt) desktop.SendKey(vk::LMenu, false, false);
    if (rightAlt) desktop.SendKey(vk::RMenu, false, true);
    if (shift) desktop.SendKey(vk::Shift, false, false);
    if (caps) SetKeyLockOff(vk::Capital);
    const auto restore = [&] {
        if (alt) desktop.SendKey(vk::LMenu, true, false);
        if (rightAlt) desktop.SendKey(vk::RMenu, true, true);
        if (shift) desktop.SendKey(vk::Shift, true, false);
        if (caps) SetKeyLockOn(vk::Capital);
    };
    SetSending(true);
    try {
        SetTextMode(true);
        SendKeyScript(noise);
    } catch (const EAbort &) {
        // The box lost the focus: the burst ends quietly.
    } catch (...) {
        SetSending(false);
        restore();
        throw;
    }
    SetSending(false);
    restore();
}

namespace {
std::unique_ptr<TAntiLogger> s_antiLogger;
}

TAntiLogger *GetAntiLogger()
{
    if (!s_antiLogger) {
        s_antiLogger = std::make_unique<TAntiLogger>();
        s_antiLogger->SetVerbose(false);
        s_antiLogger->SetEnabled(TAntiLogger::ConfiguredEnabledHook &&
                                 TAntiLogger::ConfiguredEnabledHook());
    }
    return s_antiLogger.get();
}

void FreeAntiLogger()
{
    s_antiLogger.reset();
}

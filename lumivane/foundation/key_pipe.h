#pragma once
// Typing into other programs' windows: TKeyPipe turns a key script into injected keyboard
// events for a target window, the way a user would type them. TAntiLogger, derived from it,
// buries the keys the user types into a protected edit box in bursts of random characters
// that the box itself swallows, so that a logger of system keyboard input learns little.

#include "platform/classes/component.h"
#include "platform/rtl/exceptions.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QString>

#include <functional>
#include <memory>

class QObject;
class TStringList;
class TStrings;

LV_DECLARE_EXCEPTION(EKeyPipeError, Exception);

/// Message numbers of the key pipe's errors.
inline constexpr int kMsgKeyPipeNoBrace = 50248;  // "{" without its "}"
inline constexpr int kMsgKeyPipeBadKey = 50249;   // a key that cannot be named or typed
inline constexpr int kInvalidWindowHandle = 1400; // the system error of a lost target window

/// The virtual key of a key name of the key scripts ("TAB", "f5"...), 0 for an unknown name.
int KeyPipeKeyOfName(const QString &name);
/// Keys sent with the extended-key flag (the arrows, Home, End, Page Up and Down, Insert, Delete).
bool KeyPipeIsExtendedKey(int key);

class TKeyPipe : public TComponent {
    LV_CLASS(TKeyPipe)

public:
    explicit TKeyPipe(TComponent *owner = nullptr);
    ~TKeyPipe() override;

    int Delay() const { return m_delay; }
    void SetDelay(int value) { m_delay = value; }
    bool Wait() const { return m_wait; }
    void SetWait(bool value) { m_wait = value; }
    bool Verbose() const { return m_verbose; }
    void SetVerbose(bool value) { m_verbose = value; }
    bool TextMode() const { return m_textMode; }
    void SetTextMode(bool value) { m_textMode = value; }
    TStrings *Script() const;
    /// Copies the lines.
    void SetScript(TStrings *value);
    int CodePage() const { return m_codePage; }
    void SetCodePage(int value) { m_codePage = value; }
    QString Keyboard() const { return m_keyboard; }
    void SetKeyboard(const QString &value) { m_keyboard = value; }
    QString WindowClass() const { return m_windowClass; }
    void SetWindowClass(const QString &value) { m_windowClass = value; }
    QString WindowTitle() const { return m_windowTitle; }
    void SetWindowTitle(const QString &value) { m_windowTitle = value; }
    quint64 Window() const { return m_window; }
    void SetWindow(quint64 value) { m_window = value; }

    /// Delay, Window and CodePage 0, no script, Wait on, not sending, TextMode off, no keyboard,
    /// window class or title; Verbose stays.
    void Reset();
    /// Sends the script; true when every line was sent.
    bool Execute();
    /// Sends one script line (or, in text mode, the text); false when it stopped early without
    /// raising.
    bool SendKeyScript(const QString &text);

    bool Sending() const { return m_sending; }
    bool TargetLost() const { return m_targetLost; }

protected:
    /// Run before every injected key event: the target must exist and be active; otherwise the
    /// target is lost ("invalid window handle" with Verbose, the silent abort without).
    virtual void FindTargetWindow();
    /// The system error "invalid window handle", or the silent abort when `silent`.
    [[noreturn]] void MarkTargetLost(bool silent);
    void SetSending(bool value) { m_sending = value; }

private:
    void SendKeyEvent(int key, bool down);
    void KeyStroke(int key, int count);
    /// Types a character; false when the layout cannot type it.
    bool TypeChar(QChar c, int count);
    void PressModifier(int key);
    void ReleaseHeld();
    /// Error 50248 or 50249: raised with Verbose, else false.
    bool Fail(int message);

    int m_delay = 0;
    bool m_wait = true;
    bool m_verbose = true;
    bool m_textMode = false;
    std::unique_ptr<TStringList> m_script;
    int m_codePage = 0;
    QString m_keyboard;
    QString m_windowClass;
    QString m_windowTitle;
    quint64 m_window = 0;
    bool m_targetLost = false;
    bool m_sending = false;
    QList<int> m_held; // modifiers this pipe holds down
};

class TAntiLogger : public TKeyPipe {
    LV_CLASS(TAntiLogger)

public:
    explicit TAntiLogger(TComponent *owner = nullptr);

    bool Enabled() const { return m_enabled; }
    /// On a change: Reset, a new random seed, TextMode on, and the value stored through
    /// StoreEnabledHook.
    void SetEnabled(bool value);

    /// For the key-press handler of a protected box: false (and Key 0) while the guard is
    /// sending its noise, true otherwise.
    bool SwallowOwnKey(int &key);
    /// After the user pressed a key in the protected box: types 3 to 18 random characters into
    /// it, with the modifier keys released for the time.
    void KeyPressed(QObject *box, quint64 window);

    /// The noise of one burst (3 to 18 characters of codes 32 to 254 the layout can type).
    QString MakeNoise();

    /// Where the switch is kept (the personal configuration fills these at start-up).
    static std::function<bool()> ConfiguredEnabledHook;
    static std::function<void(bool)> StoreEnabledHook;

protected:
    /// The box must still exist and hold the input focus: noise never goes to another window.
    void FindTargetWindow() override;

private:
    bool m_enabled = false;
    QPointer<QObject> m_box;
    QRandomGenerator m_random{QRandomGenerator::securelySeeded()};
};

/// The program's one guard, made on first use with Verbose off and enabled as configured.
TAntiLogger *GetAntiLogger();
/// Frees the guard (program end, tests).
void FreeAntiLogger();

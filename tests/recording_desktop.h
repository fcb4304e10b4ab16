/*
 * Simulates a keyboard, windows and workspaces in plain member state, so code that drives a
 * desktop can be run and then inspected. SendKey updates the held keys and Caps Lock first and
 * derives the typed text from them, so the order of the injected events decides the result.
 * KeyForChar maps the other way over the same punctuation and digit tables. Window and workspace
 * calls work on public lists that a test can fill or read directly. TDesktopScope puts such a back
 * end in place of the current one and must outlive the code that uses it.
 */
#pragma once
// A desktop back end for tests without a display: it records every injected key event, keeps
// the key and lock states those events give, types the text a US keyboard would give into
// `Typed`, and holds a list of top-level windows of its own. With `DeliverToFocus` each typed
// character is also sent to the program's focus object as a key event, as the display would.

#include "platform/desktop/desktop_backend.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

class TRecordingDesktop : public TDesktopBackEnd {
public:
    // The defaulted comparison lets a test compare Events with an expected list.
    struct TEvent {
        int Key;
        bool Down;
        bool Extended;
        bool operator==(const TEvent &) const = default;
    };

    std::vector<TEvent> Events;
    QString Typed;
    QSet<int> Down;
    bool CapsLock = false;
    bool NumLock = false;
    QList<TTopWindow> Windows;
    // Id of the active window; 0 means none.
    quint64 Active = 0;
    QList<quint64> Activations;
    QList<quint64> Closed;
    bool DeliverToFocus = false;
    QStringList WorkspaceNames{QStringLiteral("one"), QStringLiteral("two")};
    int Workspace = 0;

    bool Available() const override { return true; }
    QString Name() const override { return QStringLiteral("recording"); }

    void SendKey(int key, bool down, bool extended) override
    {
        Events.push_back({key, down, extended});
        // A release is recorded and frees the key, but types nothing.
        if (!down) {
            Down.remove(key);
            return;
        }
        Down.insert(key);
        // Caps Lock flips on the press and not on the release. Num Lock does not react to its key
        // here; it changes through SetLockState or the field.
        if (key == vk::Capital) CapsLock = !CapsLock;
        const QString text = TextOf(key);
        // With Control or Alt held a key counts as a shortcut: it stays in Events but adds nothing
        // to Typed.
        if (text.isEmpty() || Down.contains(vk::Control) || Down.contains(vk::Menu)) return;
        Typed += text;
        if (DeliverToFocus) {
            if (QObject *focus = QGuiApplication::focusObject()) {
                // The event carries the text alone, with key code 0 and no modifiers, so it
                // reaches receivers that read text() and not those that look at key(). sendEvent
                // delivers before it returns, so an event on the stack is enough.
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
                QCoreApplication::sendEvent(focus, &press);
            }
        }
    }

    bool KeyPressed(int key) override { return Down.contains(key); }

    bool LockOn(int key) override
    {
        return key == vk::Capital ? CapsLock : key == vk::NumLock ? NumLock : false;
    }

    void SetLockState(int key, bool on) override
    {
        if (key == vk::Capital) CapsLock = on;
        if (key == vk::NumLock) NumLock = on;
    }

    // Gives the key and the Shift flag for a character and ignores Caps Lock: 'A' is KeyA with
    // Shift even while Caps Lock is on. Characters without a key, such as Cyrillic letters, give
    // nullopt.
    std::optional<TKeyStroke> KeyForChar(QChar c) override
    {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z') return TKeyStroke{vk::KeyA + (u - u'a'), 0};
        if (u >= u'A' && u <= u'Z') return TKeyStroke{vk::KeyA + (u - u'A'), kKeyShift};
        if (u >= u'0' && u <= u'9') return TKeyStroke{vk::Key0 + (u - u'0'), 0};
        if (u == u' ') return TKeyStroke{vk::Space, 0};
        if (u == u'\n') return TKeyStroke{vk::Return, 0};
        if (u == u'\t') return TKeyStroke{vk::Tab, 0};
        // The position in the string selects the key: '[' and '{' are both at index 3 and share
        // 0xDB, the latter with Shift.
        const qsizetype plain = kPunctuation.indexOf(c);
        if (plain >= 0) return TKeyStroke{kPunctuationKeys[plain], 0};
        const qsizetype shifted = kShiftedPunctuation.indexOf(c);
        if (shifted >= 0) return TKeyStroke{kPunctuationKeys[shifted], kKeyShift};
        // The index is the digit itself: '%' is at 5, so it is Shift with the 5 key.
        const qsizetype digit = kShiftedDigits.indexOf(c);
        if (digit >= 0) return TKeyStroke{vk::Key0 + int(digit), kKeyShift};
        return std::nullopt;
    }

    QList<TTopWindow> TopWindows() override { return Windows; }
    quint64 ActiveWindow() override { return Active; }
    bool WindowExists(quint64 window) override { return IndexOf(window) >= 0; }
    bool Activate(quint64 window) override
    {
        // An unknown id is refused without a trace in Activations or Active.
        if (!WindowExists(window)) return false;
        Activations.append(window);
        Active = window;
        return true;
    }
    bool Close(quint64 window) override
    {
        const int i = IndexOf(window);
        if (i < 0) return false;
        Closed.append(window);
        Windows.removeAt(i);
        // No other window takes over when the active one closes.
        if (Active == window) Active = 0;
        return true;
    }

    QStringList Workspaces() override { return WorkspaceNames; }
    int CurrentWorkspace() override { return Workspace; }
    bool SwitchWorkspace(int index) override
    {
        if (index < 0 || index >= WorkspaceNames.size()) return false;
        Workspace = index;
        return true;
    }
    bool AddWorkspace(const QString &name) override
    {
        WorkspaceNames.append(name);
        return true;
    }

    /// Adds a window and returns its id.
    quint64 AddWindow(const QString &className, const QString &title)
    {
        const quint64 id = 0x400001 + quint64(Windows.size());
        Windows.append(TTopWindow{id, className, title, 0});
        return id;
    }

    /// The key events without the modifiers, as "key+" / "key-" texts ("41+" for A down).
    QString Trace() const
    {
        // The codes are upper-case hexadecimal and Extended is left out. Presses of Shift or
        // Control are events like the rest and appear too.
        QStringList parts;
        for (const TEvent &e : Events)
            parts << QString::number(e.Key, 16).toUpper() + (e.Down ? u'+' : u'-');
        return parts.join(u' ');
    }

private:
    int IndexOf(quint64 window) const
    {
        for (int i = 0; i < Windows.size(); ++i)
            if (Windows.at(i).Id == window) return i;
        return -1;
    }

    QString TextOf(int key) const
    {
        const bool shift = Down.contains(vk::Shift);
        if (key >= vk::KeyA && key < vk::KeyA + 26) {
            const QChar c(u'a' + (key - vk::KeyA));
            // Shift and Caps Lock cancel each other out, so both together give a small letter.
            // Digits and punctuation below depend on Shift alone.
            return (shift != CapsLock) ? QString(c.toUpper()) : QString(c);
        }
        if (key >= vk::Key0 && key < vk::Key0 + 10)
            return shift ? QString(kShiftedDigits.at(key - vk::Key0))
                         : QString(QChar(u'0' + (key - vk::Key0)));
        if (key == vk::Space) return QStringLiteral(" ");
        if (key == vk::Return) return QStringLiteral("\n");
        if (key == vk::Tab) return QStringLiteral("\t");
        for (int i = 0; i < int(std::size(kPunctuationKeys)); ++i)
            if (kPunctuationKeys[i] == key)
                return QString(shift ? kShiftedPunctuation.at(i) : kPunctuation.at(i));
        // An empty result marks a key that types nothing, and SendKey stops there.
        return QString();
    }

    // Both punctuation strings and kPunctuationKeys run in parallel, one index per key. An
    // insertion or swap has to be made in all three.
    inline static const QString kPunctuation = QStringLiteral("`-=[]\\;',./");
    inline static const QString kShiftedPunctuation = QStringLiteral("~_+{}|:\"<>?");
    inline static const QString kShiftedDigits = QStringLiteral(")!@#$%^&*(");
    static constexpr int kPunctuationKeys[] = {0xC0, 0xBD, 0xBB, 0xDB, 0xDD, 0xDC,
                                               0xBA, 0xDE, 0xBC, 0xBE, 0xBF};
};

/// Installs a back end for the life of a test and puts the previous one back.
class TDesktopScope {
public:
    // Members are initialised in the order of their declaration, so the raw pointer is read before
    // the back end is moved away. With the two fields swapped it would be null.
    explicit TDesktopScope(std::unique_ptr<TDesktopBackEnd> backEnd)
        : m_backEnd(backEnd.get()), m_previous(ReplaceDesktopBackEnd(std::move(backEnd)))
    {}
    // Nested scopes must end in reverse order, so that each puts back what it replaced; automatic
    // variables do this by themselves.
    ~TDesktopScope() { ReplaceDesktopBackEnd(std::move(m_previous)); }
    TDesktopBackEnd *BackEnd() const { return m_backEnd; }

private:
    // Not owned: after construction the installed back end belongs to the desktop layer.
    TDesktopBackEnd *m_backEnd;
    std::unique_ptr<TDesktopBackEnd> m_previous;
};

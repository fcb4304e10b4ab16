/*
 * Drives an X11 desktop for the rest of the program: it sends and reads keys, switches layouts,
 * manages windows and workspaces, grabs hot keys and keeps named marks on the root window. Two
 * connections to the same server are used, Xlib for keyboard work and xcb for windows, properties
 * and atoms. OpenX11Desktop opens both and hands them to the object, which closes them. Requests
 * are pushed out by a flush or a sync, and where the window manager has the last word the code
 * polls until the wanted state shows. Layout changes come back as XKB events on the Xlib
 * connection and are passed to NotifyKeyboardLayoutChanged.
 */
#include "platform/desktop/x11_desktop.h"

#include "platform/desktop/keyboard_layouts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <vector>

// The X headers come last: they define macros (None, Bool, Status...) that Qt's headers use.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <unistd.h>

namespace {

// Errors of asynchronous requests (a grab another client holds, a window that has gone) are
// answers, not reasons to end the program as Xlib's default handler would.
int s_lastError = 0;

// Keeps only the latest error code and does not clear it, so a caller that wants an answer sets
// s_lastError to 0 first and syncs before reading it.
int recordError(Display *, XErrorEvent *event)
{
    s_lastError = event->error_code;
    return 0;
}

KeySym keysymOf(int key)
{
    // Digits, letters, keypad digits and function keys are runs in both numberings, so the offset
    // carries over: Key0 + 5 gives XK_0 + 5, which is XK_5.
    if (key >= vk::Key0 && key <= vk::Key0 + 9) return XK_0 + (key - vk::Key0);
    // The lower-case keysym is the one found on the key without Shift.
    if (key >= vk::KeyA && key <= vk::KeyA + 25) return XK_a + (key - vk::KeyA);
    if (key >= vk::Numpad0 && key <= vk::Numpad0 + 9) return XK_KP_0 + (key - vk::Numpad0);
    if (key >= vk::F1 && key <= vk::F24) return XK_F1 + (key - vk::F1);
    switch (key) {
        case vk::Cancel:
            return XK_Break;
        case vk::Back:
            return XK_BackSpace;
        case vk::Tab:
            return XK_Tab;
        case vk::Clear:
            return XK_Clear;
        case vk::Return:
            return XK_Return;
        // The generic modifier stands for its left key here; KeyPressed asks otherSideOf for the
        // right one.
        case vk::Shift:
        case vk::LShift:
            return XK_Shift_L;
        case vk::RShift:
            return XK_Shift_R;
        case vk::Control:
        case vk::LControl:
            return XK_Control_L;
        case vk::RControl:
            return XK_Control_R;
        case vk::Menu:
        case vk::LMenu:
            return XK_Alt_L;
        case vk::RMenu:
            return XK_Alt_R;
        case vk::Pause:
            return XK_Pause;
        case vk::Capital:
            return XK_Caps_Lock;
        case vk::Escape:
            return XK_Escape;
        case vk::Space:
            return XK_space;
        case vk::Prior:
            return XK_Prior;
        case vk::Next:
            return XK_Next;
        case vk::End:
            return XK_End;
        case vk::Home:
            return XK_Home;
        case vk::Left:
            return XK_Left;
        case vk::Up:
            return XK_Up;
        case vk::Right:
            return XK_Right;
        case vk::Down:
            return XK_Down;
        case vk::Print:
        case vk::Snapshot:
            return XK_Print;
        case vk::Insert:
            return XK_Insert;
        case vk::Delete:
            return XK_Delete;
        case vk::Help:
            return XK_Help;
        case vk::LWin:
            return XK_Super_L;
        case vk::RWin:
            return XK_Super_R;
        case vk::Apps:
            return XK_Menu;
        case vk::Multiply:
            return XK_KP_Multiply;
        case vk::Add:
            return XK_KP_Add;
        case vk::Separator:
            return XK_KP_Separator;
        case vk::Subtract:
            return XK_KP_Subtract;
        case vk::Decimal:
            return XK_KP_Decimal;
        case vk::Divide:
            return XK_KP_Divide;
        case vk::NumLock:
            return XK_Num_Lock;
        case vk::Scroll:
            return XK_Scroll_Lock;
        case 0xBA:
            return XK_semicolon;
        // Punctuation keys are named by the keysym they give without Shift on a US keyboard, so
        // the plus key is XK_equal.
        case vk::OemPlus:
            return XK_equal;
        case 0xBC:
            return XK_comma;
        case vk::OemMinus:
            return XK_minus;
        case 0xBE:
            return XK_period;
        case 0xBF:
            return XK_slash;
        case 0xC0:
            return XK_grave;
        case 0xDB:
            return XK_bracketleft;
        case 0xDC:
            return XK_backslash;
        case 0xDD:
            return XK_bracketright;
        case 0xDE:
            return XK_apostrophe;
        // NoSymbol makes KeycodeOf answer 0, which its callers treat as a key that does not exist.
        default:
            return NoSymbol;
    }
}

// The second keysym of the generic modifier keys (either key counts as the modifier).
KeySym otherSideOf(int key)
{
    switch (key) {
        case vk::Shift:
            return XK_Shift_R;
        case vk::Control:
            return XK_Control_R;
        case vk::Menu:
            return XK_Alt_R;
        default:
            // A key that names its side, such as LShift, has no counterpart, so only that side is
            // tested.
            return NoSymbol;
    }
}

// Owns both connections and the EWMH atoms. The extensions found at construction decide what works
// later: without XTest no key can be sent, without XKB there are no layout groups, and without the
// EWMH atoms the window methods use plain X requests or answer that nothing was found.
class TX11Desktop final : public TDesktopBackEnd {
public:
    TX11Desktop(Display *display, xcb_connection_t *xcb, int screen)
        : m_display(display), m_xcb(xcb), m_screen(screen)
    {
        auto it = xcb_setup_roots_iterator(xcb_get_setup(m_xcb));
        // Steps to the root of the chosen screen. The test on rem keeps the iterator on the last
        // screen at the latest, so data stays valid below.
        for (int k = 0; k < screen && it.rem > 1; ++k) xcb_screen_next(&it);
        m_root = it.data->root;
        // The atoms may be used only if this succeeded; the methods that send EWMH requests test
        // the flag, directly or through WorkspaceCount.
        m_ewmhReady =
            xcb_ewmh_init_atoms_replies(&m_ewmh, xcb_ewmh_init_atoms(m_xcb, &m_ewmh), nullptr) != 0;
        int event = 0, error = 0, major = 0, minor = 0;
        m_xtest = XTestQueryExtension(m_display, &event, &error, &major, &minor);
        int opcode = 0;
        // The XTest query has overwritten both variables. XKB takes them as input too, so they
        // must hold the version this program was built with.
        major = XkbMajorVersion;
        minor = XkbMinorVersion;
        // The event code is assigned by the server at run time and is kept to recognise XKB events
        // in DropEvents.
        m_xkb = XkbQueryExtension(m_display, &opcode, &m_xkbEvent, &error, &major, &minor);
        // Group changes, by the program or by the user's switch keys, are heard of.
        if (m_xkb)
            XkbSelectEventDetails(m_display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask,
                                  XkbGroupStateMask);
        // The notifier needs Qt's event loop. Without an application object nothing reads the
        // events, and layout changes made by the user are not reported.
        if (QCoreApplication::instance()) {
            // Grabbed keys arrive on this connection; they are taken from every other program
            // and dropped here.
            m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display),
                                                           QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated,
                             [this] { DropEvents(); });
        }
    }

    ~TX11Desktop() override
    {
        // The notifier goes first, because it watches the socket of m_display and its handler uses
        // this object.
        m_notifier.reset();
        // Frees the atom data while the connection it refers to is still open; it does not close
        // the connection.
        if (m_ewmhReady) xcb_ewmh_connection_wipe(&m_ewmh);
        xcb_disconnect(m_xcb);
        XCloseDisplay(m_display);
    }

    bool Available() const override { return true; }
    QString Name() const override { return QStringLiteral("X11"); }

    // ---- keyboard

    void SendKey(int key, bool down, bool) override
    {
        // Raised before the key is looked up, so a missing extension is reported even for a key
        // that the keyboard lacks.
        if (!m_xtest) RaiseDesktopNotSupported(QStringLiteral("Keyboard input"));
        const KeyCode code = KeycodeOf(key);
        if (!code) return; // a key this keyboard does not have
        // The last argument is a delay in milliseconds; CurrentTime is 0, so the event is sent at
        // once.
        XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
        // Waits until the server has handled the event; otherwise it could stay in Xlib's output
        // buffer.
        XSync(m_display, False);
    }

    bool KeyPressed(int key) override
    {
        // One bit for each of the 256 keycodes: keycode 38 is bit 6 of byte 4. Keycode 0 means no
        // key and is never down.
        char keys[32] = {};
        XQueryKeymap(m_display, keys);
        auto isDown = [&](KeyCode code) {
            return code && (keys[code / 8] & (1 << (code % 8))) != 0;
        };
        if (isDown(KeycodeOf(key))) return true;
        const KeySym other = otherSideOf(key);
        return other != NoSymbol && isDown(XKeysymToKeycode(m_display, other));
    }

    bool LockOn(int key) override
    {
        const unsigned mask = LockMaskOf(key);
        if (!mask) return false;
        XkbStateRec state{};
        if (XkbGetState(m_display, XkbUseCoreKbd, &state) != Success) return false;
        // The locked modifiers tell whether the lock is on, whether or not its key is being held.
        return (state.locked_mods & mask) != 0;
    }

    void SetLockState(int key, bool on) override
    {
        const unsigned mask = LockMaskOf(key);
        if (!mask) return;
        // The first mask says which modifiers to change and the second their new state, so the
        // other locks stay as they are.
        XkbLockModifiers(m_display, XkbUseCoreKbd, mask, on ? mask : 0);
        XSync(m_display, False);
    }

    QList<TDisplayLayout> KeyboardLayouts() override
    {
        QList<TDisplayLayout> layouts;
        // An empty list makes LoadedKeyboardLayouts fall back to the layout of the locale.
        if (!m_xkb) return layouts;
        XkbDescPtr xkb = XkbAllocKeyboard();
        if (!xkb) return layouts;
        int groups = 0;
        // If the controls cannot be read, the number of groups stays 0 and the list comes out
        // empty.
        if (XkbGetControls(m_display, XkbGroupsWrapMask, xkb) == Success && xkb->ctrls)
            groups = xkb->ctrls->num_groups;
        const bool named = XkbGetNames(m_display, XkbGroupNamesMask, xkb) == Success && xkb->names;
        // The layout codes in group order, as the keyboard's rules name them ("us,ru").
        const QStringList codes = RulesLayouts();
        // The names array has XkbNumKbdGroups entries, so the second test keeps the index inside
        // it.
        for (int g = 0; g < groups && g < XkbNumKbdGroups; ++g) {
            TDisplayLayout layout;
            // Gives an empty code, not an error, when the rules name fewer layouts than there are
            // groups.
            layout.Code = codes.value(g);
            if (named && xkb->names->groups[g]) {
                // The string belongs to the caller and is freed with XFree once it has been
                // copied.
                if (char *name = XGetAtomName(m_display, xkb->names->groups[g])) {
                    layout.Name = QString::fromUtf8(name);
                    XFree(name);
                }
            }
            layouts << layout;
        }
        // True frees the description together with the controls and names loaded into it.
        XkbFreeKeyboard(xkb, 0, True);
        return layouts;
    }

    int CurrentLayoutGroup() override
    {
        if (!m_xkb) return -1;
        XkbStateRec state{};
        if (XkbGetState(m_display, XkbUseCoreKbd, &state) != Success) return -1;
        // This is the effective group, which includes a group held or latched for the moment as
        // well as the locked one.
        return state.group;
    }

    bool LockLayoutGroup(int group) override
    {
        if (!m_xkb) return false;
        XkbLockGroup(m_display, XkbUseCoreKbd, unsigned(group));
        XSync(m_display, False);
        // The server brings a group outside its range back into it, so the group is read back
        // rather than assumed.
        return CurrentLayoutGroup() == group;
    }

    std::optional<TKeyStroke> KeyForChar(QChar c) override
    {
        // Latin-1 characters are their own keysyms; those above carry the Unicode flag, so U+044F
        // becomes 0x0100044F. Control characters other than the four named here have no key.
        const char16_t u = c.unicode();
        KeySym sym = NoSymbol;
        if (u == u'\t')
            sym = XK_Tab;
        else if (u == u'\n' || u == u'\r')
            sym = XK_Return;
        else if (u == 8)
            sym = XK_BackSpace;
        else if (u == 0x1B)
            sym = XK_Escape;
        else if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            return std::nullopt;
        else if (u < 0x100)
            sym = u;
        else
            sym = 0x01000000 | u;
        // The keycode may hold the keysym in another group or on a higher level, so finding it
        // does not yet show that it can be typed.
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        if (!code) return std::nullopt;
        for (int level = 0; level < 2; ++level) {
            // Only the first group is searched, without Shift and then with it: "a" is found on
            // level 0 and "A" on level 1, which adds kKeyShift. RawBase marks the result as a
            // keycode, and KeycodeOf takes it apart again.
            if (XkbKeycodeToKeysym(m_display, code, 0, level) == sym)
                return TKeyStroke{vk::RawBase | code, level ? kKeyShift : 0u};
        }
        return std::nullopt;
    }

    // ---- windows

    QList<TTopWindow> TopWindows() override
    {
        std::vector<xcb_window_t> ids;
        xcb_ewmh_get_windows_reply_t list{};
        if (m_ewmhReady &&
            xcb_ewmh_get_client_list_reply(&m_ewmh, xcb_ewmh_get_client_list(&m_ewmh, m_screen),
                                           &list, nullptr)) {
            // Copied before the wipe, which frees the memory that list.windows points to.
            ids.assign(list.windows, list.windows + list.windows_len);
            xcb_ewmh_get_windows_reply_wipe(&list);
        } else {
            // Without a window manager the mapped children of the root are the top level.
            xcb_query_tree_reply_t *tree =
                xcb_query_tree_reply(m_xcb, xcb_query_tree(m_xcb, m_root), nullptr);
            if (tree) {
                xcb_window_t *children = xcb_query_tree_children(tree);
                for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                    xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
                        m_xcb, xcb_get_window_attributes(m_xcb, children[i]), nullptr);
                    // Menus and tooltips usually set override_redirect to bypass the window
                    // manager and are left out. A window that vanished meanwhile gives a null
                    // reply and is skipped too.
                    if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                        !attributes->override_redirect)
                        ids.push_back(children[i]);
                    std::free(attributes);
                }
                std::free(tree);
            }
        }
        QList<TTopWindow> windows;
        for (xcb_window_t id : ids) {
            TTopWindow w;
            w.Id = id;
            w.ClassName = ClassOf(id);
            w.Title = TitleOf(id);
            // A window need not state its process; ProcessId then keeps its default.
            uint32_t pid = 0;
            if (m_ewmhReady &&
                xcb_ewmh_get_wm_pid_reply(&m_ewmh, xcb_ewmh_get_wm_pid(&m_ewmh, id), &pid, nullptr))
                w.ProcessId = pid;
            windows.append(w);
        }
        return windows;
    }

    quint64 ActiveWindow() override
    {
        xcb_window_t active = 0;
        // A value of 0 read here is returned as it is and means that no window is active. The
        // input focus is asked only when the property cannot be had.
        if (m_ewmhReady && HasWindowManager() &&
            xcb_ewmh_get_active_window_reply(&m_ewmh, xcb_ewmh_get_active_window(&m_ewmh, m_screen),
                                             &active, nullptr))
            return active;
        return FocusWindow();
    }

    bool WindowExists(quint64 window) override
    {
        // X window ids have 32 bits. A larger number would be cut by the cast and could hit
        // another window: 0x100000001 would become 1.
        if (!window || window > 0xFFFFFFFFu) return false;
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            m_xcb, xcb_get_window_attributes(m_xcb, xcb_window_t(window)), nullptr);
        // The server answers an unknown id with an error, which arrives here as a null reply.
        const bool exists = attributes != nullptr;
        std::free(attributes);
        return exists;
    }

    bool IsMinimized(quint64 window) override
    {
        // Minimizing is a state kept by the window manager, so without the EWMH atoms no window
        // counts as minimized.
        if (!m_ewmhReady || !WindowExists(window)) return false;
        xcb_ewmh_get_atoms_reply_t states{};
        if (!xcb_ewmh_get_wm_state_reply(&m_ewmh, xcb_ewmh_get_wm_state(&m_ewmh, window), &states,
                                         nullptr))
            return false;
        bool hidden = false;
        for (uint32_t i = 0; i < states.atoms_len; ++i)
            if (states.atoms[i] == m_ewmh._NET_WM_STATE_HIDDEN) hidden = true;
        xcb_ewmh_get_atoms_reply_wipe(&states);
        return hidden;
    }

    bool Activate(quint64 window) override
    {
        if (!WindowExists(window)) return false;
        const auto id = xcb_window_t(window);
        if (m_ewmhReady && HasWindowManager()) {
            // Source "pager": the window manager honours it even against focus-stealing rules.
            xcb_ewmh_request_change_active_window(
                &m_ewmh, m_screen, id, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME, 0);
        } else {
            // The window must be mapped first, since the server refuses the focus to one that is
            // not viewable.
            xcb_map_window(m_xcb, id);
            const uint32_t above = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(m_xcb, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            xcb_set_input_focus(m_xcb, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
        }
        xcb_flush(m_xcb);
        // The request may be delayed or refused, so the answer is what the desktop shows within 5
        // seconds.
        const bool active = WaitFor([&] { return ActiveWindow() == window; }, 5000);
        // Keys go where the input focus is: give the window manager a moment to move it.
        if (active) WaitFor([&] { return FocusWindow() == window; }, 2000);
        return active;
    }

    bool Close(quint64 window) override
    {
        if (!WindowExists(window)) return false;
        const auto id = xcb_window_t(window);
        const xcb_atom_t protocols = Atom("WM_PROTOCOLS");
        const xcb_atom_t deleteWindow = Atom("WM_DELETE_WINDOW");
        // A window that lists WM_DELETE_WINDOW is asked to close and can still show a question to
        // the user. The other branches serve windows without that protocol.
        if (ListsAtom(id, protocols, deleteWindow)) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = id;
            event.type = protocols;
            event.data.data32[0] = deleteWindow;
            event.data.data32[1] = XCB_CURRENT_TIME;
            // With an empty event mask the server delivers the event to the client that created
            // the window.
            xcb_send_event(m_xcb, 0, id, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char *>(&event));
        } else if (m_ewmhReady && HasWindowManager()) {
            xcb_ewmh_request_close_window(&m_ewmh, m_screen, id, XCB_CURRENT_TIME,
                                          XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
        } else {
            // The last resort: it cuts the owner's connection to the server, and with it the
            // owner's other windows.
            xcb_kill_client(m_xcb, id);
        }
        xcb_flush(m_xcb);
        // True says that the request was sent, not that the window has closed.
        return true;
    }

    // ---- workspaces

    QStringList Workspaces() override
    {
        const int count = WorkspaceCount();
        QStringList names;
        xcb_ewmh_get_utf8_strings_reply_t reply{};
        if (count > 0 &&
            xcb_ewmh_get_desktop_names_reply(&m_ewmh, xcb_ewmh_get_desktop_names(&m_ewmh, m_screen),
                                             &reply, nullptr)) {
            // The names are separated by null characters. "Work", "Mail" and a closing null split
            // into three parts, and with a count of 2 the empty last one is removed below. With no
            // names at all, a count of 2 gives "1" and "2".
            const QByteArray bytes(reply.strings, int(reply.strings_len));
            for (const QByteArray &name : bytes.split('\0')) names.append(QString::fromUtf8(name));
            xcb_ewmh_get_utf8_strings_reply_wipe(&reply);
        }
        while (names.size() > count) names.removeLast();
        while (names.size() < count) names.append(QString::number(names.size() + 1));
        return names;
    }

    int CurrentWorkspace() override
    {
        uint32_t current = 0;
        if (m_ewmhReady &&
            xcb_ewmh_get_current_desktop_reply(
                &m_ewmh, xcb_ewmh_get_current_desktop(&m_ewmh, m_screen), &current, nullptr))
            return int(current);
        return -1;
    }

    bool SwitchWorkspace(int index) override
    {
        const int count = WorkspaceCount();
        // A count of 0 means that the window manager offers no workspaces, which is raised as an
        // error; a bad index only gives false.
        if (count <= 0) RaiseDesktopNotSupported(QStringLiteral("Switching desktops"));
        if (index < 0 || index >= count) return false;
        xcb_ewmh_request_change_current_desktop(&m_ewmh, m_screen, uint32_t(index),
                                                XCB_CURRENT_TIME);
        xcb_flush(m_xcb);
        // The window manager carries out the switch in its own time, so the current workspace is
        // polled for up to 2 seconds.
        return WaitFor([&] { return CurrentWorkspace() == index; }, 2000);
    }

    bool AddWorkspace(const QString &name) override
    {
        const int count = WorkspaceCount();
        if (count <= 0) RaiseDesktopNotSupported(QStringLiteral("Creating desktops"));
        // Read before the count grows, so that the new name lands at index count: with 3
        // workspaces it gets index 3.
        QStringList names = Workspaces();
        names.append(name);
        xcb_ewmh_request_change_number_of_desktops(&m_ewmh, m_screen, uint32_t(count + 1));
        xcb_flush(m_xcb);
        // A window manager with a fixed number of workspaces ignores the request; the names are
        // then left alone.
        if (!WaitFor([&] { return WorkspaceCount() == count + 1; }, 2000)) return false;
        // The names are the pagers' to set; the window manager keeps them.
        const QByteArray joined = names.join(QChar(0)).toUtf8();
        xcb_ewmh_set_desktop_names(&m_ewmh, m_screen, uint32_t(joined.size()), joined.constData());
        xcb_flush(m_xcb);
        return WaitFor([&] { return Workspaces().value(count) == name; }, 2000);
    }

    int WindowWorkspace(quint64 window) override
    {
        // The value 0xFFFFFFFF marks a window shown on all workspaces. It has no single index, so
        // it gives -1 like a window without the property.
        uint32_t index = 0;
        if (m_ewmhReady && WindowExists(window) &&
            xcb_ewmh_get_wm_desktop_reply(&m_ewmh, xcb_ewmh_get_wm_desktop(&m_ewmh, window), &index,
                                          nullptr) &&
            index != 0xFFFFFFFFu)
            return int(index);
        return -1;
    }

    // ---- hot keys and marks

    bool GrabHotKey(int key, unsigned modifiers) override
    {
        const KeyCode code = KeycodeOf(key);
        if (!code) return false;
        // The handler is set for the length of the grab and the former one put back, whatever it
        // was.
        XErrorHandler previous = XSetErrorHandler(recordError);
        s_lastError = 0;
        // A grab matches one exact set of modifiers, so the key is grabbed once for each
        // combination of the locks.
        for (unsigned extra : LockVariants())
            XGrabKey(m_display, code, ModifierMask(modifiers) | extra, m_root, False, GrabModeAsync,
                     GrabModeAsync);
        // Errors arrive later than the requests that caused them; only after this sync does
        // s_lastError tell whether the grabs held.
        XSync(m_display, False);
        XSetErrorHandler(previous);
        if (s_lastError) {
            // Some of the combinations may have been granted before one failed, so the whole set
            // is released.
            ReleaseHotKey(key, modifiers);
            return false;
        }
        return true;
    }

    void ReleaseHotKey(int key, unsigned modifiers) override
    {
        const KeyCode code = KeycodeOf(key);
        if (!code) return;
        XErrorHandler previous = XSetErrorHandler(recordError);
        for (unsigned extra : LockVariants())
            XUngrabKey(m_display, code, ModifierMask(modifiers) | extra, m_root);
        XSync(m_display, False);
        XSetErrorHandler(previous);
    }

    bool MarkExists(const QString &name) override
    {
        // Looks the atom up without creating it, as an atom stays in the server even after the
        // program ends.
        const xcb_atom_t atom = Atom(name, true);
        if (!atom) return false;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_xcb, xcb_get_property(m_xcb, 0, m_root, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
            nullptr);
        // The type is None when the root window lacks the property. The atom alone proves nothing,
        // because it outlives a deleted mark.
        const bool exists = reply && reply->type != XCB_NONE;
        std::free(reply);
        return exists;
    }

    bool AddMark(const QString &name) override
    {
        const xcb_atom_t atom = Atom(name);
        if (!atom) return false;
        const uint32_t pid = uint32_t(::getpid());
        // The mark is a property of the root window, so it stays when this program ends, until
        // DeleteMark removes it. Its value is the process id, and an existing mark of the same
        // name is overwritten.
        xcb_change_property(m_xcb, XCB_PROP_MODE_REPLACE, m_root, atom, XCB_ATOM_CARDINAL, 32, 1,
                            &pid);
        xcb_flush(m_xcb);
        return MarkExists(name);
    }

    void DeleteMark(const QString &name) override
    {
        if (const xcb_atom_t atom = Atom(name, true)) {
            xcb_delete_property(m_xcb, m_root, atom);
            xcb_flush(m_xcb);
        }
    }

private:
    template <class Test>
    static bool WaitFor(Test test, int ms)
    {
        // The test runs at least once and is tried before the deadline is looked at. It blocks the
        // calling thread, and slow replies inside the test can stretch the wait beyond ms.
        QDeadlineTimer deadline(ms);
        for (;;) {
            if (test()) return true;
            if (deadline.hasExpired()) return false;
            QThread::msleep(10);
        }
    }

    void DropEvents()
    {
        // Several changes in one batch lead to a single notification.
        bool layoutChanged = false;
        // The queue must be emptied, since events already read into it no longer make the socket
        // readable and would not wake the notifier.
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            // XKB events share one event code; their kind is in xkb_type.
            if (m_xkb && event.type == m_xkbEvent &&
                reinterpret_cast<XkbEvent *>(&event)->any.xkb_type == XkbStateNotify)
                layoutChanged = true;
        }
        // Told only after the loop, so listeners that call back into this object do not run in the
        // middle of reading.
        if (layoutChanged) NotifyKeyboardLayoutChanged();
    }

    // The layouts of the root window's XKB rules names: rules, model, layouts, variants and
    // options, each ended by a null character.
    QStringList RulesLayouts()
    {
        // The type is written with :: because the member function Atom hides Xlib's name inside
        // this class.
        const ::Atom names = XInternAtom(m_display, "_XKB_RULES_NAMES", True);
        if (names == 0) return {};
        ::Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        // The length counts units of 4 bytes, so at most 4096 bytes are read.
        if (XGetWindowProperty(m_display, RootWindow(m_display, m_screen), names, 0, 1024, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) != Success ||
            !data)
            return {};
        // Splitting "evdev", "pc105" and "us,ru", each ended by a null, puts "us,ru" at index 2,
        // which gives the codes "us" and "ru".
        const QList<QByteArray> parts =
            QByteArray(reinterpret_cast<const char *>(data), int(count)).split('\0');
        XFree(data);
        if (parts.size() < 3) return {};
        return QString::fromLatin1(parts[2]).split(QLatin1Char(','));
    }

    KeyCode KeycodeOf(int key) const
    {
        // A key from KeyForChar already holds its keycode in the low byte and needs no lookup.
        if (key >= vk::RawBase) return KeyCode(key & 0xFF);
        const KeySym sym = keysymOf(key);
        if (sym == NoSymbol) return 0;
        KeyCode code = XKeysymToKeycode(m_display, sym);
        // On layouts with AltGr the right Alt key carries ISO_Level3_Shift instead of Alt_R.
        if (!code && key == vk::RMenu) code = XKeysymToKeycode(m_display, XK_ISO_Level3_Shift);
        return code;
    }

    unsigned LockMaskOf(int key) const
    {
        switch (key) {
            case vk::Capital:
                // Caps Lock has a fixed modifier bit; those of Num Lock and Scroll Lock depend on
                // the keyboard map and are looked up, giving 0 when unassigned.
                return LockMask;
            case vk::NumLock:
                return XkbKeysymToModifiers(m_display, XK_Num_Lock);
            case vk::Scroll:
                return XkbKeysymToModifiers(m_display, XK_Scroll_Lock);
            default:
                return 0;
        }
    }

    unsigned ModifierMask(unsigned modifiers) const
    {
        unsigned mask = 0;
        if (modifiers & kKeyShift) mask |= ShiftMask;
        if (modifiers & kKeyCtrl) mask |= ControlMask;
        // Alt and the Windows key are taken to be on Mod1 and Mod4, their customary places,
        // without a lookup.
        if (modifiers & kKeyAlt) mask |= Mod1Mask;
        if (modifiers & kKeyWin) mask |= Mod4Mask;
        return mask;
    }

    // A grab holds with Caps Lock and Num Lock in any state.
    std::vector<unsigned> LockVariants() const
    {
        const unsigned num = XkbKeysymToModifiers(m_display, XK_Num_Lock);
        // With Num Lock on Mod2 (0x10) and LockMask 0x02 the variants are 0, 0x02, 0x10 and 0x12;
        // without a Num Lock modifier only the first two remain.
        std::vector<unsigned> variants{0, LockMask};
        if (num) {
            variants.push_back(num);
            variants.push_back(num | LockMask);
        }
        return variants;
    }

    bool HasWindowManager()
    {
        // A window manager that follows EWMH names its check window in this property of the root.
        xcb_window_t check = 0;
        return m_ewmhReady &&
               xcb_ewmh_get_supporting_wm_check_reply(
                   &m_ewmh, xcb_ewmh_get_supporting_wm_check(&m_ewmh, m_root), &check, nullptr) &&
               check != 0;
    }

    int WorkspaceCount()
    {
        uint32_t count = 0;
        if (m_ewmhReady && HasWindowManager() &&
            xcb_ewmh_get_number_of_desktops_reply(
                &m_ewmh, xcb_ewmh_get_number_of_desktops(&m_ewmh, m_screen), &count, nullptr))
            return int(count);
        // Also the answer when there is no window manager, so callers need only test for a
        // positive count.
        return 0;
    }

    quint64 FocusWindow()
    {
        xcb_get_input_focus_reply_t *focus =
            xcb_get_input_focus_reply(m_xcb, xcb_get_input_focus(m_xcb), nullptr);
        quint64 window = focus ? focus->focus : 0;
        std::free(focus);
        return window <= 1 ? 0 : window; // None and PointerRoot are no window
    }

    xcb_atom_t Atom(const QString &name, bool onlyIfExists = false)
    {
        const QByteArray bytes = name.toUtf8();
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_xcb,
            xcb_intern_atom(m_xcb, onlyIfExists ? 1 : 0, uint16_t(bytes.size()), bytes.constData()),
            nullptr);
        // XCB_NONE stands for a failed request and, with onlyIfExists, for a name no one has
        // registered yet.
        const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return atom;
    }

    QByteArray Property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        // Reads up to 1024 units of 4 bytes and cuts off the rest. A property of another type than
        // the one asked for gives an empty value.
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_xcb, xcb_get_property(m_xcb, 0, window, property, type, 0, 1024), nullptr);
        QByteArray value;
        if (reply && reply->type != XCB_NONE)
            value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        std::free(reply);
        return value;
    }

    bool ListsAtom(xcb_window_t window, xcb_atom_t property, xcb_atom_t wanted)
    {
        const QByteArray value = Property(window, property, XCB_ATOM_ATOM);
        // Atoms are stored as 4 bytes each; an incomplete one at the end is ignored. They are
        // copied out because the bytes need not be aligned for direct access.
        for (int i = 0; i + 4 <= value.size(); i += 4) {
            xcb_atom_t atom;
            std::memcpy(&atom, value.constData() + i, 4);
            if (atom == wanted) return true;
        }
        return false;
    }

    // WM_CLASS holds the instance name and the class name; the class name is the one compared.
    QString ClassOf(xcb_window_t window)
    {
        // "xterm" and "XTerm", each ended by a null, give "XTerm"; if the second part is missing
        // or empty, the first is used.
        const QList<QByteArray> parts =
            Property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
        if (parts.size() >= 2 && !parts.at(1).isEmpty()) return QString::fromLatin1(parts.at(1));
        return parts.isEmpty() ? QString() : QString::fromLatin1(parts.at(0));
    }

    QString TitleOf(xcb_window_t window)
    {
        xcb_ewmh_get_utf8_strings_reply_t name{};
        if (m_ewmhReady && xcb_ewmh_get_wm_name_reply(
                               &m_ewmh, xcb_ewmh_get_wm_name(&m_ewmh, window), &name, nullptr)) {
            const QString title = QString::fromUtf8(name.strings, int(name.strings_len));
            xcb_ewmh_get_utf8_strings_reply_wipe(&name);
            return title;
        }
        // The older WM_NAME is read as Latin-1 and serves windows that do not set the UTF-8 name.
        return QString::fromLatin1(Property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING));
    }

    Display *m_display;
    xcb_connection_t *m_xcb;
    int m_screen;
    xcb_window_t m_root = 0;
    xcb_ewmh_connection_t m_ewmh{};
    bool m_ewmhReady = false;
    bool m_xtest = false;
    bool m_xkb = false;
    int m_xkbEvent = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace

std::unique_ptr<TDesktopBackEnd> OpenX11Desktop()
{
    // Without DISPLAY there is no server to try, and null tells the caller that this back end
    // cannot be used.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return nullptr;
    Display *display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    int screen = 0;
    xcb_connection_t *xcb = xcb_connect(nullptr, &screen);
    // xcb_connect reports a failure through the connection object, which must be released even
    // then. The Xlib display is closed by hand because no TX11Desktop owns it yet.
    if (!xcb || xcb_connection_has_error(xcb)) {
        if (xcb) xcb_disconnect(xcb);
        XCloseDisplay(display);
        return nullptr;
    }
    // Applies to Xlib in the whole process and stays in place, so a failed request no longer ends
    // the program.
    XSetErrorHandler(recordError);
    return std::make_unique<TX11Desktop>(display, xcb, screen);
}

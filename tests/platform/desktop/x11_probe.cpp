/*
 * Starts a private X server and a window manager for the tests and offers windows whose received
 * keys can be read back. The session takes the display number the server writes to a pipe, puts it
 * in DISPLAY and only then starts the manager, which finds the server through that variable. Probe
 * windows connect the same way, so the session has to be up before one is built. Their events wait
 * on the connection until Pump takes them; the typed text and the destroyed flag change only
 * there.
 */
#include "tests/platform/desktop/x11_probe.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QStandardPaths>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Returns the child's pid, or -1 when fork fails. A program that cannot be executed still yields a
// pid, as the child then exits with 127. The first argument must be a path, since execv does not
// search PATH; a keepFd of -1 keeps no pipe.
pid_t spawn(const QList<QByteArray> &args, int keepFd)
{
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // The child: only the pipe the server reports on stays open.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keepFd) ::close(fd);
    std::vector<char *> argv;
    for (const QByteArray &a : args) argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

bool hasProperty(Display *display, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, AnyPropertyType,
                       &type, &format, &count, &after, &data);
    if (data) XFree(data);
    // A missing property comes back with type None, which is 0; one that exists but is empty has a
    // count of 0.
    return type != 0 && count > 0;
}

bool listsClient(Display *display, Atom clientList, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    XGetWindowProperty(display, DefaultRootWindow(display), clientList, 0, 1024, False, XA_WINDOW,
                       &type, &format, &count, &after, &data);
    bool found = false;
    if (data && format == 32) {
        // Xlib hands out 32-bit items as an array of long, 8 bytes each on 64-bit Linux, so
        // stepping by a 32-bit type would misread the ids.
        const auto *ids = reinterpret_cast<const unsigned long *>(data);
        for (unsigned long i = 0; i < count && !found; ++i) found = ids[i] == window;
    }
    if (data) XFree(data);
    return found;
}

// The manager sets its root properties before it serves requests: a request sent in between
// (a desktop switch, a window mapped) can be lost. It serves once it has managed a window.
bool windowManagerServes(Display *display, QDeadlineTimer deadline)
{
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    const Window sentinel =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(display, sentinel);
    XSync(display, False);
    QDeadlineTimer remap(2000);
    bool served = false;
    while (!(served = listsClient(display, clientList, sentinel)) && !deadline.hasExpired()) {
        // A map request the manager missed is not repeated by itself, so every two seconds the
        // window is withdrawn and mapped again to send a new one.
        if (remap.hasExpired()) {
            XWithdrawWindow(display, sentinel, DefaultScreen(display));
            XSync(display, False);
            XMapWindow(display, sentinel);
            XSync(display, False);
            remap.setRemainingTime(2000);
        }
        QThread::msleep(20);
    }
    XDestroyWindow(display, sentinel);
    XSync(display, False);
    // Let the manager drop the sentinel from its lists before the tests count windows.
    while (listsClient(display, clientList, sentinel) && !deadline.hasExpired())
        QThread::msleep(10);
    return served;
}

bool waitForWindowManager()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) return false;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom desktops = XInternAtom(display, "_NET_NUMBER_OF_DESKTOPS", False);
    bool ready = false;
    QDeadlineTimer deadline(30000);
    while (!ready && !deadline.hasExpired()) {
        ready = hasProperty(display, check) && hasProperty(display, desktops);
        if (!ready) QThread::msleep(50);
    }
    // The copied deadline keeps its end point, so both phases share the 30 seconds: if the
    // properties take 12, 18 are left for the sentinel.
    ready = ready && windowManagerServes(display, deadline);
    XCloseDisplay(display);
    return ready;
}

// Starts Xvfb on a display it picks itself; returns ":N", empty on failure.
QString startServer(const QString &xvfb, pid_t &pid)
{
    int fds[2];
    if (::pipe(fds) != 0) return QString();
    // Descriptor numbers survive the fork, so the write end can be named in the arguments: with
    // fds {5, 6} the server is told "-displayfd 6" and spawn leaves 6 open.
    pid = spawn({xvfb.toLocal8Bit(), QByteArray("-displayfd"), QByteArray::number(fds[1]),
                 QByteArray("-screen"), QByteArray("0"), QByteArray("1024x768x24"),
                 QByteArray("-nolisten"), QByteArray("tcp"), QByteArray("-noreset")},
                fds[1]);
    ::close(fds[1]);
    QByteArray number;
    QDeadlineTimer deadline(15000);
    // The parent's write end is closed by now, so a server that dies gives end of file and ends
    // the loop. Polling for 100 ms at a time lets the deadline be checked while nothing arrives.
    while (!number.endsWith('\n') && !deadline.hasExpired()) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c;
        if (::read(fds[0], &c, 1) != 1) break;
        number += c;
    }
    ::close(fds[0]);
    // Without the line break the number may be cut short, such as 1 for 12. A complete "99\n"
    // becomes ":99".
    if (!number.endsWith('\n')) return QString();
    return QStringLiteral(":") + QString::fromLatin1(number.trimmed());
}

} // namespace

// The first call blocks while the server and the manager start. Later calls return the same
// object, also after a failed start, which is not tried again.
TX11Session &TX11Session::Shared()
{
    static TX11Session session;
    return session;
}

TX11Session::TX11Session()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (xvfb.isEmpty() || openbox.isEmpty()) {
        m_reason = QStringLiteral("Xvfb and openbox are needed for the desktop tests");
        return;
    }
    pid_t server = 0;
    const QString display = startServer(xvfb, server);
    // Kept before the display is checked, so that the destructor also ends a server that was
    // started but never reported its number.
    m_server = server;
    if (display.isEmpty()) {
        m_reason = QStringLiteral("Xvfb did not start");
        return;
    }
    // The manager inherits the environment at its start, so this has to come before it is spawned.
    qputenv("DISPLAY", display.toLocal8Bit());
    qunsetenv("WAYLAND_DISPLAY");
    m_wm = spawn({openbox.toLocal8Bit(), QByteArray("--sm-disable")}, -1);
    if (m_wm <= 0 || !waitForWindowManager()) {
        m_reason = QStringLiteral("openbox did not start on %1").arg(display);
        return;
    }
    m_ok = true;
}

TX11Session::~TX11Session()
{
    // The manager goes first, while its server still runs. Pids of 0 and below must be skipped:
    // kill would take 0 as the whole process group and -1 as every process it may signal.
    for (qint64 pid : {m_wm, m_server}) {
        if (pid <= 0) continue;
        ::kill(pid_t(pid), SIGTERM);
        ::waitpid(pid_t(pid), nullptr, 0);
    }
}

struct TProbeWindow::TX {
    Display *display = nullptr;
    Window window = 0;
    Atom deleteWindow = 0;
};

void TProbeWindow::Sleep10()
{
    QThread::msleep(10);
}

quint64 TProbeWindow::Id() const
{
    return m_x->window;
}

TProbeWindow::TProbeWindow(const char *className, const char *title) : m_x(std::make_unique<TX>())
{
    Display *display = XOpenDisplay(nullptr);
    m_x->display = display;
    if (!display) return;
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 200, 100, 0, 0, 0xFFFFFF);
    m_x->window = window;
    XClassHint hint{const_cast<char *>("probe"), const_cast<char *>(className)};
    XSetClassHint(display, window, &hint);
    XStoreName(display, window, title);
    XWMHints wmHints{};
    wmHints.flags = InputHint;
    wmHints.input = True;
    XSetWMHints(display, window, &wmHints);
    // Announcing this protocol makes the manager ask for a close with a client message, which Pump
    // handles, instead of cutting the connection. Like the class and the hints, it is set before
    // mapping, so the manager finds it when it takes the window on.
    m_x->deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &m_x->deleteWindow, 1);
    XSelectInput(display, window, KeyPressMask | StructureNotifyMask | FocusChangeMask);
    XMapWindow(display, window);
    XSync(display, False);
}

TProbeWindow::~TProbeWindow()
{
    if (!m_x->display) return;
    // Destroying a window twice raises an X error, and Xlib's default handler ends the program on
    // it.
    if (!m_destroyed) XDestroyWindow(m_x->display, m_x->window);
    XCloseDisplay(m_x->display);
}

void TProbeWindow::Remap()
{
    Display *display = m_x->display;
    if (!display || m_destroyed) return;
    XWithdrawWindow(display, m_x->window, DefaultScreen(display));
    XSync(display, False);
    XMapWindow(display, m_x->window);
    XSync(display, False);
}

void TProbeWindow::Pump()
{
    Display *display = m_x->display;
    if (!display) return;
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress) {
            char text[8] = {};
            KeySym sym = NoSymbol;
            const int n = XLookupString(&event.xkey, text, sizeof text, &sym, nullptr);
            // Return is matched by its key symbol because its text is a carriage return. Keys
            // without text, such as Shift, give n = 0 and add nothing.
            if (sym == XK_Return)
                m_typed += QLatin1Char('\n');
            else if (sym == XK_Tab)
                m_typed += QLatin1Char('\t');
            else if (n > 0)
                m_typed += QString::fromLatin1(text, n);
        } else if (event.type == ClientMessage &&
                   Atom(event.xclient.data.l[0]) == m_x->deleteWindow) {
            XDestroyWindow(display, m_x->window);
            XSync(display, False);
            m_destroyed = true;
        }
    }
}

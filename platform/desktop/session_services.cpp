/*
 * Sends blocking D-Bus calls to the screen saver on the session bus and to logind on the system
 * bus, and turns the replies into plain values. Two helpers do the sending, and a failure of any
 * kind reaches their callers as a message that is not a ReplyMessage. The public functions
 * therefore test the reply type, and those that need a value also test that the reply has
 * arguments before reading the first.
 */
#include "platform/desktop/session_services.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <unistd.h>

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
// The limit holds for each call, so callSaver, which may try two paths, can block its thread for
// up to 10 seconds.
constexpr int kTimeoutMs = 5000;

QDBusMessage callSaver(const QString &method, const QVariantList &args)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A default-made message has the type InvalidMessage, so callers need no separate test for a
    // missing bus.
    if (!bus.isConnected()) return QDBusMessage();
    // Screen savers register either path; the first that answers counts.
    for (const QString &path :
         {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")}) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kSaverService, path, kSaverInterface, method);
        call.setArguments(args);
        const QDBusMessage reply = bus.call(call, QDBus::Block, kTimeoutMs);
        // An error or a timeout on the first path leads on to the second.
        if (reply.type() == QDBusMessage::ReplyMessage) return reply;
    }
    return QDBusMessage();
}

QDBusMessage callLogind(const QString &method, const QVariantList &args)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return QDBusMessage();
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager, method);
    call.setArguments(args);
    return bus.call(call, QDBus::Block, kTimeoutMs);
}

} // namespace

bool ScreenSaverSetActive(bool active)
{
    return callSaver(QStringLiteral("SetActive"), {active}).type() == QDBusMessage::ReplyMessage;
}

std::optional<bool> ScreenSaverActive()
{
    const QDBusMessage reply = callSaver(QStringLiteral("GetActive"), {});
    // No answer is kept apart from false, which means that a screen saver answered and is not
    // running.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst().toBool();
}

QString LogindCan(const QString &action)
{
    // The action completes the method name: "PowerOff" calls CanPowerOff.
    const QDBusMessage reply = callLogind(QStringLiteral("Can") + action, {});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return QString();
    return reply.arguments().constFirst().toString();
}

bool LogindCall(const QString &method, const QVariantList &args)
{
    return callLogind(method, args).type() == QDBusMessage::ReplyMessage;
}

bool LogindTerminateOwnSession()
{
    const QString session = qEnvironmentVariable("XDG_SESSION_ID");
    // The session id from the environment saves a query; without it logind is asked which session
    // this process belongs to.
    if (!session.isEmpty()) return LogindCall(QStringLiteral("TerminateSession"), {session});
    const QDBusMessage reply = callLogind(QStringLiteral("GetSessionByPID"), {quint32(::getpid())});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    const QString path = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    if (path.isEmpty()) return false;
    // Terminate is a method of the session object, so the call goes to the path just received and
    // cannot use callLogind, which addresses the manager.
    QDBusMessage terminate = QDBusMessage::createMethodCall(
        kLogindService, path, QStringLiteral("org.freedesktop.login1.Session"),
        QStringLiteral("Terminate"));
    return QDBusConnection::systemBus().call(terminate, QDBus::Block, kTimeoutMs).type() ==
           QDBusMessage::ReplyMessage;
}

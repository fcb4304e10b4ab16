/*
 * Turns errno values into EOSError exceptions that share one message layout, optionally followed
 * by the path or operation that failed.
 */
#include "platform/system/os_error.h"

#include <cerrno>
#include <cstring>

EOSError::EOSError(int errorCode, const QString &message)
    : Exception(message), m_errorCode(errorCode)
{}

QString SysErrorMessage(int errorCode)
{
    return QStringLiteral("System Error.  Code: %1.\n%2")
        .arg(errorCode)
        .arg(QString::fromLocal8Bit(std::strerror(errorCode)));
}

void RaiseOSError(int errorCode)
{
    if (errorCode == 0) errorCode = errno;
    throw EOSError(errorCode, SysErrorMessage(errorCode));
}

void RaiseLastOSError(const QString &context)
{
    // Read before any other call, because building the message can itself change errno.
    const int code = errno;
    QString message = SysErrorMessage(code);
    if (!context.isEmpty()) message += QStringLiteral("\n") + context;
    throw EOSError(code, message);
}

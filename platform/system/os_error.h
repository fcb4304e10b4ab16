#pragma once
// The operating-system error: a failed system call reported with its error number and the
// system's text for it.

#include "platform/rtl/exceptions.h"

#include <QString>

// Raised when a system call fails; ErrorCode() is the errno value (0 when unknown).
class EOSError : public Exception {
public:
    EOSError(int errorCode, const QString &message);
    int ErrorCode() const noexcept { return m_errorCode; }

private:
    int m_errorCode;
};

// The message the class library gives an error code: "System Error.  Code: N.\n<text>".
QString SysErrorMessage(int errorCode);

// Raises EOSError for the given errno value (the current errno when 0 is given).
[[noreturn]] void RaiseOSError(int errorCode);
// Raises EOSError for the current errno, with `context` (a path, an operation) appended when given.
[[noreturn]] void RaiseLastOSError(const QString &context = QString());

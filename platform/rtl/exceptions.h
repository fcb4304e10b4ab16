#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The root of the platform's exceptions: a user-readable message. what() gives the same text
// in UTF-8.
class Exception : public std::exception {
public:
    Exception() = default;
    explicit Exception(const QString &message);
    ~Exception() override;

    const QString &Message() const noexcept { return m_message; }
    void SetMessage(const QString &message);
    const char *what() const noexcept override;

private:
    QString m_message;
    QByteArray m_what;
};

// Declares an exception class that derives from Exception (or a subclass) and takes a message:
//   LV_DECLARE_EXCEPTION(EBusError, Exception);
#define LV_DECLARE_EXCEPTION(EName, EBase)                                                         \
    class EName : public EBase {                                                                   \
    public:                                                                                        \
        using EBase::EBase;                                                                        \
    }

// The silent abort: callers that show errors to the user skip it without a message.
LV_DECLARE_EXCEPTION(EAbort, Exception);
// Throws EAbort("Operation aborted").
[[noreturn]] void Abort();

LV_DECLARE_EXCEPTION(EStreamError, Exception);
LV_DECLARE_EXCEPTION(EFilerError, EStreamError);
LV_DECLARE_EXCEPTION(EReadError, EFilerError);
LV_DECLARE_EXCEPTION(EWriteError, EFilerError);
LV_DECLARE_EXCEPTION(EFCreateError, EStreamError);
LV_DECLARE_EXCEPTION(EFOpenError, EStreamError);
LV_DECLARE_EXCEPTION(EConvertError, Exception);
// Text that does not parse (a text form, a script, an SQL text): "<what> on line <n>".
LV_DECLARE_EXCEPTION(EParserError, Exception);
LV_DECLARE_EXCEPTION(EInvalidOperation, Exception);
LV_DECLARE_EXCEPTION(EOutOfRange, Exception);
LV_DECLARE_EXCEPTION(EListError, Exception);
LV_DECLARE_EXCEPTION(EVariantError, Exception);
// Failures of floating-point arithmetic (division by zero, overflow, invalid operation).
LV_DECLARE_EXCEPTION(EMathError, Exception);

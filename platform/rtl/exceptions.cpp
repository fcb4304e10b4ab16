#include "platform/rtl/exceptions.h"

Exception::Exception(const QString &message) : m_message(message), m_what(message.toUtf8()) {}

Exception::~Exception() = default;

void Exception::SetMessage(const QString &message)
{
    m_message = message;
    m_what = message.toUtf8();
}

const char *Exception::what() const noexcept
{
    return m_what.constData();
}

void Abort()
{
    throw EAbort(QStringLiteral("Operation aborted"));
}

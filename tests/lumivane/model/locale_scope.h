// Runs a test under another locale: the default QLocale and the program's format settings
// follow it while the scope lives, and both come back when it ends.
#pragma once

#include "platform/rtl/format_settings.h"

#include <QLocale>

class TLocaleScope {
public:
    explicit TLocaleScope(const QLocale &locale)
        : m_savedLocale(QLocale()), m_savedSettings(FormatSettings())
    {
        QLocale::setDefault(locale);
        FormatSettings() = TFormatSettings::FromLocale(locale);
    }
    ~TLocaleScope()
    {
        QLocale::setDefault(m_savedLocale);
        FormatSettings() = m_savedSettings;
    }
    TLocaleScope(const TLocaleScope &) = delete;
    TLocaleScope &operator=(const TLocaleScope &) = delete;

private:
    QLocale m_savedLocale;
    TFormatSettings m_savedSettings;
};

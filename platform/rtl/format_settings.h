#pragma once

#include <QChar>
#include <QString>
#include <array>

class QLocale;

// The separators, formats and names that number and date texts are built with. Formats use the
// class library's letters (see FormatDateTime). Invariant() gives fixed forms for texts that
// other programs read back (SQL, filters, files); FormatSettings() is the program's own, taken
// from the system locale when first used.
struct TFormatSettings {
    QString CurrencyString;
    int CurrencyFormat = 0; // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
    int NegCurrFormat = 0;  // 0 "($1)" ... 15 "(1 $)"
    int CurrencyDecimals = 2;
    QChar ThousandSeparator = QLatin1Char(',');
    QChar DecimalSeparator = QLatin1Char('.');
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
    QChar ListSeparator = QLatin1Char(',');
    QString ShortDateFormat;
    QString LongDateFormat;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QString TimeAMString;
    QString TimePMString;
    std::array<QString, 12> ShortMonthNames;
    std::array<QString, 12> LongMonthNames;
    std::array<QString, 7> ShortDayNames; // Sunday first
    std::array<QString, 7> LongDayNames;
    // Two-digit years read as within this many years before now (0: the current century).
    int TwoDigitYearCenturyWindow = 50;

    // English names, "." decimals, "MM/dd/yyyy" and "HH:mm:ss".
    static TFormatSettings Invariant();
    // Settings built from a locale's separators, formats and names; the C locale gives Invariant().
    static TFormatSettings FromLocale(const QLocale &locale);
    // FromLocale of the system locale.
    static TFormatSettings FromSystem();
};

// The program's settings, used by the functions that take none. Changing them affects the whole
// program; they are not guarded for changes from several threads.
TFormatSettings &FormatSettings();

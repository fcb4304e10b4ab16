/*
 * Builds the format settings that number, currency, date and time formatting work from. A fixed
 * invariant set is the base, and a locale's values are laid over it, so whatever a locale doesn't
 * supply keeps its invariant value. Date and time patterns are translated from Qt's letters, while
 * currency layouts are found by formatting a sample amount and looking up its shape in a table.
 * The process-wide settings are built from the system locale on first use and then shared by
 * reference.
 */
#include "platform/rtl/format_settings.h"

#include <QLocale>
#include <QStringList>

namespace {

bool isQtLetter(QChar c)
{
    return QStringLiteral("dMyhHmszAapt").contains(c);
}

// A Qt date/time format in the class library's letters: months "m", minutes "n", hours "h",
// "am/pm" for the day half; the time zone is left out.
QString fromQtFormat(const QString &qt)
{
    // Single pass: quoted literals and characters that are not pattern letters are copied as they
    // are, and runs of one letter are translated as a unit. For example "d. MMMM yyyy HH:mm"
    // becomes "d. mmmm yyyy hh:nn".
    QString out;
    const qsizetype n = qt.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = qt.at(i);
        if (c == QLatin1Char('\'')) {
            // Quoted literal; '' is a quote character.
            const qsizetype start = i;
            // Step past the opening quote, or the search would stop on it at once. An unterminated
            // literal runs to the end of the string, where mid() clips the length.
            ++i;
            while (i < n && qt.at(i) != QLatin1Char('\'')) ++i;
            out.append(qt.mid(start, i - start + 1));
            continue;
        }
        if (!isQtLetter(c)) {
            out.append(c);
            continue;
        }
        qsizetype run = 1;
        while (i + run < n && qt.at(i + run) == c) ++run;
        const QString count(run, c);
        switch (c.unicode()) {
            case 'M':
                // Months keep their full run, since the length selects number, short name or long
                // name; minutes and hours below are cut to two letters.
                out.append(QString(run, QLatin1Char('m')));
                break;
            case 'm':
                out.append(QString(std::min<qsizetype>(run, 2), QLatin1Char('n')));
                break;
            case 'H':
                out.append(QString(std::min<qsizetype>(run, 2), QLatin1Char('h')));
                break;
            case 'A':
                out.append(QStringLiteral("AM/PM"));
                // In "AP" the run counts only the "A", because the letters differ. Counting the
                // "P" as well makes the loop skip it, otherwise it would be copied behind the
                // marker.
                if (i + 1 < n && qt.at(i + 1) == QLatin1Char('P')) ++run;
                break;
            case 'a':
                out.append(QStringLiteral("am/pm"));
                if (i + 1 < n && qt.at(i + 1) == QLatin1Char('p')) ++run;
                break;
            // The blanks before the zone go with it, so "HH:mm:ss t" gives "hh:nn:ss".
            case 't':
                while (out.endsWith(QLatin1Char(' '))) out.chop(1);
                break;
            case 'p':
            case 'P':
                break;
            default:
                out.append(count);
                break;
        }
        // Stop on the last letter of the run; the loop's own ++i moves beyond it.
        i += run - 1;
    }
    // A zone at the start of the pattern leaves its following blank behind, which is trimmed here.
    return out.trimmed();
}

// Expects an already translated pattern: "dd.mm.yyyy" gives ".", and a pattern of letters, quotes
// and blanks alone gives the fallback.
QChar firstSeparator(const QString &format, QChar fallback)
{
    for (QChar c : format) {
        if (!c.isLetter() && c != QLatin1Char('\'') && c != QLatin1Char('"') &&
            c != QLatin1Char(' '))
            return c;
    }
    return fallback;
}

// The position in the list is the value stored in CurrencyFormat, so entries must not be
// reordered. The same holds for the next list and NegCurrFormat.
const QStringList kPositiveCurrencyForms = {QStringLiteral("$1"), QStringLiteral("1$"),
                                            QStringLiteral("$ 1"), QStringLiteral("1 $")};
const QStringList kNegativeCurrencyForms = {
    QStringLiteral("($1)"), QStringLiteral("-$1"),  QStringLiteral("$-1"),
    QStringLiteral("$1-"),  QStringLiteral("(1$)"), QStringLiteral("-1$"),
    QStringLiteral("1-$"),  QStringLiteral("1$-"),  QStringLiteral("-1 $"),
    QStringLiteral("-$ 1"), QStringLiteral("1 $-"), QStringLiteral("$ 1-"),
    QStringLiteral("$ -1"), QStringLiteral("1- $"), QStringLiteral("($ 1)"),
    QStringLiteral("(1 $)")};

// The index of the form ("$" the symbol, "1" the amount) in which the locale writes value.
int currencyForm(const QLocale &l, double value, const QStringList &forms, int fallback)
{
    const QString symbol = l.currencySymbol();
    // No decimals, so that 1.0 is written as a bare "1" as in the forms. A locale writing "-1 €"
    // with a no-break space ends up as "-1 $", index 8 of the negative forms.
    QString text = l.toCurrencyString(value, symbol, 0);
    // Replaced before blanks and direction marks are normalized, because a symbol containing such
    // characters would no longer be found afterwards.
    if (!symbol.isEmpty()) text.replace(symbol, QStringLiteral("$"));
    for (QChar blank : {QChar(0x00A0), QChar(0x202F)}) text.replace(blank, QLatin1Char(' '));
    text.replace(QChar(0x2212), QLatin1Char('-'));
    text.replace(l.negativeSign(), QStringLiteral("-"));
    text.remove(QChar(0x200E)); // direction marks
    text.remove(QChar(0x200F));
    const qsizetype i = forms.indexOf(text);
    // Text that matches no form exactly, such as an amount in non-Latin digits, takes the
    // fallback.
    return i < 0 ? fallback : static_cast<int>(i);
}

// The locale's own currency symbol; the international code when the locale gives only the
// generic sign "¤"; empty when it has neither (the C locale), so that amounts carry no sign.
QString currencySymbolOf(const QLocale &l)
{
    const QString generic = QStringLiteral("\u00A4");
    const QString symbol = l.currencySymbol();
    if (!symbol.isEmpty() && symbol != generic) return symbol;
    const QString code = l.currencySymbol(QLocale::CurrencyIsoCode);
    // "XXX" is the ISO 4217 code for "no currency", so it counts as having no symbol.
    return code == generic || code == QLatin1String("XXX") ? QString() : code;
}

} // namespace

TFormatSettings TFormatSettings::Invariant()
{
    TFormatSettings s;
    s.CurrencyString = QStringLiteral("\u00A4");
    // Index 0 of the form lists: "$1" for positive and "($1)" for negative amounts.
    s.CurrencyFormat = 0;
    s.NegCurrFormat = 0;
    s.CurrencyDecimals = 2;
    s.ThousandSeparator = QLatin1Char(',');
    s.DecimalSeparator = QLatin1Char('.');
    s.DateSeparator = QLatin1Char('/');
    s.TimeSeparator = QLatin1Char(':');
    s.ListSeparator = QLatin1Char(',');
    s.ShortDateFormat = QStringLiteral("MM/dd/yyyy");
    s.LongDateFormat = QStringLiteral("dddd, dd MMMMM yyyy");
    s.ShortTimeFormat = QStringLiteral("HH:mm");
    s.LongTimeFormat = QStringLiteral("HH:mm:ss");
    s.TimeAMString = QStringLiteral("AM");
    s.TimePMString = QStringLiteral("PM");
    static const char *const shortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char *const longMonths[] = {"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
    static const char *const shortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const longDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                           "Thursday", "Friday", "Saturday"};
    // Month names start with January at index 0, day names with Sunday at index 0.
    for (int i = 0; i < 12; ++i) {
        s.ShortMonthNames[i] = QLatin1String(shortMonths[i]);
        s.LongMonthNames[i] = QLatin1String(longMonths[i]);
    }
    for (int i = 0; i < 7; ++i) {
        s.ShortDayNames[i] = QLatin1String(shortDays[i]);
        s.LongDayNames[i] = QLatin1String(longDays[i]);
    }
    s.TwoDigitYearCenturyWindow = 50;
    return s;
}

TFormatSettings TFormatSettings::FromSystem()
{
    return FromLocale(QLocale::system());
}

TFormatSettings TFormatSettings::FromLocale(const QLocale &l)
{
    // CurrencyDecimals and TwoDigitYearCenturyWindow are not set below, so they keep the invariant
    // values for every locale.
    TFormatSettings s = Invariant();
    // Even the C locale's settings take its own symbol (none) instead of the generic sign.
    s.CurrencyString = currencySymbolOf(l);
    // Apart from the symbol, the C locale keeps the invariant settings unchanged.
    if (l.language() == QLocale::C) return s;
    s.CurrencyFormat = currencyForm(l, 1.0, kPositiveCurrencyForms, 0);
    s.NegCurrFormat = currencyForm(l, -1.0, kNegativeCurrencyForms, 0);
    // A null QChar stands for a locale without grouping. Only the first UTF-16 unit of a longer
    // separator is kept.
    s.ThousandSeparator = l.groupSeparator().isEmpty() ? QChar() : l.groupSeparator().at(0);
    s.DecimalSeparator = l.decimalPoint().isEmpty() ? QLatin1Char('.') : l.decimalPoint().at(0);
    s.ShortDateFormat = fromQtFormat(l.dateFormat(QLocale::ShortFormat));
    // Two-digit years are ambiguous in stored texts; short dates show four.
    if (!s.ShortDateFormat.contains(QLatin1String("yyyy")))
        s.ShortDateFormat.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    s.LongDateFormat = fromQtFormat(l.dateFormat(QLocale::LongFormat));
    s.ShortTimeFormat = fromQtFormat(l.timeFormat(QLocale::ShortFormat));
    s.LongTimeFormat = fromQtFormat(l.timeFormat(QLocale::LongFormat));
    // Both separators are read from the finished patterns, so these lines must stay after the
    // assignments above.
    s.DateSeparator = firstSeparator(s.ShortDateFormat, QLatin1Char('/'));
    s.TimeSeparator = firstSeparator(s.LongTimeFormat, QLatin1Char(':'));
    // A comma can't separate list items where it is also the decimal sign: "1,5;2,5" stays
    // readable as two numbers.
    s.ListSeparator = s.DecimalSeparator == QLatin1Char(',') ? QLatin1Char(';') : QLatin1Char(',');
    // An empty text leaves the invariant "AM" or "PM" in place.
    if (!l.amText().isEmpty()) s.TimeAMString = l.amText();
    if (!l.pmText().isEmpty()) s.TimePMString = l.pmText();
    for (int i = 0; i < 12; ++i) {
        // Qt numbers months from 1, the arrays from 0.
        s.ShortMonthNames[i] = l.monthName(i + 1, QLocale::ShortFormat);
        s.LongMonthNames[i] = l.monthName(i + 1, QLocale::LongFormat);
    }
    for (int i = 0; i < 7; ++i) {
        const int qtDay = i == 0 ? 7 : i; // Qt counts from Monday = 1
        s.ShortDayNames[i] = l.dayName(qtDay, QLocale::ShortFormat);
        s.LongDayNames[i] = l.dayName(qtDay, QLocale::LongFormat);
    }
    return s;
}

TFormatSettings &FormatSettings()
{
    // Initialized once, on the first call. Later changes of the system locale are not picked up,
    // and a change made through the returned reference is seen by every later caller.
    static TFormatSettings settings = TFormatSettings::FromSystem();
    return settings;
}

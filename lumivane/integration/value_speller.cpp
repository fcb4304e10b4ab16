/*
 * Spells an amount in words, with unit names for its whole part and its hundredths. The word lists
 * come from a lookup function by section and key; the setters mark them stale, and the spelling
 * methods load them on first use. SpellValue splits the amount into digit texts, SpellInteger
 * turns each into words group by group, and EndingIndex picks the matching unit ending. Without a
 * lookup the tables keep their present content.
 */
#include "lumivane/integration/value_speller.h"

#include "lumivane/foundation/str_utils.h"
#include "platform/rtl/strings.h"

#include <cstdlib>

namespace {

const QString kSection = QStringLiteral("VSO");

// Positions outside the text count as 0, so a short leading group such as the "1" of 1234 needs no
// padding.
int Digit(const QString &digits, int index)
{
    if (index < 0 || index >= digits.size()) return 0;
    const int d = digits.at(index).digitValue();
    return d < 0 ? 0 : d;
}

} // namespace

LV_PUBLISHED(TValueSpeller, TComponent)
{
    c.Prop("Language", &Self::Language, &Self::SetLanguage);
    c.Prop("Units", &Self::Units, &Self::SetUnits);
}

TValueSpeller::TValueSpeller(TComponent *owner) : TComponent(owner) {}

void TValueSpeller::SetLanguage(const QString &language)
{
    if (language == m_language) return;
    m_language = language;
    // A new language clears the units, so Language must be set before Units.
    SetUnits(QString());
}

void TValueSpeller::SetUnits(const QString &units)
{
    m_units = units;
    m_loaded = false;
}

void TValueSpeller::SetDictionaryLookup(TLookup lookup)
{
    m_lookup = std::move(lookup);
    m_loaded = false;
}

QString TValueSpeller::Value(const QString &section, const QString &key) const
{
    return m_lookup ? m_lookup(section, key) : QString();
}

void TValueSpeller::ReadList(const QString &section, const QString &key, QString *cells,
                             int count) const
{
    const QString text = Value(section, key);
    if (text.isEmpty()) return;
    TStringList items;
    items.SetDelimiter(QLatin1Char(','));
    items.SetQuoteChar(QLatin1Char('"'));
    items.SetDelimitedText(text);
    // A shorter list leaves the remaining cells as they were.
    for (int i = 0; i < count && i < items.Count(); ++i) cells[i] = items.Strings(i);
}

void TValueSpeller::ReadFlags(const QString &section, const QString &key,
                              std::array<bool, 7> &flags) const
{
    std::array<QString, 7> texts;
    // The present flags go in as text, so a missing list or cell keeps its flag; a given cell
    // counts as true only when it reads "true", in upper or lower case.
    for (int i = 0; i < 7; ++i) texts[i] = flags[i] ? QStringLiteral("true") : QString();
    ReadList(section, key, texts.data(), 7);
    for (int i = 0; i < 7; ++i)
        flags[i] = texts[i].compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

void TValueSpeller::LoadIfNeeded() const
{
    if (m_loaded || !m_lookup) return;
    Load();
    // Marked only after Load returns, so a lookup that throws is tried again next time.
    m_loaded = true;
}

void TValueSpeller::Load() const
{
    const QString data = JoinStrings({kSection, m_language, QStringLiteral("Data")});
    auto one = [&](const QString &key, QString &slot) {
        const QString text = Value(data, key);
        if (!text.isEmpty()) slot = text;
    };
    one(QStringLiteral("Zero"), m_zero);
    one(QStringLiteral("Minus"), m_minus);
    ReadList(data, QStringLiteral("c1000"), m_groupNames.data(), 7);
    ReadFlags(data, QStringLiteral("c1000gI"), m_intGenders);
    ReadFlags(data, QStringLiteral("c1000gF"), m_fracGenders);
    ReadList(data, QStringLiteral("c1000m"), m_groupEndM.data(), 10);
    ReadList(data, QStringLiteral("c1000f"), m_groupEndF.data(), 10);
    ReadList(data, QStringLiteral("c100"), m_hundreds.data(), 10);
    ReadList(data, QStringLiteral("c10"), m_tens.data(), 10);
    ReadList(data, QStringLiteral("c11"), m_teens.data(), 10);
    ReadList(data, QStringLiteral("c1m"), m_onesM.data(), 10);
    ReadList(data, QStringLiteral("c1f"), m_onesF.data(), 10);

    const QString units = JoinStrings({kSection, m_language, QStringLiteral("Units"), m_units});
    auto unit = [&](const QString &key, QString &slot) {
        const QString text = Value(units, key);
        if (!text.isEmpty()) slot = text;
    };
    unit(QStringLiteral("IntShort"), m_intShort);
    unit(QStringLiteral("FracShort"), m_fracShort);
    unit(QStringLiteral("IntRoot"), m_intRoot);
    unit(QStringLiteral("FracRoot"), m_fracRoot);
    ReadList(units, QStringLiteral("IntEnding"), m_intEndings.data(), 10);
    ReadList(units, QStringLiteral("FracEnding"), m_fracEndings.data(), 10);
}

// Index into the ten unit endings, taken from the last digit: "21" gives 1, "05" gives 5. With a 1
// in the tens place it is 0, so "11" and "12" share the ending of "10".
int TValueSpeller::EndingIndex(const QString &digits)
{
    QString d = digits;
    if (d.startsWith(QLatin1Char('-'))) d.remove(0, 1);
    if (d.size() >= 2 && d.at(d.size() - 2) == QLatin1Char('1')) return 0;
    return d.isEmpty() ? 0 : Digit(d, d.size() - 1);
}

// Works from the ones group leftwards and prepends: 1234 yields first the words of 234, then the
// name of group 1, then the word for 1 in front. The words must bring their own trailing blanks,
// as none are added between them.
QString TValueSpeller::SpellInteger(const QString &digits, const std::array<bool, 7> &genders) const
{
    LoadIfNeeded();
    QString d = digits;
    const bool minus = d.startsWith(QLatin1Char('-'));
    if (minus) d.remove(0, 1);
    const int groups = int((d.size() + 2) / 3);
    QString result;
    // Six groups hold 18 digits; SpellValue passes at most 15.
    for (int i = 0; i < groups && i <= 5; ++i) {
        const int last = d.size() - 1 - 3 * i; // index of the ones digit of group i
        const int h = Digit(d, last - 2), t = Digit(d, last - 1), o = Digit(d, last);
        const bool g = genders[std::size_t(i)];
        // A group of three zeros gets no name, so 1000000 does not name its thousands.
        if (i > 0 && (h != 0 || t != 0 || o != 0)) {
            const TTen &ends = g ? m_groupEndF : m_groupEndM;
            result.prepend(m_groupNames[std::size_t(i)] + ends[t == 1 ? 0 : o]);
        }
        // 11 to 19 are single words from m_teens; 10 comes from m_tens with the ones entry for 0.
        const QString rest =
            (t == 1 && o > 0) ? m_teens[o] : m_tens[t] + (g ? m_onesF : m_onesM)[o];
        result.prepend(m_hundreds[h] + rest);
    }
    // The entries at index 0 are prepended for zero digits too, so the word for zero appears only
    // if those entries are empty.
    if (result.isEmpty()) result = m_zero + QLatin1Char(' ');
    if (minus) result.prepend(m_minus + QLatin1Char(' '));
    return result;
}

QString TValueSpeller::SpellValue(qint64 tenThousandths) const
{
    LoadIfNeeded();
    // Rounded to hundredths on the integer itself: no floating point, so 1.9999 carries over
    // into the units and a negative amount below one unit keeps its sign.
    const bool negative = tenThousandths < 0;
    // Unsigned subtraction also handles the smallest qint64, whose negation would overflow.
    const quint64 magnitude =
        negative ? quint64(0) - quint64(tenThousandths) : quint64(tenThousandths);
    // Half a hundredth rounds away from zero: 19999 gives 200, thus "2" and "00"; -40 gives 0 and
    // drops the minus.
    const quint64 cents = (magnitude + 50) / 100;
    QString intDigits = QString::number(cents / 100);
    if (negative && cents > 0) intDigits.prepend(QLatin1Char('-'));
    QString fracDigits = QString::number(cents % 100);
    if (fracDigits.size() == 1) fracDigits.prepend(QLatin1Char('0'));

    // Each flag bit replaces one spelled part with digits or a short name.
    const QString part1 = (m_flags & (1u << abrInteger)) ? intDigits + QLatin1Char(' ')
                                                         : SpellInteger(intDigits, m_intGenders);
    const QString part2 = (m_flags & (1u << abrIntName))
                              ? m_intShort
                              : m_intRoot + m_intEndings[EndingIndex(intDigits)];
    const QString part3 = (m_flags & (1u << abrFraction)) ? fracDigits + QLatin1Char(' ')
                                                          : SpellInteger(fracDigits, m_fracGenders);
    const QString part4 = (m_flags & (1u << abrFracName))
                              ? m_fracShort
                              : m_fracRoot + m_fracEndings[EndingIndex(fracDigits)];
    QString result = part1 + part2 + QLatin1Char(' ') + part3 + part4;
    if (!result.isEmpty()) result[0] = result.at(0).toUpper();
    return result;
}

// Sets the factory; each call hands out a new speller, which still needs its lookup before it can
// load words.
void InstallValueSpeller()
{
    IntegrationServices().CreateValueSpeller = [](TObject *) -> std::unique_ptr<IValueSpeller> {
        // The caller holds the speller; it has no component owner of its own.
        return std::make_unique<TValueSpeller>(nullptr);
    };
}

/*
 * Converts message text to the hex PDUs of GSM text messages, and turns received hex, times and
 * zones back into values. ToSeptets and PackSeptets encode 7-bit text, UnpackSeptets and
 * Decode7Bit undo that, and ChooseCoding picks between 7-bit, 8-bit and UCS-2. In TSMS a change of
 * body or encoding runs SplitParts, which cuts the text into parts. A caller steps through them
 * with NextPart and calls BuildPdu after each step, since BuildPdu encodes the part that NextPart
 * loaded.
 */
#include "lumivane/integration/serial/sms_pdu.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"

#include <QDate>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cmath>

LV_DEFINE_ENUM(TGSMCodingScheme, gcsUnknown, gcsDefault7Bit, gcs8BitOctets, gcs16bitUcs2);

namespace {

constexpr int kEscape = 27;

// The GSM 03.38 default alphabet; position 27, the escape, holds the character of code 27.
const char16_t kAlphabet[128] = {
    u'@',      u'\u00A3', u'$',      u'\u00A5', u'\u00E8', u'\u00E9', u'\u00F9', u'\u00EC',
    u'\u00F2', u'\u00C7', u'\n',     u'\u00D8', u'\u00F8', u'\r',     u'\u00C5', u'\u00E5',
    u'\u0394', u'_',      u'\u03A6', u'\u0393', u'\u039B', u'\u03A9', u'\u03A0', u'\u03A8',
    u'\u03A3', u'\u0398', u'\u039E', u'\x1B',   u'\u00C6', u'\u00E6', u'\u00DF', u'\u00C9',
    u' ',      u'!',      u'"',      u'#',      u'\u00A4', u'%',      u'&',      u'\'',
    u'(',      u')',      u'*',      u'+',      u',',      u'-',      u'.',      u'/',
    u'0',      u'1',      u'2',      u'3',      u'4',      u'5',      u'6',      u'7',
    u'8',      u'9',      u':',      u';',      u'<',      u'=',      u'>',      u'?',
    u'\u00A1', u'A',      u'B',      u'C',      u'D',      u'E',      u'F',      u'G',
    u'H',      u'I',      u'J',      u'K',      u'L',      u'M',      u'N',      u'O',
    u'P',      u'Q',      u'R',      u'S',      u'T',      u'U',      u'V',      u'W',
    u'X',      u'Y',      u'Z',      u'\u00C4', u'\u00D6', u'\u00D1', u'\u00DC', u'\u00A7',
    u'\u00BF', u'a',      u'b',      u'c',      u'd',      u'e',      u'f',      u'g',
    u'h',      u'i',      u'j',      u'k',      u'l',      u'm',      u'n',      u'o',
    u'p',      u'q',      u'r',      u's',      u't',      u'u',      u'v',      u'w',
    u'x',      u'y',      u'z',      u'\u00E4', u'\u00F6', u'\u00F1', u'\u00FC', u'\u00E0',
};

// The extension table: the character and the septet that follows the escape.
struct TExtension {
    char16_t Char;
    int Code;
};
const TExtension kExtensions[] = {
    {u'\f', 10}, {u'^', 20}, {u'{', 40}, {u'}', 41}, {u'\\', 47},
    {u'[', 60},  {u'~', 61}, {u']', 62}, {u'|', 64}, {u'\u20AC', 101},
};

int ExtensionCode(QChar c)
{
    for (const TExtension &each : kExtensions)
        if (each.Char == c.unicode()) return each.Code;
    return -1;
}

// ToSeptets writes escape plus 63 for a character it can't map; 63 is not in the table, so such a
// character comes back as a single '?'.
QChar ExtensionChar(int code)
{
    if (code == kEscape) return QLatin1Char(' ');
    for (const TExtension &each : kExtensions)
        if (each.Code == code) return QChar(each.Char);
    return QLatin1Char('?');
}

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

bool IsHexText(const QString &text)
{
    for (QChar c : text)
        if (!c.isDigit() && !(c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F')))
            return false;
    return true;
}

QString Hex2(int value)
{
    return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

// Septets a character takes in the default alphabet (an extension character two).
int SeptetsOf(QChar c)
{
    // A character in neither table also counts two, matching the escape and '?' that ToSeptets
    // writes for it.
    return GsmIndex(c) >= 0 ? 1 : 2;
}

} // namespace

// ---- Codings ----------------------------------------------------------------------------------

int GsmIndex(QChar c)
{
    for (int i = 0; i < 128; ++i)
        if (kAlphabet[i] == c.unicode()) return i;
    return -1;
}

bool IsGsmChar(QChar c)
{
    return GsmIndex(c) >= 0 || ExtensionCode(c) >= 0;
}

QList<int> ToSeptets(const QString &text)
{
    QList<int> septets;
    septets.reserve(text.size());
    for (QChar c : text) {
        const int index = GsmIndex(c);
        if (index >= 0) {
            septets.append(index);
            continue;
        }
        const int code = ExtensionCode(c);
        septets.append(kEscape);
        septets.append(code >= 0 ? code : int('?'));
    }
    return septets;
}

int SeptetCount(const QString &text)
{
    return int(ToSeptets(text).size());
}

// Septets are joined low bits first. "hi" is 0x68 and 0x69, together the 14 bits 0x34E8: E8 leaves
// as a full octet, and the six bits left over go out as 34.
QString PackSeptets(const QList<int> &septets)
{
    QString hex;
    hex.reserve(septets.size() * 2);
    quint32 bits = 0;
    int count = 0;
    for (int septet : septets) {
        bits |= quint32(septet & 0x7F) << count;
        count += 7;
        while (count >= 8) {
            hex += Hex2(int(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0) hex += Hex2(int(bits & 0xFF));
    return hex;
}

QString Encode7Bit(const QString &text)
{
    return PackSeptets(ToSeptets(text));
}

QList<int> UnpackSeptets(const QString &hex)
{
    QList<int> octets;
    for (int i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex.at(i));
        if (high < 0) break;
        const int low = i + 1 < hex.size() ? HexDigit(hex.at(i + 1)) : -1;
        octets.append(low < 0 ? high : high * 16 + low);
    }
    QList<int> septets;
    int carry = 0;
    for (int i = 0; i < octets.size(); ++i) {
        // Each octet's low bits are joined to the carry of the one before. For E8 34 the first
        // gives 0x68 and carries 1; the second gives 0x34 << 1 | 1 = 0x69.
        const int shift = i % 7;
        const int octet = octets.at(i);
        septets.append(((octet << shift) | carry) & 0x7F);
        carry = octet >> (7 - shift);
        if (shift == 6) {
            // After seven octets the carry is a whole eighth septet. A zero one at the very end
            // can't be told from padding and is dropped; with more octets to come it is a real
            // '@'.
            if (carry != 0 || i + 1 < octets.size()) septets.append(carry);
            carry = 0;
        }
    }
    return septets;
}

QString Decode7Bit(const QString &hex)
{
    const QList<int> septets = UnpackSeptets(hex);
    QString text;
    const int n = int(septets.size());
    for (int i = 0; i < n; ++i) {
        const int septet = septets.at(i);
        // Zero is both '@' and filler. A run of two or more that ends the text, or stands right
        // before escape and 10 (form feed), becomes one null character; other zeros are read as
        // '@' one by one.
        if (septet == 0) {
            int end = i;
            while (end < n && septets.at(end) == 0) ++end;
            const bool closes = end == n || (end + 1 < n && septets.at(end) == kEscape &&
                                             septets.at(end + 1) == 10);
            if (end - i >= 2 && closes) {
                text += QChar(0);
                i = end - 1;
                continue;
            }
            text += QLatin1Char('@');
        } else if (septet == kEscape && i + 1 < n) {
            text += ExtensionChar(septets.at(++i));
        } else {
            text += QChar(kAlphabet[septet]);
        }
    }
    return text;
}

QString Encode8Bit(const QString &text)
{
    QString hex;
    for (QChar c : text) {
        if (c.unicode() > 255) throw Exception(QStringLiteral("Unable to use 8bit encoding!"));
        hex += Hex2(c.unicode());
    }
    return hex;
}

QString EncodeUcs2(const QString &text)
{
    QString hex;
    for (QChar c : text)
        hex += QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
    return hex;
}

// Text that is not wholly hex in groups of four comes back unchanged, as "Hello" does; 00480069
// becomes "Hi".
QString DecodeUcs2(const QString &text)
{
    if (text.size() < 4 || !IsHexText(text.left(4))) return text;
    if (text.size() % 4 != 0 || !IsHexText(text)) return text;
    QString decoded;
    for (int i = 0; i < text.size(); i += 4) {
        bool ok = false;
        const ushort unit = text.mid(i, 4).toUShort(&ok, 16);
        if (!ok) return text;
        decoded += QChar(unit);
    }
    return decoded;
}

// 7-bit wins whenever it can: '€' is above 255 but has an extension code, so alone it stays 7-bit.
// 'ç' is in neither table and gives 8-bit; the two together need UCS-2.
TGSMCodingScheme ChooseCoding(const QString &text)
{
    bool allGsm = true;
    bool wide = false;
    for (QChar c : text) {
        if (!IsGsmChar(c)) allGsm = false;
        if (c.unicode() > 255) wide = true;
    }
    if (allGsm) return gcsDefault7Bit;
    return wide ? gcs16bitUcs2 : gcs8BitOctets;
}

// The count is taken before F evens out an odd length, so it gives the true number of digits:
// "123" becomes 03, 81, 21F3. A leading '+' is dropped and shows only in the type, 91.
QString EncodeNumber(const QString &number)
{
    QString digits = number;
    QString type = QStringLiteral("81");
    if (digits.startsWith(QLatin1Char('+'))) {
        type = QStringLiteral("91");
        digits.remove(0, 1);
    }
    const int count = int(digits.size());
    if (count % 2 != 0) digits += QLatin1Char('F');
    QString swapped;
    for (int i = 0; i + 1 < digits.size(); i += 2) {
        swapped += digits.at(i + 1);
        swapped += digits.at(i);
    }
    return Hex2(count) + type + swapped;
}

// Takes year, month, day, hour, minute and second in that order; further pieces, such as a zone,
// are dropped. Blank text gives the current moment. An invalid date or time is replaced by the
// current one without touching the other half.
TDateTime ParseModemTime(const QString &text)
{
    if (text.trimmed().isEmpty()) return Now();
    const TFormatSettings &fs = FormatSettings();
    QString separators = QStringLiteral(" +,-./:\\");
    separators += fs.DateSeparator;
    separators += fs.TimeSeparator;
    separators += fs.DecimalSeparator;
    int fields[6] = {0, 0, 0, 0, 0, 0};
    int count = 0;
    QString piece;
    const auto take = [&] {
        if (piece.isEmpty()) return;
        if (count < 6) fields[count++] = piece.toInt();
        piece.clear();
    };
    for (QChar c : text) {
        if (separators.contains(c))
            take();
        else
            piece += c;
    }
    take();
    int year = fields[0];
    if (year >= 1 && year <= 99) year += QDate::currentDate().year() / 100 * 100;
    TDateTime date = 0;
    if (year == 0 || !TryEncodeDate(year, fields[1], fields[2], date)) date = Date();
    TDateTime time = 0;
    if (!TryEncodeTime(fields[3], fields[4], fields[5], 0, time)) time = Time();
    return date + time;
}

// The zone is the sign and two digits at the end, in quarter hours, and the result is whole hours
// cut toward zero: +08 gives 2, +22 gives 5. No sign there gives 0.
int ParseZone(const QString &text)
{
    if (text.size() < 3) return 0;
    const QChar sign = text.at(text.size() - 3);
    if (sign != QLatin1Char('+') && sign != QLatin1Char('-')) return 0;
    return text.right(3).toInt() / 4;
}

// Turns minutes into quarter hours and drops the remainder: 330 gives +22, -60 gives -04, -10
// gives +00.
QString FormatModemZone(int offsetMinutes)
{
    const int quarters = offsetMinutes / 15;
    const QString digits = QString::number(std::abs(quarters)).rightJustified(2, QLatin1Char('0'));
    return (quarters < 0 ? QStringLiteral("-") : QStringLiteral("+")) + digits;
}

// ---- TSMSDecoder, TSMS ------------------------------------------------------------------------

LV_PUBLISHED(TSMSDecoder, TPersistent) {}

LV_PUBLISHED(TSMS, TSMSDecoder)
{
    c.Prop("Body", &Self::Body, &Self::SetBody).Stored(&Self::IsStored);
    c.Prop("PropStored", &Self::PropStored, &Self::SetPropStored).Default(false);
    c.Prop("Flash", &Self::Flash, &Self::SetFlash).Default(false).Stored(&Self::IsStored);
    c.Prop("ToAddress", &Self::ToAddress, &Self::SetToAddress).Stored(&Self::IsStored);
    c.Prop("Encoding", &Self::Encoding, &Self::SetEncoding)
        .Default(gcsUnknown)
        .Stored(&Self::IsStored);
}

TSMS::TSMS() : m_body(std::make_unique<TStringList>())
{
    m_body->OnChange = [this](TObject *) { SplitParts(); };
}

TSMS::~TSMS()
{
    // The handler captures this; detached first, it can't run SplitParts on a half-destroyed
    // object if the list reports a change during teardown.
    m_body->OnChange = nullptr;
}

void TSMS::SetBody(TStrings *value)
{
    if (value)
        m_body->Assign(*value);
    else
        m_body->Clear();
}

void TSMS::SetToAddress(const QString &value)
{
    static const QRegularExpression separators(QStringLiteral("[\\r\\n,;]"));
    m_recipients.clear();
    for (const QString &piece : value.split(separators, Qt::SkipEmptyParts))
        if (!piece.trimmed().isEmpty()) m_recipients.append(piece.trimmed());
}

void TSMS::SetEncoding(TGSMCodingScheme value)
{
    if (m_encoding == value) return;
    m_encoding = value;
    SplitParts();
}

// The encoding is copied before the body, so a split run by OnChange already uses it. Destination,
// message reference, status report and reply path keep the values they had here.
void TSMS::Assign(TPersistent *source)
{
    auto *other = dynamic_cast<TSMS *>(source);
    if (!other) {
        TSMSDecoder::Assign(source);
        return;
    }
    m_propStored = other->m_propStored;
    m_flash = other->m_flash;
    m_recipients = other->m_recipients;
    m_encoding = other->m_encoding;
    m_body->Assign(*other->m_body);
    SplitParts();
}

// One message holds 160 septets, 140 octets or 70 UTF-16 units. In a longer text each part gives
// six octets to its header, leaving 134 octets or 67 units, or 153 septets, since header and fill
// bit take seven. Empty text still makes one part, without a header.
void TSMS::SplitParts()
{
    ResetParts();
    m_parts.clear();
    const QString text = m_body->Text().trimmed();
    const TGSMCodingScheme coding = m_encoding == gcsUnknown ? ChooseCoding(text) : m_encoding;
    int single = 160;
    int size = 153;
    if (coding == gcs8BitOctets) {
        single = 140;
        size = 134;
    } else if (coding == gcs16bitUcs2) {
        single = 70;
        size = 67;
    }
    // The room a text takes: septets in 7-bit, else characters (UTF-16 units).
    const auto weight = [coding](QChar c) { return coding == gcsDefault7Bit ? SeptetsOf(c) : 1; };
    int total = 0;
    for (QChar c : text) total += weight(c);
    if (total <= single) {
        m_parts.append({QString(), text});
        return;
    }
    QStringList pieces;
    int start = 0;
    while (start < text.size()) {
        int end = start;
        int used = 0;
        // The weight is tested before it is added, so an extension character's two septets stay
        // together. 200 plain GSM characters give parts of 153 and 47.
        while (end < text.size() && used + weight(text.at(end)) <= size)
            used += weight(text.at(end++));
        // A surrogate pair stays whole.
        if (end < text.size() && end > start + 1 && text.at(end).isLowSurrogate()) --end;
        if (end == start) ++end;
        pieces.append(text.mid(start, end - start));
        start = end;
    }
    // The shared reference lets the receiver join the parts. In the header, 05 counts the octets
    // that follow and 03 the last three: reference, number of parts, and this part's place from 1.
    const QString ref = RandomRef();
    const int n = int(pieces.size());
    for (int i = 0; i < n; ++i)
        m_parts.append({QStringLiteral("050003") + ref + Hex2(n) + Hex2(i + 1), pieces.at(i)});
}

// Steps first and loads after, so it has to be called before the first BuildPdu too. Past the last
// part it returns false, which can end the caller's loop.
bool TSMS::NextPart()
{
    ++m_partIndex;
    if (m_partIndex >= 0 && m_partIndex < m_parts.size()) {
        m_partHeader = m_parts.at(m_partIndex).Header;
        m_partText = m_parts.at(m_partIndex).Text;
        return true;
    }
    ResetParts();
    return false;
}

// An Exception on the way, such as a set 8-bit coding meeting a character above 255, is raised
// again with a common prefix; m_pduLength then keeps its former value.
QString TSMS::BuildPdu()
{
    try {
        const TGSMCodingScheme coding =
            m_encoding == gcsUnknown ? ChooseCoding(m_partText) : m_encoding;
        const bool hasHeader = !m_partHeader.isEmpty();
        const int headerLength = hasHeader ? m_partHeader.left(2).toInt(nullptr, 16) : 0;
        QString userData;
        int length = 0;
        int dcs = 0;
        if (coding == gcs8BitOctets || coding == gcs16bitUcs2) {
            userData = coding == gcs8BitOctets ? Encode8Bit(m_partText) : EncodeUcs2(m_partText);
            // Counted in octets here; the + 1 is the header's length octet, which does not count
            // itself.
            length = int(userData.size() / 2) + (hasHeader ? headerLength + 1 : 0);
            dcs = coding == gcs8BitOctets ? 0x04 : 0x08;
        } else {
            // The header's octets are stood for by zero septets, so the text starts on the
            // septet boundary after the header with its fill bits.
            const int fill = hasHeader ? headerLength + headerLength / 7 + 2 : 0;
            const QString prefixed = QString(fill, QLatin1Char('@')) + m_partText;
            userData = Encode7Bit(prefixed);
            // With the header length of 5 that SplitParts writes, fill is 7 septets or 49 bits:
            // six zero octets and one fill bit. The 12 hex digits removed are those six octets,
            // whose place m_partHeader takes; length still counts all seven septets.
            if (fill > 0) userData.remove(0, 2 * fill - 2);
            length = SeptetCount(prefixed);
        }
        if (m_flash) dcs |= 0x10;
        int first = 0x11;
        if (m_statusReport) first |= 0x20;
        if (hasHeader) first |= 0x40;
        if (m_replyPath) first |= 0x80;
        const QString pdu = Hex2(first) +
                            (m_messageRef.isEmpty() ? QStringLiteral("00") : m_messageRef) +
                            EncodeNumber(m_destination) + QStringLiteral("00") + Hex2(dcs) +
                            QStringLiteral("AD") + Hex2(length) + m_partHeader + userData;
        // Measured before the leading 00 is put on, so that octet is not counted.
        m_pduLength = int(pdu.size() / 2);
        return QStringLiteral("00") + pdu;
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("Error encoding PDU: %1").arg(e.Message()));
    }
}

// The upper bound is excluded, so the reference runs from 1 to 252.
QString TSMS::RandomRef()
{
    return Hex2(int(QRandomGenerator::global()->bounded(1, 253)));
}

void RegisterSMSClasses()
{
    RegisterClasses({TSMS::StaticClassInfo()});
}

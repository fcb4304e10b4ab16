#include "lumivane/foundation/str_utils.h"

#include "lumivane/foundation/lexicon.h"
#include "platform/classes/persistent.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/variant.h"
#include "platform/rtl/streams.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

constexpr int kCaptionNew = 128;
constexpr int kCaptionEditing = 257;
constexpr int kCaptionTrueChars = 319;

const QString kWordDelimiters = QStringLiteral(" !\"'(),./:;<>?[\\]{}");

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ');
}

bool SameTextIgnoringCase(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The text's bytes in the program's 8-bit code page.
QByteArray Bytes(const QString &text)
{
    return CodePageEncode(text, 1251);
}

QString FromBytes(const QByteArray &bytes)
{
    return CodePageDecode(bytes, 1251);
}

[[noreturn]] void ThrowNotInteger(const QString &text)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

} // namespace

// ---- Words and case --------------------------------------------------------------------------

bool IsWordDelimiter(QChar c)
{
    const ushort code = c.unicode();
    return (code >= 1 && code <= 31) || kWordDelimiters.contains(c);
}

int WholeWordPos(const QString &word, const QString &text)
{
    if (word.isEmpty()) return 0;
    for (qsizetype from = 0;;) {
        const qsizetype at = text.indexOf(word, from);
        if (at < 0) return 0;
        const qsizetype end = at + word.size();
        const bool leftOk = at == 0 || IsWordDelimiter(text[at - 1]);
        const bool rightOk = end >= text.size() || IsWordDelimiter(text[end]);
        if (leftOk && rightOk) return static_cast<int>(at) + 1;
        from = at + 1;
    }
}

QString ReplaceWord(const QString &text, const QString &word, const QString &replacement, int flags)
{
    if (word.isEmpty()) return text;
    const bool ignoreCase = (flags & rwIgnoreCase) != 0;
    const QString haystack = ignoreCase ? text.toUpper() : text;
    const QString needle = ignoreCase ? word.toUpper() : word;
    QString result;
    qsizetype copied = 0;
    qsizetype from = 0;
    while (from <= haystack.size()) {
        const qsizetype at = haystack.indexOf(needle, from);
        if (at < 0) break;
        const qsizetype end = at + needle.size();
        const bool leftOk = at == 0 || IsWordDelimiter(haystack[at - 1]);
        const bool rightOk = end >= haystack.size() || IsWordDelimiter(haystack[end]);
        if (!leftOk || !rightOk) {
            from = at + 1;
            continue;
        }
        result += text.mid(copied, at - copied);
        result += replacement;
        copied = end;
        from = end;
        if (!(flags & rwAll)) break;
    }
    result += text.mid(copied);
    return result;
}

QString FirstUpper(const QString &text)
{
    QString result = text.toLower();
    for (QChar &c : result) {
        if (!IsWordDelimiter(c)) {
            c = c.toUpper();
            break;
        }
    }
    return result;
}

QString EachFirstUpper(const QString &text)
{
    QString result = text.toLower();
    bool atStart = true;
    for (QChar &c : result) {
        if (IsWordDelimiter(c)) {
            atStart = true;
        } else {
            if (atStart) c = c.toUpper();
            atStart = false;
        }
    }
    return result;
}

QString ToCapitalizedIdentifier(const QString &text)
{
    return SweepSpaces(EachFirstUpper(text));
}

QString ToUnderscoreIdentifier(const QString &text)
{
    QString result = ShrinkSpaces(text);
    result.replace(QLatin1Char(' '), QLatin1Char('_'));
    return result;
}

QString WordAtPos(const QString &text, int position, int *start)
{
    const qsizetype index = position - 1; // 0-based
    qsizetype first = index;
    if (index >= 0 && index < text.size() && !IsWordDelimiter(text[index])) {
        while (first > 0 && !IsWordDelimiter(text[first - 1])) --first;
    } else {
        first = index + 1; // only the run after the position
    }
    first = std::max<qsizetype>(first, 0);
    qsizetype last = std::max<qsizetype>(index + 1, first);
    while (last < text.size() && !IsWordDelimiter(text[last])) ++last;
    if (start) *start = static_cast<int>(first);
    return first < text.size() ? text.mid(first, last - first) : QString();
}

// ---- Character classes and trimming ----------------------------------------------------------

void DeleteChars(QString &text, const QString &set)
{
    text.removeIf([&set](QChar c) { return set.contains(c); });
}

void TrimLeftChars(QString &text, const QString &set)
{
    qsizetype n = 0;
    while (n < text.size() && set.contains(text[n])) ++n;
    text.remove(0, n);
}

void TrimRightChars(QString &text, const QString &set)
{
    qsizetype n = text.size();
    while (n > 0 && set.contains(text[n - 1])) --n;
    text.truncate(n);
}

void TrimChars(QString &text, const QString &set)
{
    TrimRightChars(text, set);
    TrimLeftChars(text, set);
}

QString SweepSpaces(const QString &text)
{
    QString result = text;
    result.remove(QLatin1Char(' '));
    return result;
}

QString ShrinkSpaces(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        if (IsBlank(c) && !result.isEmpty() && IsBlank(result.back())) continue;
        result += c;
    }
    return result;
}

QString SpaceAfterPunctuation(const QString &text)
{
    QString result;
    result.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        result += text[i];
        if (i + 1 >= text.size()) break;
        const QChar next = text[i + 1];
        if ((text[i] == QLatin1Char('.') && next.isUpper()) ||
            (text[i] == QLatin1Char(',') && next.isLetter()))
            result += QLatin1Char(' ');
    }
    return result;
}

QString DigitsOnly(const QString &text)
{
    QString result;
    for (QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) result += c;
    }
    return result;
}

QString PhoneDigits(const QString &text)
{
    const QString digits = DigitsOnly(text);
    return text.startsWith(QLatin1Char('+')) ? QLatin1Char('+') + digits : digits;
}

QString StripNumberSuffix(const QString &text)
{
    QString result = text;
    TrimRightChars(result, QStringLiteral(" ()[]{}0123456789_"));
    return result;
}

QString StripBracketSuffix(const QString &text)
{
    return text.endsWith(QLatin1Char(')')) ? StripNumberSuffix(text) : text;
}

QString StripMenuNumber(const QString &text)
{
    if (!text.startsWith(QLatin1Char('&'))) return text;
    QString result = text;
    TrimLeftChars(result, QStringLiteral("& 0123456789"));
    return result;
}

QString NextNumberedName(const QString &base, int &counter)
{
    ++counter;
    return StripNumberSuffix(base) + QString::number(counter);
}

QString FixDecimalSeparator(const QString &text)
{
    const QChar separator = FormatSettings().DecimalSeparator;
    const QChar other = separator == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
    QString result = text;
    result.replace(other, separator);
    return result;
}

QString OneLineText(const QString &text, int maximum)
{
    QString result = text;
    result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    result = result.trimmed();
    result.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (maximum > 0 && result.size() > maximum) result.truncate(maximum);
    return result;
}

QString FirstLine(const QString &text)
{
    QString result = text;
    const qsizetype cr = result.indexOf(QLatin1Char('\r'));
    if (cr >= 0) result.truncate(cr);
    const qsizetype lf = result.indexOf(QLatin1Char('\n'));
    if (lf >= 0) result.truncate(lf);
    return result;
}

int CountTrailingBlanks(const QString &text)
{
    int n = 0;
    for (qsizetype i = text.size() - 1; i >= 0 && IsBlank(text[i]); --i) ++n;
    return n;
}

QString AlignText(const QString &text, int mode, int width)
{
    width = std::clamp(width, 0, 255);
    if (text.size() >= width) return text.left(width);
    const int pad = width - static_cast<int>(text.size());
    switch (mode) {
        case atRight:
            return QString(pad, QLatin1Char(' ')) + text;
        case atCenter:
            return QString(pad / 2, QLatin1Char(' ')) + text +
                   QString(pad - pad / 2, QLatin1Char(' '));
        default:
            return text + QString(pad, QLatin1Char(' '));
    }
}

QString EllipsizeText(const QString &text, int limit)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() <= limit) return trimmed;
    return trimmed.left(std::max(limit - 3, 0)) + QLatin1String("...");
}

QString ZeroPad(const QString &text, int length)
{
    if (text.size() >= length) return text;
    return text + QString(length - text.size(), QChar(0));
}

QString PlainCaption(const QString &caption)
{
    QString result;
    result.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) {
                result += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        result += caption[i];
    }
    if (result.endsWith(QLatin1String(".."))) {
        while (result.endsWith(QLatin1Char('.'))) result.chop(1);
    }
    return result;
}

QString MakeEditCaption(const QString &caption, bool isNew)
{
    return PlainCaption(caption) + QLatin1String(" - ") +
           LexiconText(isNew ? kCaptionNew : kCaptionEditing);
}

QString CaptionWithShortCut(const QString &caption, const QString &shortcut)
{
    const QString plain = PlainCaption(caption);
    if (plain.isEmpty()) return shortcut;
    if (shortcut.isEmpty()) return plain;
    return QStringLiteral("%1 (%2)").arg(plain, shortcut);
}

QString CaptionWithAltF4(const QString &caption)
{
    return CaptionWithShortCut(caption, QStringLiteral("Alt+F4"));
}

QString NameWithoutPrefix(const QString &name)
{
    return name.size() < 2 ? QStringLiteral("Unknown") : name.mid(1);
}

QString ClassNameWithoutT(const TPersistent *object)
{
    return NameWithoutPrefix(object ? object->ClassName() : QString());
}

// ---- Quoting and joining ---------------------------------------------------------------------

QString EncloseInQuotes(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString EncloseInBrackets(const QString &text)
{
    return QLatin1Char('[') + text + QLatin1Char(']');
}

QString EncloseInBlanks(const QString &text)
{
    return QLatin1Char(' ') + text + QLatin1Char(' ');
}

QString EncloseInParens(const QString &text)
{
    return QLatin1Char('(') + text + QLatin1Char(')');
}

QString QuoteIfUnquoted(const QString &text)
{
    if (text.isEmpty() || text.startsWith(QLatin1Char('"'))) return text;
    return EncloseInQuotes(text);
}

QString QuoteIfBlanks(const QString &text)
{
    if (!text.contains(QLatin1Char(' ')) || text.startsWith(QLatin1Char('"'))) return text;
    QString inner = text;
    inner.replace(QLatin1String("\""), QLatin1String("\"\""));
    return EncloseInQuotes(inner);
}

QString TrimQuotes(const QString &text)
{
    QString result = text;
    TrimChars(result, QStringLiteral("\"'"));
    return result;
}

void TrimQuotesInPlace(QString &text)
{
    TrimChars(text, QStringLiteral("\"'"));
}

QString DequoteStr(const QString &text, QChar quote)
{
    if (!text.contains(quote)) return text;
    if (!text.startsWith(quote)) return QString();
    QString result;
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i] == quote) {
            if (i + 1 < text.size() && text[i + 1] == quote) {
                result += quote;
                ++i;
                continue;
            }
            break;
        }
        result += text[i];
    }
    return result;
}

void AppendWithSep(QString &text, const QString &part, const QString &separator)
{
    if (text.isEmpty())
        text = part;
    else if (!part.isEmpty())
        text += separator + part;
}

void PrependWithSep(QString &text, const QString &part, const QString &separator)
{
    if (text.isEmpty())
        text = part;
    else if (!part.isEmpty())
        text = part + separator + text;
}

void AppendAnd(QString &text, const QString &part)
{
    AppendWithSep(text, part, QStringLiteral(" and "));
}

void AppendOr(QString &text, const QString &part)
{
    AppendWithSep(text, part, QStringLiteral(" or "));
}

int LogicalOpIndex(const QString &text)
{
    if (SameTextIgnoringCase(text, QStringLiteral("AND"))) return 0;
    if (SameTextIgnoringCase(text, QStringLiteral("OR"))) return 1;
    return -1;
}

QString JoinStrings(const QStringList &texts)
{
    return texts.join(QLatin1Char(','));
}

QString AngleAddressList(const QString &text)
{
    const auto pieces = NewSplitListText(text);
    QStringList parts;
    for (int i = 0; i < pieces->Count(); ++i)
        parts << QLatin1Char('<') + pieces->Strings(i) + QLatin1Char('>');
    return parts.join(QStringLiteral(",\r\n\t"));
}

bool TextMeansTrue(const QString &text)
{
    return !text.isEmpty() && LexiconText(kCaptionTrueChars).contains(text[0]);
}

void WriteStreamLine(TStream &stream, const QString &text)
{
    if (text.isEmpty()) return;
    const QByteArray bytes = Bytes(text) + "\r\n";
    stream.WriteBuffer(bytes.constData(), bytes.size());
}

// ---- Paths, URLs and kinds of text -----------------------------------------------------------

namespace {
bool IsSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}
} // namespace

bool IsFolderName(const QString &text)
{
    if (text.isEmpty()) return false;
    return IsSeparator(text[0]) || text.mid(1, 2) == QLatin1String(":\\") ||
           text.mid(1, 2) == QLatin1String(":/") || text.contains(QLatin1String(".\\")) ||
           text.contains(QLatin1String("./")) || text.startsWith(QLatin1Char('$')) ||
           text.startsWith(QLatin1Char('%'));
}

bool IsDriveRoot(const QString &text)
{
    return text == QLatin1String("/") ||
           (text.size() == 3 &&
            (text.mid(1, 2) == QLatin1String(":\\") || text.mid(1, 2) == QLatin1String(":/")));
}

bool SameFolderName(const QString &a, const QString &b)
{
    auto withSeparator = [](QString path) {
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
        return path;
    };
    return withSeparator(a) == withSeparator(b);
}

QString FullFileName(const QString &folder, const QString &name)
{
    if (folder.isEmpty()) return name;
    QString base = folder;
    while (!base.isEmpty() && IsSeparator(base.back())) base.chop(1);
    qsizetype skip = 0;
    while (skip < name.size() && IsSeparator(name[skip])) ++skip;
    return base + QLatin1Char('/') + name.mid(skip);
}

QString JoinUrlPath(const QString &first, const QString &second)
{
    QString left = first;
    while (left.endsWith(QLatin1Char('/'))) left.chop(1);
    QString right = second;
    while (right.startsWith(QLatin1Char('/'))) right.remove(0, 1);
    return left + QLatin1Char('/') + right;
}

bool IsBlobUrl(const QString &text)
{
    return text.size() >= 12 && text.startsWith(QLatin1String("blob://"), Qt::CaseInsensitive);
}

bool ParseBlobUrl(const QString &text, QString &tablePath, QString &recordName, QString &blobField,
                  QString &nameField)
{
    tablePath.clear();
    recordName.clear();
    blobField = QStringLiteral("Blob");
    nameField = QStringLiteral("Name");
    if (!IsBlobUrl(text)) return false;
    const QStringList pieces = text.mid(7).split(QLatin1Char('|'));
    if (pieces.size() > 1 && !pieces[1].isEmpty()) nameField = pieces[1];
    if (pieces.size() > 2 && !pieces[2].isEmpty()) blobField = pieces[2];
    QStringList parts;
    for (const QString &part : pieces[0].split(QRegularExpression(QStringLiteral("[/\\\\]")))) {
        if (!part.isEmpty()) parts << part;
    }
    if (parts.size() < 3) return false;
    recordName = parts.takeLast();
    tablePath = parts.join(QLatin1Char('/'));
    return true;
}

bool IsHttpUrl(const QString &text)
{
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

void SplitUrl(const QString &url, QString &host, QString &path, QString &fileName)
{
    QString rest = url;
    if (rest.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        rest.remove(0, 7);
    else if (rest.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        rest.remove(0, 8);
    while (rest.startsWith(QLatin1Char('/'))) rest.remove(0, 1);
    qsizetype cut = rest.indexOf(QLatin1Char('/'));
    if (cut < 0) cut = rest.indexOf(QLatin1Char('\\'));
    host = cut < 0 ? rest : rest.left(cut);
    path = cut < 0 ? QString() : rest.mid(cut + 1);
    const qsizetype last =
        std::max(rest.lastIndexOf(QLatin1Char('/')), rest.lastIndexOf(QLatin1Char('\\')));
    fileName = last < 0 ? QString() : rest.mid(last + 1);
}

QString UrlOrPathFileName(const QString &text)
{
    if (IsHttpUrl(text)) {
        QString host, path, fileName;
        SplitUrl(text, host, path, fileName);
        return fileName;
    }
    const qsizetype last =
        std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
    return text.mid(last + 1);
}

bool IsNumberText(const QString &text)
{
    double value = 0;
    return TryStrToFloat(text, value);
}

bool IsDateTimeText(const QString &text)
{
    TDateTime value = 0;
    return TryStrToDateTime(text, value);
}

bool IsRtfText(const QString &text)
{
    return text.startsWith(QLatin1String("{\\rtf1\\"));
}

bool IsEMailAddress(const QString &text)
{
    if (text.size() < 5) return false;
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (at < 1) return false;
    const qsizetype dot = text.indexOf(QLatin1Char('.'), at + 2);
    return dot >= 0 && dot < text.size() - 1;
}

bool IsCellPhone(const QString &text)
{
    if (text.size() < 10) return false;
    if (!(text[0] == QLatin1Char('+') ||
          (text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9'))))
        return false;
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9')) return false;
    }
    return true;
}

bool IsNotCommentLine(const QString &line)
{
    if (line.isEmpty()) return false;
    qsizetype i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    return !QStringView(line).mid(i).startsWith(QLatin1String("//"));
}

int MonthFromText(const QString &text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    const int number = trimmed.toInt(&ok);
    if (ok) return number >= 1 && number <= 12 ? number : -1;
    const auto &names = FormatSettings().LongMonthNames;
    for (int month = 1; month <= 12; ++month) {
        if (!names[month - 1].isEmpty() && SameTextIgnoringCase(names[month - 1], trimmed))
            return month;
    }
    return -1;
}

// ---- Bytes and hexadecimal -------------------------------------------------------------------

QString StrToHex(const QString &text)
{
    return BytesToHex(Bytes(text));
}

QString HexToStr(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        const QString pair = text.mid(i, 2);
        bool ok = false;
        const int value = pair.toInt(&ok, 16);
        if (!ok || pair.contains(QLatin1Char('+')) || pair.contains(QLatin1Char('-')) ||
            pair.contains(QLatin1Char(' ')))
            ThrowNotInteger(QLatin1Char('$') + pair);
        bytes.append(static_cast<char>(value));
    }
    return FromBytes(bytes);
}

QString BytesToHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

int StrByteAt(const QString &text, int position)
{
    const QByteArray bytes = Bytes(text);
    if (position < 1 || position > bytes.size()) return 0;
    return static_cast<unsigned char>(bytes[position - 1]);
}

QString WordToBytes(quint16 value)
{
    QByteArray bytes;
    bytes.append(static_cast<char>(value >> 8));
    bytes.append(static_cast<char>(value & 0xFF));
    return FromBytes(bytes);
}

QString IntToBytes(quint32 value)
{
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(static_cast<char>((value >> shift) & 0xFF));
    return FromBytes(bytes);
}

QString DWordToBytes(quint32 value)
{
    return IntToBytes(value);
}

quint64 BytesToInt64(const QString &text)
{
    quint64 value = 0;
    for (char byte : Bytes(text)) value = (value << 8) | static_cast<unsigned char>(byte);
    return value;
}

int Modulo10CheckDigit(const QString &digits)
{
    int sum = 0;
    int weight = 3;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        const QChar c = digits[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) ThrowNotInteger(QString(c));
        sum += (c.unicode() - '0') * weight;
        weight = weight == 3 ? 1 : 3;
    }
    return (10 - sum % 10) % 10;
}

namespace {
// Integers are written as hexadecimal with at least two digits, other values as their text.
QString VariantSubstText(const Variant &value)
{
    switch (value.VarType()) {
        case varSmallint:
        case varInteger:
        case varInt64:
            return IntToHex(value.AsInt64(), 2);
        default:
            return value.AsString();
    }
}
} // namespace

QString SubstituteVariantValues(const QString &text, const QString &placeholder,
                                const Variant &value)
{
    if (value.IsNull() || placeholder.isEmpty()) return text;
    QString result = text;
    if (value.IsArray()) {
        qsizetype from = 0;
        for (const Variant &item : value.Items()) {
            const qsizetype at = result.indexOf(placeholder, from);
            if (at < 0) break;
            const QString replacement = VariantSubstText(item);
            result.replace(at, placeholder.size(), replacement);
            from = at + replacement.size();
        }
        return result;
    }
    result.replace(placeholder, VariantSubstText(value));
    return result;
}

// ---- RTF -------------------------------------------------------------------------------------

QString RtfToPlainText(const QString &rtf, int maximum)
{
    static const QStringList skipGroups = {"*",      "listtext", "sv",     "sn",
                                           "pntxtb", "pntext",   "footer", "fldrslt"};
    QString out;
    qsizetype i = rtf.indexOf(QLatin1String("\\par"));
    if (i < 0) i = 0;
    const qsizetype first = i;
    QString lastWord;
    auto isHex = [](QChar c) {
        return std::isxdigit(static_cast<unsigned char>(c.toLatin1())) && c.unicode() < 128;
    };
    while (i < rtf.size() && (maximum <= 0 || out.size() < maximum)) {
        const QChar c = rtf[i];
        const ushort code = c.unicode();
        if (code == 9 || code == 10 || code == 13) {
            if (i != first && !out.endsWith(QLatin1Char(' '))) out += QLatin1Char(' ');
            ++i;
        } else if (code < 32) {
            ++i;
        } else if (c == QLatin1Char('\\')) {
            const QChar next = i + 1 < rtf.size() ? rtf[i + 1] : QChar();
            if (next == QLatin1Char('\'') && i + 3 < rtf.size() && isHex(rtf[i + 2]) &&
                isHex(rtf[i + 3])) {
                const int value = rtf.mid(i + 2, 2).toInt(nullptr, 16);
                out += FromBytes(QByteArray(1, static_cast<char>(value)));
                i += 4;
                if (i < rtf.size() && rtf[i] == QLatin1Char('}')) ++i;
            } else if (next == QLatin1Char('\\') || next == QLatin1Char('{') ||
                       next == QLatin1Char('}')) {
                out += next;
                i += 2;
            } else {
                qsizetype end = i + 1;
                while (end < rtf.size() && rtf[end] != QLatin1Char(' ') &&
                       rtf[end] != QLatin1Char('\\') && rtf[end] != QLatin1Char('{') &&
                       rtf[end] != QLatin1Char('}'))
                    ++end;
                lastWord = rtf.mid(i + 1, end - i - 1).toLower();
                i = end;
                if (skipGroups.contains(lastWord)) {
                    const qsizetype close = rtf.indexOf(QLatin1Char('}'), i);
                    i = close < 0 ? rtf.size() : close + 1;
                } else if (i < rtf.size() && rtf[i] == QLatin1Char(' ')) {
                    ++i;
                }
            }
        } else if (c == QLatin1Char('{') || c == QLatin1Char('}')) {
            ++i;
        } else {
            if (lastWord == QLatin1String("cell")) out += QLatin1Char(' ');
            lastWord.clear();
            out += c;
            ++i;
        }
    }
    return out;
}

QString PlainTextOf(const QString &text)
{
    return IsRtfText(text) ? RtfToPlainText(text, 0) : text;
}

QString MemoDisplayText(const QString &text, int length, bool isRtf, const QString &suffix,
                        bool lineFeedsToBlanks)
{
    if (text.isEmpty()) return QString();
    if (isRtf) return RtfToPlainText(text, length) + suffix;
    QString result = text;
    if (length >= 0 && result.size() > length) {
        result.truncate(length);
        result += suffix;
    }
    // Left-trimmed, CRs dropped and, when asked, LFs made blanks.
    qsizetype lead = 0;
    while (lead < result.size() && result[lead].isSpace()) ++lead;
    result.remove(0, lead);
    result.remove(QLatin1Char('\r'));
    if (lineFeedsToBlanks) result.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return result;
}

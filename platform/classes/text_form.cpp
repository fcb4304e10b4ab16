/*
 * Converts component streams between their binary form and an editable text form, in both
 * directions, and guesses which form a stream holds. Going to text, BinaryToTextConverter pulls
 * tagged values from a TReader and appends to one string, which is encoded in code page 1251 at
 * the end. Going to binary, Parser cuts the decoded text into tokens and TextToBinaryConverter
 * walks them by recursive descent, passing each item to a TWriter as it is recognised. The two
 * converters mirror each other: a suffix, bracket or wrapping rule changed in one has to be
 * changed in the other.
 */
#include "platform/classes/text_form.h"

#include "platform/classes/filer.h"
#include "platform/classes/float_text.h"
#include "platform/rtl/codepage.h"

namespace {

// Counted in characters of the source string, not in columns of output: a line made of # codes
// comes out wider than 64.
constexpr int LineLength = 64;
// 32 bytes give 64 hex digits per line.
constexpr int BytesPerLine = 32;
// Bounds the recursion in both directions, so deeply nested input ends in an exception instead of
// exhausting the stack. Objects and values share the count: a root object is level 1, the value of
// its property level 2, and an element of a list in that property level 3.
constexpr int MaxNesting = 200;
const QString LineBreak = QStringLiteral("\r\n");

// ---------------------------------------------------------------------------------------------
// Binary to text.

class BinaryToTextConverter {
public:
    // Keeps only a reference, so the reader has to outlive the converter.
    explicit BinaryToTextConverter(TReader &reader) : m_reader(reader) {}

    // The signature has to be consumed first, as ConvertObject expects the reader to stand on the
    // prefix of a component. The text is returned only once the root has been read to its end; a
    // damaged stream leaves by exception with no partial result.
    QString Run()
    {
        m_reader.ReadSignature();
        ConvertObject();
        return m_out;
    }

private:
    void WriteIndent() { m_out.resize(m_out.size() + m_level * 2, QLatin1Char(' ')); }
    void NewLine()
    {
        m_out += LineBreak;
        WriteIndent();
    }
    // Counts one more level; the matching decrement stands at the end of the calling method. An
    // exception skips that decrement, which does no harm because it also ends the whole
    // conversion.
    void Enter()
    {
        if (++m_depth > MaxNesting) throw EReadError(QStringLiteral("Invalid stream format"));
    }

    // The stream holds prefix, class name, object name, while the text puts the name before the
    // class: "TButton", "Button1" becomes "object Button1: TButton". An unnamed component has an
    // empty name and gives just "object TButton".
    void ConvertHeader()
    {
        TFilerFlags flags;
        int position = 0;
        m_reader.ReadPrefix(flags, position);
        const QString className = m_reader.ReadStr();
        const QString objectName = m_reader.ReadStr();
        WriteIndent();
        if (flags.Contains(ffInherited))
            m_out += QStringLiteral("inherited ");
        else if (flags.Contains(ffInline))
            m_out += QStringLiteral("inline ");
        else
            m_out += QStringLiteral("object ");
        if (!objectName.isEmpty()) m_out += objectName + QStringLiteral(": ");
        m_out += className;
        // The position means something only when ffChildPos is set; otherwise the bracket is left
        // out, and the way back then leaves the flag out too.
        if (flags.Contains(ffChildPos)) m_out += QStringLiteral(" [%1]").arg(position);
        m_out += LineBreak;
    }

    // A component's body is two lists in a row, first properties and then children, each closed by
    // its own end marker. EndOfList only looks ahead, so ReadListEnd must still consume the
    // marker; without it the children loop would see the end of the properties and stop at once.
    void ConvertObject()
    {
        Enter();
        ConvertHeader();
        ++m_level;
        while (!m_reader.EndOfList()) ConvertProperty();
        m_reader.ReadListEnd();
        while (!m_reader.EndOfList()) ConvertObject();
        m_reader.ReadListEnd();
        --m_level;
        WriteIndent();
        m_out += QStringLiteral("end") + LineBreak;
        --m_depth;
    }

    void ConvertProperty()
    {
        WriteIndent();
        // The name is a bare length-prefixed string without a type tag, hence ReadStr and not
        // ReadString.
        m_out += m_reader.ReadStr() + QStringLiteral(" = ");
        ConvertValue();
        m_out += LineBreak;
    }

    // Characters written between quotes: printable, no quote, and (in wide strings) ASCII, so
    // that a wide string comes back wide.
    static bool Plain(QChar c, bool wide)
    {
        if (c.unicode() < 32 || c == QLatin1Char('\'')) return false;
        if (wide) return c.unicode() < 128;
        return true;
    }

    // Writes alternating quoted runs and # codes with nothing between them: It's becomes
    // 'It'#39's'. Strings over 64 characters start on a new line and are split into pieces joined
    // by " +", which ConvertValue on the text side puts together again.
    void ConvertString(const QString &s, bool wide)
    {
        const int len = int(s.size());
        if (len == 0) {
            m_out += QStringLiteral("''");
            return;
        }
        ++m_level;
        if (len > LineLength) NewLine();
        // i is the next character to write, k the one the current output line began with, so i - k
        // is how much of the string this line holds. For 100 plain characters the first piece
        // stops at i = 64, k moves to 64, and the second piece takes the other 36.
        int i = 0, k = 0;
        do {
            bool lineBreak = false;
            if (Plain(s.at(i), wide)) {
                const int j = i;
                // The first character is already known to be plain, so testing after the step
                // guarantees that i advances and no empty quotes are written.
                do {
                    ++i;
                } while (i < len && Plain(s.at(i), wide) && (i - k) < LineLength);
                if (i - k >= LineLength) lineBreak = true;
                m_out += QLatin1Char('\'') + s.mid(j, i - j) + QLatin1Char('\'');
            } else {
                m_out += QLatin1Char('#') + QString::number(s.at(i).unicode());
                ++i;
                if (i - k >= LineLength) lineBreak = true;
            }
            // The i < len test keeps a string that ends exactly at the limit, such as one of 128
            // characters, from getting a trailing " +" with nothing after it, which the parser
            // would reject.
            if (lineBreak && i < len) {
                m_out += QStringLiteral(" +");
                NewLine();
                k = i;
            }
        } while (i < len);
        --m_level;
    }

    void ConvertBinary()
    {
        // NextValue only peeked at the tag, so it is consumed here before the raw length.
        m_reader.ReadValue();
        char lenBytes[4];
        m_reader.Read(lenBytes, 4);
        // The length is a little-endian 32-bit number. Going through quint8 keeps bytes of 128 and
        // above from being sign-extended into the higher ones; a length with the top bit set turns
        // negative and is refused by the next check.
        qint64 count =
            qint32(quint32(quint8(lenBytes[0])) | quint32(quint8(lenBytes[1])) << 8 |
                   quint32(quint8(lenBytes[2])) << 16 | quint32(quint8(lenBytes[3])) << 24);
        if (count < 0 || count > m_reader.Remaining())
            throw EReadError(QStringLiteral("Stream read error"));
        m_out += QLatin1Char('{');
        ++m_level;
        // Decided once from the full count, before the loop lowers it. 31 bytes stay on the
        // property's own line, while 70 bytes give three lines of 32, 32 and 6.
        const bool multiLine = count >= BytesPerLine;
        while (count > 0) {
            if (multiLine) NewLine();
            const int n = int(qMin<qint64>(count, BytesPerLine));
            QByteArray chunk(n, '\0');
            m_reader.Read(chunk.data(), n);
            m_out += QString::fromLatin1(chunk.toHex().toUpper());
            count -= n;
        }
        --m_level;
        m_out += QLatin1Char('}');
    }

    // Dispatches on the tag without consuming it. Typed reads such as ReadInteger consume the tag
    // together with the value; the branches for lists, sets and collections, which read their
    // contents piece by piece, have to call ReadValue first.
    void ConvertValue()
    {
        Enter();
        switch (m_reader.NextValue()) {
            case vaList:
                m_reader.ReadValue();
                m_out += QLatin1Char('(');
                ++m_level;
                while (!m_reader.EndOfList()) {
                    NewLine();
                    ConvertValue();
                }
                m_reader.ReadListEnd();
                --m_level;
                m_out += QLatin1Char(')');
                break;
            case vaInt8:
            case vaInt16:
            case vaInt32:
                m_out += QString::number(m_reader.ReadInteger());
                break;
            case vaInt64:
                m_out += QString::number(m_reader.ReadInt64());
                break;
            // Handled as the raw 10 bytes rather than through double, which has fewer mantissa
            // bits and would lose digits.
            case vaExtended: {
                unsigned char ext[10];
                m_reader.ReadExtended(ext);
                m_out += ExtendedToText(ext);
                break;
            }
            case vaDouble:
                m_out += FloatToText(m_reader.ReadFloat());
                break;
            // The letters s, c and d record the stored type, so that the way back writes the same
            // tag; a float without a letter is taken as extended there.
            case vaSingle:
                m_out += FloatToText(double(m_reader.ReadSingle()), true) + QLatin1Char('s');
                break;
            case vaCurrency:
                // Currency is shown in ten-thousandths: 1.5 becomes 15000c. The text side divides
                // by 10000 again.
                m_out += FloatToText(m_reader.ReadCurrency() * 10000.0) + QLatin1Char('c');
                break;
            case vaDate:
                m_out += FloatToText(m_reader.ReadDate()) + QLatin1Char('d');
                break;
            case vaString:
            // Kept apart from the wide tags below because the flag decides whether characters
            // above 127 may stand in quotes or must become # codes.
            case vaLString:
                ConvertString(m_reader.ReadString(), false);
                break;
            case vaWString:
            case vaUTF8String:
                ConvertString(m_reader.ReadString(), true);
                break;
            case vaIdent:
            case vaFalse:
            case vaTrue:
            case vaNil:
            case vaNull:
                m_out += m_reader.ReadIdent();
                break;
            case vaBinary:
                ConvertBinary();
                break;
            case vaSet: {
                m_reader.ReadValue();
                m_out += QLatin1Char('[');
                // A set is a run of element names closed by an empty one, so there is no count to
                // read ahead and an empty set is just the terminator.
                for (int i = 0;; ++i) {
                    const QString s = m_reader.ReadStr();
                    if (s.isEmpty()) break;
                    if (i > 0) m_out += QStringLiteral(", ");
                    m_out += s;
                }
                m_out += QLatin1Char(']');
                break;
            }
            case vaCollection:
                m_reader.ReadValue();
                m_out += QLatin1Char('<');
                ++m_level;
                while (!m_reader.EndOfList()) {
                    NewLine();
                    m_out += QStringLiteral("item");
                    const TValueType next = m_reader.NextValue();
                    // An item may carry an integer in front of its property list. It is optional,
                    // so the tag has to be peeked at before anything is read.
                    if (next == vaInt8 || next == vaInt16 || next == vaInt32) {
                        m_out += QStringLiteral(" [") + QString::number(m_reader.ReadInteger()) +
                                 QLatin1Char(']');
                    }
                    // Consumes the marker that opens the item's own list. That list has its own
                    // end, separate from the end of the whole collection read after the loop.
                    m_reader.CheckValue(vaList);
                    m_out += LineBreak;
                    ++m_level;
                    while (!m_reader.EndOfList()) ConvertProperty();
                    m_reader.ReadListEnd();
                    --m_level;
                    WriteIndent();
                    m_out += QStringLiteral("end");
                }
                m_reader.ReadListEnd();
                --m_level;
                m_out += QLatin1Char('>');
                break;
            // Tags without a text form stop the conversion, since skipping one would silently drop
            // data.
            default:
                throw EReadError(QStringLiteral("Invalid property value"));
        }
        --m_depth;
    }

    TReader &m_reader;
    QString m_out;
    // Indentation in steps of two spaces. It is separate from m_depth, since binary data and
    // wrapped strings indent without nesting and a plain value nests without indenting.
    int m_level = 0;
    int m_depth = 0;
};

// ---------------------------------------------------------------------------------------------
// Text to binary.

enum TokenKind { toEOF, toSymbol, toString, toInteger, toFloat, toChar };

// Tokenizer with one current token. m_pos stands directly behind that token, which
// TokenComponentIdent and HexToBinary rely on to go on reading raw characters. The value fields
// are not cleared between tokens, so the kind has to be checked before a value is used.
class Parser {
public:
    explicit Parser(QString text) : m_text(std::move(text)) { NextToken(); }

    TokenKind Token() const { return m_kind; }
    QChar TokenChar() const { return m_kind == toChar ? m_char : QChar(); }
    // The kind is tested as well because m_char still holds the last punctuation character after
    // the parser has moved on to another kind of token.
    bool Is(char c) const { return m_kind == toChar && m_char == QLatin1Char(c); }
    const QString &TokenString() const { return m_string; }
    bool TokenWide() const { return m_wide; }
    qint64 TokenInt() const { return m_int; }
    // Set for integers and for floats with a type letter. A float without one fills only
    // TokenExtended and leaves an earlier number here.
    double TokenFloat() const { return m_float; }
    // A float without a type letter, as the extended value nearest to its text.
    const unsigned char *TokenExtended() const { return m_extended; }
    // Null when the number had no letter. Meaningful only while the token is toFloat, as a $
    // number does not reset it.
    QChar FloatType() const { return m_floatType; }
    // Keywords ignore case, so "END" closes an object as "end" does.
    bool TokenSymbolIs(const char *s) const
    {
        return m_kind == toSymbol && m_string.compare(QLatin1String(s), Qt::CaseInsensitive) == 0;
    }

    // Reports the line on which the current token began. For a bad digit deep inside a hex block
    // that is the line of the opening brace.
    [[noreturn]] void Error(const QString &what) const
    {
        throw EParserError(QStringLiteral("%1 on line %2").arg(what).arg(m_tokenLine));
    }
    // Only checks and never advances; the caller still has to call NextToken. The cases need no
    // break because Error does not return.
    void CheckToken(TokenKind kind) const
    {
        if (m_kind == kind) return;
        switch (kind) {
            case toSymbol:
                Error(QStringLiteral("Identifier expected"));
            case toString:
                Error(QStringLiteral("String expected"));
            case toInteger:
            case toFloat:
                Error(QStringLiteral("Number expected"));
            default:
                Error(QStringLiteral("Invalid property value"));
        }
    }
    void CheckChar(char c) const
    {
        if (!Is(c)) Error(QStringLiteral("'%1' expected").arg(QLatin1Char(c)));
    }
    void CheckTokenSymbol(const char *s) const
    {
        if (!TokenSymbolIs(s))
            Error(QStringLiteral("%1 expected").arg(QString::fromLatin1(s).toUpper()));
    }

    // An identifier with dots ("Form1.Button1"), read from the current symbol on.
    QString TokenComponentIdent()
    {
        CheckToken(toSymbol);
        QString result = m_string;
        while (Peek() == QLatin1Char('.')) {
            ++m_pos;
            if (!IsIdentStart(Peek())) Error(QStringLiteral("Identifier expected"));
            const qsizetype start = m_pos;
            while (IsIdentChar(Peek())) ++m_pos;
            result += QLatin1Char('.') + m_text.mid(start, m_pos - start);
        }
        return result;
    }

    // Reads hex digit pairs up to "}" (blanks and line breaks ignored) and moves past it.
    QByteArray HexToBinary()
    {
        QByteArray out;
        QByteArray pending;
        for (;;) {
            const QChar c = Peek();
            if (c.isNull()) Error(QStringLiteral("Invalid binary value"));
            ++m_pos;
            if (c == QLatin1Char('}')) break;
            if (c == QLatin1Char('\n')) ++m_line;
            if (c.unicode() <= ' ') continue;
            if (!IsHex(c)) Error(QStringLiteral("Invalid binary value"));
            pending.append(char(c.unicode()));
            // Digits are collected until there are two, so a pair may be split by a line break. A
            // digit left over at the closing brace is an error.
            if (pending.size() == 2) {
                out.append(QByteArray::fromHex(pending));
                pending.clear();
            }
        }
        if (!pending.isEmpty()) Error(QStringLiteral("Invalid binary value"));
        NextToken();
        return out;
    }

    // Reads the next token and returns its kind. At the end of the text it returns toEOF however
    // often it is called, so loops over tokens need their own check that ends them.
    TokenKind NextToken()
    {
        SkipBlanks();
        m_tokenLine = m_line;
        m_wide = false;
        const QChar c = Peek();
        // SkipBlanks also passes over null characters, so a null here can only be the end of the
        // text.
        if (c.isNull()) return m_kind = toEOF;
        if (IsIdentStart(c)) {
            const qsizetype start = m_pos;
            while (IsIdentChar(Peek())) ++m_pos;
            m_string = m_text.mid(start, m_pos - start);
            return m_kind = toSymbol;
        }
        if (c == QLatin1Char('#') || c == QLatin1Char('\'')) return m_kind = ReadString();
        if (c == QLatin1Char('$')) {
            ++m_pos;
            const qsizetype start = m_pos;
            while (IsHex(Peek())) ++m_pos;
            bool ok = false;
            // Parsed as unsigned so that all 64 bits can be given: $FF is 255, and sixteen F
            // digits wrap to -1. A lone $ fails the conversion and is reported.
            m_int = qint64(m_text.mid(start, m_pos - start).toULongLong(&ok, 16));
            if (!ok) Error(QStringLiteral("Number expected"));
            m_float = double(m_int);
            return m_kind = toInteger;
        }
        if (c == QLatin1Char('-') || c.isDigit()) {
            const qsizetype start = m_pos;
            ++m_pos;
            while (IsDigit(Peek())) ++m_pos;
            TokenKind kind = toInteger;
            // Gathers whatever could belong to a float and leaves judging its form to the
            // conversion below. 12 never enters this loop and stays an integer; 1.5e-3 enters at
            // the dot.
            while (IsDigit(Peek()) || Peek() == QLatin1Char('.') || Peek() == QLatin1Char('e') ||
                   Peek() == QLatin1Char('E') || Peek() == QLatin1Char('+') ||
                   Peek() == QLatin1Char('-')) {
                ++m_pos;
                kind = toFloat;
            }
            const QString number = m_text.mid(start, m_pos - start);
            m_floatType = QChar();
            const QChar suffix = Peek().toLower();
            // A type letter makes even a whole number a float: 15000c is toFloat with the value
            // 15000, not yet divided.
            if (suffix == QLatin1Char('c') || suffix == QLatin1Char('d') ||
                suffix == QLatin1Char('s')) {
                kind = toFloat;
                m_floatType = suffix;
                ++m_pos;
            }
            bool ok = false;
            if (kind == toInteger) {
                m_int = number.toLongLong(&ok);
                m_float = double(m_int);
            } else if (m_floatType.isNull()) {
                // Goes straight from text to extended; a detour through double would round the
                // digits that ExtendedToText wrote.
                ok = TextToExtended(number, m_extended);
            } else {
                m_float = TextToFloat(number, &ok);
            }
            if (!ok) Error(QStringLiteral("Number expected"));
            return m_kind = kind;
        }
        ++m_pos;
        m_char = c;
        return m_kind = toChar;
    }

private:
    static bool IsIdentStart(QChar c)
    {
        const char16_t u = c.unicode();
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
    }
    static bool IsDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
    static bool IsIdentChar(QChar c) { return IsIdentStart(c) || IsDigit(c); }
    static bool IsHex(QChar c)
    {
        const char16_t u = c.unicode();
        return IsDigit(c) || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
    }
    QChar Peek() const { return m_pos < m_text.size() ? m_text.at(m_pos) : QChar(); }

    void SkipBlanks()
    {
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos);
            if (c.unicode() > ' ') break;
            // Counting only the line feed makes a CR LF pair one line.
            if (c == QLatin1Char('\n')) ++m_line;
            ++m_pos;
        }
    }

    // 'quoted' pieces ('' for a quote) and #nnn / #$hh characters, run together.
    TokenKind ReadString()
    {
        m_string.clear();
        bool bigCode = false;
        // The token ends at the first character that is neither # nor a quote, blanks included.
        // That is why pieces on separate lines need a "+" between them.
        for (;;) {
            const QChar c = Peek();
            if (c == QLatin1Char('#')) {
                ++m_pos;
                qint64 code = 0;
                const qsizetype start = m_pos;
                if (Peek() == QLatin1Char('$')) {
                    ++m_pos;
                    const qsizetype hexStart = m_pos;
                    while (IsHex(Peek())) ++m_pos;
                    bool ok = false;
                    code = m_text.mid(hexStart, m_pos - hexStart).toLongLong(&ok, 16);
                    if (!ok) Error(QStringLiteral("Invalid string constant"));
                } else {
                    // At most eight digits are taken, so the sum cannot overflow before the range
                    // check below sees it.
                    while (IsDigit(Peek()) && m_pos - start < 8) {
                        code = code * 10 + (Peek().unicode() - '0');
                        ++m_pos;
                    }
                    if (m_pos == start) Error(QStringLiteral("Invalid string constant"));
                }
                // A code has to fit one UTF-16 unit; characters beyond that are given as two
                // codes, one for each surrogate.
                if (code > 0xFFFF) Error(QStringLiteral("Invalid string constant"));
                if (code > 127) bigCode = true;
                m_string += QChar(char16_t(code));
            } else if (c == QLatin1Char('\'')) {
                ++m_pos;
                for (;;) {
                    const QChar d = Peek();
                    if (d.isNull() || d == QLatin1Char('\n') || d == QLatin1Char('\r'))
                        Error(QStringLiteral("Invalid string constant"));
                    ++m_pos;
                    if (d == QLatin1Char('\'')) {
                        // A doubled quote stands for one quote inside the string; a single one
                        // ends the piece, and the outer loop may go on with a # code right behind
                        // it.
                        if (Peek() != QLatin1Char('\'')) break;
                        ++m_pos;
                    }
                    m_string += d;
                }
            } else {
                break;
            }
        }
        // One code above 127 is enough to make the string wide, which matches Plain: a wide
        // string's non-ASCII characters are written as codes, a narrow string's stay in quotes. So
        // #13 alone stays narrow, while #1078 gives a wide string.
        m_wide = bigCode || !CodePageFits(m_string, 1251);
        return toString;
    }

    QString m_text;
    qsizetype m_pos = 0;
    int m_line = 1;
    int m_tokenLine = 1;
    TokenKind m_kind = toEOF;
    QChar m_char;
    QString m_string;
    bool m_wide = false;
    qint64 m_int = 0;
    double m_float = 0;
    unsigned char m_extended[10] = {};
    QChar m_floatType;
};

// Recursive descent over the parser's tokens. Each Convert method starts with its first token
// already current and leaves the parser on the token behind its own text; breaking this in one
// method upsets its callers.
class TextToBinaryConverter {
public:
    TextToBinaryConverter(Parser &parser, TWriter &writer) : m_parser(parser), m_writer(writer) {}

    void Run()
    {
        m_writer.WriteSignature();
        ConvertObject();
    }

private:
    void Enter()
    {
        if (++m_depth > MaxNesting) m_parser.Error(QStringLiteral("Invalid property value"));
    }

    // The first symbol is the class unless a colon follows, which makes it the object name.
    // Everything is held in locals until the header is complete, because the prefix with its flags
    // comes first in the stream but the position comes last in the text.
    void ConvertHeader(bool isInherited, bool isInline)
    {
        m_parser.CheckToken(toSymbol);
        QString className = m_parser.TokenString();
        QString objectName;
        m_parser.NextToken();
        if (m_parser.Is(':')) {
            m_parser.NextToken();
            m_parser.CheckToken(toSymbol);
            objectName = className;
            className = m_parser.TokenString();
            m_parser.NextToken();
        }
        TFilerFlags flags;
        int position = -1;
        if (isInherited) flags.Include(ffInherited);
        if (isInline) flags.Include(ffInline);
        if (m_parser.Is('[')) {
            m_parser.NextToken();
            m_parser.CheckToken(toInteger);
            position = int(m_parser.TokenInt());
            m_parser.NextToken();
            m_parser.CheckChar(']');
            m_parser.NextToken();
            flags.Include(ffChildPos);
        }
        m_writer.WritePrefix(flags, position);
        m_writer.WriteStr(className);
        m_writer.WriteStr(objectName);
    }

    void ConvertProperty()
    {
        m_parser.CheckToken(toSymbol);
        QString name = m_parser.TokenString();
        m_parser.NextToken();
        while (m_parser.Is('.')) {
            m_parser.NextToken();
            m_parser.CheckToken(toSymbol);
            // A dotted name such as Font.Name is written as one string. The parts are read as
            // ordinary tokens, so blanks around the dots are accepted here, unlike in an
            // identifier used as a value.
            name += QLatin1Char('.') + m_parser.TokenString();
            m_parser.NextToken();
        }
        m_writer.WriteStr(name);
        m_parser.CheckChar('=');
        m_parser.NextToken();
        ConvertValue();
    }

    // Writes one value and moves past it. Most branches stop on the value's last token and leave
    // the step beyond it to the end of the method; strings and binary data have already made that
    // step and return early, lowering m_depth themselves.
    void ConvertValue()
    {
        Enter();
        if (m_parser.Token() == toString) {
            QString s = m_parser.TokenString();
            bool wide = m_parser.TokenWide();
            // Joins the pieces of a wrapped string. One wide piece makes the whole string wide,
            // since the result is written as a single value: 'abc' + #1078 becomes one wide string
            // of four characters.
            while (m_parser.NextToken() == toChar && m_parser.Is('+')) {
                m_parser.NextToken();
                m_parser.CheckToken(toString);
                s += m_parser.TokenString();
                wide = wide || m_parser.TokenWide();
            }
            if (wide)
                m_writer.WriteWideString(s);
            else
                m_writer.WriteString(s);
            --m_depth;
            return;
        }
        switch (m_parser.Token()) {
            case toSymbol:
                m_writer.WriteIdent(m_parser.TokenComponentIdent());
                break;
            case toInteger:
                m_writer.WriteInteger(m_parser.TokenInt());
                break;
            case toFloat: {
                // Undoes the suffixes of the binary side: 15000c is written as currency 1.5.
                // Without a letter the 10-byte value has to be used, as TokenFloat is not set
                // then.
                const QChar t = m_parser.FloatType();
                if (t == QLatin1Char('s'))
                    m_writer.WriteSingle(float(m_parser.TokenFloat()));
                else if (t == QLatin1Char('c'))
                    m_writer.WriteCurrency(m_parser.TokenFloat() / 10000.0);
                else if (t == QLatin1Char('d'))
                    m_writer.WriteDate(m_parser.TokenFloat());
                else
                    m_writer.WriteExtended(m_parser.TokenExtended());
                break;
            }
            case toChar:
                if (m_parser.Is('[')) {
                    m_parser.NextToken();
                    m_writer.WriteValue(vaSet);
                    if (!m_parser.Is(']')) {
                        for (;;) {
                            // Elements may be numbers as well as names. A number is written in
                            // decimal whatever its spelling, so $0A is stored as "10".
                            QString element = m_parser.TokenString();
                            if (m_parser.Token() == toInteger)
                                element = QString::number(m_parser.TokenInt());
                            else
                                m_parser.CheckToken(toSymbol);
                            m_writer.WriteStr(element);
                            m_parser.NextToken();
                            if (m_parser.Is(']')) break;
                            m_parser.CheckChar(',');
                            m_parser.NextToken();
                        }
                    }
                    // The empty string is the set's terminator and is needed for [] too; without
                    // it a reader would take the following data for elements.
                    m_writer.WriteStr(QString());
                } else if (m_parser.Is('(')) {
                    m_parser.NextToken();
                    m_writer.WriteListBegin();
                    while (!m_parser.Is(')')) {
                        // Makes an unclosed list complain about the missing bracket rather than
                        // about an invalid value.
                        if (m_parser.Token() == toEOF)
                            m_parser.Error(QStringLiteral("')' expected"));
                        ConvertValue();
                    }
                    m_writer.WriteListEnd();
                } else if (m_parser.Is('{')) {
                    const QByteArray data = m_parser.HexToBinary();
                    m_writer.WriteBinary(
                        [&data](TStream *s) { s->WriteBuffer(data.constData(), data.size()); });
                    --m_depth;
                    return; // HexToBinary moved past the closing brace
                } else if (m_parser.Is('<')) {
                    m_parser.NextToken();
                    m_writer.WriteValue(vaCollection);
                    // vaCollection itself opens the outer list, so only its end is written after
                    // the loop, while every item gets a begin and an end of its own.
                    while (!m_parser.Is('>')) {
                        m_parser.CheckTokenSymbol("item");
                        m_parser.NextToken();
                        if (m_parser.Is('[')) {
                            m_parser.NextToken();
                            m_parser.CheckToken(toInteger);
                            m_writer.WriteInteger(m_parser.TokenInt());
                            m_parser.NextToken();
                            m_parser.CheckChar(']');
                            m_parser.NextToken();
                        }
                        m_writer.WriteListBegin();
                        while (!m_parser.TokenSymbolIs("end")) ConvertProperty();
                        m_writer.WriteListEnd();
                        m_parser.NextToken();
                    }
                    m_writer.WriteListEnd();
                } else {
                    m_parser.Error(QStringLiteral("Invalid property value"));
                }
                break;
            default:
                m_parser.Error(QStringLiteral("Invalid property value"));
        }
        m_parser.NextToken();
        --m_depth;
    }

    // Writes the header, the property list and the child list, each list with its own end marker
    // even when it is empty.
    void ConvertObject()
    {
        Enter();
        bool isInherited = false, isInline = false;
        if (m_parser.TokenSymbolIs("inherited"))
            isInherited = true;
        else if (m_parser.TokenSymbolIs("inline"))
            isInline = true;
        else
            m_parser.CheckTokenSymbol("object");
        m_parser.NextToken();
        ConvertHeader(isInherited, isInline);
        // A property list has no end mark in the text, so it runs until "end" or a word that
        // starts a child. If the text stops early, ConvertProperty finds no symbol and raises an
        // error, which ends the loop.
        while (!m_parser.TokenSymbolIs("end") && !m_parser.TokenSymbolIs("object") &&
               !m_parser.TokenSymbolIs("inherited") && !m_parser.TokenSymbolIs("inline"))
            ConvertProperty();
        // Ends the properties; the marker after the next loop ends the children. Once a child has
        // been read, a further property is refused, because ConvertObject accepts only the three
        // opening words.
        m_writer.WriteListEnd();
        while (!m_parser.TokenSymbolIs("end")) ConvertObject();
        m_writer.WriteListEnd();
        m_parser.NextToken();
        --m_depth;
    }

    Parser &m_parser;
    TWriter &m_writer;
    int m_depth = 0;
};

} // namespace

void ObjectBinaryToText(TStream *input, TStream *output)
{
    // The whole text is built before anything is written, so a conversion that fails leaves the
    // output untouched. The inner scope destroys the reader first, which puts the input back
    // directly behind the root component.
    QString text;
    {
        TReader reader(input);
        BinaryToTextConverter converter(reader);
        text = converter.Run();
    }
    const QByteArray bytes = CodePageEncode(text, 1251);
    output->WriteBuffer(bytes.constData(), bytes.size());
}

void ObjectTextToBinary(TStream *input, TStream *output)
{
    // Takes the rest of the input stream in one go, so whatever follows the text is consumed too.
    // The parser reads its first token in its constructor and can raise an error there already.
    Parser parser(CodePageDecode(input->ReadRest(), 1251));
    TWriter writer(output);
    TextToBinaryConverter converter(parser, writer);
    converter.Run();
    // Hands over what the writer still buffers before the caller looks at the output.
    writer.FlushBuffer();
}

void ObjectResourceToText(TStream *input, TStream *output)
{
    // Leaves the input at the component data behind the resource header, where ObjectBinaryToText
    // expects to start.
    ReadResHeader(input);
    ObjectBinaryToText(input, output);
}

void ObjectTextToResource(TStream *input, TStream *output)
{
    // The resource header precedes the data but needs the class name from inside it, so the binary
    // is made in memory first.
    TMemoryStream binary;
    ObjectTextToBinary(input, &binary);
    // The resource is named after the root's class: skip "TPF0" and the prefix.
    binary.SetPosition(0);
    QString className;
    {
        TReader reader(&binary);
        reader.ReadSignature();
        TFilerFlags flags;
        int pos = 0;
        reader.ReadPrefix(flags, pos);
        className = reader.ReadStr();
    }
    qint64 fixup = 0;
    // The order matters: header, data, then FixupResourceHeader with the same fixup value, once
    // the data is in the output.
    WriteResourceHeader(output, className, fixup);
    output->WriteBuffer(binary.Memory(), binary.Size());
    FixupResourceHeader(output, fixup);
}

QString BinaryToText(const QByteArray &binary)
{
    TMemoryStream in(binary), out;
    ObjectBinaryToText(&in, &out);
    // Has to name the same code page ObjectBinaryToText encodes with, or characters above 127 come
    // back changed.
    return CodePageDecode(out.Bytes(), 1251);
}

QByteArray TextToBinary(const QString &text)
{
    TMemoryStream in(CodePageEncode(text, 1251)), out;
    ObjectTextToBinary(&in, &out);
    return out.Bytes();
}

// Looks at no more than 64 bytes and puts the position back, so the stream must be seekable and
// can be converted right afterwards. It is a guess from the opening bytes only; whether the rest
// is well formed shows during conversion.
TStreamOriginalFormat TestStreamFormat(TStream *stream)
{
    const qint64 pos = stream->Position();
    char head[64] = {};
    const qint64 n = stream->Read(head, sizeof head);
    stream->SetPosition(pos);
    if (n >= 4 && std::string_view(head, 4) == "TPF0") return sofBinary;
    // Both binary openings give sofBinary, so the result alone does not tell a caller which of the
    // two it has.
    if (n >= 3 && static_cast<unsigned char>(head[0]) == 0xFF && head[1] == 10 && head[2] == 0)
        return sofBinary;
    // Skips the same characters as the parser's SkipBlanks. The keyword has to lie within the 64
    // bytes read, so text behind a longer run of blanks is reported as unknown, as is an empty
    // stream.
    qint64 i = 0;
    while (i < n && static_cast<unsigned char>(head[i]) <= ' ') ++i;
    const QByteArray word = QByteArray(head + i, n - i).toLower();
    if (word.startsWith("object") || word.startsWith("inherited") || word.startsWith("inline"))
        return sofText;
    return sofUnknown;
}

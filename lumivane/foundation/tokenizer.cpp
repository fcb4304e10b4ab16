/*
 * Cuts a text into tokens in one forward pass. Scan does the work for both the normal and the raw
 * calls: it skips blanks, records the token's start and end offsets and stores its kind. The
 * readers then cut the source between those offsets or, for strings, return the value decoded
 * during the scan. The constructor already scans the first token, so a caller looks at the current
 * token before asking for the next, and each scan replaces the state of the one before.
 */
#include "lumivane/foundation/tokenizer.h"

namespace {

bool IsLetter(QChar c)
{
    // Only ASCII letters and the underscore count, so an accented letter outside a string becomes
    // a one-character token.
    const ushort u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
}

bool IsDigit(QChar c)
{
    const ushort u = c.unicode();
    return u >= '0' && u <= '9';
}

bool IsHexDigit(QChar c)
{
    const ushort u = c.unicode();
    return IsDigit(c) || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
}

} // namespace

TTokenizer::TTokenizer(const QString &text) : m_text(text)
{
    NextToken();
}

void TTokenizer::Error(const QString &message) const
{
    throw EParserError(QStringLiteral("%1 on line %2").arg(message).arg(m_line));
}

void TTokenizer::CheckLineLength()
{
    // The scanner reads through a fixed buffer: a line that does not fit it is refused.
    const int start = m_lineStart;
    // Each line is measured once, at its first token. The remembered start begins at -1, so the
    // first line, at offset 0, is measured too.
    if (start == m_checkedLineStart) return;
    m_checkedLineStart = start;
    int end = m_text.indexOf(QLatin1Char('\n'), start);
    if (end < 0) end = m_text.size();
    // The line feed is not counted but a carriage return is: 4095 characters pass, 4096 raise the
    // error.
    if (end - start >= kMaxLine) Error(QStringLiteral("Line too long"));
}

void TTokenizer::SkipBlanks()
{
    const int n = m_text.size();
    while (m_pos < n && m_text.at(m_pos).unicode() <= 32) {
        // Only the line feed advances the count, so a CR LF pair counts as one line.
        if (m_text.at(m_pos) == QLatin1Char('\n')) {
            ++m_line;
            m_lineStart = m_pos + 1;
        }
        ++m_pos;
    }
}

int TTokenizer::NextToken()
{
    return Scan(false);
}

int TTokenizer::NextCharToken()
{
    return Scan(true);
}

int TTokenizer::SkipLineComment()
{
    const int line = m_line;
    SkipBlanks();
    // A changed line number means the blanks ran past the line end, and the next token must not be
    // thrown away. Otherwise the position stops on the line feed, not after it, so that the next
    // SkipBlanks still counts it.
    if (m_line == line) {
        const int lf = m_text.indexOf(QLatin1Char('\n'), m_pos);
        m_pos = lf < 0 ? m_text.size() : lf;
    }
    return NextToken();
}

int TTokenizer::Scan(bool raw)
{
    SkipBlanks();
    const int n = m_text.size();
    m_tokenStart = m_pos;
    m_value.clear();
    if (m_pos >= n) {
        m_tokenEnd = m_pos;
        return m_token = tkEOF;
    }
    CheckLineLength();
    const QChar c = m_text.at(m_pos);
    if (raw) {
        ++m_pos;
        m_tokenEnd = m_pos;
        return m_token = c.unicode();
    }
    if (c == QLatin1Char('\'') || c == QLatin1Char('#')) {
        bool wide = false;
        // Quoted parts and "#" codes that touch form one token: 'a'#13'b' yields a, carriage
        // return, b.
        for (;;) {
            if (m_pos < n && m_text.at(m_pos) == QLatin1Char('\'')) {
                ++m_pos;
                for (;;) {
                    if (m_pos >= n || m_text.at(m_pos) == QLatin1Char('\n') ||
                        m_text.at(m_pos) == QLatin1Char('\r'))
                        Error(QStringLiteral("Invalid string constant"));
                    const QChar ch = m_text.at(m_pos++);
                    if (ch == QLatin1Char('\'')) {
                        // A doubled quote stands for one quote and the string goes on: 'it''s'
                        // decodes to it's.
                        if (m_pos < n && m_text.at(m_pos) == QLatin1Char('\'')) {
                            m_value += ch;
                            ++m_pos;
                            continue;
                        }
                        break;
                    }
                    m_value += ch;
                }
            } else if (m_pos < n && m_text.at(m_pos) == QLatin1Char('#')) {
                ++m_pos;
                uint code = 0;
                while (m_pos < n && IsDigit(m_text.at(m_pos))) {
                    code = code * 10 + (m_text.at(m_pos).unicode() - '0');
                    // Capping after every digit keeps the sum from overflowing: #70000 ends as
                    // 65535.
                    if (code > 0xFFFF) code = 0xFFFF;
                    ++m_pos;
                }
                // One code of 128 or more makes the whole token wide; characters typed between
                // quotes do not affect the kind.
                if (code >= 128) wide = true;
                m_value += QChar(static_cast<ushort>(code));
            } else {
                break;
            }
        }
        m_tokenEnd = m_pos;
        return m_token = wide ? tkWString : tkString;
    }
    if (c == QLatin1Char('$')) {
        ++m_pos;
        while (m_pos < n && IsHexDigit(m_text.at(m_pos))) ++m_pos;
        m_tokenEnd = m_pos;
        return m_token = tkInteger;
    }
    if (IsDigit(c)) {
        int kind = tkInteger;
        while (m_pos < n && IsDigit(m_text.at(m_pos))) ++m_pos;
        if (m_pos < n && m_text.at(m_pos) == QLatin1Char('.')) {
            kind = tkFloat;
            ++m_pos;
            while (m_pos < n && IsDigit(m_text.at(m_pos))) ++m_pos;
        } else if (m_pos < n &&
                   (m_text.at(m_pos) == QLatin1Char('E') || m_text.at(m_pos) == QLatin1Char('e'))) {
            kind = tkFloat;
            ++m_pos;
            while (m_pos < n &&
                   (IsDigit(m_text.at(m_pos)) || m_text.at(m_pos) == QLatin1Char('+') ||
                    m_text.at(m_pos) == QLatin1Char('-')))
                ++m_pos;
        }
        m_tokenEnd = m_pos;
        return m_token = kind;
    }
    if (IsLetter(c)) {
        ++m_pos;
        while (m_pos < n && (IsLetter(m_text.at(m_pos)) || IsDigit(m_text.at(m_pos)))) ++m_pos;
        m_tokenEnd = m_pos;
        return m_token = tkIdentifier;
    }
    // Blanks up to code 32 are already skipped, so this character code cannot collide with the
    // token kinds 0 to 5.
    ++m_pos;
    m_tokenEnd = m_pos;
    return m_token = c.unicode();
}

QString TTokenizer::TokenString() const
{
    if (m_token == tkString || m_token == tkWString) return m_value;
    return m_text.mid(m_tokenStart, m_tokenEnd - m_tokenStart);
}

double TTokenizer::TokenFloat() const
{
    const QString text = TokenString();
    bool ok = false;
    const double d = text.toDouble(&ok); // QString::toDouble always reads "." as the point
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return d;
}

bool TTokenizer::TokenSymbolIs(const QString &text) const
{
    // The kind is tested first, so a quoted string with the same letters does not match.
    return m_token == tkIdentifier && TokenString().compare(text, Qt::CaseInsensitive) == 0;
}

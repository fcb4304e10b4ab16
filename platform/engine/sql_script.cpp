#include "platform/engine/sql_script.h"

namespace {

bool IsIdentStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool IsIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

bool IsHexDigit(QChar c)
{
    return c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
}

// One token of the script: its kind and where it lies.
struct Token {
    enum Kind { End, Word, Text, Number, Char } kind = End;
    int start = 0;
    int end = 0;
};

class Scanner {
public:
    explicit Scanner(const QString &text) : m_text(text) {}

    int Pos() const { return m_pos; }
    bool AtCommentStart() const
    {
        return m_pos + 1 < m_text.size() && m_text[m_pos] == QLatin1Char('/') &&
               m_text[m_pos + 1] == QLatin1Char('*');
    }
    void SkipBlanks()
    {
        while (m_pos < m_text.size() && m_text[m_pos].unicode() <= 32) ++m_pos;
    }
    // Skips a comment that starts at the current position; the position is then after its
    // "*/" (or at the end of a comment left open).
    void SkipComment()
    {
        const int close = m_text.indexOf(QStringLiteral("*/"), m_pos + 2);
        m_pos = close < 0 ? int(m_text.size()) : close + 2;
    }
    Token Next()
    {
        Token t;
        t.start = m_pos;
        const int n = int(m_text.size());
        if (m_pos >= n) return t;
        const QChar c = m_text[m_pos];
        if (c == QLatin1Char('\'') || c == QLatin1Char('#')) {
            // Quoted parts and #code characters written together make one text.
            while (m_pos < n) {
                if (m_text[m_pos] == QLatin1Char('\'')) {
                    ++m_pos;
                    while (m_pos < n) {
                        if (m_text[m_pos] == QLatin1Char('\'')) {
                            if (m_pos + 1 < n && m_text[m_pos + 1] == QLatin1Char('\'')) {
                                m_pos += 2;
                                continue;
                            }
                            break;
                        }
                        ++m_pos;
                    }
                    if (m_pos < n) ++m_pos; // the closing quote
                } else if (m_text[m_pos] == QLatin1Char('#')) {
                    ++m_pos;
                    while (m_pos < n && m_text[m_pos].isDigit()) ++m_pos;
                } else {
                    break;
                }
            }
            t.kind = Token::Text;
        } else if (IsIdentStart(c)) {
            while (m_pos < n && IsIdentChar(m_text[m_pos])) ++m_pos;
            t.kind = Token::Word;
        } else if (c == QLatin1Char('$')) {
            ++m_pos;
            while (m_pos < n && IsHexDigit(m_text[m_pos])) ++m_pos;
            t.kind = Token::Number;
        } else if (c.isDigit()) {
            while (m_pos < n && (m_text[m_pos].isDigit() || m_text[m_pos] == QLatin1Char('.')))
                ++m_pos;
            t.kind = Token::Number;
        } else {
            ++m_pos;
            t.kind = Token::Char;
        }
        t.end = m_pos;
        return t;
    }

private:
    const QString &m_text;
    int m_pos = 0;
};

} // namespace

QStringList SplitSqlScript(const QString &script)
{
    const QString text = script.trimmed();
    QStringList statements;
    bool added = false;
    QChar terminator = QLatin1Char(';');
    QChar pending = terminator;

    Scanner scanner(text);
    QString collected;         // text of the statement before its last comment
    int statementStart = 0;    // where the rest of the statement's text starts
    int wordIndex = 0;         // tokens of the statement so far
    bool setTermWords = false; // the statement so far is "SET TERM"
    bool setsTerm = false;     // the statement is a SET TERM statement

    for (;;) {
        scanner.SkipBlanks();
        if (scanner.AtCommentStart()) {
            collected += text.mid(statementStart, scanner.Pos() - statementStart);
            scanner.SkipComment();
            statementStart = scanner.Pos();
            continue;
        }
        const Token t = scanner.Next();
        if (t.kind == Token::End) break;
        const QStringView tokenText = QStringView(text).mid(t.start, t.end - t.start);
        if (t.kind == Token::Char && tokenText[0] == terminator) {
            const QString statement =
                (collected + text.mid(statementStart, t.start - statementStart)).trimmed();
            if (setsTerm && pending != terminator) {
                terminator = pending;
            } else if (!statement.isEmpty()) {
                statements.append(statement);
                added = true;
            }
            collected.clear();
            statementStart = t.end;
            wordIndex = 0;
            setTermWords = false;
            setsTerm = false;
            continue;
        }
        if (wordIndex == 0)
            setTermWords = t.kind == Token::Word &&
                           tokenText.compare(QLatin1String("SET"), Qt::CaseInsensitive) == 0;
        else if (wordIndex == 1)
            setTermWords = setTermWords && t.kind == Token::Word &&
                           tokenText.compare(QLatin1String("TERM"), Qt::CaseInsensitive) == 0;
        else if (wordIndex == 2 && setTermWords && t.kind == Token::Char) {
            pending = tokenText[0];
            setsTerm = true;
        }
        ++wordIndex;
    }
    if (!added) return text.isEmpty() ? QStringList() : QStringList{text};
    // Text after the last terminator is the last statement (a SET TERM there changes nothing
    // that follows, so it is no statement).
    const QString rest = (collected + text.mid(statementStart)).trimmed();
    if (!rest.isEmpty() && !setsTerm) statements.append(rest);
    return statements;
}

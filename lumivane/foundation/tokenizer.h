#pragma once
// The scanner shared by the script language, the SQL script splitter and the SQL section codec:
// identifiers, strings, integers, floats and single characters, with line counting and the
// offset of every token in the source. Scanner faults raise EParserError "<what> on line <n>".

#include "platform/rtl/exceptions.h"

#include <QString>

/// Cuts a text into tokens. Token kinds: tkEOF, tkIdentifier, tkString, tkInteger, tkFloat,
/// tkWString; any other token is one character and its kind is that character's code.
class TTokenizer {
public:
    enum : int {
        tkEOF = 0,
        tkIdentifier = 1,
        tkString = 2,
        tkInteger = 3,
        tkFloat = 4,
        tkWString = 5
    };
    /// Longest line the scanner accepts (its buffer size).
    static constexpr int kMaxLine = 4096;

    /// Scans the first token at once; throws EParserError for a bad first token.
    explicit TTokenizer(const QString &text);
    virtual ~TTokenizer() = default;

    /// Kind of the current token.
    int Token() const { return m_token; }
    /// Scans the next token and returns its kind.
    int NextToken();
    /// Raw mode: after the blanks, the next character is the token whatever it is (0 at end).
    int NextCharToken();
    /// Skips the rest of the current line when the next token would still be on it, then scans.
    int SkipLineComment();

    /// 1-based line of the scan position.
    int LineNumber() const { return m_line; }
    /// Offset of the current token from the start of the text.
    int SourcePos() const { return m_tokenStart; }
    /// Decoded value for a string token (also a wide one), else the token's source text.
    QString TokenString() const;
    /// The same text; a string token's characters carry the codes written with "#".
    QString TokenWideString() const { return TokenString(); }
    /// The token text read with "." as the decimal point whatever the locale; throws
    /// EConvertError when it is no number ("1e").
    double TokenFloat() const;
    /// The current token is an identifier equal to the text, any case.
    bool TokenSymbolIs(const QString &text) const;

    /// Raises EParserError "%s on line %d" with the current line.
    [[noreturn]] void Error(const QString &message) const;

private:
    void SkipBlanks();
    int Scan(bool raw);
    void CheckLineLength();

    QString m_text;
    int m_pos = 0;
    int m_tokenStart = 0;
    int m_tokenEnd = 0;
    int m_line = 1;
    int m_lineStart = 0;
    int m_checkedLineStart = -1;
    int m_token = tkEOF;
    QString m_value; // decoded string value
};

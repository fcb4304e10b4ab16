#pragma once

#include <QChar>
#include <QString>

// Quoting and comparison of texts with the class library's rules.

// text in quote characters, quote characters inside doubled: AnsiQuotedStr("it's", '\'') is
// "'it''s'".
QString AnsiQuotedStr(const QString &text, QChar quote);
// AnsiQuotedStr with "'".
QString QuotedStr(const QString &text);
// Reads a quoted string starting at pos: when text[pos] is the quote, returns the text up to
// the closing quote with doubled quotes made single and moves pos past the closing quote (an
// unclosed string runs to the end). Otherwise returns "" and leaves pos.
QString AnsiExtractQuotedStr(const QString &text, qsizetype &pos, QChar quote);

// Case-insensitive comparison and equality (Unicode case folding).
int CompareText(const QString &s1, const QString &s2);
bool SameText(const QString &s1, const QString &s2);
inline int AnsiCompareText(const QString &s1, const QString &s2)
{
    return CompareText(s1, s2);
}
inline bool AnsiSameText(const QString &s1, const QString &s2)
{
    return SameText(s1, s2);
}

// Remove leading and/or trailing characters up to and including the blank (control characters
// and spaces), as the class library's Trim does.
QString Trim(const QString &text);
QString TrimLeft(const QString &text);
QString TrimRight(const QString &text);

#include "platform/rtl/string_utils.h"

namespace {

bool isTrimmed(QChar c)
{
    return c.unicode() <= 32;
}

} // namespace

QString AnsiQuotedStr(const QString &text, QChar quote)
{
    QString out;
    out.reserve(text.size() + 2);
    out.append(quote);
    for (QChar c : text) {
        out.append(c);
        if (c == quote) out.append(quote);
    }
    out.append(quote);
    return out;
}

QString QuotedStr(const QString &text)
{
    return AnsiQuotedStr(text, QLatin1Char('\''));
}

QString AnsiExtractQuotedStr(const QString &text, qsizetype &pos, QChar quote)
{
    const qsizetype n = text.size();
    if (pos < 0 || pos >= n || text.at(pos) != quote) return QString();
    QString out;
    qsizetype p = pos + 1;
    while (p < n) {
        if (text.at(p) == quote) {
            if (p + 1 < n && text.at(p + 1) == quote) {
                out.append(quote);
                p += 2;
                continue;
            }
            ++p;
            break;
        }
        out.append(text.at(p));
        ++p;
    }
    pos = p;
    return out;
}

int CompareText(const QString &s1, const QString &s2)
{
    return QString::compare(s1, s2, Qt::CaseInsensitive);
}

bool SameText(const QString &s1, const QString &s2)
{
    return QString::compare(s1, s2, Qt::CaseInsensitive) == 0;
}

QString Trim(const QString &text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && isTrimmed(text.at(b))) ++b;
    while (e > b && isTrimmed(text.at(e - 1))) --e;
    return text.mid(b, e - b);
}

QString TrimLeft(const QString &text)
{
    qsizetype b = 0;
    while (b < text.size() && isTrimmed(text.at(b))) ++b;
    return text.mid(b);
}

QString TrimRight(const QString &text)
{
    qsizetype e = text.size();
    while (e > 0 && isTrimmed(text.at(e - 1))) --e;
    return text.left(e);
}

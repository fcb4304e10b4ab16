#include "platform/db/edit_mask.h"

#include "platform/rtl/format_settings.h"

#include <QStringList>
#include <algorithm>

TEditMask::TEditMask(const QString &mask)
{
    Case caseConv = Case::None;
    qsizetype i = 0;
    if (mask.startsWith(QLatin1Char('!'))) {
        m_rightAlign = true;
        ++i;
    }
    for (; i < mask.size(); ++i) {
        const QChar c = mask[i];
        Slot s;
        s.caseConv = caseConv;
        switch (c.unicode()) {
            case ';': {
                // The two optional parts after the mask.
                const QStringList rest = mask.mid(i + 1).split(QLatin1Char(';'));
                m_saveLiterals = rest.value(0) != QLatin1String("0");
                if (rest.size() > 1 && !rest[1].isEmpty()) m_blank = rest[1][0];
                return;
            }
            case '\\':
                if (i + 1 < mask.size()) s.literal = mask[++i];
                m_slots.push_back(s);
                continue;
            case '>':
                if (i + 1 < mask.size() && mask[i + 1] == QLatin1Char('<')) {
                    caseConv = Case::None;
                    ++i;
                } else {
                    caseConv = Case::Upper;
                }
                continue;
            case '<':
                caseConv = Case::Lower;
                continue;
            case 'L':
                s.kind = Kind::Letter;
                s.required = true;
                break;
            case 'l':
                s.kind = Kind::Letter;
                break;
            case 'A':
                s.kind = Kind::AlphaNum;
                s.required = true;
                break;
            case 'a':
                s.kind = Kind::AlphaNum;
                break;
            case 'C':
                s.kind = Kind::Any;
                s.required = true;
                break;
            case 'c':
                s.kind = Kind::Any;
                break;
            case '0':
                s.kind = Kind::Digit;
                s.required = true;
                break;
            case '9':
                s.kind = Kind::Digit;
                break;
            case '#':
                s.kind = Kind::DigitSign;
                break;
            case ':':
                s.literal = FormatSettings().TimeSeparator;
                break;
            case '/':
                s.literal = FormatSettings().DateSeparator;
                break;
            case '_':
                s.literal = QLatin1Char(' ');
                break;
            default:
                s.literal = c;
                break;
        }
        m_slots.push_back(s);
    }
}

bool TEditMask::Accepts(const Slot &slot, QChar c) const
{
    switch (slot.kind) {
        case Kind::Letter:
            return c.isLetter();
        case Kind::AlphaNum:
            return c.isLetterOrNumber();
        case Kind::Any:
            return true;
        case Kind::Digit:
            return c.isDigit();
        case Kind::DigitSign:
            return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-');
        case Kind::Literal:
            return c == slot.literal;
    }
    return false;
}

// Bare characters placed into the character positions; missing ones are blanks (the first
// positions when the mask right-aligns). Extra characters are left off.
QString TEditMask::Spread(const QString &chars) const
{
    int positions = 0;
    for (const Slot &s : m_slots)
        if (s.kind != Kind::Literal) ++positions;
    const int skip = m_rightAlign ? std::max(0, positions - int(chars.size())) : 0;
    QString out;
    int pos = 0, used = 0;
    for (const Slot &s : m_slots) {
        if (s.kind == Kind::Literal) {
            out += s.literal;
            continue;
        }
        if (pos++ < skip || used >= chars.size())
            out += m_blank;
        else
            out += chars[used++];
    }
    return out;
}

QString TEditMask::Format(const QString &value, QChar blank) const
{
    if (m_slots.empty()) return value;
    QString t = m_saveLiterals ? value : Spread(value);
    QString out;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const Slot &s = m_slots[i];
        const QChar c = qsizetype(i) < t.size() ? t[qsizetype(i)] : m_blank;
        if (s.kind == Kind::Literal)
            out += s.literal;
        else
            out += c == m_blank || c == QLatin1Char(' ') ? blank : c;
    }
    return out;
}

bool TEditMask::ToValue(const QString &text, QString &value, int &errorPos) const
{
    value.clear();
    errorPos = -1;
    if (m_slots.empty()) {
        value = text;
        return true;
    }
    bool editForm = text.size() == qsizetype(m_slots.size());
    for (size_t i = 0; editForm && i < m_slots.size(); ++i)
        if (m_slots[i].kind == Kind::Literal && text[qsizetype(i)] != m_slots[i].literal)
            editForm = false;
    QString t = text;
    if (!editForm) {
        int positions = 0;
        for (const Slot &s : m_slots)
            if (s.kind != Kind::Literal) ++positions;
        if (text.size() > positions) {
            errorPos = positions;
            return false;
        }
        t = Spread(text);
    }
    QString saved;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const Slot &s = m_slots[i];
        QChar c = t[qsizetype(i)];
        if (s.kind == Kind::Literal) {
            saved += s.literal;
            continue;
        }
        if (c == m_blank || c == QLatin1Char(' ')) {
            if (s.required) {
                errorPos = int(i);
                return false;
            }
            saved += QLatin1Char(' ');
            continue;
        }
        if (!Accepts(s, c)) {
            errorPos = int(i);
            return false;
        }
        if (s.caseConv == Case::Upper) c = c.toUpper();
        if (s.caseConv == Case::Lower) c = c.toLower();
        saved += c;
        value += c;
    }
    if (m_saveLiterals) {
        while (saved.endsWith(QLatin1Char(' '))) saved.chop(1);
        value = saved;
    }
    return true;
}

bool TEditMask::IsBlank(const QString &editText) const
{
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i].kind == Kind::Literal) continue;
        const QChar c = qsizetype(i) < editText.size() ? editText[qsizetype(i)] : m_blank;
        if (c != m_blank && c != QLatin1Char(' ')) return false;
    }
    return true;
}

QString FormatMaskText(const QString &mask, const QString &value)
{
    return TEditMask(mask).Format(value, QLatin1Char(' '));
}

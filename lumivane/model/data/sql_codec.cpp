/*
 * Cuts a SELECT text into its top-level clauses and puts it together again. The TSQLCodec
 * constructor scans the text once: Scan records one section per clause keyword, collects the names
 * in FROM clauses, then fills in the bodies from the recorded positions. From then on SetOrderBy
 * and DeleteSection edit the section list, and Compose writes the text anew from the prefix and
 * that list. Text, Tables, Aliases and IsDistinct go on answering for the text as it was scanned.
 */
#include "lumivane/model/data/sql_codec.h"

#include "lumivane/foundation/tokenizer.h"

#include <algorithm>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Expects the word in upper case, since the comparison is case-sensitive. Scan asks it about
// unquoted words only, so a table named "LEFT" in double quotes is still collected.
bool IsJoinWord(const QString &upper)
{
    static const QStringList words = {QStringLiteral("INNER"), QStringLiteral("OUTER"),
                                      QStringLiteral("JOIN"),  QStringLiteral("RIGHT"),
                                      QStringLiteral("LEFT"),  QStringLiteral("ON")};
    return words.contains(upper);
}

// Answers 0 for a word that opens no clause by itself; the kinds start at 5, so 0 is free to mean
// none. GROUP, ORDER and FOR are left to Scan, which must see the second word first.
int SingleKeywordKind(const QString &upper)
{
    if (upper == QLatin1String("SELECT")) return skSelect;
    if (upper == QLatin1String("FROM")) return skFrom;
    if (upper == QLatin1String("WHERE")) return skWhere;
    if (upper == QLatin1String("HAVING")) return skHaving;
    if (upper == QLatin1String("UNION")) return skUnion;
    if (upper == QLatin1String("PLAN")) return skPlan;
    return 0;
}

// Ignores case when it looks for a duplicate and keeps the first spelling: Orders followed by
// ORDERS leaves just Orders.
void AddOnce(QStringList &list, const QString &word)
{
    if (!word.isEmpty() && !list.contains(word, Qt::CaseInsensitive)) list << word;
}

} // namespace

QString SQLSectionKeyword(int kind)
{
    switch (kind) {
        case skSelect:
            return QStringLiteral("SELECT");
        case skFrom:
            return QStringLiteral("FROM");
        case skWhere:
            return QStringLiteral("WHERE");
        case skGroupBy:
            return QStringLiteral("GROUP BY");
        case skHaving:
            return QStringLiteral("HAVING");
        case skUnion:
            return QStringLiteral("UNION");
        case skPlan:
            return QStringLiteral("PLAN");
        case skOrderBy:
            return QStringLiteral("ORDER BY");
        case skForUpdate:
            return QStringLiteral("FOR UPDATE");
        default:
            return QString();
    }
}

// ---- TSQLSections -------------------------------------------------------------------------------

TSQLSectionItem &TSQLSections::Add(int kind, int start, int keywordLength)
{
    return Insert(Count(), kind, start, keywordLength);
}

// The reference points into the vector, so it holds only until the next Add, Insert or Delete. The
// index may equal Count(), which appends; Add relies on that.
TSQLSectionItem &TSQLSections::Insert(int index, int kind, int start, int keywordLength)
{
    TSQLSectionItem item;
    item.Kind = kind;
    item.Start = start;
    item.KeywordLength = keywordLength;
    return *m_items.insert(m_items.begin() + index, item);
}

int TSQLSections::IndexOf(int kind) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_items[size_t(i)].Kind == kind) return i;
    return -1;
}

// ---- TSQLCodec ----------------------------------------------------------------------------------

TSQLCodec::TSQLCodec(const QString &text) : m_text(text.trimmed())
{
    // An empty text keeps a line count of 0. Otherwise the count is the line feeds plus one, so
    // two lines with one line feed between them give 2.
    if (m_text.isEmpty()) return;
    m_lineCount = int(m_text.count(QLatin1Char('\n'))) + 1;
    Scan();
}

void TSQLCodec::Scan()
{
    TTokenizer t(m_text);
    const int n = int(m_text.size());
    // Answers a null character outside the text, so looking one character ahead at the very end
    // matches nothing.
    const auto charAt = [&](int i) { return i >= 0 && i < n ? m_text.at(i) : QChar(); };
    int depth = 0;
    int clause = 0;
    // On between the two colons of ":alias:table": the first colon turns it on, so the next name
    // goes to the aliases; the second turns it off, so the name after it goes to the tables.
    bool colon = false;
    int token = t.Token();
    while (token != TTokenizer::tkEOF) {
        const int pos = t.SourcePos();
        QString word;       // a name: an identifier or a quoted identifier
        bool plain = false; // an unquoted identifier, so possibly a keyword
        if (token == '(') {
            ++depth;
        } else if (token == ')') {
            // Held at 0 or more: a stray ")" would otherwise make the depth negative, and every
            // later keyword would fail the test for depth 0.
            depth = std::max(0, depth - 1);
        } else if (token == ':') {
            colon = !colon;
        } else if (token == '-' && charAt(pos + 1) == QLatin1Char('-')) {
            t.NextToken(); // the second "-"
            token = t.SkipLineComment();
            continue;
        } else if (token == '/' && charAt(pos + 1) == QLatin1Char('*')) {
            t.NextCharToken(); // "*"
            // Reading starts after the opening star, so that star cannot also serve as the closing
            // one. A comment that is never closed runs to the end of the text, where the character
            // token is 0.
            for (int c = t.NextCharToken(); c != 0; c = t.NextCharToken()) {
                if (c == '*' && charAt(t.SourcePos() + 1) == QLatin1Char('/')) {
                    t.NextCharToken();
                    break;
                }
            }
        } else if (token == '"' || token == '[') {
            // A quoted identifier is a name whatever it spells; a doubled quote stands for one.
            const int close = token == '"' ? '"' : ']';
            // A name without its closing quote runs to the end of the text.
            int closeAt = n;
            for (int c = t.NextCharToken(); c != 0; c = t.NextCharToken()) {
                if (c != close) continue;
                if (close == '"' && charAt(t.SourcePos() + 1) == QLatin1Char('"')) {
                    t.NextCharToken();
                    continue;
                }
                closeAt = t.SourcePos();
                break;
            }
            word = m_text.mid(pos + 1, closeAt - pos - 1);
            if (close == '"') word.replace(QStringLiteral("\"\""), QStringLiteral("\""));
        } else if (token == TTokenizer::tkIdentifier) {
            word = t.TokenString();
            plain = true;
        }

        if (plain && depth == 0) {
            const QString upper = word.toUpper();
            int kind = SingleKeywordKind(upper);
            int end = pos + int(word.size());
            bool peeked = false;
            if (!kind && (upper == QLatin1String("GROUP") || upper == QLatin1String("ORDER") ||
                          upper == QLatin1String("FOR"))) {
                const QString second =
                    upper == QLatin1String("FOR") ? QStringLiteral("UPDATE") : QStringLiteral("BY");
                // Reading ahead moves the tokenizer, so word, pos and end were taken before. The
                // peeked flag remembers that the token now standing there has not been handled
                // yet.
                t.NextToken();
                peeked = true;
                if (t.TokenSymbolIs(second)) {
                    kind = upper == QLatin1String("GROUP")
                               ? skGroupBy
                               : (upper == QLatin1String("ORDER") ? skOrderBy : skForUpdate);
                    // The length covers the blanks between the words: GROUP at 20 and BY at 27
                    // give an end of 29 and a keyword length of 9.
                    end = t.SourcePos() + int(second.size());
                    peeked = false;
                }
            }
            if (kind) {
                // The end is a 0-based index just past the keyword, and Start is the same place
                // counted from 1. SELECT at 0 has end 6, so Start is 7 and the length 6.
                m_sections.Add(kind, end + 1, end - pos);
                clause = kind;
                colon = false;
                token = t.NextToken();
                continue;
            }
            // An unquoted DISTINCT anywhere in the SELECT clause at depth 0 sets the flag; the one
            // in COUNT(DISTINCT x) stands at depth 1 and does not.
            if (clause == skSelect && upper == QLatin1String("DISTINCT")) m_distinct = true;
            if (clause == skFrom && !IsJoinWord(upper)) AddOnce(colon ? m_aliases : m_tables, word);
            if (peeked) {
                token = t.Token(); // the word after GROUP, ORDER or FOR is looked at next
                continue;
            }
        } else if (!word.isEmpty() && depth == 0 && clause == skFrom) {
            // Quoted names skip the keyword and join word tests, whatever they spell.
            AddOnce(colon ? m_aliases : m_tables, word);
        }
        token = t.NextToken();
    }

    // Each body runs from just after its keyword to the next keyword.
    for (int i = 0; i < m_sections.Count(); ++i) {
        TSQLSectionItem &item = m_sections.Items(i);
        // In "SELECT a FROM t" the items start at 7 and 14 with lengths 6 and 4. The first body
        // runs from 6 to 14 - 1 - 4 = 9, which is " a " and trims to "a"; the last body runs to
        // the end of the text.
        const int from = item.Start - 1;
        int to = n;
        if (i + 1 < m_sections.Count()) {
            const TSQLSectionItem &next = m_sections.Items(i + 1);
            to = next.Start - 1 - next.KeywordLength;
        }
        item.Body = m_text.mid(from, to - from).trimmed();
    }
    if (m_sections.Count() > 0) {
        const TSQLSectionItem &first = m_sections.Items(0);
        m_prefix = m_text.left(first.Start - 1 - first.KeywordLength).trimmed();
    }
}

QString TSQLCodec::SectionText(int kind) const
{
    const int i = m_sections.IndexOf(kind);
    return i < 0 ? QString() : m_sections.Items(i).Body;
}

bool TSQLCodec::IsSelectStar() const
{
    return m_sections.IndexOf(skSelect) >= 0 && SectionText(skSelect) == QLatin1String("*");
}

// Edits only the section list; the text given to the constructor stays as it was. With several
// ORDER BY clauses the first one is replaced or removed.
QString TSQLCodec::SetOrderBy(const QString &orderBy)
{
    const int i = m_sections.IndexOf(skOrderBy);
    if (!orderBy.isEmpty()) {
        if (i >= 0) {
            m_sections.Items(i).Body = orderBy;
        } else {
            const int forUpdate = m_sections.IndexOf(skForUpdate);
            // Start 0 and the length 8 of "ORDER BY" are placeholders: positions matter only
            // during Scan, and Compose reads just Kind and Body.
            TSQLSectionItem &item = forUpdate >= 0 ? m_sections.Insert(forUpdate, skOrderBy, 0, 8)
                                                   : m_sections.Add(skOrderBy, 0, 8);
            item.Body = orderBy;
        }
    } else if (i >= 0) {
        m_sections.Delete(i);
    }
    return Compose();
}

// Keywords come out in the spelling of SQLSectionKeyword, so "group   by" becomes GROUP BY, while
// bodies keep their inner text. The line break after each body also keeps a closing "--" comment
// from swallowing the next keyword.
QString TSQLCodec::Compose() const
{
    QStringList parts;
    if (!m_prefix.isEmpty()) parts << m_prefix;
    for (int i = 0; i < m_sections.Count(); ++i) {
        const TSQLSectionItem &item = m_sections.Items(i);
        parts << SQLSectionKeyword(item.Kind) + kCrLf + item.Body;
    }
    return parts.join(kCrLf + kCrLf);
}

void TSQLCodec::DeleteSection(int kind, bool all)
{
    // Each deletion shifts the later indexes, so the kind is looked up again from the start.
    for (int i = m_sections.IndexOf(kind); i >= 0; i = m_sections.IndexOf(kind)) {
        m_sections.Delete(i);
        if (!all) break;
    }
}

QString ExtractOrderBy(const QString &sql)
{
    if (sql.trimmed().isEmpty()) return QString();
    return TSQLCodec(sql).SectionText(skOrderBy);
}

// The list is cleared before anything else, so an answer of false always comes with an empty list.
bool ExtractAliases(const QString &sql, QStringList &list)
{
    list.clear();
    if (sql.trimmed().isEmpty()) return false;
    list = TSQLCodec(sql).Aliases();
    return !list.isEmpty();
}

#pragma once
// TSQLCodec cuts the text of a SELECT query into its top-level clauses, so that a query node can
// read or replace its ORDER BY clause and list the database aliases its FROM clause names. It is
// a light scanner over TTokenizer, not a parser: clause keywords count only at parenthesis depth
// 0 and outside quoted identifiers ("..." and [...]) and comments (-- and /* */), so a
// sub-select or a function such as EXTRACT(YEAR FROM d) leaves the clauses alone. Whatever
// stands before the first clause keyword (a WITH clause) is kept when the text is composed again.
//
// A text the tokenizer cannot read (a string constant broken by a line end) raises EParserError.

#include <QString>
#include <QStringList>
#include <vector>

/// Clause kinds; the numbers are stored by the callers.
enum TSQLSectionKind : int {
    skSelect = 5,
    skFrom = 6,
    skWhere = 7,
    skGroupBy = 8,
    skHaving = 9,
    skUnion = 10,
    skPlan = 11,
    skOrderBy = 12,
    skForUpdate = 13
};

/// The keyword of a clause kind ("ORDER BY"); empty for another number.
QString SQLSectionKeyword(int kind);

/// One clause: its kind, where its body starts (1-based, just after the keyword), the length of
/// the keyword as written (the blanks between two words included) and its trimmed body.
struct TSQLSectionItem {
    int Kind = 0;
    int Start = 0;
    int KeywordLength = 0;
    QString Body;
};

/// The clauses of a text in text order.
class TSQLSections {
public:
    int Count() const { return int(m_items.size()); }
    TSQLSectionItem &Items(int index) { return m_items.at(size_t(index)); }
    const TSQLSectionItem &Items(int index) const { return m_items.at(size_t(index)); }
    TSQLSectionItem &Add(int kind, int start, int keywordLength);
    TSQLSectionItem &Insert(int index, int kind, int start, int keywordLength);
    void Delete(int index) { m_items.erase(m_items.begin() + index); }
    /// Index of the first clause of the kind, -1 when there is none.
    int IndexOf(int kind) const;

private:
    std::vector<TSQLSectionItem> m_items;
};

class TSQLCodec {
public:
    /// Scans the text at once; an empty text gives no clauses.
    explicit TSQLCodec(const QString &text);

    /// The trimmed text.
    const QString &Text() const { return m_text; }
    const TSQLSections &Sections() const { return m_sections; }
    /// The body of the first clause of the kind; empty when there is none.
    QString SectionText(int kind) const;
    /// The SELECT body is exactly "*".
    bool IsSelectStar() const;
    /// DISTINCT stands at the start of the top-level SELECT clause.
    bool IsDistinct() const { return m_distinct; }
    /// A non-empty text becomes the body of the ORDER BY clause (a new clause goes before FOR
    /// UPDATE, else last); an empty text removes the first ORDER BY clause. Answers Compose().
    QString SetOrderBy(const QString &orderBy);
    /// The text before the first clause (when any), then every clause as its keyword, CR LF and
    /// its body; the parts joined by CR LF CR LF.
    QString Compose() const;
    /// Removes the first clause of the kind, or every one.
    void DeleteSection(int kind, bool all);
    /// The table words of the FROM clause, each once, in order of appearance.
    const QStringList &Tables() const { return m_tables; }
    /// The alias words of the FROM clause (written ":alias:table"), each once.
    const QStringList &Aliases() const { return m_aliases; }
    /// Lines of the trimmed text.
    int LineCount() const { return m_lineCount; }

private:
    void Scan();

    QString m_text;
    QString m_prefix; // text before the first clause keyword
    TSQLSections m_sections;
    bool m_distinct = false;
    int m_lineCount = 0;
    QStringList m_tables;
    QStringList m_aliases;
};

/// The ORDER BY body of a query text (empty for an empty text).
QString ExtractOrderBy(const QString &sql);
/// Fills the list with the alias names of the FROM clause; true when there are any.
bool ExtractAliases(const QString &sql, QStringList &list);

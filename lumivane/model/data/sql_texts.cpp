/*
 * Builds SQL and filter texts from data sets and reads such texts back. Word searches go through
 * wordPositions, which passes over quoted parts and comments. Field values become text in
 * InvariantFieldText, from which the filter conditions (names in square brackets) and the SQL
 * conditions (names filled into a format) are made. The statement builders join select list, FROM,
 * WHERE and ORDER BY for a table, while BuildDistinctSQL reworks the text of a query.
 * LocateByCondition takes a condition text apart again to find its record.
 */
#include "lumivane/model/data/sql_texts.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/data/data_sets.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/engine/database.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/sql_driver.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/string_utils.h"
#include "platform/rtl/strings.h"

#include <QDate>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRandomGenerator>
#include <QVariantList>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// The start of every whole word `word` (any case) outside quoted texts, quoted names and
// comments.
QList<qsizetype> wordPositions(const QString &text, const QString &word)
{
    QList<qsizetype> found;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            ++i;
            while (i < n) {
                if (text[i] == close) {
                    // A doubled quote stands for one quote inside the text, so 'it''s' is passed
                    // over as a whole. A closing "]" has no doubled form here.
                    if (close != QLatin1Char(']') && i + 1 < n && text[i + 1] == close) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            // Steps past the closing quote. For an unclosed text it goes beyond the end, which
            // also stops the outer loop.
            ++i;
        } else if (c == QLatin1Char('-') && i + 1 < n && text[i + 1] == QLatin1Char('-')) {
            while (i < n && text[i] != QLatin1Char('\n')) ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && text[i + 1] == QLatin1Char('*')) {
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (isWordChar(c)) {
            // The whole run of word characters is taken before comparing, so a search for "from"
            // does not match from_date. Parentheses are not looked at: words in a sub-select are
            // found as well.
            const qsizetype start = i;
            while (i < n && isWordChar(text[i])) ++i;
            if (QStringView(text).mid(start, i - start).compare(word, Qt::CaseInsensitive) == 0)
                found << start;
        } else {
            ++i;
        }
    }
    return found;
}

// Answers -1 when the word does not occur, which callers test before cutting the text.
qsizetype lastWord(const QString &text, const QString &word)
{
    const QList<qsizetype> found = wordPositions(text, word);
    return found.isEmpty() ? -1 : found.last();
}

bool isTextField(const TField *field)
{
    const TFieldType t = field->DataType();
    return t == ftString || t == ftFixedChar || t == ftWideString;
}

// Decides between 'text' and bare text in QuotedFieldValue. Wider than isTextField, which covers
// just the types where an empty text can stand beside null.
bool isQuotedType(TFieldType t)
{
    switch (t) {
        case ftString:
        case ftBoolean:
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftTimeStamp:
        case ftFixedChar:
        case ftWideString:
            return true;
        default:
            return false;
    }
}

// A database server rather than a folder of table files.
bool isServerDataSet(TDataSet *dataSet)
{
    auto *db = dynamic_cast<TDBDataSet *>(dataSet);
    return db && db->Database() && db->Database()->IsSQLBased();
}

QString providerTableName(TDataSet *dataSet)
{
    if (auto *table = dynamic_cast<TTable *>(dataSet)) return table->TableName();
    return QString();
}

// A name in double quotes, its double quotes doubled.
QString doubleQuoted(const QString &name)
{
    return AnsiQuotedStr(name, QLatin1Char('"'));
}

QString timeText(const QTime &t)
{
    // Milliseconds are written only when there are some: 08:05:09, but 08:05:09.250.
    return t.toString(t.msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
}

// Strips leading and trailing "(" and ")".
QString stripParens(const QString &text)
{
    // Takes off every parenthesis at either end, paired or not: "((A = 1) )" stops at the inner
    // blank and leaves "A = 1) ".
    qsizetype from = 0, to = text.size();
    auto paren = [](QChar c) { return c == QLatin1Char('(') || c == QLatin1Char(')'); };
    while (from < to && paren(text[from])) ++from;
    while (to > from && paren(text[to - 1])) --to;
    return text.mid(from, to - from);
}

} // namespace

// ---- TDataSetLinkInfo --------------------------------------------------------------------------

TDataSetLinkInfo::TDataSetLinkInfo(TDataSet *dataSet) : m_dataSet(dataSet)
{
    if (!dataSet) return;
    dataSet->GetDetailLinkFields(m_masters, m_details);
    const int masters = int(m_masters.size());
    // Master and detail fields normally have to pair up one to one. A TMyQuery counts as linked as
    // soon as it has master fields, even when the detail fields differ in number.
    if (masters == int(m_details.size()) ||
        (dynamic_cast<TMyQuery *>(dataSet) != nullptr && masters > 0))
        m_pairCount = masters;
}

TDataSetLinkInfo::~TDataSetLinkInfo() = default;

TDataSet *TDataSetLinkInfo::MasterDataSet() const
{
    return HasLink() ? m_masters.front()->DataSet() : nullptr;
}

TStringList &TDataSetLinkInfo::DetailNames()
{
    // Built on the first call and kept, with each field attached to its name as the object.
    if (!m_detailNames) {
        m_detailNames = std::make_unique<TStringList>();
        for (TField *f : m_details) m_detailNames->AddObject(f->FieldName(), f);
    }
    return *m_detailNames;
}

TStringList &TDataSetLinkInfo::Pairs()
{
    if (!m_pairs) {
        m_pairs = std::make_unique<TStringList>();
        // Bounded by the detail fields too, since a TMyQuery may have fewer of them: two masters
        // and one detail field give a single pair.
        for (int i = 0; i < m_pairCount && size_t(i) < m_details.size(); ++i)
            m_pairs->Add(m_masters[size_t(i)]->FieldName() + QLatin1Char('=') +
                         m_details[size_t(i)]->FieldName());
    }
    return *m_pairs;
}

// ---- master links ------------------------------------------------------------------------------

bool DataSetHasMasterLink(TDataSet *dataSet)
{
    return TDataSetLinkInfo(dataSet).HasLink();
}

TDataSet *GetLinkMasterDataSet(TDataSet *dataSet)
{
    return TDataSetLinkInfo(dataSet).MasterDataSet();
}

void GetDetailLinkNames(TDataSet *dataSet, TStrings *list)
{
    TDataSetLinkInfo info(dataSet);
    // The names are copied, as the list inside info ends with this function.
    list->Assign(info.DetailNames());
}

QString GetDetailLinkNamesText(TDataSet *dataSet)
{
    TDataSetLinkInfo info(dataSet);
    QStringList names;
    for (int i = 0; i < info.DetailNames().Count(); ++i) names << info.DetailNames().Strings(i);
    return names.join(QLatin1Char(';'));
}

// Empty without a link. Otherwise the detail names are compared with the values of the master's
// current record.
QString MasterLinkCondition(TDataSet *dataSet)
{
    TDataSetLinkInfo info(dataSet);
    if (!info.HasLink()) return QString();
    return MasterCondition(info.MasterFields(), info.DetailFields());
}

// ---- formats -----------------------------------------------------------------------------------

QString TableAliasFormat(TDataSet *dataSet)
{
    // Table files are named in quotes because a name such as orders.db holds a dot. For a server
    // FillRefFormat adds quotes only where a name needs them.
    return isServerDataSet(dataSet) ? QStringLiteral("%s %s") : QStringLiteral("\"%s\" %s");
}

QString FieldRefFormat(TDataSet *dataSet)
{
    return isServerDataSet(dataSet) ? QStringLiteral("%s.%s") : QStringLiteral("%s.\"%s\"");
}

// Fills at most two "%s" marks from left to right; a further one is copied as it stands. The
// values go straight to the result and are not searched for marks. With "t" and "Order No" both
// "%s.%s" and "%s.\"%s\"" give t."Order No": the first gets its quotes here, the second already
// has them.
QString FillRefFormat(const QString &format, const QString &first, const QString &second)
{
    const QString args[2] = {first, second};
    int next = 0;
    QString result;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == QLatin1Char('%') && i + 1 < format.size() &&
            format[i + 1] == QLatin1Char('s') && next < 2) {
            const QString &arg = args[next++];
            // The mark must have a quote directly on both sides. Then only the quotes inside the
            // name are doubled, as a second pair around it would break the name.
            const bool inQuotes = i > 0 && format[i - 1] == QLatin1Char('"') &&
                                  i + 2 < format.size() && format[i + 2] == QLatin1Char('"');
            if (inQuotes) {
                QString doubled = arg;
                doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
                result += doubled;
            } else {
                result += IsValidIdent(arg) ? arg : doubleQuoted(arg);
            }
            // Steps over the "s" of the mark.
            ++i;
        } else {
            result += format[i];
        }
    }
    return result;
}

// The path and last extension go, the rest is cut to 15 characters and leading underscores are
// removed: a file orders.db may give orders42. The number from 0 to 99 is random, so a statement
// has to call this once and use the same alias throughout.
QString MakeTableAlias(const QString &tableName)
{
    QString alias = MakeIdentifier(QFileInfo(tableName).completeBaseName()).left(15);
    while (alias.startsWith(QLatin1Char('_'))) alias.remove(0, 1);
    if (alias.isEmpty()) alias = QStringLiteral("t");
    return alias + QString::number(QRandomGenerator::global()->bounded(100));
}

// ---- values and conditions -------------------------------------------------------------------------

QString QuoteIdent(const QString &name)
{
    // Square brackets are the form for filter conditions: Order No becomes [Order No].
    // LocateByCondition removes them again.
    return IsValidIdent(name) ? name : QLatin1Char('[') + name + QLatin1Char(']');
}

// Writes dates, times and numbers the same way whatever the user's regional settings, so the text
// can stand in a statement. A null field gives an empty text, which the callers turn into a null
// test or NULL.
QString InvariantFieldText(const TField *field)
{
    if (field->IsNull()) return QString();
    switch (field->DataType()) {
        case ftDate:
            return DateTimeToQDate(field->AsDateTime()).toString(QStringLiteral("yyyy-MM-dd"));
        case ftTime:
            return timeText(DateTimeToQDateTime(field->AsDateTime()).time());
        case ftDateTime:
        case ftTimeStamp: {
            const QDateTime dt = DateTimeToQDateTime(field->AsDateTime());
            return dt.date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
                   timeText(dt.time());
        }
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint:
            return QString::number(field->Value().toLongLong());
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftFMTBcd:
            // The fewest digits that still read back as the same number: 0.1 stays 0.1.
            return QString::number(field->AsFloat(), 'g', QLocale::FloatingPointShortest);
        default:
            return field->AsString();
    }
}

QString QuotedFieldValue(const TField *field, const QString &text, const QString &quoteChar)
{
    // A null value is written as NULL: an empty text would break the statement, and '' is a
    // value of its own.
    if (text.isEmpty() && field->IsNull()) return QStringLiteral("NULL");
    // A text passed in replaces the field's own value, but the field type still decides about
    // quotes. A text field holding O'Brien gives 'O''Brien', an integer field holding 42 gives 42.
    const QString value = text.isEmpty() ? InvariantFieldText(field) : text;
    if (!isQuotedType(field->DataType())) return value;
    const QString trimmed = quoteChar.trimmed();
    // Only the first character after trimming counts, and a blank quoteChar means the single
    // quote.
    const QChar quote = trimmed.isEmpty() ? QLatin1Char('\'') : trimmed[0];
    return AnsiQuotedStr(value, quote);
}

// For a text field null and the empty text count as the same, so both are tested. The "or" is not
// enclosed as a whole; joinableCondition does that before an "and" is added.
QString NullCondition(const QString &name, const TField *field)
{
    const QString ident = QuoteIdent(name.isEmpty() ? field->FieldName() : name);
    if (isTextField(field)) return QStringLiteral("(%1 IS NULL) or (%1 = '')").arg(ident);
    return QStringLiteral("(%1 IS NULL)").arg(ident);
}

QString FieldEqualsCondition(const QString &name, const TField *field, const QString &value,
                             bool prefix)
{
    // An empty value asks for records without a value, not for an empty comparison.
    if (value.isEmpty()) return NullCondition(name, field);
    QString v = value;
    // No stored text can be longer than the field, so the value is cut to its size. With size 5,
    // "ABCDEFG" becomes 'ABCDE' and takes no star, because it already fills the field.
    if (dynamic_cast<const TStringField *>(field) && field->Size() > 0 &&
        v.size() > field->Size()) {
        v = v.left(field->Size());
        prefix = false;
    }
    // The star inside the quotes asks for a match on the beginning: NAME = 'Sm*'.
    if (prefix) v += QLatin1Char('*');
    return QuoteIdent(name.isEmpty() ? field->FieldName() : name) + QStringLiteral(" = ") +
           QuotedStr(v);
}

// The end day is left out, so times during the last wanted day still match: for the whole of March
// pass the first of March and the first of April.
QString DateRangeCondition(const QString &name, const QDate &start, const QDate &end)
{
    const QString ident = QuoteIdent(name);
    const QString format = QStringLiteral("yyyy-MM-dd");
    return QStringLiteral("%1 >= '%2' and %1 < '%3'")
        .arg(ident, start.toString(format), end.toString(format));
}

namespace {

// A condition joined with others by " and ": the "or" of a text field's null test is put in
// parentheses, or the "and" around it would bind its halves to the neighbouring conditions.
QString joinableCondition(const QString &name, const TField *field, const QString &value)
{
    const QString condition = FieldEqualsCondition(name, field, value);
    return value.isEmpty() && isTextField(field) ? QLatin1Char('(') + condition + QLatin1Char(')')
                                                 : condition;
}

} // namespace

// Names every given field with its current value, joined by "and"; LocateByCondition can read the
// result.
QString RecordCondition(const std::vector<TField *> &fields)
{
    QString text;
    for (TField *f : fields)
        AppendAnd(text, joinableCondition(f->FieldName(), f, InvariantFieldText(f)));
    return text;
}

// Pairs the fields by position and ignores surplus ones on either side. A master value 7 for the
// detail field CUST_ID gives CUST_ID = '7'; a null master value gives the null test of the detail
// field.
QString MasterCondition(const std::vector<TField *> &masterFields,
                        const std::vector<TField *> &detailFields)
{
    QString text;
    const size_t n = std::min(masterFields.size(), detailFields.size());
    for (size_t i = 0; i < n; ++i)
        AppendAnd(text, joinableCondition(detailFields[i]->FieldName(), detailFields[i],
                                          InvariantFieldText(masterFields[i])));
    return text;
}

// Null needs IS NULL, as "= NULL" matches no record in SQL. Unlike NullCondition it does not treat
// an empty text as null.
QString AliasedFieldCondition(const QString &format, const QString &alias, const TField *field)
{
    const QString condition = field->IsNull() ? QStringLiteral("IS NULL")
                                              : QStringLiteral("= ") + QuotedFieldValue(field);
    return FillRefFormat(format, alias, field->FieldName()) + QLatin1Char(' ') + condition;
}

// ---- statements --------------------------------------------------------------------------------------

void BuildSelectList(TDataSet *dataSet, TStrings *lines, const QString &alias)
{
    lines->Add(QStringLiteral("select"));
    const QString a = alias.isEmpty() ? providerTableName(dataSet) : alias;
    const QString format = FieldRefFormat(dataSet);
    // The references are collected first, so the last one gets no comma even when calculated
    // fields, which the table does not store, follow it.
    QStringList refs;
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        TField *f = dataSet->Fields().Fields(i);
        if (!f->Calculated()) refs << FillRefFormat(format, a, f->FieldName());
    }
    for (qsizetype i = 0; i < refs.size(); ++i)
        lines->Add(i + 1 < refs.size() ? refs[i] + QLatin1Char(',') : refs[i]);
}

void AddWhereLines(TDataSet *dataSet, TStrings *lines, const QStringList &names,
                   const QString &alias)
{
    // The values come from the current record, so the data set has to be open.
    if (!dataSet->Active() || names.isEmpty()) return;
    const QString format = FieldRefFormat(dataSet);
    lines->Add(QStringLiteral("where ( "));
    for (qsizetype i = 0; i < names.size(); ++i) {
        TField *field = dataSet->FieldByName(names[i]);
        const bool last = i + 1 == names.size();
        // Two names A and B give "where ( ", "( t.A = 1 ) AND" and "( t.B = 2 ) )"; the last line
        // closes the outer parenthesis. Both parts go in through one arg call, so a "%2" inside a
        // field value is not taken for a mark.
        lines->Add(QStringLiteral("( %1 ) %2")
                       .arg(AliasedFieldCondition(format, alias, field),
                            last ? QStringLiteral(")") : QStringLiteral("AND")));
    }
}

void BuildTableSelect(TDataSet *dataSet, TStrings *lines, const QStringList &names)
{
    if (!dataSet->Active()) return;
    const QString table = providerTableName(dataSet);
    // Made once and handed to all three parts, since another call could give a different number.
    const QString alias = MakeTableAlias(table);
    BuildSelectList(dataSet, lines, alias);
    lines->Add(QStringLiteral("FROM ") + FillRefFormat(TableAliasFormat(dataSet), table, alias));
    AddWhereLines(dataSet, lines, names, alias);
}

void TableToSQL(TTable *table, TStrings *lines)
{
    if (!table->Active()) return;
    QStringList names;
    TDataSetLinkInfo info(table);
    // Only a detail table is restricted, to the records of its current master; without a link the
    // names stay empty and no WHERE is written.
    if (info.HasLink())
        for (int i = 0; i < info.DetailNames().Count(); ++i) names << info.DetailNames().Strings(i);
    BuildTableSelect(table, lines, names);
    if (!table->IndexFieldNames().isEmpty()) {
        lines->Add(QStringLiteral("ORDER BY"));
        QString order = table->IndexFieldNames();
        // Index fields are separated by semicolons, SQL columns by commas: "CITY;NAME" becomes
        // "CITY,NAME".
        order.replace(QLatin1Char(';'), QLatin1Char(','));
        lines->Add(order);
    }
}

// Adds lines only for an open TTable, so SaveDataSetSQL writes an empty file for other data sets.
void DataSetToSQL(TDataSet *dataSet, TStrings *lines)
{
    if (auto *table = dynamic_cast<TTable *>(dataSet)) TableToSQL(table, lines);
}

void SaveDataSetSQL(const QString &fileName, TDataSet *dataSet)
{
    TStringList lines;
    DataSetToSQL(dataSet, &lines);
    lines.SaveToFile(fileName);
}

bool IsSelectText(const QString &text)
{
    // Looks at the first six characters after leading blanks; a text that opens with a comment or
    // WITH is not taken as a select.
    return text.trimmed().left(6).compare(QLatin1String("select"), Qt::CaseInsensitive) == 0;
}

QString ReplaceParamsWithValues(TDataSet *dataSet, const QString &sql)
{
    QHash<QString, const TField *> fields;
    for (QString name : ParseSqlParams(sql).ParamNames) {
        while (name.endsWith(QLatin1Char('\''))) name.chop(1);
        // Keyed in upper case, so :custno and :CustNo find the same field of the data set.
        fields.insert(name.toUpper(), dataSet->FieldByName(name));
    }
    if (fields.isEmpty()) return sql;
    // One pass over the text: values put in are never read again as parameters.
    QString result;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        // Quoted parts are copied as they are, so a colon inside them starts no parameter. A
        // doubled quote reads as the end of one part and the start of the next, with the same
        // result.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype start = i++;
            while (i < n && sql[i] != c) ++i;
            ++i;
            result += sql.mid(start, i - start);
        } else if (c == QLatin1Char(':') && i + 1 < n && isWordChar(sql[i + 1]) &&
                   (i == 0 || sql[i - 1] != QLatin1Char(':'))) {
            qsizetype end = i + 1;
            while (end < n && isWordChar(sql[end])) ++end;
            const QString name = sql.mid(i + 1, end - i - 1);
            const auto it = fields.constFind(name.toUpper());
            // A name without a field is copied back together with its colon.
            result += it == fields.constEnd() ? sql.mid(i, end - i) : QuotedFieldValue(*it);
            i = end;
        } else {
            result += c;
            ++i;
        }
    }
    return result;
}

// Cuts at the last WHERE, and whatever follows it, such as ORDER BY, goes too. A text without
// WHERE comes back unchanged.
QString CutAtWhere(const QString &sql)
{
    const qsizetype where = lastWord(sql, QStringLiteral("WHERE"));
    if (where < 0) return sql;
    QString text = sql.left(where);
    while (!text.isEmpty() &&
           (text.back() == QLatin1Char(' ') || text.back() == QLatin1Char('\r') ||
            text.back() == QLatin1Char('\n')))
        text.chop(1);
    return text;
}

// The index counts from 0. The list runs from the first SELECT to the last FROM; when either is
// missing, or the index is past the end, the answer is empty.
QString SelectItem(int index, const QString &sql)
{
    if (index < 0) return QString();
    const QList<qsizetype> selects = wordPositions(sql, QStringLiteral("select"));
    const qsizetype from = lastWord(sql, QStringLiteral("from"));
    if (selects.isEmpty() || from < 0 || from < selects.first()) return QString();
    const qsizetype start = selects.first() + 6;
    QString list = sql.mid(start, from - start);
    list.replace(QLatin1String(", "), QLatin1String(","));
    QStringList items;
    QString current;
    for (QChar c : list) {
        // Line breaks separate items as commas do, and blank pieces are dropped. A list with one
        // item per line, each ending in a comma, therefore gives one item per line.
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char(',') ||
            c == QLatin1Char(';')) {
            if (!current.trimmed().isEmpty()) items << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.trimmed().isEmpty()) items << current;
    if (index >= items.size()) return QString();
    QString item = items[index];
    if (index == 0) {
        const QList<qsizetype> distinct = wordPositions(item, QStringLiteral("distinct"));
        // Removed from back to front, so the positions found earlier stay valid; 8 is the length
        // of "distinct". The item "distinct CITY" gives CITY.
        for (qsizetype k = distinct.size() - 1; k >= 0; --k) item.remove(distinct[k], 8);
    }
    return item.trimmed();
}

// Keeps the FROM part of a query, or names the table of a TTable, and selects just this field.
// Other data sets, and a query without FROM, give an empty text.
QString BuildDistinctSQL(TField *field, bool withMaster)
{
    TDataSet *dataSet = field->DataSet();
    QString text = QStringLiteral("select distinct ");
    if (auto *query = dynamic_cast<TQuery *>(dataSet)) {
        QString sql = query->SQL().Text();
        while (sql.endsWith(QLatin1Char('\n')) || sql.endsWith(QLatin1Char('\r'))) sql.chop(1);
        const qsizetype from = lastWord(sql, QStringLiteral("from"));
        if (from < 0) return QString();
        // FieldNo counts from 1, SelectItem from 0. The item is taken from the query text because
        // there it may be an expression or carry a table alias; the field name is the fallback.
        QString item = SelectItem(field->FieldNo() - 1, sql);
        if (item.isEmpty()) item = field->FieldName();
        text += item + kCrLf + sql.mid(from);
        if (withMaster) {
            // With the master, its current values replace the parameters; without it the WHERE
            // clause is cut off, and any parameters in it go as well.
            if (TDataSet *master = GetLinkMasterDataSet(query))
                text = ReplaceParamsWithValues(master, text);
        } else {
            text = CutAtWhere(text);
        }
        return text;
    }
    if (auto *table = dynamic_cast<TTable *>(dataSet)) {
        // For a file table customer.db and the field City the text is: select distinct t."City",
        // then on the next line: from "customer.db" t.
        text += FillRefFormat(FieldRefFormat(table), QStringLiteral("t"), field->FieldName());
        text += kCrLf + QStringLiteral("from ") +
                FillRefFormat(TableAliasFormat(table), table->TableName(), QStringLiteral("t"));
        TDataSetLinkInfo info(table);
        if (withMaster && info.HasLink()) {
            QStringList names;
            for (int i = 0; i < info.DetailNames().Count(); ++i)
                names << info.DetailNames().Strings(i);
            TStringList lines;
            AddWhereLines(table, &lines, names, QStringLiteral("t"));
            QStringList where;
            for (int i = 0; i < lines.Count(); ++i) where << lines.Strings(i);
            if (!where.isEmpty()) text += kCrLf + where.join(kCrLf);
        }
        return text;
    }
    return QString();
}

// ---- locating by a condition text ---------------------------------------------------------------

void SplitAndConditions(const QString &text, QStringList &list)
{
    list.clear();
    qsizetype start = 0;
    // An AND inside a quoted value or a bracketed name does not split. "A = 1 and B = 2" gives two
    // items; a text without AND gives itself as the one item.
    for (qsizetype at : wordPositions(text, QStringLiteral("AND"))) {
        list << text.mid(start, at - start).trimmed();
        start = at + 3;
    }
    list << text.mid(start).trimmed();
}

// Reads texts of the form RecordCondition writes. Names and values are gathered in step, one pair
// per condition, and handed to Locate together.
bool LocateByCondition(TDataSet *dataSet, const QString &text)
{
    if (text.trimmed().isEmpty()) return false;
    QStringList parts;
    SplitAndConditions(text, parts);
    QStringList names;
    QVariantList values;
    for (const QString &raw : parts) {
        // The null test of a text field turns into "NAME IS NULL) or (NAME = ''". The name is then
        // cut before " IS NULL", so the rest does no harm. A parenthesis inside a quoted value
        // stays, because the quote stands outside it.
        const QString part = stripParens(raw);
        QString name, value;
        const qsizetype isNull = part.indexOf(QLatin1String(" IS NULL"), 0, Qt::CaseInsensitive);
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        // "(NAME IS NULL) or (NAME = '')", the null test of a text field, is one null value.
        if (isNull >= 0 && (eq < 0 || isNull < eq)) {
            name = part.left(isNull).trimmed();
            values << QVariant();
        } else {
            SplitAtDelimiter(part, QStringLiteral("="), name, value);
            values << QVariant(DequoteStr(value, QLatin1Char('\'')));
        }
        name.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        names << name;
    }
    // Locate takes a plain value for one field and a list for several.
    const QVariant keyValues = values.size() > 1 ? QVariant(values) : values.first();
    return dataSet->Locate(names.join(QLatin1Char(';')), keyValues, {});
}

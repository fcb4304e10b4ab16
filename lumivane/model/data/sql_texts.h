#pragma once
// SQL statements and data set filter conditions built as text: conditions that pick a record
// like the current one, the condition of a master link, the select statement that reproduces a
// table, the "select distinct" statement behind value lists, and locating a record again from a
// condition text.
//
// Every value written into a text is quoted with its quote characters doubled, and dates, times
// and numbers are written in one fixed form whatever the user's locale ("2024-03-05",
// "13:45:00", "2024-03-05 13:45:00.250", "1234.5"): the database and the filter parser read
// them back the same on every machine.

#include "platform/classes/persistent.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QDate;
class TDataSet;
class TField;
class TStrings;
class TStringList;
class TTable;

/// A snapshot of a data set's master link, made for one use.
class TDataSetLinkInfo : public TPersistent {
public:
    explicit TDataSetLinkInfo(TDataSet *dataSet);
    ~TDataSetLinkInfo() override;

    /// The number of master/detail pairs: the master list's length when both lists are equally
    /// long, or when the data set is a query with at least one master field (a query's detail
    /// side are parameters); else 0.
    int PairCount() const { return m_pairCount; }
    bool HasLink() const { return m_pairCount > 0; }
    /// The data set of the first master field; nullptr without a link.
    TDataSet *MasterDataSet() const;
    /// The detail field names, each carrying its field (built on first use).
    TStringList &DetailNames();
    /// "master=detail" lines (built on first use).
    TStringList &Pairs();

    const std::vector<TField *> &MasterFields() const { return m_masters; }
    const std::vector<TField *> &DetailFields() const { return m_details; }

private:
    TDataSet *m_dataSet;
    std::vector<TField *> m_masters;
    std::vector<TField *> m_details;
    int m_pairCount = 0;
    std::unique_ptr<TStringList> m_detailNames;
    std::unique_ptr<TStringList> m_pairs;
};

// ---- master links ------------------------------------------------------------------------------

bool DataSetHasMasterLink(TDataSet *dataSet);
TDataSet *GetLinkMasterDataSet(TDataSet *dataSet);
/// Fills the list with the detail link field names (each carrying its field).
void GetDetailLinkNames(TDataSet *dataSet, TStrings *list);
/// The detail link field names joined with ";".
QString GetDetailLinkNamesText(TDataSet *dataSet);
/// The condition that selects the detail records of the current master record.
QString MasterLinkCondition(TDataSet *dataSet);

// ---- formats by kind of database -----------------------------------------------------------------

/// "%s %s" for a database server, "\"%s\" %s" for table files.
QString TableAliasFormat(TDataSet *dataSet);
/// "%s.%s" for a database server, "%s.\"%s\"" for table files.
QString FieldRefFormat(TDataSet *dataSet);
/// A format of the two above filled with a table or alias and a field name; a quoted name has
/// its quote characters doubled, and a bare name that is not an identifier is quoted.
QString FillRefFormat(const QString &format, const QString &first, const QString &second);
/// The file name without folder and extension made an identifier, cut to 15 characters,
/// without a leading "_" ("t" when nothing is left), followed by a number from 0 to 99.
QString MakeTableAlias(const QString &tableName);

// ---- values and conditions -------------------------------------------------------------------------

/// The name unchanged when it is an identifier, else in square brackets.
QString QuoteIdent(const QString &name);
/// The field's value in the fixed form: dates "yyyy-MM-dd", times "HH:mm:ss" (".zzz" added when
/// the milliseconds are not 0), numbers with "." and no grouping; other types their AsString.
/// Empty for a null field.
QString InvariantFieldText(const TField *field);
/// Text, or the field's value in the fixed form when Text is empty; quoted with the first
/// character of QuoteChar (else "'") for string, Boolean, date, time, date-time, fixed-char and
/// wide-string fields, unquoted for other types.
QString QuotedFieldValue(const TField *field, const QString &text = QString(),
                         const QString &quoteChar = QString());
/// "(NAME IS NULL) or (NAME = '')" for text fields, "(NAME IS NULL)" for others; the name is the
/// field's name when empty.
QString NullCondition(const QString &name, const TField *field);
/// NAME = 'value' (the value always in "'" quotes); an empty value gives NullCondition. With
/// Prefix a "*" follows the value, unless it is longer than a string field, when it is cut to
/// the field's size and the "*" is dropped.
QString FieldEqualsCondition(const QString &name, const TField *field, const QString &value,
                             bool prefix = false);
/// The days from start up to (not including) end: NAME >= 'yyyy-MM-dd' and NAME < 'yyyy-MM-dd',
/// the name through QuoteIdent.
QString DateRangeCondition(const QString &name, const QDate &start, const QDate &end);
/// FieldEqualsCondition of every field with its own value, joined with " and ".
QString RecordCondition(const std::vector<TField *> &fields);
/// For each pair: the detail field's name equal to the master field's value, joined with " and ".
QString MasterCondition(const std::vector<TField *> &masterFields,
                        const std::vector<TField *> &detailFields);
/// A format of FieldRefFormat filled with Alias and the field's name, then "IS NULL" or
/// "= " + QuotedFieldValue: t.NAME = 'x', t."NAME" IS NULL.
QString AliasedFieldCondition(const QString &format, const QString &alias, const TField *field);

// ---- statements --------------------------------------------------------------------------------------

/// "select" and a line per non-calculated field, separated by commas.
void BuildSelectList(TDataSet *dataSet, TStrings *lines, const QString &alias = QString());
/// "where ( " and a line per name with the current record's value of that field (open data set
/// and names only).
void AddWhereLines(TDataSet *dataSet, TStrings *lines, const QStringList &names,
                   const QString &alias);
/// The select list, "FROM" and the where lines of an open table-like data set.
void BuildTableSelect(TDataSet *dataSet, TStrings *lines, const QStringList &names);
/// The statement that reproduces an open table, its master link and its order.
void TableToSQL(TTable *table, TStrings *lines);
/// TableToSQL for a table; no lines for any other data set.
void DataSetToSQL(TDataSet *dataSet, TStrings *lines);
/// Saves the lines of DataSetToSQL to the file.
void SaveDataSetSQL(const QString &fileName, TDataSet *dataSet);

/// The trimmed text starts with "select" in any case.
bool IsSelectText(const QString &text);
/// Every ":name" parameter of the text (any case) replaced by QuotedFieldValue of the data set's
/// field of that name (a trailing "'" of the name dropped).
QString ReplaceParamsWithValues(TDataSet *dataSet, const QString &sql);
/// The text before its last "WHERE" word, without trailing blanks and line breaks.
QString CutAtWhere(const QString &sql);
/// The Index-th item (from 0) of the select list; empty when there is none.
QString SelectItem(int index, const QString &sql);
/// "select distinct" of the field's column over its table or query; WithMaster keeps the
/// master link's condition.
QString BuildDistinctSQL(TField *field, bool withMaster);

// ---- locating by a condition text ---------------------------------------------------------------

/// The parts of the text between its "AND" words, each trimmed.
void SplitAndConditions(const QString &text, QStringList &list);
/// Moves to the record the condition text (as RecordCondition writes it) picks; false when there
/// is none or the text is empty.
bool LocateByCondition(TDataSet *dataSet, const QString &text);

#pragma once
// Filter expressions as SQL conditions: the part of the filter language whose SQL meaning is
// exactly the data set's own, so that a driver filtering with the condition gives the rows
// the data set would keep. Values become bound parameters; names come from the caller,
// already quoted. Dates go only where the dialect reads them as numbers. Anything else
// (functions, arithmetic, wildcards other than one final "*", LIKE, comparisons of two
// fields) is refused and the data set filters locally.

#include "platform/db/field_types.h"

#include <QString>
#include <QVariantList>
#include <functional>

struct TFilterNode;

/// How the target database spells and compares what the condition uses.
struct TFilterSqlDialect {
    /// The quoted column of a bound field index; empty when the field is no column.
    std::function<QString(int fieldIndex)> Column;
    /// The value the data set reads from a column (given quoted) of a field type, in the
    /// database's terms; the column itself when not set.
    std::function<QString(const QString &column, TFieldType type)> Value;
    /// Collations that compare texts exactly as the data set does: UTF-16 code unit order,
    /// case-sensitive and with Unicode case folding. Text comparisons are sent only when
    /// both are given; they then hold whatever collation the column was declared with.
    QString ExactCollation;
    QString CaselessCollation;
    /// Value gives date, time and date-time fields as TDateTime numbers: date comparisons are
    /// sent with the constant bound as that number.
    bool DateTimesAsNumbers = false;
    /// Whether the plain column of a bound field index compares stored numbers in numeric order
    /// and every stored text or blob above all numbers (SQLite's order for a column of a number
    /// type). A numeric comparison sent through Value then also carries a plain range on the
    /// column that holds every row it can match: an index serves it, and the database skips
    /// the other rows before it computes Value.
    std::function<bool(int fieldIndex)> NumbersBelowTexts;
    /// Whether the text a field reads from a (quoted) column begins with the text bound to the
    /// one "?" mark it holds, never NULL; compared case-insensitively when asked. Prefixes stay
    /// with the data set when not set.
    std::function<QString(const QString &column, TFieldType type, bool caseInsensitive)> TextPrefix;
};

/// A condition with "?" marks and the values to bind to them, in order.
struct TFilterSql {
    QString Where;
    QVariantList Params;
};

/// Translates a bound filter; false (and `out` untouched) when some part of it has no exact
/// SQL form. Each translated test is true or false, never NULL, as the data set evaluates it.
bool TranslateFilter(const TFilterNode &root, TFilterOptions options,
                     const TFilterSqlDialect &dialect, TFilterSql &out);

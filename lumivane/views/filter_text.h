#pragma once
// The texts of the filter builder, as plain functions over a description of its items: the
// filter expression (the active form with the items that are on, the full form with all of
// them and field names escaped so that the text splits back into its conditions), the state
// text of on/off flags, the parsing of an expression back into conditions, and the four state
// lines of filter files and of the builder's clipboard format.

#include "platform/rtl/exceptions.h"

#include <QList>
#include <QString>
#include <QStringList>

/// An expression the builder cannot turn back into conditions.
LV_DECLARE_EXCEPTION(EFilterText, Exception);

/// Compare kinds, in the order of their images.
enum TFilterCompare { cmpE, cmpNE, cmpG, cmpL, cmpGE, cmpLE, cmpZ, cmpNZ, kFilterCompareCount };

/// State index of an item: 1 to 3 on, 4 to 6 off; joiner to its predecessor none, AND, OR.
enum TFilterState {
    logPhonyOn = 1,
    logAndOn = 2,
    logOrOn = 3,
    logPhonyOff = 4,
    logAndOff = 5,
    logOrOff = 6
};
enum TFilterJoiner { fjNone, fjAnd, fjOr };

/// The SQL text of a compare kind ("=", ..., "IS NOT NULL"); the identifier ("cmpE", ...).
QString FilterCompareSQL(int kind);
QString FilterCompareIdent(int kind);
/// The kind whose SQL text equals the operator (any case); -1 when none does.
int FilterCompareOf(const QString &op);
bool IsNullCompare(int kind);

bool FilterStateOn(int state);
TFilterJoiner FilterStateJoiner(int state);
/// The state with that on-state and joiner.
int MakeFilterState(bool on, TFilterJoiner joiner);
/// "AND", "OR" or empty.
QString FilterJoinerText(TFilterJoiner joiner);

struct TFilterCondition {
    int Kind = cmpE;
    int State = logPhonyOn;
    /// The stored value compared with (not used by the null kinds).
    QString Value;
};

struct TFilterFieldItem {
    QString Name;
    /// A string field: its null tests also test for the empty string.
    bool IsString = false;
    int State = logAndOff;
    QList<TFilterCondition> Conditions;
};

/// The field name as the expression writes it: plain when it is a valid identifier, else in
/// brackets; with escape, blanks and parentheses inside the brackets are escaped.
QString FilterFieldName(const QString &name, bool escape);
/// A bracketed name read back: brackets trimmed and the escapes undone.
QString UnescapeFilterFieldName(const QString &token);
/// The value quoted with single quotes, inner quotes doubled.
QString QuoteFilterValue(const QString &value);

/// The conditions of one field: empty unless the field is on or full is set; off conditions
/// only in the full form; parenthesised when more than one condition was written.
QString BuildFieldExpression(const TFilterFieldItem &field, bool full);
/// The expressions of all fields joined by their joiners.
QString BuildFilterExpression(const QList<TFilterFieldItem> &fields, bool full);
/// "NAME;1;1;0|CITY;0": per field its name, its flag and its conditions' flags.
QString FilterStateText(const QList<TFilterFieldItem> &fields);
/// Sets the flags of the fields (found by name, any case) from a state text; nothing when the
/// text describes another number of fields than given (false). Conditions the text has no
/// flag for keep their state.
bool ApplyFilterStateText(QList<TFilterFieldItem> &fields, const QString &text);

/// One condition read from an expression.
struct TParsedFilterCondition {
    QString Joiner; // "AND" or "OR"
    QString Field;
    int Kind = cmpE;
    QString Value;
    bool operator==(const TParsedFilterCondition &) const = default;
};
/// The conditions of an expression the builder wrote (either form), in order. A string null
/// test written as one condition reads back as one. Raises EFilterText for anything else: an
/// unknown joiner or operator, a missing part.
QList<TParsedFilterCondition> ParseFilterExpression(const QString &text);

/// The four state lines: "S0=" signature, "S1=" CRC-32 of state and expression, "Exp=",
/// "State=".
QStringList FilterStateLines(const QString &signature, const QString &expression,
                             const QString &state);
/// 0 when the lines fit the signature and their checksum holds; else the message that refuses
/// them: 50500 another structure, 50501 a damaged text.
int CheckFilterStateLines(const QStringList &lines, const QString &signature);
/// The value of a "name=value" line of the lines; empty when missing.
QString FilterStateValue(const QStringList &lines, const QString &name);

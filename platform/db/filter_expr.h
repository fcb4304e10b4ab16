#pragma once
// The filter expression language of data sets (`Filter` text):
//   comparisons  = <> < > <= >=     between fields, constants and expressions
//   logic        and  or  not  ( )
//   null tests   X is null, X is not null  (also X = null, X <> null)
//   wildcards    Name = 'Sm*'   ("*" stands for any run of characters in a string constant
//                compared with = or <>, unless foNoPartialCompare); X like 'a%m_b'
//   lists        X in (1, 2, 3)
//   arithmetic   + - * /  and the functions upper, lower, trim, substring(s, from[, len]),
//                length, year, month, day
//   names        bare identifiers or [any name]; constants: 'text' ('' inside), numbers,
//                true, false, null
// Keywords are case-insensitive. String constants compared with a field are read as that
// field's type ('12' for an integer field, a date text for a date field).
//
// A parsed filter is a tree of TFilterNode. Drivers that can filter natively translate the
// tree to their own SQL (TCursor::SetFilter); data sets evaluate it locally otherwise, so both
// give the same rows.

#include "platform/db/field_types.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

struct TFilterNode {
    enum class Kind {
        Constant, ///< Value (null for the null literal)
        Field,    ///< FieldName; FieldIndex / FieldType after binding
        Compare, ///< Op is one of = <> < > <= >=; Args[0] op Args[1]; Wildcard when Args[1] has "*"
        Like,    ///< Args[0] like Args[1] (pattern with % and _)
        In,      ///< Args[0] in (Args[1..])
        And,     ///< Args[0] and Args[1]
        Or,
        Not,    ///< not Args[0]
        IsNull, ///< Args[0] is null
        IsNotNull,
        Arith,    ///< Op is one of + - * /; a unary minus is 0 - x
        Function, ///< Op is the lower-case function name
    };
    Kind kind = Kind::Constant;
    QString Op;
    QVariant Value;
    QString FieldName;
    int FieldIndex = -1;
    TFieldType FieldType = ftUnknown;
    bool Wildcard = false;
    std::vector<std::unique_ptr<TFilterNode>> Args;
    /// Levels of the tree from this node down (1 for a leaf); parsed trees stay shallow
    /// enough for the recursive passes over them.
    int Height = 1;
};

/// Parses a filter text; an empty or blank text gives nullptr. Raises EDatabaseError with
/// the position for a syntax error ("Filter expression: ... at position N"), also for an
/// expression nested more than 256 levels deep.
std::unique_ptr<TFilterNode> ParseFilter(const QString &text);

/// Resolves field names of a parsed filter: `resolve(name, index, type)` answers false for
/// an unknown name, which raises EDatabaseError "Field 'X' not found". String constants
/// compared with a field are converted to the field's type here (a bad one raises
/// "Type mismatch in expression").
using TFilterResolver = std::function<bool(const QString &name, int &index, TFieldType &type)>;
void BindFilter(TFilterNode &root, const TFilterResolver &resolve);

/// Gives the value of a bound field (by index) for the record being evaluated.
using TFilterValueSource = std::function<QVariant(int fieldIndex)>;

/// Evaluates a bound filter for one record: true when the record passes. Comparisons with
/// null are false; foCaseInsensitive makes text comparisons ignore case.
bool EvaluateFilter(const TFilterNode &root, const TFilterValueSource &values,
                    TFilterOptions options);

/// The value of a bound expression for one record (null when an operand is null).
QVariant EvaluateExpression(const TFilterNode &root, const TFilterValueSource &values,
                            TFilterOptions options);

/// The value of a field's DefaultExpression: a constant expression of the filter language
/// ('text', numbers, true, false, arithmetic, functions); a text that is no such expression
/// stands for itself. An empty text gives null.
QVariant EvaluateDefaultExpression(const QString &expression);

/// Compares two row values of the same kind: -1, 0 or 1; null sorts before any value.
/// Numbers compare numerically across int, int64, double and bool; texts by code unit, or
/// without regard to case when `caseInsensitive`.
int CompareValues(const QVariant &a, const QVariant &b, bool caseInsensitive = false);

/// "*" pattern match ("*" = any run, including none), optionally ignoring case.
bool MatchesWildcard(const QString &text, const QString &pattern, bool caseInsensitive);

/// Reads a date or date-time text (ISO, or day.month.year with optional time, or
/// month/day/year) as a TDateTime; false when it is none.
bool ParseDateTimeText(const QString &text, double &result);

#include "platform/db/filter_sql.h"

#include "platform/db/filter_expr.h"

#include <cmath>
#include <limits>

namespace {

using Node = TFilterNode;

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Double:
        case QMetaType::Bool:
            return true;
        default:
            return false;
    }
}

class Translator {
public:
    Translator(TFilterOptions options, const TFilterSqlDialect &dialect)
        : m_ci(options.Contains(foCaseInsensitive)),
          m_partial(!options.Contains(foNoPartialCompare)), m_d(dialect)
    {}

    QVariantList params;

    // A condition that is never NULL, or an empty text when there is none.
    QString test(const Node &n)
    {
        switch (n.kind) {
            case Node::Kind::And:
            case Node::Kind::Or: {
                const QString a = test(*n.Args[0]);
                if (a.isEmpty()) return {};
                const QString b = test(*n.Args[1]);
                if (b.isEmpty()) return {};
                return QStringLiteral("(%1 %2 %3)")
                    .arg(a, n.kind == Node::Kind::And ? QLatin1String("AND") : QLatin1String("OR"),
                         b);
            }
            case Node::Kind::Not: {
                const QString a = test(*n.Args[0]);
                return a.isEmpty() ? QString() : QStringLiteral("(NOT %1)").arg(a);
            }
            case Node::Kind::IsNull:
            case Node::Kind::IsNotNull: {
                const QString c = column(*n.Args[0]);
                if (c.isEmpty()) return {};
                return QStringLiteral("(%1 IS %2NULL)")
                    .arg(c, n.kind == Node::Kind::IsNull ? QString() : QStringLiteral("NOT "));
            }
            case Node::Kind::Compare:
                return compare(n);
            case Node::Kind::In:
                return in(n);
            default:
                return {}; // LIKE, arithmetic, functions, bare values
        }
    }

private:
    QString column(const Node &n) const
    {
        if (n.kind != Node::Kind::Field || n.FieldIndex < 0 || !m_d.Column) return {};
        return m_d.Column(n.FieldIndex);
    }

    // The column's value as the data set reads it.
    QString value(const Node &n, const QString &column) const
    {
        return m_d.Value ? m_d.Value(column, n.FieldType) : column;
    }

    // How a field is compared with a constant: the column expression (case folded when asked)
    // and the value to bind; false when the comparison has no exact SQL form.
    // Numbers are cast so that the database does not give the mark the column's own type
    // (which would cut 1.5 to 1 for an integer column, or to two decimals for a scaled one).
    bool operand(const Node &field, const QVariant &value, bool ordered, QString &expr,
                 QString &mark, QVariant &bound) const
    {
        const QString c = column(field);
        if (c.isEmpty() || !value.isValid()) return false;
        mark = QStringLiteral("?");
        switch (ValueKindOf(field.FieldType)) {
            case TValueKind::Int32:
            case TValueKind::Int64:
            case TValueKind::Float: {
                if (!isNumber(value)) return false; // compared as texts by the data set
                expr = this->value(field, c);
                const bool integral = value.typeId() != QMetaType::Double;
                mark = integral ? QStringLiteral("CAST(? AS BIGINT)")
                                : QStringLiteral("CAST(? AS DOUBLE PRECISION)");
                bound = integral ? QVariant(value.toLongLong()) : value;
                return true;
            }
            case TValueKind::Bool:
                if (value.typeId() != QMetaType::Bool || ordered) return false;
                expr = this->value(field, c);
                bound = value;
                return true;
            case TValueKind::Text: {
                const QString &collation = m_ci ? m_d.CaselessCollation : m_d.ExactCollation;
                if (m_d.ExactCollation.isEmpty() || m_d.CaselessCollation.isEmpty() ||
                    value.typeId() != QMetaType::QString)
                    return false;
                // The column's own collation (NOCASE, say) gives way to the data set's order.
                expr = QStringLiteral("%1 COLLATE %2").arg(this->value(field, c), collation);
                bound = value.toString();
                return true;
            }
            case TValueKind::DateTime:
                // The constant was read as a TDateTime when the filter was bound.
                if (!m_d.DateTimesAsNumbers || !isNumber(value)) return false;
                expr = this->value(field, c);
                mark = QStringLiteral("CAST(? AS DOUBLE PRECISION)");
                bound = value.toDouble();
                return true;
            default:
                return false; // bytes, variants
        }
    }

    // A plain range on the column that holds every row whose read value stands in `op` to the
    // bound number, with its values appended to `values`; empty when there is none. A read
    // value lies within 1 of the stored number (an integer field rounds a stored fraction), or
    // is out of the field's range when the stored number is (an integer too large for it); texts
    // and blobs, which the read value may also come from, sort above every number.
    QString numberRange(const Node &field, const QString &column, const QString &op,
                        const QVariant &bound, QVariantList &values) const
    {
        if (!m_d.NumbersBelowTexts || !m_d.Value || !m_d.NumbersBelowTexts(field.FieldIndex))
            return {};
        const TValueKind kind = ValueKindOf(field.FieldType);
        if (kind != TValueKind::Int32 && kind != TValueKind::Int64 && kind != TValueKind::Float)
            return {};
        const double v = bound.toDouble();
        if (!std::isfinite(v) || std::fabs(v) > double(1LL << 52)) return {};
        // Above every number the field reads from a stored number: its own range's top, or the
        // lowest text for fractions.
        QString above, below;
        if (kind == TValueKind::Int32) {
            above = QStringLiteral("%1 > 2147483647").arg(column);
            below = QStringLiteral("%1 < -2147483648").arg(column);
        } else if (kind == TValueKind::Int64) {
            above = QStringLiteral("%1 > 9223372036854775807").arg(column);
            below = QStringLiteral("%1 < -9223372036854775808").arg(column);
        } else {
            above = QStringLiteral("%1 >= ''").arg(column);
        }
        const auto number = [&](double x) {
            return bound.typeId() == QMetaType::Double ? QVariant(x) : QVariant(qlonglong(x));
        };
        QString near;
        if (op == QLatin1String("<") || op == QLatin1String("<=")) {
            near = QStringLiteral("%1 <= ?").arg(column);
            values << number(v + 1);
            below.clear(); // below the top bound already
        } else if (op == QLatin1String(">") || op == QLatin1String(">=")) {
            near = QStringLiteral("%1 >= ?").arg(column);
            values << number(v - 1);
            above.clear(); // above the bottom bound already
        } else if (op == QLatin1String("=")) {
            near = QStringLiteral("%1 BETWEEN ? AND ?").arg(column);
            values << number(v - 1) << number(v + 1);
        } else {
            return {};
        }
        QStringList parts{near};
        if (!above.isEmpty()) parts << above;
        if (!below.isEmpty()) parts << below;
        return QStringLiteral("(%1)").arg(parts.join(QStringLiteral(" OR ")));
    }

    QString compare(const Node &n)
    {
        const Node *field = n.Args[0].get(), *constant = n.Args[1].get();
        QString op = n.Op;
        if (field->kind != Node::Kind::Field) {
            std::swap(field, constant);
            if (op == QLatin1String("<"))
                op = QStringLiteral(">");
            else if (op == QLatin1String(">"))
                op = QStringLiteral("<");
            else if (op == QLatin1String("<="))
                op = QStringLiteral(">=");
            else if (op == QLatin1String(">="))
                op = QStringLiteral("<=");
        }
        if (field->kind != Node::Kind::Field || constant->kind != Node::Kind::Constant) return {};
        if (n.Wildcard && m_partial) return prefix(*field, *constant, op);
        if (!constant->Value.isValid()) return QStringLiteral("(1 = 0)"); // nothing equals null
        const bool ordered = op != QLatin1String("=") && op != QLatin1String("<>");
        QString expr, mark;
        QVariant bound;
        if (!operand(*field, constant->Value, ordered, expr, mark, bound)) return {};
        const QString c = column(*field);
        QVariantList rangeValues;
        const QString range = numberRange(*field, c, op, bound, rangeValues);
        params << rangeValues << bound;
        if (!range.isEmpty())
            return QStringLiteral("(%1 IS NOT NULL AND %2 AND %3 %4 %5)")
                .arg(c, range, expr, op, mark);
        return QStringLiteral("(%1 IS NOT NULL AND %2 %3 %4)").arg(c, expr, op, mark);
    }

    // A pattern that is a text and one final "*" matches the texts that begin with the text,
    // where the database can tell so; other patterns have no exact SQL form here.
    QString prefix(const Node &field, const Node &constant, const QString &op)
    {
        if (op != QLatin1String("=") || ValueKindOf(field.FieldType) != TValueKind::Text ||
            !m_d.TextPrefix || constant.Value.typeId() != QMetaType::QString)
            return {};
        const QString pattern = constant.Value.toString();
        const qsizetype star = pattern.indexOf(QLatin1Char('*'));
        const QString c = column(field);
        if (star <= 0 || star != pattern.size() - 1 || c.isEmpty()) return {};
        params << pattern.left(star);
        return QStringLiteral("(%1 IS NOT NULL AND %2)")
            .arg(c, m_d.TextPrefix(c, field.FieldType, m_ci));
    }

    QString in(const Node &n)
    {
        const Node &field = *n.Args[0];
        QStringList marks;
        QString expr;
        QVariantList values;
        for (size_t i = 1; i < n.Args.size(); ++i) {
            const Node &item = *n.Args[i];
            if (item.kind != Node::Kind::Constant) return {};
            if (!item.Value.isValid()) continue; // null is in no list
            QVariant bound;
            QString mark;
            if (!operand(field, item.Value, false, expr, mark, bound)) return {};
            values << bound;
            marks << mark;
        }
        if (marks.isEmpty()) return column(field).isEmpty() ? QString() : QStringLiteral("(1 = 0)");
        params << values;
        return QStringLiteral("(%1 IS NOT NULL AND %2 IN (%3))")
            .arg(column(field), expr, marks.join(QStringLiteral(", ")));
    }

    bool m_ci;
    bool m_partial;
    const TFilterSqlDialect &m_d;
};

} // namespace

bool TranslateFilter(const TFilterNode &root, TFilterOptions options,
                     const TFilterSqlDialect &dialect, TFilterSql &out)
{
    Translator t(options, dialect);
    const QString where = t.test(root);
    if (where.isEmpty()) return false;
    out.Where = where;
    out.Params = t.params;
    return true;
}

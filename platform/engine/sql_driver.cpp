/*
 * Holds the parts of the SQL layer that do not depend on one database: fallback behaviour for
 * statements, connections and dialects, the choice of a driver, and two scanners of SQL text. A
 * driver is found by name or by asking each in table order whether it reads a path. Its connection
 * then prepares statements, which are bound, executed and closed in that order. The scanners read
 * the text character by character without a full parse: one turns named parameters into "?" marks,
 * the other accepts a single SELECT.
 */
#include "platform/engine/sql_driver.h"

#include "platform/engine/firebird_driver.h"
#include "platform/engine/odbc_driver.h"
#include "platform/engine/sql_over_files.h"
#include "platform/engine/sqlite_driver.h"

#include <QRegularExpression>

TSqlStatement::~TSqlStatement() = default;

// The field type is ignored here: the value is passed on just as Value gives it.
QVariant TSqlStatement::RowValue(int index, TFieldType) const
{
    return Value(index);
}
TSqlConnection::~TSqlConnection() = default;
TSqlDriver::~TSqlDriver() = default;

// Only the closing quote is doubled inside the name, since that alone could end it early: with
// double quotes on both sides, a"b becomes "a""b".
QString TSqlDialect::Quote(const QString &identifier) const
{
    QString inner = identifier;
    inner.replace(QuoteClose, QuoteClose + QuoteClose);
    return QuoteOpen + inner + QuoteClose;
}

// Gives an empty string when the dialect lists no name for the type, so callers must check for
// that.
QString TSqlDialect::TypeName(TFieldType type, int size, int scale) const
{
    for (const auto &t : TypeNames) {
        if (t.first == type) {
            QString name = t.second;
            // QString::arg fills the lowest-numbered mark, so %1 must be replaced before %2. A
            // template NUMERIC(%1,%2) with size 10 and scale 2 gives NUMERIC(10,2); a size of 0 or
            // less counts as 1.
            if (name.contains(QLatin1String("%1"))) name = name.arg(qMax(size, 1));
            if (name.contains(QLatin1String("%2"))) name = name.arg(scale);
            return name;
        }
    }
    return {};
}

// Parameters are bound by position from 0, in the order of the "?" marks.
qint64 TSqlConnection::ExecSql(const QString &sql, const QVariantList &params)
{
    auto st = Prepare(sql);
    for (int i = 0; i < params.size(); ++i) st->SetParam(i, params[i]);
    st->Execute();
    // The count is taken while the statement is still open, before Close ends its result.
    const qint64 n = st->RowsAffected();
    st->Close();
    return n;
}

QString TSqlConnection::NormalizeName(const QString &name) const
{
    return Dialect().UpperCaseIdentifiers ? name.toUpper() : name;
}

namespace {

// The engine's drivers, one line each, in the order a path asks them whether its database is
// theirs (SqlDriverForPath): a SQLite file before a Firebird name, folders last.
TSqlDriver *(*const kDrivers[])() = {
    SqliteDriver,
    FirebirdDriver,
    OdbcDriver,
    TableFilesSqlDriver,
};

} // namespace

TSqlDriver *FindSqlDriver(const QString &name)
{
    // The drivers never change: the name asked last (asked again for every row a data set
    // passes) is answered as before.
    thread_local QString lastName;
    // Kept per thread, so no lock is needed. Only a hit is remembered; an unknown name searches
    // the whole table each time.
    thread_local TSqlDriver *lastDriver = nullptr;
    if (lastDriver && name == lastName) return lastDriver;
    for (auto driver : kDrivers) {
        TSqlDriver *d = driver();
        if (d->Name().compare(name, Qt::CaseInsensitive) == 0 ||
            d->OtherNames().contains(name, Qt::CaseInsensitive)) {
            lastName = name;
            lastDriver = d;
            return d;
        }
    }
    return nullptr;
}

QStringList SqlDriverNames()
{
    QStringList names;
    for (auto driver : kDrivers) names << driver()->Name();
    names.sort();
    return names;
}

// The first driver to claim the path wins, so the order of kDrivers decides when several would.
// Null means an empty path or no taker.
TSqlDriver *SqlDriverForPath(const QString &path)
{
    if (path.isEmpty()) return nullptr;
    for (auto driver : kDrivers) {
        if (driver()->ReadsPath(path)) return driver();
    }
    return nullptr;
}

// ParamNames gets one entry per mark, in text order, repeats included: "a = :x OR b = :x" becomes
// "a = ? OR b = ?" with the names x, x. Values can thus be bound by position.
TParsedSql ParseSqlParams(const QString &sql)
{
    TParsedSql out;
    out.Sql.reserve(sql.size());
    const int n = int(sql.size());
    int i = 0;
    auto isNameChar = [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
    };
    while (i < n) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            // A quoted text or identifier runs to the matching quote; doubled quotes stay inside.
            int j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // For an unclosed quote j is n; mid stops at the end of the text and i passes n, which
            // ends the loop.
            out.Sql += sql.mid(i, j + 1 - i);
            i = j + 1;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            int j = int(sql.indexOf(QLatin1Char('\n'), i));
            if (j < 0) j = n;
            out.Sql += sql.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            int j = int(sql.indexOf(QLatin1String("*/"), i + 2));
            j = j < 0 ? n : j + 2;
            out.Sql += sql.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char(':') && i + 1 < n && sql[i + 1] == QLatin1Char(':')) {
            // Both colons are consumed together; otherwise the second one in "a::int" would start
            // a parameter named int.
            out.Sql += QLatin1String("::");
            i += 2;
        } else if (c == QLatin1Char(':') && i + 1 < n && isNameChar(sql[i + 1])) {
            int j = i + 1;
            while (j < n && isNameChar(sql[j])) ++j;
            out.ParamNames << sql.mid(i + 1, j - i - 1);
            out.Sql += QLatin1Char('?');
            i = j;
        } else {
            out.Sql += c;
            ++i;
        }
    }
    return out;
}

bool TSqlConnection::IsReadOnlyQuery(const QString &sql)
{
    // Quotes and comments aside, the text may hold no ";" but one at its end.
    QString text = sql.trimmed();
    while (text.endsWith(QLatin1Char(';'))) text.chop(1);
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            // A doubled quote closes here and reopens at the next character, so the state stays
            // right without looking ahead.
            if (c == quote) quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            return false;
        } else if (c == QLatin1Char('-') && text.mid(i, 2) == QLatin1String("--")) {
            return false; // a comment could hide what follows from this reading
        } else if (c == QLatin1Char('/') && text.mid(i, 2) == QLatin1String("/*")) {
            return false;
        }
    }
    // A quote still open fails the test. The first word must be exactly "select" in any case, so a
    // text starting with "with" or "(select" is refused too.
    return quote.isNull() && text.section(QRegularExpression(QStringLiteral("\\s+")), 0, 0)
                                     .compare(QLatin1String("select"), Qt::CaseInsensitive) == 0;
}

/*
 * Turns a list of filter fields and conditions into expression text and reads such text back.
 * BuildFilterExpression joins what BuildFieldExpression yields per field; ParseFilterExpression
 * splits the text into tokens and consumes them condition by condition, relying on the quoting,
 * escaping and letter case the builder wrote. Each item's state is a single number that packs an
 * on flag with a joiner, and only the helpers here take it apart. The on flags also travel
 * separately as state text, and the state lines tie that text to its expression with a checksum.
 * The functions keep no state between calls.
 */
#include "lumivane/views/filter_text.h"

#include "lumivane/foundation/checksums.h"

#include <QRegularExpression>

namespace {

// Indexed by TFilterCompare, like the table below, so a new kind must take the same position in
// the enum and in both tables. A missing entry would compile and leave a null pointer.
const char *const kCompareSQL[kFilterCompareCount] = {"=",  "<>", ">",       "<",
                                                      ">=", "<=", "IS NULL", "IS NOT NULL"};
const char *const kCompareIdent[kFilterCompareCount] = {"cmpE",  "cmpNE", "cmpG", "cmpL",
                                                        "cmpGE", "cmpLE", "cmpZ", "cmpNZ"};

// Escapes of a bracketed name in the full form: blank, "(" and ")".
const QString kEscBlank = QStringLiteral("@\"<|||>\"");
// None of the escapes contains a blank or a parenthesis, so replacing one character after another
// cannot damage an escape already inserted.
const QString kEscOpen = QStringLiteral("@\"<{{{>\"");
const QString kEscClose = QStringLiteral("@\"<}}}>\"");

// Letters of any script count, a leading digit does not: CITY_2 passes, 2ND and the empty name
// fail and get brackets.
bool IsIdentifier(const QString &name)
{
    if (name.isEmpty()) return false;
    if (!name[0].isLetter() && name[0] != QLatin1Char('_')) return false;
    for (QChar c : name)
        if (!c.isLetterOrNumber() && c != QLatin1Char('_')) return false;
    return true;
}

// Tokens split at blanks and parentheses; a quoted value (quotes doubled inside) and a
// bracketed name stay whole.
QStringList Tokenize(const QString &text)
{
    // Parentheses only separate tokens and are dropped, so the grouping of conditions does not
    // survive. For example, (NAME = 'it''s') gives NAME, = and 'it''s', with the quotes still in
    // place for Unquote.
    QStringList tokens;
    QString token;
    const auto flush = [&] {
        if (!token.isEmpty()) tokens << token;
        token.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\'')) {
            token += c;
            for (++i; i < text.size(); ++i) {
                token += text[i];
                if (text[i] == QLatin1Char('\'')) {
                    // Two quotes in a row are an escaped quote and stay in the token; a single one
                    // ends the value.
                    if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\''))
                        token += text[++i];
                    else
                        break;
                }
            }
            // A closing quote leaves the loop by break with i still inside the text; only a value
            // without one runs i to the end.
            if (i >= text.size()) throw EFilterText(QStringLiteral("Unterminated string"));
        } else if (c == QLatin1Char('[') && token.isEmpty()) {
            // The name runs to the first closing bracket, blanks and parentheses included. A
            // bracket in the middle of a token is an ordinary character.
            const qsizetype end = text.indexOf(QLatin1Char(']'), i);
            if (end < 0) throw EFilterText(QStringLiteral("Unterminated field name"));
            token = text.mid(i, end - i + 1);
            i = end;
            flush();
        } else if (c.isSpace() || c == QLatin1Char('(') || c == QLatin1Char(')')) {
            flush();
        } else {
            token += c;
        }
    }
    flush();
    return tokens;
}

// Strips the outer quotes and halves the inner ones, the reverse of QuoteFilterValue. A token
// without both quotes, such as a bare number, is returned unchanged.
QString Unquote(const QString &token)
{
    if (token.size() >= 2 && token.startsWith(QLatin1Char('\'')) &&
        token.endsWith(QLatin1Char('\''))) {
        QString value = token.mid(1, token.size() - 2);
        value.replace(QLatin1String("''"), QLatin1String("'"));
        return value;
    }
    return token;
}

// A plain identifier is taken as it stands; only bracketed names can carry escapes.
QString FieldOf(const QString &token)
{
    return token.startsWith(QLatin1Char('[')) ? UnescapeFilterFieldName(token) : token;
}

} // namespace

// Out-of-range kinds give an empty text instead of reading past the table.
QString FilterCompareSQL(int kind)
{
    return kind >= 0 && kind < kFilterCompareCount ? QString::fromLatin1(kCompareSQL[kind])
                                                   : QString();
}

QString FilterCompareIdent(int kind)
{
    return kind >= 0 && kind < kFilterCompareCount ? QString::fromLatin1(kCompareIdent[kind])
                                                   : QString();
}

int FilterCompareOf(const QString &op)
{
    for (int kind = 0; kind < kFilterCompareCount; ++kind)
        if (op.compare(QLatin1String(kCompareSQL[kind]), Qt::CaseInsensitive) == 0) return kind;
    return -1;
}

bool IsNullCompare(int kind)
{
    return kind == cmpZ || kind == cmpNZ;
}

// States 1 to 3 are on and 4 to 6 off; anything below 1 also counts as on.
bool FilterStateOn(int state)
{
    return state < logPhonyOff;
}

TFilterJoiner FilterStateJoiner(int state)
{
    // On and off states repeat the joiners in the same order, three apart: state 5 gives (5 - 1) %
    // 3 = 1, fjAnd, the same as state 2. States below 1 have no joiner.
    return state < 1 ? fjNone : TFilterJoiner((state - 1) % 3);
}

int MakeFilterState(bool on, TFilterJoiner joiner)
{
    // The reverse of the two functions above: off with OR gives 1 + 2 + 3 = 6, logOrOff.
    return 1 + int(joiner) + (on ? 0 : 3);
}

QString FilterJoinerText(TFilterJoiner joiner)
{
    switch (joiner) {
        case fjAnd:
            return QStringLiteral("AND");
        case fjOr:
            return QStringLiteral("OR");
        default:
            return QString();
    }
}

QString FilterFieldName(const QString &name, bool escape)
{
    if (IsIdentifier(name)) return name;
    QString inner = name;
    if (escape) {
        inner.replace(QLatin1Char(' '), kEscBlank);
        inner.replace(QLatin1Char('('), kEscOpen);
        inner.replace(QLatin1Char(')'), kEscClose);
    }
    return QLatin1Char('[') + inner + QLatin1Char(']');
}

QString UnescapeFilterFieldName(const QString &token)
{
    QString name = token;
    if (name.startsWith(QLatin1Char('['))) name.remove(0, 1);
    if (name.endsWith(QLatin1Char(']'))) name.chop(1);
    // Undone after the brackets are trimmed. Names written without escaping contain none of these
    // marks and pass through unchanged.
    name.replace(kEscBlank, QStringLiteral(" "));
    name.replace(kEscOpen, QStringLiteral("("));
    name.replace(kEscClose, QStringLiteral(")"));
    return name;
}

QString QuoteFilterValue(const QString &value)
{
    QString text = value;
    text.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// The full form ignores the on flags and escapes the name; the active form drops an off field or
// condition together with its joiner.
QString BuildFieldExpression(const TFilterFieldItem &field, bool full)
{
    if (!full && !FilterStateOn(field.State)) return QString();
    const QString name = FilterFieldName(field.Name, full);
    QString text;
    int written = 0;
    for (const TFilterCondition &condition : field.Conditions) {
        if (!full && !FilterStateOn(condition.State)) continue;
        // The joiner is written only when something precedes it, so the first condition written
        // loses its own, even if earlier ones were skipped as off.
        if (!text.isEmpty())
            text += QLatin1Char(' ') + FilterJoinerText(FilterStateJoiner(condition.State)) +
                    QLatin1Char(' ');
        if (!IsNullCompare(condition.Kind)) {
            // All three arguments go in at once, so a %1 inside a value is not taken for a
            // placeholder.
            text +=
                QStringLiteral("(%1 %2 %3)")
                    .arg(name, FilterCompareSQL(condition.Kind), QuoteFilterValue(condition.Value));
        } else {
            QString op = FilterCompareSQL(condition.Kind);
            // For a string field CITY the test becomes (CITY IS NULL or CITY = ''). The lower-case
            // or and and matter: ParseFilterExpression uses them to tell this tail from a further
            // condition, whose joiner is upper case.
            if (field.IsString)
                op = condition.Kind == cmpZ ? QStringLiteral("IS NULL or %1 = ''").arg(name)
                                            : QStringLiteral("IS NOT NULL and %1 <> ''").arg(name);
            text += QStringLiteral("(%1 %2)").arg(name, op);
        }
        ++written;
    }
    // Without the outer pair, a joiner to the next field would mix with those inside: in ((A =
    // '1') OR (A = '2')) AND (B = '3') the AND would otherwise bind to the second condition alone.
    if (written > 1) text = QLatin1Char('(') + text + QLatin1Char(')');
    return text;
}

QString BuildFilterExpression(const QList<TFilterFieldItem> &fields, bool full)
{
    QString text;
    for (const TFilterFieldItem &field : fields) {
        const QString part = BuildFieldExpression(field, full);
        // A field that is off or has nothing to write leaves no joiner behind either.
        if (part.isEmpty()) continue;
        if (!text.isEmpty()) {
            // The first field written has no predecessor; a later one takes its own joiner,
            // AND when it has none.
            TFilterJoiner joiner = FilterStateJoiner(field.State);
            if (joiner == fjNone) joiner = fjAnd;
            text += QLatin1Char(' ') + FilterJoinerText(joiner) + QLatin1Char(' ');
        }
        text += part;
    }
    return text;
}

QString FilterStateText(const QList<TFilterFieldItem> &fields)
{
    QStringList parts;
    for (const TFilterFieldItem &field : fields) {
        QStringList flags{field.Name,
                          FilterStateOn(field.State) ? QStringLiteral("1") : QStringLiteral("0")};
        for (const TFilterCondition &condition : field.Conditions)
            flags << (FilterStateOn(condition.State) ? QStringLiteral("1") : QStringLiteral("0"));
        parts << flags.join(QLatin1Char(';'));
    }
    return parts.join(QLatin1Char('|'));
}

bool ApplyFilterStateText(QList<TFilterFieldItem> &fields, const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('|'));
    // Checked before anything is written, so a refused text leaves the fields untouched.
    if (parts.size() != fields.size()) return false;
    static const QRegularExpression separators(QStringLiteral("[\\r\\n,;]"));
    for (const QString &part : parts) {
        const QStringList flags = part.split(separators);
        if (flags.size() < 2) continue;
        for (TFilterFieldItem &field : fields) {
            if (field.Name.compare(flags[0], Qt::CaseInsensitive) != 0) continue;
            // Changes only the on flag and keeps the joiner: state 3 switched off becomes 6, and
            // switched on again becomes 3.
            const auto set = [](int &state, bool on) {
                state = MakeFilterState(on, FilterStateJoiner(state));
            };
            set(field.State, flags[1] == QLatin1String("1"));
            // Flag 0 is the name and flag 1 the field's own, so condition i reads flag i + 2. The
            // loop stops at the shorter of the two lists; only the text 1 means on.
            for (qsizetype i = 0; i < field.Conditions.size() && i + 2 < flags.size(); ++i)
                set(field.Conditions[i].State, flags[i + 2] == QLatin1String("1"));
            break;
        }
    }
    return true;
}

// Works through the tokens in groups of joiner, name, operator and value, and throws EFilterText
// as soon as a group does not fit, so no partial list is returned.
QList<TParsedFilterCondition> ParseFilterExpression(const QString &text)
{
    QStringList tokens = Tokenize(text);
    QList<TParsedFilterCondition> conditions;
    if (tokens.isEmpty()) return conditions;
    // The first condition has no joiner in the text; this one lets the loop treat it like the
    // rest, so its Joiner reads AND. The empty check has to come first, or empty text would count
    // as an incomplete condition.
    tokens.prepend(QStringLiteral("AND"));
    qsizetype at = 0;
    const auto take = [&]() -> QString {
        if (at >= tokens.size()) throw EFilterText(QStringLiteral("Incomplete condition"));
        return tokens[at++];
    };
    while (at < tokens.size()) {
        TParsedFilterCondition condition;
        const QString joiner = take();
        if (joiner.compare(QLatin1String("AND"), Qt::CaseInsensitive) == 0)
            condition.Joiner = QStringLiteral("AND");
        else if (joiner.compare(QLatin1String("OR"), Qt::CaseInsensitive) == 0)
            condition.Joiner = QStringLiteral("OR");
        else
            throw EFilterText(QStringLiteral("AND or OR expected: %1").arg(joiner));
        const QString nameToken = take();
        condition.Field = FieldOf(nameToken);
        if (condition.Field.isEmpty()) throw EFilterText(QStringLiteral("Field name expected"));
        const QString op = take();
        const QString value = take();
        // The word after IS was already taken as the value. IS NOT NULL needs one token more,
        // which the short-circuit below takes only after a not.
        if (op.compare(QLatin1String("is"), Qt::CaseInsensitive) == 0) {
            QString tail; // the empty-string test a string field's null test carries
            if (value.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) {
                condition.Kind = cmpZ;
                tail = QStringLiteral("or|=");
            } else if (value.compare(QLatin1String("not"), Qt::CaseInsensitive) == 0 &&
                       take().compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) {
                condition.Kind = cmpNZ;
                tail = QStringLiteral("and|<>");
            } else {
                throw EFilterText(QStringLiteral("NULL expected after IS"));
            }
            const QStringList expected = tail.split(QLatin1Char('|'));
            // Skips the four tokens of the string test, so CITY IS NULL or CITY = '' stays one
            // condition. The case-sensitive comparison leaves an upper-case OR to the next round,
            // where it starts a condition of its own.
            if (at + 3 < tokens.size() && tokens[at] == expected[0] &&
                FieldOf(tokens[at + 1]) == condition.Field && tokens[at + 2] == expected[1] &&
                tokens[at + 3] == QLatin1String("''"))
                at += 4;
        } else {
            condition.Kind = FilterCompareOf(op);
            // Null tests come in through the IS branch only; an operator here must take a value.
            if (condition.Kind < 0 || IsNullCompare(condition.Kind))
                throw EFilterText(QStringLiteral("Unknown operator: %1").arg(op));
            condition.Value = Unquote(value);
        }
        conditions << condition;
    }
    return conditions;
}

// The checksum covers the state followed by the expression. CheckFilterStateLines joins them in
// the same order, and swapping it on one side would make that check refuse the lines.
QStringList FilterStateLines(const QString &signature, const QString &expression,
                             const QString &state)
{
    return {QStringLiteral("S0=") + signature,
            QStringLiteral("S1=") + StrCRC32Hex(state + expression),
            QStringLiteral("Exp=") + expression, QStringLiteral("State=") + state};
}

QString FilterStateValue(const QStringList &lines, const QString &name)
{
    // The equals sign is part of the prefix, so S1 does not match a line starting with S10. The
    // first match wins, and the value may itself contain equals signs.
    const QString prefix = name + QLatin1Char('=');
    for (const QString &line : lines)
        if (line.startsWith(prefix, Qt::CaseInsensitive)) return line.mid(prefix.size());
    return QString();
}

// The signature is compared first, so lines for another structure give 50500 even if their
// checksum is wrong too. A missing line reads as empty and goes through the same comparisons.
int CheckFilterStateLines(const QStringList &lines, const QString &signature)
{
    if (FilterStateValue(lines, QStringLiteral("S0")) != signature) return 50500;
    const QString check = StrCRC32Hex(FilterStateValue(lines, QStringLiteral("State")) +
                                      FilterStateValue(lines, QStringLiteral("Exp")));
    if (FilterStateValue(lines, QStringLiteral("S1")).compare(check, Qt::CaseInsensitive) != 0)
        return 50501;
    return 0;
}

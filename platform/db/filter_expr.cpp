/*
 * Turns filter text such as Price > 10 and Name = 'A*' into a tree of nodes, ties the tree to a
 * data set's fields and evaluates it against one record at a time. The order is fixed: parsing
 * builds the tree, binding then writes field indexes and types into it and converts text
 * constants, and evaluation reads those indexes through a callback that supplies the values.
 * Evaluation takes the tree as const, so one bound tree can serve many records. Bad input is
 * reported as EDatabaseError by parsing and binding, and by evaluation when arithmetic meets text.
 * The comparison, wildcard and date helpers at the end also work without a tree.
 */
#include "platform/db/filter_expr.h"

#include "platform/db/cursor.h"
#include "platform/db/db_error.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

namespace {

using Node = TFilterNode;
using NodePtr = std::unique_ptr<TFilterNode>;

// Ident is a bare word, which may still prove to be a keyword, a function or a field. Name comes
// from square brackets and is a field in every case, so [null] or [and] can name a column.
enum class Tok { End, Ident, Name, String, Number, Op, LParen, RParen, Comma };

struct Token {
    Tok type = Tok::End;
    QString text;
    // 0-based offset of the token's first character; fail() adds 1 for the message.
    int pos = 0;
};

// Recursive descent parser with one token of lookahead, held in m_tok. From loosest to tightest
// the operators are: or, and, not, comparisons, + and -, * and /, signs. Each level calls the next
// tighter one for its operands and returns with m_tok on the first token it did not consume.
class Parser {
public:
    // Reads the first token at once, because the parse methods expect m_tok to be filled. Text
    // that starts with a bad token therefore throws from the constructor.
    explicit Parser(const QString &text) : m_s(text) { next(); }

    NodePtr parseAll()
    {
        NodePtr n = parseOr();
        // A complete expression may be followed by leftovers, as in A = 1 B or A = B = C, since
        // comparisons do not chain. Without this check the rest would be dropped silently.
        if (m_tok.type != Tok::End) fail(QStringLiteral("unexpected '%1'").arg(m_tok.text));
        return n;
    }

private:
    [[noreturn]] void fail(const QString &what) const
    {
        throw EDatabaseError(
            QStringLiteral("Filter expression: %1 at position %2").arg(what).arg(m_tok.pos + 1));
    }

    void next()
    {
        while (m_i < m_s.size() && m_s[m_i].isSpace()) ++m_i;
        // Type End is the default, so returning early at the end of the text yields an End token.
        // The position is set before scanning, so an error inside a token points at its start.
        m_tok = Token{};
        m_tok.pos = int(m_i);
        if (m_i >= m_s.size()) return;
        const QChar c = m_s[m_i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const QChar q = c;
            QString v;
            ++m_i;
            for (;;) {
                if (m_i >= m_s.size()) fail(QStringLiteral("unterminated string"));
                if (m_s[m_i] == q) {
                    // A doubled quote stands for one quote character inside the string: 'O''Brien'
                    // gives O'Brien. The other kind of quote needs no doubling.
                    if (m_i + 1 < m_s.size() && m_s[m_i + 1] == q) {
                        v += q;
                        m_i += 2;
                        continue;
                    }
                    ++m_i;
                    break;
                }
                v += m_s[m_i++];
            }
            m_tok.type = Tok::String;
            m_tok.text = v;
            return;
        }
        // The text up to the first closing bracket is taken as it stands, spaces included, so a
        // name cannot itself contain that bracket.
        if (c == QLatin1Char('[')) {
            const qsizetype end = m_s.indexOf(QLatin1Char(']'), m_i + 1);
            if (end < 0) fail(QStringLiteral("missing ']'"));
            m_tok.type = Tok::Name;
            m_tok.text = m_s.mid(m_i + 1, end - m_i - 1);
            m_i = end + 1;
            return;
        }
        // A leading point starts a number only when a digit follows. Repeated points are taken
        // into the token too, so 1.2.3 arrives whole in parsePrimary and is refused there as a bad
        // number.
        if (c.isDigit() ||
            (c == QLatin1Char('.') && m_i + 1 < m_s.size() && m_s[m_i + 1].isDigit())) {
            qsizetype j = m_i;
            while (j < m_s.size() && (m_s[j].isDigit() || m_s[j] == QLatin1Char('.'))) ++j;
            if (j < m_s.size() && (m_s[j] == QLatin1Char('e') || m_s[j] == QLatin1Char('E'))) {
                qsizetype k = j + 1;
                if (k < m_s.size() && (m_s[k] == QLatin1Char('+') || m_s[k] == QLatin1Char('-')))
                    ++k;
                // The exponent is taken only when it has at least one digit. For 5e the number
                // ends after the 5 and e becomes a separate identifier.
                if (k < m_s.size() && m_s[k].isDigit()) {
                    j = k;
                    while (j < m_s.size() && m_s[j].isDigit()) ++j;
                }
            }
            m_tok.type = Tok::Number;
            m_tok.text = m_s.mid(m_i, j - m_i);
            m_i = j;
            return;
        }
        if (c.isLetter() || c == QLatin1Char('_')) {
            qsizetype j = m_i;
            // A point is part of the word, so a qualified name such as Orders.Id is one token and
            // reaches the resolver whole.
            while (j < m_s.size() && (m_s[j].isLetterOrNumber() || m_s[j] == QLatin1Char('_') ||
                                      m_s[j] == QLatin1Char('.')))
                ++j;
            m_tok.type = Tok::Ident;
            m_tok.text = m_s.mid(m_i, j - m_i);
            m_i = j;
            return;
        }
        ++m_i;
        // Signs are plain operators here and never part of a number: 3-2 gives three tokens, and
        // parseUnary decides when a minus is a sign.
        switch (c.unicode()) {
            case '(':
                m_tok.type = Tok::LParen;
                m_tok.text = c;
                return;
            case ')':
                m_tok.type = Tok::RParen;
                m_tok.text = c;
                return;
            case ',':
                m_tok.type = Tok::Comma;
                m_tok.text = c;
                return;
            case '=':
            case '+':
            case '-':
            case '*':
            case '/':
                m_tok.type = Tok::Op;
                m_tok.text = c;
                return;
            case '<':
                m_tok.type = Tok::Op;
                if (m_i < m_s.size() &&
                    (m_s[m_i] == QLatin1Char('>') || m_s[m_i] == QLatin1Char('='))) {
                    m_tok.text = QString(c) + m_s[m_i++];
                } else {
                    m_tok.text = c;
                }
                return;
            case '>':
                m_tok.type = Tok::Op;
                if (m_i < m_s.size() && m_s[m_i] == QLatin1Char('='))
                    m_tok.text = QStringLiteral(">="), ++m_i;
                else
                    m_tok.text = c;
                return;
            default:
                m_tok.text = c;
                fail(QStringLiteral("unexpected '%1'").arg(c));
        }
    }

    // Only bare words count as keywords, in any letter case; the string 'and' and the name [and]
    // do not.
    bool isKeyword(const char *kw) const
    {
        return m_tok.type == Tok::Ident &&
               m_tok.text.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0;
    }
    bool isOp(const char *op) const
    {
        return m_tok.type == Tok::Op && m_tok.text == QLatin1String(op);
    }

    // Parentheses, "not", signs and operator chains may nest this deep; deeper input is refused
    // before it can exhaust the stack of the recursive parser and of the passes over the tree.
    static constexpr int kMaxNesting = 256;

    // Counts the recursion depth for as long as it is in scope. When the constructor throws, its
    // destructor does not run and the count stays raised, which has no effect because the
    // exception ends the parse.
    class Nest {
    public:
        explicit Nest(Parser &p) : m_p(p)
        {
            if (++m_p.m_nesting > kMaxNesting) m_p.fail(QStringLiteral("nested too deeply"));
        }
        ~Nest() { --m_p.m_nesting; }
        Nest(const Nest &) = delete;
        Nest &operator=(const Nest &) = delete;

    private:
        Parser &m_p;
    };

    // Keeps a node's Height above that of its arguments and refuses trees that grow too tall. Nest
    // cannot see this case: a chain such as 1+1+1+1 is built by a loop without recursion, yet adds
    // one level to the tree per operator, and binding and evaluation recurse through those levels.
    void addArg(Node &n, NodePtr arg) const
    {
        if (arg->Height >= n.Height) {
            if (arg->Height >= kMaxNesting) fail(QStringLiteral("nested too deeply"));
            n.Height = arg->Height + 1;
        }
        n.Args.push_back(std::move(arg));
    }

    // Null arguments are skipped, so a node can be made empty and filled later with addArg.
    // Operands passed here land in Args in the order given, which evaluation relies on.
    NodePtr make(Node::Kind k, NodePtr a = nullptr, NodePtr b = nullptr) const
    {
        auto n = std::make_unique<Node>();
        n->kind = k;
        if (a) addArg(*n, std::move(a));
        if (b) addArg(*n, std::move(b));
        return n;
    }

    NodePtr parseOr()
    {
        NodePtr l = parseAnd();
        while (isKeyword("or")) {
            next();
            // The tree so far becomes the left operand, which makes chains group to the left.
            // parseAnd, parseAdd and parseMul do the same, and for subtraction it matters: 10-3-2
            // is (10-3)-2 = 5.
            l = make(Node::Kind::Or, std::move(l), parseAnd());
        }
        return l;
    }

    NodePtr parseAnd()
    {
        NodePtr l = parseNot();
        while (isKeyword("and")) {
            next();
            l = make(Node::Kind::And, std::move(l), parseNot());
        }
        return l;
    }

    // Binds looser than comparisons and tighter than and: not A = 1 and B = 2 means (not (A = 1))
    // and (B = 2). Repeated nots recurse, hence the Nest.
    NodePtr parseNot()
    {
        if (isKeyword("not")) {
            const Nest nest(*this);
            next();
            return make(Node::Kind::Not, parseNot());
        }
        return parseCompare();
    }

    NodePtr parseCompare()
    {
        NodePtr l = parseAdd();
        if (m_tok.type == Tok::Op &&
            (m_tok.text == QLatin1String("=") || m_tok.text == QLatin1String("<>") ||
             m_tok.text == QLatin1String("<") || m_tok.text == QLatin1String(">") ||
             m_tok.text == QLatin1String("<=") || m_tok.text == QLatin1String(">="))) {
            const QString op = m_tok.text;
            next();
            NodePtr r = parseAdd();
            // Has to be read before r is moved into the new node. A constant without a valid value
            // is the literal null. Since a plain comparison with null yields false, = null and <>
            // null are turned into the null tests here, but only with null on the right.
            const bool rNull = r->kind == Node::Kind::Constant && !r->Value.isValid();
            if (rNull && (op == QLatin1String("=") || op == QLatin1String("<>")))
                return make(op == QLatin1String("=") ? Node::Kind::IsNull : Node::Kind::IsNotNull,
                            std::move(l));
            NodePtr n = make(Node::Kind::Compare, std::move(l), std::move(r));
            n->Op = op;
            const Node &rc = *n->Args[1];
            // An asterisk is a wildcard only in a string literal on the right of = or <>. Text
            // that comes from a field or a calculation is compared literally even when it contains
            // one.
            n->Wildcard = (op == QLatin1String("=") || op == QLatin1String("<>")) &&
                          rc.kind == Node::Kind::Constant &&
                          rc.Value.typeId() == QMetaType::QString &&
                          rc.Value.toString().contains(QLatin1Char('*'));
            return n;
        }
        if (isKeyword("is")) {
            next();
            bool negate = false;
            if (isKeyword("not")) {
                negate = true;
                next();
            }
            if (!isKeyword("null")) fail(QStringLiteral("'null' expected"));
            next();
            return make(negate ? Node::Kind::IsNotNull : Node::Kind::IsNull, std::move(l));
        }
        bool negate = false;
        // This is the not that follows the left operand, as in A not in (1, 2). A leading not was
        // already consumed by parseNot. The negated form is built as a Not node around the Like or
        // In node.
        if (isKeyword("not")) {
            negate = true;
            next();
            if (!isKeyword("like") && !isKeyword("in"))
                fail(QStringLiteral("'like' or 'in' expected"));
        }
        if (isKeyword("like")) {
            next();
            NodePtr n = make(Node::Kind::Like, std::move(l), parseAdd());
            return negate ? make(Node::Kind::Not, std::move(n)) : std::move(n);
        }
        if (isKeyword("in")) {
            next();
            if (m_tok.type != Tok::LParen) fail(QStringLiteral("'(' expected"));
            next();
            // Args[0] is the tested value and the candidates follow from index 1. An empty list
            // fails, because parseAdd finds the closing parenthesis where a value must start.
            NodePtr n = make(Node::Kind::In, std::move(l));
            for (;;) {
                addArg(*n, parseAdd());
                if (m_tok.type == Tok::Comma) {
                    next();
                    continue;
                }
                if (m_tok.type != Tok::RParen) fail(QStringLiteral("')' expected"));
                next();
                break;
            }
            return negate ? make(Node::Kind::Not, std::move(n)) : std::move(n);
        }
        return l;
    }

    NodePtr parseAdd()
    {
        NodePtr l = parseMul();
        while (isOp("+") || isOp("-")) {
            const QString op = m_tok.text;
            next();
            l = make(Node::Kind::Arith, std::move(l), parseMul());
            l->Op = op;
        }
        return l;
    }

    NodePtr parseMul()
    {
        NodePtr l = parseUnary();
        while (isOp("*") || isOp("/")) {
            const QString op = m_tok.text;
            next();
            l = make(Node::Kind::Arith, std::move(l), parseUnary());
            l->Op = op;
        }
        return l;
    }

    // Signs bind tighter than * and /, so -A * B is (0 - A) * B. The Nest stays alive across
    // parseSign, which calls back here for a further sign, so a long run of signs is limited too.
    NodePtr parseUnary()
    {
        if (isOp("-") || isOp("+")) {
            const Nest nest(*this);
            return parseSign();
        }
        return parsePrimary();
    }

    NodePtr parseSign()
    {
        if (isOp("-")) {
            next();
            // Negation is stored as 0 - x and needs no node kind of its own. A null operand
            // therefore stays null, and negating a text raises the type mismatch error of arith.
            auto zero = make(Node::Kind::Constant);
            zero->Value = 0;
            NodePtr n = make(Node::Kind::Arith, std::move(zero), parseUnary());
            n->Op = QStringLiteral("-");
            return n;
        }
        if (isOp("+")) {
            next();
            return parseUnary();
        }
        return parsePrimary();
    }

    NodePtr parsePrimary()
    {
        switch (m_tok.type) {
            case Tok::LParen: {
                const Nest nest(*this);
                next();
                NodePtr n = parseOr();
                if (m_tok.type != Tok::RParen) fail(QStringLiteral("')' expected"));
                next();
                return n;
            }
            case Tok::String: {
                auto n = make(Node::Kind::Constant);
                n->Value = m_tok.text;
                next();
                return n;
            }
            case Tok::Number: {
                auto n = make(Node::Kind::Constant);
                bool ok = false;
                // Whole numbers become int when they fit in 32 bits and qint64 otherwise: 100 is
                // an int, 3000000000 a qint64. One too large even for that leaves ok false and is
                // read as a double below, like numbers with a point or an exponent.
                if (!m_tok.text.contains(QLatin1Char('.')) &&
                    !m_tok.text.contains(QLatin1Char('e'), Qt::CaseInsensitive)) {
                    const qlonglong v = m_tok.text.toLongLong(&ok);
                    if (ok)
                        n->Value = (v >= INT32_MIN && v <= INT32_MAX) ? QVariant(int(v))
                                                                      : QVariant(qint64(v));
                }
                if (!ok) {
                    const double d = m_tok.text.toDouble(&ok);
                    if (!ok) fail(QStringLiteral("bad number '%1'").arg(m_tok.text));
                    n->Value = d;
                }
                next();
                return n;
            }
            case Tok::Name: {
                auto n = make(Node::Kind::Field);
                n->FieldName = m_tok.text;
                next();
                return n;
            }
            case Tok::Ident: {
                if (isKeyword("null")) {
                    next();
                    return make(Node::Kind::Constant);
                }
                if (isKeyword("true") || isKeyword("false")) {
                    auto n = make(Node::Kind::Constant);
                    n->Value = isKeyword("true");
                    next();
                    return n;
                }
                const QString name = m_tok.text;
                next();
                // Only a following parenthesis makes a word a function, so a column called Length
                // or Year can still be used by its bare name.
                if (m_tok.type == Tok::LParen) {
                    static const QStringList known = {
                        QStringLiteral("upper"),  QStringLiteral("lower"),
                        QStringLiteral("trim"),   QStringLiteral("substring"),
                        QStringLiteral("length"), QStringLiteral("year"),
                        QStringLiteral("month"),  QStringLiteral("day")};
                    // The lower case form is stored in Op, and Evaluator::function compares
                    // against lower case names.
                    const QString fn = name.toLower();
                    if (!known.contains(fn))
                        fail(QStringLiteral("unknown function '%1'").arg(name));
                    next();
                    auto n = make(Node::Kind::Function);
                    n->Op = fn;
                    const Nest nest(*this);
                    if (m_tok.type != Tok::RParen) {
                        for (;;) {
                            addArg(*n, parseOr());
                            if (m_tok.type == Tok::Comma) {
                                next();
                                continue;
                            }
                            break;
                        }
                    }
                    if (m_tok.type != Tok::RParen) fail(QStringLiteral("')' expected"));
                    next();
                    // The count is checked once here, which lets Evaluator::function index Args
                    // without testing its size.
                    const size_t argc = n->Args.size();
                    const bool okArgs =
                        fn == QLatin1String("substring") ? (argc == 2 || argc == 3) : argc == 1;
                    if (!okArgs)
                        fail(QStringLiteral("wrong number of arguments to '%1'").arg(name));
                    return n;
                }
                auto n = make(Node::Kind::Field);
                n->FieldName = name;
                return n;
            }
            case Tok::End:
                fail(QStringLiteral("unexpected end"));
            default:
                fail(QStringLiteral("unexpected '%1'").arg(m_tok.text));
        }
    }

    QString m_s;
    qsizetype m_i = 0;
    Token m_tok;
    int m_nesting = 0;
};

// Booleans count as numbers, so a true value equals 1 and can take part in arithmetic.
bool isNumberType(int t)
{
    return t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::Double ||
           t == QMetaType::Bool || t == QMetaType::UInt || t == QMetaType::ULongLong ||
           t == QMetaType::Float || t == QMetaType::Short || t == QMetaType::UShort;
}

// The types handled exactly as qint64. ULongLong can hold values beyond that range, so it is
// absent and goes through double instead.
bool isIntType(int t)
{
    return t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::Bool ||
           t == QMetaType::UInt || t == QMetaType::Short || t == QMetaType::UShort;
}

// A string constant compared with a typed field is read as that field's type, once.
void convertConstantFor(Node &constant, TFieldType type, bool wildcard)
{
    if (constant.kind != Node::Kind::Constant || constant.Value.typeId() != QMetaType::QString)
        return;
    // A wildcard pattern must stay text: '12*' has no meaning as a number, and the field's value
    // is turned into text for the match instead. Fields of unknown or variant type give no target
    // to convert to.
    if (wildcard || type == ftUnknown || type == ftVariant) return;
    const TValueKind kind = ValueKindOf(type);
    if (kind == TValueKind::Text || kind == TValueKind::Bytes) return;
    const QString text = constant.Value.toString();
    try {
        if (kind == TValueKind::DateTime) {
            double dt = 0;
            // The formats of ParseDateTimeText are tried first; text that matches none of them
            // still gets its chance in NormalizeValue.
            if (ParseDateTimeText(text, dt)) {
                constant.Value = dt;
                return;
            }
        }
        constant.Value = NormalizeValue(text, type);
    } catch (const EDatabaseError &) {
        throw EDatabaseError(QStringLiteral("Type mismatch in expression: '%1'").arg(text));
    }
}

// Resolves field names and converts constants, working from the leaves upwards. A name the
// resolver rejects raises an error, so after a successful pass the field nodes carry the index
// that evaluation hands to the value source.
void bind(Node &n, const TFilterResolver &resolve)
{
    if (n.kind == Node::Kind::Field) {
        int index = -1;
        TFieldType type = ftUnknown;
        if (!resolve(n.FieldName, index, type))
            throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(n.FieldName));
        n.FieldIndex = index;
        n.FieldType = type;
        return;
    }
    // The arguments have to be bound first, because the conversions below read the FieldType that
    // this call fills in.
    for (auto &a : n.Args) bind(*a, resolve);
    if (n.kind == Node::Kind::Compare) {
        if (n.Args[0]->kind == Node::Kind::Field)
            convertConstantFor(*n.Args[1], n.Args[0]->FieldType, n.Wildcard);
        // Handles a constant on the left, as in '5' < Amount. Wildcard is false here since
        // patterns are recognised only on the right.
        if (n.Args[1]->kind == Node::Kind::Field)
            convertConstantFor(*n.Args[0], n.Args[1]->FieldType, false);
    } else if (n.kind == Node::Kind::In && n.Args[0]->kind == Node::Kind::Field) {
        for (size_t i = 1; i < n.Args.size(); ++i)
            convertConstantFor(*n.Args[i], n.Args[0]->FieldType, false);
    }
}

// Translates a LIKE pattern: % becomes any run of characters, _ exactly one, and other characters
// are escaped so that a point or parenthesis matches only itself. The result is anchored at both
// ends, so 'A%' matches Abc but not BA.
QString likeToRegex(const QString &pattern)
{
    QString rx;
    for (QChar c : pattern) {
        if (c == QLatin1Char('%'))
            rx += QLatin1String(".*");
        else if (c == QLatin1Char('_'))
            rx += QLatin1Char('.');
        else
            rx += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression::anchoredPattern(rx);
}

// Walks a bound tree for one record. Values are QVariants in which invalid means null. Logic has
// two values only: comparisons, like and in give false when an operand is null, so A <> 5 is false
// for a null A, while not (A = 5) is true.
class Evaluator {
public:
    Evaluator(const TFilterValueSource &values, TFilterOptions options)
        : m_values(values), m_ci(options.Contains(foCaseInsensitive)),
          m_partial(!options.Contains(foNoPartialCompare))
    {}

    // Reduces a value to a condition: null is false, a number is true unless it is 0, and text is
    // false whatever it says.
    bool test(const Node &n) const
    {
        const QVariant v = value(n);
        if (!v.isValid()) return false;
        if (v.typeId() == QMetaType::Bool) return v.toBool();
        if (isNumberType(v.typeId())) return v.toDouble() != 0;
        return false;
    }

    QVariant value(const Node &n) const
    {
        switch (n.kind) {
            case Node::Kind::Constant:
                return n.Value;
            case Node::Kind::Field:
                return m_values(n.FieldIndex);
            case Node::Kind::And:
                // The right side is evaluated only when the left side has not settled the result,
                // so an error it would raise may not occur for every record. Or works alike.
                return test(*n.Args[0]) && test(*n.Args[1]);
            case Node::Kind::Or:
                return test(*n.Args[0]) || test(*n.Args[1]);
            case Node::Kind::Not:
                return !test(*n.Args[0]);
            case Node::Kind::IsNull:
                return !value(*n.Args[0]).isValid();
            case Node::Kind::IsNotNull:
                return value(*n.Args[0]).isValid();
            case Node::Kind::Compare:
                return compare(n);
            case Node::Kind::Like: {
                const QVariant a = value(*n.Args[0]), p = value(*n.Args[1]);
                if (!a.isValid() || !p.isValid()) return false;
                QRegularExpression rx(likeToRegex(p.toString()),
                                      m_ci ? QRegularExpression::CaseInsensitiveOption
                                           : QRegularExpression::NoPatternOption);
                return rx.match(a.toString()).hasMatch();
            }
            case Node::Kind::In: {
                const QVariant a = value(*n.Args[0]);
                if (!a.isValid()) return false;
                for (size_t i = 1; i < n.Args.size(); ++i) {
                    const QVariant b = value(*n.Args[i]);
                    // Values of different classes never match here, unlike in compare, which falls
                    // back to text. Asterisks in the list have no special meaning either. For a
                    // field operand, bind has already converted text constants to the field's
                    // type.
                    if (b.isValid() && comparable(a, b) && CompareValues(a, b, m_ci) == 0)
                        return true;
                }
                return false;
            }
            case Node::Kind::Arith:
                return arith(n);
            case Node::Kind::Function:
                return function(n);
        }
        return {};
    }

private:
    // True when both values are numbers or neither is; two values that are not numbers may still
    // differ in type, and CompareValues then compares their texts.
    static bool comparable(const QVariant &a, const QVariant &b)
    {
        const bool an = isNumberType(a.typeId()), bn = isNumberType(b.typeId());
        return an == bn;
    }

    QVariant compare(const Node &n) const
    {
        const QVariant a = value(*n.Args[0]), b = value(*n.Args[1]);
        if (!a.isValid() || !b.isValid()) return false;
        // With foNoPartialCompare set, the pattern falls through to the ordinary comparison and
        // its asterisk is just a character.
        if (n.Wildcard && m_partial) {
            const bool m = MatchesWildcard(a.toString(), b.toString(), m_ci);
            return n.Op == QLatin1String("=") ? m : !m;
        }
        int c;
        if (comparable(a, b)) {
            // Text order applies in this branch, so 10 sorts before '9'.
            c = CompareValues(a, b, m_ci);
        } else {
            // A number against a text that did not come from a field: compare as texts.
            c = CompareValues(QVariant(a.toString()), QVariant(b.toString()), m_ci);
        }
        const QString &op = n.Op;
        if (op == QLatin1String("=")) return c == 0;
        if (op == QLatin1String("<>")) return c != 0;
        if (op == QLatin1String("<")) return c < 0;
        if (op == QLatin1String(">")) return c > 0;
        if (op == QLatin1String("<=")) return c <= 0;
        return c >= 0;
    }

    QVariant arith(const Node &n) const
    {
        const QVariant a = value(*n.Args[0]), b = value(*n.Args[1]);
        // Null spreads through arithmetic: the result is null, which a condition then treats as
        // false.
        if (!a.isValid() || !b.isValid()) return {};
        const QChar op = n.Op.at(0);
        if (!isNumberType(a.typeId()) || !isNumberType(b.typeId())) {
            // Plus joins texts as soon as one side is not a number, so 'A' + 1 gives A1. Other
            // operators have no meaning for text.
            if (op == QLatin1Char('+')) return a.toString() + b.toString();
            throw EDatabaseError(QStringLiteral("Type mismatch in expression"));
        }
        // Division is left out so that it works in floating point: 7 / 2 is 3.5, not 3.
        if (isIntType(a.typeId()) && isIntType(b.typeId()) && op != QLatin1Char('/')) {
            const qint64 x = a.toLongLong(), y = b.toLongLong();
            if (op == QLatin1Char('+')) return QVariant(qint64(x + y));
            if (op == QLatin1Char('-')) return QVariant(qint64(x - y));
            return QVariant(qint64(x * y));
        }
        const double x = a.toDouble(), y = b.toDouble();
        if (op == QLatin1Char('+')) return x + y;
        if (op == QLatin1Char('-')) return x - y;
        if (op == QLatin1Char('*')) return x * y;
        // Dividing by zero gives null rather than an error, so one such record does not stop the
        // filtering.
        if (y == 0) return {};
        return x / y;
    }

    QVariant function(const Node &n) const
    {
        const QVariant a = value(*n.Args[0]);
        if (!a.isValid()) return {};
        const QString &fn = n.Op;
        if (fn == QLatin1String("upper")) return a.toString().toUpper();
        if (fn == QLatin1String("lower")) return a.toString().toLower();
        if (fn == QLatin1String("trim")) return a.toString().trimmed();
        if (fn == QLatin1String("length")) return int(a.toString().size());
        if (fn == QLatin1String("substring")) {
            const QVariant from = value(*n.Args[1]);
            // Positions are 1-based and anything below 1, including a null start, counts as 1. A
            // negative length becomes 0, because mid() would take it as the whole rest. For
            // example substring('Hamburg', 2, 3) calls mid(1, 3) and gives amb.
            const int start = std::max(1, from.toInt());
            if (n.Args.size() == 3)
                return a.toString().mid(start - 1, std::max(0, value(*n.Args[2]).toInt()));
            return a.toString().mid(start - 1);
        }
        const double dt = a.toDouble();
        // The whole part of a TDateTime counts days from 1899-12-30 and the fraction is the time
        // of day: 45292.75 falls on 2024-01-01, so year gives 2024.
        const QDate d = QDate(1899, 12, 30).addDays(qint64(std::floor(dt)));
        if (fn == QLatin1String("year")) return d.year();
        if (fn == QLatin1String("month")) return d.month();
        return d.day();
    }

    // Held by reference, so the value source must outlive the evaluator. The entry points below
    // use an evaluator only within one statement.
    const TFilterValueSource &m_values;
    bool m_ci;
    bool m_partial;
};

} // namespace

std::unique_ptr<TFilterNode> ParseFilter(const QString &text)
{
    // Blank text means no filter and gives a null pointer. Callers have to test for it, since
    // binding and evaluation take a reference to the root.
    if (text.trimmed().isEmpty()) return nullptr;
    return Parser(text).parseAll();
}

void BindFilter(TFilterNode &root, const TFilterResolver &resolve)
{
    bind(root, resolve);
}

bool EvaluateFilter(const TFilterNode &root, const TFilterValueSource &values,
                    TFilterOptions options)
{
    return Evaluator(values, options).test(root);
}

// Gives the raw value of the tree, null included, where EvaluateFilter reduces it to true or
// false.
QVariant EvaluateExpression(const TFilterNode &root, const TFilterValueSource &values,
                            TFilterOptions options)
{
    return Evaluator(values, options).value(root);
}

// Evaluates a default that may be an expression or just plain text. The resolver knows no fields,
// so a bare word such as Open fails to bind and is returned as the text itself, whereas 2 + 3
// gives 5. The blank check also guarantees that ParseFilter returns a node to dereference.
QVariant EvaluateDefaultExpression(const QString &expression)
{
    if (expression.trimmed().isEmpty()) return {};
    try {
        auto node = ParseFilter(expression);
        BindFilter(*node,
                   [](const QString &, int &, TFieldType &) { return false; }); // no fields here
        return EvaluateExpression(*node, [](int) { return QVariant(); }, {});
    } catch (const EDatabaseError &) {
        return expression.trimmed();
    }
}

// Returns -1, 0 or 1. Null sorts before any value and two nulls are equal, which differs from a
// filter's = operator, where the evaluator gives false before calling this. Case is ignored on
// request for texts, but not for byte arrays.
int CompareValues(const QVariant &a, const QVariant &b, bool caseInsensitive)
{
    const bool an = !a.isValid(), bn = !b.isValid();
    if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
    const int ta = a.typeId(), tb = b.typeId();
    if (ta == QMetaType::QString && tb == QMetaType::QString) {
        // Reads the strings in place through constData, avoiding a copy per comparison; this is
        // valid only because both types were checked just above.
        const int c = QString::compare(*static_cast<const QString *>(a.constData()),
                                       *static_cast<const QString *>(b.constData()),
                                       caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (isNumberType(ta) && isNumberType(tb)) {
        // Integers are compared as qint64, since a double cannot tell neighbouring values apart
        // above 2 to the power of 53.
        if (isIntType(ta) && isIntType(tb)) {
            const qint64 x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (ta == QMetaType::QByteArray && tb == QMetaType::QByteArray) {
        const int c = a.toByteArray().compare(b.toByteArray());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    const int c = QString::compare(a.toString(), b.toString(),
                                   caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Splits the pattern at its asterisks and looks for the pieces in order. A*b*c needs a text that
// starts with A, ends with c and has a b in between. Each asterisk may stand for nothing at all.
bool MatchesWildcard(const QString &text, const QString &pattern, bool caseInsensitive)
{
    const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const QStringList parts = pattern.split(QLatin1Char('*'));
    if (parts.size() == 1) return text.compare(pattern, cs) == 0;
    // First part anchors the start, last part anchors the end, the middle ones float.
    if (!text.startsWith(parts.first(), cs)) return false;
    qsizetype pos = parts.first().size();
    for (int i = 1; i < parts.size() - 1; ++i) {
        if (parts[i].isEmpty()) continue;
        // Taking the earliest match leaves the most room for the pieces still to come, so no
        // backtracking is needed. The search starts at pos so that pieces cannot overlap.
        const qsizetype at = text.indexOf(parts[i], pos, cs);
        if (at < 0) return false;
        pos = at + parts[i].size();
    }
    const QString &last = parts.last();
    // The length test keeps the last piece from reusing characters already matched. For ab*ba and
    // the text aba, pos is 2 and one character is left, so it fails although the text ends with
    // ba.
    return text.size() - pos >= last.size() && text.endsWith(last, cs);
}

// Reads a date, a time or both into a TDateTime and returns false, leaving result untouched, when
// no format fits. Forms with a date and a time are tried first, then dates, then times. Points
// mean day before month and slashes month before day, so 5.3.2024 is in March and 5/3/2024 in May.
bool ParseDateTimeText(const QString &input, double &result)
{
    const QString text = input.trimmed();
    if (text.isEmpty()) return false;
    static const QDate zero(1899, 12, 30);
    auto fromDateTime = [&](const QDateTime &dt) {
        const double days = double(zero.daysTo(dt.date()));
        const double frac = dt.time().msecsSinceStartOfDay() / 86400000.0;
        // Before the zero date the day part is negative but the fraction still counts forward from
        // midnight, so it is subtracted: 1899-12-29 06:00 is -1.25. Adding it would give -0.75.
        result = days < 0 ? days - frac : days + frac;
        return true;
    };
    static const char *const dateTimeFormats[] = {"yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss",
                                                  "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss",
                                                  "yyyy-MM-dd HH:mm",        "d.M.yyyy H:mm:ss.zzz",
                                                  "d.M.yyyy H:mm:ss",        "d.M.yyyy H:mm",
                                                  "M/d/yyyy H:mm:ss",        "M/d/yyyy H:mm"};
    for (const char *f : dateTimeFormats) {
        const QDateTime dt = QDateTime::fromString(text, QLatin1String(f));
        if (dt.isValid()) return fromDateTime(dt);
    }
    static const char *const dateFormats[] = {"yyyy-MM-dd", "d.M.yyyy", "d.M.yy", "M/d/yyyy"};
    for (const char *f : dateFormats) {
        QDate d = QDate::fromString(text, QLatin1String(f));
        if (d.isValid()) {
            // Qt reads a two-digit year as 19xx. Years below 50 are moved to the next century:
            // 5.3.24 becomes 2024, while 5.3.75 stays 1975.
            if (QLatin1String(f) == QLatin1String("d.M.yy") && d.year() < 1950) d = d.addYears(100);
            result = double(zero.daysTo(d));
            return true;
        }
    }
    static const char *const timeFormats[] = {"H:mm:ss.zzz", "H:mm:ss", "H:mm"};
    for (const char *f : timeFormats) {
        const QTime t = QTime::fromString(text, QLatin1String(f));
        if (t.isValid()) {
            // A time alone is the fraction of a day on day 0, so 6:00 gives 0.25.
            result = t.msecsSinceStartOfDay() / 86400000.0;
            return true;
        }
    }
    return false;
}

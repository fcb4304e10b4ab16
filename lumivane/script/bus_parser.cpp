#include "lumivane/script/bus_parser.h"

#include "lumivane/script/builtins.h"
#include "lumivane/script/glue.h"
#include "lumivane/script/object_members.h"

#include <limits>

namespace {

constexpr unsigned kParsing = 1;

bool IsOpenNode(const TExpression *node)
{
    return node->Arity() > 0 && !dynamic_cast<const TReference *>(node);
}

} // namespace

TBusParser::TBusParser(const QString &text, TExpressList &statements, TGlue *glue)
    : TTokenizer(text), m_statements(statements), m_glue(glue)
{}

TExpression *TBusParser::Top() const
{
    return m_stack.empty() ? m_root : m_stack.back();
}

void TBusParser::StartStatement()
{
    auto root = std::make_unique<TExpressRoot>(m_glue);
    root->SetLine(LineNumber());
    m_root = root.get();
    m_statements.push_back(std::move(root));
    m_glue->AddNodes(1);
}

void TBusParser::EndStatement()
{
    CheckStatementHeight();
    m_stack.clear();
    m_groups.clear();
    m_previous = nullptr;
    m_argumentStart = false;
    while (NextToken() == ';') {}
    if (Token() != tkEOF) StartStatement();
}

void TBusParser::CheckNesting(const TExpression *parent, int extra) const
{
    int depth = extra;
    for (const TExpression *n = parent; n; n = n->Parent())
        if (++depth > kMaxNesting) Error(QStringLiteral("Expression nested too deeply"));
}

void TBusParser::CheckStatementHeight() const
{
    if (!m_root) return;
    std::vector<std::pair<const TExpression *, int>> pending{{m_root, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth > kMaxNesting) Error(QStringLiteral("Expression nested too deeply"));
        for (int i = 0; i < node->ArgCount(); ++i) pending.emplace_back(node->Child(i), depth + 1);
        if (node->AssignTarget()) pending.emplace_back(node->AssignTarget(), depth + 1);
    }
}

TExpression *TBusParser::AddNode(std::unique_ptr<TExpression> node)
{
    CheckNesting(Top(), 1);
    TExpression *raw = node.get();
    raw->SetLine(LineNumber());
    Top()->AddChild(std::move(node));
    m_glue->AddNodes(1);
    if (IsOpenNode(raw)) m_stack.push_back(raw);
    m_previous = raw;
    m_argumentStart = false;
    return raw;
}

bool TBusParser::OperandExists() const
{
    return m_previous && !dynamic_cast<TParantheses *>(m_previous) && !m_previous->IsOperator() &&
           !m_argumentStart;
}

void TBusParser::PopCompleteOperator()
{
    if (!m_stack.empty() && m_stack.back()->IsOperator() && m_stack.back()->IsComplete())
        m_stack.pop_back();
}

void TBusParser::InsertOperator(std::unique_ptr<TExpression> op)
{
    TExpression *raw = op.get();
    raw->SetLine(LineNumber());
    m_glue->AddNodes(1);
    // Climb while the parent binds tighter; equal priority does not climb, which makes
    // operators of one priority group to the right.
    TExpression *p = Top();
    while (p->IsOperator() && p->Priority() < raw->Priority() && p->Parent()) p = p->Parent();
    CheckNesting(p, 2);
    if (p->ArgCount() > 0) raw->AddChild(p->TakeLastChild());
    p->AddChild(std::move(op));
    PopCompleteOperator();
    m_stack.push_back(raw);
    m_previous = raw;
    m_argumentStart = false;
}

void TBusParser::OpenGroup(bool bracket)
{
    if (bracket)
        m_glue->CountBracket(1);
    else
        m_glue->CountParen(1);
    if (OperandExists()) {
        // An argument list of the previous node. When that node takes no arguments ("now()"),
        // remember it, so that the ")" does not close the call around it.
        const bool niladic = m_stack.empty() || m_stack.back() != m_previous;
        m_groups.push_back(niladic);
        m_argumentStart = true;
    } else {
        m_groups.push_back(false);
        if (bracket)
            AddNode(std::make_unique<TArray>(m_glue))->SetName(QStringLiteral("["));
        else
            AddNode(std::make_unique<TParantheses>(m_glue))->SetName(QStringLiteral("("));
    }
}

void TBusParser::CloseGroup(bool bracket)
{
    if (bracket)
        m_glue->CountBracket(-1);
    else
        m_glue->CountParen(-1);
    bool niladic = false;
    if (!m_groups.empty()) {
        niladic = m_groups.back();
        m_groups.pop_back();
    }
    if (niladic) {
        m_argumentStart = false;
        return;
    }
    PopCompleteOperator();
    if (!m_stack.empty() && !m_stack.back()->IsOperator()) m_stack.pop_back();
}

TExpression *TBusParser::FindVariable(const QString &name) const
{
    // The current statement is the last one and is never searched: "x := x + 1" reads the
    // earlier x.
    for (int i = static_cast<int>(m_statements.size()) - 2; i >= 0; --i) {
        TExpression *target = m_statements[static_cast<size_t>(i)]->AssignTarget();
        if (target && target->NameIs(name)) return m_statements[static_cast<size_t>(i)].get();
    }
    return nullptr;
}

void TBusParser::Identifier()
{
    const QString name = TokenString();
    const QString lower = name.toLower();

    if (m_previous && dynamic_cast<TNexus *>(m_previous)) {
        if (lower == QLatin1String("create") || lower == QLatin1String("createfromfile")) {
            TExpression *left = m_previous->ArgCount() > 0 ? m_previous->Child(0) : nullptr;
            const QString className = left ? left->Name() : QString();
            if (!ScriptClasses::Find(className))
                throw EParserError(QStringLiteral("Class %1 not found").arg(className));
            std::unique_ptr<TExpression> node;
            if (lower == QLatin1String("create"))
                node = std::make_unique<TCreate>(m_glue, className);
            else
                node = std::make_unique<TCreateEx>(m_glue, className);
            node->SetName(name);
            AddNode(std::move(node));
            NextToken();
            return;
        }
        AddObjectExpr(name);
        return;
    }

    if (lower == QLatin1String("or") || lower == QLatin1String("xor") ||
        lower == QLatin1String("and") || lower == QLatin1String("mod") ||
        lower == QLatin1String("div")) {
        std::unique_ptr<TExpression> op;
        if (lower == QLatin1String("or"))
            op = std::make_unique<TOr>(m_glue);
        else if (lower == QLatin1String("xor"))
            op = std::make_unique<TXor>(m_glue);
        else if (lower == QLatin1String("and"))
            op = std::make_unique<TAnd>(m_glue);
        else if (lower == QLatin1String("mod"))
            op = std::make_unique<TMod>(m_glue);
        else
            op = std::make_unique<TIntDiv>(m_glue);
        op->SetName(name);
        InsertOperator(std::move(op));
        NextToken();
        return;
    }
    if (lower == QLatin1String("not")) {
        AddNode(std::make_unique<TNot>(m_glue))->SetName(name);
        NextToken();
        return;
    }
    if (lower == QLatin1String("true") || lower == QLatin1String("false")) {
        AddNode(std::make_unique<TBoolConst>(m_glue, lower == QLatin1String("true")))
            ->SetName(name);
        NextToken();
        return;
    }
    if (lower == QLatin1String("null") || lower == QLatin1String("nil")) {
        AddNode(std::make_unique<TNull>(m_glue))->SetName(name);
        NextToken();
        return;
    }
    if (std::unique_ptr<TExpression> builtin = MakeBuiltin(m_glue, lower)) {
        builtin->SetName(name);
        AddNode(std::move(builtin));
        NextToken();
        return;
    }
    if (TExpression *statement = FindVariable(name)) {
        AddNode(std::make_unique<TReference>(m_glue, statement))->SetName(name);
        NextToken();
        return;
    }
    std::uint32_t enumValue = 0;
    if (FindEnumConstant(name, enumValue)) {
        AddNode(std::make_unique<TDWordConst>(m_glue, enumValue))->SetName(name);
        NextToken();
        return;
    }
    std::int32_t colour = 0;
    if (FindColorOrCharsetConstant(name, colour)) {
        AddNode(std::make_unique<TIntConst>(m_glue, colour))->SetName(name);
        NextToken();
        return;
    }
    AddObjectExpr(name);
}

void TBusParser::AddObjectExpr(const QString &name)
{
    auto node = std::make_unique<TObjectExpr>(m_glue);
    node->SetName(name);
    const int line = LineNumber();
    const int next = NextToken();
    if (next == '(' || next == '[') node->SetArity(1);
    AddNode(std::move(node))->SetLine(line);
}

void TBusParser::IntegerToken()
{
    const QString text = TokenString();
    bool ok = false;
    std::int64_t value = 0;
    if (text.startsWith(QLatin1Char('$'))) {
        const quint64 u = text.mid(1).toULongLong(&ok, 16);
        value = static_cast<std::int64_t>(u);
    } else {
        value = text.toLongLong(&ok, 10);
    }
    if (!ok) throw EParserError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    std::unique_ptr<TExpression> node;
    if (value >= 0 && value <= std::numeric_limits<std::int32_t>::max())
        node = std::make_unique<TIntConst>(m_glue, static_cast<std::int32_t>(value));
    else if (value > 0 && value <= std::numeric_limits<std::uint32_t>::max())
        node = std::make_unique<TDWordConst>(m_glue, static_cast<std::uint32_t>(value));
    else
        node = std::make_unique<TInt64Const>(m_glue, value);
    node->SetName(text);
    AddNode(std::move(node));
}

void TBusParser::Minus()
{
    // "a - b" becomes Minus(a, Neg(-1, b)) and "-b" becomes Neg(-1, b): the sign is a product,
    // so that "a - b - c" still subtracts both even though operators group to the right.
    if (OperandExists()) {
        auto minus = std::make_unique<TMinus>(m_glue);
        minus->SetName(QStringLiteral("-"));
        InsertOperator(std::move(minus));
    }
    AddNode(std::make_unique<TIntConst>(m_glue, -1))->SetName(QStringLiteral("-1"));
    auto neg = std::make_unique<TNeg>(m_glue);
    neg->SetName(QStringLiteral("-"));
    InsertOperator(std::move(neg));
}

void TBusParser::Assignment()
{
    PopCompleteOperator();
    if (m_root->ArgCount() > 0) {
        std::unique_ptr<TExpression> target = m_root->TakeChild(0);
        const bool isResult = target->NameIs(QStringLiteral("Result"));
        m_root->SetAssignTarget(std::move(target));
        if (isResult) m_glue->SetOutcomeStatement(m_root);
    }
    m_argumentStart = true;
}

void TBusParser::Parse()
{
    if (m_state & kParsing) return;
    m_state |= kParsing;
    struct Finish {
        TBusParser *p;
        ~Finish()
        {
            p->m_state &= ~kParsing;
            p->m_glue->SetLineCount(std::max(0, p->LineNumber() - 1));
        }
    } finish{this};

    StartStatement();
    while (Token() != tkEOF) {
        const int token = Token();
        switch (token) {
            case tkIdentifier:
                Identifier();
                continue; // Identifier() has moved on to the next token
            case tkString:
            case tkWString:
                AddNode(std::make_unique<TLiteral>(m_glue))->SetName(TokenString());
                break;
            case tkInteger:
                IntegerToken();
                break;
            case tkFloat: {
                auto node = std::make_unique<TFloatConst>(m_glue, TokenFloat());
                node->SetName(TokenString());
                AddNode(std::move(node));
                break;
            }
            case '+':
                if (OperandExists()) {
                    auto plus = std::make_unique<TPlus>(m_glue);
                    plus->SetName(QStringLiteral("+"));
                    InsertOperator(std::move(plus));
                }
                break;
            case '-':
                Minus();
                break;
            case '*': {
                auto op = std::make_unique<TMul>(m_glue);
                op->SetName(QStringLiteral("*"));
                InsertOperator(std::move(op));
                break;
            }
            case '/': {
                const int line = LineNumber();
                if (NextToken() == '/' && LineNumber() == line) {
                    SkipLineComment();
                    continue;
                }
                auto op = std::make_unique<TDiv>(m_glue);
                op->SetName(QStringLiteral("/"));
                InsertOperator(std::move(op));
                continue; // the token after "/" is current already
            }
            case '%': {
                auto op = std::make_unique<TMod>(m_glue);
                op->SetName(QStringLiteral("%"));
                InsertOperator(std::move(op));
                break;
            }
            case '.': {
                auto op = std::make_unique<TNexus>(m_glue);
                op->SetName(QStringLiteral("."));
                InsertOperator(std::move(op));
                break;
            }
            case '=': {
                auto op = std::make_unique<TEqual>(m_glue);
                op->SetName(QStringLiteral("="));
                InsertOperator(std::move(op));
                break;
            }
            case '<': {
                const int next = NextToken();
                std::unique_ptr<TExpression> op;
                if (next == '=') {
                    op = std::make_unique<TLE>(m_glue);
                    op->SetName(QStringLiteral("<="));
                } else if (next == '>') {
                    op = std::make_unique<TInequality>(m_glue);
                    op->SetName(QStringLiteral("<>"));
                } else {
                    op = std::make_unique<TLess>(m_glue);
                    op->SetName(QStringLiteral("<"));
                }
                InsertOperator(std::move(op));
                if (next == '=' || next == '>') break;
                continue;
            }
            case '>': {
                const int next = NextToken();
                std::unique_ptr<TExpression> op;
                if (next == '=') {
                    op = std::make_unique<TGE>(m_glue);
                    op->SetName(QStringLiteral(">="));
                } else {
                    op = std::make_unique<TGreater>(m_glue);
                    op->SetName(QStringLiteral(">"));
                }
                InsertOperator(std::move(op));
                if (next == '=') break;
                continue;
            }
            case '(':
                OpenGroup(false);
                break;
            case ')':
                CloseGroup(false);
                break;
            case '[':
                OpenGroup(true);
                break;
            case ']':
                CloseGroup(true);
                break;
            case ',':
                PopCompleteOperator();
                m_argumentStart = true;
                break;
            case ':': {
                const int next = NextToken();
                if (next == '=') {
                    Assignment();
                } else if (next != tkEOF) {
                    AddNode(std::make_unique<TStranger>(m_glue))->SetName(TokenString());
                }
                if (next == tkEOF) continue;
                break;
            }
            case ';':
                EndStatement();
                continue;
            case '{': {
                int c;
                do {
                    c = NextCharToken();
                } while (c != '}' && c != tkEOF);
                break;
            }
            default:
                AddNode(std::make_unique<TStranger>(m_glue))->SetName(TokenString());
                break;
        }
        NextToken();
    }
    CheckStatementHeight();
}

int IdentifierPos(const QString &text, const QString &name, bool firstOnly)
{
    TTokenizer scanner(text);
    int found = -1;
    for (int kind = scanner.Token(); kind != TTokenizer::tkEOF; kind = scanner.NextToken()) {
        if (scanner.TokenSymbolIs(name)) {
            found = scanner.SourcePos() + 1;
            if (firstOnly) break;
        }
    }
    return found;
}

QString TextBetweenIdentifiers(const QString &text, const QString &startName,
                               const QString &endName, bool firstEnd)
{
    TTokenizer scanner(text);
    int start = -1;
    int length = std::numeric_limits<int>::min();
    for (int kind = scanner.Token(); kind != TTokenizer::tkEOF; kind = scanner.NextToken()) {
        if (start < 0) {
            if (scanner.TokenSymbolIs(startName))
                start = scanner.SourcePos() + startName.size() + 1;
        } else if (scanner.TokenSymbolIs(endName)) {
            length = scanner.SourcePos() - start;
            if (firstEnd) break;
        }
    }
    if (start < 0 || length == std::numeric_limits<int>::min()) return QString();
    // start is a 1-based position: the text right after the start name
    return length > 0 ? text.mid(start - 1, length) : QString();
}

/*
 * Runs a parsed script by having each node compute its value from its children. Evaluate fills the
 * caller's value and usually calls Store, which keeps a copy as the node's result; TReference
 * later reads such a result without running the statement again. Control nodes choose which
 * children run. Break, exit and shutdown work through flags that the loops look at between steps,
 * and exit also marks the ancestors of its node. Operand counts are checked at run time, since a
 * node may have fewer children than its arity.
 */
#include "lumivane/script/expression.h"

#include "lumivane/script/glue.h"
#include "lumivane/script/script_object.h"
#include "lumivane/foundation/tokenizer.h"
#include "platform/rtl/scope_guard.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <cerrno>
#include <cstring>

// ---- TExpression ------------------------------------------------------------------------

TExpression::TExpression(TGlue *glue) : m_glue(glue) {}

TExpression::~TExpression()
{
    // Frees the subtree one node at a time: a deep tree must not exhaust the stack.
    std::vector<std::unique_ptr<TExpression>> pending;
    // Moves the children and the assignment target into the list. The target has to go too,
    // because it can carry a subtree of its own.
    const auto take = [&pending](TExpression &node) {
        for (auto &child : node.m_children) pending.push_back(std::move(child));
        node.m_children.clear();
        if (node.m_target) pending.push_back(std::move(node.m_target));
    };
    take(*this);
    while (!pending.empty()) {
        std::unique_ptr<TExpression> node = std::move(pending.back());
        pending.pop_back();
        // The node is emptied before it goes out of scope, so its own destructor finds nothing to
        // free and the calls do not nest deeper with the tree.
        take(*node);
    }
}

// Asks for exactly the arity. An "if" with two arguments is not complete by this test, as its
// arity is 3, though TIf can evaluate it.
bool TExpression::IsComplete() const
{
    return ArgCount() == m_arity;
}

// Visits a node before its children, from left to right. Assignment targets are not children and
// are left out.
void TExpression::Walk(const std::function<void(TExpression *)> &visitor)
{
    visitor(this);
    for (auto &child : m_children) child->Walk(visitor);
}

// Takes ownership and sets the links. The depth follows from this node's depth at the time of the
// call; nodes already below the child are not renumbered.
void TExpression::AddChild(std::unique_ptr<TExpression> child)
{
    child->m_parent = this;
    child->m_depth = m_depth + 1;
    m_children.push_back(std::move(child));
}

// Hands the child back to the caller as the root of its own tree. n must be a valid index, and the
// children after it move down by one.
std::unique_ptr<TExpression> TExpression::TakeChild(int n)
{
    auto it = m_children.begin() + n;
    std::unique_ptr<TExpression> child = std::move(*it);
    m_children.erase(it);
    child->m_parent = nullptr;
    child->m_depth = 0;
    return child;
}

// An earlier target is freed. The new one gets no parent link and is not added to the children.
void TExpression::SetAssignTarget(std::unique_ptr<TExpression> target)
{
    m_target = std::move(target);
}

TScriptValue TExpression::ArgValue(int n)
{
    TScriptValue v;
    EvalArg(n, v);
    return v;
}

// Null gives an empty string, so callers need no null test of their own.
QString TExpression::ArgText(int n)
{
    const TScriptValue v = ArgValue(n);
    return v.IsNull() ? QString() : v.AsString();
}

// Checks a minimum: surplus arguments pass, which lets members have optional ones.
void TExpression::NeedArgs(int count) const
{
    if (ArgCount() < count)
        throw EScriptError(QStringLiteral("Not enough actual parameters for %1").arg(Name()));
}

TScriptObject *TExpression::ArgAsObject(int n)
{
    TScriptValue v;
    EvalArg(n, v);
    return ScriptHandles::Resolve(v.AsHandle());
}

// Besides keeping the result, this tells the glue which node was worked on last.
void TExpression::Store(const TScriptValue &value)
{
    m_glue->SetCurrentNode(this);
    m_result = value;
}

// ---- structural and leaf nodes ----------------------------------------------------------

TExpressionHub::TExpressionHub(TGlue *glue) : TExpression(glue)
{
    SetArity(1);
}

// With nothing inside, the value is an empty string and not null.
void TExpressionHub::Evaluate(TScriptValue &value)
{
    if (ArgCount() > 0)
        EvalArg(0, value);
    else
        value = TScriptValue(QString());
    Store(value);
}

QString TExpressRoot::TextForm() const
{
    if (AssignTarget()) return AssignTarget()->TextForm();
    return QStringLiteral("<outcome>");
}

TArray::TArray(TGlue *glue) : TExpression(glue)
{
    SetArity(1);
}

// Items are evaluated in order, each straight into its slot. An empty list gives null and not an
// array of length 0.
void TArray::Evaluate(TScriptValue &value)
{
    if (ArgCount() == 0) {
        value = TScriptValue::Null();
    } else {
        TScriptArray items(ArgCount());
        for (int i = 0; i < ArgCount(); ++i) EvalArg(i, items[i]);
        value = TScriptValue::Array(items);
    }
    Store(value);
}

void TLiteral::Evaluate(TScriptValue &value)
{
    value = TScriptValue(Name());
    Store(value);
}

TVariable::TVariable(TGlue *glue, const TScriptValue &fixed) : TExpression(glue), m_fixed(fixed) {}

TConstant::TConstant(TGlue *glue, const TScriptValue &value, const QString &textForm)
    : TExpression(glue), m_value(value), m_textForm(textForm)
{}

void TConstant::Evaluate(TScriptValue &value)
{
    value = m_value;
    Store(value);
}

TReference::TReference(TGlue *glue, TExpression *statement)
    : TExpression(glue), m_statement(statement)
{}

// Reads what the statement's target holds at this moment, so a change made by inc or dec on a
// field is seen as well. The statement must have a target, because it is used without a test.
void TReference::Evaluate(TScriptValue &value)
{
    value = m_statement->AssignTarget()->Result();
    Store(value);
}

// The node stands for its own name: its value is that name as a string.
void TStranger::Evaluate(TScriptValue &value)
{
    value = TScriptValue(Name());
    Store(value);
}

// ---- operators --------------------------------------------------------------------------

TOperator::TOperator(TGlue *glue, int priority, const QString &textForm)
    : TExpression(glue), m_priority(priority), m_textForm(textForm)
{
    SetArity(2);
}

// Both operands are evaluated, the left one first. Operators that may skip the right one, TAnd and
// TOr, do not use this.
void TOperator::Operands(TScriptValue &left, TScriptValue &right)
{
    if (ArgCount() < 2) throw EScriptError(QStringLiteral("Operand expected"));
    EvalArg(0, left);
    EvalArg(1, right);
}

void TPlus::Evaluate(TScriptValue &value)
{
    TScriptValue right;
    Operands(value, right);
    // One string is enough to join: "5" + 3 gives "53", while 5 + 3 goes to Add and gives 8.
    if (value.IsString() || right.IsString())
        value = TScriptValue(value.DisplayText() + right.DisplayText());
    else
        value = ScriptOps::Add(value, right);
    Store(value);
}

// Adds: the parser gives the right operand its sign as a product, "a - b" becoming
// Minus(a, Neg(-1, b)), so that "a - b - c" subtracts both although operators group to the
// right (see TBusParser::Minus).
void TMinus::Evaluate(TScriptValue &value)
{
    TScriptValue right;
    Operands(value, right);
    // 10 - 3 arrives as 10 and -3, and adding them gives 7; subtracting here would apply the sign
    // twice and give 13.
    value = ScriptOps::Add(value, right);
    Store(value);
}

void TMul::Evaluate(TScriptValue &value)
{
    TScriptValue right;
    Operands(value, right);
    value = ScriptOps::Mul(value, right);
    Store(value);
}

// The sign comes from the left operand, the -1 put in by the parser; this node just multiplies.
void TNeg::Evaluate(TScriptValue &value)
{
    TScriptValue right;
    Operands(value, right);
    value = ScriptOps::Mul(value, right);
    Store(value);
}

void TDiv::Evaluate(TScriptValue &value)
{
    TScriptValue right;
    Operands(value, right);
    value = ScriptOps::Div(value, right);
    Store(value);
}

void TIntDiv::Evaluate(TScriptValue &value)
{
    TScriptValue right;
    Operands(value, right);
    value = ScriptOps::IntDiv(value, right);
    Store(value);
}

void TMod::Evaluate(TScriptValue &value)
{
    TScriptValue right;
    Operands(value, right);
    value = ScriptOps::Mod(value, right);
    Store(value);
}

// The right operand runs only when the left one is true, so a script can guard a call with a test.
// The result is a boolean whatever the operands were, and a missing operand is an error even if
// the left one is false.
void TAnd::Evaluate(TScriptValue &value)
{
    if (ArgCount() < 2) throw EScriptError(QStringLiteral("Operand expected"));
    EvalArg(0, value);
    if (!value.AsBoolean()) {
        value = TScriptValue(false);
    } else {
        EvalArg(1, value);
        value = TScriptValue(value.AsBoolean());
    }
    Store(value);
}

// The mirror of TAnd: a true left operand settles the result and the right one is not evaluated.
void TOr::Evaluate(TScriptValue &value)
{
    if (ArgCount() < 2) throw EScriptError(QStringLiteral("Operand expected"));
    EvalArg(0, value);
    if (value.AsBoolean()) {
        value = TScriptValue(true);
    } else {
        EvalArg(1, value);
        value = TScriptValue(value.AsBoolean());
    }
    Store(value);
}

void TXor::Evaluate(TScriptValue &value)
{
    TScriptValue right;
    Operands(value, right);
    value = TScriptValue(value.AsBoolean() != right.AsBoolean());
    Store(value);
}

// Test is pasted in as an expression and relies on the local names value (left operand) and right.
// It is worked out before value is overwritten with the outcome.
#define LV_SCRIPT_COMPARISON(Class, Test)                                                          \
    void Class::Evaluate(TScriptValue &value)                                                      \
    {                                                                                              \
        TScriptValue right;                                                                        \
        Operands(value, right);                                                                    \
        value = TScriptValue(Test);                                                                \
        Store(value);                                                                              \
    }

// Inequality is the negation of Equal, so exactly one of the two holds for a pair; the four order
// tests use the sign of Compare.
LV_SCRIPT_COMPARISON(TEqual, ScriptOps::Equal(value, right))
LV_SCRIPT_COMPARISON(TInequality, !ScriptOps::Equal(value, right))
LV_SCRIPT_COMPARISON(TLess, ScriptOps::Compare(value, right) < 0)
LV_SCRIPT_COMPARISON(TGreater, ScriptOps::Compare(value, right) > 0)
LV_SCRIPT_COMPARISON(TGE, ScriptOps::Compare(value, right) >= 0)
LV_SCRIPT_COMPARISON(TLE, ScriptOps::Compare(value, right) <= 0)

#undef LV_SCRIPT_COMPARISON

TNot::TNot(TGlue *glue) : TExpression(glue)
{
    SetArity(1);
}

void TNot::Evaluate(TScriptValue &value)
{
    if (ArgCount() < 1) throw EScriptError(QStringLiteral("Operand expected"));
    EvalArg(0, value);
    value = ScriptOps::Not(value);
    Store(value);
}

// ---- control nodes ----------------------------------------------------------------------

TIf::TIf(TGlue *glue) : TExpression(glue)
{
    SetArity(3);
}

// Evaluates the condition and then just one branch. A false condition without a third argument
// gives false.
void TIf::Evaluate(TScriptValue &value)
{
    if (ArgCount() < 2) throw EScriptError(QStringLiteral("Not enough actual parameters"));
    EvalArg(0, value);
    if (value.AsBoolean())
        EvalArg(1, value);
    else if (ArgCount() >= 3)
        EvalArg(2, value);
    else
        value = TScriptValue(false);
    Store(value);
}

TWhile::TWhile(TGlue *glue) : TExpression(glue)
{
    SetArity(2);
}

void TWhile::Evaluate(TScriptValue &value)
{
    if (ArgCount() < 2) throw EScriptError(QStringLiteral("Not enough actual parameters"));
    TGlue *glue = Glue();
    // Clears a flag left over from an earlier break, which would otherwise end this loop before
    // its first pass.
    glue->SetBreakFlag(false);
    TScriptValue test;
    // The exit mark is set by TExit on the nodes above it, so only loops that contain the exit
    // stop because of it.
    while (!glue->BreakFlag() && !ExitMark() && !glue->IsShuttingDown()) {
        EvalArg(0, test);
        if (!test.AsBoolean()) break;
        EvalArg(1, value);
        // Keeps the value of the latest pass, which becomes the value of the whole loop; the test
        // has its own variable and cannot overwrite it.
        SetResult(value);
    }
    value = Result();
    Store(value);
}

TRoll::TRoll(TGlue *glue) : TExpression(glue)
{
    // An upper count for a block of statements; Evaluate runs however many there are.
    SetArity(512);
}

void TRoll::Evaluate(TScriptValue &value)
{
    TGlue *glue = Glue();
    glue->SetBreakFlag(false);
    if (ArgCount() == 0) {
        value = TScriptValue(false);
    } else {
        for (int i = 0; i < ArgCount(); ++i) {
            // The first statement runs in any case. The break flag is not cleared on leaving, so a
            // loop around this block sees a break made inside it.
            if (i > 0 && (glue->BreakFlag() || glue->IsShuttingDown())) break;
            EvalArg(i, value);
        }
    }
    Store(value);
}

// The selector is evaluated once and compared with the case labels in order up to the first match;
// later labels are not evaluated. A default counts only when no case matches, wherever it stands:
// with selector 2 and the arms case 1, default, case 2, the last arm runs. Without a match or
// default the value is null.
void TSwitch::Evaluate(TScriptValue &value)
{
    if (ArgCount() < 1) throw EScriptError(QStringLiteral("Not enough actual parameters"));
    TScriptValue selector;
    EvalArg(0, selector);
    TExpression *chosen = nullptr;
    TExpression *fallback = nullptr;
    TScriptValue probe;
    for (int i = 1; i < ArgCount() && !chosen; ++i) {
        TExpression *arm = Child(i);
        if (auto *c = dynamic_cast<TCase *>(arm)) {
            if (c->ArgCount() < 1) continue;
            c->EvalArg(0, probe);
            if (ScriptOps::Equal(probe, selector)) chosen = c;
        } else if (dynamic_cast<TDefault *>(arm)) {
            fallback = arm;
        }
    }
    if (!chosen) chosen = fallback;
    if (chosen)
        chosen->Evaluate(value);
    else
        value = TScriptValue::Null();
    Store(value);
}

TCase::TCase(TGlue *glue) : TExpression(glue)
{
    SetArity(2);
}

// Evaluates just the body; TSwitch has already evaluated the label, argument 0, and a second run
// could repeat its side effects.
void TCase::Evaluate(TScriptValue &value)
{
    if (ArgCount() < 2) throw EScriptError(QStringLiteral("Not enough actual parameters"));
    EvalArg(1, value);
    Store(value);
}

// Only raises the flag; the statement around it goes on until a block or loop looks at the flag.
void TBreak::Evaluate(TScriptValue &value)
{
    Glue()->SetBreakFlag(true);
    value = TScriptValue(true);
    Store(value);
}

TExit::TExit(TGlue *glue) : TExpression(glue)
{
    SetArity(1);
}

void TExit::Evaluate(TScriptValue &value)
{
    if (ArgCount() > 0)
        EvalArg(0, value);
    else
        value = TScriptValue();
    SetResult(value);
    Glue()->SetOutcome(value);
    // Marks the way up to the root, so that the loops around this node can tell the exit concerns
    // them.
    for (TExpression *node = this; node; node = node->Parent()) node->SetExitMark(true);
    Glue()->SetExitFlag(true);
}

void TAbort::Evaluate(TScriptValue &)
{
    Abort();
}

TMyException::TMyException(TGlue *glue) : TExpression(glue)
{
    SetArity(1);
}

void TMyException::Evaluate(TScriptValue &value)
{
    // Stored first, because the throw below leaves no later chance. Without an argument the
    // message is empty.
    Store(TScriptValue(true));
    QString message;
    if (ArgCount() > 0) {
        EvalArg(0, value);
        message = value.AsString();
    }
    throw EScriptError(message);
}

void TRandomError::Evaluate(TScriptValue &)
{
    // The loop after this draws from 0 to 1999 and rejects results up to 1000, so the code lies
    // between 1001 and 1999.
    Store(TScriptValue(true));
    int code = 0;
    while (code <= 1000) code = static_cast<int>(QRandomGenerator::global()->bounded(2000));
    // The operating-system error of that number, as the platform reports such errors.
    throw EScriptError(QStringLiteral("System Error.  Code: %1.\n%2")
                           .arg(code)
                           .arg(QString::fromLocal8Bit(std::strerror(code))));
}

void TShutdown::Evaluate(TScriptValue &value)
{
    value = TScriptValue(true);
    // The result is stored before the shutdown starts; blocks and loops notice it at their next
    // step.
    Store(value);
    Glue()->Shutdown();
}

// The evaluated text gets a glue of its own, cloned once here and reused by each Evaluate.
TEval::TEval(TGlue *glue) : TExpression(glue), m_sub(glue->Clone())
{
    SetArity(1);
}

TEval::~TEval() = default;

// Visits the statements of the inner glue too, which are not children of this node.
void TEval::Walk(const std::function<void(TExpression *)> &visitor)
{
    TExpression::Walk(visitor);
    if (m_sub) m_sub->WalkStatements(visitor);
}

namespace {

// Rebuilds an "eval" text with the defines put in: tokens joined without separators, each
// identifier that names a define replaced by its value, strings by their decoded text.
QString ApplyDefines(const QString &text, const QStringList &defines)
{
    QHash<QString, QString> map;
    for (const QString &line : defines) {
        const int eq = line.indexOf(QLatin1Char('='));
        // Lines without "=" or with nothing before it are skipped. Just the first "=" splits:
        // "Rate=a=b" defines "rate" as "a=b". A repeated name takes its last value.
        if (eq > 0) map.insert(line.left(eq).trimmed().toLower(), line.mid(eq + 1));
    }
    TTokenizer scanner(text);
    QString out;
    for (int kind = scanner.Token(); kind != TTokenizer::tkEOF; kind = scanner.NextToken()) {
        if (kind == TTokenizer::tkIdentifier) {
            auto it = map.constFind(scanner.TokenString().toLower());
            out += it != map.constEnd() ? *it : scanner.TokenString();
        } else {
            out += scanner.TokenString();
        }
    }
    return out;
}

} // namespace

void TEval::Evaluate(TScriptValue &value)
{
    if (ArgCount() < 1) throw EScriptError(QStringLiteral("Not enough actual parameters"));
    EvalArg(0, value);
    QString text = value.AsString();
    TGlue *outer = Glue();
    if (!outer->EvalDefines().isEmpty()) text = ApplyDefines(text, outer->EvalDefines());
    // The text is set again only when it has changed, which spares a script that evaluates the
    // same text in a loop the repeated work.
    if (m_sub->GetText() != text) m_sub->SetText(text);
    // The outer glue is charged just for this run: a count of 40 before and 55 after adds 15. The
    // guard does this when Run throws, the line after the block when it returns.
    const int before = m_sub->NodeCount();
    bool ran = false;
    {
        TOnFailure undo([&] { outer->AddNodes(m_sub->NodeCount() - before); });
        ran = m_sub->Run();
    }
    outer->AddNodes(m_sub->NodeCount() - before);
    // A run that reports false leaves the value unassigned.
    value = ran ? m_sub->Outcome() : TScriptValue();
    Store(value);
}

TWaitFor::TWaitFor(TGlue *glue) : TExpression(glue)
{
    SetArity(2);
}

// Waits for the file to go away: true as soon as the name no longer exists, false if it still does
// when the time is up. The thread sleeps 10 ms between looks, and the script stands still
// meanwhile.
void TWaitFile::Evaluate(TScriptValue &value)
{
    if (ArgCount() < 2) throw EScriptError(QStringLiteral("Not enough actual parameters"));
    TScriptValue arg;
    EvalArg(0, arg);
    const QString name = arg.AsString();
    EvalArg(1, arg);
    std::int64_t limit = arg.AsInt64();
    // The limit is in milliseconds; zero or a negative number becomes 100.
    if (limit <= 0) limit = 100;
    value = TScriptValue(false);
    QElapsedTimer watch;
    watch.start();
    while (watch.elapsed() < limit) {
        if (QFileInfo::exists(name)) {
            QThread::msleep(10);
        } else {
            value = TScriptValue(true);
            break;
        }
    }
    Store(value);
}

TRealPath::TRealPath(TGlue *glue) : TExpression(glue)
{
    SetArity(1);
}

// The rules for expanding a path belong to the glue, so the same text can give different results
// in different contexts.
void TRealPath::Evaluate(TScriptValue &value)
{
    if (ArgCount() < 1) throw EScriptError(QStringLiteral("Not enough actual parameters"));
    EvalArg(0, value);
    value = TScriptValue(Glue()->ExpandPath(value.AsString()));
    Store(value);
}

TCondensedPath::TCondensedPath(TGlue *glue) : TExpression(glue)
{
    SetArity(1);
}

void TCondensedPath::Evaluate(TScriptValue &value)
{
    if (ArgCount() < 1) throw EScriptError(QStringLiteral("Not enough actual parameters"));
    EvalArg(0, value);
    value = TScriptValue(Glue()->CondensePath(value.AsString()));
    Store(value);
}

TSetColor::TSetColor(TGlue *glue) : TExpression(glue)
{
    SetArity(1);
}

#pragma once
// The expression tree of a compiled script: the node base class, structural and leaf nodes,
// operators and control forms. Every node evaluates into a script value.

#include "lumivane/script/script_value.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TGlue;
class TScriptObject;

/// One node of a statement tree. Nodes are made by the parser and owned by their parent; a
/// statement root owns its assignment target.
class TExpression {
public:
    explicit TExpression(TGlue *glue);
    virtual ~TExpression();
    TExpression(const TExpression &) = delete;
    TExpression &operator=(const TExpression &) = delete;

    /// True when the node has as many children as its arity.
    virtual bool IsComplete() const;
    /// A text that compilation adds to the error list when not empty.
    virtual QString Diagnostic() const { return QString(); }
    /// Calls the visitor on this node, then on each child in order.
    virtual void Walk(const std::function<void(TExpression *)> &visitor);
    /// Evaluates the node into the value.
    virtual void Evaluate(TScriptValue &value) = 0;
    /// The node's text as the editor and the error texts show it.
    virtual QString TextForm() const { return m_name; }
    /// Binary operators (priority 1 to 4) answer true.
    virtual bool IsOperator() const { return false; }
    /// Priority number of an operator; a smaller number binds tighter.
    virtual int Priority() const { return 0; }

    // Tree
    TExpression *Parent() const { return m_parent; }
    int ArgCount() const { return static_cast<int>(m_children.size()); }
    TExpression *Child(int n) const { return m_children[static_cast<size_t>(n)].get(); }
    TExpression *LastChild() const
    {
        return m_children.empty() ? nullptr : m_children.back().get();
    }
    void AddChild(std::unique_ptr<TExpression> child);
    std::unique_ptr<TExpression> TakeChild(int n);
    std::unique_ptr<TExpression> TakeLastChild() { return TakeChild(ArgCount() - 1); }

    // Attributes
    const QString &Name() const { return m_name; }
    /// The name in lower case, made once when the name is set, for members looked up by name
    /// on every evaluation.
    const QString &Key() const { return m_key; }
    void SetName(const QString &name)
    {
        m_name = name;
        m_key = name.toLower();
    }
    bool NameIs(const QString &text) const
    {
        return m_name.compare(text, Qt::CaseInsensitive) == 0;
    }
    int Line() const { return m_line; }
    void SetLine(int line) { m_line = line; }
    int Depth() const { return m_depth; }
    int Arity() const { return m_arity; }
    void SetArity(int arity) { m_arity = arity; }
    bool ExitMark() const { return m_exitMark; }
    void SetExitMark(bool mark) { m_exitMark = mark; }
    TGlue *Glue() const { return m_glue; }
    const TScriptValue &Result() const { return m_result; }
    void SetResult(const TScriptValue &value) { m_result = value; }

    /// Statement roots only: the detached target of "name := value".
    TExpression *AssignTarget() const { return m_target.get(); }
    void SetAssignTarget(std::unique_ptr<TExpression> target);

    /// Evaluates child n into the value.
    void EvalArg(int n, TScriptValue &value) { Child(n)->Evaluate(value); }
    /// Evaluates child n and returns its value.
    TScriptValue ArgValue(int n);
    /// Evaluates child n as text: "" for null.
    QString ArgText(int n);
    /// Throws EScriptError "Not enough actual parameters for <name>" when fewer than count
    /// arguments were given.
    void NeedArgs(int count) const;
    /// Evaluates child n and returns the object its value refers to (nullptr for nil);
    /// throws EScriptError for a handle of no live object.
    TScriptObject *ArgAsObject(int n);

protected:
    /// Makes this node the context's current node and keeps the value as its result.
    void Store(const TScriptValue &value);

private:
    TExpression *m_parent = nullptr;
    QString m_name;
    QString m_key;
    std::vector<std::unique_ptr<TExpression>> m_children;
    TGlue *m_glue;
    bool m_exitMark = false;
    int m_line = 0;
    int m_depth = 0;
    int m_arity = 0;
    std::unique_ptr<TExpression> m_target;
    TScriptValue m_result;
};

using TExpressList = std::vector<std::unique_ptr<TExpression>>;

// ---- structural and leaf nodes --------------------------------------------------------

/// Value of child 0; an empty string without children.
class TExpressionHub : public TExpression {
public:
    explicit TExpressionHub(TGlue *glue);
    void Evaluate(TScriptValue &value) override;
};

/// One per statement.
class TExpressRoot : public TExpressionHub {
public:
    using TExpressionHub::TExpressionHub;
    QString TextForm() const override;
};

/// "(" that does not open an argument list.
class TParantheses : public TExpressionHub {
public:
    using TExpressionHub::TExpressionHub;
    QString TextForm() const override { return QStringLiteral("(...)"); }
};

/// "[ ... ]": an array of the children's values; null when empty.
class TArray : public TExpression {
public:
    explicit TArray(TGlue *glue);
    void Evaluate(TScriptValue &value) override;
    QString TextForm() const override { return QStringLiteral("[...]"); }
};

/// A quoted string.
class TLiteral : public TExpression {
public:
    using TExpression::TExpression;
    void Evaluate(TScriptValue &value) override;
    QString TextForm() const override { return QStringLiteral("Literal"); }
};

/// A name with a value fixed at compile time ("tab", "crlf"...); stores no result.
class TVariable : public TExpression {
public:
    TVariable(TGlue *glue, const TScriptValue &fixed);
    void Evaluate(TScriptValue &value) override { value = m_fixed; }

private:
    TScriptValue m_fixed;
};

/// A constant leaf holding a value of a fixed kind.
class TConstant : public TExpression {
public:
    TConstant(TGlue *glue, const TScriptValue &value, const QString &textForm);
    void Evaluate(TScriptValue &value) override;
    QString TextForm() const override { return m_textForm; }
    const TScriptValue &Value() const { return m_value; }

private:
    TScriptValue m_value;
    QString m_textForm;
};

class TIntConst : public TConstant {
public:
    TIntConst(TGlue *glue, std::int32_t v)
        : TConstant(glue, TScriptValue(static_cast<int>(v)), QStringLiteral("IntConst"))
    {}
};
class TDWordConst : public TConstant {
public:
    TDWordConst(TGlue *glue, std::uint32_t v)
        : TConstant(glue, TScriptValue::LongWord(v), QStringLiteral("DWordConst"))
    {}
};
class TInt64Const : public TConstant {
public:
    TInt64Const(TGlue *glue, std::int64_t v)
        : TConstant(glue, TScriptValue(v), QStringLiteral("Int64Const"))
    {}
};
class TFloatConst : public TConstant {
public:
    TFloatConst(TGlue *glue, double v)
        : TConstant(glue, TScriptValue(v), QStringLiteral("FloatConst"))
    {}
};
class TBoolConst : public TConstant {
public:
    TBoolConst(TGlue *glue, bool v) : TConstant(glue, TScriptValue(v), QStringLiteral("BoolConst"))
    {}
};
class TNull : public TConstant {
public:
    explicit TNull(TGlue *glue) : TConstant(glue, TScriptValue::Null(), QStringLiteral("Null")) {}
};

/// A name assigned by an earlier statement: reads that statement's target result.
class TReference : public TExpression {
public:
    TReference(TGlue *glue, TExpression *statement);
    void Evaluate(TScriptValue &value) override;
    void Walk(const std::function<void(TExpression *)> &visitor) override { visitor(this); }
    TExpression *Statement() const { return m_statement; }

private:
    TExpression *m_statement; // not owned
};

/// An unknown character or ":" without "=": yields its own text.
class TStranger : public TExpression {
public:
    using TExpression::TExpression;
    void Evaluate(TScriptValue &value) override;
    QString TextForm() const override { return QStringLiteral("Error"); }
};

// ---- operators ------------------------------------------------------------------------

/// Base of the binary operators.
class TOperator : public TExpression {
public:
    TOperator(TGlue *glue, int priority, const QString &textForm);
    bool IsOperator() const override { return true; }
    int Priority() const override { return m_priority; }
    QString TextForm() const override { return m_textForm; }

protected:
    /// Evaluates both operands, left first.
    void Operands(TScriptValue &left, TScriptValue &right);

private:
    int m_priority;
    QString m_textForm;
};

/// Operators of priority 1 ("." member access).
class TFirstOperator : public TOperator {
public:
    TFirstOperator(TGlue *glue, const QString &textForm) : TOperator(glue, 1, textForm) {}
};

#define LV_SCRIPT_OPERATOR(Class, Prio, Text)                                                      \
    class Class : public TOperator {                                                               \
    public:                                                                                        \
        explicit Class(TGlue *glue) : TOperator(glue, Prio, QStringLiteral(Text)) {}               \
        void Evaluate(TScriptValue &value) override;                                               \
    };

LV_SCRIPT_OPERATOR(TPlus, 3, "Plus")
LV_SCRIPT_OPERATOR(TMinus, 3, "Minus")
LV_SCRIPT_OPERATOR(TOr, 3, "Or")
LV_SCRIPT_OPERATOR(TXor, 3, "Xor")
LV_SCRIPT_OPERATOR(TMul, 2, "Mul")
LV_SCRIPT_OPERATOR(TNeg, 2, "Neg")
LV_SCRIPT_OPERATOR(TDiv, 2, "Div")
LV_SCRIPT_OPERATOR(TIntDiv, 2, "IntDiv")
LV_SCRIPT_OPERATOR(TMod, 2, "Mod")
LV_SCRIPT_OPERATOR(TAnd, 2, "And")
LV_SCRIPT_OPERATOR(TEqual, 4, "Equal")
LV_SCRIPT_OPERATOR(TInequality, 4, "Inequality")
LV_SCRIPT_OPERATOR(TLess, 4, "Less")
LV_SCRIPT_OPERATOR(TGreater, 4, "Greater")
LV_SCRIPT_OPERATOR(TGE, 4, "GE")
LV_SCRIPT_OPERATOR(TLE, 4, "LE")

#undef LV_SCRIPT_OPERATOR

/// "not": logical for a boolean, bitwise for an integer. A function node, not an operator.
class TNot : public TExpression {
public:
    explicit TNot(TGlue *glue);
    void Evaluate(TScriptValue &value) override;
};

// ---- control nodes --------------------------------------------------------------------

class TIf : public TExpression {
public:
    explicit TIf(TGlue *glue);
    void Evaluate(TScriptValue &value) override;
};

class TWhile : public TExpression {
public:
    explicit TWhile(TGlue *glue);
    void Evaluate(TScriptValue &value) override;
};

/// "list": evaluates its arguments in order until a break.
class TRoll : public TExpression {
public:
    explicit TRoll(TGlue *glue);
    void Evaluate(TScriptValue &value) override;
};

class TSwitch : public TRoll {
public:
    using TRoll::TRoll;
    bool IsComplete() const override { return Arity() > 1; }
    void Evaluate(TScriptValue &value) override;
};

class TCase : public TExpression {
public:
    explicit TCase(TGlue *glue);
    void Evaluate(TScriptValue &value) override;
};

class TDefault : public TExpressionHub {
public:
    using TExpressionHub::TExpressionHub;
};

class TBreak : public TExpression {
public:
    using TExpression::TExpression;
    void Evaluate(TScriptValue &value) override;
};

class TExit : public TExpression {
public:
    explicit TExit(TGlue *glue);
    void Evaluate(TScriptValue &value) override;
};

class TAbort : public TExpression {
public:
    using TExpression::TExpression;
    void Evaluate(TScriptValue &value) override;
};

class TMyException : public TExpression {
public:
    explicit TMyException(TGlue *glue);
    void Evaluate(TScriptValue &value) override;
};

class TRandomError : public TExpression {
public:
    using TExpression::TExpression;
    void Evaluate(TScriptValue &value) override;
};

class TShutdown : public TExpression {
public:
    using TExpression::TExpression;
    void Evaluate(TScriptValue &value) override;
};

/// "eval": runs a text in a sub-context made by the context's Clone.
class TEval : public TExpression {
public:
    explicit TEval(TGlue *glue);
    ~TEval() override;
    void Walk(const std::function<void(TExpression *)> &visitor) override;
    void Evaluate(TScriptValue &value) override;
    TGlue *SubContext() const { return m_sub.get(); }

private:
    std::unique_ptr<TGlue> m_sub;
};

class TWaitFor : public TExpression {
public:
    explicit TWaitFor(TGlue *glue);
};

/// "waitfile": waits until a file has disappeared.
class TWaitFile : public TWaitFor {
public:
    using TWaitFor::TWaitFor;
    void Evaluate(TScriptValue &value) override;
};

class TRealPath : public TExpression {
public:
    explicit TRealPath(TGlue *glue);
    void Evaluate(TScriptValue &value) override;
};

class TCondensedPath : public TExpression {
public:
    explicit TCondensedPath(TGlue *glue);
    void Evaluate(TScriptValue &value) override;
};

/// "setcolor": the colour dialog on an object's colour property.
class TSetColor : public TExpression {
public:
    explicit TSetColor(TGlue *glue);
    void Evaluate(TScriptValue &value) override;
};

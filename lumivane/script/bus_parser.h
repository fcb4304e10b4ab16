#pragma once
// The compiler of the script language: turns the text of a context into a list of
// statement trees.

#include "lumivane/script/expression.h"
#include "lumivane/foundation/tokenizer.h"

#include <QString>
#include <memory>
#include <vector>

class TGlue;

/// Parses a text into the statement list of a context. One parser serves one compilation.
class TBusParser : public TTokenizer {
public:
    /// The list receives the statement roots and belongs to the context.
    TBusParser(const QString &text, TExpressList &statements, TGlue *glue);

    /// Parses the whole text. A second call while one runs does nothing. Throws EParserError
    /// for scanner faults, bad integer literals, unknown classes before ".create" and
    /// expressions nested deeper than kMaxNesting.
    void Parse();

    /// How deep the nodes of one statement may nest: deeper trees would exhaust the stack of
    /// the recursive evaluation.
    static constexpr int kMaxNesting = 256;

private:
    TExpression *Top() const;
    void StartStatement();
    void EndStatement();
    TExpression *AddNode(std::unique_ptr<TExpression> node);
    /// Adds an object expression for the name and reads past it; a "(" or "[" after it makes
    /// the node take one argument.
    void AddObjectExpr(const QString &name);
    void InsertOperator(std::unique_ptr<TExpression> op);
    bool OperandExists() const;
    void PopCompleteOperator();
    void OpenGroup(bool bracket);
    void CloseGroup(bool bracket);
    void Identifier();
    void IntegerToken();
    void Minus();
    void Assignment();
    TExpression *FindVariable(const QString &name) const;
    /// Refuses a node that would sit below `parent` deeper than kMaxNesting.
    void CheckNesting(const TExpression *parent, int extra) const;
    /// Refuses a finished statement whose tree is deeper than kMaxNesting.
    void CheckStatementHeight() const;

    TExpressList &m_statements;
    TExpression *m_previous = nullptr;
    TExpression *m_root = nullptr;
    std::vector<TExpression *> m_stack;
    TGlue *m_glue;
    bool m_argumentStart = false;
    unsigned m_state = 0;
    // One entry per open "(" or "[": true when it followed a node that takes no arguments,
    // so its ")" must not close the enclosing call.
    std::vector<bool> m_groups;
};

/// 1-based offset of the first (or last) identifier equal to the name, any case; -1 when
/// none. Names inside quoted strings are not found.
int IdentifierPos(const QString &text, const QString &name, bool firstOnly);

/// The text between the first identifier equal to startName and the first (or last)
/// identifier equal to endName after it; empty when no end was found.
QString TextBetweenIdentifiers(const QString &text, const QString &startName,
                               const QString &endName, bool firstEnd);

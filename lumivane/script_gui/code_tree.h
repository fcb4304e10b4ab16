#pragma once
// The compiled form of a script as a tree: a node per expression, under the node of the
// expression that encloses it, with its line, its text and (after a run) its value, then the
// statistics of the compilation and the run and the errors.

#include "lumivane/controls/base_tree.h"

class TExpression;
class TGlue;

class TPCodeTree : public TBaseTree {
public:
    explicit TPCodeTree(QWidget *parent = nullptr);

    /// The context whose script the tree shows (not owned); its owner clears it together with
    /// the items.
    TGlue *Glue() const { return m_glue; }
    void SetGlue(TGlue *glue) { m_glue = glue; }

    /// Adds the expressions, "Statistics" and, with errors, "Errors" (the tree is not cleared
    /// first); the last top node is expanded and selected.
    void Rebuild();
    /// Selects the first node, in tree order, of an expression on the line (1-based); nothing
    /// when none is.
    void SelectByDataId(int line);
    /// The expression a node shows (null for the statistics and errors).
    static TExpression *ExpressionOf(const QTreeWidgetItem *node);

private:
    TGlue *m_glue = nullptr;
};

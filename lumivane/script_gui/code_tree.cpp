/*
 * Shows a script's compiled expressions as a tree and adds the figures and errors of its
 * compilation and run. Rebuild walks the statements of the context, hangs each node under the one
 * of its enclosing expression and stores the expression's pointer in it; SelectByDataId later
 * follows those pointers to find a line. The tree does not own the expressions, so it must be
 * cleared before the context frees or replaces them.
 */
#include "lumivane/script_gui/code_tree.h"

#include "lumivane/foundation/lexicon.h"
#include "lumivane/script/glue.h"

#include <QHash>
#include <QTreeWidgetItemIterator>

namespace {

constexpr int kCaptionErrors = 33;
constexpr int kCaptionStatistics = 34;
constexpr int kCaptionCompileTime = 35;
constexpr int kCaptionExecuteTime = 36;
constexpr int kCaptionCompiledLines = 37;
constexpr int kCaptionCompiledNodes = 38;

// Keeps three decimals: 1.5 becomes "1.500 ms".
QString Milliseconds(double value)
{
    return QString::number(value, 'f', 3) + QStringLiteral(" ms");
}

void SetBold(QTreeWidgetItem *node)
{
    QFont font = node->font(0);
    font.setBold(true);
    node->setFont(0, font);
}

} // namespace

TPCodeTree::TPCodeTree(QWidget *parent) : TBaseTree(parent)
{
    SetReadOnly(true);
    setHeaderHidden(true);
}

TExpression *TPCodeTree::ExpressionOf(const QTreeWidgetItem *node)
{
    return static_cast<TExpression *>(NodeData(node));
}

void TPCodeTree::Rebuild()
{
    if (!m_glue) return;
    setUpdatesEnabled(false);
    // After a compilation without a run there are no results to show, so the values and the
    // execution time are left out.
    const bool compileOnly = (m_glue->State() & TGlue::stCompiledNotRun) != 0;
    QHash<TExpression *, QTreeWidgetItem *> nodes;
    m_glue->WalkStatements([&](TExpression *expression) {
        // A parent is found only if the walk has already visited it; an expression whose parent
        // has no node yet becomes a top node.
        QTreeWidgetItem *parent = nodes.value(expression->Parent(), nullptr);
        auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
        QString text =
            QStringLiteral("[%1] %2").arg(expression->Line()).arg(expression->TextForm());
        if (!compileOnly) text += QStringLiteral(" = ") + expression->Result().DisplayText();
        node->setText(0, text);
        SetNodeData(node, expression);
        nodes.insert(expression, node);
    });

    // This node and the error nodes get no expression pointer, which is how SelectByDataId tells
    // them from code.
    auto *statistics = new QTreeWidgetItem(this, {LexiconText(kCaptionStatistics)});
    SetBold(statistics);
    const auto add = [statistics](const QString &text) { new QTreeWidgetItem(statistics, {text}); };
    add(QStringLiteral("Result = ") + m_glue->OutcomeText());
    add(QStringLiteral("%1 = %2 / %3")
            .arg(LexiconText(kCaptionCompiledLines))
            .arg(m_glue->LineCount())
            .arg(m_glue->Lines().size()));
    add(LexiconText(kCaptionCompiledNodes) + QStringLiteral(" = ") +
        QString::number(m_glue->NodeCount()));
    add(LexiconText(kCaptionCompileTime) + QStringLiteral(" = ") +
        Milliseconds(m_glue->CompileTime()));
    if (!compileOnly)
        add(LexiconText(kCaptionExecuteTime) + QStringLiteral(" = ") +
            Milliseconds(m_glue->RunTime()));
    // Errors, when there are some, take over from the statistics as the branch that is opened and
    // selected.
    QTreeWidgetItem *last = statistics;
    if (m_glue->HasErrors()) {
        auto *errors = new QTreeWidgetItem(this, {LexiconText(kCaptionErrors)});
        SetBold(errors);
        for (const QString &error : m_glue->Errors()) new QTreeWidgetItem(errors, {error});
        last = errors;
    }
    last->setExpanded(true);
    SelectNode(last);
    setUpdatesEnabled(true);
}

void TPCodeTree::SelectByDataId(int line)
{
    // The iterator reaches a parent before its children, so among nested expressions on one line
    // the outermost is selected.
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        TExpression *expression = ExpressionOf(*it);
        if (expression && expression->Line() == line) {
            SelectNode(*it);
            scrollToItem(*it);
            return;
        }
    }
}

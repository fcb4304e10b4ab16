/*
 * Sets the display widths of a node's fields from their longest texts, or puts the defaults back,
 * and offers both in a Columns submenu beside the field display dialog. FitColumnWidths does the
 * measuring and knows nothing of the window; AutoColumnWidths and UndoColumnWidths add the step
 * that makes the grid take up the new widths. The menu handlers look up the selected node at the
 * moment of the click, and a null node makes each command do nothing.
 */
#include "lumivane/mainwin/column_commands.h"

#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/proc_monitors.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/views/field_view_dialog.h"
#include "lumivane/views/mono_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"

#include <QAction>
#include <QMenu>
#include <QScopeGuard>

#include <algorithm>
#include <vector>

namespace {

constexpr int kStartWidth = 5;
constexpr int kWidthMargin = 3;
constexpr int kLongestWidth = 64;
constexpr int kLexColumns = 200;
constexpr int kLexDisplay = 294;
constexpr int kLexAutoWidth = 297;
constexpr int kLexUndoAlign = 263;

// The cast also turns a missing selection into null, so callers need only one test. Agile nodes
// are left out by the second cast.
TDataNode *PlainNode(const TKestrom *window)
{
    auto *node = dynamic_cast<TDataNode *>(window->MainDataBus()->SelectedNode());
    return node && !dynamic_cast<TAgileNode *>(node) ? node : nullptr;
}

// The grid the commands work on: the active view when it is a record grid, else the detail
// grid.
TMonoGrid *ActiveGrid(const TKestrom *window)
{
    if (auto *grid = dynamic_cast<TMonoGrid *>(window->ActiveView())) return grid;
    return window->DetailGrid();
}

// The grid reads its columns again: its source is detached and attached, the selected column
// restored, and it takes the focus.
void RereadColumns(TKestrom *window)
{
    TMonoGrid *grid = ActiveGrid(window);
    if (!grid) return;
    // Column and source are both read before the detach, since afterwards the grid no longer holds
    // the source to give back.
    const int selected = grid->SelectedIndex();
    TDataSource *source = grid->DataSource();
    grid->SetDataSource(nullptr);
    grid->SetDataSource(source);
    grid->SetSelectedIndex(selected);
    // A hidden grid, such as an unshown detail grid, is not given the focus.
    if (grid->isVisible()) grid->setFocus();
}

} // namespace

void FitColumnWidths(TDataNode *node, const QString &caption, const std::function<void()> &onRow)
{
    TDataSet *data = node ? node->DataSet() : nullptr;
    if (!data) return;
    std::vector<TField *> fields;
    for (int i = 0; i < data->Fields().Count(); ++i)
        if (data->Fields()[i]->Visible()) fields.push_back(data->Fields()[i]);
    // Runs parallel to the fields list: the same index means the same field in both. Starting at 5
    // gives a column of short texts a minimum width as well.
    std::vector<int> longest(fields.size(), kStartWidth);
    // Taken before Last() moves the data set, or the user's record would be lost.
    const TBookmark current = data->GetBookmark();
    data->DisableControls();
    // Enables the controls again even when the iteration throws. The guard runs at the end of the
    // function, so the way back to the bookmark and the new widths also happen with the controls
    // disabled.
    const auto enable = qScopeGuard([data] { data->EnableControls(); });
    data->Last();
    // One row at a time: only the longest length of each field is kept.
    IterateRowsModal(
        data, {}, caption,
        [&] {
            for (size_t i = 0; i < fields.size(); ++i)
                longest[i] = std::max(longest[i], int(fields[i]->DisplayText().size()));
            if (onRow) onRow();
        },
        caption, node->DisplayLabel(), false, true, false, true);
    if (!current.isEmpty()) data->GotoBookmark(current);
    // Widths count characters, not pixels. A longest text of 12 gives 15, one of 61 gives exactly
    // 64, and one of 70 would give 73 and is cut to 64.
    for (size_t i = 0; i < fields.size(); ++i)
        fields[i]->SetDisplayWidth(std::min(longest[i] + kWidthMargin, kLongestWidth));
}

void AutoColumnWidths(TKestrom *window, TDataNode *node, const QString &caption)
{
    // Tested here too, because FitColumnWidths returns silently without a data set and the grid
    // would then be read again for nothing.
    if (!node || !node->DataSet()) return;
    FitColumnWidths(node, caption);
    RereadColumns(window);
}

// Resets hidden fields too, unlike the fitting, which touches visible ones only.
void UndoColumnWidths(TKestrom *window, TDataNode *node)
{
    TDataSet *data = node ? node->DataSet() : nullptr;
    if (!data) return;
    // A negative width is the field's default, taken from its type and size.
    for (int i = 0; i < data->Fields().Count(); ++i) data->Fields()[i]->SetDisplayWidth(-1);
    RereadColumns(window);
}

void AddColumnsMenu(TKestrom *window, QMenu *viewMenu)
{
    QMenu *fields = viewMenu->addMenu(LexiconText(kLexColumns));
    fields->setObjectName(QStringLiteral("mi_Fields"));
    QAction *display = fields->addAction(LexiconText(kLexDisplay));
    display->setObjectName(QStringLiteral("mi_FieldView"));
    QObject::connect(display, &QAction::triggered, fields, [window] {
        RunGuarded([&] {
            TDataNode *node = PlainNode(window);
            if (!node) return;
            bool changed = false;
            const bool formats =
                ExecuteFieldDialog(LexiconText(kLexColumns), QStringLiteral("Visible"),
                                   window->MainDataBus(), &changed);
            // The dialog reports two things: its result calls for a refresh of the node, while the
            // changed flag alone only needs the columns read again.
            if (formats) node->Refresh();
            // A column shown or hidden lays the grid out again.
            if (formats || changed) RereadColumns(window);
        });
    });
    QAction *widths = fields->addAction(LexiconText(kLexAutoWidth));
    widths->setObjectName(QStringLiteral("mi_ColWidths"));
    // The item's own text serves as the caption of the modal iteration.
    QObject::connect(widths, &QAction::triggered, fields, [window, widths] {
        RunGuarded([&] { AutoColumnWidths(window, PlainNode(window), widths->text()); });
    });
    QAction *undo = fields->addAction(LexiconText(kLexUndoAlign));
    undo->setObjectName(QStringLiteral("mi_UndoColAlign"));
    QObject::connect(undo, &QAction::triggered, fields, [window] {
        RunGuarded([&] { UndoColumnWidths(window, PlainNode(window)); });
    });
    // The submenu serves the record grid of an active bus.
    const auto update = [window, fields, display, widths, undo] {
        TDatabus *bus = window->MainDataBus();
        const bool enabled = bus->IsActive() && dynamic_cast<TMonoGrid *>(window->ActiveView());
        fields->menuAction()->setEnabled(enabled);
        // Pending edits block the items, as measuring the widths moves the data set off its
        // current record.
        const bool columns = enabled && !bus->HasPendingEdits() && PlainNode(window);
        display->setEnabled(enabled && !bus->HasPendingEdits() && PlainNode(window));
        widths->setEnabled(columns);
        undo->setEnabled(columns);
    };
    // The submenu's entry must have its state before the View menu appears; the second connection
    // brings the items up to date when the submenu itself opens.
    QObject::connect(viewMenu, &QMenu::aboutToShow, fields, [update] { RunGuarded(update); });
    QObject::connect(fields, &QMenu::aboutToShow, fields, [update] { RunGuarded(update); });
}

/*
 * Decides what a double click on a record view leads to: an action of the window, an expanded row
 * in the tree, or the folder's own expand. Nothing happens without an active main data bus.
 * Whether a detail is selected is read once and steers both the choice and the focus.
 */
#include "lumivane/mainwin/record_double_click.h"

#include "lumivane/forms/nested_grid.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/views/data_tree.h"

#include <QStackedWidget>

namespace {

/// Runs the window's action when its state allows it now.
void RunAction(TKestrom *window, int index)
{
    TDataBusAction *action = window->BusActions()->Actions(index);
    if (!action) return;
    // Update comes first, so that Execute meets the state of this moment and not that of an
    // earlier refresh.
    action->Update();
    action->Execute();
}

} // namespace

void DataControlDblUp(TKestrom *window, TObject *sender, bool doItAllowed, bool forced)
{
    TDatabus *bus = window->MainDataBus();
    if (!bus || !bus->IsActive()) return;
    const bool detail = bus->IsDetailSelected();
    TDataTree *tree = window->DataTree();
    if (dynamic_cast<TNestedGrid *>(sender) || !bus->IsCurrentExpandable() || !tree ||
        !tree->CanExpandRow()) {
        TDataBusAction *doIt = window->BusActions()->Actions(baDoIt);
        if (doItAllowed && detail && doIt && doIt->Visible()) {
            RunAction(window, baDoIt);
            return;
        }
        // Nothing to open: the record itself is worked on.
        TDataNode *node = window->BusActions()->SelectedNode();
        // A null node also lands on baEdit, since only an existing node without data gives
        // baInsert.
        RunAction(window, node && !node->HasData() ? baInsert : baEdit);
        return;
    }
    TProtoNode *folder = bus->GetCurrentFolder();
    const bool inNewWindow = window->IsDataViewActive() && folder && folder->Style() &&
                             folder->Style()->ExpandInNewWindow() && detail;
    if (forced || !inNewWindow) {
        tree->ExpandCurrentNode(detail);
        QStackedWidget *frame = detail ? window->DetailFrame() : window->MasterFrame();
        if (QWidget *view = frame ? frame->currentWidget() : nullptr) view->setFocus();
        return;
    }
    // Reached only with inNewWindow true, which already proves that folder is not null.
    folder->RunExpand();
}

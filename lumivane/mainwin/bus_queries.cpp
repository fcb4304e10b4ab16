/*
 * Answers a bus's callbacks for its main window: delete and rollback confirmations, edit and
 * insert requests, and script editing. InstallBusQueryHandlers hangs the handlers on the bus. Edit
 * and insert both land in NeedRecord, which sorts by sender: object nodes go to the field or task
 * editors, data nodes to in-place grid editing or the edit dialog. A new task has to pass
 * CanCreateTask before EditTaskOfNode runs the task factory.
 */
#include "lumivane/mainwin/bus_queries.h"

#include "lumivane/designer/object_factories.h"
#include "lumivane/forms/edit_dialog.h"
#include "lumivane/forms/task_spreader.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/mainwin/field_extension_edit.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/mainwin/program_services.h"
#include "lumivane/mainwin/sub_app_windows.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/nodes/object_nodes.h"
#include "lumivane/model/nodes/row_selector.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/script_gui/script_dialog.h"
#include "lumivane/tasks/lookup_tasks.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/grid_base.h"
#include "lumivane/views/mono_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/forms.h"

#include <QApplication>

namespace {

constexpr int kMsgUnidentifiedRows = 50167; // the node's label
constexpr int kMsgRollback = 50170;         // the node's label
constexpr int kMsgTaskRefused = 50042;      // the kind of task

// Indexed by 8 x several + 4 x filtered + 2 x shortcuts + recycle bin.
constexpr int kDeleteQuestions[16] = {50582, 50581, 50580, 50579, 50582, 50581, 50580, 50579,
                                      50578, 50577, 50576, 50575, 50574, 50573, 50572, 50571};

/// The class is one of names (derived is true: or derives from one of them).
bool IsOfAny(TClass cls, std::initializer_list<const char *> names, bool derived = false)
{
    // With derived false the step sets c to null, so only the class itself is compared; with it
    // true the loop climbs the Parent chain. A null class gives false.
    for (TClass c = cls; c; c = derived ? c->Parent : nullptr)
        for (const char *name : names)
            if (c->ClassName == QLatin1String(name)) return true;
    return false;
}

/// The window whose bus lists the object node's components: the bus itself, or a node's bus.
TKestrom *HostWindowOf(TObjectNode *node)
{
    // The result is null for a null node, for an owner that is neither a bus nor a data node, and
    // for a bus whose form is not a TKestrom. NeedRecord then falls back on its own window, while
    // EditTaskOfNode gives up.
    TComponent *owner = node ? node->ListedOwner() : nullptr;
    TDatabus *bus = dynamic_cast<TDatabus *>(owner);
    if (!bus)
        if (auto *data = dynamic_cast<TDataNode *>(owner)) bus = data->GetNodeBus();
    return bus ? dynamic_cast<TKestrom *>(bus->GetForm()) : nullptr;
}

/// The node in the window's record grid with grid editing on: the edit happens in place.
TMonoGrid *EditingGridOf(TKestrom *window, TDataNode *node)
{
    TMonoGrid *grid = window->DetailGrid();
    if (!grid || grid->Node() != node || !GridEditingEnabled(grid)) return nullptr;
    // Either sign of activity is enough: the grid is the bus's active control or the window's
    // active view. With neither, NeedRecord opens the edit dialog instead.
    QObject *active = window->MainDataBus()->GetActiveControl();
    if (active != grid && window->ActiveView() != grid) return nullptr;
    return grid;
}

// Routes one request by the sender's type. An object node is finished within the first block even
// when nothing in it matched, so it does not fall through to the data node code; a sender of
// neither type is ignored.
void NeedRecord(TKestrom *window, TObject *sender, bool insert)
{
    if (auto *objects = dynamic_cast<TObjectNode *>(sender)) {
        if (!insert) {
            // A listed field (its extension) is edited by the field factory.
            if (auto *ext = dynamic_cast<TFieldExt *>(objects->GetListedObject());
                ext && ext->Field()) {
                TKestrom *host = HostWindowOf(objects);
                EditFieldExtension(host ? host : window, ext->Field(), ext->Field()->ClassType(),
                                   objects);
                return;
            }
            // Editing an existing task does not ask CanCreateTask; that test guards the insert
            // path below.
            if (auto *task = dynamic_cast<TProTask *>(objects->GetListedObject()))
                EditTaskOfNode(objects, task);
            return;
        }
        TClass cls = objects->GetSelectedClass();
        // Without a class chosen beside the list there is nothing to make, and the request ends
        // without a message.
        if (!cls) return;
        if (IsOfAny(cls, {"TProTask"}, true)) {
            if (CanCreateTask(HostWindowOf(objects) ? HostWindowOf(objects) : window, objects, cls))
                EditTaskOfNode(objects, nullptr);
        } else if (IsOfAny(cls, {"TField"}, true)) {
            TKestrom *host = HostWindowOf(objects);
            EditFieldExtension(host ? host : window, nullptr, cls, objects);
        }
        return;
    }
    auto *node = dynamic_cast<TDataNode *>(sender);
    if (!node) return;
    if (TMonoGrid *grid = EditingGridOf(window, node)) {
        if (insert)
            node->StartInsert();
        else
            node->StartEdit();
        grid->SetEditorMode(true);
        return;
    }
    // repaint draws at once, where update would only queue the drawing, so the window is current
    // before the dialog comes up.
    window->repaint();
    ExecuteEditDialog(window->MainDataBus(), node, insert);
}

} // namespace

int DeleteQuestionMessage(bool several, bool filtered, bool shortcuts, bool recycleBin)
{
    // Several rows with a recycle bin, no filter and no shortcuts give 8 + 1 = 9, message 50577.
    // Entries 4 to 7 repeat 0 to 3, so the filter flag changes nothing for a single row.
    return kDeleteQuestions[(several ? 8 : 0) + (filtered ? 4 : 0) + (shortcuts ? 2 : 0) +
                            (recycleBin ? 1 : 0)];
}

bool AskDeleteQuestion(TDataNode *node)
{
    if (!node) return false;
    TPrompter *prompter = GetPrompter();
    // Marked rows of a keyless plain table cannot be found again for sure.
    if (!node->MarkedDeleteIsSafe() &&
        !prompter->Confirm({kMsgUnidentifiedRows, node->DisplayLabel()}))
        return false;
    TDataSet *ds = node->DataSet();
    // With one marked row the data set moves to it first, so the caption in the question is taken
    // with the cursor on that row. An invalid bookmark leaves the cursor where it was.
    if (node->SingleSelected() && ds) {
        const QByteArray key = node->RowSelector()->Keys(0);
        if (ds->BookmarkValid(key)) ds->GotoBookmark(key);
    }
    const bool several = node->MultiSelected();
    // A filter of blanks alone does not count. Three marked rows reported as several, without
    // shortcuts or a recycle bin, give 8 + 4 = 12, message 50574.
    const bool filtered =
        node->SelectedCount() > 1 || (ds && ds->Filtered() && !ds->Filter().trimmed().isEmpty());
    const int message = DeleteQuestionMessage(several, filtered, node->Data()->Shortcuts(),
                                              node->Data()->HasRecycleBin());
    return prompter->Confirm({message, several ? node->DisplayLabel() : node->GetRecordCaption()});
}

// Each branch below includes the active flag, so a window that is null or not active refuses every
// class. A class that matches no branch keeps allowed at false and is refused with the same
// message.
bool CanCreateTask(TKestrom *window, TObjectNode *node, TClass taskClass)
{
    if (!taskClass) return false;
    TComponent *owner = node ? node->ListedOwner() : nullptr;
    TDataNode *parent = nullptr;
    // When the bus itself owns the list, its selected node stands in as the parent; with no node
    // selected the parent is null, and the kinds that need a plain node are refused.
    if (auto *bus = dynamic_cast<TDatabus *>(owner))
        parent = bus->SelectedNode() ? bus->SelectedNode()->AsDataNode() : nullptr;
    else
        parent = dynamic_cast<TDataNode *>(owner);
    const bool active = window && window->IsActiveWindow();
    const bool plain = active && parent && !dynamic_cast<TAgileNode *>(parent);
    bool allowed = false;
    // Names are matched exactly here, so a descendant is not let in by its base class. TZQService
    // is the exception: its call passes derived as true.
    if (IsOfAny(taskClass, {"TDataCard"})) {
        // The node accepts data cards: its own right and its bus's (a list of nodes: those of
        // the node its row lists).
        allowed = active && NodeTakesDataCards(parent);
    } else if (IsOfAny(taskClass,
                       {"TReporter", "THandbook", "TEditGuide", "TFillOutForm", "TTableMail",
                        "TRunnable", "TTask", "TDynamicTask", "TZQMImporter", "TZQMUpdater"}))
        allowed = plain;
    else if (IsOfAny(taskClass, {"TReplicator", "TErrorTrap", "TTaskMenu", "TWizard"}) ||
             IsOfAny(taskClass, {"TZQService"}, true))
        allowed = active;
    else if (IsOfAny(taskClass, {"TWorkFlow"}))
        allowed = active && window->DataTree() && window->DataTree()->GetCurrentItem() &&
                  window->DataTree()->GetCurrentItem()->RowObject();
    // The user is told here, so a caller only has to stop on false. A null class returned earlier
    // without a message.
    if (!allowed)
        GetPrompter()->Inform(
            {kMsgTaskRefused, GetDictionary()->Translate(NameWithoutPrefix(taskClass->ClassName))});
    return allowed;
}

bool EditTaskOfNode(TObjectNode *objects, TProTask *task)
{
    TKestrom *host = HostWindowOf(objects);
    if (!host) return false;
    ShowHourglass();
    TDatabus *bus = host->MainDataBus();
    // A data node that owns the list is the target; otherwise the bus's selected node is used, and
    // the target may stay null.
    TProtoNode *target = dynamic_cast<TDataNode *>(objects->ListedOwner());
    if (!target && bus->SelectedNode()) target = bus->SelectedNode()->AsDataNode();
    TProTask *made = nullptr;
    const bool ok =
        GetTaskFactory()->EditTask(bus, target, made, objects->GetSelectedClass(), task);
    if (ok) {
        // The refill comes before the search, because a newly made task has no row to locate until
        // the list is read again. When made is still null the search is skipped.
        objects->Fill();
        // The list's row of the task made or edited becomes the current one.
        if (made)
            objects->DataSet()->Locate(QStringLiteral("Object"), ObjectHandles().HandleOf(made),
                                       {});
    }
    if (TTaskSpreader *spreader = host->TaskSpreader()) spreader->Spread();
    return ok;
}

void InstallBusQueryHandlers(TKestrom *window)
{
    TDatabus *bus = window->MainDataBus();
    // The answer overwrites whatever proceed held when the bus asked.
    bus->OnDeleteQuery = [](TDataNode *node, bool &proceed) { proceed = AskDeleteQuestion(node); };
    bus->OnRollbackQuery = [](TDataNode *node, bool &proceed) {
        proceed = GetPrompter()->Confirm({kMsgRollback, node ? node->DisplayLabel() : QString()});
    };
    // Reports and data cards have no run options here: the flag stays as the bus set it.
    bus->RunTaskQuery = [](TObject *, bool &) {};
    bus->OnWorkFlow = [](const TProtoNode *, TWorkFlowEvent) { ShowHourglass(); };
    bus->OnNeedDebugger = [](TObject *sender) {
        // A sender that is not a TProTask is ignored.
        if (auto *task = dynamic_cast<TProTask *>(sender)) EditTaskScript(task, QString());
    };
    // Both handlers keep the bare window pointer, so the window has to outlive their use by the
    // bus.
    bus->OnNeedEdit = [window](TObject *sender) { NeedRecord(window, sender, false); };
    bus->OnNeedInsert = [window](TObject *sender) { NeedRecord(window, sender, true); };
}

/*
 * Answers questions about a node's record tasks, cascading and form styles, and changes the first
 * two on request. The yes-or-no questions take a null node as no, read the node's task events,
 * style or work book, and change nothing. AddActionTask works in two stages: it gathers what is
 * attached and lets the user choose, and just then touches the node's event.
 */
#include "lumivane/model/nodes/node_guides.h"

#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/field_collections.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/tasks/task_roll.h"
#include "platform/classes/persistent.h"

namespace {

constexpr const char *kTaskMenuClass = "TTaskMenu";

// A task menu (null for any other task, also another task roll).
TTaskRoll *AsTaskMenu(TProTask *task)
{
    // The class name tells a task menu from the other rolls; the cast alone would let them
    // through.
    return IsTaskOfClass(task, kTaskMenuClass) ? dynamic_cast<TTaskRoll *>(task) : nullptr;
}

TDataCascadeType CascadeType(bool edit)
{
    return edit ? dctEdit : dctInsert;
}

} // namespace

bool HasEditTask(const TDataNode *node, bool edit)
{
    return node && node->DataTask(edit ? dteOnEdit : dteOnInsert) != nullptr;
}

bool HasCascadeTask(const TDataNode *node, bool edit)
{
    return node && node->DataTask(edit ? dteOnCascadeEdit : dteOnCascadeIns) != nullptr;
}

bool IsCascading(TDataNode *node, bool edit)
{
    return node && node->Style()->Automation()->DataCascading().Contains(CascadeType(edit));
}

// CascadeType asks for edit while this takes insert, hence the negation. With {dctEdit} and insert
// set, the result is {dctEdit, dctInsert}; a second call takes dctInsert out again.
void ToggleCascading(TDataNode *node, bool insert)
{
    if (!node) return;
    TNodeAutomation *automation = node->Style()->Automation();
    const TDataCascading cascading = automation->DataCascading();
    const TDataCascading type{CascadeType(!insert)};
    automation->SetDataCascading(cascading.Contains(CascadeType(!insert)) ? cascading - type
                                                                          : cascading + type);
}

bool HasWorkBookPages(const TDataNode *node)
{
    return node && node->WorkBook() && node->WorkBook()->Count() > 1;
}

// The node must not be null here, unlike in the functions above.
TFormStyle *GetKindFormStyle(TDataNode *node, int kind)
{
    TFormSetup *form = node->Style()->Form();
    if (node->CanEdit()) {
        if (kind == 2) return form->Edit();
        if (kind == 3) return form->Insert();
    }
    return form->Browse();
}

bool AddActionTask(TDataNode *node, bool insert)
{
    TDatabus *bus = node ? node->GetNodeBus() : nullptr;
    if (!bus) return false;
    const TDataNodeTaskEvent event = insert ? dteOnInsert : dteOnEdit;
    TProTask *current = node->DataTask(event);
    TTaskRoll *menu = AsTaskMenu(current);
    QList<TProTask *> attached;
    // The menu itself goes into the list beside its items.
    if (current) attached << current;
    if (menu) {
        QList<TComponent *> linked;
        menu->Items()->CollectComponents(linked, true);
        for (TComponent *each : linked)
            if (auto *task = dynamic_cast<TProTask *>(each)) attached << task;
    }
    TProTask *chosen = nullptr;
    // A cancelled list and a confirmed one without a task both end here, with the event unchanged.
    if (!node->ChooseTaskFromList(node->DisplayLabel(), attached, false, nullptr, chosen) ||
        !chosen)
        return false;
    if (!current) {
        node->SetDataTask(event, chosen);
    } else if (menu) {
        menu->AddTask(chosen);
    } else {
        // The attached task and the new one become the items of a task menu.
        TProTask *made = TProTask::CreateNew(GetClass(QLatin1String(kTaskMenuClass)), bus);
        TTaskRoll *newMenu = AsTaskMenu(made);
        // Anything but a task menu is dropped, and the event keeps its single task.
        if (!newMenu) {
            delete made;
            return false;
        }
        // The old task goes in first and stays the first item; the menu is filled before the event
        // refers to it.
        newMenu->AddTask(current);
        newMenu->AddTask(chosen);
        node->SetDataTask(event, newMenu);
    }
    return true;
}

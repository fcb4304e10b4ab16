#include "lumivane/model/nodes/node_guides.h"

#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/field_collections.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/settings.h"
#include "platform/classes/persistent.h"
#include "platform/classes/type_info.h"

namespace {

constexpr const char *kTaskMenuClass = "TTaskMenu";

// The items of a task menu (null for any other task).
TLinkCollection *MenuItems(TProTask *task)
{
    if (!IsTaskOfClass(task, kTaskMenuClass)) return nullptr;
    const TPropInfo *prop = GetPropInfo(task, QStringLiteral("Items"));
    return prop ? dynamic_cast<TLinkCollection *>(GetObjectProp(task, prop)) : nullptr;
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
    TLinkCollection *items = MenuItems(current);
    QList<TProTask *> attached;
    if (current) attached << current;
    if (items) {
        QList<TComponent *> linked;
        items->CollectComponents(linked, true);
        for (TComponent *each : linked)
            if (auto *task = dynamic_cast<TProTask *>(each)) attached << task;
    }
    TProTask *chosen = nullptr;
    if (!node->ChooseTaskFromList(node->DisplayLabel(), attached, false, nullptr, chosen) ||
        !chosen)
        return false;
    if (!current) {
        node->SetDataTask(event, chosen);
    } else if (items) {
        items->AddComponent(chosen);
    } else {
        // The attached task and the new one become the items of a task menu.
        TProTask *menu = TProTask::CreateNew(GetClass(QLatin1String(kTaskMenuClass)), bus);
        TLinkCollection *menuItems = MenuItems(menu);
        if (!menuItems) {
            delete menu;
            return false;
        }
        menuItems->AddComponent(current);
        menuItems->AddComponent(chosen);
        node->SetDataTask(event, menu);
    }
    return true;
}

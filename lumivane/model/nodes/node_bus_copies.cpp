// Nodes copied into other buses: a node opened as a bus of its own, nodes copied with their
// subtree as client-table nodes (data cards), and replicator chains that fill a bus's tables
// from another source.

#include "lumivane/model/nodes/node_copies.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/nodes/inner_list.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/model/settings/refresh_rules.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"

#include <QFileInfo>
#include <QHash>

namespace {

/// Gives component the name when its owner holds no component of that name.
void TakeNameIfFree(TComponent *component, const QString &name)
{
    TComponent *owner = component->Owner();
    if (name.isEmpty() || !owner || owner->FindComponent(name)) return;
    component->SetName(name);
}

/// The source URL of a replicator: the table name in the source folder or alias.
QString JoinSource(const QString &source, const QString &table)
{
    if (source.isEmpty()) return table;
    if (source.endsWith(QLatin1Char('/')) || source.endsWith(QLatin1Char('\\')) ||
        source.endsWith(QLatin1Char(':')))
        return source + table;
    return FullFileName(source, table);
}

} // namespace

TDatabus *OpenAsBus(TProtoNode *node, TDatabus *target)
{
    if (target) target->ResetForLoad();
    TDatabus *source = node->GetNodeBus();
    TDatabus *bus = ExtractToBus(node, target);
    TOnFailure drop([&] { delete bus; });
    if (source && source != bus) bus->TakeTaskTrust(source);
    bus->ShowMasterPages(false);
    bus->Permission()->SetStandalone(false);
    bus->Style()->Splash()->Assign(nullptr);
    bus->Style()->DataTree()->Bookmarks()->Clear();
    bus->Style()->SetSaveQuery(false);
    bus->Style()->SetSaveOnExit(false);
    bus->AfterLoad();
    bus->StoreHash();
    drop.Dismiss();
    return bus;
}

TProtoNode *CopyToBus(TProtoNode *node, TDatabus *bus, TProtoNode *master, bool allFields,
                      const QString &label, const QString &fileName)
{
    if (!node || !bus) return nullptr;
    if (TDataNode *data = node->AsDataNode())
        return data->CopyToBus(bus, master, allFields, label, fileName);
    TProtoNode *folder = bus->AddFolder(label, master);
    TakeNameIfFree(folder, node->Name());
    return folder;
}

QString GetCopyFileName(TDataNode *node, bool isProtected, const QString &folder)
{
    const QString key = node ? node->GetProfileKey() : QString();
    if (key.isEmpty()) return QString();
    const QString suffix = isProtected ? QStringLiteral(".zqc") : QStringLiteral(".xml");
    const QFileInfo info(key);
    const QString base =
        info.suffix().isEmpty() ? key : key.left(key.size() - info.suffix().size() - 1);
    const QString name = base + suffix;
    return folder.isEmpty() ? name : FullFileName(folder, name);
}

TProtoNode *CopyTreeToBus(TProtoNode *node, TDatabus *bus, const QString &folder, bool onlySelf)
{
    if (!node || !bus) return nullptr;
    QList<TProtoNode *> collected;
    if (onlySelf)
        collected.append(node);
    else
        node->CollectSubtree(collected);
    // Copying opens the source nodes, and what runs then may free nodes of the walk: the lists
    // drop them.
    TNodeList pending;
    for (TProtoNode *each : collected) pending.append(each);
    TNodeList nodes;
    const bool isProtected = bus->HasLoginDigest();
    // Each source node and its copy: a copy goes under the copy of its source's master.
    QHash<TProtoNode *, TProtoNode *> copies;
    TProtoNode *first = nullptr;
    while (!pending.isEmpty()) {
        TProtoNode *each = pending.at(0);
        pending.removeAt(0);
        nodes.append(each);
        TProtoNode *master = copies.value(each->MasterNode(), nullptr);
        TDataNode *data = each->AsDataNode();
        TProtoNode *copy = CopyToBus(each, bus, master, true, each->DisplayLabel(),
                                     data ? GetCopyFileName(data, isProtected, folder) : QString());
        copy->Style()->SetOptions({});
        copies.insert(each, copy);
        if (!first) first = copy;
    }
    for (TProtoNode *each : nodes) {
        TDataNode *data = each->AsDataNode();
        TDataNode *copy = copies.value(each) ? copies.value(each)->AsDataNode() : nullptr;
        if (!data || !copy) continue;
        TDataNode *masterSource = data->MasterSource();
        TProtoNode *masterCopy = masterSource ? copies.value(masterSource, nullptr) : nullptr;
        if (!masterCopy || !masterCopy->AsDataNode()) continue;
        copy->SetMasterSource(masterCopy->AsDataNode());
        copy->SetMasterFields(data->GetMasterFields());
    }
    return first;
}

TProTask *MakeReplicator(TDataNode *node, const QString &source)
{
    if (!node) return nullptr;
    const QString table = node->GetTableName();
    TDatabus *bus = node->GetNodeBus();
    if (table.isEmpty() || !bus) return nullptr;
    node->Open();
    QStringList mappings;
    // The visible fields the user may see and that hold values of their own.
    for (TField *field : node->GetFieldsOfKinds({}, true, false, true))
        mappings << field->FieldName() + QLatin1Char('=') + field->FieldName();
    if (mappings.isEmpty()) return nullptr;
    TClass cls = GetClass(QStringLiteral("TReplicator"));
    if (!cls || !cls->NewComponent) return nullptr;
    auto *task = dynamic_cast<TProTask *>(cls->NewComponent(bus));
    if (!task) return nullptr;
    TOnFailure drop([&] { delete task; });
    task->SetName(MakeUniqueComponentName(bus, QStringLiteral("Replicator")));
    task->NewGUID();
    if (const TPropInfo *target = GetPropInfo(task, QStringLiteral("Target")))
        target->SetObj(task, node);
    SetPropText(task, QStringLiteral("SourceURL"), JoinSource(source, table));
    if (auto *lines =
            dynamic_cast<TStrings *>(GetPublishedObject(task, QStringLiteral("Mappings"))))
        lines->SetText(mappings.join(QLatin1Char('\n')));
    drop.Dismiss();
    return task;
}

TProTask *MakeReplicators(TProtoNode *node, const QString &source)
{
    if (!node) return nullptr;
    QList<TProtoNode *> collected;
    node->CollectSubtree(collected);
    // Making a replicator opens its node, and what runs then may free nodes of the walk: the
    // list drops them.
    TNodeList pending;
    for (TProtoNode *each : collected) pending.append(each);
    TProTask *first = nullptr;
    TProTask *previous = nullptr;
    while (!pending.isEmpty()) {
        TProtoNode *each = pending.at(0);
        pending.removeAt(0);
        TDataNode *data = each->AsDataNode();
        TProTask *task = data ? MakeReplicator(data, source) : nullptr;
        if (!task) continue;
        if (previous) previous->SetAfterExecute(task);
        if (!first) first = task;
        previous = task;
    }
    return first;
}

TProTask *TDatabus::MakeReplicators(const QString &source)
{
    return m_rootFolder ? ::MakeReplicators(m_rootFolder, source) : nullptr;
}

// The bus's queries over its nodes and tasks, its parent and host, and its current field.

#include "lumivane/model/bus/databus.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/bus/bus_about.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/data/engine_access.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/tasks/script_tasks.h"
#include "lumivane/model/settings/unique.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantList>

namespace {

bool SameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// ---- Lookups -------------------------------------------------------------------------------------

TDataNode *TDatabus::FindSameNode(const TProtoNode *node) const
{
    // Nodes are matched by GUID, so a node of another bus finds its counterpart here. GotoCurrent
    // relies on this to pair the nodes of two buses.
    return node ? FindDataNode(node->GetGUID()) : nullptr;
}

TProTask *TDatabus::FindTaskByAlias(const QString &alias) const
{
    // An empty alias finds nothing; without this test it would match the first task that has no
    // alias.
    if (alias.isEmpty() || !IsAlive()) return nullptr;
    for (TProTask *task : m_taskList)
        if (SameText(task->Alias(), alias)) return task;
    return nullptr;
}

// The whole tree path must match, ignoring case. Nodes that are not data nodes are passed over, so
// the path of a plain folder gives null.
TDataNode *TDatabus::FindNodeByPath(const QString &path) const
{
    if (path.isEmpty() || !IsAlive()) return nullptr;
    for (TProtoNode *node : m_nodes)
        if (TDataNode *data = node->AsDataNode(); data && SameText(data->GetTreePath(), path))
            return data;
    return nullptr;
}

TDataSet *TDatabus::GetFirstTable() const
{
    TDataNode *node = GetFirstDataNode();
    return node ? node->DataSet() : nullptr;
}

QString TDatabus::GetFirstTablePath() const
{
    TDataSet *dataSet = GetFirstTable();
    // The kind of data set decides where the path comes from: a TMyTable joins its resolved
    // database folder and its table name, so "/data" and "orders.db" give "/data/orders.db". A
    // client table resolves its own file name. No table, or another kind, gives an empty string.
    if (auto *table = dynamic_cast<TMyTable *>(dataSet)) {
        return QDir(ResolveAliasPath(table->DatabaseName())).filePath(table->TableName());
    }
    if (auto *client = dynamic_cast<TClientTable *>(dataSet)) return client->ResolveFileName();
    return QString();
}

// ---- Queries over the nodes ----------------------------------------------------------------------

bool TDatabus::HasCachedUpdates() const
{
    for (TProtoNode *node : m_nodes)
        if (TDataNode *data = node->AsDataNode()) {
            const TUpdateCache *cache = data->Data()->UpdateCache();
            if (CachedUpdatesActive(data->DataSet()) && cache->Size() != 1) return true;
        }
    return false;
}

void TDatabus::HasDoItOrApply(bool &doIt, bool &apply) const
{
    // Both results are reset first, so the caller's old values never leak in. The loop does not
    // stop at the first hit because the two events may sit on different nodes, but once a flag is
    // true its event is not looked up again.
    doIt = apply = false;
    for (TProtoNode *node : m_nodes) {
        doIt = doIt || node->TaskEvent(nteOnDoIt);
        apply = apply || node->TaskEvent(nteOnApply);
    }
}

bool TDatabus::AnySlowToOpen() const
{
    for (TProtoNode *node : m_nodes)
        if (TDataNode *data = node->AsDataNode(); data && data->IsSlowToOpen()) return true;
    return false;
}

bool TDatabus::AnyWorkBookStored() const
{
    for (TProtoNode *node : m_nodes)
        if (TDataNode *data = node->AsDataNode(); data && data->IsWorkBookStored()) return true;
    return false;
}

// Latches are found among the components of the bus, not in the node list, so the search goes
// through Components and picks them by type.
bool TDatabus::AnyLatchLocked() const
{
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto *latch = dynamic_cast<TLatch *>(Components(i)); latch && latch->Locked())
            return true;
    return false;
}

// The bus's own permission is tested first, then every data node must agree. Plain folders have no
// say, and a bus without data nodes gives the bus's own answer.
bool TDatabus::CanExportAll() const
{
    if (!CanExportData()) return false;
    for (TProtoNode *node : m_nodes)
        if (TDataNode *data = node->AsDataNode(); data && !data->CanExport()) return false;
    return true;
}

QStringList TDatabus::GetDatabaseNames(bool onlyOpen) const
{
    QStringList names;
    for (TProtoNode *node : m_nodes) {
        TDataNode *data = node->AsDataNode();
        if (!data || (onlyOpen && !data->IsOpen())) continue;
        const QString name = data->GetDatabaseName();
        // Names differing only in case count as one and the first spelling met is kept: "Sales"
        // followed by "SALES" leaves "Sales".
        if (!name.isEmpty() && !names.contains(name, Qt::CaseInsensitive)) names.append(name);
    }
    names.sort(Qt::CaseInsensitive);
    return names;
}

// Unlike GetDatabaseNames, the result is not sorted: it keeps the order of the node list.
QStringList TDatabus::GetFileDataSetNames() const
{
    QStringList names;
    for (TProtoNode *node : m_nodes)
        if (TDataNode *data = node->AsDataNode(); data && data->IsFileDataSet())
            if (!names.contains(data->Name(), Qt::CaseInsensitive)) names.append(data->Name());
    return names;
}

void TDatabus::MakeAllFieldsPersistent()
{
    if (!m_rootFolder) return;
    // A snapshot: opening a node may run tasks that change the node list.
    const QList<TProtoNode *> nodes = m_nodes;
    for (TProtoNode *node : nodes) {
        // A node that left the list while an earlier one was opened must not be touched through
        // the snapshot, so membership is tested before the first dereference.
        if (!m_nodes.contains(node)) continue;
        TDataNode *data = node->AsDataNode();
        // Data sets that already have fields are skipped, which keeps their existing field set as
        // it is. IsReady is asked before the data set is used.
        if (!data || !data->IsReady() || data->DataSet()->FieldCount() > 0) continue;
        data->Open();
        data->MakeFieldsPersistent();
    }
}

// ---- Title, parent and host ----------------------------------------------------------------------

QString TDatabus::GetTitleChain() const
{
    QStringList lines;
    // The parents first; a chain that runs into itself stops.
    QList<const TDatabus *> chain;
    // Prepending turns the upward walk around: a bus C under B under A gives A, B, C, one line
    // each.
    for (const TDatabus *bus = this; bus && !chain.contains(bus); bus = bus->m_parentBus)
        chain.prepend(bus);
    for (const TDatabus *bus : chain) {
        // The chain holds const pointers, so the cast is needed to call GetTitle. A bus titled
        // "Stock" with version "2.1" gives the line "Stock v. 2.1"; without a version the title
        // stands alone.
        QString line = const_cast<TDatabus *>(bus)->GetTitle();
        const QString version = bus->About()->Version();
        if (!version.isEmpty()) line += QStringLiteral(" v. ") + version;
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

void TDatabus::SetParentBus(TDatabus *bus)
{
    // A bus cannot be its own parent, but a longer loop (A under B under A) is not refused here.
    // That is why the methods that walk up m_parentBus keep a list of the buses already seen.
    if (bus == this || bus == m_parentBus) return;
    // The free notification moves together with the pointer: the old parent is released before the
    // new one is registered, and a null parent only releases.
    if (m_parentBus) m_parentBus->RemoveFreeNotification(this);
    m_parentBus = bus;
    if (bus) bus->FreeNotification(this);
}

void TDatabus::SetHostNode(TProTask *task)
{
    if (task == m_hostNode) return;
    if (m_hostNode) m_hostNode->RemoveFreeNotification(this);
    m_hostNode = task;
    if (task) task->FreeNotification(this);
}

bool TDatabus::IsHostedByNodeBrowser() const
{
    return m_hostNode && IsTaskOfClass(m_hostNode, "TNodeBrowser");
}

// The climb goes on only while the bus is hosted by a node browser and has a parent; a bus hosted
// in another way ends it even if it has a parent. In a loop the first bus met for the second time
// is returned.
TDatabus *TDatabus::GetTopHostBus()
{
    TDatabus *bus = this;
    QList<TDatabus *> seen;
    while (bus->IsHostedByNodeBrowser() && bus->m_parentBus && !seen.contains(bus)) {
        seen.append(bus);
        bus = bus->m_parentBus;
    }
    return bus;
}

// Silence is inherited: one silent bus anywhere up the parent chain is enough, and InfoKioskMode
// silences every bus whatever its own options say.
bool TDatabus::IsSilent() const
{
    QList<const TDatabus *> seen;
    for (const TDatabus *bus = this; bus && !seen.contains(bus); bus = bus->m_parentBus) {
        if (InfoKioskMode || bus->m_style->Options().Contains(bsoSilent)) return true;
        seen.append(bus);
    }
    return false;
}

// ---- Temporary path and new buses ----------------------------------------------------------------

void TDatabus::UseTempPath(const QString &tempPath)
{
    // The state bit is set before the path is swapped and cleared after it is restored, so it
    // covers the whole time in which the temporary path is in use.
    SetState(bsTempPath, true);
    m_url->SwapToTempPath(tempPath);
}

void TDatabus::RestoreRealPath()
{
    m_url->RestorePath();
    SetState(bsTempPath, false);
}

void TDatabus::NewBusKeepingDesignerStyle()
{
    // The style is copied by value because NewBus works on this same bus and its settings. The
    // target is fetched again from m_style afterwards instead of being held across the call.
    TDesignerStyle kept;
    kept.Assign(m_style->PropDlg());
    NewBus();
    m_style->PropDlg()->Assign(&kept);
}

// ---- Current folder and field --------------------------------------------------------------------

TProtoNode *TDatabus::GetCurrentFolder() const
{
    TProtoNode *node = m_selectedNode;
    // An agile node stands for the node it lists, so that one is taken instead. A node that is not
    // ready counts as no current folder.
    if (auto *agile = dynamic_cast<TAgileNode *>(node)) node = agile->GetListedNode();
    return node && node->IsReady() ? node : nullptr;
}

// This follows the data link of the selected node and is independent of m_currentMaster, which
// SetCurrentMaster keeps for the panes.
TDataNode *TDatabus::GetCurrentMaster() const
{
    TProtoNode *folder = GetCurrentFolder();
    TDataNode *data = folder ? folder->AsDataNode() : nullptr;
    return data ? data->MasterSource() : nullptr;
}

void TDatabus::SetCurrentField(TField *field)
{
    TDataNode *node = m_selectedNode ? m_selectedNode->AsDataNode() : nullptr;
    TFieldExt *ext = nullptr;
    // Only a field of the selected node's own data set is accepted. Null or a foreign field leaves
    // ext null and so clears the current field, which is how SelectNode drops it before changing
    // nodes.
    if (field && node && node->DataSet() && field->DataSet() == node->DataSet())
        ext = node->FindFieldExt(field);
    if (ext == m_currentFieldExt) return;
    if (m_currentFieldExt) m_currentFieldExt->RemoveFreeNotification(this);
    m_currentFieldExt = ext;
    if (ext) ext->FreeNotification(this);
}

TFieldExt *TDatabus::GetCurrentFieldExt()
{
    // Without a remembered field the first visible one that has an extension is chosen and stored,
    // so asking has a side effect and the method is not const. The stored one is registered for
    // free notification just as in SetCurrentField.
    if (m_currentFieldExt) return m_currentFieldExt;
    TDataNode *node = m_selectedNode ? m_selectedNode->AsDataNode() : nullptr;
    if (!node || !node->DataSet()) return nullptr;
    for (TField *field : node->DataSet()->Fields()) {
        if (!field->Visible()) continue;
        if (TFieldExt *ext = node->FindFieldExt(field)) {
            m_currentFieldExt = ext;
            ext->FreeNotification(this);
            return ext;
        }
    }
    return nullptr;
}

TField *TDatabus::GetCurrentField()
{
    TFieldExt *ext = GetCurrentFieldExt();
    return ext ? ext->Field() : nullptr;
}

TPlainExt *TDatabus::GetCurrentPlainExt()
{
    return dynamic_cast<TPlainExt *>(GetCurrentFieldExt());
}

bool TDatabus::CanMassEditField(const TFieldExt *ext) const
{
    if (!ext) return false;
    auto *node = dynamic_cast<TDataNode *>(ext->Owner());
    return node && node->CanMassEdit() && ext->CanTypeIn();
}

bool TDatabus::CanMassEditCurrentField()
{
    return CanMassEditField(GetCurrentFieldExt());
}

// ---- Form, help file and files -------------------------------------------------------------------

bool TDatabus::IsFloating() const
{
    TComponent *form = GetForm();
    // A bus without a form counts as floating, and so does a form that is no widget.
    if (!form) return true;
    // A form floats while it is a window of its own; put into another widget it has a parent.
    auto *object = dynamic_cast<QObject *>(form);
    return !object || !object->isWidgetType() || !object->parent();
}

QString TDatabus::GetHelpFile() const
{
    const QString url = m_help->URL();
    // Both the path expansion and the search below start from where the bus is stored, so a bus
    // without a permanent location has no help file.
    if (url.isEmpty() || !m_url->HasPermanentLocation()) return QString();
    QString expanded = m_url->ExpandPath(url);
    // A relative name is taken from the bus folder, never from the working folder.
    if (!expanded.isEmpty() && QDir::isRelativePath(expanded))
        expanded = m_url->GetBusFolder() + expanded;
    if (!expanded.isEmpty() && QFileInfo(expanded).isFile()) return QDir::cleanPath(expanded);
    // Only the bare file name is searched for from here on. With "docs/guide.chm" and the bus
    // folder /a/b, the candidates are /a/b/help/guide.chm, /a/help/guide.chm and /help/guide.chm.
    const QString name = QFileInfo(expanded.isEmpty() ? url : expanded).fileName();
    if (name.isEmpty()) return QString();
    // The "help" folder of the bus folder, then of each folder above it.
    for (QDir folder(m_url->GetBusFolder());;) {
        const QString candidate = folder.filePath(QStringLiteral("help/") + name);
        if (QFileInfo(candidate).isFile()) return QDir::cleanPath(candidate);
        // The loop has no other end than a hit: cdUp returns false at the root.
        if (!folder.cdUp()) break;
    }
    return QString();
}

QStringList TDatabus::GetFileList() const
{
    QStringList files;
    const auto add = [&files](const QString &file) {
        // Duplicates are compared with case, so "Readme.txt" and "readme.txt" both stay, although
        // the final sort ignores case.
        if (!file.isEmpty() && !files.contains(file)) files << file;
    };
    add(m_url->FullPath());
    add(GetHelpFile());
    for (TProTask *task : m_taskList) {
        for (const TPropInfo *prop : GetPropList(task)) {
            const TTypeKind kind = prop->Kind();
            // The kind is checked first because GetStrProp below reads the value as a string. Of
            // the string properties only those that hold file names are taken.
            if ((kind != tkString && kind != tkLString && kind != tkWString) ||
                !IsFileNameProp(*prop))
                continue;
            const QString value = GetStrProp(task, prop).trimmed();
            if (!value.isEmpty()) add(m_url->ExpandPath(value));
        }
    }
    files.sort(Qt::CaseInsensitive);
    return files;
}

// ---- Following another bus -----------------------------------------------------------------------

bool TDatabus::GotoCurrent(TDatabus *other)
{
    if (!other || other == this || !IsAlive() || !other->IsAlive()) return false;
    TProtoNode *selected = other->SelectedNode();
    TDataNode *copy = selected ? FindSameNode(selected) : nullptr;
    if (!copy) return false;
    QList<TProtoNode *> theirs, ours;
    selected->CollectMasterChain(theirs);
    copy->CollectMasterChain(ours);
    // Chains of different length cannot be paired level by level, so the call gives up before any
    // node here is opened or moved.
    if (theirs.size() != ours.size()) return false;
    // From here on a failing level only turns the result to false. The loop goes on, so the levels
    // that can be positioned still are.
    bool ok = true;
    // The top master first, so that every detail is positioned under its master's record.
    for (qsizetype i = theirs.size() - 1; i >= 0; --i) {
        TDataNode *source = theirs[i]->AsDataNode();
        TDataNode *target = ours[i]->AsDataNode();
        if (!source && !target) continue; // folders on both sides
        // The same depth is not enough: the node here must also be the GUID counterpart of the
        // other bus's node at that level.
        if (!source || !target || FindSameNode(source) != target) {
            ok = false;
            continue;
        }
        TDataSet *from = source->DataSet();
        // An empty or closed source has no current record whose key could be looked up.
        if (!from || !from->Active() || from->IsEmpty()) {
            ok = false;
            continue;
        }
        const QList<TField *> keys = source->GetKeyFields();
        if (keys.isEmpty()) {
            ok = false;
            continue;
        }
        if (!target->IsOpen()) target->Open();
        TDataSet *to = target->DataSet();
        if (!to || !to->Active()) {
            ok = false;
            continue;
        }
        QStringList names;
        QVariantList values;
        for (TField *key : keys) {
            names << key->FieldName();
            values << key->Value();
        }
        // Locate takes the field names joined by semicolons and the values in the same order. One
        // key passes a bare value, such as "OrderID" with 10; two pass a list, such as
        // "OrderID;LineNo" with 10 and 2.
        const QVariant value = values.size() == 1 ? values.first() : QVariant(values);
        if (!to->Locate(names.join(QLatin1Char(';')), value)) ok = false;
    }
    return ok;
}

// ---- The default task ----------------------------------------------------------------------------

TProTask *TDatabus::GetDefaultTask()
{
    // The task is made on first request and owned by the bus. A bus that is no longer alive
    // creates none and returns whatever it already has, which may be null.
    if (!m_defaultTask && IsAlive()) {
        // Without a name it is never streamed, so it changes neither the file nor the hash.
        auto *task = new TTask(this);
        task->SetOptions(TProTaskOptions{toHidden});
        task->SetTransient(true);
        m_defaultTask = task;
    }
    return m_defaultTask;
}

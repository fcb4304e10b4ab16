// Links between data nodes (master and detail, nested data set fields, clones) and the cached
// update handling of a data node.

#include "lumivane/model/nodes/data_node.h"

#include "lumivane/foundation/prompter.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/refresh_rules.h"
#include "platform/classes/type_info.h"
#include "platform/db/client_dataset.h"
#include "platform/db/cursor_dataset.h"
#include "platform/db/fields.h"
#include "platform/engine/database.h"
#include "platform/rtl/cached_cast.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/scope_guard.h"

#include <QStringList>

namespace {

constexpr int kMsgUpdateObjectTask = 50187;
constexpr int kMsgMasterKeysMissing = 50171;
constexpr int kMsgMasterKeysDetail = 50155;

// The table a data set shows: a table's own name, also while it is closed.
QString TableNameOf(TDataSet *dataSet)
{
    if (auto *table = dynamic_cast<TTable *>(dataSet)) return table->TableName();
    return dataSet->PSGetTableName();
}

bool HasUpdateObject(TDataSet *dataSet)
{
    auto *cursor = dynamic_cast<TCursorDataSet *>(dataSet);
    return cursor && cursor->UpdateObject();
}

// A local, non-SQL table without key fields cannot cache its updates: its rows cannot be
// found again when the cache is written.
bool CannotCache(const TDataNode *node)
{
    auto *table = dynamic_cast<TMyTable *>(node->DataSet());
    if (!table || node->HasKeyFields()) return false;
    // Before the open the key is not known yet: the open decides again.
    if (!table->Active()) return false;
    TDatabase *database = table->Database();
    return !(database && database->IsSQLBased());
}

// More rows than this shown at once are not read again one by one after a post: the table is
// refreshed whole.
constexpr int kMaxInPlaceBuffers = 127;

// The node whose cache an automatic synchronisation is writing: the refresh that writing the
// cache runs is part of the synchronisation, not a second one.
const TDataNode *s_autoSyncing = nullptr;

// A table of a database server without index definitions: after a post its shown rows are
// read again where they stand.
TMyTable *InPlaceTable(TDataSet *dataSet)
{
    auto *table = dynamic_cast<TMyTable *>(dataSet);
    if (!table || table->IndexDefs().Count() > 0) return nullptr;
    TDatabase *database = table->Database();
    return database && database->IsSQLBased() ? table : nullptr;
}

// What follows a refresh of the node's rows: its masters and the nodes its rule links are read
// again (not while a task holds a node back). True when they were, and so the look-up copy must
// follow too.
bool RefreshAroundRows(TDataNode *node)
{
    TDatabus *bus = node->GetNodeBus();
    if (!bus || bus->HasPendingNode()) return false;
    node->RefreshRule()->RefreshChain();
    if (bus->SelectedNode() == node) node->RefreshRule()->RefreshItems();
    return true;
}

bool HasBlobFields(TDataSet *dataSet)
{
    for (TField *field : dataSet->Fields())
        if (field->IsBlob()) return true;
    for (int i = 0; i < dataSet->FieldDefs().Count(); ++i)
        if (IsBlobFieldType(dataSet->FieldDefs()[i].DataType)) return true;
    return false;
}

} // namespace

// ---- master and detail ------------------------------------------------------------------------

TDataNode *TDataNode::GetDataMaster() const
{
    for (TProtoNode *node = MasterNode(); node; node = node->MasterNode())
        if (auto *data = dynamic_cast<TDataNode *>(node)) return data;
    return nullptr;
}

void TDataNode::RelinkMaster()
{
    BeginReopen();
    {
        TOnFailure undo([&] { EndReopen(); });
        SetMasterSource(GetDataMaster());
        PruneMasterFields();
    }
    EndReopen();
}

void TDataNode::PruneListProperty(const QString &propName, bool master)
{
    if (!m_dataSet) return;
    const TPropInfo *prop = GetPropInfo(m_dataSet, propName);
    if (!prop) return;
    TDataSet *against = master ? GetMasterDataSet(m_dataSet) : m_dataSet;
    const QStringList names =
        GetStrProp(m_dataSet, prop).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QStringList kept;
    for (const QString &name : names) {
        if (!against) continue;
        against->UpdateFieldDefs();
        if (against->FindField(name.trimmed()) || against->FieldDefs().IndexOf(name.trimmed()) >= 0)
            kept << name;
    }
    if (kept.size() != names.size()) SetStrProp(m_dataSet, prop, kept.join(QLatin1Char(';')));
}

void TDataNode::PruneMasterFields()
{
    PruneListProperty(QStringLiteral("MasterFields"), true);
    TDataSet *master = m_dataSet ? GetMasterDataSet(m_dataSet) : nullptr;
    TStrings *map = m_data->MasterMap();
    for (int i = map->Count() - 1; i >= 0; --i) {
        const QString source = map->ValueFromIndex(i).trimmed();
        const bool known =
            master && (master->FindField(source) || master->FieldDefs().IndexOf(source) >= 0);
        if (!known) map->Delete(i);
    }
}

QString TDataNode::GetMasterFields() const
{
    if (!m_dataSet) return QString();
    const TPropInfo *prop = GetPropInfo(m_dataSet, QStringLiteral("MasterFields"));
    return prop ? GetStrProp(m_dataSet, prop) : QString();
}

void TDataNode::SetMasterFields(const QString &value)
{
    if (!m_dataSet) return;
    if (const TPropInfo *prop = GetPropInfo(m_dataSet, QStringLiteral("MasterFields")))
        SetStrProp(m_dataSet, prop, value);
}

QString TDataNode::MasterField() const
{
    TDataSetField *field = m_dataSet ? m_dataSet->DataSetField() : nullptr;
    return field ? field->FieldName() : QString();
}

void TDataNode::SetMasterField(const QString &value)
{
    m_masterField = value;
    if (!IsStreaming()) LinkNested();
}

void TDataNode::LinkNested()
{
    auto *table = dynamic_cast<TClientTable *>(m_dataSet);
    auto *master = dynamic_cast<TDataNode *>(MasterNode());
    if (!table || !master || !master->DataSet()) return;
    if (m_masterField.isEmpty()) {
        table->SetDataSetField(nullptr);
        return;
    }
    TField *field = master->DataSet()->FindField(m_masterField);
    auto *nested = dynamic_cast<TDataSetField *>(field);
    if (!nested)
        throw EConvertError(
            QStringLiteral("Field '%1' is not a data set field").arg(m_masterField));
    table->SetDataSetField(nested);
}

void TDataNode::ReadLinkFields()
{
    m_masterLinkFields.clear();
    m_detailLinkFields.clear();
    if (!m_dataSet) return;
    std::vector<TField *> masterFields;
    std::vector<TField *> detailFields;
    m_dataSet->GetDetailLinkFields(masterFields, detailFields);
    for (TField *f : masterFields) m_masterLinkFields.append(f);
    for (TField *f : detailFields) m_detailLinkFields.append(f);
}

void TDataNode::ReadDetailNodes()
{
    m_detailNodes.clear();
    TDatabus *bus = GetNodeBus();
    if (!bus || !m_dataSet) return;
    const QList<TProtoNode *> &nodes = bus->Nodes();
    for (qsizetype i = nodes.size() - 1; i >= 0; --i) {
        auto *node = dynamic_cast<TDataNode *>(nodes[i]);
        if (!node || node == this || !node->DataSet()) continue;
        TDataSetField *nested = node->DataSet()->DataSetField();
        const bool detail =
            node->MasterSource() == this || (nested && nested->DataSet() == m_dataSet);
        if (detail && !m_detailNodes.contains(node)) m_detailNodes.append(node);
    }
}

void TDataNode::GetDetailNodes(QList<TDataNode *> &list, bool visibleOnly)
{
    ReadDetailNodes();
    for (TDataNode *node : m_detailNodes)
        if (!visibleOnly || node->Visible()) list.append(node);
}

bool TDataNode::HasVisibleDetails()
{
    QList<TDataNode *> list;
    GetDetailNodes(list, true);
    return !list.isEmpty();
}

bool TDataNode::AnyDetailHasData()
{
    QList<TDataNode *> list;
    GetDetailNodes(list, false);
    for (TDataNode *node : list)
        if (node->IsOpen() && node->HasData()) return true;
    return false;
}

TDataSet *TDataNode::FindDetailDataSet(const QString &name)
{
    QList<TDataNode *> list;
    GetDetailNodes(list, false);
    for (TDataNode *node : list)
        if (node->DataSet() && node->DataSet()->Name().compare(name, Qt::CaseInsensitive) == 0)
            return node->DataSet();
    return nullptr;
}

bool TDataNode::HasMasterLink() const
{
    return m_dataSet && (GetMasterSource(m_dataSet) != nullptr || m_dataSet->DataSetField());
}

bool TDataNode::SharesDataWith(const TProtoNode *other) const
{
    auto *node = dynamic_cast<const TDataNode *>(other);
    if (!node || !m_dataSet || !node->DataSet()) return false;
    if (m_dataSet->ClassType() != node->DataSet()->ClassType()) return false;
    if (dynamic_cast<TQuery *>(m_dataSet)) return false;
    if (m_cloneSource && (m_cloneSource == node->CloneSource() || m_cloneSource == node))
        return true;
    if (node->CloneSource() == this) return true;
    const QString myTable = TableNameOf(m_dataSet);
    return GetDataSetDatabaseName(m_dataSet).compare(GetDataSetDatabaseName(node->DataSet()),
                                                     Qt::CaseInsensitive) == 0 &&
           !myTable.isEmpty() &&
           myTable.compare(TableNameOf(node->DataSet()), Qt::CaseInsensitive) == 0;
}

bool TDataNode::IsCloneOfMaster() const
{
    return SharesDataWith(MasterNode());
}

TDataNode *TDataNode::FindCloneChild() const
{
    for (TProtoNode *child : Children())
        if (auto *node = dynamic_cast<TDataNode *>(child); node && node->IsCloneOfMaster())
            return node;
    return nullptr;
}

bool TDataNode::CanAddLevel() const
{
    return IsCloneOfMaster() && !FindCloneChild() && HasRight(m_data->Permission()->AddLevel());
}

void TDataNode::CheckMasterKeys()
{
    TDataNode *master = MasterSource();
    if (m_masterLinkFields.isEmpty() || !master || !master->GetCachedUpdates()) return;
    for (TField *field : m_masterLinkFields)
        if (field->IsNull())
            GetPrompter()->Fail(
                {kMsgMasterKeysMissing, master->DisplayLabel()},
                GetPrompter()->FormatMessage({kMsgMasterKeysDetail, master->DisplayLabel()}));
}

bool TDataNode::IsFileDataSet() const
{
    return dynamic_cast<TClientTable *>(m_dataSet) != nullptr;
}

// ---- cached updates -----------------------------------------------------------------------------

bool TDataNode::GetCachedUpdates() const
{
    return m_data->UpdateCache()->Enabled();
}

void TDataNode::SetCachedUpdates(bool value)
{
    TUpdateCache *cache = m_data->UpdateCache();
    if (IsStreaming()) {
        cache->SetEnabled(value);
        return;
    }
    if (value == cache->Enabled()) return;
    if (IsOpen()) ApplyUpdates();
    cache->SetEnabled(value);
    ApplyCacheSetting();
    NotifyBus(bcCachedUpdates);
}

bool TDataNode::NeedsCachedUpdates() const
{
    const TUpdateCache *cache = m_data->UpdateCache();
    if (cache->Enabled()) return !cache->Fixed();
    return !cache->Fixed() && !CannotCache(this);
}

bool TDataNode::SupportsCachedUpdates() const
{
    return m_dataSet && !HasUpdateObject(m_dataSet);
}

bool TDataNode::HasPendingUpdates() const
{
    return IsOpen() && ::HasPendingUpdates(m_dataSet);
}

void TDataNode::ApplyUpdates()
{
    if (!HasPendingUpdates()) return;
    RunTask(dteBeforePostUpdates);
    auto *client = dynamic_cast<TClientDataSet *>(m_dataSet);
    if (client && client->HasAppServer()) {
        client->ApplyUpdates(-1);
        ProviderEndTransaction(m_dataSet, true);
    } else if (!client) {
        ApplyWithTransaction(m_dataSet, m_data->UpdateCache()->Transact());
    }
    CommitPendingUpdates(m_dataSet);
    m_data->UpdateCache()->SetCount(0);
    RefreshAfterPost();
    RunTask(dteAfterPostUpdates);
}

bool TDataNode::ApplyWhenCacheFull()
{
    TUpdateCache *cache = m_data->UpdateCache();
    if (!cache->Enabled() || cache->Size() <= 0) return false;
    cache->SetCount(cache->Count() + 1);
    if (cache->Count() < cache->Size()) return false;
    cache->SetCount(0);
    ApplyUpdates();
    return true;
}

void TDataNode::CancelUpdates()
{
    if (!IsOpen()) return;
    TDatabus *bus = GetNodeBus();
    if (bus && !bus->AskRollbackQuery(this)) return;
    DisableControls();
    {
        TOnFailure undo([&] { EnableControls(); });
        CancelPendingUpdates(m_dataSet);
        m_data->UpdateCache()->SetCount(0);
    }
    EnableControls();
    AfterRefreshHandler(m_dataSet);
}

int TDataNode::GetUpdateStatus() const
{
    return IsOpen() ? int(m_dataSet->UpdateStatus()) : 0;
}

void TDataNode::SetUpdateHandling(TDataSet *dataSet)
{
    if (dataSet != m_dataSet) return;
    const bool byTask = m_dataTasks[dteOnUpdateRecord] != nullptr;
    if (byTask)
        SetUpdateRecordHandler(dataSet,
                               [this](TDataSet *d, TUpdateKind kind, TUpdateAction &action) {
                                   UpdateRecordBridge(d, kind, action);
                               });
    if (byTask || HasUpdateObject(dataSet)) {
        // Changes go through the cache: the data set itself stays read-only.
        m_data->UpdateCache()->SetEnabled(true);
        m_data->UpdateCache()->SetFixed(true);
        SetReadOnlyDataSet(dataSet, true);
    }
    if (!IsFileDataSet()) ApplyCacheSetting();
}

void TDataNode::ApplyCacheSetting()
{
    // A data set that is opening takes the setting before its rows are read.
    if (!m_dataSet || (!IsOpen() && !IsFileDataSet() && !HasNodeState(nsOpening))) return;
    TUpdateCache *cache = m_data->UpdateCache();
    if (cache->Enabled() && CannotCache(this)) {
        cache->SetEnabled(false);
        return;
    }
    auto *client = dynamic_cast<TClientDataSet *>(m_dataSet);
    if (!cache->Enabled() && client) {
        TDataSet *root = client;
        if (auto *table = dynamic_cast<TClientTable *>(client)) root = table->RootTable();
        if (HasBlobFields(root)) {
            // The change log of a table with BLOB fields stays as it is; the switch shows
            // what the table really does.
            cache->SetEnabled(CachedUpdatesActive(m_dataSet));
            return;
        }
    }
    SetDataSetCachedUpdates(m_dataSet, cache->Enabled());
    cache->SetEnabled(CachedUpdatesActive(m_dataSet));
}

void TDataNode::UpdateRecordBridge(TDataSet *dataSet, TUpdateKind kind, TUpdateAction &action)
{
    TProTask *task = m_dataTasks[dteOnUpdateRecord];
    if (!task) return;
    task->SetParamValue(0, Variant(int(kind)));
    task->SetParamValue(1, Variant(int(action)));
    const bool foreign = dataSet != m_dataSet;
    if (foreign) m_updateDataSet = dataSet;
    {
        TOnFailure undo([&] {
            if (foreign) m_updateDataSet = nullptr;
        });
        task->Execute(this);
    }
    if (foreign) m_updateDataSet = nullptr;
    action = TUpdateAction(task->ParamValue(1).AsInteger());
}

void TDataNode::SetDataTask(TDataNodeTaskEvent event, TProTask *task)
{
    TProTask *old = m_dataTasks[event];
    if (old == task) return;
    if (old) old->RemoveFreeNotification(this);
    m_dataTasks[event] = task;
    if (task) task->FreeNotification(this);
    if (event != dteOnUpdateRecord || IsStreaming()) return;
    if (HasUpdateObject(m_dataSet) && task) {
        task->RemoveFreeNotification(this);
        m_dataTasks[event] = nullptr;
        throw EPropChangeError(GetPrompter()->FormatMessage({kMsgUpdateObjectTask}));
    }
    // The new handling takes effect with the next open.
    if (IsOpen()) Refresh();
}

// ---- refresh rules of record changes --------------------------------------------------------------

bool TDataNode::RefreshByRule(TRefreshTrigger trigger) const
{
    return RefreshTriggers().Contains(trigger) && CanRefresh();
}

bool TDataNode::RefreshAfterChange(TRefreshTrigger editTrigger, TRefreshTrigger insertTrigger) const
{
    if (m_lastEditState == dsEdit) return RefreshByRule(editTrigger);
    if (m_lastEditState == dsInsert) return RefreshByRule(insertTrigger);
    return false;
}

void TDataNode::RefreshAfterPost()
{
    if (s_autoSyncing == this) return;
    // A data set taking rows in bulk reads its rows again once, when the bulk ends.
    if (auto *cursor = CachedCast<const TCursorDataSet>(m_dataSet); cursor && cursor->BulkInsert())
        return;
    // Rows with cached changes cannot be read again: they are refreshed when the cache is
    // applied.
    if (!HasPendingUpdates()) {
        if (HasNodeState(nsApplying) && RefreshAfterChange(rtOnApplyEdit, rtOnApplyInsert) &&
            !m_dataSet->DefaultFields()) {
            Requery();
            return;
        }
        if (RefreshAfterChange(rtAfterEdit, rtAfterInsert)) {
            Requery();
            return;
        }
    }
    // No rule asks for a requery: the intelligent refresh.
    if (!CanRefresh() || RefreshRule()->Intelligence() != intHigh) return;
    if (TUpdateCache *cache = m_data->UpdateCache(); cache->Enabled()) {
        if (cache->AutoSync()) {
            // Switching the cache off writes it; it is switched on again in any case.
            {
                TRestore<const TDataNode *> syncing(s_autoSyncing, this);
                TOnFailure again([&] { SetCachedUpdates(true); });
                SetCachedUpdates(false);
            }
            SetCachedUpdates(true);
        }
    } else if (TMyTable *table = InPlaceTable(m_dataSet)) {
        if (m_dataSet->ActiveBufferCount() > kMaxInPlaceBuffers) {
            m_dataSet->Refresh(); // its handlers run the steps after a refresh
            return;
        }
        // A row that cannot be read again makes the table refresh itself whole; its handlers
        // then run the steps after a refresh.
        bool whole = false;
        const TDataSetNotifyEvent after = m_dataSet->AfterRefresh;
        {
            TRestore<TDataSetNotifyEvent> hook(m_dataSet->AfterRefresh,
                                               [&whole, after](TDataSet *dataSet) {
                                                   whole = true;
                                                   if (after) after(dataSet);
                                               });
            table->RefreshBuffers();
        }
        if (whole) return;
    }
    if (RefreshAroundRows(this)) RefreshLookupCopy();
}

void TDataNode::RefreshAfterDelete()
{
    if (RefreshByRule(rtAfterDelete))
        Requery();
    else if (RefreshAroundRows(this))
        RefreshLookupCopy();
}

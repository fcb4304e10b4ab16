// The agile node and its list, and the bus's two agile nodes.

#include "lumivane/model/nodes/agile_node.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/proc_queue.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/field_collections.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/nodes/object_nodes.h"
#include "lumivane/model/settings/refresh_rules.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/rtl/scope_guard.h"

namespace {

constexpr int kCaptionFolder = 185;
constexpr int kCaptionFolders = 186;
constexpr int kNameSize = 127;
constexpr int kNameWidth = 32;

const QString kNameField = QStringLiteral("Name");
const QString kNodeField = QStringLiteral("Node");

TField *AddListField(TClientDataSet *table, const QString &name, TFieldType type, int size)
{
    table->FieldDefs().Add(name, type, size, true);
    std::unique_ptr<TField> field(TField::CreateForType(type, table));
    field->SetFieldName(name);
    if (FieldTypeHasSize(type)) field->SetSize(size);
    field->SetRequired(true);
    field->SetDataSet(table);
    return field.release();
}

} // namespace

// ---- TAgileTable -----------------------------------------------------------------------------------

LV_PUBLISHED(TAgileTable, TClientDataSet)
{
    c.Redeclare("Active").Default(false).Stored(false);
}

TAgileTable::TAgileTable(TComponent *owner) : TClientDataSet(owner)
{
    SetAutoCalcFields(false);
    SetFilterOptions(TFilterOptions{foCaseInsensitive});
    m_name = AddListField(this, kNameField, ftString, kNameSize);
    m_node = AddListField(this, kNodeField, ftInteger, 0);
    m_name->SetDisplayLabel(LexiconText(kCaptionFolders));
    m_name->SetDisplayWidth(kNameWidth);
    m_node->SetVisible(false);
    SetLogChanges(false);
    CreateDataSet();
}

// ---- TAgileStrProxy ------------------------------------------------------------------------------

LV_PUBLISHED(TAgileStrProxy, TStrExt) {}

TFieldStyle *TAgileStrProxy::GetStyle() const
{
    if (!IsStreaming() && Node()) return Node()->Style()->ChildField();
    return TStrExt::GetStyle();
}

// ---- TAgileNode ------------------------------------------------------------------------------------

LV_PUBLISHED(TAgileNode, TDataNode) {}

TAgileNode::TAgileNode(TComponent *owner) : TDataNode(owner)
{
    // The bus lists only the nodes of its tree.
    if (TDatabus *bus = GetNodeBus()) bus->UnlistNode(this);
    TDataPermission *rights = Data()->Permission();
    rights->Setup()->Deny();
    rights->Insert()->Deny();
    rights->ChangeBooks()->Deny();
    rights->ChangeGuide()->Deny();
    // The list keeps no changes to apply.
    Data()->UpdateCache()->SetFixed(true);
    RefreshRule()->SetThis({});

    auto *table = new TAgileTable(this);
    AssignUniqueName(table);
    SetDataSet(table);
    // The list is not user data: of the data node's handlers only the close, insert and edit
    // steps run; the others are hooked when the list is filled.
    table->BeforeEdit = table->BeforeInsert = table->AfterOpen = table->BeforeOpen = nullptr;
    table->BeforeRefresh = table->AfterRefresh = table->AfterClose = table->BeforeScroll = nullptr;
    table->AfterCancel = table->BeforePost = table->AfterPost = table->AfterDelete = nullptr;
    table->BeforeDelete = nullptr;
    table->OnNewRecord = nullptr;
    table->OnEditError = table->OnPostError = table->OnDeleteError = nullptr;
    table->BeforeClose = [this](TDataSet *d) { BeforeCloseHandler(d); };
    table->AfterInsert = [this](TDataSet *d) { AfterInsertHandler(d); };
    table->AfterEdit = [this](TDataSet *d) { AfterEditHandler(d); };
    table->AfterScroll = [this](TDataSet *) { AnnounceHeadBar(); };

    CreateFieldExt(TAgileStrProxy::StaticClassInfo(), table->NameField(), true);
    CreateFieldExtFor(table->NodeField());
    Anchor()->AddFieldsByName({kNameField});
}

TAgileNode::~TAgileNode()
{
    CancelQueuedCalls(this);
    SetDeleting(nullptr);
    if (m_container) m_container->RemoveFreeNotification(this);
    m_container = nullptr;
}

TAgileTable *TAgileNode::Table() const
{
    return dynamic_cast<TAgileTable *>(DataSet());
}

void TAgileNode::SetDeleting(TProtoNode *node)
{
    if (node == m_deleting) return;
    if (m_deleting && m_deleting != m_container) m_deleting->RemoveFreeNotification(this);
    m_deleting = node;
    if (node) node->FreeNotification(this);
}

void TAgileNode::Notification(TComponent *component, TOperation operation)
{
    if (operation == opRemove && component) {
        if (component == static_cast<TComponent *>(m_container)) m_container = nullptr;
        if (component == static_cast<TComponent *>(m_deleting)) m_deleting = nullptr;
    }
    TDataNode::Notification(component, operation);
}

void TAgileNode::SetContainer(TProtoNode *node)
{
    if (node == m_container && !m_refill) return;
    if (node != m_container) {
        if (m_container && m_container != m_deleting) m_container->RemoveFreeNotification(this);
        m_container = node;
        if (node) node->FreeNotification(this);
    }
    if (TAgileTable *table = Table()) {
        TFieldExt *ext = FindFieldExt(table->NameField());
        const int width = ext && ext->GetStyle() ? ext->GetStyle()->Column()->Width() : 0;
        table->NameField()->SetDisplayWidth(width > 0 ? width : kNameWidth);
    }
    if (!IsOpen()) Open();
    Refill();
}

void TAgileNode::HookListEvents(bool on)
{
    TAgileTable *table = Table();
    if (!table) return;
    if (!on) {
        table->AfterPost = table->AfterDelete = table->BeforeDelete = table->AfterScroll = nullptr;
        return;
    }
    table->AfterPost = [this](TDataSet *) { RenameFromRow(); };
    table->AfterDelete = [this](TDataSet *) { DeleteNodeAfterRow(); };
    table->BeforeDelete = [this](TDataSet *) { CheckNodeDelete(); };
    table->AfterScroll = [this](TDataSet *) { AnnounceHeadBar(); };
}

void TAgileNode::Refill()
{
    TAgileTable *table = Table();
    if (!table || !table->Active()) return;
    HookListEvents(false);
    TDatabus *bus = GetNodeBus();
    table->DisableControls();
    {
        const bool readOnly = IsReadOnlyDataSet(table);
        TOnFailure restore([&] {
            SetReadOnlyDataSet(table, readOnly);
            table->EnableControls();
            HookListEvents(true);
        });
        UnselectAllRows();
        SetReadOnlyDataSet(table, false);
        table->First();
        while (!table->IsEmpty()) table->Delete();
        if (m_container) {
            m_container->ForEachVisibleChild([&](TProtoNode *node) {
                // Only nodes of this bus are listed: a row's handle must lead back into it.
                if (node->DisplayLabel().isEmpty() || node->GetNodeBus() != bus) return;
                table->Append();
                table->NameField()->SetAsString(node->DisplayLabel());
                table->NodeField()->SetAsInteger(ObjectHandles().HandleOf(node));
                table->Post();
            });
        }
        table->First();
        m_refill = false;
        SetReadOnlyDataSet(table, readOnly);
    }
    table->EnableControls();
    HookListEvents(true);
}

TProtoNode *TAgileNode::GetListedNode() const
{
    TAgileTable *table = Table();
    if (!table || !table->Active() || table->IsEmpty()) return nullptr;
    const int handle = table->NodeField()->AsInteger();
    auto *node = static_cast<TProtoNode *>(
        ObjectHandles().ComponentOf(handle, TProtoNode::StaticClassInfo()));
    // A handle written into the row by hand may name a node of another bus.
    if (!node || node->GetNodeBus() != GetNodeBus() || node == this) return nullptr;
    return node;
}

TBitmap *TAgileNode::GetGlyph() const
{
    TProtoNode *node = GetListedNode();
    return node ? node->Style()->Glyph() : nullptr;
}

bool TAgileNode::CanMakeDataCard() const
{
    TProtoNode *node = GetListedNode();
    return node && NodeTakesDataCards(node);
}

bool NodeTakesDataCards(const TProtoNode *node)
{
    if (!node) return false;
    if (const auto *list = dynamic_cast<const TAgileNode *>(node)) return list->CanMakeDataCard();
    TDatabus *bus = node->GetNodeBus();
    return bus && bus->CanMakeDataCard() && node->Permission()->DataCardRoot()->IsGranted();
}

void TAgileNode::LocateNode(TProtoNode *node)
{
    TAgileTable *table = Table();
    if (!node || !table || !table->Active() || table->IsEmpty()) return;
    if (GetListedNode() == node) return;
    table->Locate(kNodeField, ObjectHandles().HandleOf(node));
}

void TAgileNode::RenameFromRow()
{
    TAgileTable *table = Table();
    TProtoNode *node = GetListedNode();
    const QString name = table ? table->NameField()->AsString() : QString();
    if (LastEditState() == dsEdit && node && !name.isEmpty()) {
        SetNodeState(nsPosting, true);
        {
            TOnFailure end([&] { SetNodeState(nsPosting, false); });
            node->SetDisplayLabel(name);
        }
        SetNodeState(nsPosting, false);
    }
    if (TDatabus *bus = GetNodeBus(); bus && bus->AgileNode(0) == this)
        bus->GetAgileNodeB()->MarkForRefill();
}

void TAgileNode::CheckNodeDelete()
{
    SetDeleting(GetListedNode());
    if (!m_deleting) return;
    m_deleting->CheckRemove();
    NotifyBus(bcBeforeDelete, this);
}

void TAgileNode::DropRowOf(TProtoNode *node)
{
    TAgileTable *table = Table();
    if (!table || !table->Active() || table->IsEmpty()) return;
    if (!table->Locate(kNodeField, ObjectHandles().HandleOf(node))) return;
    auto before = std::move(table->BeforeDelete);
    auto after = std::move(table->AfterDelete);
    table->BeforeDelete = table->AfterDelete = nullptr;
    {
        TOnFailure rehook([&] {
            table->BeforeDelete = std::move(before);
            table->AfterDelete = std::move(after);
        });
        const bool readOnly = IsReadOnlyDataSet(table);
        SetReadOnlyDataSet(table, false);
        TOnFailure restore([&] { SetReadOnlyDataSet(table, readOnly); });
        table->Delete();
        restore.Dismiss();
        SetReadOnlyDataSet(table, readOnly);
    }
    table->BeforeDelete = std::move(before);
    table->AfterDelete = std::move(after);
}

void TAgileNode::DeleteNodeAfterRow()
{
    TProtoNode *node = m_deleting;
    if (!node) return;
    node->CheckRemove();
    TDatabus *bus = GetNodeBus();
    if (bus && bus->AgileNode(0) == this) {
        TAgileNode *other = bus->GetAgileNodeB();
        if (other->IsOpen() && !other->IsEmpty()) other->DropRowOf(node);
    }
    // The node goes also when a client fails on the announcement.
    TOnFailure release([&] {
        SetDeleting(nullptr);
        delete node;
    });
    if (bus) bus->AfterDelete(this);
    release.Dismiss();
    SetDeleting(nullptr);
    delete node;
}

void TAgileNode::AnnounceHeadBar()
{
    TDatabus *bus = GetNodeBus();
    if (bus && IsReady() && IsBrowsing()) bus->NotifyClients(bcHeadBar);
}

void TAgileNode::RenameListedRow(TProtoNode *node)
{
    TAgileTable *table = Table();
    if (!node || HasNodeState(nsPosting) || !table || !table->Active() || table->IsEmpty()) return;
    const QString label = node->DisplayLabel();
    table->DisableControls();
    {
        const QByteArray place = table->GetBookmark();
        auto afterPost = std::move(table->AfterPost);
        table->AfterPost = nullptr;
        const auto done = [&] {
            table->AfterPost = std::move(afterPost);
            if (table->BookmarkValid(place)) table->GotoBookmark(place);
            table->EnableControls();
        };
        TOnFailure restore(done);
        if (table->Locate(kNodeField, ObjectHandles().HandleOf(node)) &&
            table->NameField()->AsString() != label) {
            const bool readOnly = IsReadOnlyDataSet(table);
            SetReadOnlyDataSet(table, false);
            TOnFailure writable([&] { SetReadOnlyDataSet(table, readOnly); });
            table->Edit();
            table->NameField()->SetAsString(label);
            table->Post();
            writable.Dismiss();
            SetReadOnlyDataSet(table, readOnly);
            m_refill = true;
        }
        restore.Dismiss();
        done();
    }
}

void TAgileNode::StoreColumnWidth()
{
    TAgileTable *table = Table();
    if (!table) return;
    if (TFieldExt *ext = FindFieldExt(table->NameField()); ext && ext->GetStyle())
        ext->GetStyle()->Column()->SetWidth(table->NameField()->DisplayWidth());
}

// ---- overrides ------------------------------------------------------------------------------------

void TAgileNode::Open()
{
    TAgileTable *table = Table();
    if (!table || table->Active() || !IsReady()) return;
    GuardedDataSetOp([&] { table->CreateDataSet(); });
    HookListEvents(true);
}

void TAgileNode::Requery()
{
    TAgileTable *table = Table();
    if (!table) return;
    BeforeRefreshHandler(table);
    const int recNo = table->Active() ? table->RecNo() : 0;
    Refill();
    AfterRefreshHandler(table);
    if (table->Active() && recNo > 0 && table->RecordCount() >= recNo) table->SetRecNo(recNo);
}

TNodeStyle *TAgileNode::Style() const
{
    if (!IsStreaming() && m_container) {
        if (TDataNode *data = m_container->AsDataNode()) return data->ChildStyle();
        return m_container->Style();
    }
    return TDataNode::Style();
}

QString TAgileNode::GetTreePath() const
{
    if (TProtoNode *node = GetListedNode()) return node->GetTreePath();
    return TProtoNode::GetTreePath();
}

QString TAgileNode::GetRecordLabel()
{
    TAgileTable *table = Table();
    if (!table || !table->Active()) return DisplayLabel();
    return table->NameField()->Text();
}

void TAgileNode::DeleteRecords(bool confirmed)
{
    // The tree shows the nodes that are left once the deletion is over.
    const auto announce = [this] {
        TProtoNode *listed = GetListedNode();
        TDataNode *listedData = listed ? listed->AsDataNode() : nullptr;
        const bool due = !listed || IsEmpty() ||
                         (DataSet() && DataSet()->RecordCount() == 1 && listedData &&
                          listedData->HasMasterLink());
        if (TDatabus *bus = GetNodeBus(); due && bus)
            PostTaskCall(bus, [bus] { bus->StructureChanged(); });
    };
    {
        TOnFailure late(announce);
        TDataNode::DeleteRecords(confirmed);
    }
    announce();
}

// ---- the bus's agile nodes ---------------------------------------------------------------------------

namespace {

TAgileNode *MakeAgileNode(TDatabus *bus)
{
    auto *node = new TAgileNode(bus);
    TOnFailure drop([&] { delete node; });
    node->SetName(MakeUniqueComponentName(bus, QStringLiteral("AN")));
    node->SetDisplayLabel(LexiconText(kCaptionFolder));
    drop.Dismiss();
    return node;
}

} // namespace

TAgileNode *TDatabus::GetAgileNodeA()
{
    if (!m_agileNodes[0]) m_agileNodes[0] = MakeAgileNode(this);
    return m_agileNodes[0];
}

TAgileNode *TDatabus::GetAgileNodeB()
{
    if (!m_agileNodes[1]) m_agileNodes[1] = MakeAgileNode(this);
    return m_agileNodes[1];
}

void TDatabus::FreeAgileNodes()
{
    for (TAgileNode *&slot : m_agileNodes) {
        TAgileNode *node = slot;
        slot = nullptr;
        delete node;
    }
}

bool IsPlainDataNode(const TProtoNode *node)
{
    return dynamic_cast<const TDataNode *>(node) && !dynamic_cast<const TAgileNode *>(node);
}

void RegisterAgileNodeClasses()
{
    RegisterClasses({TAgileTable::StaticClassInfo(), TAgileNode::StaticClassInfo(),
                     TAgileStrProxy::StaticClassInfo()});
}

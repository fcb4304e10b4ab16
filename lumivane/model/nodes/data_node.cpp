/*
 * Drives one data set on behalf of a tree node: opening, closing, re-reading, streaming, and the
 * extension object that accompanies each field. SetDataSet binds the data set's events to the
 * node, so an open or close passes through the before and after handlers, which keep the node's
 * state flags, run its tasks and create or drop extensions. Operations that may fail go through
 * GuardedDataSetOp, which retries refused logins, classifies other errors and reports them.
 * Re-reading either refreshes in place or closes and reopens around a remembered row. When a node
 * is streamed, its children travel as data set, fields and extensions, and ReadState pairs them
 * again by position.
 */
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/color_scheme.h"
#include "lumivane/model/data/error_qualifier.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/logins.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/data/engine_setup.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/settings/field_collections.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/refresh_rules.h"
#include "lumivane/model/nodes/row_selector.h"
#include "lumivane/foundation/lexicon.h"
#include "platform/classes/filer.h"
#include "platform/classes/persistent.h"
#include "platform/db/client_dataset.h"
#include "platform/db/fields.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/engine_errors.h"
#include "platform/rtl/cached_cast.h"
#include "platform/rtl/scope_guard.h"

#include <QScopeGuard>
#include <QStringList>
#include <utility>

namespace {

// The position of a name is the event number it publishes: PublishDataTasks pairs entry E with the
// getter and setter for event E. An entry moved here without moving its enumerator would attach
// streamed tasks to the wrong event. The array is sized by dteCount, so a missing name would leave
// a null pointer at the end.
const char *const kDataTaskNames[dteCount] = {
    "OnFull",           "OnEmpty",          "OnDrag",          "OnDrop",
    "OnEdit",           "OnPrint",          "OnInsert",        "OnDelete",
    "AfterPost",        "AfterEdit",        "OnTuneEdit",      "BeforeEdit",
    "BeforePost",       "AfterPrint",       "BeforePrint",     "OnDuplicate",
    "AfterInsert",      "AfterCancel",      "AfterDelete",     "OnPostError",
    "AfterScroll",      "OnCanInsRec",      "OnCanDupRec",     "OnTuneInsert",
    "BeforeInsert",     "OnCanEditRec",     "AfterPostIns",    "BeforeDelete",
    "AfterRefresh",     "BeforeScroll",     "OnCascadeIns",    "OnGetReadOnly",
    "BeforePostIns",    "BeforeRefresh",    "AfterPostEdit",   "OnRecordCount",
    "OnCascadeEdit",    "OnMasterScroll",   "BeforePostEdit",  "OnGetFilterStr",
    "OnSetFilterStr",   "OnFilterChange",   "OnCanDeleteRec",  "OnDeleteRecord",
    "OnInsPostError",   "OnUpdateRecord",   "OnEditPostError", "OnTuneDuplicate",
    "AfterPostUpdates", "BeforePostUpdates"};

// The fold expands to one Prop call per index of the sequence, from 0 to dteCount - 1. The event
// number has to be a template argument because the accessors are instantiated separately for each
// event.
template <int... E>
void PublishDataTasks(TClassBuilder<TDataNode> &c, std::integer_sequence<int, E...>)
{
    (c.Prop(kDataTaskNames[E], &TDataNode::DataTaskGetter<E>, &TDataNode::DataTaskSetter<E>), ...);
}

// Message numbers of the open failures.
constexpr int kMsgRetryLogin = 50079;
constexpr int kMsgOpenFailed = 50047; // tree path; the last error as detail
constexpr int kMsgOtherOpenError = 50003;
constexpr int kMsgAccessDenied = 50100;
constexpr int kMsgConnectInDesigner = 50081;

// The node's place in the tree as its labels from the top, separated by "\".
QString treePath(const TProtoNode *node)
{
    QStringList labels;
    // The walk goes upwards and prepends, so the topmost label ends up first. The root folder ends
    // the walk and is left out: a node "Orders" in the folder "Sales" gives Sales\Orders.
    for (const TProtoNode *n = node; n && !n->IsRootFolder(); n = n->MasterNode())
        labels.prepend(n->DisplayLabel());
    return labels.join(QLatin1Char('\\'));
}

// The counterpart of BindEvents and BindClientTable. The handlers bound there capture the node, so
// an event added there must be cleared here too, or the data set could call into a node that has
// let it go. The casts are tested independently because the engine event is bound in addition to
// the table's or query's own event.
void clearDataSetEvents(TDataSet *ds)
{
    ds->BeforeEdit = ds->AfterEdit = ds->BeforeInsert = ds->AfterInsert = ds->OnNewRecord =
        ds->BeforeDelete = ds->BeforeOpen = ds->AfterOpen = ds->BeforeRefresh = ds->AfterRefresh =
            ds->BeforeClose = ds->AfterClose = ds->BeforeScroll = ds->AfterScroll =
                ds->AfterCancel = ds->BeforePost = ds->AfterPost = ds->AfterDelete = nullptr;
    ds->OnEditError = ds->OnPostError = ds->OnDeleteError = nullptr;
    if (auto *table = dynamic_cast<TMyTable *>(ds)) table->OnFieldDataChange = nullptr;
    if (auto *query = dynamic_cast<TMyQuery *>(ds)) query->OnFieldDataChange = nullptr;
    if (auto *engineSet = dynamic_cast<TDBDataSet *>(ds)) engineSet->OnExpandDatabaseName = nullptr;
    if (auto *client = dynamic_cast<TClientTable *>(ds)) {
        client->OnGetFileName = client->OnGetPassword = nullptr;
        client->OnFieldDataChange = nullptr;
    }
}

} // namespace

// ---- classification of open failures --------------------------------------------------------------

TOpenFailure ClassifyOpenError(const EDatabaseError &error)
{
    // The first test that matches wins, so the order is part of the result: an error that passes
    // both the corruption test and the connection test is ofCorrupt. Login errors are not sorted
    // here, since GuardedDataSetOp takes them out before it calls this function.
    const TErrorQualifier *q = GetErrorQualifier();
    const EDatabaseError *e = &error;
    if (q->IsSystemError(e)) return ofSystem;
    if (q->IsEngineCode15(e)) return ofEngineCode15;
    if (q->IsCorruptError(e)) return ofCorrupt;
    if (q->IsServerShutdown(e)) return ofServerShutdown;
    if (q->IsEngineCode10014(e)) return ofUnknownDatabase;
    if (q->IsEngineCode10024(e)) return ofTableNotFound;
    if (q->IsEngineCode10504(e)) return ofNoTableRights;
    if (q->IsUserLimitError(e)) return ofUserLimit;
    if (q->IsNetDirAccessDenied(e)) return ofNetDirAccessDenied;
    // A lost or refused connection: the configured texts, or the engine's network code.
    if (q->IsConnectionError(e) || TErrorQualifier::FirstCode(e, ecNetworkError))
        return ofConnection;
    if (q->IsNetDirPathMissing(e)) return ofNetDirPathMissing;
    if (q->IsNetDirOsError(e)) return ofNetDirOsError;
    return ofOther;
}

// ---- TDataNode ----------------------------------------------------------------------------------------

LV_PUBLISHED(TDataNode, TProtoNode)
{
    c.Prop("Data", &Self::Data, &Self::SetData);
    // The data set is not written as a property because GetChildren hands it out as a child
    // component. ReadState finds it again among the node's components.
    c.Prop("DataSet", &Self::DataSet, &Self::SetDataSet).Stored(false);
    c.Prop("Foliage", &Self::Foliage, &Self::SetFoliage);
    c.Prop("ZoomNode", &Self::ZoomNode, &Self::SetZoomNode);
    c.Prop("ChildStyle", &Self::ChildStyle, &Self::SetChildStyle);
    c.Prop("MasterSource", &Self::MasterSource, &Self::SetMasterSource);
    c.Prop("CloneSource", &Self::CloneSource, &Self::SetCloneSource);
    c.Prop("Anchor", &Self::Anchor, &Self::SetAnchor).Stored(&Self::IsAnchorStored);
    c.Prop("MasterField", &Self::MasterField, &Self::SetMasterField);
    c.Prop("ShowAuxFields", &Self::ShowAuxFields, &Self::SetShowAuxFields).Default(false);
    c.Prop("WorkBook", &Self::WorkBook, &Self::SetWorkBook).Stored(&Self::IsWorkBookStored);
    c.Prop("TempFilter", &Self::TempFilter, &Self::SetTempFilter).Stored(false);
    c.Prop("Antihunt", &Self::Antihunt, &Self::SetAntihunt);
    PublishDataTasks(c, std::make_integer_sequence<int, dteCount>());
}

TDataNode::TDataNode(TComponent *owner)
    : TProtoNode(owner), m_anchor(std::make_unique<TFieldCollection>(this)),
      m_workBook(std::make_unique<TFieldGroups>(this)), m_antihunt(std::make_unique<TAntihunt>()),
      m_childStyle(std::make_unique<TNodeStyle>(this))
{
    m_data = std::make_unique<TNodeData>(this);
    // The node must be the owner of its data source: MasterSource gets from a detail's master
    // source back to the master node through Owner().
    m_dataSource = new TMyDataSource(this);
    m_selector = std::make_unique<TRowSelector>(this);
    m_antihunt->SetNode(this);
}

void TDataNode::SetData(TNodeData *value)
{
    // The settings are copied into the node's own object, which is never replaced, so a pointer
    // obtained from Data stays good for the life of the node.
    if (value != m_data.get()) m_data->Assign(value);
}

void TDataNode::SetChildStyle(TNodeStyle *value)
{
    m_childStyle->Assign(value);
}

TRefreshTriggers TDataNode::RefreshTriggers() const
{
    return RefreshRule()->This();
}

void TDataNode::SetRefreshTriggers(TRefreshTriggers value)
{
    RefreshRule()->SetThis(value);
}

void TDataNode::SetAnchor(TFieldCollection *value)
{
    m_anchor->Assign(value);
}

bool TDataNode::IsAnchorStored() const
{
    return m_anchor->Count() > 0;
}

void TDataNode::SetWorkBook(TFieldGroups *value)
{
    if (value == m_workBook.get()) return;
    m_workBook->Assign(value);
    // Fixed and Page are carried over separately, after the groups themselves are in place. A null
    // value has neither to give.
    if (value) {
        m_workBook->SetFixed(value->Fixed());
        m_workBook->SetPage(value->Page());
    }
}

bool TDataNode::IsWorkBookStored() const
{
    return m_workBook->Count() > 0;
}

void TDataNode::SetAntihunt(TAntihunt *value)
{
    m_antihunt->Assign(value);
}

void TDataNode::SetShowAuxFields(bool value)
{
    m_showAuxFields = value;
    // While the node is streaming only the wish is kept. Loaded calls this setter again with the
    // stored value, when the extensions it must show or hide have been read.
    if (IsStreaming()) return;
    DisableControls();
    for (TFieldExt *ext : m_fieldExts)
        if (ext->Aux()) ext->SetVisible(value);
    EnableControls();
}

TDataNode::~TDataNode()
{
    try {
        Close();
    } catch (...) {
        // Destructors never throw.
    }
    // The extensions leave while the node can still unlist them.
    while (!m_fieldExts.isEmpty()) delete m_fieldExts.takeLast();
    // The data set outlives this part of the node: it must not call back into it.
    if (m_dataSet) clearDataSetEvents(m_dataSet);
}

void TDataNode::SetDataSet(TDataSet *dataSet)
{
    // The old data set is released completely, events first, before the pointer changes, so it
    // cannot call handlers that already work on the new one. Setting the same data set again
    // returns at once and keeps the marked rows and the bound events.
    if (dataSet == m_dataSet) return;
    if (m_dataSet) {
        clearDataSetEvents(m_dataSet);
        m_dataSet->RemoveFreeNotification(this);
    }
    m_dataSet = dataSet;
    m_selector->Clear();
    m_selector->SetDataSet(dataSet);
    if (dataSet) dataSet->FreeNotification(this);
    TDatabus *bus = GetNodeBus();
    // In this bus state the node keeps the data set and watches for its destruction, but gives it
    // no events and does not connect it to the data source. CreateDataSetOfClass makes the same
    // distinction.
    if (bus && bus->HasState(bsSQLMonitor)) return;
    m_dataSource->SetDataSet(dataSet);
    if (dataSet) BindEvents();
}

void TDataNode::BindEvents()
{
    TDataSet *ds = m_dataSet;
    // Builds a handler for an event that needs nothing but its task. The event number is captured
    // by value because the handler outlives this call.
    const auto task = [this](TDataNodeTaskEvent event) {
        return [this, event](TDataSet *) { RunTask(event); };
    };
    // Record editing, posting and deleting go through the node's handlers, which run its
    // tasks in a fixed order.
    ds->BeforeEdit = [this](TDataSet *d) { BeforeEditHandler(d); };
    ds->AfterEdit = [this](TDataSet *d) { AfterEditHandler(d); };
    ds->BeforeInsert = [this](TDataSet *d) { BeforeInsertHandler(d); };
    ds->AfterInsert = [this](TDataSet *d) { AfterInsertHandler(d); };
    ds->OnNewRecord = [this](TDataSet *d) { NewRecordHandler(d); };
    ds->BeforeDelete = [this](TDataSet *d) { BeforeDeleteHandler(d); };
    ds->BeforeOpen = [this](TDataSet *d) { BeforeOpenHandler(d); };
    ds->AfterOpen = [this](TDataSet *d) { AfterOpenHandler(d); };
    ds->BeforeRefresh = [this](TDataSet *d) { BeforeRefreshHandler(d); };
    ds->AfterRefresh = [this](TDataSet *d) { AfterRefreshHandler(d); };
    ds->BeforeClose = [this](TDataSet *d) { BeforeCloseHandler(d); };
    ds->AfterClose = [this](TDataSet *d) { AfterCloseHandler(d); };
    ds->BeforeScroll = [this](TDataSet *d) { BeforeScrollHandler(d); };
    ds->AfterScroll = [this](TDataSet *d) { AfterScrollHandler(d); };
    ds->AfterCancel = task(dteAfterCancel);
    ds->BeforePost = [this](TDataSet *d) { BeforePostHandler(d); };
    ds->AfterPost = [this](TDataSet *d) { AfterPostHandler(d); };
    ds->AfterDelete = [this](TDataSet *d) { AfterDeleteHandler(d); };
    // The error and the action are passed on by reference, so that a choice the node's handler
    // makes about the action gets back to the data set.
    ds->OnEditError = [this](TDataSet *d, EDatabaseError &e, TDataAction &a) {
        EditErrorHandler(d, e, a);
    };
    ds->OnPostError = [this](TDataSet *d, EDatabaseError &e, TDataAction &a) {
        PostErrorHandler(d, e, a);
    };
    ds->OnDeleteError = [this](TDataSet *d, EDatabaseError &e, TDataAction &a) {
        DeleteErrorHandler(d, e, a);
    };
    if (auto *engineSet = dynamic_cast<TDBDataSet *>(ds))
        engineSet->OnExpandDatabaseName = [this](const QString &name) {
            return ExpandDatabaseName(name);
        };
    if (auto *table = dynamic_cast<TMyTable *>(ds))
        table->OnFieldDataChange = [this](TField *f) { FieldChangeHandler(f); };
    else if (auto *query = dynamic_cast<TMyQuery *>(ds))
        query->OnFieldDataChange = [this](TField *f) { FieldChangeHandler(f); };
    else if (auto *client = dynamic_cast<TClientTable *>(ds))
        BindClientTable(client);
}

void TDataNode::BindClientTable(TClientTable *table)
{
    // The file is the table's URL expanded through the bus location; the password of its
    // ".zqc" file is the bus's.
    table->OnGetFileName = [this](TClientTable *t, QString &name) {
        // With an empty URL the name stays as the table passed it in. Without a bus there is no
        // location to expand against, and the URL is used as it stands.
        if (t->URL().isEmpty()) return;
        TDatabus *bus = GetNodeBus();
        name = bus ? bus->URL()->ExpandPath(t->URL()) : t->URL();
    };
    table->OnGetPassword = [](TClientTable *, QString &password) { password.clear(); };
    table->OnFieldDataChange = [this](TField *f) { FieldChangeHandler(f); };
}

QString TDataNode::ExpandDatabaseName(const QString &name) const
{
    // A database file beside the bus is named relative to it, so a copied bus with its data
    // opens the copy.
    if (!name.startsWith(MacroDocPath, Qt::CaseInsensitive)) return name;
    TDatabus *bus = GetNodeBus();
    return bus ? bus->URL()->ExpandPath(name) : name;
}

void TDataNode::FieldChangeHandler(TField *field)
{
    // The field still holds its old value: it goes to the extension's undo store.
    TFieldExt *ext = FindFieldExt(field);
    // Nothing is recorded while the store is replaying; otherwise an undo would push its own
    // change and never get further back. HasUndo is asked first, so the replay check does not call
    // GetUndo for an extension without a store.
    if (!ext || ext->IsBlob() || (ext->HasUndo() && ext->GetUndo()->Replaying())) return;
    ext->GetUndo()->Push(field->HeldValue());
}

void TDataNode::RunTask(TDataNodeTaskEvent event)
{
    if (TProTask *task = m_dataTasks[event]) FireTask(task, this);
}

// Makes a data set from its class name and gives it to the node. An empty name does nothing; a
// name that is not registered, cannot be created or is no data set raises EClassNotFound before
// anything has been changed.
void TDataNode::CreateDataSetOfClass(const QString &className)
{
    if (className.isEmpty()) return;
    TClass cls = GetClass(className);
    if (!cls || !cls->NewComponent || !cls->InheritsFrom(TDataSet::StaticClassInfo()))
        throw EClassNotFound(QStringLiteral("Class %1 not found").arg(className));
    auto *dataSet = static_cast<TDataSet *>(cls->NewComponent(this));
    // If a later step throws, the half-installed data set is taken out of the node before it is
    // deleted, so the events and the data source do not keep pointing at it.
    TOnFailure drop([&] {
        if (m_dataSet == dataSet) SetDataSet(nullptr);
        delete dataSet;
    });
    TDatabus *bus = GetNodeBus();
    if (bus && bus->HasState(bsSQLMonitor)) {
        m_dataSet = dataSet;
        dataSet->FreeNotification(this);
    } else {
        SetDataSet(dataSet);
    }
    // The name is chosen last because AssignDataSetName works on m_dataSet, which is set in both
    // branches above.
    AssignDataSetName();
}

// Gives the data set a name that no other component of the bus, or of a node of the bus, carries;
// case is ignored. With "Table" and "Table1" taken the loop tries Table, then Table1, and settles
// on Table2. The data set itself is left out of the comparison, so a name that is already unique
// is kept. Without a bus only the node's own components are compared.
void TDataNode::AssignDataSetName()
{
    if (!m_dataSet) return;
    const QString base = m_dataSet->Name().isEmpty() ? QStringLiteral("Table") : m_dataSet->Name();
    TComponent *scope = GetNodeBus() ? static_cast<TComponent *>(GetNodeBus()) : this;
    QString name = base;
    const auto taken = [&](const QString &candidate) {
        for (TComponent *c : scope->ComponentList())
            if (c != m_dataSet && c->Name().compare(candidate, Qt::CaseInsensitive) == 0)
                return true;
        if (scope != this)
            for (TProtoNode *node : GetNodeBus()->Nodes())
                for (TComponent *c : node->ComponentList())
                    if (c != m_dataSet && c->Name().compare(candidate, Qt::CaseInsensitive) == 0)
                        return true;
        return false;
    };
    for (int i = 1; taken(name); ++i) name = base + QString::number(i);
    m_dataSet->SetName(name);
}

void TDataNode::SetFoliage(TDataNode *value)
{
    if (value == m_foliage) return;
    if (m_foliage) m_foliage->RemoveFreeNotification(this);
    m_foliage = value;
    if (value) value->FreeNotification(this);
}

void TDataNode::SetZoomNode(TDataNode *value)
{
    if (value == m_zoomNode) return;
    if (m_zoomNode) m_zoomNode->RemoveFreeNotification(this);
    m_zoomNode = value;
    if (value) value->FreeNotification(this);
}

TDataNode *TDataNode::MasterSource() const
{
    // The master node is not stored. It is worked out each time from the data source the data set
    // is linked to, so a link made directly on the data set is seen here too.
    TDataSource *source = ::GetMasterSource(m_dataSet);
    return source ? CachedCast<TDataNode>(source->Owner()) : nullptr;
}

void TDataNode::SetMasterSource(TDataNode *value)
{
    // Without a data set there is nowhere to keep the link, and a node cannot be its own master;
    // both calls are ignored. A null value removes the link.
    if (!m_dataSet || value == this) return;
    ::SetMasterSource(m_dataSet, value ? value->DataSource() : nullptr);
}

void TDataNode::SetCloneSource(TDataNode *value)
{
    // Only a client data set can lend its cursor to Open. A node with any other kind of data set
    // counts as null here, which also drops the clone source set before.
    if (value && !dynamic_cast<TClientDataSet *>(value->DataSet())) value = nullptr;
    if (value == m_cloneSource) return;
    if (m_cloneSource) m_cloneSource->RemoveFreeNotification(this);
    m_cloneSource = value;
    if (value) value->FreeNotification(this);
}

void TDataNode::SetRawFilter(const QString &value)
{
    m_rawFilter = value;
    // The filter state belongs to the raw filter and goes with it when the filter is emptied.
    if (value.isEmpty()) m_filterState.clear();
}

// ---- state ----------------------------------------------------------------------------------------

bool TDataNode::IsReady() const
{
    // The precondition of nearly everything below. It is false as soon as destruction starts, so
    // late calls from children or views find a node that is simply not open.
    return !InState(csDestroying) && m_dataSource && m_dataSet;
}

bool TDataNode::IsOpen() const
{
    return IsReady() && m_dataSet->Active();
}

int TDataNode::GetDataState() const
{
    return IsReady() ? int(m_dataSet->State()) : int(dsInactive);
}

bool TDataNode::IsEmpty() const
{
    return !m_dataSet || m_dataSet->IsEmpty();
}

bool TDataNode::IsBrowsing() const
{
    return IsReady() && m_dataSet->State() == dsBrowse;
}

void TDataNode::DisableControls()
{
    if (IsReady()) m_dataSet->DisableControls();
}

void TDataNode::EnableControls()
{
    // Brings the whole disable count down to zero, not one step: after two DisableControls calls a
    // single call here switches the views on again. Code that must respect an outer disable calls
    // the data set's own pair instead, as OpenAfterReopen does.
    if (!IsReady()) return;
    while (m_dataSet->ControlsDisabled()) m_dataSet->EnableControls();
}

bool TDataNode::CanRefresh() const
{
    // A refresh is allowed only from a settled browse state. An edit in progress, a running
    // refresh, or code walking the rows with the controls disabled would lose its place if the
    // rows were read again now.
    TDatabus *bus = GetNodeBus();
    return IsOpen() && !HasNodeState(nsDataRefresh | nsTreeRefresh) &&
           m_dataSet->State() == dsBrowse && !m_dataSet->ControlsDisabled() &&
           !(bus && bus->HasPendingNode());
}

// ---- opening and closing ------------------------------------------------------------------------------

void TDataNode::Open()
{
    if (IsOpen() || HasNodeState(nsOpening | nsClosing) || !IsReady()) return;
    auto *client = dynamic_cast<TClientDataSet *>(m_dataSet);
    if (m_cloneSource && client && !IsNestedClientTable(client)) {
        GuardedDataSetOp([&] {
            // The source has to be active before its cursor can be cloned. If it did not open, the
            // error is raised inside the guarded operation, so this node's failure goes through
            // the same classification and report as any other.
            m_cloneSource->Open();
            auto *source = dynamic_cast<TClientDataSet *>(m_cloneSource->DataSet());
            if (!source || !source->Active())
                DatabaseError(QStringLiteral("The clone source is not open"), Name());
            client->CloneCursor(source, false, true);
        });
    } else {
        GuardedDataSetOp([&] { m_dataSet->Open(); });
    }
    // Fetching runs as a guarded operation of its own, so a failure while the remaining records
    // are read is classified and reported separately from the open. It is skipped when the open
    // failed.
    if (m_data->FetchAll() && IsOpen() && !IsNestedClientTable(m_dataSet))
        GuardedDataSetOp([&] { FetchAllRecords(m_dataSet); });
}

// Closes the subtree from the bottom up: details go before the master whose rows they depend on,
// the last child first. A call made from within the node's own close handlers returns at once.
void TDataNode::Close()
{
    if (HasNodeState(nsClosing)) return;
    const QList<TProtoNode *> children = Children();
    for (qsizetype i = children.size() - 1; i >= 0; --i) children[i]->Close();
    // The look-up copy reads the node's table: it is made again after the next open.
    FreeLookupCopy();
    if (IsOpen()) {
        m_dataSet->Close();
        // A closed query gives up its prepared statement as well; BeforeOpenHandler prepares it
        // again at the next open.
        if (auto *query = dynamic_cast<TMyQuery *>(m_dataSet)) query->UnPrepare();
    }
}

void TDataNode::UpdateFieldDefs()
{
    if (IsReady()) GuardedDataSetOp([&] { m_dataSet->UpdateFieldDefs(); });
}

void TDataNode::OpenIfUnbuilt()
{
    // Opens the node only to get its fields: a data set that already has fields, or has no source
    // to read them from, is left closed.
    if (!IsOpen() && IsReady() && m_dataSet->FieldCount() == 0 && HasSource(m_dataSet)) Open();
}

// Runs an operation on the data set and turns its exceptions into a failure kind. Only a refused
// login is tried again; any other error ends the loop at once. ofNone is also the answer after a
// silent abort, so it does not prove that the data set is open. On a configuration bus every
// caught exception is thrown on to the caller instead.
TOpenFailure TDataNode::GuardedDataSetOp(const std::function<void()> &operation)
{
    TDatabus *bus = GetNodeBus();
    const bool configBus = bus && bus->IsConfigurationBus();
    BreakRequested = false;
    // Each open starts a new count of login prompts, so that its first prompt may be answered
    // by the bus's login task or a remembered login.
    LoginPromptCount = 0;
    TOpenFailure kind = ofNone;
    bool declined = false;
    int retries = 0;
    // The engine's questions while a table opens go to the user, unless the bus is working
    // through its nodes on its own.
    const bool askUser = dynamic_cast<TDBDataSet *>(m_dataSet) && bus && !bus->IsQuiet();
    for (int attempt = 0; attempt < 8; ++attempt) {
        try {
            if (askUser)
                RunWithInputRequests(DisplayLabel(), operation);
            else
                operation();
            return ofNone;
        } catch (const EAbort &) {
            // A silent abort (a cancelled login, a task that stopped the open) ends the open and
            // nothing else: no retry, no message, the program goes on.
            if (configBus) throw;
            return ofNone;
        } catch (const EDatabaseError &e) {
            if (configBus) throw;
            if (bus) bus->SetLastError(std::current_exception());
            if (!IsAuthenticationError(e)) {
                kind = ClassifyOpenError(e);
                break;
            }
            kind = ofLogin;
            // A remembered login the server refused is not offered again.
            GetLoginMemory().ForgetLastLogin();
            // Without a bus the limit is three tries. A failure at attempt 0 or 1 asks the user
            // whether to go on, and a failure at attempt 2 ends the loop with ofLogin without
            // another question.
            if (bus ? !bus->LoginRetryAllowed(attempt) : attempt > 1) break;
            if (BreakRequested || !IsInteractive) {
                // Tells a user who gave up, or a program that cannot ask, from one that ran out of
                // tries. Both leave the kind at ofLogin, but ReportOpenFailure ends the program
                // directly for a declined login and runs the bad password task first for the
                // other.
                declined = true;
                break;
            }
            if (!GetPrompter()->Confirm({kMsgRetryLogin})) {
                declined = true;
                break;
            }
            ++retries;
        } catch (const std::exception &) {
            if (configBus) throw;
            kind = ofException;
            if (bus) bus->SetLastError(std::current_exception());
            break;
        }
    }
    if (bus && bus->HasState(bsQuiet)) {
        // Two agreed retries that still led nowhere count as a request to stop, which also keeps
        // the failure out of the check log. Login failures are not logged here at all; the caller
        // learns of them from the returned kind.
        if (retries >= 2) BreakRequested = true;
        // A quiet bus shows nothing: the failure goes to the check log.
        if (kind != ofNone && kind != ofLogin && !BreakRequested) {
            try {
                bus->LogError(this);
            } catch (...) {
                // A log that cannot be written loses the entry; a quiet bus shows nothing.
            }
        }
        return kind;
    }
    ReportOpenFailure(kind, declined, bus ? bus->LastErrorText() : QString());
    return kind;
}

// Chooses the reaction to a failed open. Login failures end the program, connection failures are
// left to the bus's task, and the remaining kinds show their own message and close the node.
void TDataNode::ReportOpenFailure(TOpenFailure kind, bool declined, const QString &detail)
{
    if (kind == ofNone && !declined) return;
    TDatabus *bus = GetNodeBus();
    TPrompter *prompter = GetPrompter();
    // The specific reactions need a bus with a form that can run tasks and is not busy opening all
    // its nodes or making a data card. Otherwise one general message with the tree path is shown,
    // and neither a task nor the end of the program follows.
    const bool windowed =
        bus && !bus->HasState(bsOpeningAll | bsDataCard) && bus->HasForm() && bus->CanRunTasks();
    if (!windowed) {
        prompter->Inform({kMsgOpenFailed, treePath(this)}, detail);
        return;
    }
    if (declined || BreakRequested) {
        TerminateProgram(bus);
        return;
    }
    const QString database = GetDataSetDatabaseName(m_dataSet);
    switch (kind) {
        case ofLogin:
            try {
                if (TProTask *bad = bus->TaskEvent(bteOnBadPassword)) bad->Execute(bus);
            } catch (...) {
                // The program ends whatever the task did.
            }
            TerminateProgram(bus);
            return;
        case ofConnection:
            // The designer shows a message where the running program hands the matter to the bus's
            // connect task, if there is one that can execute. This case returns, so the Close
            // after the switch is not reached.
            if (DesignerMode) {
                prompter->Error({kMsgConnectInDesigner, detail});
            } else if (TProTask *task = bus->TaskEvent(bteOnConnectError);
                       task && task->CanExecute()) {
                task->Execute(bus);
            }
            return;
        case ofSystem:
            prompter->Error({kMsgAccessDenied}, detail);
            break;
        case ofEngineCode15:
            prompter->Inform({50099}, detail);
            break;
        case ofCorrupt:
            prompter->Inform({50115}, detail);
            break;
        case ofServerShutdown:
            prompter->Error({50208, database}, detail);
            break;
        case ofUnknownDatabase:
            prompter->Inform({50164}, detail);
            break;
        case ofTableNotFound:
            prompter->Inform({50165}, detail);
            break;
        case ofNoTableRights:
            prompter->Inform({50200, DisplayLabel(), database}, detail);
            break;
        case ofUserLimit:
            prompter->Inform({50205, database}, detail);
            break;
        case ofNetDirAccessDenied:
            prompter->Error({50303, database}, detail);
            break;
        case ofNetDirPathMissing:
            prompter->Inform({50305, database}, detail);
            break;
        case ofNetDirOsError:
            prompter->Inform({50304, database}, detail);
            break;
        case ofException:
            prompter->Inform({kMsgUnknownError}, detail);
            break;
        default:
            prompter->Inform({kMsgOtherOpenError}, detail);
            break;
    }
    // One table that cannot open closes with its message; the program and the unsaved work
    // of every other node go on.
    Close();
}

// ---- data set events of opening, closing and refreshing -----------------------------------------------

void TDataNode::BeforeOpenHandler(TDataSet *dataSet)
{
    // The flag is set for the whole handler, so that Open calls coming back from the master or a
    // task are ignored. An exception clears it through the guard, the normal way out clears it
    // after the block; a flag left standing would block every later Open and Close test that reads
    // it.
    SetNodeState(nsOpening, true);
    {
        TOnFailure end([&] { SetNodeState(nsOpening, false); });
        // The keys must be there before the first record is read, because the extensions handle
        // the fields' values from then on.
        for (TFieldExt *ext : m_fieldExts) ext->EnsureScrambleKey();
        m_refreshPending = false;
        TDatabus *bus = GetNodeBus();
        // A detail needs its master's current row, so the master is opened first. A nested table
        // gets its rows from the data set around it, and a quiet bus opens its nodes without this
        // chain.
        if (!IsNestedClientTable(dataSet) && !(bus && bus->HasState(bsQuiet)))
            if (TDataNode *master = MasterSource(); master && !master->IsOpen()) master->Open();
        FireTask(TaskEvent(nteBeforeOpen), this);
        SetUpdateHandling(dataSet);
        if (auto *query = dynamic_cast<TMyQuery *>(dataSet); query && !query->Prepared())
            query->Prepare();
        // Started last, so the time the master, the task and the preparation took does not count
        // towards the open duration.
        m_stopwatch.start();
    }
    SetNodeState(nsOpening, false);
}

void TDataNode::AfterOpenHandler(TDataSet *)
{
    SetNodeState(nsOpening, true);
    {
        TOnFailure end([&] { SetNodeState(nsOpening, false); });
        // Counted up here and down in AfterCloseHandler, so both handlers must stay bound
        // together; the bus's number of open nodes rests on the pair.
        if (TDatabus *bus = GetNodeBus()) bus->ChangeOpenCount(1);
        m_lastRefreshTime = Now();
        // Every field gets its extension (default fields are made again at every open).
        if (!IsStreaming()) CreateMissingFieldExts();
        // Nanoseconds divided by 1e6 give milliseconds with a fraction: 2,500,000 ns is kept as
        // 2.5.
        m_openDuration = m_stopwatch.isValid() ? double(m_stopwatch.nsecsElapsed()) / 1e6 : 0;
        ReadLinkFields();
        if (IsFileDataSet() || m_data->UpdateCache()->Enabled()) ApplyCacheSetting();
        ApplyFilters();
        // The task runs after the links, the cache setting and the filters, so it sees the rows as
        // the user will.
        FireTask(TaskEvent(nteAfterOpen), this);
    }
    SetNodeState(nsOpening, false);
}

void TDataNode::BeforeCloseHandler(TDataSet *dataSet)
{
    m_refreshPending = false;
    UnselectAllRows();
    SetNodeState(nsClosing, true);
    {
        TOnFailure end([&] { SetNodeState(nsClosing, false); });
        // Pending updates have to go while the data set is still open; in AfterCloseHandler there
        // would be no records left to take them from. The marks were dropped before, since their
        // bookmarks belong to this open.
        ApplyPendingUpdates(dataSet, true);
        FireTask(TaskEvent(nteBeforeClose), this);
    }
    SetNodeState(nsClosing, false);
}

void TDataNode::AfterCloseHandler(TDataSet *dataSet)
{
    SetNodeState(nsClosing, true);
    {
        TOnFailure end([&] { SetNodeState(nsClosing, false); });
        SetUpdateRecordHandler(dataSet, nullptr);
        m_antihunt->ResetSuspend();
        ForgetLabels();
        // The fields the scheme's conditions found may not come back with the next open.
        if (TNodeStyle *style = Style()) style->ColorScheme()->ResetFields();
        m_structureSignature.clear();
        // The test keeps the bus's count from going below zero when a close arrives that was not
        // counted as an open.
        if (TDatabus *bus = GetNodeBus(); bus && bus->OpenCount() > 0) bus->ChangeOpenCount(-1);
        // Default fields are gone with the open: so are their extensions.
        if (dataSet->FieldCount() > 0) {
            // Fields still present after the close are persistent ones. Their extensions, with all
            // their settings, stay for the next open and lose only the values they collected.
            for (TFieldExt *ext : m_fieldExts) ext->ClearValues();
        } else {
            FreeFieldExts();
        }
        FireTask(TaskEvent(nteAfterClose), this);
    }
    SetNodeState(nsClosing, false);
}

void TDataNode::BeforeRefreshHandler(TDataSet *dataSet)
{
    // A client table's own changes are committed before its rows are read again.
    if (IsClientTable(dataSet)) CommitPendingUpdates(dataSet);
    if (!HasNodeState(nsTaskRequery)) RunTask(dteBeforeRefresh);
    NotifyBus(bcBeforeRefresh);
    SetNodeState(nsDataRefresh, true);
    m_stopwatch.start();
}

void TDataNode::AfterRefreshHandler(TDataSet *dataSet)
{
    SetNodeState(nsDataRefresh, false);
    CheckSelection();
    NotifyBus(bcRowsChanged);
    m_lastRefreshTime = Now();
    // An in-place refresh is timed only for a table. A data set that was closed and reopened has
    // already been timed by AfterOpenHandler.
    if (dynamic_cast<TMyTable *>(dataSet) && m_stopwatch.isValid())
        m_openDuration = double(m_stopwatch.nsecsElapsed()) / 1e6;
    TDatabus *bus = GetNodeBus();
    // The masters and the nodes the rule links refresh with the node the user works in.
    if (bus && !bus->HasPendingNode()) {
        // The chain follows every refresh, but the linked items are refreshed only from the
        // selected node, so that a node refreshed as part of someone else's chain does not start a
        // round of its own.
        RefreshRule()->RefreshChain();
        if (bus->SelectedNode() == this) RefreshRule()->RefreshItems();
        RefreshLookupCopy();
    }
    AfterRefreshTasks();
}

void TDataNode::AfterRefreshTasks()
{
    if (!HasNodeState(nsTaskRequery)) RunTask(dteAfterRefresh);
    // One of the two tasks runs after every refresh, even when the refresh was started by a task
    // and AfterRefresh itself is left out.
    RunTask(IsEmpty() ? dteOnEmpty : dteOnFull);
}

// ---- refreshing -----------------------------------------------------------------------------------------

void TDataNode::Refresh()
{
    // Re-reads the rows by closing and reopening. A closed node stays closed. The controls are
    // disabled around both steps, so the views do not show the empty state in between.
    DisableControls();
    {
        TOnFailure enable([&] { EnableControls(); });
        if (IsOpen()) {
            CloseForReopen();
            OpenAfterReopen();
        }
    }
    EnableControls();
}

// The first half of a reopen: the row must be remembered before Close, because a closed data set
// has no bookmark to give. OpenAfterReopen is the second half and uses up what is remembered here.
void TDataNode::CloseForReopen()
{
    RememberPosition();
    Close();
}

void TDataNode::OpenAfterReopen()
{
    if (!IsReady()) return;
    m_dataSet->DisableControls();
    {
        TOnFailure enable([&] { m_dataSet->EnableControls(); });
        Open();
        // The open may have failed and been reported without an exception, so the row is looked
        // for only in a data set that is really open.
        if (IsOpen()) RestorePosition();
    }
    m_dataSet->EnableControls();
    NotifyBus(bcRowsChanged);
}

// Reads the rows again in the cheapest way that will do. A loud call under the brute mode
// refreshes the whole bus; a data set that can refresh in place does so; otherwise a loud call
// closes and reopens, and a quiet one only notes that a refresh is due. It does nothing when
// CanRefresh says no, which also stops a requery from within a requery.
void TDataNode::DoRequery(bool loud)
{
    if (!CanRefresh()) return;
    SetNodeState(nsTreeRefresh, true);
    try {
        TDatabus *bus = GetNodeBus();
        if (loud && bus && RefreshRule()->Mode() == rrmBrute) {
            // The node's change may show in any node of the bus: all of them read again.
            BeforeRefreshHandler(m_dataSet);
            bus->Refresh();
            SetNodeState(nsDataRefresh, false);
            AfterRefreshTasks();
        } else if (CanRefreshInPlace(m_dataSet)) {
            if (loud) {
                m_dataSet->Refresh(); // its events run the refresh handlers
            } else {
                // A quiet refresh hides the re-read from the views. It uses the data set's own
                // pair of calls, which undoes exactly one disable, and not the node's
                // EnableControls, which would undo them all.
                m_dataSet->DisableControls();
                {
                    TOnFailure enable([&] { m_dataSet->EnableControls(); });
                    m_dataSet->Refresh();
                }
                m_dataSet->EnableControls();
            }
        } else if (!loud) {
            // The mark is cleared by the next open or close, since either makes the rows it stands
            // for obsolete.
            m_refreshPending = true;
        } else {
            // A close and reopen does not raise the data set's refresh events, so the two refresh
            // handlers are called by hand around it.
            BeforeRefreshHandler(m_dataSet);
            {
                TOnFailure end([&] { SetNodeState(nsDataRefresh, false); });
                Refresh();
            }
            AfterRefreshHandler(m_dataSet);
        }
        m_lastRefreshTime = Now();
    } catch (const Exception &e) {
        // Both flags are cleared before the exception goes on; with either left set, CanRefresh
        // would refuse every later refresh of this node.
        SetNodeState(nsDataRefresh | nsTreeRefresh, false);
        if (TDatabus *bus = GetNodeBus()) bus->SetLastError(e.Message());
        throw;
    }
    SetNodeState(nsDataRefresh | nsTreeRefresh, false);
}

void TDataNode::RememberPosition()
{
    m_remembered = TRowAnchor();
    if (!m_dataSet || !m_dataSet->Active() || m_dataSet->IsEmpty()) return;
    // Bookmarks hold across re-reads; only a query or a file data set read again in a new
    // order is found by its key values.
    if (HasNodeState(nsSorting) && (IsFileDataSet() || dynamic_cast<TMyQuery *>(m_dataSet))) {
        // Without key fields the names stay empty, and the row falls back to its bookmark below.
        const QList<TField *> fields = GetKeyFields();
        QStringList names;
        for (TField *f : fields) {
            names << f->FieldName();
            m_remembered.Values << f->Value();
        }
        m_remembered.Fields = names.join(QLatin1Char(';'));
        if (!m_remembered.Fields.isEmpty()) return;
        m_remembered.Values.clear();
    }
    m_remembered.Bookmark = m_dataSet->GetBookmark();
}

bool TDataNode::RestorePosition()
{
    // The remembered row is taken out before it is used, so it serves one reopen only and cannot
    // pull the cursor back at a later one, even when the search fails.
    const TRowAnchor anchor = std::exchange(m_remembered, TRowAnchor());
    if (!IsOpen() || anchor.IsEmpty()) return false;
    if (!anchor.Fields.isEmpty()) {
        // One key field is searched with its bare value, several with a list in the order of the
        // names: "OrderNo" goes with 17, "OrderNo;Line" with the list 17, 2.
        const QVariant values =
            anchor.Values.size() == 1 ? anchor.Values.first() : QVariant(anchor.Values);
        return m_dataSet->Locate(anchor.Fields, values);
    }
    return GotoBookmarkText(QString::fromLatin1(anchor.Bookmark));
}

TRowAnchor TDataNode::AnchorCurrentRow() const
{
    TRowAnchor anchor;
    if (!m_dataSet || !m_dataSet->Active() || m_dataSet->IsEmpty()) return anchor;
    // Unlike RememberPosition, this keeps the bookmark and the field values together, so
    // GotoAnchor has a second way when the first one fails.
    anchor.Bookmark = m_dataSet->GetBookmark();
    // Bookmarks name rows of one open and one filter: the row is found again by the values of
    // its index fields, or of its key fields.
    const std::vector<TField *> indexFields = m_dataSet->IndexFields();
    QList<TField *> fields(indexFields.begin(), indexFields.end());
    if (fields.isEmpty()) fields = GetKeyFields();
    QStringList names;
    for (TField *f : fields) {
        names << f->FieldName();
        anchor.Values << f->Value();
    }
    anchor.Fields = names.join(QLatin1Char(';'));
    return anchor;
}

bool TDataNode::GotoAnchor(const TRowAnchor &anchor)
{
    if (!IsOpen() || anchor.IsEmpty()) return false;
    // The values are tried first because they survive a new open or filter. The bookmark is the
    // fallback and is checked for validity before the jump.
    if (!anchor.Fields.isEmpty()) {
        const QVariant values =
            anchor.Values.size() == 1 ? anchor.Values.first() : QVariant(anchor.Values);
        if (m_dataSet->Locate(anchor.Fields, values)) return true;
    }
    if (anchor.Bookmark.isEmpty() || !m_dataSet->BookmarkValid(anchor.Bookmark)) return false;
    m_dataSet->GotoBookmark(anchor.Bookmark);
    return true;
}

void TDataNode::RefreshLookupCopy()
{
    TDataSet *copy = m_lookupCopy;
    // The copy may be the node's own data set; that one has just been refreshed, and doing it
    // again from here would start the refresh handlers once more.
    if (!copy || copy == m_dataSet) return;
    if (!copy->Active()) {
        auto *table = dynamic_cast<TTable *>(copy);
        RunWithInputRequests(table ? table->TableName() : DisplayLabel(), [copy] { copy->Open(); });
    } else if (dynamic_cast<TTable *>(copy) && copy->State() == dsBrowse) {
        copy->Refresh();
    } else {
        // Anything that is not a browsing table is read again by closing and opening. The bookmark
        // is taken before the close and tried only if it is still valid, since its row may be
        // gone.
        const TBookmark bookmark = copy->GetBookmark();
        copy->Close();
        copy->Open();
        try {
            if (!bookmark.isEmpty() && copy->BookmarkValid(bookmark)) copy->GotoBookmark(bookmark);
        } catch (const EDatabaseError &) {
            // The copy stays on its first row.
        }
    }
}

// ---- streaming ------------------------------------------------------------------------------------------

void TDataNode::GetChildren(const TGetChildProc &proc, TComponent *root)
{
    if (!m_dataSet) return;
    proc(m_dataSet);
    // Default fields are made anew at each open, so neither they nor their extensions are written;
    // only a data set with persistent fields has more than itself to stream.
    if (m_dataSet->FieldCount() == 0 || m_dataSet->DefaultFields()) return;
    if (root != this) m_dataSet->GetChildren(proc, this);
    // Extension i is read back onto field i: they go in the order of their fields.
    SortFieldExts();
    for (TFieldExt *ext : m_fieldExts) proc(ext);
}

// Puts the extensions in the order of the data set's fields; those without a field follow in the
// order they had. With fields A, B, C and the list C, x, A, B, where x has no field, the result is
// A, B, C, x.
void TDataNode::SortFieldExts()
{
    if (!m_dataSet) return;
    QList<TFieldExt *> sorted;
    for (TField *field : m_dataSet->Fields())
        if (TFieldExt *ext = FindFieldExt(field)) sorted.append(ext);
    for (TFieldExt *ext : m_fieldExts)
        if (!sorted.contains(ext)) sorted.append(ext);
    m_fieldExts = sorted;
}

namespace {

/// One child of a data node as it came in the stream: the class the stream named and the
/// component made for it, or none when the reader skipped it (an unknown class the load was
/// told to pass over, a name that could not be given).
struct TStreamSlot {
    QString ClassName;
    TComponent *Component = nullptr;
};

/// The children of a data node while the node is read from a stream.
struct TChildSlots {
    TDataNode *Node = nullptr;
    QList<TStreamSlot> Slots;
    bool Waiting = false; // the last slot's component is not made yet
};

/// The nodes being read (main thread only); a node reads no other node, but a list costs
/// nothing and survives a nested read.
QList<TChildSlots *> g_readingNodes;

// Null means the node is not being read at the moment; Notification relies on that to tell
// children coming from a stream from components added later.
TChildSlots *SlotsOf(const TDataNode *node)
{
    for (TChildSlots *places : g_readingNodes)
        if (places->Node == node) return places;
    return nullptr;
}

enum class TSlotKind { Other, Field, Ext, Unknown };

// A component that was made is judged by its actual type. An empty slot has only the class name,
// and a name that is not registered gives Unknown, which BindSkippedSlots settles from the slot's
// place.
TSlotKind KindOfSlot(const TStreamSlot &slot)
{
    if (slot.Component) {
        if (dynamic_cast<TField *>(slot.Component)) return TSlotKind::Field;
        if (dynamic_cast<TFieldExt *>(slot.Component)) return TSlotKind::Ext;
        return TSlotKind::Other;
    }
    const TClass cls = GetClass(slot.ClassName);
    if (!cls) return TSlotKind::Unknown;
    if (cls->InheritsFrom(TField::StaticClassInfo())) return TSlotKind::Field;
    if (cls->InheritsFrom(TFieldExt::StaticClassInfo())) return TSlotKind::Ext;
    return TSlotKind::Other;
}

/// Pairs the extensions read with the fields read by their places in the stream: the n-th
/// extension written belongs to the n-th field written. Only needed when the reader skipped a
/// field or an extension; then binding by the data set's field index would hand every later
/// extension (and its settings) to the wrong field. False when nothing was skipped.
bool BindSkippedSlots(TDataNode *node, const QList<TStreamSlot> &places)
{
    TDataSet *dataSet = node->DataSet();
    QList<TSlotKind> kinds;
    bool skipped = false;
    for (const TStreamSlot &slot : places) {
        kinds.append(KindOfSlot(slot));
        if (!slot.Component && kinds.last() != TSlotKind::Other) skipped = true;
    }
    // Slots of other kinds that stayed empty do not matter here: they shift neither the fields nor
    // the extensions.
    if (!skipped) return false;
    // Unknown classes: before the data set they are something else; in the run of fields they
    // are fields, after the first extension extensions. An unknown class just before the first
    // extension is an extension when there would be more fields than extensions otherwise
    // (the writer writes one extension per field).
    qsizetype dataSetAt = -1;
    qsizetype firstExt = -1;
    for (qsizetype i = 0; i < places.size(); ++i) {
        if (dataSetAt < 0 && places[i].Component && places[i].Component == dataSet) dataSetAt = i;
        if (firstExt < 0 && kinds[i] == TSlotKind::Ext) firstExt = i;
    }
    for (qsizetype i = 0; i < places.size(); ++i) {
        if (kinds[i] != TSlotKind::Unknown) continue;
        // With no data set found, dataSetAt stays -1 and no slot counts as standing before it.
        // With no known extension, every remaining unknown slot becomes a field.
        if (i < dataSetAt)
            kinds[i] = TSlotKind::Other;
        else
            kinds[i] = firstExt >= 0 && i > firstExt ? TSlotKind::Ext : TSlotKind::Field;
    }
    const auto count = [&](TSlotKind kind) { return kinds.count(kind); };
    if (firstExt > 0) {
        // Walks back from the first known extension. For data set, A, B, an unknown slot and one
        // extension, the unknown slot first counted as a field, giving three fields against one
        // extension. Turned into an extension it gives two against two, and the loop stops.
        for (qsizetype i = firstExt - 1;
             i > dataSetAt && count(TSlotKind::Field) > count(TSlotKind::Ext); --i) {
            // KindOfSlot is asked again because the loop above has already overwritten the Unknown
            // in kinds. A slot whose class is known, or whose component exists, ends the walk.
            if (places[i].Component || KindOfSlot(places[i]) != TSlotKind::Unknown) break;
            kinds[i] = TSlotKind::Ext;
        }
    }
    QList<TField *> fields;
    QList<TFieldExt *> exts;
    for (qsizetype i = 0; i < places.size(); ++i) {
        // Skipped slots are added as null pointers on purpose, to hold their place. With fields A,
        // a skipped X and C, and extensions a, x and c, the lists pair a with A, x with nothing
        // and c with C. By the data set's own index x would have received C.
        if (kinds[i] == TSlotKind::Field) fields.append(static_cast<TField *>(places[i].Component));
        if (kinds[i] == TSlotKind::Ext) exts.append(static_cast<TFieldExt *>(places[i].Component));
    }
    for (qsizetype i = 0; i < exts.size(); ++i) {
        TFieldExt *ext = exts[i];
        TField *field = i < fields.size() ? fields[i] : nullptr;
        // An extension whose field was skipped stays without a field, and a field that belongs to
        // another data set is not taken.
        if (!ext || !field || field->DataSet() != dataSet) continue;
        ext->SetField(field);
    }
    return true;
}

} // namespace

// Reads the node and then rebuilds what the stream holds only by order: the data set is the first
// one among the components, the fields follow as one unbroken run, and the extensions are matched
// to them by place.
void TDataNode::ReadState(TReader *reader)
{
    QList<TStreamSlot> readSlots;
    {
        // The children are noted as they come, skipped ones included, so that the extensions
        // find their own fields below.
        TChildSlots children;
        children.Node = this;
        // Declared after children, so the reader has its old handler back before the list the new
        // handler refers to is destroyed, also when reading throws.
        TRestore<TFindComponentClassEvent> restore(reader->OnFindComponentClass);
        const TFindComponentClassEvent previous = reader->OnFindComponentClass;
        reader->OnFindComponentClass =
            [this, previous, &children](TReader *r, const QString &className, TClass &cls) {
                if (previous) previous(r, className, cls);
                // The handler is called for every component the reader meets, deeper ones
                // included. Only direct children of this node take a slot.
                if (r->Parent() != this) return;
                children.Slots.append({className, nullptr});
                // When no class was found, or it cannot be created, no component will follow. The
                // slot must then not wait, or the next inserted component would be taken for it.
                children.Waiting = cls && cls->NewComponent;
            };
        g_readingNodes.append(&children);
        // Takes the entry off the list on every way out, exceptions included; it points at a local
        // variable.
        const auto unlist = qScopeGuard([&children] { g_readingNodes.removeOne(&children); });
        TProtoNode::ReadState(reader);
        readSlots = children.Slots;
    }
    TDataSet *dataSet = nullptr;
    for (TComponent *c : ComponentList())
        if ((dataSet = dynamic_cast<TDataSet *>(c))) break;
    if (dataSet) SetDataSet(dataSet);
    if (!m_dataSet) return;
    bool inRun = false;
    for (TComponent *c : ComponentList()) {
        auto *field = dynamic_cast<TField *>(c);
        if (field) {
            inRun = true;
            // A field read as a component of the node is attached to the data set here, in stream
            // order, which gives it the index the extensions are matched against below. The run
            // ends at the first component that is not a field.
            if (field->DataSet() != m_dataSet) field->SetDataSet(m_dataSet);
        } else if (inRun) {
            break;
        }
    }
    // Extension i belongs to field i, unless a field or an extension was skipped on the way.
    if (BindSkippedSlots(this, readSlots)) return;
    // The shorter side decides: with five extensions and four fields, four pairs are bound and the
    // fifth extension stays without a field.
    const int count = std::min(int(m_fieldExts.size()), m_dataSet->FieldCount());
    for (int i = 0; i < count; ++i) m_fieldExts[i]->SetField(m_dataSet->Fields()[i]);
}

void TDataNode::Loaded()
{
    TProtoNode::Loaded();
    SetShowAuxFields(m_showAuxFields);
    // The nested link waits for the whole stream: the master's data set field is read with it.
    if (!m_masterField.isEmpty()) LinkNested();
}

void TDataNode::DefineProperties(TFiler *filer)
{
    TProtoNode::DefineProperties(filer);
    auto *ancestor = dynamic_cast<TDataNode *>(filer->Ancestor());
    const auto boolValue = [&](const char *name, bool TDataNode::*member) {
        // A false value is written only if the ancestor has true. Otherwise a descendant that
        // switched the property off would read the inherited true again. The strings below follow
        // the same rule with the empty text.
        const bool hasData = (this->*member) || (ancestor && ancestor->*member != this->*member);
        filer->DefineProperty(
            QString::fromLatin1(name),
            [this, member](TReader *reader) { this->*member = reader->ReadBoolean(); },
            [this, member](TWriter *writer) { writer->WriteBoolean(this->*member); }, hasData);
    };
    const auto stringValue = [&](const char *name, QString TDataNode::*member,
                                 void (TDataNode::*setter)(const QString &)) {
        const bool hasData =
            !(this->*member).isEmpty() || (ancestor && ancestor->*member != this->*member);
        filer->DefineProperty(
            QString::fromLatin1(name),
            [this, setter](TReader *reader) { (this->*setter)(reader->ReadString()); },
            [this, member](TWriter *writer) { writer->WriteString(this->*member); }, hasData);
    };
    boolValue("ROEX", &TDataNode::m_readOnlyWish);
    stringValue("UserFilter", &TDataNode::m_userFilter, &TDataNode::SetUserFilter);
    // Reading the switch applies it (outside streaming the filters are composed again).
    filer->DefineProperty(
        QStringLiteral("UFilterState"),
        [this](TReader *reader) { SetUserFilterActive(reader->ReadBoolean()); },
        [this](TWriter *writer) { writer->WriteBoolean(m_userFilterOn); },
        m_userFilterOn || (ancestor && ancestor->m_userFilterOn != m_userFilterOn));
    stringValue("RawFilter", &TDataNode::m_rawFilter, &TDataNode::SetRawFilter);
    // Must come after RawFilter: reading an empty raw filter clears the filter state, so a state
    // read earlier would be lost.
    stringValue("FilterState", &TDataNode::m_filterState, &TDataNode::SetFilterState);
}

void TDataNode::Notification(TComponent *component, TOperation operation)
{
    if (TChildSlots *reading = SlotsOf(this)) {
        // A child made for the class just read from the stream; one freed again (its name could
        // not be given) leaves its place empty.
        if (operation == opInsert && reading->Waiting) {
            reading->Slots.last().Component = component;
            // Only the first insertion after the class was named fills the slot. Components
            // inserted after it, before the reader names the next child, are not counted.
            reading->Waiting = false;
        } else if (operation == opRemove) {
            for (TStreamSlot &slot : reading->Slots)
                if (slot.Component == component) slot.Component = nullptr;
        }
    }
    if (operation == opRemove && !InState(csDestroying)) {
        if (component == m_dataSet) {
            // The pointers are cleared directly and not through SetDataSet, which would unhook
            // events on an object that is already being destroyed.
            m_dataSet = nullptr;
            m_selector->SetDataSet(nullptr);
            m_dataSource->SetDataSet(nullptr);
        }
        // Every reference to a freed node goes, not only the first: a node may be both the
        // foliage and the zoom node, and a kept reference would point at freed memory.
        // The freed node is no longer a TDataNode while its base destructor tells us.
        if (component == static_cast<TComponent *>(m_foliage)) m_foliage = nullptr;
        if (component == static_cast<TComponent *>(m_zoomNode)) m_zoomNode = nullptr;
        if (component == static_cast<TComponent *>(m_cloneSource)) m_cloneSource = nullptr;
        m_anchor->ForgetComponent(component);
        m_workBook->ForgetComponent(component);
        for (TProTask *&task : m_dataTasks)
            if (task && static_cast<TComponent *>(task) == component) task = nullptr;
        // A task of the colour scheme (the style's own node only: an agile node borrows it).
        if (TNodeStyle *style = TProtoNode::Style(); style && style->Node() == this)
            style->ColorScheme()->UnlinkTask(component);
        m_detailNodes.removeIf(
            [component](TDataNode *n) { return static_cast<TComponent *>(n) == component; });
        if (component == m_updateDataSet) m_updateDataSet = nullptr;
        // The look-up copy reads the node's table, so it is given up when the copy itself is freed
        // and also when the node has no data set any more.
        if (component == m_lookupCopy || (!m_dataSet && m_lookupCopy)) m_lookupCopy = nullptr;
    }
    TProtoNode::Notification(component, operation);
}

// ---- field extensions ------------------------------------------------------------------------

void TDataNode::ListFieldExt(TFieldExt *ext)
{
    // An extension is listed once, however often it announces itself; a second entry would make
    // the deleting loops free it twice.
    if (!m_fieldExts.contains(ext)) m_fieldExts.append(ext);
}

void TDataNode::UnlistFieldExt(TFieldExt *ext)
{
    m_fieldExts.removeOne(ext);
}

TFieldExt *TDataNode::FindFieldExt(const TField *field) const
{
    // The test for null matters: extensions without a field hold a null pointer too, and the first
    // of them would be returned as a match.
    if (!field) return nullptr;
    for (TFieldExt *ext : m_fieldExts)
        if (ext->Field() == field) return ext;
    return nullptr;
}

TFieldExt *TDataNode::FindFieldExtByName(const QString &name) const
{
    for (TFieldExt *ext : m_fieldExts)
        if (ext->Field() && ext->Field()->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return ext;
    return nullptr;
}

// Creates an extension and connects it to the node and the field. The node comes first, so the
// extension already knows where it belongs when the field is set. If any step throws, the new
// extension is deleted and the exception goes on.
TFieldExt *TDataNode::CreateFieldExt(TClass extClass, TField *field, bool manualInput)
{
    if (!extClass || !extClass->NewComponent ||
        !extClass->InheritsFrom(TFieldExt::StaticClassInfo()))
        throw EClassNotFound(QStringLiteral("Class %1 is no field extension")
                                 .arg(extClass ? extClass->ClassName : QString()));
    auto *ext = static_cast<TFieldExt *>(extClass->NewComponent(this));
    TOnFailure drop([&] { delete ext; });
    ext->SetNode(this);
    if (auto *plain = dynamic_cast<TPlainExt *>(ext); plain && !manualInput)
        plain->Editor()->SetManualInput(false);
    ext->SetField(field);
    // Names are needed only for persistent fields, which are streamed as components; default
    // fields vanish with the close.
    if (field && field->Name().isEmpty() && m_dataSet && !m_dataSet->DefaultFields())
        ext->EnsureNames();
    // Keeps long text fields from making very wide columns: a field 255 wide is shown at 64, one
    // of 30 keeps its width.
    if (field && field->DisplayWidth() > 64) field->SetDisplayWidth(64);
    // No reader completes an extension made in code, so the step that ends loading is called by
    // hand.
    ext->Loaded();
    return ext;
}

TFieldExt *TDataNode::CreateFieldExtFor(TField *field)
{
    bool manualInput = true;
    const TClass cls = ChooseFieldExtClass(field, IsAgileNode(), manualInput);
    return CreateFieldExt(cls, field, manualInput);
}

void TDataNode::CreateMissingFieldExts()
{
    if (!m_dataSet) {
        TDatabus *bus = GetNodeBus();
        // Extensions without a data set have nothing to describe and are freed, unless the bus is
        // already being destroyed.
        if (!(bus && bus->InState(csDestroying))) FreeFieldExts();
        return;
    }
    for (TField *field : m_dataSet->Fields())
        if (!FindFieldExt(field)) CreateFieldExtFor(field);
}

void TDataNode::FreeFieldExts()
{
    // While the owner is being destroyed the extensions are left alone here; the node's destructor
    // deletes them.
    if (Owner() && Owner()->InState(csDestroying)) return;
    while (!m_fieldExts.isEmpty()) delete m_fieldExts.takeLast();
}

// Finds the fields that identify a row, from the first source that has any: the anchor, then the
// first plain extension marked unique, then the first primary or unique index. An empty list means
// that no key is known, and callers such as AnchorCurrentRow then have only the bookmark.
QList<TField *> TDataNode::GetKeyFields() const
{
    QList<TField *> keys;
    for (int i = 0; i < m_anchor->Count(); ++i)
        if (TField *field = m_anchor->FieldAt(i)) keys.append(field);
    if (!keys.isEmpty()) return keys;
    for (TFieldExt *ext : m_fieldExts)
        if (auto *plain = dynamic_cast<TPlainExt *>(ext); plain && plain->Unique() && ext->Field())
            return {ext->Field()};
    if (!IsReady()) return keys;
    const TIndexDefs &indexes = m_dataSet->IndexDefs();
    for (int i = 0; i < indexes.Count(); ++i) {
        const TIndexDef &index = indexes[i];
        if (!index.Options.Contains(ixPrimary) && !index.Options.Contains(ixUnique)) continue;
        for (const QString &name : SplitFieldNames(index.Fields)) {
            TField *field = m_dataSet->FindField(name);
            // A key with a part missing would match several rows, so no key is returned instead.
            // With an index on "OrderNo;Line" and no field Line the result is empty, and later
            // indexes are not tried.
            if (!field) return {};
            keys.append(field);
        }
        return keys;
    }
    return keys;
}

QString TDataNode::GetKeyFieldNames() const
{
    QStringList names;
    for (TField *field : GetKeyFields()) names << field->FieldName();
    return names.join(QLatin1Char(';'));
}

void TDataNode::SetKeyFields(const QString &text)
{
    m_anchor->Clear();
    m_anchor->AddFieldsByName(SplitListItems(text));
}

// The values stand in the same order as the names from GetKeyFieldNames: for "OrderNo;Line" the
// text may be 17;2. Without key fields it is empty.
QString TDataNode::GetKeyValuesText() const
{
    QStringList values;
    for (TField *field : GetKeyFields()) values << field->AsString();
    return values.join(QLatin1Char(';'));
}

bool TDataNode::IsSoleKeyField(const TField *field) const
{
    if (!field || !IsReady()) return false;
    const TIndexDefs &indexes = m_dataSet->IndexDefs();
    for (int i = 0; i < indexes.Count(); ++i) {
        const TIndexDef &index = indexes[i];
        // The first primary or unique index decides alone. An index on "OrderNo" answers true for
        // that field, one on "OrderNo;Line" false for both of its fields. The anchor and the
        // extensions, which GetKeyFields asks first, play no part.
        if (index.Options.Contains(ixPrimary) || index.Options.Contains(ixUnique))
            return index.Fields.trimmed().compare(field->FieldName(), Qt::CaseInsensitive) == 0;
    }
    return false;
}

// Returns the trimmed text, numbered if another field already shows it, ignoring case. With
// "Total" and "Total(1)" taken the result is Total(2). The field itself is not compared, so it may
// keep its label, and a blank text is replaced by a word from the lexicon.
QString TDataNode::UniqueFieldLabel(const QString &text, const TField *field) const
{
    const QString base = text.trimmed().isEmpty() ? LexiconText(189) : text.trimmed();
    const auto taken = [&](const QString &label) {
        if (!m_dataSet) return false;
        for (TField *f : m_dataSet->Fields())
            if (f != field && f->DisplayLabel().compare(label, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    QString label = base;
    for (int i = 1; taken(label); ++i) label = QStringLiteral("%1(%2)").arg(base).arg(i);
    return label;
}

void TDataNode::ForgetRecord(const QString &keyText)
{
    for (TFieldExt *ext : m_fieldExts) {
        // The remarks are kept by key text. A remark left behind would show up on a later record
        // that receives the same key.
        const int i = ext->Remarks()->IndexOfName(keyText);
        if (i >= 0) ext->Remarks()->Delete(i);
    }
}

// GetClass finds only registered classes, so this has to run before a stream with data nodes is
// read; otherwise their fields' extensions would come up as unknown slots.
void RegisterDataNodeClasses()
{
    RegisterNodeDataClasses();
    RegisterClasses({TDataNode::StaticClassInfo()});
    RegisterFieldCollectionClasses();
    RegisterFieldExtClasses();
}

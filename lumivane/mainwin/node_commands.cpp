#include "lumivane/mainwin/node_commands.h"

#include "lumivane/model/data_node.h"
#include "lumivane/model/data_sets.h"
#include "lumivane/model/databus.h"
#include "lumivane/views/view_state.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QVariantList>

TDataSet *OpenDataSetOf(TDataNode *node)
{
    if (!node || !node->IsReady() || !node->IsOpen()) return nullptr;
    return node->DataSet();
}

bool NodeInEditMode(TDataNode *node)
{
    TDataSet *ds = OpenDataSetOf(node);
    return ds && (ds->State() == dsEdit || ds->State() == dsInsert);
}

void NodeNavigate(TDataNode *node, int direction)
{
    TDataSet *ds = OpenDataSetOf(node);
    if (!ds) return;
    switch (direction) {
        case 0:
            ds->First();
            break;
        case 1:
            ds->Prior();
            break;
        case 2:
            ds->Next();
            break;
        case 3:
            ds->Last();
            break;
        default:
            break;
    }
}

bool NodeCanNavigate(TDataNode *node, int direction)
{
    TDataSet *ds = OpenDataSetOf(node);
    if (!ds || ds->IsEmpty()) return false;
    return direction <= 1 ? !ds->Bof() : !ds->Eof();
}

bool NodeHasData(TDataNode *node)
{
    TDataSet *ds = OpenDataSetOf(node);
    return ds && !ds->IsEmpty();
}

bool NodeCanModify(TDataNode *node)
{
    TDataSet *ds = OpenDataSetOf(node);
    return ds && !node->GetReadOnly() && ds->CanModify();
}

void NodeInsert(TDataNode *node, bool duplicate)
{
    TDataSet *ds = OpenDataSetOf(node);
    if (!ds) return;
    if (!duplicate || ds->IsEmpty()) {
        ds->Insert();
        return;
    }
    // The values of the current record, except what the new record cannot share: calculated
    // and read-only fields, and a key of its own.
    QList<std::pair<TField *, QVariant>> values;
    for (TField *field : ds->Fields()) {
        if (field->FieldKind() != fkData || field->ReadOnly() || node->IsSoleKeyField(field))
            continue;
        values.append({field, field->Value()});
    }
    ds->Insert();
    for (const auto &[field, value] : values) field->SetValue(value);
}

void NodeEdit(TDataNode *node)
{
    if (TDataSet *ds = OpenDataSetOf(node)) ds->Edit();
}

bool NodeDelete(TDataNode *node)
{
    TDataSet *ds = OpenDataSetOf(node);
    if (!ds || ds->IsEmpty()) return false;
    TDatabus *bus = node->GetNodeBus();
    bool proceed = true;
    if (bus && bus->OnDeleteQuery) bus->OnDeleteQuery(node, proceed);
    if (!proceed) return false;
    ds->Delete();
    return true;
}

void NodePostUpdates(TDataNode *node)
{
    TDataSet *ds = OpenDataSetOf(node);
    if (!ds) return;
    ds->CheckBrowseMode();
    if (HasPendingUpdates(ds)) ApplyWithTransaction(ds, true);
}

void NodeCancelUpdates(TDataNode *node)
{
    TDataSet *ds = OpenDataSetOf(node);
    if (!ds) return;
    if (ds->State() == dsEdit || ds->State() == dsInsert) ds->Cancel();
    if (HasPendingUpdates(ds)) CancelPendingUpdates(ds);
}

bool NodeHasPendingUpdates(TDataNode *node)
{
    TDataSet *ds = OpenDataSetOf(node);
    return ds && HasPendingUpdates(ds);
}

bool NodeCachedUpdates(TDataNode *node)
{
    TDataSet *ds = OpenDataSetOf(node);
    return ds && CachedUpdatesActive(ds);
}

void NodeSetCachedUpdates(TDataNode *node, bool value)
{
    if (TDataSet *ds = OpenDataSetOf(node)) SetDataSetCachedUpdates(ds, value);
}

bool NodeTimerRefresh(TDataNode *node)
{
    TNodeViewState *state = ViewStateOf(node);
    return state && state->RefreshThis.Contains(rtByTimer);
}

void NodeSetTimerRefresh(TDataNode *node, bool value)
{
    TNodeViewState *state = ViewStateOf(node);
    if (!state) return;
    if (value)
        state->RefreshThis.Include(rtByTimer);
    else
        state->RefreshThis.Exclude(rtByTimer);
}

int NodeKnownRecordCount(TDataNode *node)
{
    TDataSet *ds = OpenDataSetOf(node);
    if (!ds || !ds->RecordCountKnown()) return -1;
    return ds->RecordCount();
}

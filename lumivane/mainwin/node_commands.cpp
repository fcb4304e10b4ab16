/*
 * Gives the main window null-tolerant record commands on a data node. Whatever needs the cursor
 * goes through OpenDataSetOf, so a node that is missing, not ready or closed makes navigation do
 * nothing and the queries answer false or -1.
 */
#include "lumivane/mainwin/node_commands.h"

#include "lumivane/model/nodes/data_node.h"
#include "platform/db/dataset.h"

TDataSet *OpenDataSetOf(TDataNode *node)
{
    if (!node || !node->IsReady() || !node->IsOpen()) return nullptr;
    return node->DataSet();
}

bool NodeInEditMode(TDataNode *node)
{
    return node && node->InEditMode();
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
    // Directions 0 and 1 move towards the beginning, 2 and 3 towards the end.
    return direction <= 1 ? !ds->Bof() : !ds->Eof();
}

bool NodeCachedUpdates(TDataNode *node)
{
    return OpenDataSetOf(node) && node->GetCachedUpdates();
}

bool NodeTimerRefresh(TDataNode *node)
{
    return node && node->RefreshTriggers().Contains(rtByTimer);
}

void NodeSetTimerRefresh(TDataNode *node, bool value)
{
    if (!node) return;
    // Changes a copy of the triggers and hands it back through the setter, so the node's other
    // triggers stay as they were.
    TRefreshTriggers triggers = node->RefreshTriggers();
    if (value)
        triggers.Include(rtByTimer);
    else
        triggers.Exclude(rtByTimer);
    node->SetRefreshTriggers(triggers);
}

int NodeKnownRecordCount(TDataNode *node)
{
    TDataSet *ds = OpenDataSetOf(node);
    if (!ds || !ds->RecordCountKnown()) return -1;
    return ds->RecordCount();
}

/*
 * Spreads a refresh from one node to others in two ways. RefreshItems walks the linked nodes and
 * re-queries or tree-refreshes those that pass its checks. RefreshChain climbs the master sources
 * of the owning data node and re-reads them from the top down, with m_chaining keeping a second
 * chain from starting inside the first. The published properties carry the rule's settings through
 * streaming.
 */
#include "lumivane/model/settings/refresh_rules.h"

#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/node_tree.h"
#include "platform/rtl/scope_guard.h"

#include <QList>

LV_PUBLISHED(TRefreshRule, TStoredStyle)
{
    c.Prop("Master", &Self::Master, &Self::SetMaster).Default(false);
    c.Prop("FullChain", &Self::FullChain, &Self::SetFullChain).Default(false);
    c.Prop("Mode", &Self::Mode, &Self::SetMode).Default(rrmDefault);
    c.Prop("This", &Self::This, &Self::SetThis).Default(TRefreshRule::DefaultTriggers());
    c.Prop("Items", &Self::Items, &Self::SetItems).Stored(&Self::IsItemsStored);
    c.Prop("Intelligence", &Self::Intelligence, &Self::SetIntelligence).Default(intHigh);
}

TRefreshRule::TRefreshRule(TProtoNode *owner) : TStoredStyle(owner), m_node(owner) {}

TRefreshRule::~TRefreshRule() = default;

TNodeCollection *TRefreshRule::Items() const
{
    // The collection is made on first use, so code that only wants to know whether links exist
    // tests m_items instead of calling this.
    if (!m_items) m_items = std::make_unique<TNodeCollection>(m_node);
    return m_items.get();
}

void TRefreshRule::SetMaster(bool value)
{
    m_master = value;
    // FullChain has an effect only together with Master, because RefreshChain returns early
    // without it.
    if (!value) SetFullChain(false);
}

bool TRefreshRule::IsAboveOwner(const TProtoNode *node) const
{
    return node && m_node && m_node->HasMaster(node);
}

bool TRefreshRule::IsBelowOwner(const TProtoNode *node) const
{
    return node && m_node && node->HasMaster(m_node);
}

namespace {

// A node that has child nodes and, for a data node, rows.
bool CanExpand(TProtoNode *node)
{
    if (!node->HasChildNodes()) return false;
    TDataNode *data = node->AsDataNode();
    return !data || data->HasData();
}

// The node's own refresh rule lets it refresh while it is not shown.
bool RefreshesHidden(TProtoNode *node)
{
    return node->RefreshRule()->Intelligence() == intLow;
}

void RefreshAsTree(TProtoNode *node)
{
    if (TDataNode *data = node->AsDataNode())
        data->RefreshTree();
    else
        node->Requery();
}

} // namespace

void TRefreshRule::RefreshItems()
{
    if (!m_items || m_items->Count() == 0) return;
    QList<TProtoNode *> visited;
    for (int i = 0; i < m_items->Count(); ++i) {
        auto *node = dynamic_cast<TProtoNode *>(m_items->GetComponent(i));
        if (!node || node == m_node) continue;
        const bool seen = visited.contains(node);
        visited.append(node);
        if (seen) continue;
        if (!node->Visible() && !RefreshesHidden(node)) continue;
        if (!node->CanRefresh()) continue;
        // Link order matters: a detail node linked after its master is skipped, but one linked
        // before it is refreshed first and the master after it.
        bool coveredByMaster = false;
        for (TProtoNode *before : visited)
            if (before != node && node->HasMaster(before)) coveredByMaster = true;
        if (coveredByMaster) continue; // refreshing the master refreshed it
        if (!IsAboveOwner(node) && CanExpand(node)) {
            // The owner's own refresh covers a node below it.
            if (!IsBelowOwner(node)) node->Requery();
        } else {
            RefreshAsTree(node);
        }
    }
}

void TRefreshRule::RefreshChain()
{
    TDataNode *node = m_node ? m_node->AsDataNode() : nullptr;
    if (!node || !m_master || Mode() == rrmBrute || m_chaining) return;
    TDatabus *bus = node->GetNodeBus();
    TDataNode *master = node->MasterSource();
    if (!bus || !master || bus->SelectedNode() != node) return;
    // The masters re-read their rows, and the node's own rows follow them: the refreshes that
    // come back to this rule meanwhile must not start the chain again.
    TRestore<bool> chaining(m_chaining, true);
    QList<TDataNode *> chain;
    // With master A above the node and B above A, FullChain collects A, then B; without it only A.
    // Meeting the node itself or a master already collected ends the walk, so a circular master
    // link cannot loop forever.
    for (TDataNode *m = master; m && m != node && !chain.contains(m); m = m->MasterSource()) {
        chain.append(m);
        if (!FullChain()) break;
    }
    // Re-reading the masters can move the node off its row, so the position is taken first and put
    // back only after the clients were told.
    node->RememberPosition();
    // The list starts at the nearest master, so it is walked backwards: B re-reads before A, which
    // follows it.
    for (auto it = chain.crbegin(); it != chain.crend(); ++it) (*it)->RefreshTree();
    node->NotifyBus(bcBranchChanged, node);
    node->RestorePosition();
}

void RegisterRefreshRuleClasses()
{
    RegisterLinkCollectionClasses();
    RegisterClasses({TRefreshRule::StaticClassInfo()});
}

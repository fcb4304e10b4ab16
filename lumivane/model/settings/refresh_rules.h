#pragma once
// TRefreshRule: when a node refreshes (its triggers) and which other nodes of its bus it
// refreshes with it (its Items), how far up its master chain a refresh reaches, and whether a
// refresh refreshes the whole bus.

#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/settings/settings.h"

#include <memory>

class TProtoNode;

/// The refresh rule of a node (its RefreshRule).
class TRefreshRule : public TStoredStyle {
    LV_CLASS(TRefreshRule)
    LV_SETTING(bool, FullChain, false)
    LV_SETTING(TRefreshRuleMode, Mode, rrmDefault)
    LV_SETTING(TIntelligence, Intelligence, intHigh)

public:
    /// owner is the node; the items are links to nodes of the node's bus.
    explicit TRefreshRule(TProtoNode *owner = nullptr);
    ~TRefreshRule() override;

    TProtoNode *Node() const { return m_node; }
    bool Master() const { return m_master; }
    /// Switching it off also clears FullChain.
    void SetMaster(bool value);
    /// The triggers: rtAfterEdit, rtAfterInsert, rtOnApplyEdit, rtOnApplyInsert unless set.
    TRefreshTriggers This() const { return m_this; }
    void SetThis(TRefreshTriggers value) { m_this = value; }
    /// Made when first asked for: most nodes link no others, and a bus may hold many nodes.
    TNodeCollection *Items() const;
    void SetItems(TNodeCollection *value) { Items()->Assign(value); }

    /// node is a master of the rule's node (directly or further up).
    bool IsAboveOwner(const TProtoNode *node) const;
    /// The rule's node is a master of node.
    bool IsBelowOwner(const TProtoNode *node) const;
    /// Refreshes the linked nodes, each once, in link order: a node that is missing, the rule's
    /// own node, invisible (unless its own rule's Intelligence is intLow), visited before, not
    /// able to refresh, or below a node visited before is skipped. A node that is not above the
    /// rule's node and can expand is re-queried (nothing when it lies below the rule's node);
    /// any other refreshes as a tree.
    void RefreshItems();
    /// After the rule's data node re-read its rows while it is the bus's selected node: with
    /// Master set and a mode other than rrmBrute, its master source re-reads quietly (with
    /// FullChain every master up the chain, the top-most first); the bus's clients hear client
    /// code 22 and the node goes back to its row. Nothing while a chain refresh runs already.
    void RefreshChain();

    static constexpr TRefreshTriggers DefaultTriggers() { return TRefreshTriggers::FromBits(54); }

private:
    bool IsItemsStored() const { return m_items && m_items->Count() > 0; }

    TProtoNode *m_node;
    bool m_master = false;
    bool m_chaining = false;
    TRefreshTriggers m_this = DefaultTriggers();
    mutable std::unique_ptr<TNodeCollection> m_items;
};

/// Registers TRefreshRule for streaming.
void RegisterRefreshRuleClasses();

#pragma once
// The data links of the data tree: the master link follows the data set of the list the current
// row belongs to, the detail link the data set of what the current row contains.

#include "platform/db/data_source.h"

class TDataTree;

class TTreeDataLink : public TDataLink {
public:
    TTreeDataLink(TDataTree *tree, bool master) : m_tree(tree), m_master(master) {}
    bool IsMaster() const { return m_master; }
    /// Forgets the tree (it is going).
    void Detach() { m_tree = nullptr; }

protected:
    void ActiveChanged() override;
    void RecordChanged(TField *field) override;

private:
    TDataTree *m_tree;
    bool m_master;
};

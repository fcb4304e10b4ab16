#pragma once
// The columns a data node's data set defines but holds no field for. TUnclaimedFields offers
// them to the dual list dialog (each as a scratch field of its own, captioned with its label)
// and turns the chosen ones into fields of the node.

#include "lumivane/model/settings/link_collections.h"

#include <QStringList>
#include <memory>

class TDataNode;

/// Links to scratch fields, one per field definition of the node that has no field in the
/// node's data set. The candidates are made anew each time the dialog asks for them; the links
/// the user keeps name the fields AddToNode creates.
class TUnclaimedFields : public TLinkCollection {
public:
    explicit TUnclaimedFields(TDataNode *node);
    ~TUnclaimedFields() override;

    TDataNode *Node() const { return m_node; }
    /// The names of the linked definitions, in link order.
    QStringList LinkedFieldNames() const;
    /// The node creates a field for every linked definition (nothing for an agile node or
    /// without links); how many fields it made.
    int AddToNode();

private:
    void FillCandidates(TStrings *candidates);

    TDataNode *m_node;
    /// Owns the scratch fields of the last offer.
    std::unique_ptr<TComponent> m_scratch;
};

/// A persistent field, with its extension, for each named definition of the node's data set
/// that has a type and no field yet, in definition order (inside the node's reopen bracket);
/// how many were made.
int CreateUnclaimedFields(TDataNode *node, const QStringList &names);

/*
 * Turns one node into a bus of its own. ExtractToBus drives the work: it gets a copy of the source
 * bus from PrepareBusCopy, finds the node's twin there by name, hides what lies off the path to
 * it, takes key filters over from the source's nodes and sets the title. The source must still
 * stand on the wanted records at that time, since filters and title are both read from it.
 * SaveAsBus wraps this for a bus that lives only until its file is written.
 */
#include "lumivane/model/nodes/node_copies.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/scope_guard.h"

#include <QList>
#include <QStringList>

namespace {

// The tree path separator an empty data tree setting stands for.
const QString kPathSeparator = QStringLiteral("\\");

/// The data nodes above node along master sources, nearest first.
QList<TDataNode *> MasterSourceChain(TDataNode *node)
{
    QList<TDataNode *> chain;
    // The contains test ends a loop of master sources: if A's master source is B and B's is A, the
    // chain from A is B, A and then stops.
    for (TDataNode *master = node->MasterSource(); master && !chain.contains(master);
         master = master->MasterSource())
        chain.append(master);
    return chain;
}

/// The record label of a node's current record: the first field the display format names,
/// else the first visible field; the display label while the node is closed.
QString RecordLabel(TDataNode *node)
{
    TDataSet *ds = node->DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty() || ds->FieldCount() == 0) return node->DisplayLabel();
    for (int i = 0; i < ds->FieldCount(); ++i)
        if (ds->Fields()[i]->Visible()) return ds->Fields()[i]->DisplayText();
    return ds->Fields()[0]->DisplayText();
}

/// Sets the loading flag of bus for the scope.
class TLoadingScope {
public:
    // The former flag is kept and put back, so a bus that was already loading stays so after the
    // scope.
    explicit TLoadingScope(TDatabus *bus) : m_bus(bus), m_was(bus->HasState(bsLoading))
    {
        m_bus->SetState(bsLoading, true);
    }
    ~TLoadingScope() { m_bus->SetState(bsLoading, m_was); }

private:
    TDatabus *m_bus;
    bool m_was;
};

} // namespace

QString GetCurrentPathText(TDatabus *bus)
{
    TProtoNode *current = bus ? bus->CurrentMaster() : nullptr;
    TDataNode *data = nullptr;
    // A current folder has no records, so the path starts at the nearest data node above it.
    for (TProtoNode *node = current; node && !data; node = node->MasterNode())
        data = node->AsDataNode();
    if (!data) return QString();
    QStringList labels{RecordLabel(data)};
    // The chain comes nearest first and prepending turns it round: for C under B under A it is B,
    // A, which gives A\B\C.
    for (TDataNode *master : MasterSourceChain(data)) labels.prepend(RecordLabel(master));
    return labels.join(kPathSeparator);
}

QString GetExportTitle(TDatabus *bus, TProtoNode *node)
{
    QString title;
    if (bus && bus->IsActive()) title = GetCurrentPathText(bus);
    if (title.isEmpty() && node)
        title = node->DisplayLabel() + QLatin1Char('[') + (bus ? bus->GetShortTitle() : QString()) +
                QLatin1Char(']');
    return title;
}

TDatabus *PrepareBusCopy(TProtoNode *node, TDatabus *target)
{
    TDatabus *source = node->GetNodeBus();
    if (!source) throw Exception(QStringLiteral("The node \"%1\" has no bus").arg(node->Name()));
    if (!target) {
        auto *copy = static_cast<TDatabus *>(CloneComponent(source, nullptr));
        copy->SetName(source->Name());
        return copy;
    }
    TLoadingScope loading(target);
    AssignByStream(source, target);
    return target;
}

void ConcealOthers(TDatabus *bus, TProtoNode *node)
{
    if (!bus || !node) return;
    // onChain is the child through which the path to node runs, and is spared at each level. With
    // X and Y at the top, P and Q under Y, and node P: Q is concealed, Y alone is hidden, then X
    // is concealed by the root loop below.
    TProtoNode *onChain = node;
    for (TProtoNode *master = node->MasterNode(); master && !master->IsRootFolder();
         master = master->MasterNode()) {
        for (TProtoNode *child : master->Children())
            if (child != onChain) child->ConcealTree();
        master->SetTempVisible(false);
        onChain = master;
    }
    if (TProtoNode *root = bus->RootFolder())
        for (TProtoNode *child : root->Children())
            if (child != onChain) child->ConcealTree();
}

void FilterToCurrentRecords(TDatabus *target, TDatabus *sourceBus, TProtoNode *node)
{
    if (!target || !sourceBus || !node) return;
    QList<TDataNode *> concerned;
    const auto addChain = [&concerned](TDataNode *data) {
        for (TDataNode *master : MasterSourceChain(data))
            if (!concerned.contains(master)) concerned.append(master);
    };
    TDataNode *self = node->AsDataNode();
    if (self) {
        addChain(self);
    } else {
        // For a folder only the masters of the data nodes below are gathered; such a node is
        // itself filtered only if another one has it as master source.
        QList<TProtoNode *> subtree;
        node->CollectSubtree(subtree);
        for (TProtoNode *below : subtree)
            if (TDataNode *data = below->AsDataNode()) addChain(data);
    }
    // Nodes are matched by GUID across the buses; one without a counterpart in the source keeps
    // its filter as it is.
    for (TDataNode *data : concerned)
        if (TDataNode *source = sourceBus->FindDataNode(data->GetGUID()))
            data->TakeKeyFilterFrom(source);
    if (self)
        if (TDataNode *source = sourceBus->FindDataNode(self->GetGUID());
            source && source->HasKeyFields())
            self->TakeKeyFilterFrom(source);
}

TDatabus *ExtractToBus(TProtoNode *node, TDatabus *target)
{
    TDatabus *source = node->GetNodeBus();
    TDatabus *copy = PrepareBusCopy(node, target);
    TOnFailure drop([&] { delete copy; });
    TLoadingScope loading(copy);
    TProtoNode *twin = copy->FindNodeByName(node->Name());
    if (!twin)
        throw Exception(QStringLiteral("The copy of the bus has no node \"%1\"").arg(node->Name()));
    ConcealOthers(copy, twin);
    FilterToCurrentRecords(copy, source, twin);
    // Made from the source and its own node, because the record labels come from the source's open
    // data sets.
    copy->SetTitle(GetExportTitle(source, node));
    return copy;
}

void SaveAsBus(TProtoNode *node, const QString &fileName, const QString &title)
{
    std::unique_ptr<TDatabus> bus(ExtractToBus(node, nullptr));
    // An empty title leaves the export title that ExtractToBus has set.
    if (!title.isEmpty()) bus->SetTitle(title);
    bus->URL()->SetFullPath(fileName);
    if (!bus->URL()->Save())
        throw Exception(QStringLiteral("The bus could not be saved to \"%1\"").arg(fileName));
}

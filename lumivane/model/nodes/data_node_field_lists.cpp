// The lists a data node gives of its fields, tasks and the nodes it refers to, and the look-up
// copy: a second data set over the node's table that look-up editors read, so that looking a
// value up does not move the node's own cursor.

#include "lumivane/model/settings/color_scheme.h"
#include "lumivane/model/nodes/data_node.h"

#include "lumivane/model/data/data_set_clone.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/rights.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/strings.h"

// ---- tasks and referenced nodes -------------------------------------------------------------------

void TDataNode::GetTasks(QList<TProTask *> &list)
{
    TProtoNode::GetTasks(list);
    if (TNodeStyle *style = Style()) style->ColorScheme()->CollectTasks(list);
    for (TFieldExt *ext : m_fieldExts)
        for (TProTask *task : ext->GetTasks())
            if (!list.contains(task)) list.append(task);
}

bool TDataNode::GetSchemeColors(TSchemeColors &colors)
{
    TNodeStyle *style = Style();
    return style && style->ColorScheme()->ApplyMatch(colors);
}

void TDataNode::GetReferencedNodes(QList<TProtoNode *> &list)
{
    TProtoNode::GetReferencedNodes(list);
    for (TFieldExt *ext : QList<TFieldExt *>(m_fieldExts)) {
        auto *plain = dynamic_cast<TPlainExt *>(ext);
        TDataNode *lookup = plain ? plain->Editor()->LookupNode() : nullptr;
        // A node already listed has given its references (this also ends look-up cycles).
        if (lookup && !list.contains(lookup)) lookup->GetReferencedNodes(list);
    }
}

void TDataNode::GetDataNodes(QList<TDataNode *> &list)
{
    if (!list.contains(this)) list.append(this);
    TProtoNode::GetDataNodes(list);
}

// ---- field lists --------------------------------------------------------------------------------------

QList<TField *> TDataNode::GetFieldsOfKinds(const QList<TFieldType> &types, bool visibleOnly,
                                            bool forTask, bool editableOnly) const
{
    QList<TField *> result;
    if (!m_dataSet) return result;
    TDatabus *bus = GetNodeBus();
    const bool design = bus && bus->IsInDesignMode();
    for (int i = 0; i < m_dataSet->FieldCount(); ++i) {
        TField *field = m_dataSet->Fields()[i];
        TFieldExt *ext = FindFieldExt(field);
        if (!ext || !(design || ext->Permission()->View()->IsGranted())) continue;
        // A BLOB field's type is its BLOB type, so the set names BLOBs by kind.
        if (!types.isEmpty() && !types.contains(field->DataType())) continue;
        if (editableOnly && !ext->IsEditableValue()) continue;
        // A task can give a value only to a field it may write.
        if (forTask && !ext->CanModify()) continue;
        if (visibleOnly && !field->Visible()) continue;
        result.append(field);
    }
    return result;
}

void TDataNode::GetFieldListText(TStrings &list) const
{
    const QList<TField *> fields = GetFieldsOfKinds({}, false, false, false);
    qsizetype width = 0;
    for (const TField *field : fields) width = qMax(width, field->FieldName().size());
    for (const TField *field : fields) {
        // The type's name as users read it: "String", not the identifier "ftString".
        QString type = FieldTypeName(field->DataType()).mid(2);
        if (field->DataType() == ftString || field->DataType() == ftWideString ||
            field->DataType() == ftFixedChar)
            type = QStringLiteral("%1(%2)").arg(type).arg(field->Size());
        list.Add(field->FieldName().leftJustified(width + 1) + QLatin1Char('\t') + type);
    }
}

// ---- the look-up copy -----------------------------------------------------------------------------------

TDataSet *TDataNode::GetLookupDataSet(TFieldExt *ext)
{
    if (!IsReady()) return nullptr;
    Open();
    // A node that cannot open has no rows to look up.
    if (!IsOpen()) return nullptr;
    if (m_lookupCopy) return m_lookupCopy;
    auto *plain = dynamic_cast<TPlainExt *>(ext);
    // A hidden node has no cursor the user follows, and a field that fills its own list reads
    // the rows as the node shows them.
    if (!Visible() || (ext && ext->Task(fteOnFill))) {
        m_lookupCopy = m_dataSet;
    } else {
        const bool constrained = plain && plain->Editor()->Constrained();
        m_lookupCopy = CloneDataSet(m_dataSet, this, constrained, true);
        if (!m_lookupCopy) m_lookupCopy = m_dataSet;
    }
    if (m_lookupCopy != m_dataSet) m_lookupCopy->FreeNotification(this);
    return m_lookupCopy;
}

TDataSet *TDataNode::OpenLookupDataSet(TFieldExt *ext)
{
    auto *plain = dynamic_cast<TPlainExt *>(ext);
    TDataNode *source =
        plain && plain->Editor()->LookupNode() ? plain->Editor()->LookupNode() : this;
    TDataSet *dataSet = source->GetLookupDataSet(ext);
    if (dataSet && !dataSet->Active()) source->GuardedDataSetOp([&] { dataSet->Open(); });
    return dataSet;
}

void TDataNode::FreeLookupCopy()
{
    TDataSet *copy = m_lookupCopy;
    m_lookupCopy = nullptr;
    if (copy && copy != m_dataSet) delete copy;
}

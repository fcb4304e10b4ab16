// A data node copied into another bus over a client data file: the structure and settings of
// the node, not its rows (the rows travel by CopyRecordsTo).

#include "lumivane/model/data_node.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/model/client_table.h"
#include "lumivane/model/databus.h"
#include "lumivane/model/field_collections.h"
#include "lumivane/model/field_editing.h"
#include "lumivane/model/field_ext.h"
#include "lumivane/model/field_ext_kinds.h"
#include "lumivane/model/node_data.h"
#include "lumivane/model/node_style.h"
#include "lumivane/model/refresh_rules.h"
#include "platform/db/fields.h"
#include "platform/rtl/scope_guard.h"

namespace {

/// The settings a copied extension takes from its source.
void TakeExtSettings(TFieldExt *target, TFieldExt *source, TDatabus *bus)
{
    target->SetAux(source->Aux());
    if (TProTask *task = source->Task(fteOnGetText)) {
        auto *copy = dynamic_cast<TProTask *>(CloneComponent(task, bus));
        if (copy) {
            copy->SetName(MakeUniqueComponentName(bus, task->Name()));
            target->SetTask(fteOnGetText, copy);
        }
    }
    if (auto *plain = dynamic_cast<TPlainExt *>(target))
        if (auto *from = dynamic_cast<TPlainExt *>(source)) {
            plain->SetUnique(from->Unique());
            plain->Editor()->Assign(from->Editor());
        }
    if (auto *blob = dynamic_cast<TBlobExt *>(target))
        if (auto *from = dynamic_cast<TBlobExt *>(source)) blob->SetMediaType(from->MediaType());
    target->SetStyle(source->GetStyle());
}

} // namespace

TDataNode *TDataNode::CopyToBus(TDatabus *bus, TProtoNode *parent, bool allFields,
                                const QString &title, const QString &fileName)
{
    if (!bus) return nullptr;
    auto *copy =
        static_cast<TDataNode *>(bus->AddNode(TDataNode::StaticClassInfo(), title, parent));
    TOnFailure drop([&] { delete copy; });
    copy->SetName(Name());
    copy->RefreshRule()->SetThis({});
    bool isNew = false;
    TClientTable *table = MakeClientTableCopy(copy, fileName, allFields, isNew);
    if (!table) throw Exception(QStringLiteral("%1 cannot be copied").arg(DisplayLabel()));
    copy->SetDataSet(table);
    const bool canInsert = CanInsertRecords();
    for (int i = 0; i < m_dataSet->FieldCount(); ++i) {
        TField *field = m_dataSet->Fields()[i];
        TFieldExt *ext = FindFieldExt(field);
        if (!allFields && (!ext || !ext->IsEditableValue())) continue;
        auto *made = dynamic_cast<TField *>(CloneComponent(field, copy));
        if (!made) continue;
        made->SetName(field->Name());
        made->SetDataSet(table);
        if (!made->Calculated()) made->SetReadOnly(false);
        if (!canInsert) made->SetRequired(false);
        made->SetDisplayLabel(field->DisplayLabel());
    }
    copy->CreateMissingFieldExts();
    for (TFieldExt *ext : copy->FieldExts()) {
        TFieldExt *source = ext->Field() ? FindFieldExtByName(ext->Field()->FieldName()) : nullptr;
        if (source) TakeExtSettings(ext, source, bus);
    }
    if (allFields) {
        copy->Data()->SetDisplayFormat(m_data->DisplayFormat());
        QString index = GetIndexFieldNames();
        if (index.isEmpty()) index = m_anchor->GetFieldNames();
        table->SetIndexFieldNames(index);
    }
    copy->SetAnchor(m_anchor.get());
    copy->SetVisible(Visible());
    copy->SetStyle(OwnStyle());
    copy->SetWorkBook(m_workBook.get());
    if (isNew) {
        // The file does not exist yet: the table is made in memory and writes it.
        copy->GuardedDataSetOp([&] { table->CreateDataSet(); });
        if (table->Active()) table->SaveOwnFile(fileName);
    }
    drop.Dismiss();
    return copy;
}

// A data node copied into another bus over a client data file: the structure and settings of
// the node, not its rows (the rows travel by CopyRecordsTo).

#include "lumivane/model/nodes/data_node.h"

#include "lumivane/model/data/proc_field.h"
#include "lumivane/foundation/component_helpers.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/field_collections.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/refresh_rules.h"
#include "platform/db/fields.h"
#include "platform/rtl/scope_guard.h"

namespace {

/// Gives component the name when its owner holds no component of that name.
void TakeNameIfFree(TComponent *component, const QString &name)
{
    TComponent *owner = component->Owner();
    if (name.isEmpty() || !owner || owner->FindComponent(name)) return;
    component->SetName(name);
}

/// The field of the copy that stands for field, owned by the copy node: a stored-procedure
/// field becomes a plain integer field (the copy has no procedure to call); any other field is
/// cloned, writable, and required only where the source may insert records.
void CopyField(TField *field, TDataNode *copy, TDataSet *table, bool sourceCanInsert)
{
    TField *made = nullptr;
    if (field->ClassType() == TDBProcField::StaticClassInfo()) {
        TClass integerClass = GetClass(QStringLiteral("TIntegerField"));
        if (!integerClass || !integerClass->NewComponent) return;
        made = dynamic_cast<TField *>(integerClass->NewComponent(copy));
        if (!made) return;
        TakeNameIfFree(made, field->Name());
        made->SetFieldName(field->FieldName());
        made->SetVisible(field->Visible());
        made->SetDataSet(table);
        made->SetIndex(field->Index());
    } else {
        made = dynamic_cast<TField *>(CloneComponent(field, copy));
        if (!made) return;
        TakeNameIfFree(made, field->Name());
        made->SetDataSet(table);
        if (!made->Calculated()) made->SetReadOnly(false);
        if (!sourceCanInsert) made->SetRequired(false);
    }
    made->SetDisplayLabel(field->DisplayLabel());
}

/// The settings a copied extension takes from its source; its text task is copied into the
/// target bus as a task of its own.
void TakeExtSettings(TFieldExt *target, TFieldExt *source, TDatabus *bus)
{
    target->SetAux(source->Aux());
    if (TProTask *task = source->Task(fteOnGetText)) {
        if (auto *copy = dynamic_cast<TProTask *>(DuplicateComponent(task, bus))) {
            copy->NewGUID();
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
    TakeNameIfFree(copy, Name());
    copy->RefreshRule()->SetThis({});
    bool isNew = false;
    TClientTable *table = MakeClientTableCopy(copy, fileName, allFields, isNew);
    if (!table)
        throw Exception(QStringLiteral("The node \"%1\" cannot be copied without a data file")
                            .arg(DisplayLabel()));
    copy->SetDataSet(table);
    copy->AssignDataSetName();
    const bool canInsert = CanInsertRecords();
    for (int i = 0; i < m_dataSet->FieldCount(); ++i) {
        TField *field = m_dataSet->Fields()[i];
        TFieldExt *ext = FindFieldExt(field);
        if (!allFields && (!ext || !ext->IsEditableValue())) continue;
        if (!table->FindField(field->FieldName())) CopyField(field, copy, table, canInsert);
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
        copy->SetIndexFieldNames(index);
    }
    copy->SetAnchor(m_anchor.get());
    copy->SetVisible(Visible());
    copy->SetStyle(OwnStyle());
    copy->SetWorkBook(m_workBook.get());
    if (isNew) {
        // The file does not exist yet: the table is made from its definitions, writes it, and
        // the copy then opens over it.
        copy->GuardedDataSetOp([&] {
            if (!table->Active()) table->CreateDataSet();
        });
        if (table->Active()) {
            table->SaveOwnFile(fileName);
            table->Close();
            copy->Open();
        }
    }
    drop.Dismiss();
    return copy;
}

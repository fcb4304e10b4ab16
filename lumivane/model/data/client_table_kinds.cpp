/*
 * Builds client tables out of other data sets. A distinct table is made around a copy of one
 * source field, and opening it runs the fill: the source is read through a clone, its texts are
 * sorted, and each run of equal texts becomes one row. The info table is created empty from the
 * field definitions of a data set, with its rows to be added by the caller. Both are held by a
 * smart pointer until they are complete, so a failure on the way frees them, and both turn change
 * logging off once open.
 */
#include "lumivane/model/data/client_table_kinds.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/model/data/data_set_clone.h"
#include "lumivane/model/data/data_sets.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"

#include <memory>

// Walks the data set itself and leaves it at its end, so a caller that must keep the current
// record passes a clone, as Fill does.
QStringList GetSortedFieldValues(TDataSet *dataSet, TField *field)
{
    TStringList list;
    if (!dataSet || !field || !dataSet->Active()) return {};
    dataSet->DisableControls();
    {
        // Covers only the way out by an exception; the normal way enables the controls after the
        // block.
        TOnFailure enable([&] { dataSet->EnableControls(); });
        for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) list.Add(field->Text());
    }
    dataSet->EnableControls();
    // Must be set before sorting. Texts that differ only in case then have a fixed order, so equal
    // texts end up side by side, which Fill relies on to drop repeats.
    list.SetCaseSensitive(true);
    list.Sort();
    QStringList values;
    for (int i = 0; i < list.Count(); ++i) values << list[i];
    return values;
}

// ---- TDistinctTable -------------------------------------------------------------------------------

LV_PUBLISHED(TDistinctTable, TClientTable) {}

TDistinctTable::TDistinctTable(TComponent *owner) : TClientTable(owner) {}

TDistinctTable *TDistinctTable::CreateForField(TComponent *owner, TField *sourceField)
{
    auto table = std::make_unique<TDistinctTable>(owner);
    table->m_sourceField = sourceField;
    TField *copy = nullptr;
    // A stored field is cloned, so the copy keeps the field's own class and type.
    if (sourceField->FieldKind() == fkData) {
        copy = dynamic_cast<TField *>(CloneComponent(sourceField, table.get()));
    } else {
        // A calculated or look-up source has only texts to list: they are kept as text.
        copy = new TStringField(table.get());
        copy->SetFieldName(sourceField->FieldName());
        // Size 40 becomes 255, while size 400 stays 400.
        copy->SetSize(std::max(sourceField->Size(), 255));
        copy->SetDisplayLabel(sourceField->DisplayLabel());
    }
    if (!copy)
        throw EDatabaseError(
            QStringLiteral("Field '%1' cannot be listed").arg(sourceField->DisplayName()));
    // Fill writes through this field, so a read-only source must not make the copy read-only too.
    copy->SetReadOnly(false);
    copy->SetDataSet(table.get());
    // Has to be set before CreateDataSet: opening runs DoAfterOpen, which fills nothing while
    // m_field is null.
    table->m_field = copy;
    table->CreateDataSet();
    return table.release();
}

bool TDistinctTable::IsSourceEmpty() const
{
    TDataSet *source = m_sourceField ? m_sourceField->DataSet() : nullptr;
    // Without a source field or its data set there is nothing to list, and Fill stops after
    // emptying the table.
    if (!source) return true;
    if (IsNestedClientTable(source)) return source->RecordCount() == 0;
    return source->IsEmpty();
}

void TDistinctTable::DoAfterOpen()
{
    TClientTable::DoAfterOpen();
    if (!m_field) return;
    // Switched off before Fill, so that the listed values are not logged as changes.
    SetLogChanges(false);
    DisableControls();
    {
        TOnFailure enable([&] { EnableControls(); });
        Fill();
    }
    EnableControls();
}

void TDistinctTable::Fill()
{
    // The rows keep the order of the sorted list (lower case before upper case); an index on
    // the field would sort them by its own comparison instead.
    EmptyDataSet();
    if (IsSourceEmpty()) return;
    QStringList values;
    {
        // The clone lives only in this block and is freed before the first row is added.
        std::unique_ptr<TDataSet> copy(
            CloneDataSet(m_sourceField->DataSet(), nullptr, false, true));
        if (copy) values = GetSortedFieldValues(copy.get(), copy->FindField(m_field->FieldName()));
    }
    for (int i = 0; i < values.size(); ++i) {
        // Sorted input makes one look back enough: "a", "a", "b" gives the rows "a" and "b".
        if (i > 0 && values[i] == values[i - 1]) continue;
        Append();
        m_field->SetAsString(values[i]);
        Post();
    }
    First();
}

// ---- TDataSetInfo ---------------------------------------------------------------------------------

LV_PUBLISHED(TDataSetInfo, TClientTable)
{
    c.Prop("Labels", &Self::Labels, &Self::SetLabels);
    c.Prop("Count", &Self::Count, &Self::SetCount).Stored(true);
}

TDataSetInfo::TDataSetInfo(TComponent *owner) : TClientTable(owner), m_labels(new TStringList) {}

TDataSetInfo::~TDataSetInfo()
{
    delete m_labels;
}

TStrings *TDataSetInfo::Labels() const
{
    return m_labels;
}

void TDataSetInfo::SetLabels(TStrings *value)
{
    // The lines are copied and the caller keeps its list; null empties the labels.
    if (value)
        m_labels->Assign(*value);
    else
        m_labels->Clear();
}

// Count does not follow the rows by itself, so call this after adding or removing some and before
// the count is used.
void TDataSetInfo::UpdateCount()
{
    m_count = RecordCount();
}

TDataSetInfo *CreateDataSetInfo(TDataSet *dataSet, const QList<TField *> &fields)
{
    auto info = std::make_unique<TDataSetInfo>();
    TFieldDefs &defs = info->FieldDefs();
    for (const TField *field : fields) {
        // Without a data set, or when it has no definition of that name, the column is described
        // from the field object alone.
        const TFieldDef *source = dataSet ? dataSet->FieldDefs().Find(field->FieldName()) : nullptr;
        if (field->Calculated() || field->Lookup() || field->DataType() == ftVariant || !source) {
            // A variant column is carried as text of up to 128 characters.
            if (field->DataType() == ftVariant)
                defs.Add(field->FieldName(), ftString, 128);
            else if (FieldTypeHasSize(field->DataType()))
                // A calculated text field made without a size holds texts of up to 128.
                defs.Add(field->FieldName(), field->DataType(),
                         field->Size() > 0 ? field->Size() : 128);
            else
                defs.Add(field->FieldName(), field->DataType());
        } else {
            defs.AddFieldDef(*source);
        }
    }
    for (int i = 0; i < defs.Count(); ++i) {
        // An auto-increment column becomes a plain integer, so it can hold the numbers copied from
        // the source.
        if (defs[i].DataType == ftAutoInc) defs[i].DataType = ftInteger;
        defs[i].SetReadOnly(false);
    }
    const QString buffer = GetBufferXmlFile();
    info->SetFileName(buffer);
    info->SetURL(buffer);
    info->CreateDataSet();
    // Comes after CreateDataSet, so it acts on the open table, before the caller adds rows.
    info->SetLogChanges(false);
    return info.release();
}

void RegisterClientTableKinds()
{
    RegisterClasses({TDataSetInfo::StaticClassInfo(), TDistinctTable::StaticClassInfo()});
}

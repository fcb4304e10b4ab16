#include "lumivane/model/data/client_table.h"

#include "lumivane/foundation/folders.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/data/client_table_kinds.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/data/own_fields.h"
#include "platform/classes/filer.h"
#include "platform/db/fields.h"
#include "platform/rtl/scope_guard.h"

LV_PUBLISHED(TClientTable, TClientDataSet)
{
    c.Prop("URL", &Self::URL, &Self::SetURL);
    c.Redeclare("Active").Default(false).Stored(false);
    c.Redeclare("Filter").Stored(false);
    c.Redeclare("Filtered").Default(false).Stored(false);
    c.Redeclare("FilterOptions").Default(TFilterOptions{foCaseInsensitive});
    c.Redeclare("AutoCalcFields").Default(false);
}

TClientTable::TClientTable(TComponent *owner) : TClientDataSet(owner)
{
    SetAutoCalcFields(false);
    SetFilterOptions(TFilterOptions{foCaseInsensitive});
}

TClientTable::~TClientTable()
{
    try {
        Close();
    } catch (...) {
        // Destructors never throw.
    }
}

void TClientTable::DefineProperties(TFiler *filer)
{
    // The rows go into a stream only while the table reads or writes its own file: a bus never
    // carries them.
    if (m_streaming) TClientDataSet::DefineProperties(filer);
}

QString TClientTable::ResolveFileName()
{
    QString name;
    if (OnGetFileName) OnGetFileName(this, name);
    if (name.isEmpty()) name = m_url;
    return name;
}

QString TClientTable::GetPassword()
{
    QString password;
    if (OnGetPassword) OnGetPassword(this, password);
    return password;
}

QString TClientTable::PSGetTableName() const
{
    if (HasAppServer()) return TClientDataSet::PSGetTableName();
    if (!FileName().isEmpty()) return FileName();
    return const_cast<TClientTable *>(this)->ResolveFileName();
}

void TClientTable::LoadOwnFile()
{
    if (m_loadingOwnFile || Active()) return;
    TRestore<bool> running(m_loadingOwnFile, true);
    if (!m_url.isEmpty()) {
        const QString name = ResolveFileName();
        if (IsZqcFile(name, false))
            LoadZqcFile(name);
        else
            SetFileName(name);
    } else if (IsZqcFile(FileName(), false)) {
        m_url = FileName();
        SetFileName(QString());
        LoadZqcFile(ResolveFileName());
    }
}

void TClientTable::LoadZqcFile(const QString &name)
{
    // The table stays where its bus put it: the name and URL written into the file (those of
    // the table that saved it) do not replace its own.
    const QString ownName = Name();
    const QString ownUrl = m_url;
    {
        TRestore<bool> streaming(m_streaming, true);
        ReadComponentFile(name, this, GetPassword(), TReaderError());
    }
    if (Name() != ownName) SetName(ownName);
    m_url = ownUrl;
    SetFileName(QString());
    // A file without rows gives an empty table of its definitions; inside an open that is left
    // to the open itself, which reports the missing packet.
    if (!Active() && !HasPendingData() && !m_inBeforeOpen && FieldDefs().Count() > 0)
        CreateDataSet();
}

void TClientTable::SaveOwnFile(const QString &name, TDataPacketFormat format)
{
    QString target = name;
    if (target.isEmpty()) target = FileName();
    if (target.isEmpty()) target = ResolveFileName();
    if (target.isEmpty()) return;
    // A failed write keeps the modified flag: the changes are still only in memory, and the
    // next commit or close tries again.
    if (IsZqcFile(target, false)) {
        SetFileName(QString());
        TRestore<bool> streaming(m_streaming, true);
        WriteComponentFile(target, this, GetPassword());
    } else {
        SaveToFile(target, format);
    }
}

TClientTable *TClientTable::ParentTable() const
{
    if (!DataSetField()) return nullptr;
    return dynamic_cast<TClientTable *>(DataSetField()->DataSet());
}

TClientTable *TClientTable::RootTable()
{
    TClientTable *table = this;
    while (TClientTable *parent = table->ParentTable()) table = parent;
    return table;
}

void TClientTable::MergeChanges()
{
    m_modified = m_modified || ChangeCount() > 0;
    if (Active() && LogChanges()) MergeChangeLog();
}

bool TClientTable::IsModified() const
{
    return m_modified || ChangeCount() > 0;
}

bool TClientTable::HasProviderOrTable() const
{
    return HasAppServer() || !PSGetTableName().isEmpty();
}

void TClientTable::SetLogChangesIfOpen(bool value)
{
    if (Active()) SetLogChanges(value);
}

void TClientTable::CopyFileReference(TClientTable *target)
{
    if (!target || !ParentTable()) return;
    TClientTable *root = RootTable();
    target->SetURL(root->URL());
    target->SetFileName(root->FileName());
}

void TClientTable::ReCloneFrom(TClientDataSet *source)
{
    Close();
    const QString indexFields = IndexFieldNames();
    SetIndexFieldNames(QString());
    {
        TOnFailure restore([&] { SetIndexFieldNames(indexFields); });
        CloneCursor(source, false, true);
    }
    SetIndexFieldNames(indexFields);
    if (Filtered()) {
        // The filter is applied anew to the new cursor.
        SetFiltered(false);
        SetFiltered(true);
    }
}

namespace {

bool HasBlobFields(TDataSet *dataSet)
{
    for (int i = 0; i < dataSet->FieldCount(); ++i)
        if (dataSet->Fields()[i]->IsBlob()) return true;
    return false;
}

bool TreeHasBlobFields(TDataSet *dataSet, int depth)
{
    if (HasBlobFields(dataSet)) return true;
    if (depth > 32) return false; // nesting deeper than any packet allows
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        auto *field = dynamic_cast<TDataSetField *>(dataSet->Fields()[i]);
        if (!field) continue;
        if (auto *nested = dynamic_cast<TClientDataSet *>(field->NestedDataSet()))
            if (TreeHasBlobFields(nested, depth + 1)) return true;
    }
    return false;
}

} // namespace

bool TClientTable::HasBlobFieldsInTree()
{
    return HasBlobFields(this) || TreeHasBlobFields(RootTable(), 0);
}

void TClientTable::GetDetailLinkFields(std::vector<TField *> &masterFields,
                                       std::vector<TField *> &detailFields)
{
    masterFields.clear();
    detailFields.clear();
    TDataSource *source = MasterSource();
    if (!source || !source->DataSet() || MasterFields().isEmpty()) return;
    masterFields = source->DataSet()->GetFieldList(MasterFields());
    const TIndexDef *index = nullptr;
    if (!IndexName().isEmpty())
        index = IndexDefs().Find(IndexName());
    else if (!IndexFieldNames().isEmpty())
        index = IndexDefs().FindIndexForFields(IndexFieldNames(), true);
    else
        index = IndexDefs().FindPrimary();
    if (index) detailFields = GetFieldList(index->Fields);
    if (detailFields.size() != masterFields.size() && !IndexFieldNames().isEmpty()) {
        detailFields = GetFieldList(IndexFieldNames());
        if (detailFields.size() > masterFields.size()) detailFields.resize(masterFields.size());
    }
}

void TClientTable::CommitChanges()
{
    if (!Active()) return;
    // A cursor clone shares its source's rows and change log: only what was posted or deleted
    // through the clone itself is passed on. A clone that only read (a copy made for a value
    // list or a count) must not post the source's open edit or commit its pending changes.
    const bool changedHere = m_modified;
    MergeChanges();
    if (TClientTable *parent = ParentTable()) {
        parent->m_modified = parent->m_modified || m_modified;
        parent->CommitChanges();
    } else if (auto *source = dynamic_cast<TClientTable *>(CloneSource())) {
        if (changedHere) {
            source->m_modified = true;
            source->CommitChanges();
        }
    } else if (IsModified()) {
        SaveOwnFile();
    }
    ClearModified();
}

void TClientTable::DoBeforeOpen()
{
    if (m_inBeforeOpen) return;
    TRestore<bool> inside(m_inBeforeOpen, true);
    LoadOwnFile();
    TClientDataSet::DoBeforeOpen();
}

void TClientTable::InitFieldDefs()
{
    LoadOwnFile();
    TClientDataSet::InitFieldDefs();
}

void TClientTable::DoAfterInsert()
{
    NotifyAutoValueFields(this, true);
    TClientDataSet::DoAfterInsert();
}

void TClientTable::DoBeforePost()
{
    NotifyAutoValueFields(this, false);
    TClientDataSet::DoBeforePost();
}

void TClientTable::DoAfterPost()
{
    if (TClientTable *parent = ParentTable())
        if (parent->State() == dsEdit || parent->State() == dsInsert) parent->Post();
    m_modified = true;
    TClientDataSet::DoAfterPost();
}

void TClientTable::DoAfterDelete()
{
    m_modified = true;
    TClientDataSet::DoAfterDelete();
}

void TClientTable::DoAfterCancel()
{
    if (TClientTable *parent = ParentTable())
        if (parent->State() == dsEdit || parent->State() == dsInsert) parent->Cancel();
    TClientDataSet::DoAfterCancel();
}

void TClientTable::DoBeforeClose()
{
    CommitChanges();
    TClientDataSet::DoBeforeClose();
}

void TClientTable::DoBeforeRefresh()
{
    if (HasAppServer())
        m_refreshBookmark.clear();
    else
        m_refreshBookmark = IsEmpty() ? TBookmark() : GetBookmark();
    TClientDataSet::DoBeforeRefresh();
}

void TClientTable::DoAfterRefresh()
{
    if (!m_refreshBookmark.isEmpty() && BookmarkValid(m_refreshBookmark))
        GotoBookmark(m_refreshBookmark);
    TClientDataSet::DoAfterRefresh();
}

void TClientTable::InternalRefresh()
{
    if (HasAppServer()) {
        TClientDataSet::InternalRefresh();
        return;
    }
    TClientDataSet *source = CloneSource();
    const bool cloned = source && source->Active();
    if (!cloned && FileName().isEmpty() && ResolveFileName().isEmpty()) return;
    const bool logging = LogChanges();
    TOnFailure restore([&] { SetLogChanges(logging); });
    if (cloned) {
        ReCloneFrom(source);
    } else {
        // Closing writes pending changes; opening reads the file again.
        Close();
        Open();
    }
    SetLogChanges(logging);
}

void TClientTable::DoOnCalcFields()
{
    CalculateOwnFields(this);
    TClientDataSet::DoOnCalcFields();
}

void TClientTable::SetFieldData(TField *field, const QVariant &value)
{
    // Calculated values are no edits: the owner hears only of changes to the record.
    if (OnFieldDataChange && State() != dsCalcFields) OnFieldDataChange(field);
    TClientDataSet::SetFieldData(field, value);
}

void RegisterClientTableClasses()
{
    RegisterOwnFieldClasses();
    RegisterClasses({TClientTable::StaticClassInfo()});
    RegisterClientTableKinds();
}

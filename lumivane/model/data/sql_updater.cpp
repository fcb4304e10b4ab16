#include "lumivane/model/data/sql_updater.h"

#include "lumivane/foundation/checksums.h"
#include "lumivane/model/data/sql_script.h"
#include "platform/db/fields.h"
#include "platform/engine/dbtables.h"

#include <QUuid>

LV_PUBLISHED(TSQLUpdater, TDataSetUpdateObject)
{
    c.Prop("GUID", &Self::GUID, &Self::SetGUID);
    c.Prop("ModifySQL", &Self::ModifySQL, &Self::SetModifySQL);
    c.Prop("InsertSQL", &Self::InsertSQL, &Self::SetInsertSQL);
    c.Prop("DeleteSQL", &Self::DeleteSQL, &Self::SetDeleteSQL);
}

TSQLUpdater::TSQLUpdater(TComponent *owner)
    : TDataSetUpdateObject(owner), m_script(std::make_unique<TSQLScript>(nullptr))
{
    m_script->SetParamCheck(true);
    m_script->SetMultiSession(false);
    m_script->OnBeforeStatement = [this](TQuery *statement) { bindParams(m_dataSet, statement); };
}

TSQLUpdater::~TSQLUpdater()
{
    if (auto *served = dynamic_cast<TCursorDataSet *>(m_dataSet);
        served && served->UpdateObject() == this)
        served->SetUpdateObject(nullptr);
}

void TSQLUpdater::Loaded()
{
    TDataSetUpdateObject::Loaded();
    if (m_guid.isEmpty()) m_guid = StrCRC32Hex(QUuid::createUuid().toString(QUuid::WithBraces));
}

void TSQLUpdater::Notification(TComponent *component, TOperation operation)
{
    TDataSetUpdateObject::Notification(component, operation);
    if (operation == opRemove && component == m_dataSet) m_dataSet = nullptr;
}

void TSQLUpdater::SetGUID(const QString &value)
{
    if (InState(csLoading) || InState(csReading) || InState(csWriting)) m_guid = value;
}

TStringList &TSQLUpdater::SQL(TUpdateKind kind)
{
    return m_sql[kind == ukInsert ? ukInsert : kind == ukDelete ? ukDelete : ukModify];
}

void TSQLUpdater::assign(TUpdateKind kind, TStrings *value)
{
    TStringList &target = SQL(kind);
    if (!value)
        target.Clear();
    else if (value != &target)
        target.Assign(*value);
}

void TSQLUpdater::Apply(TDataSet *dataSet, TUpdateKind kind)
{
    if (dataSet != m_dataSet) {
        if (m_dataSet) m_dataSet->RemoveFreeNotification(this);
        m_dataSet = dataSet;
        if (m_dataSet) m_dataSet->FreeNotification(this);
    }
    if (auto *db = dynamic_cast<TDBDataSet *>(dataSet)) {
        m_script->SetSessionName(db->SessionName());
        m_script->SetDatabaseName(db->DatabaseName());
    }
    m_kind = kind;
    m_script->Params().Clear();
    m_script->SQL().Assign(SQL(kind));
    m_script->ExecuteFrom(0);
}

void TSQLUpdater::bindParams(TDataSet *dataSet, TQuery *statement)
{
    if (!dataSet || !statement) return;
    TParams &params = statement->Params();
    for (int i = 0; i < params.Count(); ++i) {
        TParam &param = params[i];
        const QString name = param.Name();
        const bool old = name.startsWith(QLatin1String("OLD_"), Qt::CaseInsensitive);
        TField *field = dataSet->FindField(old ? name.mid(4) : name);
        if (!field) continue;
        if (old) {
            param.SetValue(field->OldValue());
        } else {
            // A deleted row has no new values: its old ones stand in.
            param.SetValue(m_kind == ukDelete ? field->OldValue() : field->Value());
        }
    }
}

void SetSQLUpdater(TDataSet *dataSet, TSQLUpdater *updater)
{
    auto *db = dynamic_cast<TDBDataSet *>(dataSet);
    if (!db) return;
    if (updater) db->SetCachedUpdates(true);
    db->SetUpdateObject(updater);
}

TSQLUpdater *GetSQLUpdater(TDataSet *dataSet)
{
    auto *db = dynamic_cast<TDBDataSet *>(dataSet);
    return db ? dynamic_cast<TSQLUpdater *>(db->UpdateObject()) : nullptr;
}

bool HasSQLUpdater(TDataSet *dataSet)
{
    return GetSQLUpdater(dataSet) != nullptr;
}

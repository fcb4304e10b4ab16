/*
 * Runs a stored procedure while a record is being inserted and moves values between its parameters
 * and the record's fields. UpdateValue does the run; m_params holds the field bindings and is
 * matched by position with the parameters m_proc reports, so the two must keep the same order.
 * m_follow tells whether the database name in m_proc is the field's own or borrowed from the data
 * set. While the component is being read, the setters store values without touching the database,
 * and Loaded then settles m_follow.
 */
#include "lumivane/model/data/proc_field.h"

#include "lumivane/model/data/data_set_utils.h"
#include "platform/classes/type_info.h"
#include "platform/db/dataset.h"

namespace {

bool Loading(const TComponent *component)
{
    return component->ComponentState().Contains(csLoading) ||
           component->ComponentState().Contains(csReading);
}

// A parameter of type ptUnknown is neither input nor output, so UpdateValue passes over it in both
// loops; ptInputOutput takes part in both.
bool IsInput(TParamType type)
{
    return type == ptInput || type == ptInputOutput;
}

bool IsOutput(TParamType type)
{
    return type == ptOutput || type == ptInputOutput || type == ptResult;
}

} // namespace

// ---- TProcParam, TProcParams ----------------------------------------------------------------------

LV_PUBLISHED(TProcParam, TCollectionItem)
{
    // The defaults given here equal the member initialisers in the class, and the two have to be
    // changed together.
    c.Prop("DataType", &Self::DataType, &Self::SetDataType).Default(ftUnknown);
    c.Prop("Name", &Self::Name, &Self::SetName);
    c.Prop("ParamType", &Self::ParamType, &Self::SetParamType).Default(ptUnknown);
    c.Prop("FieldName", &Self::FieldName, &Self::SetFieldName).As("TFieldName");
}

TProcParam::TProcParam(TCollection *collection) : TCollectionItem(collection) {}

// Null when the parameter is in no TProcParams, or in one made without a field.
TDBProcField *TProcParam::OwnerField() const
{
    auto *params = dynamic_cast<TProcParams *>(Collection());
    return params ? params->OwnerField() : nullptr;
}

void TProcParam::SetFieldName(const QString &value)
{
    TDBProcField *field = OwnerField();
    // The null test comes first because Loading dereferences the field. Without a data set there
    // are no labels to look up.
    if (!field || Loading(field) || !field->DataSet()) {
        m_fieldName = value;
        return;
    }
    const QString name = FieldNameByLabel(field->DataSet(), value);
    m_fieldName = name.isEmpty() ? value : name;
}

// Copies the members directly, so the field name is not looked up as a display label a second
// time.
void TProcParam::Assign(TPersistent *source)
{
    if (auto *param = dynamic_cast<TProcParam *>(source)) {
        m_name = param->m_name;
        m_dataType = param->m_dataType;
        m_paramType = param->m_paramType;
        m_fieldName = param->m_fieldName;
        m_value = param->m_value;
        return;
    }
    TCollectionItem::Assign(source);
}

LV_PUBLISHED(TProcParams, TOwnedCollection) {}

TProcParams::TProcParams(TDBProcField *field)
    : TOwnedCollection(field, TProcParam::StaticClassInfo()), m_field(field)
{}

TProcParam *TProcParams::AddParam(const QString &name, TFieldType dataType, TParamType paramType)
{
    auto *param = static_cast<TProcParam *>(Add());
    param->SetName(name);
    param->SetDataType(dataType);
    param->SetParamType(paramType);
    return param;
}

// Names are not kept unique by AddParam; with duplicates the first one is returned.
TProcParam *TProcParams::FindParam(const QString &name) const
{
    for (int i = 0; i < Count(); ++i)
        if (Params(i)->Name().compare(name, Qt::CaseInsensitive) == 0) return Params(i);
    return nullptr;
}

// ---- TDBProcField ---------------------------------------------------------------------------------

LV_PUBLISHED(TDBProcField, TIntegerField)
{
    c.Prop("DataBaseName", &Self::DataBaseName, &Self::SetDataBaseName);
    c.Prop("Params", &Self::Params, &Self::SetParams);
    c.Prop("ProcName", &Self::ProcName, &Self::SetProcName).As("TDbProcName");
    c.Prop("Interactive", &Self::Interactive, &Self::SetInteractive).Default(false);
}

TDBProcField::TDBProcField(TComponent *owner)
    : TIntegerField(owner), m_proc(std::make_unique<TMyStoredProc>()),
      m_params(new TProcParams(this))
{}

TDBProcField::~TDBProcField()
{
    // The collection is held by a plain pointer and owned here, while m_proc frees itself.
    delete m_params;
}

QString TDBProcField::DataBaseName() const
{
    // Hides the borrowed name, so a follower does not report its data set's database as its own.
    return m_follow ? QString() : m_proc->DatabaseName();
}

void TDBProcField::SetDataBaseName(const QString &value)
{
    if (value == DataBaseName()) return;
    if (!Loading(this)) {
        // Another database has other procedures: the old one and its bindings go.
        m_proc->UnPrepare();
        // Must come before the new name is set: clearing the procedure calls BindDatabase, which
        // can put the data set's database into m_proc and set m_follow. The two assignments at the
        // end then have the last word.
        SetProcName(QString());
    }
    m_proc->SetDatabaseName(value);
    m_follow = value.isEmpty();
}

QString TDBProcField::ProcName() const
{
    return m_proc->StoredProcName();
}

void TDBProcField::SetProcName(const QString &value)
{
    if (value == ProcName()) return;
    m_proc->SetStoredProcName(value);
    // During reading the parameters come from the stream too; going on would clear them together
    // with their field bindings.
    if (Loading(this)) return;
    m_proc->Close();
    m_params->Clear();
    // Needed before the parameters are read, because ReadParamDescriptions gives up when the
    // database name is empty.
    BindDatabase();
    ReadParamDescriptions();
}

void TDBProcField::ReadParamDescriptions()
{
    if (ProcName().isEmpty() || m_proc->DatabaseName().isEmpty()) return;
    // Preparing is only a means to get the descriptions, so the procedure is left prepared only if
    // it was so before. The parameters are read after UnPrepare and rely on Params() still holding
    // them.
    const bool wasPrepared = m_proc->Prepared();
    m_proc->Prepare();
    if (!wasPrepared) m_proc->UnPrepare();
    TParams &params = m_proc->Params();
    for (int i = 0; i < params.Count(); ++i)
        m_params->AddParam(params[i].Name(), params[i].DataType(), params[i].ParamType());
}

void TDBProcField::SetParams(TProcParams *value)
{
    // The items are copied into the field's own collection; the caller keeps its object.
    if (value && value != m_params) m_params->Assign(value);
}

void TDBProcField::Loaded()
{
    TIntegerField::Loaded();
    m_follow = m_proc->DatabaseName().isEmpty();
}

void TDBProcField::BindDatabase()
{
    // A name of the field's own is left alone. UpdateValue calls this before each run, which is
    // how a follower picks up a changed database.
    if (!m_follow && !m_proc->DatabaseName().isEmpty()) return;
    // A follower always takes the data set's current database (it may have been renamed), in
    // the data set's session.
    m_proc->SetDatabaseName(GetDataSetDatabaseName(DataSet()));
    if (auto *db = dynamic_cast<TDBDataSet *>(DataSet())) m_proc->SetSessionName(db->SessionName());
    m_follow = true;
}

void TDBProcField::ReplaceDatabaseName(const QString &oldName, const QString &newName)
{
    // A follower needs nothing here, since its name is fetched again at the next BindDatabase.
    if (m_follow) return;
    if (oldName != QLatin1String("*") && oldName.compare(DataBaseName(), Qt::CaseInsensitive) != 0)
        return;
    // The same database under a new name: the procedure and its bindings stay.
    m_proc->UnPrepare();
    // Goes straight to m_proc, because SetDataBaseName would drop the procedure and its
    // parameters. An empty new name turns the field into a follower, bound at once.
    m_proc->SetDatabaseName(newName);
    m_follow = newName.isEmpty();
    if (m_follow) BindDatabase();
}

void TDBProcField::UpdateValue(bool afterInsert)
{
    TDataSet *dataSet = DataSet();
    // An interactive field runs only with afterInsert true, another one only with it false, so of
    // the two calls during an insert just one gets through.
    if (m_interactive != afterInsert || !dataSet || dataSet->State() != dsInsert) return;
    BindDatabase();

    m_proc->Retrain();
    TParams &procParams = m_proc->Params();
    // The lists may differ in length, and only positions present in both can be bound. The
    // direction is taken from the procedure's own parameters, not from the stored ones.
    const int bound = std::min(procParams.Count(), m_params->Count());
    for (int i = 0; i < bound; ++i) {
        const TProcParam *param = m_params->Params(i);
        if (!IsInput(procParams[i].ParamType()) || param->FieldName().isEmpty()) continue;
        procParams[i].SetValue(dataSet->FieldByName(param->FieldName())->Value());
    }

    m_proc->Execute();

    // Covers the procedure's whole list: an output beyond the stored parameters has no binding and
    // is treated like one with an empty field name.
    for (int i = 0; i < procParams.Count(); ++i) {
        if (!IsOutput(procParams[i].ParamType())) continue;
        const QVariant value = procParams[i].Value();
        TProcParam *param = i < m_params->Count() ? m_params->Params(i) : nullptr;
        if (param) param->SetValue(value);
        const QString name = param ? param->FieldName() : QString();
        TField *target = name.isEmpty() ? nullptr : dataSet->FindField(name);
        if (target) {
            target->SetValue(value);
        } else if (Calculated()) {
            // A calculated field does not take the value itself, so an output without a target
            // field ends here.
            throw EDBProcField(QStringLiteral("%1: %2").arg(
                name, QStringLiteral("Field '%1' not found").arg(name)));
        } else {
            // If several outputs have no target field, each overwrites the one before and the last
            // value stays.
            SetValue(value);
        }
    }
}

// Has to run before a stream holding these fields is read, since the reader looks classes up by
// name; the collection and its items are registered along with the field.
void RegisterProcFieldClasses()
{
    RegisterClasses({TProcParam::StaticClassInfo(), TProcParams::StaticClassInfo(),
                     TDBProcField::StaticClassInfo()});
}

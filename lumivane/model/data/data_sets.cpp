/*
 * Extends the platform's table, query and stored procedure components and offers free functions
 * that handle tables, queries and client tables through one set of calls. The components hook into
 * inherited steps: tables and queries update their auto-value fields after an insert and before a
 * post, and own calculated fields are computed before the inherited calculation. The free
 * functions find the kind of data set by casting, and for a kind they do not know they do nothing
 * or return a fallback answer. Pending changes take a fixed path: they are first applied, in a
 * transaction if wanted, and then committed in the cache.
 */
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/data/own_fields.h"
#include "lumivane/model/data/sql_script.h"
#include "lumivane/model/data/sql_updater.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/str_utils.h"
#include "platform/classes/persistent.h"
#include "platform/db/client_dataset.h"
#include "platform/db/fields.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/session.h"
#include "platform/rtl/cached_cast.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"

#include <algorithm>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

// Used both by the constructors and as the declared default of the published property, so the two
// cannot drift apart. A value equal to its declared default is left out when a component is
// streamed, so a differing constructor value would come back wrong on loading.
const TFilterOptions kDefaultFilterOptions{foCaseInsensitive};

// The folder part of a path (up to its last separator), empty for a bare name.
QString folderPart(const QString &path)
{
    // Both separators count, whichever comes last: in "C:\data\a.db" the last one is at index 7,
    // which gives "C:\data" without the trailing separator. With neither present both searches
    // give -1.
    const qsizetype at =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return at < 0 ? QString() : path.left(at);
}

// The file name of a path (after its last separator).
QString filePart(const QString &path)
{
    const qsizetype at =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    // For a bare name the index is -1, so the text is taken from 0 on and comes back whole. A path
    // that ends in a separator gives an empty name.
    return path.mid(at + 1);
}

// The record-synchronisation error is swallowed unless the debug options ask for it.
bool swallowsSyncError(const EDBEngineError &e)
{
    return IsRecordSyncError(e) && !Debugger()->Messages().Contains(MDSyncError);
}

// Sets a property by name through type information, for components whose class is not known here.
// A property that is absent, read-only or not a string is passed over silently, so the caller gets
// no sign that nothing was set.
void setPublishedString(TComponent *component, const char *name, const QString &value)
{
    const TPropInfo *prop = GetPropInfo(component, QString::fromLatin1(name));
    if (!prop || !prop->IsWritable()) return;
    const TTypeKind kind = prop->Kind();
    if (kind == tkString || kind == tkLString || kind == tkWString)
        SetStrProp(component, prop, value);
}

// Assigns field definitions for the published FieldDefs setters: null empties the target, and
// assigning the target to itself is left out so that it is not copied over itself.
void assignDefs(TFieldDefs &target, TFieldDefs *value)
{
    if (!value)
        target.Clear();
    else if (value != &target)
        target = *value;
}

} // namespace

// ---- debugger ----------------------------------------------------------------------------------

LV_DEFINE_ENUM(TDebugMessage, MDSyncError, OldValError);
LV_DEFINE_SET(TDebugMessages, TDebugMessage);

LV_PUBLISHED(TDebugger, TComponent)
{
    c.Prop("Messages", &Self::Messages, &Self::SetMessages).Default(TDebugMessages());
}

// One shared instance, made on the first call and kept until the program ends. The caller must not
// delete it.
TDebugger *Debugger()
{
    static const std::unique_ptr<TDebugger> instance = std::make_unique<TDebugger>();
    return instance.get();
}

// ---- auto-value fields, sync errors ---------------------------------------------------------------

namespace {

/// Whether fields of the field's class fill their own values. The answer depends on the class
/// alone, and few field classes do: every post would otherwise search each field's class tree.
using TKnownFieldClasses = std::vector<std::pair<const std::type_info *, bool>>;

// Each thread keeps its own list, so no lock is needed. The list grows by one entry per field
// class met and is searched from the front, which is cheap while the classes are few.
TKnownFieldClasses &KnownFieldClasses()
{
    thread_local TKnownFieldClasses known;
    return known;
}

/// `known` is KnownFieldClasses(), looked up once by the caller for all of a data set's fields.
bool FillsOwnValue(const TField *field, TKnownFieldClasses &known)
{
    // Classes are told apart by the address of their type information: a class seen under a
    // second address is only asked once more.
    const std::type_info *type = &typeid(*field);
    for (const auto &[seen, fills] : known)
        if (seen == type) return fills;
    // The interface stands beside the field's class tree, so it takes a cross cast to find it. A
    // negative answer is remembered too; otherwise ordinary fields would go through the cast at
    // every post.
    const bool fills = dynamic_cast<const IAutoValueField *>(field) != nullptr;
    known.emplace_back(type, fills);
    return fills;
}

} // namespace

// Calls UpdateValue on the fields that fill their own values, in field order. The flag is true
// when called after an insert and false when called before a post, so a field can tell a new
// record from one about to be written.
void NotifyAutoValueFields(TDataSet *dataSet, bool afterInsert)
{
    // Runs for every record inserted and posted: without any such field nothing is looked at.
    if (!dataSet || !IAutoValueField::AnyExists()) return;
    TKnownFieldClasses &known = KnownFieldClasses();
    for (int i = 0; i < dataSet->FieldCount(); ++i)
        if (TField *field = dataSet->Fields()[i]; FillsOwnValue(field, known))
            dynamic_cast<IAutoValueField *>(field)->UpdateValue(afterInsert);
}

// Looks at the first code of the error only. An error that carries the synchronisation code behind
// another one does not count, and so is passed on by the callers that swallow this kind.
bool IsRecordSyncError(const EDBEngineError &error)
{
    return error.FirstCode() == ecRecordSync;
}

// ---- sessions, databases, data sources ------------------------------------------------------------

LV_PUBLISHED(TDBSession, TComponent) {}

TSession *TDBSession::OpenSession(const QString &name)
{
    return Sessions().OpenSession(name);
}

LV_PUBLISHED(TMyDatabase, TDatabase)
{
    c.Redeclare("Connected").Default(false).Stored(false);
    c.Redeclare("SessionName").Stored(false);
}

LV_PUBLISHED(TMyDataSource, TDataSource) {}

// ---- TMyTable -------------------------------------------------------------------------------------

LV_PUBLISHED(TMyTable, TTable)
{
    // What depends on the running program, such as the open state, the filter and cached updates,
    // is not stored with the component. A loaded table therefore starts closed and unfiltered
    // until code sets it up.
    c.Redeclare("Active").Default(false).Stored(false);
    c.Redeclare("Filter").Stored(false);
    c.Redeclare("Filtered").Default(false).Stored(false);
    c.Redeclare("SessionName").Stored(false);
    c.Redeclare("FilterOptions").Default(kDefaultFilterOptions);
    c.Prop("FieldDefs", &Self::FieldDefsProp, &Self::SetFieldDefsProp).Stored(false);
    c.Redeclare("AutoCalcFields").Default(false);
    c.Redeclare("CachedUpdates").Default(false).Stored(false);
    c.Redeclare("UpdateObject").Stored(false);
}

TMyTable::TMyTable(TComponent *owner) : TTable(owner)
{
    SetAutoCalcFields(false);
    SetFilterOptions(kDefaultFilterOptions);
}

// Closing must happen here, while the object is still a TMyTable. Once this destructor has ended,
// virtual calls reach the base class versions, and the InternalClose below would no longer put
// moved fields back.
TMyTable::~TMyTable()
{
    try {
        Close();
    } catch (...) {
        // Destructors never throw.
    }
}

void TMyTable::SetFieldDefsProp(TFieldDefs *value)
{
    assignDefs(m_fieldDefs, value);
}

// A table name alone is not enough: it also needs a database name, or a folder inside the table
// name that says where the file is. "a.db" without a database gives false, "C:\data\a.db" gives
// true.
bool TMyTable::HasTableName() const
{
    return !TableName().isEmpty() &&
           (!DatabaseName().isEmpty() || !folderPart(TableName()).isEmpty());
}

// The auto-value fields are updated before the inherited step, so whatever that step runs already
// sees their values.
void TMyTable::DoAfterInsert()
{
    NotifyAutoValueFields(this, true);
    TTable::DoAfterInsert();
}

// The values are updated before the inherited step, so checks made there see the record as it will
// be written.
void TMyTable::DoBeforePost()
{
    NotifyAutoValueFields(this, false);
    TTable::DoBeforePost();
}

// The notice goes out before the value is stored, so a handler that reads the field still finds
// the old value. An exception from the handler keeps the new value from being stored.
void TMyTable::SetFieldData(TField *field, const QVariant &value)
{
    // Calculated values are no edits: the owner hears only of changes to the record.
    if (OnFieldDataChange && State() != dsCalcFields) OnFieldDataChange(field);
    TTable::SetFieldData(field, value);
}

void TMyTable::DoOnCalcFields()
{
    CalculateOwnFields(this);
    TTable::DoOnCalcFields();
}

// The inherited step comes first, so that changes it makes to the fields are already counted when
// the order is worked out.
void TMyTable::DoBeforeOpen()
{
    TTable::DoBeforeOpen();
    MoveCalculatedFields();
}

// The original order is put back before the inherited step, so code run after opening does not see
// the temporary order.
void TMyTable::DoAfterOpen()
{
    RestoreMovedFields();
    TTable::DoAfterOpen();
}

void TMyTable::InternalClose()
{
    // A failed open closes the cursor without AfterOpen: the moved fields go back here.
    RestoreMovedFields();
    TTable::InternalClose();
}

void TMyTable::MoveCalculatedFields()
{
    // An order left over from an earlier attempt is undone first; otherwise the shifted positions
    // would be recorded as the original ones.
    RestoreMovedFields();
    const int count = FieldCount();
    if (count == 0 || DefaultFields()) return;
    int firstCalc = -1, lastAuto = -1, lastOther = -1;
    for (int i = 0; i < count; ++i) {
        TField *f = Fields()[i];
        if (f->Calculated()) {
            if (firstCalc < 0) firstCalc = i;
        } else if (f->AutoGenerateValue() != arNone) {
            lastAuto = i;
        } else {
            lastOther = i;
        }
    }
    if (firstCalc < 0 || lastAuto <= lastOther || firstCalc >= lastAuto) return;
    m_movedFields.assign(size_t(count), nullptr);
    std::vector<TField *> calcs;
    for (int i = 0; i < count; ++i)
        if (Fields()[i]->Calculated()) {
            m_movedFields[size_t(i)] = Fields()[i];
            calcs.push_back(Fields()[i]);
        }
    // The fields are gathered before this loop because each SetIndex shifts the others. Sending
    // them to the end one after another keeps their order among themselves.
    for (TField *f : calcs) f->SetIndex(count - 1);
}

// Can be called at any time: with nothing moved it returns at once. That matters because a
// successful open, a close and the next open all come through here.
void TMyTable::RestoreMovedFields()
{
    if (m_movedFields.empty()) return;
    std::vector<TField *> moved;
    // The member is emptied before the first SetIndex, so a nested call finds nothing left to
    // restore.
    moved.swap(m_movedFields);
    // Indexes are restored in ascending order, so the places before each field are already final.
    // From A, B, N, C with C recorded in slot 1, SetIndex(1) gives A, C, B, N again. Fields that
    // now belong to another data set are skipped.
    for (size_t i = 0; i < moved.size(); ++i)
        if (moved[i] && moved[i]->DataSet() == this) moved[i]->SetIndex(int(i));
}

// A table that cannot be written itself may still be edited while its changes are cached, provided
// a handler or an update object is there to write them.
bool TMyTable::GetCanModify() const
{
    return TTable::GetCanModify() ||
           (Active() && CachedUpdates() && (OnUpdateRecord || UpdateObject()));
}

void TMyTable::WriteThrough(TUpdateKind kind, TRecordData *rec, TRowValues &values,
                            QByteArray &rowKey)
{
    try {
        TTable::WriteThrough(kind, rec, values, rowKey);
    } catch (const EDBEngineError &e) {
        // The database took the record; it only cannot be found again where the table looks.
        if (!swallowsSyncError(e)) throw;
    }
}

bool TMyTable::FetchMore()
{
    try {
        return TTable::FetchMore();
    } catch (const EDBEngineError &e) {
        if (!swallowsSyncError(e)) throw;
        return false; // reported as the end of the data set
    }
}

void TMyTable::GetDetailLinkFields(std::vector<TField *> &masterFields,
                                   std::vector<TField *> &detailFields)
{
    TTable::GetDetailLinkFields(masterFields, detailFields);
    // When the inherited lists differ in length, the detail fields are taken from the front of the
    // index field names instead. Two master fields and "OrderNo;LineNo;Item" give OrderNo and
    // LineNo. If the index names fewer fields than there are masters, the lists still differ in
    // length, so callers must not assume pairs.
    if (masterFields.size() == detailFields.size() || IndexFieldNames().isEmpty()) return;
    detailFields.clear();
    for (TField *f : GetFieldList(IndexFieldNames())) {
        if (detailFields.size() >= masterFields.size()) break;
        detailFields.push_back(f);
    }
}

void TMyTable::RefreshBuffers()
{
    CheckBrowseMode();
    DisableControls();
    {
        TOnFailure enable([&] { EnableControls(); });
        // The rows the controls may show (as many before and after the current record as the
        // largest of them shows) are read again one by one from the database and take their
        // new values where they stand; nothing is fetched anew. A row the database no longer
        // gives back (deleted, or found by values that changed) makes it a full refresh.
        TCursor *cursor = Cursor();
        // Pending cached changes rule out the refresh in place, because values read from the
        // database would replace edits not yet written.
        bool inPlace = cursor && cursor->Capabilities().CanRefreshRow && !UpdatesPending();
        if (inPlace && !IsEmpty()) {
            const qsizetype current = ViewIndex();
            // The current record may stand on any visible line, so the full span is needed in both
            // directions. With 10 buffers the span is 9: at row 25 of 100, rows 16 to 34 are read
            // again, and at row 3, rows 0 to 12.
            const qsizetype span = ActiveBufferCount() - 1;
            const qsizetype from = std::max<qsizetype>(0, current - span);
            const qsizetype to = std::min<qsizetype>(ViewCount() - 1, current + span);
            // New values are gathered here and go into the buffers only after every row was read.
            // If one row fails, the buffers still hold their old values when the full refresh
            // starts.
            std::vector<std::pair<TRecordData *, TCursorRow>> fresh;
            {
                TOnFailure back([&] { SetViewIndex(current); });
                for (qsizetype i = from; inPlace && i <= to; ++i) {
                    SetViewIndex(i);
                    TRecordData *rec = CurrentRecord();
                    if (!rec) continue;
                    TCursorRow row{rec->Values, rec->RowKey};
                    inPlace = cursor->RefreshRow(row);
                    if (inPlace) fresh.emplace_back(rec, std::move(row));
                }
            }
            if (inPlace)
                for (auto &[rec, row] : fresh) {
                    rec->Values = std::move(row.Values);
                    // An empty key means the cursor gave no new one, so the record keeps the key
                    // it had.
                    if (!row.RowKey.isEmpty()) rec->RowKey = std::move(row.RowKey);
                }
            SetViewIndex(current);
        }
        if (inPlace) {
            DataEvent(deDataSetChange);
        } else {
            // The full refresh may drop the current record, so the bookmark is checked before
            // going back to it. If it is no longer valid, the position that the refresh left
            // stands.
            const TBookmark current = IsEmpty() ? TBookmark() : GetBookmark();
            const auto back = [&] {
                if (!current.isEmpty() && BookmarkValid(current)) GotoBookmark(current);
            };
            {
                TOnFailure undo(back);
                Refresh();
                Resync();
            }
            back();
        }
    }
    EnableControls();
}

// ---- TMyQuery -------------------------------------------------------------------------------------

LV_PUBLISHED(TMyQuery, TQuery)
{
    c.Redeclare("Active").Default(false).Stored(false);
    c.Redeclare("Filter").Stored(false);
    c.Redeclare("Filtered").Default(false).Stored(false);
    c.Redeclare("FilterOptions").Default(kDefaultFilterOptions);
    c.Prop("FieldDefs", &Self::FieldDefsProp, &Self::SetFieldDefsProp).Stored(false);
    c.Redeclare("AutoCalcFields").Default(false);
    c.Redeclare("CachedUpdates").Default(false).Stored(false);
}

TMyQuery::TMyQuery(TComponent *owner) : TQuery(owner)
{
    SetAutoCalcFields(false);
    SetFilterOptions(kDefaultFilterOptions);
}

void TMyQuery::SetFieldDefsProp(TFieldDefs *value)
{
    assignDefs(m_fieldDefs, value);
}

bool TMyQuery::HasSQL() const
{
    // More than two characters must remain after trimming: " ; " leaves one and counts as no
    // statement.
    return SQLList()->Text().trimmed().size() > 2;
}

void TMyQuery::SetParamsFromMaster(TDataSet *source)
{
    // Parameter checks stay on: here they only decide whether ":name" marks are bound at all,
    // and the values given below survive later changes of the text.
    if (!source) return;
    // The master link of the source: its master fields, or for a query the fields of its data
    // source's data set that its parameters are named after.
    std::vector<TField *> masters;
    // Parameters of the source that have no field of their name in the master data set are
    // skipped. The same happens below with master fields for which this query has no parameter, so
    // a partial match sets only what fits.
    if (auto *query = dynamic_cast<TQuery *>(source)) {
        TDataSet *master = query->DataSource() ? query->DataSource()->DataSet() : nullptr;
        if (master)
            for (int i = 0; i < query->Params().Count(); ++i)
                if (TField *f = master->FindField(query->Params()[i].Name())) masters.push_back(f);
    } else {
        std::vector<TField *> details;
        source->GetDetailLinkFields(masters, details);
    }
    for (TField *f : masters)
        if (TParam *p = Params().FindParam(f->FieldName())) p->SetValue(f->Value());
}

void TMyQuery::DoAfterInsert()
{
    NotifyAutoValueFields(this, true);
    TQuery::DoAfterInsert();
}

void TMyQuery::DoBeforePost()
{
    NotifyAutoValueFields(this, false);
    TQuery::DoBeforePost();
}

void TMyQuery::SetFieldData(TField *field, const QVariant &value)
{
    if (OnFieldDataChange && State() != dsCalcFields) OnFieldDataChange(field);
    TQuery::SetFieldData(field, value);
}

void TMyQuery::DoOnCalcFields()
{
    CalculateOwnFields(this);
    TQuery::DoOnCalcFields();
}

// ---- TMyStoredProc ----------------------------------------------------------------------------------

LV_PUBLISHED(TMyStoredProc, TStoredProc)
{
    c.Redeclare("Active").Default(false).Stored(false);
    c.Redeclare("Filter").Stored(false);
    c.Redeclare("Filtered").Default(false).Stored(false);
    c.Redeclare("FilterOptions").Default(kDefaultFilterOptions);
    c.Redeclare("AutoCalcFields").Default(false);
    c.Prop("FieldDefs", &Self::FieldDefsProp, &Self::SetFieldDefsProp).Stored(false);
    c.Redeclare("CachedUpdates").Default(false).Stored(false);
}

TMyStoredProc::TMyStoredProc(TComponent *owner) : TStoredProc(owner)
{
    SetAutoCalcFields(false);
    SetFilterOptions(kDefaultFilterOptions);
}

void TMyStoredProc::SetFieldDefsProp(TFieldDefs *value)
{
    assignDefs(m_fieldDefs, value);
}

void TMyStoredProc::DoOnCalcFields()
{
    CalculateOwnFields(this);
    TStoredProc::DoOnCalcFields();
}

// Prepares the procedure anew and notes that this was done here, so that the next Execute releases
// it again. The note is made after Prepare has succeeded.
void TMyStoredProc::Retrain()
{
    UnPrepare();
    Prepare();
    m_preparedHere = true;
}

// Releases the procedure after the call, also when the call fails, but only if Retrain prepared
// it. A procedure prepared by the caller stays prepared for further calls.
void TMyStoredProc::Execute()
{
    const bool unprepare = m_preparedHere;
    const auto release = [&] {
        if (unprepare) {
            UnPrepare();
            m_preparedHere = false;
        }
    };
    {
        TOnFailure undo(release);
        ExecProc();
    }
    release();
}

// Must run before components of these classes are read from a stream, because the reader finds a
// class by its registered name.
void RegisterDataSetClasses()
{
    RegisterClasses({TDebugger::StaticClassInfo(), TDBSession::StaticClassInfo(),
                     TMyDatabase::StaticClassInfo(), TMyDataSource::StaticClassInfo(),
                     TMyTable::StaticClassInfo(), TMyQuery::StaticClassInfo(),
                     TMyStoredProc::StaticClassInfo(), TSQLScript::StaticClassInfo(),
                     TSQLUpdater::StaticClassInfo()});
}

// ---- operations on any data set ----------------------------------------------------------------------

QString GetDataSetDatabaseName(TDataSet *dataSet)
{
    if (auto *db = dynamic_cast<TDBDataSet *>(dataSet)) return db->DatabaseName();
    return {};
}

TDataSource *GetMasterSource(TDataSet *dataSet)
{
    if (auto *query = CachedCast<TQuery>(dataSet)) return query->DataSource();
    if (CachedCast<TTable>(dataSet) || CachedCast<TClientDataSet>(dataSet))
        return dataSet->MasterSource();
    return nullptr;
}

void SetMasterSource(TDataSet *dataSet, TDataSource *source)
{
    if (auto *query = dynamic_cast<TQuery *>(dataSet))
        query->SetDataSource(source);
    else if (dynamic_cast<TTable *>(dataSet) || dynamic_cast<TClientDataSet *>(dataSet))
        dataSet->SetMasterSource(source);
}

TDataSet *GetMasterDataSet(TDataSet *dataSet)
{
    TDataSource *source = GetMasterSource(dataSet);
    return source ? source->DataSet() : nullptr;
}

namespace {

// The client table whose data set field holds a nested client table.
TClientDataSet *parentClientTable(TDataSet *dataSet)
{
    if (!dataSet || !dataSet->DataSetField()) return nullptr;
    return dynamic_cast<TClientDataSet *>(dataSet->DataSetField()->DataSet());
}

} // namespace

// Answers true for null and for kinds not handled here, so a caller does not try to edit them. A
// nested client table is also read-only when any table it is nested in is, which the recursion
// finds by going up through the parents.
bool IsReadOnlyDataSet(TDataSet *dataSet)
{
    if (auto *table = dynamic_cast<TTable *>(dataSet)) return table->ReadOnly();
    if (auto *query = dynamic_cast<TQuery *>(dataSet)) return !query->RequestLive();
    if (auto *client = dynamic_cast<TClientDataSet *>(dataSet)) {
        if (client->ReadOnly()) return true;
        TClientDataSet *parent = parentClientTable(client);
        return parent && IsReadOnlyDataSet(parent);
    }
    return true;
}

void SetReadOnlyDataSet(TDataSet *dataSet, bool value)
{
    if (auto *table = dynamic_cast<TTable *>(dataSet)) {
        table->SetReadOnly(value);
    } else if (auto *query = dynamic_cast<TQuery *>(dataSet)) {
        query->SetRequestLive(!value);
    } else if (auto *client = dynamic_cast<TClientDataSet *>(dataSet)) {
        // Unlocking goes up to the enclosing tables first, since a nested table counts as
        // read-only while one of them is. Locking leaves the parents as they are.
        if (!value)
            if (TClientDataSet *parent = parentClientTable(client))
                SetReadOnlyDataSet(parent, false);
        client->SetReadOnly(value);
    }
}

bool IsBDEDataSet(TDataSet *dataSet)
{
    return dynamic_cast<TDBDataSet *>(dataSet) != nullptr;
}

bool IsClientTable(TDataSet *dataSet)
{
    return dynamic_cast<TClientDataSet *>(dataSet) != nullptr;
}

bool IsNestedClientTable(TDataSet *dataSet)
{
    return IsClientTable(dataSet) && parentClientTable(dataSet) != nullptr;
}

bool CanRefreshInPlace(TDataSet *dataSet)
{
    if (IsClientTable(dataSet)) return true;
    auto *table = dynamic_cast<TMyTable *>(dataSet);
    return table && table->TableType() != ttASCII;
}

void FetchAllRecords(TDataSet *dataSet)
{
    if (!dataSet || !dataSet->Active()) return;
    if (!IsBDEDataSet(dataSet)) {
        dataSet->Last();
        return;
    }
    // An open edit has to be settled before the cursor moves.
    dataSet->CheckBrowseMode();
    if (dataSet->Eof()) return;
    const TBookmark current = dataSet->IsEmpty() ? TBookmark() : dataSet->GetBookmark();
    dataSet->DisableControls();
    {
        TOnFailure enable([&] { dataSet->EnableControls(); });
        // Going to the last record makes the data set fetch everything before it. The bookmark
        // then returns to the former record, and the controls stay disabled so that the jump is
        // not shown.
        dataSet->Last();
        if (!current.isEmpty()) dataSet->GotoBookmark(current);
    }
    dataSet->EnableControls();
}

bool HasSource(TDataSet *dataSet)
{
    if (auto *table = dynamic_cast<TMyTable *>(dataSet)) return table->HasTableName();
    if (auto *query = dynamic_cast<TMyQuery *>(dataSet)) return query->HasSQL();
    if (auto *proc = dynamic_cast<TMyStoredProc *>(dataSet))
        return !proc->StoredProcName().isEmpty();
    if (auto *client = dynamic_cast<TClientDataSet *>(dataSet))
        return client->Provider() != nullptr || !client->FileName().isEmpty();
    return false;
}

void SetUpdateRecordHandler(TDataSet *dataSet, const TUpdateRecordEvent &handler)
{
    if (auto *db = dynamic_cast<TDBDataSet *>(dataSet)) db->OnUpdateRecord = handler;
}

// Carries over only what the source has: a missing handler or update object leaves the target's
// own in place, and cached updates are switched on but never off. The update object is cloned, so
// the two data sets do not share one.
void CopyUpdateSettings(TDataSet *source, TDataSet *target)
{
    auto *from = dynamic_cast<TDBDataSet *>(source);
    auto *to = dynamic_cast<TDBDataSet *>(target);
    if (from && to) {
        if (from->OnUpdateRecord) to->OnUpdateRecord = from->OnUpdateRecord;
        if (TDataSetUpdateObject *update = from->UpdateObject()) {
            auto *copy = static_cast<TDataSetUpdateObject *>(CloneComponent(update, to->Owner()));
            to->SetUpdateObject(copy);
        }
    }
    if (CachedUpdatesActive(source)) SetDataSetCachedUpdates(target, true);
}

// For a client table the change log plays the part of cached updates, and it counts only while the
// table is open.
bool CachedUpdatesActive(TDataSet *dataSet)
{
    if (auto *db = dynamic_cast<TDBDataSet *>(dataSet)) return db->CachedUpdates();
    if (auto *client = dynamic_cast<TClientDataSet *>(dataSet))
        return client->Active() && client->LogChanges();
    return false;
}

void SetDataSetCachedUpdates(TDataSet *dataSet, bool value)
{
    if (auto *db = dynamic_cast<TDBDataSet *>(dataSet))
        db->SetCachedUpdates(value);
    else if (auto *client = dynamic_cast<TClientDataSet *>(dataSet))
        if (client->Active()) client->SetLogChanges(value);
}

bool HasPendingUpdates(TDataSet *dataSet)
{
    if (!dataSet || !dataSet->Active()) return false;
    if (auto *db = CachedCast<TDBDataSet>(dataSet))
        return db->CachedUpdates() && db->UpdatesPending();
    if (auto *client = CachedCast<TClientDataSet>(dataSet)) return client->ChangeCount() > 0;
    return false;
}

// Writes the pending changes of a database data set, in a transaction of its own when transact is
// set and a database is there. A client table hands its changes to its application server; without
// one nothing happens here, and transact has no effect on it.
void ApplyWithTransaction(TDataSet *dataSet, bool transact)
{
    if (auto *db = dynamic_cast<TDBDataSet *>(dataSet)) {
        TDatabase *database = db->Database();
        const bool own = transact && database;
        db->CheckBrowseMode();
        // Changes this apply writes: a rollback must leave them pending again, or the next
        // apply would take them for written and they would be lost.
        std::vector<TRecordData *> unwritten;
        // Records already marked as applied are left out, so a rollback resets only the marks this
        // run may have set. The plain pointers require that the store keeps these records until
        // the apply has ended.
        if (own && db->Store())
            for (const auto &rec : db->Store()->Records)
                if (!rec->Applied) unwritten.push_back(rec.get());
        // Starts before the guard exists, so a failed start does not lead to a rollback.
        if (own) database->StartTransaction();
        TOnFailure rollback([&] {
            if (own && database->InTransaction()) {
                try {
                    database->Rollback();
                } catch (...) {
                    // The first failure is the one to report.
                }
                for (TRecordData *rec : unwritten) rec->Applied = false;
            }
        });
        db->ApplyUpdates();
        if (own) database->Commit();
        return;
    }
    if (auto *client = dynamic_cast<TClientDataSet *>(dataSet))
        if (client->HasAppServer()) client->ApplyUpdates(-1);
}

void CancelPendingUpdates(TDataSet *dataSet)
{
    if (auto *db = dynamic_cast<TDBDataSet *>(dataSet)) {
        // A record still being edited is given up first, before the changes already in the cache
        // are dropped. Resync then brings the visible rows in line.
        if (db->State() == dsEdit || db->State() == dsInsert) db->Cancel();
        db->CancelUpdates();
        db->Resync();
    } else if (auto *client = dynamic_cast<TClientDataSet *>(dataSet)) {
        client->CancelUpdates();
    }
}

// Ends the pending state after the changes were written. A client table merges its log into its
// data, and if it is based on a file it is saved there too, since the merged data would otherwise
// exist in memory alone.
void CommitPendingUpdates(TDataSet *dataSet)
{
    if (auto *db = dynamic_cast<TDBDataSet *>(dataSet)) {
        db->CommitUpdates();
        db->Resync();
    } else if (auto *client = dynamic_cast<TClientDataSet *>(dataSet)) {
        if (!client->Active()) return;
        client->CheckBrowseMode();
        client->MergeChangeLog();
        if (!client->FileName().isEmpty()) client->SaveToFile(client->FileName());
    }
}

void ApplyPendingUpdates(TDataSet *dataSet, bool transact)
{
    if (!HasPendingUpdates(dataSet)) return;
    const auto end = [&] {
        if (dataSet->PSInTransaction()) dataSet->PSEndTransaction(false);
    };
    {
        TOnFailure undo(end);
        // The commit in the cache is reached only when the apply did not throw, so after a failure
        // the changes are not dropped from the cache.
        ApplyWithTransaction(dataSet, transact);
        CommitPendingUpdates(dataSet);
    }
    end();
}

// Changes the name but keeps the present folder, unless the new name brings its own. With
// "C:\data\a.db", the name "b.db" stays in "C:\data", while "D:\x\b.db" is taken as it stands. A
// client table without a file name is left alone.
void SetTableNameKeepingFolder(TComponent *dataSet, const QString &name)
{
    if (auto *table = dynamic_cast<TMyTable *>(dataSet)) {
        const QString folder = folderPart(table->TableName());
        table->SetTableName(
            !folder.isEmpty() && folderPart(name).isEmpty() ? FullFileName(folder, name) : name);
        return;
    }
    if (auto *client = dynamic_cast<TClientDataSet *>(dataSet)) {
        if (!client->FileName().isEmpty()) {
            const QString folder = folderPart(client->FileName());
            client->SetFileName(!folder.isEmpty() && folderPart(name).isEmpty()
                                    ? FullFileName(folder, name)
                                    : name);
        }
        return;
    }
    if (dataSet) setPublishedString(dataSet, "TableName", name);
}

// The counterpart for the location: where the table name holds a folder, that folder is replaced
// and the file name stays, and the database name is not touched. The table is tested before the
// general database case, which would match it as well and skip this distinction.
void SetDatabaseNameKeepingFile(TComponent *dataSet, const QString &name)
{
    if (auto *table = dynamic_cast<TMyTable *>(dataSet)) {
        if (!folderPart(table->TableName()).isEmpty())
            table->SetTableName(FullFileName(name, filePart(table->TableName())));
        else
            table->SetDatabaseName(name);
        return;
    }
    if (auto *client = dynamic_cast<TClientDataSet *>(dataSet)) {
        if (!client->FileName().isEmpty())
            client->SetFileName(FullFileName(name, filePart(client->FileName())));
        return;
    }
    if (auto *db = dynamic_cast<TDBDataSet *>(dataSet)) {
        db->SetDatabaseName(name);
        return;
    }
    if (dataSet) setPublishedString(dataSet, "DatabaseName", name);
}

// Starting while a transaction is running does nothing, and starts are not counted, so a single
// end closes it however often this was called.
void ProviderStartTransaction(TDataSet *dataSet)
{
    if (dataSet && !dataSet->PSInTransaction()) dataSet->PSStartTransaction();
}

void ProviderEndTransaction(TDataSet *dataSet, bool commit)
{
    if (dataSet && dataSet->PSInTransaction()) dataSet->PSEndTransaction(commit);
}

/*
 * Opens a second data set over the rows of a first one and reads through it, so that the first
 * keeps its record and any edit under way. The clone comes back in one of two states: a cursor
 * clone of a client data set is open, a component copy is closed, so code that walks a clone tests
 * Active first. Column reads try a distinct query on the database and fall back to walking a
 * clone, while the value count narrows a clone's filter and counts what is left. Clones made here
 * for reading have no owner and are freed by their unique_ptr.
 */
#include "lumivane/model/data/data_set_clone.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/foundation/winver_time.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/data/data_set_utils.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/data/sql_texts.h"
#include "platform/db/client_dataset.h"
#include "platform/db/dataset.h"
#include "platform/db/db_error.h"
#include "platform/db/fields.h"
#include "platform/engine/sql_driver.h"

#include <QSet>
#include <memory>

namespace {

inline constexpr int kMsgValueCount = 50091;    // count, milliseconds, label, text
inline constexpr int kMsgValueNotFound = 50092; // label, text

// The copy is made from source's class information, so a descendant is copied as its own class.
// Its fields and cursor then come from source, and null means the new object is no client data
// set.
TDataSet *CursorCopy(TClientDataSet *source, TComponent *owner)
{
    std::unique_ptr<TDataSet> made(
        dynamic_cast<TDataSet *>(source->ClassType()->NewComponent(owner)));
    auto *copy = dynamic_cast<TClientDataSet *>(made.get());
    if (!copy) return nullptr;
    // An empty nested table loses its index while the cursor is cloned and gets it back after.
    auto *table = dynamic_cast<TClientTable *>(source);
    const bool keepIndex = table && table->IsEmpty() && table->DataSetField() != nullptr;
    const QString indexFields = source->IndexFieldNames();
    const QString indexName = source->IndexName();
    if (keepIndex) {
        source->SetIndexFieldNames(QString());
        source->SetIndexName(QString());
    }
    // Only one of the two index settings is put back, field names first, because an index is
    // chosen either by fields or by name.
    auto restore = [&](TClientDataSet *target) {
        if (!indexFields.isEmpty())
            target->SetIndexFieldNames(indexFields);
        else if (!indexName.isEmpty())
            target->SetIndexName(indexName);
    };
    try {
        // Fields go in before the cursor is cloned, since cloning opens the copy and an open set
        // no longer takes new fields.
        CopyFieldsToDataSet(source, copy);
        copy->CloneCursor(source, false, false);
        copy->SetLogChanges(false);
    } catch (...) {
        // The source gets its index back even when cloning fails; the half-made copy is freed by
        // its unique_ptr.
        if (keepIndex) restore(source);
        throw;
    }
    if (keepIndex) {
        restore(source);
        restore(copy);
    }
    return made.release();
}

} // namespace

TDataSet *CloneDataSet(TDataSet *source, TComponent *owner, bool keepMasterLink, bool cursorClone)
{
    if (!source) return nullptr;
    if (auto *client = dynamic_cast<TClientDataSet *>(source); client && cursorClone)
        return CursorCopy(client, owner);
    std::unique_ptr<TDataSet> copy(dynamic_cast<TDataSet *>(CloneComponent(source, owner)));
    if (!copy) return nullptr;
    // Closed before anything is set, so the database name, fields and filter below meet a closed
    // set and the caller gets one whatever state the source was in.
    copy->Close();
    if (auto *nested = dynamic_cast<TClientTable *>(source))
        nested->CopyFileReference(static_cast<TClientTable *>(copy.get()));
    // A name relative to the source's document is expanded by the source's owner only.
    if (auto *engineSet = dynamic_cast<TDBDataSet *>(source))
        static_cast<TDBDataSet *>(copy.get())->SetDatabaseName(engineSet->DatabaseName());
    CopyFieldsToDataSet(source, copy.get());
    QString filter;
    bool linkCondition = false;
    if (keepMasterLink && DataSetHasMasterLink(source)) {
        if (auto *query = dynamic_cast<TMyQuery *>(copy.get())) {
            query->SetParamsFromMaster(source);
        } else {
            filter = MasterLinkCondition(source);
            // Detached from the master, the copy stays on the master values written into the
            // condition, even when the master moves on.
            SetMasterSource(copy.get(), nullptr);
            linkCondition = true;
        }
    }
    AppendAnd(filter, source->Filter());
    copy->SetFilter(filter);
    copy->SetFilterOptions(source->FilterOptions());
    copy->SetFiltered(source->Filtered() || linkCondition);
    return copy.release();
}

bool IsScalarField(const TField *field)
{
    if (!field || field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup)
        return false;
    if (IsBlobFieldType(field->DataType())) return false;
    // These types pass the BLOB test above but still hold raw bytes, a cursor, an object or a
    // nested set.
    switch (field->DataType()) {
        case ftBytes:
        case ftVarBytes:
        case ftCursor:
        case ftADT:
        case ftArray:
        case ftReference:
        case ftDataSet:
            return false;
        default:
            return true;
    }
}

namespace {

// The distinct values of a data column of an unfiltered set over an SQL database, read by the
// database's distinct query one row at a time; false when the set is not such a set or the
// query cannot be built or run (the caller then walks the rows).
bool ReadDistinctBySql(TDataSet *dataSet, TField *field, QStringList &values)
{
    // A database of an SQL engine; tables kept as files are walked.
    auto *db = dynamic_cast<TDBDataSet *>(dataSet);
    // The driver stays null for a set of another class, one without a database and an unknown
    // driver name, so one test below covers all three.
    const TSqlDriver *driver =
        db && db->Database() ? FindSqlDriver(db->Database()->ResolvedDriverName()) : nullptr;
    if (!driver || driver->KeepsTableFiles()) return false;
    // The query would not see a filter the set applies to its rows, and a field that is not fkData
    // is no column of the database. Filter text alone does no harm while Filtered is off.
    if (field->FieldKind() != fkData || (dataSet->Filtered() && !dataSet->Filter().isEmpty()) ||
        dataSet->OnFilterRecord)
        return false;
    const QString sql = BuildDistinctSQL(field, true);
    if (sql.isEmpty()) return false;
    TMyQuery query;
    query.SetUniDirectional(true);
    query.SetSessionName(db->SessionName());
    query.SetDatabaseName(db->DatabaseName());
    // Rows are gathered apart, so a query that fails halfway leaves values untouched and the walk
    // that follows adds nothing twice.
    QStringList read;
    try {
        query.SetSQLText(sql);
        // The column shows its values as the set's field does (formats, OnGetText).
        TField *column = CopyFieldToDataSet(field, &query);
        if (!column) return false;
        query.Open();
        for (; !query.Eof(); query.Next()) read << column->DisplayText();
    } catch (const EDatabaseError &) {
        return false;
    }
    values << read;
    return true;
}

} // namespace

bool ReadColumnValues(TDataSet *dataSet, const QString &fieldName, bool distinct,
                      QStringList &values)
{
    if (!dataSet || !dataSet->Active()) return false;
    TField *field = dataSet->FindField(fieldName);
    if (!field) return false;
    if (distinct && ReadDistinctBySql(dataSet, field, values)) return true;
    std::unique_ptr<TDataSet> copy(CloneDataSet(dataSet, nullptr, true, true));
    if (!copy) return false;
    if (!copy->Active()) copy->Open();
    TField *column = copy->FindField(fieldName);
    if (!column) return false;
    QSet<QString> seen;
    for (copy->First(); !copy->Eof(); copy->Next()) {
        QString text = column->DisplayText();
        if (distinct) {
            // The walk compares shown texts: 1.001 and 1.002 in a format that shows both as 1.00
            // give one entry, at the place of the first.
            if (seen.contains(text)) continue;
            seen.insert(text);
        }
        values << std::move(text);
    }
    return true;
}

void ShowValueUniqueness(TField *field)
{
    if (!IsScalarField(field) || !field->DataSet()) return;
    TDataSet *source = field->DataSet();
    const QString label = field->DisplayLabel();
    const QString shown = field->DisplayText();
    if (source->IsEmpty()) {
        GetPrompter()->Inform({kMsgValueNotFound, label, shown});
        return;
    }
    std::unique_ptr<TDataSet> copy(CloneDataSet(source, nullptr, true, true));
    // The condition joins the clone's own filter, so rows already filtered out of it are not
    // counted.
    QString filter = copy->Filter();
    AppendAnd(filter, FieldEqualsCondition(field->FieldName(), field, field->Text()));
    copy->SetFilter(filter);
    copy->SetFiltered(true);
    // The time covers opening or rewinding and the count, but not the cloning.
    const long double started = PerfCounterNow();
    if (copy->Active()) {
        copy->First();
    } else {
        copy->Open();
    }
    const int count = copy->RecordCount();
    const double elapsed = double(PerfCounterNow() - started);
    if (count == 0)
        GetPrompter()->Inform({kMsgValueNotFound, label, shown});
    else
        GetPrompter()->Inform({kMsgValueCount, count, elapsed, label, shown});
}

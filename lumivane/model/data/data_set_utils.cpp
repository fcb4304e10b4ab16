/*
 * Helpers over data sets: they choose and copy fields, move values between records and parameters,
 * find a record again, write text lines, build a table like another and keep components in BLOB
 * fields. Finding a record runs in one chain: GetKeyFields picks the fields, GetKeyValues turns
 * them into names and values, and Locate searches with these. Loops over fields mostly run on the
 * list from FieldsOf, not on the data set's own collection. Parameter lists are returned as new
 * objects that the caller must free. Routines that write into fields do not start an edit or post,
 * so the caller puts the data set into edit or insert state first.
 */
#include "lumivane/model/data/data_set_utils.h"

#include "lumivane/foundation/checksums.h"
#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/guid_util.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/foundation/winver_time.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/data/data_set_clone.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/data/engine_access.h"
#include "lumivane/model/data/sql_script.h"
#include "lumivane/model/data/sql_texts.h"
#include "platform/classes/filer.h"
#include "platform/db/blob_stream.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/engine/params.h"
#include "platform/engine/session.h"
#include "platform/engine/table_file.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <memory>

namespace {

// Such fields hold parts or a nested set instead of one value, so the field choices and record
// copies below pass over them.
bool IsObjectField(const TField *field)
{
    switch (field->DataType()) {
        case ftADT:
        case ftArray:
        case ftReference:
        case ftDataSet:
            return true;
        default:
            return false;
    }
}

bool IsInternalCalc(const TField *field)
{
    return field->FieldKind() == fkInternalCalc;
}

/// The fields as a list that stays valid while fields are added to the data set.
QList<TField *> FieldsOf(const TDataSet *dataSet)
{
    QList<TField *> list;
    for (TField *field : dataSet->Fields()) list << field;
    return list;
}

} // namespace

QStringList SplitNameList(const QString &names)
{
    // A CR LF pair splits twice and leaves an empty piece, which is dropped below: "A\r\nB;;C D"
    // gives A, B and "C D", as spaces are trimmed only at the ends of a name.
    static const QRegularExpression separators(QStringLiteral("[\\r\\n,;]"));
    QStringList result;
    for (const QString &part : names.split(separators)) {
        const QString name = part.trimmed();
        if (!name.isEmpty()) result << name;
    }
    return result;
}

// ---- copying fields ------------------------------------------------------------------------------

TField *CopyFieldToDataSet(TField *field, TDataSet *dataSet)
{
    if (!field || !dataSet) return nullptr;
    // A field of the same name is reused and keeps its own settings, apart from the handler set at
    // the end.
    TField *target = dataSet->FindField(field->FieldName());
    if (!target) {
        target = dynamic_cast<TField *>(CloneComponent(field, dataSet));
        if (!target) return nullptr;
        // Owning the new field is not enough: it joins the data set's fields only here.
        target->SetDataSet(dataSet);
    }
    // Set for a reused field as well, so that both fields show their values through the same
    // handler.
    target->OnGetText = field->OnGetText;
    return target;
}

void CopyFieldsToDataSet(TDataSet *source, TDataSet *target)
{
    if (!source || !target) return;
    const QList<TField *> fields = FieldsOf(source);
    for (TField *field : fields) CopyFieldToDataSet(field, target);
}

// ---- field choices -------------------------------------------------------------------------------

QList<TField *> GetKeyFields(TDataSet *dataSet)
{
    // Index fields win when there are any, in the order of the data set's fields and not of the
    // index. Without them a key is made up from leading plain fields, and nothing guarantees that
    // such a key matches one record only.
    QList<TField *> keys;
    if (!dataSet) return keys;
    const QList<TField *> fields = FieldsOf(dataSet);
    for (TField *field : fields)
        if (dataSet->IsIndexField(field)) keys << field;
    if (!keys.isEmpty()) return keys;
    const auto plain = [](const TField *f) {
        return !f->IsBlob() && !f->Calculated() && !IsInternalCalc(f);
    };
    if (fields.size() > 1) {
        int total = 0;
        for (TField *field : fields) {
            // A field that is not plain or is too long is passed over, but the first one that
            // would overflow the total ends the search. With data sizes 100, 100, 60 and 10 the
            // first two make 200, the third would make 260, and the fourth is not tried although
            // it would fit.
            if (!plain(field) || field->Size() > 127) continue;
            if (total + field->DataSize() > 255) break;
            total += field->DataSize();
            keys << field;
        }
    } else if (fields.size() == 1 && plain(fields.first())) {
        // A sole field is taken whatever its size, as there is nothing to choose from.
        keys << fields.first();
    }
    return keys;
}

TField *FirstVisibleField(TDataSet *dataSet)
{
    if (!dataSet) return nullptr;
    for (TField *field : FieldsOf(dataSet))
        if (field->Visible()) return field;
    return nullptr;
}

TField *FindFirstDisplayField(TDataSet *dataSet, bool withCalculated)
{
    if (!dataSet) return nullptr;
    for (TField *field : FieldsOf(dataSet)) {
        // A BLOB or object field is passed over even when visible, which is where this differs
        // from FirstVisibleField.
        if (!field->Visible() || field->IsBlob() || IsObjectField(field)) continue;
        if (field->Calculated() && !withCalculated) continue;
        return field;
    }
    return nullptr;
}

// Labels need not be unique: the first match in field order wins, and case is ignored.
TField *FieldByLabel(TDataSet *dataSet, const QString &label)
{
    if (!dataSet) return nullptr;
    for (TField *field : FieldsOf(dataSet))
        if (field->DisplayLabel().compare(label, Qt::CaseInsensitive) == 0) return field;
    return nullptr;
}

QString FieldNameByLabel(TDataSet *dataSet, const QString &label)
{
    const TField *field = FieldByLabel(dataSet, label);
    return field ? field->FieldName() : QString();
}

// The result tells whether names were dropped, not whether the call succeeded; a null data set
// gives false and leaves names alone. With no field X, "A;X;B" becomes "A;B" and the result is
// true.
bool ResolveFieldNames(QList<TField *> &fields, TDataSet *dataSet, QString &names)
{
    fields.clear();
    if (!dataSet) return false;
    QStringList kept;
    bool dropped = false;
    for (const QString &name : SplitNameList(names)) {
        if (TField *field = dataSet->FindField(name)) {
            fields << field;
            kept << name;
        } else {
            dropped = true;
        }
    }
    // Rewritten only after a drop, so a list that resolves in full keeps its own separators.
    if (dropped) names = kept.join(QLatin1Char(';'));
    return dropped;
}

bool IsMemoField(const TField *field)
{
    if (!field || !field->IsBlob()) return false;
    // Either sign is enough, the field's class or its data type, once the field is known to be a
    // BLOB.
    return dynamic_cast<const TMemoField *>(field) || field->DataType() == ftMemo ||
           field->DataType() == ftFmtMemo;
}

QList<TField *> GetFieldsByType(TDataSet *dataSet, const QList<TFieldType> &types,
                                const QList<bool> &visibility)
{
    QList<TField *> list;
    if (!dataSet) return list;
    for (TField *field : FieldsOf(dataSet)) {
        // An empty visibility list matches no field, while an empty type list below matches every
        // type.
        if (!visibility.contains(field->Visible())) continue;
        // A BLOB field is also matched by its BlobType, which can differ from its data type.
        const auto *blob = dynamic_cast<const TBlobField *>(field);
        if (types.isEmpty() || types.contains(field->DataType()) ||
            (blob && types.contains(blob->BlobType())))
            list << field;
    }
    return list;
}

// A null fieldClass counts visible fields of every class.
int CountVisibleFields(TDataSet *dataSet, const TClassInfo *fieldClass)
{
    int count = 0;
    if (!dataSet) return 0;
    for (TField *field : FieldsOf(dataSet))
        if (field->Visible() && (!fieldClass || field->InheritsFrom(fieldClass))) ++count;
    return count;
}

int ListEmptyRequiredFields(TDataSet *dataSet, QString &text)
{
    QStringList labels;
    if (dataSet)
        for (TField *field : FieldsOf(dataSet))
            if (field->Required() && field->Text().isEmpty()) labels << field->DisplayLabel();
    // Written on each call, so a null data set or one with nothing missing clears the caller's
    // text.
    text = labels.join(QStringLiteral("\r\n"));
    return int(labels.size());
}

// ---- values --------------------------------------------------------------------------------------

TParams *ParamsFromFields(const QList<TField *> &fields)
{
    auto params = std::make_unique<TParams>();
    for (const TField *field : fields) {
        TParam &param = params->CreateParam(field->DataType(), field->FieldName(), ptUnknown);
        // A null field gives an empty value under the field's type, so null does not turn into 0
        // or an empty text.
        param.SetValue(field->IsNull() ? QVariant() : field->Value());
    }
    return params.release();
}

TParams *ParamsFromFieldNames(TDataSet *dataSet, const QStringList &names)
{
    QList<TField *> fields;
    // FieldByName raises for an unknown name, so a misspelt name does not silently shorten the
    // list.
    for (const QString &name : names) fields << dataSet->FieldByName(name);
    return ParamsFromFields(fields);
}

TParams *MasterLinkParams(TDataSet *dataSet)
{
    auto params = std::make_unique<TParams>();
    TDataSetLinkInfo link(dataSet);
    const std::vector<TField *> &masters = link.MasterFields();
    const std::vector<TField *> &details = link.DetailFields();
    // The walk ends at the shorter of the pair count and the master fields. For a master field
    // CustNo linked to a detail field Customer, the parameter is named Customer and holds the
    // value of CustNo.
    for (int i = 0; i < link.PairCount() && size_t(i) < masters.size(); ++i) {
        const TField *master = masters[size_t(i)];
        // A query's detail side are its parameters, named like the master fields.
        const QString name =
            size_t(i) < details.size() ? details[size_t(i)]->FieldName() : master->FieldName();
        TParam &param = params->CreateParam(master->DataType(), name, ptUnknown);
        param.SetValue(master->IsNull() ? QVariant() : master->Value());
    }
    return params.release();
}

void ClearParams(TParams *params)
{
    if (!params) return;
    // The parameters stay in the list with their names; only their values go.
    for (int i = 0; i < params->Count(); ++i) params->Items(i).Clear();
}

int ParamsToFields(TDataSet *dataSet, const TParams &params)
{
    int written = 0;
    for (int i = 0; i < params.Count(); ++i) {
        const TParam &param = params.Items(i);
        // Input parameters hold what was sent, not a result. Parameters of type ptUnknown, as
        // ParamsFromFields makes them, do pass and are written.
        if (param.ParamType() == ptInput) continue;
        TField *field = dataSet->FindField(param.Name());
        if (!field) continue;
        if (param.Value().isNull())
            field->Clear();
        else
            field->SetValue(param.Value());
        ++written;
    }
    return written;
}

int CopyRecordValues(TDataSet *dataSet, TDataSet *source)
{
    if (!dataSet || !source) return 0;
    // A stored procedure returns its results in parameters, so these stand in for the source
    // record.
    if (auto *proc = dynamic_cast<TStoredProc *>(source))
        return ParamsToFields(dataSet, proc->Params());
    int copied = 0;
    for (TField *target : FieldsOf(dataSet)) {
        TField *from = source->FindField(target->FieldName());
        // The missing field is tested first because the last test reads its type. Types must be
        // equal: an ftSmallint value is not copied into an ftInteger field. Auto-increment targets
        // keep the number given by their own table.
        if (!from || target->ReadOnly() || target->Calculated() || IsObjectField(target) ||
            target->AutoGenerateValue() == arAutoInc || from->DataType() != target->DataType())
            continue;
        target->Assign(from);
        ++copied;
    }
    return copied;
}

// ---- records as keys ----------------------------------------------------------------------------

QVariant FieldLocateValue(const TField *field)
{
    // Only a text with a quote in it changes: O'Brien becomes O''Brien. A null string reads as
    // empty text here, has no quote and so still leaves as the field's own null value below.
    if (dynamic_cast<const TStringField *>(field)) {
        QString text = field->AsString();
        if (text.contains(QLatin1Char('\'')))
            return text.replace(QLatin1Char('\''), QStringLiteral("''"));
    }
    return field->Value();
}

bool GetKeyValues(const QList<TField *> &fields, QString &names, QVariant &values, bool forClient)
{
    // Both results are emptied first, so a false return leaves no key of an earlier call behind.
    names.clear();
    values = QVariant();
    if (fields.isEmpty()) return false;
    const auto valueOf = [&](const TField *f) {
        return forClient ? FieldLocateValue(f) : f->Value();
    };
    // Locate takes a bare value for one field and an array for several: field A gives "A" and 1,
    // fields A and B give "A;B" and the array 1, 2.
    if (fields.size() == 1) {
        names = fields.first()->FieldName();
        values = valueOf(fields.first());
        return true;
    }
    QStringList list;
    QVariantList array;
    for (const TField *field : fields) {
        list << field->FieldName();
        array << valueOf(field);
    }
    names = list.join(QLatin1Char(';'));
    values = array;
    return true;
}

bool GetRecordKey(TDataSet *table, QString &names, QVariant &values)
{
    names.clear();
    values = QVariant();
    if (!table || table->IsEmpty()) return false;
    return GetKeyValues(GetKeyFields(table), names, values, IsClientTable(table));
}

bool LocateSameRecord(TDataSet *table, TDataSet *dataSet)
{
    const bool tableEmpty = table->IsEmpty();
    const bool setEmpty = dataSet->IsEmpty();
    // Two empty sets count as being on the same record; when only one is empty there is nothing to
    // match.
    if (tableEmpty && setEmpty) return true;
    if (tableEmpty || setEmpty) return false;
    QString names;
    QVariant values;
    if (!GetRecordKey(table, names, values)) return false;
    return dataSet->Locate(names, values, TLocateOptions{loCaseInsensitive});
}

bool LocateByFields(TDataSet *dataSet, const QList<TField *> &fields)
{
    QString names;
    QVariant values;
    // The values are read before the Cancel below, because the fields may belong to this very data
    // set and would lose what was typed into them.
    if (!GetKeyValues(fields, names, values, IsClientTable(dataSet))) return false;
    const TDataSetState state = dataSet->State();
    // Changes not yet posted are thrown away here, and only once a key is known.
    if (state == dsEdit || state == dsInsert || state == dsSetKey) dataSet->Cancel();
    return dataSet->Locate(names, values);
}

bool CurrentRecordExists(TDataSet *dataSet)
{
    if (!dataSet || !dataSet->Active()) return false;
    QString names;
    QVariant values;
    if (!GetKeyValues(GetKeyFields(dataSet), names, values, IsClientTable(dataSet))) return false;
    // The search runs in a copy, so the data set does not move. The key is read from the data set
    // before that, while its record is current.
    std::unique_ptr<TDataSet> copy(CloneDataSet(dataSet, nullptr, true, true));
    if (!copy) return false;
    if (!copy->Active()) copy->Open();
    return copy->Locate(names, values);
}

bool IsOtherRecord(TDataSet *dataSet, const QByteArray &bookmark)
{
    QByteArray current = dataSet->GetBookmark();
    // Bookmarks are compared byte by byte, so the one passed in must come from this same data set.
    const bool other = current != bookmark;
    dataSet->FreeBookmark(current);
    return other;
}

// ---- texts ----------------------------------------------------------------------------------------

void WriteFieldsLine(const QList<TField *> &fields, TStream &stream, bool align,
                     const QString &prefix, const QString &suffix, const QString &separator,
                     const QString &lineEnd, bool oem)
{
    // Without fields nothing is written, not even a line end.
    if (fields.isEmpty()) return;
    const QString end = lineEnd.isEmpty() ? QStringLiteral("\r\n") : lineEnd;
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const TField *field = fields[i];
        QString text = field->DisplayText();
        if (align) {
            const int mode = field->Alignment() == taRightJustify ? atRight
                             : field->Alignment() == taCenter     ? atCenter
                                                                  : atLeft;
            // Padding comes before quoting, so it lies inside the quotes and the display width
            // does not count them.
            text = AlignText(text, mode, field->DisplayWidth());
        }
        if (!prefix.isEmpty() || !suffix.isEmpty()) {
            // Equal quotes around a value: a quote inside it is doubled so it reads back.
            if (prefix == suffix) text.replace(prefix, prefix + prefix);
            text = prefix + text + suffix;
        }
        line += text;
        // The separator stands between values only; the last value is followed by the line end.
        line += i + 1 < fields.size() ? separator : end;
    }
    // The whole line is encoded at once, in code page 866 or as UTF-8 without a byte order mark.
    const QByteArray bytes = oem ? CodePageEncode(line, 866) : line.toUtf8();
    stream.WriteBuffer(bytes.constData(), bytes.size());
}

// ---- table structure -------------------------------------------------------------------------------

void CopyFieldDefs(TDataSet *source, TDataSet *target, const QStringList &names, bool all)
{
    TFieldDefs &defs = target->FieldDefs();
    defs.Clear();
    const TFieldDefs &from = source->FieldDefs();
    // Both selective branches put this suffix on a name, and the last loop takes one character off
    // again. A field named "ID_" thus passes through "ID__" and comes out as "ID_".
    const QString suffix = QStringLiteral("_");
    if (all) {
        defs = from;
    } else if (!names.isEmpty()) {
        for (const QString &line : names) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // A line reads new=old: "Code=CustNo" gives a column Code defined like CustNo. Lines
            // with no equals sign or nothing before it are passed over, as are unknown old names.
            if (eq <= 0) continue;
            const QString newName = line.left(eq).trimmed();
            const TFieldDef *old = from.Find(line.mid(eq + 1).trimmed());
            if (newName.isEmpty() || !old) continue;
            TFieldDef copy(*old);
            copy.Name = newName + suffix;
            defs.AddFieldDef(copy);
        }
    } else {
        for (TField *field : FieldsOf(source)) {
            if (!field->Visible() || field->Calculated() || field->Lookup() || IsObjectField(field))
                continue;
            const TFieldDef *old = from.Find(field->FieldName());
            if (!old) continue;
            TFieldDef copy(*old);
            copy.Name = field->FieldName() + suffix;
            defs.AddFieldDef(copy);
        }
    }
    for (int i = 0; i < defs.Count(); ++i) {
        TFieldDef &def = defs[i];
        // The new table must accept the values copied into it, so a column that numbers itself
        // becomes a plain integer and read-only marks are lifted.
        if (def.DataType == ftAutoInc) def.DataType = ftInteger;
        def.SetReadOnly(false);
        // Definitions taken over as a whole never got the suffix, so a name that ends in an
        // underscore by itself must stay as it is.
        if (!all && def.Name.endsWith(suffix)) def.Name.chop(1);
    }
}

void DropUnmatchedIndexes(TIndexDefs &indexDefs, const TFieldDefs &fieldDefs)
{
    // Walked from the end, so that a deletion shifts only entries already checked.
    for (int i = indexDefs.Count() - 1; i >= 0; --i)
        for (const QString &name : SplitFieldNames(indexDefs[i].Fields))
            if (!fieldDefs.Find(name)) {
                indexDefs.Delete(i);
                // After the deletion the index i means another entry or none, so the remaining
                // names must not be tested against it.
                break;
            }
}

void CreateTableLike(TDataSet *source, TMyTable *target, const QStringList &names, bool all)
{
    const bool wasClosed = !source->Active();
    // The field and index definitions are read from the open source.
    if (wasClosed) source->Open();
    // Covers the case that something raises; the two normal ways out close the source themselves.
    TOnFailure close([&] {
        if (wasClosed) source->Close();
    });
    CopyFieldDefs(source, target, names, all);
    TIndexDefs keys;
    source->PSGetIndexDefs(keys);
    TIndexDefs &indexes = target->IndexDefs();
    indexes.Clear();
    for (int i = 0; i < keys.Count(); ++i) {
        const TIndexDef &key = keys[i];
        // Only primary and unique indexes are carried over; plain ones are left out.
        if (key.Options.Contains(ixPrimary) || key.Options.Contains(ixUnique))
            indexes.Add(key.Name, key.Fields, key.Options);
    }
    const bool paradox = target->TableName().endsWith(QLatin1String(".db"), Qt::CaseInsensitive) ||
                         target->TableType() == ttParadox;
    // A Paradox table needs a primary key before it can have other indexes, so the first one
    // carried over is made primary.
    if (paradox && indexes.Count() > 0) {
        TIndexOptions options = indexes[0].Options;
        options.Include(ixPrimary);
        indexes[0].Options = options;
    }
    // A chosen or renamed set of fields can leave an index naming a column the new table lacks.
    DropUnmatchedIndexes(indexes, target->FieldDefs());
    target->Close();
    target->CreateTable();
    target->Open();
    // A language driver belongs to a table file, so for an SQL database the work is done.
    if (target->Database() && target->Database()->IsSQLBased()) {
        if (wasClosed) source->Close();
        return;
    }
    const QString sourceDriver = GetTableLanguageDriver(source);
    const QString sourceType = GetTableType(source);
    const QString targetType = GetTableType(target);
    QString driver = sourceDriver;
    // Between equal table types the driver is kept as it is; otherwise its counterpart for the
    // target's type is looked up, and an empty answer leaves the target's own driver.
    if (!sourceDriver.isEmpty() && sourceType != targetType)
        driver = MapLanguageDriver(sourceType, sourceDriver, targetType);
    if (!driver.isEmpty() &&
        GetTableLanguageDriver(target).compare(driver, Qt::CaseInsensitive) != 0) {
        SetTableLanguageDriver(target, driver);
        // Opened again so that the target is open on return here as on the other paths.
        target->Open();
    }
    if (wasClosed) source->Close();
}

// Each line pairs a target column with the source field of the same name as target=source, the
// form in which CopyFieldDefs reads its names.
void FieldMappingList(TDataSet *source, TDataSet *target, TStrings *list)
{
    list->Clear();
    target->UpdateFieldDefs();
    const TFieldDefs &defs = target->FieldDefs();
    for (int i = 0; i < defs.Count(); ++i) {
        const TField *field = source->FindField(defs[i].Name);
        if (!field || !field->Visible() || field->Calculated() || IsObjectField(field)) continue;
        list->Add(QStringLiteral("%1=%2").arg(defs[i].Name, field->FieldName()));
    }
}

// ---- other ----------------------------------------------------------------------------------------

// ---- components in BLOB fields ---------------------------------------------------------------------

TComponent *ReadComponentFromBlob(TField *field, TComponent *owner, TComponent *parent)
{
    auto *blob = dynamic_cast<TBlobField *>(field);
    if (!blob || blob->IsNull()) return nullptr;
    TBlobStream stream(blob, bmRead);
    TComponent *component = nullptr;
    {
        // The reader lives in its own block, so it is gone before the component may change owners
        // below.
        TReader reader(&stream);
        reader.SetOwner(owner);
        reader.SetParent(parent);
        component = reader.ReadRootComponent(nullptr);
    }
    // The root is handed to the owner if reading did not already do so. Without an owner the
    // caller must free it.
    if (owner && component && component->Owner() != owner) owner->InsertComponent(component);
    return component;
}

void WriteComponentToBlob(TField *field, TComponent *instance)
{
    auto *blob = dynamic_cast<TBlobField *>(field);
    if (!blob) return;
    if (!instance) {
        blob->Clear();
        return;
    }
    TBlobStream stream(blob, bmWrite);
    WriteComponentToStream(&stream, instance);
    // Commit comes last, so it is not reached when writing the component raises.
    stream.Commit();
}

void DeleteAllRecords(TDataSet *dataSet)
{
    const bool wasClosed = !dataSet->Active();
    if (wasClosed) dataSet->Open();
    // Starting anywhere else would leave the records before that point. Delete moves on to the
    // next record by itself, so the loop needs no Next; records hidden by a filter stay.
    dataSet->First();
    while (!dataSet->IsEmpty() && !dataSet->Eof()) dataSet->Delete();
    if (wasClosed) dataSet->Close();
}

bool HasDataSet(const TDataSource *source)
{
    return source && source->DataSet();
}

void OpenOrRefresh(TDataSet *dataSet)
{
    if (!dataSet) return;
    // Opening goes through the database first, so that a failed login can be tried again; a
    // login the user gave up leaves the data set closed without a further message.
    const auto openWithRetries = [dataSet] {
        if (auto *db = dynamic_cast<TDBDataSet *>(dataSet); db && !db->DatabaseName().isEmpty())
            if (!OpenDatabaseWithRetries(db->DatabaseName(), db->SessionName()) &&
                OpenDatabaseGivenUp())
                return false;
        // Also reached when the login failed without the user giving up, which leaves it to Open
        // to report the failure.
        dataSet->Open();
        return true;
    };
    if (!dataSet->Active()) {
        openWithRetries();
        return;
    }
    // A data set in the middle of an edit or insert is left alone, since a refresh would lose what
    // was typed.
    if (dataSet->State() != dsBrowse) return;
    // A table can reread its rows in place, whereas other sets, such as queries, are closed and
    // opened again so that they run anew.
    if (dynamic_cast<TTable *>(dataSet)) {
        dataSet->Refresh();
        return;
    }
    // Taken before closing; an empty set has no record to come back to and gives an empty mark.
    const TBookmark mark = dataSet->IsEmpty() ? TBookmark() : dataSet->GetBookmark();
    dataSet->Close();
    if (!openWithRetries()) return;
    try {
        if (!mark.isEmpty() && dataSet->BookmarkValid(mark)) dataSet->GotoBookmark(mark);
    } catch (const std::exception &) {
        // The record may be gone: the data set stays on its first record.
    }
}

// Writes a value that suits the field's type and varies between calls or with the clock.
// Auto-increment fields and types without a case keep what they hold.
void FillTestValue(TField *field)
{
    if (!field || field->DataType() == ftAutoInc) return;
    switch (field->DataType()) {
        case ftDate:
            field->SetValue(QDate::currentDate());
            return;
        case ftTime:
            field->SetAsString(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
            return;
        case ftDateTime:
            field->SetValue(QDateTime::currentDateTime());
            return;
        case ftString:
        case ftFixedChar:
        case ftWideString:
            field->SetAsString(RandomHexString(QStringLiteral("@"), field->Size()));
            return;
        case ftSmallint:
            // The upper bound is exclusive, so the values run from 0 to 32766 and fit a signed
            // 16-bit field.
            field->SetValue(int(QRandomGenerator::global()->bounded(32767)));
            return;
        case ftInteger:
        case ftLargeint:
            field->SetValue(qint64(StrCRC32(NewGuidHex())));
            return;
        case ftWord:
            // A 16-bit result runs from 0 to 65535 and fits an unsigned word; the int carries it
            // without a change of sign.
            field->SetValue(int(StrXorFold16(NewGuidHex())));
            return;
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftFMTBcd:
            field->SetValue(double(PerfCounterNow()));
            return;
        default:
            return;
    }
}

/*
 * Keeps a table's rows in a shared record store and moves them between memory, packets, files and
 * a provider's cursor. CreateDataSet and LoadPacket leave a store in m_pending; otherwise
 * PrepareCursor fills it from the provider or the file. InternalOpen then takes that store over,
 * so PrepareCursor has to run first. Nested tables and clones skip m_pending and use the store of
 * their parent row or source. Edits pass through WriteThrough, which checks them locally or, while
 * updates are being applied, sends them to the provider.
 */
#include "platform/db/client_dataset.h"

#include "platform/db/data_packet.h"
#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/db/filter_expr.h"
#include "platform/classes/filer.h"
#include "platform/rtl/streams.h"

#include <QFile>
#include <QSaveFile>

TClientDataSet::TClientDataSet(TComponent *owner) : TDataSet(owner) {}

LV_PUBLISHED(TClientDataSet, TDataSet)
{
    c.Prop("FieldDefs", &Self::FieldDefsProp, &Self::SetFieldDefsProp)
        .Stored(&Self::IsFieldDefsStored);
    c.Prop("FileName", &Self::FileName, &Self::SetFileName);
    c.Prop("IndexDefs", &Self::IndexDefsProp, &Self::SetIndexDefsProp)
        .Stored(&Self::IsIndexDefsStored);
    c.Prop("IndexFieldNames", &Self::IndexFieldNames, &Self::SetIndexFieldNames);
    c.Prop("IndexName", &Self::IndexName, &Self::SetIndexName);
    c.Prop("MasterFields", &Self::MasterFields, &Self::SetMasterFields);
    c.Prop("MasterSource", &Self::MasterSource, &Self::SetMasterSource);
    c.Prop("ReadOnly", &Self::ReadOnly, &Self::SetReadOnly).Default(false);
}

void TClientDataSet::DefineProperties(TFiler *filer)
{
    TDataSet::DefineProperties(filer);
    filer->DefineBinaryProperty(
        QStringLiteral("Data"), [this](TStream *stream) { LoadFromStream(*stream); },
        [this](TStream *stream) { SaveToStream(*stream, dfBinary); }, Active());
}

TClientDataSet::~TClientDataSet()
{
    // Close runs here because InternalClose of this class can still be reached; from the base
    // destructor a virtual call would no longer get to it.
    try {
        Close();
    } catch (...) {
        // Destructors do not throw: the records go with the data set.
    }
}

void TClientDataSet::CreateDataSet()
{
    CheckInactive();
    if (m_fieldDefs.Count() == 0) {
        // Persistent data fields describe the table when no definitions were given.
        for (TField *f : Fields()) {
            if (f->FieldKind() != fkData) continue;
            TFieldDef &d =
                m_fieldDefs.Add(f->FieldName(), f->DataType(),
                                FieldTypeHasSize(f->DataType()) ? f->Size() : 0, f->Required());
            d.SetReadOnly(f->ReadOnly());
        }
    }
    if (m_fieldDefs.Count() == 0)
        DatabaseError(QStringLiteral("Field definitions are missing"), Name());
    auto store = std::make_shared<TRecordStore>();
    store->Defs = m_fieldDefs;
    m_pending = store;
    // A leftover clone source would win over m_pending in both PrepareCursor and InternalOpen, and
    // the new table would never be used.
    m_cloneSource = nullptr;
    Open();
}

void TClientDataSet::EmptyDataSet()
{
    CheckActive();
    CheckBrowseMode();
    // Clones share the store, so the views of all its users are dropped before the rows go, and
    // those still active are resynced afterwards. The loops run over a copy of the list, and the
    // cast relies on every user being a TClientDataSet.
    const std::vector<TDataSet *> users = Store()->Users;
    for (TDataSet *user : users) static_cast<TClientDataSet *>(user)->DropView();
    Store()->Clear();
    for (TDataSet *user : users)
        if (user->Active()) user->Resync();
}

void TClientDataSet::SetReadOnly(bool value)
{
    if (value == m_readOnly) return;
    // Checked before the flag changes, so if leaving edit mode raises, the old setting stays.
    if (Active()) CheckBrowseMode();
    m_readOnly = value;
    if (Active()) DataEvent(deUpdateState);
}

// Settles the field definitions and the rows before InternalOpen. The first source that applies
// wins: waiting rows, then the provider, then the file. A table with a provider therefore does not
// read its FileName here.
void TClientDataSet::PrepareCursor()
{
    if (IsNested() || m_cloneSource) return;
    if (m_pending) {
        m_fieldDefs = m_pending->Defs;
        return;
    }
    if (m_provider) {
        m_providerCursor = m_provider->OpenCursor();
        auto store = std::make_shared<TRecordStore>();
        m_providerCursor->GetFieldDefs(store->Defs.Edit());
        m_providerCursor->GetIndexDefs(m_indexDefs);
        std::vector<TCursorRow> rows;
        for (;;) {
            rows.clear();
            const int want = 4096;
            const int got = m_providerCursor->Fetch(want, rows);
            // The row key is kept with the record, because WriteThrough later passes it back to
            // the provider to identify the row.
            for (TCursorRow &r : rows) store->Add(std::move(r.Values), -1, std::move(r.RowKey));
            // A short batch marks the end. 10,000 rows arrive as 4096, 4096 and 1808; exactly 8192
            // rows need a third fetch that returns 0.
            if (got < want) break;
        }
        m_fieldDefs = store->Defs;
        m_pending = store;
        return;
    }
    if (!m_fileName.isEmpty()) {
        QFile f(m_fileName);
        if (!f.open(QIODevice::ReadOnly))
            DatabaseError(QStringLiteral("Cannot open file \"%1\"").arg(m_fileName), Name());
        const QByteArray bytes = f.readAll();
        TDataPacket packet;
        try {
            packet = IsXmlPacket(bytes) ? ReadXmlPacket(bytes) : ReadBinaryPacket(bytes);
        } catch (const EDatabaseError &e) {
            DatabaseError(QStringLiteral("%1 (file \"%2\")").arg(e.Message(), m_fileName), Name());
        }
        m_fieldDefs = packet.Store->Defs;
        m_indexDefs = packet.Indexes;
        m_pending = packet.Store;
    }
}

void TClientDataSet::InternalOpen()
{
    if (IsNested()) {
        TDataSet *parent = DataSetField()->DataSet();
        TRecordStorePtr nested = NestedStoreOf(parent->GetFieldValue(DataSetField()));
        // A parent row without a nested store still opens, as an empty table with this data set's
        // own definitions.
        if (!nested) {
            nested = std::make_shared<TRecordStore>();
            nested->Defs = m_fieldDefs;
        }
        SetStore(nested);
        return;
    }
    if (m_cloneSource) {
        // The store itself is shared, not copied, which is what lets clone and source see each
        // other's changes.
        SetStore(m_cloneSource->Store());
        return;
    }
    if (!m_pending) DatabaseError(QStringLiteral("Missing data provider or data packet"), Name());
    m_pending->Defs = m_fieldDefs;
    SetStore(m_pending);
    // Waiting rows serve one open only; the next one goes back to the provider or file unless a
    // new packet or CreateDataSet fills m_pending again.
    m_pending.reset();
}

void TClientDataSet::InternalClose()
{
    m_pending.reset();
    m_providerCursor.reset();
}

TDataSet *TClientDataSet::CreateNestedDataSet(TDataSetField *)
{
    return new TClientDataSet(nullptr);
}

qint64 TClientDataSet::AutoIncValue() const
{
    return Store() ? Store()->AutoIncValue : 0;
}

// Raises when another undeleted record has equal values in all columns of a unique or primary
// index. rec is the record being written and is skipped, so a row does not clash with itself. With
// ixCaseInsensitive, (1, "ab") clashes with (1, "AB"). Each such index scans the whole store, so
// the cost grows with the row count.
void TClientDataSet::CheckUnique(const TRecordData *rec, const TRowValues &values) const
{
    for (int i = 0; i < m_indexDefs.Count(); ++i) {
        const TIndexDef &ix = m_indexDefs[i];
        if (!ix.Options.Contains(ixUnique) && !ix.Options.Contains(ixPrimary)) continue;
        std::vector<int> cols;
        for (const QString &n : SplitFieldNames(ix.Fields)) {
            const int c = m_fieldDefs.IndexOf(n);
            if (c >= 0) cols.push_back(c);
        }
        // With no columns to compare, every record would count as equal and each post would fail.
        if (cols.empty()) continue;
        const bool ci = ix.Options.Contains(ixCaseInsensitive);
        for (const auto &other : Store()->Records) {
            if (other.get() == rec || other->Deleted) continue;
            bool same = true;
            for (int c : cols) {
                if (CompareValues(other->Values.value(c), values.value(c), ci) != 0) {
                    same = false;
                    break;
                }
            }
            if (same) DatabaseError(QStringLiteral("Key violation"), Name());
        }
    }
}

// Works in two modes. While changes are being applied, the row goes to the provider's cursor and
// nothing is checked locally. Otherwise it is an ordinary local edit: auto-increment values are
// filled in and unique keys checked, and values may be changed for the caller.
void TClientDataSet::WriteThrough(TUpdateKind kind, TRecordData *rec, TRowValues &values,
                                  QByteArray &rowKey)
{
    if (Applying()) {
        if (!m_providerCursor)
            DatabaseError(QStringLiteral("Missing data provider or data packet"), Name());
        TCursorRow newRow{values, rowKey};
        switch (kind) {
            case ukInsert:
                m_providerCursor->Insert(newRow);
                break;
            case ukModify: {
                // The provider still holds the row as it was before the logged edits. If a price
                // went from 10 to 12 to 15, the old row carries 10 and the new row 15.
                TCursorRow oldRow{rec->Original ? *rec->Original : rec->Values, rec->RowKey};
                m_providerCursor->Update(oldRow, newRow);
                break;
            }
            case ukDelete: {
                TCursorRow oldRow{rec->Original ? *rec->Original : rec->Values, rec->RowKey};
                m_providerCursor->Delete(oldRow);
                break;
            }
        }
        // Whatever the cursor changed in newRow goes back to the caller through the two reference
        // parameters.
        values = newRow.Values;
        rowKey = newRow.RowKey;
        return;
    }
    if (kind == ukDelete) return;
    TRecordStore &store = *Store();
    for (int i = 0; i < m_fieldDefs.Count() && i < values.size(); ++i) {
        if (m_fieldDefs[i].DataType != ftAutoInc) continue;
        // With the counter at 7, an explicit 12 raises it to 12 and the next blank insert gets 13;
        // an explicit 5 leaves it alone. The counter moves before CheckUnique, so an insert
        // refused there still uses up its number.
        if (values[i].isValid()) {
            store.AutoIncValue = std::max<qint64>(store.AutoIncValue, values[i].toLongLong());
        } else if (kind == ukInsert) {
            values[i] = int(++store.AutoIncValue);
        }
    }
    CheckUnique(rec, values);
}

int TClientDataSet::ApplyUpdates(int maxErrors)
{
    CheckActive();
    CheckBrowseMode();
    if (!m_provider && !OnUpdateRecord)
        DatabaseError(QStringLiteral("Missing data provider or data packet"), Name());
    // The rows may have come from a packet or file, in which case no cursor is open yet, and
    // WriteThrough raises without one.
    if (m_provider && !m_providerCursor) m_providerCursor = m_provider->OpenCursor();
    const int errors = ApplyChanges(maxErrors, OnUpdateRecord, nullptr, OnUpdateError);
    MergeChanges(true);
    return errors;
}

void TClientDataSet::AddIndex(const QString &name, const QString &fields, TIndexOptions options,
                              const QString &descFields, const QString &caseInsFields)
{
    if (Active()) CheckBrowseMode();
    // Names are checked only once definitions exist, so an index can be added before the fields
    // are known.
    for (const QString &n : SplitFieldNames(fields))
        if (m_fieldDefs.Count() > 0 && m_fieldDefs.IndexOf(n) < 0)
            DatabaseError(QStringLiteral("Field '%1' not found").arg(n), Name());
    TIndexDef &d = m_indexDefs.Add(name, fields, options);
    d.DescFields = descFields;
    d.CaseInsFields = caseInsFields;
}

void TClientDataSet::DeleteIndex(const QString &name)
{
    const int i = m_indexDefs.IndexOf(name);
    if (i < 0) DatabaseError(QStringLiteral("Index '%1' not found").arg(name), Name());
    // An open table gives up the index in use while its definition still exists.
    if (Active() && IndexName().compare(name, Qt::CaseInsensitive) == 0) SetIndexName(QString());
    m_indexDefs.Delete(i);
}

void TClientDataSet::CloneCursor(TClientDataSet *source, bool reset, bool keepSettings)
{
    if (!source) DatabaseError(QStringLiteral("Missing source dataset"), Name());
    // Checked before Close, so a source that is not open leaves this data set as it was.
    source->CheckActive();
    Close();
    m_cloneSource = source;
    m_pending.reset();
    m_fieldDefs = source->m_fieldDefs;
    m_indexDefs = source->m_indexDefs;
    m_readOnly = source->m_readOnly;
    m_logChanges = source->m_logChanges;
    // If both flags are set, reset wins. All settings are made while the table is closed, so the
    // Open below already uses them.
    if (reset) {
        SetFiltered(false);
        SetFilter(QString());
        SetIndexFieldNames(QString());
        SetMasterSource(nullptr);
    } else if (!keepSettings) {
        SetFilterOptions(source->FilterOptions());
        SetFilter(source->Filter());
        SetFiltered(source->Filtered());
        OnFilterRecord = source->OnFilterRecord;
        // Only one of the two index settings is copied, and the index name takes precedence.
        if (!source->IndexName().isEmpty())
            SetIndexName(source->IndexName());
        else
            SetIndexFieldNames(source->IndexFieldNames());
        SetMasterFields(source->MasterFields());
        SetMasterSource(source->MasterSource());
    }
    Open();
}

std::unique_ptr<TCursor> TClientDataSet::CreateCursor() const
{
    CheckActive();
    std::vector<TCursorRow> rows;
    // Deleted records stay in the store with a mark and must be left out here. The filter is not
    // consulted, so filtered-out rows are included.
    for (const auto &r : Store()->Records)
        if (!r->Deleted) rows.push_back({r->Values, r->RowKey});
    auto cursor = std::make_unique<TMemoryCursor>(m_fieldDefs, std::move(rows));
    cursor->SetTableName(m_fileName);
    cursor->SetIndexDefs(m_indexDefs);
    return cursor;
}

// --- packets ----------------------------------------------------------------------------------

void TClientDataSet::LoadPacket(const QByteArray &bytes, const QString &sourceName)
{
    TDataPacket packet;
    try {
        // Parsed into a local packet before anything is closed or replaced, so damaged bytes leave
        // the open table untouched.
        packet = IsXmlPacket(bytes) ? ReadXmlPacket(bytes) : ReadBinaryPacket(bytes);
    } catch (const EDatabaseError &e) {
        if (sourceName.isEmpty()) throw;
        DatabaseError(QStringLiteral("%1 (file \"%2\")").arg(e.Message(), sourceName), Name());
    }
    // While the table is read from a stream the packet waits for the open that follows.
    const bool streaming = InState(csReading) || InState(csLoading);
    if (!streaming) Close();
    m_cloneSource = nullptr;
    m_fieldDefs = packet.Store->Defs;
    m_indexDefs = packet.Indexes;
    m_pending = packet.Store;
    if (!streaming) Open();
}

QByteArray TClientDataSet::SavePacket(TDataPacketFormat format)
{
    CheckActive();
    CheckBrowseMode();
    // The packet writers take the structure from the store, so it first gets the current
    // definitions.
    Store()->Defs = m_fieldDefs;
    // Anything but dfBinary is written as XML, so dfXML and dfXMLUTF8 give the same result.
    return format == dfBinary ? WriteBinaryPacket(*Store(), m_indexDefs)
                              : WriteXmlPacket(*Store(), m_indexDefs);
}

void TClientDataSet::LoadFromFile(const QString &fileName)
{
    // An empty argument falls back to FileName; a name passed in is used for this call only and
    // does not change the property.
    const QString name = fileName.isEmpty() ? m_fileName : fileName;
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        DatabaseError(QStringLiteral("Cannot open file \"%1\"").arg(name), Name());
    const QByteArray bytes = f.readAll();
    LoadPacket(bytes, name);
}

void TClientDataSet::SaveToFile(const QString &fileName, TDataPacketFormat format)
{
    const QString name = fileName.isEmpty() ? m_fileName : fileName;
    if (name.isEmpty()) DatabaseError(QStringLiteral("Missing file name"), Name());
    // The name overrides only the binary format: "a.XML" with dfBinary becomes XML, while "a.cds"
    // with dfXML stays XML.
    if (name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive) && format == dfBinary)
        format = dfXML;
    const QByteArray bytes = SavePacket(format);
    // Written aside and renamed, so a failed save leaves the old file whole.
    QSaveFile f(name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        DatabaseError(QStringLiteral("Cannot create file \"%1\"").arg(name), Name());
}

void TClientDataSet::LoadFromStream(TStream &stream)
{
    // Takes everything from the current position to the end: size 100 at position 40 gives 60
    // bytes. At or past the end the array is empty and still goes to LoadPacket.
    const qint64 n = stream.Size() - stream.Position();
    QByteArray bytes(qsizetype(std::max<qint64>(n, 0)), Qt::Uninitialized);
    if (n > 0) stream.ReadBuffer(bytes.data(), n);
    LoadPacket(bytes, QString());
}

void TClientDataSet::SaveToStream(TStream &stream, TDataPacketFormat format)
{
    const QByteArray bytes = SavePacket(format);
    stream.WriteBuffer(bytes.constData(), bytes.size());
}

QString TClientDataSet::XMLData()
{
    return QString::fromUtf8(SavePacket(dfXML));
}

void TClientDataSet::SetXMLData(const QString &xml)
{
    LoadPacket(xml.toUtf8(), QString());
}

QByteArray TClientDataSet::Data()
{
    return SavePacket(dfBinary);
}

void TClientDataSet::SetData(const QByteArray &packet)
{
    LoadPacket(packet, QString());
}

#pragma once
// Rows of a data set in memory: the store that data sets, their cursor clones and nested data
// sets share. Data set implementations use it; applications go through TDataSet.

#include "platform/db/cursor.h"
#include "platform/db/field_defs.h"

#include <QMetaType>
#include <memory>
#include <unordered_map>
#include <vector>

class TDataSet;

/// One row. `Id` is unique within its store for the store's life and is what bookmarks hold.
struct TRecordData {
    quint64 Id = 0;
    TRowValues Values;
    QByteArray RowKey;
    TUpdateStatus Status = usUnmodified;
    /// The values before the first logged change (modified rows); null otherwise.
    std::unique_ptr<TRowValues> Original;
    /// Deleted while changes are logged or cached: hidden until merged, applied or undone.
    bool Deleted = false;
    /// A cached change already written to the database, waiting for CommitUpdates.
    bool Applied = false;
    /// Scratch mark of view rebuilds (see NextRecordMark).
    quint64 Mark = 0;
    /// Where a view last found this record; a hint only, checked before use.
    mutable qsizetype ViewHint = -1;
};

/// A mark no record carries yet, for passes that must visit each record once.
quint64 NextRecordMark();

/// One entry of the change log, newest last.
struct TChangeLogEntry {
    TUpdateKind Kind = ukModify;
    TRecordData *Record = nullptr;
    TRowValues Before; ///< ukModify: the values before this change
    TUpdateStatus StatusBefore = usUnmodified;
    bool HadOriginal = false;
};

/// The field definitions of a store. Stores of one structure share one set (the nested tables
/// of a field share their field's child definitions instead of a copy per row); Edit gives a
/// store a set of its own before changing it.
class TStoreFieldDefs {
public:
    TStoreFieldDefs();
    TStoreFieldDefs &operator=(const TFieldDefs &defs);
    /// Uses `defs` without copying it; null stands for no fields.
    void Share(std::shared_ptr<const TFieldDefs> defs);
    const std::shared_ptr<const TFieldDefs> &Shared() const { return m_defs; }
    /// The set, made this store's own first when another store shares it.
    TFieldDefs &Edit();

    operator const TFieldDefs &() const { return *m_defs; }
    const TFieldDefs &operator*() const { return *m_defs; }
    int Count() const { return m_defs->Count(); }
    const TFieldDef &operator[](int index) const { return (*m_defs)[index]; }
    int IndexOf(const QString &name) const { return m_defs->IndexOf(name); }

private:
    std::shared_ptr<const TFieldDefs> m_defs;
};

/// The rows of one table in natural order, with the change log and the data sets that show
/// them (a data set and its clones). Nested tables keep their own store inside a cell of the
/// parent row.
class TRecordStore {
public:
    TRecordStore() = default;
    TRecordStore(const TRecordStore &) = delete;
    TRecordStore &operator=(const TRecordStore &) = delete;

    TStoreFieldDefs Defs;
    std::vector<std::unique_ptr<TRecordData>> Records;
    std::vector<TChangeLogEntry> Log;
    std::vector<TDataSet *> Users;
    /// The last auto-increment value handed out (client data sets number new rows from it).
    qint64 AutoIncValue = 0;

    /// Adds a row at natural position `pos` (-1: at the end) and returns it. `id` 0 takes the
    /// next free id; a caller giving ids keeps them unique (and above the ones handed out).
    TRecordData *Add(TRowValues values, qsizetype pos = -1, QByteArray rowKey = {}, quint64 id = 0);
    /// Removes a row for good (the pointer dies).
    void Remove(TRecordData *rec);
    /// Removes the first `count` rows in natural order for good, with their log entries. Their
    /// value lists and keys are kept as spare rows (see TakeSpareRows) and the records
    /// themselves are used again by Add, so a window sliding over a table reuses its memory.
    void RemoveFirst(qsizetype count);
    /// The value lists and keys of rows removed by RemoveFirst and not yet taken (at most a
    /// few thousand; `most` of them where it is not negative), for a cursor to fill again
    /// (TCursor::Reuse).
    std::vector<TCursorRow> TakeSpareRows(qsizetype most = -1);
    /// `count` empty values in a spare row's list where there is one (no allocation), else in
    /// a new list: a new record's buffer.
    TRowValues NewValues(int count);
    /// An empty key in the memory of a key NewValues passed by, where there is one: a posted
    /// row's key is written into it.
    QByteArray NewKey();
    TRecordData *Find(quint64 id) const;
    qsizetype NaturalIndexOf(const TRecordData *rec) const;
    void Clear();
    /// Rebuilds the change log from the rows' statuses (one entry per changed row), for rows
    /// read from a packet. Nested stores get theirs too.
    void RebuildLogFromStatus();
    /// A deep copy (rows, statuses, nested stores); the log is not copied.
    std::shared_ptr<TRecordStore> Clone() const;

private:
    std::unique_ptr<TRecordData> newRecord();

    // Built by the first Find and kept up to date from then on: data sets that never look a
    // row up by id (a scan) do not pay for it.
    mutable std::unordered_map<quint64, TRecordData *> m_byId;
    mutable bool m_indexed = false;
    quint64 m_nextId = 1;
    std::vector<std::unique_ptr<TRecordData>> m_spareRecords;
    std::vector<TCursorRow> m_spareRows;
    std::vector<QByteArray> m_spareKeys;
};

using TRecordStorePtr = std::shared_ptr<TRecordStore>;
Q_DECLARE_METATYPE(TRecordStorePtr)

/// The nested store held by a cell of an ftDataSet field; null when the cell holds none.
TRecordStorePtr NestedStoreOf(const QVariant &cell);
QVariant NestedCell(const TRecordStorePtr &store);

#pragma once
// TCursorDataSet: a data set over a driver's cursor. Rows are fetched in blocks of
// PacketRecords as the user moves, so opening a large table reads only the first block.
// When the cursor can seek and the view shows its rows in its own order, only a window of
// MaxBlocks blocks around the current record is held: rows behind it are dropped and fetched
// again by position when the user goes back, so walking a table of millions of rows keeps a
// bounded number of rows in memory.
// Bookmarks name a row by its identity where the cursor gives rows one (their key values, a
// row id, a record number: TCursorRow::RowKey), so they hold across refreshes, filters and
// orders pushed to the cursor and writes: a row that is not held is found again where the
// source has it now (by the position the bookmark was taken at while the rows were not read
// again, else by asking the cursor where the row stands). Rows without an identity are named
// by their position; after a write or a re-read such bookmarks of rows that were dropped are
// no longer valid ("Record not found") rather than naming a row that moved.
// Edits write through to the cursor at once, or, with CachedUpdates, wait in the data set
// until ApplyUpdates writes them (OnUpdateRecord, the update object, or the cursor itself)
// and CommitUpdates clears them. With cached updates every fetched row is held.
// A Filter that the cursor can evaluate (TCursor::SetFilter) is sent to it; otherwise, and
// always for OnFilterRecord, the data set filters locally.
//
// Drivers subclass it and supply CreateCursor (tables, queries and stored procedures of the
// engine are such subclasses).

#include "platform/db/dataset.h"

#include <QHash>
#include <QSet>
#include <memory>

class TCursorDataSet : public TDataSet {
    LV_CLASS(TCursorDataSet)

public:
    explicit TCursorDataSet(TComponent *owner = nullptr);
    ~TCursorDataSet() override;

    /// Rows per fetch (at least 1; default 100).
    int PacketRecords() const { return m_packetRecords; }
    void SetPacketRecords(int value) { m_packetRecords = std::max(1, value); }
    /// Blocks of PacketRecords rows held at most while the window applies (at least 3; default 16).
    int MaxBlocks() const { return m_maxBlocks; }
    void SetMaxBlocks(int value) { m_maxBlocks = std::max(3, value); }
    /// The open cursor; nullptr while closed.
    TCursor *Cursor() const { return m_cursor.get(); }
    /// The open cursor's capabilities (all off while closed).
    TCursorCapabilities Capabilities() const;
    /// True when every row of the cursor has been fetched.
    bool AllFetched() const { return m_exhausted; }
    /// Rows fetched from the cursor so far (rows fetched again count again).
    qint64 FetchedCount() const { return m_fetched; }
    /// Rows held in memory now.
    qint64 HeldCount() const;
    /// True when the Filter is evaluated by the cursor rather than locally.
    bool FilterPushedDown() const { return m_filterPushed; }

    /// What a post checks before it writes over a row (default upWhereChanged): a row that
    /// another user changed meanwhile is not overwritten.
    TUpdateMode UpdateMode() const { return m_updateMode; }
    void SetUpdateMode(TUpdateMode value);

    /// Refuses edits even when the cursor could write.
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool value) { m_readOnly = value; }

    /// While on, a posted new row is written without finding its place in the source's order
    /// (which counts the rows before it, each time); the data set holds at most its window of
    /// rows meanwhile and reads it again once when switched off. For copies of many rows.
    bool BulkInsert() const { return m_bulkInsert; }
    void SetBulkInsert(bool value);

    bool CachedUpdates() const { return m_cachedUpdates; }
    /// Switching off with pending updates cancels them.
    void SetCachedUpdates(bool value);
    /// Writes the cached changes; raises at the first failure (the cache keeps every change that
    /// was not written). The written changes stay marked until CommitUpdates.
    void ApplyUpdates();
    /// Forgets the cached changes that were written.
    void CommitUpdates();
    /// Undoes every cached change.
    void CancelUpdates() { UndoAllChanges(); }
    TDataSetUpdateObject *UpdateObject() const { return m_updateObject; }
    /// The data set forgets the update object when that is freed.
    void SetUpdateObject(TDataSetUpdateObject *value);
    TUpdateRecordEvent OnUpdateRecord;
    TUpdateErrorEvent OnUpdateError;

    QString PSGetTableName() const override;
    void PSStartTransaction() override;
    void PSEndTransaction(bool commit) override;
    bool PSInTransaction() const override;

protected:
    void Notification(TComponent *component, TOperation operation) override;
    /// A new open cursor for the data set's current settings; raises EDatabaseError on failure.
    virtual std::unique_ptr<TCursor> CreateCursor() = 0;

    void PrepareCursor() override;
    void InternalOpen() override;
    void InternalClose() override;
    bool FetchMore() override;
    qint64 SourceRecordCount() const override;
    void InternalRefresh() override;
    bool GetCanModify() const override;
    bool TracksChanges() const override { return m_cachedUpdates; }
    void WriteThrough(TUpdateKind kind, TRecordData *rec, TRowValues &values,
                      QByteArray &rowKey) override;
    /// Locks the row at the cursor (where the driver locks rows) and reads it again: a row
    /// that is gone or that another user changed is not edited (the record takes the values
    /// read, and the edit fails with the engine's error).
    void InternalEdit(TRecordData *rec) override;
    void InternalEditEnd() override;
    /// The current row keeps its place: the engine counts the rows ordered before it in the
    /// new order, and the window opens there (no rows are read to find it).
    bool ApplyNativeOrder(const std::vector<TSortKey> &keys) override;
    void PlaceAfterReorder() override;
    bool ApplyNativeFilter(const TFilterNode *node, TFilterOptions options) override;
    qint64 FindSourceRow(const TFilterNode &condition, TFilterOptions options,
                         const TRecordData *after, bool backwards) override;
    bool ApplyNativeRange(const TIndexRange *range) override;
    bool SeekSource(qint64 position) override;
    qsizetype TrimView(qsizetype pinned) override;
    TBookmark BookmarkOf(const TRecordData *rec) const override;
    TRecordData *HeldRecordOf(const TBookmark &bookmark) const override;
    bool SeekBookmark(const TBookmark &bookmark) override;
    bool SourceHasBookmark(const TBookmark &bookmark) const override;
    qint64 SourcePositionOf(const TBookmark &bookmark) const override;
    /// Asks the cursor where a held row stands (the current one, else the row the view was
    /// opened at) and moves the view's positions to it.
    qint64 PlaceView() override;
    void DoAfterPost() override;

private:
    void Reload();
    /// Drops every held row; the next fetch reads source row `base` (seeking there when asked).
    void Restart(qint64 base, bool seek = true);
    /// Drops every held row and holds `row` alone, the cursor reading on after it without
    /// counting the rows before it (the view's place is learnt when asked); false when the
    /// cursor cannot.
    bool OpenAtRow(TCursorRow row);
    bool Windowed() const;
    quint64 IdFor(qint64 position) const;
    bool PlaceCurrent();
    void FollowWrittenRow(const TCursorRow &row, bool inserted);
    /// Fetches the row at source position `position` into the view; false past the end.
    bool FetchPosition(qint64 position);
    bool HasPositionalRow(quint64 id) const;
    /// Where the row with `key` stands in the source now: a position remembered in this
    /// generation, else the cursor's answer (kept for the generation); -1 when not known,
    /// TCursor::kRowNotInResult when the source no longer has it.
    qint64 PositionOfKey(const QByteArray &key) const;
    /// The held record with `key`; nullptr when none is held.
    TRecordData *HeldRecordByKey(const QByteArray &key) const;

    std::unique_ptr<TCursor> m_cursor;
    std::vector<TCursorRow> m_block; // the rows of one fetch
    int m_packetRecords = 100;
    int m_maxBlocks = 16;
    // Rows the next fetch reads at most when it begins a new place (0: a whole block): a
    // screen's worth where the place is shown from its first row on.
    int m_firstFetchRows = 0;
    bool m_exhausted = false;
    bool m_seekPending = false; // the cursor goes to m_nextPos when rows are next read
    qint64 m_fetched = 0;
    qint64 m_nextPos = 0;     // source row of the next fetched row
    qint64 m_highestPos = -1; // highest source row fetched in this generation
    quint64 m_generation = 0; // bumped when source rows may have moved
    bool m_readOnly = false;
    TUpdateMode m_updateMode = upWhereChanged;
    bool m_cachedUpdates = false;
    bool m_filterPushed = false;
    bool m_rangePushed = false;
    bool m_placeAfterPost = false; // a posted row may stand elsewhere in the source
    bool m_bulkInsert = false;
    bool m_bulkWritten = false; // rows were posted in bulk: the window is read again at the end
    QSet<QByteArray> m_insertedKeys; // rows posted here that the source may deliver again
    // Keys of a bulk insert's rows, put into m_insertedKeys only when rows are read again.
    std::vector<QByteArray> m_bulkKeys;
    std::unique_ptr<TCursorRow> m_reorderedRow; // the current row while a new order is applied
    TCursorRow m_openedRow;     // the row OpenAtRow opened at, while the view's place is not known
    qint64 m_openedRowPos = -1; // its position among the view's rows
    bool m_placeLost = false;   // PlaceView found no row: the view starts at the first row again
    TDataSetUpdateObject *m_updateObject = nullptr;
    // Where rows named by identity stand in the source in generation m_positionsGeneration:
    // noted as their bookmarks are handed out and as the cursor is asked.
    mutable QHash<QByteArray, qint64> m_keyPositions;
    mutable quint64 m_positionsGeneration = 0;
    // The held records by key (their ids), rebuilt when the held rows changed.
    mutable QHash<QByteArray, quint64> m_heldKeys;
    mutable qint64 m_heldKeysStamp[4] = {-1, -1, -1, -1};
};

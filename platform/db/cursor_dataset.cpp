#include "platform/db/cursor_dataset.h"

#include "platform/db/fields.h"

#include <algorithm>
#include <limits>

namespace {

// Ids of rows fetched by position: a flag bit, the generation and the source row, so that a
// row fetched again in the same generation gets its old id (and bookmark) back. Other ids
// (rows inserted here, rows of cached updates) come from the store's counter, far below.
constexpr quint64 kPositionalId = quint64(1) << 62;
constexpr int kGenerationShift = 40;
constexpr quint64 kPositionMask = (quint64(1) << kGenerationShift) - 1;
constexpr quint64 kGenerationMask = (quint64(1) << (62 - kGenerationShift)) - 1;

// The rows of a screen of a grid, about: the first block read at a new place shown from its
// first row on (a new order, a filter or a refresh from the first row, a jump forward). A place
// shown from further on (stepping back, the last rows) reads whole blocks.
constexpr int kScreenRows = 32;

} // namespace

TCursorDataSet::TCursorDataSet(TComponent *owner) : TDataSet(owner) {}

LV_PUBLISHED(TCursorDataSet, TDataSet)
{
    c.Prop("ReadOnly", &Self::ReadOnly, &Self::SetReadOnly).Default(false);
    c.Prop("CachedUpdates", &Self::CachedUpdates, &Self::SetCachedUpdates).Default(false);
    c.Prop("UpdateObject", &Self::UpdateObject, &Self::SetUpdateObject);
}

void TCursorDataSet::SetUpdateObject(TDataSetUpdateObject *value)
{
    if (value == m_updateObject) return;
    if (m_updateObject) m_updateObject->RemoveFreeNotification(this);
    m_updateObject = value;
    if (value) value->FreeNotification(this);
}

void TCursorDataSet::Notification(TComponent *component, TOperation operation)
{
    TDataSet::Notification(component, operation);
    if (operation == opRemove && component == m_updateObject) m_updateObject = nullptr;
}

TCursorDataSet::~TCursorDataSet()
{
    try {
        Close();
    } catch (...) {
        // Destructors do not throw: a cursor that fails to close is dropped.
    }
}

TCursorCapabilities TCursorDataSet::Capabilities() const
{
    return m_cursor ? m_cursor->Capabilities() : TCursorCapabilities();
}

qint64 TCursorDataSet::HeldCount() const
{
    return Store() ? qint64(Store()->Records.size()) : 0;
}

void TCursorDataSet::PrepareCursor()
{
    m_cursor = CreateCursor();
    if (!m_cursor) DatabaseError(QStringLiteral("Missing data provider or data packet"), Name());
    m_cursor->SetUpdateMode(m_updateMode);
    m_cursor->GetFieldDefs(m_fieldDefs);
    m_cursor->GetIndexDefs(m_indexDefs);
}

void TCursorDataSet::InternalOpen()
{
    auto store = std::make_shared<TRecordStore>();
    store->Defs = m_fieldDefs;
    SetStore(store);
    m_exhausted = false;
    m_fetched = 0;
    m_nextPos = 0;
    m_highestPos = -1;
    m_filterPushed = false;
    m_rangePushed = false;
    ++m_generation;
}

void TCursorDataSet::InternalClose()
{
    m_firstFetchRows = 0;
    m_cursor.reset();
    m_block = {};
    m_exhausted = false;
    m_fetched = 0;
    m_filterPushed = false;
    m_rangePushed = false;
}

quint64 TCursorDataSet::IdFor(qint64 position) const
{
    return kPositionalId | ((m_generation & kGenerationMask) << kGenerationShift) |
           (quint64(position) & kPositionMask);
}

bool TCursorDataSet::Windowed() const
{
    return m_cursor && m_cursor->Capabilities().CanSeek && !m_cachedUpdates && ViewIsSourceOrder();
}

bool TCursorDataSet::FetchMore()
{
    if (!m_cursor || m_exhausted) return false;
    std::vector<TCursorRow> &rows = m_block; // kept between fetches: no large allocation per block
    rows.clear();
    TRecordStore &store = *Store();
    // A new place shown from its first row: the first block holds what the controls show, at
    // least a screen's worth, so that those rows come without a whole block read behind them;
    // the blocks after it are whole, read on by the same statement.
    const int wanted =
        m_firstFetchRows > 0 && store.Records.empty()
            ? std::min(m_packetRecords, std::max(ActiveBufferCount(), m_firstFetchRows))
            : m_packetRecords;
    // The rows the window dropped are filled again rather than allocated anew; in a bulk
    // insert those the block does not need stay for the new records.
    m_cursor->Reuse(store.TakeSpareRows(m_bulkInsert ? wanted : -1));
    // Rows posted in bulk are looked for only now that rows are read again.
    if (!m_bulkKeys.empty()) {
        m_insertedKeys.reserve(m_insertedKeys.size() + qsizetype(m_bulkKeys.size()));
        for (QByteArray &key : m_bulkKeys) m_insertedKeys.insert(std::move(key));
        m_bulkKeys.clear();
    }
    m_firstFetchRows = 0;
    if (m_seekPending) {
        m_seekPending = false;
        m_cursor->Seek(m_nextPos);
    }
    const int got = m_cursor->Fetch(wanted, rows);
    if (got < wanted) m_exhausted = true;
    m_fetched += got;
    const int width = m_fieldDefs.Count();
    for (TCursorRow &r : rows) {
        m_highestPos = std::max(m_highestPos, m_nextPos);
        const quint64 id = IdFor(m_nextPos++);
        // A row posted here is shown where it was posted; the source's copy is not shown twice.
        if (!m_insertedKeys.isEmpty() && !r.RowKey.isEmpty() && m_insertedKeys.remove(r.RowKey))
            continue;
        if (r.Values.size() != width) r.Values.resize(width);
        AppendToView(store.Add(std::move(r.Values), -1, std::move(r.RowKey), id));
    }
    rows.clear();
    return got > 0;
}

qint64 TCursorDataSet::SourceRecordCount() const
{
    if (!m_cursor || !m_cursor->Capabilities().CountIsCheap) return -1;
    if (Store() && !Store()->Log.empty()) return -1; // cached changes make the source count wrong
    return m_cursor->RecordCount();
}

void TCursorDataSet::Restart(qint64 base, bool seek)
{
    if (ViewUnplaced()) {
        // The rows held were numbered from a place not known: none of them is at `base` now.
        ++m_generation;
        m_highestPos = -1;
    }
    m_openedRow = {};
    m_openedRowPos = -1;
    for (TDataSet *user : std::vector<TDataSet *>(Store()->Users))
        if (user != this) static_cast<TCursorDataSet *>(user)->DropView();
    RestartView(base);
    // The rows go as the window drops them: their memory serves the rows fetched next.
    Store()->Log.clear();
    Store()->RemoveFirst(qsizetype(Store()->Records.size()));
    m_insertedKeys.clear();
    m_bulkKeys.clear();
    m_exhausted = false;
    m_nextPos = base;
    m_firstFetchRows = 0;
    m_seekPending = false;
    if (seek) m_cursor->Seek(base);
}

bool TCursorDataSet::OpenAtRow(TCursorRow row)
{
    if (!m_cursor || !m_cursor->SeekToRow(row, false)) return false;
    Restart(0, false);
    RestartViewUnplaced();
    // A new generation: the rows fetched from here on are numbered from a place of their own.
    ++m_generation;
    m_nextPos = ViewBase();
    m_highestPos = m_nextPos;
    m_openedRow = row;
    m_openedRowPos = m_nextPos;
    row.Values.resize(m_fieldDefs.Count());
    AppendToView(
        Store()->Add(std::move(row.Values), -1, std::move(row.RowKey), IdFor(m_nextPos++)));
    return true;
}

qint64 TCursorDataSet::PlaceView()
{
    m_placeLost = false;
    if (!m_cursor) return -1;
    // The current row where it was fetched here, else the row the view was opened at.
    std::vector<std::pair<TCursorRow, qint64>> rows;
    if (const TRecordData *rec = CurrentRecord();
        rec && !rec->RowKey.isEmpty() && HasPositionalRow(rec->Id))
        rows.push_back({TCursorRow{rec->Values, rec->RowKey}, qint64(rec->Id & kPositionMask)});
    if (m_openedRowPos >= 0) rows.push_back({m_openedRow, m_openedRowPos});
    for (const auto &[row, at] : rows) {
        const qint64 pos = m_cursor->PositionOf(row);
        if (pos < 0) continue;
        const qint64 shift = pos - at;
        m_nextPos += shift;
        // Rows fetched from here on are named by their real places.
        ++m_generation;
        m_highestPos = -1;
        m_openedRow = {};
        m_openedRowPos = -1;
        return ViewBase() + shift;
    }
    // Every row that named the place is gone (another user deleted them): the view starts at
    // the first row again.
    m_openedRow = {};
    m_openedRowPos = -1;
    if (State() != dsBrowse || !Store()->Log.empty()) {
        // Rows are held that must stay (an edit): they are taken for the first rows.
        m_nextPos -= ViewBase();
        ++m_generation;
        m_highestPos = -1;
        return 0;
    }
    ++m_generation;
    Restart(0);
    m_placeLost = true;
    SetViewIndex(0);
    return -1;
}

void TCursorDataSet::Reload()
{
    // The cursor was restarted (refresh, new order or filter): rows may stand elsewhere now.
    ++m_generation;
    m_highestPos = -1;
    Restart(0, false);
    m_firstFetchRows = kScreenRows;
}

void TCursorDataSet::InternalRefresh()
{
    if (!m_cursor) return;
    if (UpdatesPending())
        DatabaseError(QStringLiteral("Cannot refresh while updates are pending"), Name());
    KnowViewBase(); // the rows are read again from the place of the first one held
    const qint64 base = ViewBase();
    m_bulkWritten = false; // the rows posted in bulk are read with the others
    m_cursor->Refresh();
    Reload();
    if (base > 0) Restart(base); // the current record is looked for where it was
}

bool TCursorDataSet::SeekSource(qint64 position)
{
    if (!m_cursor || State() == dsEdit || State() == dsInsert) return false;
    if (Store() && !Store()->Log.empty()) return false; // cached changes are never dropped
    constexpr qint64 kEnd = std::numeric_limits<qint64>::max();
    if (ViewUnplaced() && position != 0 && position != kEnd &&
        (position < ViewBase() ||
         position >= ViewBase() + ViewCount() + 2 * qint64(m_packetRecords))) {
        // A row away from the held ones is found by its place: the held rows' place is learnt.
        const qint64 before = ViewBase();
        KnowViewBase();
        if (m_placeLost) return true;
        position += ViewBase() - before;
    }
    const qint64 heldEnd = ViewBase() + ViewCount();
    qint64 base;
    bool lastRows = false; // the last rows are wanted, shown from the end
    if (position < ViewBase()) {
        // Going back: the block that ends at the wanted row, so stepping back goes on from there.
        base = std::max<qint64>(0, position - m_packetRecords + 1);
    } else {
        if (!Windowed()) return false;
        // A row near the held ones is fetched on to, without asking for the count.
        if (position != kEnd && position < heldEnd + 2 * qint64(m_packetRecords)) return false;
        const qint64 count = m_cursor->Capabilities().CountIsCheap ? m_cursor->RecordCount() : -1;
        if (count < 0) return false;
        if (position >= count) position = kEnd; // past the end: the last rows
        if (position == kEnd) {
            lastRows = true;
            position = std::max<qint64>(0, count - m_packetRecords);
            // The end is near: fetching on is cheaper (unless the held rows' place is not known).
            if (position <= heldEnd && !ViewUnplaced()) return false;
        }
        base = position;
    }
    Restart(base);
    // Stepping back and going to the end show the block from its last row on.
    if (position == base && !lastRows) m_firstFetchRows = kScreenRows;
    return true;
}

qsizetype TCursorDataSet::TrimView(qsizetype pinned)
{
    const qsizetype limit = qsizetype(m_maxBlocks) * m_packetRecords;
    if (ViewCount() <= limit || State() != dsBrowse || !Windowed()) return 0;
    // Keep a block (or what the controls show) before the pinned row. Rows go about a block at
    // a time as the window fills, so that the rows fetched next reuse the memory just freed.
    const qsizetype keep = std::max<qsizetype>(m_packetRecords, ActiveBufferCount());
    const qsizetype drop = std::min(pinned - keep, ViewCount() - limit + m_packetRecords);
    if (drop <= 0) return 0;
    DropViewFront(drop);
    return drop;
}

// --- bookmarks -------------------------------------------------------------------------------

namespace {

constexpr char kKeyMark = 'k';
constexpr qsizetype kMaxKnownPositions = 1 << 16;

/// The row key a bookmark of a row with an identity holds; empty for other bookmarks.
QByteArray keyOfBookmark(const TBookmark &bookmark)
{
    if (bookmark.size() < 2 || bookmark[0] != kKeyMark) return {};
    return QByteArray::fromHex(bookmark.sliced(1));
}

} // namespace

TBookmark TCursorDataSet::BookmarkOf(const TRecordData *rec) const
{
    if (rec->RowKey.isEmpty()) return TDataSet::BookmarkOf(rec);
    // A row fetched by position in this generation: its place is noted, so going back to it
    // later costs a seek rather than a question to the engine.
    if ((rec->Id & kPositionalId) && HasPositionalRow(rec->Id) && ViewIsSourceOrder() &&
        !ViewUnplaced()) {
        if (m_positionsGeneration != m_generation) {
            m_keyPositions.clear();
            m_positionsGeneration = m_generation;
        }
        if (m_keyPositions.size() >= kMaxKnownPositions) m_keyPositions.clear();
        m_keyPositions.insert(rec->RowKey, qint64(rec->Id & kPositionMask));
    }
    return kKeyMark + rec->RowKey.toHex();
}

TRecordData *TCursorDataSet::HeldRecordOf(const TBookmark &bookmark) const
{
    if (bookmark.startsWith(kKeyMark)) return HeldRecordByKey(keyOfBookmark(bookmark));
    return TDataSet::HeldRecordOf(bookmark);
}

TRecordData *TCursorDataSet::HeldRecordByKey(const QByteArray &key) const
{
    if (key.isEmpty() || !Store()) return nullptr;
    if (TRecordData *cur = CurrentRecord(); cur && cur->RowKey == key) return cur;
    const TRecordStore &store = *Store();
    // The rows held change as rows are fetched, dropped, written or read again.
    const qint64 stamp[4] = {qint64(m_generation), m_fetched, qint64(store.Records.size()),
                             ViewBase()};
    if (!std::equal(std::begin(stamp), std::end(stamp), std::begin(m_heldKeysStamp))) {
        m_heldKeys.clear();
        m_heldKeys.reserve(qsizetype(store.Records.size()));
        for (const auto &r : store.Records)
            if (!r->RowKey.isEmpty()) m_heldKeys.insert(r->RowKey, r->Id);
        std::copy(std::begin(stamp), std::end(stamp), std::begin(m_heldKeysStamp));
    }
    const auto it = m_heldKeys.constFind(key);
    if (it == m_heldKeys.cend()) return nullptr;
    TRecordData *rec = store.Find(it.value());
    return rec && rec->RowKey == key ? rec : nullptr;
}

bool TCursorDataSet::HasPositionalRow(quint64 id) const
{
    if (!m_cursor || !(id & kPositionalId)) return false;
    if (((id >> kGenerationShift) & kGenerationMask) != (m_generation & kGenerationMask))
        return false;
    return qint64(id & kPositionMask) <= m_highestPos;
}

qint64 TCursorDataSet::PositionOfKey(const QByteArray &key) const
{
    if (!m_cursor || key.isEmpty()) return -1;
    if (m_positionsGeneration != m_generation) {
        m_keyPositions.clear();
        m_positionsGeneration = m_generation;
    }
    // While the held rows' place is not known, places noted now would not match theirs.
    const bool note = !ViewUnplaced();
    if (const auto it = m_keyPositions.constFind(key); note && it != m_keyPositions.cend())
        return it.value();
    // The row is read by its key first: the cursor may need its values to place it in an
    // order of other fields, and a row that is gone is known to be gone.
    TCursorRow row{{}, key};
    qint64 pos = -1;
    if (m_cursor->Capabilities().CanRefreshRow && !m_cursor->RefreshRow(row))
        pos = TCursor::kRowNotInResult;
    else
        pos = m_cursor->PositionOf(row);
    if (pos == -1 || !note) return pos;
    if (m_keyPositions.size() >= kMaxKnownPositions) m_keyPositions.clear();
    m_keyPositions.insert(key, pos);
    return pos;
}

bool TCursorDataSet::SourceHasBookmark(const TBookmark &bookmark) const
{
    const QByteArray key = keyOfBookmark(bookmark);
    if (key.isEmpty()) {
        bool ok = false;
        const quint64 id = bookmark.toULongLong(&ok);
        return ok && HasPositionalRow(id);
    }
    if (!m_cursor) return false;
    if (!Windowed()) {
        // Every row read is held: the row is among those still to be read, or nowhere.
        auto *self = const_cast<TCursorDataSet *>(this);
        return self->SeekBookmark(bookmark);
    }
    const qint64 pos = PositionOfKey(key);
    if (pos >= 0) return true;
    if (pos == TCursor::kRowNotInResult) return false;
    return const_cast<TCursorDataSet *>(this)->SeekBookmark(bookmark);
}

qint64 TCursorDataSet::SourcePositionOf(const TBookmark &bookmark) const
{
    if (!m_cursor || !ViewIsSourceOrder()) return -1;
    KnowViewBase(); // places in the source, comparable with the held rows'
    const QByteArray key = keyOfBookmark(bookmark);
    if (!key.isEmpty()) return std::max<qint64>(-1, PositionOfKey(key));
    bool ok = false;
    const quint64 id = bookmark.toULongLong(&ok);
    return ok && HasPositionalRow(id) ? qint64(id & kPositionMask) : -1;
}

bool TCursorDataSet::FetchPosition(qint64 position)
{
    if (position >= ViewBase() + ViewCount()) {
        // Beyond the held rows: start there, unless they are near enough to fetch on.
        if (position >= ViewBase() + ViewCount() + 2 * qint64(m_packetRecords)) {
            if (State() == dsEdit || State() == dsInsert || !Store()->Log.empty()) return false;
            Restart(std::max<qint64>(0, position - m_packetRecords / 2));
        }
    } else if (position < ViewBase() && !SeekSource(position)) {
        return false;
    }
    while (ViewBase() + ViewCount() <= position)
        if (!FetchMore()) break;
    return position < ViewBase() + ViewCount();
}

bool TCursorDataSet::SeekBookmark(const TBookmark &bookmark)
{
    if (!m_cursor) return false;
    const QByteArray key = keyOfBookmark(bookmark);
    if (key.isEmpty()) {
        bool ok = false;
        const quint64 id = bookmark.toULongLong(&ok);
        if (!ok || !HasPositionalRow(id)) return false;
        return FetchPosition(qint64(id & kPositionMask)) && Store()->Find(id) != nullptr;
    }
    const auto held = [&] { return HeldRecordByKey(key) != nullptr; };
    if (!Windowed()) {
        // Every row read is held: read on until the row comes; a row held and not shown does
        // not pass the view's conditions.
        for (;;) {
            if (const TRecordData *rec = HeldRecordByKey(key)) return ViewIndexOf(rec) >= 0;
            if (!FetchMore()) return false;
        }
    }
    // A place noted in this generation is sought; else the row is read by its key and the view
    // opens at it, where the cursor can read on from a row (its place is learnt when asked).
    // A filter at the cursor may hide the row: its place is then asked for, which tells.
    const bool noted =
        !ViewUnplaced() && m_positionsGeneration == m_generation && m_keyPositions.contains(key);
    if (!noted && !m_filterPushed && State() == dsBrowse && Store()->Log.empty() &&
        m_cursor->Capabilities().CanRefreshRow) {
        TCursorRow row{{}, key};
        if (!m_cursor->RefreshRow(row)) return false;
        if (OpenAtRow(std::move(row))) return held();
    }
    KnowViewBase();
    const qint64 pos = PositionOfKey(key);
    if (pos == TCursor::kRowNotInResult) return false;
    if (pos >= 0) {
        if (FetchPosition(pos) && held()) return true;
        // Another writer moved the rows: the place noted is wrong now.
        m_keyPositions.remove(key);
        if (FetchPosition(PositionOfKey(key)) && held()) return true;
        return false;
    }
    // The cursor cannot tell where the row stands: read the rows from the start, a window at
    // a time, until it comes.
    if (State() == dsEdit || State() == dsInsert || !Store()->Log.empty()) return false;
    Restart(0);
    const qsizetype limit = qsizetype(m_maxBlocks) * m_packetRecords;
    while (!held()) {
        if (!FetchMore()) return false;
        if (ViewCount() > limit) DropViewFront(ViewCount() - limit + m_packetRecords);
    }
    return true;
}

bool TCursorDataSet::GetCanModify() const
{
    return !m_readOnly && m_cursor &&
           (m_cursor->Capabilities().CanModify ||
            (m_cachedUpdates && (OnUpdateRecord || m_updateObject)));
}

void TCursorDataSet::SetCachedUpdates(bool value)
{
    if (value == m_cachedUpdates) return;
    if (Active()) {
        CheckBrowseMode();
        if (!value && UpdatesPending()) CancelUpdates();
        // Cached changes keep every row from the first one, and filter locally.
        if (value && ViewBase() > 0) {
            Restart(0);
            First();
        }
        if (value && m_rangePushed) {
            m_cursor->SetRange(nullptr);
            m_rangePushed = false;
            Reload();
            First();
        }
        if (value && m_filterPushed) {
            m_cachedUpdates = true;
            SetFiltered(false);
            SetFiltered(true);
        }
    }
    m_cachedUpdates = value;
}

void TCursorDataSet::SetUpdateMode(TUpdateMode value)
{
    m_updateMode = value;
    if (m_cursor) m_cursor->SetUpdateMode(value);
}

void TCursorDataSet::InternalEdit(TRecordData *rec)
{
    if (m_cachedUpdates || !m_cursor) return;
    TCursorRow row{rec->Values, rec->RowKey};
    try {
        m_cursor->StartEdit(row);
    } catch (EDatabaseError &) {
        // The record shows what the other user left, and a new edit starts from it.
        bool changed = false;
        for (qsizetype i = 0; i < row.Values.size() && i < rec->Values.size(); ++i) {
            if (row.Values[i] == rec->Values[i] &&
                row.Values[i].isNull() == rec->Values[i].isNull())
                continue;
            rec->Values[i] = row.Values[i];
            changed = true;
        }
        if (changed) DataEvent(deRecordChange);
        throw;
    }
}

void TCursorDataSet::InternalEditEnd()
{
    if (m_cursor) m_cursor->EndEdit();
}

void TCursorDataSet::WriteThrough(TUpdateKind kind, TRecordData *rec, TRowValues &values,
                                  QByteArray &rowKey)
{
    if (m_cachedUpdates && !Applying()) return;
    if (!m_cursor)
        DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"), Name());
    KnowViewBase(); // the written row is placed among rows named by their places
    const TRowValues &old = rec ? (rec->Original ? *rec->Original : rec->Values) : values;
    switch (kind) {
        case ukInsert: {
            TCursorRow row{values, Store()->NewKey()};
            m_cursor->Insert(row);
            values = row.Values;
            rowKey = row.RowKey;
            if (m_bulkInsert && !Applying()) {
                // Shown where posted; the source may deliver it again further on.
                m_bulkWritten = true;
                if (!row.RowKey.isEmpty()) m_bulkKeys.push_back(row.RowKey);
            } else {
                FollowWrittenRow(row, true);
            }
            break;
        }
        case ukModify: {
            TCursorRow oldRow{old, rec->RowKey};
            TCursorRow newRow{values, rec->RowKey};
            m_cursor->Update(oldRow, newRow);
            values = newRow.Values;
            rowKey = newRow.RowKey.isEmpty() ? rec->RowKey : newRow.RowKey;
            // Only a new key, or an order of other fields, moves the row; a filter at the source
            // may hide it now.
            if (rowKey == rec->RowKey && IndexFieldNames().isEmpty() && IndexName().isEmpty() &&
                !m_filterPushed)
                return;
            FollowWrittenRow(TCursorRow{values, rowKey}, false);
            break;
        }
        case ukDelete: {
            m_cursor->Delete(TCursorRow{old, rec->RowKey});
            // The row had been fetched: the rows still to be read moved up by one.
            if (!m_exhausted && m_nextPos > 0 && m_cursor->Capabilities().CanSeek) {
                m_seekPending = false;
                m_cursor->Seek(--m_nextPos);
            }
            break;
        }
    }
    // Rows fetched from now on may stand at other positions than rows dropped before.
    ++m_generation;
    m_highestPos = -1;
}

void TCursorDataSet::FollowWrittenRow(const TCursorRow &row, bool inserted)
{
    // The data set shows the row where it was posted until PlaceCurrent moves it; the rows
    // still to be read may have moved by one, and the row itself may still lie ahead.
    m_placeAfterPost = !Applying();
    if (m_exhausted || row.RowKey.isEmpty()) return;
    const qint64 pos = m_cursor->PositionOf(row);
    if (pos == TCursor::kRowNotInResult) return;
    if (pos < 0) {
        m_insertedKeys.insert(row.RowKey); // not known where: never shown twice at least
        return;
    }
    qint64 next = inserted ? m_nextPos : m_nextPos - 1; // a moved row left the rows read
    if (pos < next)
        ++next;
    else
        m_insertedKeys.insert(row.RowKey);
    if (next != m_nextPos && m_cursor->Capabilities().CanSeek) m_cursor->Seek(m_nextPos = next);
}

bool TCursorDataSet::PlaceCurrent()
{
    // In the source's order the posted row goes where the source keeps it, as after a refresh;
    // a row the source no longer shows (a filter at the source) leaves the view.
    if (!m_cursor || m_cachedUpdates || !m_cursor->Capabilities().CanSeek || !ViewIsSourceOrder())
        return false;
    KnowViewBase();
    TRecordData *rec = CurrentRecord();
    if (!rec || rec->RowKey.isEmpty()) return false;
    qint64 pos = m_cursor->PositionOf(TCursorRow{rec->Values, rec->RowKey});
    // A row that stays where it stood keeps the window, and with it the bookmarks of the rows
    // held (a walk over marked rows edits them one by one).
    if (pos >= 0 && pos == ViewBase() + ViewIndex()) return true;
    if (pos == TCursor::kRowNotInResult) pos = ViewBase() + ViewIndex();
    if (pos < 0) return false;
    const qint64 base = std::max<qint64>(0, pos - m_packetRecords / 2);
    Restart(base);
    SetViewIndex(qsizetype(pos - base));
    return true;
}

void TCursorDataSet::SetBulkInsert(bool value)
{
    if (m_bulkInsert == value) return;
    m_bulkInsert = value;
    if (value || !m_bulkWritten) return;
    m_bulkWritten = false;
    if (Active() && State() == dsBrowse) Refresh();
}

void TCursorDataSet::DoAfterPost()
{
    // Each row posted goes in before the one posted last and moves the rows posted since the
    // window started; a restart reads nothing. A pile of an eighth of a packet weighs those
    // moves against the restarts.
    if (m_bulkInsert && m_bulkWritten && m_cursor && Windowed() &&
        HeldCount() > qint64(m_packetRecords) / 8 + 1) {
        // Start the window again at the first row; the row just posted stays current there,
        // and the cursor goes to the first row only when rows are read (alone, or with the
        // rows controls show). The window is read again once the rows are in.
        TRecordData *posted = CurrentRecord();
        if (posted && HasPositionalRow(posted->Id)) posted = nullptr; // a row read, not posted
        TRowValues values = posted ? posted->Values : TRowValues();
        QByteArray key = posted ? posted->RowKey : QByteArray();
        const quint64 id = posted ? posted->Id : 0;
        ++m_generation;
        m_highestPos = -1;
        Restart(0, false);
        m_seekPending = true;
        if (posted) {
            // Shown here: its copy in the source is passed over when rows are read.
            if (!key.isEmpty()) m_bulkKeys.push_back(key);
            AppendToView(Store()->Add(std::move(values), -1, std::move(key), id));
        }
        m_firstFetchRows = 1;
        SetViewIndex(0);
    }
    if (m_placeAfterPost) {
        m_placeAfterPost = false;
        PlaceCurrent();
    }
    TDataSet::DoAfterPost();
}

void TCursorDataSet::ApplyUpdates()
{
    CheckActive();
    if (!m_cachedUpdates) DatabaseError(QStringLiteral("Not in cached update mode"), Name());
    ApplyChanges(0, OnUpdateRecord, m_updateObject, OnUpdateError);
}

void TCursorDataSet::CommitUpdates()
{
    CheckActive();
    MergeChanges(true);
}

bool TCursorDataSet::ApplyNativeOrder(const std::vector<TSortKey> &keys)
{
    if (!m_cursor || !m_cursor->Capabilities().CanSort) return false;
    if (UpdatesPending()) return false; // cached rows would be lost by a reload
    // The current row keeps its place: the engine counts the rows ordered before it in the new
    // order, and the window opens there (no rows are read to find it).
    // PlaceAfterReorder looks for it when the data set shows the new order.
    m_reorderedRow.reset();
    if (const TRecordData *rec = CurrentRecord(); rec && !rec->RowKey.isEmpty())
        m_reorderedRow = std::make_unique<TCursorRow>(TCursorRow{rec->Values, rec->RowKey});
    if (!m_cursor->SetOrder(keys)) {
        m_reorderedRow.reset();
        return false;
    }
    Reload();
    return !keys.empty();
}

void TCursorDataSet::PlaceAfterReorder()
{
    const std::unique_ptr<TCursorRow> row = std::move(m_reorderedRow);
    if (!row || !m_cursor || !Windowed()) return;
    // The window opens at the row; the rows before it are counted only when asked for.
    if (State() == dsBrowse && OpenAtRow(*row)) {
        SetViewIndex(0);
        return;
    }
    const qint64 pos = m_cursor->PositionOf(*row);
    if (pos < 0) return;
    const qint64 base = std::max<qint64>(0, pos - m_packetRecords / 2);
    Restart(base);
    SetViewIndex(qsizetype(pos - base));
}

bool TCursorDataSet::ApplyNativeFilter(const TFilterNode *node, TFilterOptions options)
{
    if (!m_cursor) return false;
    bool took = false;
    if (node && !m_cachedUpdates && m_cursor->Capabilities().CanFilter)
        took = m_cursor->SetFilter(node, options);
    if (!took && m_filterPushed) m_cursor->SetFilter(nullptr, options);
    const bool reload = took || m_filterPushed;
    m_filterPushed = took;
    if (reload) Reload();
    return took;
}

qint64 TCursorDataSet::FindSourceRow(const TFilterNode &condition, TFilterOptions options,
                                     const TRecordData *after, bool backwards)
{
    // Only while view rows are the cursor's rows at their positions.
    if (!Windowed() || m_bulkWritten || !m_cursor->Capabilities().CanFilter) return -1;
    if (!after) return m_cursor->FindRow(condition, options, nullptr, backwards);
    if (after->RowKey.isEmpty()) return -1;
    const TCursorRow row{after->Values, after->RowKey};
    return m_cursor->FindRow(condition, options, &row, backwards);
}

bool TCursorDataSet::ApplyNativeRange(const TIndexRange *range)
{
    if (!m_cursor) return false;
    // Reloading would lose cached changes, so a range over them stays local.
    bool took = false;
    if (range && !m_cachedUpdates) took = m_cursor->SetRange(range);
    if (!took && m_rangePushed) m_cursor->SetRange(nullptr);
    const bool reload = took || m_rangePushed;
    m_rangePushed = took;
    if (reload) Reload();
    return took;
}

QString TCursorDataSet::PSGetTableName() const
{
    return m_cursor ? m_cursor->TableName() : QString();
}

void TCursorDataSet::PSStartTransaction()
{
    if (!m_cursor)
        DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"), Name());
    if (!m_cursor->InTransaction()) m_cursor->StartTransaction();
}

void TCursorDataSet::PSEndTransaction(bool commit)
{
    if (m_cursor && m_cursor->InTransaction()) m_cursor->EndTransaction(commit);
}

bool TCursorDataSet::PSInTransaction() const
{
    return m_cursor && m_cursor->InTransaction();
}

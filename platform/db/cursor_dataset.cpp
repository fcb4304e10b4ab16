#include "platform/db/cursor_dataset.h"

#include "platform/db/fields.h"

#include <limits>

namespace {

// Ids of rows fetched by position: a flag bit, the generation and the source row, so that a
// row fetched again in the same generation gets its old id (and bookmark) back. Other ids
// (rows inserted here, rows of cached updates) come from the store's counter, far below.
constexpr quint64 kPositionalId = quint64(1) << 62;
constexpr int kGenerationShift = 40;
constexpr quint64 kPositionMask = (quint64(1) << kGenerationShift) - 1;
constexpr quint64 kGenerationMask = (quint64(1) << (62 - kGenerationShift)) - 1;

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
    if (value == updateObject_) return;
    if (updateObject_) updateObject_->RemoveFreeNotification(this);
    updateObject_ = value;
    if (value) value->FreeNotification(this);
}

void TCursorDataSet::Notification(TComponent *component, TOperation operation)
{
    TDataSet::Notification(component, operation);
    if (operation == opRemove && component == updateObject_) updateObject_ = nullptr;
}

TCursorDataSet::~TCursorDataSet()
{
    try {
        Close();
    } catch (...) {}
}

TCursorCapabilities TCursorDataSet::Capabilities() const
{
    return cursor_ ? cursor_->Capabilities() : TCursorCapabilities();
}

qint64 TCursorDataSet::HeldCount() const
{
    return Store() ? qint64(Store()->Records.size()) : 0;
}

void TCursorDataSet::PrepareCursor()
{
    cursor_ = CreateCursor();
    if (!cursor_) DatabaseError(QStringLiteral("Missing data provider or data packet"), Name());
    cursor_->GetFieldDefs(fieldDefs_);
    cursor_->GetIndexDefs(indexDefs_);
}

void TCursorDataSet::InternalOpen()
{
    auto store = std::make_shared<TRecordStore>();
    store->Defs = fieldDefs_;
    SetStore(store);
    exhausted_ = false;
    fetched_ = 0;
    nextPos_ = 0;
    highestPos_ = -1;
    filterPushed_ = false;
    rangePushed_ = false;
    ++generation_;
}

void TCursorDataSet::InternalClose()
{
    cursor_.reset();
    block_ = {};
    exhausted_ = false;
    fetched_ = 0;
    filterPushed_ = false;
    rangePushed_ = false;
}

quint64 TCursorDataSet::IdFor(qint64 position) const
{
    return kPositionalId | ((generation_ & kGenerationMask) << kGenerationShift) |
           (quint64(position) & kPositionMask);
}

bool TCursorDataSet::Windowed() const
{
    return cursor_ && cursor_->Capabilities().CanSeek && !cachedUpdates_ && ViewIsSourceOrder();
}

bool TCursorDataSet::FetchMore()
{
    if (!cursor_ || exhausted_) return false;
    std::vector<TCursorRow> &rows = block_; // kept between fetches: no large allocation per block
    rows.clear();
    const int got = cursor_->Fetch(packetRecords_, rows);
    if (got < packetRecords_) exhausted_ = true;
    fetched_ += got;
    TRecordStore &store = *Store();
    const int width = fieldDefs_.Count();
    for (TCursorRow &r : rows) {
        highestPos_ = std::max(highestPos_, nextPos_);
        const quint64 id = IdFor(nextPos_++);
        // A row posted here is shown where it was posted; the source's copy is not shown twice.
        if (!insertedKeys_.isEmpty() && !r.RowKey.isEmpty() && insertedKeys_.remove(r.RowKey))
            continue;
        if (r.Values.size() != width) r.Values.resize(width);
        AppendToView(store.Add(std::move(r.Values), -1, std::move(r.RowKey), id));
    }
    rows.clear();
    return got > 0;
}

qint64 TCursorDataSet::SourceRecordCount() const
{
    if (!cursor_ || !cursor_->Capabilities().CountIsCheap) return -1;
    if (Store() && !Store()->Log.empty()) return -1; // cached changes make the source count wrong
    return cursor_->RecordCount();
}

void TCursorDataSet::Restart(qint64 base, bool seek)
{
    for (TDataSet *user : std::vector<TDataSet *>(Store()->Users))
        if (user != this) static_cast<TCursorDataSet *>(user)->DropView();
    RestartView(base);
    Store()->Clear();
    insertedKeys_.clear();
    exhausted_ = false;
    nextPos_ = base;
    if (seek) cursor_->Seek(base);
}

void TCursorDataSet::Reload()
{
    // The cursor was restarted (refresh, new order or filter): rows may stand elsewhere now.
    ++generation_;
    highestPos_ = -1;
    Restart(0, false);
}

void TCursorDataSet::InternalRefresh()
{
    if (!cursor_) return;
    if (UpdatesPending())
        DatabaseError(QStringLiteral("Cannot refresh while updates are pending"), Name());
    const qint64 base = ViewBase();
    cursor_->Refresh();
    Reload();
    if (base > 0) Restart(base); // the current record is looked for where it was
}

bool TCursorDataSet::SeekSource(qint64 position)
{
    if (!cursor_ || State() == dsEdit || State() == dsInsert) return false;
    if (Store() && !Store()->Log.empty()) return false; // cached changes are never dropped
    const qint64 heldEnd = ViewBase() + ViewCount();
    qint64 base;
    if (position < ViewBase()) {
        // Going back: the block that ends at the wanted row, so stepping back goes on from there.
        base = std::max<qint64>(0, position - packetRecords_ + 1);
    } else {
        if (!Windowed()) return false;
        const qint64 count = cursor_->Capabilities().CountIsCheap ? cursor_->RecordCount() : -1;
        if (position == std::numeric_limits<qint64>::max()) {
            if (count < 0) return false;
            position = std::max<qint64>(0, count - packetRecords_);
            if (position <= heldEnd) return false; // the end is near: fetching on is cheaper
        } else if (position < heldEnd + 2 * qint64(packetRecords_) || count < 0 ||
                   position >= count) {
            return false;
        }
        base = position;
    }
    Restart(base);
    return true;
}

qsizetype TCursorDataSet::TrimView(qsizetype pinned)
{
    const qsizetype limit = qsizetype(maxBlocks_) * packetRecords_;
    if (ViewCount() <= limit || State() != dsBrowse || !Windowed()) return 0;
    // Keep a block (or what the controls show) before the pinned row.
    const qsizetype keep = std::max<qsizetype>(packetRecords_, ActiveBufferCount());
    const qsizetype drop = pinned - keep;
    if (drop <= 0) return 0;
    DropViewFront(drop);
    return drop;
}

bool TCursorDataSet::SourceHasBookmark(quint64 id) const
{
    if (!cursor_ || !(id & kPositionalId)) return false;
    if (((id >> kGenerationShift) & kGenerationMask) != (generation_ & kGenerationMask))
        return false;
    return qint64(id & kPositionMask) <= highestPos_;
}

bool TCursorDataSet::SeekBookmark(quint64 id)
{
    if (!SourceHasBookmark(id)) return false;
    const qint64 position = qint64(id & kPositionMask);
    if (position >= ViewBase() + ViewCount()) {
        // Beyond the held rows: start there, unless they are near enough to fetch on.
        if (position >= ViewBase() + ViewCount() + 2 * qint64(packetRecords_)) {
            if (State() == dsEdit || State() == dsInsert || !Store()->Log.empty()) return false;
            Restart(position);
        }
    } else if (position < ViewBase() && !SeekSource(position)) {
        return false;
    }
    while (ViewBase() + ViewCount() <= position)
        if (!FetchMore()) break;
    return Store()->Find(id) != nullptr;
}

bool TCursorDataSet::GetCanModify() const
{
    return !readOnly_ && cursor_ &&
           (cursor_->Capabilities().CanModify ||
            (cachedUpdates_ && (OnUpdateRecord || updateObject_)));
}

void TCursorDataSet::SetCachedUpdates(bool value)
{
    if (value == cachedUpdates_) return;
    if (Active()) {
        CheckBrowseMode();
        if (!value && UpdatesPending()) CancelUpdates();
        // Cached changes keep every row from the first one, and filter locally.
        if (value && ViewBase() > 0) {
            Restart(0);
            First();
        }
        if (value && rangePushed_) {
            cursor_->SetRange(nullptr);
            rangePushed_ = false;
            Reload();
            First();
        }
        if (value && filterPushed_) {
            cachedUpdates_ = true;
            SetFiltered(false);
            SetFiltered(true);
        }
    }
    cachedUpdates_ = value;
}

void TCursorDataSet::WriteThrough(TUpdateKind kind, TRecordData *rec, TRowValues &values,
                                  QByteArray &rowKey)
{
    if (cachedUpdates_ && !Applying()) return;
    if (!cursor_)
        DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"), Name());
    const TRowValues &old = rec ? (rec->Original ? *rec->Original : rec->Values) : values;
    switch (kind) {
        case ukInsert: {
            TCursorRow row{values, {}};
            cursor_->Insert(row);
            values = row.Values;
            rowKey = row.RowKey;
            FollowWrittenRow(row, true);
            break;
        }
        case ukModify: {
            TCursorRow oldRow{old, rec->RowKey};
            TCursorRow newRow{values, rec->RowKey};
            cursor_->Update(oldRow, newRow);
            values = newRow.Values;
            rowKey = newRow.RowKey.isEmpty() ? rec->RowKey : newRow.RowKey;
            // Only a new key, or an order of other fields, moves the row; a filter at the source
            // may hide it now.
            if (rowKey == rec->RowKey && IndexFieldNames().isEmpty() && IndexName().isEmpty() &&
                !filterPushed_)
                return;
            FollowWrittenRow(TCursorRow{values, rowKey}, false);
            break;
        }
        case ukDelete: {
            cursor_->Delete(TCursorRow{old, rec->RowKey});
            // The row had been fetched: the rows still to be read moved up by one.
            if (!exhausted_ && nextPos_ > 0 && cursor_->Capabilities().CanSeek)
                cursor_->Seek(--nextPos_);
            break;
        }
    }
    // Rows fetched from now on may stand at other positions than rows dropped before.
    ++generation_;
    highestPos_ = -1;
}

void TCursorDataSet::FollowWrittenRow(const TCursorRow &row, bool inserted)
{
    // The data set shows the row where it was posted until PlaceCurrent moves it; the rows
    // still to be read may have moved by one, and the row itself may still lie ahead.
    placeAfterPost_ = !Applying();
    if (exhausted_ || row.RowKey.isEmpty()) return;
    const qint64 pos = cursor_->PositionOf(row);
    if (pos == TCursor::kRowNotInResult) return;
    if (pos < 0) {
        insertedKeys_.insert(row.RowKey); // not known where: never shown twice at least
        return;
    }
    qint64 next = inserted ? nextPos_ : nextPos_ - 1; // a moved row left the rows read
    if (pos < next)
        ++next;
    else
        insertedKeys_.insert(row.RowKey);
    if (next != nextPos_ && cursor_->Capabilities().CanSeek) cursor_->Seek(nextPos_ = next);
}

bool TCursorDataSet::PlaceCurrent()
{
    // In the source's order the posted row goes where the source keeps it, as after a refresh;
    // a row the source no longer shows (a filter at the source) leaves the view.
    if (!cursor_ || cachedUpdates_ || !cursor_->Capabilities().CanSeek || !ViewIsSourceOrder())
        return false;
    TRecordData *rec = CurrentRecord();
    if (!rec || rec->RowKey.isEmpty()) return false;
    qint64 pos = cursor_->PositionOf(TCursorRow{rec->Values, rec->RowKey});
    if (pos == TCursor::kRowNotInResult) pos = ViewBase() + ViewIndex();
    if (pos < 0) return false;
    const qint64 base = std::max<qint64>(0, pos - packetRecords_ / 2);
    Restart(base);
    SetViewIndex(qsizetype(pos - base));
    return true;
}

void TCursorDataSet::DoAfterPost()
{
    if (placeAfterPost_) {
        placeAfterPost_ = false;
        PlaceCurrent();
    }
    TDataSet::DoAfterPost();
}

void TCursorDataSet::ApplyUpdates()
{
    CheckActive();
    if (!cachedUpdates_) DatabaseError(QStringLiteral("Not in cached update mode"), Name());
    ApplyChanges(0, OnUpdateRecord, updateObject_, OnUpdateError);
}

void TCursorDataSet::CommitUpdates()
{
    CheckActive();
    MergeChanges(true);
}

bool TCursorDataSet::ApplyNativeOrder(const std::vector<TSortKey> &keys)
{
    if (!cursor_ || !cursor_->Capabilities().CanSort) return false;
    if (UpdatesPending()) return false; // cached rows would be lost by a reload
    if (!cursor_->SetOrder(keys)) return false;
    Reload();
    return !keys.empty();
}

bool TCursorDataSet::ApplyNativeFilter(const TFilterNode *node, TFilterOptions options)
{
    if (!cursor_) return false;
    bool took = false;
    if (node && !cachedUpdates_ && cursor_->Capabilities().CanFilter)
        took = cursor_->SetFilter(node, options);
    if (!took && filterPushed_) cursor_->SetFilter(nullptr, options);
    const bool reload = took || filterPushed_;
    filterPushed_ = took;
    if (reload) Reload();
    return took;
}

bool TCursorDataSet::ApplyNativeRange(const TIndexRange *range)
{
    if (!cursor_) return false;
    // Reloading would lose cached changes, so a range over them stays local.
    bool took = false;
    if (range && !cachedUpdates_) took = cursor_->SetRange(range);
    if (!took && rangePushed_) cursor_->SetRange(nullptr);
    const bool reload = took || rangePushed_;
    rangePushed_ = took;
    if (reload) Reload();
    return took;
}

QString TCursorDataSet::PSGetTableName() const
{
    return cursor_ ? cursor_->TableName() : QString();
}

void TCursorDataSet::PSStartTransaction()
{
    if (!cursor_)
        DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"), Name());
    if (!cursor_->InTransaction()) cursor_->StartTransaction();
}

void TCursorDataSet::PSEndTransaction(bool commit)
{
    if (cursor_ && cursor_->InTransaction()) cursor_->EndTransaction(commit);
}

bool TCursorDataSet::PSInTransaction() const
{
    return cursor_ && cursor_->InTransaction();
}

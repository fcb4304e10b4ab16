#pragma once
// TDataSet: the record-oriented data set with states, navigation, editing, events in the
// class library's order, bookmarks, filters, Locate/Lookup, master/detail links and change
// tracking (the change log of client data sets and cached updates of driver data sets).
//
// Rows live in a TRecordStore; a data set shows a view of them (filtered, ordered by the
// current index, limited to the detail rows of the master record). Subclasses say where rows
// come from: TClientDataSet (in memory, packets) and TCursorDataSet (a driver's cursor,
// fetched in blocks on demand).

#include "platform/db/cursor.h"
#include "platform/db/db_error.h"
#include "platform/db/field_defs.h"
#include "platform/db/field_read_check.h"
#include "platform/db/field_types.h"
#include "platform/db/record_store.h"
#include "platform/classes/component.h"
#include "platform/rtl/object.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class TDataSet;
class TDataSource;
class TDataSetField;
class TField;
class TMasterDataLink;
struct TFilterNode;

/// Bookmarks are texts, so they can be stored and compared as strings: the record's id in
/// decimal, or (driver data sets whose rows have an identity) "k" and the row's key in hex,
/// which names the same row after the rows were read again. An empty bookmark points nowhere.
using TBookmark = QByteArray;
using TBookmarkStr = QByteArray;

enum TDataEvent : int {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    dePropertyChange,
    deFieldListChange,
    deFocusControl,
    deParentScroll,
    deConnectChange,
    deReconcileError,
    deDisabledStateChange
};

enum TGetMode : int { gmCurrent, gmNext, gmPrior };

using TDataSetNotifyEvent = std::function<void(TDataSet *dataSet)>;
using TDataSetErrorEvent =
    std::function<void(TDataSet *dataSet, EDatabaseError &e, TDataAction &action)>;
using TFilterRecordEvent = std::function<void(TDataSet *dataSet, bool &accept)>;
using TUpdateRecordEvent =
    std::function<void(TDataSet *dataSet, TUpdateKind kind, TUpdateAction &action)>;
using TUpdateErrorEvent = std::function<void(TDataSet *dataSet, EDatabaseError &e, TUpdateKind kind,
                                             TUpdateAction &action)>;

/// The ordered field list of a data set.
class TFields {
public:
    int Count() const { return int(m_list.size()); }
    TField *Fields(int index) const { return m_list.at(size_t(index)); }
    TField *operator[](int index) const { return Fields(index); }
    /// nullptr when no field has that name (any case).
    TField *FindField(const QString &name) const;
    /// Raises EDatabaseError "Field 'X' not found".
    TField *FieldByName(const QString &name) const;
    /// Field by its number (1-based data position); nullptr when none.
    TField *FieldByNumber(int fieldNo) const;
    int IndexOf(const TField *field) const;
    auto begin() const { return m_list.begin(); }
    auto end() const { return m_list.end(); }

private:
    friend class TDataSet;
    friend class TField;
    /// Keeps the name index up to date after `field` was appended.
    void Appended(TField *field);
    /// Forgets the name index after a field was removed or renamed.
    void Changed() { m_indexed = false; }
    std::vector<TField *> m_list;
    // The first field of each case-folded name; built on the first look-up after a removal
    // or a rename, kept up to date as fields are appended.
    mutable QHash<QString, TField *> m_index;
    mutable bool m_indexed = false;
};

/// The update object interface of cached updates (`UpdateObject`): applies one cached change
/// of the data set's current record to the database. A component, so update objects stream
/// with the form or module that owns them.
class TDataSetUpdateObject : public TComponent {
    LV_CLASS(TDataSetUpdateObject)

public:
    explicit TDataSetUpdateObject(TComponent *owner = nullptr) : TComponent(owner) {}
    virtual void Apply(TDataSet *dataSet, TUpdateKind kind) = 0;
};

class TDataSet : public TComponent {
    LV_CLASS(TDataSet)

public:
    explicit TDataSet(TComponent *owner = nullptr);
    ~TDataSet() override;

    // Persistent fields owned by the stream's root are streamed as children of the data set.
    void GetChildren(const TGetChildProc &proc, TComponent *root) override;
    /// Opens the data set when it was streamed as active.
    void Loaded() override;

    // --- state and opening -----------------------------------------------------------------
    TDataSetState State() const { return m_state; }
    bool Active() const { return m_state != dsInactive && m_state != dsOpening; }
    void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    /// Re-reads the rows (CheckBrowseMode first); keeps the current record when it still exists.
    void Refresh();
    /// Rebuilds the view from the store and keeps the current record when it is still shown.
    void Resync();
    bool Modified() const { return m_modified; }
    bool CanModify() const;
    bool IsEmpty() const;

    // --- structure ---------------------------------------------------------------------------
    TFieldDefs &FieldDefs() { return m_fieldDefs; }
    const TFieldDefs &FieldDefs() const { return m_fieldDefs; }
    TIndexDefs &IndexDefs() { return m_indexDefs; }
    const TIndexDefs &IndexDefs() const { return m_indexDefs; }
    const TFields &Fields() const { return m_fields; }
    int FieldCount() const { return m_fields.Count(); }
    TField *FindField(const QString &name) const { return m_fields.FindField(name); }
    TField *FieldByName(const QString &name) const;
    /// Fills the field definitions from the data source without opening (no-op when done).
    void UpdateFieldDefs();
    /// True when the fields were created from the definitions at open (not persistent).
    bool DefaultFields() const { return m_defaultFields; }
    /// Fields named in a ";"-separated list; raises for a missing name.
    std::vector<TField *> GetFieldList(const QString &names) const;
    /// The value of one field, or a list of values for a ";"-separated list of names.
    QVariant FieldValues(const QString &names) const;
    void SetFieldValues(const QString &names, const QVariant &value);

    // --- navigation --------------------------------------------------------------------------
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Bof() const { return m_bof; }
    bool Eof() const { return m_eof; }
    /// 1-based position of the current record in the view; 0 when there is none (or while a
    /// new record is being inserted at the end).
    int RecNo() const;
    void SetRecNo(int value);
    /// Rows in the view. A driver data set asks its cursor when counting is cheap and there is
    /// no local filter; otherwise it fetches the remaining rows.
    int RecordCount() const;
    /// True when RecordCount answers without fetching the remaining rows (all are fetched, or
    /// the source counts them itself); views that show a position use it to decide whether
    /// to ask.
    bool RecordCountKnown() const;

    // --- editing -----------------------------------------------------------------------------
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    void CheckBrowseMode();
    /// Sends deUpdateRecord so that controls write their pending text into fields.
    void UpdateRecord();
    /// Appends (or inserts) a record with the values in field order and posts it.
    void AppendRecord(const QVariantList &values);
    void InsertRecord(const QVariantList &values);
    void ClearFields();

    // --- bookmarks ---------------------------------------------------------------------------
    TBookmark GetBookmark() const;
    /// Raises EDatabaseError "Record not found" for a bookmark not in the view.
    void GotoBookmark(const TBookmark &bookmark);
    bool BookmarkValid(const TBookmark &bookmark) const;
    /// -1, 0, 1 by position in the view (rows not held by their place in the source); an empty
    /// bookmark sorts first; 0 for both empty; a bookmark whose row is not found sorts last.
    int CompareBookmarks(const TBookmark &a, const TBookmark &b) const;
    void FreeBookmark(TBookmark &bookmark) const { bookmark.clear(); }
    TBookmarkStr Bookmark() const { return GetBookmark(); }
    void SetBookmark(const TBookmarkStr &value) { GotoBookmark(value); }

    // --- searching ---------------------------------------------------------------------------
    /// Moves to the first record whose fields (";"-separated) equal the values (one value, or a
    /// list for several fields); false (position kept) when none.
    bool Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options = {});
    /// The value(s) of `resultFields` of the first matching record, without moving; null when none.
    QVariant Lookup(const QString &keyFields, const QVariant &keyValues,
                    const QString &resultFields);
    /// Navigate among records passing the Filter / OnFilterRecord even while Filtered is off.
    bool FindFirst();
    bool FindLast();
    bool FindNext();
    bool FindPrior();
    bool Found() const { return m_found; }

    // --- filters -----------------------------------------------------------------------------
    QString Filter() const { return m_filterText; }
    /// Raises EDatabaseError for a syntax error (the old filter stays in force).
    void SetFilter(const QString &text);
    bool Filtered() const { return m_filtered; }
    void SetFiltered(bool value);
    TFilterOptions FilterOptions() const { return m_filterOptions; }
    void SetFilterOptions(TFilterOptions value);

    // --- controls ----------------------------------------------------------------------------
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }
    bool AutoCalcFields() const { return m_autoCalcFields; }
    void SetAutoCalcFields(bool value) { m_autoCalcFields = value; }

    // --- index and master/detail --------------------------------------------------------------
    QString IndexFieldNames() const { return m_indexFieldNames; }
    /// Orders the view by the ";"-separated fields (ascending, case-sensitive).
    void SetIndexFieldNames(const QString &value);
    QString IndexName() const { return m_indexName; }
    /// Orders the view by the named index definition; raises "Index 'X' not found".
    void SetIndexName(const QString &value);
    TDataSource *MasterSource() const;
    void SetMasterSource(TDataSource *source);
    QString MasterFields() const { return m_masterFields; }
    void SetMasterFields(const QString &value);
    /// The master fields and the detail fields of the link; both empty without a link.
    virtual void GetDetailLinkFields(std::vector<TField *> &masterFields,
                                     std::vector<TField *> &detailFields);
    /// True when `field` is a field of the current index.
    bool IsIndexField(const TField *field) const;

    // --- keys and ranges on the current index ----------------------------------------------------
    // A search key or range side is written through the index fields in the dsSetKey state, then
    // posted by GotoKey, GotoNearest or ApplyRange (any CheckBrowseMode posts it; Cancel drops
    // the changes). Without an index these raise "No index currently active".
    /// Enters dsSetKey with an empty search key.
    void SetKey();
    /// Enters dsSetKey keeping the previous search key.
    void EditKey();
    /// Moves to the first record whose first KeyFieldCount index fields (0: all) equal the key;
    /// false, position kept, when none.
    bool GotoKey();
    /// Moves to the first record whose index fields are at or after the key (after it with
    /// KeyExclusive); to the last record, with Eof, when every record is before it.
    void GotoNearest();
    /// Sets the key to the values (first index fields, as many as given) and does GotoKey.
    bool FindKey(const QVariantList &keyValues);
    /// Sets the key to the values and does GotoNearest.
    void FindNearest(const QVariantList &keyValues);
    /// Enter dsSetKey for the start or end of a range, emptied (Set...) or kept (Edit...).
    void SetRangeStart();
    void SetRangeEnd();
    void EditRangeStart();
    void EditRangeEnd();
    /// Limits the view to records between the range start and end over the index fields (a
    /// side stops at its first null value, so an empty side is open) and goes to the first.
    void ApplyRange();
    /// Removes the range; the current record stays current.
    void CancelRange();
    /// SetRangeStart with `startValues`, SetRangeEnd with `endValues`, ApplyRange.
    void SetRange(const QVariantList &startValues, const QVariantList &endValues);
    /// Of the key being edited (dsSetKey only): leave out records equal to it.
    bool KeyExclusive() const;
    void SetKeyExclusive(bool value);
    /// Of the key being edited (dsSetKey only): how many index fields it uses (0: all).
    int KeyFieldCount() const;
    void SetKeyFieldCount(int value);
    /// The index fields of the current order; empty without an index.
    std::vector<TField *> IndexFields() const;

    // --- change tracking (change log / cached updates) -----------------------------------------
    TUpdateStatus UpdateStatus() const;
    bool UpdatesPending() const;
    /// Changed records (inserted, modified, deleted) waiting to be merged or applied.
    int ChangeCount() const;
    TUpdateStatusSet StatusFilter() const { return m_statusFilter; }
    void SetStatusFilter(TUpdateStatusSet value);
    /// Undoes the most recent change; with `followChange` the cursor goes to its record.
    bool UndoLastChange(bool followChange);
    /// Undoes every logged change of the current record.
    void RevertRecord();
    /// The position in the change log; setting it undoes the changes made after it.
    int SavePoint() const;
    void SetSavePoint(int value);

    // --- data links --------------------------------------------------------------------------
    /// Sends an event to the data sources and their links (held back while controls are
    /// disabled, then summed up as one data set change).
    void DataEvent(TDataEvent event, const void *info = nullptr);
    /// Number of records controls may show at once (the largest BufferCount of the links).
    int ActiveBufferCount() const;
    /// For views that show several records at once (a grid's rows): makes the fields (and
    /// GetBookmark) read the record `offset` rows away from the current one in the view, without
    /// moving and without events; while inserting, the new record stands at offset 0 and the
    /// others around it. Offset 0 returns to the current record (or the edit buffer). Rows after
    /// the held ones are fetched; rows before them are not: false then, and the fields read an
    /// empty record until the next LookAtRecord(0) or move.
    bool LookAtRecord(int offset);

    // --- provider side -----------------------------------------------------------------------
    virtual QString PSGetTableName() const { return {}; }
    virtual void PSStartTransaction();
    virtual void PSEndTransaction(bool commit);
    virtual bool PSInTransaction() const { return false; }
    virtual void PSGetIndexDefs(TIndexDefs &defs) const { defs = m_indexDefs; }

    /// The value of a field in the record the data set is looking at (current record, edit
    /// buffer, record being filtered or calculated, old value...), as the data set holds it
    /// until the record or the field changes. Used by TField.
    const QVariant &GetFieldValue(const TField *field) const;
    /// Writes a field of the edit (or calc) buffer; raises when not editing. Used by TField.
    void SetFieldValue(TField *field, const QVariant &value);
    QVariant GetOldFieldValue(const TField *field) const;
    QVariant GetCurFieldValue(const TField *field) const;

    // --- events ------------------------------------------------------------------------------
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert,
        BeforeEdit, AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete,
        AfterDelete, BeforeScroll, AfterScroll, BeforeRefresh, AfterRefresh, OnNewRecord,
        OnCalcFields;
    TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;
    TFilterRecordEvent OnFilterRecord;

    // Structure management used by TField and TDataSource.
    void AddField(TField *field);
    void RemoveField(TField *field);
    void AddDataSource(TDataSource *source);
    void RemoveDataSource(TDataSource *source);
    /// The data set field of the parent this nested data set belongs to (nullptr otherwise).
    TDataSetField *DataSetField() const { return m_dataSetField; }
    void SetDataSetField(TDataSetField *field);
    /// The store this data set shows (shared with clones); null while closed.
    const TRecordStorePtr &Store() const { return m_store; }

protected:
    // What subclasses supply.
    /// Called first when opening: find the source and fill FieldDefs (and IndexDefs) from it.
    virtual void PrepareCursor() {}
    /// Fills FieldDefs when they are empty (from a file, a packet, a cursor).
    virtual void InitFieldDefs() {}
    /// Prepares the store: reads rows, or opens a cursor and reads the first block.
    virtual void InternalOpen() = 0;
    virtual void InternalClose() {}
    /// Adds more rows from the source to the store (and the view); false when there are none.
    virtual bool FetchMore() { return false; }
    /// The number of rows of the source when known cheaply (no local filter): -1 otherwise.
    virtual qint64 SourceRecordCount() const { return -1; }
    virtual void InternalRefresh();
    virtual bool GetCanModify() const { return true; }
    /// Called before the store changes on post and delete. `oldValues` is null for inserts.
    /// A driver data set writes through here (when not caching); throwing keeps the store as
    /// it was.
    /// `values` may be completed by the driver (generated keys), `rowKey` set for new rows.
    virtual void WriteThrough(TUpdateKind kind, TRecordData *rec, TRowValues &values,
                              QByteArray &rowKey);
    /// Called as Edit starts on `rec`, before its values are copied for editing: a driver data
    /// set may lock the row at its source and bring `rec` up to date; raising refuses the edit
    /// (OnEditError sees the error).
    virtual void InternalEdit(TRecordData *rec) { (void)rec; }
    /// Called when an edit that InternalEdit started ends, posted or cancelled.
    virtual void InternalEditEnd() {}
    /// True while ApplyChanges is writing cached changes (WriteThrough must write then).
    bool Applying() const { return m_applying; }
    /// Orders rows at the source; true when the source took the order (rows were reloaded).
    virtual bool ApplyNativeOrder(const std::vector<TSortKey> &keys);
    /// Called after a new order was applied and before the view is rebuilt: a source that
    /// reloaded its rows may make the row that was current before current again.
    virtual void PlaceAfterReorder() {}
    /// Limits rows at the source to a range of the current index (nullptr: no range); true when
    /// the source took it and reloaded its rows. The data set still checks every row it shows.
    virtual bool ApplyNativeRange(const TIndexRange *range);
    /// A new data set of this class for the rows of a nested data set field (nullptr: none).
    virtual TDataSet *CreateNestedDataSet(TDataSetField *field);
    /// True when changes are recorded in the store (change log or cached updates).
    virtual bool TracksChanges() const { return false; }

    // Hooks with the class library's names.
    virtual void DoBeforeOpen();
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual void DoAfterClose();
    virtual void DoBeforeInsert();
    virtual void DoAfterInsert();
    virtual void DoBeforeEdit();
    virtual void DoAfterEdit();
    virtual void DoBeforePost();
    virtual void DoAfterPost();
    virtual void DoBeforeCancel();
    virtual void DoAfterCancel();
    virtual void DoBeforeDelete();
    virtual void DoAfterDelete();
    virtual void DoBeforeScroll();
    virtual void DoAfterScroll();
    virtual void DoBeforeRefresh();
    virtual void DoAfterRefresh();
    virtual void DoOnNewRecord();
    virtual void DoOnCalcFields();
    /// Writes a field value into the buffer; subclasses hook here (field-change notification).
    virtual void SetFieldData(TField *field, const QVariant &value);

    // Helpers for subclasses.
    void SetStore(TRecordStorePtr store);
    /// Adds rows fetched by FetchMore to the view (in order, passing the view's conditions).
    void AppendToView(TRecordData *rec);
    /// Rebuilds the view (filter, order, master range) and goes to the first record.
    void RebuildViewAndFirst();
    void CheckActive() const;
    void CheckInactive() const;
    /// Creates the default fields from FieldDefs (when there are no persistent fields) and binds
    /// every field to its definition.
    void CreateFields();
    void DestroyDefaultFields();
    bool IsNested() const { return m_dataSetField != nullptr; }
    /// Forgets every row of the view (before the store drops rows wholesale).
    void DropView();
    /// Lets FetchMore be asked again after the source was restarted.
    void ResetFetch() { m_fetchedAll = false; }
    /// Called by the store's other users after they changed it.
    virtual void StoreChanged();
    /// The record the cursor is on (nullptr for none).
    TRecordData *CurrentRecord() const;
    /// Applies the change log entry backwards; used by undo and cancel-updates.
    void UndoEntry(const TChangeLogEntry &entry);
    /// Makes logged changes final (client data sets: MergeChangeLog; cached updates: commit);
    /// with `onlyApplied`, only those ApplyChanges wrote.
    void MergeChanges(bool onlyApplied = false);
    /// Undoes every logged change (CancelUpdates).
    void UndoAllChanges();
    /// Applies the pending changes through OnUpdateRecord, the update object or WriteThrough.
    /// Returns the number of errors; raises at the first error when maxErrors is 0.
    int ApplyChanges(int maxErrors, const TUpdateRecordEvent &onUpdate,
                     TDataSetUpdateObject *updateObject, const TUpdateErrorEvent &onError);
    /// Makes the given record current without events (for applying updates).
    void PositionOn(TRecordData *rec);

    // --- row windows -----------------------------------------------------------------------------
    // A driver data set may hold only a window of its source's rows. While the view shows the
    // source's rows in the source's own order (ViewIsSourceOrder), view row i is source row
    // ViewBase() + i: the subclass may drop rows from the front (TrimView) and restart the view
    // at another source row (SeekSource). RecNo counts from the source's first row.
    /// True when no local filter, local order, master range or status filter shapes the view.
    bool ViewIsSourceOrder() const;
    /// The source row of the first view row (0 unless rows were dropped from the front).
    qint64 ViewBase() const { return m_viewBase; }
    qsizetype ViewCount() const { return qsizetype(m_view.size()); }
    /// Index of the current record in the view; -1 for none.
    qsizetype ViewIndex() const { return m_cur; }
    /// Index of a record in the view; -1 when the view does not show it.
    qsizetype ViewIndexOf(const TRecordData *rec) const;
    /// Drops the first `count` view rows from the view and the store (the caller keeps the
    /// current record out of them).
    void DropViewFront(qsizetype count);
    /// Makes view row `index` current without scroll events (after the view was rebuilt).
    void SetViewIndex(qsizetype index);
    /// Forgets every view row; the next rows FetchMore adds are source rows from `base` on.
    /// The subclass clears the store and restarts its source itself.
    void RestartView(qint64 base);
    /// Forgets every view row; the next rows come from a source row whose position is not
    /// known yet (a row found by its key). ViewBase() then stands for it, and the view's rows
    /// keep their places among themselves, until something asks for source positions (RecNo,
    /// a seek, a search): KnowViewBase then asks PlaceView.
    void RestartViewUnplaced();
    /// True while the view's place in the source is not known.
    bool ViewUnplaced() const { return m_unplaced; }
    /// Learns the view's place in the source when it is not known; a no-op otherwise.
    void KnowViewBase() const;
    /// For a view restarted unplaced: the source position of its first row, the subclass moving
    /// its own positions along. -1 when it cannot tell: it has then restarted the view at the
    /// first row.
    virtual qint64 PlaceView();
    /// Restarts the source so that FetchMore next adds source row `position` (or rows near the
    /// end when `position` is past it); false when the subclass cannot or need not.
    virtual bool SeekSource(qint64 position);
    /// May drop view rows before `pinned` (a view index that must stay) and answers how many
    /// it dropped; called in browse state when no other view index is held.
    virtual qsizetype TrimView(qsizetype pinned);
    /// The bookmark of a held record: its id in decimal unless a subclass names rows otherwise.
    virtual TBookmark BookmarkOf(const TRecordData *rec) const;
    /// The held record a bookmark names; nullptr when it names none (or one not held).
    virtual TRecordData *HeldRecordOf(const TBookmark &bookmark) const;
    /// A bookmark whose row is not held: fetches the row again; true when it is in the view.
    virtual bool SeekBookmark(const TBookmark &bookmark);
    /// True when a bookmark whose row is not held still names a row of the source.
    virtual bool SourceHasBookmark(const TBookmark &bookmark) const;
    /// The source row a bookmark whose row is not held names, while the view shows the source
    /// in its own order; -1 when it is not known.
    virtual qint64 SourcePositionOf(const TBookmark &bookmark) const;
    /// Offers the bound filter (nullptr: none) to the source; true when the source filters
    /// itself (its rows are reloaded), so the expression is not evaluated locally.
    virtual bool ApplyNativeFilter(const TFilterNode *node, TFilterOptions options);
    /// The source position of the first source row (the last when `backwards`) after the
    /// row `after` (before it when `backwards`; all rows when null) that meets the condition,
    /// when the source can find it by itself; TCursor::kRowNotInResult when no row does, -1
    /// when the source cannot tell and the rows are read.
    virtual qint64 FindSourceRow(const TFilterNode &condition, TFilterOptions options,
                                 const TRecordData *after, bool backwards);

    TFieldDefs m_fieldDefs{this};
    TIndexDefs m_indexDefs{this};

private:
    friend class TDataSource;
    friend class TField;
    friend class TDataSetField;
    friend class TMasterDataLink;

    static void TellEachSource(const std::vector<TDataSource *> &sources, TDataEvent event,
                               const void *info);
    // GetFieldValue for the field at `index` of the buffers: a field reads its value here in
    // one call, as it does for every value a row passes on.
    const QVariant &ValueAt(int index, const TField *field) const
    {
        if (index < 0 || m_state == dsInactive) return s_noValue;
        if (s_fieldReadChecked) CheckFieldRead(field);
        if (index < m_dataFieldCount) {
            const TRowValues *d = m_dataPtr;
            return d && index < d->size() ? (*d)[index] : s_noValue;
        }
        const qsizetype k = index - m_dataFieldCount;
        return k < m_calcBuffer.size() ? m_calcBuffer[k] : s_noValue;
    }
    static void CheckFieldRead(const TField *field);
    friend TFieldReadCheck SetFieldReadCheck(TFieldReadCheck check);
    static inline bool s_fieldReadChecked = false;
    static inline const QVariant s_noValue;
    void SetState(TDataSetState value);
    void OpenCursor();
    void CloseCursor();
    void BeginInsertAppend(bool append);
    void CheckOperation(const std::function<void()> &op, const TDataSetErrorEvent &handler);
    void InternalPost();
    void InternalDelete();
    void CheckRequiredFields();
    void LoadBuffer();
    void CalculateFields(const TRowValues *data);
    void InitRecord();
    bool FetchAll() const;
    /// No local filter, range, status filter or master link: the source's rows are the view's.
    bool SourceCountsView() const;
    /// Fetches to the last row and makes it current, letting a windowed subclass drop rows.
    void FetchToEnd();
    /// Makes source row `row` current again (fetching it when it was dropped); -1: none.
    void ReturnToSourceRow(qint64 row);
    void PushFilter();
    bool EnsureRow(size_t index) const;
    void RebuildView(quint64 keepId);
    bool PassesView(const TRecordData *rec);
    bool PassesFilter(const TRecordData *rec, bool evenWhenUnfiltered);
    bool PassesMasterRange(const TRecordData *rec) const;
    void SortView(std::vector<TRecordData *> &rows);
    void SortedRows(std::vector<TRecordData *> &rows);
    int CompareRecords(const TRecordData *a, const TRecordData *b) const;
    qsizetype PlaceInView(TRecordData *rec);
    void RemoveFromView(TRecordData *rec);
    void BindFilter();
    void ResolveIndex();
    // The one setter behind IndexFieldNames and IndexName (one of the two is empty).
    void SetIndex(const QString &fields, const QString &name);
    void MasterChanged();
    void MasterDisabled();
    void MoveTo(qsizetype index, bool events);
    bool MatchesKeys(const TRecordData *rec, const std::vector<TField *> &fields,
                     const QVariantList &values, TLocateOptions options) const;
    /// Ends a search that BeforeScroll began: makes view row `index` current with the change
    /// event and AfterScroll; false (nothing changes) for -1.
    bool ScrollToFound(qsizetype index);
    qsizetype FindMatching(const QString &keyFields, const QVariant &keyValues,
                           TLocateOptions options, std::vector<TField *> *fieldsOut = nullptr);
    bool FindFiltered(qsizetype from, int step);
    /// FindFiltered through the source: 1 found and current, 0 no row matches, -1 the source
    /// cannot tell.
    int FindFilteredAtSource(qsizetype from, int step);
    // Keys and ranges.
    struct KeyBuffer {
        TRowValues Values;
        int FieldCount = 0; // 0: every index field
        bool Exclusive = false;
    };
    enum KeyIndex { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiCount };
    void BeginSetKey(KeyIndex index, bool clear);
    void PostKeyBuffer(bool commit);
    void CheckIndex() const;
    void CheckSetKeyMode() const;
    void SetKeyValues(KeyIndex index, const QVariantList &values);
    int KeyLength(const KeyBuffer &key, bool stopAtNull) const;
    int CompareKey(const TRecordData *rec, const KeyBuffer &key, int length) const;
    qsizetype SeekKey(const KeyBuffer &key, bool nearest);
    bool PassesRange(const TRecordData *rec) const;
    void ClearRange();
    void NotifyStoreUsers();
    void LinkNested();
    static void MergeStore(TRecordStore &store, bool onlyApplied);
    int BufferIndex(const TField *field) const;

    bool m_streamedActive = false;
    TDataSetState m_state = dsInactive;
    TFields m_fields;
    bool m_defaultFields = false;
    int m_dataFieldCount = 0;
    int m_calcFieldCount = 0;
    std::vector<TDataSource *> m_dataSources;

    TRecordStorePtr m_store;
    mutable std::vector<TRecordData *> m_view;
    qsizetype m_cur = -1; // index in m_view, -1 when empty
    bool m_bof = true;
    bool m_eof = true;
    mutable bool m_fetchedAll = false;
    qint64 m_viewBase = 0;   // source row of m_view[0]
    bool m_unplaced = false; // m_viewBase stands for a source row not counted yet
    qint64 m_placeShift = 0; // what learning the view's place added to m_viewBase, in all
    bool m_inView = false;   // a view rebuild is running

    // Buffers: data values being looked at, and calculated values.
    TRowValues m_editBuffer;
    TRowValues m_calcBuffer;
    TRowValues m_emptyRow;
    const TRowValues *m_dataPtr = nullptr;
    TRecordData *m_filterRecord = nullptr;
    TRecordData *m_editRecord = nullptr; // record being edited (dsEdit)
    qsizetype m_insertPos = -1;          // view index where a new record goes, -1 = end
    bool m_modified = false;
    bool m_calculating = false;

    QString m_filterText;
    bool m_filtered = false;
    TFilterOptions m_filterOptions;
    std::unique_ptr<TFilterNode> m_filterNode;
    bool m_found = false;

    QString m_indexFieldNames;
    QString m_indexName;
    std::vector<TSortKey> m_sortKeys; // Field = buffer index
    // Every row of the store in index order, as ids, from the last rebuild: the next rebuild
    // starts from it instead of sorting again (rows changed meanwhile are checked for).
    std::vector<quint64> m_sortedIds;
    std::vector<TSortKey> m_sortedIdsKeys;
    const TRecordStore *m_sortedIdsStore = nullptr;

    std::unique_ptr<TMasterDataLink> m_masterLink;
    QString m_masterFields;
    TUpdateStatusSet m_statusFilter;

    int m_disableCount = 0;
    TDataSetState m_disableState = dsInactive;
    TDataEvent m_enableEvent = deDataSetChange;
    bool m_autoCalcFields = true;

    TDataSetField *m_dataSetField = nullptr;
    TDataSet *m_nestedParent = nullptr;     // the data set whose nested list holds this one
    TRecordData *m_focusRecord = nullptr;   // record being applied (old values come from it)
    const TRowValues *m_lookPtr = nullptr;  // the row LookAtRecord made the fields read
    const TRecordData *m_lookRec = nullptr; // and its record
    bool m_applying = false;
    bool m_nativeOrder = false;
    bool m_filterUsesCalc = false;
    bool m_filterNative = false; // the source applies m_filterNode
    std::vector<TDataSet *> m_nestedDataSets;

    KeyBuffer m_keyBuffers[kiCount];
    KeyBuffer m_keySaved; // the buffer as it was when dsSetKey began (Cancel restores it)
    KeyIndex m_keyIndex = kiLookup;
    bool m_rangeActive = false;
};

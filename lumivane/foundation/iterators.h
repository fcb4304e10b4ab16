#pragma once
// Walkers of long operations: rows of a data set, entries of a string list and files under
// folders. A walker counts its items, calls back for each one and knows nothing of windows;
// the wait-dialog monitors (main thread) and the worker thread base run them.

#include "platform/db/dataset.h"
#include "platform/rtl/strings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class TIterator;

/// A callback without arguments (the item and count callbacks).
using TIterNotify = std::function<void()>;
/// A callback given the iterator (the finish and chunk callbacks).
using TIteratorEvent = std::function<void(TIterator *iterator)>;

/// True when `text` matches `mask`: `*` stands for any run of characters (also none), `?` for
/// exactly one character, anything else for itself. Both sides are compared as given (callers
/// upper-case them for a match without regard to case); control characters (below 32) at the
/// end of the text are disregarded. A mask of exactly "*" matches everything.
bool WildcardMatch(const QString &text, const QString &mask);

/// The base of the walkers. `Run` resets the stop request and the count of processed items,
/// walks the items (`Iterate`) and then, also after an exception, finishes: a chunked walk
/// counts its last chunk and `OnFinish` is called. The exception then passes to the caller.
class TIterator {
public:
    TIterator(const TStrings *list = nullptr, TIterNotify onItem = {}, TIterNotify onCounted = {},
              bool collectFirst = false);
    virtual ~TIterator();
    TIterator(const TIterator &) = delete;
    TIterator &operator=(const TIterator &) = delete;

    /// Replaces `Items` by a copy of source (strings and objects); null empties them.
    virtual void SetItems(const TStrings *source);
    /// The number of items to walk (the base: the number of `Items`).
    virtual int GetCount();

    void Run();
    /// `GetCount`, doubled when a row walk first collects every row (each row is then reported
    /// twice, once while collecting).
    int ProgressTotal();
    bool HasItems() const { return m_items.Count() > 0; }

    bool Stopped() const { return m_stopped; }
    /// A callback sets it to end the walk after the current item.
    void SetStopped(bool value) { m_stopped = value; }
    bool CollectFirst() const { return m_collectFirst; }
    void SetCollectFirst(bool value) { m_collectFirst = value; }
    bool Reverse() const { return m_reverse; }
    void SetReverse(bool value) { m_reverse = value; }
    bool FromCurrent() const { return m_fromCurrent; }
    void SetFromCurrent(bool value) { m_fromCurrent = value; }
    /// True while a row walker collects its rows; callbacks must not act on rows then.
    bool Collecting() const { return m_collecting; }
    /// Limit of processed items; 0 or less means none.
    int MaxCount() const { return m_maxCount; }
    void SetMaxCount(int value) { m_maxCount = value; }
    int Processed() const { return m_processed; }
    /// Items per chunk; 0 or less means no chunks.
    int ChunkSize() const { return m_chunkSize; }
    void SetChunkSize(int value) { m_chunkSize = value; }
    int ChunkPos() const { return m_chunkPos; }
    int Chunks() const { return m_chunks; }
    TStringList &Items() { return m_items; }
    const TStringList &Items() const { return m_items; }

    /// Called for every item (also while a row walker collects).
    TIterNotify OnItem;
    /// Called once the number of items is known (the file walker).
    TIterNotify OnCounted;
    /// Called when a run ends, also after a failure.
    TIteratorEvent OnFinish;
    /// Called whenever a new chunk begins, before its first item.
    TIteratorEvent OnChunk;

protected:
    /// The walk itself.
    virtual void Iterate() = 0;
    /// Reports one item: counts it (unless collecting), opens a new chunk when due, calls
    /// `OnItem`.
    void ItemStep();
    /// True while the walk may go on: not stopped, the program is not ending and the limit is
    /// not reached.
    bool CanContinue() const;
    void SetCollecting(bool value) { m_collecting = value; }
    int m_countCache = -1;

private:
    void Finish();

    bool m_stopped = false;
    bool m_collectFirst = false;
    bool m_reverse = false;
    bool m_fromCurrent = false;
    bool m_collecting = false;
    int m_maxCount = 0;
    int m_processed = 0;
    int m_chunkSize = 0;
    int m_chunkPos = 0;
    int m_chunks = 0;
    TStringList m_items;
};

/// Walks its `Items` first to last; a callback reads the current item as entry
/// `Processed() - 1`.
class TListIterator : public TIterator {
public:
    using TIterator::TIterator;

protected:
    void Iterate() override;
};

/// Walks the files under a list of roots (folders and files). Folders are scanned for files
/// matching `FileMask` and, with `IncludeSubfolders`, for subfolders matching `FolderMask`
/// (depth first, names in order); a root that is a file is taken when its name matches
/// `FileMask`. Masks and names are compared upper-cased. Once the scan is done `OnCounted` is
/// called and each file is visited with `CurrentFile` set. The file walk does not count
/// `Processed`.
class TFileIterator : public TIterator {
public:
    /// `rootList` is split at CR, LF, ',' and ';' into `Items`.
    TFileIterator(const QString &rootList, TIterNotify onItem, TIterNotify onCounted,
                  const QString &fileMask, const QString &folderMask, bool includeSubfolders);

    /// The number of files found once the scan has counted them, else the number of roots.
    int GetCount() override;

    QString FolderMask() const { return m_folderMask; }
    void SetFolderMask(const QString &value) { m_folderMask = value; }
    QString FileMask() const { return m_fileMask; }
    void SetFileMask(const QString &value) { m_fileMask = value; }
    bool IncludeSubfolders() const { return m_includeSubfolders; }
    void SetIncludeSubfolders(bool value) { m_includeSubfolders = value; }
    /// The file being visited.
    QString CurrentFile() const { return m_currentFile; }
    /// True while the entry being visited is a file.
    bool IsFile() const { return m_isFile; }
    const TStringList &FolderList() const { return m_folders; }
    const TStringList &FileList() const { return m_files; }

protected:
    void Iterate() override;
    /// Offered each folder that is scanned (with a trailing "/"); the base collects none.
    virtual void AddFolder(const QString &name);
    virtual void AddFile(const QString &name);

private:
    void ScanFolder(const QString &folder);

    QString m_folderMask;
    QString m_fileMask;
    QString m_currentFile;
    TStringList m_folders;
    TStringList m_files;
    bool m_isFile = false;
    bool m_includeSubfolders = false;
    bool m_counted = false;
};

/// Walks rows of a data set (not owned; it belongs to the walk while it runs): the bookmarks of
/// its `Items` when there are any, else the rows themselves. With `CollectFirst` and no items,
/// a first pass collects every row's bookmark (last to first with `Reverse`, which is then
/// cleared) and the second pass visits them. The data set's controls are disabled during the
/// walk (`DisableDisplay`), and with `RestorePosition` the current row is restored afterwards,
/// also after a failure.
class TDBIterator : public TIterator {
public:
    TDBIterator(TDataSet *dataSet, const TStrings *selection, bool collectFirst,
                TIterNotify onItem);
    /// The same over the bookmarks of a row selector.
    TDBIterator(TDataSet *dataSet, const QList<QByteArray> &selectedKeys, bool collectFirst,
                TIterNotify onItem);

    /// The number of `Items` when there are any, else `MaxCount` when positive, else the data
    /// set's record count; computed once and kept.
    int GetCount() override;

    TDataSet *DataSet() const { return m_dataSet; }
    bool RestorePosition() const { return m_restorePosition; }
    void SetRestorePosition(bool value) { m_restorePosition = value; }
    /// The row action moves the cursor itself (a delete), so the walk does not step.
    bool NoAdvance() const { return m_noAdvance; }
    void SetNoAdvance(bool value) { m_noAdvance = value; }
    bool DisableDisplay() const { return m_disableDisplay; }
    void SetDisableDisplay(bool value) { m_disableDisplay = value; }

protected:
    void Iterate() override;

private:
    void WalkRows(bool backward);
    void Walk();
    void AfterWalk(bool enableControls) noexcept;

    TDataSet *m_dataSet;
    bool m_restorePosition = false;
    bool m_noAdvance = false;
    bool m_disableDisplay = true;
    TBookmark m_keptBookmark;
};

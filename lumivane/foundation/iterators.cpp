/*
 * Walks list entries, files under folders and data set rows, reporting each item through
 * callbacks. Run resets the stop flag and the processed count, hands the walk to the subclass's
 * Iterate and closes with Finish on both the normal and the failing path. List and row walks
 * report through ItemStep and ask CanContinue before each item, while the file walk first scans
 * its roots into a list and then calls OnItem itself. A callback ends a walk by setting the stop
 * flag, which the loops look at between items.
 */
#include "lumivane/foundation/iterators.h"

#include "lumivane/foundation/environment.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

bool WildcardMatch(const QString &text, const QString &mask)
{
    if (mask == QLatin1String("*")) return true;
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1).unicode() < 32) --n;
    const qsizetype mn = mask.size();
    // Greedy scan that goes back to the last '*' on a mismatch: linear in the usual case and
    // never exponential, and every placement of the stars is tried.
    qsizetype t = 0, m = 0, starMask = -1, starText = 0;
    while (t < n) {
        // The star is tested before the literal comparison, so a '*' occurring in the text cannot
        // use up the mask's star as an ordinary character.
        if (m < mn && mask.at(m) == QLatin1Char('*')) {
            starMask = m++;
            starText = t;
        } else if (m < mn && (mask.at(m) == QLatin1Char('?') || mask.at(m) == text.at(t))) {
            ++t;
            ++m;
        } else if (starMask >= 0) {
            // Lets the last star swallow one more character and retries what follows it. With text
            // "abcbd" and mask "a*bd", 'c' fails against 'd', so the scan resumes at index 2 and
            // later matches the final "bd".
            m = starMask + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (m < mn && mask.at(m) == QLatin1Char('*')) ++m;
    return m == mn;
}

// ---- TIterator -------------------------------------------------------------------------------

TIterator::TIterator(const TStrings *list, TIterNotify onItem, TIterNotify onCounted,
                     bool collectFirst)
    : OnItem(std::move(onItem)), OnCounted(std::move(onCounted)), m_collectFirst(collectFirst)
{
    // The call is qualified because an override in a derived class cannot be reached while the
    // base is being constructed.
    if (list) TIterator::SetItems(list);
}

TIterator::~TIterator() = default;

void TIterator::SetItems(const TStrings *source)
{
    if (source)
        m_items.Assign(*source);
    else
        m_items.Clear();
}

int TIterator::GetCount()
{
    return m_items.Count();
}

void TIterator::Run()
{
    m_stopped = false;
    m_processed = 0;
    try {
        Iterate();
    } catch (...) {
        // Finish stands in the handler and again after the try block, so an OnFinish that throws
        // on the normal path is not called a second time.
        Finish();
        throw;
    }
    Finish();
}

int TIterator::ProgressTotal()
{
    const int count = GetCount();
    // Doubling applies only while the list is still empty: 40 rows give 80 before the run, but 40
    // once collecting has begun to fill the list. Ask for the total before the walk starts.
    return m_collectFirst && m_items.Count() == 0 ? count * 2 : count;
}

void TIterator::ItemStep()
{
    if (!m_collecting) {
        ++m_processed;
        // On a new iterator with chunk size 3, items 1 to 3 move the position to 3. Item 4 sets it
        // back to 1, counts the finished chunk and calls OnChunk before its own OnItem. The first
        // chunk therefore opens without OnChunk.
        if (m_chunkSize > 0 && ++m_chunkPos > m_chunkSize) {
            m_chunkPos = 1;
            ++m_chunks;
            if (OnChunk) OnChunk(this);
        }
    }
    if (OnItem) OnItem();
}

bool TIterator::CanContinue() const
{
    // Collecting leaves the processed count at 0, so the limit cuts the visiting pass and not the
    // collecting one.
    return !m_stopped && !IsShuttingDown() && (m_maxCount < 1 || m_processed < m_maxCount);
}

void TIterator::Finish()
{
    if (m_chunkSize > 0) ++m_chunks;
    if (OnFinish) OnFinish(this);
}

// ---- TListIterator ---------------------------------------------------------------------------

void TListIterator::Iterate()
{
    if (!HasItems()) return;
    const int count = GetCount();
    for (int i = 0; i < count; ++i) {
        if (!CanContinue()) break;
        ItemStep();
    }
}

// ---- TFileIterator ---------------------------------------------------------------------------

TFileIterator::TFileIterator(const QString &rootList, TIterNotify onItem, TIterNotify onCounted,
                             const QString &fileMask, const QString &folderMask,
                             bool includeSubfolders)
    : TIterator(nullptr, std::move(onItem), std::move(onCounted)), m_folderMask(folderMask),
      m_fileMask(fileMask), m_includeSubfolders(includeSubfolders)
{
    static const QRegularExpression separators(QStringLiteral("[\\r\\n,;]"));
    for (const QString &root : rootList.split(separators, Qt::SkipEmptyParts)) {
        const QString entry = root.trimmed();
        if (!entry.isEmpty()) Items().Add(entry);
    }
}

int TFileIterator::GetCount()
{
    // Before a scan has found something, this falls back to the number of roots.
    return m_counted ? m_folders.Count() + m_files.Count() : TIterator::GetCount();
}

void TFileIterator::AddFolder(const QString &)
{
    // Folders are offered but never collected: only files are items.
}

void TFileIterator::AddFile(const QString &name)
{
    m_files.Add(name);
}

// The folder must end in '/', since names are appended to it directly. Its own files are added
// before any subfolder is entered.
void TFileIterator::ScanFolder(const QString &folder)
{
    AddFolder(folder);
    const QString fileMask = m_fileMask.toUpper();
    const QDir dir(folder);
    const QFileInfoList files =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &file : files) {
        if (Stopped()) return;
        if (WildcardMatch(file.fileName().toUpper(), fileMask)) AddFile(folder + file.fileName());
    }
    if (!m_includeSubfolders) return;
    const QString folderMask = m_folderMask.toUpper();
    // Leaving out symbolic links keeps a link to a parent folder from sending the recursion round
    // in circles.
    const QFileInfoList folders = dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System |
                                                        QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                                    QDir::Name);
    for (const QFileInfo &sub : folders) {
        if (Stopped()) return;
        if (WildcardMatch(sub.fileName().toUpper(), folderMask))
            ScanFolder(folder + sub.fileName() + QLatin1Char('/'));
    }
}

void TFileIterator::Iterate()
{
    m_folders.Clear();
    m_files.Clear();
    m_counted = false;
    const QString fileMask = m_fileMask.toUpper();
    for (int i = 0; i < Items().Count() && !Stopped(); ++i) {
        const QString root = Items().Strings(i);
        const QFileInfo info(root);
        if (info.isDir()) {
            ScanFolder(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
        } else if (info.isFile() && (m_fileMask == QLatin1String("*") ||
                                     WildcardMatch(info.fileName().toUpper(), fileMask))) {
            AddFile(root);
        }
    }
    // With nothing found, OnCounted and OnItem are not called.
    if (m_folders.Count() + m_files.Count() <= 0) return;
    m_counted = true;
    if (OnCounted) OnCounted();
    for (const TStringList *list : {&m_folders, &m_files}) {
        m_isFile = list == &m_files;
        for (int i = 0; i < list->Count() && !Stopped(); ++i) {
            m_currentFile = list->Strings(i);
            // Calling OnItem directly bypasses ItemStep, so chunks and the item limit have no
            // effect on files.
            if (OnItem) OnItem();
        }
    }
}

// ---- TDBIterator -----------------------------------------------------------------------------

TDBIterator::TDBIterator(TDataSet *dataSet, const TStrings *selection, bool collectFirst,
                         TIterNotify onItem)
    : TIterator(selection, std::move(onItem), {}, collectFirst), m_dataSet(dataSet)
{}

TDBIterator::TDBIterator(TDataSet *dataSet, const QList<QByteArray> &selectedKeys,
                         bool collectFirst, TIterNotify onItem)
    : TIterator(nullptr, std::move(onItem), {}, collectFirst), m_dataSet(dataSet)
{
    // Latin-1 maps each byte to one character, so toLatin1 in Walk gives back the exact bookmark
    // bytes.
    for (const QByteArray &key : selectedKeys) Items().Add(QString::fromLatin1(key));
}

int TDBIterator::GetCount()
{
    // A negative cache means not computed yet. Once set, the value stays even when collecting
    // fills the list later.
    if (m_countCache < 0) {
        if (Items().Count() > 0)
            m_countCache = Items().Count();
        else if (MaxCount() > 0)
            m_countCache = MaxCount();
        else
            m_countCache = m_dataSet ? m_dataSet->RecordCount() : 0;
    }
    return m_countCache;
}

void TDBIterator::WalkRows(bool backward)
{
    TDataSet &ds = *m_dataSet;
    if (!FromCurrent()) backward ? ds.Last() : ds.First();
    while (CanContinue() && !(backward ? ds.Bof() : ds.Eof())) {
        if (Collecting()) Items().Add(QString::fromLatin1(ds.GetBookmark()));
        ItemStep();
        // The collecting pass steps even with NoAdvance, because no row action moves the cursor
        // then and the loop would stay on one row.
        if (Collecting() || !m_noAdvance) backward ? ds.Prior() : ds.Next();
    }
}

void TDBIterator::Iterate()
{
    // Walk, WalkRows and AfterWalk dereference the data set unchecked and rely on this test.
    if (!m_dataSet) return;
    TDataSet &ds = *m_dataSet;
    const bool disabled = m_disableDisplay;
    if (disabled) ds.DisableControls();
    // The bookmark has to be taken before Walk moves the cursor.
    if (m_restorePosition) m_keptBookmark = ds.GetBookmark();
    try {
        Walk();
    } catch (...) {
        AfterWalk(disabled);
        throw;
    }
    AfterWalk(disabled);
}

void TDBIterator::Walk()
{
    TDataSet &ds = *m_dataSet;
    if (CollectFirst() && Items().Count() == 0) {
        SetCollecting(true);
        try {
            WalkRows(Reverse());
        } catch (...) {
            SetCollecting(false);
            throw;
        }
        // Collecting is switched off before the second pass, so that its items count as processed.
        // For rows A, B, C in reverse, the list holds C, B, A; leaving Reverse set would visit
        // them as A, B, C.
        SetCollecting(false);
        // The collected list already runs in the order of the walk.
        SetReverse(false);
    }
    if (Items().Count() > 0) {
        const int count = Items().Count();
        for (int i = 0; i < count; ++i) {
            // A stop requested while collecting is still in force here, so no collected row is
            // visited after it.
            if (!CanContinue()) break;
            const int index = Reverse() ? count - 1 - i : i;
            ds.GotoBookmark(Items().Strings(index).toLatin1());
            ItemStep();
        }
    } else {
        WalkRows(Reverse());
    }
}

// Runs inside the handler in Iterate too, where an escaping exception would replace the walk's
// own. The row is restored before the controls are enabled, so the views refresh at the final
// position.
void TDBIterator::AfterWalk(bool enableControls) noexcept
{
    TDataSet &ds = *m_dataSet;
    if (!m_keptBookmark.isEmpty()) {
        try {
            if (ds.BookmarkValid(m_keptBookmark)) ds.GotoBookmark(m_keptBookmark);
        } catch (const std::exception &) {
            // The kept row has gone; the walk's own outcome stands.
        }
        ds.FreeBookmark(m_keptBookmark);
    }
    if (enableControls) {
        try {
            ds.EnableControls();
        } catch (const std::exception &) {
            // Re-enabling only refreshes the views; the walk's own outcome stands.
        }
    }
}

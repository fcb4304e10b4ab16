/*
 * Opens, creates, copies and deletes dBASE, Paradox and ASCII table files, handing each to the
 * class of its format by type name or file extension, and serves an open table as a cursor. A
 * table is a run of numbered slots, some of them holding deleted records, and a cursor row's key
 * is its slot number. Without sort keys the cursor walks the slots and keeps live counts per
 * block; with sort keys it keeps a sorted list of slots. Either is built when first needed and
 * marked stale through m_orderValid. A write uses the record lock taken by StartEdit, or else
 * locks the record just for itself.
 */
#include "platform/engine/table_file.h"

#include "platform/db/filter_expr.h"
#include "platform/engine/ascii_table.h"
#include "platform/engine/dbase_table.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/paradox_table.h"
#include "platform/engine/session.h"
#include "platform/rtl/codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>

namespace {

// A type that is given wins over the extension. The result is empty when there is no type and the
// extension is unknown, which OpenTableFile and CreateTableFile refuse.
QString typeOrExtension(const QString &fileName, const QString &tableType)
{
    const QString t = tableType.isEmpty() ? TableTypeOfFile(fileName) : tableType.toUpper();
    return t;
}

} // namespace

TTableFile::~TTableFile() = default;

// Reads slot by slot. A deleted record still takes its place in `rows`, so index i stands for slot
// first + i in both lists, and `live` tells which rows count.
void TTableFile::ReadRecords(qint64 first, qint64 count, std::vector<TRowValues> &rows,
                             std::vector<bool> &live)
{
    rows.resize(size_t(count));
    live.resize(size_t(count));
    for (qint64 i = 0; i < count; ++i) live[size_t(i)] = ReadRecord(first + i, rows[size_t(i)]);
}

// How many of the wanted slots exist from `first` on. With 100 slots, first 90 and wanted 64 give
// 10, and first 120 gives 0. A negative `wanted` is raised to 0 because std::clamp needs an upper
// bound not below the lower one.
qint64 TTableFile::SlotsFrom(qint64 first, qint64 wanted) const
{
    return std::clamp<qint64>(SlotCount() - first, 0, std::max<qint64>(wanted, 0));
}

// Reads the records in full and drops their values, so here the flags cost as much as the data.
void TTableFile::ReadLiveFlags(qint64 first, qint64 count, std::vector<bool> &live)
{
    std::vector<TRowValues> rows;
    ReadRecords(first, count, rows, live);
}

void TTableFile::Pack()
{
    RaiseTableFileError(ecNotSupported, FileName(), QStringLiteral("Table cannot be packed"));
}

// TableTextDecode chooses by the same tests in the same order (65001 is UTF-8, Latin-1 is the
// fallback). Change the two together, or text written by one will not read back through the other.
QByteArray TableTextEncode(const QString &text, int codePage)
{
    if (codePage == 65001) return text.toUtf8();
    if (CodePageSupported(codePage)) return CodePageEncode(text, codePage);
    return text.toLatin1();
}

QString TableTextDecode(const QByteArray &bytes, int codePage)
{
    if (codePage == 65001) return QString::fromUtf8(bytes);
    if (CodePageSupported(codePage)) return CodePageDecode(bytes, codePage);
    return QString::fromLatin1(bytes);
}

// Must not return: OpenTableFile and CreateTableFile end in this call and have no value to give
// back after it.
void RaiseTableFileError(int engineCode, const QString &fileName, const QString &detail)
{
    throw EDBEngineError(engineCode,
                         QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(fileName), detail));
}

void RaiseCorruptTableFile(const QString &fileName, const QString &detail)
{
    throw EDBEngineError(ecCorruptFile, QStringLiteral("Corrupt table file '%1': %2")
                                            .arg(QDir::toNativeSeparators(fileName), detail));
}

// Goes by the last suffix alone, in either case, and does not look into the file. An unknown
// suffix gives an empty string.
QString TableTypeOfFile(const QString &fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("dbf")) return QString::fromLatin1(kTableTypeDBase);
    if (ext == QLatin1String("db")) return QString::fromLatin1(kTableTypeParadox);
    if (ext == QLatin1String("txt") || ext == QLatin1String("sch"))
        return QString::fromLatin1(kTableTypeAscii);
    return {};
}

// Adds an extension only where there is none: "orders" as dBASE becomes "orders.dbf", but
// "orders.v2" stays as it is, since "v2" counts as a suffix. With an unknown type the name also
// stays bare.
QString TableFileNameWithExtension(const QString &fileName, const QString &tableType)
{
    if (!QFileInfo(fileName).suffix().isEmpty()) return fileName;
    const QString t = tableType.toUpper();
    if (t == QLatin1String(kTableTypeDBase)) return fileName + QStringLiteral(".dbf");
    if (t == QLatin1String(kTableTypeParadox)) return fileName + QStringLiteral(".db");
    if (t == QLatin1String(kTableTypeAscii)) return fileName + QStringLiteral(".txt");
    return fileName;
}

std::unique_ptr<TTableFile> OpenTableFile(const QString &fileName, const QString &tableType,
                                          bool readOnly)
{
    // The name is completed first, so that the type can be taken from the extension when none was
    // given, and so that errors name the real file.
    const QString path = TableFileNameWithExtension(fileName, tableType);
    const QString t = typeOrExtension(path, tableType);
    if (t == QLatin1String(kTableTypeDBase)) return TDbfTable::Open(path, readOnly);
    if (t == QLatin1String(kTableTypeAscii)) return TAsciiTable::Open(path, readOnly);
    if (t == QLatin1String(kTableTypeParadox)) return TParadoxTable::Open(path, readOnly);
    RaiseTableFileError(ecNotSupported, path,
                        QStringLiteral("Unknown table type %1").arg(tableType));
}

std::unique_ptr<TTableFile> CreateTableFile(const QString &fileName, const TFieldDefs &fields,
                                            const TTableCreateOptions &options)
{
    const QString path = TableFileNameWithExtension(fileName, options.TableType);
    const QString t = typeOrExtension(path, options.TableType);
    if (t == QLatin1String(kTableTypeDBase)) return TDbfTable::Create(path, fields, options);
    if (t == QLatin1String(kTableTypeAscii)) return TAsciiTable::Create(path, fields, options);
    if (t == QLatin1String(kTableTypeParadox)) return TParadoxTable::Create(path, fields, options);
    RaiseTableFileError(ecNotSupported, path,
                        QStringLiteral("Unknown table type %1").arg(options.TableType));
}

QStringList GetTableFamily(const QString &fileName, const QString &tableType)
{
    const QString path =
        QFileInfo(TableFileNameWithExtension(fileName, tableType)).absoluteFilePath();
    const QString t = typeOrExtension(path, tableType);
    QStringList out;
    const QFileInfo fi(path);
    // The complete base name drops only the last suffix, so the companions of "a.b.db" are looked
    // for as "a.b.px" and so on.
    const QString base = fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName();
    QStringList exts;
    if (t == QLatin1String(kTableTypeDBase))
        exts = {QStringLiteral(".dbt"), QStringLiteral(".mdx")};
    else if (t == QLatin1String(kTableTypeParadox))
        exts = {QStringLiteral(".mb"), QStringLiteral(".px"), QStringLiteral(".val"),
                QStringLiteral(".tv"), QStringLiteral(".fam")};
    else if (t == QLatin1String(kTableTypeAscii))
        exts = {QStringLiteral(".sch")};
    // Without the table file itself there is no family, even if companion files are lying about.
    if (!fi.exists()) return out;
    out << path;
    for (const QString &e : exts) {
        for (const QString &cand : {base + e, base + e.toUpper()}) {
            if (QFileInfo::exists(cand) && !out.contains(cand)) out << cand;
        }
    }
    if (t == QLatin1String(kTableTypeParadox)) {
        // Secondary indexes: ".xNN" and ".yNN" (".xgN"/".ygN" for composite ones).
        const QFileInfoList sec =
            QDir(fi.absolutePath())
                .entryInfoList({fi.completeBaseName() + QStringLiteral(".x??"),
                                fi.completeBaseName() + QStringLiteral(".y??")},
                               QDir::Files, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo &s : sec) {
            const QString ext = s.suffix().toLower();
            const bool ok =
                ext.size() == 3 && (ext[1].isDigit() || ext[1] == QLatin1Char('g')) &&
                (ext[2].isDigit() || (ext[2] >= QLatin1Char('a') && ext[2] <= QLatin1Char('f')));
            // The table name went into a wildcard pattern, where some characters match other
            // names, so the base name is compared once more as plain text.
            if (ok &&
                s.completeBaseName().compare(fi.completeBaseName(), Qt::CaseInsensitive) == 0 &&
                !out.contains(s.absoluteFilePath()))
                out << s.absoluteFilePath();
        }
    }
    return out;
}

// A missing table has an empty family, so nothing is deleted and nothing raised. The table file
// goes first; the first file that cannot be removed raises, and those after it stay.
void DeleteTableFamily(const QString &fileName, const QString &tableType)
{
    for (const QString &f : GetTableFamily(fileName, tableType))
        if (!QFile::remove(f))
            RaiseTableFileError(ecOsError, f, QStringLiteral("Cannot delete the file"));
}

// A driver without a rule here, like any driver between tables of one type, comes back unchanged,
// letter case included. For example, "cyrr" from a Paradox table becomes "db866ru0" for a dBASE
// one.
QString MapLanguageDriver(const QString &sourceType, const QString &sourceDriver,
                          const QString &targetType)
{
    const QString s = sourceType.toUpper();
    const QString t = targetType.toUpper();
    if (s == t || sourceDriver.isEmpty()) return sourceDriver;
    const QString d = sourceDriver.toLower();
    if (s == QLatin1String(kTableTypeDBase)) {
        if (d == QLatin1String("dbwinus0")) return QStringLiteral("DBWINUS0");
        if (d == QLatin1String("db866ru0")) return QStringLiteral("ancyrr");
    }
    if (t == QLatin1String(kTableTypeDBase)) {
        if (d == QLatin1String("dbwinus0")) return QStringLiteral("DBWINUS0");
        if (d == QLatin1String("cyrr") || d == QLatin1String("ancyrr"))
            return QStringLiteral("db866ru0");
    }
    return sourceDriver;
}

namespace {

// Copies every live record of `src` into `dst`.
qint64 copyRecords(TTableFile &src, TTableFile &dst)
{
    qint64 copied = 0;
    const qint64 n = src.SlotCount();
    std::vector<TRowValues> rows;
    std::vector<bool> live;
    for (qint64 first = 0; first < n; first += 1024) {
        // The last batch is cut to what is left: 2500 slots are read as 1024, 1024 and 452.
        const qint64 count = std::min<qint64>(1024, n - first);
        src.ReadRecords(first, count, rows, live);
        for (qint64 i = 0; i < count; ++i) {
            // Deleted records are left behind, so records can have other slot numbers in the copy,
            // and keys of the source do not fit it.
            if (!live[size_t(i)]) continue;
            dst.AppendRecord(rows[size_t(i)]);
            ++copied;
        }
    }
    return copied;
}

} // namespace

// Changes the driver by writing the whole table anew, with its structure, indexes and live
// records, and swapping the files. Row keys and cursors from before do not carry over to the new
// file.
void SetTableLanguageDriver(const QString &fileName, const QString &languageDriver,
                            const QString &tableType)
{
    const QString path =
        QFileInfo(TableFileNameWithExtension(fileName, tableType)).absoluteFilePath();
    auto src = OpenTableFile(path, tableType, false);
    // Tested before the read-only check, so asking for the driver a table already has succeeds on
    // a read-only table too.
    if (src->LanguageDriver().compare(languageDriver, Qt::CaseInsensitive) == 0) return;
    if (src->ReadOnly())
        RaiseTableFileError(ecReadOnlyDatabase, path, QStringLiteral("Table is read only"));
    // The new table is written beside the old one under a temporary name and then takes its
    // place, so that a failure half way leaves the old table whole.
    const QFileInfo fi(path);
    const QString tmpPath = fi.absolutePath() + QStringLiteral("/_lv_restructure_") + fi.fileName();
    TTableCreateOptions opt;
    opt.TableType = src->TableType();
    opt.LanguageDriver = languageDriver;
    opt.Overwrite = true;
    opt.Indexes = src->IndexDefs();
    // The level belongs to the dBASE and Paradox classes alone, so it has to be fetched through
    // the concrete type.
    if (auto *dbf = dynamic_cast<TDbfTable *>(src.get())) opt.Level = dbf->Level();
    if (auto *px = dynamic_cast<TParadoxTable *>(src.get())) opt.Level = px->Level();
    {
        // The inner scope closes the new table before its files are listed and renamed below.
        auto dst = CreateTableFile(tmpPath, src->FieldDefs(), opt);
        // Compared before any record is copied, while the old files are still untouched.
        if (dst->FieldDefs().Count() != src->FieldDefs().Count())
            RaiseTableFileError(ecNotSupported, path, QStringLiteral("Structure cannot be kept"));
        copyRecords(*src, *dst);
        dst->Flush();
    }
    // The old family has to be asked for while `src` is still open. The table is then closed,
    // because some systems refuse to remove a file that is in use.
    const QStringList oldFamily = src->Family();
    src.reset();
    const QStringList newFamily = GetTableFamily(tmpPath, opt.TableType);
    // QFile::rename does not replace an existing file, so the old names have to be free before the
    // new files move in.
    for (const QString &f : oldFamily) QFile::remove(f);
    const QString prefix = fi.absolutePath() + QStringLiteral("/_lv_restructure_");
    for (const QString &f : newFamily) {
        // Cutting off the prefix gives the final name: "_lv_restructure_orders.px" becomes
        // "orders.px". The cut is by length, so `prefix` must match the start of tmpPath exactly.
        const QString target = fi.absolutePath() + QLatin1Char('/') + f.mid(prefix.size());
        if (!QFile::rename(f, target))
            RaiseTableFileError(ecOsError, target, QStringLiteral("Cannot replace the table file"));
    }
}

// Copies every row the cursor yields, in the cursor's order, and returns their number. The source
// is left standing at its end, not where it was before.
qint64 BatchMoveToTableFile(TCursor &source, const QString &fileName,
                            const TTableCreateOptions &options)
{
    TFieldDefs defs;
    source.GetFieldDefs(defs);
    // Auto-increment numbers of the source are data in the copy.
    for (int i = 0; i < defs.Count(); ++i) {
        if (defs[i].DataType == ftAutoInc) defs[i].DataType = ftInteger;
        defs[i].SetReadOnly(false);
    }
    auto dst = CreateTableFile(fileName, defs, options);
    source.Seek(0);
    qint64 copied = 0;
    std::vector<TCursorRow> rows;
    for (;;) {
        rows.clear();
        const int n = source.Fetch(512, rows);
        for (TCursorRow &r : rows) {
            dst->AppendRecord(r.Values);
            ++copied;
        }
        // A short batch marks the end, so the source may return fewer rows than asked only when it
        // has run out. 1100 rows come as 512, 512 and 76; exactly 1024 take a third, empty fetch.
        if (n < 512) break;
    }
    dst->Flush();
    return copied;
}

// ---------------------------------------------------------------------------------------------

TTableFileCursor::TTableFileCursor(std::unique_ptr<TTableFile> table) : m_table(std::move(table)) {}
TTableFileCursor::~TTableFileCursor() = default;

TCursorCapabilities TTableFileCursor::Capabilities() const
{
    TCursorCapabilities c;
    // Counting may walk the whole file in buildLive, so callers are warned off asking for it
    // casually.
    c.CountIsCheap = false;
    c.CanSeek = true;
    c.CanModify = !m_table->ReadOnly();
    c.CanSort = true;
    c.CanRefreshRow = true;
    return c;
}

void TTableFileCursor::GetFieldDefs(TFieldDefs &defs)
{
    defs = m_table->FieldDefs();
}

void TTableFileCursor::GetIndexDefs(TIndexDefs &defs)
{
    defs = m_table->IndexDefs();
}

QString TTableFileCursor::TableName() const
{
    return QFileInfo(m_table->FileName()).fileName();
}

// A key is the slot number as 8 bytes, lowest first: slot 258 is 02 01 and six zero bytes. A key
// of another size, such as the empty one of a row not yet stored, gives -1, which hasSlot turns
// down.
qint64 TTableFileCursor::RecordNumberOf(const QByteArray &rowKey)
{
    if (rowKey.size() != 8) return -1;
    return qFromLittleEndian<qint64>(reinterpret_cast<const uchar *>(rowKey.constData()));
}

namespace {
// Writes the key of slot `recNo` into `key`, using its memory when it is not shared.
void setKey(QByteArray &key, qint64 recNo)
{
    key.resize(8);
    qToLittleEndian<qint64>(recNo, reinterpret_cast<uchar *>(key.data()));
}

QByteArray keyOf(qint64 recNo)
{
    QByteArray k;
    setKey(k, recNo);
    return k;
}
} // namespace

// Fills one of two structures. Without sort keys m_order stays empty and m_liveBefore[b] is the
// number of live records before block b; with them m_order lists the live slots in sorted order
// and the block counts stay empty. Fetch, Seek and PositionOf choose by m_keys in the same way.
void TTableFileCursor::buildLive()
{
    // The order of live records: file order, or sorted by the keys (stable, so equal keys stay
    // in file order).
    m_order.clear();
    m_liveBefore.clear();
    m_liveCount = 0;
    const qint64 n = m_table->SlotCount();
    std::vector<TRowValues> rows;
    std::vector<bool> live;
    if (m_keys.empty()) {
        for (qint64 first = 0; first < n; first += kLiveBlock) {
            // Pushed before the block itself is counted. Blocks with 100, 0 and 40 live records
            // give 0, 100, 100 and a total of 140.
            m_liveBefore.push_back(m_liveCount);
            m_table->ReadLiveFlags(first, std::min(kLiveBlock, n - first), live);
            m_liveCount += std::count(live.begin(), live.end(), true);
        }
        m_orderValid = true;
        return;
    }
    // Only the values of the sort fields are kept, not whole rows. keysOf[i] belongs to
    // m_order[i], so the two must grow together.
    std::vector<TRowValues> keysOf;
    for (qint64 first = 0; first < n; first += 4096) {
        const qint64 count = std::min<qint64>(4096, n - first);
        m_table->ReadRecords(first, count, rows, live);
        for (qint64 i = 0; i < count; ++i) {
            if (!live[size_t(i)]) continue;
            m_order.push_back(first + i);
            TRowValues k;
            for (const TSortKey &s : m_keys) k.append(rows[size_t(i)].value(s.Field));
            keysOf.push_back(std::move(k));
        }
    }
    {
        // Indexes are sorted instead of the slots, because the comparison needs each index to find
        // its entry in keysOf. Slots 4, 7, 9 with sorted indexes 2, 0, 1 become 9, 4, 7.
        std::vector<size_t> idx(m_order.size());
        for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
        std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
            for (size_t k = 0; k < m_keys.size(); ++k) {
                int c =
                    CompareValues(keysOf[a][int(k)], keysOf[b][int(k)], m_keys[k].CaseInsensitive);
                // Flipping the sign leaves equal keys at 0, so they go on to the next key, and
                // ties stay in file order even when descending.
                if (m_keys[k].Descending) c = -c;
                if (c != 0) return c < 0;
            }
            return false;
        });
        std::vector<qint64> sorted(m_order.size());
        for (size_t i = 0; i < idx.size(); ++i) sorted[i] = m_order[idx[i]];
        m_order.swap(sorted);
    }
    m_orderValid = true;
}

// Appends to `out` and returns how many rows were added; fewer than maxRows means the end was
// reached. m_pos is a slot number without sort keys and an index into m_order with them.
int TTableFileCursor::Fetch(int maxRows, std::vector<TCursorRow> &out)
{
    if (!m_orderValid && !m_keys.empty()) buildLive();
    int added = 0;
    if (m_keys.empty()) {
        // File order: read blocks of slots straight from the file, as far as it is known.
        std::vector<TRowValues> &rows = m_readRows;
        std::vector<bool> live;
        while (added < maxRows) {
            // At least 64 slots are read at a time, since deleted ones among them yield no row.
            const qint64 count = m_table->SlotsFrom(m_pos, std::max(maxRows - added, 64));
            if (count <= 0) break;
            m_table->ReadRecords(m_pos, count, rows, live);
            qint64 i = 0;
            for (; i < count && added < maxRows; ++i) {
                if (!live[size_t(i)]) continue;
                // The read list goes out; the row's old list is read into next time.
                TCursorRow &r = AppendRow(out);
                r.Values.swap(rows[size_t(i)]);
                // The key needs m_pos as it was at the start of the block, so m_pos moves on only
                // after the loop.
                setKey(r.RowKey, m_pos + i);
                ++added;
            }
            // Moves past the slots looked at, not all that were read. If ten rows were wanted and
            // the tenth was in the twelfth slot, the next call starts at the thirteenth.
            m_pos += i;
        }
        return added;
    }
    while (added < maxRows && m_pos < qint64(m_order.size())) {
        TCursorRow r;
        const qint64 recNo = m_order[size_t(m_pos++)];
        // A record can be deleted after the order was built; its slot is passed over and the next
        // one tried.
        if (!m_table->ReadRecord(recNo, r.Values)) continue;
        r.RowKey = keyOf(recNo);
        out.push_back(std::move(r));
        ++added;
    }
    return added;
}

// Counts live records, not slots, and reads through the table first if the order is stale.
qint64 TTableFileCursor::RecordCount()
{
    if (!m_orderValid) buildLive();
    return m_keys.empty() ? m_liveCount : qint64(m_order.size());
}

void TTableFileCursor::Seek(qint64 row)
{
    if (m_keys.empty()) {
        // Slots of deleted records do not count as rows: the block holding the row is found by
        // its count of live records before it, and the row within it by its flags.
        if (!m_orderValid) buildLive();
        if (row <= 0) {
            m_pos = 0;
        } else if (row >= m_liveCount) {
            // Past the last slot, so that the next Fetch finds nothing.
            m_pos = m_table->SlotCount();
        } else {
            // Finds the last block with no more than `row` live records before it. With counts 0,
            // 100, 100 and row 100, upper_bound ends behind the last entry and stepping back one
            // gives block 2, rightly skipping block 1, which has no live record.
            const auto block = std::upper_bound(m_liveBefore.begin(), m_liveBefore.end(), row) -
                               m_liveBefore.begin() - 1;
            const qint64 first = qint64(block) * kLiveBlock;
            std::vector<bool> live;
            m_table->ReadLiveFlags(first, std::min(kLiveBlock, m_table->SlotCount() - first), live);
            qint64 left = row - m_liveBefore[size_t(block)];
            m_pos = first;
            for (size_t i = 0; i < live.size(); ++i) {
                if (!live[i]) continue;
                // `left` is the number of live records still to pass over; deleted slots do not
                // use it up.
                if (left-- == 0) {
                    m_pos = first + qint64(i);
                    break;
                }
            }
        }
    } else {
        if (!m_orderValid) buildLive();
        // The size itself is allowed as a position and means the end.
        m_pos = std::clamp<qint64>(row, 0, qint64(m_order.size()));
    }
}

// Only marks the order as stale and goes back to the first row; the rebuilding waits until
// something needs it.
void TTableFileCursor::Refresh()
{
    m_orderValid = false;
    m_pos = 0;
}

bool TTableFileCursor::RefreshRow(TCursorRow &row)
{
    const qint64 recNo = RecordNumberOf(row.RowKey);
    if (!hasSlot(recNo)) return false;
    // Read into a separate list, so that a record deleted meanwhile leaves the caller's row as it
    // was.
    TRowValues v;
    if (!m_table->ReadRecord(recNo, v)) return false;
    row.Values = v;
    return true;
}

bool TTableFileCursor::hasSlot(qint64 recNo) const
{
    // Asks for the one slot: a text table finds its lines as it reads, and counting all of
    // them would read the whole file.
    return recNo >= 0 && m_table->SlotsFrom(recNo, 1) == 1;
}

// The reverse of Seek. A key that is no slot number gives -1, while a slot beyond the end or with
// a deleted record gives kRowNotInResult.
qint64 TTableFileCursor::PositionOf(const TCursorRow &row)
{
    const qint64 recNo = RecordNumberOf(row.RowKey);
    if (recNo < 0) return -1;
    if (!m_orderValid) buildLive();
    if (!hasSlot(recNo)) return kRowNotInResult;
    if (!m_keys.empty()) {
        const auto it = std::find(m_order.begin(), m_order.end(), recNo);
        return it == m_order.end() ? kRowNotInResult : qint64(it - m_order.begin());
    }
    const qint64 block = recNo / kLiveBlock;
    const qint64 first = block * kLiveBlock;
    std::vector<bool> live;
    // Reads from the start of the block up to and including the record, so the last flag is the
    // record's own and is left out of the count. With 100 live records before the block and flags
    // live, deleted, live, the position is 101.
    m_table->ReadLiveFlags(first, recNo - first + 1, live);
    if (live.empty() || !live.back()) return kRowNotInResult;
    return m_liveBefore[size_t(block)] + std::count(live.begin(), live.end() - 1, true);
}

// All keys are checked before anything changes, so a refusal keeps the old order and position. An
// empty list goes back to file order.
bool TTableFileCursor::SetOrder(const std::vector<TSortKey> &keys)
{
    for (const TSortKey &k : keys)
        if (k.Field < 0 || k.Field >= m_table->FieldDefs().Count()) return false;
    m_keys = keys;
    m_orderValid = false;
    m_pos = 0;
    return true;
}

// The slot the record landed in becomes its key. The order is stale afterwards, as counts and
// sorted positions have moved.
void TTableFileCursor::Insert(TCursorRow &row)
{
    const qint64 recNo = m_table->AppendRecord(row.Values);
    row.RowKey = keyOf(recNo);
    m_orderValid = false;
}

namespace {

[[noreturn]] void raiseRecordLocked(const QString &fileName)
{
    RaiseTableFileError(ecRecordLocked, fileName, QStringLiteral("Record locked"));
}

} // namespace

void TTableFileCursor::StartEdit(TCursorRow &row)
{
    const qint64 recNo = RecordNumberOf(row.RowKey);
    if (recNo < 0 || recNo >= m_table->SlotCount())
        RaiseTableFileError(ecRecordNotFound, m_table->FileName(),
                            QStringLiteral("Record not found"));
    // The cursor holds one record lock at a time, so an earlier edit's lock is given up before the
    // new one is asked for.
    EndEdit();
    if (!m_table->LockRecord(recNo)) raiseRecordLocked(m_table->FileName());
    // Set before the row is read again, because EndEdit in the handler releases whatever
    // m_lockedRec names.
    m_lockedRec = recNo;
    try {
        RereadRowForEdit(*this, row);
    } catch (...) {
        EndEdit();
        throw;
    }
}

// Does nothing when no lock is held (m_lockedRec below 0), so it may be called at any time.
void TTableFileCursor::EndEdit()
{
    if (m_lockedRec < 0) return;
    m_table->UnlockRecord(m_lockedRec);
    m_lockedRec = -1;
}

// Writes under StartEdit's lock if that covers this record, otherwise under a lock held only for
// this call. The order is lock, read, compare, write, so the comparison still holds when the write
// happens.
void TTableFileCursor::Update(const TCursorRow &oldRow, TCursorRow &newRow)
{
    const qint64 recNo = RecordNumberOf(oldRow.RowKey);
    if (!hasSlot(recNo))
        RaiseTableFileError(ecRecordNotFound, m_table->FileName(),
                            QStringLiteral("Record not found"));
    // A write the cursor did not lock for waits for no one: it fails while another holds the
    // record, and when the record is no longer what was read.
    const bool ownLock = recNo == m_lockedRec;
    if (!ownLock && !m_table->LockRecord(recNo)) raiseRecordLocked(m_table->FileName());
    TRowValues cur;
    try {
        if (!m_table->ReadRecord(recNo, cur))
            RaiseTableFileError(ecKeyOrRecordDeleted, m_table->FileName(),
                                QStringLiteral("Record was deleted"));
        // Skipped under the cursor's own lock, since StartEdit read the row again after locking
        // it.
        if (!ownLock) {
            for (qsizetype i = 0; i < std::min(cur.size(), oldRow.Values.size()); ++i) {
                const QVariant &a = cur[i];
                const QVariant &b = oldRow.Values[i];
                // Null and a value count as a change, while two nulls are equal.
                if (a.isNull() != b.isNull() || (!a.isNull() && a != b))
                    RaiseTableFileError(ecChangedByOtherUser, m_table->FileName(),
                                        QStringLiteral("Record changed by another user"));
            }
        }
        m_table->WriteRecord(recNo, newRow.Values);
    } catch (...) {
        // Gives back only a lock taken here. One from StartEdit stays until EndEdit, so the edit
        // can be corrected and tried again.
        if (!ownLock) m_table->UnlockRecord(recNo);
        throw;
    }
    if (!ownLock) m_table->UnlockRecord(recNo);
    // Shows the caller the values as the file now holds them. The record stays in its slot, so the
    // old key still fits.
    m_table->ReadRecord(recNo, newRow.Values);
    newRow.RowKey = oldRow.RowKey;
    m_orderValid = false;
}

// Locks like Update, but checks only that the record still exists; it does not compare the row's
// values with the file.
void TTableFileCursor::Delete(const TCursorRow &row)
{
    const qint64 recNo = RecordNumberOf(row.RowKey);
    if (!hasSlot(recNo))
        RaiseTableFileError(ecRecordNotFound, m_table->FileName(),
                            QStringLiteral("Record not found"));
    const bool ownLock = recNo == m_lockedRec;
    if (!ownLock && !m_table->LockRecord(recNo)) raiseRecordLocked(m_table->FileName());
    TRowValues cur;
    try {
        if (!m_table->ReadRecord(recNo, cur))
            RaiseTableFileError(ecKeyOrRecordDeleted, m_table->FileName(),
                                QStringLiteral("Record was deleted"));
        m_table->DeleteRecord(recNo);
    } catch (...) {
        if (!ownLock) m_table->UnlockRecord(recNo);
        throw;
    }
    if (!ownLock) m_table->UnlockRecord(recNo);
    m_orderValid = false;
}

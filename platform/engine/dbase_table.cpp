/*
 * Reads, writes, creates and packs dBase tables of levels 3, 4 and 7 together with their .dbt memo
 * files. Open parses the header into a field list and matching column definitions, then opens the
 * memo file if a field needs it; Create writes a new header and goes through Open in turn.
 * decodeField and encodeField are mirror images that turn the bytes of one field into a value and
 * back, with memo fields going on to readMemo and writeMemo. The record count and the next
 * auto-increment number are shared with other programs through the header, so appends and rewrites
 * take HeaderLock, reread both, write the record and then write the header.
 */
#include "platform/engine/dbase_table.h"

#include "platform/engine/input_requests.h"

#include "platform/engine/engine_errors.h"
#include "platform/rtl/codepage.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <QtEndian>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kJulianDayOfZero = 2415019; // 1899-12-30, day 0 of TDateTime
// Stops readHeader on a damaged header whose end mark is missing but whose bytes happen to pass as
// descriptors.
constexpr int kMaxFields = 1024;
// Block size of new memo files, and the size assumed when a level 3 memo file is opened or a later
// one gives zero.
constexpr quint32 kMemoBlock = 512;

// Ties the driver byte at offset 29 of the header to a driver name and the code page that record
// text is converted with.
struct LdMap {
    quint8 Id;
    const char *Name;
    int CodePage;
};
// Language driver bytes of the header; the first entry of a code page is the one written.
const LdMap kLdMap[] = {
    {0x03, "DBWINUS0", 1252}, {0x57, "DBWINUS0", 1252}, {0x01, "DB437US0", 437},
    {0x02, "DB850US0", 850},  {0x26, "db866ru0", 866},  {0x65, "db866ru0", 866},
    {0xC9, "DBWINRU0", 1251},
};

// A field of one of these types holds only a block number; the data itself lies in the .dbt file.
// One such field is enough to make a table need a memo file.
bool isMemoType(char t)
{
    return t == 'M' || t == 'B' || t == 'G';
}

// Tells whether a type letter belongs to a given dBase level. readHeader passes 7 whatever the
// file's own level is, so an older table that holds an 'I' or '@' field is still read.
bool typeAllowed(char t, int level)
{
    switch (t) {
        case 'C':
        case 'N':
        case 'D':
        case 'L':
        case 'M':
            return true;
        case 'F':
        case 'B':
        case 'G':
            return level >= 4;
        case 'I':
        case '+':
        case 'O':
        case '@':
        case 'T':
        case 'Y':
            return level >= 7;
        default:
            return false;
    }
}

// Picks the column type a field is shown as. decodeField parses N and F text according to this
// type, so the two have to agree.
TFieldType fieldTypeOf(const TDbfField &f)
{
    switch (f.Type) {
        case 'C':
            return ftString;
        case 'N':
            // Nine characters hold at most 999999999, which fits 32 bits; ten could hold
            // 9999999999, which does not. Twenty is the length of -9223372036854775808.
            if (f.Decimals == 0 && f.Length <= 9) return ftInteger;
            // N is decimal text: up to 20 characters without decimals hold any 64-bit integer.
            if (f.Decimals == 0 && f.Length <= 20) return ftLargeint;
            return ftFloat;
        case 'F':
        case 'O':
            return ftFloat;
        case 'D':
            return ftDate;
        case 'L':
            return ftBoolean;
        case 'M':
            return ftMemo;
        case 'B':
            return ftBlob;
        case 'G':
            return ftDBaseOle;
        case 'I':
            return ftInteger;
        case '+':
            return ftAutoInc;
        case '@':
        case 'T':
            return ftDateTime;
        case 'Y':
            return ftCurrency;
        default:
            return ftUnknown;
    }
}

// Joins a Julian day and the milliseconds since midnight into a day count with a fraction: day
// 2415021 (1900-01-01) with 43200000 ms gives 2.5.
double dateTimeOf(qint64 julianDay, qint64 ms)
{
    return double(julianDay - kJulianDayOfZero) + double(ms) / 86400000.0;
}

// Inverse of dateTimeOf. Rounding down rather than toward zero keeps the time part positive before
// day 0 as well: -0.25 becomes day 2415018 with 64800000 ms, which is 18:00 of the day before.
void splitDateTime(double value, qint64 &julianDay, qint64 &ms)
{
    double days = std::floor(value);
    qint64 msec = qint64(std::llround((value - days) * 86400000.0));
    // Rounding can reach a full day: 1.999999999999 gives 86400000 ms, which is carried over to
    // midnight of the next day so that ms stays below 86400000.
    if (msec >= 86400000) {
        days += 1;
        msec -= 86400000;
    }
    julianDay = qint64(days) + kJulianDayOfZero;
    ms = msec;
}

// dBase 7 keeps numbers so that their bytes sort as the numbers do: big-endian with the sign
// bit flipped (integers), or every bit flipped for negative doubles.
quint32 sortableInt(qint32 v)
{
    // Gives 0x7FFFFFFF for -1, 0x80000000 for 0 and 0x80000001 for 1, so unsigned order follows
    // signed order. Zero is stored as a non-zero pattern, which leaves four zero bytes free to
    // mean null.
    return quint32(v) ^ 0x80000000u;
}
qint32 fromSortableInt(quint32 v)
{
    // Flipping the same bit twice restores the number, so this is the exact inverse of
    // sortableInt.
    return qint32(v ^ 0x80000000u);
}
// 1.0 (0x3FF0000000000000) becomes 0xBFF0000000000000 and -1.0 becomes 0x400FFFFFFFFFFFFF, which
// sorts below it. Negative doubles need every bit flipped because their magnitude bits grow as the
// number falls.
quint64 sortableDouble(double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, 8);
    return (bits & 0x8000000000000000ull) ? ~bits : (bits | 0x8000000000000000ull);
}
// The test is the reverse of the one in sortableDouble: a set top bit here means the number was
// not negative, so only that bit is cleared; otherwise all bits are flipped back.
double fromSortableDouble(quint64 bits)
{
    bits = (bits & 0x8000000000000000ull) ? (bits & ~0x8000000000000000ull) : ~bits;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Fixed notation keeps exponents out of the table, and the decimals are filled up: 2.5 with four
// decimals gives "2.5000".
QString numberText(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

// Programs sharing a table take turns at its header while they append or write memos: the
// holder reads the record count afresh, writes the record and then the new count, and lets go.
// The lock belongs to the open file (not the process), so two tables open on one file in one
// program exclude each other as well; the system drops it when its holder dies.
class HeaderLock {
public:
    // Takes the lock or raises; an object that exists holds it. The request does not block, so the
    // loop can give up at the deadline instead of waiting on a holder without limit.
    HeaderLock(int fd, qint64 length, const QString &fileName) : m_fd(fd), m_length(length)
    {
        QDeadlineTimer deadline(kWaitMs);
        int pause = 1;
        for (;;) {
            struct flock lock = region(F_WRLCK);
            if (::fcntl(m_fd, F_OFD_SETLK, &lock) == 0) return;
            // EAGAIN and EACCES mean that somebody else holds the region, and EINTR that a signal
            // came in between; these are worth another try. Other errors would not go away by
            // waiting.
            if (errno != EAGAIN && errno != EACCES && errno != EINTR)
                RaiseTableFileError(ecOsError, fileName, QString::fromLocal8Bit(strerror(errno)));
            if (deadline.hasExpired())
                RaiseTableFileError(ecRecordLocked, fileName,
                                    QStringLiteral("Table is locked by another user"));
            QThread::msleep(static_cast<unsigned long>(pause));
            // The pauses run 1, 2, 4, 8, 16, 20, 20 ms and so on: a short hold is noticed quickly,
            // and a long one does not keep the processor busy.
            pause = std::min(pause * 2, 20);
        }
    }
    // Runs on leaving the scope, also when an encoding or write error is raised inside it, so a
    // failed append does not keep other programs out.
    ~HeaderLock()
    {
        struct flock lock = region(F_UNLCK);
        ::fcntl(m_fd, F_OFD_SETLK, &lock);
    }
    // A copy would release the lock in its destructor while the first object still counted on
    // holding it.
    HeaderLock(const HeaderLock &) = delete;
    HeaderLock &operator=(const HeaderLock &) = delete;

private:
    static constexpr int kWaitMs = 10000;

    // Describes the first m_length bytes of the file. AppendRecord and WriteRecord pass the header
    // length, so their locks meet on the same bytes and leave the records themselves unlocked.
    struct flock region(short type) const
    {
        // The braces zero all members, and l_pid has to be zero: the kernel refuses open-file
        // locks with EINVAL otherwise.
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        lock.l_len = m_length;
        return lock;
    }

    int m_fd;
    qint64 m_length;
};

} // namespace

// Finds the header byte for a driver name: first by the name itself, ignoring case, then through a
// code page. "cyrr" is not in the table, gives 866 and so 0x26, the first entry with that page.
// Zero means unknown, which Create refuses.
quint8 TDbfTable::LanguageDriverId(const QString &languageDriver)
{
    for (const LdMap &m : kLdMap)
        if (languageDriver.compare(QLatin1String(m.Name), Qt::CaseInsensitive) == 0) return m.Id;
    // Drivers of other table types (Paradox's) map by their code page.
    const int cp = [&] {
        const QString l = languageDriver.toLower();
        if (l == QLatin1String("ancyrr")) return 1251;
        if (l == QLatin1String("cyrr")) return 866;
        if (l == QLatin1String("ascii") || l == QLatin1String("intl")) return 437;
        if (l == QLatin1String("intl850")) return 850;
        if (l == QLatin1String("ansiintl")) return 1252;
        return 0;
    }();
    // A code page of 0 matches no entry, so an unknown name falls through to the final return.
    for (const LdMap &m : kLdMap)
        if (m.CodePage == cp) return m.Id;
    return 0;
}

// The order is fixed: readHeader finds out whether there are memo fields and which level the file
// has, and openMemo depends on both.
std::unique_ptr<TDbfTable> TDbfTable::Open(const QString &fileName, bool readOnly)
{
    std::unique_ptr<TDbfTable> t(new TDbfTable);
    // Unbuffered: what a write returns from is in the file, where other programs see it.
    t->openDataFile(fileName, readOnly, QIODevice::Unbuffered);
    t->readHeader();
    if (t->m_hasBlobs) t->openMemo();
    return t;
}

// Checks the header and fills m_fields and m_defs in step, so that one index serves both.
// Everything that later code uses for offsets is checked here: the lengths against the file size,
// each field's size against its type, and the sum of the fields against the record length.
void TDbfTable::readHeader()
{
    // The fixed part is enough to learn how long the whole header is; the full header is read
    // again from the start further down.
    QByteArray h = m_file.read(32);
    if (h.size() < 32) RaiseCorruptTableFile(m_fileName, QStringLiteral("header is too short"));
    // The size after the count: a program appending writes the record before the count, so
    // every record counted is in the file by now.
    const qint64 fileSize = m_file.size();
    const auto *u = reinterpret_cast<const uchar *>(h.constData());
    m_version = u[0];
    // The version byte settles the level and with it the layout of the descriptors. Whether a memo
    // file is needed is taken from the field types, not from this byte.
    switch (m_version) {
        case 0x03:
            m_level = 3;
            break;
        case 0x83:
            m_level = 3;
            break;
        case 0x8B:
            m_level = 4;
            break;
        case 0x04:
        case 0x8C:
            m_level = 7;
            break;
        default:
            RaiseCorruptTableFile(
                m_fileName,
                QStringLiteral("unknown version byte %1").arg(m_version, 2, 16, QLatin1Char('0')));
    }
    // These numbers are little-endian whatever the machine: the record count at 4, the header
    // length at 8 and the record length at 10.
    m_count = qFromLittleEndian<quint32>(u + 4);
    m_headerLen = qFromLittleEndian<quint16>(u + 8);
    m_recLen = qFromLittleEndian<quint16>(u + 10);
    const quint8 ldid = u[29];
    // Level 7 has longer descriptors and starts them later, because the driver name lies at 32 to
    // 63, where older levels already have their first field.
    const int descLen = m_level == 7 ? 48 : 32;
    const int descStart = m_level == 7 ? 68 : 32;
    // Even a header without fields needs one byte for the end mark after the fixed part.
    if (m_headerLen < descStart + 1 || m_headerLen > fileSize)
        RaiseCorruptTableFile(m_fileName, QStringLiteral("bad header length %1").arg(m_headerLen));
    if (m_recLen < 1)
        RaiseCorruptTableFile(m_fileName, QStringLiteral("bad record length %1").arg(m_recLen));
    // Computed in 64 bits, since a 32-bit count times the record length can pass 4 GB. Bytes
    // beyond the last record are accepted, as the end mark 0x1A usually follows it.
    if (qint64(m_headerLen) + qint64(m_recLen) * m_count > fileSize)
        RaiseCorruptTableFile(m_fileName,
                              QStringLiteral("%1 records of %2 bytes do not fit the file")
                                  .arg(m_count)
                                  .arg(m_recLen));

    m_file.seek(0);
    const QByteArray header = m_file.read(m_headerLen);
    if (header.size() != m_headerLen)
        RaiseCorruptTableFile(m_fileName, QStringLiteral("header is too short"));
    const auto *hp = reinterpret_cast<const uchar *>(header.constData());

    // Stays in force when neither the driver byte nor the driver name is known.
    m_codePage = 1252;
    m_langDriver.clear();
    if (m_level == 7) {
        const QByteArray name = header.mid(32, 32);
        const int z = name.indexOf('\0');
        m_langDriver = QString::fromLatin1(z >= 0 ? name.left(z) : name).trimmed();
    }
    // The driver byte decides the code page when it is known. A name stored in a level 7 header is
    // still kept; the table's name only fills a gap.
    for (const LdMap &m : kLdMap) {
        if (m.Id == ldid) {
            m_codePage = m.CodePage;
            if (m_langDriver.isEmpty()) m_langDriver = QString::fromLatin1(m.Name);
            break;
        }
    }
    // With no driver byte, the name is the only hint. An unknown name gives id 0, which matches no
    // entry and leaves 1252.
    if (!m_langDriver.isEmpty() && ldid == 0) {
        const quint8 id = LanguageDriverId(m_langDriver);
        for (const LdMap &m : kLdMap)
            if (m.Id == id) m_codePage = m.CodePage;
    }

    m_fields.clear();
    m_defs.Clear();
    // Byte 0 of a record is its deletion mark, so the first field starts at 1.
    int offset = 1;
    // The order of the checks matters: the position must lie in the header before the end mark is
    // looked for, and the mark must be ruled out before a whole descriptor is demanded, since the
    // mark is a single byte.
    for (int pos = descStart;; pos += descLen) {
        if (pos >= m_headerLen)
            RaiseCorruptTableFile(m_fileName, QStringLiteral("field list has no end mark"));
        if (hp[pos] == 0x0D) break;
        if (pos + descLen > m_headerLen)
            RaiseCorruptTableFile(m_fileName, QStringLiteral("field list is cut short"));
        if (int(m_fields.size()) >= kMaxFields)
            RaiseCorruptTableFile(m_fileName, QStringLiteral("too many fields"));
        TDbfField f;
        const int nameLen = m_level == 7 ? 32 : 11;
        // The name ends at the first zero byte or fills its slot; what follows a zero is ignored.
        QByteArray name = header.mid(pos, nameLen);
        const int z = name.indexOf('\0');
        if (z >= 0) name.truncate(z);
        f.Name = QString::fromLatin1(name).trimmed();
        const int tp = m_level == 7 ? pos + 32 : pos + 11;
        // Level 7 keeps length and decimals right after the type; older levels at 16 and 17.
        const int lp = m_level == 7 ? pos + 33 : pos + 16;
        f.Type = char(hp[tp]);
        f.Length = hp[lp];
        f.Decimals = hp[lp + 1];
        f.Offset = offset;
        if (f.Name.isEmpty())
            RaiseCorruptTableFile(m_fileName, QStringLiteral("a field has no name"));
        if (!typeAllowed(f.Type, 7))
            RaiseCorruptTableFile(m_fileName, QStringLiteral("field %1 has unknown type '%2'")
                                                  .arg(f.Name, QChar::fromLatin1(f.Type)));
        // decodeField reads a fixed 1, 4 or 8 bytes for many types without looking at the length,
        // so a wrong length let through here would make it read into the next field or past the
        // record.
        bool sizeOk = f.Length > 0;
        switch (f.Type) {
            case 'D':
                sizeOk = f.Length == 8;
                break;
            case 'L':
                sizeOk = f.Length == 1;
                break;
            case 'I':
            case '+':
                sizeOk = f.Length == 4;
                break;
            case 'O':
            case '@':
            case 'T':
            case 'Y':
                sizeOk = f.Length == 8;
                break;
            case 'M':
            case 'B':
            case 'G':
                // A memo pointer is either ten characters of decimal text or a four-byte binary
                // number; decodeField and encodeField tell them apart by this length.
                sizeOk = f.Length == 10 || f.Length == 4;
                break;
            case 'N':
            case 'F':
                // Decimals must be fewer than the characters, and 20 characters is the widest
                // number accepted.
                sizeOk = f.Length >= 1 && f.Length <= 20 && f.Decimals < f.Length;
                break;
            default:
                break;
        }
        if (!sizeOk)
            RaiseCorruptTableFile(
                m_fileName,
                QStringLiteral("field %1 has a bad length %2").arg(f.Name).arg(f.Length));
        // The next number to give out is kept at byte 40 of the descriptor. Zero is taken as 1, so
        // numbering starts at 1.
        if (f.Type == '+' && m_level == 7) {
            m_autoIncField = int(m_fields.size());
            m_nextAutoInc = qFromLittleEndian<quint32>(hp + pos + 40);
            if (m_nextAutoInc == 0) m_nextAutoInc = 1;
        }
        if (isMemoType(f.Type)) m_hasBlobs = true;
        offset += f.Length;
        m_fields.push_back(f);
        // Only text columns carry a size. For N and F the width goes into Precision instead.
        TFieldDef &d = m_defs.Add(f.Name, fieldTypeOf(f), f.Type == 'C' ? f.Length : 0);
        if (f.Type == 'N' || f.Type == 'F') d.Precision = f.Length;
        if (f.Type == '+') d.SetReadOnly(true);
    }
    if (m_fields.empty()) RaiseCorruptTableFile(m_fileName, QStringLiteral("table has no fields"));
    // The offset now is one byte for the deletion mark plus all field lengths: fields of 20 and 8
    // bytes need a record length of 29. A mismatch would mean that fields are read from the wrong
    // places.
    if (offset != m_recLen)
        RaiseCorruptTableFile(m_fileName,
                              QStringLiteral("field lengths (%1) do not match the record length %2")
                                  .arg(offset)
                                  .arg(m_recLen));
}

// Opens the memo file next to the table and learns its block size, by which every block number is
// multiplied later on.
void TDbfTable::openMemo()
{
    const QString memo = companionFile(QStringLiteral(".dbt"));
    m_blobName = memo;
    m_blob.setFileName(memo);
    // Opening a missing file for writing would make an empty one beside the table.
    if (!QFileInfo::exists(memo)) {
        // If this call returns, m_blob stays closed. readMemo then gives empty data when
        // m_blobsDropped is set and raises otherwise, and writeMemo raises.
        blobFileMissing(irMemoFileMissing, memo, QStringLiteral("The memo file is missing"));
        return;
    }
    if (!m_blob.open((m_readOnly ? QIODevice::ReadOnly : QIODevice::ReadWrite) |
                     QIODevice::Unbuffered))
        RaiseTableFileError(ecOsError, memo,
                            QStringLiteral("Cannot open the memo file: ") + m_blob.errorString());
    const QByteArray h = m_blob.read(32);
    // 24 bytes are enough to cover the block size at offset 20.
    if (h.size() < 24) RaiseCorruptTableFile(memo, QStringLiteral("memo header is too short"));
    m_memoBlockSize = kMemoBlock;
    // Level 3 has no block size of its own and keeps 512. Later levels must give a multiple of 64:
    // 1024 is accepted, 100 is refused, and 0 stands for 512.
    if (m_level >= 4) {
        const quint16 bs =
            qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(h.constData()) + 20);
        if (bs != 0) m_memoBlockSize = bs;
        if (m_memoBlockSize < 64 || m_memoBlockSize % 64 != 0)
            RaiseCorruptTableFile(memo,
                                  QStringLiteral("bad memo block size %1").arg(m_memoBlockSize));
    }
}

// Lists the table and those of its memo and index files that exist, or nothing when the table
// itself is gone. Both spellings of each extension are tried because file names here are
// case-sensitive.
QStringList TDbfTable::Family() const
{
    QStringList out;
    const QFileInfo fi(m_fileName);
    if (!fi.exists()) return out;
    out << m_fileName;
    const QString base = fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName();
    for (const char *ext : {".dbt", ".DBT", ".mdx", ".MDX"})
        if (QFileInfo::exists(base + QLatin1String(ext)) &&
            !out.contains(base + QLatin1String(ext)))
            out << base + QLatin1String(ext);
    return out;
}

// Fetches the bytes of one memo from its first block. Block 0 is the memo file's header, so as a
// pointer it means that there is no memo.
QByteArray TDbfTable::readMemo(quint32 block, const QString &field)
{
    if (block == 0 || m_blobsDropped) return {};
    const qint64 size = m_blob.size();
    // Widened before multiplying: block 10000000 of 512 bytes lies at 5120000000, beyond 32 bits.
    const qint64 pos = qint64(block) * m_memoBlockSize;
    if (!m_blob.isOpen() || pos >= size)
        RaiseCorruptTableFile(m_blobName.isEmpty() ? m_fileName : m_blobName,
                              QStringLiteral("memo block %1 of field %2 is outside the memo file")
                                  .arg(block)
                                  .arg(field));
    m_blob.seek(pos);
    const QByteArray head = m_blob.read(8);
    const auto *u = reinterpret_cast<const uchar *>(head.constData());
    // The block itself shows its format, whatever m_level says: these four bytes start a memo with
    // a stored length, anything else is read as text up to an end mark.
    if (head.size() == 8 && u[0] == 0xFF && u[1] == 0xFF && u[2] == 0x08 && u[3] == 0x00) {
        const quint32 len = qFromLittleEndian<quint32>(u + 4);
        // The stored length includes the 8 bytes of this head, so 13 means 5 bytes of data. A
        // value below 8 would wrap around in the subtraction below, and one past the end would
        // promise more than the file has.
        if (len < 8 || pos + len > size)
            RaiseCorruptTableFile(
                m_blobName,
                QStringLiteral("memo block %1 of field %2 has a bad length").arg(block).arg(field));
        return m_blob.read(len - 8);
    }
    // Level III: text up to the end mark.
    m_blob.seek(pos);
    QByteArray out;
    while (m_blob.pos() < size) {
        // The text may run over several blocks, so pieces are joined until 0x1A turns up. A memo
        // that reaches the end of the file without a mark is returned as far as it goes.
        const QByteArray chunk = m_blob.read(m_memoBlockSize);
        if (chunk.isEmpty()) break;
        const int end = chunk.indexOf('\x1A');
        if (end >= 0) {
            out += chunk.left(end);
            return out;
        }
        out += chunk;
    }
    return out;
}

// Appends the data as new blocks and returns the number of the first. Existing blocks are not
// reused, so the space of replaced memos comes back only with Pack. Callers hold HeaderLock, as
// two writers taking the same next block would overwrite each other.
quint32 TDbfTable::writeMemo(const QByteArray &data)
{
    if (!m_blob.isOpen()) RaiseCorruptTableFile(m_fileName, QStringLiteral("memo file is missing"));
    m_blob.seek(0);
    const QByteArray h = m_blob.read(4);
    quint32 next = qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(h.constData()));
    // Rounds up to the first block that starts at or after the end: 1300 bytes in blocks of 512
    // give 3. If the stored number lags behind that, the end of the file wins, so that data
    // already there is not overwritten; 1 is the least because block 0 is the header.
    const quint32 endBlock = quint32((m_blob.size() + m_memoBlockSize - 1) / m_memoBlockSize);
    if (next < 1 || next < endBlock) next = std::max<quint32>(1, endBlock);
    QByteArray block;
    if (m_level >= 4) {
        block.resize(8);
        auto *u = reinterpret_cast<uchar *>(block.data());
        u[0] = 0xFF;
        u[1] = 0xFF;
        u[2] = 0x08;
        u[3] = 0x00;
        qToLittleEndian<quint32>(quint32(data.size() + 8), u + 4);
        block += data;
    } else {
        block = data;
        block += "\x1A\x1A";
    }
    // Fills up to whole blocks: 600 bytes of data with the 8-byte head make 608, padded to 1024,
    // so the next free block moves on by two.
    const qint64 padded = (block.size() + m_memoBlockSize - 1) / m_memoBlockSize * m_memoBlockSize;
    block.append(QByteArray(int(padded - block.size()), '\0'));
    m_blob.seek(qint64(next) * m_memoBlockSize);
    if (m_blob.write(block) != block.size())
        RaiseTableFileError(ecDiskFull, m_blobName, m_blob.errorString());
    // The next free block is stored after the data. If the writer stops in between, the old number
    // lags behind the file's end, and the check above skips the blocks already written.
    const quint32 newNext = next + quint32(padded / m_memoBlockSize);
    uchar nb[4];
    qToLittleEndian<quint32>(newNext, nb);
    m_blob.seek(0);
    m_blob.write(reinterpret_cast<const char *>(nb), 4);
    return next;
}

// Turns the bytes of one field into a value. v is assigned only when the bytes hold something, so
// a blank or unreadable field leaves it as the caller passed it; that is how null is reported.
void TDbfTable::decodeField(const TRecordField &f, int index, const char *p, QVariant &v)
{
    const auto *u = reinterpret_cast<const uchar *>(p);
    switch (f.Type) {
        case 'C': {
            // Only trailing spaces and zero bytes are cut, so leading spaces survive. A field that
            // is blank throughout counts as null, which means an empty string comes back as null.
            int n = f.Length;
            while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
            if (n > 0) v = TableTextDecode(QByteArray(p, n), m_codePage);
            break;
        }
        case 'N':
        case 'F': {
            // A view on the record buffer without a copy, good only while p is valid. Asterisks
            // are what dBase writes for a number too wide for its field, and they read as null.
            const QByteArray t = QByteArray::fromRawData(p, f.Length).trimmed();
            if (t.isEmpty() || t.startsWith('*')) break;
            bool ok = false;
            // The value must come out in the type the column was declared with, so the parser
            // follows the definition and not the type letter.
            const TFieldType ft = m_defs[index].DataType;
            if (ft == ftInteger) {
                const int x = t.toInt(&ok);
                if (ok) v = x;
            } else if (ft == ftLargeint) {
                const qint64 x = t.toLongLong(&ok);
                if (ok) v = x;
            } else {
                const double x = t.toDouble(&ok);
                if (ok) v = x;
            }
            if (!ok) {
                // Some writers put a decimal point in an integer column; read it as a number
                // (one beyond the column type's range stays null).
                const double x = t.toDouble(&ok);
                // "12.50" in an integer column becomes 12, the fraction being cut off. The limits
                // are 2 to the power of 31 and 63; casting a double at or above them would be
                // undefined.
                if (ok && ft == ftInteger && std::fabs(x) < 2147483648.0)
                    v = int(x);
                else if (ok && ft == ftLargeint && std::fabs(x) < 9223372036854775808.0)
                    v = qint64(x);
            }
            break;
        }
        case 'D': {
            const QByteArray t = QByteArray::fromRawData(p, 8).trimmed();
            // Blank and all-zero dates mean null, and so does an impossible one such as 20230230
            // further down. "19000101" gives 2.0.
            if (t.size() != 8 || t == "00000000") break;
            const QDate d(t.left(4).toInt(), t.mid(4, 2).toInt(), t.mid(6, 2).toInt());
            if (d.isValid()) v = double(d.toJulianDay() - kJulianDayOfZero);
            break;
        }
        case 'L':
            // Other characters, such as the '?' that encodeField writes for null or a space, leave
            // the value null.
            switch (p[0]) {
                case 'T':
                case 't':
                case 'Y':
                case 'y':
                    v = true;
                    break;
                case 'F':
                case 'f':
                case 'N':
                case 'n':
                    v = false;
                    break;
                default:
                    break;
            }
            break;
        case 'M':
        case 'B':
        case 'G': {
            // Both forms of pointer end up in block. A blank or zero pointer is null and does not
            // touch the memo file, while text that is not a number is treated as damage.
            quint32 block = 0;
            if (f.Length == 4) {
                block = qFromLittleEndian<quint32>(u);
            } else {
                const QByteArray t = QByteArray::fromRawData(p, f.Length).trimmed();
                if (t.isEmpty()) break;
                bool ok = false;
                block = t.toUInt(&ok);
                if (!ok)
                    RaiseCorruptTableFile(
                        m_fileName, QStringLiteral("bad memo pointer in field %1").arg(f.Name));
            }
            if (block == 0) break;
            const QByteArray data = readMemo(block, f.Name);
            if (f.Type == 'M')
                v = TableTextDecode(data, m_codePage);
            else
                v = data;
            break;
        }
        case 'I':
        case '+': {
            // Zero bytes mean null; the number 0 itself is stored as 0x80000000. Raw 0x80000005
            // gives 5.
            const quint32 raw = qFromBigEndian<quint32>(u);
            if (raw != 0) v = int(fromSortableInt(raw));
            break;
        }
        case 'O': {
            // Zero bytes can stand for null because 0.0 is stored with its top bit set.
            const quint64 raw = qFromBigEndian<quint64>(u);
            if (raw != 0) v = fromSortableDouble(raw);
            break;
        }
        case '@': {
            // '@' keeps day and milliseconds big-endian, 'T' below keeps them little-endian; in
            // both, two zeros mean null.
            const quint32 day = qFromBigEndian<quint32>(u);
            const quint32 ms = qFromBigEndian<quint32>(u + 4);
            if (day != 0 || ms != 0) v = dateTimeOf(day, ms);
            break;
        }
        case 'T': {
            const qint32 day = qFromLittleEndian<qint32>(u);
            const qint32 ms = qFromLittleEndian<qint32>(u + 4);
            if (day != 0 || ms != 0) v = dateTimeOf(day, ms);
            break;
        }
        case 'Y': {
            // Money is a whole number of ten-thousandths: 123400 is 12.34. There is no pattern for
            // null, so a null written as 0 comes back as 0.
            const qint64 raw = qFromLittleEndian<qint64>(u);
            v = double(raw) / 10000.0;
            break;
        }
        default:
            break;
    }
}

// Writes one value into its place in the record buffer. The text types write only the bytes they
// need, and many null cases write nothing, so whatever the buffer held before stays around the
// value; the padding is the caller's part. A value that does not fit raises instead of being cut.
void TDbfTable::encodeField(const TRecordField &f, int, const QVariant &v, char *p)
{
    auto *u = reinterpret_cast<uchar *>(p);
    const bool isNull = !v.isValid() || v.isNull();
    switch (f.Type) {
        case 'C': {
            if (isNull) break;
            // The length is checked after encoding because the field is measured in bytes of the
            // table's code page.
            const QByteArray b = TableTextEncode(v.toString(), m_codePage);
            if (b.size() > f.Length) raiseValueTooLong(f, QStringLiteral("characters"));
            std::memcpy(p, b.constData(), size_t(b.size()));
            break;
        }
        case 'N':
        case 'F': {
            if (isNull) break;
            QString t;
            bool exact = false;
            // 9007199254740993 has no exact double and would come out as 9007199254740992. Text
            // such as "12.5" fails the integer conversion and goes the way of the doubles below.
            if (f.Decimals == 0 && v.typeId() != QMetaType::Double &&
                v.typeId() != QMetaType::Float) {
                // Integers (and integer text) are written digit for digit, not via a double.
                const qint64 n = v.toLongLong(&exact);
                if (exact) t = QString::number(n);
            }
            if (!exact) {
                bool ok = false;
                const double d = v.toDouble(&ok);
                if (!ok || !std::isfinite(d))
                    raiseValueTooLong(f, QStringLiteral("characters"), v.toString());
                t = numberText(d, f.Decimals);
            }
            if (t.size() > f.Length) raiseValueTooLong(f, QStringLiteral("characters"), t);
            const QByteArray b = t.toLatin1();
            // Numbers stand at the right edge: "42" in a field of 6 goes to bytes 4 and 5.
            std::memcpy(p + (f.Length - b.size()), b.constData(), size_t(b.size()));
            break;
        }
        case 'D': {
            if (isNull) break;
            // The time of day is dropped: 2.75 is written as 19000101. Rounding down also keeps
            // dates before day 0 on the right day.
            const QDate d =
                QDate::fromJulianDay(qint64(std::floor(v.toDouble())) + kJulianDayOfZero);
            const QByteArray b = d.toString(QStringLiteral("yyyyMMdd")).toLatin1();
            // Catches dates that do not come out as eight characters, such as years beyond 9999.
            if (b.size() != 8) raiseValueTooLong(f, QStringLiteral("characters"), v.toString());
            std::memcpy(p, b.constData(), 8);
            break;
        }
        case 'L':
            p[0] = isNull ? '?' : (v.toBool() ? 'T' : 'F');
            break;
        case 'M':
        case 'B':
        case 'G': {
            if (isNull) break;
            const QByteArray data =
                f.Type == 'M' ? TableTextEncode(v.toString(), m_codePage) : v.toByteArray();
            // Empty data takes no block in the memo file.
            if (data.isEmpty()) break;
            const quint32 block = writeMemo(data);
            if (f.Length == 4) {
                qToLittleEndian<quint32>(block, u);
            } else {
                // Block 37 becomes eight spaces and "37", filling the ten characters.
                const QByteArray b = QByteArray::number(block).rightJustified(f.Length, ' ');
                std::memcpy(p, b.constData(), size_t(f.Length));
            }
            break;
        }
        case 'I':
        case '+': {
            if (isNull) {
                // Null has to be written out as zeros here, since decodeField takes only zero
                // bytes as null for these types.
                std::memset(p, 0, 4);
                break;
            }
            // High byte first, so that comparing the stored bytes from the left orders them like
            // the numbers.
            qToBigEndian<quint32>(sortableInt(qint32(v.toLongLong())), u);
            break;
        }
        case 'O': {
            if (isNull) {
                std::memset(p, 0, 8);
                break;
            }
            qToBigEndian<quint64>(sortableDouble(v.toDouble()), u);
            break;
        }
        case '@':
        case 'T': {
            if (isNull) {
                std::memset(p, 0, 8);
                break;
            }
            qint64 day = 0, ms = 0;
            splitDateTime(v.toDouble(), day, ms);
            if (f.Type == '@') {
                qToBigEndian<quint32>(quint32(day), u);
                qToBigEndian<quint32>(quint32(ms), u + 4);
            } else {
                qToLittleEndian<qint32>(qint32(day), u);
                qToLittleEndian<qint32>(qint32(ms), u + 4);
            }
            break;
        }
        case 'Y': {
            // Rounded, not cut, because a product such as 12.34 * 10000 may land just below 123400
            // in binary.
            qToLittleEndian<qint64>(isNull ? 0 : qint64(std::llround(v.toDouble() * 10000.0)), u);
            break;
        }
        default:
            break;
    }
}

// recNo counts from 0; the message adds 1 for people. A deleted record is decoded as well, and
// only the return value of false tells that it is deleted.
bool TDbfTable::ReadRecord(qint64 recNo, TRowValues &values)
{
    checkSlot(recNo);
    m_file.seek(m_headerLen + recNo * m_recLen);
    const QByteArray rec = m_file.read(m_recLen);
    if (rec.size() != m_recLen)
        RaiseCorruptTableFile(m_fileName, QStringLiteral("record %1 is cut short").arg(recNo + 1));
    decodeRecord(rec.constData(), values);
    return rec[0] != '*';
}

// Fetches a run of records with a single read. Deleted ones come back as empty rows and are not
// decoded.
void TDbfTable::ReadRecords(qint64 first, qint64 count, std::vector<TRowValues> &rows,
                            std::vector<bool> &live)
{
    // SlotCount rereads the count from the file, so records that another program has just appended
    // are within range.
    if (first < 0 || count < 0 || first + count > SlotCount()) checkSlot(first + count);
    rows.resize(size_t(count));
    live.assign(size_t(count), false);
    if (count == 0) return;
    m_file.seek(m_headerLen + first * m_recLen);
    const QByteArray buf = m_file.read(count * m_recLen);
    if (buf.size() != count * m_recLen)
        RaiseCorruptTableFile(m_fileName, QStringLiteral("records are cut short"));
    for (qint64 i = 0; i < count; ++i) {
        const char *rec = buf.constData() + i * m_recLen;
        live[size_t(i)] = rec[0] != '*';
        if (live[size_t(i)])
            decodeRecord(rec, rows[size_t(i)]);
        else
            rows[size_t(i)].clear();
    }
}

// Fills live like ReadRecords but decodes nothing, so memo files are left alone.
void TDbfTable::ReadLiveFlags(qint64 first, qint64 count, std::vector<bool> &live)
{
    if (first < 0 || count < 0 || first + count > SlotCount()) checkSlot(first + count);
    live.assign(size_t(count), false);
    // Only the deletion marks are looked at, a bounded piece of the file at a time.
    const qint64 perRead = std::max<qint64>(1, (1 << 20) / m_recLen);
    for (qint64 done = 0; done < count; done += perRead) {
        const qint64 n = std::min(perRead, count - done);
        m_file.seek(m_headerLen + (first + done) * m_recLen);
        const QByteArray buf = m_file.read(n * m_recLen);
        if (buf.size() != n * m_recLen)
            RaiseCorruptTableFile(m_fileName, QStringLiteral("records are cut short"));
        for (qint64 i = 0; i < n; ++i) live[size_t(done + i)] = buf[i * m_recLen] != '*';
    }
}

// Writes version, date, count and the next auto-increment number from memory. On a shared table,
// readSharedState must come first under HeaderLock, or an old count would hide records that others
// have appended.
void TDbfTable::writeHeaderCount()
{
    uchar h[8];
    const QDate today = QDate::currentDate();
    h[0] = m_version;
    // The year is kept as years since 1900, so 2024 is 124.
    h[1] = uchar(today.year() - 1900);
    h[2] = uchar(today.month());
    h[3] = uchar(today.day());
    qToLittleEndian<quint32>(quint32(m_count), h + 4);
    m_file.seek(0);
    m_file.write(reinterpret_cast<const char *>(h), 8);
    if (m_autoIncField >= 0) {
        uchar n[4];
        qToLittleEndian<quint32>(m_nextAutoInc, n);
        // The same place readHeader takes it from: byte 40 of the field's descriptor. For field
        // index 2 that is 68 + 96 + 40 = 204.
        m_file.seek(68 + qint64(m_autoIncField) * 48 + 40);
        m_file.write(reinterpret_cast<const char *>(n), 4);
    }
}

// Refreshes the counters held in memory, which is why it can be const. pread leaves the file
// position alone, so a read or write in preparation is not disturbed.
void TDbfTable::readSharedState() const
{
    // The count and the next number as other programs may have left them.
    uchar n[4];
    if (::pread(m_file.handle(), n, 4, 4) == 4) {
        const qint64 count = qFromLittleEndian<quint32>(n);
        // This also runs without the lock, so a count is believed only if the file is long enough
        // to hold that many records; otherwise the old one stays.
        if (count != m_count && qint64(m_headerLen) + qint64(m_recLen) * count <= m_file.size())
            m_count = count;
    }
    // The larger number wins, so a number already given out here is not given out again.
    if (m_autoIncField >= 0 &&
        ::pread(m_file.handle(), n, 4, 68 + qint64(m_autoIncField) * 48 + 40) == 4)
        m_nextAutoInc = std::max(m_nextAutoInc, qFromLittleEndian<quint32>(n));
}

// Counts deleted records too, as they keep their slots until Pack.
qint64 TDbfTable::SlotCount() const
{
    readSharedState();
    return m_count;
}

// Adds a record after the last one and returns its number, counted from 0. The caller's row is
// changed: it is brought to the number of fields and receives the auto-increment value.
qint64 TDbfTable::AppendRecord(TRowValues &values)
{
    checkWritable();
    // Taken before the count is read: two programs that saw the same count would write to the same
    // slot.
    HeaderLock lock(m_file.handle(), m_headerLen, m_fileName);
    readSharedState();
    // The header has 32 bits for the count.
    if (m_count >= 0xFFFFFFFFll)
        RaiseTableFileError(ecDiskFull, m_fileName, QStringLiteral("Table is full"));
    values.resize(int(m_fields.size()));
    if (m_autoIncField >= 0) values[m_autoIncField] = int(m_nextAutoInc);
    QByteArray rec;
    encodeRecord(values, rec, ' ');
    // Moves on only after encoding has worked, so a value that does not fit uses up no number.
    if (m_autoIncField >= 0) ++m_nextAutoInc;
    const qint64 recNo = m_count;
    m_file.seek(m_headerLen + recNo * m_recLen);
    // The end mark lies where the next record will go, and the next append overwrites it. With a
    // header of 129 bytes, records of 20 and a count of 3, the record goes to 189 and the mark to
    // 209.
    rec.append('\x1A');
    if (m_file.write(rec) != rec.size())
        RaiseTableFileError(ecDiskFull, m_fileName, m_file.errorString());
    // Counted only once its bytes are in the file, so a reader who goes by the count finds whole
    // records.
    ++m_count;
    writeHeaderCount();
    return recNo;
}

// Replaces a record in its slot. The auto-increment value passed in is ignored in favour of the
// stored one.
void TDbfTable::WriteRecord(qint64 recNo, const TRowValues &values)
{
    checkWritable();
    checkSlot(recNo);
    TRowValues v = values;
    if (m_autoIncField >= 0) {
        // The number a record was given stays with it.
        TRowValues old;
        ReadRecord(recNo, old);
        v.resize(int(m_fields.size()));
        v[m_autoIncField] = old.value(m_autoIncField);
    }
    QByteArray rec;
    HeaderLock lock(m_file.handle(), m_headerLen, m_fileName); // memo blocks are appended
    // writeHeaderCount below writes the count from memory, so it has to be fresh or records
    // appended by others would drop out of the table.
    readSharedState();
    encodeRecord(v, rec, ' ');
    m_file.seek(m_headerLen + recNo * m_recLen);
    if (m_file.write(rec) != rec.size())
        RaiseTableFileError(ecDiskFull, m_fileName, m_file.errorString());
    writeHeaderCount();
}

// Overwrites only the mark in byte 0. The record keeps its slot, its data and its place in the
// count until Pack.
void TDbfTable::DeleteRecord(qint64 recNo)
{
    checkWritable();
    checkSlot(recNo);
    m_file.seek(m_headerLen + recNo * m_recLen);
    m_file.write("*", 1);
}

// Drops deleted records and unused memo blocks by rebuilding the table. All live rows are in
// memory at once, memos included. Record numbers change: if slot 1 of three is deleted, the record
// in slot 2 moves to 1.
void TDbfTable::Pack()
{
    checkWritable();
    // Rows are read back whole (memo contents included) and written into a fresh file pair,
    // which then replaces the old one; a failure leaves the old files as they were.
    std::vector<TRowValues> rows;
    std::vector<bool> live;
    ReadRecords(0, m_count, rows, live);
    m_file.seek(0);
    // The copied header carries over the fields, the level and the driver; only the count is
    // reset.
    QByteArray header = m_file.read(m_headerLen);
    qToLittleEndian<quint32>(0, reinterpret_cast<uchar *>(header.data()) + 4);
    const QString tmp = m_fileName + QStringLiteral(".pack");
    const QString tmpMemo = m_blobName + QStringLiteral(".pack");
    {
        QFile out(tmp);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            RaiseTableFileError(ecOsError, tmp, out.errorString());
        out.write(header);
        out.write("\x1A", 1);
    }
    if (m_hasBlobs) {
        QFile m(tmpMemo);
        if (!m.open(QIODevice::WriteOnly | QIODevice::Truncate))
            RaiseTableFileError(ecOsError, tmpMemo, m.errorString());
        m_blob.seek(0);
        // The first block is copied so that the block size stays the same, and the next free block
        // is set back to 1, right after it.
        QByteArray mh = m_blob.read(m_memoBlockSize);
        mh.resize(m_memoBlockSize);
        qToLittleEndian<quint32>(1, reinterpret_cast<uchar *>(mh.data()));
        m.write(mh);
    }
    std::unique_ptr<TDbfTable> packed;
    {
        // Open the fresh pair as a table of its own (memo name derived from the table name).
        const QString tmpDbf = m_fileName + QStringLiteral(".pack.dbf");
        const QString tmpDbt = m_fileName + QStringLiteral(".pack.dbt");
        // Leftovers of an earlier run have to go first, because QFile::rename does not replace an
        // existing file.
        QFile::remove(tmpDbf);
        QFile::remove(tmpDbt);
        QFile::rename(tmp, tmpDbf);
        if (m_hasBlobs) QFile::rename(tmpMemo, tmpDbt);
        packed = Open(tmpDbf, false);
        packed->m_count = 0;
        packed->m_nextAutoInc = m_nextAutoInc;
        const int autoField = packed->m_autoIncField;
        // With -1, AppendRecord neither assigns numbers nor writes the next one.
        packed->m_autoIncField = -1; // keep the numbers records already have
        for (size_t i = 0; i < rows.size(); ++i)
            if (live[i]) packed->AppendRecord(rows[i]);
        // Put back before writeHeaderCount, which otherwise would leave the next number out of the
        // new header.
        packed->m_autoIncField = autoField;
        packed->writeHeaderCount();
        packed->Flush();
        // Closes the new pair, as the old one is closed below, before the files change names.
        packed.reset();
        m_file.close();
        m_blob.close();
        QFile::remove(m_fileName);
        QFile::rename(tmpDbf, m_fileName);
        if (m_hasBlobs) {
            QFile::remove(m_blobName);
            QFile::rename(tmpDbt, m_blobName);
        }
    }
    // The earlier handle belonged to the file that was removed, so the table is opened again under
    // its own name.
    m_file.setFileName(m_fileName);
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        RaiseTableFileError(ecOsError, m_fileName, m_file.errorString());
    // readHeader sets these two but does not clear them, so they are reset before it runs again.
    m_hasBlobs = false;
    m_autoIncField = -1;
    readHeader();
    if (m_hasBlobs) openMemo();
}

// Maps the column definitions to dBase fields, writes an empty table and, if needed, an empty memo
// file, and returns it opened for writing. Level 0 stands for 7. Going through Open at the end
// puts the new header through the checks of readHeader.
std::unique_ptr<TDbfTable> TDbfTable::Create(const QString &fileName, const TFieldDefs &defs,
                                             const TTableCreateOptions &options)
{
    const QString path = QFileInfo(fileName).absoluteFilePath();
    const int level = options.Level == 0 ? 7 : options.Level;
    if (level != 3 && level != 4 && level != 7)
        RaiseTableFileError(ecNotSupported, path,
                            QStringLiteral("dBase level %1 is not supported").arg(options.Level));
    if (defs.Count() == 0)
        RaiseTableFileError(ecNotSupported, path,
                            QStringLiteral("A table needs at least one field"));
    const QString ld =
        options.LanguageDriver.isEmpty() ? QStringLiteral("DBWINUS0") : options.LanguageDriver;
    const quint8 ldid = LanguageDriverId(ld);
    if (ldid == 0)
        RaiseTableFileError(ecNotSupported, path,
                            QStringLiteral("Unknown language driver %1").arg(ld));

    std::vector<TDbfField> fields;
    bool memo = false;
    for (int i = 0; i < defs.Count(); ++i) {
        const TFieldDef &d = defs[i];
        TDbfField f;
        f.Name = d.Name;
        // One byte less than the slot of 32 or 11, which leaves a zero at the end. Names must fit
        // Latin-1, where one character is one byte, so the length in characters is also the length
        // copied below.
        const int maxName = level == 7 ? 31 : 10;
        if (f.Name.isEmpty() || f.Name.size() > maxName || !CodePageFits(f.Name, 28591))
            RaiseTableFileError(ecNotSupported, path,
                                QStringLiteral("Invalid field name %1").arg(d.Name));
        auto pick = [&](char t, int len, int dec = 0) {
            f.Type = t;
            f.Length = len;
            f.Decimals = dec;
        };
        switch (d.DataType) {
            case ftString:
            case ftFixedChar:
            case ftWideString:
            case ftGuid:
                pick('C', d.Size > 0 ? d.Size : 20);
                if (f.Length > 254)
                    RaiseTableFileError(ecNotSupported, path,
                                        QStringLiteral("Field %1 is too long").arg(d.Name));
                break;
            case ftSmallint:
            case ftWord:
                pick('N', 6);
                break;
            case ftInteger:
                // Eleven characters hold -2147483648. Being wider than nine, the column reads back
                // as ftLargeint, not ftInteger.
                if (level == 7)
                    pick('I', 4);
                else
                    pick('N', 11);
                break;
            case ftLargeint:
                pick('N', 20);
                break;
            case ftAutoInc:
                if (level == 7)
                    pick('+', 4);
                else
                    pick('N', 11);
                break;
            case ftFloat:
                if (level == 7)
                    pick('O', 8);
                else
                    pick(level == 4 ? 'F' : 'N', 20, 6);
                break;
            case ftCurrency:
                if (level == 7)
                    pick('Y', 8);
                else
                    pick('N', 20, 4);
                break;
            case ftBCD:
            case ftFMTBcd: {
                // Size is the number of decimals, and Precision becomes the width of the text,
                // sign and point included: 10 and 4 leave room for 99999.9999. Holding the
                // decimals below the width satisfies the check in readHeader.
                const int prec = d.Precision > 0 ? std::min(d.Precision, 20) : 20;
                pick('N', prec, std::min(d.Size, prec - 1));
                break;
            }
            case ftBoolean:
                pick('L', 1);
                break;
            case ftDate:
                pick('D', 8);
                break;
            case ftDateTime:
            case ftTimeStamp:
            case ftTime:
                // D keeps only a day, so a column with a time is refused here instead of losing
                // it.
                if (level < 7)
                    RaiseTableFileError(
                        ecNotSupported, path,
                        QStringLiteral("Field %1: dBase level %2 has no date-time type")
                            .arg(d.Name)
                            .arg(level));
                pick('@', 8);
                break;
            case ftMemo:
            case ftFmtMemo:
            case ftOraClob:
                pick('M', 10);
                break;
            case ftBlob:
            case ftGraphic:
            case ftTypedBinary:
            case ftBytes:
            case ftVarBytes:
            case ftOraBlob:
                if (level < 4)
                    RaiseTableFileError(
                        ecNotSupported, path,
                        QStringLiteral("Field %1: dBase level III has no binary type").arg(d.Name));
                pick('B', 10);
                break;
            case ftDBaseOle:
            case ftParadoxOle:
                if (level < 4)
                    RaiseTableFileError(
                        ecNotSupported, path,
                        QStringLiteral("Field %1: dBase level III has no OLE type").arg(d.Name));
                pick('G', 10);
                break;
            default:
                RaiseTableFileError(
                    ecNotSupported, path,
                    QStringLiteral("Field %1: type %2 cannot be kept in a dBase table")
                        .arg(d.Name, FieldTypeName(d.DataType)));
        }
        if (isMemoType(f.Type)) memo = true;
        fields.push_back(f);
    }

    // The definitions have been mapped by now, so an unsupported column type is reported before an
    // existing table is deleted.
    if (QFileInfo::exists(path)) {
        if (!options.Overwrite)
            RaiseTableFileError(ecOsError, path, QStringLiteral("Table already exists"));
        DeleteTableFamily(path, QString::fromLatin1(kTableTypeDBase));
    }
    const int descLen = level == 7 ? 48 : 32;
    const int descStart = level == 7 ? 68 : 32;
    // The one byte is the end mark. Three fields give 68 + 144 + 1 = 213 at level 7 and 32 + 96 +
    // 1 = 129 at the older levels.
    const int headerLen = descStart + descLen * int(fields.size()) + 1;
    // Starts with the byte for the deletion mark; the header has two bytes for the sum.
    int recLen = 1;
    for (const TDbfField &f : fields) recLen += f.Length;
    if (recLen > 65535)
        RaiseTableFileError(ecNotSupported, path, QStringLiteral("Record is too long"));

    // The zero fill matters: it makes the record count 0 and ends each name with a zero byte.
    QByteArray h(headerLen, '\0');
    auto *u = reinterpret_cast<uchar *>(h.data());
    // A level 4 table without memos gets 0x03 like level 3 and is opened as such; the descriptors
    // of both are laid out alike.
    u[0] = level == 7   ? (memo ? 0x8C : 0x04)
           : level == 4 ? (memo ? 0x8B : 0x03)
                        : (memo ? 0x83 : 0x03);
    const QDate today = QDate::currentDate();
    u[1] = uchar(today.year() - 1900);
    u[2] = uchar(today.month());
    u[3] = uchar(today.day());
    qToLittleEndian<quint16>(quint16(headerLen), u + 8);
    qToLittleEndian<quint16>(quint16(recLen), u + 10);
    u[29] = ldid;
    if (level == 7) {
        // Cut to 31 so that a zero remains in the 32 bytes that readHeader searches for the end of
        // the name.
        QByteArray name = ld.toLatin1().left(31);
        std::memcpy(h.data() + 32, name.constData(), size_t(name.size()));
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        const TDbfField &f = fields[i];
        uchar *p = u + descStart + int(i) * descLen;
        const QByteArray name = f.Name.toLatin1();
        std::memcpy(p, name.constData(), size_t(name.size()));
        uchar *t = level == 7 ? p + 32 : p + 11;
        uchar *l = level == 7 ? p + 33 : p + 16;
        t[0] = uchar(f.Type);
        l[0] = uchar(f.Length);
        l[1] = uchar(f.Decimals);
        // The first record gets number 1.
        if (level == 7 && f.Type == '+') qToLittleEndian<quint32>(1, p + 40);
    }
    u[headerLen - 1] = 0x0D;
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            RaiseTableFileError(ecOsError, path, out.errorString());
        out.write(h);
        out.write("\x1A", 1);
    }
    if (memo) {
        const QFileInfo fi(path);
        const QString memoPath =
            fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".dbt");
        QFile m(memoPath);
        if (!m.open(QIODevice::WriteOnly | QIODevice::Truncate))
            RaiseTableFileError(ecOsError, memoPath, m.errorString());
        QByteArray mh(int(kMemoBlock), '\0');
        auto *mu = reinterpret_cast<uchar *>(mh.data());
        // The header fills block 0, so the first memo goes to block 1.
        qToLittleEndian<quint32>(1, mu);
        if (level >= 4) {
            const QByteArray base = fi.completeBaseName().toLatin1().left(8);
            std::memcpy(mh.data() + 8, base.constData(), size_t(base.size()));
            // openMemo reads the block size from this offset at level 4 and above.
            qToLittleEndian<quint16>(quint16(kMemoBlock), mu + 20);
        } else {
            mu[16] = 0x03;
        }
        m.write(mh);
    }
    return Open(path, false);
}

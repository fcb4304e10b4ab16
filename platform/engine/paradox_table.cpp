/*
 * Reads and writes Paradox tables record by record. Open parses the header, then walks the chain
 * of data blocks and gives each record a slot number, which is how callers name it from then on.
 * Two maps must always agree: m_slotBlock leads from a slot to its block, or to -1 once deleted,
 * and a block's Slots lists its slots in the order of its records. Changes go to the file at once
 * together with the header counts, while restoring key order waits, marked by m_keyedDirty, until
 * Flush or the destructor. Blobs live in a separate ".mb" file that records point into.
 */
#include "platform/engine/paradox_table.h"

#include "platform/engine/input_requests.h"

#include "platform/engine/engine_errors.h"
#include "platform/engine/paradox_format.h"
#include "platform/engine/session.h"
#include "platform/rtl/codepage.h"

#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

using namespace ParadoxFormat;

namespace {

struct LdName {
    const char *Name;
    int CodePage;
};
// Paradox language drivers; the first of a code page is the one a foreign driver maps to.
const LdName kParadoxDrivers[] = {
    {"ascii", 437},     {"intl", 437}, {"intl850", 850},
    {"ANSIINTL", 1252}, {"cyrr", 866}, {"ancyrr", 1251},
};

QString driverOfCodePage(int codePage)
{
    for (const LdName &d : kParadoxDrivers)
        if (d.CodePage == codePage) return QString::fromLatin1(d.Name);
    return {};
}

// Types are admitted by table level. The header reader passes level 7 whatever the file's own
// level is, so a newer type in a file with an older version byte is still read.
bool typeAllowed(char t, int level)
{
    switch (t) {
        case 'A':
        case 'N':
        case '$':
        case 'D':
        case 'S':
        case 'M':
        case 'B':
        case 'F':
        case 'O':
        case 'G':
            return true;
        case 'I':
        case 'L':
        case 'T':
        case '@':
        case '+':
        case '#':
        case 'Y':
            return level >= 5;
        default:
            return false;
    }
}

// A field of these types holds a leader, the first bytes of the blob, followed by kBlobInfo bytes
// that locate the rest.
bool isBlobType(char t)
{
    return t == 'M' || t == 'B' || t == 'F' || t == 'O' || t == 'G';
}

TFieldType fieldTypeOf(char t)
{
    switch (t) {
        case 'A':
            return ftString;
        case 'D':
            return ftDate;
        case 'S':
            return ftSmallint;
        case 'I':
            return ftInteger;
        case '$':
            return ftCurrency;
        case 'N':
            return ftFloat;
        case 'L':
            return ftBoolean;
        case 'M':
            return ftMemo;
        case 'B':
            return ftBlob;
        case 'F':
            return ftFmtMemo;
        case 'O':
            return ftParadoxOle;
        case 'G':
            return ftGraphic;
        case 'T':
            return ftTime;
        case '@':
            return ftDateTime;
        case '+':
            return ftAutoInc;
        case '#':
            return ftBCD;
        case 'Y':
            return ftBytes;
        default:
            return ftUnknown;
    }
}

// Header, block and blob numbers are little-endian, unlike the values inside records, which
// paradox_format handles as big-endian.
quint16 rd16(const uchar *p)
{
    return qFromLittleEndian<quint16>(p);
}
quint32 rd32(const uchar *p)
{
    return qFromLittleEndian<quint32>(p);
}
// Just the low 16 bits are stored, so callers pass a negative record offset through qint16 and
// quint16 first.
void wr16(uchar *p, quint32 v)
{
    qToLittleEndian<quint16>(quint16(v), p);
}
void wr32(uchar *p, quint32 v)
{
    qToLittleEndian<quint32>(v, p);
}

} // namespace

// A Paradox name is matched first, ignoring case, and comes back in the table's own spelling. Any
// other known driver is replaced by the first Paradox driver with the same code page; an empty
// result means there is none.
QString TParadoxTable::ParadoxLanguageDriver(const QString &languageDriver)
{
    for (const LdName &d : kParadoxDrivers)
        if (languageDriver.compare(QLatin1String(d.Name), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(d.Name);
    for (const TLanguageDriver &d : LanguageDrivers())
        if (languageDriver.compare(QLatin1String(d.Name), Qt::CaseInsensitive) == 0)
            return driverOfCodePage(d.CodePage);
    return {};
}

TParadoxTable::~TParadoxTable()
{
    try {
        // Covers a table that is closed without a Flush after its keyed records changed.
        if (m_keyedDirty && !m_readOnly) rebuildKeyed();
    } catch (...) {
        // Destructors never throw; the records stay as written, only out of key order.
    }
}

std::unique_ptr<TParadoxTable> TParadoxTable::Open(const QString &fileName, bool readOnly)
{
    std::unique_ptr<TParadoxTable> t(new TParadoxTable);
    // Unbuffered: reads take whole blocks or small headers, and writes go out at once.
    t->openDataFile(fileName, readOnly, QIODevice::Unbuffered);
    // The header must come first: walking the blocks needs the record length, block size, header
    // length and block count that it sets.
    t->readHeader();
    t->readBlockChain();
    if (!t->m_readOnly) {
        // Secondary indexes (".xNN", ".yNN") are not kept up to date here; writing the table
        // would leave them wrong for other programs, so such a table is opened read-only.
        for (const QString &f : t->Family()) {
            const QString ext = QFileInfo(f).suffix().toLower();
            // Three characters are needed for a match, so "x01" makes the table read-only while
            // the primary index, "px", does not.
            if (ext.size() == 3 &&
                (ext.startsWith(QLatin1Char('x')) || ext.startsWith(QLatin1Char('y'))))
                t->m_readOnly = true;
        }
    }
    // Opened after the read-only decision, because openBlobFile takes its open mode from
    // m_readOnly.
    if (t->m_hasBlobs) t->openBlobFile(false);
    // A keyed table whose primary index is absent or does not fit is marked as if its keys had
    // changed, so the next Flush or the destructor rebuilds it.
    if (t->m_keyFields > 0 && !t->primaryIndexFits() && !t->m_readOnly) t->m_keyedDirty = true;
    return t;
}

// Fills the layout members and the field definitions. Each number from the file is checked before
// it is used as a size, count or offset, so later code can index with these values without testing
// them again.
void TParadoxTable::readHeader()
{
    const qint64 fileSize = m_file.size();
    // The full header length is itself stored in this first part, so the header is read in two
    // steps.
    const QByteArray h0 = m_file.read(kHeaderFixed);
    if (h0.size() < kHeaderFixed)
        RaiseCorruptTableFile(m_fileName, QStringLiteral("header is too short"));
    const auto *u = reinterpret_cast<const uchar *>(h0.constData());
    m_recLen = rd16(u + kRecordSize);
    m_headerLen = rd16(u + kHeaderSize);
    const int fileType = u[kFileType];
    const int blockKb = u[kMaxTableSize];
    const int version = u[kFileVersion];
    const int numFields = rd16(u + kNumFields);
    m_keyFields = rd16(u + kKeyFields);
    if (fileType != kTypeKeyed && fileType != kTypeUnkeyed)
        RaiseCorruptTableFile(m_fileName,
                              QStringLiteral("not a Paradox table (file type %1)").arg(fileType));
    m_level = LevelOfVersion(version);
    if (m_level == 0)
        RaiseCorruptTableFile(m_fileName, QStringLiteral("unknown version %1").arg(version));
    // Accepted sizes are 1, 2, 3, 4, 8, 16 and 32 KB.
    if (blockKb < 1 || blockKb > 32 ||
        (blockKb > 4 && blockKb != 8 && blockKb != 16 && blockKb != 32))
        RaiseCorruptTableFile(m_fileName, QStringLiteral("bad block size %1").arg(blockKb));
    m_blockSize = blockKb * 1024;
    if (rd32(u + kEncryption1) != 0)
        RaiseTableFileError(ecNotSupported, m_fileName,
                            QStringLiteral("Encrypted tables are not supported"));
    if (numFields < 1 || numFields > kMaxFields)
        RaiseCorruptTableFile(m_fileName, QStringLiteral("bad number of fields %1").arg(numFields));
    if (m_keyFields > numFields || (fileType == kTypeUnkeyed && m_keyFields != 0))
        RaiseCorruptTableFile(m_fileName,
                              QStringLiteral("bad number of key fields %1").arg(m_keyFields));
    // A record must fit into one block behind the block header. This also keeps the
    // records-per-block division from giving zero or dividing by zero.
    if (m_recLen < 1 || m_recLen > m_blockSize - kBlockHeader)
        RaiseCorruptTableFile(m_fileName, QStringLiteral("bad record length %1").arg(m_recLen));
    // Two bytes per field, type code and length, start here. The extended header moves them from
    // 0x58 to 0x78, so 10 fields need a header of at least 120 + 20 = 140 bytes.
    const int infoStart = version >= kFirstExtendedVersion ? kHeaderExtended : kHeaderFixed;
    if (m_headerLen < infoStart + numFields * 2 || m_headerLen > fileSize)
        RaiseCorruptTableFile(m_fileName, QStringLiteral("bad header length %1").arg(m_headerLen));
    m_fileBlocks = rd16(u + kFileBlocks);
    // Once every counted block is known to lie inside the file, readBlockChain can judge a block
    // number by comparing it with m_fileBlocks.
    if (qint64(m_headerLen) + qint64(m_fileBlocks) * m_blockSize > fileSize)
        RaiseCorruptTableFile(m_fileName,
                              QStringLiteral("%1 blocks do not fit the file").arg(m_fileBlocks));
    m_autoInc = rd32(u + kAutoInc);

    m_file.seek(0);
    const QByteArray header = m_file.read(m_headerLen);
    if (header.size() != m_headerLen)
        RaiseCorruptTableFile(m_fileName, QStringLiteral("header is too short"));
    const auto *hp = reinterpret_cast<const uchar *>(header.constData());
    const int dosCodePage = version >= kFirstExtendedVersion ? rd16(hp + kDosCodePage) : 0;

    // Field types and lengths, then the table name and the field names.
    m_fields.clear();
    m_defs.Clear();
    // Fields lie in the record without gaps, so each offset is the sum of the lengths before it.
    int offset = 0;
    for (int i = 0; i < numFields; ++i) {
        TPxField f;
        const int code = hp[infoStart + i * 2];
        f.Type = TypeLetter(code);
        f.Length = hp[infoStart + i * 2 + 1];
        if (f.Type == 0 || !typeAllowed(f.Type, 7))
            RaiseCorruptTableFile(
                m_fileName, QStringLiteral("field %1 has unknown type %2").arg(i + 1).arg(code));
        // For BCD the length byte carries the number of decimals, while the value takes 17 bytes
        // in the record.
        if (f.Type == '#') {
            f.Decimals = f.Length;
            f.Length = kBcdLength;
            if (f.Decimals > 32)
                RaiseCorruptTableFile(
                    m_fileName,
                    QStringLiteral("field %1 has %2 decimals").arg(i + 1).arg(f.Decimals));
        }
        const int fixed = FixedLength(f.Type);
        // Three rules: a fixed type must have exactly its own length, a blob field must hold its
        // 10 info bytes and a leader of 0 to 240 bytes, and text or bytes need at least one byte.
        // A memo of length 20 therefore has a leader of 10.
        const bool sizeOk = fixed > 0 ? f.Length == fixed
                            : isBlobType(f.Type)
                                ? f.Length >= kBlobInfo && f.Length <= kBlobInfo + 240
                                : f.Length >= 1;
        if (!sizeOk)
            RaiseCorruptTableFile(
                m_fileName,
                QStringLiteral("field %1 has a bad length %2").arg(i + 1).arg(f.Length));
        f.Offset = offset;
        offset += f.Length;
        if (isBlobType(f.Type)) m_hasBlobs = true;
        if (f.Type == '+') m_autoIncField = i;
        m_fields.push_back(f);
    }
    // A difference would shift fields against the stored records, so the table is refused instead
    // of being read wrongly.
    if (offset != m_recLen)
        RaiseCorruptTableFile(m_fileName,
                              QStringLiteral("field lengths (%1) do not match the record length %2")
                                  .arg(offset)
                                  .arg(m_recLen));
    // Skips the type and length pairs, 4 bytes, another 4 bytes per field and the table name. With
    // 3 fields and version 0x0C the names start at 120 + 6 + 4 + 12 + 261 = 403.
    int pos = infoStart + numFields * 2 + 4 + numFields * 4 + TableNameLength(version);
    for (int i = 0; i < numFields; ++i) {
        // Names end with a zero byte. The position is tested first, so that a short header ends in
        // an error and not in a search past its end.
        const int end = pos < m_headerLen ? header.indexOf('\0', pos) : -1;
        if (end < 0) RaiseCorruptTableFile(m_fileName, QStringLiteral("field names are cut short"));
        m_fields[size_t(i)].Name = QString::fromLatin1(header.mid(pos, end - pos));
        if (m_fields[size_t(i)].Name.isEmpty())
            RaiseCorruptTableFile(m_fileName, QStringLiteral("field %1 has no name").arg(i + 1));
        pos = end + 1;
    }
    // Field numbers, then the name of the sort order (the language driver), when present.
    pos += numFields * 2;
    QString sortOrder;
    if (pos < m_headerLen) {
        const int end = header.indexOf('\0', pos);
        // A name that is empty, unterminated or 32 bytes and longer is ignored, and the choice
        // falls to the code page.
        if (end > pos && end - pos < 32)
            sortOrder = QString::fromLatin1(header.mid(pos, end - pos));
    }
    // The driver is taken from the sort order name, then from the DOS code page, then "ascii". The
    // code page for all text in the table follows from this choice.
    m_langDriver = ParadoxLanguageDriver(sortOrder);
    if (m_langDriver.isEmpty()) m_langDriver = driverOfCodePage(dosCodePage);
    if (m_langDriver.isEmpty()) m_langDriver = QStringLiteral("ascii");
    m_codePage = LanguageDriverCodePage(m_langDriver);

    for (size_t i = 0; i < m_fields.size(); ++i) {
        const TPxField &f = m_fields[i];
        // The size means the length for text and bytes, the leader for blobs and the decimals for
        // BCD; it stays 0 for the other types.
        int size = 0;
        if (f.Type == 'A' || f.Type == 'Y')
            size = f.Length;
        else if (isBlobType(f.Type))
            size = f.Length - kBlobInfo;
        else if (f.Type == '#')
            size = f.Decimals;
        TFieldDef &d = m_defs.Add(f.Name, fieldTypeOf(f.Type), size);
        if (f.Type == '#') d.Precision = 32;
        // AppendRecord hands out this number itself and WriteRecord keeps the old one, so a value
        // set by a user would have no effect.
        if (f.Type == '+') d.SetReadOnly(true);
        // Key fields are the first m_keyFields fields of the table, and AppendRecord refuses a
        // record with a null in one of them.
        if (int(i) < m_keyFields) d.SetRequired(true);
    }
}

void TParadoxTable::readBlockChain()
{
    // Walks the chain of data blocks from the first, checking every pointer and count; a
    // block seen twice ends the walk with an error instead of a loop.
    m_file.seek(0);
    const QByteArray h = m_file.read(kHeaderFixed);
    const auto *u = reinterpret_cast<const uchar *>(h.constData());
    const qint64 numRecords = rd32(u + kNumRecords);
    const quint16 first = rd16(u + kFirstBlock);
    m_blocks.clear();
    m_slotBlock.clear();
    m_cachedBlock = -1;
    // Block numbers start at 1, because 0 ends the chain; the extra element lets a number serve
    // directly as the index.
    std::vector<bool> seen(size_t(m_fileBlocks) + 1, false);
    const int perBlock = (m_blockSize - kBlockHeader) / m_recLen;
    quint16 number = numRecords == 0 && first == 0 ? 0 : first;
    while (number != 0) {
        if (number > m_fileBlocks || seen[number])
            RaiseCorruptTableFile(m_fileName, QStringLiteral("bad block pointer %1").arg(number));
        seen[number] = true;
        m_file.seek(m_headerLen + qint64(number - 1) * m_blockSize);
        const QByteArray bh = m_file.read(kBlockHeader);
        if (bh.size() != kBlockHeader)
            RaiseCorruptTableFile(m_fileName, QStringLiteral("block %1 is cut short").arg(number));
        const auto *b = reinterpret_cast<const uchar *>(bh.constData());
        const quint16 next = rd16(b);
        // The block header gives the offset of its last record, counted from the end of that
        // header, and a negative value means an empty block. With 100-byte records, 300 means 4
        // records and -100 means none.
        const qint16 lastOffset = qint16(rd16(b + 4));
        if (lastOffset % m_recLen != 0 && lastOffset != -m_recLen)
            RaiseCorruptTableFile(m_fileName,
                                  QStringLiteral("block %1 has a bad record count").arg(number));
        const int count = lastOffset < 0 ? 0 : lastOffset / m_recLen + 1;
        if (count > perBlock)
            RaiseCorruptTableFile(m_fileName,
                                  QStringLiteral("block %1 holds too many records").arg(number));
        Block blk;
        blk.Number = number;
        // Slots are numbered on through the whole chain, so after opening, slot order is the order
        // of records in the file.
        for (int i = 0; i < count; ++i) {
            blk.Slots.push_back(qint64(m_slotBlock.size()));
            m_slotBlock.push_back(int(m_blocks.size()));
        }
        // Tested after each block, so a damaged chain stops as soon as it passes the header's
        // count.
        if (qint64(m_slotBlock.size()) > numRecords)
            RaiseCorruptTableFile(
                m_fileName, QStringLiteral("blocks hold more records than the header counts"));
        m_blocks.push_back(std::move(blk));
        number = next;
    }
    m_liveCount = qint64(m_slotBlock.size());
    // The slots were just numbered anew, so the key set is read again from the blocks when a key
    // check next needs it.
    m_keysLoaded = false;
    if (qint64(m_slotBlock.size()) != numRecords)
        RaiseCorruptTableFile(m_fileName,
                              QStringLiteral("blocks hold %1 records, the header counts %2")
                                  .arg(m_slotBlock.size())
                                  .arg(numRecords));
}

// With create, an empty blob file replaces what stood under the name; without it, the existing
// file is opened and its first block checked.
void TParadoxTable::openBlobFile(bool create)
{
    const QFileInfo fi(m_fileName);
    // A new blob file has the lower-case name, whatever an old one left beside the table.
    const QString name = create ? fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() +
                                      QStringLiteral(".mb")
                                : companionFile(QStringLiteral(".mb"));
    m_blobName = name;
    m_blob.setFileName(name);
    if (create) {
        if (!m_blob.open(QIODevice::ReadWrite | QIODevice::Truncate))
            RaiseTableFileError(ecOsError, name, m_blob.errorString());
        // The header fills a whole block, so blobs start at 4096 or later. That is why readBlob
        // can treat position 0 as a bad pointer.
        QByteArray head(kBlobBlock, '\0');
        auto *p = reinterpret_cast<uchar *>(head.data());
        p[0] = 0; // header block
        wr16(p + 1, 1);
        m_blob.write(head);
        return;
    }
    if (!QFileInfo::exists(name)) {
        blobFileMissing(irBlobFileMissing, name, QStringLiteral("The blob file is missing"));
        // This path does not open m_blob; readBlob and writeBlob test for an open file before they
        // use it.
        return;
    }
    if (!m_blob.open(m_readOnly ? QIODevice::ReadOnly : QIODevice::ReadWrite))
        RaiseTableFileError(ecOsError, name, m_blob.errorString());
    const QByteArray h = m_blob.read(3);
    if (h.size() < 3 || h[0] != 0)
        RaiseCorruptTableFile(name, QStringLiteral("blob file header is damaged"));
}

bool TParadoxTable::primaryIndexFits() const
{
    // The index is read only to see that it belongs to the table: records are read from the
    // block chain, and orders are built in memory.
    const QFileInfo fi(m_fileName);
    QFile px(fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".px"));
    // The second spelling matters on file systems that tell upper case from lower case.
    if (!px.exists())
        px.setFileName(fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() +
                       QStringLiteral(".PX"));
    if (!px.open(QIODevice::ReadOnly)) return false;
    const QByteArray h = px.read(kHeaderFixed);
    if (h.size() < kHeaderFixed) return false;
    const auto *u = reinterpret_cast<const uchar *>(h.constData());
    int keyLen = 0;
    for (int i = 0; i < m_keyFields; ++i) keyLen += m_fields[size_t(i)].Length;
    const qint64 blockSize = qint64(u[kMaxTableSize]) * 1024;
    // An index record is the key plus 6 bytes, so key fields of 4 and 10 bytes need a record size
    // of 20. The blocks the index counts must also lie inside its file. The keys stored in it are
    // not compared.
    return u[kFileType] == kTypeIndex && rd16(u + kKeyFields) == m_keyFields &&
           rd16(u + kRecordSize) == keyLen + 6 && blockSize > 0 &&
           rd16(u + kHeaderSize) + qint64(rd16(u + kFileBlocks)) * blockSize <= px.size();
}

QStringList TParadoxTable::Family() const
{
    return GetTableFamily(m_fileName, TableType());
}

// Offers at most one index, the primary one, with an empty name and the key fields joined by
// semicolons. A table without a key gives an empty list.
TIndexDefs TParadoxTable::IndexDefs() const
{
    TIndexDefs out;
    if (m_keyFields > 0) {
        QStringList names;
        for (int i = 0; i < m_keyFields; ++i) names << m_fields[size_t(i)].Name;
        out.Add(QString(), names.join(QLatin1Char(';')), TIndexOptions{ixPrimary, ixUnique});
    }
    return out;
}

// Keeps a single block in memory, so reading neighbouring records costs one file read. The
// returned pointer is good until another block is loaded or the cache is replaced; copy what must
// live longer.
const char *TParadoxTable::blockData(int blockIndex)
{
    if (m_cachedBlock != blockIndex) {
        // Cleared before reading, so that a failed read cannot leave m_cache passing for a block
        // it does not hold.
        m_cachedBlock = -1;
        m_file.seek(blockPos(m_blocks[size_t(blockIndex)].Number));
        m_cache = m_file.read(m_blockSize);
        if (m_cache.size() != m_blockSize)
            RaiseCorruptTableFile(
                m_fileName,
                QStringLiteral("block %1 is cut short").arg(m_blocks[size_t(blockIndex)].Number));
        m_cachedBlock = blockIndex;
    }
    return m_cache.constData();
}

// Expects a full block of m_blockSize bytes, since the same bytes become the cache that blockData
// hands out.
void TParadoxTable::writeBlock(int blockIndex, const QByteArray &data)
{
    writeAt(blockPos(m_blocks[size_t(blockIndex)].Number), data.constData(), data.size());
    m_cache = data;
    m_cachedBlock = blockIndex;
}

// Takes the field's bytes in the record: the leader, then pointer and length. An empty result
// stands for a null blob, and each position is checked against the blob file before data is read.
QByteArray TParadoxTable::readBlob(const uchar *info, int leader, const QString &field)
{
    const quint32 ptr = rd32(info + leader);
    const quint32 len = rd32(info + leader + 4);
    if (len == 0 || m_blobsDropped) return {};
    // A blob no longer than its leader is stored completely in the record and has no block in the
    // blob file.
    if (len <= quint32(leader)) return QByteArray(reinterpret_cast<const char *>(info), int(len));
    const QString name = m_blobName.isEmpty() ? m_fileName : m_blobName;
    if (!m_blob.isOpen()) RaiseCorruptTableFile(name, QStringLiteral("the blob file is missing"));
    const qint64 size = m_blob.size();
    // The pointer combines a block position, with its low byte cleared, and an index in that low
    // byte. 0x000010FF means the whole block at 4096, and 0x00002003 means entry 3 of the shared
    // block at 8192.
    const qint64 blockPos = qint64(ptr & 0xFFFFFF00u);
    const int index = int(ptr & 0xFF);
    if (blockPos == 0 || blockPos + 12 > size)
        RaiseCorruptTableFile(
            name, QStringLiteral("blob of field %1 points outside the file").arg(field));
    m_blob.seek(blockPos);
    const QByteArray head = m_blob.read(12);
    const auto *h = reinterpret_cast<const uchar *>(head.constData());
    qint64 dataPos = 0;
    if (index == 0xFF) {
        const quint32 chunks = rd16(h + 1);
        // The block repeats the blob's length, which must equal the record's, and the data with
        // its 9-byte head must fit into the blocks it claims.
        if (h[0] != kBlobSingle || rd32(h + 3) != len ||
            qint64(len) + 9 > qint64(chunks) * kBlobBlock)
            RaiseCorruptTableFile(name,
                                  QStringLiteral("blob block of field %1 is damaged").arg(field));
        dataPos = blockPos + 9;
    } else {
        // A block shared by small blobs: an index of 64 entries after a 12-byte head.
        if (h[0] != kBlobShared || index >= 64)
            RaiseCorruptTableFile(name,
                                  QStringLiteral("blob block of field %1 is damaged").arg(field));
        m_blob.seek(blockPos + 12 + index * 5);
        const QByteArray e = m_blob.read(5);
        if (e.size() != 5)
            RaiseCorruptTableFile(name,
                                  QStringLiteral("blob index of field %1 is cut short").arg(field));
        const auto *eu = reinterpret_cast<const uchar *>(e.constData());
        // Entries count in units of 16 bytes. First bytes of 21 and 7 mean data at 336 in the
        // block with room for 112 bytes. An offset below 332 would fall into the head or the
        // index.
        const qint64 off = qint64(eu[0]) * 16;
        if (off < 12 + 64 * 5 || off + qint64(len) > kBlobBlock || qint64(eu[1]) * 16 < qint64(len))
            RaiseCorruptTableFile(name,
                                  QStringLiteral("blob entry of field %1 is damaged").arg(field));
        dataPos = blockPos + off;
    }
    if (dataPos + qint64(len) > size)
        RaiseCorruptTableFile(
            name, QStringLiteral("blob of field %1 runs past the end of the file").arg(field));
    m_blob.seek(dataPos);
    return m_blob.read(len);
}

// Appends each blob that is longer than its leader to the end of the blob file in blocks of its
// own, never into a shared block, and returns the bytes for the record.
QByteArray TParadoxTable::writeBlob(const QByteArray &data, int leader)
{
    // The record's part: the leader (the blob's first bytes), pointer, length, change number.
    QByteArray out(leader + kBlobInfo, '\0');
    auto *u = reinterpret_cast<uchar *>(out.data());
    std::memcpy(u, data.constData(), size_t(std::min<qsizetype>(leader, data.size())));
    // The length counts the whole blob, including the bytes repeated in the leader.
    wr32(u + leader + 4, quint32(data.size()));
    wr16(u + leader + 8, 1);
    // The pointer stays 0 here, which is fine because readBlob takes such a short blob from the
    // leader before it looks at the pointer.
    if (data.size() <= leader) return out;
    if (!m_blob.isOpen())
        RaiseCorruptTableFile(m_fileName, QStringLiteral("the blob file is missing"));
    // Rounds up with the 9-byte head included: 5000 bytes need 2 blocks of 4096.
    const qint64 chunks = (data.size() + 9 + kBlobBlock - 1) / kBlobBlock;
    if (chunks > 0xFFFF)
        RaiseTableFileError(ecNotSupported, m_fileName, QStringLiteral("Blob is too large"));
    // Starting on a multiple of 4096 leaves the low byte of the position zero, which frees it for
    // the 0xFF that marks a single blob.
    const qint64 pos = (m_blob.size() + kBlobBlock - 1) / kBlobBlock * kBlobBlock;
    if (pos > qint64(0xFFFFFF00u))
        RaiseTableFileError(ecDiskFull, m_blobName, QStringLiteral("Blob file is full"));
    QByteArray block(int(chunks * kBlobBlock), '\0');
    auto *b = reinterpret_cast<uchar *>(block.data());
    b[0] = kBlobSingle;
    wr16(b + 1, quint32(chunks));
    wr32(b + 3, quint32(data.size()));
    wr16(b + 7, 1);
    std::memcpy(b + 9, data.constData(), size_t(data.size()));
    m_blob.seek(pos);
    if (m_blob.write(block) != block.size())
        RaiseTableFileError(ecDiskFull, m_blobName, m_blob.errorString());
    // The pointer is set after the block was written, so no record part leaves here pointing at
    // data that failed to be stored.
    wr32(u + leader, quint32(pos) | 0xFF);
    return out;
}

// Turns the bytes of one field into a value. For text, bytes and blobs a null leaves v untouched,
// so the caller has to pass it in empty.
void TParadoxTable::decodeField(const TRecordField &f, int, const char *p, QVariant &v)
{
    const auto *u = reinterpret_cast<const uchar *>(p);
    switch (f.Type) {
        case 'A': {
            // Text ends at the first zero byte or, when it fills the field, at the field's length.
            // A field that starts with a zero byte is null.
            const int n = int(std::find(p, p + f.Length, '\0') - p);
            if (n > 0) v = TableTextDecode(QByteArray(p, n), m_codePage);
            break;
        }
        case 'Y': {
            if (std::any_of(u, u + f.Length, [](uchar c) { return c != 0; }))
                v = QByteArray(p, f.Length);
            break;
        }
        case 'M':
        case 'F':
        case 'B':
        case 'O':
        case 'G': {
            const QByteArray data = readBlob(u, f.Length - kBlobInfo, f.Name);
            if (data.isEmpty()) break;
            // Memos are text in the table's code page; the other blob types are handed over as raw
            // bytes.
            if (f.Type == 'M' || f.Type == 'F')
                v = TableTextDecode(data, m_codePage);
            else
                v = data;
            break;
        }
        default:
            v = DecodeFixed(f.Type, u, f.Decimals);
            break;
    }
}

// Writes no more bytes than the value has, and nothing at all for a null, so the record buffer
// must already be filled with zeros. Blob data goes to the blob file here, before the record that
// refers to it is written.
void TParadoxTable::encodeField(const TRecordField &f, int, const QVariant &v, char *p)
{
    if (!v.isValid() || v.isNull()) return;
    auto *u = reinterpret_cast<uchar *>(p);
    switch (f.Type) {
        case 'A': {
            const QByteArray b = TableTextEncode(v.toString(), m_codePage);
            // The limit applies to the encoded bytes, not to the QString's length.
            if (b.size() > f.Length) raiseValueTooLong(f, QStringLiteral("characters"));
            std::memcpy(u, b.constData(), size_t(b.size()));
            break;
        }
        case 'Y': {
            const QByteArray b = v.toByteArray();
            if (b.size() > f.Length) raiseValueTooLong(f, QStringLiteral("bytes"));
            std::memcpy(u, b.constData(), size_t(b.size()));
            break;
        }
        case 'M':
        case 'F':
        case 'B':
        case 'O':
        case 'G': {
            const QByteArray data = (f.Type == 'M' || f.Type == 'F')
                                        ? TableTextEncode(v.toString(), m_codePage)
                                        : v.toByteArray();
            // An empty blob leaves the field zero and so reads back as null.
            if (data.isEmpty()) break;
            const QByteArray part = writeBlob(data, f.Length - kBlobInfo);
            std::memcpy(u, part.constData(), size_t(part.size()));
            break;
        }
        default: {
            QString error;
            if (!EncodeFixed(f.Type, v, f.Decimals, u, error))
                RaiseTableFileError(ecCheckFailed, m_fileName,
                                    QStringLiteral("Field %1: %2").arg(f.Name, error));
            break;
        }
    }
}

// Answers false with no values for a deleted slot, which is not an error.
bool TParadoxTable::ReadRecord(qint64 recNo, TRowValues &values)
{
    m_cachedBlock = -1; // another opener may have written the file since
    checkSlot(recNo);
    const int bi = m_slotBlock[size_t(recNo)];
    if (bi < 0) {
        values.clear();
        return false;
    }
    const Block &b = m_blocks[size_t(bi)];
    // The place in Slots is also the record's place in the block, so it gives the byte offset
    // directly.
    const auto it = std::find(b.Slots.begin(), b.Slots.end(), recNo);
    const char *data = blockData(bi);
    decodeRecord(data + kBlockHeader + (it - b.Slots.begin()) * m_recLen, values);
    return true;
}

// Reads a run of slots into rows of the same order. A deleted slot keeps its place as an empty row
// whose live flag is false.
void TParadoxTable::ReadRecords(qint64 first, qint64 count, std::vector<TRowValues> &rows,
                                std::vector<bool> &live)
{
    m_cachedBlock = -1; // another opener may have written the file since
    if (first < 0 || count < 0 || first + count > SlotCount()) checkSlot(first + count);
    rows.resize(size_t(count));
    live.assign(size_t(count), false);
    int lastBlock = -1;
    size_t lastPos = 0;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 slot = first + i;
        const int bi = m_slotBlock[size_t(slot)];
        if (bi < 0) {
            rows[size_t(i)].clear();
            continue;
        }
        const Block &b = m_blocks[size_t(bi)];
        size_t pos;
        // In a run, the next slot is usually the next record of the same block, and this test
        // avoids searching the block for each one. After a jump or in a new block the search is
        // done.
        if (bi == lastBlock && lastPos + 1 < b.Slots.size() && b.Slots[lastPos + 1] == slot)
            pos = lastPos + 1;
        else
            pos = size_t(std::find(b.Slots.begin(), b.Slots.end(), slot) - b.Slots.begin());
        const char *data = blockData(bi);
        decodeRecord(data + kBlockHeader + qint64(pos) * m_recLen, rows[size_t(i)]);
        live[size_t(i)] = true;
        lastBlock = bi;
        lastPos = pos;
    }
}

// Does not touch m_cache, so a caller that goes on to read through blockData must drop or replace
// the cached block.
void TParadoxTable::writeAt(qint64 pos, const char *data, qint64 size)
{
    if (!m_file.seek(pos) || m_file.write(data, size) != size)
        RaiseTableFileError(ecDiskFull, m_fileName, m_file.errorString());
}

void TParadoxTable::writeHeaderCounts()
{
    // These five numbers lie side by side in the header from 0x06 to 0x11, so one write stores
    // them all.
    uchar counts[12]; // records, blocks in use, blocks, first and last block
    wr32(counts, quint32(m_liveCount));
    wr16(counts + 4, quint32(m_blocks.size()));
    wr16(counts + 6, m_fileBlocks);
    // 0 as first and last block marks a table without data blocks, and readBlockChain then stops
    // at once.
    wr16(counts + 8, m_blocks.empty() ? 0 : m_blocks.front().Number);
    wr16(counts + 10, m_blocks.empty() ? 0 : m_blocks.back().Number);
    writeAt(kNumRecords, reinterpret_cast<const char *>(counts), sizeof counts);
    uchar autoInc[4];
    wr32(autoInc, m_autoInc);
    writeAt(kAutoInc, reinterpret_cast<const char *>(autoInc), sizeof autoInc);
}

// Key fields come first and without gaps, so the key is simply the first bytes of the record.
// Bytes copied out here stay valid when the block cache changes.
QByteArray TParadoxTable::keyOf(const char *rec) const
{
    int keyLen = 0;
    for (int i = 0; i < m_keyFields; ++i) keyLen += m_fields[size_t(i)].Length;
    return QByteArray(rec, keyLen);
}

// Reads every block once. After that, appending, changing and deleting records keep m_keys in
// step, so new code that alters records must do so too.
void TParadoxTable::loadKeys()
{
    if (m_keysLoaded) return;
    m_keys.clear();
    for (size_t bi = 0; bi < m_blocks.size(); ++bi) {
        const char *data = blockData(int(bi));
        for (size_t k = 0; k < m_blocks[bi].Slots.size(); ++k)
            m_keys.insert(keyOf(data + kBlockHeader + qint64(k) * m_recLen));
    }
    m_keysLoaded = true;
}

void TParadoxTable::checkKeyUnique(const QByteArray &key, const QByteArray &oldKey)
{
    loadKeys();
    // A record that keeps its own key finds that key in the set; the comparison with oldKey lets
    // it pass.
    if (key != oldKey && m_keys.count(key) > 0)
        RaiseTableFileError(ecKeyViolation, m_fileName, QStringLiteral("Key violation"));
}

// Adds the record at the end of the last block, or in a new block when that one is full, and
// answers its slot. Places freed in earlier blocks are not used. The caller's values are changed:
// they are resized and receive the new auto-increment number.
qint64 TParadoxTable::AppendRecord(TRowValues &values)
{
    m_cachedBlock = -1; // another opener may have written the file since
    checkWritable();
    values.resize(int(m_fields.size()));
    // m_autoInc itself moves on after the record is written, so a refused record does not use up a
    // number.
    if (m_autoIncField >= 0) values[m_autoIncField] = int(m_autoInc + 1);
    QByteArray rec;
    encodeRecord(values, rec, '\0');
    if (m_keyFields > 0) {
        for (int i = 0; i < m_keyFields; ++i)
            if (!values[i].isValid() || values[i].isNull())
                RaiseTableFileError(ecCheckFailed, m_fileName,
                                    QStringLiteral("Field %1 of the key needs a value")
                                        .arg(m_fields[size_t(i)].Name));
        checkKeyUnique(keyOf(rec.constData()), QByteArray());
    }
    // With 4096-byte blocks and 100-byte records this is 4090 / 100 = 40.
    const int perBlock = (m_blockSize - kBlockHeader) / m_recLen;
    const qint64 slot = SlotCount();
    if (m_blocks.empty() || int(m_blocks.back().Slots.size()) >= perBlock) {
        // Block numbers are 16 bits wide in the file.
        if (m_fileBlocks >= 0xFFFF)
            RaiseTableFileError(ecDiskFull, m_fileName, QStringLiteral("Table is full"));
        Block nb;
        // The block is placed behind all blocks of the file, not just those in the chain, so the
        // count in m_fileBlocks decides its number.
        nb.Number = quint16(m_fileBlocks + 1);
        QByteArray data(m_blockSize, '\0');
        auto *d = reinterpret_cast<uchar *>(data.data());
        wr16(d + 2, m_blocks.empty() ? 0 : m_blocks.back().Number);
        // Minus one record length means no records; a 0 here would count as one record.
        wr16(d + 4, quint32(quint16(qint16(-m_recLen))));
        // Written before the old last block is linked to it, so the chain never leads to a block
        // that is not there yet.
        writeAt(blockPos(nb.Number), data.constData(), m_blockSize);
        if (!m_blocks.empty()) {
            // Link the old last block to the new one.
            uchar next[2];
            wr16(next, nb.Number);
            writeAt(blockPos(m_blocks.back().Number), reinterpret_cast<const char *>(next), 2);
        }
        ++m_fileBlocks;
        m_blocks.push_back(nb);
    }
    const int bi = int(m_blocks.size() - 1);
    // The reference is taken after the push_back above, which can move the elements of m_blocks.
    Block &b = m_blocks[size_t(bi)];
    writeAt(blockPos(b.Number) + kBlockHeader + qint64(b.Slots.size()) * m_recLen, rec.constData(),
            m_recLen);
    uchar last[2];
    // Slots does not contain the new record yet, so its size is the new record's index: with two
    // records of 100 bytes present, the last offset becomes 200.
    wr16(last, quint32(quint16(qint16(b.Slots.size() * m_recLen))));
    writeAt(blockPos(b.Number) + 4, reinterpret_cast<const char *>(last), 2);
    b.Slots.push_back(slot);
    m_slotBlock.push_back(bi);
    ++m_liveCount;
    if (m_autoIncField >= 0) ++m_autoInc;
    if (m_keyFields > 0) {
        m_keys.insert(keyOf(rec.constData()));
        // The record stands at the end and not at its place in key order; rebuildKeyed deals with
        // that later.
        m_keyedDirty = true;
    }
    writeHeaderCounts();
    flushWrites();
    return slot;
}

// Overwrites the record in place, so its slot stays the same even when its key changes. The key
// check comes before the write, and a violation leaves the stored record as it was.
void TParadoxTable::WriteRecord(qint64 recNo, const TRowValues &values)
{
    m_cachedBlock = -1; // another opener may have written the file since
    checkWritable();
    checkSlot(recNo);
    const int bi = m_slotBlock[size_t(recNo)];
    if (bi < 0)
        RaiseTableFileError(ecKeyOrRecordDeleted, m_fileName, QStringLiteral("Record was deleted"));
    TRowValues v = values;
    v.resize(int(m_fields.size()));
    if (m_autoIncField >= 0) {
        // The number a record was given stays with it.
        TRowValues old;
        ReadRecord(recNo, old);
        v[m_autoIncField] = old.value(m_autoIncField);
    }
    QByteArray rec;
    encodeRecord(v, rec, '\0');
    const Block &b = m_blocks[size_t(bi)];
    const qint64 pos = std::find(b.Slots.begin(), b.Slots.end(), recNo) - b.Slots.begin();
    if (m_keyFields > 0) {
        // Taken from the file, since the caller's values hold only the new key. It is a copy,
        // which matters because checkKeyUnique may load other blocks into the cache.
        const QByteArray oldKey = keyOf(blockData(bi) + kBlockHeader + pos * m_recLen);
        const QByteArray key = keyOf(rec.constData());
        checkKeyUnique(key, oldKey);
        m_keys.erase(oldKey);
        m_keys.insert(key);
        m_keyedDirty = true;
    }
    writeAt(blockPos(b.Number) + kBlockHeader + pos * m_recLen, rec.constData(), m_recLen);
    // The cached block still holds the bytes from before the write.
    m_cachedBlock = -1;
    flushWrites();
}

// Closes the gap inside the block and leaves other blocks alone. Other records keep their slot
// numbers, and deleting the same slot again does nothing. A block that becomes empty stays in the
// chain.
void TParadoxTable::DeleteRecord(qint64 recNo)
{
    m_cachedBlock = -1; // another opener may have written the file since
    checkWritable();
    checkSlot(recNo);
    const int bi = m_slotBlock[size_t(recNo)];
    if (bi < 0) return;
    Block &b = m_blocks[size_t(bi)];
    const qint64 pos = std::find(b.Slots.begin(), b.Slots.end(), recNo) - b.Slots.begin();
    // Works on a copy, so the cache does not change before the block has been written.
    QByteArray data(blockData(bi), m_blockSize);
    char *recs = data.data() + kBlockHeader;
    const qint64 n = qint64(b.Slots.size());
    // When the keys are not loaded there is nothing to remove; a later loadKeys will not find the
    // record any more.
    if (m_keysLoaded) m_keys.erase(keyOf(recs + pos * m_recLen));
    std::memmove(recs + pos * m_recLen, recs + (pos + 1) * m_recLen,
                 size_t((n - pos - 1) * m_recLen));
    std::memset(recs + (n - 1) * m_recLen, 0, size_t(m_recLen));
    // n still counts the deleted record. With 100-byte records, 3 before the delete give 100,
    // which means two remain, and 1 gives -100, an empty block.
    wr16(reinterpret_cast<uchar *>(data.data()) + 4, quint32(quint16(qint16((n - 2) * m_recLen))));
    b.Slots.erase(b.Slots.begin() + pos);
    m_slotBlock[size_t(recNo)] = -1;
    --m_liveCount;
    writeBlock(bi, data);
    writeHeaderCounts();
    flushWrites();
}

void TParadoxTable::flushWrites()
{
    // Written through at once, so that other openers of the file read what was written.
    if (m_blob.isOpen()) m_blob.flush();
    // The blob file is flushed before the table, so a reader that finds a new record can also find
    // its blob.
    if (!m_file.flush()) RaiseTableFileError(ecDiskFull, m_fileName, m_file.errorString());
}

// Renumbers the slots without writing to the file, since DeleteRecord has already closed the gaps
// there. With slot 1 of 0, 1 and 2 deleted, the remaining records become 0 and 1. Slot numbers
// held by callers are no longer valid afterwards.
void TParadoxTable::Pack()
{
    checkWritable();
    qint64 next = 0;
    std::vector<int> packed;
    packed.reserve(m_slotBlock.size());
    for (Block &b : m_blocks)
        for (qint64 &s : b.Slots) s = next++;
    // Built in the same order as the numbering above, so that entry s names the block holding slot
    // s.
    for (size_t bi = 0; bi < m_blocks.size(); ++bi)
        for (size_t k = 0; k < m_blocks[bi].Slots.size(); ++k) packed.push_back(int(bi));
    m_slotBlock.swap(packed);
}

void TParadoxTable::Flush()
{
    if (m_readOnly) return;
    // Done before the base class flushes, so that the rebuilt table is included in that flush.
    if (m_keyedDirty) rebuildKeyed();
    TRecordTableFile::Flush();
}

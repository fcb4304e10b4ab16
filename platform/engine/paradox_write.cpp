// Making Paradox tables: a new table's header, putting a keyed table in key order, and its
// ".px" primary index.

#include "platform/engine/engine_errors.h"
#include "platform/engine/paradox_format.h"
#include "platform/engine/paradox_table.h"
#include "platform/engine/session.h"
#include "platform/rtl/codepage.h"

#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cstring>

using namespace ParadoxFormat;

namespace {

// Builds the on-disk form of Paradox tables and their primary indexes. Create turns field
// definitions into packed record fields, checks them, writes a file holding just a header, and
// reopens it through Open. For a table with records, rebuildKeyed reads everything into memory,
// sorts it, lays the blocks out again and ends with writePrimaryIndex. That last step takes its
// entries from m_blocks and the block data, so both must already be in key order when it runs. The
// table and index headers come from the same buildHeader.
constexpr int kMaxNameLength = 25;

// Keeps the low 16 bits of v, little-endian. Index entries do not use this: they store their
// numbers big-endian.
void wr16(uchar *p, quint32 v)
{
    qToLittleEndian<quint16>(quint16(v), p);
}
void wr32(uchar *p, quint32 v)
{
    qToLittleEndian<quint32>(v, p);
}

// The header of a ".db" (fileType 0 or 2) or ".px" (1) file: fixed part, field types and
// lengths, table and field names, field numbers and the sort order name.
QByteArray buildHeader(int fileType, int level, const std::vector<TPxField> &fields, int keyFields,
                       int recLen, int blockSize, const QString &tableName,
                       const QString &sortOrder, int codePage)
{
    const int version = VersionOfLevel(level);
    // An index header goes without the extended part even at levels where the table's own header
    // has it, so its field list starts earlier.
    const bool extended = fileType != kTypeIndex && version >= kFirstExtendedVersion;
    const int n = int(fields.size());
    const int infoStart = extended ? kHeaderExtended : kHeaderFixed;
    // One byte is held back so that the zero-filled name field always ends in a NUL.
    const QByteArray table = tableName.toLatin1().left(TableNameLength(version) - 1);
    QByteArray tail;
    tail.append(QByteArray(4 + 4 * n, '\0'));
    QByteArray nameField(TableNameLength(version), '\0');
    std::memcpy(nameField.data(), table.constData(), size_t(table.size()));
    tail.append(nameField);
    for (const TPxField &f : fields) {
        tail.append(f.Name.toLatin1());
        tail.append('\0');
    }
    // Field numbers count from 1, in two bytes each.
    for (int i = 0; i < n; ++i) {
        char num[2];
        qToLittleEndian<quint16>(quint16(i + 1), num);
        tail.append(num, 2);
    }
    tail.append(sortOrder.toLatin1());
    tail.append('\0');
    const int used = infoStart + 2 * n + int(tail.size());
    // Rounds up to a multiple of 2048: 2048 used bytes stay 2048, while 2049 become 4096. Data
    // blocks start right after this length.
    const int headerLen = (used + 0x7FF) / 0x800 * 0x800;
    QByteArray h(headerLen, '\0');
    auto *u = reinterpret_cast<uchar *>(h.data());
    wr16(u + kRecordSize, quint32(recLen));
    wr16(u + kHeaderSize, quint32(headerLen));
    u[kFileType] = uchar(fileType);
    // Kept in units of 1024 bytes, so a 4096-byte block is stored as 4.
    u[kMaxTableSize] = uchar(blockSize / 1024);
    wr16(u + kNumFields, quint32(n));
    wr16(u + kKeyFields, quint32(keyFields));
    u[kFileVersion] = uchar(version);
    if (extended) {
        wr16(u + 0x64, quint32(n + 1)); // the highest field number in use
        wr16(u + 0x68, quint32(n));
        wr16(u + kDosCodePage, quint32(codePage));
    }
    for (int i = 0; i < n; ++i) {
        u[infoStart + 2 * i] = uchar(TypeCode(fields[size_t(i)].Type));
        // For BCD this byte carries the number of decimals, since its stored length follows from
        // the type alone. The others store their length here, which limits it to 255.
        u[infoStart + 2 * i + 1] = uchar(fields[size_t(i)].Type == '#' ? fields[size_t(i)].Decimals
                                                                       : fields[size_t(i)].Length);
    }
    std::memcpy(h.data() + infoStart + 2 * n, tail.constData(), size_t(tail.size()));
    return h;
}

} // namespace

// Every check on the definition comes before the disk is touched, so a refused definition leaves
// an existing table as it was, even with Overwrite set. The returned table is open for writing
// and, when keyed, has its index.
std::unique_ptr<TParadoxTable> TParadoxTable::Create(const QString &fileName,
                                                     const TFieldDefs &defs,
                                                     const TTableCreateOptions &options)
{
    const QString path = QFileInfo(fileName).absoluteFilePath();
    // Level 0 means the caller has no preference and gets 7.
    const int level = options.Level == 0 ? 7 : options.Level;
    if (level != 4 && level != 5 && level != 7)
        RaiseTableFileError(ecNotSupported, path,
                            QStringLiteral("Paradox level %1 is not supported").arg(options.Level));
    if (defs.Count() == 0)
        RaiseTableFileError(ecNotSupported, path,
                            QStringLiteral("A table needs at least one field"));
    if (defs.Count() > kMaxFields)
        RaiseTableFileError(ecNotSupported, path, QStringLiteral("A table has at most 255 fields"));
    const QString ld = ParadoxLanguageDriver(
        options.LanguageDriver.isEmpty() ? QStringLiteral("ascii") : options.LanguageDriver);
    if (ld.isEmpty())
        RaiseTableFileError(
            ecNotSupported, path,
            QStringLiteral("Unknown language driver %1").arg(options.LanguageDriver));

    std::vector<TPxField> fields;
    int recLen = 0;
    for (int i = 0; i < defs.Count(); ++i) {
        const TFieldDef &d = defs[i];
        TPxField f;
        f.Name = d.Name;
        // Names go into the header as Latin-1, so one that does not fit code page 28591 is refused
        // instead of being stored with characters replaced.
        if (f.Name.isEmpty() || f.Name.size() > kMaxNameLength || !CodePageFits(f.Name, 28591))
            RaiseTableFileError(ecNotSupported, path,
                                QStringLiteral("Invalid field name %1").arg(d.Name));
        for (const TPxField &o : fields)
            if (o.Name.compare(f.Name, Qt::CaseInsensitive) == 0)
                RaiseTableFileError(ecNotSupported, path,
                                    QStringLiteral("Duplicate field name %1").arg(d.Name));
        // Sets the type and length together; without a positive length the type's fixed length is
        // used.
        auto pick = [&](char t, int len = 0) {
            f.Type = t;
            f.Length = len > 0 ? len : FixedLength(t);
        };
        // The part of a blob kept inside the record. A size outside 1 to 240 counts as none given:
        // a memo of size 300 gets the default leader of 10, a binary field gets 0.
        const int leader = d.Size > 0 && d.Size <= 240 ? d.Size : 0;
        switch (d.DataType) {
            case ftString:
            case ftFixedChar:
            case ftWideString:
            case ftGuid:
                pick('A', d.Size > 0 ? d.Size : 20);
                // The header has a single byte for the length.
                if (f.Length > 255)
                    RaiseTableFileError(ecNotSupported, path,
                                        QStringLiteral("Field %1 is too long").arg(d.Name));
                break;
            case ftSmallint:
            case ftWord:
                pick('S');
                break;
            case ftInteger:
                // Level 4 has no long integer, so the value is kept as a number and the field
                // reads back as ftFloat. Autoinc and BCD fall back the same way.
                pick(level >= 5 ? 'I' : 'N');
                break;
            case ftLargeint:
            case ftFloat:
                pick('N');
                break;
            case ftAutoInc:
                pick(level >= 5 ? '+' : 'N');
                break;
            case ftCurrency:
                pick('$');
                break;
            case ftBCD:
            case ftFMTBcd:
                if (level >= 5) {
                    pick('#');
                    // Decimals outside 0 to 32 are moved to the nearer limit, not refused.
                    f.Decimals = std::clamp(d.Size, 0, 32);
                } else {
                    pick('N');
                }
                break;
            case ftBoolean:
                // Unlike integers, logical, time and bytes fields have no substitute at level 4,
                // so they raise.
                if (level < 5)
                    RaiseTableFileError(
                        ecNotSupported, path,
                        QStringLiteral("Field %1: Paradox level 4 has no logical type")
                            .arg(d.Name));
                pick('L');
                break;
            case ftDate:
                pick('D');
                break;
            case ftTime:
            case ftDateTime:
            case ftTimeStamp:
                if (level < 5)
                    RaiseTableFileError(
                        ecNotSupported, path,
                        QStringLiteral("Field %1: Paradox level 4 has no time types").arg(d.Name));
                pick(d.DataType == ftTime ? 'T' : '@');
                break;
            case ftMemo:
            case ftOraClob:
                pick('M', kBlobInfo + (leader > 0 ? leader : 10));
                break;
            case ftFmtMemo:
                pick('F', kBlobInfo + (leader > 0 ? leader : 10));
                break;
            case ftBlob:
            case ftTypedBinary:
            case ftOraBlob:
                pick('B', kBlobInfo + leader);
                break;
            case ftGraphic:
                pick('G', kBlobInfo + leader);
                break;
            case ftParadoxOle:
            case ftDBaseOle:
                pick('O', kBlobInfo + leader);
                break;
            case ftBytes:
            case ftVarBytes:
                if (level < 5)
                    RaiseTableFileError(
                        ecNotSupported, path,
                        QStringLiteral("Field %1: Paradox level 4 has no bytes type").arg(d.Name));
                pick('Y', d.Size > 0 ? d.Size : 16);
                if (f.Length > 255)
                    RaiseTableFileError(ecNotSupported, path,
                                        QStringLiteral("Field %1 is too long").arg(d.Name));
                break;
            default:
                RaiseTableFileError(
                    ecNotSupported, path,
                    QStringLiteral("Field %1: type %2 cannot be kept in a Paradox table")
                        .arg(d.Name, FieldTypeName(d.DataType)));
        }
        // Fields are packed without padding, in definition order. This is what lets the leading
        // key fields be compared as one run of bytes at the start of the record.
        f.Offset = recLen;
        recLen += f.Length;
        fields.push_back(f);
    }
    const int blockSize = 4096;
    // At least one record has to fit in a block: rebuildKeyed divides by the number of records per
    // block.
    if (recLen > blockSize - kBlockHeader)
        RaiseTableFileError(ecNotSupported, path, QStringLiteral("Record is too long"));

    int keyFields = 0;
    if (const TIndexDef *pk = options.Indexes.FindPrimary()) {
        const QStringList names = SplitFieldNames(pk->Fields);
        for (int i = 0; i < names.size(); ++i) {
            // Names must match position by position, ignoring case: for fields A, B, C the key
            // "A;B" is accepted, but "B" or "B;A" is not.
            if (i >= int(fields.size()) ||
                names[i].compare(fields[size_t(i)].Name, Qt::CaseInsensitive) != 0)
                RaiseTableFileError(
                    ecNotSupported, path,
                    QStringLiteral("The primary index must cover the leading fields"));
            const char t = fields[size_t(i)].Type;
            // A record holds just the leader of a blob, so its bytes could not put whole values in
            // order.
            if (t == 'M' || t == 'B' || t == 'F' || t == 'O' || t == 'G')
                RaiseTableFileError(ecNotSupported, path,
                                    QStringLiteral("Blob field %1 cannot be a key").arg(names[i]));
        }
        keyFields = int(names.size());
    }

    if (QFileInfo::exists(path)) {
        if (!options.Overwrite)
            RaiseTableFileError(ecOsError, path, QStringLiteral("Table already exists"));
        DeleteTableFamily(path, QString::fromLatin1(kTableTypeParadox));
    }
    // Only the header is written. Its record and block counts stay zero and no data block exists
    // until records are added.
    const QByteArray header =
        buildHeader(keyFields > 0 ? kTypeKeyed : kTypeUnkeyed, level, fields, keyFields, recLen,
                    blockSize, QFileInfo(path).fileName(), ld, LanguageDriverCodePage(ld));
    {
        // The inner scope closes the file before Open reads it.
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            RaiseTableFileError(ecOsError, path, out.errorString());
        if (out.write(header) != header.size())
            RaiseTableFileError(ecDiskFull, path, out.errorString());
    }
    const bool blobs = std::any_of(fields.begin(), fields.end(), [](const TPxField &f) {
        return f.Type == 'M' || f.Type == 'B' || f.Type == 'F' || f.Type == 'O' || f.Type == 'G';
    });
    // A temporary object that serves to create the blob file. The blob file is closed by hand
    // because Open below runs before the assignment destroys this object.
    std::unique_ptr<TParadoxTable> t(new TParadoxTable);
    t->m_fileName = path;
    if (blobs) {
        t->openBlobFile(true);
        t->m_blob.close();
    }
    t = Open(path, false);
    // With no records yet, this gives an index of one empty root block.
    if (keyFields > 0) t->writePrimaryIndex();
    return t;
}

// Renumbers every slot: gaps of deleted records vanish and a record number taken before the call
// may name another record afterwards. All records are held in memory at once. m_keyedDirty is
// cleared last, so an error raised on the way does not clear it.
void TParadoxTable::rebuildKeyed()
{
    // Every record is read, the records sorted by their key bytes (which sort as the values
    // do) and written back into full blocks; then the index is written again.
    int keyLen = 0;
    for (int i = 0; i < m_keyFields; ++i) keyLen += m_fields[size_t(i)].Length;
    std::vector<QByteArray> recs;
    recs.reserve(m_slotBlock.size());
    for (size_t bi = 0; bi < m_blocks.size(); ++bi) {
        const char *data = blockData(int(bi));
        // Each record is copied out, because the new blocks are written over the places the
        // records were read from.
        for (size_t k = 0; k < m_blocks[bi].Slots.size(); ++k)
            recs.emplace_back(data + kBlockHeader + qint64(k) * m_recLen, m_recLen);
    }
    // Comparing the first keyLen bytes is enough since the key fields lead the record. Records
    // with equal keys keep their earlier order.
    std::stable_sort(recs.begin(), recs.end(), [keyLen](const QByteArray &a, const QByteArray &b) {
        return std::memcmp(a.constData(), b.constData(), size_t(keyLen)) < 0;
    });
    const int perBlock = (m_blockSize - kBlockHeader) / m_recLen;
    // Rounds up: 100 records at 40 per block give (100 + 39) / 40 = 3 blocks, and no records give
    // 0.
    const int count = int((recs.size() + size_t(perBlock) - 1) / size_t(perBlock));
    m_blocks.clear();
    m_slotBlock.clear();
    // The cached block holds the old layout and would be wrong for the same index after the
    // rewrite.
    m_cachedBlock = -1;
    m_fileBlocks = quint16(count);
    for (int bi = 0; bi < count; ++bi) {
        QByteArray data(m_blockSize, '\0');
        auto *d = reinterpret_cast<uchar *>(data.data());
        const int first = bi * perBlock;
        const int n = std::min<int>(perBlock, int(recs.size()) - first);
        // Links are block numbers counted from 1, with 0 for no neighbour. Of three blocks, the
        // middle one (bi = 1) points on to 3 and back to 1.
        wr16(d, bi + 1 < count ? quint32(bi + 2) : 0);
        wr16(d + 2, quint32(bi));
        // Offset of the last record, not a count: 40 records of 100 bytes give 3900, and a single
        // record gives 0.
        wr16(d + 4, quint32(quint16(qint16((n - 1) * m_recLen))));
        Block b;
        b.Number = quint16(bi + 1);
        for (int k = 0; k < n; ++k) {
            std::memcpy(data.data() + kBlockHeader + k * m_recLen,
                        recs[size_t(first + k)].constData(), size_t(m_recLen));
            b.Slots.push_back(qint64(m_slotBlock.size()));
            m_slotBlock.push_back(bi);
        }
        m_blocks.push_back(std::move(b));
        writeBlock(bi, data);
    }
    m_liveCount = qint64(recs.size());
    // Sorting packs the records, so fewer blocks may be needed; this cuts off the leftover ones.
    // An emptied table shrinks to its header.
    if (!m_file.resize(m_headerLen + qint64(count) * m_blockSize))
        RaiseTableFileError(ecOsError, m_fileName, m_file.errorString());
    writeHeaderCounts();
    writePrimaryIndex();
    m_keyedDirty = false;
}

// Writes the whole index anew from m_blocks, bottom level first. With room for 100 entries per
// block, 250 data blocks give leaf blocks 1 to 3 and then root block 4: two levels and 253
// entries.
void TParadoxTable::writePrimaryIndex()
{
    // Leaf entries name each data block by the key of its first record; upper levels name the
    // index blocks below them the same way, until one block (the root) holds a level.
    std::vector<TPxField> keys(m_fields.begin(), m_fields.begin() + m_keyFields);
    int keyLen = 0;
    for (const TPxField &f : keys) keyLen += f.Length;
    // After the key come three 16-bit values: block number, record or entry count, and a constant.
    const int entryLen = keyLen + 6;
    const int perBlock = (m_blockSize - kBlockHeader) / entryLen;
    struct Entry {
        QByteArray Key;
        quint16 Block;
        quint16 Count;
    };
    std::vector<Entry> level;
    for (size_t bi = 0; bi < m_blocks.size(); ++bi) {
        // An empty block has no first record to take a key from.
        if (m_blocks[bi].Slots.empty()) continue;
        level.push_back({QByteArray(blockData(int(bi)) + kBlockHeader, keyLen), m_blocks[bi].Number,
                         quint16(m_blocks[bi].Slots.size())});
    }
    std::vector<QByteArray> out; // index blocks, numbered from 1
    int levels = 0;
    quint16 root = 0;
    qint64 entries = 0;
    for (;;) {
        std::vector<Entry> upper;
        const size_t n = level.size();
        // The extra condition lets the loop run once for a table without records, so that a root
        // block exists even then.
        for (size_t first = 0; first < n || (n == 0 && first == 0); first += size_t(perBlock)) {
            const int m = int(std::min<size_t>(size_t(perBlock), n - first));
            QByteArray data(m_blockSize, '\0');
            auto *d = reinterpret_cast<uchar *>(data.data());
            // For an empty block m is 0 and the offset turns negative: with 10-byte entries it is
            // -10, stored as 0xFFF6.
            wr16(d + 4, quint32(quint16(qint16((m - 1) * entryLen))));
            for (int k = 0; k < m; ++k) {
                const Entry &e = level[first + size_t(k)];
                uchar *r = d + kBlockHeader + k * entryLen;
                std::memcpy(r, e.Key.constData(), size_t(keyLen));
                // Stored big-endian with the top bit flipped, so block 1 becomes the bytes 80 01.
                // The constant after the count is zero in this same form.
                qToBigEndian<quint16>(quint16(e.Block ^ 0x8000u), r + keyLen);
                qToBigEndian<quint16>(quint16(e.Count ^ 0x8000u), r + keyLen + 2);
                qToBigEndian<quint16>(0x8000u, r + keyLen + 4);
            }
            entries += m;
            out.push_back(data);
            // Taken after the push, so out.size() is the new block's own number counted from 1.
            // The count here is of entries in that index block, not of the records beneath it.
            upper.push_back({m > 0 ? level[first].Key : QByteArray(keyLen, '\0'),
                             quint16(out.size()), quint16(m)});
            if (n == 0) break;
        }
        // A level that fits in one block is the root. It leaves before levels is raised, which is
        // why the header stores levels + 1.
        if (upper.size() == 1) {
            root = upper.front().Block;
            break;
        }
        ++levels;
        level.swap(upper);
    }
    // Block numbers have 16 bits. The check comes before the ".px" is opened, so an index that is
    // too large does not truncate the existing one.
    if (out.size() > 0xFFFF)
        RaiseTableFileError(ecDiskFull, m_fileName, QStringLiteral("Index is too large"));
    // The index header describes just the key fields, with the table's own file name, sort order
    // and code page. The record size is that of an entry.
    QByteArray h = buildHeader(kTypeIndex, m_level, keys, m_keyFields, entryLen, m_blockSize,
                               QFileInfo(m_fileName).fileName(), m_langDriver, m_codePage);
    auto *u = reinterpret_cast<uchar *>(h.data());
    // Counts the entries of all levels, so it differs from the number of table records.
    wr32(u + kNumRecords, quint32(entries));
    wr16(u + kNextBlock, quint32(out.size()));
    wr16(u + kFileBlocks, quint32(out.size()));
    wr16(u + kFirstBlock, 1);
    wr16(u + kLastBlock, quint32(out.size()));
    wr16(u + kIndexRoot, root);
    u[kIndexLevels] = uchar(levels + 1);
    const QFileInfo fi(m_fileName);
    // Only the last suffix is replaced: "a.b.db" gets "a.b.px".
    const QString pxName =
        fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".px");
    QFile px(pxName);
    if (!px.open(QIODevice::WriteOnly | QIODevice::Truncate))
        RaiseTableFileError(ecOsError, pxName, px.errorString());
    px.write(h);
    // Blocks go out in number order straight after the header, so each one's place in the file
    // follows from its number.
    for (const QByteArray &b : out)
        if (px.write(b) != b.size()) RaiseTableFileError(ecDiskFull, pxName, px.errorString());
}

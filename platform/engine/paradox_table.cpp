#include "platform/engine/paradox_table.h"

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

quint16 rd16(const uchar *p)
{
    return qFromLittleEndian<quint16>(p);
}
quint32 rd32(const uchar *p)
{
    return qFromLittleEndian<quint32>(p);
}
void wr16(uchar *p, quint32 v)
{
    qToLittleEndian<quint16>(quint16(v), p);
}
void wr32(uchar *p, quint32 v)
{
    qToLittleEndian<quint32>(v, p);
}

} // namespace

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
        if (keyedDirty_ && !readOnly_) rebuildKeyed();
    } catch (...) {
        // Destructors never throw; the records stay as written, only out of key order.
    }
}

std::unique_ptr<TParadoxTable> TParadoxTable::Open(const QString &fileName, bool readOnly)
{
    std::unique_ptr<TParadoxTable> t(new TParadoxTable);
    t->fileName_ = QFileInfo(fileName).absoluteFilePath();
    t->readOnly_ = readOnly;
    if (!QFileInfo::exists(t->fileName_))
        RaiseTableFileError(ecTableNotFound, t->fileName_, QStringLiteral("Table does not exist"));
    t->file_.setFileName(t->fileName_);
    // Unbuffered: reads take whole blocks or small headers, and writes go out at once.
    const QIODevice::OpenMode unbuffered = QIODevice::Unbuffered;
    if (!t->file_.open((readOnly ? QIODevice::ReadOnly : QIODevice::ReadWrite) | unbuffered)) {
        if (readOnly || !t->file_.open(QIODevice::ReadOnly | unbuffered))
            RaiseTableFileError(ecOsError, t->fileName_, t->file_.errorString());
        t->readOnly_ = true;
    }
    t->readHeader();
    t->readBlockChain();
    if (!t->readOnly_) {
        // Secondary indexes (".xNN", ".yNN") are not kept up to date here; writing the table
        // would leave them wrong for other programs, so such a table is opened read-only.
        for (const QString &f : t->Family()) {
            const QString ext = QFileInfo(f).suffix().toLower();
            if (ext.size() == 3 &&
                (ext.startsWith(QLatin1Char('x')) || ext.startsWith(QLatin1Char('y'))))
                t->readOnly_ = true;
        }
    }
    if (t->hasBlobs_) t->openBlobFile(false);
    if (t->keyFields_ > 0 && !t->primaryIndexFits() && !t->readOnly_) t->keyedDirty_ = true;
    return t;
}

void TParadoxTable::readHeader()
{
    const qint64 fileSize = file_.size();
    const QByteArray h0 = file_.read(kHeaderFixed);
    if (h0.size() < kHeaderFixed)
        RaiseCorruptTableFile(fileName_, QStringLiteral("header is too short"));
    const auto *u = reinterpret_cast<const uchar *>(h0.constData());
    recLen_ = rd16(u + kRecordSize);
    headerLen_ = rd16(u + kHeaderSize);
    const int fileType = u[kFileType];
    const int blockKb = u[kMaxTableSize];
    const int version = u[kFileVersion];
    const int numFields = rd16(u + kNumFields);
    keyFields_ = rd16(u + kKeyFields);
    if (fileType != kTypeKeyed && fileType != kTypeUnkeyed)
        RaiseCorruptTableFile(fileName_,
                              QStringLiteral("not a Paradox table (file type %1)").arg(fileType));
    level_ = LevelOfVersion(version);
    if (level_ == 0)
        RaiseCorruptTableFile(fileName_, QStringLiteral("unknown version %1").arg(version));
    if (blockKb < 1 || blockKb > 32 ||
        (blockKb > 4 && blockKb != 8 && blockKb != 16 && blockKb != 32))
        RaiseCorruptTableFile(fileName_, QStringLiteral("bad block size %1").arg(blockKb));
    blockSize_ = blockKb * 1024;
    if (rd32(u + kEncryption1) != 0)
        RaiseTableFileError(ecNotSupported, fileName_,
                            QStringLiteral("Encrypted tables are not supported"));
    if (numFields < 1 || numFields > kMaxFields)
        RaiseCorruptTableFile(fileName_, QStringLiteral("bad number of fields %1").arg(numFields));
    if (keyFields_ > numFields || (fileType == kTypeUnkeyed && keyFields_ != 0))
        RaiseCorruptTableFile(fileName_,
                              QStringLiteral("bad number of key fields %1").arg(keyFields_));
    if (recLen_ < 1 || recLen_ > blockSize_ - kBlockHeader)
        RaiseCorruptTableFile(fileName_, QStringLiteral("bad record length %1").arg(recLen_));
    const int infoStart = version >= kFirstExtendedVersion ? kHeaderExtended : kHeaderFixed;
    if (headerLen_ < infoStart + numFields * 2 || headerLen_ > fileSize)
        RaiseCorruptTableFile(fileName_, QStringLiteral("bad header length %1").arg(headerLen_));
    fileBlocks_ = rd16(u + kFileBlocks);
    if (qint64(headerLen_) + qint64(fileBlocks_) * blockSize_ > fileSize)
        RaiseCorruptTableFile(fileName_,
                              QStringLiteral("%1 blocks do not fit the file").arg(fileBlocks_));
    autoInc_ = rd32(u + kAutoInc);

    file_.seek(0);
    const QByteArray header = file_.read(headerLen_);
    if (header.size() != headerLen_)
        RaiseCorruptTableFile(fileName_, QStringLiteral("header is too short"));
    const auto *hp = reinterpret_cast<const uchar *>(header.constData());
    const int dosCodePage = version >= kFirstExtendedVersion ? rd16(hp + kDosCodePage) : 0;

    // Field types and lengths, then the table name and the field names.
    fields_.clear();
    defs_.Clear();
    int offset = 0;
    for (int i = 0; i < numFields; ++i) {
        TPxField f;
        const int code = hp[infoStart + i * 2];
        f.Type = TypeLetter(code);
        f.Length = hp[infoStart + i * 2 + 1];
        if (f.Type == 0 || !typeAllowed(f.Type, 7))
            RaiseCorruptTableFile(
                fileName_, QStringLiteral("field %1 has unknown type %2").arg(i + 1).arg(code));
        if (f.Type == '#') {
            f.Decimals = f.Length;
            f.Length = kBcdLength;
            if (f.Decimals > 32)
                RaiseCorruptTableFile(
                    fileName_,
                    QStringLiteral("field %1 has %2 decimals").arg(i + 1).arg(f.Decimals));
        }
        const int fixed = FixedLength(f.Type);
        const bool sizeOk = fixed > 0 ? f.Length == fixed
                            : isBlobType(f.Type)
                                ? f.Length >= kBlobInfo && f.Length <= kBlobInfo + 240
                                : f.Length >= 1;
        if (!sizeOk)
            RaiseCorruptTableFile(
                fileName_, QStringLiteral("field %1 has a bad length %2").arg(i + 1).arg(f.Length));
        f.Offset = offset;
        offset += f.Length;
        if (isBlobType(f.Type)) hasBlobs_ = true;
        if (f.Type == '+') autoIncField_ = i;
        fields_.push_back(f);
    }
    if (offset != recLen_)
        RaiseCorruptTableFile(fileName_,
                              QStringLiteral("field lengths (%1) do not match the record length %2")
                                  .arg(offset)
                                  .arg(recLen_));
    int pos = infoStart + numFields * 2 + 4 + numFields * 4 + TableNameLength(version);
    for (int i = 0; i < numFields; ++i) {
        const int end = pos < headerLen_ ? header.indexOf('\0', pos) : -1;
        if (end < 0) RaiseCorruptTableFile(fileName_, QStringLiteral("field names are cut short"));
        fields_[size_t(i)].Name = QString::fromLatin1(header.mid(pos, end - pos));
        if (fields_[size_t(i)].Name.isEmpty())
            RaiseCorruptTableFile(fileName_, QStringLiteral("field %1 has no name").arg(i + 1));
        pos = end + 1;
    }
    // Field numbers, then the name of the sort order (the language driver), when present.
    pos += numFields * 2;
    QString sortOrder;
    if (pos < headerLen_) {
        const int end = header.indexOf('\0', pos);
        if (end > pos && end - pos < 32)
            sortOrder = QString::fromLatin1(header.mid(pos, end - pos));
    }
    langDriver_ = ParadoxLanguageDriver(sortOrder);
    if (langDriver_.isEmpty()) langDriver_ = driverOfCodePage(dosCodePage);
    if (langDriver_.isEmpty()) langDriver_ = QStringLiteral("ascii");
    codePage_ = LanguageDriverCodePage(langDriver_);

    for (size_t i = 0; i < fields_.size(); ++i) {
        const TPxField &f = fields_[i];
        int size = 0;
        if (f.Type == 'A' || f.Type == 'Y')
            size = f.Length;
        else if (isBlobType(f.Type))
            size = f.Length - kBlobInfo;
        else if (f.Type == '#')
            size = f.Decimals;
        TFieldDef &d = defs_.Add(f.Name, fieldTypeOf(f.Type), size);
        if (f.Type == '#') d.Precision = 32;
        if (f.Type == '+') d.SetReadOnly(true);
        if (int(i) < keyFields_) d.SetRequired(true);
    }
}

void TParadoxTable::readBlockChain()
{
    // Walks the chain of data blocks from the first, checking every pointer and count; a
    // block seen twice ends the walk with an error instead of a loop.
    file_.seek(0);
    const QByteArray h = file_.read(kHeaderFixed);
    const auto *u = reinterpret_cast<const uchar *>(h.constData());
    const qint64 numRecords = rd32(u + kNumRecords);
    const quint16 first = rd16(u + kFirstBlock);
    blocks_.clear();
    slotBlock_.clear();
    cachedBlock_ = -1;
    std::vector<bool> seen(size_t(fileBlocks_) + 1, false);
    const int perBlock = (blockSize_ - kBlockHeader) / recLen_;
    quint16 number = numRecords == 0 && first == 0 ? 0 : first;
    while (number != 0) {
        if (number > fileBlocks_ || seen[number])
            RaiseCorruptTableFile(fileName_, QStringLiteral("bad block pointer %1").arg(number));
        seen[number] = true;
        file_.seek(headerLen_ + qint64(number - 1) * blockSize_);
        const QByteArray bh = file_.read(kBlockHeader);
        if (bh.size() != kBlockHeader)
            RaiseCorruptTableFile(fileName_, QStringLiteral("block %1 is cut short").arg(number));
        const auto *b = reinterpret_cast<const uchar *>(bh.constData());
        const quint16 next = rd16(b);
        const qint16 lastOffset = qint16(rd16(b + 4));
        if (lastOffset % recLen_ != 0 && lastOffset != -recLen_)
            RaiseCorruptTableFile(fileName_,
                                  QStringLiteral("block %1 has a bad record count").arg(number));
        const int count = lastOffset < 0 ? 0 : lastOffset / recLen_ + 1;
        if (count > perBlock)
            RaiseCorruptTableFile(fileName_,
                                  QStringLiteral("block %1 holds too many records").arg(number));
        Block blk;
        blk.Number = number;
        for (int i = 0; i < count; ++i) {
            blk.Slots.push_back(qint64(slotBlock_.size()));
            slotBlock_.push_back(int(blocks_.size()));
        }
        if (qint64(slotBlock_.size()) > numRecords)
            RaiseCorruptTableFile(
                fileName_, QStringLiteral("blocks hold more records than the header counts"));
        blocks_.push_back(std::move(blk));
        number = next;
    }
    liveCount_ = qint64(slotBlock_.size());
    keysLoaded_ = false;
    if (qint64(slotBlock_.size()) != numRecords)
        RaiseCorruptTableFile(fileName_,
                              QStringLiteral("blocks hold %1 records, the header counts %2")
                                  .arg(slotBlock_.size())
                                  .arg(numRecords));
}

void TParadoxTable::openBlobFile(bool create)
{
    const QFileInfo fi(fileName_);
    QString name =
        fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".mb");
    if (!create && !QFileInfo::exists(name)) {
        const QString upper =
            fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".MB");
        if (QFileInfo::exists(upper)) name = upper;
    }
    blobName_ = name;
    blob_.setFileName(name);
    if (create) {
        if (!blob_.open(QIODevice::ReadWrite | QIODevice::Truncate))
            RaiseTableFileError(ecOsError, name, blob_.errorString());
        QByteArray head(kBlobBlock, '\0');
        auto *p = reinterpret_cast<uchar *>(head.data());
        p[0] = 0; // header block
        wr16(p + 1, 1);
        blob_.write(head);
        return;
    }
    if (!QFileInfo::exists(name))
        RaiseTableFileError(ecOsError, name, QStringLiteral("The blob file is missing"));
    if (!blob_.open(readOnly_ ? QIODevice::ReadOnly : QIODevice::ReadWrite))
        RaiseTableFileError(ecOsError, name, blob_.errorString());
    const QByteArray h = blob_.read(3);
    if (h.size() < 3 || h[0] != 0)
        RaiseCorruptTableFile(name, QStringLiteral("blob file header is damaged"));
}

bool TParadoxTable::primaryIndexFits() const
{
    // The index is read only to see that it belongs to the table: records are read from the
    // block chain, and orders are built in memory.
    const QFileInfo fi(fileName_);
    QFile px(fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".px"));
    if (!px.exists())
        px.setFileName(fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() +
                       QStringLiteral(".PX"));
    if (!px.open(QIODevice::ReadOnly)) return false;
    const QByteArray h = px.read(kHeaderFixed);
    if (h.size() < kHeaderFixed) return false;
    const auto *u = reinterpret_cast<const uchar *>(h.constData());
    int keyLen = 0;
    for (int i = 0; i < keyFields_; ++i) keyLen += fields_[size_t(i)].Length;
    const qint64 blockSize = qint64(u[kMaxTableSize]) * 1024;
    return u[kFileType] == kTypeIndex && rd16(u + kKeyFields) == keyFields_ &&
           rd16(u + kRecordSize) == keyLen + 6 && blockSize > 0 &&
           rd16(u + kHeaderSize) + qint64(rd16(u + kFileBlocks)) * blockSize <= px.size();
}

QStringList TParadoxTable::Family() const
{
    return GetTableFamily(fileName_, TableType());
}

TIndexDefs TParadoxTable::IndexDefs() const
{
    TIndexDefs out;
    if (keyFields_ > 0) {
        QStringList names;
        for (int i = 0; i < keyFields_; ++i) names << fields_[size_t(i)].Name;
        out.Add(QString(), names.join(QLatin1Char(';')), TIndexOptions{ixPrimary, ixUnique});
    }
    return out;
}

void TParadoxTable::checkSlot(qint64 recNo) const
{
    if (recNo < 0 || recNo >= SlotCount())
        RaiseTableFileError(ecRecordNotFound, fileName_,
                            QStringLiteral("Record %1 does not exist").arg(recNo + 1));
}

void TParadoxTable::checkWritable() const
{
    if (readOnly_)
        RaiseTableFileError(ecReadOnlyDatabase, fileName_, QStringLiteral("Table is read only"));
}

const char *TParadoxTable::blockData(int blockIndex)
{
    if (cachedBlock_ != blockIndex) {
        cachedBlock_ = -1;
        file_.seek(blockPos(blocks_[size_t(blockIndex)].Number));
        cache_ = file_.read(blockSize_);
        if (cache_.size() != blockSize_)
            RaiseCorruptTableFile(
                fileName_,
                QStringLiteral("block %1 is cut short").arg(blocks_[size_t(blockIndex)].Number));
        cachedBlock_ = blockIndex;
    }
    return cache_.constData();
}

void TParadoxTable::writeBlock(int blockIndex, const QByteArray &data)
{
    writeAt(blockPos(blocks_[size_t(blockIndex)].Number), data.constData(), data.size());
    cache_ = data;
    cachedBlock_ = blockIndex;
}

QByteArray TParadoxTable::readBlob(const uchar *info, int leader, const QString &field)
{
    const quint32 ptr = rd32(info + leader);
    const quint32 len = rd32(info + leader + 4);
    if (len == 0) return {};
    if (len <= quint32(leader)) return QByteArray(reinterpret_cast<const char *>(info), int(len));
    const QString name = blobName_.isEmpty() ? fileName_ : blobName_;
    if (!blob_.isOpen()) RaiseCorruptTableFile(name, QStringLiteral("the blob file is missing"));
    const qint64 size = blob_.size();
    const qint64 blockPos = qint64(ptr & 0xFFFFFF00u);
    const int index = int(ptr & 0xFF);
    if (blockPos == 0 || blockPos + 12 > size)
        RaiseCorruptTableFile(
            name, QStringLiteral("blob of field %1 points outside the file").arg(field));
    blob_.seek(blockPos);
    const QByteArray head = blob_.read(12);
    const auto *h = reinterpret_cast<const uchar *>(head.constData());
    qint64 dataPos = 0;
    if (index == 0xFF) {
        const quint32 chunks = rd16(h + 1);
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
        blob_.seek(blockPos + 12 + index * 5);
        const QByteArray e = blob_.read(5);
        if (e.size() != 5)
            RaiseCorruptTableFile(name,
                                  QStringLiteral("blob index of field %1 is cut short").arg(field));
        const auto *eu = reinterpret_cast<const uchar *>(e.constData());
        const qint64 off = qint64(eu[0]) * 16;
        if (off < 12 + 64 * 5 || off + qint64(len) > kBlobBlock || qint64(eu[1]) * 16 < qint64(len))
            RaiseCorruptTableFile(name,
                                  QStringLiteral("blob entry of field %1 is damaged").arg(field));
        dataPos = blockPos + off;
    }
    if (dataPos + qint64(len) > size)
        RaiseCorruptTableFile(
            name, QStringLiteral("blob of field %1 runs past the end of the file").arg(field));
    blob_.seek(dataPos);
    return blob_.read(len);
}

QByteArray TParadoxTable::writeBlob(const QByteArray &data, int leader)
{
    // The record's part: the leader (the blob's first bytes), pointer, length, change number.
    QByteArray out(leader + kBlobInfo, '\0');
    auto *u = reinterpret_cast<uchar *>(out.data());
    std::memcpy(u, data.constData(), size_t(std::min<qsizetype>(leader, data.size())));
    wr32(u + leader + 4, quint32(data.size()));
    wr16(u + leader + 8, 1);
    if (data.size() <= leader) return out;
    if (!blob_.isOpen())
        RaiseCorruptTableFile(fileName_, QStringLiteral("the blob file is missing"));
    const qint64 chunks = (data.size() + 9 + kBlobBlock - 1) / kBlobBlock;
    if (chunks > 0xFFFF)
        RaiseTableFileError(ecNotSupported, fileName_, QStringLiteral("Blob is too large"));
    const qint64 pos = (blob_.size() + kBlobBlock - 1) / kBlobBlock * kBlobBlock;
    if (pos > qint64(0xFFFFFF00u))
        RaiseTableFileError(ecDiskFull, blobName_, QStringLiteral("Blob file is full"));
    QByteArray block(int(chunks * kBlobBlock), '\0');
    auto *b = reinterpret_cast<uchar *>(block.data());
    b[0] = kBlobSingle;
    wr16(b + 1, quint32(chunks));
    wr32(b + 3, quint32(data.size()));
    wr16(b + 7, 1);
    std::memcpy(b + 9, data.constData(), size_t(data.size()));
    blob_.seek(pos);
    if (blob_.write(block) != block.size())
        RaiseTableFileError(ecDiskFull, blobName_, blob_.errorString());
    wr32(u + leader, quint32(pos) | 0xFF);
    return out;
}

void TParadoxTable::decodeRecord(const char *rec, TRowValues &values)
{
    values.resize(int(fields_.size()));
    for (size_t i = 0; i < fields_.size(); ++i) {
        const TPxField &f = fields_[i];
        const char *p = rec + f.Offset;
        const auto *u = reinterpret_cast<const uchar *>(p);
        QVariant &v = values[int(i)];
        v = QVariant();
        switch (f.Type) {
            case 'A': {
                const int n = int(std::find(p, p + f.Length, '\0') - p);
                if (n > 0) v = TableTextDecode(QByteArray(p, n), codePage_);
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
                if (f.Type == 'M' || f.Type == 'F')
                    v = TableTextDecode(data, codePage_);
                else
                    v = data;
                break;
            }
            default:
                v = DecodeFixed(f.Type, u, f.Decimals);
                break;
        }
    }
}

void TParadoxTable::encodeRecord(const TRowValues &values, QByteArray &rec)
{
    rec.fill('\0', recLen_);
    char *base = rec.data();
    for (size_t i = 0; i < fields_.size(); ++i) {
        const TPxField &f = fields_[i];
        auto *u = reinterpret_cast<uchar *>(base + f.Offset);
        const QVariant v = int(i) < values.size() ? values[int(i)] : QVariant();
        if (!v.isValid() || v.isNull()) continue;
        switch (f.Type) {
            case 'A': {
                const QByteArray b = TableTextEncode(v.toString(), codePage_);
                if (b.size() > f.Length)
                    RaiseTableFileError(
                        ecCheckFailed, fileName_,
                        QStringLiteral("Value does not fit field %1 (%2 characters)")
                            .arg(f.Name)
                            .arg(f.Length));
                std::memcpy(u, b.constData(), size_t(b.size()));
                break;
            }
            case 'Y': {
                const QByteArray b = v.toByteArray();
                if (b.size() > f.Length)
                    RaiseTableFileError(ecCheckFailed, fileName_,
                                        QStringLiteral("Value does not fit field %1 (%2 bytes)")
                                            .arg(f.Name)
                                            .arg(f.Length));
                std::memcpy(u, b.constData(), size_t(b.size()));
                break;
            }
            case 'M':
            case 'F':
            case 'B':
            case 'O':
            case 'G': {
                const QByteArray data = (f.Type == 'M' || f.Type == 'F')
                                            ? TableTextEncode(v.toString(), codePage_)
                                            : v.toByteArray();
                if (data.isEmpty()) break;
                const QByteArray part = writeBlob(data, f.Length - kBlobInfo);
                std::memcpy(u, part.constData(), size_t(part.size()));
                break;
            }
            default: {
                QString error;
                if (!EncodeFixed(f.Type, v, f.Decimals, u, error))
                    RaiseTableFileError(ecCheckFailed, fileName_,
                                        QStringLiteral("Field %1: %2").arg(f.Name, error));
                break;
            }
        }
    }
}

bool TParadoxTable::ReadRecord(qint64 recNo, TRowValues &values)
{
    cachedBlock_ = -1; // another opener may have written the file since
    checkSlot(recNo);
    const int bi = slotBlock_[size_t(recNo)];
    if (bi < 0) {
        values.clear();
        return false;
    }
    const Block &b = blocks_[size_t(bi)];
    const auto it = std::find(b.Slots.begin(), b.Slots.end(), recNo);
    const char *data = blockData(bi);
    decodeRecord(data + kBlockHeader + (it - b.Slots.begin()) * recLen_, values);
    return true;
}

void TParadoxTable::ReadRecords(qint64 first, qint64 count, std::vector<TRowValues> &rows,
                                std::vector<bool> &live)
{
    cachedBlock_ = -1; // another opener may have written the file since
    if (first < 0 || count < 0 || first + count > SlotCount()) checkSlot(first + count);
    rows.resize(size_t(count));
    live.assign(size_t(count), false);
    int lastBlock = -1;
    size_t lastPos = 0;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 slot = first + i;
        const int bi = slotBlock_[size_t(slot)];
        if (bi < 0) {
            rows[size_t(i)].clear();
            continue;
        }
        const Block &b = blocks_[size_t(bi)];
        size_t pos;
        if (bi == lastBlock && lastPos + 1 < b.Slots.size() && b.Slots[lastPos + 1] == slot)
            pos = lastPos + 1;
        else
            pos = size_t(std::find(b.Slots.begin(), b.Slots.end(), slot) - b.Slots.begin());
        const char *data = blockData(bi);
        decodeRecord(data + kBlockHeader + qint64(pos) * recLen_, rows[size_t(i)]);
        live[size_t(i)] = true;
        lastBlock = bi;
        lastPos = pos;
    }
}

void TParadoxTable::writeAt(qint64 pos, const char *data, qint64 size)
{
    if (!file_.seek(pos) || file_.write(data, size) != size)
        RaiseTableFileError(ecDiskFull, fileName_, file_.errorString());
}

void TParadoxTable::writeHeaderCounts()
{
    uchar counts[12]; // records, blocks in use, blocks, first and last block
    wr32(counts, quint32(liveCount_));
    wr16(counts + 4, quint32(blocks_.size()));
    wr16(counts + 6, fileBlocks_);
    wr16(counts + 8, blocks_.empty() ? 0 : blocks_.front().Number);
    wr16(counts + 10, blocks_.empty() ? 0 : blocks_.back().Number);
    writeAt(kNumRecords, reinterpret_cast<const char *>(counts), sizeof counts);
    uchar autoInc[4];
    wr32(autoInc, autoInc_);
    writeAt(kAutoInc, reinterpret_cast<const char *>(autoInc), sizeof autoInc);
}

QByteArray TParadoxTable::keyOf(const char *rec) const
{
    int keyLen = 0;
    for (int i = 0; i < keyFields_; ++i) keyLen += fields_[size_t(i)].Length;
    return QByteArray(rec, keyLen);
}

void TParadoxTable::loadKeys()
{
    if (keysLoaded_) return;
    keys_.clear();
    for (size_t bi = 0; bi < blocks_.size(); ++bi) {
        const char *data = blockData(int(bi));
        for (size_t k = 0; k < blocks_[bi].Slots.size(); ++k)
            keys_.insert(keyOf(data + kBlockHeader + qint64(k) * recLen_));
    }
    keysLoaded_ = true;
}

void TParadoxTable::checkKeyUnique(const QByteArray &key, const QByteArray &oldKey)
{
    loadKeys();
    if (key != oldKey && keys_.count(key) > 0)
        RaiseTableFileError(ecKeyViolation, fileName_, QStringLiteral("Key violation"));
}

qint64 TParadoxTable::AppendRecord(TRowValues &values)
{
    cachedBlock_ = -1; // another opener may have written the file since
    checkWritable();
    values.resize(int(fields_.size()));
    if (autoIncField_ >= 0) values[autoIncField_] = int(autoInc_ + 1);
    QByteArray rec;
    encodeRecord(values, rec);
    if (keyFields_ > 0) {
        for (int i = 0; i < keyFields_; ++i)
            if (!values[i].isValid() || values[i].isNull())
                RaiseTableFileError(ecCheckFailed, fileName_,
                                    QStringLiteral("Field %1 of the key needs a value")
                                        .arg(fields_[size_t(i)].Name));
        checkKeyUnique(keyOf(rec.constData()), QByteArray());
    }
    const int perBlock = (blockSize_ - kBlockHeader) / recLen_;
    const qint64 slot = SlotCount();
    if (blocks_.empty() || int(blocks_.back().Slots.size()) >= perBlock) {
        if (fileBlocks_ >= 0xFFFF)
            RaiseTableFileError(ecDiskFull, fileName_, QStringLiteral("Table is full"));
        Block nb;
        nb.Number = quint16(fileBlocks_ + 1);
        QByteArray data(blockSize_, '\0');
        auto *d = reinterpret_cast<uchar *>(data.data());
        wr16(d + 2, blocks_.empty() ? 0 : blocks_.back().Number);
        wr16(d + 4, quint32(quint16(qint16(-recLen_))));
        writeAt(blockPos(nb.Number), data.constData(), blockSize_);
        if (!blocks_.empty()) {
            // Link the old last block to the new one.
            uchar next[2];
            wr16(next, nb.Number);
            writeAt(blockPos(blocks_.back().Number), reinterpret_cast<const char *>(next), 2);
        }
        ++fileBlocks_;
        blocks_.push_back(nb);
    }
    const int bi = int(blocks_.size() - 1);
    Block &b = blocks_[size_t(bi)];
    writeAt(blockPos(b.Number) + kBlockHeader + qint64(b.Slots.size()) * recLen_, rec.constData(),
            recLen_);
    uchar last[2];
    wr16(last, quint32(quint16(qint16(b.Slots.size() * recLen_))));
    writeAt(blockPos(b.Number) + 4, reinterpret_cast<const char *>(last), 2);
    b.Slots.push_back(slot);
    slotBlock_.push_back(bi);
    ++liveCount_;
    if (autoIncField_ >= 0) ++autoInc_;
    if (keyFields_ > 0) {
        keys_.insert(keyOf(rec.constData()));
        keyedDirty_ = true;
    }
    writeHeaderCounts();
    flushWrites();
    return slot;
}

void TParadoxTable::WriteRecord(qint64 recNo, const TRowValues &values)
{
    cachedBlock_ = -1; // another opener may have written the file since
    checkWritable();
    checkSlot(recNo);
    const int bi = slotBlock_[size_t(recNo)];
    if (bi < 0)
        RaiseTableFileError(ecKeyOrRecordDeleted, fileName_, QStringLiteral("Record was deleted"));
    TRowValues v = values;
    v.resize(int(fields_.size()));
    if (autoIncField_ >= 0) {
        // The number a record was given stays with it.
        TRowValues old;
        ReadRecord(recNo, old);
        v[autoIncField_] = old.value(autoIncField_);
    }
    QByteArray rec;
    encodeRecord(v, rec);
    const Block &b = blocks_[size_t(bi)];
    const qint64 pos = std::find(b.Slots.begin(), b.Slots.end(), recNo) - b.Slots.begin();
    if (keyFields_ > 0) {
        const QByteArray oldKey = keyOf(blockData(bi) + kBlockHeader + pos * recLen_);
        const QByteArray key = keyOf(rec.constData());
        checkKeyUnique(key, oldKey);
        keys_.erase(oldKey);
        keys_.insert(key);
        keyedDirty_ = true;
    }
    writeAt(blockPos(b.Number) + kBlockHeader + pos * recLen_, rec.constData(), recLen_);
    cachedBlock_ = -1;
    flushWrites();
}

void TParadoxTable::DeleteRecord(qint64 recNo)
{
    cachedBlock_ = -1; // another opener may have written the file since
    checkWritable();
    checkSlot(recNo);
    const int bi = slotBlock_[size_t(recNo)];
    if (bi < 0) return;
    Block &b = blocks_[size_t(bi)];
    const qint64 pos = std::find(b.Slots.begin(), b.Slots.end(), recNo) - b.Slots.begin();
    QByteArray data(blockData(bi), blockSize_);
    char *recs = data.data() + kBlockHeader;
    const qint64 n = qint64(b.Slots.size());
    if (keysLoaded_) keys_.erase(keyOf(recs + pos * recLen_));
    std::memmove(recs + pos * recLen_, recs + (pos + 1) * recLen_, size_t((n - pos - 1) * recLen_));
    std::memset(recs + (n - 1) * recLen_, 0, size_t(recLen_));
    wr16(reinterpret_cast<uchar *>(data.data()) + 4, quint32(quint16(qint16((n - 2) * recLen_))));
    b.Slots.erase(b.Slots.begin() + pos);
    slotBlock_[size_t(recNo)] = -1;
    --liveCount_;
    writeBlock(bi, data);
    writeHeaderCounts();
    flushWrites();
}

void TParadoxTable::flushWrites()
{
    // Written through at once, so that other openers of the file read what was written.
    if (blob_.isOpen()) blob_.flush();
    if (!file_.flush()) RaiseTableFileError(ecDiskFull, fileName_, file_.errorString());
}

void TParadoxTable::Pack()
{
    checkWritable();
    qint64 next = 0;
    std::vector<int> packed;
    packed.reserve(slotBlock_.size());
    for (Block &b : blocks_)
        for (qint64 &s : b.Slots) s = next++;
    for (size_t bi = 0; bi < blocks_.size(); ++bi)
        for (size_t k = 0; k < blocks_[bi].Slots.size(); ++k) packed.push_back(int(bi));
    slotBlock_.swap(packed);
}

void TParadoxTable::Flush()
{
    if (readOnly_) return;
    if (keyedDirty_) rebuildKeyed();
    file_.flush();
    if (blob_.isOpen()) blob_.flush();
}

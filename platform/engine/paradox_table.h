#pragma once
// Paradox tables: ".db" files of levels 4, 5 and 7 with their ".mb" blob files and the ".px"
// primary index of keyed tables.
//
// Field types and the values rows carry:
//   A alpha      ftString      D date      ftDate        S short      ftSmallint
//   I long       ftInteger     $ money     ftCurrency    N number     ftFloat
//   L logical    ftBoolean     M memo      ftMemo        B binary     ftBlob
//   F fmt memo   ftFmtMemo     O OLE       ftParadoxOle  G graphic    ftGraphic
//   T time       ftTime        @ timestamp ftDateTime    + autoinc    ftAutoInc
//   # BCD        ftBCD         Y bytes     ftBytes
// Level 4 has A N $ D S M B F O G; levels 5 and 7 add I L T @ + # Y. Records live in blocks
// chained from the header; blob fields keep a leader in the record and the rest in the ".mb"
// file. The code page comes from the header's sort order name (the language driver), else
// from its DOS code page.
//
// Blocks are read again by every call, so that edits another opener made are seen (records
// it added or deleted are not: the block chain is read when the table opens).
// A deleted record leaves the file at once; its slot stays empty until the table is closed.
// A keyed table (a primary index over its leading fields) keeps its records in key order:
// records written while it is open are put in order, and the ".px" rebuilt, when it is
// flushed or closed. A ".px" that is missing or does not fit the table is rebuilt the same
// way when the table is opened for writing. Secondary indexes are not written: a table that
// has them (".xNN", ".yNN") opens read-only.

#include "platform/engine/table_file_base.h"

#include <set>
#include <vector>

/// One field as the file describes it (its type letter as in the list above).
using TPxField = TRecordField;

class TParadoxTable : public TRecordTableFile {
public:
    /// Opens a ".db" file; raises EDBEngineError (ecTableNotFound, ecCorruptFile, ecOsError).
    static std::unique_ptr<TParadoxTable> Open(const QString &fileName, bool readOnly = false);
    /// Creates a new ".db" (and ".mb" when a field needs one) and opens it. A primary index in
    /// `options.Indexes` must cover the leading fields.
    static std::unique_ptr<TParadoxTable> Create(const QString &fileName, const TFieldDefs &fields,
                                                 const TTableCreateOptions &options);
    /// Puts a keyed table in order and closes the files; errors are swallowed (Flush first to
    /// see them).
    ~TParadoxTable() override;

    QString TableType() const override { return QString::fromLatin1(kTableTypeParadox); }
    TIndexDefs IndexDefs() const override;
    qint64 SlotCount() const override { return qint64(m_slotBlock.size()); }
    bool ReadRecord(qint64 recNo, TRowValues &values) override;
    void ReadRecords(qint64 first, qint64 count, std::vector<TRowValues> &rows,
                     std::vector<bool> &live) override;
    qint64 AppendRecord(TRowValues &values) override;
    void WriteRecord(qint64 recNo, const TRowValues &values) override;
    void DeleteRecord(qint64 recNo) override;
    /// Closes the gaps deleted records left in the slot numbering.
    void Pack() override;
    /// Writes the header; a keyed table whose records changed is put in key order (slots are
    /// renumbered) and its ".px" rebuilt.
    void Flush() override;
    QStringList Family() const override;

    int BlockSize() const { return m_blockSize; }
    /// The number of leading fields that make the primary key; 0 for a table without one.
    int KeyFieldCount() const { return m_keyFields; }
    /// The Paradox language driver for a name of any table type ("DBWINUS0" gives
    /// "ANSIINTL"); empty when none fits.
    static QString ParadoxLanguageDriver(const QString &languageDriver);

private:
    struct Block {
        quint16 Number = 0;        // 1-based block number in the file
        std::vector<qint64> Slots; // slots of its records, in their order in the block
    };
    TParadoxTable() : TRecordTableFile(437, 7) {}
    void readHeader();
    void readBlockChain();
    void decodeField(const TRecordField &f, int index, const char *p, QVariant &v) override;
    void encodeField(const TRecordField &f, int index, const QVariant &v, char *p) override;
    QByteArray readBlob(const uchar *info, int leader, const QString &field);
    QByteArray writeBlob(const QByteArray &data, int leader);
    void openBlobFile(bool create);
    const char *blockData(int blockIndex);
    void writeBlock(int blockIndex, const QByteArray &data);
    qint64 blockPos(quint16 number) const { return m_headerLen + qint64(number - 1) * m_blockSize; }
    void writeAt(qint64 pos, const char *data, qint64 size);
    void writeHeaderCounts();
    void flushWrites();
    QByteArray keyOf(const char *rec) const;
    void loadKeys();
    /// Raises ecKeyViolation when another record has `key` (`oldKey`: the record's own).
    void checkKeyUnique(const QByteArray &key, const QByteArray &oldKey);
    bool primaryIndexFits() const;
    void rebuildKeyed();
    void writePrimaryIndex();

    int m_blockSize = 4096;
    int m_keyFields = 0;
    quint32 m_autoInc = 0;
    bool m_keyedDirty = false;
    quint16 m_fileBlocks = 0;
    std::vector<Block> m_blocks;  // data blocks in chain order
    std::vector<int> m_slotBlock; // block index of each slot; -1: deleted
    qint64 m_liveCount = 0;
    int m_cachedBlock = -1;
    QByteArray m_cache;
    std::set<QByteArray> m_keys; // keys of a keyed table, read at its first write
    bool m_keysLoaded = false;
};

#pragma once
// Table files: tables kept as files in a folder (dBase ".dbf", Paradox ".db", ASCII text
// ".txt"), the common interface their drivers implement, a cursor over any of them, and the operations
// that work on every kind: families of companion files, language drivers and their code
// pages, restructuring to another language driver, and copying a table into a new file.
//
// Table files are untrusted input: drivers check header lengths, record sizes and block
// pointers before using them, and a damaged file raises EDBEngineError (ecCorruptFile) whose
// message names the file.

#include "platform/db/cursor.h"
#include "platform/db/field_defs.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

/// The engine's table type names.
inline constexpr const char *kTableTypeDBase = "DBASE";
inline constexpr const char *kTableTypeParadox = "PARADOX";
inline constexpr const char *kTableTypeAscii = "ASCIIDRV";

/// One open table file. Records are numbered from 0 in file order; a deleted record keeps
/// its slot until the table is packed.
class TTableFile {
public:
    virtual ~TTableFile();
    /// The table file's full path.
    virtual QString FileName() const = 0;
    /// "DBASE", "PARADOX" or "ASCIIDRV".
    virtual QString TableType() const = 0;
    /// The language driver name ("DBWINUS0", "db866ru0", ...); empty when the file names none.
    virtual QString LanguageDriver() const = 0;
    /// The code page text is stored in.
    virtual int CodePage() const = 0;
    virtual const TFieldDefs &FieldDefs() const = 0;
    virtual TIndexDefs IndexDefs() const { return {}; }
    /// The number of record slots (deleted ones included).
    virtual qint64 SlotCount() const = 0;
    /// How many of the `wanted` slots from `first` on the table has (fewer at its end, none
    /// past it). Drivers that find their slots as they are read answer it without counting
    /// the rest of the file.
    virtual qint64 SlotsFrom(qint64 first, qint64 wanted) const;
    /// Reads slot `recNo` into `values` (typed as cursor.h describes); false when it is deleted.
    virtual bool ReadRecord(qint64 recNo, TRowValues &values) = 0;
    /// Reads `count` slots from `first` on into `rows` (resized); `live[i]` false for deleted
    /// ones. Drivers read the block with one file read.
    virtual void ReadRecords(qint64 first, qint64 count, std::vector<TRowValues> &rows,
                             std::vector<bool> &live);
    /// Only whether each of `count` slots from `first` on is live (`live` resized); drivers
    /// that can tell it without reading the values override it.
    virtual void ReadLiveFlags(qint64 first, qint64 count, std::vector<bool> &live);
    /// Appends a record and answers its slot; fills generated values into `values`.
    virtual qint64 AppendRecord(TRowValues &values) = 0;
    virtual void WriteRecord(qint64 recNo, const TRowValues &values) = 0;
    virtual void DeleteRecord(qint64 recNo) = 0;
    virtual bool ReadOnly() const { return false; }
    /// Locks slot `recNo` against other programs' (and other open tables') locks of it; false
    /// when another holds it. The lock belongs to this open table and ends with it. Tables
    /// that lock no records answer true.
    virtual bool LockRecord(qint64 recNo)
    {
        (void)recNo;
        return true;
    }
    virtual void UnlockRecord(qint64 recNo) { (void)recNo; }
    /// Removes deleted records for good (and unused memo space); raises when not supported.
    virtual void Pack();
    /// Writes buffered changes to disk.
    virtual void Flush() {}
    /// The table file and its companion files that exist (memo, index, schema files).
    virtual QStringList Family() const = 0;
};

/// How to make a new table file.
struct TTableCreateOptions {
    QString TableType; ///< empty: from the extension (".dbf" DBASE, ".db" PARADOX, ".txt" ASCIIDRV)
    QString
        LanguageDriver; ///< empty: the type's default ("DBWINUS0" for dBase, "ascii" Paradox and text)
    int Level = 0;      ///< dBase level 3, 4 or 7; Paradox level 4, 5 or 7 (0: 7)
    bool Overwrite = false; ///< replace an existing table (its family) instead of failing
    TIndexDefs Indexes;
};

/// The table type of a file name from its extension ("DBASE" for ".dbf"...); empty when
/// none fits. A name without an extension gets `defaultType`'s extension elsewhere.
QString TableTypeOfFile(const QString &fileName);
/// The file name with the default extension of the table type added when it has none.
QString TableFileNameWithExtension(const QString &fileName, const QString &tableType);

/// Opens an existing table file (type from `tableType`, else the extension). Raises
/// EDBEngineError: ecTableNotFound when missing, ecCorruptFile when damaged.
std::unique_ptr<TTableFile> OpenTableFile(const QString &fileName, const QString &tableType = {},
                                          bool readOnly = false);
/// Creates a new, empty table file with the given fields and opens it.
std::unique_ptr<TTableFile> CreateTableFile(const QString &fileName, const TFieldDefs &fields,
                                            const TTableCreateOptions &options = {});
/// The files of a table's family (the table file and its companions) that exist, by full
/// path; empty when the table file does not exist.
QStringList GetTableFamily(const QString &fileName, const QString &tableType = {});
/// Deletes every file of the table's family.
void DeleteTableFamily(const QString &fileName, const QString &tableType = {});

/// Rewrites the table with another language driver: text is re-encoded, fields, indexes and
/// rows stay. Raises EDBEngineError for an unknown driver or one the table type cannot keep.
void SetTableLanguageDriver(const QString &fileName, const QString &languageDriver,
                            const QString &tableType = {});
/// The language driver a copy into `targetType` keeps from a `sourceType` table with
/// `sourceDriver` (dBase and Paradox name their Cyrillic drivers differently).
QString MapLanguageDriver(const QString &sourceType, const QString &sourceDriver,
                          const QString &targetType);

/// Copies every row of `source` into a new table file (created with the source's fields,
/// replacing an existing one when `options.Overwrite`); answers the rows copied.
qint64 BatchMoveToTableFile(TCursor &source, const QString &fileName,
                            const TTableCreateOptions &options = {});

/// Text in a table's code page: every code page of the language drivers (437, 850, 866,
/// 1251, 1252, Latin-1) and UTF-8. Characters the code page lacks become '?'.
QByteArray TableTextEncode(const QString &text, int codePage);
QString TableTextDecode(const QByteArray &bytes, int codePage);

/// Raises EDBEngineError ecCorruptFile naming the file ("Corrupt table file 'x.dbf': detail").
[[noreturn]] void RaiseCorruptTableFile(const QString &fileName, const QString &detail);
/// Raises EDBEngineError with the code and message prefixed by the file name.
[[noreturn]] void RaiseTableFileError(int engineCode, const QString &fileName,
                                      const QString &detail);

/// A cursor over a table file: rows in file order (deleted records skipped), seeking by
/// position, writing back by record number, and orders built in memory from the field values
/// (what IndexFieldNames asks for). The cursor owns the table.
class TTableFileCursor : public TCursor {
public:
    explicit TTableFileCursor(std::unique_ptr<TTableFile> table);
    ~TTableFileCursor() override;

    TTableFile &Table() { return *m_table; }
    TCursorCapabilities Capabilities() const override;
    void GetFieldDefs(TFieldDefs &defs) override;
    void GetIndexDefs(TIndexDefs &defs) override;
    QString TableName() const override;
    int Fetch(int maxRows, std::vector<TCursorRow> &out) override;
    qint64 RecordCount() override;
    void Seek(qint64 row) override;
    void Refresh() override;
    bool RefreshRow(TCursorRow &row) override;
    bool SetOrder(const std::vector<TSortKey> &keys) override;
    /// The live records before the record in the cursor's order (in file order counted from
    /// the per-block counts and one block's flags); kRowNotInResult for a deleted record.
    qint64 PositionOf(const TCursorRow &row) override;
    void Insert(TCursorRow &row) override;
    void Update(const TCursorRow &oldRow, TCursorRow &newRow) override;
    void Delete(const TCursorRow &row) override;
    /// Locks the record for this cursor and reads it again (see TCursor::StartEdit).
    void StartEdit(TCursorRow &row) override;
    void EndEdit() override;

    /// The record number a fetched row's RowKey holds; -1 for a foreign key.
    static qint64 RecordNumberOf(const QByteArray &rowKey);

private:
    void buildLive();
    /// The table has slot `recNo` (live or deleted).
    bool hasSlot(qint64 recNo) const;
    std::unique_ptr<TTableFile> m_table;
    // An order by keys: the slots of live records in that order. File order keeps no list of
    // records, only the number of live ones before each block of kLiveBlock slots, so a file
    // of any size (a sparse one may claim two thousand million records) costs little memory.
    static constexpr qint64 kLiveBlock = 4096;
    std::vector<qint64> m_order;
    std::vector<TRowValues> m_readRows; // what the table reads blocks of slots into
    std::vector<qint64> m_liveBefore;
    qint64 m_liveCount = 0;
    std::vector<TSortKey> m_keys;
    bool m_orderValid = false;
    qint64 m_pos = 0;
    qint64 m_lockedRec = -1; // the record StartEdit locked
};

#pragma once
// What the table file drivers share: the file's name, fields, language driver and code page,
// whether it is open read-only, and the checks every read and write makes. Record files (dBase
// and Paradox) add the open data file and the layout of its records.

#include "platform/engine/table_file.h"

#include <QFile>

#include <vector>

class TTableFileBase : public TTableFile {
public:
    QString FileName() const override { return m_fileName; }
    QString LanguageDriver() const override { return m_langDriver; }
    int CodePage() const override { return m_codePage; }
    const TFieldDefs &FieldDefs() const override { return m_defs; }
    bool ReadOnly() const override { return m_readOnly; }

protected:
    explicit TTableFileBase(int codePage) : m_codePage(codePage) {}
    /// Raises ecRecordNotFound unless `recNo` is one of the table's slots.
    void checkSlot(qint64 recNo) const;
    /// Raises ecReadOnlyDatabase when the table is open read-only.
    void checkWritable() const;

    QString m_fileName; // full path
    TFieldDefs m_defs;
    QString m_langDriver;
    int m_codePage;
    bool m_readOnly = false;
};

/// One field as a record file describes it.
struct TRecordField {
    QString Name;
    char Type = 0;    // the file format's letter of the type
    int Length = 0;   // bytes in the record
    int Decimals = 0; // numeric and BCD fields
    int Offset = 0;   // within the record
};

/// A table whose rows are fixed-length records in one data file, with a blob file beside it
/// for the fields whose values do not fit in the record.
class TRecordTableFile : public TTableFileBase {
public:
    int RecordLength() const { return m_recLen; }
    /// The level of the file format (its version as the format's own programs count them).
    int Level() const { return m_level; }
    const std::vector<TRecordField> &Fields() const { return m_fields; }
    /// Writes what the data and blob files hold back.
    void Flush() override;
    /// A record lock is a lock of one byte, far past the data, of the open data file: the
    /// system keeps it for the open file (two tables open on one file exclude each other) and
    /// drops it when its holder ends.
    bool LockRecord(qint64 recNo) override;
    void UnlockRecord(qint64 recNo) override;

protected:
    TRecordTableFile(int codePage, int level) : TTableFileBase(codePage), m_level(level) {}
    /// Opens the data file for reading and writing, or only for reading when `readOnly` or
    /// when it cannot be written (the table is then read-only). Raises ecTableNotFound when
    /// the file does not exist, ecOsError when it cannot be opened at all.
    void openDataFile(const QString &fileName, bool readOnly, QIODevice::OpenMode extraMode = {});
    /// The path of the file beside the data file with the extension `ext` (".dbt"): the
    /// lower-case name, or the upper-case one where only that exists.
    QString companionFile(const QString &ext) const;

    /// Fills `values` from the record's bytes, one field at a time.
    void decodeRecord(const char *rec, TRowValues &values);
    /// Makes `rec` a record of `fill` bytes and writes `values` into it, one field at a time.
    void encodeRecord(const TRowValues &values, QByteArray &rec, char fill);
    /// The value of field `f` (the `index`th) from its bytes `p` (left null when empty).
    virtual void decodeField(const TRecordField &f, int index, const char *p, QVariant &v) = 0;
    /// Writes `v` (null or invalid for an empty value) into the bytes `p` of field `f`.
    virtual void encodeField(const TRecordField &f, int index, const QVariant &v, char *p) = 0;
    /// Raises ecCheckFailed for a value that does not fit field `f` (`unit`: what its length
    /// counts, `text`: the value where it helps to see it).
    [[noreturn]] void raiseValueTooLong(const TRecordField &f, const QString &unit,
                                        const QString &text = QString()) const;
    /// The blob file `name` is missing: the engine asks (input request `requestId`) whether
    /// to fail the open, which raises ecOsError with `detail`, or to open the table read-only
    /// with its blob fields empty (m_blobsDropped).
    void blobFileMissing(int requestId, const QString &name, const QString &detail);

    QFile m_file;
    QString m_blobName; // the blob file's path once it is open
    QFile m_blob;
    bool m_hasBlobs = false;     // a field keeps its values in the blob file
    bool m_blobsDropped = false; // opened without its missing blob file: blob fields are empty
    std::vector<TRecordField> m_fields;
    int m_level;
    int m_headerLen = 0;
    int m_recLen = 0;
    int m_autoIncField = -1; // the field numbered by the table; -1: none
};

#pragma once
// ASCII text tables: rows in a ".txt" file, structure in the ".sch" schema file beside it:
//
//   [CUSTOMER]
//   FILETYPE = VARYING          (delimited: fields cut at SEPARATOR, texts in DELIMITER)
//   CHARSET = ascii             (language driver of the text)
//   DELIMITER = "
//   SEPARATOR = ,
//   Field1 = Name,CHAR,20,00,00 (name, type, width, decimals, offset)
//
// FILETYPE = FIXED puts each field at its offset with its width. Types: CHAR, LONGINT,
// NUMBER (16-bit), FLOAT, CURRENCY, BOOL, DATE, TIME, TIMESTAMP. Dates are written as
// yyyy-MM-dd (read also as day.month.year and month/day/year); logicals as T and F.
// A delimiter inside a text is doubled.
//
// Rows are read from the file as they are asked for: the table keeps where each line starts,
// found by a pass over the file the first time a row or the count is wanted, not the text.
// A change rewrites the file at once (through a temporary file that replaces it).

#include "platform/engine/table_file_base.h"

#include <QFile>
#include <deque>
#include <utility>
#include <optional>
#include <vector>

class TAsciiTable : public TTableFileBase {
public:
    /// Opens a ".txt" table through its ".sch" file; raises EDBEngineError when either is
    /// missing (ecTableNotFound) or damaged (ecCorruptFile).
    static std::unique_ptr<TAsciiTable> Open(const QString &fileName, bool readOnly = false);
    /// Writes the ".sch" (delimited, "," and '"') and an empty ".txt", then opens them.
    static std::unique_ptr<TAsciiTable> Create(const QString &fileName, const TFieldDefs &fields,
                                               const TTableCreateOptions &options);

    QString TableType() const override { return QString::fromLatin1(kTableTypeAscii); }
    qint64 SlotCount() const override;
    qint64 SlotsFrom(qint64 first, qint64 wanted) const override;
    bool ReadRecord(qint64 recNo, TRowValues &values) override;
    qint64 AppendRecord(TRowValues &values) override;
    void WriteRecord(qint64 recNo, const TRowValues &values) override;
    void DeleteRecord(qint64 recNo) override;
    void Pack() override;
    QStringList Family() const override;

    bool Fixed() const { return m_fixed; }
    /// How far the file has been read to find where its lines start.
    qint64 IndexedBytes() const { return m_scanned; }

private:
    struct Field {
        QString Name;
        QString Type;
        int Width = 0;
        int Decimals = 0;
        int Offset = 0;
    };
    /// Where a record's line stands in the file; Length -1: deleted while the table is open.
    struct Line {
        qint64 Offset = 0;
        qint32 Length = -1;
    };
    TAsciiTable() : TTableFileBase(437) {}
    void readSchema();
    void openData();
    /// Reads `length` bytes from `offset` into the block; false when none could be read.
    bool readBlock(qint64 offset, qint64 length) const;
    /// Finds the lines of the next part of the file; false when the whole file is known.
    bool scanMore() const;
    /// Makes slot `recNo` known when the file has it.
    void indexTo(qint64 recNo) const;
    /// The text of a live slot's line, valid until the next read.
    QByteArray lineText(const Line &line) const;
    /// Writes every live line (slot `changed` replaced by `text`, or left out when empty),
    /// or, when `pack`, only the live lines with the slots renumbered.
    void save(qint64 changed, const std::optional<QByteArray> &text, bool pack = false);
    QByteArray formatRecord(const TRowValues &values) const;
    QString formatValue(const Field &f, TFieldType type, const QVariant &v) const;
    QVariant parseValue(const Field &f, TFieldType type, QStringView text) const;
    /// The value of a field from its bytes in the file: numbers and texts are read from the
    /// bytes; other types, and numbers in a rarer form, through parseValue.
    /// The value goes into `out`, in place where it holds one of the same type.
    void bytesValue(QVariant &out, const Field &f, TFieldType type, const char *p,
                    qsizetype n) const;
    /// The text of bytes in the table's code page.
    QString decodeBytes(const char *p, qsizetype n) const;

    QString m_schemaName;
    QString m_tableName;
    bool m_fixed = false;
    QChar m_delimiter = QLatin1Char('"');
    QChar m_separator = QLatin1Char(',');
    // Lines are cut at the bytes of the separator and delimiter (both ASCII, which stand for
    // themselves in every code page); others are cut after the line is decoded.
    bool m_cutBytes = true;
    std::vector<Field> m_fields;
    mutable QFile m_data;
    mutable std::vector<Line> m_lines;
    mutable qint64 m_scanned = 0; // bytes of the file whose lines are known
    mutable bool m_indexed = false;
    mutable QByteArray m_block; // the part of the file read last
    mutable qint64 m_blockStart = 0;
    // The parts of the record read last: pieces of its line, or of m_partBytes.
    std::vector<std::pair<const char *, qsizetype>> m_parts;
    std::deque<std::vector<char>> m_partBytes;
};

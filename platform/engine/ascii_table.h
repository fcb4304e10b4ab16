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

#include "platform/engine/table_file_base.h"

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
    qint64 SlotCount() const override { return qint64(m_lines.size()); }
    bool ReadRecord(qint64 recNo, TRowValues &values) override;
    qint64 AppendRecord(TRowValues &values) override;
    void WriteRecord(qint64 recNo, const TRowValues &values) override;
    void DeleteRecord(qint64 recNo) override;
    void Pack() override;
    QStringList Family() const override;

    bool Fixed() const { return m_fixed; }

private:
    struct Field {
        QString Name;
        QString Type;
        int Width = 0;
        int Decimals = 0;
        int Offset = 0;
    };
    TAsciiTable() : TTableFileBase(437) {}
    void readSchema();
    void readData();
    void save();
    QByteArray formatRecord(const TRowValues &values) const;
    QString formatValue(const Field &f, TFieldType type, const QVariant &v) const;
    QVariant parseValue(const Field &f, TFieldType type, const QString &text) const;

    QString m_schemaName;
    QString m_tableName;
    bool m_fixed = false;
    QChar m_delimiter = QLatin1Char('"');
    QChar m_separator = QLatin1Char(',');
    std::vector<Field> m_fields;
    std::vector<std::optional<QByteArray>> m_lines;
};

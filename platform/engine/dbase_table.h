#pragma once
// dBase tables: ".dbf" files of levels III, IV and 7 with their ".dbt" memo files.
//
// Field types and the values rows carry:
//   C character  ftString      N numeric  ftInteger / ftLargeint / ftFloat (by width, decimals)
//   F float      ftFloat       D date     ftDate         L logical  ftBoolean
//   M memo       ftMemo        B binary   ftBlob         G OLE      ftDBaseOle
//   I long       ftInteger     + autoinc  ftAutoInc      O double   ftFloat
//   @ timestamp  ftDateTime    T datetime ftDateTime     Y currency ftCurrency
// Level III has C N D L M; level IV adds F B G; level 7 adds I + O @ T Y and long field names.
// The language driver byte of the header gives the code page.

#include "platform/engine/table_file_base.h"

/// One field as the file describes it (its offset counts the deletion flag).
using TDbfField = TRecordField;

class TDbfTable : public TRecordTableFile {
public:
    /// Opens a ".dbf" file; raises EDBEngineError (ecTableNotFound, ecCorruptFile, ecOsError).
    static std::unique_ptr<TDbfTable> Open(const QString &fileName, bool readOnly = false);
    /// Creates a new ".dbf" (and ".dbt" when a field needs one) and opens it.
    static std::unique_ptr<TDbfTable> Create(const QString &fileName, const TFieldDefs &fields,
                                             const TTableCreateOptions &options);

    QString TableType() const override { return QString::fromLatin1(kTableTypeDBase); }
    /// The records the file holds now, appended by this or another program.
    qint64 SlotCount() const override;
    bool ReadRecord(qint64 recNo, TRowValues &values) override;
    void ReadRecords(qint64 first, qint64 count, std::vector<TRowValues> &rows,
                     std::vector<bool> &live) override;
    void ReadLiveFlags(qint64 first, qint64 count, std::vector<bool> &live) override;
    qint64 AppendRecord(TRowValues &values) override;
    void WriteRecord(qint64 recNo, const TRowValues &values) override;
    void DeleteRecord(qint64 recNo) override;
    void Pack() override;
    QStringList Family() const override;

    /// The language driver byte of the header for a language driver name; 0 when none fits.
    static quint8 LanguageDriverId(const QString &languageDriver);

private:
    TDbfTable() : TRecordTableFile(1252, 3) {}
    void readHeader();
    void decodeField(const TRecordField &f, int index, const char *p, QVariant &v) override;
    void encodeField(const TRecordField &f, int index, const QVariant &v, char *p) override;
    QByteArray readMemo(quint32 block, const QString &field);
    quint32 writeMemo(const QByteArray &data);
    void openMemo();
    void writeHeaderCount();
    void readSharedState() const;

    quint8 m_version = 0x03;
    mutable qint64 m_count = 0;
    quint32 m_memoBlockSize = 512;
    mutable quint32 m_nextAutoInc = 1;
};

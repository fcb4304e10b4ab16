#pragma once
// TClientDataSet: an in-memory table with a change log, indexes, nested tables, cursor
// clones, and data packets in XML (".xml") and binary (".cds") form. It can also take its rows
// from a cursor provider and write its changes back through it (ApplyUpdates).

#include "platform/db/dataset.h"

#include <QByteArray>
#include <QString>

class TStream;

enum TDataPacketFormat : int { dfBinary, dfXML, dfXMLUTF8 };

class TClientDataSet : public TDataSet {
    LV_CLASS(TClientDataSet)

public:
    explicit TClientDataSet(TComponent *owner = nullptr);
    ~TClientDataSet() override;
    /// Streams the rows as the hidden binary value "Data" while the table is open.
    void DefineProperties(TFiler *filer) override;

    /// Creates an empty table from FieldDefs (and IndexDefs) and opens it; raises EDatabaseError
    /// "Field definitions are missing" without definitions.
    void CreateDataSet();
    /// Deletes every row (the change log too).
    void EmptyDataSet();

    /// The file read at open when there is no data yet ("" = none). It is not written on close:
    /// callers save with SaveToFile.
    QString FileName() const { return m_fileName; }
    void SetFileName(const QString &value) { m_fileName = value; }
    /// Reads a data packet: XML when the name ends in ".xml" or the content starts with "<",
    /// binary otherwise. Raises EDatabaseError naming the file for a missing or damaged file;
    /// the data set keeps its previous state then.
    void LoadFromFile(const QString &fileName = QString());
    /// Writes a packet: XML for ".xml" names (or dfXML), binary otherwise.
    void SaveToFile(const QString &fileName = QString(), TDataPacketFormat format = dfBinary);
    /// Reads a packet and opens the table with it; while the table itself is being read from a
    /// component stream, the packet waits for the next open instead.
    void LoadFromStream(TStream &stream);
    /// A packet waits for the next open.
    bool HasPendingData() const { return m_pending != nullptr; }
    void SaveToStream(TStream &stream, TDataPacketFormat format = dfBinary);
    /// The table (structure, rows, change state) as an XML data packet.
    QString XMLData();
    void SetXMLData(const QString &xml);
    /// The table as a binary packet; setting it opens the table with those rows.
    QByteArray Data();
    void SetData(const QByteArray &packet);

    bool LogChanges() const { return m_logChanges; }
    void SetLogChanges(bool value) { m_logChanges = value; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool value);
    void MergeChangeLog() { MergeChanges(); }
    void CancelUpdates() { UndoAllChanges(); }

    /// Adds an index definition; raises for a name in use.
    void AddIndex(const QString &name, const QString &fields, TIndexOptions options = {},
                  const QString &descFields = QString(), const QString &caseInsFields = QString());
    void DeleteIndex(const QString &name);

    /// Makes this data set a second cursor over `source`'s rows: both see each other's changes.
    /// `reset` drops this data set's own filter, index and range; `keepSettings` keeps them;
    /// otherwise they are copied from the source.
    void CloneCursor(TClientDataSet *source, bool reset, bool keepSettings = false);
    TClientDataSet *CloneSource() const { return m_cloneSource; }

    /// Rows come from this provider's cursor at open; ApplyUpdates writes changes back.
    TCursorProvider *Provider() const { return m_provider; }
    void SetProvider(TCursorProvider *provider) { m_provider = provider; }
    bool HasAppServer() const { return m_provider != nullptr; }
    /// Writes the change log through the provider and merges what was written. Returns the
    /// number of errors; stops at the first error beyond `maxErrors` (-1: no limit).
    int ApplyUpdates(int maxErrors);
    /// The current auto-increment counter (the next value is one more).
    qint64 AutoIncValue() const;

    TUpdateRecordEvent OnUpdateRecord;
    TUpdateErrorEvent OnUpdateError;

    /// A snapshot cursor over the rows as they are now (the client data set as a provider).
    std::unique_ptr<TCursor> CreateCursor() const;

    QString PSGetTableName() const override { return m_fileName; }

protected:
    void PrepareCursor() override;
    void InternalOpen() override;
    void InternalClose() override;
    bool GetCanModify() const override { return !m_readOnly; }
    bool TracksChanges() const override { return m_logChanges || (m_provider != nullptr); }
    void WriteThrough(TUpdateKind kind, TRecordData *rec, TRowValues &values,
                      QByteArray &rowKey) override;
    TDataSet *CreateNestedDataSet(TDataSetField *field) override;

private:
    friend class TClientDataSetAccess;
    void LoadPacket(const QByteArray &bytes, const QString &sourceName);
    QByteArray SavePacket(TDataPacketFormat format);
    void OpenWithStore(TRecordStorePtr store);
    void CheckUnique(const TRecordData *rec, const TRowValues &values) const;
    // The definitions as published (streamed) properties.
    TFieldDefs *FieldDefsProp() const { return const_cast<TFieldDefs *>(&m_fieldDefs); }
    void SetFieldDefsProp(TFieldDefs *value) { m_fieldDefs = value ? *value : TFieldDefs(); }
    bool IsFieldDefsStored() const { return m_fieldDefs.Count() > 0; }
    TIndexDefs *IndexDefsProp() const { return const_cast<TIndexDefs *>(&m_indexDefs); }
    void SetIndexDefsProp(TIndexDefs *value) { m_indexDefs = value ? *value : TIndexDefs(); }
    bool IsIndexDefsStored() const { return m_indexDefs.Count() > 0; }

    QString m_fileName;
    bool m_logChanges = true;
    bool m_readOnly = false;
    TRecordStorePtr m_pending; // rows waiting for the next open
    TClientDataSet *m_cloneSource = nullptr;
    TCursorProvider *m_provider = nullptr;
    std::unique_ptr<TCursor> m_providerCursor;
};

#pragma once
// What the table file drivers share: the file's name, fields, language driver and code page,
// whether it is open read-only, and the checks every read and write makes. Record files (dBase
// and Paradox) add the open data file and the layout of its records.

#include "platform/engine/table_file.h"

#include <QFile>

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

/// A table whose rows are fixed-length records in one data file.
class TRecordTableFile : public TTableFileBase {
public:
    int RecordLength() const { return m_recLen; }

protected:
    using TTableFileBase::TTableFileBase;
    /// Opens the data file for reading and writing, or only for reading when `readOnly` or
    /// when it cannot be written (the table is then read-only). Raises ecTableNotFound when
    /// the file does not exist, ecOsError when it cannot be opened at all.
    void openDataFile(const QString &fileName, bool readOnly, QIODevice::OpenMode extraMode = {});

    QFile m_file;
    int m_headerLen = 0;
    int m_recLen = 0;
    int m_autoIncField = -1; // the field numbered by the table; -1: none
};

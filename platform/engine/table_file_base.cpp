#include "platform/engine/table_file_base.h"

#include "platform/engine/engine_errors.h"

#include <QFileInfo>

void TTableFileBase::checkSlot(qint64 recNo) const
{
    if (recNo < 0 || recNo >= SlotCount())
        RaiseTableFileError(ecRecordNotFound, m_fileName,
                            QStringLiteral("Record %1 does not exist").arg(recNo + 1));
}

void TTableFileBase::checkWritable() const
{
    if (m_readOnly)
        RaiseTableFileError(ecReadOnlyDatabase, m_fileName, QStringLiteral("Table is read only"));
}

void TRecordTableFile::openDataFile(const QString &fileName, bool readOnly,
                                    QIODevice::OpenMode extraMode)
{
    m_fileName = QFileInfo(fileName).absoluteFilePath();
    m_readOnly = readOnly;
    if (!QFileInfo::exists(m_fileName))
        RaiseTableFileError(ecTableNotFound, m_fileName, QStringLiteral("Table does not exist"));
    m_file.setFileName(m_fileName);
    if (!m_file.open((readOnly ? QIODevice::ReadOnly : QIODevice::ReadWrite) | extraMode)) {
        if (readOnly || !m_file.open(QIODevice::ReadOnly | extraMode))
            RaiseTableFileError(ecOsError, m_fileName, m_file.errorString());
        m_readOnly = true;
    }
}

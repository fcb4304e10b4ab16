/*
 * Gives record-based table files their common ground: opening the data file, checking slots and
 * write access, locking records, and turning record bytes into values and back. openDataFile has
 * to run first, because it sets the absolute name and the read-only flag that the checks, locks
 * and messages use. The coding of a single field is left to decodeField and encodeField, which get
 * a pointer to that field's bytes. A table asked for with write access can still end up read only,
 * after a refused open or a missing blob file.
 */
#include "platform/engine/table_file_base.h"

#include "platform/engine/engine_errors.h"
#include "platform/engine/input_requests.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace {

// Record locks lie past any data a record file can hold.
constexpr qint64 kRecordLockBase = qint64(1) << 60;

struct flock recordRegion(short type, qint64 recNo)
{
    // Zeroing matters: open file description locks require l_pid to be 0.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    // Each record has its own byte, so slot 5 locks byte 2^60 + 5; the file need not reach that
    // far.
    lock.l_start = off_t(kRecordLockBase + recNo);
    lock.l_len = 1;
    return lock;
}

} // namespace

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

void TRecordTableFile::Flush()
{
    m_file.flush();
    if (m_blob.isOpen()) m_blob.flush();
}

bool TRecordTableFile::LockRecord(qint64 recNo)
{
    checkSlot(recNo);
    if (m_readOnly) return true; // nothing is written through a read-only table
    struct flock lock = recordRegion(F_WRLCK, recNo);
    for (;;) {
        // The lock belongs to this open file, not the process, so a second open of the same table
        // conflicts too. The call does not wait; an interrupted one is retried.
        if (::fcntl(m_file.handle(), F_OFD_SETLK, &lock) == 0) return true;
        if (errno == EAGAIN || errno == EACCES) return false;
        if (errno != EINTR)
            RaiseTableFileError(ecOsError, m_fileName, QString::fromLocal8Bit(strerror(errno)));
    }
}

void TRecordTableFile::UnlockRecord(qint64 recNo)
{
    if (m_readOnly) return;
    struct flock lock = recordRegion(F_UNLCK, recNo);
    ::fcntl(m_file.handle(), F_OFD_SETLK, &lock);
}

void TRecordTableFile::blobFileMissing(int requestId, const QString &name, const QString &detail)
{
    TInputRequest request;
    request.Id = requestId;
    request.Message = QStringLiteral("The file %1 of the table %2 is missing")
                          .arg(QFileInfo(name).fileName(), QFileInfo(m_fileName).fileName());
    request.Answers = {{QStringLiteral("Fail open"), QStringLiteral("The table is not opened")},
                       {QStringLiteral("Open read only"),
                        QStringLiteral("The table opens read only, its memo and blob fields "
                                       "empty")}};
    request.Selected = 1;
    // Any result but 2 fails the open.
    if (AskInputRequest(request) != 2) RaiseTableFileError(ecOsError, name, detail);
    m_blobsDropped = true;
    m_readOnly = true;
}

QString TRecordTableFile::companionFile(const QString &ext) const
{
    const QFileInfo fi(m_fileName);
    const QString base = fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName();
    // The upper-case name is used only when it alone exists; with neither present, the extension
    // stays as given.
    if (!QFileInfo::exists(base + ext) && QFileInfo::exists(base + ext.toUpper()))
        return base + ext.toUpper();
    return base + ext;
}

void TRecordTableFile::decodeRecord(const char *rec, TRowValues &values)
{
    values.resize(int(m_fields.size()));
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const TRecordField &f = m_fields[i];
        QVariant &v = values[int(i)];
        // Clears what a reused row held before.
        v = QVariant();
        decodeField(f, int(i), rec + f.Offset, v);
    }
}

void TRecordTableFile::encodeRecord(const TRowValues &values, QByteArray &rec, char fill)
{
    // Also sizes the buffer, and bytes no field covers keep the fill.
    rec.fill(fill, m_recLen);
    char *base = rec.data();
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const TRecordField &f = m_fields[i];
        // A row shorter than the field list encodes its missing values as null.
        encodeField(f, int(i), int(i) < values.size() ? values[int(i)] : QVariant(),
                    base + f.Offset);
    }
}

void TRecordTableFile::raiseValueTooLong(const TRecordField &f, const QString &unit,
                                         const QString &text) const
{
    const QString what = text.isNull() ? QStringLiteral("Value") : QStringLiteral("Value ") + text;
    RaiseTableFileError(ecCheckFailed, m_fileName,
                        QStringLiteral("%1 does not fit field %2 (%3 %4)")
                            .arg(what, f.Name, QString::number(f.Length), unit));
}

void TRecordTableFile::openDataFile(const QString &fileName, bool readOnly,
                                    QIODevice::OpenMode extraMode)
{
    m_fileName = QFileInfo(fileName).absoluteFilePath();
    m_readOnly = readOnly;
    // Checked first because opening for read and write would create a missing file.
    if (!QFileInfo::exists(m_fileName))
        RaiseTableFileError(ecTableNotFound, m_fileName, QStringLiteral("Table does not exist"));
    m_file.setFileName(m_fileName);
    if (!m_file.open((readOnly ? QIODevice::ReadOnly : QIODevice::ReadWrite) | extraMode)) {
        if (readOnly || !m_file.open(QIODevice::ReadOnly | extraMode))
            RaiseTableFileError(ecOsError, m_fileName, m_file.errorString());
        m_readOnly = true;
    }
}

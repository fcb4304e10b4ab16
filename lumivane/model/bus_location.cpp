/*
 * Reads a bus from its file and writes it back, and tells whether the file has since changed on
 * disk. Load and Save turn exceptions into a false result and leave the reason on the bus as its
 * last error. Save also stamps the file's time and size, which FileChanged compares later; Load
 * itself takes no stamp.
 */
#include "lumivane/model/bus_location.h"

#include "lumivane/model/bus_container.h"
#include "lumivane/model/databus.h"
#include "platform/rtl/exceptions.h"

#include <QFileInfo>

void TFileLocation::SetFullPath(const QString &path)
{
    m_path = path;
    // A path the user names is one of the user's own files.
    m_fromOutside = false;
}

bool TFileLocation::Load()
{
    if (m_path.isEmpty() || !QFileInfo(m_path).isFile()) {
        m_bus->SetLastError(QStringLiteral("Cannot open file \"%1\"").arg(m_path));
        return false;
    }
    try {
        ReadComponentFile(m_path, m_bus, QString(),
                          [this](TReader *reader, const QString &message, bool &handled) {
                              HandleReadError(reader, message, handled);
                          });
    } catch (const Exception &error) {
        m_bus->SetLastError(error.Message());
        return false;
    }
    return true;
}

void TFileLocation::HandleReadError(TReader *, const QString &message, bool &handled)
{
    // The bus's state flags decide whether a read error is passed over; only one left unhandled
    // becomes the last error.
    handled = m_bus->HasState(bsConstructorLoad | bsQuiet);
    if (!handled) m_bus->SetLastError(message);
}

bool TFileLocation::Save()
{
    if (m_path.isEmpty()) {
        m_bus->SetLastError(QStringLiteral("The bus has no file name"));
        return false;
    }
    try {
        WriteComponentFile(m_path, m_bus, QString());
    } catch (const Exception &error) {
        m_bus->SetLastError(error.Message());
        return false;
    }
    StampFile();
    return true;
}

void TFileLocation::StampFile()
{
    const QFileInfo info(m_path);
    if (m_path.isEmpty() || !info.exists()) {
        m_stampTime = QDateTime();
        m_stampSize = -1;
        return;
    }
    m_stampTime = info.lastModified();
    m_stampSize = info.size();
}

bool TFileLocation::FileChanged() const
{
    // A size of -1 means that no stamp was taken, so nothing counts as changed; a stamped file
    // that is gone does.
    if (m_path.isEmpty() || m_stampSize < 0) return false;
    const QFileInfo info(m_path);
    if (!info.exists()) return true;
    return info.lastModified() != m_stampTime || info.size() != m_stampSize;
}

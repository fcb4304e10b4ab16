/*
 * Registers database files as ODBC data sources of the current user and removes them again when
 * the object that made them is destroyed. Creation checks the input, derives the source name from
 * the file's path, tries the driver's own set-up routine, then falls back to writing the entries
 * directly. Each source made is recorded in m_items, which the destructor walks. One shared object
 * is built on first request and released by FreeAutoOdbc or at normal program exit.
 */
#include "platform/engine/odbc_sources.h"

#include "platform/engine/engine_errors.h"
#include "platform/rtl/codepage.h"

#include <QFileInfo>
#include <QStringList>

#include <sql.h>
#include <sqlext.h>
#include <odbcinst.h>

#include <memory>
#include <mutex>

namespace {

const QString kAccessDriver = QStringLiteral("Microsoft Access Driver (*.mdb)");
const QString kMdbToolsDriver = QStringLiteral("MDBTools");

// Nothing is copied: the pointer is good only while the string lives unchanged. Temporaries passed
// in a call last until that call returns.
LPCWSTR wide(const QString &s)
{
    return reinterpret_cast<LPCWSTR>(s.utf16());
}

// Standard reflected CRC-32 (polynomial 0xEDB88320).
quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        // The cast keeps bytes from 0x80 up from being sign-extended into the upper bits of the
        // CRC.
        crc ^= quint8(ch);
        // 0 minus the low bit is either all ones or zero, so the polynomial is applied only when
        // the bit shifted out was 1.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Reads the installer's error records, numbered from 1, and stops at the first call that does not
// return SQL_SUCCESS. Call it right after the failure, before another installer call replaces the
// records.
QString installerMessage()
{
    QStringList parts;
    for (WORD i = 1; i <= 8; ++i) {
        DWORD code = 0;
        SQLWCHAR msg[512] = {};
        WORD len = 0;
        if (SQLInstallerErrorW(i, &code, reinterpret_cast<LPWSTR>(msg), WORD(std::size(msg)),
                               &len) != SQL_SUCCESS)
            break;
        parts << QString::fromUtf16(reinterpret_cast<const char16_t *>(msg),
                                    qMin<qsizetype>(len, qsizetype(std::size(msg)) - 1));
    }
    return parts.isEmpty() ? QStringLiteral("The ODBC installer refused")
                           : parts.join(QLatin1Char('\n'));
}

// A line break or other control character would let a value start a new section or key of
// the data source file.
bool hasControlCharacters(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
    }
    return false;
}

// Skipping empty parts drops the extra zeros that end the list.
QStringList attributePairs(const QString &attributes)
{
    return attributes.split(QChar(u'\0'), Qt::SkipEmptyParts);
}

// Writes the data source with the installer's file functions, for drivers that bring no
// set-up routine of their own (the usual case of Linux drivers).
bool writeUserSource(const QString &dsn, const QString &driver, const QStringList &pairs)
{
    // The mode applies to later installer calls too, so it is put back below on success and
    // failure alike.
    SQLSetConfigMode(ODBC_USER_DSN);
    bool ok = SQLWriteDSNToIniW(wide(dsn), wide(driver));
    for (const QString &pair : pairs) {
        const QString key = pair.section(QLatin1Char('='), 0, 0).trimmed();
        // Everything after the first "=" is kept: "Database=/a=b.mdb" gives the value "/a=b.mdb".
        const QString value = pair.section(QLatin1Char('='), 1);
        // The DSN pair names the section itself and is not a key in it. After one failed write the
        // remaining pairs are skipped.
        if (!ok || key.isEmpty() || key.compare(QLatin1String("DSN"), Qt::CaseInsensitive) == 0)
            continue;
        ok = SQLWritePrivateProfileStringW(wide(dsn), wide(key), wide(value),
                                           wide(QStringLiteral("ODBC.INI")));
    }
    SQLSetConfigMode(ODBC_BOTH_DSN);
    return ok;
}

void removeUserSource(const TAutoOdbcItem &item)
{
    // The driver's own set-up routine first, then the installer's file functions; a source
    // already gone is no failure.
    SQLConfigDataSourceW(nullptr, ODBC_REMOVE_DSN, wide(item.DriverName), wide(item.Attributes));
    SQLSetConfigMode(ODBC_USER_DSN);
    SQLRemoveDSNFromIniW(wide(item.DataSourceName));
    SQLSetConfigMode(ODBC_BOTH_DSN);
}

std::mutex &instanceLock()
{
    static std::mutex lock;
    return lock;
}

std::unique_ptr<TAutoOdbc> &instance()
{
    static std::unique_ptr<TAutoOdbc> single;
    return single;
}

} // namespace

TAutoOdbc::TAutoOdbc() = default;

TAutoOdbc::~TAutoOdbc()
{
    for (const TAutoOdbcItem &item : m_items) {
        try {
            removeUserSource(item);
        } catch (...) {
            // Destructors never throw; what cannot be removed stays behind.
        }
    }
}

// The same absolute path gives the same name, so making a source again replaces it. "/data/a.mdb"
// becomes "mdb_" and eight upper-case hex digits; a file without an extension starts with "XXXX_".
QString TAutoOdbc::DataSourceNameOf(const QString &fileName)
{
    const QFileInfo info(fileName);
    QString ext = info.suffix();
    if (ext.isEmpty()) ext = QStringLiteral("XXXX");
    const QString full = info.absoluteFilePath();
    // Names outside code page 1251 are taken as UTF-8 so that different names keep different CRCs.
    const QByteArray bytes = CodePageFits(full, 1251) ? CodePageEncode(full, 1251) : full.toUtf8();
    return ext + QLatin1Char('_') +
           QStringLiteral("%1").arg(crc32Of(bytes), 8, 16, QLatin1Char('0')).toUpper();
}

QString TAutoOdbc::AccessDriverName() const
{
    if (!m_accessDriver.isEmpty()) return m_accessDriver;
    const QStringList installed = InstalledOdbcDrivers();
    // The fallback is not checked here; CreateDSN refuses it with ecNotSupported when it is not
    // installed.
    return installed.contains(kAccessDriver) ? kAccessDriver : kMdbToolsDriver;
}

QString TAutoOdbc::CreateAccessDSN(const QString &fileName)
{
    // The mdbtools driver reads the file from "Database"; DBQ names it for the others.
    return CreateDSN(AccessDriverName(), fileName,
                     QStringLiteral("Database=") + QFileInfo(fileName).absoluteFilePath());
}

QString TAutoOdbc::CreateDSN(const QString &driver, const QString &fileName,
                             const QString &extraAttributes)
{
    if (fileName.isEmpty())
        throw EDBEngineError(ecOsError, QStringLiteral("No file given for the ODBC data source"));
    const QString full = QFileInfo(fileName).absoluteFilePath();
    QString extra = extraAttributes;
    while (extra.endsWith(QChar(u'\0'))) extra.chop(1);
    // Zeros separate the extra attributes and would count as control characters, so they are
    // blanked in a copy before the test.
    if (hasControlCharacters(driver) || driver.contains(QLatin1Char(']')) ||
        hasControlCharacters(full) ||
        hasControlCharacters(QString(extra).replace(QChar(u'\0'), QLatin1Char(' '))))
        throw EDBEngineError(
            ecOsError,
            QStringLiteral("The data source for '%1' cannot be made: control characters in its "
                           "driver, file name or attributes")
                .arg(QString(full).replace(QChar(u'\n'), QLatin1Char(' '))));
    if (!InstalledOdbcDrivers().contains(driver))
        throw EDBEngineError(ecNotSupported,
                             QStringLiteral("The ODBC driver '%1' is not installed").arg(driver));

    const QString dsn = DataSourceNameOf(full);
    // The name is a section of the data source file: brackets in the extension would end it.
    if (dsn.contains(QLatin1Char('[')) || dsn.contains(QLatin1Char(']')))
        throw EDBEngineError(
            ecOsError,
            QStringLiteral("The data source for '%1' cannot be made: brackets in the file's "
                           "extension")
                .arg(full));
    // The installer expects zero-separated pairs ended by a double zero, hence the trimming of
    // extra above.
    QString attributes = QStringLiteral("DSN=") + dsn + QChar(u'\0') + QStringLiteral("DBQ=") +
                         full + QChar(u'\0') + extra + QChar(u'\0') + QChar(u'\0');
    // The direct write runs only if the driver's routine fails; an error is raised only when both
    // do.
    if (!SQLConfigDataSourceW(nullptr, ODBC_ADD_DSN, wide(driver), wide(attributes)) &&
        !writeUserSource(dsn, driver, attributePairs(attributes)))
        throw EDBEngineError(ecOsError,
                             QStringLiteral("The ODBC data source for '%1' cannot be made: %2")
                                 .arg(full, installerMessage()));

    TAutoOdbcItem item{dsn, driver, attributes};
    // A name already recorded is overwritten, so the destructor removes each source once, with its
    // latest attributes.
    for (TAutoOdbcItem &known : m_items) {
        if (known.DataSourceName == dsn) {
            known = item;
            return dsn;
        }
    }
    m_items << item;
    return dsn;
}

// The lock covers only the making of the object; the reference is valid until FreeAutoOdbc.
TAutoOdbc &GetAutoOdbc()
{
    std::lock_guard<std::mutex> guard(instanceLock());
    if (!instance()) instance() = std::make_unique<TAutoOdbc>();
    return *instance();
}

void FreeAutoOdbc()
{
    // Declared outside the locked block so that the destructor's installer calls run after the
    // lock is released.
    std::unique_ptr<TAutoOdbc> old;
    {
        std::lock_guard<std::mutex> guard(instanceLock());
        old = std::move(instance());
    }
}

QStringList InstalledOdbcDrivers()
{
    SQLWCHAR buf[8192] = {};
    WORD len = 0;
    if (!SQLGetInstalledDriversW(reinterpret_cast<LPWSTR>(buf), WORD(std::size(buf) - 1), &len))
        return {};
    // The names are separated by zeros, so the length must be given; without it the text would end
    // after the first name.
    const QString all = QString::fromUtf16(reinterpret_cast<const char16_t *>(buf),
                                           qMin<qsizetype>(len, qsizetype(std::size(buf)) - 1));
    return all.split(QChar(u'\0'), Qt::SkipEmptyParts);
}

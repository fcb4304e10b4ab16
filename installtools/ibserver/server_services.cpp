#include "installtools/ibserver/server_services.h"

#include <ibase.h>

#include <QByteArray>
#include <QStringList>

#include <cerrno>
#include <cstring>

namespace {

// Appends a parameter with a one-byte length (parameter blocks of version 2 and database
// parameter blocks), cut to 255 bytes.
void AddShortParam(QByteArray &block, char tag, const QByteArray &value)
{
    const QByteArray v = value.left(255);
    block += tag;
    block += char(v.size());
    block += v;
}

// Appends a parameter of a service action with a two-byte little-endian length.
void AddActionString(QByteArray &block, char tag, const QByteArray &value)
{
    const QByteArray v = value.left(65535);
    block += tag;
    block += char(v.size() & 0xFF);
    block += char((v.size() >> 8) & 0xFF);
    block += v;
}

void AddActionInt(QByteArray &block, char tag, quint32 value)
{
    block += tag;
    for (int i = 0; i < 4; ++i) block += char((value >> (8 * i)) & 0xFF);
}

[[noreturn]] void RaiseStatus(const ISC_STATUS *status)
{
    throw EServerError(ServerStatusText(status));
}

// A service manager attachment, detached on every way out.
class ServiceAttachment {
public:
    ServiceAttachment(const TServerSettings &settings, const QString &user, const QString &password)
    {
        QByteArray spb;
        spb += char(isc_spb_version);
        spb += char(isc_spb_current_version);
        AddShortParam(spb, char(isc_spb_user_name), user.toUtf8());
        AddShortParam(spb, char(isc_spb_password), password.toUtf8());
        const QByteArray name =
            ServerDatabaseName(settings, QStringLiteral("service_mgr")).toLocal8Bit();
        ISC_STATUS_ARRAY status{};
        if (isc_service_attach(status, 0, name.constData(), &m_handle, short(spb.size()),
                               spb.constData()))
            RaiseStatus(status);
    }
    ~ServiceAttachment()
    {
        if (m_handle) {
            ISC_STATUS_ARRAY status{};
            isc_service_detach(status, &m_handle);
        }
    }
    ServiceAttachment(const ServiceAttachment &) = delete;
    ServiceAttachment &operator=(const ServiceAttachment &) = delete;
    isc_svc_handle *Handle() { return &m_handle; }

private:
    isc_svc_handle m_handle = 0;
};

bool StatusHas(const ISC_STATUS *status, ISC_STATUS code)
{
    // The vector is a list of (argument kind, value) pairs ended by isc_arg_end.
    for (int i = 0; i < ISC_STATUS_LENGTH - 1 && status[i] != isc_arg_end; i += 2) {
        if (status[i] == isc_arg_gds && status[i + 1] == code) return true;
    }
    return false;
}

// Whether the vector says "no such file": as a system error number (local protocol), or, as
// the network protocol hands it on, as the server's text for that error.
bool StatusSaysNoSuchFile(const ISC_STATUS *status)
{
    for (int i = 0; i < ISC_STATUS_LENGTH - 1 && status[i] != isc_arg_end; i += 2) {
        if (status[i] == isc_arg_unix && status[i + 1] == ENOENT) return true;
        if (status[i] == isc_arg_interpreted && status[i + 1] &&
            std::strcmp(reinterpret_cast<const char *>(status[i + 1]),
                        "No such file or directory") == 0)
            return true;
    }
    return false;
}

} // namespace

QString ServerStatusText(const long *status)
{
    QStringList lines;
    const ISC_STATUS *p = status;
    char buffer[1024];
    while (fb_interpret(buffer, sizeof(buffer), &p) > 0) lines << QString::fromUtf8(buffer);
    if (lines.isEmpty()) lines << QStringLiteral("The database server reported an error.");
    return lines.join(QLatin1Char('\n'));
}

void RestoreBackup(const TServerSettings &settings, const TRestoreRequest &request,
                   const std::function<void(const QString &line)> &onLine)
{
    ServiceAttachment service(settings, request.UserName, request.Password);

    QByteArray start;
    start += char(isc_action_svc_restore);
    AddActionString(start, char(isc_spb_bkp_file), request.BackupFile.toLocal8Bit());
    AddActionString(start, char(isc_spb_dbname), request.DatabaseFile.toLocal8Bit());
    quint32 options = 0;
    if (request.Replace) options |= isc_spb_res_replace;
    if (request.CreateNew) options |= isc_spb_res_create;
    AddActionInt(start, char(isc_spb_options), options);
    start += char(isc_spb_verbose);
    ISC_STATUS_ARRAY status{};
    if (isc_service_start(status, service.Handle(), nullptr, ushort(start.size()),
                          start.constData()))
        RaiseStatus(status);

    // One line per query until the service gives an empty line with nothing more to come.
    const char request_items[] = {char(isc_info_svc_line)};
    char buffer[8192];
    for (;;) {
        std::memset(buffer, 0, sizeof(buffer));
        if (isc_service_query(status, service.Handle(), nullptr, 0, nullptr,
                              short(sizeof(request_items)), request_items, short(sizeof(buffer)),
                              buffer))
            RaiseStatus(status);
        const char *p = buffer;
        const char *end = buffer + sizeof(buffer);
        bool more = false;
        while (p < end && *p != char(isc_info_end)) {
            const char item = *p++;
            if (item == char(isc_info_svc_line)) {
                if (end - p < 2) break;
                const int len = int(isc_vax_integer(p, 2));
                p += 2;
                if (len < 0 || len > end - p) break;
                if (len > 0) {
                    more = true;
                    if (onLine) onLine(QString::fromUtf8(p, len));
                }
                p += len;
            } else if (item == char(isc_info_truncated)) {
                more = true;
                break;
            } else {
                break;
            }
        }
        if (!more) break;
    }
}

bool ServerDatabaseExists(const TServerSettings &settings, const QString &path,
                          const QString &userName, const QString &password)
{
    QByteArray dpb;
    dpb += char(isc_dpb_version1);
    AddShortParam(dpb, char(isc_dpb_user_name), userName.toUtf8());
    AddShortParam(dpb, char(isc_dpb_password), password.toUtf8());
    const QByteArray name = ServerDatabaseName(settings, path).toLocal8Bit();
    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    if (!isc_attach_database(status, 0, name.constData(), &db, short(dpb.size()),
                             dpb.constData())) {
        ISC_STATUS_ARRAY detach{};
        isc_detach_database(detach, &db);
        return true;
    }
    if (StatusHas(status, isc_io_error) || StatusHas(status, isc_io_open_err)) {
        // The server could not open the file: "no such file" means there is none; any other
        // failure to open means something is there.
        return !StatusSaysNoSuchFile(status);
    }
    if (StatusHas(status, isc_bad_db_format) || StatusHas(status, isc_wrong_ods)) return true;
    RaiseStatus(status);
}

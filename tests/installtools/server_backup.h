#pragma once
// Test helper: a backup made by the server's backup service, for the restore tests.

#include <ibase.h>

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

/// Backs `database` (a file of the server at 127.0.0.1) up into `backupFile` (written by the
/// server process); a failure fails the test.
inline void MakeServerBackup(const QString &user, const QString &password, const QString &database,
                             const QString &backupFile)
{
    const auto add = [](QByteArray &b, char tag, const QByteArray &v, bool wide) {
        b += tag;
        if (wide) b += char(v.size() & 0xFF);
        b += char(wide ? (v.size() >> 8) & 0xFF : v.size());
        b += v;
    };
    QByteArray spb;
    spb += char(isc_spb_version);
    spb += char(isc_spb_current_version);
    add(spb, char(isc_spb_user_name), user.toUtf8(), false);
    add(spb, char(isc_spb_password), password.toUtf8(), false);
    ISC_STATUS_ARRAY status{};
    isc_svc_handle svc = 0;
    ASSERT_EQ(isc_service_attach(status, 0, "127.0.0.1:service_mgr", &svc, short(spb.size()),
                                 spb.constData()),
              0);
    QByteArray start;
    start += char(isc_action_svc_backup);
    add(start, char(isc_spb_dbname), database.toLocal8Bit(), true);
    add(start, char(isc_spb_bkp_file), backupFile.toLocal8Bit(), true);
    start += char(isc_spb_verbose);
    ASSERT_EQ(isc_service_start(status, &svc, nullptr, ushort(start.size()), start.constData()), 0);
    const char items[] = {char(isc_info_svc_line)};
    char buffer[4096];
    for (;;) {
        ASSERT_EQ(
            isc_service_query(status, &svc, nullptr, 0, nullptr, 1, items, sizeof(buffer), buffer),
            0);
        if (buffer[0] != char(isc_info_svc_line)) break;
        if (isc_vax_integer(buffer + 1, 2) == 0) break;
    }
    isc_service_detach(status, &svc);
}

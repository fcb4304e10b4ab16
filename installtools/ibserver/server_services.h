#pragma once
// What the installation tools ask of the database server itself through its client library:
// restoring a backup into a database file of the server (its restore service), and whether a
// database file is there. Logins travel only inside the client library's parameter blocks;
// they are never logged or put on a command line.

#include "installtools/ibserver/interbase_server.h"
#include "platform/rtl/exceptions.h"

#include <QString>

#include <functional>

/// A failure the server or its client library reported; the message is the server's text.
LV_DECLARE_EXCEPTION(EServerError, Exception);

struct TRestoreRequest {
    QString BackupFile;   // a file the server process can read
    QString DatabaseFile; // a file of the server (local path, or "host:path")
    QString UserName;
    QString Password;
    bool Replace = true;   // replace a database that is there
    bool CreateNew = true; // create the database file
};

/// Restores the backup on the server, handing every line of the service's verbose output to
/// `onLine` as it comes, until the service has finished. Raises EServerError when the service
/// cannot be reached or the restore fails.
void RestoreBackup(const TServerSettings &settings, const TRestoreRequest &request,
                   const std::function<void(const QString &line)> &onLine);

/// Whether the server finds a database file at `path`: true when it opens, or when the file is
/// there but is no database; false when the server reports that no such file exists. Raises
/// EServerError for anything else (login, network), as the answer is then unknown.
bool ServerDatabaseExists(const TServerSettings &settings, const QString &path,
                          const QString &userName, const QString &password);

/// The text of a client library status vector, its messages joined by line breaks.
QString ServerStatusText(const long *status);

#pragma once
// The ODBC tests' own driver manager set-up: the driver list (ODBCSYSINI) and the user data
// source file (ODBCINI) live in a temp folder, never in the machine's or the user's files. The
// driver manager keeps the first paths it reads for the life of the process, so the folder is
// made once per test process, before the first ODBC call; each test gets its own subfolder.
// The drivers are the Debian packages libsqliteodbc ("SQLite3") and odbc-mdbtools ("MDBTools").

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class OdbcTestEnvironment {
public:
    OdbcTestEnvironment()
        : m_shared(Shared()), m_dir(m_shared.filePath(QStringLiteral("test-XXXXXX")))
    {}

    /// This test's own folder.
    QString Folder() const { return m_dir.path(); }
    QString UserIni() const { return m_shared.filePath(QStringLiteral("odbc.ini")); }
    /// The sections (data source names) of the user data source file as it is on disk.
    QStringList UserSources() const
    {
        QFile f(UserIni());
        QStringList out;
        if (!f.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QByteArray t = line.trimmed();
            if (t.startsWith('[') && t.endsWith(']'))
                out << QString::fromUtf8(t.mid(1, t.size() - 2));
        }
        return out;
    }

private:
    static const QTemporaryDir &Shared()
    {
        static const QTemporaryDir dir = [] {
            QTemporaryDir d;
            QFile drivers(d.filePath(QStringLiteral("odbcinst.ini")));
            if (drivers.open(QIODevice::WriteOnly))
                drivers.write(
                    "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=libsqlite3odbc.so\n\n"
                    "[MDBTools]\nDescription=MDBTools Driver\nDriver=libmdbodbc.so\n");
            qputenv("ODBCSYSINI", d.path().toLocal8Bit());
            qputenv("ODBCINI", d.filePath(QStringLiteral("odbc.ini")).toLocal8Bit());
            return d;
        }();
        return dir;
    }

    const QTemporaryDir &m_shared;
    QTemporaryDir m_dir;
};

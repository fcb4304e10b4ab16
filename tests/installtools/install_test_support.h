#pragma once
// Shared by the installation tools' tests: registry hives in a temporary folder, small files
// and stand-in programs, and the login of the loopback Firebird server that scripts/test starts.

#include "platform/system/system_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

/// Registry hives in a temporary folder for the test's life (also for started programs).
class TestRegistry {
public:
    TestRegistry()
    {
        SetUserRegistryFolder(dir.path() + QStringLiteral("/user"));
        SetSystemRegistryFolder(dir.path() + QStringLiteral("/system"));
        qputenv("LUMIVANE_REGISTRY_DIR", (dir.path() + QStringLiteral("/user")).toLocal8Bit());
        qputenv("LUMIVANE_SYSTEM_REGISTRY_DIR",
                (dir.path() + QStringLiteral("/system")).toLocal8Bit());
    }
    ~TestRegistry()
    {
        SetUserRegistryFolder(QString());
        SetSystemRegistryFolder(QString());
        qunsetenv("LUMIVANE_REGISTRY_DIR");
        qunsetenv("LUMIVANE_SYSTEM_REGISTRY_DIR");
    }
    QTemporaryDir dir;
};

/// Writes a file (folders made as needed); `mode` as octal permissions when not 0.
inline void WriteTestFile(const QString &path, const QByteArray &bytes, int mode = 0)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
    f.close();
    if (mode) {
        QFile::Permissions p;
        if (mode & 0400) p |= QFile::ReadOwner;
        if (mode & 0200) p |= QFile::WriteOwner;
        if (mode & 0100) p |= QFile::ExeOwner;
        if (mode & 0040) p |= QFile::ReadGroup;
        if (mode & 0020) p |= QFile::WriteGroup;
        if (mode & 0010) p |= QFile::ExeGroup;
        if (mode & 0004) p |= QFile::ReadOther;
        if (mode & 0002) p |= QFile::WriteOther;
        if (mode & 0001) p |= QFile::ExeOther;
        QFile::setPermissions(path, p);
    }
}

inline QByteArray ReadTestFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// Waits up to `ms` for the condition; true when it came.
inline bool WaitFor(const std::function<bool()> &condition, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(20);
    }
    return true;
}

/// The loopback Firebird server of the test run, or why there is none.
struct TestFirebirdServer {
    QString Server;
    QString User;
    QString Password;
    QString Folder;  // a folder the server may read and write
    QString Missing; // non-empty: the reason the server tests skip

    static TestFirebirdServer FromEnvironment()
    {
        TestFirebirdServer s;
        s.Server = qEnvironmentVariable("LV_FB_SERVER");
        s.User = qEnvironmentVariable("LV_FB_USER");
        s.Folder = qEnvironmentVariable("LV_FB_SERVER_DIR");
        const QString pwFile = qEnvironmentVariable("LV_FB_PASSWORD_FILE");
        if (s.Server.isEmpty() || s.User.isEmpty() || s.Folder.isEmpty() || pwFile.isEmpty()) {
            s.Missing = QStringLiteral("no Firebird server for tests: LV_FB_SERVER, LV_FB_USER, "
                                       "LV_FB_PASSWORD_FILE and LV_FB_SERVER_DIR are set by "
                                       "scripts/test (scripts/services/firebird.sh, as root)");
            return s;
        }
        s.Password = QString::fromUtf8(ReadTestFile(pwFile)).trimmed();
        if (s.Password.isEmpty())
            s.Missing = QStringLiteral("the test login's password file is empty");
        return s;
    }
};

#pragma once
// Test folders for the system layer: registry hives and the runtime folder in a temporary
// folder, set both in this process and in the environment that started contenders inherit.

#include "platform/system/system_paths.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class SystemFolders {
public:
    SystemFolders()
    {
        user = dir.path() + QStringLiteral("/user-registry");
        system = dir.path() + QStringLiteral("/system-registry");
        runtime = dir.path() + QStringLiteral("/run");
        SetUserRegistryFolder(user);
        SetSystemRegistryFolder(system);
        SetSystemRuntimeFolder(runtime);
        qputenv("LUMIVANE_REGISTRY_DIR", user.toLocal8Bit());
        qputenv("LUMIVANE_SYSTEM_REGISTRY_DIR", system.toLocal8Bit());
        qputenv("LUMIVANE_RUNTIME_DIR", runtime.toLocal8Bit());
    }
    ~SystemFolders()
    {
        SetUserRegistryFolder(QString());
        SetSystemRegistryFolder(QString());
        SetSystemRuntimeFolder(QString());
        qunsetenv("LUMIVANE_REGISTRY_DIR");
        qunsetenv("LUMIVANE_SYSTEM_REGISTRY_DIR");
        qunsetenv("LUMIVANE_RUNTIME_DIR");
    }

    QTemporaryDir dir;
    QString user;
    QString system;
    QString runtime;
};

// A started system_contender; killed when it goes out of scope.
class Contender {
public:
    explicit Contender(const QStringList &args)
    {
        process.setProgram(QStringLiteral(LV_SYSTEM_CONTENDER));
        process.setArguments(args);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start();
    }
    ~Contender()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Waits for the next line of output (at most ms); empty on time-out or end.
    QString ReadLine(int ms = 10000)
    {
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(ms)) return QString();
        }
        return QString::fromUtf8(process.readLine()).trimmed();
    }
    bool WaitReady() { return ReadLine() == QLatin1String("ready"); }
    // Closes its standard input (the contenders that wait for it then end).
    void CloseInput() { process.closeWriteChannel(); }
    int Finish(int ms = 15000)
    {
        if (!process.waitForFinished(ms)) return -1000;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -999;
    }

    QProcess process;
};

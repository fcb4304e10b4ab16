#pragma once
// The runtime folder of the system layer in a temporary folder, and the system layer's
// contender process for tests that need a second process.

#include "platform/system/system_paths.h"

#include <QProcess>
#include <QTemporaryDir>

class RuntimeFolder {
public:
    RuntimeFolder()
    {
        path = dir.path() + QStringLiteral("/run");
        SetSystemRuntimeFolder(path);
        qputenv("LUMIVANE_RUNTIME_DIR", path.toLocal8Bit());
    }
    ~RuntimeFolder()
    {
        SetSystemRuntimeFolder(QString());
        qunsetenv("LUMIVANE_RUNTIME_DIR");
    }
    QTemporaryDir dir;
    QString path;
};

// The system layer's test helper (built with its tests); killed when it goes out of scope.
class SystemContender {
public:
    explicit SystemContender(const QStringList &args)
    {
        process.setProgram(QStringLiteral(LV_BUILD_DIR "/tests/platform/system/system_contender"));
        process.setArguments(args);
        process.start();
    }
    ~SystemContender()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    bool WaitReady()
    {
        while (!process.canReadLine())
            if (!process.waitForReadyRead(10000)) return false;
        return process.readLine().trimmed() == "ready";
    }
    int Finish()
    {
        process.closeWriteChannel();
        return process.waitForFinished(15000) && process.exitStatus() == QProcess::NormalExit
                   ? process.exitCode()
                   : -1;
    }
    QProcess process;
};

#pragma once
// Shared by the tuning service's tests: the registry settings of the server and the service,
// stand-in programs, and running a program to its end.

#include "installtools/ibserver/interbase_server.h"
#include "platform/system/registry.h"
#include "tests/installtools/install_test_support.h"
#include "tuning/service/halvern_unit.h"

#include <QProcess>

#include <functional>

/// Writes HKEY_LOCAL_MACHINE values of `key`.
inline void SetMachineValues(const char *key, const QList<QPair<QString, QString>> &values)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(QString::fromLatin1(key), true));
    for (const auto &v : values) reg.WriteString(v.first, v.second);
}

/// A stand-in program that appends its arguments, one a line, to `record` and ends with
/// `exitCode`.
inline void WriteRecordingProgram(const QString &path, const QString &record, int exitCode = 0)
{
    WriteTestFile(path,
                  QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done "
                                 ">> '%1'\nexit %2\n")
                      .arg(record)
                      .arg(exitCode)
                      .toUtf8(),
                  0755);
}

struct TRunResult {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

/// Runs a program to its end (at most a minute); `modifier` runs in the child before it starts.
inline TRunResult RunProgram(const QString &program, const QStringList &args,
                             const std::function<void()> &modifier = {})
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    if (modifier) p.setChildProcessModifier(modifier);
    p.start(program, args);
    TRunResult r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(1000);
        r.Err = QStringLiteral("did not run: ") + p.errorString();
        return r;
    }
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.Err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

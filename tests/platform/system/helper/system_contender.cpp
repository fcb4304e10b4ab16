// The other process of the system layer's two-process tests. Usage:
//   system_contender mutex <name> <holdMs>           hold the named mutex (-1: until stdin closes)
//   system_contender mutex-log <name> <file> <n>     n times: under the mutex, append begin/end lines
//   system_contender registry-write <prefix> <n>     write n values into HKCU\Software\Contend
//   system_contender registry-churn                  rewrite HKCU\Software\Churn\Blob forever
//   system_contender instance <name>                 keep an instance marker until stdin closes
//   system_contender channel <program>               print the first message that arrives
//   system_contender shm <name> <text>               open shared memory, print what was there, write text
//   system_contender ini-write <file> <prefix> <n>   write n keys into [Keys] of an INI file
// It prints "ready" once it is in place. Folders come from the LUMIVANE_* environment variables.

#include "platform/system/ini_files.h"
#include "platform/system/instance_channel.h"
#include "platform/system/instance_marker.h"
#include "platform/system/named_mutex.h"
#include "platform/system/registry.h"
#include "platform/system/shared_memory.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

void Say(const QString &text)
{
    std::cout << text.toStdString() << std::endl;
}

void WaitForStdinEnd()
{
    std::string line;
    while (std::getline(std::cin, line)) {}
}

void AppendLine(const QString &path, const QString &line)
{
    QFile f(path);
    if (!f.open(QIODevice::Append)) std::exit(3);
    f.write(line.toUtf8() + '\n');
}

int Run(int argc, char **argv)
{
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    auto arg = [&](int i) { return i < argc ? QString::fromLocal8Bit(argv[i]) : QString(); };

    if (command == QLatin1String("mutex")) {
        TNamedMutex mutex(arg(2));
        if (!mutex.Acquire(10000)) return 2;
        Say(QStringLiteral("ready"));
        const int hold = arg(3).toInt();
        if (hold < 0)
            WaitForStdinEnd();
        else
            QThread::msleep(static_cast<unsigned long>(hold));
        mutex.Release();
        return 0;
    }
    if (command == QLatin1String("mutex-log")) {
        TNamedMutex mutex(arg(2));
        Say(QStringLiteral("ready"));
        const QString tag = QString::number(::getpid());
        for (int i = 0; i < arg(4).toInt(); ++i) {
            if (!mutex.Acquire(10000)) return 2;
            AppendLine(arg(3), tag + QStringLiteral(" begin"));
            QThread::msleep(1);
            AppendLine(arg(3), tag + QStringLiteral(" end"));
            mutex.Release();
        }
        return 0;
    }
    if (command == QLatin1String("registry-write")) {
        TRegistry reg;
        if (!reg.OpenKey(QStringLiteral("\\Software\\Contend"), true)) return 2;
        Say(QStringLiteral("ready"));
        for (int i = 0; i < arg(3).toInt(); ++i) reg.WriteInteger(arg(2) + QString::number(i), i);
        return 0;
    }
    if (command == QLatin1String("registry-churn")) {
        TRegistry reg;
        if (!reg.OpenKey(QStringLiteral("\\Software\\Churn"), true)) return 2;
        Say(QStringLiteral("ready"));
        for (unsigned seq = 0;; ++seq) {
            // Every byte of the value is the same and the length follows from it, so a reader
            // can tell a whole value from a torn one.
            const unsigned char b = static_cast<unsigned char>(seq % 251);
            reg.WriteBinaryData(QStringLiteral("Blob"),
                                QByteArray(1000 + b * 397, static_cast<char>(b)));
        }
    }
    if (command == QLatin1String("ini-write")) {
        TIniFile ini(arg(2));
        Say(QStringLiteral("ready"));
        for (int i = 0; i < arg(4).toInt(); ++i)
            ini.WriteInteger(QStringLiteral("Keys"), arg(3) + QString::number(i), i);
        return 0;
    }
    if (command == QLatin1String("instance")) {
        TInstanceMarker marker(arg(2));
        Say(QStringLiteral("ready"));
        WaitForStdinEnd();
        return 0;
    }
    if (command == QLatin1String("channel")) {
        TInstanceChannel channel(arg(2));
        if (!channel.Listen()) return 2;
        QObject::connect(&channel, &TInstanceChannel::MessageReceived,
                         [](const QString &message, qint64 pid) {
                             Say(QStringLiteral("got %1 %2").arg(pid).arg(message));
                             QCoreApplication::quit();
                         });
        Say(QStringLiteral("ready"));
        return QCoreApplication::exec();
    }
    if (command == QLatin1String("shm")) {
        TSharedMemory shm(arg(2), 4096);
        char *data = static_cast<char *>(shm.Data());
        Say(QStringLiteral("%1 %2").arg(
            shm.Created() ? QStringLiteral("created") : QStringLiteral("opened"),
            QString::fromUtf8(data, static_cast<int>(strnlen(data, 4095)))));
        const QByteArray text = arg(3).toUtf8();
        std::memcpy(data, text.constData(),
                    static_cast<size_t>(qMin<qsizetype>(text.size() + 1, 4095)));
        Say(QStringLiteral("ready"));
        WaitForStdinEnd();
        return 0;
    }
    return 64;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        return Run(argc, argv);
    } catch (const std::exception &e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}

#include "lumivane/foundation/serial_paths.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSerialPort>

namespace {

struct TPortPaths {
    QMutex Lock;
    QHash<int, QString> Paths;
};

TPortPaths &Paths()
{
    static TPortPaths paths;
    return paths;
}

// 0: opened; 1: there but locked or not permitted; -1: not there.
int TryOpen(int n)
{
    if (n < 1 || n > MaxSerialPort()) return -1;
    QSerialPort port(SerialPortPath(n));
    if (port.open(QIODevice::ReadWrite)) {
        port.close();
        return 0;
    }
    return port.error() == QSerialPort::PermissionError ? 1 : -1;
}

} // namespace

QString SerialPortPath(int n)
{
    {
        QMutexLocker lock(&Paths().Lock);
        const auto found = Paths().Paths.constFind(n);
        if (found != Paths().Paths.constEnd()) return found.value();
    }
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

void SetSerialPortPath(int n, const QString &path)
{
    QMutexLocker lock(&Paths().Lock);
    if (path.trimmed().isEmpty())
        Paths().Paths.remove(n);
    else
        Paths().Paths.insert(n, path.trimmed());
}

void ClearSerialPortPaths()
{
    QMutexLocker lock(&Paths().Lock);
    Paths().Paths.clear();
}

int MaxSerialPort()
{
    return 256;
}

bool SerialPortAvailable(int n)
{
    return TryOpen(n) == 0;
}

bool SerialPortExists(int n)
{
    return TryOpen(n) >= 0;
}

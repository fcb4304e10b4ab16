#pragma once
// Where the program's COM port numbers lead: port n is a device path, named in the
// configuration ("Exchange,SerialPorts", COMn = path) or else the n-th serial device of the
// system, /dev/ttyS<n-1>.

#include <QString>

/// The device path of port n.
QString SerialPortPath(int n);
/// Names the device of port n; an empty path restores the default.
void SetSerialPortPath(int n, const QString &path);
/// Forgets every named device.
void ClearSerialPortPaths();
/// The highest port number.
int MaxSerialPort();
/// False unless 1 <= n <= MaxSerialPort; otherwise true when the device opens for reading and
/// writing (it is closed again at once).
bool SerialPortAvailable(int n);
/// SerialPortAvailable, or the device is there but another program holds it or it is not ours
/// to open.
bool SerialPortExists(int n);

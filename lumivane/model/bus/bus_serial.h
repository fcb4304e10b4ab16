#pragma once
// Serial ports and device data of a bus. Ports are components of the class "TSerialPort" that
// the integration layer registers (ISerialPortControl); a port opened with a reader joins the
// program-wide port list, which hands each text it receives to the most recently activated
// bus. The bus offers the text to its active serial spy tasks of that port, in task order,
// until one accepts it. Without the integration layer no port can be made and these do
// nothing.

#include "lumivane/foundation/integration_services.h"
#include "platform/rtl/object.h"

#include <QList>
#include <QMutex>
#include <QString>

class TDatabus;
class TProTask;

/// What a serial spy task offers the bus: its port number, whether it runs, and the way a
/// received text reaches it (flag: the bus's own flag for this delivery).
class ISerialSpy {
public:
    virtual ~ISerialSpy() = default;
    virtual int SpyPort() const = 0;
    virtual bool SpyActive() const = 0;
    virtual void SetSpyData(const QString &data, bool flag) = 0;
};

/// The ports shared by the whole program; the list may be searched from any thread.
class TSerialPortList : public TObject {
public:
    /// The port's received texts go to the most recently activated bus from now on.
    void Add(ISerialPortControl *port);
    /// The port leaves the list and its texts go nowhere.
    void Remove(ISerialPortControl *port);
    /// The port of that number; null when none.
    ISerialPortControl *Find(int port) const;
    int Count() const;

private:
    mutable QMutex m_lock;
    QList<ISerialPortControl *> m_ports;
};

/// The program's list, made on first use.
TSerialPortList &GetSerialPortList();

/// The shared port of that number, else the bus's own port component whose Port equals it,
/// else null.
ISerialPortControl *FindSerialPort(TDatabus *bus, int port);
/// A new port component owned by the bus, named after its class without the "T" and the
/// first free number, set to the port; null while no port class is registered.
ISerialPortControl *NewSerialPort(TDatabus *bus, int port);
/// Nothing for port 0; the port is found or made, then opened (counted).
void OpenSerialPort(TDatabus *bus, int port);
/// Nothing for port 0; the shared port of that number is closed (counted).
void CloseSerialPort(TDatabus *bus, int port);
/// Every active serial spy task of the bus on that port gets the data (FeedDataTask with
/// false), in task order, until one accepts it; true when one did.
bool DispatchSerialData(TDatabus *bus, int port, const QString &data);
/// False without a task. A serial spy gets the data and flag; any other task parameter 0 :=
/// data and parameter 1 := flag. The task runs with the bus as sender; its result read as a
/// Boolean is the answer.
bool FeedDataTask(TDatabus *bus, TProTask *task, const QString &data, bool flag);
/// When the bus's OnSearchData is a task menu, each task of its items gets the data (with
/// true) until one accepts it; otherwise OnSearchData itself gets it.
bool SearchData(TDatabus *bus, const QString &data);

/*
 * Carries text received on serial ports to the tasks of a bus. Add lists a port and hooks its
 * receive callback; from then on a text goes from the callback to the active bus, through
 * DispatchSerialData and into FeedDataTask, where the result of the task decides whether the
 * search for a taker ends. Opening looks for an existing port before it makes one. SearchData uses
 * the same feeding step for data that belongs to no port. The mutex guards the shared list itself,
 * not the ports in it.
 */
#include "lumivane/model/bus/bus_serial.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/model/bus/bus_list.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/classes/persistent.h"

#include <QMutexLocker>

namespace {

const QString kPortClass = QStringLiteral("TSerialPort");
const QString kTaskMenuClass = QStringLiteral("TTaskMenu");

// A received text goes to the bus the user worked with last.
void DeliverToActiveBus(ISerialPortControl *port, const QString &text)
{
    // The text is dropped when there is no bus list, no active bus, or the bus is no longer alive.
    TDatabusList *list = GetDatabusList();
    TDatabus *bus = list ? list->GetActiveBus() : nullptr;
    if (bus && bus->IsAlive()) DispatchSerialData(bus, port->Port(), text);
}

bool InheritsFromNamed(TClass cls, const QString &name)
{
    // The walk starts at cls itself, so the named class matches as well as its descendants; a null
    // class gives false at once.
    for (; cls; cls = cls->Parent)
        if (cls->ClassName == name) return true;
    return false;
}

} // namespace

// ---- TSerialPortList ----------------------------------------------------------------------------

void TSerialPortList::Add(ISerialPortControl *port)
{
    if (!port) return;
    // The callback is set whether or not the port is listed already, while the test below keeps
    // one entry for a port that is added twice.
    port->OnReceiveText = DeliverToActiveBus;
    QMutexLocker lock(&m_lock);
    if (!m_ports.contains(port)) m_ports.append(port);
}

void TSerialPortList::Remove(ISerialPortControl *port)
{
    if (!port) return;
    port->OnReceiveText = nullptr;
    QMutexLocker lock(&m_lock);
    m_ports.removeAll(port);
}

ISerialPortControl *TSerialPortList::Find(int port) const
{
    QMutexLocker lock(&m_lock);
    for (ISerialPortControl *each : m_ports)
        if (each->Port() == port) return each;
    return nullptr;
}

int TSerialPortList::Count() const
{
    QMutexLocker lock(&m_lock);
    return int(m_ports.size());
}

TSerialPortList &GetSerialPortList()
{
    static TSerialPortList list;
    return list;
}

// ---- Ports of a bus -----------------------------------------------------------------------------

ISerialPortControl *FindSerialPort(TDatabus *bus, int port)
{
    // A shared port wins over one the bus owns under the same number, and it is found even when
    // bus is null.
    if (ISerialPortControl *shared = GetSerialPortList().Find(port)) return shared;
    if (!bus) return nullptr;
    for (TComponent *component : bus->ComponentList())
        if (auto *own = dynamic_cast<ISerialPortControl *>(component); own && own->Port() == port)
            return own;
    return nullptr;
}

ISerialPortControl *NewSerialPort(TDatabus *bus, int port)
{
    TClass cls = GetClass(kPortClass);
    if (!bus || !cls || !cls->NewComponent) return nullptr;
    TObject *made = cls->NewComponent(bus);
    auto *component = dynamic_cast<TComponent *>(made);
    auto *control = dynamic_cast<ISerialPortControl *>(made);
    // Both casts must succeed. An object of the wrong kind is deleted here, before it gets a name
    // or a port number.
    if (!component || !control) {
        delete made;
        return nullptr;
    }
    component->SetName(MakeUniqueComponentName(bus, cls->ClassName.mid(1)));
    control->SetPort(port);
    return control;
}

void OpenSerialPort(TDatabus *bus, int port)
{
    if (port == 0) return;
    ISerialPortControl *control = FindSerialPort(bus, port);
    if (!control) control = NewSerialPort(bus, port);
    if (control) control->Open();
}

void CloseSerialPort(TDatabus *, int port)
{
    if (port == 0) return;
    if (ISerialPortControl *shared = GetSerialPortList().Find(port)) shared->Close();
}

// ---- Device data --------------------------------------------------------------------------------

bool DispatchSerialData(TDatabus *bus, int port, const QString &data)
{
    if (!bus) return false;
    // A task may free tasks while it runs: the list is walked on a copy, each task checked.
    const QList<TProTask *> tasks = bus->Tasks();
    for (TProTask *task : tasks) {
        // The pointer is only compared with the live list, not followed, until it is known to be
        // there; the cast below would read a freed task.
        if (!bus->Tasks().contains(task)) continue;
        auto *spy = dynamic_cast<ISerialSpy *>(task);
        if (!spy || spy->SpyPort() != port || !spy->SpyActive()) continue;
        if (FeedDataTask(bus, task, data, false)) return true;
    }
    return false;
}

bool FeedDataTask(TDatabus *bus, TProTask *task, const QString &data, bool flag)
{
    if (!task || !bus) return false;
    if (auto *spy = dynamic_cast<ISerialSpy *>(task)) {
        spy->SetSpyData(data, flag);
    } else {
        task->SetParamValue(0, Variant(data));
        task->SetParamValue(1, Variant(flag));
    }
    // The result is cleared before the run, so a task that sets none reads as null and counts as
    // not accepting, instead of repeating its answer to earlier data.
    task->SetResultValue(Variant());
    task->Execute(bus);
    const Variant result = task->ResultValue();
    return !result.IsNull() && result.AsBoolean();
}

bool SearchData(TDatabus *bus, const QString &data)
{
    if (!bus) return false;
    TProTask *search = bus->TaskEvent(bteOnSearchData);
    if (!search) return false;
    if (InheritsFromNamed(ClassOfObject(search), kTaskMenuClass)) {
        const TPropInfo *itemsProp = GetPropInfo(search, QStringLiteral("Items"));
        auto *items =
            itemsProp ? dynamic_cast<TLinkCollection *>(GetObjectProp(search, itemsProp)) : nullptr;
        if (!items) return false;
        QList<TComponent *> tasks;
        items->CollectComponents(tasks, true);
        // An entry that is not a task becomes null in the cast; FeedDataTask answers false for it
        // and the loop goes on.
        for (TComponent *each : tasks)
            if (FeedDataTask(bus, dynamic_cast<TProTask *>(each), data, true)) return true;
        return false;
    }
    return FeedDataTask(bus, search, data, true);
}

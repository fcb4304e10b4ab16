/*
 * Ties an observer to a bus: construction registers it, destruction takes it off, and each client
 * draws its serial from one running counter.
 */
#include "lumivane/model/bus/bus_client.h"

#include "lumivane/model/bus/databus.h"

namespace {
quint64 s_nextClientSerial = 1;
}

TBusClient::TBusClient(TDatabus *bus, TBusCallback callback)
    : Callback(std::move(callback)), m_serial(s_nextClientSerial++)
{
    if (bus) bus->AddClient(this);
}

TBusClient::~TBusClient()
{
    Unregister();
}

void TBusClient::Unregister()
{
    if (m_bus) m_bus->RemoveClient(this);
}

void TBusClient::Notify(int code, TObject *subject)
{
    if (Callback) Callback(m_bus, code, subject);
}

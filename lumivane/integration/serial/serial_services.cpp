/*
 * Registers the serial component classes in one call, port classes before modem classes.
 */
#include "lumivane/integration/serial/serial_services.h"

#include "lumivane/integration/serial/gsm_modem.h"
#include "lumivane/integration/serial/serial_port.h"

void InstallSerialServices()
{
    RegisterSerialPortClasses();
    RegisterModemClasses();
}

#pragma once
// The program's serial devices: the port and modem component classes, registered at start-up
// so that a data bus can make ports by class name ("TSerialPort") and read its modems from
// its stream.

/// Registers the port, modem and message classes.
void InstallSerialServices();

#pragma once
// The program's background services and devices: the service task classes, the message
// transport and its script object "mailslot", the USB device watcher of the buses, and the
// placing of a spy task's text into its target node (bus code 29).

class TKestrom;
class TObject;

/// Registers the classes and fills the slots at start-up.
void InstallDeviceServices();

/// Bus code 29 of a spy task with automation: locates the target node along the task's trace,
/// then inserts, edits or searches its text in the target field. Other tasks: nothing.
void HandleSpyInput(TKestrom *window, TObject *subject);

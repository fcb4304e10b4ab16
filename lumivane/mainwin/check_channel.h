#pragma once
// The main window's answer to a bus that came from outside (its file lies in the temporary
// folder): the security warning decides whether it opens, with its macros cut off or not, and
// whether it is first saved to a place of the user's choice (with a desktop shortcut).

class TObject;

/// The handler of the bus's channel check: accept stays false unless the user chose "Do It".
void MainDataBusCheckChannel(TObject *sender, bool &accept);

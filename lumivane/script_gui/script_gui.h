#pragma once
// The windowed side of the script language (controls, forms, the active window, the file
// dialogs and the bell), kept out of the language library so that it builds without widgets.

/// Installs the widget implementation as the scripts' windowed side (ScriptEnvironment().Gui).
/// The program calls it once at start-up, after the application object exists.
void InstallScriptGui();

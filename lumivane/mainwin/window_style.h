#pragma once
// The parts of a bus's work style that lay out its main window: panels and pages, bars, main
// menu, status bar, tab sets, tray icon and window position. Each window keeps these settings,
// with the work style's defaults, for the bus it shows (they are not stored with the bus); the
// tab sets are taken from the bus's work style when the window sets the bus up.

#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/model/settings.h"

#include <QString>

struct TWindowStyle {
    TMainPanelSetup MainPanel;
    bool MainMenuVisible = true;
    TMainMenuItems MainMenuItems = TMainMenuItems::FromBits(0x7F); // all but mmiDebug
    QString ToolMenuCaption;
    bool HeadBarVisible = false;
    bool MasterBarVisible = true;
    bool DetailBarVisible = true;
    TFolderBarSetup FolderBar;
    TStatusSetup Status;
    TTabsetSetup Tabset;
    TTabsetSetup Tabset2;
    /// bsoTrayIcon of the work style's options.
    bool TrayIcon = false;
    bool TrackReadOnly = false;
    TFormPosition WindowPosition = fpNormal;
};

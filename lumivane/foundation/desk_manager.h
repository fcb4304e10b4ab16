#pragma once
// The desktops of the session: the workspaces of the window manager. TDeskManager lists,
// creates and switches them and starts programs on a chosen one.

#include "platform/rtl/object.h"

#include <QString>
#include <memory>

class TStringList;

class TDeskManager : public TObject {
public:
    TDeskManager();
    ~TDeskManager() override;

    /// Refills and returns the list with the names of all desktops, in their order.
    TStringList *GetDesktops();
    /// The same without "Winlogon" and "Disconnect" (ignoring case).
    TStringList *GetUserDesktops();
    /// False for an empty name; otherwise whether a fresh listing holds it (ignoring case).
    bool DesktopExists(const QString &name);
    /// Adds a desktop; raises the system error when the window manager refuses. With
    /// `withShell` nothing more starts: the window manager is the shell of every desktop.
    void CreateDesktop(const QString &name, bool withShell);
    /// Shows the desktop; nothing for an empty name or the one shown (ignoring case). Raises
    /// the system error for a desktop that does not exist or cannot be shown.
    void SwitchTo(const QString &name);
    /// The name of the desktop of index `handle`; empty when there is none.
    QString DesktopName(int handle);
    /// The desktop the program's windows are on (the one shown when they tell nothing).
    QString ThreadDesktopName();
    /// The desktop that is shown and gets the input.
    QString InputDesktopName();
    bool IsOnInputDesktop();
    /// Starts a program (with the shown desktop as its own); raises the system error when it
    /// cannot start. An empty application leaves the program to the command line.
    void RunOnDesktop(const QString &application, const QString &commandLine,
                      const QString &desktop);
    /// Creates the desktop when it does not exist, waits 10 ms, switches to it and starts the
    /// program there.
    void RunOnNewDesktop(const QString &application, const QString &commandLine, bool withShell,
                         const QString &desktop);

private:
    std::unique_ptr<TStringList> m_list;
    bool m_userOnly = false;
};

/// The program's one manager, made on first use.
TDeskManager *GetDeskManager();
void FreeDeskManager();

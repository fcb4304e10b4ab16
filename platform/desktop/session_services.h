#pragma once
// The session's services reached over D-Bus: the screen saver (org.freedesktop.ScreenSaver on
// the session bus) and systemd-logind (org.freedesktop.login1 on the system bus), which decides
// who may end the session or shut the machine down.

#include <QString>
#include <QVariantList>

#include <optional>

/// Starts or stops the screen saver; false when no screen saver answered.
bool ScreenSaverSetActive(bool active);
/// Whether the screen saver runs; none when no screen saver answered.
std::optional<bool> ScreenSaverActive();

/// logind's answer to Can<action> ("PowerOff", "Reboot"): "yes", "no", "challenge" or "na";
/// empty when logind cannot be reached.
QString LogindCan(const QString &action);
/// Calls a method of logind's manager; true when logind accepted it.
bool LogindCall(const QString &method, const QVariantList &args);
/// Ends the session the program runs in; true when logind accepted it.
bool LogindTerminateOwnSession();

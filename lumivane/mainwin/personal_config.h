#pragma once

// The personal configuration: settings of the user that belong to no data bus, kept in the
// component file named by GetUserCfgFile. Start-up opens it before any window exists.

#include "lumivane/model/settings.h"
#include "platform/classes/component.h"

#include <functional>
#include <memory>

/// The switch of the keystroke guard, kept in the personal configuration.
class TAntiLoggerInfo : public TAssignable {
    LV_CLASS(TAntiLoggerInfo)
    LV_SETTING(bool, Enabled, false)
};

class TConFile : public TComponent {
    LV_CLASS(TConFile)

public:
    explicit TConFile(TComponent *owner = nullptr) : TComponent(owner) {}

    /// The format version of the file (3 once written by this program).
    int Version() const { return m_version; }
    void SetVersion(int value) { m_version = value; }
    /// The user keeps closed windows for quick reuse.
    bool Turbo() const { return m_turbo; }
    void SetTurbo(bool value) { m_turbo = value; }
    /// The keystroke guard's switch; setting assigns into the configuration's own object.
    TAntiLoggerInfo *AntiLogger() const { return m_antiLogger.get(); }
    void SetAntiLogger(TAntiLoggerInfo *value) { m_antiLogger->Assign(value); }

    /// Reads the personal file when it exists. Properties the file holds that this version does
    /// not know are skipped; a file that is no component file at all raises.
    void Load();
    /// Writes the personal file (format version 3); nothing without a file name.
    void Save();

private:
    int m_version = 0;
    bool m_turbo = false;
    std::unique_ptr<TAntiLoggerInfo> m_antiLogger = std::make_unique<TAntiLoggerInfo>();
};

/// The personal configuration, created and loaded on first use; raises when it cannot be read
/// (and is tried again at the next call).
TConFile *GetConFile();
/// Frees the personal configuration (the program's end; tests).
void FreeConFile();
/// Lets the keystroke guard read its switch from the personal configuration and store it there.
void ConnectAntiLoggerToConFile();
/// Called after the personal configuration was saved (the main window tells the other running
/// instances); empty while no window listens.
extern std::function<void()> ConFileSavedHook;

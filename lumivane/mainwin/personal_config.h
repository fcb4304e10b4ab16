#pragma once

// The personal configuration: settings of the user that belong to no data bus, kept in the
// component file named by GetUserCfgFile. Start-up opens it before any window exists.

#include "platform/classes/component.h"

#include <functional>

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

    /// Reads the personal file when it exists. Properties the file holds that this version does
    /// not know are skipped; a file that is no component file at all raises.
    void Load();
    /// Writes the personal file (format version 3); nothing without a file name.
    void Save();

private:
    int m_version = 0;
    bool m_turbo = false;
};

/// The personal configuration, created and loaded on first use; raises when it cannot be read
/// (and is tried again at the next call).
TConFile *GetConFile();
/// Frees the personal configuration (the program's end; tests).
void FreeConFile();
/// Called after the personal configuration was saved (the main window tells the other running
/// instances); empty while no window listens.
extern std::function<void()> ConFileSavedHook;

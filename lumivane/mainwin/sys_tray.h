#pragma once
// The tray icon of the main window: the application's icon in the notification area, with a
// menu to open the window or close the program. It also guards the way back from an idle lock:
// a window hidden by the lock is restored or closed from the icon only after the unlock
// password. Without a notification area nothing is shown and nothing is reported.

#include "platform/classes/component.h"

#include <QString>
#include <functional>

class QMenu;
class QAction;
class QSystemTrayIcon;
class TForm;

/// The tip of a caption: trimmed; longer than 63 characters it is cut to 60 and "...".
QString TrayTipText(const QString &caption);

class TSysTray : public TComponent {
    LV_CLASS(TSysTray)

public:
    /// The owner is the window (when it is a form); builds the menu.
    explicit TSysTray(TComponent *owner);
    /// Removes the icon.
    ~TSysTray() override;

    bool Enabled() const { return m_enabled; }
    /// Nothing when unchanged; false removes the icon.
    void SetEnabled(bool value);
    /// Adds the icon or brings its tip up to date: only when enabled, the program is not
    /// ending, a notification area exists and there is an owner form.
    void UpdateIcon();
    void RemoveIcon();
    /// The icon is in the notification area.
    bool IsAdded() const { return m_added; }
    QString Tip() const { return m_tip; }

    /// Left click and "Open": unlock when needed, then show the window.
    void Restore();
    /// "Close": unlock when needed, remove the icon and close the window.
    void CloseFromTray();
    /// The window may be used from the icon: no other form (such as a dialog) is in front.
    bool CanUseOwner() const;
    /// True at once unless the window is hidden by the idle lock; else the unlock password.
    bool UnlockFromIdle();

    QMenu *Menu() const { return m_menu; }
    QAction *OpenItem() const { return m_openItem; }
    QAction *CloseItem() const { return m_closeItem; }

    /// Whether a notification area exists (tests replace it).
    static std::function<bool()> TaskbarExists;

private:
    TForm *OwnerForm() const;

    bool m_enabled = false;
    bool m_added = false;
    QString m_tip;
    QSystemTrayIcon *m_icon = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_openItem = nullptr;
    QAction *m_closeItem = nullptr;
};

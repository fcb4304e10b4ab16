#pragma once
// The main window's layout, theme and page commands and the window events they follow: the
// theme editor in the View menu, the status bar menu's "View", the work-book tab drop of a grid
// column, and a watcher for window state changes, the end of a move or resize, icon and system
// font changes, F1 and changes of the system clock.

#include <QObject>
#include <QPoint>
#include <QString>
#include <functional>

class QMenu;
class QTabBar;
class QSocketNotifier;
class QTimer;
class TKestrom;

/// Adds the theme editor ("mi_Theme") to the View menu and "mi_StatusView" in front of the
/// status bar menu, and installs the window's layout watcher.
void InstallLayoutCommands(TKestrom *window);

/// Runs the image suite editor over the resource module's lists under the caption; the task
/// bar and the bottom bar follow each change while it runs.
void RunThemeEditor(TKestrom *window, const QString &caption);

/// The status bar menu's "View": the style's status bar settings in the property dialog; on OK
/// the status bar follows them. Nothing without an active bus or a property dialog.
void EditStatusSettings(TKestrom *window);

/// Shows or hides the master (detail) page tab set and keeps the choice in the style. Work-book
/// tabs shown below the detail pages stay below the detail tab set.
void SetMasterTabsVisible(TKestrom *window, bool flag);
void SetDetailTabsVisible(TKestrom *window, bool flag);
/// With an active bus: the tab set of the side that has the focus is shown or hidden.
void ToggleTabSet(TKestrom *window);
/// With an active bus: that tab set selects its next (previous) tab, wrapping around.
void NextTab(TKestrom *window, bool backwards = false);

/// View > Panels: the window's layout in the view settings dialog; each change goes to the
/// window and its style at once. Nothing without a view settings dialog.
void EditViewSettings(TKestrom *window);

/// A grid column dropped on work-book tab `target`: on a fixed work book message 50128 and no
/// menu (false); otherwise the copy/move menu pops up at the point (true).
bool DropColumnOnBookTab(TKestrom *window, int target, const QPoint &globalPos);

/// A column moved over the detail grid's titles moves in the work book's page too, while the
/// work-book tabs show.
void DetailGridColumnMoved(TKestrom *window, int from, int to);
/// Before a page tab set is filled anew: its page menu (DefMasterPM or DefDetailPM) is emptied.
void PrepareTabSet(TKestrom *window, QTabBar *tabs);
/// View > orientation: the split turns between side by side and one above the other; the
/// style keeps the new layout.
void ToggleSplitOrientation(TKestrom *window);
/// View > Restore Position: the tree's "come back where it was left" switch of the style is
/// turned over and the bus saved.
void ToggleRestorePosition(TKestrom *window);

/// Follows the window's events that change its layout.
class TLayoutWatcher : public QObject {
public:
    explicit TLayoutWatcher(TKestrom *window);
    ~TLayoutWatcher() override;

    /// How long after the last move or resize the window counts as placed, in milliseconds.
    static constexpr int kSettleDelay = 250;

    /// The end of a move or resize: the divider is put back in range and the balance and the
    /// placement are kept.
    void ExitSizeMove();
    /// The system clock was set: date displays refresh and the bus runs its time task.
    void TimeChanged();
    /// Whether the system clock is watched (a timer that is cancelled when the clock is set).
    bool WatchesClock() const { return m_clockFd >= 0; }
    QTimer *SettleTimer() const { return m_settle; }

    /// Called once per clock change, after the window's own handling (tests).
    std::function<void()> OnTimeChanged;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ArmClock();
    void ClockSignalled();
    void FontChanged();
    bool BookTabDragEvent(QEvent *event);

    TKestrom *m_window;
    QTimer *m_settle;
    QSocketNotifier *m_clockNotifier = nullptr;
    int m_clockFd = -1;
    bool m_clearingIcon = false;
    bool m_themed = false;
};

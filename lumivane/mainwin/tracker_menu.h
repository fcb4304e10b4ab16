#pragma once
// TTrackerMenu opens a context menu over an entry of an open drop-down menu: a right click on a
// task of the Tools menu shows the task menu for that task. The drop-down menu's right-button
// release is taken by the tracker (the menu would otherwise run the entry), the entry under the
// cursor is remembered, and the context menu runs nested while the drop-down stays open.

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <functional>

class QPoint;
class QWidget;
class TProTask;

class TTrackerMenu : public QObject {
public:
    /// The window that owns the tracker; its menus are tracked.
    explicit TTrackerMenu(QWidget *owner);
    ~TTrackerMenu() override;

    /// The drop-down menu whose entries are tracked (the Tools menu).
    QMenu *MenuItem() const { return m_menu; }
    void SetMenuItem(QMenu *menu);
    /// The context menu shown over an entry (the task menu).
    QMenu *PopupMenu() const { return m_popup; }
    void SetPopupMenu(QMenu *menu) { m_popup = menu; }

    /// The owner is a window and both menus are set.
    bool CanTrack() const;
    /// Only while the tracked menu is open: the entry at the global point becomes the tracked
    /// one (none or a separator: false and nothing shows); OnPopup runs with the tracker, then
    /// the context menu runs at the point. True when one of its items was chosen.
    bool TrackPopup(const QPoint &globalPos);
    /// Runs the context menu's item as if chosen while tracking; false when the item is not
    /// one of the context menu's.
    bool ClickCommand(QAction *item);

    /// The entry the context menu was opened over; null outside a tracked popup.
    QAction *TrackedItem() const { return m_tracking ? m_tracked.data() : nullptr; }
    /// The task of the tracked entry (a task item of the Tools menu); null for other entries.
    TProTask *TrackedTask() const;
    /// A context menu opened by the tracker is running (its item handlers ask).
    bool Tracking() const { return m_tracking; }

    /// Before the context menu shows, with the tracker as the sender.
    std::function<void(TTrackerMenu *sender)> OnPopup;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_owner;
    QPointer<QMenu> m_menu;
    QPointer<QMenu> m_popup;
    QPointer<QAction> m_tracked;
    bool m_tracking = false;
};

/// The window's tracker over its Tools menu (object name "ToolTracker"); its context menu is
/// the window's task menu (the menu named "TaskMenu"), looked up each time the Tools menu
/// opens, so a task menu made later is found.
TTrackerMenu *InstallToolMenuTracker(QWidget *window, QMenu *toolMenu);
/// The window's tool menu tracker; null when it has none.
TTrackerMenu *ToolMenuTracker(const QWidget *window);

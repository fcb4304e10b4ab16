/*
 * Turns right clicks on an open drop-down menu into a nested run of a second menu. SetMenuItem
 * installs the event filter, which calls TrackPopup on the button's release. TrackPopup keeps the
 * entry and the tracking flag set while the context menu runs, so that menu's handlers can ask
 * TrackedItem or TrackedTask what they apply to.
 */
#include "lumivane/mainwin/tracker_menu.h"

#include "lumivane/forms/task_spreader.h"
#include "platform/gui/guarded.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>

TTrackerMenu::TTrackerMenu(QWidget *owner) : QObject(owner), m_owner(owner) {}

TTrackerMenu::~TTrackerMenu()
{
    // The menu is held by a QPointer, so one destroyed earlier reads as null here.
    if (m_menu) m_menu->removeEventFilter(this);
}

void TTrackerMenu::SetMenuItem(QMenu *menu)
{
    if (menu == m_menu) return;
    if (m_menu) m_menu->removeEventFilter(this);
    m_menu = menu;
    if (m_menu) m_menu->installEventFilter(this);
}

bool TTrackerMenu::CanTrack() const
{
    return m_owner && m_owner->isWindow() && m_menu && m_popup;
}

bool TTrackerMenu::TrackPopup(const QPoint &globalPos)
{
    if (!CanTrack() || !m_menu->isVisible()) return false;
    // actionAt expects the menu's own coordinates.
    QAction *entry = m_menu->actionAt(m_menu->mapFromGlobal(globalPos));
    if (!entry || entry->isSeparator()) return false;
    m_tracked = entry;
    m_tracking = true;
    // Clears the state on every way out, including the early return below and an exception from
    // OnPopup.
    const auto done = qScopeGuard([this] {
        m_tracking = false;
        m_tracked = nullptr;
    });
    if (OnPopup) OnPopup(this);
    // OnPopup runs outside code that may unset or delete the context menu, so it is checked again.
    if (!m_popup) return false;
    QAction *chosen = m_popup->exec(globalPos);
    // A chosen item has run; the drop-down closes as after any command.
    if (chosen && m_menu) m_menu->close();
    return chosen != nullptr;
}

bool TTrackerMenu::ClickCommand(QAction *item)
{
    if (!item || !m_popup || !m_popup->actions().contains(item)) return false;
    // The earlier value is put back, so a call made during TrackPopup leaves tracking on. The
    // tracked entry is not set here: outside a popup TrackedItem stays null. True means that the
    // item belongs to the menu, not that a handler ran.
    const bool was = m_tracking;
    m_tracking = true;
    const auto done = qScopeGuard([this, was] { m_tracking = was; });
    item->trigger();
    return true;
}

TProTask *TTrackerMenu::TrackedTask() const
{
    return TTaskSpreader::ItemTask(TrackedItem());
}

bool TTrackerMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_menu || !CanTrack()) return QObject::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return QObject::eventFilter(watched, event);
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::RightButton) return QObject::eventFilter(watched, event);
    // The menu would run the entry on the right button's release: the tracker takes both.
    if (type == QEvent::MouseButtonRelease) {
        const QPoint at = mouse->globalPosition().toPoint();
        RunGuarded([this, at] { TrackPopup(at); });
    }
    // The press is swallowed too, and so is a release over a separator or empty space, where no
    // popup opens.
    return true;
}

TTrackerMenu *InstallToolMenuTracker(QWidget *window, QMenu *toolMenu)
{
    // The window is the tracker's parent, so it deletes it; ToolMenuTracker relies on this when it
    // searches direct children only.
    auto *tracker = new TTrackerMenu(window);
    tracker->setObjectName(QStringLiteral("ToolTracker"));
    tracker->SetMenuItem(toolMenu);
    if (toolMenu)
        QObject::connect(toolMenu, &QMenu::aboutToShow, tracker, [window, tracker] {
            if (!tracker->PopupMenu())
                tracker->SetPopupMenu(window->findChild<QMenu *>(QStringLiteral("TaskMenu")));
        });
    return tracker;
}

TTrackerMenu *ToolMenuTracker(const QWidget *window)
{
    return window ? window->findChild<TTrackerMenu *>(QStringLiteral("ToolTracker"),
                                                      Qt::FindDirectChildrenOnly)
                  : nullptr;
}

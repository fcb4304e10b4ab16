/*
 * Watches the mouse events of the whole application and turns right-button strokes and wheel turns
 * into posted commands. A right press records the start widget and the modifiers, moves append
 * direction letters to m_stroke, and the release, or a wheel turn before it, hands the result to
 * Match. A context menu raised during the drag is held back; the release then drops it or queues
 * it again, depending on what was drawn. The tracking members describe one drag at a time, so each
 * press resets them.
 */
#include "lumivane/controls/gestures.h"

#include "lumivane/foundation/window_messages.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace {

std::unique_ptr<TGestureManager> &ManagerInstance()
{
    static std::unique_ptr<TGestureManager> instance;
    return instance;
}

// Other modifiers, such as the keypad bit, are dropped because Match compares the bits for
// equality. Ctrl with Shift gives 4 + 1 = 5.
int ModifierBits(Qt::KeyboardModifiers modifiers)
{
    int bits = 0;
    if (modifiers & Qt::ShiftModifier) bits |= kGestureShift;
    if (modifiers & Qt::AltModifier) bits |= kGestureAlt;
    if (modifiers & Qt::ControlModifier) bits |= kGestureCtrl;
    return bits;
}

// Empty text passes, as all_of is true for an empty range; Match tests for it separately.
bool ValidLetters(const QString &letters)
{
    static const QString valid = QStringLiteral("DLMRUW");
    return std::all_of(letters.begin(), letters.end(), [](QChar c) { return valid.contains(c); });
}

} // namespace

TGestureManager::TGestureManager() = default;

TGestureManager::~TGestureManager() = default;

// Modifier letters may stand anywhere: "cRD" and "RDc" both give "RD" with kGestureCtrl. Both
// outputs are overwritten even when the answer is false.
bool TGestureManager::ParseStroke(const QString &stroke, QString &letters, int &modifiers)
{
    letters.clear();
    modifiers = 0;
    for (QChar c : stroke.trimmed()) {
        if (c == QLatin1Char('a'))
            modifiers |= kGestureAlt;
        else if (c == QLatin1Char('c'))
            modifiers |= kGestureCtrl;
        else if (c == QLatin1Char('s'))
            modifiers |= kGestureShift;
        else
            letters += c;
    }
    return ValidLetters(letters);
}

QString TGestureManager::DirectionOf(int dx, int dy)
{
    // Sideways is tested first and tolerates more slant, so 5 across and 5 down is "R", while 3
    // across and 4 down falls through to "D".
    if (dx > kStep && std::abs(dy) < 2 * kStep) return QStringLiteral("R");
    if (-dx > kStep && std::abs(dy) < 2 * kStep) return QStringLiteral("L");
    // Up and down only while the move stays within the step sideways: a slanted move of more
    // than the step both ways (5 across, 7 down) is no direction.
    if (dy > kStep && std::abs(dx) <= kStep) return QStringLiteral("D");
    if (-dy > kStep && std::abs(dx) <= kStep) return QStringLiteral("U");
    return QString();
}

bool TGestureManager::Add(const QString &stroke, QWidget *form, int command, QWidget *control)
{
    QString letters;
    int modifiers = 0;
    if (!form || !control || !ParseStroke(stroke, letters, modifiers)) return false;
    // The command and the form take no part in the comparison: registering the same stroke again
    // for a control keeps the first command.
    for (const TGesture &g : m_gestures)
        if (g.Source == control && g.Stroke == letters && g.Modifiers == modifiers) return true;
    TGesture gesture;
    gesture.Stroke = letters;
    gesture.OwnerForm = form;
    gesture.Target = control;
    gesture.Source = control;
    gesture.Command = command;
    gesture.Modifiers = modifiers;
    m_gestures.push_back(gesture);
    return true;
}

bool TGestureManager::AddGesture(const QString &stroke, QWidget *form, int command)
{
    return Add(stroke, form, command, form);
}

bool TGestureManager::AddGestureFor(const QString &stroke, QWidget *form, int command,
                                    QWidget *control)
{
    return Add(stroke, form, command, control);
}

void TGestureManager::RemoveForm(QWidget *form)
{
    // Entries whose owner was already destroyed have a null QPointer and are swept out on the same
    // occasion.
    std::erase_if(m_gestures, [form](const TGesture &g) {
        return g.OwnerForm == form || g.OwnerForm.isNull();
    });
}

bool TGestureManager::Match(const QString &stroke, QWidget *window, int modifiers)
{
    // A call that arrives while a search is still running answers false at once.
    if (m_matching || stroke.isEmpty() || !ValidLetters(stroke)) return false;
    m_matching = true;
    bool matched = false;
    // The nearest window wins: a gesture on the start widget hides the same stroke on its parents,
    // and within one widget the earliest registration is taken.
    for (QWidget *w = window; w && !matched; w = w->parentWidget()) {
        for (const TGesture &g : m_gestures) {
            if (g.Source != w || g.Stroke != stroke || g.Modifiers != modifiers || !g.Target)
                continue;
            PostWindowMessage(g.Target, wmCommand, g.Command, 0);
            if (QWidget *grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
            matched = true;
            break;
        }
    }
    m_matching = false;
    return matched;
}

// Both members are emptied before the decision, so nothing stays held whether the menu is sent or
// dropped.
void TGestureManager::ReleaseHeldMenu(bool send)
{
    std::unique_ptr<QContextMenuEvent> held = std::move(m_heldMenu);
    QPointer<QWidget> widget = m_menuWidget;
    m_menuWidget.clear();
    if (!send || !held || !widget) return;
    // The menu opens once the release is through, as it would have on the press.
    QMetaObject::invokeMethod(
        this,
        [this, widget, menu = std::shared_ptr<QContextMenuEvent>(std::move(held))] {
            // The widget can be destroyed between the queueing and this call, so it is tested
            // again.
            if (!widget) return;
            // The resent event passes through eventFilter too; the flag keeps it from being held
            // again if a new right press has started tracking meanwhile.
            m_sendingMenu = true;
            QApplication::sendEvent(widget, menu.get());
            m_sendingMenu = false;
        },
        Qt::QueuedConnection);
}

bool TGestureManager::eventFilter(QObject *watched, QEvent *event)
{
    // A mouse event reaches the filter once for the window and again for each widget it
    // propagates to; the widgets' deliveries are the ones that count, and a repeated delivery
    // of a move measures no distance.
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::RightButton) return false;
            const QPoint at = mouse->globalPosition().toPoint();
            // A child that ignores the press passes it on to its parent at the same point. Without
            // this test the parent would become the start window, and the gestures of the child
            // would no longer be found.
            if (m_tracking && m_stroke.isEmpty() && at == m_lastPoint && m_startWindow &&
                m_startWindow != widget && widget->isAncestorOf(m_startWindow))
                return false; // the same press propagating to a parent
            ReleaseHeldMenu(false);
            m_lastPoint = at;
            m_stroke.clear();
            m_tracking = true;
            m_startWindow = widget;
            m_modifiers = ModifierBits(mouse->modifiers());
            return false;
        }
        case QEvent::MouseMove: {
            if (!m_tracking || m_stroke == QLatin1String("#")) return false;
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (!(mouse->buttons() & Qt::RightButton)) return false;
            const QPoint at = mouse->globalPosition().toPoint();
            const int dx = at.x() - m_lastPoint.x();
            const int dy = at.y() - m_lastPoint.y();
            // Advanced on every tracked move, with or without a direction, so distances are
            // measured between neighbouring events: three moves of 2 pixels add no letter.
            m_lastPoint = at;
            const QString letter = DirectionOf(dx, dy);
            // Continued movement in one direction gives a single letter; right, down, right gives
            // "RDR".
            if (!letter.isEmpty() && !m_stroke.endsWith(letter)) m_stroke += letter;
            return false;
        }
        case QEvent::Wheel: {
            if (!m_tracking || m_stroke == QLatin1String("#")) return false;
            const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
            // A purely horizontal wheel turn does not use up the stroke.
            if (delta == 0) return false;
            const bool matched = Match(delta > 0 ? QStringLiteral("M") : QStringLiteral("W"),
                                       m_startWindow, m_modifiers);
            // Set whether or not a command matched: later moves and turns of this drag are
            // ignored, and its release is swallowed.
            m_stroke = QStringLiteral("#");
            return matched;
        }
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::RightButton || !m_tracking) return false;
            // Cleared first, so the same release propagating to a parent does nothing more.
            m_tracking = false;
            if (m_stroke == QLatin1String("#")) {
                ReleaseHeldMenu(false); // no context menu after a wheel gesture
                return true;
            }
            if (m_stroke.isEmpty()) {
                ReleaseHeldMenu(true);
                return false;
            }
            // A match swallows the release and drops the menu; an unknown stroke lets both go
            // ahead.
            const bool matched = Match(m_stroke, m_startWindow, m_modifiers);
            ReleaseHeldMenu(!matched);
            return matched;
        }
        case QEvent::ContextMenu: {
            auto *menu = static_cast<QContextMenuEvent *>(event);
            if (m_sendingMenu || !m_tracking || menu->reason() != QContextMenuEvent::Mouse)
                return false;
            // Held until the button goes up: a drawn stroke takes the place of the menu.
            if (!m_heldMenu) {
                // A copy is needed because the original event does not outlive its delivery.
                m_heldMenu = std::make_unique<QContextMenuEvent>(
                    menu->reason(), menu->pos(), menu->globalPos(), menu->modifiers());
                m_menuWidget = widget;
            }
            return true;
        }
        default:
            return false;
    }
}

// The application object must exist by the first call, because the filter is installed only when
// the manager is made.
TGestureManager *GetGestureManager()
{
    std::unique_ptr<TGestureManager> &instance = ManagerInstance();
    if (!instance) {
        instance = std::make_unique<TGestureManager>();
        if (QCoreApplication::instance())
            QCoreApplication::instance()->installEventFilter(instance.get());
    }
    return instance.get();
}

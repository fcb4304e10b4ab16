/*
 * Passes key presses in protected boxes to the anti-logger and answers whether the box must
 * swallow them. A user's key that carries text goes on to the box, and a queued call then has the
 * guard type its noise there. The event filter and the login dialog's hook both lead into the same
 * routine.
 */
#include "lumivane/foundation_gui/keystroke_guard.h"

#include "lumivane/foundation/key_pipe.h"
#include "lumivane/foundation_gui/login_dialog.h"

#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

class TGuardFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType())
            return GuardKeyPress(static_cast<QWidget *>(watched), static_cast<QKeyEvent *>(event));
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

bool GuardKeyPress(QWidget *box, QKeyEvent *event)
{
    TAntiLogger *guard = GetAntiLogger();
    int key = event->key() ? event->key() : 1;
    // Tested first, so a key taken as noise does not start another burst.
    if (!guard->SwallowOwnKey(key)) return true;
    if (!guard->Enabled() || event->text().isEmpty()) return false;
    // The noise follows once the box has the user's key.
    QPointer<QWidget> target(box);
    // With the box as context, the queued call is dropped if the box is destroyed first.
    QTimer::singleShot(0, box, [target] {
        if (target) GetAntiLogger()->KeyPressed(target, target->window()->winId());
    });
    return false;
}

void ProtectEditBox(QWidget *box)
{
    // The box owns its filter, which is freed with it.
    box->installEventFilter(new TGuardFilter(box));
}

void InstallKeystrokeGuard()
{
    LoginKeystrokeGuard = GuardKeyPress;
}

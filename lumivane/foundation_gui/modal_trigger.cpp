/*
 * Disables the visible, enabled top-level windows other than the one passed in, and later enables
 * just those again, skipping any destroyed meanwhile, before activation and focus go back.
 */
#include "lumivane/foundation_gui/modal_trigger.h"

#include <QApplication>

TModalTrigger::TModalTrigger(QWidget *window)
    : m_active(QApplication::activeWindow()), m_focus(QApplication::focusWidget())
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w == window || !w->isWindow() || !w->isVisible() || !w->isEnabled()) continue;
        w->setEnabled(false);
        m_disabled.append(w);
    }
}

TModalTrigger::~TModalTrigger()
{
    for (const QPointer<QWidget> &w : m_disabled)
        if (w) w->setEnabled(true);
    if (m_active) m_active->activateWindow();
    if (m_focus) m_focus->setFocus();
}

/*
 * Counts left-button presses and runs a handler once enough of them follow each other quickly; the
 * event overload only hands its button to the counting one.
 */
#include "lumivane/views/multi_click.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleHints>

TMultiClick::TMultiClick(std::function<void()> handler, int clicks)
    : m_handler(std::move(handler)), m_clicks(clicks)
{}

bool TMultiClick::MouseDown(Qt::MouseButton button)
{
    if (button != Qt::LeftButton) {
        m_count = 0;
        return false;
    }
    const int interval =
        m_interval >= 0 ? m_interval : QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // A late press is not lost: it opens a new series as press one, so with three clicks two more
    // are needed.
    if (m_count > 0 && m_last.isValid() && m_last.elapsed() > interval) m_count = 0;
    m_last.start();
    if (++m_count < m_clicks) return false;
    m_count = 0;
    if (m_handler) m_handler();
    return true;
}

bool TMultiClick::MouseDown(const QMouseEvent *event)
{
    return event && MouseDown(event->button());
}

std::unique_ptr<TMultiClick> CreateMultiClick(std::function<void()> handler)
{
    return std::make_unique<TMultiClick>(std::move(handler));
}

#pragma once
// TMultiClick: counts left-button presses on a control and fires its handler on the third press
// that follows the previous one within the system's double-click time (a triple click).

#include <QElapsedTimer>
#include <Qt>
#include <functional>
#include <memory>

class QMouseEvent;

class TMultiClick {
public:
    /// The handler runs on every third quick press.
    explicit TMultiClick(std::function<void()> handler, int clicks = 3);

    /// Feeds one mouse press. Any left press counts, whatever keys or other buttons are held;
    /// other buttons start the count again. True when the handler ran.
    bool MouseDown(Qt::MouseButton button);
    bool MouseDown(const QMouseEvent *event);
    int Count() const { return m_count; }
    /// The longest pause between two counted presses (the system's double-click time unless
    /// set).
    void SetInterval(int ms) { m_interval = ms; }

private:
    std::function<void()> m_handler;
    int m_clicks;
    int m_count = 0;
    int m_interval = -1;
    QElapsedTimer m_last;
};

/// A multi-click detector for an edit control: the handler runs on a triple click.
std::unique_ptr<TMultiClick> CreateMultiClick(std::function<void()> handler);

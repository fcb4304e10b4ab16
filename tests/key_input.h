#pragma once
// Key and mouse input sent to widgets the way the keyboard and the mouse would send it.

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPoint>
#include <QString>
#include <QWidget>

/// Sends a key press and release to the widget.
inline void KeyClick(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = {},
                     const QString &text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(widget, &release);
}

/// Types the characters one by one.
inline void KeyClicks(QWidget *widget, const QString &text)
{
    for (QChar c : text) KeyClick(widget, 0, {}, QString(c));
}

/// A left click at a point of the widget, as the mouse gives it.
inline void ClickAt(QWidget *widget, const QPoint &point)
{
    const QPointF local(point), global(widget->mapToGlobal(point));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

#pragma once
// Key input sent to widgets the way the keyboard would send it.

#include <QCoreApplication>
#include <QKeyEvent>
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

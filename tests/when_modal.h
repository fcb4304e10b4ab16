#pragma once
// Plays the user at the next modal window: answer runs once a modal window shows.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

inline void WhenModal(std::function<void(QWidget *dialog)> answer)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        answer(dialog);
    });
    timer->start();
}

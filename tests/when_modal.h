#pragma once
// Plays the user at the next modal window: answer runs once a modal window shows.

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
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

// Chooses path in a file dialog and accepts it. The path is typed in full: the dialog's own
// selection leaves its name edit alone while the edit has the focus, and a folder's selection
// may wait for the list to load.
inline void ChooseInFileDialog(QFileDialog *files, const QString &path)
{
    files->selectFile(path);
    if (auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->setText(path);
    QMetaObject::invokeMethod(files, "accept");
}

#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// While it lives, the application's other visible windows are disabled, as under a modal
// dialog; afterwards they are enabled again and the former active window and focus return.
class TModalTrigger {
public:
    explicit TModalTrigger(QWidget *window = nullptr);
    ~TModalTrigger();
    TModalTrigger(const TModalTrigger &) = delete;
    TModalTrigger &operator=(const TModalTrigger &) = delete;

private:
    QPointer<QWidget> m_active;
    QPointer<QWidget> m_focus;
    QList<QPointer<QWidget>> m_disabled;
};

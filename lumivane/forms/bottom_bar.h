#pragma once
// TBottomBar: a panel along the bottom edge of a window with the big "Do It", "Apply" and
// "Close" buttons. The window gives the first two their actions when the bar shows; hiding the
// bar takes the actions away again.

#include <QFrame>
#include <QPointer>
#include <QPushButton>

#include <functional>

class QAction;

/// A bar button that runs an action and follows its enabled and visible state.
class TBottomButton : public QPushButton {
public:
    explicit TBottomButton(QWidget *parent);
    QAction *Action() const { return m_action; }
    void SetAction(QAction *action);

private:
    QPointer<QAction> m_action;
    QMetaObject::Connection m_changed;
};

class TBottomBar : public QFrame {
public:
    static constexpr int kButtonWidth = 100;
    static constexpr int kButtonHeight = 34;

    explicit TBottomBar(QWidget *parent = nullptr);

    TBottomButton *DoItButton() const { return m_doIt; }
    TBottomButton *ApplyButton() const { return m_apply; }
    TBottomButton *CloseButton() const { return m_close; }

    /// Captions and hints of the three buttons.
    void SetupButtons();
    /// Places the visible buttons from the right edge leftwards, 3 pixels apart.
    void ArrangeButtons();

    void setVisible(bool visible) override;

    std::function<void(TBottomBar *sender)> OnShow;
    std::function<void(TBottomBar *sender)> OnHide;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TBottomButton *m_doIt;
    TBottomButton *m_apply;
    TBottomButton *m_close;
};

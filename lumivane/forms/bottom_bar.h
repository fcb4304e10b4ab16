#pragma once
// TBottomBar: a panel along the bottom edge of a window with the big "Do It", "Apply" and
// "Close" buttons. The window gives the first two their actions when the bar shows; hiding the
// bar takes the actions away again.

#include <QFrame>
#include <QPointer>
#include <QPushButton>

#include <functional>

class QAction;
class TDatabus;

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

    /// The bus whose work style keeps the bar's visibility (`Style.BottomBar.Visible`): a bar
    /// of a bus writes every change of its visibility there, outside ApplyStyle.
    TDatabus *DataBus() const { return m_bus; }
    void SetDataBus(TDatabus *bus) { m_bus = bus; }
    /// In a floating window only: the bar shows or hides as the bus's style says; a bar that
    /// stays shown raises OnShow again (its buttons are bound anew).
    void ApplyStyle();
    /// The bar's window floats (is a top-level window of its own); a window hosted in another
    /// says so through FloatingQuery.
    bool IsFloating() const;
    std::function<bool()> FloatingQuery;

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
    void StoreVisibility(bool visible);

    TDatabus *m_bus = nullptr;
    int m_updates = 0;
    TBottomButton *m_doIt;
    TBottomButton *m_apply;
    TBottomButton *m_close;
};

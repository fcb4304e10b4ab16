#pragma once
// TInetMenuItem: a square, picture-only item at the right end of the main menu bar, for notices
// such as an available update. It carries a keyboard shortcut and shows a hint of its own after
// the cursor has rested on it (THintTimer), since menu bars show no tool tips.

#include <QAction>
#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include <functional>

class QMenuBar;
class TInetMenuItem;

/// The delayed hint of a menu-bar item: Tick shows it when the cursor rests on the item's
/// picture, the next Tick hides it again.
class THintTimer : public QTimer {
public:
    explicit THintTimer(TInetMenuItem *owner);
    ~THintTimer() override;

    QString Hint;
    /// Shows the hint below the cursor, once per cursor position; then the hide pause runs.
    void ShowHint();
    void HideHint();
    void Tick();
    /// The hint window; null before the first hint.
    QLabel *HintWindow() const { return m_window; }
    bool HintShowing() const;

private:
    TInetMenuItem *m_owner;
    QPointer<QLabel> m_window;
    QPoint m_last{-2147483647, -2147483647};
};

class TInetMenuItem : public QToolButton {
public:
    /// An invisible item at the right end of the menu bar: click runs on a click and on the
    /// shortcut (bound to window), the hint is hintText, two blanks and the shortcut text.
    TInetMenuItem(QMenuBar *menuBar, std::function<void()> click, QWidget *window,
                  const QString &shortcutText, const QString &hintText);
    ~TInetMenuItem() override;

    /// The item's command: its shortcut works only while the item shows.
    QAction *Action() const { return m_action; }
    /// The hint without the shortcut part is Hint() up to the two blanks.
    QString Hint() const { return m_hint; }
    void SetPicture(const QPixmap &picture);

    /// The click: the hint goes away, then the handler runs (the clicking flag is set
    /// meanwhile, also when it fails).
    void Click();
    void ShowItem();
    void HideItem();
    bool IsShown() const { return m_shown; }
    /// Shown, not being clicked, and the cursor on the item's square.
    bool IsCursorOnIcon() const;
    bool IsPointOnIcon(const QPoint &globalPos) const;
    /// True starts the hint timer (with a hint and unless it runs); false hides the hint.
    void SetHintActive(bool active);
    THintTimer *HintTimer() const { return m_timer; }

    void BeginUpdate() { ++m_updates; }
    void EndUpdate();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QMenuBar *m_menuBar;
    QAction *m_action;
    std::function<void()> m_click;
    QString m_hint;
    QPixmap m_picture;
    THintTimer *m_timer = nullptr;
    int m_updates = 0;
    bool m_clicking = false;
    bool m_shown = false;
};

/// How far the visible part of a cursor reaches below its hot spot: mask rows are opaque where
/// a bit is set; the last such row from the top, counted from 1, minus the hot spot's y. A
/// cursor without a mask gives the fallback.
int VisibleCursorHeight(const QImage &mask, int hotSpotY, int fallback);

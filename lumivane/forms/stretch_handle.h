#pragma once
// TStretchHandle lets the user move and resize one control at run time: a transparent window
// laid over the control, two pixels larger on every side, with eight handle squares. Dragging
// inside moves the control, dragging a square resizes it, arrow keys nudge it, Enter or "Post"
// accepts and Escape or "Cancel" restores the starting bounds (and the parent scroll area's
// positions). TBaseScroller is the flat scroll area that picture editors and object views
// build on.

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QScrollArea>
#include <QWidget>
#include <functional>

class QMenu;
class QRubberBand;

class TStretchHandle : public QWidget {
public:
    explicit TStretchHandle(QWidget *parent = nullptr);
    ~TStretchHandle() override;

    /// Lays the handle over the control (a handle already attached lets go first).
    void Attach(QWidget *control, bool fixedHeight);
    /// Lets go of the control (without posting); returns it.
    QWidget *Detach();
    /// Accepts: OnPost, then detach.
    void Post();
    /// Restores the starting bounds and scroll positions: detach, OnCancel.
    void Cancel();
    bool IsAttached() const { return m_control != nullptr; }
    QWidget *Control() const { return m_control; }
    bool FixedHeight() const { return m_fixedHeight; }
    int GridX() const { return m_gridX; }
    int GridY() const { return m_gridY; }
    void SetGridX(int value) { m_gridX = std::max(1, value); }
    void SetGridY(int value) { m_gridY = std::max(1, value); }
    /// 0 move, 1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right, 5 top, 6 left, 7 bottom,
    /// 8 right.
    int DragMode() const { return m_dragMode; }
    bool Dragging() const { return m_dragging; }
    /// The drag outline in the parent's coordinates (null when none is drawn).
    QRect Outline() const { return m_outline; }
    QColor CurrentColor() const { return m_currentColor; }
    QColor PrimaryColor() const { return m_primaryColor; }
    QColor SecondaryColor() const { return m_secondaryColor; }
    QMenu *Menu() const { return m_menu; }
    /// Moves the handle; the control follows (keeping its height when fixed).
    void SetHandleBounds(const QRect &bounds);
    /// The mode that a point of the handle starts (0 when another handle shares the parent).
    int DetectMode(const QPoint &point) const;

    std::function<void(QWidget *)> OnPost;
    std::function<void(QWidget *)> OnCancel;
    std::function<void(QWidget *)> OnChange;

protected:
    virtual void Changed(QWidget *control = nullptr);
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QPoint Snap(QPoint point, bool limit) const;
    QRect BoundsFor(int mode, QPoint point) const;
    void DrawOutline(const QRect &bounds);
    QList<TStretchHandle *> Siblings() const;
    void SetColor(const QColor &color);

    QPoint m_savedScroll;
    bool m_hasSavedScroll = false;
    QPoint m_dragStart;
    int m_dragMode = 0;
    bool m_dragging = false;
    bool m_fixedHeight = false;
    QRect m_outline;
    QRect m_startBounds;
    QColor m_currentColor;
    QColor m_primaryColor{0, 0, 0};
    QColor m_secondaryColor{0x80, 0x80, 0x80};
    int m_gridX = 1;
    int m_gridY = 1;
    QPointer<QWidget> m_control;
    QMenu *m_menu;
    QRubberBand *m_band = nullptr;
    bool m_destroying = false;
};

class TBaseScroller : public QScrollArea {
public:
    explicit TBaseScroller(QWidget *parent = nullptr);
    /// Vertical and then horizontal position 0.
    void ScrollHome();
    void SetScrollBarsVisible(bool value);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
};

/// The scroll area that holds the widget as its content, or null.
QScrollArea *ScrollAreaOf(QWidget *parent);

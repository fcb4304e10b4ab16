#pragma once
// Small drawing parts of the picture views: a child widget that lets the mouse through
// (TControlMark), a balloon hint with a tail pointing at a spot (TBubble), and a thumbnail that
// keeps its picture's aspect ratio (TRefImage).

#include "lumivane/forms/stretch_handle.h"
#include "lumivane/forms/vci_controls.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QMouseEvent;
class QPaintEvent;

/// A child widget that draws what its owner paints and is transparent for the mouse.
class TControlMark : public QWidget {
public:
    explicit TControlMark(QWidget *parent);
    std::function<void(QPainter &painter)> OnPaint;

protected:
    void paintEvent(QPaintEvent *event) override;
};

/// Where a balloon goes for a spot and the size of its text.
struct TBubbleLayout {
    QRect Window; // in the parent's coordinates
    QRect Body;   // in the window's coordinates
    QPoint Tip;   // the tail's tip, in the window's coordinates
    bool Below = false;
    bool TailLeft = false;
};
inline constexpr int kBubbleShadow = 3;
inline constexpr int kBubbleTail = 20;
/// The round corner of a rectangle: a quarter of its smaller side above 43, else 11.
int BubbleCorner(const QRect &rect);
/// The balloon pointing at (x, y) for a text measured textSize: below the spot when the spot is
/// nearer the top than the balloon is high, its tail on the left when the spot is nearer the
/// left than the balloon is wide.
TBubbleLayout LayoutBubble(QPoint at, QSize textSize);

/// A balloon hint drawn in a window over the parent.
class TBubble {
public:
    explicit TBubble(QWidget *parent);
    ~TBubble();

    /// Shows text in a balloon whose tail points at (x, y) of the parent.
    void Show(int x, int y, const QString &text);
    void Hide();
    const TBubbleLayout &Layout() const { return m_layout; }
    TControlMark *Window() const { return m_window; }
    QString Text() const { return m_text; }
    /// Draws the balloon into its window.
    void Paint(QPainter &painter) const;

private:
    QWidget *m_parent;
    QPointer<TControlMark> m_window;
    int m_maxTextWidth;
    QString m_text;
    TBubbleLayout m_layout;
};

/// A thumbnail: the picture stretched into a box whose longer side is 75 pixels.
class TRefImage : public QWidget {
public:
    explicit TRefImage(QWidget *parent = nullptr);

    static constexpr int kMaxSide = 75;
    /// The thumbnail's size for a picture of the given size.
    static QSize ThumbnailSize(QSize picture);

    const QImage &Picture() const { return m_picture; }
    /// Takes the picture's aspect ratio, keeping the position.
    void SetPicture(const QImage &picture);
    /// The widget a mouse down gives the focus to.
    void SetView(QWidget *view) { m_view = view; }
    TDoubleUp *DoubleUp() { return &m_doubleUp; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage m_picture;
    QPointer<QWidget> m_view;
    TDoubleUp m_doubleUp;
};

/// The scroll area of the VCI view: no border, white, and a notification after every scroll.
class TVCIScroller : public TBaseScroller {
public:
    explicit TVCIScroller(QWidget *parent = nullptr);
    std::function<void(TVCIScroller *scroller)> OnScroll;

protected:
    void scrollContentsBy(int dx, int dy) override;
};

/// Where a scroller goes for a point of its overview: the point scaled by the ratios (toward
/// zero) less the scroller's size, each kept within its bar's range.
QPoint GuideScrollPosition(QPoint at, double ratioX, double ratioY, QSize scroller, QSize range);

/// The overview thumbnail: pressing and dragging on it scrolls the scroller to the spot, with a
/// cross hair following the mouse.
class TImageGuide : public TRefImage {
public:
    explicit TImageGuide(QWidget *parent = nullptr);
    void SetScroller(TVCIScroller *scroller) { m_scroller = scroller; }
    TVCIScroller *Scroller() const { return m_scroller; }
    bool Dragging() const { return m_dragging; }
    /// The cross hair's spot while the mouse is down; null when none shows.
    QPoint CrossHair() const { return m_crossShown ? m_cross : QPoint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool IsReady() const { return !Picture().isNull() && m_scroller; }
    void MoveTo(QPoint at);
    void SetCross(QPoint at);

    QPointer<TVCIScroller> m_scroller;
    double m_ratioX = 0;
    double m_ratioY = 0;
    bool m_dragging = false;
    bool m_crossShown = false;
    QPoint m_cross;
};

/*
 * Draws a balloon hint over a parent widget, shows pictures as thumbnails and lets a thumbnail
 * steer a scroll area. For a hint, TBubble::Show measures the text, gets the geometry from
 * LayoutBubble and stores both, because Paint reads them later, when the mark widget calls back
 * through OnPaint. For scrolling, a press on TImageGuide fixes the ratio between thumbnail and
 * contents, and the moves that follow reuse it until the release. MoveTo only sets the scroll
 * bars; TVCIScroller answers their change by calling OnScroll.
 */
#include "lumivane/forms/bubble.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>

TControlMark::TControlMark(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TControlMark::paintEvent(QPaintEvent *)
{
    if (!OnPaint) return;
    QPainter painter(this);
    OnPaint(painter);
}

// ---------------------------------------------------------------------------------------------

int BubbleCorner(const QRect &rect)
{
    const int side = std::min(rect.width(), rect.height());
    // The two cases meet without a jump: a smaller side of 44 gives 44 / 4 = 11, one of 48 gives
    // 12.
    return side > 43 ? side / 4 : 11;
}

TBubbleLayout LayoutBubble(QPoint at, QSize textSize)
{
    TBubbleLayout layout;
    // Example: a text of 80x20 at (100, 30) gives a window of 100x60. 30 < 60 puts it below the
    // spot, 100 < 100 fails, so the tail is on the right. The body is 97x37 from y = 20, the inset
    // 11 / 2 + 3 = 8, the tip (89, 0) and the window's corner (11, 30), which brings the tip back
    // onto (100, 30).
    const int width = std::max(textSize.width() + 20, 60);
    const int height = textSize.height() + 40;
    layout.Below = at.y() < height;
    layout.TailLeft = at.x() < width;
    // Left, top, right and bottom of the body (right and bottom exclusive).
    const int right = width - kBubbleShadow;
    const int top = layout.Below ? kBubbleTail : 0;
    const int bottom = layout.Below ? height - kBubbleShadow : height - kBubbleTail;
    layout.Body = QRect(0, top, right, bottom - top);
    const int inset = BubbleCorner(layout.Body) / 2 + kBubbleShadow;
    layout.Tip = QPoint(layout.TailLeft ? inset : right - inset,
                        layout.Below ? 0 : bottom + kBubbleTail - 1);
    layout.Window =
        QRect(at.x() - layout.Tip.x(), layout.Below ? at.y() : at.y() - height, width, height);
    return layout;
}

TBubble::TBubble(QWidget *parent)
    : m_parent(parent), m_window(new TControlMark(parent)),
      m_maxTextWidth((QGuiApplication::primaryScreen()
                          ? QGuiApplication::primaryScreen()->geometry().width()
                          : 1024) /
                     3)
{
    m_window->hide();
    // The callback keeps a plain this; the destructor deletes the window, so the callback does not
    // outlive the balloon.
    m_window->OnPaint = [this](QPainter &painter) { Paint(painter); };
}

TBubble::~TBubble()
{
    // The parent owns the window as a Qt child and may have destroyed it already; the QPointer is
    // null then and the delete does nothing.
    delete m_window.data();
}

void TBubble::Show(int x, int y, const QString &text)
{
    // The parent is repainted at once, not through a queued update, so the old balloon is gone
    // before the window takes its new place.
    if (m_window->isVisible()) {
        m_window->hide();
        m_parent->repaint();
    }
    m_text = text;
    // The rectangle's width sets where lines wrap; its zero height does not limit the result,
    // which grows with the number of lines.
    const QRect measured = QFontMetrics(m_window->font())
                               .boundingRect(QRect(0, 0, m_maxTextWidth, 0),
                                             Qt::AlignHCenter | Qt::TextWordWrap, text);
    m_layout = LayoutBubble(QPoint(x, y), measured.size());
    m_window->setGeometry(m_layout.Window);
    m_window->show();
    m_window->raise();
}

void TBubble::Hide()
{
    m_window->hide();
}

void TBubble::Paint(QPainter &painter) const
{
    const QRect body = m_layout.Body;
    const QRect shadow = body.translated(kBubbleShadow, kBubbleShadow);
    const QColor fill = QColor(0xFF, 0xFF, 0xE1); // the info background
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::gray);
    // The corner value is the full width of the rounding, while Qt wants a radius, hence the half.
    // The rectangle loses a pixel on each far side because a 1 pixel outline is drawn that much
    // beyond it.
    const auto round = [&](const QRect &r) {
        const double c = BubbleCorner(r) / 2.0;
        painter.drawRoundedRect(r.adjusted(0, 0, -1, -1), c, c);
    };
    round(shadow);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(fill);
    round(body);
    const QPoint tip = m_layout.Tip;
    // The tail's base is 20 pixels wide and starts or ends straight above or below the tip, so one
    // edge of the tail is vertical. b is the body's first row when the balloon is below the spot,
    // else its last row.
    const int a = m_layout.TailLeft ? tip.x() : tip.x() - kBubbleTail;
    const int b = m_layout.Below ? kBubbleTail : tip.y() - kBubbleTail;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::gray);
    // The tail's shadow is a sliver reaching 3 pixels past the right end of the base; it is
    // painted before the tail.
    const QPoint thin[3] = {QPoint(a + kBubbleTail, b), QPoint(a + kBubbleTail + 3, b), tip};
    painter.drawPolygon(thin, 3);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(fill);
    const QPoint tail[3] = {QPoint(a, b), QPoint(a + kBubbleTail, b), tip};
    painter.drawPolygon(tail, 3);
    // Paints over the outline between tail and body so that the two look like one shape; the end
    // points stay black.
    painter.setPen(fill);
    painter.drawLine(a + 1, b, a + kBubbleTail - 1, b);
    painter.setPen(Qt::black);
    painter.drawText(body, Qt::AlignCenter | Qt::TextWordWrap, m_text);
}

// ---------------------------------------------------------------------------------------------

TRefImage::TRefImage(QWidget *parent) : QWidget(parent), m_doubleUp(this)
{
    resize(kMaxSide, kMaxSide);
}

QSize TRefImage::ThumbnailSize(QSize picture)
{
    // An empty picture divides by its zero height: it gets no width, so nothing shows.
    if (picture.width() > picture.height())
        return {kMaxSide, std::max(0, ShapeMulDiv(picture.height(), kMaxSide, picture.width()))};
    // The taller or square case: a 200x300 picture becomes 50x75, a square one 75x75.
    return {std::max(0, ShapeMulDiv(picture.width(), kMaxSide, picture.height())), kMaxSide};
}

void TRefImage::SetPicture(const QImage &picture)
{
    m_picture = picture;
    resize(ThumbnailSize(picture.size()));
    // A picture with the same thumbnail size as the last one causes no resize, so the repaint has
    // to be asked for.
    update();
}

void TRefImage::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), m_picture);
}

void TRefImage::mousePressEvent(QMouseEvent *event)
{
    if (m_view && m_view->isEnabled() && m_view->isVisible() &&
        m_view->focusPolicy() != Qt::NoFocus)
        m_view->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void TRefImage::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The double click only arms the helper; the release that follows it passes on the position.
    m_doubleUp.Arm();
    QWidget::mouseDoubleClickEvent(event);
}

void TRefImage::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    m_doubleUp.MouseUp(at.x(), at.y());
}

// ---------------------------------------------------------------------------------------------

TVCIScroller::TVCIScroller(QWidget *parent) : TBaseScroller(parent)
{
    setFrameShape(QFrame::NoFrame);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
}

void TVCIScroller::scrollContentsBy(int dx, int dy)
{
    // The base class goes first, so that OnScroll's receiver finds the scroll already carried out.
    TBaseScroller::scrollContentsBy(dx, dy);
    if (OnScroll) OnScroll(this);
}

QPoint GuideScrollPosition(QPoint at, double ratioX, double ratioY, QSize scroller, QSize range)
{
    // Example: contents 1000 wide in a viewport of 200 give a bar range of 800, and on a 75 pixel
    // thumbnail a ratio of 13.33. A point at x = 37 gives 493 - 200 = 293, one at 75 gives 800,
    // and one at 10 gives -67, raised to 0. The inner max keeps the clamp's bounds in order for a
    // negative range.
    const int x = int(std::trunc(at.x() * ratioX)) - scroller.width();
    const int y = int(std::trunc(at.y() * ratioY)) - scroller.height();
    return {std::clamp(x, 0, std::max(0, range.width())),
            std::clamp(y, 0, std::max(0, range.height()))};
}

TImageGuide::TImageGuide(QWidget *parent) : TRefImage(parent) {}

void TImageGuide::MoveTo(QPoint at)
{
    if (!IsReady()) return;
    QScrollBar *h = m_scroller->horizontalScrollBar();
    QScrollBar *v = m_scroller->verticalScrollBar();
    const QPoint to = GuideScrollPosition(at, m_ratioX, m_ratioY, m_scroller->viewport()->size(),
                                          QSize(h->maximum(), v->maximum()));
    h->setValue(to.x());
    v->setValue(to.y());
}

void TImageGuide::SetCross(QPoint at)
{
    // On a 75 pixel side the cross stays within 2 to 72, also when the mouse is dragged outside.
    // The max keeps the bounds in order on a very small thumbnail.
    m_cross = QPoint(std::clamp(at.x(), 2, std::max(2, width() - 3)),
                     std::clamp(at.y(), 2, std::max(2, height() - 3)));
    m_crossShown = true;
    update();
}

void TImageGuide::mousePressEvent(QMouseEvent *event)
{
    TRefImage::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !IsReady() || width() <= 0 || height() <= 0) return;
    m_dragging = true;
    const QSize viewport = m_scroller->viewport()->size();
    // Range plus viewport is the full extent of the contents. The ratios are taken here once for
    // the whole drag; the size check above keeps the divisions from a zero side.
    m_ratioX = double(m_scroller->horizontalScrollBar()->maximum() + viewport.width()) / width();
    m_ratioY = double(m_scroller->verticalScrollBar()->maximum() + viewport.height()) / height();
    const QPoint at = event->position().toPoint();
    MoveTo(at);
    SetCross(at);
}

void TImageGuide::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    if (m_crossShown) SetCross(at);
    if (m_dragging) MoveTo(at);
}

void TImageGuide::mouseReleaseEvent(QMouseEvent *event)
{
    // The state is cleared before the base class handles the release, so whatever that sets off
    // finds the drag ended.
    m_dragging = false;
    m_crossShown = false;
    update();
    TRefImage::mouseReleaseEvent(event);
}

void TImageGuide::paintEvent(QPaintEvent *event)
{
    TRefImage::paintEvent(event);
    if (!m_crossShown) return;
    QPainter painter(this);
    // With a black pen this mode inverts the pixels underneath, so the cross shows on light and
    // dark pictures alike.
    painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.drawLine(m_cross.x(), 0, m_cross.x(), height());
    painter.drawLine(0, m_cross.y(), width(), m_cross.y());
}

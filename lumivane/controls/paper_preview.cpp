/*
 * Paints a sheet of paper with its border and drop shadow, and holds a set of looks that can be
 * handed to such a sheet. The frame and the content share one off-screen image, each with its own
 * drawn flag. Setters clear flags and ask for a repaint; the paint event then has UpdateBitmap
 * redraw what is stale, frame before content, and copies the image to the screen. A resize
 * replaces the image, so both parts are drawn anew. Sizes are set for the paper, and the widget's
 * own size follows from them.
 */
#include "lumivane/controls/paper_preview.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPalette>

namespace {

QColor ButtonShadow()
{
    return QApplication::palette().color(QPalette::Dark);
}

} // namespace

TPaperPreviewOptions::TPaperPreviewOptions() : m_shadowColor(ButtonShadow()) {}

// Keeps an equal value from firing OnChange, so assigning the same look twice notifies nobody the
// second time.
template <class T>
void TPaperPreviewOptions::Store(T &field, const T &value)
{
    if (field == value) return;
    field = value;
    if (OnChange) OnChange();
}

void TPaperPreviewOptions::SetPaperColor(const QColor &value)
{
    Store(m_paperColor, value);
}

void TPaperPreviewOptions::SetBorderColor(const QColor &value)
{
    Store(m_borderColor, value);
}

void TPaperPreviewOptions::SetBorderWidth(int value)
{
    // Clamped before the comparison, so -4 over a stored 0 counts as no change.
    Store(m_borderWidth, std::max(0, value));
}

void TPaperPreviewOptions::SetShadowColor(const QColor &value)
{
    Store(m_shadowColor, value);
}

void TPaperPreviewOptions::SetShadowWidth(int value)
{
    Store(m_shadowWidth, std::max(0, value));
}

void TPaperPreviewOptions::SetCursor(Qt::CursorShape value)
{
    Store(m_cursor, value);
}

void TPaperPreviewOptions::SetHandCursor(Qt::CursorShape value)
{
    Store(m_handCursor, value);
}

void TPaperPreviewOptions::SetGrabCursor(Qt::CursorShape value)
{
    Store(m_grabCursor, value);
}

void TPaperPreviewOptions::SetPopupMenu(QMenu *value)
{
    // Store cannot take this field: it is a QPointer and the value a plain pointer, so the
    // template would deduce two types.
    if (m_popupMenu == value) return;
    m_popupMenu = value;
    if (OnChange) OnChange();
}

void TPaperPreviewOptions::Assign(const TPaperPreviewOptions &source)
{
    // Each differing value fires OnChange by itself, so one call can notify up to nine times.
    SetPaperColor(source.PaperColor());
    SetBorderColor(source.BorderColor());
    SetBorderWidth(source.BorderWidth());
    SetShadowColor(source.ShadowColor());
    SetShadowWidth(source.ShadowWidth());
    SetCursor(source.Cursor());
    SetHandCursor(source.HandCursor());
    SetGrabCursor(source.GrabCursor());
    SetPopupMenu(source.PopupMenu());
}

void TPaperPreviewOptions::AssignTo(TPaperPreview &view) const
{
    view.SetPaperColor(m_paperColor);
    view.SetBorderColor(m_borderColor);
    view.SetBorderSize(m_borderWidth);
    view.SetShadowColor(m_shadowColor);
    view.SetShadowSize(m_shadowWidth);
    view.setCursor(m_cursor);
    view.SetPopupMenu(m_popupMenu);
}

TPaperPreview::TPaperPreview(QWidget *parent) : QWidget(parent), m_shadowColor(ButtonShadow())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // With the default border of 1 and shadow of 3 the widget becomes 110 x 153.
    SetPaperSize(105, 148);
}

int TPaperPreview::PaperWidth() const
{
    return width() - 2 * m_borderSize - m_shadowSize;
}

int TPaperPreview::PaperHeight() const
{
    return height() - 2 * m_borderSize - m_shadowSize;
}

void TPaperPreview::SetPaperWidth(int value)
{
    SetPaperSize(value, PaperHeight());
}

void TPaperPreview::SetPaperHeight(int value)
{
    SetPaperSize(PaperWidth(), value);
}

void TPaperPreview::SetPaperSize(int width, int height)
{
    const int frame = 2 * m_borderSize + m_shadowSize;
    resize(std::max(0, width) + frame, std::max(0, height) + frame);
}

// Expects the new border or shadow to be stored already and gets the paper's size from the old
// ones: at width 110, border 1 to 2 with shadow 3 gives 110 - 5 = 105, then 105 + 7 = 112.
void TPaperPreview::ResizeKeepingPaper(int oldBorder, int oldShadow)
{
    const int oldFrame = 2 * oldBorder + oldShadow;
    SetPaperSize(width() - oldFrame, height() - oldFrame);
    m_frameDrawn = false;
    update();
}

void TPaperPreview::SetPaperColor(const QColor &value)
{
    if (m_paperColor == value) return;
    m_paperColor = value;
    m_frameDrawn = false;
    Refresh();
}

void TPaperPreview::SetBorderColor(const QColor &value)
{
    if (m_borderColor == value) return;
    m_borderColor = value;
    m_frameDrawn = false;
    Refresh();
}

void TPaperPreview::SetBorderSize(int value)
{
    value = std::max(0, value);
    if (m_borderSize == value) return;
    const int old = m_borderSize;
    m_borderSize = value;
    ResizeKeepingPaper(old, m_shadowSize);
}

void TPaperPreview::SetShadowColor(const QColor &value)
{
    if (m_shadowColor == value) return;
    m_shadowColor = value;
    m_frameDrawn = false;
    Refresh();
}

void TPaperPreview::SetShadowSize(int value)
{
    value = std::max(0, value);
    if (m_shadowSize == value) return;
    const int old = m_shadowSize;
    m_shadowSize = value;
    ResizeKeepingPaper(m_borderSize, old);
}

void TPaperPreview::SetPopupMenu(QMenu *menu)
{
    m_popupMenu = menu;
}

QRect TPaperPreview::GetPageRect() const
{
    // QRect's second corner is inclusive, hence the - 1: width 110 gives x from 1 to 105, the 105
    // pixels of paper.
    return QRect(QPoint(m_borderSize, m_borderSize),
                 QPoint(width() - m_borderSize - m_shadowSize - 1,
                        height() - m_borderSize - m_shadowSize - 1));
}

void TPaperPreview::Refresh()
{
    m_pageDrawn = false;
    update();
}

void TPaperPreview::DrawFrame()
{
    QPainter painter(&m_bitmap);
    const int w = width();
    const int h = height();
    if (m_borderSize > 0) {
        // The pen lies inside the rectangle (0, 0, w - shadow, h - shadow).
        const int half = m_borderSize / 2;
        QPen pen(m_borderColor, m_borderSize);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on its path, so the path runs half a border in: border 3 starts at
        // 1.5 and covers 0 to 3.
        const QRectF frame(half + (m_borderSize % 2 ? 0.5 : 0.0),
                           half + (m_borderSize % 2 ? 0.5 : 0.0), w - m_shadowSize - m_borderSize,
                           h - m_shadowSize - m_borderSize);
        painter.drawRect(frame);
    }
    if (m_shadowSize > 0) {
        const QColor background = palette().color(QPalette::Window);
        painter.fillRect(QRect(QPoint(w - m_shadowSize, m_shadowSize), QPoint(w - 1, h - 1)),
                         m_shadowColor);
        painter.fillRect(QRect(QPoint(m_shadowSize, h - m_shadowSize), QPoint(w - 1, h - 1)),
                         m_shadowColor);
        // The shadow lies down and to the right, so these two corners stay uncovered; a new QImage
        // holds undefined pixels there until filled.
        painter.fillRect(QRect(w - m_shadowSize, 0, m_shadowSize, m_shadowSize), background);
        painter.fillRect(QRect(0, h - m_shadowSize, m_shadowSize, m_shadowSize), background);
    }
    m_frameDrawn = true;
    m_pageDrawn = false;
}

void TPaperPreview::UpdateBitmap()
{
    if (!m_bitmapValid) return;
    if (!m_frameDrawn) DrawFrame();
    if (!m_pageDrawn) {
        QPainter painter(&m_bitmap);
        const QRect page = GetPageRect();
        // Keeps what OnPaint draws off the border and the shadow.
        painter.setClipRect(page);
        painter.fillRect(page, m_paperColor);
        if (OnPaint) OnPaint(this, painter, page);
        m_pageDrawn = true;
    }
}

void TPaperPreview::paintEvent(QPaintEvent *)
{
    if (!m_bitmapValid) return;
    UpdateBitmap();
    QPainter screen(this);
    screen.drawImage(0, 0, m_bitmap);
}

void TPaperPreview::resizeEvent(QResizeEvent *)
{
    QImage bitmap(size(), QImage::Format_RGB32);
    // An empty widget gives a null image yet counts as valid; a failed allocation keeps the old
    // image and stops painting.
    m_bitmapValid = !bitmap.isNull() || size().isEmpty();
    if (m_bitmapValid) {
        m_bitmap = std::move(bitmap);
        m_frameDrawn = false;
    }
    if (OnResize) OnResize();
}

void TPaperPreview::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_popupMenu) {
        m_popupMenu->popup(event->globalPos());
        event->accept();
        return;
    }
    // Reached also when the menu was deleted elsewhere, as the QPointer is then null.
    QWidget::contextMenuEvent(event);
}

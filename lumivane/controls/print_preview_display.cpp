// How a print preview shows its current page: the page view inside the scroll area, zoom,
// scrolling, keys, wheel and the dragged page, annotations and attached thumbnail views.

#include "lumivane/controls/print_preview.h"

#include "lumivane/controls/text_printing.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <cmath>

namespace {

// Qt reports wheel turns in eighths of a degree, so the usual 15 degree notch arrives as 120.
constexpr int kWheelNotch = 120;

} // namespace

TPrintPreview::TPrintPreview(QWidget *parent) : QScrollArea(parent), m_font(QStringLiteral("Arial"))
{
    m_font.setPointSize(8);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    // UpdateLayout sizes the page view itself; a resizable widget would be stretched to the
    // viewport instead.
    setWidgetResizable(false);
    setAlignment(Qt::AlignCenter);
    m_pageView = new TPaperPreview;
    m_pageView->setFocusPolicy(Qt::NoFocus);
    m_pageView->OnPaint = [this](TPaperPreview *sender, QPainter &canvas, const QRect &rect) {
        PaintPage(sender, canvas, rect);
    };
    m_pageView->installEventFilter(this);
    // From here the scroll area owns the page view and deletes it, so the destructor has no delete
    // for it.
    setWidget(m_pageView);
    // With no pages there is nothing to show; PagesChanged shows the view when the first page
    // arrives.
    m_pageView->hide();
    m_pages.OnChange = [this] { PagesChanged(); };
    m_pages.OnCurrentChange = [this](int index) { PageContentChanged(index); };
    // Border and shadow sizes are part of the page view's size, so a changed option needs a new
    // layout as well as a repaint.
    m_paperView.OnChange = [this] {
        ApplyPaperView();
        UpdateLayout();
    };
    ApplyPaperView();
    UpdatePixelSize();
}

// The page view is a child widget and outlives this class's members: it is deleted only in the
// base class destructor. Its callbacks and the event filter are therefore cut first, so that
// nothing calls back into a half-destroyed preview.
TPrintPreview::~TPrintPreview()
{
    m_destroying = true;
    m_pages.OnChange = nullptr;
    m_pages.OnCurrentChange = nullptr;
    m_pageView->OnPaint = nullptr;
    m_pageView->removeEventFilter(this);
    // An open canvas on the printer means a job broken off in the middle; it is aborted before the
    // painter is ended.
    if (m_canvas && m_printerActive) ProgramPrinter()->abort();
    m_canvas.reset();
    if (!m_autoFormName.isEmpty()) DeletePrinterForm(m_autoFormName);
}

void TPrintPreview::ApplyPaperView()
{
    m_paperView.AssignTo(*m_pageView);
}

int TPrintPreview::ScrollBarExtent() const
{
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

// ---- Layout and zoom ------------------------------------------------------------------------

QSize TPrintPreview::PageViewSize(QSize available)
{
    // The border counts on both sides, the shadow once: a border of 1 and a shadow of 3 give 5
    // pixels in each direction.
    const int frame = 2 * m_pageView->BorderSize() + m_pageView->ShadowSize();
    const int pixelW = std::max(1, PagePixelWidth());
    const int pixelH = std::max(1, PagePixelHeight());
    QSize sheet;
    TZoomMode mode = m_zoomMode;
    // Whole page becomes a fit to the tighter side. For a sheet of ratio 1.41, a window 600 wide
    // and 1000 high (1.67) is fitted by width, one 800 wide and 600 high (0.75) by height.
    if (mode == zmWholePage)
        mode = double(available.height()) / std::max(1, available.width()) > double(pixelH) / pixelW
                   ? zmPageWidth
                   : zmPageHeight;
    switch (mode) {
        case zmFree:
            sheet = QSize(MulDiv(pixelW, m_zoom, 100), MulDiv(pixelH, m_zoom, 100));
            break;
        case zmPageWidth:
            sheet.setWidth(std::max(1, available.width() - frame));
            sheet.setHeight(MulDiv(sheet.width(), pixelH, pixelW));
            break;
        default:
            sheet.setHeight(std::max(1, available.height() - frame));
            sheet.setWidth(MulDiv(sheet.height(), pixelW, pixelH));
            break;
    }
    // In the fitted modes the zoom is a result, not an input: a sheet 842 pixels high for a page
    // of 1123 gives 75. UpdateLayout relies on this side effect to notice a changed zoom, and the
    // last call decides when it measures twice.
    if (m_zoomMode != zmFree) m_zoom = int(std::lround(sheet.height() * 100.0 / pixelH));
    return sheet + QSize(frame, frame);
}

// Measures the page without scroll bars, then again with the room the needed bars leave, resizes
// the page view and restores the scroll position. It does nothing while the list is empty, so
// PagesChanged has to call it for the first page.
void TPrintPreview::UpdateLayout()
{
    if (m_pages.Count() == 0) return;
    const int oldZoom = m_zoom;
    QScrollBar *hbar = horizontalScrollBar();
    QScrollBar *vbar = verticalScrollBar();
    const bool keep = m_zoomKeepsPosition && m_pageView->isVisible();
    // Positions are kept as shares of the scroll range, because the range changes with the zoom:
    // 300 of 600 becomes 500 of 1000. A bar without a range counts as 0.
    const double hShare = hbar->maximum() > 0 ? double(hbar->value()) / hbar->maximum() : 0.0;
    const double vShare = vbar->maximum() > 0 ? double(vbar->value()) / vbar->maximum() : 0.0;

    // The room without scroll bars; a bar is taken off only when the page needs it.
    QSize available = maximumViewportSize();
    QSize size = PageViewSize(available);
    m_canScrollHorz = available.width() < size.width();
    m_canScrollVert = available.height() < size.height();
    const int extent = ScrollBarExtent();
    // One bar can make the other necessary. With 800 x 600 available, a bar of 16 and a page of
    // 820 x 590, the horizontal bar leaves a height of 584, so the vertical bar is needed too and
    // the width drops to 784.
    if (m_canScrollHorz) {
        available.rheight() -= extent;
        m_canScrollVert = size.height() > available.height();
        if (m_canScrollVert) available.rwidth() -= extent;
        size = PageViewSize(available);
    } else if (m_canScrollVert) {
        available.rwidth() -= extent;
        m_canScrollHorz = size.width() > available.width();
        if (m_canScrollHorz) available.rheight() -= extent;
        size = PageViewSize(available);
    }
    // The resize must come before the scroll values are set, since the shares are applied to the
    // new maximum of each bar.
    m_pageView->resize(size);
    if (keep) {
        if (m_canScrollHorz) hbar->setValue(int(std::lround(hShare * hbar->maximum())));
        if (m_canScrollVert) vbar->setValue(int(std::lround(vShare * vbar->maximum())));
    }
    // A new layout ends a drag in progress; the cursor chosen next replaces the grabbing one.
    m_panning = false;
    m_pageView->setCursor(m_canScrollHorz || m_canScrollVert ? m_paperView.HandCursor()
                                                             : m_paperView.Cursor());
    m_pageView->Refresh();
    // This reports zooms that come from fitting, for example after a window resize. SetZoom has
    // already stored its value before the layout starts, so it has to report for itself.
    if (m_zoom != oldZoom && OnZoomChange) OnZoomChange();
}

void TPrintPreview::SetZoom(int percent)
{
    percent = std::clamp(percent, m_zoomMin, m_zoomMax);
    // The same percentage still goes on when a fitted mode is active, because setting a zoom also
    // switches to zmFree.
    if (percent == m_zoom && m_zoomMode == zmFree) return;
    const int old = m_zoom;
    m_zoom = percent;
    m_zoomMode = zmFree;
    // The layout does not report a zoom set here; this does, once.
    const auto report = std::move(OnZoomChange);
    OnZoomChange = nullptr;
    UpdateLayout();
    OnZoomChange = report;
    // When the page view has no valid bitmap at the new size, the former percentage is laid out
    // again and OnZoomChange is not called.
    if (!m_pageView->BitmapValid()) {
        m_zoom = old;
        UpdateLayout();
        return;
    }
    if (m_zoom != old && OnZoomChange) OnZoomChange();
}

// A fitted mode takes its percentage from the layout; a switch to zmFree keeps the percentage last
// in use.
void TPrintPreview::SetZoomMode(TZoomMode mode)
{
    if (mode == m_zoomMode) return;
    m_zoomMode = mode;
    UpdateLayout();
}

// The fitted modes follow the window's size; with zmFree the percentage stays and only the need
// for scroll bars is worked out anew.
void TPrintPreview::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    UpdateLayout();
}

// ---- Current page, page list and painting ----------------------------------------------------

void TPrintPreview::RefreshPageView()
{
    m_pageView->Refresh();
}

void TPrintPreview::SetCurrentPage(int pageNo)
{
    if (m_pages.Count() == 0) return;
    // Callers may pass a page beyond either end, as the paging keys and the wheel do; at the first
    // or last page the next test then makes the call do nothing.
    pageNo = std::clamp(pageNo, 1, m_pages.Count());
    if (pageNo == m_currentPage) return;
    m_currentPage = pageNo;
    // The annotation is recorded before the refresh, since PaintPage replays whatever picture is
    // stored.
    UpdateAnnotation(pageNo);
    RefreshPageView();
    for (IThumbnailView *view : m_thumbnails) view->UpdateThumbnails(false);
    if (OnChange) OnChange();
}

// Keeps m_currentPage at 0 for an empty list and within 1..Count otherwise. The first page becomes
// current by itself, pages added later leave the current one alone, and a list cut from 5 pages to
// 3 moves page 5 to page 3.
void TPrintPreview::PagesChanged()
{
    if (m_pages.Count() == 0) {
        m_currentPage = 0;
        m_pageView->hide();
    } else if (m_currentPage == 0) {
        m_currentPage = 1;
        m_pageView->show();
        UpdateLayout();
    } else if (m_currentPage > m_pages.Count()) {
        m_currentPage = m_pages.Count();
    }
    // With page 0 this only drops the old annotation.
    UpdateAnnotation(m_currentPage);
    RefreshPageView();
    for (IThumbnailView *view : m_thumbnails) view->UpdateThumbnails(true);
    if (OnChange) OnChange();
}

void TPrintPreview::PageContentChanged(int index)
{
    // The list counts from 0, m_currentPage from 1.
    if (index + 1 == m_currentPage) {
        UpdateAnnotation(m_currentPage);
        RefreshPageView();
    }
    for (IThumbnailView *view : m_thumbnails) view->RepaintThumbnail(index);
    if (OnChange) OnChange();
}

void TPrintPreview::PaintPage(TPaperPreview *, QPainter &canvas, const QRect &pageRect)
{
    if (m_currentPage < 1 || m_currentPage > m_pages.Count()) return;
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setRenderHint(QPainter::TextAntialiasing);
    PlayPage(canvas, m_pages.GetMetafile(m_currentPage - 1), pageRect, PageBounds().size());
    // The annotation is drawn in the same page units and into the same rectangle, so it lies over
    // the page at matching coordinates at every zoom.
    if (m_annotationPage) PlayPage(canvas, *m_annotationPage, pageRect, PageBounds().size());
}

// Records the annotation once per page or content change, so that repaints replay a picture
// instead of calling OnAnnotation again. The old picture goes first, even when no new one follows.
void TPrintPreview::UpdateAnnotation(int pageNo)
{
    m_annotationPage.reset();
    if (!m_annotation || pageNo <= 0 || !OnAnnotation) return;
    auto picture = std::make_unique<QPicture>();
    QPainter canvas;
    if (!canvas.begin(picture.get()))
        throw EOutOfMemory(QStringLiteral("Not enough memory to create a new page"));
    canvas.setFont(m_font);
    PrepareFont(canvas, m_units);
    try {
        OnAnnotation(pageNo, canvas);
    } catch (...) {
        canvas.end();
        throw;
    }
    // The picture is complete only once its painter has ended. It is stored after that, so a
    // handler that throws leaves no annotation behind.
    canvas.end();
    m_annotationPage = std::move(picture);
}

void TPrintPreview::SetAnnotation(bool value)
{
    if (value == m_annotation) return;
    m_annotation = value;
    UpdateAnnotation(m_currentPage);
    RefreshPageView();
}

// Null and views already attached are ignored. The preview keeps a bare pointer, so a view must be
// detached before it is destroyed.
void TPrintPreview::AttachThumbnailView(IThumbnailView *view)
{
    if (view && std::find(m_thumbnails.begin(), m_thumbnails.end(), view) == m_thumbnails.end())
        m_thumbnails.push_back(view);
}

void TPrintPreview::DetachThumbnailView(IThumbnailView *view)
{
    m_thumbnails.erase(std::remove(m_thumbnails.begin(), m_thumbnails.end(), view),
                       m_thumbnails.end());
}

// ---- Keys, wheel and the dragged page -------------------------------------------------------

void TPrintPreview::keyPressEvent(QKeyEvent *event)
{
    // The keypad flag is masked out so that arrows and paging keys on the numeric pad count as
    // plain; the zoom keys below read it from the event again.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = mods == Qt::NoModifier;
    const bool shift = mods == Qt::ShiftModifier;
    const bool ctrl = mods == Qt::ControlModifier;
    QScrollBar *h = horizontalScrollBar();
    QScrollBar *v = verticalScrollBar();
    const QSize client = viewport()->size();
    bool done = true;
    switch (event->key()) {
        case Qt::Key_Home:
            if (plain)
                h->setValue(0);
            else if (ctrl)
                v->setValue(0);
            else
                done = false;
            break;
        case Qt::Key_End:
            if (plain)
                h->setValue(h->maximum());
            else if (ctrl)
                v->setValue(v->maximum());
            else
                done = false;
            break;
        case Qt::Key_Left:
        case Qt::Key_Right: {
            const int sign = event->key() == Qt::Key_Left ? -1 : 1;
            // Plain moves by one scroll step, Shift by a single pixel, Ctrl by the width of the
            // viewport.
            if (plain || shift || ctrl)
                h->setValue(h->value() + sign * (plain   ? h->singleStep()
                                                 : shift ? 1
                                                         : client.width()));
            else
                done = false;
            break;
        }
        case Qt::Key_Up:
        case Qt::Key_Down: {
            const int sign = event->key() == Qt::Key_Up ? -1 : 1;
            if (plain || shift || ctrl)
                v->setValue(v->value() + sign * (plain   ? v->singleStep()
                                                 : shift ? 1
                                                         : client.height()));
            else
                done = false;
            break;
        }
        case Qt::Key_PageDown:
            if (plain)
                SetCurrentPage(m_currentPage + 1);
            else if (ctrl)
                SetCurrentPage(TotalPages());
            else
                done = false;
            break;
        case Qt::Key_PageUp:
            if (plain)
                SetCurrentPage(m_currentPage - 1);
            else if (ctrl)
                SetCurrentPage(1);
            else
                done = false;
            break;
        case Qt::Key_Plus:
        case Qt::Key_Minus:
            // Only the keypad's plus and minus zoom; those of the main keyboard go on to the base
            // class.
            if (plain && (event->modifiers() & Qt::KeypadModifier))
                SetZoom(m_zoom + (event->key() == Qt::Key_Plus ? m_zoomStep : -m_zoomStep));
            else
                done = false;
            break;
        default:
            done = false;
    }
    if (done)
        event->accept();
    else
        QScrollArea::keyPressEvent(event);
}

void TPrintPreview::wheelEvent(QWheelEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool middle = event->buttons() & Qt::MiddleButton;
    enum { None, Scroll, Zoom, Page } action = None;
    // A held middle button turns pages whatever the modifiers are, so it is tested before them.
    if (middle || mods == Qt::ShiftModifier)
        action = Page;
    else if (mods == Qt::NoModifier)
        action = Scroll;
    else if (mods == Qt::ControlModifier)
        action = Zoom;
    if (action == None) {
        // Other modifier combinations are left to the parent widget and do not add to m_wheelRest.
        event->ignore();
        return;
    }
    event->accept();
    // Fine wheels send parts of a notch, which add up across events: three turns of 50 make 150,
    // which is one step and a rest of 30.
    m_wheelRest += event->angleDelta().y();
    while (std::abs(m_wheelRest) >= kWheelNotch) {
        // A negative delta is a turn toward the user.
        const bool towardUser = m_wheelRest < 0;
        m_wheelRest += towardUser ? kWheelNotch : -kWheelNotch;
        switch (action) {
            case Scroll: {
                QScrollBar *v = verticalScrollBar();
                v->setValue(v->value() + (towardUser ? v->singleStep() : -v->singleStep()));
                break;
            }
            case Zoom:
                SetZoom(m_zoom + (towardUser ? -m_zoomStep : m_zoomStep));
                break;
            case Page:
                SetCurrentPage(m_currentPage + (towardUser ? 1 : -1));
                break;
            case None:
                break;
        }
    }
}

bool TPrintPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_pageView) return QScrollArea::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // The page view takes no focus itself, so a click on it gives the focus to the
            // preview, where the keys are handled.
            if (isEnabled()) setFocus(Qt::MouseFocusReason);
            if (mouse->button() == Qt::LeftButton && (m_canScrollHorz || m_canScrollVert)) {
                m_panning = true;
                m_pageView->setCursor(m_paperView.GrabCursor());
                // Global coordinates are needed because the page view moves under the mouse while
                // it is scrolled.
                m_panFrom = mouse->globalPosition().toPoint();
            }
            break;
        }
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (m_panning && (mouse->buttons() & Qt::LeftButton)) {
                const QPoint at = mouse->globalPosition().toPoint();
                // The movement is taken since the last event, and the bars go the opposite way so
                // that the page follows the hand: 10 pixels to the right lower the horizontal
                // value by 10.
                const QPoint moved = at - m_panFrom;
                m_panFrom = at;
                if (m_canScrollHorz)
                    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - moved.x());
                if (m_canScrollVert)
                    verticalScrollBar()->setValue(verticalScrollBar()->value() - moved.y());
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            if (m_panning) {
                m_panning = false;
                m_pageView->setCursor(m_paperView.HandCursor());
            }
            break;
        default:
            break;
    }
    // The events must still reach the base class: QScrollArea filters its widget too and adjusts
    // the scroll bars when the widget is resized, which UpdateLayout depends on.
    return QScrollArea::eventFilter(watched, event);
}

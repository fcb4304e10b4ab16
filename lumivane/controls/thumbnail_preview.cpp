/*
 * Keeps one small page widget and one number label per page of a print preview, laid out in rows
 * or columns on a scrolled sheet. Changes of preview, zoom, margin, orientation, font or room lead
 * to UpdateThumbnails, which creates, places and frees the thumbnails and then moves the marker to
 * the preview's current page. Clicks and keys don't move the marker themselves: they set the
 * preview's current page, and the marker follows at the next UpdateThumbnails. The "tag" property
 * on each widget carries its page number from the thumbnail to the painting and click code.
 */
#include "lumivane/controls/thumbnail_preview.h"

#include "platform/gui/guarded.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kWheelNotch = 120;
// The scroll bars keep no margin around a rectangle scrolled into view.
constexpr int kScrollMargin = 0;

// Counts by dividing by ten: 120 goes to 12 and then 1, giving 3 digits; 0 gives 1, so a label has
// room for at least one digit.
int DecimalDigits(int value)
{
    int digits = 1;
    for (value = std::abs(value); value >= 10; value /= 10) ++digits;
    return digits;
}

/// Moves one scroll bar so that the span near..far (content coordinates) is in view.
void ScrollSpanIntoView(QScrollBar *bar, int near, int far, int client)
{
    const int start = bar->value();
    // A near edge out of view is handled first. Otherwise the bar moves just far enough to show
    // the far edge: at position 0 with 100 pixels of room, the span 80..130 scrolls to 30. A span
    // larger than the room is aligned at its near edge, so its start stays visible.
    if (near - kScrollMargin < start) {
        bar->setValue(near - kScrollMargin);
    } else if (far + kScrollMargin > start + client) {
        if (far - near + 2 * kScrollMargin > client)
            bar->setValue(near - kScrollMargin);
        else
            bar->setValue(far + kScrollMargin - client);
    }
}

} // namespace

// ---- TThumbnail ------------------------------------------------------------------------------

TThumbnail::TThumbnail(TThumbnailPreview *view, int pageNo) : m_pageNo(pageNo)
{
    m_pageView = new TPaperPreview(view->m_sheet);
    // PaintThumbnail and ThumbnailClicked read the page number back from this property, so both
    // widgets need it.
    m_pageView->setProperty("tag", pageNo);
    m_pageView->setFocusPolicy(Qt::NoFocus);
    view->m_paperView.AssignTo(*m_pageView);
    m_pageView->OnPaint = [view](TPaperPreview *sender, QPainter &canvas, const QRect &rect) {
        view->PaintThumbnail(sender, canvas, rect);
    };
    // Presses land on the page view or the label, not on the scroll area; the filter brings both
    // to the view's eventFilter.
    m_pageView->installEventFilter(view);

    m_pageLabel = new QLabel(QString::number(pageNo), view->m_sheet);
    m_pageLabel->setProperty("tag", pageNo);
    m_pageLabel->setAlignment(Qt::AlignCenter);
    m_pageLabel->setTextFormat(Qt::PlainText);
    m_pageLabel->setAutoFillBackground(false);
    m_pageLabel->setAttribute(Qt::WA_TranslucentBackground);
    m_pageLabel->installEventFilter(view);
    m_pageView->show();
    m_pageLabel->show();
}

TThumbnail::~TThumbnail()
{
    // Both are QPointers, so a widget that Qt has already deleted along with the sheet reads as
    // null here and isn't deleted twice.
    delete m_pageLabel.data();
    delete m_pageView.data();
}

// ---- TThumbnailPreview -----------------------------------------------------------------------

TThumbnailPreview::TThumbnailPreview(QWidget *parent) : QScrollArea(parent), m_sheet(new QWidget)
{
    setFocusPolicy(Qt::StrongFocus);
    setWidgetResizable(false);
    setWidget(m_sheet);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_paperView.OnChange = [this] { PaperViewChanged(); };
}

TThumbnailPreview::~TThumbnailPreview()
{
    // Cleared before the preview is let go, so that an option change during teardown can't start a
    // new layout. Setting a null preview then detaches this view and frees the thumbnails while
    // the sheet still exists.
    m_paperView.OnChange = nullptr;
    SetPrintPreview(nullptr);
}

void TThumbnailPreview::SetPrintPreview(TPrintPreview *preview)
{
    if (preview == m_preview) return;
    if (m_preview) {
        // Without this, the later destruction of the old preview would run PreviewDestroyed and
        // drop the newly attached one.
        disconnect(m_previewGone);
        m_preview->DetachThumbnailView(this);
    }
    m_preview = preview;
    if (preview) {
        m_previewGone = connect(preview, &QObject::destroyed, this, [this] { PreviewDestroyed(); });
        preview->AttachThumbnailView(this);
    }
    UpdateThumbnails(true);
}

void TThumbnailPreview::PreviewDestroyed()
{
    // The preview is gone already: nothing to detach from.
    m_preview = nullptr;
    UpdateThumbnails(true);
}

void TThumbnailPreview::SetZoom(int value)
{
    if (value == m_zoom) return;
    m_zoom = value;
    UpdateThumbnails(true);
}

void TThumbnailPreview::SetMargin(int value)
{
    // Clamping before the comparison means that a repeated value out of range, such as 300 twice,
    // lays out just once.
    value = std::clamp(value, 0, 255);
    if (value == m_margin) return;
    m_margin = value;
    UpdateThumbnails(true);
}

void TThumbnailPreview::SetMarkerColor(const QColor &value)
{
    if (value == m_markerColor) return;
    m_markerColor = value;
    if (m_current && m_current->PageView()) m_current->PageView()->Refresh();
}

void TThumbnailPreview::SetOrientation(TScrollBarKind value)
{
    if (value == m_orientation) return;
    m_orientation = value;
    UpdateThumbnails(true);
}

void TThumbnailPreview::PaperViewChanged()
{
    if (!m_preview) return;
    // Each sheet holds its own copy of the options. The layout has to follow, because border and
    // shadow widths are part of the cell size.
    for (const auto &thumbnail : m_thumbnails)
        if (thumbnail->PageView()) m_paperView.AssignTo(*thumbnail->PageView());
    UpdateThumbnails(true);
}

int TThumbnailPreview::MaxCharWidth() const
{
    return QFontMetrics(font()).maxWidth();
}

int TThumbnailPreview::CharHeight() const
{
    const QFontMetrics metrics(font());
    return metrics.height() + metrics.leading();
}

TThumbnailLayout TThumbnailPreview::GetThumbnailLayout() const
{
    TThumbnailLayout layout;
    if (!m_preview) return layout;
    // The border counts on both sides, the shadow once. A page 800 pixels wide at zoom 10 with
    // border 1 and shadow 3 gets a sheet of 80 + 5 = 85 pixels.
    const int frame = 2 * m_paperView.BorderWidth() + m_paperView.ShadowWidth();
    const QSize sheet(MulDiv(m_preview->PagePixelWidth(), m_zoom, 100) + frame,
                      MulDiv(m_preview->PagePixelHeight(), m_zoom, 100) + frame);
    // Every label gets the width of the highest page number in the widest character, so all cells
    // are equal: 120 pages reserve three characters even under page 1.
    const QSize label(DecimalDigits(m_preview->TotalPages()) * MaxCharWidth(), CharHeight());
    // The wider of sheet and label sets the cell width, and the narrower one is centred in it; the
    // label lies 2 pixels under the sheet.
    if (sheet.width() < label.width()) {
        layout.Label = QRect(QPoint(0, sheet.height() + 2), label);
        layout.Sheet = QRect(QPoint((label.width() - sheet.width()) / 2, 0), sheet);
        layout.Cell.setWidth(label.width());
    } else {
        layout.Sheet = QRect(QPoint(0, 0), sheet);
        layout.Label =
            QRect(QPoint((sheet.width() - label.width()) / 2, sheet.height() + 2), label);
        layout.Cell.setWidth(sheet.width());
    }
    layout.Cell.setHeight(sheet.height() + label.height() + 2);
    return layout;
}

void TThumbnailPreview::FreeThumbnails(size_t from)
{
    while (m_thumbnails.size() > from) {
        // The marker pointer doesn't own its thumbnail and must be cleared before the thumbnail is
        // freed.
        if (m_current == m_thumbnails.back().get()) m_current = nullptr;
        m_thumbnails.pop_back();
    }
}

void TThumbnailPreview::UpdateThumbnails(bool rebuild)
{
    // Changing scroll bar policies and resizing the sheet can send resize events that lead back
    // here. The flag stays set through OnChange as well, so an update requested from that handler
    // is ignored.
    if (m_updating) return;
    m_updating = true;
    // Resets the flag on every way out, including an exception from OnChange; otherwise later
    // updates would all return at once.
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_updating};

    const int total = m_preview ? m_preview->TotalPages() : 0;
    if (total > 0) {
        // Without rebuild the existing thumbnails keep their number and place, and only the marker
        // is brought up to date.
        if (rebuild) {
            const bool vertical = m_orientation == sbVertical;
            setHorizontalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
            setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
            const TThumbnailLayout cell = GetThumbnailLayout();
            // Showing or hiding a scroll bar changes the room; lay out again until it holds.
            for (int pass = 0; pass < 3; ++pass) {
                const QSize client = viewport()->size();
                int x = m_margin;
                int y = m_margin;
                QSize extent(client);
                for (int n = 1; n <= total; ++n) {
                    // Thumbnails that already exist are moved, not made anew, so further passes
                    // and later rebuilds keep the widgets.
                    if (size_t(n) > m_thumbnails.size())
                        m_thumbnails.push_back(std::make_unique<TThumbnail>(this, n));
                    TThumbnail &thumbnail = *m_thumbnails[size_t(n - 1)];
                    thumbnail.PageView()->setGeometry(cell.Sheet.translated(x, y));
                    thumbnail.PageLabel()->setGeometry(cell.Label.translated(x, y));
                    extent.setWidth(std::max(extent.width(), x + cell.Cell.width() + m_margin));
                    extent.setHeight(std::max(extent.height(), y + cell.Cell.height() + m_margin));
                    // A row ends where the next cell and its margin no longer fit, so that
                    // a row holds PerRow cells and Up and Down reach the cell above or below.
                    if (vertical) {
                        x += m_margin + cell.Cell.width();
                        // With margin 6, cell width 85 and 300 pixels of room the cells start at
                        // 6, 97 and 188; a fourth at 279 would need 370, so the row wraps after
                        // three. The PerRow formula below agrees: 294 / 91 = 3.
                        if (x + cell.Cell.width() + m_margin > client.width()) {
                            x = m_margin;
                            y += m_margin + cell.Cell.height();
                        }
                    } else {
                        y += m_margin + cell.Cell.height();
                        if (y + cell.Cell.height() + m_margin > client.height()) {
                            y = m_margin;
                            x += m_margin + cell.Cell.width();
                        }
                    }
                }
                if (vertical) {
                    m_perRow = m_margin < cell.Cell.width()
                                   ? (client.width() - m_margin) / (m_margin + cell.Cell.width())
                                   : 1;
                    m_perRow = std::max(1, m_perRow);
                    m_perColumn = total / m_perRow;
                    // The sheet is held to the room across the scroll direction, as the scroll bar
                    // on that side is switched off.
                    extent.setWidth(client.width());
                } else {
                    m_perColumn =
                        m_margin < cell.Cell.height()
                            ? (client.height() - m_margin) / (m_margin + cell.Cell.height())
                            : 1;
                    m_perColumn = std::max(1, m_perColumn);
                    m_perRow = total / m_perColumn;
                    extent.setHeight(client.height());
                }
                m_sheet->resize(extent);
                // The same room after resizing means that the layout fits. The limit of three
                // passes ends a case where a scroll bar keeps coming and going.
                if (viewport()->size() == client) break;
            }
            // Thumbnails beyond the last page go after the layout; if the marked one is among
            // them, m_current becomes null and the search below sets it again.
            FreeThumbnails(size_t(total));
        }
        TThumbnail *found = nullptr;
        for (auto it = m_thumbnails.rbegin(); it != m_thumbnails.rend(); ++it)
            if ((*it)->PageNo() == m_preview->CurrentPage()) {
                found = it->get();
                break;
            }
        // The same marked thumbnail means no scrolling and no OnChange, so a mere relayout leaves
        // the scroll position to the user.
        if (found != m_current) {
            if (m_current && m_current->PageView()) m_current->PageView()->Refresh();
            m_current = found;
            if (found) {
                const QRect area =
                    found->PageView()->geometry().united(found->PageLabel()->geometry());
                // Sheet and label come into view together, with one pixel to spare on each side.
                ScrollIntoView(area.adjusted(-1, -1, 1, 1));
                found->PageView()->Refresh();
            }
            viewport()->repaint();
            if (OnChange) OnChange();
        }
    } else if (!m_thumbnails.empty()) {
        m_perRow = 0;
        m_perColumn = 0;
        m_current = nullptr;
        FreeThumbnails(0);
    }
}

void TThumbnailPreview::RepaintThumbnail(int index)
{
    // The index counts from 0, unlike page numbers; -1 stands for all thumbnails, and other values
    // out of range are ignored.
    if (index >= 0 && index < ThumbnailCount()) {
        if (TPaperPreview *view = Thumbnail(index)->PageView()) view->Refresh();
    } else if (index == -1) {
        for (const auto &thumbnail : m_thumbnails)
            if (thumbnail->PageView()) thumbnail->PageView()->Refresh();
        viewport()->repaint();
    }
}

void TThumbnailPreview::ScrollIntoView(const QRect &rect)
{
    const QSize client = viewport()->size();
    // QRect's right and bottom are the last pixel inside, so 1 is added to get the end of the
    // span.
    ScrollSpanIntoView(horizontalScrollBar(), rect.left(), rect.right() + 1, client.width());
    ScrollSpanIntoView(verticalScrollBar(), rect.top(), rect.bottom() + 1, client.height());
}

void TThumbnailPreview::PaintThumbnail(TPaperPreview *sender, QPainter &canvas,
                                       const QRect &pageRect)
{
    if (!m_preview) return;
    const int pageNo = sender->property("tag").toInt();
    if (const QPicture *page = m_preview->GetPage(pageNo)) {
        canvas.setRenderHint(QPainter::Antialiasing);
        canvas.setRenderHint(QPainter::TextAntialiasing);
        PlayPage(canvas, *page, pageRect, m_preview->PageBounds().size());
    }
    if (m_current && m_current->PageView() == sender) {
        canvas.save();
        // Without antialiasing the one-pixel outline stays sharp. The rectangle shrinks by 1
        // because drawRect with such a pen covers one pixel more than its width and height.
        canvas.setRenderHint(QPainter::Antialiasing, false);
        canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
        canvas.setBrush(Qt::NoBrush);
        canvas.setPen(QPen(m_markerColor, 1));
        canvas.drawRect(pageRect.adjusted(0, 0, -1, -1));
        canvas.restore();
    }
}

void TThumbnailPreview::ThumbnailClicked(QObject *sender)
{
    if (!m_preview) return;
    m_preview->SetCurrentPage(sender->property("tag").toInt());
    if (focusPolicy() & Qt::TabFocus) setFocus(Qt::MouseFocusReason);
}

bool TThumbnailPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
        watched->property("tag").isValid() && watched->parent() == m_sheet) {
        RunGuarded([&] { ThumbnailClicked(watched); });
        return true;
    }
    return QScrollArea::eventFilter(watched, event);
}

void TThumbnailPreview::keyPressEvent(QKeyEvent *event)
{
    if (!m_preview) {
        QScrollArea::keyPressEvent(event);
        return;
    }
    // Arrow keys on the number pad carry this modifier and are to work like the others.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool vertical = m_orientation == sbVertical;
    const int current = m_preview->CurrentPage();
    int step = 0;
    int target = -1;
    if (mods == Qt::NoModifier) {
        // A step along the strip is one page, a step across it a whole row or column: with three
        // per row, Up on page 5 goes to 2 and Down to 8.
        switch (event->key()) {
            case Qt::Key_Left:
                step = vertical ? -1 : -m_perColumn;
                break;
            case Qt::Key_Right:
                step = vertical ? 1 : m_perColumn;
                break;
            case Qt::Key_Up:
                step = vertical ? -m_perRow : -1;
                break;
            case Qt::Key_Down:
                step = vertical ? m_perRow : 1;
                break;
            case Qt::Key_PageDown:
                step = 1;
                break;
            case Qt::Key_PageUp:
                step = -1;
                break;
            default:
                break;
        }
    } else if (mods == Qt::ControlModifier) {
        if (event->key() == Qt::Key_PageDown) target = m_preview->TotalPages();
        if (event->key() == Qt::Key_PageUp) target = 1;
    }
    if (step == 0 && target < 0) {
        QScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    RunGuarded([&] { m_preview->SetCurrentPage(target >= 0 ? target : current + step); });
}

void TThumbnailPreview::wheelEvent(QWheelEvent *event)
{
    event->accept();
    QScrollBar *bar = m_orientation == sbVertical ? verticalScrollBar() : horizontalScrollBar();
    // Fine wheels send parts of a notch, which add up here: three turns of 50 make 150, which
    // scrolls one step back and keeps 30 for the next event.
    m_wheelRest += event->angleDelta().y();
    while (std::abs(m_wheelRest) >= kWheelNotch) {
        // A negative delta is a turn toward the user: forward.
        const bool towardUser = m_wheelRest < 0;
        m_wheelRest += towardUser ? kWheelNotch : -kWheelNotch;
        bar->setValue(bar->value() + (towardUser ? bar->singleStep() : -bar->singleStep()));
    }
}

void TThumbnailPreview::resizeEvent(QResizeEvent *event)
{
    // The base class runs first, so that the layout reads the new size of the viewport.
    QScrollArea::resizeEvent(event);
    RunGuarded([&] { UpdateThumbnails(true); });
}

bool TThumbnailPreview::viewportEvent(QEvent *event)
{
    // A scroll bar that comes or goes changes the room without resizing the view.
    if (event->type() == QEvent::Resize && !m_updating) RunGuarded([&] { UpdateThumbnails(true); });
    return QScrollArea::viewportEvent(event);
}

void TThumbnailPreview::changeEvent(QEvent *event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) RunGuarded([&] { UpdateThumbnails(true); });
}

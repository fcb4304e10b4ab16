/*
 * Arranges bands, each a frame with a grip, a control and a chevron, in rows inside a bar. The
 * order of m_bands and the break flags define the rows; CoolBarLayout turns them into rectangles,
 * and Relayout applies these to the widgets and keeps them in m_rect. NeededHeight and DragBand
 * work from these stored rectangles, so FitHeight and DragBand lay out first. The setters change
 * one field and lay out again unless a BeginBandUpdate is open. Mouse and paint events of the
 * frames arrive through eventFilter, which turns a drag of the grip into a DragBand call.
 */
#include "platform/gui/cool_bar.h"

#include "platform/gui/guarded.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>

namespace {

// Vertical pixels between rows. DragBand counts this gap to the row above it.
constexpr int kRowGap = 2;
constexpr int kChevronWidth = 14;

} // namespace

// Pure computation without widgets. With a bar of 250 and two bands of width 100 and 80, both with
// minimum 30, the second is the filler and gets 250 - 100 = 150. With a bar of 120 the filler
// stops at 30, the total of 130 is 10 too much, and the first band shrinks to 90.
QList<QRect> CoolBarLayout(const QList<TCoolBandMetrics> &bands, int barWidth)
{
    // One rectangle per band, in band order. Hidden bands keep the empty default, so the indexes
    // match those of the input.
    QList<QRect> rects(bands.size());
    // The rows: runs of visible bands, each started by a breaking band or the first one.
    QList<QList<int>> rows;
    for (int i = 0; i < bands.size(); ++i) {
        if (!bands[i].Visible) continue;
        // A hidden band is skipped together with its break flag, so the next visible band does not
        // inherit the break.
        if (rows.isEmpty() || bands[i].Break) rows.append(QList<int>());
        rows.last().append(i);
    }
    int top = 0;
    for (const QList<int> &row : rows) {
        QList<int> widths;
        int height = 0;
        for (int i : row) {
            // Each width starts at or above its minimum, and the filler is held to the same bound
            // below. The shrinking step relies on this, since otherwise the amount to give could
            // be negative.
            widths.append(qMax(bands[i].MinWidth, bands[i].Width));
            height = qMax(height, bands[i].Height);
        }
        // The last band that is not fixed takes what is left of the row.
        int filler = int(row.size()) - 1;
        while (filler >= 0 && bands[row[filler]].Fixed) --filler;
        // In a row of fixed bands there is no filler, and space may stay free at the right.
        if (filler >= 0) {
            int used = 0;
            for (int k = 0; k < widths.size(); ++k)
                if (k != filler) used += widths[k];
            widths[filler] = qMax(bands[row[filler]].MinWidth, barWidth - used);
        }
        int total = 0;
        for (int w : widths) total += w;
        // Too narrow: the bands give way from the right, down to their minimum.
        int excess = total - barWidth;
        for (int k = int(widths.size()) - 1; k >= 0 && excess > 0; --k) {
            // Fixed bands give way here too. If all are at their minimum, some excess remains and
            // the row runs past the bar's edge.
            const int give = qMin(excess, widths[k] - bands[row[k]].MinWidth);
            widths[k] -= give;
            excess -= give;
        }
        int left = 0;
        for (int k = 0; k < row.size(); ++k) {
            rects[row[k]] = QRect(left, top, widths[k], height);
            left += widths[k];
        }
        // Rows are as high as their highest band: after a first row of height 24 the second starts
        // at 26.
        top += height + kRowGap;
    }
    return rects;
}

bool TCoolBand::ChevronShown() const
{
    // isHidden tells whether the chevron itself was hidden, so the answer also holds while the bar
    // is not yet on screen; isVisible would be false then.
    return m_chevron && !m_chevron->isHidden();
}

TCoolBar::TCoolBar(QWidget *parent) : QWidget(parent)
{
    // The fixed vertical policy makes a parent layout take the height from sizeHint, that is from
    // NeededHeight.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

TCoolBar::~TCoolBar() = default;

// The control must not be null. It becomes a child of the band's frame, and so passes into the
// bar's widget ownership.
TCoolBand *TCoolBar::AddBand(QWidget *control)
{
    auto band = std::make_unique<TCoolBand>();
    band->m_frame = new QWidget(this);
    band->m_frame->setObjectName(control->objectName() + QStringLiteral("Band"));
    // The frame is a plain QWidget; its painting and dragging are handled in the bar's
    // eventFilter.
    band->m_frame->installEventFilter(this);
    band->m_frame->setMouseTracking(false);
    band->m_control = control;
    control->setParent(band->m_frame);
    control->move(TCoolBand::kGripWidth, 0);
    // setParent hides a widget, so the control has to be shown again.
    control->show();
    band->m_chevron = new QToolButton(band->m_frame);
    band->m_chevron->setObjectName(QStringLiteral("Chevron"));
    band->m_chevron->setAutoRaise(true);
    band->m_chevron->setText(QStringLiteral("\u00BB"));
    band->m_chevron->hide();
    // The pointer stays valid when bands are reordered, because MoveBand moves the owning pointer
    // and not the band object.
    TCoolBand *raw = band.get();
    connect(band->m_chevron, &QToolButton::clicked, this, [this, raw] {
        if (OnChevron) RunGuarded([&] { OnChevron(raw); });
    });
    // Grip and chevron stay reachable however narrow the band gets, unless SetBandMinWidth sets
    // less.
    band->m_minWidth = TCoolBand::kGripWidth + kChevronWidth;
    band->m_frame->show();
    m_bands.push_back(std::move(band));
    LayoutSoon();
    return raw;
}

TCoolBand *TCoolBar::FindBand(const QWidget *control) const
{
    for (const auto &band : m_bands)
        if (band->m_control == control) return band.get();
    return nullptr;
}

int TCoolBar::IndexOf(const TCoolBand *band) const
{
    for (int i = 0; i < BandCount(); ++i)
        if (m_bands[i].get() == band) return i;
    return -1;
}

void TCoolBar::SetBandVisible(TCoolBand *band, bool visible)
{
    if (band->m_visible == visible) return;
    band->m_visible = visible;
    // The frame is hidden here because Relayout skips hidden bands and would leave it standing at
    // its old place.
    band->m_frame->setVisible(visible);
    LayoutSoon();
}

void TCoolBar::SetBandBreak(TCoolBand *band, bool value)
{
    if (band->m_break == value) return;
    band->m_break = value;
    LayoutSoon();
}

void TCoolBar::SetBandWidth(TCoolBand *band, int width)
{
    if (band->m_width == width) return;
    band->m_width = width;
    LayoutSoon();
}

void TCoolBar::SetBandMinWidth(TCoolBand *band, int width)
{
    if (band->m_minWidth == width) return;
    band->m_minWidth = width;
    LayoutSoon();
}

void TCoolBar::SetBandMinHeight(TCoolBand *band, int height)
{
    if (band->m_minHeight == height) return;
    band->m_minHeight = height;
    LayoutSoon();
}

void TCoolBar::SetBandIdealWidth(TCoolBand *band, int width)
{
    if (band->m_idealWidth == width) return;
    band->m_idealWidth = width;
    LayoutSoon();
}

void TCoolBar::SetBandFixedSize(TCoolBand *band, bool value)
{
    if (band->m_fixedSize == value) return;
    band->m_fixedSize = value;
    LayoutSoon();
}

void TCoolBar::SetBandText(TCoolBand *band, const QString &text)
{
    // The text enters neither the layout nor the grip's painting, so no relayout follows.
    band->m_text = text;
}

// The index is the band's place in the finished order: in A B C D, moving A to 2 gives B C A D.
// Hidden bands count, and out-of-range values are clamped. Break flags travel with their bands, so
// a caller that moves a row's first band must adjust them.
void TCoolBar::MoveBand(TCoolBand *band, int index)
{
    const int from = IndexOf(band);
    if (from < 0) return;
    index = qBound(0, index, BandCount() - 1);
    if (from == index) return;
    auto owned = std::move(m_bands[from]);
    m_bands.erase(m_bands.begin() + from);
    m_bands.insert(m_bands.begin() + index, std::move(owned));
    LayoutSoon();
}

void TCoolBar::BeginBandUpdate()
{
    // Calls nest; the layout waits for the outermost EndBandUpdate.
    ++m_updates;
}

void TCoolBar::EndBandUpdate()
{
    // An EndBandUpdate without a matching begin is ignored, which keeps the counter from going
    // below zero.
    if (m_updates > 0 && --m_updates == 0) Relayout();
}

void TCoolBar::LayoutSoon()
{
    // Outside an update block the layout happens at once, before the setter returns.
    if (m_updates > 0) return;
    Relayout();
}

// Does not look at the update counter: a resize, FitHeight and DragBand lay out even inside an
// update block. It must not resize the bar itself, since resizeEvent calls it.
void TCoolBar::Relayout()
{
    QList<TCoolBandMetrics> metrics;
    for (const auto &band : m_bands) {
        TCoolBandMetrics m;
        m.Visible = band->m_visible;
        m.Break = band->m_break;
        // Without a width of its own a band is as wide as its control wants.
        m.Width = band->m_width > 0 ? band->m_width
                                    : band->m_control->sizeHint().width() + TCoolBand::kGripWidth;
        m.MinWidth = band->m_minWidth;
        m.Fixed = band->m_fixedSize;
        m.Height = qMax(band->m_minHeight, band->m_control->sizeHint().height());
        metrics.append(m);
    }
    const QList<QRect> rects = CoolBarLayout(metrics, width());
    for (int i = 0; i < BandCount(); ++i) {
        TCoolBand *band = m_bands[i].get();
        // Stored for hidden bands as well, whose empty rectangle replaces the one from when they
        // were visible.
        band->m_rect = rects[i];
        if (!band->m_visible) continue;
        band->m_frame->setGeometry(rects[i]);
        const int room = rects[i].width() - TCoolBand::kGripWidth;
        const bool expands =
            band->m_control->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
        // A control that does not expand keeps at least its preferred width and is clipped by the
        // frame, instead of being squeezed.
        const int controlWidth = expands ? room : qMax(room, band->m_control->sizeHint().width());
        band->m_control->setGeometry(TCoolBand::kGripWidth, 0, controlWidth, rects[i].height());
        // An ideal width of 0xFFFF turns the chevron off. Otherwise it appears once the room
        // beside the grip falls below the ideal width.
        const bool chevron = band->m_idealWidth != 0xFFFF && room < band->m_idealWidth;
        band->m_chevron->setVisible(chevron);
        if (chevron) {
            band->m_chevron->setGeometry(rects[i].width() - kChevronWidth, 0, kChevronWidth,
                                         rects[i].height());
            // The chevron overlaps the right end of the control, so it has to be on top to be seen
            // and clicked.
            band->m_chevron->raise();
        }
    }
    // The rectangles may have changed the height that sizeHint reports, so the parent layout is
    // told to ask again.
    updateGeometry();
}

// Reflects the last Relayout. If the lowest row ends at 48, the answer is 52; without visible
// bands it is 0.
int TCoolBar::NeededHeight() const
{
    int bottom = 0;
    for (const auto &band : m_bands)
        if (band->m_visible && !band->m_rect.isEmpty())
            bottom = qMax(bottom, band->m_rect.y() + band->m_rect.height());
    return bottom > 0 ? bottom + 4 : 0;
}

void TCoolBar::FitHeight()
{
    Relayout();
    const int height = NeededHeight();
    // The minimum height is compared too, because the bar may happen to have the right height
    // without being fixed to it.
    if (height != this->height() || minimumHeight() != height) setFixedHeight(height);
}

// Counts rows by the same rule as CoolBarLayout, and the two must agree. A hidden or unknown band
// gives -1.
int TCoolBar::RowOf(const TCoolBand *band) const
{
    int row = -1;
    bool first = true;
    for (const auto &b : m_bands) {
        if (!b->m_visible) continue;
        if (first || b->m_break) ++row;
        first = false;
        if (b.get() == band) return row;
    }
    return -1;
}

// Both points are in the bar's coordinates. The drop's height picks the target row, and its
// horizontal position the place within it.
void TCoolBar::DragBand(TCoolBand *band, const QPoint &from, const QPoint &to)
{
    if (!band || !band->m_visible) return;
    // Brings m_rect up to date, since the rows and drop positions below are read from it.
    Relayout();
    // The rows as they stand, by their vertical extent.
    QList<QList<TCoolBand *>> rows;
    QList<QPair<int, int>> extents;
    bool first = true;
    for (const auto &b : m_bands) {
        if (!b->m_visible) continue;
        if (first || b->m_break) {
            rows.append(QList<TCoolBand *>());
            extents.append({b->m_rect.top(), b->m_rect.bottom()});
        }
        first = false;
        rows.last().append(b.get());
        extents.last().second = qMax(extents.last().second, b->m_rect.bottom());
    }
    const int source = RowOf(band);
    int target = int(rows.size()); // below the last row: a row of its own
    // No row covers a negative y, so a drop above the bar is sent to the first row here.
    if (to.y() < 0) target = 0;
    // The gap belongs to the row above: a row at 0 of height 24 has bottom 23 and takes y up to
    // 25, and the next starts at 26. No height between two rows is left out.
    for (int r = 0; r < rows.size(); ++r)
        if (to.y() >= extents[r].first && to.y() <= extents[r].second + kRowGap) target = r;
    if (target == source) {
        // Sideways within the row: the band before it takes the difference.
        const QList<TCoolBand *> &row = rows[source];
        const int at = int(row.indexOf(band));
        if (at > 0) {
            TCoolBand *before = row[at - 1];
            // Starts from the width on screen, since m_width may differ after filling or
            // shrinking. A neighbour shown 100 wide becomes 80 when the grip is dragged 20 to the
            // left, but not less than its minimum.
            before->m_width = qMax(before->m_minWidth, before->m_rect.width() + to.x() - from.x());
        }
    } else {
        // The band leaves its row; a band after it that was in its row now starts that row.
        const QList<TCoolBand *> &old = rows[source];
        const int at = int(old.indexOf(band));
        // Without this the rest of the row would join the row above it once its first band has
        // left.
        if (at == 0 && old.size() > 1) old[1]->m_break = true;
        if (target >= rows.size()) {
            band->m_break = true;
            MoveBand(band, BandCount() - 1);
        } else {
            // The copy shows the row before the move; the band itself is not in it, because target
            // and source differ here.
            QList<TCoolBand *> row = rows[target];
            TCoolBand *before = nullptr;
            for (TCoolBand *b : row)
                if (b != band && b->m_rect.center().x() > to.x()) {
                    before = b;
                    break;
                }
            const int own = IndexOf(band);
            if (before) {
                // When the band lands in front, it takes over the break and the old first band
                // gives it up; otherwise that one would open a row of its own.
                const bool startsRow = before == row.first();
                band->m_break = startsRow;
                if (startsRow) before->m_break = false;
                int index = IndexOf(before);
                // MoveBand removes the band before inserting it, which shifts later places down by
                // one. Dragging A before C in A B C: C is at 2, A comes from before it, so the
                // index is 1 and the order becomes B A C.
                if (own < index) --index;
                MoveBand(band, index);
            } else {
                band->m_break = false;
                // Past all band centres, the band goes behind the row's last one. Any row that
                // follows starts with a band whose break is set, so it stays separate.
                int index = IndexOf(row.last()) + 1;
                if (own < index) --index;
                MoveBand(band, index);
            }
        }
    }
    // Needed even after MoveBand, which returns without a layout when the place is unchanged
    // although break flags or widths were.
    Relayout();
    if (OnChange) OnChange();
}

QSize TCoolBar::sizeHint() const
{
    // Adds up all visible bands as if they stood in a single row; breaks are not considered.
    int width = 0;
    for (const auto &band : m_bands)
        if (band->m_visible)
            width += qMax(band->m_minWidth,
                          band->m_width > 0
                              ? band->m_width
                              : band->m_control->sizeHint().width() + TCoolBand::kGripWidth);
    return QSize(width, NeededHeight());
}

QSize TCoolBar::minimumSizeHint() const
{
    // Width 0 lets a parent make the bar narrower than its bands, which then shrink in
    // CoolBarLayout.
    return QSize(0, NeededHeight());
}

void TCoolBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Relayout();
}

// The band moves when the button is released; mouse moves in between pass through unhandled.
bool TCoolBar::eventFilter(QObject *watched, QEvent *event)
{
    TCoolBand *band = nullptr;
    for (const auto &b : m_bands)
        if (b->m_frame == watched) band = b.get();
    if (!band) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Paint: {
            // The grip: the style's tool bar handle left of the control.
            QPainter painter(band->m_frame);
            QStyleOption option;
            option.initFrom(band->m_frame);
            // Leaves two pixels free above and below, so a frame 24 high gets a handle of 20.
            option.rect = QRect(0, 2, TCoolBand::kGripWidth, band->m_frame->height() - 4);
            option.state |= QStyle::State_Horizontal;
            style()->drawPrimitive(QStyle::PE_IndicatorToolBarHandle, &option, &painter,
                                   band->m_frame);
            return false;
        }
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton || mouse->position().x() >= TCoolBand::kGripWidth)
                return false;
            m_dragged = band;
            // Mapped to the bar, the coordinate system that DragBand expects.
            m_dragFrom = band->m_frame->mapTo(this, mouse->position().toPoint());
            band->m_frame->setCursor(Qt::SizeAllCursor);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            // Ignores a release whose press was not on this band's grip.
            if (m_dragged != band) return false;
            auto *mouse = static_cast<QMouseEvent *>(event);
            // Cleared before DragBand runs, so no drag is pending any more when OnChange is
            // called.
            m_dragged = nullptr;
            band->m_frame->unsetCursor();
            const QPoint to = band->m_frame->mapTo(this, mouse->position().toPoint());
            RunGuarded([&] { DragBand(band, m_dragFrom, to); });
            return true;
        }
        default:
            return false;
    }
}

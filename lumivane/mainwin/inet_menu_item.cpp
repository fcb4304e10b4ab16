/*
 * Runs a picture button in the corner of the menu bar, together with the timer that drives its
 * hint. Entering the button starts the timer with the style's wake-up delay; the first tick shows
 * the hint if the cursor is still on the picture and restarts the same timer for the hide pause,
 * and the next tick hides it. Leaving, clicking or hiding the item stops the timer and removes the
 * hint. Mouse click and shortcut both end in Click, and the shown and clicking flags decide
 * whether a hint may appear.
 */
#include "lumivane/mainwin/inet_menu_item.h"

#include "platform/gui/guarded.h"

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QScopeGuard>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr int kHintMaxWidth = 100;
constexpr int kHintHidePauseMs = 2500;
constexpr int kSystemCursorHeight = 32;

int HintPauseMs()
{
    return QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay);
}

} // namespace

// The scan runs from the bottom row up, so the first set bit found is the lowest. With that bit in
// row 20 and a hot spot at y 3 the result is 20 + 1 - 3 = 18. A mask without a set bit gives the
// fallback too.
int VisibleCursorHeight(const QImage &mask, int hotSpotY, int fallback)
{
    if (mask.isNull()) return fallback;
    // A set bit of a bitmap reads dark (Qt's color1).
    for (int y = mask.height() - 1; y >= 0; --y)
        for (int x = 0; x < mask.width(); ++x)
            if (qGray(mask.pixel(x, y)) < 128) return y + 1 - hotSpotY;
    return fallback;
}

// ---- THintTimer ------------------------------------------------------------------------------

THintTimer::THintTimer(TInetMenuItem *owner) : QTimer(owner), m_owner(owner)
{
    setSingleShot(false);
    connect(this, &QTimer::timeout, this, [this] { RunGuarded([this] { Tick(); }); });
}

THintTimer::~THintTimer()
{
    // The label is created without a parent, so the timer owns it; before the first hint the
    // pointer is null and the delete does nothing.
    delete m_window;
}

bool THintTimer::HintShowing() const
{
    return m_window && m_window->isVisible();
}

void THintTimer::Tick()
{
    // One timer serves both the wait and the hide pause. Stopping first means that it runs on only
    // if ShowHint starts it again.
    stop();
    if (HintShowing()) {
        m_window->hide();
        return;
    }
    if (m_owner->IsCursorOnIcon()) ShowHint();
}

void THintTimer::ShowHint()
{
    const QPoint pos = QCursor::pos();
    // A cursor that has not moved since the last hint gets no second one, and the timer then stays
    // stopped. The far-off start value of m_last lets the first hint through.
    if (Hint.isEmpty() || pos == m_last) return;
    m_last = pos;
    if (!m_window) {
        m_window = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        m_window->setObjectName(QStringLiteral("InetItemHint"));
        m_window->setWordWrap(true);
        m_window->setMargin(2);
    }
    m_window->setPalette(QToolTip::palette());
    m_window->setAutoFillBackground(true);
    m_window->setText(Hint);
    // The text wraps at the hint width; a longer word widens it.
    int widest = kHintMaxWidth;
    for (const QString &word : Hint.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = std::max(widest, m_window->fontMetrics().horizontalAdvance(word) + 8);
    // A wrapping label left to size itself takes a narrow width: it gets the hint width (or
    // the one line's, when shorter) and the height its text needs there.
    const int width = std::min(widest, m_window->fontMetrics().horizontalAdvance(Hint) +
                                           2 * m_window->margin() + 8);
    // With the longest word 130 wide, widest is 138. A one-line hint of 60 gets min(100, 60 + 4 +
    // 8) = 72, so short hints are not padded to the full width.
    m_window->resize(width, m_window->heightForWidth(width));
    const QCursor cursor = m_owner->cursor();
    const QImage mask = cursor.mask().isNull() ? QImage() : cursor.mask().toImage();
    const int below = VisibleCursorHeight(mask, cursor.hotSpot().y(), kSystemCursorHeight);
    m_window->move(pos + QPoint(0, below));
    // The interval still holds the wake-up delay here; it must change before the restart, or the
    // hint would hide after the wrong time.
    setInterval(kHintHidePauseMs);
    start();
    m_window->show();
}

void THintTimer::HideHint()
{
    if (m_window) m_window->hide();
}

// ---- TInetMenuItem ---------------------------------------------------------------------------

TInetMenuItem::TInetMenuItem(QMenuBar *menuBar, std::function<void()> click, QWidget *window,
                             const QString &shortcutText, const QString &hintText)
    : QToolButton(menuBar), m_menuBar(menuBar), m_click(std::move(click))
{
    setObjectName(QStringLiteral("InetMenuItem"));
    setText(QStringLiteral("x"));
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_hint = hintText + QStringLiteral("  ") + shortcutText;
    // The shortcut lives in the window, so it works with the menu closed.
    m_action = new QAction(QStringLiteral("x"), window);
    m_action->setObjectName(QStringLiteral("InetMenuItemCommand"));
    m_action->setShortcut(QKeySequence::fromString(shortcutText));
    m_action->setShortcutContext(Qt::WindowShortcut);
    m_action->setToolTip(m_hint);
    m_action->setStatusTip(m_hint);
    m_action->setEnabled(false);
    m_action->setVisible(false);
    // A window shortcut fires only for an action attached to a widget, hence the addAction. Until
    // ShowItem enables the action, the key does nothing.
    window->addAction(m_action);
    connect(m_action, &QAction::triggered, this, [this] { RunGuarded([this] { Click(); }); });
    connect(this, &QToolButton::clicked, this, [this] { RunGuarded([this] { Click(); }); });
    hide();
}

TInetMenuItem::~TInetMenuItem() = default;

void TInetMenuItem::SetPicture(const QPixmap &picture)
{
    m_picture = picture;
    setIcon(picture);
    m_action->setIcon(picture);
    update();
}

void TInetMenuItem::Click()
{
    m_clicking = true;
    // Without the reset after a throwing handler, IsPointOnIcon would stay false and no further
    // hint would show.
    const auto done = qScopeGuard([this] { m_clicking = false; });
    SetHintActive(false);
    if (m_click) m_click();
}

void TInetMenuItem::ShowItem()
{
    // paintEvent draws nothing while the update count is above zero, so the steps up to EndUpdate
    // end in one repaint.
    BeginUpdate();
    m_shown = true;
    m_menuBar->setCornerWidget(this, Qt::TopRightCorner);
    show();
    m_action->setVisible(true);
    m_action->setEnabled(true);
    EndUpdate();
    m_menuBar->adjustSize();
    m_menuBar->update();
}

void TInetMenuItem::HideItem()
{
    m_shown = false;
    SetHintActive(false);
    m_action->setEnabled(false);
    m_action->setVisible(false);
    hide();
}

void TInetMenuItem::EndUpdate()
{
    // Pairs nest: after two BeginUpdate calls only the second EndUpdate repaints. A surplus
    // EndUpdate leaves the count at zero.
    if (m_updates > 0 && --m_updates == 0) update();
}

bool TInetMenuItem::IsCursorOnIcon() const
{
    return IsPointOnIcon(QCursor::pos());
}

bool TInetMenuItem::IsPointOnIcon(const QPoint &globalPos) const
{
    if (!m_shown || m_clicking || !isVisible()) return false;
    // The square has the item's height as its side and starts at the left edge: at height 22 and
    // width 30, x offsets 0 to 21 count and 25 does not.
    const QRect square(mapToGlobal(QPoint(0, 0)), QSize(height(), height()));
    return square.contains(globalPos);
}

void TInetMenuItem::SetHintActive(bool active)
{
    if (!active) {
        if (m_timer) {
            m_timer->stop();
            m_timer->HideHint();
        }
        return;
    }
    // A running timer is left alone, so entering again neither restarts the wait nor shortens the
    // hide pause.
    if (m_hint.isEmpty() || (m_timer && m_timer->isActive())) return;
    if (!m_timer) m_timer = new THintTimer(this);
    m_timer->Hint = m_hint;
    // Set on each start, because ShowHint leaves the hide pause in the interval.
    m_timer->setInterval(HintPauseMs());
    m_timer->start();
}

QSize TInetMenuItem::sizeHint() const
{
    // The bar's own size hint asks its corner widget (this item): the height is worked out from
    // the bar's font and margins instead.
    int side = 20;
    if (m_menuBar) {
        const int margin =
            m_menuBar->style()->pixelMetric(QStyle::PM_MenuBarVMargin, nullptr, m_menuBar);
        // A font height of 16 and a margin of 2 give 16 + 4 + 4 = 24; the lower bound of 16
        // applies to very small fonts.
        side = m_menuBar->fontMetrics().height() + 2 * margin + 4;
    }
    side = std::max(16, side);
    return {side, side};
}

void TInetMenuItem::paintEvent(QPaintEvent *event)
{
    if (m_updates > 0) return;
    if (m_picture.isNull()) {
        QToolButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // At height 24 a square picture is scaled to 22 by 22, leaving one pixel above and below.
    const QPixmap shown = m_picture.scaled(QSize(height() - 2, height() - 2), Qt::KeepAspectRatio,
                                           Qt::SmoothTransformation);
    painter.drawPixmap(QPoint((width() - shown.width()) / 2, 1), shown);
}

void TInetMenuItem::enterEvent(QEnterEvent *event)
{
    QToolButton::enterEvent(event);
    SetHintActive(true);
}

void TInetMenuItem::leaveEvent(QEvent *event)
{
    QToolButton::leaveEvent(event);
    SetHintActive(false);
}

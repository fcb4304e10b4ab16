/*
 * Paints a text label by hand and keeps an indexed row of status bar panels. The label's setters
 * skip unchanged values, then measure, register the accelerator or repaint as the property
 * requires. Measuring and painting both go through DoDrawText, so the size is taken from the same
 * text and flags that are drawn. The accelerator found in the text is grabbed as a shortcut, whose
 * event moves the focus.
 */
#include "lumivane/controls/labels_status.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeySequence>
#include <QPainter>
#include <QShortcutEvent>

// ---- TMyLabel ------------------------------------------------------------------------------------

TMyLabel::TMyLabel(QWidget *parent) : QWidget(parent)
{
    resize(65, 17);
    m_color = palette().color(QPalette::Button);
    // Qt no longer erases the background, so paintEvent must fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TMyLabel::SetCaption(const QString &caption)
{
    if (m_caption == caption) return;
    m_caption = caption;
    UpdateShortcut();
    AdjustBounds();
    update();
}

void TMyLabel::SetAlignment(Qt::Alignment value)
{
    if (m_alignment == value) return;
    m_alignment = value;
    update();
}

void TMyLabel::SetLayout(TTextLayout value)
{
    if (m_layout == value) return;
    m_layout = value;
    update();
}

void TMyLabel::SetAutoSize(bool value)
{
    if (m_autoSize == value) return;
    m_autoSize = value;
    // Switching it off keeps the present size, as AdjustBounds then returns at once.
    AdjustBounds();
}

void TMyLabel::SetWordWrap(bool value)
{
    if (m_wordWrap == value) return;
    m_wordWrap = value;
    AdjustBounds();
    update();
}

void TMyLabel::SetTransparent(bool value)
{
    if (m_transparent == value) return;
    m_transparent = value;
    update();
}

void TMyLabel::SetShowAccelChar(bool value)
{
    if (m_showAccelChar == value) return;
    m_showAccelChar = value;
    UpdateShortcut();
    update();
}

void TMyLabel::SetFocusControl(QWidget *control)
{
    m_focusControl = control; // forgotten by itself when the control goes
}

void TMyLabel::SetColor(const QColor &color)
{
    if (m_color == color) return;
    m_color = color;
    update();
}

QColor TMyLabel::BackgroundColor() const
{
    // Transparency is imitated by a solid fill in the parent's background colour; without a parent
    // the label's own colour is used.
    if (m_transparent && parentWidget())
        return parentWidget()->palette().color(parentWidget()->backgroundRole());
    return m_color;
}

QString TMyLabel::DrawnText() const
{
    QString text = GetLabelText();
    if (m_showAccelChar) {
        // "&&" shows one "&"; a single "&" marks the accelerator and is not drawn.
        QString out;
        // "A&&B &C" becomes "A&B C"; a lone "&" at the end is dropped too.
        for (int i = 0; i < text.size(); ++i) {
            if (text.at(i) == QLatin1Char('&')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
                    out += QLatin1Char('&');
                    ++i;
                }
                continue;
            }
            out += text.at(i);
        }
        text = out;
    }
    text.replace(QLatin1Char('\t'), QStringLiteral("        "));
    return text;
}

int TMyLabel::TextFlags() const
{
    // The vertical part is always top, because paintEvent shifts the rectangle itself for the
    // other layouts.
    int flags = int(m_alignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop;
    if (m_wordWrap) flags |= Qt::TextWordWrap;
    return flags;
}

QRect TMyLabel::DoDrawText(QPainter *painter, QRect rect, bool measure) const
{
    QString text = DrawnText();
    if (measure) {
        const QString raw = GetLabelText();
        // A space stands in for empty text, so that the label still measures one line high.
        if (text.isEmpty() || (m_showAccelChar && raw == QLatin1String("&")))
            text += QLatin1Char(' ');
        const QFontMetrics fm(font());
        return fm.boundingRect(rect, TextFlags(), text);
    }
    if (isEnabled()) {
        painter->setPen(palette().color(QPalette::WindowText));
        painter->drawText(rect, TextFlags(), text);
    } else {
        // The light copy, one pixel right and down, must come first so that the dark text lies
        // over it.
        painter->setPen(palette().color(QPalette::Light));
        painter->drawText(rect.translated(1, 1), TextFlags(), text);
        painter->setPen(palette().color(QPalette::Dark));
        painter->drawText(rect, TextFlags(), text);
    }
    return rect;
}

void TMyLabel::AdjustBounds()
{
    if (!m_autoSize) return;
    // Wrapped text is measured at the present width; otherwise 10000 leaves room for lines to
    // break only at line feeds.
    const QRect measured =
        DoDrawText(nullptr, QRect(0, 0, m_wordWrap ? width() : 10000, 10000), true);
    // The right edge is read before resizing so that right-aligned text can keep it: at x 10 and
    // width 65 it is 75, and a new width of 40 moves the label to x 35.
    const int right = x() + width();
    const bool keepRight = (m_alignment & Qt::AlignRight) != 0;
    resize(measured.width(), measured.height() + 1);
    if (keepRight) move(right - width(), y());
}

void TMyLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), BackgroundColor());
    p.setFont(font());
    QRect r = rect();
    if (m_layout != tlTop) {
        const QRect measured = DoDrawText(nullptr, r, true);
        // QRect::bottom is the last row inside, hence the - 1: a height of 17 and text of 13 rows
        // (bottom 12) give 4, or 2 when centred.
        int offset = height() - measured.bottom() - 1;
        if (m_layout == tlCenter) offset /= 2;
        r.translate(0, offset);
    }
    DoDrawText(&p, r, false);
}

void TMyLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    switch (event->type()) {
        case QEvent::FontChange:
            AdjustBounds();
            update();
            break;
        case QEvent::PaletteChange:
        case QEvent::ParentChange:
        case QEvent::EnabledChange:
            update();
            break;
        default:
            break;
    }
}

void TMyLabel::UpdateShortcut()
{
    // The old shortcut is released first, or the former accelerator would stay active after a
    // change of caption.
    if (m_shortcutId) releaseShortcut(m_shortcutId);
    m_shortcutId = 0;
    if (!m_showAccelChar) return;
    const QKeySequence key = QKeySequence::mnemonic(GetLabelText());
    if (!key.isEmpty()) m_shortcutId = grabShortcut(key);
}

bool TMyLabel::event(QEvent *event)
{
    if (event->type() == QEvent::Shortcut &&
        static_cast<QShortcutEvent *>(event)->shortcutId() == m_shortcutId) {
        if (m_focusControl && isEnabled() && m_focusControl->focusPolicy() != Qt::NoFocus)
            m_focusControl->setFocus(Qt::ShortcutFocusReason);
        // The shortcut counts as handled even when the focus cannot move, for instance when the
        // focus control is gone.
        return true;
    }
    return QWidget::event(event);
}

// ---- TStatusBox ----------------------------------------------------------------------------------

TStatusBox::TStatusBox(QWidget *parent) : QStatusBar(parent)
{
    setSizeGripEnabled(true);
}

QLabel *TStatusBox::AddPanel(const QString &name, int width, bool stretch)
{
    auto *panel = new QLabel(this);
    panel->setObjectName(name);
    panel->setMinimumWidth(width);
    addWidget(panel, stretch ? 1 : 0);
    // The bar owns the panel as its parent; the vector only records the order of adding, which
    // gives the index.
    m_panels.push_back(panel);
    return panel;
}

QLabel *TStatusBox::Panel(int index) const
{
    // The sign is tested before the cast, since a negative index would wrap to a huge size_t.
    return index >= 0 && size_t(index) < m_panels.size() ? m_panels[size_t(index)] : nullptr;
}

void TStatusBox::RefreshPanel(int index)
{
    // repaint draws at once, without waiting for the event loop as update would; an index out of
    // range does nothing.
    if (QLabel *panel = Panel(index)) panel->repaint();
}

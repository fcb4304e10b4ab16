/*
 * Shows a strip of up to three buttons at the lower edge of a window, each able to mirror a
 * QAction. Showing the bar lays the buttons out from the right and calls OnShow, where actions can
 * be bound; hiding it drops the actions, restores the default captions and calls OnHide. The
 * visibility is kept in the bus's work style, and an update counter stops ApplyStyle from writing
 * back what it has just read.
 */
#include "lumivane/forms/bottom_bar.h"

#include "lumivane/foundation/lexicon.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/work_style.h"

#include <QAction>
#include <QEvent>

TBottomButton::TBottomButton(QWidget *parent) : QPushButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_action) m_action->trigger();
    });
}

void TBottomButton::SetAction(QAction *action)
{
    // Drops the link to the previous action, so its later changes no longer reach this button.
    disconnect(m_changed);
    m_action = action;
    if (!action) {
        setEnabled(true);
        return;
    }
    setText(action->text());
    setToolTip(action->toolTip());
    // Only the enabled and visible states track the action; text and tool tip are copied once, at
    // binding.
    auto follow = [this] {
        if (!m_action) return;
        setEnabled(m_action->isEnabled());
        setVisible(m_action->isVisible());
    };
    m_changed = connect(action, &QAction::changed, this, follow);
    follow();
}

TBottomBar::TBottomBar(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("BottomBar"));
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setFixedHeight(42);
    m_doIt = new TBottomButton(this);
    m_doIt->setObjectName(QStringLiteral("btnBarDoIt"));
    m_apply = new TBottomButton(this);
    m_apply->setObjectName(QStringLiteral("btnBarApply"));
    m_close = new TBottomButton(this);
    m_close->setObjectName(QStringLiteral("btnBarClose"));
    for (TBottomButton *button : {m_doIt, m_apply, m_close}) button->installEventFilter(this);
    // The Close button closes the bar's window.
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (window() != this) window()->close();
    });
    SetupButtons();
    // The base call bypasses the override, so construction neither runs OnHide nor stores a
    // visibility.
    QFrame::setVisible(false);
}

void TBottomBar::SetupButtons()
{
    m_doIt->setText(LexiconText(69));
    m_apply->setText(LexiconText(70));
    m_close->setText(LexiconText(72));
    QString close = LexiconText(72);
    close.remove(QLatin1Char('&'));
    m_close->setToolTip(close + QStringLiteral(" (Alt+F4)"));
}

void TBottomBar::ArrangeButtons()
{
    if (isHidden()) return;
    // Placed right to left: Close ends 5 pixels from the right edge, and each further button sits
    // 3 pixels left of the last. A hidden one is skipped and leaves no gap.
    int offset = 5;
    const int top = (contentsRect().height() - kButtonHeight) / 2 + contentsRect().top();
    for (TBottomButton *button : {m_close, m_apply, m_doIt}) {
        if (button->isHidden()) continue;
        button->setGeometry(width() - kButtonWidth - offset, top, kButtonWidth, kButtonHeight);
        offset += kButtonWidth + 3;
    }
}

bool TBottomBar::IsFloating() const
{
    if (FloatingQuery) return FloatingQuery();
    return window() != this && window()->isWindow();
}

void TBottomBar::ApplyStyle()
{
    if (!m_bus || !IsFloating()) return;
    ++m_updates;
    struct TEnd {
        int &Count;
        ~TEnd() { --Count; }
    } end{m_updates};
    // A bar that was already shown gets no OnShow from setVisible, so it is called below to bind
    // the buttons again.
    const bool wasShown = !isHidden();
    setVisible(m_bus->Style()->BottomBar()->Visible());
    if (wasShown && !isHidden() && OnShow) OnShow(this);
}

void TBottomBar::StoreVisibility(bool visible)
{
    if (m_updates > 0 || !m_bus) return;
    m_bus->Style()->BottomBar()->SetVisible(visible);
}

void TBottomBar::setVisible(bool visible)
{
    // isHidden reflects the explicit request, not whether the window is on screen. Without a
    // change, no callback runs and nothing is stored.
    if (visible == !isHidden()) {
        QFrame::setVisible(visible);
        return;
    }
    if (visible) {
        // Must come first, as ArrangeButtons does nothing while the bar is hidden.
        QFrame::setVisible(true);
        ArrangeButtons();
        if (OnShow) OnShow(this);
    } else {
        // A later show must bind the buttons again.
        for (TBottomButton *button : {m_doIt, m_apply, m_close}) button->SetAction(nullptr);
        SetupButtons();
        QFrame::setVisible(false);
        if (OnHide) OnHide(this);
    }
    ArrangeButtons();
    StoreVisibility(visible);
}

void TBottomBar::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    ArrangeButtons();
}

bool TBottomBar::eventFilter(QObject *watched, QEvent *event)
{
    // A button that shows or hides moves the others.
    if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) &&
        (watched == m_doIt || watched == m_apply || watched == m_close))
        ArrangeButtons();
    return QFrame::eventFilter(watched, event);
}

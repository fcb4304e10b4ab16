/*
 * Lays out four tool bars as bands of a cool bar and keeps their visibility, order, width and line
 * breaks in step with the bus's work style. ApplyStyle carries the style to the bands, and the
 * OnChange handler carries the user's changes back through StoreLayout; an update counter keeps
 * the first from setting off the second. When the button band is hidden, three extra buttons on
 * the combo bar can stand in for some of its actions. The combo's width and the chevron limits are
 * computed from the visible buttons, so they are worked out again whenever those change. Without a
 * bus there is no style, and the style methods do nothing.
 */
#include "lumivane/mainwin/bus_cool_bar.h"

#include "lumivane/controls/gradient.h"
#include "lumivane/controls/image_module.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/gui/guarded.h"
#include "platform/gui/image_list.h"

#include <QAction>
#include <QEvent>
#include <QLayout>
#include <QMenu>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

namespace {

constexpr int kAnimateWidth = 40;
constexpr int kAnimateHeight = 25;

// The bands place the bars, so Qt's own moving and floating are switched off.
QToolBar *NewBar(QWidget *parent, const char *name, int iconSize)
{
    auto *bar = new QToolBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(iconSize, iconSize));
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    return bar;
}

QIcon Image20(int index)
{
    if (ZQ && index < ZQ->AImages20()->Count())
        return QPixmap::fromImage(ZQ->AImages20()->Image(index));
    return QIcon();
}

} // namespace

// Gives the index of the first control whose right edge lies beyond the client width, or -1 when
// all fit. An edge equal to the width still fits: edges 24, 48 and 80 in a width of 60 give 2, and
// in a width of 80 give -1.
int FirstClippedControl(const QList<int> &rightEdges, int clientWidth)
{
    for (int i = 0; i < rightEdges.size(); ++i)
        if (rightEdges[i] > clientWidth) return i;
    return -1;
}

// The width left for the combo after its left offset, 5 spare pixels and the controls behind it. A
// bar of 500 with offset 4 and two controls of 30 gives 500 - 4 - 5 - 60 = 431. The result can be
// negative on a narrow bar; FitCombo sets the lower limit.
int FitComboWidth(int barWidth, int comboLeft, const QList<int> &laterWidths)
{
    int width = barWidth - comboLeft - 5;
    for (int w : laterWidths) width -= w;
    return width;
}

TBusCoolBar::TBusCoolBar(QWidget *owner) : TCoolBar(owner)
{
    setObjectName(QStringLiteral("CoolBar"));
    m_buttonBar = NewBar(this, "ButtonBar", 24);
    m_animateBar = NewBar(this, "AnimateBar", 16);
    m_comboBar = NewBar(this, "ComboBar", 20);
    m_taskBar = NewBar(this, "TaskBar", 20);
    m_taskBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    // The animate bar: the busy indicator, then the window buttons that show in full screen.
    m_indicator = new TGradient(m_animateBar);
    m_indicator->setObjectName(QStringLiteral("Indicator"));
    m_indicator->setFixedSize(kAnimateWidth - TCoolBand::kGripWidth - 4, kAnimateHeight - 4);
    // The indicator's menu: Properties edits the busy look (with the program's property dialog).
    m_indicator->setContextMenuPolicy(Qt::CustomContextMenu);
    m_indicatorMenu = new QMenu(m_indicator);
    m_indicatorMenu->setObjectName(QStringLiteral("IndicatorMenu"));
    QAction *properties = m_indicatorMenu->addAction(LexiconText(45));
    properties->setObjectName(QStringLiteral("IndicatorProperties"));
    connect(properties, &QAction::triggered, this,
            [this] { RunGuarded([this] { EditBusyStyle(); }); });
    connect(m_indicator, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        RunGuarded([&] {
            // Opens only when the Properties item is visible, as otherwise the menu would have
            // nothing to show.
            if (PrepareIndicatorMenu()) m_indicatorMenu->popup(m_indicator->mapToGlobal(at));
        });
    });
    m_animateBar->addWidget(m_indicator);
    const QStyle::StandardPixmap windowPictures[3] = {QStyle::SP_TitleBarMinButton,
                                                      QStyle::SP_TitleBarNormalButton,
                                                      QStyle::SP_TitleBarCloseButton};
    for (int i = 0; i < 3; ++i) {
        auto *button = new QToolButton(m_animateBar);
        button->setObjectName(QStringLiteral("WindowButton%1").arg(i + 1));
        button->setFixedSize(kAnimateHeight, kAnimateHeight);
        button->setAutoRaise(true);
        if (ZQ && i < ZQ->AImages16()->Count())
            button->setIcon(QPixmap::fromImage(ZQ->AImages16()->Image(i)));
        else
            button->setIcon(style()->standardIcon(windowPictures[i]));
        m_animateBar->addWidget(button);
        m_windowButtons[i] = button;
        // Button 0 minimises, 1 leaves the restoring to OnRestoreForm, and 2 uses close(), so the
        // form's close event can still refuse. The window is looked up at the click, not when the
        // button is made.
        connect(button, &QToolButton::clicked, this, [this, i] {
            RunGuarded([&] {
                QWidget *form = window();
                if (i == 0) form->showMinimized();
                if (i == 1 && OnRestoreForm) OnRestoreForm();
                if (i == 2) form->close();
            });
        });
    }

    // The combo bar: the search box comes first (the owner sets it), then its buttons, then
    // the extra buttons that stand in for the button bar's tree buttons.
    m_comboBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The combo gets a fixed width, so the bar's layout cannot stretch it; eventFilter refits it
    // on each resize.
    m_comboBar->installEventFilter(this);
    m_extraSeparator = m_comboBar->addSeparator();
    m_extraSeparator->setVisible(false);
    for (int i = 0; i < 3; ++i) {
        auto *button = new QToolButton(m_comboBar);
        button->setObjectName(QStringLiteral("ExtraButton%1").arg(i + 1));
        button->setAutoRaise(true);
        button->setIcon(Image20(3 + i));
        m_extraButtons[i] = button;
        m_extraActions[i] = m_comboBar->addWidget(button);
        m_extraActions[i]->setVisible(false);
    }

    // The bands are added in the order button, animate, combo, task. The breaks set below put the
    // combo and task bands on new lines.
    for (QToolBar *bar : {m_buttonBar, m_animateBar, m_comboBar, m_taskBar}) AddBand(bar);
    TCoolBand *animate = AnimateBand();
    SetBandMinWidth(animate, kAnimateWidth);
    SetBandWidth(animate, kAnimateWidth);
    SetBandMinHeight(animate, kAnimateHeight);
    SetBandFixedSize(animate, true);
    SetBandText(ComboBand(), LexiconText(76));
    SetBandBreak(ComboBand(), true);
    SetBandBreak(TaskBand(), true);
    SetBandVisible(TaskBand(), false);

    m_chevronMenu = new QMenu(this);
    m_chevronMenu->setObjectName(QStringLiteral("ChevronMenu"));
    // The menu is filled anew for the band whose chevron was clicked, and stays closed when
    // nothing is clipped.
    OnChevron = [this](TCoolBand *band) {
        window()->activateWindow();
        FillChevronMenu(band);
        if (m_chevronMenu->isEmpty()) return;
        QWidget *bar = band->Control();
        m_chevronMenu->popup(bar->mapToGlobal(QPoint(band->Rect().width() + 4, bar->height())));
    };
    // Saves the new layout first, then fits the height to it. StoreLayout returns early during an
    // update, while FitHeight still runs.
    OnChange = [this] {
        StoreLayout();
        FitHeight();
    };
}

// Both handlers capture this and use members of this class, so they are dropped before the base
// class is torn down.
TBusCoolBar::~TBusCoolBar()
{
    OnChange = nullptr;
    OnChevron = nullptr;
}

// An unknown bar also gives 0, so the result alone does not prove that the bar has a band.
int TBusCoolBar::IndexOfBar(QToolBar *bar) const
{
    for (int i = 0; i < BandCount(); ++i)
        if (Bands(i)->Control() == bar) return i;
    return 0;
}

TWorkStyle *TBusCoolBar::Style() const
{
    return m_bus ? m_bus->Style() : nullptr;
}

void TBusCoolBar::SetCombo(QWidget *combo)
{
    m_combo = combo;
    // The combo goes in front of everything already on the bar. FitCombo relies on m_comboAction
    // to tell which controls come after it.
    QAction *first = m_comboBar->actions().value(0);
    m_comboAction = m_comboBar->insertWidget(first, combo);
}

// Inserting before the separator keeps the order combo, find buttons, separator, extra buttons,
// however late a button is added.
void TBusCoolBar::AddComboButton(QAction *action)
{
    m_comboBar->insertAction(m_extraSeparator, action);
}

void TBusCoolBar::BeginUpdate()
{
    ++m_updates;
}

// A surplus call is ignored, so the counter cannot drop below zero and upset the next BeginUpdate.
void TBusCoolBar::EndUpdate()
{
    if (m_updates > 0) --m_updates;
}

// Visibility is set first because ApplyLayout skips hidden bands. The band changes happen inside
// the update, so that StoreLayout does not write a half-applied layout back to the style. FitCombo
// also returns early during an update, which is why it is called again after EndUpdate.
void TBusCoolBar::ApplyStyle()
{
    TWorkStyle *style = Style();
    if (!style) return;
    BeginUpdate();
    BeginBandUpdate();
    SetBandVisible(TaskBand(), style->TaskBar()->Visible());
    SetBandVisible(ComboBand(), style->FolderGuide()->Visible());
    SetBandVisible(ButtonBand(), style->ToolBar()->Visible());
    ApplyLayout();
    UpdateBandDependents();
    EndBandUpdate();
    EndUpdate();
    FitCombo();
    UpdateChevrons();
    FitHeight();
    CheckTaskBarVisible();
    ApplyBusyStyle();
}

std::array<TBusCoolBar::TBandSetup, 3> TBusCoolBar::BandSetups(TWorkStyle *style) const
{
    return {{{TaskBand(), style->TaskBar()},
             {ComboBand(), style->FolderGuide()},
             {ButtonBand(), style->ToolBar()}}};
}

void TBusCoolBar::ApplyLayout()
{
    TWorkStyle *style = Style();
    if (!style) return;
    BeginUpdate();
    for (const TBandSetup &b : BandSetups(style)) {
        if (!b.Band->Visible()) continue;
        SetBandBreak(b.Band, b.Setup->Break());
        MoveBand(b.Band, b.Setup->Index());
        // A stored width of 0 or less leaves the band's present width alone.
        if (b.Setup->Width() > 0) SetBandWidth(b.Band, b.Setup->Width());
    }
    EndUpdate();
}

// Hidden bands are skipped, so their setups keep the last place and width they had while shown.
void TBusCoolBar::StoreLayout()
{
    TWorkStyle *style = Style();
    if (!style || Updating()) return;
    for (const TBandSetup &b : BandSetups(style)) {
        if (!b.Band->Visible()) continue;
        b.Setup->SetIndex(IndexOf(b.Band));
        // The rectangle gives the width really taken up; while it is still empty, the band's set
        // width is stored instead.
        b.Setup->SetWidth(b.Band->Rect().isEmpty() ? b.Band->Width() : b.Band->Rect().width());
        b.Setup->SetBreak(b.Band->Break());
    }
}

// The animate band shows only beside at least one other band. With the button band visible, the
// extra buttons are unbound, as their actions have buttons there; otherwise OnComboButtons may
// bind them.
void TBusCoolBar::UpdateBandDependents()
{
    SetBandVisible(AnimateBand(),
                   ButtonBand()->Visible() || ComboBand()->Visible() || TaskBand()->Visible());
    if (ButtonBand()->Visible()) {
        BindExtraButtons({});
        FitCombo();
    } else if (OnComboButtons) {
        OnComboButtons();
    }
}

// Binds up to three actions by position; a short list or a null entry leaves that button unbound
// and hidden. The old actions are disconnected first, since they live on elsewhere and would
// otherwise keep calling RefreshExtraButtons, more times after each rebinding.
void TBusCoolBar::BindExtraButtons(const QList<QAction *> &actions)
{
    for (int i = 0; i < 3; ++i) {
        QToolButton *button = m_extraButtons[i];
        if (QAction *old = m_extraBound.value(i)) {
            button->removeAction(old);
            disconnect(old, nullptr, this, nullptr);
        }
        button->setDefaultAction(nullptr);
    }
    m_extraBound = actions;
    for (int i = 0; i < 3 && i < actions.size(); ++i) {
        QAction *action = actions[i];
        if (!action) continue;
        m_extraButtons[i]->setDefaultAction(action);
        connect(action, &QAction::changed, this, [this] { RefreshExtraButtons(); });
    }
    RefreshExtraButtons();
}

// Runs on each change of a bound action, because visibility and picture must be set again: a tool
// button takes over its default action's icon. The pictures start at 7 when bound and 3 when not,
// so the third button uses 9 or 5. A visible forward button alone does not bring up the separator.
void TBusCoolBar::RefreshExtraButtons()
{
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        QAction *action = m_extraBound.value(i);
        const bool shown = action && action->isVisible();
        // Bound buttons show their own pictures of the 20-pixel list.
        m_extraButtons[i]->setIcon(Image20((action ? 7 : 3) + i));
        m_extraActions[i]->setVisible(shown);
        any = any || shown;
    }
    // The separator goes with the up and back buttons.
    QAction *up = m_extraBound.value(0);
    QAction *back = m_extraBound.value(1);
    m_extraSeparator->setVisible(any && ((up && up->isVisible()) || (back && back->isVisible())));
    FitCombo();
}

// Takes the first three actions off the bar, which SetCoolBar fills as do it, apply and a
// separator, and holds them for ShowDoItButtons. A second call takes no more, because the list is
// no longer empty. SetCoolBar puts them back before it rebuilds the bar, so the held separator is
// removed with the other old items.
void TBusCoolBar::HideDoItButtons()
{
    if (m_doItActions.isEmpty()) {
        const QList<QAction *> actions = m_buttonBar->actions();
        for (int i = 0; i < 3 && i < actions.size(); ++i) {
            m_doItActions << actions[i];
            m_buttonBar->removeAction(actions[i]);
        }
    }
    UpdateChevrons();
}

void TBusCoolBar::ShowDoItButtons()
{
    if (m_doItActions.isEmpty()) return;
    // Putting them before the present first action restores the original order; on an empty bar
    // the null pointer makes Qt append them.
    QAction *before = m_buttonBar->actions().value(0);
    m_buttonBar->insertActions(before, m_doItActions);
    m_doItActions.clear();
    UpdateChevrons();
}

// Only visible controls after the combo take width from it, each with the layout's spacing. The
// combo never gets narrower than 80: a bar of 120 with margin 4 and 60 pixels of buttons would
// leave 51, so 80 is used.
void TBusCoolBar::FitCombo()
{
    if (!m_combo || !ComboBand()->Visible() || Updating()) return;
    QList<int> later;
    bool after = false;
    for (QAction *action : m_comboBar->actions()) {
        if (action == m_comboAction) {
            after = true;
            continue;
        }
        if (!after || !action->isVisible()) continue;
        if (QWidget *widget = m_comboBar->widgetForAction(action))
            later << widget->sizeHint().width() + m_comboBar->layout()->spacing();
    }
    const int margin = m_comboBar->layout() ? m_comboBar->layout()->contentsMargins().left() : 0;
    m_combo->setFixedWidth(qMax(80, FitComboWidth(m_comboBar->width(), margin, later)));
}

// Stops the animation before changing the look. A raster operation other than ropShift becomes
// ropRotate, and the style number is held between 0 and kGradientStyleCount - 1, so an odd stored
// value still gives a valid indicator.
void TBusCoolBar::ApplyBusyStyle()
{
    TWorkStyle *style = Style();
    if (!style) return;
    m_indicator->SetAnimated(false);
    const TBusyStyle *busy = style->BusyStyle();
    m_indicator->SetROP(busy->ROP() == ropShift ? ropShift : ropRotate);
    m_indicator->SetStyle(TGradientStyle(qBound(0, int(busy->Style()), kGradientStyleCount - 1)));
    m_indicator->SetColor1(busy->Color1());
    m_indicator->SetColor2(busy->Color2());
    m_indicator->update();
}

// Properties is visible only when a property dialog is installed, and greyed when there is no
// style to edit. The busy animation is stopped even if the menu then stays closed.
bool TBusCoolBar::PrepareIndicatorMenu()
{
    Animate(false);
    QAction *properties = m_indicatorMenu->actions().value(0);
    properties->setVisible(bool(DialogServices().ShowPropertyDialog));
    properties->setEnabled(Style() != nullptr);
    return properties->isVisible();
}

void TBusCoolBar::EditBusyStyle()
{
    TWorkStyle *style = Style();
    const auto &show = DialogServices().ShowPropertyDialog;
    if (!style || !show) return;
    // The dialog works on a copy, so cancelling leaves the style as it was.
    TBusyStyle look;
    look.Assign(style->BusyStyle());
    bool applyToAll = false;
    if (!show(LexiconText(147), &look, applyToAll)) return;
    style->BusyStyle()->Assign(&look);
    ApplyBusyStyle();
    // Reads the look back from the indicator, so the style keeps the values as ApplyBusyStyle
    // limited them.
    StoreBusyStyle();
}

void TBusCoolBar::StoreBusyStyle()
{
    TWorkStyle *style = Style();
    if (!style) return;
    TBusyStyle *busy = style->BusyStyle();
    busy->SetROP(m_indicator->ROP());
    busy->SetStyle(m_indicator->Style());
    busy->SetColor1(m_indicator->Color1());
    busy->SetColor2(m_indicator->Color2());
}

bool TBusCoolBar::IsToolBarShown() const
{
    return ButtonBand()->Visible();
}

bool TBusCoolBar::IsFolderGuideShown() const
{
    return ComboBand()->Visible();
}

bool TBusCoolBar::IsTaskBarShown() const
{
    return TaskBand()->Visible();
}

// The choice goes into the style and ApplyStyle then shows it, so the band and the stored setting
// agree.
void TBusCoolBar::SetToolBarShown(bool value)
{
    if (!Style()) return;
    Style()->ToolBar()->SetVisible(value);
    ApplyStyle();
}

void TBusCoolBar::SetFolderGuideShown(bool value)
{
    if (!Style() || IsFolderGuideShown() == value) return;
    Style()->FolderGuide()->SetVisible(value);
    ApplyStyle();
}

void TBusCoolBar::SetTaskBarShown(bool value)
{
    if (!Style()) return;
    Style()->TaskBar()->SetVisible(value);
    if (!value)
        for (QAction *action : m_taskBar->actions()) delete action;
    ApplyStyle();
}

// Calls OnTaskBarVisible only on the change from hidden to shown, not on every ApplyStyle.
void TBusCoolBar::CheckTaskBarVisible()
{
    const bool visible = TaskBand()->Visible();
    if (visible == m_taskBarVisible) return;
    m_taskBarVisible = visible;
    if (visible && OnTaskBarVisible) OnTaskBarVisible();
}

void TBusCoolBar::Animate(bool on)
{
    // isVisible is also false when a parent is hidden, so the animation does not start in a hidden
    // band or window.
    if (on && (IsShuttingDown() || !m_indicator->isVisible())) on = false;
    m_indicator->SetAnimated(on);
}

// Sets the width at which a band shows all its buttons. QRect::right() is one less than x plus
// width, hence the + 1: a last button at 100 with width 32 ends at 132 and gives 137. Without a
// usable edge the bar's size hint serves, and a bar with no actions gets 0xFFFF.
void TBusCoolBar::UpdateChevrons()
{
    for (TCoolBand *band : {ButtonBand(), TaskBand()}) {
        auto *bar = static_cast<QToolBar *>(band->Control());
        int right = -1;
        for (QAction *action : bar->actions()) {
            if (!action->isVisible()) continue;
            if (QWidget *widget = bar->widgetForAction(action))
                right = qMax(right, widget->geometry().right() + 1);
        }
        if (right <= 0 && !bar->actions().isEmpty()) right = bar->sizeHint().width();
        SetBandIdealWidth(band, right > 0 ? right + 5 : 0xFFFF);
    }
}

void TBusCoolBar::FillChevronMenu(TCoolBand *band)
{
    // QMenu::clear deletes only actions the menu owns, so those shared with the bar survive.
    m_chevronMenu->clear();
    auto *bar = qobject_cast<QToolBar *>(band->Control());
    if (!bar) return;
    // The grip and a shown chevron take room from the band, so a button beneath the chevron counts
    // as clipped.
    const int clientWidth = band->Rect().width() - TCoolBand::kGripWidth -
                            (band->ChevronShown() ? band->Chevron()->width() : 0);
    QList<QAction *> actions;
    QList<int> rights;
    for (QAction *action : bar->actions()) {
        QWidget *widget = bar->widgetForAction(action);
        if (!action->isVisible() || !widget) continue;
        actions << action;
        rights << widget->geometry().right() + 1;
    }
    const int first = FirstClippedControl(rights, clientWidth);
    if (first < 0) return;
    // Everything from the first clipped control on goes into the menu. Plain actions are shared
    // with the bar and so keep their state and handlers.
    for (int i = first; i < actions.size(); ++i) {
        QAction *action = actions[i];
        if (action->isSeparator())
            m_chevronMenu->addSeparator();
        else if (!qobject_cast<QWidgetAction *>(action))
            m_chevronMenu->addAction(action);
        else if (auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(action))) {
            // A button of its own (a task button): an item that clicks it.
            QAction *item = m_chevronMenu->addAction(button->icon(), button->text());
            item->setToolTip(button->toolTip());
            item->setEnabled(button->isEnabled());
            // With the button as receiver, the connection ends when the button is deleted, even if
            // the menu still holds the item.
            connect(item, &QAction::triggered, button, &QToolButton::click);
        }
    }
}

// The event is passed on after the refit, so the combo bar still handles its own resize.
bool TBusCoolBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_comboBar && event->type() == QEvent::Resize)
        RunGuarded([this] { FitCombo(); });
    return TCoolBar::eventFilter(watched, event);
}

// The bus actions on the main window's cool bar: the button bar's buttons, the up/down pair of
// the record steps and the drop-down menus, the combo bar's find buttons and its extra buttons.
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/bus_but_menu.h"
#include "lumivane/mainwin/bus_cool_bar.h"

#include "lumivane/controls/image_module.h"
#include "lumivane/controls/number_edits.h"
#include "lumivane/foundation_gui/wait_dialog.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "platform/gui/image_list.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace {

constexpr int kSeparator = -1;
constexpr int kUpDown = -2;

// One position of a bar: the action bound there (or a separator, or the up/down pair), the
// image of the bar's lists, and the actions of its drop-down menu (kSeparator for a line).
struct TBarPosition {
    int Action;
    int Image;
    std::initializer_list<int> Menu;
};

const TBarPosition kButtonBar[] = {
    {baDoIt, 0, {}},
    {baApply, 1, {}},
    {kSeparator, -1, {}},
    {baFirst, 2, {}},
    {kUpDown, -1, {}},
    {baLast, 3, {}},
    {kSeparator, -1, {}},
    {baBack, 4, {}},
    {baHistory, 5, {}},
    {baForward, 6, {}},
    {baUp, 7, {baUpToTop}},
    {kSeparator, -1, {}},
    {baRefresh, 8, {baAutoRefresh, baRefreshAll}},
    {baStop, 9, {}},
    {baHome, 10, {baSetHome, kSeparator, baDefHome}},
    {kSeparator, -1, {}},
    {baInsert, 11, {}},
    {baEdit, 12, {}},
    {baDelete, 13, {}},
    {baPost, 14, {}},
    {baCancel, 15, {}},
    {kSeparator, -1, {}},
    {baPrint, 16, {}},
};

const TBarPosition kComboBar[] = {
    {baFindFirst, 0, {baFindPrior, baFindNext, baFindLast}},
    {baFindFilter, 1, {}},
    {baColorMark, 2, {}},
};

QIcon BarIcon(const TImageList *enabled, const TImageList *disabled, int image)
{
    QIcon icon;
    if (enabled && image >= 0 && image < enabled->Count())
        icon.addPixmap(QPixmap::fromImage(enabled->Image(image)), QIcon::Normal);
    if (disabled && image >= 0 && image < disabled->Count())
        icon.addPixmap(QPixmap::fromImage(disabled->Image(image)), QIcon::Disabled);
    return icon;
}

// The tool button the bar made for an action drops down a menu of further actions.
void AddDropDown(QToolBar *bar, QAction *action, const QString &name, TBusActions *actions,
                 std::initializer_list<int> items, bool waitDialogs)
{
    auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(action));
    if (!button || (items.size() == 0 && !waitDialogs)) return;
    auto *menu = new QMenu(button);
    menu->setObjectName(name);
    for (int item : items) {
        if (item == kSeparator)
            menu->addSeparator();
        else
            menu->addAction(actions->Actions(item)->Handle());
    }
    // The stop button's menu lists the open wait dialogs anew on every drop-down.
    if (waitDialogs)
        QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { FillWaitDialogMenu(menu); });
    button->setMenu(menu);
    button->setPopupMode(QToolButton::MenuButtonPopup);
}

} // namespace

void TBusActions::SetCoolBar(TBusCoolBar *bar)
{
    m_coolBar = bar;
    if (!bar) return;
    QToolBar *buttons = bar->ButtonBar();
    const bool doItHidden = bar->DoItButtonsHidden();
    if (doItHidden) bar->ShowDoItButtons();
    // Built anew each time: a reload binds the actions again. The actions belong to this list;
    // the separators and the up/down pair to the bar.
    for (QAction *old : buttons->actions()) {
        buttons->removeAction(old);
        if (old->parent() == buttons) delete old;
    }
    const TImageList *a24 = ZQ ? ZQ->AImages24() : nullptr;
    const TImageList *d24 = ZQ ? ZQ->DImages24() : nullptr;
    for (const TBarPosition &entry : kButtonBar) {
        if (entry.Action == kSeparator) {
            buttons->addSeparator();
            continue;
        }
        if (entry.Action == kUpDown) {
            // Prior over next, arrows without captions.
            auto *upDown = new TToolUpDown(buttons);
            upDown->setObjectName(QStringLiteral("RecordUpDown"));
            upDown->setFixedSize(20, buttons->iconSize().height() + 8);
            QAction *prior = Actions(baPrior)->Handle();
            QAction *next = Actions(baNext)->Handle();
            upDown->UpButton()->setDefaultAction(prior);
            upDown->DownButton()->setDefaultAction(next);
            for (TTimerButton *half : {upDown->UpButton(), upDown->DownButton()})
                half->setToolButtonStyle(Qt::ToolButtonIconOnly);
            upDown->UpButton()->setArrowType(Qt::UpArrow);
            upDown->DownButton()->setArrowType(Qt::DownArrow);
            QAction *item = buttons->addWidget(upDown);
            auto follow = [item, prior, next] {
                item->setVisible(prior->isVisible() || next->isVisible());
            };
            follow();
            QObject::connect(prior, &QAction::changed, item, follow);
            QObject::connect(next, &QAction::changed, item, follow);
            continue;
        }
        QAction *action = Actions(entry.Action)->Handle();
        // The button shows the bar's picture for its place.
        const QIcon icon = BarIcon(a24, d24, entry.Image);
        if (!icon.isNull()) action->setIcon(icon);
        buttons->addAction(action);
        AddDropDown(buttons, action, QStringLiteral("ButtonMenu%1").arg(entry.Image), this,
                    entry.Menu, entry.Action == baStop);
        // The Insert and Edit buttons offer the selected node's handbooks and guides.
        if (entry.Action == baInsert || entry.Action == baEdit)
            if (auto *button = qobject_cast<QToolButton *>(buttons->widgetForAction(action)))
                AttachBusButMenu(button, entry.Action == baEdit, [this]() -> TDataNode * {
                    TProtoNode *node = m_dataBus ? m_dataBus->SelectedNode() : nullptr;
                    return node ? node->AsDataNode() : nullptr;
                });
    }
    if (doItHidden) bar->HideDoItButtons();

    QToolBar *combo = bar->ComboBar();
    const TImageList *a20 = ZQ ? ZQ->AImages20() : nullptr;
    const TImageList *d20 = ZQ ? ZQ->DImages20() : nullptr;
    for (const TBarPosition &entry : kComboBar) {
        QAction *action = Actions(entry.Action)->Handle();
        const QIcon icon = BarIcon(a20, d20, entry.Image);
        if (!icon.isNull()) action->setIcon(icon);
        combo->removeAction(action);
        bar->AddComboButton(action);
        AddDropDown(combo, action, QStringLiteral("ComboMenu%1").arg(entry.Image), this, entry.Menu,
                    false);
    }
    bar->OnComboButtons = [this] { UpdateComboButtons(); };
    bar->UpdateBandDependents();
    bar->UpdateChevrons();
    bar->FitCombo();
}

void TBusActions::UpdateComboButtons()
{
    if (!m_coolBar || m_coolBar->IsToolBarShown()) return;
    m_coolBar->BindExtraButtons(
        {Actions(baUp)->Handle(), Actions(baBack)->Handle(), Actions(baForward)->Handle()});
}

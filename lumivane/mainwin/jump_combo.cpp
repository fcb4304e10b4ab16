/*
 * Lets the user's path or search edit follow the locator settings of the bus's selected node. The
 * settings are looked up again on each call, so a new selection takes effect without any
 * notification. Without a locator, the delay comes from the base class and both automation modes
 * are off. Flashing runs synchronously and holds up the calling thread until it ends.
 */
#include "lumivane/mainwin/jump_combo.h"

#include "lumivane/foundation/window_messages.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/node_style.h"
#include "platform/graphics/graphics.h"
#include "platform/gui/guarded.h"

#include <QKeyEvent>
#include <QPalette>
#include <QThread>

#include <algorithm>

TJumpCombo::TJumpCombo(QWidget *parent) : TTreeMenu(parent)
{
    setObjectName(QStringLiteral("JumpCombo"));
}

TLocatorSetup *TJumpCombo::Locator() const
{
    TProtoNode *node = m_bus ? m_bus->SelectedNode() : nullptr;
    return node && node->Style() ? node->Style()->Locator() : nullptr;
}

// One hook shared by all combos, returned by reference so that it can be assigned; being a local
// static, it is constructed on first use, whatever the initialization order.
std::function<bool(const QString &, TLocatorSetup *, bool, bool &)> &TJumpCombo::LocatorDialog()
{
    static std::function<bool(const QString &, TLocatorSetup *, bool, bool &)> dialog;
    return dialog;
}

bool TJumpCombo::HasLocator() const
{
    return m_bus && m_bus->SelectedNode() && LocatorDialog();
}

void TJumpCombo::EditLocator()
{
    TProtoNode *node = m_bus ? m_bus->SelectedNode() : nullptr;
    TLocatorSetup *locator = Locator();
    // HasLocator does not check for a style or locator, so it can be true where this still returns
    // without a dialog.
    if (!node || !locator || !LocatorDialog()) return;
    bool applyToAll = false;
    if (!LocatorDialog()(node->DisplayLabel(), locator, !dynamic_cast<TAgileNode *>(node),
                         applyToAll))
        return;
    if (applyToAll) locator->ApplyToAllNodes();
}

bool TJumpCombo::event(QEvent *event)
{
    if (event->type() == QEvent::Type(wmShowInInspector)) {
        RunGuarded([this] { EditLocator(); });
        return true;
    }
    return TTreeMenu::event(event);
}

int TJumpCombo::GetSearchDelay() const
{
    TLocatorSetup *locator = Locator();
    return locator ? std::max(0, int(locator->SearchDelay())) : TTreeMenu::GetSearchDelay();
}

bool TJumpCombo::IsIncremental() const
{
    TLocatorSetup *locator = Locator();
    return locator && locator->Automation() == saIncremental;
}

bool TJumpCombo::IsAutoComplete() const
{
    TLocatorSetup *locator = Locator();
    return locator && locator->Automation() == saAutoComplete;
}

QString TJumpCombo::GetLookupKey() const
{
    if (m_bus) {
        // The cast gives null for a null extension too, which then takes the base key.
        if (auto *plain = dynamic_cast<TPlainExt *>(m_bus->GetCurrentFieldExt()))
            return plain->ClassName();
    }
    return TTreeMenu::GetLookupKey();
}

void TJumpCombo::FlashIfAnimated(quint32 color)
{
    TLocatorSetup *locator = Locator();
    if (locator && locator->Effects().Contains(sefColorAnimation))
        FlashCombo(ColorToQColor(TColor(color)), 2);
}

void TJumpCombo::FlashFound()
{
    FlashIfAnimated(0xCCFFCC);
}

void TJumpCombo::FlashNotFound()
{
    // TColor keeps red in the low byte: red 0xFF, green 0xBF, blue 0xDE.
    FlashIfAnimated(0xDEBFFF);
}

void TJumpCombo::FlashCombo(const QColor &color, int repeats)
{
    if (!isVisible()) return;
    const QPalette own = palette();
    QPalette flash = own;
    flash.setColor(QPalette::Base, color);
    // With repeats 2 the steps show colour, own, colour, about 150 ms in all; repaint draws at
    // once, as no event loop runs between steps.
    for (int step = 0; step <= repeats; ++step) {
        setPalette(step % 2 == 0 ? flash : own);
        repaint();
        QThread::msleep(50);
    }
    setPalette(own);
    repaint();
}

void TJumpCombo::keyPressEvent(QKeyEvent *event)
{
    bool handled = false;
    if (OnKeyDown) RunGuarded([&] { OnKeyDown(event, handled); });
    if (handled) {
        event->accept();
        return;
    }
    TTreeMenu::keyPressEvent(event);
}

void TJumpCombo::moveEvent(QMoveEvent *event)
{
    // The correcting move raises another move event, which finds y() equal to kTop and stops
    // there.
    TTreeMenu::moveEvent(event);
    // Whatever place the bar's layout gives it, the combo keeps its top.
    if (y() != kTop) move(x(), kTop);
}

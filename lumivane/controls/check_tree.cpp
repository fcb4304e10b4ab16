#include "lumivane/controls/check_tree.h"

#include "lumivane/foundation/key_services.h"

#include "platform/gui/guarded.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

TCheckTree::TCheckTree(QWidget *parent) : TBaseTree(parent)
{
    m_hasStates = true;
}

void TCheckTree::SetChecked(QTreeWidgetItem *node, bool checked)
{
    if (!m_showChecks || !node) return;
    const bool was = IsChecked(node);
    SetStateIndex(node, checked ? 2 : 1);
    if (was != checked) DoCheckChanged(node);
}

void TCheckTree::ToggleCheck(QTreeWidgetItem *node)
{
    if (!node) return;
    const bool checked = !IsChecked(node);
    if (CanCheck(node, checked)) SetChecked(node, checked);
}

void TCheckTree::CheckAll()
{
    for (QTreeWidgetItem *node : AllNodes())
        if (!IsChecked(node)) ToggleCheck(node);
}

void TCheckTree::DoCheckChanged(QTreeWidgetItem *node)
{
    if (OnCheckChanged) OnCheckChanged(NodeData(node), IsChecked(node));
}

QPixmap TCheckTree::StatePicture(int index) const
{
    if (index != 1 && index != 2) return QPixmap();
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    QStyleOptionButton option;
    option.rect = QRect(1, 1, 14, 14);
    option.state = QStyle::State_Enabled | (index == 2 ? QStyle::State_On : QStyle::State_Off);
    option.palette = palette();
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, this);
    return picture;
}

void TCheckTree::mousePressEvent(QMouseEvent *event)
{
    RunGuarded([&] {
        TBaseTree::mousePressEvent(event);
        if (event->button() != Qt::LeftButton) return;
        QTreeWidgetItem *node = nullptr;
        if (HitTest(event->position().toPoint(), &node) == hpState && node) ToggleCheck(node);
    });
}

void TCheckTree::keyPressEvent(QKeyEvent *event)
{
    RunGuarded([&] {
        int key = event->key();
        const Qt::KeyboardModifiers mods = event->modifiers();
        // Ctrl+M stands for Enter.
        if (key == Qt::Key_M && mods == Qt::ControlModifier) key = Qt::Key_Return;
        if (!IsEditing()) {
            const bool plain = mods == Qt::NoModifier || mods == Qt::KeypadModifier ||
                               (event->key() == Qt::Key_M && mods == Qt::ControlModifier);
            if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && plain) {
                event->accept();
                ToggleCheck(Selected());
                return;
            }
            if (key == Qt::Key_Escape) {
                QTreeWidgetItem *primary = currentItem();
                clearSelection();
                if (primary) primary->setSelected(true);
                event->accept();
                return;
            }
            if (key == Qt::Key_F2) {
                event->accept();
                EditSelected();
                return;
            }
        }
        TBaseTree::keyPressEvent(event);
    });
}

/*
 * A tab bar that can stand on any of four sides and reports arrow keys that leave it through
 * OnLeaveKey. The stored position decides both the shape and which arrows leave; without a handler
 * those keys go to QTabBar.
 */
#include "lumivane/mainwin/my_tab_set.h"

#include <QKeyEvent>

TMyTabSet::TMyTabSet(QWidget *parent) : QTabBar(parent)
{
    setUsesScrollButtons(true);
    setShape(QTabBar::RoundedNorth);
}

void TMyTabSet::SetTabPosition(TTabPosition value)
{
    if (value == m_position) return;
    m_position = value;
    // Indexed by the position, so the table must keep the order of TTabPosition's values.
    static const QTabBar::Shape kShapes[] = {QTabBar::RoundedNorth, QTabBar::RoundedSouth,
                                             QTabBar::RoundedWest, QTabBar::RoundedEast};
    setShape(kShapes[value]);
}

bool TMyTabSet::IsLeaveKey(int key) const
{
    switch (m_position) {
        case tpTop:
        case tpBottom:
            return key == Qt::Key_Up || key == Qt::Key_Down;
        case tpLeft:
        case tpRight:
            return key == Qt::Key_Left || key == Qt::Key_Right;
    }
    return false;
}

void TMyTabSet::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() == Qt::NoModifier && IsLeaveKey(event->key()) && OnLeaveKey) {
        event->accept();
        OnLeaveKey();
        return;
    }
    QTabBar::keyPressEvent(event);
}

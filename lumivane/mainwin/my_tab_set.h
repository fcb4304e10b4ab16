#pragma once
// The work-book tab set of the detail panel: a tab bar whose tabs stand at the top, the bottom
// or either side, on one line; the arrow keys that point away from the tabs leave it for the
// detail frame.

#include "lumivane/model/settings/settings.h"

#include <QTabBar>
#include <functional>

class TMyTabSet : public QTabBar {
public:
    explicit TMyTabSet(QWidget *parent = nullptr);

    TTabPosition TabPosition() const { return m_position; }
    /// The tabs' side; the shape of the tabs follows.
    void SetTabPosition(TTabPosition value);
    /// Up or Down with the tabs at the top or the bottom, Left or Right with them at a side.
    bool IsLeaveKey(int key) const;
    /// A leave key without modifiers: the owner moves the focus on.
    std::function<void()> OnLeaveKey;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    TTabPosition m_position = tpTop;
};

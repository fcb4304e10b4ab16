#pragma once
// TCheckTree: a base tree whose nodes carry check marks drawn as state pictures (1 an empty box,
// 2 a ticked one). A click on the box, Enter or Space toggles the selected node; each toggle is
// asked of CanCheck first and reported through DoCheckChanged and OnCheckChanged only when the
// state really changed. While ShowChecks is off no check state changes.

#include "lumivane/controls/base_tree.h"

#include <functional>

class TCheckTree : public TBaseTree {
public:
    explicit TCheckTree(QWidget *parent = nullptr);

    bool ShowChecks() const { return m_showChecks; }
    void SetShowChecks(bool value) { m_showChecks = value; }
    /// The node's state index is 2.
    static bool IsChecked(const QTreeWidgetItem *node) { return StateIndex(node) == 2; }
    /// Sets the node's mark (nothing while ShowChecks is off); a real change calls
    /// DoCheckChanged.
    void SetChecked(QTreeWidgetItem *node, bool checked);
    /// Asks CanCheck about the other state and sets it when allowed.
    void ToggleCheck(QTreeWidgetItem *node);
    /// Toggles every node that is not checked, in tree order.
    virtual void CheckAll();

    /// Called with the node's data object and its new state.
    std::function<void(void *data, bool checked)> OnCheckChanged;

protected:
    virtual void DoCheckChanged(QTreeWidgetItem *node);
    virtual bool CanCheck(QTreeWidgetItem *node, bool checked)
    {
        (void)node;
        (void)checked;
        return true;
    }
    QPixmap StatePicture(int index) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_showChecks = false;
};

#pragma once
// The right-click menu of the cool bar's Insert and Edit buttons: which handbook and edit guide
// the selected data node runs on an insert (edit), whether it cascades to its details and whether
// its form opens with the default wizard.

#include <QMenu>

#include <functional>

class QAction;
class QToolButton;
class TDataNode;

class TBusButMenu : public QMenu {
public:
    /// A menu for the Insert button (edit false) or the Edit button (edit true) of node's bus;
    /// node gives the selected data node at each opening.
    TBusButMenu(QWidget *parent, bool edit, std::function<TDataNode *()> node);

    bool EditKind() const { return m_edit; }
    /// Shows, enables and checks the items for the node (nothing shows without one).
    void UpdateItems(TDataNode *node);
    QAction *AttachHandbookItem() const { return m_attachHandbook; }
    QAction *AddHandbookItem() const { return m_addHandbook; }
    QAction *AttachEditGuideItem() const { return m_attachEditGuide; }
    QAction *CascadeItem() const { return m_cascade; }
    QAction *WizardItem() const { return m_wizard; }
    /// Opens the menu at a point of the button: only while the button is enabled and a data
    /// node is selected. False when it did not open.
    bool PopupFor(QToolButton *button, const QPoint &at);

private:
    void Run(const std::function<void(TDataNode *node)> &command);

    bool m_edit;
    std::function<TDataNode *()> m_node;
    QAction *m_attachHandbook;
    QAction *m_addHandbook;
    QAction *m_attachEditGuide;
    QAction *m_cascadeSeparator;
    QAction *m_cascade;
    QAction *m_wizard;
};

/// Gives the button its Insert (edit false) or Edit menu as right-click menu.
TBusButMenu *AttachBusButMenu(QToolButton *button, bool edit, std::function<TDataNode *()> node);

#pragma once
// TDualListDlg: picks and orders the components a link collection links. The left list holds
// the linked components in their order, the right one those that could still be linked; items
// move between them by the buttons, the arrow keys or dragging, and the left list is reordered
// by the up and down buttons. OK links exactly the left list's components in its order.

#include "lumivane/controls/flat_menu.h"

class QAction;
class QMenu;
class QToolButton;
class TLinkCollection;
class TSplitPan;
class TStrView;

class TDualListDlg : public TDlgForm {
    LV_CLASS(TDualListDlg)

public:
    explicit TDualListDlg(TComponent *owner);

    TStrView *FirstList() const { return m_first; }
    TStrView *SecondList() const { return m_second; }
    QToolButton *AddButton() const { return m_add; }
    QToolButton *DelButton() const { return m_del; }
    QToolButton *UpButton() const { return m_up; }
    QToolButton *DownButton() const { return m_down; }
    QToolButton *DoItButton() const { return m_doIt; }
    QToolButton *CancelButton() const { return m_cancel; }
    QAction *ViewAction() const { return m_actView; }

    TLinkCollection *Links() const { return m_links; }
    void SetLinks(TLinkCollection *links) { m_links = links; }
    /// The linked captions on the left, the other candidates on the right.
    void LoadLists();
    /// The collection links the left list's components in its order.
    void Commit();
    /// Enables the buttons for the selections.
    void UpdateActions();
    void MoveLeft();
    void MoveRight();
    /// Captions by name or by title, switched.
    void ToggleNames();

protected:
    void showEvent(QShowEvent *event) override;

private:
    TSplitPan *m_split = nullptr;
    TStrView *m_first = nullptr;
    TStrView *m_second = nullptr;
    QToolButton *m_add = nullptr;
    QToolButton *m_del = nullptr;
    QToolButton *m_up = nullptr;
    QToolButton *m_down = nullptr;
    QToolButton *m_doIt = nullptr;
    QToolButton *m_cancel = nullptr;
    QMenu *m_listMenu = nullptr;
    QAction *m_actView = nullptr;
    TLinkCollection *m_links = nullptr;
};

/// Shows the dialog over the collection; true on OK (the links are then the chosen ones in the
/// chosen order); otherwise the links stay as they were.
bool ExecuteDualListDlg(const QString &caption, TLinkCollection *links);

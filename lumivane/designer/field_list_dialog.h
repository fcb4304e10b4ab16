#pragma once
// Choosing an ordered list of fields of a data node: TFieldListDlg shows the node's fields on
// one side and the chosen ones, in their order, on the other; fields move between them by
// buttons, the arrow keys or dragging. The node's fields are offered in a field view that
// leaves out the fields the other list already holds.

#include "lumivane/controls/flat_menu.h"
#include "lumivane/controls/str_view.h"
#include "lumivane/designer/field_view.h"
#include "platform/db/field_types.h"

#include <QList>
#include <QPoint>
#include <QStringList>

#include <functional>

class QAbstractItemView;
class QAction;
class QKeyEvent;
class QMenu;
class QToolButton;
class TComponent;
class TDataNode;
class TField;
class TFieldExt;
class TSplitPan;
class TStrings;

class TFieldListDlg : public TDlgForm {
    LV_CLASS(TFieldListDlg)

public:
    explicit TFieldListDlg(TComponent *owner);

    TFieldView *SrcList() const { return m_src; }
    TStrView *DstList() const { return m_dst; }
    QToolButton *AddButton() const { return m_add; }
    QToolButton *DelButton() const { return m_del; }
    QToolButton *ClearButton() const { return m_clear; }
    QToolButton *UpButton() const { return m_up; }
    QToolButton *DownButton() const { return m_down; }
    QToolButton *DoItButton() const { return m_doIt; }
    QToolButton *CancelButton() const { return m_cancel; }
    QAction *PropsAction() const { return m_actProps; }

    /// A field is added only when the node's link test lets it through.
    bool CheckLinks = false;
    /// Finishing is allowed with no field chosen.
    bool AllowEmpty = false;

    /// The node whose fields are offered.
    void SetNode(TDataNode *node);
    TDataNode *Node() const;
    /// The list StoreList writes into and LoadBoundList reads (not owned; may be null).
    void SetBoundList(TStrings *list) { m_bound = list; }
    /// The chosen fields' names joined by ";".
    QString GetFieldList() const;
    /// The bound list becomes the chosen names (a list split at CR, LF, "," and ";").
    void StoreList();
    /// The fields the bound list names (unknown names dropped) become the chosen ones.
    void LoadBoundList();
    /// The named fields (split at CR, LF, "," and ";"; unknown names dropped) become the chosen
    /// ones.
    void LoadFieldNames(const QString &text);
    /// Hides the dialog's own OK and Cancel buttons (as a wizard page).
    void HideDialogButtons();

    void AddSelected();
    void RemoveSelected();
    void ClearAll();
    void MoveUp();
    void MoveDown();
    void UpdateButtons();
    bool CanFinish() override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    /// Left adds, Right removes, Enter and Esc click OK and Cancel; true when handled.
    bool HandleKey(QKeyEvent *event);
    void Refill();
    void AppendField(TFieldExt *ext);
    void ShowProps();

    TSplitPan *m_split = nullptr;
    TFieldView *m_src = nullptr;
    TStrView *m_dst = nullptr;
    QToolButton *m_add = nullptr;
    QToolButton *m_del = nullptr;
    QToolButton *m_clear = nullptr;
    QToolButton *m_up = nullptr;
    QToolButton *m_down = nullptr;
    QToolButton *m_doIt = nullptr;
    QToolButton *m_cancel = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_actProps = nullptr;
    TStrings *m_bound = nullptr;
};

/// The field list dialog over the node, captioned caption: the node's fields of the types
/// (empty: all), visible ones only when asked, named in nameFilter when it is not empty; the
/// fields list names (";"-list, unknown names dropped) are chosen at the start. True on OK, and
/// then list holds the chosen names joined by ";".
bool SelectFieldList(TDataNode *node, const QList<TFieldType> &types, bool visibleOnly,
                     const QStringList &nameFilter, bool checkLinks, const QString &caption,
                     QString &list);
/// SelectFieldList for the data node that owns the component (false when none does).
bool SelectFieldListOf(TComponent *component, const QList<TFieldType> &types, bool visibleOnly,
                       const QStringList &nameFilter, bool checkLinks, const QString &caption,
                       QString &list);
/// Drops on target's items that were dragged from source run onDrop with the drop point (in
/// target's viewport coordinates); other drags stay the view's own.
void InstallForeignDrop(QAbstractItemView *target, QWidget *source,
                        std::function<void(QPoint)> onDrop);
/// The data node that is the component or owns it, else null.
TDataNode *DataNodeOfComponent(TComponent *component);
/// The field types a key or link field may have: string, small integer, integer, word,
/// boolean, float, currency, BCD, date, time, date-time, auto-increment, wide string and large
/// integer.
const QList<TFieldType> &LinkFieldTypes();

#pragma once
// The operation page of a drag task's wizard: which of the eight drag operations the task
// carries out. The choice enables the pages that follow it (the field list for "skip list", the
// field map for the moves and copies and the inverse edit, the script text for the user-defined
// operation) and turns a linked field map round when it enters or leaves the inverse edit.
// AddDragOpPages docks the whole chain into a wizard.

#include "lumivane/controls/flat_menu.h"

#include <QList>

class QButtonGroup;
class QGroupBox;
class QPlainTextEdit;
class QRadioButton;
class TDataNode;
class TFieldGrid;
class TFieldListDlg;
class TFieldMapDlg;
class TStrings;
class TWizardDlg;

/// The drag operations, in the order of the task's Method values.
enum TDragOpIndex {
    kDragMove = 0,
    kDragCopy = 1,
    kDragMoveDlg = 2,
    kDragCopyDlg = 3,
    kDragSkipDet = 4,
    kDragSkipList = 5,
    kDragInverseEdit = 6,
    kDragUDF = 7
};

/// What the operation page needs of the drag task it edits. The drag task (or an adapter over
/// it) implements this; Method is the ordinal of its TDragTaskMethod.
class IDragOpTask {
public:
    virtual ~IDragOpTask() = default;
    virtual int Method() const = 0;
    virtual void SetMethod(int method) = 0;
    /// The node records are dragged from, and the node they are dropped on.
    virtual TDataNode *SourceNode() const = 0;
    virtual TDataNode *TargetNode() const = 0;
    /// The task's script: field names, or "target=source" lines, or script text.
    virtual TStrings *Script() const = 0;
};

class TDragOpDlg : public TDlgForm {
    LV_CLASS(TDragOpDlg)

public:
    explicit TDragOpDlg(TComponent *owner);

    QGroupBox *ActList() const { return m_actList; }
    QRadioButton *Item(int index) const;
    int ItemIndex() const;
    /// Chooses the item (-1: none) as a click would.
    void SetItemIndex(int index);

    /// The task shown (not owned); the choice becomes its Method, -1 without a task.
    void SetTask(IDragOpTask *task);
    IDragOpTask *Task() const { return m_task; }
    /// The task's Method becomes the chosen index.
    void StoreMethod();

    /// The pages after this one (not owned; each may be null): the field list page (also
    /// LinkedPage), the field map page and the script text page.
    QWidget *MapPage = nullptr;
    QWidget *ScriptPage = nullptr;
    /// The grid of the map page, turned round for the inverse edit.
    TFieldGrid *MapGrid = nullptr;

    bool CanFinish() override;

private:
    void Choose(int index);

    QGroupBox *m_actList = nullptr;
    QButtonGroup *m_group = nullptr;
    IDragOpTask *m_task = nullptr;
    int m_lastMethod = -1;
};

/// The pages a drag task's wizard docks after its first one, titled messages 50028, 50029,
/// 50108 and 61051: the operation page, the field list page (the source node's editable fields
/// of the link field types, visible or not), the field map page (the source node's data set
/// against the target node's) and the script text page, each loaded from the task. The choices
/// are enabled by the two nodes: move when the source is not read-only and differs from the
/// target; copy when they differ; move with dialog and skip list when the source is not
/// read-only; skip details when besides the source has a master link; inverse edit when besides
/// the target has one; copy with dialog and user-defined always. When the wizard commits, the
/// task takes the chosen Method and its script from the first enabled of the list, map and
/// script pages. The task must outlive the wizard. Returns the operation page.
TDragOpDlg *AddDragOpPages(TWizardDlg *wizard, IDragOpTask *task);

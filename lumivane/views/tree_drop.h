#pragma once
// Records dragged from a record grid or roster dropped on a row of the data tree. The view that
// starts the drag registers the dragged records' node and itself in the bus's drag service;
// the tree accepts the drag over a row whose data node takes drops, and on the drop offers a
// menu: move the records under the record the row stands for (they take its key as their
// master), copy them there, or run one of the drag tasks the two nodes share.

#include "platform/rtl/variant.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPoint>
#include <QStringList>

#include <functional>

class QEvent;
class TDataNode;
class TDataTree;
class TDragService;
class TMenuItem;
class TPolylineNode;
class TPopupMenu;
class TProTask;
class TDatabus;

class TTreeRecordDrop : public QObject {
public:
    /// Watches the tree's view for drags; the tree owns the object.
    explicit TTreeRecordDrop(TDataTree *tree);
    ~TTreeRecordDrop() override;

    /// Whether records dragged now may be dropped at the point of the tree's view.
    bool AcceptsDropAt(const QPoint &point);
    /// The drop at the point: the row there becomes the target, its data node the drag
    /// service's drop node, and the drop menu pops up at the screen point.
    void DropAt(const QPoint &point, const QPoint &globalPoint);
    /// Sets the menu items' states for the present source and target.
    void PrepareDropMenu();

    /// The dragged records take the target record's key values as their master.
    void MoveRecords();
    /// One record: appended under the target record with the source's copyable values; several:
    /// each marked record copied there field by field.
    void CopyRecords();
    /// Sets the named fields (null clears) on the source's marked records (the current record,
    /// marked first, when none is marked), then the source reads its records again.
    void ApplyFieldValues(const QList<QPair<QString, Variant>> &values);

    /// The drag tasks a drop of the source's records on the target offers, in order: the
    /// target's OnDrop tasks (a task roll stands for its items) that are also OnDrag tasks of
    /// the source.
    static QList<TProTask *> DropTasks(TDataNode *source, TDataNode *target);
    /// The method of a drag task (move, copy, move or copy with dialog, skip details, skip
    /// list, inverse edit, user-defined: 0 to 7); -1 for a task that is no drag task.
    static int DragMethod(const TProTask *task);
    /// Carries out the drag task on the dragged records and the target record; the drag is
    /// over afterwards, also when it fails. A task with dialog inserts through the handbook
    /// task when one is given (one of the target's insert tasks), else through the tree's
    /// OnInsertRecord.
    void RunDropTask(TProTask *task, TProTask *handbook = nullptr);
    /// The target's insert tasks a drag task with dialog offers as its sub-items: the items of
    /// its OnInsert task menu, or the OnInsert task itself.
    static QList<TProTask *> HandbookTasks(TDataNode *target);

    TPopupMenu *DropMenu() const { return m_menu; }
    /// The items of the drag tasks of the last showing, in menu order.
    const QList<TMenuItem *> &TaskItems() const { return m_taskItems; }
    TMenuItem *MoveItem() const { return m_move; }
    TMenuItem *CopyItem() const { return m_copy; }
    TMenuItem *CancelItem() const { return m_cancel; }
    TMenuItem *ArrangeTasksItem() const { return m_arrange; }

    /// Runs the task factory's wizard for a new drag task of the bus with the target node; the
    /// program fills it at start-up (the factory lives above the views). Without it the drop
    /// menu offers no "Arrange Tasks".
    static std::function<bool(TDatabus *bus, TDataNode *target)> ArrangeTasksHook;
    /// The drag tasks' wizard on the target node, then the drag is over.
    void ArrangeDropTasks();

    /// The dragged data node, or null.
    TDataNode *SourceNode() const;
    /// The drop node of the drag service as a data node, or null.
    TDataNode *TargetNode() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TDragService *Service() const;
    void SetDropTarget(TPolylineNode *row);
    /// Runs the step with the target row selected, then puts the rows and the source's record
    /// back and, at the end, forgets the drag; both also when the step fails.
    bool WithTargetSelected(const std::function<void()> &step);
    void ClearTaskItems();
    /// Methods move and copy: the dragged records are appended under the target by the task's
    /// mapping (a move then deletes them at the source); several records go only into a table
    /// or client table, anything else is an error that names the target.
    void MoveOrCopyByTask(TProTask *task, TDataNode *source, TDataNode *target, bool move);
    /// Move or copy with dialog: the handbook task (stored when its run result is 1) or the
    /// target's insert form (the tree's OnInsertRecord) works on a new record carrying the
    /// source's mapped values; a move deletes the source record
    /// once the new record is stored.
    void InsertByDialog(TProTask *task, TProTask *handbook, TDataNode *source, TDataNode *target,
                        bool move);
    /// Inverse edit: the source's records take the mapped values of the target's master record.
    void InverseEdit(TProTask *task, TDataNode *source, TDataNode *target);
    /// After a move: the source deletes its record; when it cannot (or its place was lost),
    /// the record appended under the target goes again and message 50030 says so.
    void DeleteMovedSource(TProTask *task, TDataNode *source, TDataNode *target, bool restored,
                           const QStringList &appended);
    /// Deletes the target's records of these keys (appended by a move), the target row selected.
    void RemoveAppended(TDataNode *target, const QStringList &keys);

    TDataTree *m_tree;
    TPopupMenu *m_menu = nullptr;
    TMenuItem *m_move = nullptr;
    TMenuItem *m_copy = nullptr;
    TMenuItem *m_cancel = nullptr;
    TMenuItem *m_arrange = nullptr;
    QList<TMenuItem *> m_taskItems;
    int m_drops = 0;
};

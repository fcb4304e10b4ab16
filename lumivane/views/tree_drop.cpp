/*
 * Lets records dragged from a view of the bus be dropped on a row of the data tree, and moves,
 * copies or changes them there. An event filter on the tree's viewport tests and marks the row
 * under the pointer. A drop stores that row in the tree and its node in the bus's drag service,
 * then opens a menu. The chosen item reads source and target back from this shared state, so
 * EndTargetOperation must come only after the work. Steps that need the target's record run inside
 * WithTargetSelected, while changes to the dragged records wait until it has restored the source.
 */
#include "lumivane/views/tree_drop.h"

#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/drag_service.h"
#include "lumivane/model/nodes/record_keys.h"
#include "lumivane/model/nodes/row_selector.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/tasks/task_roll.h"
#include "lumivane/views/data_tree.h"
#include "platform/classes/persistent.h"
#include "platform/classes/type_info.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"
#include "platform/gui/menus.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QTimer>

namespace {

constexpr int kCaptionMove = 57;
constexpr int kCaptionCopy = 195;
constexpr int kCaptionCancel = 71;
constexpr int kCaptionArrange = 161;
// The drag task left the dragged record where it was (argument: the task's title).
constexpr int kMsgMoveNotDone = 50030;
// Several records go only into a table (argument: the target's label).
constexpr int kMsgSeveralNeedTable = 50038;
// Where the task items go in the drop menu: after Move and Copy.
constexpr int kTaskItemsAt = 2;

using TNamedValues = QList<QPair<QString, Variant>>;

// A negative caption makes a separator, and an empty click leaves the item without a handler.
// Clicks go through RunGuarded, as they start from the menu and have no caller here to catch an
// exception.
TMenuItem *AddItem(TPopupMenu *menu, const QString &name, int caption, std::function<void()> click)
{
    auto *item = new TMenuItem(menu);
    item->SetName(name);
    item->SetCaption(caption >= 0 ? LexiconText(caption) : QStringLiteral("-"));
    if (click) item->OnClick = [click](TObject *) { RunGuarded(click); };
    menu->Items()->Add(item);
    return item;
}

// Posts an edit the copy left open; a refused post is reported, then the edit is cancelled.
// False when the record was not posted.
bool PostLeftOpenEdit(TDataNode *target)
{
    // A node that has already left edit mode has nothing to post and counts as stored.
    if (!target->InEditMode()) return true;
    try {
        target->EndEdit(true);
    } catch (const std::exception &error) {
        GetPrompter()->ShowException(&error);
        target->CancelEdits();
        return false;
    }
    return true;
}

// The tasks a task slot of a node stands for: a task roll stands for its items.
void AddSlotTasks(TProTask *slot, QList<TProTask *> &tasks)
{
    if (!slot) return;
    auto *roll = dynamic_cast<TTaskRoll *>(slot);
    if (!roll) {
        tasks << slot;
        return;
    }
    // Only the first level is unpacked: a roll inside a roll is added as a single task. Items that
    // are not tasks are passed over.
    for (int i = 0; i < roll->Items()->Count(); ++i)
        if (auto *task = dynamic_cast<TProTask *>(roll->Items()->GetComponent(i))) tasks << task;
}

// The script lines "target=source" of a drag task: each target field with its source field.
QList<QPair<QString, QString>> FieldMapping(const TProTask *task)
{
    TStringList targets, sources;
    SplitNamesValues(*task->Script(), targets, sources);
    QList<QPair<QString, QString>> mapping;
    // The line "GROUP = ID" gives the pair GROUP, ID: GROUP is the field written and ID the field
    // read. Trimming allows blanks around the equals sign.
    for (int i = 0; i < targets.Count() && i < sources.Count(); ++i)
        mapping.append({targets[i].trimmed(), sources[i].trimmed()});
    return mapping;
}

// The mapped values of the data set's current record, named after the target fields.
TNamedValues MappedValues(TDataSet *from, const QList<QPair<QString, QString>> &mapping)
{
    // A source field the data set does not have is left out, so its target field gets no value at
    // all rather than a null.
    TNamedValues values;
    for (const auto &pair : mapping)
        if (TField *field = from->FindField(pair.second))
            values.append({pair.first, Variant::FromQVariant(field->Value())});
    return values;
}

// Appends a record to the node with the values and posts it; its key text, or nothing when it
// was not posted.
bool AppendWithValues(TDataNode *target, const TNamedValues &values, QString &key)
{
    {
        // Carried values stay on the node until dropped, so they are removed on failure here and
        // after the block on success. Otherwise a later append could pick them up.
        TOnFailure drop([&] { target->DropCarriedValues(); });
        for (const auto &value : values)
            if (TField *field = target->DataSet()->FindField(value.first))
                target->SetCarriedValue(field, value.second);
        target->AppendBlank(true);
    }
    target->DropCarriedValues();
    if (!PostLeftOpenEdit(target)) return false;
    // Read after the post, while the new record is still current; RemoveAppended later finds the
    // record by this text.
    key = RecordKey(target);
    return true;
}

} // namespace

std::function<bool(TDatabus *bus, TDataNode *target)> TTreeRecordDrop::ArrangeTasksHook;

TTreeRecordDrop::TTreeRecordDrop(TDataTree *tree) : QObject(tree), m_tree(tree)
{
    // Created without an owner, so the destructor deletes it.
    m_menu = new TPopupMenu(nullptr);
    m_menu->Handle()->setObjectName(QStringLiteral("TreeDropMenu"));
    m_move = AddItem(m_menu, QStringLiteral("MoveItem"), kCaptionMove, [this] { MoveRecords(); });
    m_copy = AddItem(m_menu, QStringLiteral("CopyItem"), kCaptionCopy, [this] { CopyRecords(); });
    AddItem(m_menu, QString(), -1, nullptr);
    m_arrange = AddItem(m_menu, QStringLiteral("ArrangeTasksItem"), kCaptionArrange,
                        [this] { ArrangeDropTasks(); });
    AddItem(m_menu, QString(), -1, nullptr);
    m_cancel = AddItem(m_menu, QStringLiteral("CancelItem"), kCaptionCancel,
                       [this] { m_tree->EndTargetOperation(); });
    // The menu outlives the drag: the drag is over once an item ran or the menu closed without
    // a choice (checked after the chosen item, which runs when the menu has hidden).
    connect(m_menu->Handle(), &QMenu::aboutToHide, this, [this] {
        // The zero timer lets the chosen item's click run first; if that click ended the drop,
        // TargetRow is already empty. The captured number guards against a newer drop: a timer set
        // during drop 3 does nothing once DropAt has counted to 4.
        QTimer::singleShot(0, this, [this, drop = m_drops] {
            if (drop == m_drops && !m_menu->Handle()->isVisible() && m_tree->TargetRow)
                m_tree->EndTargetOperation();
        });
    });
    // In a scroll area the drag events arrive at the viewport, not at the tree widget itself, so
    // both the drop flag and the filter belong there.
    tree->viewport()->setAcceptDrops(true);
    tree->viewport()->installEventFilter(this);
}

TTreeRecordDrop::~TTreeRecordDrop()
{
    delete m_menu;
}

TDragService *TTreeRecordDrop::Service() const
{
    TDatabus *bus = m_tree->DataBus();
    return bus ? bus->DragService() : nullptr;
}

TDataNode *TTreeRecordDrop::SourceNode() const
{
    // Null without a bus, without a registered drag or when the dragged object is not a data node.
    // The event filter uses this to tell the bus's own drags from foreign ones.
    TDragService *service = Service();
    auto *node = service ? dynamic_cast<TProtoNode *>(service->DraggedObject()) : nullptr;
    return node ? node->AsDataNode() : nullptr;
}

TDataNode *TTreeRecordDrop::TargetNode() const
{
    TDragService *service = Service();
    return service && service->DropNode() ? service->DropNode()->AsDataNode() : nullptr;
}

// Runs on every drag move and again on the drop, so it only asks questions and changes nothing.
// DropAt relies on it for a non-null service, row and target node.
bool TTreeRecordDrop::AcceptsDropAt(const QPoint &point)
{
    TDragService *service = Service();
    if (!service) return false;
    TPolylineNode *row = m_tree->NodeAt(point.x(), point.y());
    // A drag that began in this tree is refused, and so is a drop on the row that is already
    // selected.
    if (!row || service->DragControl() == m_tree || row == m_tree->GetSelectedNode()) return false;
    TDataNode *target = m_tree->RowDataNode(row);
    TDataNode *source = SourceNode();
    return target && source && !source->IsAgileNode() && target->CanDrop();
}

void TTreeRecordDrop::SetDropTarget(TPolylineNode *row)
{
    // Drag moves arrive in quick succession; the viewport is repainted only when the marked row
    // changes.
    if (m_tree->DropTarget == row) return;
    m_tree->DropTarget = row;
    m_tree->viewport()->update();
}

bool TTreeRecordDrop::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave &&
        type != QEvent::Drop)
        return QObject::eventFilter(watched, event);
    // Only drags that a view of the bus registered; files and other drags go their own way.
    if (!SourceNode()) return QObject::eventFilter(watched, event);
    // Must stay ahead of the cast below: Qt's enter and move events derive from QDropEvent, but
    // the leave event does not.
    if (type == QEvent::DragLeave) {
        SetDropTarget(nullptr);
        return true;
    }
    auto *drop = static_cast<QDropEvent *>(event);
    const QPoint point = drop->position().toPoint();
    // Stays false when the test throws, so a failed test refuses the drop.
    bool accepted = false;
    RunGuarded([&] { accepted = AcceptsDropAt(point); });
    if (type == QEvent::Drop) {
        SetDropTarget(nullptr);
        if (!accepted) {
            drop->ignore();
            return true;
        }
        // Answered before the menu opens, since Popup does not wait for the user's choice and the
        // drag itself ends here.
        drop->acceptProposedAction();
        const QPoint global = m_tree->viewport()->mapToGlobal(point);
        RunGuarded([&] { DropAt(point, global); });
        return true;
    }
    SetDropTarget(accepted ? m_tree->NodeAt(point.x(), point.y()) : nullptr);
    if (accepted)
        drop->acceptProposedAction();
    else
        drop->ignore();
    // Returning true keeps the tree's own drag handling from seeing the event and changing the
    // answer.
    return true;
}

void TTreeRecordDrop::DropAt(const QPoint &point, const QPoint &globalPoint)
{
    if (!AcceptsDropAt(point)) return;
    TPolylineNode *row = m_tree->NodeAt(point.x(), point.y());
    // Counted before the new row is set, so that a timer still pending from the previous menu
    // cannot end this drop.
    ++m_drops;
    m_tree->TargetRow = row;
    // Set before PrepareDropMenu, which reads the target back through TargetNode.
    Service()->SetDropNode(m_tree->RowDataNode(row));
    PrepareDropMenu();
    m_menu->Popup(globalPoint.x(), globalPoint.y());
}

void TTreeRecordDrop::ClearTaskItems()
{
    // These items hold the tasks of an earlier drop. Each leaves the menu before it is deleted, so
    // the menu keeps no pointer to it.
    for (TMenuItem *item : m_taskItems) {
        m_menu->Items()->Remove(item);
        delete item;
    }
    m_taskItems.clear();
}

void TTreeRecordDrop::PrepareDropMenu()
{
    TDragService *service = Service();
    TDataNode *source = SourceNode();
    ClearTaskItems();
    // Move and Copy hold the places 0 and 1, so two tasks land at 2 and 3 and push the separator
    // down to 4.
    int at = kTaskItemsAt;
    for (TProTask *task : DropTasks(source, TargetNode())) {
        auto *item = new TMenuItem(m_menu);
        item->SetCaption(task->GetCaption());
        item->OnClick = [this, task](TObject *) {
            RunGuarded([&] {
                // The task may have gone while the menu was open.
                if (DropTasks(SourceNode(), TargetNode()).contains(task))
                    RunDropTask(task);
                else
                    m_tree->EndTargetOperation();
            });
        };
        m_menu->Items()->Insert(at++, item);
        m_taskItems << item;
        const int method = DragMethod(task);
        if (method != dtmMoveDlg && method != dtmCopyDlg) continue;
        // The target's insert tasks take the record instead of its insert form.
        for (TProTask *book : HandbookTasks(TargetNode())) {
            auto *sub = new TMenuItem(m_menu);
            sub->SetCaption(book->GetCaption());
            sub->OnClick = [this, task, book](TObject *) {
                RunGuarded([&] {
                    // Both tasks are looked up again by pointer and neither is dereferenced before
                    // it has been found, because either may have been deleted since the menu was
                    // built.
                    if (DropTasks(SourceNode(), TargetNode()).contains(task) &&
                        HandbookTasks(TargetNode()).contains(book))
                        RunDropTask(task, book);
                    else
                        m_tree->EndTargetOperation();
                });
            };
            item->Add(sub);
        }
    }
    // Moving and copying under another record need one data set with a master, and a caption
    // no task item has.
    const bool sameList = service && service->IsSameDataSet() && source->HasMasterLink();
    m_move->Handle()->setVisible(sameList && IsUniqueCaption(m_menu, m_move));
    m_copy->Handle()->setVisible(sameList && IsUniqueCaption(m_menu, m_copy));
    TDataNode *target = TargetNode();
    m_arrange->Handle()->setVisible(bool(ArrangeTasksHook) && target &&
                                    target->Permission()->TuneDrop()->IsGranted());
}

void TTreeRecordDrop::ArrangeDropTasks()
{
    TDataNode *target = TargetNode();
    TDatabus *bus = m_tree->DataBus();
    {
        // The guard ends the drop when the hook throws, the call after the block when it returns.
        // A missing hook, target or bus also just ends it.
        TOnFailure end([&] { m_tree->EndTargetOperation(); });
        if (ArrangeTasksHook && target && bus) ArrangeTasksHook(bus, target);
    }
    m_tree->EndTargetOperation();
}

QList<TProTask *> TTreeRecordDrop::DropTasks(TDataNode *source, TDataNode *target)
{
    QList<TProTask *> tasks;
    if (!source || !target) return tasks;
    QList<TProTask *> offered, dragged;
    AddSlotTasks(target->DataTask(dteOnDrop), offered);
    AddSlotTasks(source->DataTask(dteOnDrag), dragged);
    // Only tasks found in both slots count, in the target's order and without repeats: A, B, C
    // offered and C, A dragged gives A, C. Tasks are compared by pointer, so two tasks with equal
    // settings remain different.
    for (TProTask *task : offered)
        if (dragged.contains(task) && !tasks.contains(task)) tasks << task;
    return tasks;
}

QList<TProTask *> TTreeRecordDrop::HandbookTasks(TDataNode *target)
{
    QList<TProTask *> tasks;
    if (target) AddSlotTasks(target->DataTask(dteOnInsert), tasks);
    return tasks;
}

int TTreeRecordDrop::DragMethod(const TProTask *task)
{
    // The class is reached by its registered name and the method by its published property. A null
    // task, a task of another class or an unregistered class gives -1, which RunDropTask sends to
    // its default branch.
    const TClass dragTask = GetClass(QStringLiteral("TDragTask"));
    const TClass cls = task ? ClassOfObject(task) : nullptr;
    if (!dragTask || !cls || !cls->InheritsFrom(dragTask)) return -1;
    const TPropInfo *method = GetPropInfo(task, QStringLiteral("Method"));
    return method ? int(GetOrdProp(task, method)) : -1;
}

void TTreeRecordDrop::RunDropTask(TProTask *task, TProTask *handbook)
{
    TDataNode *source = SourceNode();
    TDataNode *target = TargetNode();
    int method = DragMethod(task);
    {
        // WithTargetSelected has a guard of its own, so an exception inside it calls
        // EndTargetOperation there and again here. That method has to bear a second call.
        TOnFailure end([&] { m_tree->EndTargetOperation(); });
        // If the source, target or row has gone since the menu opened, no branch runs and the drop
        // is only ended.
        if (!source || !target || !m_tree->TargetRow) method = -1;
        switch (method) {
            case dtmMove:
            case dtmCopy:
                MoveOrCopyByTask(task, source, target, method == dtmMove);
                break;
            case dtmMoveDlg:
            case dtmCopyDlg:
                InsertByDialog(task, handbook, source, target, method == dtmMoveDlg);
                break;
            case dtmSkipDet: {
                // The records lose their master.
                TNamedValues values;
                for (TField *field : source->DetailLinkFields())
                    values.append({field->FieldName(), Variant::Null()});
                ApplyFieldValues(values);
                break;
            }
            case dtmSkipList: {
                TNamedValues values;
                // Here the script is a plain list of field names to be cleared in the dragged
                // records; blank lines are skipped.
                for (int i = 0; i < task->Script()->Count(); ++i) {
                    const QString name = task->Script()->Strings(i).trimmed();
                    if (!name.isEmpty()) values.append({name, Variant::Null()});
                }
                ApplyFieldValues(values);
                break;
            }
            case dtmInverseEdit:
                InverseEdit(task, source, target);
                break;
            case dtmUDF:
                // Runs while the target row and drop node are still set, as the drop ends only
                // after the switch.
                task->Execute(nullptr);
                break;
            default:
                break;
        }
    }
    m_tree->EndTargetOperation();
}

void TTreeRecordDrop::MoveOrCopyByTask(TProTask *task, TDataNode *source, TDataNode *target,
                                       bool move)
{
    const QList<QPair<QString, QString>> mapping = FieldMapping(task);
    const TNodeRowMarks marks = source->RowMarks();
    TDataSet *from = source->DataSet();
    // The mapped values of the dragged records, read before the target's record moves the
    // masters (and with them a source that shares the target's data set).
    QList<TNamedValues> rows;
    // At most one mark without select-all means a single record, and that is the current one; the
    // source's cursor need not move.
    if (marks.Bookmarks.size() <= 1 && !marks.AllSelected) {
        rows.append(MappedValues(from, mapping));
    } else {
        TDataSet *into = target->DataSet();
        // Tested before any record is read or appended.
        if (!dynamic_cast<TMyTable *>(into) && !dynamic_cast<TClientTable *>(into))
            GetPrompter()->Fail({kMsgSeveralNeedTable, target->DisplayLabel()});
        // Reading the rows moves the source's cursor, so its place is kept and taken up again
        // below. An empty bookmark is not gone to.
        const TBookmark current = from->GetBookmark();
        if (marks.AllSelected) {
            for (from->First(); !from->Eof(); from->Next())
                rows.append(MappedValues(from, mapping));
        } else {
            for (const QByteArray &bookmark : marks.Bookmarks) {
                from->GotoBookmark(bookmark);
                rows.append(MappedValues(from, mapping));
            }
        }
        if (!current.isEmpty()) from->GotoBookmark(current);
    }
    // The keys of the records posted so far, needed to take them back if a move cannot be
    // completed.
    QStringList appended;
    bool posted = true;
    const bool restored = WithTargetSelected([&] {
        for (const TNamedValues &values : rows) {
            QString key;
            if (!AppendWithValues(target, values, key)) {
                posted = false;
                break;
            }
            appended << key;
        }
    });
    // A copy keeps what arrived before a refusal. With three records and the second refused, a
    // copy leaves the first under the target, while a move removes it again.
    if (!move) return;
    if (!posted) {
        // Not every record arrived: the source keeps them all.
        RemoveAppended(target, appended);
        return;
    }
    // Runs only after WithTargetSelected has put the source back, since the deletion works on the
    // source's own rows.
    DeleteMovedSource(task, source, target, restored, appended);
}

void TTreeRecordDrop::InsertByDialog(TProTask *task, TProTask *handbook, TDataNode *source,
                                     TDataNode *target, bool move)
{
    // One record goes: the current one.
    source->UnselectAllRows();
    const TNamedValues values = MappedValues(source->DataSet(), FieldMapping(task));
    bool stored = false;
    QString key;
    const bool restored = WithTargetSelected([&] {
        {
            // The carried values must be in place before the form or task opens, and must go
            // afterwards even if it throws.
            TOnFailure drop([&] { target->DropCarriedValues(); });
            for (const auto &value : values)
                if (TField *field = target->DataSet()->FindField(value.first))
                    target->SetCarriedValue(field, value.second);
            bool inserted = false;
            if (handbook) {
                handbook->Execute(nullptr);
                // A handbook task counts as having inserted only with the result 1; the tree's
                // insert handler reports through the reference instead.
                inserted = handbook->RunResult() == 1;
            } else if (m_tree->OnInsertRecord) {
                m_tree->OnInsertRecord(m_tree, inserted);
            }
            // A record the form left unposted is not stored: it is given up, and a move then
            // keeps its source record.
            stored = inserted && !target->InEditMode();
            if (target->InEditMode()) target->CancelEdits();
            // Read before the selection is restored, while the target still stands on the new
            // record.
            if (stored) key = RecordKey(target);
        }
        target->DropCarriedValues();
    });
    if (move && stored) DeleteMovedSource(task, source, target, restored, {key});
}

void TTreeRecordDrop::RemoveAppended(TDataNode *target, const QStringList &keys)
{
    if (keys.isEmpty()) return;
    // The earlier step has already gone back to the source's rows, so the target is selected once
    // more. A record with an empty or unknown key is left alone.
    WithTargetSelected([&] {
        for (const QString &key : keys)
            if (!key.isEmpty() && LocateByKeyText(target, key)) target->DataSet()->Delete();
    });
}

void TTreeRecordDrop::DeleteMovedSource(TProTask *task, TDataNode *source, TDataNode *target,
                                        bool restored, const QStringList &appended)
{
    bool deleted = false;
    // When the source could not be put back on its rows, a deletion might hit other records. It is
    // skipped and the move is treated as not done.
    if (restored) {
        // Taken before the deletion, which moves the cursor. Afterwards a key that can still be
        // found means the record stayed, for instance because the user declined; an empty key
        // cannot be checked and counts as deleted.
        const QString key = RecordKey(source);
        try {
            source->DeleteRecords(true);
            deleted = key.isEmpty() || !LocateByKeyText(source, key);
        } catch (const EAbort &) {
        } catch (const std::exception &error) {
            GetPrompter()->ShowException(&error);
        }
    }
    if (deleted) return;
    // The records are not to stand in two places: their copies under the target go again.
    RemoveAppended(target, appended);
    GetPrompter()->Inform({kMsgMoveNotDone, task->GetTitle()});
}

void TTreeRecordDrop::InverseEdit(TProTask *task, TDataNode *source, TDataNode *target)
{
    // The values flow the other way here: the line "GROUP=ID" writes the ID of the target's record
    // into GROUP of the dragged records.
    const QList<QPair<QString, QString>> mapping = FieldMapping(task);
    TNamedValues values;
    WithTargetSelected([&] {
        // With the target row selected the target's master stands on the target record.
        const QList<TField *> &master = target->MasterLinkFields();
        // Without master link fields there is no record to read. The list then stays empty and
        // ApplyFieldValues changes nothing.
        if (TDataSet *record = master.isEmpty() ? nullptr : master.first()->DataSet())
            values = MappedValues(record, mapping);
    });
    ApplyFieldValues(values);
}

bool TTreeRecordDrop::WithTargetSelected(const std::function<void()> &step)
{
    bool restored = false;
    {
        // On an exception the rows are restored first and the drop ended second, because the
        // drop's state is still in use until then. The exception then goes on to the caller.
        TOnFailure end([&] {
            m_tree->RestoreRowsAndBookmark();
            m_tree->EndTargetOperation();
        });
        m_tree->SaveRowsAndBookmark();
        step();
    }
    // Stands outside the guarded block, so a restore that throws is not tried a second time by the
    // guard. The result tells a move whether it may delete from the source.
    restored = m_tree->RestoreRowsAndBookmark();
    return restored;
}

void TTreeRecordDrop::MoveRecords()
{
    TDataNode *source = SourceNode();
    if (!source || !m_tree->TargetRow) return;
    // With the target row selected the master stands on the target record: its key values,
    // named after the source's link fields, are the new master of the dragged records.
    QList<QPair<QString, Variant>> values;
    WithTargetSelected([&] {
        const QList<TField *> &detail = source->DetailLinkFields();
        const QList<TField *> &master = source->MasterLinkFields();
        // Link fields pair by position: with the detail field PARENT and the master field ID at 7,
        // the dragged records get PARENT = 7.
        for (int i = 0; i < detail.size() && i < master.size(); ++i)
            values.append({detail[i]->FieldName(), Variant::FromQVariant(master[i]->Value())});
    });
    {
        TOnFailure end([&] { m_tree->EndTargetOperation(); });
        // Called after the selection is restored, because it edits the source's marked rows and
        // not the target's.
        ApplyFieldValues(values);
    }
    m_tree->EndTargetOperation();
}

void TTreeRecordDrop::CopyRecords()
{
    TDataNode *source = SourceNode();
    TDataNode *target = TargetNode();
    if (!source || !target || !m_tree->TargetRow) return;
    const TNodeRowMarks marks = source->RowMarks();
    if (marks.Bookmarks.size() <= 1 && !marks.AllSelected) {
        // The values are taken from the source's current record before the target is selected,
        // which may move the masters and the source with them.
        source->StoreDuplicateValues();
        const QList<TCarriedValue> carried = source->CarriedValues();
        {
            TOnFailure drop([&] { source->DropCarriedValues(); });
            WithTargetSelected([&] {
                // When source and target are one node, it already holds the values.
                if (target != source) target->SetCarriedValues(carried);
                target->AppendBlank(true);
                PostLeftOpenEdit(target);
            });
        }
        source->DropCarriedValues();
        if (target != source) target->DropCarriedValues();
        m_tree->EndTargetOperation();
        return;
    }
    // Several records: each field of the target whose extension takes part in copies.
    QStringList fields;
    // The link fields are left out, because copying them would tie the new records to the old
    // master.
    for (TFieldExt *ext : target->FieldExts())
        if (ext->Field() && ext->IsCopyableValue() &&
            !target->DetailLinkFields().contains(ext->Field()))
            fields << ext->Field()->FieldName();
    QList<QList<QPair<QString, QVariant>>> rows;
    TDataSet *from = source->DataSet();
    const TBookmark current = from->GetBookmark();
    // All rows are read before the target is selected, as source and target may share one data
    // set. Fields the source lacks are left out of the row.
    for (const QByteArray &bookmark : marks.Bookmarks) {
        from->GotoBookmark(bookmark);
        QList<QPair<QString, QVariant>> row;
        for (const QString &name : fields)
            if (TField *field = from->FindField(name)) row.append({name, field->Value()});
        rows.append(row);
    }
    from->GotoBookmark(current);
    WithTargetSelected([&] {
        TDataSet *to = target->DataSet();
        for (const auto &row : rows) {
            to->Append();
            for (const auto &value : row)
                if (TField *field = to->FindField(value.first)) field->SetValue(value.second);
            to->Post();
        }
    });
    m_tree->EndTargetOperation();
}

void TTreeRecordDrop::ApplyFieldValues(const QList<QPair<QString, Variant>> &values)
{
    TDataNode *source = SourceNode();
    // An empty list ends here, before any row is marked or edited.
    if (values.isEmpty() || !source || !source->IsOpen()) return;
    // Without marks the current record is marked, so that one loop serves one record or many.
    if (!source->HasMarkedRows()) source->RowSelector()->SelectCurrent(true);
    // The marks are held in a local copy, taken after the current record may have been added.
    const TNodeRowMarks marks = source->RowMarks();
    if (marks.Bookmarks.isEmpty()) return;
    TDataSet *dataSet = source->DataSet();
    for (const QByteArray &bookmark : marks.Bookmarks) {
        dataSet->GotoBookmark(bookmark);
        dataSet->Edit();
        // Cancels only the record being edited. If the third of five fails, the first two stay
        // changed, the last two are untouched, and the marks are kept because the exception skips
        // the lines after the loop.
        TOnFailure cancel([&] { dataSet->Cancel(); });
        for (const auto &value : values)
            if (TField *field = dataSet->FindField(value.first)) {
                // A null empties the field through Clear; the two skip methods rely on this.
                if (value.second.IsNull())
                    field->Clear();
                else
                    field->SetValue(value.second.ToQVariant());
            }
        dataSet->Post();
    }
    // The changed records may no longer belong to the list shown, so the marks are dropped before
    // the data is read again.
    source->RowSelector()->Clear();
    source->Requery();
}

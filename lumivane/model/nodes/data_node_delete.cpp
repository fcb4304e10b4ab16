// Record deletion of a data node (the current record, the marked rows, through a task, by
// unlinking it from its master, with client-side cascades) and the tests with which views and
// menus ask a node whether an action is allowed now.

#include "lumivane/model/nodes/data_node.h"

#include "lumivane/foundation/prompter.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/field_collections.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/old_values.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/nodes/node_error_tests.h"
#include "platform/db/client_dataset.h"
#include "platform/db/fields.h"
#include "platform/engine/database.h"
#include "platform/engine/dbtables.h"
#include "platform/rtl/scope_guard.h"

namespace {

// Takes records out of a data node and puts the node, its details and its bus back in order when a
// deletion fails. DeleteRecords checks and asks once, then hands over to a task, to DeleteSelected
// or to DeleteCurrent, which DeleteSelected calls row by row. BeforeDeleteHandler keeps the
// client-side detail rows it removes in m_cascadeRows; DeleteCurrent has RestoreCascadeRows put
// them back on an error, and success empties the list. The tests in the second half combine node
// state, permission rights and optional tasks, and BeforeDeleteHandler asks one of them again for
// the record at hand.
constexpr int kMsgHasDetails = 50014;
constexpr int kMsgDeleteForbidden = 50019;
constexpr int kMsgChangedByOther = 50048;
constexpr int kMsgRecordMoved = 50084;
constexpr int kMsgLockedBy = 50085;
constexpr int kMsgLocked = 50086;
constexpr int kMsgNoDeleteRights = 50207;
constexpr int kMsgListedException = 50053;

TDatabase *DatabaseOf(TDataSet *dataSet)
{
    // A data set that is not a TDBDataSet gives null, and DeleteCurrent then opens no transaction.
    auto *db = dynamic_cast<TDBDataSet *>(dataSet);
    return db ? db->Database() : nullptr;
}

QString LockHolderOf(const std::exception &e)
{
    const auto *engine = dynamic_cast<const EDBEngineError *>(&e);
    if (!engine) return QString();
    // The last " by " counts, so an earlier one in the text does no harm. In "Record locked by
    // user7" it is found at 13, and the text from 13 + 4 = 17 on gives "user7". Without a match
    // the result is empty and DeleteErrorHandler shows the message that names no holder.
    const int at =
        int(engine->Message().lastIndexOf(QLatin1String(" by "), -1, Qt::CaseInsensitive));
    return at < 0 ? QString() : engine->Message().mid(at + 4).trimmed();
}

QString MessageOf(const std::exception &e)
{
    const auto *platform = dynamic_cast<const Exception *>(&e);
    return platform ? platform->Message() : QString::fromUtf8(e.what());
}

} // namespace

// Empty until someone assigns it; calling an empty std::function throws, so test it first.
std::function<TFieldExt *(TDataNode *node)> NodeCurrentFieldHook;

// ---- deletion -----------------------------------------------------------------------------------

void TDataNode::DeleteRecords(bool confirmed)
{
    if (!IsOpen() || IsEmpty()) return;
    // Details with data stop the deletion before any question is asked, unless the user holds the
    // cascade right.
    if (AnyDetailHasData() && !HasRight(m_data->Permission()->CascadeDel())) {
        GetPrompter()->Inform({kMsgHasDetails, GetRecordCaption()});
        return;
    }
    TDatabus *bus = GetNodeBus();
    if (!confirmed && bus && !bus->AskDeleteQuery(this)) return;
    if (bus) bus->BeginBusy();
    {
        // When a deletion throws, the EndBusy after the block is not reached; this guard keeps
        // BeginBusy paired on that exit.
        TOnFailure undo([&] {
            if (bus) bus->EndBusy();
        });
        // A task on dteOnDelete takes the whole request, marked rows included. Without one, a
        // single marked row already leads to DeleteSelected, and only an unmarked node deletes its
        // current record.
        const TNodeRowMarks marks = RowMarks();
        if (TProTask *task = m_dataTasks[dteOnDelete])
            RunActionTask(task, 1);
        else if (!marks.Bookmarks.isEmpty() || marks.AllSelected)
            DeleteSelected();
        else
            DeleteCurrent();
    }
    if (bus) bus->EndBusy();
}

void TDataNode::DeleteCurrent()
{
    WaitDelay(m_data->Permission()->Delete());
    TDatabus *bus = GetNodeBus();
    // A cascade over details of the same database runs in one transaction with the record.
    TDatabase *database = DatabaseOf(m_dataSet);
    // A transaction is opened only for a plain deletion with client cascade, and only when none is
    // running: one begun elsewhere must be committed or rolled back by its owner.
    const bool transact = m_data->ByClientCascade() && m_dataTasks[dteOnDeleteRecord] == nullptr &&
                          m_data->DeleteMode() == ddmDefault && database && database->Connected() &&
                          !database->InTransaction();
    // Rows left from an earlier deletion must not be restored for this one.
    m_cascadeRows.clear();
    try {
        if (transact) database->StartTransaction();
        if (m_dataTasks[dteOnDeleteRecord])
            DeleteByTask();
        else if (m_data->DeleteMode() == ddmUnlink)
            UnlinkRecord();
        else
            m_dataSet->Delete();
        if (transact) database->Commit();
        m_cascadeRows.clear();
    } catch (const std::exception &e) {
        // Roll back before restoring: RestoreCascadeRows requeries the engine details, which must
        // read the rows as they are after the rollback. The InTransaction test covers a
        // transaction that has already ended.
        if (transact && database->InTransaction()) database->Rollback();
        RestoreCascadeRows();
        // A silent abort passes on without a message, but only after the cascade has been undone.
        if (dynamic_cast<const EAbort *>(&e)) throw;
        if (bus) bus->SetLastError(MessageOf(e));
        const QString detail = bus ? bus->LastErrorText() : MessageOf(e);
        if (NodeErrors::IsBlobModified(e)) {
            // The record changed under us: show the rows as they are and say that this one
            // was not deleted.
            const bool pending = bus && bus->HasPendingNode();
            // A full requery is the last resort, used when no refresh rule acted. It is left out
            // while controls are disabled or a node is pending, as in a DeleteSelected run, which
            // flushes the pending node at its end.
            if (!RefreshByRule(rtAfterDelete) && !m_dataSet->ControlsDisabled() && !pending)
                Requery();
            GetPrompter()->Inform({kMsgChangedByOther}, detail);
            // The user has been told, so the error is replaced by a silent abort; it still ends
            // the loop in DeleteSelected, and the remaining marked rows stay.
            Abort();
        }
        if (NodeErrors::IsForeignKeyError(e) || NodeErrors::HasDetailRecords(e)) {
            GetPrompter()->Inform({kMsgHasDetails, GetRecordCaption()}, detail);
            Abort();
        }
        throw;
    }
}

void TDataNode::DeleteByTask()
{
    TProTask *task = m_dataTasks[dteOnDeleteRecord];
    if (!task || !task->CanExecute()) return;
    // No Delete of the data set is called here, so the handlers are run by hand to give the task
    // the same checks, cascade and refresh as a plain deletion.
    BeforeDeleteHandler(m_dataSet);
    RunActionTask(task, 1);
    AfterDeleteHandler(m_dataSet);
}

void TDataNode::ClearMasterMapFields()
{
    TStrings *map = m_data->MasterMap();
    // The name side of each entry is the field in this data set: "ORDER_ID=ID" clears ORDER_ID.
    // Names without a field are skipped.
    for (int i = 0; i < map->Count(); ++i)
        if (TField *field = m_dataSet->FindField(map->Names(i).trimmed())) field->Clear();
}

void TDataNode::UnlinkRecord()
{
    TAntihunt *antihunt = Antihunt();
    // The former state is remembered because it may have been off already; both exits restore this
    // value instead of simply enabling it.
    const bool wasEnabled = antihunt && antihunt->Enabled();
    if (antihunt) antihunt->SetEnabled(false);
    // The map counts only while there is a master node. With neither link fields nor a usable map
    // the record is left untouched.
    const bool mapped = m_data->MasterMap()->Count() > 0 && MasterNode();
    {
        TOnFailure undo([&] {
            if (antihunt) antihunt->SetEnabled(wasEnabled);
        });
        if (!m_detailLinkFields.isEmpty() || mapped) {
            StartEdit();
            try {
                for (TField *field : m_detailLinkFields) field->Clear();
                if (mapped) ClearMasterMapFields();
                EndEdit(true);
            } catch (...) {
                // The half-cleared record is given up before the error reaches DeleteCurrent, so
                // no open edit stays behind.
                CancelEdits();
                throw;
            }
        }
    }
    if (antihunt) antihunt->SetEnabled(wasEnabled);
}

bool TDataNode::DeleteSelected()
{
    // The result tells whether the node is empty afterwards, not whether something was deleted.
    if (!IsOpen() || IsEmpty()) return IsEmpty();
    TDatabus *bus = GetNodeBus();
    // The node registers as pending only if no other has. While one is pending, DeleteCurrent
    // skips its requery and BeforeDeleteHandler does not remember old values.
    if (bus && !bus->HasPendingNode()) bus->SetPendingNode(this);
    const TNodeRowMarks marks = RowMarks();
    const auto flush = [&] {
        // Only the call that finds its own node pending flushes; an outer operation on another
        // node keeps its entry. The guard below flushes after an error too, since some rows may be
        // gone by then.
        if (bus && bus->PendingNode() == this) bus->FlushPendingNode(true, wfeMultiDel);
    };
    {
        TOnFailure undo([&] { flush(); });
        if (marks.AllSelected) {
            m_dataSet->First();
            while (!m_dataSet->IsEmpty() && !m_dataSet->Eof()) DeleteCurrent();
        } else {
            for (const QByteArray &bookmark : marks.Bookmarks) {
                // Earlier deletions in this loop may have taken the row away, so each bookmark is
                // tested just before use.
                if (!m_dataSet->BookmarkValid(bookmark)) continue;
                m_dataSet->GotoBookmark(bookmark);
                DeleteCurrent();
            }
        }
    }
    flush();
    return IsEmpty();
}

void TDataNode::DeleteAllRows()
{
    if (!IsOpen()) return;
    // Delete moves the cursor to the following row, so there is no Next. The rows go straight
    // through the data set, without the delay, transaction or error messages of DeleteCurrent; in
    // a cascade they run within the master's transaction, if it has one.
    m_dataSet->First();
    while (!m_dataSet->IsEmpty() && !m_dataSet->Eof()) m_dataSet->Delete();
}

void TDataNode::RestoreCascadeRows()
{
    // Detail rows of client tables deleted for a record that stayed come back.
    const auto rows = std::move(m_cascadeRows);
    m_cascadeRows.clear();
    for (const auto &entry : rows) {
        TDataNode *node = entry.first;
        if (!node || !node->IsOpen()) continue;
        for (const QVariantList &values : entry.second) {
            node->DataSet()->Append();
            int i = 0;
            // Values are matched by position among the fkData fields, in the order
            // BeforeDeleteHandler saved them. With data, calculated, data fields, the two saved
            // values go to the first and third field. Both loops must keep the same filter.
            for (TField *field : node->DataSet()->Fields())
                if (field->FieldKind() == fkData && i < values.size()) field->SetValue(values[i++]);
            node->DataSet()->Post();
        }
    }
    // Engine details read the rows the rolled back transaction kept.
    QList<TDataNode *> details;
    GetDetailNodes(details, false);
    // Client tables are left out, as their rows have just been put back by hand.
    for (TDataNode *node : details)
        if (node->IsOpen() && !dynamic_cast<TClientDataSet *>(node->DataSet())) node->Requery();
}

// ---- data set handlers of deleting ---------------------------------------------------------------

void TDataNode::BeforeDeleteHandler(TDataSet *)
{
    TDatabus *bus = GetNodeBus();
    if (bus) bus->SetLastError(QString());
    // Asked here as well as in CanDelete, because a deletion can arrive without that test, and
    // before any detail is touched.
    if (!DeleteAllowedByTasks()) GetPrompter()->Fail({kMsgDeleteForbidden, GetRecordCaption()});
    RunTask(dteBeforeDelete);
    if (m_data->ByClientCascade()) {
        QList<TDataNode *> details;
        GetDetailNodes(details, false);
        for (TDataNode *node : details) {
            if (!node->IsOpen()) continue;
            // Client tables lie outside the database transaction, so a rollback cannot bring their
            // rows back; they are copied before DeleteAllRows. Details of other kinds are deleted
            // without a copy.
            if (dynamic_cast<TClientDataSet *>(node->DataSet())) {
                // Kept until the record itself is gone, to be put back when it stays.
                QList<QVariantList> rows;
                TDataSet *ds = node->DataSet();
                ds->First();
                for (; !ds->Eof(); ds->Next()) {
                    QVariantList values;
                    for (TField *field : ds->Fields())
                        if (field->FieldKind() == fkData) values << field->Value();
                    rows << values;
                }
                m_cascadeRows.append({node, rows});
            }
            node->DeleteAllRows();
        }
    }
    if (!bus || !bus->HasPendingNode()) RememberOldValues(m_fieldExts, m_dataSet);
    NotifyBus(bcBeforeDelete);
    // Must happen before the deletion, while the key values of the record can still be read.
    if (HasKeyFields()) ForgetRecord(GetKeyValuesText());
}

void TDataNode::AfterDeleteHandler(TDataSet *)
{
    m_cascadeRows.clear(); // the record is gone: its details stay deleted
    {
        TOnFailure undo([&] {
            // The bus hears of the deletion even when the refresh or the task throws, because the
            // record is gone either way.
            if (TDatabus *bus = GetNodeBus()) bus->AfterDelete(this);
        });
        // The refresh is skipped only when pending updates exist and ApplyWhenCacheFull has
        // applied them.
        if (!(HasPendingUpdates() && ApplyWhenCacheFull())) RefreshAfterDelete();
        RunTask(dteAfterDelete);
    }
    if (TDatabus *bus = GetNodeBus()) bus->AfterDelete(this);
}

void TDataNode::DeleteErrorHandler(TDataSet *, EDatabaseError &error, TDataAction &action)
{
    TDatabus *bus = GetNodeBus();
    if (bus) bus->SetLastError(error.Message());
    const QString detail = bus ? bus->LastErrorText() : error.Message();
    TPrompter *prompter = GetPrompter();
    const auto inform = [&](const TMessageArgs &args) {
        // Only errors recognised below are reported and aborted here; for others action keeps the
        // value it came with.
        action = daAbort;
        prompter->Inform(args, detail);
    };
    if (NodeErrors::IsRecordLocked(error)) {
        const QString holder = LockHolderOf(error);
        if (holder.isEmpty())
            inform({kMsgLocked});
        else
            inform({kMsgLockedBy, holder});
    } else if (NodeErrors::IsRecordMovedOrChanged(error)) {
        inform({kMsgRecordMoved});
    } else if (NodeErrors::IsListedException(error)) {
        // A matching text from the node's own list is shown in place of the general message.
        const QString text = NodeErrors::MatchingListText(m_data->ExceptionMsgs(), error.Message());
        if (!text.isEmpty())
            inform({kMsgPassThrough, text});
        else
            inform({kMsgListedException, GetDataSetDatabaseName(m_dataSet)});
    } else if (NodeErrors::IsEngineCode10504(error)) {
        inform({kMsgNoDeleteRights, DisplayLabel(), GetDataSetDatabaseName(m_dataSet)});
    }
}

// ---- action tests ---------------------------------------------------------------------------------

bool TDataNode::AskTestTask(TProTask *task, bool nullAnswer) const
{
    // Without a task the answer is yes whatever nullAnswer says; nullAnswer counts only for a task
    // that ran and left no result.
    if (!task) return true;
    // Cleared first, so a result from an earlier run is not taken for this answer.
    task->SetResultValue(Variant());
    task->Execute(const_cast<TDataNode *>(this));
    const Variant answer = task->ResultValue();
    return answer.IsNull() || answer.IsEmpty() ? nullAnswer : answer.AsBoolean();
}

bool TDataNode::ActionAllowedByTasks(TDataNodeTaskEvent test, TDataNodeTaskEvent action) const
{
    // Two gates: the test task must not say no, and the task that would replace the action, if
    // there is one, must be executable. With neither task the action is allowed.
    if (!AskTestTask(m_dataTasks[test], true)) return false;
    TProTask *task = m_dataTasks[action];
    return !task || task->CanExecute();
}

bool TDataNode::IsWritable() const
{
    if (!IsBrowsing() || GetReadOnly()) return false;
    TProTask *task = m_dataTasks[dteOnGetReadOnly];
    if (!task) return true;
    task->SetResultValue(Variant());
    task->Execute(const_cast<TDataNode *>(this));
    const Variant answer = task->ResultValue();
    // Here silence means read-only: with a task present, only an explicit false makes the node
    // writable, unlike the tests through AskTestTask that pass true.
    return !answer.IsNull() && !answer.IsEmpty() && !answer.AsBoolean();
}

bool TDataNode::EditAllowedByTasks() const
{
    return ActionAllowedByTasks(dteOnCanEditRec, dteOnEdit);
}

bool TDataNode::InsertAllowedByTasks() const
{
    return ActionAllowedByTasks(dteOnCanInsRec, dteOnInsert);
}

bool TDataNode::DuplicateAllowedByTasks() const
{
    return ActionAllowedByTasks(dteOnCanDupRec, dteOnDuplicate);
}

bool TDataNode::DeleteAllowedByTasks() const
{
    return ActionAllowedByTasks(dteOnCanDeleteRec, dteOnDelete);
}

bool TDataNode::CanEditRecord() const
{
    return IsWritable() && HasData() && HasRight(m_data->Permission()->Edit()) &&
           EditAllowedByTasks();
}

bool TDataNode::CanEdit() const
{
    // IsWritable is not asked, so a true answer says nothing about browsing state or read-only;
    // the in-place right is needed on top of the edit right.
    return HasData() && HasRight(m_data->Permission()->Edit()) &&
           HasRight(m_data->Permission()->InplaceEdit()) && EditAllowedByTasks();
}

bool TDataNode::CanMassEdit() const
{
    return CanEditRecord() && HasRight(m_data->Permission()->MassEdit());
}

bool TDataNode::CanInsert() const
{
    return IsWritable() && HasRight(m_data->Permission()->Insert()) && InsertAllowedByTasks();
}

bool TDataNode::CanInsertRecords() const
{
    // Looks at the data set's CanModify rather than at browsing state or the read-only task.
    // CopyToBus uses the answer to decide whether copied fields stay required.
    return !GetReadOnly() && m_dataSet->CanModify() && HasRight(m_data->Permission()->Insert()) &&
           InsertAllowedByTasks();
}

bool TDataNode::CanMassInsert() const
{
    TDatabus *bus = GetNodeBus();
    return CanInsert() && HasRight(m_data->Permission()->MassInsert()) &&
           !(bus && bus->IsSQLMonitorBus());
}

bool TDataNode::CanDuplicate() const
{
    return HasData() && CanInsert() && DuplicateAllowedByTasks();
}

bool TDataNode::CanDelete()
{
    if (!IsWritable() || !HasData() || !HasRight(m_data->Permission()->Delete())) return false;
    const TNodeRowMarks marks = RowMarks();
    // One marked row counts as an ordinary deletion; two or more, or all selected, need the mass
    // right too.
    if ((marks.Bookmarks.size() > 1 || marks.AllSelected) &&
        !HasRight(m_data->Permission()->MassDel()))
        return false;
    return DeleteAllowedByTasks();
}

bool TDataNode::MarkedDeleteIsSafe()
{
    if (!HasMarkedRows()) return true;
    auto *table = dynamic_cast<TMyTable *>(m_dataSet);
    // False is possible only for marked rows in a TMyTable without key fields, and then only if
    // its database is missing or not SQL based.
    if (!table || HasKeyFields()) return true;
    TDatabase *database = table->Database();
    return database && database->IsSQLBased();
}

bool TDataNode::CanExport() const
{
    TDatabus *bus = GetNodeBus();
    return bus && bus->CanExportData() && HasRight(m_data->Permission()->Export());
}

bool TDataNode::CanDrop() const
{
    return !GetReadOnly() && HasRight(Permission()->Drop());
}

bool TDataNode::CanChangeBooks() const
{
    return HasRight(m_data->Permission()->ChangeBooks());
}

bool TDataNode::CanChangeGuide()
{
    return HasRight(m_data->Permission()->ChangeGuide()) && HasVisibleDetails();
}

bool TDataNode::CanChooseCascadeTask() const
{
    TDatabus *bus = GetNodeBus();
    if (!HasRight(m_data->Permission()->ChangeGuide()) || !bus) return false;
    for (TProTask *task : bus->Tasks())
        if (IsTaskOfClass(task, "TEditGuide")) return true;
    return false;
}

bool TDataNode::HasRecordAction() const
{
    // ExpandTest is true without a task, so a node with data then qualifies even if it can be
    // neither edited nor extended.
    return (ExpandTest() && HasData()) || CanEditRecord() || CanInsert();
}

bool TDataNode::ExpandTest() const
{
    return AskTestTask(TaskEvent(nteOnExpandTest), true);
}

bool TDataNode::IsTerminal() const
{
    // The task is tested first because AskTestTask answers true for none, which would make each
    // such node terminal. Without a task, the node is terminal only when its master is a data node
    // that fails ExpandTest.
    if (TProTask *task = TaskEvent(nteOnTerminalTest)) return AskTestTask(task, false);
    auto *master = dynamic_cast<TDataNode *>(MasterNode());
    return master && !master->ExpandTest();
}

bool TDataNode::CanShare() const
{
    return TaskEvent(nteOnShare) != nullptr && HasData();
}

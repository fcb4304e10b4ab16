// Record editing and posting of a data node: the user-level actions, the edit levels that
// forms, scripts and views share, the data set handlers that run the node's tasks in a fixed
// order, the values a new record receives, post and edit errors, cascades and the read-only
// state.

#include "lumivane/model/nodes/data_node.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/old_values.h"
#include "lumivane/model/settings/field_collections.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/nodes/node_error_tests.h"
#include "lumivane/model/nodes/undo_on_throw.h"
#include "platform/db/client_dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/cached_cast.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/scope_guard.h"

#include <QStringList>

namespace {

// The kMsg numbers go to the prompter together with their arguments, while the kCaption numbers
// further down are looked up with the lexicon's GetText. The two sets are not interchangeable.
constexpr int kMsgConstraint = 50050;
constexpr int kMsgListedException = 50053;
constexpr int kMsgEditForbidden = 50226;
constexpr int kMsgReadOnlyRefused = 50217;
constexpr int kMsgKeyViolation = 50080;
constexpr int kMsgChangedByOther = 50048;
constexpr int kMsgRecordMoved = 50049;
constexpr int kMsgRequiredOne = 50180;
constexpr int kMsgRequiredSeveral = 50181;
constexpr int kMsgRequiredUnknown = 50182;
constexpr int kMsgNoRightsInsert = 50201;
constexpr int kMsgNoRightsEdit = 50202;
constexpr int kMsgLockedBy = 50088;
constexpr int kMsgLocked = 50089;
constexpr int kMsgEditMoved = 50087;
constexpr int kMsgCascadeCleared = 50223;
constexpr int kMsgCascadeChanged = 50224;
constexpr int kMsgTaskCleared = 50057;
constexpr int kMsgTaskChangedEmpty = 50056;
constexpr int kMsgTaskChanged = 50213;
constexpr int kCaptionEmptyEntry = 350;
constexpr int kCaptionReadOnly = 255;
constexpr int kCaptionPost = 162;

// The name of the lock holder the engine reports ("... by <user>"), else empty.
QString LockHolder(const std::exception &e)
{
    // Only engine errors carry a message worth parsing, so any other exception type gives an empty
    // name.
    const auto *engine = dynamic_cast<const EDBEngineError *>(&e);
    if (!engine) return QString();
    const QString message = engine->Message();
    // The last " by " counts, because the words before it may contain another one. For "Record
    // locked by user7" the match is at 13, and skipping its four characters leaves "user7". The
    // search ignores case.
    const int at = message.lastIndexOf(QLatin1String(" by "), -1, Qt::CaseInsensitive);
    return at < 0 ? QString() : message.mid(at + 4).trimmed();
}

} // namespace

// ---- tests and small helpers ----------------------------------------------------------------

bool TDataNode::InEditMode() const
{
    const int state = GetDataState();
    // dsSetKey counts as editing too, so callers that go on to post or cancel also act while a
    // search key is being entered.
    return state == dsEdit || state == dsInsert || state == dsSetKey;
}

bool TDataNode::IsInserting() const
{
    return GetDataState() == dsInsert;
}

bool TDataNode::IsModifiedInEdit() const
{
    return InEditMode() && m_dataSet->Modified();
}

bool TDataNode::HasRight(TAccount *account) const
{
    return account && account->IsGranted();
}

// Holds a post back by the delay of the matching account. An account that is not a TEditAccount
// has no delay and passes at once.
void TDataNode::WaitDelay(TAccount *account)
{
    if (auto *edit = CachedCast<TEditAccount>(account)) edit->Delay()->Wait();
}

// Runs a task that stands in for a user action. DoEdit passes mode 2, DoInsert and DoDuplicate
// pass 3. The mode is cut to eight bits and must be set before Execute, which receives only the
// node.
void TDataNode::RunActionTask(TProTask *task, int mode)
{
    if (!task) return;
    task->SetMode(quint8(mode));
    task->Execute(this);
}

// True when there is nothing to ask the user: no insert task is set and no field accepts input on
// insert. DoInsert and DoDuplicate then post a blank record straight away.
bool TDataNode::InsertsDirectly() const
{
    if (m_dataTasks[dteOnInsert]) return false;
    for (TFieldExt *ext : m_fieldExts)
        if (ext->CanInsert()) return false;
    return true;
}

bool TDataNode::RunAutoWizard(int)
{
    // The wizard needs a node style with AutoWizard and more than one field group; a node
    // without a style never hands its records to a wizard.
    return false;
}

// Looks the message up in one of two lists of the node's data: the exception list for listed
// exceptions, the SQL check list for everything else. Errors that are not platform exceptions
// supply their what() text, read as UTF-8.
QString TDataNode::GetErrorText(const std::exception &error) const
{
    const auto *platform = dynamic_cast<const Exception *>(&error);
    const QString message = platform ? platform->Message() : QString::fromUtf8(error.what());
    return NodeErrors::MatchingListText(
        NodeErrors::IsListedException(error) ? m_data->ExceptionMsgs() : m_data->SQLCheckMsgs(),
        message);
}

// ---- user-level actions -----------------------------------------------------------------------

void TDataNode::DoEdit(bool force)
{
    // An empty node has no record to edit, so the action turns into an insert. It is called
    // unforced, so the insert right is tested even when the edit itself was forced.
    if (IsEmpty()) {
        DoInsert(false);
        return;
    }
    if (!force && !CanEditRecord()) return;
    // The tuning task and the bus message come before the action, so both can still influence how
    // the editor is opened.
    RunTask(dteOnTuneEdit);
    NotifyBus(bcEditStarts);
    // The first available way wins: the node's own task, then the wizard, then the host's callback
    // on the bus. Without any of them the action ends quietly.
    if (TProTask *task = m_dataTasks[dteOnEdit]) {
        RunActionTask(task, 2);
    } else if (!RunAutoWizard(2)) {
        TDatabus *bus = GetNodeBus();
        if (bus && bus->OnNeedEdit) bus->OnNeedEdit(this);
    }
    // m_inEdit is still set when the editor left the record open. The cascade is then left to
    // AfterPostHandler, which runs it when ApplyEdits does the posting.
    if (!m_inEdit) CascadeEdit();
}

void TDataNode::DoInsert(bool force)
{
    if (!force && !CanInsert()) return;
    RunTask(dteOnTuneInsert);
    NotifyBus(bcInsertStarts);
    // AppendBlank posts at once, so AfterPostHandler has already cleared m_inEdit when the cascade
    // test below is reached, and the cascade runs here.
    if (InsertsDirectly()) {
        AppendBlank(true);
    } else if (TProTask *task = m_dataTasks[dteOnInsert]) {
        RunActionTask(task, 3);
    } else if (!RunAutoWizard(3)) {
        TDatabus *bus = GetNodeBus();
        if (bus && bus->OnNeedInsert) bus->OnNeedInsert(this);
    }
    if (!m_inEdit) CascadeInsert();
}

// Inserts a copy of the current record. The values are stored first and picked up by
// NewRecordHandler when the insert begins, so the task or host only has to start an ordinary
// insert. An empty node has nothing to copy and gets a plain insert.
void TDataNode::DoDuplicate()
{
    if (!CanInsert()) return;
    if (IsEmpty()) {
        DoInsert(false);
        return;
    }
    RunTask(dteOnTuneDuplicate);
    NotifyBus(bcDuplicateStarts);
    // No field takes input on insert in this case, so no values are stored and a blank record is
    // enough.
    if (InsertsDirectly()) {
        AppendBlank(true);
        return;
    }
    // Must happen before any task starts the insert, because the values are read from the record
    // that is current now.
    StoreDuplicateValues();
    // A node without a duplicate task falls back to its insert task. Both get mode 3, and the
    // copied values arrive the same way.
    if (TProTask *task = m_dataTasks[dteOnDuplicate]) {
        RunActionTask(task, 3);
    } else if (TProTask *insert = m_dataTasks[dteOnInsert]) {
        RunActionTask(insert, 3);
    } else if (!RunAutoWizard(3)) {
        TDatabus *bus = GetNodeBus();
        if (bus && bus->OnNeedInsert) bus->OnNeedInsert(this);
    }
}

// Forces the edit past CanEditRecord, but only when the node has its own edit task. Otherwise
// nothing happens.
void TDataNode::EditIfTask()
{
    if (m_dataTasks[dteOnEdit]) DoEdit(true);
}

void TDataNode::InsertIfTask()
{
    if (m_dataTasks[dteOnInsert]) DoInsert(true);
}

// ---- edit levels ------------------------------------------------------------------------------

void TDataNode::StartInsert()
{
    // Someone already has the record open, so this call only joins in and adds a level. Each start
    // needs its own EndEdit or CancelEdits before the record is posted or cancelled.
    if (!IsBrowsing()) {
        ++m_editLevel;
        return;
    }
    UndoOnThrow(
        [&] {
            // At the end of the data the record is appended. A client table also appends unless
            // RefreshAfterChange asks for a refresh; in the remaining cases the record is inserted
            // at the current position.
            const bool append =
                m_dataSet->Eof() || (CachedCast<TClientTable>(m_dataSet) &&
                                     !RefreshAfterChange(rtAfterEdit, rtAfterInsert));
            if (append)
                m_dataSet->Append();
            else
                m_dataSet->Insert();
            // Set only after the data set has accepted the insert. If that throws, the level stays
            // as it was and the half-started record is cancelled.
            m_editLevel = 1;
        },
        [&] {
            if (InEditMode()) m_dataSet->Cancel();
        });
}

void TDataNode::StartEdit()
{
    if (!IsBrowsing()) {
        ++m_editLevel;
        return;
    }
    {
        // An exception from Edit, including one raised by a task in BeforeEditHandler, must not
        // leave the data set in edit mode without a level that counts it.
        TOnFailure undo([&] {
            if (InEditMode()) m_dataSet->Cancel();
        });
        m_dataSet->Edit();
        m_editLevel = 1;
    }
}

// Closes one edit level; only the last one posts. If a form calls StartEdit (level 1) and a script
// joins in (level 2), the script's EndEdit drops to 1 and returns, and the form's EndEdit reaches
// 0 and posts.
void TDataNode::EndEdit(bool apply)
{
    if (m_editLevel > 0) --m_editLevel;
    if (m_editLevel > 0) return;
    TDataPermission *rights = m_data->Permission();
    // The state is read before Post, because it decides whether the delay of the insert or of the
    // edit account applies.
    WaitDelay(IsInserting() ? static_cast<TAccount *>(rights->Insert()) : rights->Edit());
    // An open record is posted whatever the value of apply. The flag matters only when no record
    // is open: then it sends the cached updates.
    if (InEditMode())
        m_dataSet->Post();
    else if (apply)
        ApplyUpdates();
}

// Ends the edit as an explicit apply. While nsApplying is set, AfterPostHandler also runs the edit
// or insert cascade, so the state must cover the whole EndEdit call and be taken back on failure.
void TDataNode::ApplyEdits()
{
    SetNodeState(nsApplying, true);
    {
        TOnFailure undo([&] { SetNodeState(nsApplying, false); });
        EndEdit(true);
    }
    SetNodeState(nsApplying, false);
    // Reached only when EndEdit did not throw. CancelEdits reads this flag later to decide whether
    // the finished edit still needs a requery.
    SetRefreshPending(true);
}

void TDataNode::CancelEdits()
{
    // An inner cancel only gives up its own level. From level 2 it goes to 1 and the record stays
    // open with its changes; the cancel that reaches 0 discards them.
    if (m_editLevel > 0) --m_editLevel;
    if (m_editLevel > 0) return;
    // With no record open, there is nothing to cancel but the cached updates.
    if (!InEditMode()) {
        CancelUpdates();
        return;
    }
    {
        // A record that cannot be cancelled leaves with a fresh open.
        TOnFailure undo([&] {
            if (InEditMode()) {
                Close();
                Open();
            }
        });
        m_dataSet->Cancel();
    }
    // Left behind by an earlier ApplyEdits. The record is out of edit mode by now, so a requery
    // cannot lose input. If the refresh settings do not ask for one, the flag is simply cleared.
    if (RefreshPending()) {
        if (RefreshAfterChange(rtOnFinishEdit, rtOnFinishInsert))
            Requery();
        else
            SetRefreshPending(false);
    }
}

// Without post the new record stays open at its edit level, and the caller must finish it with
// EndEdit or CancelEdits. With post, a failure cancels the record, so no blank row stays in edit
// mode.
void TDataNode::AppendBlank(bool post)
{
    StartInsert();
    if (!post) return;
    {
        TOnFailure undo([&] { CancelEdits(); });
        EndEdit(true);
    }
}

// Fills a record from name and value pairs. Names the data set does not have are skipped, and the
// result tells whether at least one field was set, not whether every pair was used.
bool TDataNode::AddRecord(const QList<QPair<QString, Variant>> &values)
{
    Open();
    if (!IsOpen()) return false;
    // If a record is already open, the values go into that one, and posting or cancelling remains
    // with whoever opened it. Only an insert started here is ended here.
    const bool started = !InEditMode();
    if (started) StartInsert();
    bool filled = false;
    {
        TOnFailure undo([&] {
            if (started) CancelEdits();
        });
        for (const auto &pair : values) {
            TField *field = m_dataSet->FindField(pair.first);
            if (!field) continue;
            field->SetValue(pair.second.ToQVariant());
            filled = true;
        }
        if (started) EndEdit(true);
    }
    return filled;
}

// Ends an open edit at once, whatever the number of levels. Nothing happens outside edit mode, and
// the two states tested keep a call made during a post or another ending from starting a second
// one.
void TDataNode::PostPendingEdit()
{
    if (!InEditMode() || HasNodeState(nsPosting | nsEndingEdit)) return;
    SetNodeState(nsEndingEdit, true);
    DisableControls();
    {
        TOnFailure undo([&] {
            EnableControls();
            SetNodeState(nsEndingEdit, false);
        });
        // All levels are dropped together, since no nested user of the record may keep it open
        // past this point.
        m_editLevel = 0;
        // While the program shuts down the user decides: an edit is never dropped unasked.
        if (IsShuttingDown() && !GetPrompter()->ConfirmText(QStringLiteral("%1: %2?").arg(
                                    GetLexicon()->GetText(kCaptionPost), GetRecordCaption()))) {
            m_dataSet->Cancel();
        } else {
            try {
                m_dataSet->Post();
            } catch (...) {
                // A failed Post leaves the data set in edit mode. The record is cancelled before
                // the exception goes on, and the rethrow also triggers the undo above, which
                // enables the controls again.
                if (InEditMode()) m_dataSet->Cancel();
                throw;
            }
        }
    }
    EnableControls();
    SetNodeState(nsEndingEdit, false);
}

// ---- carried values ---------------------------------------------------------------------------

void TDataNode::StoreDuplicateValues()
{
    // Values left from an earlier duplicate that never reached a new record must not mix with this
    // one.
    DropCarriedValues();
    QList<TCarriedValue> values;
    for (TFieldExt *ext : m_fieldExts) {
        TField *field = ext->Field();
        // Fields linked to the master are left out: they follow the master record, not the copied
        // one.
        if (!field || !ext->IsCopyableValue() || m_detailLinkFields.contains(field)) continue;
        values.append(
            {field->FieldName(), field->DataType(), Variant::FromQVariant(field->Value())});
    }
    SetCarriedValues(values);
}

// Plans one value for the next new record. Fields that take no input on insert, and auto values,
// are passed over silently.
void TDataNode::SetCarriedValue(TField *field, const Variant &value)
{
    TFieldExt *ext = FindFieldExt(field);
    if (!ext || !ext->CanInsert() || ext->IsAutoValue()) return;
    {
        TOnFailure undo([&] { DropCarriedValues(); });
        for (TCarriedValue &carried : m_carried) {
            // A repeated name replaces the earlier value instead of adding a second entry, because
            // ApplyCarriedValues takes the first match. Names are compared without regard to case.
            if (carried.Name.compare(field->FieldName(), Qt::CaseInsensitive) == 0) {
                carried.Value = value;
                m_hasCarried = true;
                return;
            }
        }
        m_carried.append({field->FieldName(), field->DataType(), value});
        m_hasCarried = true;
    }
}

// Takes over the whole list. Even an empty one sets m_hasCarried, so the next new record gets its
// default values but no values from the master map.
void TDataNode::SetCarriedValues(const QList<TCarriedValue> &values)
{
    m_carried = values;
    m_hasCarried = true;
}

void TDataNode::DropCarriedValues()
{
    m_carried.clear();
    m_hasCarried = false;
}

// Uses up the stored values: they serve one record and are dropped on success and on failure
// alike, so a failed duplicate cannot leak into the next insert. A field without a stored value
// gets its default.
void TDataNode::ApplyCarriedValues()
{
    SetNodeState(nsDuplicating, true);
    {
        TOnFailure undo([&] {
            SetNodeState(nsDuplicating, false);
            DropCarriedValues();
        });
        for (TFieldExt *ext : m_fieldExts) {
            TField *field = ext->Field();
            if (!field) continue;
            const auto it = std::find_if(m_carried.begin(), m_carried.end(), [&](const auto &c) {
                return c.Name.compare(field->FieldName(), Qt::CaseInsensitive) == 0;
            });
            if (it != m_carried.end())
                field->SetValue(it->Value.ToQVariant());
            else
                ext->ApplyDefaultValue();
        }
    }
    SetNodeState(nsDuplicating, false);
    DropCarriedValues();
}

// ---- data set handlers of editing and inserting -----------------------------------------------

void TDataNode::BeforeEditHandler(TDataSet *)
{
    // nsEditing covers the time from here until AfterEditHandler, which clears it. If the edit is
    // refused or a task throws, AfterEditHandler does not run, so the undo clears it.
    SetNodeState(nsEditing, true);
    {
        TOnFailure undo([&] { SetNodeState(nsEditing, false); });
        if (TDatabus *bus = GetNodeBus()) bus->SetLastError(QString());
        // Tested before m_inEdit is set, so a refused edit does not leave the node marked as being
        // edited.
        if (!EditAllowedByTasks()) GetPrompter()->Fail({kMsgEditForbidden, GetRecordCaption()});
        m_inEdit = true;
        // The data set has not entered edit mode yet, so these are still the values of the
        // unchanged record.
        RememberOldValues(m_fieldExts, m_dataSet);
        m_antihunt->Prepare();
        RunTask(dteBeforeEdit);
    }
}

void TDataNode::AfterEditHandler(TDataSet *dataSet)
{
    SetNodeState(nsEditing, false);
    // Remembered because AfterPostHandler runs when the data set has already returned to browsing
    // and can no longer tell an edit from an insert.
    m_lastEditState = int(dataSet->State());
    if (m_hasCarried) ApplyCarriedValues();
    RunTask(dteAfterEdit);
}

void TDataNode::BeforeInsertHandler(TDataSet *)
{
    m_inEdit = true;
    if (TDatabus *bus = GetNodeBus()) bus->SetLastError(QString());
    UnselectAllRows();
    RunTask(dteBeforeInsert);
}

void TDataNode::NewRecordHandler(TDataSet *)
{
    // Only queries get their link fields filled here, and only when both lists have the same
    // length, since they are paired by position.
    if (!m_detailLinkFields.isEmpty() && m_detailLinkFields.size() == m_masterLinkFields.size() &&
        CachedCast<TQuery>(m_dataSet))
        for (int i = 0; i < m_detailLinkFields.size(); ++i)
            m_detailLinkFields[i]->SetValue(m_masterLinkFields[i]->Value());
    SetNodeState(nsDuplicating, true);
    UndoOnThrow(
        [&] {
            // Carried values take the place of both the defaults and the master map.
            // ApplyCarriedValues fills in defaults itself for fields without a stored value.
            if (m_hasCarried) {
                ApplyCarriedValues();
            } else {
                for (TFieldExt *ext : m_fieldExts) ext->ApplyDefaultValue();
                // The master map carries the master's current values into the new record.
                TStrings *map = m_data->MasterMap();
                TDataNode *master = nullptr;
                // The explicit master source comes first, then the master node in the tree if it
                // is a data node. A map without entries looks for neither.
                if (map->Count() > 0) {
                    master = MasterSource();
                    if (!master) master = CachedCast<TDataNode>(MasterNode());
                }
                if (master && master->IsOpen() && !master->IsEmpty()) {
                    for (int i = 0; i < map->Count(); ++i) {
                        // Each entry reads detail=source. With "Client=Id", the new record's
                        // Client field receives the master's current Id. An entry naming an
                        // unknown field on either side is skipped.
                        const QString detail = map->Names(i).trimmed();
                        const QString source = map->ValueFromIndex(i).trimmed();
                        TField *target = m_dataSet->FindField(detail);
                        TField *from = master->DataSet()->FindField(source);
                        if (target && from) target->SetValue(from->Value());
                    }
                }
            }
        },
        [&] { SetNodeState(nsDuplicating, false); });
    SetNodeState(nsDuplicating, false);
    // Comes last, so that defaults, copied values and master values count as the starting point of
    // the record and not as changes by the user.
    RememberOldValues(m_fieldExts, m_dataSet);
}

void TDataNode::AfterInsertHandler(TDataSet *dataSet)
{
    m_lastEditState = int(dataSet->State());
    RunTask(dteAfterInsert);
}

// ---- posting ------------------------------------------------------------------------------------

void TDataNode::BeforePostHandler(TDataSet *dataSet)
{
    // Auto values of a new record come from their OnAutoInc tasks.
    if (dataSet->State() == dsInsert)
        for (TFieldExt *ext : m_fieldExts)
            if (TProTask *task = ext->Task(fteOnAutoInc); task && ext->Field())
                ext->FillFromTask(ext->Field(), task);
    SetNodeState(nsPosting, true);
    // The auto values are already filled in here, so these tasks can read the final key. The
    // specific task runs before the general dteBeforePost.
    RunTask(dataSet->State() == dsEdit ? dteBeforePostEdit : dteBeforePostIns);
    RunTask(dteBeforePost);
    NotifyBus(bcBeforePost);
}

void TDataNode::AfterPostHandler(TDataSet *)
{
    // Refreshing or running tasks below may post again on this node. The inner call stops here, so
    // the outer one finishes its sequence once.
    if (HasNodeState(nsAfterPost)) return;
    SetNodeState(nsAfterPost, true);
    UndoOnThrow(
        [&] {
            SetNodeState(nsPosting, false);
            m_inEdit = false;
            TDatabus *bus = GetNodeBus();
            // The refresh is skipped while the bus has a pending node. Otherwise it runs when
            // nothing is cached, or when ApplyWhenCacheFull returns false and the updates stay in
            // the cache.
            if (!bus || !bus->HasPendingNode()) {
                if (!HasPendingUpdates() || !ApplyWhenCacheFull()) RefreshAfterPost();
            }
            // The refresh has already taken place, so the tasks, cascades and workflows below see
            // the record as it was read back.
            if (m_lastEditState == dsEdit) {
                RunTask(dteAfterPostEdit);
                if (HasNodeState(nsApplying)) CascadeEdit();
                if (bus) bus->RaiseWorkflow(this, wfeEdit);
            } else {
                RunTask(dteAfterPostIns);
                if (HasNodeState(nsApplying)) CascadeInsert();
                if (bus) bus->RaiseWorkflow(this, wfeInsert);
            }
            RunTask(dteAfterPost);
        },
        [&] {
            // The record is already saved when a task fails here, so the bus is told about it on
            // this path as well.
            NotifyBus(bcRecordPosted);
            SetNodeState(nsAfterPost, false);
        });
    NotifyBus(bcRecordPosted);
    SetNodeState(nsAfterPost, false);
}

void TDataNode::PostErrorHandler(TDataSet *dataSet, EDatabaseError &error, TDataAction &action)
{
    // AfterPostHandler does not run after a failure, so the posting state has to end here.
    SetNodeState(nsPosting, false);
    TDatabus *bus = GetNodeBus();
    if (bus) bus->SetLastError(error.Message());
    RunTask(dataSet->State() == dsEdit ? dteOnEditPostError : dteOnInsPostError);
    RunTask(dteOnPostError);
    // Also while the program shuts down the failure is shown: the user must learn that the
    // record was not saved.
    const QString detail = bus ? bus->LastErrorText() : error.Message();
    TPrompter *prompter = GetPrompter();
    const auto inform = [&](const TMessageArgs &args) {
        // Aborting keeps the data set from reporting the same error a second time. An error that
        // matches none of the tests below leaves action as it came in.
        action = daAbort;
        prompter->Inform(args, detail);
    };
    const QString database = GetDataSetDatabaseName(m_dataSet);
    if (NodeErrors::IsKeyViolation(error)) {
        // A text from the SQL check list that matches the message is preferred; the general key
        // violation message is the fallback.
        const QString text = NodeErrors::MatchingListText(m_data->SQLCheckMsgs(), error.Message());
        if (!text.isEmpty())
            inform({kMsgPassThrough, text});
        else
            inform({kMsgKeyViolation});
    } else if (NodeErrors::IsChangedByOtherUser(error)) {
        inform({kMsgChangedByOther});
    } else if (NodeErrors::IsRecordMovedOrChanged(error)) {
        inform({kMsgRecordMoved});
    } else if (NodeErrors::IsRequiredFieldMissing(error)) {
        QStringList labels;
        // The labels come from the fields that are required and still null. Empty "Name" and
        // "City" give the message for several fields with "Name, City"; if none is found, the
        // node's label is named instead.
        for (TField *field : m_dataSet->Fields())
            if (field->Required() && field->IsNull()) labels << field->DisplayLabel();
        if (labels.size() == 1)
            inform({kMsgRequiredOne, labels.first()});
        else if (labels.size() > 1)
            inform({kMsgRequiredSeveral, labels.join(QLatin1String(", "))});
        else
            inform({kMsgRequiredUnknown, DisplayLabel()});
    } else if (NodeErrors::IsConstraintError(error)) {
        const QString text = NodeErrors::MatchingListText(m_data->SQLCheckMsgs(), error.Message());
        if (!text.isEmpty())
            inform({kMsgPassThrough, text});
        else
            inform({kMsgConstraint});
    } else if (NodeErrors::IsListedException(error)) {
        const QString text = NodeErrors::MatchingListText(m_data->ExceptionMsgs(), error.Message());
        if (!text.isEmpty())
            inform({kMsgPassThrough, text});
        else
            inform({kMsgListedException, database});
    } else if (NodeErrors::IsEngineCode10504(error)) {
        inform({dataSet->State() == dsInsert ? kMsgNoRightsInsert : kMsgNoRightsEdit,
                DisplayLabel(), database});
    }
}

// Handles a refused start of an edit. Locks and moved records are explained and aborted; other
// errors keep the action they came with. The lock holder is named when the engine message contains
// one.
void TDataNode::EditErrorHandler(TDataSet *, EDatabaseError &error, TDataAction &action)
{
    TPrompter *prompter = GetPrompter();
    if (NodeErrors::IsRecordLocked(error)) {
        action = daAbort;
        const QString holder = LockHolder(error);
        if (holder.isEmpty())
            prompter->Inform({kMsgLocked}, error.Message());
        else
            prompter->Inform({kMsgLockedBy, holder}, error.Message());
    } else if (NodeErrors::IsRecordMovedOrChanged(error)) {
        action = daAbort;
        prompter->Inform({kMsgEditMoved}, error.Message());
    }
}

// ---- read-only state --------------------------------------------------------------------------

bool TDataNode::GetReadOnly() const
{
    // A node that is not ready counts as read-only, which keeps the later lines from touching its
    // data set.
    if (!IsReady()) return true;
    auto *cursor = dynamic_cast<TCursorDataSet *>(m_dataSet);
    // With an update task or an update object, the data set's own flag does not decide whether
    // records can be changed, so the node's wish is the answer.
    if (m_dataTasks[dteOnUpdateRecord] || (cursor && cursor->UpdateObject())) return m_readOnlyWish;
    if (m_dataSet->Active() && !m_dataSet->CanModify()) return true;
    return IsReadOnlyDataSet(m_dataSet);
}

// Refuses only one case: the node is read-only and so are its rights. Making a writable node
// read-only is possible whatever the rights say.
bool TDataNode::CanChangeReadOnly() const
{
    return !(GetReadOnly() && m_data->Permission()->IsReadOnly());
}

void TDataNode::SetReadOnly(bool value)
{
    if (value == GetReadOnly() || !IsReady() || !CanChangeReadOnly()) return;
    auto *cursor = dynamic_cast<TCursorDataSet *>(m_dataSet);
    if (m_dataTasks[dteOnUpdateRecord] || (cursor && cursor->UpdateObject())) {
        m_readOnlyWish = value;
        return;
    }
    // A client table takes the new flag as it is. Other data sets go through BeginReopen and
    // EndReopen, and the undo makes sure the second follows even when setting the flag fails.
    if (IsClientTable(m_dataSet)) {
        SetReadOnlyDataSet(m_dataSet, value);
    } else {
        BeginReopen();
        {
            TOnFailure undo([&] { EndReopen(); });
            SetReadOnlyDataSet(m_dataSet, value);
        }
        EndReopen();
    }
    // The data set may stay read-only in spite of the request, for instance when it cannot be
    // modified. The state is therefore read again, and listeners hear only of a change that took
    // effect.
    if (GetReadOnly() != value)
        throw EPropChangeError(GetPrompter()->FormatMessage(
            {kMsgReadOnlyRefused, GetLexicon()->GetText(kCaptionReadOnly), DisplayLabel()}));
    NotifyBus(bcReadOnlyChanged);
}

void TDataNode::SetRightsReadOnly(bool value)
{
    if (value)
        m_data->Permission()->DenyEditing();
    else
        m_data->Permission()->GrantEditing();
}

// ---- cascades and task choices ------------------------------------------------------------------

void TDataNode::CascadeEdit()
{
    if (TProTask *task = m_dataTasks[dteOnCascadeEdit]) task->Execute(this);
}

void TDataNode::CascadeInsert()
{
    if (TProTask *task = m_dataTasks[dteOnCascadeIns]) task->Execute(this);
}

// Offers the bus's handbooks, wizards and task menus and returns true only for a different,
// confirmed choice. The parameter chosen may already hold the new task when the user declines, so
// callers must look at the result first.
bool TDataNode::ChooseTaskFromList(const QString &caption, const QList<TProTask *> &leaveOut,
                                   bool emptyEntry, TProTask *current, TProTask *&chosen)
{
    chosen = current;
    TDatabus *bus = GetNodeBus();
    if (!bus) return false;
    QList<TProTask *> tasks;
    TStringList titles;
    // The null task at position 0 stands for the empty entry. Tasks and titles are filled in step,
    // because the dialog returns a position that is used for both.
    if (emptyEntry) {
        tasks.append(nullptr);
        titles.Add(GetLexicon()->GetText(kCaptionEmptyEntry));
    }
    for (TProTask *task : bus->Tasks()) {
        if (leaveOut.contains(task)) continue;
        if (!IsTaskOfClass(task, "THandbook") && !IsTaskOfClass(task, "TWizard") &&
            !IsTaskOfClass(task, "TTaskMenu"))
            continue;
        tasks.append(task);
        titles.Add(task->GetTitle());
    }
    int index = current ? int(tasks.indexOf(current)) : (emptyEntry ? 0 : -1);
    // Without a host that shows the list nothing is chosen.
    if (!bus->ListDialog(caption, titles, index) || index >= tasks.size()) return false;
    chosen = tasks[index];
    if (chosen == current) return false;
    TPrompter *prompter = GetPrompter();
    // Only the empty entry gives a null choice, and it asks about clearing the task instead of
    // changing it.
    if (!chosen)
        return prompter->Confirm({kMsgTaskCleared, current ? current->GetTitle() : QString()});
    return prompter->Confirm(
        {emptyEntry ? kMsgTaskChangedEmpty : kMsgTaskChanged, chosen->GetTitle()});
}

bool TDataNode::ChooseActionTask(bool insert)
{
    const TDataNodeTaskEvent event = insert ? dteOnInsert : dteOnEdit;
    TProTask *chosen = nullptr;
    if (!ChooseTaskFromList(DisplayLabel(), {}, true, m_dataTasks[event], chosen)) return false;
    // A null choice is passed on as well and clears the event's task.
    SetDataTask(event, chosen);
    return true;
}

// Like ChooseTaskFromList, but offers only tasks of class TEditGuide and always has the empty
// entry. The new task is set only after the user confirms.
bool TDataNode::ChooseCascadeTask(bool insert)
{
    TDatabus *bus = GetNodeBus();
    if (!bus) return false;
    const TDataNodeTaskEvent event = insert ? dteOnCascadeIns : dteOnCascadeEdit;
    TProTask *current = m_dataTasks[event];
    QList<TProTask *> tasks{nullptr};
    TStringList titles;
    titles.Add(GetLexicon()->GetText(kCaptionEmptyEntry));
    for (TProTask *task : bus->Tasks())
        if (IsTaskOfClass(task, "TEditGuide")) {
            tasks.append(task);
            titles.Add(task->GetTitle());
        }
    int index = current ? int(tasks.indexOf(current)) : 0;
    if (!bus->ListDialog(DisplayLabel(), titles, index) || index >= tasks.size()) return false;
    TProTask *chosen = tasks[index];
    if (chosen == current) return false;
    // When chosen is null, current cannot be null, since equal values have already returned.
    // Reading its title is therefore valid.
    const bool confirmed = chosen
                               ? GetPrompter()->Confirm({kMsgCascadeChanged, chosen->GetTitle()})
                               : GetPrompter()->Confirm({kMsgCascadeCleared, current->GetTitle()});
    if (confirmed) SetDataTask(event, chosen);
    return confirmed;
}

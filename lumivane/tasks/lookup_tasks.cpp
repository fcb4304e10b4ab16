/*
 * Runs tasks bound to a file or another bus by a URL, above all the look-up that copies picked
 * rows into the current record. THandbook::Perform raises OnNeedHandBook, and ApplyPicks brings
 * the confirmed pick back through Apply, which builds a TFieldmap from the target=source lines.
 * DoRow then transfers the map once per row, or once for all rows when concatenation gathers their
 * texts first. The run result ties the steps together: Perform sets it to 0, DoRow leaves it at 1,
 * and with any other value at the end Perform cancels the data context. Linked tasks and the
 * look-up bus are not owned, so UnlinkTask has to clear them.
 */
#include "lumivane/tasks/lookup_tasks.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/proc_monitors.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/settings/settings.h"
#include "platform/db/fields.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"

#include <QFileInfo>
#include <QScopeGuard>

namespace {

constexpr int kMsgNoURL = 50055;
constexpr int kMsgURLNotFound = 50047;

/// The data node selected on the bus: the views' choice, else the bus's own.
TDataNode *SelectedDataNode(TDatabus *bus)
{
    if (!bus) return nullptr;
    if (auto &selected = TaskViewHooks().SelectedNode)
        if (TDataNode *node = selected(bus)) return node;
    // A selected node of another kind fails the cast and gives null, so callers must test the
    // result.
    return dynamic_cast<TDataNode *>(bus->SelectedNode());
}

} // namespace

LV_PUBLISHED(TURLTask, TProTask)
{
    c.Prop("URL", &Self::URL, &Self::SetURL);
}

LV_PUBLISHED(THandBookDialog, TTaskDialog) {}

LV_PUBLISHED(THandbook, TURLTask)
{
    c.Prop("FieldMap", &Self::FieldMap, &Self::SetFieldMap);
    c.Prop("FieldList", &Self::FieldList, &Self::SetFieldList);
    c.Prop("Dialog", &Self::Dialog, &Self::SetDialog);
    c.Prop("Concatenator", &Self::Concatenator, &Self::SetConcatenator);
    // The default repeats the initial value of m_freeChoice in the header.
    c.Prop("FreeChoice", &Self::FreeChoice, &Self::SetFreeChoice).Default(false);
    c.Prop("Tip", &Self::Tip, &Self::SetTip);
    c.Prop("OnValidate", &Self::OnValidate, &Self::SetOnValidate);
    c.Prop("OnCanDoRow", &Self::OnCanDoRow, &Self::SetOnCanDoRow);
    c.Prop("AfterDoRow", &Self::AfterDoRow, &Self::SetAfterDoRow);
    c.Prop("BeforeDoRow", &Self::BeforeDoRow, &Self::SetBeforeDoRow);
    c.Prop("OnSynchronize", &Self::OnSynchronize, &Self::SetOnSynchronize);
}

// ---- URL tasks ----------------------------------------------------------------------------------

void TURLTask::SetURL(const QString &value)
{
    QString url = value;
    // While loading or streaming, the value is taken as it stands: it is neither condensed here
    // nor reported through URLChanged below.
    if (!InState(csLoading) && !IsStreaming() && Bus()) url = Bus()->URL()->CondensePath(value);
    // The comparison uses the condensed form, so assigning the full path of the file already
    // stored counts as no change and reloads nothing.
    if (url == m_url) return;
    m_url = url;
    if (!InState(csLoading) && !IsStreaming()) URLChanged();
}

QString TURLTask::AbsoluteURL(const QString &text) const
{
    if (Bus()) return Bus()->URL()->ExpandPath(text);
    return ExpandPathMacros(text);
}

QString TURLTask::WebAddress() const
{
    // One matching pair of quotes is taken off before the test: "abc" has five characters, and
    // mid(1, 3) leaves abc. The length check keeps a lone quote from being matched with itself.
    QString text = m_url.trimmed();
    if (text.size() >= 2 &&
        (text.front() == QLatin1Char('"') || text.front() == QLatin1Char('\'')) &&
        text.back() == text.front())
        text = text.mid(1, text.size() - 2);
    return IsWebAddress(text) ? text : QString();
}

bool TURLTask::IsWebURL() const
{
    return !WebAddress().isEmpty();
}

QString TURLTask::GetLocalFile() const
{
    if (m_url.trimmed().isEmpty()) return QString();
    if (!IsWebURL()) return AbsoluteURL(m_url);
    // A web address is fetched once; its copy serves until it is gone or a check fetches anew.
    if (!m_fresh && !m_localFile.isEmpty() && QFileInfo::exists(m_localFile)) return m_localFile;
    // Only a web address gets here. The copy's path is remembered from a const method, which is
    // why m_localFile is mutable.
    m_localFile = AbsoluteURL(m_url);
    return m_localFile;
}

bool TURLTask::CheckURL()
{
    // With the flag up, GetLocalFile passes over the remembered copy, so a web address is checked
    // against a new fetch and not against an old file. Other URLs are resolved anew on each call
    // anyway.
    m_fresh = true;
    const QString file = GetLocalFile();
    m_fresh = false;
    if (!file.isEmpty() && QFileInfo::exists(file)) return true;
    // A title of Clients and a name of Pick1 give "Clients [Pick1]". Both values go into one arg
    // call, so a percent sign in the title is not taken for a place marker.
    const QString detail = QStringLiteral("%1 [%2]").arg(GetTitle(), Name());
    if (m_url.trimmed().isEmpty())
        GetPrompter()->Fail({kMsgNoURL}, detail);
    else
        GetPrompter()->Fail({kMsgURLNotFound, m_url}, detail);
}

// ---- Field map ----------------------------------------------------------------------------------

void TFieldmap::Rebuild(const TStrings &lines, TDataNode *source, TDataNode *target)
{
    m_items.clear();
    // Without a target node the map stays empty, and Transfer, Gather and ClearTargets then do
    // nothing.
    if (!target) return;
    for (int i = 0; i < lines.Count(); ++i) {
        const QString targetName = lines.Names(i).trimmed();
        if (targetName.isEmpty()) continue;
        TFieldmapItem item;
        item.Target = target->FindFieldExtByName(targetName);
        if (!item.Target) continue;
        // A line whose source is not found keeps its item with a null Source: Transfer and Gather
        // pass over it, while ClearTargets still clears its target.
        if (source) item.Source = source->FindFieldExtByName(lines.ValueFromIndex(i).trimmed());
        m_items.append(item);
    }
}

void TFieldmap::Bind(TDataNode *source, TDataNode *target)
{
    m_items.clear();
    if (!source || !target) return;
    source->Open();
    target->Open();
    for (TFieldExt *ext : target->FieldExts()) {
        // Fields are paired by the name of the target's field, so an extension without a field is
        // left out.
        TField *field = ext->Field();
        TFieldExt *from = field ? source->FindFieldExtByName(field->FieldName()) : nullptr;
        if (from) m_items.append({ext, from, QString()});
    }
}

void TFieldmap::Transfer()
{
    for (const TFieldmapItem &item : std::as_const(m_items)) {
        TField *target = item.Target ? item.Target->Field() : nullptr;
        if (!target) continue;
        // Without gathered text the source value replaces whatever the target held. Gathered text
        // is added to the target instead, and the source is not read again.
        if (item.Text.isEmpty()) {
            TField *source = item.Source ? item.Source->Field() : nullptr;
            if (source) target->SetValue(source->Value());
            continue;
        }
        const QString current = target->AsString();
        // With the separator ", ", a target holding X and the gathered text A, B becomes X, A, B;
        // an empty target becomes A, B.
        target->SetAsString(current.isEmpty() ? item.Text : current + m_separator + item.Text);
    }
}

void TFieldmap::Gather()
{
    for (TFieldmapItem &item : m_items) {
        TField *source = item.Source ? item.Source->Field() : nullptr;
        if (!source) continue;
        const QString text = source->AsString();
        // Empty values are skipped so that no separators pile up: rows A, empty and B gather to
        // "A, B" with the separator ", ".
        if (text.isEmpty()) continue;
        item.Text = item.Text.isEmpty() ? text : item.Text + m_separator + text;
    }
}

void TFieldmap::CopyAsNewRecord()
{
    // The first item decides which data set gets the record, so all targets of the map are
    // expected to belong to that one.
    if (m_items.isEmpty() || !m_items.first().Target) return;
    TDataSet *dataSet =
        m_items.first().Target->Field() ? m_items.first().Target->Field()->DataSet() : nullptr;
    if (!dataSet) return;
    dataSet->Append();
    // Armed only after Append has succeeded and dismissed only after Post, so an error in between,
    // Post's own included, takes the new record back.
    TOnFailure cancel([&] { dataSet->Cancel(); });
    for (const TFieldmapItem &item : std::as_const(m_items)) {
        TField *target = item.Target ? item.Target->Field() : nullptr;
        TField *source = item.Source ? item.Source->Field() : nullptr;
        if (target && source) target->SetValue(source->Value());
    }
    dataSet->Post();
    cancel.Dismiss();
}

void TFieldmap::ClearTargets()
{
    for (const TFieldmapItem &item : std::as_const(m_items))
        if (TField *target = item.Target ? item.Target->Field() : nullptr) target->Clear();
}

// ---- The look-up task ---------------------------------------------------------------------------

THandbook::THandbook(TComponent *owner)
    : TURLTask(owner), m_fieldMap(std::make_unique<TStringList>()),
      m_fieldList(std::make_unique<TStringList>()),
      m_dialog(std::make_unique<THandBookDialog>(this)),
      m_concatenator(std::make_unique<TConcatenator>())
{
    // The windows that show the look-up lay it out again when its dialog settings change; the
    // settings read with the bus are no change.
    m_dialog->OnChange = [this](TObject *) {
        if (!IsStreaming() && Bus()) Bus()->TaskNotify(this, bcTaskRedraw);
    };
}

// Defined here because the header only declares TConcatenator, and unique_ptr needs the complete
// type to delete it.
THandbook::~THandbook() = default;

void THandbook::SetConcatenator(TConcatenator *value)
{
    // The settings are copied; the task keeps its own object and the caller keeps value.
    m_concatenator->Assign(value);
}

void THandbook::LinkTask(TProTask *&slot, TProTask *value)
{
    if (slot == value) return;
    // A task may be linked to itself; it then neither registers nor removes a notification on
    // itself.
    if (slot && slot != this) slot->RemoveFreeNotification(this);
    slot = value;
    if (value && value != this) value->FreeNotification(this);
}

void THandbook::SetOnValidate(TProTask *value)
{
    LinkTask(m_onValidate, value);
    if (value) {
        // The options are changed on the assigned task itself, and replacing it here later does
        // not put them back.
        TProTaskOptions options = value->Options();
        options.Exclude(toShowStatus);
        options.Include(toHidden);
        value->SetOptions(options);
    }
}

void THandbook::SetHandbookBus(TDatabus *bus)
{
    if (m_handbookBus == bus) return;
    if (m_handbookBus) m_handbookBus->RemoveFreeNotification(this);
    // The bus is not owned. The notification lets UnlinkTask set the pointer to null when the bus
    // goes away.
    m_handbookBus = bus;
    if (bus) bus->FreeNotification(this);
}

TDataNode *THandbook::PickedNode() const
{
    TDataNode *node = SelectedDataNode(m_handbookBus);
    // An agile node counts as no pick at all, so CanPick refuses it and Apply finds no source.
    if (dynamic_cast<TAgileNode *>(node)) return nullptr;
    return node;
}

bool THandbook::IsMultiPick() const
{
    TDataNode *node = PickedNode();
    return node && node->HasSelectedRows();
}

bool THandbook::CanPick() const
{
    TDataNode *node = PickedNode();
    if (!node || !node->HasData()) return false;
    // One row can always go in, and with concatenation several rows become one text. Several rows
    // without concatenation must pass the stricter test below.
    if (!IsMultiPick() || m_concatenator->Enabled()) return true;
    // Several rows go in as several new records of a window of its own.
    const bool inserting = EffectiveContext() == dcInsert || InheritedContext() == dcInsert;
    return m_handbookBus && m_handbookBus->IsFloating() && inserting &&
           !dynamic_cast<TFieldExt *>(Sender());
}

bool THandbook::IsPickApplicable()
{
    try {
        if (!CanPick()) return false;
        if (m_onValidate) {
            const Variant outcome = RunChainedValue(m_onValidate);
            // OnValidate has to say yes outright: a null or empty outcome refuses the pick.
            return !outcome.IsNull() && !outcome.IsEmpty() && outcome.AsBoolean();
        }
        return m_freeChoice || PickedNode() != nullptr;
    } catch (const std::exception &) {
        return false;
    }
}

bool THandbook::CanApply() const
{
    switch (m_dialog->Repetition()) {
        case drpInfinite:
            return true;
        case drpAuto:
            // A pick started from a field has a single field to fill, so the window stays for
            // another only when the texts can be joined.
            return !dynamic_cast<TFieldExt *>(Sender()) || m_concatenator->Enabled();
        default:
            return false;
    }
}

TDataNode *THandbook::TargetNode() const
{
    // The node the task runs for; the bus's selected node when it runs for none.
    if (TDataNode *node = GetDataNode()) return node;
    return SelectedDataNode(Bus());
}

void THandbook::PrepareMap(TFieldmap &map) const
{
    map.SetSeparator(m_concatenator->Separator());
    TDataNode *source = m_handbookBus ? PickedNode() : nullptr;
    TDataNode *target = m_handbookBus ? TargetNode() : nullptr;
    // A task without a URL gets its target even when no look-up bus is set. The source is then
    // null, so the items have targets but nothing to copy.
    if (IsLocal()) target = TargetNode();
    map.Rebuild(*m_fieldMap, source, target);
}

bool THandbook::CanDoRow()
{
    if (!m_onCanDoRow) return true;
    const Variant outcome = RunChainedDefault(m_onCanDoRow, Variant(true));
    // An empty outcome lets the row through, the opposite of OnValidate, where it refuses the
    // pick.
    return outcome.IsEmpty() || outcome.AsBoolean();
}

void THandbook::DoRow(TFieldmap &map)
{
    if (!CanDoRow()) return;
    // The target node enters the data context before anything is written and leaves it after
    // Transfer, so BeforeDoRow runs inside the context and AfterDoRow once the row is finished.
    StartDataContext();
    SetRunResult(1);
    if (m_beforeDoRow) RunChainedValue(m_beforeDoRow);
    // The base class is named on purpose: the override in THandbook would ask for the look-up
    // window again.
    TProTask::Perform();
    // The result stays 0 until the transfer and AfterDoRow are through. An error in Transfer thus
    // leaves 0 behind, and Perform cancels the data context.
    SetRunResult(0);
    map.Transfer();
    EndDataContext();
    if (m_afterDoRow) RunChainedValue(m_afterDoRow);
    SetRunResult(1);
}

void THandbook::Apply()
{
    TFieldmap map;
    // The map is built once for all rows. Its items point to field extensions, not values, so each
    // Gather or Transfer reads the row the picked data set stands on at that moment.
    PrepareMap(map);
    TDataNode *picked = PickedNode();
    if (m_concatenator->Enabled()) {
        // Asked before the rows are walked, so a refusal gathers nothing. DoRow asks again before
        // it writes, so OnCanDoRow runs twice for a concatenated pick.
        if (!CanDoRow()) return;
        if (picked && IsMultiPick()) {
            const TNodeRowMarks marks = picked->RowMarks();
            const auto gather = [&] { map.Gather(); };
            std::unique_ptr<TModalIterator> rows =
                marks.AllSelected
                    ? std::make_unique<TModalIterator>(picked->DataSet(), nullptr, gather)
                    : std::make_unique<TModalIterator>(picked->DataSet(), marks.Bookmarks, gather);
            rows->Run();
        } else {
            map.Gather();
        }
        // However many rows were gathered, the target is written once: three marked rows give
        // three Gather calls and one DoRow.
        DoRow(map);
    } else if (picked && IsMultiPick() && (!Bus() || Bus()->IsFloating())) {
        const TNodeRowMarks marks = picked->RowMarks();
        // Here each marked row is a full DoRow, with its own OnCanDoRow, BeforeDoRow and
        // AfterDoRow: three marked rows run them three times.
        const auto row = [&] { DoRow(map); };
        std::unique_ptr<TModalIterator> rows =
            marks.AllSelected
                ? std::make_unique<TModalIterator>(picked->DataSet(), nullptr, row)
                : std::make_unique<TModalIterator>(picked->DataSet(), marks.Bookmarks, row);
        rows->SetCaption(GetTitle());
        rows->SetInfo1(picked->DisplayLabel());
        rows->Run();
        // A row that broke off in the middle leaves the result at 0, and so does a run in which
        // OnCanDoRow refused every row after Perform had reset it; the open context is then
        // cancelled.
        if (RunResult() != 1) CancelDataContext();
    } else {
        DoRow(map);
    }
    // In turbo mode the picked node is requeried here, while the target is still marked as
    // applying; otherwise ApplyPicks does it after the mark is gone. The two tests exclude each
    // other, so one pick does not requery twice.
    if (TaskViewHooks().TurboMode && TaskViewHooks().TurboMode()) RequeryPicked();
}

void THandbook::RequeryPicked()
{
    TDataNode *picked = PickedNode();
    if (picked && picked->RefreshByRule(rtAfterPushData)) picked->Requery();
}

void THandbook::ApplyPicks()
{
    TDataNode *node = TargetNode();
    {
        // The node knows it takes a look-up's values meanwhile.
        const bool marked = node && !node->HasNodeState(nsApplying);
        // Only the call that set the mark takes it off again, so a nested call leaves the outer
        // one's mark in place. The guard also removes it when Apply throws.
        if (marked) node->SetNodeState(nsApplying, true);
        const auto unmark = qScopeGuard([&] {
            if (marked) node->SetNodeState(nsApplying, false);
        });
        Apply();
    }
    if (node && EffectiveContext() == dcEdit) node->AntihuntStep();
    if (!(TaskViewHooks().TurboMode && TaskViewHooks().TurboMode())) RequeryPicked();
    // DoRow has ended the context, so it is started again for a further pick from a window that
    // stays open.
    StartDataContext();
}

void THandbook::Synchronize()
{
    if (m_onSynchronize) RunChainedValue(m_onSynchronize);
    StartDataContext();
}

void THandbook::Perform()
{
    TDatabus *bus = Bus();
    if (!bus || !bus->OnNeedHandBook) return;
    // The result is reset before the event, so a 1 left by an earlier run cannot pass for a pick.
    // A window closed without a pick leaves 0, and the context is cancelled below.
    SetRunResult(0);
    try {
        bus->OnNeedHandBook(this);
    } catch (...) {
        if (RunResult() != 1) CancelDataContext();
        throw;
    }
    if (RunResult() != 1) CancelDataContext();
}

bool THandbook::CheckURL()
{
    // A task without a URL needs no file, and the test comes first so that the base class does not
    // report the missing URL.
    return IsLocal() || TURLTask::CheckURL();
}

void THandbook::URLChanged()
{
    if (!m_handbookBus) return;
    if (IsLocal()) {
        // With the URL gone, the look-up bus no longer has a file to show, so it is closed rather
        // than reloaded.
        m_handbookBus->Close();
        return;
    }
    m_handbookBus->URL()->SetFullPath(GetLocalFile());
    m_handbookBus->ReloadNow(false);
}

void THandbook::ForgetField(TDataNode *, const QString &fieldName)
{
    // Both lists are walked from the end, so a deletion does not shift lines still to be checked.
    // Names holds the target side: forgetting Total removes the line Total=Sum, forgetting Sum
    // leaves it.
    for (int i = m_fieldMap->Count() - 1; i >= 0; --i)
        if (m_fieldMap->Names(i).compare(fieldName, Qt::CaseInsensitive) == 0)
            m_fieldMap->Delete(i);
    for (int i = m_fieldList->Count() - 1; i >= 0; --i)
        if (m_fieldList->Strings(i).compare(fieldName, Qt::CaseInsensitive) == 0)
            m_fieldList->Delete(i);
}

QString THandbook::GetCaption() const
{
    return m_dialog->Caption().isEmpty() ? GetTitle() : m_dialog->Caption();
}

void THandbook::GetTasks(QList<IProTask *> &tasks)
{
    // A task already in the list is not walked again, which ends the walk when linked tasks lead
    // back to this one.
    if (tasks.contains(this)) return;
    TURLTask::GetTasks(tasks);
    // A new task slot has to be added here and to the list in UnlinkTask, or its task is not
    // collected and its pointer outlives the task.
    QList<TProTask *> own{m_onValidate, m_onCanDoRow, m_afterDoRow, m_beforeDoRow, m_onSynchronize};
    m_dialog->CollectTasks(own);
    for (TProTask *task : std::as_const(own))
        if (task) task->GetTasks(tasks);
}

void THandbook::UnlinkTask(TComponent *task)
{
    TURLTask::UnlinkTask(task);
    if (task == static_cast<TComponent *>(m_handbookBus)) m_handbookBus = nullptr;
    // The loop does not stop at the first match, because one task may fill several slots.
    for (TProTask **slot :
         {&m_onValidate, &m_onCanDoRow, &m_afterDoRow, &m_beforeDoRow, &m_onSynchronize})
        if (*slot && static_cast<TComponent *>(*slot) == task) *slot = nullptr;
    m_dialog->ForgetTask(task);
}

void RegisterLookupTaskClasses()
{
    RegisterClasses({TURLTask::StaticClassInfo(), THandBookDialog::StaticClassInfo(),
                     THandbook::StaticClassInfo()});
}

// The form events of task dialogs run their tasks, which live on this floor.
void TTaskDialog::FireFormEvent(int kind, TObject *sender)
{
    TProTask *task = nullptr;
    switch (kind) {
        case 0:
            task = OnLoad();
            break;
        case 1:
            // The sound starts before the task is run, so it does not wait for the task to finish.
            Sound()->OnShow()->Play();
            task = OnShow();
            break;
        case 2:
            Sound()->OnActivate()->Play();
            task = OnActivate();
            break;
        case 3:
            task = OnClose();
            break;
        default:
            return;
    }
    if (task) task->Execute(sender);
    // Sounds are stopped only after the OnClose task has returned, and also when no such task is
    // set.
    if (kind == 3) Sound()->StopAll();
}

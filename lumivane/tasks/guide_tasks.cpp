/*
 * Runs guided browsing and data entry while leaving the windows to the bus's listeners. A run
 * prepares its state, raises a bus notification or event with the task as argument, and the
 * handler reads that state back through the task's accessors. The edit guide moves along a step
 * list, editing or inserting node by node; the wizard lends its node and data context to its
 * look-up pages while the handler runs. Dialog callbacks such as ApplyPicks and Commit collect the
 * pages from Items afresh. Links to tasks, nodes and windows are raw pointers, so Notification and
 * UnlinkTask have to clear them.
 */
#include "lumivane/tasks/guide_tasks.h"

#include "lumivane/foundation/prompter.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/scope_guard.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

constexpr int kMsgNoPages = 50011;
constexpr int kMsgStepNotShown = 50225;

/// Applies each page's pick and gives the data nodes the pages write to, each once, in order.
QList<TDataNode *> ApplyEach(const QList<THandbook *> &pages)
{
    // Pages without a node are applied too but add nothing here. Pages on nodes A, none, A, B give
    // A, B, so a caller handles a shared node once, after all picks are in.
    QList<TDataNode *> nodes;
    for (THandbook *page : pages) {
        page->Apply();
        if (TDataNode *node = page->GetDataNode(); node && !nodes.contains(node))
            nodes.append(node);
    }
    return nodes;
}

/// The outcome of a deciding task as a Boolean: an empty or null outcome is false.
bool OutcomeTrue(const Variant &value)
{
    if (value.IsEmpty() || value.IsNull()) return false;
    try {
        // An outcome that cannot be read as a Boolean counts as a refusal instead of raising into
        // the dialog that asked.
        return value.AsBoolean();
    } catch (const Exception &) {
        return false;
    }
}

} // namespace

LV_PUBLISHED(TBrowserDialog, TTaskDialog) {}

LV_PUBLISHED(TNodeBrowser, TURLTask)
{
    // The defaults declared here repeat the initial values of the members in the header; change
    // both together.
    c.Prop("Dialog", &Self::Dialog, &Self::SetDialog);
    c.Prop("Modal", &Self::Modal, &Self::SetModal).Default(true);
    c.Prop("InProcess", &Self::InProcess, &Self::SetInProcess).Default(true);
}

LV_PUBLISHED(TFillOutForm, THandbook) {}

LV_PUBLISHED(TEditGuide, TProTask)
{
    c.Prop("SkipCancel", &Self::SkipCancel, &Self::SetSkipCancel).Default(false);
    c.Prop("Items", &Self::Items, &Self::SetItems).Stored(&Self::IsItemsStored);
}

LV_PUBLISHED(TWizard, TTaskRoll)
{
    // No setter and not stored: the page is a run-time position that Perform sets back to 0.
    c.Prop("PageIndex", &Self::PageIndex, nullptr).Stored(false);
    c.Prop("Dialog", &Self::Dialog, &Self::SetDialog);
    c.Prop("OnCanDoIt", &Self::OnCanDoIt, &Self::SetOnCanDoIt);
    c.Prop("OnCanApply", &Self::OnCanApply, &Self::SetOnCanApply);
    c.Prop("OnNextPage", &Self::OnNextPage, &Self::SetOnNextPage);
    c.Prop("OnPriorPage", &Self::OnPriorPage, &Self::SetOnPriorPage);
    c.Prop("OnPageChange", &Self::OnPageChange, &Self::SetOnPageChange);
    c.Prop("OnBannerText", &Self::OnBannerText, &Self::SetOnBannerText);
}

// ---- Node browser -------------------------------------------------------------------------------

TNodeBrowser::TNodeBrowser(TComponent *owner)
    : TURLTask(owner), m_dialog(std::make_unique<TBrowserDialog>(this))
{
    // The windows that show the browser lay it out again when its settings change; the
    // settings read with the bus are no change.
    m_dialog->OnChange = [this](TObject *) {
        if (!IsStreaming() && Bus()) Bus()->TaskNotify(this, bcTaskRedraw);
    };
}

TNodeBrowser::~TNodeBrowser()
{
    // Ends the free notification, so a window that outlives the task does not notify a destroyed
    // object.
    SetDialogForm(nullptr);
}

void TNodeBrowser::SetDialogForm(TComponent *form)
{
    if (m_dialogForm == form) return;
    // The old window is released before the pointer changes; afterwards it could no longer be
    // reached to unregister.
    if (m_dialogForm) m_dialogForm->RemoveFreeNotification(this);
    m_dialogForm = form;
    if (form) form->FreeNotification(this);
}

void TNodeBrowser::Notification(TComponent *component, TOperation operation)
{
    if (operation == opRemove && component && component == m_dialogForm) m_dialogForm = nullptr;
    TURLTask::Notification(component, operation);
}

void TNodeBrowser::Perform()
{
    TURLTask::Perform();
    if (TDatabus *bus = Bus()) bus->NotifyClients(bcNodeBrowser, this);
}

void TNodeBrowser::GetTasks(QList<IProTask *> &tasks)
{
    if (tasks.contains(this)) return;
    TURLTask::GetTasks(tasks);
    QList<TProTask *> own;
    m_dialog->CollectTasks(own);
    for (TProTask *task : std::as_const(own))
        if (task) task->GetTasks(tasks);
}

void TNodeBrowser::UnlinkTask(TComponent *task)
{
    TURLTask::UnlinkTask(task);
    m_dialog->ForgetTask(task);
}

bool TNodeBrowser::SyncWithBus(TDatabus *browsed)
{
    TDatabus *bus = Bus();
    TDataNode *owner = GetOwnerNode();
    if (!bus || !browsed || !owner) return false;
    bus->GotoCurrent(browsed);
    return bus->SelectedNode() == owner;
}

QString TNodeBrowser::GetCaption() const
{
    TDataNode *owner = GetOwnerNode();
    if (!owner) return GetTitle();
    TDatabus *bus = Bus();
    // The two-argument arg fills both places in one pass, so a record label that itself contains
    // %2 stays intact. Label Order 12 on node Orders gives Order 12 (Orders).
    if (bus && bus->SelectedNode() == owner)
        return QStringLiteral("%1 (%2)").arg(owner->GetRecordLabel(), owner->DisplayLabel());
    return owner->DisplayLabel();
}

// ---- Edit guide ---------------------------------------------------------------------------------

TEditGuide::TEditGuide(TComponent *owner)
    : TProTask(owner), m_items(std::make_unique<TNodeCollection>(this))
{}

TEditGuide::~TEditGuide() = default;

void TEditGuide::Notification(TComponent *component, TOperation operation)
{
    if (operation == opRemove && component) {
        if (auto *node = dynamic_cast<TDataNode *>(component)) m_steps.removeAll(node);
        if (component == m_stepNode) m_stepNode = nullptr;
    }
    TProTask::Notification(component, operation);
}

void TEditGuide::BuildSteps(TDataNode *node)
{
    // Clearing comes first, so a run without a node has no steps even when Items is filled.
    m_steps.clear();
    if (!node) return;
    // Filled Items replace the detail nodes altogether: entries that are no data nodes are
    // dropped, and if none remains the walk is empty rather than falling back to the details.
    if (m_items->Count() > 0) {
        for (int i = 0; i < m_items->Count(); ++i)
            if (auto *step = dynamic_cast<TDataNode *>(m_items->GetComponent(i)))
                m_steps.append(step);
        return;
    }
    node->GetDetailNodes(m_steps, true);
}

bool TEditGuide::NextStep()
{
    TDatabus *bus = Bus();
    if (!bus) return false;
    ++m_index;
    // The end of the list ends the walk as it should: no step was refused.
    if (m_index >= m_steps.size()) {
        // The index stays on the last step: with three steps the fourth call raises it to 3 and
        // sets it back to 2.
        --m_index;
        return false;
    }
    // The flag and the node are set before OnNeedNextNode, because its handler reads them through
    // GoToStep and TargetNode.
    m_stepShown = true;
    m_stepNode = m_steps.at(m_index);
    m_stepNode->Open();
    bool shown = true;
    if (m_stepNode != bus->CurrentDetail()) {
        m_stepNeedsBus = true;
        if (bus->OnNeedNextNode) bus->OnNeedNextNode(this);
        // m_stepNode is read again because Notification may have cleared it while the handler ran.
        // Being the bus's master or its detail both count as shown; without a handler the bus
        // stays as it was and this test decides alone.
        shown = m_stepNode &&
                (m_stepNode == bus->CurrentMaster() || m_stepNode == bus->CurrentDetail());
    } else {
        m_stepNeedsBus = false;
    }
    if (shown) return true;
    const QString path = m_stepNode ? m_stepNode->GetTreePath() : QString();
    // A refused step is not counted: a refusal at index 0 leaves -1.
    --m_index;
    GetPrompter()->Error({kMsgStepNotShown, path},
                         QStringLiteral("%1 [%2]").arg(GetTitle(), Name()));
    return false;
}

void TEditGuide::Walk(TDataNode *node)
{
    m_index = -1;
    while (!IsSuspended() && NextStep()) {
        // Suspension is tested again after each call that can run handlers or an edit, so a
        // suspended guide opens no further edit.
        if (IsSuspended()) break;
        TDataNode *step = m_stepNode;
        // The task's own node may be among the steps; it is shown but not edited here.
        if (!step || step == node) continue;
        if (TDataSet *ds = step->DataSet(); ds && ds->Active()) ds->First();
        // The step counts as done when its record was posted; a cancelled edit ends the walk
        // unless SkipCancel says to go on.
        bool posted = false;
        // Only a post of this step's node counts, not one of another node on the same bus. posted
        // is declared before watch and so outlives the listener that writes to it.
        TBusClient watch(Bus(), [&posted, step](TDatabus *, int code, TObject *subject) {
            if (code == bcRecordPosted && subject == static_cast<TObject *>(step)) posted = true;
        });
        // The task's node decides the mode: while its data set is in dsEdit the step is edited; in
        // any other state, or without a data set, a record is inserted.
        TDataSet *own = node ? node->DataSet() : nullptr;
        if (own && own->State() == dsEdit)
            step->DoEdit(false);
        else
            step->DoInsert(false);
        if (IsSuspended()) break;
        if (!posted && !m_skipCancel) break;
    }
}

void TEditGuide::FinishWalk()
{
    TDatabus *bus = Bus();
    // m_stepNeedsBus holds the answer of the latest step tried, so nothing is raised when that
    // step already was the bus's current detail.
    if (!bus || !m_stepNeedsBus) return;
    // The same event serves both directions; with GoToStep false it asks the window to return to
    // the task's node.
    m_stepShown = false;
    if (bus->OnNeedNextNode) bus->OnNeedNextNode(this);
}

void TEditGuide::Perform()
{
    // Walk tests IsSuspended before its first step, so a suspension left from an earlier run has
    // to be lifted here.
    Resume();
    m_stepNode = nullptr;
    m_stepShown = false;
    m_stepNeedsBus = false;
    m_index = -1;
    TDataNode *node = GetDataNode();
    // The node and the steps are fixed before the script runs; Items changed by the script do not
    // alter this walk.
    BuildSteps(node);
    TProTask::Perform();
    // The guard is set after the script, so a script that throws leads to no return request, while
    // an exception in the walk still does. FinishWalk must precede the resets because it reads
    // m_stepNeedsBus.
    const auto finish = qScopeGuard([this] {
        FinishWalk();
        m_stepNode = nullptr;
        m_stepShown = false;
        m_stepNeedsBus = false;
    });
    if (node) Walk(node);
}

// ---- Wizard -------------------------------------------------------------------------------------

TWizard::TWizard(TComponent *owner)
    : TTaskRoll(owner), m_dialog(std::make_unique<TWizardDialog>(this))
{
    m_dialog->OnChange = [this](TObject *) {
        // Settings read while streaming are no change, and without a bus there is nobody to
        // notify.
        if (!IsStreaming() && Bus()) Bus()->TaskNotify(this, bcTaskRedraw);
    };
}

TWizard::~TWizard() = default;

void TWizard::LinkEvent(int index, TProTask *value)
{
    TProTask *&slot = m_events[index];
    if (slot == value) return;
    // A wizard may be its own event task; it is then linked without registering with itself.
    if (slot && slot != this) slot->RemoveFreeNotification(this);
    slot = value;
    if (value && value != this) value->FreeNotification(this);
}

QList<THandbook *> TWizard::Pages() const
{
    // Items that are no THandbook are left out, so positions in this list can differ from those in
    // Items: page, other task, page gives two pages, the second at index 1.
    QList<THandbook *> pages;
    for (int i = 0; i < Items()->Count(); ++i)
        if (auto *page = dynamic_cast<THandbook *>(Items()->GetComponent(i))) pages.append(page);
    return pages;
}

bool TWizard::CanExecute()
{
    return !Pages().isEmpty() && TTaskRoll::CanExecute();
}

void TWizard::CannotExecute()
{
    // Only the lack of pages is reported here; a refusal by TTaskRoll's own check gives no message
    // from this method.
    if (Pages().isEmpty()) GetPrompter()->Error({kMsgNoPages, GetTitle()});
}

void TWizard::PageChanged(int index)
{
    if (index == m_pageIndex) return;
    const bool forward = index > m_pageIndex;
    // The index is updated before the events run, so their scripts already see the new page. A
    // jump from 0 to 2 runs OnNextPage once, not once per page passed, then OnPageChange; 2 to 1
    // runs OnPriorPage, then OnPageChange.
    m_pageIndex = index;
    if (TProTask *step = m_events[forward ? 2 : 3]) RunChainedValue(step);
    if (TProTask *change = m_events[4]) RunChainedValue(change);
}

bool TWizard::CanDoIt() const
{
    TProTask *decides = m_events[0];
    if (!decides) return true;
    // The answer is not kept: the deciding task runs on every call, along with its side effects.
    // The cast is needed because RunChainedValue is not const.
    return OutcomeTrue(const_cast<TWizard *>(this)->RunChainedValue(decides));
}

bool TWizard::CanApply() const
{
    TProTask *decides = m_events[1];
    if (!decides) return true;
    return OutcomeTrue(const_cast<TWizard *>(this)->RunChainedValue(decides));
}

QString TWizard::BannerText()
{
    const QString url = m_dialog->Banner()->URL().trimmed();
    if (!url.isEmpty()) {
        // Without a bus the path is used as written. A file that opens wins even when it is empty:
        // the result is then empty text and OnBannerText does not run.
        const QString file = Bus() ? Bus()->URL()->ExpandPath(url) : url;
        QFile text(file);
        if (!file.isEmpty() && QFileInfo(file).isFile() && text.open(QIODevice::ReadOnly))
            return QString::fromUtf8(text.readAll());
    }
    if (TProTask *banner = m_events[5]) {
        const Variant outcome = RunChainedValue(banner);
        if (!outcome.IsEmpty() && !outcome.IsNull()) return outcome.AsString();
    }
    return QString();
}

void TWizard::ApplyPicks()
{
    const QList<THandbook *> pages = Pages();
    const QList<TDataNode *> nodes = ApplyEach(pages);
    // The step is taken in the edit context only; in other contexts the picks are applied and the
    // pages started again without it.
    if (EffectiveContext() == dcEdit)
        for (TDataNode *node : std::as_const(nodes)) node->AntihuntStep();
    for (THandbook *page : pages) page->StartContext();
}

void TWizard::Commit()
{
    // ApplyEach finishes before the loop body starts, so all picks are in their nodes before the
    // first post. Data sets in neither edit nor insert state are passed over.
    for (TDataNode *node : ApplyEach(Pages())) {
        TDataSet *ds = node->DataSet();
        if (ds && (ds->State() == dsEdit || ds->State() == dsInsert)) ds->Post();
    }
}

void TWizard::Reset()
{
    const QList<THandbook *> pages = Pages();
    // The passes stay separate so that all edits are cancelled before a look-up bus moves, and all
    // buses stand on their first rows before a page starts again.
    for (THandbook *page : pages) page->CancelContext();
    for (THandbook *page : pages) {
        TDatabus *lookup = page->HandbookBus();
        if (page->IsLocal() || !lookup) continue;
        lookup->SelectNode(nullptr);
        for (TProtoNode *pane : {lookup->CurrentMaster(), lookup->CurrentDetail()})
            if (TDataNode *node = pane ? pane->AsDataNode() : nullptr)
                if (TDataSet *ds = node->DataSet(); ds && ds->Active()) ds->First();
    }
    for (THandbook *page : pages) page->StartContext();
}

bool TWizard::BuildFieldList(THandbook *page, TDataNode *node, const QStringList &candidates)
{
    if (!page) return false;
    // The page's old list goes first and is not consulted by listed, so the page can get its own
    // names back. With candidates A, B, C, where another page lists B and C is calculated, the
    // page receives A. Without a data set the list stays empty.
    page->FieldList()->Clear();
    const QList<THandbook *> pages = Pages();
    const auto listed = [&](const QString &name) {
        for (THandbook *other : pages)
            if (other != page && other->FieldList()->IndexOf(name) >= 0) return true;
        return false;
    };
    TDataSet *ds = node ? node->DataSet() : nullptr;
    for (const QString &name : candidates) {
        if (listed(name) || !ds) continue;
        TField *field = ds->FindField(name);
        if (!field || field->Calculated()) continue;
        page->FieldList()->Add(name);
    }
    return page->FieldList()->Count() > 0;
}

bool TWizard::IsSilent() const
{
    if (m_dialog->Silent()) return true;
    return Bus() && Bus()->IsSilent();
}

bool TWizard::HasLocalPage() const
{
    for (THandbook *page : Pages())
        if (page->IsLocal()) return true;
    return false;
}

QString TWizard::GetCaption() const
{
    if (!m_dialog->Caption().isEmpty()) return m_dialog->Caption();
    TDataNode *node = GetDataNode();
    if (!node) return GetTitle();
    // The label is set into a pattern whose two %s are left for FormatStateCaption: label Price
    // gives %s\Price - %s.
    if (auto *ext = dynamic_cast<TFieldExt *>(Sender()); ext && ext->Field())
        return node->FormatStateCaption(QStringLiteral("%s\\") + ext->Field()->DisplayLabel() +
                                        QStringLiteral(" - %s"));
    return node->FormatStateCaption();
}

void TWizard::GetTasks(QList<IProTask *> &tasks)
{
    // The list also marks visited tasks. A wizard can sit in its own event slot, and this test
    // keeps such a circle from recursing.
    if (tasks.contains(this)) return;
    TTaskRoll::GetTasks(tasks);
    QList<TProTask *> own(std::begin(m_events), std::end(m_events));
    m_dialog->CollectTasks(own);
    for (TProTask *task : std::as_const(own))
        if (task) task->GetTasks(tasks);
}

void TWizard::UnlinkTask(TComponent *task)
{
    TTaskRoll::UnlinkTask(task);
    // The loop does not stop at the first match, because one task may fill several slots.
    for (TProTask *&slot : m_events)
        if (slot && static_cast<TComponent *>(slot) == task) slot = nullptr;
    m_dialog->ForgetTask(task);
}

void TWizard::Perform()
{
    // PageChanged judges direction against this index. If a run that ended on page 2 left it
    // there, the next run's first move to page 1 would count as backward.
    m_pageIndex = 0;
    SetRunResult(0);
    TDatabus *bus = Bus();
    if (!bus || !bus->OnNeedWizard) return;
    const QList<THandbook *> pages = Pages();
    for (THandbook *page : pages) page->CheckURL();
    // The pages work on the wizard's node in the wizard's data context.
    TDataNode *node = GetDataNode();
    for (THandbook *page : pages) {
        page->SetInheritedContext(EffectiveContext());
        page->SetCurrent(node);
    }
    // The pages hold the node only while OnNeedWizard runs; the guard takes it back on return and
    // on an exception alike. The handler must therefore not return before the wizard is finished.
    const auto release = qScopeGuard([&pages] {
        for (THandbook *page : pages) page->SetCurrent(nullptr);
    });
    // TTaskRoll::Perform is not called: the run consists of this event, and the handler works
    // through the callbacks above.
    bus->OnNeedWizard(this);
}

void RegisterGuideTaskClasses()
{
    RegisterClasses({TBrowserDialog::StaticClassInfo(), TNodeBrowser::StaticClassInfo(),
                     TFillOutForm::StaticClassInfo(), TEditGuide::StaticClassInfo(),
                     TTaskRoll::StaticClassInfo(), TWizard::StaticClassInfo()});
}

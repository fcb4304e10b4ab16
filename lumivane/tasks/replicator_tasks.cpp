/*
 * Moves rows from a source to a target, each given as a bound data node or, without one, as a
 * stored path. Setters and loading keep three things in step: the ends, the mode and the key
 * fields. A run checks that both ends exist, empties a node target in copy mode, then hands a
 * request to a background worker. The run stays deferred until that worker's callback reports
 * success or failure through OnAsyncDone, so code after StartWorker cannot assume the rows have
 * arrived.
 */
#include "lumivane/tasks/replicator_tasks.h"

#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/proc_monitors.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "platform/db/dataset.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

#include <QFileInfo>

// Only dpmCopy changes what the code below does; the row transfer request passes the mode on as it
// stands.
LV_DEFINE_ENUM(TPumpMode, dpmAppend, dpmUpdate, dpmAppendAbsent, dpmAppendUpdate, dpmDelete,
               dpmCopy);

namespace {

QString LowerSuffix(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

bool IsHtmlFile(const QString &path)
{
    const QString ext = LowerSuffix(path);
    return ext == QLatin1String("htm") || ext == QLatin1String("html") ||
           ext == QLatin1String("shtm") || ext == QLatin1String("shtml");
}

/// The lines of the list without the ones that match.
void RemoveLines(TStrings *lines, const std::function<bool(int index)> &match)
{
    // Going from the last line down keeps the indexes still to be visited valid, because a
    // deletion shifts only the lines after it.
    for (int i = lines->Count() - 1; i >= 0; --i)
        if (match(i)) lines->Delete(i);
}

} // namespace

// Compares the last suffix in lower case, so "a.b.XLS" counts. HTML paths are exported to a file
// too, but they leave the mode alone.
bool IsCopyOnlyTarget(const QString &path)
{
    const QString ext = LowerSuffix(path);
    return ext == QLatin1String("xls") || ext == QLatin1String("txt");
}

LV_PUBLISHED(TReplicator, TProTask)
{
    c.Prop("Mode", &Self::Mode, &Self::SetMode).Default(dpmAppend);
    c.Prop("Source", &Self::Source, &Self::SetSource);
    c.Prop("Target", &Self::Target, &Self::SetTarget);
    c.Prop("SourceURL", &Self::SourceURL, &Self::SetSourceURL)
        .As("TTablePath")
        .Stored(&Self::IsSourceURLStored);
    c.Prop("TargetURL", &Self::TargetURL, &Self::SetTargetURL)
        .As("TTablePath")
        .Stored(&Self::IsTargetURLStored);
    c.Prop("Mappings", &Self::Mappings, &Self::SetMappings);
    c.Prop("SourceFilter", &Self::SourceFilter, &Self::SetSourceFilter);
    c.Prop("KeyFields", &Self::KeyFields, &Self::SetKeyFields);
    c.Prop("DelInputRec", &Self::DelInputRec, &Self::SetDelInputRec).Default(false);
    c.Prop("OnPopulate", &Self::OnPopulate, &Self::SetOnPopulate);
    c.Prop("OnGetSrcFilter", &Self::OnGetSrcFilter, &Self::SetOnGetSrcFilter);
}

TReplicator::TReplicator(TComponent *owner)
    : TProTask(owner), m_mappings(std::make_unique<TStringList>())
{}

TReplicator::~TReplicator()
{
    *m_alive = false;
}

void TReplicator::SetMode(TPumpMode value)
{
    // A spreadsheet or text path without a node overrides the requested mode: with "out.xls" as
    // target, asking for dpmUpdate stores dpmCopy.
    m_mode = !m_target && IsCopyOnlyTarget(m_targetURL) ? dpmCopy : value;
}

void TReplicator::SetSource(TDataNode *value)
{
    if (m_source != value) {
        if (m_source) m_source->RemoveFreeNotification(this);
        m_source = value;
        if (value) value->FreeNotification(this);
    }
    // Runs even when the node is unchanged. SetEndURL relies on that: going from one path to
    // another binds nullptr over nullptr, and the new path must still be loaded. While loading,
    // the other properties may not have been read yet, so nothing is bound.
    if (!InState(csLoading)) RebindSource();
}

void TReplicator::SetTarget(TDataNode *value)
{
    if (m_target != value) {
        if (m_target) m_target->RemoveFreeNotification(this);
        m_target = value;
        if (value) value->FreeNotification(this);
    }
    if (!InState(csLoading)) RebindTarget();
}

QString TReplicator::SourceURL() const
{
    // A bound node wins over the stored path, and its tree path is asked for anew on each call.
    return m_source ? m_source->GetTreePath() : m_sourceURL;
}

QString TReplicator::TargetURL() const
{
    return m_target ? m_target->GetTreePath() : m_targetURL;
}

// Turns text into a node if the bus knows the path, otherwise into a condensed path with no node.
// The url must be updated before bind is called, because the rebinding that bind triggers reads
// it. While loading, or without a bus, the text is only kept and nothing is looked up.
void TReplicator::SetEndURL(const QString &value, QString &url,
                            void (TReplicator::*bind)(TDataNode *))
{
    if (InState(csLoading) || !Bus()) {
        url = value;
        return;
    }
    if (TDataNode *node = Bus()->FindNodeByPath(value)) {
        url.clear();
        (this->*bind)(node);
        return;
    }
    url = Bus()->URL()->CondensePath(value);
    // A path stands for its end only without a node.
    (this->*bind)(nullptr);
}

void TReplicator::SetSourceURL(const QString &value)
{
    // The comparison is with the getter, so assigning the tree path of the node already bound
    // changes nothing.
    if (value != SourceURL()) SetEndURL(value, m_sourceURL, &TReplicator::SetSource);
}

void TReplicator::SetTargetURL(const QString &value)
{
    if (value == TargetURL()) return;
    SetEndURL(value, m_targetURL, &TReplicator::SetTarget);
    // In these two cases SetEndURL returned before binding, so RebindTarget did not run and the
    // mode has to be forced here.
    if ((InState(csLoading) || !Bus()) && IsCopyOnlyTarget(value)) m_mode = dpmCopy;
}

void TReplicator::SetMappings(TStrings *value)
{
    if (value) m_mappings->Assign(*value);
}

// Empty when a node is bound or no path is stored; without a bus the stored path comes back
// unexpanded.
QString TReplicator::SourcePath() const
{
    if (m_source || m_sourceURL.isEmpty()) return QString();
    return Bus() ? Bus()->URL()->ExpandPath(m_sourceURL) : m_sourceURL;
}

QString TReplicator::TargetPath() const
{
    if (m_target || m_targetURL.isEmpty()) return QString();
    return Bus() ? Bus()->URL()->ExpandPath(m_targetURL) : m_targetURL;
}

bool TReplicator::HasFileTarget() const
{
    return !m_target && IsCopyOnlyTarget(m_targetURL);
}

void TReplicator::SetSourceBus(TDatabus *bus)
{
    m_sourceBus = bus;
}

// Brings the source bus in line with the current end and passes the resulting table to
// OnSourceChanged, or null if the file is absent, fails to load or no source is set. Without a
// source bus it returns before that call.
void TReplicator::RebindSource()
{
    if (!m_sourceBus) return;
    TDataSet *dataSet = nullptr;
    if (m_source) {
        m_sourceBus->Close();
        dataSet = m_source->DataSet();
    } else if (!m_sourceURL.isEmpty()) {
        const QString path = SourcePath();
        if (QFileInfo(path).isFile() && m_sourceBus->LoadFromFile(path)) {
            // A bus file stands for the table it shows first.
            if (LowerSuffix(path) == QLatin1String("zqm")) {
                const QString table = m_sourceBus->GetFirstTablePath();
                if (!table.isEmpty())
                    m_sourceURL = Bus() ? Bus()->URL()->CondensePath(table) : table;
            }
            dataSet = m_sourceBus->GetFirstTable();
        }
    } else {
        m_sourceBus->Close();
    }
    if (OnSourceChanged) OnSourceChanged(dataSet);
}

void TReplicator::RebindTarget()
{
    // Key fields belong to the old target, so every rebinding drops them, and only a node supplies
    // new ones. SetTarget skips this while loading, which keeps key fields read from the stream
    // from being wiped.
    m_keyFields.clear();
    if (HasFileTarget()) m_mode = dpmCopy;
    if (m_target) {
        m_target->Open();
        m_keyFields = m_target->GetKeyFieldNames();
    }
    if (OnTargetChanged) OnTargetChanged();
}

bool TReplicator::UsesNode(TComponent *node) const
{
    // Without the null test, a null argument would match an end that is not set.
    return node && (node == static_cast<TComponent *>(m_source) ||
                    node == static_cast<TComponent *>(m_target));
}

void TReplicator::ForgetField(TDataNode *node, const QString &name)
{
    if (!node) return;
    if (node == m_source) {
        for (int i = m_mappings->Count() - 1; i >= 0; --i)
            if (m_mappings->ValueFromIndex(i) == name) {
                m_mappings->Delete(i);
                break;
            }
    }
    if (node == m_target) {
        // Mapping lines read target=source, so a target field is looked up among the names.
        RemoveLines(m_mappings.get(), [this, &name](int i) {
            return m_mappings->Names(i).compare(name, Qt::CaseInsensitive) == 0;
        });
        // Key names are compared trimmed and without regard to case: forgetting "name" turns "ID;
        // Name" into "ID".
        QStringList keys = m_keyFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        keys.removeIf([&name](const QString &key) {
            return key.trimmed().compare(name, Qt::CaseInsensitive) == 0;
        });
        m_keyFields = keys.join(QLatin1Char(';'));
    }
}

// A node being destroyed must not stay referenced. Both tests are made because one node can be
// both ends. No rebinding takes place here.
void TReplicator::Notification(TComponent *component, TOperation operation)
{
    TProTask::Notification(component, operation);
    if (operation != opRemove || !component) return;
    if (component == static_cast<TComponent *>(m_source)) m_source = nullptr;
    if (component == static_cast<TComponent *>(m_target)) m_target = nullptr;
}

void TReplicator::Loaded()
{
    TProTask::Loaded();
    // Mode and TargetURL can be read in either order, so the rule for file targets is applied once
    // more when both are known.
    if (HasFileTarget()) m_mode = dpmCopy;
}

void TReplicator::LinkTask(TProTask *&slot, TProTask *value)
{
    if (slot == value) return;
    // A task linked to itself neither asks for nor cancels a free notification.
    if (slot && slot != this) slot->RemoveFreeNotification(this);
    slot = value;
    if (value && value != this) value->FreeNotification(this);
}

void TReplicator::UnlinkTask(TComponent *task)
{
    TProTask::UnlinkTask(task);
    if (!task) return;
    if (task == static_cast<TComponent *>(m_onPopulate)) m_onPopulate = nullptr;
    if (task == static_cast<TComponent *>(m_onGetSrcFilter)) m_onGetSrcFilter = nullptr;
}

bool TReplicator::CanExecute()
{
    const bool source = (m_source && m_source->DataSet()) || !m_sourceURL.isEmpty();
    const bool target = (m_target && m_target->DataSet()) || !m_targetURL.isEmpty();
    return TProTask::CanExecute() && source && target;
}

// Mirrors the tests in CanExecute, naming a missing source before a missing target. If both ends
// are there and the base class refused, no message is shown here.
void TReplicator::CannotExecute()
{
    if (!(m_source && m_source->DataSet()) && m_sourceURL.isEmpty())
        GetPrompter()->Error({kMsgReplicatorNoSource, GetTitle()});
    else if (!(m_target && m_target->DataSet()) && m_targetURL.isEmpty())
        GetPrompter()->Error({kMsgReplicatorNoTarget, GetTitle()});
}

void TReplicator::PrepareNode()
{
    TProTask::PrepareNode();
    if (m_source) m_source->Open();
    if (m_target) m_target->Open();
}

// Null means no selection is handed to the worker. It can change the source: when this task runs
// from the node's own nteOnDoIt event on a floating bus and no row is marked, the current row gets
// marked and becomes the selection.
TMySelector *TReplicator::SourceSelection()
{
    if (!m_source || m_source->AllSelected()) return nullptr;
    if (!m_source->HasMarkedRows() && m_source->TaskEvent(nteOnDoIt) == this && Bus() &&
        Bus()->IsFloating())
        m_source->MarkCurrent(true);
    return m_source->HasMarkedRows() ? m_source->MarkedSelection() : nullptr;
}

QString TReplicator::SourceLabel() const
{
    return m_source ? m_source->DisplayLabel() : SourcePath();
}

QString TReplicator::TargetLabel() const
{
    return m_target ? m_target->DisplayLabel() : m_targetURL;
}

void TReplicator::Perform()
{
    if (!m_source && !QFileInfo(SourcePath()).isFile()) {
        GetPrompter()->Error({kMsgReplicatorNoSource, GetTitle()});
        // Nothing was started: the run ends here, as stopped.
        Abort();
    }
    // Set before any worker can start, since its callbacks end the run. The source check above
    // comes earlier and so has nothing to undo.
    SetDeferred(true);
    try {
        TProTask::Perform();
        if (m_mode == dpmCopy && m_target && m_target->HasData()) {
            TDataNode *target = m_target;
            DeleteRowsModal(target->DataSet(), {}, target->DisplayLabel(),
                            [target] { target->DeleteCurrent(); });
            // The user stopped the deletion: nothing is copied.
            if (m_target && m_target->HasData()) Abort();
        }
        // A chained filter task replaces SourceFilter entirely, even when it returns an empty
        // string.
        const QString filter =
            m_onGetSrcFilter ? RunChainedValue(m_onGetSrcFilter).AsString() : m_sourceFilter;
        StartWorker(filter);
    } catch (...) {
        // No worker reports back for a run that stopped before one started.
        SetDeferred(false);
        throw;
    }
}

void TReplicator::Finish()
{
    TProTask::Finish();
    // Deletion is queued because this method is still running on the object. The queue keeps one
    // entry per task, so a repeated call moves the deletion instead of doubling it.
    if (Transient() && !InState(csDestroying)) PostTaskCall(this, [this] { delete this; });
}

void TReplicator::StartWorker(const QString &filter)
{
    TDataSet *source = m_source ? m_source->DataSet() : nullptr;
    TMySelector *selection = SourceSelection();
    // The callbacks hold a weak reference and return early once the task is gone. They read
    // m_source and m_target when called, so a node freed during the run is skipped.
    std::weak_ptr<bool> alive = m_alive;
    TExportDone done = [this, alive] {
        if (alive.expired()) return;
        // The nodes whose rows the run changed read them again.
        if (m_target && m_target->IsOpen()) m_target->Requery();
        if (m_delInputRec && m_source && m_source->IsOpen()) m_source->Requery();
        OnAsyncDone(this, true);
    };
    // A worker that fails has shown its error; the run ends without its AfterRun.
    TExportDone failed = [this, alive] {
        if (alive.expired()) return;
        OnAsyncDone(this, false);
    };
    bool started = false;
    const QString sourceLabel = SourceLabel();
    // Without a target node the suffix picks the exporter; any other suffix goes on to the row
    // transfer below, with the path as its file name. The file requests carry no mode, mappings,
    // key fields or source deletion.
    if (!m_target) {
        const QString path = TargetPath();
        const QString ext = LowerSuffix(path);
        if (ext == QLatin1String("xls")) {
            TExcelFileExportRequest request;
            request.DataSet = source;
            request.Selection = selection;
            request.OnDone = done;
            request.OnFailed = failed;
            request.FileName = path;
            request.Caption = sourceLabel;
            request.Filter = filter;
            started = StartExcelFileExport(request);
        } else if (ext == QLatin1String("txt")) {
            TTextFileExportRequest request;
            request.DataSet = source;
            request.Selection = selection;
            request.OnDone = done;
            request.OnFailed = failed;
            request.FileName = path;
            request.Caption = sourceLabel;
            request.Filter = filter;
            request.Delimiter = QLatin1Char('\t');
            started = StartTextFileExport(request);
        } else if (IsHtmlFile(path)) {
            THTMLFileExportRequest request;
            request.DataSet = source;
            request.Selection = selection;
            request.OnDone = done;
            request.OnFailed = failed;
            request.FileName = path;
            request.Caption = sourceLabel;
            request.Filter = filter;
            request.MasterCaption = GetTitle();
            started = StartHTMLFileExport(request);
        }
        if (started || ext == QLatin1String("xls") || ext == QLatin1String("txt") ||
            IsHtmlFile(path)) {
            // A known file type that could not start must not reach the row transfer. The
            // exception goes to Perform, which ends the deferred state.
            if (!started)
                throw Exception(QStringLiteral("The export to %1 is not available").arg(path));
            return;
        }
    }
    TRowTransferRequest request;
    request.Source = source;
    request.Selection = selection;
    request.OnDone = done;
    request.OnFailed = failed;
    request.Mode = m_mode;
    request.FileName = m_target ? TargetLabel() : TargetPath();
    request.Caption = sourceLabel;
    request.Target = m_target ? m_target->DataSet() : nullptr;
    request.FieldMap = m_mappings->ToStringList();
    request.KeyFields = m_keyFields;
    request.Filter = filter;
    request.DeleteSource = m_delInputRec;
    if (m_onPopulate)
        request.OnTarget = [this, alive](TDataSet *record) {
            // The link is tested for each record, since UnlinkTask can clear it while the transfer
            // runs.
            if (alive.expired() || !m_onPopulate) return;
            Variant ignored;
            RunChained(m_onPopulate, record, ignored);
        };
    if (!StartRowByRowTransfer(request))
        throw Exception(QStringLiteral("The row transfer is not available"));
}

void RegisterReplicatorClasses()
{
    RegisterClasses({TReplicator::StaticClassInfo()});
}

// How a bus handles the exceptions that reach the top of the main thread, keeps the last error
// with its diagnostic text, runs its timed work, and writes check records into the check log
// when buses are examined without showing messages.

#include "lumivane/model/bus/databus.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/bus/bus_list.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_set_utils.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/data/error_qualifier.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/nodes/node_error_tests.h"
#include "lumivane/model/nodes/node_tree.h"
#include "platform/db/dataset.h"
#include "platform/db/db_error.h"
#include "platform/db/fields.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVariant>

#include <algorithm>
#include <chrono>

namespace {

constexpr int kMsgRunTimedFailed = 50045;
constexpr int kMsgNoCheckMessage = 50050;
constexpr int kMsgConnectFailed = 50081;
constexpr int kMsgRecordGone = 50098;
constexpr int kMsgAccessDenied = 50100;
constexpr int kMsgCorrupt = 50115;
constexpr int kMsgSaveChanges = 50136;
constexpr int kMsgSaveCaption = 50137;
constexpr int kMsgRecordNoKeys = 50156;
constexpr int kMsgNotSupported = 50166;
constexpr int kMsgReadOnly = 50203;
constexpr int kMsgLockConflict = 50204;
constexpr int kMsgReadOnlyDatabase = 50206;
constexpr int kMsgServerShutdown = 50208;
constexpr int kMsgBadTreePath = 50218;
constexpr int kMsgNetworkError = 50252;
constexpr int kMsgDiskFull = 50301;
constexpr int kMsgNetDirAccessDenied = 50303;
constexpr int kMsgRecordChanged = 50025;

// An error storm: this many exceptions within kStormWindowMs end the program.
constexpr int kStormCount = 9;
constexpr qint64 kStormWindowMs = 10000;

// The record fields of the check log, by position.
enum : int {
    // Counted from 1, the way fieldAt takes them: kLogErrorID is 3 and kLogErrorInfo is 11.
    // Position 1 is not written by this code.
    kLogStatus = 2,
    kLogErrorID,
    kLogFileName,
    kLogObjectName,
    kLogTitle,
    kLogTableName,
    kLogDatabaseName,
    kLogTimeStamp,
    kLogOpenDuration,
    kLogErrorInfo
};

qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, so the storm window keeps its
    // length.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The exception behind the pointer, or null when it is not a standard exception.
const std::exception *exceptionOf(const std::exception_ptr &error, std::exception_ptr &keep)
{
    // An exception_ptr gives no direct access to its object, so it is thrown and caught again to
    // get the address. The caller must hold keep as long as it uses the result.
    keep = error;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return &e; // the object lives as long as keep refers to it
    } catch (...) {
        // Not a standard exception: there is no object to point at.
        return nullptr;
    }
}

TField *fieldAt(TDataSet *ds, int number)
{
    // Turns a position from 1 into an index from 0; a position outside gives null, so a log table
    // with fewer fields just goes without those values.
    return number >= 1 && number <= ds->FieldCount() ? ds->Fields()[number - 1] : nullptr;
}

void setText(TDataSet *ds, int number, const QString &text)
{
    if (TField *field = fieldAt(ds, number)) field->SetAsString(text);
}

// True for an object of the class named, or of a class derived from it.
bool inheritsFromName(const TComponent *object, const QLatin1String &name)
{
    for (TClass cls = object ? object->ClassType() : nullptr; cls; cls = cls->Parent)
        if (cls->ClassName == name) return true;
    return false;
}

// The form that hosts the bus is on screen.
bool formShowing(TComponent *form)
{
    auto *object = dynamic_cast<QObject *>(form);
    return object && object->property("visible").toBool();
}

// The text up to its first line break (every edit clears the last error: no pattern is built).
QString firstLine(const QString &text)
{
    // A text made of "Disk full", a line break and "Drive C" gives "Disk full"; one that begins
    // with a break gives an empty line.
    const auto end =
        std::find_if(text.cbegin(), text.cend(), [](QChar c) { return c == u'\r' || c == u'\n'; });
    return end == text.cend() ? text : text.left(end - text.cbegin());
}

QString tableNameOf(TDataNode *node)
{
    TDataSet *ds = node ? node->DataSet() : nullptr;
    if (!ds) return QString();
    const TPropInfo *prop = GetPropInfo(ds, QStringLiteral("TableName"));
    return prop ? GetStrProp(ds, prop) : QString();
}

} // namespace

std::function<qint64()> TDatabus::ErrorClock = steadyMilliseconds;

// ---- Last error ----------------------------------------------------------------------------------

void TDatabus::SetLastError(const QString &text)
{
    // A bare text has no exception behind it; a stored one is dropped so that RunErrorTrap and
    // ShowCheckMessage do not pair an older exception with the new text.
    if (m_lastErrorObject) m_lastErrorObject = nullptr;
    // Every new record clears the error: an error already clear is left as it is.
    if (text.isEmpty() && m_lastError.isEmpty() && m_lastErrorLine.isEmpty()) return;
    m_lastError = text;
    m_lastErrorLine = firstLine(text);
}

void TDatabus::SetLastError(std::exception_ptr error)
{
    if (!error) {
        m_lastErrorObject = nullptr;
        m_lastError.clear();
        m_lastErrorLine.clear();
        return;
    }
    if (error == m_lastErrorObject) return;
    m_lastErrorObject = error;
    std::exception_ptr keep;
    if (const std::exception *e = exceptionOf(error, keep)) {
        m_lastError = TErrorQualifier::FormatDBErrorDetails(e);
        const QString message = ExceptionMessage(*e);
        m_lastErrorLine = firstLine(message);
    } else {
        m_lastError = QStringLiteral("Error class=unknown.\r\n");
        m_lastErrorLine.clear();
    }
}

// ---- The handler ---------------------------------------------------------------------------------

bool TDatabus::IsErrorStorm()
{
    const qint64 now = ErrorClock ? ErrorClock() : steadyMilliseconds();
    // At most nine times are kept, so the first is that of the eighth error before this one.
    // Errors 1000 ms apart span 8000 ms at the ninth and are a storm; at 2000 ms apart the span is
    // 16000 ms and they are not.
    m_errorTimes.append(now);
    while (m_errorTimes.size() > kStormCount) m_errorTimes.removeFirst();
    return m_errorTimes.size() == kStormCount && now - m_errorTimes.first() <= kStormWindowMs;
}

void TDatabus::OfferSaveBeforeEnd()
{
    try {
        // Asks only when the content has changed and the bus can be saved. No and Cancel both just
        // skip the save: the caller ends the program either way.
        if (!m_url->CanSave() || !ContentChanged()) return;
        TPrompter *prompter = GetPrompter();
        prompter->SetCaption(prompter->FormatMessage({kMsgSaveCaption}));
        if (prompter->AskYesNoCancel({kMsgSaveChanges, GetTitle(), m_url->FullPath()}) ==
            kPromptYes)
            m_url->Save();
    } catch (...) {
        // The program ends whatever the save did.
    }
}

void TDatabus::HandleException(std::exception_ptr error)
{
    // Exceptions on a bus that is no longer alive are dropped. Otherwise the error is counted and
    // recorded, then either ends the program as a storm or goes to ClassifyAndHandle; the record
    // lasts only until the end of this call.
    if (!error || !IsAlive()) return;
    std::exception_ptr keep;
    const std::exception *e = exceptionOf(error, keep);
    // For a non-standard exception e is null and the cast gives null, so it is handled and not
    // taken for an abort.
    if (dynamic_cast<const EAbort *>(e)) return; // the silent abort ends an action quietly
    // A message shown by the handler can let another exception in; restoring the earlier state
    // keeps that inner call from ending the outer one's handling state.
    const bool wasHandling = HasState(bsHandlingException);
    try {
        if (m_errorCount < 0xFFFF) ++m_errorCount;
        SetState(bsHandlingException, true);
        SetLastError(error);
        if (IsErrorStorm()) {
            // The same failure over and over: the program ends, the user's work saved first
            // when the user wants it.
            OfferSaveBeforeEnd();
            TerminateProgram(this);
        } else {
            ClassifyAndHandle(e);
        }
    } catch (...) {
        // The handler itself never raises.
    }
    SetState(bsHandlingException, wasHandling);
    SetLastError(std::exception_ptr());
}

void TDatabus::ClassifyAndHandle(const std::exception *e)
{
    const TErrorQualifier *q = GetErrorQualifier();
    TPrompter *prompter = GetPrompter();
    // A copy: a nested HandleException clears m_lastError when it ends, and the message must keep
    // its text.
    const QString detail = m_lastError;
    // The first test that fits decides, so the order is part of the behaviour. The specific kinds
    // come before the general EDatabaseError branch, which would otherwise take those that derive
    // from it.
    if (q->IsNetDirAccessDenied(e)) {
        prompter->Error({kMsgNetDirAccessDenied}, detail);
        TerminateProgram(this);
    } else if (q->IsNetworkError(e)) {
        prompter->Error({kMsgNetworkError}, detail);
        TerminateProgram(this);
    } else if (q->IsServerShutdown(e)) {
        prompter->Error({kMsgServerShutdown, GetSelectedDatabaseName()}, detail);
        TerminateProgram(this);
    } else if (q->IsEngineCode11950(e)) {
        ShowCheckMessage();
    } else if (q->IsConnectionError(e)) {
        HandleConnectError();
    } else if (q->IsLockConflict(e)) {
        prompter->Error({kMsgLockConflict}, detail);
    } else if (q->IsBlobModified(e)) {
        ShowRecordError();
    } else if (q->IsNotSupported(e)) {
        prompter->Error({kMsgNotSupported}, detail);
    } else if (q->IsDiskFull(e)) {
        prompter->Error({kMsgDiskFull}, detail);
    } else if (q->IsEditReadOnlyError(e)) {
        ShowReadOnlyError();
    } else if (q->IsEngineCode10502(e)) {
        prompter->Error({kMsgReadOnlyDatabase}, detail);
    } else if (q->IsCorruptError(e)) {
        prompter->Error({kMsgCorrupt}, detail);
    } else if (q->IsEngineCode10768(e)) {
        prompter->Error({kMsgBadTreePath, GetSelectedTreePath()}, detail);
    } else if (q->IsSystemError(e)) {
        ShowAccessDenied();
    } else if (dynamic_cast<const EDatabaseError *>(e)) {
        RunErrorTrap(bteOnDatabaseError);
        if (IsEmpty()) TerminateProgram(this);
    } else if (dynamic_cast<const EMathError *>(e)) {
        RunErrorTrap(bteOnMathError);
    } else {
        RunErrorTrap(bteOnOtherError);
    }
}

void TDatabus::RunErrorTrap(TBusTaskEvent trap)
{
    // A task assigned to the trap takes the place of the message; the prompter steps in only when
    // there is none or it cannot execute now.
    TProTask *task = m_tasks[trap];
    if (task && task->CanExecute()) {
        task->Execute(this);
        return;
    }
    std::exception_ptr keep;
    const std::exception *e = m_lastErrorObject ? exceptionOf(m_lastErrorObject, keep) : nullptr;
    GetPrompter()->ShowException(e, QString(), m_lastError);
}

void TDatabus::ShowAccessDenied()
{
    // With the bus's form not on screen the program ends, even when the message could not be
    // shown; that is why the test stands in the handler too, before the rethrow leaves the method.
    try {
        GetPrompter()->Error({kMsgAccessDenied}, m_lastError);
    } catch (...) {
        if (!formShowing(GetForm())) TerminateProgram(this);
        throw;
    }
    if (!formShowing(GetForm())) TerminateProgram(this);
}

void TDatabus::HandleConnectError()
{
    // In design mode the error is only shown: neither the connect task nor the change to a reserve
    // database runs.
    if (DesignerMode) {
        GetPrompter()->Error({kMsgConnectFailed, m_lastError});
        return;
    }
    TProTask *task = m_tasks[bteOnConnectError];
    if (task && task->CanExecute()) {
        task->Execute(this);
        return;
    }
    // Offers the next reserve databases (50081 when none is left); the program ends.
    m_url->SwitchToReserve();
}

void TDatabus::ShowReadOnlyError()
{
    const QString label = m_selectedNode ? m_selectedNode->DisplayLabel() : QStringLiteral("?");
    GetPrompter()->Inform({kMsgReadOnly, label}, m_lastError);
}

void TDatabus::ShowCheckMessage(TDataNode *node)
{
    // Without a node given the selected one is used; if that is no data node, there is no check
    // list to search and the general message appears.
    if (!node && m_selectedNode) node = m_selectedNode->AsDataNode();
    QString message = m_lastError;
    std::exception_ptr keep;
    if (const std::exception *e =
            m_lastErrorObject ? exceptionOf(m_lastErrorObject, keep) : nullptr)
        message = ExceptionMessage(*e);
    const QString text =
        node ? NodeErrors::MatchingListText(node->Data()->SQLCheckMsgs(), message) : QString();
    if (text.isEmpty())
        GetPrompter()->Inform({kMsgNoCheckMessage}, m_lastError);
    else
        GetPrompter()->Inform({kMsgPassThrough, text}, m_lastError);
}

void TDatabus::ShowRecordError()
{
    TDataNode *node = m_selectedNode ? m_selectedNode->AsDataNode() : nullptr;
    TPrompter *prompter = GetPrompter();
    if (!node) {
        prompter->Inform({kMsgRecordGone, QStringLiteral("?")}, m_lastError);
        return;
    }
    // The record caption: the first field's text, else its label, else the node's label.
    QString caption;
    TDataSet *ds = node->DataSet();
    // With an open data set whose first field is empty and labelled City the caption is [City];
    // with a closed one on a node labelled Customers it is [Customers].
    if (ds && ds->Active() && ds->FieldCount() > 0) {
        TField *first = ds->Fields()[0];
        caption = first->DisplayText();
        if (caption.isEmpty())
            caption = QLatin1Char('[') + first->DisplayLabel() + QLatin1Char(']');
    } else {
        caption = QLatin1Char('[') + node->DisplayLabel() + QLatin1Char(']');
    }
    if (!node->HasKeyFields())
        prompter->Inform({kMsgRecordNoKeys, caption}, m_lastError);
    else if (CurrentRecordExists(ds))
        prompter->Inform({kMsgRecordGone, node->DisplayLabel()}, m_lastError);
    else
        prompter->Inform({kMsgRecordChanged, caption}, m_lastError);
}

// ---- Timed work ----------------------------------------------------------------------------------

bool TDatabus::CanRunTimer() const
{
    constexpr quint32 busy = bsLoading | bsOpening | bsSaving | bsWriting | bsSelecting |
                             bsReloading | bsRebuilding | bsStructureChange | bsClosing |
                             bsOpeningAll | bsHandlingException | bsTempPath | bsHashing |
                             bsLabelChange;
    // Pending edits hold timed work back, since a refresh could disturb a record being edited. A
    // tick refused here is dropped, not caught up on.
    return IsAlive() && m_opened && !IsEmpty() && !HasPendingEdits() && !HasState(busy);
}

void TDatabus::RunTimedTasks()
{
    // The message of a failure is modal: the timer keeps ticking while it is up.
    if (!CanRunTimer() || m_timedFailureShowing) return;
    TProTask *running = nullptr;
    try {
        if (!IsInDesignMode()) {
            TimerRefreshSelected();
            // A copy, because a task may add or free tasks while it runs; each one is then looked
            // up in the live list before it is touched.
            const QList<TProTask *> tasks = m_taskList;
            for (TProTask *task : tasks) {
                if (!m_taskList.contains(task)) continue; // freed by an earlier task
                if (!inheritsFromName(task, QLatin1String("TTimedTask"))) continue;
                // Set only around Execute, so that in the handler null means the refresh or the
                // file check failed, not a task.
                running = task;
                task->Execute(this);
                running = nullptr;
                // A success forgets the earlier failure. A task that fails on ticks 1, 2 and 3
                // shows a message on tick 1 and is logged on the others; if tick 4 succeeds, a
                // failure on tick 5 is shown again.
                m_failedTimedTasks.removeAll(task);
            }
        }
        CheckFileChanged();
    } catch (...) {
        SetLastError(std::current_exception());
        // The task may have been freed while it ran. Only the pointer value is compared, and it is
        // dropped before LogError could use the object.
        if (running && !m_taskList.contains(running)) running = nullptr;
        if (running && m_failedTimedTasks.contains(running)) {
            // Shown once already: a task that keeps failing does not stop the user every tick.
            try {
                LogError(running);
            } catch (...) {
                // Shown once already; a log entry that cannot be written is lost.
            }
            return;
        }
        if (running) m_failedTimedTasks.append(running);
        // Set around the modal message: ticks that arrive meanwhile return at the top instead of
        // stacking messages.
        m_timedFailureShowing = true;
        try {
            GetPrompter()->Error({kMsgRunTimedFailed, GetTitle()}, m_lastError);
        } catch (...) {
            // The timer tick must not raise: a message that cannot be shown is dropped.
        }
        m_timedFailureShowing = false;
    }
}

// ---- Check log -----------------------------------------------------------------------------------

void TDatabus::AppendCheckRecord(TComponent *component, bool ok)
{
    // The log is the data set of the first data node of the first activated bus in the list.
    // Without one, or while it is closed, the record is silently left out.
    TDatabusList *list = GetDatabusList();
    TDatabus *logBus = list ? list->GetFirstActivated() : nullptr;
    TDataNode *logNode = logBus ? logBus->GetFirstDataNode() : nullptr;
    TDataSet *log = logNode ? logNode->DataSet() : nullptr;
    if (!log || !log->Active()) return;
    auto *node = dynamic_cast<TDataNode *>(component);
    log->Append();
    try {
        setText(log, kLogStatus, ok ? QStringLiteral("OK") : QStringLiteral("Error"));
        if (!ok) setText(log, kLogErrorID, m_lastErrorLine);
        setText(log, kLogFileName, m_url->FullPath());
        setText(log, kLogObjectName, node ? node->Name() : QStringLiteral("Databus"));
        if (node) {
            setText(log, kLogTitle, node->DisplayLabel());
            setText(log, kLogTableName, tableNameOf(node));
            setText(log, kLogDatabaseName, GetDataSetDatabaseName(node->DataSet()));
        }
        if (TField *stamp = fieldAt(log, kLogTimeStamp)) stamp->SetAsDateTime(Now());
        if (ok) {
            if (TField *duration = fieldAt(log, kLogOpenDuration))
                duration->SetAsFloat(node ? node->OpenDuration() : 0);
        } else {
            // The long text goes here, the short line into kLogErrorID above; both come from this
            // bus, so SetLastError must have run on it first.
            setText(log, kLogErrorInfo, m_lastError);
        }
        log->Post();
    } catch (...) {
        // Takes the half-filled record back, so the log does not stay in insert state for the next
        // Append.
        log->Cancel();
        throw;
    }
}

void TDatabus::LogCheckOK(TDataNode *node)
{
    AppendCheckRecord(node, true);
}

void TDatabus::LogError(TComponent *component)
{
    AppendCheckRecord(component, false);
}

void TDatabus::ExamineBusFile(const QString &path, bool &cancelled)
{
    cancelled = false;
    std::unique_ptr<TDatabus> bus(CreateFromFile(nullptr, true, path));
    if (bus->IsEmpty()) return;
    const QList<TProtoNode *> nodes = bus->Nodes();
    for (TProtoNode *node : nodes) {
        TDataNode *data = node->AsDataNode();
        if (!data || !bus->Nodes().contains(node)) continue;
        if (!data->IsOpen()) {
            // A node that fails to open is logged and the run goes on with the next; while it is
            // not open it gets no OK record.
            try {
                data->Open();
            } catch (...) {
                bus->SetLastError(std::current_exception());
                bus->LogError(data);
            }
        }
        // Read after the open, so a break during it ends the run before the node's OK record is
        // written.
        cancelled = BreakRequested;
        if (cancelled) break;
        if (data->IsOpen()) bus->LogCheckOK(data);
        // Handles waiting events after each examined node, so the program keeps responding during
        // a long run.
        QCoreApplication::processEvents();
    }
}

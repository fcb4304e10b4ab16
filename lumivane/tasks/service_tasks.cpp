/*
 * Keeps background services of a bus switched on or off and runs their task when a timer elapses,
 * a message arrives or a device delivers a text. Each start and stop goes through SetActive, which
 * calls the ServiceStart or ServiceStop of the kind and turns an exception into an inactive state
 * plus the OnAbend task. The timer and the message receiver use their own Execute as a switch, so
 * their real work calls TProTask::Execute directly. A spy's text passes from SetRawData through
 * the clean-up into AsString, which CanExecute then judges. Linked tasks and the target node are
 * plain pointers that must be cleared when their object goes away.
 */
#include "lumivane/tasks/service_tasks.h"

#include "lumivane/foundation/key_services.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_relabel.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QTimer>

std::function<bool()> SpiesPaused;

// ---- TZQService ---------------------------------------------------------------------------------

LV_PUBLISHED(TZQService, TProTask)
{
    c.Prop("AutoRun", &Self::AutoRun, &Self::SetAutoRun).Default(true);
    c.Prop("OnStart", &Self::OnStart, &Self::SetOnStart);
    c.Prop("OnAbend", &Self::OnAbend, &Self::SetOnAbend);
    c.Prop("Active", &Self::Active, &Self::SetActive).Stored(false);
}

TZQService::TZQService(TComponent *owner) : TProTask(owner)
{
    SetOptions(TProTaskOptions{toHidden});
}

TZQService::~TZQService() = default;

// Moves the free notification from the old task to the new one along with the slot. A task linked
// to itself needs none, as the slot dies with it.
void TZQService::LinkTask(TProTask *&slot, TProTask *value)
{
    if (slot == value) return;
    if (slot && slot != this) slot->RemoveFreeNotification(this);
    slot = value;
    if (value && value != this) value->FreeNotification(this);
}

void TZQService::SetOnStart(TProTask *value)
{
    LinkTask(m_onStart, value);
}

void TZQService::SetOnAbend(TProTask *value)
{
    LinkTask(m_onAbend, value);
}

void TZQService::SetOnBreak(TProTask *value)
{
    LinkTask(m_onBreak, value);
}

void TZQService::UnlinkTask(TComponent *task)
{
    TProTask::UnlinkTask(task);
    // One task may sit in several slots, so each slot is tested on its own.
    if (m_onStart && static_cast<TComponent *>(m_onStart) == task) m_onStart = nullptr;
    if (m_onBreak && static_cast<TComponent *>(m_onBreak) == task) m_onBreak = nullptr;
    if (m_onAbend && static_cast<TComponent *>(m_onAbend) == task) m_onAbend = nullptr;
}

QString TZQService::GetCaption() const
{
    if (m_active && !ActiveTitle().isEmpty()) return ActiveTitle();
    return TProTask::GetCaption();
}

void TZQService::RunOnStart()
{
    // The test against this keeps a service that names itself as OnStart from running itself
    // again.
    if (m_onStart && m_onStart != this) {
        Variant ignored;
        RunChained(m_onStart, this, ignored);
    }
}

void TZQService::ServiceStart()
{
    RunOnStart();
}

void TZQService::SetActiveState(bool value)
{
    m_active = value;
    // While loading, the state changes silently.
    if (!InState(csLoading) && Bus()) Bus()->TaskNotify(this, bcServiceState);
}

void TZQService::SetActive(bool value)
{
    if (value == m_active) return;
    // A start request for a disabled or suspended service takes the stop branch: SetActive(true)
    // then calls ServiceStop and ends inactive. ServiceStop must therefore cope with a service
    // that was not started. During either hook Active still gives the old state.
    const bool ok = value && Enabled() && !IsSuspended();
    try {
        if (ok)
            ServiceStart();
        else
            ServiceStop();
    } catch (...) {
        // Cleans up first, then lets the original error go on to the caller.
        Abend();
        throw;
    }
    SetActiveState(ok);
}

void TZQService::Abend()
{
    m_active = false;
    // The null subject sets this notice apart from the one in SetActiveState, which passes the
    // task.
    if (Bus()) Bus()->TaskNotify(nullptr, bcServiceState);
    if (m_onAbend && m_onAbend != this) {
        Variant ignored;
        try {
            RunChained(m_onAbend, this, ignored);
        } catch (...) {
            // The error of the start or stop is the one that goes on.
        }
    }
}

// ---- TTaskTimer ---------------------------------------------------------------------------------

LV_DEFINE_ENUM(TTaskTimerBreak, ttbNone, ttbBreak, ttbEarlyExec);

LV_PUBLISHED(TTaskTimer, TZQService)
{
    c.Prop("AutoRun", &Self::AutoRun, &Self::SetAutoRun).Default(false);
    c.Prop("OnBreak", &Self::OnBreak, &Self::SetOnBreak);
    c.Prop("Interval", &Self::Interval, &Self::SetInterval).Default(60);
    c.Prop("Infinite", &Self::Infinite, &Self::SetInfinite).Default(false);
    c.Prop("Countdown", &Self::Countdown, &Self::SetCountdown).Default(false);
    c.Prop("ShowProgress", &Self::ShowProgress, &Self::SetShowProgress).Default(true);
    c.Prop("UserBreak", &Self::UserBreak, &Self::SetUserBreak).Default(ttbBreak);
}

TTaskTimer::TTaskTimer(TComponent *owner) : TZQService(owner)
{
    // Must agree with the Default(false) published above, since the base starts with true. The
    // empty options below likewise drop the toHidden set by the base.
    m_autoRun = false;
    SetOptions(TProTaskOptions{});
}

TTaskTimer::~TTaskTimer()
{
    // The timeout lambda captures this, so the connection is cut before the members are destroyed.
    if (m_timer) m_timer->disconnect();
}

bool TTaskTimer::CanExecute()
{
    if (!TZQService::CanExecute() || !Bus() || m_interval <= 0) return false;
    // An idle timer can be started under each UserBreak value. With ttbNone a running one cannot
    // be stopped through Execute, though SetActive(false) still stops it.
    return !Active() || m_userBreak == ttbBreak || m_userBreak == ttbEarlyExec;
}

void TTaskTimer::Execute(TObject *sender)
{
    if (!CanExecute()) return;
    const bool was = Active();
    // Kept for Tick, which later runs the work on behalf of whoever started the timer.
    if (!was) m_startSender = sender;
    SetActive(!was);
    // A call that found the timer idle ends here; what follows is the user break of a running one.
    if (!was) return;
    if (OnBreak() && OnBreak() != this) {
        Variant ignored;
        RunChained(OnBreak(), this, ignored);
    }
    if (m_userBreak == ttbEarlyExec) RunWork(sender);
}

// Bypasses this class's Execute, which would switch the timer instead of doing the work.
void TTaskTimer::RunWork(TObject *sender)
{
    TProTask::Execute(sender);
}

void TTaskTimer::ServiceStart()
{
    RunOnStart();
    // Both directions take the same number of ticks. With Interval 3, counting down goes 3, 2, 1,
    // 0 and counting up 0, 1, 2, 3; each elapses on the third tick.
    m_counter = m_countdown ? m_interval : 0;
    // The timer is made on the first start and reused by later ones. Its step is fixed at 1000 ms,
    // so Interval counts in seconds.
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setInterval(1000);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { Tick(); });
    }
    m_timer->start();
    ReportProgress();
}

void TTaskTimer::ServiceStop()
{
    // Puts the counter at or past its end value, so the progress report below shows a finished run
    // even after an early stop.
    m_counter = m_countdown ? -1 : m_interval;
    if (m_timer) m_timer->stop();
    ReportProgress();
}

void TTaskTimer::Tick()
{
    m_counter += m_countdown ? -1 : 1;
    // Without a bus the ticking ends here, with neither work nor progress.
    if (!Bus()) {
        if (m_timer) m_timer->stop();
        return;
    }
    const bool elapsed = m_countdown ? m_counter < 1 : m_counter >= m_interval;
    if (!elapsed) {
        ReportProgress();
        return;
    }
    // The order matters: stopping first keeps ticks from arriving during long work. The last call
    // starts a new round with Infinite, so OnStart runs again and the interval counts from the end
    // of the work. Without Infinite it finds the timer already inactive and does nothing.
    SetActive(false);
    RunWork(m_startSender);
    SetActive(m_infinite);
}

void TTaskTimer::ReportProgress()
{
    if (m_showProgress && Bus() && Bus()->OnProgress)
        Bus()->OnProgress(this, m_counter, m_interval);
}

// ---- TMailSlot ----------------------------------------------------------------------------------

LV_PUBLISHED(TMailSlot, TZQService)
{
    c.Prop("OnBreak", &Self::OnBreak, &Self::SetOnBreak);
    c.Prop("Slot", &Self::Slot, &Self::SetSlot);
}

TMailSlot::TMailSlot(TComponent *owner)
    : TZQService(owner), m_slot(std::make_unique<TMailSlotServer>(nullptr))
{
    // The callback captures this, so the destructor clears it before the receiver goes.
    m_slot->OnMessage = [this](TObject *) { MessageArrived(); };
}

TMailSlot::~TMailSlot()
{
    m_slot->OnMessage = nullptr;
}

void TMailSlot::SetSlot(TMailSlotServer *value)
{
    // Copies the settings into the task's own receiver and does not keep the passed object. Null,
    // or the receiver itself, changes nothing.
    if (!value || value == m_slot.get()) return;
    m_slot->SetChannel(value->IsChannelStored() ? value->Channel() : QString());
    m_slot->SetSubjFilter(value->SubjFilter());
    m_slot->SetInterval(value->Interval());
    m_slot->SetPort(value->Port());
}

void TMailSlot::Execute(TObject *)
{
    SetActive(!Active());
}

void TMailSlot::ServiceStart()
{
    RunOnStart();
    m_slot->SetOpen(true);
    // A receiver that stays closed becomes an exception, which SetActive answers by leaving the
    // service inactive and running OnAbend.
    if (!m_slot->IsOpen())
        throw EMsgSlotError(0, QStringLiteral("A call to an OS function failed"));
}

void TMailSlot::ServiceStop()
{
    m_slot->SetOpen(false);
}

void TMailSlot::MessageArrived()
{
    // Calls the base directly, because this class's Execute would switch the service off. The bus
    // stands in as the sender.
    if (Bus()) TProTask::Execute(Bus());
}

// ---- Spies --------------------------------------------------------------------------------------

LV_PUBLISHED(TPortData, TAssignable)
{
    c.Prop("SkipLeft", &Self::SkipLeft, &Self::SetSkipLeft).Default(0);
    c.Prop("SkipRight", &Self::SkipRight, &Self::SetSkipRight).Default(0);
    c.Prop("TrimLeftChars", &Self::TrimLeftChars, &Self::SetTrimLeftChars);
    c.Prop("TrimRightChars", &Self::TrimRightChars, &Self::SetTrimRightChars);
}

LV_PUBLISHED(TIncomeData, TPortData)
{
    c.Prop("AllowEmpty", &Self::AllowEmpty, &Self::SetAllowEmpty).Default(false);
}

// Trimming comes before skipping, so the skip counts start at the trimmed ends. With trim
// character "0" on the left and SkipLeft 2, "00AB123" becomes "AB123" and then "123". A text made
// up of the trim character alone, or shorter than the skip, ends up empty.
QString TPortData::Clean(const QString &text) const
{
    QString result = text;
    if (!m_trimLeft.isEmpty()) {
        int from = 0;
        while (from < result.size() && result[from] == m_trimLeft[0]) ++from;
        result = result.mid(from);
    }
    if (!m_trimRight.isEmpty()) {
        int to = int(result.size());
        while (to > 0 && result[to - 1] == m_trimRight[0]) --to;
        result.truncate(to);
    }
    if (SkipLeft() > 0 && !result.isEmpty()) result = result.mid(SkipLeft());
    if (SkipRight() > 0 && !result.isEmpty()) result.chop(qMin<int>(SkipRight(), result.size()));
    return result;
}

LV_DEFINE_ENUM(TPortSpyAutomation, psaNone, psaSearch, psaInsert, psaEdit);

LV_PUBLISHED(TSpyTask, TZQService)
{
    c.Prop("IncomeData", &Self::IncomeData, &Self::SetIncomeData);
    c.Prop("Automation", &Self::Automation, &Self::SetAutomation).Default(psaSearch);
    c.Prop("SFAction", &Self::SFAction, &Self::SetSFAction).Default(sfaNothing);
    c.Prop("SSAction", &Self::SSAction, &Self::SetSSAction).Default(ssaNothing);
    c.Prop("TraceData", &Self::TraceData, &Self::SetTraceData);
    c.Prop("TargetNode", &Self::TargetNode, &Self::SetTargetNode);
    // TargetField may show a display label, which depends on the data set, so it is not stored;
    // the field name goes out as TFN instead.
    c.Prop("TargetField", &Self::TargetField, &Self::SetTargetField).Stored(false);
    c.Prop("Interactive", &Self::SpyInteractive, &Self::SetSpyInteractive).Default(true);
    c.Prop("AsString", &Self::AsString, &Self::SetAsString).Stored(false);
    c.Prop("RawData", &Self::RawData, &Self::SetRawData).Stored(false);
    c.Prop("OnRecognize", &Self::OnRecognize, &Self::SetOnRecognize);
    c.Prop("TFN", &Self::TargetFieldName, &Self::SetTargetFieldName)
        .Stored(&Self::IsTargetFieldStored);
}

TSpyTask::TSpyTask(TComponent *owner)
    : TZQService(owner), m_incomeData(std::make_unique<TIncomeData>()),
      m_traceData(std::make_unique<TStringList>())
{}

TSpyTask::~TSpyTask()
{
    if (m_targetNode) m_targetNode->RemoveFreeNotification(this);
}

void TSpyTask::SetTraceData(TStrings *value)
{
    if (value)
        m_traceData->Assign(*value);
    else
        m_traceData->Clear();
}

void TSpyTask::SetTargetNode(TDataNode *value)
{
    if (value == m_targetNode) return;
    if (m_targetNode) m_targetNode->RemoveFreeNotification(this);
    m_targetNode = value;
    if (value) value->FreeNotification(this);
    // While loading, the trace and the field name are left as they are, so that values read from
    // the stream are not wiped.
    if (InState(csLoading)) return;
    m_traceData->Clear();
    QStringList labels;
    // The tree's top folder is no step of a path.
    for (TProtoNode *node = value; node && node->MasterNode(); node = node->MasterNode())
        labels.prepend(node->DisplayLabel());
    m_traceData->AddStrings(labels);
    m_targetField.clear();
}

void TSpyTask::NodeRelabelled(TProtoNode *node, const QString &oldLabel, const QString &newLabel)
{
    if (!node) return;
    // With a target node, the renamed node must be that node or one of its masters. Without one,
    // position and old label alone decide.
    if (m_targetNode) {
        bool onPath = false;
        for (TProtoNode *step = m_targetNode; step && !onPath; step = step->MasterNode())
            onPath = step == node;
        if (!onPath) return;
    }
    // The place of the node in the trace: the tree's top folder is no step.
    int position = -1;
    // Gives the same index as the trace built in SetTargetNode: the top folder stays at -1, its
    // child gets 0 and a grandchild 1.
    for (TProtoNode *step = node; step && step->MasterNode(); step = step->MasterNode()) ++position;
    if (position < 0 || position >= m_traceData->Count()) return;
    // A line that no longer holds the old label is left alone.
    if (m_traceData->Strings(position) == oldLabel) m_traceData->SetStrings(position, newLabel);
}

TField *TSpyTask::ResolveTargetField() const
{
    if (!m_targetNode || m_targetField.isEmpty() || !m_targetNode->DataSet()) return nullptr;
    return m_targetNode->DataSet()->FindField(m_targetField);
}

QString TSpyTask::TargetField() const
{
    TField *field = ResolveTargetField();
    return field ? field->DisplayLabel() : m_targetField;
}

void TSpyTask::SetTargetField(const QString &value)
{
    if (m_targetNode && m_targetNode->DataSet()) {
        TDataSet *data = m_targetNode->DataSet();
        for (int i = 0; i < data->FieldCount(); ++i) {
            TField *field = data->Fields()[i];
            if (field->DisplayLabel().compare(value, Qt::CaseInsensitive) == 0) {
                m_targetField = field->FieldName();
                return;
            }
        }
    }
    m_targetField = value;
}

void TSpyTask::SetOnRecognize(TProTask *value)
{
    if (m_onRecognize == value) return;
    if (m_onRecognize && m_onRecognize != this) m_onRecognize->RemoveFreeNotification(this);
    m_onRecognize = value;
    if (value && value != this) value->FreeNotification(this);
}

void TSpyTask::UnlinkTask(TComponent *task)
{
    TZQService::UnlinkTask(task);
    if (m_onRecognize && static_cast<TComponent *>(m_onRecognize) == task) m_onRecognize = nullptr;
}

void TSpyTask::Notification(TComponent *component, TOperation operation)
{
    TZQService::Notification(component, operation);
    // The trace and the field name stay; only the pointer is dropped.
    if (operation == opRemove && component && component == m_targetNode) m_targetNode = nullptr;
}

void TSpyTask::SetRawData(const QString &value)
{
    m_rawData = value;
    m_asString = m_skipCleanUp ? value : m_incomeData->Clean(value);
}

void TSpyTask::ResetState()
{
    TZQService::ResetState();
    SetParamValue(0, Variant(false));
    SetParamValue(1, Variant(false));
}

bool TSpyTask::Acceptable() const
{
    if (m_asString.isEmpty() && !m_incomeData->AllowEmpty()) return false;
    if (!m_targetNode) return true;
    TField *field = ResolveTargetField();
    TFieldExt *ext = field ? m_targetNode->FindFieldExt(field) : nullptr;
    // A text is refused here only by a field extension; with no target node, field or extension it
    // passes.
    return !ext || ext->IsAcceptableText(m_asString, false);
}

bool TSpyTask::Recognize()
{
    bool result = true;
    if (m_onRecognize && m_onRecognize != this) {
        // The recognizing task gets the cleaned text as its parameter 0, and its answer also
        // becomes this task's result value.
        m_onRecognize->SetParamValue(0, Variant(m_asString));
        result = RunChainedDefault(m_onRecognize, Variant(false)).AsBoolean();
    }
    SetResultValue(Variant(result));
    return result;
}

bool TSpyTask::CanExecute()
{
    if (!TZQService::CanExecute() || !Bus() || !Bus()->IsActive()) return false;
    // Recognize runs another task, so asking CanExecute can have effects of its own. The text
    // check comes first, which spares that run for texts already refused.
    if (!Acceptable() || !Recognize()) return false;
    if (SpiesPaused && SpiesPaused()) return false;
    return !ScreenSaverRunning();
}

TDataNode *TSpyTask::GetDataNode() const
{
    return m_targetNode ? m_targetNode : TZQService::GetDataNode();
}

TSpyTask *SpyTaskOf(TObject *subject)
{
    auto *spy = dynamic_cast<TSpyTask *>(subject);
    return spy && spy->Automation() != psaNone ? spy : nullptr;
}

// ---- TSerialSpy ---------------------------------------------------------------------------------

LV_PUBLISHED(TSerialSpy, TSpyTask)
{
    c.Prop("PortName", &Self::PortName, &Self::SetPortName).Stored(&Self::IsPortNameStored);
}

TSerialSpy::TSerialSpy(TComponent *owner) : TSpyTask(owner) {}

void TSerialSpy::SetPortName(const QString &value)
{
    const QString upper = value.toUpper();
    if (upper == m_portName) return;
    // While loading, the name is only recorded and no port is touched.
    if (InState(csLoading)) {
        m_portName = upper;
        return;
    }
    const bool was = Active();
    // The stop must come before the name changes, because ServiceStop works out the port to close
    // from m_portName. The start afterwards opens the new port if the spy was active.
    SetActive(false);
    m_portName = upper;
    SetActive(was);
}

// Joins all digits wherever they stand, so "COM12" gives 12. Digits too large for an int give 0.
int TSerialSpy::PortNumber() const
{
    QString digits;
    for (QChar ch : m_portName)
        if (ch.isDigit()) digits += ch;
    return digits.isEmpty() ? 0 : digits.toInt();
}

void TSerialSpy::SetSpyData(const QString &data, bool flag)
{
    // The flag holds for this one text and is reset right after it.
    SetSkipCleanUp(flag);
    SetRawData(data);
    SetSkipCleanUp(false);
}

void TSerialSpy::ServiceStart()
{
    RunOnStart();
    // OnStart runs before the port is opened, so it can prepare the device.
    OpenSerialPort(Bus(), PortNumber());
}

void TSerialSpy::ServiceStop()
{
    CloseSerialPort(Bus(), PortNumber());
}

// ---- TBarcodeScanner ----------------------------------------------------------------------------

LV_PUBLISHED(TBarcodeScanner, TSerialSpy) {}

void TBarcodeScanner::SetPortName(const QString &value)
{
    // The wedge is held as an empty name, which PortName turns back into the words. It therefore
    // has port number 0 and is not stored.
    TSerialSpy::SetPortName(value.compare(QLatin1String("Keyboard Wedge"), Qt::CaseInsensitive) == 0
                                ? QString()
                                : value);
}

QString TBarcodeScanner::PortName() const
{
    return m_portName.isEmpty() ? QStringLiteral("Keyboard Wedge") : m_portName;
}

void RegisterServiceTaskClasses()
{
    NodeRelabelledHook() = [](TProtoNode *node, const QString &oldLabel, const QString &newLabel) {
        TDatabus *bus = node ? node->GetNodeBus() : nullptr;
        if (!bus) return;
        // Walks its own copy of the list, so a change of the bus's tasks does not disturb the
        // loop.
        const QList<TProTask *> tasks = bus->Tasks();
        for (TProTask *task : tasks)
            if (auto *spy = dynamic_cast<TSpyTask *>(task))
                spy->NodeRelabelled(node, oldLabel, newLabel);
    };
    RegisterClasses({TMailSlotServer::StaticClassInfo(), TTaskTimer::StaticClassInfo(),
                     TMailSlot::StaticClassInfo(), TPortData::StaticClassInfo(),
                     TIncomeData::StaticClassInfo(), TSerialSpy::StaticClassInfo(),
                     TBarcodeScanner::StaticClassInfo()});
}

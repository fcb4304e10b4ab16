#pragma once
// Service tasks: tasks that run in the background of an open bus. The bus starts them when it
// has opened and stops them when it closes. A service is active between a successful start and
// its stop; a failing start or stop leaves it inactive, runs its OnAbend task and passes the
// error on. The kinds here: the countdown or interval timer, the message receiver that runs its
// script for every message, and the spies that take a text from a device, clean it, check it
// and run their script with it (serial port, bar code scanner).

#include "lumivane/integration/mailslot.h"
#include "lumivane/model/bus/bus_serial.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/tasks/pro_task.h"

#include <QStringList>
#include <functional>
#include <memory>

class QTimer;
class TProtoNode;
class TDataNode;
class TField;

/// The base of the service kinds: an Active state with start and stop hooks.
class TZQService : public TProTask {
    LV_CLASS(TZQService)

public:
    explicit TZQService(TComponent *owner);
    ~TZQService() override;

    bool Active() const { return m_active; }
    /// Starts (when value, Enabled and not Suspended) or stops the service; outside loading the
    /// bus hears code 51 with the task. A failing hook makes the service inactive (code 51 with
    /// no subject, OnAbend) and propagates.
    void SetActive(bool value);
    bool AutoRun() const { return m_autoRun; }
    void SetAutoRun(bool value) { m_autoRun = value; }
    TProTask *OnStart() const { return m_onStart; }
    void SetOnStart(TProTask *value);
    TProTask *OnAbend() const { return m_onAbend; }
    void SetOnAbend(TProTask *value);
    TProTask *OnBreak() const { return m_onBreak; }
    void SetOnBreak(TProTask *value);

    void StartService() override { SetActive(m_autoRun); }
    void StopService() override { SetActive(false); }
    /// ActiveTitle while active (when there is one), else the title.
    QString GetCaption() const override;

protected:
    /// Runs OnStart.
    virtual void ServiceStart();
    virtual void ServiceStop() = 0;
    void UnlinkTask(TComponent *task) override;
    /// Sets the state without the hooks and tells the bus (code 51).
    void SetActiveState(bool value);
    void RunOnStart();

    bool m_autoRun = true;

private:
    void Abend();
    void LinkTask(TProTask *&slot, TProTask *value);

    bool m_active = false;
    TProTask *m_onStart = nullptr;
    TProTask *m_onAbend = nullptr;
    TProTask *m_onBreak = nullptr;
};

enum TTaskTimerBreak : int { ttbNone, ttbBreak, ttbEarlyExec };
LV_DECLARE_ENUM(TTaskTimerBreak);

/// A timer that runs the task's work after Interval seconds: counting down with Countdown,
/// else up; with Infinite it starts again after each run.
class TTaskTimer : public TZQService {
    LV_CLASS(TTaskTimer)

public:
    explicit TTaskTimer(TComponent *owner);
    ~TTaskTimer() override;

    int Interval() const { return m_interval; }
    void SetInterval(int value) { m_interval = value; }
    bool Infinite() const { return m_infinite; }
    void SetInfinite(bool value) { m_infinite = value; }
    bool Countdown() const { return m_countdown; }
    void SetCountdown(bool value) { m_countdown = value; }
    bool ShowProgress() const { return m_showProgress; }
    void SetShowProgress(bool value) { m_showProgress = value; }
    TTaskTimerBreak UserBreak() const { return m_userBreak; }
    void SetUserBreak(TTaskTimerBreak value) { m_userBreak = value; }
    int Counter() const { return m_counter; }

    bool CanExecute() override;
    /// Switches the timer; stopping an active one is a user break: OnBreak, and with
    /// ttbEarlyExec the work at once.
    void Execute(TObject *sender) override;
    /// One second of the timer (the timer calls it).
    void Tick();

protected:
    void ServiceStart() override;
    void ServiceStop() override;

private:
    void ReportProgress();
    void RunWork(TObject *sender);

    int m_interval = 60;
    bool m_infinite = false;
    bool m_countdown = false;
    bool m_showProgress = true;
    TTaskTimerBreak m_userBreak = ttbBreak;
    int m_counter = 0;
    TObject *m_startSender = nullptr;
    std::unique_ptr<QTimer> m_timer;
};

/// Runs its script for every message its receiver accepts; the script reads the message
/// through the receiver (Slot).
class TMailSlot : public TZQService {
    LV_CLASS(TMailSlot)

public:
    explicit TMailSlot(TComponent *owner);
    ~TMailSlot() override;

    TMailSlotServer *Slot() const { return m_slot.get(); }
    void SetSlot(TMailSlotServer *value);

    /// Switches the service.
    void Execute(TObject *sender) override;

protected:
    void ServiceStart() override;
    void ServiceStop() override;

private:
    void MessageArrived();

    std::unique_ptr<TMailSlotServer> m_slot;
};

/// Clean-up rules of a received text.
class TPortData : public TAssignable {
    LV_CLASS(TPortData)
    LV_SETTING(int, SkipLeft, 0)
    LV_SETTING(int, SkipRight, 0)

public:
    TPortData() = default;
    QString TrimLeftChars() const { return m_trimLeft; }
    /// Only the first character is kept.
    void SetTrimLeftChars(const QString &value) { m_trimLeft = value.left(1); }
    QString TrimRightChars() const { return m_trimRight; }
    void SetTrimRightChars(const QString &value) { m_trimRight = value.left(1); }
    /// The text with the rules applied.
    QString Clean(const QString &text) const;

private:
    QString m_trimLeft, m_trimRight;
};

class TIncomeData : public TPortData {
    LV_CLASS(TIncomeData)
    LV_SETTING(bool, AllowEmpty, false)

public:
    TIncomeData() = default;
};

enum TPortSpyAutomation : int { psaNone, psaSearch, psaInsert, psaEdit };
LV_DECLARE_ENUM(TPortSpyAutomation);

/// A device watcher: takes a text (RawData), cleans it (AsString), decides whether it is for
/// this task and runs the task with it. Its outcome tells whether it took the text.
class TSpyTask : public TZQService {
    LV_CLASS(TSpyTask)

public:
    explicit TSpyTask(TComponent *owner);
    ~TSpyTask() override;

    TIncomeData *IncomeData() const { return m_incomeData.get(); }
    void SetIncomeData(TIncomeData *value) { m_incomeData->Assign(value); }
    TPortSpyAutomation Automation() const { return m_automation; }
    void SetAutomation(TPortSpyAutomation value) { m_automation = value; }
    TSFAction SFAction() const { return m_sfAction; }
    void SetSFAction(TSFAction value) { m_sfAction = value; }
    TSSAction SSAction() const { return m_ssAction; }
    void SetSSAction(TSSAction value) { m_ssAction = value; }
    TStrings *TraceData() const { return m_traceData.get(); }
    void SetTraceData(TStrings *value);
    TDataNode *TargetNode() const { return m_targetNode; }
    /// Outside loading the trace is computed again and the target field cleared.
    void SetTargetNode(TDataNode *value);
    /// The field's display label when the field exists, else the stored name.
    QString TargetField() const;
    /// Takes a display label or a field name.
    void SetTargetField(const QString &value);
    /// The stored field name ("TFN" in the stream).
    QString TargetFieldName() const { return m_targetField; }
    void SetTargetFieldName(const QString &value) { m_targetField = value; }
    bool IsTargetFieldStored() const { return !m_targetField.isEmpty(); }
    bool SpyInteractive() const { return m_spyInteractive; }
    void SetSpyInteractive(bool value) { m_spyInteractive = value; }
    QString AsString() const { return m_asString; }
    void SetAsString(const QString &value) { m_asString = value; }
    QString RawData() const { return m_rawData; }
    /// Keeps the text and cleans it into AsString (unless this delivery skips the clean-up).
    void SetRawData(const QString &value);
    TProTask *OnRecognize() const { return m_onRecognize; }
    void SetOnRecognize(TProTask *value);
    /// The next delivery keeps its text as it came.
    void SetSkipCleanUp(bool value) { m_skipCleanUp = value; }

    /// The field of TargetNode named by TargetField (null without one).
    TField *ResolveTargetField() const;
    /// AsString is not empty (or AllowEmpty) and the target field's extension takes it.
    bool Acceptable() const;
    /// OnRecognize's verdict on AsString (true without it).
    bool Recognize();
    bool CanExecute() override;
    TDataNode *GetDataNode() const override;
    void Notification(TComponent *component, TOperation operation) override;
    /// A node on the target path was renamed: the trace line at its place that still holds
    /// the old label takes the new one.
    void NodeRelabelled(TProtoNode *node, const QString &oldLabel, const QString &newLabel);

protected:
    void ResetState() override;
    void UnlinkTask(TComponent *task) override;
    /// Stops the service (no device is held by the base).
    void ServiceStop() override {}

private:
    std::unique_ptr<TIncomeData> m_incomeData;
    TPortSpyAutomation m_automation = psaSearch;
    TSFAction m_sfAction = sfaNothing;
    TSSAction m_ssAction = ssaNothing;
    std::unique_ptr<TStringList> m_traceData;
    TDataNode *m_targetNode = nullptr;
    QString m_targetField;
    bool m_spyInteractive = true;
    QString m_asString, m_rawData;
    TProTask *m_onRecognize = nullptr;
    bool m_skipCleanUp = false;
};

/// The spy of a serial port: the bus hands it the lines of its port.
class TSerialSpy : public TSpyTask, public ISerialSpy {
    LV_CLASS(TSerialSpy)

public:
    explicit TSerialSpy(TComponent *owner);

    virtual void SetPortName(const QString &value);
    virtual QString PortName() const { return m_portName; }
    bool IsPortNameStored() const { return !m_portName.isEmpty(); }
    /// The number formed by the digits of the port name (0 when none).
    int PortNumber() const;

    // ---- ISerialSpy
    int SpyPort() const override { return PortNumber(); }
    bool SpyActive() const override { return Active(); }
    void SetSpyData(const QString &data, bool flag) override;

protected:
    void ServiceStart() override;
    void ServiceStop() override;

    QString m_portName;
};

/// A bar code scanner on a serial port, or "Keyboard Wedge" (no port) when the name is empty.
class TBarcodeScanner : public TSerialSpy {
    LV_CLASS(TBarcodeScanner)

public:
    explicit TBarcodeScanner(TComponent *owner) : TSerialSpy(owner) {}
    void SetPortName(const QString &value) override;
    QString PortName() const override;
};

/// The spy task behind a bus code 29 whose text the main window places (null for any other
/// task and for a spy without automation).
TSpyTask *SpyTaskOf(TObject *subject);

/// Spies refuse texts while it answers true (the program's idle lock fills it).
extern std::function<bool()> SpiesPaused;

/// Registers the service task classes for streaming; the spies of a bus follow its renamed
/// nodes from then on.
void RegisterServiceTaskClasses();

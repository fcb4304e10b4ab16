#pragma once
// The data bus: the document of the system. A bus is the root of a component tree that holds
// its folders and data nodes, tasks, databases and access lists, together with bus-wide
// settings; the whole tree is stored and read as one component stream. Views and windows
// register on it as clients and learn of every change through its notifications.

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/nodes/inner_list.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/unique.h"
#include "platform/rtl/variant.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QPoint>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>

class IDevSpy;
class QWidget;
class TAbout;
class TAgileNode;
class TAppLimit;
class TFormSound;
class TSoundHint;
class TWorkStyle;
class TDataNode;
class TDataSet;
class TDragService;
class TExpression;
class TField;
class TFieldExt;
class TPlainExt;
class TProtoNode;
class TStream;
class TStrings;

/// Bits of the bus state word.
enum : quint32 {
    bsLoading = 0x1,
    bsOpening = 0x2,
    bsSaving = 0x4,
    bsWriting = 0x8,
    bsSelecting = 0x10,
    bsReloading = 0x20,
    bsRebuilding = 0x40,
    bsStructureChange = 0x80,
    bsClosing = 0x100,
    bsDesign = 0x200,
    bsConstructorLoad = 0x400,
    bsMerging = 0x800,
    bsQuiet = 0x1000,
    bsOpeningAll = 0x2000,
    bsHandlingException = 0x4000,
    bsSQLMonitor = 0x8000,
    bsConfigBus = 0x10000,
    bsTempPath = 0x20000,
    bsHashing = 0x40000,
    bsKeepMarks = 0x80000,
    bsLabelChange = 0x100000,
    bsNewBus = 0x200000,
    bsDataCard = 0x400000
};

/// The task events of a bus, in their published order (error traps last).
enum TBusTaskEvent {
    bteOnExit,
    bteOnLoaded,
    bteOnExpire,
    bteAfterOpen,
    bteAfterSave,
    bteAfterSend,
    bteBeforeOpen,
    bteAfterClose,
    bteBeforeClose,
    bteBeforeSave,
    bteBeforeSend,
    bteOnExchange,
    bteOnGetTitle,
    bteOnOSChanged,
    bteAfterInstall,
    bteOnDenyAccess,
    bteOnExpireTest,
    bteOnSearchData,
    bteOnTimeChanged,
    bteOnFileChanged,
    bteOnBadPassword,
    bteOnLogin,
    bteOnLoginData,
    bteOnLoginRetry,
    bteOnDeviceAttach,
    bteOnDeviceDetach,
    bteOnFormShow,
    bteOnFormActivate,
    bteOnMathError,
    bteOnOtherError,
    bteOnConnectError,
    bteOnDatabaseError,
    bteCount
};

/// The bus's help file.
class TBusHelper : public TOwnedAssignable {
    LV_CLASS(TBusHelper)
    LV_SETTING(QString, URL, QString())
public:
    explicit TBusHelper(TProtected *owner = nullptr) : TOwnedAssignable(owner) {}
};

/// The names of the classes a bus stream may name; a stream naming any other class cannot be
/// read into a bus.
const QStringList &BusStreamClassNames();
/// Registers the bus and node classes of this library for streaming.
void RegisterBusClasses();

/// Ends the program on behalf of bus: runs once per program (the closing flag marks it), sends
/// code 42 to the bus's clients, hands the request to TerminateProgramService (without one the
/// application is told to quit) and, unless the bus is handling an exception, raises the silent
/// abort so that the caller's remaining steps do not run. The request is made even when a step
/// before it fails.
void TerminateProgram(TDatabus *bus);
/// A bus built from listText (BuildFromPath) and saved at path, titled title; answers path.
QString WriteAdHocBus(const QString &path, const QString &listText, const TStrings *labels,
                      const QString &title);
/// A bus of one query node (label "SQL" when empty, one-directional) saved at path (a new
/// temporary bus file when empty); answers the path.
QString WriteSqlBus(const QString &path, const QString &label, const QString &sql,
                    const QString &databaseName);
/// The program's way of ending itself (the main window installs it; tests replace it).
extern std::function<void(TDatabus *bus)> TerminateProgramService;

/// The designer's collection editor, installed by the main window at start-up: (owner bus or
/// node, item class, item word, caption, second caption, settings file path, owner). It opens a
/// modal window whose bus is read from the settings file and edits the items of the owner.
extern std::function<void(TComponent *itemOwner, TClass itemClass, const QString &itemWord,
                          const QString &caption, const QString &secondCaption,
                          const QString &settingsFile, TComponent *owner)>
    DesignerHook;

class TDatabus : public TProtected, public IPermissionBus, public IExpiryHost {
    LV_CLASS(TDatabus)

public:
    /// Creates the owned parts.
    explicit TDatabus(TComponent *owner);
    /// A new empty bus named "MainDataBus" with a root folder.
    static TDatabus *CreateNamed(TComponent *owner);
    /// A bus loaded at once from path (read errors are skipped without asking; with quiet, load
    /// errors go to the check log for the bus's whole life). The caller owns the result.
    static TDatabus *CreateFromFile(TComponent *owner, bool quiet, const QString &path);
    /// Frees the parts, forgets the clients (they are never called again), then the owned
    /// components go. Nothing is closed and no task runs: a window closes its bus before it
    /// frees it.
    ~TDatabus() override;

    // ---- State word and flags
    quint32 State() const { return m_state; }
    bool HasState(quint32 bits) const { return (m_state & bits) != 0; }
    void SetState(quint32 bits, bool on);
    /// Not shutting down and not being destroyed.
    bool IsAlive() const;
    bool IsLoading() const { return HasState(bsLoading); }
    bool IsRebuilding() const { return HasState(bsRebuilding); }
    bool IsReloading() const { return HasState(bsReloading); }
    bool IsInDesignMode() const { return HasState(bsDesign); }
    /// Quiet (0x1000) or opening all nodes (0x2000): load errors go to the check log.
    bool IsQuiet() const { return HasState(bsQuiet | bsOpeningAll); }
    bool IsOpened() const { return m_opened; }
    bool IsModified() const { return m_modified; }
    bool EditedInDesigner() const { return m_editedInDesigner; }
    void SetEditedInDesigner(bool value) { m_editedInDesigner = value; }

    // ---- Owned parts and published properties
    qint32 Locale() const { return m_locale; }
    void SetLocale(qint32 value) { m_locale = value; }
    TBusPermission *Permission() const { return m_permission.get(); }
    void SetPermission(TBusPermission *value) { m_permission->Assign(value); }
    /// The location of the bus.
    TBusURL *URL() const { return m_url.get(); }
    void SetURL(TBusURL *value) { m_url->Assign(value); }
    TProtoNode *RootFolder() const { return m_rootFolder; }
    void SetRootFolder(TProtoNode *value);
    TBusHelper *Help() const { return m_help.get(); }
    void SetHelp(TBusHelper *value) { m_help->Assign(value); }
    /// Version, dates and description of the bus.
    TAbout *About() const { return m_about.get(); }
    void SetAbout(TAbout *value);
    /// The look and work settings of the bus.
    TWorkStyle *Style() const { return m_style.get(); }
    void SetStyle(TWorkStyle *value);
    /// The sounds of the bus's window.
    TFormSound *Sound() const { return m_sound.get(); }
    void SetSound(TFormSound *value);
    /// The sound hint scripts reach by the name "sound"; made on first use.
    TSoundHint *SoundHint();
    /// The drag state the views of the bus share.
    TDragService *DragService() const { return m_dragService.get(); }
    TConnectionCache *ConnectionCache() const { return m_connectionCache.get(); }
    void SetConnectionCache(TConnectionCache *value) { m_connectionCache->Assign(value); }
    /// While writing the own title; else the OnGetTitle task's answer (for an active bus), the
    /// own title, the translation of "Untitled" (no path, or a new bus) or the full path.
    QString GetTitle() const;
    /// Stores the text as the own title when it differs from GetTitle; outside streaming sends
    /// code 40.
    void SetTitle(const QString &value);
    const QString &OwnTitle() const { return m_title; }
    /// The title trimmed, cut to 29 characters and "..." when longer than 32.
    QString GetShortTitle() const;
    TProTask *TaskEvent(TBusTaskEvent event) const { return m_tasks[event]; }
    void SetTaskEvent(TBusTaskEvent event, TProTask *task);
    /// Accessors of one task event, as the published properties use them.
    template <int E>
    TProTask *TaskEventGetter() const
    {
        return m_tasks[E];
    }
    template <int E>
    void TaskEventSetter(TProTask *task)
    {
        SetTaskEvent(TBusTaskEvent(E), task);
    }
    /// The login digest (streamed as the hidden value "F32"); empty admits any login.
    const QByteArray &LoginDigest() const { return m_loginDigest; }
    void SetLoginDigest(const QByteArray &value) { m_loginDigest = value; }

    // ---- The bus's own login, its stored password and engine session (bus_login.cpp)
    bool HasLoginDigest() const { return !m_loginDigest.isEmpty(); }
    /// True without a digest; otherwise true only when both texts are non-empty and their
    /// digest matches (the user name in any case, the password exact).
    bool CheckLoginDigest(const QString &userName, const QString &password) const;
    /// With both texts non-empty a new salted digest of them; otherwise the bus has no login.
    void SetLoginDigest(const QString &userName, const QString &password);
    /// Keeps the password of the last bus login (enciphered; empty clears it) and reads it back.
    void StorePassword(const QString &password);
    QString GetStoredPassword() const;
    /// Lets the bus's OnLogin task (askForPassword) or OnLoginData task supply or learn a
    /// database login: parameters 0, 1, 2 are the database name, the user name and the password
    /// enciphered under the key "2" in lower-case hex. On a true answer userName and password
    /// take the task's values. False without the task or when it fails.
    bool RunLoginTask(const QString &database, QString &userName, bool askForPassword,
                      QString &password);
    /// Whether a data node may try again after a refused login: the OnLoginRetry task's answer
    /// when it may run; otherwise only without an OnLogin task and for attempts up to 1.
    bool LoginRetryAllowed(int attempt);
    /// Binds the bus's databases and data sets to the engine session of that name (empty: "S"
    /// and the thread's id in 8 upper-case hex digits), made and opened when missing and made
    /// the thread's current session. Answers the name.
    QString SetSessionName(const QString &name);
    /// The session name set by SetSessionName; empty for the default session.
    const QString &SessionName() const { return m_sessionName; }
    /// A data node's data set gets the bus's session name.
    void ApplySessionToNode(TProtoNode *node);

    // ---- Host events: questions and dialog requests the hosting window answers
    std::function<void(TDataNode *node, bool &proceed)> OnDeleteQuery;
    std::function<void(TDataNode *node, bool &proceed)> OnRollbackQuery;
    std::function<void(TObject *sender)> OnNeedEdit;
    std::function<void(TObject *sender)> OnNeedInsert;
    std::function<void(TObject *sender)> OnNeedWizard;
    std::function<void(TObject *sender)> OnNeedHandBook;
    std::function<void(TObject *sender)> OnNeedNextNode;
    std::function<void(TObject *sender)> OnNeedDebugger;
    std::function<void(TObject *sender, QWidget *&control)> OnFocusQuery;
    std::function<Variant(TObject *sender, TObject *object, const TExpression &expr,
                          const Variant &value)>
        OnGlueMethod;
    std::function<Variant(TObject *sender, TObject *object, const TExpression &expr)>
        OnGlueFunction;
    std::function<void(TObject *sender, bool &flag)> RunTaskQuery;
    std::function<void(TObject *sender, bool &flag)> RefreshQuery;
    std::function<void(TObject *sender, bool &flag)> OnCheckChannel;
    std::function<void(const TProtoNode *node, TWorkFlowEvent event)> OnWorkFlow;
    std::function<void(const QString &title, const TStrings &list, int &index)> OnListDialog;
    std::function<void(TObject *sender, int position, int maxProgress)> OnProgress;

    /// Lets the user pick an entry of list through OnListDialog: index comes in as the entry
    /// shown as chosen (-1 for none) and goes out as the chosen one. Without a handler nothing
    /// is chosen (index -1). True when an entry was chosen.
    bool ListDialog(const QString &title, const TStrings &list, int &index);

    // ---- Node and task bookkeeping
    /// Every node owned by the bus (agile nodes excepted), in ownership order.
    const QList<TProtoNode *> &Nodes() const { return m_nodes; }
    /// Every task owned by the bus.
    const QList<TProTask *> &Tasks() const { return m_taskList; }
    /// Moves a task of the bus to the position (clamped) of the task list; the order is the
    /// one the bus shows and saves.
    void MoveTask(TProTask *task, int index);
    /// Tasks that have started.
    const QList<TProTask *> &TaskStack() const { return m_taskStack; }
    bool HasTasks() const { return !m_taskList.isEmpty(); }
    /// Used by nodes and tasks as they are made and freed. A bus being read refuses a node
    /// past MaxNodeCount (EInvalidOperation).
    void ListNode(TProtoNode *node);
    /// The most nodes a bus may hold when it is read (the user option MaxBusNodes).
    static constexpr int kDefaultMaxNodeCount = 1000000;
    static int MaxNodeCount() { return s_maxNodeCount; }
    /// Sets the limit; 0 or less restores the default.
    static void SetMaxNodeCount(int value);
    void UnlistNode(TComponent *node);
    /// Moves node to target's place in the node list (when both are listed).
    void MoveListedNode(TProtoNode *node, TProtoNode *target);
    void ListTask(TProTask *task);
    /// A task starts (it goes on the task stack) and ends (its last entry leaves it).
    void PushTask(TProTask *task) { m_taskStack.append(task); }
    void PopTask(TProTask *task)
    {
        if (const qsizetype i = m_taskStack.lastIndexOf(task); i >= 0) m_taskStack.removeAt(i);
    }
    void UnlistTask(TComponent *task);
    /// Clears task from every task event of the bus.
    void ForgetTask(TComponent *task);
    /// A task made system or hidden leaves the style's task bar and tool menu and those of
    /// every node (client code 49).
    void UnlinkTask(TProTask *task);
    /// While the bus is alive, a hidden task of the class owned by the bus; else null.
    TProTask *CreateTask(TClass taskClass);
    /// Adds the tasks of the bus's task properties and those linked in the style's task bar and
    /// tool menu, each with its chained tasks and once.
    void CollectTasks(QList<TProTask *> &list);
    QList<TProTask *> NewTaskList();
    /// The tasks a bus, a node or a field extension refers to (empty for anything else).
    static QList<TProTask *> NewTaskListOf(TObject *object);
    /// The number of data nodes whose data sets are open (data nodes count themselves).
    int OpenCount() const { return m_openCount; }
    void ChangeOpenCount(int delta) { m_openCount += delta; }

    // ---- Lookups (null for an empty key and while the bus is not alive)
    TUnique *FindUnique(const QString &guid, const TComponent *skip = nullptr) const;
    TProTask *FindTask(const QString &guid) const;
    TProtoNode *FindNode(const QString &guid) const;
    TProTask *FindTaskByName(const QString &name) const;
    TProtoNode *FindNodeByName(const QString &name) const;
    TDataNode *FindDataNode(const QString &guid) const;
    TDataNode *FindDataNodeByName(const QString &name) const;
    /// The data node of this bus with the identity of a node of another bus.
    TDataNode *FindSameNode(const TProtoNode *node) const;
    TProTask *FindTaskByAlias(const QString &alias) const;
    /// The data node whose tree path is the text (any case).
    TDataNode *FindNodeByPath(const QString &path) const;
    /// The data set of the first data node; null without one.
    TDataSet *GetFirstTable() const;
    /// For a table, its database folder joined with its name; for a client table its file;
    /// else empty.
    QString GetFirstTablePath() const;
    /// The first data node in the node list, or null.
    TDataNode *GetFirstDataNode() const;
    /// A component owned by any node, by name (any case).
    TComponent *FindNodeComponent(const QString &name) const;
    /// base without its trailing digits, blanks, brackets and "_", followed by 1, 2, ... until
    /// no node owns a component of that name.
    QString MakeFreeNodeComponentName(const QString &base) const;

    // ---- Queries
    bool HasRootFolder() const { return m_rootFolder != nullptr; }
    /// No root folder, or the root folder has no children.
    bool IsEmpty() const;
    /// Not empty, and an agile node exists or OpenCount > 0.
    bool IsActive() const;
    bool IsConfigurationBus() const override { return HasState(bsConfigBus); }
    bool IsSQLMonitorBus() const { return HasState(bsSQLMonitor); }
    /// The full path is the program's own configuration file.
    bool IsConfigBus() const;
    /// The second node of the node list is a class node.
    bool IsClassBrowserBus() const;
    /// The bus permission's DataExport right is granted.
    bool CanExportData() const { return m_permission->DataExport()->IsGranted(); }
    /// The DataCard right is granted and the program does not run from a TEMP folder.
    bool CanMakeDataCard() const
    {
        return m_permission->DataCard()->IsGranted() && !RunFromTempFolder;
    }
    bool IsDesignOrInspection() const override;
    int TaskCount() const override { return int(m_taskList.size()); }
    void SwitchToReadOnly() override { SetReadOnly(true); }
    /// Every node reports read-only.
    bool GetReadOnly() const;
    /// Visible nodes, root folder not counted.
    int CountVisibleNodes() const;
    /// Calls proc for the root folder and then depth first for every node below it.
    void WalkNodes(const std::function<void(TProtoNode *node)> &proc);
    /// Some data node caches its updates with a cache size other than 1.
    bool HasCachedUpdates() const;
    /// Whether some node has an OnDoIt task, and whether some node has an OnApply task.
    void HasDoItOrApply(bool &doIt, bool &apply) const;
    /// Some node's last open took more than 10 s.
    bool AnySlowToOpen() const;
    /// Some data node stores its work book.
    bool AnyWorkBookStored() const;
    /// The bus owns a latch that is locked.
    bool AnyLatchLocked() const;
    /// The bus may export data and every data node grants its Export right.
    bool CanExportAll() const;
    /// Sorted distinct database names of the data nodes (only those of open nodes on request).
    QStringList GetDatabaseNames(bool onlyOpen) const;
    /// Distinct names of the data nodes whose data sets live in files.
    QStringList GetFileDataSetNames() const;
    /// Every ready data node without fields is opened and its fields are made persistent.
    void MakeAllFieldsPersistent();
    /// The title chains of the parent buses, then this bus's title (with " v. " and the
    /// version where the about block has one), one per line.
    QString GetTitleChain() const;
    /// The bus that shows this one inside a node of its own; null for a bus of its own.
    TDatabus *ParentBus() const { return m_parentBus; }
    void SetParentBus(TDatabus *bus);
    /// The task of another bus that shows this bus (a node browser or a look-up task).
    TProTask *HostNode() const { return m_hostNode; }
    void SetHostNode(TProTask *task);
    /// Follows the parent buses while the host is a node browser.
    TDatabus *GetTopHostBus();
    bool IsHostedByNodeBrowser() const;
    /// Switch "ik", the style's silent option, or a silent parent bus.
    bool IsSilent() const;
    /// The temporary copy of the bus file becomes the full path (state bit 0x20000); the real
    /// path comes back with RestoreRealPath.
    void UseTempPath(const QString &tempPath);
    void RestoreRealPath();
    /// NewBus, keeping the designer's dialog settings.
    void NewBusKeepingDesignerStyle();

    // ---- The bus editor's temporary copies (bus_temp_copies.cpp)
    /// Writes the bus as it is now into a new temporary file registered to the bus (its
    /// BeforeSave task does not run and the bus stays as modified as it was); answers the path.
    QString SaveTempCopy();
    /// The last copy SaveTempCopy wrote (empty when none is left).
    const QString &TempCopy() const { return m_tempCopy; }
    /// Reads the bus again from its last temporary copy, keeping the designer's settings, the
    /// trust of its tasks and its own path. False when there is no copy to read.
    bool ReloadFromTempCopy();
    /// Deletes the temporary files registered to the bus.
    void ReleaseTempFiles();
    /// The first form in the owner chain (looked up once).
    TComponent *GetForm() const;
    bool HasForm() const { return GetForm() != nullptr; }
    /// Tasks may run: not in designer mode, not being made new, not in design mode.
    bool CanRunTasks() const;
    /// No form, or a form of its own on the screen (not docked into another window).
    bool IsFloating() const;
    /// For a bus with a permanent location: the help URL with its macros expanded when that
    /// file exists, else a file of its name in the "help" folder of the bus folder or of a
    /// folder above it; empty otherwise.
    QString GetHelpFile() const;
    /// The full path, the help file and the files the tasks name (their file-name
    /// properties), sorted, each once.
    QStringList GetFileList() const;
    /// Positions this bus's copies of other's selected node and of its masters on the records
    /// those stand on, top master first. True when both chains have the same length and every
    /// step found its record.
    bool GotoCurrent(TDatabus *other);
    /// The hidden task that runs script text in the bus, made on first use; never streamed.
    TProTask *GetDefaultTask();

    // ---- Clients
    void AddClient(TBusClient *client);
    void RemoveClient(TBusClient *client);
    bool HasClients() const;
    int ClientCount() const { return int(m_clients.size()); }
    /// Sends the low byte of code to every client registered when the pass starts, in
    /// registration order; a client that leaves (or is freed) during the pass is skipped.
    void NotifyClients(int code, TObject *subject = nullptr);
    void NotifyUpdate() { NotifyClients(bcUpdate); }
    /// Marks the bus modified and (alive buses) sends code 1.
    void SetModified();
    void NodeLabelChanged(TProtoNode *node, const QString &label = QString());
    void StructureChanged();
    void TaskNotify(TProTask *task, int code);

    // ---- Life cycle
    /// Makes the root folder when there is none (a new GUID for the bus, "RootNode" with
    /// label "/", not visible) and stores the content hash.
    void CreateRootFolder();
    void ClearContents();
    void Reset();
    void ResetForLoad();
    /// Loads the bus from path; false when the location could not read it (the bus is left
    /// empty and the failure is kept as the last error).
    bool LoadFromFile(const QString &path, bool keepDesignerStyle = false);
    /// Loads the bus from the whole stream (container or headerless resource form). Unless
    /// trusted, the bus counts as coming from outside the user's files.
    void LoadFromStream(TStream &stream, bool trusted = false);
    bool ReloadNow(bool keepPosition);
    /// The steps after a load; false when the user cancelled the opening of a bus that is not
    /// trusted (the bus is then emptied).
    bool AfterLoad();
    /// The user cancelled the last load at the question about the bus's tasks.
    bool OpenCancelled() const { return m_openCancelled; }

    // ---- Trust of the bus's tasks (see bus_trust.h)
    /// The bus is trusted: made here, in a trusted folder, or saved or confirmed by this user.
    bool IsTrusted() const { return m_taskTrust == ttTrusted; }
    /// Tasks run by themselves: the bus is trusted, or the user let this bus run its tasks.
    bool TasksAllowed() const { return m_taskTrust == ttTrusted || m_taskTrust == ttAllowed; }
    /// The bus was opened without its tasks.
    bool TasksOff() const { return m_taskTrust == ttWithout; }
    /// Whether a task may run now. A bus whose tasks are not allowed asks its user: once about
    /// all its tasks while nobody was asked, else (in a run the user started) about this run.
    bool MayRunTasks();
    /// Asks the user whether the tasks of a bus that is not trusted run: "Yes" runs them (and
    /// keeps the file as confirmed), "No" opens the bus without them, "Cancel" answers false
    /// when mayCancel (without tasks otherwise).
    bool AskTaskTrust(bool mayCancel);
    /// The copy of a part of source trusts its tasks as source does.
    void TakeTaskTrust(const TDatabus *source) { m_taskTrust = source->m_taskTrust; }
    /// A file of this bus was saved with content: a bus whose tasks are allowed keeps it as
    /// confirmed by this user.
    void BusFileSaved(const QString &path, const QByteArray &content);
    /// Marks the tasks run while it lives as started by the user's hand (a task menu or
    /// button): for a bus opened without tasks they ask instead of being refused.
    class THandRun {
    public:
        explicit THandRun(TDatabus *bus);
        ~THandRun();
        THandRun(const THandRun &) = delete;
        THandRun &operator=(const THandRun &) = delete;

    private:
        TDatabus *m_bus;
    };

    void Open();
    void Close();
    void SetActive(bool value);
    void OpenAllNodes();
    /// Decides whether a node opens while the bus opens; sends code 33.
    virtual void OpenNode(TProtoNode *node);

    void BeginRebuild();
    void EndRebuild();
    int RebuildDepth() const { return m_rebuildDepth; }
    void BeginUpdate() { ++m_updateDepth; }
    void EndUpdate();
    int UpdateDepth() const { return m_updateDepth; }
    void BeginBusy() { ++m_busyCount; }
    bool EndBusy();
    bool IsBusy() const { return m_busyCount > 0; }

    bool CanReload() const;
    bool CanRefresh() const;
    void Reload();
    void Refresh();
    void RefreshNow();
    void Save();

    void NewBus();
    void SetDefaultAbout();
    void SetReadOnly(bool value);
    void EnterDesign();
    void LeaveDesign();

    /// The script methods of a bus ("refresh", "active", "open", "close", "loadfromfile" with a
    /// path, "save", "reload"; any case): runs the method and gives its answer. False for a
    /// name the bus does not know.
    bool EvalScriptMethod(const QString &name, const QList<Variant> &args, Variant &result);
    /// A name a script looks up in the bus: a component owned by a node; null when none.
    TComponent *GetScriptObject(const QString &name) const;

    // ---- Node factories and buses built from lists (generated_buses.cpp)
    /// A node of the class owned by the bus, with a new GUID, named after the class without its
    /// leading "T" and the first free number, under master (the root folder when null),
    /// labelled with label.
    TProtoNode *AddNode(TClass nodeClass, const QString &label, TProtoNode *master);
    TProtoNode *AddFolder(const QString &label, TProtoNode *master);
    /// A data node whose data set is of the registered class; the data set's DatabaseName and
    /// TableName are set when given.
    TDataNode *AddDataNode(TProtoNode *master, const QString &dataSetClassName,
                           const QString &tableName, const QString &databaseName,
                           const QString &label);
    /// A query node; prepared, it opens to make its fields and their extensions.
    TDataNode *AddQueryNode(const QString &label, const QString &sql, bool prepare,
                            TProtoNode *master, const QString &databaseName);
    /// A client table node over fileName (condensed), or the nested data set of master's
    /// field masterFieldName.
    TDataNode *AddClientTableNode(const QString &label, const QString &fileName,
                                  const QString &masterFieldName, bool prepare, TProtoNode *master);
    /// A client data file becomes a client table node labelled with its file name; a path that
    /// names an existing table of an alias or a folder becomes a table node. False when
    /// neither applies.
    bool AddFileNode(const QString &path, TProtoNode *master, bool notify, const TStrings *labels,
                     TDataNode *&node);
    /// A database component named "Db" and the first free number.
    TComponent *NewDatabase();
    /// The bus built from a list of table files, SQL files and aliases (separated by line
    /// breaks, "," or ";"); an entry that is none of them becomes a folder labelled with it.
    /// A bus that gets no node loses its root folder.
    void BuildFromPath(const QString &listText, const TStrings *labels);
    /// A prepared client table node over fileName (or over master's nested data set field
    /// masterFieldName) that keeps no refresh rule, labelled from labels ("FieldName=Label",
    /// may be null). Every nested data set field of it is hidden and gets a node of its own
    /// below it, labelled and named after the field. Makes the root folder when missing.
    TDataNode *AddConfigTable(const QString &label, const QString &fileName, const TStrings *labels,
                              TProtoNode *master, const QString &masterFieldName);
    /// A component of the registered class owned by the bus, with a unique name and a new
    /// GUID. Raises for an unknown class or one that is no TUnique.
    TUnique *CreateUnique(const QString &className);
    /// Loads the bus prepared at sourcePath, names it "MainDataBus", opens its first data node,
    /// makes its fields persistent and gives them the thread language's labels, then saves it
    /// as dataFile's name with the bus file extension (beside dataFile). Answers that path.
    QString MakeBusForDataFile(const QString &sourcePath, const QString &dataFile);
    /// Points the bus at the user's mail book, writing "MailBook.xml" and building the mail
    /// book bus file from it when they are missing, and loads it.
    void OpenMailBook();
    /// Writes the user's "Examine.xml" check log anew (empty) and points the bus at the
    /// "Examine" bus file, which is built from it when missing or written by an older version.
    void PrepareExamineBus();
    /// Points the bus at a new temporary "Test" file owned by the bus and writes a mail book
    /// there.
    void UseTestFile();
    /// Node shows only its record form: no pictures in its grid and roster, the detail panel
    /// only, the detail frame active and no detail bar.
    void SetFormOnlyLayout(TProtoNode *node);
    /// The main panel shows the data tree and the detail grid only, without main menu, folder
    /// guide or status bar but with the bottom bar; nobody may reshape the bus.
    void SetSimpleGridLayout();
    /// The main panel shows only a record form: the data tree alone on the master side, the
    /// record form alone on the detail side, the second panel only and no folder guide.
    bool IsFormOnlyLayout() const;
    /// Nobody may reshape the bus, and the style takes the form layout (data tree and record
    /// form only; tool bar, folder guide and the frame bars hidden).
    void SetFormLayoutNoReshape();

    // ---- Main panel presets
    /// The main panel shows a data tree, master grid, roster or form, the briefcase or the VCI
    /// view.
    bool AreMasterPagesShown() const;
    /// Adds those six master pages (showing the first) or removes them, leaving the main panel
    /// to the detail side.
    void ShowMasterPages(bool value);

    // ---- Merging, importing and copying between buses (bus_merge.cpp)
    /// Merges a bus of the same identity (exact comparison) into this one: databases, title,
    /// nodes (new ones with their subtrees), style, task links and tasks; with a newer release
    /// also existing tasks and refresh rules. About.Update rises by one. A failing merge leaves
    /// the bus as it was before the call and passes the error on.
    void MergeFrom(TDatabus *source);
    /// Copies node (of sourceBus) into targetBus (its own bus when null) under master, or
    /// updates existing from it; with withSubtree also the children (but stop, master when
    /// null). Answers the copy.
    TProtoNode *CopyNodeFrom(TDatabus *sourceBus, TProtoNode *node, TProtoNode *master,
                             TProtoNode *existing, TProtoNode *stop, bool withSubtree,
                             TDatabus *targetBus);
    /// Reads the bus file into this bus (under master when given): names that clash get free
    /// ones and the imported tasks' texts follow the renames. Nothing for a missing file.
    void ImportFrom(const QString &fileName, TProtoNode *master);
    /// Takes the tasks held on the clipboard into the bus; answers how many were taken.
    int PasteTasks();
    /// Every data node of the bus outside nodes that shares its data or its table with a node of
    /// the list takes that node's settings (inside a rebuild).
    void PropagateSettings(const QList<TDataNode *> &nodes);
    /// Every data node of the list that shares its data or its table with node takes node's
    /// settings.
    void PropagateSettingsFrom(TDataNode *node, const QList<TDataNode *> &nodes);
    /// The bus file at path takes this bus's About block (and a new modification date).
    void CopyAboutTo(const QString &path);
    /// Node (the root folder when null) and every node below it replace the database name
    /// oldName (any case; "*" every name) by newName, inside a rebuild. Answers how many data
    /// sets changed; nothing for an empty bus.
    int ReplaceDatabaseName(TProtoNode *node, const QString &oldName, const QString &newName);
    /// Every data node whose table is oldName (any case, full name or file name; "*" every
    /// table) takes newName, inside a rebuild. Answers how many changed.
    int ReplaceTableName(const QString &oldName, const QString &newName);
    /// Every data node takes the configuration's field labels for the language.
    void ApplyFieldLabels(const QString &language);
    /// Every field labelled oldLabel (any case) is labelled newLabel.
    void RenameFieldLabel(const QString &oldLabel, const QString &newLabel);
    /// Every data node brings its persistent fields in line with its table, inside a rebuild;
    /// then code 38.
    void CorrectStructures();
    /// The same without the rebuild and without the notification.
    void CorrectNodeStructures();
    /// One replicator per data node of the bus, chained through AfterExecute, reading from the
    /// source folder or alias; the first of the chain (null without a root folder or when no
    /// node makes one).
    TProTask *MakeReplicators(const QString &source);
    /// Closes and frees the node (with its subtree) inside a rebuild; clears the reference.
    void DeleteNode(TProtoNode *&node);
    /// The four-part comparison of a's About.Version with b's (0 when either is null).
    static int CompareAboutVersion(const TDatabus *a, const TDatabus *b);
    /// A copy of bus made through its component stream, owned by owner; it takes the bus's name
    /// unless owner is the bus's own owner.
    static TDatabus *CloneBus(TDatabus *bus, TComponent *owner);

    /// Opens the task collection editor of the bus through DesignerHook; nothing without one.
    void ShowTaskEditor();
    /// Opens the field collection editor of node (the selected node when null) through
    /// DesignerHook; nothing without one or without a data node.
    void ShowFieldEditor(TDataNode *node = nullptr);
    /// Set by the window that hosts the bus (1 for the text heap window).
    quint8 Role = 0;

    /// The hosting form reports its events: 1 shown (the show sound plays, then OnFormShow
    /// runs), 2 activated (the activate sound, then OnFormActivate), 3 closing (the sounds
    /// stop).
    void FormEvent(int event);
    /// Whether closing should ask the user to save: not when the program runs from a TEMP
    /// folder; otherwise when the content changed and either the bus was edited in the
    /// designer, or the style asks (SaveQuery) and the bus neither shuts the system down, acts
    /// on its own nor is an information kiosk.
    bool ShouldAskSave();
    /// Whether the bus is saved on exit without asking: the style's SaveOnExit, where the bus
    /// may be saved in place.
    bool ShouldSaveOnExit() const;
    /// The program runs as an information kiosk (switch ik) or the style says so.
    bool IsInfoKiosk() const;

    quint32 ContentHash() const { return m_contentHash; }
    quint32 ComputeContentHash();
    void StoreHash();
    bool ContentChanged();
    void RunAfterInstall();
    void CheckFileChanged();
    bool RunFileChangedTask();
    void RunExitTask();
    /// Runs a task with the bus as sender, when it is set and may run.
    bool RunEventTask(TProTask *task);
    /// Runs task for target: a bus with the bus as sender, a node or field extension through
    /// itself, a task as a task chained from it, a colour scheme through the scheme, any other
    /// component as sender (no sender for an object that is no component). Nothing without a
    /// task.
    void RunTaskOn(TProTask *task, TObject *target);
    /// Whether the instance limit object reports more instances than MaxInstance allows.
    bool InstanceLimitExceeded() const;
    /// The milliseconds the last load took.
    double LoadTime() const { return m_loadTime; }
    /// The full diagnostic text of the last stored error.
    const QString &LastErrorText() const { return m_lastError; }
    /// Stores a failure given only as text (no exception object is kept; the first line is the
    /// text's first line).
    void SetLastError(const QString &text);

    // ---- Error handling and the check log (bus_errors.cpp)
    /// Nothing when error is the stored exception; otherwise stores it with its diagnostic
    /// text and first message line. A null error clears all three.
    void SetLastError(std::exception_ptr error);
    /// The first message line of the last stored error.
    const QString &LastErrorLine() const { return m_lastErrorLine; }
    /// Exceptions this bus has handled, never lowered.
    quint16 ErrorCount() const { return m_errorCount; }
    /// Handles an exception that reached the top of the main thread: classifies it and shows a
    /// message, switches to a reserve database, ends the program or runs an error trap. Only
    /// while the bus is alive; never raises. A storm of exceptions (nine within a short time)
    /// ends the program after offering to save the bus.
    void HandleException(std::exception_ptr error);
    /// Runs the trap when it is set and may run; otherwise the exception dialog shows the
    /// stored error with LastErrorText as detail.
    void RunErrorTrap(TBusTaskEvent trap);
    void ShowAccessDenied();
    void HandleConnectError();
    void ShowRecordError();
    void ShowReadOnlyError();
    /// Shows the configured check message of node (the selected node when null).
    void ShowCheckMessage(TDataNode *node = nullptr);
    /// Appends a check record for node to the check log (the data node of the first activated
    /// bus). LogError accepts any component; one that is not a data node is logged as the bus.
    void LogCheckOK(TDataNode *node);
    void LogError(TComponent *component);
    /// Opens every data node of a quiet temporary bus made from path, logging each failure
    /// and each success; cancelled takes the login-cancelled flag, which stops the walk.
    static void ExamineBusFile(const QString &path, bool &cancelled);
    /// Milliseconds of a steady clock; the error storm test measures with it (tests replace it).
    static std::function<qint64()> ErrorClock;

    // ---- Timed work (the bus list's timer calls RunTimedTasks every ten seconds)
    /// The selected node or any data node is in an edit state.
    bool HasPendingEdits() const;
    /// Alive, opened, not empty, no pending edits, and no busy state bit.
    bool CanRunTimer() const;
    /// Unless in design mode every timed task runs, in task list order; then the bus looks
    /// for a change of its file. A failure is stored and shown (message 50045); while that
    /// message is up no timed task runs, and a task that fails again before it once succeeded
    /// goes to the check log instead. Nothing propagates.
    void RunTimedTasks();
    /// The device watcher exists while OnDeviceAttach or OnDeviceDetach is set (and the program
    /// has one to give).
    bool HasDeviceWatcher() const { return m_deviceWatcher != nullptr; }

    // ---- Selection, focus and table limit (bus_selection.cpp)
    TProtoNode *SelectedNode() const { return m_selectedNode; }
    TProtoNode *PrevSelected() const { return m_prevSelected; }
    /// The last selected node that is not an agile node.
    TProtoNode *LastSelected() const { return m_lastSelected; }
    /// The last selected agile node.
    TProtoNode *LastAgileSelected() const { return m_lastAgileSelected; }
    TProtoNode *CurrentMaster() const { return m_currentMaster; }
    TProtoNode *CurrentDetail() const { return m_currentDetail; }
    /// Selects the node: the previous one posts its pending edit; a node whose data is closed
    /// is remembered as the last selected but leaves no selection; codes 34 and 28 follow. On
    /// a failure the selection is cleared and the exception passes on.
    void SelectNode(TProtoNode *node);
    /// Selects the data node that owns the data set (nothing when it is the current table;
    /// while the bus is not alive, no node).
    void SelectDataSet(TDataSet *dataSet);
    /// Selects CurrentMaster (master) or CurrentDetail.
    void SelectCurrent(bool master);
    /// The data set of the selected node; null without one.
    TDataSet *GetCurrentTable() const;
    /// The selected node's database name; empty without one.
    QString GetSelectedDatabaseName() const;
    /// The selected node's tree path; "Unknown" without one.
    QString GetSelectedTreePath() const;
    void SetCurrentMaster(TProtoNode *node);
    void SetCurrentDetail(TProtoNode *node);
    /// The same, with state bit 0x80000 (keep row selections) for the call when keep is set.
    void SetCurrentMasterKeepingSelections(TProtoNode *node, bool keep);
    void SetCurrentDetailKeepingSelections(TProtoNode *node, bool keep);
    TProtoNode *GetCurrentDetailTarget() const { return m_currentDetail; }
    /// A node is selected and it is (is not) CurrentMaster.
    bool IsMasterSelected() const;
    bool IsDetailSelected() const;
    /// Stores the windowed control that has the bus's focus (nothing when unchanged) and sends
    /// code 39; the reference clears itself when the control goes.
    void SetActiveControl(QObject *control);
    QObject *GetActiveControl() const { return m_activeControl.data(); }
    void SetFocusObjectA(TComponent *component);
    void SetFocusObjectB(TComponent *component);
    TComponent *FocusObjectA() const { return m_focusObjects[0]; }
    TComponent *FocusObjectB() const { return m_focusObjects[1]; }
    /// The object the picture view read last (or selected): scripts of a field's OnLoad task
    /// reach it here. Cleared when the object goes and when the bus closes.
    void SetLoadedObject(TComponent *component);
    TComponent *LoadedObject() const { return m_vciObjects[0]; }
    /// The object selected in the picture view.
    void SetSelectedObject(TComponent *component);
    TComponent *SelectedObject() const { return m_vciObjects[1]; }
    /// The node whose object the picture view is reading (cleared when the bus closes).
    void SetLoadingNode(TProtoNode *node) { m_loadingNode = node; }
    TProtoNode *LoadingNode() const { return m_loadingNode; }
    /// The centre of the picture view's visible area in its content: new objects go there.
    QPoint VCIViewCentre() const { return m_vciViewCentre; }
    void SetVCIViewCentre(QPoint value) { m_vciViewCentre = value; }
    /// A pending edit of the selected node is posted (cancelled while the program ends).
    void PostSelectedNode();
    /// When the selected node is editing: code 19, then PostSelectedNode.
    void FinishSelectedEdit();
    /// The selected node re-reads its data (alive buses only).
    void RefreshSelected();
    /// The selected node enables its controls; when that fails the selection is cleared.
    void EnableSelectedControls();
    /// False for null; otherwise true unless the node has children and its terminal test
    /// says no.
    bool IsTerminalNode(TProtoNode *node);
    bool IsTerminalSelected() { return IsTerminalNode(m_selectedNode); }
    /// The current detail node (else the selected node) is not terminal, has child nodes and
    /// is open: its records can be expanded.
    bool IsCurrentExpandable();
    /// Clears the quick-filter text of the selected node.
    void ClearSelectedQuickFilter();
    /// The text of the last quick search (cleared when the selection changes).
    QString SearchText() const { return m_searchText; }
    /// Do it is possible now for the selected node (the window passes the node it shows;
    /// false for null): a look-up host decides whether its pick may be applied; else the
    /// node's OnDoIt task whether it is enabled; else the node must be terminal and stand on a
    /// current row with no rows marked.
    bool CanDoIt(TProtoNode *selected);
    /// The bus is alive and the selected node's refresh rule refreshes it by the timer.
    bool IsSelectedTimerRefreshed() const;
    /// Adds or removes the timer trigger in the selected node's refresh rule.
    void SetSelectedTimerRefreshed(bool value);
    /// When the selected node is refreshed by the timer, RefreshQuery is asked (the flag starts
    /// true) and on a yes the node re-reads its data.
    void TimerRefreshSelected();
    /// The selected node; for an agile node the node its current row stands for; null when
    /// that node is not ready.
    TProtoNode *GetCurrentFolder() const;
    /// The master source of the current folder when that is a data node.
    TDataNode *GetCurrentMaster() const;
    /// A field of the selected node's data set becomes the current field; any other clears it.
    void SetCurrentField(TField *field);
    /// The current field's extension; without one, that of the selected node's first visible
    /// field (cached).
    TFieldExt *GetCurrentFieldExt();
    TField *GetCurrentField();
    TPlainExt *GetCurrentPlainExt();
    /// The extension's node allows mass editing and its text can be typed in place.
    bool CanMassEditField(const TFieldExt *ext) const;
    bool CanMassEditCurrentField();

    // ---- Pending node: while a node deletes or changes many rows, its per-row refreshes wait
    // and the node is refreshed once at the end.
    TDataNode *PendingNode() const { return m_pendingNode; }
    bool HasPendingNode() const { return m_pendingNode != nullptr; }
    void SetPendingNode(TDataNode *node) { m_pendingNode = node; }
    /// Takes the pending node (false without one): after a delete it re-reads its data when its
    /// rule asks for that, else its row marks are dropped; then the workflow event.
    bool FlushPendingNode(bool afterDelete, TWorkFlowEvent event);
    /// Nothing while a node is pending; otherwise OnWorkFlow hears of the event when the bus
    /// has an OnExchange task. True when the host was called.
    bool RaiseWorkflow(const TProtoNode *node, TWorkFlowEvent event);
    /// OnDeleteQuery / OnRollbackQuery; allowed without a handler.
    bool AskDeleteQuery(TDataNode *node);
    bool AskRollbackQuery(TDataNode *node);
    /// Records were deleted in node: code 17, then the workflow event wfeDelete.
    void AfterDelete(TDataNode *node);

    // ---- Agile nodes: the lists of a folder's nodes as records (agile_node.cpp)
    /// The first and the second agile node, each made on first use: owned by the bus, named
    /// "AN" and the first free number, never in the node list. Freed when the bus closes.
    TAgileNode *GetAgileNodeA();
    TAgileNode *GetAgileNodeB();
    /// The first (0) or second (1) agile node when it exists, else null.
    TAgileNode *AgileNode(int index) const { return m_agileNodes[index & 1]; }
    /// Frees both agile nodes.
    void FreeAgileNodes();

    // ---- Component overrides
    void NewGUID() override { NewGUIDText(); }
    bool IsPropertyExempt(const TPropInfo *prop) override;
    void Loaded() override;
    void Notification(TComponent *component, TOperation operation) override;
    void GetChildren(const TGetChildProc &proc, TComponent *root) override;
    TComponent *GetChildOwner() override { return this; }
    bool AcceptsStreamClass(TClass cls) const override;
    void DefineProperties(TFiler *filer) override;

    // IExpiryHost
    IProTask *ExpireTestTask() const override { return m_tasks[bteOnExpireTest]; }
    void RunTaskFor(IProTask *task) override;
    void PermissionExpired() override;

private:
    static int s_maxNodeCount;
    void ApplyConnectionCache(TProtoNode *old);
    /// Makes the device watcher while a device task is set, frees it when none is.
    void UpdateDeviceWatcher();
    void ApplyTableLimit();
    /// A node that becomes selected or the current detail: a pending refresh mark, or a
    /// refresh rule that asks for it, re-reads the node later, while the bus's form shows.
    void ApplyEnterRefresh(TProtoNode *node);
    void RunEnterRefreshes();
    bool IsFormShowing() const;
    void ClearSelectionRefs(TComponent *component);
    bool IsErrorStorm();
    void OfferSaveBeforeEnd();
    void ClassifyAndHandle(const std::exception *error);
    void AppendCheckRecord(TComponent *component, bool ok);
    void CreateParts();
    void FreeParts();
    void DoBeforeOpen();
    void DoAfterOpen();
    void StartServices(bool start);
    /// Decides the trust of a bus just read from its location (hashBefore: the file's content
    /// hash before the read).
    void DecideTaskTrust(const QByteArray &hashBefore);
    bool IsTitleStored() const { return !m_title.isEmpty(); }

    quint32 m_state = 0;
    enum TTaskTrust { ttTrusted, ttUnknown, ttAllowed, ttWithout };
    TTaskTrust m_taskTrust = ttTrusted; // a bus made here is the user's own
    QByteArray m_loadedHash;            // the content hash of the file the bus was read from
    bool m_keepTrustOnLoad = false;     // a reload from the own temporary copy keeps the trust
    TTaskTrust m_keptTrust = ttUnknown; // ... that the bus had before it
    QByteArray m_keptHash;
    QString m_tempCopy; // the last temporary copy of the bus editor
    bool m_openCancelled = false;
    int m_handRuns = 0;
    int m_handAnswer = -1; // the answer for the current run by hand (-1: not asked)
    int m_rebuildDepth = 0;
    int m_updateDepth = 0;
    int m_busyCount = 0;
    int m_openCount = 0;
    bool m_opened = false;
    bool m_modified = false;
    bool m_editedInDesigner = false;
    quint32 m_contentHash = 0;
    double m_loadTime = 0;
    QElapsedTimer m_stopwatch;
    QString m_lastError;
    QString m_lastErrorLine;
    std::exception_ptr m_lastErrorObject;
    quint16 m_errorCount = 0;
    QList<qint64> m_errorTimes;
    QString m_searchText;

    TProtoNode *m_selectedNode = nullptr;
    TProtoNode *m_prevSelected = nullptr;
    TProtoNode *m_lastSelected = nullptr;
    TProtoNode *m_lastAgileSelected = nullptr;
    QList<TProtoNode *> m_enterRefreshes;
    TProtoNode *m_currentMaster = nullptr;
    TProtoNode *m_currentDetail = nullptr;
    QPointer<QObject> m_activeControl;
    TComponent *m_focusObjects[2] = {};
    TComponent *m_vciObjects[2] = {}; // loaded, selected
    TProtoNode *m_loadingNode = nullptr;
    QPoint m_vciViewCentre;

    qint32 m_locale = 0;
    QString m_title;
    QByteArray m_loginDigest;
    QByteArray m_storedPassword;
    QString m_sessionName;
    TProtoNode *m_rootFolder = nullptr;
    TDatabus *m_parentBus = nullptr;
    TProTask *m_hostNode = nullptr;
    TFieldExt *m_currentFieldExt = nullptr;
    TDataNode *m_pendingNode = nullptr;
    TAgileNode *m_agileNodes[2] = {};
    TProTask *m_defaultTask = nullptr;
    TProTask *m_tasks[bteCount] = {};

    std::unique_ptr<TBusPermission> m_permission;
    std::unique_ptr<TBusURL> m_url;
    std::unique_ptr<TConnectionCache> m_connectionCache;
    std::unique_ptr<TDragService> m_dragService;
    std::unique_ptr<TBusHelper> m_help;
    std::unique_ptr<TAbout> m_about;
    std::unique_ptr<TWorkStyle> m_style;
    std::unique_ptr<TFormSound> m_sound;
    std::unique_ptr<TSoundHint> m_soundHint;
    std::unique_ptr<TAppLimit> m_instanceLimit;
    // The bus owns its nodes and tasks and drops a freed one from these lists itself.
    TNodeList m_nodes{ilkByOwner};
    TTaskList m_taskList{ilkByOwner};
    TTaskList m_taskStack{ilkByOwner}; // tasks running, the innermost last
    // Timed tasks whose failure was shown and that have not succeeded since.
    QList<TProTask *> m_failedTimedTasks;
    bool m_timedFailureShowing = false;
    std::unique_ptr<IDevSpy> m_deviceWatcher;

    mutable TComponent *m_form = nullptr;
    mutable bool m_formKnown = false;

    QList<TBusClient *> m_clients;
    // Shared with notification passes in progress, which stop when the bus goes.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

/*
 * Implements the bus, the component that owns a tree of nodes and a list of tasks, through
 * loading, opening, rebuilding, saving and closing. A load empties the bus, reads the stream,
 * settles whether its tasks may run and then goes through AfterLoad; Open offers the nodes one by
 * one, and Close lets go of the selection before it closes them. State bits, often held for a
 * scope by TStateGuard, tell nested calls what is under way. Clients hear of events through
 * NotifyClients. Many members are plain pointers to components, and Notification must clear them
 * when a component goes.
 */
#include "lumivane/model/bus/databus.h"

#include "lumivane/model/nodes/agile_node.h"

#include "lumivane/model/bus/bus_about.h"
#include "lumivane/model/settings/sounds.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/model/data/client_table.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/proc_queue.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/foundation/sync_util.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/bus/bus_list.h"
#include "lumivane/model/bus/bus_trust.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/nodes/drag_service.h"
#include "lumivane/tasks/lookup_tasks.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/nodes/object_nodes.h"
#include "platform/classes/filer.h"
#include "platform/db/fields.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"

#include <QSet>
#include <QCoreApplication>
#include <QMetaObject>
#include <QFileInfo>
#include <QHash>

#include <cmath>

namespace {

// Indexed by TBusTaskEvent, so the order must follow the enumeration. PublishBusTasks uses these
// texts as property names: moving one would bind a property to another event.
const char *const kTaskEventNames[bteCount] = {
    "OnExit",         "OnLoaded",       "OnExpire",       "AfterOpen",     "AfterSave",
    "AfterSend",      "BeforeOpen",     "AfterClose",     "BeforeClose",   "BeforeSave",
    "BeforeSend",     "OnExchange",     "OnGetTitle",     "OnOSChanged",   "AfterInstall",
    "OnDenyAccess",   "OnExpireTest",   "OnSearchData",   "OnTimeChanged", "OnFileChanged",
    "OnBadPassword",  "OnLogin",        "OnLoginData",    "OnLoginRetry",  "OnDeviceAttach",
    "OnDeviceDetach", "OnFormShow",     "OnFormActivate", "OnMathError",   "OnOtherError",
    "OnConnectError", "OnDatabaseError"};

// Sets a state bit for the lifetime of the guard and restores the previous value afterwards.
class TStateGuard {
public:
    // Takes only the bits that are not set yet. If bsLoading is already on, a guard for bsLoading
    // and bsQuiet holds bsQuiet alone, and its end leaves bsLoading to the outer guard.
    TStateGuard(TDatabus *bus, quint32 bits) : m_bus(bus), m_bits(bits & ~bus->State())
    {
        m_bus->SetState(m_bits, true);
    }
    ~TStateGuard() { m_bus->SetState(m_bits, false); }
    TStateGuard(const TStateGuard &) = delete;
    TStateGuard &operator=(const TStateGuard &) = delete;

private:
    // Not owned. The bus must outlive the guard, whose destructor writes to it.
    TDatabus *m_bus;
    quint32 m_bits;
};

} // namespace

// Ends the program in the way its host wants; while it is empty, TerminateProgram posts a quit to
// the application.
std::function<void(TDatabus *bus)> TerminateProgramService;
// Opens the designer's editor for a class of component. While it is empty, ShowTaskEditor and
// ShowFieldEditor do nothing.
std::function<void(TComponent *, TClass, const QString &, const QString &, const QString &,
                   const QString &, TComponent *)>
    DesignerHook;

// ---- Class list ----------------------------------------------------------------------------------

// The classes a bus stream may name. The designer's calculated fields (computed, number, multi
// and field-list fields) are among them: they are stored with the data sets of the bus.
const QStringList &BusStreamClassNames()
{
    // AcceptsStreamClass compares with this list by exact name, so a new class that is to be
    // stored in a bus must be entered here besides being registered.
    static const QStringList names = {"TDatabus",       "TLeaflet",        "TFolder",
                                      "TRootNode",      "TDataNode",       "TDataSetInfo",
                                      "TSerialPort",    "TGRadio",         "TCardReader",
                                      "TClassNode",     "TObjectNode",     "TFormatNode",
                                      "TFieldExt",      "TNumExt",         "TFloatExt",
                                      "TStrExt",        "TBigStrExt",      "TDateExt",
                                      "TTimeExt",       "TDateTimeExt",    "TBlobExt",
                                      "TMemoExt",       "TBoolExt",        "TObjectExt",
                                      "TGaugeProxy",    "TGraphicProxy",   "TBarCodeProxy",
                                      "TDiagramProxy",  "TNodeFieldProxy", "TCalcFieldProxy",
                                      "TReplicator",    "TTableMail",      "TWorkFlow",
                                      "TReporter",      "TXLReport",       "TWordReport",
                                      "TFastReport",    "THandbook",       "TFillOutForm",
                                      "TWizard",        "TEditGuide",      "TNodeBrowser",
                                      "TDragTask",      "TTask",           "TErrorTrap",
                                      "TDynamicTask",   "TRunnable",       "TTaskMenu",
                                      "TTimedTask",     "TPrintTask",      "TMailSlot",
                                      "TSerialSpy",     "TBarcodeScanner", "TCardSpy",
                                      "TTaskTimer",     "TDataCard",       "TBroadcaster",
                                      "TAutoAnswer",    "TZQMUpdater",     "TZQMImporter",
                                      "TMyDatabase",    "TMyTable",        "TMyQuery",
                                      "TMyStoredProc",  "TClientTable",    "TAgileTable",
                                      "TMyDataSource",  "TSQLUpdater",     "TACL",
                                      "TLatch",         "TBCDField",       "TWordField",
                                      "TDateField",     "TTimeField",      "TBlobField",
                                      "TMemoField",     "TFloatField",     "TBytesField",
                                      "TStringField",   "TAutoIncField",   "TBooleanField",
                                      "TIntegerField",  "TGraphicField",   "TSmallintField",
                                      "TCurrencyField", "TDateTimeField",  "TVarBytesField",
                                      "TDataSetField",  "TVariantField",   "TPercentField",
                                      "TVSOField",      "TGlyphField",     "TGaugeField",
                                      "TGanttField",    "TDiagramField",   "TDataNodeField",
                                      "TDigestField",   "TDBProcField",    "TConcatField",
                                      "TBarCodeField",  "TComputedField",  "TNumCalcField",
                                      "TMultiField",    "TFieldListField"};
    // After them come the kinds a bus writes itself and must read back: the plain field
    // extension (of a bytes or variant field) and the field classes the engine makes for wide
    // strings, large integers, GUIDs, FMT BCD numbers, SQL time stamps and formatted memos.
    // Without them a bus with persistent fields of such a column could not be read: the
    // unreadable components would be skipped and the other extensions bound to wrong fields.
    static const QStringList all =
        names + QStringList{"TPlainExt",    "TWideStringField",   "TLargeintField", "TGuidField",
                            "TFMTBCDField", "TSQLTimeStampField", "TFmtMemoField"};
    return all;
}

// Registration lets a reader turn a class name into a class; whether a bus stream may use that
// class is decided separately by AcceptsStreamClass. A class needs both to be read.
void RegisterBusClasses()
{
    RegisterSettingsClasses();
    RegisterWorkStyleClasses();
    RegisterAboutClasses();
    RegisterClasses({TDatabus::StaticClassInfo(), TBusHelper::StaticClassInfo(),
                     TACL::StaticClassInfo(), TLatch::StaticClassInfo()});
    RegisterNodeClasses();
    RegisterTaskBaseClasses();
    // Data nodes, their data sets and fields are read with the bus.
    RegisterDbClasses();
    RegisterDataSetClasses();
    RegisterClientTableClasses();
    RegisterDataNodeClasses();
    RegisterObjectNodeClasses();
    RegisterAgileNodeClasses();
}

// ---- Termination ---------------------------------------------------------------------------------

void TerminateProgram(TDatabus *bus)
{
    // A client that calls TerminateProgram when it hears bcTerminating returns at once, instead of
    // starting a second round.
    static bool s_broadcasting = false;
    if (IsShuttingDown() || s_broadcasting) return;
    // The clients hear of the end while the bus is still alive; then the closing flag marks
    // that the program has started ending itself.
    s_broadcasting = true;
    try {
        if (bus) bus->NotifyClients(bcTerminating);
    } catch (...) {
        // The program ends anyway: a client that fails to hear of it must not stop that.
    }
    s_broadcasting = false;
    SetClosingFlag(true);
    // Without a service the quit is queued, so the calls now running unwind before the event loop
    // ends.
    if (TerminateProgramService)
        TerminateProgramService(bus);
    else if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, "quit", Qt::QueuedConnection);
    // Abort raises an exception to leave the caller's work, so callers should not count on getting
    // control back. While the bus is handling an exception no second one is raised and the call
    // returns.
    if (!bus || !bus->HasState(bsHandlingException)) Abort();
}

namespace {
// A state bit of this file alone: the bus is emptying itself and alone hears of each component
// that goes (ClearContents).
constexpr quint32 bsEmptying = 0x80000000;
} // namespace

// ---- Published schema ----------------------------------------------------------------------------

namespace {
// The fold makes one published property for each index, with a getter and a setter instantiated
// for that event, so bteCount and the name table alone decide how many there are.
template <int... E>
void PublishBusTasks(TClassBuilder<TDatabus> &c, std::integer_sequence<int, E...>)
{
    (c.Prop(kTaskEventNames[E], &TDatabus::TaskEventGetter<E>, &TDatabus::TaskEventSetter<E>), ...);
}
} // namespace

LV_PUBLISHED(TBusHelper, TOwnedAssignable)
{
    c.Prop("URL", &Self::URL, &Self::SetURL);
}

LV_PUBLISHED(TDatabus, TProtected)
{
    c.Prop("Locale", &Self::Locale, &Self::SetLocale).As("TLCID");
    c.Prop("Permission", &Self::Permission, &Self::SetPermission);
    c.Prop("URL", &Self::URL, &Self::SetURL);
    c.Prop("RootFolder", &Self::RootFolder, &Self::SetRootFolder);
    c.Prop("Help", &Self::Help, &Self::SetHelp);
    c.Prop("About", &Self::About, &Self::SetAbout);
    c.Prop("Style", &Self::Style, &Self::SetStyle);
    c.Prop("Sound", &Self::Sound, &Self::SetSound);
    c.Prop("ConnectionCache", &Self::ConnectionCache, &Self::SetConnectionCache);
    c.Prop("Title", &Self::GetTitle, &Self::SetTitle).Stored(&Self::IsTitleStored);
    PublishBusTasks(c, std::make_integer_sequence<int, bteCount>());
}

// ---- Construction --------------------------------------------------------------------------------

TDatabus::TDatabus(TComponent *owner) : TProtected(owner)
{
    ListenToInserts(); // a bus lists the nodes and tasks moved into it
    // The parts come before the listing: once in the list the bus can be found by others, and
    // methods such as IsInfoKiosk use the parts without a check.
    CreateParts();
    if (TDatabusList *list = GetDatabusList()) list->Add(this);
}

TDatabus *TDatabus::CreateNamed(TComponent *owner)
{
    auto *bus = new TDatabus(owner);
    // Named before CreateRootFolder, which stores the content hash: the name is then part of the
    // state later changes are measured against.
    bus->SetName(RootBusName);
    bus->CreateRootFolder();
    return bus;
}

TDatabus *TDatabus::CreateFromFile(TComponent *owner, bool quiet, const QString &path)
{
    auto *bus = new TDatabus(owner);
    // Frees the bus when an exception leaves the function. A load that merely returns false raises
    // nothing, and the caller still gets the bus.
    TOnFailure drop([&] { delete bus; });
    // ReloadNow takes the path from the URL part, so it must be set first.
    bus->m_url->SetFullPath(path);
    bus->SetState(bsConstructorLoad, true);
    // Stays set after the load, unlike bsConstructorLoad, and keeps StructureChanged silent.
    if (quiet) bus->SetState(bsQuiet, true);
    bus->ReloadNow(false);
    bus->SetState(bsConstructorLoad, false);
    return bus;
}

TDatabus::~TDatabus()
{
    // Taken off the list first, so that nobody finds a bus that is being taken apart.
    if (TDatabusList *list = GetDatabusList()) list->Remove(this);
    // From here on IsAlive is false, which stops client notices and most of the work in
    // Notification.
    Destroying();
    *m_alive = false;
    FreeParts();
    // The clients outlive the bus: they learn that it is gone and are never called again.
    for (TBusClient *client : std::as_const(m_clients)) client->m_bus = nullptr;
    m_clients.clear();
    // The components go last first without telling the bus; nodes must not reach each other
    // or their tasks on the way.
    for (TProtoNode *node : std::as_const(m_nodes)) node->DropLinks();
    m_nodes.clear();
    m_taskList.clear();
    m_rootFolder = nullptr;
    // Done here while the bus's own members still exist, since Notification reaches into them for
    // each component that goes.
    DestroyComponents();
}

// Runs again in Reset after FreeParts, so a pointer to a part taken before a reload does not
// survive it. The sound hint is not made here but on first use.
void TDatabus::CreateParts()
{
    m_permission = std::make_unique<TBusPermission>(this);
    m_url = std::make_unique<TBusURL>(this);
    m_connectionCache = std::make_unique<TConnectionCache>();
    m_help = std::make_unique<TBusHelper>(this);
    m_about = std::make_unique<TAbout>(this);
    m_style = std::make_unique<TWorkStyle>(this);
    m_dragService = std::make_unique<TDragService>(this);
    m_sound = std::make_unique<TFormSound>(this);
}

// Copies the settings into the bus's own part. The part stays the same object, and value still
// belongs to the caller; SetStyle and SetSound work alike.
void TDatabus::SetAbout(TAbout *value)
{
    m_about->Assign(value);
}

void TDatabus::SetStyle(TWorkStyle *value)
{
    m_style->Assign(value);
}

void TDatabus::SetSound(TFormSound *value)
{
    m_sound->Assign(value);
}

TSoundHint *TDatabus::SoundHint()
{
    if (!m_soundHint) m_soundHint = std::make_unique<TSoundHint>(this);
    return m_soundHint.get();
}

void TDatabus::FreeParts()
{
    // First of all, since a queued call for this bus could otherwise run against parts already
    // freed.
    CancelQueuedCalls(this);
    m_soundHint.reset();
    m_sound.reset();
    m_style.reset();
    m_about.reset();
    m_help.reset();
    m_dragService.reset();
    m_url.reset();
    m_permission.reset();
    m_taskStack.clear();
    m_instanceLimit.reset();
    m_connectionCache.reset();
}

// ---- State ---------------------------------------------------------------------------------------

void TDatabus::SetState(quint32 bits, bool on)
{
    if (on)
        m_state |= bits;
    else
        m_state &= ~bits;
}

bool TDatabus::IsAlive() const
{
    return !IsShuttingDown() && !InState(csDestroying);
}

bool TDatabus::IsDesignOrInspection() const
{
    return IsInDesignMode() || InactiveMode;
}

// ---- Properties ----------------------------------------------------------------------------------

void TDatabus::SetRootFolder(TProtoNode *value)
{
    m_rootFolder = value;
}

void TDatabus::SetTaskEvent(TBusTaskEvent event, TProTask *task)
{
    if (m_tasks[event] == task) return;
    m_tasks[event] = task;
    // Only these two events need a watcher, so the others do not touch it.
    if (event == bteOnDeviceAttach || event == bteOnDeviceDetach) UpdateDeviceWatcher();
}

// Keeps a watcher exactly while one of the two device events has a task. If none could be created,
// the pointer stays null and the next change of a device task tries again.
void TDatabus::UpdateDeviceWatcher()
{
    const bool wanted = m_tasks[bteOnDeviceAttach] || m_tasks[bteOnDeviceDetach];
    if (!wanted) {
        m_deviceWatcher.reset();
        return;
    }
    if (m_deviceWatcher) return;
    m_deviceWatcher = CreateDevSpy(this);
    if (!m_deviceWatcher) return;
    // Looks the task up when the device event comes, not when the watcher is made, so a task
    // exchanged later is the one that runs. It gets the device name as its parameter 0.
    const auto run = [this](TBusTaskEvent event, const QString &device) {
        TProTask *task = m_tasks[event];
        if (!task || !IsAlive()) return;
        task->SetParamValue(0, Variant(device));
        RunEventTask(task);
    };
    m_deviceWatcher->OnDeviceArrived = [run](const QString &device) {
        run(bteOnDeviceAttach, device);
    };
    m_deviceWatcher->OnDeviceRemoved = [run](const QString &device) {
        run(bteOnDeviceDetach, device);
    };
}

// Tries the sources in turn: the label of the host node, the result of the OnGetTitle task, the
// stored title, and then the file path or the untitled text. Because it can run a task, calling it
// is not always cheap or free of effects.
QString TDatabus::GetTitle() const
{
    // The stream gets the stored title; a label or a task's result would otherwise be saved in its
    // place.
    if (InState(csWriting)) return m_title;
    if (m_hostNode) {
        // The label of the task node that shows the bus, as a caption: no hot-key mark, no
        // trailing dots of a menu item that opens a dialog.
        QString label = m_hostNode->GetTitle();
        label.remove(QLatin1Char('&'));
        // "&Open list..." becomes "Open list". A single final dot, as in "Acme Ltd.", is not taken
        // off.
        if (label.endsWith(QStringLiteral(".."))) {
            while (label.endsWith(QLatin1Char('.'))) label.chop(1);
        }
        if (!label.isEmpty()) return label;
    }
    QString result;
    TProTask *getTitle = m_tasks[bteOnGetTitle];
    if (getTitle && !IsStreaming() && IsActive() && getTitle->CanExecute()) {
        // The task starts with the stored title as its result, so one that sets nothing leaves the
        // title as it is.
        getTitle->SetResultValue(Variant(m_title));
        getTitle->Execute(const_cast<TDatabus *>(this));
        const Variant value = getTitle->ResultValue();
        if (!value.IsNull() && !value.IsEmpty()) result = VarToStr(value);
    }
    if (result.isEmpty()) result = m_title;
    if (!result.isEmpty()) return result;
    const QString path = m_url ? m_url->FullPath() : QString();
    // A new bus may hold the path of the template for a while; that path is not shown as its
    // title.
    if (path.isEmpty() || HasState(bsNewBus)) return GetDictionary()->UntitledText();
    return path;
}

void TDatabus::SetTitle(const QString &value)
{
    // While reading or writing the value is stored as it comes, with no task run by GetTitle and
    // no notice to clients.
    if (IsStreaming()) {
        m_title = value;
        return;
    }
    // Compared with the title shown, not the stored one: setting the path a bus without a title
    // displays stores nothing.
    if (value == GetTitle()) return;
    m_title = value;
    NotifyClients(bcTitleChanged);
}

QString TDatabus::GetShortTitle() const
{
    QString title = GetTitle().trimmed();
    // 29 characters and three dots make 32, the longest title returned.
    if (title.size() > 32) title = title.left(29) + QStringLiteral("...");
    return title;
}

bool TDatabus::ListDialog(const QString &title, const TStrings &list, int &index)
{
    if (!OnListDialog) {
        // Without a dialog the answer is the same as a cancelled choice, -1 and false.
        index = -1;
        return false;
    }
    OnListDialog(title, list, index);
    return index >= 0;
}

// Catches up on a refresh that was put off for one node and then reports the event. The result
// tells whether the work flow was informed, not whether the node was queried again.
bool TDatabus::FlushPendingNode(bool afterDelete, TWorkFlowEvent event)
{
    TDataNode *node = m_pendingNode;
    if (!node) return false;
    // Cleared before the requery and the report: RaiseWorkflow refuses everything while a node is
    // pending.
    m_pendingNode = nullptr;
    if (afterDelete) {
        // After a delete the node is queried again only if its refresh rule says so. Otherwise the
        // row selection is dropped, as it may refer to rows that are gone.
        if (node->RefreshByRule(rtAfterDelete))
            node->Requery();
        else
            node->UnselectAllRows();
    } else if (node->RefreshPending()) {
        node->Requery();
    }
    return RaiseWorkflow(node, event);
}

bool TDatabus::RaiseWorkflow(const TProtoNode *node, TWorkFlowEvent event)
{
    if (m_pendingNode || int(event) > int(wfeMultiDel)) return false;
    // Only the actions the work flow that brought the bus asks to hear of are reported.
    TProTask *flow = m_tasks[bteOnExchange];
    if (!flow || !IsTaskOfClass(flow, "TWorkFlow") || !OnWorkFlow) return false;
    // Read by property name, so this code does not depend on the TWorkFlow class. The set is a bit
    // mask in which event number n is bit n: event 3 is reported when bit value 8 is set.
    const TPropInfo *acknowledges = GetPropInfo(flow, QStringLiteral("Acknowledges"));
    if (!acknowledges || !(GetOrdProp(flow, acknowledges) & (qint64(1) << int(event))))
        return false;
    OnWorkFlow(node, event);
    return true;
}

// With no handler the answer is yes. A handler gets proceed as true and must clear it to refuse;
// AskRollbackQuery follows the same rule.
bool TDatabus::AskDeleteQuery(TDataNode *node)
{
    bool proceed = true;
    if (OnDeleteQuery) OnDeleteQuery(node, proceed);
    return proceed;
}

bool TDatabus::AskRollbackQuery(TDataNode *node)
{
    bool proceed = true;
    if (OnRollbackQuery) OnRollbackQuery(node, proceed);
    return proceed;
}

void TDatabus::AfterDelete(TDataNode *node)
{
    NotifyClients(bcAfterDelete, node);
    RaiseWorkflow(node, wfeDelete);
}

bool TDatabus::IsPropertyExempt(const TPropInfo *prop)
{
    if (!prop) return false;
    if (prop->Name.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0) return true;
    const TTypeInfo *type = prop->PropType();
    // The type must be TProtoNode itself: a property declared with a descendant class such as
    // TDataNode is not exempt.
    return type->Kind == tkClass && type->TypeName() == QLatin1String("TProtoNode");
}

void TDatabus::DefineProperties(TFiler *filer)
{
    TProtected::DefineProperties(filer);
    bool hasData = !m_loginDigest.isEmpty();
    // Against an ancestor the digest is written when it differs, even if it is empty, since the
    // reader would otherwise keep the inherited one. Without an ancestor an empty digest is not
    // written.
    if (auto *ancestor = dynamic_cast<TDatabus *>(filer->Ancestor()))
        hasData = ancestor->m_loginDigest != m_loginDigest;
    filer->DefineProperty(
        QStringLiteral("F32"),
        [this](TReader *reader) {
            m_loginDigest = QByteArray::fromHex(reader->ReadString().toLatin1());
        },
        [this](TWriter *writer) {
            writer->WriteString(QString::fromLatin1(m_loginDigest.toHex().toUpper()));
        },
        hasData);
}

// ---- Bookkeeping ---------------------------------------------------------------------------------

int TDatabus::s_maxNodeCount = TDatabus::kDefaultMaxNodeCount;

// Static, so it counts for every bus in the program. Zero or less brings back the default.
void TDatabus::SetMaxNodeCount(int value)
{
    s_maxNodeCount = value > 0 ? value : kDefaultMaxNodeCount;
}

void TDatabus::ListNode(TProtoNode *node)
{
    if (!node) return;
    // While the bus is read each node is listed once, as it is made: the list is not
    // searched for it then.
    const bool reading = InState(csLoading);
    if (!reading && m_nodes.contains(node)) return;
    // The limit applies to reading alone; nodes added later are not counted against it. With a
    // limit of 1000 the thousandth node is taken and the next one raises, which ends the load.
    if (reading && m_nodes.size() >= s_maxNodeCount)
        throw EInvalidOperation(
            QStringLiteral("The bus holds more than %1 nodes, the most this program opens "
                           "(the MaxBusNodes option)")
                .arg(s_maxNodeCount));
    m_nodes.append(node);
}

// The node ends up at the target's old index, so the side depends on the direction: in A, B, C
// moving A to C gives B, C, A, and moving C to A gives C, A, B.
void TDatabus::MoveListedNode(TProtoNode *node, TProtoNode *target)
{
    const qsizetype from = m_nodes.indexOf(node);
    const qsizetype to = m_nodes.indexOf(target);
    if (from >= 0 && to >= 0) m_nodes.move(from, to);
}

// Takes the base type and merely compares addresses. When a component goes, its derived part may
// already be destroyed, and a cast to TProtoNode would find nothing.
void TDatabus::UnlistNode(TComponent *node)
{
    m_nodes.removeAll(node);
}

void TDatabus::ListTask(TProTask *task)
{
    if (task && !m_taskList.contains(task)) m_taskList.append(task);
}

void TDatabus::UnlistTask(TComponent *task)
{
    m_taskList.removeAll(task);
    // A task can stand on the stack more than once, so all its entries go.
    m_taskStack.removeAll(task);
    m_failedTimedTasks.removeIf(
        [task](TProTask *t) { return static_cast<TComponent *>(t) == task; });
}

// One task may serve several events, so the loop does not stop at the first slot. The slots are
// written directly, and the device watcher is brought up to date once at the end.
void TDatabus::ForgetTask(TComponent *task)
{
    bool device = false;
    for (int i = 0; i < bteCount; ++i) {
        if (!m_tasks[i] || static_cast<TComponent *>(m_tasks[i]) != task) continue;
        m_tasks[i] = nullptr;
        device = device || i == bteOnDeviceAttach || i == bteOnDeviceDetach;
    }
    if (device) UpdateDeviceWatcher();
}

// Removes the places that lead to the task: task bar, tool menu, node links. The task itself stays
// with the bus.
void TDatabus::UnlinkTask(TProTask *task)
{
    if (!task) return;
    Style()->TaskBar()->Items()->RemoveComponent(task);
    Style()->MainMenu()->ToolMenu()->Items()->RemoveComponent(task);
    for (TProtoNode *node : m_nodes) node->RemoveTaskLinks(task);
    NotifyClients(bcTaskUnlinked, task);
}

TProTask *TDatabus::CreateTask(TClass taskClass)
{
    if (!IsAlive()) return nullptr;
    return TProTask::CreateHidden(taskClass, this);
}

void TDatabus::Notification(TComponent *component, TOperation operation)
{
    // While ClearContents empties the bus, the base class is not told of each component; that
    // method informs it of the one it must know.
    if (!HasState(bsEmptying)) TProtected::Notification(component, operation);
    if (!component) return;
    // The bus itself went into an owner: its owning form may have changed.
    if (component == this && operation == opInsert) m_formKnown = false;
    // Comes before the test for a bus in destruction, so that none of these pointers is left
    // dangling in that phase either.
    if (operation == opRemove) {
        // The lists never keep a component that is gone, whatever the bus is doing.
        UnlistNode(component);
        UnlistTask(component);
        if (static_cast<TComponent *>(m_pendingNode) == component) m_pendingNode = nullptr;
        // Taken by reference, so the slot of the bus is cleared and not a copy of it.
        for (TAgileNode *&agile : m_agileNodes)
            if (static_cast<TComponent *>(agile) == component) agile = nullptr;
        ClearSelectionRefs(component);
        if (static_cast<TComponent *>(m_parentBus) == component) m_parentBus = nullptr;
        if (static_cast<TComponent *>(m_hostNode) == component) m_hostNode = nullptr;
        if (static_cast<TComponent *>(m_defaultTask) == component) m_defaultTask = nullptr;
        // The drag service may be gone already, as FreeParts runs before the components are
        // destroyed.
        if (m_dragService && m_dragService->RefersTo(component)) m_dragService->Clear();
    }
    if (IsShuttingDown() || InState(csDestroying)) return;
    if (operation == opInsert) {
        // A component moved into the bus from another owner is complete here.
        if (auto *node = dynamic_cast<TProtoNode *>(component))
            ListNode(node);
        else if (auto *task = dynamic_cast<TProTask *>(component))
            ListTask(task);
        return;
    }
    // Only for a living bus, because forgetting a device task can rebuild or drop the watcher.
    ForgetTask(component);
    if (m_rootFolder && static_cast<TComponent *>(m_rootFolder) == component)
        m_rootFolder = nullptr;
}

// Hands on only components that have a name and no parent; unnamed ones and those placed under a
// parent are passed over here.
void TDatabus::GetChildren(const TGetChildProc &proc, TComponent *)
{
    for (TComponent *component : ComponentList())
        if (!component->Name().isEmpty() && !component->HasParent()) proc(component);
}

bool TDatabus::AcceptsStreamClass(TClass cls) const
{
    // Asked for every component read: the names are looked up in a hash.
    static const QSet<QString> accepted(BusStreamClassNames().cbegin(),
                                        BusStreamClassNames().cend());
    // The match is on the class itself: a descendant of a listed class is refused unless it is
    // listed too.
    return cls && accepted.contains(cls->ClassName);
}

void TDatabus::Loaded()
{
    TProtected::Loaded();
    // Runs before the nodes' own Loaded: their master chains are checked here, once for all.
    TProtoNode::CheckMasterChains(m_nodes, RootFolder());
    // A bus read by its own loading steps takes its hash once they are done (they may change
    // it); read any other way, it takes it here.
    if (!HasState(bsLoading)) StoreHash();
}

// ---- Lookups -------------------------------------------------------------------------------------

TUnique *TDatabus::FindUnique(const QString &guid, const TComponent *skip) const
{
    // An empty text could match a component that has no GUID yet, so it finds nothing.
    if (guid.isEmpty() || !IsAlive()) return nullptr;
    for (TComponent *component : ComponentList()) {
        // Lets a component look for another one that carries its own GUID.
        if (component == skip) continue;
        auto *unique = dynamic_cast<TUnique *>(component);
        if (unique && unique->GetGUID().compare(guid, Qt::CaseInsensitive) == 0) return unique;
    }
    return nullptr;
}

TProTask *TDatabus::FindTask(const QString &guid) const
{
    if (guid.isEmpty() || !IsAlive()) return nullptr;
    for (TProTask *task : m_taskList)
        if (task->GetGUID().compare(guid, Qt::CaseInsensitive) == 0) return task;
    return nullptr;
}

TProtoNode *TDatabus::FindNode(const QString &guid) const
{
    if (guid.isEmpty() || !IsAlive()) return nullptr;
    for (TProtoNode *node : m_nodes)
        if (node->GetGUID().compare(guid, Qt::CaseInsensitive) == 0) return node;
    return nullptr;
}

TProTask *TDatabus::FindTaskByName(const QString &name) const
{
    if (name.isEmpty() || !IsAlive()) return nullptr;
    for (TProTask *task : m_taskList)
        if (task->Name().compare(name, Qt::CaseInsensitive) == 0) return task;
    return nullptr;
}

TProtoNode *TDatabus::FindNodeByName(const QString &name) const
{
    if (name.isEmpty() || !IsAlive()) return nullptr;
    for (TProtoNode *node : m_nodes)
        if (node->Name().compare(name, Qt::CaseInsensitive) == 0) return node;
    return nullptr;
}

TDataNode *TDatabus::FindDataNode(const QString &guid) const
{
    TProtoNode *node = FindNode(guid);
    return node ? node->AsDataNode() : nullptr;
}

TDataNode *TDatabus::FindDataNodeByName(const QString &name) const
{
    TProtoNode *node = FindNodeByName(name);
    return node ? node->AsDataNode() : nullptr;
}

// First in the order of m_nodes, which MoveListedNode can change, and not by position in the tree.
TDataNode *TDatabus::GetFirstDataNode() const
{
    if (!IsAlive()) return nullptr;
    for (TProtoNode *node : m_nodes)
        if (TDataNode *data = node->AsDataNode()) return data;
    return nullptr;
}

// Looks among the components that the nodes own, not at the nodes themselves; the first node that
// has one by this name wins.
TComponent *TDatabus::FindNodeComponent(const QString &name) const
{
    if (name.isEmpty() || !IsAlive()) return nullptr;
    for (TProtoNode *node : m_nodes)
        if (TComponent *found = node->FindComponent(name)) return found;
    return nullptr;
}

// Numbers are tried from 1 upwards until no node owns a component of that name: for Price it is
// Price1, or Price2 if that is taken. The name is not reserved, so use it before asking again.
QString TDatabus::MakeFreeNodeComponentName(const QString &base) const
{
    const QString stem = StripNumberSuffix(base);
    for (int n = 1;; ++n) {
        const QString name = stem + QString::number(n);
        bool taken = false;
        for (TProtoNode *node : m_nodes)
            if (node->FindComponent(name)) {
                taken = true;
                break;
            }
        if (!taken) return name;
    }
}

// ---- Queries -------------------------------------------------------------------------------------

bool TDatabus::IsEmpty() const
{
    // A root folder without children still counts as empty, as does a bus just made by
    // CreateNamed.
    return !m_rootFolder || !m_rootFolder->HasChildNodes();
}

bool TDatabus::IsConfigBus() const
{
    const QString path = m_url ? m_url->FullPath() : QString();
    // Both are made absolute, so a relative and a full spelling of the same path agree. A bus
    // without a path is no configuration bus.
    return !path.isEmpty() &&
           QFileInfo(path).absoluteFilePath() == QFileInfo(AppConfigFileName()).absoluteFilePath();
}

bool TDatabus::IsClassBrowserBus() const
{
    // The node after the first in the list must be exactly a TClassNode; a descendant does not
    // count.
    return m_nodes.size() > 1 && m_nodes[1]->ClassType() == TClassNode::StaticClassInfo();
}

bool TDatabus::IsActive() const
{
    // Differs from m_opened, which says only that Open has run: a bus in which nothing came open
    // is not active.
    return !IsEmpty() && (m_agileNodes[0] || m_agileNodes[1] || m_openCount > 0);
}

// True only when every node is read-only, and so also true for a bus without nodes.
bool TDatabus::GetReadOnly() const
{
    for (TProtoNode *node : m_nodes)
        if (!node->GetReadOnly()) return false;
    return true;
}

int TDatabus::CountVisibleNodes() const
{
    int count = 0;
    for (TProtoNode *node : m_nodes)
        if (node != m_rootFolder && node->Visible()) ++count;
    return count;
}

void TDatabus::WalkNodes(const std::function<void(TProtoNode *)> &proc)
{
    TProtoNode::WalkNodeTree(m_rootFolder, proc);
}

bool TDatabus::CanDoIt(TProtoNode *selected)
{
    if (!selected) return false;
    // When a handbook shows this bus, doing it means picking a row, and the handbook alone
    // decides.
    if (auto *book = dynamic_cast<THandbook *>(m_hostNode)) return book->IsPickApplicable();
    TDataNode *data = selected->AsDataNode();
    // The node's task is enabled for the node it would run for: it may run and the node
    // (a data node) has data.
    if (TProTask *task = selected->TaskEvent(nteOnDoIt))
        return task->CanExecute() && (!data || data->HasData());
    // Without a task of its own, a node can be acted on only as an end node whose data is there
    // and has no rows marked.
    return data && data->IsOpen() && data->HasData() && !data->HasSelectedRows() &&
           IsTerminalNode(data);
}

namespace {

// The first component in the owner chain, the bus itself included, that is a form (of class
// "TForm" or a descendant); the model knows forms only by their class, not as widgets.
TComponent *OwnerForm(TComponent *component)
{
    for (TComponent *c = component; c; c = c->Owner())
        for (TClass cls = c->ClassType(); cls; cls = cls->Parent)
            if (cls->ClassName == QLatin1String("TForm")) return c;
    return nullptr;
}

} // namespace

TComponent *TDatabus::GetForm() const
{
    // A search that finds no form is remembered too, hence a flag besides the pointer.
    // Notification resets the flag when the bus is put into an owner.
    if (!m_formKnown) {
        m_form = OwnerForm(const_cast<TDatabus *>(this));
        m_formKnown = true;
    }
    return m_form;
}

bool TDatabus::CanRunTasks() const
{
    return !DesignerMode && !HasState(bsNewBus | bsDesign);
}

// ---- Clients -------------------------------------------------------------------------------------

void TDatabus::AddClient(TBusClient *client)
{
    if (!client || InState(csDestroying)) return;
    // A client belongs to one bus at a time, so it leaves the former one before it is entered
    // here.
    if (client->m_bus && client->m_bus != this) client->m_bus->RemoveClient(client);
    client->m_bus = this;
    if (!m_clients.contains(client)) m_clients.append(client);
}

void TDatabus::RemoveClient(TBusClient *client)
{
    // A client that is not listed is left alone; its m_bus may point to another bus.
    if (!client || !m_clients.contains(client)) return;
    client->m_bus = nullptr;
    m_clients.removeAll(client);
}

bool TDatabus::HasClients() const
{
    return !m_clients.isEmpty() && IsAlive();
}

void TDatabus::NotifyClients(int code, TObject *subject)
{
    if (!HasClients()) return;
    struct Entry {
        TBusClient *Client;
        quint64 Serial;
    };
    // The pass runs over a copy, since callbacks may add or remove clients. Clients that join
    // during the pass do not hear of this event.
    QList<Entry> pass;
    pass.reserve(m_clients.size());
    // The serial tells a client from a new one that was later created at the same address.
    for (TBusClient *client : std::as_const(m_clients)) pass.append({client, client->m_serial});
    // The flag is shared and outlives the bus, so it can be read even after a callback has deleted
    // the bus.
    const std::shared_ptr<bool> alive = m_alive;
    for (const Entry &entry : std::as_const(pass)) {
        // The bus may go during a callback; a client may leave, or be freed, by any callback.
        if (!*alive || InState(csDestroying)) return;
        // The list is searched by address first, so a client that was freed is not dereferenced;
        // the serial is read only when the address is still listed.
        if (!m_clients.contains(entry.Client) || entry.Client->m_serial != entry.Serial) continue;
        // Clients get the low eight bits alone, so codes must differ within 0 to 255.
        entry.Client->Notify(code & 255, subject);
    }
}

// Also called at the end of a load, so m_modified then means that content has arrived, not that a
// user changed something. ContentChanged answers that question.
void TDatabus::SetModified()
{
    m_modified = true;
    if (IsAlive()) NotifyClients(bcContentReady);
}

void TDatabus::NodeLabelChanged(TProtoNode *node, const QString &)
{
    TStateGuard guard(this, bsLabelChange);
    // The two node lists show labels as rows of their own, so they are corrected before the
    // clients are told.
    for (TAgileNode *agile : m_agileNodes)
        if (agile) agile->RenameListedRow(node);
    NotifyClients(bcNodeRelabelled, node);
}

void TDatabus::TaskNotify(TProTask *task, int code)
{
    NotifyClients(code, task);
}

void TDatabus::StructureChanged()
{
    if (!HasClients() || !HasForm()) return;
    // Changes inside an update bracket are held back; EndUpdate calls this method once when the
    // outermost bracket closes.
    if (IsStreaming() || m_updateDepth > 0) return;
    if (HasState(bsLoading | bsReloading | bsRebuilding | bsStructureChange | bsQuiet |
                 bsOpeningAll | bsTempPath | bsHashing))
        return;
    // With the last node gone there is nothing left to show, and closing sends its own notices.
    if (IsEmpty()) {
        Close();
        return;
    }
    // The bit is among those tested above, so a change made by a client in answer does not come
    // back in here.
    TStateGuard guard(this, bsStructureChange);
    // The node lists show the tree again when they are next filled.
    if (IsActive())
        for (TAgileNode *agile : m_agileNodes)
            if (agile) agile->MarkForRefill();
    NotifyClients(bcStructureChanged);
}

// ---- Creation and emptying -----------------------------------------------------------------------

void TDatabus::CreateRootFolder()
{
    // An existing root is kept, which makes a second call harmless.
    if (m_rootFolder) return;
    NewGUID();
    auto *root = new TRootNode(this);
    root->NewGUID();
    root->SetName(RootNodeName);
    root->Assigning = true; // a label set before the node is shown tells nobody
    root->SetDisplayLabel(QStringLiteral("/"));
    root->Assigning = false;
    root->SetVisible(false);
    m_rootFolder = root;
    // The fresh root becomes the state that ContentChanged compares with.
    StoreHash();
}

void TDatabus::ClearContents()
{
    // Clients are told while everything still exists, so they can let go of nodes and tasks; only
    // then does the bus close and empty itself.
    NotifyClients(bcClearContents);
    Close();
    m_title.clear();
    // Everything the bus owns goes as when the bus is freed: the nodes let go of each other, the
    // bus forgets each component, and the components go without each telling all the others
    // (which took time with the square of their number). Watchers outside the bus still hear of
    // each end.
    const QList<TComponent *> owned = ComponentList();
    // All are marked before the first one goes, so none of them takes another for a living
    // component.
    for (TComponent *component : owned) component->Destroying();
    for (TProtoNode *node : std::as_const(m_nodes)) node->DropLinks();
    m_nodes.clear();
    m_taskList.clear();
    // The guard below keeps the base class from hearing of any component, so an ACL the bus owns
    // is announced to it beforehand.
    if (TACL *acl = ACL(); acl && acl->Owner() == this) TProtected::Notification(acl, opRemove);
    {
        TStateGuard emptying(this, bsEmptying);
        // Called on the bus itself to clear its own pointers and task slots before the components
        // are destroyed.
        for (TComponent *component : owned) Notification(component, opRemove);
    }
    m_rootFolder = nullptr;
    DestroyComponents();
}

void TDatabus::Reset()
{
    // A bus with nothing in it keeps its parts, GUID and title. Otherwise all parts are made anew,
    // so settings held in them, the path included, are lost and must be saved by the caller first.
    if (!m_rootFolder && m_nodes.isEmpty()) return;
    ClearContents();
    FreeParts();
    for (TProTask *&slot : m_tasks) slot = nullptr;
    ClearGUID();
    CreateParts();
    // The emptied bus counts as unchanged.
    StoreHash();
}

void TDatabus::ResetForLoad()
{
    // Nothing runs while a bus is read; its trust is decided once it is in.
    m_taskTrust = ttWithout;
    m_loadedHash.clear();
    m_openCancelled = false;
    LoginDialogMs = 0;
    m_modified = false;
    Reset();
    // Started after the emptying, so the load time covers the reading and what follows it.
    m_stopwatch.start();
}

// ---- Loading -------------------------------------------------------------------------------------

bool TDatabus::LoadFromFile(const QString &path, bool keepDesignerStyle)
{
    TStateGuard guard(this, bsLoading);
    // The property inspector keeps its own settings across a reload in the designer.
    std::unique_ptr<TDesignerStyle> designerStyle;
    if (keepDesignerStyle) {
        // Copied, because the reset frees m_style together with the settings in it.
        designerStyle = std::make_unique<TDesignerStyle>();
        designerStyle->Assign(m_style->PropDlg());
    }
    ResetForLoad();
    // Set after the reset, which may have made a new URL part without a path.
    m_url->SetFullPath(path);
    // Taken before the file is read, so that DecideTaskTrust gets the hash of the file as it stood
    // then.
    const QByteArray hashBefore = BusFileHash(m_url->FullPath());
    bool loaded = m_url->Load();
    if (loaded) {
        DecideTaskTrust(hashBefore);
        loaded = AfterLoad();
    }
    // Goes through m_style again, since the part may be another object by now. It is done after a
    // failed load too.
    if (designerStyle) m_style->PropDlg()->Assign(designerStyle.get());
    // Taken last: the steps after the load and the settings put back above then do not count as
    // changes.
    StoreHash();
    return loaded;
}

void TDatabus::LoadFromStream(TStream &stream, bool trusted)
{
    TStateGuard guard(this, bsLoading);
    ResetForLoad();
    m_url->SetFromOutside(!trusted);
    IBusLocation *url = m_url.get();
    ReadComponentStream(this, stream,
                        [url](TReader *reader, const QString &message, bool &handled) {
                            url->HandleReadError(reader, message, handled);
                        });
    // For an untrusted stream the answer is left open, and AfterLoad asks the user before any task
    // runs.
    m_taskTrust = trusted ? ttTrusted : ttUnknown;
    // The result is not passed on. After a refusal the bus is empty and m_openCancelled is set.
    AfterLoad();
    StoreHash();
}

bool TDatabus::ReloadNow(bool keepPosition)
{
    // A copy, since LoadFromFile resets the bus and with it the URL part that holds the path.
    const QString path = m_url->FullPath();
    std::unique_ptr<TStateGuard> guard;
    if (keepPosition) guard = std::make_unique<TStateGuard>(this, bsReloading);
    return LoadFromFile(path, false);
}

bool TDatabus::AfterLoad()
{
    // 1. Load time without the time spent in login dialogs.
    const double elapsed = m_stopwatch.isValid() ? double(m_stopwatch.nsecsElapsed()) / 1e6 : 0;
    // Rounded to three decimals of a millisecond: 12.34567 becomes 12.346. The time spent in login
    // dialogs is then taken off.
    m_loadTime = std::round(elapsed * 1000) / 1000 - LoginDialogMs;
    // 2.
    m_url->StampFile();
    // An empty bus outside the designer, or one without a form, has no window to ask questions in.
    const bool shown = !(IsEmpty() && !DesignerMode && !IsInDesignMode()) && HasForm();
    // 6. The question about a bus in a temporary folder, before any of its tasks runs.
    if (shown) m_url->ConfirmTempOpen();
    // Then the question about the tasks of a bus that is not trusted.
    if (m_taskTrust == ttUnknown && HasTasks() && CanRunTasks() && !AskTaskTrust(true)) {
        // Refusing the tasks refuses the bus: it is emptied, and this is the one case in which the
        // method returns false.
        m_openCancelled = true;
        Reset();
        return false;
    }
    // 3. AfterInstall saves the bus: never for a bus the user may not enter.
    if (CanRunTasks() && m_tasks[bteAfterInstall] && m_permission->Enter()->IsGranted() &&
        MayRunTasks())
        RunAfterInstall();
    // 4.
    if (IsEmpty() && !DesignerMode && !IsInDesignMode()) return true;
    // 5.
    if (!HasForm()) {
        // A bus without a form is finished here; expiry, entry permission, instance limit and the
        // OnLoaded task are not gone through.
        SetModified();
        return true;
    }
    // 7.
    if (IsAlive()) m_permission->ApplyExpiry();
    // 8.
    if (!m_permission->Enter()->IsGranted()) {
        // The task runs first because TerminateProgram usually leaves by an exception; the return
        // below serves the cases in which it comes back.
        RunEventTask(m_tasks[bteOnDenyAccess]);
        TerminateProgram(this);
        return true;
    }
    // 9.
    if (m_permission->MaxInstance() > 0) {
        // A GUID such as {12AB-34} gives the name Bus12AB34. The limit object is kept as a member
        // until FreeParts, so InstanceLimitExceeded can ask it later.
        QString digits = GetGUID();
        digits.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));
        m_instanceLimit = std::make_unique<TAppLimit>(QStringLiteral("Bus") + digits);
    }
    // 10.
    if (m_rootFolder && m_rootFolder->HasChildNodes() &&
        m_rootFolder->VisibleChildList().isEmpty()) {
        // If every top node is hidden the user would see nothing, so the first one is shown,
        // provided it has no children.
        TProtoNode *first = m_rootFolder->Children().first();
        if (!first->HasChildNodes()) first->SetVisible(true);
    }
    // 11.
    m_url->ReadReserveSwitch();
    // 12.
    if (!m_permission->View()->IsGranted() && !DesignerMode)
        if (auto *form = dynamic_cast<QObject *>(GetForm()))
            QMetaObject::invokeMethod(form, "hide"); // the form is a widget
    // 13.
    {
        // SetModified must run even if the task raises, or the clients would wait for content that
        // is already there.
        TOnFailure modified([&] { SetModified(); });
        if (!InactiveMode) RunEventTask(m_tasks[bteOnLoaded]);
    }
    SetModified();
    // The window that browses this bus for a node of another bus follows it.
    if (!InactiveMode && IsHostedByNodeBrowser()) NotifyClients(bcHostedLoaded, m_hostNode);
    return true;
}

bool TDatabus::InstanceLimitExceeded() const
{
    // False when the bus sets no limit, as no limit object exists then.
    return m_instanceLimit && m_instanceLimit->IsExceeded(m_permission->MaxInstance());
}

// ---- Opening and closing -------------------------------------------------------------------------

void TDatabus::DoBeforeOpen()
{
    RunEventTask(m_tasks[bteBeforeOpen]);
    NotifyClients(bcBeforeOpen);
}

// Clients hear of the opening first, then the services start, and the AfterOpen task comes after
// both, so it finds them ready.
void TDatabus::DoAfterOpen()
{
    NotifyClients(bcOpened);
    StartServices(true);
    RunEventTask(m_tasks[bteAfterOpen]);
    if (!IsInDesignMode()) RaiseWorkflow(nullptr, wfeOpen);
}

void TDatabus::StartServices(bool start)
{
    // Services are tasks too: none starts for a bus whose tasks may not run.
    if (start && HasTasks() && !MayRunTasks()) return;
    // A copy, because starting or stopping a task may change the list; each task is then checked
    // for still being listed before it is touched.
    const QList<TProTask *> tasks = m_taskList;
    for (TProTask *task : tasks) {
        if (!m_taskList.contains(task)) continue;
        if (start)
            task->StartService();
        else
            task->StopService();
    }
}

void TDatabus::Open()
{
    if (!m_rootFolder) return;
    TStateGuard guard(this, bsOpening);
    // Set to zero before the nodes are offered: OpenNode uses it to open the first data node it
    // meets while nothing else is open.
    m_openCount = 0;
    DoBeforeOpen();
    WalkNodes([this](TProtoNode *node) { OpenNode(node); });
    m_opened = true;
    // A task or client may have ended the program meanwhile; nothing more is started then.
    if (IsAlive()) DoAfterOpen();
}

namespace {

// The first of a node's visible children, looking into hidden ones in their place (the first of
// GetVisibleChildren, without listing the others).
TProtoNode *FirstVisibleChild(const TProtoNode *node, int depth = 0)
{
    // Bounds the recursion, so a very deep tree cannot exhaust the stack; what lies deeper counts
    // as not found.
    if (depth > 4096) return nullptr;
    for (TProtoNode *child : node->Children()) {
        if (child->Visible()) return child;
        if (TProtoNode *inner = FirstVisibleChild(child, depth + 1)) return inner;
    }
    return nullptr;
}

} // namespace

void TDatabus::OpenNode(TProtoNode *node)
{
    if (!IsAlive() || !node) return;
    // Asked for every node opened: the first visible child is found without listing them all.
    const TProtoNode *first = m_rootFolder ? FirstVisibleChild(m_rootFolder) : nullptr;
    // Opens the root, the nodes not left for demand, the first visible one, and a data node as
    // long as nothing is open, so the user does not start with a closed view.
    const bool open = node == m_rootFolder || !node->OpenOnDemand() || first == node ||
                      (m_openCount < 1 && node->AsDataNode());
    if (open) node->Open();
    // Sent for nodes that were left closed too, so clients can follow the progress through the
    // tree.
    NotifyClients(bcNodeOffered);
}

// Opens nodes left for demand as well. Each step asks again whether the bus is alive, since
// opening one node may bring the end.
void TDatabus::OpenAllNodes()
{
    if (!IsActive()) return;
    TStateGuard guard(this, bsOpeningAll);
    WalkNodes([this](TProtoNode *node) {
        if (IsAlive()) node->Open();
    });
}

// Also runs on a bus that is not open: the pointers are cleared, and bcClosed and the AfterClose
// task come all the same. Only the notice and task before closing and the stopping of services
// need an active bus.
void TDatabus::Close()
{
    TStateGuard guard(this, bsClosing);
    m_opened = false;
    CancelQueuedCalls(this);
    m_enterRefreshes.clear();
    m_searchText.clear();
    m_busyCount = 0;
    SetCurrentField(nullptr);
    // The selection goes before the nodes close, so nothing refers to a node whose data is being
    // closed. The BeforeClose task already finds no selection.
    m_selectedNode = m_prevSelected = m_lastSelected = m_lastAgileSelected = nullptr;
    m_currentMaster = m_currentDetail = nullptr;
    SetLoadedObject(nullptr);
    SetSelectedObject(nullptr);
    m_loadingNode = nullptr;
    if (m_dragService) m_dragService->Clear();
    if (IsActive()) {
        NotifyClients(bcBeforeClose);
        RunEventTask(m_tasks[bteBeforeClose]);
        StartServices(false);
    }
    if (m_rootFolder) m_rootFolder->Close();
    // A bus that is being destroyed or a program shutting down does not free its node lists here.
    if (!IsShuttingDown() && !InState(csDestroying)) FreeAgileNodes();
    NotifyClients(bcClosed);
    RunEventTask(m_tasks[bteAfterClose]);
}

void TDatabus::SetActive(bool value)
{
    if (value)
        Open();
    else
        Close();
}

// ---- Brackets ------------------------------------------------------------------------------------

void TDatabus::BeginRebuild()
{
    // Only the outermost call closes the bus; inner ones are counted.
    if (m_rebuildDepth > 0) {
        ++m_rebuildDepth;
        return;
    }
    // An inactive bus leaves the depth at 0, so the matching EndRebuild does nothing and the bus
    // stays closed.
    if (!IsActive()) return;
    m_rebuildDepth = 1;
    Close();
}

void TDatabus::EndRebuild()
{
    if (m_rebuildDepth == 0) return;
    if (--m_rebuildDepth == 0) Open();
}

void TDatabus::EndUpdate()
{
    if (m_updateDepth == 0) return;
    // Changes made within nested brackets lead to one notice, when the last bracket ends. A
    // surplus call is ignored.
    if (--m_updateDepth == 0) StructureChanged();
}

// Tells whether a bracket was open. Close sets the count to zero, so a bracket that was open
// across it gets false.
bool TDatabus::EndBusy()
{
    if (m_busyCount <= 0) return false;
    --m_busyCount;
    return true;
}

// ---- Requests ------------------------------------------------------------------------------------

bool TDatabus::CanReload() const
{
    return IsAlive() && !m_url->FullPath().isEmpty();
}

bool TDatabus::CanRefresh() const
{
    return IsAlive() && IsActive() && !IsRebuilding();
}

void TDatabus::Reload()
{
    if (!CanReload()) return;
    // With clients and a form the reload is only requested and left to them; a bus without a
    // window does it itself, keeping the position. Refresh and Save decide in the same way.
    if (HasClients() && HasForm())
        NotifyClients(bcReloadRequest);
    else
        ReloadNow(true);
}

void TDatabus::Refresh()
{
    if (!CanRefresh()) return;
    if (HasClients() && HasForm())
        NotifyClients(bcRefreshRequest);
    else
        RefreshNow();
}

void TDatabus::RefreshNow()
{
    if (!CanRefresh()) return;
    // Held around both brackets, so StructureChanged stays silent while the bus is closed and
    // opened again.
    TStateGuard guard(this, bsRebuilding);
    BeginRebuild();
    EndRebuild();
}

void TDatabus::Save()
{
    // Returns without a message when the location cannot be saved to.
    if (!m_url->CanSave()) return;
    TStateGuard guard(this, bsSaving);
    if (HasClients() && HasForm())
        NotifyClients(bcSaveRequest);
    else
        m_url->Save();
}

// ---- New bus, read-only, design mode -------------------------------------------------------------

void TDatabus::NewBus()
{
    // While it lasts CanRunTasks is false, so the tasks of the template do not run as it is
    // loaded.
    TStateGuard guard(this, bsNewBus);
    const QString designer = GetDesignerFolder();
    const QString templatePath =
        designer.isEmpty() ? QString() : designer + QLatin1Char('/') + TemplateName + ".zqm";
    if (!templatePath.isEmpty() && QFileInfo::exists(templatePath)) {
        {
            // The path is dropped even when the load raises: the new bus would otherwise keep the
            // template as its file, and saving would overwrite it.
            TOnFailure forget([&] { m_url->SetFullPath(QString()); });
            LoadFromFile(templatePath, false);
        }
        // The same on success: a new bus has no file until it is first saved.
        m_url->SetFullPath(QString());
        m_taskTrust = ttTrusted; // the template of the user's own designer folder
        return;
    }
    // AfterLoad measures from this stopwatch, which is otherwise started by ResetForLoad.
    m_stopwatch.start();
    Reset();
    m_taskTrust = ttTrusted;
    CreateRootFolder();
    SetDefaultAbout();
    AfterLoad();
    NotifyClients(bcNewBus);
}

void TDatabus::SetDefaultAbout()
{
    m_about->SetVersion(QStringLiteral("1.0"));
    // The copyright holder is the program's organisation (empty where none is set).
    m_about->SetCopyright(QStringLiteral("\u00A9 %1 %2")
                              .arg(QDate::currentDate().year())
                              .arg(QCoreApplication::organizationName())
                              .trimmed());
}

void TDatabus::SetReadOnly(bool value)
{
    // A bus with mixed nodes counts as not read-only: true changes it, while false leaves it as it
    // is.
    if (GetReadOnly() == value) return;
    {
        TStateGuard guard(this, bsRebuilding);
        // The nodes get the new setting while they are closed and are opened again with it; an
        // inactive bus just gets the setting.
        BeginRebuild();
        WalkNodes([value](TProtoNode *node) { node->SetReadOnly(value); });
        EndRebuild();
    }
    NotifyClients(bcReadOnlyChanged);
}

void TDatabus::EnterDesign()
{
    // Pending input is posted before the design state begins.
    PostSelectedNode();
    SetState(bsDesign, true);
    NotifyClients(bcDesignEntered);
}

void TDatabus::LeaveDesign()
{
    SetState(bsDesign, false);
}

// ---- Change detection and tasks ------------------------------------------------------------------

quint32 TDatabus::ComputeContentHash()
{
    // Marks the hashing for nested calls, so that StructureChanged does not report anything it
    // sets off.
    TStateGuard guard(this, bsHashing);
    return ComponentHash(this);
}

// Makes the present content the state to compare with and forgets earlier edits in the designer.
void TDatabus::StoreHash()
{
    m_contentHash = ComputeContentHash();
    m_editedInDesigner = false;
}

bool TDatabus::ContentChanged()
{
    try {
        return ComputeContentHash() != m_contentHash;
    } catch (const std::exception &error) {
        m_lastError = QString::fromLocal8Bit(error.what());
        if (auto *e = dynamic_cast<const Exception *>(&error)) m_lastError = e->Message();
        GetPrompter()->Inform({50031, GetTitle()}, m_lastError);
        // If the content cannot be hashed the user is told, m_lastError keeps the text, and the
        // bus counts as unchanged.
        return false;
    }
}

// The common way to run an event's task: an empty slot, a bus whose tasks may not run, or a task
// that cannot execute gives false. Callers can therefore pass a slot without testing it.
bool TDatabus::RunEventTask(TProTask *task)
{
    if (!task || !MayRunTasks() || !task->CanExecute()) return false;
    task->Execute(this);
    return true;
}

void TDatabus::RunAfterInstall()
{
    TProTask *task = m_tasks[bteAfterInstall];
    if (!task) return;
    // Executed directly; AfterLoad has already checked that tasks may run and that the user may
    // enter.
    task->Execute(this);
    // Cleared before saving, so the saved bus no longer has the task and it does not run at the
    // next load. If the task raises, the slot stays and nothing is saved.
    m_tasks[bteAfterInstall] = nullptr;
    m_url->Save();
}

void TDatabus::CheckFileChanged()
{
    // The file is compared only if the bus tracks it or is being designed.
    if ((m_url->FileTrack() || IsInDesignMode()) && m_url->FileChanged())
        NotifyClients(bcFileChanged);
}

bool TDatabus::RunFileChangedTask()
{
    return RunEventTask(m_tasks[bteOnFileChanged]);
}

void TDatabus::RunExitTask()
{
    RunEventTask(m_tasks[bteOnExit]);
}

void TDatabus::RunTaskFor(IProTask *task)
{
    if (task) task->Execute(this);
}

void TDatabus::PermissionExpired()
{
    RunEventTask(m_tasks[bteOnExpire]);
}

// The form passes plain numbers: 1 when it is shown, 2 when it is activated, and 3 to silence the
// sounds. Other values are ignored. The sound starts before the task, which may take long.
void TDatabus::FormEvent(int event)
{
    switch (event) {
        case 1:
            m_sound->OnShow()->Play();
            RunEventTask(m_tasks[bteOnFormShow]);
            break;
        case 2:
            m_sound->OnActivate()->Play();
            RunEventTask(m_tasks[bteOnFormActivate]);
            break;
        case 3:
            m_sound->StopAll();
            break;
        default:
            break;
    }
}

bool TDatabus::ShouldAskSave()
{
    if (RunFromTempFolder) return false;
    if (!ContentChanged()) return false;
    // Edits made in the designer are asked about whatever the style says; other changes only if
    // the style wants the question and the bus does not run unattended.
    if (m_editedInDesigner) return true;
    const TBusStyleOptions options = m_style->Options();
    return m_style->SaveQuery() && !options.Contains(bsoSysShutdown) &&
           !options.Contains(bsoSelfActing) && !IsInfoKiosk();
}

bool TDatabus::IsInfoKiosk() const
{
    return InfoKioskMode || m_style->Options().Contains(bsoInfoKiosk);
}

bool TDatabus::ShouldSaveOnExit() const
{
    return m_style->SaveOnExit() && m_url->CanSaveInPlace();
}

void TDatabus::ShowTaskEditor()
{
    if (!DesignerHook) return;
    DesignerHook(this, TProTask::StaticClassInfo(), QStringLiteral("Task"), LexiconText(141),
                 LexiconText(345), GetTaskEditFile(), this);
}

void TDatabus::ShowFieldEditor(TDataNode *node)
{
    // Without a node given, the selected one is used, if it is a data node.
    if (!node && m_selectedNode) node = m_selectedNode->AsDataNode();
    if (!DesignerHook || !node) return;
    DesignerHook(node, TField::StaticClassInfo(), QStringLiteral("Field"), LexiconText(200),
                 LexiconText(366), GetFieldEditFile(), node);
}

// Returns false for an unknown name or a missing argument and leaves result as it was. Otherwise
// it returns true, and result tells how the request went. Names match in any case.
bool TDatabus::EvalScriptMethod(const QString &name, const QList<Variant> &args, Variant &result)
{
    const QString method = name.toLower();
    if (method == QLatin1String("refresh")) {
        Refresh();
        result = Variant(true);
    } else if (method == QLatin1String("active")) {
        result = Variant(IsActive());
    } else if (method == QLatin1String("open")) {
        Open();
        result = Variant(IsActive());
    } else if (method == QLatin1String("close")) {
        Close();
        result = Variant(!IsActive());
    } else if (method == QLatin1String("loadfromfile")) {
        if (args.isEmpty()) return false;
        LoadFromFile(VarToStr(args.first()));
        // The reset before a load clears the flag and AfterLoad sets it once content is in, so it
        // serves as the sign that the load succeeded.
        result = Variant(m_modified);
    } else if (method == QLatin1String("save")) {
        m_url->Save();
        result = Variant(true);
    } else if (method == QLatin1String("reload")) {
        // Asked beforehand, since the reload itself may change the answer.
        const bool can = CanReload();
        Reload();
        result = Variant(can);
    } else if (method == QLatin1String("terminalselected")) {
        result = Variant(IsTerminalSelected());
    } else if (method == QLatin1String("silent")) {
        result = Variant(IsSilent());
    } else if (method == QLatin1String("infokiosk")) {
        result = Variant(IsInfoKiosk());
    } else {
        return false;
    }
    return true;
}

// The fixed names are tried first, so a component of a node that bears one of them cannot be
// reached this way. Any other name is looked for among the nodes' components, and null means not
// found.
TComponent *TDatabus::GetScriptObject(const QString &name) const
{
    const auto is = [&name](const char *text) {
        return name.compare(QLatin1String(text), Qt::CaseInsensitive) == 0;
    };
    auto *self = const_cast<TDatabus *>(this);
    if (is("CurrentTable")) return GetCurrentTable();
    if (is("SelectedNode")) return m_selectedNode;
    if (is("CurrentFolder")) return GetCurrentFolder();
    if (is("CurrentField")) return self->GetCurrentField();
    if (is("CurrentDetail")) return m_currentDetail;
    if (is("CurrentMaster")) return GetCurrentMaster();
    if (is("LastSelected")) return m_lastSelected;
    if (is("PrevSelected")) return m_prevSelected;
    if (is("Form")) return GetForm();
    if (is("Parent")) return m_parentBus;
    if (is("LeftBus") || is("RightBus")) {
        TDatabusList *buses = GetDatabusList();
        if (!buses) return nullptr;
        return is("LeftBus") ? buses->GetLeftBus(this) : buses->GetRightBus(this);
    }
    return FindNodeComponent(name);
}

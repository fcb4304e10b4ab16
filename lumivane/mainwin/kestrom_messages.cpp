// The main window's private messages: window commands, dropped files, the locator's follow-up,
// the two-stage reload, the file-changed question, the idle lock and exit, the tray icon, and
// the notice of another instance that saved the personal configuration.
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/bus_cool_bar.h"
#include "lumivane/mainwin/jump_combo.h"
#include "lumivane/mainwin/leap_frog.h"
#include "lumivane/mainwin/idle_lock.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/bus/bus_list.h"
#include "lumivane/mainwin/program_services.h"
#include "lumivane/mainwin/node_commands.h"
#include "lumivane/mainwin/personal_config.h"
#include "lumivane/mainwin/replicator_wizard.h"
#include "lumivane/mainwin/sys_tray.h"
#include "lumivane/mainwin/window_effects.h"
#include "lumivane/foundation/window_messages.h"

#include "lumivane/controls/labels_status.h"
#include "lumivane/forms/bottom_bar.h"
#include "lumivane/forms/task_spreader.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/logins.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation_gui/floating_forms.h"
#include "lumivane/foundation_gui/update_lock.h"
#include "lumivane/model/bus/bus_location.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/tasks/replicator_tasks.h"
#include "lumivane/model/bus/db_login.h"
#include "lumivane/mainwin/inet_update.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/side_bar.h"
#include "platform/db/dataset.h"
#include "platform/gui/guarded.h"
#include "platform/gui/menus.h"
#include "platform/system/instance_channel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QScopeGuard>
#include <QFileInfo>
#include <QTimer>

#include <unistd.h>

namespace {

constexpr int kMsgFileChanged = 50044;
constexpr int kMsgPromptFailed = 50103;
constexpr int kMsgUnknownDropFile = 50122;
constexpr int kMsgReadOnlyNode = 50210;
constexpr int kMsgNoInsertNode = 50211;
const QString kConfigChangedNotice = QStringLiteral("0x806B");

// Waits while the event loop runs.
void Pause(int ms)
{
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
    } while (clock.elapsed() < ms);
}

// The process of that id belongs to the user this program runs for.
bool IsSameUserProcess(qint64 pid)
{
    const QFileInfo info(QStringLiteral("/proc/%1").arg(pid));
    return pid > 0 && info.exists() && info.ownerId() == uint(::getuid());
}

// Appends a record and posts it at once.
void AppendBlank(TDataNode *node)
{
    if (OpenDataSetOf(node)) node->AppendBlank(true);
}

} // namespace

bool TKestrom::event(QEvent *event)
{
    if (IsWindowMessage(int(event->type()))) {
        auto *message = static_cast<TWindowMessageEvent *>(event);
        RunGuarded([&] { HandleWindowMessage(message); });
        return true;
    }
    return TForm::event(event);
}

void TKestrom::HandleWindowMessage(TWindowMessageEvent *message)
{
    const qintptr w = message->WParam;
    const bool interactive = message->LParam == 1;
    TDataNode *node = m_busActions->SelectedNode();
    switch (message->Message()) {
        case wmDropFiles:
            ImportDroppedFiles(dynamic_cast<TDataNode *>(message->Subject), message->Files);
            break;
        case wmConfigChanged:
            ConfigChangedElsewhere();
            break;
        case wmWorkerLogin:
            if (auto *login = dynamic_cast<TDbLoginData *>(message->Subject)) {
                AnswerLoginRequest(*login);
                message->Result = 1;
            }
            break;
        case wmIdleLockDue:
            if (IsMainInstance()) PostLockRequest();
            break;
        case wmIdleExitDue:
            if (IsMainInstance()) IdleExit();
            break;
        case wmLockRequest:
            IdleLock();
            break;
        case wmCommand:
            // Numbers between the actions and the named commands are answered and ignored.
            if (w >= 0 && w <= cmdMaxActionIndex)
                m_busActions->ExecuteIndex(int(w));
            else if (w == cmdLock)
                PostLockRequest();
            else if (w == cmdClose)
                close();
            message->Result = 1;
            break;
        case wmSearchFailed:
            if (w == cmdPrompt) {
                GetPrompter()->Inform({kMsgPromptFailed});
            } else if (w == cmdEdit || w == cmdInsert) {
                if (interactive)
                    m_busActions->ExecuteIndex(w == cmdEdit ? baEdit : baInsert);
                else
                    AppendBlank(node);
            }
            message->Result = 1;
            break;
        case wmSearchFound:
            switch (w) {
                case cmdDoIt:
                    m_busActions->ExecuteIndex(baDoIt);
                    break;
                case cmdApply:
                    m_busActions->ExecuteIndex(baApply);
                    break;
                case cmdEdit:
                    if (interactive)
                        m_busActions->ExecuteIndex(baEdit);
                    else if (OpenDataSetOf(node))
                        node->StartEdit();
                    break;
                case cmdExpand:
                case cmdExpandInsert:
                    if (m_dataTree && m_dataTree->CanExpandRow()) {
                        m_dataTree->ExpandCurrentNode(false);
                        if (w == cmdExpandInsert) {
                            if (interactive)
                                m_busActions->ExecuteIndex(baInsert);
                            else
                                AppendBlank(m_busActions->SelectedNode());
                        }
                    }
                    break;
                default:
                    break;
            }
            message->Result = 1;
            break;
        case wmLeapFrog:
            RunLeapFrog(this);
            break;
        case wmReload:
            ReloadInTwoStages(int(w));
            break;
        case wmFileChanged:
            PromptFileChanged();
            break;
        case wmDeferredClose:
            if (!(m_state & sfClosing) && !IsWaitDialogShown())
                QTimer::singleShot(100, this, [this] { close(); });
            break;
        case wmFormEvent:
            if (w >= 1 && w <= 3) m_mainDataBus->FormEvent(int(w));
            break;
        default:
            // Messages of windows and services this window does not have.
            break;
    }
}

// ---- dropped files -------------------------------------------------------------------------------

void TKestrom::ImportDroppedFiles(TDataNode *node, const QStringList &files)
{
    raise();
    activateWindow();
    update();
    if (!node || files.isEmpty()) return;
    if (node->GetReadOnly()) {
        GetPrompter()->Inform({kMsgReadOnlyNode, node->DisplayLabel()});
        return;
    }
    if (!OpenDataSetOf(node) || !node->CanInsertRecords()) {
        GetPrompter()->Inform({kMsgNoInsertNode, node->DisplayLabel()});
        return;
    }
    const QString ext = QFileInfo(files.first()).suffix().toLower();
    static const QStringList clientFiles{QStringLiteral("xml"), QStringLiteral("cds"),
                                         QStringLiteral("zqc")};
    static const QStringList engineFiles{QStringLiteral("db"), QStringLiteral("dbf"),
                                         QStringLiteral("sql")};
    if (!clientFiles.contains(ext) && !engineFiles.contains(ext)) {
        GetPrompter()->Inform({kMsgUnknownDropFile, files.first()});
        return;
    }
    // The database engine is part of this program, so table and SQL files can always be read.
    TFactoryData data;
    data.TaskClass = TReplicator::StaticClassInfo();
    data.Bus = m_mainDataBus;
    data.Target = node;
    data.Text = files.first();
    RunReplicatorWizard(nullptr, data);
    if (m_taskSpreader) m_taskSpreader->QueueSpread();
}

// ---- reload and the file-changed question --------------------------------------------------------

void TKestrom::ReloadInTwoStages(int stage)
{
    if (stage == 0) {
        // The reload starts only after the messages queued before it.
        // The floating windows of this window go first: they show the bus being reloaded.
        GetZQFormList().ReleaseOwnedForms(this);
        PostWindowMessage(this, wmReload, 1);
        return;
    }
    ReloadBus();
}

void TKestrom::ReloadClick()
{
    if (isVisible()) {
        ShowStateImage(20);
        ShrinkScreenToWindow(this, 8, 10);
    }
    ReloadBus();
}

void TKestrom::ReloadBus()
{
    // The views lose their rows while the bus loads; the control the user was in is the one to
    // go back to afterwards.
    const QPointer<QWidget> active = focusWidget() ? focusWidget() : m_lastFocus.data();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    LockUpdates(this);
    const auto release = qScopeGuard([] {
        UnlockUpdates();
        QApplication::restoreOverrideCursor();
    });
    if (!m_mainDataBus->URL()->FullPath().isEmpty()) {
        // The floating windows of this window showed the bus as it was.
        for (QWidget *form : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (TZQFormList::IsFloating(form) && form->isVisible() && !form->isModal())
                form->hide();
        m_folderBar->hide();
        m_bottomBar->hide();
        m_status->show();
        SetMasterPage(mpgDataTree);
        // The main window's reload closes the buses of the other windows first and opens them
        // again afterwards (also when the reload fails): they share its databases.
        QList<TDatabus *> others;
        TDatabusList *list = IsMainInstance() ? GetDatabusList() : nullptr;
        if (list)
            for (TDatabus *bus : list->Snapshot())
                if (bus != m_mainDataBus && bus->IsOpened() &&
                    dynamic_cast<TKestrom *>(bus->GetForm()))
                    others << bus;
        for (TDatabus *bus : others) bus->Close();
        const auto reopen = qScopeGuard([&] {
            for (TDatabus *bus : others)
                if (list->Contains(bus) && !bus->IsOpened()) bus->Open();
        });
        // The jump combo's rows belong to the bus as it was; the bars are bound again after the
        // reload, also when it fails.
        if (m_jumpCombo) m_jumpCombo->Clear();
        const auto rebind = qScopeGuard([this] { m_busActions->SetCoolBar(m_coolBar); });
        OpenMainBus(true);
    } else {
        m_mainDataBus->RefreshNow();
    }
    RefocusActiveControl(active);
}

void TKestrom::RefocusActiveControl(QWidget *active)
{
    if (!active) active = focusWidget();
    if (!active || !isAncestorOf(active) || !active->isVisible() || !active->isEnabled()) return;
    if (!active->hasFocus()) {
        active->setFocus(Qt::OtherFocusReason);
        if (active->hasFocus()) return;
    }
    // A control that kept the focus (or cannot take it while the window is inactive) enters
    // anew, so that the bus learns its selection again.
    QFocusEvent enter(QEvent::FocusIn, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(active, &enter);
}

bool TKestrom::MayPromptNow() const
{
    return !IsShuttingDown() && !IsProgramLocked() && !IsWaitDialogShown() &&
           !QApplication::activeModalWidget() && !isMinimized() && m_mainDataBus->IsActive() &&
           isVisible() && IsActiveWindow();
}

void TKestrom::PromptFileChanged()
{
    if (!MayPromptNow()) return; // the flag stays: the next idle pass asks again
    m_state &= ~sfFileChanged;
    TBusURL *url = m_mainDataBus->URL();
    if (IsShuttingDown() || !url->FileChanged()) return;
    if (m_mainDataBus->RunFileChangedTask()) return;
    if (GetPrompter()->Confirm({kMsgFileChanged, m_mainDataBus->GetTitle(), url->FullPath()}))
        PostWindowMessage(this, wmReload, 0);
    else
        url->StampFile();
}

// ---- idle lock and exit --------------------------------------------------------------------------

void TKestrom::PostLockRequest()
{
    PostWindowMessage(this, wmLockRequest);
}

void TKestrom::IdleLock()
{
    if (IsProgramLocked()) return;
    if (InfoKioskMode)
        for (QWidget *w : QApplication::topLevelWidgets()) SendWindowMessage(w, wmCancelDialogs);
    const bool mayView = m_mainDataBus->Permission()->View()->IsGranted() || DesignerMode;
    if (!IsInteractive || !mayView || InfoKioskMode) {
        RearmIdleMeter();
        return;
    }
    SetProgramLocked(true);
    if (IsTrayIconShown() && !isVisible()) {
        // The tray asks for the password when it restores the window.
        SetWindowHiddenByIdleLock(true);
        return;
    }
    struct TUnlockAtEnd {
        ~TUnlockAtEnd() { SetProgramLocked(false); }
    } unlockAtEnd;
    Pause(50);
    if (IdleMeterSlots().DisarmLock) IdleMeterSlots().DisarmLock();
    showMinimized();
    if (!isMinimized()) {
        RearmIdleMeter();
        return;
    }
    bool unlocked = false;
    bool confirmed = false;
    do {
        if (DialogServices().Beep) DialogServices().Beep();
        Pause(250);
        QString password;
        confirmed = InputPassword(password, QGuiApplication::applicationDisplayName());
        unlocked = confirmed && CheckUnlockPassword(password);
    } while (confirmed && !unlocked && !IsShuttingDown());
    if (IsShuttingDown()) return;
    if (unlocked) {
        showNormal();
        raise();
        activateWindow();
        RearmIdleMeter();
    } else {
        TerminateProgram(m_mainDataBus);
    }
}

void TKestrom::IdleExit()
{
    if (IsWaitDialogShown()) {
        if (IdleMeterSlots().SetMinimumExitDelay) IdleMeterSlots().SetMinimumExitDelay();
        return;
    }
    if (IsProgramLocked()) {
        // The password dialog closes, and the lock ends the program.
        if (QWidget *dialog = QApplication::activeModalWidget())
            QMetaObject::invokeMethod(
                dialog, [dialog] { dialog->close(); }, Qt::QueuedConnection);
        return;
    }
    TerminateProgram(m_mainDataBus);
}

// ---- tray icon -----------------------------------------------------------------------------------

void TKestrom::UpdateTrayIcon()
{
    if (!m_sysTray) return;
    m_sysTray->SetEnabled(Style()->Options().Contains(bsoTrayIcon));
    m_sysTray->UpdateIcon();
}

bool TKestrom::IsTrayIconShown() const
{
    return m_sysTray && m_sysTray->IsAdded();
}

// ---- other instances -----------------------------------------------------------------------------

void TKestrom::NotifyConfigSaved()
{
    if (m_channel) m_channel->Broadcast(kConfigChangedNotice);
}

void TKestrom::ConfigChangedElsewhere()
{
    // What another instance published is read again; a failure leaves this instance's copy.
    try {
        GetConFile()->SyncShared();
    } catch (...) {}
    if (TInetUpdate *update = TInetUpdate::Of(this)) update->CheckForUpdates();
}

// Accepts only the configuration notice, and only from the same user.
static void ConnectInstanceChannel(TKestrom *window, TInstanceChannel *channel)
{
    QObject::connect(channel, &TInstanceChannel::MessageReceived, window,
                     [window](const QString &message, qint64 pid) {
                         if (!IsSameUserProcess(pid)) return;
                         if (message == kConfigChangedNotice)
                             PostWindowMessage(window, wmConfigChanged);
                         // An update is being installed: this instance closes as the user
                         // would close it.
                         if (message == InstanceCloseNotice())
                             QTimer::singleShot(0, window, [window] { window->close(); });
                     });
}

void TKestrom::SetUpMainInstance()
{
    if (!IsMainInstance()) return;
    m_sysTray = new TSysTray(this);
    m_sysTray->SetName(QStringLiteral("SysTray"));
    m_channel = new TInstanceChannel(ProgramName(), this);
    ConnectInstanceChannel(this, m_channel);
    m_channel->Listen();
    ConFileSavedHook = [this] { NotifyConfigSaved(); };
}

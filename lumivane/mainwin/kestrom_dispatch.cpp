// The main window's answers to its bus: the notification dispatch table, the locator actions
// after a quick search, and the checks and set-up of a freshly loaded bus.
#include "lumivane/designer/bus_editor.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/bus_cool_bar.h"
#include "lumivane/mainwin/head_bar.h"
#include "lumivane/mainwin/jump_combo.h"
#include "lumivane/mainwin/bus_opening.h"
#include "lumivane/mainwin/open_folder.h"
#include "lumivane/mainwin/sub_app_windows.h"
#include "lumivane/tasks/guide_tasks.h"
#include "lumivane/mainwin/device_services.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/mainwin/node_commands.h"
#include "lumivane/mainwin/window_effects.h"
#include "lumivane/model/data/engine_access.h"
#include "lumivane/foundation/window_messages.h"

#include "lumivane/controls/labels_status.h"
#include "lumivane/controls/split_panel.h"
#include "lumivane/forms/bottom_bar.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/vci_view.h"
#include "lumivane/forms/edit_dialog.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/forms/preview_dialog.h"
#include "lumivane/forms/task_spreader.h"
#include "lumivane/foundation_gui/floating_forms.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/node_style.h"
#include "platform/desktop/keyboard_layouts.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/engine_setup.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/tasks/print_task.h"
#include "lumivane/tasks/data_card.h"
#include "lumivane/controls/text_printing.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/script/component_objects.h"
#include "lumivane/script/expression.h"
#include "lumivane/views/date_panel.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/views/side_bar.h"
#include "lumivane/views/view_state.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/scope_guard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStackedWidget>
#include <QToolBar>
#include <QTabBar>
#include <QTimer>

namespace {

// The language driver of a data node's table file; empty for other data (SQL tables hold
// their texts in Unicode and choose no keyboard).
QString TableLanguageDriverOf(TProtoNode *node)
{
    TDataNode *data = node ? node->AsDataNode() : nullptr;
    return data && data->DataSet() ? GetTableLanguageDriver(data->DataSet()) : QString();
}

constexpr int kMsgNotStandalone = 50017;
constexpr int kMsgInstanceLimit = 50065;
constexpr int kMsgNewerVersion = 50401;
} // namespace

void TKestrom::DispatchBusEvent(TDatabus *bus, int code, TObject *subject)
{
    if (m_state & sfDestroying) return;
    const bool own = bus == m_mainDataBus;
    // Before the bus saves, closes or changes its structure the tree's position is kept as the
    // bus's last mark, while the tree still has its rows.
    const int low = code & 0xFF;
    if (m_dataTree && own &&
        (low == bcBeforeSave || low == bcBeforeClose || low == bcStructureChanged))
        m_dataTree->StoreLastMark();
    // The chain refresh and the duplicated node reach the tree from their own cases below.
    if (m_dataTree && own && low != bcBranchChanged && low != bcNodeDuplicated)
        m_dataTree->BusNotification(code, subject);
    auto *node = dynamic_cast<TDataNode *>(subject);
    switch (low) {
        case bcContentReady:
            if (!own) break;
            // A bus whose content was loaded or merged, and whose data is not open yet, is
            // checked and set up once; the bus also reports content changes while it is open.
            if (!m_settingUp && (bus->IsLoading() || !bus->IsOpened()))
                SetUpOpenedBus();
            else
                UpdateCaption();
            break;
        case bcBeforeOpen:
            // The detail views follow no half-opened data.
            if (own) m_detailSource->SetEnabled(false);
            break;
        case bcOpened:
            if (!own) break;
            m_detailSource->SetEnabled(true);
            m_mainSplitPan->setVisible(m_mainDataBus->IsActive());
            SetMasterPage(m_masterPageIndex);
            SetDetailPage(m_detailPageIndex);
            // The engine may have started from its own folder; the program works in its own.
            if (IsMainInstance())
                if (TInstaller *installer = GetInstaller()) installer->RestoreCurrentDir();
            break;
        case bcDesignEntered:
            update();
            ShowBusEditor(bus);
            break;
        case bcShowRecord:
            if (node) ShowRecordDialog(bus, node);
            break;
        case bcNodeRelabelled:
            UpdateDetailBarCaption();
            break;
        case bcBranchChanged:
            if (own && m_dataTree) {
                // While the detail record form is active, the chain is that of its node.
                TObject *chain = subject;
                if (m_detailForm && m_detailForm->Node() && ActiveView() == m_detailForm)
                    chain = m_detailForm->Node();
                m_dataTree->BusNotification(code, chain);
            }
            UpdateDetailBarCaption();
            break;
        case bcRecordPosted:
            if (own) UpdateRecordCount();
            break;
        case bcRowsChanged:
            if (!own) break;
            UpdateRecordCount();
            FocusActiveView();
            break;
        case bcBeforePost:
            if (own && node) ShowStateImage(node->IsInserting() ? 0 : 1);
            break;
        case bcEditStarts:
            if (own) NodeChangedStateImage(node, 1);
            break;
        case bcInsertStarts:
        case bcDuplicateStarts:
            if (own) NodeChangedStateImage(node, 0);
            break;
        case bcBeforeDelete:
            if (own) ShowStateImage(2);
            break;
        case bcFinishEdit:
            // What the grid's editor holds goes into the record before the bus posts it.
            if (own && m_detailGrid) m_detailGrid->PostEditor();
            break;
        case bcBeforeRefresh:
            if (own) {
                if (QWidget *grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
                ShowStateImage(5);
            }
            break;
        case bcSearchStep:
            if (own) ShowStateImage(14);
            break;
        case bcTrayIconChanged:
            UpdateTrayIcon();
            break;
        case bcClosed:
            if (!own) break;
            m_detailBar->SetCaption(QString());
            if (!(m_state & sfClosing) && !m_mainDataBus->IsRebuilding()) m_mainSplitPan->hide();
            break;
        case bcBeforeClose:
            if (!own) break;
            UnbindMasterPage();
            UnbindDetailPage();
            break;
        case bcTerminating:
            // The floating windows this window owns go with the program.
            GetZQFormList().ReleaseOwnedForms(this);
            break;
        case bcAfterDelete:
            // After the notification has returned: the data set finishes its delete first.
            if (own) QTimer::singleShot(0, this, [this] { UpdateRecordCount(); });
            break;
        case bcCachedUpdates:
            m_busActions->UpdateCommitVisibility();
            break;
        case bcFilterChanged:
            if (own && m_mainDataBus->IsActive()) UpdateRecordCount();
            break;
        case bcSearchFailed:
        case bcSearchFound:
            if (own && node) {
                TNodeViewState *state = ViewStateOf(node);
                const bool found = (code & 0xFF) == bcSearchFound;
                if (m_jumpCombo) found ? m_jumpCombo->FlashFound() : m_jumpCombo->FlashNotFound();
                // The search box's text is what was searched for.
                if (m_jumpCombo && m_jumpCombo->hasFocus()) {
                    if (QWidget *view = m_detailGrid) view->setFocus();
                }
                m_busActions->SetSearchEdited(false);
                if (found)
                    CarryOutSearchFound(node, state->LocatorFoundAction, true);
                else
                    CarryOutSearchFailed(node, state->LocatorFailAction,
                                         m_jumpCombo ? m_jumpCombo->text() : QString(), true);
            }
            break;
        case bcReloadRequest:
            if (own) PostWindowMessage(this, wmReload, 0);
            break;
        case bcRefreshRequest:
            if (own) {
                setUpdatesEnabled(false);
                TOnFailure enable([this] { setUpdatesEnabled(true); });
                m_mainDataBus->RefreshNow();
                enable.Dismiss();
                setUpdatesEnabled(true);
            }
            break;
        case bcSaveRequest:
            if (own) {
                SaveBus(true);
                if (isVisible()) FlyThumbnail(this, 30);
            }
            break;
        case bcUpdate:
            if (own) m_coolBar->Animate(true);
            break;
        case bcNodeOffered:
            if (own) CheckStartBreak();
            break;
        case bcSelectionChanged:
            // Nothing while the selected node edits a record.
            if (!own || NodeInEditMode(m_busActions->SelectedNode())) break;
            if (!m_dataTree || !m_dataTree->IsBusy()) {
                m_taskSpreader->QueueSpread();
                UpdateRecordCount();
            }
            // The keyboard follows the node: its own layout (else, for a table file, one for its
            // language driver's code page), the user's for other nodes.
            if (Style()->Keyboard()->AutoChange()) {
                TProtoNode *node = m_busActions->SelectedNode();
                if (!IsPlainDataNode(node))
                    ActivateUserLayout();
                else if (!node->Style()->KeyboardLayout().isEmpty())
                    ActivateLayoutByName(node->Style()->KeyboardLayout());
                else if (const QString driver = TableLanguageDriverOf(node); !driver.isEmpty())
                    ActivateLayoutForCodePage(GetLanguageDriverCodePage(driver));
            }
            break;
        case bcTaskUnlinked:
            if (own) m_taskSpreader->QueueSpread();
            break;
        case bcTaskTitle:
        case bcServiceState:
            if (own) m_taskSpreader->TaskTitleChanged(dynamic_cast<TProTask *>(subject));
            break;
        case bcTaskRunning:
            if (own) HandleSpyInput(this, subject);
            break;
        case bcTaskStarted:
            if (auto *task = dynamic_cast<TProTask *>(subject);
                own && task && task->Options().Contains(toShowStatus)) {
                if (task->Glyph16() && !task->Glyph16()->Empty())
                    ShowStatePicture(task->Glyph16()->Image());
                else
                    ShowStateImage(21);
            }
            break;
        case bcHeadBar:
            if (own && m_headBar && !m_headBar->isHidden()) {
                m_headBar->TrackCurrentNode();
                m_headBar->Refresh();
            }
            break;
        case bcMarksChanged:
            if (m_detailGrid) m_detailGrid->InvalidateMarks();
            if (own && Style()->Status()->ShowRecCount()) UpdateRecordCount();
            break;
        case bcStructureChanged:
            if (!own || !m_dataTree || m_dataTree->IsEmpty()) break;
            m_busActions->UpdateNavigationVisibility();
            m_busActions->UpdateEditVisibility();
            FocusActiveView();
            break;
        case bcActiveControl:
            if (own) MarkActivePanel();
            break;
        case bcStructuresCorrected:
            if (!own) break;
            {
                // The views are bound to the corrected data sets again; the control that had
                // the focus before the correction took it away gets it back.
                const QPointer<QWidget> last = m_lastFocus;
                BindPages();
                if (last && last != QApplication::focusWidget() && last->isVisible() &&
                    last->isEnabled())
                    last->setFocus();
            }
            break;
        case bcTaskRedraw:
            // The windows that show this task's dialog (a look-up's bus) lay out Do It and
            // Apply again.
            for (int i = 0; i < Screen().FormCount(); ++i)
                if (auto *window = dynamic_cast<TKestrom *>(Screen().Forms(i));
                    window && subject && window->MainDataBus() &&
                    window->MainDataBus()->HostNode() == subject)
                    window->RefreshActionsAndBottomBar();
            // So do the wizard dialogs that show this wizard, with its caption.
            for (int i = 0; i < Screen().FormCount(); ++i)
                if (auto *dialog = dynamic_cast<TWizardDlg *>(Screen().Forms(i));
                    dialog && subject && dialog->WizardObject() == subject) {
                    if (auto *wizard = dynamic_cast<TWizard *>(subject))
                        dialog->setWindowTitle(wizard->GetCaption());
                    dialog->RefreshSettings();
                }
            break;
        case bcNodeDuplicated:
            if (own) ShowDuplicatedNode(dynamic_cast<TProtoNode *>(subject));
            break;
        case bcTitleChanged:
            if (own) {
                UpdateCaption();
                UpdateTrayIcon();
            }
            break;
        case bcReadOnlyChanged:
            m_busActions->UpdateEditVisibility();
            break;
        case bcFileChanged:
            if (own) m_state |= sfFileChanged;
            break;
        case bcPrintPreview:
            if (auto *task = dynamic_cast<TPrintTask *>(subject); own && task)
                ExecutePreviewDialog(task);
            break;
        case bcDataCard:
            // A data card prints its report lines on its printer; a node without a print task
            // of its own has the active view print.
            if (auto *card = dynamic_cast<TDataCard *>(subject); own && card)
                PrintTextLines(card->PrinterName(), card->GetMenuCaption(), *card->ReportLines(),
                               nullptr, 0, 0);
            else if (own)
                PrintActiveView();
            break;
        case bcReportReady:
            if (own) PostWindowMessage(this, wmReportReady);
            break;
        case bcNodeBrowser:
            // A node browser: in a window of this program, else its node in a new program.
            if (auto *browser = dynamic_cast<TNodeBrowser *>(subject); own && browser) {
                if (browser->InProcess())
                    RunNodeBrowser(browser);
                else if (TDataNode *shown = browser->GetOwnerNode())
                    OpenNodeInNewWindow(this, shown);
            }
            break;
        case bcHostedLoaded:
            if (auto *browser = dynamic_cast<TNodeBrowser *>(subject); own && browser)
                RefreshNodeBrowser(this, browser);
            break;
        default:
            // 3 new bus, 13 contents destroyed and every code above 55 change nothing; the
            // others reach views, bars and dialogs this window does not have.
            break;
    }
    // The picture navigator follows its bus while its page is the current master page.
    if (own && m_vciView && m_masterPageIndex == mpgVCIView) {
        TDBVCI *vci = m_vciView->Controller();
        if (low == bcRecordPosted) vci->RecordPosted(node);
        if (low == bcBeforeDelete) vci->RecordDeleting(node);
        if (low == bcAfterDelete) vci->RecordDeleted();
        if (low == bcFilterChanged) vci->FilterChanged();
        if (low == bcSelectionChanged) vci->TreeSelectionChanged();
    }
}

int TKestrom::ActivePanel() const
{
    QWidget *focused = QApplication::focusWidget();
    return focused && m_detailFrame && m_detailFrame->isAncestorOf(focused) ? ksfDetail : ksfMaster;
}

void TKestrom::MarkActivePanel()
{
    // The search box, the tool bar and the controls of other windows speak for no panel.
    QWidget *focused = QApplication::focusWidget();
    if (!focused || !isAncestorOf(focused) || (m_coolBar && m_coolBar->isAncestorOf(focused)) ||
        (m_jumpCombo && (focused == m_jumpCombo || m_jumpCombo->isAncestorOf(focused))))
        return;
    if ((m_state & (sfOpening | sfFullScreen | sfSaveQuiet | sfClosing)) ||
        m_mainDataBus->IsRebuilding())
        return;
    const int panel = ActivePanel();
    if (Style()->MainPanel()->ActiveFrame() != panel)
        Style()->MainPanel()->SetActiveFrame(TKestromFrame(panel));
    m_masterBar->SetFocused(panel == ksfMaster);
    m_detailBar->SetFocused(panel == ksfDetail);
}

void TKestrom::RefreshActionsAndBottomBar()
{
    m_busActions->UpdateDoItApply();
    m_bottomBar->ApplyStyle();
    m_bottomBar->ArrangeButtons();
}

void TKestrom::ShowDuplicatedNode(TProtoNode *copy)
{
    // Both panels show, the master side on its first page, where the tree is.
    QWidget *first = m_mainSplitPan->FirstControl();
    QWidget *second = m_mainSplitPan->SecondControl();
    if (first) first->show();
    if (second) second->show();
    m_mainSplitPan->SetWindows(spBoth);
    if (m_masterTabSet->count() > 0 && m_masterTabSet->currentIndex() != 0)
        m_masterTabSet->setCurrentIndex(0);
    if (m_masterPageIndex != mpgDataTree) SetMasterPage(mpgDataTree);
    if (!copy || !m_dataTree) return;
    // The original and its copy are the only children of a folder below the top: the
    // current node's records open.
    TProtoNode *master = copy->MasterNode();
    if (master && !master->IsRootFolder() && master->Children().size() == 2 &&
        m_dataTree->CanExpandRow()) {
        // Expanding moves into the records; the copy is looked for beside the original's row.
        TPolylineNode *original = m_dataTree->GetCurrentItem();
        m_dataTree->ExpandCurrentNode(false);
        if (original && m_dataTree->GetCurrentItem() != original)
            m_dataTree->SetSelectedItem(original->GetIndex());
    }
    m_dataTree->BusNotification(bcNodeDuplicated, copy);
}

// ---- locator actions -----------------------------------------------------------------------------

void TKestrom::CarryOutSearchFailed(TDataNode *node, int sfAction, const QString &text,
                                    bool interactive)
{
    if (!node || sfAction <= 0) return;
    const qintptr how = interactive ? 1 : 0;
    if (sfAction == 1) {
        PostWindowMessage(this, wmSearchFailed, cmdPrompt, how);
        return;
    }
    TDataSet *ds = OpenDataSetOf(node);
    if (!ds) return;
    if (ds->State() == dsBrowse) {
        PostWindowMessage(this, wmSearchFailed, sfAction == 2 ? cmdInsert : cmdEdit, how);
    } else if (ds->State() == dsEdit || ds->State() == dsInsert) {
        // The record being edited takes the searched text; nothing more is done.
        TNodeViewState *state = ViewStateOf(node);
        if (TField *field = state ? state->CurrentField() : nullptr) field->SetAsString(text);
    }
}

void TKestrom::CarryOutSearchFound(TDataNode *node, int ssAction, bool interactive)
{
    if (!node || ssAction <= 0 || ssAction > 5) return;
    PostWindowMessage(this, wmSearchFound, cmdDoIt + ssAction - 1, interactive ? 1 : 0);
}

// ---- script members of the window's controls -----------------------------------------------------

void TKestrom::GlueMethod(TObject *target, const TExpression &member, const Variant &value)
{
    if (target == this) {
        if (member.NameIs(QStringLiteral("masterpage")))
            m_masterTabSet->setCurrentIndex(value.AsInteger());
        else if (member.NameIs(QStringLiteral("detailpage")))
            m_detailTabSet->setCurrentIndex(value.AsInteger());
    } else if (target == m_detailGrid && member.NameIs(QStringLiteral("selectedfield"))) {
        // The value is the script handle of a field; anything else is refused.
        auto *field = dynamic_cast<TField *>(
            PlatformObjectOfValue(TScriptValue::ObjectRef(value.AsInteger())));
        if (!field) throw EScriptError(QStringLiteral("selectedfield takes a field"));
        for (int i = 0; i < m_detailGrid->FieldCount(); ++i)
            if (m_detailGrid->Fields(i) == field) m_detailGrid->SetSelectedIndex(i);
    }
}

Variant TKestrom::GlueFunction(TObject *target, const TExpression &member)
{
    if (target == this) {
        if (member.NameIs(QStringLiteral("selectmaster")) ||
            member.NameIs(QStringLiteral("selectdetail"))) {
            QStackedWidget *frame =
                member.NameIs(QStringLiteral("selectmaster")) ? m_masterFrame : m_detailFrame;
            if (QWidget *view = frame->currentWidget()) view->setFocus();
            QCoreApplication::processEvents();
        } else if (member.NameIs(QStringLiteral("masterpage"))) {
            return Variant(m_masterTabSet->currentIndex());
        } else if (member.NameIs(QStringLiteral("detailpage"))) {
            return Variant(m_detailTabSet->currentIndex());
        } else if (member.NameIs(QStringLiteral("SearchText"))) {
            return Variant(m_jumpCombo ? m_jumpCombo->text() : QString());
        }
    } else if (target == m_dataTree) {
        if (member.NameIs(QStringLiteral("expand")) && m_dataTree->CanExpandRow())
            m_dataTree->ExpandCurrentNode(false);
        if (member.NameIs(QStringLiteral("findfolder"))) {
            // The first argument lists the captions of the rows from the top down.
            QStringList captions;
            if (member.ArgCount() > 0) {
                TScriptValue path;
                member.Child(0)->Evaluate(path);
                if (path.IsArray())
                    for (const TScriptValue &caption : path.Items()) captions << caption.AsString();
                else if (!path.AsString().isEmpty())
                    captions << path.AsString();
            }
            return Variant(!captions.isEmpty() && m_dataTree->GoToPath(captions));
        }
    } else if (target == m_detailGrid) {
        TMonoGrid *grid = m_detailGrid;
        const int before = grid->SelectedIndex();
        auto moveTo = [&](int index) {
            if (index >= 0 && index < grid->FieldCount()) grid->SetSelectedIndex(index);
            return Variant(grid->SelectedIndex() != before);
        };
        if (member.NameIs(QStringLiteral("scrollinview")))
            grid->ScrollToSelectedColumn();
        else if (member.NameIs(QStringLiteral("firstcolumn")))
            return moveTo(0);
        else if (member.NameIs(QStringLiteral("lastcolumn")))
            return moveTo(grid->FieldCount() - 1);
        else if (member.NameIs(QStringLiteral("nextcolumn")))
            return moveTo(before + 1);
        else if (member.NameIs(QStringLiteral("prevcolumn")))
            return moveTo(before - 1);
        else if (member.NameIs(QStringLiteral("selectedfield"))) {
            // The field's script handle, never its address.
            TScriptObject *object = ScriptObjectOf(grid->SelectedField());
            return Variant(object ? int(object->Handle()) : 0);
        }
    }
    return Variant(true);
}

// ---- opening checks and set-up -------------------------------------------------------------------

bool TKestrom::CheckBusOpenable(const QString &programVersion)
{
    TDatabus *bus = m_mainDataBus;
    if (!BusVersionSupported(bus->URL()->Version(), programVersion)) {
        GetPrompter()->Inform(
            {kMsgNewerVersion, bus->URL()->FullPath(), ProgramName(), bus->URL()->Version()});
        return false;
    }
    if (bus->InstanceLimitExceeded()) {
        GetPrompter()->Inform({kMsgInstanceLimit, bus->GetTitle(),
                               QString::number(bus->Permission()->MaxInstance())});
        return false;
    }
    return true;
}

void TKestrom::RefuseBus()
{
    // Only the first bus of a program that has no other window ends the program; a refused bus
    // in another window, or on a reload, closes that window.
    bool otherWindow = false;
    for (int i = 0; i < Screen().FormCount(); ++i) {
        auto *form = dynamic_cast<TKestrom *>(Screen().Forms(i));
        if (form && form != this && form->isVisible()) otherWindow = true;
    }
    if (IsMainInstance() && !m_activated && !otherWindow) TerminateProgram(m_mainDataBus);
    m_state |= sfRefused;
    if (m_mainDataBus->IsOpened()) m_mainDataBus->Close();
    m_mainDataBus->ClearContents();
    QTimer::singleShot(0, this, [this] { close(); });
}

bool TKestrom::SetUpOpenedBus()
{
    TDatabus *bus = m_mainDataBus;
    // The set-up runs once for a load; what it does may report the content again.
    TRestore<bool> running(m_settingUp);
    m_settingUp = true;
    m_busSetUp = true;
    if (!CheckBusOpenable(VersionText()) || !LoginToBus(bus)) {
        RefuseBus();
        return false;
    }
    if (IsMainInstance() && !bus->Permission()->Standalone() && !DesignerMode) {
        GetPrompter()->Inform({kMsgNotStandalone, bus->GetTitle()});
        RefuseBus();
        return false;
    }
    // The splash shows while the data opens; it steps once per opened node.
    ShowStartSplash();
    m_busActions->UpdateNavigationVisibility();
    m_busActions->UpdateDoItApply();
    m_busActions->UpdateEditVisibility();
    m_busActions->UpdateRefreshVisibility();
    m_busActions->UpdateSearchVisibility();
    ApplyWorkStyle();
    if (!isVisible() && Floating() && !ApplyDialogPlacement(Style()->Window(), this)) {
        if (Style()->Window()->Position() == fpMaximized)
            setWindowState(windowState() | Qt::WindowMaximized);
        else if (Style()->Window()->Position() == fpMinimized)
            setWindowState(windowState() | Qt::WindowMinimized);
    }
    m_dataTree->setAcceptDrops(bus->Permission()->Extend()->IsGranted());
    if (Style()->Keyboard()->Initialize()) ActivateUserLayout();
    // The tray icon follows the style however the rest ends.
    TOnFailure tray([this] {
        if (!IsShuttingDown()) UpdateTrayIcon();
    });
    MakeDatePanel()->LoadCalendarStyles(bus);
    ApplyAliasSwitch(bus, SwitchValue(QStringLiteral("als")));
    const bool mayOpen = !(DesignerMode && InactiveMode && IsMainInstance());
    if (mayOpen) {
        bus->Open();
    } else {
        m_dataTree->Reload();
        m_mainSplitPan->setVisible(bus->IsActive());
    }
    UpdateCaption();
    tray.Dismiss();
    if (!IsShuttingDown()) UpdateTrayIcon();
    return true;
}

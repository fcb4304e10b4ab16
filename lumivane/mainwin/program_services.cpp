#include "lumivane/forms/cd_burner.h"
#include "lumivane/forms/form_menus.h"
#include "lumivane/forms/object_site.h"
#include "lumivane/mainwin/program_services.h"
#include "lumivane/mainwin/device_services.h"

#include "lumivane/controls/cell_drawing.h"
#include "lumivane/controls/kbd_menu.h"
#include "lumivane/controls/print_preview.h"
#include "lumivane/controls/prompt_dialog.h"
#include "lumivane/controls/replacer.h"
#include "lumivane/controls/splash_form.h"
#include "lumivane/controls/uh_form.h"
#include "lumivane/designer/bus_editor.h"
#include "lumivane/designer/bus_file_threads.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/designer/bus_tree.h"
#include "lumivane/designer/designer_hooks.h"
#include "lumivane/designer/detail_binder.h"
#include "lumivane/designer/field_view.h"
#include "lumivane/designer/field_view_commands.h"
#include "lumivane/designer/object_factories.h"
#include "lumivane/designer/prop_inspector.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/designer/open_table_dialog.h"
#include "lumivane/designer/prop_inputs.h"
#include "lumivane/designer/prop_pages.h"
#include "lumivane/mainwin/jump_combo.h"
#include "lumivane/foundation/desk_manager.h"
#include "lumivane/forms/picture_dialog.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/foundation/key_pipe.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation_gui/gui_exceptions.h"
#include "lumivane/foundation_gui/keystroke_guard.h"
#include "lumivane/foundation_gui/kiosk_lock.h"
#include "lumivane/foundation_gui/plain_dialogs.h"
#include "lumivane/foundation_gui/wait_dialog.h"
#include "lumivane/integration/http_agent.h"
#include "lumivane/integration/mail_sender.h"
#include "lumivane/integration/serial/serial_services.h"
#include "lumivane/integration/value_speller.h"
#include "lumivane/messaging/messengers.h"
#include "lumivane/spelling_gui/word_speller.h"
#include "lumivane/office/file_exports.h"
#include "lumivane/office/office_services.h"
#include "lumivane/mainwin/personal_config.h"
#include "lumivane/mainwin/save_as_export.h"
#include "lumivane/mainwin/script_services.h"
#include "lumivane/mainwin/startup.h"
#include "lumivane/model/bus/config_man.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/views/task_box.h"
#include "lumivane/views/tree_drop.h"
#include "lumivane/model/data/engine_setup.h"
#include "lumivane/model/data/vso_field.h"
#include "lumivane/model/settings/services.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/script/data_services.h"
#include "lumivane/script_gui/print_preview_members.h"
#include "lumivane/tasks/print_task.h"
#include "lumivane/script_gui/script_dialog.h"
#include "lumivane/script_gui/script_gui.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/tasks/script_host.h"
#include "lumivane/mainwin/support_request.h"
#include "platform/classes/type_info.h"
#include "platform/desktop/desktop_backend.h"

#include <functional>
#include <type_traits>

namespace {

QStringList &Unbuilt()
{
    static QStringList names;
    return names;
}

// Fills an empty slot with one that tells the user the part is not there; the slot answers as
// a cancelled dialog or a missing service would.
template <typename R, typename... A>
void Placeholder(std::function<R(A...)> &slot, const QString &name, const QString &what)
{
    if (slot) return;
    if (!Unbuilt().contains(name)) Unbuilt() << name;
    slot = [what](A...) -> R {
        ShowNotAvailable(what);
        if constexpr (!std::is_void_v<R>) return R{};
    };
}

void FillUnbuiltSlots()
{
    TDialogServiceSlots &dialogs = DialogServices();
    Placeholder(dialogs.CreateDesktopShortcut, QStringLiteral("CreateDesktopShortcut"),
                QStringLiteral("Create Shortcut"));
    Placeholder(dialogs.CreateStartMenuShortcut, QStringLiteral("CreateStartMenuShortcut"),
                QStringLiteral("Add to Start Menu"));
    Placeholder(TKBDMenu::SettingsDialog(), QStringLiteral("KBDAdapter"),
                QStringLiteral("The keyboard layout settings"));
    Placeholder(dialogs.CreatePictureDialog, QStringLiteral("CreatePictureDialog"),
                QStringLiteral("The picture dialog"));

    TIntegrationServiceSlots &integration = IntegrationServices();
    Placeholder(integration.StartExcelFileExport, QStringLiteral("StartExcelFileExport"),
                QStringLiteral("Export to a spreadsheet file"));
    Placeholder(integration.StartExcelTableExport, QStringLiteral("StartExcelTableExport"),
                QStringLiteral("Export to a spreadsheet"));
    Placeholder(integration.StartHTMLFileExport, QStringLiteral("StartHTMLFileExport"),
                QStringLiteral("Export to an HTML file"));
    Placeholder(integration.StartRowByRowTransfer, QStringLiteral("StartRowByRowTransfer"),
                QStringLiteral("Row-by-row transfer"));
    Placeholder(integration.StartSQLDMLExport, QStringLiteral("StartSQLDMLExport"),
                QStringLiteral("Export as SQL statements"));
    Placeholder(integration.StartTestDataGenerator, QStringLiteral("StartTestDataGenerator"),
                QStringLiteral("The test data generator"));
    Placeholder(integration.StartTextFileExport, QStringLiteral("StartTextFileExport"),
                QStringLiteral("Export to a text file"));
    Placeholder(integration.CreateDevSpy, QStringLiteral("CreateDevSpy"),
                QStringLiteral("The development spy"));
    Placeholder(integration.CreateValueSpeller, QStringLiteral("CreateValueSpeller"),
                QStringLiteral("Spelling values in words"));

    Placeholder(BurnFolderHook, QStringLiteral("BurnFolderHook"),
                QStringLiteral("Burning a folder to disc"));
    Placeholder(FeedbackHook, QStringLiteral("FeedbackHook"),
                QStringLiteral("The support request"));
    Placeholder(TextHeapHook, QStringLiteral("TextHeapHook"), QStringLiteral("Text Templates"));
    Placeholder(OpenBusFileHook, QStringLiteral("OpenBusFileHook"),
                QStringLiteral("Opening a data bus from a script"));
    Placeholder(InputLatchLockHook, QStringLiteral("InputLatchLockHook"),
                QStringLiteral("The latch lock"));
    Placeholder(InputLatchUnlockHook, QStringLiteral("InputLatchUnlockHook"),
                QStringLiteral("The latch lock"));
    Placeholder(TextBetweenWordsHook, QStringLiteral("TextBetweenWordsHook"),
                QStringLiteral("The word tokenizer"));
    if (!FindWordTokenHook) {
        Unbuilt() << QStringLiteral("FindWordTokenHook");
        FindWordTokenHook = [](const QString &, const QString &, bool) {
            ShowNotAvailable(QStringLiteral("The word tokenizer"));
            return -1; // not found
        };
    }
}

} // namespace

void ShowNotAvailable(const QString &what)
{
    GetPrompter()->InformText(what + QStringLiteral(" is not available in this version."));
}

QStringList UnbuiltSlotNames()
{
    return Unbuilt();
}

void InstallProgramServices()
{
    // The program's own message dialog and the mini help, then the plain error box, beep,
    // password input and modal wait.
    InstallPromptDialog();
    InstallSplashServices();
    // The property dialogs ask for passwords and one-line texts before the plain stand-ins.
    InstallPropertyDialogs();
    TJumpCombo::LocatorDialog() = EditSearchSettings;
    InstallWidgetServices();
    InstallCellDrawingServices();
    InstallKeyStateTracker();
    // A server's rows stepped through with an arrow key held do not redraw the tools per row.
    ArrowKeyHeldHook = IsUpDownArrowDown;
    InstallKeystrokeGuard();
    // Errors of the windows are shown; the main window hands them to its bus while it runs.
    InstallGuiExceptionReport();
    ShowShellHook = ShowShell;
    InstallDataServiceObjects();
    InstallScriptGui();
    InstallPrintPreviewScript();
    // The script editor: for a task's script property, and for F12 held at a task's start.
    InstallScriptEditor();
    ProxySlots().EditScript = EditTaskScript;
    ProxySlots().ListScriptLanguages = [](TStrings &list) {
        TActiveScriptSite::ScriptLanguages(list);
    };
    // A print task without preview hears of the direct-print preview's new pages.
    DirectPrintNewPageSlot() = [](std::function<void()> onNewPage) {
        GetPrintPreview()->OnNewPage = std::move(onNewPage);
    };
    InstallTableChoice();
    InstallBusFileThreads();
    InstallBusTreeServices();
    // The data tree's drop menu arranges drag tasks with the factory's wizard.
    TTreeRecordDrop::ArrangeTasksHook = [](TDatabus *bus, TDataNode *target) {
        TFactoryData data;
        data.TaskClass = GetClass(QStringLiteral("TDragTask"));
        data.Bus = bus;
        data.Target = target;
        return data.TaskClass && GetTaskFactory()->RunWizard(data);
    };
    // The field list dialog and the detail binding wizard for the property editors and the
    // navigator.
    InstallFieldDialogs();
    // The bus editor: its active state rests the main window's bus actions.
    InstallBusEditorServices();
    BusEditorActiveHook = IsBusEditorActive;
    InstallMiniHelp();
    InstallReplacer();
    InstallCDBurner();
    DialogServices().PopupKeyboardMenu = PopupKeyboardMenuAt;
    // A record form's Send makes a work flow for its node.
    TDutyFormMenu::SendWorkFlow = SendNodeAsWorkFlow;
    InstallPictureDialog();
    InstallInternetServices();
    InstallOfficeServices();
    InstallClipboardCopyService();
    InstallSerialServices();
    InstallValueSpeller();
    // Spelled-value fields read their language descriptions from the configuration.
    TVSOField::DescriptionLookup() = [](const QString &section, const QString &key) {
        return ConfigMan ? ConfigMan->ReadValue(key, section, QString()) : QString();
    };
    RegisterMessagingTasks();
    // The support request: the message dialog's and the wizards' "Report Error".
    InstallSupportRequest();
    InstallSpellingServices();
    InstallDeviceServices();
    InstallScriptServiceObjects();
    // The property inspector, and the wizards' cache rule from the personal configuration.
    InstallPropInspector();
    TObjectSite::ShowInInspector = [](TObjectSite *, TFieldExt *ext) {
        if (PropInspectorHook) PropInspectorHook(ext);
    };
    // The bus editor makes and edits tasks through the task factory.
    BusEditorSlots().EditTask = [](TDatabus *bus, TComponent *target, TClass taskClass,
                                   TProTask *existing) -> TProTask * {
        TProTask *task = nullptr;
        return GetTaskFactory()->EditTask(bus, dynamic_cast<TProtoNode *>(target), task, taskClass,
                                          existing)
                   ? task
                   : nullptr;
    };
    // The bus editor's field pane: the navigator's node's fields, their Visible flags as check
    // boxes, the editor's task box showing the selected field's tasks.
    BusEditorSlots().CreateFieldView = [](QWidget *parent) -> TStrView * {
        auto *view = new TFieldView(parent);
        view->FreeObjects = true;
        view->DelQuery = true;
        view->ReadOnly = false;
        view->ManualSort = true;
        view->SetMultiSelect(true);
        view->setHeaderHidden(true);
        view->setEditTriggers(QAbstractItemView::EditKeyPressed);
        view->SetCheckProperty(QStringLiteral("Visible"));
        // Its pop-up menu: the field commands and the editor's own two.
        auto *actions = new TFieldViewActions(view);
        actions->setParent(view);
        actions->AddEditorActions();
        view->SetActions(actions);
        return view;
    };
    BusEditorSlots().ShowNodeFields = [](TStrView *view, TComponent *node) {
        auto *fields = dynamic_cast<TFieldView *>(view);
        if (!fields) return;
        if (!fields->LinkedTaskBox())
            fields->SetLinkedTaskBox(
                fields->window()->findChild<TTaskBox *>(QStringLiteral("TaskList")));
        auto *proto = dynamic_cast<TProtoNode *>(node);
        fields->SetNode(proto ? proto->AsDataNode() : nullptr);
    };
    BusEditorSlots().AddField = [](TStrView *view) {
        if (auto *fields = dynamic_cast<TFieldView *>(view)) fields->Add();
    };
    TWizardDlg::CanCacheFormHook() = [](QWidget *form) {
        auto *window = dynamic_cast<TForm *>(form);
        return window && GetConFile()->CanCacheForm(window);
    };
    FillUnbuiltSlots();
    // The engine's default session is prepared when it first opens: the private folder of this
    // instance and the engine configuration with the aliases the installer wrote.
    CreateInstaller();
}

void FreeProgramServices()
{
    FreePrintPreview();
    FreePropInspector();
    FreeFieldFactory();
    FreeTaskFactory();
    TWizardDlg::CanCacheFormHook() = nullptr;
    FreeApplicationObject();
    FreeConFile();
    FreeInstaller();
    FreeAntiLogger();
    FreeDeskManager();
    FreeInternetServices();
    ReplaceDesktopBackEnd(nullptr);
}

/*
 * Shows what guide tasks ask for: a handbook's look-up, the next node of an edit guide and the
 * pages of a wizard. InstallGuideHandlers connects a window's bus events to these functions and
 * registers the wizard that makes and edits handbook tasks. A local handbook is shown in a record
 * dialog over its own node; another one on a wizard page gets a secondary window, whose bus the
 * task points to through SetHandbookBus. That pointer has to be cleared before the window is
 * deleted.
 */
#include "lumivane/mainwin/guide_windows.h"

#include "lumivane/designer/field_map_dialog.h"
#include "lumivane/designer/object_factories.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/edit_dialog.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/proc_monitors.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/mainwin/personal_config.h"
#include "lumivane/mainwin/sub_app_windows.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_copies.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/tasks/guide_tasks.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/grid_base.h"
#include "lumivane/views/mono_grid.h"
#include "platform/db/dataset.h"
#include "platform/gui/forms.h"
#include "platform/rtl/scope_guard.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>

TKestrom *NewTaskWindow(TProTask *task, TComponent *owner)
{
    // QWidget::repaint paints at once, so the active form is up to date before the new window is
    // built.
    if (TForm *active = Screen().ActiveForm()) active->repaint();
    auto *window = new TKestrom(owner ? owner : DialogOwnerForm(), true);
    window->setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    TDatabus *bus = window->MainDataBus();
    // The new window's bus is tied to the task's bus as its parent and to the task as its host
    // node; callers set the path and open it afterwards.
    bus->SetParentBus(task->Bus());
    bus->SetHostNode(task);
    return window;
}

QString WindowPath(TURLTask *task)
{
    return task->IsWebURL() ? task->WebAddress() : task->GetLocalFile();
}

namespace {

constexpr int kMsgMapPage = 50108;

/// The look-up window of a page: a secondary window over the handbook's bus, owned by owner.
TKestrom *NewHandbookWindow(TComponent *owner, THandbook *book)
{
    TKestrom *window = NewTaskWindow(book, owner);
    // On an error the task's bus pointer is cleared first and the window deleted second, so the
    // task does not keep a bus that dies with the window. Dismiss hands the finished window to the
    // caller.
    TOnFailure drop([&] {
        book->SetHandbookBus(nullptr);
        delete window;
    });
    window->MainDataBus()->URL()->SetFullPath(WindowPath(book));
    book->SetHandbookBus(window->MainDataBus());
    drop.Dismiss();
    return window;
}

/// The record dialog of a local handbook over the node it runs for, showing its FieldList.
TEditDialog *NewHandbookEditDialog(QWidget *owner, THandbook *book)
{
    auto *dialog = new TEditDialog(owner);
    TOnFailure drop([&] { delete dialog; });
    dialog->SetDatabus(book->Bus());
    // The task's field list picks the fields of the form and is set before the node is.
    const QStringList fields = book->FieldList()->ToStringList();
    dialog->DutyForm()->SetFieldNames(fields);
    dialog->OnFormEvent = [book](int kind) { book->Dialog()->FireFormEvent(kind, book); };
    dialog->SetNode(book->GetDataNode());
    // A local handbook works on the bus it belongs to, so it gets no separate look-up bus;
    // Synchronize runs after that and after the dialog has its node.
    book->SetHandbookBus(nullptr);
    book->Synchronize();
    drop.Dismiss();
    return dialog;
}

/// The title of a wizard page: the handbook's tip, else its dialog caption, else its title,
/// else the fallback.
QString PageTitle(THandbook *book, const QString &fallback)
{
    if (!book->Tip().isEmpty()) return book->Tip();
    if (!book->Dialog()->Caption().isEmpty()) return book->Dialog()->Caption();
    const QString title = book->GetTitle();
    return title.isEmpty() ? fallback : title;
}

} // namespace

// ---- Look-up ------------------------------------------------------------------------------------

bool RunHandbookEditDialog(THandbook *book)
{
    // False means that no dialog was shown. After a dialog the result is true even when the user
    // cancelled; the choice itself is in RunResult.
    if (!book || !book->IsLocal() || !book->GetDataNode()) return false;
    ShowHourglass();
    std::unique_ptr<TEditDialog> dialog;
    {
        // The wait cursor covers the building of the dialog only and is restored before exec().
        const auto cursor = qScopeGuard([] { RestoreCursor(); });
        dialog.reset(NewHandbookEditDialog(QApplication::activeWindow(), book));
    }
    dialog->setWindowTitle(book->GetCaption());
    dialog->actDoIt->setVisible(book->CanDoIt());
    // Automatic alignment is used only when ApplyDialogPlacement reports that no placement was
    // applied, so it does not override one that was.
    dialog->SetAutoAlign(!ApplyDialogPlacement(book->Dialog(), dialog.get()));
    dialog->SetApplyAllowed(false);
    const int result = dialog->exec();
    book->SetRunResult(result == QDialog::Accepted ? mrOk : mrCancel);
    // The placement is saved while the dialog still exists, after a cancel too; the dialog is then
    // destroyed before Apply runs.
    SaveDialogPlacement(book->Dialog(), dialog.get());
    dialog.reset();
    // The record is in; the task's own row steps run over it.
    if (book->RunResult() == mrOk) {
        book->Apply();
        // Set again so that the run ends as mrOk whatever Apply left in the result.
        book->SetRunResult(mrOk);
    }
    return true;
}

// ---- Edit guide ---------------------------------------------------------------------------------

void NeedNextNode(TKestrom *window, TEditGuide *guide)
{
    if (!window || !guide) return;
    TDataTree *tree = window->DataTree();
    TDatabus *bus = window->MainDataBus();
    TDataNode *node = guide->GetDataNode();
    TDataNode *target = guide->TargetNode();
    if (!tree) return;
    // Going to the step, a node with exactly one visible child is expanded, otherwise the target
    // is located, with its record if the guide says so. Going back, the parent row is selected
    // when the target is a direct detail of the node, else the node itself is located.
    if (guide->GoToStep()) {
        if (node && node->VisibleChildList().size() == 1)
            tree->ExpandCurrentNode(bus->IsDetailSelected());
        else if (target)
            tree->LocateNode(target, guide->WithRecord());
    } else if (node) {
        if (target && target->MasterNode() == node)
            tree->SelectParentRow();
        else
            tree->LocateNode(node, false);
    }
    // A step shown in a grid that edits in place goes on there.
    if (target && bus->SelectedNode() == target)
        if (auto *grid = dynamic_cast<TMonoGrid *>(bus->GetActiveControl());
            grid && GridEditingEnabled(grid))
            guide->Suspend();
}

// ---- Wizard -------------------------------------------------------------------------------------

void NeedWizard(TKestrom *window, TWizard *wizard)
{
    if (!wizard) return;
    if (TForm *active = Screen().ActiveForm()) active->repaint();
    auto *dialog = new TWizardDlg(DialogOwnerForm());
    TWizardDlg *form = dialog;
    // The sub-windows are owned by the dialog and go with it, so each page first lets go of its
    // look-up bus. The guard does this also when building a page throws.
    const auto free = qScopeGuard([&] {
        for (THandbook *page : wizard->Pages()) page->SetHandbookBus(nullptr);
        FreeFormSafely(form);
    });
    dialog->SetWizard(wizard);
    dialog->SetSettings(wizard->Dialog());
    // These callbacks keep the plain wizard pointer, so the task has to live until the modal run
    // below has returned.
    TWizardTaskSlots answers;
    answers.CanDoIt = [wizard] { return wizard->CanDoIt(); };
    answers.CanApply = [wizard] { return wizard->CanApply(); };
    answers.BannerText = [wizard] { return wizard->BannerText(); };
    answers.Reset = [wizard] { wizard->Reset(); };
    answers.FireFormEvent = [wizard](int kind) { wizard->Dialog()->FireFormEvent(kind, wizard); };
    dialog->SetWizardTask(answers);
    dialog->OnPageChanged = [wizard](int index) { wizard->PageChanged(index); };
    dialog->OnDoIt = [wizard] { wizard->Commit(); };
    const QList<THandbook *> pages = wizard->Pages();
    for (THandbook *page : pages) {
        // A local page gets a record dialog, titled after its node when it has no title of its
        // own. NewHandbookEditDialog has already synchronized it, unlike the sub-window below,
        // which is synchronized once its bus is open.
        if (page->IsLocal()) {
            TEditDialog *edit = NewHandbookEditDialog(dialog, page);
            TDataNode *node = page->GetDataNode();
            dialog->AddPage(edit, PageTitle(page, node ? node->DisplayLabel() : QString()));
            continue;
        }
        TKestrom *sub = NewHandbookWindow(dialog, page);
        // A look-up whose bus does not open gets no page, and the wizard goes on with the others.
        if (!sub->OpenMainBus(false)) continue;
        dialog->AddPage(sub, PageTitle(page, sub->MainDataBus()->GetTitle()));
        page->Synchronize();
    }
    dialog->setWindowTitle(wizard->GetCaption());
    const int result = dialog->ShowModalWizard();
    wizard->SetRunResult(result);
    // The window comes back to the front after the dialog; it may be null.
    if (window) window->activateWindow();
}

// ---- Handbook wizard ----------------------------------------------------------------------------

bool RunHandbookWizard(void *, TFactoryData &data)
{
    // No task in data means a new one, made of the given class or of THandbook when none is named.
    const bool isNew = !data.Task;
    if (isNew)
        data.Task = NewFactoryTask(data.TaskClass ? data.TaskClass : THandbook::StaticClassInfo(),
                                   data.Bus);
    auto *book = dynamic_cast<THandbook *>(data.Task);
    if (!book) return false;
    bool kept = false;
    // A new task is deleted and data.Task set to null unless the wizard was confirmed, so the
    // caller does not hold a dead pointer; a task passed in for editing is left in place.
    const auto guard = qScopeGuard([&] {
        if (isNew && !kept) {
            delete data.Task;
            data.Task = nullptr;
        }
    });
    auto *wizard = new TWizardDlg(DialogOwnerForm());
    TWizardDlg *form = wizard;
    // Declared after guard and so run before it: the form, whose pages work on the task, goes
    // before the task may be deleted.
    const auto free = qScopeGuard([&] { FreeFormSafely(form); });
    wizard->SetCaption(!book->Dialog()->Caption().isEmpty()
                           ? book->Dialog()->Caption()
                           : TaskWizardCaption(book->ClassType(), isNew));
    AddTaskPropsPage(wizard, book, nullptr);
    // The map between the fields of the node the task serves and the look-up's first table; the
    // look-up bus is read when the map page shows, after the URL page was filled.
    auto *map = new TFieldMapDlg(wizard);
    TFieldGrid *grid = map->FieldGrid();
    // Without a target data node the grid gets no target fields, and the new task is not linked to
    // a tool menu at the end.
    TDataNode *target = data.Target ? data.Target->AsDataNode() : nullptr;
    if (target) {
        target->Open();
        grid->SetTarget(target->DataSet());
    }
    std::unique_ptr<TDatabus> lookup;
    // Runs when the map page shows. A local handbook needs no look-up bus, and a path equal to
    // that of the bus in hand returns early, so paging back and forth neither reads the bus again
    // nor loads the map over changes made in the grid.
    const auto showMap = [&] {
        if (book->IsLocal()) return;
        const QString path = book->IsWebURL() ? book->WebAddress() : book->GetLocalFile();
        if (lookup && lookup->URL()->FullPath() == path) return;
        lookup.reset(TDatabus::CreateNamed(nullptr));
        lookup->URL()->SetFullPath(path);
        // The bus is read for its fields only: its load task does not run.
        const bool inactive = InactiveMode;
        InactiveMode = true;
        const auto restore = qScopeGuard([inactive] { InactiveMode = inactive; });
        if (!lookup->ReloadNow(false)) return;
        TDataNode *first = lookup->GetFirstDataNode();
        if (!first) return;
        first->Open();
        grid->SetSource(first->DataSet());
        // The map is loaded into the grid after its source is set.
        grid->LoadMap(*book->FieldMap());
    };
    map->SetFieldMap(book->FieldMap());
    wizard->AddPage(map, WizardMessageText(kMsgMapPage), showMap, [map] { map->StoreFieldMap(); });
    if (wizard->ShowModalWizard() != mrOk) return false;
    kept = true;
    // Only a new task is linked; editing one that exists does not add a second link.
    if (isNew && target) LinkToToolMenu(target, book);
    return true;
}

// ---- Wiring -------------------------------------------------------------------------------------

void InstallGuideHandlers(TKestrom *window)
{
    // Each handler casts the sender to the task class it serves; a sender of another class becomes
    // null, which the handlers answer by doing nothing.
    TDatabus *bus = window->MainDataBus();
    bus->OnNeedHandBook = [](TObject *sender) {
        auto *book = dynamic_cast<THandbook *>(sender);
        if (!book) return;
        if (book->IsLocal())
            RunHandbookEditDialog(book);
        else
            RunHandbookWindow(book);
    };
    bus->OnNeedNextNode = [window](TObject *sender) {
        NeedNextNode(window, dynamic_cast<TEditGuide *>(sender));
    };
    bus->OnNeedWizard = [window](TObject *sender) {
        NeedWizard(window, dynamic_cast<TWizard *>(sender));
    };
    // The hook and the task factory are shared by all windows, so both are tested first and a
    // second window does not install them again. Without a configuration file turbo mode counts as
    // off.
    if (!TaskViewHooks().TurboMode)
        TaskViewHooks().TurboMode = [] { return GetConFile() && GetConFile()->Turbo(); };
    if (!GetTaskFactory()->IsRegistered(THandbook::StaticClassInfo()))
        GetTaskFactory()->Register(THandbook::StaticClassInfo(), RunHandbookWizard);
}

/*
 * Builds, shows and evaluates the wizard that makes a replicator or edits an existing one. The
 * replicator, the field grid and the embedded source window are tied by callbacks while the wizard
 * is open: a new source or target reaches the grid, and a new target also reloads the property
 * page. Confirming stores the field map, may link the replicator to the tool menu and may run it;
 * any other result returns false. Scope guards clear the callbacks, free the wizard and delete an
 * unconfirmed new replicator on the way out.
 */
#include "lumivane/mainwin/replicator_wizard.h"

#include "lumivane/designer/field_map_dialog.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_pages.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/mainwin/sub_app_windows.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/tasks/replicator_tasks.h"
#include "platform/db/dataset.h"
#include "platform/gui/forms.h"

#include <QScopeGuard>

namespace {

constexpr int kModalOk = 1;
constexpr int kMsgReplicatorPage = 50121;
constexpr int kMsgSourcePage = 50107;
constexpr int kMsgFieldMapPage = 50108;
constexpr int kLexClipboard = 191;

QString WizardCaption(TReplicator *replicator, bool clipboard, bool created)
{
    if (clipboard)
        return replicator->GetClassCaption() + QStringLiteral(" - ") + LexiconText(kLexClipboard);
    return TaskWizardCaption(replicator->ClassType(), created);
}

} // namespace

bool RunReplicatorWizard(void *, TFactoryData &data)
{
    const bool clipboard = (data.Value1 & kReplicateFromClipboard) != 0;
    const bool fromMenu = data.OfferRun;
    // The node the rows go into; an export names its node as the owner only.
    TProtoNode *parent = (data.Value1 & kReplicateOwnerOnly) != 0 ? nullptr : data.Target;
    // Only a task made here may be deleted here; one that came in with data.Task stays the
    // caller's on failure and on cancel.
    const bool created = !data.Task;
    if (created) data.Task = NewFactoryTask(TReplicator::StaticClassInfo(), data.Bus);
    auto *replicator = dynamic_cast<TReplicator *>(data.Task);
    if (!replicator) {
        if (created) {
            delete data.Task;
            data.Task = nullptr;
        }
        return false;
    }
    bool kept = false;
    // A replicator made here goes again unless the wizard was confirmed.
    auto dropNew = qScopeGuard([&] {
        if (created && !kept) {
            delete replicator;
            data.Task = nullptr;
        }
    });
    auto *wizard = new TWizardDlg(DialogOwnerForm());
    TWizardDlg *w = wizard;
    auto freeWizard = qScopeGuard([&w] { FreeFormSafely(w); });
    wizard->SetCaption(WizardCaption(replicator, clipboard, created));

    // The source records show in a window of their own; the replicator loads its source path
    // into that window's bus while the wizard runs.
    auto *records = new TKestrom(wizard, true);
    auto *map = new TFieldMapDlg(wizard);
    TFieldGrid *grid = map->FieldGrid();
    TPropDialog *own = nullptr;
    const auto unbindSource = [replicator] {
        replicator->SetSourceBus(nullptr);
        replicator->OnSourceChanged = nullptr;
        replicator->OnTargetChanged = nullptr;
    };
    // Guards run in reverse order of declaration: the callbacks are cleared before the wizard goes
    // with the grid and window they point to, and an unconfirmed new replicator goes last, as it
    // must still exist when it is unbound.
    auto unbind = qScopeGuard(unbindSource);
    // The lambda holds own by reference because the property page is made later; calls before that
    // find null and skip the reload.
    replicator->OnTargetChanged = [replicator, grid, &own] {
        if (TDataNode *target = replicator->Target())
            grid->SetTarget(target->DataSet());
        else
            grid->SetTargetPath(replicator->TargetPath());
        // The key fields follow the target.
        if (own) own->PropForm()->LoadAll();
    };
    replicator->OnSourceChanged = [replicator, grid, records](TDataSet *source) {
        // A source node is the bus's own: the window has nothing to show then.
        records->setEnabled(!replicator->Source());
        grid->SetSource(source);
    };
    replicator->SetSourceBus(records->MainDataBus());
    if (created) {
        replicator->OnTargetChanged();
        if (TDataNode *target = parent ? parent->AsDataNode() : nullptr)
            replicator->SetTarget(target);
        if (!data.Text.isEmpty()) replicator->SetSourceURL(data.Text);
    } else {
        replicator->OnTargetChanged();
        replicator->RebindSource();
    }
    map->SetFieldMap(replicator->Mappings());

    // An end the caller gave (the dropped file, the node) is shown but not picked again.
    own = CreateTransferDialog(QString(), replicator, wizard, created && parent,
                               created && !data.Text.isEmpty());
    own->HideCommit();
    wizard->AddPropertyPage(own, WizardMessageText(kMsgReplicatorPage));
    wizard->AddPage(records, WizardMessageText(kMsgSourcePage));
    wizard->AddDlgFormPage(map, WizardMessageText(kMsgFieldMapPage));
    TTaskAdapter *adapter = nullptr;
    // For example, a call with a text and no clipboard flag gets the action page; with the
    // clipboard flag adapter stays null, and transient alone makes the replicator run.
    if ((!data.Text.isEmpty() || fromMenu) && !clipboard) adapter = AddTaskActionPage(wizard, true);
    if (!clipboard) AddTaskPropsPage(wizard, replicator, adapter);

    const int result = wizard->ShowModalWizard();
    wizard->repaint();
    ShowHourglass();
    auto cursor = qScopeGuard([] { RestoreCursor(); });
    if (result != kModalOk) return false;
    // From here dropNew must leave the replicator alone, as a transient run may already have freed
    // it when the guard fires.
    kept = true;
    const bool transient = clipboard || (adapter && adapter->RunOnly());
    replicator->SetTransient(transient);
    TDatabus *sourceBus = records->MainDataBus();
    if (sourceBus->IsActive())
        if (TDataSet *source = sourceBus->GetFirstTable())
            replicator->SetSourceFilter(source->Filter());
    map->StoreFieldMap();
    // The node is taken from data.Target and not from parent, so an owner-only call, where parent
    // is null, still links a kept replicator.
    if (created && !transient && data.Target) LinkToToolMenu(data.Target, replicator);
    const bool run = transient || (adapter && adapter->WillRun());
    // Unbinding by hand before the run and dismissing the guard keeps the guard from touching a
    // replicator that has freed itself.
    unbindSource();
    unbind.dismiss();
    if (run) {
        // A transient replicator frees itself when its run is over.
        if (transient) data.Task = nullptr;
        replicator->Execute(data.Target);
    }
    return true;
}

void RegisterReplicatorWizard()
{
    GetTaskFactory()->Register(TReplicator::StaticClassInfo(), RunReplicatorWizard);
}

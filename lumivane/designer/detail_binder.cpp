/*
 * Runs a two-page wizard that links a detail node's data set to its master's, and hands that
 * wizard and the field list dialog to the designer's callers through hooks. BindDetailFields loads
 * its pages from the present key fields and link, and sets the new ones only after OK.
 * BindDetailFieldsOf reaches it from a component. InstallFieldDialogs has to run before the
 * property editor's or navigator's hooks can lead here.
 */
#include "lumivane/designer/detail_binder.h"

#include "lumivane/designer/bus_tree.h"
#include "lumivane/designer/field_list_dialog.h"
#include "lumivane/designer/field_map_dialog.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/sql_texts.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/db/dataset.h"
#include "platform/gui/menus.h"
#include "platform/rtl/strings.h"

namespace {

constexpr int kModalOk = 1;
constexpr int kMsgBinderCaption = 50450;
constexpr int kMsgKeyFieldsPage = 50451;
constexpr int kMsgLinkPage = 50452;
constexpr int kMsgNoMasterSource = 50453;
constexpr int kLexMaster = 215;
constexpr int kLexDetail = 216;

// The caption of the bus's stored dialog settings for the binder, without hot key; else the
// binder's own.
QString BinderCaption(TDataNode *node)
{
    // A missing bus, style, list, item or dialog ends as an empty caption, which selects the
    // binder's own text.
    TDatabus *bus = node->GetNodeBus();
    TInfoList *list = bus && bus->Style() ? bus->Style()->InfoList() : nullptr;
    TSetupItem *item = list ? list->FindItem(QStringLiteral("TFieldBinder")) : nullptr;
    const QString caption =
        item && item->Dialog() ? StripHotkey(item->Dialog()->Caption()) : QString();
    return caption.isEmpty() ? WizardMessageText(kMsgBinderCaption) : caption;
}

} // namespace

bool BindDetailFields(TDataNode *node)
{
    if (!node) return false;
    TDataNode *master = node->MasterSource();
    if (!master) {
        GetPrompter()->Error({kMsgNoMasterSource, node->DisplayLabel()});
        return false;
    }
    TDataSet *detailData = node->DataSet();
    if (!detailData) return false;
    auto *wizard = new TWizardDlg(Screen().ActiveForm());
    TWizardDlg *w = wizard;
    // Frees the wizard on each way out, cancel included. The pages are made with it as owner, so
    // their choices must be read before this function returns.
    struct TFree {
        TWizardDlg *&w;
        ~TFree() { FreeFormSafely(w); }
    } free{w};
    wizard->setObjectName(QStringLiteral("FieldBinder"));
    wizard->SetCaption(BinderCaption(node));

    auto *keys = new TFieldListDlg(wizard);
    keys->setObjectName(QStringLiteral("KeyFieldsPage"));
    keys->CheckLinks = true;
    keys->AllowEmpty = true;
    keys->HideDialogButtons();
    keys->SrcList()->Types = LinkFieldTypes();
    keys->SetNode(node);
    keys->LoadFieldNames(node->GetKeyFieldNames());
    wizard->AddDlgFormPage(keys, WizardMessageText(kMsgKeyFieldsPage));

    auto *link = new TFieldMapDlg(wizard);
    link->setObjectName(QStringLiteral("LinkPage"));
    TFieldGrid *grid = link->FieldGrid();
    // The master is the grid's target and the detail its source; the headers and GetFieldLists
    // below name the master first.
    grid->Inverse = true;
    grid->IncludeReadOnly = true;
    grid->SetTarget(master->DataSet());
    grid->SetSourceQuiet(detailData);
    grid->setHorizontalHeaderLabels({LexiconText(kLexMaster), LexiconText(kLexDetail)});
    // The link already on the data set is loaded as pairs, so the user edits it instead of
    // starting from nothing.
    TDataSetLinkInfo info(detailData);
    grid->LoadMap(info.Pairs());
    wizard->AddDlgFormPage(link, WizardMessageText(kMsgLinkPage));

    if (wizard->ShowModalWizard() != kModalOk) return false;
    node->SetKeyFields(keys->GetFieldList());
    // One call fills both lists from the same map: a single pair of master field Id and detail
    // field OwnerId gives masters Id and details OwnerId.
    QString masters, details;
    grid->GetFieldLists(masters, details);
    detailData->SetIndexFieldNames(details);
    detailData->SetMasterFields(masters);
    node->SortByField(QString());
    return true;
}

bool BindDetailFieldsOf(TComponent *component)
{
    TDataNode *node = DataNodeOfComponent(component);
    return node && BindDetailFields(node);
}

void InstallFieldDialogs()
{
    ProxySlots().ChooseFields = [](TDataNode *node, const QString &caption, QString &text,
                                   TObject *, bool indexMode) {
        // Index fields must be fields the data set can order by.
        return SelectFieldList(node, {}, false, {}, indexMode, caption, text);
    };
    ProxySlots().BindMasterFields = [](TDataSet *dataSet, QString &text) {
        // On false the text stays as it was; on success it is read back from the data set, where
        // the wizard has just put the new master fields.
        if (!BindDetailFieldsOf(dataSet)) return false;
        text = dataSet->MasterFields();
        return true;
    };
    TBusTree::DetailBinderHook() = [](TDataNode *node) { BindDetailFields(node); };
}

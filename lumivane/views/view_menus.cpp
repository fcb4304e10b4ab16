/*
 * Builds the context menus of the record grid, the data tree and the roster, and carries out their
 * commands on the node selected at the time of the click. A menu's constructor creates its items
 * once; when it pops up, the derived class first sets which items are shown and enabled, then the
 * base class refreshes the explore items, tidies the separators and shows the menu. That order
 * matters, because the separators are placed by the visibility of the items around them. Commands
 * that belong to the program above go through callbacks and hooks, which may be unset and are
 * tested before use. The functions at the end copy one node's view settings to the other data
 * nodes of its bus.
 */
#include "lumivane/views/view_menus.h"

#include "lumivane/foundation_gui/component_helpers_gui.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/views/structure_hook.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/db_roster.h"
#include "lumivane/views/field_choice.h"
#include "lumivane/views/field_pickers.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/views/sub_app_hooks.h"
#include "lumivane/views/view_settings.h"
#include "lumivane/views/view_state.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/actions.h"

#include <QApplication>
#include <QMenu>

#include <algorithm>

LV_PUBLISHED(TZQMenuFrame, TPopupMenu) {}
LV_PUBLISHED(TDBGridMenu, TZQMenuFrame) {}
LV_PUBLISHED(TDBOutlineMenu, TZQMenuFrame) {}
LV_PUBLISHED(TDBRosterMenu, TZQMenuFrame) {}

namespace {

// Number of the message RemarkClick shows, with the node's label, when the node has no key fields.
constexpr int kMsgNoRemarkKeys = 50185;

// The field types a roster card can show as its text.
const QList<TFieldType> kRosterTextTypes = {
    ftString, ftSmallint, ftInteger, ftWord,     ftBoolean, ftFloat,      ftCurrency,
    ftBCD,    ftDate,     ftTime,    ftDateTime, ftAutoInc, ftWideString, ftLargeint};

// Counts only fields of type ftGraphic; a null node or a node without a dataset gives 0. The
// roster menu tests the result against 0 to offer the picture settings and against 1 to offer a
// choice of picture column.
int GraphicFieldCount(TDataNode *node)
{
    int count = 0;
    if (TDataSet *dataSet = node ? node->DataSet() : nullptr)
        for (TField *field : dataSet->Fields())
            if (field->DataType() == ftGraphic) ++count;
    return count;
}

} // namespace

// ---- TZQMenuFrame -----------------------------------------------------------------------------

TZQMenuFrame::TZQMenuFrame(TComponent *owner) : TPopupMenu(owner) {}

// Goes through the setter so that the bus drops its free notification for this menu and does not
// notify a destroyed object later.
TZQMenuFrame::~TZQMenuFrame()
{
    SetDataBus(nullptr);
}

// The menu does not own the bus. It asks for a free notification so that Notification can clear
// the pointer when the bus goes first. The early return keeps a repeated call with the same bus
// from registering again, and the old bus is released before the new one is taken.
void TZQMenuFrame::SetDataBus(TDatabus *value)
{
    if (value == m_dataBus) return;
    if (m_dataBus) m_dataBus->RemoveFreeNotification(this);
    m_dataBus = value;
    if (m_dataBus) m_dataBus->FreeNotification(this);
}

// Clears the bus pointer once the bus is being destroyed; the methods here test it for null before
// they use it. An override has to call this one, or the pointer would dangle.
void TZQMenuFrame::Notification(TComponent *component, TOperation operation)
{
    TPopupMenu::Notification(component, operation);
    if (operation == opRemove && component == m_dataBus) m_dataBus = nullptr;
}

// Derived menus set their own items' states first and call this last. The explore items may appear
// or vanish here, so the separators are tidied after them and not before.
void TZQMenuFrame::Popup(int x, int y)
{
    UpdateExploreItems();
    TidySeparators();
    TPopupMenu::Popup(x, y);
}

void TZQMenuFrame::TidySeparators()
{
    TMenuItem *root = Items();
    TMenuItem *pending = nullptr;
    bool itemShown = false;
    for (int i = 0; i < root->Count(); ++i) {
        TMenuItem *item = root->Items(i);
        if (item->IsLine()) {
            item->Handle()->setVisible(false);
            if (itemShown && !pending) pending = item;
            continue;
        }
        if (!item->Handle()->isVisible()) continue;
        // A line shows only between two shown items.
        if (pending) pending->Handle()->setVisible(true);
        pending = nullptr;
        itemShown = true;
    }
}

// Puts the other menu in as a submenu and replaces what the last call put in. m_merged holds how
// many items that was: 0, 1 for the submenu alone, or 2 with its separator. They are deleted at
// the position given now, so repeated calls have to name the same position, or the menu's own
// items would be deleted instead.
void TZQMenuFrame::MergeInto(TPopupMenu *menu, int position, const QString &caption)
{
    TMenuItem *root = Items();
    // The earlier merge: the submenu item and the separator after it.
    for (int i = 0; i < m_merged && root->Count() > 0; ++i)
        root->Delete(std::min(position, root->Count() - 1));
    m_merged = 0;
    position = std::clamp(position, 0, root->Count());
    // Read after the old merge is gone and before the new one goes in, so it tells whether the
    // menu has items of its own that need parting from the submenu.
    const bool hadItems = root->Count() > 0;
    // When the insertion fails, m_merged is already 0, so the next call deletes nothing.
    if (!InsertMenuAsSubmenu(menu, this, position, caption)) return;
    m_merged = 1;
    if (hadItems) {
        // The submenu comes first, the separator after it parts it from the menu's own items.
        TMenuItem *separator = root->Items(position);
        // The separator is found at the insert position with the submenu behind it, so taking it
        // out and putting it back one place later swaps the two. At position 0 with items A and B:
        // line, submenu, A, B becomes submenu, line, A, B.
        root->Remove(separator);
        root->Insert(position + 1, separator);
        m_merged = 2;
    }
}

// The node selected in the view wins; only without one does the bus's selected node count, and
// then only if it is a data node. Null without a bus or when neither gives a data node, so callers
// have to test the result.
TDataNode *TZQMenuFrame::GetSelectedNode() const
{
    if (!m_dataBus) return nullptr;
    if (TDataNode *node = ViewSelectedNode(m_dataBus)) return node;
    return m_dataBus->SelectedNode() ? m_dataBus->SelectedNode()->AsDataNode() : nullptr;
}

// Finds top-level items only; the sub-items of a submenu such as mi_Send are not searched. Null
// when no item has the name, the first one when several do.
TMenuItem *TZQMenuFrame::ItemNamed(const QString &name) const
{
    TMenuItem *root = Items();
    for (int i = 0; i < root->Count(); ++i)
        if (root->Items(i)->Name() == name) return root->Items(i);
    return nullptr;
}

TMenuItem *TZQMenuFrame::AddItem(const QString &name, int caption, std::function<void()> click)
{
    return AddSubItem(Items(), name, caption, std::move(click));
}

// The new item is owned by this menu whatever its parent is. A negative caption number leaves the
// caption for the caller to set, and a null click leaves OnClick unset, as for an item that only
// opens a submenu. The sender is dropped, since the click functions work from the menu's own
// state.
TMenuItem *TZQMenuFrame::AddSubItem(TMenuItem *parent, const QString &name, int caption,
                                    std::function<void()> click)
{
    auto *item = new TMenuItem(this);
    item->SetName(name);
    if (caption >= 0) item->SetCaption(LexiconText(caption));
    if (click) item->OnClick = [click](TObject *) { click(); };
    parent->Add(item);
    return item;
}

void TZQMenuFrame::AddSeparator()
{
    auto *line = new TMenuItem(this);
    line->SetCaption(QStringLiteral("-"));
    Items()->Add(line);
}

void TZQMenuFrame::SetShown(TMenuItem *item, bool shown)
{
    item->Handle()->setVisible(shown);
}

// Also the null test of its callers: when it returns true, the node may be dereferenced. Agile
// nodes are turned away, which keeps commands such as sharing and record patterns off them.
bool TZQMenuFrame::IsPlainNode(TDataNode *node) const
{
    return node && !node->IsAgileNode();
}

// Creates both explore items together, so a test of m_explore stands for the two. Their clicks
// look up the node, the field and the task anew, because the selection may differ from the one at
// creation.
void TZQMenuFrame::AddExploreItems()
{
    m_explore = AddItem(QStringLiteral("mi_Explore"), 344, [this] {
        TProtoNode *node = SelectedProtoNode();
        TProTask *task = node ? node->TaskEvent(nteOnExplore) : nullptr;
        if (task && task->CanExecute()) FireTask(task, node);
    });
    // Created without a caption, since the text names the current field and is written at each
    // popup by UpdateExploreItems.
    m_fieldExplore = AddItem(QStringLiteral("mi_FieldExplore"), -1, [this] {
        TFieldExt *ext = m_dataBus ? m_dataBus->GetCurrentFieldExt() : nullptr;
        if (ext && ext->CanExplore()) FireTask(ext->Task(fteOnExplore), ext);
    });
}

// The node's item shows when the node has an OnExplore task and is enabled when that task can run;
// the field's item follows the current field in the same way. A menu that never called
// AddExploreItems leaves at the first test.
void TZQMenuFrame::UpdateExploreItems()
{
    if (!m_explore) return;
    TProtoNode *node = SelectedProtoNode();
    TProTask *task = node ? node->TaskEvent(nteOnExplore) : nullptr;
    SetShown(m_explore, task != nullptr);
    m_explore->SetEnabled(task && task->CanExecute());
    TFieldExt *ext = m_dataBus ? m_dataBus->GetCurrentFieldExt() : nullptr;
    const bool fieldExplore = ext && ext->HasExplore();
    SetShown(m_fieldExplore, fieldExplore);
    // For a field labelled Customer the caption is text 344, then a colon, a space and Customer. A
    // field extension without a field gives an empty label after the colon.
    m_fieldExplore->SetCaption(fieldExplore
                                   ? LexiconText(344) + QStringLiteral(": ") +
                                         (ext->Field() ? ext->Field()->DisplayLabel() : QString())
                                   : QString());
    m_fieldExplore->SetEnabled(fieldExplore && ext->CanExplore());
}

// Serves the items that the grid and roster menus share. A menu creates just those it wants, so
// each pointer is tested before use.
void TZQMenuFrame::UpdateCommonItems()
{
    TDataNode *node = GetSelectedNode();
    if (m_expand) m_expand->SetEnabled(node && node->HasRecordAction());
    if (m_open) {
        // A detail node opens through the expand browser of its current folder.
        TProtoNode *folder = m_dataBus ? m_dataBus->GetCurrentFolder() : nullptr;
        // A folder was found only if there is a bus, so the bus needs no test of its own after the
        // first operand. A selected detail can open without OnOpenFolder, because OpenClick runs
        // the folder's expand itself; the other cases need the callback.
        m_open->SetEnabled(folder && !m_dataBus->IsTerminalSelected() &&
                           (m_dataBus->IsDetailSelected() || OnOpenFolder));
    }
    const bool plainWithData = IsPlainNode(node) && node->HasData();
    if (m_favorites) {
        const bool shown = OnAddToFavorites && node && node->CanUseBriefcase();
        SetShown(m_favorites, shown);
        m_favorites->SetEnabled(shown && plainWithData);
    }
    if (m_markList) {
        const bool shown = OnAddToMarkList && node && node->CanUseMarkList();
        SetShown(m_markList, shown);
        m_markList->SetEnabled(shown && plainWithData);
    }
}

// Follows the same split as the enabling in UpdateCommonItems: a selected detail expands its
// current folder and never reaches OnOpenFolder, even when no folder is found.
void TZQMenuFrame::OpenClick()
{
    if (!m_dataBus) return;
    if (m_dataBus->IsDetailSelected()) {
        if (TProtoNode *folder = m_dataBus->GetCurrentFolder()) folder->RunExpand();
        return;
    }
    if (OnOpenFolder) OnOpenFolder(this);
}

// Unlike GetSelectedNode, this also returns a selected node that is no data node, so the explore
// and properties commands work on such nodes too.
TProtoNode *TZQMenuFrame::SelectedProtoNode() const
{
    if (TDataNode *node = GetSelectedNode()) return node;
    return m_dataBus ? m_dataBus->SelectedNode() : nullptr;
}

void TZQMenuFrame::PropertiesClick()
{
    TProtoNode *node = SelectedProtoNode();
    if (node && PropInspectorHook) PropInspectorHook(node);
}

// ---- TDBGridMenu ------------------------------------------------------------------------------

TDBGridMenu::TDBGridMenu(TComponent *owner) : TZQMenuFrame(owner)
{
    m_view = AddItem(QStringLiteral("mi_GridView"), 240, [this] { ViewClick(); });
    m_selectColumn =
        AddItem(QStringLiteral("mi_SelectColumn"), 143, [this] { SelectColumnClick(); });
    m_autoselect = AddItem(QStringLiteral("mi_GridAutoselect"), 372, [this] { AutoselectClick(); });
    AddSeparator();
    m_expand = AddItem(QStringLiteral("mi_GridExpand"), 235, [this] {
        if (m_grid && m_grid->OnDblUp) m_grid->OnDblUp(m_grid, false, true);
    });
    Handle()->setDefaultAction(m_expand->Handle());
    m_open = AddItem(QStringLiteral("mi_Open"), 122, [this] { OpenClick(); });
    AddSeparator();
    AddExploreItems();
    AddSeparator();
    m_sharing = AddItem(QStringLiteral("mi_Sharing"), 246, [this] {
        TDataNode *node = GetSelectedNode();
        if (IsPlainNode(node) && node->CanShare()) FireTask(node->TaskEvent(nteOnShare), node);
    });
    AddSeparator();
    m_setPattern = AddItem(QStringLiteral("mi_SetPattern"), 173, [this] {
        TDataNode *node = GetSelectedNode();
        if (IsPlainNode(node)) node->SetRecordDefaults();
    });
    m_erasePattern = AddItem(QStringLiteral("mi_ErasePattern"), 174, [this] {
        TDataNode *node = GetSelectedNode();
        if (IsPlainNode(node)) node->ClearRecordDefaults();
    });
    AddSeparator();
    m_favorites = AddItem(QStringLiteral("mi_AddToFavorites"), 253, [this] {
        if (OnAddToFavorites) OnAddToFavorites();
    });
    m_markList = AddItem(QStringLiteral("mi_AddToMarkList"), 254, [this] {
        if (OnAddToMarkList) OnAddToMarkList();
    });
    m_saveAs = AddItem(QStringLiteral("mi_SaveAs"), 245, [this] {
        if (OnSaveAs) OnSaveAs(m_grid);
    });
    m_send = AddItem(QStringLiteral("mi_Send"), 247, nullptr);
    m_newExcel = AddSubItem(m_send, QStringLiteral("mi_NewExcelTable"), 250, [this] {
        if (m_grid && IsPlainNode(m_grid->Node())) m_grid->ExportToExcel();
    });
    m_newExcel->SetTag(1);
    // A running spreadsheet's open workbook is not reachable here: the item stays off.
    m_currentExcel = AddSubItem(m_send, QStringLiteral("mi_CurrentExcelTable"), 251, nullptr);
    m_currentExcel->SetTag(0);
    // AddSeparator adds to the top level only, so the line inside the submenu is made as an item
    // whose caption is a dash.
    AddSubItem(m_send, QString(), -1, nullptr)->SetCaption(QStringLiteral("-"));
    m_sendTo = AddSubItem(m_send, QStringLiteral("mi_SendTo"), 248, [this] {
        if (OnSend) OnSend(m_grid);
    });
    // The sub-items' states are set again whenever the submenu opens, so a change since the menu
    // popped up still counts. The submenu itself is the context object, which ends the connection
    // when it is destroyed.
    if (QMenu *sub = m_send->SubMenu())
        QObject::connect(sub, &QMenu::aboutToShow, sub, [this] { UpdateSendItems(); });
    AddSeparator();
    // The item has no click of its own: it runs the action the owner binds to it.
    m_print = new TMenuItem(this);
    m_print->SetName(QStringLiteral("mi_GridPrint"));
    m_print->SetCaption(LexiconText(249));
    m_print->SetEnabled(false);
    Items()->Add(m_print);
    AddSeparator();
    m_remark = AddItem(QStringLiteral("mi_Remark"), 252, [this] { RemarkClick(); });
    AddSeparator();
    m_properties = AddItem(QStringLiteral("mi_Properties"), 45, [this] { PropertiesClick(); });
}

// Takes back the free notification asked of the grid; the base destructor then does the same for
// the bus.
TDBGridMenu::~TDBGridMenu()
{
    SetGrid(nullptr);
}

void TDBGridMenu::SetGrid(TMonoGrid *value)
{
    if (value == m_grid) return;
    if (m_grid) m_grid->RemoveFreeNotification(this);
    m_grid = value;
    if (m_grid) m_grid->FreeNotification(this);
}

void TDBGridMenu::Notification(TComponent *component, TOperation operation)
{
    TZQMenuFrame::Notification(component, operation);
    if (operation == opRemove && component == m_grid) m_grid = nullptr;
}

// Sets the states of the grid menu's own items for the present node. The node may be null, so
// calls on it stand behind plain, which is false for null, or behind a test of the node itself.
void TDBGridMenu::UpdateItems()
{
    TDataNode *node = GetSelectedNode();
    const bool plain = IsPlainNode(node);
    const bool plainWithData = plain && node->HasData();
    m_selectColumn->SetEnabled(m_grid && m_grid->FieldCount() > 2);
    const bool editing = m_grid && m_grid->Options().Contains(dgEditing);
    SetShown(m_autoselect, editing);
    m_autoselect->SetEnabled(node != nullptr);
    // The check mark tells whether the navigator moves at all: one direction other than fmNone is
    // enough. A missing grid or setup leaves it off.
    bool moves = false;
    if (m_grid && m_grid->Setup()) {
        TFormMotion horizontal = fmNone;
        TFormMotion vertical = fmNone;
        m_grid->NavigatorMotions(horizontal, vertical);
        moves = horizontal != fmNone || vertical != fmNone;
    }
    m_autoselect->SetChecked(moves);
    UpdateCommonItems();
    const bool sharing = plain && node->TaskEvent(nteOnShare);
    SetShown(m_sharing, sharing);
    m_sharing->SetEnabled(sharing && node->CanShare());
    const bool patterns = plain && node->AnyFieldAcceptsDefault();
    SetShown(m_setPattern, patterns);
    SetShown(m_erasePattern, patterns);
    m_setPattern->SetEnabled(patterns && plainWithData);
    m_erasePattern->SetEnabled(patterns && node->HasRecordDefaults());
    const bool exporting = DataBus() && DataBus()->CanExportData();
    const bool canExport = node && node->CanExport();
    SetShown(m_saveAs, exporting && OnSaveAs);
    m_saveAs->SetEnabled(exporting && canExport && OnSaveAs);
    SetShown(m_send, exporting);
    m_send->SetEnabled(exporting && canExport);
    UpdateSendItems();
    const bool remark = node && node->IsReady();
    SetShown(m_remark, remark);
    m_remark->SetEnabled(remark && plainWithData);
    // Runs after the states above are set, so that for an item bound to an action the action's
    // caption and enabled state win.
    SyncActionItems();
}

void TDBGridMenu::UpdateSendItems()
{
    TDataNode *node = GetSelectedNode();
    const bool plain = IsPlainNode(node);
    m_newExcel->SetEnabled(plain && node->IsReady() && ExcelVersion() >= 0);
    m_currentExcel->SetEnabled(false);
    SetShown(m_sendTo, bool(OnSend));
    m_sendTo->SetEnabled(plain && OnSend);
}

// Copies caption and enabled state from the actions bound to top-level items; visibility is left
// alone, and so are the sub-items of mi_Send. The print item has no click of its own, so without
// an action it is switched off.
void TDBGridMenu::SyncActionItems()
{
    TMenuItem *root = Items();
    for (int i = 0; i < root->Count(); ++i) {
        TMenuItem *item = root->Items(i);
        auto *action = dynamic_cast<TAction *>(item->Action());
        if (!action) continue;
        item->SetCaption(action->Caption());
        item->SetEnabled(action->Enabled());
    }
    if (!m_print->Action()) m_print->SetEnabled(false);
}

// The point is given in screen coordinates and is mapped to the grid's viewport for the title
// test. Without a grid, or over the title row, no menu appears.
void TDBGridMenu::Popup(int x, int y)
{
    if (!m_grid) return;
    const QPoint local = m_grid->viewport()->mapFromGlobal(QPoint(x, y));
    // The title row has a menu of its own.
    if (m_grid->IsTitleCell(local.x(), local.y())) return;
    if (TDataNode *node = m_grid->Node()) {
        TNodeViewState *state = ViewStateOf(node);
        // Marks are dropped when the current record is not one of the marked: with rows 2 and 3
        // marked, a current row 5 clears both marks, while a current row 3 keeps them.
        if (state->HasMarkedRows() && !state->Selector().IsSelected(state->Selector().CurrentKey()))
            state->UnselectAllRows();
    }
    UpdateItems();
    TZQMenuFrame::Popup(x, y);
}

void TDBGridMenu::ViewClick()
{
    if (!m_grid) return;
    // The editor closes first, so that the settings apply to a grid at rest.
    m_grid->SetEditorMode(false);
    QString offered;
    m_grid->GetOfferedOptions(offered);
    bool toAll = false;
    // Cancelling ends here, so the settings reach the other nodes only after a confirmed dialog
    // with its "to all" choice set.
    if (!EditViewSettings(QString(), QStringLiteral("-cf"), m_grid, offered, true, toAll)) return;
    if (toAll && m_grid->Node()) AssignGridSetupToAll(m_grid->Node(), m_grid->Name());
}

void TDBGridMenu::AutoselectClick()
{
    if (!m_grid || !m_grid->Setup()) return;
    bool toAll = false;
    const QString caption = StripHotkey(m_autoselect->Caption());
    // The navigator's settings are all its own: each is named.
    const QString names = QStringLiteral(
        "InsHrzMotion;InsVrtMotion;EditHrzMotion;EditVrtMotion;AutoAppendRec;InsOmitDlgEsc;"
        "EditOmitDlgEsc;InsOmitListEsc;EditOmitListEsc");
    if (!EditViewSettings(caption, names, m_grid->Setup()->Navigator(), QString(), true, toAll))
        return;
    if (toAll && m_grid->Node()) AssignNavigatorToAll(m_grid->Node(), m_grid->Name());
}

// The dialog picks from the node's fields, while the grid selects by column index, so the chosen
// field is looked up among the grid's columns. A field that has no column there leaves the
// selection as it was.
void TDBGridMenu::SelectColumnClick()
{
    TDataNode *node = m_grid ? m_grid->Node() : nullptr;
    if (!node) return;
    TField *chosen = nullptr;
    if (!ChooseNodeField(node, StripHotkey(m_selectColumn->Caption()), {}, m_grid->SelectedField(),
                         chosen))
        return;
    for (int i = 0; i < m_grid->FieldCount(); ++i)
        if (m_grid->Fields(i) == chosen) {
            GridSelectColumn(m_grid, i);
            return;
        }
}

// Edits the remark of one field. The bus's current field is the starting point, but the field
// selected in the grid takes its place when the node has an extension for it. A node without key
// fields gets a message instead of the dialog.
void TDBGridMenu::RemarkClick()
{
    TDataNode *node = GetSelectedNode();
    if (!node) return;
    if (!node->HasKeyFields()) {
        GetPrompter()->Inform({kMsgNoRemarkKeys, node->DisplayLabel()});
        return;
    }
    TFieldExt *ext = DataBus() ? DataBus()->GetCurrentFieldExt() : nullptr;
    if (m_grid && m_grid->SelectedField())
        if (TFieldExt *own = node->FindFieldExt(m_grid->SelectedField())) ext = own;
    if (!ext || !ext->Field()) return;
    // The caption serves as part of the dialog's title, so the hotkey mark and the trailing dots
    // go: "Remark..." becomes "Remark".
    QString action = StripHotkey(m_remark->Caption());
    while (action.endsWith(QLatin1Char('.'))) action.chop(1);
    QString text = ext->GetRemark();
    const QString caption = ext->Field()->DisplayLabel() + QStringLiteral(" - ") + action;
    if (!RunFieldLinesDialog(QApplication::activeWindow(), caption, text)) return;
    // A text of blanks only is stored as an empty remark; any other text is stored as typed, with
    // its outer blanks kept.
    ext->SetRemark(text.trimmed().isEmpty() ? QString() : text);
    if (m_grid) m_grid->viewport()->update();
}

// ---- TDBOutlineMenu ---------------------------------------------------------------------------

std::function<bool(TDatabus *bus)> ShowBusStructureHook;
// Empty until the program assigns it. The last argument works both ways: FolderViewClick passes in
// whether the foliage is hidden now and reads back whether it shall be.
std::function<bool(TProtoNode *node, QWidget *form, bool foliage, bool &foliageView)>
    EditNodeAdapterHook;

TDBOutlineMenu::TDBOutlineMenu(TComponent *owner) : TZQMenuFrame(owner)
{
    m_view = AddItem(QStringLiteral("mi_TreeView"), 240, [this] { ViewClick(); });
    m_folderView = AddItem(QStringLiteral("mi_FolderView"), 351, [this] { FolderViewClick(); });
    m_format = AddItem(QStringLiteral("mi_TreeFormat"), 241, [this] { FormatClick(); });
    m_structure = AddItem(QStringLiteral("mi_FolderStructure"), 359, [this] {
        TDataTree *tree = Tree();
        if (tree && tree->DataBus() && ShowBusStructureHook) ShowBusStructureHook(tree->DataBus());
    });
    AddSeparator();
    m_toggle = AddItem(QStringLiteral("mi_TreeToggle"), 235, [this] {
        TDataTree *tree = Tree();
        if (!tree) return;
        if (TPolylineNode *row = tree->GetSelectedNode()) tree->ToggleNode(row);
    });
    Handle()->setDefaultAction(m_toggle->Handle());
    m_fullExpand = AddItem(QStringLiteral("mi_FullExpand"), 236, [this] {
        if (TDataTree *tree = Tree()) tree->FullExpandSelected();
    });
    m_expandAll = AddItem(QStringLiteral("mi_ExpandAll"), 237, [this] {
        if (TDataTree *tree = Tree()) tree->ExpandAll();
    });
    m_collapseAll = AddItem(QStringLiteral("mi_CollapseAll"), 239, [this] {
        if (TDataTree *tree = Tree()) tree->CollapseAll();
    });
    AddSeparator();
    m_sharing = AddItem(QStringLiteral("mi_TreeSharing"), 246, [this] {
        TProtoNode *node = TreeNode();
        TProTask *task = node ? node->TaskEvent(nteOnShare) : nullptr;
        if (task && task->CanExecute()) FireTask(task, node);
    });
    AddSeparator();
    m_open = AddItem(QStringLiteral("mi_TreeOpen"), 122, [this] {
        if (OnOpenFolder) OnOpenFolder(this);
    });
    AddSeparator();
    AddExploreItems();
    m_shortcut = AddItem(QStringLiteral("mi_CreateShortcut"), 243, [this] {
        if (TDataTree *tree = Tree()) tree->CreateNodeShortcut(true);
    });
    m_startMenu = AddItem(QStringLiteral("mi_AddToStartMenu"), 244, [this] {
        if (TDataTree *tree = Tree()) tree->CreateNodeShortcut(false);
    });
    m_favorites = AddItem(QStringLiteral("mi_TreeFavorites"), 253, [this] {
        if (OnAddToFavorites) OnAddToFavorites();
    });
    m_saveAs = AddItem(QStringLiteral("mi_TreeSaveAs"), 245, [this] {
        if (OnSaveAs) OnSaveAs(Tree());
    });
    m_send = AddItem(QStringLiteral("mi_TreeSend"), 247, [this] {
        if (OnSend) OnSend(Tree());
    });
    m_send->SetCaption(m_send->Caption() + QStringLiteral("..."));
    AddSeparator();
    m_print = AddItem(QStringLiteral("mi_TreePrint"), 249, [this] {
        if (TDataTree *tree = Tree()) tree->PrintList();
    });
    AddSeparator();
    m_properties = AddItem(QStringLiteral("mi_TreeProperties"), 45, [this] { PropertiesClick(); });
}

// The tree's OnPopupMenu holds a pointer to this menu, so it is cleared here; otherwise the next
// right click would call a destroyed object.
TDBOutlineMenu::~TDBOutlineMenu()
{
    if (TDataTree *tree = Tree()) tree->OnPopupMenu = nullptr;
}

// Attaching means putting a callback into the tree that pops this menu up. The old tree's callback
// is cleared first, so a tree given up no longer opens this menu.
void TDBOutlineMenu::SetTree(TDataTree *tree)
{
    if (tree == Tree()) return;
    if (TDataTree *old = Tree()) old->OnPopupMenu = nullptr;
    m_tree = tree;
    m_treeGuard = tree;
    if (tree) tree->OnPopupMenu = [this](int x, int y) { Popup(x, y); };
}

TProtoNode *TDBOutlineMenu::TreeNode() const
{
    TDataTree *tree = Tree();
    return tree ? tree->GetCurrentNode() : nullptr;
}

void TDBOutlineMenu::UpdateItems()
{
    TDataTree *tree = Tree();
    TProtoNode *node = TreeNode();
    TDataNode *data = node ? node->AsDataNode() : nullptr;
    m_format->SetEnabled(SubAppEditHook && IsPlainNode(data));
    TDatabus *bus = tree ? tree->DataBus() : nullptr;
    SetShown(m_structure, bool(ShowBusStructureHook));
    m_structure->SetEnabled(bus && bus->Nodes().size() > 2);
    TPolylineNode *row = tree ? tree->GetSelectedNode() : nullptr;
    const bool toggles = tree && tree->CanExpandSelected();
    // Row is dereferenced without a test, which relies on CanExpandSelected being true only while
    // a row is selected. An expanded row gets text 238, and anything else gets 235, the caption
    // the item was created with.
    m_toggle->SetCaption(LexiconText(toggles && row->Expanded() ? 238 : 235));
    m_toggle->SetEnabled(toggles);
    m_fullExpand->SetEnabled(toggles);
    m_expandAll->SetEnabled(tree && tree->HasExpandableTop());
    m_collapseAll->SetEnabled(tree && tree->HasExpandedTop());
    TProTask *share = node ? node->TaskEvent(nteOnShare) : nullptr;
    SetShown(m_sharing, share != nullptr);
    // A data node decides by its own CanShare; for other nodes the share task's CanExecute is
    // asked.
    m_sharing->SetEnabled(share && (data ? data->CanShare() : share->CanExecute()));
    m_open->SetEnabled(bool(OnOpenFolder));
    SetShown(m_favorites, bool(OnAddToFavorites));
    SetShown(m_saveAs, bool(OnSaveAs));
    SetShown(m_send, bool(OnSend));
}

void TDBOutlineMenu::Popup(int x, int y)
{
    UpdateItems();
    TZQMenuFrame::Popup(x, y);
}

// The FoliageView setting is named to the dialog only when the current data node has foliage. The
// "to all" result is not used for trees.
void TDBOutlineMenu::ViewClick()
{
    TDataTree *tree = Tree();
    if (!tree) return;
    TDataNode *data = TreeNode() ? TreeNode()->AsDataNode() : nullptr;
    const QString selector = data && data->HasFoliage() ? QStringLiteral("FoliageView") : QString();
    bool toAll = false;
    EditViewSettings(QString(), selector, tree, QString(), false, toAll);
}

void TDBOutlineMenu::FolderViewClick()
{
    TDataTree *tree = Tree();
    TProtoNode *node = TreeNode();
    if (!tree || !node || !EditNodeAdapterHook) return;
    // A node with foliage offers to show or hide it.
    TDataNode *data = node->AsDataNode();
    const bool foliage = data && data->HasFoliage();
    const bool hidden = foliage && data->IsFoliageHidden();
    bool foliageView = hidden;
    // The node changes only when the dialog was confirmed, the node has foliage and the answer
    // differs from the present state. With hidden true and the answer false, the foliage is shown
    // again. Painting is held back during the change, and the repaint at the end happens after a
    // cancelled dialog too.
    if (EditNodeAdapterHook(node, tree, foliage, foliageView) && foliage && foliageView != hidden) {
        tree->setUpdatesEnabled(false);
        data->SetFoliageHidden(foliageView);
        tree->setUpdatesEnabled(true);
    }
    tree->viewport()->update();
}

// Hands the display format and the dataset's field names to the editor hook. A node without a
// dataset gives an empty list. The format is stored and the tree repainted only when the hook
// returns true.
void TDBOutlineMenu::FormatClick()
{
    TDataNode *node = TreeNode() ? TreeNode()->AsDataNode() : nullptr;
    if (!IsPlainNode(node) || !SubAppEditHook) return;
    QStringList fields;
    if (TDataSet *dataSet = node->DataSet())
        for (TField *field : dataSet->Fields()) fields << field->FieldName();
    QString format = node->Data()->DisplayFormat();
    const QString caption = LexiconText(241) + QStringLiteral(" - ") + node->DisplayLabel();
    if (!SubAppEditHook(node, GetFormatEditFile(), format, fields, caption)) return;
    node->Data()->SetDisplayFormat(format);
    if (TDataTree *tree = Tree()) tree->viewport()->update();
}

// ---- TDBRosterMenu ----------------------------------------------------------------------------

TDBRosterMenu::TDBRosterMenu(TComponent *owner) : TZQMenuFrame(owner)
{
    m_view = AddItem(QStringLiteral("mi_RosterView"), 240, [this] { ViewClick(); });
    m_column = AddItem(QStringLiteral("mi_RosterColumn"), 189, [this] { ColumnClick(); });
    m_pictureColumn =
        AddItem(QStringLiteral("mi_PictureColumn"), 242, [this] { PictureColumnClick(); });
    AddSeparator();
    m_expand = AddItem(QStringLiteral("mi_RosterExpand"), 235, [this] {
        if (TDBRoster *roster = Roster(); roster && roster->OnDblUp)
            roster->OnDblUp(roster, false, true);
    });
    Handle()->setDefaultAction(m_expand->Handle());
    m_open = AddItem(QStringLiteral("mi_RosterOpen"), 122, [this] { OpenClick(); });
    AddSeparator();
    AddExploreItems();
    AddSeparator();
    m_favorites = AddItem(QStringLiteral("mi_RosterFavorites"), 253, [this] {
        if (OnAddToFavorites) OnAddToFavorites();
    });
    m_markList = AddItem(QStringLiteral("mi_RosterMarkList"), 254, [this] {
        if (OnAddToMarkList) OnAddToMarkList();
    });
    m_saveAs = AddItem(QStringLiteral("mi_RosterSaveAs"), 245, [this] {
        if (OnSaveAs) OnSaveAs(Roster());
    });
    m_send = AddItem(QStringLiteral("mi_RosterSend"), 247, [this] {
        if (OnSend) OnSend(Roster());
    });
    AddSeparator();
    m_print = AddItem(QStringLiteral("mi_RosterPrint"), 249, [this] {
        if (TDBRoster *roster = Roster()) roster->Print();
    });
    AddSeparator();
    m_properties =
        AddItem(QStringLiteral("mi_RosterProperties"), 45, [this] { PropertiesClick(); });
}

TDBRosterMenu::~TDBRosterMenu()
{
    if (TDBRoster *roster = Roster()) roster->OnPopupMenu = nullptr;
}

// Works as the tree menu's SetTree does: the roster's callback points at this menu, so it is
// cleared on the old roster here and on the current one in the destructor.
void TDBRosterMenu::SetRoster(TDBRoster *roster)
{
    if (roster == Roster()) return;
    if (TDBRoster *old = Roster()) old->OnPopupMenu = nullptr;
    m_roster = roster;
    m_rosterGuard = roster;
    if (roster) roster->OnPopupMenu = [this](int x, int y) { Popup(x, y); };
}

void TDBRosterMenu::UpdateItems()
{
    TDataNode *node = GetSelectedNode();
    // With one picture field or none there is nothing to choose, so the item needs at least two.
    // The roster's own node is asked first; the selected node stands in only when no roster is
    // attached.
    m_pictureColumn->SetEnabled(GraphicFieldCount(Roster() ? Roster()->Node() : node) > 1);
    UpdateCommonItems();
    const bool exporting = DataBus() && DataBus()->CanExportData();
    const bool canExport = IsPlainNode(node) && node->CanExport();
    SetShown(m_saveAs, exporting && OnSaveAs);
    m_saveAs->SetEnabled(exporting && canExport && OnSaveAs);
    SetShown(m_send, exporting && OnSend);
    m_send->SetEnabled(exporting && canExport && OnSend);
}

void TDBRosterMenu::Popup(int x, int y)
{
    if (!Roster()) return;
    UpdateItems();
    TZQMenuFrame::Popup(x, y);
}

void TDBRosterMenu::ViewClick()
{
    TDBRoster *roster = Roster();
    if (!roster) return;
    // The picture settings are named to the dialog only for a node with at least one graphic
    // field; otherwise the selector is empty.
    const QString selector =
        GraphicFieldCount(roster->Node()) > 0 ? QStringLiteral("Thumbnails;AutoZoom") : QString();
    bool toAll = false;
    if (!EditViewSettings(QString(), selector, roster, QString(), true, toAll)) return;
    if (toAll && roster->Node()) AssignRosterSetupToAll(roster->Node());
}

// Only the field types in kRosterTextTypes are offered, with the roster's present field as the
// current one. The chosen field is used without a null test, which relies on ChooseNodeField
// setting it whenever it returns true.
void TDBRosterMenu::ColumnClick()
{
    TDBRoster *roster = Roster();
    TDataNode *node = roster ? roster->Node() : nullptr;
    if (!node || !node->DataSet()) return;
    TField *current = node->DataSet()->FindField(roster->DataField());
    TField *chosen = nullptr;
    if (ChooseNodeField(node, StripHotkey(m_column->Caption()), kRosterTextTypes, current, chosen))
        roster->SetDataField(chosen->FieldName());
}

void TDBRosterMenu::PictureColumnClick()
{
    TDBRoster *roster = Roster();
    TDataNode *node = roster ? roster->Node() : nullptr;
    if (!node) return;
    TField *chosen = nullptr;
    // Here a confirmed choice may come back without a field, and the roster then gets an empty
    // image field name.
    if (ChoosePictureField(node, StripHotkey(m_pictureColumn->Caption()), roster->ImageFieldName(),
                           chosen))
        roster->SetImageField(chosen ? chosen->FieldName() : QString());
}

// ---- copying setups between nodes ------------------------------------------------------------

namespace {

// Calls the function for the data nodes of the same bus, leaving out null entries, nodes of other
// kinds and the given node itself. Without a node or a bus nothing is called. The calls are made
// before it returns, so the callers' lambdas may capture locals by reference.
void ForOtherDataNodes(TDataNode *node, const std::function<void(TDataNode *other)> &proc)
{
    TDatabus *bus = node ? node->GetNodeBus() : nullptr;
    if (!bus) return;
    for (TProtoNode *each : bus->Nodes())
        if (TDataNode *other = each ? each->AsDataNode() : nullptr)
            if (other != node) proc(other);
}

} // namespace

// The setup is read from the given node under the grid's name and stored under the same name at
// the others, so it concerns only grids so named. The node must not be null, as its style is read
// before ForOtherDataNodes tests it; the menu checks this before calling.
void AssignGridSetupToAll(TDataNode *node, const QString &gridName)
{
    TGridSetup *setup = node->Style()->Grids()->GridForName(gridName);
    ForOtherDataNodes(
        node, [&](TDataNode *other) { other->Style()->Grids()->StoreGrid(gridName, setup); });
}

// Reads the same setup as AssignGridSetupToAll but hands it to StoreNavigator, in keeping with the
// navigator dialog of AutoselectClick that leads here.
void AssignNavigatorToAll(TDataNode *node, const QString &gridName)
{
    TGridSetup *setup = node->Style()->Grids()->GridForName(gridName);
    ForOtherDataNodes(
        node, [&](TDataNode *other) { other->Style()->Grids()->StoreNavigator(gridName, setup); });
}

// Takes no name, unlike the grid versions, since a node's style is asked for its one roster setup.
// The node must not be null.
void AssignRosterSetupToAll(TDataNode *node)
{
    TRosterSetup *setup = node->Style()->Roster();
    ForOtherDataNodes(node, [&](TDataNode *other) { other->Style()->SetRoster(setup); });
}

#include "lumivane/views/view_menus.h"

#include "lumivane/foundation_gui/component_helpers_gui.h"

#include "lumivane/foundation/lexicon.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/views/view_settings.h"
#include "lumivane/views/view_state.h"
#include "platform/gui/actions.h"

#include <QMenu>

#include <algorithm>

LV_PUBLISHED(TZQMenuFrame, TPopupMenu) {}
LV_PUBLISHED(TDBGridMenu, TZQMenuFrame) {}
LV_PUBLISHED(TDBOutlineMenu, TZQMenuFrame) {}

// ---- TZQMenuFrame -----------------------------------------------------------------------------

TZQMenuFrame::TZQMenuFrame(TComponent *owner) : TPopupMenu(owner) {}

TZQMenuFrame::~TZQMenuFrame()
{
    SetDataBus(nullptr);
}

void TZQMenuFrame::SetDataBus(TDatabus *value)
{
    if (value == m_dataBus) return;
    if (m_dataBus) m_dataBus->RemoveFreeNotification(this);
    m_dataBus = value;
    if (m_dataBus) m_dataBus->FreeNotification(this);
}

void TZQMenuFrame::Notification(TComponent *component, TOperation operation)
{
    TPopupMenu::Notification(component, operation);
    if (operation == opRemove && component == m_dataBus) m_dataBus = nullptr;
}

void TZQMenuFrame::Popup(int x, int y)
{
    TPopupMenu::Popup(x, y);
}

void TZQMenuFrame::MergeInto(TPopupMenu *menu, int position, const QString &caption)
{
    TMenuItem *root = Items();
    // The earlier merge: the submenu item and the separator after it.
    for (int i = 0; i < m_merged && root->Count() > 0; ++i)
        root->Delete(std::min(position, root->Count() - 1));
    m_merged = 0;
    position = std::clamp(position, 0, root->Count());
    const bool hadItems = root->Count() > 0;
    if (!InsertMenuAsSubmenu(menu, this, position, caption)) return;
    m_merged = 1;
    if (hadItems) {
        // The submenu comes first, the separator after it parts it from the menu's own items.
        TMenuItem *separator = root->Items(position);
        root->Remove(separator);
        root->Insert(position + 1, separator);
        m_merged = 2;
    }
}

TDataNode *TZQMenuFrame::GetSelectedNode() const
{
    if (!m_dataBus) return nullptr;
    if (TDataNode *node = ViewSelectedNode(m_dataBus)) return node;
    return m_dataBus->SelectedNode() ? m_dataBus->SelectedNode()->AsDataNode() : nullptr;
}

TMenuItem *TZQMenuFrame::AddItem(const QString &name, int caption, std::function<void()> click)
{
    auto *item = new TMenuItem(this);
    item->SetName(name);
    item->SetCaption(LexiconText(caption));
    item->OnClick = [click](TObject *) { click(); };
    Items()->Add(item);
    return item;
}

void TZQMenuFrame::AddSeparator()
{
    auto *line = new TMenuItem(this);
    line->SetCaption(QStringLiteral("-"));
    Items()->Add(line);
}

// ---- TDBGridMenu ------------------------------------------------------------------------------

TDBGridMenu::TDBGridMenu(TComponent *owner) : TZQMenuFrame(owner)
{
    m_view = AddItem(QStringLiteral("mi_GridView"), 240, [this] { ViewClick(); });
    m_autoselect = AddItem(QStringLiteral("mi_GridAutoselect"), 372, [this] { AutoselectClick(); });
    AddSeparator();
    m_expand = AddItem(QStringLiteral("mi_GridExpand"), 235, [this] {
        if (m_grid && m_grid->OnDblUp) m_grid->OnDblUp(m_grid, false, true);
    });
    AddSeparator();
    m_favorites = AddItem(QStringLiteral("mi_AddToFavorites"), 253, [this] {
        if (OnAddToFavorites) OnAddToFavorites();
    });
    m_markList = AddItem(QStringLiteral("mi_AddToMarkList"), 254, [this] {
        if (OnAddToMarkList) OnAddToMarkList();
    });
    // The item has no click of its own: it runs the action the owner binds to it.
    m_print = new TMenuItem(this);
    m_print->SetName(QStringLiteral("mi_GridPrint"));
    m_print->SetCaption(LexiconText(249));
    m_print->SetEnabled(false);
    Items()->Add(m_print);
}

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

void TDBGridMenu::UpdateItems()
{
    TDataNode *node = GetSelectedNode();
    const bool editing = m_grid && m_grid->Options().Contains(dgEditing);
    m_autoselect->Handle()->setVisible(editing);
    m_autoselect->SetEnabled(node != nullptr);
    bool moves = false;
    if (m_grid && m_grid->Setup()) {
        TFormMotion horizontal = fmNone;
        TFormMotion vertical = fmNone;
        m_grid->NavigatorMotions(horizontal, vertical);
        moves = horizontal != fmNone || vertical != fmNone;
    }
    m_autoselect->SetChecked(moves);
    m_expand->SetEnabled(node && node->HasRecordAction());
    const bool favorites = OnAddToFavorites && node && node->CanUseBriefcase();
    m_favorites->Handle()->setVisible(favorites);
    m_favorites->SetEnabled(favorites && node->HasData());
    const bool marks = OnAddToMarkList && node && node->CanUseMarkList();
    m_markList->Handle()->setVisible(marks);
    m_markList->SetEnabled(marks && node->HasData());
    SyncActionItems();
}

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

void TDBGridMenu::Popup(int x, int y)
{
    if (!m_grid) return;
    const QPoint local = m_grid->viewport()->mapFromGlobal(QPoint(x, y));
    // The title row has a menu of its own.
    if (m_grid->IsTitleCell(local.x(), local.y())) return;
    if (TDataNode *node = m_grid->Node()) {
        TNodeViewState *state = ViewStateOf(node);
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
    if (!EditViewSettings(QString(), QStringLiteral("-cf"), m_grid, offered, true, toAll)) return;
    if (toAll && m_grid->Node()) AssignGridSetupToAll(m_grid->Node(), m_grid->Name());
}

void TDBGridMenu::AutoselectClick()
{
    if (!m_grid || !m_grid->Setup()) return;
    bool toAll = false;
    const QString caption = StripHotkey(m_autoselect->Caption());
    if (!EditViewSettings(caption, QString(), m_grid->Setup()->Navigator(), QString(), true, toAll))
        return;
    if (toAll && m_grid->Node()) AssignNavigatorToAll(m_grid->Node(), m_grid->Name());
}

// ---- TDBOutlineMenu ---------------------------------------------------------------------------

TDBOutlineMenu::TDBOutlineMenu(TComponent *owner) : TZQMenuFrame(owner)
{
    m_shortcut = AddItem(QStringLiteral("mi_CreateShortcut"), 243, [this] {
        if (TDataTree *tree = Tree()) tree->CreateNodeShortcut(true);
    });
    m_startMenu = AddItem(QStringLiteral("mi_AddToStartMenu"), 244, [this] {
        if (TDataTree *tree = Tree()) tree->CreateNodeShortcut(false);
    });
    AddSeparator();
    m_print = AddItem(QStringLiteral("mi_TreePrint"), 249, [this] {
        if (TDataTree *tree = Tree()) tree->PrintList();
    });
}

TDBOutlineMenu::~TDBOutlineMenu()
{
    if (TDataTree *tree = Tree()) tree->OnPopupMenu = nullptr;
}

void TDBOutlineMenu::SetTree(TDataTree *tree)
{
    if (tree == Tree()) return;
    if (TDataTree *old = Tree()) old->OnPopupMenu = nullptr;
    m_tree = tree;
    m_treeGuard = tree;
    if (tree) tree->OnPopupMenu = [this](int x, int y) { Popup(x, y); };
}

// ---- copying setups between nodes ------------------------------------------------------------

namespace {

void ForOtherDataNodes(TDataNode *node, const std::function<void(TDataNode *other)> &proc)
{
    TDatabus *bus = node ? node->GetNodeBus() : nullptr;
    if (!bus) return;
    for (TProtoNode *each : bus->Nodes())
        if (TDataNode *other = each ? each->AsDataNode() : nullptr)
            if (other != node) proc(other);
}

} // namespace

void AssignGridSetupToAll(TDataNode *node, const QString &gridName)
{
    TGridSetup *setup = node->Style()->Grids()->GridForName(gridName);
    ForOtherDataNodes(
        node, [&](TDataNode *other) { other->Style()->Grids()->StoreGrid(gridName, setup); });
}

void AssignNavigatorToAll(TDataNode *node, const QString &gridName)
{
    TGridSetup *setup = node->Style()->Grids()->GridForName(gridName);
    ForOtherDataNodes(
        node, [&](TDataNode *other) { other->Style()->Grids()->StoreNavigator(gridName, setup); });
}

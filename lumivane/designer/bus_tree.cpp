/*
 * Shows the nodes of a bus as tree items and turns checks, captions, drags, keys and commands into
 * changes of that bus. Items hold raw node pointers, so both sides must stay in step: small
 * changes are made to bus and items together under TBusy, larger ones to the bus and then shown by
 * Rebuild. Structure changes from elsewhere arrive in BusNotified, which queues a Rebuild. A drop
 * is kept in m_dropItem until the reorder, copy or menu code uses it. The dialogs at the end reuse
 * the tree to preview a bus file and to show the structure of a bus.
 */
#include "lumivane/designer/bus_tree.h"

#include "lumivane/designer/open_table_dialog.h"
#include "lumivane/designer/input_dialogs.h"

#include "lumivane/controls/db_explorer.h"
#include "lumivane/controls/labels_status.h"
#include "lumivane/designer/navigator_actions.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_copies.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/structure_hook.h"

#include "platform/graphics/bitmaps.h"
#include "platform/graphics/graphics.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/scope_guard.h"

#include <QApplication>
#include <QBitmap>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

/// Brackets a change of the shown model: the tree's reactions to the bus wait meanwhile.
class TBusy {
public:
    // BusNotified skips its codes while the tree is busy and does not replay them afterwards. Code
    // that changes the structure under a TBusy must therefore add or move the items itself, or
    // call Rebuild. Brackets may nest: AddFromExplorer holds one around AddNode, which makes its
    // own.
    explicit TBusy(TBaseTree *tree) : m_tree(tree) { tree->BeginBusy(); }
    ~TBusy() { m_tree->EndBusy(); }
    TBusy(const TBusy &) = delete;
    TBusy &operator=(const TBusy &) = delete;

private:
    TBaseTree *m_tree;
};

/// Paints nothing while it lives.
class TUpdatesOff {
public:
    explicit TUpdatesOff(QWidget *widget) : m_widget(widget) { widget->setUpdatesEnabled(false); }
    // Turns painting on whatever the state was before, so an inner one of two nested objects would
    // end the quiet time early.
    ~TUpdatesOff() { m_widget->setUpdatesEnabled(true); }
    TUpdatesOff(const TUpdatesOff &) = delete;
    TUpdatesOff &operator=(const TUpdatesOff &) = delete;

private:
    QWidget *m_widget;
};

void SetBold(QTreeWidgetItem *item, bool bold)
{
    // A null item is accepted because m_marked is null until a current folder has been marked.
    if (!item) return;
    QFont font = item->font(0);
    font.setBold(bold);
    item->setFont(0, font);
}

QString BusFileFilter(int lexicon)
{
    // The lexicon's filters pair a description and a pattern with "|".
    const QStringList parts = LexiconText(lexicon).split(QLatin1Char('|'));
    // Qt reads the patterns from the parentheses in a description, so the separate pattern parts
    // are dropped. "A (*.x)|*.x|B (*.y)|*.y" becomes "A (*.x);;B (*.y)". The loop needs a full
    // pair, so a description without a pattern after it is left out.
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) filters << parts[i];
    return filters.join(QStringLiteral(";;"));
}

} // namespace

// ---- TReorderMenu ---------------------------------------------------------------------------

TReorderMenu::TReorderMenu(QWidget *parent) : QMenu(parent)
{
    const QString captions[] = {QStringLiteral("Reorder"),
                                QStringLiteral("Move Here"),
                                QStringLiteral("Copy Folder Here"),
                                QStringLiteral("Copy Claster Here"),
                                QStringLiteral("Move Children Here"),
                                QStringLiteral("Copy Children Here")};
    // The index in m_items is the command number. Captions start at 0 and commands at 1, hence
    // captions[command - 1]; slot 0 is filled last so that its entry stands at the bottom of the
    // menu. New captions must keep the order of the command numbers.
    m_items.resize(7);
    for (int command = 1; command <= 6; ++command) {
        if (command == rcMoveChildrenHere) addSeparator();
        m_items[command] = addAction(captions[command - 1]);
    }
    addSeparator();
    m_items[0] = addAction(LexiconText(71));
    for (int command = 0; command <= 6; ++command)
        connect(m_items[command], &QAction::triggered, this,
                [this, command] { m_clicked = command; });
}

QAction *TReorderMenu::Item(int command) const
{
    // Null outside 0 to 6. PrepareReorderMenu uses the result unchecked, as it passes just the
    // menu's own command constants.
    return command >= 0 && command < m_items.size() ? m_items[command] : nullptr;
}

// ---- TBusTree -------------------------------------------------------------------------------

TBusTree::TBusTree(QWidget *parent) : TCheckTree(parent)
{
    m_hasKinds = true;
    setIconSize(QSize(32, 16));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Copy is the default because Qt removes the dragged rows from the source after a move, while
    // here Reorder and RunReorderCommand move the items themselves.
    setDefaultDropAction(Qt::CopyAction);
    connect(this, &QTreeWidget::itemSelectionChanged, this,
            [this] { RunGuarded([this] { SelectionChanged(); }); });
}

TBusTree::~TBusTree() = default;

TDatabus *TBusTree::Bus() const
{
    return m_client ? m_client->Bus() : nullptr;
}

void TBusTree::SetDatabus(TDatabus *bus)
{
    // Setting the same bus again does nothing. With null there is one more case: a client may
    // remain whose bus is already gone, and then the code goes on to drop the client and empty the
    // tree.
    if (bus == Bus() && (bus || !m_client)) return;
    m_client.reset();
    if (bus) {
        m_client = std::make_unique<TBusClient>(
            bus, [this](TDatabus *, int code, TObject *) { BusNotified(code); });
        // The tree looks as the bus's style says.
        TRestore<bool> applying(m_applyingStyle, true);
        TControlInfo *info = bus->Style()->BusTree();
        TFont font;
        info->Font()->AssignToFont(&font);
        setFont(font.ToQFont());
        QPalette colours = palette();
        colours.setColor(QPalette::Base, ColorToQColor(info->Color()));
        colours.setColor(QPalette::Text, ColorToQColor(font.Color()));
        setPalette(colours);
    }
    Rebuild();
}

void TBusTree::BusNotified(int code)
{
    // The rebuild is queued, so it runs after the code that raised the notification has returned,
    // and it is dropped if the tree is destroyed first. Clearing, in contrast, happens at once,
    // because the items point to nodes that are about to go.
    if (code == bcStructureChanged && !IsBusy() && !m_rebuilding)
        QMetaObject::invokeMethod(
            this, [this] { RunGuarded([this] { Rebuild(); }); }, Qt::QueuedConnection);
    else if (code == bcClearContents && !IsBusy()) {
        m_busItem = m_marked = m_dropItem = nullptr;
        clear();
    }
}

bool TBusTree::IsBusAlive() const
{
    TDatabus *bus = Bus();
    return bus && bus->IsAlive();
}

bool TBusTree::AcceptNode(TProtoNode *node)
{
    // In designer mode the View right is not asked. The filter runs after the rights, so it sees
    // their verdict in accept and can work on from it.
    bool accept = DesignerMode || (node && node->Permission()->View()->IsGranted());
    if (OnFilterNode) OnFilterNode(node, accept);
    return accept;
}

QString TBusTree::NodeText(TProtoNode *node) const
{
    // With names shown, a data node "Orders" on table "ORD" reads "Orders - ORD"; a folder or a
    // data node without a table shows its name alone. RefreshTexts and EditEnded rely on this one
    // place for the caption.
    if (!node) return QStringLiteral("<<ERROR>>");
    if (!m_showNames) return node->DisplayLabel();
    QString text = node->Name();
    if (TDataNode *data = node->AsDataNode()) {
        const QString table = data->GetTableName();
        if (!table.isEmpty()) text += QStringLiteral(" - ") + table;
    }
    return text;
}

int TBusTree::GlyphIndex(TProtoNode *node)
{
    TNodeStyle *style = node->Style();
    TBitmap *glyph = style ? style->Glyph() : nullptr;
    // Kind 0 is the plain folder picture, used for nodes without a glyph of their own.
    if (!glyph || glyph->Empty()) return 0;
    // Glyphs are masked with their transparent colour, the colour of the bottom-left pixel.
    const QImage &image = glyph->Image();
    QPixmap picture = QPixmap::fromImage(image);
    if (!image.isNull() && image.pixelColor(0, image.height() - 1).alpha() == 255)
        picture.setMask(picture.createMaskFromColor(image.pixelColor(0, image.height() - 1)));
    // Every call adds a picture, also for a glyph met before, and the index stays valid until
    // Rebuild clears the list. The first picture makes the size 1 and returns 2, which KindPicture
    // turns back into position 0; kinds 0 and 1 are the two standard folder icons.
    m_glyphs << picture.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return int(m_glyphs.size()) + 1;
}

QPixmap TBusTree::KindPicture(int index) const
{
    if (index == 0 || index == 1)
        return style()
            ->standardIcon(index == 0 ? QStyle::SP_DirIcon : QStyle::SP_DirOpenIcon)
            .pixmap(16, 16);
    const int glyph = index - 2;
    return glyph >= 0 && glyph < m_glyphs.size() ? m_glyphs[glyph] : QPixmap();
}

QTreeWidgetItem *TBusTree::AddNodeItem(TProtoNode *node, QTreeWidgetItem *fallback)
{
    // The master's item: the search runs from the last item back.
    QTreeWidgetItem *parent = nullptr;
    // The parent item is found in one of three ways. Nodes at the top of the shown part go under
    // the bus item; during a rebuild the index answers without scanning the tree; otherwise ItemOf
    // searches the items. A master without an item, for example one that AcceptNode refused, sends
    // the node to the fallback, and without a fallback it becomes a top-level item.
    TProtoNode *master = node->MasterNode();
    // The nodes at the top of the shown part hang under the bus item, else at the top.
    if (!master || master->IsRootFolder() || master == m_startMaster) {
        parent = m_busItem;
        fallback = m_busItem;
    } else if (m_rebuilding) {
        parent = m_rebuildIndex.value(master);
    } else {
        parent = ItemOf(master);
    }
    if (!parent) parent = fallback;
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, NodeText(node));
    SetNodeData(item, node);
    item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
                   Qt::ItemIsDropEnabled);
    // State 2 is checked and 1 unchecked, the same pair that RefreshMarks and DoCheckChanged
    // write.
    if (ShowChecks()) SetStateIndex(item, node->Visible() ? 2 : 1);
    SetImageIndex(item, GlyphIndex(node));
    // Lets the children that follow in the same walk find this item; masters have to be visited
    // before their children for this to work.
    if (m_rebuilding) m_rebuildIndex.insert(node, item);
    return item;
}

void TBusTree::AddSubtreeItems(TProtoNode *node)
{
    if (!node) return;
    // Read once before the walk, so that items added at the top on the way do not change the
    // fallback. Nodes that already have an item are skipped, which lets callers pass a subtree
    // that is partly shown.
    QTreeWidgetItem *fallback = topLevelItem(0);
    TProtoNode::WalkNodeTree(node, [&](TProtoNode *each) {
        if (!each->IsRootFolder() && !HasNode(each) && AcceptNode(each))
            AddNodeItem(each, fallback);
    });
}

void TBusTree::Rebuild()
{
    // Builds the whole tree anew from the bus. The flag makes AddNodeItem use the index and keeps
    // BusNotified from queuing another rebuild for structure changes raised meanwhile. Signals are
    // blocked as well, so the status line is brought up to date by the direct call at the end.
    TRestore<bool> rebuilding(m_rebuilding, true);
    TUpdatesOff updates(this);
    m_rebuildIndex.clear();
    const QSignalBlocker quiet(this);
    // These point to items that clear() deletes, so they are reset first. Code that held an item
    // across a rebuild has to look it up again by its node.
    m_busItem = m_marked = m_dropItem = nullptr;
    m_glyphs.clear();
    clear();
    TDatabus *bus = Bus();
    if (bus && bus->IsAlive()) {
        if (ShowBusItem) {
            m_busItem = new QTreeWidgetItem(this, {bus->GetTitle()});
            SetNodeData(m_busItem, bus);
            m_busItem->setFlags(m_busItem->flags() | Qt::ItemIsEditable | Qt::ItemIsDropEnabled);
            m_busItem->setFlags(m_busItem->flags() & ~Qt::ItemIsDragEnabled);
            SetImageIndex(m_busItem, 0);
        }
        // Without a current folder, or when the tree is not meant to start there, the walk begins
        // at the root folder, which is created if the bus has none.
        TProtoNode *start = StartAtCurrentFolder ? bus->GetCurrentFolder() : nullptr;
        if (!start) {
            if (!bus->RootFolder()) bus->CreateRootFolder();
            start = bus->RootFolder();
        }
        // When the tree starts at a folder inside the bus, that folder's master is not shown.
        // Remembering it lets AddNodeItem place the folder itself at the top and not search for a
        // missing parent.
        m_startMaster = start->IsRootFolder() ? nullptr : start->MasterNode();
        TProtoNode::WalkNodeTree(start, [this](TProtoNode *node) {
            if (!node->IsRootFolder() && AcceptNode(node)) AddNodeItem(node, topLevelItem(0));
        });
        // The index maps to raw items and is not kept up to date after the rebuild, so later
        // lookups go through ItemOf.
        m_rebuildIndex.clear();
        if (!IsEmpty()) {
            expandAll();
            MarkCurrentFolder();
        }
    }
    UpdateStatus();
}

QTreeWidgetItem *TBusTree::ItemOf(const TProtoNode *node) const
{
    // A linear search through the items. The bus item is passed over because its data is the bus
    // and not a node.
    if (!node) return nullptr;
    for (QTreeWidgetItemIterator it(const_cast<TBusTree *>(this)); *it; ++it)
        if (*it != m_busItem && NodeData(*it) == node) return *it;
    return nullptr;
}

TProtoNode *TBusTree::NodeOf(const QTreeWidgetItem *item) const
{
    // The bus item must be sorted out before the cast, as its data pointer is no TProtoNode.
    // Callers read null as "no node here"; those that want the root folder for the bus item use
    // TargetNode.
    if (!item || item == m_busItem) return nullptr;
    return static_cast<TProtoNode *>(NodeData(item));
}

TDataNode *TBusTree::SelectedDataNode() const
{
    TProtoNode *node = SelectedNode();
    return node ? node->AsDataNode() : nullptr;
}

void *TBusTree::LastSelectedObject() const
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    if (selected.size() > 1) return NodeData(selected.last());
    return NodeData(Selected());
}

void TBusTree::SelectNodeItem(const TProtoNode *node)
{
    if (QTreeWidgetItem *item = ItemOf(node)) SelectNode(item);
}

void TBusTree::RefreshNodeText(const TProtoNode *node)
{
    // NodeOf gives the same node back without const, which NodeText needs.
    if (QTreeWidgetItem *item = ItemOf(node)) item->setText(0, NodeText(NodeOf(item)));
}

void TBusTree::RefreshTexts()
{
    for (QTreeWidgetItem *item : AllNodes()) {
        if (item == m_busItem) {
            if (TDatabus *bus = Bus()) item->setText(0, bus->GetTitle());
        } else {
            item->setText(0, NodeText(NodeOf(item)));
        }
    }
}

void TBusTree::SetShowNames(bool value)
{
    if (value == m_showNames) return;
    m_showNames = value;
    RefreshTexts();
}

void TBusTree::RefreshMarks()
{
    if (!ShowChecks()) return;
    for (QTreeWidgetItem *item : AllNodes())
        if (TProtoNode *node = NodeOf(item)) SetStateIndex(item, node->Visible() ? 2 : 1);
}

void TBusTree::MarkCurrentFolder()
{
    // The old mark is taken off first, so at most one item is bold. A current folder without an
    // item leaves none marked and the selection as it was.
    SetBold(m_marked, false);
    m_marked = nullptr;
    TDatabus *bus = Bus();
    TProtoNode *folder = bus ? bus->GetCurrentFolder() : nullptr;
    if (QTreeWidgetItem *item = ItemOf(folder)) {
        SelectNode(item);
        SetBold(item, true);
        m_marked = item;
    }
}

void TBusTree::SelectionChanged()
{
    if (m_rebuilding) return;
    UpdateStatus();
}

void TBusTree::UpdateStatus()
{
    if (!m_status || m_status->PanelCount() == 0) return;
    TDatabus *bus = Bus();
    TProtoNode *node = SelectedNode();
    // For a selected node the text is its path, or its label when the path is empty. In design
    // mode the name follows, and for a data node the table too, such as "Sales/Orders - Orders -
    // ORD". Without a node the bus title stands there.
    QString text;
    if (node) {
        text = node->GetTreePath();
        if (text.isEmpty()) text = node->DisplayLabel();
        if (bus && bus->IsInDesignMode()) {
            text += QStringLiteral(" - ") + node->Name();
            if (TDataNode *data = node->AsDataNode())
                text += QStringLiteral(" - ") + data->GetTableName();
        }
    } else if (bus) {
        text = bus->GetTitle();
    }
    m_status->Panel(0)->setText(text);
    m_status->Panel(0)->setToolTip(text);
}

// ---- Checks and captions

bool TBusTree::CanCheck(QTreeWidgetItem *item, bool checked)
{
    TProtoNode *node = NodeOf(item);
    if (!node || !node->Permission()->View()->IsGranted()) return false;
    // The last visible node stays visible.
    TDatabus *bus = Bus();
    // Checking is free once the View right is granted. Unchecking needs a count above 1: with two
    // visible nodes one may go, with a single one the box stays checked.
    return checked || (bus && bus->CountVisibleNodes() > 1);
}

void TBusTree::DoCheckChanged(QTreeWidgetItem *item)
{
    if (TProtoNode *node = NodeOf(item)) {
        TBusy busy(this);
        ShowHourglass();
        // The box has already changed, so its new state is passed on to the node, and afterwards
        // the mark is read back from the node.
        node->SetVisible(IsChecked(item));
        // The node's rights may keep it as it was.
        SetStateIndex(item, node->Visible() ? 2 : 1);
    }
    TCheckTree::DoCheckChanged(item);
}

bool TBusTree::CanEdit(QTreeWidgetItem *node)
{
    // With names shown the caption holds name and table, and EditEnded would store that text as
    // the display label.
    return !m_showNames && TCheckTree::CanEdit(node);
}

void TBusTree::EditEnded()
{
    QTreeWidgetItem *item = EditedNode();
    if (!item) return;
    // Blank or unchanged text is not written to the bus. In either case the caption is set again
    // from the bus or node, which undoes a blank entry and shows what was really stored.
    const QString text = item->text(0).trimmed();
    if (item == m_busItem) {
        TDatabus *bus = Bus();
        if (!bus) return;
        if (!text.isEmpty() && text != bus->GetTitle()) bus->SetTitle(text);
        item->setText(0, bus->GetTitle());
        return;
    }
    TProtoNode *node = NodeOf(item);
    if (!node) return;
    if (!text.isEmpty() && text != node->DisplayLabel()) {
        TBusy busy(this);
        node->SetDisplayLabel(text);
    }
    item->setText(0, NodeText(node));
}

void TBusTree::ChildrenReordered(QTreeWidgetItem *parent)
{
    TProtoNode *master = TargetNode(parent);
    if (!master) return;
    TBusy busy(this);
    master->SortChildren();
}

// ---- Commands

TProtoNode *TBusTree::TargetNode(QTreeWidgetItem *item) const
{
    // The bus item stands for the root folder, so drops and new nodes on it land at the top of the
    // bus. Null comes back for no item or no bus.
    if (item && item == m_busItem) return Bus() ? Bus()->RootFolder() : nullptr;
    return NodeOf(item);
}

bool TBusTree::CanDelete()
{
    return TCheckTree::CanDelete() && SelectedNode();
}

bool TBusTree::CanMerge() const
{
    return Bus() && !IsEditing();
}

bool TBusTree::DeleteSelected()
{
    TProtoNode *node = SelectedNode();
    TDatabus *bus = Bus();
    if (!node || !bus) return false;
    TBusy busy(this);
    QTreeWidgetItem *item = Selected();
    // The question differs by case: 50021 for a node with children, 50020 for a single one.
    if (!GetPrompter()->Confirm({node->HasChildNodes() ? 50021 : 50020, item->text(0)}))
        return false;
    // The bus goes first. If it throws, the item stays in the tree, the status is refreshed and
    // the caller gets the exception; the item is deleted only once the node is gone.
    try {
        bus->DeleteNode(node);
    } catch (...) {
        UpdateStatus();
        throw;
    }
    if (m_marked == item || (m_marked && item->indexOfChild(m_marked) >= 0)) m_marked = nullptr;
    m_dropItem = nullptr;
    // Deleting the item also deletes the items below it and takes it out of the tree.
    delete item;
    UpdateStatus();
    return true;
}

TProtoNode *TBusTree::Clone(bool copy)
{
    TProtoNode *node = SelectedNode();
    if (!node) return nullptr;
    ShowHourglass();
    TProtoNode *made = nullptr;
    {
        TBusy busy(this);
        made = copy ? node->DuplicateAsChild() : node->DuplicateAs(QString(), false);
        // Under TBusy no rebuild comes for the new node, so its items are added here. The calls
        // accept null, so a failed duplicate falls through and null is returned; a duplicate that
        // the filter refuses is returned without being selected.
        AddSubtreeItems(made);
    }
    if (QTreeWidgetItem *item = ItemOf(made)) {
        if (item->parent()) item->parent()->setExpanded(true);
        SelectNode(item);
    }
    return made;
}

bool TBusTree::MergeFile()
{
    if (!CanMerge()) return false;
    QString path;
    if (!SelectBusFile(path, LexiconText(222), false, false)) return false;
    return MergeFile(path);
}

bool TBusTree::MergeFile(const QString &path)
{
    TDatabus *bus = Bus();
    if (!bus || path.isEmpty()) return false;
    TProtoNode *node = SelectedNode();
    // With a selected node the file is merged at that node and the question names it; otherwise
    // the question names the file alone and ImportFrom gets a null node.
    const bool yes = node ? GetPrompter()->Confirm({50300, path, Selected()->text(0)})
                          : GetPrompter()->Confirm({50251, path});
    if (!yes) return false;
    ShowHourglass();
    // repaint draws at once, whereas update would wait for the event loop, which the import holds
    // up.
    if (QWidget *form = window()) form->repaint();
    bus->ImportFrom(path, node);
    Rebuild();
    return true;
}

void TBusTree::CopyFromTree(TBusTree *source)
{
    TDatabus *bus = Bus();
    if (!bus || !source || !source->Bus()) return;
    ShowHourglass();
    // The drop item decides where the copy goes; without one, or when it has no node, the root
    // folder takes it.
    TProtoNode *target = TargetNode(m_dropItem);
    if (!target) target = bus->RootFolder();
    if (TProtoNode *node = source->SelectedNode()) {
        TProtoNode *copy = nullptr;
        {
            TBusy busy(this);
            copy = bus->CopyNodeFrom(source->Bus(), node, target, nullptr, nullptr, true, bus);
            AddSubtreeItems(copy);
        }
        if (m_dropItem) m_dropItem->setExpanded(true);
        SelectNodeItem(copy);
        TDataNode *data = copy ? copy->AsDataNode() : nullptr;
        if (data && data->MasterSource()) BindDetails(data);
    } else if (source->Selected() && source->Selected() == source->BusItem()) {
        // Dragging the other tree's bus item brings in its whole file. It is read from disk, so
        // changes in that bus which are not yet saved do not come along, and a bus without a file
        // path gives nothing.
        const QString file = source->Bus()->URL()->FullPath();
        if (file.isEmpty()) return;
        {
            TBusy busy(this);
            bus->ImportFrom(file, target);
        }
        Rebuild();
    }
}

QTreeWidgetItem *TBusTree::AddNode(QTreeWidgetItem *parent, const QString &dataSetClass,
                                   const QString &table, const QString &database, QString label)
{
    TDatabus *bus = Bus();
    if (!bus) return nullptr;
    TBusy busy(this);
    if (label.isEmpty()) label = LexiconText(163);
    TProtoNode *master = TargetNode(parent);
    // An empty class name asks for a folder, any other for a data node of that class. The item is
    // added without asking AcceptNode, so the new node shows even where the filter would hide it
    // at the next rebuild.
    TProtoNode *node = dataSetClass.isEmpty()
                           ? bus->AddFolder(label, master)
                           : bus->AddDataNode(master, dataSetClass, table, database, label);
    if (!node) return nullptr;
    QTreeWidgetItem *item = AddNodeItem(node, parent ? parent : topLevelItem(0));
    if (parent) parent->setExpanded(true);
    return item;
}

void TBusTree::AddFromExplorer(QTreeWidgetItem *item, TDBExplorer *explorer)
{
    if (!explorer || !explorer->IsDBObjectSelected()) return;
    const QString name = explorer->GetSelectedObjectName();
    QTreeWidgetItem *added = nullptr;
    {
        TBusy busy(this);
        // The object's name serves both as the table and as the label.
        added = AddNode(item, explorer->GetSelectedObjectClass(), name,
                        explorer->GetSelectedDatabase(), name);
    }
    if (!added) return;
    SelectNode(added);
    TDataNode *data = NodeOf(added) ? NodeOf(added)->AsDataNode() : nullptr;
    if (data && data->MasterSource()) BindDetails(data);
}

void TBusTree::MoveSibling(bool down)
{
    QTreeWidgetItem *item = Selected();
    if (!item || IsEditing()) return;
    QTreeWidgetItem *parent = item->parent() ? item->parent() : invisibleRootItem();
    // The neighbour becomes the drop target and Reorder does the rest. Under a parent with A, B
    // and C, moving B up gives position 0 and drops it on A; moving A up gives -1 and moving C
    // down gives 3, and both end here.
    const int at = parent->indexOfChild(item) + (down ? 1 : -1);
    if (at < 0 || at >= parent->childCount()) return;
    m_dropItem = parent->child(at);
    Reorder();
}

void TBusTree::ShowSubtree(bool show)
{
    TProtoNode *node = SelectedNode();
    if (!node) return;
    {
        TBusy busy(this);
        ShowHourglass();
        TProtoNode::WalkNodeTree(node, [show](TProtoNode *each) { each->SetVisible(show); });
    }
    // The marks are read back from the nodes, as a node may have kept its visibility and no
    // rebuild follows a change made under TBusy.
    RefreshMarks();
}

void TBusTree::ShowAllNodes()
{
    TDatabus *bus = Bus();
    if (!bus || !bus->RootFolder()) return;
    {
        TBusy busy(this);
        ShowHourglass();
        TProtoNode::WalkNodeTree(bus->RootFolder(),
                                 [](TProtoNode *each) { each->SetVisible(true); });
    }
    RefreshMarks();
}

QList<TDataNode *> TBusTree::SelectedDataNodes() const
{
    QList<TDataNode *> nodes;
    // Folders and the bus item may be part of the selection; they are left out here, so callers
    // get data nodes alone.
    for (QTreeWidgetItem *item : selectedItems())
        if (TProtoNode *node = NodeOf(item))
            if (TDataNode *data = node->AsDataNode()) nodes << data;
    return nodes;
}

void TBusTree::SpreadSettings()
{
    TDatabus *bus = Bus();
    const QList<TDataNode *> nodes = SelectedDataNodes();
    if (!bus || nodes.isEmpty()) return;
    {
        TBusy busy(this);
        bus->PropagateSettings(nodes);
    }
    RefreshTexts();
    UpdateStatus();
}

TProTask *TBusTree::CreateReplicators()
{
    TDatabus *bus = Bus();
    if (!bus || !Selected()) return nullptr;
    QString source;
    if (!InputString(QStringLiteral("Replicator Chain"), QStringLiteral("Source Alias"), source,
                     this) ||
        source.trimmed().isEmpty())
        return nullptr;
    TProTask *first = nullptr;
    {
        TBusy busy(this);
        TProtoNode *node = SelectedNode();
        // A selected node limits the chain to that node; with the bus item selected the whole bus
        // is used. The bus is marked as modified only if something was made.
        first = node ? ::MakeReplicators(node, source.trimmed())
                     : bus->MakeReplicators(source.trimmed());
        if (first) bus->SetModified();
    }
    UpdateStatus();
    return first;
}

void TBusTree::CopySettingsFromNode()
{
    TDatabus *bus = Bus();
    if (!bus) return;
    TBusy busy(this);
    TProtoNode *picked = nullptr;
    // The :: is needed because the tree's own SelectNode hides the free function that asks the
    // user for a node.
    if (!::SelectNode(bus, picked, QStringLiteral("Name"), false, false, false) || !picked) return;
    QList<TDataNode *> nodes = SelectedDataNodes();
    // The picked node may itself be among the selected ones and must not be a target of its own
    // settings.
    nodes.removeAll(picked->AsDataNode());
    bus->PropagateSettingsFrom(picked->AsDataNode(), nodes);
    RefreshTexts();
    UpdateStatus();
}

void TBusTree::ShowInfo()
{
    if (!OnShowInfo) return;
    TProtoNode *node = SelectedNode();
    // Without a selected node the bus is passed instead. Both sides are cast to TObject because
    // the conditional needs one common type.
    OnShowInfo(node ? static_cast<TObject *>(node) : static_cast<TObject *>(Bus()));
}

// ---- Reordering and drops

bool TBusTree::CanReorderOnto(QTreeWidgetItem *target) const
{
    QTreeWidgetItem *dragged = Selected();
    if (!target || !dragged || target == dragged || dragged == m_busItem) return false;
    // Outside designer mode a drag can change the order among siblings but not the structure.
    return DesignerMode || target->parent() == dragged->parent();
}

bool TBusTree::DragAccepts(QObject *source, QTreeWidgetItem *target) const
{
    if (!target) return false;
    if (auto *tree = dynamic_cast<TBusTree *>(source)) {
        // The drop code works with one selected node, so a drag of two or more rows is refused.
        // Between two trees a single row is enough, since CopyFromTree falls back to the root
        // folder where the target has no node.
        if (tree->selectedItems().size() >= 2) return false;
        if (tree == this) return CanReorderOnto(target);
        return !tree->IsEmpty();
    }
    if (auto *explorer = dynamic_cast<TDBExplorer *>(source)) return explorer->IsDBObjectSelected();
    return false;
}

void TBusTree::DropFrom(QObject *source, QTreeWidgetItem *target, const QPoint &point)
{
    m_dropItem = target;
    if (source == this) {
        if (!CanReorderOnto(target)) return;
        // The menu runs its own event loop, so it opens through the queue after the drop event has
        // returned. A rebuild in between resets m_dropItem, and ShowReorderMenu then does nothing.
        if (DesignerMode)
            QMetaObject::invokeMethod(
                this, [this, point] { RunGuarded([&] { ShowReorderMenu(point); }); },
                Qt::QueuedConnection);
        else
            Reorder();
    } else if (auto *tree = dynamic_cast<TBusTree *>(source)) {
        CopyFromTree(tree);
    } else if (auto *explorer = dynamic_cast<TDBExplorer *>(source)) {
        // Explorer and target may both be gone when the queued call runs. The QPointer turns null
        // with the explorer, and the target is merely compared with the present items, so a
        // deleted item is not dereferenced.
        QPointer<TDBExplorer> guard(explorer);
        QMetaObject::invokeMethod(
            this,
            [this, target, guard] {
                RunGuarded([&] {
                    if (guard && AllNodes().contains(target)) AddFromExplorer(target, guard);
                });
            },
            Qt::QueuedConnection);
    }
}

void TBusTree::Reorder()
{
    QTreeWidgetItem *item = Selected();
    QTreeWidgetItem *drop = m_dropItem;
    if (!item || !drop || item == drop) return;
    TBusy busy(this);
    TProtoNode *node = NodeOf(item);
    TProtoNode *target = NodeOf(drop);
    // Taking an item out of the tree loses its expansion, which can be set again only once it is
    // back in.
    const bool expanded = item->isExpanded();
    QTreeWidgetItem *from = item->parent() ? item->parent() : invisibleRootItem();
    QTreeWidgetItem *to = drop->parent() ? drop->parent() : invisibleRootItem();
    // Compared before the item is taken out, since that shifts the positions behind it. An item
    // that stood above a drop item with a parent lands after it, otherwise before it. With A, B, C
    // under one parent and A dropped on C, the rest is B, C, then A is appended: B, C, A.
    const bool before = AbsoluteIndex(item) < AbsoluteIndex(drop);
    {
        // While the item is out of the tree the selection changes; blocking keeps SelectionChanged
        // from running on the half-finished tree. SelectNode restores the selection afterwards.
        const QSignalBlocker quiet(this);
        from->takeChild(from->indexOfChild(item));
        if (before && drop->parent()) {
            const int at = to->indexOfChild(drop);
            if (at + 1 >= to->childCount())
                to->addChild(item);
            else
                to->insertChild(at + 1, item);
        } else {
            to->insertChild(to->indexOfChild(drop), item);
        }
        item->setExpanded(expanded);
    }
    SelectNode(item);
    RefreshMarks();
    if (node && target) {
        // The node joins the target's master first, so that both are siblings when its place is
        // settled.
        if (node->MasterNode() != target->MasterNode()) node->SetMasterNode(target->MasterNode());
        TProtoNode::MoveNodeBefore(node, target, true);
    }
    m_dropItem = nullptr;
}

TReorderMenu *TBusTree::PrepareReorderMenu()
{
    if (!m_reorderMenu) m_reorderMenu = new TReorderMenu(this);
    QTreeWidgetItem *dragged = Selected();
    QTreeWidgetItem *drop = m_dropItem;
    const bool both = dragged && drop;
    const bool children = dragged && dragged->childCount() > 0;
    // Reorder needs two siblings, and moving onto the present parent would change nothing. The
    // commands about children and the deep copy need a dragged item with child items.
    m_reorderMenu->Item(TReorderMenu::rcReorder)
        ->setEnabled(both && dragged->parent() == drop->parent());
    m_reorderMenu->Item(TReorderMenu::rcMoveHere)->setEnabled(both && dragged->parent() != drop);
    m_reorderMenu->Item(TReorderMenu::rcCopyFolderHere)->setEnabled(true);
    m_reorderMenu->Item(TReorderMenu::rcCopyClusterHere)->setEnabled(children);
    m_reorderMenu->Item(TReorderMenu::rcMoveChildrenHere)->setEnabled(children);
    m_reorderMenu->Item(TReorderMenu::rcCopyChildrenHere)->setEnabled(children);
    // The menu object is reused, so the last choice must go. ShowReorderMenu reads a negative
    // Clicked as a menu closed without a choice.
    m_reorderMenu->ResetClicked();
    return m_reorderMenu;
}

void TBusTree::ShowReorderMenu(const QPoint &point)
{
    if (!m_dropItem) return;
    TReorderMenu *menu = PrepareReorderMenu();
    menu->exec(viewport()->mapToGlobal(point));
    viewport()->repaint();
    if (menu->Clicked() < 0) {
        m_dropItem = nullptr;
        return;
    }
    RunReorderCommand(menu->Clicked());
}

void TBusTree::AfterReparent(TProtoNode *node)
{
    TDataNode *data = node ? node->AsDataNode() : nullptr;
    if (!data) return;
    // The master link is renewed before the detail fields are bound. Binding is left out under a
    // folder, which is no data node.
    data->RelinkMaster();
    TProtoNode *master = data->MasterNode();
    if (master && master->AsDataNode()) BindDetails(data);
}

std::function<void(TDataNode *)> &TBusTree::DetailBinderHook()
{
    // One hook shared by all trees, created on first use and handed out by reference so that other
    // code can assign it. A tree's own OnBindDetailFields comes before it.
    static std::function<void(TDataNode *)> hook;
    return hook;
}

void TBusTree::BindDetails(TDataNode *node)
{
    if (OnBindDetailFields)
        OnBindDetailFields(node);
    else if (DetailBinderHook())
        DetailBinderHook()(node);
}

void TBusTree::RunReorderCommand(int command)
{
    TDatabus *bus = Bus();
    QTreeWidgetItem *item = Selected();
    QTreeWidgetItem *drop = m_dropItem;
    if (command == TReorderMenu::rcCancel || !bus || !item || !drop) {
        m_dropItem = nullptr;
        return;
    }
    if (command == TReorderMenu::rcReorder) {
        Reorder();
        return;
    }
    TProtoNode *source = NodeOf(item);
    TProtoNode *target = TargetNode(drop);
    if (!source || !target) return;
    // Remembers a node and not an item, because Rebuild deletes the items; the item is looked up
    // again at the end.
    TProtoNode *select = nullptr;
    bool rebuild = false;
    {
        // The bracket covers the changes and ends before Rebuild. Moving and copying the node
        // itself adjust the items in place, while the two commands on children ask for a rebuild,
        // as many items may change their parent.
        TBusy busy(this);
        switch (command) {
            case TReorderMenu::rcMoveHere: {
                QTreeWidgetItem *from = item->parent() ? item->parent() : invisibleRootItem();
                // The bus is changed first and the item follows, so an exception from
                // SetMasterNode leaves the item where it was.
                source->SetMasterNode(target);
                {
                    const QSignalBlocker quiet(this);
                    from->takeChild(from->indexOfChild(item));
                    drop->addChild(item);
                }
                AfterReparent(source);
                select = source;
                break;
            }
            case TReorderMenu::rcCopyFolderHere:
            case TReorderMenu::rcCopyClusterHere: {
                const bool deep = command == TReorderMenu::rcCopyClusterHere;
                TProtoNode *copy =
                    bus->CopyNodeFrom(bus, source, target, nullptr, nullptr, deep, nullptr);
                AddSubtreeItems(copy);
                AfterReparent(copy);
                select = copy;
                break;
            }
            // Take A with children B and C, and D below B as the target. D goes under A first,
            // then B and C go under D. Without the first step B would get D as its master while D
            // still hung below B, which makes a loop.
            case TReorderMenu::rcMoveChildrenHere: {
                // A target below the source first moves up under the source.
                if (target->HasMaster(source) && target->MasterNode() != source)
                    target->SetMasterNode(source);
                // A list of its own, since SetMasterNode takes children away from the source
                // during the loop. The target may be among them and is skipped, so it does not
                // become its own master.
                const QList<TProtoNode *> children = source->Children();
                for (TProtoNode *child : children)
                    if (child != target) child->SetMasterNode(target);
                rebuild = true;
                select = target;
                break;
            }
            case TReorderMenu::rcCopyChildrenHere:
                source->CopyChildrenTo(target);
                rebuild = true;
                select = target;
                break;
            default:
                break;
        }
    }
    m_dropItem = nullptr;
    if (rebuild) Rebuild();
    RefreshMarks();
    if (select) {
        if (QTreeWidgetItem *chosen = ItemOf(select)) {
            if (chosen->parent()) chosen->parent()->setExpanded(true);
            SelectNode(chosen);
        }
    }
}

// ---- Events

void TBusTree::changeEvent(QEvent *event)
{
    TCheckTree::changeEvent(event);
    // A font or colour the user gives a showing tree goes back into the bus's style.
    TDatabus *bus = Bus();
    // Events sent while the bus's style is being applied, or before the tree shows, are not the
    // user's doing and stay out of the style.
    if (!bus || m_applyingStyle || !isVisible()) return;
    if (event->type() != QEvent::FontChange && event->type() != QEvent::PaletteChange) return;
    RunGuarded([&] {
        TControlInfo *info = bus->Style()->BusTree();
        TFont font;
        // The stored font is loaded before the new QFont is laid over it, so that what a QFont
        // does not carry, such as the text colour, is kept.
        info->Font()->AssignToFont(&font);
        font.AssignQFont(this->font());
        info->Font()->Assign(&font);
        info->SetColor(QColorToColor(palette().color(QPalette::Base)));
    });
}

void TBusTree::keyPressEvent(QKeyEvent *event)
{
    RunGuarded([&] {
        // Ctrl must be the sole modifier, so Ctrl+Shift+Up goes on to the base class. While a
        // caption is being edited the arrows belong to the editor.
        const bool ctrl = event->modifiers() == Qt::ControlModifier;
        if (ctrl && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && !IsEditing()) {
            event->accept();
            MoveSibling(event->key() == Qt::Key_Down);
            return;
        }
        if (event->key() == Qt::Key_F5 && !(event->modifiers() & Qt::ShiftModifier)) {
            event->accept();
            Rebuild();
            return;
        }
        TCheckTree::keyPressEvent(event);
    });
}

void TBusTree::dragEnterEvent(QDragEnterEvent *event)
{
    QObject *source = event->source();
    // This checks just the kind of source; whether a row takes the drop is decided in
    // dragMoveEvent. A drag from another program has a null source and is ignored.
    if (dynamic_cast<TBusTree *>(source) || dynamic_cast<TDBExplorer *>(source)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void TBusTree::dragMoveEvent(QDragMoveEvent *event)
{
    // The base class runs first and may accept or refuse by its own rules, so the answer from
    // DragAccepts has to be set after it.
    TCheckTree::dragMoveEvent(event);
    const bool accepts = DragAccepts(event->source(), itemAt(event->position().toPoint()));
    // Never a move action: the source tree would take the dragged rows out by itself.
    event->setDropAction(Qt::CopyAction);
    event->setAccepted(accepts);
}

void TBusTree::dropEvent(QDropEvent *event)
{
    RunGuarded([&] {
        const QPoint point = event->position().toPoint();
        QTreeWidgetItem *target = itemAt(point);
        QObject *source = event->source();
        event->setDropAction(Qt::CopyAction);
        event->accept();
        // The base dropEvent is left out, since it would insert rows of its own. The target is
        // tested again here, as the row under the pointer at the drop decides.
        if (DragAccepts(source, target)) DropFrom(source, target, point);
        viewport()->update();
    });
}

void TBusTree::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_actions) {
        TCheckTree::contextMenuEvent(event);
        return;
    }
    RunGuarded([&] {
        std::unique_ptr<QMenu> menu(m_actions->CreatePopupMenu(this));
        menu->exec(event->globalPos());
    });
}

// ---- TDlgBusTree ----------------------------------------------------------------------------

TDlgBusTree::TDlgBusTree(QWidget *parent) : TBusTree(parent)
{
    SetReadOnly(true);
    setDragEnabled(false);
    setAcceptDrops(false);
    setFocusPolicy(Qt::StrongFocus);
}

// ---- TOpenZqmDialog -------------------------------------------------------------------------

TOpenZqmDialog::TOpenZqmDialog(QWidget *parent) : QFileDialog(parent)
{
    // A native dialog has no Qt layout to extend. This must come before layout() is used below.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilter(BusFileFilter(320));
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("PreviewPanel"));
    auto *box = new QVBoxLayout(panel);
    box->setContentsMargins(4, 4, 4, 20);
    m_tree = new TDlgBusTree(panel);
    m_tree->setMinimumWidth(200);
    box->addWidget(m_tree);
    // Columns count from 0, so columnCount() is the first free one: with three columns, 0 to 2,
    // the panel takes column 3 and spans the full height. If the layout is of another kind, the
    // panel is not placed in it.
    if (auto *grid = qobject_cast<QGridLayout *>(layout()))
        grid->addWidget(panel, 0, grid->columnCount(), grid->rowCount(), 1);
    // Its menu offers only "System Names".
    m_treeActions = std::make_unique<TTreeActions>(m_tree, true);
    m_tree->SetActions(m_treeActions.get());
    connect(this, &QFileDialog::currentChanged, this,
            [this](const QString &path) { RunGuarded([&] { Preview(path); }); });
}

TOpenZqmDialog::~TOpenZqmDialog()
{
    // The tree is a child widget and outlives the dialog's members, so it lets go of the bus
    // before m_preview is freed.
    m_tree->SetDatabus(nullptr);
    try {
        m_preview.reset();
    } catch (...) {
        // The previewed bus goes with the dialog whatever its freeing raises.
    }
}

void TOpenZqmDialog::SetBothFormats()
{
    setNameFilter(BusFileFilter(233));
}

void TOpenZqmDialog::Preview(const QString &path)
{
    // The name is stored before the file is read, so a file that failed is not read again when the
    // same path is reported twice.
    if (path == m_lastName) return;
    m_lastName = path;
    // The tree is detached before the old bus can be freed below. For a folder or an unreadable
    // file the code stops after this, with an empty tree.
    m_tree->SetDatabus(nullptr);
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) return;
    ShowHourglass();
    m_preview.reset();
    try {
        // Read only to be looked at: in design mode, never opened, so none of its tasks runs.
        auto bus = std::make_unique<TDatabus>(nullptr);
        bus->SetState(bsDesign, true);
        bus->ResetForLoad();
        // Set again after the reset, so that loading starts in design mode whatever ResetForLoad
        // does to the state.
        bus->SetState(bsDesign, true);
        bus->URL()->SetFullPath(path);
        // A failed load returns early; the local pointer frees the bus and the tree stays empty.
        if (!bus->URL()->Load()) return;
        m_preview = std::move(bus);
        m_tree->SetDatabus(m_preview.get());
    } catch (...) {
        // A file that cannot be read previews as an empty tree; the dialog goes on.
        m_tree->SetDatabus(nullptr);
        m_preview.reset();
    }
}

// ---- TBusTreeDlg ----------------------------------------------------------------------------

TBusTreeDlg::TBusTreeDlg(QWidget *parent, TDatabus *bus) : QDialog(parent)
{
    setWindowTitle(LexiconText(359));
    auto *box = new QVBoxLayout(this);
    m_catalog = new TBusTree(this);
    m_catalog->setObjectName(QStringLiteral("Catalog"));
    m_catalog->SetShowChecks(true);
    // Tested twice: here so that OnShowInfo stays empty without an inspector, and in the lambda
    // because the hook can be cleared while the dialog is open.
    if (PropInspectorHook)
        m_catalog->OnShowInfo = [](TObject *object) {
            if (PropInspectorHook) PropInspectorHook(object);
        };
    box->addWidget(m_catalog);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);
    m_status = new TStatusBox(this);
    m_status->setObjectName(QStringLiteral("Status"));
    m_status->AddPanel(QStringLiteral("Path"), 200, true);
    box->addWidget(m_status);
    m_catalog->SetStatus(m_status);
    m_actions = std::make_unique<TTreeActions>(m_catalog, false);
    m_catalog->SetActions(m_actions.get());
    // Comes after the status box and the actions are set, so the first rebuild can already fill
    // the status panel, and before the bold font, which SetDatabus would replace with the style's.
    m_catalog->SetDatabus(bus);
    // The catalogue is bold over the bus's tree font (the dialog is not showing yet, so the
    // style keeps its own font).
    QFont bold = m_catalog->font();
    bold.setBold(true);
    m_catalog->setFont(bold);
    resize(360, 420);
}

TBusTreeDlg::~TBusTreeDlg()
{
    // The actions object is a member and goes before the catalogue, a child widget, so the pointer
    // to it is taken back first. The bus belongs to the caller and is just released.
    m_catalog->SetActions(nullptr);
    m_catalog->SetDatabus(nullptr);
}

bool SelectBusFile(QString &path, const QString &title, bool plain, bool bothFormats)
{
    // Emptied at once, so a cancelled choice leaves an empty path and not the caller's old one. In
    // the plain branch bothFormats has no effect; there is no preview either.
    path.clear();
    const QString caption = title.isEmpty() ? LexiconText(122) : title;
    QWidget *parent = QApplication::activeWindow();
    if (plain) {
        const QString chosen =
            QFileDialog::getOpenFileName(parent, caption, QString(), BusFileFilter(320));
        if (chosen.isEmpty()) return false;
        path = chosen;
        return true;
    }
    TOpenZqmDialog dialog(parent);
    dialog.setWindowTitle(caption);
    if (bothFormats) dialog.SetBothFormats();
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (QWidget *active = QApplication::activeWindow()) active->update();
    if (!chosen) return false;
    // Read while the dialog still exists; it ends with this function.
    path = dialog.selectedFiles().first();
    return true;
}

bool ShowFolderStructure(TDatabus *bus)
{
    if (!bus) return false;
    QWidget *parent = QApplication::activeWindow();
    TBusTreeDlg dialog(parent, bus);
    // Queued so that the focus is set once exec has started the dialog's event loop.
    QMetaObject::invokeMethod(
        &dialog, [&dialog] { dialog.Catalog()->setFocus(); }, Qt::QueuedConnection);
    // Checks and edits in the catalogue act on the bus as they are made. The result tells which
    // button closed the dialog; Cancel takes nothing back here.
    const bool ok = dialog.exec() == QDialog::Accepted;
    return ok;
}

void InstallBusTreeServices()
{
    // Lets other code show the structure dialog through the hook without depending on this unit;
    // until this has run, the hook does not lead here.
    ShowBusStructureHook = ShowFolderStructure;
}

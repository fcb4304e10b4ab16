/*
 * Shows folders and record bookmarks as a tree and writes the whole tree back to the bus's style
 * after each change. An item's absolute index in tree order ties its caption line to its bookmark
 * section, so both texts are rewritten together. Bookmarks are made from the selected node's
 * current row and followed through the data tree; drops from other views take the same route as
 * the add command. The bus has to be set before the data source, because setting the source is
 * what loads the tree.
 */
#include "lumivane/views/briefcase.h"

#include "lumivane/foundation/proc_monitors.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/drag_service.h"
#include "lumivane/model/nodes/record_keys.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/data_tree.h"
#include "lumivane/views/view_state.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/scope_guard.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QStyle>

namespace {

// A value under this role is the one thing that tells a bookmark from a folder. An empty list
// still counts as a value.
constexpr int kLinesRole = Qt::UserRole + 20;
constexpr int kMsgNotOpened = 50025;
constexpr int kMsgDeleteItem = 50052;
constexpr int kCaptionFolder = 185;

// The caption as the question shows it: trimmed, at most 32 characters.
QString ShortCaption(const QString &caption)
{
    QString text = caption.trimmed();
    // 29 characters and three dots make 32, so a caption of 33 characters loses its last four.
    if (text.size() > 32) text = text.left(29) + QLatin1String("...");
    return text;
}

} // namespace

// Turns a change in the source's active state into the same focus steps as entering the tree. The
// briefcase owns the link, so the plain back pointer stays valid for the link's life.
class TBriefDataLink : public TDataLink {
public:
    explicit TBriefDataLink(TBriefcase *briefcase) : m_briefcase(briefcase) {}

protected:
    void ActiveChanged() override { m_briefcase->FocusSteps(); }

private:
    TBriefcase *m_briefcase;
};

TBriefcase::TBriefcase(QWidget *parent)
    : TBaseTree(parent), m_link(std::make_unique<TBriefDataLink>(this))
{
    setObjectName(QStringLiteral("Briefcase"));
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    viewport()->setAcceptDrops(true);
}

TBriefcase::~TBriefcase()
{
    // The link can call back into the briefcase, so it lets go of its source here, while the other
    // members still exist.
    m_link->SetDataSource(nullptr);
}

TDataSource *TBriefcase::DataSource() const
{
    return m_link->DataSource();
}

void TBriefcase::SetDataSource(TDataSource *source)
{
    m_link->SetDataSource(source);
    // SetDataBus loads nothing by itself, and without a usable bus this call leaves the tree
    // empty.
    LoadFromStyle();
}

bool TBriefcase::IsUsable() const
{
    return m_bus && !m_bus->HasState(bsClosing) && m_link->DataSource();
}

bool TBriefcase::IsBookmark(const QTreeWidgetItem *item)
{
    return item && item->data(0, kLinesRole).isValid();
}

QStringList TBriefcase::BookmarkLines(const QTreeWidgetItem *item)
{
    return item ? item->data(0, kLinesRole).toStringList() : QStringList();
}

void TBriefcase::SetFolderLook(QTreeWidgetItem *item)
{
    QIcon icon(style()->standardIcon(QStyle::SP_DirClosedIcon).pixmap(16));
    // The open folder picture follows selection, not expansion.
    icon.addPixmap(style()->standardIcon(QStyle::SP_DirOpenIcon).pixmap(16), QIcon::Selected);
    item->setIcon(0, icon);
    // An invalid variant removes the bookmark mark, so IsBookmark answers false from here on.
    item->setData(0, kLinesRole, QVariant());
    item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
                   Qt::ItemIsDropEnabled);
}

void TBriefcase::SetBookmark(QTreeWidgetItem *item, const QStringList &lines)
{
    item->setIcon(0, style()->standardIcon(QStyle::SP_FileLinkIcon));
    item->setData(0, kLinesRole, lines);
    // Without the drop flag a bookmark takes no children by dragging; GetTargetFolder keeps new
    // items out of it in the same way.
    item->setFlags((item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled) &
                   ~Qt::ItemIsDropEnabled);
}

QTreeWidgetItem *TBriefcase::GetTargetFolder() const
{
    QTreeWidgetItem *selected = Selected();
    if (!selected) return nullptr;
    // A bookmark at the top level gives null, as no selection does, and callers create a top-level
    // item for both.
    return IsBookmark(selected) ? selected->parent() : selected;
}

TDataNode *TBriefcase::SelectedDataNode() const
{
    TProtoNode *node = m_bus ? m_bus->SelectedNode() : nullptr;
    return node ? node->AsDataNode() : nullptr;
}

bool TBriefcase::IsModifiable()
{
    return m_bus && !m_bus->Style()->Briefcase()->ReadOnly();
}

bool TBriefcase::CanDelete()
{
    return TBaseTree::CanDelete() && IsModifiable();
}

// ---- adding -------------------------------------------------------------------------------------

void TBriefcase::AddCurrentRecord()
{
    TDataNode *node = SelectedDataNode();
    if (!node || !node->IsOpen()) return;
    if (node->HasMarkedRows()) {
        const TNodeRowMarks marks = node->RowMarks();
        // AddBookmark takes no row argument: it reads the current row of the selected node, so the
        // iteration has to place the data set on each row before the call. An empty bookmark list
        // stands for all rows.
        IterateRowsModal(
            node->DataSet(), marks.AllSelected ? QList<QByteArray>() : marks.Bookmarks,
            node->DisplayLabel(), [this] { AddBookmark(); }, QString(), QString(), false, false,
            false, false);
    } else
        AddBookmark();
}

void TBriefcase::AddBookmark()
{
    TDataNode *node = SelectedDataNode();
    if (!node || !m_bus) return;
    // The stored lines are the path with the key as the last one: a path of "Customers" and
    // "Smith" with key 42 gives "Customers", "Smith", "42". OpenSelected relies on this order.
    QStringList lines = m_dataTree ? m_dataTree->GetPathList() : QStringList();
    QString caption;
    // "0" stays when a master is selected, when the node is empty or when it has no key fields.
    QString key = QStringLiteral("0");
    if (m_bus->IsMasterSelected()) {
        TProtoNode *master = m_bus->CurrentMaster();
        TDataNode *data = master ? master->AsDataNode() : nullptr;
        caption = (data ? data : node)->GetCurrentCaption();
    } else {
        caption = node->GetCurrentCaption();
        if (!node->IsEmpty() && node->HasKeyFields()) key = RecordKey(node);
    }
    lines << key;
    if (isVisible() || !IsEmpty()) {
        // A drop folder goes before the selection. When several rows are added without one, each
        // new bookmark is selected in turn, and its parent is the target for the next, so all land
        // in the same folder.
        QTreeWidgetItem *folder = m_dropFolder ? m_dropFolder : GetTargetFolder();
        auto *item =
            folder ? new QTreeWidgetItem(folder, {caption}) : new QTreeWidgetItem(this, {caption});
        SetBookmark(item, lines);
        SelectNode(item);
        SaveToStyle();
        return;
    }
    // Hidden and empty: the bookmark goes to the style, last at the top level.
    TBriefcaseSetup *setup = m_bus->Style()->Briefcase();
    QString line = caption;
    static const QRegularExpression blanks(QStringLiteral("[\\t\\r\\n]"));
    // A line break would upset the count of one line per item, and a leading tab would read as a
    // level.
    line.replace(blanks, QStringLiteral(" "));
    setup->Directory()->Add(line);
    // The new line is last at the top level, so its index is the count less one: added to three
    // lines, it gets "[3]".
    setup->BookMarks()->Add(QStringLiteral("[%1]").arg(setup->Directory()->Count() - 1));
    setup->BookMarks()->AddStrings(lines);
}

QTreeWidgetItem *TBriefcase::NewFolder(QTreeWidgetItem *parent)
{
    const QString caption = LexiconText(kCaptionFolder);
    auto *item =
        parent ? new QTreeWidgetItem(parent, {caption}) : new QTreeWidgetItem(this, {caption});
    SetFolderLook(item);
    SelectNode(item);
    // Saved before naming starts, so the folder is kept whatever becomes of the edit; EditEnded
    // saves again with the final caption.
    SaveToStyle();
    EditSelected();
    return item;
}

QTreeWidgetItem *TBriefcase::AddFolder()
{
    QTreeWidgetItem *selected = Selected();
    // The new folder goes beside a selected folder, where AddSubFolder would go inside it. For a
    // selected bookmark both choose the same parent.
    return NewFolder(selected ? selected->parent() : nullptr);
}

QTreeWidgetItem *TBriefcase::AddSubFolder()
{
    return NewFolder(GetTargetFolder());
}

// ---- opening, deleting, moving --------------------------------------------------------------------

bool TBriefcase::OpenSelected()
{
    QTreeWidgetItem *item = Selected();
    if (!IsBookmark(item) || !m_dataTree) return false;
    QStringList path = BookmarkLines(item);
    // Taking the key off leaves only captions for GoToPath. A bookmark without lines gives an
    // empty path and key "0".
    const QString key = path.isEmpty() ? QStringLiteral("0") : path.takeLast();
    bool found = m_dataTree->GoToPath(path);
    if (found) {
        // The detail source is read after the path has been followed, so that the key is sought in
        // the data set the move has led to.
        TDataSet *dataSet =
            m_dataTree->DetailSource() ? m_dataTree->DetailSource()->DataSet() : nullptr;
        TDataNode *node = dataSet ? GetOwningDataNode(dataSet) : nullptr;
        // A real key decides the result: if "42" is not found, or there is no node to search, the
        // message appears although the path itself opened.
        if (key != QLatin1String("0"))
            found = node && LocateByKeyText(node, key);
        else if (node && node->HasKeyFields())
            LocateByKeyText(node, key); // "0" may be a real key too; a miss is no failure
    }
    if (!found) GetPrompter()->Inform({kMsgNotOpened, item->text(0)});
    return found;
}

void TBriefcase::DeleteSelected()
{
    QTreeWidgetItem *item = Selected();
    if (!CanDelete() || !item) return;
    if (!GetPrompter()->Confirm({kMsgDeleteItem, ShortCaption(item->text(0))})) return;
    // Deleting a tree item also takes it out of the tree and deletes its children. The save then
    // renumbers the sections of the items that followed.
    delete item;
    SaveToStyle();
}

void TBriefcase::MoveToRoot()
{
    QTreeWidgetItem *item = Selected();
    // An item already at the top level keeps its place and is not moved to the end.
    if (!item || !item->parent()) return;
    // Qt does not insert an item that still has a parent, so it is detached first; removeChild
    // does not delete it.
    item->parent()->removeChild(item);
    addTopLevelItem(item);
    SelectNode(item);
    SaveToStyle();
}

bool TBriefcase::CanMoveInto(const QTreeWidgetItem *item, const QTreeWidgetItem *folder) const
{
    if (!item || !folder || IsBookmark(folder) || folder == item || item->parent() == folder)
        return false;
    // Climbs from the folder to the top to keep an item out of its own subtree: with A holding B
    // and B holding C, moving A into C meets A on the way up and is refused.
    for (const QTreeWidgetItem *p = folder->parent(); p; p = p->parent())
        if (p == item) return false;
    return true;
}

void TBriefcase::MoveInto(QTreeWidgetItem *item, QTreeWidgetItem *folder)
{
    if (!CanMoveInto(item, folder)) return;
    // The view forgets the expanded state when an item leaves the tree, so it is read before and
    // set again after the move.
    const bool expanded = item->isExpanded();
    if (item->parent())
        item->parent()->removeChild(item);
    else
        takeTopLevelItem(indexOfTopLevelItem(item));
    folder->addChild(item);
    item->setExpanded(expanded);
    folder->setExpanded(true);
    SelectNode(item);
    SaveToStyle();
}

// ---- the style ----------------------------------------------------------------------------------

QStringList TBriefcase::DirectoryLines(const QTreeWidget &tree)
{
    static const QRegularExpression blanks(QStringLiteral("[\\t\\r\\n]"));
    QStringList lines;
    // The iterator visits a parent before its children, and SaveToStyle counts in the same order,
    // so a line's position here equals the index in its section header. The cast only satisfies
    // the iterator's constructor; the tree is not changed.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(&tree)); *it; ++it) {
        int depth = 0;
        for (QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent()) ++depth;
        QString caption = (*it)->text(0);
        caption.replace(blanks, QStringLiteral(" "));
        lines << QString(depth, QLatin1Char('\t')) + caption;
    }
    return lines;
}

QMap<int, QStringList> TBriefcase::ReadBookMarks(const QStringList &lines)
{
    // Nine digits at most keep the number within int.
    static const QRegularExpression header(QStringLiteral("^\\[(\\d{1,9})\\]$"));
    QMap<int, QStringList> sections;
    // Lines ahead of the first header belong to no section and are dropped.
    int current = -1;
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = header.match(line.trimmed());
        if (match.hasMatch()) {
            current = match.captured(1).toInt();
            sections[current]; // a section without lines is a section all the same
        } else if (current >= 0) {
            // A header number that occurs twice continues its section, so the lines of both places
            // are joined.
            sections[current] << line;
        }
    }
    return sections;
}

void TBriefcase::SaveToStyle()
{
    // While LoadFromStyle builds the tree, a save would replace the style with a half-built one.
    if (!m_bus || m_loading) return;
    TBriefcaseSetup *setup = m_bus->Style()->Briefcase();
    setup->Directory()->Clear();
    setup->Directory()->AddStrings(DirectoryLines(*this));
    setup->BookMarks()->Clear();
    int index = 0;
    // Folders are counted too, though only bookmarks get a section: folder, bookmark, folder,
    // bookmark gives "[1]" and "[3]".
    for (QTreeWidgetItemIterator it(this); *it; ++it, ++index) {
        if (!IsBookmark(*it)) continue;
        setup->BookMarks()->Add(QStringLiteral("[%1]").arg(index));
        setup->BookMarks()->AddStrings(BookmarkLines(*it));
    }
}

void TBriefcase::LoadFromStyle()
{
    TRestore<bool> loading(m_loading, true);
    clear();
    // When the briefcase is not usable the tree stays empty, and the style keeps its text.
    if (IsUsable()) {
        TBriefcaseSetup *setup = m_bus->Style()->Briefcase();
        // Items by their level: a line's leading tabs; a level beyond the next one goes under
        // the deepest item there is.
        QList<QTreeWidgetItem *> parents;
        // Holds the items in line order, so that a section's index finds its item directly.
        QList<QTreeWidgetItem *> items;
        for (int i = 0; i < setup->Directory()->Count(); ++i) {
            const QString line = setup->Directory()->Strings(i);
            int level = 0;
            while (level < line.size() && line[level] == QLatin1Char('\t')) ++level;
            // The list of parents is the chain down to the last item. For A at level 0, B at 1, C
            // at 3 and D at 0, C is lowered to 2 and goes under B, then D empties the chain and
            // becomes a top-level item.
            level = std::min(level, int(parents.size()));
            parents.resize(level);
            // A line with nothing after its level's tabs still makes an item, with an empty
            // caption, so later indices do not shift.
            const QString caption = line.mid(line.size() > level ? level : line.size());
            auto *item = parents.isEmpty() ? new QTreeWidgetItem(this, {caption})
                                           : new QTreeWidgetItem(parents.last(), {caption});
            parents << item;
            items << item;
        }
        QStringList bookmarkText;
        for (int i = 0; i < setup->BookMarks()->Count(); ++i)
            bookmarkText << setup->BookMarks()->Strings(i);
        const QMap<int, QStringList> sections = ReadBookMarks(bookmarkText);
        // Every item starts as a folder and the sections then turn some into bookmarks. The
        // reverse order would wipe the bookmark lines. An index past the last item is ignored.
        for (QTreeWidgetItem *item : items) SetFolderLook(item);
        for (auto it = sections.cbegin(); it != sections.cend(); ++it)
            if (it.key() >= 0 && it.key() < items.size()) SetBookmark(items[it.key()], it.value());
        if (!IsEmpty()) SelectNode(topLevelItem(0));
        FocusSteps();
    }
    viewport()->update();
}

void TBriefcase::EditEnded()
{
    SaveToStyle();
}

// ---- focus --------------------------------------------------------------------------------------

void TBriefcase::DoEnter()
{
    FocusSteps();
}

void TBriefcase::FocusSteps()
{
    // Without the keyboard focus nothing happens, so a source that opens while the user works
    // elsewhere does not make this tree the bus's active control.
    if (!IsUsable() || !hasFocus()) return;
    m_bus->SetActiveControl(this);
    TProtoNode *detail = m_bus->CurrentDetail();
    m_bus->SelectNode(detail);
    if (TDataNode *node = detail ? detail->AsDataNode() : nullptr)
        m_bus->SetCurrentField(ViewStateOf(node)->CurrentField());
}

// ---- input --------------------------------------------------------------------------------------

void TBriefcase::keyPressEvent(QKeyEvent *event)
{
    RunGuarded([&] {
        // The keypad flag is masked out so that Enter on the number pad counts as a plain Enter.
        const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        const bool enter = ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                            mods == Qt::NoModifier) ||
                           (event->key() == Qt::Key_M && mods == Qt::ControlModifier);
        // While a caption is being edited, Enter, Insert and Delete go to the base class.
        if (!IsEditing()) {
            if (enter) {
                OpenSelected();
                event->accept();
                return;
            }
            // In a read-only briefcase Insert falls through to the base class, while Delete is
            // consumed below and refused inside DeleteSelected.
            if (event->key() == Qt::Key_Insert && mods == Qt::NoModifier && IsModifiable()) {
                AddFolder();
                event->accept();
                return;
            }
            if (event->key() == Qt::Key_Delete && mods == Qt::NoModifier) {
                DeleteSelected();
                event->accept();
                return;
            }
        }
        TBaseTree::keyPressEvent(event);
    });
}

void TBriefcase::mouseDoubleClickEvent(QMouseEvent *event)
{
    RunGuarded([&] {
        TBaseTree::mouseDoubleClickEvent(event);
        // A double click on a folder or on empty space gets the base behaviour alone.
        if (IsBookmark(itemAt(event->position().toPoint()))) OpenSelected();
    });
}

bool TBriefcase::AcceptsForeignDrop(QTreeWidgetItem *over) const
{
    TDragService *service = m_bus ? m_bus->DragService() : nullptr;
    // The drag must come from another view known to the bus's drag service. Empty space is
    // accepted as well as a folder, but a bookmark is not.
    return service && service->IsDragging() && service->DragControl() != this &&
           (!over || !IsBookmark(over));
}

void TBriefcase::dragEnterEvent(QDragEnterEvent *event)
{
    // The tree's own drag is let in anywhere, since its target is not known yet; dragMoveEvent
    // judges each position.
    if (event->source() == this || AcceptsForeignDrop(nullptr))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TBriefcase::dragMoveEvent(QDragMoveEvent *event)
{
    // The base goes first because the accept or ignore below must have the last word.
    TBaseTree::dragMoveEvent(event);
    QTreeWidgetItem *over = itemAt(event->position().toPoint());
    const bool accept =
        event->source() == this ? CanMoveInto(Selected(), over) : AcceptsForeignDrop(over);
    if (accept)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TBriefcase::dropEvent(QDropEvent *event)
{
    RunGuarded([&] {
        QTreeWidgetItem *over = itemAt(event->position().toPoint());
        if (event->source() == this) {
            // Qt moves nothing itself: the item goes into the folder as its last child.
            if (CanMoveInto(Selected(), over)) MoveInto(Selected(), over);
            // Qt's item views remove the dragged rows from the source after a drag that ends as a
            // move. Reporting no action protects the item that MoveInto has just placed.
            event->setDropAction(Qt::IgnoreAction);
            event->accept();
        } else if (DropFromOtherView(over)) {
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
    });
}

bool TBriefcase::DropFromOtherView(QTreeWidgetItem *over)
{
    if (!AcceptsForeignDrop(over)) return false;
    TDragService *service = m_bus->DragService();
    // Over empty space this is null, and AddBookmark falls back to the target folder.
    m_dropFolder = over;
    const auto forget = [this] { m_dropFolder = nullptr; };
    {
        // The drop folder is cleared on both ways out, by the guard when adding throws and by the
        // plain call below otherwise. A pointer left behind would steer later bookmarks into that
        // folder, even after its deletion.
        TOnFailure undo(forget);
        AddCurrentRecord();
    }
    forget();
    service->Clear();
    return true;
}

TDragService *TBriefcase::DragService() const
{
    return m_bus ? m_bus->DragService() : nullptr;
}

void TBriefcase::startDrag(Qt::DropActions actions)
{
    // A read-only briefcase starts no drag, so its items cannot be rearranged with the mouse.
    if (!IsModifiable()) return;
    TBaseTree::startDrag(actions);
}

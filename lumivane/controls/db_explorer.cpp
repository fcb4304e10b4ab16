/*
 * Shows databases as a tree that is filled on demand: databases at level 0, the Tables and Views
 * captions at level 1, their objects at level 2 and columns at level 3. A double click on a
 * database or object without children loads them. What a node stands for is told by its depth
 * alone, so loading, the selection queries and the popup menu all depend on this layout and must
 * change together. The popup actions read the selection when they are triggered.
 */
#include "lumivane/controls/db_explorer.h"

#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "platform/engine/database.h"
#include "platform/engine/session.h"
#include "platform/engine/sql_driver.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/strings.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

TDBExplorer::TDBExplorer(QWidget *parent) : TBaseTree(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    SetReadOnly(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A double click loads a node and the loaders expand it themselves, so the tree's own toggling
    // is switched off.
    setExpandsOnDoubleClick(false);
    SetAllowDrag(true);
    m_tablesCaption = GetDictionary()->Translate(QStringLiteral("Tables"));
    m_viewsCaption = GetDictionary()->Translate(QStringLiteral("Views"));
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { NodeDoubleClicked(item); });
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *current) {
        // The callback is tested at each change, so it can be set or removed at any time. The
        // current node may be null, for instance after the tree has been cleared.
        if (OnDataSetChange) OnDataSetChange(this, current);
    });
}

// Only names are fetched; no database is opened until its node is double clicked. Clearing first
// discards all tables and columns loaded earlier.
void TDBExplorer::LoadDatabases()
{
    clear();
    TStringList names;
    Session()->GetDatabaseNames(&names);
    for (int i = 0; i < names.Count(); ++i) {
        auto *item = new QTreeWidgetItem(QStringList{names[i]});
        // Without the drag flag a database cannot be dragged, even while dragging is allowed for
        // the tree.
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        addTopLevelItem(item);
    }
}

void TDBExplorer::Reload()
{
    CollapseAll();
    LoadDatabases();
}

void TDBExplorer::SetAllowDrag(bool value)
{
    m_allowDrag = value;
    setDragEnabled(value);
    // Nodes may leave the tree but nothing can be dropped on it. Each node's own flags still
    // decide whether it can be dragged.
    setDragDropMode(value ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
}

// Counts the steps up to the root: null gives -1, a database 0 and a column 3.
int TDBExplorer::Level(const QTreeWidgetItem *item)
{
    int level = -1;
    for (; item; item = item->parent()) ++level;
    return level;
}

QTreeWidgetItem *TDBExplorer::SelectedNode() const
{
    const QList<QTreeWidgetItem *> items = selectedItems();
    return items.isEmpty() ? nullptr : items.first();
}

// A selected column stands for the table it belongs to, as the climb goes from level 3 to 2. A
// database or a caption node lies above level 2 and gives null.
QTreeWidgetItem *TDBExplorer::ObjectNode() const
{
    QTreeWidgetItem *node = SelectedNode();
    while (node && Level(node) > 2) node = node->parent();
    return node && Level(node) == 2 ? node : nullptr;
}

// Stricter than ObjectNode: a selected column gives false here, although ObjectNode would find its
// table.
bool TDBExplorer::IsDBObjectSelected() const
{
    return SelectedNode() && Level(SelectedNode()) == 2;
}

QString TDBExplorer::GetSelectedDatabase() const
{
    QTreeWidgetItem *node = SelectedNode();
    while (node && node->parent()) node = node->parent();
    return node ? node->text(0) : QString();
}

QString TDBExplorer::GetSelectedObjectName() const
{
    QTreeWidgetItem *node = ObjectNode();
    return node ? node->text(0) : QString();
}

// Joins database and object with a backslash: Orders in Sales gives Sales\Orders. With no object
// the path is empty, not the database name alone.
QString TDBExplorer::GetSelectedObjectPath() const
{
    const QString object = GetSelectedObjectName();
    return object.isEmpty() ? QString() : GetSelectedDatabase() + QLatin1Char('\\') + object;
}

QString TDBExplorer::GetSelectedObjectClass() const
{
    return ObjectNode() ? QStringLiteral("TMyTable") : QString();
}

void TDBExplorer::keyPressEvent(QKeyEvent *event)
{
    // Only a plain F5 reloads; with Ctrl, Shift or Alt the key takes the normal path.
    if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
        Reload();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void TDBExplorer::NodeDoubleClicked(QTreeWidgetItem *item)
{
    // Children mean that the node is loaded already, and loading it again would list everything
    // twice.
    if (!item || IsEmpty() || item->childCount() > 0) return;
    const int level = Level(item);
    if (level == 0)
        LoadObjects(item);
    else if (level == 2)
        LoadColumns(item);
}

// The names are first gathered in local variables and nodes are made only after the guarded block
// has succeeded, so a failure halfway leaves the database node without children.
void TDBExplorer::LoadObjects(QTreeWidgetItem *database)
{
    TStringList names;
    QStringList views;
    bool server = false;
    // Opening may ask for a login; a database that cannot be opened adds nothing, and the next
    // double click tries again.
    if (!RunGuarded([&] {
            TDatabase *db = Session()->OpenDatabase(database->text(0));
            Session()->GetTableNames(database->text(0), QString(), true, m_showSystemTables,
                                     &names);
            // Everything but the local table files counts as a database server.
            server = db->ResolvedDriverName().compare(QLatin1String("STANDARD"),
                                                      Qt::CaseInsensitive) != 0;
            if (server) views = db->Connection()->ViewNames();
        }))
        return;
    // Only a database server keeps views; table files of a folder are all tables.
    const Qt::ItemFlags dragFlags =
        Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
    // Made even when no table was found, so an opened database always has a child and is not
    // loaded again until Reload.
    auto *tables = new QTreeWidgetItem(database, QStringList{m_tablesCaption});
    tables->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    QTreeWidgetItem *viewsNode = nullptr;
    if (server) {
        viewsNode = new QTreeWidgetItem(database, QStringList{m_viewsCaption});
        viewsNode->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }
    for (int i = 0; i < names.Count(); ++i) {
        // The session's names come in one list, and those the driver also reports as views are
        // moved under the Views node. Case is ignored because the two sources may spell a name
        // differently.
        const bool view = viewsNode && views.contains(names[i], Qt::CaseInsensitive);
        auto *item = new QTreeWidgetItem(view ? viewsNode : tables, QStringList{names[i]});
        item->setFlags(dragFlags);
    }
    database->setExpanded(database->childCount() > 0);
    tables->setExpanded(true);
    if (viewsNode) viewsNode->setExpanded(true);
}

void TDBExplorer::LoadColumns(QTreeWidgetItem *table)
{
    // Skips the caption node between an object and its database, so only a node of level 2 may be
    // passed in.
    QTreeWidgetItem *database = table->parent()->parent();
    QList<TSqlColumn> columns;
    if (!RunGuarded([&] {
            TDatabase *db = Session()->OpenDatabase(database->text(0));
            // Cut at the last dot only: "orders.dbf" becomes "orders" and "a.b.dbf" becomes "a.b".
            // Names on a database server are kept whole, since a dot there can separate the owner
            // from the table.
            QString name = table->text(0);
            // Table files are listed with their extension; the driver knows them without it.
            if (!db->IsSQLBased() && name.contains(QLatin1Char('.')))
                name = name.left(name.lastIndexOf(QLatin1Char('.')));
            columns = db->Connection()->TableColumns(name);
        }))
        return;
    for (const TSqlColumn &column : columns) new QTreeWidgetItem(table, QStringList{column.Name});
    for (int i = 0; i < table->childCount(); ++i)
        table->child(i)->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
    if (table->childCount() > 0) table->setExpanded(true);
}

// Builds the menu once. The handlers capture no node, so the menu stays valid when the tree is
// cleared and loaded again.
void TDBExplorer::CreatePopupMenu()
{
    if (m_menu) return;
    m_menu = new QMenu(this);
    m_open = m_menu->addAction(LexiconText(122));
    m_menu->addSeparator();
    m_saveAs = m_menu->addAction(LexiconText(245));
    m_menu->addSeparator();
    m_execSQL = m_menu->addAction(LexiconText(403));
    connect(m_open, &QAction::triggered, this, [this] {
        RunGuarded([&] {
            // An object is opened by its full path; with none selected, the database name is
            // passed alone.
            QString target = GetSelectedObjectPath();
            if (target.isEmpty()) target = GetSelectedDatabase();
            if (!target.isEmpty()) RunSelf({target});
        });
    });
    connect(m_saveAs, &QAction::triggered, this, [this] {
        RunGuarded([&] {
            const QString path = GetSelectedObjectPath();
            if (!path.isEmpty() && OpenBusFileHook) OpenBusFileHook(path, true);
        });
    });
    connect(m_execSQL, &QAction::triggered, this, [this] {
        RunGuarded([&] {
            if (OnExecSQL) OnExecSQL(this);
        });
    });
}

void TDBExplorer::UpdatePopupMenu()
{
    CreatePopupMenu();
    QTreeWidgetItem *node = SelectedNode();
    // A path is taken only at level 2 and a database only at level 0. A caption or a column
    // therefore leaves both empty, which disables Open and Save As.
    const QString path = node && Level(node) == 2 ? GetSelectedObjectPath() : QString();
    const QString database = node && Level(node) == 0 ? GetSelectedDatabase() : QString();
    m_open->setEnabled(!path.isEmpty() || !database.isEmpty());
    m_saveAs->setEnabled(!path.isEmpty() && OpenBusFileHook != nullptr);
    m_execSQL->setVisible(OnExecSQL != nullptr);
    // Any selected node lies in some database, so this needs only a selection, whatever its level.
    m_execSQL->setEnabled(!GetSelectedDatabase().isEmpty());
}

void TDBExplorer::contextMenuEvent(QContextMenuEvent *event)
{
    RunGuarded([&] {
        // Must come before the popup: it creates the menu on first use and fits the items to the
        // present selection and hooks.
        UpdatePopupMenu();
        m_menu->popup(event->globalPos());
    });
}

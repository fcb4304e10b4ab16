#include "lumivane/controls/db_explorer.h"

#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/prompter.h"
#include "platform/engine/database.h"
#include "platform/engine/session.h"
#include "platform/engine/sql_driver.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/strings.h"

#include <QKeyEvent>

TDBExplorer::TDBExplorer(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false);
    m_tablesCaption = GetDictionary()->Translate(QStringLiteral("Tables"));
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { NodeDoubleClicked(item); });
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *current) {
        if (OnDataSetChange) OnDataSetChange(this, current);
    });
}

void TDBExplorer::LoadDatabases()
{
    clear();
    TStringList names;
    Session()->GetDatabaseNames(&names);
    for (int i = 0; i < names.Count(); ++i)
        addTopLevelItem(new QTreeWidgetItem(QStringList{names[i]}));
}

void TDBExplorer::Reload()
{
    collapseAll();
    LoadDatabases();
}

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

QTreeWidgetItem *TDBExplorer::ObjectNode() const
{
    QTreeWidgetItem *node = SelectedNode();
    while (node && Level(node) > 2) node = node->parent();
    return node && Level(node) == 2 ? node : nullptr;
}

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
    if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
        Reload();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void TDBExplorer::NodeDoubleClicked(QTreeWidgetItem *item)
{
    if (!item || IsEmpty() || item->childCount() > 0) return;
    const int level = Level(item);
    if (level == 0)
        LoadObjects(item);
    else if (level == 2)
        LoadColumns(item);
}

void TDBExplorer::LoadObjects(QTreeWidgetItem *database)
{
    TStringList names;
    // Opening may ask for a login; a database that cannot be opened adds nothing, and the next
    // double click tries again.
    if (!RunGuarded([&] {
            Session()->OpenDatabase(database->text(0));
            Session()->GetTableNames(database->text(0), QString(), true, m_showSystemTables,
                                     &names);
        }))
        return;
    // The engine does not tell views from tables: every object is listed under the tables.
    auto *tables = new QTreeWidgetItem(database, QStringList{m_tablesCaption});
    for (int i = 0; i < names.Count(); ++i) new QTreeWidgetItem(tables, QStringList{names[i]});
    database->setExpanded(true);
    tables->setExpanded(true);
}

void TDBExplorer::LoadColumns(QTreeWidgetItem *table)
{
    QTreeWidgetItem *database = table->parent()->parent();
    QList<TSqlColumn> columns;
    if (!RunGuarded([&] {
            TDatabase *db = Session()->OpenDatabase(database->text(0));
            QString name = table->text(0);
            // Table files are listed with their extension; the driver knows them without it.
            if (!db->IsSQLBased() && name.contains(QLatin1Char('.')))
                name = name.left(name.lastIndexOf(QLatin1Char('.')));
            columns = db->Connection()->TableColumns(name);
        }))
        return;
    for (const TSqlColumn &column : columns) new QTreeWidgetItem(table, QStringList{column.Name});
    if (table->childCount() > 0) table->setExpanded(true);
}

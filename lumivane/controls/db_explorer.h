#pragma once
// The database explorer: a tree of the databases the default engine session knows, the tables of
// each (loaded when a database is double-clicked) and the columns of each table (loaded when a
// table is double-clicked). Levels: 0 database, 1 category, 2 table, 3 column.

#include <QTreeWidget>

#include <functional>

class TDBExplorer : public QTreeWidget {
public:
    explicit TDBExplorer(QWidget *parent = nullptr);

    /// Replaces every node by one node per database name of the default session, in its order.
    void LoadDatabases();
    /// Collapses everything and loads the database names again (also F5).
    void Reload();
    bool IsEmpty() const { return topLevelItemCount() == 0; }
    /// A table is selected.
    bool IsDBObjectSelected() const;
    /// The database of the selection, or empty.
    QString GetSelectedDatabase() const;
    /// The table of the selection (the selected table, or the table of a selected column).
    QString GetSelectedObjectName() const;
    /// Database + "\" + table, or empty.
    QString GetSelectedObjectPath() const;
    /// "TMyTable" when a table is selected, else empty.
    QString GetSelectedObjectClass() const;

    bool ShowSystemTables() const { return m_showSystemTables; }
    void SetShowSystemTables(bool value) { m_showSystemTables = value; }

    /// Fired on every change of the selection.
    std::function<void(TDBExplorer *sender, QTreeWidgetItem *node)> OnDataSetChange;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    static int Level(const QTreeWidgetItem *item);
    QTreeWidgetItem *SelectedNode() const;
    QTreeWidgetItem *ObjectNode() const;
    void NodeDoubleClicked(QTreeWidgetItem *item);
    void LoadObjects(QTreeWidgetItem *database);
    void LoadColumns(QTreeWidgetItem *table);

    QString m_tablesCaption;
    bool m_showSystemTables = false;
};

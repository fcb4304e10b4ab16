#pragma once
// The database explorer: a tree of the databases the default engine session knows, the tables
// and views of each (loaded when a database is double-clicked, under the categories "Tables" and,
// for a database server, "Views") and the columns of each table (loaded when a table is
// double-clicked). Levels: 0 database, 1 category, 2 table or view, 3 column. Its menu opens the
// selection in a new instance of the program, saves a bus over a table, or runs an SQL script.

#include "lumivane/controls/base_tree.h"

#include <functional>

class QAction;
class QMenu;

class TDBExplorer : public TBaseTree {
public:
    explicit TDBExplorer(QWidget *parent = nullptr);

    /// Replaces every node by one node per database name of the default session, in its order.
    void LoadDatabases();
    /// Collapses everything and loads the database names again (also F5).
    void Reload();
    /// A table or view is selected.
    bool IsDBObjectSelected() const;
    /// The database of the selection, or empty.
    QString GetSelectedDatabase() const;
    /// The table of the selection (the selected table, or the table of a selected column).
    QString GetSelectedObjectName() const;
    /// Database + "\" + table, or empty.
    QString GetSelectedObjectPath() const;
    /// "TMyTable" when a table or view is selected, else empty.
    QString GetSelectedObjectClass() const;

    bool ShowSystemTables() const { return m_showSystemTables; }
    void SetShowSystemTables(bool value) { m_showSystemTables = value; }
    /// Tables, views and columns can be dragged out of the tree (true at first).
    bool AllowDrag() const { return m_allowDrag; }
    void SetAllowDrag(bool value);

    /// Builds the menu with "Open", "Save As..." and "Execute SQL Script" once.
    void CreatePopupMenu();
    QMenu *PopupMenu() const { return m_menu; }
    QAction *OpenCommand() const { return m_open; }
    QAction *SaveAsCommand() const { return m_saveAs; }
    QAction *ExecSQLCommand() const { return m_execSQL; }
    /// Sets the commands' states from the selection, as the menu does when it opens.
    void UpdatePopupMenu();

    /// Fired on every change of the selection.
    std::function<void(TDBExplorer *sender, QTreeWidgetItem *node)> OnDataSetChange;
    /// "Execute SQL Script"; the command is shown only while this is set.
    std::function<void(TDBExplorer *sender)> OnExecSQL;

    static int Level(const QTreeWidgetItem *item);
    /// Loads what a node holds, as a double click does.
    void NodeDoubleClicked(QTreeWidgetItem *item);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QTreeWidgetItem *SelectedNode() const;
    QTreeWidgetItem *ObjectNode() const;
    void LoadObjects(QTreeWidgetItem *database);
    void LoadColumns(QTreeWidgetItem *table);

    QString m_tablesCaption;
    QString m_viewsCaption;
    bool m_showSystemTables = false;
    bool m_allowDrag = true;
    QMenu *m_menu = nullptr;
    QAction *m_open = nullptr;
    QAction *m_saveAs = nullptr;
    QAction *m_execSQL = nullptr;
};

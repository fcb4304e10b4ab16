#pragma once
// The table, database and node choice: a read-only name line over two pages, the database
// explorer and the node tree of a bus, with a "..." button for a table file or a database
// folder. The tab set shows only when both pages have something to show.

#include <QDialog>

class QAction;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class TBusTree;
class TDBExplorer;
class TDataNode;
class TDatabus;
class TNoteTabSet;
class TObject;
class TProtoNode;

/// An object that names the bus a table choice made for it shows (besides buses and tasks).
class ITableChoiceContext {
public:
    virtual ~ITableChoiceContext() = default;
    virtual TDatabus *TableChoiceBus() const = 0;
};

class TOpenTableDlg : public QDialog {
public:
    /// `databaseMode`: the explorer gives database names instead of table paths.
    TOpenTableDlg(QWidget *parent, bool databaseMode);

    TDBExplorer *Explorer() const { return m_explorer; }
    TBusTree *BusTree() const { return m_busTree; }
    QStackedWidget *NoteBook() const { return m_notebook; }
    TNoteTabSet *TabSet() const { return m_tabSet; }
    QLineEdit *TableName() const { return m_tableName; }
    QToolButton *OpenButton() const { return m_btOpen; }
    QToolButton *DoItButton() const { return m_btDoIt; }
    QAction *SysDataItem() const { return m_miSysData; }

    /// The bus whose nodes the bus page shows (null: none).
    void SetBus(TDatabus *bus);
    TDatabus *Bus() const { return m_bus; }
    void SetAllowEmpty(bool value);
    /// Folders may be chosen on the bus page.
    void SetAllowFolders(bool value) { m_allowFolders = value; }
    /// With nothing selected on the bus page the root folder is chosen (with folders allowed).
    void SetRootWhenNone(bool value) { m_rootWhenNone = value; }
    /// The explorer loads the engine's databases when the dialog shows.
    void SetLoadExplorer(bool value) { m_loadExplorer = value; }
    /// The file dialog of "..." offers only files that exist.
    void SetFileMustExist(bool value) { m_fileMustExist = value; }
    /// The open dialog's filter, by the file-must-exist option and the engine's availability.
    QString FileFilter() const;
    /// The node chosen on the bus page (null: none).
    TProtoNode *ChosenNode() const { return m_chosenNode; }
    /// Fills the explorer (when asked), rebuilds the tabs, focuses the name line and updates
    /// the OK button; exec does this before it shows the dialog.
    void Prepare();

    /// Prepares and shows the dialog modally.
    int exec() override;

private:
    void ExplorerChanged();
    void BusTreeChanged();
    void OpenClicked();
    void UpdateOk();
    void RebuildTabs();
    bool eventFilter(QObject *watched, QEvent *event) override;

    TDBExplorer *m_explorer;
    TBusTree *m_busTree;
    QStackedWidget *m_notebook;
    TNoteTabSet *m_tabSet;
    QLineEdit *m_tableName;
    QToolButton *m_btDoIt;
    QToolButton *m_btCancel;
    QToolButton *m_btOpen;
    QAction *m_miSysData;
    TDatabus *m_bus = nullptr;
    TProtoNode *m_chosenNode = nullptr;
    bool m_databaseMode;
    bool m_allowEmpty = false;
    bool m_allowFolders = false;
    bool m_rootWhenNone = false;
    bool m_loadExplorer = false;
    bool m_fileMustExist = false;
};

/// Lets the user name a table: a database table as "<database>\<table>", a file, or a node of
/// the context's bus by its tree path. The context may be a bus, a task (its bus) or an
/// ITableChoiceContext; anything else shows no bus. Without engine and bus a plain open dialog
/// for client data files. True and the name on OK. An empty caption means "Select Table".
bool SelectTableName(QString &name, const QString &caption, TObject *context, bool allowEmpty,
                     bool mustExist);
/// Lets the user name a database, or a folder with the file button (without engine: a folder
/// browser). True and the name on OK.
bool SelectDatabaseName(QString &name, const QString &caption, bool showFileButton);
/// Lets the user choose a node of the bus, starting at node; true on OK, and node is the chosen
/// one (null when the name line was left empty).
bool SelectNode(TDatabus *bus, TProtoNode *&node, const QString &caption, bool allowEmpty,
                bool rootWhenNone, bool allowFolders);
/// SelectNode for data nodes only, an empty choice allowed.
bool SelectDataNode(TDatabus *bus, TDataNode *&node, const QString &caption);
/// Fills the table, database and node choice slots of the editors and property proxies.
void InstallTableChoice();

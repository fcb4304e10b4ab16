#pragma once
// The table and database choice: a read-only name line over the database explorer, with a "..."
// button for a table file or a database folder.

#include <QDialog>

class QLineEdit;
class QToolButton;
class TDBExplorer;

class TOpenTableDlg : public QDialog {
public:
    /// `databaseMode`: the explorer gives database names instead of table paths.
    TOpenTableDlg(QWidget *parent, bool databaseMode);

    TDBExplorer *Explorer() const { return m_explorer; }
    QLineEdit *TableName() const { return m_tableName; }
    QToolButton *OpenButton() const { return m_btOpen; }
    QToolButton *DoItButton() const { return m_btDoIt; }

    void SetAllowEmpty(bool value);
    /// The file dialog of "..." offers only files that exist.
    void SetFileMustExist(bool value) { m_fileMustExist = value; }
    /// The open dialog's filter, by the file-must-exist option.
    QString FileFilter() const;

    /// Loads the explorer, focuses the name line and shows the dialog modally.
    int exec() override;

private:
    void ExplorerChanged();
    void OpenClicked();
    void UpdateOk();
    bool eventFilter(QObject *watched, QEvent *event) override;

    TDBExplorer *m_explorer;
    QLineEdit *m_tableName;
    QToolButton *m_btDoIt;
    QToolButton *m_btCancel;
    QToolButton *m_btOpen;
    QAction *m_miSysData;
    bool m_databaseMode;
    bool m_allowEmpty = false;
    bool m_fileMustExist = false;
};

/// Lets the user name a table: a database table as "<database>\<table>", or a file. True and
/// the name on OK. An empty caption means "Select Table".
bool SelectTableName(QString &name, const QString &caption, bool allowEmpty, bool mustExist);
/// Lets the user name a database, or a folder with the file button. True and the name on OK.
bool SelectDatabaseName(QString &name, const QString &caption, bool showFileButton);
/// Fills the table and database choice slots that the record form's editors call.
void InstallTableChoice();

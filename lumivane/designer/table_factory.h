#pragma once
// The new-table wizard: a table factory holds the new table's name, database, an optional
// pattern table whose field and index definitions it copies, and whether a data node is added
// for the table; the wizard edits these on three pages (table, fields, indexes) and makes the
// table, a database engine table or a client data file.

#include "lumivane/designer/open_table_dialog.h"
#include "platform/classes/component.h"
#include "platform/db/field_defs.h"

#include <QString>

#include <functional>
#include <memory>

class TDataSet;
class TDatabus;
class TProtoNode;

enum TFolderLevel { levCurrent, levNext };
LV_DECLARE_ENUM(TFolderLevel);

/// Field definitions that name a new definition without a name "Field_<n>".
class TFactoryDefs : public TFieldDefs {
    LV_CLASS(TFactoryDefs)
public:
    explicit TFactoryDefs(TPersistent *owner = nullptr) : TFieldDefs(owner) {}

protected:
    void Notify(TCollectionItem *item, TCollectionNotification action) override;
};

class TTableFactory : public TComponent, public ITableChoiceContext {
    LV_CLASS(TTableFactory)

public:
    explicit TTableFactory(TComponent *owner = nullptr);
    ~TTableFactory() override;

    QString NewTableName() const { return m_newTableName; }
    void SetNewTableName(const QString &value) { m_newTableName = value; }
    QString DatabaseName() const { return m_databaseName; }
    void SetDatabaseName(const QString &value) { m_databaseName = value; }
    QString PatternTable() const { return m_patternTable; }
    /// Copies the pattern's field and index definitions: the data set of the bus's data node
    /// of that tree path (left open), else a temporary data set over a client data file or a
    /// database table.
    void SetPatternTable(const QString &value);
    bool CreateFolder() const { return m_createFolder; }
    void SetCreateFolder(bool value) { m_createFolder = value; }
    TFolderLevel FolderLevel() const { return m_folderLevel; }
    void SetFolderLevel(TFolderLevel value) { m_folderLevel = value; }

    TDatabus *Bus = nullptr;
    TProtoNode *Target = nullptr;
    /// A pattern table is chosen among the tables and the nodes of the bus.
    TDatabus *TableChoiceBus() const override { return Bus; }
    std::function<void()> OnIndexDefsChanged;
    std::function<void()> OnFieldDefsChanged;

    TFieldDefs &FieldDefs() { return m_fieldDefs; }
    TIndexDefs &IndexDefs() { return m_indexDefs; }

    /// The new table's name as made: a table of a folder without extension becomes ".xml".
    QString EffectiveTableName() const;
    /// The path of the new table: the database folder joined with the table name.
    QString NewTablePath() const;
    /// Makes the table (a client data file, else a database engine table) and, when asked,
    /// the data node for it; the new node, else null.
    TProtoNode *Execute();

private:
    QString m_newTableName;
    QString m_databaseName;
    QString m_patternTable;
    bool m_createFolder = false;
    TFolderLevel m_folderLevel = levNext;
    TFactoryDefs m_fieldDefs{this};
    TIndexDefs m_indexDefs{nullptr};
};

/// The wizard over a new factory for the bus and node; true and the new table's path on OK.
bool NewTableWizard(TDatabus *bus, TProtoNode *node, QString &path);

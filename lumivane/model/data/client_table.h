#pragma once
// TClientTable: the program's client data set. It takes its rows from a file reference (URL)
// that the owning data node expands through the bus location: an XML or CDS data packet read
// by the client data set itself, or a ".zqc" file, the bus container holding the table with its
// rows. Changes are written back to the file when they are committed or the table closes, and
// travel up a nesting or cloning chain so that the root table writes them once.

#include "platform/db/client_dataset.h"

#include <functional>
#include <vector>

class TField;

class TClientTable : public TClientDataSet {
    LV_CLASS(TClientTable)

public:
    using TNameHook = std::function<void(TClientTable *table, QString &name)>;

    explicit TClientTable(TComponent *owner = nullptr);
    ~TClientTable() override;

    /// The file reference as the designer wrote it (it may hold path macros).
    QString URL() const { return m_url; }
    void SetURL(const QString &value) { m_url = value; }

    /// Gives the file name to use (the data node expands URL through the bus location).
    TNameHook OnGetFileName;
    /// Gives the password of ".zqc" files.
    TNameHook OnGetPassword;
    /// Told before a field's new value is written.
    std::function<void(TField *field)> OnFieldDataChange;

    /// OnGetFileName's answer, else URL.
    QString ResolveFileName();
    QString GetPassword();
    /// Makes the file behind URL (or a ".zqc" FileName) the table's source before it opens.
    void LoadOwnFile();
    /// Reads the table itself, with its rows, from a ".zqc" file.
    void LoadZqcFile(const QString &name);
    /// Writes the rows to name (else FileName, else ResolveFileName); nothing without a name.
    void SaveOwnFile(const QString &name = QString(), TDataPacketFormat format = dfBinary);
    /// Writes pending changes to the file of the root of the nesting or cloning chain.
    void CommitChanges();
    void MergeChanges();
    void ClearModified() { m_modified = false; }
    bool IsModified() const;
    /// True with an application server, else when the table names a file.
    bool HasProviderOrTable() const;
    /// Open and logging changes.
    bool LogsChanges() const { return Active() && LogChanges(); }
    /// Switches change logging, only while the table is open.
    void SetLogChangesIfOpen(bool value);
    /// The root of the nesting chain (the table itself when not nested).
    TClientTable *RootTable();
    /// A nested table gives target the file reference (URL and FileName) of its root.
    void CopyFileReference(TClientTable *target);
    /// Closes and becomes a new cursor over source's rows, keeping its own index field names
    /// and filter.
    void ReCloneFrom(TClientDataSet *source);
    /// Some table of the nesting tree, from the root down, has a BLOB field.
    bool HasBlobFieldsInTree();
    void GetDetailLinkFields(std::vector<TField *> &masterFields,
                             std::vector<TField *> &detailFields) override;

    void DefineProperties(TFiler *filer) override;
    QString PSGetTableName() const override;

protected:
    void DoBeforeOpen() override;
    void DoAfterInsert() override;
    void DoBeforePost() override;
    void DoAfterPost() override;
    void DoAfterDelete() override;
    void DoAfterCancel() override;
    void DoBeforeClose() override;
    void DoBeforeRefresh() override;
    void DoAfterRefresh() override;
    void InternalRefresh() override;
    void InitFieldDefs() override;
    void DoOnCalcFields() override;
    void SetFieldData(TField *field, const QVariant &value) override;

private:
    TClientTable *ParentTable() const;

    QString m_url;
    bool m_modified = false;
    bool m_streaming = false;
    bool m_loadingOwnFile = false;
    bool m_inBeforeOpen = false;
    TBookmark m_refreshBookmark; // the record to go back to after a refresh
};

/// Registers TClientTable for reading streams.
void RegisterClientTableClasses();

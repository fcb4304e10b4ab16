#pragma once
// Data nodes whose records are model objects rather than user data, each over a client data
// set of its own built in memory: the class node (component classes by group), the object node
// (the components of an owner), the format node (a display format as a small table) and the SQL
// monitor node (the statements the SQL tracer records). Rows refer to classes and objects by
// handles from THandleTable, never by address: a stale or forged handle finds nothing.

#include "lumivane/model/nodes/data_node.h"

#include <QHash>
#include <QStringList>

class TClientTable;
class TSQLTracer;

/// Handles of classes and components for the rows of these nodes. A component's handle
/// is dropped when the component is freed; handles are never reused.
class THandleTable : public TComponent {
public:
    THandleTable() : TComponent(nullptr) {}
    ~THandleTable() override;
    /// The component's handle (made on first use); 0 for null.
    int HandleOf(TComponent *component);
    /// The component behind a handle, when it is still alive and of the class (any class when
    /// null); else null.
    TComponent *ComponentOf(int handle, TClass expected = nullptr) const;
    /// The class's handle (made on first use); 0 for null.
    int HandleOfClass(TClass cls);
    /// The class behind a handle, else null.
    TClass ClassOf(int handle) const;

protected:
    void Notification(TComponent *component, TOperation operation) override;

private:
    int m_next = 0;
    QHash<int, TComponent *> m_components;
    QHash<const TComponent *, int> m_componentHandles;
    QHash<int, TClass> m_classes;
    QHash<TClass, int> m_classHandles;
};

/// The program's one handle table.
THandleTable &ObjectHandles();

/// Lists registered component classes with their groups.
class TClassNode : public TDataNode {
    LV_CLASS(TClassNode)

public:
    explicit TClassNode(TComponent *owner);
    /// Builds the table when missing, opens it and fills it.
    void Open() override;
    /// The class list anew from the configured names (read from the configuration table
    /// "Main,Classes,Filters,<bus class filter>" when none are configured).
    void Fill();
    /// Appends the registered class of that name; raises EClassNotFound for another name.
    void AddClass(const QString &name);
    /// The class Fill lists when neither the names nor the configuration name any (null: none).
    /// It need not be registered.
    TClass DefaultClass() const { return m_defaultClass; }
    void SetDefaultClass(TClass cls) { m_defaultClass = cls; }
    /// The first of the component's class and its ancestors that is listed; null when none.
    TClass FindListedClass(const TComponent *component) const;
    /// The class of the current row; null when closed or empty.
    TClass GetSelectedClass() const;
    QStringList &ClassNames() { return m_classNames; }
    /// The name of the configured class filter the names are read from when none are given.
    QString ClassFilterName() const { return m_classFilterName; }
    void SetClassFilterName(const QString &value) { m_classFilterName = value; }
    const QList<TClass> &Classes() const { return m_classes; }

private:
    void BuildTable();
    void AppendClass(TClass cls, const QString &name);
    QStringList m_classNames;
    QString m_classFilterName;
    QList<TClass> m_classes;
    TClass m_defaultClass = nullptr;
};

/// Lists the components of an owner (a data node's fields, or any component's components).
class TObjectNode : public TDataNode {
    LV_CLASS(TObjectNode)

public:
    explicit TObjectNode(TComponent *owner);
    void Open() override;
    void Fill();
    /// Appends the component when it passes the class filter, has a name and may be viewed.
    void AddObject(TComponent *component);
    /// Title from the published Title, else DisplayLabel; SysName from the name.
    void FillTitle(TComponent *component);
    /// The given component, else the current row's; a field stands for its extension.
    TComponent *GetListedObject(TComponent *component = nullptr) const;
    /// The master class node's current class; null when there is none.
    TClass GetSelectedClass() const;
    TComponent *ListedOwner() const { return m_listedOwner; }
    void SetListedOwner(TComponent *owner) { m_listedOwner = owner; }
    TClass ClassFilter() const { return m_classFilter; }
    void SetClassFilter(TClass cls) { m_classFilter = cls; }

    /// The listed object is destroyed (a field extension leaves its node with its field).
    void ForgetRecord(const QString &keyText) override;
    void UpdateCurrentRow();
    bool CanEdit() const override { return false; }
    bool EditAllowedByTasks() const override;
    bool DeleteAllowedByTasks() const override;
    bool AnyFieldAcceptsDefault() override { return false; }

protected:
    void Notification(TComponent *component, TOperation operation) override;

private:
    void BuildTable();
    TComponent *m_listedOwner = nullptr;
    TClass m_classFilter = nullptr;
};

/// Edits a display format ("+"-joined separator texts and field names) of another data node
/// as rows of a separator and a field label.
class TFormatNode : public TDataNode {
    LV_CLASS(TFormatNode)

public:
    explicit TFormatNode(TComponent *owner);
    void Open() override;
    /// The node whose format is edited and the format handed over; outside the node's own
    /// data set the items are parsed against the edited node's fields.
    void SetEditedFormat(TDataNode *node, const QString &format);
    TDataNode *EditedNode() const { return m_editedNode; }
    /// The format text (set by SetEditedFormat, rebuilt by Apply).
    QString FormatText() const { return m_formatText; }
    void Fill();
    /// The rows as a format text, given to the edited node's format text.
    void Apply();
    /// A separator of blanks only is shown with a visible character per blank.
    static QString ShowSeparator(const QString &text);

    bool IsCurrentRowOnly() const override { return true; }
    bool CanSort() const override { return false; }
    bool CanEdit() const override { return false; }
    bool AnyFieldAcceptsDefault() override { return false; }

protected:
    void Notification(TComponent *component, TOperation operation) override;

private:
    void BuildTable();
    TDataNode *m_editedNode = nullptr;
    QString m_formatText;
    TLabelItems m_items;
};

/// Receives the statements the bus's SQL tracer records.
class TSQLMonitorNode : public TDataNode {
    LV_CLASS(TSQLMonitorNode)

public:
    explicit TSQLMonitorNode(TComponent *owner);
    void BeginMonitorUpdate() { ++m_updateCount; }
    void EndMonitorUpdate()
    {
        if (m_updateCount > 0) --m_updateCount;
    }
    bool IsMonitorUpdating() const { return m_updateCount > 0; }
    /// Appends a statement, dropping the oldest first when more than the tracer's buffer limit
    /// are held; errors are swallowed so that the traced program goes on.
    void AddStatement(int reference, const QString &event, const QString &statement);
    /// Empties the data set.
    void ClearStatements();
    /// Binds the data set's open and close: the bus's tracer starts when it opens and stops
    /// (and the statements are cleared) when it closes.
    void BindMonitorDataSet();
    /// The bus's tracer, or null.
    TSQLTracer *Tracer() const;
    /// Opens the statement table anew (empty).
    void Open() override;
    void EnableControls() override;
    bool AnyFieldAcceptsDefault() override { return false; }

private:
    int m_updateCount = 0;
};

/// Makes bus the SQL monitor bus: a monitor node over an in-memory statement table, fed by a
/// tracer owned by the bus. The node.
TSQLMonitorNode *MakeSQLMonitorBus(TDatabus *bus);

/// Registers the object node classes for streaming.
void RegisterObjectNodeClasses();

#pragma once
// The designer's object factories. The task factory creates or edits a task of a class through
// the wizard registered for that class (the first registration of a class wins; other
// subsystems add theirs); the field factory creates fields of a data node, recreates a field
// as another field class, adds unclaimed fields and edits the field classes that need a wizard.
//
// Entry points for the editors: GetTaskFactory()->EditTask for "new task" / "edit task",
// GetFieldFactory()->CreateField / RecreateAs / EditField for fields, and
// NewTableWizard (table_factory.h) for a new table.

#include "platform/classes/component.h"
#include "platform/classes/type_info.h"

#include <QString>
#include <QStringList>

#include <algorithm>

#include <functional>
#include <memory>
#include <vector>

class TDataNode;
class TDatabus;
class TDistributor;
class TField;
class TFieldExt;
class TProTask;
class TProtoNode;
class TStrings;
class TTaskAdapter;
class TWizardDlg;

/// The record every task factory handler gets.
struct TFactoryData {
    TClass TaskClass = nullptr;
    TDatabus *Bus = nullptr;
    TProtoNode *Target = nullptr;
    /// Values read only by handlers registered from outside.
    qintptr Value1 = 0;
    qintptr Value2 = 0;
    QString Text;
    /// In: the task to edit, null to create one. Out: the task made or edited.
    TProTask *Task = nullptr;
    /// The task is run and not kept.
    bool RunOnly = false;
    /// The wizard offers the run choice page.
    bool OfferRun = false;
};

using TFactoryHandler = std::function<bool(void *userData, TFactoryData &data)>;

class TTaskFactory {
public:
    TTaskFactory();
    ~TTaskFactory();

    /// Adds a row unless the class has one already.
    void Register(TClass taskClass, TFactoryHandler handler, void *userData = nullptr);
    /// Whether the class has a row of its own.
    bool IsRegistered(TClass taskClass) const;
    int Count() const { return int(m_items.size()); }
    /// The handler registered for the record's class, else the default handler.
    bool RunWizard(TFactoryData &data);
    /// Fills a record (the existing task's class when given, but TProTask for a report task)
    /// and runs RunWizard; on OK the task made or edited is in `task`.
    bool EditTask(TDatabus *bus, TProtoNode *target, TProTask *&task, TClass taskClass,
                  TProTask *existing = nullptr);

    /// The default handler: the task's property dialog, captioned with the class's display
    /// name; on OK with a target node the task is linked into the node's tool menu.
    static bool DefaultWizard(void *userData, TFactoryData &data);

private:
    struct TItem {
        TClass TaskClass;
        TFactoryHandler Handler;
        void *UserData;
    };
    const TItem *Find(TClass taskClass) const;
    /// The user data of the mail tasks' wizards.
    std::unique_ptr<TDistributor> m_distributor;
    std::vector<TItem> m_items;
};

/// The script wizard: the task's page, then its script page; on OK with a target node the task
/// is linked into the node's tool menu.
bool ScriptTaskWizard(void *userData, TFactoryData &data);
/// The wizard of bus file tasks: their own page, the run choice (when offered and not run-only)
/// and, unless run-only, the task's page. On OK the task is transient when run-only or "run
/// without keeping" was chosen; a new kept task joins the target's tool menu; the task runs on
/// the target when transient or a run was chosen.
bool BusFileTaskWizard(void *userData, TFactoryData &data);
/// The data card wizard (TDataCard): raises the data card's error when its packaging tool is
/// missing, before any page; on OK a new kept task becomes the node's OnDataCard task, and the
/// task runs on the node when the run choice says so.
bool DataCardWizard(void *userData, TFactoryData &data);

/// The program's task factory (made on first use).
TTaskFactory *GetTaskFactory();
/// Frees it (program end).
void FreeTaskFactory();

/// The caption of a task wizard: the class's information title, else its display name with
/// " - New" or " - Editing".
QString TaskWizardCaption(TClass taskClass, bool isNew);
/// A new task of the class (owner: the bus), null for a class that cannot be made.
TProTask *NewFactoryTask(TClass taskClass, TDatabus *bus);
/// Links the task into the node's tool menu where the node allows it; the bus is marked
/// changed.
void LinkToToolMenu(TProtoNode *node, TProTask *task);

// ---------------------------------------------------------------------------------------------

/// The edited values of a new or recreated field.
class TFieldAdapter : public TComponent {
    LV_CLASS(TFieldAdapter)

public:
    explicit TFieldAdapter(TComponent *owner = nullptr) : TComponent(owner) {}
    qint32 Size() const { return m_size; }
    void SetSize(qint32 value) { m_size = std::max(0, value); }
    bool Calculated() const { return m_calculated; }
    void SetCalculated(bool value) { m_calculated = value; }
    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString &value) { m_fieldName = value; }
    QString FieldType() const { return m_fieldType; }
    void SetFieldType(const QString &value) { m_fieldType = value; }

    /// The choices: "-" at 0, the 37 type names from "String" to "FMTBcdField", "Digest",
    /// "DbProc".
    static QStringList FieldTypeItems();
    /// The field class of a choice; null for an empty or unknown one.
    static TClass FieldClassOf(const QString &type);
    /// The offered choices (the property form asks for them by name).
    void GetFieldTypeItems(TStrings *list);

private:
    qint32 m_size = 0;
    bool m_calculated = true;
    QString m_fieldName;
    QString m_fieldType;
};

/// Flags and result of a field factory call.
struct TFieldData {
    TDataNode *Node = nullptr;
    /// In: the field to recreate or edit. Out: the new field's extension.
    TFieldExt *Ext = nullptr;
    TField *Field = nullptr;
    QString Caption;
    bool IsNew = false;
};

using TFieldHandler = std::function<bool(void *userData, TFieldData &data)>;

class TFieldFactory {
public:
    TFieldFactory();
    ~TFieldFactory();

    /// Adds a row unless the class has one already.
    void Register(TClass fieldClass, TFieldHandler handler, void *userData = nullptr);
    /// The wizard registered for the field's class, else the field's property page.
    bool EditField(TFieldData &data);
    /// The adapter edited in "Create Field"; on OK the field is added to the node and its
    /// extension returned in data.Ext.
    bool CreateField(TFieldData &data);
    /// The adapter filled from data.Ext's field, edited in "Recreate as" (size, name and
    /// calculated read-only); on OK the field is recreated with the chosen class.
    bool RecreateAs(TFieldData &data);
    /// The node's unclaimed fields in the dual list dialog, captioned with the node's label and
    /// "Add Unclaimed Fields"; on OK the node gets the chosen fields. True when it got any.
    bool AddUnclaimedFields(TDataNode *node);

    /// Edits the adapter for a call (replaceable by callers that have no screen, and by
    /// tests); true on OK.
    std::function<bool(const QString &caption, TFieldAdapter &adapter, bool recreate)> EditAdapter;

    /// Adds a field of the adapter's class to the node; its extension.
    static TFieldExt *AddFieldOf(TDataNode *node, const TFieldAdapter &adapter);

private:
    struct TItem {
        TClass FieldClass;
        TFieldHandler Handler;
        void *UserData;
    };
    std::vector<TItem> m_items;
};

TFieldFactory *GetFieldFactory();
void FreeFieldFactory();

/// Fields whose settings need a wizard or a page of their own.
bool IsCustomField(const TField *field);

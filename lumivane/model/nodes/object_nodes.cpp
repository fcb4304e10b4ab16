// The class, object, format and SQL monitor nodes, and the handle table their rows use.

#include "lumivane/model/nodes/object_nodes.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/bus/config_man.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/field_collections.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/refresh_rules.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/model/data/sql_tracer.h"
#include "lumivane/model/settings/unique.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"

#include <memory>

namespace {

// One column of an in-memory table. Size is passed to the field definition and reaches the field
// only for types that have a size, so the tables below give 0 for integers and times; Width 0
// leaves the field's own display width.
struct TColumn {
    const char *Name;
    TFieldType Type;
    int Size;
    bool Required;
    bool Visible;
    int Width;
};

/// An in-memory client table owned by the node with persistent fields for the columns; the
/// node takes it as its data set and makes the field extensions.
TClientTable *BuildMemoryTable(TDataNode *node, std::initializer_list<TColumn> columns)
{
    // The node owns the table. TObjectNode::GetListedObject counts on this kind of ownership: it
    // goes from a field through its data set's owner to the data node.
    auto *table = new TClientTable(node);
    // Until the guard is dismissed, an error while the columns are built frees the half-made
    // table, which the node does not yet hold as its data set.
    TOnFailure drop([&] { delete table; });
    table->SetName(MakeUniqueComponentName(node, QStringLiteral("Table")));
    // With a change log, a client data set keeps every insert and delete as a pending change, so
    // the repeated emptying and refilling of these tables would pile up in it.
    table->SetLogChanges(false);
    for (const TColumn &c : columns) {
        TFieldDef &def = table->FieldDefs().Add(QLatin1String(c.Name), c.Type, c.Size, c.Required);
        // The pointer frees the field if one of its settings raises. It lets go only after the
        // field has joined the table, and the node passed in as owner then answers for it.
        std::unique_ptr<TField> field(TField::CreateForType(def.DataType, node));
        field->SetFieldName(def.Name);
        if (FieldTypeHasSize(def.DataType)) field->SetSize(def.Size);
        field->SetRequired(c.Required);
        field->SetVisible(c.Visible);
        if (c.Width > 0) field->SetDisplayWidth(c.Width);
        field->SetDataSet(table);
        field.release();
    }
    // The data set is created after the loop because its structure comes from the definitions and
    // fields added there. It is left open, so a node's first Open finds it active.
    table->CreateDataSet();
    drop.Dismiss();
    node->SetDataSet(table);
    // Extensions are made for the fields of the node's data set, so the table has to be handed
    // over first.
    node->CreateMissingFieldExts();
    return table;
}

/// Opens the node's in-memory table (anew and empty when it was closed).
void OpenMemoryTable(TDataNode *node)
{
    // A node without a client data set, or with an open one, is left alone. Reopening creates the
    // data set again, so no rows of an earlier opening come back and the caller has to fill it.
    auto *table = dynamic_cast<TClientDataSet *>(node->DataSet());
    if (!table || table->Active()) return;
    node->GuardedDataSetOp([&] { table->CreateDataSet(); });
}

/// Runs work with the node's controls disabled and its data set writable; the read-only state
/// comes back also when work raises.
template <typename Work>
void WithWritableRows(TDataNode *node, Work &&work)
{
    // Every run starts from an empty table: the old rows are deleted before work appends the new
    // ones. The node must have an open data set, which the callers check with IsOpen.
    TDataSet *dataSet = node->DataSet();
    // The state found here is put back at the end, rather than a fixed one, so a table that was
    // writable before stays writable.
    const bool readOnly = IsReadOnlyDataSet(dataSet);
    dataSet->DisableControls();
    {
        TOnFailure restore([&] {
            SetReadOnlyDataSet(dataSet, readOnly);
            dataSet->EnableControls();
        });
        SetReadOnlyDataSet(dataSet, false);
        // The selection is dropped while its rows still exist, so that no selected row outlives
        // its record.
        node->UnselectAllRows();
        dataSet->First();
        while (!dataSet->IsEmpty()) dataSet->Delete();
        work();
    }
    // Read-only comes back before the controls do, so the controls wake up to the final state of
    // the data set.
    SetReadOnlyDataSet(dataSet, readOnly);
    dataSet->EnableControls();
}

void FixObjectNodeSettings(TDataNode *node)
{
    node->Data()->UpdateCache()->SetFixed(true);
    node->RefreshRule()->SetThis({});
}

// Nodes whose rows the user edits one by one: no dropping the node, no books or guide
// changes, no mass edits or inserts.
void DenyBulkChanges(TDataNode *node)
{
    node->Permission()->Drop()->Deny();
    TDataPermission *rights = node->Data()->Permission();
    rights->ChangeBooks()->Deny();
    rights->ChangeGuide()->Deny();
    rights->MassEdit()->Deny();
    rights->MassInsert()->Deny();
}

} // namespace

// ---- handles -----------------------------------------------------------------------------------

THandleTable::~THandleTable()
{
    // Components may outlive the table; without this they would later notify a destroyed object.
    for (TComponent *component : m_components) component->RemoveFreeNotification(this);
}

// Asking twice for the same component gives the same handle. Both hashes are filled together, one
// for each direction, and Notification empties them together.
int THandleTable::HandleOf(TComponent *component)
{
    if (!component) return 0;
    if (const auto it = m_componentHandles.constFind(component); it != m_componentHandles.cend())
        return *it;
    // Counting up before use makes 1 the first handle, which leaves 0 free to mean none. Classes
    // draw from the same counter, so after a component got 1 and a class 2, ComponentOf(2) finds
    // nothing.
    const int handle = ++m_next;
    m_components.insert(handle, component);
    m_componentHandles.insert(component, handle);
    // The free notification is what brings the component's destruction to Notification; without it
    // the hashes would keep a dangling pointer.
    component->FreeNotification(this);
    return handle;
}

// A handle that was never given out, or whose component has been freed, yields null from the hash
// lookup, and so does a live component of another class than expected.
TComponent *THandleTable::ComponentOf(int handle, TClass expected) const
{
    TComponent *component = m_components.value(handle);
    if (!component || (expected && !component->ClassType()->InheritsFrom(expected))) return nullptr;
    return component;
}

// Classes need no free notification, unlike components: their entries stay for the life of the
// table.
int THandleTable::HandleOfClass(TClass cls)
{
    if (!cls) return 0;
    if (const auto it = m_classHandles.constFind(cls); it != m_classHandles.cend()) return *it;
    const int handle = ++m_next;
    m_classes.insert(handle, cls);
    m_classHandles.insert(cls, handle);
    return handle;
}

TClass THandleTable::ClassOf(int handle) const
{
    return m_classes.value(handle);
}

void THandleTable::Notification(TComponent *component, TOperation operation)
{
    TComponent::Notification(component, operation);
    if (operation != opRemove) return;
    // Taking a component that has no handle gives 0, which is never a handle, so the second hash
    // is touched only for components that were listed. The counter is not turned back, so the
    // number is not given out again.
    const int handle = m_componentHandles.take(component);
    if (handle) m_components.remove(handle);
}

THandleTable &ObjectHandles()
{
    // The table is made on the first call, and every node shares it. A handle written by one node
    // can therefore be resolved by another.
    static THandleTable table;
    return table;
}

// ---- class node -------------------------------------------------------------------------------

LV_PUBLISHED(TClassNode, TDataNode) {}

// The user may not edit, insert or delete here, since the rows only mirror the class list. Fill
// writes to the data set directly.
TClassNode::TClassNode(TComponent *owner) : TDataNode(owner)
{
    FixObjectNodeSettings(this);
    TDataPermission *rights = Data()->Permission();
    rights->Edit()->Deny();
    rights->Insert()->Deny();
    rights->Delete()->Deny();
}

void TClassNode::BuildTable()
{
    BuildMemoryTable(this, {{"RID", ftAutoInc, 0, false, false, 0},
                            {"Class", ftInteger, 0, true, false, 0},
                            {"ClassName", ftString, 32, false, false, 0},
                            {"GroupName", ftString, 64, true, true, 24}});
    // Rows sort by the translated group name; RID counts up as rows are appended, so equal names
    // stay in the order they were added.
    DataSet()->SetIndexFieldNames(QStringLiteral("GroupName;RID"));
    Anchor()->AddFieldsByName({QStringLiteral("RID")});
}

void TClassNode::Open()
{
    // The opening state is tested too, so a call that arrives while the node is being opened does
    // not build or fill a second time.
    if (IsOpen() || HasNodeState(nsOpening)) return;
    if (!DataSet()) BuildTable();
    OpenMemoryTable(this);
    // Opening goes through a guarded operation, so success is checked again before rows are
    // written.
    if (IsOpen()) Fill();
}

void TClassNode::Fill()
{
    if (!IsOpen()) return;
    WithWritableRows(this, [&] {
        // The configuration lists the classes of a filter under its name; the names right
        // under "Filters" are the filters themselves.
        if (m_classNames.isEmpty() && ConfigMan && !m_classFilterName.isEmpty()) {
            // Names read from the configuration stay in m_classNames, so later fills use them
            // without reading again. Names set beforehand through ClassNames() keep the
            // configuration from being read at all.
            TStringList names;
            const QString path = QStringLiteral("Main,Classes,Filters,") + m_classFilterName;
            ConfigMan->ReadNames(path, names);
            for (int i = 0; i < names.Count(); ++i) m_classNames << names.Strings(i);
        }
        // The class list is rebuilt together with the rows, so FindListedClass answers for what
        // the table shows now.
        m_classes.clear();
        // The loop runs over its own copy of the names, so a change made through ClassNames()
        // meanwhile cannot upset it. A name that is not registered raises and ends the fill,
        // leaving the rows added before it.
        for (const QString &name : QStringList(m_classNames)) AddClass(name);
        // The default class is passed on directly rather than looked up by name, which is why it
        // need not be registered.
        if (m_classes.isEmpty() && m_defaultClass)
            AppendClass(m_defaultClass, m_defaultClass->ClassName);
        DataSet()->First();
    });
}

void TClassNode::AddClass(const QString &name)
{
    AppendClass(FindClass(name), name);
}

void TClassNode::AppendClass(TClass cls, const QString &name)
{
    TDataSet *ds = DataSet();
    ds->Append();
    // If a value or the translation raises, the started row is cancelled, so the data set is not
    // left in insert state.
    TOnFailure cancel([&] { ds->Cancel(); });
    // The row stores the handle, and GetSelectedClass turns it back into the class through the
    // same table.
    ds->FieldByName(QStringLiteral("Class"))->SetAsInteger(ObjectHandles().HandleOfClass(cls));
    ds->FieldByName(QStringLiteral("ClassName"))->SetAsString(name);
    // The group text is the translation of the class name without its prefix plus "List"; if the
    // prefix of TReport is T, the dictionary is asked for "ReportList".
    ds->FieldByName(QStringLiteral("GroupName"))
        ->SetAsString(
            GetDictionary()->Translate(NameWithoutPrefix(cls->ClassName) + QStringLiteral("List")));
    ds->Post();
    cancel.Dismiss();
    // The class joins the list only after its row is posted. A class named twice gets two rows but
    // one entry.
    if (!m_classes.contains(cls)) m_classes << cls;
}

TClass TClassNode::FindListedClass(const TComponent *component) const
{
    // The walk starts at the component's own class and goes up, so the nearest listed class wins:
    // with a base class and its descendant both listed, an object of the descendant is reported
    // under the descendant.
    for (TClass c = component ? component->ClassType() : nullptr; c; c = c->Parent)
        if (m_classes.contains(c)) return c;
    return nullptr;
}

TClass TClassNode::GetSelectedClass() const
{
    if (!IsOpen() || IsEmpty()) return nullptr;
    return ObjectHandles().ClassOf(DataSet()->FieldByName(QStringLiteral("Class"))->AsInteger());
}

// ---- object node -------------------------------------------------------------------------------

LV_PUBLISHED(TObjectNode, TDataNode) {}

TObjectNode::TObjectNode(TComponent *owner) : TDataNode(owner)
{
    FixObjectNodeSettings(this);
    DenyBulkChanges(this);
}

void TObjectNode::BuildTable()
{
    BuildMemoryTable(this, {{"RID", ftAutoInc, 0, false, false, 0},
                            {"Class", ftInteger, 0, false, false, 0},
                            {"Object", ftInteger, 0, true, false, 0},
                            {"Title", ftString, 64, false, true, 32},
                            {"SysName", ftString, 64, false, true, 24}});
    // Class leads the index because it is the field linked to the master; within a class, rows
    // keep the order they were added in.
    DataSet()->SetIndexFieldNames(QStringLiteral("Class;RID"));
    Anchor()->AddFieldsByName({QStringLiteral("RID")});
    // The master is looked at only when the table is built, so a class node has to be set as
    // master before the first Open for the rows to follow its current class.
    if (dynamic_cast<TClassNode *>(MasterNode())) SetMasterFields(QStringLiteral("Class"));
}

void TObjectNode::Open()
{
    if (IsOpen() || HasNodeState(nsOpening)) return;
    if (!DataSet()) BuildTable();
    OpenMemoryTable(this);
    if (!IsOpen()) return;
    // Objects are listed, not edited as records.
    for (TFieldExt *ext : FieldExts()) ext->Permission()->Edit()->Deny();
    Fill();
}

void TObjectNode::Fill()
{
    if (!IsOpen()) return;
    WithWritableRows(this, [&] {
        // For a data node the fields are listed, reached through its extensions, and extensions
        // without a field are skipped. Any other owner gives its direct components, and no owner
        // leaves the table empty.
        if (auto *node = dynamic_cast<TDataNode *>(m_listedOwner)) {
            for (TFieldExt *ext : QList<TFieldExt *>(node->FieldExts()))
                if (ext->Field()) AddObject(ext->Field());
        } else if (m_listedOwner) {
            for (int i = 0; i < m_listedOwner->ComponentCount(); ++i)
                AddObject(m_listedOwner->Components(i));
        }
        DataSet()->First();
    });
}

void TObjectNode::AddObject(TComponent *component)
{
    if (!IsOpen() || !component) return;
    // The filter also accepts descendants of the filter class; a null filter accepts every
    // component.
    if (m_classFilter && !component->ClassType()->InheritsFrom(m_classFilter)) return;
    if (component->Name().isEmpty()) return;
    // For a field the right to view is asked of its extension, the object GetListedObject puts in
    // its place.
    if (!CanViewObject(GetListedObject(component))) return;
    auto *classNode = dynamic_cast<TClassNode *>(MasterNode());
    TDataSet *ds = DataSet();
    ds->Append();
    TOnFailure cancel([&] { ds->Cancel(); });
    // A component gets the nearest class listed by the master, not its own class, so its Class
    // value matches a master row. Without such a class the column is left null.
    const TClass listed = classNode ? classNode->FindListedClass(component) : nullptr;
    TField *classField = ds->FieldByName(QStringLiteral("Class"));
    if (listed)
        classField->SetAsInteger(ObjectHandles().HandleOfClass(listed));
    else
        classField->Clear();
    // The handle is that of the component itself, so for a field the row holds the field and not
    // its extension.
    ds->FieldByName(QStringLiteral("Object"))->SetAsInteger(ObjectHandles().HandleOf(component));
    FillTitle(component);
    ds->Post();
    cancel.Dismiss();
}

// Writes to the current record without posting, so the caller must have put the data set into
// insert or edit state, as AddObject and UpdateCurrentRow do.
void TObjectNode::FillTitle(TComponent *component)
{
    QString title;
    if (!TryGetPropText(component, QStringLiteral("Title"), title))
        title = GetPropText(component, QStringLiteral("DisplayLabel"));
    DataSet()->FieldByName(QStringLiteral("Title"))->SetAsString(title);
    DataSet()->FieldByName(QStringLiteral("SysName"))->SetAsString(component->Name());
}

TComponent *TObjectNode::GetListedObject(TComponent *component) const
{
    // Only a missing argument falls back on the current row. A row whose object has been freed
    // gives null, because its handle no longer resolves.
    if (!component && IsOpen() && !IsEmpty())
        component = ObjectHandles().ComponentOf(
            DataSet()->FieldByName(QStringLiteral("Object"))->AsInteger());
    // A field whose data set is not owned by a data node, or that has no extension there, gives
    // null and not the field itself.
    if (auto *field = dynamic_cast<TField *>(component)) {
        TDataSet *ds = field->DataSet();
        auto *node = ds ? dynamic_cast<TDataNode *>(ds->Owner()) : nullptr;
        TFieldExt *ext = node ? node->FindFieldExt(field) : nullptr;
        return ext;
    }
    return component;
}

TClass TObjectNode::GetSelectedClass() const
{
    auto *classNode = dynamic_cast<TClassNode *>(MasterNode());
    if (!classNode || !IsOpen()) return nullptr;
    return classNode->GetSelectedClass();
}

void TObjectNode::ForgetRecord(const QString &keyText)
{
    // The object is taken from the current row, while keyText goes only to the base class, so the
    // key must be that of the current record. The object goes first, while its row can still be
    // read.
    if (TComponent *object = GetListedObject()) {
        if (auto *ext = dynamic_cast<TFieldExt *>(object)) {
            if (TDataNode *node = ext->Node()) node->RemoveFieldExt(ext, true, true);
        } else {
            delete object;
        }
    }
    TDataNode::ForgetRecord(keyText);
}

void TObjectNode::UpdateCurrentRow()
{
    if (!IsOpen() || IsEmpty()) return;
    // The component is taken as stored, without the step from field to extension, because
    // FillTitle reads the field's own label and name. If it is gone, the row keeps its old texts.
    TComponent *object =
        ObjectHandles().ComponentOf(DataSet()->FieldByName(QStringLiteral("Object"))->AsInteger());
    if (!object) return;
    TDataSet *ds = DataSet();
    const bool readOnly = IsReadOnlyDataSet(ds);
    SetReadOnlyDataSet(ds, false);
    // When the update raises, the open edit is cancelled first, while the data set is still
    // writable, and then the read-only state is put back.
    TOnFailure restore([&] {
        if (ds->State() == dsEdit) ds->Cancel();
        SetReadOnlyDataSet(ds, readOnly);
    });
    ds->Edit();
    FillTitle(object);
    ds->Post();
    restore.Dismiss();
    SetReadOnlyDataSet(ds, readOnly);
}

bool TObjectNode::EditAllowedByTasks() const
{
    return TDataNode::EditAllowedByTasks() && CanSetupObject(GetListedObject());
}

bool TObjectNode::DeleteAllowedByTasks() const
{
    TComponent *object = GetListedObject();
    // A row whose object no longer exists may still be deleted if the base class agrees, so
    // leftover rows can be cleared away.
    return TDataNode::DeleteAllowedByTasks() && (!object || CanRemoveObject(object));
}

void TObjectNode::Notification(TComponent *component, TOperation operation)
{
    TDataNode::Notification(component, operation);
    if (operation == opRemove && component == m_listedOwner) m_listedOwner = nullptr;
}

// ---- format node -------------------------------------------------------------------------------

LV_PUBLISHED(TFormatNode, TDataNode) {}

TFormatNode::TFormatNode(TComponent *owner) : TDataNode(owner)
{
    FixObjectNodeSettings(this);
    DenyBulkChanges(this);
}

void TFormatNode::BuildTable()
{
    BuildMemoryTable(this, {{"RID", ftAutoInc, 0, false, false, 0},
                            {"Separator", ftString, 64, false, true, 32},
                            {"FieldName", ftString, 128, false, true, 32}});
    // Ordering by RID alone keeps the rows in the order they were appended, which is the order of
    // the parts in the format; Apply reads them back in that order.
    DataSet()->SetIndexFieldNames(QStringLiteral("RID"));
    Anchor()->AddFieldsByName({QStringLiteral("RID")});
}

void TFormatNode::SetEditedFormat(TDataNode *node, const QString &format)
{
    // Notification follows the edited node only, so the old one is released before the new one is
    // watched.
    if (m_editedNode) m_editedNode->RemoveFreeNotification(this);
    m_editedNode = node;
    if (node) node->FreeNotification(this);
    m_formatText = format;
    // The parts of the former format go even if the new text yields none. The rows are not touched
    // here; they follow at the next Fill or Open.
    m_items.clear();
    if (!node) return;
    std::unique_ptr<TLabelItems> items;
    node->ParseDisplayFormat(format, items);
    if (items) m_items = *items;
}

void TFormatNode::Open()
{
    if (IsOpen() || HasNodeState(nsOpening)) return;
    if (!DataSet()) BuildTable();
    OpenMemoryTable(this);
    if (!IsOpen()) return;
    TField *separator = DataSet()->FieldByName(QStringLiteral("Separator"));
    // The substitute characters appear only in text meant for display. An editor asks with
    // displayText false and gets the real blanks, so the stored separator is not changed by being
    // shown.
    separator->OnGetText = [](TField *field, QString &text, bool displayText) {
        text = field->AsString();
        if (displayText) text = ShowSeparator(text);
    };
    Fill();
}

QString TFormatNode::ShowSeparator(const QString &text)
{
    // Only texts made up entirely of ordinary spaces are replaced: ", " stays as it is, and so
    // does a lone tab, which trims to nothing but is not a space. Three spaces become three
    // substitute characters.
    if (text.isEmpty() || text.trimmed().size() != 0) return text;
    if (text.front() != QLatin1Char(' ')) return text;
    for (QChar c : text)
        if (c != QLatin1Char(' ')) return text;
    return QString(text.size(), QChar(3));
}

void TFormatNode::Fill()
{
    if (!IsOpen()) return;
    WithWritableRows(this, [&] {
        TDataSet *ds = DataSet();
        TField *fieldName = ds->FieldByName(QStringLiteral("FieldName"));
        TField *separator = ds->FieldByName(QStringLiteral("Separator"));
        if (auto *ext = dynamic_cast<TPlainExt *>(FindFieldExt(fieldName))) {
            // The pick list opens with an empty entry, so that a row can be a separator without a
            // field.
            QStringList labels{QString()};
            if (m_editedNode && m_editedNode->DataSet())
                for (TField *field : m_editedNode->DataSet()->Fields()) {
                    TFieldExt *own = m_editedNode->FindFieldExt(field);
                    // A field without an extension has no view right to ask about and is offered;
                    // one with an extension is offered only if viewing is granted.
                    if (!own || own->Permission()->View()->IsGranted())
                        labels << field->DisplayLabel();
                }
            ext->Editor()->Strings()->SetText(labels.join(QLatin1Char('\n')));
            // Typing is turned off because Apply finds the field by its label, and a label outside
            // the list would match none.
            ext->Editor()->SetManualInput(false);
        }
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            const TLabelItem &item = m_items[i];
            if (item.Field) {
                // A separator that comes just before a field has left its row in insert state, and
                // the field completes that row. Otherwise the field starts a row with an empty
                // separator.
                if (ds->State() != dsEdit && ds->State() != dsInsert) ds->Append();
                fieldName->SetAsString(item.Field->DisplayLabel());
                ds->Post();
            } else {
                ds->Append();
                separator->SetAsString(item.Text);
                // The row stays open only if a field comes next. The parts Name, ", ", City thus
                // give two rows: one with Name alone, and one with ", " and City.
                const bool fieldFollows = i + 1 < m_items.size() && m_items[i + 1].Field;
                if (!fieldFollows) ds->Post();
            }
        }
        if (ds->State() == dsInsert) ds->Post();
        ds->First();
    });
}

void TFormatNode::Apply()
{
    if (!m_editedNode || !IsOpen()) return;
    TDataSet *ds = DataSet();
    TDataSet *edited = m_editedNode->DataSet();
    QString format;
    // The walk below moves the cursor, so the current row is remembered and found again
    // afterwards; an empty table has no row to remember.
    const QByteArray current = ds->IsEmpty() ? QByteArray() : ds->GetBookmark();
    ds->DisableControls();
    {
        TOnFailure enable([&] { ds->EnableControls(); });
        for (ds->First(); !ds->Eof(); ds->Next()) {
            AppendWithSep(format, ds->FieldByName(QStringLiteral("Separator"))->AsString(),
                          QStringLiteral("+"));
            // Rows carry labels but the format needs field names, so each label is looked up in
            // the edited node's data set, ignoring case. The first match wins: a separator "-"
            // with the label of field CITY adds "-" and then CITY. A label without a match adds
            // nothing.
            const QString label = ds->FieldByName(QStringLiteral("FieldName"))->AsString();
            if (!label.isEmpty() && edited)
                for (TField *field : edited->Fields())
                    if (field->DisplayLabel().compare(label, Qt::CaseInsensitive) == 0) {
                        AppendWithSep(format, field->FieldName(), QStringLiteral("+"));
                        break;
                    }
        }
        if (!current.isEmpty() && ds->BookmarkValid(current)) ds->GotoBookmark(current);
    }
    ds->EnableControls();
    m_formatText = format;
}

void TFormatNode::Notification(TComponent *component, TOperation operation)
{
    TDataNode::Notification(component, operation);
    if (operation == opRemove && component == m_editedNode) {
        m_editedNode = nullptr;
        // The parts point to fields of the edited node, so they are dropped along with it.
        m_items.clear();
    }
}

// ---- SQL monitor node ----------------------------------------------------------------------------

LV_PUBLISHED(TSQLMonitorNode, TDataNode) {}

TSQLMonitorNode::TSQLMonitorNode(TComponent *owner) : TDataNode(owner) {}

// The tracer is looked up among the bus's components on each call and not kept, so a tracer added
// or removed later is taken into account. The first one found counts.
TSQLTracer *TSQLMonitorNode::Tracer() const
{
    TDatabus *bus = GetNodeBus();
    if (!bus) return nullptr;
    for (int i = 0; i < bus->ComponentCount(); ++i)
        if (auto *tracer = dynamic_cast<TSQLTracer *>(bus->Components(i))) return tracer;
    return nullptr;
}

void TSQLMonitorNode::AddStatement(int reference, const QString &event, const QString &statement)
{
    BeginMonitorUpdate();
    try {
        TDataSet *ds = DataSet();
        if (ds && ds->Active()) {
            if (!ds->ControlsDisabled()) ds->DisableControls();
            TSQLTracer *tracer = Tracer();
            // Without a tracer the log falls back on a limit of 1024 rows.
            const int limit = tracer ? tracer->BufferLimit() : 1024;
            // The test comes before the append, so the table can hold one row more than the limit:
            // with a limit of 1024, the 1026th statement finds 1025 rows, one is deleted, and 1025
            // remain after the append.
            if (ds->RecordCount() > limit) {
                ds->First();
                ds->Delete();
            }
            ds->Append();
            ds->FieldByName(QStringLiteral("RefID"))->SetAsInteger(reference);
            ds->FieldByName(QStringLiteral("Event"))->SetAsString(event);
            ds->FieldByName(QStringLiteral("Time"))->SetAsDateTime(Time());
            ds->FieldByName(QStringLiteral("Statement"))->SetAsString(statement);
            ds->Post();
        }
    } catch (...) {
        // The traced program goes on whatever the monitor could not record.
        if (DataSet() && DataSet()->State() == dsInsert) DataSet()->Cancel();
    }
    // Reached after a recorded and after a failed statement alike, so the update count returns to
    // its former value.
    EndMonitorUpdate();
}

void TSQLMonitorNode::ClearStatements()
{
    // Updates nest by counting: called from the BeforeClose handler, this raises the count from 1
    // to 2 and brings it back to 1, so the outer update is still running.
    BeginMonitorUpdate();
    TOnFailure end([&] { EndMonitorUpdate(); });
    if (auto *table = dynamic_cast<TClientDataSet *>(DataSet()); table && table->Active())
        table->EmptyDataSet();
    end.Dismiss();
    EndMonitorUpdate();
}

void TSQLMonitorNode::Open()
{
    // The table is not built here; MakeSQLMonitorBus makes it beforehand. Without a data set the
    // call does nothing.
    if (IsOpen() || HasNodeState(nsOpening)) return;
    OpenMemoryTable(this);
}

void TSQLMonitorNode::EnableControls()
{
    // A request to enable the controls during an update is dropped and not remembered, so code
    // that needs them must ask again once the count is back to 0.
    if (!IsMonitorUpdating()) TDataNode::EnableControls();
}

void TSQLMonitorNode::BindMonitorDataSet()
{
    TDataSet *ds = DataSet();
    if (!ds) return;
    ds->AfterOpen = [this](TDataSet *d) {
        BeginMonitorUpdate();
        // If a handler or the tracer raises, the guard still ends the update; otherwise the count
        // would stay up and EnableControls would remain blocked.
        TOnFailure end([&] { EndMonitorUpdate(); });
        AfterOpenHandler(d);
        if (!d->ControlsDisabled()) d->DisableControls();
        if (TSQLTracer *tracer = Tracer()) tracer->Start();
        end.Dismiss();
        EndMonitorUpdate();
    };
    ds->BeforeClose = [this](TDataSet *d) {
        BeginMonitorUpdate();
        TOnFailure end([&] { EndMonitorUpdate(); });
        if (TSQLTracer *tracer = Tracer()) {
            // The tracer stops before the log is emptied, so that no new statement lands in a
            // table being cleared.
            tracer->Stop();
            ClearStatements();
        }
        BeforeCloseHandler(d);
        end.Dismiss();
        EndMonitorUpdate();
    };
}

TSQLMonitorNode *MakeSQLMonitorBus(TDatabus *bus)
{
    bus->SetState(bsSQLMonitor, true);
    // The root folder has to exist before the node is made, as it becomes the node's master below.
    bus->CreateRootFolder();
    bus->SetTitle(QStringLiteral("SQLMonitor"));
    auto *node = new TSQLMonitorNode(bus);
    node->SetName(bus->MakeFreeNodeComponentName(QStringLiteral("SQLMonitor")));
    node->NewGUID();
    node->SetMasterNode(bus->RootFolder());
    node->SetDisplayLabel(bus->GetTitle());
    node->RefreshRule()->SetThis({});
    // The log's persistent fields with their extensions, in memory without a change log.
    BuildMemoryTable(node, {{"RefID", ftInteger, 0, true, true, 0},
                            {"Event", ftString, 16, false, true, 0},
                            {"Time", ftTime, 0, false, true, 0},
                            {"Statement", ftMemo, 0, false, true, 0}});
    // Bound after the table was built and opened, so that first opening does not start the tracer;
    // later ones do.
    node->BindMonitorDataSet();
    // The bus owns the tracer, and that is how Tracer() finds it among the bus's components.
    auto *tracer = new TSQLTracer(bus);
    tracer->SetName(QStringLiteral("SQLTracer"));
    tracer->OnTrace = [node](int number, const QString &category, const QString &message) {
        node->AddStatement(number, category, message);
    };
    tracer->OnClear = [node](TSQLTracer *) { node->ClearStatements(); };
    // Closes the table left open by the building, now through the bound handler, so the monitor
    // begins stopped and empty until someone opens the node.
    node->Close();
    // A plain log: no pictures, the statement fills the record page, the grid over the record.
    node->Style()->DetailGrid()->SetShowPicture(false);
    node->Style()->Roster()->SetShowPicture(false);
    if (!node->FieldExts().isEmpty()) {
        // Taking the last extension counts on the extensions following the column order, with
        // Statement at the end; a column added after it would get the page fit instead.
        TFieldStyle *style = node->FieldExts().last()->GetStyle();
        for (TFieldWinStyle *window : {style->Window(), style->IWindow(), style->EWindow()})
            window->SetFitPage(true);
    }
    TMainPanelSetup *panel = bus->Style()->MainPanel();
    panel->SetPageMaster(7);
    panel->SetPageDetail(2);
    panel->SetSplitOrient(orHorizontal);
    // Called once the node, tracer and styles are in place, so the bus finishes its loading with
    // the complete setup.
    bus->AfterLoad();
    return node;
}

void RegisterObjectNodeClasses()
{
    RegisterClasses({TClassNode::StaticClassInfo(), TObjectNode::StaticClassInfo(),
                     TFormatNode::StaticClassInfo(), TSQLMonitorNode::StaticClassInfo()});
}

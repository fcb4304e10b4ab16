// Field management of a data node: removing fields with everything that refers to them,
// bringing persistent fields in line with a restructured table, replacing a field's class,
// adding missing and computed fields, and the label, aux and BLOB questions about the fields.

#include "lumivane/model/settings/color_scheme.h"
#include "lumivane/model/nodes/data_node.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/field_collections.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/data/own_fields.h"
#include "lumivane/model/data/data_set_utils.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/model/settings/rights.h"
#include "platform/db/client_dataset.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/rtl/scope_guard.h"

#include <QStringList>
#include <memory>

namespace {

/// Runs work inside the node's reopen bracket: an open node is closed first and reopened
/// afterwards, also when work raises.
template <typename Work>
void InReopen(TProtoNode *node, Work &&work)
{
    // BeginReopen stands outside the guard: if it raises, no bracket was opened and EndReopen must
    // not run. Brackets nest, since SyncPersistentFields calls RemoveFieldExt, ReplaceFieldClass
    // and AddMissingFields inside its own.
    node->BeginReopen();
    {
        // The guard covers only the inner block. When work raises, it closes the bracket and the
        // error passes on; on success the call after the block does it, so EndReopen runs once on
        // either path.
        TOnFailure end([&] { node->EndReopen(); });
        work();
    }
    node->EndReopen();
}

/// The ";"-list without the name (any case).
QString WithoutName(const QString &list, const QString &name)
{
    // Empty parts are dropped and names are compared trimmed, but the kept items stay as written:
    // "ID;Name;City" without "name" gives "ID;City".
    QStringList kept;
    for (const QString &item : list.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (item.trimmed().compare(name, Qt::CaseInsensitive) != 0) kept << item;
    return kept.join(QLatin1Char(';'));
}

bool ListNames(const QString &list, const QString &name)
{
    return WithoutName(list, name) != list;
}

/// The field is computed from the named field (which its data set no longer has).
bool DependsOnField(TField *field, const QString &name)
{
    // A look-up field may have several keys; losing one of them is enough to make it dependent.
    if (field->FieldKind() == fkLookup) return ListNames(field->KeyFields(), name);
    if (auto *calc = dynamic_cast<TNumCalcField *>(field))
        return calc->DataFieldName().compare(name, Qt::CaseInsensitive) == 0;
    // A field list is not compared with the name: it depends as soon as one listed field cannot be
    // found. The removed field must therefore already be out of the data set when this is asked.
    if (auto *list = dynamic_cast<TFieldListField *>(field)) {
        TDataSet *dataSet = field->DataSet();
        for (const QString &listed : SplitNameList(list->FieldNames()))
            if (!dataSet || !dataSet->FindField(listed)) return true;
    }
    return false;
}

} // namespace

bool TDataNode::UsesDefaultFields() const
{
    // A missing data set and one without fields count as default fields too, so callers that need
    // persistent fields stop here or call MakeFieldsPersistent first.
    return !m_dataSet || m_dataSet->DefaultFields() || m_dataSet->FieldCount() == 0;
}

// ---- removing a field ---------------------------------------------------------------------------

void TDataNode::RemoveFieldExt(TFieldExt *ext, bool force, bool cleanUp)
{
    if (!ext) return;
    // Removals that follow from another change pass force and skip this check, as
    // ForgetRemovedField and SyncPersistentFields do.
    if (!force) ext->CheckRemove();
    if (ext->Field() && UsesDefaultFields()) {
        // Default fields and their extensions are freed when the node closes for the reopen
        // below: the fields are made persistent first and the extension found again.
        const QString name = ext->Field()->FieldName();
        // If the fields cannot be made persistent, nothing is removed. After success the old ext
        // pointer may be dead, which is why only the name saved above is used to find it again.
        if (!MakeFieldsPersistent()) return;
        ext = FindFieldExtByName(name);
        if (!ext) return;
    }
    // The views hear of the change while the field and its extension still exist; both are gone
    // once the bracket below has run.
    if (TField *field = ext->Field()) {
        field->SetVisible(false);
        ext->NotifyFieldChanged();
    }
    // The node reopens once everything built on the field is gone too: a field keyed by the
    // removed one would keep the data set from opening.
    InReopen(this, [&] { RemoveFieldExtInReopen(ext, cleanUp); });
}

void TDataNode::RemoveFieldExtInReopen(TFieldExt *ext, bool cleanUp)
{
    QString name;
    bool calculated = false;
    if (TField *field = ext->Field()) {
        // The grid settings of a node field are kept under its field name, so they are deleted
        // while the field can still give that name.
        if (dynamic_cast<TDataNodeField *>(field)) Style()->Grids()->DeleteGrid(field->FieldName());
        name = field->FieldName();
        // Look-up fields count as calculated here as well: only fkData marks a column of the
        // table, and only such a field can stand in an index or a master link.
        calculated = field->FieldKind() != fkData;
        // The extension lets go of the field before the field is deleted, so it never holds a dead
        // pointer while it is unlisted and deleted itself.
        ext->SetField(nullptr);
        delete field;
    }
    UnlistFieldExt(ext);
    delete ext;
    // An extension without a field leaves the name empty, and then there is nothing to clean up
    // after.
    if (cleanUp && !name.isEmpty()) ForgetRemovedField(calculated, name);
}

void TDataNode::ForgetRemovedField(bool calculated, const QString &name)
{
    if (name.isEmpty()) return;
    // A row remembered for the reopen by the removed field's value is found by its bookmark.
    if (ListNames(m_remembered.Fields, name)) {
        // Fields and values are cleared as a pair, even if the list names other fields: the
        // remaining names would no longer line up with the remembered values.
        m_remembered.Fields.clear();
        m_remembered.Values.clear();
    }
    // Only a table column can be part of the sort order or of a detail node's master fields, so
    // both steps are left out for computed fields.
    if (!calculated && m_dataSet) {
        if (ListNames(m_dataSet->IndexFieldNames(), name))
            m_dataSet->SetIndexFieldNames(WithoutName(m_dataSet->IndexFieldNames(), name));
        ReadDetailNodes();
        for (TDataNode *detail : QList<TDataNode *>(m_detailNodes)) detail->PruneMasterFields();
    }
    // The node's tasks drop the field from their field maps and lists.
    QList<TProTask *> tasks;
    GetTasks(tasks);
    for (TProTask *task : tasks) task->ForgetField(this, name);
    // Fields built on the removed one go with it: a look-up field keyed by it, a field list
    // that no longer finds all its fields and a number taken from it cannot be read.
    if (m_dataSet) {
        for (TFieldExt *ext : QList<TFieldExt *>(m_fieldExts)) {
            TField *field = ext->Field();
            if (!m_fieldExts.contains(ext) || !field) continue;
            // This leads back into ForgetRemovedField with the dependent field's name, so chains
            // are followed to their end: removing ID takes a look-up keyed by ID, then a field
            // list that names the look-up. Each round needs cleanUp set, or the chain would stop
            // after one step.
            if (DependsOnField(field, name)) RemoveFieldExt(ext, true, true);
        }
    }
    if (TDatabus *bus = GetNodeBus())
        for (TProtoNode *node : QList<TProtoNode *>(bus->Nodes()))
            if (TDataNode *other = node->AsDataNode(); other && other != this)
                other->ClearLookupsTo(this, name);
    // The colour rules on the removed field go.
    if (TNodeStyle *style = Style(); style && style->Node() == this) style->ColorScheme()->Purge();
    // The parsed formats and the label field may hold the removed field.
    ForgetLabels();
    // The format is written back only if the name was found in it, so an unaffected format is not
    // set again. The head bar's own format gets the same treatment below.
    QString format = m_data->DisplayFormat();
    if (RemoveFromDisplayFormat(name, format)) m_data->SetDisplayFormat(format);
    format = Style()->HeadBar()->DisplayFormat();
    if (RemoveFromDisplayFormat(name, format)) Style()->HeadBar()->SetDisplayFormat(format);
}

void TDataNode::ClearLookupsTo(TDataNode *node, const QString &name)
{
    for (TFieldExt *ext : m_fieldExts) {
        // Only plain kinds carry an editor with a look-up, so BLOB and object kinds are passed
        // over. Node and field must both match; a look-up to another field of the same node stays.
        auto *plain = dynamic_cast<TPlainExt *>(ext);
        if (!plain) continue;
        TFieldEditor *editor = plain->Editor();
        if (editor->LookupNode() == node &&
            editor->LookupField().compare(name, Qt::CaseInsensitive) == 0)
            editor->SetLookupNode(nullptr);
    }
}

// ---- persistent fields and the table's columns ---------------------------------------------

bool TDataNode::ReadTableFieldDefs(TFieldDefs &defs)
{
    if (!IsReady()) return false;
    auto *client = dynamic_cast<TClientDataSet *>(m_dataSet);
    // A client data set that is not a client table has its columns in its own definitions, so no
    // copy is opened. An empty list counts as not read.
    if (client && !dynamic_cast<TClientTable *>(m_dataSet)) {
        defs = client->FieldDefs();
        return defs.Count() > 0;
    }
    // A client table without a file name has nothing on disk to open; its definitions in memory
    // are the table's structure.
    if (auto *table = dynamic_cast<TClientTable *>(m_dataSet);
        table && table->FileName().isEmpty() && table->FieldDefs().Count() > 0) {
        defs = table->FieldDefs();
        return true;
    }
    // Set only after the copy has been opened, read and closed, so a failure in any step that does
    // not pass on still gives false.
    bool read = false;
    std::unique_ptr<TDataSet> copy;
    GuardedDataSetOp([&] {
        // The columns are read through a copy without an owner, which the unique_ptr frees; the
        // node's own data set is neither opened nor changed.
        copy.reset(static_cast<TDataSet *>(CloneComponent(m_dataSet, nullptr)));
        if (auto *source = dynamic_cast<TClientTable *>(m_dataSet)) {
            auto *target = static_cast<TClientTable *>(copy.get());
            // The handlers are handed over explicitly, so that the copy asks the same code as the
            // original for its file name and password when it opens.
            target->OnGetFileName = source->OnGetFileName;
            target->OnGetPassword = source->OnGetPassword;
        }
        // Only the columns are asked for: no order, filter or master range of the node's own.
        copy->FieldDefs().Clear();
        copy->SetMasterSource(nullptr);
        copy->SetIndexFieldNames(QString());
        copy->SetFiltered(false);
        copy->Open();
        defs = copy->FieldDefs();
        copy->Close();
        read = true;
    });
    return read;
}

TField *TDataNode::CreateField(TClass fieldClass, const QString &fieldName, int size,
                               bool calculated)
{
    // Three things are refused: no class, a class that has no factory, and a class that does not
    // descend from TField. The last check is what makes the static_cast below valid.
    if (!fieldClass || !fieldClass->NewComponent ||
        !fieldClass->InheritsFrom(TField::StaticClassInfo()))
        throw EClassNotFound(QStringLiteral("Class %1 is no field class")
                                 .arg(fieldClass ? fieldClass->ClassName : QString()));
    auto *field = static_cast<TField *>(fieldClass->NewComponent(this));
    // The field is deleted if a later step raises, for instance when the data set refuses its
    // name. Afterwards the node owns it.
    TOnFailure drop([&] { delete field; });
    if (calculated) field->SetFieldKind(fkCalculated);
    field->SetFieldName(fieldName);
    // A size of 0 keeps the class's default. A calculated field takes the size even if its type
    // normally has none.
    if (size > 0 && (FieldTypeHasSize(field->DataType()) || calculated)) field->SetSize(size);
    // The field joins the data set last, when its kind, name and size are already set.
    field->SetDataSet(m_dataSet);
    return field;
}

bool TDataNode::SyncPersistentFields()
{
    // Default fields are built anew from the table on opening, so there is nothing to bring in
    // line and the answer is true.
    if (UsesDefaultFields()) return true;
    bool matched = true;
    InReopen(this, [&] {
        if (!IsReady() || m_fieldExts.isEmpty()) return;
        TFieldDefs defs;
        const bool read = ReadTableFieldDefs(defs);
        // One read that shows none of the node's data fields is another table, or no table at
        // all: the fields stay, with every setting made for them.
        bool anyDataField = false;
        bool anyKnown = false;
        for (TFieldExt *ext : m_fieldExts) {
            TField *field = ext->Field();
            if (!field || field->FieldKind() != fkData) continue;
            anyDataField = true;
            // One known column is enough to treat it as the same table. With fields ID, Name and
            // City and a table that has only ID left, the work goes on and Name and City are
            // removed further down.
            if (read && defs.Find(field->FieldName())) anyKnown = true;
        }
        if (anyDataField && !anyKnown) {
            matched = false;
            // The message needs a successful read. If the table could not be read, the fields are
            // kept too, but the caller learns it only from the result false.
            if (read)
                GetPrompter()->InformText(
                    QStringLiteral("None of the fields of \"%1\" is a column of its table any "
                                   "more; the fields are kept.")
                        .arg(DisplayLabel()));
            return;
        }
        for (int i = 0; i < defs.Count(); ++i) {
            const TFieldDef &def = defs[i];
            TField *field = m_dataSet->FindField(def.Name);
            // A column without a field is left to AddMissingFields at the end. A computed field
            // that happens to share the column's name is not touched.
            if (!field || field->FieldKind() != fkData) continue;
            if (field->DataType() != def.DataType) {
                // The table reports a plain BLOB, but the field may be of a more special BLOB
                // class; replacing it would lose that choice.
                if (field->IsBlob() && def.DataType == ftBlob) continue;
                // The probe serves only to learn which class fits the column's type; it never
                // joins the data set and is freed at the end of this pass.
                std::unique_ptr<TField> probe(TField::CreateForType(def.DataType));
                TFieldExt *ext = FindFieldExt(field);
                if (!ext) ext = CreateFieldExtFor(field);
                TFieldExt *replaced = ReplaceFieldClass(ext, probe->ClassType(), true);
                // ReplaceFieldClass carries the old size over, so the column's size is set
                // afterwards: a field of size 20 on a column now 50 wide ends with 50.
                if (replaced && replaced->Field() && FieldTypeHasSize(def.DataType))
                    replaced->Field()->SetSize(def.Size);
                continue;
            }
            if (auto *blob = dynamic_cast<TBlobField *>(field)) blob->SetBlobType(def.DataType);
            if (FieldTypeHasSize(def.DataType)) field->SetSize(def.Size);
            // The column can switch these flags on but not off: a field marked required stays so
            // even if its column allows empty values.
            if (def.Required()) field->SetRequired(true);
            if (def.ReadOnly()) field->SetReadOnly(true);
            if (auto *bcd = dynamic_cast<TBCDField *>(field)) bcd->SetPrecision(def.Precision);
            if (auto *fmt = dynamic_cast<TFMTBCDField *>(field)) fmt->SetPrecision(def.Precision);
        }
        // One removal can take dependent fields along, so the list may shrink by more than one.
        // With five entries and i = 4, a removal that takes three leaves two; i = 3 and 2 are
        // skipped and the loop goes on at 1.
        for (qsizetype i = m_fieldExts.size() - 1; i >= 0; --i) {
            if (i >= m_fieldExts.size()) continue;
            TFieldExt *ext = m_fieldExts[i];
            TField *field = ext->Field();
            if (field && field->FieldKind() == fkData && !defs.Find(field->FieldName()))
                RemoveFieldExt(ext, true, true);
        }
        AddMissingFields();
    });
    return matched;
}

TFieldExt *TDataNode::ReplaceFieldClass(TFieldExt *ext, TClass fieldClass, bool force)
{
    // On success the old extension and its field are deleted, so callers must go on with the
    // result alone. Null means nothing was replaced.
    if (!ext || !ext->Field() || UsesDefaultFields()) return nullptr;
    if (!force) ext->CheckRemove();
    TField *old = ext->Field();
    // The place in the anchor is looked up while it still points to the old field; -1 means the
    // field is not anchored.
    int anchorPos = -1;
    for (int i = 0; i < m_anchor->Count(); ++i)
        if (m_anchor->FieldAt(i) == old) anchorPos = i;
    // Everything the new field takes over is read now, because the old field leaves the data set
    // first and is deleted at the end.
    const int size = old->Size();
    const int index = old->Index();
    const QString fieldName = old->FieldName();
    const QString componentName = old->Name();
    const QString extName = ext->Name();
    const bool visible = old->Visible();
    const bool calculated = old->FieldKind() != fkData;
    const QString label = old->DisplayLabel();
    const int width = old->DisplayWidth();
    TFieldExt *result = nullptr;
    InReopen(this, [&] {
        // The old field leaves the data set first, so that the new one can take its name; the
        // old extension lives until the new one has copied its settings.
        old->SetDataSet(nullptr);
        TField *field = nullptr;
        {
            // Until the new extension exists, a failure undoes both halves: the new field goes and
            // the old one returns to the data set.
            TOnFailure back([&] {
                delete field;
                old->SetDataSet(m_dataSet);
            });
            // The size is passed as 0 because CreateField would give it to any calculated field.
            // Below, a calculated field gets it only if it holds strings.
            field = CreateField(fieldClass, fieldName, 0, calculated);
            if (calculated && dynamic_cast<TStringField *>(field))
                field->SetSize(size);
            else if (FieldTypeHasSize(field->DataType()) && size > 0)
                field->SetSize(size);
            field->SetVisible(visible);
            field->SetDisplayLabel(label);
            // The new field already counts here. With five fields and the old one last (index 4),
            // the count is five again and the index stays 4; the limit keeps it within the list.
            field->SetIndex(std::min(index, m_dataSet->FieldCount() - 1));
            result = CreateFieldExtFor(field);
        }
        result->CopyFrom(ext);
        result->Permission()->Assign(ext->Permission());
        result->SetAux(ext->Aux());
        result->SetHint(ext->Hint());
        result->SetRemarks(ext->Remarks());
        ext->SetField(nullptr);
        UnlistFieldExt(ext);
        delete ext;
        delete old;
        // The component names are handed on only now, after the old field and extension are
        // deleted and their names are free.
        if (!componentName.isEmpty()) field->SetName(componentName);
        if (!extName.isEmpty()) result->SetName(extName);
        if (anchorPos >= 0) {
            m_anchor->AddField(field);
            // AddField puts the new entry at the end, so the last item is the one to move to the
            // old place.
            m_anchor->Items(m_anchor->Count() - 1)->SetIndex(anchorPos);
        }
        field->SetDisplayWidth(width);
    });
    return result;
}

void TDataNode::AddMissingFields()
{
    if (!IsReady()) return;
    // When the node has default fields, they are freed as the bracket closes it. FindField then
    // finds none of them, and a persistent field is made for each usable column.
    InReopen(this, [&] {
        TFieldDefs defs;
        if (!ReadTableFieldDefs(defs)) return;
        for (int i = 0; i < defs.Count(); ++i) {
            const TFieldDef &def = defs[i];
            // A name already taken is skipped whatever the kind of its field, so a computed field
            // named like a column keeps the column out.
            if (def.DataType == ftUnknown || def.Attributes.Contains(faHiddenCol) ||
                m_dataSet->FindField(def.Name))
                continue;
            std::unique_ptr<TField> field(TField::CreateForType(def.DataType, this));
            field->SetFieldName(def.Name);
            if (FieldTypeHasSize(def.DataType)) field->SetSize(def.Size);
            field->SetRequired(def.Required());
            field->SetReadOnly(def.ReadOnly());
            field->SetDataSet(m_dataSet);
            // Until this point the unique_ptr deletes the field if a step raises; from here on it
            // belongs to the node, its owner.
            field.release();
        }
        // The extensions are made in one go, after all new fields have joined the data set.
        CreateMissingFieldExts();
    });
}

bool TDataNode::MakeFieldsPersistent()
{
    if (!IsReady()) return false;
    // Asked before the design right, so a node whose fields are already persistent answers true
    // for any user.
    if (!UsesDefaultFields()) return true;
    if (!m_data->Permission()->Design()->IsGranted()) return false;
    AddMissingFields();
    // Asked again instead of assumed, since the columns may not have been readable.
    return !UsesDefaultFields();
}

QString TDataNode::UniqueFieldName(const QString &base) const
{
    // If "Total" and "Total_1" are taken, the result is "Total_2"; an empty base counts as "F".
    // Without a data set the stem comes back unchecked.
    const QString stem = base.isEmpty() ? QStringLiteral("F") : base;
    QString name = stem;
    for (int i = 1; m_dataSet && m_dataSet->FindField(name); ++i)
        name = QStringLiteral("%1_%2").arg(stem).arg(i);
    return name;
}

TField *TDataNode::AddComputedField(TClass fieldClass, int size)
{
    if (!IsReady() || !fieldClass) return nullptr;
    if (UsesDefaultFields() && !MakeFieldsPersistent()) return nullptr;
    // The class name without its first letter is the base of both name and label: TNumCalcField
    // gives "NumCalcField", and a second one "NumCalcField_1".
    const QString base = fieldClass->ClassName.mid(1);
    TField *field = nullptr;
    InReopen(this, [&] {
        field = CreateField(fieldClass, UniqueFieldName(base), size, true);
        TOnFailure drop([&] {
            delete field;
            field = nullptr;
        });
        field->SetReadOnly(true);
        field->SetDisplayLabel(UniqueFieldLabel(GetDictionary()->Translate(base), field));
        if (!FindFieldExt(field)) CreateFieldExtFor(field);
    });
    return field;
}

TFieldExt *TDataNode::AddNewField(TClass fieldClass, const QString &fieldName, int size,
                                  bool calculated)
{
    if (!IsReady() || !fieldClass) return nullptr;
    if (UsesDefaultFields() && !MakeFieldsPersistent()) return nullptr;
    TFieldExt *ext = nullptr;
    InReopen(this, [&] {
        // Unlike AddComputedField, the name is used as given and not made unique, and the field is
        // not set read-only.
        TField *field = CreateField(fieldClass, fieldName, size, calculated);
        TOnFailure drop([&] { delete field; });
        field->SetVisible(true);
        ext = FindFieldExt(field);
        if (!ext) ext = CreateFieldExtFor(field);
    });
    return ext;
}

// ---- labels -----------------------------------------------------------------------------------

QStringList TDataNode::GetFieldLabels() const
{
    // The "name=label" lines are the form ApplyFieldLabels reads back; ShareFieldLabels passes
    // them from one node to the others.
    QStringList lines;
    if (m_dataSet)
        for (TField *field : m_dataSet->Fields())
            lines << field->FieldName() + QLatin1Char('=') + field->DisplayLabel();
    return lines;
}

void TDataNode::ApplyFieldLabels(const QStringList &lines)
{
    // A node that has no extensions yet is opened first, so that there are fields to take the
    // labels.
    if (m_fieldExts.isEmpty()) Open();
    if (!m_dataSet) return;
    for (const QString &line : lines) {
        // The first "=" divides the line, so a label may contain more of them: "Price=Net=Gross"
        // gives the label "Net=Gross". Lines without a name or with an empty label are skipped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString label = line.mid(eq + 1);
        if (label.isEmpty()) continue;
        if (TField *field = m_dataSet->FindField(line.left(eq).trimmed()))
            field->SetDisplayLabel(label);
    }
}

void TDataNode::ShareFieldLabels()
{
    TDatabus *bus = GetNodeBus();
    if (!bus) return;
    // The labels are taken once, before any other node is touched. Fields are matched by name
    // alone, so equally named fields of different tables get the same label.
    const QStringList labels = GetFieldLabels();
    const QList<TProtoNode *> nodes = bus->Nodes();
    for (qsizetype i = nodes.size() - 1; i >= 0; --i)
        if (TDataNode *other = nodes[i]->AsDataNode(); other && other != this)
            other->ApplyFieldLabels(labels);
}

void TDataNode::RenameLabel(const QString &oldLabel, const QString &newLabel)
{
    if (!m_dataSet) return;
    // All fields with this label are renamed, not just the first. As letter case is ignored, a
    // label can also be changed in case only.
    for (TField *field : m_dataSet->Fields())
        if (field->DisplayLabel().compare(oldLabel, Qt::CaseInsensitive) == 0)
            field->SetDisplayLabel(newLabel);
}

void TDataNode::ResetDisplayWidths()
{
    if (!m_dataSet) return;
    // Each DisableControls needs exactly one EnableControls: the guard gives it when a step
    // raises, the last line otherwise.
    m_dataSet->DisableControls();
    {
        TOnFailure enable([&] { m_dataSet->EnableControls(); });
        for (TField *field : m_dataSet->Fields()) field->SetDisplayWidth(0);
    }
    m_dataSet->EnableControls();
}

// ---- aux fields ----------------------------------------------------------------------------------

bool TDataNode::HasVisibleAux() const
{
    // Visible means that the user has the view right; whether the field itself is shown plays no
    // part.
    for (TFieldExt *ext : m_fieldExts)
        if (ext->Aux() && ext->Permission()->View()->IsGranted()) return true;
    return false;
}

QString TDataNode::GetAuxText() const
{
    // A closed node has no current record to take texts from. On an open one each aux field gives
    // a line such as "City - Oslo".
    if (!IsOpen()) return QString();
    QStringList lines;
    for (TFieldExt *ext : m_fieldExts)
        if (ext->Aux() && ext->Field())
            lines << ext->Field()->DisplayLabel() + QStringLiteral(" - ") +
                         ext->Field()->DisplayText();
    return lines.join(QStringLiteral("\r\n"));
}

void TDataNode::ShowAllFields()
{
    if (!m_dataSet) return;
    m_dataSet->DisableControls();
    {
        TOnFailure enable([&] { m_dataSet->EnableControls(); });
        // The change goes through the extension, not straight to the field as in RemoveFieldExt,
        // with the controls held back until all are done.
        for (TFieldExt *ext : m_fieldExts) ext->SetVisible(true);
    }
    m_dataSet->EnableControls();
}

// ---- BLOB fields ---------------------------------------------------------------------------------

int TDataNode::BlobFieldCount() const
{
    int count = 0;
    if (m_dataSet)
        for (TField *field : m_dataSet->Fields()) count += field->IsBlob() ? 1 : 0;
    return count;
}

int TDataNode::GraphicFieldCount() const
{
    // Counted by the field's class, not its BLOB type, so the result can be lower than
    // BlobFieldCount.
    int count = 0;
    if (m_dataSet)
        for (TField *field : m_dataSet->Fields())
            count += dynamic_cast<TGraphicField *>(field) ? 1 : 0;
    return count;
}

TField *TDataNode::FirstGraphicField() const
{
    // The first one in the data set's field order; null if there is none or no data set.
    if (m_dataSet)
        for (TField *field : m_dataSet->Fields())
            if (dynamic_cast<TGraphicField *>(field)) return field;
    return nullptr;
}

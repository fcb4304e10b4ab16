/*
 * Offers the columns of a data node that have no field yet and creates fields for the chosen ones.
 * FillCandidates builds temporary fields for the list, held by m_scratch; AddToNode passes on just
 * the names of the linked ones, and CreateUnclaimedFields makes lasting fields from the
 * definitions. The temporary fields never join the data set, so they do not count as claiming
 * their columns.
 */
#include "lumivane/model/nodes/unclaimed_fields.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/model/nodes/data_node.h"
#include "platform/db/dataset.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"

namespace {

/// The node's field definitions, brought up to date; a node that has none yet is opened for
/// them.
TFieldDefs ReadDefinitions(TDataNode *node)
{
    node->UpdateFieldDefs();
    // Opening is the fallback for a closed node whose definitions are still empty after the
    // update.
    if (node->DataSet()->FieldDefs().Count() == 0 && !node->IsOpen()) node->Open();
    return node->DataSet()->FieldDefs();
}

/// A definition a field could be made for: it has a type, is no hidden column and the data
/// set has no field of its name.
bool IsUnclaimed(const TFieldDef &def, TDataSet *dataSet)
{
    return def.DataType != ftUnknown && !def.Attributes.Contains(faHiddenCol) &&
           !dataSet->FindField(def.Name);
}

} // namespace

TUnclaimedFields::TUnclaimedFields(TDataNode *node)
    : TLinkCollection(nullptr, nullptr, TField::StaticClassInfo()), m_node(node)
{
    SetNameProp(QStringLiteral("FieldName"));
    SetTitleProp(QStringLiteral("DisplayLabel"));
    OnGetCandidates = [this](TStrings *candidates) { FillCandidates(candidates); };
}

TUnclaimedFields::~TUnclaimedFields()
{
    // The links go before the fields they point to.
    OnDeleteLink = nullptr;
    Clear();
    m_scratch.reset();
}

void TUnclaimedFields::FillCandidates(TStrings *candidates)
{
    // Links point into the old m_scratch, so they are cleared before it is replaced and its fields
    // are freed. This also happens when the node turns out unusable, leaving no old candidates
    // behind.
    Clear();
    m_scratch = std::make_unique<TComponent>(nullptr);
    if (!m_node || m_node->IsAgileNode() || !m_node->IsReady() || !m_node->DataSet()) return;
    const TFieldDefs defs = ReadDefinitions(m_node);
    TDataSet *dataSet = m_node->DataSet();
    for (int i = 0; i < defs.Count(); ++i) {
        const TFieldDef &def = defs[i];
        if (!IsUnclaimed(def, dataSet)) continue;
        TField *field = TField::CreateForType(def.DataType, m_scratch.get());
        // The component name has to be an identifier; the field name keeps the column's exact
        // name, by which CreateUnclaimedFields finds the definition again.
        field->SetName(MakeIdentifier(def.Name));
        field->SetFieldName(def.Name);
        candidates->AddObject(field->DisplayLabel(), field);
    }
}

QStringList TUnclaimedFields::LinkedFieldNames() const
{
    QStringList names;
    for (int i = 0; i < Count(); ++i)
        if (auto *field = dynamic_cast<TField *>(GetComponent(i))) names << field->FieldName();
    return names;
}

int TUnclaimedFields::AddToNode()
{
    if (Count() == 0 || !m_node || m_node->IsAgileNode()) return 0;
    return CreateUnclaimedFields(m_node, LinkedFieldNames());
}

int CreateUnclaimedFields(TDataNode *node, const QStringList &names)
{
    if (!node || !node->IsReady() || !node->DataSet() || names.isEmpty()) return 0;
    // Read before BeginReopen, since reading may itself open the node.
    const TFieldDefs defs = ReadDefinitions(node);
    int made = 0;
    node->BeginReopen();
    {
        // Pairs BeginReopen with EndReopen when a step throws; the normal path calls it after the
        // block.
        TOnFailure end([&] { node->EndReopen(); });
        TDataSet *dataSet = node->DataSet();
        for (int i = 0; i < defs.Count(); ++i) {
            const TFieldDef &def = defs[i];
            // The claim is checked again, as a field may have been added since the candidates were
            // listed. Names without a matching definition are passed over and not counted.
            if (!names.contains(def.Name, Qt::CaseInsensitive) || !IsUnclaimed(def, dataSet))
                continue;
            // Until it is attached, the field is freed if a setter throws; after release its
            // owner, the node, keeps it.
            std::unique_ptr<TField> field(TField::CreateForType(def.DataType, node));
            field->SetFieldName(def.Name);
            if (FieldTypeHasSize(def.DataType)) field->SetSize(def.Size);
            field->SetRequired(def.Required());
            field->SetReadOnly(def.ReadOnly());
            field->SetDataSet(dataSet);
            field.release();
            ++made;
        }
        // Runs once after the loop, when the new fields are all in place, and still before the
        // reopen ends.
        node->CreateMissingFieldExts();
    }
    node->EndReopen();
    return made;
}

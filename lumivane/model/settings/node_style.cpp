/*
 * Holds the presentation settings of one node and describes them for streaming. TNodeStyle makes
 * each part on the first call of its getter and streams it only under a Stored condition, so an
 * untouched node carries little; code that only wants to look reads the members and not the
 * getters. Setters that affect what is displayed tell the node's bus, except while the node is
 * being streamed. The locator turns its text of field names into dataset fields when they can be
 * found, and the grid list keeps named grid setups, with the navigator stored apart from the rest.
 */
#include "lumivane/model/settings/node_style.h"

#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/settings/color_scheme.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/db/dataset.h"
#include "lumivane/model/settings/color_prop.h"

LV_DEFINE_ENUM(TTreeFetch, fchAll, fchRecord);
LV_DEFINE_ENUM(TSFAction, sfaNothing, sfaPrompt, sfaInsert, sfaEdit);
LV_DEFINE_ENUM(TSSAction, ssaNothing, ssaDoIt, ssaApply, ssaEdit, ssaExpand, ssaExpandIns);
LV_DEFINE_ENUM(TSrchAutomation, saNone, saAutoComplete, saIncremental);
LV_DEFINE_ENUM(TSearchEffect, sefColorAnimation, sefJumpOut);
LV_DEFINE_SET(TSearchEffects, TSearchEffect);
LV_DEFINE_ENUM(TNodeStyleOption, nsoSilent);
LV_DEFINE_SET(TNodeStyleOptions, TNodeStyleOption);

// ---- TTreeInfo --------------------------------------------------------------------------------

LV_PUBLISHED(TTreeInfo, TOwnedAssignable)
{
    // A value equal to its Default is left out of the stream, so each field has to start with the
    // value given here or it would load differently from how it was saved.
    c.Prop("AllRow", &Self::AllRow, &Self::SetAllRow).Default(false);
    c.Prop("UseColor", &Self::UseColor, &Self::SetUseColor).Default(false);
    ColorProp(c, "RowColor", &Self::RowColor, &Self::SetRowColor, clWhite);
    ColorProp(c, "FontColor", &Self::FontColor, &Self::SetFontColor, TColor(0));
    c.Prop("Fetch", &Self::Fetch, &Self::SetFetch).Default(fchAll);
}

void TTreeInfo::SetFetch(TTreeFetch value)
{
    // Setting the same value again must not cost a rebuild of the tree.
    if (m_fetch == value) return;
    m_fetch = value;
    auto *node = dynamic_cast<TProtoNode *>(Owner());
    // While the node is streaming its other properties may not be loaded yet, so no rebuild is
    // asked for. An owner that is not a node gets the value without any message.
    if (node && !node->IsStreaming()) node->NotifyBus(bcTreeRebuild, node);
}

// ---- TNodeHeadBar -----------------------------------------------------------------------------

LV_PUBLISHED(TNodeHeadBar, TStoredStyle)
{
    c.Prop("Enabled", &Self::Enabled, &Self::SetEnabled).Default(false);
    c.Prop("DisplayFormat", &Self::DisplayFormat, &Self::SetDisplayFormat);
    c.Prop("HiddenNodes", &Self::HiddenNodes, &Self::SetHiddenNodes).Default(false);
}

// ---- TLocatorSetup ----------------------------------------------------------------------------

LV_PUBLISHED(TLocatorSetup, TAssignable)
{
    // The text goes through SetSearchFields on loading, possibly before the node has a dataset; it
    // is then kept as text and resolved later by HasSearchFields.
    c.Prop("SearchFields", &Self::SearchFields, &Self::SetSearchFields)
        .As("TFieldNames")
        .Stored(&Self::IsSearchFieldsStored);
    c.Prop("SearchDelay", &Self::SearchDelay, &Self::SetSearchDelay).Default(350);
    c.Prop("SFAction", &Self::SFAction, &Self::SetSFAction).Default(sfaPrompt);
    c.Prop("SSAction", &Self::SSAction, &Self::SetSSAction).Default(ssaNothing);
    c.Prop("Automation", &Self::Automation, &Self::SetAutomation).Default(saAutoComplete);
    c.Prop("Effects", &Self::Effects, &Self::SetEffects)
        .Default(TSearchEffects({sefColorAnimation, sefJumpOut}));
}

QString TLocatorSetup::SearchFields() const
{
    // Once resolved, the names come from the fields themselves, so a renamed field shows its new
    // name. Until then the text is answered as it was set.
    if (m_fields.isEmpty()) return m_searchFields;
    QStringList names;
    for (TField *field : m_fields) names << field->FieldName();
    return names.join(QLatin1Char(';'));
}

void TLocatorSetup::SetSearchFields(const QString &value)
{
    // Compares with what the getter answers, which is the joined field names when they are
    // resolved and not the text last passed in.
    if (value == SearchFields()) return;
    m_searchFields = value;
    m_fields.clear();
    // On success the text takes its normal form: with fields ID and NAME, "ID; NAME" becomes
    // "ID;NAME". On failure the text stays as given for a later attempt.
    if (Resolve()) m_searchFields = SearchFields();
}

bool TLocatorSetup::Resolve()
{
    // Cleared first, so that every early return leaves the locator unresolved and SearchFields
    // falls back to the text.
    m_fields.clear();
    TDataNode *node = m_node ? m_node->AsDataNode() : nullptr;
    TDataSet *dataSet = node ? node->DataSet() : nullptr;
    if (!dataSet || m_searchFields.trimmed().isEmpty()) return false;
    // Gathered in a local list because the result is all or nothing: if "A;B" has a field A but no
    // B, m_fields stays empty and does not hold A alone.
    QList<TField *> fields;
    for (const QString &name : m_searchFields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        TField *field = dataSet->FindField(name.trimmed());
        if (!field) return false;
        fields << field;
    }
    m_fields = fields;
    // Text such as ";" passes the blank test above but splits into no names, so the list can still
    // be empty here.
    return !m_fields.isEmpty();
}

bool TLocatorSetup::HasSearchFields()
{
    // Tries again on each call until the names resolve, which is how a dataset assigned after the
    // text is picked up. Fields found once are not looked up again here.
    if (!m_searchFields.isEmpty() && m_fields.isEmpty()) Resolve();
    return !m_fields.isEmpty();
}

bool TLocatorSetup::LeavesOnSuccess() const
{
    // An incremental search stays in the locator whatever the effects and the action say.
    if (IsIncremental()) return false;
    // With the published defaults SSAction is ssaNothing, which would not leave, but sefJumpOut is
    // among the effects, so the answer is true. Without sefJumpOut, ssaDoIt and ssaApply stay as
    // well.
    return Effects().Contains(sefJumpOut) || SSAction() == ssaEdit || SSAction() == ssaExpand ||
           SSAction() == ssaExpandIns;
}

void TLocatorSetup::ApplyToAllNodes()
{
    TDatabus *bus = m_node ? m_node->GetNodeBus() : nullptr;
    if (!bus) return;
    // Asking a node for its Locator makes that part if it was not there yet, so afterwards each
    // node of the bus has one of its own.
    for (TProtoNode *node : bus->Nodes())
        if (node != m_node) node->Style()->Locator()->Assign(this);
}

// ---- TGridInfoList ----------------------------------------------------------------------------

LV_PUBLISHED(TGridInfoItem, TCollectionItem)
{
    c.Prop("Name", &Self::Name, &Self::SetName);
    c.Prop("Grid", &Self::Grid, &Self::SetGrid);
}

// The grid setup is given the component that owns the list. In a collection of another kind, or in
// none, it is made without an owner.
TGridInfoItem::TGridInfoItem(TCollection *collection)
    : TCollectionItem(collection),
      m_grid(std::make_unique<TGridSetup>(
          dynamic_cast<TGridInfoList *>(collection)
              ? static_cast<TGridInfoList *>(collection)->OwnerComponent()
              : nullptr))
{}

TGridInfoItem::~TGridInfoItem() = default;

void TGridInfoItem::SetName(const QString &value)
{
    // The same substitute is used by FindItem; the two must agree, or an entry made for an empty
    // name would not be found again.
    m_name = value.isEmpty() ? QStringLiteral("Default") : value;
}

void TGridInfoItem::Assign(TPersistent *source)
{
    if (auto *item = dynamic_cast<TGridInfoItem *>(source)) {
        m_name = item->m_name;
        // Copies into the item's own grid setup, so pointers handed out by Grid stay valid. The
        // name is taken as it is, with no check for an equal one in the target list.
        m_grid->Assign(item->m_grid.get());
        return;
    }
    TCollectionItem::Assign(source);
}

LV_PUBLISHED(TGridInfoList, TOwnedCollection) {}

TGridInfoList::TGridInfoList(TComponent *owner)
    : TOwnedCollection(owner, TGridInfoItem::StaticClassInfo()), m_ownerComponent(owner)
{}

TGridInfoItem *TGridInfoList::FindItem(const QString &name) const
{
    // An empty name is the name an entry takes for it, so it finds that entry and a second
    // one is never made.
    const QString key = name.isEmpty() ? QStringLiteral("Default") : name;
    // Case is ignored, so "default" finds the entry "Default". Among equal names the first one
    // wins.
    for (int i = 0; i < Count(); ++i)
        if (Item(i)->Name().compare(key, Qt::CaseInsensitive) == 0) return Item(i);
    return nullptr;
}

TGridSetup *TGridInfoList::FindGrid(const QString &name) const
{
    // Unlike GridForName this does not add an entry, so it suits a caller that only wants to know
    // whether one exists.
    TGridInfoItem *item = FindItem(name);
    return item ? item->Grid() : nullptr;
}

TGridSetup *TGridInfoList::GridForName(const QString &name)
{
    TGridInfoItem *item = FindItem(name);
    if (!item) {
        // The entry is named right after it is added, so the next call with that name finds it:
        // GridForName of an empty name makes "Default" once and then returns the same setup.
        item = static_cast<TGridInfoItem *>(Add());
        item->SetName(name);
    }
    return item->Grid();
}

bool TGridInfoList::DeleteGrid(const QString &name)
{
    TGridInfoItem *item = FindItem(name);
    if (!item) return false;
    // The entry owns its grid setup, so pointers got earlier from FindGrid or GridForName must not
    // be used after this.
    Delete(item->Index());
    return true;
}

void TGridInfoList::StoreGrid(const QString &name, TGridSetup *setup)
{
    // The entry is made even when setup is null. A setup that is the entry itself needs no
    // copying.
    TGridSetup *entry = GridForName(name);
    if (!setup || entry == setup) return;
    TGridNavigator navigator;
    // Assigning the whole setup would replace the entry's navigator as well. It is put aside first
    // and restored last, because the navigator is changed through StoreNavigator alone.
    navigator.Assign(entry->Navigator());
    entry->Assign(setup);
    entry->SetNavigator(&navigator);
}

void TGridInfoList::StoreNavigator(const QString &name, TGridSetup *setup)
{
    TGridSetup *entry = GridForName(name);
    if (!setup || entry == setup) return;
    // The counterpart of StoreGrid: only the navigator is replaced, and the entry's other settings
    // stay.
    entry->SetNavigator(setup->Navigator());
}

// ---- TNodeStyle -------------------------------------------------------------------------------

LV_PUBLISHED(TNodeStyle, TAssignable)
{
    // Stored is given the member and not the getter, because calling the getter would make the
    // part and every node would then stream all of them.
    c.Prop("OSK", &Self::OSK, &Self::SetOSK).Stored(&Self::IsMade<&Self::m_osk>);
    c.Prop("VCI", &Self::VCI, &Self::SetVCI).Stored(&Self::IsMade<&Self::m_vci>);
    c.Prop("Tree", &Self::Tree, &Self::SetTree).Stored(&Self::IsMade<&Self::m_tree>);
    c.Prop("Form", &Self::Form, &Self::SetForm).Stored(&Self::IsMade<&Self::m_form>);
    c.Prop("Roster", &Self::Roster, &Self::SetRoster).Stored(&Self::IsMade<&Self::m_roster>);
    c.Prop("Filter", &Self::Filter, &Self::SetFilter).Stored(&Self::IsMade<&Self::m_filter>);
    c.Prop("HeadBar", &Self::HeadBar, &Self::SetHeadBar).Stored(&Self::IsMade<&Self::m_headBar>);
    c.Prop("Locator", &Self::Locator, &Self::SetLocator).Stored(&Self::IsMade<&Self::m_locator>);
    c.Prop("Glyph", &Self::Glyph, &Self::SetGlyph).Stored(&Self::IsMade<&Self::m_glyph>);
    c.Prop("Glyph32", &Self::Glyph32, &Self::SetGlyph32).Stored(&Self::IsMade<&Self::m_glyph32>);
    c.Prop("GlyphLeaf", &Self::GlyphLeaf, &Self::SetGlyphLeaf)
        .Stored(&Self::IsMade<&Self::m_glyphLeaf>);
    c.Prop("GlyphOpen", &Self::GlyphOpen, &Self::SetGlyphOpen)
        .Stored(&Self::IsMade<&Self::m_glyphOpen>);
    c.Prop("FieldMenu", &Self::FieldMenu, &Self::SetFieldMenu)
        .Stored(&Self::IsMade<&Self::m_fieldMenu>);
    c.Prop("ChildField", &Self::ChildField, &Self::SetChildField)
        .Stored(&Self::IsMade<&Self::m_childField>);
    c.Prop("InsDialog", &Self::InsDialog, &Self::SetInsDialog)
        .Stored(&Self::IsMade<&Self::m_insDialog>);
    c.Prop("EditDialog", &Self::EditDialog, &Self::SetEditDialog)
        .Stored(&Self::IsMade<&Self::m_editDialog>);
    c.Prop("InfoDialog", &Self::InfoDialog, &Self::SetInfoDialog)
        .Stored(&Self::IsMade<&Self::m_infoDialog>);
    c.Prop("SharpGrid", &Self::SharpGrid, &Self::SetSharpGrid)
        .Stored(&Self::IsMade<&Self::m_sharpGrid>);
    c.Prop("Automation", &Self::Automation, &Self::SetAutomation)
        .Stored(&Self::IsMade<&Self::m_automation>);
    c.Prop("Grids", &Self::Grids, &Self::SetGrids).Stored(&Self::IsGridsStored);
    c.Prop("Options", &Self::Options, &Self::SetOptions).Default(TNodeStyleOptions());
    c.Prop("GroupDialog", &Self::GroupDialog, &Self::SetGroupDialog)
        .Stored(&Self::IsMade<&Self::m_groupDialog>);
    c.Prop("KeyboardLayout", &Self::KeyboardLayout, &Self::SetKeyboardLayout);
    c.Prop("TaskBar", &Self::TaskBar, &Self::SetTaskBar).Stored(&Self::IsTaskBarStored);
    c.Prop("ToolMenu", &Self::ToolMenu, &Self::SetToolMenu).Stored(&Self::IsToolMenuStored);
    c.Prop("ColorScheme", &Self::ColorScheme, &Self::SetColorScheme)
        .Stored(&Self::IsColorSchemeStored);
    c.Prop("ExpandInNewWindow", &Self::ExpandInNewWindow, &Self::SetExpandInNewWindow)
        .Default(false);
}

TNodeStyle::TNodeStyle(TProtoNode *node) : m_node(node) {}

// Defaulted here and not in the class, since std::unique_ptr needs the complete type of each part
// to delete it.
TNodeStyle::~TNodeStyle() = default;

// A part's getter: the part is made on the first call.
#define LV_NODE_STYLE_PART(Type, Getter, member, make)                                             \
    Type *TNodeStyle::Getter() const                                                               \
    {                                                                                              \
        if (!member) member = make;                                                                \
        return member.get();                                                                       \
    }

// The getters are const yet fill their members, so the members have to be mutable. A getter does
// not answer null, but calling one just to test for a part creates it. GroupDialog is declared as
// a TWizardDialog and made as a TGroupDialog.
LV_NODE_STYLE_PART(TOSKInfo, OSK, m_osk, std::make_unique<TOSKInfo>(m_node))
LV_NODE_STYLE_PART(TVCIStyle, VCI, m_vci, std::make_unique<TVCIStyle>())
LV_NODE_STYLE_PART(TTreeInfo, Tree, m_tree, std::make_unique<TTreeInfo>(m_node))
LV_NODE_STYLE_PART(TFormSetup, Form, m_form, std::make_unique<TFormSetup>(m_node))
LV_NODE_STYLE_PART(TRosterSetup, Roster, m_roster, std::make_unique<TRosterSetup>(m_node))
LV_NODE_STYLE_PART(TFilterSetup, Filter, m_filter, std::make_unique<TFilterSetup>(m_node))
LV_NODE_STYLE_PART(TNodeHeadBar, HeadBar, m_headBar, std::make_unique<TNodeHeadBar>(m_node))
LV_NODE_STYLE_PART(TLocatorSetup, Locator, m_locator, std::make_unique<TLocatorSetup>(m_node))
LV_NODE_STYLE_PART(TBitmap, Glyph, m_glyph, std::make_unique<TBitmap>())
LV_NODE_STYLE_PART(TBitmap, Glyph32, m_glyph32, std::make_unique<TBitmap>())
LV_NODE_STYLE_PART(TBitmap, GlyphLeaf, m_glyphLeaf, std::make_unique<TBitmap>())
LV_NODE_STYLE_PART(TBitmap, GlyphOpen, m_glyphOpen, std::make_unique<TBitmap>())
LV_NODE_STYLE_PART(TDialogInfo, FieldMenu, m_fieldMenu, std::make_unique<TDialogInfo>(m_node))
LV_NODE_STYLE_PART(TFieldStyle, ChildField, m_childField, std::make_unique<TFieldStyle>(m_node))
LV_NODE_STYLE_PART(TEditDialogInfo, InsDialog, m_insDialog,
                   std::make_unique<TEditDialogInfo>(m_node))
LV_NODE_STYLE_PART(TEditDialogInfo, EditDialog, m_editDialog,
                   std::make_unique<TEditDialogInfo>(m_node))
LV_NODE_STYLE_PART(TEditDialogInfo, InfoDialog, m_infoDialog,
                   std::make_unique<TEditDialogInfo>(m_node))
LV_NODE_STYLE_PART(TSharpGridSetup, SharpGrid, m_sharpGrid,
                   std::make_unique<TSharpGridSetup>(m_node))
LV_NODE_STYLE_PART(TNodeAutomation, Automation, m_automation, std::make_unique<TNodeAutomation>())
LV_NODE_STYLE_PART(TGridInfoList, Grids, m_grids, std::make_unique<TGridInfoList>(m_node))
LV_NODE_STYLE_PART(TWizardDialog, GroupDialog, m_groupDialog,
                   std::make_unique<TGroupDialog>(m_node))
LV_NODE_STYLE_PART(TTaskCollection, TaskBar, m_taskBar, std::make_unique<TTaskCollection>(m_node))
LV_NODE_STYLE_PART(TTaskCollection, ToolMenu, m_toolMenu, std::make_unique<TTaskCollection>(m_node))
LV_NODE_STYLE_PART(TColorScheme, ColorScheme, m_colorScheme,
                   std::make_unique<TColorScheme>(m_node, TDbConditionItem::StaticClassInfo()))

#undef LV_NODE_STYLE_PART

void TNodeStyle::SetColorScheme(TColorScheme *value)
{
    // Null is ignored and does not clear the scheme. The test reads the member, so comparing does
    // not make the part; the getter makes it only when there is something to copy.
    if (value && value != m_colorScheme.get()) ColorScheme()->Assign(value);
}

bool TNodeStyle::IsColorSchemeStored() const
{
    // A scheme that was made by a mere look through the getter but has no items is not streamed.
    return m_colorScheme && m_colorScheme->Count() > 0;
}

bool TNodeStyle::IsNodeStreaming() const
{
    // A style without a node counts as not streaming, so callers that go on to use m_node still
    // have to test it.
    return m_node && m_node->IsStreaming();
}

bool TNodeStyle::IsTaskBarStored() const
{
    // Whatever is streamed while the node's Copying is set goes without its task links. An empty
    // collection is not written either.
    return m_taskBar && m_taskBar->Count() > 0 && !(m_node && m_node->Copying);
}

bool TNodeStyle::IsToolMenuStored() const
{
    return m_toolMenu && m_toolMenu->Count() > 0 && !(m_node && m_node->Copying);
}

void TNodeStyle::SetGlyph(TBitmap *value)
{
    // The getter makes the bitmap if needed, so even setting null leaves a part behind.
    AssignSizedGlyph(Glyph(), value, 16);
}

void TNodeStyle::SetGlyph32(TBitmap *value)
{
    AssignSizedGlyph(Glyph32(), value, 32);
    // Sent after the bitmap is assigned, so that listeners read the new image. The setters of the
    // other three glyphs send no message themselves.
    if (m_node && !IsNodeStreaming()) m_node->NotifyBus(bcNodeRelabelled, m_node);
}

void TNodeStyle::SetGlyphLeaf(TBitmap *value)
{
    AssignSizedGlyph(GlyphLeaf(), value, 16);
}

void TNodeStyle::SetGlyphOpen(TBitmap *value)
{
    AssignSizedGlyph(GlyphOpen(), value, 16);
}

TBitmap *TNodeStyle::PickGlyph(bool plainFirst) const
{
    // Reads the members directly, so that looking for an image does not create empty bitmaps. With
    // plainFirst false and only Glyph filled, the open glyph is passed over and Glyph is the
    // answer. GlyphLeaf is not considered.
    TBitmap *first = plainFirst ? m_glyph.get() : m_glyphOpen.get();
    TBitmap *second = plainFirst ? m_glyphOpen.get() : m_glyph.get();
    if (first && !first->Empty()) return first;
    if (second && !second->Empty()) return second;
    return nullptr;
}

void TNodeStyle::CollectTasks(QList<TProTask *> &list)
{
    // Both collections add to the same list, so a task on the bar and in the menu appears once. A
    // collection that was not made has no tasks and is not made for this.
    if (m_taskBar) m_taskBar->CollectTasks(list);
    if (m_toolMenu) m_toolMenu->CollectTasks(list);
}

TEditDialogInfo *TNodeStyle::DialogFor(bool insert, bool readOnly) const
{
    // Insert is tested first and wins over readOnly: DialogFor(true, true) answers InsDialog. The
    // chosen dialog is made if it is not there yet.
    if (insert) return InsDialog();
    return readOnly ? InfoDialog() : EditDialog();
}

void RegisterNodeStyleClasses()
{
    // TTaskCollection, the type of TaskBar and ToolMenu, is registered in
    // RegisterLinkCollectionClasses and not in the list below.
    RegisterDialogInfoClasses();
    RegisterFieldEditingClasses();
    RegisterClasses({TTreeInfo::StaticClassInfo(), TNodeHeadBar::StaticClassInfo(),
                     TLocatorSetup::StaticClassInfo(), TGridInfoItem::StaticClassInfo(),
                     TGridInfoList::StaticClassInfo(), TNodeStyle::StaticClassInfo()});
}

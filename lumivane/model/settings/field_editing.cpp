/*
 * Keeps the typing and display settings of a field extension and replays remembered values for
 * undo and redo. TFieldEditor reports the form of its pick list to the extension and refers to its
 * look-up node by plain pointer, guarded by a free notification registered for the extension.
 * TFieldUndo uses two lists as stacks with the newest value last. Undo and Redo first save the
 * current value on the opposite stack, then Replay writes the last value back and removes it.
 * Pushes are ignored during a replay, so the change it causes is not recorded again.
 */
#include "lumivane/model/settings/field_editing.h"

#include "lumivane/model/settings/color_scheme.h"
#include "lumivane/model/data/error_qualifier.h"

#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/rights.h"
#include "platform/db/dataset.h"
#include "platform/graphics/bitmaps.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/scope_guard.h"

LV_DEFINE_ENUM(TFieldEditKind, fekDataAware, fekAutoList, fekSimple);

// ---- TInputFilter ----------------------------------------------------------------------------

LV_PUBLISHED(TInputFilter, TAssignable)
{
    c.Prop("StopList", &Self::StopList, &Self::SetStopList).Default(false);
    c.Prop("Chars", &Self::Chars, &Self::SetChars);
}

bool TInputFilter::Accepts(QChar character) const
{
    if (Chars().isEmpty()) return true;
    // With Chars "abc", 'a' gives true != false and is accepted normally, but true != true and is
    // refused when StopList is set. The comparison is case-sensitive.
    return Chars().contains(character) != StopList();
}

// ---- TBaseEditor ------------------------------------------------------------------------------

LV_PUBLISHED(TBaseEditor, TPersistent)
{
    c.Prop("ManualInput", &Self::ManualInput, &Self::SetManualInput).Default(true);
}

void TBaseEditor::Assign(TPersistent *source)
{
    if (auto *editor = dynamic_cast<TBaseEditor *>(source)) {
        m_manualInput = editor->m_manualInput;
        return;
    }
    TPersistent::Assign(source);
}

// ---- TFieldEditor -----------------------------------------------------------------------------

LV_PUBLISHED(TFieldEditor, TBaseEditor)
{
    c.Prop("Strings", &Self::Strings, &Self::SetStrings);
    c.Prop("Filter", &Self::Filter, &Self::SetFilter);
    c.Prop("DefaultValue", &Self::DefaultValue, &Self::SetDefaultValue);
    c.Prop("DefaultParam", &Self::DefaultParam, &Self::SetDefaultParam).Default(prmNone);
    c.Prop("Kind", &Self::Kind, &Self::SetKind).Default(fekDataAware);
    c.Prop("CharCase", &Self::CharCase, &Self::SetCharCase).Default(ccNormal);
    c.Prop("SpaceTyping", &Self::SpaceTyping, &Self::SetSpaceTyping)
        .Default(TSpaceTyping{sptTrimLeft, sptTrimRight, sptShrink});
    c.Prop("Constrained", &Self::Constrained, &Self::SetConstrained).Default(false);
    c.Prop("AutoComplete", &Self::AutoComplete, &Self::SetAutoComplete).Default(true);
    c.Prop("DefaultFixed", &Self::DefaultFixed, &Self::SetDefaultFixed).Default(false);
    c.Prop("PrefixOnEdit", &Self::PrefixOnEdit, &Self::SetPrefixOnEdit).Default(false);
    c.Prop("SuffixOnEdit", &Self::SuffixOnEdit, &Self::SetSuffixOnEdit).Default(true);
    c.Prop("Prefix", &Self::Prefix, &Self::SetPrefix);
    c.Prop("Suffix", &Self::Suffix, &Self::SetSuffix);
    c.Prop("LookupNode", &Self::LookupNode, &Self::SetLookupNode);
    c.Prop("LookupField", &Self::LookupField, &Self::SetLookupField);
    // Derived from LookupField, which is what gets stored; setting the label only looks up a field
    // name.
    c.Prop("LookupFieldLabel", &Self::LookupFieldLabel, &Self::SetLookupFieldLabel).Stored(false);
    c.Prop("MaxLength", &Self::MaxLength, &Self::SetMaxLength).Default(0);
}

TFieldEditor::TFieldEditor(TPlainExt *extension) : TBaseEditor(extension)
{
    // Edits made directly on the list returned by Strings() reach the extension through this
    // handler too, not only those made by SetStrings.
    m_strings->OnChange = [this](TObject *) { StringsChanged(); };
}

TFieldEditor::~TFieldEditor()
{
    // The list outlives this body, so the handler is unhooked first; it must not call into an
    // editor that is being destroyed.
    m_strings->OnChange = nullptr;
    // ForgetLookupNode must have run if the node was freed earlier, since this line still calls
    // it.
    if (m_lookupNode && Extension()) m_lookupNode->RemoveFreeNotification(Extension());
}

void TFieldEditor::SetStrings(TStrings *value)
{
    if (value == m_strings.get()) return;
    if (value)
        m_strings->Assign(*value);
    else
        m_strings->Clear();
}

void TFieldEditor::StringsChanged()
{
    // The mapping is on only when every line has the separator. With "=" as separator, "1=Yes" and
    // "2=No" count 2 of 2 and turn it on; adding "Other" makes 2 of 3 and turns it off. An empty
    // list turns it off.
    int pairs = 0;
    for (int i = 0; i < m_strings->Count(); ++i)
        if (m_strings->Strings(i).contains(m_strings->NameValueSeparator())) ++pairs;
    if (Extension())
        Extension()->SetPickListMapping(m_strings->Count() > 0 && pairs == m_strings->Count());
}

void TFieldEditor::SetLookupNode(TDataNode *node)
{
    if (node == m_lookupNode) return;
    if (m_lookupNode && Extension()) m_lookupNode->RemoveFreeNotification(Extension());
    m_lookupNode = node;
    if (node && Extension()) node->FreeNotification(Extension());
    // A field name belongs to the old node's data set, so a new node clears it. While streaming it
    // is kept, as clearing could discard a name read from the same stream.
    if (!(Extension() && Extension()->IsStreaming())) SetLookupField(QString());
}

TField *TFieldEditor::LookupFieldObject() const
{
    if (!m_lookupNode || !m_lookupNode->DataSet() || LookupField().isEmpty()) return nullptr;
    return m_lookupNode->DataSet()->FindField(LookupField());
}

QString TFieldEditor::LookupFieldLabel() const
{
    TField *field = LookupFieldObject();
    return field ? field->DisplayLabel() : QString();
}

void TFieldEditor::SetLookupFieldLabel(const QString &label)
{
    TDataSet *dataSet = m_lookupNode ? m_lookupNode->DataSet() : nullptr;
    QString name;
    // The first field with the label wins, ignoring case. Without a match or a data set the name
    // stays empty and LookupField is cleared.
    if (dataSet)
        for (TField *field : dataSet->Fields())
            if (field->DisplayLabel().compare(label, Qt::CaseInsensitive) == 0) {
                name = field->FieldName();
                break;
            }
    SetLookupField(name);
}

void TFieldEditor::Assign(TPersistent *source)
{
    auto *editor = dynamic_cast<TFieldEditor *>(source);
    if (!editor) {
        TBaseEditor::Assign(source);
        return;
    }
    if (editor == this) return;
    TBaseEditor::Assign(source);
    // Replacing the lines fires OnChange, so this extension's pick list mapping follows the copied
    // list.
    m_strings->Assign(*editor->m_strings);
    SetPrefix(editor->Prefix());
    SetSuffix(editor->Suffix());
    SetPrefixOnEdit(editor->PrefixOnEdit());
    SetSuffixOnEdit(editor->SuffixOnEdit());
    m_defaultValue = editor->m_defaultValue;
    SetDefaultParam(editor->DefaultParam());
    SetKind(editor->Kind());
    SetConstrained(editor->Constrained());
    SetDefaultFixed(editor->DefaultFixed());
    SetMaxLength(editor->MaxLength());
    const auto busOf = [](const TBaseEditor *e) -> TComponent * {
        TDataNode *node = e->Extension() ? e->Extension()->Node() : nullptr;
        return node ? node->Owner() : nullptr;
    };
    // The owner of an extension's node counts as its bus. The first test keeps two editors without
    // a node from passing as equal through null; on different buses the present look-up stays
    // untouched.
    if (busOf(this) && busOf(this) == busOf(editor)) {
        TDataNode *node = editor->LookupNode();
        if (node != m_lookupNode) {
            // The free notification moves with the pointer: it is withdrawn from the old node
            // before the new one is asked.
            if (m_lookupNode && Extension()) m_lookupNode->RemoveFreeNotification(Extension());
            m_lookupNode = node;
            if (node && Extension()) node->FreeNotification(Extension());
        }
        SetLookupField(editor->LookupField());
    }
}

// ---- TFieldStyle --------------------------------------------------------------------------------

LV_PUBLISHED(TFieldStyle, TAssignable)
{
    c.Prop("Column", &Self::Column, &Self::SetColumn);
    c.Prop("Window", &Self::Window, &Self::SetWindow);
    c.Prop("IWindow", &Self::IWindow, &Self::SetIWindow);
    c.Prop("EWindow", &Self::EWindow, &Self::SetEWindow);
    c.Prop("ComboBox", &Self::ComboBox, &Self::SetComboBox);
    c.Prop("ColorScheme", &Self::ColorScheme, &Self::SetColorScheme)
        .Stored(&Self::IsColorSchemeStored);
}

// The parts are created once and the setters copy into them, so pointers handed out by the getters
// stay valid as long as the style lives.
TFieldStyle::TFieldStyle(TComponent *owner)
    : m_column(std::make_unique<TColumnStyle>(owner)),
      m_window(std::make_unique<TFieldWinStyle>(owner)),
      m_iWindow(std::make_unique<TFieldWinStyle>(owner)),
      m_eWindow(std::make_unique<TFieldWinStyle>(owner)),
      m_comboBox(std::make_unique<TComboBoxStyle>(owner)),
      m_colorScheme(std::make_unique<TColorScheme>(owner, TConditionItem::StaticClassInfo()))
{}

// Defined here because the header only declares TColorScheme, and unique_ptr needs the complete
// type to delete it.
TFieldStyle::~TFieldStyle() = default;

void TFieldStyle::SetColorScheme(TColorScheme *value)
{
    if (value && value != m_colorScheme.get()) m_colorScheme->Assign(value);
}

bool TFieldStyle::IsColorSchemeStored() const
{
    return m_colorScheme->Count() > 0;
}

// ---- TFieldUndo -----------------------------------------------------------------------------------

namespace {

bool undoGranted(const TFieldExt *extension)
{
    return extension->Permission()->Undo()->IsGranted();
}

} // namespace

bool TFieldUndo::CanGo(const QList<QVariant> &list) const
{
    if (m_replaying || list.isEmpty()) return false;
    TDataNode *node = m_extension->Node();
    if (!node || !node->DataSet() || !node->DataSet()->Active()) return false;
    return undoGranted(m_extension) && m_extension->CanModify();
}

// A null value pointer means "read the field now"; a given value is stored even when the extension
// has no field.
void TFieldUndo::PushTo(QList<QVariant> &list, const QVariant *value)
{
    if (m_replaying || !undoGranted(m_extension)) return;
    TField *field = m_extension->Field();
    if (value) {
        list.append(*value);
        return;
    }
    if (!field) return;
    try {
        list.append(field->Value());
    } catch (const std::exception &error) {
        // A blob changed under the engine cannot be remembered; the value is left out.
        if (!GetErrorQualifier()->IsBlobModified(&error)) throw;
    }
}

void TFieldUndo::PushCurrent()
{
    if (m_extension->PseudoEdit()) {
        const Variant pseudo = m_extension->NewValue();
        // In a pseudo edit the current value is NewValue, not the field. When that is empty, the
        // field's value is remembered instead, whereas PushCurrentToRedo stores the empty value
        // itself.
        if (pseudo.IsEmpty()) {
            PushTo(m_undo, nullptr);
        } else {
            const QVariant value = pseudo.ToQVariant();
            PushTo(m_undo, &value);
        }
        return;
    }
    PushTo(m_undo, nullptr);
}

void TFieldUndo::PushCurrentToRedo()
{
    if (m_extension->PseudoEdit()) {
        const QVariant value = m_extension->NewValue().ToQVariant();
        PushTo(m_redo, &value);
        return;
    }
    PushTo(m_redo, nullptr);
}

void TFieldUndo::PushGraphicTo(QList<QVariant> &list, const TGraphic *graphic)
{
    if (m_replaying || !undoGranted(m_extension)) return;
    // A typed null stands for an empty picture, so the entry is still added and undo can return to
    // having no picture.
    QVariant value{QMetaType(QMetaType::QByteArray)};
    if (graphic && !graphic->Empty()) {
        TMemoryStream stream;
        graphic->SaveToStream(&stream);
        value = stream.Bytes();
    }
    list.append(value);
}

void TFieldUndo::PushGraphic(const TGraphic *graphic)
{
    PushGraphicTo(m_undo, graphic);
}

void TFieldUndo::PushGraphicToRedo(const TGraphic *graphic)
{
    PushGraphicTo(m_redo, graphic);
}

void TFieldUndo::AssignTo(TFieldUndo *other) const
{
    if (!other || other == this) return;
    // The lists are copied by value, so later pushes in one store do not show in the other. The
    // extension and the replaying flag are not copied.
    other->m_undo = m_undo;
    other->m_redo = m_redo;
}

void TFieldUndo::Replay(QList<QVariant> &list)
{
    if (list.isEmpty()) return;
    // Set before the value is written, because the write may trigger handlers that push; PushTo
    // and PushGraphicTo return at once while it is set.
    m_replaying = true;
    {
        TOnFailure done([&] { m_replaying = false; });
        const QVariant value = list.last();
        if (m_extension->PseudoEdit()) {
            // Stored directly in the member, so the change has to be announced by hand on the next
            // line.
            m_extension->m_newValue = Variant::FromQVariant(value);
            m_extension->NotifyFieldChanged();
        } else if (TField *field = m_extension->Field()) {
            field->SetValue(value);
        }
    }
    // Removed only after the write succeeded. If it throws, the guard resets the flag and the
    // entry stays available for another try.
    list.removeLast();
    m_replaying = false;
}

void TFieldUndo::Undo(bool keepRedo)
{
    if (!CanUndo()) return;
    // Must come before Replay, which overwrites the current value. With undo [A] and field B,
    // Undo(true) leaves undo [], redo [B] and field A; Redo(true) then restores undo [A], redo []
    // and field B.
    if (keepRedo) PushCurrentToRedo();
    Replay(m_undo);
}

void TFieldUndo::Redo(bool keepUndo)
{
    if (!CanRedo()) return;
    if (keepUndo) PushCurrent();
    Replay(m_redo);
}

void TFieldUndo::Clear()
{
    m_undo.clear();
    m_redo.clear();
}

void RegisterFieldEditingClasses()
{
    // TFieldUndo is absent because it is a plain class without streaming support. The colour
    // scheme classes are registered along with these, since TFieldStyle publishes a scheme.
    RegisterClasses({TInputFilter::StaticClassInfo(), TBaseEditor::StaticClassInfo(),
                     TFieldEditor::StaticClassInfo(), TFieldStyle::StaticClassInfo()});
    RegisterColorSchemeClasses();
}

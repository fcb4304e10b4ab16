/*
 * Works out the text and values of fields derived from other fields of the same record, and keeps
 * the links between them. Setters turn an entered label into a field name, store the name and let
 * the data set's views know; getters look the field up again by that name at each use, so no field
 * pointers are held. Calculated values are filled in by CalculateOwnFields while the data set is
 * in dsCalcFields, and several GetText overrides work the text out afresh instead of reading that
 * value. The digest is the stored exception, set through UpdateValue. Link changes travel from the
 * item through its collection to the owning field.
 */
#include "lumivane/model/data/own_fields.h"

#include "lumivane/foundation/checksums.h"
#include "lumivane/foundation/guid_util.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/data/data_set_utils.h"
#include "lumivane/model/data/drawn_fields.h"
#include "lumivane/model/data/proc_field.h"
#include "lumivane/model/data/vso_field.h"
#include "platform/classes/filer.h"
#include "platform/db/dataset.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_guard.h"

namespace own_fields {

/// The stored field name for a text entered as a display label.
QString NameForLabel(TDataSet *dataSet, const QString &label)
{
    // A text that matches no label is kept as typed, so a field name can be entered directly.
    const QString name = FieldNameByLabel(dataSet, label);
    return name.isEmpty() ? label : name;
}

/// The display label of the field of that name, else the name.
QString LabelForName(const TDataSet *dataSet, const QString &name)
{
    if (dataSet && !name.isEmpty())
        if (const TField *field = dataSet->FindField(name)) return field->DisplayLabel();
    return name;
}

bool Loading(const TComponent *component)
{
    // Either state counts. SetFieldNames relies on this to skip its name check while sibling
    // fields may still be unread.
    return component->ComponentState().Contains(csLoading) ||
           component->ComponentState().Contains(csReading);
}

/// Views of the field's data set hear that a setting changed (not while it is being read).
void NotifyChange(TField *field, bool layoutChanged)
{
    // The data set is tested for null before Active() is asked; with a closed data set the setting
    // changes silently.
    if (Loading(field) || !field->DataSet() || !field->DataSet()->Active()) return;
    field->DataSet()->DataEvent(layoutChanged ? deLayoutChange : deDataSetChange);
}

/// A hidden string value written when set, or when it differs from the ancestor's.
void DefineName(TFiler *filer, const QString &name, QString &value, const QString *ancestor)
{
    // Against an ancestor the test is difference, not emptiness: if the ancestor holds "Total" and
    // this value was cleared, the empty string is written, or reading would bring "Total" back.
    const bool hasData = ancestor ? *ancestor != value : !value.isEmpty();
    // Both lambdas hold the value by reference, so callers must pass a member that outlives the
    // filer's work, not a temporary.
    filer->DefineProperty(
        name, [&value](TReader *reader) { value = reader->ReadString(); },
        [&value](TWriter *writer) { writer->WriteString(value); }, hasData);
}

} // namespace own_fields

using namespace own_fields;

// ---- TComputedField -----------------------------------------------------------------------------

LV_PUBLISHED(TComputedField, TVariantField)
{
    // These defaults must agree with what the constructor sets, because a property at its default
    // is left out of the stream and keeps the constructor's value on reading.
    c.Redeclare("ReadOnly").Default(true);
    c.Redeclare("FieldKind").Default(fkCalculated);
    c.Prop("DisplayFormat", &Self::DisplayFormat, &Self::SetDisplayFormat);
}

TComputedField::TComputedField(TComponent *owner) : TVariantField(owner)
{
    SetReadOnly(true);
    SetFieldKind(fkCalculated);
}

void TComputedField::SetDisplayFormat(const QString &value)
{
    if (value == m_displayFormat) return;
    m_displayFormat = value;
    NotifyChange(this, false);
}

QVariant TComputedField::ComputeValue() const
{
    // An invalid QVariant stands for null here: CalculateOwnFields stores it as such and GetText
    // shows it as an empty text.
    if (!OnGetValue) return QVariant();
    Variant value = Variant::Null();
    // The event takes a non-const field, hence the cast in this const method.
    OnGetValue(Owner(), const_cast<TComputedField *>(this), value);
    return value.IsNull() || value.IsEmpty() ? QVariant() : value.ToQVariant();
}

QString TComputedField::GetText(bool display) const
{
    // Without a format the base class supplies the text; with one, the handler runs again for
    // every text asked for, so it may be called far more often than once per record.
    if (m_displayFormat.isEmpty()) return TVariantField::GetText(display);
    const QVariant value = ComputeValue();
    if (!value.isValid()) return QString();
    // The value's type, not the format, picks the formatter, so a script may return a number for
    // one record and a date for the next.
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            return FormatFloat(m_displayFormat, value.toDouble());
        case QMetaType::QDate:
        case QMetaType::QDateTime:
        case QMetaType::QTime: {
            // FormatDateTime takes the date as a double, so the Qt value goes through Variant to
            // be converted.
            const Variant asDate = Variant::FromQVariant(value);
            return FormatDateTime(m_displayFormat, asDate.AsDouble());
        }
        // Strings, booleans and other types ignore the format.
        default:
            return TVariantField::GetText(display);
    }
}

// ---- TNumCalcField ------------------------------------------------------------------------------

LV_PUBLISHED(TNumCalcField, TStringField)
{
    c.Redeclare("ReadOnly").Default(true);
    c.Redeclare("FieldKind").Default(fkCalculated);
}

TNumCalcField::TNumCalcField(TComponent *owner) : TStringField(owner)
{
    SetReadOnly(true);
    SetFieldKind(fkCalculated);
}

QString TNumCalcField::DataField() const
{
    return LabelForName(DataSet(), m_dataFieldName);
}

void TNumCalcField::SetDataField(const QString &value)
{
    // Without a data set there are no labels to look up, so the text is taken as a field name.
    const QString name = DataSet() ? NameForLabel(DataSet(), value) : value;
    // Names are compared after the lookup, so entering the label of the field already linked
    // changes nothing.
    if (name == m_dataFieldName) return;
    m_dataFieldName = name;
    NotifyChange(this, true);
}

TField *TNumCalcField::BindDataField() const
{
    return DataSet() && !m_dataFieldName.isEmpty() ? DataSet()->FindField(m_dataFieldName)
                                                   : nullptr;
}

double TNumCalcField::GetValue() const
{
    TField *field = BindDataField();
    // Calculated fields pass whatever their class, since NumericValueOf parses their text. A
    // missing field passes too and yields 0; a plain stored text field raises.
    if (field && !dynamic_cast<TNumericField *>(field) && !field->Calculated())
        throw EConvertError(QStringLiteral("Invalid class typecast"));
    return NumericValueOf(field);
}

double TNumCalcField::NumericValueOf(const TField *field)
{
    if (!field || field->IsNull()) return 0;
    bool ok = false;
    if (field->Calculated()) {
        // The whole text must be a number in C notation: " 12.5 " gives 12.5, while "12 kg" fails
        // and gives 0.
        const double number = field->Text().trimmed().toDouble(&ok);
        return ok ? number : 0;
    }
    const double number = field->Value().toDouble(&ok);
    return ok ? number : 0;
}

bool TNumCalcField::HasRows() const
{
    return DataSet() && !DataSet()->IsEmpty();
}

void TNumCalcField::DefineProperties(TFiler *filer)
{
    TStringField::DefineProperties(filer);
    auto *ancestor = dynamic_cast<TNumCalcField *>(filer->Ancestor());
    // The name is streamed, not the label, so the link survives a changed label. "DFN" is the key
    // in saved streams and must stay the same for them to be read.
    DefineName(filer, QStringLiteral("DFN"), m_dataFieldName,
               ancestor ? &ancestor->m_dataFieldName : nullptr);
}

// ---- TFieldLink, TDataFields ----------------------------------------------------------------------

LV_PUBLISHED(TFieldLink, TCollectionItem)
{
    // The label is for editing only and is not streamed; DefineProperties writes the field name
    // instead.
    c.Prop("DataField", &Self::DataField, &Self::SetDataField).Stored(false);
}

TFieldLink::TFieldLink(TCollection *collection) : TCollectionItem(collection) {}

TDataSet *TFieldLink::LinkDataSet() const
{
    // A link outside a TDataFields collection has no data set: its text is then stored
    // untranslated and GetField returns null.
    auto *fields = dynamic_cast<TDataFields *>(Collection());
    return fields ? fields->LinkDataSet() : nullptr;
}

QString TFieldLink::DataField() const
{
    return LabelForName(LinkDataSet(), m_dataFieldName);
}

void TFieldLink::SetDataField(const QString &value)
{
    TDataSet *dataSet = LinkDataSet();
    const QString name = dataSet ? NameForLabel(dataSet, value) : value;
    if (name == m_dataFieldName) return;
    m_dataFieldName = name;
    // Changed reaches TDataFields::Update, which has the owning field tell its views.
    if (Collection()) Changed(false);
}

TField *TFieldLink::GetField() const
{
    TDataSet *dataSet = LinkDataSet();
    // No lookup is made in a data set that is being destroyed, as its fields may already be going
    // away.
    if (!dataSet || m_dataFieldName.isEmpty() || dataSet->ComponentState().Contains(csDestroying))
        return nullptr;
    return dataSet->FindField(m_dataFieldName);
}

void TFieldLink::Assign(TPersistent *source)
{
    if (auto *link = dynamic_cast<TFieldLink *>(source)) {
        // The stored name is copied rather than the label, so the copy does not depend on either
        // data set's labels.
        m_dataFieldName = link->m_dataFieldName;
        if (Collection()) Changed(false);
        return;
    }
    TCollectionItem::Assign(source);
}

void TFieldLink::DefineProperties(TFiler *filer)
{
    TCollectionItem::DefineProperties(filer);
    auto *ancestor = dynamic_cast<TFieldLink *>(filer->Ancestor());
    DefineName(filer, QStringLiteral("DFN"), m_dataFieldName,
               ancestor ? &ancestor->m_dataFieldName : nullptr);
}

LV_PUBLISHED(TDataFields, TOwnedCollection) {}

TDataFields::TDataFields(TMultiField *field, TClass itemClass)
    : TOwnedCollection(field, itemClass), m_field(field)
{}

TDataSet *TDataFields::LinkDataSet() const
{
    return m_field ? m_field->DataSet() : nullptr;
}

TFieldLink *TDataFields::AddLink(const QString &dataField)
{
    // The cast holds because the collection's item class must be TFieldLink or a descendant; keep
    // to that when passing another class to the constructor.
    auto *link = static_cast<TFieldLink *>(Add());
    // Set after Add, when the item already belongs to the collection and can reach the data set to
    // translate the label.
    link->SetDataField(dataField);
    return link;
}

QStringList TDataFields::GetCandidates() const
{
    QStringList labels;
    if (TDataSet *dataSet = LinkDataSet())
        for (TField *field : dataSet->Fields())
            if (field != m_field && field->Visible()) labels << field->DisplayLabel();
    return labels;
}

void TDataFields::Update(TCollectionItem *item)
{
    TOwnedCollection::Update(item);
    // A change reported while the owner is being destroyed stops here, since Relink would go on to
    // its data set.
    if (m_field && !m_field->ComponentState().Contains(csDestroying)) m_field->Relink();
}

// ---- TMultiField ------------------------------------------------------------------------------------

LV_PUBLISHED(TMultiField, TStringField)
{
    c.Redeclare("ReadOnly").Default(true);
    c.Redeclare("FieldKind").Default(fkCalculated);
    c.Prop("DataFields", &Self::DataFields, &Self::SetDataFields);
}

TMultiField::TMultiField(TComponent *owner) : TMultiField(owner, TFieldLink::StaticClassInfo()) {}

TMultiField::TMultiField(TComponent *owner, TClass linkClass)
    : TStringField(owner), m_dataFields(new TDataFields(this, linkClass))
{
    SetReadOnly(true);
    SetFieldKind(fkCalculated);
}

TMultiField::~TMultiField()
{
    // The field owns its links collection, created in the constructor.
    delete m_dataFields;
}

void TMultiField::SetDataFields(TDataFields *value)
{
    // The links are copied into the existing collection, so pointers got from DataFields() stay
    // valid; null is ignored.
    if (value) m_dataFields->Assign(value);
}

void TMultiField::Relink()
{
    NotifyChange(this, true);
}

QString TMultiField::JoinedText() const
{
    QString text;
    for (int i = 0; i < LinkCount(); ++i) {
        const TField *field = LinkedFields(i);
        // Missing fields and the field itself are left out, and empty texts add no blank: "Room",
        // "" and "12" give "Room 12".
        if (field && field != this) AppendWithSep(text, field->AsString(), QStringLiteral(" "));
    }
    return text;
}

QVariant TMultiField::ComputeValue() const
{
    for (int i = 0; i < LinkCount(); ++i) {
        const TField *field = LinkedFields(i);
        // One linked field that is not null is enough for a value. If it holds an empty string,
        // the result is an empty text, not null.
        if (field && field != this && !field->IsNull()) return JoinedText();
    }
    return QVariant();
}

QString TMultiField::GetText(bool) const
{
    // Joined live from the links, so display and edit text are the same and do not wait for the
    // next calculation.
    return JoinedText();
}

// ---- TFieldListField, TConcatField, TDigestField ----------------------------------------------------

LV_PUBLISHED(TFieldListField, TStringField)
{
    c.Prop("FieldNames", &Self::FieldNames, &Self::SetFieldNames);
}

TFieldListField::TFieldListField(TComponent *owner) : TStringField(owner) {}

QString TFieldListField::FieldNames() const
{
    return m_fieldNames;
}

void TFieldListField::SetFieldNames(const QString &value)
{
    if (value == m_fieldNames) return;
    if (!Loading(this) && DataSet()) {
        // A name the data set lacks is refused, and the list stays as it was.
        const QString old = m_fieldNames;
        // The new list has to be in place first, because ResolveFields reads the member; if it
        // raises, the guard puts the old list back.
        m_fieldNames = value;
        TOnFailure back([&] { m_fieldNames = old; });
        ResolveFields();
    } else {
        m_fieldNames = value;
    }
    NotifyChange(this, true);
}

QList<TField *> TFieldListField::ResolveFields() const
{
    QList<TField *> fields;
    if (!DataSet()) return fields;
    for (const QString &name : SplitNameList(m_fieldNames)) {
        // FieldByName raises for an unknown name, which SetFieldNames uses as its check. Names
        // accepted during loading are first tested when the list is next resolved.
        TField *field = DataSet()->FieldByName(name);
        // A calculated field that listed itself would otherwise ask for its own text without end.
        if (field != this) fields << field;
    }
    return fields;
}

bool TFieldListField::PurgeFieldNames()
{
    if (DataSet()) {
        QStringList kept;
        bool dropped = false;
        for (const QString &name : SplitNameList(m_fieldNames)) {
            if (DataSet()->FindField(name))
                kept << name;
            else
                dropped = true;
        }
        // The list is rewritten only when a name was dropped: "A;Gone;B" becomes "A;B". Views are
        // not notified.
        if (dropped) m_fieldNames = kept.join(QLatin1Char(';'));
    }
    // Without a data set nothing is dropped, and the result only tells whether the list is empty.
    return SplitNameList(m_fieldNames).isEmpty();
}

QString TFieldListField::ComputeText() const
{
    QString text;
    for (const TField *field : ResolveFields()) text += field->Text();
    return text;
}

QString TFieldListField::GetText(bool display) const
{
    // A stored field, such as the digest, shows its saved value; only a calculated one is composed
    // on demand.
    if (Calculated()) return ComputeText();
    return TStringField::GetText(display);
}

LV_PUBLISHED(TConcatField, TFieldListField)
{
    c.Redeclare("ReadOnly").Default(true);
    c.Redeclare("FieldKind").Default(fkCalculated);
    // Only a single blank is left out of the stream. An empty delimiter is written, otherwise it
    // would come back as the blank set by the member's initializer.
    c.Prop("Delimiter", &Self::Delimiter, &Self::SetDelimiter).Stored(&Self::IsDelimiterStored);
}

TConcatField::TConcatField(TComponent *owner) : TFieldListField(owner)
{
    SetReadOnly(true);
    // Being calculated is what makes the inherited GetText call ComputeText.
    SetFieldKind(fkCalculated);
}

void TConcatField::SetDelimiter(const QString &value)
{
    if (value == m_delimiter) return;
    m_delimiter = value;
    NotifyChange(this, false);
}

QString TConcatField::ComputeText() const
{
    QString text;
    for (const TField *field : ResolveFields()) AppendWithSep(text, field->Text(), m_delimiter);
    return text;
}

LV_DEFINE_ENUM(THashKind, hshCRC32, hshXOR32, hshGUID);

LV_PUBLISHED(TDigestField, TFieldListField)
{
    c.Prop("HashKind", &Self::HashKind, &Self::SetHashKind).Default(hshCRC32);
}

TDigestField::TDigestField(TComponent *owner) : TFieldListField(owner) {}

QString TDigestField::ComputeText() const
{
    QString text;
    // Stored fields give their plain value, so display settings do not affect the digest. Changing
    // this order, separator or choice of text would alter the digests computed for unchanged
    // records.
    for (const TField *field : ResolveFields())
        AppendWithSep(text, field->Calculated() ? field->Text() : field->AsString(),
                      QStringLiteral(";"));
    return text;
}

void TDigestField::UpdateValue(bool afterInsert)
{
    // Right after an insert there is nothing to do; the digest is taken on the other call, once
    // the record's fields are filled in.
    if (afterInsert || !DataSet()) return;
    switch (m_hashKind) {
        case hshCRC32:
            SetAsString(StrCRC32Hex(ComputeText()));
            break;
        case hshXOR32:
            SetAsString(StrXorFold32Hex(ComputeText()));
            break;
        case hshGUID:
            // An existing GUID is kept while a record is edited, and an empty one is filled in. A
            // record being inserted gets a new GUID even if the field already holds text.
            if (DataSet()->State() != dsInsert && !AsString().isEmpty()) break;
            SetAsString(NewGuidHex());
            break;
    }
}

// ---- field kinds --------------------------------------------------------------------------------

bool IsDrawnField(const TField *field)
{
    // Casting null yields null, so a null field is simply not a drawn field.
    return dynamic_cast<const TGaugeField *>(field) || dynamic_cast<const TBarCodeField *>(field) ||
           dynamic_cast<const TDiagramField *>(field);
}

bool IsNonTextField(const TField *field)
{
    return field && (field->IsBlob() || IsDrawnField(field));
}

bool IsOleField(const TField *field)
{
    const auto *blob = dynamic_cast<const TBlobField *>(field);
    return blob && (blob->BlobType() == ftParadoxOle || blob->BlobType() == ftDBaseOle);
}

bool IsGraphicField(const TField *field)
{
    if (const auto *blob = dynamic_cast<const TBlobField *>(field)) {
        // The blob type is checked as well as the class, so a plain TBlobField of a graphic type
        // also counts.
        if (dynamic_cast<const TGraphicField *>(blob) || blob->BlobType() == ftGraphic ||
            blob->BlobType() == ftTypedBinary)
            return true;
    }
    return IsDrawnField(field);
}

void CalculateOwnFields(TDataSet *dataSet)
{
    // Calculated values may be set only in this state, so a call at any other time does nothing.
    if (!dataSet || dataSet->State() != dsCalcFields) return;
    for (TField *field : dataSet->Fields()) {
        // Fields of these classes that are stored, as a digest normally is, must not be
        // overwritten here.
        if (!field->Calculated()) continue;
        if (auto *computed = dynamic_cast<TComputedField *>(field)) {
            computed->SetValue(computed->ComputeValue());
        } else if (auto *multi = dynamic_cast<TMultiField *>(field)) {
            multi->SetValue(multi->ComputeValue());
        } else if (auto *list = dynamic_cast<TFieldListField *>(field)) {
            const QString text = list->ComputeText();
            // An empty text is stored as null, so IsNull holds for a record whose listed fields
            // are all blank.
            list->SetValue(text.isEmpty() ? QVariant() : QVariant(text));
        }
    }
}

void RegisterOwnFieldClasses()
{
    // A stream names its classes, so each must be registered before a stream holding it is read,
    // the link items and their collection included. A new field class belongs in this list too.
    RegisterClasses({TComputedField::StaticClassInfo(), TNumCalcField::StaticClassInfo(),
                     TFieldLink::StaticClassInfo(), TDataFields::StaticClassInfo(),
                     TMultiField::StaticClassInfo(), TFieldListField::StaticClassInfo(),
                     TConcatField::StaticClassInfo(), TDigestField::StaticClassInfo(),
                     TVSOField::StaticClassInfo()});
    RegisterProcFieldClasses();
    RegisterDrawnFieldClasses();
}

/*
 * Implements the field objects through which a data set's values are read, written, formatted and
 * described. The values live in the data set: HeldValue fetches the cell, while the SetAs methods
 * lead to SetValue, which clears the cell or passes the value through the virtual Convert and then
 * to TDataSet::SetFieldValue. Derived classes change behaviour mainly by overriding Convert for
 * input and GetText for output; DisplayText, Text and the base AsString build on GetText. Changes
 * to a field's name, kind, size or data set first go through CheckInactive, since they alter the
 * structure of the records. CreateForType maps a field type to its class, and RegisterDbClasses
 * registers the concrete classes.
 */
#include "platform/db/fields.h"

#include "platform/db/client_dataset.h"
#include "platform/db/cursor.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/db_error.h"
#include "platform/db/edit_mask.h"
#include "platform/db/filter_expr.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_settings.h"

#include <QDate>
#include <QFile>
#include <cmath>

// --- TField ------------------------------------------------------------------------------------

TField::TField(TComponent *owner) : TField(ftUnknown, owner) {}
TField::TField(TFieldType type, TComponent *owner) : TComponent(owner), m_dataType(type) {}

// The data set acts as the field's parent, independently of the owner component given to the
// constructor.
TComponent *TField::GetParentComponent() const
{
    return m_dataSet;
}

void TField::SetParentComponent(TComponent *parent)
{
    // A parent that is not a data set, null included, is ignored, so this call cannot detach a
    // field; SetDataSet(nullptr) does that.
    if (auto *ds = dynamic_cast<TDataSet *>(parent)) SetDataSet(ds);
}

TField::~TField()
{
    // The data set's list refers to this object, so the field must leave it before its memory
    // goes. Unlike SetDataSet, this path does not ask whether the data set is inactive.
    if (m_dataSet) m_dataSet->RemoveField(this);
}

// Moves the field between data sets, or detaches it when given null. The work is left to
// RemoveField and AddField, and both data sets pass CheckInactive before their field lists change.
void TField::SetDataSet(TDataSet *dataSet)
{
    if (dataSet == m_dataSet) return;
    if (m_dataSet) {
        m_dataSet->CheckInactive();
        m_dataSet->RemoveField(this);
    }
    if (dataSet) {
        dataSet->CheckInactive();
        dataSet->AddField(this);
    }
}

// Renames the field while keeping names unique, without regard to case, within its data set. A
// field without a data set takes any name.
void TField::SetFieldName(const QString &name)
{
    if (m_dataSet && m_dataSet->Active()) m_dataSet->CheckInactive();
    // The comparison with the current name comes first because FindField could otherwise find this
    // very field. Changing "id" to "ID" thus skips the duplicate check and is allowed.
    if (m_dataSet && name.compare(m_fieldName, Qt::CaseInsensitive) != 0 &&
        m_dataSet->FindField(name))
        DatabaseError(QStringLiteral("Duplicate field name '%1'").arg(name), m_dataSet->Name());
    m_fieldName = name;
    // The list has to learn of a new name even though its order and members stay the same.
    if (m_dataSet) m_dataSet->m_fields.Changed();
}

void TField::SetFieldKind(TFieldKind kind)
{
    if (m_dataSet) m_dataSet->CheckInactive();
    m_fieldKind = kind;
}

void TField::SetSize(int value)
{
    if (m_dataSet) m_dataSet->CheckInactive();
    // Zero is accepted; TStringField::Convert reads it as no length limit.
    if (value < 0) DatabaseError(QStringLiteral("Invalid field size"));
    m_size = value;
}

int TField::Index() const
{
    // The position is looked up in the data set's list on each call rather than stored, so
    // reordering needs no renumbering. A field without a data set has index -1.
    return m_dataSet ? m_dataSet->Fields().IndexOf(this) : -1;
}

// Moves the field within the data set's order. From A, B, C, D, giving A the index 2 first leaves
// B, C, D and then yields B, C, A, D, so the value is the final position.
void TField::SetIndex(int value)
{
    if (!m_dataSet) return;
    auto &list = m_dataSet->m_fields.m_list;
    const int from = Index();
    // Out-of-range positions move to the nearest end instead of failing. The upper bound is the
    // old size minus one, which is exactly the end position once the field has been taken out.
    value = std::clamp(value, 0, int(list.size()) - 1);
    if (from < 0 || from == value) return;
    list.erase(list.begin() + from);
    list.insert(list.begin() + value, this);
    m_dataSet->m_fields.Changed();
    m_dataSet->DataEvent(deLayoutChange);
}

int TField::DataSize() const
{
    return 0;
}

void TField::SetAlignment(TAlignment value)
{
    // An unchanged value returns early so that no needless layout event goes out.
    if (value == m_alignment) return;
    m_alignment = value;
    if (m_dataSet) m_dataSet->DataEvent(deLayoutChange);
}

// Returns the width in characters. An explicit width, zero included, wins; a negative one means
// unset and gives a default by type. For texts the default also makes room for the label: size 2
// with the label "Country" gives 7.
int TField::DisplayWidth() const
{
    if (m_displayWidth >= 0) return m_displayWidth;
    switch (m_dataType) {
        case ftString:
        case ftFixedChar:
        case ftWideString:
        case ftGuid:
            return std::max(m_size, int(DisplayLabel().size()));
        case ftSmallint:
        case ftWord:
            // Six characters hold "-32768", the longest smallint text, just as the 11 used for
            // integers holds "-2147483648".
            return 6;
        case ftInteger:
        case ftAutoInc:
            return 11;
        case ftLargeint:
            return 15;
        case ftBoolean:
            return 5;
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftFMTBcd:
            return 10;
        case ftDate:
            return 10;
        case ftTime:
            return 10;
        case ftDateTime:
        case ftTimeStamp:
            return 18;
        default:
            return 10;
    }
}

// Calculated and lookup fields are refused whatever the data set says, because their values are
// derived. A field without a data set cannot be modified either.
bool TField::CanModify() const
{
    if (m_readOnly || m_fieldKind == fkCalculated || m_fieldKind == fkLookup) return false;
    return m_dataSet && m_dataSet->CanModify();
}

bool TField::IsIndexField() const
{
    return m_dataSet && m_fieldKind == fkData && m_dataSet->IsIndexField(this);
}

// Returns a reference, so the case without a data set needs an object that outlives the call; the
// shared s_noValue serves for that.
const QVariant &TField::HeldValue() const
{
    return m_dataSet ? m_dataSet->ValueAt(m_bufferIndex, this) : TDataSet::s_noValue;
}

bool TField::IsNull() const
{
    // Null is represented by an invalid QVariant. A valid empty string is therefore a value and
    // not null.
    return !HeldValue().isValid();
}

void TField::ConvertError(const QString &text, const char *kind) const
{
    throw EConvertFieldError(QStringLiteral("'%1' is not a valid %2 value for field '%3'")
                                 .arg(text, QLatin1String(kind), DisplayName()));
}

// Base conversion to the form in which rows hold this data type. The error from NormalizeValue is
// replaced by one that names the field; kinds other than float, boolean and date-time are reported
// as "integer".
QVariant TField::Convert(const QVariant &value) const
{
    try {
        return NormalizeValue(value, m_dataType);
    } catch (const EConvertFieldError &) {
        const TValueKind k = ValueKindOf(m_dataType);
        ConvertError(value.toString(), k == TValueKind::Float      ? "floating point"
                                       : k == TValueKind::Bool     ? "boolean"
                                       : k == TValueKind::DateTime ? "date and time"
                                                                   : "integer");
    }
}

// The common way in for new values: the typed setters, SetAsBytes, Assign and SetText all arrive
// here. An empty text makes an integer field null but stays an empty text in a string field.
// Clearing bypasses Convert, so overrides are not asked to convert a null from here.
void TField::SetValue(const QVariant &value)
{
    if (!m_dataSet) DatabaseError(QStringLiteral("Field '%1' has no dataset").arg(DisplayName()));
    // An empty text clears a field that holds no texts (an invalid variant is null too).
    const bool clears =
        value.isNull() ||
        (value.typeId() == QMetaType::QString &&
         static_cast<const QString *>(value.constData())->isEmpty() &&
         ValueKindOf(m_dataType) != TValueKind::Text && ValueKindOf(m_dataType) != TValueKind::Any);
    m_dataSet->SetFieldValue(this, clears ? QVariant() : Convert(value));
}

// Wraps a stored value as a Variant. Dates and currency are told apart by the field type, since
// the cell itself holds just a double; without these tests both would come out as plain floating
// point numbers. Byte arrays become text, one character for each byte.
Variant TField::VariantOf(const QVariant &v) const
{
    if (!v.isValid()) return Variant::Null();
    if (IsDateTimeFieldType(m_dataType)) return Variant::FromDateTime(v.toDouble());
    if (m_dataType == ftCurrency) return Variant::FromCurrency(v.toDouble());
    if (v.typeId() == QMetaType::QByteArray) return Variant(QString::fromLatin1(v.toByteArray()));
    return Variant::FromQVariant(v);
}

void TField::SetAsVariant(const Variant &value)
{
    if (value.IsNull() || value.IsEmpty()) {
        Clear();
    } else if (value.VarType() == varDate) {
        // A date given to a field of another type goes in as text, so a string field receives a
        // readable date rather than the number behind it.
        if (IsDateTimeFieldType(m_dataType))
            SetAsDateTime(value.AsDateTime());
        else
            SetAsString(value.AsString());
    } else {
        SetValue(value.ToQVariant());
    }
}

// Only runs the user's handler; it neither stores anything nor notifies the data set.
void TField::Changed()
{
    if (OnChange) OnChange(this);
}

QString TField::AsString() const
{
    return GetText(false);
}

void TField::SetAsString(const QString &value)
{
    SetValue(value);
}

// Reads any stored form as an integer, with null as 0. A text must be a whole number apart from
// surrounding blanks, so " 42 " gives 42 and "2.5" throws.
int TField::AsInteger() const
{
    const QVariant v = Value();
    if (!v.isValid()) return 0;
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const int n = v.toString().trimmed().toInt(&ok);
        if (!ok)
            throw EConvertFieldError(
                QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
        return n;
    }
    // Rounds to the nearest whole number with halves going away from zero: 2.5 gives 3 and -2.5
    // gives -3. A plain cast would cut the fraction off.
    if (v.typeId() == QMetaType::Double) return int(std::llround(v.toDouble()));
    return v.toInt();
}

void TField::SetAsInteger(int value)
{
    SetValue(value);
}

qint64 TField::AsLargeInt() const
{
    const QVariant v = Value();
    if (!v.isValid()) return 0;
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (!ok)
            throw EConvertFieldError(
                QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
        return n;
    }
    if (v.typeId() == QMetaType::Double) return qint64(std::llround(v.toDouble()));
    return v.toLongLong();
}

void TField::SetAsLargeInt(qint64 value)
{
    SetValue(QVariant(value));
}

// Null reads as 0, so a caller that must tell them apart has to ask IsNull. Texts are parsed by Qt
// with a point as decimal separator, whatever the program's format settings say.
double TField::AsFloat() const
{
    const QVariant v = Value();
    if (!v.isValid()) return 0;
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (!ok)
            throw EConvertFieldError(
                QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
        return d;
    }
    return v.toDouble();
}

void TField::SetAsFloat(double value)
{
    SetValue(value);
}

// Returns the date as a TDateTime number. Null gives 0, which is also a valid date-time value, so
// IsNull is needed to tell the two apart.
double TField::AsDateTime() const
{
    const QVariant v = Value();
    if (!v.isValid()) return 0;
    if (v.typeId() == QMetaType::QString) {
        double dt = 0;
        if (!ParseDateTimeText(v.toString(), dt))
            throw EConvertFieldError(
                QStringLiteral("'%1' is not a valid date and time").arg(v.toString()));
        return dt;
    }
    return v.toDouble();
}

void TField::SetAsDateTime(double value)
{
    SetValue(value);
}

bool TField::AsBoolean() const
{
    const QVariant v = Value();
    if (!v.isValid()) return false;
    // Texts need the boolean parser because QVariant's own conversion treats most non-empty
    // strings as true.
    if (v.typeId() == QMetaType::QString) return NormalizeValue(v, ftBoolean).toBool();
    return v.toBool();
}

void TField::SetAsBoolean(bool value)
{
    SetValue(value);
}

QVariant TField::OldValue() const
{
    return m_dataSet ? m_dataSet->GetOldFieldValue(this) : QVariant();
}
QVariant TField::CurValue() const
{
    return m_dataSet ? m_dataSet->GetCurFieldValue(this) : QVariant();
}

// Unformatted base text, the same for display and editing; derived classes use the flag. Null
// gives an empty text.
QString TField::GetText(bool) const
{
    const QVariant v = Value();
    if (!v.isValid()) return {};
    switch (v.typeId()) {
        case QMetaType::Double:
            // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 reads "0.3" and not
            // "0.30000000000000004".
            return QString::number(v.toDouble(), 'g', 15);
        case QMetaType::Bool:
            return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        case QMetaType::QByteArray:
            return QString::fromLatin1(v.toByteArray());
        default:
            return v.toString();
    }
}

namespace {

// Masks apply to short texts only. Memo types also count as text, which is why BLOB types are
// excluded separately.
bool masksText(const TField *f)
{
    return !f->EditMask().isEmpty() && IsTextFieldType(f->DataType()) &&
           !IsBlobFieldType(f->DataType());
}

} // namespace

// Text for showing the value. An OnGetText handler replaces the whole result, mask included, and
// an empty text it leaves is taken as it is.
QString TField::DisplayText() const
{
    QString text;
    if (OnGetText) {
        OnGetText(const_cast<TField *>(this), text, true);
        return text;
    }
    text = GetText(true);
    // A null shows as an empty text here, without the mask's literals; Text, used for editing,
    // does format the mask for a null.
    if (masksText(this) && !IsNull()) text = FormatMaskText(m_editMask, text);
    return text;
}

QString TField::Text() const
{
    QString text;
    if (OnGetText) {
        OnGetText(const_cast<TField *>(this), text, false);
        return text;
    }
    text = GetText(false);
    if (masksText(this)) {
        const TEditMask mask(m_editMask);
        // Formatting also runs for a null, so an editor starts with the empty mask and its
        // literals already in place.
        text = mask.Format(text, mask.Blank());
    }
    return text;
}

// Takes text as typed by the user. An OnSetText handler takes over completely; otherwise the mask,
// when there is one, checks the input and turns it into the form to store.
void TField::SetText(const QString &value)
{
    if (OnSetText) {
        OnSetText(this, value);
        return;
    }
    if (m_editMask.isEmpty()) {
        SetAsString(value);
        return;
    }
    const TEditMask mask(m_editMask);
    // A mask with nothing filled in still contains literals and blanks. Testing for it before
    // ToValue makes it a null instead of a validation error.
    if (mask.IsBlank(value)) {
        Clear();
        return;
    }
    QString stored;
    int pos = -1;
    if (!mask.ToValue(value, stored, pos))
        DatabaseError(QStringLiteral("Invalid input value for field '%1' at position %2")
                          .arg(DisplayName())
                          .arg(pos + 1));
    SetAsString(stored);
}

// Checks the value already held against the mask and throws when it does not fit. Nulls pass, and
// so do fields to which masks do not apply.
void TField::CheckEditMask() const
{
    if (!masksText(this) || IsNull()) return;
    const TEditMask mask(m_editMask);
    const QString value = AsString();
    // A value with literals has them in place; its trailing optional positions may be cut off.
    QString text = value;
    // Padding restores the full mask length for the check only; the message still quotes the value
    // as stored. With a mask of length 10, a value of 8 characters gets two blanks.
    if (mask.SaveLiterals() && text.size() < mask.Length())
        text = text.leftJustified(mask.Length(), QLatin1Char(' '));
    QString stored;
    int pos = -1;
    if (!mask.ToValue(text, stored, pos))
        DatabaseError(QStringLiteral("Value '%1' of field '%2' does not fit its edit mask")
                          .arg(value, DisplayName()));
}

// Copies the value, not the field's properties. Null as source clears the field, and another
// field's value is converted to this field's type by SetValue. Other sources go to the base class.
void TField::Assign(TPersistent *source)
{
    auto *field = dynamic_cast<TField *>(source);
    if (!source || field) {
        if (!field || field->IsNull())
            Clear();
        else
            SetValue(field->Value());
        return;
    }
    TComponent::Assign(source);
}

void TField::FocusControl()
{
    // The field knows no controls itself, so the request goes out as a data set event carrying
    // this field.
    if (m_dataSet) m_dataSet->DataEvent(deFocusControl, this);
}

// These blocks list the published properties of each class, with the second macro argument naming
// its parent. Empty bodies add nothing of their own. Label and width use the predicates below,
// which tell an explicit setting from a derived one.
LV_PUBLISHED(TField, TComponent)
{
    c.Prop("Alignment", &Self::Alignment, &Self::SetAlignment).Stored(&Self::IsAlignmentStored);
    c.Prop("AutoGenerateValue", &Self::AutoGenerateValue, &Self::SetAutoGenerateValue)
        .Stored(&Self::IsAutoGenerateValueStored);
    c.Prop("DefaultExpression", &Self::DefaultExpression, &Self::SetDefaultExpression);
    c.Prop("DisplayLabel", &Self::DisplayLabel, &Self::SetDisplayLabel)
        .Stored(&Self::IsDisplayLabelStored);
    c.Prop("DisplayWidth", &Self::DisplayWidth, &Self::SetDisplayWidth)
        .Stored(&Self::IsDisplayWidthStored);
    c.Prop("EditMask", &Self::EditMask, &Self::SetEditMask);
    c.Prop("FieldKind", &Self::FieldKind, &Self::SetFieldKind).Default(fkData);
    c.Prop("FieldName", &Self::FieldName, &Self::SetFieldName);
    c.Prop("KeyFields", &Self::KeyFields, &Self::SetKeyFields);
    c.Prop("LookupDataSet", &Self::LookupDataSet, &Self::SetLookupDataSet);
    c.Prop("LookupKeyFields", &Self::LookupKeyFields, &Self::SetLookupKeyFields);
    c.Prop("LookupResultField", &Self::LookupResultField, &Self::SetLookupResultField);
    c.Prop("Origin", &Self::Origin, &Self::SetOrigin);
    c.Prop("ReadOnly", &Self::ReadOnly, &Self::SetReadOnly).Default(false);
    c.Prop("Required", &Self::Required, &Self::SetRequired).Default(false);
    c.Prop("Size", &Self::Size, &Self::SetSize).Default(0);
    c.Prop("Visible", &Self::Visible, &Self::SetVisible).Default(true);
}
LV_PUBLISHED(TStringField, TField) {}
LV_PUBLISHED(TWideStringField, TStringField) {}
LV_PUBLISHED(TGuidField, TStringField) {}
LV_PUBLISHED(TNumericField, TField)
{
    c.Prop("DisplayFormat", &Self::DisplayFormat, &Self::SetDisplayFormat);
    c.Prop("EditFormat", &Self::EditFormat, &Self::SetEditFormat);
}
LV_PUBLISHED(TIntegerField, TNumericField) {}
LV_PUBLISHED(TSmallintField, TIntegerField) {}
LV_PUBLISHED(TWordField, TIntegerField) {}
LV_PUBLISHED(TAutoIncField, TIntegerField) {}
LV_PUBLISHED(TLargeintField, TNumericField) {}
LV_PUBLISHED(TFloatField, TNumericField)
{
    c.Prop("Currency", &Self::Currency, &Self::SetCurrency).Default(false);
    c.Prop("Precision", &Self::Precision, &Self::SetPrecision).Default(15);
}
LV_PUBLISHED(TCurrencyField, TFloatField) {}
LV_PUBLISHED(TBCDField, TFloatField) {}
LV_PUBLISHED(TFMTBCDField, TBCDField) {}
LV_PUBLISHED(TBooleanField, TField)
{
    c.Prop("DisplayValues", &Self::DisplayValues, &Self::SetDisplayValues);
}
LV_PUBLISHED(TDateTimeField, TField)
{
    c.Prop("DisplayFormat", &Self::DisplayFormat, &Self::SetDisplayFormat);
}
LV_PUBLISHED(TDateField, TDateTimeField) {}
LV_PUBLISHED(TTimeField, TDateTimeField) {}
LV_PUBLISHED(TSQLTimeStampField, TDateTimeField) {}
LV_PUBLISHED(TBinaryField, TField) {}
LV_PUBLISHED(TBytesField, TBinaryField) {}
LV_PUBLISHED(TVarBytesField, TBinaryField) {}
LV_PUBLISHED(TBlobField, TField)
{
    c.Prop("BlobType", &Self::BlobType, &Self::SetBlobType).Default(ftBlob);
}
LV_PUBLISHED(TMemoField, TBlobField) {}
LV_PUBLISHED(TFmtMemoField, TMemoField) {}
LV_PUBLISHED(TGraphicField, TBlobField) {}
LV_PUBLISHED(TVariantField, TField) {}
LV_PUBLISHED(TDataSetField, TField) {}

bool TField::IsDisplayLabelStored() const
{
    return !m_displayLabel.isEmpty();
}
bool TField::IsDisplayWidthStored() const
{
    // Zero counts as set, in line with DisplayWidth, which treats only negative values as unset.
    return m_displayWidth >= 0;
}

// Creates the field class for a type and hands it to the given owner; it is not attached to a data
// set here. Cursor, ADT, array, reference, interface, dispatch and unknown types have no class and
// throw.
TField *TField::CreateForType(TFieldType type, TComponent *owner)
{
    switch (type) {
        case ftString:
            return new TStringField(owner);
        case ftFixedChar: {
            auto *f = new TStringField(owner);
            // Fixed-length strings share TStringField, so the type has to be set afterwards to
            // keep them apart from ftString.
            f->SetDataType(ftFixedChar);
            return f;
        }
        case ftWideString:
            return new TWideStringField(owner);
        case ftGuid:
            return new TGuidField(owner);
        case ftSmallint:
            return new TSmallintField(owner);
        case ftInteger:
            return new TIntegerField(owner);
        case ftWord:
            return new TWordField(owner);
        case ftAutoInc:
            return new TAutoIncField(owner);
        case ftLargeint:
            return new TLargeintField(owner);
        case ftBoolean:
            return new TBooleanField(owner);
        case ftFloat:
            return new TFloatField(owner);
        case ftCurrency:
            return new TCurrencyField(owner);
        case ftBCD:
            return new TBCDField(owner);
        case ftFMTBcd:
            return new TFMTBCDField(owner);
        case ftDate:
            return new TDateField(owner);
        case ftTime:
            return new TTimeField(owner);
        case ftDateTime:
            return new TDateTimeField(owner);
        case ftTimeStamp:
            return new TSQLTimeStampField(owner);
        case ftBytes:
            return new TBytesField(owner);
        case ftVarBytes:
            return new TVarBytesField(owner);
        case ftMemo:
            return new TMemoField(owner);
        case ftFmtMemo:
            return new TFmtMemoField(owner);
        case ftGraphic:
            return new TGraphicField(owner);
        case ftBlob:
        case ftParadoxOle:
        case ftDBaseOle:
        case ftTypedBinary:
        case ftOraBlob:
        case ftOraClob: {
            auto *f = new TBlobField(owner);
            // One class serves several BLOB types, so the actual type is recorded here;
            // TBlobField::Convert depends on it to choose between text and bytes.
            f->SetBlobType(type);
            return f;
        }
        case ftDataSet:
            return new TDataSetField(owner);
        case ftVariant:
            return new TVariantField(owner);
        default:
            DatabaseError(QStringLiteral("Field type %1 is not supported")
                              .arg(FieldTypeName(type).isEmpty() ? QString::number(type)
                                                                 : FieldTypeName(type)));
    }
}

// --- strings -------------------------------------------------------------------------------------

TStringField::TStringField(TFieldType type, TComponent *owner) : TField(type, owner)
{
    SetSize(20);
}

// Turns a value into text and cuts it to Size instead of refusing it: with size 3, "abcdef" is
// stored as "abc". A size of 0 means no limit.
QVariant TStringField::Convert(const QVariant &value) const
{
    // A text that fits goes as it is.
    if (value.typeId() == QMetaType::QString &&
        (Size() <= 0 || static_cast<const QString *>(value.constData())->size() <= Size()))
        return value;
    QString s = value.typeId() == QMetaType::Double ? QString::number(value.toDouble(), 'g', 15)
                : value.typeId() == QMetaType::Bool
                    ? (value.toBool() ? QStringLiteral("True") : QStringLiteral("False"))
                    : value.toString();
    if (Size() > 0 && s.size() > Size()) s.truncate(Size());
    return s;
}

TGuidField::TGuidField(TComponent *owner) : TStringField(ftGuid, owner)
{
    // A GUID in braces takes 38 characters: 32 hex digits, four hyphens and two braces. A smaller
    // size would make the inherited Convert cut it short.
    SetSize(38);
}

// --- numbers -------------------------------------------------------------------------------------

TNumericField::TNumericField(TFieldType type, TComponent *owner) : TField(type, owner)
{
    SetDefaultAlignment(taRightJustify);
}

// Editing falls back to the display format when no edit format is set. An empty result tells the
// callers to use their unformatted text.
QString TNumericField::TextFormat(bool display) const
{
    return display || m_editFormat.isEmpty() ? m_displayFormat : m_editFormat;
}

QString TNumericField::GetText(bool display) const
{
    const QVariant v = Value();
    if (!v.isValid()) return {};
    const QString format = TextFormat(display);
    if (!format.isEmpty()) return FormatFloat(format, v.toDouble());
    return TField::GetText(display);
}

QString TNumericField::AsString() const
{
    // Names the base GetText explicitly, since the virtual one would apply the formats. The string
    // value thus stays independent of how the number is presented.
    return TField::GetText(false);
}

TIntegerField::TIntegerField(TFieldType type, TComponent *owner) : TNumericField(type, owner) {}

// Converts as the base does and then checks the range. Limits of 0 and 0 mean none were set, so a
// smallint or word field falls back to the range of its type and other integer types go unchecked.
QVariant TIntegerField::Convert(const QVariant &value) const
{
    QVariant v = TField::Convert(value);
    int lo = m_minValue, hi = m_maxValue;
    if (lo == 0 && hi == 0) {
        if (DataType() == ftSmallint)
            lo = -32768, hi = 32767;
        else if (DataType() == ftWord)
            lo = 0, hi = 65535;
    }
    if (lo == 0 && hi == 0) return v; // no range to keep
    const int n =
        v.typeId() == QMetaType::Int ? *static_cast<const int *>(v.constData()) : v.toInt();
    // Both limits are included. A converted 40000 in a smallint field without limits of its own
    // throws, with -32768 to 32767 in the message.
    if (n < lo || n > hi)
        throw EConvertFieldError(
            QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
                .arg(n)
                .arg(DisplayName())
                .arg(lo)
                .arg(hi));
    return v;
}

TSmallintField::TSmallintField(TComponent *owner) : TIntegerField(ftSmallint, owner) {}
TWordField::TWordField(TComponent *owner) : TIntegerField(ftWord, owner) {}
TAutoIncField::TAutoIncField(TComponent *owner) : TIntegerField(ftAutoInc, owner)
{
    SetAutoGenerateValue(arAutoInc);
}

TFloatField::TFloatField(TFieldType type, TComponent *owner) : TNumericField(type, owner) {}

// Chooses in order: an explicit format, then the currency form, then general notation. Currency
// uses the same number of decimals for display and editing but ffFixed rather than ffCurrency when
// editing.
QString TFloatField::GetText(bool display) const
{
    const QVariant v = Value();
    if (!v.isValid()) return {};
    const QString format = TextFormat(display);
    if (!format.isEmpty()) return FormatFloat(format, v.toDouble());
    if (m_currency)
        return FloatToStrF(v.toDouble(), display ? ffCurrency : ffFixed, 15,
                           FormatSettings().CurrencyDecimals);
    // The clamp keeps the digit count usable: a precision of 0 becomes 1, and 17 digits are enough
    // to identify any double exactly.
    return FloatToStrF(v.toDouble(), ffGeneral, std::clamp(m_precision, 1, 17), 0);
}

// Ignores formats, currency and precision, so the string value does not change with the
// presentation settings.
QString TFloatField::AsString() const
{
    const QVariant v = Value();
    return v.isValid() ? FloatToStr(v.toDouble()) : QString();
}

QVariant TFloatField::Convert(const QVariant &value) const
{
    // Texts are read with the program's decimal separator first.
    if (value.typeId() == QMetaType::QString) {
        double d = 0;
        if (TryStrToFloat(value.toString(), d)) return d;
    }
    // Texts that do not parse that way, and values that are not texts, go to the base conversion,
    // whose error names the field.
    return TField::Convert(value);
}

TCurrencyField::TCurrencyField(TComponent *owner) : TFloatField(ftCurrency, owner)
{
    // Makes GetText take its currency branch unless a format is set.
    SetCurrency(true);
}

// --- booleans ------------------------------------------------------------------------------------

TBooleanField::TBooleanField(TComponent *owner) : TField(ftBoolean, owner) {}

// DisplayValues holds the true text and the false text separated by a semicolon. With "Yes;No",
// true gives "Yes"; with just "Yes", false gives an empty text.
QString TBooleanField::GetText(bool) const
{
    const QVariant v = Value();
    if (!v.isValid()) return {};
    const QStringList parts = m_displayValues.split(QLatin1Char(';'));
    const QString t = parts.value(0), f = parts.value(1);
    return v.toBool() ? t : f;
}

// The field's own display texts are tried before the general boolean words, ignoring case, so what
// GetText shows can be entered again.
QVariant TBooleanField::Convert(const QVariant &value) const
{
    if (value.typeId() == QMetaType::QString) {
        const QString s = value.toString().trimmed();
        const QStringList parts = m_displayValues.split(QLatin1Char(';'));
        // An empty part is skipped, since a text of blanks only is empty after trimming and would
        // otherwise match it.
        if (!parts.value(0).isEmpty() && s.compare(parts.value(0), Qt::CaseInsensitive) == 0)
            return true;
        if (!parts.value(1).isEmpty() && s.compare(parts.value(1), Qt::CaseInsensitive) == 0)
            return false;
        try {
            return NormalizeValue(s, ftBoolean);
        } catch (const EConvertFieldError &) {
            ConvertError(s, "boolean");
        }
    }
    return TField::Convert(value);
}

// --- dates -------------------------------------------------------------------------------------

TDateTimeField::TDateTimeField(TFieldType type, TComponent *owner) : TField(type, owner) {}

// The display format counts only for display. Text for editing and AsString use the program's
// formats, the ones Convert tries first when the text comes back.
QString TDateTimeField::GetText(bool display) const
{
    const QVariant v = Value();
    if (!v.isValid()) return {};
    QString format;
    if (display && !m_displayFormat.isEmpty())
        format = m_displayFormat;
    else if (DataType() == ftDate)
        format = FormatSettings().ShortDateFormat;
    else if (DataType() == ftTime)
        format = FormatSettings().LongTimeFormat;
    return FormatDateTime(format, v.toDouble()); // an empty format: date, and time when not 0
}

QVariant TDateTimeField::Convert(const QVariant &value) const
{
    if (value.typeId() == QMetaType::QString) {
        // The program's date and time formats first, then ISO and the other fixed forms.
        const QString text = value.toString().trimmed();
        double dt = 0;
        bool ok = DataType() == ftDate   ? TryStrToDate(text, dt, FormatSettings())
                  : DataType() == ftTime ? TryStrToTime(text, dt, FormatSettings())
                                         : TryStrToDateTime(text, dt, FormatSettings());
        if (!ok) ok = ParseDateTimeText(text, dt);
        if (!ok) ConvertError(value.toString(), "date and time");
        // A date field keeps whole days: 45000.75 becomes 45000. Cutting towards zero also fits
        // dates before the TDateTime epoch, where -1.25 is day -1 with a time of 0.25.
        if (DataType() == ftDate) dt = std::trunc(dt);
        return dt;
    }
    QVariant v = TField::Convert(value);
    // The validity test keeps a null as null; truncating it would yield 0, which is a real date.
    if (DataType() == ftDate && v.isValid()) v = std::trunc(v.toDouble());
    return v;
}

// --- binary and BLOB -------------------------------------------------------------------------------

TBinaryField::TBinaryField(TFieldType type, TComponent *owner) : TField(type, owner)
{
    SetSize(16);
}

// The bytes themselves are not shown, not even for editing. The type name without its "ft" prefix
// stands in, for example "(VarBytes)"; null gives an empty text.
QString TBinaryField::GetText(bool) const
{
    if (IsNull()) return {};
    return QStringLiteral("(%1)").arg(FieldTypeName(DataType()).mid(2));
}

TBlobField::TBlobField(TFieldType type, TComponent *owner) : TField(type, owner) {}

void TBlobField::SetBlobType(TFieldType type)
{
    // Other types are refused because the class handles its content as BLOB text or bytes
    // according to this type.
    if (!IsBlobFieldType(type)) DatabaseError(QStringLiteral("Invalid BLOB type"));
    SetDataType(type);
}

// Display gives a placeholder whose case tells whether there is content: "(MEMO)" for a filled
// memo and "(memo)" for a null one. The other form returns the content itself.
QString TBlobField::GetText(bool display) const
{
    if (!display) {
        const QVariant v = Value();
        if (!v.isValid()) return {};
        return v.typeId() == QMetaType::QString ? v.toString()
                                                : QString::fromLatin1(v.toByteArray());
    }
    const QString name = QStringLiteral("(%1)").arg(FieldTypeName(DataType()).mid(2).toUpper());
    return IsNull() ? name.toLower() : name;
}

// Text BLOBs are kept as strings, with incoming bytes read as UTF-8. Binary ones are kept as
// bytes, with strings taken as Latin-1, which matches GetText and gives one character per byte.
// Characters outside Latin-1 do not survive in a binary BLOB.
QVariant TBlobField::Convert(const QVariant &value) const
{
    if (IsTextFieldType(DataType())) {
        if (value.typeId() == QMetaType::QByteArray) return QString::fromUtf8(value.toByteArray());
        return value.toString();
    }
    if (value.typeId() == QMetaType::QString) return value.toString().toLatin1();
    return value.toByteArray();
}

// Texts come out as UTF-8, the encoding SetAsBytes expects for text types, so the two form a pair.
// Null gives an empty array.
QByteArray TBlobField::AsBytes() const
{
    const QVariant v = Value();
    if (v.typeId() == QMetaType::QString) return v.toString().toUtf8();
    return v.toByteArray();
}

void TBlobField::SetAsBytes(const QByteArray &value)
{
    if (IsTextFieldType(DataType()))
        SetValue(QString::fromUtf8(value));
    else
        SetValue(value);
    // Set after the value, so a SetValue that throws leaves the flag as it was.
    m_modified = true;
}

qint64 TBlobField::BlobSize() const
{
    // Counts bytes, not characters: a memo holding a single "é" has size 2 in UTF-8. The content
    // is fetched and encoded on each call.
    return AsBytes().size();
}

// Reads the whole file into memory and replaces the value. For text BLOBs the file content is
// taken as UTF-8.
void TBlobField::LoadFromFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        DatabaseError(QStringLiteral("Cannot open file \"%1\"").arg(fileName));
    SetAsBytes(f.readAll());
}

void TBlobField::SaveToFile(const QString &fileName) const
{
    // An existing file is emptied on opening. Text BLOBs are written as UTF-8, the form
    // LoadFromFile reads.
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(AsBytes()) < 0)
        DatabaseError(QStringLiteral("Cannot create file \"%1\"").arg(fileName));
}

TVariantField::TVariantField(TComponent *owner) : TField(ftVariant, owner) {}

// --- nested data sets ---------------------------------------------------------------------------

TDataSetField::TDataSetField(TComponent *owner) : TField(ftDataSet, owner) {}

// A nested set that belongs to someone else is closed and detached but not deleted; the one
// created by NestedDataSet is deleted.
TDataSetField::~TDataSetField()
{
    if (m_nested && m_nested != m_ownedNested) {
        try {
            m_nested->Close();
        } catch (...) {
            // Destructors do not throw: a nested set that fails to close is let go.
        }
        TDataSet *n = m_nested;
        // Cleared before the call, so the field no longer refers to the nested set while that set
        // drops its link back.
        m_nested = nullptr;
        n->SetDataSetField(nullptr);
    }
    delete m_ownedNested;
}

// Returns the attached nested set, creating one on first use when none is attached. Without a
// parent data set nothing is created and the result is null. The field owns the set it creates,
// while m_nested is not assigned directly in this method.
TDataSet *TDataSetField::NestedDataSet()
{
    if (!m_nested && DataSet()) {
        m_ownedNested = DataSet()->CreateNestedDataSet(this);
        if (m_ownedNested) m_ownedNested->SetDataSetField(this);
    }
    return m_nested;
}

void TDataSetField::SetNestedDataSet(TDataSet *dataSet)
{
    // When the field's own set is detached, the field gives up ownership too, so its destructor
    // will not delete that set.
    if (dataSet == nullptr && m_nested == m_ownedNested) m_ownedNested = nullptr;
    m_nested = dataSet;
}

QString TDataSetField::GetText(bool) const
{
    return QStringLiteral("(DATASET)");
}

// Only a value that carries a nested store is accepted. Texts and numbers throw, as they cannot
// stand for a set of rows.
QVariant TDataSetField::Convert(const QVariant &value) const
{
    if (NestedStoreOf(value)) return value;
    DatabaseError(QStringLiteral("Field '%1' holds a nested dataset").arg(DisplayName()));
}

// Registers the concrete field classes together with the client data set and the data source. The
// shared bases TField, TNumericField and TBinaryField are left out, and CreateForType does not
// create them either.
void RegisterDbClasses()
{
    RegisterClasses({TStringField::StaticClassInfo(),       TWideStringField::StaticClassInfo(),
                     TGuidField::StaticClassInfo(),         TIntegerField::StaticClassInfo(),
                     TSmallintField::StaticClassInfo(),     TWordField::StaticClassInfo(),
                     TAutoIncField::StaticClassInfo(),      TLargeintField::StaticClassInfo(),
                     TFloatField::StaticClassInfo(),        TCurrencyField::StaticClassInfo(),
                     TBCDField::StaticClassInfo(),          TFMTBCDField::StaticClassInfo(),
                     TBooleanField::StaticClassInfo(),      TDateTimeField::StaticClassInfo(),
                     TDateField::StaticClassInfo(),         TTimeField::StaticClassInfo(),
                     TSQLTimeStampField::StaticClassInfo(), TBytesField::StaticClassInfo(),
                     TVarBytesField::StaticClassInfo(),     TBlobField::StaticClassInfo(),
                     TMemoField::StaticClassInfo(),         TFmtMemoField::StaticClassInfo(),
                     TGraphicField::StaticClassInfo(),      TVariantField::StaticClassInfo(),
                     TDataSetField::StaticClassInfo(),      TClientDataSet::StaticClassInfo(),
                     TDataSource::StaticClassInfo()});
}

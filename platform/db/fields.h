#pragma once
// The TField family: typed access to one column of a data set's current record.
//
// A field is created by a data set from its definitions when it opens (default fields) or
// by the program before opening (persistent fields, which may also be calculated or lookup
// fields). Values are read from the record the data set is looking at; writing needs the
// data set in edit or insert state (calculated fields: during OnCalcFields).

#include "platform/db/field_types.h"
#include "platform/classes/alignment.h"
#include "platform/classes/component.h"
#include "platform/rtl/variant.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <functional>

class TDataSet;
class TField;

using TFieldNotifyEvent = std::function<void(TField *sender)>;
using TFieldGetTextEvent = std::function<void(TField *sender, QString &text, bool displayText)>;
using TFieldSetTextEvent = std::function<void(TField *sender, const QString &text)>;

class TField : public TComponent {
    LV_CLASS(TField)

public:
    /// The owner frees the field with itself, and so does the data set it is attached to.
    explicit TField(TComponent *owner = nullptr);
    ~TField() override;

    // Streamed fields are children of their data set.
    bool HasParent() const override { return true; }
    TComponent *GetParentComponent() const override;
    void SetParentComponent(TComponent *parent) override;

    TDataSet *DataSet() const { return m_dataSet; }
    /// Attaches the field to a data set (detaching it from the old one); the data set must be
    /// closed. nullptr detaches.
    void SetDataSet(TDataSet *dataSet);

    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString &name);
    TFieldType DataType() const { return m_dataType; }
    TFieldKind FieldKind() const { return m_fieldKind; }
    void SetFieldKind(TFieldKind kind);
    bool Calculated() const { return m_fieldKind == fkCalculated; }
    void SetCalculated(bool value) { SetFieldKind(value ? fkCalculated : fkData); }
    bool Lookup() const { return m_fieldKind == fkLookup; }
    /// 1-based position among the data fields of the record; 0 for calculated fields.
    int FieldNo() const { return m_fieldNo; }
    int Size() const { return m_size; }
    void SetSize(int value);
    int Index() const;
    void SetIndex(int value);
    bool IsBlob() const { return IsBlobFieldType(m_dataType); }
    /// The bytes the value takes in a record (strings: size + 1).
    virtual int DataSize() const;

    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel; }
    void SetDisplayLabel(const QString &value) { m_displayLabel = value; }
    QString DisplayName() const { return DisplayLabel(); }
    int DisplayWidth() const;
    void SetDisplayWidth(int value) { m_displayWidth = value; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool value) { m_visible = value; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool value) { m_readOnly = value; }
    bool Required() const { return m_required; }
    void SetRequired(bool value) { m_required = value; }
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment value);
    QString EditMask() const { return m_editMask; }
    void SetEditMask(const QString &value) { m_editMask = value; }
    QString Origin() const { return m_origin; }
    void SetOrigin(const QString &value) { m_origin = value; }
    QString DefaultExpression() const { return m_defaultExpression; }
    void SetDefaultExpression(const QString &value) { m_defaultExpression = value; }
    TAutoRefreshFlag AutoGenerateValue() const { return m_autoGenerateValue; }
    void SetAutoGenerateValue(TAutoRefreshFlag value) { m_autoGenerateValue = value; }
    /// False when the field may not be changed now (read-only, or its data set cannot modify).
    bool CanModify() const;
    bool IsIndexField() const;

    // Lookup fields: the value of LookupResultField in LookupDataSet for the record whose
    // LookupKeyFields equal this data set's KeyFields.
    TDataSet *LookupDataSet() const { return m_lookupDataSet; }
    void SetLookupDataSet(TDataSet *value) { m_lookupDataSet = value; }
    QString KeyFields() const { return m_keyFields; }
    void SetKeyFields(const QString &value) { m_keyFields = value; }
    QString LookupKeyFields() const { return m_lookupKeyFields; }
    void SetLookupKeyFields(const QString &value) { m_lookupKeyFields = value; }
    QString LookupResultField() const { return m_lookupResultField; }
    void SetLookupResultField(const QString &value) { m_lookupResultField = value; }

    // Values. Getters on a field without a record give null / 0 / "" / false.
    bool IsNull() const;
    void Clear() { SetValue(QVariant()); }
    /// The value in its typed row form (see cursor.h); null is an invalid QVariant.
    QVariant Value() const { return HeldValue(); }
    /// The value as above without a copy, valid until the record or the field changes.
    const QVariant &HeldValue() const;
    /// Converts `value` to the field's type (raises EConvertFieldError), validates and writes.
    void SetValue(const QVariant &value);
    /// The value as a variant of the class library: Null for null, a date for date and time
    /// fields, currency for currency fields, bytes as a string of their Latin-1 characters.
    Variant AsVariant() const { return VariantOf(HeldValue()); }
    /// A value of this field (as Value gives it) as AsVariant gives it.
    Variant VariantOf(const QVariant &value) const;
    /// Null and unassigned clear the field; a date goes to a date field as TDateTime and to
    /// other fields as its text; anything else converts as SetValue does.
    void SetAsVariant(const Variant &value);
    virtual QString AsString() const;
    virtual void SetAsString(const QString &value);
    virtual int AsInteger() const;
    virtual void SetAsInteger(int value);
    virtual qint64 AsLargeInt() const;
    virtual void SetAsLargeInt(qint64 value);
    virtual double AsFloat() const;
    virtual void SetAsFloat(double value);
    double AsCurrency() const { return AsFloat(); }
    void SetAsCurrency(double value) { SetAsFloat(value); }
    /// TDateTime (days since 1899-12-30).
    virtual double AsDateTime() const;
    virtual void SetAsDateTime(double value);
    virtual bool AsBoolean() const;
    virtual void SetAsBoolean(bool value);
    QVariant OldValue() const;
    QVariant NewValue() const { return Value(); }
    QVariant CurValue() const;
    /// The text for display: OnGetText, else DisplayFormat, else the value as text. Text fields
    /// with an EditMask show the value through the mask (blanks as spaces).
    QString DisplayText() const;
    /// The text for editing: OnGetText, else EditFormat, else the value as text. Text fields
    /// with an EditMask give the mask's edit text (literals in place, the mask's blank character
    /// where the value has none).
    QString Text() const;
    /// Sets from edit text: OnSetText when assigned, else AsString. With an EditMask the text
    /// is checked first (raises EDatabaseError naming the field and the position) and stored as
    /// the mask says (with or without literals); a text with nothing typed clears the field.
    void SetText(const QString &value);
    /// Raises EDatabaseError when a text field's value does not fit its EditMask (null fits).
    void CheckEditMask() const;
    /// From another field: copies its value (null stays null); otherwise as TPersistent.
    void Assign(TPersistent *source) override;
    void FocusControl();

    TFieldNotifyEvent OnChange;
    TFieldNotifyEvent OnValidate;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;

    /// A new field object of the class that fits `type` (TStringField for ftString ...).
    static TField *CreateForType(TFieldType type, TComponent *owner = nullptr);

protected:
    TField(TFieldType type, TComponent *owner);
    /// The value as text; `display` selects DisplayFormat over EditFormat.
    virtual QString GetText(bool display) const;
    /// Converts a value given by the program to the field's typed form.
    virtual QVariant Convert(const QVariant &value) const;
    void SetDataType(TFieldType type) { m_dataType = type; }
    /// The class's own alignment, set by constructors; Alignment is streamed when it differs.
    void SetDefaultAlignment(TAlignment value) { m_alignment = m_defaultAlignment = value; }
    [[noreturn]] void ConvertError(const QString &text, const char *kind) const;

private:
    friend class TDataSet;
    friend class TDataSetField;
    void Bind(int fieldNo, int bufferIndex)
    {
        m_fieldNo = fieldNo;
        m_bufferIndex = bufferIndex;
    }
    bool IsDisplayLabelStored() const;
    bool IsDisplayWidthStored() const;
    bool IsAlignmentStored() const { return m_alignment != m_defaultAlignment; }
    // Auto-increment fields are auto-generated by their class.
    bool IsAutoGenerateValueStored() const
    {
        return m_autoGenerateValue != (m_dataType == ftAutoInc ? arAutoInc : arNone);
    }
    void Changed();

    TDataSet *m_dataSet = nullptr;
    QString m_fieldName;
    TFieldType m_dataType = ftUnknown;
    TFieldKind m_fieldKind = fkData;
    int m_fieldNo = 0;
    int m_bufferIndex = -1;
    int m_size = 0;
    QString m_displayLabel;
    int m_displayWidth = -1;
    bool m_visible = true;
    bool m_readOnly = false;
    bool m_required = false;
    TAlignment m_alignment = taLeftJustify;
    TAlignment m_defaultAlignment = taLeftJustify; // the class's own; streamed only when it differs
    QString m_editMask;
    QString m_origin;
    QString m_defaultExpression;
    TAutoRefreshFlag m_autoGenerateValue = arNone;
    TDataSet *m_lookupDataSet = nullptr;
    QString m_keyFields;
    QString m_lookupKeyFields;
    QString m_lookupResultField;
    bool m_validating = false;
};

class TStringField : public TField {
    LV_CLASS(TStringField)

public:
    explicit TStringField(TComponent *owner = nullptr) : TStringField(ftString, owner) {}
    int DataSize() const override { return Size() + 1; }
    bool FixedChar() const { return DataType() == ftFixedChar; }

protected:
    TStringField(TFieldType type, TComponent *owner);
    QVariant Convert(const QVariant &value) const override;
};

class TWideStringField : public TStringField {
    LV_CLASS(TWideStringField)

public:
    explicit TWideStringField(TComponent *owner = nullptr) : TStringField(ftWideString, owner) {}
};

class TGuidField : public TStringField {
    LV_CLASS(TGuidField)

public:
    explicit TGuidField(TComponent *owner = nullptr);
};

/// Numbers: DisplayFormat / EditFormat are FormatFloat masks ("#,##0.00").
class TNumericField : public TField {
    LV_CLASS(TNumericField)

public:
    QString DisplayFormat() const { return m_displayFormat; }
    void SetDisplayFormat(const QString &value) { m_displayFormat = value; }
    QString EditFormat() const { return m_editFormat; }
    void SetEditFormat(const QString &value) { m_editFormat = value; }

    /// The value as plain text (no format applied).
    QString AsString() const override;

protected:
    TNumericField(TFieldType type, TComponent *owner);
    QString GetText(bool display) const override;
    /// DisplayFormat for display; EditFormat for editing, or DisplayFormat when it is empty.
    QString TextFormat(bool display) const;

private:
    QString m_displayFormat;
    QString m_editFormat;
};

class TIntegerField : public TNumericField {
    LV_CLASS(TIntegerField)

public:
    explicit TIntegerField(TComponent *owner = nullptr) : TIntegerField(ftInteger, owner) {}
    int MinValue() const { return m_minValue; }
    int MaxValue() const { return m_maxValue; }
    /// Both 0: no range check.
    void SetRange(int minValue, int maxValue)
    {
        m_minValue = minValue;
        m_maxValue = maxValue;
    }
    int DataSize() const override { return 4; }

protected:
    TIntegerField(TFieldType type, TComponent *owner);
    QVariant Convert(const QVariant &value) const override;

private:
    int m_minValue = 0;
    int m_maxValue = 0;
};

class TSmallintField : public TIntegerField {
    LV_CLASS(TSmallintField)

public:
    explicit TSmallintField(TComponent *owner = nullptr);
    int DataSize() const override { return 2; }
};

class TWordField : public TIntegerField {
    LV_CLASS(TWordField)

public:
    explicit TWordField(TComponent *owner = nullptr);
    int DataSize() const override { return 2; }
};

class TAutoIncField : public TIntegerField {
    LV_CLASS(TAutoIncField)

public:
    explicit TAutoIncField(TComponent *owner = nullptr);
};

class TLargeintField : public TNumericField {
    LV_CLASS(TLargeintField)

public:
    explicit TLargeintField(TComponent *owner = nullptr) : TNumericField(ftLargeint, owner) {}
    int DataSize() const override { return 8; }
};

class TFloatField : public TNumericField {
    LV_CLASS(TFloatField)

public:
    explicit TFloatField(TComponent *owner = nullptr) : TFloatField(ftFloat, owner) {}
    bool Currency() const { return m_currency; }
    void SetCurrency(bool value) { m_currency = value; }
    int Precision() const { return m_precision; }
    void SetPrecision(int value) { m_precision = value; }
    int DataSize() const override { return 8; }
    /// The value in 15 significant digits with the program's decimal separator.
    QString AsString() const override;

protected:
    TFloatField(TFieldType type, TComponent *owner);
    QString GetText(bool display) const override;
    QVariant Convert(const QVariant &value) const override;

private:
    bool m_currency = false;
    int m_precision = 15;
};

class TCurrencyField : public TFloatField {
    LV_CLASS(TCurrencyField)

public:
    explicit TCurrencyField(TComponent *owner = nullptr);
};

class TBCDField : public TFloatField {
    LV_CLASS(TBCDField)

public:
    explicit TBCDField(TComponent *owner = nullptr) : TFloatField(ftBCD, owner) {}

protected:
    TBCDField(TFieldType type, TComponent *owner) : TFloatField(type, owner) {}
};

class TFMTBCDField : public TBCDField {
    LV_CLASS(TFMTBCDField)

public:
    explicit TFMTBCDField(TComponent *owner = nullptr) : TBCDField(ftFMTBcd, owner) {}
};

/// Booleans; DisplayValues is "TrueText;FalseText" (default "True;False").
class TBooleanField : public TField {
    LV_CLASS(TBooleanField)

public:
    explicit TBooleanField(TComponent *owner = nullptr);
    QString DisplayValues() const { return m_displayValues; }
    void SetDisplayValues(const QString &value) { m_displayValues = value; }
    int DataSize() const override { return 2; }

protected:
    QString GetText(bool display) const override;
    QVariant Convert(const QVariant &value) const override;

private:
    QString m_displayValues = QStringLiteral("True;False");
};

/// Dates and times. Texts follow the program's format settings (short date, long time); a
/// DisplayFormat (FormatDateTime letters) changes the display text. AsString is the edit text.
class TDateTimeField : public TField {
    LV_CLASS(TDateTimeField)

public:
    explicit TDateTimeField(TComponent *owner = nullptr) : TDateTimeField(ftDateTime, owner) {}
    QString DisplayFormat() const { return m_displayFormat; }
    void SetDisplayFormat(const QString &value) { m_displayFormat = value; }
    int DataSize() const override { return 8; }

protected:
    TDateTimeField(TFieldType type, TComponent *owner);
    QString GetText(bool display) const override;
    QVariant Convert(const QVariant &value) const override;

private:
    QString m_displayFormat;
};

class TDateField : public TDateTimeField {
    LV_CLASS(TDateField)

public:
    explicit TDateField(TComponent *owner = nullptr) : TDateTimeField(ftDate, owner) {}
    int DataSize() const override { return 4; }
};

class TTimeField : public TDateTimeField {
    LV_CLASS(TTimeField)

public:
    explicit TTimeField(TComponent *owner = nullptr) : TDateTimeField(ftTime, owner) {}
    int DataSize() const override { return 4; }
};

class TSQLTimeStampField : public TDateTimeField {
    LV_CLASS(TSQLTimeStampField)

public:
    explicit TSQLTimeStampField(TComponent *owner = nullptr) : TDateTimeField(ftTimeStamp, owner) {}
};

class TBinaryField : public TField {
    LV_CLASS(TBinaryField)

public:
    QByteArray AsBytes() const { return Value().toByteArray(); }
    void SetAsBytes(const QByteArray &value) { SetValue(value); }
    int DataSize() const override { return Size(); }

protected:
    TBinaryField(TFieldType type, TComponent *owner);
    QString GetText(bool display) const override;
};

class TBytesField : public TBinaryField {
    LV_CLASS(TBytesField)

public:
    explicit TBytesField(TComponent *owner = nullptr) : TBinaryField(ftBytes, owner) {}
};

class TVarBytesField : public TBinaryField {
    LV_CLASS(TVarBytesField)

public:
    explicit TVarBytesField(TComponent *owner = nullptr) : TBinaryField(ftVarBytes, owner) {}
};

/// BLOB fields. The BLOB type is the field's data type (memo, graphic, binary ...).
class TBlobField : public TField {
    LV_CLASS(TBlobField)

public:
    explicit TBlobField(TComponent *owner = nullptr) : TBlobField(ftBlob, owner) {}
    TFieldType BlobType() const { return DataType(); }
    void SetBlobType(TFieldType type);
    QByteArray AsBytes() const;
    void SetAsBytes(const QByteArray &value);
    /// The BLOB's size in bytes (memo: of its UTF-8 text).
    qint64 BlobSize() const;
    bool Modified() const { return m_modified; }
    void LoadFromFile(const QString &fileName);
    void SaveToFile(const QString &fileName) const;
    int DataSize() const override { return 0; }

protected:
    TBlobField(TFieldType type, TComponent *owner);
    QString GetText(bool display) const override;
    QVariant Convert(const QVariant &value) const override;

private:
    friend class TBlobStream;
    bool m_modified = false;
};

class TMemoField : public TBlobField {
    LV_CLASS(TMemoField)

public:
    explicit TMemoField(TComponent *owner = nullptr) : TBlobField(ftMemo, owner) {}

protected:
    TMemoField(TFieldType type, TComponent *owner) : TBlobField(type, owner) {}
};

class TFmtMemoField : public TMemoField {
    LV_CLASS(TFmtMemoField)

public:
    explicit TFmtMemoField(TComponent *owner = nullptr) : TMemoField(ftFmtMemo, owner) {}
};

class TGraphicField : public TBlobField {
    LV_CLASS(TGraphicField)

public:
    explicit TGraphicField(TComponent *owner = nullptr) : TBlobField(ftGraphic, owner) {}
};

class TVariantField : public TField {
    LV_CLASS(TVariantField)

public:
    explicit TVariantField(TComponent *owner = nullptr);

protected:
    QVariant Convert(const QVariant &value) const override { return value; }
};

/// A field whose value is a nested table (ftDataSet). The nested rows are shown by a data set
/// whose DataSetField is this field; NestedDataSet() makes one of the parent's class on demand.
class TDataSetField : public TField {
    LV_CLASS(TDataSetField)

public:
    explicit TDataSetField(TComponent *owner = nullptr);
    ~TDataSetField() override;
    /// The data set over the nested rows (owned by this field when it made it).
    TDataSet *NestedDataSet();
    /// Called by a data set when it starts (or stops) showing this field's rows.
    void SetNestedDataSet(TDataSet *dataSet);
    bool IncludeObjectField() const { return false; }

protected:
    QString GetText(bool display) const override;
    QVariant Convert(const QVariant &value) const override;

private:
    TDataSet *m_nested = nullptr;
    TDataSet *m_ownedNested = nullptr;
};

/// Registers the field classes, TClientDataSet and TDataSource with the class registry, so
/// that component streams may construct them.
void RegisterDbClasses();

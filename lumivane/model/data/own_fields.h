#pragma once
// The program's own field classes. Most are calculated fields whose value comes from other
// fields of the same record: a script's value (TComputedField), a number read from another
// field (TNumCalcField), linked fields shown together (TMultiField), a list of fields joined
// into text (TFieldListField, TConcatField). The digest field is stored: it fills itself before
// a record is posted. Other fields are entered and shown by their display labels and stored by
// their field names, in hidden streamed values.

#include "lumivane/model/data/data_sets.h"
#include "platform/classes/collection.h"
#include "platform/db/fields.h"
#include "platform/rtl/variant.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class TFiler;

/// A calculated field whose value a script delivers through OnGetValue.
class TComputedField : public TVariantField {
    LV_CLASS(TComputedField)

public:
    using TGetValueEvent = std::function<void(TComponent *owner, TField *field, Variant &value)>;

    explicit TComputedField(TComponent *owner = nullptr);
    QString DisplayFormat() const { return m_displayFormat; }
    void SetDisplayFormat(const QString &value);
    /// Set by the calculated-field extension when it is loaded; not streamed.
    TGetValueEvent OnGetValue;

    /// OnGetValue's value (null without the hook).
    QVariant ComputeValue() const;

protected:
    QString GetText(bool display) const override;

private:
    QString m_displayFormat;
};

/// A calculated text field that shows a number taken from another field (its data field).
class TNumCalcField : public TStringField {
    LV_CLASS(TNumCalcField)

public:
    explicit TNumCalcField(TComponent *owner = nullptr);
    /// The data field by display label: setting a label stores that field's name (or the text
    /// itself when no field has the label); reading gives the field's label, else the name.
    QString DataField() const;
    void SetDataField(const QString &value);
    QString DataFieldName() const { return m_dataFieldName; }
    /// The data set's field of the stored name (null without one).
    virtual TField *BindDataField() const;
    /// The number of the data field; raises for a field that holds no number.
    virtual double GetValue() const;
    /// 0 for none or null; a calculated field's text as a number (0 when it is none); else the
    /// value as a number.
    static double NumericValueOf(const TField *field);
    /// The field has a data set with records.
    bool HasRows() const;
    void DefineProperties(TFiler *filer) override;

private:
    QString m_dataFieldName;
};

/// One linked field of a TMultiField: entered by display label, stored by field name ("DFN").
class TFieldLink : public TCollectionItem {
    LV_CLASS(TFieldLink)

public:
    explicit TFieldLink(TCollection *collection = nullptr);
    QString DataField() const;
    void SetDataField(const QString &value);
    QString DataFieldName() const { return m_dataFieldName; }
    /// The data set's field of the stored name (null when missing).
    TField *GetField() const;
    QString DisplayName() const override { return DataField(); }
    void Assign(TPersistent *source) override;
    void DefineProperties(TFiler *filer) override;

private:
    TDataSet *LinkDataSet() const;
    QString m_dataFieldName;
};

class TMultiField;

/// The links of a TMultiField.
class TDataFields : public TOwnedCollection {
    LV_CLASS(TDataFields)

public:
    explicit TDataFields(TMultiField *field = nullptr,
                         TClass itemClass = TFieldLink::StaticClassInfo());
    TMultiField *OwnerField() const { return m_field; }
    /// The data set of the owner field.
    TDataSet *LinkDataSet() const;
    TFieldLink *Links(int index) const { return static_cast<TFieldLink *>(Items(index)); }
    TFieldLink *AddLink(const QString &dataField);
    /// The labels of the visible fields that may be linked (every one but the owner field).
    QStringList GetCandidates() const;

protected:
    void Update(TCollectionItem *item) override;

private:
    TMultiField *m_field;
};

/// A calculated text field that shows several linked fields joined with blanks.
class TMultiField : public TStringField {
    LV_CLASS(TMultiField)

public:
    explicit TMultiField(TComponent *owner = nullptr);
    ~TMultiField() override;
    TDataFields *DataFields() const { return m_dataFields; }
    void SetDataFields(TDataFields *value);
    int LinkCount() const { return m_dataFields->Count(); }
    TFieldLink *Links(int index) const { return m_dataFields->Links(index); }
    TField *LinkedFields(int index) const { return Links(index)->GetField(); }
    /// Tells views that the linked fields changed.
    virtual void Relink();
    /// The linked fields' texts joined with blanks; null when every linked field is null.
    QVariant ComputeValue() const;

protected:
    /// Links of another item class (a descendant of TFieldLink).
    TMultiField(TComponent *owner, TClass linkClass);
    QString GetText(bool display) const override;

private:
    QString JoinedText() const;
    TDataFields *m_dataFields;
};

/// A text field over a ";"-list of other fields.
class TFieldListField : public TStringField {
    LV_CLASS(TFieldListField)

public:
    explicit TFieldListField(TComponent *owner = nullptr);
    QString FieldNames() const;
    void SetFieldNames(const QString &value);
    /// The data set's fields named in FieldNames (a missing name raises), without this field.
    QList<TField *> ResolveFields() const;
    /// Drops the names the data set does not have; true when none is left.
    bool PurgeFieldNames();
    /// The text made of the listed fields (here: their edit texts run together).
    virtual QString ComputeText() const;

protected:
    QString GetText(bool display) const override;

private:
    QString m_fieldNames;
};

/// The listed fields' texts joined with Delimiter (empty texts skipped).
class TConcatField : public TFieldListField {
    LV_CLASS(TConcatField)

public:
    explicit TConcatField(TComponent *owner = nullptr);
    QString Delimiter() const { return m_delimiter; }
    void SetDelimiter(const QString &value);
    QString ComputeText() const override;

private:
    bool IsDelimiterStored() const { return m_delimiter != QLatin1String(" "); }
    QString m_delimiter = QStringLiteral(" ");
};

enum THashKind : int { hshCRC32, hshXOR32, hshGUID };
LV_DECLARE_ENUM(THashKind);

/// A stored digest of the listed fields, written before each post (a GUID only once).
class TDigestField : public TFieldListField, public IAutoValueField {
    LV_CLASS(TDigestField)

public:
    explicit TDigestField(TComponent *owner = nullptr);
    THashKind HashKind() const { return m_hashKind; }
    void SetHashKind(THashKind value) { m_hashKind = value; }
    /// The listed fields' texts joined with ";" (empty texts skipped).
    QString ComputeText() const override;
    void SetInteractive(bool) override {}
    bool GetInteractive() const override { return false; }
    void UpdateValue(bool afterInsert) override;

private:
    THashKind m_hashKind = hshCRC32;
};

// ---- field kinds (how views show a field) ----
/// A field that draws itself: a gauge, bar code or diagram field (or a descendant).
bool IsDrawnField(const TField *field);
/// A BLOB field or a drawn field.
bool IsNonTextField(const TField *field);
/// A BLOB field of Paradox or dBASE OLE type.
bool IsOleField(const TField *field);
/// A picture: a graphic or typed binary BLOB field, or a drawn field.
bool IsGraphicField(const TField *field);

/// Gives the data set's calculated fields of the classes above their values (while the data
/// set calculates its fields).
void CalculateOwnFields(TDataSet *dataSet);

/// The conventions the own field classes share.
namespace own_fields {
/// The stored field name for a text entered as a display label (the text itself when no field
/// of the data set has that label).
QString NameForLabel(TDataSet *dataSet, const QString &label);
/// The display label of the field of that name, else the name.
QString LabelForName(const TDataSet *dataSet, const QString &name);
/// The component is being read.
bool Loading(const TComponent *component);
/// Views of the field's data set hear that a setting changed (not while it is being read).
void NotifyChange(TField *field, bool layoutChanged);
/// A hidden string value written when set, or when it differs from the ancestor's.
void DefineName(TFiler *filer, const QString &name, QString &value, const QString *ancestor);
} // namespace own_fields

/// Registers the own field classes for reading streams.
void RegisterOwnFieldClasses();

#pragma once
// Bulk field correction: for a data set, field correctors, each with a small script of
// correction methods (trim, change case, replace by pairs, replace date or time parts, fill,
// number, erase) applied to the field's value record by record. Whoever walks the records
// calls Prepare once and CorrectRecord for each record.

#include "lumivane/foundation/kestromtyp.h"
#include "platform/classes/collection.h"
#include "platform/db/field_types.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/variant.h"

#include <memory>

class TDataSet;
class TField;
class TFieldCorrector;

// One correction step of a field's script.
class TCorrMethod : public TCollectionItem {
    LV_CLASS(TCorrMethod)

public:
    explicit TCorrMethod(TCollection *collection) : TCollectionItem(collection) {}
    // The field corrector whose script holds this method.
    TFieldCorrector *Corrector() const;
    // Before a walk.
    virtual void Init() {}
    // Apply when CanApply.
    virtual void Execute();
    virtual void Apply() {}
    // By default: the working value's text is not empty.
    virtual bool CanApply() const;

protected:
    QString Text() const;
    void SetText(const QString &text);
};

// A method's script.
class TCorrScript : public TCollection {
    LV_CLASS(TCorrScript)

public:
    explicit TCorrScript(TFieldCorrector *owner = nullptr);
    TCorrMethod *Method(int index) const { return static_cast<TCorrMethod *>(Items(index)); }
    TFieldCorrector *Corrector() const { return m_owner; }

protected:
    TPersistent *GetOwner() const override;

private:
    TFieldCorrector *m_owner;
};

// The correction of one field.
class TFieldCorrector : public TCollectionItem {
    LV_CLASS(TFieldCorrector)

public:
    explicit TFieldCorrector(TCollection *collection);
    ~TFieldCorrector() override;

    QString DataField() const { return m_dataField; }
    void SetDataField(const QString &value) { m_dataField = value; }
    TCorrScript *Script() const { return m_script.get(); }
    void SetScript(TCorrScript *value) { m_script->Assign(value); }
    void Assign(TPersistent *source) override;
    QString DisplayName() const override { return m_dataField; }

    TField *Field() const { return m_field; }
    void SetField(TField *field) { m_field = field; }
    // The value the methods work on.
    Variant &Work() { return m_work; }
    // Empty for an empty, null or unassigned value and for an empty string.
    QString WorkText() const;
    void SetWorkText(const QString &text) { m_work = Variant(text); }

    // Runs the script on the field's value; true when the field was changed.
    virtual bool CorrectField();

protected:
    // Stores the working value (not empty) into the field.
    virtual void StoreWork();
    // Whether the working value differs from the field's value.
    virtual bool WorkDiffers() const;

private:
    QString m_dataField;
    std::unique_ptr<TCorrScript> m_script;
    TField *m_field = nullptr;
    Variant m_work;
};

// Correction of a date, time or date-time field: stores the value as a date-time.
class TDateTimeCorrector : public TFieldCorrector {
    LV_CLASS(TDateTimeCorrector)

public:
    explicit TDateTimeCorrector(TCollection *collection) : TFieldCorrector(collection) {}

protected:
    void StoreWork() override;
    bool WorkDiffers() const override;
};

// Correction of a float field.
class TFloatCorrector : public TFieldCorrector {
    LV_CLASS(TFloatCorrector)

public:
    explicit TFloatCorrector(TCollection *collection) : TFieldCorrector(collection) {}
};

// The correctors of a data set.
class TDataCorrector : public TCollection {
    LV_CLASS(TDataCorrector)

public:
    TDataCorrector();

    TDataSet *DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet *value) { m_dataSet = value; }
    TTraversal Traversal() const { return m_traversal; }
    void SetTraversal(TTraversal value) { m_traversal = value; }
    bool Interactive() const { return m_interactive; }
    void SetInteractive(bool value) { m_interactive = value; }
    TDirection Direction() const { return m_direction; }
    void SetDirection(TDirection value) { m_direction = value; }
    // Set when a record was changed.
    bool Changed() const { return m_changed; }
    void SetChanged(bool value) { m_changed = value; }

    TFieldCorrector *Corrector(int index) const
    {
        return static_cast<TFieldCorrector *>(Items(index));
    }
    // A corrector of the kind for the field type.
    TFieldCorrector *AddCorrector(const QString &fieldName, TFieldType fieldType);
    // The first corrector of exactly that field name, or null.
    TFieldCorrector *FindCorrector(const QString &fieldName) const;
    // Binds each corrector to its field (EDatabaseError for a missing one) and runs Init of
    // every method.
    void Prepare();
    // Corrects the current record and posts it; cancels the record when anything raises.
    void CorrectRecord();

private:
    TDataSet *m_dataSet = nullptr;
    TTraversal m_traversal = trEntireScope;
    bool m_interactive = false;
    TDirection m_direction = dirForward;
    bool m_changed = false;
};

// Creates a method of a correction class by name in the script; EClassNotFound for any other.
TCorrMethod *AddCorrMethodByName(TCorrScript *script, const QString &className);
// The names of the correction classes, in their order.
QStringList CorrMethodClassNames();

// ---- the methods --------------------------------------------------------------------------

#define LV_CORR_METHOD(C, Base)                                                                    \
    class C : public Base {                                                                        \
        LV_CLASS(C)                                                                                \
                                                                                                   \
    public:                                                                                        \
        explicit C(TCollection *collection) : Base(collection) {}                                  \
        void Apply() override;                                                                     \
    }

LV_CORR_METHOD(TStrTrimLeft, TCorrMethod);
LV_CORR_METHOD(TStrTrimRight, TCorrMethod);
LV_CORR_METHOD(TStrTrim, TCorrMethod);
LV_CORR_METHOD(TShrinkSpaces, TCorrMethod);
LV_CORR_METHOD(TStrUpperCase, TCorrMethod);
LV_CORR_METHOD(TStrLowerCase, TCorrMethod);
LV_CORR_METHOD(TFirstUpper, TCorrMethod);
LV_CORR_METHOD(TEachFirstUpper, TCorrMethod);
LV_CORR_METHOD(TEraseField, TCorrMethod);

// Methods driven by "name=value" pairs.
class TStrReplace : public TCorrMethod {
    LV_CLASS(TStrReplace)

public:
    explicit TStrReplace(TCollection *collection);
    ~TStrReplace() override;
    TStrings *Substs() const { return m_substs.get(); }
    void SetSubsts(TStrings *value) { m_substs->Assign(*value); }
    bool CanApply() const override;
    void Apply() override;
    void Assign(TPersistent *source) override;

protected:
    // One pair on the text.
    virtual QString Replace(const QString &text, const QString &name, const QString &value)
    {
        Q_UNUSED(name);
        Q_UNUSED(value);
        return text;
    }

private:
    std::unique_ptr<TStringList> m_substs;
};

#define LV_CORR_REPLACE(C)                                                                         \
    class C : public TStrReplace {                                                                 \
        LV_CLASS(C)                                                                                \
                                                                                                   \
    public:                                                                                        \
        explicit C(TCollection *collection) : TStrReplace(collection) {}                           \
                                                                                                   \
    protected:                                                                                     \
        QString Replace(const QString &text, const QString &name, const QString &value) override;  \
    }

LV_CORR_REPLACE(TReplaceEnd);
LV_CORR_REPLACE(TCSReplace);
LV_CORR_REPLACE(TCIReplaceValue);
LV_CORR_REPLACE(TCIReplace);
LV_CORR_REPLACE(TWCSReplace);
LV_CORR_REPLACE(TWCIReplace);
LV_CORR_REPLACE(TNumReplace);
LV_CORR_REPLACE(TPartNumReplace);

// Methods on one part of a date-time value.
class TDateTimeMethod : public TStrReplace {
    LV_CLASS(TDateTimeMethod)

public:
    explicit TDateTimeMethod(TCollection *collection) : TStrReplace(collection) {}
    void Apply() override;

protected:
    struct TParts {
        int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MSec = 0;
    };
    // Changes the parts when the pair matches.
    virtual void ReplacePart(TParts &parts, const QString &name, const QString &value) = 0;
};

#define LV_CORR_DATE(C)                                                                            \
    class C : public TDateTimeMethod {                                                             \
        LV_CLASS(C)                                                                                \
                                                                                                   \
    public:                                                                                        \
        explicit C(TCollection *collection) : TDateTimeMethod(collection) {}                       \
                                                                                                   \
    protected:                                                                                     \
        void ReplacePart(TParts &parts, const QString &name, const QString &value) override;       \
    }

LV_CORR_DATE(TReplaceDate);
LV_CORR_DATE(TReplaceYear);
LV_CORR_DATE(TReplaceMonth);
LV_CORR_DATE(TReplaceDay);
LV_CORR_DATE(TReplaceHour);
LV_CORR_DATE(TReplaceMin);
LV_CORR_DATE(TReplaceSec);

// Numbers the records: StartValue, StartValue + Step ...
class TAutoIncFill : public TCorrMethod {
    LV_CLASS(TAutoIncFill)

public:
    explicit TAutoIncFill(TCollection *collection) : TCorrMethod(collection) {}
    int StartValue() const { return m_startValue; }
    void SetStartValue(int value) { m_startValue = value; }
    int Step() const { return m_step; }
    void SetStep(int value) { m_step = value; }
    void Init() override { m_counter = m_startValue - m_step; }
    bool CanApply() const override { return true; }
    void Apply() override;
    void Assign(TPersistent *source) override;

private:
    int m_startValue = 1;
    int m_step = 1;
    int m_counter = 0;
};

// Methods that write a fixed Value.
class TFillMethod : public TCorrMethod {
    LV_CLASS(TFillMethod)

public:
    explicit TFillMethod(TCollection *collection) : TCorrMethod(collection) {}
    QString Value() const { return m_value; }
    void SetValue(const QString &value) { m_value = value; }
    bool CanApply() const override { return !m_value.isEmpty(); }
    void Apply() override { SetText(m_value); }
    void Assign(TPersistent *source) override;

private:
    QString m_value;
};

// Fills empty values.
class TFillNull : public TFillMethod {
    LV_CLASS(TFillNull)

public:
    explicit TFillNull(TCollection *collection) : TFillMethod(collection) {}
    bool CanApply() const override { return Text().isEmpty() && !Value().isEmpty(); }
};

// Overwrites values that are not empty.
class TFillNoneNull : public TFillMethod {
    LV_CLASS(TFillNoneNull)

public:
    explicit TFillNoneNull(TCollection *collection) : TFillMethod(collection) {}
    bool CanApply() const override { return !Text().isEmpty() && !Value().isEmpty(); }
};

#undef LV_CORR_METHOD
#undef LV_CORR_REPLACE
#undef LV_CORR_DATE

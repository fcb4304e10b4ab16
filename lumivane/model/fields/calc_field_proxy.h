#pragma once
// The extension of a computed field: the field's value is the result of the extension's
// OnGetText task for the record at hand.

#include "lumivane/model/fields/field_ext.h"

class TComponent;

class TCalcFieldProxy : public TFieldExt {
    LV_CLASS(TCalcFieldProxy)

public:
    explicit TCalcFieldProxy(TComponent *owner) : TFieldExt(owner) {}
    /// Lets go of the field's value hook.
    ~TCalcFieldProxy() override;
    /// Unhooks the old field.
    void SetField(TField *field) override;
    /// Points the computed field's value hook at ComputeValue.
    void Loaded() override;
    /// Null without an OnGetText task or on an empty data set; otherwise the task runs with the
    /// sender and its result is the value. A task that raises is suspended and the error passes
    /// on; a suspended task gives null.
    void ComputeValue(TObject *sender, Variant &value);

private:
    void Unhook();
};

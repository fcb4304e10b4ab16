// The extension of a computed field.

#include "lumivane/model/fields/calc_field_proxy.h"

#include "lumivane/model/data/own_fields.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/db/dataset.h"

LV_PUBLISHED(TCalcFieldProxy, TFieldExt) {}

TCalcFieldProxy::~TCalcFieldProxy()
{
    Unhook();
}

void TCalcFieldProxy::Unhook()
{
    // The hook calls into this extension: it goes with it.
    if (auto *field = dynamic_cast<TComputedField *>(Field())) field->OnGetValue = nullptr;
}

void TCalcFieldProxy::SetField(TField *field)
{
    if (field != Field()) Unhook();
    TFieldExt::SetField(field);
}

void TCalcFieldProxy::Loaded()
{
    TFieldExt::Loaded();
    if (auto *field = dynamic_cast<TComputedField *>(Field()))
        field->OnGetValue = [this](TComponent *sender, TField *, Variant &value) {
            ComputeValue(sender, value);
        };
}

void TCalcFieldProxy::ComputeValue(TObject *sender, Variant &value)
{
    value = Variant::Null();
    TProTask *task = Task(fteOnGetText);
    TDataSet *dataSet = Field() ? Field()->DataSet() : nullptr;
    if (!task || !dataSet || dataSet->IsEmpty()) return;
    RunTextTask(sender, task);
    value = task->ResultValue();
}

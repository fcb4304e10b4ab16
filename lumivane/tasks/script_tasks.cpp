/*
 * Runs a task's script inside a data context, and can first load that script from a field of the
 * current record. TDynamicTask swaps in the field's text, then follows TTask's path. It holds the
 * field by name, while its property speaks in display labels.
 */
#include "lumivane/tasks/script_tasks.h"

#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

LV_PUBLISHED(TTask, TProTask) {}

LV_PUBLISHED(TDynamicTask, TTask)
{
    c.Prop("ScriptFieldName", &Self::ScriptFieldName, &Self::SetScriptFieldName)
        .As("TMemoFieldName")
        .Stored(false);
}

void TTask::Perform()
{
    StartDataContext();
    // Set before the run, so a result set during the run is not overwritten here.
    SetRunResult(1);
    TProTask::Perform();
    EndDataContext();
}

QString TDynamicTask::ScriptFieldName() const
{
    if (TDataSet *dataSet = GetDataSet())
        if (TField *field = dataSet->FindField(m_fieldName)) return field->DisplayLabel();
    return m_fieldName;
}

void TDynamicTask::SetScriptFieldName(const QString &value)
{
    if (TDataSet *dataSet = GetDataSet(); dataSet && !IsStreaming()) {
        for (int i = 0; i < dataSet->FieldCount(); ++i) {
            TField *field = dataSet->Fields().Fields(i);
            if (field->DisplayLabel().compare(value, Qt::CaseInsensitive) == 0) {
                m_fieldName = field->FieldName();
                return;
            }
        }
    }
    m_fieldName = value;
}

void TDynamicTask::DefineProperties(TFiler *filer)
{
    TTask::DefineProperties(filer);
    auto *ancestor = dynamic_cast<TDynamicTask *>(filer->Ancestor());
    // With an ancestor the name is written when the two differ, without one when it is not empty.
    const bool hasData = ancestor ? ancestor->m_fieldName != m_fieldName : !m_fieldName.isEmpty();
    filer->DefineProperty(
        QStringLiteral("SCRFN"), [this](TReader *reader) { m_fieldName = reader->ReadString(); },
        [this](TWriter *writer) { writer->WriteString(m_fieldName); }, hasData);
}

void TDynamicTask::Perform()
{
    // With no such field the task keeps the script it already has.
    if (TField *field = FindField(m_fieldName)) Script()->SetText(field->AsString());
    TTask::Perform();
}

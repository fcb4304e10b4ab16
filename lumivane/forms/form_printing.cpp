#include "lumivane/forms/form_printing.h"

#include "lumivane/foundation/str_utils.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

void ListRecordAsText(TDataSet *dataSet, QStringList &lines, const QStringList &names)
{
    if (!dataSet || !dataSet->Active()) return;
    QList<TField *> fields;
    if (!names.isEmpty()) {
        for (const QString &name : names)
            if (TField *field = dataSet->FindField(name)) fields << field;
    } else {
        for (TField *field : dataSet->Fields())
            if (field->Visible()) fields << field;
    }
    for (TField *field : fields) {
        QString value;
        if (field->IsBlob()) {
            if (!dynamic_cast<TMemoField *>(field)) continue;
            value = EllipsizeText(field->AsString(), 64).trimmed();
        } else {
            value = field->DisplayText();
        }
        lines << QStringLiteral("\t%1 = %2").arg(field->DisplayLabel(), value);
    }
}

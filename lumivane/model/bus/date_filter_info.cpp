/*
 * Turns a chosen filter name and a field label into filter text. Setting the filter name reads the
 * template from the configuration at once and keeps it, so GetFilterText works later on that
 * stored copy. The data set is only borrowed: it serves to translate the label into a field name,
 * and the pointer is dropped when the data set is freed first.
 */
#include "lumivane/model/bus/date_filter_info.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/model/bus/config_man.h"
#include "lumivane/model/data/data_set_utils.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/format.h"
#include "platform/rtl/strings.h"

LV_PUBLISHED(TDTFilterInfo, TComponent)
{
    c.Prop("DataSet", &Self::DataSet, &Self::SetDataSet);
    c.Prop("Title", &Self::Title, &Self::SetTitle);
    c.Prop("FieldName", &Self::FieldName, &Self::SetFieldName).As("TTSFieldName");
    c.Prop("FilterName", &Self::FilterName, &Self::SetFilterName).As("THelperString");
    c.Method("GetFilterNameItems", &Self::GetFilterNameItems);
}

TDTFilterInfo::TDTFilterInfo(TComponent *owner) : TComponent(owner) {}

TDTFilterInfo::~TDTFilterInfo()
{
    // Going through the setter withdraws the free notification, so a data set that outlives this
    // object no longer refers to it.
    SetDataSet(nullptr);
}

QString TDTFilterInfo::FilterTablePath()
{
    return AppendUILanguage(QStringLiteral("Strings,Filters,DateTime"));
}

void TDTFilterInfo::SetDataSet(TDataSet *value)
{
    if (value == m_dataSet) return;
    if (m_dataSet) m_dataSet->RemoveFreeNotification(this);
    m_dataSet = value;
    if (m_dataSet) m_dataSet->FreeNotification(this);
}

void TDTFilterInfo::Notification(TComponent *component, TOperation operation)
{
    TComponent::Notification(component, operation);
    // Other components report here too, hence the comparison. The pointer is cleared directly
    // because the setter would call into a data set that is already being destroyed.
    if (operation == opRemove && component == m_dataSet) m_dataSet = nullptr;
}

void TDTFilterInfo::SetFilterName(const QString &value)
{
    // Setting the same name again does no second lookup; the template stays as the first lookup
    // left it.
    if (value == m_filterName) return;
    m_filterName = value;
    if (value.isEmpty())
        m_template.clear();
    else
        m_template =
            ConfigMan ? ConfigMan->ReadValue(value, FilterTablePath(), QString()) : QString();
}

QString TDTFilterInfo::GetFilterText() const
{
    if (m_fieldName.isEmpty()) return m_template;
    const TField *field = FieldByLabel(m_dataSet, m_fieldName);
    QString name = field ? field->FieldName() : m_fieldName;
    // The templates hold the name inside a quoted text of their script.
    name.replace(QLatin1Char('\''), QLatin1String("''"));
    // A field named O'Key has become O''Key by now, and both placeholders receive that form.
    return Format(m_template, {name, name});
}

void TDTFilterInfo::GetFilterNameItems(TStrings *list)
{
    if (ConfigMan) ConfigMan->ReadNames(FilterTablePath(), *list);
}

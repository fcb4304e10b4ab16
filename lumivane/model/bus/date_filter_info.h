#pragma once
// A date filter of a data node: the title of the folder it makes, the date field it looks at
// (by its display label) and the name of a filter template from the configuration's date
// filter table of the user's language. The template is a script whose result is the filter
// text; "%s" stands for the field's name, twice.

#include "platform/classes/component.h"

#include <QString>

class TDataSet;
class TStrings;

class TDTFilterInfo : public TComponent {
    LV_CLASS(TDTFilterInfo)

public:
    explicit TDTFilterInfo(TComponent *owner = nullptr);
    ~TDTFilterInfo() override;

    /// The data set whose date-time fields the field row offers; followed until it is freed.
    TDataSet *DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet *value);
    QString Title() const { return m_title; }
    void SetTitle(const QString &value) { m_title = value; }
    /// The display label of a date-time field of the data set.
    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString &value) { m_fieldName = value; }
    QString FilterName() const { return m_filterName; }
    /// A changed name looks its template up in the date filter table (an unknown name finds
    /// none); an empty name clears the template.
    void SetFilterName(const QString &value);
    /// The template found for FilterName.
    QString Template() const { return m_template; }

    /// The template with the name of the field labelled FieldName (any case) put in for both
    /// of its two "%s"; the template itself without a FieldName. A label no field has is taken
    /// as the field's name. The name stands inside quoted script text, so its quotes are
    /// doubled. Raises EConvertError for a template whose placeholders are not two texts.
    QString GetFilterText() const;

    /// The names of the date filter table, offered by the FilterName row.
    void GetFilterNameItems(TStrings *list);

    /// The configuration path of the date filter table of the user's language.
    static QString FilterTablePath();

protected:
    void Notification(TComponent *component, TOperation operation) override;

private:
    TDataSet *m_dataSet = nullptr;
    QString m_title;
    QString m_fieldName;
    QString m_filterName;
    QString m_template;
};

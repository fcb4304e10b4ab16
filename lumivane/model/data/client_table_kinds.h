#pragma once
// Client tables made for one job: the distinct values of one field (the value lists of editors
// over client tables), and the table that carries copied rows with their field labels.

#include "lumivane/model/data/client_table.h"

#include <QList>
#include <QStringList>

class TField;
class TStrings;
class TStringList;

/// The texts of the field in every record, first to last (controls disabled meanwhile), sorted
/// with regard to case. An inactive data set gives none.
QStringList GetSortedFieldValues(TDataSet *dataSet, TField *field);

/// An in-memory table of one field that lists each distinct text of a source field once, in
/// case-sensitive sorted order, whenever it is opened. Only a client data set source yields
/// rows (they are read through a cursor clone, so the source's current record stays as it
/// is); the distinct values of database tables come from a distinct query instead.
class TDistinctTable : public TClientTable {
    LV_CLASS(TDistinctTable)

public:
    explicit TDistinctTable(TComponent *owner = nullptr);
    /// A table over a writable copy of sourceField, made open and filled.
    static TDistinctTable *CreateForField(TComponent *owner, TField *sourceField);

    TField *SourceField() const { return m_sourceField; }
    /// The table's own field, the copy of the source field.
    TField *DistinctField() const { return m_field; }
    /// A nested client table source is empty without records; any other when it is empty.
    bool IsSourceEmpty() const;

protected:
    void DoAfterOpen() override;

private:
    void Fill();

    TField *m_sourceField = nullptr;
    TField *m_field = nullptr;
};

/// The table that carries copied rows: its Labels ("FieldName=DisplayLabel" lines) and Count
/// travel with it when it is streamed.
class TDataSetInfo : public TClientTable {
    LV_CLASS(TDataSetInfo)

public:
    explicit TDataSetInfo(TComponent *owner = nullptr);
    ~TDataSetInfo() override;

    TStrings *Labels() const;
    void SetLabels(TStrings *value);
    int Count() const { return m_count; }
    void SetCount(int value) { m_count = value; }
    /// Count := the record count.
    void UpdateCount();

private:
    TStringList *m_labels;
    int m_count = 0;
};

/// A new TDataSetInfo (no owner) with one field definition per listed field of dataSet, over
/// the buffer file, open, not logging changes. Freed again when making it fails.
TDataSetInfo *CreateDataSetInfo(TDataSet *dataSet, const QList<TField *> &fields);

/// Registers the table classes above for reading streams.
void RegisterClientTableKinds();

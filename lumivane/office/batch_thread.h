#pragma once
// The worker base of exports, reports, statistics and corrections over a data set: the thread
// walks a working copy of the caller's data set (so the caller's grid keeps its position), with
// an extra filter, the caller's marked rows, a check that the copy is still on the caller's
// record, companion copies of other data sets and default values for appended target records.

#include "lumivane/foundation/iter_thread.h"
#include "lumivane/foundation/kestromtyp.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/variant.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

class TDataSet;
class TDataSource;
class TField;
class TMySelector;

LV_DECLARE_EXCEPTION(EDataSetSyncErr, Exception);

/// Message: the working copy is not on the record the caller's data set shows.
inline constexpr int kMsgDataSetOutOfSync = 50106;

/// A default for a field of an appended record: a default kind (not prmNone), else `Value`.
struct TDefVal {
    TDefaultParam Kind = prmNone;
    TField *Target = nullptr;
    QVariant Value;
};

/// A source field copied into a target field.
struct TFieldPair {
    TField *Source = nullptr;
    TField *Target = nullptr;
};

class TBatchThread : public TIterThread {
    Q_OBJECT

public:
    /// Made suspended (normal priority, freed when it ends); prepares the working copy. Without
    /// a data set but with info line 1, the data set of the file named there is opened and is
    /// both source and working copy.
    TBatchThread(TDataSet *dataSet, const QString &caption, const QString &info1,
                 const QString &info2, const QString &filter);
    ~TBatchThread() override;

    TDataSet *Source() const { return m_source; }
    TDataSet *WorkingCopy() const { return m_copy; }
    QList<TField *> &FieldList() { return m_fields; }
    QString Filter() const { return m_filter; }
    std::vector<TDefVal> &FirstDefaults() { return m_defaults1; }
    std::vector<TDefVal> &SecondDefaults() { return m_defaults2; }
    QString KeyFieldNames() const { return m_keyNames; }

    /// Adds the thread's filter to the working copy's own ("Kind=1 and (Qty>0)") and opens it.
    void OpenWorkingSet();
    /// Remembers the key of the source's current record (nothing when the copy is the source).
    void RememberPosition();
    /// Positions `dataSet` (null: nothing to check) on the remembered record; raises
    /// EDataSetSyncErr (50106) when it is not there.
    void CheckInSync(TDataSet *dataSet);
    /// A row walker over the working copy: the selection's rows (null: all), one or two passes.
    void AttachIterator(TMySelector *selection, bool twoPass);
    /// For every master-detail link of `dataSet`: a default of the copy's detail field with the
    /// master field's current value.
    static void CollectLinkDefaults(TDataSet *dataSet, TDataSet *copy, std::vector<TDefVal> &list);
    /// An opened working copy of another data set (named `name` when given); a detail of the
    /// source follows the working copy instead. The caller owns it.
    TDataSet *OpenCompanion(TDataSet *dataSet, const QString &name);
    /// The copy's fields for the source's fields in order: without invisible fields (unless
    /// allFields), BLOBs other than memos (unless withBlobs), glyph fields and fields the copy
    /// lacks. The listed fields take over the source fields' text and compute handlers.
    static QList<TField *> BuildFieldList(TDataSet *source, TDataSet *copy, bool allFields,
                                          bool withBlobs);
    static void ApplyDefault(const TDefVal &def);
    /// A null or empty source clears the target; a large-integer target takes a 64-bit integer.
    static void CopyMappedField(const TFieldPair &pair);
    /// The value a mapped field copies (null: the target is cleared).
    static void AssignMappedValue(TField *target, const QVariant &value);

protected:
    int GetItemCount() override;
    void AfterIterate() override;

private:
    void PrepareWorkingSet();

    TDataSet *m_copy = nullptr;
    std::unique_ptr<TDataSet> m_ownedCopy;
    TDataSet *m_source = nullptr;
    QList<TField *> m_fields;
    std::vector<TDefVal> m_defaults1;
    std::vector<TDefVal> m_defaults2;
    QString m_keyNames;
    QVariant m_keyValues;
    QString m_filter;
    std::unique_ptr<TDataSource> m_dataSource;
};

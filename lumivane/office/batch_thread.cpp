/*
 * Gives a worker thread its own view of the caller's data. The constructor makes the working copy,
 * OpenWorkingSet filters and opens it, RememberPosition takes the key of the source's record, and
 * AttachIterator builds the walker that calls ItemDone for the rows. The copy has to be open
 * before AttachIterator, since an inverted selection is worked out by walking it. The static
 * helpers touch no thread state and pair fields of two data sets by name or by position in a list.
 */
#include "lumivane/office/batch_thread.h"

#include "lumivane/foundation/guid_util.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/data/data_set_clone.h"
#include "lumivane/model/data/data_set_utils.h"
#include "lumivane/model/data/drawn_fields.h"
#include "lumivane/model/data/engine_access.h"
#include "lumivane/model/nodes/row_selector.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QStringList>

TBatchThread::TBatchThread(TDataSet *dataSet, const QString &caption, const QString &info1,
                           const QString &info2, const QString &filter)
    : TIterThread(3), m_source(dataSet), m_filter(filter)
{
    SetFreeOnTerminate(true);
    SetCaption(caption);
    SetInfo1(info1);
    SetInfo2(info2);
    PrepareWorkingSet();
}

TBatchThread::~TBatchThread()
{
    // The walker refers to the copy: it goes first.
    SetIterator(nullptr);
    // The data source points at the copy, so it is released while the copy still exists.
    m_dataSource.reset();
    m_ownedCopy.reset();
}

void TBatchThread::PrepareWorkingSet()
{
    if (m_source) {
        m_ownedCopy.reset(CloneDataSet(m_source, nullptr, true, false));
    } else if (!Info1().isEmpty()) {
        m_ownedCopy.reset(CreateDataSetForFile(nullptr, Info1()));
        // Source and copy become the same object here, which RememberPosition and CheckInSync
        // recognise by comparing pointers. With neither a data set nor a file name both stay null,
        // and OpenWorkingSet does nothing.
        m_source = m_ownedCopy.get();
    }
    m_copy = m_ownedCopy.get();
}

void TBatchThread::OpenWorkingSet()
{
    if (!m_copy) return;
    if (!m_filter.isEmpty()) {
        QString text = m_copy->Filter();
        // The parentheses keep the added filter one condition: "Qty>0 or Urgent=1" added to
        // "Kind=1" must not let rows of another kind through.
        AppendAnd(text, u'(' + m_filter + u')');
        m_copy->SetFilter(text);
        m_copy->SetFiltered(true);
    }
    m_copy->Open();
}

void TBatchThread::RememberPosition()
{
    m_keyNames.clear();
    m_keyValues.clear();
    // A copy that is its own source cannot drift from it, so the key stays empty.
    if (m_copy != m_source && m_source && m_source->Active())
        GetRecordKey(m_source, m_keyNames, m_keyValues);
}

void TBatchThread::CheckInSync(TDataSet *dataSet)
{
    // An empty data set and the source itself pass unchecked. Any other one needs a remembered
    // key: without it Locate is skipped and the exception follows.
    if (!dataSet || dataSet == m_source || dataSet->IsEmpty()) return;
    if (!m_keyNames.isEmpty() &&
        dataSet->Locate(m_keyNames, m_keyValues, TLocateOptions{loCaseInsensitive}))
        return;
    throw EDataSetSyncErr(GetPrompter()->FormatMessage({kMsgDataSetOutOfSync}));
}

int TBatchThread::GetItemCount()
{
    // The walker's total comes first, because a selection can make it smaller than the record
    // count of the copy.
    if (Iterator()) return Iterator()->ProgressTotal();
    return m_copy && m_copy->Active() ? m_copy->RecordCount() : 0;
}

void TBatchThread::AttachIterator(TMySelector *selection, bool twoPass)
{
    QList<QByteArray> keys;
    if (selection && selection->Count() > 0) {
        if (!selection->Inverted()) {
            // A plain selection already holds its keys, so the copy is not moved. A null selection
            // or one with a count of zero leaves the list empty.
            keys = selection->KeyList();
        } else if (m_copy) {
            // The list names the rows left out: the walk gets the others.
            const TBookmark kept = m_copy->GetBookmark();
            for (m_copy->First(); !m_copy->Eof(); m_copy->Next()) {
                const QByteArray key = m_copy->GetBookmark();
                if (!selection->IsSelected(key)) continue;
                keys << key;
            }
            if (!kept.isEmpty() && m_copy->BookmarkValid(kept)) m_copy->GotoBookmark(kept);
        }
    }
    // The lambda calls the virtual ItemDone, so each derived document gets the row. It holds a
    // bare pointer to the thread, another reason for the destructor to drop the walker first.
    auto iterator = std::make_unique<TDBIterator>(m_copy, keys, twoPass, [this] { ItemDone(); });
    SetIterator(std::move(iterator));
}

void TBatchThread::CollectLinkDefaults(TDataSet *dataSet, TDataSet *copy,
                                       std::vector<TDefVal> &list)
{
    if (!dataSet || !copy || !dataSet->MasterSource()) return;
    TDataSet *master = dataSet->MasterSource()->DataSet();
    if (!master) return;
    const QStringList masterNames = dataSet->MasterFields().split(u';', Qt::SkipEmptyParts);
    const QStringList detailNames = dataSet->IndexFieldNames().split(u';', Qt::SkipEmptyParts);
    // Names pair up by position and the shorter list ends the loop: "Id;Kind" against "OrderId"
    // gives one default, OrderId from Id. The value is read now, so later moves of the master do
    // not change it.
    for (int i = 0; i < masterNames.size() && i < detailNames.size(); ++i) {
        TField *masterField = master->FindField(masterNames.at(i).trimmed());
        TField *target = copy->FindField(detailNames.at(i).trimmed());
        if (!masterField || !target) continue;
        list.push_back({prmNone, target, masterField->Value()});
    }
}

TDataSet *TBatchThread::OpenCompanion(TDataSet *dataSet, const QString &name)
{
    std::unique_ptr<TDataSet> copy(CloneDataSet(dataSet, nullptr, true, false));
    if (!copy) return nullptr;
    if (!name.isEmpty()) copy->SetName(name);
    if (dataSet->MasterSource() && dataSet->MasterSource()->DataSet() == m_source && m_copy) {
        // One data source over the working copy serves all linked companions. It belongs to the
        // thread, so a companion linked to it depends on the thread staying alive.
        if (!m_dataSource) {
            m_dataSource = std::make_unique<TDataSource>(nullptr);
            m_dataSource->SetDataSet(m_copy);
        }
        // The clone's own filter is dropped so that the master link alone picks the rows.
        copy->SetFilter(QString());
        copy->SetFiltered(false);
        copy->SetMasterFields(dataSet->MasterFields());
        copy->SetMasterSource(m_dataSource.get());
    }
    if (!copy->Active()) copy->Open();
    return copy.release();
}

QList<TField *> TBatchThread::BuildFieldList(TDataSet *source, TDataSet *copy, bool allFields,
                                             bool withBlobs)
{
    QList<TField *> list;
    if (!source || !copy) return list;
    for (int i = 0; i < source->FieldCount(); ++i) {
        TField *field = source->Fields()[i];
        if (!field->Visible() && !allFields) continue;
        if (field->IsBlob() && !IsMemoField(field) && !withBlobs) continue;
        if (dynamic_cast<TGlyphField *>(field)) continue;
        TField *target = copy->FindField(field->FieldName());
        if (!target) continue;
        list << target;
        // When both data sets are the same object the handlers are already in place. A compute
        // handler the copy already has is kept.
        if (target != field) {
            target->OnGetText = field->OnGetText;
            target->OnSetText = field->OnSetText;
            if (source->OnCalcFields && !copy->OnCalcFields)
                copy->OnCalcFields = source->OnCalcFields;
        }
    }
    return list;
}

void TBatchThread::ApplyDefault(const TDefVal &def)
{
    if (!def.Target) return;
    // A default kind wins over Value, which is read only for prmNone, the kind CollectLinkDefaults
    // stores.
    if (def.Kind != prmNone)
        def.Target->SetAsVariant(DefaultParamValue(def.Kind));
    else
        def.Target->SetValue(def.Value);
}

void TBatchThread::CopyMappedField(const TFieldPair &pair)
{
    if (!pair.Source || !pair.Target) return;
    AssignMappedValue(pair.Target, pair.Source->IsNull() ? QVariant() : pair.Source->Value());
}

void TBatchThread::AssignMappedValue(TField *target, const QVariant &value)
{
    if (!target) return;
    // Only null and the empty string clear the target; 0 and false are stored as values.
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty()))
        target->Clear();
    else if (target->DataType() == ftLargeint)
        target->SetAsLargeInt(value.toLongLong());
    else
        target->SetValue(value);
}

void TBatchThread::AfterIterate()
{
    TIterThread::AfterIterate();
}

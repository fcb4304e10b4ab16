/*
 * Copies mapped field values into docket and archive records while a report runs. RecordProduced
 * appends its docket row at once but only remembers the archive values, replacing those of the
 * call before. DocumentSaved writes them later, so it has to follow the records of its document.
 */
#include "lumivane/office/report_records.h"

#include "lumivane/office/batch_thread.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

namespace {

/// The target=source lines of a field map.
QList<QPair<QString, QString>> MapLines(const QStringList &map)
{
    QList<QPair<QString, QString>> out;
    for (const QString &line : map) {
        const qsizetype eq = line.indexOf(u'=');
        // A line without a target name before the sign is dropped. Only the first sign splits, so
        // "A=B=C" gives target A and source "B=C".
        if (eq <= 0) continue;
        out << qMakePair(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return out;
}

} // namespace

void WriteReportRecord(TDataSet *dataSet, bool edit, const std::function<void()> &fill)
{
    if (edit)
        dataSet->Edit();
    else
        dataSet->Append();
    // Edit or Append stands outside the try block: if it fails, there is no record of ours to
    // cancel.
    try {
        fill();
        dataSet->Post();
    } catch (...) {
        dataSet->Cancel();
        throw;
    }
}

void TReportRecords::Open()
{
    // A data set the caller has already opened is left as it stands.
    for (TDataSet *ds : {m_params.DocketDataSet, m_params.ArchiveDataSet})
        if (ds && !ds->Active()) ds->Open();
}

void TReportRecords::RecordProduced(TDataSet *source)
{
    if (!source) return;
    if (m_params.ArchiveDataSet) {
        m_archiveValues.clear();
        for (const auto &[target, name] : MapLines(m_params.ArchiveMap))
            if (TField *field = source->FindField(name))
                m_archiveValues << qMakePair(target, field->IsNull() ? QVariant() : field->Value());
    }
    TDataSet *docket = m_params.DocketDataSet;
    if (!docket) return;
    WriteReportRecord(docket, false, [&] {
        for (const auto &[target, name] : MapLines(m_params.DocketMap))
            TBatchThread::CopyMappedField({source->FindField(name), docket->FindField(target)});
    });
}

void TReportRecords::DocumentSaved(const QString &fileName)
{
    TDataSet *archive = m_params.ArchiveDataSet;
    if (!archive) return;
    const bool edit = m_params.ArchiveMode == amUpdate && !(archive->Bof() && archive->Eof());
    WriteReportRecord(archive, edit, [&] {
        for (const auto &[target, value] : std::as_const(m_archiveValues))
            TBatchThread::AssignMappedValue(archive->FindField(target), value);
        if (!m_params.ArchiveTitleField.isEmpty() && !m_params.ArchiveTitle.isEmpty())
            if (TField *title = archive->FindField(m_params.ArchiveTitleField))
                title->SetAsString(m_params.ArchiveTitle);
        // The document goes in before the post, so a failing store cancels the whole archive
        // record.
        if (!m_params.ArchiveBlobField.isEmpty() && m_params.StoreDocument)
            m_params.StoreDocument(archive, m_params.ArchiveBlobField, fileName);
    });
}

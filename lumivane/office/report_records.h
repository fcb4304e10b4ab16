#pragma once
// The records an office report writes beside its documents: one docket record per reported
// record (its fields mapped from the record) and one archive record per saved document (the
// document stored in the archive's BLOB field, the mapped fields taken from the last record the
// document holds). Both run on the main thread, which owns the data sets.

#include "lumivane/office/report_params.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <functional>

class TDataSet;

/// Appends (or, with edit, edits) a record of the data set, lets `fill` set it and posts; a
/// failing fill or post cancels the record and the error goes on.
void WriteReportRecord(TDataSet *dataSet, bool edit, const std::function<void()> &fill);

class TReportRecords {
public:
    explicit TReportRecords(const TReportParams &params) : m_params(params) {}

    /// Opens the docket and archive data sets that are given.
    void Open();
    /// A record went into the document: its docket record is appended (a failing post is
    /// cancelled and raised), and its values for the archive are kept.
    void RecordProduced(TDataSet *source);
    /// A document was saved: the archive record takes it (in update mode the archive's current
    /// record, unless the archive is empty; else a new record). A failing post is cancelled and
    /// raised. Nothing without an archive.
    void DocumentSaved(const QString &fileName);

private:
    TReportParams m_params;
    QList<QPair<QString, QVariant>> m_archiveValues; // target field, value of the last record
};

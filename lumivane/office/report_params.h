#pragma once
// The settings a report task hands to the office report workers: data sets, hooks back into
// the task (names, data sets by name, per-record populate, the end of the run), the docket and
// archive targets, the walk over the rows and the files to read and write.

#include "lumivane/foundation/kestromtyp.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class TDataSet;
class TMySelector;

struct TReportParams {
    int MinVersion = 0;
    /// The value of a name in the template that is no field; "#REF!" keeps the place.
    std::function<QVariant(const QString &name)> OnNameValue;
    /// The data set a template table names (null: none).
    std::function<TDataSet *(const QString &name)> OnDataSetByName;
    /// Runs for each produced record with the data set it came from.
    std::function<void(TDataSet *dataSet)> OnPopulate;
    /// The end of the run on the main thread; success is false after an error or a cancel.
    std::function<void(bool success)> OnDone;
    /// Stores a saved document into a BLOB field of the archive record being written.
    std::function<void(TDataSet *archive, const QString &field, const QString &fileName)>
        StoreDocument;
    TDataSet *DataSet = nullptr;
    TDataSet *DocketDataSet = nullptr;
    TDataSet *ArchiveDataSet = nullptr;
    QStringList DocketMap;  // target=source
    QStringList ArchiveMap; // target=source
    TMySelector *RowSelection = nullptr;
    bool Backward = false;
    bool FormFeed = false;
    bool AutoPrint = false;
    bool FromCursor = false;
    bool RunQuery = false;
    bool Interactive = false;
    TArchiveMode ArchiveMode = amAppend;
    QString ArchiveBlobField;
    QString ArchiveTitle;
    QString ApplicationCaption;
    QString InfoText;
    QString MacroName;
    QString WaitCaption;
    QString TemplatePath;
    QString ArchiveTitleField;
    QString OutputFile;
    int SheetSize = 0;
    int OutputFileSize = 0;
    int RecordLimit = 0;
    TReportDataModel DataModel = rdmDefault;
};

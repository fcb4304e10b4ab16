#pragma once
// The report tasks: the records of the task's node become documents made from the template at
// the task's URL. TXLReport and TWordReport hand their settings to the office report workers;
// TFastReport fills an RTF or HTML tag template itself. All of them log each produced record
// into the docket's node and can store the finished document into a BLOB field of the
// archive's node.

#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/office/report_params.h"
#include "lumivane/tasks/lookup_tasks.h"

#include <QString>
#include <memory>

class TDataNode;
class TDataSet;
class TStrings;

/// The log of produced records: each record of the task's node becomes a record of the
/// docket's node through the field map (target=source lines).
class TDocket : public TOwnedAssignable {
    LV_CLASS(TDocket)

public:
    explicit TDocket(TProtected *owner = nullptr);
    ~TDocket() override;

    TStrings *FieldMap() const { return m_fieldMap.get(); }
    void SetFieldMap(TStrings *value);
    TDataNode *DataNode() const { return m_dataNode; }
    /// Outside loading of the owning task the field names of the descendants are cleared.
    void SetDataNode(TDataNode *value);
    /// The node went away.
    void ForgetNode() { m_dataNode = nullptr; }
    void Assign(TPersistent *source) override;

protected:
    /// The node changed outside loading.
    virtual void ResetNames() {}
    /// The display label of the docket node's field of that name, else the name.
    QString FieldLabel(const QString &name) const;
    /// A display label of the docket node's field translated to its name, else the text.
    QString FieldNameOf(const QString &text) const;

private:
    std::unique_ptr<TStrings> m_fieldMap;
    TDataNode *m_dataNode = nullptr;
};

/// The archive of finished documents: the document goes into a BLOB field of the archive's
/// node, appended or into the current record.
class TRptArchive : public TDocket {
    LV_CLASS(TRptArchive)

public:
    explicit TRptArchive(TProtected *owner = nullptr) : TDocket(owner) {}

    QString Title() const { return m_title; }
    void SetTitle(const QString &value) { m_title = value; }
    TArchiveMode Mode() const { return m_mode; }
    void SetMode(TArchiveMode value) { m_mode = value; }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool value) { m_enabled = value; }
    QString BlobField() const { return FieldLabel(m_blobField); }
    void SetBlobField(const QString &value) { m_blobField = FieldNameOf(value); }
    QString TitleField() const { return FieldLabel(m_titleField); }
    void SetTitleField(const QString &value) { m_titleField = FieldNameOf(value); }
    QString BlobFieldName() const { return m_blobField; }
    QString TitleFieldName() const { return m_titleField; }
    /// The data set an office report handed back with the new document (null: none).
    TDataSet *ResultSet() const { return m_resultSet; }
    void SetResultSet(TDataSet *value) { m_resultSet = value; }
    void Assign(TPersistent *source) override;

protected:
    void ResetNames() override;

private:
    QString StoredBlobField() const { return m_blobField; }
    void SetStoredBlobField(const QString &value) { m_blobField = value; }
    QString StoredTitleField() const { return m_titleField; }
    void SetStoredTitleField(const QString &value) { m_titleField = value; }
    void DefineProperties(TFiler *filer) override;

    QString m_title;
    TArchiveMode m_mode = amAppend;
    bool m_enabled = false;
    QString m_blobField;
    QString m_titleField;
    TDataSet *m_resultSet = nullptr;
};

/// What the report tasks share.
class TReporter : public TURLTask {
    LV_CLASS(TReporter)

public:
    explicit TReporter(TComponent *owner);
    ~TReporter() override;

    TDocket *Docket() const { return m_docket.get(); }
    void SetDocket(TDocket *value) { m_docket->Assign(value); }
    TRptArchive *Archive() const { return m_archive.get(); }
    void SetArchive(TRptArchive *value) { m_archive->Assign(value); }
    int MinVersion() const { return m_minVersion; }
    void SetMinVersion(int value) { m_minVersion = value; }
    bool AutoPrint() const { return m_autoPrint; }
    void SetAutoPrint(bool value) { m_autoPrint = value; }
    TReportDataModel DataModel() const { return m_dataModel; }
    void SetDataModel(TReportDataModel value) { m_dataModel = value; }
    /// The selector's traversal and direction.
    TTraversal Traversal() const;
    void SetTraversal(TTraversal value);
    TDirection Direction() const;
    void SetDirection(TDirection value);
    int SheetSize() const { return m_sheetSize; }
    void SetSheetSize(int value) { m_sheetSize = value; }
    int RecordLimit() const { return m_recordLimit; }
    void SetRecordLimit(int value) { m_recordLimit = value; }
    int RepFileSize() const { return m_repFileSize; }
    void SetRepFileSize(int value) { m_repFileSize = value; }
    QString OutputDir() const { return m_outputDir; }
    void SetOutputDir(const QString &value) { m_outputDir = value; }
    QString FileNamePattern() const { return m_fileNamePattern; }
    void SetFileNamePattern(const QString &value) { m_fileNamePattern = value; }
    TProTask *OnPopulate() const { return m_onPopulate; }
    void SetOnPopulate(TProTask *value) { LinkTask(m_onPopulate, value); }

    /// The settings of the next run (filled by FillParams).
    const TReportParams &Params() const { return m_params; }
    /// Fills the settings from the task, its node and its bus.
    void FillParams();
    /// The value of a template name: the outcome of the bus's task of that name, else "#REF!".
    /// A template at a web address reaches no task.
    QVariant NameValue(const QString &name);
    /// "CurrentTable" or the node data set's name gives the node's data set; else the node's
    /// detail data set of that name; null without a ready node.
    TDataSet *DataSetByName(const QString &name);

    bool UsesNode(TComponent *component) const override;
    void ForgetField(TDataNode *node, const QString &fieldName) override;
    void Notification(TComponent *component, TOperation operation) override;

protected:
    void ResetState() override;
    bool UsesSelector() const override { return false; }
    void AfterRun() override;
    void UnlinkTask(TComponent *task) override;
    /// Opens the child nodes of the task's node that the user may view.
    void OpenChildNodes();
    /// The template is at a web address.
    bool TemplateIsRemote() const;
    /// Points a task slot at value, with free notification.
    void LinkTask(TProTask *&slot, TProTask *value);

    TReportParams m_params;

private:
    std::unique_ptr<TDocket> m_docket;
    std::unique_ptr<TRptArchive> m_archive;
    int m_minVersion = 0;
    bool m_autoPrint = false;
    TReportDataModel m_dataModel = rdmDefault;
    int m_sheetSize = 0;
    int m_recordLimit = 0;
    int m_repFileSize = 0;
    QString m_outputDir;
    QString m_fileNamePattern;
    TProTask *m_onPopulate = nullptr;
};

/// The base of the reports the office workers make.
class TOfficeReport : public TReporter {
    LV_CLASS(TOfficeReport)

public:
    explicit TOfficeReport(TComponent *owner) : TReporter(owner) {}
    QString Macros() const { return m_macros; }
    void SetMacros(const QString &value) { m_macros = value; }

protected:
    /// With RunQuery at a desktop the bus's RunTaskQuery answers (marked rows walk the entire
    /// scope); otherwise only the current record is reported, or every marked row.
    bool ConfirmRun() override;
    /// The script, the child nodes, then the worker starts; the run ends when it is done.
    void Perform() override;
    virtual void StartWorker(const TReportParams &params) = 0;

private:
    QString m_macros;
};

class TXLReport : public TOfficeReport {
    LV_CLASS(TXLReport)

public:
    explicit TXLReport(TComponent *owner) : TOfficeReport(owner) {}

protected:
    void StartWorker(const TReportParams &params) override;
};

class TWordReport : public TOfficeReport {
    LV_CLASS(TWordReport)

public:
    explicit TWordReport(TComponent *owner) : TOfficeReport(owner) {}
    bool FormFeed() const { return m_formFeed; }
    void SetFormFeed(bool value) { m_formFeed = value; }

protected:
    void StartWorker(const TReportParams &params) override;

private:
    bool m_formFeed = true;
};

/// The tag report: fills an RTF or HTML template on the main thread.
class TFastReport : public TReporter {
    LV_CLASS(TFastReport)

public:
    explicit TFastReport(TComponent *owner) : TReporter(owner) {}
    ~TFastReport() override;

    /// The file the last run produced.
    QString ReportFile() const { return m_reportFile; }
    TProTask *OnTagValue() const { return m_onTagValue; }
    void SetOnTagValue(TProTask *value) { LinkTask(m_onTagValue, value); }
    TProTask *OnFieldValue() const { return m_onFieldValue; }
    void SetOnFieldValue(TProTask *value) { LinkTask(m_onFieldValue, value); }

protected:
    void Perform() override;
    void UnlinkTask(TComponent *task) override;

private:
    void WriteDocketRecord();
    void WriteArchiveRecord();

    QString m_reportFile;
    TProTask *m_onTagValue = nullptr;
    TProTask *m_onFieldValue = nullptr;
};

void RegisterReportTaskClasses();

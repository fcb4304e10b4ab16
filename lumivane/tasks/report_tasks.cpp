/*
 * Runs reports that fill a template with the rows of a data node, through an Excel or Word worker
 * or, for tag templates, inside Perform itself. For office reports, FillParams packs the settings
 * and callbacks into m_params, ConfirmRun adjusts them, and Perform hands them to the worker and
 * leaves the run deferred. The tag report skips that bundle: it renders with TTagGlue, writes a
 * docket record per produced record and an archive record at the end. Docket and archive each pair
 * a target node with a field map, and the archive's result set tells AfterRun that a document was
 * stored.
 */
#include "lumivane/tasks/report_tasks.h"

#include "lumivane/forms/db_ole_box.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/foundation/temp_files.h"
#include "lumivane/integration/my_shell.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/row_selector.h"
#include "lumivane/office/excel_report.h"
#include "lumivane/office/report_records.h"
#include "lumivane/office/tag_glue.h"
#include "lumivane/office/word_docs.h"
#include "platform/classes/filer.h"
#include "platform/rtl/strings.h"
#include "platform/db/fields.h"
#include "platform/rtl/variant.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

LV_PUBLISHED(TDocket, TOwnedAssignable)
{
    c.Prop("FieldMap", &Self::FieldMap, &Self::SetFieldMap);
    c.Prop("DataNode", &Self::DataNode, &Self::SetDataNode);
}

LV_PUBLISHED(TRptArchive, TDocket)
{
    c.Prop("Title", &Self::Title, &Self::SetTitle);
    c.Prop("Mode", &Self::Mode, &Self::SetMode).Default(amAppend);
    c.Prop("Enabled", &Self::Enabled, &Self::SetEnabled).Default(false);
    // Both field names are kept out of the published properties; DefineProperties streams them as
    // BFN and TFN instead.
    c.Prop("BlobField", &Self::BlobField, &Self::SetBlobField).Stored(false);
    c.Prop("TitleField", &Self::TitleField, &Self::SetTitleField).Stored(false);
}

LV_PUBLISHED(TReporter, TURLTask)
{
    c.Prop("Docket", &Self::Docket, &Self::SetDocket);
    c.Prop("Archive", &Self::Archive, &Self::SetArchive);
    c.Prop("MinVersion", &Self::MinVersion, &Self::SetMinVersion).Default(0);
    c.Prop("AutoPrint", &Self::AutoPrint, &Self::SetAutoPrint).Default(false);
    c.Prop("Interactive", &Self::Interactive, &Self::SetInteractive).Default(true);
    c.Prop("DataModel", &Self::DataModel, &Self::SetDataModel).Default(rdmDefault);
    // Traversal and direction are held by the task's selector and merely forwarded here, so the
    // reporter does not store them a second time.
    c.Prop("Traversal", &Self::Traversal, &Self::SetTraversal).Stored(false);
    c.Prop("Direction", &Self::Direction, &Self::SetDirection).Stored(false);
    c.Prop("SheetSize", &Self::SheetSize, &Self::SetSheetSize).Default(0);
    c.Prop("RecordLimit", &Self::RecordLimit, &Self::SetRecordLimit).Default(0);
    c.Prop("RepFileSize", &Self::RepFileSize, &Self::SetRepFileSize).Default(0);
    c.Prop("OutputDir", &Self::OutputDir, &Self::SetOutputDir);
    c.Prop("FileNamePattern", &Self::FileNamePattern, &Self::SetFileNamePattern);
    c.Prop("OnPopulate", &Self::OnPopulate, &Self::SetOnPopulate);
}

LV_PUBLISHED(TOfficeReport, TReporter) {}

LV_PUBLISHED(TXLReport, TOfficeReport)
{
    c.Prop("Macros", &Self::Macros, &Self::SetMacros);
}

LV_PUBLISHED(TWordReport, TOfficeReport)
{
    c.Prop("Macros", &Self::Macros, &Self::SetMacros);
    c.Prop("FormFeed", &Self::FormFeed, &Self::SetFormFeed).Default(true);
}

LV_PUBLISHED(TFastReport, TReporter)
{
    c.Prop("OnTagValue", &Self::OnTagValue, &Self::SetOnTagValue);
    c.Prop("OnFieldValue", &Self::OnFieldValue, &Self::SetOnFieldValue);
}

namespace {

/// A node with data set and data source that can be read.
bool NodeIsReady(TDataNode *node)
{
    return node && node->DataSet() && node->DataSource();
}

// Empty, null and unconvertible values all count as false, so a field handler that returns no
// usable outcome leaves the field text as it was.
bool IsTrue(const Variant &value)
{
    if (value.IsEmpty() || value.IsNull()) return false;
    try {
        return value.AsBoolean();
    } catch (const Exception &) {
        return false;
    }
}

} // namespace

// ---- Docket and archive -------------------------------------------------------------------------

TDocket::TDocket(TProtected *owner)
    : TOwnedAssignable(owner), m_fieldMap(std::make_unique<TStringList>())
{}

TDocket::~TDocket() = default;

// The lines are copied into the docket's own list, which stays the same object; null empties it.
void TDocket::SetFieldMap(TStrings *value)
{
    if (value)
        m_fieldMap->Assign(*value);
    else
        m_fieldMap->Clear();
}

// The docket registers its owner for the node's free notification, because the owner is the
// component that hears of removals: TReporter::Notification passes them back to the docket.
// Without an owner no notification is registered.
void TDocket::SetDataNode(TDataNode *value)
{
    if (value == m_dataNode) return;
    TComponent *owner = Owner();
    if (m_dataNode && owner) m_dataNode->RemoveFreeNotification(owner);
    m_dataNode = value;
    if (value && owner) value->FreeNotification(owner);
    // Field names belong to the old node's data set, so a change of node drops them. While the
    // owner is loading they are kept, because the names and the node reference both come from the
    // stream and a reset would lose names already read.
    if (!owner || !owner->InState(csLoading)) ResetNames();
}

void TDocket::Assign(TPersistent *source)
{
    if (auto *other = dynamic_cast<TDocket *>(source)) {
        m_fieldMap->Assign(*other->m_fieldMap);
        SetDataNode(other->m_dataNode);
        return;
    }
    TOwnedAssignable::Assign(source);
}

// Gives the field's display label, or the name unchanged when there is no node, no data set or no
// such field.
QString TDocket::FieldLabel(const QString &name) const
{
    TDataSet *ds = m_dataNode ? m_dataNode->DataSet() : nullptr;
    TField *field = ds && !name.isEmpty() ? ds->FindField(name) : nullptr;
    return field ? field->DisplayLabel() : name;
}

// The way back from a label to a field name. Labels are compared with case, and the first field
// wins when two share a label. Text that matches no label is returned as it is, so a plain field
// name passes through: with a field CUST_NO labelled Customer, both "Customer" and "CUST_NO" give
// CUST_NO.
QString TDocket::FieldNameOf(const QString &text) const
{
    TDataSet *ds = m_dataNode ? m_dataNode->DataSet() : nullptr;
    if (!ds || text.isEmpty()) return text;
    for (int i = 0; i < ds->FieldCount(); ++i) {
        TField *field = ds->Fields()[i];
        if (field->DisplayLabel() == text) return field->FieldName();
    }
    return text;
}

void TRptArchive::ResetNames()
{
    m_blobField.clear();
    m_titleField.clear();
}

void TRptArchive::Assign(TPersistent *source)
{
    // The base has to come first: it sets the data node, which can clear the blob and title field
    // names. Copied before that call, they would be lost.
    TDocket::Assign(source);
    if (auto *other = dynamic_cast<TRptArchive *>(source)) {
        m_title = other->m_title;
        m_mode = other->m_mode;
        m_enabled = other->m_enabled;
        m_blobField = other->m_blobField;
        m_titleField = other->m_titleField;
    }
}

// The names are read straight into the members, so loading needs no open data set to resolve them.
// An empty name is not written.
void TRptArchive::DefineProperties(TFiler *filer)
{
    TDocket::DefineProperties(filer);
    filer->DefineProperty(
        QStringLiteral("BFN"), [this](TReader *reader) { m_blobField = reader->ReadString(); },
        [this](TWriter *writer) { writer->WriteString(m_blobField); }, !m_blobField.isEmpty());
    filer->DefineProperty(
        QStringLiteral("TFN"), [this](TReader *reader) { m_titleField = reader->ReadString(); },
        [this](TWriter *writer) { writer->WriteString(m_titleField); }, !m_titleField.isEmpty());
}

// ---- Reporter -----------------------------------------------------------------------------------

TReporter::TReporter(TComponent *owner)
    : TURLTask(owner), m_docket(std::make_unique<TDocket>(this)),
      m_archive(std::make_unique<TRptArchive>(this))
{
    // Has to agree with the published default: a value equal to its default is left out of the
    // stream, so a loaded task relies on the constructor for it.
    SetInteractive(true);
}

TReporter::~TReporter() = default;

TTraversal TReporter::Traversal() const
{
    return Selector()->Traversal();
}

void TReporter::SetTraversal(TTraversal value)
{
    Selector()->SetTraversal(value);
}

TDirection TReporter::Direction() const
{
    return Selector()->Direction();
}

void TReporter::SetDirection(TDirection value)
{
    Selector()->SetDirection(value);
}

// Keeps the free notification in step with the slot. A task that links to itself gets none, since
// it needs no warning of its own end.
void TReporter::LinkTask(TProTask *&slot, TProTask *value)
{
    if (slot == value) return;
    if (slot && slot != this) slot->RemoveFreeNotification(this);
    slot = value;
    if (value && value != this) value->FreeNotification(this);
}

bool TReporter::TemplateIsRemote() const
{
    const QString url = URL().trimmed();
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
           url.startsWith(QLatin1String("ftp://"), Qt::CaseInsensitive);
}

// Resolves a name in the template by running the bus task of that name and returning its outcome
// as text. The result is #REF! when the template is remote, there is no bus, no task has the name,
// or the name is this report, which would otherwise start itself again. A task that ran without an
// outcome gives empty text, not #REF!.
QVariant TReporter::NameValue(const QString &name)
{
    const QVariant missing(QStringLiteral("#REF!"));
    // A template from a web address names no task of the bus.
    if (TemplateIsRemote() || !Bus()) return missing;
    auto *task = dynamic_cast<TProTask *>(Bus()->FindComponent(name.trimmed()));
    if (!task || task == this) return missing;
    Variant outcome;
    RunChained(task, nullptr, outcome);
    if (outcome.IsEmpty() || outcome.IsNull()) return QString();
    return VarToStr(outcome);
}

// CurrentTable and the data set's own name, in any case, both mean the report's main data set; any
// other name is looked up among the node's details. The check for an empty data set name keeps an
// empty key from matching an unnamed data set. Null comes back when the node is not ready.
TDataSet *TReporter::DataSetByName(const QString &name)
{
    TDataNode *node = GetDataNode();
    if (!NodeIsReady(node)) return nullptr;
    TDataSet *ds = node->DataSet();
    const QString key = name.trimmed();
    if (key.compare(QLatin1String("CurrentTable"), Qt::CaseInsensitive) == 0 ||
        (!ds->Name().isEmpty() && key.compare(ds->Name(), Qt::CaseInsensitive) == 0))
        return ds;
    return node->FindDetailDataSet(key);
}

// Starts from a fresh bundle so that no callback or archive setting of an earlier run survives.
// Plain settings are copied, so changing the task afterwards does not alter m_params; the
// callbacks hold this task and read its state when they are called.
void TReporter::FillParams()
{
    m_params = TReportParams();
    m_params.MinVersion = m_minVersion;
    m_params.OnNameValue = [this](const QString &name) { return NameValue(name); };
    m_params.OnDataSetByName = [this](const QString &name) { return DataSetByName(name); };
    if (m_onPopulate)
        m_params.OnPopulate = [this](TDataSet *dataSet) {
            // Checked again at call time, because UnlinkTask can clear the link after the callback
            // was made.
            if (!m_onPopulate) return;
            // The produced record's data set is the task's sender.
            Variant ignored;
            RunChained(m_onPopulate, dataSet, ignored);
        };
    // A transient task gets no completion callback; for the others the worker's success or failure
    // arrives through OnAsyncDone.
    if (!Transient()) m_params.OnDone = [this](bool success) { OnAsyncDone(nullptr, success); };
    TDataNode *node = GetDataNode();
    if (node) m_params.DataSet = node->DataSet();
    if (TDataNode *docket = m_docket->DataNode()) {
        m_params.DocketDataSet = docket->DataSet();
        m_params.DocketMap = m_docket->FieldMap()->ToStringList();
    }
    if (m_archive->Enabled() && m_archive->DataNode()) {
        // Cleared before the run and set again in StoreDocument after the file was saved. If
        // saving throws, it stays null and AfterRun neither refreshes the archive nor announces a
        // report.
        m_archive->SetResultSet(nullptr);
        m_params.ArchiveMode = m_archive->Mode();
        m_params.ArchiveDataSet = m_archive->DataNode()->DataSet();
        m_params.ArchiveMap = m_archive->FieldMap()->ToStringList();
        m_params.ArchiveBlobField = m_archive->BlobFieldName();
        m_params.ArchiveTitle = m_archive->Title();
        m_params.ArchiveTitleField = m_archive->TitleFieldName();
        m_params.StoreDocument = [this](TDataSet *archive, const QString &field,
                                        const QString &file) {
            SaveFileToOleField(archive, field, file);
            m_archive->SetResultSet(archive);
        };
    }
    if (node) m_params.RowSelection = node->MarkedSelection();
    m_params.Backward = Direction() == dirBackward;
    m_params.FromCursor = Traversal() == trFromCursor;
    if (auto *word = dynamic_cast<TWordReport *>(this)) m_params.FormFeed = word->FormFeed();
    m_params.AutoPrint = m_autoPrint;
    m_params.RunQuery = RunQuery();
    m_params.Interactive = Interactive();
    m_params.DataModel = m_dataModel;
    m_params.SheetSize = m_sheetSize;
    m_params.OutputFileSize = m_repFileSize;
    m_params.RecordLimit = m_recordLimit;
    if (Bus()) m_params.ApplicationCaption = Bus()->GetTitle();
    if (node) m_params.InfoText = node->DisplayLabel();
    if (auto *office = dynamic_cast<TOfficeReport *>(this)) m_params.MacroName = office->Macros();
    m_params.WaitCaption = GetTitle();
    m_params.TemplatePath = GetLocalFile();
    // Directory and pattern are needed together; with either one empty, OutputFile keeps its
    // default.
    if (!m_outputDir.isEmpty() && !m_fileNamePattern.isEmpty())
        m_params.OutputFile = QDir(AbsoluteURL(m_outputDir)).filePath(m_fileNamePattern);
}

void TReporter::ResetState()
{
    TURLTask::ResetState();
    CheckURL();
}

bool TReporter::UsesNode(TComponent *component) const
{
    // Without the null test, a null component would match a docket or archive that has no node.
    return component && (component == static_cast<TComponent *>(m_docket->DataNode()) ||
                         component == static_cast<TComponent *>(m_archive->DataNode()));
}

// Map lines read target=source. The left side is compared when the node is the docket's or
// archive's own, the right side when it is the report's node, both ignoring case. For the line
// TITLE=NAME, forgetting TITLE on the archive node or NAME on the report node removes it.
void TReporter::ForgetField(TDataNode *node, const QString &fieldName)
{
    for (TDocket *docket : {m_docket.get(), static_cast<TDocket *>(m_archive.get())}) {
        TStrings *map = docket->FieldMap();
        for (int i = map->Count() - 1; i >= 0; --i) {
            const bool target = docket->DataNode() == node &&
                                map->Names(i).compare(fieldName, Qt::CaseInsensitive) == 0;
            const bool source = GetDataNode() == node &&
                                map->ValueFromIndex(i).compare(fieldName, Qt::CaseInsensitive) == 0;
            if (target || source) map->Delete(i);
        }
    }
}

void TReporter::Notification(TComponent *component, TOperation operation)
{
    TURLTask::Notification(component, operation);
    if (operation != opRemove || !component) return;
    // Two separate tests, not a choice, since docket and archive may point at the same node.
    if (component == static_cast<TComponent *>(m_docket->DataNode())) m_docket->ForgetNode();
    if (component == static_cast<TComponent *>(m_archive->DataNode())) m_archive->ForgetNode();
}

void TReporter::UnlinkTask(TComponent *task)
{
    TURLTask::UnlinkTask(task);
    if (task && task == static_cast<TComponent *>(m_onPopulate)) m_onPopulate = nullptr;
}

// Opens the direct children that may be viewed and are still closed, so that detail rows can be
// read. The report's own node and deeper levels are not opened here.
void TReporter::OpenChildNodes()
{
    TDataNode *node = GetDataNode();
    if (!node) return;
    for (TProtoNode *child : node->Children())
        if (TDataNode *data = child->AsDataNode(); data && CanViewObject(data) && !data->IsOpen())
            data->Open();
}

void TReporter::AfterRun()
{
    TURLTask::AfterRun();
    TDataNode *node = GetDataNode();
    if (node)
        if (TProTask *afterPrint = node->DataTask(dteAfterPrint)) LazyExecute(afterPrint, node);
    // A result set means a document was stored. The archive node is refreshed to show the new
    // record, and clients are told that a report is ready unless it went straight to the printer.
    if (m_archive->Enabled() && m_archive->ResultSet()) {
        if (TDataNode *archive = m_archive->DataNode(); archive && archive->IsOpen())
            archive->Refresh();
        if (!m_autoPrint && Bus()) Bus()->NotifyClients(bcReportReady, this);
    }
}

// ---- Office reports -----------------------------------------------------------------------------

bool TOfficeReport::ConfirmRun()
{
    TDataNode *node = GetDataNode();
    const bool marked = node && node->HasMarkedRows();
    if (RunQuery() && IsInteractive) {
        // Marked rows can lie before the cursor, so the traversal is widened to the entire scope
        // before the query is shown.
        if (marked) SetTraversal(trEntireScope);
        bool proceed = true;
        if (Bus() && Bus()->RunTaskQuery) Bus()->RunTaskQuery(this, proceed);
        // Filled after the query, so that settings changed on the task during it reach the worker.
        // When the bus has no query handler, proceed stays true and the run goes on.
        if (proceed) FillParams();
        return proceed;
    }
    // Has to come before the next lines, which override what it took from the settings. With no
    // marks the result is FromCursor true and a limit of 1, the record at the cursor; with three
    // marked rows it is FromCursor false and a limit of 0.
    FillParams();
    m_params.OutputFileSize = 0;
    m_params.FromCursor = !marked;
    // Without marks only the current record is reported; with marks every marked row.
    m_params.RecordLimit = marked ? 0 : 1;
    return true;
}

void TOfficeReport::Perform()
{
    // Set before anything can fail, so that a return from Perform does not end the run while the
    // worker is busy. The base call and the opening of the child nodes are inside the try block
    // too, so an exception from them also takes the deferral back.
    SetDeferred(true);
    try {
        TURLTask::Perform();
        OpenChildNodes();
        StartWorker(m_params);
    } catch (...) {
        // A worker that did not start ends nothing later: the run ends now.
        SetDeferred(false);
        throw;
    }
}

void TXLReport::StartWorker(const TReportParams &params)
{
    StartExcelReport(params);
}

void TWordReport::StartWorker(const TReportParams &params)
{
    StartWordReport(params);
}

// ---- Tag report ---------------------------------------------------------------------------------

TFastReport::~TFastReport()
{
    // Perform makes the same call at its start. A temporary report therefore outlives the run that
    // made it, which a viewer opened on it needs, and goes with the next run or with the task.
    GetInterim().ReleaseOwner(this);
}

void TFastReport::UnlinkTask(TComponent *task)
{
    TReporter::UnlinkTask(task);
    if (!task) return;
    if (task == static_cast<TComponent *>(m_onTagValue)) m_onTagValue = nullptr;
    if (task == static_cast<TComponent *>(m_onFieldValue)) m_onFieldValue = nullptr;
}

// Called through OnNextRecord for each produced record. It adds a new record each time, as the
// false argument asks for no edit, and the map is rebuilt so that values come from the report node
// as it stands then. With no docket node or an empty map nothing is written.
void TFastReport::WriteDocketRecord()
{
    TDataNode *docket = Docket()->DataNode();
    if (!docket || Docket()->FieldMap()->Count() == 0) return;
    docket->Open();
    TFieldmap map;
    map.Rebuild(*Docket()->FieldMap(), GetDataNode(), docket);
    WriteReportRecord(docket->DataSet(), false, [&map] { map.Transfer(); });
}

// Needs the finished m_reportFile, so it runs after rendering. Unlike the docket, an empty field
// map does not stop it: title and document are still stored.
void TFastReport::WriteArchiveRecord()
{
    TDataNode *archive = Archive()->DataNode();
    if (!archive) return;
    archive->Open();
    TDataSet *ds = archive->DataSet();
    // The current record takes the document in update mode; an empty archive gets its first.
    const bool edit = Archive()->Mode() == amUpdate && !(ds->Bof() && ds->Eof());
    TFieldmap map;
    map.Rebuild(*Archive()->FieldMap(), GetDataNode(), archive);
    WriteReportRecord(ds, edit, [&] {
        // Mapped values go in first, so the archive title and the document win if the map names
        // the same fields.
        map.Transfer();
        if (TField *title = ds->FindField(Archive()->TitleFieldName()))
            title->SetAsString(Archive()->Title());
        if (!Archive()->BlobFieldName().isEmpty())
            SaveFileToOleField(ds, Archive()->BlobFieldName(), m_reportFile);
    });
    Archive()->SetResultSet(ds);
}

void TFastReport::Perform()
{
    OpenChildNodes();
    TDataNode *node = GetDataNode();
    const QString templateFile = GetLocalFile();
    const QString name = QFileInfo(templateFile).fileName();
    // Has to precede NewTempFile below, or the new report file would be released along with the
    // old ones.
    GetInterim().ReleaseOwner(this);
    // With an output directory the report keeps the template's file name there: letter.htm and the
    // directory reports give reports/letter.htm. Otherwise it is a temporary file owned by this
    // task.
    if (!OutputDir().isEmpty()) {
        const QString dir = AbsoluteURL(OutputDir());
        QDir().mkpath(dir);
        m_reportFile = QDir(dir).filePath(name);
    } else {
        m_reportFile = GetInterim().NewTempFile(this, GetTempFolder() + name, true);
    }

    TTagGlue glue;
    glue.SetTempOwner(this);
    glue.SetHtmlValues(IsHtmlFile(templateFile, false));
    TDataSet *ds = node ? node->DataSet() : nullptr;
    if (ds) {
        glue.DataSets() << ds;
        glue.SetMainDataSet(ds);
        // A terminal node reports just its current record, which is why the progress maximum
        // further down stays at 1 for it when no rows are marked.
        glue.SetCurrentOnly(node->IsTerminal());
        if (TMySelector *marks = node->MarkedSelection(); marks && !marks->Inverted())
            glue.Bookmarks() = marks->KeyList();
    }
    // The wait dialog of a run with a desktop: one step per produced record, Cancel breaks.
    std::unique_ptr<IWaitDialog> wait = IsInteractive ? CreateWaitDialog(nullptr) : nullptr;
    // The docket record is written whether or not there is a dialog. Events are processed at each
    // step so that the dialog can repaint and take a Cancel click while rendering goes on.
    glue.OnNextRecord = [this, &wait] {
        WriteDocketRecord();
        if (!wait) return;
        wait->SetProgress(wait->Progress() + 1);
        QCoreApplication::processEvents();
    };
    // A data node of the bus with that name comes before the report's own table and details, and
    // it is opened before use. A name the bus does not know, or whose node has no data set, falls
    // through to DataSetByName.
    glue.OnFindDataSet = [this](const QString &dsName) -> TDataSet * {
        if (Bus())
            if (TDataNode *named = Bus()->FindDataNodeByName(dsName); named && named->DataSet()) {
                named->Open();
                return named->DataSet();
            }
        return DataSetByName(dsName);
    };
    // The handler task gets the tag as parameter 0 and its outcome becomes the value. An empty
    // outcome still returns true, so the tag is replaced by empty text; false is returned when the
    // task is gone or cannot execute.
    if (m_onTagValue)
        glue.OnUnknownTag = [this](const QString &tag, QString &value) {
            if (!m_onTagValue || !m_onTagValue->CanExecute()) return false;
            m_onTagValue->SetParamValue(0, Variant(tag));
            Variant outcome;
            RunChained(m_onTagValue, nullptr, outcome);
            value = outcome.IsEmpty() || outcome.IsNull() ? QString() : VarToStr(outcome);
            return true;
        };
    // The handler task gets the field index as parameter 0 and leaves its text in parameter 1,
    // which counts only if the outcome is true. Parameter 1 is blanked first so that the text of a
    // previous field cannot carry over. For field 3, a handler that sets "12 pcs" and returns true
    // replaces the text; one that returns nothing leaves it alone.
    if (m_onFieldValue)
        glue.OnFieldText = [this](TField *field, QString &text) {
            if (!m_onFieldValue || !m_onFieldValue->CanExecute()) return false;
            m_onFieldValue->SetParamValue(0, Variant(field->Index()));
            m_onFieldValue->SetParamValue(1, Variant(QString()));
            Variant outcome;
            RunChained(m_onFieldValue, nullptr, outcome);
            if (!IsTrue(outcome)) return false;
            text = VarToStr(m_onFieldValue->ParamValue(1));
            return true;
        };
    if (Bus()) Bus()->NotifyUpdate();
    // A break left from an earlier run would otherwise make this one stop at the check after
    // rendering.
    BreakRequested = false;
    if (wait) {
        // One step per expected record: five marked rows give 5, an unmarked data set of 200 rows
        // gives 200, and a terminal node without marks gives 1. An inverted selection is not
        // counted by its marks and takes the record count.
        int maximum = 1;
        if (TMySelector *marks = node ? node->MarkedSelection() : nullptr;
            marks && !marks->Inverted() && marks->Count() > 0)
            maximum = marks->Count();
        else if (ds && node && !node->IsTerminal())
            maximum = ds->RecordCount();
        wait->SetCaption(GetTitle());
        wait->SetInfo1(
            QStringLiteral("%1 (%2)").arg(node ? PlainCaption(node->DisplayLabel()) : QString(),
                                          Bus() ? Bus()->GetTitle() : QString()));
        wait->SetInfo2(m_reportFile);
        wait->SetProgressMax(maximum);
        wait->SetCancelFlag(&BreakRequested);
        // The exception is carried past the dialog by hand. If it left the work method directly,
        // the Close call would be skipped and the modal loop would have nothing to end it.
        std::exception_ptr error;
        wait->SetWorkMethod([&] {
            try {
                glue.RenderFile(templateFile, m_reportFile);
            } catch (...) {
                // Raised again once the dialog is closed.
                error = std::current_exception();
            }
            // Closing the dialog here is no cancel.
            wait->SetCancelFlag(nullptr);
            wait->Close();
        });
        // Blocks until the work method has closed the dialog, so the locals captured by reference
        // stay alive throughout the render.
        wait->ShowModal();
        if (error) std::rethrow_exception(error);
    } else {
        glue.RenderFile(templateFile, m_reportFile);
    }
    // A cancelled run stores no archive record, prints and opens nothing and keeps the marks.
    // Docket records already written stay.
    if (BreakRequested) return;

    WriteArchiveRecord();
    TURLTask::Perform();
    // Printing takes precedence: an auto-printed report is not opened in the viewer, even in an
    // interactive run.
    if (AutoPrint()) {
        TMyShell shell;
        shell.SetFileName(m_reportFile);
        shell.SetVerbose(true);
        shell.Execute(QStringLiteral("print"));
    } else if (Interactive()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_reportFile));
    }
    // Done last, so a run that was cancelled or threw earlier keeps its marks and can be repeated
    // on the same rows.
    if (node && Selector()->Enabled() && Selector()->AutoClear()) node->UnselectAllRows();
}

void RegisterReportTaskClasses()
{
    // The Word report's workers read documents kept by the document box.
    RegisterBlobHeaderClasses();
    // Streaming finds classes by their registered names, so a new report class has to be added
    // here before stored tasks of that class can be loaded.
    RegisterClasses({TDocket::StaticClassInfo(), TRptArchive::StaticClassInfo(),
                     TReporter::StaticClassInfo(), TOfficeReport::StaticClassInfo(),
                     TXLReport::StaticClassInfo(), TWordReport::StaticClassInfo(),
                     TFastReport::StaticClassInfo()});
}

// A data node's exports, printing and the members scripts ask of it. The file writers are the
// integration layer's workers: the node only picks one by the file's extension and hands it the
// data set, the marked rows and the captions.

#include "lumivane/model/nodes/data_node.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/node_copies.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/nodes/node_export.h"
#include "lumivane/model/nodes/row_selector.h"
#include "lumivane/model/data/sql_texts.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/engine/database.h"
#include "platform/engine/dbtables.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Gives the last suffix in lower case with its dot, the form ExportNodeToFile compares against:
// "Report.XLS" becomes ".xls" and "data.tar.gz" becomes ".gz". A name without a suffix gives an
// empty string.
QString LowerExt(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix();
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.toLower();
}

/// The worker did not start: the integration layer is missing.
[[noreturn]] void ExportUnavailable(const QString &fileName)
{
    throw Exception(QStringLiteral("No export service is available for \"%1\"").arg(fileName));
}

// Replaces the contents of an existing file and writes the text in the local 8-bit encoding. A
// file that cannot be opened raises EFCreateError with the system's reason.
void WriteTextFile(const QString &fileName, const QString &text)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    file.write(text.toLocal8Bit());
}

} // namespace

// ---- export ------------------------------------------------------------------------------------

TMySelector *TDataNode::MarkedSelection()
{
    // Null tells an export to take the whole data set. That is the answer both when no row is
    // marked and when all are, so no row-by-row selection is needed. The selector remains owned by
    // the node.
    if (!HasMarkedRows() || AllSelected()) return nullptr;
    return m_selector.get();
}

// Names the master for the heading of an HTML export: the record label of a data node, the bus
// title for the root folder, the display label for other nodes, and an empty string without a
// master.
QString TDataNode::MasterCaption() const
{
    TProtoNode *master = MasterNode();
    if (!master) return QString();
    if (auto *data = master->AsDataNode()) return data->GetRecordLabel();
    if (master->IsRootFolder()) {
        TDatabus *bus = GetNodeBus();
        return bus ? bus->GetTitle() : QString();
    }
    return master->DisplayLabel();
}

void TDataNode::ExportToFile(const QString &fileName, const std::function<void()> &onDone)
{
    ExportNodeToFile(this, fileName, onDone, {});
}

// Chooses the export by the file's extension. The node is opened first, and if it stays closed the
// export ends with Abort. The callbacks travel with the request, so the worker reports the end of
// the export.
void ExportNodeToFile(TDataNode *node, const QString &fileName, const std::function<void()> &onDone,
                      const std::function<void()> &onFailed)
{
    node->Open();
    if (!node->IsOpen()) Abort();
    TDataSet *dataSet = node->DataSet();
    const QString ext = LowerExt(fileName);
    if (ext == QLatin1String(".zqm")) {
        SaveAsBus(node, fileName, QString());
        return;
    }
    if (ext == QLatin1String(".sql")) {
        // A query already has its statement, so that text is written as it is. Other data sets
        // have their SQL produced by SaveDataSetSQL.
        if (auto *query = dynamic_cast<TQuery *>(dataSet))
            WriteTextFile(fileName, query->SQL().Text());
        else
            SaveDataSetSQL(fileName, dataSet);
        // No worker is involved for SQL text; the file is complete here, so the callback is called
        // directly.
        if (onDone) onDone();
        return;
    }
    TMySelector *selection = node->MarkedSelection();
    const QString caption = node->DisplayLabel();
    // What every file export is told: the rows, the marks, the file, the title and the ends.
    const auto fill = [&](auto &request) {
        request.DataSet = dataSet;
        request.Selection = selection;
        request.OnDone = onDone;
        request.OnFailed = onFailed;
        request.FileName = fileName;
        request.Caption = caption;
    };
    bool started = false;
    if (ext == QLatin1String(".htm") || ext == QLatin1String(".html") ||
        ext == QLatin1String(".shtm") || ext == QLatin1String(".shtml")) {
        THTMLFileExportRequest request;
        fill(request);
        request.MasterCaption = node->MasterCaption();
        started = StartHTMLFileExport(request);
    } else if (ext == QLatin1String(".xls")) {
        TExcelFileExportRequest request;
        fill(request);
        started = StartExcelFileExport(request);
    } else if (ext == QLatin1String(".txt")) {
        TTextFileExportRequest request;
        fill(request);
        // Columns are separated by tabs and padded with spaces as well.
        request.Delimiter = QLatin1Char('\t');
        request.SpacePadding = true;
        started = StartTextFileExport(request);
    } else if (ext == QLatin1String(".dml")) {
        TSQLDMLExportRequest request;
        fill(request);
        // The generated statements need a table to address, and the data set supplies its name.
        request.TableName = dataSet->PSGetTableName().trimmed();
        started = StartSQLDMLExport(request);
    } else {
        // Every other extension, and a name without one, ends up here as a row-by-row copy. This
        // request calls its data set Source, so the shared fill cannot be used and the members are
        // set one by one.
        TRowTransferRequest request;
        request.Source = dataSet;
        request.Selection = selection;
        request.Mode = dpmCopy;
        request.OnDone = onDone;
        request.OnFailed = onFailed;
        request.FileName = fileName;
        request.Caption = caption;
        started = StartRowByRowTransfer(request);
    }
    // The start functions report only whether the work began. A false result becomes an exception,
    // and neither callback is called from here.
    if (!started) ExportUnavailable(fileName);
}

// Writes HTML whatever the file's extension, unlike ExportNodeToFile. No failure callback is set;
// only a worker that does not start is reported, as an exception.
void TDataNode::ExportHtml(const QString &fileName, const std::function<void()> &onDone)
{
    Open();
    if (!IsOpen()) Abort();
    THTMLFileExportRequest request;
    request.DataSet = m_dataSet;
    request.Selection = MarkedSelection();
    request.OnDone = onDone;
    request.FileName = fileName;
    request.Caption = DisplayLabel();
    request.MasterCaption = MasterCaption();
    if (!StartHTMLFileExport(request)) ExportUnavailable(fileName);
}

// Exports to an Excel table instead of a named file, so a failed start names the node's label. The
// sheet's title comes from the bus and stays empty without one.
void TDataNode::ExportExcelTable(TComponent *owner)
{
    Open();
    if (!IsOpen()) Abort();
    TExcelTableExportRequest request;
    request.DataSet = m_dataSet;
    request.Selection = MarkedSelection();
    request.Owner = owner;
    request.Caption = DisplayLabel();
    TDatabus *bus = GetNodeBus();
    request.Title = bus ? bus->GetTitle() : QString();
    if (!StartExcelTableExport(request)) ExportUnavailable(DisplayLabel());
}

// ---- printing and showing --------------------------------------------------------------------

void TDataNode::DoPrint()
{
    // Runs before either way of printing, so it can prepare data for the print task as well as for
    // the host that answers the bus message.
    RunTask(dteBeforePrint);
    if (TProTask *task = m_dataTasks[dteOnPrint]) {
        task->Execute(this);
        return;
    }
    NotifyBus(bcDataCard);
}

void TDataNode::ShowRecord()
{
    // While a record is being edited the call does nothing, so opening and showing cannot disturb
    // the input.
    if (!GetNodeBus() || InEditMode()) return;
    Open();
    NotifyBus(bcShowRecord);
}

// ---- script members ------------------------------------------------------------------------------

int TDataNode::GetRecordCount()
{
    // A closed node counts as 0 and is not opened for the question. A task for the count takes
    // precedence over the data set.
    if (!IsOpen()) return 0;
    if (TProTask *task = m_dataTasks[dteOnRecordCount]) {
        // The preset clears the result of an earlier run, so an old count cannot be returned
        // again.
        task->SetResultValue(Variant(0));
        return TaskResultOr(task, Variant(0)).AsInteger();
    }
    return m_dataSet ? m_dataSet->RecordCount() : 0;
}

QString TDataNode::GetDBUserName() const
{
    // The database's own "USER NAME" parameter comes first. Without a database, or with an empty
    // parameter, the name of the current user is returned.
    if (auto *db = dynamic_cast<TDBDataSet *>(m_dataSet))
        if (TDatabase *database = db->Database()) {
            const QString user = database->Params().Values(QStringLiteral("USER NAME"));
            if (!user.isEmpty()) return user;
        }
    return CurrentUserName();
}

// Answers a script's access to a member by name, ignoring case. False means the name is unknown
// here, and result is then left untouched.
bool TDataNode::EvalScriptMember(const QString &name, const QList<Variant> &args, Variant &result)
{
    const auto is = [&name](const char *member) {
        return name.compare(QLatin1String(member), Qt::CaseInsensitive) == 0;
    };
    if (is("edit")) {
        Open();
        // Unforced, so a script is bound by the same rights as the user. The result is true even
        // when the right is missing and nothing was opened.
        DoEdit(false);
        result = Variant(true);
    } else if (is("insert")) {
        Open();
        DoInsert(false);
        result = Variant(true);
    } else if (is("duplicate")) {
        Open();
        DoDuplicate();
        result = Variant(true);
    } else if (is("selected")) {
        TDatabus *bus = GetNodeBus();
        result = Variant(bus && bus->SelectedNode() == this);
    } else if (is("multiselected")) {
        result = Variant(MultiSelected());
    } else if (is("hasselectedrows")) {
        result = Variant(HasSelectedRows());
    } else if (is("undo")) {
        for (TFieldExt *ext : m_fieldExts)
            if (!m_masterLinkFields.contains(ext->Field()) && ext->CanUndo()) ext->Undo(false);
        result = Variant(true);
    } else if (is("recordcount")) {
        result = Variant(qint64(GetRecordCount()));
    } else if (is("open")) {
        Open();
        // True only when the node is open and browsing; a node with a record in edit mode gives
        // false.
        result = Variant(IsBrowsing());
    } else if (is("dbusername")) {
        result = Variant(GetDBUserName());
    } else if (is("appendblank")) {
        // Without an argument the new record stays open, so the script can fill it in before it is
        // posted.
        AppendBlank(!args.isEmpty() && args.first().AsBoolean());
        result = Variant(true);
    } else if (is("showrecord")) {
        ShowRecord();
        result = Variant(true);
    } else if (is("updatespending")) {
        result = Variant(HasPendingUpdates());
    } else {
        return false;
    }
    return true;
}

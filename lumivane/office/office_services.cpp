/*
 * Connects the program's integration slots to the office code, so callers can start exports,
 * transfers, Word fields and printing by filling a request. Each slot is a small lambda that
 * unpacks its request into the matching start function or hands it on whole. InstallOfficeServices
 * must run before a slot is used; running it again only assigns the same slots anew.
 */
#include "lumivane/office/office_services.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/office/excel_docs.h"
#include "lumivane/office/file_exports.h"
#include "lumivane/office/office_engine.h"
#include "lumivane/office/row_transfer.h"
#include "lumivane/office/word_docs.h"

namespace {

// Adapts a callback without arguments to the one the export threads call with themselves. An empty
// callback stays empty, because a wrapper around it would look set and then fail when called. The
// callback is copied, so it can outlive the request.
TThreadDone Done(const TExportDone &done)
{
    if (!done) return {};
    return [done](TIterThread *) { done(); };
}

// The file exports, the row transfer, the bulk correction and the test-data generator.
void InstallBatchServices(TIntegrationServiceSlots &services)
{
    // The argument order differs between the exporters: here OnDone comes before the filter, in
    // the text and HTML exports after it.
    services.StartExcelFileExport = [](const TExcelFileExportRequest &r) {
        StartExcelFileExport(r.DataSet, r.Selection, r.Caption, r.FileName, Done(r.OnDone),
                             r.Filter, Done(r.OnFailed));
    };
    services.StartTextFileExport = [](const TTextFileExportRequest &r) {
        // A delimiter string wins over the single character: "; " with ',' gives "; ". If the
        // string is empty and the character is null, no separator is passed.
        const QString separator = !r.FieldDelimiter.isEmpty() ? r.FieldDelimiter
                                  : r.Delimiter.isNull()      ? QString()
                                                              : QString(r.Delimiter);
        StartTextFileExport(r.DataSet, r.Selection, r.Caption, r.FileName, r.Filter, Done(r.OnDone),
                            r.Prefix, r.Suffix, separator, r.RecordDelimiter, r.SpacePadding,
                            r.DosEncoding, Done(r.OnFailed));
    };
    services.StartSQLDMLExport = [](const TSQLDMLExportRequest &r) {
        StartSQLScriptExport(r.DataSet, r.Selection, r.Caption, r.FileName, QString(),
                             Done(r.OnDone), r.TableName, Done(r.OnFailed));
    };
    services.StartHTMLFileExport = [](const THTMLFileExportRequest &r) {
        StartHTMLFileExport(r.DataSet, r.Selection, r.MasterCaption, r.Caption, r.FileName,
                            r.Filter, Done(r.OnDone), Done(r.OnFailed));
    };
    services.StartRowByRowTransfer = [](const TRowTransferRequest &r) { BeginRowByRowTransfer(r); };
    services.StartBatchCorrection = [](const TBatchCorrectionRequest &r) {
        BeginBatchCorrection(r);
    };
    services.StartTestDataGenerator = [](const TTestDataRequest &r) { StartTestDataGeneration(r); };
}

} // namespace

void InstallOfficeServices()
{
    // The script function for the Excel version and the menus that need Excel ask this.
    ExcelVersionHook = [] { return TExcelMan::OfficeAppMajorVersion(); };
    TIntegrationServiceSlots &services = IntegrationServices();
    services.StartExcelTableExport = [](const TExcelTableExportRequest &request) {
        TXLMonoTable *thread =
            StartExcelTable(request.DataSet, request.Selection, request.Title, request.Caption,
                            request.Caption, false, [&request](TXLMonoTable *t) {
                                if (request.OnDone) {
                                    // A copy is taken because the thread may finish after the
                                    // request is gone. Without a callback, OnAfterDone is left as
                                    // it was.
                                    TExportDone done = request.OnDone;
                                    t->OnAfterDone = [done] { done(); };
                                }
                            });
        (void)thread;
    };
    InstallBatchServices(services);
    services.InsertWordField = [](const QString &text, const QString &fieldName) {
        InsertWordFormField(text, fieldName);
    };
    services.IsWordDocumentOpen = [] { return TWordMan::GetActiveOfficeDocument(); };
    // The empty printer name selects the default printer; an Exception from the converter reaches
    // the slot's caller.
    services.PrintDocumentFile = [](const QString &fileName) { PrintOfficeFile(fileName, {}); };
}

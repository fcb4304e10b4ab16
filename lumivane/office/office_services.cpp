#include "lumivane/office/office_services.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/office/excel_docs.h"
#include "lumivane/office/office_engine.h"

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
                                    TExportDone done = request.OnDone;
                                    t->OnAfterDone = [done] { done(); };
                                }
                            });
        (void)thread;
    };
    services.PrintDocumentFile = [](const QString &fileName) { PrintOfficeFile(fileName, {}); };
}

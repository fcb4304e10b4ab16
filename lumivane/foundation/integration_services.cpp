/*
 * Passes each request on to a callable held in a slot, and falls back to a fixed answer or to
 * doing nothing while that slot is empty. The slots live in function-local statics handed out by
 * reference, so assigning through the reference changes what later calls do. Requests that start
 * work report only whether a slot was called; queries return the slot's own answer.
 */
#include "lumivane/foundation/integration_services.h"

#include "lumivane/foundation/clipboard_copy.h"
#include "lumivane/foundation/prompter.h"

namespace {
// True means the slot was called and returned, not that the work succeeded; an exception from the
// slot passes through to the caller.
template <class Request>
bool Start(const std::function<void(const Request &)> &slot, const Request &request)
{
    if (!slot) return false;
    slot(request);
    return true;
}
} // namespace

std::function<void(const TClipboardCopyRequest &)> &ClipboardCopyService()
{
    // Built on the first call, so it can be filled even during the static initialisation of
    // another source file.
    static std::function<void(const TClipboardCopyRequest &)> service;
    return service;
}

bool StartClipboardCopy(const TClipboardCopyRequest &request)
{
    return Start(ClipboardCopyService(), request);
}

TIntegrationServiceSlots &IntegrationServices()
{
    static TIntegrationServiceSlots services;
    return services;
}

int FetchToInetCache(const QString &url, int maxAgeDays, QString &localPath)
{
    localPath.clear();
    auto &fetch = IntegrationServices().FetchToInetCache;
    if (!fetch) return 0;
    const int status = fetch(url, maxAgeDays, localPath);
    // The slot may have written a path along with another status: status 1 with a path comes back
    // as 1 and an empty path.
    if (status != kInetCacheCopyPresent) localPath.clear();
    return status;
}

void ReleaseModalSpeller()
{
    if (auto &release = IntegrationServices().ReleaseModalSpeller) release();
}

bool CheckWordAvailable()
{
    if (auto &check = IntegrationServices().CheckWordAvailable) return check();
    // Reached only for an empty slot; a filled one shows this message itself, so the user sees it
    // once.
    GetPrompter()->Inform({kMsgSpellerMissing});
    return false;
}

bool InsertWordField(const QString &text, const QString &fieldName)
{
    auto &insert = IntegrationServices().InsertWordField;
    if (!insert) return false;
    insert(text, fieldName);
    return true;
}

bool IsWordDocumentOpen()
{
    auto &open = IntegrationServices().IsWordDocumentOpen;
    return open && open();
}

IModalSpeller *GetModalSpeller()
{
    auto &get = IntegrationServices().GetModalSpeller;
    return get ? get() : nullptr;
}

bool StartExcelFileExport(const TExcelFileExportRequest &request)
{
    return Start(IntegrationServices().StartExcelFileExport, request);
}

bool StartExcelTableExport(const TExcelTableExportRequest &request)
{
    return Start(IntegrationServices().StartExcelTableExport, request);
}

bool StartHTMLFileExport(const THTMLFileExportRequest &request)
{
    return Start(IntegrationServices().StartHTMLFileExport, request);
}

bool StartRowByRowTransfer(const TRowTransferRequest &request)
{
    return Start(IntegrationServices().StartRowByRowTransfer, request);
}

bool StartSQLDMLExport(const TSQLDMLExportRequest &request)
{
    return Start(IntegrationServices().StartSQLDMLExport, request);
}

bool StartTestDataGenerator(const TTestDataRequest &request)
{
    // The caller cannot tell this false from that of an empty slot.
    if (request.Count <= 0) return false;
    return Start(IntegrationServices().StartTestDataGenerator, request);
}

bool StartTextFileExport(const TTextFileExportRequest &request)
{
    return Start(IntegrationServices().StartTextFileExport, request);
}

bool StartBatchCorrection(const TBatchCorrectionRequest &request)
{
    return Start(IntegrationServices().StartBatchCorrection, request);
}

std::unique_ptr<IDevSpy> CreateDevSpy(TObject *owner)
{
    auto &make = IntegrationServices().CreateDevSpy;
    return make ? make(owner) : nullptr;
}

std::unique_ptr<IValueSpeller> CreateValueSpeller(TObject *owner)
{
    auto &make = IntegrationServices().CreateValueSpeller;
    return make ? make(owner) : nullptr;
}

#include "lumivane/foundation_gui/gui_exceptions.h"

#include "lumivane/foundation/prompter.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/exceptions.h"

void ShowGuiException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EAbort &) {
        // The silent abort ends an action without a message.
    } catch (const std::exception &e) {
        GetPrompter()->ShowException(&e);
    } catch (...) {
        // Not a standard exception: the message can only say that something failed.
        GetPrompter()->ShowException(nullptr);
    }
}

void InstallGuiExceptionReport()
{
    GuiExceptionHandler = ShowGuiException;
}

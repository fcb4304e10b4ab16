#include "platform/gui/guarded.h"

#include "platform/rtl/exceptions.h"

#include <QtDebug>

std::function<void(std::exception_ptr)> GuiExceptionHandler;

bool RunGuarded(const std::function<void()> &work) noexcept
{
    try {
        work();
        return true;
    } catch (...) {
        // Nothing may cross Qt: every exception goes to the handler or the log.
        const std::exception_ptr error = std::current_exception();
        if (GuiExceptionHandler) {
            try {
                GuiExceptionHandler(error);
            } catch (...) {
                // The handler is the last stop; what escapes it can only be logged.
                qWarning("An exception escaped the exception handler");
            }
            return false;
        }
        try {
            std::rethrow_exception(error);
        } catch (const EAbort &) {
            // The silent abort ends an action without a message.
        } catch (const std::exception &e) {
            qWarning("%s", e.what());
        } catch (...) {
            // Not a standard exception: there is no text to log.
            qWarning("Unknown exception");
        }
        return false;
    }
}

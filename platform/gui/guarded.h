#pragma once
// The guard of every entry from Qt into the program's own code (event handlers, signal
// handlers, menu clicks): an exception must not cross Qt's event loop, so it goes to the
// program's exception handler instead.

#include <exception>
#include <functional>

/// Where guarded entries hand their exceptions; the program sets it at start-up. Without a
/// handler the silent abort is dropped and anything else is written to the warning log.
extern std::function<void(std::exception_ptr)> GuiExceptionHandler;

/// Runs work, handing any exception to GuiExceptionHandler. Returns false when work raised,
/// so that the caller can undo what it had begun. Never throws.
bool RunGuarded(const std::function<void()> &work) noexcept;

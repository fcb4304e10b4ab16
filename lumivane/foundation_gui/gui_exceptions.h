#pragma once
// The plain report of exceptions from guarded entries (platform/gui/guarded.h): the message
// service shows them. The main window hands them to its bus instead while it runs.

#include <exception>

/// Shows the exception through the message service; the silent abort shows nothing.
void ShowGuiException(std::exception_ptr error);
/// Makes ShowGuiException the handler of guarded entries.
void InstallGuiExceptionReport();

#pragma once
// Plain Qt dialogs behind the dialog services, so that messages are visible before the
// program's own dialogs are installed.

#include <memory>

class IPromptDialog;

/// Makes the plain Qt message dialog (widgets named RemarkBox, DetailBox, List, Suppress,
/// btnDoIt, btnNo, btnUnaware).
std::unique_ptr<IPromptDialog> CreatePlainPromptDialog();
/// Fills the empty slots of the message dialog, the error box, the beep and the modal wait
/// (a TModalTrigger) with plain Qt ones, and the wait dialog slots with TWaitDialog.
void InstallWidgetServices();

#pragma once
// Plain Qt dialogs behind the dialog services, so that messages are visible before the
// program's own dialogs are installed.

#include <memory>

class QString;

class IPromptDialog;

/// Makes the plain Qt message dialog (widgets named RemarkBox, DetailBox, List, Suppress,
/// btnDoIt, btnNo, btnUnaware).
std::unique_ptr<IPromptDialog> CreatePlainPromptDialog();
/// Asks for a password in a masked line (PasswordDlg: Password, btnOk, btnCancel); false when
/// cancelled. `text` is the line's first text and, on OK, what was typed.
bool InputPlainPassword(QString &text, const QString &caption);
/// Fills the empty slots of the message dialog, the error box, the beep, the password input and
/// the modal wait (a TModalTrigger) with plain Qt ones, and the wait dialog slots with TWaitDialog.
void InstallWidgetServices();

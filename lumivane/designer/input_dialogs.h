#pragma once
// The one-line input dialog: the program's property dialog once installed, else a plain dialog
// with a prompt over a line edit, OK and Cancel.

#include <QString>

#include <functional>

class QWidget;

/// Asks for one line of text, starting from `text`; true and the text on OK. The dialog is
/// captioned `caption`; `prompt` stands above the line.
bool InputString(const QString &caption, const QString &prompt, QString &text,
                 QWidget *parent = nullptr);

/// The program's one-line input dialog (the property dialog's, filled at start-up); empty: the
/// plain dialog.
std::function<bool(const QString &caption, const QString &prompt, QString &text, QWidget *parent)> &
InputStringHook();

/// Asks for a whole number from low to high, starting from `value`; true and the number on OK.
bool InputInteger(const QString &caption, const QString &prompt, int &value, int low, int high,
                  QWidget *parent = nullptr);
/// The program's number dialog (the property dialog's, filled at start-up; it adds the range to
/// the prompt); empty: the plain dialog.
std::function<bool(const QString &caption, const QString &prompt, int &value, int low, int high)> &
InputIntegerHook();

#pragma once
// The one-line input dialog of the property pages: a prompt over a line edit, OK and Cancel.

#include <QString>

class QWidget;

/// Asks for one line of text, starting from `text`; true and the text on OK. The dialog is
/// captioned `caption`; `prompt` stands above the line.
bool InputString(const QString &caption, const QString &prompt, QString &text,
                 QWidget *parent = nullptr);

/// Asks for a whole number from low to high, starting from `value`; true and the number on OK.
bool InputInteger(const QString &caption, const QString &prompt, int &value, int low, int high,
                  QWidget *parent = nullptr);

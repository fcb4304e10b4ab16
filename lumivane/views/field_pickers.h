#pragma once
// The dialogs through which an edit button chooses a field's value: a date, a file or folder, a
// new password typed twice, several lines of text. The record grid and the record form share
// them. Each slot, when set, stands for its dialog: the program's start-up gives the new
// password and the lines to the designer's input dialogs.

#include "platform/db/field_types.h"

#include <QString>
#include <functional>

class QWidget;

/// Stands for the date dialog; false when cancelled.
extern std::function<bool(const QString &title, double &value)> FieldDatePicker;
/// Stands for the file and folder dialogs; an empty text when cancelled.
extern std::function<QString(const QString &title, bool folder)> FieldPathPicker;
/// Stands for the dialog of several lines; false when cancelled.
extern std::function<bool(const QString &title, QString &text)> FieldLinesPicker;
/// Stands for the new password dialog; false when cancelled.
extern std::function<bool(const QString &title, QString &password)> FieldNewPasswordPicker;

/// A date, a time or both (by the field type: date, time, else date and time) chosen in the
/// program's date dialog; value is a date-time and changes only on OK.
bool RunFieldDateDialog(QWidget *parent, const QString &title, TFieldType type, double &value);
/// A folder, or a file to open (filter in the class library's form "Text|*.ext"); empty when
/// cancelled.
QString RunFieldPathDialog(QWidget *parent, const QString &title, bool folder,
                           const QString &filter);
/// A new password, typed twice in masked fields; OK only while both agree and are not empty.
bool RunNewPasswordDialog(QWidget *parent, const QString &title, QString &password);
/// Several lines of text edited in a dialog; text changes only on OK.
bool RunFieldLinesDialog(QWidget *parent, const QString &title, QString &text);

/*
 * Asks the user for a field's new value in a modal dialog. Each function first tries its
 * replaceable slot and, when that is set, returns the slot's answer without building a dialog.
 * Otherwise the built-in dialog runs, and its result reaches the caller only after acceptance. The
 * password and lines dialogs are built here and share AddButtons for OK and Cancel.
 */
#include "lumivane/views/field_pickers.h"

#include "lumivane/controls/date_dialog.h"
#include "lumivane/foundation_gui/file_dialogs.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/variant.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// An empty std::function tests false, so the built-in dialogs run until a slot is assigned. Slots
// get less than the functions do: no parent widget, no field type for the date and no filter for
// the path.
std::function<bool(const QString &title, double &value)> FieldDatePicker;
std::function<QString(const QString &title, bool folder)> FieldPathPicker;
std::function<bool(const QString &title, QString &text)> FieldLinesPicker;
std::function<bool(const QString &title, QString &password)> FieldNewPasswordPicker;

namespace {

// The box is created without a parent; adding it to the dialog's layout makes the dialog its
// owner, so the returned pointer is valid only while the dialog lives.
QDialogButtonBox *AddButtons(QDialog &dialog, QVBoxLayout *layout)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return buttons;
}

} // namespace

bool RunFieldDateDialog(QWidget *, const QString &title, TFieldType type, double &value)
{
    if (FieldDatePicker) return FieldDatePicker(title, value);
    const int kind = type == ftDate ? kDateKind : type == ftTime ? kTimeKind : kDateTimeKind;
    // The dialog edits this copy, which keeps value unchanged on Cancel.
    Variant chosen = Variant::FromDateTime(value);
    if (!ExecuteDateDialog(title, kind, chosen)) return false;
    value = chosen.AsDateTime();
    return true;
}

QString RunFieldPathDialog(QWidget *parent, const QString &title, bool folder,
                           const QString &filter)
{
    if (FieldPathPicker) return FieldPathPicker(title, folder);
    if (folder) return QFileDialog::getExistingDirectory(parent, title);
    QString name;
    // The name is dropped on Cancel, matching the empty string that getExistingDirectory returns.
    return ExecuteOpenDialog(name, filter, title) ? name : QString();
}

bool RunNewPasswordDialog(QWidget *parent, const QString &title, QString &password)
{
    if (FieldNewPasswordPicker) return FieldNewPasswordPicker(title, password);
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("NewPasswordDialog"));
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    auto *first = new QLineEdit(&dialog);
    first->setObjectName(QStringLiteral("edPassword"));
    auto *second = new QLineEdit(&dialog);
    second->setObjectName(QStringLiteral("edConfirm"));
    for (QLineEdit *edit : {first, second}) {
        edit->setEchoMode(QLineEdit::Password);
        layout->addWidget(edit);
    }
    QPushButton *ok = AddButtons(dialog, layout)->button(QDialogButtonBox::Ok);
    // Both edits start empty and textChanged has not fired yet, so the initial state is set by
    // hand.
    ok->setEnabled(false);
    // Connected to both edits, because a change in either can make or break the match: "abc" and
    // "ab" keep OK disabled, and typing the "c" enables it.
    auto agree = [first, second, ok] {
        ok->setEnabled(!first->text().isEmpty() && first->text() == second->text());
    };
    QObject::connect(first, &QLineEdit::textChanged, &dialog, agree);
    QObject::connect(second, &QLineEdit::textChanged, &dialog, agree);
    // Equality is tested again after closing, so differing texts count as a cancel.
    if (dialog.exec() != QDialog::Accepted || first->text() != second->text()) return false;
    password = first->text();
    return true;
}

bool RunFieldLinesDialog(QWidget *parent, const QString &title, QString &text)
{
    if (FieldLinesPicker) return FieldLinesPicker(title, text);
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("LinesDialog"));
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    auto *edit = new QPlainTextEdit(&dialog);
    edit->setPlainText(text);
    layout->addWidget(edit);
    AddButtons(dialog, layout);
    if (dialog.exec() != QDialog::Accepted) return false;
    // toPlainText separates lines with a single \n, whatever line breaks the text came in with.
    text = edit->toPlainText();
    return true;
}

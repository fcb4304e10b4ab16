/*
 * Asks for a line of text or a whole number in a modal dialog. Each input function hands the call
 * to its hook if one is set; otherwise it builds an editor with the starting value and passes it
 * to the shared runner, which lays out and executes the dialog. The plain dialogs write the
 * caller's variable after OK, so Cancel leaves it unchanged.
 */
#include "lumivane/designer/input_dialogs.h"

#include "lumivane/foundation/lexicon.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

constexpr int kLexCancel = 71;

/// The plain input dialog: the prompt over the editor (named "Value"), OK and Cancel; true on
/// OK.
bool RunPlainInput(QDialog &dialog, const QString &caption, const QString &prompt, QWidget *editor)
{
    dialog.setWindowTitle(caption);
    auto *layout = new QVBoxLayout(&dialog);
    auto *label = new QLabel(prompt, &dialog);
    label->setObjectName(QStringLiteral("Prompt"));
    // From here the dialog owns the editor, so the caller may read it until the dialog itself goes
    // out of scope.
    editor->setParent(&dialog);
    editor->setObjectName(QStringLiteral("Value"));
    label->setBuddy(editor);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("Cancel"));
    buttons->button(QDialogButtonBox::Cancel)->setText(LexiconText(kLexCancel));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(editor);
    layout->addWidget(buttons);
    // At least 320 wide: a hint of 250 becomes 320, a hint of 400 stays.
    dialog.resize(qMax(dialog.sizeHint().width(), 320), dialog.sizeHint().height());
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

// Returned by reference so that assigning to the call's result installs the hook; the local static
// exists from the first call on, however early that comes.
std::function<bool(const QString &, const QString &, QString &, QWidget *)> &InputStringHook()
{
    static std::function<bool(const QString &, const QString &, QString &, QWidget *)> hook;
    return hook;
}

bool InputString(const QString &caption, const QString &prompt, QString &text, QWidget *parent)
{
    if (InputStringHook()) return InputStringHook()(caption, prompt, text, parent);
    if (!parent) parent = QApplication::activeWindow();
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("InputStringDlg"));
    auto *edit = new QLineEdit(text);
    edit->selectAll();
    if (!RunPlainInput(dialog, caption, prompt, edit)) return false;
    text = edit->text();
    return true;
}

std::function<bool(const QString &, const QString &, int &, int, int)> &InputIntegerHook()
{
    static std::function<bool(const QString &, const QString &, int &, int, int)> hook;
    return hook;
}

bool InputInteger(const QString &caption, const QString &prompt, int &value, int low, int high,
                  QWidget *parent)
{
    // This hook takes no parent, so the one given here serves the plain dialog alone.
    if (InputIntegerHook()) return InputIntegerHook()(caption, prompt, value, low, high);
    if (!parent) parent = QApplication::activeWindow();
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("InputIntegerDlg"));
    auto *spin = new QSpinBox;
    // Values outside the range cannot be typed in.
    spin->setRange(low, high);
    // The range has to be set first: a fresh spin box spans 0 to 99 and would cut 150 down to 99.
    // A start outside the range moves to the nearer bound, so 25 in 1 to 10 starts at 10.
    spin->setValue(value);
    spin->selectAll();
    if (!RunPlainInput(dialog, caption, prompt, spin)) return false;
    value = spin->value();
    return true;
}

/*
 * Asks for the text export options in a modal dialog and hands them back as a TTextFileOptions.
 * RadioGroup gives each button its position in the item list as its id, and the click handlers,
 * eventFilter and Options all test those ids, so reordering the items means changing all of them.
 * The two delimiter edits are shown only while their group's ". . ." item is chosen.
 * ShowTextFileOptions runs the dialog and reads Options once, after OK.
 */
#include "lumivane/mainwin/text_file_options.h"

#include "lumivane/foundation/lexicon.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

constexpr int kLexFormat = 241;
constexpr int kLexRecordDelimiter = 277;
constexpr int kLexFieldDelimiter = 278;
constexpr int kLexFieldText = 279;
constexpr int kLexPrefix = 280;
constexpr int kLexSuffix = 281;
constexpr int kLexSpacePadding = 282;
constexpr int kLexEncoding = 303;
// Last item of the record and field delimiter groups; the code recognises it by its id (2 and 1),
// not by this text.
const QString kOther = QStringLiteral(". . .");

// A radio group with its items, the first chosen; the box is added to the layout.
QButtonGroup *RadioGroup(QWidget *owner, QVBoxLayout *layout, const char *name, int caption,
                         const QStringList &items, QLineEdit *edit = nullptr)
{
    auto *box = new QGroupBox(LexiconText(caption), owner);
    box->setObjectName(QString::fromLatin1(name));
    auto *group = new QButtonGroup(box);
    group->setObjectName(QString::fromLatin1(name));
    auto *rows = new QHBoxLayout(box);
    // Ids run from 0 in list order, so {"Windows", "Unix", ". . ."} gets 0, 1 and 2.
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items[i], box);
        group->addButton(button, i);
        rows->addWidget(button);
    }
    // Adding the edit to the box's layout also makes the box its parent, so it sits on the same
    // row as the buttons.
    if (edit) rows->addWidget(edit);
    // The list must hold at least one item, or button(0) is null. Checking by code does not emit
    // idClicked, so no handler runs for this first choice.
    group->button(0)->setChecked(true);
    layout->addWidget(box);
    return group;
}

} // namespace

TTxtFileDlg::TTxtFileDlg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("TxtFileDlg"));
    auto *layout = new QVBoxLayout(this);
    m_rg1 = RadioGroup(this, layout, "RG1", kLexEncoding,
                       {QStringLiteral("Windows"), QStringLiteral("DOS")});
    m_rDelim = new QLineEdit(this);
    m_rDelim->setObjectName(QStringLiteral("RDelim"));
    // The edit starts hidden to match the first item being checked. An explicitly hidden child
    // stays hidden when the dialog is shown.
    m_rDelim->hide();
    m_rg2 = RadioGroup(this, layout, "RG2", kLexRecordDelimiter,
                       {QStringLiteral("Windows"), QStringLiteral("Unix"), kOther}, m_rDelim);
    m_fDelim = new QLineEdit(this);
    m_fDelim->setObjectName(QStringLiteral("FDelim"));
    m_fDelim->hide();
    // The second item's caption is set when the dialog is made.
    m_rg3 = RadioGroup(this, layout, "RG3", kLexFieldDelimiter, {QStringLiteral("Tab"), kOther},
                       m_fDelim);

    auto *fieldText = new QGroupBox(LexiconText(kLexFieldText), this);
    fieldText->setObjectName(QStringLiteral("FieldText"));
    auto *form = new QFormLayout(fieldText);
    m_pref = new QLineEdit(fieldText);
    m_pref->setObjectName(QStringLiteral("Pref"));
    m_suff = new QLineEdit(fieldText);
    m_suff->setObjectName(QStringLiteral("Suff"));
    m_fixed = new QCheckBox(LexiconText(kLexSpacePadding), fieldText);
    m_fixed->setObjectName(QStringLiteral("Fixed"));
    form->addRow(LexiconText(kLexPrefix), m_pref);
    form->addRow(LexiconText(kLexSuffix), m_suff);
    form->addRow(m_fixed);
    layout->addWidget(fieldText);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("Ok"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // ". . ." opens its edit; any other item closes it.
    connect(m_rg2, &QButtonGroup::idClicked, this, [this](int id) {
        // The edit must be visible before it can take the focus. Its text is kept while it is
        // hidden, so coming back to ". . ." finds the earlier entry again.
        m_rDelim->setVisible(id == 2);
        if (id == 2) m_rDelim->setFocus();
    });
    // This group has only two items, so here ". . ." has id 1.
    connect(m_rg3, &QButtonGroup::idClicked, this, [this](int id) {
        m_fDelim->setVisible(id == 1);
        if (id == 1) m_fDelim->setFocus();
    });
    // The dialog sees the edits' key presses before they do, which lets eventFilter act on Up.
    m_rDelim->installEventFilter(this);
    m_fDelim->installEventFilter(this);
}

bool TTxtFileDlg::eventFilter(QObject *watched, QEvent *event)
{
    // Up leaves a delimiter edit for the item before it: "Unix" and "Tab".
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Up) {
        // Other watched objects give a null target, and their events go on to QDialog.
        QAbstractButton *target = watched == m_rDelim   ? m_rg2->button(1)
                                  : watched == m_fDelim ? m_rg3->button(0)
                                                        : nullptr;
        if (target) {
            // click() is used because it emits idClicked, whose handler hides the edit; setChecked
            // would leave it open. The focus is set afterwards, since hiding the focused edit
            // moves the focus elsewhere.
            target->click();
            target->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Turns the button ids and edits into export values. With DOS, the second record item and Tab
// chosen, the ids are 1, 1 and 0, giving DosEncoding true, a "\n" record delimiter and a tab
// between fields. Typed text is taken as it stands: a backslash followed by t stays two
// characters, and an empty edit gives an empty string.
TTextFileOptions TTxtFileDlg::Options() const
{
    TTextFileOptions options;
    options.SpacePadding = m_fixed->isChecked();
    options.DosEncoding = m_rg1->checkedId() == 1;
    options.FieldDelimiter = m_rg3->checkedId() == 0 ? QStringLiteral("\t") : m_fDelim->text();
    switch (m_rg2->checkedId()) {
        case 0:
            options.RecordDelimiter = QStringLiteral("\r\n");
            break;
        case 1:
            options.RecordDelimiter = QStringLiteral("\n");
            break;
        // Id 2, the ". . ." item: the delimiter is whatever the edit holds.
        default:
            options.RecordDelimiter = m_rDelim->text();
            break;
    }
    options.Prefix = m_pref->text();
    options.Suffix = m_suff->text();
    return options;
}

// The options are output only: the dialog starts from its own defaults, not from the values passed
// in, and on Cancel they are left untouched. A subject "Orders" gives the title "Orders - "
// followed by the format caption.
bool ShowTextFileOptions(const QString &subject, TTextFileOptions &options)
{
    TTxtFileDlg dialog(QApplication::activeWindow());
    dialog.setWindowTitle(subject.isEmpty()
                              ? LexiconText(kLexFormat)
                              : subject + QStringLiteral(" - ") + LexiconText(kLexFormat));
    if (dialog.exec() != QDialog::Accepted) return false;
    options = dialog.Options();
    return true;
}

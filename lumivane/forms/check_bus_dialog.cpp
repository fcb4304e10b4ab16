/*
 * Shows a warning about a document and gathers the user's answer: what to do with the document and
 * whether to cut off its macros. The constructor fills in the fixed texts and the defaults; the
 * document and sender labels stay empty until the caller writes to them through the accessors. The
 * buttons only close the dialog with a result or run the certificate check, so the caller reads
 * Action() and the check box afterwards and does the opening or saving itself.
 */
#include "lumivane/forms/check_bus_dialog.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation_gui/update_lock.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int kLexCaption = 284;
constexpr int kLexDocument = 285;
constexpr int kLexSender = 286;
constexpr int kLexCutoffMacros = 287;
constexpr int kLexSaveAndShortcut = 288;
constexpr int kLexEnclosureAction = 289;
constexpr int kLexOpen = 122;
constexpr int kLexSave = 126;
constexpr int kLexCertificate = 104;
constexpr int kLexDoIt = 69;
constexpr int kLexCancel = 71;

// A label paints no background of its own, so auto fill is switched on and the tooltip colours are
// copied into the Window and WindowText roles, which are the ones a label draws with.
QLabel *InfoLabel(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::ToolTipBase));
    palette.setColor(QPalette::WindowText, palette.color(QPalette::ToolTipText));
    label->setPalette(palette);
    label->setFrameShape(QFrame::StyledPanel);
    return label;
}

} // namespace

TCheckBusDlg::TCheckBusDlg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("CheckBusDlg"));
    setWindowTitle(LexiconText(kLexCaption));
    auto *layout = new QVBoxLayout(this);

    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("Icon"));
    QIcon appIcon = QApplication::windowIcon();
    // An application that has set no window icon returns a null one, whose pixmap would be empty.
    if (appIcon.isNull()) appIcon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    icon->setPixmap(appIcon.pixmap(32, 32));
    head->addWidget(icon, 0, Qt::AlignTop);
    auto *names = new QGridLayout;
    names->addWidget(new QLabel(LexiconText(kLexDocument) + QStringLiteral(" :"), this), 0, 0);
    m_app = InfoLabel(this, QStringLiteral("App"));
    names->addWidget(m_app, 0, 1);
    names->addWidget(new QLabel(LexiconText(kLexSender) + QStringLiteral(" :"), this), 1, 0);
    m_author = InfoLabel(this, QStringLiteral("Author"));
    names->addWidget(m_author, 1, 1);
    names->setColumnStretch(1, 1);
    head->addLayout(names, 1);
    layout->addLayout(head);

    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("Memo"));
    m_memo->setReadOnly(true);
    m_memo->setMaximumHeight(90);
    if (ConfigMemoHook)
        m_memo->setPlainText(ConfigMemoHook(QStringLiteral("TCheckBusDlg"),
                                            AppendUILanguage(QStringLiteral("Resources"))));
    layout->addWidget(m_memo);

    auto *group = new QGroupBox(LexiconText(kLexEnclosureAction), this);
    group->setObjectName(QStringLiteral("Action"));
    auto *groupLayout = new QVBoxLayout(group);
    m_action = new QButtonGroup(this);
    // The position in this array becomes the button's id and must match TAction: kLexSave stands
    // at 1, and caSave is 1. Reordering the texts alone would make Action() report the wrong
    // choice.
    const int items[] = {kLexOpen, kLexSave, kLexSaveAndShortcut};
    for (int i = 0; i < 3; ++i) {
        auto *radio = new QRadioButton(LexiconText(items[i]), group);
        radio->setObjectName(QStringLiteral("Action%1").arg(i));
        m_action->addButton(radio, i);
        groupLayout->addWidget(radio);
    }
    // Only now do the ids exist; called before the loop, SetAction would find no button and leave
    // nothing checked.
    SetAction(caSaveAndShortcut);
    layout->addWidget(group);

    m_lckMacro = new QCheckBox(LexiconText(kLexCutoffMacros), this);
    m_lckMacro->setObjectName(QStringLiteral("LckMacro"));
    m_lckMacro->setChecked(true);
    layout->addWidget(m_lckMacro);

    auto *buttons = new QHBoxLayout;
    m_btnCert = new QPushButton(LexiconText(kLexCertificate), this);
    m_btnCert->setObjectName(QStringLiteral("btn_Cert"));
    m_btnCert->setAutoDefault(false);
    m_btnCert->hide();
    connect(m_btnCert, &QPushButton::clicked, this, [this] {
        if (m_onCertificate) m_onCertificate();
    });
    m_btnOk = new QPushButton(LexiconText(kLexDoIt), this);
    m_btnOk->setObjectName(QStringLiteral("btn_Ok"));
    // With auto-default off, Enter pressed while this button has the focus still goes to the
    // default button; accepting takes a click or Space.
    m_btnOk->setAutoDefault(false);
    connect(m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
    // Cancel is the default button: Enter does not open an unknown document by accident.
    m_btnCancel = new QPushButton(LexiconText(kLexCancel), this);
    m_btnCancel->setObjectName(QStringLiteral("btn_Cancel"));
    m_btnCancel->setDefault(true);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_btnCert);
    buttons->addStretch(1);
    buttons->addWidget(m_btnOk);
    buttons->addWidget(m_btnCancel);
    layout->addLayout(buttons);
    resize(420, sizeHint().height());
}

int TCheckBusDlg::Action() const
{
    return m_action->checkedId();
}

void TCheckBusDlg::SetAction(int value)
{
    // An id outside 0 to 2, such as 7, finds no button and leaves the choice as it was.
    if (QAbstractButton *button = m_action->button(value)) button->setChecked(true);
}

void TCheckBusDlg::SetOnCertificate(std::function<void()> check)
{
    // The test below must read the member, as the parameter has been moved from. An empty function
    // hides the button again.
    m_onCertificate = std::move(check);
    m_btnCert->setVisible(bool(m_onCertificate));
}

void TCheckBusDlg::showEvent(QShowEvent *event)
{
    // The warning is drawn even while the main window holds its updates.
    ResetUpdateLock();
    QDialog::showEvent(event);
    // Focus is set on each showing, so that Space, like Enter, lands on Cancel first.
    m_btnCancel->setFocus();
}

/*
 * Supplies plain Qt versions of the message dialog, error box, beep, password prompt and modal
 * wait, and puts them into the dialog service slots that are still empty. The message dialog
 * builds all its widgets once in the constructor; the setters then fill them, and SetKind decides
 * which are shown, with which icon. A button click ends ShowModal with the result code bound to
 * that button. The password prompt is built afresh for each call.
 */
#include "lumivane/foundation_gui/plain_dialogs.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation_gui/modal_trigger.h"
#include "lumivane/foundation_gui/wait_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Lexicon captions of the plain dialog's buttons.
constexpr int kCaptionCancel = 71;
constexpr int kCaptionNo = 352;
constexpr int kCaptionYes = 353;

// A plain message dialog on Qt widgets, standing in until the program installs its own.
class TPlainPromptDialog final : public IPromptDialog {
public:
    TPlainPromptDialog()
    {
        m_form.setObjectName(QStringLiteral("PromptDlg"));
        m_form.setModal(true);
        auto *layout = new QVBoxLayout(&m_form);
        auto *top = new QHBoxLayout;
        m_icon = new QLabel(&m_form);
        m_icon->setObjectName(QStringLiteral("Icon"));
        m_remark = new QLabel(&m_form);
        m_remark->setObjectName(QStringLiteral("RemarkBox"));
        m_remark->setWordWrap(true);
        // Without this QLabel guesses the format, and a message containing something like a tag
        // would be rendered as rich text instead of shown as written.
        m_remark->setTextFormat(Qt::PlainText);
        top->addWidget(m_icon, 0, Qt::AlignTop);
        top->addWidget(m_remark, 1);
        layout->addLayout(top);
        m_list = new QGroupBox(&m_form);
        m_list->setObjectName(QStringLiteral("List"));
        m_listLayout = new QVBoxLayout(m_list);
        m_listButtons = new QButtonGroup(m_list);
        layout->addWidget(m_list);
        m_detail = new QPlainTextEdit(&m_form);
        m_detail->setObjectName(QStringLiteral("DetailBox"));
        m_detail->setReadOnly(true);
        layout->addWidget(m_detail);
        m_suppress = new QCheckBox(&m_form);
        m_suppress->setObjectName(QStringLiteral("Suppress"));
        layout->addWidget(m_suppress);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        m_doIt =
            AddButton(buttons, QStringLiteral("btnDoIt"), LexiconText(kCaptionYes), kPromptYes);
        m_no = AddButton(buttons, QStringLiteral("btnNo"), LexiconText(kCaptionNo), kPromptNo);
        m_unaware = AddButton(buttons, QStringLiteral("btnUnaware"), LexiconText(kCaptionCancel),
                              kPromptThird);
        layout->addLayout(buttons);
        // Comes last because SetKind touches the icon, the list, the check box and the buttons,
        // which must all exist by then.
        SetKind(0);
    }

    void SetCaption(const QString &caption) override { m_form.setWindowTitle(caption); }
    void SetRemark(const QString &text) override { m_remark->setText(text); }
    void SetDetail(const QString &text) override
    {
        m_detail->setPlainText(text);
        // An empty text hides the box, so a message without details leaves no blank area. SetKind
        // does not change this.
        m_detail->setVisible(!text.isEmpty());
    }
    void SetListCaption(const QString &caption) override { m_list->setTitle(caption); }
    void SetListItems(const QStringList &items) override
    {
        // buttons() returns a list of its own, so removing and deleting buttons inside the loop
        // does not disturb the iteration. Deleting a radio button also takes it out of the layout.
        for (QAbstractButton *button : m_listButtons->buttons()) {
            m_listButtons->removeButton(button);
            delete button;
        }
        for (int i = 0; i < items.size(); ++i) {
            auto *radio = new QRadioButton(items[i], m_list);
            m_listLayout->addWidget(radio);
            // The item's position becomes the button's id, which is what lets SetListItemIndex and
            // ListItemIndex work with plain indexes.
            m_listButtons->addButton(radio, i);
        }
    }
    void SetListItemIndex(int index) override
    {
        // An index without a button, such as -1 or one past the end, leaves the present choice as
        // it is.
        if (QAbstractButton *button = m_listButtons->button(index)) button->setChecked(true);
    }
    // Gives -1 while no item is chosen.
    int ListItemIndex() const override { return m_listButtons->checkedId(); }
    void SetSuppressCaption(const QString &caption) override { m_suppress->setText(caption); }
    void SetSuppressChecked(bool checked) override { m_suppress->setChecked(checked); }
    bool SuppressChecked() const override { return m_suppress->isChecked(); }
    void SetHelpContext(int context) override { m_form.setProperty("helpContext", context); }

    void SetKind(int kind) override
    {
        // Kinds 1, 4, 6 and 7 are questions and show Yes and No; 7 adds the third button, and 4
        // adds the list. The suppress box goes with 3, 4 and 6. A kind outside 0 to 7 is treated
        // as a message with the warning icon and one button.
        const bool question = kind == 1 || kind == 4 || kind == 6 || kind == 7;
        m_doIt->setVisible(question);
        m_unaware->setVisible(kind == 7);
        m_list->setVisible(kind == 4);
        m_suppress->setVisible(kind == 3 || kind == 4 || kind == 6);
        // Without a question the one button closes the message, so it reads "Close".
        m_no->setText(question ? LexiconText(kCaptionNo) : LexiconText(72));
        QStyle::StandardPixmap icon = QStyle::SP_MessageBoxWarning;
        switch (kind) {
            case 0:
            case 3:
                icon = QStyle::SP_MessageBoxInformation;
                break;
            case 1:
            case 4:
            case 6:
            case 7:
                icon = QStyle::SP_MessageBoxQuestion;
                break;
            case 2:
            case 5:
                icon = QStyle::SP_MessageBoxCritical;
                break;
            default:
                break;
        }
        m_icon->setPixmap(m_form.style()->standardIcon(icon).pixmap(32, 32));
    }

    int ShowModal() override
    {
        // A button passes its own code to done(), which exec returns. Escape or the window's close
        // button rejects the dialog and gives 0, so a dismissed message can be told from one
        // closed by its button, which returns kPromptNo.
        const int result = m_form.exec();
        return result == QDialog::Rejected ? 0 : result;
    }

private:
    QPushButton *AddButton(QHBoxLayout *row, const QString &name, const QString &caption,
                           int result)
    {
        auto *button = new QPushButton(caption, &m_form);
        button->setObjectName(name);
        // With the form as context the connection ends together with it, so the lambda cannot run
        // after the form is gone.
        QObject::connect(button, &QPushButton::clicked, &m_form,
                         [this, result] { m_form.done(result); });
        row->addWidget(button);
        return button;
    }

    QDialog m_form;
    // These widgets belong to m_form through Qt's parent chain and are deleted with it; the
    // pointers here own nothing.
    QLabel *m_icon = nullptr;
    QLabel *m_remark = nullptr;
    QGroupBox *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QButtonGroup *m_listButtons = nullptr;
    QPlainTextEdit *m_detail = nullptr;
    QCheckBox *m_suppress = nullptr;
    QPushButton *m_doIt = nullptr;
    QPushButton *m_no = nullptr;
    QPushButton *m_unaware = nullptr;
};

} // namespace

std::unique_ptr<IPromptDialog> CreatePlainPromptDialog()
{
    return std::make_unique<TPlainPromptDialog>();
}

bool InputPlainPassword(QString &text, const QString &caption)
{
    // Lives on the stack and owns the widgets below, so the typed text has to be fetched before
    // the function returns.
    QDialog form(QApplication::activeWindow());
    form.setObjectName(QStringLiteral("PasswordDlg"));
    form.setWindowTitle(caption);
    auto *layout = new QVBoxLayout(&form);
    auto *edit = new QLineEdit(&form);
    edit->setObjectName(QStringLiteral("Password"));
    edit->setEchoMode(QLineEdit::Password);
    edit->setText(text);
    layout->addWidget(edit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &form);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOk"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    // The button box only emits signals; these two connections are what end exec with Accepted or
    // Rejected.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &form, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &form, &QDialog::reject);
    layout->addWidget(buttons);
    edit->setFocus();
    // Leaves before text is written, so a cancelled prompt keeps the caller's value.
    if (form.exec() != QDialog::Accepted) return false;
    text = edit->text();
    return true;
}

void InstallWidgetServices()
{
    // Only empty slots are filled, so services installed earlier stay in place and a second call
    // changes nothing.
    TDialogServiceSlots &services = DialogServices();
    if (!services.CreatePromptDialog) services.CreatePromptDialog = CreatePlainPromptDialog;
    if (!services.ShowErrorBox)
        services.ShowErrorBox = [](const QString &caption, const QString &text) {
            QMessageBox::critical(nullptr, caption, text, QMessageBox::Ok);
        };
    if (!services.Beep) services.Beep = [] { QApplication::beep(); };
    if (!services.InputPassword) services.InputPassword = InputPlainPassword;
    if (!services.BeginModalWait)
        services.BeginModalWait = [] { return std::make_shared<TModalTrigger>(); };
    InstallWaitDialogServices();
}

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
        FForm.setObjectName(QStringLiteral("PromptDlg"));
        FForm.setModal(true);
        auto *layout = new QVBoxLayout(&FForm);
        auto *top = new QHBoxLayout;
        FIcon = new QLabel(&FForm);
        FIcon->setObjectName(QStringLiteral("Icon"));
        FRemark = new QLabel(&FForm);
        FRemark->setObjectName(QStringLiteral("RemarkBox"));
        FRemark->setWordWrap(true);
        FRemark->setTextFormat(Qt::PlainText);
        top->addWidget(FIcon, 0, Qt::AlignTop);
        top->addWidget(FRemark, 1);
        layout->addLayout(top);
        FList = new QGroupBox(&FForm);
        FList->setObjectName(QStringLiteral("List"));
        FListLayout = new QVBoxLayout(FList);
        FListButtons = new QButtonGroup(FList);
        layout->addWidget(FList);
        FDetail = new QPlainTextEdit(&FForm);
        FDetail->setObjectName(QStringLiteral("DetailBox"));
        FDetail->setReadOnly(true);
        layout->addWidget(FDetail);
        FSuppress = new QCheckBox(&FForm);
        FSuppress->setObjectName(QStringLiteral("Suppress"));
        layout->addWidget(FSuppress);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        FDoIt = AddButton(buttons, QStringLiteral("btnDoIt"), LexiconText(kCaptionYes), kPromptYes);
        FNo = AddButton(buttons, QStringLiteral("btnNo"), LexiconText(kCaptionNo), kPromptNo);
        FUnaware = AddButton(buttons, QStringLiteral("btnUnaware"), LexiconText(kCaptionCancel),
                             kPromptThird);
        layout->addLayout(buttons);
        SetKind(0);
    }

    void SetCaption(const QString &caption) override { FForm.setWindowTitle(caption); }
    void SetRemark(const QString &text) override { FRemark->setText(text); }
    void SetDetail(const QString &text) override
    {
        FDetail->setPlainText(text);
        FDetail->setVisible(!text.isEmpty());
    }
    void SetListCaption(const QString &caption) override { FList->setTitle(caption); }
    void SetListItems(const QStringList &items) override
    {
        for (QAbstractButton *button : FListButtons->buttons()) {
            FListButtons->removeButton(button);
            delete button;
        }
        for (int i = 0; i < items.size(); ++i) {
            auto *radio = new QRadioButton(items[i], FList);
            FListLayout->addWidget(radio);
            FListButtons->addButton(radio, i);
        }
    }
    void SetListItemIndex(int index) override
    {
        if (QAbstractButton *button = FListButtons->button(index)) button->setChecked(true);
    }
    int ListItemIndex() const override { return FListButtons->checkedId(); }
    void SetSuppressCaption(const QString &caption) override { FSuppress->setText(caption); }
    void SetSuppressChecked(bool checked) override { FSuppress->setChecked(checked); }
    bool SuppressChecked() const override { return FSuppress->isChecked(); }
    void SetHelpContext(int context) override { FForm.setProperty("helpContext", context); }

    void SetKind(int kind) override
    {
        const bool question = kind == 1 || kind == 4 || kind == 6 || kind == 7;
        FDoIt->setVisible(question);
        FUnaware->setVisible(kind == 7);
        FList->setVisible(kind == 4);
        FSuppress->setVisible(kind == 3 || kind == 4 || kind == 6);
        // Without a question the one button closes the message, so it reads "Close".
        FNo->setText(question ? LexiconText(kCaptionNo) : LexiconText(72));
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
        FIcon->setPixmap(FForm.style()->standardIcon(icon).pixmap(32, 32));
    }

    int ShowModal() override
    {
        const int result = FForm.exec();
        return result == QDialog::Rejected ? 0 : result;
    }

private:
    QPushButton *AddButton(QHBoxLayout *row, const QString &name, const QString &caption,
                           int result)
    {
        auto *button = new QPushButton(caption, &FForm);
        button->setObjectName(name);
        QObject::connect(button, &QPushButton::clicked, &FForm,
                         [this, result] { FForm.done(result); });
        row->addWidget(button);
        return button;
    }

    QDialog FForm;
    QLabel *FIcon = nullptr;
    QLabel *FRemark = nullptr;
    QGroupBox *FList = nullptr;
    QVBoxLayout *FListLayout = nullptr;
    QButtonGroup *FListButtons = nullptr;
    QPlainTextEdit *FDetail = nullptr;
    QCheckBox *FSuppress = nullptr;
    QPushButton *FDoIt = nullptr;
    QPushButton *FNo = nullptr;
    QPushButton *FUnaware = nullptr;
};

} // namespace

std::unique_ptr<IPromptDialog> CreatePlainPromptDialog()
{
    return std::make_unique<TPlainPromptDialog>();
}

bool InputPlainPassword(QString &text, const QString &caption)
{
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
    QObject::connect(buttons, &QDialogButtonBox::accepted, &form, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &form, &QDialog::reject);
    layout->addWidget(buttons);
    edit->setFocus();
    if (form.exec() != QDialog::Accepted) return false;
    text = edit->text();
    return true;
}

void InstallWidgetServices()
{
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

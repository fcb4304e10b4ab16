// Properties > My E-Mail in the running program: the mail settings page shows the user's mail
// settings, OK keeps what was entered in the personal configuration (the password too, which
// the mail sender reads), Cancel keeps the settings as they were; a program run from a
// temporary folder offers no item.
#include "program_fixture.h"

#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_inputs.h"
#include "lumivane/mainwin/personal_config.h"
#include "platform/classes/type_info.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QMenu>

namespace {

class MailSettingsTest : public RealProgramTest {};

} // namespace

TEST_F(MailSettingsTest, TheMailItemEditsAndKeepsTheUsersMailSettings)
{
    QString shownHost, hostAfterCancel, hostAfterOk, passwordAfterOk, addressAfterOk;
    int portAfterOk = 0;
    bool visible = false, hiddenInTemp = false;
    host.RunMessageLoop = [&] {
        auto *props = mainForm->findChild<QMenu *>(QStringLiteral("mi_Properties"));
        auto *mail = mainForm->findChild<QAction *>(QStringLiteral("mi_EMail"));
        EXPECT_TRUE(props && mail);
        if (!props || !mail) return 0;
        emit props->aboutToShow();
        visible = mail->isVisible();
        TMailInfo *info = GetConFile()->MailInfo();
        info->SetSMTPHost(QStringLiteral("before.example"));

        // Cancel: nothing changes.
        WhenModal([&](QWidget *dialog) {
            auto *page = dynamic_cast<TPropDialog *>(dialog);
            ASSERT_TRUE(page);
            shownHost = GetPropValueText(page->PropForm()->Instance, QStringLiteral("SMTPHost"));
            SetPropValueText(page->PropForm()->Instance, QStringLiteral("SMTPHost"),
                             QStringLiteral("cancelled.example"));
            page->close();
        });
        mail->trigger();
        hostAfterCancel = info->SMTPHost();

        // OK: the entered settings are the user's now.
        WhenModal([&](QWidget *dialog) {
            auto *page = dynamic_cast<TPropDialog *>(dialog);
            ASSERT_TRUE(page);
            TObject *settings = page->PropForm()->Instance;
            SetPropValueText(settings, QStringLiteral("SMTPHost"), QStringLiteral("mail.example"));
            SetPropValueText(settings, QStringLiteral("SMTPPort"), QStringLiteral("587"));
            SetPropValueText(settings, QStringLiteral("Address"),
                             QStringLiteral("ann@example.org"));
            // The password row keeps what its password dialog stores: the enciphered form.
            SetPropValueText(settings, QStringLiteral("Password"),
                             EncipherPassword(QStringLiteral("s3cret"), true));
            // The rows show the entered values, as if typed, and OK stores them.
            page->PropForm()->LoadAll();
            SaveScreenshot(page->grab(), QStringLiteral("mail_settings.png"));
            page->DoCommit();
        });
        mail->trigger();
        hostAfterOk = info->SMTPHost();
        portAfterOk = info->SMTPPort();
        addressAfterOk = info->Address();
        passwordAfterOk = info->PasswordText();

        RunFromTempFolder = true;
        emit props->aboutToShow();
        hiddenInTemp = !mail->isVisible();
        RunFromTempFolder = false;
        mainForm->close();
        return 0;
    };
    Arguments({Demo()});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(visible);
    EXPECT_EQ(shownHost, QStringLiteral("before.example"));
    EXPECT_EQ(hostAfterCancel, QStringLiteral("before.example"));
    EXPECT_EQ(hostAfterOk, QStringLiteral("mail.example"));
    EXPECT_EQ(portAfterOk, 587);
    EXPECT_EQ(addressAfterOk, QStringLiteral("ann@example.org"));
    EXPECT_EQ(passwordAfterOk, QStringLiteral("s3cret"));
    EXPECT_TRUE(hiddenInTemp);
}

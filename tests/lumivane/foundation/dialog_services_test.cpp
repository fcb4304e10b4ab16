#include "lumivane/foundation/dialog_services.h"

#include "platform/rtl/exceptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class DialogServicesTest : public ::testing::Test {
protected:
    void TearDown() override { DialogServices() = TDialogServiceSlots{}; }

    // Runs `action` on the modal dialog once it is shown.
    static void WhenShown(std::function<void(QWidget *dialog)> action)
    {
        auto *timer = new QTimer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [timer, action] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog) return;
            timer->stop();
            timer->deleteLater();
            action(dialog);
        });
        timer->start();
    }
};

struct TKindCase {
    int Kind;
    bool DoIt, Unaware, List, Suppress;
};

TEST_F(DialogServicesTest, KindChoosesTheVisibleControls)
{
    const TKindCase cases[] = {
        {0, false, false, false, false},  {1, true, false, false, false},
        {2, false, false, false, false},  {3, false, false, false, true},
        {4, true, false, true, true},     {5, false, false, false, false},
        {6, true, false, false, true},    {7, true, true, false, false},
        {42, false, false, false, false},
    };
    for (const auto &c : cases) {
        auto dialog = CreatePlainPromptDialog();
        dialog->SetKind(c.Kind);
        int result = -1;
        QString seen;
        WhenShown([&](QWidget *form) {
            auto visible = [form](const char *name) {
                auto *w = form->findChild<QWidget *>(name);
                return w && w->isVisible();
            };
            EXPECT_EQ(visible("btnDoIt"), c.DoIt) << c.Kind;
            EXPECT_EQ(visible("btnUnaware"), c.Unaware) << c.Kind;
            EXPECT_EQ(visible("List"), c.List) << c.Kind;
            EXPECT_EQ(visible("Suppress"), c.Suppress) << c.Kind;
            EXPECT_TRUE(visible("btnNo")) << c.Kind;
            form->findChild<QPushButton *>("btnNo")->click();
        });
        result = dialog->ShowModal();
        EXPECT_EQ(result, kPromptNo) << c.Kind;
    }
}

TEST_F(DialogServicesTest, ButtonsGiveTheirModalResults)
{
    for (const auto &[button, expected] :
         {std::pair{"btnDoIt", kPromptYes}, std::pair{"btnNo", kPromptNo},
          std::pair{"btnUnaware", kPromptThird}}) {
        auto dialog = CreatePlainPromptDialog();
        dialog->SetKind(7);
        WhenShown(
            [name = button](QWidget *form) { form->findChild<QPushButton *>(name)->click(); });
        EXPECT_EQ(dialog->ShowModal(), expected) << button;
    }
}

TEST_F(DialogServicesTest, ShowsTextsAndReadsBackListAndSuppressBox)
{
    auto dialog = CreatePlainPromptDialog();
    dialog->SetCaption("Caption");
    dialog->SetRemark("Remark text");
    dialog->SetDetail("Detail text");
    dialog->SetListItems({"one", "two", "three"});
    dialog->SetListItemIndex(1);
    dialog->SetSuppressCaption("Don't Ask Again");
    dialog->SetKind(4);
    WhenShown([](QWidget *form) {
        EXPECT_EQ(form->windowTitle(), "Caption");
        EXPECT_EQ(form->findChild<QLabel *>("RemarkBox")->text(), "Remark text");
        EXPECT_EQ(form->findChild<QPlainTextEdit *>("DetailBox")->toPlainText(), "Detail text");
        EXPECT_EQ(form->findChild<QCheckBox *>("Suppress")->text(), "Don't Ask Again");
        const auto radios = form->findChild<QGroupBox *>("List")->findChildren<QRadioButton *>();
        ASSERT_EQ(radios.size(), 3);
        EXPECT_TRUE(radios[1]->isChecked());
        radios[2]->setChecked(true);
        form->findChild<QCheckBox *>("Suppress")->setChecked(true);
        form->findChild<QPushButton *>("btnDoIt")->click();
    });
    EXPECT_EQ(dialog->ShowModal(), kPromptYes);
    EXPECT_EQ(dialog->ListItemIndex(), 2);
    EXPECT_TRUE(dialog->SuppressChecked());
}

TEST_F(DialogServicesTest, DefaultsWhileSlotsAreEmpty)
{
    EXPECT_FALSE(IsWaitDialogShown());
    EXPECT_EQ(CreateWaitDialog(nullptr), nullptr);
    EXPECT_NO_THROW(CloseAllWaitDialogs());
    EXPECT_NO_THROW(HideSplash());
    EXPECT_THROW(CreateDesktopShortcut("/bin/true", "", "Name"), Exception);
    EXPECT_THROW(CreateStartMenuShortcut("/bin/true", "", "Name"), Exception);
    QString text = "kept";
    EXPECT_FALSE(InputPassword(text, ""));
    EXPECT_EQ(text, "kept");
    EXPECT_NE(CreatePromptDialog(), nullptr);
}

TEST_F(DialogServicesTest, FilledSlotsAreCalled)
{
    int closed = 0;
    QString askedCaption;
    QStringList shortcuts;
    DialogServices().CloseAllWaitDialogs = [&] { ++closed; };
    DialogServices().IsWaitDialogShown = [] { return true; };
    DialogServices().CreateDesktopShortcut = [&](const QString &t, const QString &a,
                                                 const QString &n) {
        shortcuts << t + "|" + a + "|" + n;
    };
    DialogServices().InputPassword = [&](QString &text, const QString &caption) {
        askedCaption = caption;
        text = "secret";
        return true;
    };
    CloseAllWaitDialogs();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(IsWaitDialogShown());
    CreateDesktopShortcut("/usr/bin/lumivane", "-x", "Data");
    EXPECT_EQ(shortcuts, QStringList({"/usr/bin/lumivane|-x|Data"}));
    QString password;
    EXPECT_TRUE(InputPassword(password, ""));
    EXPECT_EQ(password, "secret");
    EXPECT_EQ(askedCaption, "Enter Password"); // an empty caption means the lexicon's caption 20
    EXPECT_TRUE(InputPassword(password, "Node.Field"));
    EXPECT_EQ(askedCaption, "Node.Field");
}

} // namespace

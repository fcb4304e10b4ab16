/*
 * Checks the widget form of the prompt dialog and its installation into the service slots.
 * ShowModal blocks, so a test first arms WhenShown, whose timer finds the dialog from inside the
 * modal loop, looks at its controls and clicks a button to end it. The slots are global, and the
 * fixture empties them after each test.
 */
#include "lumivane/foundation_gui/plain_dialogs.h"

#include "lumivane/foundation/dialog_services.h"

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

class PlainDialogsTest : public ::testing::Test {
protected:
    void TearDown() override { DialogServices() = TDialogServiceSlots{}; }

    // Runs `action` on the modal dialog once it is shown.
    static void WhenShown(std::function<void(QWidget *dialog)> action)
    {
        // The timer repeats because the dialog may not be up yet at the first tick; it is on the
        // heap since this function returns before it fires.
        auto *timer = new QTimer;
        timer->setInterval(5);
        // action is copied into the slot for the same reason. Locals that an action captures by
        // reference stay valid, because the test is still inside ShowModal when it runs.
        QObject::connect(timer, &QTimer::timeout, [timer, action] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog) return;
            // Stopped before the action runs, so that events handled during the action cannot
            // start it again. The timer is deleted later, not here, because its own signal is
            // still being delivered.
            timer->stop();
            timer->deleteLater();
            action(dialog);
        });
        timer->start();
    }
};

// A dialog kind with the controls expected to be visible for it. The No button has no column
// because it is visible for each kind tested.
struct TKindCase {
    int Kind;
    bool DoIt, Unaware, List, Suppress;
};

TEST_F(PlainDialogsTest, KindChoosesTheVisibleControls)
{
    // An unknown kind such as 42 shows just the No button, as 0, 2 and 5 do.
    const TKindCase cases[] = {
        {0, false, false, false, false},  {1, true, false, false, false},
        {2, false, false, false, false},  {3, false, false, false, true},
        {4, true, false, true, true},     {5, false, false, false, false},
        {6, true, false, false, true},    {7, true, true, false, false},
        {42, false, false, false, false},
    };
    for (const auto &c : cases) {
        // Each kind gets a new dialog, so no control left visible by an earlier kind can blur the
        // result.
        auto dialog = CreatePlainPromptDialog();
        dialog->SetKind(c.Kind);
        int result = -1;
        QString seen;
        WhenShown([&](QWidget *form) {
            auto visible = [form](const char *name) {
                // findChild gives null for a control that does not exist, which counts as not
                // visible.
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

TEST_F(PlainDialogsTest, ButtonsGiveTheirModalResults)
{
    for (const auto &[button, expected] :
         {std::pair{"btnDoIt", kPromptYes}, std::pair{"btnNo", kPromptNo},
          std::pair{"btnUnaware", kPromptThird}}) {
        auto dialog = CreatePlainPromptDialog();
        // Kind 7 is the one in the table above that shows all three buttons, so each of them can
        // be clicked.
        dialog->SetKind(7);
        WhenShown(
            [name = button](QWidget *form) { form->findChild<QPushButton *>(name)->click(); });
        EXPECT_EQ(dialog->ShowModal(), expected) << button;
    }
}

TEST_F(PlainDialogsTest, ShowsTextsAndReadsBackListAndSuppressBox)
{
    auto dialog = CreatePlainPromptDialog();
    dialog->SetCaption("Caption");
    dialog->SetRemark("Remark text");
    dialog->SetDetail("Detail text");
    dialog->SetListItems({"one", "two", "three"});
    // Index 1 is preset and index 2 is chosen in the dialog, so reading back 2 shows that the
    // answer comes from the radio buttons and not from this call.
    dialog->SetListItemIndex(1);
    dialog->SetSuppressCaption("Don't Ask Again");
    // Kind 4 is the one that shows the list, and it shows the suppress box as well.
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
    // Both answers are read after the dialog has closed, so they must outlast ShowModal.
    EXPECT_EQ(dialog->ListItemIndex(), 2);
    EXPECT_TRUE(dialog->SuppressChecked());
}

TEST_F(PlainDialogsTest, InstallFillsOnlyTheEmptySlots)
{
    int made = 0;
    // Counts its calls and returns null, so a null dialog together with a count of 1 shows that
    // this slot was used and not the widget one.
    DialogServices().CreatePromptDialog = [&]() -> std::unique_ptr<IPromptDialog> {
        ++made;
        return nullptr;
    };
    InstallWidgetServices();
    EXPECT_EQ(CreatePromptDialog(), nullptr); // the program's own slot stays
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(DialogServices().ShowErrorBox);
    EXPECT_TRUE(DialogServices().Beep);
    EXPECT_TRUE(DialogServices().BeginModalWait);

    DialogServices() = TDialogServiceSlots{};
    InstallWidgetServices();
    const std::unique_ptr<IPromptDialog> dialog = CreatePromptDialog();
    ASSERT_NE(dialog, nullptr);
    // The count stays at 1: the counting slot is gone after the reset, and the installed one made
    // this dialog.
    EXPECT_EQ(made, 1);
}

} // namespace

// The record dialog of the running program: its lists open over it, Esc cancels it, a date is
// typed as the user means it and the calendar opens only from its button or Alt+Down.
#include "program_fixture.h"

#include "lumivane/forms/db_editors.h"
#include "lumivane/forms/edit_dialog.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/views/mono_grid.h"

#include "platform/rtl/datetime.h"
#include "platform/rtl/format_settings.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>

namespace {

// Opens the record dialog over the demo's customers and hands it to `use`; the dialog is
// rejected afterwards when `use` left it open.
class ProgramRecordDialogTest : public RealProgramTest {
protected:
    // The dialog work runs inside the program's own start-up: RunStartupSteps calls the message
    // loop set here, which opens the dialog, lets `use` act on it and closes the main window. An
    // ASSERT that fails in `use` leaves only `use`, so the dialog is still rejected below.
    void InDialog(std::function<void(TEditDialog *dialog)> use)
    {
        const QString bus = Demo();
        ASSERT_FALSE(bus.isEmpty());
        host.RunMessageLoop = [&] {
            mainForm->resize(1000, 640);
            QCoreApplication::processEvents();
            // Over a grid that edits in place Edit opens no dialog: this grid does not.
            TDBGridOptions options = mainForm->DetailGrid()->Options();
            // Without this the Edit action would edit in the grid and `opened` would stay false.
            // The options are read, changed and set back as a whole, so the grid's other options
            // stay as they were.
            options.Exclude(dgEditing);
            mainForm->DetailGrid()->SetOptions(options);
            mainForm->DetailGrid()->setFocus();
            mainForm->BusActions()->UpdateActions();
            // The handler is set before the Edit action runs, because the modal dialog keeps that
            // call from returning until something closes it.
            WhenModal([&](QWidget *shown) {
                auto *dialog = dynamic_cast<TEditDialog *>(shown);
                opened = dialog != nullptr;
                if (dialog) use(dialog);
                // A test may already have closed the dialog, by Esc or by its own reject, so it is
                // rejected only while it still shows.
                if (dialog && dialog->isVisible()) dialog->reject();
            });
            mainForm->BusActions()->ExecuteIndex(baEdit);
            QCoreApplication::processEvents();
            mainForm->close();
            QCoreApplication::processEvents();
            return 0;
        };
        Arguments({bus});
        EXPECT_EQ(RunStartupSteps(host), 0);
        ASSERT_TRUE(opened) << "the record dialog opened";
    }

    // Stays false when no modal window came up, and also when the one that came up was not a
    // TEditDialog.
    bool opened = false;
};

// The findings are gathered in locals while the dialog is open and judged after it has closed.
// Each starts at the value that fails its check, so a dialog that never opened cannot pass.
TEST_F(ProgramRecordDialogTest, ADropDownListOpensAboveTheDialog)
{
    QWidget *list = nullptr;
    bool shown = false, onTop = false, aboveDialog = false;
    QString taken;
    InDialog([&](TEditDialog *dialog) {
        auto *country = dialog->findChild<TDbMultiEdit *>(QStringLiteral("Edit_Country"));
        ASSERT_NE(country, nullptr);
        country->setFocus();
        QTest::keyClick(country, Qt::Key_Down, Qt::AltModifier);
        QCoreApplication::processEvents();
        list = country->DropDown();
        ASSERT_NE(list, nullptr);
        shown = list->isVisible();
        onTop = QApplication::activePopupWidget() == list;
        // windowHandle() is null for a widget without a native window of its own, hence the check
        // first. The transient parent is what keeps the list stacked over this dialog rather than
        // over the main window.
        aboveDialog = list->windowHandle() &&
                      list->windowHandle()->transientParent() == dialog->windowHandle();
        SaveScreenshot(PictureWithDialog(dialog), QStringLiteral("program_dialog_dropdown"));
        // Down and Enter in the list take its next value.
        QTest::keyClick(country, Qt::Key_Down);
        // Both keys are sent to the field, not to the popup, so the value arrives only when the
        // field drives its open list.
        QTest::keyClick(country, Qt::Key_Return);
        QCoreApplication::processEvents();
        taken = country->text();
        // The changed record is not saved.
        WhenModal([](QWidget *question) {
            // The answer must be ready before reject(), which asks about the changed record and
            // waits for a button.
            if (auto *no = question->findChild<QPushButton *>(QStringLiteral("btnNo"))) no->click();
        });
        dialog->reject();
    });
    EXPECT_TRUE(shown) << "the list shows";
    EXPECT_TRUE(onTop) << "the list is the window that takes the mouse and keys";
    EXPECT_TRUE(aboveDialog) << "the list stands over the record dialog";
    EXPECT_FALSE(taken.isEmpty());
}

// The two Esc presses must do different things: the first meets changed text and only restores it,
// the second meets the restored text and closes the dialog. `openAfterSecond` starts true so that
// a second Esc that was never sent fails the test.
TEST_F(ProgramRecordDialogTest, EscCancelsTheDialogAfterRevertingTheTyping)
{
    QString afterFirstEsc, before;
    bool openAfterFirst = false, openAfterSecond = true;
    InDialog([&](TEditDialog *dialog) {
        auto *city = dialog->findChild<TBaseDbEdit *>(QStringLiteral("Edit_City"));
        ASSERT_NE(city, nullptr);
        city->setFocus();
        before = city->text();
        // With all the text selected the typed word replaces it, so a missing revert shows as a
        // plain difference from `before`.
        city->selectAll();
        QTest::keyClicks(city, QStringLiteral("Nowhere"));
        QTest::keyClick(city, Qt::Key_Escape);
        QCoreApplication::processEvents();
        afterFirstEsc = city->text();
        openAfterFirst = dialog->isVisible();
        QTest::keyClick(city, Qt::Key_Escape);
        QCoreApplication::processEvents();
        openAfterSecond = dialog->isVisible();
    });
    EXPECT_EQ(afterFirstEsc, before) << "the first Esc reverts the typed text";
    EXPECT_TRUE(openAfterFirst);
    EXPECT_FALSE(openAfterSecond) << "Esc on an unchanged field cancels the dialog";
}

// A look-up that takes only its listed values: typed letters pick from its list and never
// become the field's text.
TEST_F(ProgramRecordDialogTest, ALookUpTakesNoTypedValueOutsideItsList)
{
    QString before, after;
    InDialog([&](TEditDialog *dialog) {
        auto *country = dialog->findChild<TDbMultiEdit *>(QStringLiteral("Edit_Country"));
        ASSERT_NE(country, nullptr);
        country->setFocus();
        before = country->text();
        // The selection is there so that "QQ", if it were wrongly accepted, would replace the
        // whole text and be found below.
        country->selectAll();
        QTest::keyClicks(country, QStringLiteral("QQ"));
        QCoreApplication::processEvents();
        // The typing may have opened the list. Esc goes to that popup and only when there is one,
        // since Esc in an unchanged field would cancel the whole dialog.
        if (QWidget *list = QApplication::activePopupWidget())
            QTest::keyClick(list, Qt::Key_Escape);
        QCoreApplication::processEvents();
        after = country->text();
        WhenModal([](QWidget *question) {
            if (auto *no = question->findChild<QPushButton *>(QStringLiteral("btnNo"))) no->click();
        });
        dialog->reject();
    });
    // An empty field would pass the next check without proving anything, so the look-up must have
    // shown a value to begin with.
    EXPECT_FALSE(before.isEmpty());
    EXPECT_FALSE(after.contains(QStringLiteral("QQ"), Qt::CaseInsensitive)) << after.toStdString();
}

// The date in the program's short date format.
QString DateText(int year, int month, int day)
{
    // Turns the format itself into the date, part by part. With "dd/mm/yyyy" and the separator
    // "-", 15 March 2020 becomes "dd/mm/2020", "dd/03/2020", "15/03/2020" and at last
    // "15-03-2020"; "m/d/yyyy" gives "3-15-2020". Lower case first lets "MM" and "mm" match alike.
    QString text = FormatSettings().ShortDateFormat.toLower();
    const auto put = [&text](const QString &twice, const QString &once, int value) {
        // The doubled letter is tried first: replacing the single "m" in "mm" would write the
        // month twice, as "33" for March.
        if (text.contains(twice))
            text.replace(twice, QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')));
        else
            text.replace(once, QString::number(value));
    };
    text.replace(QStringLiteral("yyyy"), QString::number(year));
    put(QStringLiteral("mm"), QStringLiteral("m"), month);
    put(QStringLiteral("dd"), QStringLiteral("d"), day);
    return text.replace(QLatin1Char('/'), FormatSettings().DateSeparator);
}

TEST_F(ProgramRecordDialogTest, ADateIsTakenAsTypedAndTheCalendarOpensFromAltDown)
{
    const QString good = DateText(2020, 3, 15);
    // February 2020 has 29 days, so this text is well formed but names no date.
    const QString bad = DateText(2020, 2, 31);
    bool calendarOnTyping = true, calendarOnAltDown = false;
    QString stored, refusal;
    InDialog([&](TEditDialog *dialog) {
        auto *since = dialog->findChild<TDbEditDlg *>(QStringLiteral("Edit_Since"));
        auto *city = dialog->findChild<TBaseDbEdit *>(QStringLiteral("Edit_City"));
        ASSERT_NE(since, nullptr);
        ASSERT_NE(city, nullptr);
        since->setFocus();
        since->selectAll();
        QTest::keyClicks(since, good);
        QCoreApplication::processEvents();
        // While the record dialog is still the active modal window, no calendar has opened over
        // it.
        calendarOnTyping = QApplication::activeModalWidget() != dialog;
        // Moving the focus away makes the date field hand its typed text to the record, so the
        // stored value can be read only after this step.
        city->setFocus();
        QCoreApplication::processEvents();
        // The comparison is by date value, not by text. When it fails, `stored` takes the field's
        // own text, so the failure message shows what was stored instead.
        stored =
            since->Field()->AsDateTime() == EncodeDate(2020, 3, 15) ? good : since->Field()->Text();
        // An impossible date is refused with the field's message.
        since->setFocus();
        since->selectAll();
        QTest::keyClicks(since, bad);
        // Set before the focus moves, because leaving the field is what brings up the refusal. A
        // message without a RemarkBox label is known by its window title instead.
        WhenModal([&](QWidget *message) {
            auto *remark = message->findChild<QLabel *>(QStringLiteral("RemarkBox"));
            refusal = remark ? remark->text() : message->windowTitle();
            message->close();
        });
        city->setFocus();
        QCoreApplication::processEvents();
        // Alt+Down opens the calendar; it is closed again at once.
        since->setFocus();
        // Closing the calendar at once matters, since the key click below does not return while a
        // modal calendar is open.
        WhenModal([&](QWidget *calendar) {
            calendarOnAltDown = calendar != dialog;
            calendar->close();
        });
        QTest::keyClick(since, Qt::Key_Down, Qt::AltModifier);
        QCoreApplication::processEvents();
        WhenModal([](QWidget *question) {
            if (auto *no = question->findChild<QPushButton *>(QStringLiteral("btnNo"))) no->click();
        });
        dialog->reject();
    });
    EXPECT_FALSE(calendarOnTyping) << "typing opens no calendar";
    EXPECT_EQ(stored, good) << "the typed date is stored";
    EXPECT_TRUE(refusal.contains(bad))
        << "the impossible date is refused with its message: " << refusal.toStdString();
    EXPECT_TRUE(calendarOnAltDown) << "Alt+Down opens the calendar";
}

} // namespace

// The on-screen keyboard in the running program: started with "ik" the record dialog docks one
// and its keys type into the record; without the switch the dialog has none.
#include "program_fixture.h"

#include "lumivane/forms/db_editors.h"
#include "lumivane/forms/edit_dialog.h"
#include "lumivane/forms/osk.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/views/mono_grid.h"

#include <QMouseEvent>
#include <QPushButton>

namespace {

// Opens the record dialog from inside the message loop, with in-place editing taken off the grid
// so that the Edit action needs a dialog.
class ProgramOskTest : public RealProgramTest {
protected:
    // Starts the program on the demo with the extra arguments and opens the record dialog
    // over the customers; `use` runs in it, and the dialog is cancelled afterwards.
    void InDialog(const QStringList &extra, std::function<void(TEditDialog *dialog)> use)
    {
        const QString bus = Demo();
        ASSERT_FALSE(bus.isEmpty());
        host.RunMessageLoop = [&] {
            mainForm->resize(1000, 700);
            QCoreApplication::processEvents();
            TDBGridOptions options = mainForm->DetailGrid()->Options();
            options.Exclude(dgEditing);
            mainForm->DetailGrid()->SetOptions(options);
            mainForm->DetailGrid()->setFocus();
            mainForm->BusActions()->UpdateActions();
            WhenModal([&](QWidget *shown) {
                auto *dialog = dynamic_cast<TEditDialog *>(shown);
                opened = dialog != nullptr;
                if (dialog) use(dialog);
                if (dialog && dialog->isVisible()) dialog->reject();
            });
            mainForm->BusActions()->ExecuteIndex(baEdit);
            QCoreApplication::processEvents();
            mainForm->close();
            QCoreApplication::processEvents();
            return 0;
        };
        // The bus comes first and the switches after it, so "-ik" gives the command line: program
        // file, bus file, "-ik".
        Arguments(QStringList{bus} + extra);
        EXPECT_EQ(RunStartupSteps(host), 0);
        ASSERT_TRUE(opened) << "the record dialog opened";
    }

    bool opened = false;
};

// Clicks by sending the events straight to the key, at a point that must lie within it. The press
// lists the left button as held and the release lists none, as in a real click.
void Tap(QWidget *key)
{
    const QPointF at(4, 4);
    QMouseEvent press(QEvent::MouseButtonPress, at, key->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(key, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, key->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(key, &release);
}

} // namespace

// Checks the keyboard over a number field first and over a text field second, since the keys it
// offers depend on the field that has the focus.
TEST_F(ProgramOskTest, WithIkTheRecordDialogDocksAKeyboardThatTypesIntoTheRecord)
{
    bool hasOsk = false, lettersOffOverNumber = false, saved = false;
    QString typed;
    QImage picture;
    InDialog({QStringLiteral("-ik")}, [&](TEditDialog *dialog) {
        TOskAlpha *osk = dialog->Osk();
        hasOsk = osk && osk->isVisible() && osk->Buttons().size() == 56;
        // Leaves before the keyboard is used, as it may be null here; the check of `hasOsk` after
        // the dialog reports the failure.
        if (!hasOsk) return;
        auto *city = dialog->findChild<TBaseDbEdit *>(QStringLiteral("Edit_City"));
        auto *credit = dialog->findChild<TBaseDbEdit *>(QStringLiteral("Edit_CreditLimit"));
        ASSERT_TRUE(city && credit);
        credit->setFocus();
        QCoreApplication::processEvents();
        // The keyboard has had its chance to follow the focus in processEvents above. A letter
        // must now be off while a digit stays on.
        lettersOffOverNumber = !osk->ButtonOfCaption(QStringLiteral("q"))->isEnabled() &&
                               osk->ButtonOfCaption(QStringLiteral("5"))->isEnabled();
        city->setFocus();
        QCoreApplication::processEvents();
        // Selected text is replaced by the first key, so the result is exactly what was tapped and
        // not an addition to the old city.
        city->selectAll();
        // Keys are looked up by the caption they carry at that moment, so the order matters: after
        // the first Shift the key is found as "O", after the second as "s". The taps add up to
        // "Oslo".
        for (const char *c : {"Shift", "O", "Shift", "s", "l", "o"})
            Tap(osk->ButtonOfCaption(QString::fromLatin1(c)));
        typed = city->text();
        picture = dialog->grab().toImage();
        saved = SaveScreenshot(picture, QStringLiteral("program_edit_dialog_osk.png"));
        // With "ik" the changed record is dropped without a question.
    });
    EXPECT_TRUE(hasOsk) << "the dialog docks the keyboard";
    EXPECT_TRUE(lettersOffOverNumber) << "over the credit limit letters are off";
    EXPECT_EQ(typed, QStringLiteral("Oslo"));
    EXPECT_FALSE(picture.isNull());
    EXPECT_TRUE(saved);
    EXPECT_TRUE(errorBoxes.isEmpty());
}

// `hasOsk` starts true and `checked` false, so the test passes only when the dialog really opened
// and was searched.
TEST_F(ProgramOskTest, WithoutIkTheRecordDialogHasNoKeyboard)
{
    bool checked = false, hasOsk = true;
    InDialog({}, [&](TEditDialog *dialog) {
        checked = true;
        hasOsk = dialog->Osk() != nullptr;
        // Looks through the child widgets as well, so a keyboard that Osk() does not report would
        // still be found.
        for (QWidget *w : dialog->findChildren<QWidget *>())
            if (dynamic_cast<TOsk *>(w)) hasOsk = true;
    });
    EXPECT_TRUE(checked);
    EXPECT_FALSE(hasOsk);
}

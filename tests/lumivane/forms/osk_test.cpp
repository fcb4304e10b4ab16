// The on-screen keyboard: key sizes, row starts, layouts and Shift, what a press does to the
// focused editor, and the keyboard of the record edit dialog under a kiosk bus.
#include "forms_fixture.h"

#include "lumivane/forms/bottom_bar.h"
#include "lumivane/forms/db_editors.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/edit_dialog.h"
#include "lumivane/forms/osk.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/work_style.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

// The English letters the alphabetic keyboard carries.
bool IsLetterKey(const QString &caption)
{
    // Captions such as "Enter" or "Shift" are longer than one character and so do not count as
    // letters.
    return caption.size() == 1 && caption.at(0).isLetter();
}

// A window with a line edit above a keyboard, the edit focused.
struct KeyboardWindow {
    // The keys type into the focused widget, so the window is shown and activated before the edit
    // gets the focus, and the pending events are run before the first press.
    KeyboardWindow()
    {
        window.resize(500, 220);
        auto *layout = new QVBoxLayout(&window);
        edit = new QLineEdit(&window);
        layout->addWidget(edit);
        osk = new TOskAlpha(&window);
        layout->addWidget(osk);
        // Counts the beeps instead of sounding them.
        osk->OnBeep = [this] { ++beeps; };
        osk->Rebuild();
        window.show();
        QApplication::setActiveWindow(&window);
        edit->setFocus();
        QCoreApplication::processEvents();
    }
    // Finds the key by the caption it has now: with Shift on, "Q" exists and "q" does not.
    void Press(const QString &caption, Qt::MouseButton button = Qt::LeftButton)
    {
        TOskButton *key = osk->ButtonOfCaption(caption);
        ASSERT_NE(key, nullptr) << caption.toStdString();
        Click(key, button);
    }
    // For keys found by code, such as Backspace and the arrows, whose captions are empty. An
    // unknown code ends in the null check of Click.
    void PressKey(int code) { Click(osk->ButtonOfKey(code), Qt::LeftButton); }
    // A real mouse press where the key is: a disabled key passes it to the keyboard.
    void Click(TOskButton *key, Qt::MouseButton button)
    {
        ASSERT_NE(key, nullptr);
        QWidget *target = key->isEnabled() ? static_cast<QWidget *>(key) : osk;
        // The position is relative to the target: five pixels into the key itself, or, when the
        // keyboard gets the press, the key's place on the keyboard plus five.
        const QPointF at = key->isEnabled() ? QPointF(5, 5) : QPointF(key->pos() + QPoint(5, 5));
        QMouseEvent press(QEvent::MouseButtonPress, at, key->mapToGlobal(QPointF(5, 5)), button,
                          button, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, key->mapToGlobal(QPointF(5, 5)), button,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }

    // Owns the edit and the keyboard as their parent; the pointers below only refer to them.
    QWidget window;
    QLineEdit *edit = nullptr;
    TOskAlpha *osk = nullptr;
    int beeps = 0;
};

} // namespace

TEST(Osk, KeySizeFollowsTheFontAndIsAtLeast25)
{
    // The height is in pixels, and its sign makes no difference: 16 and -16 both give 29. At 120
    // dpi, 24 pixels are 14.4 points, taken as 14: 2 x 14 + 5 = 33. At 96 dpi they are 18 points,
    // which gives 41.
    struct Case {
        int height, ppi, size;
    };
    // 9 pt at 96 dpi is 12 pixels: 2 x 9 + 5 = 23, raised to 25; 12 pt is 16 pixels: 29.
    for (const Case &c : {Case{-12, 96, 25}, Case{-16, 96, 29}, Case{-11, 96, 25},
                          Case{-24, 96, 41}, Case{16, 96, 29}, Case{-24, 120, 33}})
        EXPECT_EQ(TOsk::KeySize(c.height, c.ppi), c.size) << c.height << " at " << c.ppi;

    TOskAlpha osk;
    TFont font;
    font.SetHeight(-16);
    osk.SetFont(font);
    // The sizes below hold for a 96 dpi screen only; on others this part is left out.
    if (ScreenPixelsPerInch() == 96) {
        ASSERT_FALSE(osk.Buttons().empty());
        EXPECT_EQ(osk.Buttons()[0]->height(), 29);
        EXPECT_EQ(osk.Buttons()[0]->width(), 29);
        // Backspace is two units wide less the one-pixel gap.
        EXPECT_EQ(osk.ButtonOfKey(8)->width(), 2 * 30 - 1);
        // Five units of 30 less the gap that would follow the last row: 149 pixels.
        EXPECT_EQ(osk.height(), 5 * 30 - 1) << "five rows of keys";
    }
}

TEST(Osk, TheAlphabeticKeyboardHas56KeysInFiveRows)
{
    TOskAlpha osk;
    osk.Rebuild();
    ASSERT_EQ(osk.Buttons().size(), 56u);
    // A key and the one-pixel gap after it; positions are whole multiples of this.
    const int unit = osk.KeySize() + 1;
    // The first key of each row starts the row; Up sits one gap unit after its row.
    EXPECT_EQ(osk.Buttons()[0]->pos(), QPoint(0, 0));
    // Keys are numbered along the rows: 14 starts the second row, 27 the third and 40 the fourth.
    // Up is number 39 and still belongs to the third row.
    EXPECT_EQ(osk.Buttons()[14]->pos(), QPoint(0, unit));
    EXPECT_EQ(osk.Buttons()[27]->pos(), QPoint(0, 2 * unit));
    EXPECT_EQ(osk.Buttons()[39]->pos(), QPoint(13 * unit, 2 * unit));
    EXPECT_EQ(osk.Buttons()[40]->pos(), QPoint(0, 3 * unit));
    EXPECT_EQ(osk.Buttons()[54]->pos(), QPoint(2 * unit, 4 * unit));
    // Ten keys and the nine gaps between them, which is ten units less one pixel.
    EXPECT_EQ(osk.Buttons()[54]->width(), 10 * unit - 1) << "the space bar";
    // The property holds the caption, so the layout can be checked by position.
    EXPECT_EQ(osk.Buttons()[0]->property("osk").toString(), QStringLiteral("+"));
    EXPECT_EQ(osk.Buttons()[14]->property("osk").toString(), QStringLiteral("q"));
    EXPECT_EQ(osk.Buttons()[26]->property("osk").toString(), QStringLiteral("Enter"));
    EXPECT_EQ(osk.Buttons()[50]->property("osk").toString(), QStringLiteral("/"));
    // A key that took the focus on a press would take it from the editor it should type into.
    for (TOskButton *b : osk.Buttons()) EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
}

TEST(Osk, RightAndCentreAlignmentPushTheRowsByTheWidestMarkedRow)
{
    QWidget host;
    host.resize(800, 300);
    auto *osk = new TOskAlpha(&host);
    osk->Rebuild();
    host.show();
    const int unit = osk->KeySize() + 1;
    const int widest = 15 * unit; // rows one, two and four; the last row has no mark
    osk->setGeometry(0, 0, 700, osk->height());
    struct Case {
        TAlignment alignment;
        int start;
    };
    // With a unit of 30 the widest row is 450 pixels, so in 700 pixels the rows start at 0, at 250
    // or at 125.
    for (const Case &c : {Case{taLeftJustify, 0}, Case{taRightJustify, 700 - widest},
                          Case{taCenter, (700 - widest) / 2}}) {
        osk->SetAlignment(c.alignment);
        // Sets the same width again after each change of alignment, so that all starts are
        // measured at 700 pixels.
        osk->setGeometry(0, 0, 700, osk->height());
        EXPECT_EQ(osk->RowStart(), c.start) << c.alignment;
        EXPECT_EQ(osk->Buttons()[0]->x(), c.start);
        EXPECT_EQ(osk->Buttons()[40]->x(), c.start) << "every row starts there";
        EXPECT_EQ(osk->LangLabel()->x(), c.start + 3) << "the language label";
    }
    // Narrower than the rows: they start at the left edge.
    osk->SetAlignment(taRightJustify);
    // Qt does not make a widget smaller than its minimum width, so the limit has to go before the
    // narrow size can take effect.
    osk->setMinimumWidth(0);
    // Forty pixels too narrow: right alignment would start the rows at -40, and the start is held
    // at 0 instead.
    osk->setGeometry(0, 0, widest - 40, osk->height());
    EXPECT_EQ(osk->RowStart(), 0);
}

TEST(Osk, ShiftSwitchesTheLayoutAndTwiceRestoresIt)
{
    KeyboardWindow w;
    ASSERT_EQ(w.osk->Buttons()[14]->property("osk").toString(), QStringLiteral("q"));
    // Shift is a switch, not a key to hold: it stays on after the release until pressed again. Its
    // own caption is the same in both layouts, so the second press finds it by the same name.
    w.Press(QStringLiteral("Shift"));
    EXPECT_TRUE(w.osk->Shift());
    EXPECT_TRUE(w.osk->Buttons()[40]->isChecked()) << "the key shows the state";
    EXPECT_EQ(w.osk->Buttons()[14]->property("osk").toString(), QStringLiteral("Q"));
    EXPECT_EQ(w.osk->Buttons()[12]->property("osk").toString(), QStringLiteral("`"));
    EXPECT_EQ(w.osk->Buttons()[38]->property("osk").toString(), QStringLiteral("|"));
    w.Press(QStringLiteral("Shift"));
    EXPECT_FALSE(w.osk->Shift());
    EXPECT_FALSE(w.osk->Buttons()[40]->isChecked());
    EXPECT_EQ(w.osk->Buttons()[14]->property("osk").toString(), QStringLiteral("q"));
    EXPECT_EQ(w.osk->Buttons()[12]->property("osk").toString(), QStringLiteral("="));
    EXPECT_EQ(w.edit->text(), QString()) << "Shift types nothing";
}

TEST(Osk, ARussianUserStartsInRussianAndTheLabelSwitchesToEnglish)
{
    // The keyboard chooses its first language from the default locale when it is built. The locale
    // is changed just for that moment and put back at once, so that later tests do not see it.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    KeyboardWindow w;
    QLocale::setDefault(saved);
    EXPECT_EQ(w.osk->LangLabel()->text(), QStringLiteral(" Ru "));
    // The Russian letter takes the place that "q" has in the English layout.
    EXPECT_EQ(w.osk->Buttons()[14]->property("osk").toString(), QStringLiteral("й"));
    w.Press(QStringLiteral("й"));
    EXPECT_EQ(w.edit->text(), QStringLiteral("й"));
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // Sent straight to the label, which switches the language on the press alone.
    QApplication::sendEvent(w.osk->LangLabel(), &click);
    EXPECT_EQ(w.osk->LangLabel()->text(), QStringLiteral(" En "));
    EXPECT_EQ(w.osk->Buttons()[14]->property("osk").toString(), QStringLiteral("q"));
    // After the last language comes the first.
    QApplication::sendEvent(w.osk->LangLabel(), &click);
    EXPECT_EQ(w.osk->LangLabel()->text(), QStringLiteral(" Ru "));
}

TEST(Osk, APressTypesIntoTheFocusedEditorInPlaceOfItsSelection)
{
    KeyboardWindow w;
    w.edit->setText(QStringLiteral("hello world"));
    // Selects the five characters from position 6, "world", which the typed key then replaces.
    w.edit->setSelection(6, 5);
    w.Press(QStringLiteral("q"));
    EXPECT_EQ(w.edit->text(), QStringLiteral("hello q"));
    w.Press(QStringLiteral(" "));
    // Captions of the other layout are not found, so Shift has to be pressed before "&" can be.
    EXPECT_EQ(w.osk->ButtonOfCaption(QStringLiteral("&")), nullptr) << "& is shifted";
    w.Press(QStringLiteral("Shift"));
    w.Press(QStringLiteral("&"));
    EXPECT_EQ(w.edit->text(), QStringLiteral("hello q &"));
    // The text is "hello q &"; two Backspaces take away the "&" and the space before it.
    w.PressKey(8);
    w.PressKey(8);
    EXPECT_EQ(w.edit->text(), QStringLiteral("hello q")) << "Backspace deletes";
    // The cursor stands at 7, after "hello q". Two steps left bring it to 5, before the space,
    // which Delete then removes.
    w.PressKey(37); // Left
    w.PressKey(37);
    w.PressKey(46); // Delete
    EXPECT_EQ(w.edit->text(), QStringLiteral("helloq"));
    EXPECT_TRUE(w.edit->hasFocus()) << "the keys never take the focus";
    EXPECT_EQ(w.beeps, 0);
}

TEST(Osk, ARightPressOrADisabledKeyBeepsAndTypesNothing)
{
    KeyboardWindow w;
    // The key is enabled and gets the press itself, but only the left button types.
    w.Press(QStringLiteral("q"), Qt::RightButton);
    EXPECT_EQ(w.beeps, 1);
    EXPECT_EQ(w.edit->text(), QString());
    w.osk->Filter = [](const QString &text) { return text.at(0).isDigit(); };
    // Applies the new filter to the keys; after this only those it accepts are enabled, here the
    // digits.
    w.osk->UpdateKeys();
    TOskButton *q = w.osk->ButtonOfCaption(QStringLiteral("q"));
    ASSERT_FALSE(q->isEnabled());
    // The press lands on the keyboard behind the disabled key, and the keyboard beeps in its
    // place.
    w.Click(q, Qt::LeftButton);
    EXPECT_EQ(w.beeps, 2);
    EXPECT_EQ(w.edit->text(), QString());
    w.Press(QStringLiteral("7"));
    EXPECT_EQ(w.edit->text(), QStringLiteral("7"));
    // Without a text editor focused a press does nothing.
    w.edit->clearFocus();
    // The window has the focus but is no text editor, so the press is dropped without a beep; the
    // count stays at 2.
    w.window.setFocus();
    w.Press(QStringLiteral("8"));
    EXPECT_EQ(w.edit->text(), QStringLiteral("7"));
    EXPECT_EQ(w.beeps, 2);
}

TEST_F(DemoBusFixture, OskOfTheEditDialogFollowsTheNumericFieldAndTheNodeStyle)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    // The look comes from the node style's keyboard settings.
    node->Style()->OSK()->SetAlignment(taCenter);
    // Comes out as keys of 29 pixels at 96 dpi, which is checked after the dialog closes.
    node->Style()->OSK()->Font()->SetHeight(-16);
    // Set before the dialog opens, because the kiosk option decides whether it gets a keyboard.
    bus->Style()->SetOptions(bus->Style()->Options() + TBusStyleOptions{bsoInfoKiosk});
    std::vector<QString> offOverNumber, onOverNumber;
    int lettersOverText = 0;
    bool docked = false;
    TAlignment alignment = taLeftJustify;
    int keySize = 0;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        QCoreApplication::processEvents();
        TOskAlpha *osk = dialog->Osk();
        ASSERT_NE(osk, nullptr);
        alignment = osk->Alignment();
        keySize = osk->Buttons().empty() ? 0 : osk->Buttons()[0]->height();
        docked = osk->geometry().bottom() < dialog->BottomBar()->geometry().top() ||
                 dialog->BottomBar()->isHidden();
        // Both must hold: the keyboard ends above the bottom bar, unless that is hidden, and
        // starts below the top of the form.
        docked = docked && osk->geometry().top() > dialog->DutyForm()->geometry().top();
        auto *company = dialog->findChild<TBaseDbEdit *>(QStringLiteral("Edit_Company"));
        auto *credit = dialog->findChild<TBaseDbEdit *>(QStringLiteral("Edit_CreditLimit"));
        ASSERT_TRUE(company && credit);
        company->setFocus();
        // The keyboard follows the focus through events, so they have to run before the keys are
        // read. The same goes for the number field below.
        QCoreApplication::processEvents();
        for (TOskButton *b : osk->Buttons())
            if (IsLetterKey(b->property("osk").toString()) && b->isEnabled()) ++lettersOverText;
        credit->setFocus();
        QCoreApplication::processEvents();
        for (TOskButton *b : osk->Buttons()) {
            const QString caption = b->property("osk").toString();
            (b->isEnabled() ? onOverNumber : offOverNumber).push_back(caption);
        }
        // The keyboard types into the field.
        credit->selectAll();
        // With the old value selected, the digit replaces it, so the text must be exactly "7". The
        // press alone types; no release is sent.
        TOskButton *seven = osk->ButtonOfCaption(QStringLiteral("7"));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3),
                          seven->mapToGlobal(QPointF(3, 3)), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(seven, &press);
        EXPECT_EQ(credit->text(), QStringLiteral("7"));
        // Takes back the typed digit before closing, so that no changed value is left in the demo
        // record.
        dialog->DutyForm()->UndoAll();
        dialog->reject();
    });
    ExecuteEditDialog(bus.get(), node, false);
    EXPECT_EQ(alignment, taCenter);
    if (ScreenPixelsPerInch() == 96) EXPECT_EQ(keySize, 29);
    EXPECT_TRUE(docked) << "the keyboard sits under the form, above the bottom bar";
    EXPECT_EQ(lettersOverText, 26) << "a text field takes every letter";
    auto has = [](const std::vector<QString> &list, const char *caption) {
        return std::find(list.begin(), list.end(), QString::fromUtf8(caption)) != list.end();
    };
    for (const char *c : {"q", "a", "z", "m"})
        EXPECT_TRUE(has(offOverNumber, c)) << c << " is off over a number";
    for (const char *c : {"1", "7", "0", "Enter", "Shift", "del", ""})
        EXPECT_TRUE(has(onOverNumber, c)) << c << " stays on over a number";
    // These five keys have empty captions, so they can be told only by their number.
    EXPECT_EQ(std::count(onOverNumber.begin(), onOverNumber.end(), QString()), 5)
        << "Backspace and the four arrows";
}

TEST_F(DemoBusFixture, OskTheEditDialogHasNoKeyboardOutsideAKiosk)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    // Both flags start at the value that fails the test, so a dialog that never opened cannot pass
    // it.
    bool checked = false;
    bool hasOsk = true;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        QCoreApplication::processEvents();
        checked = true;
        hasOsk = dialog->Osk() != nullptr;
        // Also searches all descendants, in case a keyboard is there that the dialog does not
        // report through Osk().
        for (QWidget *w : dialog->findChildren<QWidget *>())
            if (dynamic_cast<TOsk *>(w)) hasOsk = true;
        dialog->reject();
    });
    ExecuteEditDialog(bus.get(), node, false);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(hasOsk);
}

TEST_F(DemoBusFixture, OskChangesOfTheLookAreKeptInTheNodeStyle)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    TOskAlpha osk;
    // From here on the keyboard takes its look from the node's style, and its setters write
    // changes back there.
    osk.SetNode(node);
    EXPECT_EQ(osk.Alignment(), taRightJustify) << "the style's default";
    EXPECT_EQ(osk.Color(), clGray);
    osk.SetAlignment(taCenter);
    osk.SetColor(clNavy);
    TFont font;
    font.SetHeight(-20);
    osk.SetFont(font);
    EXPECT_EQ(node->Style()->OSK()->Alignment(), taCenter);
    EXPECT_EQ(node->Style()->OSK()->Color(), clNavy);
    EXPECT_EQ(node->Style()->OSK()->Font()->Height(), -20);
    // While updating nothing is stored.
    osk.BeginUpdate();
    // The keyboard's own alignment changes, but the style keeps taCenter. EndUpdate does not store
    // the change later either.
    osk.SetAlignment(taLeftJustify);
    osk.EndUpdate();
    EXPECT_EQ(node->Style()->OSK()->Alignment(), taCenter);
}

// The screen knows every form, the active one and the main form.
#include "platform/gui/forms.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// Checks how forms register with the global Screen, when they count as floating or focusable, and
// which ones a repaint reaches. A form joins the screen when it is constructed and leaves when it
// is destroyed, whoever owns it. The screen is shared by the whole test program, so counts are
// compared with the number found at the start.
TEST(Screen, FormsJoinAndLeave)
{
    const int before = Screen().FormCount();
    auto *a = new TForm(nullptr);
    auto *b = new TForm(a); // owned by a, still a form of the screen
    EXPECT_EQ(Screen().FormCount(), before + 2);
    EXPECT_EQ(Screen().Forms(before), a);
    EXPECT_EQ(Screen().Forms(before + 1), b);
    EXPECT_TRUE(Screen().HasForm(b));
    // The count is before + 2, so this index is one past the last form.
    EXPECT_THROW(Screen().Forms(before + 2), EListError);
    Screen().SetMainForm(a);
    delete a; // frees b with it
    EXPECT_EQ(Screen().FormCount(), before);
    EXPECT_FALSE(Screen().HasForm(b));
    EXPECT_EQ(Screen().MainForm(), nullptr) << "a freed main form is forgotten";
}

TEST(Screen, FloatingAndFocus)
{
    TForm form(nullptr);
    form.SetCaption(QStringLiteral("Main"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Main"));
    EXPECT_TRUE(form.Floating());
    EXPECT_FALSE(form.CanFocus()) << "hidden";
    form.show();
    EXPECT_TRUE(form.CanFocus());
    form.setEnabled(false);
    EXPECT_FALSE(form.CanFocus());
    form.setEnabled(true);
    form.SetFocus();
    EXPECT_EQ(Screen().ActiveForm(), &form);

    // Declared before docked so that it is destroyed after it; the other way round the host would
    // delete a child that lives on the stack.
    QWidget host;
    TForm docked(nullptr);
    docked.setParent(&host);
    EXPECT_FALSE(docked.Floating());
}

namespace {

// Counts paint events and draws nothing, so a test can tell whether a repaint arrived.
class TPaintCounter : public TForm {
public:
    explicit TPaintCounter(TComponent *owner) : TForm(owner) {}
    int Paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++Paints; }
};

} // namespace

TEST(Screen, RepaintVisibleFormsPaintsOnlyShowingForms)
{
    TPaintCounter shown(nullptr);
    TPaintCounter hidden(nullptr);
    shown.resize(50, 50);
    shown.show();
    QCoreApplication::processEvents(); // the window is exposed
    // Showing the window may have painted it already, so the count starts from here.
    const int before = shown.Paints;
    Screen().RepaintVisibleForms();
    // No events are processed after the call, so the repaint has to happen inside it and not be
    // queued.
    EXPECT_GT(shown.Paints, before);
    EXPECT_EQ(hidden.Paints, 0);
}

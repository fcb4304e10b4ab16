/*
 * Drives right-button mouse gestures with synthetic Qt events and checks which command, menu or
 * click comes out. Free helpers send the press, move and release to the widget under the point, in
 * window coordinates. The first fixture uses them on a probe window that records what reaches it,
 * and the second on real forms with their own gestures. A stroke is a press, some moves and a
 * release, in that order, and the resulting command is posted, so the event loop must run before a
 * test looks at it. The gesture manager is shared by the whole process, so each form's gestures
 * have to be gone before the next test.
 */
#include "lumivane/controls/gestures.h"
#include "lumivane/controls/uh_form.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/window_messages.h"
#include "tests/screenshots.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// The right press as the window delivers it: to the widget under the mouse, followed on this
// platform by the context menu request to the same widget.
void RightPress(QWidget *top, QPoint at, Qt::KeyboardModifiers mods = {})
{
    // childAt gives null over bare window area, and the window itself is then the target. The
    // position is mapped into the target's own coordinates because a widget event carries a local
    // point beside the global one.
    QWidget *target = top->childAt(at) ? top->childAt(at) : top;
    const QPoint local = target->mapFrom(top, at);
    const QPoint global = top->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), QPointF(global), Qt::RightButton,
                      Qt::RightButton, mods);
    QApplication::sendEvent(target, &press);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, local, global, mods);
    QApplication::sendEvent(target, &menu);
}

// A move is caused by no button, so the button argument is NoButton and the held right button
// appears only in the button state. The target is looked up afresh at each point, so a long stroke
// may pass from one widget to another.
void RightMove(QWidget *top, QPoint at)
{
    QWidget *target = top->childAt(at) ? top->childAt(at) : top;
    QMouseEvent move(QEvent::MouseMove, QPointF(target->mapFrom(top, at)),
                     QPointF(top->mapToGlobal(at)), Qt::NoButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
}

// In a release the right button is the cause and is already missing from the button state, the
// reverse of a move. Commands are posted rather than sent, so the event loop is run here, and the
// second pass picks up whatever the first one left in the queue.
void RightRelease(QWidget *top, QPoint at)
{
    QWidget *target = top->childAt(at) ? top->childAt(at) : top;
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(target->mapFrom(top, at)),
                        QPointF(top->mapToGlobal(at)), Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// A widget that counts its context menus and the commands posted to it.
class TProbe : public QWidget {
public:
    using QWidget::QWidget;
    int Menus = 0;
    QList<int> Commands;

protected:
    // A plain QWidget leaves a context menu event ignored, and Qt then offers it to the parent.
    // Requests made over the child are therefore counted here as well, and accepting the event
    // ends its way up.
    void contextMenuEvent(QContextMenuEvent *e) override
    {
        ++Menus;
        e->accept();
    }
    // Commands are kept in order of arrival and duplicates are kept too, so comparing the list
    // with one number also proves that the command was posted once. All other events must go on to
    // QWidget, or the probe would not show or receive its menu requests.
    bool event(QEvent *e) override
    {
        if (int(e->type()) == wmCommand) {
            Commands << int(static_cast<TWindowMessageEvent *>(e)->WParam);
            return true;
        }
        return QWidget::event(e);
    }
};

class GesturesTest : public ::testing::Test {
protected:
    // The child covers x 50 to 249 and y 50 to 149. A press at (60, 60) therefore lands on the
    // child, and one at (100, 20) on the bare probe. The child is created before show() so that it
    // becomes visible together with its parent, as childAt passes over hidden widgets.
    void SetUp() override
    {
        manager = GetGestureManager();
        probe.resize(300, 200);
        child = new QWidget(&probe);
        child->setGeometry(50, 50, 200, 100);
        probe.show();
        QCoreApplication::processEvents();
    }
    // The manager outlives the fixture, so the probe's gestures are taken out while the probe
    // still exists. Left behind, they would refer to a destroyed window and add to the counts of
    // later tests.
    void TearDown() override { manager->RemoveForm(&probe); }

    // Presses the right button at a point of the window, with modifiers.
    void Press(QPoint at, Qt::KeyboardModifiers mods = {})
    {
        RightPress(&probe, at, mods);
        last = at;
    }
    // Moves the mouse by a step with the right button held.
    void Move(int dx, int dy)
    {
        // Steps are relative and add up in last, which Press sets. After a press at (60, 60),
        // Move(5, 0) twice sends the points (65, 60) and (70, 60), and Release and Wheel use the
        // point reached.
        last += QPoint(dx, dy);
        RightMove(&probe, last);
    }
    void Release() { RightRelease(&probe, last); }
    void Wheel(int delta)
    {
        QWheelEvent wheel(QPointF(last), QPointF(probe.mapToGlobal(last)), QPoint(),
                          QPoint(0, delta), Qt::RightButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(probe.childAt(last) ? probe.childAt(last) : &probe, &wheel);
    }

    TGestureManager *manager = nullptr;
    TProbe probe;
    QWidget *child = nullptr;
    QPoint last;
};

TEST(GestureStrokes, DirectionsOfAMove)
{
    struct TCase {
        int Dx, Dy;
        const char *Letter;
    };
    // Y grows downwards, so a positive Dy is D. A straight move needs 4 pixels: (-4, 0) gives L
    // while (3, 0) gives nothing. Slanted moves are not treated alike on all sides: (4, -5) still
    // counts as R, but (-5, 6) is too slanted for any letter.
    const TCase cases[] = {
        {5, 5, "R"}, {5, 7, ""},  {-4, 0, "L"}, {0, 4, "D"}, {0, -4, "U"},
        {3, 0, ""},  {2, -3, ""}, {4, -5, "R"}, {-5, 6, ""}, {1, 9, "D"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(TGestureManager::DirectionOf(c.Dx, c.Dy), QLatin1String(c.Letter))
            << c.Dx << "," << c.Dy;
}

TEST(GestureStrokes, ModifierLettersAndInvalidStrokes)
{
    // A manager of its own starts empty, so the sizes and indexes below are exact whatever the
    // shared one holds.
    TGestureManager manager;
    QWidget form;
    // The blanks are trimmed and the small c becomes a modifier flag, which leaves only L as the
    // stroke. In the same way "saUD" below turns into Shift and Alt with the stroke UD.
    EXPECT_TRUE(manager.AddGesture(QStringLiteral(" cL "), &form, 1));
    ASSERT_EQ(manager.Gestures().size(), 1u);
    EXPECT_EQ(manager.Gestures()[0].Stroke, QStringLiteral("L"));
    EXPECT_EQ(manager.Gestures()[0].Modifiers, kGestureCtrl);
    EXPECT_TRUE(manager.AddGesture(QStringLiteral("saUD"), &form, 2));
    EXPECT_EQ(manager.Gestures()[1].Modifiers, kGestureShift | kGestureAlt);
    // A duplicate answers true and is not added; bad letters and no form register nothing.
    EXPECT_TRUE(manager.AddGesture(QStringLiteral("cL"), &form, 9));
    EXPECT_FALSE(manager.AddGesture(QStringLiteral("RX"), &form, 3));
    EXPECT_FALSE(manager.AddGesture(QStringLiteral("R"), nullptr, 3));
    EXPECT_EQ(manager.Gestures().size(), 2u);
    manager.RemoveForm(&form);
    EXPECT_TRUE(manager.Gestures().empty());
}

TEST_F(GesturesTest, AStrokeOverAChildPostsTheFormsCommandInsteadOfTheMenu)
{
    // The gesture belongs to the probe while the mouse events go to its child, so the manager has
    // to find the form from the widget under the mouse. The three moves to the right give a single
    // R, since a repeated direction adds no letter, and the move back adds L.
    ASSERT_TRUE(manager->AddGesture(QStringLiteral("RL"), &probe, 4711));
    Press({60, 60});
    Move(5, 0);
    Move(5, 0);
    Move(5, 0);
    Move(-5, 0);
    EXPECT_EQ(manager->Stroke(), QStringLiteral("RL"));
    Release();
    EXPECT_EQ(probe.Commands, QList<int>{4711});
    EXPECT_EQ(probe.Menus, 0);
}

TEST_F(GesturesTest, SmallMovesAddNoLetterAndAnUnknownStrokeLetsTheMenuThrough)
{
    ASSERT_TRUE(manager->AddGesture(QStringLiteral("R"), &probe, 1));
    Press({60, 60});
    // Each move is judged alone and short ones are not summed up. Twenty steps of 3 cover 60
    // pixels and still give no letter; if they were added together, the registered R would match.
    for (int i = 0; i < 20; ++i) Move(3, 0);
    EXPECT_EQ(manager->Stroke(), QString());
    Move(0, 5);
    EXPECT_EQ(manager->Stroke(), QStringLiteral("D"));
    Release();
    EXPECT_TRUE(probe.Commands.isEmpty());
    EXPECT_EQ(probe.Menus, 1);
}

TEST_F(GesturesTest, CtrlGestureMatchesOnlyWithCtrlHeld)
{
    ASSERT_TRUE(manager->AddGesture(QStringLiteral("cL"), &probe, 4106));
    // This point lies above the child, so the probe itself gets the events. Modifiers must match
    // exactly: none fails, and Ctrl with Shift fails too. They are sent with the press and its
    // menu request only, while the moves and the release carry none, so the keys held at the press
    // decide.
    Press({100, 20});
    Move(-5, 0);
    Release();
    EXPECT_TRUE(probe.Commands.isEmpty());
    Press({100, 20}, Qt::ControlModifier | Qt::ShiftModifier);
    Move(-5, 0);
    Release();
    EXPECT_TRUE(probe.Commands.isEmpty());
    Press({100, 20}, Qt::ControlModifier);
    Move(-5, 0);
    Release();
    EXPECT_EQ(probe.Commands, QList<int>{4106});
}

TEST_F(GesturesTest, WheelGestureThenReleaseShowsNoMenu)
{
    ASSERT_TRUE(manager->AddGesture(QStringLiteral("M"), &probe, 7));
    Press({60, 60});
    // Turning the wheel with the right button down matches the registered M. The stroke then reads
    // "#", which marks it as used up, and the later release neither posts the command again nor
    // lets the held menu through.
    Wheel(120);
    EXPECT_EQ(manager->Stroke(), QStringLiteral("#"));
    Move(10, 0); // used up: no letter follows
    EXPECT_EQ(manager->Stroke(), QStringLiteral("#"));
    Release();
    QCoreApplication::processEvents();
    EXPECT_EQ(probe.Commands, QList<int>{7});
    EXPECT_EQ(probe.Menus, 0);
}

TEST_F(GesturesTest, ReleaseWithoutMovingShowsExactlyOneMenu)
{
    ASSERT_TRUE(manager->AddGesture(QStringLiteral("R"), &probe, 1));
    // RightPress has already sent the menu request at this point, so a count of 0 shows that it
    // was kept back. The release without a stroke brings it out once, not a second time as well.
    Press({60, 60});
    EXPECT_EQ(probe.Menus, 0); // held while the button is down
    Release();
    EXPECT_EQ(probe.Menus, 1);
    EXPECT_TRUE(probe.Commands.isEmpty());
}

// ---- the base form's gestures --------------------------------------------------------------

class UHFormGesturesTest : public ::testing::Test {
protected:
    // The flag is global. It is reset here and not at the end of the kiosk test, so that a failed
    // assertion there cannot leave later tests in kiosk mode.
    void TearDown() override { InfoKioskMode = false; }

    // Draws a stroke over the form's edit and lets the posted command arrive.
    static void Draw(TUHForm &form, QWidget *over, const QList<QPoint> &steps)
    {
        // The stroke starts 5 pixels inside the widget, in form coordinates, and the steps add up
        // from there. The steps used below are 8 pixels along one axis, well over the 4 that a
        // letter needs.
        QPoint at = over->mapTo(&form, QPoint(5, 5));
        RightPress(&form, at);
        for (const QPoint &step : steps) {
            at += step;
            RightMove(&form, at);
        }
        RightRelease(&form, at);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

TEST_F(UHFormGesturesTest, DownRightDownClicksDoItAndUpRightCloses)
{
    // Either object name must make the button the one that the down, right, down stroke clicks.
    // The form is built anew for each name, so the clicks of one round cannot count in the other.
    for (const char *name : {"btnDoIt", "btDoIt"}) {
        TUHForm form(nullptr);
        auto *layout = new QVBoxLayout(&form);
        auto *edit = new QLineEdit(&form);
        auto *button = new QPushButton(QStringLiteral("Do it"), &form);
        button->setObjectName(QLatin1String(name));
        layout->addWidget(edit);
        layout->addWidget(button);
        int clicks = 0;
        QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
        form.show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(form.FirstShowDone());

        Draw(form, edit, {{0, 8}, {8, 0}, {0, 8}});
        EXPECT_EQ(clicks, 1) << name;
        EXPECT_TRUE(form.isVisible());

        Draw(form, edit, {{0, -8}, {8, 0}});
        EXPECT_FALSE(form.isVisible()) << name;
        // The name is a plain character pointer, so it is wrapped in std::string to compare text
        // and not addresses. The stroke has just closed the form but it still exists on the stack,
        // so it can be shown again for the picture, which is saved for one name only.
        if (std::string(name) == "btnDoIt") {
            form.show();
            QCoreApplication::processEvents();
            EXPECT_TRUE(SaveScreenshot(form.grab(), QStringLiteral("uh_form_gestures.png")));
        }
    }
}

TEST_F(UHFormGesturesTest, AFormWithoutDoItButtonIgnoresTheGesture)
{
    TUHForm form(nullptr);
    auto *layout = new QVBoxLayout(&form);
    auto *edit = new QLineEdit(&form);
    auto *other = new QPushButton(QStringLiteral("Other"), &form);
    other->setObjectName(QStringLiteral("btnOther"));
    layout->addWidget(edit);
    layout->addWidget(other);
    int clicks = 0;
    QObject::connect(other, &QPushButton::clicked, [&] { ++clicks; });
    form.show();
    QCoreApplication::processEvents();
    // Without a button of a known name DoIt answers false. The same stroke then has no effect: the
    // other button is not clicked and the form stays open.
    EXPECT_FALSE(form.DoIt());
    Draw(form, edit, {{0, 8}, {8, 0}, {0, 8}});
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(form.isVisible());
}

TEST_F(UHFormGesturesTest, GesturesLiveAsLongAsTheirForm)
{
    // The shared manager may already hold gestures of other forms, so the test compares with the
    // count before and not with fixed numbers. A form adds three, showing it again must not make
    // six, and its destruction at the end of the inner scope removes them.
    const size_t before = GetGestureManager()->Gestures().size();
    {
        TUHForm form(nullptr);
        form.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(GetGestureManager()->Gestures().size(), before + 3);
        form.hide();
        form.show(); // registered once per form
        QCoreApplication::processEvents();
        EXPECT_EQ(GetGestureManager()->Gestures().size(), before + 3);
    }
    EXPECT_EQ(GetGestureManager()->Gestures().size(), before);
}

TEST_F(UHFormGesturesTest, InTheKioskAFormHasNoPopupsAndNoGestures)
{
    // The flag is set before the form is built, so it holds during construction as well as at the
    // first show.
    InfoKioskMode = true;
    const size_t before = GetGestureManager()->Gestures().size();
    TUHForm form(nullptr);
    auto *layout = new QVBoxLayout(&form);
    auto *edit = new QLineEdit(&form);
    // The edit asks for its own popup here, so the NoContextMenu found after the show can only
    // have been set by the form. The stroke drawn at the end is the one that closes a form outside
    // the kiosk.
    edit->setContextMenuPolicy(Qt::DefaultContextMenu);
    layout->addWidget(edit);
    form.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(GetGestureManager()->Gestures().size(), before);
    EXPECT_EQ(edit->contextMenuPolicy(), Qt::NoContextMenu);
    Draw(form, edit, {{0, -8}, {8, 0}});
    EXPECT_TRUE(form.isVisible());
}

} // namespace

// The main window's Edit menu: everything off without a selected node, the clipboard and
// default items hidden on a read-only bus that tracks it, the inversion item never shown; and
// the application's own shortcuts ahead of the menus.
#include "shop_bus_fixture.h"

#include "lumivane/controls/gestures.h"
#include "lumivane/foundation/window_messages.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/edit_commands.h"
#include "lumivane/model/settings/work_style.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

namespace {

// The items are read without popping the menu up: Open emits the menu's signal, and Item then
// finds an action by its object name.
class EditMenuTest : public ShopWindowTest {
protected:
    // Null when the window has no child menu of that name. Item uses the result unchecked, so a
    // renamed menu would crash a test; only the first test asserts it.
    QMenu *EditMenu() const { return window->findChild<QMenu *>(QStringLiteral("mi_Edit")); }
    QAction *Item(const char *name) const
    {
        return EditMenu()->findChild<QAction *>(QString::fromLatin1(name));
    }
    // Item states are only as fresh as the last call, so the tests call this again after changing
    // the bus, the style or the edit, before they look at the items.
    void Open() { emit EditMenu()->aboutToShow(); }
};

// Counts (and swallows) the private messages of one number that reach the watched objects.
class TMessageCounter : public QObject {
public:
    explicit TMessageCounter(int message) : m_message(message) {}
    int Count = 0;

protected:
    // Returning true keeps a counted message from the watched object. Other events go on as usual,
    // so the edit and the window still work while watched.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Type(m_message)) {
            ++Count;
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int m_message;
};

} // namespace

TEST_F(EditMenuTest, NoSelectedNodeTurnsEveryItemOff)
{
    ASSERT_NE(EditMenu(), nullptr);
    ASSERT_EQ(window->BusActions()->SelectedNode(), customers);
    Open();
    // Taken while Customers is still selected, to show that the menu works before the bus closes.
    EXPECT_TRUE(Item("mi_SetDefs")->isVisible());
    // A closed bus leaves no node to act on.
    bus->Close();
    ASSERT_EQ(window->BusActions()->SelectedNode(), nullptr);
    QMenu *menu = EditMenu();
    emit menu->aboutToShow();
    int items = 0;
    for (QAction *item : menu->actions()) {
        if (item->isSeparator()) continue;
        ++items;
        EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    }
    // Without a lower bound the loop would also pass on an empty menu.
    EXPECT_GT(items, 8) << "the record actions and the clipboard items";
}

TEST_F(EditMenuTest, AReadOnlyBusThatTracksItHidesCutPasteAndDefaults)
{
    const char *hidden[] = {"mi_Cut", "mi_Paste", "mi_SetDefs", "mi_DelDefs"};
    // Each case: the style tracks read-only, the bus is read-only, the items show.
    const struct {
        bool Track;
        bool ReadOnly;
        // Only both flags together hide the items: a read-only bus with tracking off still shows
        // Cut and Paste, and so does a tracked bus that can be written.
        bool Shown;
    } cases[] = {
        {false, false, true}, {true, false, true}, {false, true, true}, {true, true, false}};
    for (const auto &c : cases) {
        window->Style()->SetTrackReadOnly(c.Track);
        bus->SetReadOnly(c.ReadOnly);
        Open();
        for (const char *name : hidden)
            EXPECT_EQ(Item(name)->isVisible(), c.Shown) << name << c.Track << c.ReadOnly;
        EXPECT_TRUE(Item("mi_Copy")->isVisible());
        EXPECT_FALSE(Item("mi_InvertSelector")->isVisible());
    }
    // The last case leaves the bus read-only.
    bus->SetReadOnly(false);
}

TEST_F(EditMenuTest, TheInversionItemNeverShowsAndDeselectFollowsTheMarks)
{
    customers->SelectAllRows();
    ASSERT_TRUE(customers->AllSelected());
    Open();
    EXPECT_TRUE(Item("mi_Deselect")->isEnabled());
    EXPECT_FALSE(Item("mi_InvertSelector")->isVisible());
    Item("mi_Deselect")->trigger();
    EXPECT_FALSE(customers->AllSelected());
}

TEST_F(EditMenuTest, AnEditsSelectionIsCutThroughTheMenu)
{
    // The window is the parent and so deletes the edit.
    auto *edit = new QLineEdit(window);
    edit->setText(QStringLiteral("hello world"));
    edit->show();
    edit->setFocus();
    QApplication::processEvents();
    // Characters 0 to 4 are "hello", so the cut leaves " world" with its leading space.
    edit->setSelection(0, 5);
    bus->SetActiveControl(edit);
    Open();
    ASSERT_TRUE(Item("mi_Cut")->isEnabled());
    Item("mi_Cut")->trigger();
    EXPECT_EQ(edit->text(), QStringLiteral(" world"));
    edit->setReadOnly(true);
    // The cut removed the old selection. Copy needs a new one, here " wo", so that only the
    // read-only state can turn Cut off.
    edit->setSelection(0, 3);
    Open();
    EXPECT_FALSE(Item("mi_Cut")->isEnabled()) << "a read-only edit cuts nothing";
    EXPECT_TRUE(Item("mi_Copy")->isEnabled());
    // The bus is not left pointing at an edit that this test made.
    bus->SetActiveControl(nullptr);
}

TEST_F(EditMenuTest, AltEnterAndPausePostTheirMessages)
{
    auto *edit = new QLineEdit(window);
    edit->show();
    edit->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), edit);
    TMessageCounter inspector(wmShowInInspector);
    TMessageCounter lock(wmLockRequest);
    // The two requests are watched at different places: the inspector's at the focused edit, the
    // lock's at the window.
    edit->installEventFilter(&inspector);
    window->installEventFilter(&lock);
    // Each case: key, modifiers, handled, inspector requests and lock requests after it.
    const struct {
        int Key;
        Qt::KeyboardModifiers Mods;
        bool Handled;
        // Both counts are running totals, since the counters are never reset. The two Alt+Enter
        // keys bring the inspector to 1 and 2, Pause brings the lock to 1, and the three unhandled
        // keys leave 2 and 1.
        int Inspector;
        int Lock;
    } cases[] = {
        {Qt::Key_Return, Qt::AltModifier, true, 1, 0},
        {Qt::Key_Enter, Qt::AltModifier, true, 2, 0},
        {Qt::Key_Pause, Qt::NoModifier, true, 2, 1},
        {Qt::Key_Pause, Qt::ShiftModifier, false, 2, 1},
        {Qt::Key_Return, Qt::NoModifier, false, 2, 1},
        {Qt::Key_A, Qt::AltModifier, false, 2, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(HandleApplicationShortcut(window, c.Key, int(c.Mods)), c.Handled) << c.Key;
        // The messages are posted, so the counts change only once the event loop has run.
        QApplication::processEvents();
        EXPECT_EQ(inspector.Count, c.Inspector) << c.Key;
        EXPECT_EQ(lock.Count, c.Lock) << c.Key;
    }
    // A real Alt+Enter on the edit reaches the filter ahead of the edit.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::AltModifier);
    QApplication::sendEvent(edit, &press);
    QApplication::processEvents();
    // One more than the 2 the table ended with.
    EXPECT_EQ(inspector.Count, 3);
    // The counters are locals of this test, while the edit and the window live on after it.
    edit->removeEventFilter(&inspector);
    window->removeEventFilter(&lock);
}

TEST_F(EditMenuTest, TheShownWindowRegistersItsGestures)
{
    ASSERT_TRUE(window->Floating());
    // Each stroke with its command and the widget it is drawn over.
    const struct {
        const char *Stroke;
        int Command;
        // The same letter may stand for different commands by modifier: L is 4108 and cL is 4106,
        // both over the detail grid.
        QWidget *Source;
    } expected[] = {
        {"UR", 4105, window},
        {"DR", 4104, window},
        {"DRD", 21, window},
        {"UL", 11, window},
        {"U", 4, window},
        {"D", 7, window},
        {"L", 4108, window->DetailGrid()},
        {"R", 4109, window->DetailGrid()},
        {"cL", 4106, window->DetailGrid()},
        {"cR", 4107, window->DetailGrid()},
    };
    const std::vector<TGesture> &gestures = GetGestureManager()->Gestures();
    for (const auto &e : expected) {
        QString letters;
        int modifiers = 0;
        ASSERT_TRUE(
            TGestureManager::ParseStroke(QString::fromLatin1(e.Stroke), letters, modifiers));
        const auto found = std::find_if(gestures.begin(), gestures.end(), [&](const TGesture &g) {
            // Letters alone would not tell L from cL, and the manager's list is not this window's
            // own, so the modifiers, owner and source must match too.
            return g.Stroke == letters && g.Modifiers == modifiers && g.OwnerForm == window &&
                   g.Source == e.Source;
        });
        ASSERT_NE(found, gestures.end()) << e.Stroke;
        EXPECT_EQ(found->Command, e.Command) << e.Stroke;
    }
    // Showing the window again adds none twice.
    const size_t count = gestures.size();
    RegisterGestures(window);
    EXPECT_EQ(GetGestureManager()->Gestures().size(), count);
}

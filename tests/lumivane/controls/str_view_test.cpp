// The program's list view: re-ordering, deleting with its question, copying captions and
// components, the keys it keeps to itself, the object list's filters and the tuner link; and
// the list choice built on it.

#include "lumivane/controls/flat_menu.h"
#include "lumivane/controls/str_view.h"

#include "tests/key_input.h"
#include "tests/screenshots.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/leaflet.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "platform/classes/filer.h"
#include "platform/rtl/streams.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// An object for the list rows, with two published properties to copy and a counter that shows when
// it is destroyed.
class TListedThing : public TComponent {
    LV_CLASS(TListedThing)

public:
    explicit TListedThing(TComponent *owner = nullptr) : TComponent(owner) {}
    // Counts only where a test has set Freed, so the other tests can leave it null.
    ~TListedThing() override
    {
        if (Freed) ++*Freed;
    }
    QString Title;
    int Size = 0;
    // Belongs to the test, which must keep the counter alive as long as the object. It is not
    // among the published properties.
    int *Freed = nullptr;
};

// Has the same members under another class, which is enough to test filtering by class and the
// naming of copies.
class TOtherThing : public TListedThing {
    LV_CLASS(TOtherThing)

public:
    using TListedThing::TListedThing;
};

} // namespace

LV_PUBLISHED(TListedThing, TComponent)
{
    c.Prop("Title", &Self::Title, &Self::Title);
    c.Prop("Size", &Self::Size, &Self::Size).Default(0);
}

LV_PUBLISHED(TOtherThing, TListedThing) {}

namespace {

// Takes the first column in row order, so one comparison checks both the captions and their
// sequence.
QStringList Captions(const TStrView &view)
{
    QStringList out;
    for (int i = 0; i < view.Count(); ++i) out << view.Item(i)->text(0);
    return out;
}

// Starts each test with six rows, a to f, that carry no object, and with a prompter that records
// questions and gives the answers a test has queued.
class StrViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reading a container back creates its components by class name, so the classes must be
        // known first.
        RegisterClasses({TListedThing::StaticClassInfo(), TOtherThing::StaticClassInfo()});
        prompts = TPrompterDouble::Install();
        // IsInteractive outlives the fixture, so its value is saved here and restored in TearDown.
        wasInteractive = IsInteractive;
        IsInteractive = true; // questions are asked
        view.resize(200, 300);
        view.SetMultiSelect(true);
        for (const char *caption : {"a", "b", "c", "d", "e", "f"})
            view.AddItem(QString::fromLatin1(caption), nullptr);
    }
    void TearDown() override
    {
        TPrompterDouble::Uninstall();
        IsInteractive = wasInteractive;
    }
    /// Selects the rows, the last one current.
    void SelectOnly(std::initializer_list<int> rows)
    {
        view.clearSelection();
        for (int r : rows) view.Item(r)->setSelected(true);
        // NoUpdate makes the row current without touching the selection just built. At least one
        // row must be given, because the last element of the list is read.
        view.setCurrentItem(view.Item(*std::prev(rows.end())), 0, QItemSelectionModel::NoUpdate);
    }

    TPrompterDouble *prompts = nullptr;
    bool wasInteractive = false;
    TStrView view;
};

TEST_F(StrViewTest, MovingASelectionKeepsItsOrderAndSelection)
{
    int moves = 0;
    view.AfterMove = [&](TStrView *) { ++moves; };
    // Rows 3 and 4 are d and e. Moving them down by one brings f above them, and the selection
    // follows them to rows 4 and 5.
    SelectOnly({3, 4});
    view.MoveSelectionDown();
    EXPECT_EQ(moves, 0) << "without ManualSort nothing moves";
    view.ManualSort = true;
    view.MoveSelectionDown();
    EXPECT_EQ(Captions(view), (QStringList{"a", "b", "c", "f", "d", "e"}));
    EXPECT_EQ(view.SelectedIndexes(), (QList<int>{4, 5}));
    EXPECT_EQ(moves, 1);

    view.MoveSelectionUp();
    EXPECT_EQ(Captions(view), (QStringList{"a", "b", "c", "d", "e", "f"}));
    EXPECT_EQ(view.SelectedIndexes(), (QList<int>{3, 4}));

    // Ctrl+Up at the top and a move of everything are ignored.
    SelectOnly({0});
    // Row 0 has nowhere to go, and with everything selected no row is left to move past; neither
    // attempt may call AfterMove, so the count stays at 2.
    KeyClick(&view, Qt::Key_Up, Qt::ControlModifier);
    view.selectAll();
    view.MoveSelectionTo(2);
    EXPECT_EQ(Captions(view), (QStringList{"a", "b", "c", "d", "e", "f"}));
    EXPECT_EQ(moves, 2);

    // Drops land only on unselected items of the view; others' items only when accepted.
    SelectOnly({1});
    TStrView other;
    // An over of -1 stands for a drop on no item. Row 1 is selected and refuses, and row 4
    // accepts. Rows of another view need AcceptForeignItems, and a null source is refused even
    // with it.
    const struct {
        const TStrView *source;
        int over;
        bool foreign, accepted;
    } drops[] = {{&view, 1, false, false},  {&view, 4, false, true}, {&view, -1, false, false},
                 {&other, 4, false, false}, {&other, 4, true, true}, {nullptr, 4, true, false}};
    for (const auto &d : drops) {
        view.AcceptForeignItems = d.foreign;
        EXPECT_EQ(view.AcceptsDrop(d.source, d.over >= 0 ? view.Item(d.over) : nullptr), d.accepted)
            << d.over << d.foreign;
    }
}

TEST_F(StrViewTest, DeletingAsksAndKeepsAnIndex)
{
    // The cases build on each other: No keeps all six rows, Yes on f leaves five, and deleting b
    // and c leaves a, d and e. A single row is named in the question's argument, while several are
    // listed by caption in its detail under another number.
    const struct {
        std::initializer_list<int> selected;
        int answer, number;
        const char *argument, *detail;
        int count, index;
    } cases[] = {{{5}, kPromptNo, 50097, "f", "", 6, 5},
                 {{5}, kPromptYes, 50097, "f", "", 5, 4},
                 {{1, 2}, kPromptYes, 50032, "", "b\nc", 3, 2}};
    for (const auto &c : cases) {
        // Cleared so that the size check counts the questions of this case alone.
        prompts->Records.clear();
        // The answer must be waiting before the deletion starts, because the question is asked
        // inside DeleteSelected.
        prompts->Answers.push_back({c.answer});
        SelectOnly(c.selected);
        view.DeleteSelected();
        ASSERT_EQ(prompts->Records.size(), 1u);
        EXPECT_EQ(prompts->Records[0].Number, c.number);
        // An empty argument in the table means that the argument is not checked.
        if (*c.argument) {
            EXPECT_EQ(prompts->Records[0].Arguments.value(0), c.argument);
        }
        EXPECT_EQ(prompts->Records[0].Detail, QString::fromLatin1(c.detail));
        EXPECT_EQ(view.Count(), c.count);
        // The index stays at the same row where it can: after b and c go, it is still 2 and now
        // points at e. After f goes, row 5 no longer exists and the index falls back to 4.
        EXPECT_EQ(view.ItemIndex(), c.index);
    }
    // The last of three with the index on it leaves the index on the new last; all leaves none.
    view.DelQuery = false;
    SelectOnly({2});
    view.DeleteSelected();
    EXPECT_EQ(view.ItemIndex(), 1);
    view.selectAll();
    view.DeleteSelected();
    EXPECT_TRUE(view.IsEmpty());
    EXPECT_EQ(view.ItemIndex(), -1);
}

TEST_F(StrViewTest, ClearFreesNothingDeletingFreesEach)
{
    int freed = 0;
    TStrView list;
    list.SetMultiSelect(true);
    list.FreeObjects = true;
    list.DelQuery = false;
    QList<TListedThing *> things;
    // The first round empties the list with Clear, the second with DeleteSelected, both with
    // FreeObjects set.
    for (int round = 0; round < 2; ++round) {
        things.clear();
        for (int i = 0; i < 3; ++i) {
            // The objects have no owner, so either the list or the test has to delete them.
            things << new TListedThing();
            things.last()->Freed = &freed;
            list.AddItem(QString::number(i), things.last());
        }
        if (round == 0) {
            list.Clear();
            EXPECT_EQ(freed, 0);
            EXPECT_TRUE(list.FreeObjects);
            // Clear left the objects alive, so the test deletes them. That raises the counter to
            // 3, which is why it is reset before the second round.
            qDeleteAll(things);
            freed = 0;
        } else {
            list.selectAll();
            EXPECT_EQ(list.SelectedObjects.size(), 3);
            list.DeleteSelected();
            EXPECT_EQ(freed, 3);
            // The objects are gone by now, so a pointer left in this list would dangle.
            EXPECT_TRUE(list.SelectedObjects.isEmpty());
        }
    }
}

TEST_F(StrViewTest, ItsOwnKeysNeverReachOnKeyDown)
{
    QList<int> reached;
    // Records every key that gets this far; returning false leaves the key unhandled.
    view.OnKeyDown = [&](TStrView *, QKeyEvent *event) {
        reached << event->key();
        return false;
    };
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
    } own[] = {{Qt::Key_Plus, Qt::ControlModifier},   {Qt::Key_Minus, Qt::ControlModifier},
               {Qt::Key_0, Qt::ControlModifier},      {Qt::Key_C, Qt::ControlModifier},
               {Qt::Key_Insert, Qt::ControlModifier}, {Qt::Key_V, Qt::ControlModifier},
               {Qt::Key_Insert, Qt::ShiftModifier},   {Qt::Key_A, Qt::ControlModifier},
               {Qt::Key_Up, Qt::ControlModifier},     {Qt::Key_Down, Qt::ControlModifier},
               {Qt::Key_Up, Qt::NoModifier},          {Qt::Key_Down, Qt::NoModifier},
               {Qt::Key_Delete, Qt::NoModifier},      {Qt::Key_F2, Qt::NoModifier},
               {Qt::Key_F5, Qt::NoModifier}};
    // A selected row gives keys such as Delete something to act on, so the empty record of
    // questions below means something.
    SelectOnly({2});
    for (const auto &k : own) KeyClick(&view, k.key, k.modifiers);
    EXPECT_TRUE(reached.isEmpty());
    EXPECT_TRUE(prompts->Records.empty()) << "Delete deletes only with ManualDelete";
    // An ordinary key must arrive, which shows that the handler is connected and that the empty
    // result above is no accident.
    KeyClick(&view, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    EXPECT_EQ(reached, QList<int>{Qt::Key_X});
}

// The Edit menu's questions: on the items, or on the caption while it is edited.
TEST_F(StrViewTest, EditCommandsAnswerForItemsOrTheEditedCaption)
{
    // Cut needs a selection and ManualDelete, copy needs one row or more, deselect needs at least
    // two, and select all needs a row that is not yet selected.
    const struct {
        std::initializer_list<int> selected;
        bool manualDelete, cut, copy, deselect, selectAll;
    } cases[] = {{{}, true, false, false, false, true},
                 {{2}, false, false, true, false, true},
                 {{2}, true, true, true, false, true},
                 {{1, 2}, false, false, true, true, true},
                 {{0, 1, 2, 3, 4, 5}, false, false, true, true, false}};
    for (const auto &c : cases) {
        view.clearSelection();
        // The rows are selected one by one here, because SelectOnly cannot take the empty
        // selection of the first case.
        for (int r : c.selected) view.Item(r)->setSelected(true);
        view.ManualDelete = c.manualDelete;
        IEditCommands *commands = EditCommandsOf(&view);
        // The view answers the interface itself, so the probe must return the same object.
        ASSERT_EQ(commands, &view);
        EXPECT_EQ(commands->CanCut(), c.cut) << c.selected.size();
        EXPECT_EQ(commands->CanCopy(), c.copy) << c.selected.size();
        EXPECT_EQ(commands->CanDeselect(), c.deselect) << c.selected.size();
        EXPECT_EQ(commands->CanSelectAll(), c.selectAll) << c.selected.size();
        EXPECT_FALSE(commands->CanPaste());
        EXPECT_FALSE(commands->CanSpellCheck());
    }
    // Editing a caption: the questions are the editor's.
    view.show();
    SelectOnly({1});
    view.EditSelectedCaption();
    // Lets the events of starting the edit run before the editor is looked up.
    QCoreApplication::processEvents();
    auto *editor = view.findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(view.IsEditing());
    // Rows refuse a paste in every case above; an open caption editor accepts it.
    EXPECT_TRUE(view.CanPaste());
    editor->selectAll();
    // With the whole caption selected there is text to copy and nothing more to select. After
    // Deselect both answers change sides, and cutting has no text to work on.
    EXPECT_TRUE(view.CanCopy());
    EXPECT_FALSE(view.CanSelectAll());
    EXPECT_TRUE(view.Deselect());
    EXPECT_FALSE(editor->hasSelectedText());
    EXPECT_FALSE(view.CanCut());
    EXPECT_TRUE(view.CanSelectAll());
}

TEST_F(StrViewTest, CopyGivesCaptionsAndComponents)
{
    SelectOnly({1, 3});
    view.Copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("b\nd"));

    // Two owners are needed because both components are called Thing, and a name must be unique
    // within one owner.
    TComponent owner1(nullptr), owner2(nullptr);
    auto *one = new TListedThing(&owner1);
    one->SetName(QStringLiteral("Thing"));
    one->Title = QStringLiteral("first");
    one->Size = 7;
    auto *two = new TOtherThing(&owner2);
    two->SetName(QStringLiteral("Thing")); // the same name in another owner
    TStrView list;
    list.SetMultiSelect(true);
    // Turns on the component data; the copy above, made without it, was checked for its text
    // alone.
    list.CanCopyData = true;
    list.AddItem(QStringLiteral("one"), one);
    list.AddItem(QStringLiteral("two"), two);
    const QString mime = QString::fromLatin1(kComponentMimeType);

    // One object: its stream, read back equal, and its caption as text.
    list.Item(0)->setSelected(true);
    list.Copy();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data->hasFormat(mime));
    EXPECT_EQ(data->text(), QStringLiteral("one"));
    TMemoryStream stream;
    const QByteArray bytes = data->data(mime);
    stream.Write(bytes.constData(), bytes.size());
    // Writing leaves the position at the end, and reading has to start from the beginning.
    stream.SetPosition(0);
    TListedThing copy;
    ReadComponentFromStream(&stream, &copy);
    EXPECT_EQ(copy.Title, QStringLiteral("first"));
    EXPECT_EQ(copy.Size, 7);
    // Comparing the streamed bytes covers everything that is written for the component, not just
    // the two properties checked before.
    EXPECT_EQ(ComponentToBytes(&copy), ComponentToBytes(one));

    // Several: clones in one container, named as the originals or uniquely.
    list.selectAll();
    list.Copy();
    // Fetched again, because the clipboard's earlier data object need not survive the second Copy.
    data = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(data->text(), QStringLiteral("one\ntwo"));
    const QByteArray many = data->data(mime);
    TMemoryStream manyStream;
    manyStream.Write(many.constData(), many.size());
    manyStream.SetPosition(0);
    TLeaflet leaflet;
    ReadComponentFromStream(&manyStream, &leaflet);
    ASSERT_EQ(leaflet.ComponentCount(), 2);
    // The first clone keeps its name. The second would clash with it in the shared container, so
    // it gets its class name without the leading T and a number.
    EXPECT_EQ(leaflet.Components(0)->Name(), QStringLiteral("Thing"));
    EXPECT_EQ(leaflet.Components(1)->Name(), QStringLiteral("OtherThing1"));
    EXPECT_EQ(leaflet.Components(1)->ClassName(), QStringLiteral("TOtherThing"));
}

// A tuner as the designer's object tuner answers the list.
class TTunerDouble : public IObjectTuner {
public:
    // The double is active throughout and just stores what the list sends, so that the test can
    // compare it.
    bool IsActive() const override { return true; }
    QObject *SourceControl() const override { return Source; }
    void SetSourceControl(QObject *control) override { Source = control; }
    TObject *Object() const override { return Current; }
    void SetObject(TObject *object) override { Current = object; }
    void SetMultiObjects(const QList<TObject *> &objects) override { Multi = objects; }
    void RemoveListedObject(TObject *) override {}
    void RenameListedObject(TObject *, const QString &) override {}
    void RefreshObjectList() override { ++Refreshed; }

    QObject *Source = nullptr;
    TObject *Current = nullptr;
    QList<TObject *> Multi;
    int Refreshed = 0;
};

TEST_F(StrViewTest, ObjectViewListsTheScopeByExactClassAndFeedsTheTuner)
{
    TComponent scope(nullptr);
    auto *a = new TListedThing(&scope);
    a->SetName(QStringLiteral("A"));
    a->Title = QStringLiteral("Alpha");
    auto *b = new TOtherThing(&scope);
    b->SetName(QStringLiteral("B"));
    auto *c = new TListedThing(&scope);
    c->SetName(QStringLiteral("C"));
    TObjectView list;
    list.resize(240, 200);
    list.SetMultiSelect(true);
    // The event would offer c, so an empty list shows that a missing scope wins over the event.
    QList<TObject *> gathered{c};
    list.OnGetObjects = [&](TObjectView *, QList<TObject *> &objects) { objects = gathered; };
    list.Refill();
    EXPECT_TRUE(list.IsEmpty()) << "no scope: nothing, even with the event";

    list.OnGetObjects = nullptr;
    list.Scope = &scope;
    // The filter compares the exact class, so b is left out although its class derives from the
    // one named. The object c has no Title, and its row stays with an empty caption.
    list.ClassFilter = {TListedThing::StaticClassInfo()};
    list.CaptionProperty = QStringLiteral("Title");
    list.Refill();
    EXPECT_EQ(Captions(list), (QStringList{"Alpha", ""})) << "the derived class is left out";
    // The column leaves room for a vertical scroll bar and 3 more pixels, although these two rows
    // need no scroll bar.
    EXPECT_EQ(list.columnWidth(0),
              list.viewport()->width() - list.style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 3);
    // The captions change to the component names at once, with no Refill in between.
    list.SetShowNames(true);
    EXPECT_EQ(Captions(list), (QStringList{"A", "C"}));

    TTunerDouble tuner;
    // Names the list as the control that the tuner's selection comes from.
    tuner.Source = &list;
    list.SetTuner(&tuner);
    list.clearSelection();
    // Row 1 is selected before row 0, so the tuner receives c and then a: the order of selecting
    // counts, not the order of the rows.
    list.Item(1)->setSelected(true);
    list.Item(0)->setSelected(true);
    EXPECT_EQ(tuner.Multi, (QList<TObject *>{c, a}));
    EXPECT_EQ(tuner.Current, c) << "the one selected first";
    list.clearSelection();
    list.Item(0)->setSelected(true);
    // With a single row the multiple selection is emptied, and the object is passed on its own.
    EXPECT_TRUE(tuner.Multi.isEmpty());
    EXPECT_EQ(tuner.Current, a);
}

// ---- the list choice --------------------------------------------------------------------------

/// Runs the answer once a list choice is shown modally.
void WhenChoiceShows(std::function<void(TFlatMenu *)> answer)
{
    // Must be called before the choice is opened, since the modal call blocks its caller. The
    // timer is on the heap because it outlives this function, and it polls every 10 ms from inside
    // the modal loop.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        auto *menu = dynamic_cast<TFlatMenu *>(QApplication::activeModalWidget());
        // Keeps polling until the active modal window is a visible list choice.
        if (!menu || !menu->isVisible()) return;
        // Stopped before the answer runs, so events handled during the answer cannot start it a
        // second time. deleteLater is used because this code runs inside the timer's own signal.
        timer->stop();
        timer->deleteLater();
        answer(menu);
    });
    timer->start();
}

class FlatMenuTest : public ::testing::Test {};

TEST_F(FlatMenuTest, KeysChooseOrCancel)
{
    // The letter after & chooses its line in either case: "a" takes "Save &as" at index 2, and "C"
    // takes "&Close" at index 3.
    const QStringList lines{"&Open", "&Save", "Save &as", "&Close"};
    const struct {
        int key;
        const char *text;
        int start;
        bool chosen;
        int index;
    } cases[] = {{Qt::Key_Return, "", 1, true, 1},    {Qt::Key_M, "", 2, true, 2},
                 {Qt::Key_Escape, "", -1, false, -1}, {Qt::Key_A, "a", -1, true, 2},
                 {Qt::Key_C, "C", 0, true, 3},        {Qt::Key_Return, "", -1, false, -1}};
    for (const auto &c : cases) {
        // Goes in as the line to start on and comes back as the line chosen; -1 starts with none,
        // and then Return chooses nothing.
        int index = c.start;
        WhenChoiceShows([&](TFlatMenu *menu) {
            // Ctrl+M chooses the current line just as Return does.
            if (c.key == Qt::Key_M)
                KeyClick(menu->Menu(), c.key, Qt::ControlModifier);
            else
                KeyClick(menu->Menu(), c.key, Qt::NoModifier, QString::fromLatin1(c.text));
            // A key no caption has does nothing more.
            if (menu->isVisible()) KeyClick(menu->Menu(), Qt::Key_Z, {}, QStringLiteral("z"));
            // Closes a choice that no key has ended, such as Return without a current line;
            // otherwise the modal call would not return.
            if (menu->isVisible()) menu->close();
        });
        const bool chosen = ExecuteFlatMenu(QStringLiteral("&Pick.."), lines, index);
        EXPECT_EQ(chosen, c.chosen) << c.key;
        if (chosen) {
            EXPECT_EQ(index, c.index) << c.key;
        }
    }
}

TEST_F(FlatMenuTest, FitsTheScreenAndClosesOnDeactivation)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The long list presses against the height limit and the long captions against the width
    // limit, while the first case stays clear of both.
    const struct {
        int count;
        QString caption;
        bool tall, wide;
    } cases[] = {{3, QStringLiteral("short"), false, false},
                 {400, QStringLiteral("line"), true, false},
                 {3, QString(400, QLatin1Char('W')), false, true}};
    for (const auto &c : cases) {
        QStringList lines;
        for (int i = 0; i < c.count; ++i) lines << c.caption + QString::number(i);
        TFlatMenu *menu = CreateFlatMenu(QStringLiteral("Choice"), lines, 1);
        EXPECT_EQ(menu->windowTitle(), QStringLiteral("Choice"));
        QSize size;
        WhenChoiceShows([&](TFlatMenu *shown) {
            // Measured while the window is still open and with its frame included, because the
            // limits apply to the whole window.
            size = shown->frameGeometry().size();
            if (c.count == 3 && !c.wide) SaveScreenshot(shown->grab(), "flat_menu.png");
            // Imitates the program losing the foreground, which has to end the modal call below.
            emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        });
        int index = 1;
        EXPECT_FALSE(TFlatMenu::Execute(menu, index)) << "deactivation closes without a choice";
        EXPECT_LE(size.height(), screen.height() / 5 * 4);
        // The long list must also use the height it may have: on a screen 1000 high it ends
        // between 760 and 800.
        if (c.tall) {
            EXPECT_GE(size.height(), screen.height() / 5 * 4 - 40);
        }
        EXPECT_LE(size.width(), screen.width() / 2 + 40);
        EXPECT_GE(size.width(), screen.width() / 6);
        if (c.wide) {
            EXPECT_GE(size.width(), screen.width() / 2);
        }
    }
}

TEST_F(FlatMenuTest, AsAWizardPageRequiredLinesMustStayChecked)
{
    QWidget wizard;
    // Declared after its parent and so destroyed before it; the page leaves the wizard's children
    // in time and is not deleted twice.
    TFlatMenu page(nullptr);
    // The Qt::Widget flag makes the form an embedded part of the wizard and not a window of its
    // own.
    page.setParent(&wizard, Qt::Widget);
    const QStringList lines{"one", "two", "three"};
    page.Menu()->LoadFromStrings(&lines);
    page.Menu()->RequiredItems.Add(QStringLiteral("two"));
    int can = 0, cannot = 0;
    page.OnCanFinish = [&](TDlgForm *) { ++can; };
    page.OnCannotFinish = [&](TDlgForm *) { ++cannot; };
    wizard.show();
    page.show();
    EXPECT_FALSE(page.Floating());
    ASSERT_TRUE(page.Menu()->Checkboxes());
    // No line is checked yet, so the required "two" is missing.
    EXPECT_FALSE(page.CanFinish());
    page.Menu()->CheckAll();
    EXPECT_TRUE(page.CanFinish());
    EXPECT_GT(can, 0);
    // Row 1 is "two", and unchecking it alone is enough to block finishing again.
    page.Menu()->SetChecked(1, false);
    EXPECT_FALSE(page.CanFinish());
    EXPECT_GT(cannot, 0);
    page.Menu()->RequiredItems.Add(QStringLiteral("four"));
    // Checks "two" again so that all three lines are checked and only "four" can be the reason for
    // the refusal.
    page.Menu()->SetChecked(1, true);
    EXPECT_FALSE(page.CanFinish()) << "a required caption without a line";
}

} // namespace

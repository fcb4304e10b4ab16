// More items of the record form's menus over the demo customers: the initial field of editing,
// equal widths, a memo to and from a file, and the items that hand over to the host.
#include "hosted_form_fixture.h"

#include "lumivane/designer/input_dialogs.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/designer/prop_rows.h"
#include "lumivane/forms/field_controls.h"
#include "lumivane/forms/form_menus.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "platform/graphics/graphics.h"
#include "lumivane/model/settings/node_style.h"
#include "tests/lumivane/model/scripted_task.h"
#include "platform/db/fields.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/model/settings/settings.h"
#include "platform/gui/rtf_codec.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QPushButton>
#include <QGroupBox>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QDesktopServices>
#include <QTextDocument>
#include <QUrl>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

namespace {

// A task the field runs when explored.
class TExploreTask : public TScriptedTask {
    LV_CLASS(TExploreTask)

public:
    explicit TExploreTask(TComponent *owner) : TScriptedTask(owner) {}
};

LV_PUBLISHED(TExploreTask, TProTask) {}

class FormMenuItemsTest : public HostedFormFixture {
protected:
    // FileNamePicker is a static slot, so a lambda put there would outlive the test that set it,
    // along with the locals it captures by reference. It is emptied here, before the fixture takes
    // the form down, and this also happens when a test ends early on a failed assertion.
    void TearDown() override
    {
        TDutyFormMenu::FileNamePicker = nullptr;
        HostedFormFixture::TearDown();
    }
    // Looks the action up by name in the menus of the current form. The tests keep the returned
    // pointer over later Prepare calls: preparing a menu updates the same action and does not make
    // a new one.
    QAction *Item(const char *name) const { return form->Menus()->Item(QString::fromLatin1(name)); }
    // Runs the event loop after moving the focus, so that whatever the focus change has queued is
    // delivered before the caller prepares a menu for this editor.
    void Focus(QWidget *editor)
    {
        editor->setFocus();
        QCoreApplication::processEvents();
    }
};

} // namespace

// The setup keeps the choice as a field index, with -1 for none. City is toggled on from -1 to its
// own index, seen as unchecked from Company, then toggled off back to -1. The flag given to Bind
// chooses browsing (false) or editing (true).
TEST_F(FormMenuItemsTest, InitialFieldTogglesTheFieldFirstFocusedWhenEditing)
{
    Bind(false);
    Focus(Editor("City"));
    form->Menus()->PrepareEditorMenu(Editor("City"));
    EXPECT_FALSE(Item("mi_InitialField")->isVisible()) << "only while editing";
    form->Unbind();

    Bind(true);
    // Fetched after the second Bind, because binding makes new editors and one found in the
    // browsing form can't be used here.
    TBaseDbEdit *city = Editor("City");
    ASSERT_NE(city, nullptr);
    Focus(city);
    TFormSetup *setup = FormSetupOf(node);
    // Puts the setup into a known state first, so that the unchecked item and the index set by the
    // trigger don't depend on what the setup held before.
    setup->SetEditFieldIndex(-1);
    form->Menus()->PrepareEditorMenu(city);
    QAction *initial = Item("mi_InitialField");
    EXPECT_TRUE(initial->isVisible());
    EXPECT_TRUE(initial->isEnabled());
    EXPECT_FALSE(initial->isChecked());
    initial->trigger();
    EXPECT_EQ(setup->EditFieldIndex(), Field("City")->Index());
    // Preparing again makes the item read the stored index, so the check mark tested next shows
    // what the setup holds and not just a toggle done by the trigger itself.
    form->Menus()->PrepareEditorMenu(city);
    EXPECT_TRUE(initial->isChecked());
    // Another field is not the initial one; toggling on the initial one clears it.
    Focus(Editor("Company"));
    form->Menus()->PrepareEditorMenu(Editor("Company"));
    EXPECT_FALSE(initial->isChecked());
    Focus(city);
    form->Menus()->PrepareEditorMenu(city);
    // The stored index is City's at this point, so the same item now takes the other way and
    // writes -1 instead of the index.
    initial->trigger();
    EXPECT_EQ(setup->EditFieldIndex(), -1);
}

// The width comes from the editor just before the current one in the form: for City that is
// Contact. CustNo comes first and has no such editor, so there the item is disabled.
TEST_F(FormMenuItemsTest, EqualizeToPriorTakesThePreviousEditorsWidth)
{
    Bind(false);
    TBaseDbEdit *first = Editor("CustNo");
    TBaseDbEdit *contact = Editor("Contact");
    TBaseDbEdit *city = Editor("City");
    ASSERT_TRUE(first && contact && city);
    // Without different widths at the start, the comparison after the trigger would hold even if
    // the item did nothing.
    ASSERT_NE(contact->width(), city->width());
    Focus(city);
    form->Menus()->PrepareEditorMenu(city);
    QAction *equalize = Item("mi_EqualizeToPrior");
    ASSERT_TRUE(equalize->isEnabled());
    equalize->trigger();
    EXPECT_EQ(city->width(), contact->width());
    // The first editor has none before it.
    Focus(first);
    form->Menus()->PrepareEditorMenu(first);
    EXPECT_FALSE(equalize->isEnabled());
}

// The item's direction follows the form's mode: saving is tried in a browsing form and loading in
// an editing one. The memo is made current with SetCurrentControl and not by focus, and it must be
// current before the menu is prepared.
TEST_F(FormMenuItemsTest, MemoGoesToAFileAndComesBackFromAnother)
{
    // The node is put into editing just to give Notes a known text of two lines. The form is still
    // bound for browsing, so it is the form's mode that hides the load item, not the state of the
    // node.
    node->StartEdit();
    Field("Notes")->SetAsString(QStringLiteral("First note\nsecond line"));
    Bind(false);
    auto *notes = form->findChild<TDFDBRichEdit *>(QStringLiteral("Memo_Notes"));
    ASSERT_NE(notes, nullptr);
    // Browsing: the memo can be saved, not loaded.
    form->SetCurrentControl(notes);
    form->Menus()->PrepareEditorMenu(notes);
    ASSERT_TRUE(Item("mi_SaveToFile")->isVisible());
    EXPECT_TRUE(Item("mi_SaveToFile")->isEnabled());
    EXPECT_FALSE(Item("mi_LoadFromFile")->isVisible());
    const QString saved = dir.path() + QStringLiteral("/note.txt");
    QString title;
    // Stands in for the file dialog. It answers a request to save with a path and a request to
    // load with an empty name, so an item that asked for the wrong direction would get no file.
    TDutyFormMenu::FileNamePicker = [&](const QString &caption, const QString &, bool save) {
        title = caption;
        return save ? saved : QString();
    };
    Item("mi_SaveToFile")->trigger();
    EXPECT_EQ(title, Field("Notes")->DisplayLabel());
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is opened without text translation, so this compares the bytes as written: UTF-8,
    // with a bare line feed between the two lines.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("First note\nsecond line"));
    // The form lets go of the record before the edits are dropped, so the text set above doesn't
    // carry over into the second half of the test.
    form->Unbind();
    node->CancelEdits();

    // Editing: a file's text becomes the memo's value.
    const QString other = dir.path() + QStringLiteral("/other.txt");
    QFile out(other);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("Loaded from a file");
    // Closing flushes the buffered text to disk; the load item reads the file through its own
    // handle and could otherwise find it empty.
    out.close();
    // The reverse of the first picker: just a request to load gets a path.
    TDutyFormMenu::FileNamePicker = [&](const QString &, const QString &, bool save) {
        return save ? QString() : other;
    };
    Bind(true);
    notes = form->findChild<TDFDBRichEdit *>(QStringLiteral("Memo_Notes"));
    ASSERT_NE(notes, nullptr);
    form->SetCurrentControl(notes);
    form->Menus()->PrepareEditorMenu(notes);
    ASSERT_TRUE(Item("mi_LoadFromFile")->isVisible());
    Item("mi_LoadFromFile")->trigger();
    // Read from the field, not from the memo, so the loaded text must have reached the record
    // without the focus leaving the editor.
    EXPECT_EQ(Field("Notes")->AsString(), QStringLiteral("Loaded from a file"));
    // A plain field has neither item.
    Focus(Editor("City"));
    form->Menus()->PrepareEditorMenu(Editor("City"));
    EXPECT_FALSE(Item("mi_SaveToFile")->isVisible());
    EXPECT_FALSE(Item("mi_LoadFromFile")->isVisible());
}

// Panels depends on a host handler being set, while Expand is shown without one and is the menu's
// default action. Both are routed to the host through the form's callbacks, and Expand is hidden
// once the form is bound for editing.
TEST_F(FormMenuItemsTest, PanelsAndExpandHandTheCommandToTheHost)
{
    Bind(false);
    form->Menus()->PrepareFormMenu();
    EXPECT_FALSE(Item("mi_Panels")->isVisible()) << "no host handler";
    EXPECT_TRUE(Item("mi_Expand")->isVisible());
    EXPECT_EQ(form->Menus()->FormMenu()->defaultAction(), Item("mi_Expand"));
    // No OnDblUp handler is set yet, so the enabled state has to come from the node having a
    // record action.
    EXPECT_EQ(Item("mi_Expand")->isEnabled(), node->HasRecordAction());
    int tuned = 0;
    std::vector<std::pair<int, int>> expanded;
    form->OnTunePanels = [&](TDutyForm *) { ++tuned; };
    form->OnDblUp = [&](TDutyForm *, int a, int b) { expanded.emplace_back(a, b); };
    // Visibility is worked out when the menu is prepared, so setting OnTunePanels shows up in the
    // item after this call and not before.
    form->Menus()->PrepareFormMenu();
    ASSERT_TRUE(Item("mi_Panels")->isVisible());
    Item("mi_Panels")->trigger();
    Item("mi_Expand")->trigger();
    EXPECT_EQ(tuned, 1);
    // One trigger must give exactly one call, with the arguments 0 and 1 in that order; a second
    // call or swapped values would make the lists differ.
    EXPECT_EQ(expanded, (std::vector<std::pair<int, int>>{{0, 1}}));
    form->Unbind();
    Bind(true);
    form->Menus()->PrepareFormMenu();
    EXPECT_FALSE(Item("mi_Expand")->isVisible()) << "not while editing";
}

// The item belongs to the field of the editor the menu is prepared for: Company has no explore
// task and shows no item, City has one and names its own label in the text.
TEST_F(FormMenuItemsTest, ExploreRunsTheFieldsTaskAndNamesTheField)
{
    auto *task = new TExploreTask(bus.get());
    task->SetName(QStringLiteral("ExploreCity"));
    // The task is attached to the field's extension before the form is bound, so the form is built
    // with it in place.
    node->FindFieldExtByName(QStringLiteral("City"))->SetTask(fteOnExplore, task);
    Bind(false);
    // A field without the task has no item.
    Focus(Editor("Company"));
    form->Menus()->PrepareEditorMenu(Editor("Company"));
    EXPECT_FALSE(Item("mi_Explore")->isVisible());
    EXPECT_FALSE(Item("mi_HandBook")->isVisible()) << "no look-up task, and not editing";

    Focus(Editor("City"));
    form->Menus()->PrepareEditorMenu(Editor("City"));
    QAction *explore = Item("mi_Explore");
    ASSERT_TRUE(explore->isVisible());
    // The text is built from the lexicon entry and the field's display label, so for a label
    // "City" it ends in ": City".
    EXPECT_EQ(explore->text(),
              LexiconText(344) + QStringLiteral(": ") + Field("City")->DisplayLabel());
    ASSERT_TRUE(explore->isEnabled());
    explore->trigger();
    EXPECT_EQ(task->Runs, 1);
    // A task that cannot run now leaves the item off.
    task->Runnable = false;
    // Whether the task can run is asked at preparation time. The task is still attached, so the
    // item stays visible and just becomes disabled.
    form->Menus()->PrepareEditorMenu(Editor("City"));
    EXPECT_TRUE(explore->isVisible());
    EXPECT_FALSE(explore->isEnabled());
}

// A field's load task runs once for each editor the form makes of the field, with the field's
// extension as its subject, after the editor is there; a form that is only unbound makes none.
TEST_F(FormMenuItemsTest, LoadTaskRunsOncePerBuiltEditor)
{
    auto *task = new TExploreTask(bus.get());
    task->SetName(QStringLiteral("LoadCity"));
    TFieldExt *city = node->FindFieldExtByName(QStringLiteral("City"));
    ASSERT_NE(city, nullptr);
    city->SetTask(fteOnLoad, task);
    // A QPointer turns null when its editor is destroyed. With a plain pointer, a new editor
    // placed at the address of the old one would look like a second run for the same editor.
    QPointer<QWidget> last;
    int sameEditorTwice = 0;
    int withoutEditor = 0;
    // Runs in the middle of Bind, while the form is being built. It looks City up at that moment,
    // which shows whether the editor can already be found, and counts the misses instead of
    // asserting inside the callback.
    task->Action = [&] {
        QWidget *editor = Editor("City");
        if (!editor) ++withoutEditor;
        if (editor && last == editor) ++sameEditorTwice;
        last = editor;
    };
    Bind(false);
    EXPECT_EQ(task->Runs, 1);
    EXPECT_EQ(task->LastSender, city);
    form->Unbind();
    EXPECT_EQ(task->Runs, 1) << "unbinding makes no editor";
    Bind(true);
    // A lower bound, because a bind for editing may build the editor more than once. The two
    // counters below then make sure that each run had an editor and that no editor got two runs in
    // a row.
    EXPECT_GE(task->Runs, 2);
    EXPECT_EQ(withoutEditor, 0) << "the editor exists when the task runs";
    EXPECT_EQ(sameEditorTwice, 0) << "one run per editor made";
}

namespace {

// Takes the files the desktop is asked to open.
class FileCatcher : public QObject {
    Q_OBJECT
public:
    QStringList Opened;
public slots:
    // QDesktopServices calls this slot by its name, "open", with a QUrl, so the name and the
    // parameter must stay as they are. toLocalFile turns a file URL into a plain path that QFile
    // can open.
    void open(const QUrl &url) { Opened << url.toLocalFile(); }
};

// Takes the addresses the desktop is asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QStringList Opened;
public slots:
    // Keeps the whole address with its scheme, so the test can tell a mail address from a web one.
    void open(const QUrl &url) { Opened << url.toString(); }
};

} // namespace

// Only the vertical layouts can be aligned.
TEST_F(FormMenuItemsTest, AlignFieldsOnlyInVerticalLayouts)
{
    // Each layout is set on the bound form and the menu is prepared again, since the items take
    // their state from the current layout. Aligning and undoing it are enabled together: both on
    // for flVLLeft and flVLUp, both off for flHLUp.
    Bind(false);
    const struct {
        TFormLayout layout;
        bool alignable;
    } cases[] = {{flVLLeft, true}, {flVLUp, true}, {flHLUp, false}};
    for (const auto &c : cases) {
        form->SetFormLayout(c.layout);
        form->Menus()->PrepareFormMenu();
        EXPECT_EQ(Item("mi_AlignFields")->isEnabled(), c.alignable) << int(c.layout);
        EXPECT_EQ(Item("mi_UndoAlign")->isEnabled(), c.alignable) << int(c.layout);
    }
}

// The navigator's settings are edited in the property dialog while editing; the item is checked
// when the navigator moves on or acts at the end, and "apply to all" gives every data node the
// same settings.
TEST_F(FormMenuItemsTest, AutoselectNextFieldEditsTheNavigator)
{
    TFormNavigator *navigator = FormNavigatorOf(node);
    ASSERT_NE(navigator, nullptr);
    bool applyToAll = false;
    QString shownCaption;
    // Takes the place of the property dialog: it changes the object it is handed, reports the
    // "apply to all" choice through the reference and returns true for OK. For an object that is
    // no navigator it returns false, as a cancelled dialog would, and the expectations below then
    // fail.
    DialogServices().ShowPropertyDialog = [&](const QString &caption, TObject *object,
                                              bool &apply) {
        shownCaption = caption;
        auto *edited = dynamic_cast<TFormNavigator *>(object);
        if (!edited) return false;
        edited->SetMotion(fmNone);
        edited->SetFinalAction(faApply);
        apply = applyToAll;
        return true;
    };
    Bind(false);
    form->Menus()->PrepareFormMenu();
    EXPECT_FALSE(Item("mi_AutoSelect")->isVisible()) << "only while editing";
    form->Unbind();

    Bind(true);
    // The item is unchecked for just one pair, no motion and no final action. The last row shows
    // that a final action alone is enough, and it leaves the navigator at faDoIt, so the faApply
    // expected after the trigger is a real change.
    const struct {
        TFormMotion motion;
        TFormAction action;
        bool checked;
    } cases[] = {{fmNone, faNothing, false},
                 {fmForward, faNothing, true},
                 {fmBackward, faNothing, true},
                 {fmNone, faDoIt, true}};
    for (const auto &c : cases) {
        navigator->SetMotion(c.motion);
        navigator->SetFinalAction(c.action);
        form->Menus()->PrepareFormMenu();
        ASSERT_TRUE(Item("mi_AutoSelect")->isVisible());
        EXPECT_TRUE(Item("mi_AutoSelect")->isEnabled());
        EXPECT_EQ(Item("mi_AutoSelect")->isChecked(), c.checked)
            << int(c.motion) << " " << int(c.action);
    }
    TDataNode *orders = bus->FindDataNodeByName(QStringLiteral("Orders"));
    ASSERT_NE(orders, nullptr);
    Item("mi_AutoSelect")->trigger();
    // The lexicon text carries a "&" to mark the menu's access key; the dialog's caption is the
    // same text with that mark removed.
    EXPECT_EQ(shownCaption, LexiconText(372).remove(QLatin1Char('&')));
    EXPECT_EQ(navigator->FinalAction(), faApply);
    EXPECT_EQ(FormNavigatorOf(orders)->FinalAction(), faNothing) << "no apply to all";
    applyToAll = true;
    // Moves the navigator off faApply, so the value found in Orders afterwards must come from this
    // second run of the dialog with applyToAll set.
    navigator->SetFinalAction(faNothing);
    Item("mi_AutoSelect")->trigger();
    EXPECT_EQ(FormNavigatorOf(orders)->FinalAction(), faApply);
    EXPECT_EQ(FormNavigatorOf(orders)->Motion(), fmNone);
    // The lambda refers to locals of this test, so it has to go before the test ends; the empty
    // slot also serves the last check, that the item hides when there is no dialog to show.
    DialogServices().ShowPropertyDialog = nullptr;
    form->Menus()->PrepareFormMenu();
    EXPECT_FALSE(Item("mi_AutoSelect")->isVisible()) << "hidden while the program has no dialog";
}

// A rich memo opens as an ".rtf" file, a plain one too; the file holds the memo's text.
TEST_F(FormMenuItemsTest, OpenAsFileWritesTheMemoIntoAnRtfFile)
{
    node->StartEdit();
    // The first blank after \b0 just ends the control word and the second one is text, so the memo
    // reads "Bold note" with a single blank.
    Field("Notes")->SetAsString(QStringLiteral("{\\rtf1\\ansi \\b Bold\\b0  note\\par}"));
    Bind(false);
    auto *notes = form->findChild<TDFDBRichEdit *>(QStringLiteral("Memo_Notes"));
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("Bold note"));
    FileCatcher catcher;
    // Catches file URLs inside the test, so triggering the item starts no program on the desktop.
    // The catcher is a local object, so the handler is removed again after the loop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain" : "rich");
        // Emptied for each pass, so that the size check below counts the files opened by this pass
        // alone.
        catcher.Opened.clear();
        notes->SetPlainTextMode(plain);
        form->SetCurrentControl(notes);
        form->Menus()->PrepareEditorMenu(notes);
        ASSERT_TRUE(Item("mi_OpenAsFile")->isVisible());
        ASSERT_TRUE(Item("mi_OpenAsFile")->isEnabled());
        EXPECT_TRUE(Item("mi_OpenWith")->isEnabled());
        Item("mi_OpenAsFile")->trigger();
        ASSERT_EQ(catcher.Opened.size(), 1);
        const QString file = catcher.Opened.first();
        EXPECT_TRUE(file.endsWith(QStringLiteral(".rtf"))) << file.toStdString();
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(written.readAll());
        // In plain text mode the file holds the bare text in spite of its ".rtf" ending. In rich
        // mode it holds markup whose exact form is not fixed, so it is read back through the codec
        // and just the resulting text is compared.
        if (plain) {
            EXPECT_EQ(text, QStringLiteral("Bold note"));
        } else {
            QTextDocument read;
            ReadRtf(&read, text);
            EXPECT_EQ(read.toPlainText(), QStringLiteral("Bold note"));
        }
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // A plain field offers neither item.
    Focus(Editor("City"));
    form->Menus()->PrepareEditorMenu(Editor("City"));
    EXPECT_FALSE(Item("mi_OpenAsFile")->isVisible());
    EXPECT_FALSE(Item("mi_OpenWith")->isVisible());
    form->Unbind();
    node->CancelEdits();
}

// Open is offered outside editing; it can run when the master is selected or the selected
// node's records expand, and hands folders to the host.
TEST_F(FormMenuItemsTest, OpenFollowsTheSelectedNode)
{
    // Orders is made both the master and the selected node, which enables the item; then the
    // selection moves down to OrderLines, where the answer depends on whether the node can expand.
    int opened = 0;
    form->OnOpenFolder = [&](TDutyForm *) { ++opened; };
    Bind(false);
    TDataNode *orders = bus->FindDataNodeByName(QStringLiteral("Orders"));
    TDataNode *lines = bus->FindDataNodeByName(QStringLiteral("OrderLines"));
    ASSERT_TRUE(orders && lines);
    orders->Open();
    lines->Open();
    bus->SetCurrentMaster(orders);
    bus->SelectNode(orders);
    form->Menus()->PrepareFormMenu();
    ASSERT_TRUE(Item("mi_Open")->isVisible());
    EXPECT_TRUE(Item("mi_Open")->isEnabled()) << "the master is selected";
    Item("mi_Open")->trigger();
    EXPECT_EQ(opened, 1);
    bus->SelectNode(lines);
    // Makes sure the selection really counts as a detail; otherwise the item could be judged by
    // the rule for a selected master.
    ASSERT_TRUE(bus->IsDetailSelected());
    form->Menus()->PrepareFormMenu();
    // The first check ties the item to the bus's own answer, the second fixes that answer as false
    // for OrderLines, so the two can't agree on true by mistake.
    EXPECT_EQ(Item("mi_Open")->isEnabled(), bus->IsCurrentExpandable());
    EXPECT_FALSE(Item("mi_Open")->isEnabled()) << "the lines have nothing below them";
    form->Unbind();
    Bind(true);
    form->Menus()->PrepareFormMenu();
    EXPECT_FALSE(Item("mi_Open")->isVisible()) << "not while editing";
}

// A click on a web or mail address written in a memo opens it; other text, file names and
// other schemes are never opened.
TEST_F(FormMenuItemsTest, MemoOpensOnlyWebAndMailAddresses)
{
    Bind(false);
    auto *notes = form->findChild<TDFDBRichEdit *>(QStringLiteral("Memo_Notes"));
    ASSERT_NE(notes, nullptr);
    // The places of the words depend on how the text wraps, and so on the memo's size; a fixed
    // size gives the text a known area to be laid out in.
    notes->resize(600, 200);
    // The punctuation is part of the test: the comma after the first address must not end up in
    // the address that is opened.
    const QString text = QStringLiteral("See https://example.org/a, write mailto:sales@example.org "
                                        "or file:///etc/passwd and ftp://example.org/x plain "
                                        "HTTP://EXAMPLE.ORG");
    notes->setPlainText(text);
    UrlCatcher catcher;
    // The refused schemes get a handler as well, so that a file or ftp address opened by mistake
    // is recorded as a failure and does not reach the desktop.
    for (const char *scheme : {"http", "https", "mailto", "file", "ftp"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &catcher, "open");
    // Finds the point to click for a word: two characters past its start, so that it lies inside
    // the word and not on its edge. For "See" at position 0 that is between the two e's.
    // cursorRect gives viewport coordinates, the same ones the mouse events below use.
    const auto pointAt = [&](const QString &word) {
        QTextCursor cursor(notes->document());
        cursor.setPosition(int(text.indexOf(word)) + 2);
        return notes->cursorRect(cursor).center();
    };
    const struct {
        const char *word;
        const char *opened;
    } cases[] = {{"https://example.org/a", "https://example.org/a"},
                 {"mailto:sales", "mailto:sales@example.org"},
                 {"HTTP://EXAMPLE", "http://example.org"},
                 {"file:///etc", nullptr},
                 {"ftp://", nullptr},
                 {"plain", nullptr},
                 {"See", nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        catcher.Opened.clear();
        const QPoint at = pointAt(QString::fromLatin1(c.word));
        // Press and release are sent to the same point, so they make a click and not a drag. They
        // go to the viewport, which is the widget of a text edit that receives the mouse.
        QMouseEvent press(QEvent::MouseButtonPress, at, notes->viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(notes->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, notes->viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(notes->viewport(), &release);
        // Compares whole lists, so an address opened twice fails just as a wrong one does.
        EXPECT_EQ(catcher.Opened,
                  c.opened ? QStringList{QString::fromLatin1(c.opened)} : QStringList());
    }
    for (const char *scheme : {"http", "https", "mailto", "file", "ftp"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

#include "form_menu_items_test.moc"

// The form menu's View: the form's look in the view settings dialog, without a font; the node
// keeps what the user chose (every data node with "for all") and the form shows it.
namespace {

// The "Set for all" box of a view settings dialog.
QCheckBox *ApplyToAllBox(QWidget *dialog)
{
    // The box is recognised by its caption from the lexicon. The result is null for a dialog
    // without such a box, so callers test it before use.
    for (QCheckBox *box : dialog->findChildren<QCheckBox *>())
        if (box->text() == LexiconText(379)) return box;
    return nullptr;
}

// Chooses the form layout of that number, in a list or among radio buttons.
void ChooseLayout(TPropDialog *dialog, int layout)
{
    // Skips rows that are no radio control, have no proxy or edit another property. The number
    // serves both as the layout's value and as its position, so the choices must be listed in the
    // order of the layout values.
    for (const auto &row : dialog->PropForm()->Rows()) {
        auto *radio = dynamic_cast<TRadioControl *>(row.get());
        if (!radio || !row->Proxy() || row->Proxy()->GetName() != QLatin1String("FormLayout"))
            continue;
        if (radio->Combo()) {
            // Changing the index in code doesn't emit activated, which Qt reserves for a choice by
            // the user, so the signal is sent by hand. The radio buttons need no such step, as
            // click() acts like a user's click.
            radio->Combo()->setCurrentIndex(layout);
            emit radio->Combo()->activated(layout);
        } else {
            radio->Group()->findChildren<QRadioButton *>().at(layout)->click();
        }
    }
}

} // namespace

TEST_F(FormMenuItemsTest, FormViewChangesTheLookOfTheNodeOrOfAllNodes)
{
    Bind(false);
    TDataNode *orders = bus->FindDataNodeByName(QStringLiteral("Orders"));
    ASSERT_NE(orders, nullptr);
    ASSERT_EQ(form->FormLayout(), FormStyleOf(node, dsBrowse)->Layout());
    const TFormLayout ordersBefore = FormStyleOf(orders, dsBrowse)->Layout();
    // The answer the next dialog gets. The timer's lambda reads it by reference, so it must be
    // filled in before the item is triggered.
    struct {
        int layout;
        bool forAll;
        bool ok;
    } answer{int(flHLUp), false, true};
    // Both start at the opposite of what is expected, so the checks fail if the dialog never opens
    // and nothing sets them.
    bool hadFont = true;
    bool hadColor = false;
    const auto answerDialog = [&] {
        // Triggering the item blocks in the dialog's own event loop, so the answer has to be
        // queued beforehand. The zero timer fires inside that loop, when the dialog is the active
        // modal widget. Each trigger needs its own call of answerDialog.
        QTimer::singleShot(0, [&] {
            auto *dialog = dynamic_cast<TPropDialog *>(QApplication::activeModalWidget());
            if (!dialog) return;
            hadFont = dialog->findChild<QWidget *>(QStringLiteral("Font")) != nullptr;
            hadColor = dialog->findChild<QWidget *>(QStringLiteral("Color")) != nullptr;
            ChooseLayout(dialog, answer.layout);
            if (QCheckBox *all = ApplyToAllBox(dialog)) all->setChecked(answer.forAll);
            if (answer.ok)
                dialog->Commit()->trigger();
            else
                dialog->findChild<QToolButton *>(QStringLiteral("btCancel"))->click();
        });
    };
    form->Menus()->PrepareFormMenu();
    ASSERT_TRUE(Item("mi_FormView")->isVisible() && Item("mi_FormView")->isEnabled());
    answerDialog();
    Item("mi_FormView")->trigger();
    EXPECT_FALSE(hadFont);
    EXPECT_TRUE(hadColor);
    EXPECT_EQ(FormStyleOf(node, dsBrowse)->Layout(), flHLUp);
    EXPECT_EQ(form->FormLayout(), flHLUp) << "the form is built anew";
    EXPECT_EQ(FormStyleOf(orders, dsBrowse)->Layout(), ordersBefore) << "this node only";
    // Cancelled: nothing changes.
    answer = {int(flVLUp), true, false};
    // "For all" is ticked in this answer and a new layout chosen, yet Cancel must discard both:
    // the node keeps flHLUp and Orders its first layout.
    answerDialog();
    Item("mi_FormView")->trigger();
    EXPECT_EQ(FormStyleOf(node, dsBrowse)->Layout(), flHLUp);
    EXPECT_EQ(FormStyleOf(orders, dsBrowse)->Layout(), ordersBefore);
    // For all nodes.
    answer = {int(flVLUp), true, true};
    answerDialog();
    Item("mi_FormView")->trigger();
    EXPECT_EQ(FormStyleOf(node, dsBrowse)->Layout(), flVLUp);
    EXPECT_EQ(FormStyleOf(orders, dsBrowse)->Layout(), flVLUp);
    EXPECT_EQ(form->FormLayout(), flVLUp);
}

// The label menu's Edit Caption renames the field's label, unique within the node, and needs
// the setup right.
TEST_F(FormMenuItemsTest, EditCaptionRenamesTheLabelUniquelyWithTheSetupRight)
{
    Bind(false);
    TBaseDbEdit *company = Editor("Company");
    ASSERT_NE(company, nullptr);
    form->SetCurrentControl(company);
    TFieldExt *ext = form->FieldExtOfControl(company);
    ASSERT_NE(ext, nullptr);
    // City's label is typed in for Company to force a clash of names within the node.
    const QString cityLabel = Field("City")->DisplayLabel();
    QString askedPrompt;
    QString offered;
    QString typed = cityLabel;
    // Replaces the input dialog. The text parameter goes both ways: it arrives with the current
    // label and leaves with the new one, and returning true stands for OK.
    InputStringHook() = [&](const QString &, const QString &prompt, QString &text, QWidget *) {
        askedPrompt = prompt;
        offered = text;
        text = typed;
        return true;
    };
    // No label is passed, so the menu works on the control made current above, as the prompt
    // naming Company confirms.
    form->Menus()->PrepareLabelMenu(nullptr);
    ASSERT_TRUE(Item("mi_EditCaption")->isEnabled());
    Item("mi_EditCaption")->trigger();
    EXPECT_EQ(askedPrompt, node->DisplayLabel() + QStringLiteral(".Company"));
    EXPECT_EQ(offered, QStringLiteral("Company"));
    const QString renamed = Field("Company")->DisplayLabel();
    EXPECT_NE(renamed, cityLabel) << "labels stay unique in the node";
    // Just the start is checked: the label keeps what was typed and gets something added to make
    // it unique, whose form is left open.
    EXPECT_TRUE(renamed.startsWith(cityLabel)) << renamed.toStdString();
    TDFLabel *label = nullptr;
    for (TDFLabel *each : form->PageLayout().Labels())
        if (each->Editor() == company) label = each;
    ASSERT_NE(label, nullptr);
    // Tests for containment because the caption on the form may hold more than the field's label.
    EXPECT_TRUE(label->Caption().contains(renamed)) << label->Caption().toStdString();
    // An empty answer changes nothing.
    typed.clear();
    Item("mi_EditCaption")->trigger();
    EXPECT_EQ(Field("Company")->DisplayLabel(), renamed);
    // Without the setup right the item is off and does nothing.
    node->Permission()->Setup()->Deny();
    form->Menus()->PrepareLabelMenu(nullptr);
    EXPECT_FALSE(Item("mi_EditCaption")->isEnabled());
    typed = QStringLiteral("Firm");
    // A disabled QAction ignores trigger(), so "Firm" is never asked for and the label stays as it
    // was.
    Item("mi_EditCaption")->trigger();
    EXPECT_EQ(Field("Company")->DisplayLabel(), renamed);
    // The hook refers to locals of this test and must not be left in place for the next one.
    InputStringHook() = nullptr;
}

namespace {

// Answers the next view settings dialog: each named check box takes its state, then OK (or
// Cancel); the names of the rows it showed are kept.
void AnswerViewDialog(const std::vector<std::pair<QString, bool>> &boxes, bool forAll,
                      QStringList &rows)
{
    // The timer fires after this function has returned, so the boxes and the flag are copied. The
    // row names go to the caller's list by reference, so that list must live until the dialog has
    // closed. Call this before triggering the item, which blocks while the dialog is open.
    QTimer::singleShot(0, [=, &rows] {
        auto *dialog = dynamic_cast<TPropDialog *>(QApplication::activeModalWidget());
        if (!dialog) return;
        // Collects the names of the dialog's widgets apart from those starting with "qt_", which
        // Qt gives to its own inner parts. Widgets other than rows may be among them, so the tests
        // ask whether a name is contained and don't compare the whole list.
        for (QWidget *row : dialog->findChildren<QWidget *>())
            if (!row->objectName().isEmpty() && !row->objectName().startsWith(QLatin1String("qt_")))
                rows << row->objectName();
        for (const auto &[name, state] : boxes)
            if (auto *box = dialog->findChild<QCheckBox *>(name)) box->setChecked(state);
        if (QCheckBox *all = ApplyToAllBox(dialog)) all->setChecked(forAll);
        dialog->Commit()->trigger();
    });
}

} // namespace

// The editor menu's View: a memo's look (no font) goes into its field and the form shows it;
// the label menu's View does the same for labels, for all of them when asked.
TEST_F(FormMenuItemsTest, EditorAndLabelViewsKeepTheLookInTheFieldAndTheFormShowsIt)
{
    Bind(false);
    auto *notes = form->findChild<TDFDBRichEdit *>(QStringLiteral("Memo_Notes"));
    ASSERT_NE(notes, nullptr);
    auto *memoExt = dynamic_cast<TMemoExt *>(form->FieldExtOfControl(notes));
    ASSERT_NE(memoExt, nullptr);
    // Turned on first, so that unticking the box in the dialog is a real change.
    memoExt->SetWordWrap(true);
    form->SetCurrentControl(notes);
    form->Menus()->PrepareEditorMenu(notes);
    ASSERT_TRUE(Item("mi_EditorView")->isVisible());
    QStringList rows;
    AnswerViewDialog({{QStringLiteral("WordWrap"), false}}, false, rows);
    Item("mi_EditorView")->trigger();
    EXPECT_TRUE(rows.contains(QStringLiteral("WordWrap")));
    EXPECT_TRUE(rows.contains(QStringLiteral("Color")));
    EXPECT_FALSE(rows.contains(QStringLiteral("Font")));
    EXPECT_FALSE(rows.contains(QStringLiteral("Stretch"))) << "no picture rows for a memo";
    EXPECT_FALSE(memoExt->WordWrap());
    // Confirming the dialog rebuilds the form, so the memo is looked up again and the earlier
    // pointer is dropped.
    notes = form->findChild<TDFDBRichEdit *>(QStringLiteral("Memo_Notes"));
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->lineWrapMode(), QTextEdit::NoWrap) << "the rebuilt memo follows";

    // A label made opaque, for every label.
    TBaseDbEdit *company = Editor("Company");
    ASSERT_NE(company, nullptr);
    form->SetCurrentControl(company);
    form->Menus()->PrepareLabelMenu(nullptr);
    ASSERT_TRUE(Item("mi_LabelView")->isEnabled());
    // The helper appends to the list, so the names from the memo's dialog have to be removed
    // first.
    rows.clear();
    AnswerViewDialog({{QStringLiteral("Transparent"), false}}, true, rows);
    Item("mi_LabelView")->trigger();
    EXPECT_TRUE(rows.contains(QStringLiteral("Transparent")));
    // The dialog shows the property the other way round from how the field keeps it: "Transparent"
    // unticked becomes TitleOpaque true. With "for all" ticked this must hold for the labels of
    // the other fields too, not just for Company.
    for (TDFLabel *label : form->PageLayout().Labels()) {
        TFieldWinStyle *style = form->FieldExtOfControl(label->Editor())->GetWindowStyle();
        EXPECT_TRUE(style->TitleOpaque());
        EXPECT_FALSE(label->Transparent());
    }
}

// An editor whose field keeps a colour of its own is shown in it.
TEST_F(FormMenuItemsTest, AnEditorShowsTheColourItsFieldKeeps)
{
    Bind(false);
    TFieldExt *ext = form->FieldExtOfControl(Editor("City"));
    ASSERT_NE(ext, nullptr);
    ext->GetWindowStyle()->SetColor(clLime);
    // The colour was set directly on the field's style, so the form is built again to take it up,
    // and City's editor is fetched anew afterwards. Both clLime and Qt::green are full green, red
    // 0, green 255, blue 0.
    form->Rebuild(true);
    ASSERT_NE(Editor("City"), nullptr);
    EXPECT_EQ(Editor("City")->palette().color(QPalette::Base), QColor(Qt::green));
    EXPECT_NE(Editor("Company")->palette().color(QPalette::Base), QColor(Qt::green));
}

// The label menu's Edit Style shows the plain field's editor settings: a text field also
// offers letter case and blanks; OK keeps what was set; without the setup right the item is off.
TEST_F(FormMenuItemsTest, EditStyleEditsThePlainFieldsEditorSettings)
{
    Bind(false);
    TBaseDbEdit *company = Editor("Company");
    ASSERT_NE(company, nullptr);
    form->SetCurrentControl(company);
    auto *ext = dynamic_cast<TPlainExt *>(form->FieldExtOfControl(company));
    ASSERT_NE(ext, nullptr);
    form->Menus()->PrepareLabelMenu(nullptr);
    ASSERT_TRUE(Item("mi_EditStyle")->isVisible());
    ASSERT_TRUE(Item("mi_EditStyle")->isEnabled());

    QStringList rows;
    QString caption;
    // Arranges the answer for the next dialog, so it is called before the item is triggered. The
    // flag is copied into the inner lambda because that one runs after this call has returned; the
    // other locals belong to the test and are still there.
    const auto answer = [&](bool confirm) {
        WhenModal<TPropDialog>([&, confirm](TPropDialog *dialog) {
            caption = dialog->windowTitle();
            rows.clear();
            for (const auto &row : dialog->PropForm()->Rows())
                if (row->Proxy()) rows << row->Proxy()->GetPath();
            // The prefix typed in.
            auto *prefix = dialog->findChild<QLineEdit *>(QStringLiteral("Prefix"));
            EXPECT_NE(prefix, nullptr);
            // A missing field is reported without leaving the lambda, so the dialog is still
            // closed below. Returning early would leave it open and the trigger waiting in it.
            if (prefix) {
                prefix->setText(QStringLiteral("No. "));
                // setText clears the modified flag of a line edit; it is set again so that the
                // text counts as typed by the user.
                prefix->setModified(true);
            }
            if (confirm) {
                dialog->DoCommit();
            } else {
                EXPECT_TRUE(
                    SaveScreenshot(dialog->grab(), QStringLiteral("field_editor_style.png")));
                dialog->close();
            }
        });
    };
    // The cancelled round comes first, while the prefix is still empty. After the confirmed round,
    // "No. " would already be stored and a cancel could prove nothing.
    answer(false);
    Item("mi_EditStyle")->trigger();
    EXPECT_EQ(caption, LexiconText(370).remove(QLatin1Char('&')));
    EXPECT_TRUE(rows.contains(QStringLiteral("CharCase"))) << "a text field";
    EXPECT_TRUE(rows.contains(QStringLiteral("Strings")));
    EXPECT_TRUE(ext->Editor()->Prefix().isEmpty()) << "cancelled";
    answer(true);
    Item("mi_EditStyle")->trigger();
    EXPECT_EQ(ext->Editor()->Prefix(), QStringLiteral("No. "));

    node->Permission()->Setup()->Deny();
    form->Menus()->PrepareLabelMenu(nullptr);
    EXPECT_FALSE(Item("mi_EditStyle")->isEnabled());
}

// Under the kiosk switch a right click opens no menu on the form, an editor, a memo or a label,
// not even a text editor's own; without it the same clicks open the form's menus.
TEST_F(FormMenuItemsTest, KioskFormsOpenNoContextMenu)
{
    // Resets the global switch when the test is left, also on a failed assertion, so that later
    // tests don't run in kiosk mode.
    struct KioskReset {
        ~KioskReset() { InfoKioskMode = false; }
    } reset;
    for (bool kiosk : {false, true}) {
        SCOPED_TRACE(kiosk ? "kiosk" : "plain");
        form->Unbind();
        // The switch is set before a form is created, so each pass builds its own. The new form
        // takes the old one's place in the fixture's member and in the host's layout, and the
        // helpers then work on it.
        delete form;
        InfoKioskMode = kiosk;
        form = new TDutyForm(&host);
        host.layout()->addWidget(form);
        form->SetDataBus(bus.get());
        Bind(false);
        auto *notes = form->findChild<TDFDBRichEdit *>(QStringLiteral("Memo_Notes"));
        TBaseDbEdit *city = Editor("City");
        ASSERT_TRUE(notes && city);
        ASSERT_FALSE(form->PageLayout().Labels().isEmpty());
        QWidget *label = form->PageLayout().Labels().first();
        // Pairs each target with the menu expected in the plain pass. The editor and the memo
        // share one menu; for the memo the request goes to the viewport, where a text edit gets
        // its events.
        const struct {
            const char *what;
            QWidget *target;
            QMenu *menu;
        } cases[] = {{"form", form->Page(), form->Menus()->FormMenu()},
                     {"editor", city, form->Menus()->EditorMenu()},
                     {"memo", notes->viewport(), form->Menus()->EditorMenu()},
                     {"label", label, form->Menus()->LabelMenu()}};
        for (const auto &c : cases) {
            // Asked from the keyboard, so that no mouse gesture holds the request back.
            QContextMenuEvent click(QContextMenuEvent::Keyboard, QPoint(2, 2),
                                    c.target->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(c.target, &click);
            QCoreApplication::processEvents();
            // Menus are top-level windows, so looking through those finds one opened by anybody, a
            // text editor's own menu included. In the plain pass the list must hold exactly the
            // form's menu and no second one.
            QList<QMenu *> open;
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *menu = qobject_cast<QMenu *>(top); menu && menu->isVisible())
                    open << menu;
            if (kiosk)
                EXPECT_TRUE(open.isEmpty()) << c.what;
            else
                EXPECT_EQ(open, QList<QMenu *>{c.menu}) << c.what;
            // Closed before the next case, or this menu would be counted there too.
            for (QMenu *menu : open) menu->close();
            QCoreApplication::processEvents();
        }
    }
}

namespace {

// Turns "Tartuu" into "Tartu" and keeps the texts it was given.
class TFixingSpeller : public IModalSpeller {
public:
    // Returns true just for "Tartuu", the case in which the test expects CorrectedText to be taken
    // over. The texts are recorded to show what was handed to the speller and how often.
    bool CheckText(const QString &text, bool) override
    {
        Seen << text;
        return text == QLatin1String("Tartuu");
    }
    QString CorrectedText() const override { return QStringLiteral("Tartu"); }
    bool CheckedToEnd() const override { return true; }

    QStringList Seen;
};

} // namespace

// Spelling shows while editing, needs text in an editor that can be typed into, and puts the
// speller's correction into the editor.
TEST_F(FormMenuItemsTest, SpellingCorrectsTheEditorsTextWhileEditing)
{
    // The whole set of service slots is copied and put back by the guard below, also when an
    // assertion ends the test early. The guard keeps a reference, so the copy has to be declared
    // before it.
    const TIntegrationServiceSlots saved = IntegrationServices();
    struct Restore {
        const TIntegrationServiceSlots &kept;
        ~Restore() { IntegrationServices() = kept; }
    } restore{saved};
    TFixingSpeller speller;
    IntegrationServices().CheckWordAvailable = [] { return true; };
    IntegrationServices().GetModalSpeller = [&speller] { return &speller; };
    // The speller lives on the stack of this test, so releasing it has nothing to free.
    IntegrationServices().ReleaseModalSpeller = [] {};
    // Taken once, before the first Bind; the same action serves both the browsing and the editing
    // form.
    QAction *spelling = Item("mi_Spelling");

    Bind(false);
    Focus(Editor("City"));
    form->Menus()->PrepareEditorMenu(Editor("City"));
    EXPECT_FALSE(spelling->isVisible()) << "only while editing";
    form->Unbind();

    Bind(true);
    TBaseDbEdit *city = Editor("City");
    ASSERT_NE(city, nullptr);
    Focus(city);
    city->setText(QString());
    form->Menus()->PrepareEditorMenu(city);
    EXPECT_TRUE(spelling->isVisible());
    EXPECT_FALSE(spelling->isEnabled()) << "no text to check";
    city->setText(QStringLiteral("Tartuu"));
    // Nothing is selected, so the word the speller is expected to see is the editor's whole text.
    city->deselect();
    form->Menus()->PrepareEditorMenu(city);
    ASSERT_TRUE(spelling->isEnabled());
    spelling->trigger();
    EXPECT_EQ(speller.Seen, QStringList{QStringLiteral("Tartuu")});
    EXPECT_EQ(city->text(), QStringLiteral("Tartu"));
    // A plain setText would leave the flag cleared. It must be set here, so that the correction
    // counts as a change by the user.
    EXPECT_TRUE(city->isModified());
}

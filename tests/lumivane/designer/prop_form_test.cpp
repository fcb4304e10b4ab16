// The property form, its rows, the property dialog and the input and password dialogs.
#include "prop_test_classes.h"

#include "lumivane/controls/gestures.h"
#include "lumivane/controls/kbd_menu.h"
#include "lumivane/controls/labels_status.h"
#include "lumivane/controls/number_edits.h"
#include "lumivane/designer/input_dialogs.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_inspector.h"
#include "lumivane/designer/prop_inputs.h"
#include "lumivane/designer/prop_iterator.h"
#include "lumivane/designer/prop_pages.h"
#include "lumivane/foundation/view_adapter.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/views/field_pickers.h"
#include "lumivane/views/side_bar.h"
#include "lumivane/views/view_settings.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/designer/prop_rows.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/foundation/cipher.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/foundation/mail_settings.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/tasks/data_card.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/graphics/bitmaps.h"
#include "platform/rtl/strings.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "tests/lumivane/model/demo_fixture.h"
#include "tests/screenshots.h"
#include "tests/when_modal.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

// The twelve months and mNone make 13 values with ordinals 0 to 12, so mMar is 2 and mDec is 11.
// The radio group test uses these ordinals as item indexes and counts on 13 entries, so a value
// added or moved here changes its expected height, count and index.
enum TMonthName { mJan, mFeb, mMar, mApr, mMay, mJun, mJul, mAug, mSep, mOct, mNov, mDec, mNone };
LV_DECLARE_ENUM(TMonthName);
// Repeats the enumerators in the order of the declaration above; the two lists have to be changed
// together.
LV_DEFINE_ENUM(TMonthName, mJan, mFeb, mMar, mApr, mMay, mJun, mJul, mAug, mSep, mOct, mNov, mDec,
               mNone)

/// A class with a setter that refuses a value and an enumeration of 13 values.
class TFormSample : public TComponent {
    LV_CLASS(TFormSample)

public:
    explicit TFormSample(TComponent *owner) : TComponent(owner) {}
    QString Title;
    // The starting text is what a row must show again after the setter has refused another one.
    QString Strict = QStringLiteral("good");
    QString Folder;
    TMonthName Month = mMar;
    // Published below like the other fields, which is what lets a test show that the form itself
    // leaves it out.
    qint32 Tag = 0;
    void SetStrict(const QString &value)
    {
        // The throw comes before the assignment, so a refused value leaves the old text in the
        // object.
        if (value == QLatin1String("bad")) throw Exception(QStringLiteral("refused"));
        Strict = value;
    }
    QString GetStrict() const { return Strict; }
};

// The registration order is Title, Strict, Folder, Month, Tag. A rebuilt form lists the properties
// alphabetically instead, so a test must not expect the order written here.
LV_PUBLISHED(TFormSample, TComponent)
{
    c.Prop("Title", &Self::Title, &Self::Title);
    // Goes through the getter and setter, unlike its neighbours that are bound to the fields
    // directly; without the setter the refusal of "bad" would never take part in a store.
    c.Prop("Strict", &Self::GetStrict, &Self::SetStrict);
    // The declared type name gives this string a row with a dialog button, which the layout test
    // measures.
    c.Prop("Folder", &Self::Folder, &Self::Folder).As("TDirName");
    c.Prop("Month", &Self::Month, &Self::Month);
    c.Prop("Tag", &Self::Tag, &Self::Tag);
}

namespace {

// Finds a line edit by its object name. In the input dialogs the edits carry the names of the
// adapter's properties, Value1 to Value3. The result is null when no edit has the name, and Type
// uses it without a check, so the name has to exist in the dialog at hand.
QLineEdit *LineOf(QWidget *dialog, const char *name)
{
    return dialog->findChild<QLineEdit *>(QLatin1String(name));
}

// Replaces the text the way a user would. Inserting over the selection leaves the edit marked as
// modified, whereas setText would clear that mark, and the form's checks run on the change. An
// empty text simply deletes what was there.
void Type(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    edit->insert(text);
}

// The dialog may commit, and its Do It action (the button and Ctrl+Enter) is enabled to do so.
bool CommitEnabled(QWidget *dialog)
{
    auto *commit = dialog->findChild<QAction *>(QStringLiteral("Commit"));
    // The dialog's own answer and the state of the action are two separate things, so both have to
    // agree; a missing action counts as disabled.
    return static_cast<TPropDialog *>(dialog)->CommitEnabled() && commit && commit->isEnabled();
}

// Ends a dialog from inside a WhenModal callback. The commit calls DoCommit directly and so does
// not depend on the button being visible or enabled; other buttons, such as btCancel, are found by
// object name and clicked.
void Press(QWidget *dialog, const char *button)
{
    // The wrapping compares the characters; == on two plain char pointers would compare addresses.
    if (QLatin1String(button) == QLatin1String("btDoIt")) {
        static_cast<TPropDialog *>(dialog)->DoCommit();
        return;
    }
    dialog->findChild<QToolButton *>(QLatin1String(button))->click();
}

// Gives each test a form on a bare widget. A test sets Instance, then either calls Rebuild to get
// rows for the published properties or AddProperty for a single one, changes the row's control,
// and watches when the value arrives in the object: at StoreAll while Instant is off, at the exit
// of the row when it is on.
class PropForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Types are registered before a row exists, because the class of a row is chosen from the
        // type information of its property. Set-up runs once per test, so both calls are repeated
        // within one process.
        ColorTypeInfo();
        RegisterKestromTypes();
        // Messages end up in the Records of this double, where tests read their numbers and texts.
        // TearDown has to take it out again, since it is installed for the whole process.
        prompts = TPrompterDouble::Install();
        display.resize(400, 600);
        form.SetDisplay(&display);
    }
    void TearDown() override { TPrompterDouble::Uninstall(); }

    // Members are destroyed in reverse order: the form goes first, then the widget it shows its
    // rows on, and last the root that owns the sample objects. Moving root below the form would
    // free the objects while rows still refer to them.
    TComponent root{nullptr};
    QWidget display;
    TPropForm form{nullptr};
    TPrompterDouble *prompts = nullptr;
};

// Lists the rows by the path of their property, in form order. A row without a proxy, such as an
// added check box, appears as "-" so that it still counts.
QStringList RowNames(const TPropForm &form)
{
    QStringList names;
    for (const auto &row : form.Rows())
        names << (row->Proxy() ? row->Proxy()->GetPath() : QStringLiteral("-"));
    return names;
}

} // namespace

// Both ways to a row are tried: the walk over the published properties and the request by name.
// Name and Tag are published, yet neither way gives them a row.
TEST_F(PropForm, NameAndTagNeverGetRowsByWalkOrByName)
{
    auto *sample = new TFormSample(&root);
    sample->SetName(QStringLiteral("Sample1"));
    form.Instance = sample;
    form.Rebuild();
    // Alphabetical, although Title was registered first.
    EXPECT_EQ(RowNames(form), QStringList({"Folder", "Month", "Strict", "Title"}));
    EXPECT_EQ(form.AddProperty(QStringLiteral("Name")), nullptr);
    EXPECT_EQ(form.AddProperty(QStringLiteral("tag")), nullptr);
    // An unknown name answers null instead of raising, which lets pages name properties an object
    // may lack.
    EXPECT_EQ(form.AddProperty(QStringLiteral("NoSuchProperty")), nullptr);
    // Four rows as before: the three refused requests left nothing half made behind.
    EXPECT_EQ(form.Rows().size(), 4u);
}

TEST_F(PropForm, LayoutPlacesLabelsControlsAndButtons)
{
    auto *sample = new TFormSample(&root);
    form.Instance = sample;
    form.Rebuild();
    // The sums below are written with these two values; checking them first tells a changed
    // default from a broken layout.
    ASSERT_EQ(form.Margin, 17);
    ASSERT_EQ(form.Spacing, 7);
    // Finds the widest visible caption, margin included. With a widest caption of 60 the content
    // is 60 + 17 + 170 = 247 wide.
    int widest = 0;
    for (const auto &row : form.Rows())
        if (row->CaptionLabel() && !row->CaptionLabel()->isHidden())
            widest = qMax(widest, row->CaptionLabel()->width() + form.Margin);
    EXPECT_EQ(form.ContentWidth, widest + 170);
    // Folder is the first row because the rebuilt rows are sorted by name, and it is one with a
    // button.
    const TPropDef *folder = form.Rows().front().get();
    ASSERT_NE(folder->Button(), nullptr) << "a folder row has its dialog button";
    const QRect control = folder->Control()->geometry();
    const QRect button = folder->Button()->geometry();
    EXPECT_EQ(button.size(), QSize(25, 25));
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to reach the edge, then
    // a gap of 3. A control at 100 with a width of 200 has right() 299, and its button starts at
    // 303.
    EXPECT_EQ(button.left(), control.right() + 1 + 3);
    // The button is centred on the control, so it sticks out above a lower one: with a control 21
    // high it starts (25 - 21) / 2 = 2 pixels higher.
    EXPECT_EQ(button.top(), control.top() - (25 - control.height()) / 2);
    // Margin, caption, spacing, control: a caption 60 wide puts the control at 17 + 60 + 7 = 84.
    EXPECT_EQ(control.left(), folder->CaptionLabel()->width() + form.Margin + form.Spacing);
    // The control takes the width that is left. On a display 400 wide its right edge is 400 - 17 -
    // 25 - 3 = 355, and the button ends one margin before the border.
    EXPECT_EQ(control.right() + 1 + 3 + 25 + form.Margin, display.width());
    // Each row starts below the previous control and the gap.
    const TPropDef *second = form.Rows().at(1).get();
    // The next row is measured from the bottom of the control, not from the button, which may
    // reach lower.
    EXPECT_EQ(second->Control()->y(), control.bottom() + 1 + form.Spacing);
    EXPECT_EQ(folder->CaptionLabel()->pos(), QPoint(form.Margin, form.Margin));
}

// Follows one text through both modes. Leaving the edit keeps the text in the row while Instant is
// off, and StoreAll moves it to the object; with Instant on, the same exit writes it at once.
TEST_F(PropForm, DeferredModeStoresOnlyOnStoreAll)
{
    auto *sample = new TFormSample(&root);
    sample->Title = QStringLiteral("old");
    form.Instance = sample;
    TPropDef *row = form.AddProperty(QStringLiteral("Title"));
    ASSERT_NE(row, nullptr);
    auto *edit = static_cast<QLineEdit *>(row->Control());
    EXPECT_EQ(edit->text(), QStringLiteral("old"));
    Type(edit, QStringLiteral("new"));
    // In deferred mode this must not touch the object, or cancelling a dialog could not drop the
    // typed text.
    row->Store(true); // the edit's exit
    EXPECT_EQ(sample->Title, QStringLiteral("old"));
    form.StoreAll();
    EXPECT_EQ(sample->Title, QStringLiteral("new"));
    // Instant mode stores at the exit.
    form.Instant = true;
    Type(edit, QStringLiteral("now"));
    row->Store(true);
    EXPECT_EQ(sample->Title, QStringLiteral("now"));
}

// The setter's exception passes through StoreAll to the caller, so a commit can stop on it. Before
// that the row reads the object again, so the edit shows "good", the value really held, and not
// the refused "bad".
TEST_F(PropForm, AFailingStoreReloadsTheRowAndRaises)
{
    auto *sample = new TFormSample(&root);
    form.Instance = sample;
    TPropDef *row = form.AddProperty(QStringLiteral("Strict"));
    auto *edit = static_cast<QLineEdit *>(row->Control());
    Type(edit, QStringLiteral("bad"));
    EXPECT_THROW(form.StoreAll(), Exception);
    EXPECT_EQ(edit->text(), QStringLiteral("good"));
    EXPECT_EQ(sample->Strict, QStringLiteral("good"));
}

// Two rules decide validity: a required row may not be empty, and a row with a partner must have
// the partner's text. The counters show that the check runs on typing too: empty gives invalid 1,
// "x" against "" gives invalid 2, "x" against "x" gives valid 1.
TEST_F(PropForm, RequiredAndPairedRowsDecideValidity)
{
    auto *adapter = new T3StrAdapter(&root);
    form.Instance = adapter;
    int valid = 0, invalid = 0;
    form.OnValid = [&](TPropForm *) { ++valid; };
    form.OnInvalid = [&](TPropForm *) { ++invalid; };
    TPropDef *first = form.AddProperty(QStringLiteral("Value1"), true, QStringLiteral("One"));
    TPropDef *second = form.AddProperty(QStringLiteral("Value2"), false, QStringLiteral("Two"));
    // The pairing is set on one side alone, yet typing into either row has the two texts compared.
    second->Partner = first;
    form.CheckValid();
    EXPECT_EQ(invalid, 1) << "a required empty row";
    Type(static_cast<QLineEdit *>(first->Control()), QStringLiteral("x"));
    EXPECT_FALSE(form.IsValid()) << "paired rows differ";
    EXPECT_EQ(invalid, 2) << "typing checks again";
    Type(static_cast<QLineEdit *>(second->Control()), QStringLiteral("x"));
    EXPECT_TRUE(form.IsValid());
    EXPECT_EQ(valid, 1) << "the equal texts make the form valid";
    // A required row is marked by a leading "* ", and both captions get " :" at the end. Tests
    // that read captions have to expect these additions.
    EXPECT_EQ(first->CaptionLabel()->Caption(), QStringLiteral("* One :"));
    EXPECT_EQ(second->CaptionLabel()->Caption(), QStringLiteral("Two :"));
}

// A row is copied as name=value, in the order the rows were added. Two CR LF pairs stand between
// rows and none after the last one.
TEST_F(PropForm, CopyTextJoinsTheRowsByABlankLine)
{
    auto *sample = new TFormSample(&root);
    sample->Title = QStringLiteral("T");
    form.Instance = sample;
    form.AddProperty(QStringLiteral("Title"));
    form.AddProperty(QStringLiteral("Strict"));
    EXPECT_EQ(form.GetCopyText(), QStringLiteral("Title=T\r\n\r\nStrict=good"));
}

// Help texts are looked up by a section and a key. For a row the key is the property name and the
// section ends with the object's class; for a control outside the rows the key is its object name;
// without a control there is nothing to look up and the answer is false.
TEST_F(PropForm, HelpKeysOfARowAndOfAControlOutside)
{
    auto *sample = new TFormSample(&root);
    form.Instance = sample;
    TPropDef *row = form.AddProperty(QStringLiteral("Title"));
    QString section, key;
    ASSERT_TRUE(form.GetHelpKeys(row->Control(), section, key));
    EXPECT_EQ(key, QStringLiteral("Title"));
    // The start and the end are checked apart, since the part between them is the language of the
    // user interface and may differ from one machine to the next.
    EXPECT_TRUE(section.startsWith(QStringLiteral("MiniHelp,")));
    EXPECT_TRUE(section.endsWith(QStringLiteral(",Properties,TFormSample")));
    QWidget outside;
    outside.setObjectName(QStringLiteral("Other"));
    ASSERT_TRUE(form.GetHelpKeys(&outside, section, key));
    EXPECT_EQ(key, QStringLiteral("Other"));
    EXPECT_FALSE(form.GetHelpKeys(nullptr, section, key));
}

// Walks a table of properties and the row class that each type leads to. A new kind of row needs a
// line here, as RowClassFor decides which control a property gets.
TEST_F(PropForm, RowClassesFollowTheTypeTable)
{
    auto *choice = new TChoiceSample(&root);
    auto *item = new TSampleItem(&root);
    // Two sample objects serve the table because the password property is published by the item
    // and the other properties by the choice sample.
    const struct {
        TObject *object;
        const char *name;
        ERowClass row;
    } cases[] = {
        {choice, "Shade", ERowClass::Color},   {choice, "Number", ERowClass::Scale},
        {choice, "Panel", ERowClass::Radio},   {choice, "Real", ERowClass::Numeric},
        {choice, "Text", ERowClass::String},   {choice, "Panels", ERowClass::Set},
        {choice, "Font", ERowClass::Font},     {choice, "Ref", ERowClass::None},
        {choice, "Node", ERowClass::Node},     {choice, "Style", ERowClass::Folder},
        {item, "Secret", ERowClass::Password}, {choice, "Any", ERowClass::String},
    };
    for (const auto &c : cases) {
        const TPropInfo *prop = GetPropInfo(c.object, QString::fromLatin1(c.name));
        // Stops at a property that does not exist; RowClassFor would otherwise be asked about a
        // null pointer.
        ASSERT_NE(prop, nullptr) << c.name;
        EXPECT_EQ(RowClassFor(prop), c.row) << c.name;
    }
}

// The threshold is the highest number of values still shown as radio buttons. Mode 0 takes it from
// the screen height, for example 3 at 599 and 5 at 650, so that 13 values fit at 1024 but not at
// 768. Mode 1 answers 512 even for a height of 300, which in effect forces buttons, and mode 2
// answers 0, which forces a list.
TEST_F(PropForm, ThirteenValuesAreARadioGroupOnALargeScreenAndAListOnASmallOne)
{
    EXPECT_GE(TRadioControl::Threshold(0, 1024), 13);
    EXPECT_LT(TRadioControl::Threshold(0, 768), 13);
    EXPECT_EQ(TRadioControl::Threshold(0, 599), 3);
    EXPECT_EQ(TRadioControl::Threshold(0, 650), 5);
    EXPECT_EQ(TRadioControl::Threshold(2, 1024), 0);
    EXPECT_EQ(TRadioControl::Threshold(1, 300), 512);
    auto *sample = new TFormSample(&root);
    form.Instance = sample;
    // Read when a row is added, so it has to be set before AddProperty; the row made under mode 1
    // stays a group when the mode changes below.
    form.ChoiceMode = 1;
    auto *group = dynamic_cast<TRadioControl *>(form.AddProperty(QStringLiteral("Month")));
    ASSERT_NE(group, nullptr);
    ASSERT_NE(group->Group(), nullptr);
    // Each of the 13 values takes 25 pixels and the frame a fixed 22, 347 together.
    EXPECT_EQ(group->Group()->height(), 25 * 13 + 10 + 12);
    EXPECT_EQ(group->ItemIndex(), int(mMar));
    form.ChoiceMode = 2;
    form.Instant = true;
    // A second row for the same property; the form does not refuse the duplicate.
    auto *list = dynamic_cast<TRadioControl *>(form.AddProperty(QStringLiteral("Month")));
    ASSERT_NE(list->Combo(), nullptr);
    EXPECT_EQ(list->Combo()->count(), 13);
    // The index in the list is the ordinal of the value, so int(mDec) picks entry 11. The
    // selection is made by code, hence the explicit Store that plays the exit from the row.
    list->Combo()->setCurrentIndex(int(mDec));
    list->Store(true);
    EXPECT_EQ(sample->Month, mDec);
}

// The last argument of AddProperty limits the elements offered to the listed ordinals. The
// position in the list then no longer equals the ordinal: position 1 holds element 2. The ordinal
// has to be read from the item's user data.
TEST_F(PropForm, ASetRowOffersOnlyTheElementsOfItsExtra)
{
    auto *item = new TSampleItem(&root);
    // Set before the row is made, so that the row loads with this element ticked.
    item->Panels = TSamplePanels{View};
    form.Instance = item;
    form.Instant = true;
    auto *row = dynamic_cast<TSetControl *>(
        form.AddProperty(QStringLiteral("Panels"), false, {}, QStringLiteral("0,2")));
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->List()->count(), 2);
    EXPECT_EQ(row->List()->item(0)->data(Qt::UserRole).toInt(), 0);
    EXPECT_EQ(row->List()->item(1)->data(Qt::UserRole).toInt(), 2);
    EXPECT_EQ(row->List()->item(1)->checkState(), Qt::Checked);
    // In instant mode a tick is written without a call to Store. The element that was in the set
    // before has to survive it.
    row->List()->item(0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(item->Panels.Contains(Edit));
    EXPECT_TRUE(item->Panels.Contains(View));
}

// The object holds a cipher and the row shows five asterisks, whatever the length: the text here
// has two characters. Copying gives an empty text for the row, and the form's copy does not
// contain the cipher either. An empty password shows as an empty edit, so one can see that none is
// set.
TEST_F(PropForm, APasswordRowNeverShowsOrCopiesTheText)
{
    auto *item = new TSampleItem(&root);
    // False selects the built-in key and true the run-time key, which is the same one as long as
    // PasswordKey is not set.
    item->Secret = EncipherPassword(QStringLiteral("pw"), false);
    form.Instance = item;
    auto *row = dynamic_cast<TPwdControl *>(form.AddProperty(QStringLiteral("Secret")));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Edit()->text(), QStringLiteral("*****"));
    EXPECT_EQ(row->GetCopyText(), QString());
    EXPECT_FALSE(form.GetCopyText().contains(item->Secret));
    item->Secret.clear();
    row->Load();
    EXPECT_EQ(row->Edit()->text(), QString());
}

// ---- input and password dialogs -------------------------------------------------------------

class InputDialogs : public PropForm {
protected:
    // Puts the real input dialogs behind the service slots for the length of a test. The slots are
    // copied before InstallPropertyDialogs fills them; taken afterwards, the copy would restore
    // the installed dialogs instead of the former state.
    void SetUp() override
    {
        PropForm::SetUp();
        saved = DialogServices();
        InstallPropertyDialogs();
    }
    // Undoes the installation, so that a later test starts without these dialogs. The hooks that
    // are not part of the copied slots are emptied one by one; a new hook filled by the
    // installation needs its line here. The base class comes last, mirroring the set-up.
    void TearDown() override
    {
        DialogServices() = saved;
        TFocusPan::FrameBarDialog() = nullptr;
        InputIntegerHook() = nullptr;
        InputStringHook() = nullptr;
        FieldLinesPicker = nullptr;
        FieldNewPasswordPicker = nullptr;
        PropForm::TearDown();
    }
    TDialogServiceSlots saved;
};

// A range of 1 to 10 is added to the caption and turns 20 into 10. Equal bounds, here 5 and 5,
// mean that there is no range: the caption stays plain and 20 is returned unchanged.
TEST_F(InputDialogs, IntegerPromptShowsTheRangeAndEqualBoundsNeitherClampNorSuffix)
{
    QString caption;
    // Armed before the call that opens the dialog, because InputInteger does not return until the
    // dialog is closed. The callback runs inside that call, so it may use locals by reference, and
    // it has to end the dialog itself.
    WhenModal([&](QWidget *dialog) {
        // Hides the fixture's form of the same name; inside the callback the name means the form
        // of the open dialog.
        auto *form = static_cast<TPropDialog *>(dialog)->PropForm();
        // The text is copied now, since the row and its label are gone when the call returns.
        caption = form->Rows().front()->CaptionLabel()->Caption();
        Press(dialog, "btDoIt");
    });
    int value = 20;
    EXPECT_TRUE(InputInteger(QStringLiteral("C"), QStringLiteral("Count"), value, 1, 10));
    EXPECT_EQ(caption, QStringLiteral("Count (1 - 10) :"));
    EXPECT_EQ(value, 10) << "clamped into the range";
    WhenModal([&](QWidget *dialog) {
        auto *form = static_cast<TPropDialog *>(dialog)->PropForm();
        caption = form->Rows().front()->CaptionLabel()->Caption();
        Press(dialog, "btDoIt");
    });
    value = 20;
    EXPECT_TRUE(InputInteger(QStringLiteral("C"), QStringLiteral("Count"), value, 5, 5));
    EXPECT_EQ(caption, QStringLiteral("Count :"));
    EXPECT_EQ(value, 20);
}

// Builds a dialog of each listed kind without showing it and counts rows and masked edits. A table
// entry with an empty caption means that the kind brings its own and ignores the "Given" passed
// in.
TEST_F(InputDialogs, EachKindHasItsCaptionAndRows)
{
    const struct {
        int kind;
        QString caption;
        int rows;
        int masked;
    } cases[] = {
        {ikString, QStringLiteral("Given"), 1, 0},
        {ikFindReplace, QStringLiteral("Given"), 2, 0},
        {ikPassword, QStringLiteral("Given"), 1, 1},
        {ikNewPassword, QString(), 2, 2},
        {ikCredentials, QString(), 2, 1},
        {ikPasswordChange, QString(), 3, 3},
        {ikNameAndPassword, QString(), 3, 2},
        {ikLogin, QString(), 3, 1},
    };
    for (const auto &c : cases) {
        T3StrAdapter *adapter = nullptr;
        TPropDialog *dialog =
            CreateInputDialog(adapter, c.kind, QStringLiteral("Prompt"), QStringLiteral("Given"));
        if (!c.caption.isEmpty())
            EXPECT_EQ(dialog->Caption(), c.caption) << c.kind;
        else
            EXPECT_NE(dialog->Caption(), QStringLiteral("Given")) << c.kind;
        EXPECT_EQ(int(dialog->PropForm()->Rows().size()), c.rows) << c.kind;
        int masked = 0;
        for (const auto &row : dialog->PropForm()->Rows()) {
            // The cast gives null for a control that is not a line edit; such a row then counts as
            // not masked.
            auto *edit = qobject_cast<QLineEdit *>(row->Control());
            if (edit && edit->echoMode() == QLineEdit::Password) ++masked;
            EXPECT_EQ(row->Button(), nullptr) << "no dialog buttons in the input rows";
        }
        EXPECT_EQ(masked, c.masked) << c.kind;
        // The dialog was never run, so nothing else closes or frees it.
        delete dialog;
    }
}

// Watches the commit while the two texts are typed. It is off at the start, off with the first
// text alone, off for "abc" against "abd", and on once both read "abc". The second half types into
// another dialog and cancels it; the caller's strings must come back as they were passed.
TEST_F(InputDialogs, NewPasswordCommitsOnlyWhenBothTextsAreEqualAndCancelKeepsValues)
{
    std::vector<bool> commitStates;
    WhenModal([&](QWidget *dialog) {
        commitStates.push_back(CommitEnabled(dialog));
        Type(LineOf(dialog, "Value2"), QStringLiteral("abc"));
        commitStates.push_back(CommitEnabled(dialog));
        Type(LineOf(dialog, "Value3"), QStringLiteral("abd"));
        commitStates.push_back(CommitEnabled(dialog));
        Type(LineOf(dialog, "Value3"), QStringLiteral("abc"));
        commitStates.push_back(CommitEnabled(dialog));
        Press(dialog, "btDoIt");
    });
    // A value that is already there shows that a commit replaces it and does not add to it.
    QString password = QStringLiteral("keep"), confirmation;
    ASSERT_TRUE(InputNewPassword(password, confirmation));
    EXPECT_EQ(commitStates, std::vector<bool>({false, false, false, true}));
    EXPECT_EQ(password, QStringLiteral("abc"));
    WhenModal([](QWidget *dialog) {
        Type(LineOf(dialog, "Value1"), QStringLiteral("typed"));
        Press(dialog, "btCancel");
    });
    QString user = QStringLiteral("u"), secret = QStringLiteral("s");
    EXPECT_FALSE(InputCredentials(user, secret));
    EXPECT_EQ(user, QStringLiteral("u"));
    EXPECT_EQ(secret, QStringLiteral("s"));
}

// Runs one stored password through a refused change, a change, a change to an empty text and a new
// setting. The steps build on each other: each answer gives as the old password what the step
// before has stored.
TEST_F(InputDialogs, ChangingAPasswordNeedsTheOldOne)
{
    // Later checks compare ciphers directly. That works because the same text under the same key
    // gives the same cipher here.
    const QString original = EncipherPassword(QStringLiteral("old"), true);
    QString stored = original;
    // Arms the callback and returns before the dialog opens. Both texts are captured by value for
    // that reason; references to the arguments would be dangling by the time the callback runs.
    auto answer = [](const QString &old, const QString &fresh) {
        WhenModal([old, fresh](QWidget *dialog) {
            Type(LineOf(dialog, "Value1"), old);
            Type(LineOf(dialog, "Value2"), fresh);
            Type(LineOf(dialog, "Value3"), fresh);
            Press(dialog, "btDoIt");
        });
    };
    int beeps = 0;
    // TearDown would restore the slot as well, but only after the local counter that the new
    // handler refers to is gone. The test therefore puts the old handler back itself.
    const auto savedBeep = DialogServices().Beep;
    DialogServices().Beep = [&] { ++beeps; };
    answer(QStringLiteral("wrong"), QStringLiteral("new"));
    EXPECT_FALSE(ChangePassword(stored, true, true));
    // A wrong old password returns false, leaves the cipher untouched, beeps once and reports by a
    // prompt.
    EXPECT_EQ(stored, original);
    EXPECT_EQ(beeps, 1);
    // Guards the call of back() below, which is undefined on an empty list.
    ASSERT_FALSE(prompts->Records.empty());
    EXPECT_EQ(prompts->Records.back().Number, 50352);
    answer(QStringLiteral("old"), QStringLiteral("new"));
    EXPECT_TRUE(ChangePassword(stored, true, false));
    EXPECT_EQ(stored, EncipherPassword(QStringLiteral("new"), true));
    // In the two successful changes of this test the third argument decides the closing message:
    // false ends with 50351, true with 50350.
    EXPECT_EQ(prompts->Records.back().Number, 50351);
    // Empty new texts are taken when they are equal.
    answer(QStringLiteral("new"), QString());
    EXPECT_TRUE(ChangePassword(stored, true, true));
    // An empty new password is kept as an empty string, the state that a password row shows as an
    // empty edit.
    EXPECT_EQ(stored, QString());
    EXPECT_EQ(prompts->Records.back().Number, 50350);
    // No message may repeat a password. The search is for plain substrings in matching case, so a
    // message that merely used the word "old" or "new" would fail here too.
    for (const auto &record : prompts->Records) {
        EXPECT_FALSE(record.Text.contains(QStringLiteral("old")));
        EXPECT_FALSE(record.Text.contains(QStringLiteral("new")));
    }
    // SetPassword asks the new one twice.
    WhenModal([](QWidget *dialog) {
        Type(LineOf(dialog, "Value2"), QStringLiteral("set"));
        Type(LineOf(dialog, "Value3"), QStringLiteral("set"));
        Press(dialog, "btDoIt");
    });
    // Asks for no old password: two edits are filled, and the earlier empty value is replaced by a
    // cipher.
    EXPECT_TRUE(SetPassword(stored));
    EXPECT_EQ(stored, EncipherPassword(QStringLiteral("set"), true));
    EXPECT_NE(stored, QStringLiteral("set"));
    EXPECT_EQ(prompts->Records.back().Number, 50350);
    DialogServices().Beep = savedBeep;
}

// A masked row is not typed into. The first key opens the change dialog instead, and with Instant
// on its result goes straight to the object as a cipher, while the edit shows the asterisks.
TEST_F(InputDialogs, AKeyInAPasswordRowOpensTheDialog)
{
    auto *item = new TSampleItem(&root);
    form.Instance = item;
    form.Instant = true;
    auto *row = dynamic_cast<TPwdControl *>(form.AddProperty(QStringLiteral("Secret")));
    ASSERT_NE(row, nullptr);
    // Set by the callback, as the test would otherwise not notice that no dialog has opened.
    bool asked = false;
    WhenModal([&](QWidget *dialog) {
        asked = true;
        // The item has not been given a password, so the old one is answered with an empty text.
        Type(LineOf(dialog, "Value1"), QString());
        Type(LineOf(dialog, "Value2"), QStringLiteral("k"));
        Type(LineOf(dialog, "Value3"), QStringLiteral("k"));
        Press(dialog, "btDoIt");
    });
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(row->Edit(), &key);
    EXPECT_TRUE(asked);
    EXPECT_EQ(item->Secret, EncipherPassword(QStringLiteral("k"), true));
    EXPECT_EQ(row->Edit()->text(), QStringLiteral("*****"));
}

// ---- the property dialog --------------------------------------------------------------------

TEST_F(PropForm, AReadOnlyDialogHasNoCommitAndNoIndicator)
{
    auto *sample = new TFormSample(&root);
    bool shown = false;
    // The checks sit in the callback, where the dialog is alive. They would be skipped silently if
    // no dialog came up, hence the flag tested at the end.
    WhenModal([&](QWidget *dialog) {
        auto *d = static_cast<TPropDialog *>(dialog);
        shown = true;
        EXPECT_EQ(d->Status()->Panel(1)->text(), QStringLiteral("Read Only"));
        // The indicator is kept as a panel but squeezed to no width, which leaves the text panel
        // at its index 1.
        EXPECT_EQ(d->Status()->Panel(0)->width(), 0);
        // isVisibleTo asks whether the button would show once the dialog does, so the answer does
        // not depend on the state of the window.
        EXPECT_FALSE(d->findChild<QToolButton *>(QStringLiteral("btDoIt"))->isVisibleTo(d));
        EXPECT_FALSE(d->findChild<QToolButton *>(QStringLiteral("btUndo"))->isVisibleTo(d));
        EXPECT_FALSE(d->CommitEnabled());
        Press(dialog, "btCancel");
    });
    EXPECT_FALSE(ShowPropertyDialog({}, sample, true, false, nullptr, false, nullptr));
    EXPECT_TRUE(shown);
}

// A form with more content than the screen can take is capped. On a screen 1024 high, four fifths
// are about 819, and the frame comes out at 816 although the content alone asks for 900.
TEST_F(PropForm, ATallFormGetsFourFifthsOfTheScreen)
{
    const auto saved = TPropDialog::ScreenSizeHook();
    // Replaces the screen size, so that the result does not depend on the machine. The hook is
    // static and has to be restored at the end, or later dialogs would be sized for this screen.
    TPropDialog::ScreenSizeHook() = [] { return QSize(1280, 1024); };
    TPropDialog dialog(nullptr);
    auto *sample = new TFormSample(&root);
    dialog.PropForm()->Instance = sample;
    dialog.PropForm()->AddProperty(QStringLiteral("Title"));
    // Written directly to stand for a form of many rows; AutoSize works from this number.
    dialog.PropForm()->ContentHeight = 900;
    dialog.AutoSize();
    EXPECT_EQ(dialog.frameGeometry().height(), 816);
    TPropDialog::ScreenSizeHook() = saved;
}

// The same key means two things on a focused button. Plain Enter clicks the button and leaves the
// dialog open with result 0; with Shift it commits the dialog with result 1, although the focus is
// still on Undo.
TEST_F(PropForm, EnterOnAButtonPressesItAndShiftEnterCommits)
{
    auto *sample = new TFormSample(&root);
    TPropDialog *dialog = CreatePropertyDialog({}, sample, nullptr);
    // The dialog is shown with show() and not run modally, so the test turns on by hand the
    // preview that lets the dialog see keys meant for its children.
    dialog->EnableKeyPreview();
    dialog->PropForm()->AddProperty(QStringLiteral("Title"));
    dialog->show();
    dialog->CanCommit = true;
    auto *undo = dialog->findChild<QToolButton *>(QStringLiteral("btUndo"));
    int undone = 0;
    QObject::connect(undo, &QToolButton::clicked, [&] { ++undone; });
    undo->setFocus();
    // Lets the showing and the change of focus finish before the key is sent.
    QApplication::processEvents();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(undo, &enter);
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(dialog->ModalResult(), 0);
    // Set again because Undo has been pressed in between; the second key should start from a
    // dialog that may commit, whatever the undo did.
    dialog->CanCommit = true;
    QKeyEvent shiftEnter(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier);
    QApplication::sendEvent(undo, &shiftEnter);
    EXPECT_EQ(dialog->ModalResult(), 1);
    delete dialog;
}

// Follows F1 from the focused control to its help text: the row gives section and key, the
// configuration hook gives the text, and the display hook receives control and text. Both ends are
// replaced here, so neither a configuration nor a help window is needed.
TEST_F(PropForm, F1OnARowShowsTheConfigurationsTextForTheObjectsProperty)
{
    // The configuration's texts by section and key.
    const QString section =
        QStringLiteral("MiniHelp,") + UILanguage() + QStringLiteral(",Properties,TFormSample");
    // The blanks around the text are there on purpose; the text has to arrive trimmed. A pair that
    // is not in the map gives an empty string.
    const QMap<QPair<QString, QString>, QString> texts{
        {{section, QStringLiteral("Title")}, QStringLiteral("  The name on the card.  ")}};
    const auto savedMemo = ConfigMemoHook;
    const auto savedShow = MiniHelpHook;
    // The hook receives the key first and the section second, the reverse of the order in the map.
    ConfigMemoHook = [&](const QString &key, const QString &path) {
        return texts.value({path, key});
    };
    QList<QPair<QWidget *, QString>> shown;
    MiniHelpHook = [&](QWidget *control, const QString &text) {
        shown << qMakePair(control, text);
    };
    auto *sample = new TFormSample(&root);
    TPropDialog *dialog = CreatePropertyDialog({}, sample, nullptr);
    TPropDef *title = dialog->PropForm()->AddProperty(QStringLiteral("Title"));
    TPropDef *strict = dialog->PropForm()->AddProperty(QStringLiteral("Strict"));
    dialog->show();
    QApplication::processEvents();
    // The key goes to the dialog and not to the control, so the dialog has to find the row through
    // the focus. That is why the focus is set and processed first.
    const auto pressF1 = [&](QWidget *control) {
        control->setFocus();
        QApplication::processEvents();
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QApplication::sendEvent(dialog, &f1);
    };
    pressF1(title->Control());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].first, title->Control());
    EXPECT_EQ(shown[0].second, QStringLiteral("The name on the card."));
    // A row without a text has none to show.
    EXPECT_FALSE(dialog->ShowMiniHelp(strict->Control()));
    EXPECT_EQ(shown.size(), 1);
    // Deleted while the hooks still point to live lambdas; these refer to locals of the test and
    // are replaced right after.
    delete dialog;
    ConfigMemoHook = savedMemo;
    MiniHelpHook = savedShow;
}

// Inside another window the dialog leaves size, commit and gestures to its host. The second half
// opens a floating dialog of the same kind for comparison and checks that its gestures disappear
// with it.
TEST_F(PropForm, ADockedDialogNeitherSizesNorCommits)
{
    QWidget wizard;
    auto *sample = new TFormSample(&root);
    TPropDialog *dialog = CreatePropertyDialog({}, sample, nullptr);
    dialog->setParent(&wizard);
    // With the plain widget flag the dialog is a child area of its parent and no window of its
    // own, the state that Floating() reports as false.
    dialog->setWindowFlags(Qt::Widget);
    // A size the content did not ask for; it would change if showing the dialog sized it
    // automatically.
    dialog->resize(300, 200);
    dialog->PropForm()->AddProperty(QStringLiteral("Title"));
    wizard.show();
    dialog->show();
    EXPECT_FALSE(dialog->Floating());
    EXPECT_EQ(dialog->size(), QSize(300, 200));
    EXPECT_FALSE(dialog->CommitEnabled());
    EXPECT_FALSE(dialog->Commit()->isEnabled());
    // Collects the strokes registered for one form. Sorting them makes the comparison independent
    // of the order of registration.
    const auto strokesOf = [](QWidget *form) {
        QStringList strokes;
        for (const TGesture &gesture : GetGestureManager()->Gestures())
            if (gesture.OwnerForm == form) strokes << gesture.Stroke;
        strokes.sort();
        return strokes;
    };
    EXPECT_TRUE(strokesOf(dialog).isEmpty()) << "a docked dialog registers no gestures";
    // Deleting a child also removes it from its parent, so the wizard does not delete it a second
    // time.
    delete dialog;
    // A floating one registers its three, and its end takes them away.
    const size_t before = GetGestureManager()->Gestures().size();
    TPropDialog *floating = CreatePropertyDialog({}, sample, nullptr);
    floating->PropForm()->AddProperty(QStringLiteral("Title"));
    floating->show();
    EXPECT_TRUE(floating->Floating());
    EXPECT_EQ(strokesOf(floating), QStringList({"DR", "DRD", "UR"}));
    delete floating;
    // Comparing the total shows that nothing was left over. An entry left behind would refer to a
    // dialog that no longer exists.
    EXPECT_EQ(GetGestureManager()->Gestures().size(), before);
}

// ---- a demo field -------------------------------------------------------------------------

class PropDialogOnDemo : public BuiltDemoFixture {};

// Opens the dialog over a real field of the demo's customers. Names and picture are taken in the
// callback, while the window exists, and judged after the call has returned.
TEST_F(PropDialogOnDemo, ADemoFieldsPropertyDialog)
{
    RegisterKestromTypes();
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    TField *field = node->DataSet()->Fields()[1];
    QPixmap picture;
    QStringList rows;
    WhenModal([&](QWidget *dialog) {
        auto *d = static_cast<TPropDialog *>(dialog);
        for (const auto &row : d->PropForm()->Rows())
            if (row->Proxy()) rows << row->Proxy()->GetPath();
        picture = dialog->grab();
        Press(dialog, "btCancel");
    });
    EXPECT_FALSE(
        ShowPropertyDialog(QStringLiteral("Field"), field, false, false, nullptr, false, nullptr));
    EXPECT_TRUE(rows.contains(QStringLiteral("DisplayLabel")));
    EXPECT_FALSE(rows.contains(QStringLiteral("Name")));
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("prop_dialog_demo_field.png")));
}

// A table of the entry functions and the rows their dialogs must show, in order. Each case is
// opened, its row names are collected, and it is cancelled. The later parts check pages that are
// built directly, without an entry function: a task page in a wizard and the data card page in
// both of its forms.
TEST_F(PropDialogOnDemo, EachEntryPointShowsItsRowsInPageOrder)
{
    RegisterKestromTypes();
    TDataNode *customers = OpenNode("Customers");
    TDataNode *orders = OpenNode("Orders");
    ASSERT_TRUE(customers && orders);
    TPlainExt *text = nullptr;
    TPlainExt *number = nullptr;
    // Picks the first text field and the first field of another type that have an editor. Fields
    // whose extension is of another class, or that have no editor, are passed over.
    for (TField *field : customers->DataSet()->Fields()) {
        auto *ext = dynamic_cast<TPlainExt *>(customers->FindFieldExt(field));
        if (!ext || !ext->Editor()) continue;
        if (!text && field->DataType() == ftString) text = ext;
        if (!number && field->DataType() != ftString) number = ext;
    }
    ASSERT_TRUE(text && number) << "the customers have a text field and another";
    // These adapters are declared outside the table because its functions refer to them by
    // reference and are called later in the loop.
    TNodeAdapter look;
    look.Node = customers;
    TRegr1Adapter axes;
    axes.SetDataSet(orders->DataSet());
    TKBDAdapter keyboard;
    TCalendarStyle calendar;
    TEditDialogInfo panels;
    const QStringList editorRows{"Kind",         "AutoComplete", "Constrained", "ManualInput",
                                 "MaxLength",    "CharCase",     "SpaceTyping", "PrefixOnEdit",
                                 "Prefix",       "SuffixOnEdit", "Suffix",      "DefaultFixed",
                                 "DefaultValue", "DefaultParam", "LookupNode",  "LookupFieldLabel",
                                 "Strings"};
    // The same rows in the same order less the two about letters and spaces, which concern text.
    // Deriving the list keeps the two expectations in step.
    QStringList numberRows = editorRows;
    numberRows.removeAll(QStringLiteral("CharCase"));
    numberRows.removeAll(QStringLiteral("SpaceTyping"));
    const struct {
        const char *name;
        std::function<void()> open;
        QStringList rows;
    } cases[] = {
        {"node look with foliage",
         [&] { EditNodeLook(QStringLiteral("Look"), &look, true, false); },
         {"Caption", "Glyph16", "GlyphOpen", "GlyphLeaf", "Glyph32", "FontColor", "BackgroundColor",
          "PaintAllRow", "UseNodeColor", "HeadBarShow", "ExpandInNewWindow", "TreeFetch",
          "FoliageView"}},
        {"node look",
         [&] { EditNodeLook(QStringLiteral("Look"), &look, false, true); },
         {"Caption", "Glyph16", "GlyphOpen", "GlyphLeaf", "Glyph32", "FontColor", "BackgroundColor",
          "PaintAllRow", "UseNodeColor", "HeadBarShow", "ExpandInNewWindow", "TreeFetch"}},
        {"text field editor",
         [&] { EditFieldEditorSettings(QStringLiteral("Editor"), text->Editor(), true, false); },
         editorRows},
        {"editor of a field other than text",
         [&] { EditFieldEditorSettings(QStringLiteral("Editor"), number->Editor(), false, false); },
         numberRows},
        {"field page of a text field",
         [&] { EditFieldExt(QStringLiteral("Field"), text->Field(), true); },
         {"DisplayLabel", "FieldName"}},
        {"regression",
         [&] { EditRegression(QStringLiteral("Fit"), &axes, false); },
         {"XField", "XLn", "YField", "YLn"}},
        {"search settings",
         [&] {
             bool toAll = false;
             EditSearchSettings(QStringLiteral("Search"), customers->Style()->Locator(), true,
                                toAll);
         },
         {"Automation", "SearchDelay", "SearchFields", "SSAction", "SFAction", "Effects", "box"}},
        {"keyboard layouts",
         [&] { EditKeyboardSettings(QStringLiteral("Keys"), keyboard); },
         {"InitKBDL", "AutoKBDL", "UseTableKBDL"}},
        {"keyboard layouts with the field's",
         [&] {
             // The adapter is shared with the case before and keeps this setting. The order of the
             // two cases matters: swapped, the plain one would show the fourth row as well.
             keyboard.OfferFieldKBDL = true;
             EditKeyboardSettings(QStringLiteral("Keys"), keyboard);
         },
         {"InitKBDL", "AutoKBDL", "UseTableKBDL", "UseFieldKBDL"}},
        {"view settings",
         [&] {
             // With the flag passed as true the form ends with a check box, listed as "box" since
             // it belongs to no property.
             bool toAll = false;
             EditViewSettings({}, {}, customers->Style()->Filter(), {}, true, toAll);
         },
         {"Color", "Font", "box"}},
        {"view settings without colour and font",
         [&] {
             // The letters after the minus take away colour and font. With no box asked for
             // either, the form has no rows at all and must still open.
             bool toAll = false;
             EditViewSettings({}, QStringLiteral("-cf"), customers->Style()->Filter(), {}, false,
                              toAll);
         },
         {}},
        {"view settings without font",
         [&] {
             // Takes away the font alone, so the colour row remains.
             bool toAll = false;
             EditViewSettings({}, QStringLiteral("-f"), customers->Style()->Filter(), {}, false,
                              toAll);
         },
         {"Color"}},
        {"view settings with further names",
         [&] {
             // Names without a minus are added after the usual rows. TitleColor appears at the
             // end, and a name the object does not have is skipped without an error.
             bool toAll = false;
             EditViewSettings({}, QStringLiteral("TitleColor;Unknown"),
                              customers->Style()->SharpGrid(), {}, false, toAll);
         },
         {"TitleFont", "Color", "Font", "TitleColor"}},
        {"calendar look",
         [&] { EditCalendarLook(&calendar, nullptr); },
         {"WeekNumbers", "TitleFont", "WeekFont", "Font", "TrailFont", "FixedColor", "Color"}},
        {"record dialog panels",
         [&] { EditEditDialogInfo(&panels, false, true); },
         {"Panels", "Buttons"}},
        {"associations", [&] { EditAssociations(nullptr); }, {"AssnList", "Hint"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case; the callback adds to it while the call below is waiting.
        QStringList rows;
        WhenModal([&rows](QWidget *dialog) {
            auto *d = dynamic_cast<TPropDialog *>(dialog);
            ASSERT_NE(d, nullptr);
            for (const auto &row : d->PropForm()->Rows())
                rows << (row->Proxy() ? row->Proxy()->GetName() : QStringLiteral("box"));
            Press(dialog, "btCancel");
        });
        // Does not return before the callback has cancelled the dialog, so the rows are complete
        // on the next line.
        c.open();
        EXPECT_EQ(rows, c.rows);
    }

    // A demo task's page in a wizard: the rows its class publishes, in page order.
    auto *task = dynamic_cast<TProTask *>(bus->FindComponent(QStringLiteral("OrderHeadline")));
    ASSERT_NE(task, nullptr);
    TWizardDlg wizard(nullptr);
    TPropDialog *page = AddTaskPropsPage(&wizard, task, nullptr);
    QStringList rows;
    for (const auto &row : page->PropForm()->Rows()) rows << row->Proxy()->GetName();
    EXPECT_EQ(rows,
              QStringList({"Title", "ActiveTitle", "Hint", "Glyph16", "Glyph20", "RunQuery"}));
    // Title is the first row, and its edit already holds the value of the task: a page is loaded
    // when it is added.
    EXPECT_EQ(static_cast<QLineEdit *>(page->PropForm()->Rows().front()->Control())->text(),
              QStringLiteral("Order headline"));

    // The data card page: the wizard making a card asks for more than an edit of one.
    TDataCard card(bus.get());
    // Creation asks for 13 properties. An edit leaves out the eight about the application, its
    // profiles and the two field names, which leaves 5, in the same relative order.
    for (const bool creation : {true, false}) {
        TPropDialog *cardPage = CreatePropertyDialog({}, &card, nullptr);
        DataCardPage(cardPage->PropForm(), creation);
        QStringList cardRows;
        for (const auto &row : cardPage->PropForm()->Rows()) cardRows << row->Proxy()->GetName();
        // The names were copied as strings, so the page can go before they are compared.
        delete cardPage;
        EXPECT_EQ(
            cardRows,
            creation ? QStringList({"FlatApp", "ThinApp", "AppTemplate", "AppDirName", "ProfileFat",
                                    "ProfileThin", "OutputDir", "Actions", "PrinterName",
                                    "UserFieldName", "PwdFieldName", "UserName", "Password"})
                     : QStringList({"OutputDir", "Actions", "PrinterName", "UserName", "Password"}))
            << creation;
    }
}

// ---- pages ----------------------------------------------------------------------------------

TEST_F(PropForm, PageTablesReadTheirFlagsAndExtras)
{
    const std::vector<TPageRow> rows = PageRows(QStringLiteral("ViewLayout"));
    // Stops here if rows are missing, since the lines below index into the table.
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[2].Name, QStringLiteral("ToolBar"));
    // The table names five elements, of which the row of a view layout offers four: number 5 is
    // left out when the row is built, as the next test shows.
    EXPECT_EQ(rows[2].Extra, QStringLiteral("0,1,2,4,5"));
    EXPECT_EQ(rows[6].Extra, QStringLiteral("0,1,2,3,4,5,6,7,8,9"));
    const std::vector<TPageRow> search = PageRows(QStringLiteral("SearchSettings"));
    EXPECT_TRUE(search[1].Option) << "SearchDelay(m)";
    const std::vector<TPageRow> node = PageRows(QStringLiteral("NodeLook"));
    EXPECT_TRUE(node[0].Required);
    EXPECT_EQ(node[0].Name, QStringLiteral("Caption"));
    EXPECT_TRUE(PageRows(QStringLiteral("NoSuchPage")).empty());
}

// Puts the page table on a form over a real adapter. The nine rows keep the order of the page and
// are not sorted, unlike those of a rebuilt form.
TEST_F(PropForm, AViewLayoutOffersNeitherTheBottomBarNorTheVCIView)
{
    TViewAdapter adapter;
    form.Instance = &adapter;
    AddPage(&form, QStringLiteral("ViewLayout"));
    QStringList names = RowNames(form);
    EXPECT_EQ(names, QStringList({"HeadBar", "FolderBar", "ToolBar", "DataBar", "PageBar1",
                                  "PageBar2", "MasterPages", "DetailPages", "PanelReverse"}));
    // Reads the element numbers that a set row offers from the user data of its items. A name
    // without a set row gives an empty list.
    auto elements = [&](const char *name) {
        QList<int> numbers;
        for (const auto &row : form.Rows())
            if (auto *set = dynamic_cast<TSetControl *>(row.get());
                set && row->Proxy()->GetName() == QLatin1String(name))
                for (int i = 0; i < set->List()->count(); ++i)
                    numbers << set->List()->item(i)->data(Qt::UserRole).toInt();
        return numbers;
    };
    EXPECT_EQ(elements("ToolBar"), QList<int>({0, 1, 2, 4}));
    EXPECT_EQ(elements("MasterPages"), QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // A page over an object that lacks its names gives no rows and no error.
    form.Clear();
    auto *sample = new TFormSample(&root);
    form.Instance = sample;
    AddPage(&form, QStringLiteral("ViewLayout"));
    EXPECT_TRUE(form.IsEmpty());
}

// Edits through the proxy alone, without a form or a row. The dialog asks for the old text, and
// the proxy writes the new cipher with the built-in key, the one the starting value was made with.
TEST_F(InputDialogs, ThePasswordProxysDialogChangesTheStoredCipherWithTheBuiltInKey)
{
    TProxyList list;
    auto *item = new TSampleItem(&root);
    item->Secret = EncipherPassword(QStringLiteral("old"), false);
    // The proxy is owned by the test. The list is declared first and therefore outlives it.
    std::unique_ptr<TPropProxy> proxy(
        list.MakeProxy(item, GetPropInfo(item, QStringLiteral("Secret"))));
    WhenModal([](QWidget *dialog) {
        Type(LineOf(dialog, "Value1"), QStringLiteral("old"));
        Type(LineOf(dialog, "Value2"), QStringLiteral("next"));
        Type(LineOf(dialog, "Value3"), QStringLiteral("next"));
        Press(dialog, "btDoIt");
    });
    ASSERT_TRUE(proxy->Edit());
    EXPECT_EQ(item->Secret, EncipherPassword(QStringLiteral("next"), false));
    EXPECT_NE(item->Secret, QStringLiteral("next")) << "never stored in clear";
    EXPECT_EQ(prompts->Records.back().Number, 50351);
    EXPECT_EQ(proxy->GetText(), QStringLiteral("*****"));
}

// Commits the dialog with and without the row of fields. The value of the box comes back through
// the last argument, separately from the settings.
TEST_F(PropForm, SearchSettingsShowTheirRowsInOrderAndTheApplyToAllBox)
{
    for (const bool withFields : {true, false}) {
        TLocatorSetup settings;
        QStringList rows;
        // Taken from the integer edit of the delay row; it would stay 0 if no row had such an
        // edit.
        int delayMax = 0;
        WhenModal([&](QWidget *dialog) {
            auto *d = static_cast<TPropDialog *>(dialog);
            for (const auto &row : d->PropForm()->Rows()) {
                rows << (row->Proxy() ? row->Proxy()->GetName() : QStringLiteral("box"));
                if (auto *delay = dynamic_cast<TIntEdit *>(row->Control()))
                    delayMax = delay->MaxValue();
                // Ticks the box, which starts unticked; applyToAll comes back true because of this
                // click.
                if (auto *box = dynamic_cast<TBoolPhantom *>(row.get())) box->CheckBox()->click();
            }
            // Set by hand, so that the commit does not hang on a change to one of the settings.
            d->CanCommit = true;
            d->DoCommit();
        });
        bool applyToAll = false;
        EXPECT_TRUE(
            EditSearchSettings(QStringLiteral("Search"), &settings, withFields, applyToAll));
        EXPECT_TRUE(applyToAll);
        QStringList expected{"Automation", "SearchDelay", "SearchFields", "SSAction",
                             "SFAction",   "Effects",     "box"};
        if (!withFields) expected.removeAll(QStringLiteral("SearchFields"));
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(delayMax, 3000);
    }
}

// The field editors' password and lines buttons reach the program's input dialogs.
TEST_F(InputDialogs, TheFieldPickersOfPasswordsAndLinesAreTheInputDialogs)
{
    QString caption;
    WhenModal([&](QWidget *dialog) {
        caption = dialog->windowTitle();
        Type(LineOf(dialog, "Value2"), QStringLiteral("n3w"));
        Type(LineOf(dialog, "Value3"), QStringLiteral("n3w"));
        Press(dialog, "btDoIt");
    });
    QString password;
    ASSERT_TRUE(RunNewPasswordDialog(nullptr, QStringLiteral("Phone"), password));
    // The password dialog has its own caption and does not use the name passed in, while the lines
    // dialog below shows exactly the title it was given.
    EXPECT_EQ(caption, QStringLiteral("Enter Password"));
    EXPECT_EQ(password, QStringLiteral("n3w"));
    WhenModal([](QWidget *dialog) { Press(dialog, "btCancel"); });
    EXPECT_FALSE(RunNewPasswordDialog(nullptr, QStringLiteral("Phone"), password));
    EXPECT_EQ(password, QStringLiteral("n3w"));

    WhenModal([&](QWidget *dialog) {
        caption = dialog->windowTitle();
        dialog->findChild<QPlainTextEdit *>(QStringLiteral("Lines"))->setPlainText("a\nb");
        static_cast<TPropDialog *>(dialog)->DoCommit();
    });
    QString text = QStringLiteral("a");
    ASSERT_TRUE(RunFieldLinesDialog(nullptr, QStringLiteral("Notes - Remark"), text));
    EXPECT_EQ(caption, QStringLiteral("Notes - Remark"));
    EXPECT_EQ(text, QStringLiteral("a\nb"));
}

// The memo starts with the caller's text, and a commit returns the typed lines separated by a
// single line feed. After a cancel the string still holds the result of the first run, not the "x"
// typed last.
TEST_F(InputDialogs, LinesFillTheDialogAndComeBackAsTyped)
{
    QString shown;
    WhenModal([&](QWidget *dialog) {
        auto *memo = dialog->findChild<QPlainTextEdit *>(QStringLiteral("Lines"));
        shown = memo->toPlainText();
        memo->setPlainText(QStringLiteral("select 1\nfrom t"));
        static_cast<TPropDialog *>(dialog)->DoCommit();
    });
    QString text = QStringLiteral("old text");
    ASSERT_TRUE(InputLines(QStringLiteral("SQL"), text));
    EXPECT_EQ(shown, QStringLiteral("old text"));
    EXPECT_EQ(text, QStringLiteral("select 1\nfrom t"));
    WhenModal([](QWidget *dialog) {
        dialog->findChild<QPlainTextEdit *>(QStringLiteral("Lines"))->setPlainText("x");
        Press(dialog, "btCancel");
    });
    EXPECT_FALSE(InputLines(QStringLiteral("SQL"), text));
    EXPECT_EQ(text, QStringLiteral("select 1\nfrom t"));
}

// ---- address, file and picture rows, mini help ------------------------------------------------

/// A class with an address, an address list, file names and a picture.
class TRowSample : public TComponent {
    LV_CLASS(TRowSample)

public:
    explicit TRowSample(TComponent *owner) : TComponent(owner) {}
    QString Address;
    QString Report;
    QString Bus;
    TStrings *ToAddress() const { return m_to.get(); }
    // Copies the lines into the object's own list. The caller keeps its list, and a pointer got
    // earlier from the getter stays valid.
    void SetToAddress(TStrings *value) { m_to->Assign(*value); }
    TPicture *Logo() const { return m_logo.get(); }
    // Copies in the same way; a null picture empties the object's own, which the picture test uses
    // to start over.
    void SetLogo(TPicture *value) { m_logo->Assign(value); }

private:
    // Both objects are made with the sample and never replaced, so the getters do not return null.
    std::unique_ptr<TStringList> m_to = std::make_unique<TStringList>();
    std::unique_ptr<TPicture> m_logo = std::make_unique<TPicture>();
};

// The type names decide what the buttons of the rows do: picking an address, the commands for a
// file, or the same commands with a filter for bus files. The list and the picture need no name,
// as their classes tell enough.
LV_PUBLISHED(TRowSample, TComponent)
{
    c.Prop("Address", &Self::Address, &Self::Address).As("TEMailAddress");
    c.Prop("ToAddress", &Self::ToAddress, &Self::SetToAddress);
    c.Prop("Report", &Self::Report, &Self::Report).As("TFileName");
    c.Prop("Bus", &Self::Bus, &Self::Bus).As("TZqmFileName");
    c.Prop("Logo", &Self::Logo, &Self::SetLogo);
}

namespace {

// The address picker of the tests: answers the given address, or cancels when it is empty.
struct AddressPicker {
    explicit AddressPicker(const QString &answer)
    {
        saved = PickTextHook;
        PickTextHook = [this, answer](QString &text) {
            ++asked;
            // False means cancelled; the text is left as it came in.
            if (answer.isEmpty()) return false;
            text = answer;
            return true;
        };
    }
    ~AddressPicker() { PickTextHook = saved; }
    std::function<bool(QString &)> saved;
    int asked = 0;
};

// The picture dialog of the tests: accepts with a filled image, or cancels.
class TAnsweringPictureDialog : public IPictureDialog {
public:
    explicit TAnsweringPictureDialog(bool accept) : m_accept(accept) {}
    void SetBitmapMode() override {}
    void SetIconMode() override {}
    // Starts from a copy of the graphic passed in, so a cancelled dialog cannot have changed the
    // original.
    void SetPicture(TGraphic *graphic) override { m_picture.Assign(graphic); }
    TPicture *Picture() override { return &m_picture; }
    int ShowModal() override
    {
        // 2 stands for a cancelled and 1 for a committed dialog.
        if (!m_accept) return 2;
        // The width of 40 is the mark by which the tests recognise that this image has arrived in
        // the object.
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        m_picture.Bitmap()->SetImage(image);
        return 1;
    }

private:
    bool m_accept;
    TPicture m_picture;
};

// Gives the first row for a property path, or null. Rows without a proxy are skipped. Callers cast
// the result to a row class and check it once, as casting null gives null again. The row remains
// the form's.
TPropDef *RowOf(const TPropForm &form, const char *name)
{
    for (const auto &row : form.Rows())
        if (row->Proxy() && row->Proxy()->GetPath() == QLatin1String(name)) return row.get();
    return nullptr;
}

} // namespace

// Clicks the address button in turn with a cancelling picker, a deferred answer, an instant answer
// and no picker at all. A picked address is treated like typed text: it waits in the edit, marked
// as modified, until StoreAll or instant mode writes it.
TEST_F(PropForm, AnAddressRowTakesThePickedAddressPendingUntilTheFormStores)
{
    auto *sample = new TRowSample(&root);
    sample->Address = QStringLiteral("old@example.org");
    form.Instance = sample;
    auto *row = dynamic_cast<TStringControl *>(form.AddProperty(QStringLiteral("Address")));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->Button(), nullptr) << "an address row has its button";
    {
        // The block limits the life of the picker, so the hook is back in its former state before
        // the next one is installed.
        AddressPicker cancel{QString()};
        row->Button()->click();
        EXPECT_EQ(cancel.asked, 1);
        EXPECT_EQ(row->Edit()->text(), QStringLiteral("old@example.org"));
    }
    {
        AddressPicker picker{QStringLiteral("ann@example.org")};
        row->Button()->click();
        EXPECT_EQ(row->Edit()->text(), QStringLiteral("ann@example.org"));
        EXPECT_TRUE(row->Edit()->isModified());
        EXPECT_EQ(sample->Address, QStringLiteral("old@example.org")) << "deferred";
        form.StoreAll();
        EXPECT_EQ(sample->Address, QStringLiteral("ann@example.org"));
        form.Instant = true;
        // Replaces the hook of the picker while it is alive; its destructor still restores the one
        // from before the block.
        PickTextHook = [](QString &text) {
            text = QStringLiteral("bob@example.org");
            return true;
        };
        row->Button()->click();
        EXPECT_EQ(sample->Address, QStringLiteral("bob@example.org")) << "instant";
    }
    // Without a picker nothing happens.
    const auto saved = PickTextHook;
    PickTextHook = nullptr;
    row->Button()->click();
    EXPECT_EQ(row->Edit()->text(), QStringLiteral("bob@example.org"));
    PickTextHook = saved;
}

// In a list the picked address does not replace the text but becomes a further line: one line and
// one pick make two. With Instant on the object has both at once, and the memo shows them
// separated by a line feed.
TEST_F(PropForm, AnAddressListAppendsThePickedAddressAsALine)
{
    auto *sample = new TRowSample(&root);
    sample->ToAddress()->Add(QStringLiteral("a@example.org"));
    form.Instance = sample;
    form.Instant = true;
    auto *row = dynamic_cast<TMemoControl *>(form.AddProperty(QStringLiteral("ToAddress")));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->Button(), nullptr);
    // Lives to the end of the test, so the former hook is restored on an early exit too.
    AddressPicker picker{QStringLiteral("b@example.org")};
    row->Button()->click();
    ASSERT_EQ(sample->ToAddress()->Count(), 2);
    EXPECT_EQ(sample->ToAddress()->Strings(1), QStringLiteral("b@example.org"));
    EXPECT_EQ(row->Memo()->toPlainText(), QStringLiteral("a@example.org\nb@example.org"));
}

// Takes the file button through its menu: without a name, after a selection, after a copy and
// after an erase. The test triggers the menu's actions directly and never opens the menu.
TEST_F(PropForm, AFileRowOffersItsFileCommands)
{
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("report.txt"));
    {
        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("lines");
    }
    auto *sample = new TRowSample(&root);
    form.Instance = sample;
    auto *row = dynamic_cast<TStringControl *>(form.AddProperty(QStringLiteral("Report")));
    ASSERT_NE(row, nullptr);
    auto *button = dynamic_cast<TFileButton *>(row->Button());
    ASSERT_NE(button, nullptr);
    const auto item = [button](const char *name) {
        return button->Menu()->findChild<QAction *>(QLatin1String(name));
    };
    EXPECT_EQ(button->Filter(), QStringLiteral("Files (*.*)|*.*"));
    // Brings the enabled state of the entries up to date with the current name. The test calls it
    // before each look at them, since a state read without it could be out of date.
    button->UpdateItems();
    EXPECT_TRUE(item("Select")->isEnabled());
    EXPECT_FALSE(item("Open")->isEnabled()) << "no name yet";
    EXPECT_FALSE(item("SaveAs")->isEnabled());
    EXPECT_FALSE(item("Erase")->isEnabled());

    // Select: the open dialog's file becomes the pending value.
    WhenModal([&](QWidget *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        ASSERT_NE(files, nullptr);
        ChooseInFileDialog(files, report);
    });
    item("Select")->trigger();
    EXPECT_EQ(row->Edit()->text(), report);
    EXPECT_TRUE(sample->Report.isEmpty()) << "deferred";
    form.StoreAll();
    EXPECT_EQ(sample->Report, report);
    // The filter follows the extension of the current name: *.txt for report.txt, and *.* while
    // there was no name.
    EXPECT_EQ(button->Filter(), QStringLiteral("Files (*.txt)|*.txt"));
    button->UpdateItems();
    EXPECT_TRUE(item("Open")->isEnabled());
    EXPECT_TRUE(item("SaveAs")->isEnabled());
    EXPECT_TRUE(item("Erase")->isEnabled());

    // Save As copies the file and names the copy.
    const QString copy = dir.filePath(QStringLiteral("copy.txt"));
    WhenModal([&](QWidget *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        ASSERT_NE(files, nullptr);
        ChooseInFileDialog(files, copy);
    });
    // From here on the name of the copy and the erased name reach the object without StoreAll.
    form.Instant = true;
    item("SaveAs")->trigger();
    QFile copied(copy);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("lines"));
    EXPECT_EQ(sample->Report, copy);

    // Empties the name in both the row and the object.
    item("Erase")->trigger();
    EXPECT_TRUE(sample->Report.isEmpty());
    EXPECT_TRUE(row->Edit()->text().isEmpty());

    // A bus file row filters bus files; a row's extra is its filter.
    auto *bus = dynamic_cast<TStringControl *>(form.AddProperty(QStringLiteral("Bus")));
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(static_cast<TFileButton *>(bus->Button())->Filter(),
              QStringLiteral("Lumivane Files (*.zqm)|*.zqm"));
    // A text given with the row takes precedence over the filter that the property's type or
    // current name would lead to. The form accepts this second row for the same property.
    auto *own = dynamic_cast<TStringControl *>(form.AddProperty(
        QStringLiteral("Report"), false, QString(), QStringLiteral("Texts|*.txt")));
    EXPECT_EQ(static_cast<TFileButton *>(own->Button())->Filter(), QStringLiteral("Texts|*.txt"));
}

// The label shows the pending picture and Dirty says that the object does not have it yet. A
// cancel leaves both alone, an accepted dialog sets them, and the store clears Dirty. In instant
// mode the object is written at once and Dirty stays false.
TEST_F(PropForm, APictureRowEditsInThePictureDialogAndStoresWithTheForm)
{
    bool accept = false;
    // This fixture does not restore the service slots, so the test has to do it itself at its end.
    const auto saved = DialogServices().CreatePictureDialog;
    // The flag is captured by reference, so changing it below changes what the next dialog
    // answers. A new dialog is made for each opening.
    DialogServices().CreatePictureDialog = [&](TForm *) -> std::unique_ptr<IPictureDialog> {
        return std::make_unique<TAnsweringPictureDialog>(accept);
    };
    auto *sample = new TRowSample(&root);
    form.Instance = sample;
    EXPECT_EQ(RowClassFor(GetPropInfo(sample, QStringLiteral("Logo"))), ERowClass::Image);
    auto *row = dynamic_cast<TImageControl *>(form.AddProperty(QStringLiteral("Logo")));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->FixedWidth);
    EXPECT_EQ(row->ImageLabel()->size(), QSize(32, 32));
    EXPECT_TRUE(row->ImageLabel()->pixmap().isNull());

    row->Button()->click(); // cancelled
    EXPECT_FALSE(row->Dirty);
    accept = true;
    row->Button()->click();
    EXPECT_TRUE(row->Dirty);
    EXPECT_FALSE(row->ImageLabel()->pixmap().isNull());
    EXPECT_EQ(sample->Logo()->Width(), 0) << "deferred: the object waits for the form";
    form.StoreAll();
    EXPECT_FALSE(row->Dirty);
    EXPECT_EQ(sample->Logo()->Width(), 40);

    // Instant: stored at once; a reload shows the object's picture.
    sample->Logo()->Assign(nullptr);
    // The object was changed behind the row's back; the label shows that after a reload.
    row->Load();
    EXPECT_TRUE(row->ImageLabel()->pixmap().isNull());
    form.Instant = true;
    // A double click on the picture is a second way into the same dialog as the button.
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row->ImageLabel(), &twice);
    EXPECT_EQ(sample->Logo()->Width(), 40);
    EXPECT_FALSE(row->Dirty);
    DialogServices().CreatePictureDialog = saved;
}

// The flag of EncipherPassword chooses between two keys. With PasswordKey set, the run-time cipher
// differs from the built-in one and can be read back with the same flag, while the built-in cipher
// stays as it was. SetPassword stores with the run-time key.
TEST_F(InputDialogs, ThePasswordKeySettingKeysStoredPasswords)
{
    const QString builtIn = EncipherPassword(QStringLiteral("pw"), false);
    EXPECT_EQ(EncipherPassword(QStringLiteral("pw"), true), builtIn)
        << "without a setting the run-time key is the built-in one";
    // A setting of the whole process that the fixture does not restore. The checks of this test
    // let it run on after a failure, so the line at the end that puts it back is reached.
    const QString savedKey = PasswordKey;
    PasswordKey = QStringLiteral("installation key");
    const QString own = EncipherPassword(QStringLiteral("pw"), true);
    EXPECT_NE(own, builtIn);
    EXPECT_NE(own, QStringLiteral("pw"));
    EXPECT_EQ(DecipherPassword(own, true), QStringLiteral("pw"));
    EXPECT_EQ(EncipherPassword(QStringLiteral("pw"), false), builtIn)
        << "the built-in role keeps the built-in key";
    WhenModal([](QWidget *dialog) {
        Type(LineOf(dialog, "Value2"), QStringLiteral("pw"));
        Type(LineOf(dialog, "Value3"), QStringLiteral("pw"));
        Press(dialog, "btDoIt");
    });
    QString stored;
    EXPECT_TRUE(SetPassword(stored));
    EXPECT_EQ(stored, own);
    PasswordKey = savedKey;
}

// The row works on a cipher while the settings hold the plain password, so the page has to
// translate in both directions: it starts from "old" and must end with "n3w", not with its cipher.
TEST_F(InputDialogs, TheMailPagesPasswordRowKeepsThePasswordNotItsCipher)
{
    TMailSettings settings;
    settings.Host = QStringLiteral("mail.example");
    settings.Password = QStringLiteral("old");
    WhenModal([](QWidget *dialog) {
        auto *page = static_cast<TPropDialog *>(dialog);
        auto *row = dynamic_cast<TPwdControl *>(RowOf(*page->PropForm(), "Password"));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->Edit()->text(), QStringLiteral("*****"));
        // Armed inside the first callback because the change dialog opens on top of the mail page;
        // the call that opens it, RunDialog, comes right after.
        WhenModal([](QWidget *change) {
            Type(LineOf(change, "Value1"), QStringLiteral("old"));
            Type(LineOf(change, "Value2"), QStringLiteral("n3w"));
            Type(LineOf(change, "Value3"), QStringLiteral("n3w"));
            Press(change, "btDoIt");
        });
        row->RunDialog();
        // The changed password reaches the settings with the commit of the page, so this has to
        // follow the change.
        page->DoCommit();
    });
    ASSERT_TRUE(EditMailInfo(settings));
    EXPECT_EQ(settings.Password, QStringLiteral("n3w"));
    EXPECT_EQ(settings.Host, QStringLiteral("mail.example"));
    EXPECT_EQ(prompts->Records.back().Number, 50350);
}

// Changes on this page apply at once, so it has no commit, and closing it by cancel takes nothing
// back. The return value carries the box instead: true for a ticked one, even on cancel.
TEST_F(InputDialogs, TheFrameBarPageChangesAtOnceAndReturnsItsBoxAlsoWhenCancelled)
{
    TFrameBarSetup setup;
    QStringList rows;
    bool hadBox = false;
    // Arms the answer for the next page. The flag is captured by value, as it is a parameter and
    // gone when the page opens; the lists and counters belong to the test and are cleared for each
    // run.
    const auto answer = [&](bool tick) {
        WhenModal([&, tick](QWidget *dialog) {
            auto *page = static_cast<TPropDialog *>(dialog);
            rows.clear();
            hadBox = false;
            EXPECT_FALSE(page->Commit()->isVisible()) << "commit hidden";
            for (const auto &row : page->PropForm()->Rows()) {
                if (auto *box = dynamic_cast<TBoolPhantom *>(row.get())) {
                    hadBox = true;
                    if (tick) box->CheckBox()->click();
                } else if (row->Proxy()) {
                    rows << row->Proxy()->GetPath();
                }
            }
            auto *color = dynamic_cast<TColorControl *>(RowOf(*page->PropForm(), "Color"));
            ASSERT_NE(color, nullptr);
            // Setting the colour by code does not count as a choice by the user, so the change
            // event is called by hand to have the row store it.
            color->ColorButton()->SetColor(QColor(Qt::red));
            color->ColorButton()->OnChange();
            // Runs for both ticked answers of this test, and the second writes the same picture
            // file again.
            if (tick) SaveScreenshot(dialog->grab(), QStringLiteral("frame_bar_settings.png"));
            Press(dialog, "btCancel");
        });
    };
    answer(true);
    EXPECT_TRUE(EditFrameBar(QStringLiteral("Bar"), &setup, true)) << "the box counts on cancel";
    EXPECT_TRUE(hadBox);
    EXPECT_EQ(rows, QStringList({"ShowFocusRect", "Color", "Font", "UseColorScheme", "ActiveColor",
                                 "ActiveFontColor"}));
    // Checked after a cancel: the colour is in the settings all the same.
    EXPECT_EQ(setup.Color(), QColorToColor(QColor(Qt::red))) << "instant";
    answer(false);
    EXPECT_FALSE(EditFrameBar(QStringLiteral("Bar"), &setup, false));
    EXPECT_FALSE(hadBox);

    // A focus panel's View: a master panel offers the box, a plain one does not.
    TFocusPan pan;
    pan.setObjectName(QStringLiteral("DetailBar"));
    pan.SetKind(fpkDetail);
    // The panel works on the settings object it is given here, which is declared earlier and so
    // outlives it.
    pan.SetSetup(&setup);
    int both = 0;
    pan.OnApplyToBoth = [&](TFocusPan *) { ++both; };
    // A panel of the detail kind offers the box, and a ticked box calls OnApplyToBoth once. With
    // the default kind there is no box to tick, so the count stays at 1.
    answer(true);
    pan.EditView();
    EXPECT_TRUE(hadBox);
    EXPECT_EQ(both, 1);
    pan.SetKind(fpkDefault);
    answer(false);
    pan.EditView();
    EXPECT_FALSE(hadBox);
    EXPECT_EQ(both, 1);
}

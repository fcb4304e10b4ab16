// The record edit dialog over the demo bus: editing and inserting records, Apply, required
// fields, the close question, the navigator's final action, the value scan and a picture of
// the dialog.
#include "forms_fixture.h"

#include "lumivane/forms/db_editors.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/edit_dialog.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/settings/sounds.h"
#include "lumivane/tasks/lookup_tasks.h"
#include "lumivane/mainwin/sub_app_windows.h"
#include "lumivane/controls/labels_status.h"
#include "platform/desktop/keyboard_layouts.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/node_data.h"
#include "platform/engine/database.h"
#include "platform/rtl/datetime.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

#include <algorithm>
#include <vector>

namespace {

// Drives the dialog from inside WhenModal handlers and compares the dataset with the database
// file, so a value that was set but not posted is told apart from a stored one.
class EditDialogTest : public DemoBusFixture {
protected:
    // One test registers the sub-application hooks. They are cleared after every test, before the
    // bus is torn down, so that they do not carry over to the next one.
    void TearDown() override
    {
        ClearSubAppHooks();
        DemoBusFixture::TearDown();
    }
    // Editors are found by their object name, "Edit_" plus the field name. The result is null for
    // a field without such an editor; the Notes memo, for one, is named with another prefix.
    TBaseDbEdit *Editor(TEditDialog *dialog, const char *field)
    {
        return dialog->findChild<TBaseDbEdit *>(QStringLiteral("Edit_") + QLatin1String(field));
    }

    /// The value of a column of the customer with that number, read from the file itself.
    QString FileValue(const QString &column, int custNo)
    {
        auto conn = OpenSqlite();
        return conn ? conn(column, custNo) : QString();
    }

    // The returned function runs the sqlite3 command-line program, a separate process, so it sees
    // what has been written to the file and not what is pending in the dataset. The path is
    // captured by value and outlives this call. FileValue("City", 7) runs SELECT City FROM
    // customers WHERE CustNo = 7; trimming removes the line end, and no matching row gives an
    // empty string.
    std::function<QString(const QString &, int)> OpenSqlite()
    {
        const QString path = dir.path() + QStringLiteral("/business.sqlite");
        return [path](const QString &column, int custNo) {
            QProcess p;
            p.start(QStringLiteral("sqlite3"),
                    {path, QStringLiteral("SELECT %1 FROM customers WHERE CustNo = %2")
                               .arg(column)
                               .arg(custNo)});
            p.waitForFinished();
            return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        };
    }
};

} // namespace

// The plain way through an edit: type, press Do It, and find the value both in the dataset and in
// the file.
TEST_F(EditDialogTest, TypedTextAndDoItPostToTheFile)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    TDataSet *ds = node->DataSet();
    // Taken before the dialog opens, so the file is later asked about the very record that was
    // edited.
    const int custNo = ds->FieldByName(QStringLiteral("CustNo"))->AsInteger();
    QString title;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        title = dialog->windowTitle();
        TBaseDbEdit *city = Editor(dialog, "City");
        ASSERT_NE(city, nullptr);
        EXPECT_FALSE(city->isReadOnly());
        city->setFocus();
        // The old city is selected so that the typed text replaces it instead of being added to
        // it.
        city->selectAll();
        KeyClicks(city, QStringLiteral("Lumiville"));
        EXPECT_TRUE(dialog->actDoIt->isEnabled());
        // Do It posts and closes the dialog itself, so no reject follows and ExecuteEditDialog
        // returns true.
        dialog->actDoIt->trigger();
    });
    EXPECT_TRUE(ExecuteEditDialog(bus.get(), node, false));
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("City"))->AsString(), QStringLiteral("Lumiville"));
    EXPECT_EQ(FileValue(QStringLiteral("City"), custNo), QStringLiteral("Lumiville"));
    EXPECT_TRUE(title.startsWith(QStringLiteral("Customers - "))) << title.toStdString();
}

// Inserts a record and watches Do It go on when the required fields are filled, off when one is
// emptied and on again when it is refilled.
TEST_F(EditDialogTest, DoItIsOffUntilRequiredFieldsAreFilled)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    const int before = node->DataSet()->RecordCount();
    // The date is typed as the user writes dates.
    const QString since = DateToStr(43862); // 2020-02-01
    QStringList marks;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        TDutyForm *form = dialog->DutyForm();
        // Required fields are marked by a star in front of their label; the marked captions are
        // collected and checked after the dialog closes.
        for (TDFLabel *label : form->PageLayout().Labels())
            if (label->Caption().startsWith(QStringLiteral("* "))) marks << label->Caption();
        EXPECT_FALSE(dialog->actDoIt->isEnabled());
        const struct {
            const char *field;
            QString text;
        } values[] = {{"Company", QStringLiteral("Form Test Ltd")},
                      {"Country", QStringLiteral("DE")},
                      {"Since", since},
                      {"CreditLimit", QStringLiteral("1500")}};
        // Do It is checked before the first value and after the fourth. The company, country, date
        // and credit limit together are enough to enable it.
        for (const auto &v : values) {
            TBaseDbEdit *edit = Editor(dialog, v.field);
            ASSERT_NE(edit, nullptr) << v.field;
            edit->setFocus();
            KeyClicks(edit, v.text);
        }
        EXPECT_TRUE(dialog->actDoIt->isEnabled());
        Editor(dialog, "Company")->clear();
        EXPECT_FALSE(dialog->actDoIt->isEnabled()) << "emptied again";
        Editor(dialog, "Company")->setFocus();
        KeyClicks(Editor(dialog, "Company"), QStringLiteral("Form Test Ltd"));
        dialog->actDoIt->trigger();
    });
    EXPECT_TRUE(ExecuteEditDialog(bus.get(), node, true));
    EXPECT_EQ(node->DataSet()->RecordCount(), before + 1);
    // The number was not typed. It is read from the record the dataset stands on after the post,
    // which has to be the new one for the file checks to match.
    const int custNo = node->DataSet()->FieldByName(QStringLiteral("CustNo"))->AsInteger();
    EXPECT_EQ(FileValue(QStringLiteral("Since"), custNo), QStringLiteral("2020-02-01"));
    EXPECT_TRUE(marks.contains(QStringLiteral("* Company : "))) << marks.join('|').toStdString();
    EXPECT_EQ(FileValue(QStringLiteral("Company"), custNo), QStringLiteral("Form Test Ltd"));
}

// Closes the dialog twice with an unsaved edit: the first answer keeps it open with the input, the
// second drops the edit.
TEST_F(EditDialogTest, CloseQuestionCancelKeepsTheEditAndNoCancelsIt)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    TDataSet *ds = node->DataSet();
    const int custNo = ds->FieldByName(QStringLiteral("CustNo"))->AsInteger();
    const QString city = FileValue(QStringLiteral("City"), custNo);
    bool openAfterCancel = false;
    int stateAfterCancel = -1;
    QString textAfterCancel;
    // Answers are used up in the order of the prompts. The third button is Cancel and meets the
    // first close; No meets the second.
    prompts->Answers.push_back({kPromptThird});
    prompts->Answers.push_back({kPromptNo});
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        TBaseDbEdit *edit = Editor(dialog, "City");
        edit->setFocus();
        edit->selectAll();
        KeyClicks(edit, QStringLiteral("Nowhere"));
        // This call returns with the dialog still open, so the state and the text can be read
        // before the second reject ends it.
        dialog->reject();
        openAfterCancel = dialog->isVisible();
        stateAfterCancel = ds->State();
        textAfterCancel = Editor(dialog, "City")->text();
        dialog->reject();
    });
    EXPECT_FALSE(ExecuteEditDialog(bus.get(), node, false));
    // Exactly two prompts, both the close question: neither Cancel nor No leads to a further
    // message.
    EXPECT_EQ(prompts->Numbers(), (std::vector<int>{50354, 50354}));
    EXPECT_TRUE(openAfterCancel);
    EXPECT_EQ(stateAfterCancel, dsEdit);
    EXPECT_EQ(textAfterCancel, QStringLiteral("Nowhere"));
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(FileValue(QStringLiteral("City"), custNo), city) << "No leaves the file as it was";
}

// Answers Yes to the close question on a record that cannot be posted, to check that a failed post
// loses neither the dialog nor what was typed.
TEST_F(EditDialogTest, CloseQuestionYesWithAFailingPostKeepsTheDialogAndTheInput)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    TDataSet *ds = node->DataSet();
    const int before = ds->RecordCount();
    bool openAfterYes = false;
    int stateAfterYes = -1;
    QString textAfterYes;
    // Three prompts are expected in this order: the close question with Yes, the error of the
    // failed post, and the close question again with No, which lets the dialog go.
    prompts->Answers.push_back({kPromptYes});
    prompts->Answers.push_back({kPromptYes}); // the error box
    prompts->Answers.push_back({kPromptNo});
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        // Company is required by the table: the post fails.
        TBaseDbEdit *edit = Editor(dialog, "City");
        edit->setFocus();
        KeyClicks(edit, QStringLiteral("Halfway"));
        dialog->reject();
        openAfterYes = dialog->isVisible();
        stateAfterYes = ds->State();
        textAfterYes = Editor(dialog, "City")->text();
        dialog->reject();
    });
    EXPECT_FALSE(ExecuteEditDialog(bus.get(), node, true));
    // Further prompts are allowed, but the first two records have to exist before they are indexed
    // below.
    ASSERT_GE(prompts->Records.size(), 3u);
    EXPECT_EQ(prompts->Records[0].Number, 50354);
    EXPECT_NE(prompts->Records[1].Number, 50354) << "the post's error is shown";
    EXPECT_TRUE(openAfterYes);
    // After the failed post the dataset is still inserting, so the user can fill in what is
    // missing. The later No ends the insert and the record count is unchanged.
    EXPECT_EQ(stateAfterYes, dsInsert);
    EXPECT_EQ(textAfterYes, QStringLiteral("Halfway"));
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->RecordCount(), before);
}

// Here the failure comes earlier than the post: the editor's text cannot be turned into the
// field's value, and the first close must stop there.
TEST_F(EditDialogTest, CloseWithAValueTheEditorCannotStoreShowsWhyAndStaysOpen)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    TDataSet *ds = node->DataSet();
    const int custNo = ds->FieldByName(QStringLiteral("CustNo"))->AsInteger();
    const QString limit = FileValue(QStringLiteral("CreditLimit"), custNo);
    bool openAfterClose = false;
    size_t shownOnClose = 0;
    QString valueAfterClose;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        TBaseDbEdit *edit = Editor(dialog, "CreditLimit");
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        // A real key press comes first, so the editor goes through the same steps as with a typing
        // user before its text is swapped.
        KeyClicks(edit, QStringLiteral("1"));
        // No amount: the field refuses it when the close stores the editor's value.
        edit->setText(QStringLiteral("12 apples"));
        // Setting a line edit's text from code marks it as unmodified, so the flag is set by hand
        // to make the text count as input.
        edit->setModified(true);
        dialog->reject();
        openAfterClose = dialog->isVisible();
        // Counted between the two closes, so that the one prompt belongs to the first close and
        // not to the second.
        shownOnClose = prompts->Records.size();
        valueAfterClose = ds->FieldByName(QStringLiteral("CreditLimit"))->AsString();
        // The second close gets through and drops the edit, leaving the credit limit in the file
        // as it was.
        dialog->reject();
    });
    EXPECT_FALSE(ExecuteEditDialog(bus.get(), node, false));
    EXPECT_TRUE(openAfterClose) << "the dialog stays open on the refused value";
    ASSERT_EQ(shownOnClose, 1u) << "the refusal is shown";
    EXPECT_EQ(prompts->Records[0].Kind, 2) << "as an error";
    EXPECT_NE(valueAfterClose, QStringLiteral("12 apples"));
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(FileValue(QStringLiteral("CreditLimit"), custNo), limit);
}

// Apply is pressed twice in an insert and twice in an edit, because what it does next depends on
// the state and on the position in the dataset.
TEST_F(EditDialogTest, ApplyRepeats)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    TDataSet *ds = node->DataSet();
    const QString since = DateToStr(43862); // 2020-02-01
    const int before = ds->RecordCount();
    int stateAfterApply = -1;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        EXPECT_TRUE(dialog->actApply->isVisible());
        // Each round has to fill all four fields again, since Apply posts the record and starts an
        // empty one.
        for (const char *company : {"First Apply", "Second Apply"}) {
            const struct {
                const char *field;
                QString text;
            } values[] = {{"Company", QString::fromLatin1(company)},
                          {"Country", "DE"},
                          {"Since", since},
                          {"CreditLimit", "10"}};
            for (const auto &v : values) {
                Editor(dialog, v.field)->setFocus();
                KeyClicks(Editor(dialog, v.field), v.text);
            }
            dialog->actApply->trigger();
            stateAfterApply = ds->State();
        }
        // Two records are posted by now, and this drops the third insert, which is still
        // untouched. The count rises by 2 and the call returns false, because the dialog did not
        // end with a post.
        dialog->reject();
    });
    EXPECT_FALSE(ExecuteEditDialog(bus.get(), node, true));
    EXPECT_EQ(stateAfterApply, dsInsert) << "Apply after an insert starts another";
    EXPECT_EQ(ds->RecordCount(), before + 2);

    // Editing: Apply moves to the next record and edits it; on the last record it closes.
    ds->Last();
    ds->Prior();
    const int lastButOne = ds->RecNo();
    int recAfterFirst = -1;
    bool openAfterFirst = false;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        dialog->actApply->trigger();
        recAfterFirst = ds->RecNo();
        // Being open is not enough: the next record also has to be in edit state already, ready
        // for typing.
        openAfterFirst = dialog->isVisible() && ds->State() == dsEdit;
        dialog->actApply->trigger();
    });
    // True although Do It was not used: an Apply that closes the dialog counts as success, and no
    // reject is needed in the handler.
    EXPECT_TRUE(ExecuteEditDialog(bus.get(), node, false));
    EXPECT_EQ(recAfterFirst, lastButOne + 1);
    EXPECT_TRUE(openAfterFirst);
    EXPECT_EQ(ds->State(), dsBrowse);
}

// Compares two dialogs with fewer buttons: editing with the one-shot setting, and showing a record
// without editing it.
TEST_F(EditDialogTest, OneShotHidesApplyAndShowRecordShowsNoEditingButtons)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    EditDialogInfoOf(node, dsEdit)->SetRepetition(drpOneShot);
    bool applyVisible = true;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        applyVisible = dialog->findChild<QWidget *>(QStringLiteral("btnApply"))->isVisible();
        dialog->reject();
    });
    EXPECT_FALSE(ExecuteEditDialog(bus.get(), node, false));
    EXPECT_FALSE(applyVisible);

    QStringList shown;
    int state = -1;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        // Of the five buttons just the calculator is left when a record is shown, as it does not
        // change the record.
        for (const char *name : {"btnDoIt", "btnApply", "btnUndo", "btnView", "btnCalc"})
            if (dialog->findChild<QWidget *>(QString::fromLatin1(name))->isVisible())
                shown << QString::fromLatin1(name);
        state = node->DataSet()->State();
        dialog->reject();
    });
    EXPECT_FALSE(ShowRecordDialog(bus.get(), node));
    EXPECT_EQ(shown, QStringList{QStringLiteral("btnCalc")});
    EXPECT_EQ(state, dsBrowse);
    // Neither dialog had changes to lose, so closing them asked nothing.
    EXPECT_TRUE(prompts->Records.empty());
}

// Goes through the node's own edit request instead of calling ExecuteEditDialog, to check that the
// installed hooks connect the two.
TEST_F(EditDialogTest, BusEditRequestOpensTheDialog)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    InstallRecordDialogHooks(bus.get());
    bool opened = false;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        // Both parts matter: the dialog has to belong to the requesting node, and the record has
        // to be in edit state by the time it is shown.
        opened = dialog->Node() == node && node->DataSet()->State() == dsEdit;
        dialog->reject();
    });
    node->DoEdit(false);
    EXPECT_TRUE(opened);
    EXPECT_EQ(node->DataSet()->State(), dsBrowse);
}

namespace {

// Kept outside the player because the factory hands each player over and the test holds no pointer
// to it. The test clears the list before each half.
std::vector<QString> g_sounds;

// Plays nothing; notes the file it was asked to play and each stop.
class TNotingPlayer : public ISoundPlayer {
public:
    // Notes the bare file name, so that the checks do not depend on the temporary directory. The
    // order of the entries is the order of the calls.
    bool Play(const QString &path, bool, bool) override
    {
        g_sounds.push_back(QStringLiteral("play ") + QFileInfo(path).fileName());
        return true;
    }
    void Stop() override { g_sounds.push_back(QStringLiteral("stop")); }
};

} // namespace

// Shown, activated and closed: the node's dialog settings play and stop their sounds; a
// look-up that hosts the bus takes the events instead, with its own settings.
TEST_F(EditDialogTest, FormEventsPlayTheNodesSoundsOrGoToTheHostingLookUp)
{
    g_sounds.clear();
    SetSoundPlayerFactory([] { return std::make_unique<TNotingPlayer>(); });
    // The factory is global, so the guard resets it even when a failed ASSERT leaves the test
    // early.
    const auto restore = qScopeGuard([] { SetSoundPlayerFactory(nullptr); });
    for (const char *name : {"show.wav", "active.wav", "book.wav"}) {
        QFile file(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The files exist but hold no real sound; the noting player does not open them.
        file.write("RIFF");
    }
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    // The settings for dsBrowse are used because ShowRecordDialog leaves the dataset in browse
    // state.
    TFormSound *sound = EditDialogInfoOf(node, dsBrowse)->Sound();
    sound->OnShow()->SetURL(dir.filePath(QStringLiteral("show.wav")));
    sound->OnActivate()->SetURL(dir.filePath(QStringLiteral("active.wav")));
    sound->OnActivate()->SetLoop(true);
    // The activation is sent by hand, so the test does not depend on the window system giving the
    // dialog the focus.
    const auto activate = [](QWidget *dialog) {
        QEvent event(QEvent::WindowActivate);
        QApplication::sendEvent(dialog, &event);
    };
    std::vector<QString> whileShown;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        activate(dialog);
        // A copy taken before the close, so that whatever is noted later can be put down to
        // closing.
        whileShown = g_sounds;
        dialog->reject();
    });
    ShowRecordDialog(bus.get(), node);
    // A real activation may add entries of its own, so the first and the last entry are checked
    // and not the whole list.
    ASSERT_GE(whileShown.size(), 2u);
    EXPECT_EQ(whileShown.front(), QStringLiteral("play show.wav"));
    EXPECT_EQ(whileShown.back(), QStringLiteral("play active.wav"));
    // Closing stops the sound still playing.
    ASSERT_GT(g_sounds.size(), whileShown.size());
    EXPECT_EQ(g_sounds.back(), QStringLiteral("stop"));

    g_sounds.clear();
    auto *book = new THandbook(bus.get());
    book->SetName(QStringLiteral("HostingLookUp"));
    book->Dialog()->Sound()->OnShow()->SetURL(dir.filePath(QStringLiteral("book.wav")));
    bus->SetHostNode(book);
    // The host is removed before the fixture tears the bus down, also when an ASSERT ends the test
    // early.
    const auto unhost = qScopeGuard([&] { bus->SetHostNode(nullptr); });
    WhenModal<TEditDialog>([&](TEditDialog *dialog) { dialog->reject(); });
    // The node still has show.wav set from the first half, so its absence from the list shows that
    // the look-up took the event in its place.
    ShowRecordDialog(bus.get(), node);
    ASSERT_FALSE(g_sounds.empty());
    EXPECT_EQ(g_sounds.front(), QStringLiteral("play book.wav"));
    EXPECT_EQ(std::count(g_sounds.begin(), g_sounds.end(), QStringLiteral("play show.wav")), 0);
}

// The dialog as the running program shows it, with the pickers its start offers: the e-mail
// field has the address book's button.
TEST_F(EditDialogTest, ScreenshotOfADemoRecord)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    // Registered before the dialog is opened, because the e-mail editor gets its button from these
    // hooks. TearDown clears them.
    RegisterSubAppHooks();
    QImage picture;
    QString company;
    bool mailButton = false;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        // Lets pending layout and paint events run, so that the picture shows the finished dialog.
        QCoreApplication::processEvents();
        company = Editor(dialog, "Company")->text();
        auto *mail = dynamic_cast<TDbEditDlg *>(Editor(dialog, "Email"));
        // The cast gives null for an editor without a button, and the flag then stays false
        // instead of the test crashing.
        mailButton = mail && mail->Button()->isVisibleTo(dialog) &&
                     mail->Button()->text() == QStringLiteral("...");
        picture = dialog->grab().toImage();
        dialog->reject();
    });
    ExecuteEditDialog(bus.get(), node, false);
    ASSERT_FALSE(picture.isNull());
    EXPECT_FALSE(company.isEmpty()) << "the dialog shows the record";
    EXPECT_TRUE(mailButton) << "the e-mail editor offers the address book";
    EXPECT_GT(picture.width(), 300);
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("record_edit_dialog.png")));
}

// Reads the status bar for a focused field, checks where the bar and the labels lie, and opens the
// status menu with a right click, all in one showing of the dialog.
TEST_F(EditDialogTest, StatusBarShowsTheCurrentFieldBelowTheFormAndLabelsSitInTheirRows)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    QString keyboard, type, hint, expectedHint, copied;
    bool statusBelowForm = false, panelsFramed = false, menuOpened = false;
    QStringList strayLabels;
    int labels = 0;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        QCoreApplication::processEvents();
        TBaseDbEdit *city = Editor(dialog, "City");
        ASSERT_NE(city, nullptr);
        city->setFocus();
        // The status panels follow the focus, so the change is processed before they are read.
        QCoreApplication::processEvents();
        TStatusBox *status = dialog->StatusBar();
        keyboard = status->Panel(0)->text();
        type = status->Panel(1)->text().trimmed();
        hint = status->Panel(2)->text().trimmed();
        TFieldExt *ext = FieldExtOf(city->Field());
        // A field without a hint of its own shows its display label in the hint panel.
        expectedHint = ext->Hint().isEmpty() ? city->Field()->DisplayLabel() : ext->Hint();
        TDutyForm *form = dialog->DutyForm();
        statusBelowForm =
            status->isVisible() && status->geometry().top() >= form->geometry().bottom();
        panelsFramed = status->Panel(1)->frameShape() != QFrame::NoFrame &&
                       status->Panel(2)->frameShape() != QFrame::NoFrame;
        // Every label lies in its editor's row, on the form's page.
        for (TDFLabel *label : form->PageLayout().Labels()) {
            // Hidden labels are passed over and the others counted; the count is checked later, so
            // an empty layout cannot pass for a correct one.
            if (label->isHidden()) continue;
            ++labels;
            const QRect editor = label->Editor()->geometry();
            const QRect own = label->geometry();
            // A label is stray if it has another parent than the page or if its top is outside its
            // editor's height. With an editor from y 40 to 63, a label starting at 43 is in the
            // row and one starting at 64 is not.
            if (label->parentWidget() != form->Page() || own.top() < editor.top() ||
                own.top() > editor.bottom())
                strayLabels << label->Caption();
        }
        copied = dialog->StatusText();
        QPoint at = status->Panel(2)->rect().center();
        // The press is sent straight to the hint panel, with global coordinates mapped from the
        // same point, so no real mouse is involved.
        QMouseEvent press(QEvent::MouseButtonPress, at, status->Panel(2)->mapToGlobal(at),
                          Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(status->Panel(2), &press);
        auto *menu = dialog->findChild<QMenu *>(QStringLiteral("StatusMenu"));
        menuOpened = menu && menu->isVisible();
        // Closed before the dialog is rejected, so that no popup is left open over it.
        if (menu) menu->close();
        dialog->reject();
    });
    ExecuteEditDialog(bus.get(), node, false);
    // The current layout's language with several layouts; nothing with one.
    EXPECT_EQ(keyboard, HasSeveralLayouts() ? LayoutLangAbbr() : QString());
    EXPECT_FALSE(type.isEmpty()) << "the field's type";
    EXPECT_EQ(hint, expectedHint);
    EXPECT_EQ(copied, type + QLatin1Char(';') + hint);
    EXPECT_TRUE(statusBelowForm);
    EXPECT_TRUE(panelsFramed) << "the field panels read as parts of the status bar";
    EXPECT_GT(labels, 5);
    EXPECT_TRUE(strayLabels.isEmpty()) << strayLabels.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(menuOpened);
}

// Triggers the hint command once outside debug mode, where it has to do nothing, and once inside
// it, where the new hint has to appear everywhere at once.
TEST_F(EditDialogTest, HintCommandChangesTheFieldHintInDebugModeOnly)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    TFieldExt *ext = FieldExtOf(node->DataSet()->FieldByName(QStringLiteral("City")));
    ASSERT_NE(ext, nullptr);
    const QString before = ext->Hint();
    bool askedOutsideDebug = false;
    QString asked, panel, tip;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        QCoreApplication::processEvents();
        TBaseDbEdit *city = Editor(dialog, "City");
        ASSERT_NE(city, nullptr);
        city->setFocus();
        QCoreApplication::processEvents();
        QAction *hint = dialog->findChild<QAction *>(QStringLiteral("mi_Hint"));
        ASSERT_NE(hint, nullptr);
        // Outside debug mode nothing is asked.
        DebugMode = false;
        // Queued before the trigger. If an input did open, its modal loop would run this and close
        // it again; if none opens, processEvents below runs it and it finds nothing to note.
        QTimer::singleShot(0, [&] {
            auto *input = dynamic_cast<QDialog *>(QApplication::activeModalWidget());
            if (input && input->objectName() == QLatin1String("InputStringDlg")) {
                askedOutsideDebug = true;
                input->reject();
            }
        });
        hint->trigger();
        QCoreApplication::processEvents();
        DebugMode = true;
        // The one-line input over the edit dialog.
        auto *answerer = new QTimer(dialog);
        // The trigger below blocks while the input is open, so a timer running inside that modal
        // loop has to answer it. It looks every 10 milliseconds until the active modal widget is
        // the input.
        QObject::connect(answerer, &QTimer::timeout, [&asked, answerer] {
            auto *input = dynamic_cast<QDialog *>(QApplication::activeModalWidget());
            if (!input || input->objectName() != QLatin1String("InputStringDlg")) return;
            // Stopped before the input is accepted, so that it does not fire again and answer
            // twice.
            answerer->stop();
            asked = input->findChild<QLabel *>(QStringLiteral("Prompt"))->text();
            input->findChild<QLineEdit *>(QStringLiteral("Value"))
                ->setText(QStringLiteral("Town of delivery"));
            input->accept();
        });
        answerer->start(10);
        hint->trigger();
        DebugMode = false;
        // Panel and tool tip are read while the dialog is still open: the new hint has to reach
        // both without reopening it.
        panel = dialog->StatusBar()->Panel(2)->text().trimmed();
        tip = city->toolTip();
        dialog->reject();
    });
    ExecuteEditDialog(bus.get(), node, false);
    // The flag is global, so it is cleared once more after the dialog for the sake of the tests
    // that follow.
    DebugMode = false;
    EXPECT_FALSE(askedOutsideDebug);
    // Makes sure that the hint did not have the new text from the start, which would make the
    // later checks meaningless.
    EXPECT_NE(before, QStringLiteral("Town of delivery"));
    EXPECT_EQ(asked, node->DataSet()->FieldByName(QStringLiteral("City"))->DisplayLabel());
    EXPECT_EQ(ext->Hint(), QStringLiteral("Town of delivery"));
    EXPECT_EQ(panel, QStringLiteral("Town of delivery"));
    EXPECT_EQ(tip, QStringLiteral("Town of delivery"));
}

// Scan for Coincidence (F3) reports how many records share the current field's value; it is off
// on a BLOB field.
TEST_F(EditDialogTest, ScanForCoincidenceCountsTheRecordsSharingTheCurrentValue)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    TDataSet *ds = node->DataSet();
    ds->First();
    // Moves to the fifth record, so the scan has to use the current record and not simply the
    // first.
    ds->MoveBy(4);
    const QString city = ds->FieldByName(QStringLiteral("City"))->AsString();
    bool shown = false, onCity = false, onNotes = true;
    QKeySequence key;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        shown = dialog->actTest->isVisible();
        key = dialog->actTest->shortcut();
        TBaseDbEdit *editor = Editor(dialog, "City");
        ASSERT_NE(editor, nullptr);
        editor->setFocus();
        QCoreApplication::processEvents();
        onCity = dialog->actTest->isEnabled();
        // The result is shown through a prompt, which the fixture records. Its number and argument
        // are checked after the dialog closes.
        dialog->actTest->trigger();
        // The memo for the BLOB field has its own name prefix, so Editor would not find it.
        auto *notes = dialog->findChild<QWidget *>(QStringLiteral("Memo_Notes"));
        ASSERT_NE(notes, nullptr);
        notes->setFocus();
        QCoreApplication::processEvents();
        onNotes = dialog->actTest->isEnabled();
        dialog->reject();
    });
    ExecuteEditDialog(bus.get(), node, false);
    EXPECT_TRUE(shown);
    EXPECT_EQ(key, QKeySequence(Qt::Key_F3));
    EXPECT_TRUE(onCity);
    EXPECT_FALSE(onNotes) << "no scan on a BLOB field";
    QProcess count;
    // The expected number is counted by sqlite3 on the file itself, independently of the dataset
    // that the scan goes through.
    count.start(QStringLiteral("sqlite3"),
                {dir.path() + QStringLiteral("/business.sqlite"),
                 QStringLiteral("SELECT count(*) FROM customers WHERE City = '%1'").arg(city)});
    count.waitForFinished();
    const QString expected = QString::fromUtf8(count.readAllStandardOutput()).trimmed();
    // Empty output would mean that the count did not run, and there would be nothing to compare
    // with.
    ASSERT_FALSE(expected.isEmpty());
    // One prompt in all: the scan reported once, and closing the unchanged record asked nothing.
    ASSERT_EQ(prompts->Numbers(), std::vector<int>{50091});
    EXPECT_EQ(prompts->Records.back().Arguments.value(0), expected);
}

// The record form over the demo customers: label marks, which fields show in which state, the
// editor chosen for each kind of field, the navigator's Enter, completion of the automatic list.
#include "hosted_form_fixture.h"

#include "lumivane/forms/db_editors.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/field_controls.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/forms/list_pickers.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/nodes/node_data.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Hosts the form as a dialog by default. In that mode the editors survive a change of the editing
// state, while a page form rebuilds them, so tests about rebuilding switch the mode off first.
class DutyFormTest : public HostedFormFixture {
protected:
    void SetUp() override
    {
        HostedFormFixture::SetUp();
        // A fatal assertion in the base SetUp would return only from that function and this one
        // would still go on, hence the check of form.
        if (form) form->SetDialogHosted(true);
    }

    // Finds an editor by its object name. Null means that the field has no editor under the
    // "Edit_" prefix, which several tests expect: the memo is named "Memo_Notes", and a field left
    // out of the build has no widget.
    QWidget *EditorOf(const char *field) const
    {
        return form->findChild<QWidget *>(QStringLiteral("Edit_") + QLatin1String(field));
    }

    // Goes from the editor to its label, so the caption, marks and blanks included, comes back
    // exactly as shown. The result is empty when no label belongs to the editor.
    QString LabelOf(const char *field) const
    {
        for (TDFLabel *label : form->PageLayout().Labels())
            if (label->Editor() == EditorOf(field)) return label->Caption();
        return QString();
    }
};

} // namespace

TEST_F(DutyFormTest, LabelsMarkRequiredReadOnlyAndAutomaticFieldsWhileEditing)
{
    TDataSet *ds = node->DataSet();
    // Set before Bind so that the first build already sees it. Changes made after the build reach
    // the captions through UpdateLabelTexts, as done for City below.
    ds->FieldByName(QStringLiteral("Phone"))->SetReadOnly(true);
    node->FindFieldExtByName(QStringLiteral("Contact"))->SetAutoGenMode(agDefault);
    Bind(true);
    const struct {
        const char *field;
        const char *caption;
    } cases[] = {{"Company", "* Company : "},
                 {"City", " City : "},
                 {"Phone", "@ Phone : "},
                 {"Country", "* Country : "}};
    for (const auto &c : cases)
        EXPECT_EQ(LabelOf(c.field), QString::fromLatin1(c.caption)) << c.field;
    // A required field that is read-only now carries the read-only mark.
    ds->FieldByName(QStringLiteral("City"))->SetRequired(true);
    // An empty access set takes away the right to edit, which has a mark of its own: City gets "#"
    // where Phone, set read-only on the field, gets "@". Either one displaces the "*" of a
    // required field.
    node->FindFieldExtByName(QStringLiteral("City"))->Permission()->Edit()->SetAccess({});
    form->UpdateLabelTexts();
    EXPECT_EQ(LabelOf("City"), QStringLiteral("# City : "));
    ds->FieldByName(QStringLiteral("City"))->SetRequired(false);
}

TEST_F(DutyFormTest, BrowsingShowsOnlyTheBlankMarkAndPlainEditors)
{
    Bind(false);
    ASSERT_FALSE(form->PageLayout().Labels().isEmpty());
    auto *notes = form->findChild<TDFDBRichEdit *>(QStringLiteral("Memo_Notes"));
    ASSERT_NE(notes, nullptr) << "the memo has its own editor";
    EXPECT_TRUE(notes->isReadOnly());
    for (TDFLabel *label : form->PageLayout().Labels()) {
        // This holds for required fields too: Company, shown as "* Company : " while editing, has
        // a blank in place of the star here.
        EXPECT_TRUE(label->Caption().startsWith(QLatin1Char(' ')))
            << label->Caption().toStdString();
        // The memo is not a TDutyEdit, so it would fail the cast below; its read-only state was
        // checked above.
        if (label->Editor() == notes) continue;
        EXPECT_NE(dynamic_cast<TDutyEdit *>(label->Editor()), nullptr);
        EXPECT_TRUE(AsDbEdit(label->Editor())->isReadOnly());
    }
    EXPECT_FALSE(form->HasEditableFields() && form->IsEditing());
}

TEST_F(DutyFormTest, EditorChoiceByFieldKind)
{
    Bind(true);
    const struct {
        const char *field;
        const char *editor;
    } cases[] = {{"City", "TDbAutoList"},
                 {"Company", "TDbAutoList"},
                 {"CreditLimit", "TDutyEdit"},
                 {"Since", "TDbEditDlg"}};
    for (const auto &c : cases) {
        QWidget *editor = EditorOf(c.field);
        ASSERT_NE(editor, nullptr) << c.field;
        const QString name = QString::fromLatin1(c.editor);
        // The class is named as text so that a failure message can show it. A name without a
        // branch here matches nothing, so a new kind of editor in the table needs its own line.
        const bool matches = (name == "TDbAutoList" && dynamic_cast<TDbAutoList *>(editor)) ||
                             (name == "TDutyEdit" && dynamic_cast<TDutyEdit *>(editor)) ||
                             (name == "TDbEditDlg" && dynamic_cast<TDbEditDlg *>(editor));
        EXPECT_TRUE(matches) << c.field << " should get " << c.editor;
    }
    EXPECT_EQ(EditorOf("Notes"), nullptr);
}

TEST_F(DutyFormTest, PickListAndPasswordFields)
{
    auto *city = dynamic_cast<TPlainExt *>(node->FindFieldExtByName(QStringLiteral("City")));
    ASSERT_NE(city, nullptr);
    // Fixed strings take precedence over the automatic list that City gets otherwise. They must be
    // there before Bind, which chooses the class of the editor.
    city->Editor()->Strings()->SetText(QStringLiteral("Berlin\nBern\nOslo"));
    auto *phone = dynamic_cast<TStrExt *>(node->FindFieldExtByName(QStringLiteral("Phone")));
    ASSERT_NE(phone, nullptr);
    phone->SetDataKind(sdkPassword);
    const QString stored = node->DataSet()->FieldByName(QStringLiteral("Phone"))->AsString();
    Bind(true);
    auto *combo = dynamic_cast<TDbStrCombo *>(EditorOf("City"));
    ASSERT_NE(combo, nullptr) << "a pick list gives the pick-list combo";
    auto *secret = AsDbEdit(EditorOf("Phone"));
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
    EXPECT_EQ(secret->text(), stored) << "masked on screen, the value itself unchanged";

    // Typing a prefix completes it and selects the completed tail; deleting does not.
    combo->setFocus();
    combo->clear();
    // Both Berlin and Bern start with "be"; the first in list order wins. The typed letters keep
    // their case, so the text becomes "berlin" and not "Berlin".
    KeyClicks(combo, QStringLiteral("be"));
    EXPECT_EQ(combo->text(), QStringLiteral("berlin"));
    EXPECT_EQ(combo->selectedText(), QStringLiteral("rlin"));
    // Backspace removes just the selected "rlin". If deleting completed the text as well, the tail
    // would return at once and the user could not shorten the entry.
    KeyClick(combo, Qt::Key_Backspace);
    EXPECT_EQ(combo->text(), QStringLiteral("be"));

    // A double click steps through the items.
    combo->SetTextProgrammatic(QStringLiteral("Bern"));
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(combo, &dbl);
    EXPECT_EQ(combo->text(), QStringLiteral("Oslo"));
    // Oslo is the last item, so the next step wraps round to the first: Bern, Oslo, Berlin.
    QApplication::sendEvent(combo, &dbl);
    EXPECT_EQ(combo->text(), QStringLiteral("Berlin"));
}

TEST_F(DutyFormTest, ReadOnlyPickerChoosesByTyping)
{
    auto *city = dynamic_cast<TPlainExt *>(node->FindFieldExtByName(QStringLiteral("City")));
    city->Editor()->Strings()->SetText(QStringLiteral("Berlin\nBern\nOslo"));
    // Without manual input the line edit is read-only, and typed letters only pick among the
    // items.
    city->Editor()->SetManualInput(false);
    Bind(true);
    auto *combo = dynamic_cast<TDbStrCombo *>(EditorOf("City"));
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(combo->isReadOnly());
    combo->setFocus();
    combo->SetTextProgrammatic(QString());
    KeyClicks(combo, QStringLiteral("o"));
    EXPECT_EQ(combo->text(), QStringLiteral("Oslo"));
    // The start of the selection tells how much was typed: at 1, "o" is the typed prefix and "slo"
    // the completed rest. The next letter extends that prefix, so "x" looks for "ox", finds
    // nothing and leaves text as it was.
    EXPECT_EQ(combo->selectionStart(), 1);
    EXPECT_EQ(combo->selectedText(), QStringLiteral("slo"));
    KeyClicks(combo, QStringLiteral("x"));
    EXPECT_EQ(combo->text(), QStringLiteral("Oslo")) << "no value starts with \"ox\"";
    // Moving the cursor drops the selection, so Backspace acts at position 1, with a single letter
    // before it.
    combo->setCursorPosition(1);
    KeyClick(combo, Qt::Key_Backspace);
    EXPECT_TRUE(combo->text().isEmpty()) << "Backspace at position 1 clears";
}

TEST_F(DutyFormTest, DropDownOpensUpwardsNearTheScreenBottom)
{
    auto *city = dynamic_cast<TPlainExt *>(node->FindFieldExtByName(QStringLiteral("City")));
    city->Editor()->Strings()->SetText(QStringLiteral("Berlin\nBern\nOslo"));
    Bind(true);
    auto *combo = dynamic_cast<TDbStrCombo *>(EditorOf("City"));
    ASSERT_NE(combo, nullptr);
    const QRect screen = combo->screen()->geometry();
    // At the top of the screen there is room for the list below the combo.
    host.move(0, 0);
    QCoreApplication::processEvents();
    const QRect below = combo->DropDownBounds();
    // The one pixel taken off lets the list overlap the bottom edge of the combo.
    EXPECT_GE(below.top(), combo->mapToGlobal(QPoint(0, 0)).y() + combo->height() - 1);
    // Leaves five pixels under the combo, too few for the list. With a screen bottom of 1079, the
    // combo 300 down in the host and 24 high, the host goes to 750 and the combo covers 1050 to
    // 1073.
    host.move(0, screen.bottom() - combo->mapTo(&host, QPoint(0, 0)).y() - combo->height() - 5);
    QCoreApplication::processEvents();
    const QRect above = combo->DropDownBounds();
    EXPECT_LE(above.bottom(), combo->mapToGlobal(QPoint(0, 0)).y())
        << "opens upwards " << above.y() << " " << above.height() << " "
        << combo->mapToGlobal(QPoint(0, 0)).y() << " " << screen.bottom() << " " << host.y();
    // The host still stands near the bottom, so this really opens the list in its upward position.
    // Escape goes to the list, not to the combo.
    combo->ButtonAction();
    EXPECT_TRUE(combo->IsDropped()) << combo->List()->isVisible() << combo->List()->geometry().y();
    KeyClick(combo->List(), Qt::Key_Escape);
    EXPECT_FALSE(combo->IsDropped());
}

TEST_F(DutyFormTest, AutomaticListQueriesOnFirstNeedOnly)
{
    Bind(true);
    auto *list = dynamic_cast<TDbAutoList *>(EditorOf("City"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Query(), nullptr) << "building the form opens no query";
    // The first call for the values is what runs the query; until then Query() is null.
    const QStringList values = list->Values();
    EXPECT_GT(values.size(), 3);
    // A set drops duplicates, so equal sizes mean that no value occurs twice.
    EXPECT_EQ(values.size(), QSet<QString>(values.begin(), values.end()).size()) << "distinct";
    EXPECT_TRUE(prompts->Records.empty());
}

TEST_F(DutyFormTest, ALookUpListReadsTheColumnWhileTheRecordIsEdited)
{
    Bind(true);
    TDataSet *ds = node->DataSet();
    ASSERT_EQ(ds->State(), dsEdit);
    // Kept to prove at the end that reading the list did not move the data set off the edited
    // record.
    const QByteArray before = ds->GetBookmark();
    // A value that exists only in the edit buffer: it must not turn up in the list, nor may
    // reading the list lose it.
    Field("City")->SetAsString(QStringLiteral("Unposted Town"));
    // Made by hand because the form itself gives City an automatic list. FieldSetup comes last,
    // once the source and the field name are set.
    auto *list = new TDbLookupList(form, form->Page());
    list->SetDataSource(form->OwnSource());
    list->SetDataField(QStringLiteral("City"));
    list->FieldSetup();
    const QStringList values = list->Values();
    EXPECT_GT(values.size(), 3) << "the stored cities, read beside the edited record";
    EXPECT_EQ(values.size(), QSet<QString>(values.begin(), values.end()).size()) << "distinct";
    EXPECT_FALSE(values.contains(QStringLiteral("Unposted Town"))) << "only stored values";
    EXPECT_EQ(ds->State(), dsEdit) << "the edit goes on";
    EXPECT_EQ(Field("City")->AsString(), QStringLiteral("Unposted Town"));
    EXPECT_EQ(ds->CompareBookmarks(before, ds->GetBookmark()), 0) << "on the same record";
    delete list;
}

TEST_F(DutyFormTest, FailingAutomaticListAsksAndYesGivesAPlainEditor)
{
    // Over the best-customers query the distinct query of the order count keeps the query's
    // ORDER BY on a column it no longer selects: the database refuses it.
    TDataNode *best = OpenNode("BestCustomers");
    ASSERT_NE(best, nullptr);
    TDataSource bestSource;
    bestSource.SetDataSet(best->DataSet());
    form->SetDataSource(&bestSource);
    auto *list = new TDbAutoList(form, form->Page());
    list->SetDataSource(form->OwnSource());
    list->SetDataField(QStringLiteral("Orders"));
    list->FieldSetup();
    // Queued beforehand because the question is asked inside Values(), which needs the answer
    // before it can return.
    prompts->Answers.push_back({kPromptYes});
    EXPECT_TRUE(list->Values().isEmpty());
    ASSERT_EQ(prompts->Numbers(), std::vector<int>{50070});
    EXPECT_EQ(prompts->Records[0].Arguments.value(0), QStringLiteral("Orders"));
    EXPECT_TRUE(list->ButtonPanel()->isHidden());
    // A second call stays empty without another prompt, so the failed query is not put to the user
    // again each time the list is needed.
    EXPECT_TRUE(list->Values().isEmpty());
    EXPECT_EQ(prompts->Records.size(), 1u) << "asked once";
    auto *plain = dynamic_cast<TPlainExt *>(best->FindFieldExtByName(QStringLiteral("Orders")));
    ASSERT_NE(plain, nullptr);
    // The answer is kept in the node's field extension and not in the list, so it outlasts the
    // list deleted below.
    EXPECT_EQ(plain->Editor()->Kind(), fekSimple);
    EXPECT_EQ(plain->GetEditKind(), 0) << "the next build gives a plain editor";
    delete list;
    // bestSource is a local of this test, so the form has to let go of it before it is destroyed.
    form->SetDataSource(nullptr);
}

TEST_F(DutyFormTest, EditShowFiltersFields)
{
    TDataSet *ds = node->DataSet();
    ds->FieldByName(QStringLiteral("Phone"))->SetReadOnly(true);
    // With neither esReadOnly nor esReqOnly in the set, read-only Phone hides while the optional,
    // writable City stays.
    node->Data()->SetEditShow(TEditShows{esRobot});
    Bind(true);
    EXPECT_TRUE(EditorOf("Phone")->isHidden()) << "read-only fields hide without esReadOnly";
    EXPECT_FALSE(EditorOf("City")->isHidden());
    // Works on the form already built, with no new Bind. Company is required and stays; City is
    // not and hides.
    form->SetEditShow(esReqOnly, true);
    EXPECT_TRUE(EditorOf("City")->isHidden());
    EXPECT_FALSE(EditorOf("Company")->isHidden());
    EXPECT_TRUE(form->ShowsRequiredOnly());
    // Taken off first, since City would otherwise stay hidden as an optional field whatever
    // esReadOnly says.
    form->SetEditShow(esReqOnly, false);
    form->SetEditShow(esReadOnly, true);
    EXPECT_FALSE(EditorOf("Phone")->isHidden());
    EXPECT_FALSE(EditorOf("City")->isHidden());
}

TEST_F(DutyFormTest, EnterStepsByTheNavigatorAndPostsTheFinalAction)
{
    TFormNavigator *navigator = FormSetupOf(node)->EditNavigator();
    // With fmNone Enter goes to the previous editable field; the final action is due when there is
    // no field left to step to.
    navigator->SetMotion(fmNone);
    navigator->SetFinalAction(faApply);
    // Plain editors: the list pickers' own Enter opens their lists.
    for (TFieldExt *ext : node->FieldExts())
        if (auto *plain = dynamic_cast<TPlainExt *>(ext)) plain->Editor()->SetKind(fekSimple);
    // Three fields are enough for two editable neighbours and keep the order short.
    form->SetFieldNames(
        {QStringLiteral("Company"), QStringLiteral("Contact"), QStringLiteral("City")});
    Bind(true);
    // The first editable field has none before it: Enter asks the host to apply.
    QWidget *first = nullptr;
    QWidget *second = nullptr;
    // Takes the first two editors, in label order, that can be modified and are visible, since
    // Enter steps between such fields.
    for (TDFLabel *label : form->PageLayout().Labels()) {
        TFieldExt *ext = form->FieldExtOfControl(label->Editor());
        if (!ext || !ext->CanModify() || label->Editor()->isHidden()) continue;
        (first ? second : first) = label->Editor();
        if (second) break;
    }
    ASSERT_TRUE(first && second);
    // Starts on the second field so that one Enter has somewhere to go back to and the next one,
    // on the first field, has not.
    second->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(form->CurrentEditor(), second);
    KeyClick(second, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(form->CurrentEditor(), second) << "Enter with Shift does not step";
    KeyClick(second, Qt::Key_Return);
    EXPECT_EQ(form->CurrentEditor(), first) << "fmNone steps back";
    KeyClick(first, Qt::Key_Return);
    QCoreApplication::processEvents();
    // Compares the whole list, so the step from second to first must not have sent a command, and
    // the last Enter must have sent exactly one.
    EXPECT_EQ(host.Commands, std::vector<int>{kFormCmdApply});
}

TEST_F(DutyFormTest, EditingStateChangeRebuildsAPageFormButNotADialogForm)
{
    // Undoes the fixture's default for the first half of the test.
    form->SetDialogHosted(false);
    Bind(false);
    form->SetViewOnly(false);
    QWidget *before = EditorOf("City");
    node->StartEdit();
    EXPECT_NE(EditorOf("City"), before) << "a page form rebuilds";
    // The rebuild also changes the class: browsing gives City a plain TDutyEdit, editing the
    // automatic list.
    EXPECT_NE(dynamic_cast<TDbAutoList *>(EditorOf("City")), nullptr);
    node->CancelEdits();
    form->SetDialogHosted(true);
    // Read afresh, because the earlier pointer belongs to editors that have since been replaced.
    before = EditorOf("City");
    node->StartEdit();
    EXPECT_EQ(EditorOf("City"), before) << "a dialog form keeps its editors";
}

TEST_F(DutyFormTest, CalculatedFieldsShowOnlyWhileBrowsing)
{
    // The demo keeps the customers' fields persistent; a calculated one goes after them.
    TDataSet *ds = node->DataSet();
    ASSERT_FALSE(node->UsesDefaultFields());
    node->Close();
    TField *calc = TField::CreateForType(ftString, node);
    calc->SetFieldName(QStringLiteral("Shout"));
    calc->SetSize(40);
    calc->SetCalculated(true);
    calc->SetDataSet(ds);
    // Derives the value from Company on the same record, which gives the test a text it can work
    // out for itself.
    ds->OnCalcFields = [](TDataSet *set) {
        set->FieldByName(QStringLiteral("Shout"))
            ->SetAsString(set->FieldByName(QStringLiteral("Company"))->AsString().toUpper());
    };
    // The new field needs its extension too; it is made while the node is still closed.
    node->CreateMissingFieldExts();
    node->Open();
    ASSERT_TRUE(node->IsOpen());
    source->SetDataSet(ds);

    // Only a page form rebuilds on StartEdit; a dialog form would keep its editors, the one for
    // Shout among them.
    form->SetDialogHosted(false);
    Bind(false);
    form->SetViewOnly(false);
    ASSERT_NE(EditorOf("Shout"), nullptr) << "browsing shows the calculated field";
    EXPECT_EQ(AsDbEdit(EditorOf("Shout"))->text(),
              ds->FieldByName(QStringLiteral("Company"))->AsString().toUpper());
    node->StartEdit();
    // Null and not merely hidden: the rebuilt form has no editor for the field at all.
    EXPECT_EQ(EditorOf("Shout"), nullptr) << "editing leaves it out";
    EXPECT_NE(EditorOf("Company"), nullptr);
    node->CancelEdits();
    EXPECT_NE(EditorOf("Shout"), nullptr) << "and browsing shows it again";
}

// A field the data set cannot write (a look-up) is only shown while editing, with the
// read-only mark, though it was never set read-only itself.
TEST_F(DutyFormTest, FieldsTheDataSetCannotWriteAreShownReadOnlyWhileEditing)
{
    TDataNode *countries = OpenNode("Countries");
    ASSERT_NE(countries, nullptr);
    TDataSet *ds = node->DataSet();
    node->Close();
    TField *lookup = TField::CreateForType(ftString, node);
    lookup->SetFieldName(QStringLiteral("CountryName"));
    lookup->SetSize(40);
    lookup->SetFieldKind(fkLookup);
    lookup->SetLookupDataSet(countries->DataSet());
    // The customer's Country is matched against Code in the countries, and the Name found there
    // becomes the field's value.
    lookup->SetKeyFields(QStringLiteral("Country"));
    lookup->SetLookupKeyFields(QStringLiteral("Code"));
    lookup->SetLookupResultField(QStringLiteral("Name"));
    lookup->SetDataSet(ds);
    node->CreateMissingFieldExts();
    node->Open();
    ASSERT_TRUE(node->IsOpen());
    source->SetDataSet(ds);
    // Makes sure that the "@" mark and the read-only editor below come from the kind of field and
    // not from its own flag.
    ASSERT_FALSE(lookup->ReadOnly());

    Bind(true);
    ASSERT_NE(Editor("CountryName"), nullptr);
    ASSERT_NE(Editor("City"), nullptr);
    EXPECT_TRUE(Editor("CountryName")->isReadOnly());
    EXPECT_FALSE(Editor("City")->isReadOnly());
    EXPECT_EQ(LabelOf("CountryName"), QStringLiteral("@ CountryName : "));
    EXPECT_EQ(LabelOf("City"), QStringLiteral(" City : "));
}

TEST_F(DutyFormTest, PasswordPickerAsksTwiceAndTakesOnlyAnAgreeingPassword)
{
    auto *phone = dynamic_cast<TStrExt *>(node->FindFieldExtByName(QStringLiteral("Phone")));
    ASSERT_NE(phone, nullptr);
    phone->SetDataKind(sdkPassword);
    const QString stored = node->DataSet()->FieldByName(QStringLiteral("Phone"))->AsString();
    Bind(true);
    auto *secret = dynamic_cast<TDbEditDlg *>(EditorOf("Phone"));
    ASSERT_NE(secret, nullptr);
    EXPECT_TRUE(secret->Button()->isVisibleTo(secret)) << "a password has its picker";

    // Cancel leaves the text alone.
    WhenModal<QDialog>([](QDialog *dialog) { dialog->reject(); });
    secret->ButtonAction();
    EXPECT_EQ(secret->text(), stored);

    // Each starts with the value that fails its check, so a handler that never ran cannot pass
    // unnoticed.
    bool okWhileDiffering = true, okWhenAgreeing = false;
    WhenModal<QDialog>([&](QDialog *dialog) {
        auto *first = dialog->findChild<QLineEdit *>(QStringLiteral("edPassword"));
        auto *second = dialog->findChild<QLineEdit *>(QStringLiteral("edConfirm"));
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        ASSERT_TRUE(first && second && buttons);
        EXPECT_EQ(first->echoMode(), QLineEdit::Password);
        EXPECT_EQ(second->echoMode(), QLineEdit::Password);
        QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
        first->setText(QStringLiteral("s3cret"));
        second->setText(QStringLiteral("s3cre"));
        // Read between the two changes, while the dialog is open, to show that OK follows the text
        // as it is typed: "s3cre" against "s3cret" keeps it disabled.
        okWhileDiffering = ok->isEnabled();
        second->setText(QStringLiteral("s3cret"));
        okWhenAgreeing = ok->isEnabled();
        ok->click();
    });
    secret->ButtonAction();
    EXPECT_FALSE(okWhileDiffering);
    EXPECT_TRUE(okWhenAgreeing);
    EXPECT_EQ(secret->text(), QStringLiteral("s3cret"));
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
    // Ending the edit carries the text from the editor to the field, which must hold the password
    // itself and not its mask.
    node->EndEdit(true);
    EXPECT_EQ(node->DataSet()->FieldByName(QStringLiteral("Phone"))->AsString(),
              QStringLiteral("s3cret"));
}

// Fields filtered out of the form leave no gap: in each arrangement the visible editors follow
// one another as if the hidden ones were not there.
TEST_F(DutyFormTest, HiddenEditorsTakeNoSpace)
{
    Bind(true);
    // Hides optional fields such as City, which lie between the required ones and would leave
    // gaps.
    form->SetEditShow(esReqOnly, true);
    ASSERT_TRUE(EditorOf("City")->isHidden());
    const TPageLayout &layout = form->PageLayout();
    for (TFormLayout kind : {flVLLeft, flVLUp}) {
        form->SetFormLayout(kind);
        QCoreApplication::processEvents();
        // The y at which the next visible row should start. Hidden editors are skipped without
        // advancing it, so space kept for one shows up as a mismatch at the next visible editor.
        int next = layout.Margin(true);
        int shown = 0;
        for (TDFLabel *label : layout.Labels()) {
            QWidget *editor = label->Editor();
            if (!editor || editor->isHidden()) continue;
            ++shown;
            const int labelHeight = label->isHidden() ? 0 : label->height();
            if (kind == flVLLeft) {
                EXPECT_EQ(editor->y(), next) << label->Caption().toStdString();
                // Label and editor share a row here, so the taller one counts. With a margin of 8,
                // a gap of 4, a label of 16 and an editor of 24, the next row starts at 8 + 4 + 24
                // = 36.
                next += layout.VertGap() + std::max(labelHeight, editor->height());
            } else {
                EXPECT_EQ(label->y(), next) << label->Caption().toStdString();
                EXPECT_EQ(editor->y(), next + labelHeight + layout.VertGap());
                // The label stands above its editor, with one gap between them and one after. With
                // the same sizes the editor is at 28 and ends at 52, and the next label is at 56.
                next += 2 * layout.VertGap() + labelHeight + editor->height();
            }
        }
        // Without this the loop would also pass if every editor were hidden.
        EXPECT_GE(shown, 2) << "the required fields stay";
    }
}

// The bulk field correction dialog over the demo bus: which fields and methods it offers, how
// its pages write into the correction methods, its grid, its substitution files and who owns
// the corrector when it closes.
#include "forms_fixture.h"

#include "lumivane/controls/image_module.h"
#include "lumivane/designer/field_view.h"
#include "lumivane/forms/corr_dialog.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/model/data/data_corrector.h"
#include "lumivane/model/fields/field_ext.h"
#include "platform/rtl/strings.h"
#include "tests/screenshots.h"

#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QToolButton>

namespace {

// A catalogue of string methods: a group line without translation and its methods below.
const char kStringCatalogue[] = "Text\n-TStrTrim\n-TStrUpperCase\nNumbers\n-TAutoIncFill\n"
                                "TCSReplace\nTFillNull";

class CorrDialogTest : public DemoBusFixture {
protected:
    void SetUp() override
    {
        DemoBusFixture::SetUp();
        // A catalogue line counts as a method when its key has a translation here. "Text" and
        // "Numbers" get none, which makes them groups.
        for (const auto &[key, caption] : {std::pair{"TStrTrim", "Trim"},
                                           {"TStrUpperCase", "Upper case"},
                                           {"TAutoIncFill", "Number the rows"},
                                           {"TCSReplace", "Replace pairs"},
                                           {"TFillNull", "Fill"}})
            GetDictionary()->Add(QString::fromLatin1(key), QString::fromLatin1(caption));
        node = OpenNode("Customers");
        ASSERT_NE(node, nullptr);
        // The tests put their own catalogue reader into this global hook, so the previous one is
        // kept for TearDown.
        savedMemo = ConfigMemoHook;
    }
    void TearDown() override
    {
        TCorrDlg::ChooseFieldHook() = nullptr;
        ConfigMemoHook = savedMemo;
        DemoBusFixture::TearDown();
    }

    TField *Field(const char *name)
    {
        return node->DataSet()->FieldByName(QString::fromLatin1(name));
    }

    TDataNode *node = nullptr;
    std::function<QString(const QString &, const QString &)> savedMemo;
};

// Lists the class names in script order, so a comparison covers both which methods are there and
// their sequence.
QStringList ScriptClasses(TFieldCorrector *corrector)
{
    QStringList names;
    for (int i = 0; i < corrector->Script()->Count(); ++i)
        names << corrector->Script()->Method(i)->ClassName();
    return names;
}

} // namespace

TEST_F(CorrDialogTest, OkAndTheFieldButtonsWaitForAField)
{
    TCorrDlg dialog(nullptr);
    // Passing no corrector makes the dialog create one, which CreatedHere reports. Without a field
    // there is nothing to correct, so the buttons stay off and the notebook shows its default
    // page.
    dialog.Setup(node, nullptr, nullptr);
    EXPECT_TRUE(dialog.CreatedHere());
    EXPECT_EQ(dialog.Corrector()->DataSet(), node->DataSet());
    EXPECT_FALSE(dialog.DoItButton()->isEnabled());
    EXPECT_FALSE(dialog.DelFieldButton()->isEnabled());
    EXPECT_FALSE(dialog.AddMethodButton()->isEnabled());
    EXPECT_FALSE(dialog.DelMethodButton()->isEnabled());
    EXPECT_EQ(dialog.Notebook()->currentWidget()->objectName(), QStringLiteral("Def"));

    // The current field comes in with a corrector of its own.
    TCorrDlg second(nullptr);
    second.Setup(node, nullptr, Field("Company"));
    ASSERT_EQ(second.Corrector()->Count(), 1);
    EXPECT_EQ(second.Corrector()->Corrector(0)->DataField(), QStringLiteral("Company"));
    EXPECT_EQ(second.FieldList()->SelectedField(), Field("Company"));
    EXPECT_TRUE(second.DoItButton()->isEnabled());
    EXPECT_TRUE(second.AddMethodButton()->isEnabled());
}

TEST_F(CorrDialogTest, MarkedRowsForceTheEntireScope)
{
    TDataCorrector corrector;
    corrector.SetTraversal(trFromCursor);
    corrector.SetDirection(dirBackward);
    {
        // The block ends the first dialog before the second opens. The corrector belongs to the
        // test and carries its settings over.
        TCorrDlg dialog(nullptr);
        dialog.Setup(node, &corrector, nullptr);
        EXPECT_TRUE(dialog.OriginItem(trFromCursor)->isEnabled());
        EXPECT_TRUE(dialog.OriginItem(trFromCursor)->isChecked());
        EXPECT_TRUE(dialog.DirectionItem(dirBackward)->isChecked());
        // A click writes straight into the corrector, without waiting for OK.
        dialog.DirectionItem(dirForward)->click();
        EXPECT_EQ(corrector.Direction(), dirForward);
    }
    node->MarkCurrent(true);
    ASSERT_TRUE(node->HasSelectedRows());
    TCorrDlg dialog(nullptr);
    // Setup itself changes the corrector. With marked rows, starting from the cursor is not
    // offered, so the traversal kept from the first dialog becomes the entire scope.
    dialog.Setup(node, &corrector, nullptr);
    EXPECT_FALSE(dialog.OriginItem(trFromCursor)->isEnabled());
    EXPECT_TRUE(dialog.OriginItem(trEntireScope)->isChecked());
    EXPECT_EQ(corrector.Traversal(), trEntireScope);
}

TEST_F(CorrDialogTest, AFieldFromTheChooserGetsACorrectorAndLeavesTheChoice)
{
    QList<TField *> offeredWithout;
    // Takes the place of the field chooser. It receives the fields already in the list, so that a
    // chooser can leave them out of its offer.
    TCorrDlg::ChooseFieldHook() = [&](TDataNode *, const QList<TField *> &listed) {
        offeredWithout = listed;
        return Field("City");
    };
    TCorrDlg dialog(nullptr);
    dialog.Setup(node, nullptr, Field("Company"));
    dialog.AddFieldButton()->click();
    EXPECT_EQ(offeredWithout, QList<TField *>{Field("Company")});
    ASSERT_EQ(dialog.Corrector()->Count(), 2);
    ASSERT_NE(dialog.Corrector()->FindCorrector(QStringLiteral("City")), nullptr);
    // The new field becomes the selected one, and the Delete below therefore removes City, not
    // Company.
    EXPECT_EQ(dialog.FieldList()->SelectedField(), Field("City"));
    EXPECT_EQ(dialog.FieldList()->Count(), 2);
    // Each item shows its type glyph.
    EXPECT_FALSE(dialog.FieldList()->Item(1)->icon(0).isNull());

    // The same field again adds nothing; deleting takes its corrector along.
    dialog.AddFieldOf(Field("City"));
    EXPECT_EQ(dialog.Corrector()->Count(), 2);
    dialog.DelFieldButton()->click();
    EXPECT_EQ(dialog.Corrector()->FindCorrector(QStringLiteral("City")), nullptr);
    EXPECT_EQ(dialog.FieldList()->Count(), 1);
    // After the deletion the selection falls back to the field that is left.
    EXPECT_EQ(dialog.FieldList()->SelectedField(), Field("Company"));
}

TEST_F(CorrDialogTest, TheCatalogueOffersMethodsAndKeepsUntranslatedLinesAsGroups)
{
    TMethodList list;
    // A leading dash puts a line below the last line without one. Of the seven lines, three are
    // children, which leaves Text, Numbers, TCSReplace and TFillNull at the top.
    list.LoadCatalogue(QString::fromLatin1(kStringCatalogue));
    ASSERT_EQ(list.topLevelItemCount(), 4);
    QTreeWidgetItem *group = list.topLevelItem(0);
    EXPECT_EQ(group->text(0), QStringLiteral("Text"));
    // An empty key is how callers tell a group from a method.
    EXPECT_TRUE(TMethodList::MethodKey(group).isEmpty());
    ASSERT_EQ(group->childCount(), 2);
    EXPECT_EQ(group->child(1)->text(0), QStringLiteral("Upper case"));
    EXPECT_EQ(TMethodList::MethodKey(group->child(1)), QStringLiteral("TStrUpperCase"));
    EXPECT_TRUE(group->isExpanded());
    EXPECT_EQ(TMethodList::MethodKey(list.topLevelItem(2)), QStringLiteral("TCSReplace"));

    // Choosing: a group does not close the chooser, Enter on a method does.
    bool groupRefused = false;
    // The steps are registered first, because ChooseMethod returns only after the chooser has
    // closed.
    WhenModal<TMethodDlg>([&](TMethodDlg *chooser) {
        TMethodList *tree = chooser->MethodList();
        // The item is the group Numbers. ChooseItem answers false, and the chooser stays open for
        // the Enter that follows.
        groupRefused = !chooser->ChooseItem(tree->topLevelItem(1));
        tree->setCurrentItem(tree->topLevelItem(1)->child(0));
        KeyClick(tree, Qt::Key_Return);
    });
    QString key, caption;
    ASSERT_TRUE(ChooseMethod(QString::fromLatin1(kStringCatalogue), key, caption));
    EXPECT_TRUE(groupRefused);
    EXPECT_EQ(key, QStringLiteral("TAutoIncFill"));
    EXPECT_EQ(caption, QStringLiteral("Number the rows"));

    WhenModal<TMethodDlg>(
        [](TMethodDlg *chooser) { KeyClick(chooser->MethodList(), Qt::Key_Escape); });
    EXPECT_FALSE(ChooseMethod(QString::fromLatin1(kStringCatalogue), key, caption));
}

TEST_F(CorrDialogTest, AddingAMethodReadsTheCatalogueOfTheFieldKind)
{
    QString askedKey, askedPath;
    // The dialog asks this hook for the catalogue text. The key names the kind of field and the
    // path includes the interface language.
    ConfigMemoHook = [&](const QString &key, const QString &path) {
        askedKey = key;
        askedPath = path;
        return QString::fromLatin1(kStringCatalogue);
    };
    TCorrDlg dialog(nullptr);
    dialog.Setup(node, nullptr, Field("Company"));
    // Item 3 at the top is TFillNull, which has no dash and a translation, so it can be chosen
    // without opening a group.
    WhenModal<TMethodDlg>(
        [](TMethodDlg *chooser) { chooser->ChooseItem(chooser->MethodList()->topLevelItem(3)); });
    dialog.AddMethodButton()->click();
    EXPECT_EQ(askedKey, QStringLiteral("TStringField"));
    EXPECT_EQ(askedPath,
              QStringLiteral("Resources,") + UILanguage() + QStringLiteral(",TDataCorrector"));
    TFieldCorrector *corrector = dialog.Corrector()->FindCorrector(QStringLiteral("Company"));
    EXPECT_EQ(ScriptClasses(corrector), QStringList{QStringLiteral("TFillNull")});
    EXPECT_EQ(dialog.Ops()->Item(0)->text(0), QStringLiteral("Fill"));
    // The notebook follows the selected method, so adding one brings up the page with its
    // settings.
    EXPECT_EQ(dialog.Notebook()->currentWidget()->objectName(), QStringLiteral("Fill"));
    EXPECT_TRUE(dialog.DelMethodButton()->isEnabled());

    // The field kinds of the catalogue.
    const std::pair<const char *, const char *> kinds[] = {{"Company", "TStringField"},
                                                           {"CustNo", "TNumericField"},
                                                           {"CreditLimit", "TNumericField"},
                                                           {"Since", "TDateField"},
                                                           {"Notes", ""}};
    for (const auto &[name, kind] : kinds)
        EXPECT_EQ(TCorrDlg::FieldKindKey(Field(name)), QString::fromLatin1(kind)) << name;
}

TEST_F(CorrDialogTest, PagesStoreBackIntoTheirMethods)
{
    TCorrDlg dialog(nullptr);
    dialog.Setup(node, nullptr, Field("Company"));
    // A new method is selected at once, so its page is showing when the call returns. The cast
    // checks which class was made for the key.
    auto *number = dynamic_cast<TAutoIncFill *>(dialog.AddMethodOf("TAutoIncFill", "Number"));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(dialog.StartEdit()->text(), QStringLiteral("1"));
    EXPECT_EQ(dialog.IncValEdit()->text(), QStringLiteral("1"));
    // This changes only the edits. The method gets the numbers when its page is left or the dialog
    // finishes.
    dialog.StartEdit()->setText(QStringLiteral("40"));
    dialog.IncValEdit()->setText(QStringLiteral("5"));
    auto *replace = dynamic_cast<TStrReplace *>(dialog.AddMethodOf("TCSReplace", "Pairs"));
    ASSERT_NE(replace, nullptr);
    // Leaving the page stored it.
    EXPECT_EQ(number->StartValue(), 40);
    EXPECT_EQ(number->Step(), 5);
    EXPECT_EQ(dialog.Notebook()->currentWidget()->objectName(), QStringLiteral("Subst"));
    // The column comes first and the row second. Column 0 holds the row number, 1 the value to
    // find and 2 its substitute.
    dialog.SGrid()->SetCell(1, 0, QStringLiteral("Ltd"));
    dialog.SGrid()->SetCell(2, 0, QStringLiteral("Limited"));
    // Adding the third method leaves the substitution page, which writes the grid into the replace
    // method as "Ltd=Limited".
    auto *fill = dynamic_cast<TFillMethod *>(dialog.AddMethodOf("TFillNull", "Fill empty"));
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(replace->Substs()->Text().trimmed(), QStringLiteral("Ltd=Limited"));
    dialog.RepNullEdit()->setText(QStringLiteral("n/a"));

    // Back to the numbering: pasted text that is no number becomes 0 and 1.
    dialog.Ops()->SetItemIndex(0);
    EXPECT_EQ(fill->Value(), QStringLiteral("n/a"));
    // setText does not go through the keyboard filter, so text that is no number can still get
    // into the edits.
    dialog.StartEdit()->setText(QStringLiteral("x"));
    dialog.IncValEdit()->setText(QStringLiteral("x"));
    // Finish has to store the page that is showing, since no other page change does it.
    dialog.Finish(true);
    EXPECT_EQ(number->StartValue(), 0);
    EXPECT_EQ(number->Step(), 1);
}

TEST_F(CorrDialogTest, StartAndStepTakeDigitsOnly)
{
    TCorrDlg dialog(nullptr);
    dialog.Setup(node, nullptr, Field("Company"));
    dialog.AddMethodOf("TAutoIncFill", "Number");
    QLineEdit *start = dialog.StartEdit();
    start->clear();
    // Only the digits get through, so the seven keys leave "123". A minus sign is dropped as well.
    KeyClicks(start, QStringLiteral("1a-2 3."));
    EXPECT_EQ(start->text(), QStringLiteral("123"));
    // Editing keys are not digits either, but the filter has to let them pass.
    KeyClick(start, Qt::Key_Backspace);
    EXPECT_EQ(start->text(), QStringLiteral("12"));
    dialog.IncValEdit()->clear();
    KeyClicks(dialog.IncValEdit(), QStringLiteral("+7e"));
    EXPECT_EQ(dialog.IncValEdit()->text(), QStringLiteral("7"));
}

TEST_F(CorrDialogTest, ReorderingTheMethodsReordersTheScript)
{
    TCorrDlg dialog(nullptr);
    dialog.Setup(node, nullptr, Field("Company"));
    dialog.AddMethodOf("TStrTrim", "Trim");
    dialog.AddMethodOf("TStrUpperCase", "Upper");
    dialog.AddMethodOf("TShrinkSpaces", "Shrink");
    TFieldCorrector *corrector = dialog.Corrector()->Corrector(0);
    dialog.Ops()->SetItemIndex(0);
    // Trim moves from index 0 to 2 and the other two move up by one. The script has to follow the
    // list, since its order is the order of the methods.
    dialog.Ops()->MoveSelectionTo(2);
    EXPECT_EQ(ScriptClasses(corrector),
              (QStringList{"TStrUpperCase", "TShrinkSpaces", "TStrTrim"}));
    // Deleting the selected method frees it from the script.
    dialog.Ops()->SetItemIndex(1);
    dialog.DelMethodButton()->click();
    EXPECT_EQ(ScriptClasses(corrector), (QStringList{"TStrUpperCase", "TStrTrim"}));
    // Emptying the list empties the script too, and with no method selected the notebook returns
    // to its default page.
    dialog.ClearList(dialog.Ops());
    EXPECT_TRUE(ScriptClasses(corrector).isEmpty());
    EXPECT_EQ(dialog.Notebook()->currentWidget()->objectName(), QStringLiteral("Def"));
}

TEST_F(CorrDialogTest, TheGridAppendsBelowAFilledRowAndDropsAnEmptyOne)
{
    TSubstGrid grid;
    grid.resize(400, 200);
    // The grid is shown because the last part of the test looks for the cell editor through the
    // focus.
    grid.show();
    int added = 0;
    grid.OnAddRow = [&](TStrGrid *) { ++added; };
    ASSERT_EQ(grid.rowCount(), 1);
    // setCurrentCell takes the row before the column, the reverse of SetCell and Cell. Here it is
    // row 0, column 1.
    grid.setCurrentCell(0, 1);
    KeyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(grid.rowCount(), 1) << "an empty last row gets no follower";
    // A value in one of the two text columns is enough for the row to count as filled.
    grid.SetCell(1, 0, QStringLiteral("a"));
    KeyClick(&grid, Qt::Key_Down);
    ASSERT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(grid.currentRow(), 1);
    EXPECT_EQ(grid.Cell(0, 1), QStringLiteral("2"));
    // Going back up leaves the new empty row behind: it goes.
    KeyClick(&grid, Qt::Key_Up);
    EXPECT_EQ(grid.rowCount(), 1);
    // A refused row is not added.
    grid.AddRowQuery = [](TStrGrid *, int, int, bool &allow) { allow = false; };
    KeyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(grid.rowCount(), 1);
    grid.AddRowQuery = nullptr;
    KeyClick(&grid, Qt::Key_Down);
    grid.SetCell(1, 1, QStringLiteral("b"));
    // Ctrl+Delete deletes the current row; the numbers follow.
    grid.setCurrentCell(0, 1);
    KeyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(grid.Cell(1, 0), QStringLiteral("b"));
    EXPECT_EQ(grid.Cell(0, 0), QStringLiteral("1"));

    // Text typed into the last row's editor counts: Down appends below it.
    grid.setCurrentCell(0, 2);
    grid.edit(grid.currentIndex());
    auto *editor = qobject_cast<QLineEdit *>(grid.focusWidget());
    ASSERT_NE(editor, nullptr) << "the cell's editor is open";
    // Empties the stored cell, so the row is filled only by the text still in the open editor.
    // Down has to commit that text before it decides whether a row may follow.
    grid.SetCell(1, 0, QString());
    editor->setText(QStringLiteral("c"));
    KeyClick(&grid, Qt::Key_Down);
    ASSERT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.Cell(2, 0), QStringLiteral("c"));
    EXPECT_EQ(grid.currentRow(), 1);
}

TEST_F(CorrDialogTest, SubstitutionFilesSaveAndOpenTheirSection)
{
    TCorrDlg dialog(nullptr);
    dialog.Setup(node, nullptr, Field("Company"));
    dialog.AddMethodOf("TCSReplace", "Pairs");
    TStringList pairs;
    // The third line has no value before the equals sign and gets no row, so two rows remain.
    pairs.SetText(QStringLiteral("GmbH=Ltd\nInc=Ltd\n=ignored"));
    dialog.SGrid()->SetSubsts(pairs);
    EXPECT_EQ(dialog.SGrid()->rowCount(), 2);
    const QString file = dir.filePath(QStringLiteral("pairs.sub"));
    dialog.SaveSubstFile(file);
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(saved.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("[TStrReplace]"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("GmbH=Ltd")));
    EXPECT_TRUE(text.contains(QStringLiteral("Inc=Ltd")));

    // A value twice: both rows take the first line's substitute.
    QFile twice(dir.filePath(QStringLiteral("twice.sub")));
    ASSERT_TRUE(twice.open(QIODevice::WriteOnly));
    // Only the lines below [TStrReplace] count, so "x=y" is left out. The substitute is looked up
    // by its value, and the first "AG" answers for both rows.
    twice.write("[Other]\nx=y\n[TStrReplace]\nAG=one\nAG=two\n");
    twice.close();
    dialog.OpenSubstFile(twice.fileName());
    ASSERT_EQ(dialog.SGrid()->rowCount(), 2);
    EXPECT_EQ(dialog.SGrid()->Cell(2, 0), QStringLiteral("one"));
    EXPECT_EQ(dialog.SGrid()->Cell(2, 1), QStringLiteral("one"));
    // Opening a file replaces the rows. The saved pairs are back, and nothing of "AG" is left.
    dialog.OpenSubstFile(file);
    EXPECT_EQ(dialog.SGrid()->Cell(1, 1), QStringLiteral("Inc"));
}

TEST_F(CorrDialogTest, CancelDropsAMadeCorrectorAndOkHandsItOver)
{
    // Null asks the dialog to make a corrector, and the same variable receives it after OK.
    TDataCorrector *made = nullptr;
    WhenModal<TCorrDlg>([](TCorrDlg *dialog) {
        dialog->AddMethodOf("TStrTrim", "Trim");
        KeyClick(dialog, Qt::Key_Escape);
        // Escape may already have closed the dialog. If not, it is closed here so that the modal
        // loop ends.
        if (dialog->isVisible()) dialog->close();
    });
    // The corrector made for this dialog is discarded with it, and the caller's pointer stays
    // null.
    EXPECT_FALSE(EditCorrection(QStringLiteral("Replace"), node, made, Field("Company")));
    EXPECT_EQ(made, nullptr);

    WhenModal<TCorrDlg>([](TCorrDlg *dialog) {
        EXPECT_EQ(dialog->Caption(), QStringLiteral("Replace"));
        dialog->AddMethodOf("TStrTrim", "Trim");
        dialog->DoItButton()->click();
    });
    ASSERT_TRUE(EditCorrection(QStringLiteral("Replace"), node, made, Field("Company")));
    ASSERT_NE(made, nullptr);
    // After OK the caller owns the corrector, so it is taken over here and freed at the end of the
    // test.
    std::unique_ptr<TDataCorrector> owned(made);
    EXPECT_EQ(ScriptClasses(made->Corrector(0)), QStringList{QStringLiteral("TStrTrim")});

    // A corrector passed in keeps what was done before the cancel.
    WhenModal<TCorrDlg>([](TCorrDlg *dialog) {
        dialog->AddMethodOf("TStrUpperCase", "Upper");
        dialog->close();
    });
    // The parameter is both input and output, so a second pointer is passed and compared
    // afterwards.
    TDataCorrector *passed = made;
    // With no field given, the dialog works on the Company corrector already there. Its changes go
    // straight into the passed object, so a cancel answers false but does not undo them.
    EXPECT_FALSE(EditCorrection(QStringLiteral("Replace"), node, passed, nullptr));
    EXPECT_EQ(passed, made);
    EXPECT_EQ(ScriptClasses(made->Corrector(0)), (QStringList{"TStrTrim", "TStrUpperCase"}));
}

TEST_F(CorrDialogTest, Screenshot)
{
    // The image module the program holds gives the buttons their glyphs.
    TZQ zq(nullptr);
    TZQ *savedZQ = ZQ;
    ZQ = &zq;
    // Locals are destroyed in reverse order. The dialog goes first, then the global is put back,
    // and only then is the image module destroyed, so the global does not point to a dead object.
    auto restore = qScopeGuard([&] { ZQ = savedZQ; });
    TCorrDlg::ChooseFieldHook() = [&](TDataNode *, const QList<TField *> &) {
        return Field("City");
    };
    TCorrDlg dialog(nullptr);
    dialog.SetCaption(QStringLiteral("Replace"));
    dialog.Setup(node, nullptr, Field("Company"));
    dialog.AddMethodOf("TStrTrim", "Trim");
    dialog.AddMethodOf("TCSReplace", "Replace pairs");
    TStringList pairs;
    pairs.SetText(QStringLiteral("GmbH=Ltd\nInc.=Ltd\nCo.=Company"));
    dialog.SGrid()->SetSubsts(pairs);
    dialog.AddFieldButton()->click();
    // Adding City selected it. Going back to Company brings its two methods into the list, and
    // item 1 there is the replace method with the filled grid.
    dialog.FieldList()->SetItemIndex(0);
    dialog.Ops()->SetItemIndex(1);
    dialog.resize(600, 440);
    dialog.show();
    // Lets the layout and painting finish before the picture is taken.
    QApplication::processEvents();
    EXPECT_EQ(dialog.Notebook()->currentWidget()->objectName(), QStringLiteral("Subst"));
    EXPECT_FALSE(dialog.DoItButton()->icon().isNull());
    EXPECT_FALSE(dialog.AddFieldButton()->icon().isNull());
    const QImage picture = dialog.grab().toImage();
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("corr_dialog.png")));
}

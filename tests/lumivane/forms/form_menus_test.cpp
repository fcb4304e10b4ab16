// The record form's context menus and printing over the demo customers: the items follow the
// form's state and the control clicked, record patterns become the defaults of new records,
// alignment stretches the editors and takes it back, and the record prints into a PDF file.
// The host puts a submenu and commands of its own into the form menu.
#include "hosted_form_fixture.h"

#include "lumivane/forms/db_editors.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/form_menus.h"
#include "lumivane/model/fields/field_ext.h"
#include "platform/db/fields.h"
#include "platform/gui/actions.h"
#include "platform/gui/menus.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QPrinter>
#include <QPrinterInfo>
#include <QVBoxLayout>

namespace {

// Drives the record form through the actions of its menus, against the node, form and prompts that
// the fixture shares with each test. A test binds the form for browsing or editing, calls the
// Prepare method of the menu it needs, then reads the items' state or triggers them and checks the
// result in the editors, fields, clipboard or prompts. Item state is only read after a Prepare
// call, because that is when it is brought in line with the form. Tests that need both modes
// unbind the form before binding it again.
class FormMenusTest : public HostedFormFixture {
protected:
    /// The edit dialog's form does not rebuild when the editing state changes.
    void Bind(bool editing)
    {
        // Set before the base class binds, so the form already knows its hosting mode when it
        // receives the record. The flag follows the argument both ways, so a test that binds for
        // editing after browsing gets the right mode each time.
        form->SetDialogHosted(editing);
        HostedFormFixture::Bind(editing);
    }
    QAction *Item(const char *name) const { return form->Menus()->Item(QString::fromLatin1(name)); }
};

} // namespace

TEST_F(FormMenusTest, RecordListsAsLinesAndPrintsIntoAPdfFile)
{
    node->StartEdit();
    // A hundred characters are enough to force shortening in the list: the expected line keeps 61
    // of them and adds three dots, 64 in all.
    Field("Notes")->SetAsString(QString(100, QLatin1Char('n')));
    Bind(false);
    QStringList lines;
    form->ListRecord(lines);
    EXPECT_TRUE(lines.contains(QStringLiteral("\tCompany = ") + Field("Company")->DisplayText()));
    EXPECT_TRUE(lines.contains(QStringLiteral("\tNotes = ") + QString(61, QLatin1Char('n')) +
                               QStringLiteral("...")))
        << lines.join(QLatin1Char('|')).toStdString();
    // The listed fields only, in their order.
    form->SetFieldNames({QStringLiteral("City"), QStringLiteral("Company")});
    // Emptied so that the exact comparison below sees the second listing alone. City is named
    // before Company to show that the given order counts.
    lines.clear();
    form->ListRecord(lines);
    EXPECT_EQ(lines,
              QStringList({QStringLiteral("\tCity = ") + Field("City")->DisplayText(),
                           QStringLiteral("\tCompany = ") + Field("Company")->DisplayText()}));
    // The two-field choice is dropped again so that it does not carry over into the printing
    // below.
    form->SetFieldNames({});

    const QString file = dir.path() + QStringLiteral("/record.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    form->Menus()->PrepareFormMenu();
    EXPECT_TRUE(Item("mi_Print")->isEnabled());
    form->PrintRecord(&printer);
    QFile pdf(file);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // Pages are counted by their type entry in the raw PDF. The character after "/Page" must be a
    // line end, a slash or a space, which keeps the "/Pages" node of the page tree out of the
    // count.
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") +
                  bytes.count("/Type /Page/") + bytes.count("/Type /Page "),
              1)
        << "one page for one record";
    EXPECT_TRUE(prompts->Records.empty());
}

TEST_F(FormMenusTest, PrintingWithoutAnyPrinterSaysSo)
{
    // The outcome depends on the machine: only without an installed printer does the call with no
    // printer argument have to end in the message.
    if (!QPrinterInfo::availablePrinterNames().isEmpty()) GTEST_SKIP() << "a printer is installed";
    Bind(false);
    form->PrintRecord();
    EXPECT_EQ(prompts->Numbers(), std::vector<int>{50016});
}

TEST_F(FormMenusTest, EditorMenuFollowsTheStateAndTheControl)
{
    Bind(false);
    TBaseDbEdit *company = Editor("Company");
    ASSERT_NE(company, nullptr);
    company->setFocus();
    QCoreApplication::processEvents();
    // Any selection that came with the focus is removed, since the Copy check below relies on
    // there being none.
    company->deselect();
    form->Menus()->PrepareEditorMenu(company);
    EXPECT_FALSE(Item("mi_Undo")->isVisible()) << "nothing to undo while browsing";
    EXPECT_FALSE(Item("mi_Cut")->isEnabled());
    EXPECT_FALSE(Item("mi_Copy")->isEnabled()) << "no selection";
    EXPECT_TRUE(Item("mi_SelectAll")->isEnabled());
    Item("mi_SelectAll")->trigger();
    // Selecting text does not by itself show in the item checks, so the menu is prepared again.
    // Copy now follows the selection, while Cut also needs an editable record.
    form->Menus()->PrepareEditorMenu(company);
    EXPECT_TRUE(Item("mi_Copy")->isEnabled());
    EXPECT_FALSE(Item("mi_Cut")->isEnabled()) << "a browsed record cannot change";
    Item("mi_Copy")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), company->text());
    form->Unbind();

    // Editing: typed text can be undone through the menu.
    Bind(true);
    TBaseDbEdit *city = Editor("City");
    ASSERT_NE(city, nullptr);
    // Read before typing, because it is the value that both Undo and the later Cut are measured
    // against.
    const QString stored = Field("City")->AsString();
    city->setFocus();
    QCoreApplication::processEvents();
    // With everything selected the typed word replaces the stored city instead of being added to
    // it, and one Undo brings the whole value back.
    city->selectAll();
    KeyClicks(city, QStringLiteral("Elsewhere"));
    form->Menus()->PrepareEditorMenu(city);
    EXPECT_TRUE(Item("mi_Undo")->isVisible());
    EXPECT_TRUE(Item("mi_Undo")->isEnabled());
    Item("mi_Undo")->trigger();
    EXPECT_EQ(city->text(), stored);
    city->selectAll();
    form->Menus()->PrepareEditorMenu(city);
    EXPECT_TRUE(Item("mi_Cut")->isEnabled());
    Item("mi_Cut")->trigger();
    EXPECT_TRUE(city->text().isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), stored);

    // The label menu copies the field's label.
    form->Menus()->PrepareLabelMenu(nullptr);
    ASSERT_TRUE(Item("mi_CopyLabel")->isEnabled());
    Item("mi_CopyLabel")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), Field("City")->DisplayLabel());
}

TEST_F(FormMenusTest, PatternBecomesTheDefaultsOfNewRecordsUntilErased)
{
    Bind(true);
    const QString city = Field("City")->AsString();
    // An empty city would make the test pointless, as a new record with the pattern could not be
    // told from one without it.
    ASSERT_FALSE(city.isEmpty());
    form->Menus()->PrepareFormMenu();
    ASSERT_TRUE(Item("mi_SetPattern")->isVisible());
    EXPECT_TRUE(Item("mi_SetPattern")->isEnabled());
    EXPECT_FALSE(Item("mi_ClearPattern")->isEnabled()) << "no pattern yet";
    Item("mi_SetPattern")->trigger();
    form->Menus()->PrepareFormMenu();
    EXPECT_TRUE(Item("mi_ClearPattern")->isEnabled());
    // The running edit is ended before the insert starts. The pattern has to survive this cancel,
    // as it belongs to the form's defaults and not to the edited record.
    node->CancelEdits();
    node->StartInsert();
    EXPECT_EQ(Field("City")->AsString(), city) << "the new record takes the pattern";
    node->CancelEdits();

    Item("mi_ClearPattern")->trigger();
    // Asked of the form directly, so no menu has to be prepared again to see that the pattern is
    // gone.
    EXPECT_FALSE(form->CanClearPattern());
    node->StartInsert();
    EXPECT_TRUE(Field("City")->AsString().isEmpty());
    node->CancelEdits();
}

TEST_F(FormMenusTest, AlignFieldsStretchesTheEditorsAndUndoAlignTakesItBack)
{
    Bind(false);
    TBaseDbEdit *country = Editor("Country");
    ASSERT_NE(country, nullptr);
    // The width before aligning, needed twice: the stretch must exceed it by more than 100 pixels,
    // and undoing must return exactly to it.
    const int narrow = country->width();
    form->Menus()->PrepareFormMenu();
    ASSERT_TRUE(Item("mi_AlignFields")->isEnabled());
    EXPECT_FALSE(Item("mi_AlignForm")->isVisible()) << "the host is no dialog";
    Item("mi_AlignFields")->trigger();
    EXPECT_GT(country->width(), narrow + 100);
    EXPECT_LE(country->geometry().right(), form->viewport()->width());
    // The new width must also reach the window style kept with the field, not just the widget on
    // screen.
    EXPECT_EQ(FieldExtOf(Field("Country"))->GetWindowStyle()->Width(), country->width());
    Item("mi_UndoAlign")->trigger();
    EXPECT_EQ(country->width(), narrow);
}

namespace {

TMenuItem *MenuItem(TPopupMenu *menu, const QString &caption, std::function<void()> click = {})
{
    auto *item = new TMenuItem(menu);
    item->SetCaption(caption);
    // The handler holds its own copy of the callback, since the parameter is gone once this
    // function returns. Without a callback OnClick stays unset.
    if (click) item->OnClick = [click](TObject *) { click(); };
    menu->Items()->Add(item);
    return item;
}

QStringList Captions(QMenu *menu)
{
    QStringList out;
    // Separators become "-", so one list comparison covers captions, order and grouping. Hidden
    // actions are listed too, which keeps the result independent of visibility.
    for (QAction *action : menu->actions())
        out << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

} // namespace

// The host's submenu comes first and replaces the one before it; the host's commands follow
// it once, parted by separators, and run as their actions allow.
TEST_F(FormMenusTest, TheHostsSubmenuAndCommandsJoinTheFormMenu)
{
    Bind(false);
    QMenu *menu = form->Menus()->FormMenu();
    // The form's own captions serve as the baseline: each later check expects them unchanged after
    // whatever the host has put in front.
    const QStringList own = Captions(menu);
    ASSERT_FALSE(own.isEmpty());

    TPopupMenu pages(nullptr);
    int shownPage = -1;
    bool prepared = false;
    pages.OnPopup = [&](TObject *) { prepared = true; };
    MenuItem(&pages, QStringLiteral("Grid"), [&] { shownPage = 0; });
    MenuItem(&pages, QStringLiteral("Form"), [&] { shownPage = 1; });
    form->InsertMenu(&pages, 0, QStringLiteral("Page"));
    form->InsertMenu(&pages, 0, QStringLiteral("Page"));
    EXPECT_EQ(Captions(menu), QStringList({"Page", "-"}) + own) << "the earlier one went";
    QMenu *sub = menu->actions().first()->menu();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(Captions(sub), QStringList({"Grid", "Form"}));
    // Emitting the signal stands in for opening the submenu, so OnPopup runs without a window
    // being shown.
    emit sub->aboutToShow();
    EXPECT_TRUE(prepared) << "the host prepares its items";
    // Index 1 is the item "Form", whose callback stores 1. The starting value of -1 shows that no
    // page was chosen before.
    sub->actions()[1]->trigger();
    EXPECT_EQ(shownPage, 1);

    TAction insert(nullptr), remove(nullptr);
    int inserted = 0;
    insert.SetCaption(QStringLiteral("Insert"));
    insert.OnExecute = [&](TObject *) { ++inserted; };
    remove.SetCaption(QStringLiteral("Delete"));
    TMenuItem commands(nullptr);
    for (TAction *action : {&insert, &remove}) {
        auto *item = new TMenuItem(nullptr);
        item->SetAction(action);
        commands.Add(item);
    }
    // Merged twice to show that repeating the call adds nothing. Position 1 is not an index into
    // the action list: Page and its separator take 0 and 1, so Insert lands at 2 and Delete at 3.
    form->MergeMenuItems(&commands, 1);
    form->MergeMenuItems(&commands, 1);
    EXPECT_EQ(Captions(menu), QStringList({"Page", "-", "Insert", "Delete", "-"}) + own);
    insert.SetEnabled(false);
    form->Menus()->PrepareFormMenu();
    EXPECT_FALSE(menu->actions()[2]->isEnabled()) << "the item follows its action";
    insert.SetEnabled(true);
    form->Menus()->PrepareFormMenu();
    menu->actions()[2]->trigger();
    EXPECT_EQ(inserted, 1);

    // Without items the host's submenu just goes; its commands stay.
    TPopupMenu empty(nullptr);
    // The submenu leaves together with its separator, so Insert moves from index 2 to 0.
    form->InsertMenu(&empty, 0, QStringLiteral("Page"));
    EXPECT_EQ(Captions(menu), QStringList({"Insert", "Delete", "-"}) + own);
}

TEST_F(FormMenusTest, SendHandsTheRecordsNodeToTheProgramsWorkFlowWizard)
{
    // The hook belongs to the class and not to one form, so its value is held here and put back at
    // the end.
    const auto kept = TDutyFormMenu::SendWorkFlow;
    TDataNode *sent = nullptr;
    TDutyFormMenu::SendWorkFlow = [&](TDataNode *of) { sent = of; };
    Bind(false);
    form->Menus()->PrepareFormMenu();
    QAction *send = Item("mi_Send");
    ASSERT_NE(send, nullptr);
    EXPECT_TRUE(send->isVisible());
    EXPECT_TRUE(send->isEnabled());
    send->trigger();
    EXPECT_EQ(sent, node);
    form->Unbind();

    // Not while the record is edited.
    Bind(true);
    ASSERT_TRUE(form->IsEditing());
    form->Menus()->PrepareFormMenu();
    // This is the action fetched before the form was unbound, so the menu's actions have to
    // outlive a rebinding.
    EXPECT_FALSE(send->isVisible());
    TDutyFormMenu::SendWorkFlow = kept;
}

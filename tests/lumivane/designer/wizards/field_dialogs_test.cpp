// The field list dialog, the field map grid and its dialog, the drag operation page and the
// detail binding wizard, over the demo bus's SQLite tables.
#include "lumivane/controls/split_panel.h"
#include "lumivane/designer/detail_binder.h"
#include "lumivane/designer/drag_op_dialog.h"
#include "lumivane/designer/field_list_dialog.h"
#include "lumivane/designer/field_map_dialog.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/settings/rights.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/strings.h"
#include "tests/key_input.h"
#include "tests/lumivane/model/demo_fixture.h"
#include "tests/screenshots.h"

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

namespace {

/// Runs step on the first modal window of class W once it shows.
template <class W>
void WhenShown(std::function<void(W *)> step)
{
    // Arm this before the call that opens the window. SelectFieldList and BindDetailFields block
    // in a modal loop, and the timer fires from inside that loop, so step runs while the call is
    // still waiting. Step has to close the window, or the blocked call does not return.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        auto *window = dynamic_cast<W *>(QApplication::activeModalWidget());
        // Keep polling until the active modal window has class W and is on screen; a modal window
        // of another class is passed over.
        if (!window || !window->isVisible()) return;
        // Stopping comes before step, because step can run events of its own and another tick
        // would start it again on the same window. The delete is deferred since this lambda
        // belongs to the timer's connection and is still running.
        timer->stop();
        timer->deleteLater();
        step(window);
    });
    timer->start();
}

// Captions come in list order, so comparing them with a literal list checks the order as well as
// the content.
QStringList Captions(const TStrView *list)
{
    QStringList out;
    for (int i = 0; i < list->Count(); ++i) out << list->Item(i)->text(0);
    return out;
}

// Takes the first item whose caption matches exactly. When none does, the failure is recorded but
// the test goes on with the old selection, so later checks may fail as well.
void SelectCaption(TStrView *list, const QString &caption)
{
    for (int i = 0; i < list->Count(); ++i)
        if (list->Item(i)->text(0) == caption) return list->SetItemIndex(i);
    ADD_FAILURE() << "no item " << caption.toStdString();
}

// A cell without an item reads as an empty string, so the caller cannot tell a missing cell from a
// blank one.
QString GridText(const TFieldGrid *grid, int row, int column)
{
    const QTableWidgetItem *cell = grid->item(row, column);
    return cell ? cell->text() : QString();
}

// Looks up the row by the target's field name, case-sensitively, not by its caption, which may
// carry a mark. The result is -1 when the field has no row; some tests check for just that, so
// test the result before using it as an index wherever a row is not certain.
int RowOf(const TFieldGrid *grid, const char *target)
{
    for (int row = 0; row < grid->Rows(); ++row)
        if (grid->TargetField(row)->FieldName() == QLatin1String(target)) return row;
    return -1;
}

/// The drag task the operation page edits: its method, nodes and script.
class TDragTaskDouble : public IDragOpTask {
public:
    // The nodes are borrowed from the test and are not deleted here.
    TDragTaskDouble(TDataNode *source, TDataNode *target, int method)
        : m_source(source), m_target(target), m_method(method)
    {}
    int Method() const override { return m_method; }
    void SetMethod(int method) override { m_method = method; }
    TDataNode *SourceNode() const override { return m_source; }
    TDataNode *TargetNode() const override { return m_target; }
    TStrings *Script() const override { return &m_script; }

private:
    TDataNode *m_source, *m_target;
    int m_method;
    // Mutable because the interface's const Script() hands out a list that the page writes its
    // lines into.
    mutable TStringList m_script;
};

/// The demo bus at an interactive desktop, where the fields' View rights are granted.
class FieldDialogsTest : public BuiltDemoFixture {
protected:
    void SetUp() override
    {
        BuiltDemoFixture::SetUp();
        // The exchange sets the flag and keeps its former value in one step, so that TearDown can
        // put back the global for the tests that follow.
        wasInteractive = std::exchange(IsInteractive, true);
    }
    void TearDown() override
    {
        // Forms left over from a test go before the base fixture is torn down, as they may still
        // point at its nodes and datasets.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (dynamic_cast<TForm *>(w)) delete w;
        IsInteractive = wasInteractive;
        BuiltDemoFixture::TearDown();
    }
    bool wasInteractive = false;
};

} // namespace

// ---- the field list dialog -----------------------------------------------------------------------

TEST_F(FieldDialogsTest, AListLoadsWithoutUnknownNamesAndStoresAtEverySeparator)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_TRUE(customers);
    TFieldListDlg dialog(nullptr);
    dialog.SetNode(customers);
    // Three kinds of separator in one text: a comma with a space, a semicolon and a CR LF pair.
    // Four names go in and three come out, because Nope matches no field; GetFieldList joins the
    // rest with semicolons whatever the input used.
    dialog.LoadFieldNames(QStringLiteral("Company, Nope;City\r\nContact"));
    EXPECT_EQ(dialog.GetFieldList(), QStringLiteral("Company;City;Contact"));
    const QStringList offered = Captions(dialog.SrcList());
    EXPECT_FALSE(offered.contains(customers->DataSet()->FindField("City")->DisplayLabel()))
        << "a chosen field leaves the offered list";
    // The two lists split the node's fields between them: the three chosen ones plus those still
    // offered make up the full set, with none lost or shown twice.
    EXPECT_EQ(offered.size() + 3, customers->GetFieldsOfKinds({}, false, false, false).size());

    TStringList bound;
    // The dialog keeps a pointer to the caller's list. StoreList writes one name per line into it,
    // and LoadBoundList reads it back.
    dialog.SetBoundList(&bound);
    dialog.StoreList();
    EXPECT_EQ(bound.ToStringList(), QStringList({QStringLiteral("Company"), QStringLiteral("City"),
                                                 QStringLiteral("Contact")}));
    // Two lines hold four names, since separators count inside a line too. Missing is dropped, and
    // the three that remain replace the earlier choice instead of joining it.
    bound.SetText(QStringLiteral("Phone\nEmail,Missing;Since"));
    dialog.LoadBoundList();
    EXPECT_EQ(dialog.GetFieldList(), QStringLiteral("Phone;Email;Since"));
}

TEST_F(FieldDialogsTest, TheLinkTestRefusesAFieldWithItsMessageAndAddsNothing)
{
    TDataNode *products = OpenNode("Products");
    ASSERT_TRUE(products);
    struct TCase {
        const char *field;
        bool checkLinks;
        int message; // 0: added
    };
    // Picture appears with the check on and off, which shows that the refusal comes from
    // CheckLinks and not from the field alone. Name passes with the check on, so the check does
    // not refuse everything.
    const TCase cases[] = {
        {"Picture", true, 50152},
        {"Description", true, 50152},
        {"Picture", false, 0},
        {"Name", true, 0},
    };
    for (const TCase &c : cases) {
        // The prompts recorder outlives each pass, so a message from the previous case would
        // otherwise be counted in this one.
        prompts->Records.clear();
        TFieldListDlg dialog(nullptr);
        dialog.CheckLinks = c.checkLinks;
        dialog.SetNode(products);
        const QString label = products->DataSet()->FindField(c.field)->DisplayLabel();
        SelectCaption(dialog.SrcList(), label);
        dialog.AddSelected();
        if (c.message) {
            // This must be an ASSERT: it proves that one record exists before at(0) reads it.
            ASSERT_EQ(prompts->Numbers(), std::vector<int>{c.message}) << c.field;
            EXPECT_TRUE(prompts->Records.at(0).Arguments.contains(label)) << c.field;
            EXPECT_TRUE(dialog.DstList()->IsEmpty()) << c.field;
        } else {
            EXPECT_TRUE(prompts->Records.empty()) << c.field;
            EXPECT_EQ(dialog.GetFieldList(), QString::fromLatin1(c.field));
        }
    }
}

TEST_F(FieldDialogsTest, ArrowKeysMoveFieldsAndEnterOrEscCloseTheDialog)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_TRUE(customers);
    const QString city = customers->DataSet()->FindField("City")->DisplayLabel();
    const QString company = customers->DataSet()->FindField("Company")->DisplayLabel();
    // Capturing by reference is sound here because SelectFieldList blocks below, so the locals are
    // still alive when the step runs.
    WhenShown<TFieldListDlg>([&](TFieldListDlg *dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Sort"));
        EXPECT_EQ(Captions(dialog->DstList()), QStringList{company}) << "preloaded";
        SelectCaption(dialog->SrcList(), city);
        // Left in the offered list adds the selected field, and Right in the chosen list takes it
        // back. The new field goes to the end and becomes current, which is why Up is enabled and
        // Down is not.
        KeyClick(dialog->SrcList(), Qt::Key_Left);
        EXPECT_EQ(Captions(dialog->DstList()), QStringList({company, city}));
        EXPECT_TRUE(dialog->UpButton()->isEnabled());
        EXPECT_FALSE(dialog->DownButton()->isEnabled()) << "the added field is the last";
        dialog->DstList()->SetItemIndex(0);
        KeyClick(dialog->DstList(), Qt::Key_Right);
        EXPECT_EQ(Captions(dialog->DstList()), QStringList{city});
        EXPECT_TRUE(Captions(dialog->SrcList()).contains(company)) << "back on offer";
        // Enter accepts the dialog, so the call below returns true and writes the result back.
        KeyClick(dialog->DstList(), Qt::Key_Return);
    });
    // The string is both input and output: Company is preloaded from it, and City replaces it once
    // the dialog is accepted.
    QString list = QStringLiteral("Company");
    ASSERT_TRUE(SelectFieldList(customers, {}, false, {}, false, QStringLiteral("Sort"), list));
    EXPECT_EQ(list, QStringLiteral("City"));

    WhenShown<TFieldListDlg>([&](TFieldListDlg *dialog) {
        // This empties only the dialog's working list. The caller's string is untouched until the
        // dialog is accepted, so Esc leaves City in it.
        dialog->ClearAll();
        EXPECT_FALSE(dialog->CanFinish()) << "an empty list needs AllowEmpty";
        EXPECT_FALSE(dialog->DoItButton()->isEnabled());
        KeyClick(dialog->SrcList(), Qt::Key_Escape);
    });
    EXPECT_FALSE(SelectFieldList(customers, {}, false, {}, false, QStringLiteral("Sort"), list));
    EXPECT_EQ(list, QStringLiteral("City")) << "Cancel keeps the list";
}

// ---- the field map grid and dialog ---------------------------------------------------------------

TEST_F(FieldDialogsTest, RequiredTargetsAreMarkedUnlessTheGridIsInverse)
{
    TDataNode *products = OpenNode("Products");
    ASSERT_TRUE(products);
    for (const bool inverse : {false, true}) {
        TFieldMapDlg dialog(nullptr);
        TFieldGrid *grid = dialog.FieldGrid();
        // The mode is set before SetTarget fills the rows, so the captions are built with it from
        // the start. A new dialog per pass keeps the two modes apart.
        grid->Inverse = inverse;
        grid->SetTarget(products->DataSet());
        ASSERT_GT(grid->Rows(), 0);
        // Code stands for the required targets and Description for the optional ones; only the
        // first kind gets the " * " prefix, and only when the grid is not inverse.
        const int code = RowOf(grid, "Code");
        const int description = RowOf(grid, "Description");
        ASSERT_GE(code, 0);
        ASSERT_GE(description, 0);
        const QString label = grid->TargetField(code)->DisplayLabel();
        EXPECT_EQ(GridText(grid, code, 0), inverse ? label : QStringLiteral(" * ") + label);
        EXPECT_EQ(GridText(grid, description, 0), grid->TargetField(description)->DisplayLabel())
            << "an optional field has no mark";
        // Inverse alone does not rename the column. The drag page and the binding wizard show
        // other headings over their inverse grids.
        EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Target"));
    }
}

TEST_F(FieldDialogsTest, CalculatedHiddenAndReadOnlyTargetsGetNoRow)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_TRUE(customers);
    TDataSet *data = customers->DataSet();
    // Two different reasons to leave out a field: Phone is read-only, which IncludeReadOnly can
    // override, while Email has its View right denied, which it cannot. City is the unchanged
    // control case.
    data->FindField("Phone")->SetReadOnly(true);
    customers->FindFieldExt(data->FindField("Email"))->Permission()->View()->Deny();
    struct TCase {
        bool includeReadOnly;
        const char *field;
        bool row;
    };
    const TCase cases[] = {
        {false, "Phone", false}, {true, "Phone", true}, {false, "Email", false},
        {true, "Email", false},  {false, "City", true},
    };
    for (const TCase &c : cases) {
        TFieldGrid grid;
        // The option has to be set before SetTarget, which decides which fields get rows.
        grid.IncludeReadOnly = c.includeReadOnly;
        grid.SetTarget(data);
        EXPECT_EQ(RowOf(&grid, c.field) >= 0, c.row)
            << c.field << " include read-only " << c.includeReadOnly;
    }
}

TEST_F(FieldDialogsTest, AddByNamesAndByOrderAndDeleteKeysEditTheMap)
{
    TDataNode *products = OpenNode("Products");
    TDataNode *lines = OpenNode("OrderLines");
    ASSERT_TRUE(products && lines);
    TFieldMapDlg dialog(nullptr);
    TFieldGrid *grid = dialog.FieldGrid();
    int changes = 0;
    // The dialog's grid already has a handler, and replacing it outright would cut off whatever
    // listens there. The counting handler therefore calls the old one, so the source list and the
    // actions checked below can follow the map.
    const auto notice = grid->OnMapChanged;
    grid->OnMapChanged = [&] {
        ++changes;
        notice();
    };
    grid->SetTarget(products->DataSet());
    grid->SetSource(lines->DataSet());
    const int sources = dialog.SrcList()->Count();
    // AddByOrder pairs row i with source i, so only a shorter source list leaves rows unmapped for
    // the check further down.
    ASSERT_LT(sources, grid->Rows()) << "the case needs fewer source fields than rows";

    // The product number is filled by the engine: it is no target.
    EXPECT_LT(RowOf(grid, "ProductNo"), 0);
    grid->AddByNames();
    EXPECT_EQ(grid->Map().ToStringList(), QStringList{QStringLiteral("UnitPrice=UnitPrice")});
    EXPECT_EQ(dialog.SrcList()->Count(), sources - 1) << "used sources leave the list";
    // Pairs read target=source, so this adds Code=LineNo. It is made after the UnitPrice pair, yet
    // comes first below, because the lists follow the row order and not the order of mapping.
    grid->MapRow(RowOf(grid, "Code"), lines->DataSet()->FindField("LineNo"));
    QString targets, from;
    grid->GetFieldLists(targets, from);
    EXPECT_EQ(targets, QStringLiteral("Code;UnitPrice"));
    EXPECT_EQ(from, QStringLiteral("LineNo;UnitPrice"));
    EXPECT_GT(changes, 0);

    // Two pairs exist already, but afterwards exactly the first rows, as many as there are
    // sources, are mapped; no older pair survives further down.
    grid->AddByOrder();
    EXPECT_EQ(grid->Map().Count(), sources) << "rows past the sources stay unmapped";
    for (int row = 0; row < grid->Rows(); ++row)
        EXPECT_EQ(grid->SourceField(row) != nullptr, row < sources) << row;
    EXPECT_TRUE(dialog.SrcList()->IsEmpty());
    EXPECT_TRUE(dialog.ClearAction()->isEnabled());

    // Delete unmaps just the current row, whose source returns to the list, while Ctrl+Delete
    // empties the whole map. The Remove action follows the current row and the Clear action
    // follows the map as a whole.
    grid->setCurrentCell(1, 1);
    KeyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(grid->SourceField(1), nullptr);
    EXPECT_EQ(grid->Map().Count(), sources - 1);
    EXPECT_FALSE(dialog.RemoveAction()->isEnabled()) << "the current row is not mapped";
    KeyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(grid->Map().Count(), 0);
    EXPECT_EQ(dialog.SrcList()->Count(), sources);
    EXPECT_FALSE(dialog.ClearAction()->isEnabled());

    // "<" maps the chosen source on the current row and steps on.
    grid->setCurrentCell(0, 1);
    dialog.SrcList()->SetItemIndex(0);
    // The field is fetched before AddSelected, because a mapped source leaves the list and the
    // selection would no longer point at it.
    TField *first = dialog.SrcList()->SelectedField();
    grid->AddSelected();
    EXPECT_EQ(grid->SourceField(0), first);
    EXPECT_EQ(grid->currentRow(), 1);
}

TEST_F(FieldDialogsTest, FinishingFollowsTheRequiredTargetsAndTheMode)
{
    TDataNode *products = OpenNode("Products");
    TDataNode *lines = OpenNode("OrderLines");
    ASSERT_TRUE(products && lines);
    enum TMapping { none, optionalOnly, allRequired };
    struct TCase {
        bool allowEmpty, inverse;
        TMapping mapping;
        bool canFinish;
    };
    // The rule behind the table: an empty map needs AllowEmpty, a normal grid needs its required
    // targets mapped, and an inverse grid is content with one pair. The optionalOnly cases differ
    // only in Inverse: the single pair is enough with it and not without it.
    const TCase cases[] = {
        {false, false, none, false},         {true, false, none, true},
        {false, true, none, false},          {false, true, optionalOnly, true},
        {false, false, optionalOnly, false}, {false, false, allRequired, true},
    };
    for (const TCase &c : cases) {
        TFieldMapDlg dialog(nullptr);
        TFieldGrid *grid = dialog.FieldGrid();
        grid->AllowEmpty = c.allowEmpty;
        grid->Inverse = c.inverse;
        grid->SetTarget(products->DataSet());
        grid->SetSource(lines->DataSet());
        // One source field serves every row mapped here, since the outcome depends on which
        // targets are mapped and not on what feeds them.
        TField *source = lines->DataSet()->FindField("Quantity");
        for (int row = 0; row < grid->Rows(); ++row) {
            const bool required = grid->TargetField(row)->Required();
            // The condition picks required rows for allRequired and optional rows for
            // optionalOnly; with none it is false on each row, so the map stays empty.
            if (c.mapping == allRequired ? required : c.mapping == optionalOnly && !required) {
                grid->MapRow(row, source);
                if (c.mapping == optionalOnly) break;
            }
        }
        EXPECT_EQ(dialog.CanFinish(), c.canFinish) << "allow empty " << c.allowEmpty << " inverse "
                                                   << c.inverse << " mapping " << c.mapping;
    }
}

TEST_F(FieldDialogsTest, AMapLoadsByNameIntoTheBoundListAndAnUnreadablePathGivesNoRows)
{
    TDataNode *products = OpenNode("Products");
    TDataNode *lines = OpenNode("OrderLines");
    ASSERT_TRUE(products && lines);
    TFieldMapDlg dialog(nullptr);
    TFieldGrid *grid = dialog.FieldGrid();
    grid->SetTarget(products->DataSet());
    grid->SetSource(lines->DataSet());
    TStringList bound;
    // Of four lines one survives. The first matches despite its lower case and takes on the
    // fields' own spelling; the others fail on an unknown target, an unknown source and a missing
    // "=".
    bound.SetText(QStringLiteral("instock=quantity\nNoSuch=LineNo\nName=NoSuch\nCode"));
    dialog.SetFieldMap(&bound);
    EXPECT_EQ(grid->Map().ToStringList(), QStringList{QStringLiteral("InStock=Quantity")});
    grid->MapRow(RowOf(grid, "Code"), lines->DataSet()->FindField("LineNo"));
    // Storing replaces the bound text, so the three rejected lines are gone, and the pairs are
    // written in row order with Code ahead of InStock.
    dialog.StoreFieldMap();
    EXPECT_EQ(bound.ToStringList(),
              QStringList({QStringLiteral("Code=LineNo"), QStringLiteral("InStock=Quantity")}));

    // A path that cannot be read clears the target instead of keeping Products, so no rows of the
    // former table linger.
    grid->SetTargetPath(QStringLiteral("/nonexistent/folder/table.xml"));
    EXPECT_EQ(grid->Rows(), 0);
    EXPECT_EQ(grid->Target(), nullptr);
    grid->SetTargetPath(kSamples + QStringLiteral("/countries.xml"));
    EXPECT_GT(grid->Rows(), 0) << "a client data file opens as the target";
}

TEST_F(FieldDialogsTest, TheFieldMapDialogShows)
{
    TDataNode *products = OpenNode("Products");
    TDataNode *lines = OpenNode("OrderLines");
    ASSERT_TRUE(products && lines);
    auto *dialog = new TFieldMapDlg(nullptr);
    dialog->SetCaption(QStringLiteral("Field map"));
    dialog->FieldGrid()->SetTarget(products->DataSet());
    dialog->FieldGrid()->SetSource(lines->DataSet());
    dialog->FieldGrid()->AddByNames();
    // Shown without a modal loop, so the test keeps control; processing events lets the window lay
    // itself out and paint before it is grabbed.
    dialog->show();
    QApplication::processEvents();
    EXPECT_EQ(dialog->SplitPan()->FirstControl(), dialog->FieldGrid());
    const QImage picture = dialog->grab().toImage();
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("field_map_dialog.png")));
    EXPECT_GT(SampledColours(picture), 4) << "the dialog draws its grid and list";
    delete dialog;
}

// ---- the drag operation page -----------------------------------------------------------------------

TEST_F(FieldDialogsTest, TheInverseEditTurnsTheMapRoundAndBackAndThePagesFollowTheChoice)
{
    TDataNode *products = OpenNode("Products");
    TDataNode *lines = OpenNode("OrderLines");
    TDataNode *orders = OpenNode("Orders");
    ASSERT_TRUE(products && lines && orders);
    // This entry supplies the caption checked on the kDragInverseEdit button below, and it is in
    // place before the pages are built.
    GetDictionary()->Add(QStringLiteral("DragOp6"), QStringLiteral("Inverse edit"));
    TDragTaskDouble task(products, lines, kDragCopy);
    TWizardDlg wizard(nullptr);
    TDragOpDlg *op = AddDragOpPages(&wizard, &task);
    ASSERT_TRUE(op);
    // Page 0 holds the choice of operation; the other three are the list, map and script pages
    // that the choice switches on and off.
    ASSERT_EQ(wizard.PageCount(), 4);
    QWidget *list = wizard.PageForm(1);
    QWidget *map = wizard.PageForm(2);
    QWidget *script = wizard.PageForm(3);
    TFieldGrid *grid = op->MapGrid;
    ASSERT_TRUE(grid);
    EXPECT_EQ(op->ItemIndex(), kDragCopy);
    EXPECT_EQ(op->ActList()->title(), QStringLiteral("Procedure"));
    EXPECT_EQ(op->Item(kDragInverseEdit)->text(), QStringLiteral("Inverse edit"));
    EXPECT_TRUE(op->Item(kDragInverseEdit)->isEnabled()) << "the target has a master link";
    EXPECT_FALSE(op->Item(kDragSkipDet)->isEnabled()) << "the source has none";
    EXPECT_EQ(grid->Source(), products->DataSet());
    EXPECT_EQ(grid->Target(), lines->DataSet());

    // In the normal direction Products feeds OrderLines. The inverse edit makes Products the
    // grid's target and takes Orders, the master of OrderLines, as its source. Column 0 lists the
    // grid's target, which is now the drag source, hence the heading Source.
    op->SetItemIndex(kDragInverseEdit);
    EXPECT_TRUE(grid->Inverse);
    EXPECT_EQ(grid->Source(), orders->DataSet()) << "the target's master";
    EXPECT_EQ(grid->Target(), products->DataSet());
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Source"));
    EXPECT_TRUE(map->isEnabled());
    EXPECT_FALSE(list->isEnabled());

    // Leaving the inverse edit must restore the flag, both datasets and the heading together, or
    // the map would be edited in the wrong direction.
    op->SetItemIndex(kDragMoveDlg);
    EXPECT_FALSE(grid->Inverse);
    EXPECT_EQ(grid->Source(), products->DataSet());
    EXPECT_EQ(grid->Target(), lines->DataSet());
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Target"));

    struct TCase {
        int op;
        bool list, map, script;
    };
    // Each choice opens at most one page. kDragSkipDet opens none, and its button is disabled here
    // because Products has no master link.
    const TCase cases[] = {{kDragSkipList, true, false, false},
                           {kDragUDF, false, false, true},
                           {kDragSkipDet, false, false, false},
                           {kDragCopyDlg, false, true, false}};
    for (const TCase &c : cases) {
        op->SetItemIndex(c.op);
        EXPECT_EQ(list->isEnabled(), c.list) << c.op;
        EXPECT_EQ(map->isEnabled(), c.map) << c.op;
        EXPECT_EQ(script->isEnabled(), c.script) << c.op;
        // SetItemIndex can select a disabled button from code, so CanFinish has to refuse it:
        // false for kDragSkipDet in this setup.
        EXPECT_EQ(op->CanFinish(), op->Item(c.op)->isEnabled()) << c.op;
    }

    // Committing stores the method and the map page's lines as the script.
    op->SetItemIndex(kDragCopyDlg);
    grid->AddByNames();
    wizard.DoItClick();
    EXPECT_EQ(task.Method(), kDragCopyDlg);
    // Both texts are trimmed so that a closing line break makes no difference; the count check
    // below rules out a match between two empty texts.
    EXPECT_EQ(task.Script()->Text().trimmed(), grid->Map().Text().trimmed());
    EXPECT_GT(task.Script()->Count(), 0);
    // The dictionary is shared, so the caption must not carry over into other tests.
    GetDictionary()->Clear();
}

// ---- the detail binding wizard -------------------------------------------------------------------

TEST_F(FieldDialogsTest, ANodeWithoutMasterSourceIsRefusedWith50453)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_TRUE(customers);
    // No step is armed with WhenShown, because the refusal has to come before a modal wizard
    // opens; an opened wizard would block the test here.
    EXPECT_FALSE(BindDetailFields(customers));
    ASSERT_EQ(prompts->Numbers(), std::vector<int>{50453});
    EXPECT_TRUE(prompts->Records.at(0).Arguments.contains(customers->DisplayLabel()));
    EXPECT_FALSE(BindDetailFieldsOf(nullptr));
}

TEST_F(FieldDialogsTest, TheBindingSetsKeyFieldsIndexFieldsAndMasterFields)
{
    TDataNode *lines = OpenNode("OrderLines");
    TDataNode *orders = OpenNode("Orders");
    ASSERT_TRUE(lines && orders);
    TDataSet *data = lines->DataSet();
    WhenShown<TWizardDlg>([&](TWizardDlg *wizard) {
        auto *keys = dynamic_cast<TFieldListDlg *>(wizard->PageForm(0));
        auto *link = dynamic_cast<TFieldMapDlg *>(wizard->PageForm(1));
        ASSERT_TRUE(keys && link);
        // Embedded as a wizard page, the list dialog hides its own button, as the wizard's button
        // does the committing.
        EXPECT_TRUE(keys->DoItButton()->isHidden());
        EXPECT_EQ(keys->GetFieldList(), QStringLiteral("OrderNo;LineNo"));
        // The key is rebuilt in the order of adding: ProductNo, then LineNo, which gives
        // ProductNo;LineNo after the wizard is done.
        keys->ClearAll();
        SelectCaption(keys->SrcList(), data->FindField("ProductNo")->DisplayLabel());
        keys->AddSelected();
        SelectCaption(keys->SrcList(), data->FindField("LineNo")->DisplayLabel());
        keys->AddSelected();
        wizard->NextClick();
        TFieldGrid *grid = link->FieldGrid();
        EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Master"));
        EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Detail"));
        // The grid is inverse, with the master's fields as rows, so a pair reads master=detail:
        // OrderNo of Orders on the left, OrderNo of OrderLines on the right.
        EXPECT_EQ(grid->Map().ToStringList(), QStringList{QStringLiteral("OrderNo=OrderNo")})
            << "the current link";
        EXPECT_EQ(GridText(grid, RowOf(grid, "CustNo"), 0),
                  orders->DataSet()->FindField("CustNo")->DisplayLabel())
            << "no marks in the inverse grid";
        EXPECT_TRUE(wizard->DoItButton()->isEnabled());
        grid->ClearAll();
        EXPECT_FALSE(wizard->DoItButton()->isEnabled()) << "one link is needed";
        // AddSelected maps the selected source on the current row, so both the row and the source
        // must be chosen first.
        grid->setCurrentCell(RowOf(grid, "OrderNo"), 1);
        SelectCaption(link->SrcList(), data->FindField("OrderNo")->DisplayLabel());
        grid->AddSelected();
        EXPECT_TRUE(wizard->DoItButton()->isEnabled());
        wizard->DoItClick();
    });
    // True only because the step above ended in DoItClick; the node and its dataset are changed by
    // the time the call returns.
    ASSERT_TRUE(BindDetailFields(lines));
    EXPECT_EQ(lines->GetKeyFieldNames(), QStringLiteral("ProductNo;LineNo"));
    EXPECT_EQ(data->MasterFields(), QStringLiteral("OrderNo"));
    // Only the start is checked: the index has to begin with the linked detail field, and other
    // fields may follow it.
    EXPECT_TRUE(data->IndexFieldNames().startsWith(QStringLiteral("OrderNo")))
        << data->IndexFieldNames().toStdString();
    // Changing the link must leave the dataset open for the caller.
    EXPECT_TRUE(data->Active());
}

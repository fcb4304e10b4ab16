// Lists and buttons of the record grid's in-place editor: a pick list, the records of a look-up
// node and a look-up field's result values drop down under the cell and store the chosen value
// (a look-up field's key); a field kind with a dialog gets a "..." button whose choice is
// stored; Enter, Esc and the navigator decide where the cursor goes afterwards.

#include "grid_fixture.h"

#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/views/field_pickers.h"
#include "lumivane/views/mono_grid_edit.h"
#include "lumivane/views/mono_grid_list.h"
#include "platform/db/client_dataset.h"
#include "tests/screenshots.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace {

class GridDropDownTest : public GridEditingTest {
protected:
    void TearDown() override
    {
        FieldPathPicker = nullptr;
        GridEditingTest::TearDown();
        m_sizes.reset();
    }

    /// The offscreen platform hands the window's activation to a pop-up and does not give it
    /// back when the pop-up closes; a desktop does.
    void RestoreActivation()
    {
        Settle();
        m_grid->activateWindow();
        Settle();
        if (m_grid->EditorMode()) m_grid->InplaceEditor()->setFocus();
    }
    TField *Field(const char *name) const { return DataSet()->FieldByName(QLatin1String(name)); }
    TPlainExt *NameExt() const { return static_cast<TPlainExt *>(FieldExtOf(Field("name"))); }
    /// The editor opened on the current cell.
    TMonoGridEdit *OpenEditor()
    {
        GridOpenEditor(m_grid.get());
        Settle();
        return static_cast<TMonoGridEdit *>(m_grid->InplaceEditor());
    }
    void SetPickList(const QStringList &values)
    {
        TStrings *strings = NameExt()->Editor()->Strings();
        strings->Clear();
        for (const QString &value : values) strings->Add(value);
        NameExt()->Editor()->StringsChanged();
    }
    /// A node "Kinds" of titles, the look-up node of the name column's records (its cursor on
    /// the first).
    TClientTable *AddKinds(const QStringList &titles)
    {
        auto *kinds = new TDataNode(m_bus.get());
        kinds->SetName(QStringLiteral("Kinds"));
        kinds->NewGUID();
        kinds->SetMasterNode(m_bus->RootFolder());
        kinds->CreateDataSetOfClass(QStringLiteral("TClientTable"));
        auto *table = static_cast<TClientTable *>(kinds->DataSet());
        table->FieldDefs().Add(QStringLiteral("title"), ftString, 12);
        table->CreateDataSet();
        for (const QString &title : titles) table->AppendRecord({title});
        table->First();
        NameExt()->Editor()->SetLookupNode(kinds);
        NameExt()->Editor()->SetLookupField(QStringLiteral("title"));
        return table;
    }
    void DoubleClick(QWidget *target, QPointF at = QPointF(4, 4))
    {
        QMouseEvent event(QEvent::MouseButtonDblClick, at, target->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    // A look-up data set, freed after the bus whose fields refer to it.
    std::unique_ptr<TClientDataSet> m_sizes;
};

} // namespace

TEST_F(GridDropDownTest, APickListDropsDownAndStoresTheChosenValue)
{
    SetPickList({"axle", "bolt", "cog"});
    ASSERT_EQ(NameExt()->GetEditKind(), 4);
    TMonoGridEdit *editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->EditStyle(), gesPickList);
    EXPECT_TRUE(editor->Button()->isVisible());
    EXPECT_EQ(editor->Button()->arrowType(), Qt::DownArrow);

    Press(Qt::Key_Down, QString(), Qt::AltModifier);
    ASSERT_TRUE(editor->IsDropped());
    QListWidget *list = editor->List();
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(editor->ListValues(), QStringList({"axle", "bolt", "cog"}));
    // The cell's value is the current row.
    EXPECT_EQ(list->currentRow(), 1);

    // The picture of the grid with its list open.
    QImage picture = m_grid->window()->grab().toImage();
    {
        QPainter painter(&picture);
        painter.drawPixmap(m_grid->window()->mapFromGlobal(list->mapToGlobal(QPoint(0, 0))),
                           list->grab());
    }
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("grid_drop_down.png")));

    Press(Qt::Key_Down);
    Press(Qt::Key_Return);
    EXPECT_FALSE(editor->IsDropped());
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(Field("name")->AsString(), QStringLiteral("cog"));
    EXPECT_EQ(DataSet()->State(), dsEdit);
    // The Enter action moved on to the next column, as the navigator says by default.
    EXPECT_EQ(m_grid->SelectedIndex(), 2);
    Press(Qt::Key_Down);
    EXPECT_EQ(DataSet()->State(), dsBrowse);
    EXPECT_EQ(Stored(1), QStringLiteral("cog"));
}

TEST_F(GridDropDownTest, EscClosesTheListWithoutAValueAndTheNavigatorDecidesTheMove)
{
    SetPickList({"axle", "bolt", "cog"});
    for (bool omit : {false, true}) {
        Navigator()->SetEditOmitListEsc(omit);
        GridSelectColumn(m_grid.get(), 1);
        TMonoGridEdit *editor = OpenEditor();
        Press(Qt::Key_Down, QString(), Qt::AltModifier);
        ASSERT_TRUE(editor->IsDropped()) << omit;
        Press(Qt::Key_Down);
        Press(Qt::Key_Escape);
        EXPECT_FALSE(editor->IsDropped());
        EXPECT_EQ(Field("name")->AsString(), QStringLiteral("bolt")) << omit;
        EXPECT_EQ(m_grid->SelectedIndex(), omit ? 2 : 1) << omit;
        RestoreActivation();
    }
}

TEST_F(GridDropDownTest, ACellWithoutManualInputDropsItsListForATypedLetter)
{
    SetPickList({"axle", "bolt", "cog"});
    NameExt()->Editor()->SetManualInput(false);
    ASSERT_FALSE(m_grid->GridCanEditCell());
    TMonoGridEdit *editor = OpenEditor();
    ASSERT_EQ(editor->EditStyle(), gesPickList);
    Type(QStringLiteral("c"));
    EXPECT_TRUE(editor->IsDropped());
    EXPECT_EQ(editor->text(), QStringLiteral("bolt"));
    EXPECT_EQ(DataSet()->State(), dsBrowse);
    // The list still stores its value into the field.
    editor->List()->setCurrentRow(2);
    Press(Qt::Key_Return);
    EXPECT_EQ(Field("name")->AsString(), QStringLiteral("cog"));
}

TEST_F(GridDropDownTest, ADoubleClickStepsToTheNextValueOfTheList)
{
    SetPickList({"axle", "bolt", "cog"});
    TMonoGridEdit *editor = OpenEditor();
    const auto doubleClick = [editor] {
        const QPointF at(4, 4);
        QMouseEvent event(QEvent::MouseButtonDblClick, at, editor->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor, &event);
    };
    doubleClick();
    EXPECT_EQ(Field("name")->AsString(), QStringLiteral("cog"));
    EXPECT_EQ(editor->text(), QStringLiteral("cog"));
    doubleClick();
    EXPECT_EQ(Field("name")->AsString(), QStringLiteral("axle")) << "after the last: the first";
}

TEST_F(GridDropDownTest, ARecordListOffersTheLookupNodesRecordsFromATypedBeginning)
{
    auto *kinds = new TDataNode(m_bus.get());
    kinds->SetName(QStringLiteral("Kinds"));
    kinds->NewGUID();
    kinds->SetMasterNode(m_bus->RootFolder());
    kinds->CreateDataSetOfClass(QStringLiteral("TClientTable"));
    auto *table = static_cast<TClientTable *>(kinds->DataSet());
    table->FieldDefs().Add(QStringLiteral("title"), ftString, 12);
    table->CreateDataSet();
    for (const char *title : {"anchor", "bracket", "clamp"})
        table->AppendRecord({QString::fromLatin1(title)});
    table->First();
    NameExt()->Editor()->SetLookupNode(kinds);
    NameExt()->Editor()->SetLookupField(QStringLiteral("title"));
    ASSERT_EQ(NameExt()->GetEditKind(), 3);

    TMonoGridEdit *editor = OpenEditor();
    ASSERT_EQ(editor->EditStyle(), gesRecordList);
    Type(QStringLiteral("br"));
    EXPECT_EQ(editor->text(), QStringLiteral("br"));
    Press(Qt::Key_Down, QString(), Qt::AltModifier);
    ASSERT_TRUE(editor->IsDropped());
    ASSERT_NE(editor->RecordList(), nullptr);
    EXPECT_TRUE(editor->RecordList()->isVisible());
    EXPECT_EQ(editor->ListValues(), QStringList({"anchor", "bracket", "clamp"}));
    EXPECT_EQ(editor->RecordList()->GetFieldText(), QStringLiteral("bracket"))
        << "the first title the typed text begins";
    // While it is dropped the list reads the records through the look-up node's own source.
    EXPECT_EQ(editor->RecordList()->DataSource(), kinds->DataSource());
    Press(Qt::Key_Return);
    EXPECT_EQ(Field("name")->AsString(), QStringLiteral("bracket"));
    // Posting keeps the chosen value, not the typed beginning.
    Press(Qt::Key_Down);
    EXPECT_EQ(Stored(1), QStringLiteral("bracket"));
    // The look-up node's cursor is where it was.
    EXPECT_EQ(table->RecNo(), 1);
}

// The record list moves through the look-up records by keys, a click chooses a row, Esc
// chooses nothing, a double click in the editor steps to the record after the cell's; a typed
// text with a quote in it is found like any other. The look-up node stays on its record.
TEST_F(GridDropDownTest, ARecordListMovesByKeysAndClicksAndADoubleClickStepsOn)
{
    TClientTable *table = AddKinds({"anchor", "bracket", "clamp", "O'Brien"});
    table->Next();
    ASSERT_EQ(table->RecNo(), 2);
    TMonoGridEdit *editor = OpenEditor();
    ASSERT_EQ(editor->EditStyle(), gesRecordList);

    // Keys: the typed beginning, one down, Enter.
    Type(QStringLiteral("an"));
    Press(Qt::Key_Down, QString(), Qt::AltModifier);
    ASSERT_TRUE(editor->IsDropped());
    EXPECT_EQ(editor->RecordList()->GetFieldText(), QStringLiteral("anchor"));
    Press(Qt::Key_Down);
    EXPECT_EQ(editor->RecordList()->GetFieldText(), QStringLiteral("bracket"));
    Press(Qt::Key_Return);
    EXPECT_FALSE(editor->IsDropped());
    EXPECT_EQ(Field("name")->AsString(), QStringLiteral("bracket"));
    EXPECT_EQ(table->RecNo(), 2) << "the look-up node is back on its record";

    // Esc chooses nothing.
    RestoreActivation();
    GridSelectColumn(m_grid.get(), 1);
    editor = OpenEditor();
    editor->DropDown();
    ASSERT_TRUE(editor->IsDropped());
    Press(Qt::Key_Down);
    Press(Qt::Key_Escape);
    EXPECT_FALSE(editor->IsDropped());
    EXPECT_EQ(Field("name")->AsString(), QStringLiteral("bracket"));

    // A click on the third row chooses it.
    RestoreActivation();
    GridSelectColumn(m_grid.get(), 1);
    editor = OpenEditor();
    editor->DropDown();
    ASSERT_TRUE(editor->IsDropped());
    TMonoGridList *list = editor->RecordList();
    ASSERT_EQ(editor->ListValues(), QStringList({"anchor", "bracket", "clamp", "O'Brien"}));
    // The picture of the grid with the record list open on the cell's record.
    QImage picture = m_grid->window()->grab().toImage();
    {
        QPainter painter(&picture);
        painter.drawPixmap(m_grid->window()->mapFromGlobal(list->mapToGlobal(QPoint(0, 0))),
                           list->grab());
    }
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("grid_record_list.png")));
    const QPoint third = list->CellRect(0, 2).center();
    QMouseEvent press(QEvent::MouseButtonPress, third, list->viewport()->mapToGlobal(third),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, third, list->viewport()->mapToGlobal(third),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &release);
    EXPECT_FALSE(editor->IsDropped());
    EXPECT_EQ(Field("name")->AsString(), QStringLiteral("clamp"));
    EXPECT_EQ(table->RecNo(), 2);

    // Double clicks: the record after the cell's, wrapping from the last to the first.
    RestoreActivation();
    GridSelectColumn(m_grid.get(), 1);
    editor = OpenEditor();
    DoubleClick(editor);
    EXPECT_EQ(Field("name")->AsString(), QStringLiteral("O'Brien"));
    DoubleClick(editor);
    EXPECT_EQ(Field("name")->AsString(), QStringLiteral("anchor")) << "after the last: the first";
    EXPECT_EQ(table->RecNo(), 2);

    // A beginning with a quote finds its record.
    editor->selectAll();
    Type(QStringLiteral("o'b"));
    Press(Qt::Key_Down, QString(), Qt::AltModifier);
    ASSERT_TRUE(editor->IsDropped());
    EXPECT_EQ(editor->RecordList()->GetFieldText(), QStringLiteral("O'Brien"));
    Press(Qt::Key_Return);
    EXPECT_EQ(Field("name")->AsString(), QStringLiteral("O'Brien"));
    EXPECT_EQ(table->RecNo(), 2);
}

TEST_F(GridDropDownTest, ALookupFieldsListStoresTheChosenKey)
{
    ASSERT_TRUE(m_node->MakeFieldsPersistent());
    m_sizes = std::make_unique<TClientDataSet>();
    TClientDataSet &sizes = *m_sizes;
    sizes.FieldDefs().Add(QStringLiteral("qty"), ftInteger);
    sizes.FieldDefs().Add(QStringLiteral("size"), ftString, 10);
    sizes.CreateDataSet();
    sizes.AppendRecord({10, "small"});
    sizes.AppendRecord({20, "medium"});
    sizes.AppendRecord({30, "large"});
    m_node->Close();
    auto *lookup = new TStringField(m_node);
    lookup->SetFieldName(QStringLiteral("sizeName"));
    lookup->SetFieldKind(fkLookup);
    lookup->SetSize(10);
    lookup->SetKeyFields(QStringLiteral("qty"));
    lookup->SetLookupDataSet(&sizes);
    lookup->SetLookupKeyFields(QStringLiteral("qty"));
    lookup->SetLookupResultField(QStringLiteral("size"));
    lookup->SetDataSet(DataSet());
    m_node->Open();
    ASSERT_TRUE(m_node->IsOpen());
    Settle();
    int column = -1;
    for (int i = 0; i < m_grid->FieldCount(); ++i)
        if (m_grid->Fields(i) == lookup) column = i;
    ASSERT_GE(column, 0);
    DataSet()->First();
    GridSelectColumn(m_grid.get(), column);
    EXPECT_EQ(lookup->AsString(), QStringLiteral("small"));

    TMonoGridEdit *editor = OpenEditor();
    ASSERT_EQ(editor->EditStyle(), gesDataList);
    Press(Qt::Key_Down, QString(), Qt::AltModifier);
    ASSERT_TRUE(editor->IsDropped());
    EXPECT_EQ(editor->ListValues(), QStringList({"small", "medium", "large"}));
    EXPECT_EQ(editor->List()->currentRow(), 0) << "the record of the cell's key";
    // Without a motion after input the Enter action posts the record.
    Navigator()->SetEditHrzMotion(fmNone);
    Navigator()->SetEditVrtMotion(fmNone);
    editor->List()->setCurrentRow(2);
    Press(Qt::Key_Return);
    EXPECT_EQ(DataSet()->State(), dsBrowse);
    EXPECT_EQ(Field("id")->AsInteger(), 1);
    EXPECT_EQ(Field("qty")->AsInteger(), 30);
    EXPECT_EQ(lookup->AsString(), QStringLiteral("large"));
    EXPECT_EQ(Stored(1, "qty"), QStringLiteral("30"));
}

TEST_F(GridDropDownTest, AnEllipsisButtonStoresWhatItsDialogChose)
{
    auto *name = dynamic_cast<TStrExt *>(NameExt());
    ASSERT_NE(name, nullptr);
    name->SetDataKind(sdkFileName);
    QString asked;
    QString answer = QStringLiteral("/t/a.txt");
    FieldPathPicker = [&](const QString &title, bool folder) {
        asked = title + (folder ? QStringLiteral(" folder") : QStringLiteral(" file"));
        return answer;
    };
    TMonoGridEdit *editor = OpenEditor();
    ASSERT_EQ(editor->EditStyle(), gesEllipsis);
    EXPECT_TRUE(editor->Button()->isVisible());
    EXPECT_EQ(editor->Button()->text(), QStringLiteral("..."));
    // Enter runs the button.
    Press(Qt::Key_Return);
    EXPECT_EQ(asked, QStringLiteral("name file"));
    EXPECT_EQ(Field("name")->AsString(), name->ExpandPath(answer));
    EXPECT_EQ(m_grid->SelectedIndex(), 2) << "a chosen value moves on";
    m_node->EndEdit(true);
    EXPECT_EQ(Stored(1), name->ExpandPath(answer));

    // A cancelled dialog changes nothing; the navigator says whether the cursor moves.
    Navigator()->SetEditOmitDlgEsc(false);
    answer.clear();
    GridSelectColumn(m_grid.get(), 1);
    editor = OpenEditor();
    editor->Button()->click();
    EXPECT_EQ(Field("name")->AsString(), name->ExpandPath(QStringLiteral("/t/a.txt")));
    EXPECT_EQ(m_grid->SelectedIndex(), 1);
}

TEST_F(GridDropDownTest, AnAddressCellHasAButtonOnlyWhileThereIsAnAddressPicker)
{
    auto *name = dynamic_cast<TStrExt *>(NameExt());
    ASSERT_NE(name, nullptr);
    name->SetDataKind(sdkEMail);
    const auto picker = PickTextHook;
    PickTextHook = nullptr;
    TMonoGridEdit *editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->EditStyle(), gesSimple) << "no button that would do nothing";
    PickTextHook = picker;
}

TEST_F(GridDropDownTest, AnAddressCellsButtonStoresThePickedAddresses)
{
    auto *name = dynamic_cast<TStrExt *>(NameExt());
    ASSERT_NE(name, nullptr);
    name->SetDataKind(sdkEMail);
    const auto picker = PickTextHook;
    PickTextHook = [](QString &text) {
        text = QStringLiteral("a@b.org");
        return true;
    };
    TMonoGridEdit *editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->EditStyle(), gesEllipsis);
    editor->Button()->click();
    EXPECT_EQ(Field("name")->AsString(), QStringLiteral("a@b.org"));
    PickTextHook = picker;
}

TEST_F(GridDropDownTest, APlainCellHasNoButtonAndAReadOnlyGridStoresNothing)
{
    TMonoGridEdit *editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->EditStyle(), gesSimple);
    EXPECT_FALSE(editor->Button()->isVisible());
    SetPickList({"axle", "bolt"});
    m_grid->SetReadOnly(true);
    EXPECT_FALSE(m_grid->SetFieldText(QStringLiteral("axle")));
    EXPECT_EQ(Field("name")->AsString(), QStringLiteral("bolt"));
    EXPECT_EQ(DataSet()->State(), dsBrowse);
}

TEST_F(GridDropDownTest, DeleteEmptiesAListCellThatTakesNoTyping)
{
    SetPickList({"axle", "bolt", "cog"});
    NameExt()->Editor()->SetManualInput(false);
    TMonoGridEdit *editor = OpenEditor();
    ASSERT_EQ(editor->EditStyle(), gesPickList);
    Press(Qt::Key_Delete);
    EXPECT_FALSE(editor->IsDropped());
    EXPECT_EQ(DataSet()->State(), dsEdit);
    EXPECT_TRUE(Field("name")->AsString().isEmpty());
    EXPECT_TRUE(editor->text().isEmpty());
    // A cell that takes typing deletes characters as any editor does.
    m_node->CancelEdits();
    NameExt()->Editor()->SetManualInput(true);
    m_grid->RefreshEditor();
    editor->setCursorPosition(0);
    editor->deselect();
    Press(Qt::Key_Delete);
    EXPECT_EQ(editor->text(), QStringLiteral("olt"));
    EXPECT_EQ(Field("name")->AsString(), QStringLiteral("bolt")) << "not stored before leaving";
}

TEST_F(GridDropDownTest, PasteTakesOneLineAndRefusesSeveral)
{
    TPrompterDouble *prompts = TPrompterDouble::Install();
    TMonoGridEdit *editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    // A line ended by a line break: the break goes.
    QGuiApplication::clipboard()->setText(QStringLiteral("washer\r\n"));
    Press(Qt::Key_V, QString(), Qt::ControlModifier);
    EXPECT_EQ(editor->text(), QStringLiteral("washer"));
    EXPECT_EQ(DataSet()->State(), dsEdit);
    EXPECT_TRUE(prompts->Records.empty());
    // Two lines are refused, and the cell keeps its text.
    editor->selectAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("spring\nclip"));
    Press(Qt::Key_Insert, QString(), Qt::ShiftModifier);
    EXPECT_EQ(editor->text(), QStringLiteral("washer"));
    EXPECT_EQ(prompts->Records.size(), 1u);
    TPrompterDouble::Uninstall();
}

TEST_F(GridDropDownTest, APressOnTheButtonClosesTheListWithoutDroppingItAgain)
{
    SetPickList({"axle", "bolt", "cog"});
    TMonoGridEdit *editor = OpenEditor();
    editor->ButtonAction();
    ASSERT_TRUE(editor->IsDropped());
    QListWidget *list = editor->List();
    const auto pressAt = [list](const QPoint &global) {
        const QPointF local = list->mapFromGlobal(QPointF(global));
        QMouseEvent press(QEvent::MouseButtonPress, local, QPointF(global), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list, &press);
    };
    // The press that closes the list over the button is not handed on to the button.
    pressAt(editor->Button()->mapToGlobal(editor->Button()->rect().center()));
    EXPECT_TRUE(list->testAttribute(Qt::WA_NoMouseReplay));
    // Elsewhere (another cell) it is.
    if (!editor->IsDropped()) editor->ButtonAction();
    ASSERT_TRUE(editor->IsDropped());
    pressAt(m_grid->viewport()->mapToGlobal(m_grid->CellRect(0, 5).center()));
    EXPECT_FALSE(list->testAttribute(Qt::WA_NoMouseReplay));
}

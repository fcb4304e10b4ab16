// The record views' right-click menus: the grid menu's items and their states by the selected
// node, its column choice, explore items and remarks; the roster menu's field choices; the tree
// menu's expand commands and "Open".

#include "grid_fixture.h"

#include "tests/lumivane/model/scripted_task.h"
#include "tests/screenshots.h"

#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/views/db_roster.h"
#include "lumivane/views/field_choice.h"
#include "lumivane/views/view_menus.h"
#include "lumivane/views/view_state.h"

#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// Runs the steps on the modal dialog of that object name once it shows; the steps close it.
void OnDialog(const char *name, const std::function<void(QDialog *)> &steps)
{
    // The zero timer fires from the modal dialog's own event loop, so OnDialog() has to be called
    // before the click that opens the dialog: that click doesn't return until the dialog closes.
    // The lambda copies the steps, which may in turn refer to the test's locals, as these live
    // through the click.
    QTimer::singleShot(0, [=] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QLatin1String(name)) {
            ADD_FAILURE() << "no dialog " << name;
            // An unexpected dialog is closed as well, since its modal loop would otherwise hold up
            // the test for good.
            if (dialog) dialog->reject();
            return;
        }
        steps(dialog);
    });
}

// The captions the list dialog offers; picks the row with the caption (Cancel without one).
QStringList ChooseInList(QDialog *dialog, const QString &pick)
{
    QStringList offered;
    // The field dialog in choose mode lists "FieldView", the picture choice "Fields".
    auto *list = dialog->findChild<QListWidget *>(QStringLiteral("Fields"));
    if (!list) list = dialog->findChild<QListWidget *>(QStringLiteral("FieldView"));
    // With neither list found the result is empty, so a caller that compares the offered captions
    // fails there instead of hanging on an open dialog.
    if (!list) {
        dialog->reject();
        return offered;
    }
    for (int i = 0; i < list->count(); ++i) offered << list->item(i)->text();
    // The match is on the exact text and takes the first of equal captions; -1 means the caption
    // isn't offered, and the dialog is then cancelled.
    const int row = int(offered.indexOf(pick));
    if (row < 0) {
        dialog->reject();
        return offered;
    }
    // The row has to be current before accept(), which closes the dialog with that row as the
    // choice.
    list->setCurrentRow(row);
    dialog->accept();
    return offered;
}

// Lists the direct items only, hidden ones included: a submenu counts as its own caption, a
// separator as "-" and an item without a caption as an empty string.
QStringList Captions(TMenuItem *root)
{
    QStringList captions;
    for (int i = 0; i < root->Count(); ++i) captions << StripHotkey(root->Items(i)->Caption());
    return captions;
}

class ViewMenuGridTest : public GridTest {
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        // Prompts are collected in the double's records, so a test can check which message came
        // up, or that none did.
        m_prompts = TPrompterDouble::Install();
        m_menu = std::make_unique<TDBGridMenu>(nullptr);
        m_menu->SetDataBus(m_bus.get());
        m_menu->SetGrid(FindGrid());
        FindGrid()->SetPopupMenu(m_menu.get());
        // Two selections are set: the bus's node, and the view's selected node, which is the one
        // the menu's GetSelectedNode() returns.
        m_bus->SelectNode(m_node);
        SetViewSelectedNode(m_bus.get(), m_node);
    }
    void TearDown() override
    {
        // The menu was given plain pointers to the bus and the grid, so it goes before the base
        // fixture is torn down.
        m_menu.reset();
        TPrompterDouble::Uninstall();
        GridTest::TearDown();
    }
    // Tells whether the item's action is visible, whether or not the menu is open at the moment.
    bool Shown(TMenuItem *item) const { return item->Handle()->isVisible(); }
    /// Pops the menu up over a record cell and closes it again.
    void PopupOverCell()
    {
        // Popping up also brings the item states up to date, so the tests read them afterwards
        // without calling UpdateItems().
        TMonoGrid *grid = FindGrid();
        const QPoint at = grid->viewport()->mapToGlobal(grid->CellRect(1, 2).center());
        m_menu->Popup(at.x(), at.y());
        // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
        ASSERT_TRUE(m_menu->Handle()->isVisible());
        m_menu->Handle()->hide();
    }
    TField *Field(const char *name) const
    {
        return DataSet()->FieldByName(QString::fromLatin1(name));
    }

    TPrompterDouble *m_prompts = nullptr;
    std::unique_ptr<TDBGridMenu> m_menu;
};

} // namespace

TEST_F(ViewMenuGridTest, ItemsInTheirOrderWithTheirCaptions)
{
    // Hidden items are compared too. The empty entry is an item with no caption, as the field
    // explore item is while its field has no task.
    EXPECT_EQ(Captions(m_menu->Items()), QStringList({"View",
                                                      "Select Column",
                                                      "Autoselect Next Field",
                                                      "-",
                                                      "Expand",
                                                      "Open",
                                                      "-",
                                                      "Explore",
                                                      "",
                                                      "-",
                                                      "Sharing...",
                                                      "-",
                                                      "Set as Pattern",
                                                      "Erase Pattern",
                                                      "-",
                                                      "Add to Favorites",
                                                      "Add to Briefcase",
                                                      "Save As...",
                                                      "Send",
                                                      "-",
                                                      "Print",
                                                      "-",
                                                      "Remark",
                                                      "-",
                                                      "Properties"}))
        << Captions(m_menu->Items()).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Captions(m_menu->SendItem()),
              QStringList({"New Excel Table", "Curent Excel Table", "-", "Send To"}));
    EXPECT_EQ(m_menu->Handle()->defaultAction(), m_menu->ExpandItem()->Handle());
}

TEST_F(ViewMenuGridTest, AnAgileNodeTurnsThePlainNodeItemsOff)
{
    auto *share = new TScriptedTask(m_bus.get());
    share->Runnable = true;
    m_node->SetTaskEvent(nteOnShare, share);
    // The handlers are set so that a missing one can't be the reason when these items turn out
    // disabled over the agile node.
    m_menu->OnAddToFavorites = [] {};
    m_menu->OnAddToMarkList = [] {};
    m_menu->OnSend = [](TObject *) {};
    m_menu->UpdateItems();
    TMenuItem *sharing = m_menu->ItemNamed(QStringLiteral("mi_Sharing"));
    TMenuItem *setPattern = m_menu->ItemNamed(QStringLiteral("mi_SetPattern"));
    // Index 3 is "Send To": the two Excel items and the separator come before it.
    TMenuItem *sendTo = m_menu->SendItem()->Items(3);
    ASSERT_TRUE(Shown(sharing));
    EXPECT_TRUE(sharing->Enabled()) << "a task and data";
    EXPECT_TRUE(m_menu->RemarkItem()->Enabled());
    EXPECT_TRUE(sendTo->Enabled());
    // Whether the pattern items show depends on the node's fields, so the expected value is asked
    // from the node instead of being fixed here.
    const bool patterns = m_node->AnyFieldAcceptsDefault();
    EXPECT_EQ(Shown(setPattern), patterns);

    // The same menu over an agile node of the bus.
    TAgileNode agile(m_bus.get());
    agile.SetContainer(m_bus->RootFolder());
    SetViewSelectedNode(m_bus.get(), &agile);
    ASSERT_EQ(m_menu->GetSelectedNode(), &agile);
    m_menu->UpdateItems();
    EXPECT_FALSE(Shown(sharing));
    EXPECT_FALSE(Shown(setPattern));
    EXPECT_FALSE(Shown(m_menu->ItemNamed(QStringLiteral("mi_ErasePattern"))));
    EXPECT_FALSE(sendTo->Enabled());
    EXPECT_FALSE(m_menu->RemarkItem()->Enabled());
    EXPECT_FALSE(m_menu->FavoritesItem()->Enabled());
    EXPECT_FALSE(m_menu->MarkListItem()->Enabled());
    // The agile node is a local that dies at the end of the test, so the view's selection has to
    // leave it first.
    SetViewSelectedNode(m_bus.get(), m_node);
}

TEST_F(ViewMenuGridTest, TheFieldExploreItemNamesTheFieldOnlyWithATask)
{
    TFieldExt *ext = m_node->FindFieldExt(Field("name"));
    ASSERT_NE(ext, nullptr);
    // The grid's column is the bus's current field.
    GridSelectColumn(FindGrid(), 1);
    // The bus's current field is set by hand to match the grid column, and the assertion after it
    // makes sure that the field's extension is the one about to get the task.
    m_bus->SetCurrentField(Field("name"));
    ASSERT_EQ(m_bus->GetCurrentFieldExt(), ext);
    PopupOverCell();
    EXPECT_FALSE(Shown(m_menu->FieldExploreItem()));
    EXPECT_EQ(m_menu->FieldExploreItem()->Caption(), QString());
    EXPECT_FALSE(Shown(m_menu->ExploreItem())) << "the node has no explore task";

    auto *explore = new TScriptedTask(m_bus.get());
    explore->Runnable = true;
    ext->SetTask(fteOnExplore, explore);
    ASSERT_TRUE(ext->HasExplore());
    // The task was added after the last popup, so the menu is popped up again to take it into
    // account.
    PopupOverCell();
    ASSERT_EQ(m_bus->GetCurrentFieldExt(), ext);
    ASSERT_TRUE(Shown(m_menu->FieldExploreItem()));
    EXPECT_EQ(m_menu->FieldExploreItem()->Caption(),
              QStringLiteral("Explore: ") + Field("name")->DisplayLabel());
    m_menu->FieldExploreItem()->Click();
    EXPECT_EQ(explore->Runs, 1);
    // The task is started with the field's extension as sender, not the menu or the node.
    EXPECT_EQ(explore->LastSender, static_cast<TObject *>(ext));

    // Another field without a task: no item, no caption.
    GridSelectColumn(FindGrid(), 2);
    // Moving to a field without a task checks that the item doesn't keep the caption it had for
    // the previous one.
    m_bus->SetCurrentField(Field("qty"));
    PopupOverCell();
    EXPECT_FALSE(Shown(m_menu->FieldExploreItem()));
    EXPECT_EQ(m_menu->FieldExploreItem()->Caption(), QString());
}

TEST_F(ViewMenuGridTest, SelectColumnChoosesTheGridsFieldAndIsOffWithTwoFields)
{
    TMonoGrid *grid = FindGrid();
    ASSERT_EQ(grid->FieldCount(), 3);
    m_menu->UpdateItems();
    ASSERT_TRUE(m_menu->SelectColumnItem()->Enabled());
    QStringList offered;
    OnDialog("FieldDlg", [&](QDialog *dialog) {
        offered = ChooseInList(dialog, Field("qty")->DisplayLabel());
    });
    // The click returns only after the dialog has closed, so both the offered captions and the new
    // column can be read right after it.
    m_menu->SelectColumnItem()->Click();
    EXPECT_EQ(offered.size(), 3);
    EXPECT_EQ(grid->SelectedField(), Field("qty"));

    // Cancel keeps the column.
    OnDialog("FieldDlg", [&](QDialog *dialog) { dialog->reject(); });
    m_menu->SelectColumnItem()->Click();
    EXPECT_EQ(grid->SelectedField(), Field("qty"));

    Field("qty")->SetVisible(false);
    // Taking the data source away and giving it back makes the grid build its columns anew,
    // without the hidden field: 3 become 2.
    grid->SetDataSource(nullptr);
    grid->SetDataSource(m_node->DataSource());
    ASSERT_EQ(grid->FieldCount(), 2);
    m_menu->UpdateItems();
    EXPECT_FALSE(m_menu->SelectColumnItem()->Enabled());
}

TEST_F(ViewMenuGridTest, RemarkIsStoredForTheRecordAndNeedsKeys)
{
    GridSelectColumn(FindGrid(), 1);
    m_menu->UpdateItems();
    ASSERT_TRUE(m_menu->RemarkItem()->Enabled());
    QString title;
    OnDialog("LinesDialog", [&](QDialog *dialog) {
        title = dialog->windowTitle();
        dialog->findChild<QPlainTextEdit *>()->setPlainText(QStringLiteral("check stock"));
        dialog->accept();
    });
    m_menu->RemarkItem()->Click();
    // Column 1 is the name field, and the dialog's title starts with the label of the field the
    // remark is for.
    EXPECT_EQ(title, Field("name")->DisplayLabel() + QStringLiteral(" - Remark"));
    TFieldExt *ext = m_node->FindFieldExt(Field("name"));
    EXPECT_EQ(ext->GetRemark(), QStringLiteral("check stock"));
    DataSet()->Next();
    EXPECT_EQ(ext->GetRemark(), QString()) << "the remark belongs to its record";
    // Back to the first record, as GetRemark() reads the current one and the next step has to
    // empty the same remark that was stored.
    DataSet()->Prior();
    // An empty text removes it.
    OnDialog("LinesDialog", [&](QDialog *dialog) {
        dialog->findChild<QPlainTextEdit *>()->setPlainText(QString());
        dialog->accept();
    });
    m_menu->RemarkItem()->Click();
    EXPECT_EQ(ext->GetRemark(), QString());
    EXPECT_TRUE(m_prompts->Records.empty());

    // A node without key fields keeps no remarks.
    m_db->Connect()->ExecSql(QStringLiteral("CREATE TABLE notes (txt VARCHAR(20), n INTEGER)"));
    m_db->Connect()->ExecSql(QStringLiteral("INSERT INTO notes VALUES ('a', 1)"));
    auto *notes = new TDataNode(m_bus.get());
    notes->SetName(QStringLiteral("Notes"));
    notes->NewGUID();
    notes->SetMasterNode(m_bus->RootFolder());
    notes->CreateDataSetOfClass(QStringLiteral("TMyTable"));
    static_cast<TMyTable *>(notes->DataSet())->SetDatabaseName(QStringLiteral("GRIDDB"));
    static_cast<TMyTable *>(notes->DataSet())->SetTableName(QStringLiteral("notes"));
    notes->Open();
    // The table has no primary key, so its node reports no key fields; the refusal checked below
    // rests on this.
    ASSERT_FALSE(notes->HasKeyFields());
    SetViewSelectedNode(m_bus.get(), notes);
    // No dialog steps are queued here: the click has to end in a prompt. The records were empty
    // before it, so the single number belongs to this click.
    m_menu->RemarkItem()->Click();
    EXPECT_EQ(m_prompts->Numbers(), std::vector<int>{50185});
    SetViewSelectedNode(m_bus.get(), m_node);
}

TEST_F(ViewMenuGridTest, OpenWithTheMenuShowsIt)
{
    m_menu->OnAddToFavorites = [] {};
    m_menu->OnSaveAs = [](TObject *) {};
    TMonoGrid *grid = FindGrid();
    const QPoint cell = grid->CellRect(1, 2).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, cell, grid->viewport()->mapToGlobal(cell));
    // Unlike PopupOverCell(), this goes through the grid's own context menu event and so checks
    // the link made by SetPopupMenu().
    QApplication::sendEvent(grid->viewport(), &event);
    Settle();
    ASSERT_TRUE(m_menu->Handle()->isVisible());
    EXPECT_TRUE(SaveScreenshot(m_menu->Handle()->grab(), QStringLiteral("grid_menu_open.png")));
    // Hidden groups leave no doubled lines, and no line opens or closes the menu.
    QStringList shown;
    // Visible actions are joined with "|" and separators written as "-", so two separators in a
    // row, as in "Expand|-|-|Print", show up as "-|-".
    for (QAction *action : m_menu->Handle()->actions())
        if (action->isVisible())
            shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_NE(shown.first(), QStringLiteral("-"));
    EXPECT_NE(shown.last(), QStringLiteral("-"));
    EXPECT_FALSE(shown.join(QLatin1Char('|')).contains(QStringLiteral("-|-")))
        << shown.join(QLatin1Char('|')).toStdString();
    m_menu->Handle()->hide();
}

// ---- the roster's menu ----------------------------------------------------------------------

namespace {

// A node over a table of many field types: the roster's cards show some of them as text.
class ViewMenuRosterTest : public GridTest {
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        auto conn = m_db->Connect();
        conn->ExecSql(QStringLiteral(
            "CREATE TABLE things (id INTEGER PRIMARY KEY, name VARCHAR(20), price CURRENCY, "
            "made DATE, note TEXT, raw BLOB, photo GRAPHIC, flag BOOLEAN, big BIGINT)"));
        // The note, raw and photo columns are left null; the tests look at the field types, not at
        // picture or text data.
        conn->ExecSql(QStringLiteral(
            "INSERT INTO things (id, name, price, made, flag, big) VALUES (1, 'a', 2, "
            "'2024-01-02', 1, 5)"));
        m_things = new TDataNode(m_bus.get());
        m_things->SetName(QStringLiteral("Things"));
        m_things->NewGUID();
        m_things->SetMasterNode(m_bus->RootFolder());
        m_things->CreateDataSetOfClass(QStringLiteral("TMyTable"));
        static_cast<TMyTable *>(m_things->DataSet())->SetDatabaseName(QStringLiteral("GRIDDB"));
        static_cast<TMyTable *>(m_things->DataSet())->SetTableName(QStringLiteral("things"));
        m_things->Open();
        m_bus->SelectNode(m_things);
        m_roster = std::make_unique<TDBRoster>(nullptr);
        m_roster->SetDataBus(m_bus.get());
        m_roster->resize(300, 200);
        m_roster->SetDataSource(m_things->DataSource());
        m_roster->show();
        Settle();
        m_menu = std::make_unique<TDBRosterMenu>(nullptr);
        m_menu->SetDataBus(m_bus.get());
        m_menu->SetRoster(m_roster.get());
    }
    void TearDown() override
    {
        // The menu unhooks itself from the roster when it is destroyed, so it has to go while the
        // roster still exists.
        m_menu.reset();
        m_roster.reset();
        GridTest::TearDown();
    }
    TDataNode *m_things = nullptr;
    std::unique_ptr<TDBRoster> m_roster;
    std::unique_ptr<TDBRosterMenu> m_menu;
};

} // namespace

TEST_F(ViewMenuRosterTest, ColumnOffersTheTypesACardShows)
{
    ASSERT_EQ(m_roster->Node(), m_things);
    TDataSet *ds = m_things->DataSet();
    // These three types are the ones the choice has to leave out, so they are confirmed first;
    // otherwise a column created with another type could make the comparison below misleading.
    ASSERT_EQ(ds->FieldByName(QStringLiteral("note"))->DataType(), ftMemo);
    ASSERT_EQ(ds->FieldByName(QStringLiteral("raw"))->DataType(), ftBlob);
    ASSERT_EQ(ds->FieldByName(QStringLiteral("photo"))->DataType(), ftGraphic);
    QStringList offered;
    OnDialog("FieldDlg", [&](QDialog *dialog) {
        offered = ChooseInList(dialog, ds->FieldByName(QStringLiteral("made"))->DisplayLabel());
    });
    m_menu->ColumnItem()->Click();
    QStringList expected;
    // The expected captions keep the table's column order: of nine columns, note, raw and photo
    // drop out and six remain.
    for (const char *name : {"id", "name", "price", "made", "flag", "big"})
        expected << ds->FieldByName(QString::fromLatin1(name))->DisplayLabel();
    EXPECT_EQ(offered, expected);
    EXPECT_EQ(m_roster->DataField(), QStringLiteral("made"));
}

TEST_F(ViewMenuRosterTest, PictureColumnNeedsTwoPictureFields)
{
    m_menu->UpdateItems();
    EXPECT_FALSE(m_menu->PictureColumnItem()->Enabled()) << "one picture field only";
    EXPECT_EQ(StripHotkey(m_menu->PictureColumnItem()->Caption()),
              QStringLiteral("Picture Column"));

    // A second picture field: the choice lists them after "(none)".
    m_roster->SetDataSource(nullptr);
    // The node is closed while the table changes and opened again afterwards, so that its data set
    // has the new column.
    m_things->Close();
    m_db->Connect()->ExecSql(QStringLiteral("ALTER TABLE things ADD COLUMN scan GRAPHIC"));
    m_things->Open();
    m_roster->SetDataSource(m_things->DataSource());
    m_menu->UpdateItems();
    ASSERT_TRUE(m_menu->PictureColumnItem()->Enabled());
    QStringList offered;
    const QString scan = m_things->DataSet()->FieldByName(QStringLiteral("scan"))->DisplayLabel();
    OnDialog("FieldChoiceDialog", [&](QDialog *dialog) { offered = ChooseInList(dialog, scan); });
    m_menu->PictureColumnItem()->Click();
    // The three entries are "(none)", photo and scan.
    EXPECT_EQ(offered.size(), 3);
    EXPECT_EQ(offered.value(0), QStringLiteral("(none)"));
    // The dialog lists display labels, but what the roster keeps is the field's name.
    EXPECT_EQ(m_roster->ImageFieldName(), QStringLiteral("scan"));
    OnDialog("FieldChoiceDialog",
             [&](QDialog *dialog) { ChooseInList(dialog, QStringLiteral("(none)")); });
    m_menu->PictureColumnItem()->Click();
    // Picking "(none)" is a real choice that clears the field name, unlike Cancel, which
    // ChooseInList() falls back to for a caption it can't find.
    EXPECT_EQ(m_roster->ImageFieldName(), QString());
}

TEST_F(ViewMenuRosterTest, ARightClickOnTheRosterOpensItsMenu)
{
    const QPoint at = m_roster->viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, m_roster->viewport()->mapToGlobal(at));
    QApplication::sendEvent(m_roster->viewport(), &event);
    Settle();
    EXPECT_TRUE(m_menu->Handle()->isVisible());
    m_menu->Handle()->hide();
    // The menu is destroyed early to look at the roster without it; the reset in TearDown() then
    // finds an empty pointer and does nothing.
    m_menu.reset();
    EXPECT_FALSE(m_roster->OnPopupMenu) << "a menu that goes unhooks itself";
}

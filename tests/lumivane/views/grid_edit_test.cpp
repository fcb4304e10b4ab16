// Editing in the record grid: typing opens the in-place editor, the typed text goes into the
// field through its extension, Enter moves on as the node's navigator says, leaving the record
// or Enter with no motion posts it to the SQLite file, Esc takes a change back, and the field's
// rules refuse what it cannot take.

#include "grid_fixture.h"

#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/views/mono_grid_edit.h"
#include "lumivane/views/view_state.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

class GridEditTest : public GridEditingTest {
protected:
    void SetUp() override
    {
        GridEditingTest::SetUp();
        ASSERT_NE(FieldExtOf(DataSet()->FieldByName(QStringLiteral("name"))), nullptr);
    }
    QLineEdit *Editor() const { return m_grid->InplaceEditor(); }
};

} // namespace

TEST_F(GridEditTest, TypingEditsTheCellAndLeavingTheRecordPostsIt)
{
    Type(QStringLiteral("w"));
    ASSERT_NE(Editor(), nullptr);
    EXPECT_TRUE(m_grid->EditorMode());
    EXPECT_EQ(QApplication::focusWidget(), Editor());
    // The first character replaced the cell's text and put the record into edit.
    EXPECT_EQ(Editor()->text(), QStringLiteral("w"));
    EXPECT_EQ(DataSet()->State(), dsEdit);
    Type(QStringLiteral("asher"));
    // Nothing is stored before the record is left.
    EXPECT_EQ(Stored(1), QStringLiteral("bolt"));
    Press(Qt::Key_Down);
    EXPECT_EQ(DataSet()->State(), dsBrowse);
    EXPECT_EQ(DataSet()->RecNo(), 2);
    EXPECT_EQ(Stored(1), QStringLiteral("washer"));
    EXPECT_EQ(m_grid->CellText(1, 0), QStringLiteral("washer"));
    // The editor closed with the record it edited; the grid has the focus again.
    EXPECT_FALSE(m_grid->EditorMode());
    EXPECT_EQ(QApplication::focusWidget(), m_grid.get());
}

TEST_F(GridEditTest, EnterStoresTheValueAndMovesOnAsTheNavigatorSays)
{
    // Forward across the row: Enter stores the name and the quantity column is next, the
    // record still in edit; Enter on the last column steps down, which posts the record.
    Press(Qt::Key_Return);
    ASSERT_TRUE(m_grid->EditorMode());
    EXPECT_EQ(Editor()->text(), QStringLiteral("bolt"));
    EXPECT_EQ(Editor()->selectedText(), QStringLiteral("bolt"));
    Type(QStringLiteral("peg"));
    Press(Qt::Key_Return);
    EXPECT_EQ(m_grid->SelectedIndex(), 2);
    EXPECT_EQ(DataSet()->State(), dsEdit);
    EXPECT_EQ(DataSet()->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("peg"));
    EXPECT_EQ(Stored(1), QStringLiteral("bolt"));
    Type(QStringLiteral("77"));
    Press(Qt::Key_Return);
    EXPECT_EQ(DataSet()->State(), dsBrowse);
    EXPECT_EQ(DataSet()->RecNo(), 2);
    EXPECT_EQ(Stored(1), QStringLiteral("peg"));
    EXPECT_EQ(Stored(1, "qty"), QStringLiteral("77"));
    // The key column, which gets its values by itself, is skipped: the name is next.
    EXPECT_EQ(m_grid->SelectedIndex(), 1);
}

TEST_F(GridEditTest, EnterWithoutNavigatorMotionPostsAndClosesTheEditor)
{
    Navigator()->SetEditHrzMotion(fmNone);
    Navigator()->SetEditVrtMotion(fmNone);
    Type(QStringLiteral("rivet"));
    ASSERT_EQ(DataSet()->State(), dsEdit);
    Press(Qt::Key_Return);
    EXPECT_EQ(DataSet()->State(), dsBrowse);
    EXPECT_EQ(DataSet()->RecNo(), 1);
    EXPECT_EQ(m_grid->SelectedIndex(), 1);
    EXPECT_FALSE(m_grid->EditorMode());
    EXPECT_EQ(Stored(1), QStringLiteral("rivet"));
}

TEST_F(GridEditTest, EscTakesTheTextBackThenCancelsTheRecord)
{
    Type(QStringLiteral("spring"));
    ASSERT_EQ(DataSet()->State(), dsEdit);
    Press(Qt::Key_Escape);
    // The first Esc shows the field's text again, the record stays in edit.
    EXPECT_TRUE(m_grid->EditorMode());
    EXPECT_EQ(Editor()->text(), QStringLiteral("bolt"));
    EXPECT_EQ(DataSet()->State(), dsEdit);
    Press(Qt::Key_Escape);
    EXPECT_FALSE(m_grid->EditorMode());
    EXPECT_EQ(DataSet()->State(), dsBrowse);
    EXPECT_EQ(CurrentName(), QStringLiteral("bolt"));
    // A stored value is dropped with the record as well.
    Type(QStringLiteral("spring"));
    Press(Qt::Key_Tab);
    EXPECT_EQ(CurrentName(), QStringLiteral("spring"));
    Press(Qt::Key_Escape);
    EXPECT_EQ(DataSet()->State(), dsBrowse);
    EXPECT_EQ(CurrentName(), QStringLiteral("bolt"));
    EXPECT_EQ(Stored(1), QStringLiteral("bolt"));
}

TEST_F(GridEditTest, TheFieldRefusesWhatItCannotTake)
{
    // A number column takes digits only; a name no longer than the column.
    GridSelectColumn(m_grid.get(), 2);
    Type(QStringLiteral("4x2"));
    ASSERT_TRUE(m_grid->EditorMode());
    EXPECT_EQ(Editor()->text(), QStringLiteral("42"));
    // Tab on the last column steps to the next row, which posts the record.
    Press(Qt::Key_Tab);
    EXPECT_EQ(Stored(1, "qty"), QStringLiteral("42"));
    EXPECT_EQ(DataSet()->RecNo(), 2);
    EXPECT_EQ(m_grid->SelectedIndex(), 0);
    GridSelectColumn(m_grid.get(), 1);
    Type(QStringLiteral("abcdefghijklmnop"));
    EXPECT_EQ(Editor()->text(), QStringLiteral("abcdefghijkl"));
}

TEST_F(GridEditTest, NoEditorChangesWhatTheNodeOrTheGridMayNotChange)
{
    // A node that cannot edit: typing opens nothing that changes the record.
    m_node->SetReadOnly(true);
    Type(QStringLiteral("x"));
    EXPECT_EQ(DataSet()->State(), dsBrowse);
    EXPECT_EQ(CurrentName(), QStringLiteral("bolt"));
    Press(Qt::Key_Escape);
    m_node->SetReadOnly(false);
    // Without editing on, a typed character goes to the grid's text key handler instead.
    TDBGridOptions options = m_grid->Options();
    options.Exclude(dgEditing);
    m_grid->SetOptions(options);
    m_grid->setFocus();
    QString typed;
    m_grid->OnTextKey = [&](TObject *, QChar &key) { typed += key; };
    Type(QStringLiteral("n"));
    EXPECT_EQ(typed, QStringLiteral("n"));
    EXPECT_FALSE(m_grid->EditorMode());
    EXPECT_EQ(DataSet()->State(), dsBrowse);
}

TEST_F(GridEditTest, LeavingTheGridFromTheEditorPostsTheRecord)
{
    // The grid and another control in one window.
    QWidget window;
    m_grid->setParent(&window);
    auto *other = new QLineEdit(&window);
    other->move(0, 220);
    m_grid->show();
    window.show();
    window.activateWindow();
    m_grid->setFocus();
    Settle();
    Type(QStringLiteral("axle2"));
    ASSERT_EQ(QApplication::focusWidget(), Editor());
    ASSERT_EQ(DataSet()->State(), dsEdit);
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(DataSet()->State(), dsBrowse);
    EXPECT_EQ(Stored(1), QStringLiteral("axle2"));
    EXPECT_FALSE(m_grid->EditorMode());
    // The fixture frees the grid.
    m_grid->setParent(nullptr);
}

TEST_F(GridEditTest, DownOnTheLastRecordAppendsOneThatIsPostedInItsPlace)
{
    Navigator()->SetInsVrtMotion(fmNone);
    DataSet()->Last();
    Press(Qt::Key_Down);
    ASSERT_EQ(DataSet()->State(), dsInsert);
    // The key column gets its value by itself: it takes no typing.
    GridSelectColumn(m_grid.get(), 0);
    Type(QStringLiteral("99"));
    EXPECT_TRUE(DataSet()->FieldByName(QStringLiteral("id"))->IsNull());
    ASSERT_EQ(DataSet()->State(), dsInsert);
    GridSelectColumn(m_grid.get(), 1);
    Type(QStringLiteral("aaa"));
    Press(Qt::Key_F8);
    EXPECT_EQ(DataSet()->State(), dsBrowse);
    EXPECT_EQ(Stored(13), QStringLiteral("aaa"));
    EXPECT_EQ(CurrentName(), QStringLiteral("aaa"));
}

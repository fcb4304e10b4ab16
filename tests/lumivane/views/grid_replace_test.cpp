// Ctrl+J in the record grid's editor: the word or selection is expanded from the user's text
// heap and stored in the field.

#include "grid_fixture.h"

#include "tests/text_heap_fixture.h"

#include <QLineEdit>

namespace {

class GridReplaceTest : public GridEditingTest {
protected:
    void SetUp() override
    {
        GridEditingTest::SetUp();
        ASSERT_TRUE(WriteTextHeap({{QStringLiteral("bolt"), QStringLiteral("Hex |bolt M8")},
                                   {QStringLiteral("nut"), QStringLiteral("Wing nut")}}));
    }
    QLineEdit *Editor() const { return m_grid->InplaceEditor(); }
};

} // namespace

TEST_F(GridReplaceTest, CtrlJExpandsTheSelectionAndStoresIt)
{
    Press(Qt::Key_Return);
    ASSERT_TRUE(m_grid->EditorMode());
    ASSERT_EQ(Editor()->selectedText(), QStringLiteral("bolt"));
    Press(Qt::Key_J, QStringLiteral("\x0a"), Qt::ControlModifier);
    EXPECT_EQ(Editor()->text(), QStringLiteral("Hex bolt M8"));
    EXPECT_EQ(Editor()->cursorPosition(), 4);
    EXPECT_EQ(DataSet()->State(), dsEdit);
    EXPECT_EQ(DataSet()->FieldByName(QStringLiteral("name"))->AsString(),
              QStringLiteral("Hex bolt M8"));
    // The pending character typed nothing.
    EXPECT_FALSE(Editor()->text().contains(QChar(0x0a)));
}

TEST_F(GridReplaceTest, AnUnknownWordStaysAsItIs)
{
    Press(Qt::Key_Return);
    ASSERT_TRUE(m_grid->EditorMode());
    Type(QStringLiteral("washer"));
    Editor()->setCursorPosition(3);
    Press(Qt::Key_J, QStringLiteral("\x0a"), Qt::ControlModifier);
    EXPECT_EQ(Editor()->text(), QStringLiteral("washer"));
}

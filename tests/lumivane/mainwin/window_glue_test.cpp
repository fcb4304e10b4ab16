// Script members of the main window's controls, as the bus hands them to the window: the
// window's pages and search text, and the record grid's columns and selected field, which
// travels as a script handle only.
#include "shop_bus_fixture.h"

#include "lumivane/mainwin/jump_combo.h"
#include "lumivane/script/component_objects.h"
#include "lumivane/script/expression.h"
#include "platform/rtl/variant.h"

#include <QComboBox>
#include <QTabBar>

namespace {

// Plays the part of a script: Call reads a member through the bus's OnGlueFunction and Assign
// writes one through OnGlueMethod. The tests then compare the answer with the state of the real
// controls, so both directions are checked against the window itself.
class WindowGlueTest : public ShopWindowTest {
protected:
    void SetUp() override
    {
        ShopWindowTest::SetUp();
        // A fatal assertion ends only the function it stands in, so a failed base set-up must be
        // caught here before window is used.
        if (HasFatalFailure()) return;
        grid = window->DetailGrid();
        // The tests start from column index 2, which needs three fields.
        ASSERT_GE(grid->FieldCount(), 3) << "name, id and city";
    }
    Variant Call(TObject *target, const QString &name)
    {
        TConstant member(nullptr, TScriptValue(), name);
        member.SetName(name);
        return bus->OnGlueFunction(nullptr, target, member);
    }
    void Assign(TObject *target, const QString &name, const Variant &value)
    {
        TConstant member(nullptr, TScriptValue(), name);
        member.SetName(name);
        bus->OnGlueMethod(nullptr, target, member, value);
    }

    TMonoGrid *grid = nullptr;
};

} // namespace

TEST_F(WindowGlueTest, GridColumnsStepAndTellWhetherTheyMoved)
{
    ASSERT_TRUE(bus->OnGlueFunction);
    const int last = grid->FieldCount() - 1;
    // Each case sets its own start column, so their order is free. Stepping stops at the ends
    // instead of wrapping: prevcolumn from 0 stays at 0 and answers false. "FirstColumn" beside
    // "firstcolumn" shows that case does not matter.
    const struct {
        const char *member;
        int from;
        int to;
        bool moved;
    } cases[] = {
        {"firstcolumn", 2, 0, true},       {"FirstColumn", 0, 0, false},
        {"nextcolumn", 0, 1, true},        {"prevcolumn", 1, 0, true},
        {"prevcolumn", 0, 0, false},       {"lastcolumn", 0, last, true},
        {"nextcolumn", last, last, false},
    };
    for (const auto &c : cases) {
        grid->SetSelectedIndex(c.from);
        const Variant moved = Call(grid, QString::fromLatin1(c.member));
        EXPECT_EQ(moved.AsBoolean(), c.moved) << c.member << " from " << c.from;
        EXPECT_EQ(grid->SelectedIndex(), c.to) << c.member << " from " << c.from;
    }
}

TEST_F(WindowGlueTest, SelectedFieldTravelsAsAScriptHandle)
{
    grid->SetSelectedIndex(2);
    TField *city = grid->SelectedField();
    ASSERT_NE(city, nullptr);
    const int handle = Call(grid, QStringLiteral("selectedfield")).AsInteger();
    ASSERT_NE(handle, 0);
    EXPECT_EQ(PlatformObjectOfValue(TScriptValue::ObjectRef(handle)), city);

    // The selection must leave the city column first, or the assignment could do nothing and still
    // pass.
    grid->SetSelectedIndex(0);
    Assign(grid, QStringLiteral("SelectedField"), Variant(handle));
    EXPECT_EQ(grid->SelectedField(), city);

    // A number that is no live field's handle moves nothing and is refused.
    EXPECT_THROW(Assign(grid, QStringLiteral("selectedfield"), Variant(handle + 100000)),
                 Exception);
    // Zero does not clear the selection either; it is refused like a stale handle.
    EXPECT_THROW(Assign(grid, QStringLiteral("selectedfield"), Variant(0)), Exception);
    EXPECT_EQ(grid->SelectedField(), city);
}

TEST_F(WindowGlueTest, WindowMembersGiveThePagesAndTheSearchText)
{
    window->JumpCombo()->SetTextTyped(QStringLiteral("Ced"));
    EXPECT_EQ(VarToStr(Call(window, QStringLiteral("SearchText"))), QStringLiteral("Ced"));
    auto *tabs = window->findChild<QTabBar *>(QStringLiteral("DetailTabSet"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(Call(window, QStringLiteral("detailpage")).AsInteger(), tabs->currentIndex());
    // Read like a value, yet it acts: afterwards the grid has the focus.
    EXPECT_TRUE(Call(window, QStringLiteral("selectdetail")).AsBoolean());
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_TRUE(Call(window, QStringLiteral("unknownmember")).AsBoolean()) << "true by default";
}

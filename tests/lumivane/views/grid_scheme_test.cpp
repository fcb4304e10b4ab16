// The record grid paints rows by the node's colour scheme and cells by their field's scheme.

#include "grid_fixture.h"

#include "tests/lumivane/model/scripted_task.h"
#include "tests/screenshots.h"

#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/settings/color_scheme.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/settings/node_style.h"
#include "platform/rtl/variant.h"

namespace {

// A colour rule's test whose answer the test computes from the record.
class TRuleTask : public TScriptedTask {
    LV_CLASS(TRuleTask)

public:
    explicit TRuleTask(TComponent *owner) : TScriptedTask(owner) {}
};

LV_PUBLISHED(TRuleTask, TProTask) {}

class GridSchemeTest : public GridTest {
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        RegisterClasses({TRuleTask::StaticClassInfo()});
        m_prompts = TPrompterDouble::Install();
    }
    void TearDown() override
    {
        GridTest::TearDown();
        TPrompterDouble::Uninstall();
    }
    /// A rule of the scheme whose test holds where test says so for the current record.
    TColorItem *AddRule(TColorScheme *scheme, TColor color, std::function<bool()> test)
    {
        auto *task = new TRuleTask(m_bus.get());
        task->SetName(QStringLiteral("Rule%1").arg(++m_rules));
        task->Script()->SetText(QStringLiteral("rule"));
        task->Action = [task, test] { task->SetResultValue(Variant(test())); };
        auto *item = static_cast<TColorItem *>(scheme->Add());
        item->SetColor(color);
        item->SetOnCompare(task);
        return item;
    }
    int Qty() const { return DataSet()->FieldByName(QStringLiteral("qty"))->AsInteger(); }
    QString Name() const { return DataSet()->FieldByName(QStringLiteral("name"))->AsString(); }

    int m_rules = 0;
    TPrompterDouble *m_prompts = nullptr;
};

} // namespace

TEST_F(GridSchemeTest, RowsAndCellsTakeTheirRulesColours)
{
    constexpr TColor kRowColour = 0x0099CCFF;  // BGR: orange
    constexpr TColor kCellColour = 0x00FFCC66; // BGR: light blue
    AddRule(m_node->Style()->ColorScheme(), kRowColour, [this] { return Qty() >= 40; });
    TFieldExt *name = m_node->FindFieldExtByName(QStringLiteral("name"));
    ASSERT_NE(name, nullptr);
    AddRule(name->GetStyle()->ColorScheme(), kCellColour,
            [this] { return Name().contains(QLatin1Char('o')); });
    m_grid->viewport()->update();
    Settle();
    const QColor row = ColorToQColor(kRowColour);
    const QColor cell = ColorToQColor(kCellColour);
    const QColor plain = CellColor(2, 1);
    // Rows below the current one: nut 20, axle 30, cog 40, gear 50, pin 60, rod 70.
    struct Expect {
        int row;
        QColor name, qty;
    };
    const Expect rows[] = {{1, plain, plain}, {2, plain, plain}, {3, cell, row},
                           {4, row, row},     {5, row, row},     {6, cell, row}};
    EXPECT_NE(plain, row);
    for (const Expect &e : rows) {
        EXPECT_EQ(CellColor(1, e.row), e.name) << "name, row " << e.row;
        EXPECT_EQ(CellColor(2, e.row), e.qty) << "qty, row " << e.row;
    }
    EXPECT_TRUE(SaveScreenshot(m_grid->grab(), QStringLiteral("record_grid_color_scheme.png")));

    // A rule whose test fails is switched off; the grid goes on painting without it.
    auto *broken = static_cast<TColorItem *>(m_node->Style()->ColorScheme()->Items(0));
    static_cast<TRuleTask *>(broken->OnCompare())->Action = [] {
        throw Exception(QStringLiteral("no colour today"));
    };
    m_grid->viewport()->update();
    Settle();
    EXPECT_FALSE(broken->Enabled());
    ASSERT_EQ(m_prompts->Records.size(), 1u) << "the error is shown once";
    EXPECT_EQ(CellColor(2, 4), plain);
    EXPECT_EQ(CellColor(1, 3), cell);
}

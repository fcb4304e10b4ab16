// Spelling from the record grid: the current field of every row (of the selected rows when some
// are selected) goes through the modal speller, corrections are posted, and the end is told.
#include "shop_bus_fixture.h"

#include "lumivane/foundation/idle_meter.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/grid_spelling.h"
#include "lumivane/model/nodes/row_selector.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/views/view_state.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QApplication>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Corrects "Tartu" to "Tartu City"; the check numbered CancelAt (from 1) is cancelled.
class TSpellerDouble : public IModalSpeller {
public:
    // Records the text before anything else, so a cancelled check counts as seen too. It returns
    // true only for "Tartu" in a check that was not cancelled, and CorrectedText() has a meaning
    // only after such a result.
    bool CheckText(const QString &text, bool) override
    {
        Seen << text;
        if (OnCheck) OnCheck();
        // Worked out anew for each check: with CancelAt 1 the first call makes the count 1 and is
        // cancelled. The default of -1 matches no count, so nothing is cancelled.
        m_toEnd = int(Seen.size()) != CancelAt;
        if (!m_toEnd || text != QLatin1String("Tartu")) return false;
        m_corrected = QStringLiteral("Tartu City");
        return true;
    }
    QString CorrectedText() const override { return m_corrected; }
    bool CheckedToEnd() const override { return m_toEnd; }

    QStringList Seen;
    int CancelAt = -1;
    // Runs in the middle of a check, which lets a test change the program's state while the walk
    // is under way.
    std::function<void()> OnCheck;

private:
    QString m_corrected;
    bool m_toEnd = true;
};

// Puts the speller double behind the integration services and runs the spelling action on the
// customers grid with the city column selected. Tests read the result from three places: the texts
// the double saw, the message numbers in prompts and the city values in the table.
class GridSpellingTest : public ShopWindowTest {
protected:
    void SetUp() override
    {
        ShopWindowTest::SetUp();
        if (HasFatalFailure()) return;
        IntegrationServices().CheckWordAvailable = [] { return true; };
        // The service hands out a pointer to the fixture's own member, so TearDown must reset it
        // before the fixture goes.
        IntegrationServices().GetModalSpeller = [this] { return &speller; };
        actions = window->BusActions();
        grid = window->DetailGrid();
        ASSERT_EQ(grid->Node(), customers);
        ds = customers->DataSet();
        window->activateWindow();
        grid->setFocus();
        QCoreApplication::processEvents();
        SelectColumn("city");
    }
    void TearDown() override
    {
        IntegrationServices().CheckWordAvailable = nullptr;
        IntegrationServices().GetModalSpeller = nullptr;
        ShopWindowTest::TearDown();
    }
    // Grid columns without a field are skipped. If no column has the name, the selection stays as
    // it was and the assertion reports it.
    void SelectColumn(const char *name)
    {
        for (int i = 0; i < grid->FieldCount(); ++i)
            if (grid->Fields(i) && grid->Fields(i)->FieldName() == QLatin1String(name))
                grid->SetSelectedIndex(i);
        ASSERT_EQ(grid->SelectedField()->FieldName(), QLatin1String(name));
    }
    // Gives false when the action is disabled after an update as well as when it does not execute,
    // so a test can expect false for a column that offers no spelling.
    bool Spell()
    {
        actions->UpdateActions();
        if (!actions->Actions(baSpelling)->Enabled()) return false;
        return actions->ExecuteIndex(baSpelling);
    }
    // Moves the dataset to the row with that id, so checks on the current row have to come before
    // it.
    QString City(int id)
    {
        ds->Locate(QStringLiteral("id"), id, {});
        return ds->FieldByName(QStringLiteral("city"))->AsString();
    }

    TSpellerDouble speller;
    TBusActions *actions = nullptr;
    TMonoGrid *grid = nullptr;
    TDataSet *ds = nullptr;
};

} // namespace

TEST_F(GridSpellingTest, EveryRowsFieldIsCheckedAndACorrectionIsPosted)
{
    // Starts away from the first row, so that the later check on id 2 shows the walk returning to
    // where it began.
    ds->Locate(QStringLiteral("id"), 2, {});
    ASSERT_TRUE(Spell());
    QStringList seen = speller.Seen;
    // Sorted because the test asks which texts were checked, not in which order.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (QStringList{"Oslo", "Riga", "Tartu", "Turku"}));
    EXPECT_EQ(ds->FieldByName(QStringLiteral("id"))->AsInteger(), 2) << "the row stays";
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(prompts->Numbers(), std::vector<int>{50131});
    EXPECT_EQ(City(3), QStringLiteral("Tartu City"));
    // Reading the records again tells a posted correction from one that lives only in the row
    // buffer.
    customers->Refresh();
    EXPECT_EQ(City(3), QStringLiteral("Tartu City")) << "posted to the table";
}

TEST_F(GridSpellingTest, ACancelledCheckStopsAndSaysSo)
{
    // The first of four rows is cancelled, so one text is seen, 50120 comes instead of 50131 and
    // "Tartu" stays uncorrected.
    speller.CancelAt = 1;
    ASSERT_TRUE(Spell());
    EXPECT_EQ(speller.Seen.size(), 1);
    EXPECT_EQ(prompts->Numbers(), std::vector<int>{50120});
    EXPECT_EQ(City(3), QStringLiteral("Tartu"));
}

TEST_F(GridSpellingTest, OnlyTheSelectedRowsWhenSomeAreSelected)
{
    ds->Locate(QStringLiteral("id"), 3, {});
    // Row 3 holds "Tartu", so the one selected row is also the one that gets a correction.
    ViewStateOf(customers)->Selector().SelectCurrent(true);
    ASSERT_TRUE(Spell());
    EXPECT_EQ(speller.Seen, QStringList{"Tartu"});
    EXPECT_EQ(City(3), QStringLiteral("Tartu City"));
}

TEST_F(GridSpellingTest, ANumberColumnOrAReadOnlyNodeIsNotChecked)
{
    SelectColumn("id");
    EXPECT_EQ(SpellableGridField(grid), nullptr);
    EXPECT_FALSE(Spell());
    SelectColumn("city");
    EXPECT_NE(SpellableGridField(grid), nullptr);
    // The city column was spellable just before, so only the read-only node can account for the
    // null field now.
    customers->SetReadOnly(true);
    EXPECT_EQ(SpellableGridField(grid), nullptr);
    EXPECT_FALSE(Spell());
    EXPECT_TRUE(speller.Seen.isEmpty());
}

// Once the idle meter's lock fired during the check, the walk stops and neither message shows:
// the lock comes instead.
TEST_F(GridSpellingTest, NoMessageOnceTheIdleMeterFired)
{
    TIdleMeter *meter = GetIdleMeter();
    // The meter is reached through a global getter, so its callbacks are kept here and put back at
    // the end.
    const auto post = meter->PostToApplication;
    const auto close = meter->CloseStrayWindows;
    std::vector<int> posted;
    meter->PostToApplication = [&posted](int message) { posted.push_back(message); };
    meter->CloseStrayWindows = nullptr;
    // Without the lock, -1 would end in message 50131 and 1 in message 50120, so the two rounds
    // cover both messages.
    for (const int cancelAt : {-1, 1}) {
        SCOPED_TRACE(cancelAt);
        speller.Seen.clear();
        speller.CancelAt = cancelAt;
        prompts->Records.clear();
        speller.OnCheck = [meter] {
            // Sets the lowest threshold and ticks exactly that often, so the lock fires inside the
            // first check.
            meter->SetLockTicks(TIdleMeter::kMinThreshold);
            for (int i = 0; i < TIdleMeter::kMinThreshold; ++i) meter->Tick();
        };
        // The spelling command works on the focused grid.
        window->activateWindow();
        grid->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(Spell()) << (QApplication::focusWidget()
                                     ? QApplication::focusWidget()->metaObject()->className()
                                     : "no focus");
        EXPECT_TRUE(IdleMeterFired());
        EXPECT_EQ(speller.Seen.size(), 1) << "the walk stops at the lock";
        EXPECT_TRUE(prompts->Records.empty()) << "no 50120 or 50131";
        // Setting the ticks to 0 also clears the fired state, which the second round needs to
        // start afresh.
        meter->SetLockTicks(0);
        EXPECT_FALSE(IdleMeterFired());
    }
    // One lock message for each of the two rounds.
    EXPECT_EQ(posted, (std::vector<int>{kIdleLockMessage, kIdleLockMessage}));
    speller.OnCheck = nullptr;
    meter->PostToApplication = post;
    meter->CloseStrayWindows = close;
}

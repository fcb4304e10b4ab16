// Grid setups stored into another node's named entries: a whole setup keeps the entry's own
// navigator, a navigator alone leaves the rest, and a missing entry is made.

#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/settings.h"

#include <gtest/gtest.h>

namespace {

// Stores a grid from one list into a named entry of another and checks what was copied and what
// stayed. SetUp gives the two sides differing values, so a copied setting can be told from a kept
// one. Two tests read through target, fetched before the store, so the entry has to be updated in
// place.
class GridStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source = from.GridForName(QStringLiteral("Grid"));
        source->SetZebra(true);
        source->SetFieldIndex(4);
        source->Navigator()->SetEditHrzMotion(fmBackward);
        target = to.GridForName(QStringLiteral("grid"));
        target->Navigator()->SetAutoAppendRec(false);
    }

    TGridInfoList from;
    TGridInfoList to;
    TGridSetup *source = nullptr;
    TGridSetup *target = nullptr;
};

TEST_F(GridStoreTest, AStoredGridKeepsTheEntrysNavigator)
{
    // GRID matches the entry fetched as grid, so the count stays 1.
    to.StoreGrid(QStringLiteral("GRID"), source);

    EXPECT_EQ(to.Count(), 1);
    EXPECT_TRUE(target->Zebra());
    EXPECT_EQ(target->FieldIndex(), 4);
    EXPECT_FALSE(target->Navigator()->AutoAppendRec());
    EXPECT_EQ(target->Navigator()->EditHrzMotion(), fmForward);
}

TEST_F(GridStoreTest, AStoredNavigatorLeavesTheRestOfTheEntry)
{
    to.StoreNavigator(QStringLiteral("Grid"), source);

    EXPECT_FALSE(target->Zebra());
    EXPECT_EQ(target->FieldIndex(), 0);
    EXPECT_EQ(target->Navigator()->EditHrzMotion(), fmBackward);
    // The source was left at its default here, and that true replaces the false set on the target.
    EXPECT_TRUE(target->Navigator()->AutoAppendRec());
}

TEST_F(GridStoreTest, AMissingEntryIsAdded)
{
    to.StoreGrid(QStringLiteral("DetailGrid"), source);
    ASSERT_EQ(to.Count(), 2);
    TGridSetup *added = to.FindGrid(QStringLiteral("detailgrid"));
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->Zebra());
}

} // namespace

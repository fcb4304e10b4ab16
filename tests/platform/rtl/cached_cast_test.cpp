#include "platform/rtl/cached_cast.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct TShape {
    virtual ~TShape() = default;
    int Id = 0;
};
struct TLabel {
    virtual ~TLabel() = default;
    int Text = 0;
};
struct TBox : TShape {};
struct TNamedBox : TBox, TLabel {}; // its TLabel part lies after its TShape part
struct TCircle : TShape {};
struct TNamedCircle : TLabel, TCircle {}; // its TShape part lies after its TLabel part
struct TLine : TShape {};
struct TArrow : TLine {};

} // namespace

// Objects of more classes than the answers kept, visited in turns, with up-, down- and
// cross-casts between subobjects at other places in their objects: every answer is the
// dynamic_cast's, the same pointer included.
TEST(CachedCast, AnswersAsDynamicCastAcrossClassesAndSubobjects)
{
    std::vector<std::unique_ptr<TShape>> shapes;
    shapes.push_back(std::make_unique<TShape>());
    shapes.push_back(std::make_unique<TBox>());
    shapes.push_back(std::make_unique<TNamedBox>());
    shapes.push_back(std::make_unique<TCircle>());
    shapes.push_back(std::make_unique<TNamedCircle>());
    shapes.push_back(std::make_unique<TLine>());
    shapes.push_back(std::make_unique<TArrow>());
    for (int round = 0; round < 3; ++round)
        for (const auto &owned : shapes) {
            TShape *shape = owned.get();
            EXPECT_EQ(CachedCast<TBox>(shape), dynamic_cast<TBox *>(shape));
            EXPECT_EQ(CachedCast<TLabel>(shape), dynamic_cast<TLabel *>(shape));
            EXPECT_EQ(CachedCast<TLine>(shape), dynamic_cast<TLine *>(shape));
            EXPECT_EQ(CachedCast<TNamedCircle>(shape), dynamic_cast<TNamedCircle *>(shape));
            const TShape *constant = shape;
            EXPECT_EQ(CachedCast<const TArrow>(constant), dynamic_cast<const TArrow *>(constant));
            if (TLabel *label = dynamic_cast<TLabel *>(shape)) {
                EXPECT_EQ(CachedCast<TShape>(label), shape);
                EXPECT_EQ(CachedCast<TCircle>(label), dynamic_cast<TCircle *>(label));
            }
        }
    EXPECT_EQ(CachedCast<TBox>(static_cast<TShape *>(nullptr)), nullptr);
}

// Two objects of one class give each its own pointer, not the first one's.
TEST(CachedCast, GivesEachObjectItsOwnSubobject)
{
    TNamedBox first;
    TNamedBox second;
    TShape *a = &first;
    TShape *b = &second;
    EXPECT_EQ(CachedCast<TLabel>(a), static_cast<TLabel *>(&first));
    EXPECT_EQ(CachedCast<TLabel>(b), static_cast<TLabel *>(&second));
    EXPECT_EQ(CachedCast<TLabel>(a), static_cast<TLabel *>(&first));
}

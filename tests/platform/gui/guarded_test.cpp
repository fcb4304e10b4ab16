// The guard of Qt entries: what it reports, and to whom.
#include "platform/gui/guarded.h"
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace {

// Tests RunGuarded, which runs a piece of work, returns whether it finished, and passes what it
// threw to the global GuiExceptionHandler. Holds rethrows a captured exception to find out its
// type. The fixture clears the handler after each test, because the handlers set here may refer to
// local variables of that test.
template <class E>
bool Holds(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const E &) {
        return true;
    } catch (...) {
        // Anything else is not what the case raised.
    }
    return false;
}

class GuardedTest : public ::testing::Test {
protected:
    void TearDown() override { GuiExceptionHandler = nullptr; }
};

} // namespace

TEST_F(GuardedTest, TellsWhetherTheWorkRanToItsEndAndHandsOnWhatItRaised)
{
    std::vector<std::exception_ptr> seen;
    GuiExceptionHandler = [&](std::exception_ptr e) { seen.push_back(e); };
    int ran = 0;
    EXPECT_TRUE(RunGuarded([&] { ++ran; }));
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(seen.empty());

    const struct {
        const char *what;
        std::function<void()> work;
        // Each case brings its own Holds instance as a plain function pointer, so one loop can
        // check three unrelated types, an int among them.
        bool (*isIt)(std::exception_ptr);
    } raising[] = {
        {"a standard error", [] { throw std::runtime_error("broken"); }, Holds<std::runtime_error>},
        {"the silent abort", [] { throw EAbort(QString()); }, Holds<EAbort>},
        {"no standard exception", [] { throw 42; }, Holds<int>}};
    for (const auto &r : raising) {
        seen.clear();
        EXPECT_FALSE(RunGuarded(r.work)) << r.what;
        // Exactly one report per failure; the assertion also protects the access to seen[0] below.
        ASSERT_EQ(seen.size(), 1u) << r.what << ": the handler decides what to show";
        EXPECT_TRUE(r.isIt(seen[0])) << r.what;
    }
}

TEST_F(GuardedTest, NothingEscapesWithoutAHandlerOrFromTheHandler)
{
    GuiExceptionHandler = nullptr;
    EXPECT_FALSE(RunGuarded([] { throw std::runtime_error("logged"); }));
    EXPECT_FALSE(RunGuarded([] { throw EAbort(QString()); }));
    // The handler now throws as well: RunGuarded has to absorb this second exception and still
    // return false.
    GuiExceptionHandler = [](std::exception_ptr) { throw std::logic_error("handler broke"); };
    EXPECT_FALSE(RunGuarded([] { throw std::runtime_error("first"); }));
}

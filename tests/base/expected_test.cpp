#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "base/expected.hpp"

namespace {
namespace expected_test {

base::Expected<std::string> capture_name(bool found) {
    if (!found) return base::Expected<std::string>::failure("no capture at slot 3");
    return std::string("sweep-a");
}

// Reading what a result does not hold stops the program in every build (the sanitizer
// build defines NDEBUG), and the message names the error that was there.
TEST(ExpectedDeathTest, ReadingTheValueOfAnErrorStopsAndNamesTheError) {
    auto failed = capture_name(false);
    const auto& held = failed;
    const std::function<void()> kReads[] = {
        [&] { (void)failed.value().size(); }, [&] { (void)held.value().size(); }, [&] { (void)(*failed).size(); },
        [&] { (void)(*held).size(); },        [&] { (void)failed->size(); },      [&] { (void)held->size(); },
    };
    for (size_t i = 0; i < std::size(kReads); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DEATH(kReads[i](), "holds the error: no capture at slot 3");
    }
}

TEST(ExpectedDeathTest, PassingOnTheErrorOfASuccessStops) {
    const auto found = capture_name(true);
    const base::Status done;
    EXPECT_DEATH((void)found.error_value(), "holds a value");
    EXPECT_DEATH((void)done.error_value(), "holds a value");
}

TEST(Expected, ValueErrorAndRefusal) {
    const auto found = capture_name(true);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, "sweep-a");
    EXPECT_EQ(found->size(), 7u);
    EXPECT_EQ(found.error(), "");  // a diagnostic may always print it
    EXPECT_EQ(capture_name(false).value_or("none"), "none");

    const base::Expected<int> refused = base::refusal("E_ROLLBACK: epoch 2 <= floor 7");
    EXPECT_FALSE(refused);
    EXPECT_TRUE(refused.refused());
    // Passed on through a function of another value type, the refusal stays one.
    const base::Status passed = refused.error_value();
    EXPECT_FALSE(passed);
    EXPECT_TRUE(passed.refused());
    EXPECT_EQ(passed.error(), "E_ROLLBACK: epoch 2 <= floor 7");

    const base::Status done;
    EXPECT_TRUE(done);
    EXPECT_FALSE(done.refused());
    const base::Status failed = base::Status::failure("disk full");
    EXPECT_FALSE(failed);
    EXPECT_FALSE(failed.refused());
    EXPECT_EQ(failed.error(), "disk full");
}

TEST(Expected, MovesCarryTheValueOrTheError) {
    // A move-only value moves through without a copy; the moved-from result still says
    // it holds a value, now an empty one.
    base::Expected<std::unique_ptr<int>> owner = std::make_unique<int>(42);
    base::Expected<std::unique_ptr<int>> moved = std::move(owner);
    ASSERT_TRUE(moved);
    EXPECT_EQ(**moved, 42);
    EXPECT_TRUE(owner.ok());
    EXPECT_EQ(*owner, nullptr);

    // An error stays an error on both sides of a move, its kind with it.
    base::Expected<std::unique_ptr<int>> refused = base::refusal("E0406: band");
    base::Expected<std::unique_ptr<int>> taken = std::move(refused);
    EXPECT_FALSE(taken);
    EXPECT_TRUE(taken.refused());
    EXPECT_EQ(taken.error(), "E0406: band");
    EXPECT_FALSE(refused.ok());

    base::Status status = base::Status::failure("closed");
    base::Status assigned;
    assigned = std::move(status);
    EXPECT_FALSE(assigned);
    EXPECT_EQ(assigned.error(), "closed");
    EXPECT_FALSE(status.ok());
}

}  // namespace expected_test
}  // namespace

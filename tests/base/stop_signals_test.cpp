// A name that a stop signal should remove is guarded or refused, never left silently
// unguarded: a guard that cannot be taken is an error, and so is a temporary that needs one.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>
#include <vector>

#include "base/stop_signals.hpp"
#include "base/temporary_file.hpp"
#include "base/unique_fd.hpp"
#include "support/run_exe.hpp"

namespace {
namespace stop_signals_test {

TEST(RemovedOnStop, AGuardThatCannotBeTakenIsAnError) {
    testsupport::TempDir dir;
    const base::UniqueFd folder(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    EXPECT_EQ(base::RemovedOnStop::guard(folder.get(), std::string(256, 'n')).error(), "File name too long");

    // Every slot taken: the next guard, and a named temporary, are refused, and no name is
    // left in the folder.
    std::vector<base::RemovedOnStop> held;
    for (;;) {
        auto guard = base::RemovedOnStop::guard(folder.get(), "name-" + std::to_string(held.size()));
        if (!guard) {
            EXPECT_EQ(guard.error(), "Too many open files");
            break;
        }
        held.push_back(std::move(*guard));
        ASSERT_LT(held.size(), 1000u);
    }
    EXPECT_GT(held.size(), 1u);
    auto temporary = base::create_temporary_file(folder.get(), "target", 0600, base::TemporaryKind::Named);
    EXPECT_FALSE(temporary.ok());
    EXPECT_EQ(temporary.error(), "Too many open files");
    EXPECT_EQ(testsupport::names_in(dir.path()), std::vector<std::string>{});

    // A slot given back is taken again.
    held.pop_back();
    EXPECT_TRUE(base::RemovedOnStop::guard(folder.get(), "again").ok());
}

}  // namespace stop_signals_test
}  // namespace

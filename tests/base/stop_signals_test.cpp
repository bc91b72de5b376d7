// A name that a stop signal should remove is guarded or refused, never left silently
// unguarded: a guard that cannot be taken is an error, and so is a temporary that needs one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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

// A file this process made goes from its name only while the name is still that file;
// otherwise whatever has the name stays, and the file made is emptied where it keeps a name.
TEST(RemovedOnStop, MadeFileGoesOnlyWhileItHasTheName) {
    enum class Then { Kept, Replaced, SecondName, Removed };
    struct Case {
        const char* name;
        Then then;
        std::vector<std::string> left;
        bool emptied;  // the made file, where it still has a name
    };
    const Case kCases[] = {
        {"the name is still the made file", Then::Kept, {}, false},
        {"another file has taken the name", Then::Replaced, {"store"}, false},
        {"the made file has a second name", Then::SecondName, {"second"}, true},
        {"the name is gone", Then::Removed, {}, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const base::UniqueFd folder(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        const std::filesystem::path store = dir / "store";
        testsupport::write_file(store, "secret");
        const base::UniqueFd made(::open(store.c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(made.valid());
        if (c.then == Then::Replaced) {
            testsupport::write_file(dir / "other", "other");
            std::filesystem::rename(dir / "other", store);
        }
        if (c.then == Then::SecondName) std::filesystem::create_hard_link(store, dir / "second");
        if (c.then == Then::SecondName || c.then == Then::Removed) std::filesystem::remove(store);
        base::remove_made_file(folder.get(), "store", made.get());
        EXPECT_EQ(testsupport::names_in(dir.path()), c.left);
        if (c.then == Then::Replaced) {
            EXPECT_EQ(testsupport::read_file(store), "other");
        }
        struct stat info {};
        ASSERT_EQ(::fstat(made.get(), &info), 0);
        EXPECT_EQ(info.st_size == 0, c.emptied);
    }
}

}  // namespace stop_signals_test
}  // namespace

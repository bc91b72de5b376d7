#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "base/unique_fd.hpp"

namespace {
namespace unique_fd_test {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A descriptor moved from owner to owner is closed exactly once, by its last owner: the
// number is free for the next open right then, and no moved-from owner closes it again
// when that number has been reused.
TEST(UniqueFd, AMovedDescriptorIsOwnedOnceAndClosedOnce) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    base::UniqueFd keep_write_end(ends[1]);
    const int fd = ends[0];
    int reused = -1;
    {
        base::UniqueFd first(fd);
        base::UniqueFd second(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(first.get(), -1);
        EXPECT_EQ(second.get(), fd);

        base::UniqueFd held(::dup(keep_write_end.get()));
        const int replaced = held.get();
        ASSERT_TRUE(is_open(replaced));
        held = std::move(second);  // the descriptor held before is closed
        EXPECT_FALSE(is_open(replaced));
        EXPECT_FALSE(second.valid());
        EXPECT_EQ(held.get(), fd);

        EXPECT_EQ(held.close(), 0);
        EXPECT_FALSE(held.valid());
        EXPECT_FALSE(is_open(fd));
        reused = ::dup(keep_write_end.get());  // the lowest free number: fd's
        ASSERT_EQ(reused, fd);
    }  // every moved-from owner ends here
    EXPECT_TRUE(is_open(reused));
    ::close(reused);
}

}  // namespace unique_fd_test
}  // namespace

#include "base/unique_fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace base {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int UniqueFd::close() {
    if (fd_ < 0) return 0;
    const int rc = ::close(release());
    return rc == 0 ? 0 : errno;
}

}  // namespace base

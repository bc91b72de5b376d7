/*
 * Holds a file through a duplicate descriptor and, on removal, compares device and inode before
 * unlinking, then empties a file that still has a name.
 */
#include "base/made_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/system_error.hpp"

namespace base {

Expected<MadeFile> hold_made_file(int fd) {
    MadeFile made;
    // The duplicate keeps the caller's write access and outlives the caller's own descriptor.
    made.file.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    struct stat info {};
    if (!made.file.valid() || ::fstat(made.file.get(), &info) != 0) return system_failure(errno);
    made.id = file_id_of(info);
    return made;
}

void remove_made_file(int folder, const char* name, const MadeFile& made) noexcept {
    if (made.exists()) remove_made_file(folder, name, made.file.get());
}

void remove_made_file(int folder, const char* name, int made) noexcept {
    struct stat file {};
    if (::fstat(made, &file) != 0) return;
    struct stat at_name {};
    if (::fstatat(folder, name, &at_name, AT_SYMLINK_NOFOLLOW) == 0 && file_id_of(at_name) == file_id_of(file))
        (void)::unlinkat(folder, name, 0);
    // Asked again because the unlink may have dropped the link count to zero.
    if (::fstat(made, &file) == 0 && file.st_nlink > 0 && ::ftruncate(made, 0) == 0) (void)::fsync(made);
}

}  // namespace base

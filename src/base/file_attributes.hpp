// What a file grants besides its bytes, carried from a file to the one that replaces it, so
// that the replacement never grants anyone access that the old file did not.
#pragma once

#include <sys/stat.h>

#include "base/expected.hpp"

namespace base {

// Gives the file at `to` (new, this user's, nothing written yet) what the file at `from`
// (described by `from_info`) has: its owner and group where this user may set them, its
// permission bits without the set-id bits, its access ACL and its `user.*` extended
// attributes. Where the group cannot be kept, the group's permissions are cleared (in the
// ACL, the owning group's entry); where the owner cannot be kept, this user owns it. An
// ACL that `to` inherited from its folder goes when `from` has none. The system's error
// text when any of it cannot be set.
[[nodiscard]] Status copy_file_attributes(int from, const struct stat& from_info, int to);

// Leaves the file at `to` readable and writable by its owner alone: mode 0600 and no ACL.
[[nodiscard]] Status make_owner_only(int to);

}  // namespace base

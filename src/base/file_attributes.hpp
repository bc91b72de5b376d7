// What a file grants besides its bytes, carried from a file to the one that replaces it, so
// that the replacement never grants anyone access that the old file did not.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "base/expected.hpp"

namespace base {

struct ExtendedAttribute {
    std::string name;
    std::vector<char> value;
};

// What the old file grants: its owner, group and permission bits, its access ACL as stored
// (none when it has none), and its `user.*` extended attributes, each as the bytes the
// file system gave.
struct FileAttributes {
    struct stat info {};
    std::optional<std::vector<char>> access_acl;
    std::vector<ExtendedAttribute> user_attributes;
    // The file has `user.*` attributes that this user may not read (reading one needs read
    // access to the file): they cannot be carried to another file.
    bool user_attributes_unreadable = false;
};

// Reads what the file open at `from` (for reading or writing), described by `info`, grants.
// The system's error text when it cannot be read.
[[nodiscard]] Expected<FileAttributes> read_file_attributes(int from, const struct stat& info);

// Gives the file at `to` (new, this user's, nothing written yet) those attributes, each as
// the old file stores it: the user attributes, the owner and group, then the ACL, or the
// permission bits without the set-id bits and no ACL (one that `to` inherited from its
// folder goes) where the old file has none. 0, or the errno of the first step refused:
// EPERM, EINVAL or EACCES where this user may not give a file that owner, group, ACL or
// attribute (another user's file, a group this user is not in, an id that this user
// namespace does not map).
[[nodiscard]] int carry_file_attributes(const FileAttributes& attributes, int to);

// Leaves the file at `to` readable and writable by its owner alone: mode 0600 and no ACL.
[[nodiscard]] Status make_owner_only(int to);

}  // namespace base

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
// (none when it has none), and its `user.*` extended attributes.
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

// Gives the file at `to` (new, this user's, nothing written yet) those attributes: the
// owner and group where this user may set them, the permission bits without the set-id
// bits, the ACL and the user attributes. Where the group cannot be kept (this user is not
// in it, or this user namespace cannot name it), the group's permissions are cleared (in
// the ACL, the owning group's entry); where the owner cannot be kept, this user owns it. An
// ACL entry naming a user or group this namespace cannot name is left out. An ACL that `to`
// inherited from its folder goes when the old file has none. The system's error text when
// any of it cannot be set.
[[nodiscard]] Status apply_file_attributes(const FileAttributes& attributes, int to);

// Leaves the file at `to` readable and writable by its owner alone: mode 0600 and no ACL.
[[nodiscard]] Status make_owner_only(int to);

}  // namespace base

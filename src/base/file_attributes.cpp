#include "base/file_attributes.hpp"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/system_error.hpp"

namespace base {
namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr std::string_view kUserPrefix = "user.";
// The stored ACL: a 4-byte version, then 8-byte entries of a 2-byte tag, 2-byte
// permissions and 4-byte id, little-endian on every machine this builds for.
constexpr size_t kAclHeaderBytes = 4;
constexpr size_t kAclEntryBytes = 8;
constexpr uint16_t kAclGroupObject = 0x04;
// A list or value that changes between asking its size and reading it is asked again.
constexpr int kMaxReadTries = 4;

// Whether an errno says the file system keeps no such attribute.
bool absent(int error) { return error == ENODATA || error == EOPNOTSUPP; }

// Bytes whose size the call tells when given no buffer, read into a buffer of that size,
// asked again where they grew in between: none where the file system keeps no such
// attribute.
template <typename Read>
Expected<std::optional<std::vector<char>>> read_sized(Read read) {
    int error = ERANGE;
    for (int attempt = 0; attempt < kMaxReadTries && error == ERANGE; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0) {
            error = errno;
            break;
        }
        std::vector<char> bytes(static_cast<size_t>(size));
        const ssize_t got = read(bytes.data(), bytes.size());
        if (got >= 0) {
            bytes.resize(static_cast<size_t>(got));
            return std::optional<std::vector<char>>(std::move(bytes));
        }
        error = errno;
    }
    if (absent(error)) return std::optional<std::vector<char>>();
    return system_failure(error);
}

// The value of one extended attribute, or none where the file has none.
Expected<std::optional<std::vector<char>>> attribute_value(int fd, const char* name) {
    return read_sized([fd, name](char* into, size_t size) { return ::fgetxattr(fd, name, into, size); });
}

// The names of the file's extended attributes, each ending in a zero byte.
Expected<std::vector<char>> attribute_names(int fd) {
    auto names = read_sized([fd](char* into, size_t size) { return ::flistxattr(fd, into, size); });
    if (!names) return names.error_value();
    return std::move(*names).value_or(std::vector<char>());
}

// The ACL with the owning group's entry granting nothing.
void clear_group_object(std::vector<char>& acl) {
    for (size_t at = kAclHeaderBytes; at + kAclEntryBytes <= acl.size(); at += kAclEntryBytes) {
        uint16_t tag = 0;
        std::memcpy(&tag, acl.data() + at, sizeof tag);
        if (tag == kAclGroupObject) std::memset(acl.data() + at + 2, 0, 2);
    }
}

Status remove_access_acl(int to) {
    if (::fremovexattr(to, kAccessAcl) != 0 && !absent(errno)) return system_failure(errno);
    return {};
}

Status copy_user_attributes(int from, int to) {
    const auto names = attribute_names(from);
    if (!names) return names.error_value();
    for (size_t at = 0; at < names->size();) {
        const char* name = names->data() + at;
        const size_t length = ::strnlen(name, names->size() - at);
        at += length + 1;
        if (!std::string_view(name, length).starts_with(kUserPrefix)) continue;
        const std::string owned(name, length);
        const auto value = attribute_value(from, owned.c_str());
        if (!value) return value.error_value();
        if (!*value) continue;  // removed meanwhile
        if (::fsetxattr(to, owned.c_str(), (*value)->data(), (*value)->size(), 0) != 0) return system_failure(errno);
    }
    return {};
}

}  // namespace

Status copy_file_attributes(int from, const struct stat& from_info, int to) {
    struct stat to_info {};
    if (::fstat(to, &to_info) != 0) return system_failure(errno);
    // The group first: a user may give its file any group it belongs to, and only those.
    bool group_kept = true;
    if (to_info.st_gid != from_info.st_gid && ::fchown(to, static_cast<uid_t>(-1), from_info.st_gid) != 0) {
        if (errno != EPERM) return system_failure(errno);
        group_kept = false;
    }
    if (to_info.st_uid != from_info.st_uid && ::fchown(to, from_info.st_uid, static_cast<gid_t>(-1)) != 0 &&
        errno != EPERM)
        return system_failure(errno);

    auto acl = attribute_value(from, kAccessAcl);
    if (!acl) return acl.error_value();
    if (*acl) {
        // Setting the ACL sets the permission bits it stands for (the group's are its mask).
        if (!group_kept) clear_group_object(**acl);
        if (::fsetxattr(to, kAccessAcl, (*acl)->data(), (*acl)->size(), 0) != 0) return system_failure(errno);
    } else {
        if (auto removed = remove_access_acl(to); !removed) return removed;
        const mode_t bits = from_info.st_mode & (group_kept ? 0777 : 0707);
        if (::fchmod(to, bits) != 0) return system_failure(errno);
    }
    return copy_user_attributes(from, to);
}

Status make_owner_only(int to) {
    if (auto removed = remove_access_acl(to); !removed) return removed;
    if (::fchmod(to, 0600) != 0) return system_failure(errno);
    return {};
}

}  // namespace base

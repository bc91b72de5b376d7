#include "base/file_attributes.hpp"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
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
// A list or value that changes between asking its size and reading it is asked again.
constexpr int kMaxReadTries = 4;

// Whether an errno says the file system keeps no such attribute.
bool absent(int error) { return error == ENODATA || error == EOPNOTSUPP; }

// Bytes whose size the call tells when given no buffer, read into a buffer of that size,
// asked again where they grew in between: none where the file system keeps no such
// attribute. `error` is the errno of a failure, 0 on success.
struct SizedBytes {
    std::optional<std::vector<char>> bytes;
    int error = 0;
};

template <typename Read>
SizedBytes read_sized(Read read) {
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
            return {std::move(bytes), 0};
        }
        error = errno;
    }
    if (absent(error)) return {};
    return {std::nullopt, error};
}

// The value of one extended attribute, or none where the file has none.
SizedBytes attribute_value(int fd, const char* name) {
    return read_sized([fd, name](char* into, size_t size) { return ::fgetxattr(fd, name, into, size); });
}

// The names of the file's extended attributes, each ending in a zero byte.
Expected<std::vector<char>> attribute_names(int fd) {
    SizedBytes names = read_sized([fd](char* into, size_t size) { return ::flistxattr(fd, into, size); });
    if (names.error != 0) return system_failure(names.error);
    return std::move(names.bytes).value_or(std::vector<char>());
}

// 0, or the errno of the failure: a file without an ACL has none to remove.
int remove_access_acl(int to) { return ::fremovexattr(to, kAccessAcl) == 0 || absent(errno) ? 0 : errno; }

}  // namespace

Expected<FileAttributes> read_file_attributes(int from, const struct stat& info) {
    FileAttributes attributes;
    attributes.info = info;
    SizedBytes acl = attribute_value(from, kAccessAcl);
    if (acl.error != 0) return system_failure(acl.error);
    attributes.access_acl = std::move(acl.bytes);
    const auto names = attribute_names(from);
    if (!names) return names.error_value();
    for (size_t at = 0; at < names->size();) {
        const char* name = names->data() + at;
        const size_t length = ::strnlen(name, names->size() - at);
        at += length + 1;
        if (!std::string_view(name, length).starts_with(kUserPrefix)) continue;
        std::string owned(name, length);
        SizedBytes value = attribute_value(from, owned.c_str());
        if (value.error == EACCES) {
            attributes.user_attributes_unreadable = true;
            continue;
        }
        if (value.error != 0) return system_failure(value.error);
        if (!value.bytes) continue;  // removed meanwhile
        attributes.user_attributes.push_back({std::move(owned), std::move(*value.bytes)});
    }
    return attributes;
}

int carry_file_attributes(const FileAttributes& attributes, int to) {
    const struct stat& from_info = attributes.info;
    // The user attributes first, while the new file is its writer's and writable: the old
    // file's bits may not let its owner set them.
    for (const ExtendedAttribute& attribute : attributes.user_attributes) {
        if (::fsetxattr(to, attribute.name.c_str(), attribute.value.data(), attribute.value.size(), 0) != 0)
            return errno;
    }
    struct stat to_info {};
    if (::fstat(to, &to_info) != 0) return errno;
    const uid_t owner = to_info.st_uid == from_info.st_uid ? static_cast<uid_t>(-1) : from_info.st_uid;
    const gid_t group = to_info.st_gid == from_info.st_gid ? static_cast<gid_t>(-1) : from_info.st_gid;
    if ((owner != static_cast<uid_t>(-1) || group != static_cast<gid_t>(-1)) && ::fchown(to, owner, group) != 0)
        return errno;
    // Setting the ACL sets the permission bits it stands for (the group's are its mask).
    if (attributes.access_acl) {
        const std::vector<char>& acl = *attributes.access_acl;
        return ::fsetxattr(to, kAccessAcl, acl.data(), acl.size(), 0) == 0 ? 0 : errno;
    }
    if (const int error = remove_access_acl(to); error != 0) return error;
    return ::fchmod(to, from_info.st_mode & 0777) == 0 ? 0 : errno;
}

Status make_owner_only(int to) {
    if (const int error = remove_access_acl(to); error != 0) return system_failure(error);
    if (::fchmod(to, 0600) != 0) return system_failure(errno);
    return {};
}

}  // namespace base

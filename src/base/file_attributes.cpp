#include "base/file_attributes.hpp"

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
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
constexpr uint16_t kAclUser = 0x02;
constexpr uint16_t kAclGroupObject = 0x04;
constexpr uint16_t kAclGroup = 0x08;
constexpr uint16_t kAclMask = 0x10;
// The id an entry holds where the user namespace that reads it cannot name its user or
// group; no namespace can set it.
constexpr uint32_t kUnmappedId = 0xFFFFFFFF;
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

struct AclEntry {
    uint16_t tag = 0;
    uint16_t permissions = 0;
    uint32_t id = 0;
};

// The stored ACL's entries (a partial entry at the end is no entry).
std::vector<AclEntry> acl_entries(const std::vector<char>& acl) {
    std::vector<AclEntry> entries;
    for (size_t at = kAclHeaderBytes; at + kAclEntryBytes <= acl.size(); at += kAclEntryBytes) {
        AclEntry entry;
        std::memcpy(&entry.tag, acl.data() + at, 2);
        std::memcpy(&entry.permissions, acl.data() + at + 2, 2);
        std::memcpy(&entry.id, acl.data() + at + 4, 4);
        entries.push_back(entry);
    }
    return entries;
}

// The stored form of the entries, after the header of `like`.
std::vector<char> stored_acl(const std::vector<char>& like, const std::vector<AclEntry>& entries) {
    std::vector<char> acl(like.begin(), like.begin() + kAclHeaderBytes);
    for (const AclEntry& entry : entries) {
        char bytes[kAclEntryBytes];
        std::memcpy(bytes, &entry.tag, 2);
        std::memcpy(bytes + 2, &entry.permissions, 2);
        std::memcpy(bytes + 4, &entry.id, 4);
        acl.insert(acl.end(), bytes, bytes + kAclEntryBytes);
    }
    return acl;
}

bool names_one(const AclEntry& entry) { return entry.tag == kAclUser || entry.tag == kAclGroup; }

// The old ACL as this user may set it on the new file. An entry naming a user or group
// that this namespace cannot name is left out; where that leaves no named entry, the mask
// goes too and the owning group's entry keeps only what the mask let through, so that the
// group's bits never grant more than before. Where the group cannot be kept, its entry
// grants nothing.
std::vector<char> acl_to_set(const std::vector<char>& acl, bool group_kept) {
    if (acl.size() < kAclHeaderBytes) return acl;
    std::vector<AclEntry> entries = acl_entries(acl);
    const size_t left_out = std::erase_if(
        entries, [](const AclEntry& entry) { return names_one(entry) && entry.id == kUnmappedId; });
    if (left_out > 0 && std::none_of(entries.begin(), entries.end(), names_one)) {
        const auto mask = std::find_if(entries.begin(), entries.end(),
                                       [](const AclEntry& entry) { return entry.tag == kAclMask; });
        if (mask != entries.end()) {
            const uint16_t let_through = mask->permissions;
            entries.erase(mask);
            for (AclEntry& entry : entries)
                if (entry.tag == kAclGroupObject) entry.permissions &= let_through;
        }
    }
    if (!group_kept) {
        for (AclEntry& entry : entries)
            if (entry.tag == kAclGroupObject) entry.permissions = 0;
    }
    return stored_acl(acl, entries);
}

Status remove_access_acl(int to) {
    if (::fremovexattr(to, kAccessAcl) != 0 && !absent(errno)) return system_failure(errno);
    return {};
}

// Whether a change of owner or group was refused because this user may not make it: it
// lacks the privilege, or this user namespace cannot name that id.
bool id_not_settable(int error) { return error == EPERM || error == EINVAL; }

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

Status apply_file_attributes(const FileAttributes& attributes, int to) {
    const struct stat& from_info = attributes.info;
    struct stat to_info {};
    if (::fstat(to, &to_info) != 0) return system_failure(errno);
    // The group first: a user may give its file any group it belongs to, and only those.
    bool group_kept = true;
    if (to_info.st_gid != from_info.st_gid && ::fchown(to, static_cast<uid_t>(-1), from_info.st_gid) != 0) {
        if (!id_not_settable(errno)) return system_failure(errno);
        group_kept = false;
    }
    if (to_info.st_uid != from_info.st_uid && ::fchown(to, from_info.st_uid, static_cast<gid_t>(-1)) != 0 &&
        !id_not_settable(errno))
        return system_failure(errno);

    if (attributes.access_acl) {
        // Setting the ACL sets the permission bits it stands for (the group's are its mask).
        const std::vector<char> acl = acl_to_set(*attributes.access_acl, group_kept);
        if (::fsetxattr(to, kAccessAcl, acl.data(), acl.size(), 0) != 0) return system_failure(errno);
    } else {
        if (auto removed = remove_access_acl(to); !removed) return removed;
        const mode_t bits = from_info.st_mode & (group_kept ? 0777 : 0707);
        if (::fchmod(to, bits) != 0) return system_failure(errno);
    }
    for (const ExtendedAttribute& attribute : attributes.user_attributes) {
        if (::fsetxattr(to, attribute.name.c_str(), attribute.value.data(), attribute.value.size(), 0) != 0)
            return system_failure(errno);
    }
    return {};
}

Status make_owner_only(int to) {
    if (auto removed = remove_access_acl(to); !removed) return removed;
    if (::fchmod(to, 0600) != 0) return system_failure(errno);
    return {};
}

}  // namespace base

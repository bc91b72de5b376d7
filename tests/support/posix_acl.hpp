// A POSIX ACL as the kernel stores it in `system.posix_acl_access`: a 4-byte version, then
// 8-byte entries of a 2-byte tag, 2-byte permissions and 4-byte id, little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

constexpr uint32_t kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08, kAclMask = 0x10,
                   kAclOther = 0x20, kAclNoId = 0xFFFFFFFF;

// Entries of tag, permissions and id.
inline std::string posix_acl_bytes(const std::vector<std::array<uint32_t, 3>>& entries) {
    std::string bytes(4, '\0');
    const uint32_t version = 2;
    std::memcpy(bytes.data(), &version, 4);
    for (const auto& [tag, perm, id] : entries) {
        char entry[8];
        const auto tag16 = static_cast<uint16_t>(tag);
        const auto perm16 = static_cast<uint16_t>(perm);
        std::memcpy(entry, &tag16, 2);
        std::memcpy(entry + 2, &perm16, 2);
        std::memcpy(entry + 4, &id, 4);
        bytes.append(entry, 8);
    }
    return bytes;
}

// An access ACL with one named user: the owner's, the named user's, the group's (and the
// mask, the same) and others' permissions.
inline std::string acl_with_named_user(uint32_t owner, uint32_t named_uid, uint32_t named, uint32_t group,
                                       uint32_t other) {
    return posix_acl_bytes({{kAclUserObj, owner, kAclNoId},
                            {kAclUser, named, named_uid},
                            {kAclGroupObj, group, kAclNoId},
                            {kAclMask, group, kAclNoId},
                            {kAclOther, other, kAclNoId}});
}

}  // namespace testsupport

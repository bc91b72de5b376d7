// Who an owner is, as a user namespace shows it, and the shared-folder rule built on that.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "base/file_rules.hpp"

namespace {
namespace file_rules_test {

TEST(FileRules, OnlyTheFirstNamespacesMapIsTheFirstNamespace) {
    struct Case {
        std::string map;
        bool first;
    };
    const Case kCases[] = {
        {"         0          0 4294967295\n", true},  // as the kernel prints it
        {"0 0 4294967295", true},
        {"\t0\t0\t4294967295 \n", true},
        {"         0          0      65534\n", false},  // the overflow id just outside
        {"0 0 4294967294\n", false},
        {"0 0 42949672950\n", false},
        {"0 0 65534\n65534 65534 4294901761\n", false},  // every id, but in two lines
        {"0 0 4294967295\n0 0 1\n", false},
        {"         0      65534          1\n", false},
        {"", false},  // a namespace that maps nothing yet
        {"0 0", false},
    };
    for (const Case& c : kCases) EXPECT_EQ(base::is_first_namespace_map(c.map), c.first) << '"' << c.map << '"';
}

struct stat entry(uid_t uid, mode_t mode) {
    struct stat info {};
    info.st_uid = uid;
    info.st_mode = mode;
    return info;
}

// Outside the first namespace, and on an idmapped mount (where describe_for_judging gives
// kUnknownOwner for the overflow id), an owner that reads as the overflow id is nobody.
TEST(FileRules, OverflowIdIsNobodyOutsideTheFirstNamespace) {
    base::WriterIdentity host;
    host.uid = 1000;
    host.first_uid_namespace = host.first_gid_namespace = true;
    base::WriterIdentity container = host;  // a map that covers the overflow id
    container.first_uid_namespace = container.first_gid_namespace = false;
    base::WriterIdentity as_overflow = container;
    as_overflow.uid = 65534;
    base::WriterIdentity nobody = host;  // the user 65534 of the first namespace
    nobody.uid = 65534;

    EXPECT_TRUE(base::owner_known(host, 65534));
    EXPECT_TRUE(base::group_known(host, 65534));
    EXPECT_FALSE(base::owner_known(host, base::kUnknownOwner));
    EXPECT_FALSE(base::group_known(host, base::kUnknownGroup));
    EXPECT_TRUE(base::is_writers(nobody, 65534));
    EXPECT_FALSE(base::is_writers(nobody, base::kUnknownOwner));
    EXPECT_FALSE(base::owner_known(container, 65534));
    EXPECT_FALSE(base::group_known(container, 65534));
    EXPECT_TRUE(base::owner_known(container, 65533));
    EXPECT_TRUE(base::is_writers(container, 1000));
    EXPECT_FALSE(base::is_writers(as_overflow, 65534));

    const struct stat sticky_by_root = entry(0, S_IFDIR | 01777);
    const struct stat sticky_by_overflow = entry(65534, S_IFDIR | 01777);
    const struct stat plain = entry(65534, S_IFDIR | 0777);
    const struct stat sticky_by_unknown = entry(base::kUnknownOwner, S_IFDIR | 01777);
    struct Case {
        std::string name;
        const base::WriterIdentity& writer;
        const struct stat& folder;
        struct stat entry;
        bool allowed;
    };
    const Case kCases[] = {
        {"the writer's link", container, sticky_by_root, entry(1000, S_IFLNK | 0777), true},
        {"the folder owner's link", container, sticky_by_root, entry(0, S_IFLNK | 0777), true},
        {"another user's link", container, sticky_by_root, entry(65533, S_IFLNK | 0777), false},
        {"a hidden owner's link in a hidden owner's folder", container, sticky_by_overflow,
         entry(65534, S_IFLNK | 0777), false},
        {"the same on the host", host, sticky_by_overflow, entry(65534, S_IFLNK | 0777), true},
        {"a hidden owner's FIFO, the writer reading as it", as_overflow, sticky_by_root, entry(65534, S_IFIFO | 0666),
         false},
        {"a hidden owner's folder", container, sticky_by_root, entry(65534, S_IFDIR | 0777), true},
        {"a hidden owner's link in a folder that is not shared", container, plain, entry(65534, S_IFLNK | 0777), true},
        {"nobody's own link on the host", nobody, sticky_by_root, entry(65534, S_IFLNK | 0777), true},
        {"nobody's own FIFO on the host", nobody, sticky_by_root, entry(65534, S_IFIFO | 0666), true},
        {"an idmapped mount's hidden owner's link in a hidden owner's folder, nobody writing", nobody,
         sticky_by_unknown, entry(base::kUnknownOwner, S_IFLNK | 0777), false},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(base::shared_folder_allows(c.writer, c.folder, c.entry), c.allowed) << c.name;
}

// Whether a mount may be idmapped, from its line of /proc/self/mountinfo: its per-mount
// options (the sixth field) name `idmapped`; where no line has its id, or its line is cut
// short, it cannot be told, and may be.
TEST(FileRules, IdmappedMountsFromMountinfo) {
    const std::string mountinfo =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "360 22 0:40 / /srv rw,nosuid - tmpfs tmpfs rw\n"
        "36 22 8:1 /tmp /mnt/view rw,relatime,idmapped shared:1 - ext4 /dev/sda1 rw\n"
        "37 22 8:1 /tmp /mnt/first idmapped,rw - ext4 /dev/sda1 rw\n"
        "38 22 0:41 / /mnt/named\\040idmapped rw,noidmapped - tmpfs idmapped rw,idmapped\n"
        "39 22 0:42 / /mnt/cut\n"
        "40 22 0:43 / /mnt/last rw";
    struct Case {
        uint64_t mount_id;
        bool may_be_idmapped;
    };
    constexpr Case kCases[] = {
        {22, false},  // an ordinary mount
        {36, true},   // as the kernel prints it, last of the per-mount options; not line 360's
        {37, true},   // first of them
        {38, false},  // the word elsewhere on the line, or in another option, does not count
        {39, true},   // a line cut short
        {40, false},  // the last line, without its newline
        {3, true},    // no line has the id
    };
    for (const Case& c : kCases)
        EXPECT_EQ(base::mount_may_be_idmapped(mountinfo, c.mount_id), c.may_be_idmapped) << c.mount_id;
    EXPECT_TRUE(base::mount_may_be_idmapped("", 22));
}

}  // namespace file_rules_test
}  // namespace

/*
 * Answers questions about who owns an open file and what it sits on: whether an owner or group id
 * can be believed, whether a sticky shared folder permits an entry, and which kind of file system
 * or mount holds the file. read_writer_identity collects the process's ids and namespace facts,
 * and the ownership checks take that record. The stat they look at is meant to come from
 * describe_for_judging, which swaps ambiguous overflow ids for the unknown markers that
 * owner_known and group_known reject. Where the mount of such an id cannot be determined, the id
 * counts as unknown.
 */
#include "base/file_rules.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string>

#include "base/system_error.hpp"
#include "base/unique_fd.hpp"

namespace base {
namespace {

// An id map has at most 340 lines of three numbers; the first namespace's is one line.
constexpr size_t kMaxProcTextBytes = 32768;
// A mount namespace of a hundred thousand mounts lists them in about this much.
constexpr size_t kMaxMountinfoBytes = 16u << 20;
// procfs is left out because file_system_kind reports it as a kind of its own.
constexpr unsigned long kKernelFileSystems[] = {
    SYSFS_MAGIC,   CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, DEBUGFS_MAGIC,  TRACEFS_MAGIC,  SECURITYFS_MAGIC,
    SELINUX_MAGIC, SMACK_MAGIC,        BPF_FS_MAGIC,        PSTOREFS_MAGIC, BINFMTFS_MAGIC, DEVPTS_SUPER_MAGIC,
};

// A small /proc file's text, or nothing where it cannot be read.
std::optional<std::string> small_proc_file(const char* path, size_t limit = kMaxProcTextBytes) {
    const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return std::nullopt;
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // The size test comes before the end-of-file test, so text over the limit is dropped whole
        // rather than returned; the buffer can pass the limit by at most one chunk.
        if (n < 0 || text.size() > limit) return std::nullopt;
        if (n == 0) return text;
        text.append(chunk, static_cast<size_t>(n));
    }
}

// The number a /proc file holds, or the fallback.
unsigned long proc_number(const char* path, unsigned long fallback) {
    const auto text = small_proc_file(path);
    if (!text) return fallback;
    const size_t start = text->find_first_not_of(" \t\n");
    if (start == std::string::npos) return fallback;
    unsigned long value = 0;
    // from_chars skips no leading blanks, hence the search above, and stops at the first
    // non-digit, so "65534\n" gives 65534.
    const auto [end, error] = std::from_chars(text->data() + start, text->data() + text->size(), value);
    return error == std::errc() ? value : fallback;
}

bool first_namespace_map_at(const char* path) {
    const auto text = small_proc_file(path);
    return text && is_first_namespace_map(*text);
}

// The blank-separated field of a line, counted from 0; empty where the line has fewer.
std::string_view field_of(std::string_view line, size_t index) {
    size_t at = 0;
    for (size_t k = 0;; ++k) {
        const size_t end = std::min(line.find(' ', at), line.size());
        // Each single blank ends a field, so index 2 of "36 35 98:0" is "98:0", and two blanks in
        // a row enclose an empty field.
        if (k == index) return line.substr(at, end - at);
        if (end == line.size()) return {};
        at = end + 1;
    }
}

// Whether the mount that the file open at `fd` is on may be idmapped.
bool mount_of_fd_may_be_idmapped(int fd) {
    struct statx status {};
    // A failure here answers true, so that the caller treats an overflow id as unknown instead of
    // as a real account.
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &status) != 0 ||
        (status.stx_mask & STATX_MNT_ID) == 0)
        return true;
    const auto mountinfo = small_proc_file("/proc/self/mountinfo", kMaxMountinfoBytes);
    return !mountinfo || mount_may_be_idmapped(*mountinfo, status.stx_mnt_id);
}

}  // namespace

bool mount_may_be_idmapped(std::string_view mountinfo, uint64_t mount_id) {
    for (size_t at = 0; at < mountinfo.size();) {
        const size_t end = std::min(mountinfo.find('\n', at), mountinfo.size());
        const std::string_view line = mountinfo.substr(at, end - at);
        at = end + 1;
        const std::string_view id = field_of(line, 0);
        uint64_t value = 0;
        const auto [stop, error] = std::from_chars(id.data(), id.data() + id.size(), value);
        if (error != std::errc() || stop != id.data() + id.size() || value != mount_id) continue;
        // Field 5 of mountinfo holds the per-mount options; the paths before it cannot shift the
        // count, as the kernel escapes their blanks.
        const std::string_view options = field_of(line, 5);
        if (options.empty()) return true;
        for (size_t from = 0; from <= options.size();) {
            const size_t comma = std::min(options.find(',', from), options.size());
            if (options.substr(from, comma - from) == "idmapped") return true;
            from = comma + 1;
        }
        return false;
    }
    return true;
}

Expected<struct stat> describe_for_judging(int fd, const WriterIdentity& writer) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return system_failure(errno);
    // Outside the first namespace owner_known already takes the overflow id for unknown.
    const bool overflow_uid = writer.first_uid_namespace && info.st_uid == writer.overflow_uid;
    const bool overflow_gid = writer.first_gid_namespace && info.st_gid == writer.overflow_gid;
    // An idmapped mount shows an id it cannot map as the overflow id, which in the first namespace
    // may also be a real account. With an overflow id of 65534, a file of 65534 keeps its owner on
    // a plain mount but gets kUnknownOwner on one that may be idmapped. mountinfo is read only
    // when such an id turns up, as it can be long.
    if ((overflow_uid || overflow_gid) && mount_of_fd_may_be_idmapped(fd)) {
        if (overflow_uid) info.st_uid = kUnknownOwner;
        if (overflow_gid) info.st_gid = kUnknownGroup;
    }
    return info;
}

WriterIdentity read_writer_identity() {
    WriterIdentity writer;
    writer.uid = ::geteuid();
    writer.gid = ::getegid();
    writer.overflow_uid = static_cast<uid_t>(proc_number("/proc/sys/kernel/overflowuid", 65534));
    writer.overflow_gid = static_cast<gid_t>(proc_number("/proc/sys/kernel/overflowgid", 65534));
    // An unreadable map leaves the flag false, so the overflow id then counts as unknown.
    writer.first_uid_namespace = first_namespace_map_at("/proc/self/uid_map");
    writer.first_gid_namespace = first_namespace_map_at("/proc/self/gid_map");
    return writer;
}

bool is_first_namespace_map(std::string_view map) {
    // Three numbers, separated and surrounded by blanks: "0 0 4294967295".
    constexpr std::string_view kFields[] = {"0", "0", "4294967295"};
    size_t at = 0;
    for (const std::string_view field : kFields) {
        while (at < map.size() && (map[at] == ' ' || map[at] == '\t')) ++at;
        if (map.substr(at, field.size()) != field) return false;
        at += field.size();
        // The match must end the number, or a prefix would do: "0 0 42949672950" is refused here.
        if (at < map.size() && map[at] != ' ' && map[at] != '\t' && map[at] != '\n') return false;
    }
    while (at < map.size() && (map[at] == ' ' || map[at] == '\t' || map[at] == '\n')) ++at;
    // Further text, such as a second map line, makes this false.
    return at == map.size();
}

bool owner_known(const WriterIdentity& writer, uid_t owner) {
    return owner != kUnknownOwner && (writer.first_uid_namespace || owner != writer.overflow_uid);
}

bool group_known(const WriterIdentity& writer, gid_t group) {
    return group != kUnknownGroup && (writer.first_gid_namespace || group != writer.overflow_gid);
}

// A writer whose own id is unknown owns nothing here, even files that show the same number.
bool is_writers(const WriterIdentity& writer, uid_t owner) { return owner_known(writer, owner) && owner == writer.uid; }

bool shared_folder_allows(const WriterIdentity& writer, const struct stat& folder, const struct stat& entry) {
    if (S_ISDIR(entry.st_mode)) return true;
    // With a folder of mode 1777 owned by 0 and a writer of 1000, entries of 0 and 1000 pass and
    // one of 1001 does not; mode 0777 without the sticky bit skips the owner test.
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    if (!shared) return true;
    return owner_known(writer, entry.st_uid) && (entry.st_uid == writer.uid || entry.st_uid == folder.st_uid);
}

FileSystemKind file_system_kind(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return FileSystemKind::Ordinary;
    const auto type = static_cast<unsigned long>(fs.f_type);
    if (type == PROC_SUPER_MAGIC) return FileSystemKind::Proc;
    for (const unsigned long kernel : kKernelFileSystems)
        if (type == kernel) return FileSystemKind::Kernel;
    return FileSystemKind::Ordinary;
}

// The root of a mount, or, where the kernel does not say so, on another mount than its folder.
bool mounted_over_its_name(int file, int folder) {
    struct statx entry {};
    if (::statx(file, "", AT_EMPTY_PATH, STATX_MNT_ID, &entry) != 0) return false;
    // The mask bit tells whether mount roots are reported at all; without it a clear attribute
    // would say nothing, so the mount ids of file and folder are compared instead.
    if ((entry.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
        return (entry.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    struct statx holder {};
    if ((entry.stx_mask & STATX_MNT_ID) == 0 || ::statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &holder) != 0 ||
        (holder.stx_mask & STATX_MNT_ID) == 0)
        return false;
    return entry.stx_mnt_id != holder.stx_mnt_id;
}

}  // namespace base

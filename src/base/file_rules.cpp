#include "base/file_rules.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string>

#include "base/unique_fd.hpp"

namespace base {
namespace {

// An id map has at most 340 lines of three numbers; the first namespace's is one line.
constexpr size_t kMaxProcTextBytes = 32768;
constexpr unsigned long kKernelFileSystems[] = {
    SYSFS_MAGIC,   CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, DEBUGFS_MAGIC, TRACEFS_MAGIC, SECURITYFS_MAGIC,
    SELINUX_MAGIC, SMACK_MAGIC,        BPF_FS_MAGIC,        PSTOREFS_MAGIC, BINFMTFS_MAGIC, DEVPTS_SUPER_MAGIC,
};

// A small /proc file's text, or nothing where it cannot be read.
std::optional<std::string> small_proc_file(const char* path) {
    const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return std::nullopt;
    std::string text;
    char chunk[512];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || text.size() > kMaxProcTextBytes) return std::nullopt;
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
    const auto [end, error] = std::from_chars(text->data() + start, text->data() + text->size(), value);
    return error == std::errc() ? value : fallback;
}

bool first_namespace_map_at(const char* path) {
    const auto text = small_proc_file(path);
    return text && is_first_namespace_map(*text);
}

}  // namespace

WriterIdentity read_writer_identity() {
    WriterIdentity writer;
    writer.uid = ::geteuid();
    writer.gid = ::getegid();
    writer.overflow_uid = static_cast<uid_t>(proc_number("/proc/sys/kernel/overflowuid", 65534));
    writer.overflow_gid = static_cast<gid_t>(proc_number("/proc/sys/kernel/overflowgid", 65534));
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
        if (at < map.size() && map[at] != ' ' && map[at] != '\t' && map[at] != '\n') return false;
    }
    while (at < map.size() && (map[at] == ' ' || map[at] == '\t' || map[at] == '\n')) ++at;
    return at == map.size();
}

bool owner_known(const WriterIdentity& writer, uid_t owner) {
    return writer.first_uid_namespace || owner != writer.overflow_uid;
}

bool group_known(const WriterIdentity& writer, gid_t group) {
    return writer.first_gid_namespace || group != writer.overflow_gid;
}

bool is_writers(const WriterIdentity& writer, uid_t owner) {
    return owner_known(writer, owner) && owner == writer.uid;
}

bool shared_folder_allows(const WriterIdentity& writer, const struct stat& folder, const struct stat& entry) {
    if (S_ISDIR(entry.st_mode)) return true;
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

}  // namespace base

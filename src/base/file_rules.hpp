// Who is writing, in its user namespace, and the questions every writer asks of what it
// finds: whose an entry is, whether the shared-folder rule lets the writer take it, and
// whether the file system it lives on is the kernel's own. Each is asked one way, here.
//
// Inside a user namespace every owner the namespace does not map reads as one overflow id
// (65534 as a rule). Where the namespace also maps that id itself (any map that covers
// 0-65535 does, as rootless containers' maps do), the same number stands for a real user
// as well, and from inside the two cannot be told apart. So outside the first user
// namespace, and wherever the map cannot be read, an owner or group that reads as the
// overflow id is unknown: never the writer, never a folder's owner, never given to a new
// file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string_view>

namespace base {

struct WriterIdentity {
    // The effective ids, as this user namespace shows them.
    uid_t uid = 0;
    gid_t gid = 0;
    // The ids every unmapped owner and group read as.
    uid_t overflow_uid = 65534;
    gid_t overflow_gid = 65534;
    // Whether the id maps are the first namespace's own ("0 0 4294967295"), where every id
    // stands for itself; false too where a map cannot be read.
    bool first_uid_namespace = false;
    bool first_gid_namespace = false;
};

// Reads the writer's identity once: its ids, the overflow ids and the id maps from /proc.
[[nodiscard]] WriterIdentity read_writer_identity();

// Whether an id map's text (/proc/self/uid_map) is the first namespace's: one line mapping
// every id to itself.
[[nodiscard]] bool is_first_namespace_map(std::string_view map);

// Whether an owner or group is known to be the user or group it reads as.
[[nodiscard]] bool owner_known(const WriterIdentity& writer, uid_t owner);
[[nodiscard]] bool group_known(const WriterIdentity& writer, gid_t group);

// Whether the owner is, knowably, the writer.
[[nodiscard]] bool is_writers(const WriterIdentity& writer, uid_t owner);

// The shared-folder rule: in a folder that is sticky and writable by others (as /tmp is),
// a link is followed, and an existing file of any kind but a folder is taken as a target,
// only when it is the writer's or the folder owner's. Elsewhere, and for a folder (which
// is never written), anything goes.
[[nodiscard]] bool shared_folder_allows(const WriterIdentity& writer, const struct stat& folder,
                                        const struct stat& entry);

enum class FileSystemKind {
    Ordinary,
    // The proc file system: its links (/proc/self/fd/1) name what no text can, and its
    // files are the kernel's.
    Proc,
    // Another of the kernel's own (sysfs, cgroup, debugfs, devpts, bpf, ...): it takes no
    // new file, and what is written there is the kernel's to refuse, a missing name in the
    // words a shell meets, not those a new file's temporary would (bpf refuses any name
    // with a dot in it).
    Kernel,
};

// The kind of file system the file or folder open at `fd` lives on; Ordinary where it
// cannot be told.
[[nodiscard]] FileSystemKind file_system_kind(int fd);

}  // namespace base

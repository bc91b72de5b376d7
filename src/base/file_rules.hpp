// Who is writing, in its user namespace, and the questions every writer asks of what it
// finds: whose an entry is, whether the shared-folder rule lets the writer take it, and
// whether the file system it lives on is the kernel's own. Each is asked one way, here.
//
// The shared-folder rule: in a folder that is sticky and writable by others (as /tmp is),
// a link is followed, and an existing file of any kind but a folder is taken as a target,
// only when its owner is, knowably, the writer or the folder's owner.
//
// Every owner that cannot be shown reads as one overflow id (65534 as a rule): inside a
// user namespace, any owner its map leaves out; on an idmapped mount, any owner the
// mount's map leaves out, in the first namespace too. Where the same number may stand for
// a real user as well (a map that covers it, as rootless containers' maps do, or the
// mount's), the two cannot be told apart. So an owner or group that reads as the overflow
// id is unknown outside the first user namespace, wherever the namespace's map cannot be
// read, and on an idmapped mount or one that cannot be told from one: never the writer,
// never a folder's owner, never given to a new file. Elsewhere in the first namespace it
// is the user `nobody` (uid 65534), as any other.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string_view>

#include "base/expected.hpp"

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

// An owner or group that cannot be known: no file has it.
constexpr uid_t kUnknownOwner = static_cast<uid_t>(-1);
constexpr gid_t kUnknownGroup = static_cast<gid_t>(-1);

// The entry or folder open at `fd` (O_PATH will do) as the rules judge it: what fstat
// says, but an owner or group that reads as the overflow id in the first namespace is
// kUnknownOwner or kUnknownGroup where the file's mount is idmapped or cannot be told
// from one. Only then is the mount asked about. The system's error text.
[[nodiscard]] Expected<struct stat> describe_for_judging(int fd, const WriterIdentity& writer);

// Whether the mount with the id, as a mountinfo text (/proc/self/mountinfo) lists it, may
// be idmapped: its per-mount options (the sixth field) include `idmapped`, or no line
// of the text has that id or it cannot be read.
[[nodiscard]] bool mount_may_be_idmapped(std::string_view mountinfo, uint64_t mount_id);

// Whether an owner or group is known to be the user or group it reads as.
[[nodiscard]] bool owner_known(const WriterIdentity& writer, uid_t owner);
[[nodiscard]] bool group_known(const WriterIdentity& writer, gid_t group);

// Whether the owner is, knowably, the writer.
[[nodiscard]] bool is_writers(const WriterIdentity& writer, uid_t owner);

// Whether the shared-folder rule (above) lets the writer take the entry in the folder, each
// as describe_for_judging gives it. Outside a shared folder, and for a folder (which is
// never written), anything goes.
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

// Whether the file open at `file` (O_PATH will do) is mounted over its name in the folder
// open at `folder` (a bind-mounted file): no new file can be renamed over it, and removing
// its name fails. False where the kernel cannot tell.
[[nodiscard]] bool mounted_over_its_name(int file, int folder);

}  // namespace base

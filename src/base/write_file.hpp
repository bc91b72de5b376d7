// Replacing a file whole: the new bytes go into a temporary in the target's folder, which
// is synced and renamed over the target, or linked to its name where none stands there. A
// failure part of the way (a full disk, a file-size limit) leaves the old file byte for
// byte; only what is written in place by design (a device, a FIFO, a file mounted over its
// name, a file that no new file could stand in for) can be left partly written.
// The temporary has no name while it is written where the file system allows, so that no
// ending of the process can leave it behind; a named one is removed when a stop signal
// ends the process as well (stop_signals.hpp).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/expected.hpp"

namespace base {

// One piece of the new content, and the words put before the system's error text when
// writing it fails.
struct FilePiece {
    std::span<const uint8_t> bytes;
    std::string_view failure;
};

// The words put before the system's error text when the file cannot be created (or its
// path looked up), and when the finished file cannot take the old one's place.
struct WriteWords {
    std::string_view create;
    std::string_view rename;
};

enum class WriteMode {
    // A file the user names: links are followed to their final target, so a link stays a
    // link. An existing file keeps its owner, group, ACL and `user.*` extended attributes
    // (as stored) and its permission bits without the set-id bits; a new one gets 0666
    // before the umask. Opened and written in place, as a shell redirection does, keeping
    // all it had: what is not a regular file (a device, a FIFO, a socket, a folder), what
    // a link of /proc leads to (so that /dev/stdout and /proc/self/fd/1 keep writing into
    // standard output), what lives on a kernel file system (/proc, /sys), a file mounted
    // over its name (a bind mount: known as such before anything is created, so that a
    // folder that takes no new file, read-only or full, does not stop it), and a file that
    // no new file could stand in for: another user's (unless this user is root), one whose
    // owner or group the user namespace hides (file_rules.hpp), one whose owner, group, ACL
    // or user attributes this user may not give a new file or may not read, and one in a
    // folder that takes no new file from this user. A running program is replaced where
    // it may be (the user's own, or by root); where it would have to be written in place,
    // it is refused with "Text file busy", as a shell refuses it. A leased file is written
    // once its lease is broken.
    FollowLinks,
    // A private file: owner-only (0600, no ACL) before its first byte, whatever the umask;
    // what stands at the path, a link included, is replaced, never written through; the
    // folder is synced once the new file has its name, so that it survives a power loss
    // (where the user may not read the folder, its whole file system is synced).
    OwnerOnly,
};

// Replaces the file at the path with the pieces, one after another. The path is walked a
// name at a time from folder descriptors under the shared-folder rule of path_walk.hpp,
// and everything after it happens in the target's folder: a link or an existing file of
// any kind there that the rule refuses fails with "Permission denied", and nothing is
// created, written or removed. A new file is linked straight to its name; where a file
// was put there meanwhile, or the file the walk found was gone or had become a link when
// it was opened, the path is walked and the way decided again, exactly as if what stands
// there then had been there from the start (a bounded number of times). A named
// temporary is "{name}.{random}.tmp" in that folder (temporary_file.hpp); on any failure
// it alone is removed, and nothing else is ever unlinked. A failure's text is the words of
// its step, then the system's error text: `create` for the path, the attributes and the
// temporary, the piece's words for its write, the last piece's (or `create`, without
// pieces) for syncing, closing and linking, `rename` for the rename and the folder's sync.
[[nodiscard]] Status write_file(std::string_view path, std::span<const FilePiece> pieces, WriteWords words,
                                  WriteMode mode);

// As write_file, for a name in a folder already walked and judged, held open at `folder`
// (O_PATH will do): the name is looked up there, whatever the folder's path names
// meanwhile.
[[nodiscard]] Status write_file_in(int folder, std::string_view name, std::span<const FilePiece> pieces,
                                     WriteWords words, WriteMode mode);

}  // namespace base

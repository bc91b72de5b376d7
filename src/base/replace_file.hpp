// Replacing a file whole: the new bytes go into a fresh temporary beside the file, which
// is synced and renamed over it. A failure part of the way (a full disk, a file-size
// limit) leaves the old file byte for byte and no partial file anywhere; only what is
// written in place by design (a device, a FIFO) can be left partly written.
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
struct ReplaceWords {
    std::string_view create;
    std::string_view rename;
};

enum class ReplaceMode {
    // A file the user names: links are followed to their final target, so a link stays a
    // link; an existing file keeps its permission bits, a new one gets 0666 before the
    // umask. What is not a regular file (a device, a FIFO, a socket, a folder) and any
    // path under /dev/ or /proc/ is opened and written in place, as a shell redirection
    // does, so that /dev/stdout keeps writing into standard output.
    FollowLinks,
    // A private file: owner-only (0600) before its first byte, whatever the umask; what
    // stands at the path, a link included, is replaced, never written through.
    OwnerOnly,
};

// Replaces the file at the path with the pieces, one after another. The temporary is
// "{name}.{pid}.{n}.tmp" in the target's folder, created exclusively (the first n that no
// file has yet); on any failure it alone is removed, and nothing else is ever unlinked.
// A failure's text is the words of its step, then the system's error text: `create` for
// the path and the temporary, the piece's words for its write, the last piece's (or
// `create`, without pieces) for syncing and closing, `rename` for the rename.
[[nodiscard]] Status replace_file(std::string_view path, std::span<const FilePiece> pieces, ReplaceWords words,
                                  ReplaceMode mode);

}  // namespace base

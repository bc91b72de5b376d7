// The one writer of side files and stores. Its rules are told in full in the README's
// "Writing files"; write_plan.hpp holds every decision, write_file.cpp carries them out.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/expected.hpp"
#include "base/unique_fd.hpp"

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
    // A file the user names: links followed; replaced whole where a new file can carry all
    // the old one grants, else written in place as a shell redirection writes it.
    FollowLinks,
    // A private file (the key store): always a new owner-only file, never written through
    // a link or in place; its folder is synced once the file has its name.
    OwnerOnly,
};

// Writes the pieces, one after another, to the file at the path, walked under the
// shared-folder rule (path_walk.hpp); nothing but its own named temporary is ever
// unlinked. A failure's text is the words of its step, then the system's error text, and
// it keeps the errno: `create` for the path, the attributes and the temporary, the piece's
// words for its write, the last piece's (or `create`, without pieces) for syncing, closing
// and linking, `rename` for the rename and the folder's sync.
[[nodiscard]] Status write_file(std::string_view path, std::span<const FilePiece> pieces, WriteWords words,
                                WriteMode mode);

// As write_file, for a name in a folder already walked and judged, held open at `folder`
// (O_PATH will do).
[[nodiscard]] Status write_file_in(int folder, std::string_view name, std::span<const FilePiece> pieces,
                                   WriteWords words, WriteMode mode);

// What a private write did: its status, and the new file it put at the name, still open
// for writing, wherever it put one, even where a later step (the folder's sync) failed.
struct PrivateWrite {
    Status status;
    UniqueFd file;
};

// As write_file_in with WriteMode::OwnerOnly, handing back the file it put at the name, so
// that its maker knows its store by that file, never by the owner a namespace shows for
// it. `made` (or -1) is open at the file this maker's last write put there: found at the
// name, it is the writer's own, whatever owner it reads as.
[[nodiscard]] PrivateWrite write_private_file_in(int folder, std::string_view name, std::span<const FilePiece> pieces,
                                                 WriteWords words, int made);

}  // namespace base

// The one writer of side files and stores. Its rules are told in full in the README's
// "Writing files"; write_plan.hpp decides from the facts and the failed steps, and
// write_file.cpp carries that out, making the choices that depend on how a system call
// answers as it goes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/expected.hpp"
#include "base/made_file.hpp"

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
    // Where not empty, a failure at the name itself (its walk, or the link or rename of the
    // new file to it) names it after the step's words: "{words}`{shown_path}`: {why}".
    std::string_view shown_path = {};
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

// As write_file_in with WriteMode::OwnerOnly, for a maker that keeps what it writes only
// for a while and knows it by the file it made, never by the owner a namespace shows for it.
// `made` is the file this maker's last write put at the name, or none: found at the name,
// it is the writer's own whatever owner it reads as. The new file becomes `made` from the
// moment it has the name, even where a later step (its close, the folder's sync) fails;
// the file `made` held before then goes as remove_made_file says, so that a copy moved or
// linked away meanwhile is emptied.
[[nodiscard]] Status write_private_file_in(int folder, std::string_view name, std::span<const FilePiece> pieces,
                                           WriteWords words, MadeFile& made);

}  // namespace base

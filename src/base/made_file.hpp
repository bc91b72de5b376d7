// A file this process made at a name and still holds: known by what it is, its device and
// inode, never by the owner a user namespace or an idmapped mount shows for it. The store of
// a run that keeps a secret for a while is such a file: it goes from its name only while
// the name is still that file, and is emptied where it keeps a name elsewhere.
#pragma once

#include <sys/stat.h>

#include "base/expected.hpp"
#include "base/unique_fd.hpp"

namespace base {

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

[[nodiscard]] inline FileId file_id_of(const struct stat& info) noexcept { return FileId{info.st_dev, info.st_ino}; }

// None where `file` holds no descriptor.
struct MadeFile {
    UniqueFd file;  // open for writing, so that the file can be emptied
    FileId id;

    [[nodiscard]] bool exists() const noexcept { return file.valid(); }
    // Whether `info` describes this file.
    [[nodiscard]] bool is(const struct stat& info) const noexcept { return exists() && file_id_of(info) == id; }
};

// The file open for writing at `fd`, held as made through a descriptor of its own.
[[nodiscard]] Expected<MadeFile> hold_made_file(int fd);

// Removes `name` from `folder` (a descriptor, O_PATH will do) only while it still is the
// made file: never what has taken the name since, another user's file or one mounted over
// it. Where the made file keeps a name even so (moved or linked away, or under a mount), it
// is emptied, so that what it held does not outlive its maker. Nothing where none is made.
void remove_made_file(int folder, const char* name, const MadeFile& made) noexcept;
// As above, for the made file's descriptor alone; safe in a signal handler.
void remove_made_file(int folder, const char* name, int made) noexcept;

}  // namespace base

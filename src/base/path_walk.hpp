// Walking a path one name at a time from folder descriptors, as the kernel does, judging
// every link and entry under the shared-folder rule (file_rules.hpp; README "Writing
// files"); only the links of /proc are left to the kernel to follow.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/file_rules.hpp"
#include "base/made_file.hpp"
#include "base/unique_fd.hpp"

namespace base {

// What a path ends at.
enum class PathEnd {
    // No file has the last name yet; the folder holds it.
    Missing,
    // A regular file: `info` describes it.
    RegularFile,
    // A link that stays a link (the walk was asked not to follow the last name).
    Link,
    // A device, FIFO, socket or folder: `info` describes it.
    OtherFile,
    // A link of /proc as the last name (/proc/self/fd/1, where /dev/stdout leads), left
    // to the kernel from `folder`; only a walk that follows the last name ends here.
    ProcLink,
    // A path that names no file (empty, ending in a slash, or in `.` or `..`): `name` is
    // what is left of it, for the kernel to open from `folder` and refuse as it does; an
    // empty path or one ending in a slash is refused before any name is walked, and
    // `name` is then the whole path, opened from the working folder (`folder` not held)
    // or from the folder a walk_path_from started at (`folder` held).
    NoFileName,
};

enum class LastName { Follow, Keep };

struct WalkedPath {
    PathEnd end = PathEnd::Missing;
    // The folder that holds `name` (opened for lookups only).
    UniqueFd folder;
    // The folder's own description, for the shared-folder rule; it and `info` are as
    // describe_for_judging gives them.
    struct stat folder_info {};
    std::string name;
    struct stat info {};
};

// Walks the path to its last name. Folders on the way must exist. The system's error text
// on failure: "Permission denied" for a link or an existing file of any kind but a folder
// that the shared-folder rule refuses, "Too many levels of symbolic links" after 40 links.
[[nodiscard]] Expected<WalkedPath> walk_path(std::string_view path, LastName last, const WriterIdentity& writer);

// As walk_path, a relative path starting from the folder open at `folder` (O_PATH will
// do) instead of the working folder. Where the last name is `made`, a file this writer
// made there and still holds, it is the writer's own whatever owner it reads as.
[[nodiscard]] Expected<WalkedPath> walk_path_from(int folder, std::string_view path, LastName last,
                                                  const WriterIdentity& writer, const MadeFile* made = nullptr);

// Creates the folders that hold the path's last name, as `mkdir -p` on its parent does
// (mode 0777 before the umask), walking it under the same rules (none for a path that
// ends in a slash, which names no file): nothing is created
// through a link that the shared-folder rule refuses, and a link whose target is missing
// is not followed to create it ("File exists", as mkdir says). The system's error text.
[[nodiscard]] Status create_parent_folders(std::string_view path);

// As create_parent_folders, then the folder that holds the path's last name, walked and
// judged, opened for lookups: what is done to that name from it happens where the walk
// went, whatever the path's links name meanwhile. A path that ends in a slash names a
// folder, not a file: none is made for it, and it is opened where it exists.
[[nodiscard]] Expected<UniqueFd> create_and_open_parent_folder(std::string_view path, const WriterIdentity& writer);

}  // namespace base

// How a file's new content reaches its name, decided from facts gathered once about what
// stands there, and what comes next when a try at a new file ends some other way than
// written. Both are pure, so that every case can be read off a table.
#pragma once

#include "base/path_walk.hpp"

namespace base {

enum class WriteWay {
    // Through a descriptor opened and judged for writing, as a shell redirection writes: a
    // regular file is emptied first and keeps its inode, owner and everything it grants.
    InPlace,
    // A new file linked straight to the name, where none stands there.
    LinkNew,
    // A new file renamed over what stands there.
    RenameOver,
};

// What is known about the name before anything is created.
struct WriteFacts {
    // What stands at the name: what the walk found, or OtherFile where the regular file it
    // found was swapped for a FIFO or device before it was opened.
    PathEnd end = PathEnd::Missing;
    // A private file (the key store): always a new, owner-only file.
    bool private_file = false;
    // The folder is on a kernel file system (/proc, /sys), which takes no new file.
    bool kernel_file_system = false;
    // The old file's owner is known and is the writer.
    bool owner_is_writer = false;
    bool writer_is_root = false;
    // A new file could be given all the old one grants: its owner and group are known and
    // its user attributes readable.
    bool attributes_carriable = false;
    // A file is mounted over the name (a bind mount, as a container gets a single file).
    bool name_mounted = false;
};

[[nodiscard]] WriteWay plan_write(const WriteFacts& facts);

// How a try at writing a new file ended, or at opening the file the walk found.
enum class NewFileOutcome {
    // In place, or failed for good: the try's status is the write's.
    Finished,
    // An unnamed temporary could not be given a name (no /proc, no privilege to link a
    // descriptor).
    CannotLink,
    // The new file refused the old one's owner, group, ACL or attributes.
    AttributesRefused,
    // The folder takes no new file from this user (EACCES, EPERM).
    FolderRefused,
    // The name is a mount point the facts did not show (mounted since, or a kernel that does
    // not say): nothing can be renamed over it.
    NameMounted,
    // A file was put at the name after the walk found none.
    NameTaken,
    // The file the walk found was gone, or had become a link, when it was opened.
    NameChanged,
};

enum class NextStep {
    // The try's status is the write's.
    Finish,
    // Write the new file again under a name from the start.
    NamedTemporary,
    // Write the old file in place.
    InPlace,
    // Walk the path again and decide anew, as if that walk had been the first.
    WalkAgain,
};

struct LoopFacts {
    bool private_file = false;
    // The old file was opened and judged (for writing, where it is not a running program).
    bool old_file_open = false;
    // How many walks were made so far.
    int walks = 1;
};

// A name whose file changed while writing is walked and decided again at most this many
// times in all.
constexpr int kMaxWalks = 10;

[[nodiscard]] NextStep next_step(NewFileOutcome outcome, const LoopFacts& facts);

}  // namespace base

// The writer's decisions, pure so that every case reads off a table: how a file's content
// reaches its name, from facts gathered once (plan_write), how a failed step ended
// (classify_failure), and what comes next (next_step). The rules are told in full in the
// README's "Writing files"; write_file.cpp carries out what these say, and makes the
// choices that hang on how a system call answers as it goes (a lease's break, a running
// program, a folder that cannot be opened to be synced, a folder removed meanwhile, the
// words of a name taken).
#pragma once

#include "base/path_walk.hpp"

namespace base {

enum class WriteWay {
    InPlace,     // through a descriptor opened and judged for writing, as a shell writes
    LinkNew,     // a new file linked straight to the name, where none stands there
    RenameOver,  // a new file renamed over what stands there
};

// What is known about the name before anything is created.
struct WriteFacts {
    // What the walk found, or OtherFile where the regular file it found had become a
    // device, or a FIFO with a reader, when it was opened (a FIFO without one, or a socket,
    // is walked again: NameChanged).
    PathEnd end = PathEnd::Missing;
    bool private_file = false;        // the key store: always a new, owner-only file
    bool kernel_file_system = false;  // the folder is on /proc, /sys or the like
    bool owner_is_writer = false;     // the old file's owner is known and is the writer
    bool writer_is_root = false;
    // A new file could be given all the old one grants: owner and group known, user
    // attributes readable.
    bool attributes_carriable = false;
    bool name_mounted = false;      // a file is mounted over the name (a bind mount)
    bool old_file_open = false;     // the old file was opened and judged (and read, if regular)
    bool old_file_running = false;  // ... and is a running program, open for reading only
};

// How the file written in place is opened.
enum class InPlaceOpen {
    OldFile,         // the old file, already open and judged
    Busy,            // the old file is a running program: "Text file busy"
    Unjudged,        // the name with O_CREAT, for the kernel: a link of /proc, a path naming no file
    ExistingJudged,  // the file the walk found, with O_NOFOLLOW, judged
    CreateJudged,    // created or opened with O_NOFOLLOW, judged: a kernel file system's name
};

// What the new file has before its first byte.
enum class TemporaryStart {
    OwnerOnly,        // 0600, no ACL, whatever the umask
    CarryingOldFile,  // 0600, then the old file's owner, group, ACL, attributes and bits
    Plain,            // 0666 before the umask
};

struct WritePlan {
    WriteWay way = WriteWay::InPlace;
    InPlaceOpen in_place = InPlaceOpen::CreateJudged;  // where the way is, or turns, InPlace
    TemporaryStart temporary = TemporaryStart::Plain;
    bool sync_folder = false;  // once the new file has its name, to survive a power loss
};

[[nodiscard]] WritePlan plan_write(const WriteFacts& facts);

// A step whose failure need not end the write.
enum class FailedStep {
    OpenFoundRegularFile,  // the regular file the walk found, opened without waiting, for the facts
    OpenFoundOtherFile,    // the FIFO or device the walk found, opened in place as a shell opens it
    OpenInPlace,           // any other name in place
    CreateUnnamed,         // the temporary, with O_TMPFILE
    CreateNamed,
    CarryAttributes,
    LinkNew,      // the unnamed temporary to the new name
    RenameToNew,  // the named temporary to the new name
    GiveName,     // the unnamed temporary, to rename it over the old file
    RenameOver,
};

// How a try at writing ended.
enum class NewFileOutcome {
    Finished,           // written, or failed for good: the try's status is the write's
    NoUnnamedFiles,     // the file system has none
    CannotLink,         // an unnamed file cannot be named (no /proc, no privilege)
    AttributesRefused,  // the new file refused the old one's owner, group, ACL or attributes
    FolderRefused,      // the folder takes no new file from this user
    NameMounted,        // a mount point the facts did not show: nothing is renamed over it
    NameTaken,          // a file was put at the name after the walk found none
    NameChanged,        // the file the walk found was gone, a link, a FIFO without a reader or a socket, when opened
};

[[nodiscard]] NewFileOutcome classify_failure(FailedStep step, int error);

enum class NextStep {
    Finish,          // the try's status is the write's
    NamedTemporary,  // write the new file again, under a name from the start
    InPlace,         // write the old file in place
    WalkAgain,       // walk the path again and decide anew, as if for the first time
};

struct LoopFacts {
    bool private_file = false;
    bool old_file_open = false;
    int walks = 1;  // walks made so far
};

// A name whose file changed while writing is walked at most this many times in all.
constexpr int kMaxWalks = 10;

[[nodiscard]] NextStep next_step(NewFileOutcome outcome, const LoopFacts& facts);

}  // namespace base

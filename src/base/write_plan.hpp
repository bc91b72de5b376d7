// The writer's decisions, pure so that every case reads off a table: how a file's content
// reaches its name, from facts gathered once (plan_write), how a failed step ended
// (classify_failure), and what comes next (next_step). The rules are told in full in the
// README's "Writing files"; write_file.cpp only carries out what these say.
#pragma once

#include "base/path_walk.hpp"

namespace base {

enum class WriteWay {
    // Through a descriptor opened and judged for writing, as a shell redirection writes.
    InPlace,
    // A new file linked straight to the name, where none stands there.
    LinkNew,
    // A new file renamed over what stands there.
    RenameOver,
};

// What is known about the name before anything is created.
struct WriteFacts {
    // What the walk found, or OtherFile where the regular file it found was swapped for a
    // FIFO or device before it was opened.
    PathEnd end = PathEnd::Missing;
    // A private file (the key store): always a new, owner-only file.
    bool private_file = false;
    // The folder is on a kernel file system (/proc, /sys).
    bool kernel_file_system = false;
    // The old file's owner is known and is the writer.
    bool owner_is_writer = false;
    bool writer_is_root = false;
    // A new file could be given all the old one grants: owner and group known, user
    // attributes readable.
    bool attributes_carriable = false;
    // A file is mounted over the name (a bind mount).
    bool name_mounted = false;
    // The old file was opened and judged, and its attributes read where it is regular.
    bool old_file_open = false;
    // The old file is a running program, open for reading only.
    bool old_file_running = false;
};

// How the file written in place is opened.
enum class InPlaceOpen {
    // The old file, already open and judged.
    OldFile,
    // The old file is a running program: refused, "Text file busy".
    Busy,
    // The name from the folder, with O_CREAT, unjudged: the kernel follows a link of /proc
    // and refuses a path that names no file.
    Unjudged,
    // The file the walk found, with O_NOFOLLOW, judged.
    ExistingJudged,
    // Created or opened with O_NOFOLLOW, judged: a kernel file system's name.
    CreateJudged,
};

// What the new file has before its first byte.
enum class TemporaryStart {
    // 0600, no ACL, whatever the umask (the key store).
    OwnerOnly,
    // 0600, then the old file's owner, group, ACL, attributes and bits.
    CarryingOldFile,
    // 0666 before the umask, as a plain creation.
    Plain,
};

struct WritePlan {
    WriteWay way = WriteWay::InPlace;
    // Used where the way is, or a later step makes it, InPlace.
    InPlaceOpen in_place = InPlaceOpen::CreateJudged;
    TemporaryStart temporary = TemporaryStart::Plain;
    // The folder is synced once the new file has its name, to survive a power loss.
    bool sync_folder = false;
};

[[nodiscard]] WritePlan plan_write(const WriteFacts& facts);

// A step of the write that can fail with an errno.
enum class FailedStep {
    // Opening the file the walk found (gathering the facts, or in place).
    OpenFoundFile,
    // Opening any other name in place.
    OpenInPlace,
    // Creating the temporary without a name (O_TMPFILE), or under one.
    CreateUnnamed,
    CreateNamed,
    CarryAttributes,
    // Linking the unnamed temporary to the new name; renaming the named one to it.
    LinkNew,
    RenameToNew,
    // Naming the unnamed temporary, to rename it over the old file.
    GiveName,
    RenameOver,
};

// How a step of the write ended.
enum class NewFileOutcome {
    // Written, or failed for good: the step's status is the write's.
    Finished,
    // The file system has no unnamed files.
    NoUnnamedFiles,
    // An unnamed temporary could not be given a name (no /proc, no privilege to link a
    // descriptor).
    CannotLink,
    // The new file refused the old one's owner, group, ACL or attributes.
    AttributesRefused,
    // The folder takes no new file from this user.
    FolderRefused,
    // The name is a mount point the facts did not show: nothing can be renamed over it.
    NameMounted,
    // A file was put at the name after the walk found none.
    NameTaken,
    // The file the walk found was gone, or had become a link, when it was opened.
    NameChanged,
};

[[nodiscard]] NewFileOutcome classify_failure(FailedStep step, int error);

enum class NextStep {
    // The step's status is the write's.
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
    bool old_file_open = false;
    // How many walks were made so far.
    int walks = 1;
};

// A name whose file changed while writing is walked and decided again at most this many
// times in all.
constexpr int kMaxWalks = 10;

[[nodiscard]] NextStep next_step(NewFileOutcome outcome, const LoopFacts& facts);

}  // namespace base

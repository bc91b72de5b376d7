#include "base/write_plan.hpp"

namespace base {

WriteWay plan_write(const WriteFacts& facts) {
    // The kernel opens the rest: it follows a link of /proc (to a pipe, a terminal, the file
    // standard output is), and refuses a path that names no file.
    if (facts.end == PathEnd::ProcLink || facts.end == PathEnd::NoFileName) return WriteWay::InPlace;
    if (facts.private_file) return facts.end == PathEnd::Missing ? WriteWay::LinkNew : WriteWay::RenameOver;
    // A device, FIFO or socket is written where it stands; so is a file mounted over its
    // name, which nothing can be renamed over and whose folder may take no new file at all
    // (read-only, or out of room); so is what a kernel file system holds, where a missing
    // name is the kernel's to refuse.
    if (facts.end == PathEnd::OtherFile || facts.name_mounted || facts.kernel_file_system) return WriteWay::InPlace;
    if (facts.end == PathEnd::Missing) return WriteWay::LinkNew;
    // A regular file is replaced whole where the new file can carry all the old one grants;
    // otherwise (another user's file, an owner or group the namespace hides, attributes the
    // writer may not read) it is written in place, as a shell writes it.
    const bool may_carry = facts.attributes_carriable && (facts.owner_is_writer || facts.writer_is_root);
    return may_carry ? WriteWay::RenameOver : WriteWay::InPlace;
}

NextStep next_step(NewFileOutcome outcome, const LoopFacts& facts) {
    switch (outcome) {
        case NewFileOutcome::Finished:
            return NextStep::Finish;
        case NewFileOutcome::CannotLink:
            return NextStep::NamedTemporary;
        case NewFileOutcome::AttributesRefused:
        case NewFileOutcome::NameMounted:
            return facts.old_file_open ? NextStep::InPlace : NextStep::Finish;
        case NewFileOutcome::FolderRefused:
            // The old file was opened for writing: a shell would write it, so it is written
            // in place. The key store is never written in place.
            return facts.old_file_open && !facts.private_file ? NextStep::InPlace : NextStep::Finish;
        case NewFileOutcome::NameTaken:
        case NewFileOutcome::NameChanged:
            return facts.walks < kMaxWalks ? NextStep::WalkAgain : NextStep::Finish;
    }
    return NextStep::Finish;
}

}  // namespace base

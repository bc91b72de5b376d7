#include "base/write_plan.hpp"

#include <cerrno>

namespace base {
namespace {

WriteWay way_of(const WriteFacts& facts) {
    // The kernel opens the rest: a link of /proc, a path that names no file.
    if (facts.end == PathEnd::ProcLink || facts.end == PathEnd::NoFileName) return WriteWay::InPlace;
    if (facts.private_file) return facts.end == PathEnd::Missing ? WriteWay::LinkNew : WriteWay::RenameOver;
    if (facts.end == PathEnd::OtherFile || facts.name_mounted || facts.kernel_file_system) return WriteWay::InPlace;
    if (facts.end == PathEnd::Missing) return WriteWay::LinkNew;
    // A regular file is replaced whole only where a new file can carry all it grants.
    const bool may_carry = facts.attributes_carriable && (facts.owner_is_writer || facts.writer_is_root);
    return may_carry ? WriteWay::RenameOver : WriteWay::InPlace;
}

InPlaceOpen in_place_open_of(const WriteFacts& facts) {
    if (facts.old_file_open) return facts.old_file_running ? InPlaceOpen::Busy : InPlaceOpen::OldFile;
    if (facts.end == PathEnd::ProcLink || facts.end == PathEnd::NoFileName) return InPlaceOpen::Unjudged;
    return facts.end == PathEnd::OtherFile ? InPlaceOpen::ExistingJudged : InPlaceOpen::CreateJudged;
}

}  // namespace

WritePlan plan_write(const WriteFacts& facts) {
    WritePlan plan;
    plan.way = way_of(facts);
    plan.in_place = in_place_open_of(facts);
    if (facts.private_file) plan.temporary = TemporaryStart::OwnerOnly;
    else if (facts.old_file_open && facts.end == PathEnd::RegularFile) plan.temporary = TemporaryStart::CarryingOldFile;
    plan.sync_folder = facts.private_file;
    return plan;
}

NewFileOutcome classify_failure(FailedStep step, int error) {
    // Without /proc and the privilege to link a descriptor, an unnamed file cannot be named.
    const bool cannot_link = error == ENOENT || error == EPERM || error == EACCES;
    switch (step) {
        case FailedStep::OpenFoundRegularFile:
            // A FIFO without a reader, or a socket, where the regular file was: an open that
            // waits for nothing says "No such device or address" of it. The walk that
            // follows finds it for what it is.
            if (error == ENXIO) return NewFileOutcome::NameChanged;
            [[fallthrough]];
        case FailedStep::OpenFoundOtherFile:
            // Gone, or a link, which an open that follows none refuses.
            return error == ENOENT || error == ELOOP ? NewFileOutcome::NameChanged : NewFileOutcome::Finished;
        case FailedStep::CreateUnnamed:
            if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) return NewFileOutcome::NoUnnamedFiles;
            [[fallthrough]];
        case FailedStep::CreateNamed:
            return error == EACCES || error == EPERM ? NewFileOutcome::FolderRefused : NewFileOutcome::Finished;
        case FailedStep::CarryAttributes:
            // Another owner, a group the writer is not in, an id its namespace does not map.
            return error == EPERM || error == EINVAL || error == EACCES ? NewFileOutcome::AttributesRefused
                                                                        : NewFileOutcome::Finished;
        case FailedStep::LinkNew:
            if (error == EEXIST) return NewFileOutcome::NameTaken;
            return cannot_link ? NewFileOutcome::CannotLink : NewFileOutcome::Finished;
        case FailedStep::RenameToNew:
            return error == EEXIST ? NewFileOutcome::NameTaken : NewFileOutcome::Finished;
        case FailedStep::GiveName:
            return cannot_link ? NewFileOutcome::CannotLink : NewFileOutcome::Finished;
        case FailedStep::RenameOver:
            // A file mounted over its name cannot be renamed over.
            return error == EBUSY ? NewFileOutcome::NameMounted : NewFileOutcome::Finished;
        case FailedStep::OpenInPlace:
            return NewFileOutcome::Finished;
    }
    return NewFileOutcome::Finished;
}

NextStep next_step(NewFileOutcome outcome, const LoopFacts& facts) {
    switch (outcome) {
        case NewFileOutcome::Finished:
            return NextStep::Finish;
        case NewFileOutcome::NoUnnamedFiles:
        case NewFileOutcome::CannotLink:
            return NextStep::NamedTemporary;
        case NewFileOutcome::AttributesRefused:
        case NewFileOutcome::NameMounted:
            return facts.old_file_open ? NextStep::InPlace : NextStep::Finish;
        case NewFileOutcome::FolderRefused:
            // A shell would write the old file it opened; the key store never is.
            return facts.old_file_open && !facts.private_file ? NextStep::InPlace : NextStep::Finish;
        case NewFileOutcome::NameTaken:
        case NewFileOutcome::NameChanged:
            return facts.walks < kMaxWalks ? NextStep::WalkAgain : NextStep::Finish;
    }
    return NextStep::Finish;
}

}  // namespace base

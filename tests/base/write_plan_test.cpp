// The way a file is written, read off its facts, and what follows each way a try at a new
// file can end.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/write_plan.hpp"

namespace {
namespace write_plan_test {

using base::FailedStep;
using base::InPlaceOpen;
using base::NewFileOutcome;
using base::NextStep;
using base::PathEnd;
using base::TemporaryStart;
using base::WriteWay;

// Private outranks the other facts in these rows: a private file is linked when its name is
// missing and renamed over whatever else stands there, even on a kernel file system or a mounted
// name. For the rest, a kernel file system means in place, and a regular file is renamed over only
// when three things hold: the writer owns it or is root, its attributes can be carried, and
// nothing is mounted over its name. The rows turn these off one at a time, so a dropped condition
// shows up as one named failure.
TEST(WritePlan, WayFollowsTheFacts) {
    struct Case {
        std::string name;
        // Filled by position, so a field added to or moved within WriteFacts silently shifts the
        // meaning of each row. Only the first seven are given here; the last two, old file open
        // and old file running, keep their defaults because this test does not look at what they
        // decide.
        base::WriteFacts facts;
        WriteWay way;
    };
    // end, private, kernel file system, owner is the writer, root, attributes carriable, name mounted
    const Case kCases[] = {
        {"a new name", {PathEnd::Missing, false, false, false, false, false, false}, WriteWay::LinkNew},
        {"a new name on a kernel file system",
         {PathEnd::Missing, false, true, false, false, false, false},
         WriteWay::InPlace},
        {"the writer's own file", {PathEnd::RegularFile, false, false, true, false, true, false}, WriteWay::RenameOver},
        {"another user's file, by root",
         {PathEnd::RegularFile, false, false, false, true, true, false},
         WriteWay::RenameOver},
        {"another user's file", {PathEnd::RegularFile, false, false, false, false, true, false}, WriteWay::InPlace},
        {"the writer's file, attributes it may not carry",
         {PathEnd::RegularFile, false, false, true, false, false, false},
         WriteWay::InPlace},
        {"a file whose owner the namespace hides, by root",
         {PathEnd::RegularFile, false, false, false, true, false, false},
         WriteWay::InPlace},
        {"a file mounted over its name",
         {PathEnd::RegularFile, false, false, true, false, true, true},
         WriteWay::InPlace},
        {"another user's file mounted over its name, by root",
         {PathEnd::RegularFile, false, false, false, true, true, true},
         WriteWay::InPlace},
        {"a kernel file system's file, by root",
         {PathEnd::RegularFile, false, true, true, true, true, false},
         WriteWay::InPlace},
        {"a FIFO or device", {PathEnd::OtherFile, false, false, true, true, true, false}, WriteWay::InPlace},
        {"a link of /proc", {PathEnd::ProcLink, false, false, false, false, false, false}, WriteWay::InPlace},
        {"a path that names no file",
         {PathEnd::NoFileName, false, false, false, false, false, false},
         WriteWay::InPlace},
        {"a new private file", {PathEnd::Missing, true, false, false, false, false, false}, WriteWay::LinkNew},
        {"a private file over a link", {PathEnd::Link, true, false, false, false, false, false}, WriteWay::RenameOver},
        {"a private file over another user's file",
         {PathEnd::RegularFile, true, false, false, false, false, false},
         WriteWay::RenameOver},
        {"a private file mounted over its name",
         {PathEnd::RegularFile, true, false, false, false, false, true},
         WriteWay::RenameOver},
        {"a private file over a FIFO",
         {PathEnd::OtherFile, true, false, false, false, false, false},
         WriteWay::RenameOver},
        {"a private file on a kernel file system",
         {PathEnd::Missing, true, true, false, false, false, false},
         WriteWay::LinkNew},
    };
    // Compares the way alone; the other fields of the plan have their own test below. EXPECT lets
    // the loop go on after a mismatch, so one run lists each row that fails, by name.
    for (const Case& c : kCases) EXPECT_EQ(base::plan_write(c.facts).way, c.way) << c.name;
}

// How the file written in place is opened, how a new file starts, and whether the folder
// is synced: all read off the facts, none asked again while writing.
TEST(WritePlan, OpeningAndStartFollowTheFacts) {
    // One row pins three answers that are independent of the way chosen: a path that names no file
    // is written in place, yet its plan still has a temporary start. The later steps can therefore
    // switch from one way to another without planning again.
    struct Case {
        std::string name;
        base::WriteFacts facts;
        // A running old file gives Busy even though it is also open, so running has to be tested
        // before open. An open old file is used as it is, whatever the path end says. With nothing
        // open the path end decides: a link of /proc or a path without a file name is Unjudged, a
        // FIFO or device is ExistingJudged, and a missing name or an unopened regular file is
        // CreateJudged.
        InPlaceOpen in_place;
        // Private decides first and gives OwnerOnly, even where the old file is the writer's and
        // its attributes could be carried. Otherwise the old file is carried only if it is both
        // regular and open: the file swapped for a FIFO is open but not regular, and the kernel
        // file system's file is regular but not open, so both start Plain.
        TemporaryStart temporary;
        // True in the two private rows and false in the others, whether or not the name existed
        // before.
        bool sync_folder;
    };
    // end, private, kernel file system, owner is the writer, root, attributes carriable, name mounted,
    // old file open, old file running
    const Case kCases[] = {
        {"a new name",
         {PathEnd::Missing, false, false, false, false, false, false, false, false},
         InPlaceOpen::CreateJudged,
         TemporaryStart::Plain,
         false},
        {"the writer's own file",
         {PathEnd::RegularFile, false, false, true, false, true, false, true, false},
         InPlaceOpen::OldFile,
         TemporaryStart::CarryingOldFile,
         false},
        {"a running program",
         {PathEnd::RegularFile, false, false, false, false, true, false, true, true},
         InPlaceOpen::Busy,
         TemporaryStart::CarryingOldFile,
         false},
        {"a regular file swapped for a FIFO when opened",
         {PathEnd::OtherFile, false, false, false, false, false, false, true, false},
         InPlaceOpen::OldFile,
         TemporaryStart::Plain,
         false},
        {"a FIFO or device the walk found",
         {PathEnd::OtherFile, false, false, false, false, false, false, false, false},
         InPlaceOpen::ExistingJudged,
         TemporaryStart::Plain,
         false},
        {"a link of /proc",
         {PathEnd::ProcLink, false, false, false, false, false, false, false, false},
         InPlaceOpen::Unjudged,
         TemporaryStart::Plain,
         false},
        {"a path that names no file",
         {PathEnd::NoFileName, false, false, false, false, false, false, false, false},
         InPlaceOpen::Unjudged,
         TemporaryStart::Plain,
         false},
        {"a kernel file system's file",
         {PathEnd::RegularFile, false, true, true, true, true, false, false, false},
         InPlaceOpen::CreateJudged,
         TemporaryStart::Plain,
         false},
        {"a private file",
         {PathEnd::RegularFile, true, false, true, false, true, false, false, false},
         InPlaceOpen::CreateJudged,
         TemporaryStart::OwnerOnly,
         true},
        {"a new private file",
         {PathEnd::Missing, true, false, false, false, false, false, false, false},
         InPlaceOpen::CreateJudged,
         TemporaryStart::OwnerOnly,
         true},
    };
    // Each plan is made once and its three answers are checked separately, so a row with two wrong
    // answers reports both.
    for (const Case& c : kCases) {
        const base::WritePlan plan = base::plan_write(c.facts);
        EXPECT_EQ(plan.in_place, c.in_place) << c.name;
        EXPECT_EQ(plan.temporary, c.temporary) << c.name;
        EXPECT_EQ(plan.sync_folder, c.sync_folder) << c.name;
    }
}

// How each step's errno ends the try.
TEST(WritePlan, FailureFollowsItsStepAndErrno) {
    // The step matters as much as the errno. ENOENT means a changed name when opening the regular
    // file that was found, a file that cannot be linked in LinkNew, and a final failure in
    // RenameToNew. Folding steps together, or mapping the errno alone, would break some of these
    // rows.
    struct Case {
        FailedStep step;
        int error;
        // Finished covers failures that no other way of writing would cure, such as ENOSPC while
        // creating, carrying or linking; the other outcomes each leave next_step something to
        // decide.
        NewFileOutcome outcome;
    };
    // Neighbouring rows show where a rule stops. EINVAL from CreateUnnamed says there are no
    // unnamed files, but from CreateNamed it is final, since no simpler way of making a file is
    // left. EEXIST is a taken name when linking or renaming to the new name, but final in
    // GiveName.
    const Case kCases[] = {
        {FailedStep::OpenFoundRegularFile, ENOENT, NewFileOutcome::NameChanged},
        {FailedStep::OpenFoundRegularFile, ELOOP, NewFileOutcome::NameChanged},
        // A FIFO without a reader, or a socket, put where the regular file was.
        {FailedStep::OpenFoundRegularFile, ENXIO, NewFileOutcome::NameChanged},
        {FailedStep::OpenFoundRegularFile, EACCES, NewFileOutcome::Finished},
        {FailedStep::OpenFoundOtherFile, ENOENT, NewFileOutcome::NameChanged},
        {FailedStep::OpenFoundOtherFile, ELOOP, NewFileOutcome::NameChanged},
        // A socket the walk found: walking again would find it again.
        {FailedStep::OpenFoundOtherFile, ENXIO, NewFileOutcome::Finished},
        {FailedStep::OpenFoundOtherFile, EACCES, NewFileOutcome::Finished},
        {FailedStep::OpenInPlace, ENOENT, NewFileOutcome::Finished},
        {FailedStep::OpenInPlace, ELOOP, NewFileOutcome::Finished},
        {FailedStep::CreateUnnamed, EOPNOTSUPP, NewFileOutcome::NoUnnamedFiles},
        {FailedStep::CreateUnnamed, EISDIR, NewFileOutcome::NoUnnamedFiles},
        {FailedStep::CreateUnnamed, EINVAL, NewFileOutcome::NoUnnamedFiles},
        {FailedStep::CreateUnnamed, EACCES, NewFileOutcome::FolderRefused},
        {FailedStep::CreateUnnamed, EPERM, NewFileOutcome::FolderRefused},
        {FailedStep::CreateUnnamed, ENOSPC, NewFileOutcome::Finished},
        {FailedStep::CreateNamed, EACCES, NewFileOutcome::FolderRefused},
        {FailedStep::CreateNamed, EPERM, NewFileOutcome::FolderRefused},
        {FailedStep::CreateNamed, EINVAL, NewFileOutcome::Finished},
        {FailedStep::CreateNamed, EOPNOTSUPP, NewFileOutcome::Finished},
        {FailedStep::CarryAttributes, EPERM, NewFileOutcome::AttributesRefused},
        {FailedStep::CarryAttributes, EINVAL, NewFileOutcome::AttributesRefused},
        {FailedStep::CarryAttributes, EACCES, NewFileOutcome::AttributesRefused},
        {FailedStep::CarryAttributes, ENOSPC, NewFileOutcome::Finished},
        {FailedStep::LinkNew, EEXIST, NewFileOutcome::NameTaken},
        {FailedStep::LinkNew, ENOENT, NewFileOutcome::CannotLink},
        {FailedStep::LinkNew, EPERM, NewFileOutcome::CannotLink},
        {FailedStep::LinkNew, EACCES, NewFileOutcome::CannotLink},
        {FailedStep::LinkNew, ENOSPC, NewFileOutcome::Finished},
        {FailedStep::RenameToNew, EEXIST, NewFileOutcome::NameTaken},
        {FailedStep::RenameToNew, ENOENT, NewFileOutcome::Finished},
        {FailedStep::RenameToNew, EACCES, NewFileOutcome::Finished},
        {FailedStep::GiveName, ENOENT, NewFileOutcome::CannotLink},
        {FailedStep::GiveName, EPERM, NewFileOutcome::CannotLink},
        {FailedStep::GiveName, EACCES, NewFileOutcome::CannotLink},
        {FailedStep::GiveName, EEXIST, NewFileOutcome::Finished},
        {FailedStep::RenameOver, EBUSY, NewFileOutcome::NameMounted},
        {FailedStep::RenameOver, EACCES, NewFileOutcome::Finished},
    };
    // A scoped enum has no stream output, so the step is printed as its number; the errno text
    // beside it tells apart the rows that share a step.
    for (const Case& c : kCases)
        EXPECT_EQ(base::classify_failure(c.step, c.error), c.outcome)
            << static_cast<int>(c.step) << " " << std::strerror(c.error);
}

// Takes up where classify_failure ends. For example, EEXIST in LinkNew becomes NameTaken, and on
// the first walk that leads to WalkAgain; EBUSY in RenameOver becomes NameMounted, which leads to
// InPlace, or to Finish if the file is private.
TEST(WritePlan, NextStepAfterEachOutcome) {
    struct Case {
        std::string name;
        NewFileOutcome outcome;
        // Private rules out falling back to writing in place, even with the old file open. An open
        // old file is what makes that fallback possible when the folder refuses a new one. The
        // walk count bounds the retries.
        base::LoopFacts facts;  // private, old file open, walks
        NextStep next;
    };
    // The two kMaxWalks rows hold the limit itself: a count equal to kMaxWalks already finishes,
    // so a name that keeps changing cannot keep the loop going. Using the constant keeps the rows
    // right if the limit is changed.
    const Case kCases[] = {
        {"written or failed for good", NewFileOutcome::Finished, {false, true, 1}, NextStep::Finish},
        {"a file system without unnamed files",
         NewFileOutcome::NoUnnamedFiles,
         {false, true, 1},
         NextStep::NamedTemporary},
        {"an unnamed file that cannot be linked",
         NewFileOutcome::CannotLink,
         {false, false, 1},
         NextStep::NamedTemporary},
        {"attributes refused", NewFileOutcome::AttributesRefused, {false, true, 1}, NextStep::InPlace},
        {"a bind-mounted name", NewFileOutcome::NameMounted, {false, true, 1}, NextStep::InPlace},
        {"a bind-mounted private file", NewFileOutcome::NameMounted, {true, false, 1}, NextStep::Finish},
        {"a folder refusing a new file, the old one open",
         NewFileOutcome::FolderRefused,
         {false, true, 1},
         NextStep::InPlace},
        {"a folder refusing a new name", NewFileOutcome::FolderRefused, {false, false, 1}, NextStep::Finish},
        {"a folder refusing the key store", NewFileOutcome::FolderRefused, {true, true, 1}, NextStep::Finish},
        {"a name taken while writing", NewFileOutcome::NameTaken, {false, false, 1}, NextStep::WalkAgain},
        {"a private name taken while writing", NewFileOutcome::NameTaken, {true, false, 1}, NextStep::WalkAgain},
        {"the file found gone or a link when opened",
         NewFileOutcome::NameChanged,
         {false, false, 1},
         NextStep::WalkAgain},
        {"a name changed again and again",
         NewFileOutcome::NameChanged,
         {false, false, base::kMaxWalks},
         NextStep::Finish},
        {"a name taken again and again", NewFileOutcome::NameTaken, {false, false, base::kMaxWalks}, NextStep::Finish},
    };
    // Only the decision is tested, from plain values; no file is touched, so outcomes that are
    // hard to provoke on a real file system can be covered too.
    for (const Case& c : kCases) EXPECT_EQ(base::next_step(c.outcome, c.facts), c.next) << c.name;
}

}  // namespace write_plan_test
}  // namespace

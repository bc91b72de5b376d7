// The way a file is written, read off its facts, and what follows each way a try at a new
// file can end.
#include <gtest/gtest.h>

#include <string>

#include "base/write_plan.hpp"

namespace {
namespace write_plan_test {

using base::NewFileOutcome;
using base::NextStep;
using base::PathEnd;
using base::WriteWay;

TEST(WritePlan, WayFollowsTheFacts) {
    struct Case {
        std::string name;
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
    for (const Case& c : kCases) EXPECT_EQ(base::plan_write(c.facts), c.way) << c.name;
}

TEST(WritePlan, NextStepAfterEachOutcome) {
    struct Case {
        std::string name;
        NewFileOutcome outcome;
        base::LoopFacts facts;  // private, old file open, walks
        NextStep next;
    };
    const Case kCases[] = {
        {"written or failed for good", NewFileOutcome::Finished, {false, true, 1}, NextStep::Finish},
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
    for (const Case& c : kCases) EXPECT_EQ(base::next_step(c.outcome, c.facts), c.next) << c.name;
}

}  // namespace write_plan_test
}  // namespace

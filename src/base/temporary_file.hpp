// A file's new content while it is written, in the folder of the file it will replace:
// unnamed (O_TMPFILE; it vanishes with its last descriptor), or named "{stem}.{random}.tmp"
// (twelve letters and digits another user cannot guess) and removed on failure and on a
// stop signal (stop_signals.hpp). Which one, and when, is write_plan's to decide.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/stop_signals.hpp"
#include "base/unique_fd.hpp"

namespace base {

enum class TemporaryKind { Unnamed, Named };

class TemporaryFile {
public:
    TemporaryFile(int folder, UniqueFd file, std::string name, RemovedOnStop guard);
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    // Closes the file and removes its name, if it has one and kept none.
    ~TemporaryFile() { discard(); }
    // As the destructor does, now.
    void discard();

    int fd() const { return file_.get(); }
    bool named() const { return !name_.empty(); }
    const std::string& name() const { return name_; }

    // Links the unnamed file to `target` in its folder, where no file has that name; it is
    // then the target's and no longer removed. 0, or the errno of the failure: EEXIST where
    // a file has the name, ENOENT or EPERM where neither the privilege to link a
    // descriptor nor /proc is there.
    [[nodiscard]] int link_as(const std::string& target) const;
    // Names an unnamed file "{stem}.{random}.tmp" in its folder: 0, or the errno of the
    // failure, as for link_as.
    [[nodiscard]] int give_name(std::string_view stem);
    // Closes the file: 0, or the errno of the failed close.
    [[nodiscard]] int close() { return file_.close(); }
    // Renames the named file over `target` in the same folder, after which it is no
    // longer removed: 0, or the errno of the failure.
    [[nodiscard]] int rename_over(const std::string& target);
    // Renames the named file to `target` in the same folder where no file has that name: 0,
    // or the errno of the failure (EEXIST where a file has it).
    [[nodiscard]] int rename_to_new(const std::string& target);

private:
    // The name is no longer this file's to remove.
    void forget_name();

    int folder_;
    UniqueFd file_;
    std::string name_;
    RemovedOnStop guard_;
};

// Creates the temporary in the folder (a descriptor, O_PATH will do, that outlives it) with
// the mode (before the umask); a named one created exclusively and never through a link.
// The errno of the failure: O_TMPFILE's own where the file system has no unnamed files.
[[nodiscard]] Expected<TemporaryFile> create_temporary_file(int folder, std::string_view stem, mode_t mode,
                                                            TemporaryKind kind);

}  // namespace base

// Whole-file reading and side-file writing shared by every command that takes an input
// file or writes a side file. Callers print their own lines, so each command keeps its
// own messages; these return the system's error text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The file's bytes, or the system's error text (a directory is an error: EISDIR).
struct FileRead {
    std::vector<uint8_t> bytes;
    std::optional<std::string> error;
    bool ok() const { return !error.has_value(); }
};
FileRead read_whole_file(std::string_view path);

// A whole file's bytes, read only. A non-empty regular file is mapped privately: nothing
// is copied and only the pages looked at are read, so a large capture costs what its user
// reads of it. Anything else (a pipe, a device, an empty file) is read whole. The bytes
// stay valid while the value lives; errors as read_whole_file.
class FileView {
public:
    FileView() = default;
    FileView(FileView&& other) noexcept;
    FileView& operator=(FileView&& other) noexcept;
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;
    ~FileView();

    std::span<const uint8_t> bytes() const;
    bool ok() const { return !error.has_value(); }

    std::optional<std::string> error;

private:
    friend FileView view_whole_file(std::string_view path);
    void release();
    void* map_ = nullptr;
    size_t map_size_ = 0;
    std::vector<uint8_t> read_;
};
FileView view_whole_file(std::string_view path);

// Creates the parent folders (mode 0777 before the umask; failures there are ignored, the
// open reports them), then replaces the file with the bytes. Nothing on success, else the
// system's error text.
std::optional<std::string> write_side_file(std::string_view path, std::span<const uint8_t> bytes);
std::optional<std::string> write_side_file(std::string_view path, std::string_view text);

// Why a side file given in pieces was not written: the file could not be created, or a
// piece (`piece` its index; the number of pieces when the close failed) could not be
// written; with the system's error text.
struct SideFileError {
    enum class Step { Create, Write };
    Step step = Step::Create;
    size_t piece = 0;
    std::string text;
};
// As write_side_file, the pieces written one after another.
std::optional<SideFileError> write_side_file_pieces(std::string_view path, std::span<const std::span<const uint8_t>> pieces);

// Creates the parent folders of a path; the system's error text when that fails.
std::optional<std::string> create_parent_directories(std::string_view path);

// The operating system's description of an errno value.
std::string system_error_text(int error_number);

}  // namespace cli

// Input-file reading and side-file writing shared by every command that takes an input
// file or writes a side file. Callers print their own lines, so each command keeps its
// own messages; these return the system's error text.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/positioned_reader.hpp"
#include "base/unique_fd.hpp"
#include "base/write_file.hpp"

namespace cli {

// The most input any command holds. A stream that goes past it, or a needed part of a
// file that is larger, is refused with "input larger than 1073741824 bytes" rather than
// read until memory runs out.
constexpr uint64_t MAX_INPUT_BYTES = 1073741824;

// An input file. A regular file's size is known up front, confirmed by reading its last
// byte, so it is read only where its user asks, with positioned reads: never mapped, so a
// file that another process truncates meanwhile reads short instead of faulting. Anything
// else (a pipe, a device, a FIFO, which waits for its writer as cat does, or a file whose
// size says more than it holds) is read whole on opening, in large chunks, up to
// MAX_INPUT_BYTES, or, for a user whose reads only move forward, through a small window,
// the rest read and dropped by finish().
enum class StreamAccess { Whole, Forward };

// Anonymous memory that grows by moving its pages (mremap), never by copying them, and
// asks for no more than its bytes need: a held stream costs what it holds.
class StreamBytes {
public:
    StreamBytes() = default;
    StreamBytes(const StreamBytes&) = delete;
    StreamBytes& operator=(const StreamBytes&) = delete;
    ~StreamBytes() { release(); }

    uint8_t* data() const { return data_; }
    uint64_t capacity() const { return capacity_; }
    // Room for `capacity` bytes, the held ones kept; false when memory has run out.
    [[nodiscard]] bool grow(uint64_t capacity);
    void release();

private:
    uint8_t* data_ = nullptr;
    uint64_t capacity_ = 0;
};

class InputFile {
public:
    explicit InputFile(std::string_view path, StreamAccess access = StreamAccess::Whole);
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // The system's error text (or the cap's) from opening or from any read so far.
    const base::Status& status() const { return status_; }
    bool ok() const { return status_.ok(); }
    // A regular file's size when opened (after finish(), the bytes it still holds, but
    // never less than the end of what its reads returned), or the stream's length (for a
    // forward stream, known after finish()).
    uint64_t size() const { return size_; }

    // Positioned reads; valid while this lives. A read longer than MAX_INPUT_BYTES is
    // refused (error set, nothing returned). A forward stream's reader has an unknown size
    // and reads nothing behind its last read's offset.
    base::PositionedReader reader();
    // For a forward stream, reads the rest and drops it, so that its length is known and
    // the cap holds for it too. A regular file's size is confirmed again by its last byte;
    // where that is gone (the file shrank), its bytes are counted as a stream's are, capped
    // alike, and the count is at least the end of what its reads returned. Nothing
    // otherwise.
    void finish();
    // All the bytes, held; refused above MAX_INPUT_BYTES. Valid until the next read.
    std::span<const uint8_t> whole();

private:
    std::span<const uint8_t> read_at(uint64_t offset, uint64_t length);
    std::span<const uint8_t> read_forward(uint64_t offset, uint64_t length);
    bool read_more();
    void read_stream();
    void grow(uint64_t capacity);

    base::UniqueFd fd_;
    bool regular_ = false;
    bool forward_ = false;   // a stream read through a window
    bool at_end_ = false;    // a forward stream's end was read
    uint64_t position_ = 0;  // bytes read from a forward stream
    uint64_t size_ = 0;
    base::Status status_;
    // A stream read whole.
    StreamBytes stream_;
    // The last positioned read (a regular file), or a forward stream's window.
    std::unique_ptr<uint8_t[], void (*)(void*)> buffer_{nullptr, std::free};
    uint64_t buffer_capacity_ = 0;
    uint64_t buffer_offset_ = 0;
    uint64_t buffer_size_ = 0;
    uint64_t buffer_start_ = 0;  // where a forward stream's window begins in the buffer
    uint64_t read_end_ = 0;      // the furthest end of the bytes a regular file's reads returned
};

// The bytes of an IQ capture file that its decoding reads, read (never mapped: a capture
// truncated meanwhile reads short rather than faulting), so a capture of any size costs
// a few tens of kilobytes; a pipe is read through a small window, the rest counted
// against MAX_INPUT_BYTES.
[[nodiscard]] base::Expected<std::vector<uint8_t>> read_iq_capture_file(std::string_view path);

// Creates the parent folders (mode 0777 before the umask; failures there are ignored, the
// creation of the file reports them), then writes the bytes with base::write_file, as a
// file the user names (README "Writing files"). The system's error text when that fails.
[[nodiscard]] base::Status write_side_file(std::string_view path, std::span<const uint8_t> bytes);
[[nodiscard]] base::Status write_side_file(std::string_view path, std::string_view text);

// One piece of a side file, and the words put before the system's error text when it
// cannot be written.
using SideFilePiece = base::FilePiece;
// As write_side_file, the pieces written one after another. A failure's text is
// `create_failure` (the file could not be created) or the piece's words (the last
// piece's when finishing the file fails), then the system's error text.
[[nodiscard]] base::Status write_side_file_pieces(std::string_view path, std::span<const SideFilePiece> pieces,
                                                  std::string_view create_failure);

}  // namespace cli

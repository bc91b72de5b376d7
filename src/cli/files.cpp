#include "cli/files.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "base/bytes.hpp"
#include "base/path_walk.hpp"
#include "base/system_error.hpp"
#include "cli/output.hpp"
#include "rf/iq/iq_capture.hpp"

namespace cli {
namespace {

// A positioned read fetches at least this much, so a walk over small headers takes one
// system call per window rather than one per header.
constexpr uint64_t kReadAheadBytes = 16384;
// A stream's first buffer; it doubles from there, up to one byte over the cap.
constexpr uint64_t kFirstStreamBytes = uint64_t{1} << 20;
// A forward stream's window, and the chunk its rest is read in.
constexpr uint64_t kForwardChunkBytes = uint64_t{1} << 20;
// A pipe's buffer is widened to this, so each read of it takes a large chunk.
constexpr int kPipeBytes = 1 << 20;
// A stream's buffer is faulted in this much at a time, ahead of the reads that fill it.
constexpr uint64_t kPopulateStepBytes = uint64_t{16} << 20;
constexpr uint64_t kPageBytes = 4096;

base::Status too_large() { return base::Status::failure(fmt::format("input larger than {} bytes", MAX_INPUT_BYTES)); }

// One read of up to `length` bytes (at `offset` when one is given), retried when a signal
// interrupts it: how many bytes came (0 at the end), or the system's error.
base::Expected<uint64_t> read_once(int fd, uint8_t* into, uint64_t length,
                                   std::optional<uint64_t> offset = std::nullopt) {
    for (;;) {
        const ssize_t n = offset ? ::pread(fd, into, length, static_cast<off_t>(*offset)) : ::read(fd, into, length);
        if (n >= 0) return static_cast<uint64_t>(n);
        if (errno != EINTR) return base::system_failure(errno);
    }
}

// Whether a file holds at least `size` bytes, told by reading its byte at size - 1 rather
// than the whole file.
base::Expected<bool> holds_bytes(int fd, uint64_t size) {
    if (size == 0) return true;
    uint8_t last = 0;
    const auto n = read_once(fd, &last, 1, size - 1);
    if (!n) return n.error_value();
    return *n == 1;
}

}  // namespace

InputFile::InputFile(std::string_view path, StreamAccess access) {
    const std::string name(path);
    fd_.reset(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd_.valid()) {
        status_ = base::system_failure(errno);
        return;
    }
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) {
        status_ = base::system_failure(errno);
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        status_ = base::system_failure(EISDIR);
        return;
    }
    // A regular file that reports no size (as /proc files do) is read as a stream, and so
    // is one whose size says more than it holds (as sysfs files do: 4096 B for a few).
    regular_ = S_ISREG(info.st_mode) && info.st_size > 0;
    if (regular_) {
        size_ = static_cast<uint64_t>(info.st_size);
        const auto holds = holds_bytes(fd_.get(), size_);
        if (!holds) {
            status_ = holds.error_value();
            return;
        }
        if (*holds) return;
        regular_ = false;
        size_ = 0;
    }
    // Best effort: only a pipe or FIFO takes this.
    (void)::fcntl(fd_.get(), F_SETPIPE_SZ, kPipeBytes);
    if (access == StreamAccess::Forward) {
        forward_ = true;
        size_ = base::UNKNOWN_READER_SIZE;
        return;
    }
    read_stream();
}

InputFile::~InputFile() = default;

// A fresh buffer of at least `capacity` bytes, keeping the held ones: realloc moves a large
// block's pages rather than copying them. Out of memory is thrown, for the entry to report.
void InputFile::grow(uint64_t capacity) {
    void* block = std::realloc(buffer_.get(), capacity);
    if (block == nullptr) throw std::bad_alloc();
    (void)buffer_.release();  // realloc has taken the old block over
    buffer_.reset(static_cast<uint8_t*>(block));
    buffer_capacity_ = capacity;
}

bool StreamBytes::grow(uint64_t capacity) {
    if (capacity <= capacity_) return true;
    void* block = data_ == nullptr
                      ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                      : ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    if (block == MAP_FAILED) return false;
    data_ = static_cast<uint8_t*>(block);
    capacity_ = capacity;
    return true;
}

void StreamBytes::release() {
    if (data_ != nullptr) ::munmap(data_, capacity_);
    data_ = nullptr;
    capacity_ = 0;
}

void InputFile::read_stream() {
    uint64_t held = 0;
    uint64_t populated = 0;
    for (;;) {
        if (held == stream_.capacity()) {
            // The buffer ends one byte over the cap: filling it means the stream is too large.
            if (held > MAX_INPUT_BYTES) {
                status_ = too_large();
                stream_.release();
                return;
            }
            // A full buffer grows only when more bytes come.
            uint8_t probe[65536];
            const auto n = read_once(fd_.get(), probe, std::min<uint64_t>(sizeof probe, MAX_INPUT_BYTES + 1 - held));
            if (!n) {
                status_ = n.error_value();
                return;
            }
            if (*n == 0) break;
            // Out of memory is thrown, for the entry to report.
            if (!stream_.grow(std::min(std::max(2 * stream_.capacity(), kFirstStreamBytes), MAX_INPUT_BYTES + 1)))
                throw std::bad_alloc();
            std::memcpy(stream_.data() + held, probe, *n);
            held += *n;
            continue;
        }
        // Pages are faulted in a step at a time with one call rather than a trap per 4 KiB
        // page, which otherwise costs a long stream most of its time. Advice only: a kernel
        // without it faults the pages in as they are written.
        if (held >= populated) {
            populated = std::min(stream_.capacity(), held + kPopulateStepBytes);
            const uint64_t from = (held + kPageBytes - 1) & ~(kPageBytes - 1);
            if (populated > from) (void)::madvise(stream_.data() + from, populated - from, MADV_POPULATE_WRITE);
        }
        const auto n = read_once(fd_.get(), stream_.data() + held, populated - held);
        if (!n) {
            status_ = n.error_value();
            return;
        }
        if (*n == 0) break;
        held += *n;
    }
    size_ = held;
}

// One read at the window's end, making room at the front first; false at the end of the
// stream or on an error.
bool InputFile::read_more() {
    if (buffer_start_ + buffer_size_ == buffer_capacity_ && buffer_size_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + buffer_start_, buffer_size_);
        buffer_start_ = 0;
    }
    const uint64_t tail = buffer_start_ + buffer_size_;
    const auto n = read_once(fd_.get(), buffer_.get() + tail, buffer_capacity_ - tail);
    if (!n) {
        status_ = n.error_value();
        return false;
    }
    if (*n == 0) {
        at_end_ = true;
        return false;
    }
    buffer_size_ += *n;
    position_ += *n;
    if (position_ > MAX_INPUT_BYTES) {
        status_ = too_large();
        return false;
    }
    return true;
}

// The window moves forward to the offset (the bytes before it are dropped, or read and
// dropped) and is filled to the length.
std::span<const uint8_t> InputFile::read_forward(uint64_t offset, uint64_t length) {
    if (!status_ || offset < buffer_offset_) return {};
    length = std::min(length, MAX_INPUT_BYTES);
    const uint64_t window = std::max(length, kForwardChunkBytes);
    if (buffer_capacity_ < window) {
        if (buffer_size_ > 0) std::memmove(buffer_.get(), buffer_.get() + buffer_start_, buffer_size_);
        buffer_start_ = 0;
        grow(window);
    }
    for (;;) {
        const uint64_t drop = std::min(offset - buffer_offset_, buffer_size_);
        buffer_start_ += drop;
        buffer_size_ -= drop;
        buffer_offset_ += drop;
        if (buffer_size_ == 0) buffer_start_ = 0;
        if (buffer_offset_ == offset && buffer_size_ >= length) break;
        if (at_end_ || !read_more()) break;
    }
    if (!status_ || buffer_offset_ != offset) return {};
    return {buffer_.get() + buffer_start_, std::min(length, buffer_size_)};
}

void InputFile::finish() {
    if (!status_) return;
    if (regular_) {
        // The file may have shrunk since it was opened: where its last byte is gone, its
        // bytes are counted from its start as a stream's are, and never below the end of
        // what was read.
        const auto holds = holds_bytes(fd_.get(), size_);
        if (!holds) {
            status_ = holds.error_value();
            return;
        }
        if (*holds) return;
        if (::lseek(fd_.get(), 0, SEEK_SET) < 0) {
            status_ = base::system_failure(errno);
            return;
        }
        buffer_offset_ = 0;
        buffer_size_ = 0;
        buffer_start_ = 0;
        position_ = 0;
        at_end_ = false;
    } else if (!forward_) {
        return;
    }
    if (buffer_capacity_ < kForwardChunkBytes) grow(kForwardChunkBytes);
    while (!at_end_) {
        buffer_offset_ += buffer_size_;
        buffer_start_ = 0;
        buffer_size_ = 0;
        if (!read_more() && !status_) return;
    }
    // Bytes that reads returned were read, whatever the file holds now.
    size_ = std::max(position_, read_end_);
}

std::span<const uint8_t> InputFile::read_at(uint64_t offset, uint64_t length) {
    if (forward_) return read_forward(offset, length);
    if (!status_ || offset >= size_) return {};
    length = std::min(length, size_ - offset);
    if (!regular_) return {stream_.data() + offset, length};  // a stream is held whole
    if (offset >= buffer_offset_ && offset + length <= buffer_offset_ + buffer_size_) {
        read_end_ = std::max(read_end_, offset + length);
        return {buffer_.get() + (offset - buffer_offset_), length};
    }
    if (length > MAX_INPUT_BYTES) {
        status_ = too_large();
        return {};
    }
    const uint64_t fetch = std::min(std::max(length, kReadAheadBytes), size_ - offset);
    if (fetch > buffer_capacity_) {
        buffer_.reset();  // nothing to keep: a fresh block
        buffer_capacity_ = 0;
        grow(fetch);
    }
    buffer_size_ = 0;
    uint64_t got = 0;
    while (got < fetch) {
        const auto n = read_once(fd_.get(), buffer_.get() + got, fetch - got, offset + got);
        if (!n) {
            status_ = n.error_value();
            return {};
        }
        if (*n == 0) break;  // the file was truncated since it was opened: it ends here
        got += *n;
    }
    buffer_offset_ = offset;
    buffer_size_ = got;
    const uint64_t returned = std::min(length, got);
    read_end_ = std::max(read_end_, offset + returned);
    return {buffer_.get(), returned};
}

base::PositionedReader InputFile::reader() {
    return {size_, [this](uint64_t offset, uint64_t length) { return read_at(offset, length); }};
}

std::span<const uint8_t> InputFile::whole() {
    if (forward_) return {};  // not held
    if (size_ > MAX_INPUT_BYTES && status_) status_ = too_large();
    return read_at(0, size_);
}

base::Expected<std::vector<uint8_t>> read_iq_capture_file(std::string_view path) {
    InputFile input(path, StreamAccess::Forward);
    std::vector<uint8_t> capture;
    if (input.ok()) capture = rf::extract_iq_capture(input.reader());
    input.finish();
    if (!input.ok()) return input.status().error_value();
    return capture;
}

base::Status write_side_file_pieces(std::string_view path, std::span<const SideFilePiece> pieces,
                                    std::string_view create_failure) {
    // A folder that cannot be made makes the creation fail, and that error is the one
    // reported: it names what the file itself ran into.
    (void)base::create_parent_folders(path);
    // The rename is the last step of finishing the file.
    const std::string_view finish = pieces.empty() ? create_failure : pieces.back().failure;
    return base::write_file(path, pieces, {create_failure, finish}, base::WriteMode::FollowLinks);
}

base::Status write_side_file(std::string_view path, std::span<const uint8_t> bytes) {
    const SideFilePiece piece{bytes, ""};
    return write_side_file_pieces(path, std::span<const SideFilePiece>(&piece, 1), "");
}

base::Status write_side_file(std::string_view path, std::string_view text) {
    return write_side_file(path, base::as_bytes(text));
}

}  // namespace cli

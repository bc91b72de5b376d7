/*
 * Keeps a signing key pair and its epoch floor in one private JSON file, and loads or creates that
 * file on opening. A path is first turned into a held folder and a name; the lookup, the read and
 * the save then work from that folder. An existing file is judged, read, parsed and decoded in
 * that order, while an absent one leads to key generation and a save before the keys are handed
 * over. During parsing the iterator notes how far the parser has looked and the reader turns that
 * into line and column. Secret text stays in SecretString buffers reserved up front.
 */
#include "hal/enclave.hpp"

#include <cerrno>
#include <iterator>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/bytes.hpp"
#include "base/file_rules.hpp"
#include "base/hex.hpp"
#include "base/path_walk.hpp"
#include "base/system_error.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "base/write_file.hpp"

namespace hal {
namespace {

// A state file is about 12 KB; anything far larger is not one of ours.
constexpr size_t kStateFileLimit = 1 << 20;

// ---- JSON reading ----------------------------------------------------------------

// Walks the text and remembers the furthest byte the parser has looked at, so that our
// own messages can say where they arose.
struct CountingIterator {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* at = nullptr;
    // Points at a variable outside the iterator, so the copies a parser makes of it all report to
    // one place.
    const char** furthest = nullptr;

    // The mark is one past the byte read, so its distance from the start of the text is the number
    // of bytes looked at. It only moves forward: reading an earlier byte again through another
    // copy leaves it alone.
    reference operator*() const {
        if (at + 1 > *furthest) *furthest = at + 1;
        return *at;
    }
    CountingIterator& operator++() {
        ++at;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++at;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at == other.at; }
};

// The order must match kFieldNames: key() casts an index into that array to a Field, and seen_
// uses the same index. Other has no name and so stays last.
enum class Field { EpochFloor, PkHex, SkHex, Other };
constexpr std::string_view kFieldNames[] = {"epoch_floor", "pk_hex", "sk_hex"};
constexpr std::string_view kStructName = "struct EnclaveDiskState";
constexpr std::string_view kFloorExpectation = "a non-negative integer below 2^64";

// Sees each event as the parser reads it: the top level must be an object, each of our
// keys appears once with a value of its kind, other keys are skipped whole.
class StateReader {
public:
    using json = nlohmann::json;
    // The reader keeps a view of the text and the address of the mark, not its value, so both must
    // outlive it, and where() sees the mark as it stands at the time of the call.
    explicit StateReader(std::string_view text, const char* const* furthest) : text_(text), furthest_(furthest) {}

    bool null() { return scalar("null"); }
    bool boolean(bool) { return scalar("boolean"); }
    // The parser sends numbers with a minus sign here and plain ones to number_unsigned. So `-1`
    // is refused, while `-0` arrives as 0 and is stored.
    bool number_integer(json::number_integer_t value) {
        if (depth_ == 1 && field_ == Field::EpochFloor) {
            if (value < 0)
                return fail(
                    fmt::format("invalid value: negative integer, expected {} for `epoch_floor`", kFloorExpectation));
            state_.epoch_floor = static_cast<uint64_t>(value);
            return true;
        }
        return scalar("integer");
    }
    bool number_unsigned(json::number_unsigned_t value) {
        if (depth_ == 1 && field_ == Field::EpochFloor) {
            state_.epoch_floor = value;
            return true;
        }
        return scalar("integer");
    }
    // An integer too large for 64 bits also arrives here, because the parser falls back to
    // floating point. An `epoch_floor` of 18446744073709551616 (2^64) is therefore refused as a
    // wrong type instead of being rounded or wrapped.
    bool number_float(json::number_float_t, const json::string_t&) { return scalar("floating point"); }
    bool string(json::string_t& value) {
        if (depth_ == 1 && field_ == Field::PkHex) {
            state_.pk_hex = std::move(value);
            return true;
        }
        if (depth_ == 1 && field_ == Field::SkHex) {
            state_.sk_hex.text() = std::move(value);  // takes the parser's buffer, leaves no copy there
            return true;
        }
        return scalar("string");
    }
    // JSON text has no binary values; the method is here because the SAX interface requires it.
    bool binary(json::binary_t&) { return scalar("bytes"); }
    bool start_object(std::size_t) {
        if (depth_ == 0) {
            depth_ = 1;
            return true;
        }
        // A nested object passes only under a key that is not ours. From depth 2 on, the handlers
        // accept whatever comes, which is how such a value is skipped whole.
        if (!container("map")) return false;
        ++depth_;
        return true;
    }
    bool start_array(std::size_t) {
        if (!container("sequence")) return false;
        ++depth_;
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(json::string_t& name) {
        // Names inside a skipped value are ignored, so a nested `sk_hex` neither counts as seen
        // nor changes which field is being read.
        if (depth_ != 1) return true;
        field_ = Field::Other;
        for (size_t i = 0; i < std::size(kFieldNames); ++i) {
            if (name != kFieldNames[i]) continue;
            // Refused at the second name, before its value is read, so the first value is never
            // overwritten. Repeated unknown keys pass.
            if (seen_[i]) return fail(fmt::format("duplicate field `{}`", kFieldNames[i]));
            seen_[i] = true;
            field_ = static_cast<Field>(i);
        }
        return true;
    }
    // Called by the parser for malformed text, not when a handler returns false. Once the
    // top-level object has closed, the only thing left to complain about is what follows it, hence
    // the two messages.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
        // The parser's own text quotes the input: only the place is passed on.
        if (error_.empty()) error_ = with_place(complete_ ? "trailing characters" : "syntax error", position);
        return false;
    }

    base::Expected<EnclaveDiskState> finish(bool parsed) {
        if (!parsed || !error_.empty()) {
            // Reached when parsing stopped without a message, as when an exception was caught in
            // enclave_state_parse.
            if (error_.empty()) error_ = with_place("syntax error", where());
            return base::Expected<EnclaveDiskState>::failure(error_);
        }
        for (size_t i = 0; i < std::size(kFieldNames); ++i)
            if (!seen_[i])
                return base::Expected<EnclaveDiskState>::failure(
                    with_place(fmt::format("missing field `{}`", kFieldNames[i]), where()));
        // Moves the keys out, so finish() can be called only once for each reader.
        return std::move(state_);
    }

private:
    // May lie one byte past the value at fault, since a number ends only when the next byte is
    // seen: `{"epoch_floor":-1}` is reported at column 18, the closing brace.
    size_t where() const { return static_cast<size_t>(*furthest_ - text_.data()); }

    std::string with_place(std::string_view message, size_t position) const {
        // A position past the end, as can come from input that stops short, is pulled back so that
        // the loop stays inside the text.
        position = std::min(position, text_.size());
        size_t line = 1;
        size_t column = 0;
        for (size_t i = 0; i < position; ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
        }
        return fmt::format("{} at line {} column {}", message, line, column);
    }

    // The false result is passed back through the handler to the parser, which stops there, so the
    // first message is the one that finish() returns.
    bool fail(std::string message) {
        error_ = with_place(message, where());
        return false;
    }

    std::string expectation() const {
        switch (field_) {
            case Field::EpochFloor:
                return fmt::format("{} for `epoch_floor`", kFloorExpectation);
            case Field::PkHex:
                return "a string for `pk_hex`";
            case Field::SkHex:
                return "a string for `sk_hex`";
            case Field::Other:
                break;
        }
        return {};
    }

    // Handlers store a value of the right kind before they get here, so at depth 1 a known field
    // means a wrong kind. Values of unknown keys and anything deeper are accepted and dropped.
    bool scalar(std::string_view kind) {
        if (depth_ == 0) return fail(fmt::format("invalid type: {}, expected {}", kind, kStructName));
        if (depth_ == 1 && field_ != Field::Other)
            return fail(fmt::format("invalid type: {}, expected {}", kind, expectation()));
        return true;
    }

    bool container(std::string_view kind) {
        if (depth_ == 0) return fail(fmt::format("invalid type: {}, expected {}", kind, kStructName));
        return scalar(kind);
    }

    bool close() {
        // Depth returns to 0 only when the top-level object ends; parse_error uses this to tell
        // trailing text from broken text.
        if (--depth_ == 0) complete_ = true;
        return true;
    }

    std::string_view text_;
    const char* const* furthest_;
    EnclaveDiskState state_;
    bool seen_[3] = {false, false, false};
    // The key whose value comes next; it has meaning only at depth 1.
    Field field_ = Field::Other;
    // Number of objects and arrays now open: 0 is outside the top-level object, 1 is directly
    // inside it.
    int depth_ = 0;
    bool complete_ = false;
    std::string error_;
};

// ---- files -------------------------------------------------------------------------

// Reads the whole regular file at the location, never through a link, into wiped memory.
base::Expected<SecretString> read_state_file(const EnclaveLocation& location) {
    using Result = base::Expected<SecretString>;
    const std::string& path = location.path;
    // Non-blocking, so a FIFO planted at the name cannot stall the open; a regular file
    // reads the same either way.
    base::UniqueFd fd(
        ::openat(location.folder.get(), location.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return base::system_failure(errno);
    const base::WriterIdentity writer = base::read_writer_identity();
    // Judged through the open descriptor, not by name, so the file that is checked is the very
    // file that is read, even if the name is given to another meanwhile.
    const auto described = base::describe_for_judging(fd.get(), writer);
    if (!described) return described.error_value();
    const struct stat& st = *described;
    if (!S_ISREG(st.st_mode)) return Result::failure("not a regular file");
    // Keys and the rollback floor are only as safe as the file: like ssh with a private
    // key, a store another user owns or may read or write is refused, not believed.
    // An owner that reads as the overflow id where it could be anyone (file_rules.hpp) is
    // not this user, even where this user reads as that id too.
    if (!base::is_writers(writer, st.st_uid) || (st.st_mode & 077) != 0)
        return Result::failure(fmt::format("`{}` must be owned by this user and closed to others (mode {:04o})", path,
                                           st.st_mode & 07777));
    // An early refusal only: the file may grow after this, so the loop checks the limit again.
    if (static_cast<uint64_t>(st.st_size) > kStateFileLimit) return Result::failure("file too large");
    SecretString out;
    std::string& text = out.text();
    text.reserve(kStateFileLimit + 1);  // never reallocated: no stray copy is left behind
    // This stack copy holds key text as well, so each way out of the loop wipes it.
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            secure_wipe(buffer, sizeof buffer);
            return base::system_failure(errno);
        }
        if (n == 0) break;
        // Checked before appending, so the text never exceeds 1048576 bytes and stays within the
        // reserved capacity.
        if (text.size() + static_cast<size_t>(n) > kStateFileLimit) {
            secure_wipe(buffer, sizeof buffer);
            return Result::failure("file too large");
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    secure_wipe(buffer, sizeof buffer);
    if (!base::is_valid_utf8(text)) return Result::failure("stream did not contain valid UTF-8");
    return out;  // moved: the held buffer changes owner, no copy is made
}

}  // namespace

SecretString hex_encode_secret(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    SecretString out;
    std::string& text = out.text();
    text.reserve(2 * bytes.size());  // one allocation: growth would leave copies behind
    for (const uint8_t b : bytes) {
        // High half first: 0xA7 becomes `a`, then `7`.
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return out;
}

SecretString enclave_state_json(const EnclaveDiskState& state) {
    SecretString json;
    std::string& text = json.text();
    // The fixed text takes 40 bytes and the largest floor 20 digits, so 64 covers both and the
    // string never grows. A longer layout needs a larger reserve, or growth would leave an unwiped
    // copy of the key.
    text.reserve(64 + state.pk_hex.size() + state.sk_hex.view().size());
    text += fmt::format("{{\"epoch_floor\":{},\"pk_hex\":\"", state.epoch_floor);
    // Both keys are appended unescaped, so they must hold nothing JSON would escape; hex digits
    // meet that. The secret key is not passed through fmt::format, whose result would be an
    // ordinary, unwiped string.
    text += state.pk_hex;
    text += "\",\"sk_hex\":\"";
    text += state.sk_hex.view();
    text += "\"}";
    return json;
}

base::Expected<EnclaveDiskState> enclave_state_parse(std::string_view text) {
    // Shared by the reader and both iterators, so it must live until finish() has built its
    // message.
    const char* furthest = text.data();
    StateReader reader(text, &furthest);
    const CountingIterator first{text.data(), &furthest};
    const CountingIterator last{text.data() + text.size(), &furthest};
    bool parsed = false;
    try {
        // The last argument asks for strict parsing: anything but white space after the object is
        // an error.
        parsed = nlohmann::json::sax_parse(first, last, &reader, nlohmann::json::input_format_t::json, true);
    } catch (...) {
        parsed = false;  // the SAX interface reports through parse_error; nothing else escapes
    }
    return reader.finish(parsed);
}

base::Expected<EnclaveLocation> enclave_locate(std::string_view path) {
    auto folder = base::create_and_open_parent_folder(path, base::read_writer_identity());
    if (!folder) return base::Error{fmt::format("mkdir enclave error: {}", folder.error())};
    // `a/b/store.json` gives the name `store.json`; a path without a slash is itself the name.
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A path that ends in a slash names the folder itself, which the kernel refuses to write.
    return EnclaveLocation{std::move(*folder), std::string(name.empty() ? "." : name), std::string(path), {}};
}

base::Status enclave_save_state(EnclaveLocation& location, const EnclaveDiskState& state) {
    const SecretString json = enclave_state_json(state);
    const base::FilePiece piece{base::as_bytes(json.view()), "write tmp enclave: "};
    return base::write_private_file_in(location.folder.get(), location.name,
                                       std::span<const base::FilePiece>(&piece, 1),
                                       {"write tmp enclave: ", "rename enclave: ", location.path}, location.made);
}

base::Status enclave_save_state(std::string_view path, const EnclaveDiskState& state) {
    // The location lasts only for this call, and the record of the file made goes with it. A
    // caller that must later remove the store by that record has to use the overload that takes a
    // location.
    auto location = enclave_locate(path);
    if (!location) return location.error_value();
    return enclave_save_state(*location, state);
}

base::Expected<Enclave> enclave_open_or_provision(std::string_view path,
                                                  std::span<const uint8_t, MLDSA65_SEED_BYTES> seed) {
    auto location = enclave_locate(path);
    if (!location) return location.error_value();
    return enclave_open_or_provision(std::move(*location), seed);
}

base::Status enclave_provision(Enclave& enclave, std::span<const uint8_t, MLDSA65_SEED_BYTES> seed) {
    MlDsa65KeyPair pair = mldsa65_keygen(seed);
    EnclaveDiskState state;
    state.epoch_floor = 1;
    state.pk_hex = base::hex_encode_lower(pair.public_key);
    state.sk_hex = hex_encode_secret(pair.secret_key.span());
    // Saved before the enclave takes the new values, so after a failure its keys and floor are
    // still the former ones and memory never holds a pair that was not stored.
    if (auto saved = enclave_save_state(enclave.location, state); !saved)
        return saved;  // the key pair is wiped on return
    enclave.public_key = std::move(pair.public_key);
    enclave.secret_key = std::move(pair.secret_key);
    enclave.epoch_floor = 1;
    return {};
}

base::Expected<Enclave> enclave_open_or_provision(EnclaveLocation location,
                                                  std::span<const uint8_t, MLDSA65_SEED_BYTES> seed) {
    using Result = base::Expected<Enclave>;
    struct stat st {};
    // Looks at the name itself, so a dangling link counts as present: it leads to the read, which
    // refuses links, and not to provisioning. A file that vanishes after this check likewise ends
    // in a read error, not in new keys.
    if (::fstatat(location.folder.get(), location.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return Result::failure(fmt::format("enclave read error: {}", base::system_error_text(errno)));
        Enclave enclave{std::move(location), {}, {}, 0};
        if (auto provisioned = enclave_provision(enclave, seed); !provisioned) return provisioned.error_value();
        return enclave;
    }
    const auto text = read_state_file(location);
    if (!text) return Result::failure(fmt::format("enclave read error: {}", text.error()));
    auto state = enclave_state_parse(text->view());
    if (!state) return Result::failure(fmt::format("enclave json error: {}", state.error()));
    // Checked before the lengths, so text that is not hex gets the hex error even when its size is
    // wrong too.
    if (auto n = base::hex_check_strict(state->pk_hex); !n) return Result::failure(n.error());
    if (auto n = base::hex_check_strict(state->sk_hex.view()); !n) return Result::failure(n.error());
    // Two digits a byte: 3904 for the public key and 8064 for the secret one. The buffers below
    // have fixed sizes, so this must come before decoding.
    if (state->pk_hex.size() != 2 * MLDSA65_PUBLIC_KEY_BYTES ||
        state->sk_hex.view().size() != 2 * MLDSA65_SECRET_KEY_BYTES)
        return Result::failure("corrupt ML-DSA-65 key length in enclave");
    Enclave enclave{std::move(location), std::vector<uint8_t>(MLDSA65_PUBLIC_KEY_BYTES),
                    SecretBytes(MLDSA65_SECRET_KEY_BYTES), state->epoch_floor};
    if (auto n = base::hex_decode_strict_into(state->pk_hex, enclave.public_key); !n) return Result::failure(n.error());
    // Decodes straight into the wiped buffer, so the raw secret key passes through no ordinary
    // vector on the way.
    if (auto n = base::hex_decode_strict_into(state->sk_hex.view(), enclave.secret_key.span()); !n)
        return Result::failure(n.error());
    return enclave;
}

}  // namespace hal

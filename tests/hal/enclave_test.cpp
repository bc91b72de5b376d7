#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/bytes.hpp"
#include "base/digest.hpp"
#include "base/hex.hpp"
#include "base/unique_fd.hpp"
#include "hal/enclave.hpp"
#include "hal/ota.hpp"
#include "support/run_exe.hpp"

extern "C" int PQCLEAN_randombytes(uint8_t* output, size_t n);

namespace {
namespace enclave_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testsupport::names_in;
using testsupport::read_file;
using testsupport::write_file;

const base::Blake3Digest kSeed = base::blake3_digest(std::string_view("key store test seed"));

class EnclaveStore : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zm-enclave-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string at(std::string_view name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// A temporary's name as a counter would number it for this process: one another user could
// plant ahead of it. A save never uses, changes or removes it.
std::string predictable_temporary(std::string_view name) {
    return std::string(name) + "." + std::to_string(::getpid()) + ".0.tmp";
}

hal::Enclave open_ok(const std::string& path, std::span<const uint8_t, 32> seed = kSeed) {
    auto enclave = hal::enclave_open_or_provision(path, seed);
    EXPECT_TRUE(enclave) << enclave.error();
    return std::move(*enclave);
}

TEST(HexStrict, Cases) {
    struct Case {
        std::string_view text;
        const char* error;
        Bytes bytes;
    };
    const Case cases[] = {
        {"0aFF", nullptr, {0x0A, 0xFF}},
        {"", nullptr, {}},
        {"0g", "invalid hex character", {}},
        {"abc", "hex input must have an even length", {}},
        {"zzz", "hex input must have an even length", {}},
        {"a\xC3\xA9", "invalid hex character", {}},              // two characters, three bytes
        {"\xC3\xA9", "hex input must have an even length", {}},  // one character
    };
    // As the key store reads its keys: the check gives the length, the text fills a buffer of it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto length = base::hex_check_strict(c.text);
        Bytes got(length ? *length : 0, 0xEE);
        const auto written = base::hex_decode_strict_into(c.text, got);
        if (c.error) {
            ASSERT_FALSE(length);
            EXPECT_EQ(length.error(), c.error);
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error(), c.error);
        } else {
            ASSERT_TRUE(length) << length.error();
            ASSERT_TRUE(written) << written.error();
            EXPECT_EQ(*written, c.bytes.size());
            EXPECT_EQ(got, c.bytes);
        }
    }
    // A buffer the text does not fill exactly is refused and left as it was.
    for (const size_t size : {1u, 3u}) {
        Bytes out(size, 0xEE);
        const auto written = base::hex_decode_strict_into("0aFF", out);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), "hex input does not match the expected length");
        EXPECT_EQ(out, Bytes(size, 0xEE));
    }
    const Bytes bytes = {0x00, 0xAB, 0x7F};
    EXPECT_EQ(hal::hex_encode_secret(bytes).view(), "00ab7f");
}

// A store that ends in ".tmp" survives a save that fails while writing (the file-size
// limit, in a child so the limit stays there): the old bytes stay, no temporary is left.
TEST_F(EnclaveStore, FailedSaveOnATmpPathKeepsTheStore) {
    const std::string path = at("k.tmp");
    { auto e = open_ok(path); }
    const std::string before = read_file(path);
    hal::EnclaveDiskState state;
    state.epoch_floor = 9;
    state.pk_hex = std::string(256, 'a');
    state.sk_hex.text() = std::string(256, 'b');
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
        const rlimit limit{64, 64};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
        const auto saved = hal::enclave_save_state(path, state);
        ::_exit(!saved && saved.error().rfind("write tmp enclave: ", 0) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"k.tmp"});
    EXPECT_EQ(open_ok(path).epoch_floor, 1u);
}

// A store that others can reach is refused with its mode and left as it is; one closed
// to others opens.
TEST_F(EnclaveStore, OwnerOnlyStoresOpen) {
    const std::string path = at("s.json");
    { auto e = open_ok(path); }
    const std::string text = read_file(path);
    struct Case {
        mode_t mode;
        const char* shown;
    };  // shown: nullptr when it opens
    const Case cases[] = {
        {0600, nullptr}, {0400, nullptr}, {0700, nullptr},  // execute for the owner only: still closed to others
        {0644, "0644"},  {0666, "0666"},  {0640, "0640"},   // group read alone
        {0602, "0602"},                                     // other write alone
        {0610, "0610"},                                     // group execute alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const auto got = hal::enclave_open_or_provision(path, kSeed);
        if (c.shown == nullptr) {
            EXPECT_TRUE(got) << got.error();
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), "enclave read error: `" + path +
                                       "` must be owned by this user and closed to others (mode " + c.shown + ")");
        }
        EXPECT_EQ(mode_of(path), c.mode);
        EXPECT_EQ(read_file(path), text);
    }
    // Another owner (only root can make one): refused even at 0600.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        const auto got = hal::enclave_open_or_provision(path, kSeed);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(),
                  "enclave read error: `" + path + "` must be owned by this user and closed to others (mode 0600)");
        EXPECT_EQ(read_file(path), text);
    }
}

TEST_F(EnclaveStore, ProvisionIsDeterministicAndReopens) {
    const std::string path = at("s.json");
    Bytes pk;
    {
        auto first = open_ok(path);
        EXPECT_EQ(first.epoch_floor, 1u);
        EXPECT_EQ(first.public_key.size(), 1952u);
        EXPECT_EQ(first.secret_key.size(), 4032u);
        pk = first.public_key;
    }
    const std::string text = read_file(path);
    EXPECT_EQ(text.size(), 12009u);
    EXPECT_EQ(text.rfind("{\"epoch_floor\":1,\"pk_hex\":\"", 0), 0u);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_FALSE(fs::exists(at("s.tmp")));

    auto reopened = open_ok(path);
    EXPECT_EQ(reopened.public_key, pk);
    EXPECT_EQ(reopened.epoch_floor, 1u);

    fs::remove(path);
    auto again = open_ok(path);
    EXPECT_EQ(again.public_key, pk);
    EXPECT_EQ(read_file(path), text);
}

TEST_F(EnclaveStore, KeyLengthsAndJsonErrors) {
    const std::string path = at("s.json");
    { auto e = open_ok(path); }
    const std::string good = read_file(path);
    const size_t pk_at = good.find("\"pk_hex\":\"") + 10;
    const std::string pk = good.substr(pk_at, 3904);
    const size_t sk_at = good.find("\"sk_hex\":\"") + 10;
    const std::string sk = good.substr(sk_at, 8064);
    const std::string secret_probe = sk.substr(0, 16);

    struct Case {
        std::string name;
        std::string text;
        std::string error;
    };
    const std::string body = "\"pk_hex\":\"" + pk + "\",\"sk_hex\":\"" + sk + "\"";
    const Case cases[] = {
        {"pk 3903", "{\"epoch_floor\":1,\"pk_hex\":\"" + pk.substr(0, 3903) + "\",\"sk_hex\":\"" + sk + "\"}",
         "hex input must have an even length"},
        {"pk 3902", "{\"epoch_floor\":1,\"pk_hex\":\"" + pk.substr(0, 3902) + "\",\"sk_hex\":\"" + sk + "\"}",
         "corrupt ML-DSA-65 key length in enclave"},
        {"missing sk", "{\"epoch_floor\":1,\"pk_hex\":\"" + pk + "\"}", "enclave json error: missing field `sk_hex`"},
        {"duplicate floor", "{\"epoch_floor\":1,\"epoch_floor\":2," + body + "}",
         "enclave json error: duplicate field `epoch_floor`"},
        {"duplicate sk", "{\"epoch_floor\":1," + body + ",\"sk_hex\":\"" + sk + "\"}",
         "enclave json error: duplicate field `sk_hex`"},
        {"array", "[1,2]", "enclave json error: invalid type: sequence, expected struct EnclaveDiskState"},
        {"number", "7", "enclave json error: invalid type: integer, expected struct EnclaveDiskState"},
        {"trailing", "{\"epoch_floor\":1," + body + "} x", "enclave json error: trailing characters"},
        {"floor -1", "{\"epoch_floor\":-1," + body + "}", "enclave json error: invalid value: negative integer"},
        {"floor 1.5", "{\"epoch_floor\":1.5," + body + "}", "enclave json error: invalid type: floating point"},
        {"floor 1e2", "{\"epoch_floor\":1e2," + body + "}", "enclave json error: invalid type: floating point"},
        {"floor 2^64", "{\"epoch_floor\":18446744073709551616," + body + "}",
         "enclave json error: invalid type: floating point"},
        {"floor string", "{\"epoch_floor\":\"1\"," + body + "}", "enclave json error: invalid type: string"},
        {"sk number", "{\"epoch_floor\":1,\"pk_hex\":\"" + pk + "\",\"sk_hex\":5}",
         "enclave json error: invalid type: integer"},
        {"syntax", "{\"epoch_floor\":1,\"sk_hex\":\"" + sk.substr(0, 40) + "\"\n,,}",
         "enclave json error: syntax error at line 2 column"},
        {"invalid utf-8", "{\"epoch_floor\":1,\"note\":\"\xFF\"," + body + "}",
         "enclave read error: stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, c.text);
        const auto got = hal::enclave_open_or_provision(path, kSeed);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().rfind(c.error, 0), 0u) << got.error();
        EXPECT_EQ(got.error().find(secret_probe), std::string::npos);
        EXPECT_EQ(got.error().find(pk.substr(0, 16)), std::string::npos);
        EXPECT_EQ(got.error().find('\xFF'), std::string::npos);
    }
    // A key the reader does not know, keys in another order, white space: all fine.
    write_file(path, "{ \"extra\" : {\"nested\":[1,{\"sk_hex\":0}]},\n \"sk_hex\":\"" + sk + "\", \"pk_hex\":\"" + pk +
                         "\", \"epoch_floor\" : 7 }\n");
    auto extra = open_ok(path);
    EXPECT_EQ(extra.epoch_floor, 7u);
    // The largest floor is accepted.
    write_file(path, "{\"epoch_floor\":18446744073709551615," + body + "}");
    EXPECT_EQ(open_ok(path).epoch_floor, 18446744073709551615ull);
}

TEST_F(EnclaveStore, SaveModesLinksAndFailures) {
    hal::EnclaveDiskState state;
    state.epoch_floor = 3;
    state.pk_hex = "ab";
    state.sk_hex.text() = "cd";
    const std::string expected = "{\"epoch_floor\":3,\"pk_hex\":\"ab\",\"sk_hex\":\"cd\"}";

    // Owner-only whatever the mask; a file under a predictable temporary's name is neither
    // written nor removed.
    const std::string path = at("deep/er/s.json");
    fs::create_directories(at("deep/er"));
    const std::string taken = at("deep/er/" + predictable_temporary("s.json"));
    write_file(taken, "stale");
    ::chmod(taken.c_str(), 0644);
    const mode_t old_mask = ::umask(0);
    EXPECT_TRUE(hal::enclave_save_state(path, state).ok());
    ::umask(old_mask);
    EXPECT_EQ(read_file(path), expected);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(read_file(taken), "stale");
    EXPECT_EQ(mode_of(taken), 0644u);
    EXPECT_EQ(names_in(at("deep/er")), (std::vector<std::string>{"s.json", predictable_temporary("s.json")}));

    // Missing parents are created.
    EXPECT_TRUE(hal::enclave_save_state(at("new/dir/s"), state).ok());
    EXPECT_EQ(read_file(at("new/dir/s")), expected);

    // A link planted under a predictable temporary's name: its target is untouched, the
    // link stays.
    write_file(at("victim"), "victim");
    fs::create_symlink(at("victim"), at(predictable_temporary("l.json")));
    EXPECT_TRUE(hal::enclave_save_state(at("l.json"), state).ok());
    EXPECT_EQ(read_file(at("victim")), "victim");
    EXPECT_TRUE(fs::is_symlink(at(predictable_temporary("l.json"))));
    EXPECT_EQ(read_file(at("l.json")), expected);
    EXPECT_FALSE(fs::is_symlink(at("l.json")));

    // A link at the store: replaced, not written through; opening one is refused.
    fs::create_symlink(at("victim"), at("k.json"));
    const auto refused = hal::enclave_open_or_provision(at("k.json"), kSeed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("enclave read error: ", 0), 0u);
    EXPECT_TRUE(hal::enclave_save_state(at("k.json"), state).ok());
    EXPECT_EQ(read_file(at("victim")), "victim");
    EXPECT_FALSE(fs::is_symlink(at("k.json")));

    // A failed save keeps the old file and leaves no temporary: the rename target is a
    // non-empty directory.
    fs::create_directories(at("busy.json/x"));
    const auto before_busy = names_in(dir_);
    const auto failed = hal::enclave_save_state(at("busy.json"), state);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().rfind("rename enclave: ", 0), 0u);
    EXPECT_EQ(names_in(dir_), before_busy);
    // The temporary cannot be created in a read-only directory: old file intact.
    fs::create_directories(at("ro"));
    write_file(at("ro/s.json"), "old");
    ::chmod(at("ro").c_str(), 0500);
    if (::geteuid() != 0) {
        const auto ro = hal::enclave_save_state(at("ro/s.json"), state);
        ASSERT_FALSE(ro);
        EXPECT_EQ(ro.error().rfind("write tmp enclave: ", 0), 0u);
        EXPECT_EQ(read_file(at("ro/s.json")), "old");
    }
    ::chmod(at("ro").c_str(), 0700);
    // A FIFO at the path is refused at once, never waited on.
    ASSERT_EQ(::mkfifo(at("fifo.json").c_str(), 0600), 0);
    const auto fifo = hal::enclave_open_or_provision(at("fifo.json"), kSeed);
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error(), "enclave read error: not a regular file");
    // A path that ends in a slash names a folder, which is never written; a missing one is
    // not made.
    fs::create_directories(at("kept"));
    const auto existing = hal::enclave_save_state(at("kept") + "/", state);
    ASSERT_FALSE(existing);
    EXPECT_EQ(existing.error(), "write tmp enclave: Is a directory");
    EXPECT_EQ(names_in(at("kept")), std::vector<std::string>{});
    const auto missing = hal::enclave_save_state(at("new.x/"), state);
    ASSERT_FALSE(missing);
    EXPECT_FALSE(fs::exists(at("new.x")));
    // A directory where the file should be is not provisioned over.
    fs::create_directories(at("dir.json"));
    const auto not_file = hal::enclave_open_or_provision(at("dir.json"), kSeed);
    ASSERT_FALSE(not_file);
    EXPECT_EQ(not_file.error().rfind("enclave read error: ", 0), 0u);
}

// A store beside the one saved, under any name a temporary might once have had, is never
// removed or changed: it reopens at its own floor.
TEST_F(EnclaveStore, SavesLeaveNeighbouringStores) {
    struct Case {
        std::string neighbour;
        std::string saved;
    };
    const Case cases[] = {
        {"s.tmp", "s.json"},
        {"s.tmp", "s"},
        {"s.tmp.tmp", "s.tmp"},
        {"a.b.tmp", "a.b.json"},
        {predictable_temporary("s.json"), "s.json"},  // a name a counter would give
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.neighbour + " beside " + c.saved);
        const fs::path folder = dir_ / std::to_string(n++);
        fs::create_directories(folder);
        const std::string neighbour = (folder / c.neighbour).string();
        { auto e = open_ok(neighbour); }
        auto state = hal::enclave_state_parse(read_file(neighbour));
        ASSERT_TRUE(state) << state.error();
        state->epoch_floor = 7;
        ASSERT_TRUE(hal::enclave_save_state(neighbour, *state).ok());
        const std::string before = read_file(neighbour);

        const std::string saved = (folder / c.saved).string();
        { auto e = open_ok(saved); }  // provisioned: a first save
        state->epoch_floor = 3;
        ASSERT_TRUE(hal::enclave_save_state(saved, *state).ok());  // and one over it

        EXPECT_EQ(read_file(neighbour), before);
        EXPECT_EQ(open_ok(neighbour).epoch_floor, 7u);
        EXPECT_EQ(open_ok(saved).epoch_floor, 3u);
        std::vector<std::string> expected_names = {c.neighbour, c.saved};
        std::sort(expected_names.begin(), expected_names.end());
        EXPECT_EQ(names_in(folder), expected_names);
    }
}

// In a folder that is sticky and writable by everyone (as /tmp is), whatever another user
// put at the store's path, a file or a FIFO, is neither replaced nor written through: the
// save is refused and what was there stays (a FIFO's reader receives nothing). The folder
// owner's file is replaced.
TEST_F(EnclaveStore, SharedFolderRefusesAnotherUsersFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users can be made only by root";
    const fs::path shared = dir_ / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
    hal::EnclaveDiskState state;
    state.epoch_floor = 3;
    state.pk_hex = "ab";
    state.sk_hex.text() = "cd";
    struct Case {
        std::string name;
        uid_t owner;
        bool fifo;
        bool allowed;
    };
    const Case kCases[] = {
        {"planted.json", 65533, false, false},
        {"planted-fifo.json", 65533, true, false},
        {"owners.json", 65534, false, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const fs::path path = shared / c.name;
        base::UniqueFd reader;
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
            reader.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            ASSERT_TRUE(reader.valid());
        } else {
            write_file(path, "theirs");
        }
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner), 0);
        const auto saved = hal::enclave_save_state(path.string(), state);
        if (c.allowed) {
            EXPECT_TRUE(saved) << saved.error();
            EXPECT_EQ(mode_of(path.string()), 0600u);
            continue;
        }
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), "write tmp enclave: `" + path.string() + "`: Permission denied");
        if (c.fifo) {
            EXPECT_TRUE(fs::is_fifo(path));
            char got[16];
            EXPECT_LE(::read(reader.get(), got, sizeof got), 0);
        } else {
            EXPECT_EQ(read_file(path), "theirs");
        }
    }
    EXPECT_EQ(names_in(shared), (std::vector<std::string>{"owners.json", "planted-fifo.json", "planted.json"}));
}

TEST_F(EnclaveStore, OtaSignRollbackAndVerify) {
    const std::string path = at("s.json");
    auto enclave = open_ok(path);
    const auto first = hal::enclave_sign_ota_bundle(enclave, base::as_bytes("corridor-firmware-v2"));
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(first->size(), 3309u);
    EXPECT_EQ(enclave.epoch_floor, 2u);
    EXPECT_EQ(open_ok(path).epoch_floor, 2u);
    const std::string after_first = read_file(path);

    const auto stale = hal::enclave_sign_ota_bundle(enclave, base::as_bytes("stale-firmware-v1"));
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(), "E_ROLLBACK: candidate epoch 2 <= floor 2");
    EXPECT_EQ(read_file(path), after_first);

    // Same seed, fresh store: the same signature.
    auto twin = open_ok(at("twin.json"));
    const auto twin_sig = hal::enclave_sign_ota_bundle(twin, base::as_bytes("corridor-firmware-v2"));
    ASSERT_TRUE(twin_sig);
    EXPECT_EQ(*twin_sig, *first);

    const auto pk = enclave.public_key;
    const auto msg = base::as_bytes("corridor-firmware-v2");
    EXPECT_TRUE(hal::ota_bundle_verify(pk, msg, *first));
    EXPECT_FALSE(hal::ota_bundle_verify(pk, base::as_bytes("stale-firmware-v1"), *first));
    const base::Blake3Digest other_seed = base::blake3_digest(std::string_view("another seed"));
    auto other = open_ok(at("other.json"), other_seed);
    EXPECT_FALSE(hal::ota_bundle_verify(other.public_key, msg, *first));
    for (size_t at_byte : {size_t{0}, size_t{1654}, size_t{3308}}) {
        auto flipped = *first;
        flipped[at_byte] ^= 0x01;
        EXPECT_FALSE(hal::ota_bundle_verify(pk, msg, flipped)) << at_byte;
    }
    EXPECT_FALSE(hal::ota_bundle_verify(pk, msg, std::span<const uint8_t>(first->data(), 3308)));
    EXPECT_FALSE(hal::ota_bundle_verify(std::span<const uint8_t>(pk.data(), 1951), msg, *first));
    EXPECT_FALSE(hal::mldsa65_verify(pk, msg, {}, *first));  // without the context

    // A store at floor 7 refuses every bundle.
    std::string text = after_first;
    text.replace(0, std::string("{\"epoch_floor\":2").size(), "{\"epoch_floor\":7");
    write_file(at("seven.json"), text);
    ::chmod(at("seven.json").c_str(), 0600);  // a store must be closed to others
    auto seven = open_ok(at("seven.json"));
    const auto refused = hal::enclave_sign_ota_bundle(seven, base::as_bytes("corridor-firmware-v2"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "E_ROLLBACK: candidate epoch 2 <= floor 7");
    EXPECT_EQ(read_file(at("seven.json")), text);
}

TEST(MlDsaDeathTest, UnarmedRandomnessAborts) {
    uint8_t out[32] = {};
    EXPECT_DEATH(PQCLEAN_randombytes(out, sizeof out), "");
    EXPECT_DEATH(PQCLEAN_randombytes(out, 16), "");
}

}  // namespace enclave_test
}  // namespace

// The key store: one ML-DSA-65 key pair and an anti-rollback epoch floor in a small JSON
// file, replaced safely on every change; and the strict hex pair its keys are written in.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/made_file.hpp"
#include "base/unique_fd.hpp"
#include "hal/mldsa.hpp"
#include "hal/secret.hpp"

namespace hal {

// The file's content. The secret key's text is wiped when the state is released.
struct EnclaveDiskState {
    uint64_t epoch_floor = 0;
    std::string pk_hex;
    SecretString sk_hex;
};

// Where the key store is: its name in a folder that was walked under the shared-folder rule
// and is held open, so that every read and save acts there, whatever the folder's path
// names meanwhile; and the path it was given as, for messages.
struct EnclaveLocation {
    base::UniqueFd folder;
    std::string name;
    std::string path;
    // The file the last save put at the name (none before the first save): a store kept
    // only for a while is known by it, not by the owner a namespace shows, and is removed
    // or emptied through it (base::remove_made_file).
    base::MadeFile made;
};

// The store at the path: the folders that hold it are made where missing and walked, and
// the last one held. "mkdir enclave error: {why}" where that fails.
base::Expected<EnclaveLocation> enclave_locate(std::string_view path);

// The open key store, owned by its user; move-only, the secret key zeroed on release.
struct Enclave {
    EnclaveLocation location;
    std::vector<uint8_t> public_key;  // 1952 bytes
    SecretBytes secret_key;           // 4032 bytes
    uint64_t epoch_floor = 0;
};

// Opens the state file, or provisions it (keys from the seed, floor 1) when there is
// none. Provisioning happens only when the file is absent; any other failure to look it
// up is a read error. The file is opened without following a symbolic link and must be
// a regular file, owned by the effective user and closed to group and others. This read
// path is the key store's interface for a lasting store: the self-test never reads one
// (it provisions afresh), so its users are the key store's tests and its fuzz target.
base::Expected<Enclave> enclave_open_or_provision(EnclaveLocation location,
                                                  std::span<const uint8_t, MLDSA65_SEED_BYTES> seed);
// As above, at the store that enclave_locate finds for the path.
base::Expected<Enclave> enclave_open_or_provision(std::string_view path,
                                                  std::span<const uint8_t, MLDSA65_SEED_BYTES> seed);
// Provisions a fresh store at the enclave's location, never reading what stands at its
// name: keys from the seed, floor 1, saved as enclave_save_state saves, which judges that
// entry (another user's in a sticky folder is refused). On failure the secret key is
// wiped, and the location still holds the file the save put at the name, where it put one.
[[nodiscard]] base::Status enclave_provision(Enclave& enclave, std::span<const uint8_t, MLDSA65_SEED_BYTES> seed);

// Replaces the state file: writes a fresh owner-only temporary beside it (unnamed, or under
// a name no file has and no one can guess, "{name}.{random}.tmp"), never through a link,
// syncs it and renames it over the path; a first save is linked straight to the path. The
// folder is synced afterwards. In a folder that is sticky and writable by everyone, another
// user's file at the path is refused, but the file the location's last save made. On
// failure the old file is untouched and only that temporary is removed: a save never
// deletes a file it did not create. The file that took the name becomes `location.made`,
// even where the folder's sync then failed, and the file the location's last save made
// goes as base::remove_made_file says. A failure at the name itself (its walk, the link or
// rename to it) names the path: "rename enclave: `{path}`: Is a directory".
[[nodiscard]] base::Status enclave_save_state(EnclaveLocation& location, const EnclaveDiskState& state);
// As above, at the store that enclave_locate finds for the path.
[[nodiscard]] base::Status enclave_save_state(std::string_view path, const EnclaveDiskState& state);

// The compact JSON of the state: {"epoch_floor":N,"pk_hex":"...","sk_hex":"..."}.
SecretString enclave_state_json(const EnclaveDiskState& state);
// Parses the JSON text; errors name keys and line/column, never a value.
base::Expected<EnclaveDiskState> enclave_state_parse(std::string_view text);

// Two lower-case hex digits per byte, as base::hex_encode_lower, for secret bytes: the
// text is reserved once and wiped when released.
SecretString hex_encode_secret(std::span<const uint8_t> bytes);

}  // namespace hal

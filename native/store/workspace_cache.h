#pragma once

// The sealed store file's bytes: "KLWC", version 0x31 0x00, a 12-byte nonce, the AES-256-GCM
// ciphertext of the plaintext and the 16-byte tag, with the store label as associated data.
// Also the store key's text form in the keychain (unpadded base64url) and how the key is
// fetched or, on first use, created.

#include "base/result.h"
#include "platform/keychain.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kilu::workspace_cache {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t key_size = 32;
inline constexpr std::size_t nonce_size = 12;
inline constexpr std::size_t tag_size = 16;
inline constexpr std::size_t header_size = 4 + 2 + nonce_size;
inline constexpr std::size_t framing_size = header_size + tag_size;

// The associated data of every seal and open: names the program and the format version.
inline constexpr std::string_view store_label = "kilu-rezurod-store-v1.0";
static_assert(store_label.size() == 23);

inline constexpr char const* encryption_unavailable = "Workspace cache encryption is unavailable.";
inline constexpr char const* key_invalid = "Workspace cache key is invalid.";
inline constexpr char const* keychain_unavailable = "Secure client storage is unavailable.";

// 32 key bytes that are wiped when they go out of scope.
class StoreKey {
public:
    StoreKey() = default;
    explicit StoreKey(std::span<std::uint8_t const, key_size> bytes);
    StoreKey(StoreKey const&) = default;
    StoreKey& operator=(StoreKey const&) = default;
    ~StoreKey();

    std::span<std::uint8_t const, key_size> bytes() const { return m_bytes; }

private:
    std::array<std::uint8_t, key_size> m_bytes {};
};

std::span<std::uint8_t const> label_bytes();

// Fills `out` from the operating system's random source.
Result<void> random_bytes(std::span<std::uint8_t> out);

Result<Bytes> seal(StoreKey const& key, std::span<std::uint8_t const> associated_data, std::string_view plaintext);
// The same without a second buffer: `buffer` holds header_size bytes of room followed by the
// plaintext, and becomes the sealed file.
Result<void> seal_in_place(StoreKey const& key, std::span<std::uint8_t const> associated_data, std::string& buffer);

// The plaintext, or nothing; never says why.
std::optional<std::string> open(StoreKey const& key, std::span<std::uint8_t const> associated_data, std::span<std::uint8_t const> file);
// The same, decrypting inside `file`: the answer views the plaintext within it.
std::optional<std::string_view> open_in_place(
    StoreKey const& key, std::span<std::uint8_t const> associated_data, std::span<std::uint8_t> file);

bool is_valid_utf8(std::string_view text);

// RFC 4648 section 5 without padding.
std::string encode_base64url(std::span<std::uint8_t const> bytes);
// Refuses padding, characters outside the alphabet, an impossible length and non-zero
// unused trailing bits.
std::optional<Bytes> decode_base64url(std::string_view text);

// Reads the store key from the keychain entry, creating and storing a new one when the
// entry holds none.
Result<StoreKey> vault_key(platform::KeychainEntry& entry);

}

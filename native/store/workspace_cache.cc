/*
 * Seals and opens the client store's bytes with AES-256-GCM and obtains the key for it from the
 * keychain. A sealed file is signature, version, nonce, ciphertext and tag, in that order;
 * `seal_in_place` builds this around plaintext already in the buffer, and `open_in_place` turns it
 * back in the same memory. Both sides must be given the same key and associated data, or the tag
 * does not match. `vault_key` reads the key as base64url text, or makes and saves a new one when
 * the keychain has no such item.
 */
#include "store/workspace_cache.h"

#include "base/random.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/wipe.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace kilu::workspace_cache {

// Signature and version fill the first six bytes, which is why the nonce is at offset 6 below.
// Changing either makes `open_in_place` refuse files already written.
static constexpr std::uint8_t signature[4] = { 'K', 'L', 'W', 'C' };
static constexpr std::uint8_t version[2] = { 0x31, 0x00 };

StoreKey::StoreKey(std::span<std::uint8_t const, key_size> bytes)
{
    std::memcpy(m_bytes.data(), bytes.data(), key_size);
}

StoreKey::~StoreKey()
{
    // A plain memset on memory about to be released may be optimised away; this call is not.
    OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
}

std::span<std::uint8_t const> label_bytes()
{
    return { reinterpret_cast<std::uint8_t const*>(store_label.data()), store_label.size() };
}

Result<void> random_bytes(std::span<std::uint8_t> out)
{
    if (!fill_random(out))
        return Error::from(encryption_unavailable);
    return {};
}

namespace {

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// OpenSSL takes lengths as int; every length here is capped far below INT_MAX by the store's
// size limits, but the check keeps a bad caller from wrapping.
bool fits_int(std::size_t size)
{
    return size <= static_cast<std::size_t>(INT32_MAX);
}

}

// The caller leaves `header_size` bytes free at the front, with the plaintext after them. On
// success the buffer has grown by `tag_size` and holds the complete file.
Result<void> seal_in_place(StoreKey const& key, std::span<std::uint8_t const> associated_data, std::string& buffer)
{
    if (buffer.size() < header_size || !fits_int(buffer.size()) || !fits_int(associated_data.size()))
        return Error::from(encryption_unavailable);
    auto* bytes = reinterpret_cast<std::uint8_t*>(buffer.data());
    std::size_t const plaintext_size = buffer.size() - header_size;
    std::memcpy(bytes, signature, sizeof(signature));
    std::memcpy(bytes + 4, version, sizeof(version));
    // GCM loses its protection if a nonce is repeated under one key, so each sealing draws a new
    // one, even for unchanged plaintext.
    TRY(random_bytes(std::span(bytes + 6, nonce_size)));

    // The order of the calls below matters: the cipher is chosen first so that the nonce length
    // can be set, and only then are key and nonce loaded. An update with a null output takes in
    // associated data, which is authenticated but not encrypted and must precede the text.
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    auto* text = bytes + header_size;
    std::array<std::uint8_t, tag_size> tag;
    // GCM encrypts in place: the ciphertext overwrites the plaintext byte for byte.
    bool sealed = context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce_size), nullptr) == 1
        && EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.bytes().data(), bytes + 6) == 1
        && EVP_EncryptUpdate(context.get(), nullptr, &length, associated_data.data(), static_cast<int>(associated_data.size())) == 1
        && EVP_EncryptUpdate(context.get(), text, &length, text, static_cast<int>(plaintext_size)) == 1
        && static_cast<std::size_t>(length) == plaintext_size && EVP_EncryptFinal_ex(context.get(), text + length, &length) == 1
        && length == 0 && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_size), tag.data()) == 1;
    // A failure part way can leave plaintext in the buffer, so the whole text area is cleared.
    if (!sealed) {
        OPENSSL_cleanse(text, plaintext_size);
        return Error::from(encryption_unavailable);
    }
    // The append may move the buffer, so `bytes` and `text` must not be used after it.
    buffer.append(reinterpret_cast<char const*>(tag.data()), tag.size());
    return {};
}

Result<Bytes> seal(StoreKey const& key, std::span<std::uint8_t const> associated_data, std::string_view plaintext)
{
    std::string buffer(header_size, '\0');
    buffer.append(plaintext);
    TRY(seal_in_place(key, associated_data, buffer));
    return Bytes(buffer.begin(), buffer.end());
}

// The returned view points into `file`, so it lasts only while those bytes live and stay
// unchanged; `open_sealed` therefore parses it before wiping them. Text is decrypted over the
// ciphertext, so the same bytes cannot be opened twice.
std::optional<std::string_view> open_in_place(
    StoreKey const& key, std::span<std::uint8_t const> associated_data, std::span<std::uint8_t> file)
{
    if (file.size() < 6 || std::memcmp(file.data(), signature, 4) != 0 || std::memcmp(file.data() + 4, version, 2) != 0)
        return std::nullopt;
    if (file.size() < header_size)
        return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce_size), nullptr) != 1)
        return std::nullopt;
    // Checked before the subtraction below, which would otherwise wrap to a huge text size for a
    // file too short to hold a tag.
    if (file.size() < framing_size || !fits_int(file.size()) || !fits_int(associated_data.size()))
        return std::nullopt;

    auto* nonce = file.data() + 6;
    auto* text = file.data() + header_size;
    std::size_t const text_size = file.size() - framing_size;
    // OpenSSL's control call takes the tag through a mutable pointer.
    std::array<std::uint8_t, tag_size> tag;
    std::memcpy(tag.data(), file.data() + file.size() - tag_size, tag_size);
    int length = 0;
    // The text is decrypted before its tag is checked: only the final call compares the tag, so
    // nothing in `text` may be used until that call has succeeded.
    bool opened = EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.bytes().data(), nonce) == 1
        && EVP_DecryptUpdate(context.get(), nullptr, &length, associated_data.data(), static_cast<int>(associated_data.size())) == 1
        && EVP_DecryptUpdate(context.get(), text, &length, text, static_cast<int>(text_size)) == 1
        && static_cast<std::size_t>(length) == text_size
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_size), tag.data()) == 1
        && EVP_DecryptFinal_ex(context.get(), text + length, &length) == 1;
    std::string_view plaintext(reinterpret_cast<char const*>(text), text_size);
    if (!opened || !is_valid_utf8(plaintext)) {
        // Decrypted bytes that did not authenticate are not left lying in the buffer.
        OPENSSL_cleanse(text, text_size);
        return std::nullopt;
    }
    return plaintext;
}

std::optional<std::string> open(StoreKey const& key, std::span<std::uint8_t const> associated_data, std::span<std::uint8_t const> file)
{
    // Opening overwrites its input, so a copy is used and the caller's bytes stay as they were.
    Bytes copy(file.begin(), file.end());
    auto plaintext = open_in_place(key, associated_data, copy);
    if (!plaintext)
        return std::nullopt;
    std::string text(*plaintext);
    OPENSSL_cleanse(copy.data(), copy.size());
    return text;
}

bool is_valid_utf8(std::string_view text)
{
    auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
    std::size_t i = 0;
    std::size_t const size = text.size();
    while (i < size) {
        // Plain ASCII, eight bytes at a time.
        while (size - i >= 8) {
            std::uint64_t block;
            std::memcpy(&block, bytes + i, 8);
            // A set top bit in any of the eight bytes means a non-ASCII character, so the block is
            // left to the decoder. The test reads the same in either byte order.
            if (block & 0x8080808080808080ull)
                break;
            i += 8;
        }
        // Text that ends exactly with an ASCII block, say 16 plain bytes, has nothing left to
        // decode.
        if (i >= size)
            break;
        if (!utf8::next_code_point(text, i))
            return false;
    }
    return true;
}

static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Writes no padding: one leftover byte gives two characters and two give three. The single byte
// 0x4D becomes indexes 19 and 16, "TQ".
std::string encode_base64url(std::span<std::uint8_t const> bytes)
{
    std::string text;
    text.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            text += alphabet[(group >> shift) & 0x3F];
    }
    if (auto rest = bytes.size() - i; rest > 0) {
        std::uint32_t group = bytes[i] << 16;
        if (rest == 2)
            group |= bytes[i + 1] << 8;
        text += alphabet[(group >> 18) & 0x3F];
        text += alphabet[(group >> 12) & 0x3F];
        if (rest == 2)
            text += alphabet[(group >> 6) & 0x3F];
    }
    return text;
}

std::optional<Bytes> decode_base64url(std::string_view text)
{
    // One character over a multiple of four carries only six bits, too few for a byte.
    if (text.size() % 4 == 1)
        return std::nullopt;
    auto value_of = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '-')
            return 62;
        if (c == '_')
            return 63;
        return -1;
    };
    // The text is usually a key: what was decoded before a refusal is wiped. The reservation
    // is the most the text can decode to, so the bytes are never moved and left behind.
    Bytes bytes;
    bytes.reserve(text.size() * 3 / 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        int value = value_of(c);
        if (value < 0) {
            wipe(bytes);
            return std::nullopt;
        }
        // Old bits shifted out at the top have already been stored; only the lowest `bits` bits
        // still count. For "TQ", 12 bits arrive, 0x4D is stored and four zero bits remain.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    // The unused low bits of the last character must be zero.
    if ((buffer & ((1u << bits) - 1)) != 0) {
        wipe(bytes);
        return std::nullopt;
    }
    return bytes;
}

// A stored key that is malformed or of the wrong length is refused, not replaced, because a new
// key could not open a store sealed under the old one.
Result<StoreKey> vault_key(platform::KeychainEntry& entry)
{
    auto password = entry.read_password();
    if (auto* text = std::get_if<std::string>(&password)) {
        auto decoded = decode_base64url(trim_white_space(*text));
        wipe(*text);
        if (!decoded)
            return Error::from(key_invalid);
        if (decoded->size() != key_size) {
            // Not a key this program made, but perhaps a secret all the same.
            wipe(*decoded);
            return Error::from(key_invalid);
        }
        StoreKey key(std::span<std::uint8_t const, key_size>(decoded->data(), key_size));
        wipe(*decoded);
        return key;
    }
    // Only a definite report that the item is missing leads to a new key; other keychain failures
    // fall through to the error at the end, so an existing key is not overwritten.
    if (std::holds_alternative<platform::NoSuchItem>(password)) {
        std::array<std::uint8_t, key_size> fresh;
        TRY(random_bytes(fresh));
        StoreKey key(fresh);
        OPENSSL_cleanse(fresh.data(), fresh.size());
        auto encoded = encode_base64url(key.bytes());
        // The key is handed out only once the keychain has accepted it; otherwise a store could be
        // sealed under a key lost when the program ends.
        auto written = entry.write_password(encoded);
        wipe(encoded);
        if (written.is_error())
            return Error::from(keychain_unavailable);
        return key;
    }
    return Error::from(keychain_unavailable);
}

}

#pragma once

// Update packages are signed in the minisign formats, with Ed25519. The build carries one
// public key; an update is installed only when its signature file was made with that key,
// signs the package's bytes, and carries a trusted comment that the same key signed and that
// names the version and platform the package was built for.
//
// Every refusal here is one user-facing sentence that contains the word "signature": the page
// shows any such failure as an update it could not verify.

#include "base/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kilu::updater {

inline constexpr std::size_t key_id_bytes = 8;

struct PublicKey {
    std::array<std::uint8_t, key_id_bytes> key_id {};
    std::array<std::uint8_t, 32> key {};
};

// A signature file, read but not yet checked against any key or package. Its algorithm is "ED":
// the signature covers the 64-byte BLAKE2b hash of the package's bytes.
struct Signature {
    std::array<std::uint8_t, key_id_bytes> key_id {};
    std::array<std::uint8_t, 64> signature {};
    // The text after "trusted comment: ", without the line's end.
    std::string trusted_comment;
    // Covers `signature` followed by `trusted_comment`.
    std::array<std::uint8_t, 64> global_signature {};
};

inline constexpr char const* unreadable_public_key = "The update signature key of this build could not be read.";
inline constexpr char const* signature_from_another_key = "The update's signature was made with another key.";
inline constexpr char const* signature_does_not_match_package = "The update's signature does not match its package.";
inline constexpr char const* trusted_comment_not_signed = "The update's signature does not match its trusted comment.";
inline constexpr char const* signature_names_another_version = "The update's signature names another version.";
inline constexpr char const* signature_check_unavailable = "The update's signature could not be checked on this computer.";

// The build setting: the base64 text of the two-line public key file ("untrusted comment: ..."
// then the key line), with surrounding white space (the stored trailing newline) trimmed first.
// The key line must decode to "Ed", the 8-byte key id and the 32-byte Ed25519 key.
Result<PublicKey> parse_public_key(std::string_view setting);

// The four lines of a signature file: "untrusted comment: ...", the signature line (74 bytes in
// base64), "trusted comment: <text>" and the global signature (64 bytes in base64). Lines end
// in "\n"; the last one may end without it. A carriage return anywhere is refused rather than
// read as part of a line's end: the file is signed text, and the release tools write none. The
// legacy algorithm "Ed", which signs the package unhashed, is refused: the release tool never
// writes it.
Result<Signature> parse_signature(std::string_view text);

// Checks, in this order: the signature was made with `key`, it covers `bytes`, the global
// signature covers the trusted comment, and, when `required_trusted_comment` is given, the
// trusted comment is exactly that text.
Result<void> verify(PublicKey const& key, std::string_view signature_text, std::span<std::uint8_t const> bytes,
    std::optional<std::string_view> required_trusted_comment);

// The trusted comment a package of this version for this platform must carry:
// "kilu-clients-desktop <version> <platform>".
std::string signed_version_comment(std::string_view version, std::string_view platform);

}

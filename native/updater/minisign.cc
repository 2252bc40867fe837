#include "updater/minisign.h"

#include "base/text.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace kilu::updater {

namespace {

constexpr std::string_view untrusted_comment_prefix = "untrusted comment: ";
constexpr std::string_view trusted_comment_prefix = "trusted comment: ";
// Two algorithm letters, the key id, then the signature: 2 + 8 + 64 = 74 bytes. The key line has
// the same layout with a 32-byte key, so 42 bytes. The offsets given to copy_out rest on these
// sums.
constexpr std::size_t signature_line_bytes = 2 + key_id_bytes + 64;
constexpr std::size_t public_key_line_bytes = 2 + key_id_bytes + 32;

Error unreadable(char const* reason)
{
    return Error::from(std::string("The update's signature could not be read: ") + reason + ".");
}

// libsodium picks its implementations once per process; sodium_init() is safe to call from
// several threads, and a static's initialiser runs once.
bool sodium_ready()
{
    static bool const ready = sodium_init() >= 0;
    return ready;
}

// Strict base64 with padding: any other character, missing padding or non-zero trailing bits
// make the whole text unreadable.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text)
{
    // Four characters decode to at most three bytes, and the extra three cover a rounded-down
    // division: a 100-character signature line gets 78 bytes of room for its 74. The buffer is cut
    // to the decoded length afterwards, so callers can compare size() exactly.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    // With no end pointer passed, libsodium fails unless the whole text was consumed, so trailing
    // characters are refused rather than ignored.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

// Copies N bytes, N coming from the destination array, without a bounds check: the caller must
// already have compared the vector's size with the expected line length.
template<std::size_t N>
void copy_out(std::vector<std::uint8_t> const& bytes, std::size_t offset, std::array<std::uint8_t, N>& out)
{
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.begin() + static_cast<std::ptrdiff_t>(offset + N), out.begin());
}

// Splits a text into lines at "\n"; one final "\n" ends the last line rather than starting
// an empty one.
std::vector<std::string_view> lines_of(std::string_view text)
{
    // Only one newline is dropped, so "a\n" is one line but "a\n\n" is two, the second empty; a
    // signature file with an extra blank line at its end therefore counts five lines and is
    // refused. Empty text gives one empty line. The views point into the caller's text, which must
    // outlive them.
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    std::vector<std::string_view> lines;
    while (true) {
        auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            return lines;
        text.remove_prefix(end + 1);
    }
}

// libsodium reads no bytes of an empty message, but wants a pointer all the same.
std::uint8_t const* data_of(std::span<std::uint8_t const> bytes)
{
    static constexpr std::uint8_t nothing = 0;
    return bytes.empty() ? &nothing : bytes.data();
}

}

Result<PublicKey> parse_public_key(std::string_view setting)
{
    if (!sodium_ready())
        return Error::from(signature_check_unavailable);
    // There are two layers of base64: the setting decodes to the key file's text, and that file's
    // second line decodes to the key bytes. `file` has to stay alive while `lines` is used.
    auto file = decode_base64(trim_white_space(setting));
    if (!file)
        return Error::from(unreadable_public_key);
    auto lines = lines_of(std::string_view(reinterpret_cast<char const*>(file->data()), file->size()));
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_comment_prefix))
        return Error::from(unreadable_public_key);
    auto key_line = decode_base64(lines[1]);
    if (!key_line || key_line->size() != public_key_line_bytes || (*key_line)[0] != 'E' || (*key_line)[1] != 'd')
        return Error::from(unreadable_public_key);
    PublicKey key;
    copy_out(*key_line, 2, key.key_id);
    copy_out(*key_line, 2 + key_id_bytes, key.key);
    return key;
}

Result<Signature> parse_signature(std::string_view text)
{
    if (text.find('\r') != std::string_view::npos)
        return unreadable("it contains carriage returns");
    auto lines = lines_of(text);
    if (lines.size() != 4)
        return unreadable("it does not have four lines");
    if (!lines[0].starts_with(untrusted_comment_prefix))
        return unreadable("its first line is not an untrusted comment");
    if (!lines[2].starts_with(trusted_comment_prefix))
        return unreadable("its third line is not a trusted comment");

    auto signature_line = decode_base64(lines[1]);
    if (!signature_line)
        return unreadable("its second line is not base64");
    if (signature_line->size() != signature_line_bytes)
        return unreadable("its second line has the wrong length");
    // "ED" signs the BLAKE2b hash of the package, as the release tool does. The legacy "Ed"
    // signs the package's bytes themselves; it is refused rather than checked, so that only
    // the one form the releases use can ever be accepted.
    auto algorithm = std::string_view(reinterpret_cast<char const*>(signature_line->data()), 2);
    if (algorithm == "Ed")
        return unreadable("it names the legacy algorithm, which is not accepted");
    if (algorithm != "ED")
        return unreadable("it names an unknown algorithm");
    Signature signature;
    copy_out(*signature_line, 2, signature.key_id);
    copy_out(*signature_line, 2 + key_id_bytes, signature.signature);

    signature.trusted_comment = std::string(lines[2].substr(trusted_comment_prefix.size()));

    auto global_signature = decode_base64(lines[3]);
    if (!global_signature)
        return unreadable("its fourth line is not base64");
    if (global_signature->size() != signature.global_signature.size())
        return unreadable("its fourth line has the wrong length");
    copy_out(*global_signature, 0, signature.global_signature);
    return signature;
}

Result<void> verify(PublicKey const& key, std::string_view signature_text, std::span<std::uint8_t const> bytes,
    std::optional<std::string_view> required_trusted_comment)
{
    if (!sodium_ready())
        return Error::from(signature_check_unavailable);
    auto signature = TRY(parse_signature(signature_text));
    if (signature.key_id != key.key_id)
        return Error::from(signature_from_another_key);

    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash;
    static_assert(crypto_generichash_BYTES_MAX == 64);
    if (crypto_generichash(hash.data(), hash.size(), data_of(bytes), bytes.size(), nullptr, 0) != 0)
        return Error::from(signature_check_unavailable);
    if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data()) != 0)
        return Error::from(signature_does_not_match_package);

    std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(), key.key.data()) != 0)
        return Error::from(trusted_comment_not_signed);

    // Compared only once the key has vouched for the comment, so that an altered comment reads
    // as an altered file rather than as an honest package for another version.
    if (required_trusted_comment && signature.trusted_comment != *required_trusted_comment)
        return Error::from(signature_names_another_version);
    return {};
}

// verify() compares this text byte for byte, so the single spaces and the order matter: version
// "1.2.3" and platform "p" give "kilu-clients-desktop 1.2.3 p".
std::string signed_version_comment(std::string_view version, std::string_view platform)
{
    std::string comment = "kilu-clients-desktop ";
    comment += version;
    comment += ' ';
    comment += platform;
    return comment;
}

}

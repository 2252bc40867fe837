// Signature files as the updater reads them from the feed and checks them before an install.
//
// The input is a signature file's text, a NUL byte, then the package's bytes (all of it is the
// text when there is no NUL). It is read, and checked against two keys of this target's own
// (their secret halves were thrown away once the seeds were signed), with and without the
// trusted comment an install requires. What verifies must have been read and must carry the
// id of the key it verified under, so that it never verifies under both; what verifies with
// the required comment carries exactly that comment and verifies without it as well; what
// cannot be read is refused by the check with the reader's own reason. The seeds hold genuine
// signatures of their packages, so the fuzzer starts from inputs that verify.

#include "fuzz/fuzz_check.h"
#include "updater/minisign.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

using namespace kilu;
using namespace kilu::updater;

namespace {

// Public key files of minisign key pairs, as the build setting stores one.
constexpr char const* release_setting = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODBDNzNEMkE5NjFFRkNBNwpSV1NuL0I2V0tqM0hnRjVZT1"
                                        "ZZbkR2b3MwSzJXODEwS1I4TSs3MFZrdWJhTTVSZUlIQ2c0aEEydwo=";
constexpr char const* other_setting = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRkVEMzNDN0UxNURGOTg4RApSV1NObU44VmZqelQvdFZUcm45"
                                      "cWUvT296ZzRiUmtGaEx0c1BBUitVVCtObEpKSS9sUTVaSlkwcgo=";

PublicKey key_of(char const* setting)
{
    auto key = parse_public_key(setting);
    KILU_FUZZ_CHECK(!key.is_error());
    return key.release_value();
}

// Checks `text` against `key`; answers whether it verified (with no comment required).
bool check_under(PublicKey const& key, std::string_view text, std::span<std::uint8_t const> package, Result<Signature> const& read,
    std::string const& required)
{
    auto verified = verify(key, text, package, std::nullopt);
    if (read.is_error()) {
        KILU_FUZZ_CHECK(verified.is_error());
        KILU_FUZZ_CHECK(verified.error().message == read.error().message);
    }
    if (!verified.is_error()) {
        KILU_FUZZ_CHECK(!read.is_error());
        KILU_FUZZ_CHECK(read.value().key_id == key.key_id);
    }
    auto with_comment = verify(key, text, package, std::string_view(required));
    if (!with_comment.is_error()) {
        KILU_FUZZ_CHECK(!verified.is_error());
        KILU_FUZZ_CHECK(read.value().trusted_comment == required);
    }
    return !verified.is_error();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static PublicKey const release = key_of(release_setting);
    static PublicKey const other = key_of(other_setting);
    static std::string const required = signed_version_comment("0.1.7", "linux-x86_64");

    std::string_view input(reinterpret_cast<char const*>(data), size);
    auto split = input.find('\0');
    auto text = input.substr(0, split);
    std::span<std::uint8_t const> package;
    if (split != std::string_view::npos)
        package = std::span(data + split + 1, size - split - 1);

    auto read = parse_signature(text);
    if (!read.is_error()) {
        // The comment is one line of the file, and the reader refuses carriage returns.
        auto const& comment = read.value().trusted_comment;
        KILU_FUZZ_CHECK(comment.find('\n') == std::string::npos);
        KILU_FUZZ_CHECK(comment.find('\r') == std::string::npos);
    }
    bool under_release = check_under(release, text, package, read, required);
    bool under_other = check_under(other, text, package, read, required);
    KILU_FUZZ_CHECK(!(under_release && under_other));
    return 0;
}

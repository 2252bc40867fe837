// The build's update key setting as `parse_public_key` reads it: the base64 of a minisign
// public key file, white space around it allowed.
//
// A key that reads is written out again as such a setting (an untrusted comment, then the key
// line of "Ed", its id and its bytes) and must read as the same key; the same setting with
// white space around it reads as the same key, or is refused the same way.

#include "fuzz/fuzz_check.h"
#include "updater/minisign.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using namespace kilu;
using namespace kilu::updater;

namespace {

std::string base64(std::span<std::uint8_t const> bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= bytes[i + 2];
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    return text;
}

std::string base64(std::string_view text)
{
    return base64(std::span(reinterpret_cast<std::uint8_t const*>(text.data()), text.size()));
}

std::string setting_of(PublicKey const& key)
{
    std::vector<std::uint8_t> line { 'E', 'd' };
    line.insert(line.end(), key.key_id.begin(), key.key_id.end());
    line.insert(line.end(), key.key.begin(), key.key.end());
    return base64("untrusted comment: minisign public key\n" + base64(line) + "\n");
}

bool same(Result<PublicKey> const& a, Result<PublicKey> const& b)
{
    if (a.is_error() || b.is_error())
        return a.is_error() && b.is_error() && a.error().message == b.error().message;
    return a.value().key_id == b.value().key_id && a.value().key == b.value().key;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view setting(reinterpret_cast<char const*>(data), size);
    auto key = parse_public_key(setting);
    KILU_FUZZ_CHECK(same(parse_public_key(" \t\n" + std::string(setting) + "\n\r\n "), key));
    if (key.is_error())
        return 0;
    auto again = parse_public_key(setting_of(key.value()));
    KILU_FUZZ_CHECK(same(again, key));
    return 0;
}

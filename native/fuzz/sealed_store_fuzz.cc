// The client store's sealed file, as `vault::open_sealed` reads it after loading it from disk.
//
// Every input is tried twice: as the file's bytes themselves (the signature, version, nonce and
// tag checks and the decryption), and as the plaintext of a file sealed with the same key, so
// that the plaintext reader behind the seal sees the fuzzer's bytes too. The seal is never
// forged by chance, so without the second form the reader would hardly be reached.
//
// A sealed plaintext opens exactly when the plaintext reader accepts it, and a map that opens
// is written back (as a change would write it) to text that reads as the same map.

#include "fuzz/fuzz_check.h"
#include "store/vault.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace kilu;

namespace {

workspace_cache::StoreKey const& fuzz_key()
{
    static constexpr std::uint8_t bytes[workspace_cache::key_size] = { 0x6b, 0x69, 0x6c, 0x75, 0x2d, 0x66, 0x75, 0x7a, 0x7a, 0x2d, 0x6b,
        0x65, 0x79, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12 };
    static workspace_cache::StoreKey const key(std::span<std::uint8_t const, workspace_cache::key_size>(bytes, workspace_cache::key_size));
    return key;
}

void check_round_trip(vault::Map const& map)
{
    auto text = vault::serialise(map);
    KILU_FUZZ_CHECK(!text.is_error());
    auto again = vault::parse(text.value());
    KILU_FUZZ_CHECK(again.has_value());
    KILU_FUZZ_CHECK(*again == map);
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    workspace_cache::Bytes file(data, data + size);
    if (auto opened = vault::open_sealed(fuzz_key(), file); !opened.is_error())
        check_round_trip(opened.value());

    std::string_view plaintext(reinterpret_cast<char const*>(data), size);
    auto sealed = workspace_cache::seal(fuzz_key(), workspace_cache::label_bytes(), plaintext);
    KILU_FUZZ_CHECK(!sealed.is_error());
    auto expected = vault::parse(plaintext);
    auto opened = vault::open_sealed(fuzz_key(), sealed.value());
    KILU_FUZZ_CHECK(opened.is_error() == !expected.has_value());
    if (!opened.is_error()) {
        KILU_FUZZ_CHECK(opened.value() == *expected);
        check_round_trip(opened.value());
    }
    return 0;
}

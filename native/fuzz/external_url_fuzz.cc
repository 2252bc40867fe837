// Outside addresses: `external_url::classify` on any text, with this build's trusted hosts.
// The address it hands on (to the browser, or to the confirmation first) is its own
// serialisation, and that must be sorted the same way again: otherwise what the browser opens
// is not what was checked.

#include "fuzz/fuzz_check.h"
#include "links/external_url.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace kilu;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto first = external_url::classify(text);
    if (auto const* trusted = std::get_if<external_url::Trusted>(&first)) {
        auto again = external_url::classify(trusted->address);
        auto const* still = std::get_if<external_url::Trusted>(&again);
        KILU_FUZZ_CHECK(still && still->address == trusted->address);
    } else if (auto const* ask = std::get_if<external_url::NeedsConfirmation>(&first)) {
        KILU_FUZZ_CHECK(!ask->display_name.empty());
        auto again = external_url::classify(ask->address);
        auto const* still = std::get_if<external_url::NeedsConfirmation>(&again);
        KILU_FUZZ_CHECK(still && still->address == ask->address && still->display_name == ask->display_name);
    }
    return 0;
}

// The update feed's answer as `read_feed_answer` reads it. The first byte picks the answer's
// status, the second the running version and whether the build is a development one; the rest
// is the answer's body.
//
// An offer is of a version newer than the running one, for this platform, of a size within the
// limits, with a signature that reads; its address passes the package address check and is
// written out by it as it stands, so that what is fetched is what was checked. A production
// build's offer is offered the same to a development build, which only accepts more addresses.

#include "fuzz/fuzz_check.h"
#include "updater/feed.h"
#include "updater/minisign.h"
#include "updater/version.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace kilu;
using namespace kilu::updater;

namespace {

constexpr std::string_view platform = "linux-x86_64";

constexpr std::array<unsigned, 8> statuses = { 200, 200, 200, 200, 200, 204, 302, 500 };
constexpr std::array<std::string_view, 4> running_versions = { "0.1.7", "0.0.0", "1.2.3", "4294967295.4294967295.4294967294" };

void check_offer(Offer const& offer, Version const& running, Environment environment)
{
    KILU_FUZZ_CHECK(offer.version > running);
    auto spelled = parse_version(to_string(offer.version));
    KILU_FUZZ_CHECK(spelled && *spelled == offer.version);
    KILU_FUZZ_CHECK(offer.platform == platform);
    KILU_FUZZ_CHECK(offer.size >= 1 && offer.size <= max_package_bytes);
    KILU_FUZZ_CHECK(!parse_signature(offer.signature).is_error());
    auto address = check_package_url(offer.url, environment);
    KILU_FUZZ_CHECK(!address.is_error());
    KILU_FUZZ_CHECK(address.value() == offer.url);
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 2)
        return 0;
    auto const status = statuses[data[0] % statuses.size()];
    auto const running_text = running_versions[data[1] % running_versions.size()];
    auto const environment = data[1] & 0x80 ? Environment::Development : Environment::Production;
    std::string_view body(reinterpret_cast<char const*>(data + 2), size - 2);
    auto const running = parse_version(running_text);
    KILU_FUZZ_CHECK(running.has_value());

    auto answer = read_feed_answer(status, body, FeedContext { running_text, platform, environment });
    if (answer.is_error() || !answer.value())
        return 0;
    KILU_FUZZ_CHECK(status == 200);
    auto const& offer = *answer.value();
    check_offer(offer, *running, environment);

    if (environment == Environment::Production) {
        auto widened = read_feed_answer(status, body, FeedContext { running_text, platform, Environment::Development });
        KILU_FUZZ_CHECK(!widened.is_error() && widened.value());
        KILU_FUZZ_CHECK(widened.value()->version == offer.version && widened.value()->url == offer.url);
    }
    return 0;
}

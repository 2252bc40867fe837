// Deep links: any text that parses as a URL goes through `links::route` with this build's
// web hosts, as the link intake does. An accepted route is always one of the program's own
// in-app paths, so it must begin with one of them.

#include "fuzz/fuzz_check.h"
#include "links/links.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace kilu;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto link = url::parse(text);
    if (!link)
        return 0;
    auto route = links::route(*link);
    if (!route)
        return 0;
    std::string_view accepted(*route);
    KILU_FUZZ_CHECK(accepted.starts_with("/auth/return?attempt=") || accepted == "/claim" || accepted.starts_with("/claim?")
        || accepted == "/join" || accepted.starts_with("/join?") || accepted.starts_with("/j/"));
    // Both hosts of the build are also tried in their other role, so that each branch of the
    // web routes is reached whatever the input names.
    links::route(*link, links::WebHosts { link->host ? link->host->serialized : "", "" });
    return 0;
}

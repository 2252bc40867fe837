// The URL parser: any input, alone and against a base. A URL that parses must serialise to
// text that parses again to the same serialisation.
//
// Input: the text to parse; when it holds a NUL byte, the bytes before it are the input and
// the bytes after it the base. (The whole text is also parsed on its own, NUL and all.)

#include "fuzz/fuzz_check.h"
#include "url/url.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace kilu;

namespace {

void check_reparses(url::Url const& parsed)
{
    auto href = parsed.href();
    auto again = url::parse(href);
    KILU_FUZZ_CHECK(again.has_value());
    KILU_FUZZ_CHECK(again->href() == href);
    // The accessors read the same record; they must not disagree with a reparse either.
    KILU_FUZZ_CHECK(again->origin() == parsed.origin());
    KILU_FUZZ_CHECK(again->host_text() == parsed.host_text());
    KILU_FUZZ_CHECK(again->pathname() == parsed.pathname());
    KILU_FUZZ_CHECK(again->search() == parsed.search());
    KILU_FUZZ_CHECK(again->hash() == parsed.hash());
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);

    if (auto parsed = url::parse(text))
        check_reparses(*parsed);

    if (auto separator = text.find('\0'); separator != std::string_view::npos) {
        auto input = text.substr(0, separator);
        auto base_text = text.substr(separator + 1);
        if (auto base = url::parse(base_text)) {
            check_reparses(*base);
            if (auto parsed = url::parse(input, *base))
                check_reparses(*parsed);
        }
    }

    if (auto host = url::parse_host(text)) {
        // A host that parses is in its serialised form; as the host of a URL it stays so.
        if (host->kind == url::HostKind::Domain || host->kind == url::HostKind::Ipv4 || host->kind == url::HostKind::Ipv6) {
            auto reparsed = url::parse_host(host->serialized);
            KILU_FUZZ_CHECK(reparsed.has_value());
            KILU_FUZZ_CHECK(reparsed->serialized == host->serialized);
        }
    }

    url::parse_form_urlencoded(text);
    return 0;
}

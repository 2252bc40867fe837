#include "updater/feed.h"

#include "updater/minisign.h"
#include "url/url.h"

#include <nlohmann/json.hpp>

namespace kilu::updater {

namespace {

bool is_unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

std::string percent_encode(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    // The loop variable is unsigned because a negative `char` would index in front of `digits`.
    // The byte 0xC3 gives digits[12] and digits[3], hence "%C3".
    for (unsigned char c : text) {
        if (is_unreserved(c)) {
            encoded += static_cast<char>(c);
            continue;
        }
        encoded += '%';
        encoded += digits[c >> 4];
        encoded += digits[c & 0xF];
    }
    return encoded;
}

Error malformed_member(char const* name)
{
    return Error::from(std::string("The update service's answer has no valid \"") + name + "\".");
}

Result<std::string> string_member(nlohmann::json const& object, char const* name)
{
    auto found = object.find(name);
    if (found == object.end() || !found->is_string())
        return malformed_member(name);
    return found->get<std::string>();
}

bool is_loopback(url::Host const& host)
{
    return host.serialized == "127.0.0.1" || host.serialized == "[::1]" || host.serialized == "localhost";
}

}

std::string feed_request_url(std::string_view endpoint, std::string_view version, std::string_view platform)
{
    std::string address(endpoint);
    address += endpoint.find('?') == std::string_view::npos ? '?' : '&';
    address += "version=" + percent_encode(version);
    address += "&platform=" + percent_encode(platform);
    return address;
}

Result<std::optional<Offer>> read_feed_answer(unsigned status, std::string_view body, FeedContext const& context)
{
    auto current = parse_version(context.current_version);
    if (!current)
        return Error::from(own_version_unreadable);
    if (status == 204)
        return std::optional<Offer> {};
    if (status != 200)
        return Error::from("The update service answered with the unexpected status " + std::to_string(status) + ".");
    if (body.size() > max_feed_bytes)
        return Error::from(feed_too_large);

    auto answer = nlohmann::json::parse(body, nullptr, false);
    if (answer.is_discarded())
        return Error::from(feed_not_json);
    if (!answer.is_object())
        return Error::from(feed_not_object);

    auto version_text = TRY(string_member(answer, "version"));
    auto platform = TRY(string_member(answer, "platform"));
    auto url = TRY(string_member(answer, "url"));
    auto signature = TRY(string_member(answer, "signature"));
    auto size = answer.find("size");
    // A size written as a fraction or an exponent ("1e3") is not a byte count.
    if (size == answer.end() || !size->is_number_integer())
        return malformed_member("size");

    auto version = parse_version(version_text);
    if (!version)
        return Error::from(feed_bad_version);
    if (platform != context.platform)
        return Error::from(feed_other_platform);
    // A negative size reads as a signed integer: as impossible as zero.
    auto bytes = size->is_number_unsigned() ? size->get<std::uint64_t>() : 0;
    if (bytes < 1 || bytes > max_package_bytes)
        return Error::from(feed_bad_size);
    // From here on the address is the parser's reading of the feed's text, written out again:
    // what was checked is what is fetched.
    auto address = TRY(check_package_url(url, context.environment));
    // Read now so that a package whose signature could never verify is not downloaded at all.
    TRY(parse_signature(signature));

    if (*version <= *current)
        return std::optional<Offer> {};
    return std::optional<Offer>(Offer { *version, std::move(platform), std::move(address), std::move(signature), bytes });
}

Result<std::string> check_package_url(std::string_view address, Environment environment)
{
    auto parsed = url::parse(address);
    if (!parsed)
        return Error::from(package_url_invalid);
    if (parsed->has_credentials())
        return Error::from(package_url_credentials);
    // The parser gives every "https" and "http" URL a non-empty host, or fails.
    if (parsed->scheme == "https")
        return parsed->href();
    if (parsed->scheme == "http" && environment == Environment::Development && parsed->host && is_loopback(*parsed->host))
        return parsed->href();
    return Error::from(package_url_not_https);
}

}

#pragma once

// The update feed: one HTTPS endpoint that the program asks
// "GET <endpoint>?version=<ours>&platform=<platform>". It answers 204 when there is nothing
// newer, or 200 with a JSON object naming the newer version, its platform, where its package
// is, the package's size and its minisign signature file. Nothing in the answer is trusted
// beyond what is checked here; the package itself is trusted only once its signature verifies.

#include "base/result.h"
#include "updater/version.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kilu::updater {

// The fetcher stops reading an answer at this many bytes; a longer answer is refused whole.
inline constexpr std::size_t max_feed_bytes = 64 * 1024;
inline constexpr std::uint64_t max_package_bytes = 256ull * 1024 * 1024;

// Where the build runs. A development build may fetch its package over plain HTTP from this
// computer itself (a local update service); every other address must be HTTPS.
enum class Environment {
    Production,
    Development,
};

struct FeedContext {
    // The running program's version, "x.y.z".
    std::string_view current_version;
    std::string_view platform;
    Environment environment { Environment::Production };
};

struct Offer {
    Version version;
    std::string platform;
    // The package's address as `check_package_url` wrote it out, never the feed's own text.
    std::string url;
    // The minisign signature file's text, not yet checked against any key.
    std::string signature;
    std::uint64_t size { 0 };
};

inline constexpr char const* feed_too_large = "The update service's answer is too large.";
inline constexpr char const* feed_not_json = "The update service's answer is not JSON.";
inline constexpr char const* feed_not_object = "The update service's answer is not a JSON object.";
inline constexpr char const* feed_bad_version = "The update service offered a version that is not in the form x.y.z.";
inline constexpr char const* feed_other_platform = "The update service offered an update for another platform.";
inline constexpr char const* feed_bad_size = "The update service offered a package of an impossible size.";
inline constexpr char const* own_version_unreadable = "This build's own version is not in the form x.y.z.";
inline constexpr char const* package_url_invalid = "The update's download address is not a valid web address.";
inline constexpr char const* package_url_credentials = "The update's download address carries a user name or password.";
inline constexpr char const* package_url_not_https = "The update's download address is not HTTPS.";

// `endpoint` with the query "version=<version>&platform=<platform>" added, each value
// percent-encoded as a query component (everything but ASCII letters, digits and "-._~").
std::string feed_request_url(std::string_view endpoint, std::string_view version, std::string_view platform);

// Reads the feed's answer: nothing when there is no newer version, the offer when there is,
// or why the answer was refused. A well-formed offer of a version that is not newer than ours
// is "nothing", not a failure: the service may lag behind a build installed by hand.
Result<std::optional<Offer>> read_feed_answer(unsigned status, std::string_view body, FeedContext const& context);

// The package's address must parse, carry no user information and be HTTPS; a development
// build also accepts plain HTTP to 127.0.0.1, [::1] or localhost. Checked for the offer's
// address and again for every address a redirect leads to. Answers the address as the parser
// read it, serialised: that is the one to fetch. The text itself may read differently to
// another parser (the HTTP client's own): "http://127.0.0.1\@10.0.0.1/" is a path on this
// computer here, and a user name on 10.0.0.1 to a parser of the older URI rules.
Result<std::string> check_package_url(std::string_view address, Environment environment);

}

#pragma once

// The self-update service: asks the update feed whether a newer version exists, downloads the
// offered package into memory with progress, and installs it once its signature checks out.
// Each offer the page is told of is a handle (a small number) that it downloads, installs and
// closes; the handles live here and nowhere else. Every operation blocks and is meant for a
// blocking worker; the HTTP client is a seam (`Transport`) so that this module knows nothing
// of the toolkit that carries the requests.

#include "base/result.h"
#include "updater/feed.h"
#include "updater/install.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kilu::updater {

// What the transport tells of an answer before its body.
struct HttpHead {
    unsigned status { 0 };
    // The Location header, for redirects.
    std::optional<std::string> location;
};

// A redirect: its head is the whole answer, and its body is never read.
inline bool is_redirect(unsigned status)
{
    return status >= 300 && status < 400;
}

// GET requests, each on the calling thread. The transport never follows redirects itself:
// the caller decides whether a redirect's target is allowed.
class Transport {
public:
    virtual ~Transport() = default;
    // Sends the request and hands over the answer's head, then its body in pieces, exactly as
    // sent (no content encoding undone). A redirect (300 to 399) is its head alone: its body
    // is never read. A callback that fails stops the transfer, and its error is the answer.
    // `time_limit` bounds the whole exchange when set; the transport's own stall limit (for a
    // transfer that receives nothing for a while) applies either way.
    virtual Result<void> get(std::string const& url, std::optional<std::chrono::milliseconds> time_limit,
        std::function<Result<void>(HttpHead const&)> const& on_head,
        std::function<Result<void>(std::span<std::uint8_t const>)> const& on_body)
        = 0;
};

struct UpdaterConfig {
    // The feed's address, as the build configured it.
    std::string endpoint;
    // The minisign public key file in base64; surrounding white space is trimmed before use.
    std::string public_key;
    // Refuse an update whose signature does not name the version and platform it was made for.
    bool require_signed_version { true };
    std::string current_version;
    std::string platform;
    Environment environment { Environment::Production };
    // The program an install replaces: where it was when this process started.
    ExecutableIdentity program;
};

struct Offered {
    std::uint64_t rid { 0 };
    std::string version;
};

// What a download reports as it goes, in this order: Started once, Progress any number of
// times (at most ten a second; the chunk lengths add up to exactly the bytes received), then
// Finished once when every byte has arrived.
struct DownloadEvent {
    enum class Kind {
        Started,
        Progress,
        Finished,
    };
    Kind kind;
    // Started: the total the feed announced. Progress: the bytes since the last event.
    std::uint64_t length { 0 };
};

class Updater {
public:
    Updater(UpdaterConfig config, std::unique_ptr<Transport> transport);

    // Asks the feed once within `time_limit`. Answers nothing when no newer version is
    // offered, else a new handle for the offer.
    Result<std::optional<Offered>> check(std::chrono::milliseconds time_limit);

    // Downloads the handle's package into memory, reporting progress. Redirects are followed
    // only to addresses a package may come from. A download that ends short of the announced
    // size fails, and the handle holds nothing afterwards; so does one whose handle is closed
    // meanwhile, at its next piece or request.
    Result<void> download(std::uint64_t rid, std::function<void(DownloadEvent)> const& on_event);

    // Verifies the downloaded package against the public key, unpacks it and puts the program
    // in place of the running one. A failed install drops the downloaded bytes, so a retry
    // downloads again; the running program is left as it was.
    Result<void> install(std::uint64_t rid);

    // Lets a handle go. Answers false when it was not open.
    bool close(std::uint64_t rid);

    // Lets every handle go (the program is ending).
    void close_all();

    std::size_t open_handles() const;

private:
    struct Handle {
        Offer offer;
        // Set while a download or install runs on this handle.
        bool busy { false };
        bool closed { false };
        std::optional<std::vector<std::uint8_t>> package;
    };

    Result<std::shared_ptr<Handle>> claim(std::uint64_t rid);
    Result<std::vector<std::uint8_t>> fetch_package(Handle const& handle, std::function<void(DownloadEvent)> const& on_event);

    UpdaterConfig m_config;
    std::unique_ptr<Transport> m_transport;
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, std::shared_ptr<Handle>> m_handles;
    std::uint64_t m_next_rid { 1 };
};

}

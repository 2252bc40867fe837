/*
 * Carries an update through three separate calls: check reads the feed and opens a handle,
 * download fills that handle with the package, and install verifies the bytes before unpacking
 * them over the program's file. The handle map, the id counter and each handle's closed and busy
 * flags are shared between threads under one mutex, which is not held during transfers, event
 * callbacks or installing. The busy flag gives one download or install sole use of a handle's
 * package, so install must follow a completed download on the same id.
 */
#include "updater/updater.h"

#include "updater/minisign.h"
#include "url/url.h"

#include <algorithm>

namespace kilu::updater {

namespace {

// Redirects a package download follows before it gives up.
constexpr int max_redirects = 5;
// Progress is reported at most this often.
constexpr auto progress_interval = std::chrono::milliseconds(100);

constexpr char const* closed_meanwhile = "The update was closed before its download finished.";

Error ended_short(std::size_t received, std::uint64_t size)
{
    return Error::from("The update download ended after " + std::to_string(received) + " of " + std::to_string(size) + " bytes.");
}

}

Updater::Updater(UpdaterConfig config, std::unique_ptr<Transport> transport)
    : m_config(std::move(config))
    , m_transport(std::move(transport))
{
}

Result<std::optional<Offered>> Updater::check(std::chrono::milliseconds time_limit)
{
    auto address = feed_request_url(m_config.endpoint, m_config.current_version, m_config.platform);
    HttpHead head;
    std::string body;
    TRY(m_transport->get(
        address, time_limit,
        [&](HttpHead const& answer) -> Result<void> {
            head = answer;
            return {};
        },
        [&](std::span<std::uint8_t const> bytes) -> Result<void> {
            // Tested before appending, so the collected body never grows past the limit however
            // much the server sends.
            if (body.size() + bytes.size() > max_feed_bytes)
                return Error::from(feed_too_large);
            body.append(reinterpret_cast<char const*>(bytes.data()), bytes.size());
            return {};
        }));

    FeedContext context { m_config.current_version, m_config.platform, m_config.environment };
    auto offer = TRY(read_feed_answer(head.status, body, context));
    if (!offer)
        return std::optional<Offered> {};

    // The lock is taken only now, so a slow feed holds up no other operation. Ids count up from 1
    // and are not reused: a stale id finds nothing rather than a newer offer.
    std::lock_guard lock(m_mutex);
    auto rid = m_next_rid++;
    auto handle = std::make_shared<Handle>();
    handle->offer = std::move(*offer);
    // Must be read before the handle is moved into the map on the next line.
    auto version = to_string(handle->offer.version);
    m_handles.emplace(rid, std::move(handle));
    return std::optional<Offered> { Offered { rid, std::move(version) } };
}

// Finds the handle and marks it busy in one locked step, so of two simultaneous calls on one id
// the second is refused. The caller must clear the flag on every path out, or the handle stays
// unusable. The returned reference keeps the handle alive even if it is closed meanwhile.
Result<std::shared_ptr<Updater::Handle>> Updater::claim(std::uint64_t rid)
{
    std::lock_guard lock(m_mutex);
    auto found = m_handles.find(rid);
    if (found == m_handles.end())
        return Error::from("The update is no longer open. Check for updates again.");
    auto handle = found->second;
    if (handle->busy)
        return Error::from("The update is already being downloaded or installed.");
    handle->busy = true;
    return handle;
}

Result<std::vector<std::uint8_t>> Updater::fetch_package(Handle const& handle, std::function<void(DownloadEvent)> const& on_event)
{
    auto const size = handle.offer.size;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    bool started = false;
    // Bytes received since the last Progress event. If pieces of 300, 300 and 400 bytes arrive 40,
    // 110 and 150 ms after the clock starts, the second reports 600 and the last 400 wait for the
    // report after the loop.
    std::uint64_t unreported = 0;
    auto last_report = std::chrono::steady_clock::now();

    // The lock is released before this returns, so an event callback runs without it and may
    // itself close the handle.
    auto still_open = [&]() -> Result<void> {
        std::lock_guard lock(m_mutex);
        if (handle.closed)
            return Error::from(closed_meanwhile);
        return {};
    };

    std::string address = handle.offer.url;
    for (int redirects = 0;; ++redirects) {
        // A handle closed while a redirect was answered asks nothing more.
        TRY(still_open());
        HttpHead head;
        auto fetched = m_transport->get(
            address, std::nullopt,
            [&](HttpHead const& answer) -> Result<void> {
                TRY(still_open());
                head = answer;
                // Accepted here without a Started event; the loop below judges the target once the
                // transfer has returned.
                if (is_redirect(answer.status))
                    return {};
                if (answer.status != 200)
                    return Error::from("The update download failed: the server answered " + std::to_string(answer.status) + ".");
                if (!started) {
                    started = true;
                    on_event({ DownloadEvent::Kind::Started, size });
                }
                return {};
            },
            [&](std::span<std::uint8_t const> chunk) -> Result<void> {
                // Closing stops any transfer at its next piece, whatever it is answering.
                TRY(still_open());
                // With 1000 bytes announced and 900 held, a piece of 100 is taken and one of 101
                // stops the transfer before it is stored.
                if (bytes.size() + chunk.size() > size)
                    return Error::from("The update download is larger than the " + std::to_string(size) + " bytes the feed announced.");
                bytes.insert(bytes.end(), chunk.begin(), chunk.end());
                unreported += chunk.size();
                auto now = std::chrono::steady_clock::now();
                if (now - last_report >= progress_interval) {
                    on_event({ DownloadEvent::Kind::Progress, unreported });
                    unreported = 0;
                    last_report = now;
                }
                return {};
            });
        if (fetched.is_error()) {
            // A connection that broke off after some of the body is reported by how much came.
            if (!bytes.empty() && bytes.size() < size)
                return ended_short(bytes.size(), size);
            return fetched.release_error();
        }
        if (is_redirect(head.status)) {
            // Five redirects are followed and a sixth is refused, so at most six requests are
            // made.
            if (redirects == max_redirects)
                return Error::from("The update download was redirected too many times.");
            if (!head.location)
                return Error::from("The update download was redirected without an address.");
            // The Location may be relative, so it is resolved against the address that gave this
            // answer, not the offer's first one.
            auto target = url::parse(*head.location, address);
            if (!target)
                return Error::from("The update download was redirected to an address that is not valid.");
            // Each hop is checked before it is requested, so a permitted host cannot pass the
            // download on to an address the check refuses.
            address = TRY(check_package_url(target->href(), m_config.environment));
            continue;
        }
        break;
    }
    if (unreported > 0)
        on_event({ DownloadEvent::Kind::Progress, unreported });
    // A transfer can end without an error and still be short; Finished is sent only when the count
    // is exact.
    if (bytes.size() != size)
        return ended_short(bytes.size(), size);
    on_event({ DownloadEvent::Kind::Finished, 0 });
    return bytes;
}

Result<void> Updater::download(std::uint64_t rid, std::function<void(DownloadEvent)> const& on_event)
{
    auto handle = TRY(claim(rid));
    handle->package.reset();
    // Kept as a result rather than unwrapped with TRY, because an early return here would leave
    // the handle busy for good.
    auto bytes = fetch_package(*handle, on_event);
    {
        std::lock_guard lock(m_mutex);
        if (!bytes.is_error())
            handle->package = bytes.release_value();
        handle->busy = false;
    }
    if (bytes.is_error())
        return bytes.release_error();
    return {};
}

Result<void> Updater::install(std::uint64_t rid)
{
    auto handle = TRY(claim(rid));
    // Wrapped in a lambda so that each TRY leaves only the lambda, and the cleanup below runs on
    // failure too.
    auto installed = [&]() -> Result<void> {
        if (!handle->package)
            return Error::from("The update has not been downloaded yet.");
        auto const& package = *handle->package;
        auto key = TRY(parse_public_key(m_config.public_key));
        std::optional<std::string> comment;
        // Left empty when the setting is off, and verify then skips the version comparison but
        // still checks both signatures.
        if (m_config.require_signed_version)
            comment = signed_version_comment(to_string(handle->offer.version), m_config.platform);
        TRY(verify(key, handle->offer.signature, package, comment));
        return install_package(m_config.program, package);
    }();
    {
        std::lock_guard lock(m_mutex);
        // Installed or not, the bytes are done with: a failed install downloads afresh.
        handle->package.reset();
        handle->busy = false;
    }
    return installed;
}

bool Updater::close(std::uint64_t rid)
{
    std::lock_guard lock(m_mutex);
    auto found = m_handles.find(rid);
    if (found == m_handles.end())
        return false;
    // Set under the same lock that the download's check takes. Removing the map entry alone would
    // not stop a transfer, which holds its own reference.
    found->second->closed = true;
    // A download still running on the handle keeps its own reference and stops at its next
    // piece.
    m_handles.erase(found);
    return true;
}

// Marks and forgets the handles without waiting for running work to end.
void Updater::close_all()
{
    std::lock_guard lock(m_mutex);
    for (auto& [rid, handle] : m_handles)
        handle->closed = true;
    m_handles.clear();
}

std::size_t Updater::open_handles() const
{
    std::lock_guard lock(m_mutex);
    return m_handles.size();
}

}

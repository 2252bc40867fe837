/*
 * Performs a blocking HTTP GET through libsoup and passes the response to callbacks, first the
 * head and then the body piece by piece. When a time limit is given, a second thread waits beside
 * the transfer and cancels it through a shared GCancellable once the limit runs out. The transfer
 * then fails like a broken connection, and the expired flag tells the two apart. Only the user
 * agent is kept from one transfer to the next.
 */
#include "platform/gtk/update_transport.h"

#include "platform/gtk/gobject_ptr.h"

#include <libsoup/soup.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kilu::platform::gtk {

namespace {

// A transfer that neither sends nor receives anything for this long fails.
constexpr guint idle_limit_seconds = 30;

// Cancels a transfer once its time limit has passed, from a thread of its own; the transfer
// itself blocks in libsoup meanwhile.
class Deadline {
public:
    // The cancellable is borrowed, so it must outlive this object; in get() it is declared first
    // and therefore destroyed last. Without a limit no thread is started.
    Deadline(GCancellable* cancellable, std::optional<std::chrono::milliseconds> limit)
    {
        if (!limit)
            return;
        m_thread = std::thread([this, cancellable, limit] {
            std::unique_lock lock(m_mutex);
            // This wait answers m_done, so false means the limit passed with the transfer still
            // running. The flag is set before the cancel, so whoever sees the cancelled transfer
            // also finds it expired.
            if (!m_wake.wait_for(lock, *limit, [this] { return m_done; })) {
                m_expired = true;
                g_cancellable_cancel(cancellable);
            }
        });
    }
    ~Deadline()
    {
        {
            // Setting the flag under the lock keeps the wake-up from falling between the waiter's
            // check and its sleep, which would hold the join until the limit ran out.
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    bool expired()
    {
        std::lock_guard lock(m_mutex);
        return m_expired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done { false };
    bool m_expired { false };
    std::thread m_thread;
};

class SoupTransport final : public updater::Transport {
public:
    explicit SoupTransport(std::string user_agent)
        : m_user_agent(std::move(user_agent))
    {
    }

    // The status is not judged here: a 404 or a redirect reaches on_head like a 200. An error from
    // either callback ends the transfer and is returned unchanged.
    Result<void> get(std::string const& url, std::optional<std::chrono::milliseconds> time_limit,
        std::function<Result<void>(updater::HttpHead const&)> const& on_head,
        std::function<Result<void>(std::span<std::uint8_t const>)> const& on_body) override
    {
        // A session of its own for each transfer: a session belongs to the thread that made
        // it, and transfers run on whichever worker is free.
        auto session = GObjectPtr<SoupSession>::adopt(soup_session_new_with_options(
            "timeout", idle_limit_seconds, "idle-timeout", idle_limit_seconds, "user-agent", m_user_agent.c_str(), nullptr));
        g_autoptr(GError) parse_error = nullptr;
        g_autoptr(GUri) uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &parse_error);
        if (!uri)
            return Error::from("The update address could not be read.");
        auto message = GObjectPtr<SoupMessage>::adopt(soup_message_new_from_uri("GET", uri));
        soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);

        auto cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
        Deadline deadline(cancellable.get(), time_limit);
        // A cancelled transfer reports only a general cancellation error, so the deadline is asked
        // first.
        auto failure = [&](GError* error) {
            if (deadline.expired())
                return Error::from("The update server did not answer in time.");
            return Error::from(std::string("The update server could not be reached: ") + (error ? error->message : "unknown error") + ".");
        };

        g_autoptr(GError) error = nullptr;
        auto stream = GObjectPtr<GInputStream>::adopt(soup_session_send(session.get(), message.get(), cancellable.get(), &error));
        if (!stream)
            return failure(error);

        updater::HttpHead head;
        head.status = soup_message_get_status(message.get());
        if (auto const* location = soup_message_headers_get_one(soup_message_get_response_headers(message.get()), "Location"))
            head.location = location;
        if (auto accepted = on_head(head); accepted.is_error()) {
            g_input_stream_close(stream.get(), nullptr, nullptr);
            return accepted;
        }

        std::array<std::uint8_t, 64 * 1024> buffer;
        for (;;) {
            g_autoptr(GError) read_error = nullptr;
            // Each read overwrites the buffer, so on_body must copy whatever it wants to keep. A
            // read may bring fewer than 65536 bytes; zero marks the end of the body.
            auto read = g_input_stream_read(stream.get(), buffer.data(), buffer.size(), cancellable.get(), &read_error);
            if (read < 0)
                return failure(read_error);
            if (read == 0)
                break;
            if (auto taken = on_body({ buffer.data(), static_cast<std::size_t>(read) }); taken.is_error()) {
                g_cancellable_cancel(cancellable.get());
                return taken;
            }
        }
        g_input_stream_close(stream.get(), nullptr, nullptr);
        return {};
    }

private:
    std::string m_user_agent;
};

}

std::unique_ptr<updater::Transport> soup_update_transport(std::string user_agent)
{
    return std::make_unique<SoupTransport>(std::move(user_agent));
}

}

#include "platform/gtk/update_transport.h"

#include "platform/gtk/gobject_ptr.h"

#include <libsoup/soup.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kilu::platform::gtk {

namespace {

// How often the watch looks at the clock: the granularity of the time and stall limits.
constexpr auto watch_interval = std::chrono::milliseconds(200);

// Watches one transfer from a thread of its own, on the transport's clock, and cancels it once
// its time limit has passed or nothing has arrived for the stall limit; the transfer itself
// blocks in libsoup meanwhile.
class Watch {
public:
    Watch(GCancellable* cancellable, TransportClock const& clock, std::optional<std::chrono::milliseconds> limit)
        : m_clock(clock)
        , m_started(clock())
        , m_last_arrival(m_started)
    {
        m_thread = std::thread([this, cancellable, limit] {
            std::unique_lock lock(m_mutex);
            while (!m_wake.wait_for(lock, watch_interval, [this] { return m_done; })) {
                auto now = m_clock();
                if ((limit && now - m_started >= *limit) || now - m_last_arrival >= update_stall_limit) {
                    m_expired = true;
                    g_cancellable_cancel(cancellable);
                    return;
                }
            }
        });
    }
    ~Watch()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // Something came: the head, or some bytes of the body.
    void arrived()
    {
        std::lock_guard lock(m_mutex);
        m_last_arrival = m_clock();
    }

    bool expired()
    {
        std::lock_guard lock(m_mutex);
        return m_expired;
    }

private:
    TransportClock const& m_clock;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::chrono::steady_clock::time_point const m_started;
    std::chrono::steady_clock::time_point m_last_arrival;
    bool m_done { false };
    bool m_expired { false };
    std::thread m_thread;
};

class SoupTransport final : public updater::Transport {
public:
    SoupTransport(std::string user_agent, TransportClock clock)
        : m_user_agent(std::move(user_agent))
        , m_clock(std::move(clock))
    {
    }

    Result<void> get(std::string const& url, std::optional<std::chrono::milliseconds> time_limit,
        std::function<Result<void>(updater::HttpHead const&)> const& on_head,
        std::function<Result<void>(std::span<std::uint8_t const>)> const& on_body) override
    {
        // A session of its own for each transfer: a session belongs to the thread that made
        // it, and transfers run on whichever worker is free. Its own time-outs stay off: the
        // watch below measures them on the transport's clock.
        auto session = GObjectPtr<SoupSession>::adopt(soup_session_new_with_options("user-agent", m_user_agent.c_str(), nullptr));
        // The package is the bytes the feed announced and signed, whatever content encoding a
        // server claims for them; and the feed is small. Nothing is inflated, nor is it asked
        // for.
        soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
        g_autoptr(GError) parse_error = nullptr;
        g_autoptr(GUri) uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &parse_error);
        if (!uri)
            return Error::from("The update address could not be read.");
        auto message = GObjectPtr<SoupMessage>::adopt(soup_message_new_from_uri("GET", uri));
        soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);

        auto cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
        Watch watch(cancellable.get(), m_clock, time_limit);
        auto failure = [&](GError* error) {
            if (watch.expired())
                return Error::from("The update server did not answer in time.");
            return Error::from(std::string("The update server could not be reached: ") + (error ? error->message : "unknown error") + ".");
        };

        g_autoptr(GError) error = nullptr;
        auto stream = GObjectPtr<GInputStream>::adopt(soup_session_send(session.get(), message.get(), cancellable.get(), &error));
        if (!stream)
            return failure(error);
        watch.arrived();
        // Stops the transfer where it is. Cancelled first, so that closing the stream does
        // not wait for the rest of a body that may never come.
        auto stop = [&] {
            g_cancellable_cancel(cancellable.get());
            g_input_stream_close(stream.get(), cancellable.get(), nullptr);
        };

        updater::HttpHead head;
        head.status = soup_message_get_status(message.get());
        if (auto const* location = soup_message_headers_get_one(soup_message_get_response_headers(message.get()), "Location"))
            head.location = location;
        if (auto accepted = on_head(head); accepted.is_error()) {
            stop();
            return accepted;
        }
        // A redirect is its head: its body is never read, however long it is or slowly it
        // comes.
        if (updater::is_redirect(head.status)) {
            stop();
            return {};
        }

        std::array<std::uint8_t, 64 * 1024> buffer;
        for (;;) {
            g_autoptr(GError) read_error = nullptr;
            auto read = g_input_stream_read(stream.get(), buffer.data(), buffer.size(), cancellable.get(), &read_error);
            if (read < 0)
                return failure(read_error);
            if (read == 0)
                break;
            watch.arrived();
            if (auto taken = on_body({ buffer.data(), static_cast<std::size_t>(read) }); taken.is_error()) {
                stop();
                return taken;
            }
        }
        g_input_stream_close(stream.get(), nullptr, nullptr);
        return {};
    }

private:
    std::string m_user_agent;
    TransportClock m_clock;
};

}

std::unique_ptr<updater::Transport> soup_update_transport(std::string user_agent, TransportClock clock)
{
    return std::make_unique<SoupTransport>(std::move(user_agent), std::move(clock));
}

}

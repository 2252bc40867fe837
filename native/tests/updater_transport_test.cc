// The update service's HTTP client over libsoup, against a small HTTP server on loopback in
// this process that answers each request as the test says, byte for byte, and can hold a
// connection open halfway through an answer.

#include "platform/gtk/update_transport.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kilu;
using namespace kilu::platform::gtk;

namespace {

void send_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Answers every connection with `answer`'s bytes. With `hold`, the connection then stays open
// (the rest of the answer never comes) until the server is destroyed; else it is closed.
class LoopbackServer {
public:
    LoopbackServer(std::string answer, bool hold)
        : m_answer(std::move(answer))
        , m_hold(hold)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(m_listener, 8), 0);
        EXPECT_EQ(::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
        std::lock_guard lock(m_mutex);
        for (int fd : m_held)
            ::close(fd);
    }

    std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path); }

    // The head of the first request, once it has arrived and been answered.
    std::string first_request()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_requests.empty(); });
        return m_requests.front();
    }

private:
    void serve()
    {
        for (;;) {
            int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                auto got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            send_all(fd, m_answer);
            std::lock_guard lock(m_mutex);
            if (m_hold)
                m_held.push_back(fd);
            else
                ::close(fd);
            m_requests.push_back(request);
            m_changed.notify_all();
        }
    }

    std::string m_answer;
    bool m_hold;
    int m_listener { -1 };
    unsigned m_port { 0 };
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_requests;
    std::vector<int> m_held;
};

// A clock that stands still until the test moves it.
class TestClock {
public:
    TransportClock clock()
    {
        return [this] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(m_now.load())); };
    }
    void advance(std::chrono::nanoseconds by) { m_now += by.count(); }

private:
    std::atomic<std::int64_t> m_now { 1'000'000'000 };
};

// What one transfer handed over, and a way to wait until some body bytes have come.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<updater::HttpHead> head;
    std::string body;

    void wait_for_body(std::size_t bytes)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return body.size() >= bytes; });
    }
};

Result<void> get(updater::Transport& transport, std::string const& url, Received& received,
    std::optional<std::chrono::milliseconds> time_limit = std::nullopt)
{
    return transport.get(
        url, time_limit,
        [&](updater::HttpHead const& head) -> Result<void> {
            std::lock_guard lock(received.mutex);
            received.head = head;
            return {};
        },
        [&](std::span<std::uint8_t const> bytes) -> Result<void> {
            std::lock_guard lock(received.mutex);
            received.body.append(reinterpret_cast<char const*>(bytes.data()), bytes.size());
            received.changed.notify_all();
            return {};
        });
}

std::string message_of(Result<void> const& result)
{
    return result.is_error() ? result.error().message : "<ok>";
}

std::string gzip(std::string const& text)
{
    z_stream stream {};
    EXPECT_EQ(::deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(::deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(::deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    ::deflateEnd(&stream);
    return out;
}

}

TEST(UpdateTransport, ARedirectIsAnsweredByItsHeadAloneAndItsBodyIsNeverRead)
{
    struct Case {
        char const* name;
        std::string answer;
        bool hold;
    } const cases[] = {
        { "a whole body", "HTTP/1.1 302 Found\r\nLocation: /moved.gz\r\nContent-Length: 10\r\nConnection: close\r\n\r\nmoved here", false },
        // A server that trickles a redirect's body (or never sends it all) would otherwise keep
        // the download, and a program that is ending, waiting on it.
        { "a body that never ends", "HTTP/1.1 302 Found\r\nLocation: /moved.gz\r\nContent-Length: 100000\r\n\r\nmoved here", true },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        LoopbackServer server(test.answer, test.hold);
        TestClock clock;
        auto transport = soup_update_transport("kilu-test", clock.clock());
        Received received;
        EXPECT_EQ(message_of(get(*transport, server.url("/p.gz"), received)), "<ok>");
        ASSERT_TRUE(received.head);
        EXPECT_EQ(received.head->status, 302u);
        EXPECT_EQ(received.head->location, "/moved.gz");
        EXPECT_EQ(received.body, "");
    }
}

TEST(UpdateTransport, ABodyIsHandedOverAsItWasSentWithoutContentDecoding)
{
    // A gzip package served, as some servers serve a ".gz" file, with a content encoding: the
    // package is the compressed bytes, and inflating them would make it another (and larger)
    // thing than the feed announced and signed.
    std::string package = gzip(std::string(200000, 'k'));
    LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Encoding: gzip\r\nContent-Length: "
            + std::to_string(package.size()) + "\r\nConnection: close\r\n\r\n" + package,
        false);
    auto transport = soup_update_transport("kilu-test");
    Received received;
    EXPECT_EQ(message_of(get(*transport, server.url("/p.gz"), received)), "<ok>");
    ASSERT_TRUE(received.head);
    EXPECT_EQ(received.head->status, 200u);
    EXPECT_TRUE(received.body == package) << received.body.size() << " bytes instead of " << package.size();
    // Nor does it ask for an encoding.
    auto request = server.first_request();
    EXPECT_EQ(request.find("Accept-Encoding"), std::string::npos) << request;
}

TEST(UpdateTransport, ATransferThatStallsOrOutlastsItsTimeLimitFails)
{
    using namespace std::chrono_literals;
    struct Case {
        char const* name;
        std::string answer;
        // Body bytes that arrive before the answer stops coming.
        std::size_t before_stall;
        std::optional<std::chrono::milliseconds> time_limit;
        std::chrono::nanoseconds then;
    } const cases[] = {
        { "no head for the stall limit", "", 0, std::nullopt, update_stall_limit + 1s },
        { "no more of the body for the stall limit", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nfirst part", 10, std::nullopt,
            update_stall_limit + 1s },
        // A check's limit is shorter than the stall limit, and bounds the whole exchange.
        { "a time limit shorter than the stall limit", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nfirst part", 10, 15000ms, 15s },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        LoopbackServer server(test.answer, true);
        TestClock clock;
        auto transport = soup_update_transport("kilu-test", clock.clock());
        Received received;
        auto done = std::async(std::launch::async, [&] { return get(*transport, server.url("/p.gz"), received, test.time_limit); });
        server.first_request();
        received.wait_for_body(test.before_stall);
        // Nothing more comes; the transfer's watch sees the time pass on the transport's clock.
        clock.advance(test.then);
        EXPECT_EQ(message_of(done.get()), "The update server did not answer in time.");
        EXPECT_EQ(received.body.size(), test.before_stall);
    }
}

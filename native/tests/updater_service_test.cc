// The update service between the feed and the install, over a transport that answers from a
// table of addresses (the seam the program fills with its HTTP client).

#include "updater/feed.h"
#include "updater/updater.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>

using namespace kilu;
using namespace kilu::updater;

namespace {

struct Answer {
    unsigned status { 200 };
    std::optional<std::string> location;
    std::string body;
    // The body is handed over in pieces of this many bytes.
    std::size_t piece { 64 * 1024 };
    // The connection breaks after the body instead of ending cleanly.
    bool broken { false };
    // Runs once the head has been handed over, as something else the program does meanwhile.
    std::function<void()> after_head {};
};

class TableTransport final : public Transport {
public:
    explicit TableTransport(std::map<std::string, Answer>& table, std::vector<std::string>& asked)
        : m_table(table)
        , m_asked(asked)
    {
    }

    Result<void> get(std::string const& url, std::optional<std::chrono::milliseconds>,
        std::function<Result<void>(HttpHead const&)> const& on_head,
        std::function<Result<void>(std::span<std::uint8_t const>)> const& on_body) override
    {
        m_asked.push_back(url);
        auto found = m_table.find(url);
        if (found == m_table.end())
            return Error::from("The update server could not be reached: no such address.");
        auto const& answer = found->second;
        TRY(on_head(HttpHead { answer.status, answer.location }));
        if (answer.after_head)
            answer.after_head();
        // As the transport promises: a redirect's body is never read.
        if (is_redirect(answer.status))
            return {};
        auto const* bytes = reinterpret_cast<std::uint8_t const*>(answer.body.data());
        for (std::size_t at = 0; at < answer.body.size(); at += answer.piece)
            TRY(on_body({ bytes + at, std::min(answer.piece, answer.body.size() - at) }));
        if (answer.broken)
            return Error::from("The update server could not be reached: the connection was reset.");
        return {};
    }

private:
    std::map<std::string, Answer>& m_table;
    std::vector<std::string>& m_asked;
};

constexpr char const* endpoint = "http://127.0.0.1:3001/rezurod-updates";
constexpr char const* package_url = "http://127.0.0.1:3001/rezurod-updates/packages/p.gz";

// A signature file of the right shape whose key id and bytes belong to no real key.
std::string well_formed_signature()
{
    return "untrusted comment: signature\n"
           "RUQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n"
           "trusted comment: kilu-clients-desktop 0.1.7 linux-x86_64\n"
           "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==\n";
}

std::string offer(std::string const& version, std::uint64_t size, std::string const& url = package_url)
{
    return nlohmann::json {
        { "version", version },
        { "platform", "linux-x86_64" },
        { "url", url },
        { "size", size },
        { "signature", well_formed_signature() },
    }
        .dump();
}

class UpdaterService : public ::testing::Test {
protected:
    std::unique_ptr<Updater> make()
    {
        UpdaterConfig config;
        config.endpoint = endpoint;
        // A key of the right shape that signed nothing here.
        config.public_key = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgN0Q3NzFBNTQ1MTU1RkNFNwpSV1RuL0ZWUlZCcDNmWkJrL2drdHpUcFNhcFgwK2JTbUFxbUJaVm5GTmFJajFTNW9idzhjbmdyawo=\n";
        config.current_version = "0.1.6";
        config.platform = "linux-x86_64";
        config.environment = Environment::Development;
        return std::make_unique<Updater>(config, std::make_unique<TableTransport>(table, asked));
    }

    // Publishes `body` as the offered package of version 0.1.7 and answers the handle.
    std::uint64_t offered(Updater& updater, std::string const& body, std::uint64_t size)
    {
        table[feed_request_url(endpoint, "0.1.6", "linux-x86_64")] = Answer { 200, {}, offer("0.1.7", size) };
        table[package_url] = Answer { 200, {}, body };
        auto checked = updater.check(std::chrono::milliseconds(15000));
        EXPECT_FALSE(checked.is_error()) << (checked.is_error() ? checked.error().message : "");
        EXPECT_TRUE(checked.value().has_value());
        return checked.value()->rid;
    }

    std::map<std::string, Answer> table;
    std::vector<std::string> asked;
};

std::string message_of(Result<void> const& result) { return result.is_error() ? result.error().message : "<ok>"; }

}

TEST_F(UpdaterService, CheckAnswersNothingOrANewHandleThatCloseLetsGo)
{
    auto updater = make();
    auto feed = feed_request_url(endpoint, "0.1.6", "linux-x86_64");

    struct Case {
        char const* name;
        Answer answer;
        bool offered;
        char const* error;
    } const cases[] = {
        { "no content", { 204, {}, "" }, false, nullptr },
        { "the same version", { 200, {}, offer("0.1.6", 10) }, false, nullptr },
        { "a lower version", { 200, {}, offer("0.1.5", 10) }, false, nullptr },
        { "a newer version", { 200, {}, offer("0.1.10", 10) }, true, nullptr },
        { "an answer over 64 KiB", { 200, {}, std::string(max_feed_bytes + 1, ' '), 1000 }, false, feed_too_large },
        { "a server error", { 500, {}, "" }, false, "The update service answered with the unexpected status 500." },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        table[feed] = test.answer;
        auto checked = updater->check(std::chrono::milliseconds(15000));
        if (test.error) {
            ASSERT_TRUE(checked.is_error());
            EXPECT_EQ(checked.error().message, test.error);
            continue;
        }
        ASSERT_FALSE(checked.is_error()) << checked.error().message;
        EXPECT_EQ(checked.value().has_value(), test.offered);
        if (test.offered) {
            EXPECT_EQ(checked.value()->version, "0.1.10");
            EXPECT_EQ(updater->open_handles(), 1u);
            EXPECT_TRUE(updater->close(checked.value()->rid));
            EXPECT_FALSE(updater->close(checked.value()->rid));
        }
    }
    EXPECT_EQ(updater->open_handles(), 0u);
    EXPECT_EQ(asked.back(), feed);
}

TEST_F(UpdaterService, DownloadReportsStartedProgressThatAddsUpAndFinished)
{
    auto updater = make();
    std::string body(3 * 1024 * 1024 + 17, 'x');
    auto rid = offered(*updater, body, body.size());
    table[package_url].piece = 1024;

    std::vector<DownloadEvent> events;
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(message_of(updater->download(rid, [&](DownloadEvent event) { events.push_back(event); })), "<ok>");
    auto elapsed = std::chrono::steady_clock::now() - started;

    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, DownloadEvent::Kind::Started);
    EXPECT_EQ(events.front().length, body.size());
    EXPECT_EQ(events.back().kind, DownloadEvent::Kind::Finished);
    std::uint64_t sum = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, DownloadEvent::Kind::Progress);
        sum += events[i].length;
    }
    EXPECT_EQ(sum, body.size());
    // Three thousand pieces, yet at most one report for every tenth of a second, and the last.
    auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
    EXPECT_LE(events.size() - 2, static_cast<std::size_t>(tenths) + 1);
}

TEST_F(UpdaterService, ADownloadThatEndsShortOrRunsLongIsRefused)
{
    auto updater = make();
    auto rid = offered(*updater, std::string(512, 'x'), 1024);
    std::vector<DownloadEvent> events;
    auto record = [&](DownloadEvent event) { events.push_back(event); };
    EXPECT_EQ(message_of(updater->download(rid, record)), "The update download ended after 512 of 1024 bytes.");
    EXPECT_NE(events.back().kind, DownloadEvent::Kind::Finished);

    table[package_url].broken = true;
    EXPECT_EQ(message_of(updater->download(rid, record)), "The update download ended after 512 of 1024 bytes.");

    table[package_url] = Answer { 200, {}, std::string(1025, 'x') };
    EXPECT_EQ(message_of(updater->download(rid, record)), "The update download is larger than the 1024 bytes the feed announced.");

    // Nothing was kept from any of them.
    EXPECT_EQ(message_of(updater->install(rid)), "The update has not been downloaded yet.");
}

TEST_F(UpdaterService, RedirectsAreFollowedOnlyToAddressesAPackageMayComeFrom)
{
    auto updater = make();
    auto rid = offered(*updater, "", 4);
    auto const moved = std::string("http://127.0.0.1:3001/rezurod-updates/packages/moved.gz");
    table[moved] = Answer { 200, {}, "abcd" };

    struct Case {
        char const* name;
        std::string location;
        char const* error;
    } const cases[] = {
        { "to this machine", moved, nullptr },
        { "relative", "moved.gz", nullptr },
        { "to plain HTTP elsewhere", "http://downloads.example/p.gz", package_url_not_https },
        { "with a user name", "https://user@downloads.example/p.gz", package_url_credentials },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        table[package_url] = Answer { 302, test.location, "" };
        auto result = updater->download(rid, [](DownloadEvent) {});
        EXPECT_EQ(message_of(result), test.error ? test.error : "<ok>");
    }

    // A redirect that leads back to itself is given up after a few steps.
    table[package_url] = Answer { 302, std::string(package_url), "" };
    asked.clear();
    EXPECT_EQ(message_of(updater->download(rid, [](DownloadEvent) {})), "The update download was redirected too many times.");
    EXPECT_EQ(asked.size(), 6u);
}

TEST_F(UpdaterService, AHandleClosedDuringADownloadStopsBeforeItsNextRequest)
{
    auto updater = make();
    auto rid = offered(*updater, "", 4);
    auto const moved = std::string("http://127.0.0.1:3001/rezurod-updates/packages/moved.gz");
    table[moved] = Answer { 200, {}, "abcd" };
    // The window closes while the first address answers with a redirect.
    table[package_url] = Answer { 302, moved, "", 64 * 1024, false, [&] { updater->close(rid); } };
    asked.clear();
    EXPECT_EQ(message_of(updater->download(rid, [](DownloadEvent) {})), "The update was closed before its download finished.");
    EXPECT_EQ(asked, std::vector<std::string> { package_url });
}

TEST_F(UpdaterService, TheDownloadFetchesTheAddressAsTheCheckReadIt)
{
    // The feed's text is read once, by the program's own URL parser; what is fetched is that
    // reading written out again, never the text itself, which another parser might read as
    // another host (a backslash ends the host here; before an "@" elsewhere it may end a user
    // name).
    struct Case {
        char const* name;
        std::string written;
        std::string fetched;
    } const cases[] = {
        { "a backslash before an at sign", "http://127.0.0.1:3001\\@10.0.0.1/p.gz", "http://127.0.0.1:3001/@10.0.0.1/p.gz" },
        { "capitals, dot segments and a space", "HTTP://LOCALHOST:3001/a b/../p.gz", "http://localhost:3001/p.gz" },
        { "white space around and a tab inside", " http://127.0.0.1:3001/p\t.gz\n", "http://127.0.0.1:3001/p.gz" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        auto updater = make();
        table.clear();
        table[feed_request_url(endpoint, "0.1.6", "linux-x86_64")] = Answer { 200, {}, offer("0.1.7", 4, test.written) };
        table[test.fetched] = Answer { 200, {}, "abcd" };
        auto checked = updater->check(std::chrono::milliseconds(15000));
        ASSERT_FALSE(checked.is_error()) << checked.error().message;
        ASSERT_TRUE(checked.value().has_value());
        asked.clear();
        EXPECT_EQ(message_of(updater->download(checked.value()->rid, [](DownloadEvent) {})), "<ok>");
        EXPECT_EQ(asked, std::vector<std::string> { test.fetched });
    }
}

TEST_F(UpdaterService, AFailedInstallKeepsNothingAndAClosedHandleIsGone)
{
    auto updater = make();
    auto rid = offered(*updater, "abcd", 4);
    ASSERT_EQ(message_of(updater->download(rid, [](DownloadEvent) {})), "<ok>");
    // The signature belongs to no key this build knows.
    auto installed = updater->install(rid);
    ASSERT_TRUE(installed.is_error());
    EXPECT_NE(installed.error().message.find("signature"), std::string::npos) << installed.error().message;
    EXPECT_EQ(message_of(updater->install(rid)), "The update has not been downloaded yet.");

    ASSERT_TRUE(updater->close(rid));
    EXPECT_EQ(message_of(updater->download(rid, [](DownloadEvent) {})), "The update is no longer open. Check for updates again.");
    EXPECT_EQ(message_of(updater->install(rid)), "The update is no longer open. Check for updates again.");
}

#include "build_settings.h"
#include "links/external_url.h"
#include "links/links.h"
#include "links/pending_link.h"
#include "shell/commands.h"
#include "test_shell.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

using namespace kilu;
using platform::Json;

namespace {

links::WebHosts const hosts { "app.kilu.test", "clients.kilu.test" };

std::optional<std::string> route_of(std::string const& text)
{
    auto parsed = url::parse(text);
    if (!parsed) {
        ADD_FAILURE() << "does not parse: " << text;
        return std::nullopt;
    }
    return links::route(*parsed, hosts);
}

std::string repeated(char c, std::size_t count)
{
    return std::string(count, c);
}

// A shell with the pending link state and, unless asked otherwise, a main window.
struct LinkShell {
    LinkShell(bool with_window = true)
    {
        shell.mutable_state().manage(pending);
        if (with_window)
            shell.window = std::make_unique<test_support::CountingWindow>("main");
    }
    ~LinkShell() { shell.runtime().shut_down(); }

    std::optional<std::string> stored()
    {
        auto guard = pending->route.lock();
        return guard ? **guard : std::nullopt;
    }
    int presented() const { return shell.window ? shell.window->presented : 0; }

    std::vector<url::Url> parsed(std::vector<std::string> const& texts)
    {
        std::vector<url::Url> list;
        for (auto const& text : texts)
            list.push_back(*url::parse(text));
        return list;
    }

    std::shared_ptr<links::PendingLink> pending = std::make_shared<links::PendingLink>();
    test_support::TestShell shell;
};

}

TEST(LinksRoute, SignInReturnAndServiceWebLinks)
{
    struct Case {
        std::string link;
        std::optional<std::string> route;
    };
    auto const attempt128 = repeated('a', 127) + "Z";
    auto const path256 = "/j/" + repeated('x', 253);
    auto const query4096 = "code=" + repeated('7', 4091);
    std::vector<Case> const cases = {
        // The sign-in return.
        { "kilu-client://auth?attempt=abc", "/auth/return?attempt=abc" },
        { "kilu-client://auth/?attempt=abc", "/auth/return?attempt=abc" },
        { "kilu-client://auth?attempt=A-z_09", "/auth/return?attempt=A-z_09" },
        { "kilu-client://auth?attempt=" + attempt128, "/auth/return?attempt=" + attempt128 },
        { "kilu-client://auth?attempt=" + attempt128 + "b", std::nullopt },
        { "kilu-client://auth?attempt=", std::nullopt },
        { "kilu-client://auth?attempt", std::nullopt },
        { "kilu-client://auth", std::nullopt },
        { "kilu-client://auth?attempt=a.b", std::nullopt },
        // "+" decodes to a space, which is not an allowed byte.
        { "kilu-client://auth?attempt=a+b", std::nullopt },
        // Decoded before the test.
        { "kilu-client://auth?attempt=a%2Db", "/auth/return?attempt=a-b" },
        { "kilu-client://auth?attempt=a%20b", std::nullopt },
        { "kilu-client://auth?attempt=abc&next=x", std::nullopt },
        { "kilu-client://auth?attempt=abc&attempt=def", std::nullopt },
        { "kilu-client://auth?Attempt=abc", std::nullopt },
        { "kilu-client://other?attempt=abc", std::nullopt },
        { "kilu-client://AUTH?attempt=abc", std::nullopt },
        { "kilu-client://auth/x?attempt=abc", std::nullopt },
        { "kilu-client://auth:9?attempt=abc", std::nullopt },
        { "kilu-client://auth?attempt=abc#x", std::nullopt },
        { "kilu-client://auth?attempt=abc#", std::nullopt },
        { "kilu-client://me@auth?attempt=abc", std::nullopt },
        { "kilu-client:auth?attempt=abc", std::nullopt },
        // The service's web links.
        { "https://app.kilu.test/join?code=1", "/join?code=1" },
        { "https://clients.kilu.test/claim", "/claim" },
        { "https://APP.kilu.test/claim", "/claim" },
        { "https://app.kilu.test/j/abc", "/j/abc" },
        { "https://app.kilu.test/j/", "/j/" },
        { "https://app.kilu.test/join?", "/join?" },
        { "https://app.kilu.test:443/join", "/join" },
        { "https://app.kilu.test/claim/", std::nullopt },
        { "https://app.kilu.test/JOIN", std::nullopt },
        { "https://app.kilu.test/joins", std::nullopt },
        { "https://app.kilu.test/j", std::nullopt },
        { "https://app.kilu.test/j/a%20b", std::nullopt },
        { "https://app.kilu.test/j/a b", std::nullopt },
        { "https://app.kilu.test" + path256, path256 },
        { "https://app.kilu.test" + path256 + "y", std::nullopt },
        { "https://app.kilu.test/join?" + query4096, "/join?" + query4096 },
        { "https://app.kilu.test/join?" + query4096 + "7", std::nullopt },
        { "https://app.kilu.test:8443/join", std::nullopt },
        { "https://app.kilu.test/join#top", std::nullopt },
        { "https://dana@app.kilu.test/join", std::nullopt },
        { "https://:pw@app.kilu.test/join", std::nullopt },
        { "http://app.kilu.test/join", std::nullopt },
        { "https://kilu.test/join", std::nullopt },
        { "https://app.kilu.test.evil.test/join", std::nullopt },
        { "wss://app.kilu.test/join", std::nullopt },
        { "mailto:join@app.kilu.test", std::nullopt },
    };
    for (auto const& test : cases)
        EXPECT_EQ(route_of(test.link), test.route) << test.link;
}

TEST(LinksRoute, NavigationStaysOnTheAppOrigin)
{
    struct Case {
        char const* url;
        platform::NavigationDecision expected;
    };
    using enum platform::NavigationDecision;
    Case const cases[] = {
        { "kilu://localhost/index.html", Allow },
        { "kilu://localhost/b/1b9d6bcd-bbfd-4b2d-9b5d-ab8dfbbd4bed?tab=files#top", Allow },
        { "kilu://localhost", Allow },
        { "kilu://localhost:9/x", Allow },
        // The loopback spelling is not served by the shell, so any local process could answer it.
        { "http://kilu.localhost/home", Refuse },
        { "http://KILU.localhost/home", Refuse },
        { "http://kilu.localhost:8080/home", Refuse },
        { "kilu://localhost.example.com/", Refuse },
        { "kilu://LOCALHOST/", Refuse },
        { "kilu://user@localhost/", Refuse },
        { "kilu://user:secret@localhost/", Refuse },
        { "kilu://:secret@localhost/", Refuse },
        { "http://user@kilu.localhost/", Refuse },
        { "http://kilu.localhost.evil.test/", Refuse },
        { "https://kilu.localhost/", Refuse },
        { "https://example.com/", Refuse },
        { "kilu-ipc://localhost/client_store_read", Refuse },
        { "kilu:localhost/index.html", Refuse },
        { "about:blank", Refuse },
        { "", Refuse },
    };
    for (auto const& test : cases)
        EXPECT_EQ(links::local_navigation(test.url), test.expected) << test.url;
}

TEST(LinksIntake, LatestAcceptedLinkWinsAndEachAcceptedLinkBringsTheWindowForward)
{
    LinkShell links_shell;
    links::receive(links_shell.shell,
        links_shell.parsed({ "https://app.kilu.test/join?code=1", "https://example.com/join", "kilu-client://auth?attempt=abc" }), hosts);
    EXPECT_EQ(links_shell.stored(), "/auth/return?attempt=abc");
    EXPECT_EQ(links_shell.presented(), 2);

    // The page takes it once.
    auto taken = links::take_pending(links_shell.shell, "main");
    ASSERT_FALSE(taken.is_error());
    EXPECT_EQ(taken.value(), "/auth/return?attempt=abc");
    taken = links::take_pending(links_shell.shell, "main");
    ASSERT_FALSE(taken.is_error());
    EXPECT_EQ(taken.value(), std::nullopt);
}

TEST(LinksIntake, RejectedLinksNeitherStoreNorFocus)
{
    LinkShell links_shell;
    links::receive(links_shell.shell, links_shell.parsed({ "https://app.kilu.test/join?code=1" }), hosts);
    links::receive(links_shell.shell, links_shell.parsed({ "kilu-client://auth?attempt=a.b", "http://app.kilu.test/join" }), hosts);
    // The earlier route is still the one waiting; the window came forward once, for it.
    EXPECT_EQ(links_shell.stored(), "/join?code=1");
    EXPECT_EQ(links_shell.presented(), 1);
}

TEST(LinksIntake, WithoutAWindowTheRouteStillWaits)
{
    LinkShell links_shell(false);
    links::receive(links_shell.shell, links_shell.parsed({ "kilu-client://auth?attempt=abc" }), hosts);
    EXPECT_EQ(links_shell.stored(), "/auth/return?attempt=abc");
}

TEST(LinksIntake, PoisonedStateDropsTheRouteButStillFocuses)
{
    LinkShell links_shell;
    links_shell.pending->route.lock()->poison();
    links::receive(links_shell.shell, links_shell.parsed({ "kilu-client://auth?attempt=abc" }), hosts);
    EXPECT_EQ(links_shell.presented(), 1);
    auto taken = links::take_pending(links_shell.shell, "main");
    ASSERT_TRUE(taken.is_error());
    EXPECT_EQ(taken.error().message, "Link recovery is unavailable.");
}

TEST(LinksIntake, NotificationsThatAreNotAllValidUrlsAreIgnoredWhole)
{
    // The notification path uses the build's own web hosts.
    auto const join = "https://" + std::string(links::build_web_hosts().app) + "/join?code=9";
    struct Case {
        std::string payload;
        std::optional<std::string> stored;
    };
    std::vector<Case> const cases = {
        { Json::array({ join }).dump(), "/join?code=9" },
        { Json::array({ "https://example.com/", join }).dump(), "/join?code=9" },
        { Json::array({ join, "not a url" }).dump(), std::nullopt },
        { Json::array({ join, 7 }).dump(), std::nullopt },
        { Json::object({ { "url", join } }).dump(), std::nullopt },
        { Json(join).dump(), std::nullopt },
        { "[\"" + join + "\"", std::nullopt },
        { "", std::nullopt },
        { "[]", std::nullopt },
    };
    for (auto const& test : cases) {
        LinkShell links_shell;
        links::receive_notification(links_shell.shell, test.payload);
        EXPECT_EQ(links_shell.stored(), test.stored) << test.payload;
        EXPECT_EQ(links_shell.presented(), test.stored ? 1 : 0) << test.payload;
    }
}

TEST(LinksIntake, SecondLaunchBringsTheWindowForwardAndChangesNothingElse)
{
    LinkShell links_shell;
    links::receive(links_shell.shell, links_shell.parsed({ "https://app.kilu.test/j/abc" }), hosts);
    links::on_second_launch(links_shell.shell);
    EXPECT_EQ(links_shell.presented(), 2);
    EXPECT_EQ(links_shell.stored(), "/j/abc");
}

TEST(PendingLinkCommand, AnswersTheRouteOnceAndOnlyToTheMainWindow)
{
    LinkShell links_shell;
    links::receive(links_shell.shell, links_shell.parsed({ "https://app.kilu.test/claim" }), hosts);
    auto invoke = [&](std::string const& window) {
        auto responder = std::make_shared<test_support::RecordingResponder>();
        platform::Invocation invocation { "client_pending_link", Json::object(), window, responder };
        EXPECT_TRUE(shell::handle_command(links_shell.shell, invocation));
        return responder->wait();
    };
    auto from_other = invoke("settings");
    ASSERT_TRUE(from_other.is_error());
    EXPECT_EQ(from_other.error().message, "Rezurod requires its main window.");
    auto first = invoke("main");
    ASSERT_FALSE(first.is_error());
    EXPECT_EQ(first.value(), Json("/claim"));
    auto second = invoke("main");
    ASSERT_FALSE(second.is_error());
    EXPECT_EQ(second.value(), Json(nullptr));
}

namespace {

char const* const trusted[] = { "checkout.stripe.com", "accounts.google.com", "kilu.test" };

std::string describe(external_url::Classification const& result)
{
    if (auto const* refused = std::get_if<external_url::Refused>(&result))
        return "refused: " + refused->message;
    if (auto const* open = std::get_if<external_url::Trusted>(&result))
        return "trusted: " + open->address;
    auto const& ask = std::get<external_url::NeedsConfirmation>(result);
    return "ask " + ask.display_name + ": " + ask.address;
}

}

TEST(ExternalUrl, ClassifiesRefusedTrustedAndNeedsConfirmation)
{
    std::string const unsafe = "refused: Kilu refused an unsafe web address.";
    std::string const invalid = "refused: Kilu refused an invalid web address.";
    struct Case {
        char const* address;
        std::string expected;
    };
    Case const cases[] = {
        { "https://checkout.stripe.com/c/pay/cs_1#fid", "trusted: https://checkout.stripe.com/c/pay/cs_1#fid" },
        // Parsing lower-cases the host and drops the default port, and the serialisation is
        // what is handed on.
        { "https://CHECKOUT.Stripe.COM:443/c", "trusted: https://checkout.stripe.com/c" },
        { "  https://kilu.test  ", "trusted: https://kilu.test/" },
        { "https://pay.checkout.stripe.com/", "ask pay.checkout.stripe.com: https://pay.checkout.stripe.com/" },
        { "https://stripe.com/", "ask stripe.com: https://stripe.com/" },
        { "https://checkout.stripe.com.evil.test/", "ask checkout.stripe.com.evil.test: https://checkout.stripe.com.evil.test/" },
        { "https://checkout.stripe.com:8443/c", "ask checkout.stripe.com:8443: https://checkout.stripe.com:8443/c" },
        { "https://Example.COM/a?b#c", "ask example.com: https://example.com/a?b#c" },
        { "https://bücher.example/", "ask xn--bcher-kva.example: https://xn--bcher-kva.example/" },
        { "https://192.168.0.1/", "ask 192.168.0.1: https://192.168.0.1/" },
        { "https://[::1]:444/", "ask [::1]:444: https://[::1]:444/" },
        { "http://checkout.stripe.com/", unsafe },
        { "mailto:someone@example.com", unsafe },
        { "javascript:alert(1)", unsafe },
        { "file:///etc/passwd", unsafe },
        { "data:text/html,hi", unsafe },
        { "kilu-client://auth?attempt=abc", unsafe },
        { "https://dana@checkout.stripe.com/", unsafe },
        { "https://:secret@checkout.stripe.com/", unsafe },
        { "not a url", invalid },
        { "", invalid },
        { "https://", invalid },
        { "https://exa mple.com/", invalid },
        { "//checkout.stripe.com/", invalid },
    };
    for (auto const& test : cases)
        EXPECT_EQ(describe(external_url::classify(test.address, trusted)), test.expected) << test.address;
}

TEST(ExternalUrl, BuildListHasTwentyDistinctLowerCaseHosts)
{
    auto list = external_url::build_trusted_hosts();
    ASSERT_EQ(list.size(), 20u);
    std::set<std::string> distinct;
    for (auto const* host : list) {
        std::string text(host);
        distinct.insert(text);
        EXPECT_EQ(describe(external_url::classify("https://" + text + "/x")), "trusted: https://" + text + "/x");
    }
    EXPECT_EQ(distinct.size(), 20u);
}

TEST(ExternalUrl, ConfirmationAlertIsExact)
{
    auto alert = external_url::confirmation_alert("example.com:8443");
    EXPECT_EQ(alert.style, platform::AlertStyle::Warning);
    EXPECT_EQ(alert.message, "Open example.com:8443 in your browser?");
    EXPECT_EQ(alert.informative, "Kilu doesn't recognize this website. Open it only if you expected this link.");
    EXPECT_EQ(alert.buttons, (std::vector<std::string> { "Cancel", "Open" }));
}

namespace {

struct Opened {
    Result<bool> answer = Error::from("<no answer>");
    std::vector<platform::Alert> alerts;
    std::vector<std::string> browser;
};

// Runs the open flow through the command bridge, the way the page calls it.
Opened open_through_bridge(std::string const& address, std::optional<std::size_t> alert_answer, bool browser_works = true,
    std::string const& window = "main", bool off_main_thread = false)
{
    test_support::TestShell shell;
    shell.mutable_state().manage(std::make_shared<links::PendingLink>());
    shell.alert_answer = alert_answer;
    shell.browser_works = browser_works;
    if (off_main_thread)
        shell.main_thread_exists = false;
    auto responder = std::make_shared<test_support::RecordingResponder>();
    platform::Invocation invocation { "client_open_url", Json { { "url", address } }, window, responder };
    EXPECT_TRUE(shell::handle_command(shell, invocation));
    auto answer = responder->wait();
    shell.runtime().shut_down();
    EXPECT_EQ(responder->count(), 1) << address;
    Opened opened;
    if (answer.is_error())
        opened.answer = Error::from(answer.error().message);
    else if (answer.value().is_boolean())
        opened.answer = answer.value().get<bool>();
    opened.alerts = shell.alerts;
    opened.browser = shell.opened;
    return opened;
}

}

TEST(ExternalUrl, OpenFlowAnswersTrueFalseOrTheMessage)
{
    auto const trusted_host = std::string(external_url::build_trusted_hosts()[5]);
    struct Case {
        std::string address;
        std::optional<std::size_t> alert_answer;
        bool browser_works;
        std::string window;
        bool off_main_thread;
        std::string expected;
        std::size_t alerts;
        std::vector<std::string> browser;
    };
    std::vector<Case> const cases = {
        // Trusted: no alert, straight to the browser with the serialisation.
        { "https://" + trusted_host + "/pay", std::nullopt, true, "main", false, "true", 0, { "https://" + trusted_host + "/pay" } },
        { "HTTPS://" + trusted_host + ":443/pay", std::nullopt, true, "main", false, "true", 0, { "https://" + trusted_host + "/pay" } },
        // Unknown site: the alert decides. "Open" is the second button.
        { "https://example.com/doc", 1, true, "main", false, "true", 1, { "https://example.com/doc" } },
        { "https://example.com/doc", 0, true, "main", false, "false", 1, {} },
        { "https://example.com/doc", std::nullopt, true, "main", false, "false", 1, {} },
        // Failures, each with its own message.
        { "https://example.com/doc", 1, false, "main", false, "Could not open your browser.", 1, {} },
        { "https://" + trusted_host + "/pay", std::nullopt, false, "main", false, "Could not open your browser.", 0, {} },
        { "https://example.com/doc", 1, true, "main", true, "Link confirmation requires the desktop main thread.", 0, {} },
        { "https://example.com/doc", 1, true, "settings", false, "Rezurod requires its main window.", 0, {} },
        { "http://example.com/doc", 1, true, "main", false, "Kilu refused an unsafe web address.", 0, {} },
        { "::", 1, true, "main", false, "Kilu refused an invalid web address.", 0, {} },
    };
    for (auto const& test : cases) {
        auto opened = open_through_bridge(test.address, test.alert_answer, test.browser_works, test.window, test.off_main_thread);
        std::string answer = opened.answer.is_error() ? opened.answer.error().message : (opened.answer.value() ? "true" : "false");
        EXPECT_EQ(answer, test.expected) << test.address;
        EXPECT_EQ(opened.alerts.size(), test.alerts) << test.address;
        EXPECT_EQ(opened.browser, test.browser) << test.address;
    }
    auto asked = open_through_bridge("https://Example.com:8443/doc", 0);
    ASSERT_EQ(asked.alerts.size(), 1u);
    EXPECT_EQ(asked.alerts[0].message, "Open example.com:8443 in your browser?");
}

TEST(ExternalUrl, InvoiceCheckoutOnTheBuildsProviderHostsOpensOnceConfirmed)
{
    // The web app validates an invoice's checkout address against these hosts before asking for
    // it to be opened; the policy must let it through (asking first, as for any site outside the
    // trusted list), and a "Cancel" must answer false so the page can say checkout was canceled.
    std::vector<std::string> const addresses = {
        "https://" + std::string(build_settings::invoice_checkout_hosts[0]) + "/i/acct_1/test_inv_1187?s=ap",
        "https://" + std::string(build_settings::invoice_checkout_hosts[1]) + "/portal/app/CommerceNetwork/view/scs-v1-1187",
    };
    for (auto const& address : addresses) {
        auto classified = external_url::classify(address);
        EXPECT_FALSE(std::holds_alternative<external_url::Refused>(classified)) << address;

        auto confirmed = open_through_bridge(address, 1);
        ASSERT_FALSE(confirmed.answer.is_error()) << address;
        EXPECT_TRUE(confirmed.answer.value()) << address;
        EXPECT_EQ(confirmed.browser, std::vector<std::string> { address });

        auto canceled = open_through_bridge(address, 0);
        ASSERT_FALSE(canceled.answer.is_error()) << address;
        EXPECT_FALSE(canceled.answer.value()) << address;
        EXPECT_TRUE(canceled.browser.empty()) << address;
    }
}

TEST(ExternalUrl, AnUnansweredConfirmationFailsInsteadOfHanging)
{
    // The main thread drops the request, as when the program ends before the alert runs: the
    // broken channel reads as a failed confirmation.
    test_support::TestShell shell;
    shell.drops_main_thread_work = true;

    std::promise<Result<bool>> answered;
    external_url::open(shell, "main", "https://example.com/", [&](Result<bool> answer) { answered.set_value(std::move(answer)); });
    auto future = answered.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto answer = future.get();
    ASSERT_TRUE(answer.is_error());
    EXPECT_EQ(answer.error().message, "Could not confirm this website.");
    EXPECT_TRUE(shell.opened.empty());
    shell.runtime().shut_down();
}

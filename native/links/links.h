#pragma once

// Links from outside the program (the return from a sign-in finished in the browser, the
// service's join and claim links) and the one rule for where the window itself may go.
//
// The native side never navigates the page: an accepted link becomes an in-app route that
// waits in `PendingLink` until the page asks for it with `client_pending_link`.

#include "base/result.h"
#include "platform/shell.h"
#include "url/url.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kilu::links {

// The two service web hosts whose /claim, /join and /j/... links open the program.
struct WebHosts {
    std::string app;
    std::string clients;
};

// The hosts this build was configured with.
WebHosts const& build_web_hosts();

inline constexpr std::size_t max_attempt_bytes = 128;
inline constexpr std::size_t max_web_path_bytes = 256;
inline constexpr std::size_t max_web_query_bytes = 4096;

inline constexpr char const* link_recovery_unavailable = "Link recovery is unavailable.";

// The in-app route of an accepted link, or nothing for every other URL.
std::optional<std::string> route(url::Url const& link, WebHosts const& hosts = build_web_hosts());

// Whether the main window may show `address`: only the application's own origin, in either of
// its two spellings, and never with user information.
platform::NavigationDecision local_navigation(std::string_view address);

// The link intake: routes each URL in order, keeps the last accepted route as the pending link
// and shows and focuses the main window once for each accepted one. Main thread.
void receive(platform::Shell& shell, std::vector<url::Url> const& links, WebHosts const& hosts = build_web_hosts());

// A deep-link notification: the payload must be a JSON array of strings that all parse as
// URLs, or the whole notification is ignored.
void receive_notification(platform::Shell& shell, std::string const& payload);

// A second launch of the program: its arguments are not read here (their URLs arrive as a
// deep-link notification); the running window is brought to the front.
void on_second_launch(platform::Shell& shell);

// The body of `client_pending_link`: takes the pending route, leaving none.
Result<std::optional<std::string>> take_pending(platform::Shell& shell, std::string const& window_label);

}

#include "links/links.h"

#include "build_settings.h"
#include "links/pending_link.h"
#include "platform/main_window.h"
#include "platform/origins.h"

#include <nlohmann/json.hpp>

namespace kilu::links {

namespace {

bool is_attempt_byte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::optional<std::string> sign_in_return_route(url::Url const& link)
{
    if (!link.host || link.host->serialized != "auth")
        return std::nullopt;
    auto path = link.pathname();
    if (!path.empty() && path != "/")
        return std::nullopt;
    auto pairs = url::parse_form_urlencoded(link.query.value_or(""));
    if (pairs.size() != 1 || pairs[0].first != "attempt")
        return std::nullopt;
    auto const& attempt = pairs[0].second;
    if (attempt.empty() || attempt.size() > max_attempt_bytes)
        return std::nullopt;
    for (char c : attempt) {
        if (!is_attempt_byte(c))
            return std::nullopt;
    }
    return "/auth/return?attempt=" + attempt;
}

std::optional<std::string> web_route(url::Url const& link, WebHosts const& hosts)
{
    if (!link.host || (link.host->serialized != hosts.app && link.host->serialized != hosts.clients))
        return std::nullopt;
    auto path = link.pathname();
    if (path != "/claim" && path != "/join" && !(path.size() >= 3 && path.compare(0, 3, "/j/") == 0))
        return std::nullopt;
    if (path.find('%') != std::string::npos || path.find('\\') != std::string::npos || path.size() > max_web_path_bytes)
        return std::nullopt;
    if (link.query && link.query->size() > max_web_query_bytes)
        return std::nullopt;
    if (link.query)
        return path + "?" + *link.query;
    return path;
}

void show_main_window(platform::Shell& shell)
{
    if (auto* window = shell.find_window(platform::main_window_label))
        window->present();
}

}

WebHosts const& build_web_hosts()
{
    static WebHosts const hosts { build_settings::app_web_host, build_settings::clients_web_host };
    return hosts;
}

std::optional<std::string> route(url::Url const& link, WebHosts const& hosts)
{
    if (link.has_credentials() || link.port || link.fragment)
        return std::nullopt;
    if (link.scheme == "kilu-client")
        return sign_in_return_route(link);
    if (link.scheme == "https")
        return web_route(link, hosts);
    return std::nullopt;
}

platform::NavigationDecision local_navigation(std::string_view address)
{
    using platform::NavigationDecision;
    auto parsed = url::parse(address);
    if (!parsed || parsed->has_credentials() || !parsed->host)
        return NavigationDecision::Refuse;
    // Only the custom scheme is the app origin here. Its loopback HTTP spelling is not served
    // by this shell: nothing in the program answers on it, so whatever local process listens on
    // that name and any port would fill the main window, with the desktop scripts and the
    // window interface added to its page. It stays refused until the shell serves it itself.
    auto const& host = parsed->host->serialized;
    if (parsed->scheme == platform::asset_scheme && host == "localhost")
        return NavigationDecision::Allow;
    return NavigationDecision::Refuse;
}

void receive(platform::Shell& shell, std::vector<url::Url> const& links, WebHosts const& hosts)
{
    auto pending = shell.state().find<PendingLink>();
    for (auto const& link : links) {
        auto accepted = route(link, hosts);
        if (!accepted)
            continue;
        // The route is stored whole, and the lock let go, before the window is asked to come
        // forward: the page may poll as soon as it has focus.
        if (pending) {
            if (auto stored = pending->route.lock())
                **stored = std::move(*accepted);
        }
        show_main_window(shell);
    }
}

void receive_notification(platform::Shell& shell, std::string const& payload)
{
    auto list = nlohmann::json::parse(payload, nullptr, false);
    if (!list.is_array())
        return;
    std::vector<url::Url> links;
    for (auto const& item : list) {
        if (!item.is_string())
            return;
        auto parsed = url::parse(item.get_ref<std::string const&>());
        if (!parsed)
            return;
        links.push_back(std::move(*parsed));
    }
    receive(shell, links);
}

void on_second_launch(platform::Shell& shell)
{
    show_main_window(shell);
}

Result<std::optional<std::string>> take_pending(platform::Shell& shell, std::string const& window_label)
{
    TRY(platform::require_main_window(window_label));
    auto pending = shell.state().find<PendingLink>();
    if (!pending)
        return Error::from(link_recovery_unavailable);
    auto stored = pending->route.lock();
    if (!stored)
        return Error::from(link_recovery_unavailable);
    return std::exchange(**stored, std::nullopt);
}

}

/*
 * Sorts a web address into refused, trusted or needing consent, and hands it to the user's browser
 * when the outcome permits. `open` checks the calling window, classifies the address and answers
 * the first two cases before it returns. The third case puts an alert on the main thread, and its
 * answer comes back through a callback. What reaches the browser is the parser's serialisation of
 * the record that was judged, not the caller's text.
 */
#include "links/external_url.h"

#include "build_settings.h"
#include "platform/main_thread.h"
#include "platform/main_window.h"
#include "url/url.h"

namespace kilu::external_url {

namespace {

// Position of "Open" in the button list of `confirmation_alert`, counted from 0. Reordering that
// list without changing this would turn "Cancel" into consent.
constexpr std::size_t open_button = 1;

std::string ascii_lower(std::string text)
{
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

Result<bool> open_in_browser(platform::Shell& shell, std::string const& address)
{
    if (shell.open_in_browser(address).is_error())
        return Error::from(browser_failed);
    return true;
}

}

std::span<char const* const> build_trusted_hosts()
{
    return build_settings::trusted_hosts;
}

Classification classify(std::string_view address, std::span<char const* const> trusted_hosts)
{
    auto parsed = url::parse(address);
    if (!parsed)
        return Refused { invalid_address };
    if (!parsed->host || parsed->host->serialized.empty())
        return Refused { unsafe_address };
    auto host = ascii_lower(parsed->host->serialized);
    if (parsed->scheme != "https" || parsed->has_credentials())
        return Refused { unsafe_address };
    // Comes before the trusted list, so a listed host with a port is still put to the user, shown
    // for example as "example.org:8443".
    if (parsed->port)
        return NeedsConfirmation { parsed->href(), host + ":" + std::to_string(*parsed->port) };
    // The match is on the whole host: a subdomain of a listed host does not match, nor does an
    // entry written with capitals, since `host` is lower-case by now.
    for (auto const* trusted : trusted_hosts) {
        if (host == trusted)
            return Trusted { parsed->href() };
    }
    return NeedsConfirmation { parsed->href(), host };
}

platform::Alert confirmation_alert(std::string const& display_name)
{
    return platform::Alert {
        platform::AlertStyle::Warning,
        "Open " + display_name + " in your browser?",
        informative_text,
        { "Cancel", "Open" },
    };
}

Result<bool> confirm(platform::Shell& shell, std::string const& display_name)
{
    if (!shell.on_main_thread())
        return Error::from(confirmation_off_main_thread);
    return shell.run_alert(confirmation_alert(display_name)) == open_button;
}

void open(platform::Shell& shell, std::string const& window_label, std::string const& address, std::function<void(Result<bool>)> done)
{
    if (auto caller = platform::require_main_window(window_label); caller.is_error())
        return done(caller.release_error());

    auto classification = classify(address);
    if (auto const* refused = std::get_if<Refused>(&classification))
        return done(Error::from(refused->message));
    if (auto const* trusted = std::get_if<Trusted>(&classification))
        return done(open_in_browser(shell, trusted->address));

    // The other two alternatives have returned, so this get cannot throw. The lambdas copy the
    // name and address, because `classification` ends with this call.
    auto const& ask = std::get<NeedsConfirmation>(classification);
    // An alert that never answered (the loop was ending) reads as a failed confirmation.
    platform::ask_main_thread(
        shell, [&shell, name = ask.display_name] { return confirm(shell, name); },
        [&shell, address = ask.address, done = std::move(done)](std::optional<Result<bool>> confirmed) {
            if (!confirmed)
                return done(Error::from(confirmation_failed));
            // A failed alert and a "Cancel" (false) pass through unchanged; only true goes on to
            // the browser.
            if (confirmed->is_error() || !confirmed->value())
                return done(std::move(*confirmed));
            done(open_in_browser(shell, address));
        });
}

}

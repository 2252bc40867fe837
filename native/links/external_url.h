#pragma once

// Outside web pages open in the user's own browser, never in the window. Addresses that are
// malformed or not plain HTTPS are refused; a short list of trusted hosts opens at once; any
// other site opens only after the user confirms it in a native alert that names the site.
// Nothing is remembered between calls.

#include "base/result.h"
#include "platform/shell.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace kilu::external_url {

struct Refused {
    std::string message;
};

struct Trusted {
    // The parsed URL's serialisation, not the caller's text.
    std::string address;
};

struct NeedsConfirmation {
    std::string address;
    // The lower-case host, with ":" and the port when the address names one.
    std::string display_name;
};

using Classification = std::variant<Refused, Trusted, NeedsConfirmation>;

inline constexpr char const* invalid_address = "Kilu refused an invalid web address.";
inline constexpr char const* unsafe_address = "Kilu refused an unsafe web address.";
inline constexpr char const* confirmation_off_main_thread = "Link confirmation requires the desktop main thread.";
inline constexpr char const* confirmation_failed = "Could not confirm this website.";
inline constexpr char const* browser_failed = "Could not open your browser.";
inline constexpr char const* informative_text = "Kilu doesn't recognize this website. Open it only if you expected this link.";

// The trusted hosts this build was configured with.
std::span<char const* const> build_trusted_hosts();

// Pure: parses and sorts one address.
Classification classify(std::string_view address, std::span<char const* const> trusted_hosts = build_trusted_hosts());

// The alert that asks before an unrecognised site opens.
platform::Alert confirmation_alert(std::string const& display_name);

// Runs the confirmation alert; true only when the user chose "Open". Main thread only.
Result<bool> confirm(platform::Shell& shell, std::string const& display_name);

// The body of `client_open_url`, shared with the new-window handler. Runs on a task of the
// async runtime; `done` receives the answer exactly once, possibly on another thread: true
// when the browser was handed the address, false when the user chose "Cancel", or a message.
// While the alert is open, the wait for it holds a blocking worker, not the calling task.
void open(platform::Shell& shell, std::string const& window_label, std::string const& address, std::function<void(Result<bool>)> done);

}

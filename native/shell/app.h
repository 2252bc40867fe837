#pragma once

#include "base/result.h"
#include "platform/shell.h"

namespace kilu::shell {

inline constexpr char const* product_name = "Kilu Rezurod";
inline constexpr char const* app_version = "0.1.6";
inline constexpr char const* app_description = "Kilu Rezurod desktop application";
inline constexpr char const* program_name = "kilu-clients-desktop";

// The embedded configuration: metadata, the one window entry, the content security policy,
// the permission set and the service settings.
platform::AppConfig app_config();

// Runs once on the main thread when the event loop is ready.
Result<void> set_up(platform::Shell& shell);

// The new-window handler: no window is ever created; the address goes through the same flow
// as `client_open_url` in the background, and its outcome is dropped.
void open_from_new_window(platform::Shell& shell, std::string const& address);

// Aborts the open original saves when the main window closes and reports the ones whose
// clean-up failed to the page, which still runs when the close was requested.
void on_window_closing(platform::Shell& shell);

// The program: builds the application and runs it until it exits.
int run(int argc, char** argv);

}

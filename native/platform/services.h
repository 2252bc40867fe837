#pragma once

// The commands that the window shell's own services offer to the page, with their
// permissions. The application decides which of them a window is granted; the shell refuses
// the rest before they run.

#include "platform/permissions.h"

#include <vector>

namespace kilu::platform {

namespace shell_command {
inline constexpr char const* event_listen = "event.listen";
inline constexpr char const* event_unlisten = "event.unlisten";
inline constexpr char const* resource_close = "resource.close";
inline constexpr char const* updater_check = "updater.check";
inline constexpr char const* updater_download = "updater.download";
inline constexpr char const* updater_install = "updater.install";
inline constexpr char const* updater_download_and_install = "updater.download_and_install";
inline constexpr char const* process_restart = "process.restart";
inline constexpr char const* process_exit = "process.exit";
inline constexpr char const* window_close = "window.close";
inline constexpr char const* window_minimize = "window.minimize";
inline constexpr char const* window_toggle_maximize = "window.toggle_maximize";
inline constexpr char const* window_is_maximized = "window.is_maximized";
inline constexpr char const* window_is_fullscreen = "window.is_fullscreen";
inline constexpr char const* window_set_fullscreen = "window.set_fullscreen";
inline constexpr char const* window_start_dragging = "window.start_dragging";
}

// The event a download of the updater reports its progress on: {rid, event, data}.
inline constexpr char const* updater_download_event = "updater:download";

// Every shell service command, each with permissions named "<service>:allow-<operation>"
// and "<service>:deny-<operation>" (underscores become hyphens).
std::vector<CommandPermission> const& shell_service_commands();

}

/*
 * Builds the table of shell service commands, deriving both permission identifiers from the
 * command name so that the three cannot drift apart.
 */
#include "platform/services.h"

#include <algorithm>

namespace kilu::platform {

// Splits at the first dot: "updater.download_and_install" yields
// "updater:allow-download-and-install" and the matching deny, while the command keeps its
// underscores.
static CommandPermission service_command(std::string const& command)
{
    auto dot = command.find('.');
    auto service = command.substr(0, dot);
    auto operation = command.substr(dot + 1);
    std::replace(operation.begin(), operation.end(), '_', '-');
    return { command, service + ":allow-" + operation, service + ":deny-" + operation };
}

std::vector<CommandPermission> const& shell_service_commands()
{
    using namespace shell_command;
    // Filled on the first call, which the language makes thread-safe; later calls return the same
    // list.
    static auto const commands = [] {
        std::vector<CommandPermission> list;
        for (auto const* name : { event_listen, event_unlisten, resource_close, updater_check, updater_download, updater_install,
                 updater_download_and_install, process_restart, process_exit, window_close, window_minimize, window_toggle_maximize,
                 window_is_maximized, window_is_fullscreen, window_set_fullscreen, window_start_dragging })
            list.push_back(service_command(name));
        return list;
    }();
    return commands;
}

}

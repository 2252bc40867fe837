#pragma once

// Which commands the page in each window may invoke. Every command the bridge knows has one
// allow and one deny permission; a window's grant lists permission identifiers. A command is
// admitted for a window only when the window holds its allow permission and not its deny
// permission; everything else, including every name the bridge does not know, is refused
// before any handler sees it.

#include "base/result.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kilu::platform {

struct CommandPermission {
    std::string command;
    std::string allow;
    std::string deny;
};

struct WindowGrant {
    std::string window_label;
    std::vector<std::string> permissions;
};

class PermissionSet {
public:
    // Fails when a grant names a permission that no command carries, so that a typo in the
    // grant cannot silently leave a command refused or admitted.
    static Result<PermissionSet> create(std::vector<CommandPermission> const& commands, std::vector<WindowGrant> const& grants);

    bool admits(std::string const& window_label, std::string const& command) const;

    // The commands admitted for a window, sorted by name.
    std::vector<std::string> admitted_commands(std::string const& window_label) const;

private:
    std::map<std::string, std::set<std::string>> m_admitted;
};

}

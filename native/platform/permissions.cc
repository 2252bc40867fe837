/*
 * Resolves permission identifiers to command names once, when the set is built, so that a later
 * check is only a lookup by window and then by command. Each grant is read through two maps from
 * identifier to command, and what it denies is taken away from what it allows. Both queries see
 * just that result, and a label without a grant gets no commands.
 */
#include "platform/permissions.h"

namespace kilu::platform {

Result<PermissionSet> PermissionSet::create(std::vector<CommandPermission> const& commands, std::vector<WindowGrant> const& grants)
{
    std::map<std::string, std::string> allowed_by;
    std::map<std::string, std::string> denied_by;
    for (auto const& command : commands) {
        // A repeated identifier makes emplace report false, so a later command cannot silently
        // take over an identifier that grants already use.
        if (!allowed_by.emplace(command.allow, command.command).second || !denied_by.emplace(command.deny, command.command).second)
            return Error::from("Permission for " + command.command + " is declared twice.");
    }

    PermissionSet set;
    for (auto const& grant : grants) {
        std::set<std::string> allowed;
        std::set<std::string> denied;
        for (auto const& permission : grant.permissions) {
            if (auto it = allowed_by.find(permission); it != allowed_by.end())
                allowed.insert(it->second);
            else if (auto it = denied_by.find(permission); it != denied_by.end())
                denied.insert(it->second);
            else
                return Error::from("Unknown permission " + permission + " granted to window " + grant.window_label + ".");
        }
        // The subtraction waits until the grant's whole list is sorted, so a deny wins wherever it
        // stands in the list.
        auto& admitted = set.m_admitted[grant.window_label];
        for (auto const& command : allowed) {
            if (!denied.contains(command))
                admitted.insert(command);
        }
    }
    return set;
}

bool PermissionSet::admits(std::string const& window_label, std::string const& command) const
{
    auto it = m_admitted.find(window_label);
    return it != m_admitted.end() && it->second.contains(command);
}

std::vector<std::string> PermissionSet::admitted_commands(std::string const& window_label) const
{
    auto it = m_admitted.find(window_label);
    if (it == m_admitted.end())
        return {};
    return { it->second.begin(), it->second.end() };
}

}

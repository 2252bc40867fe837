/*
 * Picks an asset's content security policy by its folder.
 */
#include "platform/shell.h"

namespace kilu::platform {

std::string const& asset_content_security_policy(AppConfig const& config, std::string_view asset_path)
{
    for (auto const& entry : config.folder_policies) {
        // The first match wins; requiring the slash keeps "docs" from covering "docs-old/a.html".
        if (!entry.folder.empty() && entry.folder.back() == '/' && asset_path.starts_with(entry.folder))
            return entry.content_security_policy;
    }
    return config.content_security_policy;
}

}

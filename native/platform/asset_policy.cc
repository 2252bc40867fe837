/*
 * Picks an asset's security policy and cross-origin reader by the configured folder its path lies
 * in.
 */
#include "platform/shell.h"

namespace kilu::platform {

namespace {

FolderPolicy const* folder_of(AppConfig const& config, std::string_view asset_path)
{
    // The first match wins, so a nested folder must be listed before its parent.
    for (auto const& entry : config.folder_policies) {
        // An entry without a closing slash is skipped, since "pdf" would also match "pdfs/a.js".
        if (!entry.folder.empty() && entry.folder.back() == '/' && asset_path.starts_with(entry.folder))
            return &entry;
    }
    return nullptr;
}

}

std::string const& asset_content_security_policy(AppConfig const& config, std::string_view asset_path)
{
    auto const* folder = folder_of(config, asset_path);
    return folder ? folder->content_security_policy : config.content_security_policy;
}

std::string_view asset_cross_origin_reader(AppConfig const& config, std::string_view asset_path)
{
    auto const* folder = folder_of(config, asset_path);
    // When this is empty, the asset handler adds no Access-Control-Allow-Origin header.
    return folder ? std::string_view(folder->cross_origin_reader) : std::string_view();
}

}

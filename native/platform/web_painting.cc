/*
 * Probes a folder for a GPU render node and turns that yes or no into environment defaults for the
 * web engine; neither function touches the environment itself.
 */
#include "platform/web_painting.h"

#include "platform/fd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>

namespace kilu::platform {

bool gpu_render_node_available(std::filesystem::path const& folder)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    // A folder that is missing or unreadable counts as having no render node.
    if (error)
        return false;
    for (auto const& entry : entries) {
        if (entry.path().filename().string().rfind("renderD", 0) != 0)
            continue;
        // O_NONBLOCK keeps the open from waiting on the device; the type is checked only
        // afterwards, on the open descriptor.
        Fd node(::open(entry.path().c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!node.valid())
            continue;
        struct stat status { };
        if (::fstat(node.get(), &status) == 0 && S_ISCHR(status.st_mode))
            return true;
    }
    return false;
}

std::vector<std::pair<std::string, std::string>> web_painting_defaults(bool gpu_render_node)
{
    std::vector<std::pair<std::string, std::string>> defaults { { "WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1" } };
    if (!gpu_render_node)
        defaults.emplace_back("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
    return defaults;
}

}

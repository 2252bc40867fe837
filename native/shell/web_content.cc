#include "shell/web_content.h"

#include "platform/origins.h"

#include <nlohmann/json.hpp>

namespace kilu::shell {

std::string content_security_policy(std::vector<std::string> const& connect_origins)
{
    std::string connect = "'self'";
    for (auto const& origin : connect_origins)
        connect += " " + origin;

    // style-src keeps 'unsafe-inline' and never gains a hash or nonce: the page inserts style
    // elements at run time, and a hash would switch 'unsafe-inline' off.
    std::pair<char const*, std::string> const directives[] = {
        { "default-src", "'self'" },
        { "worker-src", "'self'" },
        { "script-src", "'self'" },
        { "style-src", "'self' 'unsafe-inline'" },
        { "img-src", "'self' data: blob:" },
        { "font-src", "'self' data:" },
        { "media-src", "'self' blob:" },
        { "connect-src", connect },
        { "frame-src", "'self' blob:" },
        { "object-src", "'none'" },
        { "base-uri", "'self'" },
        { "form-action", "'none'" },
        { "frame-ancestors", "'none'" },
    };

    std::string policy;
    for (auto const& [name, sources] : directives) {
        if (!policy.empty())
            policy += "; ";
        policy += name;
        policy += " ";
        policy += sources;
    }
    return policy;
}

std::string reader_content_security_policy()
{
    // The reader is framed sandboxed, with an opaque origin, and the web view then matches
    // 'self' to nothing; the asset origin is named for the reader's own files.
    std::string const own = std::string("'self' ") + platform::asset_origin;
    return "default-src 'none'; script-src " + own + "; style-src " + own + "; worker-src 'self' blob:; connect-src " + own + "; font-src "
        + own + "; img-src 'self' data: blob:; base-uri 'none'; form-action 'none'; frame-ancestors 'self'";
}

std::string desktop_marker_script(std::string const& version, bool updates_enabled)
{
    // Properties described by a value alone are read-only, not enumerable and not
    // configurable, so page script can neither change nor delete them.
    return "Object.defineProperties(window, {"
           "__KILU_CLIENT_DESKTOP__: {value: true}, "
           "__KILU_CLIENT_DESKTOP_VERSION__: {value: "
        + nlohmann::json(version).dump(-1, ' ', true)
        + "}, "
          "__KILU_CLIENT_DESKTOP_UPDATES__: {value: "
        + (updates_enabled ? "true" : "false") + "}});";
}

std::string window_controls_script()
{
    return "window.__KILU_CLIENT_WINDOW_CONTROLS__ = true;";
}

}

// The embedded asset scheme: the application's pages and their files, served from the
// program itself under the asset origin.

#include "platform/assets.h"
#include "platform/gtk/gtk_shell.h"
#include "url/url.h"

namespace kilu::platform::gtk {

void GtkShell::handle_asset_request(WebKitURISchemeRequest* request)
{
    std::vector<std::pair<std::string, std::string>> headers = {
        { "Content-Security-Policy", m_config.content_security_policy },
        { "X-Content-Type-Options", "nosniff" },
        { "Cache-Control", "no-cache" },
    };

    auto address = url::parse(webkit_uri_scheme_request_get_uri(request));
    bool local = address && address->host && address->host->serialized == "localhost" && !address->has_credentials();
    std::string path = address ? address->pathname() : "";
    if (!local) {
        finish_request(request, 404, "text/plain; charset=utf-8", "Not found.", headers);
        return;
    }

    g_autofree char* decoded = g_uri_unescape_string(path.c_str(), nullptr);
    std::string name = decoded ? decoded : "";
    while (!name.empty() && name.front() == '/')
        name.erase(0, 1);
    if (name.empty())
        name = "index.html";

    auto const* asset = find_asset(name);
    // Paths of the application's routes have no file of their own: they get the host page.
    if (!asset && name.find('.', name.rfind('/') == std::string::npos ? 0 : name.rfind('/')) == std::string::npos)
        asset = find_asset("index.html");
    if (!asset) {
        finish_request(request, 404, "text/plain; charset=utf-8", "Not found.", headers);
        return;
    }
    // The policy follows the file actually served: an address that falls back to the host page
    // gets the application's policy whatever folder it names.
    headers.front().second = asset_content_security_policy(m_config, asset->path);
    if (auto reader = asset_cross_origin_reader(m_config, asset->path); !reader.empty())
        headers.emplace_back("Access-Control-Allow-Origin", std::string(reader));
    finish_request(
        request, 200, std::string(asset->mime_type).c_str(), std::string(reinterpret_cast<char const*>(asset->data), asset->size), headers);
}

}

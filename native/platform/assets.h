#pragma once

// The web assets compiled into the program. Paths have no leading slash ("index.html",
// "static/js/main-abc.js").

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kilu::platform {

struct EmbeddedAsset {
    std::string_view path;
    std::string_view mime_type;
    unsigned char const* data;
    std::size_t size;
};

EmbeddedAsset const* find_asset(std::string_view path);

}

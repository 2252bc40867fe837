#pragma once

#include "base/guarded.h"

#include <optional>
#include <string>

namespace kilu::links {

// The in-app route of the latest accepted deep link that the page has not taken yet. A newer
// link replaces an older one; there is no queue.
struct PendingLink {
    Guarded<std::optional<std::string>> route;
};

}

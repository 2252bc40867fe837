#pragma once

#include "base/guarded.h"

#include <variant>

namespace kilu::vault {

// Serialises every access to the secure client store within this process.
struct VaultLock {
    Guarded<std::monostate> mutex;
};

}

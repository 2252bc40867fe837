#pragma once

// The update service's HTTP client over libsoup: TLS verified against the system's
// certificates, redirects left to the caller, the synchronous API on the calling worker.

#include "updater/updater.h"

#include <memory>
#include <string>

namespace kilu::platform::gtk {

std::unique_ptr<updater::Transport> soup_update_transport(std::string user_agent);

}

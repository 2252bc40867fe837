#pragma once

// The update service's HTTP client over libsoup: TLS verified against the system's
// certificates, redirects left to the caller (a redirect's body is never read), bodies handed
// over exactly as they were sent (no content decoding), the synchronous API on the calling
// worker.

#include "updater/updater.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace kilu::platform::gtk {

// A transfer that receives nothing for this long (no head, no byte of its body) fails with
// "The update server did not answer in time.", as one past its time limit does.
inline constexpr std::chrono::seconds update_stall_limit { 30 };

// What the transfers' limits are measured on: the steady clock, or a test's own. Called from
// the transfer's thread and from the thread that watches it.
using TransportClock = std::function<std::chrono::steady_clock::time_point()>;

std::unique_ptr<updater::Transport> soup_update_transport(std::string user_agent, TransportClock clock = std::chrono::steady_clock::now);

}

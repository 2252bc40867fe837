#pragma once

// What the main window's web view is given besides the page itself: the content security
// policy sent with every embedded asset, and the two start-up scripts that tell the page it
// runs inside the desktop program.

#include <string>
#include <vector>

namespace kilu::shell {

// The policy's directives in their fixed order. `connect_origins` follow 'self' in
// `connect-src`: the invoke bridge's origins, then the service's API origin.
std::string content_security_policy(std::vector<std::string> const& connect_origins);

// Defines the three read-only desktop globals in one statement.
std::string desktop_marker_script(std::string const& version, bool updates_enabled);

// Tells the page to draw its own window controls.
std::string window_controls_script();

}

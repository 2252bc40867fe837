#pragma once

// What the main window's web view is given besides the page itself: the content security
// policies sent with the embedded assets, and the two start-up scripts that tell the page it
// runs inside the desktop program.

#include <string>
#include <vector>

namespace kilu::shell {

// The policy's directives in their fixed order. `connect_origins` follow 'self' in
// `connect-src`: the invoke bridge's origins, then the service's API origin.
std::string content_security_policy(std::vector<std::string> const& connect_origins);

// The folder of the PDF reader page, which the application's own page frames.
inline constexpr char const* reader_folder = "pdf-reader/";

// The policy sent with the reader's files: the reader page's own policy, which allows nothing but
// its own files (and the small worker it starts from a local address to run the PDF library's
// worker), and framing by the application's own origin only. The application's policy refuses
// every framer, so the reader could not be shown under it.
std::string reader_content_security_policy();

// Defines the three read-only desktop globals in one statement.
std::string desktop_marker_script(std::string const& version, bool updates_enabled);

// Tells the page to draw its own window controls.
std::string window_controls_script();

}

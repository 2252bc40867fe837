#pragma once

// The origins under which the window shell serves the embedded assets and answers the invoke
// bridge: the custom scheme with host "localhost". The bridge also has a loopback HTTP
// spelling, whose host is the scheme's name followed by ".localhost", named in the content
// security policy. The assets have none: this shell serves nothing over loopback HTTP, so
// navigation never accepts that spelling (see links::local_navigation).

namespace kilu::platform {

inline constexpr char const* asset_scheme = "kilu";
inline constexpr char const* asset_origin = "kilu://localhost";

inline constexpr char const* bridge_scheme = "kilu-ipc";
inline constexpr char const* bridge_origin = "kilu-ipc://localhost";
inline constexpr char const* bridge_loopback_origin = "http://kilu-ipc.localhost";

}

#pragma once

// The origins under which the window shell serves the embedded assets and answers the invoke
// bridge. Each has two spellings: the custom scheme with host "localhost", and a loopback
// HTTP form whose host is the scheme's name followed by ".localhost".

namespace kilu::platform {

inline constexpr char const* asset_scheme = "kilu";
inline constexpr char const* asset_origin = "kilu://localhost";
inline constexpr char const* asset_loopback_host = "kilu.localhost";
inline constexpr char const* asset_loopback_origin = "http://kilu.localhost";

inline constexpr char const* bridge_scheme = "kilu-ipc";
inline constexpr char const* bridge_origin = "kilu-ipc://localhost";
inline constexpr char const* bridge_loopback_origin = "http://kilu-ipc.localhost";

}

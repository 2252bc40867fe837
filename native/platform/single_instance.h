#pragma once

// One running copy per user. The first process holds an exclusive advisory lock on
// "<name>.lock" and listens on the local socket "<name>.sock" in a private per-user folder. A
// later process fails to take the lock, sends its launch arguments over the socket as one
// JSON array line, waits for the first process to acknowledge them, and ends.

#include "base/result.h"
#include "platform/fd.h"
#include "platform/runtime.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kilu::platform {

struct PrimaryInstance {
    Fd lock;
    Fd listener;
    std::filesystem::path socket_path;
};

struct ForwardedToPrimary { };

using InstanceRole = std::variant<PrimaryInstance, ForwardedToPrimary>;

// Folder for the lock and the socket: $XDG_RUNTIME_DIR when it is an absolute path, else a
// folder of the user's own under the temporary directory. Created with mode 0700 and refused
// when it belongs to someone else.
Result<std::filesystem::path> instance_directory();

// Becomes the primary instance, or hands `arguments` to the one already running.
Result<InstanceRole> claim_instance(std::filesystem::path const& directory, std::string const& name,
    std::vector<std::string> const& arguments, std::chrono::milliseconds connect_patience = std::chrono::seconds(5));

// The line a second launch sends for `arguments`, without its newline: a JSON array of
// strings. Arguments come from the command line as bytes and need not be UTF-8 (a file name
// may hold any byte), while JSON carries only UTF-8: each ill-formed sequence is sent as one
// U+FFFD, which is how the URL parser reads those bytes, so a link routes the same either way.
std::string second_launch_line(std::vector<std::string> const& arguments);

// The arguments in one line a second launch sent, without its newline: a JSON array of
// strings, or the refusal of anything else.
Result<std::vector<std::string>> second_launch_arguments(std::string_view line);

// What a second launch sent, once read and acknowledged, or why it was dropped.
using SecondLaunchReceiver = std::function<void(Result<std::vector<std::string>>)>;

// Accepts one waiting second launch on the primary's listener. Only the connection is taken
// here, and its owner checked: a peer may connect and then be slow to speak, so its arguments
// are read on a blocking worker of `runtime`, within `patience` for the whole message, and
// handed to `received` on that worker, once. Fails at once for a peer of another user. The
// listener stays open either way.
Result<void> accept_second_launch(
    Fd const& listener, AsyncRuntime& runtime, SecondLaunchReceiver received, std::chrono::milliseconds patience = std::chrono::seconds(2));

}

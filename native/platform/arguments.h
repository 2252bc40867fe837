#pragma once

// Argument extraction for commands that arrive over the bridge, shared by the application's
// own commands and the shell's services. Each answers the value or the bridge's own error
// naming the command and the argument.

#include "base/result.h"
#include "platform/shell.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kilu::platform {

Result<std::string> string_argument(std::string const& command, Json const& arguments, char const* name);
Result<std::uint64_t> u64_argument(std::string const& command, Json const& arguments, char const* name);
Result<bool> bool_argument(std::string const& command, Json const& arguments, char const* name);
Result<std::vector<std::uint8_t>> bytes_argument(std::string const& command, Json const& arguments, char const* name);

}

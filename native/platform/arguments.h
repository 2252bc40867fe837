#pragma once

// Argument extraction for commands that arrive over the bridge, shared by the application's
// own commands and the shell's services. Each answers the value or the bridge's own error
// naming the command and the argument.

#include "base/result.h"
#include "platform/shell.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kilu::platform {

// The argument object of one bridge request, from the request's address and body, or the
// bridge's refusal of them. Two forms: the JSON object as the body; or the JSON object as the
// single "arguments" pair of the address's query, with the body as its binary member "bytes".
Result<Json> request_arguments(std::string const& command, std::string_view address, std::vector<std::uint8_t> body);

Result<std::string> string_argument(std::string const& command, Json const& arguments, char const* name);
Result<std::uint64_t> u64_argument(std::string const& command, Json const& arguments, char const* name);
Result<bool> bool_argument(std::string const& command, Json const& arguments, char const* name);
Result<std::vector<std::uint8_t>> bytes_argument(std::string const& command, Json const& arguments, char const* name);
// The same, except that bytes which arrived as the raw body are moved out of `arguments` rather
// than copied, which leaves that member empty.
Result<std::vector<std::uint8_t>> take_bytes_argument(std::string const& command, Json& arguments, char const* name);

}

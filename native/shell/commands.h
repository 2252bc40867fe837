#pragma once

// The native end of the command bridge: the program's own commands, how their arguments are
// taken from the page's JSON object, where each one runs, and how its answer travels back.

#include "platform/main_window.h"
#include "platform/shell.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kilu::shell {

enum class Runs {
    AtOnce,
    AsyncTask,
};

struct OwnCommand {
    char const* name;
    char const* allow_permission;
    char const* deny_permission;
    Runs runs;
};

// The nine own commands, in the order of their permission identifiers.
std::vector<OwnCommand> const& own_commands();

// Permission entries of the own commands, for the shell's permission set.
std::vector<platform::CommandPermission> own_command_permissions();

// The permissions granted to the page in the main window.
std::vector<std::string> main_window_permissions();

inline constexpr char const* original_window_required = "Original saving requires the main desktop window.";

// Answer encoding.
platform::Json encode_answer(std::optional<std::string> const& value);
platform::Json encode_answer(bool value);
platform::Json encode_empty_answer();

// The command handler: answers false for a name that is not an own command (compared byte
// for byte), else extracts the arguments, runs or schedules the body and answers true.
bool handle_command(platform::Shell& shell, platform::Invocation& invocation);

}

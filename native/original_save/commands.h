#pragma once

// The bodies of the four original-save commands, and the destination dialog they open.

#include "base/result.h"
#include "platform/shell.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kilu::original_save {

inline constexpr char const* dialog_title = "Save original";
inline constexpr char const* dialog_message = "Choose a new filename. Kilu preserves existing files.";

// The label of the only window that may save, or "Original saving requires the main desktop
// window."
Result<std::string> original_owner(std::string const& window_label);

// Runs the save dialog for `name`: the chosen path, nothing when the user dismissed it, or a
// message. Main thread only.
Result<std::optional<std::string>> choose_destination(platform::Shell& shell, std::string const& name);

// `begin_original_save`: checks the request, reserves a session, asks for a destination on the
// main thread and waits for the answer on a blocking worker, with the registry unlocked while
// the dialog is open. `done` receives the session id, null (dismissed) or a message, once.
void begin(platform::Shell& shell, std::string const& window_label, std::string const& name, std::string const& sha256,
    std::uint64_t byte_length, std::function<void(Result<std::optional<std::string>>)> done);

Result<void> write(platform::Shell& shell, std::string const& window_label, std::string const& session_id, std::vector<std::uint8_t> chunk);
Result<std::string> finish(platform::Shell& shell, std::string const& window_label, std::string const& session_id);
Result<void> abort(platform::Shell& shell, std::string const& window_label, std::string const& session_id);

// Aborts every open save when the main window goes away and tells the page about clean-ups
// that failed.
void abort_all_and_report(platform::Shell& shell);

}

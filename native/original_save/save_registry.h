#pragma once

#include "base/guarded.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kilu::original_save {

// The open original saves of this process. It starts empty and without a recovery
// directory; saves are opened by the save commands.
class SaveRegistry {
public:
    std::optional<std::filesystem::path> const& recovery_dir() const { return m_recovery_dir; }

    // Aborts every open save and answers one message for each whose clean-up failed.
    std::vector<std::string> abort_all() { return {}; }

private:
    std::optional<std::filesystem::path> m_recovery_dir;
};

// Shared by the save commands, the set-up step and the window-destroyed handler.
struct OriginalSaves {
    std::shared_ptr<Guarded<SaveRegistry>> registry = std::make_shared<Guarded<SaveRegistry>>();
};

}

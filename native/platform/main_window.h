#pragma once

// The one window of the program, and the check that a command comes from it. It lives with
// the platform seam so that links and original saves, which sit below the shell, can check
// their caller without reaching up into it.

#include "base/result.h"

#include <string>

namespace kilu::platform {

inline constexpr char const* main_window_label = "main";
inline constexpr char const* main_window_required = "Rezurod requires its main window.";

inline Result<void> require_main_window(std::string const& window_label)
{
    if (window_label != main_window_label)
        return Error::from(main_window_required);
    return {};
}

}

#pragma once

// Bytes from the operating system's random source.

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <span>

namespace kilu {

// Fills `out` completely; false when the source fails.
inline bool fill_random(std::span<std::uint8_t> out)
{
    std::size_t filled = 0;
    while (filled < out.size()) {
        auto got = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

}

#include "updater/version.h"

#include <cstdint>
#include <limits>

namespace kilu::updater {

namespace {

std::optional<unsigned> parse_part(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    if (text.size() > 1 && text.front() == '0')
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked on every digit, so that a long run of digits cannot overflow the accumulator.
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    return static_cast<unsigned>(value);
}

}

std::optional<Version> parse_version(std::string_view text)
{
    auto first_dot = text.find('.');
    if (first_dot == std::string_view::npos)
        return std::nullopt;
    auto second_dot = text.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos)
        return std::nullopt;
    auto major = parse_part(text.substr(0, first_dot));
    auto minor = parse_part(text.substr(first_dot + 1, second_dot - first_dot - 1));
    // A third dot lands in the patch part, which then holds a non-digit and is refused.
    auto patch = parse_part(text.substr(second_dot + 1));
    if (!major || !minor || !patch)
        return std::nullopt;
    return Version { *major, *minor, *patch };
}

std::string to_string(Version const& version)
{
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
}

}

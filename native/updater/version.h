#pragma once

// Release versions of the desktop program: exactly three decimal numbers, "major.minor.patch".
// The update feed names the version it offers in this form, and the signature of a package
// names it again; both are read through `parse_version` so that they compare as numbers
// ("0.1.10" is newer than "0.1.9").
//
// Each part is one or more ASCII digits that fit in 32 bits. A leading zero is refused ("01.2.3"):
// every version then has a single spelling, so `to_string` gives back the text that was read,
// which is the text a signature's trusted comment must name.

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace kilu::updater {

struct Version {
    unsigned major { 0 };
    unsigned minor { 0 };
    unsigned patch { 0 };

    friend auto operator<=>(Version const&, Version const&) = default;
    friend bool operator==(Version const&, Version const&) = default;
};

// Answers nothing for anything but "x.y.z": no sign, no "v", no empty part, no pre-release or
// build suffix, no surrounding white space, no part past 4294967295, no leading zero.
std::optional<Version> parse_version(std::string_view text);

std::string to_string(Version const& version);

}

// The line a second launch sends to the running copy. Arguments that read must read the same
// after the second launch's own writer has spelled them, which is how they really arrive.
//
// The input's bytes are also handed to the writer as one argument, as a command line may hold
// any bytes: the line written must be one line, and read back as that one argument, unchanged
// when the bytes were plain ASCII, and otherwise in UTF-8 that the writer leaves as it is.

#include "fuzz/fuzz_check.h"
#include "platform/single_instance.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace kilu;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view line(reinterpret_cast<char const*>(data), size);

    std::vector<std::string> const raw { std::string(line) };
    auto const written = platform::second_launch_line(raw);
    // The line ends at its newline, so none may come from an argument.
    KILU_FUZZ_CHECK(written.find('\n') == std::string::npos);
    auto arrived = platform::second_launch_arguments(written);
    KILU_FUZZ_CHECK(!arrived.is_error());
    KILU_FUZZ_CHECK(arrived.value().size() == 1);
    if (std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        KILU_FUZZ_CHECK(arrived.value() == raw);
    } else {
        auto resent = platform::second_launch_arguments(platform::second_launch_line(arrived.value()));
        KILU_FUZZ_CHECK(!resent.is_error());
        KILU_FUZZ_CHECK(resent.value() == arrived.value());
    }

    auto arguments = platform::second_launch_arguments(line);
    if (arguments.is_error())
        return 0;
    auto again = platform::second_launch_arguments(platform::second_launch_line(arguments.value()));
    KILU_FUZZ_CHECK(!again.is_error());
    KILU_FUZZ_CHECK(again.value() == arguments.value());
    return 0;
}

// The line a second launch sends to the running copy. Arguments that read must read the same
// after the second launch's own writer has spelled them, which is how they really arrive.

#include "fuzz/fuzz_check.h"
#include "platform/single_instance.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace kilu;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view line(reinterpret_cast<char const*>(data), size);
    auto arguments = platform::second_launch_arguments(line);
    if (arguments.is_error())
        return 0;
    auto written = nlohmann::json(arguments.value()).dump();
    auto again = platform::second_launch_arguments(written);
    KILU_FUZZ_CHECK(!again.is_error());
    KILU_FUZZ_CHECK(again.value() == arguments.value());
    return 0;
}

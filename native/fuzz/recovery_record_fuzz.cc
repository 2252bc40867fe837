// Recovery records as the start-up scan reads them from the journal. A record that reads must
// be written back to text that reads as the same record, as `original_save::record` requires
// of every record before it keeps one.

#include "fuzz/fuzz_check.h"
#include "original_save/recovery.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace kilu;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto parsed = original_save::parse_record(text);
    if (!parsed)
        return 0;
    auto written = original_save::serialize_record(*parsed);
    KILU_FUZZ_CHECK(!written.empty());
    auto again = original_save::parse_record(written);
    KILU_FUZZ_CHECK(again.has_value());
    KILU_FUZZ_CHECK(*again == *parsed);
    return 0;
}

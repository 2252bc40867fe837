// A bridge request's arguments, from the request's address and body, and then every argument
// the program's commands take, each extracted as the type its command asks for.
//
// Input: the request's address, a NUL byte and then the body. Without a NUL byte the whole
// input is the body of a request to a plain command address.

#include "fuzz/fuzz_check.h"
#include "platform/arguments.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace kilu;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    std::string_view address = "kilu-ipc://localhost/fuzz_command";
    std::string_view body = text;
    if (auto separator = text.find('\0'); separator != std::string_view::npos) {
        address = text.substr(0, separator);
        body = text.substr(separator + 1);
    }
    std::string const command = "fuzz_command";
    auto arguments = platform::request_arguments(command, address, std::vector<std::uint8_t>(body.begin(), body.end()));
    if (arguments.is_error()) {
        KILU_FUZZ_CHECK(!arguments.error().message.empty());
        return 0;
    }
    auto const& object = arguments.value();
    KILU_FUZZ_CHECK(object.is_object());

    for (char const* name : { "key", "value", "url", "name", "sha256", "sessionId", "event" }) {
        auto value = platform::string_argument(command, object, name);
        KILU_FUZZ_CHECK(value.is_error() == !(object.contains(name) && object[name].is_string()));
    }
    for (char const* name : { "byteLength", "eventId", "rid" }) {
        auto value = platform::u64_argument(command, object, name);
        if (!value.is_error())
            KILU_FUZZ_CHECK(object[name].get<std::uint64_t>() == value.value());
    }
    for (char const* name : { "enabled", "focus" }) {
        auto value = platform::bool_argument(command, object, name);
        if (!value.is_error())
            KILU_FUZZ_CHECK(object[name].get<bool>() == value.value());
    }
    if (auto bytes = platform::bytes_argument(command, object, "bytes"); !bytes.is_error()) {
        auto const& value = object["bytes"];
        KILU_FUZZ_CHECK(bytes.value().size() == (value.is_binary() ? value.get_binary().size() : value.size()));
    }
    return 0;
}

#include "platform/arguments.h"

#include "url/url.h"

namespace kilu::platform {

static Error argument_error(std::string const& command, char const* name, char const* expected)
{
    return Error::from("Command " + command + " needs the argument " + name + " as " + expected + ".");
}

static Json const* member(Json const& arguments, char const* name)
{
    if (!arguments.is_object())
        return nullptr;
    auto it = arguments.find(name);
    return it == arguments.end() ? nullptr : &*it;
}

Result<std::string> string_argument(std::string const& command, Json const& arguments, char const* name)
{
    auto const* value = member(arguments, name);
    if (!value || !value->is_string())
        return argument_error(command, name, "a string");
    return value->get<std::string>();
}

Result<std::uint64_t> u64_argument(std::string const& command, Json const& arguments, char const* name)
{
    // Only whole, non-negative numbers written without a fraction or exponent: that is how the
    // page's JSON writer spells every safe integer.
    auto const* value = member(arguments, name);
    if (value && value->is_number_unsigned())
        return value->get<std::uint64_t>();
    return argument_error(command, name, "an unsigned 64-bit integer");
}

Result<bool> bool_argument(std::string const& command, Json const& arguments, char const* name)
{
    auto const* value = member(arguments, name);
    if (!value || !value->is_boolean())
        return argument_error(command, name, "a boolean");
    return value->get<bool>();
}

Result<std::vector<std::uint8_t>> bytes_argument(std::string const& command, Json const& arguments, char const* name)
{
    auto const* value = member(arguments, name);
    // Bytes sent as the raw body of the request arrive as a binary value, which JSON text can
    // never produce; they need no check of their own.
    if (value && value->is_binary())
        return std::vector<std::uint8_t>(value->get_binary().begin(), value->get_binary().end());
    if (!value || !value->is_array())
        return argument_error(command, name, "an array of integers from 0 to 255");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value->size());
    for (auto const& element : *value) {
        if (!element.is_number_unsigned() || element.get<std::uint64_t>() > 255)
            return argument_error(command, name, "an array of integers from 0 to 255");
        bytes.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>()));
    }
    return bytes;
}

Result<std::vector<std::uint8_t>> take_bytes_argument(std::string const& command, Json& arguments, char const* name)
{
    if (arguments.is_object()) {
        auto it = arguments.find(name);
        if (it != arguments.end() && it->is_binary())
            return std::vector<std::uint8_t>(std::move(static_cast<std::vector<std::uint8_t>&>(it->get_binary())));
    }
    return bytes_argument(command, arguments, name);
}

Result<Json> request_arguments(std::string const& command, std::string_view address, std::vector<std::uint8_t> body)
{
    // Two forms: the JSON argument object as the body; or, for bytes, the argument object in
    // the query ("?arguments=<JSON>") and the bytes themselves as the body, which then arrive
    // as the binary member "bytes" without ever becoming JSON text.
    Json arguments;
    auto parsed = url::parse(address);
    if (parsed && parsed->query) {
        auto pairs = url::parse_form_urlencoded(*parsed->query);
        if (pairs.size() != 1 || pairs[0].first != "arguments")
            return Error::from("Command " + command + " received a query that is not its arguments.");
        arguments = Json::parse(pairs[0].second, nullptr, false);
        if (!arguments.is_object())
            return Error::from("Command " + command + " received arguments that are not a JSON object.");
        if (arguments.contains("bytes"))
            return Error::from("Command " + command + " received its bytes twice.");
        arguments["bytes"] = Json::binary(std::move(body));
    } else {
        arguments = body.empty() ? Json::object() : Json::parse(body.begin(), body.end(), nullptr, false);
        if (!arguments.is_object())
            return Error::from("Command " + command + " received arguments that are not a JSON object.");
    }
    return arguments;
}

}

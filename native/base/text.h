#pragma once

// Small helpers for plain ASCII text.

#include <string_view>

namespace kilu {

// Space, tab, line feed, carriage return, form feed and vertical tab, as C's isspace() in the
// "C" locale, without depending on the locale.
inline bool is_white_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

inline std::string_view trim_white_space(std::string_view text)
{
    while (!text.empty() && is_white_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_white_space(text.back()))
        text.remove_suffix(1);
    return text;
}

}

#pragma once

// A failure is a value: either the result of an operation or one user-facing sentence
// describing why it did not happen. Nothing in the native program throws across a module
// boundary, and nothing ever throws across the command bridge.

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kilu {

struct Error {
    std::string message;

    static Error from(std::string message) { return Error { std::move(message) }; }
};

template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error)
        : m_state(std::in_place_index<1>, std::move(error))
    {
    }

    bool is_error() const { return m_state.index() == 1; }
    explicit operator bool() const { return !is_error(); }

    T& value()
    {
        assert(!is_error());
        return std::get<0>(m_state);
    }
    T const& value() const
    {
        assert(!is_error());
        return std::get<0>(m_state);
    }
    T release_value() { return std::move(value()); }

    Error const& error() const
    {
        assert(is_error());
        return std::get<1>(m_state);
    }
    Error release_error() { return std::move(std::get<1>(m_state)); }

private:
    std::variant<T, Error> m_state;
};

template<>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error)
        : m_error(std::move(error))
    {
    }

    bool is_error() const { return m_error.has_value(); }
    explicit operator bool() const { return !is_error(); }
    void value() const { assert(!is_error()); }
    void release_value() const { assert(!is_error()); }
    Error const& error() const
    {
        assert(is_error());
        return *m_error;
    }
    Error release_error() { return std::move(*m_error); }

private:
    std::optional<Error> m_error;
};

}

// Evaluates an expression yielding a Result; returns its error from the enclosing function,
// or yields its value. Uses a GNU statement expression, as g++ and clang both support.
#define TRY(expression)                       \
    ({                                        \
        auto&& _kilu_try = (expression);      \
        if (_kilu_try.is_error())             \
            return _kilu_try.release_error(); \
        _kilu_try.release_value();            \
    })

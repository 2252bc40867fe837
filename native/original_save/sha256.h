#pragma once

// A running SHA-256 over bytes that arrive in pieces.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kilu::original_save {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(Sha256 const&) = delete;
    Sha256& operator=(Sha256 const&) = delete;

    void update(std::span<std::uint8_t const> bytes);
    // The lower-case hex digest of everything so far; the running state is left as it was.
    std::string hex_digest() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}

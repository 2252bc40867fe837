#include "original_save/sha256.h"

#include "base/hex.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace kilu::original_save {

struct Sha256::State {
    EVP_MD_CTX* context { EVP_MD_CTX_new() };
    ~State() { EVP_MD_CTX_free(context); }
};

// The digest is a fixed algorithm on memory the program owns; the only ways these calls fail
// are allocation failure and a broken library, where going on would risk a wrong digest.
static void require(int ok)
{
    if (ok != 1)
        std::abort();
}

Sha256::Sha256()
    : m_state(std::make_unique<State>())
{
    if (!m_state->context)
        std::abort();
    require(EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr));
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<std::uint8_t const> bytes)
{
    if (!bytes.empty())
        require(EVP_DigestUpdate(m_state->context, bytes.data(), bytes.size()));
}

std::string Sha256::hex_digest() const
{
    auto* copy = EVP_MD_CTX_new();
    if (!copy)
        std::abort();
    require(EVP_MD_CTX_copy_ex(copy, m_state->context));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    require(EVP_DigestFinal_ex(copy, digest, &length));
    EVP_MD_CTX_free(copy);
    return hex(std::span<std::uint8_t const>(digest, length));
}

}

#pragma once

// Wiping secrets (store plaintext, keys and their text form) out of memory once they are no
// longer needed. An ordinary clear of memory about to be freed may be dropped by the compiler;
// OPENSSL_cleanse never is.

#include <openssl/crypto.h>

namespace kilu {

// Overwrites every byte a string or vector holds, its spare capacity included, and leaves it
// empty. The buffer keeps its allocation, so nothing is freed unwiped.
template<typename Buffer>
void wipe(Buffer& buffer)
{
    // Growing to the capacity never reallocates, and makes the spare bytes part of the buffer.
    buffer.resize(buffer.capacity());
    OPENSSL_cleanse(buffer.data(), buffer.size() * sizeof(*buffer.data()));
    buffer.clear();
}

}

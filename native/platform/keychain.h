#pragma once

// The system's secret store: one password per (service, account) entry. The store key of
// the client store lives here. On Linux this is the Secret Service (libsecret); tests pass a
// fake at this seam.

#include "base/result.h"

#include <memory>
#include <string>
#include <variant>

namespace kilu::platform {

// The keychain holds no entry for the service and account.
struct NoSuchItem { };

// A password, the report that none is stored, or any other failure (locked, refused,
// unreachable), which callers never mistake for a missing item.
using PasswordRead = std::variant<std::string, NoSuchItem, Error>;

class KeychainEntry {
public:
    virtual ~KeychainEntry() = default;
    virtual PasswordRead read_password() = 0;
    // Creates the entry or replaces its password.
    virtual Result<void> write_password(std::string const& password) = 0;
};

class Keychain {
public:
    virtual ~Keychain() = default;
    virtual Result<std::unique_ptr<KeychainEntry>> open_entry(std::string const& service, std::string const& account) = 0;
};

// The platform's keychain. Blocking; call it from a blocking worker, never the main thread.
std::unique_ptr<Keychain> system_keychain();

}

#pragma once

// An in-memory keychain for tests of the store key: entries by (service, account), and
// switches for a keychain that cannot be opened, read or written.

#include "platform/keychain.h"

#include <map>
#include <mutex>
#include <optional>

namespace kilu::test_support {

class FakeKeychain final : public platform::Keychain {
public:
    struct Entry final : platform::KeychainEntry {
        FakeKeychain& keychain;
        std::pair<std::string, std::string> id;

        Entry(FakeKeychain& owner, std::pair<std::string, std::string> name)
            : keychain(owner)
            , id(std::move(name))
        {
        }

        platform::PasswordRead read_password() override
        {
            std::lock_guard lock(keychain.mutex);
            ++keychain.reads;
            if (keychain.refuse_reads)
                return Error::from("the user refused access");
            auto it = keychain.passwords.find(id);
            if (it == keychain.passwords.end())
                return platform::NoSuchItem {};
            return it->second;
        }

        Result<void> write_password(std::string const& password) override
        {
            std::lock_guard lock(keychain.mutex);
            ++keychain.writes;
            if (keychain.refuse_writes)
                return Error::from("the keychain is read-only");
            keychain.passwords[id] = password;
            return {};
        }
    };

    Result<std::unique_ptr<platform::KeychainEntry>> open_entry(std::string const& service, std::string const& account) override
    {
        if (refuse_open)
            return Error::from("no keychain");
        return std::unique_ptr<platform::KeychainEntry>(std::make_unique<Entry>(*this, std::make_pair(service, account)));
    }

    std::optional<std::string> password(std::string const& service, std::string const& account)
    {
        std::lock_guard lock(mutex);
        auto it = passwords.find({ service, account });
        if (it == passwords.end())
            return std::nullopt;
        return it->second;
    }

    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, std::string> passwords;
    bool refuse_open { false };
    bool refuse_reads { false };
    bool refuse_writes { false };
    int reads { 0 };
    int writes { 0 };
};

}

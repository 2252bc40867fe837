#pragma once

// An in-memory keychain for tests of the store key: entries by (service, account), and
// switches for a keychain that cannot be opened, read or written, that is slow to answer, or
// that answers only once the test releases it (as a locked keyring waits for the user).

#include "platform/keychain.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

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
            std::unique_lock lock(keychain.mutex);
            ++keychain.reads;
            ++keychain.waiting_reads;
            keychain.changed.notify_all();
            keychain.changed.wait(lock, [this] { return !keychain.holding_reads; });
            --keychain.waiting_reads;
            if (keychain.read_delay.count() > 0) {
                lock.unlock();
                std::this_thread::sleep_for(keychain.read_delay);
                lock.lock();
            }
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

    // Reads wait from now on until `release_reads`.
    void hold_reads()
    {
        std::lock_guard lock(mutex);
        holding_reads = true;
    }

    void release_reads()
    {
        {
            std::lock_guard lock(mutex);
            holding_reads = false;
        }
        changed.notify_all();
    }

    // Waits until `count` reads are waiting for the release; false if they are not within
    // ten seconds, so that a test fails instead of hanging.
    bool wait_for_waiting_reads(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_reads >= count; });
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
    std::condition_variable changed;
    bool holding_reads { false };
    int waiting_reads { 0 };
    // Every read takes at least this long, as a keyring reached over a bus does.
    std::chrono::milliseconds read_delay { 0 };
    std::map<std::pair<std::string, std::string>, std::string> passwords;
    bool refuse_open { false };
    bool refuse_reads { false };
    bool refuse_writes { false };
    int reads { 0 };
    int writes { 0 };
};

}

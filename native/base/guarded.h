#pragma once

// A value behind a mutex that remembers when a holder failed while holding it.
//
// A holder "fails" either by leaving its scope through an exception or by calling
// `poison()` explicitly when it gives up half way through a change. Once poisoned, the value
// may be inconsistent, so every later `lock()` reports that instead of handing it out: a
// poisoned lock is never repaired for the life of the process, and each user decides what to
// answer then.

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace kilu {

template<typename T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value)
        : m_value(std::move(value))
    {
    }
    Guarded(Guarded const&) = delete;
    Guarded& operator=(Guarded const&) = delete;

    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr))
            , m_lock(std::move(other.m_lock))
            , m_exceptions(other.m_exceptions)
        {
        }
        Guard(Guard const&) = delete;
        Guard& operator=(Guard const&) = delete;
        Guard& operator=(Guard&&) = delete;

        ~Guard()
        {
            if (m_owner && std::uncaught_exceptions() > m_exceptions)
                m_owner->m_poisoned = true;
        }

        T& operator*() { return m_owner->m_value; }
        T* operator->() { return &m_owner->m_value; }

        // Marks the value as left in an unknown state by this holder.
        void poison() { m_owner->m_poisoned = true; }

    private:
        friend class Guarded;
        Guard(Guarded& owner, std::unique_lock<std::mutex> lock)
            : m_owner(&owner)
            , m_lock(std::move(lock))
            , m_exceptions(std::uncaught_exceptions())
        {
        }

        Guarded* m_owner;
        std::unique_lock<std::mutex> m_lock;
        int m_exceptions;
    };

    // Waits for the mutex; answers nothing when an earlier holder poisoned it.
    std::optional<Guard> lock()
    {
        std::unique_lock lock(m_mutex);
        if (m_poisoned)
            return std::nullopt;
        return Guard(*this, std::move(lock));
    }

    bool is_poisoned()
    {
        std::lock_guard lock(m_mutex);
        return m_poisoned;
    }

private:
    std::mutex m_mutex;
    bool m_poisoned { false };
    T m_value {};
};

}

#include "original_save/slice_digest.h"

#include "original_save/files.h"

#include <system_error>

namespace kilu::original_save {

SliceDigest::SliceDigest(platform::Fd const& file)
    : m_file(file)
{
    try {
        m_thread = std::thread([this] { run(); });
    } catch (std::system_error const&) {
        // Every slice is then taken on the caller's thread: slower, never different.
    }
}

SliceDigest::~SliceDigest()
{
    stop();
}

void SliceDigest::take(Slice const& slice)
{
    // Write-back first, so that the disk works while the processor hashes.
    start_write_back(m_file, slice.offset, slice.bytes.size());
    m_digest.update(slice.bytes);
}

void SliceDigest::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
        if (m_stopping)
            return;
        auto slice = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_busy = true;
        m_changed.notify_all();
        lock.unlock();
        take(slice);
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

void SliceDigest::add(std::uint64_t offset, std::vector<std::uint8_t> slice)
{
    if (!m_thread.joinable()) {
        take(Slice { offset, std::move(slice) });
        return;
    }
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_waiting.size() < max_waiting; });
    m_waiting.push_back(Slice { offset, std::move(slice) });
    m_changed.notify_all();
}

std::string SliceDigest::hex_digest()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return (m_waiting.empty() || m_stopping) && !m_busy; });
    // After `stop` the digest lacks the slices that were dropped; no caller asks then.
    return m_digest.hex_digest();
}

void SliceDigest::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_waiting.clear();
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

}

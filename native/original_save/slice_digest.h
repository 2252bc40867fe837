#pragma once

// The running SHA-256 of a save's slices, worked out on a thread of its own. A slice is written
// to the staging file on the caller's thread, so a write that fails is answered at once, and is
// then handed over here, so that its digest is computed while the bridge brings the next slice.
// The same thread asks the kernel to start writing each slice's range back to the disk, so that
// the flush before placement finds little left to do.
//
// The digest covers the slices as they were received, in the order they were added; it says
// nothing about the file, which placement reads back on its own after the flush.

#include "original_save/sha256.h"
#include "platform/fd.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kilu::original_save {

class SliceDigest {
public:
    // The slices waiting for the thread at most; one more waits in `add`. Four mebibytes keep
    // the thread busy through a slow moment without holding much of a save in memory.
    static constexpr std::size_t max_waiting = 4;

    // `file` is the staging file the slices were written to; it must stay open until `stop`.
    explicit SliceDigest(platform::Fd const& file);
    SliceDigest(SliceDigest const&) = delete;
    SliceDigest& operator=(SliceDigest const&) = delete;
    ~SliceDigest();

    // Hands over a slice that was just written at `offset` of the file. Waits while
    // `max_waiting` slices are waiting already.
    void add(std::uint64_t offset, std::vector<std::uint8_t> slice);
    // Waits until every slice added so far is in the digest; answers it in lower-case hex.
    std::string hex_digest();
    // Drops the slices still waiting and ends the thread. Safe to repeat.
    void stop();

private:
    struct Slice {
        std::uint64_t offset;
        std::vector<std::uint8_t> bytes;
    };

    void take(Slice const& slice);
    void run();

    platform::Fd const& m_file;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Slice> m_waiting;
    // Whether the thread is inside `take` with a slice it has already removed from the queue.
    bool m_busy { false };
    bool m_stopping { false };
    Sha256 m_digest;
    // Without a thread (the system refused one), `add` does the work itself.
    std::thread m_thread;
};

}

#pragma once

// The open original saves of this process. The page announces a file's name, length and
// SHA-256, the user picks a destination, the bytes arrive in chunks of at most 1 MiB into a
// staging file beside the destination, and only a file whose length and digest match, both as
// received and as read back from disk, appears under the chosen name. Every staged save is
// covered by a recovery record.
//
// Every operation runs with the registry's mutex held (see `OriginalSaves`), except the save
// dialog, which runs on the main thread while the mutex is free.

#include "base/guarded.h"
#include "original_save/placement.h"
#include "original_save/recovery.h"
#include "original_save/slice_digest.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kilu::original_save {

using Clock = std::chrono::steady_clock;
// The registry's clock; tests pass their own.
using Now = std::function<Clock::time_point()>;

inline constexpr std::chrono::seconds idle_limit { 119 };

// A save whose destination was chosen: the staging file, its record and the running checks.
struct StagedSave {
    StagedSave(Staging staging, Recovery recovery, std::uint64_t expected_length, std::string expected_digest);
    StagedSave(StagedSave const&) = delete;
    StagedSave& operator=(StagedSave const&) = delete;
    // A save dropped before it was cleaned up makes one more attempt, whatever its outcome.
    ~StagedSave();

    // Removes the staging file and the record; answers the clean-up failure message.
    Result<void> clean_up();

    Staging staging;
    Recovery recovery;
    std::uint64_t expected_length;
    // Lower-case hex.
    std::string expected_digest;
    std::uint64_t written { 0 };
    bool cleaned { false };
    // The digest of the chunks as received. Declared after the staging file, so that its
    // thread has ended before the file closes.
    SliceDigest running { staging.file };
};

struct Slot {
    // The label of the window that opened the session.
    std::string owner;
    // Absent while the save dialog is open.
    std::unique_ptr<StagedSave> staged;
    Clock::time_point touched;
};

class SaveRegistry {
public:
    explicit SaveRegistry(Now now = Clock::now);

    // The start-up scan of the recovery journal. Sets `blocked` from its outcome, and the
    // record directory when the scan could run.
    Result<std::vector<std::string>> configure(std::filesystem::path const& journal_directory);

    Result<std::string> reserve(std::string const& owner);
    Result<void> start(std::string const& owner, std::string const& id, std::filesystem::path const& chosen_path, std::string const& digest,
        std::uint64_t length);
    // Writes the chunk to the staging file before it answers; the chunk's digest follows on the
    // save's own thread.
    Result<void> write(std::string const& owner, std::string const& id, std::vector<std::uint8_t> chunk);
    Result<std::string> finish(std::string const& owner, std::string const& id);
    // Answers a message when the clean-up failed or the session belongs to another window.
    std::optional<std::string> abort(std::string const& owner, std::string const& id);
    std::vector<std::string> abort_all();
    std::vector<std::string> expire(Clock::time_point now);
    Result<Slot> take_owned(std::string const& owner, std::string const& id);

    std::vector<std::string> const& blocked() const { return m_blocked; }
    std::optional<std::filesystem::path> const& recovery_dir() const { return m_recovery_dir; }
    std::size_t open_sessions() const { return m_slots.size(); }

private:
    Now m_now;
    std::vector<std::string> m_blocked;
    std::optional<std::filesystem::path> m_recovery_dir;
    std::map<std::string, Slot> m_slots;
};

// Shared by the save commands, the set-up step and the window-destroyed handler.
struct OriginalSaves {
    std::shared_ptr<Guarded<SaveRegistry>> registry = std::make_shared<Guarded<SaveRegistry>>();
};

inline constexpr char const* saving_unavailable = "Original saving is unavailable.";

}

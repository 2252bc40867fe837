#pragma once

// The recovery journal of original saves. Before a save accepts any byte, a small record that
// describes its staging file is written, flushed and kept in a private folder of the program;
// the staging file and the record are removed together when the save ends. A record that
// outlives its writer (the program died) is found at the next start: what it describes is
// removed, or the start is refused when that cannot be done safely.
//
// The staging file is only ever removed when it is provably the file the record describes, in
// the directory the record describes, and the record only after the staging file is gone.

#include "base/result.h"
#include "original_save/files.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kilu::original_save {

inline constexpr char const* recovery_folder_name = "original-save-recovery-v1";
inline constexpr std::size_t max_journal_entries = 128;
inline constexpr std::size_t max_record_bytes = 16384;

struct RecoveryRecord {
    std::uint8_t version { 1 };
    // Canonical path of the directory that holds the staging file.
    std::string parent;
    std::uint64_t parent_device { 0 };
    std::uint64_t parent_inode { 0 };
    // The staging file's name, ".kilu-original-" + 32 hex digits + ".part".
    std::string temporary;
    std::uint64_t file_device { 0 };
    std::uint64_t file_inode { 0 };
    std::uint32_t writer_pid { 0 };

    bool operator==(RecoveryRecord const&) const = default;
};

// One compact JSON object, members in the order of the struct.
std::string serialize_record(RecoveryRecord const& record);
// Strict reading: every member present once with its JSON type and range, nothing else.
std::optional<RecoveryRecord> parse_record(std::string_view text);

struct Recovery {
    std::filesystem::path record_path;
    RecoveryRecord record;
    // The record file's own identity, so that only that file is ever removed.
    std::uint64_t record_device { 0 };
    std::uint64_t record_inode { 0 };
};

// "Partial cleanup could not complete. Recovery record retained at <path>."
std::string cleanup_failure_message(std::filesystem::path const& record_path);

// Writes and flushes the record of a new staging file. Any failure leaves no record behind.
Result<Recovery> record(std::filesystem::path const& journal_directory, std::filesystem::path const& staging_directory_path,
    Fd const& staging_directory, std::string const& staging_name, Fd const& staging_file);

// Whether `directory` and the staging name in it are still the ones the record describes.
Result<void> verify_partial(Recovery const& recovery, Fd const& directory);

// Removes the staging file (when it is there and is the one described) and then the record.
Result<void> cleanup_in(Recovery const& recovery, Fd const& directory);

// The start-up scan of the journal directory: creates and protects it, and cleans up after every
// record whose writer has died. Answers the clean-up failure messages (usually none), or the
// error that stopped the scan.
Result<std::vector<std::string>> scan_journal(std::filesystem::path const& journal_directory);

}

#pragma once

// Everything of an original save that touches the user's file system: the checks of the page's
// request, the directory the user chose, the staging file beside the destination, and the final
// verification and placement that make the file appear under the chosen name without ever
// replacing anything.
//
// An existing file is never opened for writing, truncated or replaced: the only names made in
// the chosen directory are the exclusive creation of the staging name and a hard link to it,
// which fails when the final name exists.

#include "base/result.h"
#include "original_save/files.h"
#include "original_save/recovery.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace kilu::original_save {

inline constexpr std::uint64_t max_original_bytes = 104'857'600;
inline constexpr std::size_t max_chunk_bytes = 1'048'576;
inline constexpr std::size_t max_name_characters = 255;
inline constexpr std::size_t max_name_bytes = 1020;

inline constexpr char const* destination_exists = "ORIGINAL_SAVE_DESTINATION_EXISTS";
inline constexpr char const* staging_prefix = ".kilu-original-";
inline constexpr char const* staging_suffix = ".part";

// The page's request: a suggested name, the announced SHA-256 and length.
Result<void> validate_request(std::string const& name, std::string const& sha256, std::uint64_t byte_length);

Result<Fd> open_directory(std::filesystem::path const& path);
Result<FileStatus> stat_at(Fd const& directory, std::string const& name);

// A staging file created beside the destination, with the handles the session keeps.
struct Staging {
    // The chosen directory, canonical.
    std::filesystem::path directory_path;
    Fd directory;
    std::string final_name;
    std::string staging_name;
    Fd file;
};

// Opens the chosen path's directory, refuses an existing destination and creates the staging
// file exclusively in it.
Result<Staging> stage(std::filesystem::path const& chosen_path);

// Flushes the staging file, re-reads and re-hashes it from disk, checks that the directory is
// still the chosen one and that the record still describes the file, then links it under the
// final name. Answers the saved file's path. The staging name is left for the clean-up.
Result<std::string> place(Staging const& staging, Recovery const& recovery, std::uint64_t written, std::string const& expected_digest);

}

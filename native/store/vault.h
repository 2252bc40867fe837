#pragma once

// The client store on disk and the transaction around it.
//
// The store directory holds rezurod.lock (the cross-process lock, never removed),
// rezurod.sealed (the whole map, sealed) and, only while a change is being written or after a
// crash in the middle of one, rezurod.pending. A change is written to rezurod.pending, flushed,
// renamed over rezurod.sealed and the directory flushed, so a crash at any point leaves either
// the old or the new complete file in force; a leftover rezurod.pending is never read and is
// removed by the next change.

#include "base/result.h"
#include "platform/shell.h"
#include "store/workspace_cache.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kilu::vault {

inline constexpr char const* lock_file = "rezurod.lock";
inline constexpr char const* sealed_file = "rezurod.sealed";
inline constexpr char const* pending_file = "rezurod.pending";
inline constexpr char const* keychain_account = "vhndnlp-ssvir-dur-l6";

inline constexpr std::size_t max_plaintext_bytes = 16 * 1024 * 1024;
inline constexpr std::uintmax_t max_ordinary_file_bytes = 16 * 1024 * 1024 + 1024;

inline constexpr char const* storage_unavailable = "Secure client storage is unavailable. Reopen Kilu Rezurod and try again.";
inline constexpr char const* storage_full = "Client storage is full. Send or remove saved drafts first.";
inline constexpr char const* storage_busy = "Client storage is busy. Try again.";
inline constexpr char const* vault_busy = "Secure client storage is busy.";
inline constexpr char const* keychain_unavailable = workspace_cache::keychain_unavailable;
inline constexpr char const* data_dir_unavailable = "Client storage is unavailable.";
inline constexpr char const* invalid_key = "Invalid client storage key.";

// Keys and values, ordered by the bytes of the keys.
using Map = std::map<std::string, std::string>;

struct OperationResult {
    std::optional<std::string> value;
    bool changed { false };
};
using Operation = std::function<OperationResult(Map&)>;

Operation read_operation(std::string key);
Operation write_operation(std::string key, std::string value);
// Counts as a change even when the key is absent, so the file is rewritten either way.
Operation remove_operation(std::string key);

// 12 to 512 bytes, beginning "kilu.client." or "kilu.clientKey.", no control characters.
bool valid_key(std::string_view key);

// A path that does not exist, or a regular file below the size limit, examined without
// following links.
Result<void> ordinary(std::filesystem::path const& path);

// The map as the sealed file's plaintext: compact JSON, members in key byte order, non-ASCII
// written as UTF-8.
Result<std::string> serialise(Map const& map);
// Any JSON object whose members are all strings; for a repeated key the last one wins.
std::optional<Map> parse(std::string_view text);

// The map in a sealed file's bytes, as read from disk: opened in place and parsed, and the
// bytes wiped afterwards. Any fault in the bytes, the seal or the plaintext is the same refusal.
Result<Map> open_sealed(workspace_cache::StoreKey const& key, std::span<std::uint8_t> file);

Result<Map> read_store(std::filesystem::path const& directory, workspace_cache::StoreKey const& key);
Result<void> replace_store(std::filesystem::path const& directory, workspace_cache::StoreKey const& key, Map const& map);

// One transaction on the store directory: the lock file, read, operation, write back when
// changed. Fails at once when another process holds the lock.
Result<std::optional<std::string>> access(
    std::filesystem::path const& directory, workspace_cache::StoreKey const& key, Operation const& operation);

// The whole transaction of the program: the in-process store lock, the key from the
// keychain, the application data directory, then `access`. Blocking; run it on a blocking
// worker.
Result<std::optional<std::string>> with_vault(platform::Shell& shell, Operation const& operation);

using Answered = std::function<void(Result<std::optional<std::string>>)>;

// The body shared by the three store commands: checks the key, then runs `with_vault` on a
// blocking worker, which hands the outcome to `done`. Returns at once, so that the async task
// calling it is free again while the transaction waits for the keychain or the store lock.
// `done` is called once, on the calling thread for an invalid key and on the worker
// otherwise; a worker dropped unrun because the runtime is shutting down drops it uncalled.
void store(platform::Shell& shell, std::string const& key, Operation operation, Answered done);

}

#include "store/vault.h"

#include "platform/fd.h"
#include "store/vault_lock.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kilu::vault {

namespace fs = std::filesystem;
using platform::Fd;

Operation read_operation(std::string key)
{
    return [key = std::move(key)](Map& map) -> OperationResult {
        auto it = map.find(key);
        if (it == map.end())
            return { std::nullopt, false };
        return { it->second, false };
    };
}

Operation write_operation(std::string key, std::string value)
{
    return [key = std::move(key), value = std::move(value)](Map& map) -> OperationResult {
        map.insert_or_assign(key, value);
        return { std::nullopt, true };
    };
}

Operation remove_operation(std::string key)
{
    return [key = std::move(key)](Map& map) -> OperationResult {
        map.erase(key);
        return { std::nullopt, true };
    };
}

bool valid_key(std::string_view key)
{
    if (key.size() < 12 || key.size() > 512)
        return false;
    if (!key.starts_with("kilu.client.") && !key.starts_with("kilu.clientKey."))
        return false;
    if (!workspace_cache::is_valid_utf8(key))
        return false;
    auto const* bytes = reinterpret_cast<unsigned char const*>(key.data());
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (bytes[i] < 0x20 || bytes[i] == 0x7F)
            return false;
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
        if (bytes[i] == 0xC2 && i + 1 < key.size() && bytes[i + 1] >= 0x80 && bytes[i + 1] <= 0x9F)
            return false;
    }
    return true;
}

static Result<void> ordinary_at(int directory, char const* name)
{
    struct stat info { };
    if (::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return {};
        return Error::from(storage_unavailable);
    }
    if (!S_ISREG(info.st_mode) || static_cast<std::uintmax_t>(info.st_size) >= max_ordinary_file_bytes + 1)
        return Error::from(storage_unavailable);
    return {};
}

Result<void> ordinary(fs::path const& path)
{
    return ordinary_at(AT_FDCWD, path.c_str());
}

Result<std::string> serialise(Map const& map)
{
    try {
        // nlohmann's object keeps its members in std::less order: the byte order of the keys.
        nlohmann::json object = nlohmann::json::object();
        for (auto const& [key, value] : map)
            object[key] = value;
        return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (...) {
        return Error::from(storage_unavailable);
    }
}

std::optional<Map> parse(std::string_view text)
{
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    Map map;
    for (auto const& [key, value] : parsed.items()) {
        if (!value.is_string())
            return std::nullopt;
        map.insert_or_assign(key, value.get<std::string>());
    }
    return map;
}

static Result<Fd> open_directory(fs::path const& directory)
{
    Fd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return Error::from(storage_unavailable);
    return fd;
}

static Result<Map> read_store_at(int directory, workspace_cache::StoreKey const& key)
{
    TRY(ordinary_at(directory, sealed_file));
    // Opened without following links and checked again through the open file, so a file
    // swapped for a link after the check above is not read either.
    Fd file(::openat(directory, sealed_file, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) {
        if (errno == ENOENT)
            return Map {};
        return Error::from(storage_unavailable);
    }
    struct stat info { };
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uintmax_t>(info.st_size) > max_ordinary_file_bytes)
        return Error::from(storage_unavailable);

    workspace_cache::Bytes bytes(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(std::min<std::size_t>(bytes.size() + 4096, max_ordinary_file_bytes + 1));
        auto got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return Error::from(storage_unavailable);
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
        if (filled > max_ordinary_file_bytes)
            return Error::from(storage_unavailable);
    }
    bytes.resize(filled);

    auto text = workspace_cache::open(key, workspace_cache::label_bytes(), bytes);
    if (!text)
        return Error::from(storage_unavailable);
    auto map = parse(*text);
    if (!map)
        return Error::from(storage_unavailable);
    return std::move(*map);
}

static Result<void> write_all(int fd, std::span<std::uint8_t const> bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        auto count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return Error::from(storage_unavailable);
        }
        written += static_cast<std::size_t>(count);
    }
    return {};
}

static Result<void> replace_store_at(int directory, workspace_cache::StoreKey const& key, Map const& map)
{
    auto text = TRY(serialise(map));
    if (text.size() > max_plaintext_bytes)
        return Error::from(storage_full);
    auto sealed = TRY(workspace_cache::seal(key, workspace_cache::label_bytes(), text));

    TRY(ordinary_at(directory, pending_file));
    if (::unlinkat(directory, pending_file, 0) != 0 && errno != ENOENT)
        return Error::from(storage_unavailable);

    auto fail = [directory]() -> Error {
        ::unlinkat(directory, pending_file, 0);
        return Error::from(storage_unavailable);
    };
    Fd pending(::openat(directory, pending_file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!pending.valid())
        return fail();
    if (write_all(pending.get(), sealed).is_error() || ::fsync(pending.get()) != 0)
        return fail();
    if (::close(pending.release()) != 0)
        return fail();
    if (::renameat(directory, pending_file, directory, sealed_file) != 0)
        return fail();
    // The new file is in place; only the directory flush makes the rename itself durable.
    if (::fsync(directory) != 0)
        return Error::from(storage_unavailable);
    return {};
}

Result<Map> read_store(fs::path const& directory, workspace_cache::StoreKey const& key)
{
    auto fd = TRY(open_directory(directory));
    return read_store_at(fd.get(), key);
}

Result<void> replace_store(fs::path const& directory, workspace_cache::StoreKey const& key, Map const& map)
{
    auto fd = TRY(open_directory(directory));
    return replace_store_at(fd.get(), key, map);
}

Result<std::optional<std::string>> access(fs::path const& directory, workspace_cache::StoreKey const& key, Operation const& operation)
{
    std::error_code error;
    fs::create_directories(directory, error);
    if (error)
        return Error::from(storage_unavailable);
    auto dir = TRY(open_directory(directory));

    TRY(ordinary_at(dir.get(), lock_file));
    Fd lock(::openat(dir.get(), lock_file, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!lock.valid())
        return Error::from(storage_unavailable);
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
        return Error::from(storage_busy);

    auto map = TRY(read_store_at(dir.get(), key));
    auto outcome = operation(map);
    if (outcome.changed)
        TRY(replace_store_at(dir.get(), key, map));
    return outcome.value;
}

Result<std::optional<std::string>> with_vault(platform::Shell& shell, Operation const& operation)
{
    auto& vault_lock = shell.state().get<VaultLock>();
    auto held = vault_lock.mutex.lock();
    if (!held)
        return Error::from(vault_busy);

    auto entry = shell.keychain().open_entry(shell.config().metadata.identifier, keychain_account);
    if (entry.is_error())
        return Error::from(keychain_unavailable);
    auto key = TRY(workspace_cache::vault_key(*entry.value()));
    auto directory = shell.app_data_dir();
    if (directory.is_error())
        return Error::from(data_dir_unavailable);
    return access(directory.value(), key, operation);
}

Result<std::optional<std::string>> store(platform::Shell& shell, std::string const& key, Operation operation)
{
    if (!valid_key(key))
        return Error::from(invalid_key);

    auto answer = std::make_shared<std::promise<Result<std::optional<std::string>>>>();
    auto future = answer->get_future();
    shell.runtime().spawn_blocking([&shell, answer, operation = std::move(operation)] {
        try {
            answer->set_value(with_vault(shell, operation));
        } catch (...) {
            // The transaction failed half way; the store lock it held is now poisoned.
            answer->set_value(Error::from(keychain_unavailable));
        }
    });
    try {
        return future.get();
    } catch (...) {
        // The worker was dropped without running (the runtime is shutting down).
        return Error::from(keychain_unavailable);
    }
}

}

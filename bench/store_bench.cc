// Store benchmark: median latency of read and write transactions on stores of 4 KiB, 1 MiB and
// 16 MiB, each beside its baseline measured in the same run and the same directory:
//   write: a bare write + fsync + rename + directory fsync of as many bytes as the sealed file;
//   read:  a bare read + AES-256-GCM decrypt of the same sealed file.
// The keychain lookup is timed on its own (it needs a running Secret Service).
//
// usage: kilu-bench-store [directory]

#include "median.h"
#include "platform/fd.h"
#include "platform/keychain.h"
#include "store/vault.h"
#include "store/workspace_cache.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace kilu;
namespace fs = std::filesystem;

[[noreturn]] static void fail(char const* what)
{
    std::fprintf(stderr, "store bench: %s\n", what);
    std::exit(1);
}

// A map whose plaintext is close to `bytes`: values of up to 64 KiB, as drafts would be.
static vault::Map map_of_size(std::size_t bytes)
{
    vault::Map map;
    std::size_t used = 2;
    for (int i = 0; used < bytes; ++i) {
        char key[32];
        std::snprintf(key, sizeof(key), "kilu.client.draft.%06d", i);
        std::size_t overhead = std::strlen(key) + 6;
        if (used + overhead >= bytes)
            break;
        std::size_t length = std::min<std::size_t>(64 * 1024, bytes - used - overhead);
        map.emplace(key, std::string(length, static_cast<char>('a' + i % 26)));
        used += overhead + length;
    }
    return map;
}

static void bare_replace(fs::path const& directory, std::vector<std::uint8_t> const& bytes)
{
    auto pending = directory / "baseline.pending";
    platform::Fd file(::open(pending.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file.valid() || ::write(file.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(file.get()) != 0)
        fail("baseline write failed");
    file.reset();
    if (::rename(pending.c_str(), (directory / "baseline.sealed").c_str()) != 0)
        fail("baseline rename failed");
    platform::Fd folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() || ::fsync(folder.get()) != 0)
        fail("baseline directory flush failed");
}

static void bare_read_and_decrypt(fs::path const& file, workspace_cache::StoreKey const& key)
{
    platform::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    std::vector<std::uint8_t> bytes(fs::file_size(file));
    if (!fd.valid() || ::read(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        fail("baseline read failed");
    if (!workspace_cache::open_in_place(key, workspace_cache::label_bytes(), bytes))
        fail("baseline decrypt failed");
}

int main(int argc, char** argv)
{
    fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kilu-bench-store";
    fs::remove_all(root);
    fs::create_directories(root);

    std::array<std::uint8_t, 32> key_bytes;
    if (workspace_cache::random_bytes(key_bytes).is_error())
        fail("no random source");
    workspace_cache::StoreKey key(key_bytes);

    std::printf("store transactions (without the keychain), median latency in ms, same directory %s\n", root.c_str());
    std::printf("  %-8s %10s %10s %7s   %10s %10s %7s\n", "store", "write", "baseline", "ratio", "read", "baseline", "ratio");
    struct Size {
        char const* name;
        std::size_t bytes;
        int runs;
    };
    for (auto const& size :
        { Size { "4 KiB", 4 * 1024, 41 }, Size { "1 MiB", 1024 * 1024, 21 }, Size { "16 MiB", vault::max_plaintext_bytes - 64, 9 } }) {
        auto directory = root / size.name;
        fs::create_directories(directory);
        auto map = map_of_size(size.bytes);
        if (vault::replace_store(directory, key, map).is_error())
            fail("could not write the store");
        auto sealed = directory / vault::sealed_file;
        std::vector<std::uint8_t> same_bytes(fs::file_size(sealed), 0x5A);

        // One key is rewritten with a value of the same length, so the store keeps its size.
        auto const& [first_key, first_value] = *map.begin();
        int turn = 0;
        double write = median_ms(size.runs, [&] {
            std::string value(first_value.size(), static_cast<char>('A' + (turn++ % 26)));
            if (vault::access(directory, key, vault::write_operation(first_key, value)).is_error())
                fail("write transaction failed");
        });
        double write_baseline = median_ms(size.runs, [&] { bare_replace(directory, same_bytes); });
        double read = median_ms(size.runs, [&] {
            if (vault::access(directory, key, vault::read_operation(first_key)).is_error())
                fail("read transaction failed");
        });
        double read_baseline = median_ms(size.runs, [&] { bare_read_and_decrypt(sealed, key); });
        std::printf("  %-8s %10.3f %10.3f %6.2fx   %10.3f %10.3f %6.2fx\n", size.name, write, write_baseline, write / write_baseline, read,
            read_baseline, read / read_baseline);
    }

    // The keychain lookup of every transaction, on its own.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        auto keychain = platform::system_keychain();
        auto entry = keychain->open_entry("com.kilu.bench", vault::keychain_account);
        if (entry.is_error() || workspace_cache::vault_key(*entry.value()).is_error())
            fail("the keychain could not be used");
        double lookup = median_ms(41, [&] {
            if (workspace_cache::vault_key(*entry.value()).is_error())
                fail("keychain lookup failed");
        });
        std::printf("keychain lookup (Secret Service): median %.3f ms\n", lookup);
    } else {
        std::printf("keychain lookup: skipped, no Secret Service session\n");
    }
    fs::remove_all(root);
    return 0;
}

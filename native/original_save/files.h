#pragma once

// The POSIX calls that original saves make, each wrapped once. Names inside a chosen directory
// are always resolved relative to an open directory handle and never through a link, so a
// directory moved or replaced after it was chosen is never written into by name.

#include "base/result.h"
#include "platform/fd.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace kilu::original_save {

using platform::Fd;

enum class FileKind {
    Regular,
    Directory,
    Link,
    Other,
};

struct FileStatus {
    std::uint64_t device { 0 };
    std::uint64_t inode { 0 };
    FileKind kind { FileKind::Other };
    mode_t mode { 0 };
    uid_t owner { 0 };
    std::uint64_t size { 0 };
};

// The outcome of a lookup by name: the entry's status, or that nothing is there.
struct Lookup {
    std::optional<FileStatus> status;
    // The errno of a failed lookup; 0 on success, ENOENT when the name does not exist.
    int error { 0 };
};

// Status of an open handle (fstat).
std::optional<FileStatus> status_of(Fd const& fd);
// Status of a name relative to a directory handle, without following a link (fstatat with
// AT_SYMLINK_NOFOLLOW).
Lookup look_up(Fd const& directory, std::string const& name);
// Status of a path without following a link in its last component (lstat).
Lookup look_up_path(std::filesystem::path const& path);

// Opens a path read-only as a directory, not following a link in its last component.
std::optional<Fd> open_directory_handle(std::filesystem::path const& path);

// Flushes a file or directory to stable storage.
bool flush(Fd const& fd);

// Asks the kernel to start writing a range of a file back to its disk, without waiting for it.
// Only a head start for a later `flush`, which alone confirms anything: a failure here is
// ignored, and the flush reports the write errors.
void start_write_back(Fd const& fd, std::uint64_t offset, std::uint64_t length);

// Random bytes from the operating system's generator, as lower-case hex (32 digits for 16
// bytes).
Result<std::string> random_hex(std::size_t bytes);

}

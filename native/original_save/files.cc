#include "original_save/files.h"

#include "base/hex.h"
#include "base/random.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kilu::original_save {

static FileStatus status_from(struct stat const& info)
{
    FileKind kind = FileKind::Other;
    if (S_ISREG(info.st_mode))
        kind = FileKind::Regular;
    else if (S_ISDIR(info.st_mode))
        kind = FileKind::Directory;
    else if (S_ISLNK(info.st_mode))
        kind = FileKind::Link;
    return FileStatus {
        .device = static_cast<std::uint64_t>(info.st_dev),
        .inode = static_cast<std::uint64_t>(info.st_ino),
        .kind = kind,
        .mode = static_cast<mode_t>(info.st_mode & 07777),
        .owner = info.st_uid,
        // A size is never negative for the kinds of file looked at here; a negative one is
        // read as empty rather than as a huge unsigned number.
        .size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0,
    };
}

// A name or path with a NUL byte inside cannot be handed to the kernel as it is: the C string
// would end early and name some other file. Such names are refused instead of truncated.
static bool has_nul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

std::optional<FileStatus> status_of(Fd const& fd)
{
    struct stat info { };
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0)
        return std::nullopt;
    return status_from(info);
}

Lookup look_up(Fd const& directory, std::string const& name)
{
    if (!directory.valid())
        return { std::nullopt, EBADF };
    if (name.empty() || has_nul(name))
        return { std::nullopt, EINVAL };
    struct stat info { };
    if (::fstatat(directory.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return { std::nullopt, errno };
    return { status_from(info), 0 };
}

Lookup look_up_path(std::filesystem::path const& path)
{
    if (path.empty() || has_nul(path.native()))
        return { std::nullopt, EINVAL };
    struct stat info { };
    if (::lstat(path.c_str(), &info) != 0)
        return { std::nullopt, errno };
    return { status_from(info), 0 };
}

std::optional<Fd> open_directory_handle(std::filesystem::path const& path)
{
    if (path.empty() || has_nul(path.native()))
        return std::nullopt;
    Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    return fd;
}

bool flush(Fd const& fd)
{
    return fd.valid() && ::fsync(fd.get()) == 0;
}

void start_write_back(Fd const& fd, std::uint64_t offset, std::uint64_t length)
{
    if (fd.valid())
        static_cast<void>(::sync_file_range(fd.get(), static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE));
}

Result<std::string> random_hex(std::size_t bytes)
{
    std::vector<std::uint8_t> buffer(bytes);
    if (!fill_random(buffer))
        return Error::from("The operating system's random source is unavailable.");
    return hex(buffer);
}

}

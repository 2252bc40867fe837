#include "updater/install.h"

#include "base/hex.h"
#include "base/random.h"
#include "platform/fd.h"

#define ZLIB_CONST
#include <zlib.h>

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace kilu::updater {

namespace fs = std::filesystem;
using platform::Fd;

namespace {

constexpr char const* unpack_not_gzip = "The update could not be unpacked: it is not in the expected format.";
constexpr char const* unpack_damaged = "The update could not be unpacked: its data is damaged.";
constexpr char const* unpack_incomplete = "The update could not be unpacked: its data is incomplete.";
constexpr char const* unpack_trailing = "The update could not be unpacked: it has unexpected data after its end.";
constexpr char const* unpack_too_large = "The update could not be unpacked: it is too large.";
constexpr char const* unpack_empty = "The update could not be unpacked: it is empty.";
constexpr char const* unpack_no_memory = "The update could not be unpacked: there is not enough memory.";
constexpr char const* unpack_not_a_program = "The update could not be unpacked: it is not a program.";
constexpr char const* unpack_other_computer = "The update could not be unpacked: it is not a program for this computer.";
constexpr char const* unpack_no_comparison = "The update could not be unpacked: the running program could not be read to compare it with.";

constexpr char const* relaunch_missing = "Kilu Rezurod cannot restart: its program file is missing.";
constexpr char const* relaunch_not_a_file = "Kilu Rezurod cannot restart: its program path is not a file.";
constexpr char const* relaunch_not_executable = "Kilu Rezurod cannot restart: its program file is not executable.";
constexpr char const* relaunch_other_computer = "Kilu Rezurod cannot restart: its program file is not a program for this computer.";
constexpr char const* relaunch_no_comparison = "Kilu Rezurod cannot restart: the running program could not be read to compare it with.";

// zlib takes its lengths as 32-bit counts, so a package and the output are handed over in
// pieces no larger than this.
constexpr std::size_t inflate_step = 1 << 20;

Error with_system_text(std::string_view lead, int code)
{
    return Error::from(std::string(lead) + std::strerror(code) + ".");
}

Error install_error(int code)
{
    return with_system_text("The update could not be installed: ", code);
}

bool has_nul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

// Reads from the start of an open file until `out` is full or the file ends; the count read,
// or the errno of a failed read.
std::variant<std::size_t, int> read_start(Fd const& file, std::span<std::uint8_t> out)
{
    std::size_t filled = 0;
    while (filled < out.size()) {
        auto got = ::pread(file.get(), out.data() + filled, out.size() - filled, static_cast<off_t>(filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

using ElfHeader = ElfW(Ehdr);

// The running program's own ELF header: what "a program for this computer" is compared with.
// Read through /proc/self/exe, which reaches the running image even after its file has been
// replaced. It must agree with the class and byte order this code was compiled for.
std::optional<ElfHeader> read_own_header()
{
    Fd own(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    if (!own.valid())
        return std::nullopt;
    std::array<std::uint8_t, sizeof(ElfHeader)> bytes {};
    auto read = read_start(own, bytes);
    if (!std::holds_alternative<std::size_t>(read) || std::get<std::size_t>(read) != bytes.size())
        return std::nullopt;
    ElfHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    unsigned char const native_class = __ELF_NATIVE_CLASS == 64 ? ELFCLASS64 : ELFCLASS32;
    unsigned char const native_data = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != native_class
        || header.e_ident[EI_DATA] != native_data)
        return std::nullopt;
    return header;
}

std::optional<ElfHeader> const& own_header()
{
    static std::optional<ElfHeader> const header = read_own_header();
    return header;
}

enum class ElfVerdict {
    Program,
    NotAProgram,
    OtherComputer,
    NoComparison,
};

ElfVerdict classify(std::span<std::uint8_t const> bytes)
{
    auto const& own = own_header();
    if (!own)
        return ElfVerdict::NoComparison;
    if (bytes.size() < EI_NIDENT || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
        return ElfVerdict::NotAProgram;
    // Class and byte order come first: they decide how the rest of the header is laid out, and
    // only a header of our own layout can be read as one.
    if (bytes[EI_CLASS] != own->e_ident[EI_CLASS] || bytes[EI_DATA] != own->e_ident[EI_DATA])
        return ElfVerdict::OtherComputer;
    if (bytes.size() < sizeof(ElfHeader))
        return ElfVerdict::NotAProgram;
    ElfHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    // Relocatable objects and core dumps are ELF files too, but nothing the system can start.
    if (header.e_type != ET_EXEC && header.e_type != ET_DYN)
        return ElfVerdict::NotAProgram;
    if (header.e_machine != own->e_machine)
        return ElfVerdict::OtherComputer;
    return ElfVerdict::Program;
}

// The entry under `name` in `folder`, if it is still the file recorded at start-up.
Result<struct stat> still_the_recorded_file(Fd const& folder, std::string const& name, ExecutableIdentity const& identity)
{
    struct stat info { };
    if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return Error::from(program_replaced);
        return install_error(errno);
    }
    if (!S_ISREG(info.st_mode) || info.st_dev != identity.device || info.st_ino != identity.inode)
        return Error::from(program_replaced);
    return info;
}

// Removes the staging file when an install stops before the rename, so that a failure leaves
// the folder as it was.
class StagingName {
public:
    StagingName(Fd const& folder, std::string name)
        : m_folder(folder)
        , m_name(std::move(name))
    {
    }
    StagingName(StagingName const&) = delete;
    StagingName& operator=(StagingName const&) = delete;
    ~StagingName()
    {
        if (!m_kept) {
            int saved = errno;
            static_cast<void>(::unlinkat(m_folder.get(), m_name.c_str(), 0));
            errno = saved;
        }
    }

    std::string const& name() const { return m_name; }
    void keep() { m_kept = true; }

private:
    Fd const& m_folder;
    std::string m_name;
    bool m_kept { false };
};

Result<ExecutableIdentity> identity_of(fs::path path, char const* stat_path)
{
    struct stat info { };
    if (::stat(stat_path, &info) != 0)
        return with_system_text("Kilu Rezurod could not find its own program file: ", errno);
    if (!S_ISREG(info.st_mode))
        return Error::from("Kilu Rezurod could not find its own program file: " + path.string() + " is not a file.");
    return ExecutableIdentity { std::move(path), info.st_dev, info.st_ino };
}

}

Result<ExecutableIdentity> running_executable()
{
    std::error_code error;
    auto path = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return Error::from("Kilu Rezurod could not find its own program file: " + error.message() + ".");
    // The device and inode are those of the running image itself, not of whatever the path
    // names by the time it is looked up.
    return identity_of(std::move(path), "/proc/self/exe");
}

Result<ExecutableIdentity> executable_at(fs::path const& path)
{
    std::error_code error;
    auto resolved = fs::canonical(path, error);
    if (error)
        return Error::from("Kilu Rezurod could not find its own program file: " + error.message() + ".");
    return identity_of(resolved, resolved.c_str());
}

Result<std::vector<std::uint8_t>> unpack_package(std::span<std::uint8_t const> package, std::size_t limit)
{
    // A gzip member begins with these two bytes; anything else is not a package at all, which
    // says more than "damaged".
    if (package.size() < 2 || package[0] != 0x1f || package[1] != 0x8b)
        return Error::from(unpack_not_gzip);

    z_stream stream {};
    // 15 + 16: the largest window, and a gzip header and trailer (not zlib's own) around it.
    int started = ::inflateInit2(&stream, 15 + 16);
    if (started != Z_OK)
        return Error::from(started == Z_MEM_ERROR ? unpack_no_memory : unpack_damaged);
    struct End {
        z_stream& stream;
        ~End() { ::inflateEnd(&stream); }
    } end { stream };

    std::vector<std::uint8_t> out;
    std::size_t handed = 0;
    for (;;) {
        if (stream.avail_in == 0 && handed < package.size()) {
            auto piece = std::min(package.size() - handed, inflate_step);
            stream.next_in = package.data() + handed;
            stream.avail_in = static_cast<uInt>(piece);
            handed += piece;
        }
        // Room for one byte more than the limit, so that an oversized program shows itself
        // without ever being held whole.
        auto const before = out.size();
        auto const room = std::min(limit - before, inflate_step - 1) + 1;
        out.resize(before + room);
        stream.next_out = out.data() + before;
        stream.avail_out = static_cast<uInt>(room);
        int status = ::inflate(&stream, Z_NO_FLUSH);
        out.resize(before + room - stream.avail_out);
        if (out.size() > limit)
            return Error::from(unpack_too_large);
        if (status == Z_STREAM_END)
            break;
        if (status == Z_MEM_ERROR)
            return Error::from(unpack_no_memory);
        if (status != Z_OK && status != Z_BUF_ERROR)
            return Error::from(unpack_damaged);
        // Space was left for output, yet every byte of the package is used up: the member
        // ends before its trailer.
        if (stream.avail_out != 0 && stream.avail_in == 0 && handed == package.size())
            return Error::from(unpack_incomplete);
    }
    if (stream.avail_in != 0 || handed != package.size())
        return Error::from(unpack_trailing);
    if (out.empty())
        return Error::from(unpack_empty);
    out.shrink_to_fit();
    return out;
}

Result<void> check_program_for_this_machine(std::span<std::uint8_t const> program)
{
    switch (classify(program)) {
    case ElfVerdict::Program:
        return {};
    case ElfVerdict::NotAProgram:
        return Error::from(unpack_not_a_program);
    case ElfVerdict::OtherComputer:
        return Error::from(unpack_other_computer);
    case ElfVerdict::NoComparison:
        break;
    }
    return Error::from(unpack_no_comparison);
}

Result<void> install_program(ExecutableIdentity const& identity, std::span<std::uint8_t const> program, FlushFolder flush_folder)
{
    auto const folder_path = identity.path.parent_path();
    auto const name = identity.path.filename().string();
    if (!identity.path.is_absolute() || name.empty() || name == "." || name == ".." || has_nul(identity.path.native()))
        return Error::from("The update could not be installed: the program's location is unknown.");

    // Every later step names files relative to this handle, so a folder renamed or replaced
    // meanwhile is never written into by path.
    Fd folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        // The whole folder went away, or a file took its name: the program was moved or
        // removed since start-up.
        if (errno == ENOENT || errno == ENOTDIR)
            return Error::from(program_replaced);
        return install_error(errno);
    }
    auto const current = TRY(still_the_recorded_file(folder, name, identity));

    std::array<std::uint8_t, 8> random {};
    if (!fill_random(random))
        return Error::from("The update could not be installed: the system's random source is unavailable.");
    // Hidden, so that a leftover from a crash does not look like a program beside the real one.
    StagingName staging(folder, "." + name + ".update-" + hex(random));
    Fd file(::openat(folder.get(), staging.name().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) {
        // Nothing was created: whatever may be under the name is not ours to remove.
        staging.keep();
        return install_error(errno);
    }
    if (int code = platform::write_all(file.get(), program))
        return install_error(code);
    if (::fchmod(file.get(), current.st_mode & 07777) != 0)
        return install_error(errno);
    if (::fsync(file.get()) != 0)
        return install_error(errno);
    if (::close(file.release()) != 0)
        return install_error(errno);

    // Writing a large program takes a while; the name is checked once more just before it is
    // taken over, so that a program put there meanwhile (by a package manager, say) is not
    // silently replaced.
    TRY(still_the_recorded_file(folder, name, identity));
    if (::renameat(folder.get(), staging.name().c_str(), folder.get(), name.c_str()) != 0)
        return install_error(errno);
    staging.keep();

    // The new program is under the name now, whole, and the old one is gone from it: the
    // install has happened, and saying otherwise would tell the user the app is unchanged when
    // it is not. A failed flush only means that a power loss before the folder reaches the
    // disk may bring back the old entry, which names the whole old program.
    static_cast<void>(flush_folder(folder.get()));
    return {};
}

Result<void> install_package(ExecutableIdentity const& identity, std::span<std::uint8_t const> package, std::size_t limit)
{
    auto program = TRY(unpack_package(package, limit));
    TRY(check_program_for_this_machine(program));
    return install_program(identity, program);
}

Result<void> check_relaunch_target(fs::path const& path)
{
    if (path.empty() || has_nul(path.native()))
        return Error::from(relaunch_missing);
    // Opened without blocking, so that a pipe put under the name cannot hold the restart up;
    // every later check is made on what was opened.
    Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Error::from(relaunch_missing);
        return with_system_text("Kilu Rezurod cannot restart: its program file cannot be opened: ", errno);
    }
    struct stat info { };
    if (::fstat(file.get(), &info) != 0)
        return with_system_text("Kilu Rezurod cannot restart: its program file cannot be read: ", errno);
    if (!S_ISREG(info.st_mode))
        return Error::from(relaunch_not_a_file);
    // The effective ids decide whether exec will succeed, as they do for the kernel.
    if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0)
        return Error::from(relaunch_not_executable);

    std::array<std::uint8_t, sizeof(ElfHeader)> bytes {};
    auto read = read_start(file, bytes);
    if (std::holds_alternative<int>(read))
        return with_system_text("Kilu Rezurod cannot restart: its program file cannot be read: ", std::get<int>(read));
    switch (classify(std::span(bytes).first(std::get<std::size_t>(read)))) {
    case ElfVerdict::Program:
        return {};
    case ElfVerdict::NotAProgram:
    case ElfVerdict::OtherComputer:
        return Error::from(relaunch_other_computer);
    case ElfVerdict::NoComparison:
        break;
    }
    return Error::from(relaunch_no_comparison);
}

}

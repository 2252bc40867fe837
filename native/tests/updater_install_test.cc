/*
 * Exercises replacing an installed program with real files and processes: identifying the
 * executable, unpacking a gzip package, checking that the result is an ELF program for this
 * machine, swapping it in, and checking the file before a restart. Helpers build packages and
 * altered ELF images, and results are turned into strings so that tables can compare success and
 * failure alike. The fixture records the program's identity right after writing it; the install
 * calls receive that record and must refuse once something else is at the name. Work that needs
 * lower privileges or limits runs in a forked child, which answers through a pipe.
 */
#include "base/hex.h"
#include "base/random.h"
#include "updater/install.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <fcntl.h>
#include <grp.h>
#include <link.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace kilu;
using namespace kilu::updater;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

Bytes read_bytes(fs::path const& path)
{
    // A file that cannot be opened gives an empty vector rather than an error, so callers notice
    // it through a size check or a comparison.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(fs::path const& path, Bytes const& bytes, fs::perms mode)
{
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the mode is set. Setting the mode separately gives exactly `mode`, whatever the umask
    // is.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    fs::permissions(path, mode);
}

// Repeatable test data with byte values from 0 to 250. The `i / 977` term shifts the sequence
// every 977 bytes, so it does not simply repeat every 251: at i = 977 the value is (30287 + 1) %
// 251 = 168 instead of 167.
Bytes pattern(std::size_t length)
{
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 31 + i / 977) % 251);
    return bytes;
}

// One gzip member (or, with `window_bits` 15, zlib's own format) holding `bytes`.
Bytes compress(Bytes const& bytes, int window_bits = 15 + 16)
{
    // Adding 16 to the window size of 15 tells zlib to write a gzip header and trailer instead of
    // its own.
    z_stream stream {};
    EXPECT_EQ(::deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The bound is asked for after the initialisation because it depends on the stream's settings.
    // With that much room a single `deflate` call with Z_FINISH can end the stream, which the
    // check for Z_STREAM_END confirms.
    Bytes out(::deflateBound(&stream, bytes.size()));
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(::deflate(&stream, Z_FINISH), Z_STREAM_END);
    // The bound is usually larger than the result, so the unused tail is cut off; left in place it
    // would count as data after the gzip member's end.
    out.resize(stream.total_out);
    ::deflateEnd(&stream);
    return out;
}

Bytes concat(Bytes a, Bytes const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A real program for this computer, small enough to copy around freely.
Bytes real_program()
{
    // `with_header` and `other_machine` copy a whole ELF header out of these bytes, so the program
    // must be longer than one header. The check is an EXPECT because gtest's ASSERT macros cannot
    // be used in a function that returns a value.
    auto program = read_bytes("/bin/true");
    EXPECT_GT(program.size(), sizeof(ElfW(Ehdr))) << "/bin/true is needed as a program for this computer";
    return program;
}

// `program` with its ELF header changed by `change`.
Bytes with_header(Bytes program, std::function<void(ElfW(Ehdr) &)> const& change)
{
    // The header is copied out, changed and copied back, since a byte vector holds no header
    // object that could be edited in place. `program` must hold at least one full header.
    ElfW(Ehdr) header;
    std::memcpy(&header, program.data(), sizeof header);
    change(header);
    std::memcpy(program.data(), &header, sizeof header);
    return program;
}

std::uint16_t other_machine()
{
    auto own = real_program();
    ElfW(Ehdr) header;
    std::memcpy(&header, own.data(), sizeof header);
    // Whatever this computer is, the answer differs from its own type: x86-64 gets AArch64, and
    // everything else gets x86-64.
    return header.e_machine == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
}

std::vector<std::string> names_in(fs::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to make two listings
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string message_of(Result<void> const& result)
{
    // The marker for success lets one string comparison cover both outcomes, and a mismatch shows
    // the actual error text.
    return result.is_error() ? result.error().message : "<ok>";
}

// Runs `body` in a child process and returns what it returned, so that a test can change
// the child's user or limits without changing its own.
std::string in_child(std::function<std::string()> const& body)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "<pipe failed>";
    // The child gets a copy of the parent's memory, so `body` can use captured values, but
    // whatever it changes there is lost. Only the returned string comes back, and a gtest failure
    // recorded inside `body` would not reach the parent.
    pid_t child = ::fork();
    if (child < 0)
        return "<fork failed>";
    if (child == 0) {
        ::close(channel[0]);
        // The child leaves through `_exit` after sending its answer, so it never returns into
        // gtest and does not run the fixture's TearDown on the folder the parent is still using.
        auto answer = body();
        static_cast<void>(::write(channel[1], answer.data(), answer.size()));
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string answer;
    char buffer[512];
    // `read` reports the end of the data only when no write end is open any more. That is why the
    // parent closes its own copy before this loop; otherwise it would wait forever.
    for (;;) {
        auto got = ::read(channel[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that was killed or left with another status gets this marker added to its answer, so
    // the caller's comparison fails even if the right text had already arrived.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        answer += "<child did not exit cleanly>";
    return answer;
}

// Exit status of running `path` with no arguments, or -1 when it could not run.
int run(fs::path const& path)
{
    pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        char* argv[] = { const_cast<char*>(path.c_str()), nullptr };
        ::execv(path.c_str(), argv);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A program that cannot be executed shows up as the child's 127, while death by a signal gives
    // -1, so neither can be taken for the 0 of a normal run.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An installed program in a fresh folder, owned by root with mode 0755 as `cmake --install`
// leaves it.
class UpdaterInstallFolder : public testing::Test {
protected:
    void SetUp() override
    {
        std::array<std::uint8_t, 8> random {};
        ASSERT_TRUE(fill_random(random));
        // The process id and the random part keep test runs that happen at the same time out of
        // each other's folders.
        root = fs::temp_directory_path() / ("kilu-install-test-" + std::to_string(::getpid()) + "-" + hex(random));
        bin = root / "bin";
        program = bin / "kilu-clients-desktop";
        fs::create_directories(bin);
        // Folder creation is subject to the umask, so the modes are set explicitly. The test that
        // drops its privileges needs to search both folders but must not be able to write to them.
        fs::permissions(root, fs::perms(0755));
        fs::permissions(bin, fs::perms(0755));
        // The old build: a real program with a marker after it, so that it differs from the new
        // one and still runs.
        old_bytes = concat(real_program(), bytes_of("old build"));
        new_bytes = real_program();
        // 0751 is an unusual mode on purpose useful here: if it is still there after an install,
        // it was taken from the old file and is not a fixed 0755.
        write_bytes(program, old_bytes, fs::perms(0751));
        // The identity includes the inode, so it can only be taken once the file is in place;
        // putting another file there afterwards makes the record stale.
        auto identity = executable_at(program);
        ASSERT_FALSE(identity.is_error()) << identity.error().message;
        recorded = identity.release_value();
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
    fs::path bin;
    fs::path program;
    Bytes old_bytes;
    Bytes new_bytes;
    // What was at `program` when SetUp ended. Tests hand it to the install calls as the identity
    // noted at program start.
    ExecutableIdentity recorded;
};

}

TEST(UpdaterInstall, TheRunningProgramIsIdentifiedByItsOwnImage)
{
    auto identity = running_executable();
    ASSERT_FALSE(identity.is_error()) << identity.error().message;
    EXPECT_EQ(identity.value().path, fs::read_symlink("/proc/self/exe"));
    struct stat info { };
    ASSERT_EQ(::stat(identity.value().path.c_str(), &info), 0);
    EXPECT_EQ(identity.value().device, info.st_dev);
    EXPECT_EQ(identity.value().inode, info.st_ino);

    // A path through a link names the file the link leads to, as the kernel's own link does.
    auto const folder = fs::temp_directory_path() / ("kilu-install-identity-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::create_symlink(identity.value().path, folder / "link");
    auto through_link = executable_at(folder / "link");
    // The folder is removed before the checks, because a failing ASSERT leaves the test at once
    // and would leave the folder behind. The identity is already held in `through_link`.
    fs::remove_all(folder);
    ASSERT_FALSE(through_link.is_error()) << through_link.error().message;
    EXPECT_EQ(through_link.value().path, identity.value().path);
    EXPECT_EQ(through_link.value().inode, identity.value().inode);
}

TEST(UpdaterInstall, UnpackTakesOneWholeGzipMemberWithinTheLimit)
{
    auto const payload = pattern(300'000);
    auto const package = compress(payload);
    // Counts from the end because a gzip member closes with eight bytes: the CRC-32 and then the
    // length, four bytes each. So 8 hits the first checksum byte and 4 the first length byte,
    // while the compressed data stays intact.
    auto with_byte_flipped = [&](std::size_t from_end) {
        auto copy = package;
        copy[copy.size() - from_end] ^= 0x01;
        return copy;
    };
    auto reserved_flag = package;
    // Byte 3 of a gzip header holds the flags, and its top bits are reserved and must be zero.
    reserved_flag[3] |= 0x80;
    std::string const ok = "<ok>";
    struct Case {
        char const* name;
        Bytes package;
        std::size_t limit;
        std::string expected;
    };
    // The limit is inclusive: 300,000 bytes pass with a limit of 300,000 and fail with 299,999.
    // The 4 MiB of zeros shrink to a small package, so that case shows that the unpacked size is
    // what counts. Cutting four bytes removes just the length field, and ten bytes are exactly the
    // fixed gzip header. An input of no bytes is a format error, whereas a valid member with
    // nothing in it is reported as empty.
    std::vector<Case> const cases = {
        { "good", package, max_program_bytes, ok },
        { "exactly at the limit", package, payload.size(), ok },
        { "one byte over the limit", package, payload.size() - 1, "The update could not be unpacked: it is too large." },
        { "far over the limit", compress(Bytes(4 << 20, 0)), 64 * 1024, "The update could not be unpacked: it is too large." },
        { "trailer cut off", Bytes(package.begin(), package.end() - 4), max_program_bytes,
            "The update could not be unpacked: its data is incomplete." },
        { "cut in half", Bytes(package.begin(), package.begin() + static_cast<long>(package.size() / 2)), max_program_bytes,
            "The update could not be unpacked: its data is incomplete." },
        { "header only", Bytes(package.begin(), package.begin() + 10), max_program_bytes,
            "The update could not be unpacked: its data is incomplete." },
        { "trailing byte", concat(package, bytes_of("x")), max_program_bytes,
            "The update could not be unpacked: it has unexpected data after its end." },
        { "second member", concat(package, compress(bytes_of("more"))), max_program_bytes,
            "The update could not be unpacked: it has unexpected data after its end." },
        { "checksum wrong", with_byte_flipped(8), max_program_bytes, "The update could not be unpacked: its data is damaged." },
        { "length wrong", with_byte_flipped(4), max_program_bytes, "The update could not be unpacked: its data is damaged." },
        { "reserved header flag", reserved_flag, max_program_bytes, "The update could not be unpacked: its data is damaged." },
        { "not compressed", payload, max_program_bytes, "The update could not be unpacked: it is not in the expected format." },
        { "zlib rather than gzip", compress(payload, 15), max_program_bytes,
            "The update could not be unpacked: it is not in the expected format." },
        { "no bytes", {}, max_program_bytes, "The update could not be unpacked: it is not in the expected format." },
        { "nothing inside", compress({}), max_program_bytes, "The update could not be unpacked: it is empty." },
    };
    for (auto const& test : cases) {
        Bytes out = { 0xEE }; // sentinel: only a successful unpack replaces it
        auto result = unpack_package(test.package, test.limit);
        if (!result.is_error())
            out = result.release_value();
        EXPECT_EQ(result.is_error() ? result.error().message : ok, test.expected) << test.name;
        // The contents are compared for the successful cases only; in the others `out` still holds
        // the sentinel.
        if (test.expected == ok) {
            EXPECT_TRUE(out == payload) << test.name;
        }
    }
}

TEST(UpdaterInstall, OnlyAProgramForThisComputerIsAccepted)
{
    auto const program = real_program();
    std::string const ok = "<ok>";
    std::string const not_a_program = "The update could not be unpacked: it is not a program.";
    std::string const other_computer = "The update could not be unpacked: it is not a program for this computer.";
    auto const machine = other_machine();
    struct Case {
        char const* name;
        Bytes program;
        std::string expected;
    };
    // Each altered header differs from the real one in a single field, so a failing case points at
    // one check. A wrong file type, broken magic or too few bytes means "not a program"; a wrong
    // machine, class or byte order means a program for another computer. A bare header passes, so
    // nothing after it is needed for this check.
    std::vector<Case> const cases = {
        { "this computer's program", program, ok },
        { "a fixed-address executable", with_header(program, [](auto& h) { h.e_type = ET_EXEC; }), ok },
        { "header alone", Bytes(program.begin(), program.begin() + sizeof(ElfW(Ehdr))), ok },
        { "object file", with_header(program, [](auto& h) { h.e_type = ET_REL; }), not_a_program },
        { "core dump", with_header(program, [](auto& h) { h.e_type = ET_CORE; }), not_a_program },
        { "another machine", with_header(program, [&](auto& h) { h.e_machine = machine; }), other_computer },
        { "other class",
            with_header(program, [](auto& h) { h.e_ident[EI_CLASS] = h.e_ident[EI_CLASS] == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64; }),
            other_computer },
        { "other byte order",
            with_header(program, [](auto& h) { h.e_ident[EI_DATA] = h.e_ident[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB; }),
            other_computer },
        { "broken magic", with_header(program, [](auto& h) { h.e_ident[EI_MAG1] = 'e'; }), not_a_program },
        { "identification only", Bytes(program.begin(), program.begin() + EI_NIDENT), not_a_program },
        { "three bytes", Bytes(program.begin(), program.begin() + 3), not_a_program },
        { "nothing", {}, not_a_program },
        { "a shell script", bytes_of("#!/bin/sh\nexit 0\n"), not_a_program },
    };
    for (auto const& test : cases)
        EXPECT_EQ(message_of(check_program_for_this_machine(test.program)), test.expected) << test.name;
}

TEST_F(UpdaterInstallFolder, TheNewProgramTakesTheNameAndTheOldFileStaysReadable)
{
    auto const old_inode = recorded.inode;
    // Opened before the install, this handle keeps the old inode alive after its name is gone. It
    // also stops the file system from giving the same inode number to the new file, which the
    // inode comparison below relies on.
    int old_handle = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old_handle, 0);

    EXPECT_EQ(message_of(install_package(recorded, compress(new_bytes))), "<ok>");

    EXPECT_TRUE(read_bytes(program) == new_bytes);
    EXPECT_EQ(names_in(bin), std::vector<std::string> { "kilu-clients-desktop" });
    struct stat info { };
    ASSERT_EQ(::stat(program.c_str(), &info), 0);
    // The new file must carry the old file's permission bits, not those of a freshly created one.
    EXPECT_EQ(info.st_mode & 07777, 0751u);
    EXPECT_NE(info.st_ino, old_inode);
    EXPECT_EQ(run(program), 0);

    // What a running program sees: its own file, whole and unchanged, through the handle it
    // already had.
    Bytes through_handle(old_bytes.size() + 16);
    // The buffer is 16 bytes longer than the old program, so a file that had grown would return a
    // larger count and fail the size check. Reading at offset 0 does not depend on the handle's
    // position.
    auto got = ::pread(old_handle, through_handle.data(), through_handle.size(), 0);
    ::close(old_handle);
    ASSERT_EQ(got, static_cast<ssize_t>(old_bytes.size()));
    through_handle.resize(static_cast<std::size_t>(got));
    EXPECT_TRUE(through_handle == old_bytes);

    // The identity taken before the install names a file that is no longer there: a second
    // install from the same start-up is refused.
    EXPECT_EQ(message_of(install_program(recorded, old_bytes)), program_replaced);
    EXPECT_TRUE(read_bytes(program) == new_bytes);
}

TEST_F(UpdaterInstallFolder, AFailedInstallLeavesTheOldProgramAndNoStagingFile)
{
    auto const text = bytes_of("this is not a program\n");
    struct Case {
        char const* name;
        Bytes package;
        // Changes the folder after the identity was taken; returns the bytes then at the name.
        std::function<Bytes()> meanwhile;
        std::string expected;
    };
    // For cases where nothing happens between taking the identity and installing.
    auto unchanged = [this] { return old_bytes; };
    std::vector<Case> const cases = {
        { "damaged package",
            [&] {
                // One damaged byte lies in the middle of the compressed data, the other is the
                // first byte of the stored checksum.
                auto package = compress(new_bytes);
                package[package.size() / 2] ^= 0xFF;
                package[package.size() - 8] ^= 0xFF;
                return package;
            }(),
            unchanged, "The update could not be unpacked: its data is damaged." },
        { "not a program", compress(text), unchanged, "The update could not be unpacked: it is not a program." },
        { "another machine's program", compress(with_header(new_bytes, [m = other_machine()](auto& h) { h.e_machine = m; })), unchanged,
            "The update could not be unpacked: it is not a program for this computer." },
        { "replaced by another file", compress(new_bytes),
            [this] {
                auto other = bytes_of("installed by someone else");
                // Writing elsewhere and renaming gives the name a different inode. Overwriting the
                // program in place would have kept the inode and would not be this case.
                write_bytes(bin / "elsewhere", other, fs::perms(0755));
                fs::rename(bin / "elsewhere", program);
                return other;
            },
            program_replaced },
        { "replaced by a link to itself", compress(new_bytes),
            [this] {
                // The link leads to the very same inode, so comparing device and inode through it
                // would find no difference; the install must also notice that the path itself is
                // now a link. Reading through the link still gives the old bytes.
                fs::rename(program, root / "moved");
                fs::create_symlink(root / "moved", program);
                return old_bytes;
            },
            program_replaced },
        { "folder moved away", compress(new_bytes),
            [this] {
                // Nothing is left at the program's path, so the empty result is not compared; the
                // folder listing below is taken from the new place instead.
                fs::rename(bin, root / "moved");
                return Bytes {};
            },
            program_replaced },
        { "removed", compress(new_bytes),
            [this] {
                fs::remove(program);
                return Bytes {};
            },
            program_replaced },
    };
    for (auto const& test : cases) {
        // Cases leave different things behind, such as a link, a moved file or a moved folder, so
        // both places are cleared and the program and its identity are made anew.
        fs::remove_all(bin);
        fs::remove_all(root / "moved");
        fs::create_directories(bin);
        write_bytes(program, old_bytes, fs::perms(0751));
        auto identity = executable_at(program);
        ASSERT_FALSE(identity.is_error()) << identity.error().message;
        auto const at_name = test.meanwhile();
        // Chosen after `meanwhile` has run, since that may have moved the folder. The listing is
        // also taken then, so that a difference after the install can only come from the install,
        // such as a leftover staging file.
        auto const folder = fs::exists(bin) ? bin : root / "moved";
        auto const names_before = names_in(folder);

        EXPECT_EQ(message_of(install_package(identity.value(), test.package)), test.expected) << test.name;
        EXPECT_EQ(names_in(folder), names_before) << test.name;
        if (fs::exists(program)) {
            EXPECT_TRUE(read_bytes(program) == at_name) << test.name;
        }
    }
}

TEST_F(UpdaterInstallFolder, AFolderTheUserCannotWriteIsRefusedWithTheSystemsReason)
{
    // Root writes into any folder whatever its mode, so the install runs as a user without
    // privileges, on the root-owned folder of mode 0755 that an ordinary install leaves.
    auto const identity = recorded;
    auto const program_bytes = new_bytes;
    auto answer = in_child([&]() -> std::string {
        // The order matters: groups and group id have to go first, because after `setuid` the
        // process no longer has the right to change them. Without root at the start the first call
        // fails and the marker is returned instead of an install result.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return "<could not drop privileges>";
        return message_of(install_program(identity, program_bytes));
    });
    // The ending is the system's text for EACCES.
    EXPECT_EQ(answer, "The update could not be installed: Permission denied.");
    EXPECT_TRUE(read_bytes(program) == old_bytes);
    EXPECT_EQ(names_in(bin), std::vector<std::string> { "kilu-clients-desktop" });
}

TEST_F(UpdaterInstallFolder, AWriteThatFailsHalfWayRemovesItsStagingFile)
{
    // A file-size limit below the program's size makes the write fail part of the way through,
    // as a full disk would.
    auto const identity = recorded;
    auto const program_bytes = new_bytes;
    auto answer = in_child([&]() -> std::string {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG; by default the signal
        // would kill the child before it could clean up or answer. The limit applies to files, not
        // to the pipe that carries the answer, and it ends with the child.
        rlimit const limit = { .rlim_cur = 4096, .rlim_max = 4096 };
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return "<could not limit file sizes>";
        return message_of(install_program(identity, program_bytes));
    });
    EXPECT_EQ(answer, "The update could not be installed: File too large.");
    EXPECT_TRUE(read_bytes(program) == old_bytes);
    EXPECT_EQ(names_in(bin), std::vector<std::string> { "kilu-clients-desktop" });
}

TEST_F(UpdaterInstallFolder, AFolderFlushThatFailsAfterTheRenameStillReportsTheInstall)
{
    // Once the rename is done the new program is under the name, whole: the install has
    // happened, and a power loss before the folder reaches the disk brings back the old
    // program, whole as well. Reporting a failure here would tell the user the app is
    // unchanged when it is not.
    static int flushes = 0;
    flushes = 0;
    auto failing_flush = [](int) {
        ++flushes;
        errno = EIO;
        return -1;
    };
    // The flush function is passed in to fail the way `fsync` does, with -1 and errno set. The
    // count checked below proves that the failure really took place, so the success is not due to
    // a skipped flush.
    EXPECT_EQ(message_of(install_program(recorded, new_bytes, failing_flush)), "<ok>");
    EXPECT_EQ(flushes, 1);
    EXPECT_TRUE(read_bytes(program) == new_bytes);
    EXPECT_EQ(names_in(bin), std::vector<std::string> { "kilu-clients-desktop" });
}

TEST_F(UpdaterInstallFolder, TheRelaunchTargetMustBeAProgramWeCanRun)
{
    std::string const ok = "<ok>";
    struct Case {
        char const* name;
        std::function<void(fs::path const&)> make;
        std::string expected;
        // Where the target is, under the test's folder; each case has a name of its own when empty.
        char const* at = "";
    };
    auto const elf = real_program();
    // A link is followed to its target, and mode 0700 is enough because the test owns the file.
    // The pipe needs care: opening one for reading normally blocks until a writer comes, and there
    // is none here, so a check that opened it that way before looking at its type would hang.
    std::vector<Case> const cases = {
        { "a program", [&](fs::path const& p) { write_bytes(p, elf, fs::perms(0755)); }, ok },
        { "a program only its owner may run", [&](fs::path const& p) { write_bytes(p, elf, fs::perms(0700)); }, ok },
        { "a link to a program",
            [&](fs::path const& p) {
                write_bytes(p.string() + ".real", elf, fs::perms(0755));
                fs::create_symlink(p.string() + ".real", p);
            },
            ok },
        { "missing", [](fs::path const&) {}, "Kilu Rezurod cannot restart: its program file is missing." },
        { "inside a missing folder", [](fs::path const&) {}, "Kilu Rezurod cannot restart: its program file is missing.",
            "no-such-folder/kilu-clients-desktop" },
        { "not executable", [&](fs::path const& p) { write_bytes(p, elf, fs::perms(0644)); },
            "Kilu Rezurod cannot restart: its program file is not executable." },
        { "a shell script", [](fs::path const& p) { write_bytes(p, bytes_of("#!/bin/sh\nexit 0\n"), fs::perms(0755)); },
            "Kilu Rezurod cannot restart: its program file is not a program for this computer." },
        { "an object file",
            [&](fs::path const& p) { write_bytes(p, with_header(elf, [](auto& h) { h.e_type = ET_REL; }), fs::perms(0755)); },
            "Kilu Rezurod cannot restart: its program file is not a program for this computer." },
        { "another machine's program",
            [&](fs::path const& p) {
                write_bytes(p, with_header(elf, [m = other_machine()](auto& h) { h.e_machine = m; }), fs::perms(0755));
            },
            "Kilu Rezurod cannot restart: its program file is not a program for this computer." },
        { "empty", [](fs::path const& p) { write_bytes(p, {}, fs::perms(0755)); },
            "Kilu Rezurod cannot restart: its program file is not a program for this computer." },
        { "a directory", [](fs::path const& p) { fs::create_directory(p); },
            "Kilu Rezurod cannot restart: its program path is not a file." },
        { "a pipe", [](fs::path const& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0755), 0); },
            "Kilu Rezurod cannot restart: its program path is not a file." },
    };
    int index = 0;
    for (auto const& test : cases) {
        // An empty `at` gives a name from the index, so the first case uses "target-0". The index
        // also advances for the case with its own path, which leaves "target-4" unused. Separate
        // names mean that nothing has to be cleaned up between cases.
        auto target = root / (*test.at ? test.at : "target-" + std::to_string(index));
        ++index;
        test.make(target);
        EXPECT_EQ(message_of(check_relaunch_target(target)), test.expected) << test.name;
    }
}

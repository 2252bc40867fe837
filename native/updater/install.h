#pragma once

// Installing an update on Linux: the program is one file, `<prefix>/bin/kilu-clients-desktop`,
// with every asset inside it, and an update package is that file alone, gzip-compressed. The
// package has already been checked against its signature when it reaches this module; here it
// is unpacked, checked to be a program for this computer, and put in place of the running
// program's file without ever leaving a half-written program under the program's name.
//
// What survives a crash (or a power loss) during `install_program`, step by step:
//  - Until the staging file is renamed, the old program is untouched under its name. A crash
//    while the staging file is written or flushed may leave a hidden `.<name>.update-<random>`
//    beside it, with some or all of the new bytes; it is never run, and a later install picks
//    a fresh random name, so a leftover is only wasted space.
//  - The new bytes and mode are flushed before the rename, so once the rename is done the name
//    refers to the complete new program. Until the folder itself is flushed, a power loss may
//    bring back the old name entry, which still refers to the complete old program: either
//    program is whole, never a mixture.
//  - After the folder is flushed, the new program is in place for good.
// The running process is never disturbed: it keeps its old file open and mapped, and the old
// file's data stays readable through any open descriptor until the last one is closed.

#include "base/result.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace kilu::updater {

// No program this size is ever shipped; a package that unpacks to more is refused before it
// can fill memory.
inline constexpr std::size_t max_program_bytes = 512 * 1024 * 1024;

inline constexpr char const* program_replaced = "The program was replaced since Kilu Rezurod started; reopen it before updating.";

// The file the running program was started from, as it was at start-up: where it is, and which
// file it was, so that an install can tell whether something else has since taken its name.
struct ExecutableIdentity {
    std::filesystem::path path;
    dev_t device { 0 };
    ino_t inode { 0 };
};

// The running program's own file, read from /proc/self/exe: its path through readlink, its
// device and inode from the running image itself. Read once at start-up, before anything could
// have replaced the file.
Result<ExecutableIdentity> running_executable();
// The same for a program file given by path (links resolved), as tests and tools need.
Result<ExecutableIdentity> executable_at(std::filesystem::path const& path);

// Inflates a gzip package: exactly one gzip member, its checksum and length verified, nothing
// after it, at least one byte and at most `limit` bytes of output.
Result<std::vector<std::uint8_t>> unpack_package(std::span<std::uint8_t const> package, std::size_t limit = max_program_bytes);

// An ELF program (an executable or a position-independent one) of the same class, byte order
// and machine as the running program.
Result<void> check_program_for_this_machine(std::span<std::uint8_t const> program);

// Flushes an open folder's entries to disk as fsync(2) does: 0, or -1 with errno set. A seam for
// tests, which cannot make a real folder's flush fail.
using FlushFolder = int (*)(int folder);

// Puts `program` in place of the file `identity` names, keeping that file's mode. Refuses when
// the name no longer refers to the recorded file. On failure the old program is left
// byte-identical under its name and no staging file remains; the message then carries the
// system's own words for the cause. Once the rename is done the install has succeeded, even if
// the folder's flush after it fails: the new program is under the name, and a power loss can at
// worst bring back the whole old one. See the top of this file for what a crash leaves.
Result<void> install_program(ExecutableIdentity const& identity, std::span<std::uint8_t const> program, FlushFolder flush_folder = ::fsync);

// Unpacks a package, checks it is a program for this computer, and installs it. The package
// must already have passed the signature check: nothing here can tell a genuine program from
// another, only a whole one from a broken one.
Result<void> install_package(
    ExecutableIdentity const& identity, std::span<std::uint8_t const> package, std::size_t limit = max_program_bytes);

// Before restarting into the installed program, while the page can still be told why not: the
// path must name a regular file that this process may execute and that is an ELF program for
// this computer. The restart then starts this same path (the recorded identity's), never
// /proc/self/exe, which still leads to the old program's image after an install.
Result<void> check_relaunch_target(std::filesystem::path const& path);

}

/*
 * Saving runs in two stages around the writing of the bytes. `stage` resolves the chosen
 * directory, holds it open and creates a randomly named file in it; `place` later proves that file
 * complete and gives it the chosen name. The `Staging` value carries the open handles and both
 * names from one to the other, and lookups go through the directory handle rather than a fresh
 * path. `place` also needs the `Recovery` made for the same staging file, and refuses to link when
 * the two disagree.
 */
#include "original_save/placement.h"

#include "base/hex.h"
#include "base/utf8.h"
#include "original_save/sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kilu::original_save {

namespace {

bool valid_name(std::string const& name)
{
    // The byte limit bounds the decoding below: 255 characters of four bytes make exactly 1020. It
    // cannot replace the character count, since 256 ASCII letters pass here and fail there.
    if (name.empty() || name.size() > max_name_bytes)
        return false;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < name.size();) {
        // Decoding moves `at` forward, which is why the loop header has no step.
        auto c = utf8::next_code_point(name, at);
        if (!c || *c < 0x20 || (*c >= 0x7F && *c <= 0x9F) || *c == '/' || *c == '\\')
            return false;
        if (++characters > max_name_characters)
            return false;
    }
    return true;
}

bool valid_digest(std::string const& digest)
{
    if (digest.size() != 64)
        return false;
    return std::all_of(digest.begin(), digest.end(), is_hex_digit);
}

// Path text for the page: a name that is not valid UTF-8 gets U+FFFD in place of each bad byte.
std::string display_path(std::string const& path)
{
    std::string text;
    text.reserve(path.size());
    for (std::size_t at = 0; at < path.size();) {
        auto start = at;
        if (utf8::next_code_point(path, at)) {
            text.append(path, start, at - start);
        } else {
            text += "\xEF\xBF\xBD";
            // Restarting one byte after `start` guarantees progress wherever decoding stopped:
            // "a", 0xFF, "b" becomes "a", U+FFFD, "b".
            at = start + 1;
        }
    }
    return text;
}

bool same_file(FileStatus const& a, FileStatus const& b)
{
    // Inode numbers are unique only within one device, so both must match. Hard links to one file
    // share both.
    return a.device == b.device && a.inode == b.inode;
}

// Reads the whole file from the start through a second handle and hashes it. This runs after
// the flush and reads every byte then, rather than hashing pieces while later chunks arrive: a
// piece read early would come from the same cached pages, but a change made to the file after
// that read (by another program, say) would go unseen, and the file linked would not be the one
// verified.
Result<std::string> digest_on_disk(Fd const& file, std::uint64_t written)
{
    // A duplicated descriptor shares its file offset with the original, so the seek and reads
    // below also move the position of `file`, leaving it at the end after a full read.
    Fd second(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
    if (!second.valid())
        return Error::from("Original file could not be verified.");
    auto status = status_of(second);
    if (!status)
        return Error::from("Original file could not be verified.");
    if (status->size != written)
        return Error::from("Original file length did not match.");
    if (::lseek(second.get(), 0, SEEK_SET) != 0)
        return Error::from("Original file could not be verified.");
    Sha256 digest;
    std::vector<std::uint8_t> buffer(max_chunk_bytes);
    for (;;) {
        auto got = ::read(second.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Error::from("Original file could not be verified.");
        // Zero means end of file; a short read is normal and simply hashes fewer bytes in that
        // round.
        if (got == 0)
            break;
        digest.update(std::span(buffer.data(), static_cast<std::size_t>(got)));
    }
    return digest.hex_digest();
}

}

Result<void> validate_request(std::string const& name, std::string const& sha256, std::uint64_t byte_length)
{
    if (!valid_name(name))
        return Error::from("Choose a valid original filename.");
    if (!valid_digest(sha256) || byte_length == 0 || byte_length > max_original_bytes)
        return Error::from("Original length or SHA-256 is invalid.");
    return {};
}

Result<Fd> open_directory(std::filesystem::path const& path)
{
    auto handle = open_directory_handle(path);
    if (!handle)
        return Error::from("The chosen save directory is unavailable.");
    return std::move(*handle);
}

Result<FileStatus> stat_at(Fd const& directory, std::string const& name)
{
    // A missing name and a failed lookup give the same error here. `stage` calls `look_up` itself
    // because it must tell them apart.
    auto found = look_up(directory, name);
    if (!found.status)
        return Error::from("Original staging identity is unavailable.");
    return *found.status;
}

Result<Staging> stage(std::filesystem::path const& chosen_path)
{
    // Only the root and the empty path have no parent; a bare name's parent is the empty path,
    // which does not resolve.
    if (chosen_path.empty() || chosen_path == chosen_path.root_path())
        return Error::from("Choose a save directory.");
    // Only the parent is resolved, as the destination itself should not exist yet. The result is
    // absolute, which the start-up scan requires of a recorded parent, and `realpath` allocates
    // it, hence the `free`.
    char* resolved = ::realpath(chosen_path.parent_path().c_str(), nullptr);
    if (!resolved)
        return Error::from("The chosen save directory is unavailable.");
    std::filesystem::path directory_path(resolved);
    std::free(resolved);
    auto directory = TRY(open_directory(directory_path));

    auto final_name = chosen_path.filename().string();
    // A trailing slash ends up here: "/home/u/" has the parent "/home/u" and no filename.
    if (!chosen_path.has_filename())
        return Error::from("Choose a filename.");
    // A NUL byte would cut the name short in `c_str()`, so another name would be linked than the
    // one checked.
    if (final_name.empty() || final_name == "." || final_name == ".." || final_name.find('\0') != std::string::npos)
        return Error::from("Choose a valid filename.");

    auto existing = look_up(directory, final_name);
    if (existing.status)
        return Error::from(destination_exists);
    // Only ENOENT shows that the name is free; any other error leaves that unknown.
    if (existing.error != ENOENT)
        return Error::from("The chosen destination could not be checked. Choose it again.");

    // The name's length matters to the start-up scan: 15 prefix characters, 32 hex digits and 5
    // for the suffix make 52, and ".json" brings the record name to the 57 it accepts.
    auto random = random_hex(16);
    if (random.is_error())
        return Error::from("Could not stage the original in the chosen directory.");
    auto staging_name = staging_prefix + random.value() + staging_suffix;
    // Read access is needed for hashing the file again in `place`. The final name is a link to
    // this same inode, so the saved file keeps the mode set here.
    Fd file(::openat(directory.get(), staging_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid())
        return Error::from("Could not stage the original in the chosen directory.");
    return Staging { std::move(directory_path), std::move(directory), std::move(final_name), std::move(staging_name), std::move(file) };
}

Result<std::string> place(Staging const& staging, Recovery const& recovery, std::uint64_t written, std::string const& expected_digest)
{
    // Flushing comes before linking so that the final name never appears ahead of the data.
    if (!flush(staging.file))
        return Error::from("Could not finish writing the original.");
    if (TRY(digest_on_disk(staging.file, written)) != expected_digest)
        return Error::from("Original file SHA-256 did not match.");

    {
        // The directory the user chose must still be the one that path names now.
        auto again = TRY(open_directory(staging.directory_path));
        auto now = status_of(again);
        auto chosen = status_of(staging.directory);
        if (!now || !chosen)
            return Error::from("Save directory changed.");
        // The handle follows a directory that is renamed. If another one took its path, the link
        // would land in the old directory while the returned path named the new one.
        if (!same_file(*now, *chosen))
            return Error::from("Save directory changed. Choose it again.");
    }

    // `linkat` finds its source by name, not through the open file, so the name must still lead to
    // the recorded file.
    TRY(verify_partial(recovery, staging.directory));

    // A rename would replace a file created since the check in `stage`; a link fails with EEXIST
    // instead.
    if (::linkat(staging.directory.get(), staging.staging_name.c_str(), staging.directory.get(), staging.final_name.c_str(), 0) != 0) {
        if (errno == EEXIST)
            return Error::from(destination_exists);
        return Error::from("The original could not be saved to this destination. Choose it again.");
    }

    auto placed = TRY(stat_at(staging.directory, staging.final_name));
    auto staged = status_of(staging.file);
    if (!staged)
        return Error::from("Original staging identity is unavailable.");
    // The staging name could have changed hands between the check and the link, so the new name is
    // compared with the open file itself.
    if (placed.kind != FileKind::Regular || !same_file(placed, *staged))
        return Error::from("Original staging identity changed. Nothing was verified as saved.");

    // By now the file exists under its final name, so this error does not mean that nothing was
    // saved.
    if (!flush(staging.directory))
        return Error::from("Original saved, but directory durability could not be confirmed.");
    return display_path((staging.directory_path / staging.final_name).string());
}

}

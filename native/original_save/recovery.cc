#include "original_save/recovery.h"

#include "base/hex.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kilu::original_save {

namespace fs = std::filesystem;

static constexpr std::string_view record_suffix = ".json";

std::string serialize_record(RecoveryRecord const& record)
{
    try {
        nlohmann::ordered_json object;
        object["version"] = record.version;
        object["parent"] = record.parent;
        object["parent_device"] = record.parent_device;
        object["parent_inode"] = record.parent_inode;
        object["temporary"] = record.temporary;
        object["file_device"] = record.file_device;
        object["file_inode"] = record.file_inode;
        object["writer_pid"] = record.writer_pid;
        // Text that is not UTF-8 has no JSON spelling. It is replaced rather than thrown about;
        // `record` reads its own text back and so refuses a record that did not survive.
        return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } catch (...) {
        return {};
    }
}

namespace {

enum class Member {
    Version,
    Parent,
    ParentDevice,
    ParentInode,
    Temporary,
    FileDevice,
    FileInode,
    WriterPid,
};

constexpr std::array<std::pair<std::string_view, Member>, 8> members { {
    { "version", Member::Version },
    { "parent", Member::Parent },
    { "parent_device", Member::ParentDevice },
    { "parent_inode", Member::ParentInode },
    { "temporary", Member::Temporary },
    { "file_device", Member::FileDevice },
    { "file_inode", Member::FileInode },
    { "writer_pid", Member::WriterPid },
} };

// Reads a record as a stream of parse events rather than through a document: a document keeps
// only the last of two members with the same name, and a record with a duplicate member must be
// refused, not half read. Every event that does not belong in a flat object of the eight known
// members stops the parse.
class RecordReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t value) override
    {
        // The parser reports only negative numbers (and "-0") as signed.
        if (value < 0)
            return false;
        return number_unsigned(static_cast<number_unsigned_t>(value));
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        auto member = take_member();
        if (!member)
            return false;
        switch (*member) {
        case Member::Version:
            if (value > std::numeric_limits<std::uint8_t>::max())
                return false;
            m_record.version = static_cast<std::uint8_t>(value);
            return true;
        case Member::ParentDevice:
            m_record.parent_device = value;
            return true;
        case Member::ParentInode:
            m_record.parent_inode = value;
            return true;
        case Member::FileDevice:
            m_record.file_device = value;
            return true;
        case Member::FileInode:
            m_record.file_inode = value;
            return true;
        case Member::WriterPid:
            if (value > std::numeric_limits<std::uint32_t>::max())
                return false;
            m_record.writer_pid = static_cast<std::uint32_t>(value);
            return true;
        case Member::Parent:
        case Member::Temporary:
            return false;
        }
        return false;
    }
    // Fractions, exponents and integers past 64 bits all arrive here; none is a record member.
    bool number_float(number_float_t, string_t const&) override { return false; }
    bool string(string_t& value) override
    {
        auto member = take_member();
        if (member == Member::Parent) {
            m_record.parent = std::move(value);
            return true;
        }
        if (member == Member::Temporary) {
            m_record.temporary = std::move(value);
            return true;
        }
        return false;
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override
    {
        if (m_depth != 0 || m_finished)
            return false;
        m_depth = 1;
        return true;
    }
    bool key(string_t& name) override
    {
        if (m_depth != 1 || m_pending)
            return false;
        auto found = std::find_if(members.begin(), members.end(), [&](auto const& entry) { return entry.first == name; });
        if (found == members.end())
            return false;
        auto bit = 1u << static_cast<unsigned>(found->second);
        if (m_seen & bit)
            return false;
        m_seen |= bit;
        m_pending = found->second;
        return true;
    }
    bool end_object() override
    {
        if (m_depth != 1 || m_pending)
            return false;
        m_depth = 0;
        m_finished = true;
        return true;
    }
    bool start_array(std::size_t) override { return false; }
    bool end_array() override { return false; }
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) override { return false; }

    std::optional<RecoveryRecord> result() const
    {
        if (!m_finished || m_seen != (1u << members.size()) - 1)
            return std::nullopt;
        return m_record;
    }

private:
    // The member whose value comes next; a value anywhere else is out of place.
    std::optional<Member> take_member()
    {
        if (m_depth != 1)
            return std::nullopt;
        return std::exchange(m_pending, std::nullopt);
    }

    RecoveryRecord m_record;
    unsigned m_seen { 0 };
    std::optional<Member> m_pending;
    int m_depth { 0 };
    bool m_finished { false };
};

}

std::optional<RecoveryRecord> parse_record(std::string_view text)
{
    RecordReader reader;
    try {
        if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader))
            return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
    return reader.result();
}

std::string cleanup_failure_message(fs::path const& record_path)
{
    return "Partial cleanup could not complete. Recovery record retained at " + record_path.string() + ".";
}

// The staging name becomes a file name in the journal directory, so it must be one plain name:
// a slash would reach into another directory and a NUL byte would cut the name short.
static bool is_plain_name(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

Result<Recovery> record(fs::path const& journal_directory, fs::path const& staging_directory_path, Fd const& staging_directory,
    std::string const& staging_name, Fd const& staging_file)
{
    auto directory_status = status_of(staging_directory);
    if (!directory_status)
        return Error::from("Save directory changed.");
    auto file_status = status_of(staging_file);
    if (!file_status)
        return Error::from("Original staging is unavailable.");

    RecoveryRecord content {
        .version = 1,
        .parent = staging_directory_path.string(),
        .parent_device = directory_status->device,
        .parent_inode = directory_status->inode,
        .temporary = staging_name,
        .file_device = file_status->device,
        .file_inode = file_status->inode,
        .writer_pid = static_cast<std::uint32_t>(::getpid()),
    };

    if (!is_plain_name(staging_name))
        return Error::from("Original recovery record could not be created.");
    auto record_path = journal_directory / (staging_name + std::string(record_suffix));
    Fd file(::open(record_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid())
        return Error::from("Original recovery record could not be created.");

    // From here on the record file exists and is ours; a failure takes it away again, so that a
    // record is only ever left behind for a save that was accepted.
    auto fail = [&record_path](char const* message) -> Error {
        ::unlink(record_path.c_str());
        return Error::from(message);
    };
    // The creation mode passes through the umask, which may take bits away; the record is set
    // to exactly owner read and write, the mode the start-up scan expects.
    if (::fchmod(file.get(), 0600) != 0)
        return fail("Original recovery record could not be created.");

    auto text = serialize_record(content);
    // A record that does not read back as itself (a path that is not UTF-8 has no JSON
    // spelling) would later describe some other directory, so it is not written at all.
    if (text.empty() || parse_record(text) != content)
        return fail("Original recovery record is invalid.");
    if (platform::write_all(file.get(), text) != 0)
        return fail("Original recovery record could not be written.");
    if (!flush(file))
        return fail("Original recovery record could not be persisted.");

    // The new name in the journal directory survives a crash only once the directory is flushed.
    auto journal = open_directory_handle(journal_directory);
    if (!journal)
        return fail("The chosen save directory is unavailable.");
    if (!flush(*journal))
        return fail("Original recovery directory could not be persisted.");

    auto record_status = status_of(file);
    if (!record_status)
        return fail("Original recovery identity is unavailable.");
    return Recovery {
        .record_path = std::move(record_path),
        .record = std::move(content),
        .record_device = record_status->device,
        .record_inode = record_status->inode,
    };
}

Result<void> verify_partial(Recovery const& recovery, Fd const& directory)
{
    auto const& described = recovery.record;
    auto failure = [&] { return Error::from(cleanup_failure_message(recovery.record_path)); };

    auto directory_status = status_of(directory);
    if (!directory_status || directory_status->device != described.parent_device || directory_status->inode != described.parent_inode)
        return failure();
    auto found = look_up(directory, described.temporary);
    if (!found.status || found.status->kind != FileKind::Regular || found.status->device != described.file_device
        || found.status->inode != described.file_inode)
        return failure();
    return {};
}

Result<void> cleanup_in(Recovery const& recovery, Fd const& directory)
{
    auto failure = [&] { return Error::from(cleanup_failure_message(recovery.record_path)); };

    auto found = look_up(directory, recovery.record.temporary);
    if (found.status) {
        TRY(verify_partial(recovery, directory));
        if (::unlinkat(directory.get(), recovery.record.temporary.c_str(), 0) != 0)
            return failure();
    } else if (found.error != ENOENT) {
        return failure();
    }

    // The staging file is gone; now the record, but only the very file that was written or
    // scanned, never another one that has taken its name.
    auto record_file = look_up_path(recovery.record_path);
    if (!record_file.status || record_file.status->kind != FileKind::Regular || record_file.status->device != recovery.record_device
        || record_file.status->inode != recovery.record_inode)
        return failure();
    if (::unlink(recovery.record_path.c_str()) != 0)
        return failure();
    return {};
}

namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};
using DirectoryStream = std::unique_ptr<DIR, DirectoryCloser>;

constexpr std::string_view record_prefix = ".kilu-original-";
constexpr std::size_t record_name_length = 57;

// ".kilu-original-", 32 hex digits of either case, ".part.json". Every accepted byte is ASCII,
// so a name that passes is also valid UTF-8 and its length in bytes is its length in characters.
bool is_record_name(std::string_view name)
{
    if (name.size() != record_name_length || !name.starts_with(record_prefix))
        return false;
    auto digits = name.substr(record_prefix.size(), 32);
    if (!std::all_of(digits.begin(), digits.end(), is_hex_digit))
        return false;
    return name.substr(record_prefix.size() + 32) == ".part.json";
}

// The first max_record_bytes + 1 bytes of the file, or nothing when it cannot be read.
std::optional<std::string> read_head(Fd const& file)
{
    std::string bytes(max_record_bytes + 1, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        auto got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

// Whether the process that wrote a record is certainly gone. Only "no such process" counts:
// a permission error means a process of another user holds that id now, and its records (or
// the ones it inherited by id) are left alone.
bool writer_is_gone(std::uint32_t pid)
{
    // An id that pid_t cannot hold would turn negative and name a process group; nothing can
    // be proved about it, so it is treated as alive.
    if (pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max()))
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The record of a dead writer, or nothing when the entry is to be skipped (and kept).
std::optional<Recovery> select_entry(fs::path const& journal_directory, Fd const& journal, std::string const& name)
{
    if (!is_record_name(name))
        return std::nullopt;
    auto found = look_up(journal, name);
    if (!found.status)
        return std::nullopt;
    auto const& status = *found.status;
    if (status.kind != FileKind::Regular || status.size > max_record_bytes || (status.mode & 077) != 0 || status.owner != ::geteuid())
        return std::nullopt;

    // O_NONBLOCK keeps the open from hanging should the name have become a pipe since the look
    // up; it changes nothing for a regular file.
    Fd file(::openat(journal.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid())
        return std::nullopt;
    auto text = read_head(file);
    if (!text)
        return std::nullopt;
    auto parsed = parse_record(*text);
    if (!parsed)
        return std::nullopt;

    auto staging_name = std::string_view(name).substr(0, name.size() - record_suffix.size());
    if (parsed->version != 1 || parsed->temporary != staging_name || !parsed->parent.starts_with('/') || parsed->writer_pid == 0)
        return std::nullopt;
    if (!writer_is_gone(parsed->writer_pid))
        return std::nullopt;
    return Recovery {
        .record_path = journal_directory / name,
        .record = std::move(*parsed),
        .record_device = status.device,
        .record_inode = status.inode,
    };
}

}

Result<std::vector<std::string>> scan_journal(fs::path const& journal_directory)
{
    std::error_code error;
    try {
        fs::create_directories(journal_directory, error);
    } catch (...) {
        return Error::from("Original recovery directory is unavailable.");
    }
    if (error)
        return Error::from("Original recovery directory is unavailable.");

    // The folder is checked and protected through one handle, opened without following a link:
    // checked by name and then changed by name, a link swapped in between would hand the
    // protection to whatever folder it points at.
    auto journal = open_directory_handle(journal_directory);
    if (!journal) {
        // A link or some other file where the folder should be.
        if (errno == ELOOP || errno == ENOTDIR)
            return Error::from("Original recovery directory is not owned by this user.");
        return Error::from("Original recovery directory is unavailable.");
    }
    auto examined = status_of(*journal);
    if (!examined)
        return Error::from("Original recovery directory is unavailable.");
    if (examined->kind != FileKind::Directory || examined->owner != ::geteuid())
        return Error::from("Original recovery directory is not owned by this user.");
    if (::fchmod(journal->get(), 0700) != 0)
        return Error::from("Original recovery directory could not be protected.");
    // The stream reads through its own copy of the handle; the handle itself stays for the
    // lookups and opens by name below.
    Fd copy(::fcntl(journal->get(), F_DUPFD_CLOEXEC, 0));
    if (!copy.valid())
        return Error::from("Original recovery records are unavailable.");
    DirectoryStream stream(::fdopendir(copy.get()));
    if (!stream)
        return Error::from("Original recovery records are unavailable.");
    // The stream owns the copy now and closes it.
    copy.release();

    // Every name is gathered before anything is touched, so a journal over the limit is refused
    // as a whole and nothing in it is cleaned up.
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        auto* entry = ::readdir(stream.get());
        if (!entry) {
            if (errno != 0)
                return Error::from("Original recovery record is unavailable.");
            break;
        }
        std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (names.size() == max_journal_entries)
            return Error::from("Original recovery needs review before another save.");
        names.emplace_back(name);
    }
    stream.reset();
    // Listing order is whatever the file system keeps; sorted, the messages come out the same
    // on every run.
    std::sort(names.begin(), names.end());

    std::vector<Recovery> selected;
    for (auto const& name : names) {
        if (auto recovery = select_entry(journal_directory, *journal, name))
            selected.push_back(std::move(*recovery));
    }

    std::vector<std::string> failures;
    for (auto const& recovery : selected) {
        auto parent = open_directory_handle(recovery.record.parent);
        if (!parent) {
            failures.push_back(cleanup_failure_message(recovery.record_path));
            continue;
        }
        if (auto cleaned = cleanup_in(recovery, *parent); cleaned.is_error())
            failures.push_back(cleaned.error().message);
    }
    return failures;
}

}

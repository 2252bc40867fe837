/*
 * Exercises the journal that lets an interrupted save be cleaned up later: a staging file in the
 * chosen directory is paired with a small JSON record in a separate journal directory. The first
 * tests check the text form of a record without touching the file system. The next group runs
 * record, verify_partial and cleanup_in on one save, with the directory and the staging file held
 * open while names on disk are changed underneath. The last group rewrites a record so that it
 * names a dead writer, then lets scan_journal clean it up, report it or skip it. The fixtures give
 * each test its own temporary tree, and results are checked on disk as well as in the returned
 * messages.
 */
#include "original_save/recovery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kilu;
using namespace kilu::original_save;
namespace fs = std::filesystem;

namespace {

// Owns a directory for its own lifetime and deletes the whole tree at the end. If creation fails
// the path stays empty, which the fixtures check before they build paths on it.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the six X characters inside this very buffer, so it has to be a
        // modifiable string, and it holds the real path only after the call succeeds.
        auto pattern = (fs::temp_directory_path() / "kilu-recovery-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempDir()
    {
        // The overload that takes an error code does not report a failed removal by throwing,
        // which matters in a destructor.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    fs::path const& path() const { return m_path; }

private:
    fs::path m_path;
};

std::string read_text(fs::path const& path)
{
    // Binary mode keeps the bytes as they are on disk, so contents can be compared exactly. A file
    // that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates a file that must not exist yet, with exactly the given permission bits.
void write_new_file(fs::path const& path, std::string_view text, mode_t mode = 0600)
{
    // O_EXCL makes the call fail if the name is taken, even by a dangling link, so a test cannot
    // reuse a leftover by mistake.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    ASSERT_TRUE(fd.valid()) << path;
    // The mode given to open is reduced by the process umask. With umask 077 a requested 0644
    // would become 0600 and the mode cases would test nothing, so the bits are set again here.
    ASSERT_EQ(::fchmod(fd.get(), mode), 0);
    ASSERT_EQ(::write(fd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Rewrites a file in place, keeping its inode and mode.
void overwrite_file(fs::path const& path, std::string_view text)
{
    // Without O_CREAT a wrong path fails instead of making a new file. Truncating rather than
    // replacing matters because a record is also recognised by its device and inode.
    Fd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    ASSERT_TRUE(fd.valid()) << path;
    ASSERT_EQ(::write(fd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Tells whether the name itself is taken. lstat does not follow links, so a dangling link counts
// as present, which an ordinary existence check would deny.
bool exists_no_follow(fs::path const& path)
{
    struct stat info { };
    return ::lstat(path.c_str(), &info) == 0;
}

mode_t mode_of(fs::path const& path)
{
    struct stat info { };
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky, so a stray special bit also shows up in a comparison.
    return info.st_mode & 07777;
}

// The id of a process that has certainly ended: a child that exits at once and is reaped. The
// id is not reused within a test run in practice, since ids are handed out in rising order.
std::uint32_t dead_pid()
{
    // The child leaves through _exit, so it runs none of the exit handlers or buffered output
    // inherited from the test process.
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    EXPECT_GT(child, 0);
    int status = 0;
    // Reaping is essential: until it is waited for, an ended child remains as a zombie whose id
    // still accepts the null signal, and it would look like a living writer.
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return static_cast<std::uint32_t>(child);
}

// Builds a name from a prefix of 15 characters, the digits and a suffix. With 32 digits they
// occupy positions 15 to 46, which the malformed name cases further down rely on. The digits are
// not checked, so bad names can be built too.
std::string staging_name_with(std::string_view digits)
{
    return ".kilu-original-" + std::string(digits) + ".part";
}

std::string fresh_staging_name()
{
    // The argument counts bytes, two hex digits each, so 16 gives the 32 digits a well-formed name
    // has.
    auto digits = random_hex(16);
    EXPECT_FALSE(digits.is_error());
    return staging_name_with(digits.value());
}

// Turns success into a text of its own, so one comparison covers both outcomes and a failing test
// prints the actual message.
std::string message_of(Result<void> const& result)
{
    return result.is_error() ? result.error().message : "<ok>";
}

// Must agree member by member with sample_text below, since the tests compare the two in both
// directions.
RecoveryRecord sample_record()
{
    return RecoveryRecord {
        .version = 1,
        .parent = "/home/someone/Downloads",
        .parent_device = 2049,
        .parent_inode = 131074,
        .temporary = ".kilu-original-0123456789abcdef0123456789abcdef.part",
        .file_device = 2049,
        .file_inode = 131099,
        .writer_pid = 4242,
    };
}

// Written out by hand rather than produced by the serialiser, so that a change of member order,
// spacing or number format is noticed.
constexpr std::string_view sample_text
    = "{\"version\":1,\"parent\":\"/home/someone/Downloads\",\"parent_device\":2049,\"parent_inode\":131074,"
      "\"temporary\":\".kilu-original-0123456789abcdef0123456789abcdef.part\",\"file_device\":2049,"
      "\"file_inode\":131099,\"writer_pid\":4242}";

// The sample text with one piece replaced, for building texts that differ in a single place.
std::string sample_with(std::string_view from, std::string_view to)
{
    std::string text(sample_text);
    // Only the first match is replaced. The callers pick pieces that occur once, such as the
    // single closing brace, so the change lands where the label says.
    auto at = text.find(from);
    // A piece that is not found fails the test. Otherwise the unchanged valid text would be
    // returned and the case would not test what it names.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

}

TEST(RecoveryRecordFormat, SerialisesCompactlyInMemberOrderAndReadsBack)
{
    // The comparison is byte for byte, so it fixes the exact file format and not only its meaning.
    EXPECT_EQ(serialize_record(sample_record()), sample_text);
    EXPECT_EQ(parse_record(sample_text), sample_record());

    // Extremes of every range, and a path that needs escaping, survive the round trip.
    RecoveryRecord extreme {
        .version = 255,
        .parent = "/tmp/a \"quoted\" back\\slash\ttab \xC3\xA9",
        .parent_device = UINT64_MAX,
        .parent_inode = 0,
        .temporary = "",
        .file_device = 0,
        .file_inode = UINT64_MAX,
        .writer_pid = UINT32_MAX,
    };
    auto text = serialize_record(extreme);
    // In the raw string the backslashes are literal: the tab of the path must appear in the JSON
    // as a backslash followed by the letter t, and not as a raw control character.
    EXPECT_NE(text.find(R"("parent":"/tmp/a \"quoted\" back\\slash\ttab )"), std::string::npos) << text;
    // The largest 64-bit value shows that numbers do not pass through a double, which would round
    // 18446744073709551615 up to 18446744073709551616.
    EXPECT_NE(text.find("\"parent_device\":18446744073709551615,"), std::string::npos) << text;
    EXPECT_EQ(parse_record(text), extreme);
}

TEST(RecoveryRecordFormat, ReadsMembersInAnyOrderWithWhiteSpace)
{
    // The members come in reverse order, with white space around and between tokens, and the
    // slashes of the path are written in their optional escaped form. All of it is valid JSON for
    // the same record.
    auto text = "\n { \"writer_pid\" : 4242, \"file_inode\":131099,\"file_device\":2049,"
                "\"temporary\":\".kilu-original-0123456789abcdef0123456789abcdef.part\",\"parent_inode\":131074,"
                "\"parent_device\":2049,\"parent\":\"\\/home\\/someone\\/Downloads\",\"version\":1 } \n";
    EXPECT_EQ(parse_record(text), sample_record());
}

TEST(RecoveryRecordFormat, RefusesUnreadableTexts)
{
    std::string const valid(sample_text);
    // Cuts the text at the comma before the last member and closes the object again, so the result
    // is still valid JSON and only the member is missing.
    std::string const without_last = valid.substr(0, valid.find(",\"writer_pid\"")) + "}";
    struct Case {
        char const* label;
        std::string text;
    };
    // Numeric cases sit just outside a range: 256 for the version, 4294967296 for writer_pid and
    // 18446744073709551616 for a device, each one more than its type holds. Forms such as 1.0 and
    // 1e0 equal an integer in value but are refused for their spelling. The case that repeats
    // version in place of writer_pid still has eight members, so counting members is not enough to
    // catch it.
    Case const cases[] = {
        { "empty", "" },
        { "white space only", "  " },
        { "not an object", "[1,2]" },
        { "a number", "1" },
        { "null", "null" },
        { "a string", "\"{}\"" },
        { "empty object", "{}" },
        { "missing member", without_last },
        { "extra member", sample_with("}", ",\"extra\":1}") },
        { "duplicate member", sample_with("}", ",\"version\":1}") },
        { "duplicate instead of another", sample_with("\"writer_pid\":4242", "\"version\":1") },
        { "member of another case", sample_with("\"version\"", "\"Version\"") },
        { "version as text", sample_with("\"version\":1", "\"version\":\"1\"") },
        { "version as fraction", sample_with("\"version\":1", "\"version\":1.0") },
        { "version with exponent", sample_with("\"version\":1", "\"version\":1e0") },
        { "version 256", sample_with("\"version\":1", "\"version\":256") },
        { "version negative", sample_with("\"version\":1", "\"version\":-1") },
        { "version true", sample_with("\"version\":1", "\"version\":true") },
        { "device negative", sample_with("\"parent_device\":2049", "\"parent_device\":-2049") },
        { "device past 64 bits", sample_with("\"parent_device\":2049", "\"parent_device\":18446744073709551616") },
        { "inode null", sample_with("\"file_inode\":131099", "\"file_inode\":null") },
        { "inode as text", sample_with("\"parent_inode\":131074", "\"parent_inode\":\"131074\"") },
        { "writer_pid 2^32", sample_with("\"writer_pid\":4242", "\"writer_pid\":4294967296") },
        { "writer_pid negative", sample_with("\"writer_pid\":4242", "\"writer_pid\":-4242") },
        { "parent as number", sample_with("\"parent\":\"/home/someone/Downloads\"", "\"parent\":5") },
        { "parent as array", sample_with("\"parent\":\"/home/someone/Downloads\"", "\"parent\":[\"/home\"]") },
        { "temporary as object",
            sample_with("\"temporary\":\".kilu-original-0123456789abcdef0123456789abcdef.part\"", "\"temporary\":{}") },
        { "invalid UTF-8 in a string", sample_with("Downloads", "Down\xFFloads") },
        { "raw control character in a string", sample_with("Downloads", "Down\nloads") },
        { "trailing garbage", valid + "x" },
        { "second object", valid + "{}" },
        { "truncated", valid.substr(0, valid.size() - 1) },
        { "trailing comma", sample_with("}", ",}") },
        { "comment", valid + "/* note */" },
    };
    // All refusals look the same to the caller, an empty optional, so the label and the text are
    // printed to tell which case failed.
    for (auto const& entry : cases)
        EXPECT_EQ(parse_record(entry.text), std::nullopt) << entry.label << ": " << entry.text;
}

namespace {

// A save in progress: the chosen directory, opened, with a staging file in it.
struct Staged {
    fs::path directory;
    // Kept open for the life of the struct, because the calls under test take the directory as a
    // handle and compare it with what the record says.
    Fd directory_handle;
    std::string name;
    // While this stays open the inode remains in use even after the name is unlinked, so a
    // replacement file cannot receive the same inode number by chance.
    Fd file;

    // For looking at the disk by path from the test's side. It names whatever is there now, which
    // may no longer be the file held open above.
    fs::path staging_path() const { return directory / name; }
};

// Does what a saver does before it calls record: opens the directory, then creates the staging
// file relative to that handle. Failures are noted with EXPECT because the ASSERT macros need a
// function returning void.
Staged stage_in(fs::path const& directory, std::string name)
{
    Staged staged { directory, Fd(), std::move(name), Fd() };
    auto handle = open_directory_handle(directory);
    EXPECT_TRUE(handle.has_value()) << directory;
    if (handle)
        staged.directory_handle = std::move(*handle);
    // Creation goes through the handle and not the path, so the file is certain to lie in the
    // directory that was opened. O_EXCL and O_NOFOLLOW keep an existing file or link from being
    // used.
    staged.file
        = Fd(::openat(staged.directory_handle.get(), staged.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    EXPECT_TRUE(staged.file.valid()) << staged.name;
    return staged;
}

// Gives each test an empty journal and an empty saves directory side by side under one root. They
// are separate so that a test can damage one and check that the other is untouched.
class RecoveryJournal : public testing::Test {
protected:
    void SetUp() override
    {
        // With an empty root the paths below would become relative and land in the working
        // directory. A fatal failure here also keeps the test body from running.
        ASSERT_FALSE(m_root.path().empty());
        m_journal = m_root.path() / "journal";
        m_saves = m_root.path() / "saves";
        ASSERT_TRUE(fs::create_directory(m_journal));
        ASSERT_TRUE(fs::create_directory(m_saves));
    }

    // Writes the record for a save and returns what the later calls need. On failure the test is
    // marked failed and an empty Recovery comes back, so the caller can go on without reading a
    // missing value.
    Recovery record_for(Staged const& staged)
    {
        auto written = record(m_journal, staged.directory, staged.directory_handle, staged.name, staged.file);
        EXPECT_FALSE(written.is_error()) << written.error().message;
        return written.is_error() ? Recovery {} : written.release_value();
    }

    TempDir m_root;
    fs::path m_journal;
    fs::path m_saves;
};

}

TEST_F(RecoveryJournal, RecordWritesAPrivateFileThatDescribesTheStagingFile)
{
    auto staged = stage_in(m_saves, fresh_staging_name());
    auto recovery = record_for(staged);

    // The expected identities are read from the system by path, independently of the handles given
    // to record, so both routes must lead to the same files.
    struct stat directory_info { };
    struct stat file_info { };
    struct stat record_info { };
    ASSERT_EQ(::stat(m_saves.c_str(), &directory_info), 0);
    ASSERT_EQ(::stat(staged.staging_path().c_str(), &file_info), 0);
    // lstat is used so that a link under the record's name would show up as a link and fail the
    // regular file check below.
    ASSERT_EQ(::lstat((m_journal / (staged.name + ".json")).c_str(), &record_info), 0);

    RecoveryRecord expected {
        .version = 1,
        .parent = m_saves.string(),
        .parent_device = directory_info.st_dev,
        .parent_inode = directory_info.st_ino,
        .temporary = staged.name,
        .file_device = file_info.st_dev,
        .file_inode = file_info.st_ino,
        .writer_pid = static_cast<std::uint32_t>(::getpid()),
    };
    EXPECT_EQ(recovery.record_path, m_journal / (staged.name + ".json"));
    EXPECT_EQ(recovery.record, expected);
    // The recovery also carries the identity of the record file itself. Cleanup needs it to tell
    // the record it wrote from another file that has taken the name.
    EXPECT_EQ(recovery.record_device, record_info.st_dev);
    EXPECT_EQ(recovery.record_inode, record_info.st_ino);

    EXPECT_TRUE(S_ISREG(record_info.st_mode));
    EXPECT_EQ(record_info.st_mode & 07777, 0600u);
    // The text is assembled here without serialize_record, so a mistake in the serialiser cannot
    // cancel itself out.
    auto expected_text = "{\"version\":1,\"parent\":\"" + m_saves.string() + "\",\"parent_device\":" + std::to_string(directory_info.st_dev)
        + ",\"parent_inode\":" + std::to_string(directory_info.st_ino) + ",\"temporary\":\"" + staged.name
        + "\",\"file_device\":" + std::to_string(file_info.st_dev) + ",\"file_inode\":" + std::to_string(file_info.st_ino)
        + ",\"writer_pid\":" + std::to_string(::getpid()) + "}";
    EXPECT_EQ(read_text(recovery.record_path), expected_text);

    // The baseline for the refusal tests: with nothing changed on disk, verification succeeds.
    EXPECT_EQ(message_of(verify_partial(recovery, staged.directory_handle)), "<ok>");
}

TEST_F(RecoveryJournal, RecordFailuresLeaveNoRecordBehind)
{
    auto staged = stage_in(m_saves, fresh_staging_name());
    auto record_path = m_journal / (staged.name + ".json");
    // Tries one record call and reduces it to its message, so that each line below varies a single
    // argument and shows which error it causes.
    auto message
        = [&](fs::path const& journal, fs::path const& directory_path, Fd const& directory, std::string const& name, Fd const& file) {
              auto written = record(journal, directory_path, directory, name, file);
              return written.is_error() ? written.error().message : "<ok>";
          };

    // A default Fd holds no descriptor. It stands in first for the directory and then for the
    // staging file, and each gives its own message.
    Fd closed;
    EXPECT_EQ(message(m_journal, m_saves, closed, staged.name, staged.file), "Save directory changed.");
    EXPECT_EQ(message(m_journal, m_saves, staged.directory_handle, staged.name, closed), "Original staging is unavailable.");
    EXPECT_EQ(message(m_root.path() / "missing", m_saves, staged.directory_handle, staged.name, staged.file),
        "Original recovery record could not be created.");
    // Joined to the journal path, this name would resolve to escape.part.json in the root, one
    // level up, which is the place checked next.
    EXPECT_EQ(message(m_journal, m_saves, staged.directory_handle, "../escape.part", staged.file),
        "Original recovery record could not be created.");
    EXPECT_FALSE(exists_no_follow(m_root.path() / "escape.part.json"));

    // A path that is not UTF-8 has no JSON spelling: the record file was created, and is
    // removed again.
    EXPECT_EQ(
        message(m_journal, m_saves / "caf\xE9", staged.directory_handle, staged.name, staged.file), "Original recovery record is invalid.");
    // The removal matters for later steps too: a leftover record would hold the name, and the
    // exclusive creation below would fail.
    EXPECT_FALSE(exists_no_follow(record_path));

    // The record file is created exclusively: a second record for the same name fails and
    // leaves the first one as it was.
    record_for(staged);
    // The first record is read before the second attempt, so that truncation or a partial rewrite
    // would be seen afterwards.
    auto text = read_text(record_path);
    EXPECT_EQ(
        message(m_journal, m_saves, staged.directory_handle, staged.name, staged.file), "Original recovery record could not be created.");
    EXPECT_EQ(read_text(record_path), text);

    // Nor is it created through a link planted under its name.
    auto other = stage_in(m_saves, fresh_staging_name());
    // The target does not exist, so the link dangles. An open that followed it would create the
    // target, and its absence at the end proves that none did.
    auto target = m_root.path() / "target";
    fs::create_symlink(target, m_journal / (other.name + ".json"));
    EXPECT_EQ(
        message(m_journal, m_saves, other.directory_handle, other.name, other.file), "Original recovery record could not be created.");
    EXPECT_FALSE(exists_no_follow(target));
}

TEST_F(RecoveryJournal, CleanupRemovesStagingFileAndRecord)
{
    // The ordinary end of an abandoned save: both the staging file and its record are gone after
    // one call.
    auto staged = stage_in(m_saves, fresh_staging_name());
    auto recovery = record_for(staged);
    EXPECT_EQ(message_of(cleanup_in(recovery, staged.directory_handle)), "<ok>");
    EXPECT_FALSE(exists_no_follow(staged.staging_path()));
    EXPECT_FALSE(exists_no_follow(recovery.record_path));
}

TEST_F(RecoveryJournal, CleanupRemovesRecordWhenStagingFileIsAlreadyGone)
{
    auto staged = stage_in(m_saves, fresh_staging_name());
    auto recovery = record_for(staged);
    // A missing staging file counts as success, since nothing is left to remove. It lets a cleanup
    // that stopped between its two removals be completed by a later run.
    ASSERT_EQ(::unlink(staged.staging_path().c_str()), 0);
    EXPECT_EQ(message_of(cleanup_in(recovery, staged.directory_handle)), "<ok>");
    EXPECT_FALSE(exists_no_follow(recovery.record_path));
}

TEST_F(RecoveryJournal, CleanupKeepsEverythingWhenStagingNameHoldsAnotherFile)
{
    auto staged = stage_in(m_saves, fresh_staging_name());
    auto recovery = record_for(staged);
    // The message is spelled out once here to fix its wording. Other tests build it with
    // cleanup_failure_message, which is checked against it on the next line.
    auto const failure = "Partial cleanup could not complete. Recovery record retained at " + recovery.record_path.string() + ".";
    EXPECT_EQ(cleanup_failure_message(recovery.record_path), failure);

    // The file the record describes is kept open, so its inode cannot be handed to the new file.
    ASSERT_EQ(::unlink(staged.staging_path().c_str()), 0);
    write_new_file(staged.staging_path(), "someone else's");
    // Verification and cleanup must agree: both refuse, and neither the foreign file nor the
    // record is removed.
    EXPECT_EQ(message_of(verify_partial(recovery, staged.directory_handle)), failure);
    EXPECT_EQ(message_of(cleanup_in(recovery, staged.directory_handle)), failure);
    EXPECT_EQ(read_text(staged.staging_path()), "someone else's");
    EXPECT_TRUE(exists_no_follow(recovery.record_path));

    // A link or a directory under the staging name is not the staging file either.
    ASSERT_EQ(::unlink(staged.staging_path().c_str()), 0);
    // The name is freed and reused twice, first for a directory and then for a dangling link. Each
    // time the entry must survive, so identity is settled before anything is deleted.
    fs::create_directory(staged.staging_path());
    EXPECT_EQ(message_of(cleanup_in(recovery, staged.directory_handle)), failure);
    EXPECT_TRUE(fs::is_directory(staged.staging_path()));
    fs::remove(staged.staging_path());
    fs::create_symlink(m_root.path() / "elsewhere", staged.staging_path());
    EXPECT_EQ(message_of(cleanup_in(recovery, staged.directory_handle)), failure);
    EXPECT_TRUE(fs::is_symlink(staged.staging_path()));
    EXPECT_TRUE(exists_no_follow(recovery.record_path));
}

TEST_F(RecoveryJournal, VerifyRefusesAnotherDirectory)
{
    auto staged = stage_in(m_saves, fresh_staging_name());
    auto recovery = record_for(staged);
    auto const failure = cleanup_failure_message(recovery.record_path);

    // Even one holding the staging file itself under the same name, through a second link.
    auto other_path = m_root.path() / "other";
    ASSERT_TRUE(fs::create_directory(other_path));
    // A hard link has the same device and inode as the original, so the file check alone would
    // pass here. Only the identity of the directory can reveal the wrong place.
    ASSERT_EQ(::link(staged.staging_path().c_str(), (other_path / staged.name).c_str()), 0);
    auto other = open_directory_handle(other_path);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(message_of(verify_partial(recovery, *other)), failure);
    EXPECT_EQ(message_of(cleanup_in(recovery, *other)), failure);
    // Both names of the file must survive, the one in the wrong directory and the one in the right
    // directory.
    EXPECT_TRUE(exists_no_follow(other_path / staged.name));
    EXPECT_TRUE(exists_no_follow(staged.staging_path()));
    EXPECT_TRUE(exists_no_follow(recovery.record_path));

    // A handle that holds nothing is refused like a wrong directory, and the record is kept for a
    // later attempt.
    Fd closed;
    EXPECT_EQ(message_of(verify_partial(recovery, closed)), failure);
    EXPECT_EQ(message_of(cleanup_in(recovery, closed)), failure);
    EXPECT_TRUE(exists_no_follow(recovery.record_path));
}

TEST_F(RecoveryJournal, CleanupFailsWhenTheRecordIsMissingOrReplaced)
{
    auto staged = stage_in(m_saves, fresh_staging_name());
    auto recovery = record_for(staged);
    auto const failure = cleanup_failure_message(recovery.record_path);

    // A record file under the same name that is not the one written is left alone. The written
    // one is held open, so that its inode cannot be handed to the replacement.
    Fd written(::open(recovery.record_path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(written.valid());
    ASSERT_EQ(::unlink(recovery.record_path.c_str()), 0);
    write_new_file(recovery.record_path, "replacement");
    // Failure does not mean that nothing happened: the staging file is removed before the record,
    // so here the first step has succeeded and only the second is refused.
    EXPECT_EQ(message_of(cleanup_in(recovery, staged.directory_handle)), failure);
    EXPECT_EQ(read_text(recovery.record_path), "replacement");
    // The staging file was provably the described one and is gone already.
    EXPECT_FALSE(exists_no_follow(staged.staging_path()));

    ASSERT_EQ(::unlink(recovery.record_path.c_str()), 0);
    // A missing record is an error, while a missing staging file is not. With both gone the call
    // still fails, because it cannot show that the record it wrote was the one removed.
    EXPECT_EQ(message_of(cleanup_in(recovery, staged.directory_handle)), failure);
}

namespace {

// A journal next to a directory of saves, for the start-up scan.
class JournalScan : public testing::Test {
protected:
    // Builds the same layout as the fixture above. The journal already exists with ordinary
    // permissions, so scans in these tests also go through the step that tightens them.
    void SetUp() override
    {
        ASSERT_FALSE(m_root.path().empty());
        m_journal = m_root.path() / "journal";
        m_saves = m_root.path() / "saves";
        ASSERT_TRUE(fs::create_directory(m_journal));
        ASSERT_TRUE(fs::create_directory(m_saves));
    }

    // A staging file in the saves directory and the record that describes it, left behind by a
    // writer that has died.
    struct Orphan {
        Staged staged;
        RecoveryRecord record;
        fs::path record_path;
    };
    // Produces a genuine record first and then changes only its writer, so that everything else
    // about it, such as mode, owner and identities, is what a real save leaves behind.
    Orphan orphan(std::string staging_name)
    {
        auto staged = stage_in(m_saves, std::move(staging_name));
        auto written = record(m_journal, m_saves, staged.directory_handle, staged.name, staged.file);
        EXPECT_FALSE(written.is_error());
        auto recovery = written.is_error() ? Recovery {} : written.release_value();
        // record stores the id of the running test, which a scan would treat as a living writer. A
        // reaped child's id makes the record eligible for cleanup.
        recovery.record.writer_pid = dead_pid();
        // Rewriting in place keeps mode 0600, without which the scan would skip the record.
        overwrite_file(recovery.record_path, serialize_record(recovery.record));
        // The staging handles move into the result and stay open, so the inodes remain reserved
        // while a test replaces names.
        return { std::move(staged), recovery.record, recovery.record_path };
    }

    // Returns the messages about records that could not be cleaned up, an empty list being the
    // quiet outcome. A failed scan yields a marker text, so it cannot be mistaken for that.
    std::vector<std::string> scan()
    {
        auto result = scan_journal(m_journal);
        EXPECT_FALSE(result.is_error()) << result.error().message;
        return result.is_error() ? std::vector<std::string> { "<error>" } : result.release_value();
    }

    TempDir m_root;
    fs::path m_journal;
    fs::path m_saves;
};

}

TEST_F(JournalScan, CreatesAndProtectsTheJournalDirectory)
{
    // Neither parent directory exists yet, so the scan has to create the whole chain and not just
    // the last part.
    auto nested = m_root.path() / "cache" / "app" / recovery_folder_name;
    auto created = scan_journal(nested);
    ASSERT_FALSE(created.is_error()) << created.error().message;
    EXPECT_TRUE(created.value().empty());
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_EQ(mode_of(nested), 0700u);

    // An existing journal that others can read is narrowed to 0700 instead of being refused.
    ASSERT_EQ(::chmod(m_journal.c_str(), 0755), 0);
    EXPECT_EQ(scan(), std::vector<std::string> {});
    EXPECT_EQ(mode_of(m_journal), 0700u);
}

TEST_F(JournalScan, LeavesTheRecordOfALivingWriter)
{
    // The record keeps the id of this test process, which is alive, so the save counts as still in
    // progress. It is neither cleaned up nor reported.
    auto staged = stage_in(m_saves, fresh_staging_name());
    auto written = record(m_journal, m_saves, staged.directory_handle, staged.name, staged.file);
    ASSERT_FALSE(written.is_error());
    EXPECT_EQ(scan(), std::vector<std::string> {});
    EXPECT_TRUE(exists_no_follow(written.value().record_path));
    EXPECT_TRUE(exists_no_follow(staged.staging_path()));
}

TEST_F(JournalScan, CleansUpAfterADeadWriter)
{
    // Three records in one scan: one with its staging file in place, one whose file has already
    // vanished, and one with capital letters in its name.
    auto whole = orphan(fresh_staging_name());
    auto gone = orphan(fresh_staging_name());
    ASSERT_EQ(::unlink(gone.staged.staging_path().c_str()), 0);
    // Hex digits of either case are accepted in the name.
    auto upper = orphan(staging_name_with("0123456789ABCDEF0123456789abcdef"));

    EXPECT_EQ(scan(), std::vector<std::string> {});
    for (auto const* left : { &whole, &gone, &upper }) {
        EXPECT_FALSE(exists_no_follow(left->staged.staging_path())) << left->staged.name;
        EXPECT_FALSE(exists_no_follow(left->record_path)) << left->staged.name;
    }
    // Only the entries go; the journal directory itself remains for the next save.
    EXPECT_TRUE(fs::is_empty(m_journal));
}

TEST_F(JournalScan, AcceptsARecordOfExactlyTheLargestSize)
{
    auto left = orphan(fresh_staging_name());
    auto text = serialize_record(left.record);
    // Trailing spaces are valid white space after the object, so the record keeps its meaning
    // while its file grows to the limit. One byte more is refused in a case further down.
    text.resize(max_record_bytes, ' ');
    overwrite_file(left.record_path, text);
    EXPECT_EQ(scan(), std::vector<std::string> {});
    EXPECT_FALSE(exists_no_follow(left.record_path));
    EXPECT_FALSE(exists_no_follow(left.staged.staging_path()));
}

TEST_F(JournalScan, ReportsADeadWritersStagingFileThatWasReplaced)
{
    auto replaced = orphan(fresh_staging_name());
    // A second, intact record shows that a failure on one entry does not end the scan.
    auto clean = orphan(fresh_staging_name());
    ASSERT_EQ(::unlink(replaced.staged.staging_path().c_str()), 0);
    write_new_file(replaced.staged.staging_path(), "not the staging file");

    // The list holds exactly one message, so the record that was cleaned up adds nothing to it.
    EXPECT_EQ(scan(),
        std::vector<std::string> {
            "Partial cleanup could not complete. Recovery record retained at " + replaced.record_path.string() + "." });
    EXPECT_EQ(read_text(replaced.staged.staging_path()), "not the staging file");
    EXPECT_TRUE(exists_no_follow(replaced.record_path));
    // Other records are still cleaned up.
    EXPECT_FALSE(exists_no_follow(clean.record_path));
    EXPECT_FALSE(exists_no_follow(clean.staged.staging_path()));
}

TEST_F(JournalScan, ReportsARecordWhoseDirectoryIsGone)
{
    auto left = orphan(fresh_staging_name());
    // The handles are closed first, so the directory really ceases to exist and is not kept alive
    // by this process.
    left.staged.file.reset();
    left.staged.directory_handle.reset();
    fs::remove_all(m_saves);
    // A missing directory is reported, unlike a missing staging file in a directory that is still
    // there. Without the directory the scan cannot confirm where the staging file was.
    EXPECT_EQ(scan(), std::vector<std::string> { cleanup_failure_message(left.record_path) });
    EXPECT_TRUE(exists_no_follow(left.record_path));
}

TEST_F(JournalScan, SkipsAndKeepsEntriesItCannotTrust)
{
    struct Case {
        char const* label;
        // Writes one entry into the journal for a dead writer's staging file; answers its path.
        std::function<fs::path(fs::path const& journal, RecoveryRecord record)> plant;
    };
    // Names the file after the temporary member of the record it is given. A case that alters that
    // member therefore changes both together, and name and content still agree.
    auto plain = [](fs::path const& journal, RecoveryRecord const& record, std::string const& text, mode_t mode = 0600) {
        auto path = journal / (record.temporary + ".json");
        write_new_file(path, text, mode);
        return path;
    };
    // Each case departs from a record that would be cleaned up in one respect. The record arrives
    // by value, so a case can change its copy freely.
    Case const cases[] = {
        { "mode 0644", [&](auto const& journal, auto record) { return plain(journal, record, serialize_record(record), 0644); } },
        { "mode 0640", [&](auto const& journal, auto record) { return plain(journal, record, serialize_record(record), 0640); } },
        { "16,385 bytes",
            [&](auto const& journal, auto record) {
                auto text = serialize_record(record);
                // One byte past the limit, and still a valid record apart from its length, so only
                // the size can be the reason for skipping it.
                text.resize(max_record_bytes + 1, ' ');
                return plain(journal, record, text);
            } },
        { "extra member",
            [&](auto const& journal, auto record) {
                auto text = serialize_record(record);
                // Inserted just before the closing brace, so the text remains valid JSON with one
                // member too many.
                text.insert(text.size() - 1, ",\"note\":\"x\"");
                return plain(journal, record, text);
            } },
        { "version 2",
            [&](auto const& journal, auto record) {
                // The parser accepts versions up to 255, so this record is readable. It is the
                // scan that must decline a version it does not handle.
                record.version = 2;
                return plain(journal, record, serialize_record(record));
            } },
        { "not a record", [&](auto const& journal, auto record) { return plain(journal, record, "not json"); } },
        { "relative parent",
            [&](auto const& journal, auto record) {
                // Drops the leading slash. A relative parent would be resolved against the working
                // directory of whichever process scans.
                record.parent = fs::path(record.parent).relative_path().string();
                return plain(journal, record, serialize_record(record));
            } },
        { "writer_pid 0",
            [&](auto const& journal, auto record) {
                // For kill, id 0 means the caller's own process group, so probing it says nothing
                // about a writer.
                record.writer_pid = 0;
                return plain(journal, record, serialize_record(record));
            } },
        // Process 1 always runs. Without privilege it answers the null signal with a permission
        // error, which keeps its record just as a successful signal does.
        { "writer of another user",
            [&](auto const& journal, auto record) {
                record.writer_pid = 1;
                return plain(journal, record, serialize_record(record));
            } },
        // As a pid_t this id would be negative and name a process group, which does not exist.
        { "writer_pid beyond pid_t",
            [&](auto const& journal, auto record) {
                // As a signed 32-bit number 0x80000001 is -2147483647, which kill reads as group
                // 2147483647. The answer "no such process" would then wrongly pass for a dead
                // writer.
                record.writer_pid = 0x80000001u;
                return plain(journal, record, serialize_record(record));
            } },
        { "temporary differs from the name",
            [&](auto const& journal, auto record) {
                // Name and content are both well formed here but disagree, so the entry cannot be
                // tied to one staging file.
                auto path = journal / (staging_name_with("ffffffffffffffffffffffffffffffff") + ".json");
                write_new_file(path, serialize_record(record));
                return path;
            } },
        { "name one digit short",
            [&](auto const& journal, auto record) {
                // The first 46 characters are the 15 of the prefix and 31 digits, one fewer than
                // required.
                record.temporary = record.temporary.substr(0, 46) + ".part";
                return plain(journal, record, serialize_record(record));
            } },
        { "name with a non-hex digit",
            [&](auto const& journal, auto record) {
                // The digits start at position 15, so position 20 is the sixth of them. The length
                // stays right and only the character is wrong.
                record.temporary[20] = 'g';
                return plain(journal, record, serialize_record(record));
            } },
        { "name in another suffix",
            [&](auto const& journal, auto record) {
                auto path = journal / (record.temporary + ".jsox");
                write_new_file(path, serialize_record(record));
                return path;
            } },
        { "link to a record",
            [&](auto const& journal, auto record) {
                // The real record lies outside the journal with the right mode and content, so the
                // link is the only thing wrong with the entry.
                auto target = journal.parent_path() / "real-record.json";
                write_new_file(target, serialize_record(record));
                auto path = journal / (record.temporary + ".json");
                fs::create_symlink(target, path);
                return path;
            } },
        { "directory under a record's name",
            [&](auto const& journal, auto record) {
                auto path = journal / (record.temporary + ".json");
                fs::create_directory(path);
                return path;
            } },
    };

    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.label);
        // A fresh tree for each case keeps one planted entry from influencing the scan of the
        // next.
        TempDir root;
        auto journal = root.path() / "journal";
        auto saves = root.path() / "saves";
        ASSERT_TRUE(fs::create_directory(journal));
        ASSERT_TRUE(fs::create_directory(saves));
        auto staged = stage_in(saves, fresh_staging_name());
        struct stat directory_info { };
        struct stat file_info { };
        ASSERT_EQ(::stat(saves.c_str(), &directory_info), 0);
        ASSERT_EQ(::fstat(staged.file.get(), &file_info), 0);
        // Filled in by hand and not through record, because each case writes its own journal
        // entry. The writer is dead and the identities are true, so without its flaw the entry
        // would lead to deletion.
        RecoveryRecord described {
            .version = 1,
            .parent = saves.string(),
            .parent_device = directory_info.st_dev,
            .parent_inode = directory_info.st_ino,
            .temporary = staged.name,
            .file_device = file_info.st_dev,
            .file_inode = file_info.st_ino,
            .writer_pid = dead_pid(),
        };

        auto planted = entry.plant(journal, described);
        auto result = scan_journal(journal);
        ASSERT_FALSE(result.is_error()) << result.error().message;
        // Skipped entries produce no message, unlike a valid record whose cleanup fails.
        EXPECT_EQ(result.value(), std::vector<std::string> {});
        EXPECT_TRUE(exists_no_follow(planted));
        // The staging file must survive as well: an entry that is not accepted gives no grounds
        // for deleting what it points to.
        EXPECT_TRUE(exists_no_follow(staged.staging_path()));
    }
}

TEST_F(JournalScan, SkipsARecordOwnedByAnotherUser)
{
    auto left = orphan(fresh_staging_name());
    // The group argument of -1 leaves the group unchanged, so ownership is the only difference.
    // Without the privilege to change it the situation cannot be set up, and the test is skipped.
    if (::lchown(left.record_path.c_str(), 65534, static_cast<gid_t>(-1)) != 0)
        GTEST_SKIP() << "changing a file's owner needs privilege";
    EXPECT_EQ(scan(), std::vector<std::string> {});
    EXPECT_TRUE(exists_no_follow(left.record_path));
    EXPECT_TRUE(exists_no_follow(left.staged.staging_path()));
}

TEST_F(JournalScan, LeavesTheRecordOfAnotherUsersProcess)
{
    // Process 1 belongs to the system. Signalling it from an unprivileged user fails with a
    // permission error, not with "no such process", so its record must be left alone.
    auto left = orphan(fresh_staging_name());
    // Only the writer differs from the orphan's record, so everything else would permit cleanup.
    auto described = left.record;
    described.writer_pid = 1;
    overwrite_file(left.record_path, serialize_record(described));

    // Answers with a number because it may run in a child, where only the exit status reaches the
    // test: 0 for the expected result, 1 for a wrong scan, and 2 when process 1 does not answer
    // with EPERM and the test would prove nothing.
    auto scan_as_user = [&]() -> int {
        if (::kill(1, 0) == 0 || errno != EPERM)
            return 2;
        auto result = scan_journal(m_journal);
        return !result.is_error() && result.value().empty() ? 0 : 1;
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(scan_as_user(), 0);
    } else {
        // A privileged test run scans from a child that has given up its privilege; the whole
        // tree becomes that user's, as the journal of that user would be.
        uid_t const nobody = 65534;
        // The root is changed separately because the iterator yields only what lies beneath it.
        // lchown acts on the entries themselves and does not follow links.
        ASSERT_EQ(::lchown(m_root.path().c_str(), nobody, nobody), 0);
        for (auto const& entry : fs::recursive_directory_iterator(m_root.path()))
            ASSERT_EQ(::lchown(entry.path().c_str(), nobody, nobody), 0) << entry.path();
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group has to go first: once the user id is given up, the process may no longer
            // change its group. Status 3 marks a failure to drop privilege, apart from the results
            // of the scan.
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(3);
            ::_exit(scan_as_user());
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Checked before the status is read, since the exit code has meaning only if the child
        // ended by itself and not by a signal.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_TRUE(exists_no_follow(left.record_path));
    EXPECT_TRUE(exists_no_follow(left.staged.staging_path()));
}

TEST_F(JournalScan, RefusesAJournalThatIsNotAPrivateDirectory)
{
    auto real = m_root.path() / "real";
    ASSERT_TRUE(fs::create_directory(real));
    auto link = m_root.path() / "link";
    fs::create_directory_symlink(real, link);
    // The directory behind the link belongs to this user and would pass on its own, so it is the
    // link that is refused, with the same message as foreign ownership.
    auto through_link = scan_journal(link);
    ASSERT_TRUE(through_link.is_error());
    EXPECT_EQ(through_link.error().message, "Original recovery directory is not owned by this user.");

    // A file where the directory should be cannot be made into one.
    auto file = m_root.path() / "file";
    write_new_file(file, "");
    auto over_file = scan_journal(file);
    ASSERT_TRUE(over_file.is_error());
    EXPECT_EQ(over_file.error().message, "Original recovery directory is unavailable.");

    // Changing the owner succeeds only with privilege. Otherwise this part is passed over and the
    // checks above still count.
    if (::chown(m_journal.c_str(), 65534, 65534) == 0) {
        auto foreign = scan_journal(m_journal);
        ASSERT_TRUE(foreign.is_error());
        EXPECT_EQ(foreign.error().message, "Original recovery directory is not owned by this user.");
    }
}

TEST_F(JournalScan, AJournalSwappedForALinkNeverHasItsTargetProtected)
{
    // The journal and a link to someone else's folder trade places over and over while the
    // scan runs. Whatever the scan saw when it checked the journal, the protection it applies
    // must land on that same folder, never on the folder behind the link.
    auto target = m_root.path() / "target";
    ASSERT_TRUE(fs::create_directory(target));
    // Mode 0755 is the tell-tale: if the scan ever tightened permissions through the link, the
    // target would turn to 0700.
    ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
    auto link = m_root.path() / "link";
    fs::create_directory_symlink(target, link);
    ASSERT_EQ(::chmod(m_journal.c_str(), 0755), 0);

    std::atomic<bool> stop { false };
    // RENAME_EXCHANGE swaps the two names in one atomic step, so the journal path always leads to
    // one or the other and is not briefly missing, as it would be with two plain renames.
    std::thread swapper([&] {
        while (!stop)
            ::renameat2(AT_FDCWD, m_journal.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    });
    int refused = 0;
    // Stops as soon as the target's mode has changed, and otherwise after 30000 scans, to give the
    // swap many chances to fall between check and change.
    for (int i = 0; i < 30000 && mode_of(target) == 0755; ++i) {
        if (scan_journal(m_journal).is_error())
            ++refused;
    }
    // The thread must be told to stop and be joined before the test ends, as it uses local
    // variables and paths of the fixture.
    stop = true;
    swapper.join();
    EXPECT_EQ(mode_of(target), 0755u);
    // Guards against an empty success: if no scan had met the link, the unchanged mode would prove
    // nothing.
    EXPECT_GT(refused, 0) << "the link was never seen in the journal's place";
}

TEST_F(JournalScan, RefusesMoreThan128EntriesWithoutTouchingAny)
{
    // This record is the first of the entries. The loop adds 127 more, numbered 1 to 127, which
    // makes exactly 128.
    auto left = orphan(fresh_staging_name());
    // Entries of every kind count: files, directories and links.
    for (std::size_t i = 1; i < max_journal_entries; ++i) {
        auto path = m_journal / ("entry-" + std::to_string(i));
        if (i % 3 == 0)
            fs::create_directory(path);
        else if (i % 3 == 1)
            fs::create_symlink("nowhere", path);
        else
            write_new_file(path, "");
    }
    // 128 entries: the scan goes ahead.
    auto at_limit = scan_journal(m_journal);
    // The limit is inclusive, and the filler entries, whose names are not those of records, do not
    // stop the real one from being cleaned up.
    ASSERT_FALSE(at_limit.is_error()) << at_limit.error().message;
    EXPECT_FALSE(exists_no_follow(left.record_path));

    // Put the cleaned record back and add one more entry: now nothing is cleaned.
    auto again = orphan(fresh_staging_name());
    write_new_file(m_journal / "entry-128", "");
    // Cleaning up left 127 fillers; the new orphan and entry-128 bring the count to 129. It also
    // confirms that the earlier scan removed none of the fillers.
    ASSERT_EQ(std::distance(fs::directory_iterator(m_journal), fs::directory_iterator()), 129);
    auto over = scan_journal(m_journal);
    ASSERT_TRUE(over.is_error());
    EXPECT_EQ(over.error().message, "Original recovery needs review before another save.");
    // The record and its staging file could have been cleaned up, so their survival shows that the
    // count is settled before the first removal.
    EXPECT_TRUE(exists_no_follow(again.record_path));
    EXPECT_TRUE(exists_no_follow(again.staged.staging_path()));
}

/*
 * Drives the saving of an original from the check of its request to the file under its final name,
 * on real folders. A session is reserved for a window, started with a destination, fed chunks,
 * then finished or aborted; between start and finish the bytes sit in a staging file beside the
 * destination, with a record in the journal. The early tests check the request and call the
 * registry directly, and the later ones reach it through a fake shell and its commands. The
 * fixture gives them a fresh folder and a clock that moves when a test moves it. After nearly
 * every ending the tests look for leftovers in both the destination and the journal, so a new
 * error path has to clear the two together.
 */
#include "links/pending_link.h"
#include "original_save/commands.h"
#include "original_save/save_registry.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "test_shell.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>

using namespace kilu;
using namespace kilu::original_save;
namespace fs = std::filesystem;

namespace {

std::string sha256_of(std::string const& bytes)
{
    Sha256 digest;
    // The span views the string's own chars as unsigned bytes without a copy, so it is valid just
    // as long as `bytes` is.
    digest.update(std::span(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()));
    return digest.hex_digest();
}

std::vector<std::uint8_t> as_bytes(std::string const& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Fills a buffer by formula, so that a byte lost, moved or repeated shows up in a digest. The
// values start 7, 38, 69 with the default seed and repeat after 251 bytes, since 31 and 251 share
// no factor. Another seed below 251 shifts the whole sequence, which gives pieces of equal length
// unlike contents.
std::string pattern(std::size_t length, unsigned seed = 7)
{
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 31 + seed) % 251);
    return bytes;
}

// A file that is missing or cannot be opened reads as an empty string, because the stream's
// iterator is then at its end from the start. Comparing with known, non-empty contents therefore
// also proves that the file exists.
std::string read_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held before. The stream is a temporary that closes at the end of the
// statement, so the bytes are written out before the caller goes on.
void write_file(fs::path const& path, std::string const& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Names in a folder, sorted.
std::vector<std::string> names_in(fs::path const& folder)
{
    std::vector<std::string> names;
    // The iterator gives entries in no set order, hence the sort below. It includes dot files,
    // which is how the staging files are seen, and throws when the folder does not exist.
    for (auto const& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A registry over real folders: a journal and a destination folder in a fresh temporary folder,
// and a clock the test moves.
class Saves : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the random part keep runs at the same time, and tests within one run,
        // out of each other's folders.
        root = fs::temp_directory_path() / ("kilu-save-test-" + std::to_string(::getpid()) + "-" + random_hex(8).value());
        // Creates `root` as well. The journal folder is not made here: the registry gets a path
        // that does not exist yet and has to create it.
        fs::create_directories(root / "dest");
        journal = root / "journal";
        auto configured = registry.configure(journal);
        ASSERT_FALSE(configured.is_error()) << configured.error().message;
        // A new journal holds no record of an earlier save, so there is nothing to report.
        ASSERT_TRUE(configured.value().empty());
    }
    void TearDown() override
    {
        // Open sessions go first, while their staging files and records can still be reached; the
        // folder is deleted after that.
        registry.abort_all();
        fs::remove_all(root);
    }

    // Reserves and stages a session for `name` in the destination folder.
    std::string staged(std::string const& name, std::string const& digest, std::uint64_t length)
    {
        // These are EXPECT and not ASSERT because an ASSERT returns without a value, which a
        // function returning a string may not do.
        auto id = registry.reserve("main");
        EXPECT_FALSE(id.is_error()) << id.error().message;
        auto started = registry.start("main", id.value(), root / "dest" / name, digest, length);
        EXPECT_FALSE(started.is_error()) << started.error().message;
        return id.value();
    }

    // Turns success into the text "<ok>", so that one comparison checks both outcomes and a
    // failing test prints the actual message. The overload for strings drops the value.
    std::string error_of(Result<void> result) { return result.is_error() ? result.error().message : "<ok>"; }
    std::string error_of(Result<std::string> result) { return result.is_error() ? result.error().message : "<ok>"; }

    fs::path root;
    fs::path journal;
    // Declared before the registry because members are initialised in this order and destroyed in
    // reverse: the clock below reads this field through `this`, so it has to exist for the
    // registry's whole life. The lambda reads it anew at each call, so adding to `now` takes
    // effect at once.
    Clock::time_point now { Clock::now() };
    SaveRegistry registry { [this] { return now; } };
};

}

TEST(SaveRequest, NamesDigestsAndLengths)
{
    std::string const four_byte = "\xF0\x9F\x93\x84"; // U+1F4C4, four bytes of UTF-8
    // 255 characters in 1020 bytes. Its acceptance, next to the refusal of 256 plain letters,
    // shows that the limit counts code points: in bytes it would be four times too long, in UTF-16
    // units (510) twice.
    std::string name255x4;
    for (int i = 0; i < 255; ++i)
        name255x4 += four_byte;
    ASSERT_EQ(name255x4.size(), 1020u);
    std::string const good_digest(64, 'a');
    std::string const bad_name = "Choose a valid original filename.";
    std::string const bad_numbers = "Original length or SHA-256 is invalid.";
    struct Case {
        std::string name;
        std::string digest;
        std::uint64_t length;
        // Empty when the request is to be accepted.
        std::string expected;
    };
    // The cases come in pairs around each border. U+0085 and U+009F are control characters and
    // refused, while U+00A0, the next one after that range, is allowed; the byte FF cannot occur
    // in UTF-8. A digest is 64 hex digits in either case, so 63, 65 or a "g" fail. The length runs
    // from 1 to 104,857,600 (100 * 1024 * 1024), both included.
    std::vector<Case> const cases = {
        { "plan.pdf", good_digest, 1, "" },
        { name255x4, good_digest, 1, "" },
        { std::string(255, 'x'), good_digest, 1, "" },
        { "Invoice: March 2026.pdf", good_digest, 1, "" },
        { std::string(256, 'x'), good_digest, 1, bad_name },
        { name255x4 + "x", good_digest, 1, bad_name },
        { std::string(1021, 'x'), good_digest, 1, bad_name },
        { "", good_digest, 1, bad_name },
        { "a/b.pdf", good_digest, 1, bad_name },
        { "a\\b.pdf", good_digest, 1, bad_name },
        { "a\tb.pdf", good_digest, 1, bad_name },
        { "a\x7F.pdf", good_digest, 1, bad_name },
        { "a\xC2\x85.pdf", good_digest, 1, bad_name },
        { "a\xC2\x9F.pdf", good_digest, 1, bad_name },
        { "a\xC2\xA0.pdf", good_digest, 1, "" },
        { "bad\xFF.pdf", good_digest, 1, bad_name },
        { "plan.pdf", std::string(64, 'F'), 1, "" },
        { "plan.pdf", std::string(63, 'a'), 1, bad_numbers },
        { "plan.pdf", std::string(65, 'a'), 1, bad_numbers },
        { "plan.pdf", std::string(63, 'a') + "g", 1, bad_numbers },
        { "plan.pdf", good_digest, 0, bad_numbers },
        { "plan.pdf", good_digest, 104'857'600, "" },
        { "plan.pdf", good_digest, 104'857'601, bad_numbers },
        // The name is checked first.
        { "a/b", "x", 0, bad_name },
    };
    for (auto const& test : cases) {
        auto result = validate_request(test.name, test.digest, test.length);
        EXPECT_EQ(result.is_error() ? result.error().message : "", test.expected) << test.name.substr(0, 40) << " " << test.length;
    }
}

TEST_F(Saves, ASaveIsVerifiedPlacedAndLeavesNothingElse)
{
    // Two full chunks and a tail of five bytes, so the loop below writes three times and the last
    // chunk is a short one.
    auto const bytes = pattern(2 * max_chunk_bytes + 5);
    // A digest announced in upper case is the same digest.
    std::string upper = sha256_of(bytes);
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    auto id = staged("report.pdf", upper, bytes.size());

    // Looked at before the first write: the staging file and its record both exist as soon as the
    // start succeeds.
    auto names = names_in(root / "dest");
    ASSERT_EQ(names.size(), 1u);
    // The prefix takes 15 characters and the suffix 5, which leaves 32 in between for the part
    // that differs from save to save.
    EXPECT_TRUE(names[0].starts_with(".kilu-original-") && names[0].ends_with(".part") && names[0].size() == 52) << names[0];
    EXPECT_EQ(names_in(journal), std::vector<std::string> { names[0] + ".json" });
    // Readable and writable by the owner alone, from before any content arrives.
    EXPECT_EQ(fs::status(root / "dest" / names[0]).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    for (std::size_t at = 0; at < bytes.size(); at += max_chunk_bytes)
        ASSERT_EQ(error_of(registry.write("main", id, as_bytes(bytes.substr(at, max_chunk_bytes)))), "<ok>");
    auto saved = registry.finish("main", id);
    ASSERT_FALSE(saved.is_error()) << saved.error().message;
    // The answer has the links in the folder's path resolved, so the expectation needs `canonical`
    // where the temporary folder is itself reached through a link.
    EXPECT_EQ(saved.value(), (fs::canonical(root / "dest") / "report.pdf").string());
    EXPECT_EQ(read_file(saved.value()), bytes);
    // The staging name is gone as well: finishing leaves one file, under its final name.
    EXPECT_EQ(names_in(root / "dest"), std::vector<std::string> { "report.pdf" });
    EXPECT_TRUE(names_in(journal).empty());
    EXPECT_EQ(registry.open_sessions(), 0u);

    // Abort is safe to repeat after a finish; the session id is spent.
    EXPECT_EQ(registry.abort("main", id), std::nullopt);
    EXPECT_EQ(error_of(registry.finish("main", id)), "Original save session is no longer available.");
}

TEST_F(Saves, ChunkLimitsEndTheSessionAndRemoveItsFiles)
{
    struct Case {
        std::size_t announced;
        std::vector<std::size_t> chunks;
        std::string expected_last;
    };
    // In turn: a chunk of exactly the largest size, one byte more than that though the announced
    // length would allow it, a second chunk that passes the announced length (6 + 5 = 11 of 10),
    // and an empty chunk.
    std::vector<Case> const cases = {
        { max_chunk_bytes, { max_chunk_bytes }, "<ok>" },
        { max_chunk_bytes + 1, { max_chunk_bytes + 1 }, "Original chunk length is invalid." },
        { 10, { 6, 5 }, "Original chunk length is invalid." },
        { 10, { 0 }, "Original chunk length is invalid." },
    };
    for (auto const& test : cases) {
        // The 16 spare bytes matter for the case of 6 and 5: with just 10 bytes, `substr(6, 5)`
        // would be cut to 4, the sum would be exactly 10, and nothing would be refused. The digest
        // covers the announced part alone.
        auto const bytes = pattern(test.announced + 16);
        auto id = staged("chunks.bin", sha256_of(bytes.substr(0, test.announced)), test.announced);
        std::string last;
        std::size_t at = 0;
        for (auto size : test.chunks) {
            // Keeping the last outcome is enough. Had an earlier chunk been refused, its session
            // would be over and the last message would say so instead of naming the length.
            last = error_of(registry.write("main", id, as_bytes(bytes.substr(at, size))));
            at += size;
        }
        EXPECT_EQ(last, test.expected_last) << test.announced;
        if (test.expected_last != "<ok>") {
            EXPECT_TRUE(names_in(root / "dest").empty()) << test.announced;
            EXPECT_TRUE(names_in(journal).empty()) << test.announced;
            EXPECT_EQ(error_of(registry.write("main", id, as_bytes("x"))), "Original save session is no longer available.");
        }
        // Ends the first case, which is complete but not finished, so that the window is free for
        // the next reservation. For the refused ones it repeats an abort that already happened.
        registry.abort("main", id);
        EXPECT_TRUE(names_in(root / "dest").empty());
        EXPECT_TRUE(registry.blocked().empty());
    }
}

TEST_F(Saves, AShortOrAlteredFileIsNeverPlaced)
{
    // Two different checks are met here, told apart by their messages: one on what was received,
    // for the 4000 of 4096 bytes, and one on the file's contents on disk.
    auto const bytes = pattern(4096);
    auto id = staged("short.bin", sha256_of(bytes), bytes.size());
    ASSERT_EQ(error_of(registry.write("main", id, as_bytes(bytes.substr(0, 4000)))), "<ok>");
    EXPECT_EQ(error_of(registry.finish("main", id)), "Original integrity did not match.");
    EXPECT_TRUE(names_in(root / "dest").empty());
    EXPECT_TRUE(names_in(journal).empty());

    // The bytes match as they arrive, then one changes on disk.
    id = staged("changed.bin", sha256_of(bytes), bytes.size());
    // All bytes arrive as announced, so the check on what was received has nothing to object to
    // when the save is finished.
    ASSERT_EQ(error_of(registry.write("main", id, as_bytes(bytes))), "<ok>");
    auto staging = names_in(root / "dest").at(0);
    {
        // Opened without truncation, so the file keeps its length and identity and differs in one
        // byte. At offset 100 the pattern has (3100 + 7) % 251 = 95, and "!" is 33, so the byte
        // really changes.
        int fd = ::open((root / "dest" / staging).c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "!", 1, 100), 1);
        ::close(fd);
    }
    EXPECT_EQ(error_of(registry.finish("main", id)), "Original file SHA-256 did not match.");
    EXPECT_TRUE(names_in(root / "dest").empty());
    EXPECT_TRUE(names_in(journal).empty());
}

TEST_F(Saves, AWriteTheDiskRefusesEndsTheSessionAndRemovesItsFiles)
{
    // The process may not make a file longer than one and a half chunks: the second chunk is
    // written in part and then refused, as by a full disk. (The signal the limit raises is
    // ignored, so that the write fails instead of the test.)
    struct rlimit before { };
    // Kept to put the limit back afterwards, as it holds for the whole process and would otherwise
    // reach the tests that follow.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    auto* previous = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = before;
    // Lowers the soft limit and leaves the hard one, because a process without privileges may
    // raise the soft limit again but not the hard one. The first chunk ends at 1.0 chunks and
    // fits; the second would end at 2.0 and is stopped at 1.5.
    limited.rlim_cur = max_chunk_bytes + max_chunk_bytes / 2;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    auto const bytes = pattern(3 * max_chunk_bytes);
    auto id = staged("full.bin", sha256_of(bytes), bytes.size());
    // The outcomes are stored and compared once the limit is lifted, so that reporting a failure
    // is not itself subject to the limit on file size.
    auto first = error_of(registry.write("main", id, as_bytes(bytes.substr(0, max_chunk_bytes))));
    auto second = error_of(registry.write("main", id, as_bytes(bytes.substr(max_chunk_bytes, max_chunk_bytes))));
    auto after = error_of(registry.finish("main", id));

    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previous);
    EXPECT_EQ(first, "<ok>");
    EXPECT_EQ(second, "Could not write the original.");
    EXPECT_EQ(after, "Original save session is no longer available.");
    EXPECT_TRUE(names_in(root / "dest").empty());
    EXPECT_TRUE(names_in(journal).empty());
    EXPECT_TRUE(registry.blocked().empty());
    EXPECT_EQ(registry.open_sessions(), 0u);
}

TEST(SliceDigest, CoversEverySliceInOrderAndStopsWhileSlicesWait)
{
    auto path = fs::temp_directory_path() / ("kilu-slices-" + std::to_string(::getpid()) + "-" + random_hex(8).value());
    // O_EXCL makes sure the file is new. Its name is removed right after, and the open descriptor
    // keeps the contents, so nothing stays in the temporary folder however the test ends.
    platform::Fd file(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(file.valid());
    ::unlink(path.c_str());

    // More slices than may wait, of unlike sizes and contents, so that a slice lost, taken twice
    // or out of order changes the answer. They are made and written beforehand and handed over
    // back to back, each digest asked for right after a whole chunk, so that a digest read before
    // the thread caught up changes it too.
    std::vector<std::size_t> const sizes
        = { 1, max_chunk_bytes, 3, 4096, max_chunk_bytes, 17, max_chunk_bytes - 1, 2, 65536, max_chunk_bytes };
    // One slice may be in the thread's hands while `max_waiting` more are queued. The list has to
    // be longer than both together for `add` to be able to meet a full queue, so this fails if the
    // limit grows past the list.
    ASSERT_GT(sizes.size(), SliceDigest::max_waiting + 1);
    std::vector<std::vector<std::uint8_t>> pieces;
    std::string all;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // The index is the seed, so the three slices of a whole chunk, at 1, 4 and 9, differ and
        // cannot be swapped unnoticed.
        auto piece = pattern(sizes[i], static_cast<unsigned>(i));
        all += piece;
        pieces.push_back(as_bytes(piece));
    }
    // The file holds the same bytes at the same offsets as the slices handed over later.
    ASSERT_EQ(::pwrite(file.get(), all.data(), all.size(), 0), static_cast<ssize_t>(all.size()));
    // Worked out before, so that no time passes between a hand-over and the digest asked for.
    auto const first_five = sha256_of(all.substr(0, 1 + max_chunk_bytes + 3 + 4096 + max_chunk_bytes));
    auto const whole = sha256_of(all);
    {
        SliceDigest slices(file);
        EXPECT_EQ(slices.hex_digest(), sha256_of(""));
        std::size_t offset = 0;
        std::vector<std::string> answers;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // Read before the move below, which leaves the vector without dependable contents; the
            // next offset would be wrong if the size were taken afterwards.
            auto size = pieces[i].size();
            slices.add(offset, std::move(pieces[i]));
            offset += size;
            // Index 4 is the fifth slice, a whole chunk, and matches the sum used for
            // `first_five`. Asking in the middle must not close the running digest: the five
            // slices that follow still have to count towards `whole`.
            if (i == 4)
                answers.push_back(slices.hex_digest());
        }
        answers.push_back(slices.hex_digest());
        // Asked a second time with nothing added, to show that reading the digest does not change
        // it.
        answers.push_back(slices.hex_digest());
        EXPECT_EQ(answers, (std::vector<std::string> { first_five, whole, whole }));
    }

    // Stopped while slices still wait: it drops them and ends, and a second stop (the
    // destructor's) finds nothing to do.
    SliceDigest dropped(file);
    // The offset is 0 each time because no digest is asked for; these slices are here to be large
    // enough to keep the thread busy.
    for (int i = 0; i < 5; ++i)
        dropped.add(0, as_bytes(pattern(max_chunk_bytes, static_cast<unsigned>(i))));
    dropped.stop();
    dropped.stop();
}

TEST_F(Saves, ExistingFilesAreNeverTouched)
{
    auto const bytes = pattern(1000);
    auto const theirs = std::string("someone else's file");
    write_file(root / "dest" / "taken.pdf", theirs);
    ::chmod((root / "dest" / "taken.pdf").c_str(), 0444);

    // Chosen when it already exists.
    auto id = registry.reserve("main");
    ASSERT_FALSE(id.is_error());
    // Refused at the start, before a byte is sent, and the reservation ends with it: the next
    // `staged` call could not reserve for the same window otherwise.
    EXPECT_EQ(error_of(registry.start("main", id.value(), root / "dest" / "taken.pdf", sha256_of(bytes), bytes.size())),
        "ORIGINAL_SAVE_DESTINATION_EXISTS");
    EXPECT_EQ(registry.open_sessions(), 0u);

    // Made by someone else between staging and placement.
    auto second = staged("late.pdf", sha256_of(bytes), bytes.size());
    ASSERT_EQ(error_of(registry.write("main", second, as_bytes(bytes))), "<ok>");
    // The name was free when the save started, so the conflict can be found in `finish` alone.
    // Placing the file must fail on a taken name, where a plain rename would replace what is
    // there.
    write_file(root / "dest" / "late.pdf", theirs);
    EXPECT_EQ(error_of(registry.finish("main", second)), "ORIGINAL_SAVE_DESTINATION_EXISTS");

    EXPECT_EQ(read_file(root / "dest" / "taken.pdf"), theirs);
    EXPECT_EQ(read_file(root / "dest" / "late.pdf"), theirs);
    EXPECT_EQ(names_in(root / "dest"), (std::vector<std::string> { "late.pdf", "taken.pdf" }));
    EXPECT_TRUE(names_in(journal).empty());
}

TEST_F(Saves, AReplacedDirectoryIsNotWrittenInto)
{
    auto const bytes = pattern(1000);
    fs::create_directories(root / "chosen");
    auto id = registry.reserve("main");
    ASSERT_FALSE(id.is_error());
    ASSERT_EQ(error_of(registry.start("main", id.value(), root / "chosen" / "a.bin", sha256_of(bytes), bytes.size())), "<ok>");
    ASSERT_EQ(error_of(registry.write("main", id.value(), as_bytes(bytes))), "<ok>");
    // The folder that was chosen lives on under another name, and a new one takes its path. Going
    // by the path alone, `finish` would see a folder that looks right, so it has to compare the
    // folder itself with the one it started in.
    fs::rename(root / "chosen", root / "moved");
    fs::create_directories(root / "chosen");
    EXPECT_EQ(error_of(registry.finish("main", id.value())), "Save directory changed. Choose it again.");
    EXPECT_TRUE(names_in(root / "chosen").empty());
    // The staging file went with the directory it was made in, and was cleaned up there.
    EXPECT_TRUE(names_in(root / "moved").empty());
    EXPECT_TRUE(names_in(journal).empty());
}

TEST_F(Saves, OneSessionPerWindowAndTwoAtMost)
{
    auto first = registry.reserve("main");
    ASSERT_FALSE(first.is_error());
    // Two limits share this message: "main" already has a session, and further down "third" has
    // none but two are open in total.
    EXPECT_EQ(error_of(registry.reserve("main")), "Finish or cancel the current original download first.");
    EXPECT_FALSE(registry.reserve("other").is_error());
    EXPECT_EQ(error_of(registry.reserve("third")), "Finish or cancel the current original download first.");
    // A session belongs to the window that opened it.
    EXPECT_EQ(registry.abort("other", first.value()), "Original save session belongs to another window.");
    // Writing from the wrong window gets the same answer as an unknown session, whereas abort
    // names the reason. Neither ends the session for its owner.
    EXPECT_EQ(error_of(registry.write("other", first.value(), as_bytes("x"))), "Original save session is no longer available.");
    EXPECT_EQ(registry.abort("main", first.value()), std::nullopt);
    // Writing before a destination was chosen ends the reservation.
    auto reserved = registry.reserve("main");
    ASSERT_FALSE(reserved.is_error());
    EXPECT_EQ(error_of(registry.write("main", reserved.value(), as_bytes("x"))), "Choose a Save destination first.");
    EXPECT_EQ(error_of(registry.finish("main", reserved.value())), "Original save session is no longer available.");
}

TEST_F(Saves, IdleSessionsExpireAfterOneHundredAndTwentySeconds)
{
    auto const bytes = pattern(100);
    auto id = staged("idle.bin", sha256_of(bytes), bytes.size());
    // A reservation whose dialog is still open never expires.
    auto waiting = registry.reserve("other");
    ASSERT_FALSE(waiting.is_error());

    // One millisecond short of the limit, so neither session may go.
    now += std::chrono::milliseconds(119'999);
    EXPECT_EQ(registry.expire(now), std::vector<std::string> {});
    EXPECT_EQ(registry.open_sessions(), 2u);
    // This write restarts the idle time, which now counts from 119.999 s and not from the start of
    // the save.
    ASSERT_EQ(error_of(registry.write("main", id, as_bytes(bytes.substr(0, 10)))), "<ok>");

    // A chunk touched it again; 120 whole seconds after that, the next command cleans it up.
    now += std::chrono::seconds(120);
    // An abort for an unknown session answers nothing and sweeps nothing: both sessions are still
    // counted afterwards, though one has been idle for exactly 120 seconds. The write below is
    // what removes it.
    EXPECT_EQ(registry.abort("nobody", "none"), std::nullopt);
    EXPECT_EQ(registry.open_sessions(), 2u);
    EXPECT_EQ(error_of(registry.write("main", id, as_bytes(bytes.substr(10, 10)))), "Original save session is no longer available.");
    // What remains is the reservation of "other". It is 239.999 seconds old by now, but has no
    // destination yet and so does not expire.
    EXPECT_EQ(registry.open_sessions(), 1u);
    EXPECT_TRUE(names_in(root / "dest").empty());
    EXPECT_TRUE(names_in(journal).empty());
}

TEST_F(Saves, AFailedCleanUpBlocksEveryLaterSave)
{
    auto const bytes = pattern(100);
    auto id = staged("stuck.bin", sha256_of(bytes), bytes.size());
    auto staging = names_in(root / "dest").at(0);
    auto record = journal / (staging + ".json");
    // Someone put another file in the staging file's place: it is not ours to remove. (Made
    // before the staging file goes, so that it cannot reuse its inode number.)
    write_file(root / "dest" / "replacement", "not the staging file");
    // The rename replaces the staging file in one step: the name stays, but leads to a different
    // file, which the clean-up has to notice before it removes anything.
    fs::rename(root / "dest" / "replacement", root / "dest" / staging);

    auto expected = "Partial cleanup could not complete. Recovery record retained at " + record.string() + ".";
    // The text carries the record's full path, and the record stays, so that what is left over can
    // still be found later.
    EXPECT_EQ(registry.abort("main", id), expected);
    EXPECT_EQ(read_file(root / "dest" / staging), "not the staging file");
    EXPECT_TRUE(fs::exists(record));
    // The block applies to the whole registry, so a window that had no part in the failure gets
    // the same message, with the same path.
    EXPECT_EQ(error_of(registry.reserve("main")), expected);
    EXPECT_EQ(error_of(registry.reserve("other")), expected);
    fs::remove(root / "dest" / staging);
}

TEST_F(Saves, WithoutAJournalNothingIsStaged)
{
    // Built without `configure`. Reserving works, and the missing journal is noticed when a
    // destination is to be staged.
    SaveRegistry unconfigured;
    auto id = unconfigured.reserve("main");
    ASSERT_FALSE(id.is_error());
    EXPECT_EQ(error_of(unconfigured.start("main", id.value(), root / "dest" / "a.bin", std::string(64, 'a'), 1)),
        "Original recovery journal is unavailable.");
    auto again = registry.reserve("main");
    ASSERT_FALSE(again.is_error());
    // The start checks the length again by itself, with a message different from the one
    // `validate_request` gives.
    EXPECT_EQ(error_of(registry.start("main", again.value(), root / "dest" / "a.bin", std::string(64, 'a'), 104'857'601)),
        "Original exceeds the download limit.");
    struct Case {
        fs::path path;
        std::string expected;
    };
    // The bare name has no folder, and the second folder does not exist. "dest/" has an empty
    // filename, while ".." has one that is not allowed. "/" has an empty filename too, yet gets
    // the message about the folder, so that check comes first.
    std::vector<Case> const cases = {
        { "a.bin", "The chosen save directory is unavailable." },
        { root / "missing" / "a.bin", "The chosen save directory is unavailable." },
        { root / "dest" / "", "Choose a filename." },
        { root / "dest" / "..", "Choose a valid filename." },
        { "/", "Choose a save directory." },
    };
    for (auto const& test : cases) {
        auto reserved = registry.reserve("main");
        ASSERT_FALSE(reserved.is_error());
        EXPECT_EQ(error_of(registry.start("main", reserved.value(), test.path, std::string(64, 'a'), 1)), test.expected) << test.path;
        // A refused start must give up its reservation, or the next round could not reserve for
        // "main" again.
        EXPECT_EQ(registry.open_sessions(), 0u);
    }
    EXPECT_TRUE(names_in(root / "dest").empty());
}

TEST_F(Saves, ASaveKilledHalfWayIsCleanedAtTheNextStart)
{
    auto const bytes = pattern(3 * max_chunk_bytes);
    // Carries one byte from the child to the parent, to say that the first chunk is written.
    // Killing the child on a timer instead could hit it before anything was staged.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The writer: stages a save, sends one chunk, says so, and waits to be killed.
        SaveRegistry writer;
        // The child leaves through `_exit` on failure, so that it neither returns into the test
        // framework nor runs the exit handlers it copied from the parent. The code tells which
        // step failed: 2 to configure, 3 to reserve or start, 4 to write.
        if (writer.configure(journal).is_error())
            ::_exit(2);
        auto id = writer.reserve("main");
        if (id.is_error() || writer.start("main", id.value(), root / "dest" / "big.bin", sha256_of(bytes), bytes.size()).is_error())
            ::_exit(3);
        if (writer.write("main", id.value(), as_bytes(bytes.substr(0, max_chunk_bytes))).is_error())
            ::_exit(4);
        char done = 1;
        static_cast<void>(::write(ready[1], &done, 1));
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    // The parent has closed its own writing end by now. If the child dies early, no writer is left
    // and the read returns 0, which fails the test where it would otherwise wait for ever.
    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1);
    ::close(ready[0]);
    // SIGKILL cannot be caught, so no destructor or clean-up runs in the child, as in a crash.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    // Waits until the child is really gone, so that the folders are looked at in their final
    // state.
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    // What the dead writer left: its staging file and record, and nothing under the final name.
    auto left = names_in(root / "dest");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(".kilu-original-"));
    EXPECT_EQ(names_in(journal).size(), 1u);

    // A new registry in the parent stands for the next start of the program. It knows nothing of
    // the save but what the journal says, and clears the leftovers inside `configure`.
    SaveRegistry restarted;
    auto configured = restarted.configure(journal);
    ASSERT_FALSE(configured.is_error()) << configured.error().message;
    EXPECT_TRUE(configured.value().empty());
    EXPECT_TRUE(names_in(root / "dest").empty());
    EXPECT_TRUE(names_in(journal).empty());
}

namespace {

// The begin command through a shell: the dialog's answer is the fake's, the registry real.
struct BeginShell {
    // A test may bring its own registry, such as one with a failing clock; by default each shell
    // gets a new one.
    BeginShell(fs::path const& journal, std::shared_ptr<OriginalSaves> registry = std::make_shared<OriginalSaves>())
        : saves(std::move(registry))
    {
        // The commands are handed the shell and not the registry, so it has to be in the shell's
        // state before the first of them runs.
        shell.mutable_state().manage(saves);
        shell.window = std::make_unique<test_support::CountingWindow>("main");
        auto configured = saves->registry->lock().value()->configure(journal);
        EXPECT_FALSE(configured.is_error());
    }
    // Runs before the members are destroyed, so the runtime is shut down while the shell and the
    // registry its workers use still exist.
    ~BeginShell() { shell.runtime().shut_down(); }

    // Makes the command, which answers through a callback, look like a plain call: the callback
    // fills a promise and this waits for it. The answer may come at once or from a worker thread.
    // After ten seconds without one the result is an error, so a lost answer shows up as a failed
    // comparison and not as a hang.
    Result<std::optional<std::string>> begin(
        std::string const& name, std::string const& digest, std::uint64_t length, std::string const& window = "main")
    {
        std::promise<Result<std::optional<std::string>>> answered;
        original_save::begin(shell, window, name, digest, length, [&](auto answer) { answered.set_value(std::move(answer)); });
        auto future = answered.get_future();
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            return Error::from("<no answer>");
        return future.get();
    }

    std::size_t open_sessions() { return saves->registry->lock().value()->open_sessions(); }

    std::shared_ptr<OriginalSaves> saves;
    test_support::TestShell shell;
};

// A session id differs from run to run, so success is reduced to a word. A null answer means that
// the user closed the dialog.
std::string outcome(Result<std::optional<std::string>> const& result)
{
    if (result.is_error())
        return result.error().message;
    return result.value() ? "session" : "dismissed";
}

}

TEST_F(Saves, BeginAsksForADestinationAndAnswersTheSession)
{
    BeginShell begin_shell(journal);
    auto& shell = begin_shell.shell;
    auto const digest = std::string(64, 'a');

    // Refused before any dialog.
    EXPECT_EQ(outcome(begin_shell.begin("big.bin", digest, 104'857'601)), "Original length or SHA-256 is invalid.");
    EXPECT_EQ(outcome(begin_shell.begin("a.bin", digest, 1, "settings")), "Original saving requires the main desktop window.");
    EXPECT_TRUE(shell.save_dialogs.empty());

    // Dismissed: null, and no session stays behind.
    shell.save_answer = {};
    // The largest length that is accepted, so this one does reach the dialog.
    EXPECT_EQ(outcome(begin_shell.begin("plan.pdf", digest, 104'857'600)), "dismissed");
    ASSERT_EQ(shell.save_dialogs.size(), 1u);
    EXPECT_EQ(shell.save_dialogs[0].title, "Save original");
    EXPECT_EQ(shell.save_dialogs[0].name, "plan.pdf");
    EXPECT_EQ(shell.save_dialogs[0].message, "Choose a new filename. Kilu preserves existing files.");
    EXPECT_TRUE(shell.save_dialogs[0].can_create_folders);
    EXPECT_EQ(begin_shell.open_sessions(), 0u);

    // The dialog's other endings.
    struct Case {
        platform::SaveDialogAnswer answer;
        std::string expected;
    };
    auto const path = (root / "dest" / "plan.pdf").string();
    // In turn: no address, an address that is not a local file, a local one without a path, and a
    // local one with its path. The last has to stay last, since it leaves a session open that
    // would block any case after it.
    std::vector<Case> const cases = {
        { { true, std::nullopt, false, std::nullopt }, "No save destination was chosen." },
        { { true, "sftp://host/plan.pdf", false, std::nullopt }, "Choose a local file destination." },
        { { true, "file:///x", true, std::nullopt }, "No save destination was chosen." },
        { { true, "file://" + path, true, path }, "session" },
    };
    for (auto const& test : cases) {
        shell.save_answer = test.answer;
        // Each failed ending has to release its reservation, or the next round would be told to
        // finish the current download first.
        EXPECT_EQ(outcome(begin_shell.begin("plan.pdf", digest, 10)), test.expected);
    }
    EXPECT_EQ(begin_shell.open_sessions(), 1u);
    EXPECT_EQ(outcome(begin_shell.begin("plan.pdf", digest, 10)), "Finish or cancel the current original download first.");
    // One dialog for the dismissal and four for the cases. The attempt just above was refused
    // while reserving, so it did not show a sixth.
    EXPECT_EQ(shell.save_dialogs.size(), 5u);

    // Off the main thread the dialog is refused, and the reservation goes with it.
    begin_shell.saves->registry->lock().value()->abort_all();
    // The session from the cases was aborted first; with it still open, the refusal would come
    // from the reservation and the dialog would not be reached.
    shell.main_thread_exists = false;
    EXPECT_EQ(outcome(begin_shell.begin("plan.pdf", digest, 10)), "Save dialog requires the desktop main thread.");
    EXPECT_EQ(begin_shell.open_sessions(), 0u);
    // The window went away before the dialog.
    shell.main_thread_exists = true;
    shell.window.reset();
    EXPECT_EQ(outcome(begin_shell.begin("plan.pdf", digest, 10)), "The original's desktop window closed.");
    EXPECT_EQ(begin_shell.open_sessions(), 0u);
}

TEST_F(Saves, TheCommandsTakeBytesAsJsonNumbersOrAsARawBody)
{
    BeginShell begin_shell(journal);
    auto& shell = begin_shell.shell;
    auto const bytes = pattern(300);
    auto const path = (root / "dest" / "both.bin").string();
    shell.save_answer = { true, "file://" + path, true, path };

    // Sends a command by its name, as the page in the window "main" would, and waits for the
    // recorded answer. `handle_command` returning true means that the name was recognised, not
    // that the command succeeded.
    auto call = [&](std::string const& command, platform::Json arguments) {
        auto responder = std::make_shared<test_support::RecordingResponder>();
        platform::Invocation invocation { command, std::move(arguments), "main", responder };
        EXPECT_TRUE(shell::handle_command(shell, invocation));
        return responder->wait();
    };
    auto id = call("begin_original_save", { { "name", "both.bin" }, { "sha256", sha256_of(bytes) }, { "byteLength", bytes.size() } });
    ASSERT_FALSE(id.is_error()) << id.error().message;
    ASSERT_TRUE(id.value().is_string());
    auto session = id.value().get<std::string>();

    auto numbers = platform::Json::array();
    // Read as unsigned char because the pattern goes up to 250: a signed char would turn values
    // above 127 into negative numbers.
    for (unsigned char c : bytes.substr(0, 100))
        numbers.push_back(c);
    auto first = call("write_original_save", { { "sessionId", session }, { "bytes", numbers } });
    ASSERT_FALSE(first.is_error()) << first.error().message;
    auto raw = bytes.substr(100);
    // The other 200 bytes go as binary to the same session, so the two forms can be mixed within
    // one save and together make up the announced 300.
    auto second = call("write_original_save",
        { { "sessionId", session }, { "bytes", platform::Json::binary(std::vector<std::uint8_t>(raw.begin(), raw.end())) } });
    ASSERT_FALSE(second.is_error()) << second.error().message;
    auto placed = call("finish_original_save", { { "sessionId", session } });
    ASSERT_FALSE(placed.is_error()) << placed.error().message;
    EXPECT_EQ(placed.value(), platform::Json(path));
    EXPECT_EQ(read_file(path), bytes);
    // The session is already finished, so the abort has nothing to do and answers null.
    EXPECT_EQ(call("abort_original_save", { { "sessionId", session } }).value(), platform::Json(nullptr));
}

TEST_F(Saves, ClosingTheWindowAbortsSavesAndReportsAFailedCleanUp)
{
    BeginShell begin_shell(journal);
    auto& shell = begin_shell.shell;
    auto const bytes = pattern(100);
    auto const path = (root / "dest" / "closing.bin").string();
    shell.save_answer = { true, "file://" + path, true, path };
    ASSERT_EQ(outcome(begin_shell.begin("closing.bin", sha256_of(bytes), bytes.size())), "session");
    auto staging = names_in(root / "dest").at(0);
    auto record = journal / (staging + ".json");

    // Another file took the staging file's name, so the clean-up must leave it and say so.
    write_file(root / "dest" / "replacement", "theirs");
    fs::rename(root / "dest" / "replacement", root / "dest" / staging);
    shell::on_window_closing(shell);

    // One event for the whole closing, carrying a list of messages, here with a single entry.
    ASSERT_EQ(shell.emitted.size(), 1u);
    EXPECT_EQ(shell.emitted[0].first, "kilu:original-save-recovery");
    EXPECT_EQ(shell.emitted[0].second,
        platform::Json::array({ "Partial cleanup could not complete. Recovery record retained at " + record.string() + "." }));
    // The session is gone although its clean-up failed; the record in the journal is what remains
    // of it.
    EXPECT_EQ(begin_shell.open_sessions(), 0u);
    EXPECT_EQ(read_file(root / "dest" / staging), "theirs");
    fs::remove(root / "dest" / staging);
}

TEST_F(Saves, AWorkerThatFailsAnswersThatTheDialogCouldNotComplete)
{
    // A clock that fails from its third reading on: the reservation reads it twice on the
    // caller's thread, so the first reading on the dialog's worker (when the save starts) throws.
    auto readings = std::make_shared<std::atomic<int>>(0);
    auto failing = std::make_shared<OriginalSaves>();
    // The lambda holds the counter by shared pointer, so it stays one count when the registry, and
    // the clock in it, is moved into the guard. It is atomic because two threads read the clock.
    failing->registry = std::make_shared<Guarded<SaveRegistry>>(SaveRegistry([readings] {
        // Readings 1 and 2 return the time and reading 3 throws. This relies on `configure` not
        // reading the clock and on the reservation reading it twice; if either changes, so must
        // the number.
        if (++*readings > 2)
            throw std::runtime_error("the clock failed");
        return Clock::now();
    }));
    BeginShell begin_shell(journal, failing);
    auto const path = (root / "dest" / "failing.bin").string();
    begin_shell.shell.save_answer = { true, "file://" + path, true, path };
    // The exception must be turned into an answer on the worker. If it were lost there, the caller
    // would get "<no answer>" after ten seconds.
    EXPECT_EQ(outcome(begin_shell.begin("failing.bin", std::string(64, 'a'), 10)), "Original Save dialog could not complete.");
}

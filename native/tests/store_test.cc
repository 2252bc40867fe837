/*
 * Checks the sealed client store from its file format up to the commands that use it. Lower tests
 * seal and open bytes, turn maps into JSON and back, and fetch the store key from a fake keychain;
 * middle ones run vault transactions on a real folder, against planted files, a competing process
 * and killed writers. The upper ones go through a shell fixture, where one transaction checks the
 * key name, reads the keychain and then touches the disk. Tests of these share a fake keychain
 * whose counters and switches show how far a transaction got. Threads and child processes are
 * given explicit signals or time limits, so that most overlaps are arranged, not left to luck.
 */
#include "base/wipe.h"
#include "fake_keychain.h"
#include "links/external_url.h"
#include "shell/commands.h"
#include "store/vault.h"
#include "store/vault_lock.h"
#include "store/workspace_cache.h"
#include "test_shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kilu;
using workspace_cache::Bytes;
using workspace_cache::StoreKey;
namespace fs = std::filesystem;

namespace {

// The same fill gives an equal key and a different fill a different one, so tests can reopen a
// store or try a wrong key without keeping the first object.
StoreKey key_of(std::uint8_t fill)
{
    std::array<std::uint8_t, 32> bytes;
    bytes.fill(fill);
    return StoreKey(bytes);
}

// Gives each test a folder of its own and deletes it with its contents at the end, so no store,
// lock or pending file carries over.
class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/kilu-store-XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(m_path); }
    fs::path const& path() const { return m_path; }

private:
    fs::path m_path;
};

// A file that cannot be opened reads as no bytes, so callers that compare contents should know
// that the file exists.
Bytes read_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Overwrites in place, with no lock and no pending file, to plant contents that a normal
// transaction would not leave.
void write_file(fs::path const& path, std::span<std::uint8_t const> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Seals any text under the normal label, including text that is no valid store. That lets tests
// make files that pass authentication and must still be refused for what they hold.
Bytes seal_text(StoreKey const& key, std::string_view text)
{
    auto sealed = workspace_cache::seal(key, workspace_cache::label_bytes(), text);
    EXPECT_FALSE(sealed.is_error());
    return sealed.release_value();
}

// Folds a result into one string, so that success and each failure can be compared, and printed,
// in a single expectation. The value read is dropped.
std::string message_of(Result<std::optional<std::string>> const& result)
{
    return result.is_error() ? result.error().message : "<ok>";
}

// Directory order is unspecified, so the names are sorted before they are compared.
std::vector<std::string> names_in(fs::path const& directory)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}

TEST(SealedFile, LayoutAndRoundTrip)
{
    auto key = key_of(7);
    auto empty = seal_text(key, "{}");
    // The 36 bytes are 4 of "KLWC", 2 of version, 12 of nonce, 2 of ciphertext and 16 of tag. The
    // text keeps its length when encrypted, so the overhead is 34 whatever the content.
    ASSERT_EQ(empty.size(), 36u) << "34 bytes of framing around \"{}\"";
    EXPECT_EQ(std::string(empty.begin(), empty.begin() + 4), "KLWC");
    EXPECT_EQ(empty[4], 0x31);
    EXPECT_EQ(empty[5], 0x00);
    EXPECT_EQ(workspace_cache::open(key, workspace_cache::label_bytes(), empty), std::optional<std::string>("{}"));

    auto again = seal_text(key, "{}");
    EXPECT_NE(empty, again) << "every seal draws a new nonce";
    // Bytes 6 to 17 hold the nonce. Comparing them alone shows that the nonce itself changed and
    // not just something after it.
    EXPECT_NE(Bytes(empty.begin() + 6, empty.begin() + 18), Bytes(again.begin() + 6, again.begin() + 18));

    std::string const text = R"({"kilu.client.session":"kilu_client_é✓"})";
    auto sealed = seal_text(key, text);
    // size() counts bytes, so é adds two and ✓ three; the overhead holds for bytes, not
    // characters.
    EXPECT_EQ(sealed.size(), text.size() + 34);
    EXPECT_EQ(workspace_cache::open(key, workspace_cache::label_bytes(), sealed), std::optional<std::string>(text));
}

TEST(SealedFile, EveryDamagedOrForeignFileFailsToOpen)
{
    auto key = key_of(7);
    auto const sealed = seal_text(key, R"({"kilu.client.a":"b"})");

    // A byte flipped anywhere: header, nonce, ciphertext or tag.
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        auto damaged = sealed;
        // One flipped bit per position, on a new copy each time, shows that no byte of the file is
        // left outside the check.
        damaged[i] ^= 0x01;
        EXPECT_FALSE(workspace_cache::open(key, workspace_cache::label_bytes(), damaged).has_value()) << "byte " << i;
    }

    auto version_two = sealed;
    // The header differs in one byte from the accepted 0x31 0x00, and the rest of the file is
    // untouched.
    version_two[4] = 0x32;
    std::string other_label = "kilu-rezurod-store-v9.9";
    struct Case {
        char const* name;
        Bytes file;
        StoreKey key;
        std::span<std::uint8_t const> label;
    };
    // 33 bytes is one less than the framing alone, so such a file cannot hold even an empty text.
    // The key and label cases use an undamaged file, which shows that both take part in
    // authentication. One byte too few or too many at the end also has to fail, as the tag is
    // taken from the end of the file.
    Case const cases[] = {
        { "33 bytes", Bytes(sealed.begin(), sealed.begin() + 33), key, workspace_cache::label_bytes() },
        { "version 0x32 0x00", version_two, key, workspace_cache::label_bytes() },
        { "another key", sealed, key_of(8), workspace_cache::label_bytes() },
        { "another label", sealed, key, { reinterpret_cast<std::uint8_t const*>(other_label.data()), other_label.size() } },
        { "empty", Bytes {}, key, workspace_cache::label_bytes() },
        { "truncated tag", Bytes(sealed.begin(), sealed.end() - 1), key, workspace_cache::label_bytes() },
        { "extra byte",
            [&] {
                auto b = sealed;
                b.push_back(0);
                return b;
            }(),
            key, workspace_cache::label_bytes() },
    };
    for (auto const& test : cases)
        EXPECT_FALSE(workspace_cache::open(test.key, test.label, test.file).has_value()) << test.name;

    // Authentic, but not UTF-8.
    auto latin1 = seal_text(key, std::string("{\"kilu.client.a\":\"\xE9\"}"));
    EXPECT_FALSE(workspace_cache::open(key, workspace_cache::label_bytes(), latin1).has_value());
}

TEST(SealedFile, PlaintextIsCompactSortedJsonWithUtf8)
{
    // Keys come out in byte order, so "Z" (0x5A) precedes "a" (0x61) although the entries are
    // listed the other way round here.
    vault::Map map = { { "kilu.client.b", "2" }, { "kilu.client.a", "é \"quoted\" \n\\ ✓" }, { "kilu.client.Z", "" } };
    auto text = vault::serialise(map);
    ASSERT_FALSE(text.is_error());
    EXPECT_EQ(text.value(), "{\"kilu.client.Z\":\"\",\"kilu.client.a\":\"é \\\"quoted\\\" \\n\\\\ ✓\",\"kilu.client.b\":\"2\"}");
    EXPECT_EQ(vault::serialise({}).value(), "{}");

    // Reading is lenient about layout and order; a repeated key keeps its last value.
    EXPECT_EQ(vault::parse(" { \"kilu.client.b\" : \"1\" ,\n \"kilu.client.a\":\"x\", \"kilu.client.b\":\"2\" } "),
        std::optional<vault::Map>({ { "kilu.client.a", "x" }, { "kilu.client.b", "2" } }));
    // A store is one object with string values and nothing after it. These break that with another
    // top-level type, a value that is not a string, trailing text, no text, a missing brace and
    // single quotes.
    for (auto const* bad : { "[]", "[\"a\"]", "{\"a\":1}", "{\"a\":null}", "{\"a\":{}}", "{} x", "", "\"a\"", "{\"a\":\"b\"", "{'a':'b'}" })
        EXPECT_FALSE(vault::parse(bad).has_value()) << bad;
}

TEST(SealedFile, PlaintextEscapesAndUnicodeEscapes)
{
    EXPECT_EQ(vault::serialise({ { "kilu.client.c", std::string("\x01\x1f\x7f\b\f\r\t/", 8) } }).value(),
        "{\"kilu.client.c\":\"\\u0001\\u001f\x7f\\b\\f\\r\\t/\"}");
    // Bytes that are not UTF-8 have no JSON spelling: the store refuses them rather than
    // writing a file it could not read back.
    EXPECT_EQ(vault::serialise({ { "kilu.client.c", "\xC3" } }).error().message, vault::storage_unavailable);

    struct Case {
        char const* text;
        std::optional<std::string> value;
    };
    // The pair d83d de00 combines to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, one emoji. A high
    // half alone, a high half followed by an ordinary character and a low half alone name no
    // character and are refused. A raw tab inside a string is refused as well, since JSON requires
    // it to be escaped.
    Case const cases[] = {
        { R"({"k":"\u00e9\u00E9"})", "éé" },
        { R"({"k":"\ud83d\ude00"})", "😀" },
        { R"({"k":"\/\"\\"})", "/\"\\" },
        { R"({"k":"\u0000"})", std::string(1, '\0') },
        { R"({"k":"\ud800"})", std::nullopt },
        { R"({"k":"\ud800\u0041"})", std::nullopt },
        { R"({"k":"\udc00"})", std::nullopt },
        { R"({"k":"\x41"})", std::nullopt },
        { R"({"k":"\u12"})", std::nullopt },
        { "{\"k\":\"a\tb\"}", std::nullopt },
        { "{\"k\":\"\xC3\"}", std::nullopt },
    };
    for (auto const& test : cases) {
        auto map = vault::parse(test.text);
        // An expected refusal is settled here, so the lines after it can rely on a value being
        // present.
        if (!test.value) {
            EXPECT_FALSE(map.has_value()) << test.text;
            continue;
        }
        ASSERT_TRUE(map.has_value()) << test.text;
        EXPECT_EQ(map->at("k"), *test.value) << test.text;
    }
}

TEST(SealedFile, AnyMapSurvivesWritingAndReading)
{
    // Values mixing plain runs of every length with the characters that need escaping, so that
    // every position inside the eight-byte scanning blocks is exercised.
    std::mt19937 random(7);
    // Ten entries, matching the index range 0 to 9 drawn below. The generator's fixed seed makes a
    // failing map come back on the next run.
    std::string const alphabet[] = { "a", "\"", "\\", "\n", std::string(1, '\x01'), "é", "✓", "😀", "/", "\x7f" };
    for (int round = 0; round < 200; ++round) {
        vault::Map map;
        for (int entry = 0; entry < 4; ++entry) {
            std::string value;
            int length = std::uniform_int_distribution<int>(0, 40)(random);
            for (int i = 0; i < length; ++i) {
                // Zero is one of four outcomes, so about three characters in four are plain
                // letters and runs of varying length form between the special ones.
                bool plain = std::uniform_int_distribution<int>(0, 3)(random) != 0;
                value += plain ? std::string(1, static_cast<char>('a' + i % 26)) : alphabet[std::uniform_int_distribution<int>(0, 9)(random)];
            }
            // The entry number keeps the four keys distinct even when two values have the same
            // length.
            map["kilu.client." + std::to_string(entry) + "." + std::to_string(value.size())] = value;
        }
        auto text = vault::serialise(map);
        ASSERT_FALSE(text.is_error());
        EXPECT_EQ(vault::parse(text.value()), std::optional<vault::Map>(map)) << text.value();
    }
}

TEST(Wipe, EveryByteTheBufferHeldIsOverwrittenAndTheAllocationKept)
{
    // Spare capacity still holds what a longer text left there.
    std::string text(200, 's');
    // Shrinking keeps the allocation, so old 's' bytes remain beyond the new end, where a wipe of
    // just the current length would miss them.
    text.resize(50);
    // Short enough to live inside the string object itself.
    std::string short_text = "secret";
    Bytes bytes(64, 0xAB);
    bytes.resize(10);

    // Address and capacity are noted before the wipe. If the buffer moved, the old bytes would be
    // left in released memory that nobody overwrites, so both must be unchanged before the zeros
    // found up to the capacity mean anything.
    auto check = [](auto& buffer, char const* name) {
        auto const* start = reinterpret_cast<unsigned char const*>(buffer.data());
        auto const capacity = buffer.capacity();
        wipe(buffer);
        EXPECT_TRUE(buffer.empty()) << name;
        EXPECT_EQ(reinterpret_cast<unsigned char const*>(buffer.data()), start) << name << ": the same allocation";
        EXPECT_EQ(buffer.capacity(), capacity) << name;
        for (std::size_t i = 0; i < capacity; ++i)
            ASSERT_EQ(start[i], 0) << name << ", byte " << i;
    };
    check(text, "long text");
    check(short_text, "short text");
    check(bytes, "bytes");
}

TEST(StoreKey, Base64UrlWithoutPadding)
{
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    // The lengths cover each remainder modulo three (33 gives 0, 31 gives 1, 32 gives 2), which
    // decides how many characters the last group has.
    for (std::size_t length : { 0u, 1u, 2u, 3u, 31u, 32u, 33u, 256u }) {
        auto text = workspace_cache::encode_base64url(std::span(all).first(length));
        EXPECT_EQ(text.find_first_of("=+/"), std::string::npos);
        EXPECT_EQ(workspace_cache::decode_base64url(text), Bytes(all.begin(), all.begin() + length)) << length;
    }
    // 32 bytes are 256 bits; at six bits per character that takes 42 full characters and one
    // partial, so 43 without padding.
    EXPECT_EQ(workspace_cache::encode_base64url(std::span(all).first(32)).size(), 43u);
    // FB FF splits into 111110, 111111 and 1111 filled up with 00, which are 62, 63 and 60: "-",
    // "_" and "8". The first two are where this alphabet differs from plain base64.
    EXPECT_EQ(workspace_cache::encode_base64url(Bytes { 0xFB, 0xFF }), "-_8");

    // "AB" carries 12 bits for one byte, and its four spare bits are 0001. Accepting such
    // leftovers would let several texts stand for the same bytes, so spare bits must be zero, as
    // they are in "AA" below.
    for (auto const* bad : { "AA==", "AA=", "+w", "/w", "A", "AAAAA", "A B", "AB", "AAB" })
        EXPECT_FALSE(workspace_cache::decode_base64url(bad).has_value()) << bad << " (padding, foreign alphabet, length or trailing bits)";
    EXPECT_EQ(workspace_cache::decode_base64url("AA"), Bytes { 0 });
    EXPECT_EQ(workspace_cache::decode_base64url("AAA"), (Bytes { 0, 0 }));
}

TEST(StoreKey, MissingItemCreatesAKeyThatIsThenReused)
{
    test_support::FakeKeychain keychain;
    auto entry = keychain.open_entry("com.kilu.test", "vhndnlp-ssvir-dur-l6").release_value();
    // The keychain starts empty, so this call has to make a key, store its text and return the
    // same key.
    auto first = workspace_cache::vault_key(*entry);
    ASSERT_FALSE(first.is_error());
    auto stored = keychain.password("com.kilu.test", "vhndnlp-ssvir-dur-l6");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), 43u);
    // What was stored must decode to the key that was handed out; otherwise the next start would
    // read a key that cannot open the file sealed with this one.
    EXPECT_EQ(workspace_cache::decode_base64url(*stored), Bytes(first.value().bytes().begin(), first.value().bytes().end()));

    auto second = workspace_cache::vault_key(*entry);
    ASSERT_FALSE(second.is_error());
    EXPECT_TRUE(std::equal(first.value().bytes().begin(), first.value().bytes().end(), second.value().bytes().begin()));
    // One write over two calls shows that the second one took the stored key and did not save it
    // again.
    EXPECT_EQ(keychain.writes, 1);
}

TEST(StoreKey, StoredPasswordsAreCheckedAndNeverRewritten)
{
    Bytes key(32, 0xAB);
    auto good = workspace_cache::encode_base64url(key);
    struct Case {
        std::string password;
        bool accepted;
    };
    // Whitespace around the text is trimmed, but a space inside it is refused. The 31 and 33 byte
    // keys are well-formed base64url of the wrong length. The last character of a 43-character key
    // carries four bits of data and two spare ones; "B" is 000001, so its spare bits are not zero.
    Case const cases[] = {
        { good, true },
        { good + "\n", true },
        { "  \t" + good + " \r\n", true },
        { good + "=", false },
        { workspace_cache::encode_base64url(Bytes(31, 1)), false },
        { workspace_cache::encode_base64url(Bytes(33, 1)), false },
        { std::string(good).replace(0, 1, "+"), false },
        { std::string(good).replace(5, 1, "/"), false },
        { good.substr(0, 42) + "B", false },
        { "", false },
        { good.substr(0, 20) + " " + good.substr(20), false },
    };
    for (auto const& test : cases) {
        // A new keychain per case lets the write count start from zero.
        test_support::FakeKeychain keychain;
        keychain.passwords[{ "s", "a" }] = test.password;
        auto entry = keychain.open_entry("s", "a").release_value();
        auto result = workspace_cache::vault_key(*entry);
        if (test.accepted) {
            ASSERT_FALSE(result.is_error()) << test.password;
            EXPECT_TRUE(std::equal(key.begin(), key.end(), result.value().bytes().begin()));
        } else {
            ASSERT_TRUE(result.is_error()) << test.password;
            EXPECT_EQ(result.error().message, "Workspace cache key is invalid.");
        }
        // A bad password is reported and left in place. Replacing it with a new key would leave a
        // store sealed under the old one impossible to open.
        EXPECT_EQ(keychain.writes, 0);
        EXPECT_EQ(keychain.password("s", "a"), std::optional<std::string>(test.password));
    }
}

TEST(StoreKey, KeychainRefusals)
{
    test_support::FakeKeychain refused;
    // A refused read must not be taken for a missing item: that would create a new key over one
    // that may exist, which is why no write may follow.
    refused.refuse_reads = true;
    auto entry = refused.open_entry("s", "a").release_value();
    EXPECT_EQ(workspace_cache::vault_key(*entry).error().message, "Secure client storage is unavailable.");
    EXPECT_EQ(refused.writes, 0);

    test_support::FakeKeychain read_only;
    // Here the read succeeds and finds nothing, so the failure comes from saving the new key. The
    // key must not be handed out unsaved, as a store sealed with it could not be opened later.
    read_only.refuse_writes = true;
    auto missing = read_only.open_entry("s", "a").release_value();
    EXPECT_EQ(workspace_cache::vault_key(*missing).error().message, "Secure client storage is unavailable.");
}

TEST(StoreKeyRule, KeysAreCheckedByBytes)
{
    struct Case {
        std::string key;
        bool valid;
    };
    // "kilu.client." is 12 bytes, so 500 more reach the limit of 512 and 501 exceed it. C2 85 and
    // C2 9F encode the control characters U+0085 and U+009F and are refused, while C2 A0 is
    // U+00A0, just past that range, and is accepted. The explicit length 15 keeps the zero byte
    // and the "b" after it in the string.
    Case const cases[] = {
        { "kilu.client.", true },
        { "kilu.client.a", true },
        { "kilu.clientKey.form-slug", true },
        { "kilu.client.with space and ünïcode ✓", true },
        { "kilu.client.draft." + std::string(64, 'f'), true },
        { "kilu.client." + std::string(500, 'x'), true },
        { "kilu.client." + std::string(501, 'x'), false },
        { "kilu.clien", false },
        { "kilu.clientkey.form", false },
        { "Kilu.client.a", false },
        { "kilu.clientX.a", false },
        { "kilu.client.a\tb", false },
        { "kilu.client.a\nb", false },
        { "kilu.client.a\x7F", false },
        { "kilu.client.a\xC2\x85", false },
        { "kilu.client.a\xC2\x9F", false },
        { "kilu.client.a\xC2\xA0", true },
        { std::string("kilu.client.a\0b", 15), false },
        { "kilu.client.\xFF", false },
        { "kilu.publicAttempt.slug", false },
        { "", false },
    };
    for (auto const& test : cases)
        EXPECT_EQ(vault::valid_key(test.key), test.valid) << test.key.size() << " bytes: " << test.key;
}

TEST(StoreAccess, FirstReadCreatesOnlyTheDirectoryAndTheLockFile)
{
    TempDir temp;
    // Neither level exists yet, so the first access has to create both.
    auto directory = temp.path() / "data" / "com.kilu.test";
    auto key = key_of(1);
    // Reading a key that was never written succeeds with no value; it is not an error, even though
    // there is no sealed file at all.
    auto value = vault::access(directory, key, vault::read_operation("kilu.client.a"));
    ASSERT_FALSE(value.is_error()) << value.error().message;
    EXPECT_FALSE(value.value().has_value());
    EXPECT_EQ(names_in(directory), std::vector<std::string> { "rezurod.lock" });
    // The lock file stays empty: transactions lock it and keep no data in it.
    EXPECT_EQ(fs::file_size(directory / "rezurod.lock"), 0u);

    ASSERT_FALSE(vault::access(directory, key, vault::write_operation("kilu.client.a", "1")).is_error());
    EXPECT_EQ(names_in(directory), (std::vector<std::string> { "rezurod.lock", "rezurod.sealed" }));
    struct stat info { };
    ASSERT_EQ(::stat((directory / "rezurod.sealed").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(vault::access(directory, key, vault::read_operation("kilu.client.a")).value(), std::optional<std::string>("1"));

    // Writing the same value again and removing an absent key both rewrite the file.
    for (auto const& operation : { vault::write_operation("kilu.client.a", "1"), vault::remove_operation("kilu.client.absent") }) {
        // Sealing draws a new nonce each time, so a rewrite changes the bytes even when the map is
        // the same. That is how the comparison below detects one.
        auto before = read_file(directory / "rezurod.sealed");
        ASSERT_FALSE(vault::access(directory, key, operation).is_error());
        EXPECT_NE(read_file(directory / "rezurod.sealed"), before);
    }
    EXPECT_EQ(vault::read_store(directory, key).value(), (vault::Map { { "kilu.client.a", "1" } }));

    // A read writes nothing.
    auto before = read_file(directory / "rezurod.sealed");
    ASSERT_FALSE(vault::access(directory, key, vault::read_operation("kilu.client.a")).is_error());
    EXPECT_EQ(read_file(directory / "rezurod.sealed"), before);
}

TEST(StoreAccess, PathsThatAreNotOrdinaryFilesAreRefused)
{
    auto const unavailable = std::string(vault::storage_unavailable);
    auto key = key_of(1);
    struct Case {
        // The name is printed on failure and also picks the operation, as the loop tests whether
        // it starts with "pending".
        char const* name;
        std::function<void(fs::path const&)> arrange;
    };
    // Each function receives the store's folder, and link targets go in its parent, so the later
    // listing of the folder does not include them. The last four files open or fail to open at
    // different depths: a foreign key fails authentication, the others pass it and are refused for
    // their content.
    Case const cases[] = {
        { "sealed file as a link to a valid file",
            [&](fs::path const& d) {
                // The target is a valid store under the right key, so following the link would
                // succeed. The refusal has to come from the link.
                auto real = d.parent_path() / "elsewhere.sealed";
                write_file(real, seal_text(key, "{}"));
                fs::create_symlink(real, d / "rezurod.sealed");
            } },
        { "sealed file as a directory", [](fs::path const& d) { fs::create_directory(d / "rezurod.sealed"); } },
        { "sealed file as a pipe", [](fs::path const& d) { ASSERT_EQ(::mkfifo((d / "rezurod.sealed").c_str(), 0600), 0); } },
        { "lock file as a link",
            [](fs::path const& d) {
                std::ofstream(d.parent_path() / "elsewhere.lock");
                fs::create_symlink(d.parent_path() / "elsewhere.lock", d / "rezurod.lock");
            } },
        { "lock file as a directory", [](fs::path const& d) { fs::create_directory(d / "rezurod.lock"); } },
        { "pending file as a directory", [](fs::path const& d) { fs::create_directory(d / "rezurod.pending"); } },
        { "sealed file too large",
            [](fs::path const& d) {
                std::ofstream out(d / "rezurod.sealed");
                // Seeking past the end and writing one byte makes a file of 16 MiB plus 1025
                // bytes, mostly a hole, so it is over the limit without 16 MiB being written.
                out.seekp(16 * 1024 * 1024 + 1024);
                out.put('x');
            } },
        { "33-byte sealed file",
            [&](fs::path const& d) {
                auto bytes = seal_text(key, "{}");
                bytes.resize(33);
                write_file(d / "rezurod.sealed", bytes);
            } },
        { "sealed with another key", [&](fs::path const& d) { write_file(d / "rezurod.sealed", seal_text(key_of(2), "{}")); } },
        { "a JSON array", [&](fs::path const& d) { write_file(d / "rezurod.sealed", seal_text(key, "[\"kilu.client.a\"]")); } },
        { "a numeric member", [&](fs::path const& d) { write_file(d / "rezurod.sealed", seal_text(key, "{\"kilu.client.a\":1}")); } },
        { "not UTF-8", [&](fs::path const& d) { write_file(d / "rezurod.sealed", seal_text(key, "{\"kilu.client.a\":\"\xC0\xAF\"}")); } },
    };
    for (auto const& test : cases) {
        TempDir temp;
        auto directory = temp.path() / "store";
        fs::create_directory(directory);
        test.arrange(directory);
        auto before = names_in(directory);
        fs::path sealed = directory / "rezurod.sealed";
        // symlink_status looks at the name itself, so links, folders and pipes are left out;
        // reading the pipe here would block.
        auto sealed_before = fs::is_regular_file(fs::symlink_status(sealed)) ? read_file(sealed) : Bytes {};

        // Reads ignore the pending file, so a read would succeed in that case and only a write
        // runs into the obstacle.
        bool pending_case = std::string_view(test.name).starts_with("pending");
        auto operation = pending_case ? vault::write_operation("kilu.client.a", "1") : vault::read_operation("kilu.client.a");
        EXPECT_EQ(message_of(vault::access(directory, key, operation)), unavailable) << test.name;
        // A write must be refused as well. Treating an unreadable store as an empty one would
        // replace the user's data with a single key.
        EXPECT_EQ(message_of(vault::access(directory, key, vault::write_operation("kilu.client.a", "1"))), unavailable) << test.name;

        auto after = names_in(directory);
        // A refused access may still have created the lock file. It is taken out of the comparison
        // only if the case did not put it there itself.
        if (std::find(before.begin(), before.end(), "rezurod.lock") == before.end())
            std::erase(after, "rezurod.lock");
        EXPECT_EQ(after, before) << test.name << ": nothing is added or removed";
        if (fs::is_regular_file(fs::symlink_status(sealed))) {
            EXPECT_EQ(read_file(sealed), sealed_before) << test.name << ": the file stays as it was";
        }
    }
}

TEST(StoreAccess, ASealedFileSwappedForAPipeAfterTheCheckIsRefusedWithoutWaiting)
{
    TempDir temp;
    auto key = key_of(2);
    ASSERT_FALSE(vault::access(temp.path(), key, vault::write_operation("kilu.client.a", "1")).is_error());
    auto const sealed = temp.path() / "rezurod.sealed";
    auto const pipe = temp.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // RENAME_EXCHANGE swaps the two names in one step, so neither is ever absent and a reader
    // cannot mistake the swap for a store that does not exist yet.
    auto exchange = [&] { return ::renameat2(AT_FDCWD, sealed.c_str(), AT_FDCWD, pipe.c_str(), RENAME_EXCHANGE); };
    if (exchange() != 0)
        GTEST_SKIP() << "this file system cannot exchange two names";
    // Undoes the trial swap, so that the sealed name holds the ordinary file when the threads
    // start.
    ASSERT_EQ(exchange(), 0);

    // The sealed file and a pipe trade names over and over, so that some reads find the
    // ordinary file at the check and the pipe at the open. Opening a pipe that no one writes
    // to waits for a writer.
    std::atomic<bool> stop { false };
    std::thread swapper([&] {
        while (!stop)
            exchange();
    });
    // The reads run on a thread of their own, so that one stuck on the pipe fails the test
    // rather than hanging it.
    std::promise<std::pair<int, int>> finished;
    auto outcome = finished.get_future();
    std::thread reader([&] {
        int read = 0;
        int refused = 0;
        for (int i = 0; i < 3000; ++i) {
            // An error with another message, or a map with other contents, raises neither counter.
            // The sum then falls below 3000 and the test fails.
            auto found = vault::read_store(temp.path(), key);
            if (found.is_error() && found.error().message == vault::storage_unavailable)
                ++refused;
            else if (!found.is_error() && found.value() == vault::Map { { "kilu.client.a", "1" } })
                ++read;
        }
        finished.set_value({ read, refused });
    });
    // Noted before the cleanup below, which makes a stuck reader finish and would hide that it had
    // been stuck.
    bool returned = outcome.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    stop = true;
    swapper.join();
    // A read stuck on the pipe is ended by giving it a writer.
    while (outcome.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        // The pipe may have ended up under either name, so both are tried.
        for (auto const& path : { sealed, pipe }) {
            // O_NONBLOCK makes the open fail when no reader waits on the pipe, instead of blocking
            // this thread too. Without O_TRUNC, opening the sealed file leaves its contents alone.
            int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
    }
    // Joined before the assertion, because returning from the test with a joinable thread
    // terminates the process.
    reader.join();
    ASSERT_TRUE(returned) << "a read waited on the pipe";
    auto [read, refused] = outcome.get();
    EXPECT_EQ(read + refused, 3000) << "every read answers the store or that it is unavailable";
}

TEST(StoreAccess, LeftoverPendingFileIsRemovedAndNeverRead)
{
    TempDir temp;
    auto key = key_of(3);
    ASSERT_FALSE(vault::access(temp.path(), key, vault::write_operation("kilu.client.a", "old")).is_error());
    // A pending file from an interrupted write, holding a different, valid store.
    write_file(temp.path() / "rezurod.pending", seal_text(key, R"({"kilu.client.a":"from pending"})"));

    EXPECT_EQ(vault::access(temp.path(), key, vault::read_operation("kilu.client.a")).value(), std::optional<std::string>("old"));
    EXPECT_TRUE(fs::exists(temp.path() / "rezurod.pending")) << "reads leave it alone";

    // The write starts from the sealed file, so "old" survives next to the new key, and it leaves
    // no pending file, whatever was lying there before.
    ASSERT_FALSE(vault::access(temp.path(), key, vault::write_operation("kilu.client.b", "new")).is_error());
    EXPECT_FALSE(fs::exists(temp.path() / "rezurod.pending"));
    EXPECT_EQ(vault::read_store(temp.path(), key).value(), (vault::Map { { "kilu.client.a", "old" }, { "kilu.client.b", "new" } }));
}

TEST(StoreAccess, AStoreOverSixteenMebibytesIsRefusedAndThePreviousValueStays)
{
    TempDir temp;
    auto key = key_of(4);
    ASSERT_FALSE(vault::access(temp.path(), key, vault::write_operation("kilu.client.big", "previous")).is_error());

    // {"kilu.client.big":"<value>"} is 22 bytes of framing around the value.
    std::string const framing = R"({"kilu.client.big":""})";
    // The framing is taken off the limit, so the plaintext comes to exactly the limit. The letter
    // v needs no escaping, so each byte of the value stays one byte in the JSON.
    std::string exact(vault::max_plaintext_bytes - framing.size(), 'v');
    ASSERT_FALSE(vault::access(temp.path(), key, vault::write_operation("kilu.client.big", exact)).is_error());
    auto at_limit = fs::file_size(temp.path() / "rezurod.sealed");
    EXPECT_EQ(at_limit, vault::max_plaintext_bytes + 34);

    auto before = read_file(temp.path() / "rezurod.sealed");
    // One byte more is over the limit. The refusal has to come before anything is replaced, as the
    // checks below compare the file and look for a pending one.
    auto over = vault::access(temp.path(), key, vault::write_operation("kilu.client.big", exact + "v"));
    EXPECT_EQ(message_of(over), "Client storage is full. Send or remove saved drafts first.");
    EXPECT_EQ(read_file(temp.path() / "rezurod.sealed"), before);
    EXPECT_EQ(vault::access(temp.path(), key, vault::read_operation("kilu.client.big")).value(), std::optional<std::string>(exact));
    EXPECT_FALSE(fs::exists(temp.path() / "rezurod.pending"));
}

TEST(StoreAccess, AnotherProcessHoldingTheLockMakesATransactionFailAtOnce)
{
    TempDir temp;
    auto key = key_of(5);
    ASSERT_FALSE(vault::access(temp.path(), key, vault::write_operation("kilu.client.a", "1")).is_error());

    // The child reports on the first pipe that it holds the lock, and waits on the second until
    // the parent is done with its checks.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // The child opens the lock file itself, because a flock belongs to the open file and this
        // one must compete with the parent's.
        int fd = ::open((temp.path() / "rezurod.lock").c_str(), O_RDWR);
        bool locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
        // A failed lock is reported as '0', so the parent gets its byte and stops with an
        // assertion instead of waiting.
        char byte = locked ? '1' : '0';
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(release[0], &byte, 1);
        ::_exit(0);
    }
    char byte = 0;
    // Blocks until the child has answered, so the transactions below run while the lock is really
    // held. The child leaves through _exit, which skips destructors; otherwise its copy of the
    // TempDir would delete the folder in use here.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, '1');

    auto before = read_file(temp.path() / "rezurod.sealed");
    EXPECT_EQ(
        message_of(vault::access(temp.path(), key, vault::write_operation("kilu.client.a", "2"))), "Client storage is busy. Try again.");
    EXPECT_EQ(message_of(vault::access(temp.path(), key, vault::read_operation("kilu.client.a"))), "Client storage is busy. Try again.");
    EXPECT_EQ(read_file(temp.path() / "rezurod.sealed"), before);

    (void)!::write(release[1], "x", 1);
    // Once the child has been waited for, its files are closed and the kernel has dropped the
    // lock, so the next access cannot find it still held.
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_EQ(vault::access(temp.path(), key, vault::read_operation("kilu.client.a")).value(), std::optional<std::string>("1"));
    for (int fd : { ready[0], ready[1], release[0], release[1] })
        ::close(fd);
}

namespace {

// How many writers the kill test kills: KILU_STORE_KILLS when set (the soak run asks for many
// more), 200 otherwise. Anything but a positive whole number is an error, not a silent default.
std::optional<int> writer_kills()
{
    char const* text = std::getenv("KILU_STORE_KILLS");
    if (!text)
        return 200;
    char* end = nullptr;
    // strtol reports overflow through errno and does not clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    long count = std::strtol(text, &end, 10);
    // Rejects overflow, text without digits, anything after the number and values outside 1 to
    // 1,000,000. "50" gives 50, while "50x" and "0" give no value. The upper bound also keeps the
    // cast to int exact.
    if (errno != 0 || end == text || *end != '\0' || count < 1 || count > 1'000'000)
        return std::nullopt;
    return static_cast<int>(count);
}

}

TEST(StoreAccess, AWriterKilledAnywhereLeavesTheOldOrTheNewStore)
{
    auto kills = writer_kills();
    ASSERT_TRUE(kills) << "KILU_STORE_KILLS must be a positive whole number";
    TempDir temp;
    auto key = key_of(6);
    // Large enough that a write takes a while, so the kills land inside it.
    vault::Map const maps[2]
        = { { { "kilu.client.value", std::string(256 * 1024, 'a') } }, { { "kilu.client.value", std::string(256 * 1024, 'b') } } };
    // The store begins with the first map, which is what index 0 in the kill loop stands for.
    ASSERT_FALSE(vault::replace_store(temp.path(), key, maps[0]).is_error());

    // A writer process: one whole transaction that replaces the map.
    auto start_writer = [&](vault::Map const& to) {
        // The child is a copy of this process and ends by _exit, so its copies of the test's
        // objects, the TempDir among them, are never destroyed. A failed fork returns -1, which
        // callers check.
        pid_t writer = ::fork();
        if (writer == 0) {
            // The operation replaces the whole map, so a store found later must equal one of the
            // two maps, and a mixture is recognised at once.
            auto written = vault::access(temp.path(), key, [&](vault::Map& map) -> vault::OperationResult {
                map = to;
                return { std::nullopt, true };
            });
            ::_exit(written.is_error() ? 1 : 0);
        }
        return writer;
    };

    // How long a writer takes from fork to exit here, to spread the kills over that time.
    long span_us = 0;
    for (int i = 0; i < 3; ++i) {
        auto started = std::chrono::steady_clock::now();
        // The measured runs write the map that is already there, so the store still matches the
        // starting index afterwards.
        pid_t writer = start_writer(maps[0]);
        ASSERT_GE(writer, 0);
        int status = 0;
        ::waitpid(writer, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The slowest of three runs is kept, so one unusually quick run does not crowd the kills
        // into the start of the write.
        span_us = std::max<long>(
            span_us, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
    }

    std::mt19937 random(20261215);
    int current = 0;
    int saw_old = 0;
    int saw_new = 0;
    int failed = 0;
    for (int round = 0; round < *kills; ++round) {
        // The index of the map known to be on disk is kept in current, and the writer always gets
        // the other one, so the outcome can be told apart in each round.
        int target = 1 - current;
        pid_t writer = start_writer(maps[target]);
        ASSERT_GE(writer, 0);
        // The delay goes up to a quarter beyond the measured time: with 8000 microseconds it lies
        // between 0 and 10000. Some kills then come after the writer has finished, which is how
        // the new map gets seen.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, span_us * 5 / 4)(random)));
        ::kill(writer, SIGKILL);
        // Waiting for the killed writer makes sure that its lock is gone before the store is read,
        // since a lock still held would make the read fail as busy.
        int status = 0;
        ::waitpid(writer, &status, 0);

        auto found = vault::read_store(temp.path(), key);
        if (!found.is_error() && found.value() == maps[target]) {
            ++saw_new;
            current = target;
        } else if (!found.is_error() && found.value() == maps[current]) {
            ++saw_old;
        } else {
            // Every failure is counted and the rounds go on from a known store, so that a long
            // run reports how often it happens rather than only the first time.
            ++failed;
            ADD_FAILURE() << "round " << round << ": " << (found.is_error() ? found.error().message : "neither the old nor the new map");
            // Puts the store back to the map that current stands for; otherwise one bad round
            // would make the following ones fail too. This assertion is fatal, as the rounds mean
            // nothing without a known start.
            ASSERT_FALSE(vault::replace_store(temp.path(), key, maps[current]).is_error());
        }
    }
    std::printf(
        "store writer killed %d times: %d before the new map was in place, %d after, %d failures\n", *kills, saw_old, saw_new, failed);
    // The store still takes changes after all of that.
    ASSERT_FALSE(vault::access(temp.path(), key, vault::write_operation("kilu.client.value", "after")).is_error());
    EXPECT_FALSE(fs::exists(temp.path() / "rezurod.pending"));
    // If all kills fell on one side of the replacement, the rounds would have shown nothing about
    // the other, so both outcomes must occur.
    EXPECT_GT(saw_old, 0) << "some kills landed before the rename";
    EXPECT_GT(saw_new, 0) << "some writes completed";
}

namespace {

// Runs one whole store transaction as the store commands do and waits for its answer; a
// missing answer fails the test instead of hanging it.
Result<std::optional<std::string>> store_and_wait(platform::Shell& shell, std::string const& key, vault::Operation operation)
{
    // Shared with the callback, which may still run after the ten seconds are over and this
    // function has returned.
    auto answer = std::make_shared<std::promise<Result<std::optional<std::string>>>>();
    auto future = answer->get_future();
    vault::store(
        shell, key, std::move(operation), [answer](Result<std::optional<std::string>> value) { answer->set_value(std::move(value)); });
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return Error::from("<no answer>");
    return future.get();
}

// A shell wired to a fake keychain and a folder of its own. The shell holds a pointer to the
// keychain, so it is declared after it and destroyed before it, and the destructor stops the
// workers while all members still exist.
struct StoreFixture {
    TempDir temp;
    test_support::FakeKeychain keychain;
    test_support::TestShell shell;

    StoreFixture() { set_up(); }
    explicit StoreFixture(test_support::ProductPools pools)
        : shell(pools)
    {
        set_up();
    }
    // A keychain still held would keep a blocking worker waiting, and shutting down waits for
    // the workers.
    ~StoreFixture()
    {
        // The order matters: released first, a worker held in a keychain read can finish, and the
        // shutdown that waits for it can end.
        keychain.release_reads();
        shell.runtime().shut_down();
    }

private:
    void set_up()
    {
        shell.mutable_config().metadata.identifier = "com.kilu.test";
        // Each fixture has its own lock object, so a store left busy in one test does not affect
        // another.
        shell.mutable_state().manage(std::make_shared<vault::VaultLock>());
        shell.keychain_in_use = &keychain;
        // Only the path is set and the folder is not created, which lets tests show that a refused
        // transaction never reached the disk.
        shell.data_dir = temp.path() / "com.kilu.test";
    }
};

}

TEST(ClientStore, KeyRuleComesBeforeAnyLockOrFile)
{
    StoreFixture fixture;
    // A missing final dot, 513 bytes where 512 are allowed, the second prefix with a small k, and
    // a control character.
    for (std::string const& key : { std::string("kilu.client"), "kilu.client." + std::string(501, 'k'), std::string("kilu.clientkey.x"),
             std::string("kilu.client.\t") }) {
        EXPECT_EQ(message_of(store_and_wait(fixture.shell, key, vault::read_operation(key))), "Invalid client storage key.") << key;
    }
    // No keychain read and no folder show that the name is checked before either is touched.
    EXPECT_EQ(fixture.keychain.reads, 0);
    EXPECT_FALSE(fs::exists(*fixture.shell.data_dir));
}

TEST(ClientStore, WriteReadRemoveThroughTheWholeTransaction)
{
    StoreFixture fixture;
    auto& shell = fixture.shell;
    // Even a read of an empty store goes to the keychain first, so this call already creates the
    // key that the next line finds.
    EXPECT_EQ(store_and_wait(shell, "kilu.client.x", vault::read_operation("kilu.client.x")).value(), std::nullopt);
    EXPECT_TRUE(fixture.keychain.password("com.kilu.test", "vhndnlp-ssvir-dur-l6").has_value());
    EXPECT_FALSE(store_and_wait(shell, "kilu.client.x", vault::write_operation("kilu.client.x", "value ✓")).is_error());
    EXPECT_EQ(
        store_and_wait(shell, "kilu.client.x", vault::read_operation("kilu.client.x")).value(), std::optional<std::string>("value ✓"));
    EXPECT_FALSE(store_and_wait(shell, "kilu.client.x", vault::remove_operation("kilu.client.x")).is_error());
    EXPECT_EQ(store_and_wait(shell, "kilu.client.x", vault::read_operation("kilu.client.x")).value(), std::nullopt);
    EXPECT_EQ(fixture.keychain.writes, 1) << "the key is created once and read at every transaction";
    // The three reads, one write and one removal above each fetch the key anew, which makes five.
    EXPECT_EQ(fixture.keychain.reads, 5);
}

TEST(ClientStore, FailuresOfEachStepHaveTheirMessage)
{
    {
        StoreFixture fixture;
        fixture.keychain.refuse_open = true;
        EXPECT_EQ(message_of(store_and_wait(fixture.shell, "kilu.client.x", vault::read_operation("kilu.client.x"))),
            "Secure client storage is unavailable.");
    }
    {
        StoreFixture fixture;
        fixture.keychain.refuse_reads = true;
        EXPECT_EQ(message_of(store_and_wait(fixture.shell, "kilu.client.x", vault::write_operation("kilu.client.x", "v"))),
            "Secure client storage is unavailable.");
        // The key is fetched before the folder is made, so a refused keychain leaves no trace on
        // disk.
        EXPECT_FALSE(fs::exists(*fixture.shell.data_dir)) << "nothing on disk changes";
    }
    {
        StoreFixture fixture;
        // The text cannot be decoded as a key, and its own message reaches the caller unchanged
        // instead of the general one for storage.
        fixture.keychain.passwords[{ "com.kilu.test", "vhndnlp-ssvir-dur-l6" }] = "not a key";
        EXPECT_EQ(message_of(store_and_wait(fixture.shell, "kilu.client.x", vault::read_operation("kilu.client.x"))),
            "Workspace cache key is invalid.");
    }
    {
        StoreFixture fixture;
        // With no data folder known there is nowhere to keep a store, which is told apart from a
        // keychain failure by its message.
        fixture.shell.data_dir.reset();
        EXPECT_EQ(message_of(store_and_wait(fixture.shell, "kilu.client.x", vault::read_operation("kilu.client.x"))),
            "Client storage is unavailable.");
    }
}

TEST(ClientStore, ATransactionThatFailsHalfWayLeavesTheStoreBusyForGood)
{
    StoreFixture fixture;
    // The exception is thrown on the worker that runs the transaction. It has to come back as an
    // error, since an answer that never arrived would show here as "<no answer>".
    auto throwing = [](vault::Map&) -> vault::OperationResult { throw std::runtime_error("failed half way"); };
    EXPECT_EQ(message_of(store_and_wait(fixture.shell, "kilu.client.x", throwing)), "Secure client storage is unavailable.");
    // Two attempts show that the first one does not clear the state. The message also differs from
    // the "Try again." given when another process holds the lock, because here a retry does not
    // help.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(message_of(store_and_wait(fixture.shell, "kilu.client.x", vault::read_operation("kilu.client.x"))),
            "Secure client storage is busy.");
    }
}

TEST(ClientStore, TransactionsOfOneProcessRunOneAfterTheOther)
{
    // As many blocking workers as the program has, and a keychain slow enough that the
    // transactions would overlap if nothing kept them apart.
    StoreFixture fixture(test_support::product_pools);
    fixture.keychain.read_delay = std::chrono::milliseconds(20);
    std::vector<std::thread> threads;
    // Sized in advance, so each thread writes its own element and the vector never reallocates
    // under the others.
    std::vector<std::string> outcomes(8);
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value, as the loop changes it while the threads are starting.
        threads.emplace_back([&, i] {
            auto key = "kilu.client.k" + std::to_string(i);
            outcomes[i] = message_of(store_and_wait(fixture.shell, key, vault::write_operation(key, std::to_string(i))));
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (auto const& outcome : outcomes)
        EXPECT_EQ(outcome, "<ok>");
    // Overlapping transactions could each find the key missing and save one of their own, so a
    // second write here would mean that they were not kept apart.
    EXPECT_EQ(fixture.keychain.writes, 1) << "one store key";
    auto key = workspace_cache::vault_key(*fixture.keychain.open_entry("com.kilu.test", "vhndnlp-ssvir-dur-l6").value()).release_value();
    // Each transaction reads the whole map, changes it and writes it back. Two that overlapped
    // would start from the same map, and the later write would drop the other's key.
    EXPECT_EQ(vault::read_store(*fixture.shell.data_dir, key).value().size(), 8u) << "no write was lost";
}

TEST(ClientStore, StoreCommandsWaitingOnTheKeychainLeaveOtherCommandsAnswered)
{
    StoreFixture fixture(test_support::product_pools);
    auto& shell = fixture.shell;
    // Set before any command is sent, so that the first keychain read is sure to get stuck.
    fixture.keychain.hold_reads();

    // Two store commands, as many as the program has task threads: the first waits for the
    // keychain, the second for the store lock.
    std::vector<std::shared_ptr<test_support::RecordingResponder>> stores;
    for (auto const* key : { "kilu.client.a", "kilu.client.b" }) {
        stores.push_back(std::make_shared<test_support::RecordingResponder>());
        platform::Invocation invocation { "client_store_read", platform::Json { { "key", key } }, "main", stores.back() };
        ASSERT_TRUE(shell::handle_command(shell, invocation));
    }
    // Waits until a store command is really blocked in the keychain; without this the other
    // command could be answered before there was anything to hold it up.
    ASSERT_TRUE(fixture.keychain.wait_for_waiting_reads(1));

    // The host comes from the build's own trusted list, so the command accepts the address
    // whichever hosts that list names.
    auto const address = "https://" + std::string(external_url::build_trusted_hosts()[0]) + "/pay";
    auto opened = std::make_shared<test_support::RecordingResponder>();
    platform::Invocation open { "client_open_url", platform::Json { { "url", address } }, "main", opened };
    ASSERT_TRUE(shell::handle_command(shell, open));
    auto answer = opened->wait();
    ASSERT_FALSE(answer.is_error()) << answer.error().message;
    EXPECT_EQ(answer.value(), platform::Json(true));
    // Checked after the other answer has arrived, which shows that it did not have to wait for the
    // store commands.
    EXPECT_EQ(stores[0]->count() + stores[1]->count(), 0) << "the store commands are still waiting";

    fixture.keychain.release_reads();
    for (auto const& store : stores) {
        auto stored = store->wait();
        ASSERT_FALSE(stored.is_error()) << stored.error().message;
        // The keys were never written, so a successful read answers null, and the count below
        // shows that each command was answered exactly once.
        EXPECT_TRUE(stored.value().is_null());
        EXPECT_EQ(store->count(), 1);
    }
}

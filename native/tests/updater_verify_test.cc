#include "build_settings.h"
#include "updater/feed.h"
#include "updater/minisign.h"
#include "updater/version.h"
#include "url/url.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kilu;
using namespace kilu::updater;
namespace fs = std::filesystem;

extern char** environ;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr char const* platform = "linux-x86_64";
constexpr char const* unread_prefix = "The update's signature could not be read: ";

std::string message_of(Result<void> const& result)
{
    return result.is_error() ? result.error().message : "<ok>";
}

template<typename T>
std::string message_of(Result<T> const& result)
{
    return result.is_error() ? result.error().message : "<ok>";
}

constexpr char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The tests' own base64, so that a damaged line can be rebuilt byte by byte.
std::string base64(std::span<std::uint8_t const> bytes)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = bytes[i] << 16;
        if (i + 1 < bytes.size())
            group |= bytes[i + 1] << 8;
        if (i + 2 < bytes.size())
            group |= bytes[i + 2];
        text += base64_alphabet[(group >> 18) & 63];
        text += base64_alphabet[(group >> 12) & 63];
        text += i + 1 < bytes.size() ? base64_alphabet[(group >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? base64_alphabet[group & 63] : '=';
    }
    return text;
}

std::string base64(std::string_view text)
{
    return base64(std::span(reinterpret_cast<std::uint8_t const*>(text.data()), text.size()));
}

Bytes unbase64(std::string_view text)
{
    Bytes bytes;
    std::uint32_t group = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=')
            break;
        group = (group << 6) | static_cast<std::uint32_t>(std::string_view(base64_alphabet).find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>(group >> bits));
        }
    }
    return bytes;
}

std::string read_text(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(fs::path const& path, std::span<std::uint8_t const> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> lines_of(std::string const& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string join_lines(std::vector<std::string> const& lines)
{
    std::string text;
    for (auto const& line : lines)
        text += line + "\n";
    return text;
}

// Runs minisign with these arguments (no shell), its output discarded; answers its exit status.
int run_minisign(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "minisign");
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int spawned = posix_spawnp(&pid, "minisign", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Key pairs and signatures made by minisign in a temporary folder that is removed after the
// suite; no secret key outlives the test run.
class Signer {
public:
    Signer()
    {
        char pattern[] = "/tmp/kilu-updater-XXXXXX";
        m_folder = ::mkdtemp(pattern);
    }
    ~Signer() { fs::remove_all(m_folder); }

    // Makes a key pair named `name`; answers the public key setting as the build stores it
    // (base64 of the public key file, one trailing newline).
    std::string make_key(std::string const& name)
    {
        auto pub = m_folder / (name + ".pub");
        auto sec = m_folder / (name + ".key");
        EXPECT_EQ(run_minisign({ "-G", "-W", "-p", pub, "-s", sec }), 0) << "minisign -G";
        return base64(read_text(pub)) + "\n";
    }

    enum class Format { Prehashed, Legacy };

    std::string sign(std::string const& key, std::span<std::uint8_t const> package, std::string const& trusted_comment, Format format)
    {
        auto file = m_folder / ("package-" + std::to_string(++m_count));
        auto signature = fs::path(file.string() + ".minisig");
        write_bytes(file, package);
        std::vector<std::string> arguments = { "-S", "-s", m_folder / (key + ".key"), "-m", file, "-t", trusted_comment, "-x", signature };
        if (format == Format::Legacy)
            arguments.push_back("-l");
        EXPECT_EQ(run_minisign(arguments), 0) << "minisign -S";
        return read_text(signature);
    }

private:
    fs::path m_folder;
    int m_count { 0 };
};

Bytes sample_package()
{
    Bytes package(1000);
    for (std::size_t i = 0; i < package.size(); ++i)
        package[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return package;
}

class UpdaterSignature : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        signer = new Signer;
        release_key_setting = new std::string(signer->make_key("release"));
        other_key_setting = new std::string(signer->make_key("other"));
        package = new Bytes(sample_package());
        comment = new std::string(signed_version_comment("0.1.7", platform));
        prehashed = new std::string(signer->sign("release", *package, *comment, Signer::Format::Prehashed));
        legacy = new std::string(signer->sign("release", *package, *comment, Signer::Format::Legacy));
    }
    static void TearDownTestSuite()
    {
        delete signer;
        delete release_key_setting;
        delete other_key_setting;
        delete package;
        delete comment;
        delete prehashed;
        delete legacy;
    }

    static PublicKey release_key() { return parse_public_key(*release_key_setting).release_value(); }

    static Signer* signer;
    static std::string* release_key_setting;
    static std::string* other_key_setting;
    static Bytes* package;
    static std::string* comment;
    static std::string* prehashed;
    static std::string* legacy;
};

Signer* UpdaterSignature::signer;
std::string* UpdaterSignature::release_key_setting;
std::string* UpdaterSignature::other_key_setting;
Bytes* UpdaterSignature::package;
std::string* UpdaterSignature::comment;
std::string* UpdaterSignature::prehashed;
std::string* UpdaterSignature::legacy;

}

TEST(UpdaterVersion, ParsesExactlyThreeDecimalParts)
{
    struct Case {
        char const* text;
        std::optional<Version> version;
    };
    Case const cases[] = {
        { "0.1.7", Version { 0, 1, 7 } },
        { "0.0.0", Version { 0, 0, 0 } },
        { "10.20.30", Version { 10, 20, 30 } },
        { "4294967295.4294967295.4294967295", Version { 4294967295u, 4294967295u, 4294967295u } },
        { "4294967296.0.0", std::nullopt },
        { "0.0.99999999999999999999", std::nullopt },
        { "01.2.3", std::nullopt },
        { "1.02.3", std::nullopt },
        { "1.2.00", std::nullopt },
        { "v1.2.3", std::nullopt },
        { "+1.2.3", std::nullopt },
        { "-1.2.3", std::nullopt },
        { "1.2", std::nullopt },
        { "1.2.3.4", std::nullopt },
        { "1..3", std::nullopt },
        { ".1.2", std::nullopt },
        { "1.2.", std::nullopt },
        { "1.2.3-beta", std::nullopt },
        { "1.2.3+build", std::nullopt },
        { " 1.2.3", std::nullopt },
        { "1.2.3\n", std::nullopt },
        { "1.2.٣", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& test : cases) {
        EXPECT_EQ(parse_version(test.text), test.version) << test.text;
        if (test.version) {
            EXPECT_EQ(to_string(*test.version), test.text);
        }
    }
    // A NUL inside the text is not the end of it.
    EXPECT_EQ(parse_version(std::string_view("1.2.3\0", 6)), std::nullopt);
}

TEST(UpdaterVersion, OrdersByNumberPartByPart)
{
    struct Case {
        char const* older;
        char const* newer;
    };
    Case const cases[] = {
        { "0.1.9", "0.1.10" },
        { "0.1.10", "0.2.0" },
        { "0.9.99", "0.10.0" },
        { "0.99.99", "1.0.0" },
        { "1.0.0", "1.0.1" },
        { "2.0.0", "10.0.0" },
        { "0.0.0", "0.0.1" },
        { "4294967294.0.0", "4294967295.0.0" },
    };
    for (auto const& test : cases) {
        auto older = parse_version(test.older);
        auto newer = parse_version(test.newer);
        ASSERT_TRUE(older && newer) << test.older << " " << test.newer;
        EXPECT_LT(*older, *newer) << test.older << " < " << test.newer;
        EXPECT_GT(*newer, *older) << test.newer << " > " << test.older;
        EXPECT_NE(*older, *newer);
    }
    EXPECT_EQ(parse_version("0.1.7"), parse_version("0.1.7"));
    EXPECT_FALSE(*parse_version("0.1.7") < *parse_version("0.1.7"));
}

TEST_F(UpdaterSignature, SignedVersionCommentNamesProgramVersionAndPlatform)
{
    EXPECT_EQ(signed_version_comment("0.1.7", "linux-x86_64"), "kilu-clients-desktop 0.1.7 linux-x86_64");
}

TEST_F(UpdaterSignature, PrehashedSignaturesVerify)
{
    auto read_prehashed = parse_signature(*prehashed);
    ASSERT_FALSE(read_prehashed.is_error()) << message_of(read_prehashed);
    EXPECT_EQ(read_prehashed.value().trusted_comment, *comment);
    EXPECT_EQ(read_prehashed.value().key_id, release_key().key_id);

    Bytes const empty;
    auto empty_signature = signer->sign("release", empty, *comment, Signer::Format::Prehashed);
    auto without_final_newline = prehashed->substr(0, prehashed->size() - 1);
    ASSERT_EQ(prehashed->back(), '\n');

    struct Case {
        char const* name;
        std::string signature;
        std::span<std::uint8_t const> bytes;
        std::optional<std::string_view> required;
    };
    Case const cases[] = {
        { "ED", *prehashed, *package, *comment },
        { "ED, no comment required", *prehashed, *package, std::nullopt },
        { "ED, empty package", empty_signature, empty, *comment },
        { "no final newline", without_final_newline, *package, *comment },
    };
    for (auto const& test : cases)
        EXPECT_EQ(message_of(verify(release_key(), test.signature, test.bytes, test.required)), "<ok>") << test.name;
}

TEST_F(UpdaterSignature, LegacySignaturesOfThePackageItselfAreRefused)
{
    // Genuine, by the release key, for this package and comment: the release tool never makes
    // one, and the unhashed form is not accepted however good it is.
    auto const refused = std::string(unread_prefix) + "it names the legacy algorithm, which is not accepted.";
    EXPECT_EQ(message_of(parse_signature(*legacy)), refused);
    EXPECT_EQ(message_of(verify(release_key(), *legacy, *package, *comment)), refused);
    EXPECT_EQ(message_of(verify(release_key(), *legacy, *package, std::nullopt)), refused);
}

TEST_F(UpdaterSignature, PublicKeySettingIsTrimmedAndStrict)
{
    auto trimmed = release_key_setting->substr(0, release_key_setting->size() - 1);
    ASSERT_EQ(trimmed.size(), 152u) << "the setting is 152 characters and one newline";
    for (auto const& setting : { *release_key_setting, trimmed, " \t" + trimmed + "\r\n\n " }) {
        auto key = parse_public_key(setting);
        ASSERT_FALSE(key.is_error()) << message_of(key);
        EXPECT_EQ(message_of(verify(key.value(), *prehashed, *package, *comment)), "<ok>");
    }

    auto file = unbase64(trimmed);
    auto file_text = std::string(file.begin(), file.end());
    auto lines = lines_of(file_text);
    ASSERT_EQ(lines.size(), 2u);
    auto key_line = unbase64(lines[1]);
    ASSERT_EQ(key_line.size(), 42u);
    auto with_key_line = [&](Bytes line) { return base64(lines[0] + "\n" + base64(line) + "\n"); };
    auto other_algorithm = key_line;
    other_algorithm[1] = 'D';
    auto short_line = key_line;
    short_line.pop_back();
    auto long_line = key_line;
    long_line.push_back(0);

    std::string const refused[] = {
        "",
        "\n",
        trimmed.substr(0, 151),
        trimmed.substr(1),
        trimmed + "A",
        "!" + trimmed.substr(1),
        trimmed.substr(0, 76) + " " + trimmed.substr(76),
        base64(lines[1] + "\n"),
        base64(lines[0] + "\n"),
        base64("comment: x\n" + lines[1] + "\n"),
        base64(file_text + "extra\n"),
        base64(lines[0] + "\n" + lines[1] + "=\n"),
        with_key_line(other_algorithm),
        with_key_line(short_line),
        with_key_line(long_line),
        base64(*prehashed),
    };
    for (auto const& setting : refused)
        EXPECT_EQ(message_of(parse_public_key(setting)), unreadable_public_key) << setting;
}

TEST_F(UpdaterSignature, TheBuildsOwnKeyIsReadable)
{
    // Stored as the build settings store it, with its trailing newline.
    EXPECT_EQ(message_of(parse_public_key(build_settings::updater_public_key)), "<ok>");
}

TEST_F(UpdaterSignature, AnotherKeyIsRefused)
{
    auto other = parse_public_key(*other_key_setting);
    ASSERT_FALSE(other.is_error());
    ASSERT_NE(other.value().key_id, release_key().key_id);
    EXPECT_EQ(message_of(verify(other.value(), *prehashed, *package, *comment)), signature_from_another_key);

    // The key id is only a label: the other key's bytes under the release key's id verify nothing.
    auto impostor = other.value();
    impostor.key_id = release_key().key_id;
    EXPECT_EQ(message_of(verify(impostor, *prehashed, *package, *comment)), signature_does_not_match_package);

    // A signature by the other key, for this very package and comment.
    auto foreign = signer->sign("other", *package, *comment, Signer::Format::Prehashed);
    EXPECT_EQ(message_of(verify(release_key(), foreign, *package, *comment)), signature_from_another_key);
}

TEST_F(UpdaterSignature, AlteredPackageIsRefused)
{
    auto const& signature = *prehashed;
    for (std::size_t at : { std::size_t(0), package->size() / 2, package->size() - 1 }) {
        auto damaged = *package;
        damaged[at] ^= 0x01;
        EXPECT_EQ(message_of(verify(release_key(), signature, damaged, *comment)), signature_does_not_match_package) << at;
    }
    auto longer = *package;
    longer.push_back(0);
    EXPECT_EQ(message_of(verify(release_key(), signature, longer, *comment)), signature_does_not_match_package);
    auto shorter = Bytes(package->begin(), package->end() - 1);
    EXPECT_EQ(message_of(verify(release_key(), signature, shorter, *comment)), signature_does_not_match_package);
    EXPECT_EQ(message_of(verify(release_key(), signature, {}, *comment)), signature_does_not_match_package);
}

TEST_F(UpdaterSignature, AlgorithmSwappedBetweenLegacyAndPrehashedIsRefused)
{
    // Relabelled as prehashed, a legacy signature covers the hash of the package, which it was
    // never made over; relabelled as legacy, a prehashed one is refused for its label.
    auto relabelled = [](std::string const& original) {
        auto lines = lines_of(original);
        auto signature_line = unbase64(lines[1]);
        signature_line[1] = signature_line[1] == 'D' ? 'd' : 'D';
        lines[1] = base64(signature_line);
        return join_lines(lines);
    };
    EXPECT_EQ(message_of(verify(release_key(), relabelled(*legacy), *package, *comment)), signature_does_not_match_package);
    EXPECT_EQ(message_of(verify(release_key(), relabelled(*prehashed), *package, *comment)),
        std::string(unread_prefix) + "it names the legacy algorithm, which is not accepted.");
}

TEST_F(UpdaterSignature, EveryFlippedByteOfTheSignatureLinesIsRefused)
{
    auto lines = lines_of(*prehashed);
    ASSERT_EQ(lines.size(), 4u);
    auto signature_line = unbase64(lines[1]);
    ASSERT_EQ(signature_line.size(), 74u);
    for (std::size_t i = 0; i < signature_line.size(); ++i) {
        auto damaged = signature_line;
        damaged[i] ^= 0x01;
        auto changed = lines;
        changed[1] = base64(damaged);
        // A flipped low bit in the first two bytes names neither "Ed" nor "ED"; then come
        // the key id and the signature itself.
        std::string expected = i < 2 ? std::string(unread_prefix) + "it names an unknown algorithm."
            : i < 10                 ? signature_from_another_key
                                     : signature_does_not_match_package;
        EXPECT_EQ(message_of(verify(release_key(), join_lines(changed), *package, *comment)), expected) << "byte " << i;
    }

    auto global_signature = unbase64(lines[3]);
    ASSERT_EQ(global_signature.size(), 64u);
    for (std::size_t i = 0; i < global_signature.size(); ++i) {
        auto damaged = global_signature;
        damaged[i] ^= 0x01;
        auto changed = lines;
        changed[3] = base64(damaged);
        EXPECT_EQ(message_of(verify(release_key(), join_lines(changed), *package, std::nullopt)), trusted_comment_not_signed)
            << "byte " << i;
    }
}

TEST_F(UpdaterSignature, AlteredTrustedCommentIsRefusedEvenWhenNoneIsRequired)
{
    auto lines = lines_of(*prehashed);
    std::string const prefix = "trusted comment: ";
    ASSERT_EQ(lines[2], prefix + *comment);
    std::vector<std::string> altered_comments;
    for (std::size_t i = 0; i < comment->size(); ++i) {
        auto altered = *comment;
        altered[i] ^= 0x01;
        altered_comments.push_back(altered);
    }
    altered_comments.push_back(*comment + " ");
    altered_comments.push_back(comment->substr(0, comment->size() - 1));
    altered_comments.push_back("");
    for (auto const& altered : altered_comments) {
        auto changed = lines;
        changed[2] = prefix + altered;
        for (auto required : { std::optional<std::string_view>(), std::optional<std::string_view>(altered) })
            EXPECT_EQ(message_of(verify(release_key(), join_lines(changed), *package, required)), trusted_comment_not_signed) << altered;
    }
}

TEST_F(UpdaterSignature, SignatureForAnotherVersionOrPlatformIsRefused)
{
    struct Case {
        char const* signed_comment;
    };
    Case const cases[] = {
        { "kilu-clients-desktop 0.1.8 linux-x86_64" },
        { "kilu-clients-desktop 0.1.6 linux-x86_64" },
        { "kilu-clients-desktop 0.1.7 linux-aarch64" },
        { "kilu-clients-desktop 0.1.7 linux-x86_64 " },
        { "kilu-clients-desktop 0.1.7" },
        { "kilu-other 0.1.7 linux-x86_64" },
        { "timestamp:1765900000\tfile:kilu-clients-desktop" },
    };
    for (auto const& test : cases) {
        auto signature = signer->sign("release", *package, test.signed_comment, Signer::Format::Prehashed);
        // Genuine, for this package: it passes when no version is asked for.
        EXPECT_EQ(message_of(verify(release_key(), signature, *package, std::nullopt)), "<ok>") << test.signed_comment;
        EXPECT_EQ(message_of(verify(release_key(), signature, *package, *comment)), signature_names_another_version) << test.signed_comment;
    }
}

TEST_F(UpdaterSignature, MalformedSignatureFilesAreRefused)
{
    auto lines = lines_of(*prehashed);
    ASSERT_EQ(lines.size(), 4u);
    auto with_line = [&](std::size_t index, std::string line) {
        auto changed = lines;
        changed[index] = std::move(line);
        return join_lines(changed);
    };
    auto without_line = [&](std::size_t index) {
        auto changed = lines;
        changed.erase(changed.begin() + static_cast<std::ptrdiff_t>(index));
        return join_lines(changed);
    };
    auto signature_line = unbase64(lines[1]);
    auto longer_signature_line = signature_line;
    longer_signature_line.push_back(0);
    auto global_signature = unbase64(lines[3]);
    std::string crlf;
    for (auto const& line : lines)
        crlf += line + "\r\n";
    auto reason = [](char const* text) { return std::string(unread_prefix) + text + "."; };

    struct Case {
        char const* name;
        std::string text;
        std::string message;
    };
    Case const cases[] = {
        { "empty", "", reason("it does not have four lines") },
        { "only a newline", "\n", reason("it does not have four lines") },
        { "no untrusted comment", without_line(0), reason("it does not have four lines") },
        { "no signature line", without_line(1), reason("it does not have four lines") },
        { "no trusted comment", without_line(2), reason("it does not have four lines") },
        { "no global signature", without_line(3), reason("it does not have four lines") },
        { "a fifth line", *prehashed + "x\n", reason("it does not have four lines") },
        { "two final newlines", *prehashed + "\n", reason("it does not have four lines") },
        { "blank line between", with_line(1, "\n" + lines[1]), reason("it does not have four lines") },
        { "CR LF line ends", crlf, reason("it contains carriage returns") },
        { "CR LF on the last line only", *prehashed + "\r", reason("it contains carriage returns") },
        { "untrusted comment without its prefix", with_line(0, "comment: x"), reason("its first line is not an untrusted comment") },
        { "trusted comment without its prefix", with_line(2, *comment), reason("its third line is not a trusted comment") },
        { "trusted comment, wrong case", with_line(2, "Trusted comment: " + *comment), reason("its third line is not a trusted comment") },
        { "lines in another order", join_lines({ lines[0], lines[2], lines[1], lines[3] }),
            reason("its third line is not a trusted comment") },
        { "signature line, bad character", with_line(1, "!" + lines[1].substr(1)), reason("its second line is not base64") },
        { "signature line, padding removed", with_line(1, lines[1].substr(0, lines[1].size() - 1)),
            reason("its second line is not base64") },
        { "signature line, inner space", with_line(1, lines[1].substr(0, 20) + " " + lines[1].substr(20)),
            reason("its second line is not base64") },
        { "signature line, trailing space", with_line(1, lines[1] + " "), reason("its second line is not base64") },
        { "signature line, URL-safe alphabet", with_line(1, "-_" + lines[1].substr(2)), reason("its second line is not base64") },
        { "signature line, empty", with_line(1, ""), reason("its second line has the wrong length") },
        { "signature line, one byte short", with_line(1, base64(Bytes(signature_line.begin(), signature_line.end() - 1))),
            reason("its second line has the wrong length") },
        { "signature line, one byte long", with_line(1, base64(longer_signature_line)), reason("its second line has the wrong length") },
        { "global signature, bad character", with_line(3, lines[3].substr(0, 10) + "*" + lines[3].substr(11)),
            reason("its fourth line is not base64") },
        { "global signature, empty", with_line(3, ""), reason("its fourth line has the wrong length") },
        { "global signature, one byte short", with_line(3, base64(Bytes(global_signature.begin(), global_signature.end() - 1))),
            reason("its fourth line has the wrong length") },
        { "global signature, two copies", with_line(3, lines[3] + lines[3]), reason("its fourth line is not base64") },
    };
    for (auto const& test : cases) {
        EXPECT_EQ(message_of(verify(release_key(), test.text, *package, *comment)), test.message) << test.name;
        EXPECT_EQ(message_of(parse_signature(test.text)), test.message) << test.name;
    }
}

TEST_F(UpdaterSignature, EveryRefusalNamesTheSignature)
{
    // The page recognises a failed check by this word; a refusal without it would read as
    // some other failure.
    for (auto const* message : { unreadable_public_key, signature_from_another_key, signature_does_not_match_package,
             trusted_comment_not_signed, signature_names_another_version, signature_check_unavailable })
        EXPECT_NE(std::string_view(message).find("signature"), std::string_view::npos) << message;
    EXPECT_NE(message_of(parse_signature("x")).find("signature"), std::string::npos);
}

namespace {

class UpdaterFeed : public UpdaterSignature {
protected:
    static nlohmann::json offer_of(char const* version)
    {
        return {
            { "version", version },
            { "platform", platform },
            { "url", "https://downloads.kilu.test/rezurod/kilu-clients-desktop-0.1.8.tar.zst" },
            { "size", 1000 },
            { "signature", *prehashed },
        };
    }

    static Result<std::optional<Offer>> read(
        unsigned status, std::string const& body, char const* current = "0.1.7", Environment environment = Environment::Production)
    {
        return read_feed_answer(status, body, FeedContext { current, platform, environment });
    }

    static std::string with(char const* member, nlohmann::json value)
    {
        auto offer = offer_of("0.1.8");
        offer[member] = std::move(value);
        return offer.dump();
    }

    static std::string without(char const* member)
    {
        auto offer = offer_of("0.1.8");
        offer.erase(member);
        return offer.dump();
    }
};

std::string describe(Result<std::optional<Offer>> const& result)
{
    if (result.is_error())
        return result.error().message;
    if (!result.value())
        return "<nothing>";
    return "<offer " + to_string(result.value()->version) + ">";
}

}

TEST_F(UpdaterFeed, RequestUrlEscapesItsQueryValues)
{
    EXPECT_EQ(feed_request_url("https://downloads.kilu.test/rezurod-updates", "0.1.7", "linux-x86_64"),
        "https://downloads.kilu.test/rezurod-updates?version=0.1.7&platform=linux-x86_64");
    EXPECT_EQ(feed_request_url("https://d.test/u?channel=beta", "0.1.7", "linux-x86_64"),
        "https://d.test/u?channel=beta&version=0.1.7&platform=linux-x86_64");

    auto hostile = feed_request_url("https://d.test/u", "1.0&platform=other#x", "linux x86/64+é%");
    EXPECT_EQ(hostile, "https://d.test/u?version=1.0%26platform%3Dother%23x&platform=linux%20x86%2F64%2B%C3%A9%25");
    auto parsed = url::parse(hostile);
    ASSERT_TRUE(parsed && parsed->query);
    EXPECT_FALSE(parsed->fragment);
    auto pairs = url::parse_form_urlencoded(*parsed->query);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(pairs, (Pairs { { "version", "1.0&platform=other#x" }, { "platform", "linux x86/64+é%" } }));
}

TEST_F(UpdaterFeed, NewerOfferIsReadWhole)
{
    auto offer = offer_of("0.1.8");
    offer["size"] = 123456;
    auto result = read(200, offer.dump());
    ASSERT_EQ(describe(result), "<offer 0.1.8>");
    auto const& read_offer = *result.value();
    EXPECT_EQ(read_offer.version, (Version { 0, 1, 8 }));
    EXPECT_EQ(read_offer.platform, platform);
    EXPECT_EQ(read_offer.url, "https://downloads.kilu.test/rezurod/kilu-clients-desktop-0.1.8.tar.zst");
    EXPECT_EQ(read_offer.size, 123456u);
    EXPECT_EQ(read_offer.signature, *prehashed);

    // Members the feed adds later are ignored, and layout does not matter.
    offer["notes"] = "Faster start-up.";
    EXPECT_EQ(describe(read(200, "\n  " + offer.dump(2) + "\n")), "<offer 0.1.8>");
}

TEST_F(UpdaterFeed, AnswersAreReadOrRefused)
{
    auto padded = [](std::size_t total) {
        auto text = offer_of("0.1.8").dump();
        text.append(total - text.size(), ' ');
        return text;
    };
    std::string const nothing = "<nothing>";
    auto missing = [](char const* name) { return std::string("The update service's answer has no valid \"") + name + "\"."; };

    struct Case {
        char const* name;
        unsigned status;
        std::string body;
        std::string expected;
        char const* current { "0.1.7" };
        Environment environment { Environment::Production };
    };
    Case const cases[] = {
        { "204", 204, "", nothing },
        { "204 with a body", 204, offer_of("0.1.8").dump(), nothing },
        { "200 newer", 200, offer_of("0.1.8").dump(), "<offer 0.1.8>" },
        { "equal version", 200, offer_of("0.1.7").dump(), nothing },
        { "lower version", 200, offer_of("0.1.6").dump(), nothing },
        { "much lower version", 200, offer_of("0.0.99").dump(), nothing },
        { "0.1.10 over 0.1.9", 200, offer_of("0.1.10").dump(), "<offer 0.1.10>", "0.1.9" },
        { "0.1.9 under 0.1.10", 200, offer_of("0.1.9").dump(), nothing, "0.1.10" },
        { "1.0.0 over 0.99.99", 200, offer_of("1.0.0").dump(), "<offer 1.0.0>", "0.99.99" },

        { "status 500", 500, "", "The update service answered with the unexpected status 500." },
        { "status 404", 404, offer_of("0.1.8").dump(), "The update service answered with the unexpected status 404." },
        { "status 201", 201, offer_of("0.1.8").dump(), "The update service answered with the unexpected status 201." },
        { "status 302", 302, "", "The update service answered with the unexpected status 302." },
        { "status 0", 0, "", "The update service answered with the unexpected status 0." },

        { "exactly 64 KiB", 200, padded(max_feed_bytes), "<offer 0.1.8>" },
        { "64 KiB and one byte", 200, padded(max_feed_bytes + 1), feed_too_large },

        { "empty body", 200, "", feed_not_json },
        { "not JSON", 200, "version=0.1.8", feed_not_json },
        { "truncated JSON", 200, offer_of("0.1.8").dump().substr(0, 40), feed_not_json },
        { "two objects", 200, offer_of("0.1.8").dump() + "{}", feed_not_json },
        { "not UTF-8", 200,
            [] {
                auto text = with("platform", "x");
                return text.replace(text.find("\"x\""), 3, "\"\xC3\"");
            }(),
            feed_not_json },
        { "array", 200, "[" + offer_of("0.1.8").dump() + "]", feed_not_object },
        { "string", 200, "\"0.1.8\"", feed_not_object },
        { "null", 200, "null", feed_not_object },
        { "number", 200, "1", feed_not_object },

        { "no version", 200, without("version"), missing("version") },
        { "no platform", 200, without("platform"), missing("platform") },
        { "no url", 200, without("url"), missing("url") },
        { "no size", 200, without("size"), missing("size") },
        { "no signature", 200, without("signature"), missing("signature") },
        { "version as number", 200, with("version", 0.18), missing("version") },
        { "version as array", 200, with("version", { 0, 1, 8 }), missing("version") },
        { "platform null", 200, with("platform", nullptr), missing("platform") },
        { "url as object", 200, with("url", nlohmann::json::object()), missing("url") },
        { "signature as bool", 200, with("signature", true), missing("signature") },
        { "size as string", 200, with("size", "1000"), missing("size") },
        { "size as fraction", 200, with("size", 1000.5), missing("size") },
        { "size as float", 200, R"({"version":"0.1.8","platform":"linux-x86_64","url":"https://d.test/p","size":1e3,"signature":""})",
            missing("size") },
        { "size null", 200, with("size", nullptr), missing("size") },

        { "version with v", 200, offer_of("v0.1.8").dump(), feed_bad_version },
        { "version with two parts", 200, offer_of("0.2").dump(), feed_bad_version },
        { "pre-release", 200, offer_of("0.1.8-beta").dump(), feed_bad_version },
        { "leading zero", 200, offer_of("0.01.8").dump(), feed_bad_version },
        { "empty version", 200, offer_of("").dump(), feed_bad_version },

        { "another platform", 200, with("platform", "linux-aarch64"), feed_other_platform },
        { "platform in capitals", 200, with("platform", "Linux-x86_64"), feed_other_platform },
        { "empty platform", 200, with("platform", ""), feed_other_platform },

        { "size 0", 200, with("size", 0), feed_bad_size },
        { "size -1", 200, with("size", -1), feed_bad_size },
        { "size 1", 200, with("size", 1), "<offer 0.1.8>" },
        { "size 256 MiB", 200, with("size", max_package_bytes), "<offer 0.1.8>" },
        { "size 256 MiB and one byte", 200, with("size", max_package_bytes + 1), feed_bad_size },
        { "size 2^64-1", 200, with("size", std::uint64_t(-1)), feed_bad_size },

        { "plain http", 200, with("url", "http://downloads.kilu.test/p"), package_url_not_https },
        { "plain http to loopback, production", 200, with("url", "http://127.0.0.1:3002/p"), package_url_not_https },
        { "plain http to loopback, development", 200, with("url", "http://127.0.0.1:3002/p"), "<offer 0.1.8>", "0.1.7",
            Environment::Development },
        { "plain http elsewhere, development", 200, with("url", "http://downloads.kilu.test/p"), package_url_not_https, "0.1.7",
            Environment::Development },
        { "user information", 200, with("url", "https://user:secret@downloads.kilu.test/p"), package_url_credentials },
        { "unparsable url", 200, with("url", "https://exa mple.test/p"), package_url_invalid },
        { "relative url", 200, with("url", "/rezurod/p"), package_url_invalid },

        { "unreadable signature", 200, with("signature", "not a signature"), std::string(unread_prefix) + "it does not have four lines." },

        // A hostile or broken answer is refused even when it offers nothing newer.
        { "bad url, lower version", 200,
            [] {
                auto offer = offer_of("0.1.6");
                offer["url"] = "http://downloads.kilu.test/p";
                return offer.dump();
            }(),
            package_url_not_https },

        { "own version unreadable", 204, "", own_version_unreadable, "0.1" },
    };
    for (auto const& test : cases)
        EXPECT_EQ(describe(read(test.status, test.body, test.current, test.environment)), test.expected) << test.name;
}

TEST(UpdaterPackageUrl, HttpsOnlyWithLoopbackHttpInDevelopment)
{
    using enum Environment;
    std::string const ok = "<ok>";
    struct Case {
        char const* address;
        Environment environment;
        std::string expected;
    };
    Case const cases[] = {
        { "https://downloads.kilu.test/p.tar.zst", Production, ok },
        { "https://downloads.kilu.test:8443/p", Production, ok },
        { "HTTPS://DOWNLOADS.KILU.TEST/p", Production, ok },
        { "https://downloads.kilu.test/p", Development, ok },
        { "https://127.0.0.1/p", Production, ok },

        { "http://downloads.kilu.test/p", Production, package_url_not_https },
        { "http://127.0.0.1/p", Production, package_url_not_https },
        { "http://localhost/p", Production, package_url_not_https },
        { "http://127.0.0.1:3002/p", Development, ok },
        { "http://[::1]:3002/p", Development, ok },
        { "http://localhost:3002/p", Development, ok },
        { "http://LOCALHOST/p", Development, ok },
        { "http://[0:0:0:0:0:0:0:1]/p", Development, ok },
        { "http://2130706433/p", Development, ok },
        { "http://127.0.0.2/p", Development, package_url_not_https },
        { "http://10.0.0.1/p", Development, package_url_not_https },
        { "http://localhost.kilu.test/p", Development, package_url_not_https },
        { "http://127.0.0.1.nip.test/p", Development, package_url_not_https },
        { "http://[::2]/p", Development, package_url_not_https },
        { "ftp://downloads.kilu.test/p", Production, package_url_not_https },
        { "file:///tmp/p", Development, package_url_not_https },
        { "data:,x", Production, package_url_not_https },
        { "wss://downloads.kilu.test/p", Production, package_url_not_https },

        { "https://user@downloads.kilu.test/p", Production, package_url_credentials },
        { "https://:secret@downloads.kilu.test/p", Production, package_url_credentials },
        { "http://user:secret@127.0.0.1/p", Development, package_url_credentials },

        { "", Production, package_url_invalid },
        { "https://", Production, package_url_invalid },
        { "https://exa mple.test/", Production, package_url_invalid },
        { "https://downloads.kilu.test:99999/p", Production, package_url_invalid },
        { "downloads.kilu.test/p", Production, package_url_invalid },
        { "https://[::1/p", Development, package_url_invalid },
    };
    for (auto const& test : cases)
        EXPECT_EQ(message_of(check_package_url(test.address, test.environment)), test.expected) << test.address;
}

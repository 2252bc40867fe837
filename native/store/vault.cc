#include "store/vault.h"

#include "base/wipe.h"
#include "platform/fd.h"
#include "store/vault_lock.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kilu::vault {

namespace fs = std::filesystem;
using platform::Fd;

Operation read_operation(std::string key)
{
    return [key = std::move(key)](Map& map) -> OperationResult {
        auto it = map.find(key);
        if (it == map.end())
            return { std::nullopt, false };
        return { it->second, false };
    };
}

// The value a write replaces or a remove drops is wiped first, so that it is not freed with
// the plaintext still in it.
Operation write_operation(std::string key, std::string value)
{
    return [key = std::move(key), value = std::move(value)](Map& map) -> OperationResult {
        auto [it, added] = map.try_emplace(key);
        if (!added)
            wipe(it->second);
        it->second = value;
        return { std::nullopt, true };
    };
}

Operation remove_operation(std::string key)
{
    return [key = std::move(key)](Map& map) -> OperationResult {
        if (auto it = map.find(key); it != map.end()) {
            wipe(it->second);
            map.erase(it);
        }
        return { std::nullopt, true };
    };
}

bool valid_key(std::string_view key)
{
    if (key.size() < 12 || key.size() > 512)
        return false;
    if (!key.starts_with("kilu.client.") && !key.starts_with("kilu.clientKey."))
        return false;
    if (!workspace_cache::is_valid_utf8(key))
        return false;
    auto const* bytes = reinterpret_cast<unsigned char const*>(key.data());
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (bytes[i] < 0x20 || bytes[i] == 0x7F)
            return false;
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
        if (bytes[i] == 0xC2 && i + 1 < key.size() && bytes[i + 1] >= 0x80 && bytes[i + 1] <= 0x9F)
            return false;
    }
    return true;
}

static Result<void> ordinary_at(int directory, char const* name)
{
    struct stat info { };
    if (::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return {};
        return Error::from(storage_unavailable);
    }
    if (!S_ISREG(info.st_mode) || static_cast<std::uintmax_t>(info.st_size) >= max_ordinary_file_bytes + 1)
        return Error::from(storage_unavailable);
    return {};
}

Result<void> ordinary(fs::path const& path)
{
    return ordinary_at(AT_FDCWD, path.c_str());
}

// The plaintext is read and written by hand rather than through a general JSON library: the
// whole store passes through here on every transaction, and an object of strings needs none
// of a general reader's work, only a tight scan over the bytes.

// The offset of the first byte at or after `from` that a JSON string cannot hold as it is (a
// quote, a backslash or a control character), or the text's length. Eight bytes are tested at
// a time; only a block that holds such a byte is looked at byte by byte.
static std::size_t find_special(std::string_view text, std::size_t from)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    auto const* bytes = text.data();
    std::size_t i = from;
    while (text.size() - i >= 8) {
        std::uint64_t block;
        std::memcpy(&block, bytes + i, 8);
        std::uint64_t below_space = (block - ones * 0x20) & ~block & highs;
        if (below_space | has_zero(block ^ (ones * '"')) | has_zero(block ^ (ones * '\\')))
            break;
        i += 8;
    }
    for (; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || c == '"' || c == '\\')
            return i;
    }
    return i;
}

static void append_escaped(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = find_special(text, 0); i < text.size(); i = find_special(text, i + 1)) {
        auto c = static_cast<unsigned char>(text[i]);
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

// Writes the plaintext after whatever `out` holds already.
static Result<void> serialise_into(std::string& out, Map const& map)
{
    std::size_t estimate = out.size() + 2 + workspace_cache::tag_size;
    for (auto const& [key, value] : map)
        estimate += key.size() + value.size() + 6;
    out.reserve(estimate);
    out += '{';
    bool first = true;
    for (auto const& [key, value] : map) {
        // Text that is not UTF-8 has no JSON spelling.
        if (!workspace_cache::is_valid_utf8(key) || !workspace_cache::is_valid_utf8(value))
            return Error::from(storage_unavailable);
        if (!first)
            out += ',';
        first = false;
        append_escaped(out, key);
        out += ':';
        append_escaped(out, value);
    }
    out += '}';
    return {};
}

Result<std::string> serialise(Map const& map)
{
    std::string out;
    TRY(serialise_into(out, map));
    return out;
}

namespace {

class PlaintextReader {
public:
    explicit PlaintextReader(std::string_view text)
        : m_text(text)
    {
    }

    std::optional<Map> read_object()
    {
        Map map;
        skip_space();
        if (!take('{'))
            return std::nullopt;
        skip_space();
        if (!take('}')) {
            for (;;) {
                skip_space();
                auto key = read_string();
                skip_space();
                if (!key || !take(':'))
                    return std::nullopt;
                skip_space();
                auto value = read_string();
                if (!value)
                    return std::nullopt;
                map.insert_or_assign(std::move(*key), std::move(*value));
                skip_space();
                if (take('}'))
                    break;
                if (!take(','))
                    return std::nullopt;
            }
        }
        skip_space();
        if (m_at != m_text.size())
            return std::nullopt;
        return map;
    }

private:
    bool take(char c)
    {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    void skip_space()
    {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' || m_text[m_at] == '\r'))
            ++m_at;
    }

    std::optional<unsigned> read_hex4()
    {
        if (m_text.size() - m_at < 4)
            return std::nullopt;
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = m_text[m_at++];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return value;
    }

    static void append_utf8(std::string& out, std::uint32_t code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::optional<std::string> read_string()
    {
        if (!take('"'))
            return std::nullopt;
        std::string out;
        std::size_t run = m_at;
        for (;;) {
            m_at = find_special(m_text, m_at);
            if (m_at >= m_text.size())
                return std::nullopt;
            out.append(m_text.data() + run, m_at - run);
            char c = m_text[m_at++];
            if (c == '"')
                return out;
            if (c != '\\')
                return std::nullopt;
            if (m_at >= m_text.size())
                return std::nullopt;
            switch (m_text[m_at++]) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                auto unit = read_hex4();
                if (!unit)
                    return std::nullopt;
                std::uint32_t code = *unit;
                if (code >= 0xDC00 && code <= 0xDFFF)
                    return std::nullopt;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    // A high surrogate stands only before its low half.
                    if (!take('\\') || !take('u'))
                        return std::nullopt;
                    auto low = read_hex4();
                    if (!low || *low < 0xDC00 || *low > 0xDFFF)
                        return std::nullopt;
                    code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                }
                append_utf8(out, code);
                break;
            }
            default:
                return std::nullopt;
            }
            run = m_at;
        }
    }

    std::string_view m_text;
    std::size_t m_at { 0 };
};

}

std::optional<Map> parse(std::string_view text)
{
    if (!workspace_cache::is_valid_utf8(text))
        return std::nullopt;
    return PlaintextReader(text).read_object();
}

Result<Map> open_sealed(workspace_cache::StoreKey const& key, std::span<std::uint8_t> file)
{
    auto text = workspace_cache::open_in_place(key, workspace_cache::label_bytes(), file);
    if (!text)
        return Error::from(storage_unavailable);
    auto map = parse(*text);
    OPENSSL_cleanse(file.data(), file.size());
    if (!map)
        return Error::from(storage_unavailable);
    return std::move(*map);
}

static Result<Fd> open_directory(fs::path const& directory)
{
    Fd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return Error::from(storage_unavailable);
    return fd;
}

static Result<Map> read_store_at(int directory, workspace_cache::StoreKey const& key)
{
    TRY(ordinary_at(directory, sealed_file));
    // Opened without following links and checked again through the open file, so a file
    // swapped for a link or a pipe after the check above is not read either. Without
    // O_NONBLOCK, opening a pipe would wait for a writer, for ever and with the store locked;
    // with it, the open returns and the check below refuses the pipe. On the regular file
    // that passes, O_NONBLOCK changes nothing.
    Fd file(::openat(directory, sealed_file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) {
        if (errno == ENOENT)
            return Map {};
        return Error::from(storage_unavailable);
    }
    struct stat info { };
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uintmax_t>(info.st_size) > max_ordinary_file_bytes)
        return Error::from(storage_unavailable);

    // One byte more than the file holds, so that the end shows without growing the buffer;
    // it grows only if the file did.
    workspace_cache::Bytes bytes(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(std::min<std::size_t>(bytes.size() * 2, max_ordinary_file_bytes + 1));
        auto got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return Error::from(storage_unavailable);
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
        if (filled > max_ordinary_file_bytes)
            return Error::from(storage_unavailable);
    }
    bytes.resize(filled);
    return open_sealed(key, bytes);
}

static Result<void> replace_store_at(int directory, workspace_cache::StoreKey const& key, Map const& map)
{
    // The plaintext is written after room for the header and sealed where it stands. Until it
    // is sealed, a refusal wipes it before the buffer is freed.
    std::string sealed(workspace_cache::header_size, '\0');
    if (auto written = serialise_into(sealed, map); written.is_error()) {
        wipe(sealed);
        return written;
    }
    if (sealed.size() - workspace_cache::header_size > max_plaintext_bytes) {
        wipe(sealed);
        return Error::from(storage_full);
    }
    TRY(workspace_cache::seal_in_place(key, workspace_cache::label_bytes(), sealed));

    TRY(ordinary_at(directory, pending_file));
    if (::unlinkat(directory, pending_file, 0) != 0 && errno != ENOENT)
        return Error::from(storage_unavailable);

    auto fail = [directory]() -> Error {
        ::unlinkat(directory, pending_file, 0);
        return Error::from(storage_unavailable);
    };
    Fd pending(::openat(directory, pending_file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!pending.valid())
        return fail();
    if (platform::write_all(pending.get(), sealed) != 0 || ::fsync(pending.get()) != 0)
        return fail();
    if (::close(pending.release()) != 0)
        return fail();
    if (::renameat(directory, pending_file, directory, sealed_file) != 0)
        return fail();
    // The new file is in place; only the directory flush makes the rename itself durable.
    if (::fsync(directory) != 0)
        return Error::from(storage_unavailable);
    return {};
}

Result<Map> read_store(fs::path const& directory, workspace_cache::StoreKey const& key)
{
    auto fd = TRY(open_directory(directory));
    return read_store_at(fd.get(), key);
}

Result<void> replace_store(fs::path const& directory, workspace_cache::StoreKey const& key, Map const& map)
{
    auto fd = TRY(open_directory(directory));
    return replace_store_at(fd.get(), key, map);
}

Result<std::optional<std::string>> access(fs::path const& directory, workspace_cache::StoreKey const& key, Operation const& operation)
{
    std::error_code error;
    fs::create_directories(directory, error);
    if (error)
        return Error::from(storage_unavailable);
    auto dir = TRY(open_directory(directory));

    TRY(ordinary_at(dir.get(), lock_file));
    Fd lock(::openat(dir.get(), lock_file, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!lock.valid())
        return Error::from(storage_unavailable);
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
        return Error::from(storage_busy);

    auto map = TRY(read_store_at(dir.get(), key));
    // The decrypted values are wiped however the transaction ends; the answer is a copy.
    struct WipeValues {
        Map& map;
        ~WipeValues()
        {
            for (auto& entry : map)
                wipe(entry.second);
        }
    } wipe_values { map };
    auto outcome = operation(map);
    if (outcome.changed)
        TRY(replace_store_at(dir.get(), key, map));
    return outcome.value;
}

Result<std::optional<std::string>> with_vault(platform::Shell& shell, Operation const& operation)
{
    auto& vault_lock = shell.state().get<VaultLock>();
    auto held = vault_lock.mutex.lock();
    if (!held)
        return Error::from(vault_busy);

    auto entry = shell.keychain().open_entry(shell.config().metadata.identifier, keychain_account);
    if (entry.is_error())
        return Error::from(keychain_unavailable);
    auto key = TRY(workspace_cache::vault_key(*entry.value()));
    auto directory = shell.app_data_dir();
    if (directory.is_error())
        return Error::from(data_dir_unavailable);
    return access(directory.value(), key, operation);
}

void store(platform::Shell& shell, std::string const& key, Operation operation, Answered done)
{
    if (!valid_key(key))
        return done(Error::from(invalid_key));

    // The worker answers by itself: no task thread waits on it, so store commands waiting on
    // a locked keyring or on each other never hold up other asynchronous commands.
    shell.runtime().spawn_blocking([&shell, operation = std::move(operation), done = std::move(done)] {
        Result<std::optional<std::string>> outcome = Error::from(keychain_unavailable);
        try {
            outcome = with_vault(shell, operation);
        } catch (...) {
            // The transaction failed half way; the store lock it held is now poisoned.
        }
        done(std::move(outcome));
    });
}

}

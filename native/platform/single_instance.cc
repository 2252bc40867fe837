/*
 * Keeps one copy of the program running per instance folder and passes the arguments of later
 * launches to it. An exclusive file lock decides the role: the holder listens on a Unix socket
 * beside the lock file, and any other copy connects there, sends its arguments and waits for an
 * acknowledgement. The exchange is one line each way, a JSON array out and "ok" back, so both ends
 * must change together. The receiving side accepts and checks the peer on the calling thread, then
 * reads on a blocking worker under a single deadline.
 */
#include "platform/single_instance.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <string_view>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

namespace kilu::platform {

namespace fs = std::filesystem;

static constexpr std::size_t max_message_bytes = 64 * 1024;

// Reads errno when called, so call it straight after the failed system call, before anything else
// can overwrite the value.
static Error system_error(std::string const& what)
{
    return Error::from(what + ": " + std::strerror(errno) + ".");
}

// The fallback folder has a name anyone can predict, so another user may have made it first,
// or put a link there. It is checked through a handle opened without following a link, so the
// folder checked is the folder used, and refused unless it is a folder of this user's that
// nobody else may enter.
static Result<void> ensure_private_directory(fs::path const& directory)
{
    auto refused = [&] {
        return Error::from(directory.string()
            + " cannot hold the single-instance lock: it must be a folder of this user's own that no one else can open. Remove it, or "
              "set XDG_RUNTIME_DIR.");
    };
    // An existing folder is no error here; the checks below decide whether it may be used.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
        return system_error("Could not create " + directory.string());
    Fd handle(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!handle.valid()) {
        // With these flags a link or a plain file in the folder's place ends in one of these two
        // errors, so it gets the advice to remove it rather than a bare system message.
        if (errno == ELOOP || errno == ENOTDIR)
            return refused();
        return system_error("Could not open " + directory.string());
    }
    struct stat info { };
    if (::fstat(handle.get(), &info) != 0)
        return system_error("Could not inspect " + directory.string());
    // The mask covers every group and other bit: mode 0700 leaves nothing and passes, 0750 leaves
    // 0050 and is refused.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0)
        return refused();
    return {};
}

// Takes XDG_RUNTIME_DIR only when it is an absolute path to an existing folder owned by this user.
// Otherwise it falls back without an error to a per-user folder under the temporary directory,
// such as "kilu-1000" for user 1000, which must pass the stricter check above.
Result<fs::path> instance_directory()
{
    if (char const* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        fs::path directory(runtime);
        struct stat info { };
        if (::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid())
            return directory;
    }
    fs::path directory = fs::temp_directory_path() / ("kilu-" + std::to_string(::getuid()));
    TRY(ensure_private_directory(directory));
    return directory;
}

static Result<sockaddr_un> socket_address(fs::path const& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    auto const& text = path.native();
    // Equality is refused too, because the copy below includes the terminating null and needs one
    // byte more than the text.
    if (text.size() >= sizeof(address.sun_path))
        return Error::from("The instance socket path is too long: " + text + ".");
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// A send may take only part of the data, so the loop continues from the count already sent.
// MSG_NOSIGNAL makes a peer that has gone away an ordinary error instead of a signal that would
// end the process.
static Result<void> write_all(int fd, std::string const& data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        auto written = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return system_error("Could not reach the running copy");
        }
        sent += static_cast<std::size_t>(written);
    }
    return {};
}

// Reads up to the first newline; fails on end of stream before it, on time-out and on size.
// `wait`, when given, runs before every read of a non-blocking socket and ends the read with its
// error (a deadline passed, the program closing); a blocking socket times out by itself.
static Result<std::string> read_line(int fd, std::function<Result<void>()> const& wait = {})
{
    std::string line;
    char buffer[4096];
    for (;;) {
        if (wait)
            TRY(wait());
        auto received = ::recv(fd, buffer, sizeof(buffer), 0);
        if (received < 0) {
            // With `wait`, "nothing to read yet" goes back to the wait, which enforces the
            // deadline. Without it, the same errno means the socket's own time-out ran out and is
            // reported as a failure.
            if (errno == EINTR || (wait && (errno == EAGAIN || errno == EWOULDBLOCK)))
                continue;
            return system_error("Could not read from the other copy");
        }
        if (received == 0)
            return Error::from("The other copy closed the connection early.");
        line.append(buffer, static_cast<std::size_t>(received));
        // Bytes after the newline are dropped, since each side sends a single line per connection.
        if (auto newline = line.find('\n'); newline != std::string::npos) {
            line.resize(newline);
            return line;
        }
        // Checked after each chunk that still lacks a newline, so the buffer can pass the limit by
        // at most one chunk before the read fails.
        if (line.size() > max_message_bytes)
            return Error::from("The other copy sent too much.");
    }
}

using Deadline = std::chrono::steady_clock::time_point;

// Waits until `fd` is ready for `events`, in short slices so that a runtime shutting down is
// noticed, and no later than `deadline`.
static Result<void> wait_until_ready(int fd, short events, Deadline deadline, AsyncRuntime const& runtime)
{
    using namespace std::chrono;
    for (;;) {
        if (runtime.closing())
            return Error::from("The program is closing.");
        // Rounds down to whole milliseconds, so less than one millisecond left already counts as
        // expired.
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left <= milliseconds::zero())
            return Error::from("A second launch took too long to send its arguments.");
        pollfd ready { fd, events, 0 };
        // With 250 ms left the slices are about 100, 100 and 51 ms; a slice that ends with nothing
        // ready loops back to the closing and deadline checks. The cap also keeps the value within
        // int.
        auto count = ::poll(&ready, 1, static_cast<int>(std::min<milliseconds::rep>(left.count() + 1, 100)));
        if (count < 0 && errno != EINTR)
            return system_error("Could not wait for a second launch");
        // Poll also counts a hang-up or socket error as ready; the caller's next recv or send then
        // reports it.
        if (count > 0)
            return {};
    }
}

// Compact JSON escapes a newline inside an argument, so the only raw newline on the wire is the
// one the sender appends. Bytes that are not valid UTF-8 are replaced instead of making dump
// throw.
std::string second_launch_line(std::vector<std::string> const& arguments)
{
    return nlohmann::json(arguments).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<std::vector<std::string>> second_launch_arguments(std::string_view line)
{
    // Exceptions are off, so malformed text gives a discarded value, which is not an array and
    // fails the same check as well-formed JSON of another type.
    auto parsed = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
    if (!parsed.is_array())
        return Error::from("A second launch sent unreadable arguments.");
    std::vector<std::string> arguments;
    for (auto const& item : parsed) {
        if (!item.is_string())
            return Error::from("A second launch sent unreadable arguments.");
        arguments.push_back(item.get<std::string>());
    }
    return arguments;
}

// The arguments line of a second launch on an accepted, non-blocking connection, read and
// acknowledged within one deadline for the whole exchange however the peer spaces its bytes.
static Result<std::vector<std::string>> read_second_launch(Fd const& connection, Deadline deadline, AsyncRuntime const& runtime)
{
    auto line = TRY(read_line(connection.get(), [&] { return wait_until_ready(connection.get(), POLLIN, deadline, runtime); }));
    auto arguments = TRY(second_launch_arguments(line));

    // Sent only once the arguments have parsed. After an unreadable line no "ok" goes out, so the
    // other copy's launch fails instead of appearing delivered.
    std::string_view reply = "ok\n";
    while (!reply.empty()) {
        TRY(wait_until_ready(connection.get(), POLLOUT, deadline, runtime));
        auto sent = ::send(connection.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return system_error("Could not answer the other copy");
        }
        reply.remove_prefix(static_cast<std::size_t>(sent));
    }
    return arguments;
}

// Splits the time into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs. The limit
// applies to each single recv or send, not to the whole exchange.
static void set_timeout(int fd, std::chrono::milliseconds timeout)
{
    timeval value {};
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof(value));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof(value));
}

// Retries the connection every 50 ms until `patience` runs out, with at least one attempt even
// when it is zero. Patience covers connecting only; once connected, a failure is returned and not
// retried, so the arguments are not sent twice.
static Result<void> forward_arguments(
    sockaddr_un const& address, std::vector<std::string> const& arguments, std::chrono::milliseconds patience)
{
    auto const deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        Fd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!connection.valid())
            return system_error("Could not create a local socket");
        if (::connect(connection.get(), reinterpret_cast<sockaddr const*>(&address), sizeof(address)) == 0) {
            set_timeout(connection.get(), std::chrono::seconds(5));
            TRY(write_all(connection.get(), second_launch_line(arguments) + "\n"));
            auto reply = TRY(read_line(connection.get()));
            if (reply != "ok")
                return Error::from("The running copy did not accept the launch.");
            return {};
        }
        // The first copy holds the lock but may not be listening yet.
        if (std::chrono::steady_clock::now() >= deadline)
            return Error::from("Kilu Rezurod is already running but does not answer.");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The lock alone decides the role; the files' existence says nothing, as both can outlast a copy
// that died, while the system releases the lock with its last descriptor. The address is built
// first, so a path that is too long fails before the lock is touched.
Result<InstanceRole> claim_instance(fs::path const& directory, std::string const& name, std::vector<std::string> const& arguments,
    std::chrono::milliseconds connect_patience)
{
    auto lock_path = directory / (name + ".lock");
    auto socket_path = directory / (name + ".sock");
    auto address = TRY(socket_address(socket_path));

    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.valid())
        return system_error("Could not open " + lock_path.string());
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            return system_error("Could not lock " + lock_path.string());
        TRY(forward_arguments(address, arguments, connect_patience));
        return InstanceRole { ForwardedToPrimary {} };
    }

    // Holding the lock, any socket file left is a dead copy's.
    ::unlink(socket_path.c_str());
    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.valid())
        return system_error("Could not create a local socket");
    if (::bind(listener.get(), reinterpret_cast<sockaddr const*>(&address), sizeof(address)) != 0)
        return system_error("Could not listen on " + socket_path.string());
    if (::listen(listener.get(), 8) != 0)
        return system_error("Could not listen on " + socket_path.string());
    // The lock travels with the listener because the role lasts only while its descriptor stays
    // open; closing it early would let another copy unlink this socket and become primary too.
    return InstanceRole { PrimaryInstance { std::move(lock), std::move(listener), socket_path } };
}

// The returned error covers accepting and the user check only. Later failures reach `received` as
// its argument, on a blocking worker. `runtime` is captured by reference and must outlive that
// work; if it is already stopping, the task is dropped and `received` is not called.
Result<void> accept_second_launch(
    Fd const& listener, AsyncRuntime& runtime, SecondLaunchReceiver received, std::chrono::milliseconds patience)
{
    // Fixed before the work is queued, so time spent waiting for a free worker counts against the
    // patience.
    auto deadline = std::chrono::steady_clock::now() + patience;
    // The connection does not block: it is only ever read once poll says there is something.
    auto connection = std::make_shared<Fd>(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!connection->valid())
        return system_error("Could not accept a second launch");

    // The kernel supplies these credentials, so the check does not depend on anything the peer
    // writes.
    ucred peer {};
    socklen_t length = sizeof(peer);
    if (::getsockopt(connection->get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid())
        return Error::from("A second launch came from another user.");

    // The task is stored in a std::function, which needs copyable captures; the shared pointer
    // provides that and keeps the connection open until the exchange ends.
    runtime.spawn_blocking(
        [connection, deadline, &runtime, received = std::move(received)] { received(read_second_launch(*connection, deadline, runtime)); });
    return {};
}

}

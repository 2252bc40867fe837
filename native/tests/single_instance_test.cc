/*
 * Exercises the rule that one copy of the program runs per folder: the first claim gets a
 * listening socket, and a later claim sends its arguments there and ends as forwarded. Tests of
 * the handover first claim the primary role, then start a second claim on another thread or
 * connect a raw socket, and accept on the test's own thread. Accepting answers through a callback
 * that a worker of the runtime runs, so the tests carry the result back through a promise and
 * bound each wait for it. The folder tests change process-wide environment variables and put them
 * back before they end.
 */
#include "platform/single_instance.h"
#include "url/url.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

using namespace kilu;
using namespace kilu::platform;
namespace fs = std::filesystem;

namespace {

// Owns a new folder directly under /tmp and deletes it with its contents. Tests declare it first,
// so it is destroyed after the sockets and locks that live inside it.
class TempDir {
public:
    TempDir()
    {
        // A writable array is needed because mkdtemp replaces the six X characters in place and
        // returns a pointer to this same buffer; the path copies the name before the array goes
        // away.
        char pattern[] = "/tmp/kilu-instance-XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(m_path); }
    fs::path const& path() const { return m_path; }

private:
    fs::path m_path;
};

// Claims the folder with no arguments to forward and moves the primary role out of the result. The
// caller must keep the returned object alive, since destroying it gives up the claim.
PrimaryInstance claim_primary(fs::path const& directory)
{
    auto role = claim_instance(directory, "com.kilu.test", {});
    EXPECT_FALSE(role.is_error()) << (role.is_error() ? role.error().message : "");
    EXPECT_TRUE(std::holds_alternative<PrimaryInstance>(role.value()));
    return std::move(std::get<PrimaryInstance>(role.value()));
}

// On a listening socket POLLIN means a connection is waiting, on a connected one that data or the
// end of the stream is. A timeout (0) and an error (-1) both give false after at most ten seconds.
bool wait_readable(int fd)
{
    pollfd ready { fd, POLLIN, 0 };
    return ::poll(&ready, 1, 10000) == 1;
}

// Waits for a second launch the way the event loop does, accepts it, and waits for the worker
// that reads it.
Result<std::vector<std::string>> accept_when_ready(PrimaryInstance const& primary, AsyncRuntime& runtime)
{
    if (!wait_readable(primary.listener.get()))
        return Error::from("<nobody connected>");
    // Shared between this function and the callback, because the worker may still answer after the
    // wait below has timed out and this function has returned.
    auto received = std::make_shared<std::promise<Result<std::vector<std::string>>>>();
    auto accepted
        = accept_second_launch(primary.listener, runtime, [received](auto arguments) { received->set_value(std::move(arguments)); });
    if (accepted.is_error())
        return accepted.release_error();
    auto answer = received->get_future();
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return Error::from("<no answer>");
    return answer.get();
}

// A peer of the primary's socket that speaks only when the test says so.
Fd connect_to(PrimaryInstance const& primary)
{
    // The connection completes in the kernel's queue, so connect returns before the primary has
    // accepted anything. The returned Fd owns the socket, and dropping it hangs up on the primary.
    Fd peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Copying at most one byte less than the field leaves the last byte at the zero set above, so
    // the path is terminated even when it is cut.
    std::strncpy(address.sun_path, primary.socket_path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::connect(peer.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    return peer;
}

// Runs `body` with XDG_RUNTIME_DIR and TMPDIR set as given (unset for nullptr), then puts them back.
template<typename Body>
void with_environment(char const* runtime_dir, char const* temporary_dir, Body body)
{
    // Copies the value, because the pointer from getenv may stop being valid once setenv or
    // unsetenv touches the variable. An unset variable becomes nullopt, which keeps it distinct
    // from one set to nothing.
    auto save = [](char const* name) -> std::optional<std::string> {
        auto const* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    // Serves both ways: it applies the requested values before the body and the saved ones after
    // it.
    auto restore = [](char const* name, std::optional<std::string> const& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    };
    auto saved_runtime = save("XDG_RUNTIME_DIR");
    auto saved_temporary = save("TMPDIR");
    restore("XDG_RUNTIME_DIR", runtime_dir ? std::optional<std::string>(runtime_dir) : std::nullopt);
    restore("TMPDIR", temporary_dir ? std::optional<std::string>(temporary_dir) : std::nullopt);
    // A failed ASSERT inside the body returns from that lambda alone, so the two calls that put
    // the environment back still run.
    body();
    restore("XDG_RUNTIME_DIR", saved_runtime);
    restore("TMPDIR", saved_temporary);
}

}

TEST(SingleInstance, ASecondLaunchHandsItsArgumentsToTheFirst)
{
    TempDir directory;
    AsyncRuntime runtime;
    auto primary = claim_primary(directory.path());

    // A link with a custom scheme, an argument with a space in it and non-ASCII text, which must
    // arrive as three separate strings in this order.
    std::vector<std::string> const arguments
        = { "kilu-client://auth?attempt=abc_123", "https://clients.kilu.test/join?code=x y", "ünïcode" };
    // The second claim waits for the primary's answer, so it needs its own thread; run here, it
    // would wait for an accept that this thread never reaches.
    auto second = std::async(std::launch::async, [&] { return claim_instance(directory.path(), "com.kilu.test", arguments); });

    auto received = accept_when_ready(primary, runtime);
    ASSERT_FALSE(received.is_error()) << received.error().message;
    EXPECT_EQ(received.value(), arguments);

    auto role = second.get();
    ASSERT_FALSE(role.is_error()) << role.error().message;
    EXPECT_TRUE(std::holds_alternative<ForwardedToPrimary>(role.value()));
}

// Arguments come from the command line as bytes, and a file name need not be UTF-8. The line
// to the first copy is JSON, which carries only UTF-8: each ill-formed sequence arrives as one
// U+FFFD, exactly as the URL parser reads those bytes, so a link routes the same either way.
TEST(SingleInstance, ArgumentsThatAreNotUtf8ArriveWithTheirBadBytesReplaced)
{
    TempDir directory;
    AsyncRuntime runtime;
    auto primary = claim_primary(directory.path());

    struct Case {
        std::string sent;
        std::string arrives;
    };
    // In "\xE2\x82x" the first two bytes begin a three-byte character that the x breaks off, so
    // they become one U+FFFD and the x is kept. C0 can start nothing, so C0 80 gives two. ED A0 80
    // would be a surrogate and F0 80 80 an overlong form: their second byte is already out of
    // range, so each byte counts alone and gives three. F4 90 80 80 lies above U+10FFFF and gives
    // four, while F0 9F 98 is merely cut short and gives one.
    std::vector<Case> const cases = {
        { "photo\xFF.jpg", "photo\uFFFD.jpg" },
        { "https://clients.kilu.test/j/a\xC3", "https://clients.kilu.test/j/a\uFFFD" },
        { "kilu-client://auth?attempt=\xE2\x82x", "kilu-client://auth?attempt=\uFFFDx" },
        { "overlong \xC0\x80 surrogate \xED\xA0\x80", "overlong \uFFFD\uFFFD surrogate \uFFFD\uFFFD\uFFFD" },
        { "\xF0\x80\x80 \xF4\x90\x80\x80 \xF0\x9F\x98", "\uFFFD\uFFFD\uFFFD \uFFFD\uFFFD\uFFFD\uFFFD \uFFFD" },
    };
    std::vector<std::string> sent;
    std::vector<std::string> expected;
    for (auto const& c : cases) {
        sent.push_back(c.sent);
        expected.push_back(c.arrives);
    }
    // Well-formed text in the same message must pass unchanged, which shows that the replacement
    // works per sequence and not on the whole line.
    sent.push_back("ünïcode stays");
    expected.push_back("ünïcode stays");

    auto second = std::async(std::launch::async, [&] { return claim_instance(directory.path(), "com.kilu.test", sent); });
    auto received = accept_when_ready(primary, runtime);
    auto role = second.get();
    ASSERT_FALSE(role.is_error()) << role.error().message;
    EXPECT_TRUE(std::holds_alternative<ForwardedToPrimary>(role.value()));
    ASSERT_FALSE(received.is_error()) << received.error().message;
    EXPECT_EQ(received.value(), expected);

    // Both sizes bound the loop because the EXPECT above does not stop the test when the lists
    // differ in length.
    for (std::size_t i = 0; i < sent.size() && i < received.value().size(); ++i) {
        auto here = url::parse(sent[i]);
        auto there = url::parse(received.value()[i]);
        // An entry need not parse as a URL at all; what counts is that the sent and the received
        // form agree on it, and on the resulting address if they do parse.
        ASSERT_EQ(here.has_value(), there.has_value()) << sent[i];
        if (here) {
            EXPECT_EQ(here->href(), there->href()) << sent[i];
        }
    }
}

TEST(SingleInstance, TheLockIsReleasedWithTheFirstCopy)
{
    TempDir directory;
    {
        // The inner scope ends this copy's life, and with it the lock, before the next claim is
        // made.
        auto primary = claim_primary(directory.path());
        EXPECT_TRUE(fs::exists(primary.socket_path));
    }
    // The socket file of the copy that ended stays behind; the next copy replaces it.
    auto next = claim_primary(directory.path());
    EXPECT_TRUE(next.listener.valid());
}

TEST(SingleInstance, ASecondLaunchWithNobodyListeningGivesUp)
{
    TempDir directory;
    auto primary = claim_primary(directory.path());
    // Closes just the listening socket. The rest of the primary object lives on and keeps the
    // lock, so the next claim finds the role taken and nobody to talk to.
    primary.listener.reset();
    // A patience of 200 ms lets the claim give up quickly instead of running out its default.
    auto role = claim_instance(directory.path(), "com.kilu.test", {}, std::chrono::milliseconds(200));
    ASSERT_TRUE(role.is_error());
    EXPECT_EQ(role.error().message, "Kilu Rezurod is already running but does not answer.");
}

TEST(SingleInstance, UnreadableMessagesAreRefusedAndTheListenerStaysOpen)
{
    TempDir directory;
    AsyncRuntime runtime;
    auto primary = claim_primary(directory.path());

    // In turn: valid JSON that is not an array, an array whose members are not strings, text that
    // is not JSON, and a good array whose line is never ended.
    for (std::string const message : { "{\"not\": \"an array\"}\n", "[1, 2]\n", "not json\n", "[\"no newline\"]" }) {
        auto peer = connect_to(primary);
        // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that
        // would kill the test process. The shutdown after it marks the end of the stream, so the
        // reader of the unterminated message stops there instead of waiting for a newline.
        ASSERT_EQ(::send(peer.get(), message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
        ::shutdown(peer.get(), SHUT_WR);
        auto received = accept_when_ready(primary, runtime);
        EXPECT_TRUE(received.is_error()) << message;
    }

    // A proper launch on the same listener after the four refusals shows that a bad message costs
    // only its own connection.
    auto second = std::async(std::launch::async, [&] { return claim_instance(directory.path(), "com.kilu.test", { "after" }); });
    auto received = accept_when_ready(primary, runtime);
    ASSERT_FALSE(received.is_error());
    EXPECT_EQ(received.value(), std::vector<std::string> { "after" });
    EXPECT_FALSE(second.get().is_error());
}

TEST(SingleInstance, TheFolderMustBePrivate)
{
    TempDir directory;
    auto runtime = directory.path() / "runtime";
    // The mode given by create_directory is narrowed by the umask, so chmod sets the exact 0700
    // that this case depends on.
    fs::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    // After the setenv below, this pointer is used only to tell set from unset; the text to put
    // back comes from the copy made on the next line.
    auto const* saved = std::getenv("XDG_RUNTIME_DIR");
    std::string saved_value = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    auto found = instance_directory();
    ASSERT_FALSE(found.is_error());
    EXPECT_EQ(found.value(), runtime);

    // A relative value is not a runtime folder; the private fallback is used instead.
    ::setenv("XDG_RUNTIME_DIR", "relative/run", 1);
    auto fallback = instance_directory();
    ASSERT_FALSE(fallback.is_error());
    struct stat info { };
    ASSERT_EQ(::stat(fallback.value().c_str(), &info), 0);
    // The mask drops the file type bits, leaving the nine permission bits to compare with
    // owner-only access.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    if (saved)
        ::setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(SingleInstance, AcceptingNeverWaitsForThePeerToSpeak)
{
    TempDir directory;
    AsyncRuntime runtime;
    auto primary = claim_primary(directory.path());
    // Connected and silent: nothing is sent until accept_second_launch has returned on this same
    // thread, so an accept that read the message itself would be stuck until its patience ran out.
    auto peer = connect_to(primary);
    ASSERT_TRUE(wait_readable(primary.listener.get()));

    // The peer has sent nothing yet and only speaks once the accepting side has returned; a
    // patience far longer than the test keeps the outcome from turning on how long that takes.
    auto received = std::make_shared<std::promise<Result<std::vector<std::string>>>>();
    auto accepted = accept_second_launch(
        primary.listener, runtime, [received](auto arguments) { received->set_value(std::move(arguments)); }, std::chrono::minutes(5));
    ASSERT_FALSE(accepted.is_error()) << accepted.error().message;

    std::string const message = "[\"late\"]\n";
    ASSERT_EQ(::send(peer.get(), message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
    auto answer = received->get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto arguments = answer.get();
    ASSERT_FALSE(arguments.is_error()) << arguments.error().message;
    EXPECT_EQ(arguments.value(), std::vector<std::string> { "late" });
    // The arguments reach the callback independently of the reply, so the reply may not have
    // arrived yet and is waited for.
    ASSERT_TRUE(wait_readable(peer.get()));
    // Holds exactly the three bytes of "ok\n" with no terminator, which is why the string below is
    // built with an explicit length.
    char reply[3] {};
    EXPECT_EQ(::recv(peer.get(), reply, sizeof(reply), 0), 3);
    EXPECT_EQ(std::string(reply, 3), "ok\n");
}

TEST(SingleInstance, APeerThatIsSlowToSpeakIsDroppedAtOneOverallDeadline)
{
    TempDir directory;
    AsyncRuntime runtime;
    auto primary = claim_primary(directory.path());

    // A peer that says nothing, and one that sends a byte at a time without ever ending its
    // line: each byte arrives well within any one wait, so only a deadline for the whole
    // message ends the read. The peer gives up on its own only long after any deadline worth
    // the name.
    for (bool trickles : { false, true }) {
        auto peer = connect_to(primary);
        std::atomic<bool> answered { false };
        std::atomic<bool> peer_gave_up { false };
        std::thread speaker([&] {
            // A thousand rounds of 20 ms come to at least 20 seconds, far beyond the 300 ms
            // deadline and well inside the 60 second wait below. A read that ends only when the
            // peer leaves therefore still answers, and is caught by the flag.
            for (int sent = 0; !answered; ++sent) {
                if (sent == 1000) {
                    // Set before the socket closes, so the flag is already true when the hang-up
                    // wakes a waiting read.
                    peer_gave_up = true;
                    peer.reset();
                    return;
                }
                if (trickles)
                    ::send(peer.get(), "[", 1, MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        ASSERT_TRUE(wait_readable(primary.listener.get()));
        auto received = std::make_shared<std::promise<Result<std::vector<std::string>>>>();
        auto accepted = accept_second_launch(
            primary.listener, runtime, [received](auto arguments) { received->set_value(std::move(arguments)); },
            std::chrono::milliseconds(300));
        auto answer = received->get_future();
        bool ready = answer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        // Sampled as soon as the answer is in, before the speaker is told to stop, to record which
        // side ended first.
        bool gave_up_first = peer_gave_up;
        answered = true;
        // Joined ahead of the assertions below: ASSERT returns from the test, and destroying a
        // thread that is still joinable terminates the process.
        speaker.join();

        ASSERT_FALSE(accepted.is_error()) << accepted.error().message;
        ASSERT_TRUE(ready);
        EXPECT_FALSE(gave_up_first) << "the read waited for the peer to go away (trickles: " << trickles << ")";
        EXPECT_TRUE(answer.get().is_error());
    }
}

TEST(SingleInstance, TheFallbackFolderMustBeOursAndPrivate)
{
    TempDir temporary;
    // For user id 1000 this is "kilu-1000" inside the temporary folder, the name the fallback is
    // expected to pick.
    auto folder = temporary.path() / ("kilu-" + std::to_string(::getuid()));
    auto refusal = folder.string()
        + " cannot hold the single-instance lock: it must be a folder of this user's own that no one else can open. Remove it, or set "
          "XDG_RUNTIME_DIR.";

    struct Case {
        char const* what;
        std::function<void()> prepare;
    };
    std::vector<Case> cases = {
        { "open to everyone", [&] { fs::create_directory(folder), ::chmod(folder.c_str(), 0777); } },
        { "readable by the group", [&] { fs::create_directory(folder), ::chmod(folder.c_str(), 0750); } },
        { "a link to a private folder",
            [&] {
                // The target is a folder that would pass on its own, so the refusal can only come
                // from the link itself.
                fs::create_directory(temporary.path() / "elsewhere");
                ::chmod((temporary.path() / "elsewhere").c_str(), 0700);
                fs::create_directory_symlink(temporary.path() / "elsewhere", folder);
            } },
        { "a file", [&] { std::ofstream(folder) << ""; } },
    };
    // Handing a folder to another user takes privilege, which the tests have when run as root.
    if (::geteuid() == 0)
        cases.push_back({ "someone else's", [&] {
                             // The mode is already 0700 here, which leaves the owner as the one
                             // reason to refuse.
                             fs::create_directory(folder);
                             ::chmod(folder.c_str(), 0700);
                             ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
                         } });
    for (auto const& test : cases) {
        // remove_all deletes a link and not what it points to, so the link's target needs its own
        // removal before the next case.
        fs::remove_all(folder);
        fs::remove_all(temporary.path() / "elsewhere");
        test.prepare();
        // With XDG_RUNTIME_DIR unset the fallback is used, and TMPDIR places it inside this test's
        // own folder.
        with_environment(nullptr, temporary.path().c_str(), [&] {
            auto found = instance_directory();
            ASSERT_TRUE(found.is_error()) << test.what;
            EXPECT_EQ(found.error().message, refusal) << test.what;
        });
    }

    // Nothing there: the folder is made, private.
    fs::remove_all(folder);
    with_environment(nullptr, temporary.path().c_str(), [&] {
        auto found = instance_directory();
        ASSERT_FALSE(found.is_error()) << found.error().message;
        EXPECT_EQ(found.value(), folder);
    });
    struct stat info { };
    // lstat does not follow links, so a link to a folder would fail the check that follows.
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

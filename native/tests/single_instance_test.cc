#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

using namespace kilu;
using namespace kilu::platform;
namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/kilu-instance-XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(m_path); }
    fs::path const& path() const { return m_path; }

private:
    fs::path m_path;
};

PrimaryInstance claim_primary(fs::path const& directory)
{
    auto role = claim_instance(directory, "com.kilu.test", {});
    EXPECT_FALSE(role.is_error()) << (role.is_error() ? role.error().message : "");
    EXPECT_TRUE(std::holds_alternative<PrimaryInstance>(role.value()));
    return std::move(std::get<PrimaryInstance>(role.value()));
}

// Waits for a second launch the way the event loop does, then accepts it.
Result<std::vector<std::string>> accept_when_ready(PrimaryInstance const& primary)
{
    pollfd ready { primary.listener.get(), POLLIN, 0 };
    if (::poll(&ready, 1, 10000) != 1)
        return Error::from("<nobody connected>");
    return accept_second_launch(primary.listener);
}

}

TEST(SingleInstance, ASecondLaunchHandsItsArgumentsToTheFirst)
{
    TempDir directory;
    auto primary = claim_primary(directory.path());

    std::vector<std::string> const arguments
        = { "kilu-client://auth?attempt=abc_123", "https://clients.kilu.test/join?code=x y", "ünïcode" };
    auto second = std::async(std::launch::async, [&] { return claim_instance(directory.path(), "com.kilu.test", arguments); });

    auto received = accept_when_ready(primary);
    ASSERT_FALSE(received.is_error()) << received.error().message;
    EXPECT_EQ(received.value(), arguments);

    auto role = second.get();
    ASSERT_FALSE(role.is_error()) << role.error().message;
    EXPECT_TRUE(std::holds_alternative<ForwardedToPrimary>(role.value()));
}

TEST(SingleInstance, TheLockIsReleasedWithTheFirstCopy)
{
    TempDir directory;
    {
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
    primary.listener.reset();
    auto role = claim_instance(directory.path(), "com.kilu.test", {}, std::chrono::milliseconds(200));
    ASSERT_TRUE(role.is_error());
    EXPECT_EQ(role.error().message, "Kilu Rezurod is already running but does not answer.");
}

TEST(SingleInstance, UnreadableMessagesAreRefusedAndTheListenerStaysOpen)
{
    TempDir directory;
    auto primary = claim_primary(directory.path());

    for (std::string const message : { "{\"not\": \"an array\"}\n", "[1, 2]\n", "not json\n", "[\"no newline\"]" }) {
        Fd peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, primary.socket_path.c_str(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(::connect(peer.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(::send(peer.get(), message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
        ::shutdown(peer.get(), SHUT_WR);
        auto received = accept_when_ready(primary);
        EXPECT_TRUE(received.is_error()) << message;
    }

    auto second = std::async(std::launch::async, [&] { return claim_instance(directory.path(), "com.kilu.test", { "after" }); });
    auto received = accept_when_ready(primary);
    ASSERT_FALSE(received.is_error());
    EXPECT_EQ(received.value(), std::vector<std::string> { "after" });
    EXPECT_FALSE(second.get().is_error());
}

TEST(SingleInstance, TheFolderMustBePrivate)
{
    TempDir directory;
    auto runtime = directory.path() / "runtime";
    fs::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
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
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    if (saved)
        ::setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

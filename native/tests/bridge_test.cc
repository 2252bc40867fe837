/*
 * Drives commands through shell::handle_command and compares the recorded answer with the expected
 * text, then tests the steps around that path by direct calls. invoke builds a new shell for every
 * call, so no case sees state left by another. A command's arguments are checked for type before
 * its body looks at the calling window, and the first table pins that order by the error each row
 * gives. Permission sets are built both from the shell's own configuration and from small made-up
 * lists.
 */
#include "links/pending_link.h"
#include "original_save/save_registry.h"
#include "platform/arguments.h"
#include "platform/permissions.h"
#include "platform/services.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "test_shell.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kilu;
using platform::Json;

namespace {

// The answer is empty when the command was not handled, so look at `handled` before reading it.
struct Invoked {
    bool handled;
    std::optional<platform::Answer> answer;
};

// Runs one command as if `window` had sent it. The pending link and the save registry are managed
// before the dispatch, so that a command body can find them. The responder is shared with the
// invocation, which lets the test read the answer after the command has finished with it.
Invoked invoke(std::string const& command, Json arguments, std::string const& window = "main")
{
    test_support::TestShell shell;
    shell.mutable_state().manage(std::make_shared<links::PendingLink>());
    shell.mutable_state().manage(std::make_shared<original_save::OriginalSaves>());
    auto responder = std::make_shared<test_support::RecordingResponder>();
    platform::Invocation invocation { command, std::move(arguments), window, responder };
    bool handled = shell::handle_command(shell, invocation);
    // A command that is not taken must leave the responder untouched, so that whoever handles it
    // next can still give the one answer.
    if (!handled) {
        EXPECT_EQ(responder->count(), 0) << command << " answered although it was not handled";
        return { false, std::nullopt };
    }
    // Being handled only means the command was taken; the answer may still be on its way from
    // another thread.
    auto answer = responder->wait();
    // Shutting down first lets queued work finish, so a late second answer is already counted when
    // the next check asks for exactly one.
    shell.runtime().shut_down();
    EXPECT_EQ(responder->count(), 1) << command << " must be answered exactly once";
    return { true, std::move(answer) };
}

}

TEST(CommandBridge, ArgumentsAreTakenInOrderAndCheckedForType)
{
    // One call and the exact message it must fail with; this table has no successful calls.
    struct Case {
        char const* command;
        char const* arguments;
        char const* window;
        std::string expected_error;
    };
    std::string const byte_error = "Command write_original_save needs the argument bytes as an array of integers from 0 to 255.";
    std::string const length_error = "Command begin_original_save needs the argument byteLength as an unsigned 64-bit integer.";
    Case const cases[] = {
        // Missing members and wrong JSON types name the command and the argument.
        { "client_store_read", R"({})", "main", "Command client_store_read needs the argument key as a string." },
        { "client_store_read", R"({"key": 5})", "main", "Command client_store_read needs the argument key as a string." },
        { "client_store_read", R"({"key": null})", "main", "Command client_store_read needs the argument key as a string." },
        { "client_store_read", R"({"Key": "kilu.client.session"})", "main",
            "Command client_store_read needs the argument key as a string." },
        { "client_store_write", R"({"key": "kilu.client.session"})", "main",
            "Command client_store_write needs the argument value as a string." },
        { "client_store_write", R"({"value": "v", "key": ["kilu.client.session"]})", "main",
            "Command client_store_write needs the argument key as a string." },
        { "client_open_url", R"({"url": {"href": "https://example.com"}})", "main",
            "Command client_open_url needs the argument url as a string." },
        { "begin_original_save", R"({"name": "a.pdf", "sha256": "00", "byteLength": "12"})", "main", length_error },
        { "begin_original_save", R"({"name": "a.pdf", "sha256": "00", "byteLength": -1})", "main", length_error },
        { "begin_original_save", R"({"name": "a.pdf", "sha256": "00", "byteLength": 1.5})", "main", length_error },
        { "begin_original_save", R"({"name": "a.pdf", "sha256": "00", "byteLength": 18446744073709551616})", "main", length_error },
        { "begin_original_save", R"({"sha256": "00", "byteLength": 12})", "main",
            "Command begin_original_save needs the argument name as a string." },
        { "write_original_save", R"({"sessionId": "s", "bytes": [0, 256]})", "main", byte_error },
        { "write_original_save", R"({"sessionId": "s", "bytes": [-1]})", "main", byte_error },
        { "write_original_save", R"({"sessionId": "s", "bytes": [1.5]})", "main", byte_error },
        { "write_original_save", R"({"sessionId": "s", "bytes": ["1"]})", "main", byte_error },
        { "write_original_save", R"({"sessionId": "s", "bytes": "AAEC"})", "main", byte_error },
        { "write_original_save", R"({"bytes": [1]})", "main", "Command write_original_save needs the argument sessionId as a string." },
        { "finish_original_save", R"({"sessionId": 7})", "main", "Command finish_original_save needs the argument sessionId as a string." },
        // Arguments are taken before the body's caller check runs.
        { "client_store_read", R"({})", "settings", "Command client_store_read needs the argument key as a string." },
        // Well-formed calls reach the body: its caller check first, then its work.
        { "client_store_read", R"({"key": "kilu.client.session"})", "settings", platform::main_window_required },
        { "client_pending_link", R"({})", "settings", platform::main_window_required },
        { "abort_original_save", R"({"sessionId": "s"})", "settings", shell::original_window_required },
        { "write_original_save", R"({"sessionId": "s", "bytes": [0, 128, 255]})", "settings", shell::original_window_required },
        { "client_store_write", R"({"key": "kilu.session", "value": ""})", "main", "Invalid client storage key." },
        { "client_store_remove", R"({"key": "kilu.client.\u0085"})", "main", "Invalid client storage key." },
        { "begin_original_save", R"({"name": "a.pdf", "sha256": "00", "byteLength": 18446744073709551615})", "main",
            "Original length or SHA-256 is invalid." },
        { "write_original_save", R"({"sessionId": "s", "bytes": []})", "main", "Original save session is no longer available." },
    };

    for (auto const& test : cases) {
        auto result = invoke(test.command, Json::parse(test.arguments), test.window);
        // These three stop the whole test on failure, because the comparison below reads the
        // optional and its error. A wrong message alone only marks its row, and the remaining rows
        // still run.
        ASSERT_TRUE(result.handled) << test.command;
        ASSERT_TRUE(result.answer.has_value());
        ASSERT_TRUE(result.answer->is_error()) << test.command << " " << test.arguments;
        EXPECT_EQ(result.answer->error().message, test.expected_error) << test.command << " " << test.arguments << " from " << test.window;
    }
}

TEST(CommandBridge, OnlyExactCommandNamesAreHandled)
{
    // Near misses of real names: other letter case, a trailing space, hyphens for underscores, and
    // a real name with one letter added. window.close is a command the main window may use, yet it
    // is not one that handle_command takes.
    for (auto const* name : { "Client_Store_Read", "CLIENT_PENDING_LINK", "client_store_read ", "client-store-read", "", "window.close",
             "begin_original_saves" }) {
        EXPECT_FALSE(invoke(name, Json::object()).handled) << name;
    }
    // Empty arguments are enough here: a command that lacks a needed argument answers with an
    // error, and that still counts as handled. invoke also checks that each of them answers
    // exactly once.
    for (auto const& command : shell::own_commands())
        EXPECT_TRUE(invoke(command.name, Json::object()).handled) << command.name;
}

TEST(CommandBridge, AnswersAreEncodedAsJson)
{
    EXPECT_EQ(shell::encode_answer(std::optional<std::string>("/auth/return?attempt=a1")).dump(), R"("/auth/return?attempt=a1")");
    // An absent string becomes null while an empty one stays "", so the receiver can tell the two
    // apart. A command without a result also answers null, just like the absent string.
    EXPECT_EQ(shell::encode_answer(std::optional<std::string>()).dump(), "null");
    EXPECT_EQ(shell::encode_answer(std::optional<std::string>("")).dump(), R"("")");
    EXPECT_EQ(shell::encode_answer(true).dump(), "true");
    EXPECT_EQ(shell::encode_answer(false).dump(), "false");
    EXPECT_EQ(shell::encode_empty_answer().dump(), "null");
}

TEST(CommandBridge, RequestArgumentsComeFromTheBodyOrTheQuery)
{
    // Converting each char to an unsigned byte keeps values above 127: \xff arrives as 255 even
    // where char is signed. A literal passed directly ends at its first zero byte, so the test
    // bytes contain none.
    auto bytes_of = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    std::string const plain = "kilu-ipc://localhost/write_original_save";
    std::string const not_object = "Command write_original_save received arguments that are not a JSON object.";
    std::string const not_arguments = "Command write_original_save received a query that is not its arguments.";
    struct Case {
        std::string address;
        std::string body;
        std::string expected_error;
    };
    // Decoded, %5B%5D is [] and %7B%7D is {}. A body that does not parse and one that parses to
    // something other than an object give the same message. An empty `arguments=` is the right
    // query with bad content, whereas a bare "?" already selects the query form and then lacks its
    // arguments. In the last row the bytes stand in the query as [1] and again in the body.
    Case const refused[] = {
        { plain, "[]", not_object },
        { plain, "{", not_object },
        { plain, "\"text\"", not_object },
        { plain + "?arguments=%5B%5D", "", not_object },
        { plain + "?arguments=", "", not_object },
        { plain + "?other=%7B%7D", "", not_arguments },
        { plain + "?arguments=%7B%7D&arguments=%7B%7D", "", not_arguments },
        { plain + "?", "", not_arguments },
        { plain + "?arguments=%7B%22bytes%22%3A%5B1%5D%7D", "x", "Command write_original_save received its bytes twice." },
    };
    for (auto const& test : refused) {
        auto arguments = platform::request_arguments("write_original_save", test.address, bytes_of(test.body));
        ASSERT_TRUE(arguments.is_error()) << test.address << " " << test.body;
        EXPECT_EQ(arguments.error().message, test.expected_error) << test.address << " " << test.body;
    }

    // With neither query nor body the arguments are an empty object rather than an error, so a
    // command that takes none can be sent bare. Compare the empty `arguments=` above, which is
    // refused.
    auto empty = platform::request_arguments("client_pending_link", "kilu-ipc://localhost/client_pending_link", {});
    ASSERT_FALSE(empty.is_error());
    EXPECT_EQ(empty.value(), Json::object());

    auto body = platform::request_arguments("client_store_read", "kilu-ipc://localhost/client_store_read", bytes_of(R"({"key":"k"})"));
    ASSERT_FALSE(body.is_error());
    EXPECT_EQ(body.value(), Json({ { "key", "k" } }));

    // The body of the query form is never read as JSON: it arrives whole as the binary "bytes".
    auto query = platform::request_arguments("write_original_save",
        "http://kilu-ipc.localhost/write_original_save?arguments=%7B%22sessionId%22%3A%22s%22%7D", bytes_of("{\x01\xff"));
    // The other address form, with the name in the host instead of the scheme, is accepted too.
    // The body starts with a brace on purpose: reading it as JSON would fail.
    ASSERT_FALSE(query.is_error()) << query.error().message;
    EXPECT_EQ(query.value()["sessionId"], "s");
    ASSERT_TRUE(query.value()["bytes"].is_binary());
    std::vector<std::uint8_t> const& received = query.value()["bytes"].get_binary();
    EXPECT_EQ(received, std::vector<std::uint8_t>({ '{', 0x01, 0xff }));
}

// The expected list is written out in full, so granting or dropping a command must be matched by a
// change here.
TEST(PermissionSet, MainWindowIsGrantedExactlyTheTwentyTwoCommands)
{
    auto config = shell::app_config();
    auto commands = config.own_commands;
    // The service commands have to be added before the set is created, because a grant naming a
    // permission that no listed command has is refused. A command must not stand in both lists
    // either, since duplicates are refused as well.
    for (auto const& service : platform::shell_service_commands())
        commands.push_back(service);
    auto set = platform::PermissionSet::create(commands, config.grants);
    ASSERT_FALSE(set.is_error()) << set.error().message;

    std::vector<std::string> expected = {
        "abort_original_save",
        "begin_original_save",
        "client_open_url",
        "client_pending_link",
        "client_store_read",
        "client_store_remove",
        "client_store_write",
        "event.listen",
        "event.unlisten",
        "finish_original_save",
        "process.restart",
        "resource.close",
        "updater.check",
        "updater.download",
        "updater.install",
        "window.close",
        "window.is_fullscreen",
        "window.minimize",
        "window.set_fullscreen",
        "window.start_dragging",
        "window.toggle_maximize",
        "write_original_save",
    };
    // The comparison is by position, so admitted_commands must return its names sorted. Sorting
    // here keeps the test independent of the order in which the list is typed.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(set.value().admitted_commands("main"), expected);
    EXPECT_EQ(expected.size(), 22u);

    // Each name is close to a granted one or shares its prefix; process.restart is granted, for
    // example, but process.exit is not. The last two show that letter case and a trailing newline
    // count.
    for (auto const* refused : { "window.hide", "process.exit", "updater.download_and_install", "window.show", "window.inner_size",
             "Client_Store_Read", "client_store_read\n" })
        EXPECT_FALSE(set.value().admits("main", refused)) << refused;
    // For this window the result is an empty list, not an error.
    EXPECT_TRUE(set.value().admitted_commands("settings").empty());
    EXPECT_FALSE(set.value().admits("settings", "client_store_read"));
}

TEST(PermissionSet, DenyWinsAndUnknownPermissionsAreRefused)
{
    // Each entry gives the command, then the permission that allows it and the one that denies it.
    std::vector<platform::CommandPermission> commands = {
        { "client_store_read", "allow-client-store-read", "deny-client-store-read" },
        { "client_store_write", "allow-client-store-write", "deny-client-store-write" },
    };
    // Writing is both allowed and denied and ends up refused; the denial leaves reading untouched.
    auto set = platform::PermissionSet::create(
        commands, { { "main", { "allow-client-store-read", "allow-client-store-write", "deny-client-store-write" } } });
    ASSERT_FALSE(set.is_error());
    EXPECT_TRUE(set.value().admits("main", "client_store_read"));
    EXPECT_FALSE(set.value().admits("main", "client_store_write"));

    // One misspelt permission fails the whole set, so the mistake shows at creation instead of as
    // a command that is silently missing.
    auto unknown = platform::PermissionSet::create(commands, { { "main", { "allow-client-store-raed" } } });
    ASSERT_TRUE(unknown.is_error());
    EXPECT_EQ(unknown.error().message, "Unknown permission allow-client-store-raed granted to window main.");

    // The same command listed twice is refused even though nothing is granted.
    auto twice = platform::PermissionSet::create({ commands[0], commands[0] }, {});
    EXPECT_TRUE(twice.is_error());
}

TEST(WindowDestroyed, RecoveryMessagesAreSentOnlyWhenThereAreAny)
{
    test_support::TestShell shell;
    auto saves = std::make_shared<original_save::OriginalSaves>();
    // The test keeps its own pointer to the managed object so that it can poison the registry
    // below.
    shell.mutable_state().manage(saves);
    shell::on_window_closing(shell);
    EXPECT_TRUE(shell.emitted.empty());

    // A poisoned registry is left alone: the journal finds the leftovers at the next start.
    {
        // The block ends the guard's life before the next call, which must not meet a lock this
        // test still holds.
        auto guard = saves->registry->lock();
        ASSERT_TRUE(guard.has_value());
        guard->poison();
    }
    shell::on_window_closing(shell);
    EXPECT_TRUE(shell.emitted.empty());
}

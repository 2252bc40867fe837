/*
 * Answers the page's own commands from one table that holds each command's name, permission pair
 * and way of running. The permission lists and the dispatcher both read that table, so grants and
 * handlers share the same names. A call takes two steps: an extractor reads the arguments on the
 * calling thread and builds a body, then the body runs at once or as a spawned task and answers
 * through the invocation's responder. When extraction fails, that error is the answer and no body
 * runs.
 */
#include "shell/commands.h"

#include "links/external_url.h"
#include "links/links.h"
#include "links/pending_link.h"
#include "original_save/commands.h"
#include "original_save/save_registry.h"
#include "platform/arguments.h"
#include "store/vault.h"

#include <functional>

namespace kilu::shell {

using platform::Answer;
using platform::Json;
using platform::string_argument;
using platform::take_bytes_argument;
using platform::u64_argument;

std::vector<OwnCommand> const& own_commands()
{
    // command_entries() keeps pointers to these rows, so the table must stay unchanged once built.
    // A row added here also needs an add() call there; without it handle_command returns false for
    // the name, although the main window is granted its permission.
    static std::vector<OwnCommand> const commands = {
        { "abort_original_save", "allow-abort-original-save", "deny-abort-original-save", Runs::AtOnce },
        { "begin_original_save", "allow-begin-original-save", "deny-begin-original-save", Runs::AsyncTask },
        { "client_open_url", "allow-client-open-url", "deny-client-open-url", Runs::AsyncTask },
        { "client_pending_link", "allow-client-pending-link", "deny-client-pending-link", Runs::AtOnce },
        { "client_store_read", "allow-client-store-read", "deny-client-store-read", Runs::AsyncTask },
        { "client_store_remove", "allow-client-store-remove", "deny-client-store-remove", Runs::AsyncTask },
        { "client_store_write", "allow-client-store-write", "deny-client-store-write", Runs::AsyncTask },
        { "finish_original_save", "allow-finish-original-save", "deny-finish-original-save", Runs::AtOnce },
        { "write_original_save", "allow-write-original-save", "deny-write-original-save", Runs::AtOnce },
    };
    return commands;
}

std::vector<platform::CommandPermission> own_command_permissions()
{
    std::vector<platform::CommandPermission> permissions;
    for (auto const& command : own_commands())
        permissions.push_back({ command.name, command.allow_permission, command.deny_permission });
    return permissions;
}

std::vector<std::string> main_window_permissions()
{
    std::vector<std::string> permissions;
    // Each row's allow permission is granted to the main window, so a new command needs no change
    // here.
    for (auto const& command : own_commands())
        permissions.emplace_back(command.allow_permission);
    // These permissions match no row of the table, so no extractor here stands behind them.
    for (auto const* permission : {
             "event:allow-listen",
             "event:allow-unlisten",
             "resource:allow-close",
             "updater:allow-check",
             "updater:allow-download",
             "updater:allow-install",
             "process:allow-restart",
             "window:allow-close",
             "window:allow-is-fullscreen",
             "window:allow-minimize",
             "window:allow-set-fullscreen",
             "window:allow-start-dragging",
             "window:allow-toggle-maximize",
         })
        permissions.emplace_back(permission);
    return permissions;
}

// A missing value becomes JSON null while an empty string stays "", so a read can tell an absent
// key from an empty value.
Json encode_answer(std::optional<std::string> const& value)
{
    if (!value)
        return nullptr;
    return *value;
}

// A string literal would pick this overload and be answered as true, because pointer to bool is a
// standard conversion and beats the one to std::optional. Pass text as a std::string or a
// std::optional of one.
Json encode_answer(bool value)
{
    return value;
}

Json encode_empty_answer()
{
    return nullptr;
}

// Write, finish and abort call this before they read an argument, so without the state they fail
// with this message and not with an argument error.
static Result<void> saves_state(platform::Shell& shell, std::string const& command)
{
    if (!shell.state().find<original_save::OriginalSaves>())
        return Error::from("Command " + command + " needs the original saves state.");
    return {};
}

namespace {

// A body answers through the responder it is handed, at once or later from another thread.
using Body = std::function<void(std::shared_ptr<platform::Responder> const&)>;

// The three store commands: the caller check, then the store body, which answers from the
// blocking worker that runs the transaction. A read answers the value or null; a write or
// remove answers null once the change is durable.
Body store_command(platform::Shell& shell, std::string window_label, std::string key, vault::Operation operation)
{
    // The body may run after handle_command has returned, so it owns its label, key and operation.
    // The shell is held by reference and must outlive the body.
    return [&shell, window_label = std::move(window_label), key = std::move(key), operation = std::move(operation)](
               std::shared_ptr<platform::Responder> const& responder) {
        // The check sits in the body, after extraction: a call from another window with a bad key
        // is answered with the argument error, not with this refusal.
        if (auto caller = platform::require_main_window(window_label); caller.is_error())
            return responder->respond(caller.release_error());
        // The callback holds its own share of the responder, which keeps it alive until the worker
        // answers.
        vault::store(shell, key, operation, [responder](Result<std::optional<std::string>> value) {
            if (value.is_error())
                return responder->respond(value.release_error());
            responder->respond(encode_answer(value.value()));
        });
    };
}

// Extracts the arguments of one command in order and answers the body to run, or the first
// extraction failure. An extractor may move a large argument out of the invocation.
using Extractor
    = std::function<Result<Body>(platform::Shell&, std::string const& window_label, std::string const& command, Json& arguments)>;

// Most bodies compute their answer and return it.
Body answering(std::function<Answer()> body)
{
    // A TRY inside such a body returns from the body, so its error becomes the answer and reaches
    // the responder the same way as a value.
    return [body = std::move(body)](std::shared_ptr<platform::Responder> const& responder) { responder->respond(body()); };
}

// Joins a table row, which it only points to, with the extractor for that command.
struct Entry {
    OwnCommand const* command;
    Extractor extract;
};

}

static std::vector<Entry> const& command_entries()
{
    static std::vector<Entry> const entries = [] {
        std::vector<Entry> list;
        // Finds the row by name, so the order of the add() calls need not follow the table. A name
        // that matches no row adds nothing and raises no error.
        auto add = [&](char const* name, Extractor extract) {
            for (auto const& command : own_commands()) {
                if (std::string_view(command.name) == name)
                    list.push_back({ &command, std::move(extract) });
            }
        };

        add("client_store_read",
            [](platform::Shell& shell, auto const& window, auto const& command, auto const& arguments) -> Result<Body> {
                auto key = TRY(string_argument(command, arguments, "key"));
                return store_command(shell, window, key, vault::read_operation(key));
            });
        add("client_store_write",
            [](platform::Shell& shell, auto const& window, auto const& command, auto const& arguments) -> Result<Body> {
                // TRY stops at the first failure: if neither key nor value can be read, the answer
                // is the error for key.
                auto key = TRY(string_argument(command, arguments, "key"));
                auto value = TRY(string_argument(command, arguments, "value"));
                return store_command(shell, window, key, vault::write_operation(key, value));
            });
        add("client_store_remove",
            [](platform::Shell& shell, auto const& window, auto const& command, auto const& arguments) -> Result<Body> {
                auto key = TRY(string_argument(command, arguments, "key"));
                return store_command(shell, window, key, vault::remove_operation(key));
            });
        add("client_open_url", [](platform::Shell& shell, auto const& window, auto const& command, auto const& arguments) -> Result<Body> {
            auto url = TRY(string_argument(command, arguments, "url"));
            return Body([&shell, window, url](std::shared_ptr<platform::Responder> const& responder) {
                external_url::open(shell, window, url, [responder](Result<bool> opened) {
                    if (opened.is_error())
                        return responder->respond(opened.release_error());
                    responder->respond(encode_answer(opened.value()));
                });
            });
        });
        add("client_pending_link", [](platform::Shell& shell, auto const& window, auto const&, auto const&) -> Result<Body> {
            // Only the presence of the state is tested here; the body goes through the shell again
            // to take the link.
            auto pending = shell.state().find<links::PendingLink>();
            if (!pending)
                return Error::from("Command client_pending_link needs the pending link state.");
            return answering([&shell, window]() -> Answer { return encode_answer(TRY(links::take_pending(shell, window))); });
        });
        add("begin_original_save",
            [](platform::Shell& shell, auto const& window, auto const& command, auto const& arguments) -> Result<Body> {
                auto name = TRY(string_argument(command, arguments, "name"));
                auto sha256 = TRY(string_argument(command, arguments, "sha256"));
                auto length = TRY(u64_argument(command, arguments, "byteLength"));
                return Body([&shell, window, name, sha256, length](std::shared_ptr<platform::Responder> const& responder) {
                    // An empty optional is a successful outcome and is answered as null, apart
                    // from the error path.
                    original_save::begin(shell, window, name, sha256, length, [responder](Result<std::optional<std::string>> begun) {
                        if (begun.is_error())
                            return responder->respond(begun.release_error());
                        responder->respond(encode_answer(begun.value()));
                    });
                });
            });
        // The arguments are not const here, unlike in the other extractors, so that the bytes can
        // be moved out of them.
        add("write_original_save", [](platform::Shell& shell, auto const& window, auto const& command, auto& arguments) -> Result<Body> {
            TRY(saves_state(shell, command));
            auto id = TRY(string_argument(command, arguments, "sessionId"));
            auto bytes = TRY(take_bytes_argument(command, arguments, "bytes"));
            // The chunk's buffer moves on to the save's digest thread without another copy.
            return answering([&shell, window, id, bytes = std::move(bytes)]() mutable -> Answer {
                // Moving from the capture needs a mutable lambda and leaves the body fit for one
                // run only; a second would pass on a moved-from buffer.
                TRY(original_save::write(shell, window, id, std::move(bytes)));
                return encode_empty_answer();
            });
        });
        add("finish_original_save",
            [](platform::Shell& shell, auto const& window, auto const& command, auto const& arguments) -> Result<Body> {
                TRY(saves_state(shell, command));
                auto id = TRY(string_argument(command, arguments, "sessionId"));
                return answering([&shell, window, id]() -> Answer {
                    return encode_answer(std::optional(TRY(original_save::finish(shell, window, id))));
                });
            });
        add("abort_original_save",
            [](platform::Shell& shell, auto const& window, auto const& command, auto const& arguments) -> Result<Body> {
                TRY(saves_state(shell, command));
                auto id = TRY(string_argument(command, arguments, "sessionId"));
                return answering([&shell, window, id]() -> Answer {
                    TRY(original_save::abort(shell, window, id));
                    return encode_empty_answer();
                });
            });
        return list;
    }();
    return entries;
}

// The result tells whether the command is one of these, not whether it succeeded. On false the
// responder is untouched and the caller still has to answer; on true the answer has been given or
// is left to the body.
bool handle_command(platform::Shell& shell, platform::Invocation& invocation)
{
    Entry const* entry = nullptr;
    for (auto const& candidate : command_entries()) {
        if (invocation.command == candidate.command->name) {
            entry = &candidate;
            break;
        }
    }
    if (!entry)
        return false;

    // Extraction runs here even for AsyncTask commands, because it reads from the invocation,
    // which the spawned task does not keep.
    auto body = entry->extract(shell, invocation.window_label, invocation.command, invocation.arguments);
    if (body.is_error()) {
        invocation.responder->respond(body.release_error());
        return true;
    }

    // AtOnce bodies run before this function returns, so original_save::write is called for chunks
    // in the order their calls arrive here. Marked AsyncTask, two chunks of one save could lose
    // that order.
    if (entry->command->runs == Runs::AsyncTask) {
        // The task owns the body and a share of the responder, so it does not depend on the
        // invocation still existing.
        shell.runtime().spawn([run = body.release_value(), responder = invocation.responder] { run(responder); });
        return true;
    }
    body.value()(invocation.responder);
    return true;
}

}

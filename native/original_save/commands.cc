/*
 * Carries out the page's requests to save an original by passing them to one shared
 * `SaveRegistry`, with its mutex held for each step. `begin` reserves an id, asks for a
 * destination while the mutex is free, and then starts the save there. The page uses the id it
 * receives to send chunks through `write` and to end with `finish` or `abort`. Each command
 * accepts the main window only, and its label serves as the owner in the registry calls.
 */
#include "original_save/commands.h"

#include "original_save/save_registry.h"
#include "platform/main_thread.h"
#include "platform/main_window.h"

#include <memory>

namespace kilu::original_save {

namespace {

constexpr char const* recovery_event = "kilu:original-save-recovery";
constexpr char const* dialog_closed = "Original Save dialog closed unexpectedly.";
constexpr char const* dialog_failed = "Original Save dialog could not complete.";

using Outcome = Result<std::optional<std::string>>;

// Hands out a share of the registry, or null when the shell's state holds no saves, so callers
// must test the result before locking.
std::shared_ptr<Guarded<SaveRegistry>> registry_of(platform::Shell& shell)
{
    auto saves = shell.state().find<OriginalSaves>();
    return saves ? saves->registry : nullptr;
}

// Runs `work` on the registry with its mutex held, or answers that saving is unavailable.
template<typename Work>
auto with_registry(platform::Shell& shell, Work work) -> decltype(work(std::declval<SaveRegistry&>()))
{
    // Declared before the lock and therefore destroyed after it: this share keeps the mutex alive
    // until it has been released. A missing registry and a lock that fails end in the same
    // message.
    auto registry = registry_of(shell);
    auto locked = registry ? registry->lock() : std::nullopt;
    if (!locked)
        return Error::from(saving_unavailable);
    return work(**locked);
}

// Best effort: a missing registry, a failed lock or a message from the abort is dropped, because
// the caller already has its own answer for the page.
void abort_reservation(platform::Shell& shell, std::string const& owner, std::string const& id)
{
    auto registry = registry_of(shell);
    if (auto locked = registry ? registry->lock() : std::nullopt)
        static_cast<void>((*locked)->abort(owner, id));
}

// The destination dialog as the begin flow runs it on the main thread.
Outcome destination_for(platform::Shell& shell, std::string const& owner, std::string const& name)
{
    // The window can close between the request and the moment the main thread gets to it, so it is
    // looked up again before a dialog is shown.
    if (!shell.find_window(owner))
        return Error::from("The original's desktop window closed.");
    return choose_destination(shell, name);
}

// The rest of the begin flow, on the worker that waited for the dialog: starts the save at the
// chosen destination, or lets the reservation go. Whatever fails here, the reservation goes and
// the page gets an answer; nothing is thrown past this point.
Outcome after_dialog(platform::Shell& shell, std::string const& owner, std::string const& id, std::optional<Outcome> answered,
    std::string const& sha256, std::uint64_t byte_length)
{
    try {
        if (!answered) {
            abort_reservation(shell, owner, id);
            return Error::from(dialog_closed);
        }
        auto& chosen = *answered;
        if (chosen.is_error()) {
            abort_reservation(shell, owner, id);
            return chosen.release_error();
        }
        // Dismissing the dialog is a success without a value, which the page can tell apart from
        // an error.
        if (!chosen.value()) {
            abort_reservation(shell, owner, id);
            return std::optional<std::string> {};
        }
        TRY(with_registry(shell, [&](SaveRegistry& registry) { return registry.start(owner, id, *chosen.value(), sha256, byte_length); }));
        // The page first learns the id here, once `start` has succeeded, so an id it was given has
        // a destination.
        return std::optional<std::string> { id };
    } catch (...) {
        // Unwinding has already released any lock taken by `with_registry`, so locking the
        // registry again here does not wait on this same thread.
        abort_reservation(shell, owner, id);
        return Error::from(dialog_failed);
    }
}

}

Result<std::string> original_owner(std::string const& window_label)
{
    if (window_label != platform::main_window_label)
        return Error::from("Original saving requires the main desktop window.");
    return std::string(platform::main_window_label);
}

Result<std::optional<std::string>> choose_destination(platform::Shell& shell, std::string const& name)
{
    if (!shell.on_main_thread())
        return Error::from("Save dialog requires the desktop main thread.");
    auto answer = shell.run_save_dialog(platform::SaveDialog { dialog_title, name, dialog_message, true });
    // Tested first, since a dismissed dialog has no destination and would otherwise be reported as
    // an error.
    if (!answer.confirmed)
        return std::optional<std::string> {};
    if (!answer.uri)
        return Error::from("No save destination was chosen.");
    // Tested before the path, so that a confirmed remote location is answered with the request for
    // a local file and not with "No save destination was chosen."
    if (!answer.is_local_file)
        return Error::from("Choose a local file destination.");
    if (!answer.path)
        return Error::from("No save destination was chosen.");
    return std::optional<std::string> { *answer.path };
}

void begin(platform::Shell& shell, std::string const& window_label, std::string const& name, std::string const& sha256,
    std::uint64_t byte_length, std::function<void(Outcome)> done)
{
    // The request and the window are checked before anything is reserved, so a refusal here leaves
    // nothing to clean up.
    if (auto valid = validate_request(name, sha256, byte_length); valid.is_error())
        return done(valid.release_error());
    auto owner = original_owner(window_label);
    if (owner.is_error())
        return done(owner.release_error());
    // The mutex is held for this call alone. Keeping it during the dialog would block the other
    // commands until the user answered.
    auto id = with_registry(shell, [&](SaveRegistry& registry) { return registry.reserve(owner.value()); });
    if (id.is_error())
        return done(id.release_error());

    // A dialog that never answered (the loop was ending) reads as one that closed.
    platform::ask_main_thread(
        shell, [&shell, owner = owner.value(), name] { return destination_for(shell, owner, name); },
        [&shell, owner = owner.value(), id = id.value(), sha256, byte_length, done = std::move(done)](
            std::optional<Outcome> answered) { done(after_dialog(shell, owner, id, std::move(answered), sha256, byte_length)); });
}

Result<void> write(platform::Shell& shell, std::string const& window_label, std::string const& session_id, std::vector<std::uint8_t> chunk)
{
    auto owner = TRY(original_owner(window_label));
    // Moving the chunk is fine because the work runs at most once; when the registry is
    // unavailable, the bytes are dropped with the call.
    return with_registry(shell, [&](SaveRegistry& registry) { return registry.write(owner, session_id, std::move(chunk)); });
}

Result<std::string> finish(platform::Shell& shell, std::string const& window_label, std::string const& session_id)
{
    auto owner = TRY(original_owner(window_label));
    return with_registry(shell, [&](SaveRegistry& registry) { return registry.finish(owner, session_id); });
}

Result<void> abort(platform::Shell& shell, std::string const& window_label, std::string const& session_id)
{
    auto owner = TRY(original_owner(window_label));
    // The return type is spelled out because one branch returns an `Error` and the other an empty
    // value, from which none could be deduced.
    return with_registry(shell, [&](SaveRegistry& registry) -> Result<void> {
        // The registry's abort reports by exception to the usual form: a returned message means
        // failure, and an empty optional means success.
        if (auto message = registry.abort(owner, session_id))
            return Error::from(std::move(*message));
        return {};
    });
}

void abort_all_and_report(platform::Shell& shell)
{
    auto registry = registry_of(shell);
    auto locked = registry ? registry->lock() : std::nullopt;
    // No caller waits for an answer here, so an unavailable registry ends the call silently.
    if (!locked)
        return;
    // The messages are gathered in one list and sent as a single event; when every clean-up
    // succeeded the list is empty and the page hears nothing.
    auto messages = (*locked)->abort_all();
    if (!messages.empty())
        shell.emit(recovery_event, messages);
}

}

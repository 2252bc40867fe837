/*
 * Starts the desktop program: `main` hands over to `run`, which registers shared state, event
 * callbacks and the command handler before starting the application, then turns its result into
 * the process's exit code.
 */
#include "links/links.h"
#include "links/pending_link.h"
#include "original_save/save_registry.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "store/vault_lock.h"

#include <cstdio>

namespace kilu::shell {

int run(int argc, char** argv)
{
    platform::ApplicationBuilder builder;
    // State is registered before the application runs because handlers look it up by type:
    // `with_vault`, for one, fetches `VaultLock` from the shell.
    builder.single_instance([](platform::Shell& shell, std::vector<std::string> const&) { links::on_second_launch(shell); })
        .manage(std::make_shared<links::PendingLink>())
        .manage(std::make_shared<vault::VaultLock>())
        .manage(std::make_shared<original_save::OriginalSaves>())
        .setup(set_up)
        .on_window_event([](platform::Shell& shell, platform::Window&, platform::WindowEvent event) {
            // A window destroyed without a close request (the program ending itself) still
            // has its saves aborted; the page is gone by then.
            if (event == platform::WindowEvent::CloseRequested || event == platform::WindowEvent::Destroyed)
                on_window_closing(shell);
        })
        .invoke_handler(handle_command);

    auto status = builder.run(app_config(), argc, argv);
    // A failed start exits with 1; otherwise the application's value is passed on.
    if (status.is_error()) {
        std::fprintf(stderr, "Kilu Rezurod could not start: %s\n", status.error().message.c_str());
        return 1;
    }
    return status.value();
}

}

int main(int argc, char** argv)
{
    return kilu::shell::run(argc, argv);
}

#include "shell/app.h"

#include "build_settings.h"
#include "links/external_url.h"
#include "links/links.h"
#include "links/pending_link.h"
#include "original_save/commands.h"
#include "original_save/save_registry.h"
#include "platform/main_window.h"
#include "platform/origins.h"
#include "shell/commands.h"
#include "shell/web_content.h"
#include "store/vault.h"
#include "store/vault_lock.h"

#include <algorithm>

namespace kilu::shell {

platform::AppConfig app_config()
{
    platform::AppConfig config;
    config.metadata = { product_name, app_version, app_description, program_name, build_settings::app_id };

    platform::WindowEntry main;
    main.label = platform::main_window_label;
    main.page = "index.html";
    main.title = product_name;
    main.width = 1440;
    main.height = 940;
    main.min_width = 1280;
    main.min_height = 800;
    main.resizable = true;
    main.decorations = true;
    main.title_bar = platform::TitleBar::Overlay;
    main.appearance = platform::Appearance::Light;
    main.background = { 86, 106, 116, 255 };
    config.windows.push_back(main);

    config.content_security_policy
        = content_security_policy({ platform::bridge_origin, platform::bridge_loopback_origin, build_settings::api_origin });
    // The reader is framed sandboxed, with an opaque origin, so its files answer that origin.
    config.folder_policies.push_back({ reader_folder, reader_content_security_policy(), "null" });
    config.own_commands = own_command_permissions();
    // The largest legitimate bodies: one slice of an original save as raw bytes, and a store
    // value, which may fill the whole store. The margin is for the JSON around them.
    constexpr std::size_t framing_bytes = 64 * 1024;
    config.max_command_body_bytes = std::max(original_save::max_chunk_bytes, vault::max_plaintext_bytes) + framing_bytes;
    config.grants.push_back({ platform::main_window_label, main_window_permissions() });
    config.deep_links.schemes = { "kilu-client" };
    config.updater.endpoints = { build_settings::updater_endpoint };
    config.updater.public_key = build_settings::updater_public_key;
    config.updater.require_signed_version = true;
    config.updater.platform = build_settings::platform_tag;
    config.updater.environment = std::string_view(build_settings::environment) == "production" ? updater::Environment::Production
                                                                                                : updater::Environment::Development;
    return config;
}

void open_from_new_window(platform::Shell& shell, std::string const& address)
{
    if (!shell.find_window(platform::main_window_label))
        return;
    // The page asked for a window; it gets none, and learns nothing of what happened to the
    // address.
    shell.runtime().spawn([&shell, address] { external_url::open(shell, platform::main_window_label, address, [](Result<bool>) {}); });
}

void on_window_closing(platform::Shell& shell)
{
    original_save::abort_all_and_report(shell);
}

Result<void> set_up(platform::Shell& shell)
{
    // The recovery journal is checked before the window exists: a save that a dead copy of the
    // program left behind is cleaned up, or the start is refused while it cannot be.
    auto journal_dir = TRY(shell.app_cache_dir()) / original_save::recovery_folder_name;
    {
        auto saves = shell.state().find<original_save::OriginalSaves>();
        auto registry = saves ? saves->registry->lock() : std::nullopt;
        if (!registry)
            return Error::from("Save recovery is unavailable");
        auto messages = TRY((*registry)->configure(journal_dir));
        if (!messages.empty())
            return Error::from("A previous file save needs recovery before Rezurod can start.");
    }

    auto const* entry = shell.window_entry(platform::main_window_label);
    if (!entry)
        return Error::from("The main window is missing from the configuration.");

    platform::WindowHooks hooks;
    hooks.startup_scripts.push_back(desktop_marker_script(app_version, true));
    hooks.navigation = [](std::string const& address) { return links::local_navigation(address); };
    hooks.new_window = [&shell](std::string const& address) { open_from_new_window(shell, address); };
    // Files reach the disk only through the original-save commands.
    hooks.download = [] { return false; };
    hooks.startup_scripts.push_back(window_controls_script());

    TRY(shell.create_window(*entry, std::move(hooks)));

    // A link that launched the program waits in the pending link for the page's first poll.
    std::vector<url::Url> launch_links;
    for (auto const& text : TRY(shell.launch_urls())) {
        // The system hands over only what it was asked to open; an argument that is not a
        // URL at all cannot be a link for the intake.
        if (auto parsed = url::parse(text))
            launch_links.push_back(std::move(*parsed));
    }
    links::receive(shell, launch_links);
    shell.on_deep_link([&shell](std::string const& payload) { links::receive_notification(shell, payload); });
    return {};
}

}

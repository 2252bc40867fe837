#pragma once

// The window shell over GTK 3 and WebKitGTK, shared by the files that make it up: the shell
// with its event loop and start-up (application.cc), the window and its web view (window.cc),
// the embedded asset scheme (asset_scheme.cc), the invoke bridge scheme with the shell's own
// service commands (bridge_scheme.cc), and the modal dialogs (dialogs.cc).

#include "platform/gtk/gobject_ptr.h"
#include "platform/shell.h"
#include "platform/single_instance.h"
#include "updater/install.h"
#include "updater/updater.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kilu::platform::gtk {

// Runs `work` on the main loop's thread: at once when called there, else queued.
void invoke_on_main(std::function<void()> work);

// Answers a scheme request with `body` and the given status, type and headers.
void finish_request(WebKitURISchemeRequest* request, guint status, char const* content_type, std::string const& body,
    std::vector<std::pair<std::string, std::string>> const& headers);

// Answers one bridge request, from whichever thread the command ends on.
class BridgeResponder final : public Responder {
public:
    explicit BridgeResponder(WebKitURISchemeRequest* request)
        : m_request(GObjectPtr<WebKitURISchemeRequest>::retain(request))
    {
    }

    ~BridgeResponder() override;

    void respond(Answer answer) override
    {
        if (m_answered.exchange(true))
            return;
        send(std::move(answer));
    }

private:
    void send(Answer answer);

    GObjectPtr<WebKitURISchemeRequest> m_request;
    std::atomic<bool> m_answered { false };
};

class GtkShell;

class GtkAppWindow final : public Window {
public:
    GtkAppWindow(GtkShell& shell, WindowEntry entry, WindowHooks hooks)
        : m_shell(shell)
        , m_entry(std::move(entry))
        , m_hooks(std::move(hooks))
    {
    }

    ~GtkAppWindow() override = default;

    std::string const& label() const override { return m_entry.label; }

    void present() override
    {
        if (!m_window)
            return;
        gtk_widget_show(m_window);
        gtk_window_present(GTK_WINDOW(m_window));
    }

    Result<void> build(WebKitWebContext* context, WebKitUserContentManager* scripts);

    WebKitWebView* web_view() const { return m_web_view; }
    bool allows_download() const { return m_hooks.download && m_hooks.download(); }
    GtkWidget* widget() const { return m_window; }

    Answer handle_window_command(std::string const& command, Json const& arguments);

    std::uint64_t add_listener(std::string event)
    {
        auto id = ++m_next_listener;
        m_listeners.emplace(id, std::move(event));
        return id;
    }
    void remove_listener(std::uint64_t id) { m_listeners.erase(id); }
    bool listens_to(std::string const& event) const
    {
        for (auto const& [id, name] : m_listeners) {
            if (name == event)
                return true;
        }
        return false;
    }
    void dispatch(std::string const& event, Json const& payload);

private:
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
    static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer);
    static void on_size_allocate(GtkWidget*, GdkRectangle*, gpointer);
    static gboolean on_focus_change(GtkWidget*, GdkEventFocus*, gpointer);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer);
    static void on_destroy(GtkWidget*, gpointer);

    GtkShell& m_shell;
    WindowEntry m_entry;
    WindowHooks m_hooks;
    GtkWidget* m_window { nullptr };
    WebKitWebView* m_web_view { nullptr };
    std::map<std::uint64_t, std::string> m_listeners;
    std::uint64_t m_next_listener { 0 };
    bool m_fullscreen { false };
    int m_last_width { -1 };
    int m_last_height { -1 };
    struct {
        guint button { 0 };
        gint x_root { 0 };
        gint y_root { 0 };
        guint32 time { 0 };
    } m_last_press;
};

class GtkShell final : public Shell {
public:
    GtkShell(AppConfig config, ManagedState state, PermissionSet permissions, SetupHook setup, WindowEventHandler window_events,
        CommandHandler commands, SecondLaunchHandler second_launch, std::vector<std::string> launch_urls)
        : m_config(std::move(config))
        , m_state(std::move(state))
        , m_permissions(std::move(permissions))
        , m_setup(std::move(setup))
        , m_window_events(std::move(window_events))
        , m_commands(std::move(commands))
        , m_second_launch(std::move(second_launch))
        , m_launch_urls(std::move(launch_urls))
    {
    }

    ~GtkShell() override
    {
        // A download still running stops at its next piece rather than holding up the end.
        if (m_updater)
            m_updater->close_all();
        m_runtime.shut_down();
    }

    AppConfig const& config() const override { return m_config; }
    ManagedState const& state() const override { return m_state; }
    AsyncRuntime& runtime() override { return m_runtime; }
    Keychain& keychain() override { return *m_keychain; }

    WindowEntry const* window_entry(std::string const& label) const override
    {
        for (auto const& entry : m_config.windows) {
            if (entry.label == label)
                return &entry;
        }
        return nullptr;
    }

    Result<Window*> create_window(WindowEntry const& entry, WindowHooks hooks) override;

    Window* find_window(std::string const& label) override
    {
        for (auto const& window : m_windows) {
            if (window->label() == label)
                return window.get();
        }
        return nullptr;
    }

    void run_on_main_thread(std::function<void()> work) override { invoke_on_main(std::move(work)); }

    void emit(std::string const& event, Json const& payload) override
    {
        invoke_on_main([this, event, payload] {
            for (auto const& window : m_windows)
                window->dispatch(event, payload);
        });
    }

    Result<std::filesystem::path> app_data_dir() const override { return user_dir(g_get_user_data_dir()); }
    Result<std::filesystem::path> app_cache_dir() const override { return user_dir(g_get_user_cache_dir()); }

    Result<std::vector<std::string>> launch_urls() const override { return m_launch_urls; }

    void on_deep_link(std::function<void(std::string const&)> handler) override { m_deep_link_handlers.push_back(std::move(handler)); }

    bool on_main_thread() const override { return std::this_thread::get_id() == m_main_thread; }
    // The window a modal dialog belongs to: the first one still open.
    GtkWindow* dialog_parent() const
    {
        for (auto const& window : m_windows) {
            if (window->widget())
                return GTK_WINDOW(window->widget());
        }
        return nullptr;
    }
    std::optional<std::size_t> run_alert(Alert const& alert) override;
    SaveDialogAnswer run_save_dialog(SaveDialog const& request) override;
    Result<void> open_in_browser(std::string const& url) override;

    Result<void> start(PrimaryInstance instance);
    void second_launch(std::vector<std::string> const& arguments);
    void window_close_requested(GtkAppWindow& window);
    void window_destroyed(GtkAppWindow& window);
    // The program as it was found at start-up: what an update replaces and a restart runs.
    void set_program(Result<updater::ExecutableIdentity> program);
    // Where the program restarts from once the loop has ended, when a restart was asked for.
    std::optional<std::filesystem::path> const& relaunch_path() const { return m_relaunch_path; }

    void handle_asset_request(WebKitURISchemeRequest* request);
    void handle_bridge_request(WebKitURISchemeRequest* request);

private:
    Result<std::filesystem::path> user_dir(char const* base) const;

    GtkAppWindow* window_for(WebKitWebView* web_view)
    {
        for (auto const& window : m_windows) {
            if (window->web_view() == web_view)
                return window.get();
        }
        return nullptr;
    }

    void answer_bridge_request(WebKitURISchemeRequest* request, std::shared_ptr<BridgeResponder>& responder);
    Answer handle_service_command(GtkAppWindow& window, std::string const& command, Json const& arguments);
    // The updater's commands run on a blocking worker and answer through the responder.
    void run_updater_command(std::string const& command, Json const& arguments, std::shared_ptr<BridgeResponder> responder);
    Answer restart();
    void close_windows();

    AppConfig m_config;
    ManagedState m_state;
    PermissionSet m_permissions;
    SetupHook m_setup;
    WindowEventHandler m_window_events;
    CommandHandler m_commands;
    SecondLaunchHandler m_second_launch;
    std::vector<std::string> m_launch_urls;
    std::vector<std::function<void(std::string const&)>> m_deep_link_handlers;
    std::thread::id m_main_thread { std::this_thread::get_id() };
    AsyncRuntime m_runtime;
    std::unique_ptr<Keychain> m_keychain { system_keychain() };
    PrimaryInstance m_instance;
    GObjectPtr<WebKitWebContext> m_context;
    std::vector<std::unique_ptr<GtkAppWindow>> m_windows;
    std::optional<updater::ExecutableIdentity> m_program;
    // Why the updater cannot work, when it cannot (the program could not be found at start-up).
    std::string m_updater_unavailable;
    std::unique_ptr<updater::Updater> m_updater;
    std::optional<std::filesystem::path> m_relaunch_path;
    bool m_setup_done { false };
};

}

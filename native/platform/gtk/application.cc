// The window shell over GTK 3 and WebKitGTK: event loop, the window and its web view, the
// embedded asset scheme, the invoke bridge scheme, events to the page, the single-instance
// guard and the shell's own services (window, event, resource, updater, process).

#include "platform/assets.h"
#include "platform/gtk/bridge_script.h"
#include "platform/gtk/first_frame_mark.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/origins.h"
#include "platform/services.h"
#include "platform/shell.h"
#include "platform/single_instance.h"
#include "url/url.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <unistd.h>

namespace kilu::platform {

namespace {

using gtk::GObjectPtr;

constexpr std::size_t max_bridge_body_bytes = 256 * 1024 * 1024;
constexpr char const* not_available_message = "This command is not available yet.";

// Runs `work` on the main loop's thread: at once when called there, else queued.
void invoke_on_main(std::function<void()> work)
{
    auto* heap = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void finish_request(WebKitURISchemeRequest* request, guint status, char const* content_type, std::string const& body,
    std::vector<std::pair<std::string, std::string>> const& headers)
{
    auto bytes = g_bytes_new(body.data(), body.size());
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto response
        = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type);
    // The header set replaces whatever the response knew, its type included, so the type
    // goes into it as well.
    auto* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(soup_headers, "Content-Type", content_type);
    for (auto const& [name, value] : headers)
        soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::vector<std::pair<std::string, std::string>> bridge_headers()
{
    return {
        { "Access-Control-Allow-Origin", asset_origin },
        { "Cache-Control", "no-store" },
        { "X-Content-Type-Options", "nosniff" },
    };
}

class BridgeResponder final : public Responder {
public:
    explicit BridgeResponder(WebKitURISchemeRequest* request)
        : m_request(GObjectPtr<WebKitURISchemeRequest>::retain(request))
    {
    }

    ~BridgeResponder() override
    {
        if (!m_answered.exchange(true))
            send(Error::from("The command ended without an answer."));
    }

    void respond(Answer answer) override
    {
        if (m_answered.exchange(true))
            return;
        send(std::move(answer));
    }

private:
    void send(Answer answer)
    {
        auto* request = m_request.get();
        g_object_ref(request);
        invoke_on_main([request, answer = std::move(answer)] {
            if (answer.is_error())
                finish_request(request, 400, "text/plain; charset=utf-8", answer.error().message, bridge_headers());
            else
                finish_request(request, 200, "application/json", answer.value().dump(-1, ' ', true), bridge_headers());
            g_object_unref(request);
        });
    }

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

    Result<void> request_hide_standard_buttons() override
    {
        if (!m_window)
            return Error::from("The window no longer exists.");
        // The title bar already carries no buttons; a window manager that draws its own frame is
        // asked to leave out the close button too. Closing through the page keeps working.
        GtkWidget* window = m_window;
        g_object_ref(window);
        invoke_on_main([window] {
            gtk_window_set_deletable(GTK_WINDOW(window), FALSE);
            g_object_unref(window);
        });
        return {};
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
    void dispatch(std::string const& event, Json const& payload)
    {
        if (!m_web_view || !listens_to(event))
            return;
        auto script = "window.__KILU_SHELL__ && window.__KILU_SHELL__.dispatch(" + Json(event).dump(-1, ' ', true) + ", "
            + payload.dump(-1, ' ', true) + ");";
        webkit_web_view_evaluate_javascript(
            m_web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
    }

private:
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
    static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer);
    static void on_size_allocate(GtkWidget*, GdkRectangle*, gpointer);
    static gboolean on_focus_change(GtkWidget*, GdkEventFocus*, gpointer);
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

    ~GtkShell() override { m_runtime.shut_down(); }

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
    void window_destroyed(GtkAppWindow& window);
    bool relaunch_requested() const { return m_relaunch; }

    void handle_asset_request(WebKitURISchemeRequest* request);
    void handle_bridge_request(WebKitURISchemeRequest* request);

private:
    Result<std::filesystem::path> user_dir(char const* base) const
    {
        if (!base || base[0] != '/')
            return Error::from("The per-user folder for " + m_config.metadata.identifier + " could not be resolved.");
        auto path = std::filesystem::path(base) / m_config.metadata.identifier;
        if (g_mkdir_with_parents(path.c_str(), 0700) != 0)
            return Error::from("The per-user folder " + path.string() + " could not be created: " + std::strerror(errno) + ".");
        return path;
    }

    GtkAppWindow* window_for(WebKitWebView* web_view)
    {
        for (auto const& window : m_windows) {
            if (window->web_view() == web_view)
                return window.get();
        }
        return nullptr;
    }

    Answer handle_service_command(GtkAppWindow& window, std::string const& command, Json const& arguments);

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
    bool m_relaunch { false };
    bool m_setup_done { false };
};

// Argument helpers for the shell's own commands.
Result<std::string> string_member(std::string const& command, Json const& arguments, char const* name)
{
    auto it = arguments.find(name);
    if (it == arguments.end() || !it->is_string())
        return Error::from("Command " + command + " needs the argument " + name + " as a string.");
    return it->get<std::string>();
}

Result<std::uint64_t> unsigned_member(std::string const& command, Json const& arguments, char const* name)
{
    auto it = arguments.find(name);
    if (it == arguments.end() || !it->is_number_unsigned())
        return Error::from("Command " + command + " needs the argument " + name + " as an unsigned integer.");
    return it->get<std::uint64_t>();
}

Result<bool> bool_member(std::string const& command, Json const& arguments, char const* name)
{
    auto it = arguments.find(name);
    if (it == arguments.end() || !it->is_boolean())
        return Error::from("Command " + command + " needs the argument " + name + " as a boolean.");
    return it->get<bool>();
}

void apply_light_appearance()
{
    auto* settings = gtk_settings_get_default();
    if (!settings)
        return;
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-theme-name", &theme, nullptr);
    if (theme) {
        std::string name(theme);
        g_free(theme);
        auto const suffix = std::string("-dark");
        if (name.size() > suffix.size() && g_ascii_strcasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) == 0)
            g_object_set(settings, "gtk-theme-name", name.substr(0, name.size() - suffix.size()).c_str(), nullptr);
    }
}

Result<void> GtkAppWindow::build(WebKitWebContext* context, WebKitUserContentManager* scripts)
{
    if (m_entry.appearance == Appearance::Light)
        apply_light_appearance();

    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!m_window)
        return Error::from("The window could not be created.");
    auto* window = GTK_WINDOW(m_window);
    gtk_window_set_title(window, m_entry.title.c_str());
    gtk_window_set_default_size(window, m_entry.width, m_entry.height);
    gtk_window_set_resizable(window, m_entry.resizable);
    gtk_window_set_decorated(window, m_entry.decorations);
    if (m_entry.min_width > 0 || m_entry.min_height > 0) {
        GdkGeometry hints {};
        hints.min_width = m_entry.min_width;
        hints.min_height = m_entry.min_height;
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (m_entry.title_bar == TitleBar::Overlay) {
        // A hidden title-bar widget gives a client-side frame (shadow, resize edges) without a
        // title bar: the web view fills the whole window and draws its own strip.
        gtk_window_set_titlebar(window, gtk_fixed_new());
    }

    GdkRGBA background { m_entry.background.red / 255.0, m_entry.background.green / 255.0, m_entry.background.blue / 255.0,
        m_entry.background.alpha / 255.0 };
    auto css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    auto* colour = gdk_rgba_to_string(&background);
    auto rule = std::string("window.kilu-window { background-color: ") + colour + "; }";
    g_free(colour);
    gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(
        gtk_widget_get_style_context(m_window), GTK_STYLE_PROVIDER(css.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_class(gtk_widget_get_style_context(m_window), "kilu-window");

    auto* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#ifdef KILU_ALLOW_AUTOMATION
    // Test builds show the page's console on standard output; the shipped build stays quiet.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    m_web_view
        = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", scripts, "settings", settings,
#ifdef KILU_ALLOW_AUTOMATION
            "is-controlled-by-automation", TRUE,
#endif
            nullptr));
    g_object_unref(settings);
    if (!m_web_view) {
        gtk_widget_destroy(m_window);
        m_window = nullptr;
        return Error::from("The web view could not be created.");
    }
    webkit_web_view_set_background_color(m_web_view, &background);
    gtk_widget_set_size_request(GTK_WIDGET(m_web_view), m_entry.min_width, m_entry.min_height);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_web_view));

    for (auto const& source : m_hooks.startup_scripts) {
        auto* script = webkit_user_script_new(
            source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(scripts, script);
        webkit_user_script_unref(script);
    }

    g_signal_connect(m_web_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_web_view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(m_web_view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_web_view, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(m_web_view, "size-allocate", G_CALLBACK(on_size_allocate), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(on_focus_change), this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(on_focus_change), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);

#ifdef KILU_BENCH_MARKS
    gtk::report_first_frame_when_painted(m_web_view);
#endif

    auto url = std::string(asset_origin) + "/" + m_entry.page;
    webkit_web_view_load_uri(m_web_view, url.c_str());
    gtk_widget_show_all(m_window);
    gtk_window_present(window);
    return {};
}

gboolean GtkAppWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto* self = static_cast<GtkAppWindow*>(data);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        auto* request = webkit_navigation_action_get_request(action);
        std::string uri = webkit_uri_request_get_uri(request);
        if (self->m_hooks.navigation && self->m_hooks.navigation(uri) == NavigationDecision::Allow)
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        webkit_policy_decision_ignore(decision);
        if (self->m_hooks.new_window)
            self->m_hooks.new_window(uri);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        bool is_download = !webkit_response_policy_decision_is_mime_type_supported(response_decision);
        if (auto* response = webkit_response_policy_decision_get_response(response_decision)) {
            if (auto* headers = webkit_uri_response_get_http_headers(response)) {
                char* disposition = nullptr;
                if (soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) {
                    if (disposition && g_ascii_strcasecmp(disposition, "attachment") == 0)
                        is_download = true;
                    g_free(disposition);
                }
            }
        }
        if (is_download && !(self->m_hooks.download && self->m_hooks.download())) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}

GtkWidget* GtkAppWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
{
    auto* self = static_cast<GtkAppWindow*>(data);
    if (self->m_hooks.new_window)
        self->m_hooks.new_window(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    return nullptr;
}

void GtkAppWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    // A new document has none of the old document's listeners.
    if (event == WEBKIT_LOAD_COMMITTED)
        static_cast<GtkAppWindow*>(data)->m_listeners.clear();
}

gboolean GtkAppWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data)
{
    auto* self = static_cast<GtkAppWindow*>(data);
    if (event->type == GDK_BUTTON_PRESS) {
        self->m_last_press.button = event->button;
        self->m_last_press.x_root = static_cast<gint>(event->x_root);
        self->m_last_press.y_root = static_cast<gint>(event->y_root);
        self->m_last_press.time = event->time;
    }
    return FALSE;
}

gboolean GtkAppWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    static_cast<GtkAppWindow*>(data)->m_fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

void GtkAppWindow::on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data)
{
    auto* self = static_cast<GtkAppWindow*>(data);
    if (allocation->width == self->m_last_width && allocation->height == self->m_last_height)
        return;
    self->m_last_width = allocation->width;
    self->m_last_height = allocation->height;
    self->dispatch("window:resized", Json { { "width", allocation->width }, { "height", allocation->height } });
}

gboolean GtkAppWindow::on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer data)
{
    static_cast<GtkAppWindow*>(data)->dispatch("window:focus-changed", Json { { "focused", event->in != 0 } });
    return FALSE;
}

void GtkAppWindow::on_destroy(GtkWidget*, gpointer data)
{
    auto* self = static_cast<GtkAppWindow*>(data);
    self->m_window = nullptr;
    self->m_web_view = nullptr;
    self->m_shell.window_destroyed(*self);
}

Answer GtkAppWindow::handle_window_command(std::string const& command, Json const& arguments)
{
    using namespace shell_command;
    if (!m_window)
        return Error::from("The window no longer exists.");
    auto* window = GTK_WINDOW(m_window);
    if (command == window_close) {
        gtk_window_close(window);
        return Json(nullptr);
    }
    if (command == window_hide) {
        gtk_widget_hide(m_window);
        return Json(nullptr);
    }
    if (command == window_show) {
        present();
        return Json(nullptr);
    }
    if (command == window_minimize) {
        gtk_window_iconify(window);
        return Json(nullptr);
    }
    if (command == window_toggle_maximize) {
        if (gtk_window_is_maximized(window))
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
        return Json(nullptr);
    }
    if (command == window_is_maximized)
        return Json(static_cast<bool>(gtk_window_is_maximized(window)));
    if (command == window_is_fullscreen)
        return Json(m_fullscreen);
    if (command == window_set_fullscreen) {
        auto fullscreen = TRY(bool_member(command, arguments, "fullscreen"));
        if (fullscreen)
            gtk_window_fullscreen(window);
        else
            gtk_window_unfullscreen(window);
        return Json(nullptr);
    }
    if (command == window_start_dragging) {
        if (m_last_press.button == 0)
            return Error::from("There is no pointer press to drag the window from.");
        gtk_window_begin_move_drag(
            window, static_cast<gint>(m_last_press.button), m_last_press.x_root, m_last_press.y_root, m_last_press.time);
        return Json(nullptr);
    }
    if (command == window_inner_size) {
        GtkAllocation allocation;
        gtk_widget_get_allocation(GTK_WIDGET(m_web_view), &allocation);
        return Json { { "width", allocation.width }, { "height", allocation.height } };
    }
    return Error::from("Unknown command " + command + ".");
}

Result<Window*> GtkShell::create_window(WindowEntry const& entry, WindowHooks hooks)
{
    if (find_window(entry.label))
        return Error::from("A window labelled " + entry.label + " exists already.");
    // The shell's own bridge script goes first, so that the application's start-up scripts
    // and the page both find it.
    hooks.startup_scripts.insert(hooks.startup_scripts.begin(), gtk::bridge_script);
    auto scripts = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto window = std::make_unique<GtkAppWindow>(*this, entry, std::move(hooks));
    TRY(window->build(m_context.get(), scripts.get()));
    m_windows.push_back(std::move(window));
    return m_windows.back().get();
}

void GtkShell::window_destroyed(GtkAppWindow& window)
{
    if (m_window_events)
        m_window_events(*this, window, WindowEvent::Destroyed);
    // There is no state in which the program runs without its window.
    gtk_main_quit();
}

void GtkShell::second_launch(std::vector<std::string> const& arguments)
{
    if (m_second_launch)
        m_second_launch(*this, arguments);
    // The deep-link service's share of a second launch: the URLs it was asked to open, as one
    // notification.
    auto urls = Json::array();
    for (auto const& argument : arguments) {
        if (argument.rfind("--", 0) != 0)
            urls.push_back(argument);
    }
    if (urls.empty())
        return;
    auto payload = urls.dump(-1, ' ', false, Json::error_handler_t::replace);
    for (auto const& handler : m_deep_link_handlers)
        handler(payload);
}

std::optional<std::size_t> GtkShell::run_alert(Alert const& alert)
{
    GtkWindow* parent = dialog_parent();
    auto message_type = alert.style == AlertStyle::Warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_OTHER;
    auto* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        message_type, GTK_BUTTONS_NONE, "%s", alert.message.c_str());
    if (!dialog)
        return std::nullopt;
    // The dialog may be destroyed under gtk_dialog_run (its parent going away); the reference
    // keeps the object valid until we are done with it.
    g_object_ref_sink(dialog);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", alert.informative.c_str());
    // The title repeats the question, so that the window is named for what it asks.
    gtk_window_set_title(GTK_WINDOW(dialog), alert.message.c_str());
    for (std::size_t index = 0; index < alert.buttons.size(); ++index) {
        auto* button = gtk_dialog_add_button(GTK_DIALOG(dialog), alert.buttons[index].c_str(), static_cast<gint>(index));
        gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
    }
    if (!alert.buttons.empty()) {
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
        gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), 0));
    }
    auto response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
    if (response < 0 || static_cast<std::size_t>(response) >= alert.buttons.size())
        return std::nullopt;
    return static_cast<std::size_t>(response);
}

SaveDialogAnswer GtkShell::run_save_dialog(SaveDialog const& request)
{
    GtkWindow* parent = dialog_parent();
    auto* dialog = gtk_file_chooser_dialog_new(
        request.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    SaveDialogAnswer answer;
    if (!dialog)
        return answer;
    // As with the alert: the dialog may be destroyed under gtk_dialog_run.
    g_object_ref_sink(dialog);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    gtk_file_chooser_set_current_name(chooser, request.name.c_str());
    gtk_file_chooser_set_create_folders(chooser, request.can_create_folders);
    // An existing file is never replaced, so there is nothing to confirm.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
    if (!request.message.empty()) {
        auto* message = gtk_label_new(request.message.c_str());
        gtk_label_set_xalign(GTK_LABEL(message), 0);
        gtk_widget_show(message);
        gtk_file_chooser_set_extra_widget(chooser, message);
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        answer.confirmed = true;
        if (auto file = GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(chooser))) {
            if (gchar* uri = g_file_get_uri(file.get())) {
                answer.uri = uri;
                g_free(uri);
            }
            answer.is_local_file = g_file_has_uri_scheme(file.get(), "file");
            if (gchar* path = g_file_get_path(file.get())) {
                answer.path = path;
                g_free(path);
            }
        }
    }
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
    return answer;
}

Result<void> GtkShell::open_in_browser(std::string const& url)
{
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string reason = error ? error->message : "no handler";
        g_clear_error(&error);
        return Error::from("The browser could not be started: " + reason);
    }
    return {};
}

void GtkShell::handle_asset_request(WebKitURISchemeRequest* request)
{
    std::vector<std::pair<std::string, std::string>> headers = {
        { "Content-Security-Policy", m_config.content_security_policy },
        { "X-Content-Type-Options", "nosniff" },
        { "Cache-Control", "no-cache" },
    };

    auto address = url::parse(webkit_uri_scheme_request_get_uri(request));
    bool local = address && address->host && address->host->serialized == "localhost" && !address->has_credentials();
    std::string path = address ? address->pathname() : "";
    if (!local) {
        finish_request(request, 404, "text/plain; charset=utf-8", "Not found.", headers);
        return;
    }

    char* decoded = g_uri_unescape_string(path.c_str(), nullptr);
    std::string name = decoded ? decoded : "";
    g_free(decoded);
    while (!name.empty() && name.front() == '/')
        name.erase(0, 1);
    if (name.empty())
        name = "index.html";

    auto const* asset = find_asset(name);
    // Paths of the application's routes have no file of their own: they get the host page.
    if (!asset && name.find('.', name.rfind('/') == std::string::npos ? 0 : name.rfind('/')) == std::string::npos)
        asset = find_asset("index.html");
    if (!asset) {
        finish_request(request, 404, "text/plain; charset=utf-8", "Not found.", headers);
        return;
    }
    finish_request(
        request, 200, std::string(asset->mime_type).c_str(), std::string(reinterpret_cast<char const*>(asset->data), asset->size), headers);
}

static Result<std::vector<std::uint8_t>> read_body(WebKitURISchemeRequest* request)
{
    auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    std::vector<std::uint8_t> body;
    if (!stream)
        return body;
    // Read straight into the body, a mebibyte at a time: chunks of original saves are that size.
    constexpr std::size_t step = 1024 * 1024;
    std::size_t filled = 0;
    for (;;) {
        if (body.size() < filled + step)
            body.resize(filled + step);
        GError* error = nullptr;
        auto read = g_input_stream_read(stream.get(), body.data() + filled, step, nullptr, &error);
        if (read < 0) {
            std::string message = error ? error->message : "unknown error";
            g_clear_error(&error);
            return Error::from("The command's arguments could not be read: " + message + ".");
        }
        if (read == 0) {
            body.resize(filled);
            return body;
        }
        filled += static_cast<std::size_t>(read);
        if (filled > max_bridge_body_bytes)
            return Error::from("The command's arguments are too large.");
    }
}

void GtkShell::handle_bridge_request(WebKitURISchemeRequest* request)
{
    auto reject = [request](guint status, std::string const& message) {
        finish_request(request, status, "text/plain; charset=utf-8", message, bridge_headers());
    };

    std::string method = webkit_uri_scheme_request_get_http_method(request) ? webkit_uri_scheme_request_get_http_method(request) : "";
    if (method == "OPTIONS") {
        auto headers = bridge_headers();
        headers.emplace_back("Access-Control-Allow-Methods", "POST");
        headers.emplace_back("Access-Control-Allow-Headers", "Content-Type");
        finish_request(request, 204, "text/plain", "", headers);
        return;
    }
    if (method != "POST")
        return reject(405, "The desktop bridge takes commands only.");

    // Only the application's own pages may invoke commands.
    auto* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    char const* origin = request_headers ? soup_message_headers_get_one(request_headers, "Origin") : nullptr;
    if (!origin || std::strcmp(origin, asset_origin) != 0)
        return reject(403, "The desktop bridge refuses this page.");
    auto* window = window_for(webkit_uri_scheme_request_get_web_view(request));
    if (!window)
        return reject(403, "The desktop bridge refuses this page.");

    char* decoded = g_uri_unescape_string(webkit_uri_scheme_request_get_path(request), nullptr);
    std::string command = decoded ? decoded : "";
    g_free(decoded);
    if (!command.empty() && command.front() == '/')
        command.erase(0, 1);

    if (!m_permissions.admits(window->label(), command))
        return reject(403, "Command " + command + " is not allowed in this window.");

    auto body = read_body(request);
    if (body.is_error())
        return reject(400, body.error().message);
    // Two forms: the JSON argument object as the body; or, for bytes, the argument object in
    // the query ("?arguments=<JSON>") and the bytes themselves as the body, which then arrive
    // as the binary member "bytes" without ever becoming JSON text.
    Json arguments;
    auto address = url::parse(webkit_uri_scheme_request_get_uri(request));
    if (address && address->query) {
        auto pairs = url::parse_form_urlencoded(*address->query);
        if (pairs.size() != 1 || pairs[0].first != "arguments")
            return reject(400, "Command " + command + " received a query that is not its arguments.");
        arguments = Json::parse(pairs[0].second, nullptr, false);
        if (!arguments.is_object())
            return reject(400, "Command " + command + " received arguments that are not a JSON object.");
        if (arguments.contains("bytes"))
            return reject(400, "Command " + command + " received its bytes twice.");
        arguments["bytes"] = Json::binary(body.release_value());
    } else {
        auto const& text = body.value();
        arguments = text.empty() ? Json::object() : Json::parse(text.begin(), text.end(), nullptr, false);
        if (!arguments.is_object())
            return reject(400, "Command " + command + " received arguments that are not a JSON object.");
    }

    bool is_service = false;
    for (auto const& service : shell_service_commands()) {
        if (service.command == command)
            is_service = true;
    }
    if (is_service) {
        auto answer = handle_service_command(*window, command, arguments);
        BridgeResponder(request).respond(std::move(answer));
        return;
    }

    Invocation invocation { command, std::move(arguments), window->label(), std::make_shared<BridgeResponder>(request) };
    if (!m_commands || !m_commands(*this, invocation))
        invocation.responder->respond(Error::from("Unknown command " + command + "."));
}

Answer GtkShell::handle_service_command(GtkAppWindow& window, std::string const& command, Json const& arguments)
{
    using namespace shell_command;
    if (command == event_listen) {
        auto event = TRY(string_member(command, arguments, "event"));
        return Json(window.add_listener(std::move(event)));
    }
    if (command == event_unlisten) {
        TRY(string_member(command, arguments, "event"));
        auto id = TRY(unsigned_member(command, arguments, "eventId"));
        window.remove_listener(id);
        return Json(nullptr);
    }
    if (command == resource_close) {
        TRY(unsigned_member(command, arguments, "rid"));
        // No service hands out resources yet, so every handle is unknown.
        return Error::from("The resource is not open.");
    }
    if (command == updater_check || command == updater_download || command == updater_install || command == updater_download_and_install)
        return Error::from(not_available_message);
    if (command == process_restart || command == process_exit) {
        m_relaunch = command == process_restart;
        // Closing the window runs the window-destroyed clean-up and ends the loop; the
        // relaunch happens after that.
        for (auto const& open : m_windows) {
            if (open->widget())
                gtk_widget_destroy(open->widget());
        }
        return Json(nullptr);
    }
    return window.handle_window_command(command, arguments);
}

Result<void> GtkShell::start(PrimaryInstance instance)
{
    m_instance = std::move(instance);

    // The page keeps nothing of its own on disk: its durable data lives in the sealed store,
    // so the web view's storage, caches and cookies last only as long as the process.
    m_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
    auto* context = m_context.get();
#ifdef KILU_ALLOW_AUTOMATION
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
            auto* shell = static_cast<GtkShell*>(data);
            // A driver may connect before the set-up step has made the window; let the loop
            // run the set-up first.
            while (!shell->m_setup_done)
                g_main_context_iteration(nullptr, TRUE);
            for (auto const& window : shell->m_windows) {
                if (window->web_view())
                    return window->web_view();
            }
            return nullptr;
        }),
            data);
    }),
        this);
#endif

    // Downloads that the web view starts without asking the response policy (a link with a
    // download attribute) are stopped here, before anything reaches the disk.
    g_signal_connect(context, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        auto* owner = shell->window_for(webkit_download_get_web_view(download));
        if (!owner || !owner->allows_download())
            webkit_download_cancel(download);
    }),
        this);

    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, asset_scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, bridge_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, bridge_scheme);
    webkit_web_context_register_uri_scheme(
        context, asset_scheme,
        [](WebKitURISchemeRequest* request, gpointer data) { static_cast<GtkShell*>(data)->handle_asset_request(request); }, this, nullptr);
    webkit_web_context_register_uri_scheme(
        context, bridge_scheme,
        [](WebKitURISchemeRequest* request, gpointer data) { static_cast<GtkShell*>(data)->handle_bridge_request(request); }, this,
        nullptr);

    g_unix_fd_add(
        m_instance.listener.get(), G_IO_IN,
        [](gint, GIOCondition, gpointer data) -> gboolean {
            auto* shell = static_cast<GtkShell*>(data);
            // The arguments are read on a worker, so a slow peer never holds up the loop; they
            // are handled back on the main thread.
            static_cast<void>(accept_second_launch(shell->m_instance.listener, shell->m_runtime, [shell](auto arguments) {
                if (!arguments.is_error())
                    shell->run_on_main_thread([shell, arguments = arguments.release_value()] { shell->second_launch(arguments); });
            }));
            return G_SOURCE_CONTINUE;
        },
        this);

    // The set-up step is the first thing the loop does, before any other source is served.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* shell = static_cast<GtkShell*>(data);
            if (auto result = shell->m_setup ? shell->m_setup(*shell) : Result<void> {}; result.is_error()) {
                std::fprintf(
                    stderr, "%s set-up failed: %s\n", shell->m_config.metadata.product_name.c_str(), result.error().message.c_str());
                std::fflush(stderr);
                _exit(1);
            }
            shell->m_setup_done = true;
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    return {};
}

}

Result<int> ApplicationBuilder::run(AppConfig config, int argc, char** argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    std::vector<std::string> launch_urls;
    for (auto const& argument : arguments) {
        if (argument.rfind("--", 0) != 0)
            launch_urls.push_back(argument);
    }

    // The single-instance guard comes before everything else: a second copy hands over its
    // arguments and ends without opening a display.
    auto directory = TRY(instance_directory());
    auto role = TRY(claim_instance(directory, config.metadata.identifier, arguments));
    if (std::holds_alternative<ForwardedToPrimary>(role))
        return 0;

    auto commands = config.own_commands;
    for (auto const& service : shell_service_commands())
        commands.push_back(service);
    auto permissions = TRY(PermissionSet::create(commands, config.grants));

    g_set_prgname(config.metadata.identifier.c_str());
    g_set_application_name(config.metadata.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr))
        return Error::from("no display is available");

    auto shell = std::make_unique<GtkShell>(std::move(config), std::move(m_state), std::move(permissions), std::move(m_setup),
        std::move(m_window_events), std::move(m_commands), std::move(m_second_launch), std::move(launch_urls));
    TRY(shell->start(std::move(std::get<PrimaryInstance>(role))));

    gtk_main();

    bool relaunch = shell->relaunch_requested();
    shell.reset();
    if (relaunch) {
        // The instance lock and socket are closed on exec, so the new image claims them afresh.
        char* relaunch_argv[] = { argv[0], nullptr };
        ::execv("/proc/self/exe", relaunch_argv);
        return Error::from(std::string("the relaunch failed: ") + std::strerror(errno));
    }
    return 0;
}

}

// The window shell over GTK 3 and WebKitGTK: the event loop, the web context with its two
// schemes, the single-instance guard and the start-up of the application.

#include "platform/gtk/gtk_shell.h"
#include "platform/origins.h"
#include "platform/services.h"
#include "platform/web_painting.h"

#include <glib-unix.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace kilu::platform {

namespace gtk {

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
    g_autoptr(GBytes) bytes = g_bytes_new(body.data(), body.size());
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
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

Result<std::filesystem::path> GtkShell::user_dir(char const* base) const
{
    if (!base || base[0] != '/')
        return Error::from("The per-user folder for " + m_config.metadata.identifier + " could not be resolved.");
    auto path = std::filesystem::path(base) / m_config.metadata.identifier;
    if (g_mkdir_with_parents(path.c_str(), 0700) != 0)
        return Error::from("The per-user folder " + path.string() + " could not be created: " + std::strerror(errno) + ".");
    return path;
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
    // The sandboxed PDF reader frame reads its own files as another origin would; only its
    // folder answers such reads (see asset_cross_origin_reader).
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, asset_scheme);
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

// Set before any thread starts or web process is spawned, since they read the environment.
static void choose_web_painting()
{
    for (auto const& [name, value] : web_painting_defaults(gpu_render_node_available("/dev/dri")))
        g_setenv(name.c_str(), value.c_str(), FALSE);
}

Result<int> ApplicationBuilder::run(AppConfig config, int argc, char** argv)
{
    choose_web_painting();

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

    auto product_name = config.metadata.product_name;
    auto shell = std::make_unique<gtk::GtkShell>(std::move(config), std::move(m_state), std::move(permissions), std::move(m_setup),
        std::move(m_window_events), std::move(m_commands), std::move(m_second_launch), std::move(launch_urls));
    // Where the program is, read before anything could replace it: an update puts the new
    // program at this path, and a restart runs what is there then.
    shell->set_program(updater::running_executable());
    TRY(shell->start(std::move(std::get<PrimaryInstance>(role))));

    gtk_main();

    auto relaunch = shell->relaunch_path();
    shell.reset();
    if (relaunch) {
        // The instance lock and socket are closed on exec, so the new program claims them
        // afresh. It starts at the installed path, not at /proc/self/exe: after an update that
        // would be the old program, whose file is gone.
        std::string path = relaunch->string();
        char* relaunch_argv[] = { path.data(), nullptr };
        ::execv(path.c_str(), relaunch_argv);
        // The page is gone by now; standard error is the only place left to say so.
        std::fprintf(stderr, "%s could not reopen: %s\n", product_name.c_str(), std::strerror(errno));
        std::fflush(stderr);
        return 1;
    }
    return 0;
}
}

// The invoke bridge scheme: the page's commands arrive as POST requests, are checked against
// the page's origin and the window's permissions, and are answered by the shell's own services
// or handed to the application's command handler.

#include "platform/arguments.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/update_transport.h"
#include "platform/origins.h"
#include "platform/services.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

namespace kilu::platform::gtk {

namespace {

constexpr char const* not_available_message = "This command is not available yet.";

// The answer of a command that answers nothing once it has succeeded.
Answer done_answer(Result<void> done)
{
    if (done.is_error())
        return done.release_error();
    return Json(nullptr);
}

std::vector<std::pair<std::string, std::string>> bridge_headers()
{
    return {
        { "Access-Control-Allow-Origin", asset_origin },
        { "Cache-Control", "no-store" },
        { "X-Content-Type-Options", "nosniff" },
    };
}

Result<std::vector<std::uint8_t>> read_body(WebKitURISchemeRequest* request, std::size_t limit)
{
    auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    std::vector<std::uint8_t> body;
    if (!stream)
        return body;
    // Read straight into the body, a mebibyte at a time: chunks of original saves are that size.
    constexpr std::size_t step = 1024 * 1024;
    // Once the body is full, whether the stream has ended is asked with a small read first:
    // growing the body only to learn that nothing follows would copy a whole chunk again.
    std::array<std::uint8_t, 64 * 1024> probe;
    std::size_t filled = 0;
    body.resize(step);
    for (;;) {
        bool full = filled == body.size();
        auto* into = full ? probe.data() : body.data() + filled;
        auto room = full ? probe.size() : body.size() - filled;
        g_autoptr(GError) error = nullptr;
        auto read = g_input_stream_read(stream.get(), into, room, nullptr, &error);
        if (read < 0)
            return Error::from(
                std::string("The command's arguments could not be read: ") + (error ? error->message : "unknown error") + ".");
        if (read == 0) {
            body.resize(filled);
            return body;
        }
        if (full) {
            body.resize(filled + step);
            std::memcpy(body.data() + filled, probe.data(), static_cast<std::size_t>(read));
        }
        filled += static_cast<std::size_t>(read);
        if (filled > limit)
            return Error::from("The command's arguments are larger than the " + std::to_string(limit) + " bytes the desktop bridge takes.");
    }
}

}

BridgeResponder::~BridgeResponder()
{
    if (!m_answered.exchange(true))
        send(Error::from("The command ended without an answer."));
    // The last reference to a scheme request may be dropped only on the main thread, and a
    // responder often dies on a worker of the command that held it.
    if (auto* request = m_request.release())
        invoke_on_main([request] { g_object_unref(request); });
}

void BridgeResponder::send(Answer answer)
{
    auto* request = m_request.get();
    g_object_ref(request);
    invoke_on_main([request, answer = std::move(answer)] {
        std::string text;
        bool written = false;
        if (!answer.is_error()) {
            // Writing the answer throws on a string that is not UTF-8; that must not leave
            // the main loop's callback.
            try {
                text = answer.value().dump(-1, ' ', true);
                written = true;
            } catch (std::exception const&) {
                text = "The command's answer could not be written as JSON.";
            }
        }
        if (answer.is_error())
            finish_request(request, 400, "text/plain; charset=utf-8", answer.error().message, bridge_headers());
        else if (written)
            finish_request(request, 200, "application/json", text, bridge_headers());
        else
            finish_request(request, 500, "text/plain; charset=utf-8", text, bridge_headers());
        g_object_unref(request);
    });
}

void GtkShell::handle_bridge_request(WebKitURISchemeRequest* request)
{
    // This runs inside a GLib callback, which an exception must never leave: a command that
    // throws is answered with an error, and the program carries on.
    std::shared_ptr<BridgeResponder> responder;
    try {
        answer_bridge_request(request, responder);
    } catch (std::exception const& error) {
        auto message = std::string("The command failed: ") + error.what();
        // Once a responder holds the request, only it may answer.
        if (responder)
            responder->respond(Error::from(std::move(message)));
        else
            finish_request(request, 500, "text/plain; charset=utf-8", message, bridge_headers());
    }
}

void GtkShell::answer_bridge_request(WebKitURISchemeRequest* request, std::shared_ptr<BridgeResponder>& responder)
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

    g_autofree char* decoded = g_uri_unescape_string(webkit_uri_scheme_request_get_path(request), nullptr);
    std::string command = decoded ? decoded : "";
    if (!command.empty() && command.front() == '/')
        command.erase(0, 1);

    if (!m_permissions.admits(window->label(), command))
        return reject(403, "Command " + command + " is not allowed in this window.");

    auto body = read_body(request, m_config.max_command_body_bytes);
    if (body.is_error())
        return reject(400, body.error().message);
    auto parsed = request_arguments(command, webkit_uri_scheme_request_get_uri(request), body.release_value());
    if (parsed.is_error())
        return reject(400, parsed.error().message);
    auto arguments = parsed.release_value();

    bool is_service = false;
    for (auto const& service : shell_service_commands()) {
        if (service.command == command)
            is_service = true;
    }
    responder = std::make_shared<BridgeResponder>(request);
    if (command == shell_command::updater_check || command == shell_command::updater_download
        || command == shell_command::updater_install) {
        run_updater_command(command, arguments, responder);
        return;
    }
    if (is_service) {
        responder->respond(handle_service_command(*window, command, arguments));
        return;
    }

    Invocation invocation { command, std::move(arguments), window->label(), responder };
    if (!m_commands || !m_commands(*this, invocation))
        invocation.responder->respond(Error::from("Unknown command " + command + "."));
}

Answer GtkShell::handle_service_command(GtkAppWindow& window, std::string const& command, Json const& arguments)
{
    using namespace shell_command;
    if (command == event_listen) {
        auto event = TRY(string_argument(command, arguments, "event"));
        return Json(window.add_listener(std::move(event)));
    }
    if (command == event_unlisten) {
        TRY(string_argument(command, arguments, "event"));
        auto id = TRY(u64_argument(command, arguments, "eventId"));
        window.remove_listener(id);
        return Json(nullptr);
    }
    if (command == resource_close) {
        auto rid = TRY(u64_argument(command, arguments, "rid"));
        // The updater's handles are the only resources the shell hands out.
        if (!m_updater || !m_updater->close(rid))
            return Error::from("The resource is not open.");
        return Json(nullptr);
    }
    if (command == updater_download_and_install)
        return Error::from(not_available_message);
    if (command == process_restart)
        return restart();
    if (command == process_exit) {
        close_windows();
        return Json(nullptr);
    }
    return window.handle_window_command(command, arguments);
}

Answer GtkShell::restart()
{
    // Whether the program can start again is decided while the page can still be told: after
    // an update the program at the installed path is the new one, and it must be a program
    // this computer runs.
    if (!m_program)
        return Error::from("Kilu Rezurod could not find its own program: " + m_updater_unavailable);
    TRY(updater::check_relaunch_target(m_program->path));
    m_relaunch_path = m_program->path;
    // The program starts again once the loop has ended.
    close_windows();
    return Json(nullptr);
}

void GtkShell::close_windows()
{
    // Destroying a window runs the same clean-up as when the user closes it, and ends the loop.
    for (auto const& open : m_windows) {
        if (open->widget())
            gtk_widget_destroy(open->widget());
    }
}

void GtkShell::set_program(Result<updater::ExecutableIdentity> program)
{
    if (program.is_error()) {
        m_updater_unavailable = program.error().message;
        return;
    }
    m_program = program.release_value();
    auto const& settings = m_config.updater;
    updater::UpdaterConfig config;
    config.endpoint = settings.endpoints.empty() ? std::string() : settings.endpoints.front();
    config.public_key = settings.public_key;
    config.require_signed_version = settings.require_signed_version;
    config.current_version = m_config.metadata.version;
    config.platform = settings.platform;
    config.environment = settings.environment;
    config.program = *m_program;
    m_updater = std::make_unique<updater::Updater>(
        std::move(config), soup_update_transport(m_config.metadata.product_name + "/" + m_config.metadata.version));
}

void GtkShell::run_updater_command(std::string const& command, Json const& arguments, std::shared_ptr<BridgeResponder> responder)
{
    using namespace shell_command;
    if (!m_updater) {
        responder->respond(Error::from("Updates are unavailable: " + m_updater_unavailable));
        return;
    }
    if (command == updater_check) {
        auto timeout = u64_argument(command, arguments, "timeout");
        if (timeout.is_error())
            return responder->respond(timeout.release_error());
        // A check waits at least a second and at most two minutes.
        auto limit = std::chrono::milliseconds(std::clamp<std::uint64_t>(timeout.value(), 1000, 120000));
        m_runtime.spawn_blocking([this, limit, responder] {
            auto offered = m_updater->check(limit);
            if (offered.is_error())
                return responder->respond(offered.release_error());
            if (!offered.value())
                return responder->respond(Json(nullptr));
            responder->respond(Json { { "rid", offered.value()->rid }, { "version", offered.value()->version } });
        });
        return;
    }
    auto rid = u64_argument(command, arguments, "rid");
    if (rid.is_error())
        return responder->respond(rid.release_error());
    if (command == updater_download) {
        m_runtime.spawn_blocking([this, rid = rid.value(), responder] {
            auto downloaded = m_updater->download(rid, [this, rid](updater::DownloadEvent event) {
                Json payload { { "rid", rid } };
                switch (event.kind) {
                case updater::DownloadEvent::Kind::Started:
                    payload["event"] = "Started";
                    payload["data"] = Json { { "contentLength", event.length } };
                    break;
                case updater::DownloadEvent::Kind::Progress:
                    payload["event"] = "Progress";
                    payload["data"] = Json { { "chunkLength", event.length } };
                    break;
                case updater::DownloadEvent::Kind::Finished:
                    payload["event"] = "Finished";
                    break;
                }
                emit(updater_download_event, payload);
            });
            responder->respond(done_answer(std::move(downloaded)));
        });
        return;
    }
    m_runtime.spawn_blocking([this, rid = rid.value(), responder] { responder->respond(done_answer(m_updater->install(rid))); });
}
}

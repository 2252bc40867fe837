#pragma once

// The window shell seam. Everything above native/platform/ talks to the event loop, the main
// window and its web view, the invoke bridge and the per-user directories through these
// types only; the one implementation today lives in native/platform/gtk/.

#include "base/result.h"
#include "platform/keychain.h"
#include "platform/permissions.h"
#include "platform/runtime.h"
#include "platform/state.h"
#include "updater/feed.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kilu::platform {

using Json = nlohmann::json;

// A command's answer: a JSON value that resolves the page's promise, or one plain message
// that rejects it.
using Answer = Result<Json>;

// Answers one invocation exactly once, from any thread. A responder dropped without an
// answer rejects the page's promise rather than leaving it pending for ever.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void respond(Answer answer) = 0;
};

struct Invocation {
    std::string command;
    Json arguments;
    std::string window_label;
    std::shared_ptr<Responder> responder;
};

struct Metadata {
    std::string product_name;
    std::string version;
    std::string description;
    std::string program_name;
    std::string identifier;
};

struct Rgba {
    std::uint8_t red, green, blue, alpha;
};

enum class Appearance {
    System,
    Light,
};

enum class TitleBar {
    // The system draws its own title bar above the content.
    Visible,
    // The content fills the whole window, title-bar strip included, and draws it itself.
    Overlay,
};

struct WindowEntry {
    std::string label;
    std::string page;
    std::string title;
    int width { 800 };
    int height { 600 };
    int min_width { 0 };
    int min_height { 0 };
    bool resizable { true };
    bool decorations { true };
    TitleBar title_bar { TitleBar::Visible };
    Appearance appearance { Appearance::System };
    Rgba background { 255, 255, 255, 255 };
};

struct DeepLinkSettings {
    std::vector<std::string> schemes;
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string public_key;
    bool require_signed_version { true };
    // The platform the feed is asked for and an update must be signed for.
    std::string platform;
    // Production refuses update addresses on this machine and plain HTTP.
    updater::Environment environment { updater::Environment::Production };
};

// A folder of embedded assets sent with a content security policy of its own.
struct FolderPolicy {
    // The folder's path with its trailing slash and no leading one ("pdf-reader/").
    std::string folder;
    std::string content_security_policy;
    // The origin, if any, that may read the folder's files as another origin
    // (`Access-Control-Allow-Origin`): "null" lets a sandboxed frame with an opaque origin load
    // its own module scripts, worker and data files from the folder.
    std::string cross_origin_reader;
};

struct AppConfig {
    Metadata metadata;
    std::vector<WindowEntry> windows;
    // Sent with every embedded asset outside the folders of `folder_policies`.
    std::string content_security_policy;
    std::vector<FolderPolicy> folder_policies;
    std::vector<WindowGrant> grants;
    std::vector<CommandPermission> own_commands;
    // The largest request body the bridge reads for one command; a larger one is refused
    // before any of it is parsed.
    std::size_t max_command_body_bytes { 1024 * 1024 };
    DeepLinkSettings deep_links;
    UpdaterSettings updater;
};

// The content security policy an embedded asset is sent with: its folder's when the asset lies
// inside one of the configured folders, else the application's.
std::string const& asset_content_security_policy(AppConfig const& config, std::string_view asset_path);

// The origin that may read an embedded asset as another origin: its folder's, or none (empty).
std::string_view asset_cross_origin_reader(AppConfig const& config, std::string_view asset_path);

enum class AlertStyle {
    // The system's warning alert (style value 0).
    Warning,
};

struct Alert {
    AlertStyle style { AlertStyle::Warning };
    std::string message;
    std::string informative;
    // In order of appearance; the first is the default button, the one Return presses.
    std::vector<std::string> buttons;
};

struct SaveDialog {
    std::string title;
    // The suggested file name.
    std::string name;
    // A line of guidance shown in the dialog.
    std::string message;
    bool can_create_folders { true };
};

// How a save dialog ended, as the system reports it.
struct SaveDialogAnswer {
    bool confirmed { false };
    // On confirmation: the chosen location's URI, when there is one.
    std::optional<std::string> uri;
    bool is_local_file { false };
    // The local path of the chosen location, when it has one.
    std::optional<std::string> path;
};

enum class WindowEvent {
    // The window is about to close (the page's close control, or the window manager's): its
    // page still runs and still receives events.
    CloseRequested,
    // The window and its page are gone.
    Destroyed,
};

enum class NavigationDecision {
    Allow,
    Refuse,
};

class Window {
public:
    virtual ~Window() = default;

    virtual std::string const& label() const = 0;
    // Shows the window if hidden and brings it to the front with focus. Main thread only.
    virtual void present() = 0;
};

struct WindowHooks {
    // Scripts run at document start, in the main frame only, in this order.
    std::vector<std::string> startup_scripts;
    // Consulted before every navigation of any frame; answered at once on the main thread.
    std::function<NavigationDecision(std::string const& url)> navigation;
    // A request for a new window; no window is ever created, whatever the hook does.
    std::function<void(std::string const& url)> new_window;
    // A download about to start; answering false stops it.
    std::function<bool()> download;
};

// The running application, handed to the set-up hook and reachable from command handlers.
class Shell {
public:
    virtual ~Shell() = default;

    virtual AppConfig const& config() const = 0;
    virtual ManagedState const& state() const = 0;
    virtual AsyncRuntime& runtime() = 0;
    // The system's secret store. Blocking; use it from blocking workers only.
    virtual Keychain& keychain() = 0;

    virtual WindowEntry const* window_entry(std::string const& label) const = 0;
    virtual Result<Window*> create_window(WindowEntry const& entry, WindowHooks hooks) = 0;
    // Main thread only.
    virtual Window* find_window(std::string const& label) = 0;

    virtual void run_on_main_thread(std::function<void()> work) = 0;

    // Sends a named event with a JSON payload to every listener in every page.
    virtual void emit(std::string const& event, Json const& payload) = 0;

    virtual Result<std::filesystem::path> app_data_dir() const = 0;
    virtual Result<std::filesystem::path> app_cache_dir() const = 0;

    // The URLs that launched this process, as the system handed them over (not yet parsed).
    virtual Result<std::vector<std::string>> launch_urls() const = 0;
    // Called on the main thread with each later notification of newly opened URLs: the
    // payload is the text of a JSON array of URL strings, as the deep-link service sends it.
    virtual void on_deep_link(std::function<void(std::string const& payload)> handler) = 0;

    // Whether the caller runs on the thread of the event loop.
    virtual bool on_main_thread() const = 0;
    // Runs a modal alert over the application's windows and answers the index of the button
    // that ended it, or nothing when it ended some other way (closed, the window went away).
    // Main thread only.
    virtual std::optional<std::size_t> run_alert(Alert const& alert) = 0;
    // Runs a modal save dialog over the application's windows. Main thread only.
    virtual SaveDialogAnswer run_save_dialog(SaveDialog const& dialog) = 0;
    // Hands an address to the system, which opens it in the user's default browser.
    virtual Result<void> open_in_browser(std::string const& url) = 0;
};

using SetupHook = std::function<Result<void>(Shell&)>;
using CommandHandler = std::function<bool(Shell&, Invocation&)>;
using WindowEventHandler = std::function<void(Shell&, Window&, WindowEvent)>;
using SecondLaunchHandler = std::function<void(Shell&, std::vector<std::string> const& arguments)>;

// Collects what the application registers before the event loop starts, then builds and runs
// it.
class ApplicationBuilder {
public:
    ApplicationBuilder& single_instance(SecondLaunchHandler handler)
    {
        m_second_launch = std::move(handler);
        return *this;
    }
    template<typename T>
    ApplicationBuilder& manage(std::shared_ptr<T> item)
    {
        m_state.manage(std::move(item));
        return *this;
    }
    ApplicationBuilder& setup(SetupHook hook)
    {
        m_setup = std::move(hook);
        return *this;
    }
    ApplicationBuilder& on_window_event(WindowEventHandler handler)
    {
        m_window_events = std::move(handler);
        return *this;
    }
    ApplicationBuilder& invoke_handler(CommandHandler handler)
    {
        m_commands = std::move(handler);
        return *this;
    }

    // Builds the application and runs its event loop until it exits. Answers the exit status,
    // or the reason the application could not be built. A failing set-up hook ends the process
    // from inside the loop.
    Result<int> run(AppConfig config, int argc, char** argv);

private:
    ManagedState m_state;
    SecondLaunchHandler m_second_launch;
    SetupHook m_setup;
    WindowEventHandler m_window_events;
    CommandHandler m_commands;
};

}

// The application's window: a GTK top-level holding one web view, its policy hooks, the
// listeners of its page, and the window commands of the shell's services.

#include "platform/arguments.h"
#include "platform/gtk/bridge_script.h"
#include "platform/gtk/first_frame_mark.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/origins.h"
#include "platform/services.h"

#include <cstdio>

namespace kilu::platform::gtk {

namespace {

// These settings belong to the whole process, not to one window. Both the dark preference and the
// theme name are changed, because a theme that is itself dark stays dark whatever the preference
// says.
void apply_light_appearance()
{
    auto* settings = gtk_settings_get_default();
    if (!settings)
        return;
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    g_autofree gchar* theme = nullptr;
    g_object_get(settings, "gtk-theme-name", &theme, nullptr);
    if (theme) {
        std::string name(theme);
        auto const suffix = std::string("-dark");
        // For "Adwaita-dark" the size is 12 and the suffix 5, so the comparison starts at offset 7
        // and "Adwaita" remains. The strict size test keeps a theme named just "-dark" from
        // becoming an empty name.
        if (name.size() > suffix.size() && g_ascii_strcasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) == 0)
            g_object_set(settings, "gtk-theme-name", name.substr(0, name.size() - suffix.size()).c_str(), nullptr);
    }
}

}

// Builds the widgets, then adds the scripts and signal handlers, and only then loads the page, so
// that the first document already meets all of them. The context and script manager are borrowed
// from the caller.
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

    // GDK wants channels from 0 to 1: 255 becomes 1.0 and 128 about 0.502. Dividing by 255.0
    // rather than 255 keeps the fraction.
    GdkRGBA background { m_entry.background.red / 255.0, m_entry.background.green / 255.0, m_entry.background.blue / 255.0,
        m_entry.background.alpha / 255.0 };
    auto css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    g_autofree gchar* colour = gdk_rgba_to_string(&background);
    auto rule = std::string("window.kilu-window { background-color: ") + colour + "; }";
    gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
    // The provider is attached to this window's own style context, so the rule does not reach
    // other widgets. The context holds its own reference, and the local one can go at the end of
    // the method.
    gtk_style_context_add_provider(
        gtk_widget_get_style_context(m_window), GTK_STYLE_PROVIDER(css.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_class(gtk_widget_get_style_context(m_window), "kilu-window");

    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#ifdef KILU_ALLOW_AUTOMATION
    // Test builds show the page's console on standard output; the shipped build stays quiet.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    // The context, the script manager and the automation flag can be set only while the view is
    // being constructed, hence g_object_new with properties instead of setters afterwards.
    m_web_view
        = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", scripts, "settings", settings,
#ifdef KILU_ALLOW_AUTOMATION
            "is-controlled-by-automation", TRUE,
#endif
            nullptr));
    // The destroy handler is not connected yet, so the pointer is cleared by hand and the shell is
    // not told of a window it never listed.
    if (!m_web_view) {
        gtk_widget_destroy(m_window);
        m_window = nullptr;
        return Error::from("The web view could not be created.");
    }
    // The view gets the same colour as the window, so the area does not change colour before the
    // page has painted.
    webkit_web_view_set_background_color(m_web_view, &background);
    gtk_widget_set_size_request(GTK_WIDGET(m_web_view), m_entry.min_width, m_entry.min_height);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_web_view));

    // Scripts run in the order of the list, before the page's own, and only in the top frame, so
    // embedded frames do not get them. The manager keeps its own reference to each, which is why
    // the local one is released.
    for (auto const& source : m_hooks.startup_scripts) {
        auto* script = webkit_user_script_new(
            source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(scripts, script);
        webkit_user_script_unref(script);
    }

    // The handlers receive a bare pointer to this object, so it must stay at the same address for
    // as long as the widgets can emit signals.
    g_signal_connect(m_web_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_web_view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(m_web_view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(m_web_view, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(m_web_view, "size-allocate", G_CALLBACK(on_size_allocate), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(on_focus_change), this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(on_focus_change), this);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);

#ifdef KILU_BENCH_MARKS
    gtk::report_first_frame_when_painted(m_web_view);
#endif

    // This first load passes through on_decide_policy like any other navigation, so the navigation
    // hook has to allow the asset origin or the window stays blank.
    auto url = std::string(asset_origin) + "/" + m_entry.page;
    webkit_web_view_load_uri(m_web_view, url.c_str());
    gtk_widget_show_all(m_window);
    gtk_window_present(window);
    return {};
}

// Sends an event to the page. Events are not queued: without a live view or a listener for that
// name, the event is dropped.
void GtkAppWindow::dispatch(std::string const& event, Json const& payload)
{
    if (!m_web_view || !listens_to(event))
        return;
    auto script = "window.__KILU_SHELL__ && window.__KILU_SHELL__.dispatch(" + Json(event).dump(-1, ' ', true) + ", "
        + payload.dump(-1, ' ', true) + ");";
    webkit_web_view_evaluate_javascript(
        m_web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
#ifdef KILU_ALLOW_AUTOMATION
    // Test builds note each event handed to a live page with a listener for it, so that a test
    // of a path that ends the program (closing the window) can see what the page was sent.
    std::fprintf(stderr, "kilu test build: event %s sent to the page: %s\n", event.c_str(),
        payload.dump(-1, ' ', true, Json::error_handler_t::replace).c_str());
#endif
}

// Returning TRUE tells WebKit the decision has been settled here; FALSE leaves it to WebKit's
// default handling.
gboolean GtkAppWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto* self = static_cast<GtkAppWindow*>(data);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        auto* request = webkit_navigation_action_get_request(action);
        std::string uri = webkit_uri_request_get_uri(request);
        // A missing navigation hook counts as a refusal, so nothing loads unless the hook says
        // Allow.
        if (self->m_hooks.navigation && self->m_hooks.navigation(uri) == NavigationDecision::Allow)
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // No second window is opened by WebKit itself; the address goes to the hook, which decides
        // what becomes of it. The address was copied into a string beforehand, so it does not
        // depend on the decision object.
        webkit_policy_decision_ignore(decision);
        if (self->m_hooks.new_window)
            self->m_hooks.new_window(uri);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // Two things make a response a download: a type the view cannot display, or a header that
        // asks for it to be saved.
        bool is_download = !webkit_response_policy_decision_is_mime_type_supported(response_decision);
        if (auto* response = webkit_response_policy_decision_get_response(response_decision)) {
            if (auto* headers = webkit_uri_response_get_http_headers(response)) {
                g_autofree char* disposition = nullptr;
                // The parser splits off the parameters, so a header such as attachment;
                // filename="a.zip" yields just "attachment" for the comparison. Responses that did
                // not come over HTTP may have no headers, hence the checks around this.
                if (soup_message_headers_get_content_disposition(headers, &disposition, nullptr) && disposition
                    && g_ascii_strcasecmp(disposition, "attachment") == 0)
                    is_download = true;
            }
        }
        // As with navigation, no hook means no. An allowed download falls through to FALSE.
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

// Reached when a page asks for a new view, as window.open does. Returning null refuses the view,
// while the hook still learns the address.
GtkWidget* GtkAppWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
{
    auto* self = static_cast<GtkAppWindow*>(data);
    if (self->m_hooks.new_window)
        self->m_hooks.new_window(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    return nullptr;
}

// The listeners are dropped at commit rather than at the start of a load, because until then the
// old document is still in place and a navigation that is refused leaves it there.
void GtkAppWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    // A new document has none of the old document's listeners.
    if (event == WEBKIT_LOAD_COMMITTED)
        static_cast<GtkAppWindow*>(data)->m_listeners.clear();
}

void GtkAppWindow::on_web_process_terminated(WebKitWebView* web_view, WebKitWebProcessTerminationReason reason, gpointer)
{
    // The page draws the window's only controls; a window left without its page could not
    // even be closed from its title bar. A page that crashed or ran out of memory is loaded
    // afresh; one ended on purpose is left alone.
    if (reason == WEBKIT_WEB_PROCESS_CRASHED || reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT)
        webkit_web_view_reload(web_view);
}

// Remembers the latest press for the window_start_dragging command, which arrives from the page
// later, when the GDK event is gone. The extra events GDK sends for double and triple clicks are
// passed over. FALSE lets the web view handle the press as well.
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

// The new state is read from the event instead of being noted when a command asks for it, so a
// change made by the window manager is followed too.
gboolean GtkAppWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    static_cast<GtkAppWindow*>(data)->m_fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

void GtkAppWindow::on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data)
{
    auto* self = static_cast<GtkAppWindow*>(data);
    // GTK may allocate the same size again, and the page should hear only of real changes. The
    // size is remembered even if dispatch drops the event, so a listener added later hears nothing
    // until the next change.
    if (allocation->width == self->m_last_width && allocation->height == self->m_last_height)
        return;
    self->m_last_width = allocation->width;
    self->m_last_height = allocation->height;
    self->dispatch("window:resized", Json { { "width", allocation->width }, { "height", allocation->height } });
}

// Serves both the focus-in and the focus-out signal; the event itself says which it was. FALSE
// lets GTK carry on with its own focus handling.
gboolean GtkAppWindow::on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer data)
{
    static_cast<GtkAppWindow*>(data)->dispatch("window:focus-changed", Json { { "focused", event->in != 0 } });
    return FALSE;
}

gboolean GtkAppWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    // Every close of the window passes here first, while the page can still be told why.
    auto* self = static_cast<GtkAppWindow*>(data);
    self->m_shell.window_close_requested(*self);
    // FALSE lets GTK go on to destroy the window, so the shell is informed of the close here but
    // cannot prevent it.
    return FALSE;
}

void GtkAppWindow::on_destroy(GtkWidget*, gpointer data)
{
    auto* self = static_cast<GtkAppWindow*>(data);
    // The pointers are cleared before the shell is told, so a dispatch or window command made from
    // its event handler finds no window instead of a dying widget.
    self->m_window = nullptr;
    self->m_web_view = nullptr;
    self->m_shell.window_destroyed(*self);
}

// Runs one window command from the page. Commands with nothing to report answer a JSON null.
// Maximizing, minimizing and fullscreen are requests to the window manager, so a state query
// straight afterwards may still give the old state.
Answer GtkAppWindow::handle_window_command(std::string const& command, Json const& arguments)
{
    using namespace shell_command;
    if (!m_window)
        return Error::from("The window no longer exists.");
    auto* window = GTK_WINDOW(m_window);
    if (command == window_close) {
        // This acts like a click on a close button and goes through delete-event, so on_delete
        // still runs. Destroying the widget directly would skip that step.
        gtk_window_close(window);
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
        // A missing or unsuitable argument returns its error from here, before the window is
        // touched.
        auto fullscreen = TRY(bool_argument(command, arguments, "fullscreen"));
        if (fullscreen)
            gtk_window_fullscreen(window);
        else
            gtk_window_unfullscreen(window);
        return Json(nullptr);
    }
    if (command == window_start_dragging) {
        // GDK numbers buttons from 1, so 0 means no press has been recorded. The window manager
        // needs the button, screen position and time of a real press to take over the drag.
        if (m_last_press.button == 0)
            return Error::from("There is no pointer press to drag the window from.");
        gtk_window_begin_move_drag(
            window, static_cast<gint>(m_last_press.button), m_last_press.x_root, m_last_press.y_root, m_last_press.time);
        return Json(nullptr);
    }
    return Error::from("Unknown command " + command + ".");
}

// The shell owns the window and the caller gets a borrowed pointer. It stays valid when the list
// grows, because the list moves its owning pointers and not the windows themselves.
Result<Window*> GtkShell::create_window(WindowEntry const& entry, WindowHooks hooks)
{
    if (find_window(entry.label))
        return Error::from("A window labelled " + entry.label + " exists already.");
    // The shell's own bridge script goes first, so that the application's start-up scripts
    // and the page both find it.
    hooks.startup_scripts.insert(hooks.startup_scripts.begin(), gtk::bridge_script);
    // Each window has a script manager of its own, so its start-up scripts do not run in another
    // window's page. The web view keeps a reference after this one is released.
    auto scripts = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto window = std::make_unique<GtkAppWindow>(*this, entry, std::move(hooks));
    // If building fails, the error returns from here and the window is freed without ever being
    // listed, so its label remains available.
    TRY(window->build(m_context.get(), scripts.get()));
    m_windows.push_back(std::move(window));
    return m_windows.back().get();
}

// Runs inside the delete-event handler, before the widgets are destroyed, so an event handler can
// still dispatch to the page.
void GtkShell::window_close_requested(GtkAppWindow& window)
{
    if (m_window_events)
        m_window_events(*this, window, WindowEvent::CloseRequested);
}

void GtkShell::window_destroyed(GtkAppWindow& window)
{
    if (m_window_events)
        m_window_events(*this, window, WindowEvent::Destroyed);
    // There is no state in which the program runs without its window.
    gtk_main_quit();
}

}

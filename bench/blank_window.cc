// The benchmark's baseline: the least a WebKitGTK window can be. One window, one web view,
// one blank page served from the same custom scheme the program uses.

#include "platform/gtk/first_frame_mark.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

// Serves one constant page for every request on the scheme, whatever the path, from a handler that
// main registers before it starts the load. The request is answered once gtk_main runs the loop,
// and closing the window ends that loop and the process.
static void serve_blank(WebKitURISchemeRequest* request, gpointer)
{
    // Static because the stream below reads these bytes in place, without a copy, possibly after
    // this handler has returned.
    static char const page[] = "<!doctype html><html><head><meta charset=\"utf-8\"><title>blank</title></head><body></body></html>";
    auto* stream = g_memory_input_stream_new_from_data(page, std::strlen(page), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(page)), "text/html");
    // The request holds its own reference to the stream, so only the creating one is dropped here.
    g_object_unref(stream);
}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    auto* context = webkit_web_context_get_default();
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "kilu");
    webkit_web_context_register_uri_scheme(context, "kilu", serve_blank, nullptr, nullptr);

    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 940);
    auto* web_view = webkit_web_view_new_with_context(context);
    kilu::platform::gtk::report_first_frame_when_painted(WEBKIT_WEB_VIEW(web_view));
    gtk_container_add(GTK_CONTAINER(window), web_view);
    // Without this, gtk_main would keep running after the window is closed.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web_view), "kilu://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

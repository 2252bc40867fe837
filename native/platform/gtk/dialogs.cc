// The modal dialogs the shell runs over its windows, and the hand-over of addresses to the
// user's browser.

#include "platform/gtk/gtk_shell.h"

namespace kilu::platform::gtk {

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
    auto keep = GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(dialog)));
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
    auto keep = GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(dialog)));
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
            if (g_autofree gchar* uri = g_file_get_uri(file.get()))
                answer.uri = uri;
            answer.is_local_file = g_file_has_uri_scheme(file.get(), "file");
            if (g_autofree gchar* path = g_file_get_path(file.get()))
                answer.path = path;
        }
    }
    gtk_widget_destroy(dialog);
    return answer;
}

Result<void> GtkShell::open_in_browser(std::string const& url)
{
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error))
        return Error::from(std::string("The browser could not be started: ") + (error ? error->message : "no handler"));
    return {};
}

}

#include "ui/window/toolkit_popups.h"

#include <gtk/gtk.h>

int PL_Toolkit_EndPopups() {
    int closed = 0;
    GList* windows = gtk_window_list_toplevels();
    // Closing one may destroy others (a submenu with its menu): each is held until the end.
    g_list_foreach(
        windows, [](gpointer window, gpointer) { g_object_ref(window); }, nullptr);
    for (GList* item = windows; item; item = item->next) {
        GtkWidget* window = GTK_WIDGET(item->data);
        if (!gtk_widget_get_visible(window)) continue;
        // A menu shows in a popup window of its own.
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        if (child && GTK_IS_MENU(child)) {
            gtk_menu_shell_deactivate(GTK_MENU_SHELL(child));
            ++closed;
        } else if (GTK_IS_DIALOG(window)) {
            gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_DELETE_EVENT);
            ++closed;
        }
    }
    g_list_free_full(windows, g_object_unref);
    return closed;
}

// The main loop dispatches at depth 1; a loop run from inside one of its handlers (a menu's, a modal
// dialog's, a message box's) dispatches deeper.
bool PL_Toolkit_InNestedLoop() { return g_main_depth() > 1; }

// The least a WebKitGTK window costs on this machine: one GTK window titled "Quorvelin" with one
// web view that draws as the program's do (no accelerated compositing without a render node)
// and shows a small page from a scheme of its own. None of the program's code, pages or store
// is in it, so what lightness_bench measures of it is the engine's floor under the program's
// figures. It runs until it is ended.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

#include "shell/hardware_rendering.hpp"

namespace {

// The program's ground, a title, a line of text and a gradient: enough colours for the
// bench's test of a frame with content.
constexpr const char* page =
    "<!doctype html><html><body style='margin:0;background:#172333;color:#e8edf7;"
    "font:13px sans-serif'><h1 style='margin:24px'>Quorvelin</h1><p style='margin:24px'>"
    "Um espaço para suas próximas ideias</p><div style='margin:24px;width:320px;height:120px;"
    "border-radius:12px;background:linear-gradient(90deg,#243a57,#82b6ff,#a9d7fb)'></div>"
    "</body></html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* body =
      g_memory_input_stream_new_from_data(page, gssize(std::strlen(page)), nullptr);
  webkit_uri_scheme_request_finish(request, body, gint64(std::strlen(page)), "text/html");
  g_object_unref(body);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  if (!quorvelin::shell::hardware_rendering_available()) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Quorvelin");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 900);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "bare://localhost/index.html");
  gtk_main();
  return 0;
}

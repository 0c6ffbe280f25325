// Building the configured windows and the GTK / WebKit signal handlers behind them. Every
// handler catches what it calls: nothing may unwind through a C frame.
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "shell/asset_serving.hpp"
#include "shell/content_types.hpp"
#include "shell/hardware_rendering.hpp"
#include "shell/page_bridge.hpp"
#include "shell/shell_app.hpp"
#include "support/log.hpp"

namespace quorvelin::shell {

namespace {

WebWindow* of(gpointer data) {
  return static_cast<WebWindow*>(data);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  try {
    // TRUE keeps the window: the handler prevented the close (and usually hid it).
    return of(data)->app->close_requested(*of(data)) ? TRUE : FALSE;
  } catch (...) {
    // A close handler that throws counts as a refusal: TRUE stops GTK's default, which would
    // destroy the window.
    return TRUE;
  }
}

// The WebWindow outlives its widgets: this marks it dead and drops the two pointers while GTK
// takes the widgets apart. Check alive before using window or view.
void on_destroy(GtkWidget*, gpointer data) {
  WebWindow* window = of(data);
  window->alive = false;
  window->visible = false;
  window->window = nullptr;
  window->view = nullptr;
}

void on_show(GtkWidget*, gpointer data) {
  of(data)->visible = true;
}
void on_hide(GtkWidget*, gpointer data) {
  of(data)->visible = false;
}

// Runs during the gtk_widget_realize call in build_window, when the widget first has a native
// window. On a display other than X11 the id is left as it was.
void on_realize(GtkWidget* widget, gpointer data) {
  GdkWindow* native = gtk_widget_get_window(widget);
  if (native && GDK_IS_X11_WINDOW(native)) of(data)->xid = gdk_x11_window_get_xid(native);
  // App-paintable is the mark build_window puts on see-through windows; an opaque ground would
  // cover what should shine through them.
  if (native && !gtk_widget_get_app_paintable(widget)) {
    // The X server fills a newly mapped window with its background before GTK or the page
    // draw anything: make that the page's ground instead of black.
    GdkRGBA ground;
    gdk_rgba_parse(&ground, opaque_window_ground);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(native, &ground);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
}

// GTK's own window background (light grey in the default theme) shows until the web view
// has drawn: paint it in the page's ground too.
void paint_opaque_ground(GtkWidget* widget) {
  // Built on the first call and shared by the opaque windows; the static keeps its reference for
  // the life of the process.
  static GtkCssProvider* provider = [] {
    GtkCssProvider* made = gtk_css_provider_new();
    std::string css = std::string("window { background-color: ") + opaque_window_ground + "; }";
    gtk_css_provider_load_from_data(made, css.c_str(), -1, nullptr);
    return made;
  }();
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// GTK sends configure-event for moves as well as size changes, so a window dragged to another
// monitor is noticed here. FALSE lets GTK's own handling go on, also after a failure.
gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  try {
    of(data)->app->refresh_monitor(*of(data));
  } catch (...) {
    log::warn_exception("shell", "the window's monitor could not be refreshed");
  }
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  try {
    of(data)->app->window_event(*of(data), WindowEvent::Kind::focused);
  } catch (...) {
    log::warn_exception("shell", "a focus-in event failed");
  }
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  try {
    of(data)->app->window_event(*of(data), WindowEvent::Kind::unfocused);
  } catch (...) {
    log::warn_exception("shell", "a focus-out event failed");
  }
  return FALSE;
}

// Compares the exact scheme, case included, and then the colon. For an "https:" address and the
// scheme "http" the first four characters match, but text[4] is "s", so the answer is false. The
// strict size comparison keeps text[scheme.size()] in range: a bare "http" fails before it is
// read.
bool has_scheme(const char* uri, std::string_view scheme) {
  if (!uri) return false;
  std::string_view text(uri);
  return text.size() > scheme.size() && text.substr(0, scheme.size()) == scheme &&
         text[scheme.size()] == ':';
}

void open_in_browser(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error) && error) g_error_free(error);
}

// Decides which addresses the web view itself may load. TRUE tells WebKit that the decision was
// made here, so each path that returns it first calls use or ignore.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  try {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;  // responses: WebKit's default
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // Links that ask for a new window go to the user's browser, web addresses only.
      if (has_scheme(uri, "http") || has_scheme(uri, "https")) open_in_browser(uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Asset pages and two built-in documents load; about:srcdoc is the address of an iframe whose
    // content is written inline. Everything else, a null address included, is ignored and, unlike
    // a new-window request, not handed to the browser.
    if (has_scheme(uri, asset_scheme)) {
      webkit_policy_decision_use(decision);
    } else if (uri && (std::string_view(uri) == "about:blank" ||
                       std::string_view(uri) == "about:srcdoc")) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  } catch (...) {
    // A check that throws ends as a refusal, not as WebKit's default, which would let the
    // navigation through.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

// WebKit's default menu (Back, Forward, Stop, Reload) serves no page of ours, and while it is
// open its grab holds the mouse. Text fields keep copy and paste through the keys.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return TRUE;
}

gboolean on_bridge(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                   gpointer data) {
  try {
    of(data)->app->bridge_message(*of(data), message, reply);
  } catch (...) {
    log::warn_exception("shell", "a page message could not be handled");
  }
  return TRUE;
}

void on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  log::warn("shell",
            reason == WEBKIT_WEB_PROCESS_CRASHED
                ? "a page's web process crashed; the page is loaded again"
            : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                ? "a page's web process went over its memory limit; the page is loaded again"
                : "a page's web process was ended; the page is loaded again");
  // A crashed page comes back instead of leaving a blank window. WebKit starts a page that
  // comes back in a web process of its own, not in its related view's: after a crash the
  // pages no longer share one until the next start.
  webkit_web_view_reload(view);
}

constexpr unsigned other_pages_wait_seconds = 3;

void on_first_page_load(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<ShellApp*>(self)->load_other_pages();
}

}  // namespace

// The first view's settings carry the drawing policy; every later view is related to the
// first and shares those settings, so the three pages run in one web process. A related view
// whose own settings turned hardware acceleration off would crash that process at once, so
// no later view has settings of its own. Each keeps its own user content manager: the page
// API injected into a window knows that window's label and token.
WebKitWebView* ShellApp::new_web_view(WebKitUserContentManager* content) {
  if (!windows_.empty() && windows_.front()->view) {
    WebKitWebView* first = windows_.front()->view;
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first, "settings",
                                        webkit_web_view_get_settings(first), "user-content-manager",
                                        content, nullptr));
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                            "user-content-manager", content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (!hardware_rendering_available()) {
    // Composited drawing in software (llvmpipe) redraws the whole translucent window with
    // its blurred panels for every blink of a cursor: far more than drawing the page directly.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  return view;
}

Result<void> ShellApp::build_window(const WindowConfig& config, bool composited) {
  auto window = std::make_unique<WebWindow>();
  WebWindow* w = window.get();
  w->app = this;
  w->config = config;
  w->token = random_token();

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk = GTK_WINDOW(widget);
  gtk_window_set_title(gtk, config.title.c_str());
  gtk_window_set_default_size(gtk, config.width, config.height);
  gtk_window_set_resizable(gtk, config.resizable);
  if (!config.resizable) gtk_widget_set_size_request(widget, config.width, config.height);
  if (config.min_width || config.min_height) {
    GdkGeometry hints{};
    hints.min_width = config.min_width.value_or(0);
    hints.min_height = config.min_height.value_or(0);
    gtk_window_set_geometry_hints(gtk, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (config.center) gtk_window_set_position(gtk, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(gtk, config.decorations);
  gtk_window_set_keep_above(gtk, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(gtk, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(gtk, config.skip_taskbar);
  gtk_window_set_focus_on_map(gtk, config.focus && config.accept_focus);
  if (!config.accept_focus) {
    // A toolbar the window manager never activates, also while it is dragged.
    gtk_window_set_accept_focus(gtk, FALSE);
    gtk_window_set_type_hint(gtk, GDK_WINDOW_TYPE_HINT_UTILITY);
  }
  bool see_through = config.transparent && composited;
  if (see_through) {
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget));
    if (visual) gtk_widget_set_visual(widget, visual);
    gtk_widget_set_app_paintable(widget, TRUE);
  } else {
    paint_opaque_ground(widget);
  }

  w->content = webkit_user_content_manager_new();
  std::string script = bootstrap_script(config.label, w->token, config.transparent && !composited);
  const std::string allowed = std::string(asset_origin) + "/*";
  const char* allow_list[] = {allowed.c_str(), nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(w->content, user_script);
  webkit_user_script_unref(user_script);
  g_signal_connect(w->content, "script-message-with-reply-received::quorvelin",
                   G_CALLBACK(on_bridge), w);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      w->content, bridge_handler_name, nullptr);

  GtkWidget* view = GTK_WIDGET(new_web_view(w->content));
  if (see_through) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
  } else {
    GdkRGBA ground;
    gdk_rgba_parse(&ground, opaque_window_ground);
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &ground);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), w);
  g_signal_connect(view, "create", G_CALLBACK(on_create), w);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), w);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_gone), w);
  gtk_container_add(GTK_CONTAINER(widget), view);
  gtk_widget_show(view);

  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), w);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), w);
  g_signal_connect(widget, "show", G_CALLBACK(on_show), w);
  g_signal_connect(widget, "hide", G_CALLBACK(on_hide), w);
  g_signal_connect(widget, "realize", G_CALLBACK(on_realize), w);
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), w);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_in), w);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_out), w);

  gtk_application_add_window(application_, gtk);
  // A group of its own: GTK drops a close request to any window of the group that holds a
  // grab (an open drop-down list or menu), so a list open in one window must not swallow
  // the close of another.
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, gtk);
  g_object_unref(group);
  w->window = widget;
  w->view = WEBKIT_WEB_VIEW(view);
  w->alive = true;
  gtk_widget_realize(widget);
  refresh_monitor(*w);
  windows_.push_back(std::move(window));

  if (windows_.size() == 1) {
    // The pages' scripts share the web process's one thread: the main page loads alone, and
    // the others once it has loaded (or a few seconds have passed, should it never finish).
    g_signal_connect(view, "load-changed", G_CALLBACK(on_first_page_load), this);
    other_pages_timer_ = g_timeout_add_seconds(
        other_pages_wait_seconds,
        [](gpointer self) {
          static_cast<ShellApp*>(self)->other_pages_timer_ = 0;
          static_cast<ShellApp*>(self)->load_other_pages();
          return G_SOURCE_REMOVE;
        },
        this);
    webkit_web_view_load_uri(w->view, page_address(config.url).c_str());
  }
  return success();
}

void ShellApp::load_other_pages() {
  if (other_pages_loaded_) return;
  other_pages_loaded_ = true;
  if (other_pages_timer_) {
    g_source_remove(other_pages_timer_);
    other_pages_timer_ = 0;
  }
  for (std::size_t at = 1; at < windows_.size(); ++at) {
    WebWindow& window = *windows_[at];
    if (window.view) webkit_web_view_load_uri(window.view, page_address(window.config.url).c_str());
  }
}

// Answers a page's request with a 200 and the body, a 404, or an error. A request left unanswered
// would keep the page waiting, which is why even the catch finishes it.
void ShellApp::serve_asset(WebKitURISchemeRequest* request) {
  auto not_found = [request] {
    GInputStream* empty = g_memory_input_stream_new();
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
    webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(empty);
  };
  try {
    // The flag keeps percent escapes in the path, so asset_key gets them undecoded. host points
    // into uri and must be read before the unref.
    GUri* uri =
        g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) return not_found();
    const char* host = g_uri_get_host(uri);
    std::optional<std::string> key;
    if (host && std::string_view(host) == "localhost") key = asset_key(g_uri_get_path(uri));
    g_uri_unref(uri);
    std::optional<std::string> body;
    std::string type;
    // With a development folder set, the built-in assets are not consulted: a key that yields no
    // body there ends in a 404, without a fallback.
    if (key && !config_.development_pages.empty()) {
      body = read_page_file(config_.development_pages, *key);
      type = content_type_for(*key);
    } else if (const Asset* asset = key ? find_asset(assets_, *key) : nullptr) {
      body = decompress(*asset);
      type = asset->content_type;
    }
    if (!body) return not_found();

    std::size_t size = body->size();
    auto* owned = new std::string(std::move(*body));
    // The bytes are not copied: GBytes points into the heap string, and the callback deletes that
    // string when the last reference goes. The stream holds one and the response holds the stream,
    // so both local references can be dropped early.
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer s) { delete static_cast<std::string*>(s); },
        owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    // The comparison is exact: a type with a charset suffix, such as "text/html; charset=utf-8",
    // would not match and would get no policy header.
    if (type == "text/html" && !page_policy_.empty()) {
      soup_message_headers_append(headers, "Content-Security-Policy", page_policy_.c_str());
    }
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    // The response takes ownership of the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  } catch (...) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "asset");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
}

}  // namespace quorvelin::shell

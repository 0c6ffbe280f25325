#include "shell/shell_app.hpp"

// Before the X headers, whose macros (Status, None) would clash with its names.
#include "platform/clipboard.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "shell/asset_serving.hpp"
#include "shell/data_folders.hpp"
#include "shell/page_bridge.hpp"
#include "shell/responder_channel.hpp"
#include "support/log.hpp"

namespace quorvelin::shell {

namespace {

constexpr const char* refused_text = "Origem não autorizada.";
constexpr int clipboard_handoff_ms = 300;

std::size_t worker_count() {
  // hardware_concurrency may answer 0 when the count is unknown; the clamp turns that into 2
  // workers, and 16 cores into 8.
  unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores, 2, 8);
}

bool on_our_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri) return false;
  std::string_view text(uri);
  return text.size() > asset_origin.size() && text.substr(0, asset_origin.size()) == asset_origin &&
         text[asset_origin.size()] == '/';
}

// Answers a page's call on the main thread, after any wait, as the reply's text: WebKit hands
// it to the page, whose bridge script reads the answer from it. No JavaScript value of ours
// goes with it. A value would have to belong to the JavaScript context WebKit keeps for
// messages now, and WebKit drops that context after ten idle seconds and makes a new one
// for the next message; a value made in the context of a message that waited longer (a
// command that waits for the store behind a long cleanup) corrupts WebKit's heap when it is
// serialised. Only the call's reply is kept, never the context it came with.
void answer_reply(WebKitScriptMessageReply* reply, const std::string& text) {
  // Sent as an error message even when the call succeeded, because this form takes plain text and
  // needs no JSCValue. Success or failure is told by the text itself, made by bridge_reply.
  webkit_script_message_reply_return_error_message(reply, text.c_str());
  // Gives back the reference bridge_message took. The reply must not be touched after this, which
  // holds because a Channel delivers only once.
  webkit_script_message_reply_unref(reply);
}

}  // namespace

// The constructing thread is recorded as the main thread, and on_main compares against it, so the
// object must be constructed on the thread that runs the GTK loop.
ShellApp::ShellApp(GtkApplication* application, const AppConfig& config, AssetTable assets,
                   Handlers handlers, std::vector<std::string> args)
    : application_(application),
      config_(config),
      assets_(assets),
      handlers_(std::move(handlers)),
      args_(std::move(args)),
      page_policy_(policy_with_script_hashes(config.content_security_policy, config.script_hashes)),
      main_thread_(std::this_thread::get_id()),
      queue_(MainQueue::create()),
      workers_(worker_count()) {}

ShellApp::~ShellApp() {
  tear_down();
}

Result<std::filesystem::path> ShellApp::app_data_dir() const {
  return app_data_folder(config_.identifier);
}

void ShellApp::register_state(std::type_index type, std::shared_ptr<void> state) {
  std::lock_guard<std::mutex> hold(states_mutex_);
  // emplace leaves an existing entry alone: a second state registered for the same type is dropped
  // and the first one stays.
  states_.emplace(type, std::move(state));
}

void* ShellApp::find_state(std::type_index type) {
  std::lock_guard<std::mutex> hold(states_mutex_);
  auto found = states_.find(type);
  // The pointer is a plain one, while the map keeps the ownership. The lock covers the lookup, not
  // later use of the state, so a state shared between threads needs its own locking.
  return found == states_.end() ? nullptr : found->second.get();
}

// ---- lifecycle

Result<void> ShellApp::build() {
  auto data = app_data_dir();
  if (!data) return fail(data.error());
  auto web_data = *data / "EBWebView";
  if (auto made = create_private_folders(web_data); !made) return fail(made.error());

  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", web_data.c_str(), "base-cache-directory", web_data.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds its own reference to the manager, so ours can go at once.
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const std::string scheme(asset_scheme);
  // The handler gets this as a bare pointer, so the context must not serve requests after the
  // ShellApp is gone.
  webkit_web_context_register_uri_scheme(
      context_, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<ShellApp*>(self)->serve_asset(request);
      },
      this, nullptr);
  // The scheme is registered and marked secure and CORS-enabled before any window is built, so the
  // first page already loads under these rules.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  GdkScreen* screen = gdk_screen_get_default();
  bool composited = screen && gdk_screen_is_composited(screen);
  for (const auto& window : config_.windows) {
    // Labels are the keys that find searches by, and it stops at the first match: a second window
    // with the same label could never be reached.
    if (find(window.label)) return fail("Janela repetida: " + window.label + ".");
    if (auto built = build_window(window, composited); !built) return built;
  }
  // Keeps the application running while no window is shown. No release pairs with it here, since
  // g_application_quit in exit ends the loop whatever the hold count is.
  g_application_hold(G_APPLICATION(application_));
  return success();
}

Result<void> ShellApp::run_setup() {
  Result<void> outcome = success();
  if (handlers_.setup) {
    try {
      outcome = handlers_.setup(*this);
    } catch (const std::exception& error) {
      outcome = fail(std::string("exceção: ") + error.what());
    } catch (...) {
      outcome = fail("exceção desconhecida");
    }
  }
  if (!outcome) {
    std::fprintf(stderr, "Quorvelin: a preparação do aplicativo falhou: %s\n",
                 outcome.error().c_str());
    std::fflush(stderr);
    return outcome;
  }
  setup_done_ = true;
  auto held = std::move(held_back_);
  held_back_.clear();
  for (auto& fn : held) {
    try {
      fn();
    } catch (...) {
      log::warn_exception("shell", "work held back until set-up failed");
    }
  }
  return success();
}

void ShellApp::second_instance(std::vector<std::string> args, std::string working_folder) {
  auto call = [this, args = std::move(args), working_folder = std::move(working_folder)] {
    if (!handlers_.second_instance) return;
    try {
      handlers_.second_instance(*this, args, working_folder);
    } catch (...) {
      log::warn_exception("shell", "the second-launch handler failed");
    }
  };
  // A launch that comes before set-up has finished waits with the held-back commands, in order of
  // arrival, so the handler does not run against a half-prepared program.
  if (!setup_done_) {
    held_back_.push_back(std::move(call));
  } else {
    call();
  }
}

void ShellApp::tear_down() {
  queue_->close();
  if (other_pages_timer_) {
    g_source_remove(other_pages_timer_);
    other_pages_timer_ = 0;
  }
  shortcuts_.reset();
  tray_.reset();
  for (auto& window : windows_) {
    window->alive = false;
    if (window->window) {
      GtkWidget* widget = window->window;
      window->window = nullptr;
      window->view = nullptr;
      gtk_widget_destroy(widget);
    }
    if (window->content) {
      g_object_unref(window->content);
      window->content = nullptr;
    }
  }
  if (context_) {
    g_object_unref(context_);
    context_ = nullptr;
  }
}

// ---- windows

WebWindow* ShellApp::find(const std::string& label) {
  // Returns windows that are no longer alive too, so callers check alive themselves. The pointer
  // stays good for the life of the ShellApp: the list is fixed once built and tear_down empties
  // the windows without removing them.
  for (auto& window : windows_) {
    if (window->config.label == label) return window.get();
  }
  return nullptr;
}

bool ShellApp::has_window(const std::string& label) {
  WebWindow* window = find(label);
  return window && window->alive.load();
}

std::vector<std::string> ShellApp::window_labels() {
  std::vector<std::string> labels;
  for (auto& window : windows_) {
    if (window->alive.load()) labels.push_back(window->config.label);
  }
  return labels;
}

bool ShellApp::window_op(const std::string& label, std::function<bool(WebWindow&)> op) {
  WebWindow* window = find(label);
  if (!window || !window->alive.load()) return false;
  // The answer means different things by thread. Here it is op's own outcome; below, true only
  // says that op was posted. So set_focus on a window that takes no focus answers false on the
  // main thread and true on a worker.
  if (on_main()) {
    if (!window->window) return false;
    return op(*window);
  }
  queue_->post([window, op = std::move(op)] {
    // Checked again because the window may have gone between the post and this run.
    if (window->alive.load() && window->window) op(*window);
  });
  return true;
}

bool ShellApp::show(const std::string& label) {
  return window_op(label, [](WebWindow& w) {
    gtk_widget_show(w.window);
    return true;
  });
}

bool ShellApp::hide(const std::string& label) {
  return window_op(label, [](WebWindow& w) {
    gtk_widget_hide(w.window);
    return true;
  });
}

bool ShellApp::unminimize(const std::string& label) {
  return window_op(label, [](WebWindow& w) {
    gtk_window_deiconify(GTK_WINDOW(w.window));
    return true;
  });
}

bool ShellApp::set_focus(const std::string& label) {
  return window_op(label, [](WebWindow& w) {
    if (!w.config.accept_focus) return false;
    // Window managers compare this timestamp with the user's last action before they grant focus,
    // so a current time is fetched from the X server. Other display systems get GDK_CURRENT_TIME.
    GdkWindow* native = gtk_widget_get_window(w.window);
    guint32 time =
        native && GDK_IS_X11_WINDOW(native) ? gdk_x11_get_server_time(native) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(GTK_WINDOW(w.window), time);
    return true;
  });
}

bool ShellApp::is_visible(const std::string& label) {
  WebWindow* window = find(label);
  if (!window || !window->alive.load()) return false;
  // GTK may be asked only on the main thread; other threads read the atomic copy of the state.
  if (on_main() && window->window) return gtk_widget_get_visible(window->window);
  return window->visible.load();
}

bool ShellApp::set_position(const std::string& label, int x, int y) {
  return window_op(label, [x, y](WebWindow& w) {
    // The caller gives physical pixels, as refresh_monitor reports them, while GTK moves windows
    // in logical ones. floor rounds the same way on both sides of zero: at scale 2, 3 becomes 1
    // and -3 becomes -2, where integer division would give -1.
    int scale = std::max(1, gtk_widget_get_scale_factor(w.window));
    auto logical = [scale](int physical) {
      return int(std::floor(double(physical) / double(scale)));
    };
    gtk_window_move(GTK_WINDOW(w.window), logical(x), logical(y));
    return true;
  });
}

void ShellApp::refresh_monitor(WebWindow& window) {
  if (!window.window) return;
  GdkWindow* native = gtk_widget_get_window(window.window);
  GdkDisplay* display = gtk_widget_get_display(window.window);
  // A window not yet realised has no GdkWindow, so the primary monitor stands for it. That can be
  // null as well, and then the first monitor is taken; with no monitor at all the stored value
  // becomes empty.
  GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native)
                               : gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  std::optional<MonitorInfo> info;
  if (monitor) {
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    // GDK gives the geometry in logical units, so it is multiplied into physical pixels: an area
    // of 1920 by 1080 at scale 2 is stored as 3840 by 2160.
    info = MonitorInfo{area.x * scale, area.y * scale, area.width * scale, area.height * scale,
                       double(scale)};
  }
  // The lock covers only the store, so readers on other threads do not wait for the GDK queries.
  std::lock_guard<std::mutex> hold(window.monitor_mutex);
  window.monitor = info;
}

std::optional<MonitorInfo> ShellApp::monitor(const std::string& label) {
  WebWindow* window = find(label);
  if (!window || !window->alive.load()) return std::nullopt;
  // Other threads cannot query GDK and get the value of the last refresh, which is empty if there
  // has been none.
  if (on_main()) refresh_monitor(*window);
  std::lock_guard<std::mutex> hold(window->monitor_mutex);
  return window->monitor;
}

bool ShellApp::set_icon(const std::string& label, const platform::RgbaImage& icon) {
  // Four bytes per pixel are required, so a 32 by 32 icon needs exactly 4096. The width is widened
  // before the multiplication so that large sizes do not overflow in a narrower type.
  if (icon.width == 0 || icon.height == 0 ||
      icon.pixels.size() != std::size_t(icon.width) * icon.height * 4) {
    return false;
  }
  // The image is captured by copy, since the posted operation may run after the caller's own is
  // gone.
  return window_op(label, [icon](WebWindow& w) {
    GdkPixbuf* pixbuf = pixbuf_from_rgba(icon);
    if (!pixbuf) return false;
    gtk_window_set_icon(GTK_WINDOW(w.window), pixbuf);
    // The window keeps its own reference to the pixbuf.
    g_object_unref(pixbuf);
    return true;
  });
}

std::optional<unsigned long> ShellApp::native_window(const std::string& label) {
  WebWindow* window = find(label);
  if (!window || !window->alive.load()) return std::nullopt;
  unsigned long xid = window->xid.load();
  // X11 gives no window the number 0, so it serves as the mark for no native window.
  if (xid == 0) return std::nullopt;
  return xid;
}

// ---- tray and shortcut

Result<void> ShellApp::create_tray(const platform::RgbaImage& icon, const std::string& tooltip,
                                   const std::vector<MenuItem>& items,
                                   std::function<void(App&, const std::string& id)> on_item) {
  if (!on_main()) return fail("O ícone da bandeja só pode ser criado na linha principal.");
  if (tray_) return fail("O ícone da bandeja já existe.");
  // Kept in a local until create succeeds; after a failure tray_ is still empty and the caller may
  // try again.
  auto tray = std::make_unique<TrayIcon>();
  auto created = tray->create(config_.identifier, icon, tooltip, items,
                              [this, on_item = std::move(on_item)](const std::string& id) {
                                if (on_item) on_item(*this, id);
                              });
  if (!created) return created;
  tray_ = std::move(tray);
  return success();
}

void ShellApp::activate_tray_item(const std::string& id) {
  queue_->post([this, id] {
    // Tested when the work runs, not when it is posted, so an id sent without a tray is ignored.
    if (tray_) tray_->activate(id);
  });
}

Result<void> ShellApp::register_shortcut(const std::string& shortcut) {
  if (!on_main()) return fail("O atalho global só pode ser registrado na linha principal.");
  // Made on the first registration and shared by later ones. The handler is looked up at each key
  // event, and a press and a release both reach it, told apart by pressed.
  if (!shortcuts_) {
    shortcuts_ = std::make_unique<GlobalShortcuts>([this](const std::string& text, bool pressed) {
      // Leave GDK's event filter before running the program's handler.
      queue_->post([this, text, pressed] {
        if (handlers_.shortcut) handlers_.shortcut(*this, text, pressed);
      });
    });
  }
  return shortcuts_->add(shortcut);
}

// ---- runtime

void ShellApp::run_on_main(std::function<void()> fn) {
  queue_->post(std::move(fn));
}

void ShellApp::spawn(std::function<void()> task) {
  workers_.submit(std::move(task));
}

bool ShellApp::run_blocking(std::function<void()> fn) {
  return blocking_.run(std::move(fn));
}

void ShellApp::exit(int code) {
  queue_->post([this, code] {
    // The first exit wins: after exit(0), a later exit(1) changes nothing. The code is stored
    // before the loop is told to quit, so it is in place when the loop's caller reads it.
    if (exiting_.exchange(true)) return;
    exit_code_ = code;
    // On X11 the clipboard dies with its owner: offer what we own to a clipboard manager
    // before the loop ends, so the last copy outlives the program.
    platform::hand_clipboard_to_manager(clipboard_handoff_ms);
    g_application_quit(G_APPLICATION(application_));
  });
}

// ---- events

void ShellApp::deliver_event(const std::string& script, const std::string* label) {
  // A null label means every window. A window whose view is showing a page outside our origin is
  // passed over, so the payload does not reach foreign content.
  for (auto& window : windows_) {
    if (!window->alive.load() || !window->view) continue;
    if (label && window->config.label != *label) continue;
    if (!on_our_origin(window->view)) continue;
    webkit_web_view_evaluate_javascript(window->view, script.c_str(), gssize(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

void ShellApp::emit_all(std::string_view event, const nlohmann::ordered_json& payload) {
  // The payload is turned into text before the post, so it need not outlive this call. An event
  // name that event_script turns down is dropped without a report.
  auto script = event_script(event, payload);
  if (!script) return;
  queue_->post([this, script = std::move(*script)] { deliver_event(script, nullptr); });
}

void ShellApp::emit_to(std::string_view label, std::string_view event,
                       const nlohmann::ordered_json& payload) {
  auto script = event_script(event, payload);
  if (!script) return;
  // The label is copied into a string because the view's characters may be gone when the posted
  // work runs.
  queue_->post([this, script = std::move(*script), label = std::string(label)] {
    deliver_event(script, &label);
  });
}

// ---- commands

void ShellApp::dispatch(const std::string& command, const nlohmann::json& args,
                        Responder responder) {
  if (!handlers_.commands) {
    responder.decline();
    return;
  }
  try {
    handlers_.commands(*this, command, args, responder);
  } catch (...) {
    // A throw never reaches WebKit: it rejects the call (a no-op when already answered).
    log::warn_exception("shell", "a command handler failed");
    responder.reject(command_failed_text(command));
  }
}

void ShellApp::page_window_operation(WebWindow& window, const std::string& name,
                                     Responder responder) {
  // An operation needs both an entry in the configured list and a branch below. One that is listed
  // but has no branch gets the same refusal at the end.
  const auto& allowed = config_.page_window_operations;
  if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
    responder.reject("Operação de janela não permitida: " + name + ".");
    return;
  }
  if (name == "hide") {
    gtk_widget_hide(window.window);
    responder.resolve(nullptr);
  } else if (name == "start_dragging") {
    GdkDisplay* display = gtk_widget_get_display(window.window);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkWindow* native = gtk_widget_get_window(window.window);
    if (!pointer || !native) {
      responder.reject("Não foi possível arrastar a janela.");
      return;
    }
    gint x = 0, y = 0;
    GdkModifierType mask = GdkModifierType(0);
    // These are root-window coordinates, the kind gtk_window_begin_move_drag expects.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gdk_window_get_device_position(native, pointer, nullptr, nullptr, &mask);
    // The page's call arrives some time after the mouse press, so the drag starts only if button 1
    // is still down. If it has been released, the call resolves without a drag.
    if (mask & GDK_BUTTON1_MASK) {
      gtk_window_begin_move_drag(GTK_WINDOW(window.window), 1, x, y, GDK_CURRENT_TIME);
    }
    responder.resolve(nullptr);
  } else {
    responder.reject("Operação de janela não permitida: " + name + ".");
  }
}

void ShellApp::bridge_message(WebWindow& window, JSCValue* message,
                              WebKitScriptMessageReply* reply) {
  // Answered at once, while the message's context is the one WebKit keeps for messages.
  auto refuse = [&] {
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message),
                                           bridge_reply(false, refused_text).c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  };
  // The origin is checked for each message, because the view may have moved to another page since
  // its script was injected.
  if (!window.view || !on_our_origin(window.view) || !jsc_value_is_string(message)) {
    refuse();
    return;
  }
  char* text = jsc_value_to_string(message);
  auto call = read_bridge_call(text ? text : "", window.token);
  g_free(text);
  if (!call) {
    refuse();
    return;
  }

  // The caller's reference covers only this handler, while the answer may come much later from any
  // thread. This one is released in answer_reply.
  WebKitScriptMessageReply* pending = webkit_script_message_reply_ref(reply);
  auto queue = queue_;
  // The closure holds the shared queue and not this, so an answer that comes after the ShellApp is
  // destroyed does not touch it. The reply text is made on the answering thread and only the text
  // and the pending reply cross to the main one.
  Responder responder =
      Responder::to(call->name, [queue, pending](bool ok, const nlohmann::ordered_json& value) {
        queue->post([pending, text = bridge_reply(ok, value)] { answer_reply(pending, text); });
      });

  // Window operations do not use the program's handlers, so they are served even before set-up is
  // done.
  if (call->kind == BridgeCall::Kind::window) {
    page_window_operation(window, call->name, responder);
    return;
  }
  if (!setup_done_) {
    // The captured responder keeps the call's Channel alive while it waits; without a holder the
    // Channel would be destroyed and reject the call.
    held_back_.push_back([this, name = std::move(call->name), args = std::move(call->args),
                          responder] { dispatch(name, args, responder); });
    return;
  }
  dispatch(call->name, call->args, responder);
}

bool ShellApp::close_requested(WebWindow& window) {
  WindowEvent event;
  event.kind = WindowEvent::Kind::close_requested;
  if (handlers_.window_events) {
    try {
      handlers_.window_events(*this, window.config.label, event);
    } catch (...) {
      log::warn_exception("shell", "the close handler failed");
    }
  }
  // True asks for the window to stay open. Without a handler the close goes ahead; if the handler
  // throws, the flag counts as it stood at that moment.
  return event.close_prevented;
}

void ShellApp::window_event(WebWindow& window, WindowEvent::Kind kind) {
  if (!handlers_.window_events) return;
  WindowEvent event;
  event.kind = kind;
  // The handler runs inside a GTK signal, through whose C frames an exception must not pass.
  // Nothing the handler writes into the event is read back here.
  try {
    handlers_.window_events(*this, window.config.label, event);
  } catch (...) {
    log::warn_exception("shell", "a window-event handler failed");
  }
}

}  // namespace quorvelin::shell
